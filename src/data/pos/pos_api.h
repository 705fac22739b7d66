#pragma once

// The cloud register endpoints. A stateless table over the API client: every call goes through
// it (root, headers, token, error mapping) and gives the unwrapped answer as a map (an answer
// that is not a map gives the empty map). Failures are the client's ApiExceptions, unchanged.

#include "core/json.h"
#include "data/remote/api_client.h"

#include <QString>

#include <optional>

namespace corvane {

class PosApi {
public:
    explicit PosApi(ApiClient client) : client_(std::move(client)) {}

    // GET pos/viewer/<cart id>/configuration, with branch_id only when given.
    QCoro::Task<Json> configuration(QString cartId, std::optional<qint64> branchId = std::nullopt) const;
    // GET pos/viewer/<cart id>/menu-items/<menu id>.
    QCoro::Task<Json> menuItems(QString cartId, qint64 menuId) const;
    // GET tables/viewer, with branch_id only when given.
    QCoro::Task<Json> tablesViewer(std::optional<qint64> branchId = std::nullopt) const;

private:
    ApiClient client_;
};

} // namespace corvane
