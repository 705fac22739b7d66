#pragma once

// The cloud register endpoints. A stateless table over the API client: every call goes through
// it (root, headers, token, error mapping) and gives the unwrapped answer as a map. An answer
// that is not a map gives the empty map, or, for a PosApi made with Answers::mapsOnly (the
// callers that save the answer as a cache), fails. Failures are the client's ApiExceptions.

#include "core/json.h"
#include "data/remote/api_client.h"

#include <QString>

#include <optional>

namespace corvane {

class PosApi {
public:
    enum class Answers {
        mapOrEmpty, // an answer that is not a map gives the empty map
        mapsOnly,   // an answer that is not a map (a captive portal's page, a null body) fails
    };

    explicit PosApi(ApiClient client, Answers answers = Answers::mapOrEmpty)
        : client_(std::move(client)), answers_(answers)
    {
    }

    // GET pos/viewer/<cart id>/configuration, with branch_id only when given.
    QCoro::Task<Json> configuration(QString cartId, std::optional<qint64> branchId = std::nullopt) const;
    // GET pos/viewer/<cart id>/menu-items/<menu id>.
    QCoro::Task<Json> menuItems(QString cartId, qint64 menuId) const;
    // GET tables/viewer, with branch_id only when given.
    QCoro::Task<Json> tablesViewer(std::optional<qint64> branchId = std::nullopt) const;

private:
    ApiClient client_;
    Answers answers_;
};

} // namespace corvane
