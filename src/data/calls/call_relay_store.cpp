/*
 * Loads the relay's port and PIN from its settings file and, when there is no file or readConfig
 * rejects it, writes and returns new ones.
 */
#include "data/calls/call_relay_store.h"

#include "core/json.h"
#include "core/paths.h"

#include <QRandomGenerator>

#include <cmath>
#include <optional>

namespace corvane {

namespace {

constexpr double kHighestPort = 65535;

bool isDigits(const QString &text)
{
    if (text.isEmpty()) {
        return false;
    }
    // Compared with '0' to '9' rather than by QChar::isDigit, which also accepts digits of other
    // scripts.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

std::optional<CallRelayConfig> readConfig(const QByteArray &content)
{
    const std::optional<Json> parsed = parseJson(content);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    const Json *port = jsonFind(*parsed, "port");
    const Json *pin = jsonFind(*parsed, "pin");
    if (!port || !port->is_number() || !pin || pin->is_null()) {
        return std::nullopt;
    }
    const double whole = std::trunc(port->get<double>());
    // A PIN written as a number reads by its digits.
    const QString pinText = jsonText(*pin);
    // Checked before the cast, since a double outside quint16's range has no defined conversion.
    // 8787.9 is cut to 8787 and accepted; 0.5 is cut to 0 and refused.
    if (whole < 1 || whole > kHighestPort || !isDigits(pinText)) {
        return std::nullopt;
    }
    return CallRelayConfig{quint16(whole), pinText};
}

} // namespace

QString CallRelayStore::filePath()
{
    return appFilePath(QString::fromLatin1(kFileName));
}

QString CallRelayStore::newPin()
{
    // bounded leaves its upper end out, so the + 1 lets 9999 be drawn.
    return QString::number(QRandomGenerator::system()->bounded(kPinLowest, kPinHighest + 1));
}

CallRelayConfig CallRelayStore::loadOrCreate()
{
    const QString path = filePath();
    if (const std::optional<QByteArray> content = readDeviceFile(path)) {
        if (const std::optional<CallRelayConfig> config = readConfig(*content)) {
            return *config;
        }
    }
    const CallRelayConfig fresh{kDefaultPort, newPin()};
    const Json file{{"port", fresh.port}, {"pin", fresh.pin.toStdString()}};
    // The result is not looked at: after a failed write the PIN holds for this run, and a later
    // load may draw another.
    writeDeviceFile(path, dumpJson(file), FileMode::Private);
    return fresh;
}

} // namespace corvane
