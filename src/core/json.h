#pragma once

// Server records and device files are nlohmann::ordered_json values: key order and the
// difference between whole numbers and fractions survive a round trip. These helpers read
// them the way the till's rules say (by key with fallbacks, "whole number" texts, the text
// form of any value).

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace corvane {

using Json = nlohmann::ordered_json;

// Parses JSON text; none when it is not JSON.
std::optional<Json> parseJson(const QByteArray &text);
// Compact UTF-8 JSON text, keys in their order, doubles in shortest round-trip form.
QByteArray dumpJson(const Json &value);

Json toJson(const QString &text);
QString toQString(const std::string &utf8);

// The value under `key` of an object, or nullptr when the value is not an object or lacks it.
const Json *jsonFind(const Json &object, const char *key);
// The value under `key` when present and not null.
const Json *jsonValue(const Json &object, const char *key);
// The maps (objects) of a list, in order; anything else in it, or a missing or non-list value,
// gives none.
std::vector<Json> jsonMaps(const Json *list);

// Typed readers: the value under `key` when it has the type, else the fallback.
QString jsonString(const Json &object, const char *key, const QString &fallback = {});
std::optional<QString> jsonOptString(const Json &object, const char *key);
bool jsonBool(const Json &object, const char *key, bool fallback);
// A number (whole or fraction) or a numeric text.
std::optional<double> jsonNumber(const Json &value);
// A number truncated to a whole number, or a whole-number text.
std::optional<qint64> jsonWhole(const Json &value);

// The text form of a value: texts unchanged, 7 -> "7", 7.5 -> "7.5", a whole fraction
// 7.0 -> "7.0", null -> "null", lists "[1, 2]", maps "{en: Tea}".
QString jsonText(const Json &value);

// The text form of the value under `key`; empty when it is absent or null.
QString jsonTextOf(const Json &object, const char *key);

// Reads a whole number: blanks around, an optional sign, then decimal digits or hexadecimal
// digits after "0x". Anything else is none.
std::optional<qint64> parseWholeNumber(const QString &text);

// Shortest text that reads back as the same double.
QString shortestDouble(double value);

} // namespace corvane
