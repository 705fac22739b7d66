/*
 * Builds the texts of the sync state and report, and derives the next state from the present one.
 */
#include "data/sync/sync_state.h"

namespace corvane {

// With 2 orders created, 1 already held and 5 products pulled this gives "SyncReport(pushed: 2/3,
// pulled: 5)".
QString SyncReport::text() const
{
    return QStringLiteral("SyncReport(pushed: %1/%2, pulled: %3)")
        .arg(orders.pushed)
        .arg(orders.pushed + orders.existing)
        .arg(products.pulled);
}

QString syncPhaseName(SyncPhase phase)
{
    switch (phase) {
    case SyncPhase::idle:
        return QStringLiteral("idle");
    case SyncPhase::syncing:
        return QStringLiteral("syncing");
    case SyncPhase::offline:
        return QStringLiteral("offline");
    case SyncPhase::unauthorized:
        return QStringLiteral("unauthorized");
    case SyncPhase::error:
        // Leaves the switch for the return below, which also covers a value outside the enum.
        break;
    }
    return QStringLiteral("error");
}

SyncEngineState SyncEngineState::copyWith(SyncPhase nextPhase, std::optional<QString> nextMessage) const
{
    SyncEngineState next = *this;
    next.phase = nextPhase;
    // Replaced even when the caller passes none, so moving to syncing clears the old failure text.
    next.message = std::move(nextMessage);
    return next;
}

QString SyncEngineState::text() const
{
    const QString time = lastSynced ? lastSynced->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                    : QStringLiteral("null");
    return QStringLiteral("SyncEngineState(%1, lastSynced: %2, %3)")
        .arg(syncPhaseName(phase), time, message.value_or(QString()));
}

} // namespace corvane
