#pragma once

// The central cloud API root, and the two device files of the update check:
//   corvane_update_check  {"at": <last successful check, UTC ISO-8601>, "for_build": 8}
//   corvane_update_grace  {"started_at": <grace start, UTC ISO-8601>, "for_build": 8}
// Both belong to the running build: a file written for another build counts as absent, so an
// installed newer build starts with neither a last check nor a grace period. Both are written
// whole through a temporary file and a rename.

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

// The central cloud API root: the environment value CORVANE_CENTRAL_URL when set (tests, the
// sample cloud), else the build's value. Any trailing "/" is dropped.
QString centralApiRoot();
// The build's own value of the root.
QString buildCentralApiRoot();
// True when `root` names the local machine ("localhost" or "127.0.0.1").
bool isCentralUrlMisconfigured(const QString &root);
// Whether the build's root names the local machine: a release built without a real root.
bool isCentralUrlMisconfigured();

class UpdateGraceStore {
public:
    static QString filePath();
    // The stored start of the grace period in UTC. None without a file, for a file that is not
    // a JSON object, that cannot be read, whose start does not parse, or whose start lies after
    // `now` (both logged: such a file must neither close sales for ever nor reopen them; the
    // next verified mandatory answer writes a fresh start). A file of another build is removed.
    static std::optional<QDateTime> loadStart(const QDateTime &now);
    // The stored start, or writes `now` as the start and returns it in UTC.
    static QDateTime markSeen(const QDateTime &now);
    // Removes the file when it exists; failures are ignored.
    static void clear();
};

class UpdateCacheStore {
public:
    static QString filePath();
    // The time of the last successful check in UTC; none without a usable file of this build.
    static std::optional<QDateTime> lastCheckedAt();
    // Writes the time of a successful check; failures are ignored.
    static void record(const QDateTime &at);
};

} // namespace corvane
