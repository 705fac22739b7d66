#include "data/sessions/register_sessions.h"

#include "data/remote/write_outcome.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvane {

void SessionOpeningsBook::begin()
{
    SessionOpenings next = state();
    next.underway = true;
    next.checking = false;
    setState(std::move(next));
}

void SessionOpeningsBook::checking()
{
    SessionOpenings next = state();
    next.checking = true;
    setState(std::move(next));
}

void SessionOpeningsBook::end(bool done, std::optional<QDateTime> leftOpenSince)
{
    SessionOpenings next = state();
    next.underway = false;
    next.checking = false;
    if (done) {
        next.leftOpen.reset();
    }
    if (leftOpenSince) {
        next.leftOpen = leftOpenSince;
    }
    setState(std::move(next));
}

void SessionOpeningsBook::forget()
{
    SessionOpenings next = state();
    next.leftOpen.reset();
    setState(std::move(next));
}

NotifierProvider<SessionOpeningsBook> sessionOpeningsProvider(QStringLiteral("sessionOpenings"));

RegisterWriteLeftOpen::RegisterWriteLeftOpen(const char *question, QDateTime sentAt)
    : Error(QString::fromUtf8(question).arg(sentAt.toLocalTime().toString(QStringLiteral("HH:mm")))),
      sentAt_(std::move(sentAt))
{
}

SessionOpeningLeftOpen::SessionOpeningLeftOpen(QDateTime sentAt)
    : RegisterWriteLeftOpen(kSessionOpeningLeftOpenQuestion, std::move(sentAt))
{
}

namespace {
// Below a hundredth of the smallest unit any currency is given in.
constexpr double kAmountSlack = 0.00005;
} // namespace

bool OpenCashMovement::sameEntry(const OpenCashMovement &other) const
{
    return direction == other.direction && reason == other.reason && std::abs(amount - other.amount) < kAmountSlack &&
           sessionId == other.sessionId;
}

std::optional<OpenCashMovement> CashMovementWrites::openLike(const OpenCashMovement &movement) const
{
    for (auto it = leftOpen.rbegin(); it != leftOpen.rend(); ++it) {
        if (it->sameEntry(movement)) {
            return *it;
        }
    }
    return std::nullopt;
}

void CashMovementWritesBook::begin()
{
    CashMovementWrites next = state();
    next.underway = true;
    next.checking = false;
    setState(std::move(next));
}

void CashMovementWritesBook::checking()
{
    CashMovementWrites next = state();
    next.checking = true;
    setState(std::move(next));
}

void CashMovementWritesBook::end(const OpenCashMovement &movement, bool earlierGone, bool done,
                                 std::optional<double> totalBefore, bool leftOpen)
{
    CashMovementWrites next = state();
    next.underway = false;
    next.checking = false;
    // The open one looked for is the latest of its entry (CashMovementWrites::openLike).
    std::optional<std::size_t> gone;
    for (std::size_t i = 0; earlierGone && i < next.leftOpen.size(); ++i) {
        if (next.leftOpen[i].sameEntry(movement)) {
            gone = i;
        }
    }
    std::vector<OpenCashMovement> kept;
    for (std::size_t i = 0; i < next.leftOpen.size(); ++i) {
        OpenCashMovement open = next.leftOpen[i];
        if (gone && *gone == i) {
            continue;
        }
        if (done && open.sessionId == movement.sessionId && open.direction == movement.direction && open.landedAt) {
            if (totalBefore && *totalBefore >= *open.landedAt - kAmountSlack) {
                continue; // it had landed before this one was sent
            }
            *open.landedAt += movement.amount;
        }
        kept.push_back(std::move(open));
    }
    if (leftOpen) {
        OpenCashMovement open = movement;
        open.landedAt = totalBefore ? std::optional<double>(*totalBefore + movement.amount) : std::nullopt;
        kept.push_back(std::move(open));
    }
    next.leftOpen = std::move(kept);
    setState(std::move(next));
}

NotifierProvider<CashMovementWritesBook> cashMovementWritesProvider(QStringLiteral("cashMovementWrites"));

CashMovementLeftOpen::CashMovementLeftOpen(QDateTime sentAt)
    : RegisterWriteLeftOpen(kCashMovementLeftOpenQuestion, std::move(sentAt))
{
}

bool SessionCloses::isClosed(const Json &sessionId) const
{
    return !sessionId.is_null() && seenClosed.count(jsonText(sessionId)) > 0;
}

void SessionClosesBook::begin()
{
    SessionCloses next = state();
    next.underway = true;
    setState(std::move(next));
}

void SessionClosesBook::end(const Json &sessionId, std::optional<Json> closed, std::optional<QDateTime> leftOpenSince)
{
    SessionCloses next = state();
    const QString key = jsonText(sessionId);
    next.underway = false;
    if (closed) {
        next.seenClosed.insert(key);
        next.leftOpen.erase(key);
    }
    if (leftOpenSince) {
        next.leftOpen[key] = *leftOpenSince;
    }
    setState(std::move(next));
}

void SessionClosesBook::seenClosed(const Json &sessionId)
{
    if (sessionId.is_null() || state().isClosed(sessionId)) {
        return;
    }
    SessionCloses next = state();
    next.seenClosed.insert(jsonText(sessionId));
    setState(std::move(next));
}

void SessionClosesBook::landed(const Json &sessionId, Json record)
{
    SessionCloses next = state();
    const QString key = jsonText(sessionId);
    next.seenClosed.insert(key);
    next.leftOpen.erase(key);
    next.landed[key] = std::move(record);
    setState(std::move(next));
}

NotifierProvider<SessionClosesBook> sessionClosesProvider(QStringLiteral("sessionCloses"));

void OrdersLeftUnpaidBook::add(const QString &reference)
{
    if (reference.isEmpty() || std::find(state().references.begin(), state().references.end(), reference) != state().references.end()) {
        return;
    }
    OrdersLeftUnpaid next = state();
    next.references.push_back(reference);
    setState(std::move(next));
}

void OrdersLeftUnpaidBook::remove(const QString &reference)
{
    OrdersLeftUnpaid next = state();
    next.references.erase(std::remove(next.references.begin(), next.references.end(), reference), next.references.end());
    if (next != state()) {
        setState(std::move(next));
    }
}

NotifierProvider<OrdersLeftUnpaidBook> ordersLeftUnpaidProvider(QStringLiteral("ordersLeftUnpaid"));

} // namespace corvane

namespace corvane::sessions {

namespace {

// A register id read as a whole number: numbers by their whole part, anything else by its text.
std::optional<qint64> wholeId(const Json &value)
{
    if (value.is_number()) {
        return jsonWhole(value);
    }
    return parseWholeNumber(jsonText(value));
}

struct SessionLookup {
    std::optional<Json> id;
    bool ok = false;
};

QCoro::Task<SessionLookup> currentSessionFor(SessionHost host, Json registerId, std::optional<qint64> branch)
{
    const auto number = wholeId(registerId);
    if (!number || host.gone()) {
        co_return SessionLookup{};
    }
    try {
        auto asking = host.api().currentSession(*number, branch);
        std::optional<Json> id = co_await std::move(asking);
        co_return SessionLookup{std::move(id), true};
    } catch (...) {
        co_return SessionLookup{};
    }
}

// Sends the opening and gives the register and session it made.
QCoro::Task<Json> sendOpening(SessionHost host, qint64 branchId, std::optional<QString> notes,
                              std::optional<double> openingFloat, std::optional<Json> chosen)
{
    if (host.gone()) {
        throw Error(QStringLiteral("The register is gone"));
    }
    auto opening = host.api().openSessionExplicit(branchId, notes, openingFloat, chosen);
    const RegisterSession opened = co_await std::move(opening);
    co_return Json{{"register_id", opened.registerId.value_or(Json())}, {"session_id", opened.sessionId.value_or(Json())}};
}

// The read-back of an opening: the register's open session. The register is the one asked
// for, else the one the engine sells in.
QCoro::Task<std::optional<Json>> openingReadBack(SessionHost host, qint64 branchId, std::optional<Json> chosen)
{
    const std::optional<Json> known = chosen ? chosen : host.currentRegister();
    if (!known) {
        throw Error(QStringLiteral("No register to look the session up in"));
    }
    auto looking = currentSessionFor(host, *known, branchId);
    const SessionLookup found = co_await std::move(looking);
    if (!found.ok) {
        throw Error(QStringLiteral("The register's session could not be looked up"));
    }
    if (!found.id) {
        co_return std::nullopt;
    }
    co_return Json{{"register_id", *known}, {"session_id", *found.id}};
}

} // namespace

QCoro::Task<std::optional<Json>> closedSessionReadBack(PosApi api, Json sessionId)
{
    auto reading = api.sessionShow(sessionId);
    const Json session = co_await std::move(reading);
    co_return sessionIsClosed(session) ? std::optional<Json>(session) : std::nullopt;
}

QCoro::Task<SessionOpening> open(SessionHost host, qint64 branchId, std::optional<QString> notes,
                                 std::optional<double> openingFloat, std::optional<Json> registerId,
                                 std::optional<Json> stateRegister, std::function<void()> checking,
                                 std::function<void()> beforeSend)
{
    const std::optional<Json> chosen = registerId ? registerId : stateRegister;
    if (beforeSend) {
        std::optional<Json> found;
        std::optional<QString> unread;
        try {
            auto looking = openingReadBack(host, branchId, chosen);
            found = co_await std::move(looking);
        } catch (const std::exception &error) {
            unread = QString::fromUtf8(error.what());
        } catch (...) {
            unread = QStringLiteral("The register's session could not be looked up");
        }
        if (unread) {
            // Not read: whether the earlier opening landed stays unknown, and a second one could
            // make a second session. Nothing is sent, also after "Open again".
            ApiException unknown(ApiErrorKind::network, *unread);
            unknown.setOutcomeUnknown();
            throw unknown;
        }
        if (found) {
            const Json registerOf = found->value("register_id", Json());
            const Json sessionOf = found->value("session_id", Json());
            host.publish(registerOf, sessionOf);
            co_return SessionOpening{false, sessionOf};
        }
        beforeSend();
    }
    std::optional<ApiException> refused;
    try {
        auto send = [host, branchId, notes, openingFloat, chosen]() {
            return sendOpening(host, branchId, notes, openingFloat, chosen);
        };
        auto readBack = [host, branchId, chosen]() { return openingReadBack(host, branchId, chosen); };
        const Json opened = co_await sendWrite(std::move(send), std::move(readBack), std::move(checking));
        const Json registerOf = opened.value("register_id", Json());
        const Json sessionOf = opened.value("session_id", Json());
        host.publish(registerOf.is_null() ? std::nullopt : std::optional<Json>(registerOf),
                     sessionOf.is_null() ? std::nullopt : std::optional<Json>(sessionOf));
        co_return SessionOpening{false, sessionOf};
    } catch (const ApiException &failure) {
        if (failure.statusCode() != 422 && failure.statusCode() != 409) {
            throw;
        }
        refused = failure;
    }
    const std::optional<Json> adoptable = registerId ? registerId : host.currentRegister();
    if (adoptable) {
        auto looking = currentSessionFor(host, *adoptable, branchId);
        const SessionLookup found = co_await std::move(looking);
        if (found.id) {
            host.publish(adoptable, found.id);
            co_return SessionOpening{true, *found.id};
        }
    }
    throw *refused;
}

bool saysSessionClosed(const ApiException &failure)
{
    const std::optional<int> status = failure.statusCode();
    if (!status || (*status != 400 && *status != 403 && *status != 409 && *status != 422)) {
        return false;
    }
    QStringList texts{failure.message()};
    if (const std::optional<Json> &body = failure.body(); body && body->is_object()) {
        if (const Json *errors = jsonFind(*body, "errors"); errors && errors->is_object()) {
            for (const char *field : {"session_id", "pos_session_id", "session"}) {
                if (errors->contains(field)) {
                    return true;
                }
            }
        }
        texts << jsonTextOf(*body, "message");
    }
    for (const QString &text : texts) {
        const QString lower = text.toLower();
        if (lower.contains(QLatin1String("session")) &&
            (lower.contains(QLatin1String("closed")) || lower.contains(QLatin1String("not open")) ||
             lower.contains(QLatin1String("no open")))) {
            return true;
        }
    }
    return false;
}

bool sessionIsClosed(const Json &session)
{
    const Json *status = jsonValue(session, "status");
    if (!status) {
        return false;
    }
    return (status->is_object() ? jsonTextOf(*status, "id") : jsonText(*status)) == QLatin1String("closed");
}

QCoro::Task<Json> close(PosApi api, Json sessionId, double declaredCash, std::optional<double> carryForward,
                        std::optional<QString> reason, std::function<void()> checking)
{
    std::optional<Json> first;
    try {
        first = co_await api.sessionShow(sessionId);
    } catch (...) {
    }
    if (first && sessionIsClosed(*first)) {
        co_return *first;
    }
    auto send = [api, sessionId, declaredCash, carryForward, reason]() {
        return api.closeSession(sessionId, declaredCash, carryForward, reason);
    };
    auto readBack = [api, sessionId]() { return closedSessionReadBack(api, sessionId); };
    co_return co_await sendWrite(std::move(send), std::move(readBack), std::move(checking));
}

QCoro::Task<> refresh(SessionHost host, Json registerId, std::optional<qint64> branchId)
{
    auto looking = currentSessionFor(host, registerId, branchId);
    const SessionLookup found = co_await std::move(looking);
    if (found.ok) {
        host.publish(std::move(registerId), found.id);
    }
}

QCoro::Task<std::optional<Json>> detail(SessionHost host, Json sessionId, std::optional<Json> registerId)
{
    bool failed = false;
    try {
        auto showing = host.api().sessionShow(sessionId);
        Json found = co_await std::move(showing);
        co_return found;
    } catch (...) {
        failed = true;
    }
    if (!failed || !registerId || host.gone()) {
        co_return std::nullopt;
    }
    try {
        auto listing = host.api().openSessionsFor(*registerId);
        const std::vector<Json> rows = co_await std::move(listing);
        for (const Json &row : rows) {
            const Json *id = jsonFind(row, "id");
            if (id && jsonText(*id) == jsonText(sessionId)) {
                co_return row;
            }
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<double> cashMovementTotal(PosApi api, Json sessionId, QString direction)
{
    auto reading = api.closingPreview(std::move(sessionId));
    const Json preview = co_await std::move(reading);
    const Json *total = jsonValue(preview, direction == QLatin1String("in") ? "cash_in" : "cash_out");
    if (total && total->is_object()) {
        total = jsonValue(*total, "amount");
    }
    const std::optional<double> amount = total ? jsonNumber(*total) : std::nullopt;
    if (!amount) {
        throw Error(QStringLiteral("The session does not show its cash movements"));
    }
    co_return *amount;
}

QCoro::Task<> recordCashMovement(PosApi api, Json registerId, CashMovementRecord record, WriteReadBack readBack,
                                 std::function<void()> checking)
{
    Json body{{"direction", record.direction.toStdString()},
              {"reason", record.reason.toStdString()},
              {"amount", record.amount},
              {"pos_register_id", std::move(registerId)}};
    if (record.reference && !record.reference->isEmpty()) {
        body["reference"] = record.reference->toStdString();
    }
    if (record.notes && !record.notes->isEmpty()) {
        body["notes"] = record.notes->toStdString();
    }
    auto send = [api, body]() { return api.cashMovement(body); };
    co_await sendWrite(std::move(send), std::move(readBack), std::move(checking));
}

} // namespace corvane::sessions
