#pragma once

// The register's menu column: a search field, the category path and a scrolling grid of
// category and product tiles from posMenuProvider. A tapped product goes to the register engine
// (after the options dialog when it has options), unless it would start a new sale while the
// new-sale gate is closed.

#include "core/json.h"
#include "ui/l10n/app_localizations.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace corvane {

class ProductTile;
class ProviderContainer;

// The display name of a translatable name (a text, or a map of language to text).
QString menuDisplayName(const AppLocalizations &l10n, const Json &name);
// A product's price text: `selling_price` (else `price`) as a money map's `formatted` text, or
// as a number with `currency` and 2 decimals.
QString menuPrice(const Json &product, const QString &currency);
// A value as a list of maps (anything else gives the empty list).
std::vector<Json> asMaps(const Json *value);

// One category tile: photo or name picture with a folder badge, the name under a photo, and the
// count of sub-categories.
// The lines a category tile's count takes in `width` ("› 2 subcategories"): the whole text on
// one line when it fits, else its words over up to `maxLines` lines, else the number alone
// ("› 2"); a word is never cut short.
QStringList categoryCountLines(const QString &text, int count, const QFontMetrics &metrics, int width, int maxLines);

class CategoryTile : public QAbstractButton {
    Q_OBJECT
public:
    CategoryTile(QString name, QString photoUrl, int subcategories, QString countText, QWidget *parent = nullptr);
    const QString &name() const { return name_; }
    const QString &countText() const { return countText_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    QString countText_;
    int subcategories_ = 0;
    QPixmap photo_;
};

// The category path bar: back button, "All" and one crumb per open category.
class MenuBreadcrumb : public QWidget {
    Q_OBJECT
public:
    MenuBreadcrumb(const std::vector<QString> &names, const AppLocalizations &l10n, QWidget *parent = nullptr);
    // The crumbs, "All" first; the current one is disabled.
    QList<QAbstractButton *> crumbs() const { return crumbs_; }

signals:
    void back();
    // 0 empties the path; n keeps the first n records.
    void keep(int count);

private:
    QToolButton *back_;
    QList<QAbstractButton *> crumbs_;
};

class MenuPanel : public QWidget {
    Q_OBJECT
public:
    // Asks the cashier for a product's options: option id text -> value id, or none when dismissed.
    using OptionsChooser = std::function<QCoro::Task<std::optional<Json>>(QWidget *parent, Json product, Json options)>;

    static constexpr double kSwipeSpeed = 250; // pixels a second

    explicit MenuPanel(ProviderContainer &container, QWidget *parent = nullptr);

    // Shown tiles (tests).
    QList<CategoryTile *> categoryTiles() const;
    QList<ProductTile *> productTiles() const;
    // The centred text shown instead of the grid, or empty.
    QString messageText() const;
    MenuBreadcrumb *breadcrumb() const { return breadcrumb_; }
    QLineEdit *searchField() const { return search_; }
    // Puts the tiles right after the search field in the Tab order, categories first; answers
    // them in that order.
    QList<QWidget *> chainTiles();
    int depth() const { return int(path_.size()); }

    // Hands the product to the engine (gate and options first); answers when it is done or refused.
    QCoro::Task<> addProduct(Json product);
    // A horizontal swipe that ended with `velocityX` pixels a second (positive rightwards).
    void swipeEnded(double velocityX);
    void setOptionsChooser(OptionsChooser chooser) { chooseOptions_ = std::move(chooser); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void openCategory(const Json &category);
    void keepPath(int count);
    std::vector<Json> folders(const Json &menu) const;
    std::vector<Json> products(const std::vector<Json> &all) const;
    QString currency() const;
    static QCoro::Task<> addProductTask(QPointer<MenuPanel> self, ProviderContainer *container, Json product,
                                        OptionsChooser chooser);

    ProviderContainer &container_;
    QString query_;
    std::vector<Json> path_;
    OptionsChooser chooseOptions_;

    QLineEdit *search_;
    QWidget *crumbHost_;
    MenuBreadcrumb *breadcrumb_ = nullptr;
    QStackedWidget *area_;
    QScrollArea *scroll_;
    QLabel *message_;
    QWidget *spinner_;

    // Swipe tracking on the grid.
    bool tracking_ = false;
    QPointF lastPos_;
    qint64 lastMs_ = 0;
    double velocity_ = 0;
};

} // namespace corvane
