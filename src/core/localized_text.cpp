/*
 * Picks the text to show from a value that may hold several languages. languageMapOf() decides
 * whether the value is a language map, given directly or as JSON text; localizedText() then tries
 * the wanted language, the other of the two, and last any key. A value that is no such map is
 * shown through jsonText().
 */
#include "core/localized_text.h"

namespace corvane {

namespace {

// One of these two keys is required: {"fr": "Thé"} alone is treated as an ordinary map.
bool holdsLanguageKey(const Json &value)
{
    return value.is_object() && (value.contains("en") || value.contains("ar"));
}

// The map a language map stands for: the value itself, or the map its JSON text holds.
std::optional<Json> languageMapOf(const Json &value)
{
    if (holdsLanguageKey(value)) {
        return value;
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string &text = value.get_ref<const std::string &>();
    const auto first = text.find_first_not_of(" \t\r\n");
    // Spares ordinary texts the parse: only one whose first non-blank character is "{" can hold a
    // map.
    if (first == std::string::npos || text[first] != '{') {
        return std::nullopt;
    }
    std::optional<Json> decoded = parseJson(QByteArray::fromStdString(text));
    if (decoded && holdsLanguageKey(*decoded)) {
        return decoded;
    }
    return std::nullopt;
}

QString nonBlankText(const Json &map, const char *key)
{
    const Json *value = jsonValue(map, key);
    if (!value) {
        return {};
    }
    const QString text = jsonText(*value);
    return text.trimmed().isEmpty() ? QString() : text;
}

} // namespace

bool isLanguageMap(const Json &value)
{
    return languageMapOf(value).has_value();
}

QString localizedText(const Json &value, const QString &lang)
{
    if (value.is_null()) {
        return {};
    }
    const std::optional<Json> map = languageMapOf(value);
    if (!map) {
        return jsonText(value);
    }
    const bool arabic = lang == QLatin1String("ar");
    for (const char *key : {arabic ? "ar" : "en", arabic ? "en" : "ar"}) {
        if (QString text = nonBlankText(*map, key); !text.isEmpty()) {
            return text;
        }
    }
    // Neither "en" nor "ar" had text, so the first other key that has some wins, in the map's own
    // order.
    for (const auto &[key, item] : map->items()) {
        if (QString text = nonBlankText(*map, key.c_str()); !text.isEmpty()) {
            return text;
        }
    }
    return {};
}

QString localizedTextOf(const Json &object, const char *key, const QString &lang)
{
    const Json *value = jsonValue(object, key);
    return value ? localizedText(*value, lang) : QString();
}

} // namespace corvane
