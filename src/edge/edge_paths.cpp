/*
 * Builds the paths of the edge's files and reads, writes and time-stamps their content. Each path
 * is derived from root(), which makes the folder before handing it out, so even asking for a name
 * can touch the disk and throw. Failures reported by the device-file helpers as false or empty
 * become exceptions here, and only a file that does not exist is passed on as an empty result.
 */
#include "edge/edge_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace corvane {

namespace {
QString folder(const QString &path)
{
    if (!ensureDir(path)) {
        throw std::runtime_error("edge: cannot create folder " + path.toStdString());
    }
    return path;
}

QString inRoot(const QString &name)
{
    return EdgePaths::root() + QLatin1Char('/') + name;
}
} // namespace

QString EdgePaths::root()
{
    const QString support = appSupportDir();
    if (support.isEmpty()) {
        throw std::runtime_error("edge: no application-support folder");
    }
    return folder(support + QStringLiteral("/edge"));
}

QString EdgePaths::identityFile() { return inRoot(QStringLiteral("identity.json")); }
QString EdgePaths::keyFile() { return inRoot(QStringLiteral("edge_key.pem")); }
QString EdgePaths::certFile() { return inRoot(QStringLiteral("edge_cert.pem")); }
QString EdgePaths::devicesFile() { return inRoot(QStringLiteral("devices.json")); }
QString EdgePaths::staffSessionsFile() { return inRoot(QStringLiteral("staff_sessions.json")); }
QString EdgePaths::branchConfigFile() { return inRoot(QStringLiteral("branch.json")); }
QString EdgePaths::preferencesFile() { return inRoot(QStringLiteral("preferences.json")); }
QString EdgePaths::knownTabletsFile() { return inRoot(QStringLiteral("known_tablets.json")); }

QString EdgePaths::ordersDir()
{
    // inRoot() has already made the edge folder through root(), so this call only has the last
    // level left to make.
    return folder(inRoot(QStringLiteral("orders")));
}

QString EdgePaths::orderFile(const QString &uuid)
{
    return ordersDir() + QLatin1Char('/') + uuid + QStringLiteral(".json");
}

QString EdgePaths::snapshotFile(const QString &resource)
{
    return inRoot(QStringLiteral("snapshot_") + resource + QStringLiteral(".json"));
}

void writeEdgeFile(const QString &path, const QByteArray &content, FileMode mode)
{
    if (!writeDeviceFile(path, content, mode)) {
        throw std::runtime_error("edge: cannot write " + path.toStdString());
    }
}

std::optional<Json> readEdgeJson(const QString &path)
{
    // Absence is checked first because callers treat it as a normal state; past this point a
    // failed read and a failed parse both end in the same exception.
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    const auto bytes = readDeviceFile(path);
    auto value = bytes ? parseJson(*bytes) : std::nullopt;
    if (!value) {
        throw std::runtime_error("edge: " + path.toStdString() + " is unreadable");
    }
    return value;
}

QString edgeTimeText(const QDateTime &time)
{
    // Converting to UTC first makes Qt close the text with "Z" instead of an offset: 12:30 at
    // +02:00 is written as 10:30:00.000Z.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime parseEdgeTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        time = QDateTime::fromString(text, Qt::ISODate);
    }
    // Qt takes a text without "Z" or an offset as local time, so toUTC() shifts it by the
    // machine's own offset.
    return time.isValid() ? time.toUTC() : QDateTime();
}

} // namespace corvane
