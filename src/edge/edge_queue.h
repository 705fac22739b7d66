#pragma once

// The push queue: orders reach the cloud only when a tablet asks. A drain pushes every queued
// order in push order and stops at the first refusal of this edge (blocked); a push sends one
// order in any state but confirmed; a release puts the blocked orders back into the queue. An
// order is saved as `pushing` (attempts + 1) before the cloud is asked, so an edge stopped in the
// middle finds it at its next start and queues it again; the cloud deduplicates by uuid.
//
// The store belongs to someone else (the edge's runtime) and may go while a push waits on the
// cloud: `storeOwner` is an object that is gone before the store is (the server, which the
// runtime destroys first). After each await a step checks it and, once it is gone, ends without
// touching the store (the order stays as saved before the push, `pushing`, and is queued again at
// the next start).

#include "core/json.h"
#include "edge/edge_branch_config.h"
#include "edge/edge_cloud_orders.h"
#include "edge/edge_orders.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

struct EdgeDrainReport {
    bool skipped = false;
    std::optional<QString> reason;
    int confirmed = 0;
    int rejected = 0;
    int blocked = 0;
    int unavailable = 0;
    int alreadyHandled = 0;
    bool stoppedEarly = false;

    void record(EdgePushOutcome outcome);
    Json toJson() const;
};

class EdgeQueue {
public:
    using ClientFactory = std::function<std::unique_ptr<EdgeCloudOrders>(const EdgeBranchConfig &)>;
    using ClockFunction = std::function<QDateTime()>;

    EdgeQueue(EdgeOrderStore &store, QPointer<QObject> storeOwner, EdgeBranchConfig config, ClientFactory factory,
              ClockFunction clock);

    // Throws when the store cannot write (the running flag is cleared first).
    QCoro::Task<EdgeDrainReport> drain();
    // None for an unknown order or a configuration that cannot push.
    QCoro::Task<std::optional<EdgePushOutcome>> pushOne(QString uuid);
    // The blocked orders back to queued; gives how many.
    int retryBlocked();
    // Whether a drain is running (one flag for every queue of the process).
    static bool isDraining();

    // The queue's state for GET /edge/v1/queue.
    Json status() const;

private:
    QCoro::Task<EdgePushOutcome> push(EdgeCloudOrders &client, EdgeOrder order);

    EdgeOrderStore &store_;
    QPointer<QObject> storeOwner_;
    EdgeBranchConfig config_;
    ClientFactory factory_;
    ClockFunction clock_;
};

} // namespace corvane
