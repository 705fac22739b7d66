#pragma once

// The outcome of sync runs as the screens see it: what one run did (SyncReport) and the shared
// sync state (SyncEngineState) that the sync controller publishes.

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

// The order push of one run: orders the cloud created, and orders it already held.
struct PushResult {
    int pushed = 0;
    int existing = 0;

    bool operator==(const PushResult &) const = default;
};

// The product pull of one run: product records received and applied, over all pages.
struct PullResult {
    int pulled = 0;

    bool operator==(const PullResult &) const = default;
};

struct SyncReport {
    PushResult orders;
    PullResult products;

    bool operator==(const SyncReport &) const = default;
    // "SyncReport(pushed: <pushed>/<pushed + existing>, pulled: <pulled>)"
    QString text() const;
};

enum class SyncPhase {
    idle,         // no run in progress; the last run, if any, succeeded
    syncing,      // a run is in progress
    offline,      // the last run failed because the cloud was unreachable
    unauthorized, // the last run was refused because the sign-in is no longer valid
    error,        // the last run failed for another reason
};

QString syncPhaseName(SyncPhase phase);

struct SyncEngineState {
    SyncPhase phase = SyncPhase::idle;
    // Local time at which the last successful run ended.
    std::optional<QDateTime> lastSynced;
    // The report of the last successful run.
    std::optional<SyncReport> report;
    // The text of the last failure (phases offline, unauthorized and error only).
    std::optional<QString> message;

    bool operator==(const SyncEngineState &) const = default;

    // The same last sync and report with a new phase and message.
    SyncEngineState copyWith(SyncPhase nextPhase, std::optional<QString> nextMessage = std::nullopt) const;
    // "SyncEngineState(<phase>, lastSynced: <time or null>, <message>)"
    QString text() const;
};

} // namespace corvane
