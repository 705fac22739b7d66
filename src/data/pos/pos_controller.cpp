/*
 * Passes the screens' order, session, cash and table operations on to the shared operation
 * functions, filling in the register, session, branch and API client the engine holds. Payments,
 * cash movements and merges check the register's session before they send, and a refusal that says
 * the session is closed becomes SessionWasClosed. What is known of closed and doubted sessions is
 * kept in sessionClosesProvider, which these paths share: an answer's claim casts doubt, a lookup
 * settles it, and a session seen closed is dropped from the published state. Beside the engine
 * stand providers built on its state; the menu, the order lists and the tables are read again when
 * its mode changes.
 */
#include "data/pos/pos_controller.h"

#include "data/pos/pos_engine.h"

#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/orders/order_operations.h"
#include "data/pos/register_cache_store.h"
#include "data/providers/data_providers.h"
#include "data/register/pos_api.h"
#include "data/register/pos_cache_store.h"
#include "data/sessions/register_sessions.h"
#include "data/settings/settings_api.h"
#include "data/sync/sync_controller.h"
#include "data/sync/till_offline.h"
#include "data/tables/table_operations.h"


namespace corvane {

using namespace pos_internal;

QString PosController::cartId() const
{
    // Without an engine the getters answer an empty value, so a screen may ask before the first
    // build.
    return engine_ ? engine_->cartId : QString();
}

std::optional<QString> PosController::lastOrderNumber() const
{
    return engine_ ? engine_->lastOrderNumber : std::nullopt;
}

std::optional<QString> PosController::lastOrderReference() const
{
    return engine_ ? engine_->lastOrderReference : std::nullopt;
}

std::optional<Json> PosController::lastOrderMade() const
{
    return engine_ ? engine_->lastOrderMade : std::nullopt;
}

Json PosController::lastOrderShown() const
{
    return engine_ ? engine_->lastOrderShown : Json();
}

bool PosController::lastOrderLate() const
{
    return engine_ && engine_->lastOrderLate;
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
// Declared ahead because the calls form a ring: sessionSeenClosed starts this refresh, the refresh
// works through sessionHost, and a callback of that host calls sessionSeenClosed.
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
    // The mark goes in before the state is published, so whoever reacts to the new state already
    // finds the session closed in sessionClosesProvider.
    e->container->notifier(sessionClosesProvider).seenClosed(sessionId);
    // Ids are compared by their text, because a JSON number and a JSON string are unequal as
    // values. A state that has moved on to another session keeps it; only the session is dropped
    // here, the register stays.
    if (const auto state = stateOf(e); state && state->sessionId && jsonText(*state->sessionId) == jsonText(sessionId)) {
        publish(e, state->withSession(state->registerId, std::nullopt));
    }
    // Not awaited, since this function is no coroutine. The refresh takes its own copy of the
    // engine handle and so does not depend on the caller's.
    runDetached(refreshSessionOp(e), QStringLiteral("session-refresh"));
}

// Doubt has two sources: a close of this session still in the book of open writes, which may yet
// land, or the mark sessionSaidClosed sets after an answer claimed the session closed. Either one
// makes lookUpSessionIfInDoubt ask the cloud before the next write.
bool sessionInDoubt(const Engine &e, const Json &sessionId)
{
    if (e->disposed || sessionId.is_null()) {
        return false;
    }
    const QString path = closePath(sessionId);
    for (const OpenWrite &write : e->container->read(openWritesProvider).entries) {
        // Both tests count: the path picks this session, and the kind keeps another sort of write
        // on the same path from raising a doubt.
        if (write.kind == QLatin1String(kSessionCloseWrite) && write.names(path)) {
            return true;
        }
    }
    return e->container->read(sessionClosesProvider).doubted(sessionId);
}

} // namespace pos_internal

namespace {

// The configuration's `register_id` fills in only when the state has no register. A missing
// register is an empty answer here; each caller decides what that means.
std::optional<Json> registerToLookUp(const PosState &state)
{
    return state.registerId ? state.registerId : present(jsonFind(state.configMap(), "register_id"));
}

// Declared ahead because lookUpSession needs the host, while the host's callbacks lead back to
// lookUpSession through sessionSaidClosed.
sessions::SessionHost sessionHost(const Engine &e);

// Looks the register's session up for a write made in `sessionId`; a lookup that shows it still
// open lifts the doubt an answer cast on it.
QCoro::Task<> lookUpSession(Engine e, Json sessionId)
{
    const auto state = stateOf(e);
    const std::optional<Json> registerId = state ? registerToLookUp(*state) : std::nullopt;
    // With no register there is nothing to ask the cloud about, so the write waiting on this
    // lookup is stopped as unchecked and not sent.
    if (!registerId) {
        throw WriteNotChecked();
    }
    auto looking = sessions::lookUpBeforeWrite(sessionHost(e), *registerId, sessionId, wholeOf(state->configMap(), "branch_id"));
    co_await std::move(looking);
    // Only a lookup that returned gets here; one that throws skips this step and an earlier doubt
    // stands. The engine may have been disposed during the wait, so it is tested again before its
    // container is used.
    if (!e->disposed) {
        e->container->notifier(sessionClosesProvider).confirmedOpen(sessionId);
    }
}

// An answer said the session is closed: it is looked up at once (closed: dropped, the closed
// page shows); a lookup that fails leaves it in doubt for the next write to look up first.
QCoro::Task<> followSaidClosed(Engine e, Json sessionId)
{
    // This coroutine runs detached, so a failure would reach nobody. It can be dropped because
    // sessionSaidClosed set the doubt beforehand and a failed lookup never gets as far as lifting
    // it.
    try {
        auto looking = lookUpSession(e, std::move(sessionId));
        co_await std::move(looking);
    } catch (...) {
    }
}

} // namespace

namespace pos_internal {

// The weaker sister of sessionSeenClosed: a claim in an answer does not drop the session from the
// state, it only casts doubt and starts a lookup. A session already marked closed needs neither.
void sessionSaidClosed(const Engine &e, const Json &sessionId)
{
    if (e->disposed || sessionId.is_null() || e->container->read(sessionClosesProvider).isClosed(sessionId)) {
        return;
    }
    // Set before the lookup starts, so a cash movement or merge begun while the lookup is still
    // out finds the session in doubt and does its own lookup first.
    e->container->notifier(sessionClosesProvider).doubt(sessionId);
    runDetached(followSaidClosed(e, sessionId), QStringLiteral("session-lookup"));
}

// The check used before cash movements and merges: it costs no request while nothing is in doubt,
// whereas payOrderOp looks the session up every time. A failed lookup throws through to the
// caller, which then sends nothing.
QCoro::Task<> lookUpSessionIfInDoubt(Engine e, Json sessionId)
{
    if (!sessionInDoubt(e, sessionId)) {
        co_return;
    }
    auto looking = lookUpSession(e, std::move(sessionId));
    co_await std::move(looking);
}

// Answers the exception to throw in place of `failure`, or null when the failure is not about a
// closed session. Callers test it inside their catch block, so that a null still lets them rethrow
// the original with a plain `throw`. A failure of unknown outcome is left as it is, because it is
// no refusal: the write may have been made.
std::exception_ptr followSessionRefusal(const Engine &e, const ApiException &failure, const std::optional<Json> &sessionId)
{
    if (e->disposed || failure.outcomeUnknown() || !sessions::saysSessionClosed(failure)) {
        return nullptr;
    }
    if (sessionId) {
        sessionSaidClosed(e, *sessionId);
    } else {
        // Without an id there is no session to cast doubt on, so the register's open session is
        // simply looked up again.
        runDetached(refreshSessionOp(e), QStringLiteral("session-refresh"));
    }
    return std::make_exception_ptr(SessionWasClosed());
}

} // namespace pos_internal

namespace {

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
    // The configuration's register is no fallback here, unlike in registerOnly: register and
    // session are taken as a pair from one published state.
    if (!state || !state->registerId) {
        throw noRegister(e);
    }
    // A session marked closed counts as missing even while the state still names it, so nothing
    // new is sent in it between the mark and the next published state.
    if (!state->sessionId || e->container->read(sessionClosesProvider).isClosed(*state->sessionId)) {
        throw noSession(e);
    }
    return {*state->registerId, *state->sessionId};
}

// The engine as the session operations see it: its API, its register, its publishing.
sessions::SessionHost sessionHost(const Engine &e)
{
    // The callbacks are positional and must stay in the order SessionHost expects. Each holds its
    // own copy of the engine handle and reads the state when called, so an operation that has been
    // waiting sees the register of that moment and not the one it started with.
    return sessions::SessionHost{
        [e]() { return posApi(e); },
        [e]() { return e->disposed; },
        [e]() {
            const auto now = stateOf(e);
            return now ? now->registerId : std::nullopt;
        },
        [e](std::optional<Json> registerId, std::optional<Json> sessionId) {
            if (const auto state = stateOf(e)) {
                // The session is filtered on its way into the state: a slow lookup that still
                // names one seen closed meanwhile publishes no session instead of bringing it
                // back.
                publish(e, state->withSession(std::move(registerId), unlessSeenClosed(e, std::move(sessionId))));
            }
        },
        [e](Json sessionId, Json record) {
            if (e->disposed) {
                return;
            }
            // Read before the mark below is set, since afterwards the answer would be yes each
            // time. Only the first sighting goes on to sessionSeenClosed; that starts a refresh,
            // which reports back through this same host, so repeating it for a known session could
            // go round in circles.
            const bool known = e->container->read(sessionClosesProvider).isClosed(sessionId);
            // A lookup that only shows the session gone brings no record: an earlier one stays.
            e->container->notifier(sessionClosesProvider)
                .seenClosed(sessionId, record.empty() ? std::nullopt : std::optional<Json>(std::move(record)));
            if (!known) {
                sessionSeenClosed(e, sessionId);
            }
        },
        [e](Json sessionId) { sessionSaidClosed(e, sessionId); },
        [e]() -> quint64 { return e->disposed ? 0 : e->container->read(sessionClosesProvider).marks; },
        [e](Json sessionId, quint64 marksBefore) {
            if (!e->disposed) {
                e->container->notifier(sessionClosesProvider).shownOpen(sessionId, marksBefore);
            }
        },
    };
}

// The order writes go through the one book of writes left open (data/orders/order_operations.h);
// the engine gives them its register and session. A refusal of the engine's own (no register,
// no session) reaches the caller when it awaits.
// Every payment looks the register's session up first, as the register does after a submit:
// one closed elsewhere takes nothing (SessionWasClosed), and nothing is sent while the lookup
// fails.
QCoro::Task<> payOrderOp(Engine e, Json orderId, orders::Payment payment, std::function<void()> checking, bool again)
{
    std::tie(payment.registerId, payment.sessionId) = registerAndSession(e);
    // Kept apart because `payment` is moved into the write below, while the catch block still
    // needs the session the payment was made in.
    const Json sessionId = payment.sessionId;
    auto looking = lookUpSession(e, sessionId);
    co_await std::move(looking);
    // The engine may have gone while the lookup was out. Nothing of the payment has been sent at
    // this point, so stopping leaves no write open.
    if (e->disposed) {
        throw Error(QStringLiteral("The register engine is gone"));
    }
    auto paying = orders::pay(e->container, posApi(e), std::move(orderId), std::move(payment), std::move(checking), again);
    try {
        co_await std::move(paying);
    } catch (const ApiException &failure) {
        // The session can still close between the lookup and the payment. That refusal reaches the
        // caller as SessionWasClosed; another failure is rethrown unchanged.
        if (const std::exception_ptr worded = followSessionRefusal(e, failure, sessionId)) {
            std::rethrow_exception(worded);
        }
        throw;
    }
}

QCoro::Task<> reverseOrderOp(Engine e, bool refund, Json orderId, orders::Reversal reversal, std::function<void()> checking,
                             bool again)
{
    // A refund or cancellation needs only a register, so it goes ahead without an open session and
    // without a session lookup.
    reversal.registerId = registerOnly(e);
    // The conditional operator evaluates one side only, so the arguments are moved once and just
    // the chosen operation is created.
    auto reversing = refund ? orders::refund(e->container, posApi(e), std::move(orderId), std::move(reversal), std::move(checking), again)
                            : orders::cancel(e->container, posApi(e), std::move(orderId), std::move(reversal), std::move(checking), again);
    co_await std::move(reversing);
}

QCoro::Task<SessionOpening> openSessionOp(Engine e, std::optional<QString> notes, std::optional<double> openingFloat,
                                          std::optional<Json> registerId, std::function<void()> checking, bool again)
{
    const auto state = stateOf(e);
    const auto branch = state ? wholeOf(state->configMap(), "branch_id") : std::nullopt;
    // A state whose configuration gives no branch is refused in the same way as no state at all:
    // an opening must name its branch.
    if (!state || !branch) {
        throw noRegister(e);
    }
    // A JSON null from the caller means no register was chosen, the same as an empty optional. The
    // state's register is handed over separately below, so the operation can tell a chosen
    // register from the current one.
    if (registerId && registerId->is_null()) {
        registerId.reset();
    }
    auto opening = sessions::open(e->container, sessionHost(e), *branch, std::move(notes), openingFloat, std::move(registerId),
                                  state->registerId, std::move(checking), again);
    co_return co_await std::move(opening);
}

// Having no state, no register or an offline engine ends this quietly, where openSessionOp would
// refuse. It is also started detached after a session closes, and there a refusal would have no
// caller to reach.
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
    // The id this read is made for. By the time the answer comes the engine may have published
    // another session, and the closed mark must go to the one that was read.
    const Json sessionId = *state->sessionId;
    auto reading = sessions::detail(sessionHost(e), sessionId, state->registerId);
    std::optional<Json> found = co_await std::move(reading);
    if (found && sessions::sessionIsClosed(*found)) {
        sessionSeenClosed(e, sessionId); // read closed: closed elsewhere
    }
    // A record that shows the session closed is still answered, so the caller can see it even
    // though the state has just dropped that session.
    co_return found;
}

// A close goes through the book (sessions::close): the engine hears of its session closed from
// any read or answer that shows it (its host), a late landing too; a refusal saying the
// session is already closed drops it all the same.
QCoro::Task<SessionClose> closeSessionOp(Engine e, Json sessionId, double declaredCash, std::optional<double> carryForward,
                                         std::optional<QString> reason, std::function<void()> checking, bool again)
{
    auto closing = sessions::close(e->container, sessionHost(e), sessionId, declaredCash, carryForward, std::move(reason),
                                   std::move(checking), again);
    try {
        // Awaited inside the try so that a failure raised during the wait is caught here.
        co_return co_await std::move(closing);
    } catch (const ApiException &error) {
        // A clear refusal counts as proof, so the session is dropped at once without the lookup
        // that sessionSaidClosed would make. An unknown outcome proves nothing and changes nothing
        // here. In both cases the caller still gets the failure.
        if (!error.outcomeUnknown() && sessions::saysSessionClosed(error)) {
            sessionSeenClosed(e, sessionId);
        }
        throw;
    }
}

QCoro::Task<CashMovementOutcome> recordCashMovementOp(Engine e, CashMovementRecord record, std::function<void()> checking,
                                                      bool again)
{
    // Offline the movement becomes a row in the local database. Neither the state's register and
    // session nor `checking` and `again` play a part, since no cloud write can be left open.
    if (isOffline(e)) {
        const ApiClient client = e->container->read(apiClientProvider);
        const OfflineRegisterSettings settings =
            RegisterCacheStore(client.tenantSlug().value_or(QString()), e->container->read(selectedBranchProvider)).load();
        // Branch and currency come from the register settings cached for this tenant and selected
        // branch, not from the engine's state.
        NewCashMovement movement;
        movement.branchId = settings.branchId;
        movement.currency = settings.storageCurrency();
        movement.direction = record.direction;
        movement.reason = record.reason;
        movement.amount = record.amount;
        // An empty text counts as not given, so the row holds no reference instead of a blank one.
        // The notes follow the same rule.
        movement.reference = record.reference && !record.reference->isEmpty() ? record.reference : std::nullopt;
        movement.notes = record.notes && !record.notes->isEmpty() ? record.notes : std::nullopt;
        auto writing = e->container->read(cashMovementRepositoryProvider)->create(std::move(movement));
        // Awaited before the sync is started, so that the row is there for it to find. If the
        // write throws, no sync starts and the caller gets the failure.
        co_await std::move(writing);
        if (!e->disposed) {
            // Detached because the movement counts as recorded once the local row is written; how
            // the push goes does not change the answer.
            runDetached(e->container->notifier(syncControllerProvider).syncNow(), QStringLiteral("pos-sync"));
        }
        co_return CashMovementOutcome::recorded;
    }
    const Json registerId = registerOnly(e);
    const auto state = stateOf(e);
    const std::optional<Json> sessionId = state ? state->sessionId : std::nullopt;
    const std::optional<qint64> branch = state ? wholeOf(state->configMap(), "branch_id") : std::nullopt;
    // No session in the state is no refusal here. The empty id is passed on, and should the cloud
    // then say the session is closed, followSessionRefusal refreshes the register's session
    // instead of doubting a named one.
    if (sessionId) {
        auto looking = lookUpSessionIfInDoubt(e, *sessionId);
        co_await std::move(looking);
        if (e->disposed) {
            throw Error(QStringLiteral("The register engine is gone"));
        }
    }
    auto recording = sessions::recordCashMovement(e->container, sessionHost(e), registerId, sessionId, branch, std::move(record),
                                                  std::move(checking), again);
    try {
        co_return co_await std::move(recording);
    } catch (const ApiException &failure) {
        if (const std::exception_ptr worded = followSessionRefusal(e, failure, sessionId)) {
            std::rethrow_exception(worded);
        }
        throw;
    }
}

QCoro::Task<> mergeTableOp(Engine e, qint64 tableId, std::vector<qint64> tableIds, QString type, std::function<void()> checking,
                           bool again)
{
    auto [registerId, sessionId] = registerAndSession(e);
    // A copy for the lookup and the catch block, since `sessionId` itself is moved into the merge.
    const Json session = sessionId;
    auto looking = lookUpSessionIfInDoubt(e, session);
    co_await std::move(looking);
    // Taken after the lookup, so the branch sent with the merge is the one of the state as it
    // stands after the wait.
    const auto state = stateOf(e);
    if (e->disposed || !state) {
        throw Error(QStringLiteral("The register engine is gone"));
    }
    auto merging = tables::merge(e->container, posApi(e), tableId, std::move(tableIds), std::move(type),
                                 wholeOf(state->configMap(), "branch_id"), std::move(registerId), std::move(sessionId),
                                 std::move(checking), again);
    try {
        co_await std::move(merging);
    } catch (const ApiException &failure) {
        if (const std::exception_ptr worded = followSessionRefusal(e, failure, session)) {
            std::rethrow_exception(worded);
        }
        throw;
    }
}

} // namespace

QCoro::Task<> PosController::payOrder(Json orderId, std::optional<double> cashGiven, std::optional<double> change,
                                      QString mode, Json payments, bool withPrint, std::function<void()> checking, bool again)
{
    // The first two fields, register and session, are left empty for payOrderOp to fill from the
    // engine's state.
    return payOrderOp(engine_, std::move(orderId),
                      orders::Payment{{}, {}, cashGiven, change, std::move(mode), std::move(payments), withPrint},
                      std::move(checking), again);
}

QCoro::Task<> PosController::refundOrder(Json orderId, QString note, Json reasonId, std::optional<QString> refundMethod,
                                         std::function<void()> checking, bool again)
{
    // `true` chooses the refund. The empty first field is the register, which reverseOrderOp fills
    // in.
    return reverseOrderOp(engine_, true, std::move(orderId),
                          orders::Reversal{{}, std::move(note), std::move(reasonId), std::move(refundMethod)},
                          std::move(checking), again);
}

QCoro::Task<> PosController::cancelOrder(Json orderId, QString note, Json reasonId, std::optional<QString> refundMethod,
                                         std::function<void()> checking, bool again)
{
    // `false` chooses the cancellation, which otherwise takes the same road as a refund.
    return reverseOrderOp(engine_, false, std::move(orderId),
                          orders::Reversal{{}, std::move(note), std::move(reasonId), std::move(refundMethod)},
                          std::move(checking), again);
}

QCoro::Task<Json> PosController::moveStatus(Json orderId, std::optional<QString> seenStatus,
                                            std::function<void()> checking, bool again)
{
    // The engine is dereferenced right in this call, before there is a task to await, so unlike
    // the getters this needs a controller that already has its engine. The same holds for
    // markServed and for the table actions that go straight to tables::.
    return orders::moveToNextStatus(engine_->container, posApi(engine_), std::move(orderId), std::move(seenStatus),
                                    std::move(checking), again);
}

QCoro::Task<Json> PosController::markServed(Json orderId, std::function<void()> checking, bool again)
{
    return orders::markServed(engine_->container, posApi(engine_), std::move(orderId), std::move(checking), again);
}

QCoro::Task<Json> PosController::showOrder(Json orderId, PosApi::Answers answers)
{
    // Makes a PosApi of its own over the engine's client, because `answers` belongs to the object
    // and must apply to this one read only.
    return PosApi(posApi(engine_).client(), answers).showOrder(std::move(orderId));
}

QCoro::Task<std::vector<Json>> PosController::reasons(QString type)
{
    return posApi(engine_).reasons(std::move(type));
}

// The payment details decide what the payment dialog asks for: read through the client's reader,
// so a portal's page or `{}` is a failed read, never details of nothing due.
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

QCoro::Task<SessionClose> PosController::closeSession(Json sessionId, double declaredCash, std::optional<double> carryForward,
                                              std::optional<QString> reason, std::function<void()> checking, bool again)
{
    return closeSessionOp(engine_, std::move(sessionId), declaredCash, carryForward, std::move(reason), std::move(checking),
                          again);
}

void PosController::sessionClosed(Json sessionId)
{
    // A report that comes before there is an engine is dropped: there is no state yet that could
    // hold the session.
    if (engine_) {
        sessionSeenClosed(engine_, sessionId);
    }
}

QCoro::Task<CashMovementOutcome> PosController::recordCashMovement(CashMovementRecord record, std::function<void()> checking,
                                                                   bool again)
{
    return recordCashMovementOp(engine_, std::move(record), std::move(checking), again);
}

QCoro::Task<> PosController::splitTable(qint64 mergeId, std::optional<qint64> memberTableId, std::function<void()> checking,
                                        bool again)
{
    // Splitting, freeing, reserving, transferring and assigning a waiter take no register or
    // session, so they go straight to tables:: without a session lookup. Merging is the table
    // action that needs both and has its own coroutine.
    return tables::split(engine_->container, posApi(engine_), mergeId, memberTableId, std::move(checking), again);
}

QCoro::Task<> PosController::makeTableAvailable(qint64 tableId, std::function<void()> checking, bool again)
{
    return tables::makeAvailable(engine_->container, posApi(engine_), tableId, std::move(checking), again);
}

QCoro::Task<> PosController::reserveTable(qint64 tableId, std::function<void()> checking, bool again)
{
    return tables::reserve(engine_->container, posApi(engine_), tableId, std::move(checking), again);
}

QCoro::Task<> PosController::transferTable(qint64 tableId, qint64 targetTableId, std::function<void()> checking, bool again)
{
    return tables::transfer(engine_->container, posApi(engine_), tableId, targetTableId, std::move(checking), again);
}

QCoro::Task<> PosController::assignTableWaiter(qint64 tableId, std::optional<Json> waiterId, std::function<void()> checking, bool again)
{
    return tables::assignWaiter(engine_->container, posApi(engine_), tableId, std::move(waiterId), std::move(checking), again);
}

QCoro::Task<> PosController::mergeTable(qint64 tableId, std::vector<qint64> tableIds, QString type, std::function<void()> checking,
                                        bool again)
{
    return mergeTableOp(engine_, tableId, std::move(tableIds), std::move(type), std::move(checking), again);
}

QCoro::Task<Json> PosController::getMergeMeta(qint64 tableId)
{
    return posApi(engine_).getMergeMeta(tableId);
}

AsyncNotifierProvider<PosController> posControllerProvider(QStringLiteral("posController"));

QString posCartId(ProviderContainer &container)
{
    // Taken from the engine and not from the published state, so there is an id even while the
    // first build is loading or after a build failed.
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
        // The cast keeps a byte above 127 from being sign-extended where `char` is signed. Without
        // it 0xC3 would enter as 0xFFFFFFC3, and the id would differ between platforms.
        hash ^= static_cast<quint8>(byte);
        // Unsigned arithmetic wraps modulo 2^32, which the hash relies on.
        hash *= 16777619u;
    }
    // Keeping 31 bits and then subtracting one puts the id between -2147483648 and -1: a masked
    // value of 0 gives -1, and 0x7FFFFFFF gives -2147483648. It is thus never 0, which counts as a
    // cloud id. Widening to 64 bits comes before the negation, as an unsigned value would wrap to
    // a positive one. Two uuids can share an id, so the uuid stays the customer's real identity.
    return -static_cast<qint64>(hash & 0x7FFFFFFFu) - 1;
}

// --- providers beside the engine ---------------------------------------------------------------------

namespace {

// The two things of the engine the menu follows: its configuration object and its mode.
struct MenuSource {
    // Null stands for an engine without a state; loadMenu then answers the empty map and asks
    // nobody.
    std::shared_ptr<const Json> config;
    bool offline = false;
    // The engine's build count, which tells two builds apart when the mode is the same and both
    // have a configuration.
    quint64 build = 0;
    // The configuration of one build may be replaced (a customer added) without a new menu.
    bool operator==(const MenuSource &other) const
    {
        // The `!` reduces each pointer to present or absent, so the contents are not compared.
        // Within build 4 a replaced configuration is equal and the menu stays; the same
        // configuration in build 5 is unequal and the menu is loaded again.
        return !config == !other.config && offline == other.offline && build == other.build;
    }
};

Provider<MenuSource> posMenuSourceProvider(
    [](Ref &ref) {
        // The controller publishes after every cart change and so reruns this often. The equality
        // above is what keeps those runs from counting as a new menu source.
        const AsyncValue<PosState> value = ref.watch(posControllerProvider);
        const PosState *state = value.valueOrNull();
        // Read without watching, because the watch on the controller already reruns this when a
        // build publishes its state.
        const quint64 build = ref.read(posEngineProvider)->builds;
        return state ? MenuSource{state->config, state->offline, build} : MenuSource{};
    },
    QStringLiteral("posMenuSource"));

Provider<bool> posOfflineProvider(
    [](Ref &ref) {
        const AsyncValue<PosState> value = ref.watch(posControllerProvider);
        const PosState *state = value.valueOrNull();
        // Reduces the state to one flag, so that whoever watches it follows the mode and not each
        // cart change. No state counts as online.
        return state && state->offline;
    },
    QStringLiteral("posOffline"));

// The parameters are taken by value because the coroutine goes on after the provider callback that
// started it has returned.
QCoro::Task<Json> loadMenu(MenuSource source, ApiClient client, QString cartId, CacheKey key)
{
    if (!source.config) {
        co_return Json::object();
    }
    const PosCacheStore caches(key.tenant, key.branch);
    if (source.offline) {
        // A till that has never saved a menu gets the empty map here, not a failure.
        co_return caches.loadMenu().value_or(Json::object());
    }
    const qint64 menuId = wholeOf(*source.config, "menu_id").value_or(1);
    // Through the reader: a portal's page or an empty answer is no menu, and must not be cached
    // over the menu the till sells from offline.
    auto fetching = PosApi(std::move(client)).menuItems(cartId, menuId);
    Json menu = co_await std::move(fetching);
    // A failed fetch throws at the await above and never reaches this line, so the menu cached
    // earlier stays in place.
    caches.saveMenu(menu);
    co_return menu;
}

} // namespace

FutureProvider<Json> posMenuProvider(
    [](Ref &ref) {
        const MenuSource source = ref.watch(posMenuSourceProvider);
        const ApiClient client = ref.watch(apiClientProvider);
        // Read, not watched: a new cart id alone fetches no menu, but the next build does, and it
        // uses the id of that moment.
        const QString cartId = posCartId(ref.container());
        // Fixed before the fetch starts, so the answer is cached under the tenant and branch it
        // was asked for even if another branch is selected meanwhile.
        const CacheKey key{client.tenantSlug().value_or(QString()), ref.read(selectedBranchProvider)};
        return loadMenu(source, client, cartId, key);
    },
    QStringLiteral("posMenu"), /*autoDispose=*/true);

Provider<int> currencyPrecisionProvider(
    [](Ref &ref) {
        // Both sources are watched before the first return. Otherwise settings that gave the
        // answer would leave the cart unwatched, and a later need for it would go unnoticed.
        const AsyncValue<Json> settings = ref.watch(appSettingsProvider);
        const AsyncValue<PosState> engine = ref.watch(posControllerProvider);
        if (const Json *map = settings.valueOrNull()) {
            if (const Json *precision = jsonValue(*map, "currency_precision"); precision && precision->is_number()) {
                return static_cast<int>(*jsonWhole(*precision));
            }
        }
        if (const PosState *state = engine.valueOrNull()) {
            // Tried in order, and an entry without a whole precision is passed over: no precision
            // on `total` and 3 on `subTotal` gives 3.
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
        // Being watched, the flag has the tables read again when the mode changes, and it also
        // tells tables::viewer whether to ask the cloud. Tenant and selected branch go along to
        // name the cached copy.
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
        // Answers a copy, so the caller's state stays as it was when the engine publishes the next
        // one.
        return *state;
    }
    return std::nullopt;
}

} // namespace corvane
