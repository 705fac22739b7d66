#pragma once

// Staff sessions: one per paired tablet, binding the tablet's device id to the staff member who
// signed in on it and to the cloud token the cloud gave that staff member. The tablet holds only
// the session token minted here; the store keeps its SHA-256. Sessions live while they are used
// at least once a day, survive a restart in staff_sessions.json (owner-only, the cloud tokens
// protected, never in the clear), and are the store's alone to write.

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvane {

class EdgeStaffUser {
public:
    qint64 id = 0;
    QString name;
    std::optional<qint64> branchId;
    std::optional<QString> roleName;
    QStringList permissions;

    Json toJson() const;
    // From the stored form.
    static std::optional<EdgeStaffUser> tryParse(const Json &value);
    // From the "user" object of the cloud's sign-in answer (role name and permissions from its
    // "role").
    static std::optional<EdgeStaffUser> fromCloud(const Json &value);
    bool operator==(const EdgeStaffUser &) const = default;
};

class EdgeStaffSession {
public:
    static constexpr qint64 kIdleLimitMs = 24LL * 60 * 60 * 1000;

    QString sessionHash;
    QString deviceId;
    EdgeStaffUser user;
    QString cloudToken; // in memory only in the clear
    QDateTime createdAt;
    QDateTime lastSeenAt;

    // Idle for more than 24 hours at `time`.
    bool isExpiredAt(const QDateTime &time) const;
    EdgeStaffSession touched(const QDateTime &time) const;
    // The stored form, the cloud token protected. Throws when it cannot be protected.
    Json toJson() const;
    // {"user", "created_at"}: never the hash, the device or the token.
    Json toPublicJson() const;
    // From the stored form; a protected token that cannot be unlocked gives none.
    static std::optional<EdgeStaffSession> tryParse(const Json &value);
    bool operator==(const EdgeStaffSession &) const = default;
};

struct EdgeOpenedSession {
    QString id; // the session token, handed to the tablet once
    EdgeStaffSession session;
};

class EdgeStaffStore {
public:
    using ClockFunction = std::function<QDateTime()>;

    // The sessions of the staff session file; a missing file or JSON that is not a list gives
    // none, an unreadable one none with a note. `clock` gives "now" (the edge's clock when empty).
    static EdgeStaffStore load(ClockFunction clock = {});

    const QList<EdgeStaffSession> &sessions() const { return sessions_; }
    // A new session for the staff member on the device, replacing the device's earlier one.
    // Throws when the file cannot be written (the change in memory stays).
    EdgeOpenedSession open(const QString &cloudToken, const QString &deviceId, const EdgeStaffUser &user);
    // The live session of the token on that device (its last seen time refreshed in memory);
    // an expired one is removed. None for an empty token, another device or no session.
    std::optional<EdgeStaffSession> resolve(const QString &token, const QString &deviceId);
    // Ends the token's session on that device and gives it; none when there is none.
    std::optional<EdgeStaffSession> close(const QString &token, const QString &deviceId);
    // Ends the session (the cloud refused its token).
    void invalidate(const EdgeStaffSession &session);
    // Removes the expired sessions; gives how many went.
    int pruneExpired();

private:
    QDateTime now() const;
    qsizetype indexOfToken(const QString &token) const;
    void persist() const;

    QList<EdgeStaffSession> sessions_;
    ClockFunction clock_;
};

} // namespace corvane
