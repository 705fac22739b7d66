#pragma once

// The sync state of a row of the four synchronised tables (products, orders, customers, cash
// movements), stored in their "sync_status" column as its wire text.

#include <QString>

#include <array>
#include <cstddef>

namespace corvane {

class SyncStatus {
public:
    enum Kind : int {
        // the row agrees with the cloud
        synced = 0,
        // written on the till and waiting for the push
        pendingPush = 1,
        // a product changed locally and in the cloud; the cloud's copy waits in conflict_data
        conflict = 2,
    };
    static constexpr std::array<Kind, 3> values{synced, pendingPush, conflict};

    constexpr SyncStatus(Kind kind = synced) : kind_(kind) {}
    constexpr operator Kind() const { return kind_; }

    int index() const { return static_cast<int>(kind_); }
    // "synced", "pendingPush", "conflict"
    QString name() const;
    // The stored text: "synced", "pending_push", "conflict".
    QString wire() const;
    // "SyncStatus." followed by the name.
    QString toString() const;
    // The first value whose stored text equals `text` exactly; synced when none does.
    static SyncStatus fromWire(const QString &text);

private:
    Kind kind_;
};

// The one converter of the sync_status columns.
struct SyncStatusConverter {
    static QString toSql(SyncStatus status) { return status.wire(); }
    static SyncStatus fromSql(const QString &text) { return SyncStatus::fromWire(text); }
};

inline size_t qHash(SyncStatus status, size_t seed = 0)
{
    return seed ^ (static_cast<size_t>(status.index()) + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}

} // namespace corvane
