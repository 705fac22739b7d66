#pragma once

// The paired tablets. A tablet's token is handed to it once, at pairing; the edge keeps only its
// SHA-256, and devices.json (owner-only) is the store's alone to write.

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

class EdgeDevice {
public:
    QString deviceId; // "dev_" + 16 lower-case hex digits
    QString name;
    QString tokenHash; // 64 lower-case hex digits
    QDateTime pairedAt; // UTC
    std::optional<QDateTime> revokedAt;

    bool isRevoked() const { return revokedAt.has_value(); }
    static std::optional<EdgeDevice> tryParse(const Json &value);
    Json toJson() const;
    Json toPublicJson() const;
};

struct EdgeNewDevice {
    EdgeDevice device;
    QString token;
};

class EdgeDeviceStore {
public:
    static constexpr auto kDefaultName = "Plattero device";

    // The devices of devices.json; a missing file or JSON that is not a list gives none, an
    // unreadable one none with a note. Entries that do not parse are dropped.
    static EdgeDeviceStore load();

    QList<EdgeDevice> devices() const { return devices_; }
    // Pairs a new device and gives it with its token; throws when devices.json cannot be
    // written (the device then stays in memory only).
    EdgeNewDevice add(const QString &name);
    // The unrevoked device whose token hash equals the token's, or none.
    std::optional<EdgeDevice> authenticate(const QString &token) const;

    static QString hashToken(const QString &token);
    // Lengths first, then every character, without an early exit.
    static bool constantTimeEquals(const QString &a, const QString &b);
    // 32 secure random bytes in URL-safe Base64 with padding (44 characters).
    static QString mintToken();
    static QString randomHex(int bytes);

private:
    void persist() const;
    QList<EdgeDevice> devices_;
};

} // namespace corvane
