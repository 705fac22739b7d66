#include "data/pos/pos_controller.h"

#include "data/pos/pos_engine.h"

#include "core/clock.h"
#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/orders/order_operations.h"
#include "data/orders/order_writes.h"
#include "data/pos/register_cache_store.h"
#include "data/providers/data_providers.h"
#include "data/register/pos_api.h"
#include "data/remote/record_landings.h"
#include "data/register/pos_cache_store.h"
#include "data/sessions/register_sessions.h"
#include "data/settings/settings_api.h"
#include "data/sync/sync_controller.h"
#include "data/sync/till_offline.h"
#include "data/tables/table_operations.h"

#include <QStringList>

#include <algorithm>
#include <set>

namespace corvane {

using namespace pos_internal;

QString PosController::cartId() const
{
    return engine_ ? engine_->cartId : QString();
}

std::optional<QString> PosController::lastOrderNumber() const
{
    return engine_ ? engine_->lastOrderNumber : std::nullopt;
}

std::optional<QString> PosController::lastOfflineOrderUuid() const
{
    return engine_ ? engine_->lastOfflineOrderUuid : std::nullopt;
}

std::optional<PosState> PosController::current() const
{
    return engine_ ? stateOf(engine_) : std::nullopt;
}

QCoro::Task<> PosController::refetchCart()
{
    return refetch(engine_);
}

// --- orders, sessions, cash, tables ----------------------------------------------------------------

namespace {
QCoro::Task<> refreshSessionOp(Engine e);
} // namespace

namespace pos_internal {

// The session is known closed: the register no longer sells in it (the gate shows the closed
// page at once), and its session is looked up again (another may be open by now).
void sessionSeenClosed(const Engine &e, const Json &sessionId)
{
    if (e->disposed || sessionId.is_null()) {
        return;
    }
    e->container->notifier(sessionClosesProvider).seenClosed(sessionId);
    if (const auto state = stateOf(e); state && state->sessionId && jsonText(*state->sessionId) == jsonText(sessionId)) {
        publish(e, state->withSession(state->registerId, std::nullopt));
    }
    runDetached(refreshSessionOp(e), QStringLiteral("session-refresh"));
}

// A refusal of the cloud that says the session is closed or not open: the register's session is
// looked up again, so the till follows a session closed elsewhere.
void followSessionRefusal(const Engine &e, const ApiException &failure)
{
    if (!e->disposed && sessions::saysSessionClosed(failure)) {
        runDetached(refreshSessionOp(e), QStringLiteral("session-refresh"));
    }
}

} // namespace pos_internal

namespace {

// Below a hundredth of the smallest unit any currency is given in.
constexpr double kCashSlack = 0.00005;

// The register of the state, else of the configuration; neither: the no-register refusal.
Json registerOnly(const Engine &e)
{
    const auto state = stateOf(e);
    if (state) {
        if (state->registerId) {
            return *state->registerId;
        }
        if (const auto configured = present(jsonFind(state->configMap(), "register_id"))) {
            return *configured;
        }
    }
    throw noRegister(e);
}

// The register and the session of the state; refusals when either is missing.
std::pair<Json, Json> registerAndSession(const Engine &e)
{
    const auto state = stateOf(e);
    if (!state || !state->registerId) {
        throw noRegister(e);
    }
    if (!state->sessionId || e->container->read(sessionClosesProvider).isClosed(*state->sessionId)) {
        throw noSession(e);
    }
    return {*state->registerId, *state->sessionId};
}

// The engine as the session operations see it: its API, its register, its publishing.
sessions::SessionHost sessionHost(const Engine &e)
{
    return sessions::SessionHost{
        [e]() { return posApi(e); },
        [e]() { return e->disposed; },
        [e]() {
            const auto now = stateOf(e);
            return now ? now->registerId : std::nullopt;
        },
        [e](std::optional<Json> registerId, std::optional<Json> sessionId) {
            if (const auto state = stateOf(e)) {
                publish(e, state->withSession(std::move(registerId), unlessSeenClosed(e, std::move(sessionId))));
            }
        },
    };
}

// A payment, status move, cancel or refund that may still reach the cloud after its settling
// window is told as such, whatever the last read-back said: a time-out, a lost connection or a page in place of the answer may
// yet be followed by the write landing.
void leaveOutcomeOpen(const OrderWriteClaim &claim, ApiException &failure)
{
    if (claim.mayStillArrive()) {
        failure.setOutcomeUnknown();
    }
}

// The keys of an order as a caller names it (its id or its reference).
std::vector<QString> keysOfOrder(const Json &orderId)
{
    const QString key = jsonText(orderId);
    return key.isEmpty() ? std::vector<QString>{} : std::vector<QString>{key};
}

// An order write whose outcome stayed open when its window ended: the order is read back now
// and then after the window (watchLateLanding) while its mark stands; once it shows the write,
// the mark goes and every screen showing the order reads it again ("orders/<key>" landed).
orders::LeftOpenLook watchOrderLanding(const Engine &e, std::vector<QString> keys, OrderWriteKind kind)
{
    ProviderContainer *container = e->container;
    std::weak_ptr<PosEngine> engine = e;
    return [container, engine, keys = std::move(keys), kind](WriteReadBack readBack) {
        std::function<bool()> stillOpen = [container, engine, keys, kind]() {
            const Engine alive = engine.lock();
            return alive && !alive->disposed && container->read(orderWritesProvider).leftOpenOn(keys, kind).has_value();
        };
        std::function<void(Json)> landed = [container, keys, kind](Json) {
            container->notifier(orderWritesProvider).forgetOrderWrite(keys, kind);
            for (const QString &key : keys) {
                container->notifier(recordLandedProvider).landed(QStringLiteral("orders/") + key);
            }
        };
        runDetached(watchLateLanding(container, std::move(readBack), std::move(stillOpen), std::move(landed)),
                    QStringLiteral("order-late-landing"));
    };
}

QCoro::Task<> payOrderOp(Engine e, Json orderId, orders::Payment payment, std::function<void()> checking, bool again)
{
    std::tie(payment.registerId, payment.sessionId) = registerAndSession(e);
    OrderWriteClaim claim(*e->container, OrderWriteKind::payment, keysOfOrder(orderId));
    auto paying = orders::pay(posApi(e), orderId, std::move(payment), claim.checking(std::move(checking)),
                              claim.beforeSend(again), watchOrderLanding(e, keysOfOrder(orderId), OrderWriteKind::payment));
    try {
        co_await std::move(paying);
    } catch (ApiException &failure) {
        leaveOutcomeOpen(claim, failure);
        followSessionRefusal(e, failure);
        throw;
    }
    claim.done();
}

QCoro::Task<> reverseOrderOp(Engine e, bool refund, Json orderId, orders::Reversal reversal,
                             std::function<void()> checking)
{
    reversal.registerId = registerOnly(e);
    const OrderWriteKind kind = refund ? OrderWriteKind::refund : OrderWriteKind::cancel;
    OrderWriteClaim claim(*e->container, kind, keysOfOrder(orderId));
    orders::LeftOpenLook lateLook = watchOrderLanding(e, keysOfOrder(orderId), kind);
    auto sending = refund ? orders::refund(posApi(e), std::move(orderId), std::move(reversal), claim.checking(std::move(checking)),
                                           claim.beforeSend(true), std::move(lateLook))
                          : orders::cancel(posApi(e), std::move(orderId), std::move(reversal), claim.checking(std::move(checking)),
                                           claim.beforeSend(true), std::move(lateLook));
    try {
        co_await std::move(sending);
    } catch (ApiException &failure) {
        leaveOutcomeOpen(claim, failure);
        throw;
    }
    claim.done();
}

QCoro::Task<Json> moveStatusOp(Engine e, Json orderId, std::optional<QString> seenStatus, std::function<void()> checking,
                               bool again)
{
    OrderWriteClaim claim(*e->container, OrderWriteKind::statusMove, keysOfOrder(orderId));
    orders::LeftOpenLook lateLook = watchOrderLanding(e, keysOfOrder(orderId), OrderWriteKind::statusMove);
    auto moving = orders::moveToNextStatus(posApi(e), std::move(orderId), std::move(seenStatus), claim.checking(std::move(checking)),
                                           claim.beforeSend(again), std::move(lateLook));
    std::optional<Json> moved;
    try {
        moved = co_await std::move(moving);
    } catch (ApiException &failure) {
        leaveOutcomeOpen(claim, failure);
        throw;
    }
    claim.done();
    co_return std::move(*moved);
}

QCoro::Task<Json> markServedOp(Engine e, Json orderId)
{
    OrderWriteClaim claim(*e->container, OrderWriteKind::served, keysOfOrder(orderId));
    auto serving = posApi(e).markServed(std::move(orderId));
    Json served = co_await std::move(serving);
    claim.done();
    co_return served;
}

// A table write under a claim on its tables.
// While an earlier action on its tables may still land, the write reads the tables first (and
// sends nothing when they show it done): unless the cashier said to send again over it, it is
// then refused (TableWriteLeftOpen, the caller asks); none when no action on them was left open.
std::function<void()> beforeTableSend(Engine e, const std::vector<qint64> &tables)
{
    const std::optional<OrderWrites::LeftOpen> open = e->container->read(orderWritesProvider).tableLeftOpen(tables);
    if (!open) {
        return {};
    }
    if (e->container->notifier(orderWritesProvider).takeSendAgain(tables)) {
        return []() {};
    }
    return [sentAt = open->sentAt, tables]() { throw TableWriteLeftOpen(sentAt, tables); };
}

// The action is done (sent and answered, or read done): its own marks on its tables go.
void tablesSettledDone(Engine e, const std::vector<qint64> &tables, const QString &action)
{
    if (!e->disposed) {
        e->container->notifier(orderWritesProvider).forgetAction(tables, action);
    }
}

QCoro::Task<std::optional<Json>> tablesNotShownYet()
{
    co_return std::nullopt;
}

// A table action whose outcome stayed open when its window ended: its tables are read back now
// and then after the window (watchLateLanding) while its own mark stands; once they show it, the
// mark goes and every screen showing those tables reads them again ("tables/<id>" landed).
void watchTablesLanding(Engine e, std::vector<qint64> tables, QString action, WriteReadBack readBack)
{
    ProviderContainer *container = e->container;
    std::weak_ptr<PosEngine> engine = e;
    std::function<bool()> stillOpen = [container, engine, tables, action]() {
        const Engine alive = engine.lock();
        if (!alive || alive->disposed) {
            return false;
        }
        const std::set<qint64> touched(tables.begin(), tables.end());
        const OrderWrites book = container->read(orderWritesProvider);
        return std::any_of(book.leftOpen.begin(), book.leftOpen.end(), [&](const OrderWrites::LeftOpen &open) {
            return open.kind == OrderWriteKind::tableAction && open.action == action && open.tables == touched;
        });
    };
    WriteReadBack whenFree = [container, tables, readBack = std::move(readBack)]() -> QCoro::Task<std::optional<Json>> {
        const OrderWrites book = container->read(orderWritesProvider);
        if (std::any_of(tables.begin(), tables.end(), [&book](qint64 id) { return book.tableUnderway(id); })) {
            return tablesNotShownYet(); // another action on them is out: looked at next time
        }
        return readBack();
    };
    std::function<void(Json)> landed = [container, tables, action](Json) {
        container->notifier(orderWritesProvider).forgetAction(tables, action);
        for (const qint64 id : tables) {
            container->notifier(recordLandedProvider).landed(QStringLiteral("tables/%1").arg(id));
        }
    };
    runDetached(watchLateLanding(container, std::move(whenFree), std::move(stillOpen), std::move(landed)),
                QStringLiteral("table-late-landing"));
}

// Runs a table action's write under its claim; left open, it is looked at after its window by
// `lateLook` (the read-back it settled by).
QCoro::Task<> tableWriteOp(Engine e, std::vector<qint64> tables, QString action,
                           std::function<QCoro::Task<>(PosApi, std::function<void()>, std::function<void()>)> write,
                           std::function<void()> checking, WriteReadBack lateLook)
{
    OrderWriteClaim claim(*e->container, OrderWriteKind::tableAction, {}, tables, action);
    auto writing = write(posApi(e), claim.checking(std::move(checking)), beforeTableSend(e, tables));
    try {
        co_await std::move(writing);
    } catch (...) {
        // The claim marks the tables as it goes; the late look starts after it.
        if (claim.mayStillArrive() && !e->disposed && lateLook) {
            watchTablesLanding(e, tables, action, std::move(lateLook));
        }
        throw;
    }
    claim.done();
    tablesSettledDone(e, tables, action);
}

// The register's session looked up again: its id once the engine has an open one.
QCoro::Task<std::optional<Json>> sessionOpenedLate(std::weak_ptr<PosEngine> engine)
{
    Engine e = engine.lock();
    if (!e || e->disposed) {
        co_return std::nullopt;
    }
    auto refreshing = refreshSessionOp(e);
    co_await std::move(refreshing);
    if (e->disposed) {
        co_return std::nullopt;
    }
    const auto state = stateOf(e);
    if (state && state->sessionId) {
        co_return *state->sessionId;
    }
    co_return std::nullopt;
}

QCoro::Task<SessionOpening> openSessionOp(Engine e, std::optional<QString> notes, std::optional<double> openingFloat,
                                          std::optional<Json> registerId, std::function<void()> checking, bool again)
{
    const auto state = stateOf(e);
    const auto branch = state ? wholeOf(state->configMap(), "branch_id") : std::nullopt;
    if (!state || !branch) {
        throw noRegister(e);
    }
    if (registerId && registerId->is_null()) {
        registerId.reset();
    }
    const SessionOpenings openings = e->container->read(sessionOpeningsProvider);
    if (openings.underway) {
        throw OrderWriteUnderway(); // the earlier opening is still being settled
    }
    // While an opening may still land, the register is looked up first, after "Open again" too:
    // one found open is taken and nothing is sent.
    // Whether this opening went out: one that could not look first sends nothing and leaves the
    // earlier one's mark as it is.
    auto sending = std::make_shared<bool>(!openings.leftOpen);
    std::function<void()> beforeSend;
    if (openings.leftOpen) {
        beforeSend = [sentAt = *openings.leftOpen, again, sending]() {
            if (!again) {
                throw SessionOpeningLeftOpen(sentAt);
            }
            *sending = true;
        };
    }
    ProviderContainer *container = e->container;
    const QPointer<QObject> containerAlive = container->guard();
    std::function<void()> told = [container, containerAlive, checking]() {
        if (containerAlive) {
            container->notifier(sessionOpeningsProvider).checking();
        }
        if (checking) {
            checking();
        }
    };
    container->notifier(sessionOpeningsProvider).begin();
    const QDateTime sentAt = Clock::now();
    std::optional<SessionOpening> opened;
    bool leftOpen = false;
    std::exception_ptr failure;
    try {
        auto opening = sessions::open(sessionHost(e), *branch, std::move(notes), openingFloat, std::move(registerId),
                                      state->registerId, std::move(told), std::move(beforeSend));
        opened = co_await std::move(opening);
    } catch (const ApiException &error) {
        leftOpen = *sending && error.outcomeUnknown();
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!containerAlive || e->disposed) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return *opened;
    }
    container->notifier(sessionOpeningsProvider).end(opened.has_value(), leftOpen ? std::optional<QDateTime>(sentAt) : std::nullopt);
    if (leftOpen) {
        // Left open: the register's session is looked up now and then after the window; once
        // the opening shows, the session is the engine's (every screen following it shows it
        // open) and the mark goes.
        std::function<bool()> stillOpen = [container, sentAt]() {
            const SessionOpenings now = container->read(sessionOpeningsProvider);
            return now.leftOpen == sentAt && !now.underway;
        };
        std::weak_ptr<PosEngine> engine = e;
        WriteReadBack lookUp = [engine]() { return sessionOpenedLate(engine); };
        std::function<void(Json)> landed = [container](Json) {
            container->notifier(sessionOpeningsProvider).forget();
            container->notifier(recordLandedProvider).landed(QStringLiteral("sessions/opening"));
        };
        runDetached(watchLateLanding(container, std::move(lookUp), std::move(stillOpen), std::move(landed)),
                    QStringLiteral("session-late-landing"));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *opened;
}

QCoro::Task<> refreshSessionOp(Engine e)
{
    const auto state = stateOf(e);
    if (!state || state->offline) {
        co_return;
    }
    const auto branch = wholeOf(state->configMap(), "branch_id");
    const std::optional<Json> registerId =
        state->registerId ? state->registerId : present(jsonFind(state->configMap(), "register_id"));
    if (!registerId) {
        co_return;
    }
    auto refreshing = sessions::refresh(sessionHost(e), *registerId, branch);
    co_await std::move(refreshing);
}

QCoro::Task<std::optional<Json>> sessionDetailOp(Engine e)
{
    const auto state = stateOf(e);
    if (!state || !state->sessionId) {
        co_return std::nullopt;
    }
    const Json sessionId = *state->sessionId;
    auto reading = sessions::detail(sessionHost(e), sessionId, state->registerId);
    std::optional<Json> found = co_await std::move(reading);
    if (found && sessions::sessionIsClosed(*found)) {
        sessionSeenClosed(e, sessionId); // read closed: closed elsewhere
    }
    co_return found;
}

// A close: one at a time for the till; a close left open past its window is looked at after it
// while its mark stands, and once the session shows closed the engine drops it as after a close
// answered, and the close dialog still waiting on it hears it ("sessions/<id>" landed).
QCoro::Task<Json> closeSessionOp(Engine e, Json sessionId, double declaredCash, std::optional<double> carryForward,
                                 std::optional<QString> reason, std::function<void()> checking)
{
    ProviderContainer *container = e->container;
    const QPointer<QObject> containerAlive = container->guard();
    if (container->read(sessionClosesProvider).underway) {
        throw OrderWriteUnderway(); // the earlier close is still being settled
    }
    const PosApi api = posApi(e);
    container->notifier(sessionClosesProvider).begin();
    const QDateTime sentAt = Clock::now();
    std::optional<Json> closed;
    bool leftOpen = false;
    std::exception_ptr failure;
    try {
        auto closing = sessions::close(api, sessionId, declaredCash, carryForward, std::move(reason), std::move(checking));
        closed = co_await std::move(closing);
    } catch (const ApiException &error) {
        leftOpen = error.outcomeUnknown();
        if (!leftOpen && sessions::saysSessionClosed(error)) {
            closed = Json::object(); // already closed: refused as such
        }
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!containerAlive || e->disposed) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return *closed;
    }
    container->notifier(sessionClosesProvider).end(sessionId, closed, leftOpen ? std::optional<QDateTime>(sentAt) : std::nullopt);
    if (closed) {
        sessionSeenClosed(e, sessionId);
    }
    if (leftOpen) {
        const QString key = jsonText(sessionId);
        std::function<bool()> stillOpen = [container, key]() {
            return container->read(sessionClosesProvider).leftOpen.count(key) > 0;
        };
        WriteReadBack readBack = [api, sessionId]() { return sessions::closedSessionReadBack(api, sessionId); };
        std::weak_ptr<PosEngine> engine = e;
        std::function<void(Json)> landed = [container, engine, sessionId](Json record) {
            container->notifier(sessionClosesProvider).landed(sessionId, record.is_object() ? record : Json::object());
            if (const Engine alive = engine.lock()) {
                sessionSeenClosed(alive, sessionId);
            }
            container->notifier(recordLandedProvider).landed(QStringLiteral("sessions/") + jsonText(sessionId));
        };
        runDetached(watchLateLanding(container, std::move(readBack), std::move(stillOpen), std::move(landed)),
                    QStringLiteral("session-close-late-landing"));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return *closed;
}

// The read-back of a cash movement: the session's total of its direction once it shows the
// movement (`before` and the amount); without the total before, nothing can show it.
QCoro::Task<std::optional<Json>> cashMovementShown(PosApi api, Json sessionId, QString direction, std::optional<double> before,
                                                   double amount)
{
    if (!before) {
        throw Error(QStringLiteral("The session's cash movements were not read before the send"));
    }
    auto reading = sessions::cashMovementTotal(api, std::move(sessionId), std::move(direction));
    const double total = co_await std::move(reading);
    co_return total >= *before + amount - kCashSlack ? std::optional<Json>(Json(total)) : std::nullopt;
}

QCoro::Task<CashMovementOutcome> recordCashMovementOp(Engine e, CashMovementRecord record, std::function<void()> checking,
                                                      bool again)
{
    if (isOffline(e)) {
        const ApiClient client = e->container->read(apiClientProvider);
        const OfflineRegisterSettings settings =
            RegisterCacheStore(client.tenantSlug().value_or(QString()), e->container->read(selectedBranchProvider)).load();
        NewCashMovement movement;
        movement.branchId = settings.branchId;
        movement.currency = settings.storageCurrency();
        movement.direction = record.direction;
        movement.reason = record.reason;
        movement.amount = record.amount;
        movement.reference = record.reference && !record.reference->isEmpty() ? record.reference : std::nullopt;
        movement.notes = record.notes && !record.notes->isEmpty() ? record.notes : std::nullopt;
        auto writing = e->container->read(cashMovementRepositoryProvider)->create(std::move(movement));
        co_await std::move(writing);
        if (!e->disposed) {
            runDetached(e->container->notifier(syncControllerProvider).syncNow(), QStringLiteral("pos-sync"));
        }
        co_return CashMovementOutcome::recorded;
    }
    const Json registerId = registerOnly(e);
    const auto state = stateOf(e);
    const Json sessionId = state && state->sessionId ? *state->sessionId : Json();
    ProviderContainer *container = e->container;
    const QPointer<QObject> containerAlive = container->guard();
    const CashMovementWrites writes = container->read(cashMovementWritesProvider);
    if (writes.underway) {
        throw OrderWriteUnderway(); // the earlier movement is still being settled
    }
    const PosApi api = posApi(e);
    const OpenCashMovement movement{record.direction, record.reason, record.amount, Clock::now(), sessionId, std::nullopt};
    const std::optional<OpenCashMovement> earlier = writes.openLike(movement);
    std::function<void()> told = [container, containerAlive, checking]() {
        if (containerAlive) {
            container->notifier(cashMovementWritesProvider).checking();
        }
        if (checking) {
            checking();
        }
    };
    container->notifier(cashMovementWritesProvider).begin();
    std::optional<double> before;
    bool foundEarlier = false;
    bool sent = false;
    bool done = false;
    bool leftOpen = false;
    std::exception_ptr failure;
    try {
        if (earlier) {
            // The same entry may already be in the cloud: the session is read first.
            std::optional<double> now;
            if (!sessionId.is_null() && earlier->landedAt) {
                try {
                    auto reading = sessions::cashMovementTotal(api, sessionId, record.direction);
                    now = co_await std::move(reading);
                } catch (const std::exception &error) {
                    // Not read: nothing is sent, and whether it landed stays unknown.
                    ApiException unknown(ApiErrorKind::network, QString::fromUtf8(error.what()));
                    unknown.setOutcomeUnknown();
                    throw unknown;
                }
            }
            foundEarlier = now && *now >= *earlier->landedAt - kCashSlack;
            if (!foundEarlier && !again) {
                throw CashMovementLeftOpen(earlier->sentAt);
            }
        }
        if (!foundEarlier) {
            if (!sessionId.is_null()) {
                try {
                    auto reading = sessions::cashMovementTotal(api, sessionId, record.direction);
                    before = co_await std::move(reading);
                } catch (const ApiException &) {
                    // Without the total before, a lost answer could never be read back and the
                    // same entry again would go out unchecked: nothing is sent, the failure is
                    // certain.
                    throw;
                } catch (const std::exception &) {
                    // The cloud's figures carry no such total: sent all the same, and an unknown
                    // outcome then cannot be read back.
                }
            }
            WriteReadBack readBack = [api, sessionId, direction = record.direction, before, amount = record.amount]() {
                return cashMovementShown(api, sessionId, direction, before, amount);
            };
            sent = true;
            auto sending = sessions::recordCashMovement(api, registerId, record, std::move(readBack), std::move(told));
            co_await std::move(sending);
            done = true;
        }
    } catch (const ApiException &error) {
        leftOpen = sent && error.outcomeUnknown();
        followSessionRefusal(e, error);
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (containerAlive && !e->disposed) {
        container->notifier(cashMovementWritesProvider)
            .end(movement, foundEarlier || (again && sent), done, before, leftOpen);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return foundEarlier ? CashMovementOutcome::foundEarlier : CashMovementOutcome::recorded;
}

QCoro::Task<> mergeTableOp(Engine e, qint64 tableId, std::vector<qint64> tableIds, QString type, std::function<void()> checking)
{
    auto [registerId, sessionId] = registerAndSession(e);
    const auto state = stateOf(e);
    std::vector<qint64> held{tableId};
    held.insert(held.end(), tableIds.begin(), tableIds.end());
    QStringList ids;
    for (const qint64 id : tableIds) {
        ids << QString::number(id);
    }
    const QString action = QStringLiteral("merge %1 %2 %3").arg(tableId).arg(ids.join(QLatin1Char(','))).arg(type);
    OrderWriteClaim claim(*e->container, OrderWriteKind::tableAction, {}, held, action);
    WriteReadBack lateLook = tables::mergeShown(posApi(e), tableId, tableIds);
    auto merging = tables::merge(posApi(e), tableId, std::move(tableIds), std::move(type),
                                 wholeOf(state->configMap(), "branch_id"), std::move(registerId), std::move(sessionId),
                                 claim.checking(std::move(checking)), beforeTableSend(e, held));
    try {
        co_await std::move(merging);
    } catch (const ApiException &failure) {
        followSessionRefusal(e, failure);
        if (claim.mayStillArrive() && !e->disposed) {
            watchTablesLanding(e, held, action, std::move(lateLook));
        }
        throw;
    } catch (...) {
        if (claim.mayStillArrive() && !e->disposed) {
            watchTablesLanding(e, held, action, std::move(lateLook));
        }
        throw;
    }
    claim.done();
    tablesSettledDone(e, held, action);
}

} // namespace

QCoro::Task<> PosController::payOrder(Json orderId, std::optional<double> cashGiven, std::optional<double> change,
                                      QString mode, Json payments, bool withPrint, std::function<void()> checking, bool again)
{
    return payOrderOp(engine_, std::move(orderId),
                      orders::Payment{{}, {}, cashGiven, change, std::move(mode), std::move(payments), withPrint},
                      std::move(checking), again);
}

QCoro::Task<> PosController::refundOrder(Json orderId, QString note, Json reasonId, std::optional<QString> refundMethod,
                                         std::function<void()> checking)
{
    return reverseOrderOp(engine_, true, std::move(orderId),
                          orders::Reversal{{}, std::move(note), std::move(reasonId), std::move(refundMethod)},
                          std::move(checking));
}

QCoro::Task<> PosController::cancelOrder(Json orderId, QString note, Json reasonId, std::optional<QString> refundMethod,
                                         std::function<void()> checking)
{
    return reverseOrderOp(engine_, false, std::move(orderId),
                          orders::Reversal{{}, std::move(note), std::move(reasonId), std::move(refundMethod)},
                          std::move(checking));
}

QCoro::Task<Json> PosController::moveStatus(Json orderId, std::optional<QString> seenStatus,
                                            std::function<void()> checking, bool again)
{
    return moveStatusOp(engine_, std::move(orderId), std::move(seenStatus), std::move(checking), again);
}

QCoro::Task<Json> PosController::markServed(Json orderId)
{
    return markServedOp(engine_, std::move(orderId));
}

QCoro::Task<Json> PosController::showOrder(Json orderId)
{
    return posApi(engine_).showOrder(std::move(orderId));
}

QCoro::Task<std::vector<Json>> PosController::reasons(QString type)
{
    return posApi(engine_).reasons(std::move(type));
}

QCoro::Task<Json> PosController::paymentMeta(Json orderId)
{
    return posApi(engine_).paymentMeta(std::move(orderId));
}

QCoro::Task<SessionOpening> PosController::openSession(std::optional<QString> notes, std::optional<double> openingFloat,
                                                       std::optional<Json> registerId, std::function<void()> checking, bool again)
{
    return openSessionOp(engine_, std::move(notes), openingFloat, std::move(registerId), std::move(checking), again);
}

QCoro::Task<> PosController::refreshSession()
{
    return refreshSessionOp(engine_);
}

QCoro::Task<std::optional<Json>> PosController::sessionDetail()
{
    return sessionDetailOp(engine_);
}

QCoro::Task<Json> PosController::closeSession(Json sessionId, double declaredCash, std::optional<double> carryForward,
                                              std::optional<QString> reason, std::function<void()> checking)
{
    return closeSessionOp(engine_, std::move(sessionId), declaredCash, carryForward, std::move(reason), std::move(checking));
}

void PosController::sessionClosed(Json sessionId)
{
    if (engine_) {
        sessionSeenClosed(engine_, sessionId);
    }
}

QCoro::Task<CashMovementOutcome> PosController::recordCashMovement(CashMovementRecord record, std::function<void()> checking,
                                                                   bool again)
{
    return recordCashMovementOp(engine_, std::move(record), std::move(checking), again);
}

QCoro::Task<> PosController::splitTable(qint64 mergeId, std::optional<qint64> memberTableId, std::function<void()> checking)
{
    std::vector<qint64> held;
    if (memberTableId) {
        held.push_back(*memberTableId);
    }
    return tableWriteOp(engine_, std::move(held), QStringLiteral("split %1").arg(mergeId),
                        [mergeId, memberTableId](PosApi api, std::function<void()> told, std::function<void()> refuse) {
                            return tables::split(std::move(api), mergeId, memberTableId, std::move(told), std::move(refuse));
                        },
                        std::move(checking), tables::splitShown(posApi(engine_), mergeId, memberTableId));
}

QCoro::Task<> PosController::makeTableAvailable(qint64 tableId, std::function<void()> checking)
{
    return tableWriteOp(engine_, {tableId}, QStringLiteral("available %1").arg(tableId),
                        [tableId](PosApi api, std::function<void()> told, std::function<void()> refuse) { return tables::makeAvailable(std::move(api), tableId, std::move(told), std::move(refuse)); },
                        std::move(checking), tables::availableShown(posApi(engine_), tableId));
}

QCoro::Task<> PosController::reserveTable(qint64 tableId, std::function<void()> checking)
{
    return tableWriteOp(engine_, {tableId}, QStringLiteral("reserve %1").arg(tableId),
                        [tableId](PosApi api, std::function<void()> told, std::function<void()> refuse) { return tables::reserve(std::move(api), tableId, std::move(told), std::move(refuse)); },
                        std::move(checking), tables::reservedShown(posApi(engine_), tableId));
}

QCoro::Task<> PosController::transferTable(qint64 tableId, qint64 targetTableId, std::function<void()> checking)
{
    return tableWriteOp(engine_, {tableId, targetTableId}, QStringLiteral("transfer %1 %2").arg(tableId).arg(targetTableId),
                        [tableId, targetTableId](PosApi api, std::function<void()> told, std::function<void()> refuse) {
                            return tables::transfer(std::move(api), tableId, targetTableId, std::move(told), std::move(refuse));
                        },
                        std::move(checking), tables::transferShown(posApi(engine_), targetTableId));
}

QCoro::Task<> PosController::assignTableWaiter(qint64 tableId, std::optional<Json> waiterId, std::function<void()> checking)
{
    const std::optional<qint64> waiter = waiterId ? jsonWhole(*waiterId) : std::nullopt;
    return tableWriteOp(engine_, {tableId},
                        QStringLiteral("waiter %1 %2").arg(tableId).arg(waiter ? QString::number(*waiter) : QStringLiteral("none")),
                        [tableId, waiterId](PosApi api, std::function<void()> told, std::function<void()> refuse) {
                            return tables::assignWaiter(std::move(api), tableId, waiterId, std::move(told), std::move(refuse));
                        },
                        std::move(checking), tables::waiterShown(posApi(engine_), tableId, waiterId));
}

QCoro::Task<> PosController::mergeTable(qint64 tableId, std::vector<qint64> tableIds, QString type, std::function<void()> checking)
{
    return mergeTableOp(engine_, tableId, std::move(tableIds), std::move(type), std::move(checking));
}

QCoro::Task<Json> PosController::getMergeMeta(qint64 tableId)
{
    return posApi(engine_).getMergeMeta(tableId);
}

AsyncNotifierProvider<PosController> posControllerProvider(QStringLiteral("posController"));

QString posCartId(ProviderContainer &container)
{
    return container.read(posEngineProvider)->cartId;
}

QString registerCartId(ProviderContainer &container)
{
    return posCartId(container);
}

std::optional<qint64> posBranchId(ProviderContainer &container)
{
    const AsyncValue<PosState> value = container.read(posControllerProvider);
    const PosState *state = value.valueOrNull();
    return state ? wholeOf(state->configMap(), "branch_id") : std::nullopt;
}

qint64 localCustomerId(const QString &uuid)
{
    // FNV-1a over the UTF-8 text: the same id on every run and every till.
    quint32 hash = 2166136261u;
    for (const char byte : uuid.toUtf8()) {
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    return -static_cast<qint64>(hash & 0x7FFFFFFFu) - 1;
}

// --- providers beside the engine ---------------------------------------------------------------------

namespace {

// The two things of the engine the menu follows: its configuration object and its mode.
struct MenuSource {
    std::shared_ptr<const Json> config;
    bool offline = false;
    quint64 build = 0;
    // The configuration of one build may be replaced (a customer added) without a new menu.
    bool operator==(const MenuSource &other) const
    {
        return !config == !other.config && offline == other.offline && build == other.build;
    }
};

Provider<MenuSource> posMenuSourceProvider(
    [](Ref &ref) {
        const AsyncValue<PosState> value = ref.watch(posControllerProvider);
        const PosState *state = value.valueOrNull();
        const quint64 build = ref.read(posEngineProvider)->builds;
        return state ? MenuSource{state->config, state->offline, build} : MenuSource{};
    },
    QStringLiteral("posMenuSource"));

Provider<bool> posOfflineProvider(
    [](Ref &ref) {
        const AsyncValue<PosState> value = ref.watch(posControllerProvider);
        const PosState *state = value.valueOrNull();
        return state && state->offline;
    },
    QStringLiteral("posOffline"));

QCoro::Task<Json> loadMenu(MenuSource source, ApiClient client, QString cartId, CacheKey key)
{
    if (!source.config) {
        co_return Json::object();
    }
    const PosCacheStore caches(key.tenant, key.branch);
    if (source.offline) {
        co_return caches.loadMenu().value_or(Json::object());
    }
    const qint64 menuId = wholeOf(*source.config, "menu_id").value_or(1);
    auto fetching = PosApi(std::move(client)).menuItems(cartId, menuId);
    Json menu = co_await std::move(fetching);
    caches.saveMenu(menu);
    co_return menu;
}

} // namespace

FutureProvider<Json> posMenuProvider(
    [](Ref &ref) {
        const MenuSource source = ref.watch(posMenuSourceProvider);
        const ApiClient client = ref.watch(apiClientProvider);
        const QString cartId = posCartId(ref.container());
        const CacheKey key{client.tenantSlug().value_or(QString()), ref.read(selectedBranchProvider)};
        return loadMenu(source, client, cartId, key);
    },
    QStringLiteral("posMenu"), /*autoDispose=*/true);

Provider<int> currencyPrecisionProvider(
    [](Ref &ref) {
        const AsyncValue<Json> settings = ref.watch(appSettingsProvider);
        const AsyncValue<PosState> engine = ref.watch(posControllerProvider);
        if (const Json *map = settings.valueOrNull()) {
            if (const Json *precision = jsonValue(*map, "currency_precision"); precision && precision->is_number()) {
                return static_cast<int>(*jsonWhole(*precision));
            }
        }
        if (const PosState *state = engine.valueOrNull()) {
            for (const char *key : {"total", "subTotal"}) {
                if (const Json *precision = nested(state->cart, key, "precision"); precision && jsonWhole(*precision)) {
                    return static_cast<int>(*jsonWhole(*precision));
                }
            }
        }
        return 2;
    },
    QStringLiteral("currencyPrecision"));

NotifierProvider<PosSelectedTable> posSelectedTableProvider(QStringLiteral("posSelectedTable"));

namespace {
// The order lists are read again whenever the till goes offline or online (the switch, the
// connection, the engine selling from its caches or from the cloud again), so a list that
// failed offline is not left saying so once the till is back.
void followOnline(Ref &ref)
{
    (void)ref.watch(tillOfflineProvider);
    (void)ref.watch(posOfflineProvider);
}
} // namespace

FutureProvider<PosOrders> posOrdersProvider(
    [](Ref &ref) {
        followOnline(ref);
        return orders::lists(PosApi(ref.read(apiClientProvider)), posBranchId(ref.container()));
    },
    QStringLiteral("posOrders"), /*autoDispose=*/true);

FutureProvider<std::vector<Json>> posCompletedOrdersProvider(
    [](Ref &ref) {
        followOnline(ref);
        return PosApi(ref.read(apiClientProvider)).completedOrders(posBranchId(ref.container()));
    },
    QStringLiteral("posCompletedOrders"), /*autoDispose=*/true);

FutureProvider<Json> posTablesProvider(
    [](Ref &ref) {
        const bool offline = ref.watch(posOfflineProvider);
        const ApiClient client = ref.read(apiClientProvider);
        return tables::viewer(offline, client, posBranchId(ref.container()), client.tenantSlug().value_or(QString()),
                              ref.read(selectedBranchProvider));
    },
    QStringLiteral("posTables"), /*autoDispose=*/true);

std::optional<PosState> currentPosState(ProviderContainer &container)
{
    const AsyncValue<PosState> value = container.read(posControllerProvider);
    if (const PosState *state = value.valueOrNull()) {
        return *state;
    }
    return std::nullopt;
}

} // namespace corvane
