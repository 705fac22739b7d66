#pragma once

// The cashier's view of the branch's orders: the tabs Active, Upcoming, Completed (the cloud's
// lists, each row with its actions) and Queued (the sales made offline that wait for the push),
// a strip of order-type chips that narrows every tab, a Refresh button, and the panes for a
// list still loading, empty, forbidden or failed. It never writes anything itself.
//
// Two homes: the shell's "Orders" page (the view itself) and PosOrdersScreen, the page with its
// own app bar that the register pushes over itself (installOrdersScreen fills the register's
// hook). A refresh keeps what the page shows (and its scroll position) until the answer comes.

#include "core/json.h"
#include "data/orders/order_operations.h"
#include "ui/l10n/app_localizations.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace corvane {

class OrderCard;
class ProviderContainer;
class QueuedTab;
struct OrderCardHost;

// The order types of the chip strip: those of the active then upcoming rows, first seen first,
// plus the selected type when no row has it any more; ranked dine_in, takeaway, delivery,
// pick_up, then the others, ties by id.
std::vector<Json> orderTypesInData(const PosOrders *orders, const std::optional<Json> &selected);
// The rows whose type id (as text) is `typeId`; all rows for an empty id.
std::vector<Json> filterOrdersByType(const std::vector<Json> &rows, const QString &typeId);

// One server list: the rows as cards in a scrolling column, or the empty or no-match pane.
// Cards are built only for the rows in view (and half a screen around it) as the list scrolls;
// the other rows hold their place by their last known height. New rows replace the old ones in
// place, keeping the scroll position and the cards of rows that did not change, so a refresh
// that changes one row builds one card.
class OrderRowList;

class OrderListPage : public QWidget {
    Q_OBJECT
public:
    OrderListPage(ProviderContainer &container, std::function<void()> reload, QWidget *parent);
    void setHost(std::function<OrderCardHost()> host) { host_ = std::move(host); }
    // What the page shows, by the state of its list.
    void showSkeleton();
    void showPane(QWidget *pane);
    void showRows(const std::vector<Json> &rows, const QString &emptyText, bool noMatch, std::function<void()> clearFilter);
    // The rows shown (none while a pane or the skeleton shows).
    std::size_t rowCount() const;
    // The cards built so far, in row order.
    std::vector<OrderCard *> cards() const;
    // The card of the row at `index`, built and scrolled into view.
    OrderCard *cardAt(std::size_t index);
    // The card of the order `id` (its "id" as text), built and scrolled into view; null when
    // no row shown has that id.
    OrderCard *cardOf(const QString &id);
    QScrollArea *scrollArea() const { return scroll_; }
    // The row list while rows are shown, else null (the view walks its focus through it).
    OrderRowList *rowList() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setContent(QWidget *content, bool scrolling);

    ProviderContainer &container_;
    std::function<void()> reload_;
    std::function<OrderCardHost()> host_;
    QVBoxLayout *layout_;
    QScrollArea *scroll_;
    QWidget *fixed_ = nullptr;
    OrderRowList *list_; // lives with the page; in the scroll area while rows are shown
    std::optional<std::vector<Json>> shownRows_;
    int pull_ = 0;
};

class OrdersView : public QWidget {
    Q_OBJECT
public:
    enum Tab { active, upcoming, completed, queued };

    explicit OrdersView(ProviderContainer &container, QWidget *parent = nullptr);

    // Set by PosOrdersScreen: what an edit runs to bring the register back.
    void setLeaveForRegister(std::function<void()> leave) { leave_ = std::move(leave); }
    void setTypeFilter(std::optional<Json> type);
    QString selectedTypeId() const;
    void refresh();
    // Moves the focus to the next (or previous) control of the view in reading order: the tabs,
    // Refresh, the type chips, then the page (each row's controls in turn); past either end, to
    // what the window has beside the view.
    bool moveFocus(bool next);

    QTabBar *tabs() const { return tabs_; }
    OrderListPage *page(Tab tab) const { return pages_[tab]; }
    QueuedTab *queuedTab() const { return queued_; }
    QWidget *chipStrip() const { return chipStrip_; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    std::vector<QWidget *> focusStops() const;
    void renderServer();
    void renderCompleted();
    void renderChips();
    void renderQueuedLabel();
    QWidget *errorPane(const std::exception_ptr &error, std::function<void()> retry);
    QWidget *forbiddenPane();

    ProviderContainer &container_;
    AppLocalizations l10n_;
    std::function<void()> leave_;
    std::optional<Json> typeFilter_;
    QTabBar *tabs_;
    QStackedWidget *stack_;
    OrderListPage *pages_[3];
    QueuedTab *queued_;
    QWidget *chipStrip_;
    QHBoxLayout *chipLayout_;
    QPushButton *refresh_ = nullptr;
    std::optional<QByteArray> chipsShown_; // what the chips show: the choice and the types
};

// The orders page the register pushes: an app bar titled "Orders" over the view.
class PosOrdersScreen : public QWidget {
    Q_OBJECT
public:
    explicit PosOrdersScreen(ProviderContainer &container, QWidget *parent = nullptr);
    OrdersView *view() const { return view_; }

signals:
    void closed();

private:
    OrdersView *view_;
};

// Fills the register's openOrders hook: pushes PosOrdersScreen and waits until it is closed.
void installOrdersScreen(ProviderContainer &container);

} // namespace corvane
