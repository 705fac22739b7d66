#include "data/sessions/register_sessions.h"

#include "data/remote/write_outcome.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvane {

QString openingPath(const std::optional<Json> &registerId)
{
    const QString id = registerId ? jsonText(*registerId) : QString();
    return QStringLiteral("sessions/register/") + (id.isEmpty() ? QStringLiteral("any") : id);
}

QString cashPath(const Json &sessionId)
{
    return QStringLiteral("sessions/") + jsonText(sessionId) + QStringLiteral("/cash");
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

// The register's open session as the cloud shows it now, for an opening: {"register_id",
// "session_id" (null: none)}. The register is the one asked for, else the one the engine sells
// in; none known: nothing to look up (both null). A session found is published (it is the
// register's). Throws when the lookup fails.
QCoro::Task<Json> lookUpOpening(SessionHost host, qint64 branchId, std::optional<Json> chosen)
{
    const std::optional<Json> known = chosen ? chosen : host.currentRegister();
    if (!known) {
        co_return Json{{"register_id", Json()}, {"session_id", Json()}};
    }
    auto looking = currentSessionFor(host, *known, branchId);
    const SessionLookup found = co_await std::move(looking);
    if (!found.ok) {
        throw Error(QStringLiteral("The register's session could not be looked up"));
    }
    if (found.id) {
        host.publish(known, found.id);
    }
    co_return Json{{"register_id", *known}, {"session_id", found.id ? *found.id : Json()}};
}

// Sends the opening; a refusal because the register has a session (409, 422) takes that
// session (marked adopted) when one is found.
QCoro::Task<Json> sendOrAdopt(SessionHost host, qint64 branchId, std::optional<QString> notes, std::optional<double> openingFloat,
                              std::optional<Json> chosen, std::optional<Json> registerId)
{
    std::optional<ApiException> refused;
    try {
        auto opening = sendOpening(host, branchId, notes, openingFloat, chosen);
        co_return co_await std::move(opening);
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
            co_return Json{{"register_id", *adoptable}, {"session_id", *found.id}, {"adopted", true}};
        }
    }
    throw *refused;
}

QCoro::Task<SessionOpening> opened(SessionHost host, QCoro::Task<WriteDone> writing)
{
    const WriteDone done = co_await std::move(writing);
    const Json registerOf = done.value.value("register_id", Json());
    const Json sessionOf = done.value.value("session_id", Json());
    host.publish(registerOf.is_null() ? std::nullopt : std::optional<Json>(registerOf),
                 sessionOf.is_null() ? std::nullopt : std::optional<Json>(sessionOf));
    const bool adopted = done.how == WriteDone::How::nothingToDo || done.value.value("adopted", false);
    co_return SessionOpening{adopted, sessionOf};
}

} // namespace

QCoro::Task<std::optional<Json>> closedSessionReadBack(PosApi api, Json sessionId)
{
    auto reading = api.sessionShow(sessionId);
    const Json session = co_await std::move(reading);
    co_return sessionIsClosed(session) ? std::optional<Json>(session) : std::nullopt;
}

QCoro::Task<SessionOpening> open(ProviderContainer *container, SessionHost host, qint64 branchId, std::optional<QString> notes,
                                 std::optional<double> openingFloat, std::optional<Json> registerId,
                                 std::optional<Json> stateRegister, std::function<void()> checking, bool again)
{
    const std::optional<Json> chosen = registerId ? registerId : stateRegister;
    BookedWrite write;
    write.paths = {openingPath(chosen)};
    write.kind = QString::fromLatin1(kSessionOpeningWrite);
    write.sent = Json{{"branch_id", branchId},
                      {"register_id", chosen ? *chosen : Json()},
                      {"opening_float", openingFloat ? Json(*openingFloat) : Json()},
                      {"notes", notes ? Json(notes->toStdString()) : Json()}};
    write.read = [host, branchId, chosen]() { return lookUpOpening(host, branchId, chosen); };
    write.namesOf = [](const Json &now) {
        const Json registerOf = now.value("register_id", Json());
        return registerOf.is_null() ? std::vector<QString>{} : std::vector<QString>{openingPath(registerOf)};
    };
    // Its session is the register's open session; an earlier opening seen landed is this one
    // (the register has its session, whatever was typed since).
    write.shows = [](const WriteReading &reading) -> std::optional<Json> {
        if (reading.now.value("session_id", Json()).is_null()) {
            return std::nullopt;
        }
        return reading.now;
    };
    write.sameAs = [](const OpenWrite &earlier) { return earlier.kind == QLatin1String(kSessionOpeningWrite); };
    write.nothingToDo = [](const Json &now) -> std::optional<Json> {
        if (now.value("session_id", Json()).is_null()) {
            return std::nullopt;
        }
        return now; // opened elsewhere: taken as it is
    };
    write.send = [host, branchId, notes, openingFloat, chosen, registerId](Json) {
        return sendOrAdopt(host, branchId, notes, openingFloat, chosen, registerId);
    };
    return opened(host, writeOnce(container, std::move(write), std::move(checking), again));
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

namespace {

// A total of the closing preview: `amount` of a money map, or a bare number; absent counts as 0.
double previewTotal(const Json &preview, const char *key)
{
    const Json *total = jsonValue(preview, key);
    if (total && total->is_object()) {
        total = jsonValue(*total, "amount");
    }
    return total ? jsonNumber(*total).value_or(0) : 0;
}

// The session's cash movements as the cloud shows them now: {"session_id", "cash_in",
// "cash_out"}. The session is the engine's, else the register's open session looked up (none
// open: a null session and no totals). Throws when either read fails.
QCoro::Task<Json> readCash(SessionHost host, Json registerId, std::optional<Json> sessionId, std::optional<qint64> branchId)
{
    if (!sessionId) {
        auto looking = currentSessionFor(host, registerId, branchId);
        const SessionLookup found = co_await std::move(looking);
        if (!found.ok) {
            throw Error(QStringLiteral("The register's session could not be looked up"));
        }
        sessionId = found.id;
    }
    if (!sessionId) {
        co_return Json{{"session_id", Json()}};
    }
    auto reading = host.api().closingPreview(*sessionId);
    const Json preview = co_await std::move(reading);
    co_return Json{{"session_id", *sessionId},
                   {"cash_in", previewTotal(preview, "cash_in")},
                   {"cash_out", previewTotal(preview, "cash_out")}};
}

const char *totalKey(const QString &direction)
{
    return direction == QLatin1String("in") ? "cash_in" : "cash_out";
}

QCoro::Task<CashMovementOutcome> movementEnded(QCoro::Task<WriteDone> writing)
{
    const WriteDone done = co_await std::move(writing);
    co_return done.how == WriteDone::How::recordedEarlier ? CashMovementOutcome::foundEarlier : CashMovementOutcome::recorded;
}

} // namespace

QCoro::Task<CashMovementOutcome> recordCashMovement(ProviderContainer *container, SessionHost host, Json registerId,
                                                    std::optional<Json> sessionId, std::optional<qint64> branchId,
                                                    CashMovementRecord record, std::function<void()> checking, bool again)
{
    Json body{{"direction", record.direction.toStdString()},
              {"reason", record.reason.toStdString()},
              {"amount", record.amount},
              {"pos_register_id", registerId}};
    if (record.reference && !record.reference->isEmpty()) {
        body["reference"] = record.reference->toStdString();
    }
    if (record.notes && !record.notes->isEmpty()) {
        body["notes"] = record.notes->toStdString();
    }
    BookedWrite write;
    write.paths = {sessionId ? cashPath(*sessionId) : QStringLiteral("registers/") + jsonText(registerId) + QStringLiteral("/cash")};
    write.kind = QString::fromLatin1(kCashMovementWrite);
    write.sent = body;
    write.read = [host, registerId, sessionId, branchId]() { return readCash(host, registerId, sessionId, branchId); };
    write.ownPathOf = [](const Json &now) {
        const Json session = now.value("session_id", Json());
        return session.is_null() ? QString() : cashPath(session);
    };
    // Its own amount in the growth of its direction's total since the read before the send,
    // beyond what the other movements open on the session may account for.
    write.shows = [](const WriteReading &reading) -> std::optional<Json> {
        const Json session = reading.before.value("session_id", Json());
        if (session.is_null() || session != reading.now.value("session_id", Json())) {
            return std::nullopt;
        }
        const QString direction = jsonTextOf(reading.sent, "direction");
        const char *key = totalKey(direction);
        const auto amountOf = [](const Json &sent) { return jsonNumber(sent.value("amount", Json())).value_or(0); };
        std::vector<WriteTally> others;
        for (const Json &other : reading.othersSent) {
            const bool same = jsonTextOf(other, "direction") == direction;
            others.push_back(WriteTally{std::nullopt, same ? amountOf(other) : 0});
        }
        const WriteTally grown{std::nullopt, previewTotal(reading.now, key) - previewTotal(reading.before, key)};
        if (tallyShowsThisWrite(grown, WriteTally{std::nullopt, amountOf(reading.sent)}, others)) {
            return reading.now;
        }
        return std::nullopt;
    };
    // The same entry (direction, reason and amount) sent before and seen landed is this one.
    write.sameAs = [body](const OpenWrite &earlier) {
        return earlier.kind == QLatin1String(kCashMovementWrite) && jsonTextOf(earlier.sent, "direction") == jsonTextOf(body, "direction") &&
               jsonTextOf(earlier.sent, "reason") == jsonTextOf(body, "reason") &&
               std::abs(jsonNumber(earlier.sent.value("amount", Json())).value_or(0) - jsonNumber(body.value("amount", Json())).value_or(0)) <
                   0.00005;
    };
    write.send = [host, body](Json) { return host.api().cashMovement(body); };
    return movementEnded(writeOnce(container, std::move(write), std::move(checking), again));
}

} // namespace corvane::sessions
