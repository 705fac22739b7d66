#include "data/sessions/register_sessions.h"

#include "core/same_money.h"
#include "data/remote/write_outcome.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvane {

QString openingPath(const std::optional<Json> &registerId)
{
    const QString id = registerId ? jsonText(*registerId) : QString();
    return QStringLiteral("sessions/register/") + (id.isEmpty() ? QStringLiteral("any") : id);
}

QString closePath(const Json &sessionId)
{
    return QStringLiteral("sessions/") + jsonText(sessionId);
}

QString cashPath(const Json &sessionId)
{
    return QStringLiteral("sessions/") + jsonText(sessionId) + QStringLiteral("/cash");
}

bool SessionCloses::isClosed(const Json &sessionId) const
{
    return !sessionId.is_null() && seenClosed.count(jsonText(sessionId)) > 0;
}

bool SessionCloses::doubted(const Json &sessionId) const
{
    return !sessionId.is_null() && inDoubt.count(jsonText(sessionId)) > 0;
}

Json SessionCloses::recordOf(const Json &sessionId) const
{
    const auto found = records.find(jsonText(sessionId));
    return found == records.end() ? Json::object() : found->second;
}

void SessionClosesBook::seenClosed(const Json &sessionId, std::optional<Json> record)
{
    if (sessionId.is_null()) {
        return;
    }
    SessionCloses next = state();
    const QString key = jsonText(sessionId);
    if (!next.seenClosed.count(key)) {
        next.markedAt[key] = ++next.marks;
    }
    next.seenClosed.insert(key);
    next.inDoubt.erase(key);
    if (record) {
        next.records[key] = record->is_object() ? std::move(*record) : Json::object();
    }
    if (next != state()) {
        setState(std::move(next));
    }
}

void SessionClosesBook::doubt(const Json &sessionId)
{
    if (sessionId.is_null() || state().doubted(sessionId) || state().isClosed(sessionId)) {
        return;
    }
    SessionCloses next = state();
    next.inDoubt.insert(jsonText(sessionId));
    setState(std::move(next));
}

void SessionClosesBook::confirmedOpen(const Json &sessionId)
{
    if (!state().doubted(sessionId)) {
        return;
    }
    SessionCloses next = state();
    next.inDoubt.erase(jsonText(sessionId));
    setState(std::move(next));
}

void SessionClosesBook::shownOpen(const Json &sessionId, quint64 marksBefore)
{
    if (!state().isClosed(sessionId)) {
        return;
    }
    const QString key = jsonText(sessionId);
    const auto marked = state().markedAt.find(key);
    if (marked != state().markedAt.end() && marked->second > marksBefore) {
        return; // marked while the lookup was under way: the lookup may predate the close
    }
    SessionCloses next = state();
    next.seenClosed.erase(key);
    next.records.erase(key);
    next.markedAt.erase(key);
    setState(std::move(next));
}

SessionWasClosed::SessionWasClosed() : ApiException(ApiErrorKind::http, QString::fromUtf8(kSessionWasClosedMessage)) {}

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
    const quint64 marksBefore = host.marksSoFar ? host.marksSoFar() : 0;
    SessionLookup found;
    try {
        auto asking = host.api().currentSession(*number, branch);
        found.id = co_await std::move(asking);
        found.ok = true;
    } catch (...) {
        co_return SessionLookup{};
    }
    // The cloud shows it the register's open session: one the till had marked closed before
    // this lookup began sells again.
    if (found.id && host.shownOpen && !host.gone()) {
        host.shownOpen(*found.id, marksBefore);
    }
    co_return found;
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

namespace {

// The session as the cloud shows it now, through the client's reader: a read that gives no
// session (an empty body, a portal's page, `{}`) fails as one not answered, and nothing can be
// checked against it. A session read closed is told to the engine.
QCoro::Task<Json> readSession(PosApi api, SessionHost host, Json sessionId)
{
    auto reading = PosApi(api.client()).sessionShow(sessionId);
    Json session = co_await std::move(reading);
    if (sessionIsClosed(session) && host.closed && !host.gone()) {
        host.closed(sessionId, session);
    }
    co_return session;
}

// A money value of a record as a number: a money map's amount, a number or a numeric text.
std::optional<double> amountOf(const Json &record, const char *key)
{
    const Json *value = jsonValue(record, key);
    if (value && value->is_object()) {
        value = jsonValue(*value, "amount");
    }
    return value ? jsonNumber(*value) : std::nullopt;
}

bool sameAmount(const Json &record, const Json &sent, const char *key)
{
    const std::optional<double> shown = amountOf(record, key);
    const std::optional<double> went = amountOf(sent, key);
    return shown && went && sameMoney(*shown, *went);
}

// Whether a close of this till was seen landing on the session this run.
bool ownCloseLanded(ProviderContainer &container, const Json &sessionId)
{
    const QString path = closePath(sessionId);
    for (const auto &[id, landed] : container.read(openWritesProvider).landed) {
        if (landed.write.kind == QLatin1String(kSessionCloseWrite) && landed.write.names(path)) {
            return true;
        }
    }
    return false;
}

QCoro::Task<SessionClose> closed(ProviderContainer *container, SessionHost host, Json sessionId, QCoro::Task<WriteDone> writing)
{
    const QPointer<QObject> alive = container->guard();
    WriteDone done = co_await std::move(writing);
    SessionClose answer;
    answer.record = done.value.is_object() ? done.value : Json::object();
    answer.closedElsewhere =
        done.how == WriteDone::How::nothingToDo && alive && !container->isDestroying() && !ownCloseLanded(*container, sessionId);
    if (host.closed && !host.gone()) {
        host.closed(sessionId, answer.record);
    }
    co_return answer;
}

} // namespace

QCoro::Task<SessionClose> close(ProviderContainer *container, SessionHost host, Json sessionId, double declaredCash,
                        std::optional<double> carryForward, std::optional<QString> reason, std::function<void()> checking,
                        bool again)
{
    // Taken now: a read back after the engine went still has its client.
    const PosApi api = host.api();
    Json body{{"declared_cash", declaredCash}};
    if (carryForward) {
        body["carry_forward_amount"] = *carryForward;
    }
    if (reason && !reason->trimmed().isEmpty()) {
        body["discrepancy_reason"] = reason->trimmed().toStdString();
    }
    BookedWrite write;
    write.paths = {closePath(sessionId)};
    write.kind = QString::fromLatin1(kSessionCloseWrite);
    write.sent = body;
    write.read = [api, host, sessionId]() { return readSession(api, host, sessionId); };
    // The session closed with this close's counts: the cash declared, and the carry forward
    // when one went.
    write.shows = [](const WriteReading &reading) -> std::optional<Json> {
        if (!sessionIsClosed(reading.now) || !sameAmount(reading.now, reading.sent, "declared_cash")) {
            return std::nullopt;
        }
        if (reading.sent.contains("carry_forward_amount") && !sameAmount(reading.now, reading.sent, "carry_forward_amount")) {
            return std::nullopt;
        }
        return reading.now;
    };
    // A session is closed once: an earlier close seen landed is this one, whatever was counted
    // since.
    write.sameAs = [](const OpenWrite &earlier) { return earlier.kind == QLatin1String(kSessionCloseWrite); };
    write.nothingToDo = [](const Json &now) -> std::optional<Json> {
        if (!sessionIsClosed(now)) {
            return std::nullopt;
        }
        return now; // closed already (elsewhere, or by an earlier close): answered as it is
    };
    write.send = [api, sessionId, declaredCash, carryForward, reason](Json) {
        return api.closeSession(sessionId, declaredCash, carryForward, reason);
    };
    return closed(container, host, sessionId, writeOnce(container, std::move(write), std::move(checking), again));
}

QCoro::Task<> refresh(SessionHost host, Json registerId, std::optional<qint64> branchId)
{
    auto looking = currentSessionFor(host, registerId, branchId);
    const SessionLookup found = co_await std::move(looking);
    if (found.ok) {
        host.publish(std::move(registerId), found.id);
    }
}

QCoro::Task<> lookUpBeforeWrite(SessionHost host, Json registerId, Json sessionId, std::optional<qint64> branchId)
{
    auto looking = currentSessionFor(host, registerId, branchId);
    const SessionLookup found = co_await std::move(looking);
    if (host.gone()) {
        throw Error(QStringLiteral("The register is gone"));
    }
    if (!found.ok) {
        throw WriteNotChecked();
    }
    if (found.id && jsonText(*found.id) == jsonText(sessionId)) {
        co_return;
    }
    // The register's open session is another one, or none: this one was closed.
    if (host.closed) {
        host.closed(sessionId, Json::object());
    }
    host.publish(std::move(registerId), found.id);
    throw SessionWasClosed();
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

// A money value of a session map (the closing preview, the session record) as a number: a money
// map's amount, or a bare number; none when the map does not give it.
std::optional<double> sessionMoney(const Json &session, const char *key)
{
    const Json *value = jsonValue(session, key);
    if (value && value->is_object()) {
        value = jsonValue(*value, "amount");
    }
    return value ? jsonNumber(*value) : std::nullopt;
}

// What a session map shows of the cash that moved through the drawer: the totals of cash in and
// out where it gives them, and the cash the drawer should hold beyond its float and its cash
// sales ("drawer"), which a movement in raises and one out lowers, with the refunds beside it
// (a refund moves it too). Null where the map gives nothing.
Json cashShownBy(const Json &session)
{
    const auto number = [](std::optional<double> value) { return value ? Json(*value) : Json(); };
    Json shown{{"cash_in", number(sessionMoney(session, "cash_in"))}, {"cash_out", number(sessionMoney(session, "cash_out"))}};
    const std::optional<double> expected = sessionMoney(session, "expected_cash");
    const std::optional<double> sales = sessionMoney(session, "system_cash_sales");
    if (expected && sales) {
        shown["drawer"] = *expected - *sales - sessionMoney(session, "opening_float").value_or(0);
        shown["refunds"] = sessionMoney(session, "total_refunds").value_or(0);
    }
    return shown;
}

// Whether a session map shows enough to read a movement back: its direction's total, or the drawer.
bool showsCash(const Json &cash, const char *key)
{
    return cash.value(key, Json()).is_number() || cash.value("drawer", Json()).is_number();
}

const char *totalKey(const QString &direction)
{
    return direction == QLatin1String("in") ? "cash_in" : "cash_out";
}

// The session's cash movements as the cloud shows them now: {"session_id", "cash_in",
// "cash_out", "drawer", "refunds"} (cashShownBy). The session is the engine's, else the register's
// open session looked up (none open: a null session and no totals). The closing preview is read
// first; when it shows neither the movement's total nor the drawer, the session record
// (GET pos/sessions/<id>) is. Throws when a read fails.
QCoro::Task<Json> readCash(SessionHost host, Json registerId, std::optional<Json> sessionId, std::optional<qint64> branchId,
                           QString direction)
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
    // A page that is not the preview (a captive portal's) holds no totals, not totals of 0.
    const PosApi maps(host.api().client());
    auto reading = maps.closingPreview(*sessionId);
    Json preview;
    bool saidClosed = false;
    try {
        preview = co_await std::move(reading);
    } catch (const ApiException &failure) {
        // The cloud says the session is closed: no movement goes into it ("could not be read"
        // would be untrue), and the engine looks the session up.
        if (!saysSessionClosed(failure)) {
            throw;
        }
        saidClosed = true;
    }
    if (saidClosed) {
        if (host.saidClosed && !host.gone()) {
            host.saidClosed(*sessionId);
        }
        throw RefusedOnRead{std::make_exception_ptr(SessionWasClosed())};
    }
    Json cash = cashShownBy(preview);
    if (!showsCash(cash, totalKey(direction))) {
        auto showing = maps.sessionShow(*sessionId);
        const Json session = co_await std::move(showing);
        cash = cashShownBy(session);
    }
    cash["session_id"] = *sessionId;
    co_return cash;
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
    write.read = [host, registerId, sessionId, branchId, direction = record.direction]() {
        return readCash(host, registerId, sessionId, branchId, direction);
    };
    write.ownPathOf = [](const Json &now) {
        const Json session = now.value("session_id", Json());
        return session.is_null() ? QString() : cashPath(session);
    };
    // Its own amount in the growth of its direction's total since the read before the send,
    // beyond what the other movements open on the session may account for; where the session
    // gives no such total, in the move of the drawer's cash beyond its sales (a movement in
    // raises it, one out lowers it), the refunds unchanged.
    write.shows = [](const WriteReading &reading) -> std::optional<Json> {
        const Json session = reading.before.value("session_id", Json());
        if (session.is_null() || session != reading.now.value("session_id", Json())) {
            return std::nullopt;
        }
        const QString direction = jsonTextOf(reading.sent, "direction");
        const char *key = totalKey(direction);
        const auto amountOf = [](const Json &sent) { return jsonNumber(sent.value("amount", Json())).value_or(0); };
        const auto numberAt = [](const Json &cash, const char *at) { return jsonNumber(cash.value(at, Json())); };
        const auto shown = [&reading](const WriteTally &grown, const WriteTally &mine, const std::vector<WriteTally> &others) {
            return tallyShowsThisWrite(grown, mine, others) ? std::optional<Json>(reading.now) : std::nullopt;
        };
        if (const auto was = numberAt(reading.before, key), is = numberAt(reading.now, key); was && is) {
            std::vector<WriteTally> others;
            for (const Json &other : reading.othersSent) {
                const bool same = jsonTextOf(other, "direction") == direction;
                others.push_back(WriteTally{std::nullopt, same ? amountOf(other) : 0});
            }
            return shown(WriteTally{std::nullopt, *is - *was}, WriteTally{std::nullopt, amountOf(reading.sent)}, others);
        }
        const auto was = numberAt(reading.before, "drawer");
        const auto is = numberAt(reading.now, "drawer");
        const auto refundsWere = numberAt(reading.before, "refunds");
        const auto refundsAre = numberAt(reading.now, "refunds");
        if (!was || !is || !refundsWere || !refundsAre || !sameMoney(*refundsWere, *refundsAre)) {
            return std::nullopt;
        }
        const auto signedAmount = [&amountOf](const Json &sent) {
            return (jsonTextOf(sent, "direction") == QLatin1String("in") ? 1 : -1) * amountOf(sent);
        };
        std::vector<WriteTally> others;
        for (const Json &other : reading.othersSent) {
            others.push_back(WriteTally{std::nullopt, signedAmount(other)});
        }
        return shown(WriteTally{std::nullopt, *is - *was}, WriteTally{std::nullopt, signedAmount(reading.sent)}, others);
    };
    // The same entry (direction, reason and amount) sent before and seen landed is this one.
    write.sameAs = [body](const OpenWrite &earlier) {
        return earlier.kind == QLatin1String(kCashMovementWrite) && jsonTextOf(earlier.sent, "direction") == jsonTextOf(body, "direction") &&
               jsonTextOf(earlier.sent, "reason") == jsonTextOf(body, "reason") &&
               sameMoney(jsonNumber(earlier.sent.value("amount", Json())).value_or(0), jsonNumber(body.value("amount", Json())).value_or(0));
    };
    write.send = [host, body](Json) { return host.api().cashMovement(body); };
    write.sentOver = std::move(record.sentBefore);
    write.went = std::move(record.went);
    return movementEnded(writeOnce(container, std::move(write), std::move(checking), again));
}

} // namespace corvane::sessions
