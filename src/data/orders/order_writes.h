#pragma once

// The writes on orders and tables that the till has sent and not yet settled, and the orders
// whose write ended with its outcome left open, for the whole till: every screen that shows an
// order or a table reads the same book, so a row built anew, another screen or the register
// knows that a payment or a status move is still on its way and sends nothing on that order
// until it settles.
//
// An operation (the register engine's pay, status move, mark served, cancel, refund and table
// actions) holds an OrderWriteClaim while its write runs, from before the first read until the
// write is done, refused or given up. A claim names the order by every key the till knows it
// by (its id and its reference, as text) and the tables it touches; a second claim on any of
// them is refused with OrderWriteUnderway. A claim whose write may still reach the cloud when
// the settling window ends (the answer lost, the time-out, a page in place of the answer)
// leaves its order marked for the rest of the run: a later payment or status move on it is
// refused with OrderWriteLeftOpen until the cashier confirms it again. A table action left so
// marks its tables: the next action on any of them reads the table first and, unless that shows
// the open one done, is refused with TableWriteLeftOpen until the cashier confirms it.

#include "core/json.h"
#include "core/provider.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace corvane {

// What a write does to its order or table.
enum class OrderWriteKind { payment, statusMove, served, cancel, refund, tableAction };

// The keys by which the till names an order: the text of its "id" and of its "reference_no".
std::vector<QString> orderWriteKeys(const Json &order);
// The table an order record sits on ("table": {id}, else "table_id"), when it says.
std::optional<qint64> orderWriteTable(const Json &order);

struct OrderWrites {
    // A write sent (or about to be) and not yet settled.
    struct Underway {
        OrderWriteKind kind = OrderWriteKind::payment;
        QDateTime sentAt;
        std::set<QString> orders;
        std::set<qint64> tables;
        QString action; // a table action: what it asks of which tables ("reserve 4")
        bool operator==(const Underway &) const = default;
    };
    // A write of an order whose outcome stayed open when its window ended.
    struct LeftOpen {
        OrderWriteKind kind = OrderWriteKind::payment;
        QDateTime sentAt;
        std::set<QString> orders;
        // The status the order showed when a status move was sent: once the order shows
        // another, that move has landed (or the order moved on) and it is no longer open.
        QString fromStatus;
        // The tables a table action touched (a move, merge, split, waiter or status change).
        std::set<qint64> tables;
        // What the table action asked ("reserve 4"): only that action, done, clears the mark.
        QString action;
        // The cashier said to send again over this mark: the next action on its tables reads
        // them first and sends without asking (once).
        bool sendAgain = false;
        bool operator==(const LeftOpen &) const = default;
    };

    std::map<quint64, Underway> underway;
    std::vector<LeftOpen> leftOpen;

    bool operator==(const OrderWrites &) const = default;

    // Whether an unsettled write holds the order known by any of `keys`.
    bool orderKeyUnderway(const std::vector<QString> &keys) const;
    // Whether an unsettled write holds the order of this record (by its keys) or the table it
    // sits on.
    bool orderUnderway(const Json &order) const;
    bool tableUnderway(qint64 tableId) const;
    // The open write of `kind` on the order known by `keys`, the latest when several; for a
    // status move only while the order still shows `status` (none: not checked).
    std::optional<LeftOpen> leftOpenOn(const std::vector<QString> &keys, OrderWriteKind kind,
                                       std::optional<QString> status = std::nullopt) const;
    // The open table action on any of `tables`, the latest when several.
    std::optional<LeftOpen> tableLeftOpen(const std::vector<qint64> &tables) const;
};

class OrderWritesBook : public Notifier<OrderWrites> {
public:
    OrderWrites build() override { return {}; }

    // A new claim on the orders and tables; none when an unsettled write holds any of them.
    std::optional<quint64> claim(OrderWriteKind kind, const std::vector<QString> &orders, const std::vector<qint64> &tables,
                                 const QString &action = {});
    // More keys of the claim's order (learnt from a read).
    void addKeys(quint64 claim, const std::vector<QString> &orders);
    // The claim's write has settled; `leftOpen` marks its orders (with the status a move was
    // sent from).
    void settle(quint64 claim, bool leftOpen, QString fromStatus = {});
    // The table action `action` on these tables is done: its own marks go (another action's
    // mark on them stays).
    void forgetAction(const std::vector<qint64> &tables, const QString &action);
    // A write of `kind` on the order known by `keys` was seen landed: its marks go.
    void forgetOrderWrite(const std::vector<QString> &keys, OrderWriteKind kind);
    // The cashier said to send again over the marks on these tables (see LeftOpen::sendAgain).
    void sendAgainOn(const std::vector<qint64> &tables);
    // Whether the cashier said so for a mark on these tables; the word is used up.
    bool takeSendAgain(const std::vector<qint64> &tables);

private:
    quint64 next_ = 0;
};

extern NotifierProvider<OrderWritesBook> orderWritesProvider;

// Another write on the order or table is still unsettled: nothing was sent. Its message is
// the text-table key of the checking notice.
class OrderWriteUnderway : public Error {
public:
    OrderWriteUnderway();
};

// A payment or a status move of this order was sent before and may still reach the cloud:
// nothing was sent. The caller asks the cashier and sends again with `again`.
class OrderWriteLeftOpen : public Error {
public:
    OrderWriteLeftOpen(OrderWriteKind kind, QDateTime sentAt);
    OrderWriteKind kind() const { return kind_; }
    QDateTime sentAt() const { return sentAt_; }

private:
    OrderWriteKind kind_;
    QDateTime sentAt_;
};

// An action on these tables was sent before and may still reach the cloud, and the tables,
// read first, do not show it done: nothing was sent. The caller asks, says so to the book
// (OrderWritesBook::sendAgainOn; the mark stays until an action of its own is done) and sends
// again: the tables are read first once more.
class TableWriteLeftOpen : public Error {
public:
    TableWriteLeftOpen(QDateTime sentAt, std::vector<qint64> tables);
    QDateTime sentAt() const { return sentAt_; }
    const std::vector<qint64> &tables() const { return tables_; }

private:
    QDateTime sentAt_;
    std::vector<qint64> tables_;
};

// Text-table keys of the question asked before sending again; %1 is the time the first was
// sent ("HH:mm").
inline constexpr const char *kPaymentLeftOpenQuestion = "A payment sent at %1 may still reach the cloud. Pay again?";
inline constexpr const char *kStatusMoveLeftOpenQuestion = "A status move sent at %1 may still reach the cloud. Move it again?";
inline constexpr const char *kTableWriteLeftOpenQuestion = "A table change sent at %1 may still reach the cloud. Send it again?";

// An operation's place in the book while its write runs: claimed when made (throws
// OrderWriteUnderway when another write holds the order or a table), settled when it goes.
// It may outlive its container: it then does nothing.
class OrderWriteClaim {
public:
    OrderWriteClaim(ProviderContainer &container, OrderWriteKind kind, std::vector<QString> orders,
                    std::vector<qint64> tables = {}, QString action = {});
    ~OrderWriteClaim();
    OrderWriteClaim(const OrderWriteClaim &) = delete;
    OrderWriteClaim &operator=(const OrderWriteClaim &) = delete;

    // Called with the order as read before the send (none when it could not be read): its
    // keys join the claim; unless `again`, an open write of the claim's kind on it (for a
    // status move while the order still shows `status`) refuses the send (OrderWriteLeftOpen).
    std::function<void(const std::optional<Json> &order)> beforeSend(bool again);
    // Wraps the screen's checking callback: once it is heard, the write may still arrive.
    std::function<void()> checking(std::function<void()> tell);
    // The write is done (answered, or read back done); a claim that goes without it after
    // checking leaves its order marked.
    void done();
    // The write was sent, may have reached the cloud, and is not known done: its order stays
    // marked once the claim goes.
    bool mayStillArrive() const { return shared_->mayArrive && !shared_->done; }

private:
    struct Shared {
        QPointer<QObject> guard;
        ProviderContainer *container = nullptr;
        quint64 number = 0;
        OrderWriteKind kind = OrderWriteKind::payment;
        bool mayArrive = false;
        bool done = false;
        QString fromStatus;
    };
    std::shared_ptr<Shared> shared_;
};

} // namespace corvane
