#pragma once

// The edge's reader of the tenant's cloud: the six snapshot resources, the branch's open register
// sessions and one table's active order. Tables, printers, products and categories are read with
// the branch configuration's cloud token; menu, waiters, sessions and active orders with the edge
// token alone (X-Edge-Token, no Authorization). Every failure gives none with a note: a cloud
// read never fails its caller. One source serves one job and is closed after it.

#include "core/json.h"
#include "edge/edge_branch_config.h"
#include "edge/edge_cloud_client.h"
#include "edge/edge_snapshots.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

struct EdgeOpenSession {
    qint64 registerId = 0;
    std::optional<QString> registerName;
    qint64 sessionId = 0;
    bool operator==(const EdgeOpenSession &) const = default;
};

struct EdgeActiveOrderReply {
    Json body = Json::object();
    int status = 0;
};

class EdgeCloudSource {
public:
    EdgeCloudSource(const EdgeBranchConfig &config, const EdgeCloudClients &clients = EdgeCloudClients());

    static bool usesEdgeCredential(const QString &resource);

    // The resource's snapshot as the cloud gives it now, or none.
    QCoro::Task<std::optional<EdgeSnapshot>> fetch(QString resource);
    QCoro::Task<std::optional<QList<EdgeOpenSession>>> fetchOpenSessions();
    // Whatever the cloud answers for the table (its status and "body" object), or none without
    // an answer or without the edge credential.
    QCoro::Task<std::optional<EdgeActiveOrderReply>> fetchActiveOrder(qint64 tableId);
    // Cancels what is in flight.
    void close();

private:
    QCoro::Task<EdgeCloudAnswer> getWithEdgeCredential(QString path);

    EdgeBranchConfig config_;
    std::unique_ptr<EdgeCloudClient> client_;
};

} // namespace corvane
