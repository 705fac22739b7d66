/*
 * Moves stored orders to the cloud and writes each result back to the store. drain() walks a
 * snapshot of the queued orders and pushOne() takes a single order; both hand over to push(),
 * which saves the order as pushing, awaits the client and saves the state that the outcome calls
 * for. The draining flag is shared by the whole process, while client instances belong to one call
 * and are closed when it ends. Each await may outlast the store, so nothing may touch the store
 * after one until storeOwner_ has been checked.
 */
#include "edge/edge_queue.h"

#include "core/diagnostics.h"
#include "edge/edge_paths.h"

#include <QStringList>

namespace corvane {

namespace {
bool queueDraining = false;

// Closes the client, and clears the running flag of a drain, on every way out.
struct QueueClientCloser {
    EdgeCloudOrders *client = nullptr;
    bool endsDrain = false;
    ~QueueClientCloser()
    {
        if (client) {
            client->close();
        }
        if (endsDrain) {
            queueDraining = false;
        }
    }
};

QString drainReportText(const Json &report)
{
    QStringList pairs;
    for (const auto &[key, value] : report.items()) {
        pairs << toQString(key) + QStringLiteral(": ") + jsonText(value);
    }
    return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}
} // namespace

// With no default case, a compiler that checks enum switches can point here when an outcome is
// added.
void EdgeDrainReport::record(EdgePushOutcome outcome)
{
    switch (outcome) {
    case EdgePushOutcome::confirmed:
        ++confirmed;
        break;
    case EdgePushOutcome::rejected:
        ++rejected;
        break;
    case EdgePushOutcome::blocked:
        ++blocked;
        break;
    case EdgePushOutcome::unavailable:
        ++unavailable;
        break;
    }
}

Json EdgeDrainReport::toJson() const
{
    Json json = Json::object();
    if (skipped) {
        json["skipped"] = true;
    }
    if (reason) {
        json["reason"] = reason->toStdString();
    }
    // Counts the pushes with a recorded outcome and leaves out orders that were already handled: 3
    // confirmed, 1 rejected and 2 already handled give attempted 4 and already_handled 2.
    json["attempted"] = confirmed + rejected + blocked + unavailable;
    json["confirmed"] = confirmed;
    json["rejected"] = rejected;
    json["blocked"] = blocked;
    json["unavailable"] = unavailable;
    if (alreadyHandled > 0) {
        json["already_handled"] = alreadyHandled;
    }
    if (stoppedEarly) {
        json["stopped_early"] = true;
    }
    return json;
}

EdgeQueue::EdgeQueue(EdgeOrderStore &store, QPointer<QObject> storeOwner, EdgeBranchConfig config, ClientFactory factory,
                     ClockFunction clock)
    : store_(store), storeOwner_(std::move(storeOwner)), config_(std::move(config)), factory_(std::move(factory)),
      clock_(std::move(clock))
{
}

bool EdgeQueue::isDraining()
{
    return queueDraining;
}

// The order comes by value, so it lives in the coroutine's own frame across the await. The client
// comes by reference and must be kept alive by the caller until the push ends, as both callers do
// by awaiting it while they own the client.
QCoro::Task<EdgePushOutcome> EdgeQueue::push(EdgeCloudOrders &client, EdgeOrder order)
{
    EdgeOrder pushing = order;
    pushing.state = EdgeOrderSyncState::pushing;
    // The attempt is counted before the cloud answers, so interrupted pushes count too: an order
    // at 2 is saved as pushing with 3 and keeps 3 if it returns to queued.
    pushing.attempts += 1;
    pushing.lastError.reset();
    pushing.lastErrorStatus.reset();
    // The steps of a push need not outlive a power cut: if one is lost, the order comes back
    // queued (or mid-push) and its uuid is pushed again, which the cloud answers as the order it
    // already has.
    pushing = store_.save(pushing, EdgeSaveMode::atomicOnly);

    const EdgePushResult result = co_await client.push(pushing);
    // The owner's end means the store may be gone, so the outcome is dropped here, even a
    // confirmation, and the order stays saved as pushing.
    if (!storeOwner_) {
        co_return EdgePushOutcome::unavailable;
    }
    EdgeOrder outcome = pushing;
    switch (result.outcome) {
    case EdgePushOutcome::confirmed:
        outcome.state = EdgeOrderSyncState::confirmed;
        outcome.cloudOrderId = result.orderId;
        outcome.referenceNo = result.referenceNo;
        outcome.serverTotal = result.total;
        outcome.confirmedAt = clock_().toUTC();
        outcome.lastError.reset();
        outcome.lastErrorStatus.reset();
        break;
    // A rejected order leaves the queue: drain() takes only queued orders and retryBlocked() only
    // blocked ones, which leaves pushOne() to send it again.
    case EdgePushOutcome::rejected:
        outcome.state = EdgeOrderSyncState::rejected;
        outcome.lastError = result.message;
        outcome.lastErrorStatus = result.status;
        break;
    case EdgePushOutcome::blocked:
        outcome.state = EdgeOrderSyncState::blocked;
        outcome.lastError = result.message.value_or(QStringLiteral("the cloud refused this Edge"));
        outcome.lastErrorStatus = result.status;
        break;
    // No verdict on the order was reached, so it goes back to queued for a later drain, with the
    // reason kept beside it.
    case EdgePushOutcome::unavailable:
        outcome.state = EdgeOrderSyncState::queued;
        outcome.lastError = result.message.value_or(QStringLiteral("unavailable"));
        outcome.lastErrorStatus = result.status;
        break;
    }
    store_.save(outcome, EdgeSaveMode::atomicOnly);
    co_return result.outcome;
}

QCoro::Task<EdgeDrainReport> EdgeQueue::drain()
{
    EdgeDrainReport report;
    if (!config_.canPushOrders()) {
        report.skipped = true;
        report.reason = QStringLiteral("no_edge_credential");
        co_return report;
    }
    if (queueDraining) {
        report.skipped = true;
        report.reason = QStringLiteral("already_draining");
        co_return report;
    }
    // No await lies between the test above and this line, so another drain on the same thread
    // cannot start in between.
    queueDraining = true;
    // Locals end in reverse order: the client is closed, then destroyed, then the flag cleared.
    QueueClientCloser drainEnds{nullptr, true};
    const std::unique_ptr<EdgeCloudOrders> client = factory_(config_);
    QueueClientCloser closer{client.get(), false};
    const QList<EdgeOrder> orders = store_.drainable();
    Diagnostics::note(QStringLiteral("edge: draining %1 order(s)").arg(orders.size()));
    for (const EdgeOrder &listed : orders) {
        // Other work can run during each await, so the listed copy may be out of date. The order
        // is read again and skipped if it has gone or is no longer queued.
        const auto current = store_.find(listed.uuid);
        if (!current || current->state != EdgeOrderSyncState::queued) {
            ++report.alreadyHandled;
            continue;
        }
        const EdgePushOutcome outcome = co_await push(*client, *current);
        // Must come before anything else uses the store; the report returned here does not count
        // the push that was just cut off.
        if (!storeOwner_) {
            co_return report;
        }
        report.record(outcome);
        // Only a block ends the walk; a rejected or unavailable order does not hold up the next.
        // With five queued orders that give confirmed, unavailable and blocked, attempted is 3 and
        // the last two stay queued.
        if (outcome == EdgePushOutcome::blocked) {
            report.stoppedEarly = true;
            break;
        }
    }
    Diagnostics::note(QStringLiteral("edge: drain finished — ") + drainReportText(report.toJson()));
    co_return report;
}

QCoro::Task<std::optional<EdgePushOutcome>> EdgeQueue::pushOne(QString uuid)
{
    const auto order = store_.find(uuid);
    if (!order) {
        co_return std::nullopt;
    }
    // Checked before the configuration, so a confirmed order is reported as such even where
    // pushing is impossible, and it is never sent again.
    if (order->state == EdgeOrderSyncState::confirmed) {
        co_return EdgePushOutcome::confirmed;
    }
    if (!config_.canPushOrders()) {
        co_return std::nullopt;
    }
    // Brings the order back into the queue whatever unconfirmed state it was in; push() is then
    // given the order as the store holds it after that.
    const EdgeOrder queued = store_.enqueue(*order, clock_());
    const std::unique_ptr<EdgeCloudOrders> client = factory_(config_);
    // Declared after the client so that it ends first and closes the client before it is
    // destroyed.
    QueueClientCloser closer{client.get(), false};
    co_return co_await push(*client, *store_.find(queued.uuid));
}

int EdgeQueue::retryBlocked()
{
    int released = 0;
    // Walks a copy, because save() below changes the store during the loop.
    for (const EdgeOrder &order : QList<EdgeOrder>(store_.orders())) {
        if (order.state != EdgeOrderSyncState::blocked) {
            continue;
        }
        EdgeOrder queued = order;
        queued.state = EdgeOrderSyncState::queued;
        // An order that already has a queue time keeps it; only a missing one is set to now.
        if (!queued.queuedAt) {
            queued.queuedAt = clock_().toUTC();
        }
        queued.lastError.reset();
        queued.lastErrorStatus.reset();
        store_.save(queued);
        ++released;
    }
    return released;
}

Json EdgeQueue::status() const
{
    Json counts = Json::object();
    const auto byState = store_.countsByState();
    for (const EdgeOrderSyncState state : kEdgeOrderSyncStates) {
        // Each listed state gets a key, also at zero. The enum value serves as the index, so it
        // must stay within the array; at() throws otherwise.
        counts[edgeOrderSyncStateName(state).toStdString()] = byState.at(static_cast<std::size_t>(state));
    }
    const QList<EdgeOrder> queued = store_.drainable();
    Json json = Json::object();
    json["branch_id"] = store_.branchId();
    json["can_push"] = config_.canPushOrders();
    json["draining"] = queueDraining;
    json["counts"] = std::move(counts);
    json["queued"] = queued.size();
    // Takes the first drainable order, with its placing time if no queue time was set, and gives
    // null when nothing is queued.
    json["oldest_queued_at"] =
        queued.isEmpty() ? Json() : Json(edgeTimeText(queued.first().queuedAt.value_or(queued.first().placedAt)).toStdString());
    json["foreign_held_back"] = store_.foreignHeldBack();
    return json;
}

} // namespace corvane
