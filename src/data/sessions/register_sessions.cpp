#include "data/sessions/register_sessions.h"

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

} // namespace

QCoro::Task<SessionOpening> open(SessionHost host, qint64 branchId, std::optional<QString> notes,
                                 std::optional<double> openingFloat, std::optional<Json> registerId,
                                 std::optional<Json> stateRegister)
{
    const std::optional<Json> chosen = registerId ? registerId : stateRegister;
    std::optional<ApiException> refused;
    try {
        auto opening = host.api().openSessionExplicit(branchId, notes, openingFloat, chosen);
        const RegisterSession opened = co_await std::move(opening);
        host.publish(opened.registerId, opened.sessionId);
        co_return SessionOpening{false, opened.sessionId.value_or(Json())};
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

QCoro::Task<> recordCashMovement(PosApi api, Json registerId, CashMovementRecord record)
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
    auto sending = api.cashMovement(std::move(body));
    co_await std::move(sending);
}

} // namespace corvane::sessions
