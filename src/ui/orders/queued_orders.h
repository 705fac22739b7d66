#pragma once

// The orders sold while the till was offline that wait in the local database for the push: a
// banner with their number and "Sync now", one card per order (reference, type, customer, sale
// time, its lines, total) with a read-only detail and a reprint of its bill. The list follows
// the local database by itself: a card goes as soon as the sync has pushed its order.

#include "data/local/rows.h"
#include "data/pos/register_cache_store.h"
#include "ui/l10n/app_localizations.h"
#include "ui/widgets/dialog_frame.h"

#include <QDateTime>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class BusySpinner;
class OrderFilledButton;
class ProviderContainer;

// "Dine-In", "Takeaway", "Delivery", "Pick-up" (through the text table); any other type as stored.
QString queuedTypeLabel(const QString &type, const AppLocalizations &l10n);
// A whole quantity without decimals (2), any other as a decimal number (1.5).
QString queuedQuantity(double quantity);
// The sale time in local time: 2026-03-05 09:07.
QString queuedSaleTime(const QDateTime &orderDate);

class QueuedOrderCard : public QWidget {
    Q_OBJECT
public:
    QueuedOrderCard(ProviderContainer &container, OrderRow order, OfflineRegisterSettings settings, QWidget *parent);
    const OrderRow &order() const { return order_; }
    bool isBusy() const { return busy_; }
    // Prints the bill again; the green message only when a printer or the print dialog took it.
    QCoro::Task<> print();
    QCoro::Task<> view();

private:
    QCoro::Task<> loadItems();

    ProviderContainer *container_;
    OrderRow order_;
    OfflineRegisterSettings settings_;
    AppLocalizations l10n_;
    QLabel *items_ = nullptr;
    OrderFilledButton *print_ = nullptr;
    bool busy_ = false;
};

class QueuedOrderDetailDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 460;
    static constexpr int kMaxHeight = 640;
    QueuedOrderDetailDialog(ProviderContainer &container, OrderRow order, OfflineRegisterSettings settings, QWidget *parent);

private:
    QCoro::Task<> load(ProviderContainer *container);
    void show(const std::vector<OrderItemRow> &items);

    OrderRow order_;
    OfflineRegisterSettings settings_;
    AppLocalizations l10n_;
    QWidget *content_ = nullptr;
};

// The Queued tab: given the orders view's selected type id (empty for none) and the action
// that clears its filter.
class QueuedTab : public QWidget {
    Q_OBJECT
public:
    QueuedTab(ProviderContainer &container, std::function<void()> clearFilter, QWidget *parent);
    void setTypeFilter(const QString &typeId);
    // What the tab shows: the cards, in list order.
    std::vector<QueuedOrderCard *> cards() const;

private:
    void render();
    void renderSyncButton();

    ProviderContainer &container_;
    std::function<void()> clearFilter_;
    AppLocalizations l10n_;
    QString typeId_;
    QVBoxLayout *layout_;
    QWidget *page_ = nullptr;
    // What the page was built from: a page of the same orders, filter and money settings is
    // kept (a print running on one of its cards goes on).
    QString shownKey_;
    QPushButton *syncButton_ = nullptr;
    BusySpinner *syncSpinner_ = nullptr;
};

} // namespace corvane
