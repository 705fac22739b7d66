#pragma once

// Reading the back office's printing records (kitchen stations, printer records): numbers
// truncated to whole numbers and texts, each failing with std::invalid_argument when the value
// has another type than the record allows.

#include "core/json.h"

#include <QString>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane::records {

[[noreturn]] inline void wrongType(const char *record, const char *key, const char *expected)
{
    throw std::invalid_argument(std::string(record) + ": \"" + key + "\" is not " + expected);
}

// A JSON number truncated toward zero and held to the qint64 range; none for any other value.
inline std::optional<qint64> truncatedNumber(const Json &value)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        return u > static_cast<quint64>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                            : static_cast<qint64>(u);
    }
    if (value.is_number_integer()) {
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        constexpr double kLimit = 9223372036854775808.0; // 2^63
        if (std::isnan(d)) {
            return std::nullopt;
        }
        if (d >= kLimit) {
            return std::numeric_limits<qint64>::max();
        }
        if (d < -kLimit) {
            return std::numeric_limits<qint64>::min();
        }
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

// The number under `key`, truncated; absent or null gives none, another type throws.
inline std::optional<qint64> optWhole(const Json &object, const char *key, const char *record)
{
    const Json *value = jsonValue(object, key);
    if (!value) {
        return std::nullopt;
    }
    const std::optional<qint64> number = truncatedNumber(*value);
    if (!number) {
        wrongType(record, key, "a number");
    }
    return number;
}

// The text under `key`, trimmed; absent, null or blank gives none, another type throws.
inline std::optional<QString> optTrimmedText(const Json &object, const char *key, const char *record)
{
    const Json *value = jsonValue(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(record, key, "a text");
    }
    const QString text = toQString(value->get_ref<const std::string &>()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace corvane::records
