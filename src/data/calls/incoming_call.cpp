/*
 * Keeps the one pending call and works out which customer it belongs to. The relay passes the
 * caller's text and the register's customer list to matchCallCustomer, then gives the finished
 * call to the notifier, which numbers it; the serial later lets a call be cleared without touching
 * a newer one. Nothing here waits: the customer list is whatever the register holds at that
 * moment.
 */
#include "data/calls/incoming_call.h"

#include "data/pos/pos_controller.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <stdexcept>

namespace corvane {

NotifierProvider<IncomingCallNotifier> incomingCallProvider(QStringLiteral("incomingCallProvider"));
NotifierProvider<GoToPos> goToPosProvider(QStringLiteral("goToPosProvider"));

IncomingCall IncomingCallNotifier::set(IncomingCall call)
{
    // Counted up first, so serials begin at 1 and 0 stays the mark of a call never set. A second
    // call from the same caller therefore still differs from the first as a state.
    call.serial = ++nextSerial_;
    setState(call);
    return call;
}

void IncomingCallNotifier::clearIf(quint64 serial)
{
    if (state() && state()->serial == serial) {
        setState(std::nullopt);
    }
}

namespace {

// A number is recognised by its last nine digits, never by fewer.
constexpr qsizetype kMatchDigits = 9;

// The last nine ASCII digits of a number that has at least that many (a caller's number comes
// from the phone companion, whose digits are ASCII); empty otherwise.
QString matchTail(const QString &phone)
{
    QString digits;
    for (const QChar c : phone) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
        }
    }
    // Cutting to nine digits lets a country code or leading zero differ: +1 202 555 0123 and (202)
    // 555-0123 both give 025550123.
    return digits.size() >= kMatchDigits ? digits.right(kMatchDigits) : QString();
}

const Json &customerMap(const Json &customer)
{
    if (!customer.is_object()) {
        throw std::invalid_argument("a customer record is not a map");
    }
    return customer;
}

} // namespace

std::optional<Json> matchCallCustomer(const std::vector<Json> &customers, const QString &phone)
{
    // The whole list is tried by number before any name, so a number match further down wins over
    // an earlier name match.
    if (const QString tail = matchTail(phone); !tail.isEmpty()) {
        for (const Json &customer : customers) {
            if (matchTail(jsonTextOf(customerMap(customer), "phone")) == tail) {
                return customer;
            }
        }
    }
    const QString name = phone.trimmed().toLower();
    if (!name.isEmpty()) {
        for (const Json &customer : customers) {
            if (jsonTextOf(customerMap(customer), "name").trimmed().toLower() == name) {
                return customer;
            }
        }
    }
    return std::nullopt;
}

std::vector<Json> registerCustomers(ProviderContainer &container)
{
    std::vector<Json> customers;
    // Asked before the read, which would otherwise start the register engine just for a call.
    if (!container.exists(posControllerProvider)) {
        return customers;
    }
    const AsyncValue<PosState> state = container.read(posControllerProvider);
    if (const PosState *current = state.valueOrNull()) {
        if (const Json *list = jsonFind(current->configMap(), "customers"); list && list->is_array()) {
            customers.assign(list->begin(), list->end());
        }
    }
    return customers;
}

QStringList lanIpAddresses()
{
    QStringList addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress address = entry.ip();
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback() || address.isLinkLocal()) {
                continue;
            }
            addresses.append(address.toString());
        }
    }
    return addresses;
}

} // namespace corvane
