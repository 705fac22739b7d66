#include "data/tables/table_operations.h"

#include "data/register/pos_cache_store.h"
#include "data/remote/write_outcome.h"

#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <set>

namespace corvane {

namespace tables {

namespace {

// Tables with a write sent or settling.
std::multiset<qint64> &underway()
{
    static std::multiset<qint64> tables;
    return tables;
}

// Writes (by what they ask of which tables) that failed last time they were sent.
std::set<QString> &failedBefore()
{
    static std::set<QString> writes;
    return writes;
}

// What a table's record shows of a write.
using Shows = std::function<bool(const Json &table)>;

QCoro::Task<std::optional<Json>> readTable(PosApi api, qint64 tableId, Shows shows)
{
    auto reading = api.tableDetail(tableId);
    const Json detail = co_await std::move(reading);
    const Json *table = jsonValue(detail, "table");
    const Json record = table && table->is_object() ? *table : Json::object();
    if (shows(record)) {
        co_return record;
    }
    co_return std::nullopt;
}

WriteReadBack readBackOf(PosApi api, qint64 tableId, Shows shows)
{
    return [api, tableId, shows]() { return readTable(api, tableId, shows); };
}

QCoro::Task<Json> answered(QCoro::Task<> sending)
{
    co_await std::move(sending);
    co_return Json::object();
}

QString statusOf(const Json &table)
{
    const Json *status = jsonValue(table, "status");
    return status && status->is_object() ? jsonTextOf(*status, "id") : QString();
}

std::optional<qint64> wholeAt(const Json &object, const char *key)
{
    const Json *value = object.is_object() ? jsonValue(object, key) : nullptr;
    return value ? jsonWhole(*value) : std::nullopt;
}

// Sends `send` for `key` on `tables` under the rule above.
QCoro::Task<> settle(QString key, std::vector<qint64> tables, std::function<QCoro::Task<Json>()> send, WriteReadBack readBack,
                     Checking checking, Checking beforeSend)
{
    for (const qint64 id : tables) {
        underway().insert(id);
    }
    const auto release = qScopeGuard([tables]() {
        for (const qint64 id : tables) {
            if (const auto found = underway().find(id); found != underway().end()) {
                underway().erase(found);
            }
        }
    });
    bool unread = false;
    if (failedBefore().count(key) || beforeSend) {
        std::optional<Json> done;
        try {
            auto reading = readBack();
            done = co_await std::move(reading);
        } catch (...) {
            done.reset();
            unread = true;
        }
        if (done) {
            failedBefore().erase(key);
            co_return;
        }
    }
    if (beforeSend) {
        beforeSend();
        if (unread) {
            // An earlier action may still land and the tables could not be read: nothing is sent.
            ApiException unknown(ApiErrorKind::network, QStringLiteral("The tables could not be read before sending again"));
            unknown.setOutcomeUnknown();
            throw unknown;
        }
    }
    try {
        auto writing = sendWrite(std::move(send), std::move(readBack), std::move(checking));
        co_await std::move(writing);
    } catch (...) {
        failedBefore().insert(key);
        throw;
    }
    failedBefore().erase(key);
}

} // namespace

bool writeUnderway(qint64 tableId)
{
    return underway().count(tableId) > 0;
}

WriteReadBack availableShown(PosApi api, qint64 tableId)
{
    return readBackOf(std::move(api), tableId, [](const Json &table) { return statusOf(table) == QLatin1String("available"); });
}

WriteReadBack reservedShown(PosApi api, qint64 tableId)
{
    return readBackOf(std::move(api), tableId, [](const Json &table) { return statusOf(table) == QLatin1String("reserved"); });
}

WriteReadBack waiterShown(PosApi api, qint64 tableId, std::optional<Json> waiterId)
{
    const std::optional<qint64> wanted = waiterId ? jsonWhole(*waiterId) : std::nullopt;
    return readBackOf(std::move(api), tableId, [wanted](const Json &table) {
        const Json *waiter = jsonValue(table, "waiter");
        return wholeAt(waiter ? *waiter : Json(), "id") == wanted;
    });
}

WriteReadBack transferShown(PosApi api, qint64 targetId)
{
    // The target was free: an order on it is the one moved there.
    return readBackOf(std::move(api), targetId, [](const Json &table) {
        const Json *order = jsonValue(table, "order");
        return order && order->is_object();
    });
}

WriteReadBack splitShown(PosApi api, qint64 mergeId, std::optional<qint64> memberTableId)
{
    if (!memberTableId) {
        return []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
    }
    return readBackOf(std::move(api), *memberTableId, [mergeId](const Json &table) {
        const Json *merge = jsonValue(table, "current_merge");
        return !merge || !merge->is_object() || wholeAt(*merge, "id") != mergeId;
    });
}

WriteReadBack mergeShown(PosApi api, qint64 tableId, std::vector<qint64> tableIds)
{
    std::vector<qint64> tables{tableId};
    tables.insert(tables.end(), tableIds.begin(), tableIds.end());
    // Done when the table leads or joins a group that holds every chosen table.
    Shows inGroup = [tables](const Json &table) {
        const Json *merge = jsonValue(table, "current_merge");
        const Json *members = merge && merge->is_object() ? jsonValue(*merge, "members") : nullptr;
        if (!members || !members->is_array()) {
            return false;
        }
        std::set<qint64> present;
        for (const Json &member : *members) {
            const Json *memberTable = member.is_object() ? jsonValue(member, "table") : nullptr;
            if (const auto id = memberTable ? wholeAt(*memberTable, "id") : std::nullopt) {
                present.insert(*id);
            }
        }
        return std::all_of(tables.begin(), tables.end(), [&present](qint64 id) { return present.count(id) > 0; });
    };
    return readBackOf(std::move(api), tableId, std::move(inGroup));
}

QCoro::Task<> makeAvailable(PosApi api, qint64 tableId, Checking checking, Checking beforeSend)
{
    return settle(QStringLiteral("available %1").arg(tableId), {tableId},
                  [api, tableId]() { return answered(api.makeTableAvailable(tableId)); }, availableShown(api, tableId),
                  std::move(checking), std::move(beforeSend));
}

QCoro::Task<> reserve(PosApi api, qint64 tableId, Checking checking, Checking beforeSend)
{
    return settle(QStringLiteral("reserve %1").arg(tableId), {tableId}, [api, tableId]() { return answered(api.reserveTable(tableId)); },
                  reservedShown(api, tableId), std::move(checking), std::move(beforeSend));
}

QCoro::Task<> assignWaiter(PosApi api, qint64 tableId, std::optional<Json> waiterId, Checking checking, Checking beforeSend)
{
    const std::optional<qint64> wanted = waiterId ? jsonWhole(*waiterId) : std::nullopt;
    return settle(QStringLiteral("waiter %1 %2").arg(tableId).arg(wanted ? QString::number(*wanted) : QStringLiteral("none")), {tableId},
                  [api, tableId, waiterId]() { return answered(api.assignTableWaiter(tableId, waiterId)); },
                  waiterShown(api, tableId, waiterId), std::move(checking), std::move(beforeSend));
}

QCoro::Task<> transfer(PosApi api, qint64 tableId, qint64 targetId, Checking checking, Checking beforeSend)
{
    return settle(QStringLiteral("transfer %1 %2").arg(tableId).arg(targetId), {tableId, targetId},
                  [api, tableId, targetId]() { return answered(api.transferTable(tableId, targetId)); }, transferShown(api, targetId),
                  std::move(checking), std::move(beforeSend));
}

QCoro::Task<> split(PosApi api, qint64 mergeId, std::optional<qint64> memberTableId, Checking checking, Checking beforeSend)
{
    std::vector<qint64> tables;
    if (memberTableId) {
        tables.push_back(*memberTableId);
    }
    return settle(QStringLiteral("split %1").arg(mergeId), std::move(tables), [api, mergeId]() { return answered(api.splitTable(mergeId)); },
                  splitShown(api, mergeId, memberTableId), std::move(checking), std::move(beforeSend));
}

QCoro::Task<> merge(PosApi api, qint64 tableId, std::vector<qint64> tableIds, QString type,
                    std::optional<qint64> branchId, Json registerId, Json sessionId, Checking checking, Checking beforeSend)
{
    Json body{{"table_ids", tableIds},
              {"type", type.toStdString()},
              {"branch_id", branchId ? Json(*branchId) : Json()},
              {"register_id", std::move(registerId)},
              {"session_id", std::move(sessionId)}};
    QStringList ids;
    for (const qint64 id : tableIds) {
        ids << QString::number(id);
    }
    std::vector<qint64> tables{tableId};
    tables.insert(tables.end(), tableIds.begin(), tableIds.end());
    WriteReadBack readBack = mergeShown(api, tableId, tableIds);
    auto sending = settle(QStringLiteral("merge %1 %2 %3").arg(tableId).arg(ids.join(QLatin1Char(','))).arg(type), tables,
                          [api, tableId, body]() { return answered(api.mergeTable(tableId, body)); }, std::move(readBack),
                          std::move(checking), std::move(beforeSend));
    co_await std::move(sending);
}

QCoro::Task<Json> viewer(bool offline, ApiClient client, std::optional<qint64> branchId, QString tenant,
                         std::optional<qint64> selectedBranch)
{
    const PosCacheStore caches(tenant, selectedBranch);
    if (offline) {
        co_return caches.loadTables().value_or(Json::object());
    }
    auto fetching = PosApi(std::move(client)).tablesViewer(branchId);
    Json tables = co_await std::move(fetching);
    caches.saveTables(tables);
    co_return tables;
}

} // namespace tables

Family<qint64, FutureProvider<Json>> tableDetailProvider(
    [](const qint64 &tableId) {
        return std::make_unique<FutureProvider<Json>>(
            [tableId](Ref &ref) { return PosApi(ref.read(apiClientProvider)).tableDetail(tableId); },
            QStringLiteral("tableDetail"), /*autoDispose=*/true);
    },
    QStringLiteral("tableDetail"));

} // namespace corvane
