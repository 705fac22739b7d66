#pragma once

// The one namer of the edge role's files. Everything the edge keeps lies in the "edge" folder of
// the application-support folder; every store reaches its file through these functions. Each
// call creates the edge folder (with its parents) when it is missing, never the file itself, and
// throws std::runtime_error when the folder cannot be had.
//
// Writes: every edge file is replaced whole through a temporary file, flushed to the disk and
// renamed into place, so a power cut leaves the old or the new content; files that hold keys or
// token hashes are created readable by the owner only from their first byte.

#include "core/json.h"
#include "core/paths.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

class EdgePaths {
public:
    static QString root();
    static QString identityFile();
    static QString keyFile();
    static QString certFile();
    static QString devicesFile();
    static QString staffSessionsFile();
    static QString branchConfigFile();
    static QString preferencesFile();
    static QString knownTabletsFile();
    // The "orders" folder, created with its parents on every call.
    static QString ordersDir();
    static QString orderFile(const QString &uuid);
    static QString snapshotFile(const QString &resource);
};

// Replaces an edge file whole (temporary file, flush, rename); throws std::runtime_error naming
// the file when that fails.
void writeEdgeFile(const QString &path, const QByteArray &content, FileMode mode = FileMode::Normal);

// The JSON of an edge file: none when the file does not exist; throws std::runtime_error when it
// cannot be read or holds no JSON (each store notes that in its own words).
std::optional<Json> readEdgeJson(const QString &path);

// Edge times: UTC ISO-8601 with milliseconds and a closing "Z"; parsing gives an invalid time
// when the text is not one.
QString edgeTimeText(const QDateTime &time);
QDateTime parseEdgeTime(const QString &text);

} // namespace corvane
