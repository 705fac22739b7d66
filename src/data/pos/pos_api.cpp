#include "data/pos/pos_api.h"

namespace corvane {

namespace {
Json branchQuery(std::optional<qint64> branchId)
{
    Json query = Json::object();
    if (branchId) {
        query["branch_id"] = *branchId;
    }
    return query;
}
} // namespace

QCoro::Task<Json> PosApi::configuration(QString cartId, std::optional<qint64> branchId) const
{
    const Json answer = co_await client_.get(QStringLiteral("pos/viewer/") + pathSegment(cartId) +
                                                 QStringLiteral("/configuration"),
                                             branchQuery(branchId));
    co_return mapOrEmpty(answer);
}

QCoro::Task<Json> PosApi::menuItems(QString cartId, qint64 menuId) const
{
    const Json answer = co_await client_.get(QStringLiteral("pos/viewer/") + pathSegment(cartId) +
                                             QStringLiteral("/menu-items/") + QString::number(menuId));
    co_return mapOrEmpty(answer);
}

QCoro::Task<Json> PosApi::tablesViewer(std::optional<qint64> branchId) const
{
    const Json answer = co_await client_.get(QStringLiteral("tables/viewer"), branchQuery(branchId));
    co_return mapOrEmpty(answer);
}

} // namespace corvane
