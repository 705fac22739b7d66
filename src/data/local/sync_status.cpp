/*
 * Turns a sync state into its display and stored texts and reads the stored form back; the two
 * forms differ only for pendingPush.
 */
#include "data/local/sync_status.h"

namespace corvane {

QString SyncStatus::name() const
{
    switch (kind_) {
    case synced:
        return QStringLiteral("synced");
    case pendingPush:
        return QStringLiteral("pendingPush");
    case conflict:
        return QStringLiteral("conflict");
    }
    return QStringLiteral("synced");
}

QString SyncStatus::wire() const
{
    switch (kind_) {
    case synced:
        return QStringLiteral("synced");
    case pendingPush:
        return QStringLiteral("pending_push");
    case conflict:
        return QStringLiteral("conflict");
    }
    return QStringLiteral("synced");
}

QString SyncStatus::toString() const
{
    return QStringLiteral("SyncStatus.") + name();
}

// Tries each kind's wire() text, so both directions share one spelling. Any other text, even
// "pendingPush" without the underscore, gives synced.
SyncStatus SyncStatus::fromWire(const QString &text)
{
    for (const Kind kind : values) {
        if (SyncStatus(kind).wire() == text) {
            return kind;
        }
    }
    return synced;
}

} // namespace corvane
