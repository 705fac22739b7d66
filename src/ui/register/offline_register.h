#pragma once

// The register of a till that is offline and has no register configuration cached: it sells
// from the till's own product list with its own cart (offlineCartProvider), writes each charge
// as one completed local sale with one payment, prints its receipt on the cashier printers and
// leaves the push to the sync engine. No categories, options, discounts, customers, tables,
// shortcuts or new-sale gate here: a tapped product goes into the cart at once.

#include "data/local/rows.h"
#include "data/pos/offline_cart.h"
#include "data/pos/register_cache_store.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class BusySpinner;
class OfflineModeBanner;
class ProductTile;
class ProviderContainer;
class ResponsivePanels;

// The grid of active local products with its search field.
class OfflineMenu : public QWidget {
    Q_OBJECT
public:
    explicit OfflineMenu(ProviderContainer &container, QWidget *parent = nullptr);

    // The shown tiles, in order (tests).
    QList<ProductTile *> tiles() const;
    QLineEdit *searchField() const { return search_; }
    // The text of the empty picture or failure shown instead of the grid; empty with a grid.
    QString emptyText() const;

private:
    void rebuild();

    ProviderContainer &container_;
    QLineEdit *search_;
    QStackedWidget *area_;
    QWidget *grid_;
    QScrollArea *scroll_;
    QWidget *message_ = nullptr;
    QString query_;
};

// The order column: order type chips, cart rows, total, tender tiles, Clear and Charge.
class OfflineOrder : public QWidget {
    Q_OBJECT
public:
    explicit OfflineOrder(ProviderContainer &container, QWidget *parent = nullptr);

    const QString &orderType() const { return orderType_; }
    const QString &tender() const { return tender_; }
    bool isBusy() const { return busy_; }
    // The chip or tile of a value ("dine_in", "card", ...).
    QAbstractButton *choiceButton(const QString &value) const;
    // The quantity buttons of a line: minus and plus.
    QAbstractButton *qtyButton(int line, bool plus) const;

    // Runs the charge of the current lines; answers when it has ended.
    QCoro::Task<> charge();

private:
    void rebuildRows();
    void refreshFooter();
    void retranslate();
    OfflineRegisterSettings settings() const;
    static QCoro::Task<> chargeLines(QPointer<OfflineOrder> self, ProviderContainer *container,
                                     std::vector<OfflineCartLine> lines, OfflineRegisterSettings settings,
                                     QString orderType, QString tender);

    ProviderContainer &container_;
    QString orderType_ = QStringLiteral("takeaway");
    QString tender_ = QStringLiteral("cash");
    bool busy_ = false;

    std::vector<QAbstractButton *> typeChips_;
    std::vector<QAbstractButton *> tenderTiles_;
    QStackedWidget *lines_;
    QWidget *rowsHost_;
    QVBoxLayout *rows_;
    QLabel *totalCaption_;
    QLabel *total_;
    QToolButton *clear_;
    QPushButton *charge_;
    BusySpinner *spinner_;
    QLabel *emptyTitle_ = nullptr;
    QLabel *emptyBody_ = nullptr;
};

class OfflineRegister : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 920;
    static constexpr int kOrderWidth = 420;

    explicit OfflineRegister(ProviderContainer &container, QWidget *parent = nullptr);

    OfflineMenu *menu() const { return menu_; }
    OfflineOrder *order() const { return order_; }
    ResponsivePanels *panels() const { return panels_; }

private:
    OfflineModeBanner *banner_;
    OfflineMenu *menu_;
    OfflineOrder *order_;
    ResponsivePanels *panels_;
};

} // namespace corvane
