#pragma once

// The last good copy of each of the six branch resources tablets read from the edge (tables,
// printers, products, categories, menu, waiters), one snapshot file each, served with its age.
// The store has no state of its own: it reads and writes the files.

#include "core/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

class EdgeSnapshot {
public:
    QString resource;
    qint64 branchId = 0;
    QDateTime fetchedAt; // UTC
    Json data;
    std::optional<QString> version;

    // Time from the fetch to `time`, in milliseconds (negative when the clock went back).
    qint64 ageAt(const QDateTime &time) const;
    Json toJson() const;
    // The stored form with "age_seconds" (whole seconds, the fraction cut off) after the time.
    Json toWireJson(const QDateTime &now) const;
    static std::optional<EdgeSnapshot> tryParse(const Json &value);
};

class EdgeSnapshotStore {
public:
    // The six resources, in refresh order.
    static const QStringList &resources();
    static bool isKnown(const QString &resource);
    // Writes the snapshot's file whole; throws when it cannot.
    void save(const EdgeSnapshot &snapshot) const;
    // The stored snapshot of the resource for the branch, or none (another branch's is noted and
    // left on disk).
    std::optional<EdgeSnapshot> load(const QString &resource, qint64 branchId) const;
};

} // namespace corvane
