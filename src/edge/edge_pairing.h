#pragma once

// The one current pairing code (made only from the status window) and the payload a tablet scans.

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvane {

struct EdgePairingCode {
    QString code; // 8 characters of kAlphabet
    QDateTime expiresAt; // UTC
    bool isValidAt(const QDateTime &time) const { return time.toUTC() < expiresAt; }
};

class EdgePairing {
public:
    static constexpr int kCodeLifetimeSeconds = 300;
    static constexpr int kCodeLength = 8;
    static constexpr auto kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

    explicit EdgePairing(int lifetimeSeconds = kCodeLifetimeSeconds) : lifetimeSeconds_(lifetimeSeconds) {}

    // A new code, replacing any earlier one at once.
    EdgePairingCode issue();
    // True (and the code used up) when `code` is the current unexpired code, compared exactly and
    // in constant time. An expired code is cleared by the first attempt after its expiry.
    bool redeem(const QString &code);
    std::optional<EdgePairingCode> current() const { return current_; }
    static QString mintCode();

private:
    int lifetimeSeconds_;
    std::optional<EdgePairingCode> current_;
};

struct EdgePairingPayload {
    QString host;
    qint64 port = 0;
    QString pin;
    QString code;
    QString edgeId;
    Json toJson() const;
    // One line of compact JSON.
    QString encode() const;
};

} // namespace corvane
