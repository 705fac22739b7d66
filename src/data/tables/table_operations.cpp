#include "data/tables/table_operations.h"

#include "data/register/pos_cache_store.h"

namespace corvane {

namespace tables {

QCoro::Task<> merge(PosApi api, qint64 tableId, std::vector<qint64> tableIds, QString type,
                    std::optional<qint64> branchId, Json registerId, Json sessionId)
{
    Json body{{"table_ids", tableIds},
              {"type", type.toStdString()},
              {"branch_id", branchId ? Json(*branchId) : Json()},
              {"register_id", std::move(registerId)},
              {"session_id", std::move(sessionId)}};
    auto sending = api.mergeTable(tableId, std::move(body));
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
