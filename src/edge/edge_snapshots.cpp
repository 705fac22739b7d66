/*
 * Turns snapshots into JSON and back, and keeps one file per resource. save() writes the stored
 * form; load() reads it, has tryParse() check it, and returns it only if it belongs to the
 * requested branch. The wire form is built separately because the age depends on the moment of
 * answering and is never stored.
 */
#include "edge/edge_snapshots.h"

#include "core/diagnostics.h"
#include "edge/edge_paths.h"

#include <QFileInfo>

namespace corvane {

qint64 EdgeSnapshot::ageAt(const QDateTime &time) const
{
    return fetchedAt.msecsTo(time.toUTC());
}

Json EdgeSnapshot::toJson() const
{
    Json json{{"resource", resource.toStdString()},
              {"branch_id", branchId},
              {"fetched_at", edgeTimeText(fetchedAt).toStdString()}};
    // Without a version the key is left out, not written as null.
    if (version) {
        json["version"] = version->toStdString();
    }
    json["data"] = data;
    return json;
}

Json EdgeSnapshot::toWireJson(const QDateTime &now) const
{
    Json json{{"resource", resource.toStdString()},
              {"branch_id", branchId},
              {"fetched_at", edgeTimeText(fetchedAt).toStdString()},
              // Whole seconds, the fraction cut off (towards zero, also when negative).
              {"age_seconds", ageAt(now) / 1000}};
    // An age of 61999 ms goes out as 61, one of -1500 ms as -1.
    if (version) {
        json["version"] = version->toStdString();
    }
    json["data"] = data;
    return json;
}

std::optional<EdgeSnapshot> EdgeSnapshot::tryParse(const Json &value)
{
    const auto resource = jsonOptString(value, "resource");
    const Json *branch = jsonFind(value, "branch_id");
    const QDateTime fetched = parseEdgeTime(jsonTextOf(value, "fetched_at"));
    // Resource, branch and time are required, and a branch id of "7" or 7.5 is refused. Data and
    // version may be absent.
    if (!resource || !branch || !branch->is_number_integer() || !fetched.isValid()) {
        return std::nullopt;
    }
    EdgeSnapshot snapshot;
    snapshot.resource = *resource;
    snapshot.branchId = branch->get<qint64>();
    snapshot.fetchedAt = fetched;
    if (const Json *data = jsonFind(value, "data")) {
        snapshot.data = *data;
    }
    snapshot.version = jsonOptString(value, "version");
    return snapshot;
}

// This one list drives both the refresh loop and isKnown(), so a name added here is fetched and
// served at once.
const QStringList &EdgeSnapshotStore::resources()
{
    static const QStringList names = {QStringLiteral("tables"),     QStringLiteral("printers"),
                                      QStringLiteral("products"),   QStringLiteral("categories"),
                                      QStringLiteral("menu"),       QStringLiteral("waiters")};
    return names;
}

bool EdgeSnapshotStore::isKnown(const QString &resource)
{
    return resources().contains(resource);
}

void EdgeSnapshotStore::save(const EdgeSnapshot &snapshot) const
{
    writeEdgeFile(EdgePaths::snapshotFile(snapshot.resource), dumpJson(snapshot.toJson()));
}

std::optional<EdgeSnapshot> EdgeSnapshotStore::load(const QString &resource, qint64 branchId) const
{
    std::optional<Json> value;
    // Any read error is noted and becomes none, so a damaged file does not fail the request.
    try {
        value = readEdgeJson(EdgePaths::snapshotFile(resource));
        if (!value) {
            return std::nullopt;
        }
    } catch (...) {
        Diagnostics::note(QStringLiteral("edge: ") + resource + QStringLiteral(" snapshot unreadable — treating as absent"));
        return std::nullopt;
    }
    auto snapshot = EdgeSnapshot::tryParse(*value);
    if (!snapshot) {
        return std::nullopt;
    }
    // The file name carries no branch, so after a change from branch 3 to 5 the old file is still
    // found; it stays until a save replaces it.
    if (snapshot->branchId != branchId) {
        Diagnostics::note(QStringLiteral("edge: discarding ") + resource + QStringLiteral(" snapshot from another branch"));
        return std::nullopt;
    }
    return snapshot;
}

} // namespace corvane
