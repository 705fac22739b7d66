#pragma once

// The call relay's settings file (corvane_call_relay.json in the application-support folder):
// the port the relay listens on and the PIN the phone companion must send. The PIN is shown to
// the user to type into the companion, so it is stored as it is, in a file only the owner may
// read.

#include <QString>

namespace corvane {

struct CallRelayConfig {
    quint16 port = 0;
    QString pin;

    bool operator==(const CallRelayConfig &) const = default;
};

class CallRelayStore {
public:
    static constexpr quint16 kDefaultPort = 8787;
    static constexpr int kPinLowest = 1000;
    static constexpr int kPinHighest = 9999;

    // The settings of the file. A missing file, or one that cannot be read as an object with a
    // port (a number from 1 to 65535, a fraction cut) and a PIN (whose text form is ASCII
    // digits, at least one), is replaced by new settings: the default port and a new PIN. Never fails; a
    // failed write still gives the new settings.
    static CallRelayConfig loadOrCreate();
    // A new PIN: four digits, drawn from the system's secure random source.
    static QString newPin();
    static QString filePath();

private:
    static constexpr const char *kFileName = "corvane_call_relay.json";
};

} // namespace corvane
