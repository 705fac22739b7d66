/*
 * Keeps the staff sessions of the edge in one list in memory and mirrors it to a JSON file. A
 * sign-in turns the cloud's user object into a session through fromCloud and open; later requests
 * find it again by token and device through resolve, which also drops it once it has idled too
 * long. Calls that add or remove a session rewrite the whole file through persist, while a mere
 * refresh of the last seen time does not. At start, load reads the same form back with the
 * tryParse functions, so toJson and tryParse must agree on their keys.
 */
#include "edge/edge_staff.h"

#include "core/clock.h"
#include "core/diagnostics.h"
#include "edge/edge_devices.h"
#include "edge/edge_paths.h"
#include "edge/edge_protection.h"

#include <QFileInfo>

namespace corvane {

namespace {
std::optional<qint64> staffBranch(const Json &value)
{
    // A bad branch id does not reject the user: it reads as no branch. An unsigned number beyond
    // the qint64 range turns negative in the conversion, so the test below 1 catches it too.
    const Json *branch = jsonFind(value, "branch_id");
    if (!branch || !branch->is_number_integer() || branch->get<qint64>() < 1) {
        return std::nullopt;
    }
    return branch->get<qint64>();
}

// The user without role name and permissions, or none when its id is not a whole number above 0.
std::optional<EdgeStaffUser> staffUserBase(const Json &value)
{
    const Json *id = jsonFind(value, "id");
    if (!id || !id->is_number_integer() || id->get<qint64>() <= 0) {
        return std::nullopt;
    }
    EdgeStaffUser user;
    user.id = id->get<qint64>();
    user.name = jsonTextOf(value, "name");
    user.branchId = staffBranch(value);
    return user;
}

// Keeps order and duplicates; only empty text is dropped, so an entry without a usable name leaves
// no blank permission behind.
void addStaffPermission(QStringList &permissions, const QString &text)
{
    if (!text.isEmpty()) {
        permissions.append(text);
    }
}
} // namespace

Json EdgeStaffUser::toJson() const
{
    // The optional fields are written only when set, so that a missing key reads back as none in
    // tryParse. The permissions list is written even when empty.
    Json json{{"id", id}, {"name", name.toStdString()}};
    if (branchId) {
        json["branch_id"] = *branchId;
    }
    if (roleName) {
        json["role_name"] = roleName->toStdString();
    }
    Json list = Json::array();
    for (const QString &permission : permissions) {
        list.push_back(permission.toStdString());
    }
    json["permissions"] = std::move(list);
    return json;
}

std::optional<EdgeStaffUser> EdgeStaffUser::tryParse(const Json &value)
{
    auto user = staffUserBase(value);
    if (!user) {
        return std::nullopt;
    }
    user->roleName = jsonOptString(value, "role_name");
    if (const Json *list = jsonFind(value, "permissions"); list && list->is_array()) {
        for (const Json &permission : *list) {
            addStaffPermission(user->permissions, jsonText(permission));
        }
    }
    return user;
}

// Differs from tryParse in where the role sits and in the shape of a permission, which may be an
// object with a name or plain text. A role of {"name": "Waiter", "permissions": [{"name": "a"},
// "b"]} gives the role name Waiter and the permissions a and b. A user without a role object is
// still valid, with no role name and no permissions.
std::optional<EdgeStaffUser> EdgeStaffUser::fromCloud(const Json &value)
{
    auto user = staffUserBase(value);
    if (!user) {
        return std::nullopt;
    }
    const Json *role = jsonFind(value, "role");
    if (role && role->is_object()) {
        user->roleName = jsonOptString(*role, "name");
        if (const Json *list = jsonFind(*role, "permissions"); list && list->is_array()) {
            for (const Json &permission : *list) {
                addStaffPermission(user->permissions,
                                   permission.is_object() ? jsonTextOf(permission, "name") : jsonText(permission));
            }
        }
    }
    return user;
}

bool EdgeStaffSession::isExpiredAt(const QDateTime &time) const
{
    // The comparison is strict: idle for exactly 86,400,000 ms is still live, one millisecond more
    // is expired. A clock set back gives a negative span, which counts as live.
    return lastSeenAt.msecsTo(time) > kIdleLimitMs;
}

EdgeStaffSession EdgeStaffSession::touched(const QDateTime &time) const
{
    EdgeStaffSession copy = *this;
    copy.lastSeenAt = time.toUTC();
    return copy;
}

Json EdgeStaffSession::toJson() const
{
    return Json{{"session_hash", sessionHash.toStdString()},
                {"device_id", deviceId.toStdString()},
                {"user", user.toJson()},
                {"cloud_token", EdgeProtection::protect(cloudToken).toStdString()},
                {"created_at", edgeTimeText(createdAt).toStdString()},
                {"last_seen_at", edgeTimeText(lastSeenAt).toStdString()}};
}

Json EdgeStaffSession::toPublicJson() const
{
    return Json{{"user", user.toJson()}, {"created_at", edgeTimeText(createdAt).toStdString()}};
}

// All or nothing: a missing hash, token or user, or an invalid time, rejects the entry. The device
// id is not among the required fields. Both times must be valid because isExpiredAt computes with
// them.
std::optional<EdgeStaffSession> EdgeStaffSession::tryParse(const Json &value)
{
    const auto hash = jsonOptString(value, "session_hash");
    const auto token = jsonOptString(value, "cloud_token");
    const Json *userValue = jsonFind(value, "user");
    const auto user = userValue ? EdgeStaffUser::tryParse(*userValue) : std::nullopt;
    const QDateTime created = parseEdgeTime(jsonTextOf(value, "created_at"));
    const QDateTime seen = parseEdgeTime(jsonTextOf(value, "last_seen_at"));
    if (!hash || !token || !user || !created.isValid() || !seen.isValid()) {
        return std::nullopt;
    }
    // The stored text is the protected form; only its unprotected value goes into the session,
    // since toJson protects it again on the next write.
    const auto cloudToken = EdgeProtection::unprotect(*token);
    if (!cloudToken) {
        return std::nullopt;
    }
    EdgeStaffSession session;
    session.sessionHash = *hash;
    session.deviceId = jsonTextOf(value, "device_id");
    session.user = *user;
    session.cloudToken = *cloudToken;
    session.createdAt = created;
    session.lastSeenAt = seen;
    return session;
}

EdgeStaffStore EdgeStaffStore::load(ClockFunction clock)
{
    EdgeStaffStore store;
    store.clock_ = std::move(clock);
    try {
        const auto value = readEdgeJson(EdgePaths::staffSessionsFile());
        if (!value || !value->is_array()) {
            return store;
        }
        for (const Json &entry : *value) {
            // An entry that does not parse is skipped without losing the others. As persist writes
            // only what is in the list, the skipped entry leaves the file at the next write.
            if (auto session = EdgeStaffSession::tryParse(entry)) {
                store.sessions_.append(*session);
            }
        }
    } catch (...) {
        Diagnostics::note(QStringLiteral("edge: staff session file unreadable — treating as nobody signed in"));
        // The failure may come after some entries were added, so the list is emptied to match the
        // note.
        store.sessions_.clear();
    }
    return store;
}

// Everything is compared and stored in UTC, whatever zone the given clock uses.
QDateTime EdgeStaffStore::now() const
{
    return (clock_ ? clock_() : Clock::now()).toUTC();
}

EdgeOpenedSession EdgeStaffStore::open(const QString &cloudToken, const QString &deviceId, const EdgeStaffUser &user)
{
    EdgeOpenedSession opened;
    opened.id = EdgeDeviceStore::mintToken();
    const QDateTime time = now();
    // Keeps the rule of one session per device. The earlier token of this device stops resolving
    // from here on, even when the same person signs in again.
    sessions_.removeIf([&deviceId](const EdgeStaffSession &session) { return session.deviceId == deviceId; });
    // Only the hash enters the session; the token itself leaves through the returned id and cannot
    // be read back from the store later.
    opened.session.sessionHash = EdgeDeviceStore::hashToken(opened.id);
    opened.session.deviceId = deviceId;
    opened.session.user = user;
    opened.session.cloudToken = cloudToken;
    opened.session.createdAt = time;
    opened.session.lastSeenAt = time;
    sessions_.append(opened.session);
    persist();
    Diagnostics::note(QStringLiteral("edge: staff %1 signed in on %2").arg(user.id).arg(deviceId));
    return opened;
}

// Hashes the token once and compares it with each stored hash until one matches; -1 means none.
// The index holds only until the list changes.
qsizetype EdgeStaffStore::indexOfToken(const QString &token) const
{
    const QString hash = EdgeDeviceStore::hashToken(token);
    for (qsizetype i = 0; i < sessions_.size(); ++i) {
        if (EdgeDeviceStore::constantTimeEquals(sessions_[i].sessionHash, hash)) {
            return i;
        }
    }
    return -1;
}

std::optional<EdgeStaffSession> EdgeStaffStore::resolve(const QString &token, const QString &deviceId)
{
    if (token.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype index = indexOfToken(token);
    // A token presented by another device is answered like an unknown one, and the session it
    // belongs to stays as it is.
    if (index < 0 || sessions_[index].deviceId != deviceId) {
        return std::nullopt;
    }
    const QDateTime time = now();
    if (sessions_[index].isExpiredAt(time)) {
        sessions_.removeAt(index);
        persist();
        return std::nullopt;
    }
    // Refreshing restarts the 24 hours. It is not persisted here, so the file receives the new
    // time with the next write for another reason.
    sessions_[index] = sessions_[index].touched(time);
    return sessions_[index];
}

std::optional<EdgeStaffSession> EdgeStaffStore::close(const QString &token, const QString &deviceId)
{
    if (token.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype index = indexOfToken(token);
    if (index < 0 || sessions_[index].deviceId != deviceId) {
        return std::nullopt;
    }
    const EdgeStaffSession closed = sessions_.takeAt(index);
    persist();
    Diagnostics::note(QStringLiteral("edge: staff %1 signed out on %2").arg(closed.user.id).arg(deviceId));
    return closed;
}

void EdgeStaffStore::invalidate(const EdgeStaffSession &session)
{
    // Matches by hash, not by position or device, because the caller holds a copy that may be old
    // by now. If the device has signed in again meanwhile, the new session has another hash and
    // survives; then nothing is removed, written or noted.
    const qsizetype removed = sessions_.removeIf(
        [&session](const EdgeStaffSession &other) { return other.sessionHash == session.sessionHash; });
    if (removed > 0) {
        persist();
        Diagnostics::note(QStringLiteral("edge: staff session for %1 invalidated by the cloud").arg(session.user.id));
    }
}

int EdgeStaffStore::pruneExpired()
{
    const QDateTime time = now();
    const qsizetype removed =
        sessions_.removeIf([&time](const EdgeStaffSession &session) { return session.isExpiredAt(time); });
    // The file is left alone when nothing expired.
    if (removed > 0) {
        persist();
    }
    return int(removed);
}

void EdgeStaffStore::persist() const
{
    // The list is built in full before the file is touched, so a cloud token that cannot be
    // protected throws while the old file is still in place.
    Json list = Json::array();
    for (const EdgeStaffSession &session : sessions_) {
        list.push_back(session.toJson());
    }
    writeEdgeFile(EdgePaths::staffSessionsFile(), dumpJson(list), FileMode::Private);
}

} // namespace corvane
