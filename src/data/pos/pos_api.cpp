/*
 * Each call builds a GET from a path and, where it takes a branch, a query, awaits the JSON, then
 * lets readMap settle what a non-object becomes.
 */
#include "data/pos/pos_api.h"

namespace corvane {

namespace {

const QString kNotAMap = QStringLiteral("The register answer was not a JSON object");

Json branchQuery(std::optional<qint64> branchId)
{
    Json query = Json::object();
    // Tests presence, not value: branch 0 is still sent, and no branch leaves the query empty.
    if (branchId) {
        query["branch_id"] = *branchId;
    }
    return query;
}

// The answer as a map, by the rule of `answers`.
Json readMap(Json answer, PosApi::Answers answers)
{
    if (answer.is_object()) {
        return answer;
    }
    if (answers == PosApi::Answers::mapsOnly) {
        // The kind is http, not network, so a caller that goes offline on network failures does
        // not take this for an unreachable cloud.
        throw ApiException(ApiErrorKind::http, kNotAMap, std::nullopt, std::move(answer));
    }
    return Json::object();
}

} // namespace

QCoro::Task<Json> PosApi::configuration(QString cartId, std::optional<qint64> branchId) const
{
    auto request = client_.get(QStringLiteral("pos/viewer/") + pathSegment(cartId) + QStringLiteral("/configuration"),
                               branchQuery(branchId));
    Json answer = co_await std::move(request);
    co_return readMap(std::move(answer), answers_);
}

QCoro::Task<Json> PosApi::menuItems(QString cartId, qint64 menuId) const
{
    // Only the cart id is text needing pathSegment; menu 12 simply ends the path as
    // "/menu-items/12".
    auto request = client_.get(QStringLiteral("pos/viewer/") + pathSegment(cartId) + QStringLiteral("/menu-items/") +
                               QString::number(menuId));
    Json answer = co_await std::move(request);
    co_return readMap(std::move(answer), answers_);
}

QCoro::Task<Json> PosApi::tablesViewer(std::optional<qint64> branchId) const
{
    auto request = client_.get(QStringLiteral("tables/viewer"), branchQuery(branchId));
    Json answer = co_await std::move(request);
    co_return readMap(std::move(answer), answers_);
}

} // namespace corvane
