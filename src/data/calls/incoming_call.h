#pragma once

// An incoming call as the call relay hands it to the window: the caller, where the call came
// from and the customer it matched. The pending call is one value, replaced by each new call
// and cleared by the incoming-call card.

#include "core/json.h"
#include "core/provider.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvane {

struct IncomingCall {
    QString phone;  // trimmed; may be empty
    QString source; // "sim", "whatsapp" or "unknown"
    std::optional<Json> customer;
    // Told apart from every other call of the run, also from one with the same caller.
    quint64 serial = 0;

    bool operator==(const IncomingCall &) const = default;
};

class IncomingCallNotifier : public Notifier<std::optional<IncomingCall>> {
public:
    std::optional<IncomingCall> build() override { return std::nullopt; }
    // Makes `call` the pending one (replacing any) under a new serial, and gives it.
    IncomingCall set(IncomingCall call);
    void clear() { setState(std::nullopt); }
    // Clears the pending call only while it is still `serial`: a newer call stays.
    void clearIf(quint64 serial);

private:
    quint64 nextSerial_ = 0;
};

// The pending call, for the whole run.
extern NotifierProvider<IncomingCallNotifier> incomingCallProvider;

// Counts the orders the incoming-call card started; the shell shows the register at every
// change (its first screen, Home, when the register is not the user's).
class GoToPos : public Notifier<qint64> {
public:
    qint64 build() override { return 0; }
    void bump() { setState(state() + 1); }
};
extern NotifierProvider<GoToPos> goToPosProvider;

// The first customer record the caller matches, or none: by the last 9 ASCII digits of the
// caller and of each customer's `phone` (customers with fewer digits skipped), then, when the
// caller has fewer than 9 digits or none matched, by the caller text equal to a customer's
// `name` up to case and surrounding blanks. Throws std::invalid_argument when a record the
// search reaches is not a map.
std::optional<Json> matchCallCustomer(const std::vector<Json> &customers, const QString &phone);

// The `customers` list of the register engine's current configuration, read without starting
// or awaiting the engine: empty while it has no state.
std::vector<Json> registerCustomers(ProviderContainer &container);

// The machine's IPv4 addresses, interface by interface, without loopback and link-local ones.
QStringList lanIpAddresses();

} // namespace corvane
