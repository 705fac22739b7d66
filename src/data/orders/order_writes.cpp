#include "data/orders/order_writes.h"

#include "core/clock.h"
#include "data/orders/order_operations.h"
#include "data/remote/write_outcome.h"

#include <algorithm>

namespace corvane {

namespace {

bool sharesAny(const std::set<QString> &held, const std::vector<QString> &keys)
{
    return std::any_of(keys.begin(), keys.end(), [&held](const QString &key) { return held.count(key) > 0; });
}

} // namespace

std::vector<QString> orderWriteKeys(const Json &order)
{
    std::vector<QString> keys;
    for (const char *name : {"id", "reference_no"}) {
        const Json *value = jsonValue(order, name);
        if (value && (value->is_string() || value->is_number())) {
            const QString key = jsonText(*value);
            if (!key.isEmpty() && std::find(keys.begin(), keys.end(), key) == keys.end()) {
                keys.push_back(key);
            }
        }
    }
    return keys;
}

std::optional<qint64> orderWriteTable(const Json &order)
{
    const Json *table = jsonValue(order, "table");
    if (table && table->is_object()) {
        if (const Json *id = jsonValue(*table, "id")) {
            return jsonWhole(*id);
        }
    }
    const Json *tableId = jsonValue(order, "table_id");
    return tableId ? jsonWhole(*tableId) : std::nullopt;
}

bool OrderWrites::orderKeyUnderway(const std::vector<QString> &keys) const
{
    return std::any_of(underway.begin(), underway.end(), [&keys](const auto &entry) { return sharesAny(entry.second.orders, keys); });
}

bool OrderWrites::orderUnderway(const Json &order) const
{
    if (orderKeyUnderway(orderWriteKeys(order))) {
        return true;
    }
    const std::optional<qint64> table = orderWriteTable(order);
    return table && tableUnderway(*table);
}

bool OrderWrites::tableUnderway(qint64 tableId) const
{
    return std::any_of(underway.begin(), underway.end(), [tableId](const auto &entry) { return entry.second.tables.count(tableId) > 0; });
}

std::optional<OrderWrites::LeftOpen> OrderWrites::leftOpenOn(const std::vector<QString> &keys, OrderWriteKind kind,
                                                             std::optional<QString> status) const
{
    std::optional<LeftOpen> found;
    for (const LeftOpen &open : leftOpen) {
        if (open.kind != kind || !sharesAny(open.orders, keys)) {
            continue;
        }
        if (kind == OrderWriteKind::statusMove && status && !open.fromStatus.isEmpty() && open.fromStatus != *status) {
            continue;
        }
        if (!found || found->sentAt < open.sentAt) {
            found = open;
        }
    }
    return found;
}

std::optional<quint64> OrderWritesBook::claim(OrderWriteKind kind, const std::vector<QString> &orders,
                                              const std::vector<qint64> &tables, const QString &action)
{
    const OrderWrites &now = state();
    if (now.orderKeyUnderway(orders)
        || std::any_of(tables.begin(), tables.end(), [&now](qint64 table) { return now.tableUnderway(table); })) {
        return std::nullopt;
    }
    OrderWrites next = now;
    const quint64 number = ++next_;
    next.underway[number] =
        OrderWrites::Underway{kind, Clock::now(), {orders.begin(), orders.end()}, {tables.begin(), tables.end()}, action};
    setState(std::move(next));
    return number;
}

std::optional<OrderWrites::LeftOpen> OrderWrites::tableLeftOpen(const std::vector<qint64> &tables) const
{
    std::optional<LeftOpen> found;
    for (const LeftOpen &open : leftOpen) {
        const bool touches = std::any_of(tables.begin(), tables.end(), [&open](qint64 table) { return open.tables.count(table) > 0; });
        if (touches && (!found || found->sentAt < open.sentAt)) {
            found = open;
        }
    }
    return found;
}

void OrderWritesBook::addKeys(quint64 claim, const std::vector<QString> &orders)
{
    const auto found = state().underway.find(claim);
    if (found == state().underway.end()) {
        return;
    }
    OrderWrites next = state();
    next.underway[claim].orders.insert(orders.begin(), orders.end());
    setState(std::move(next));
}

void OrderWritesBook::settle(quint64 claim, bool leftOpen, QString fromStatus)
{
    const auto found = state().underway.find(claim);
    if (found == state().underway.end()) {
        return;
    }
    OrderWrites next = state();
    const OrderWrites::Underway write = next.underway[claim];
    next.underway.erase(claim);
    if (leftOpen && (!write.orders.empty() || !write.tables.empty())) {
        const bool table = write.kind == OrderWriteKind::tableAction;
        next.leftOpen.push_back(OrderWrites::LeftOpen{write.kind, write.sentAt, write.orders, std::move(fromStatus),
                                                      table ? write.tables : std::set<qint64>{}, table ? write.action : QString()});
    }
    setState(std::move(next));
}

namespace {

bool touchesAny(const OrderWrites::LeftOpen &open, const std::vector<qint64> &tables)
{
    return std::any_of(tables.begin(), tables.end(), [&open](qint64 table) { return open.tables.count(table) > 0; });
}

} // namespace

void OrderWritesBook::forgetAction(const std::vector<qint64> &tables, const QString &action)
{
    OrderWrites next = state();
    const auto mine = [&tables, &action](const OrderWrites::LeftOpen &open) {
        return open.kind == OrderWriteKind::tableAction && open.action == action && touchesAny(open, tables);
    };
    const auto before = next.leftOpen.size();
    next.leftOpen.erase(std::remove_if(next.leftOpen.begin(), next.leftOpen.end(), mine), next.leftOpen.end());
    if (next.leftOpen.size() != before) {
        setState(std::move(next));
    }
}

void OrderWritesBook::forgetOrderWrite(const std::vector<QString> &keys, OrderWriteKind kind)
{
    OrderWrites next = state();
    const auto mine = [&keys, kind](const OrderWrites::LeftOpen &open) {
        return open.kind == kind && sharesAny(open.orders, keys);
    };
    const auto before = next.leftOpen.size();
    next.leftOpen.erase(std::remove_if(next.leftOpen.begin(), next.leftOpen.end(), mine), next.leftOpen.end());
    if (next.leftOpen.size() != before) {
        setState(std::move(next));
    }
}

void OrderWritesBook::sendAgainOn(const std::vector<qint64> &tables)
{
    OrderWrites next = state();
    for (OrderWrites::LeftOpen &open : next.leftOpen) {
        if (touchesAny(open, tables)) {
            open.sendAgain = true;
        }
    }
    setState(std::move(next));
}

bool OrderWritesBook::takeSendAgain(const std::vector<qint64> &tables)
{
    OrderWrites next = state();
    bool said = false;
    for (OrderWrites::LeftOpen &open : next.leftOpen) {
        if (touchesAny(open, tables) && open.sendAgain) {
            open.sendAgain = false;
            said = true;
        }
    }
    if (said) {
        setState(std::move(next));
    }
    return said;
}

NotifierProvider<OrderWritesBook> orderWritesProvider(QStringLiteral("orderWrites"));

OrderWriteUnderway::OrderWriteUnderway() : Error(QString::fromUtf8(kWriteCheckingMessage)) {}

OrderWriteLeftOpen::OrderWriteLeftOpen(OrderWriteKind kind, QDateTime sentAt)
    : Error(QString::fromUtf8(kind == OrderWriteKind::statusMove ? kStatusMoveLeftOpenQuestion : kPaymentLeftOpenQuestion)
                .arg(sentAt.toLocalTime().toString(QStringLiteral("HH:mm")))),
      kind_(kind), sentAt_(std::move(sentAt))
{
}

TableWriteLeftOpen::TableWriteLeftOpen(QDateTime sentAt, std::vector<qint64> tables)
    : Error(QString::fromUtf8(kTableWriteLeftOpenQuestion).arg(sentAt.toLocalTime().toString(QStringLiteral("HH:mm")))),
      sentAt_(std::move(sentAt)), tables_(std::move(tables))
{
}

OrderWriteClaim::OrderWriteClaim(ProviderContainer &container, OrderWriteKind kind, std::vector<QString> orders,
                                 std::vector<qint64> tables, QString action)
    : shared_(std::make_shared<Shared>())
{
    const std::optional<quint64> number = container.notifier(orderWritesProvider).claim(kind, orders, tables, action);
    if (!number) {
        throw OrderWriteUnderway();
    }
    shared_->guard = container.guard();
    shared_->container = &container;
    shared_->number = *number;
    shared_->kind = kind;
}

OrderWriteClaim::~OrderWriteClaim()
{
    const std::shared_ptr<Shared> shared = shared_;
    if (!shared || !shared->guard) {
        return; // the till's container has gone
    }
    try {
        shared->container->notifier(orderWritesProvider).settle(shared->number, shared->mayArrive && !shared->done, shared->fromStatus);
    } catch (...) {
        // A container being torn down: nothing left to tell.
    }
}

std::function<void(const std::optional<Json> &)> OrderWriteClaim::beforeSend(bool again)
{
    const std::shared_ptr<Shared> shared = shared_;
    return [shared, again](const std::optional<Json> &order) {
        if (!shared->guard) {
            return;
        }
        OrderWritesBook &book = shared->container->notifier(orderWritesProvider);
        const OrderWrites::Underway *mine = nullptr;
        if (const auto found = book.state().underway.find(shared->number); found != book.state().underway.end()) {
            mine = &found->second;
        }
        std::vector<QString> keys = mine ? std::vector<QString>(mine->orders.begin(), mine->orders.end()) : std::vector<QString>{};
        std::optional<QString> status;
        if (order) {
            const std::vector<QString> more = orderWriteKeys(*order);
            keys.insert(keys.end(), more.begin(), more.end());
            book.addKeys(shared->number, more);
            status = orders::orderStatusId(*order);
            shared->fromStatus = *status;
        }
        if (again) {
            return;
        }
        if (const auto open = book.state().leftOpenOn(keys, shared->kind, status)) {
            throw OrderWriteLeftOpen(shared->kind, open->sentAt);
        }
    };
}

std::function<void()> OrderWriteClaim::checking(std::function<void()> tell)
{
    const std::shared_ptr<Shared> shared = shared_;
    return [shared, tell]() {
        shared->mayArrive = true;
        if (tell) {
            tell();
        }
    };
}

void OrderWriteClaim::done()
{
    shared_->done = true;
}

} // namespace corvane
