#pragma once

// The back office's product list. It shows the products of the till's own database (what the
// sync pulled, so it works offline too), searched by name or SKU and filtered by availability and
// sync state, and opens the product editor to add or change a product or deletes one. Changes go
// to the cloud and are followed by a sync run; the list changes when that run's pull has changed
// the local table. The content of the navigation's "Products" entry.
//
// The rows are painted by a delegate over a list model, so the list stays quick with tens of
// thousands of products: a keystroke filters the rows, it makes no widgets.

#include "core/json.h"
#include "data/local/rows.h"

#include "ui/widgets/focus_keeper.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace corvane {

class MessagePane;
class ProviderContainer;

enum class CatalogStatusFilter { all, active, inactive };

struct CatalogFilter {
    QString query; // as typed
    CatalogStatusFilter status = CatalogStatusFilter::all;
    std::optional<SyncStatus> sync;

    // Any filter set (a query of blanks counts).
    bool filtered() const { return !query.isEmpty() || status != CatalogStatusFilter::all || sync.has_value(); }
};

// The products' search texts, made once per list: each stored name and SKU lower-cased.
std::vector<QString> catalogSearchTexts(const std::vector<Product> &products);
// The indices of the products the filter keeps, in list order: availability, sync state, and the
// trimmed lower-cased query within the lower-cased stored name or SKU.
std::vector<int> applyCatalogFilter(const std::vector<Product> &products, const std::vector<QString> &searchTexts,
                                    const CatalogFilter &filter);

// The kept products as list rows (the delegate paints them).
class CatalogModel : public QAbstractListModel {
    Q_OBJECT
public:
    // checkingRole: whether a write on the row's product is out and unsettled (its row then
    // says "Checking with the cloud…"); deletingRole: whether that write is a delete (its row
    // says so).
    enum Role { productRole = Qt::UserRole + 1, checkingRole, deletingRole };

    using QAbstractListModel::QAbstractListModel;

    void setProducts(std::shared_ptr<const std::vector<Product>> products);
    // The records with a write out (their paths, "products/7"; others are ignored), and those
    // of them with a delete out.
    void setChecking(const std::set<QString> &paths, const std::set<QString> &deleting = {});
    void setFilter(const CatalogFilter &filter);
    const Product *productAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void refilter();

    std::shared_ptr<const std::vector<Product>> products_ = std::make_shared<const std::vector<Product>>();
    std::vector<QString> searchTexts_;
    CatalogFilter filter_;
    std::vector<int> rows_;
    std::set<QString> checking_;
    std::set<QString> deleting_;
};

// Paints one product row: photo, name and SKU (or "Checking with the cloud…" while a write on
// the product is out), price, availability, sync state, and the "more" button at the end.
class CatalogRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 74;
    static constexpr int kRowGap = 8;
    static constexpr int kThumb = 50;

    CatalogRowDelegate(int precision, QObject *parent);
    void setPrecision(int precision) { precision_ = precision; }

    // Where the "more" button of a row painted in `row` sits.
    static QRect moreRect(const QRect &row, bool rtl);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int precision_;
};

class CatalogScreen : public QWidget {
    Q_OBJECT
public:
    explicit CatalogScreen(ProviderContainer &container, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void render();
    void retranslate();
    void refilter();
    // Notes the product the list's current row shows, for refilter to make it current again.
    void noteCurrent();
    void clearFilters();
    void showMessage(bool filtered);
    void openMenu(const QModelIndex &index, const QPoint &at);
    void openRow(const QModelIndex &index);

    ProviderContainer &container_;
    CatalogFilter filter_;
    CatalogModel *model_;
    CatalogRowDelegate *delegate_;
    QLabel *title_;
    QLabel *subtitle_;
    QPushButton *add_;
    QLabel *count_;
    QLineEdit *search_;
    QPushButton *clearSearch_;
    QComboBox *status_;
    QComboBox *sync_;
    QStackedWidget *pages_;
    QWidget *skeleton_;
    MessagePane *message_;
    QListView *list_;
    bool loaded_ = false;
    // The keyboard on the list while its products are read again (a sync run after a landing)
    // comes back to it, on the same product.
    FocusKeeper keeper_;
    QVariant currentProduct_;
    int currentRow_ = -1;
};

// Fetches the product's record and opens the editor with it (or opens it empty without a
// product). A failed fetch opens nothing: the failure shows with Retry.
QCoro::Task<> openCatalogEditor(ProviderContainer *container, QPointer<QWidget> screen, std::optional<Product> product);
// Asks, deletes the product in the cloud, waits for a sync run, and says how it went.
QCoro::Task<> deleteCatalogProduct(ProviderContainer *container, QPointer<QWidget> screen, Product product);

} // namespace corvane
