/*
 * Reads and writes JSON values without throwing on malformed text or an unexpected type: the
 * caller gets none, a null pointer or its fallback. The readers by key go through jsonFind(), and
 * jsonWhole() hands texts to parseWholeNumber(). jsonText() gives text for people and plain
 * comparison, dumpJson() gives real JSON; only the latter can be parsed back reliably.
 */
#include "core/json.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvane {

std::optional<Json> parseJson(const QByteArray &text)
{
    // With exceptions turned off, a syntax error comes back as a discarded value, which must not
    // leave this function.
    Json value = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

QByteArray dumpJson(const Json &value)
{
    // Bytes that are not valid UTF-8 are written as the replacement character; the default handler
    // would throw.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

Json toJson(const QString &text)
{
    return Json(text.toStdString());
}

QString toQString(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

const Json *jsonFind(const Json &object, const char *key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    // Points into `object`: it holds only while the object lives and is not changed, as adding a
    // key may move the entries.
    return it == object.end() ? nullptr : &*it;
}

const Json *jsonValue(const Json &object, const char *key)
{
    const Json *found = jsonFind(object, key);
    // A key holding null counts as missing here, whereas jsonFind() still returns it.
    return (found && !found->is_null()) ? found : nullptr;
}

QString jsonString(const Json &object, const char *key, const QString &fallback)
{
    const Json *found = jsonFind(object, key);
    if (found && found->is_string()) {
        return toQString(found->get_ref<const std::string &>());
    }
    return fallback;
}

std::optional<QString> jsonOptString(const Json &object, const char *key)
{
    const Json *found = jsonFind(object, key);
    if (found && found->is_string()) {
        return toQString(found->get_ref<const std::string &>());
    }
    return std::nullopt;
}

bool jsonBool(const Json &object, const char *key, bool fallback)
{
    const Json *found = jsonFind(object, key);
    if (found && found->is_boolean()) {
        return found->get<bool>();
    }
    return fallback;
}

std::optional<double> jsonNumber(const Json &value)
{
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        bool ok = false;
        const double d = toQString(value.get_ref<const std::string &>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) {
            return d;
        }
    }
    return std::nullopt;
}

std::optional<qint64> jsonWhole(const Json &value)
{
    // Must come before the next test, because is_number_integer() is true for unsigned values as
    // well. Those above 2^63 - 1 would turn negative in the cast, so they give none.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(u);
    }
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        // Whole numbers in [-2^63, 2^63) fit; anything else (and NaN) is none.
        constexpr double kLimit = 9223372036854775808.0;
        // Cuts towards zero: 7.9 gives 7 and -7.9 gives -7. The text "7.9" gives none, as
        // parseWholeNumber() takes no fraction.
        const double d = std::trunc(value.get<double>());
        if (!(d >= -kLimit && d < kLimit)) {
            return std::nullopt;
        }
        return static_cast<qint64>(d);
    }
    if (value.is_string()) {
        return parseWholeNumber(toQString(value.get_ref<const std::string &>()));
    }
    return std::nullopt;
}

QString shortestDouble(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    // Whole values below 1e21 are written out in full, with ".0" to tell them from integers: 7.0
    // gives "7" and then "7.0". At most 21 digits and a sign, so the buffer is large enough. From
    // 1e21 on the shortest form is used, as in "1e+21".
    if (value == std::trunc(value) && std::fabs(value) < 1e21) {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
        return QString::fromLatin1(buffer, result.ptr - buffer) + QStringLiteral(".0");
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Calls itself for the items of lists and maps. Texts inside them get no quotes or escapes: ["a",
// null, 7.0] gives "[a, null, 7.0]".
QString jsonText(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::string:
        return toQString(value.get_ref<const std::string &>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    // Kept apart from the signed case so that values above 2^63 - 1 keep their digits.
    case Json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Json::value_t::number_float:
        return shortestDouble(value.get<double>());
    case Json::value_t::array: {
        QStringList parts;
        for (const auto &item : value) {
            parts << jsonText(item);
        }
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Json::value_t::object: {
        QStringList parts;
        for (const auto &[key, item] : value.items()) {
            parts << toQString(key) + QStringLiteral(": ") + jsonText(item);
        }
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        return QString();
    }
}

QString jsonTextOf(const Json &object, const char *key)
{
    const Json *value = jsonValue(object, key);
    return value ? jsonText(*value) : QString();
}

std::optional<qint64> parseWholeNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    qsizetype i = 0;
    bool negative = false;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-')) {
        negative = t[0] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    // At least one character must follow the prefix. "-0x1F" has its sign skipped, then its
    // prefix, and "1F" gives -31. A bare "0x" stays decimal and fails on the "x".
    if (t.size() - i > 2 && t[i] == QLatin1Char('0') && (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    const QString digits = t.mid(i);
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    // Checked before the conversion, which would itself accept a second sign or blanks, as in
    // "+-5".
    for (QChar c : digits) {
        const bool ok = base == 10 ? (c >= QLatin1Char('0') && c <= QLatin1Char('9')) : isxdigit(c.toLatin1()) && c.unicode() < 128;
        if (!ok) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 magnitude = digits.toLongLong(&ok, base);
    // Here only overflow can fail, since every character is a digit of the base.
    if (!ok) {
        return std::nullopt;
    }
    return negative ? -magnitude : magnitude;
}

std::vector<Json> jsonMaps(const Json *list)
{
    std::vector<Json> maps;
    if (list && list->is_array()) {
        for (const Json &entry : *list) {
            if (entry.is_object()) {
                maps.push_back(entry);
            }
        }
    }
    return maps;
}

} // namespace corvane
