#pragma once

// The edge's order push to the tenant's cloud: an order goes to POST /edge/orders, a round to
// POST /edge/orders/<parent uuid>/rounds, both with the edge token alone. Every answer, and the
// lack of one, becomes an outcome: the cloud confirmed the order, refused its content (rejected),
// refused this edge (blocked), or could not take it now (unavailable: it stays queued). The
// cloud deduplicates by the order's uuid, so sending an order again is safe.

#include "core/json.h"
#include "edge/edge_branch_config.h"
#include "edge/edge_cloud_client.h"
#include "edge/edge_orders.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

enum class EdgePushOutcome { confirmed, rejected, blocked, unavailable };

struct EdgePushResult {
    EdgePushOutcome outcome = EdgePushOutcome::unavailable;
    std::optional<qint64> orderId;
    std::optional<QString> referenceNo;
    std::optional<Json> total;
    std::optional<int> status; // none without an HTTP answer
    std::optional<QString> message;
};

class EdgeCloudOrders {
public:
    EdgeCloudOrders(const EdgeBranchConfig &config, const EdgeCloudClients &clients = EdgeCloudClients());

    // Never throws for anything the cloud or the network does.
    QCoro::Task<EdgePushResult> push(EdgeOrder order);
    void close();

    Json body(const EdgeOrder &order) const;
    static Json roundBody(const EdgeOrder &order);
    // "/edge/orders/" + the parent uuid as one path segment + "/rounds": every byte but
    // A-Z a-z 0-9 "-" "_" "~" is percent-encoded, so the uuid can neither add, remove nor climb
    // segments ("." and ".." included).
    static QString roundPath(const QString &parentUuid);

private:
    EdgeBranchConfig config_;
    std::unique_ptr<EdgeCloudClient> client_;
};

} // namespace corvane
