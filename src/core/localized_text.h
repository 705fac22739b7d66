#pragma once

// The one rule by which a record's value is shown in the till's language: a name given as a map
// of languages ({"en": "VAT", "ar": "…"}) shows in the chosen language.

#include "core/json.h"

#include <QString>

namespace corvane {

// Whether a value is a name given as a map of languages: a map holding "en" or "ar", or the
// JSON text of one.
bool isLanguageMap(const Json &value);

// How a record's value is shown in the language `lang` ("en" or "ar"): a language map gives its
// non-blank text for `lang`, else for the other language, else its first non-blank text (blank
// when it has none); any other value its text form (jsonText); null and absent give empty text.
// Every list, detail, chip and drop-down shows record values through it.
QString localizedText(const Json &value, const QString &lang);
// localizedText of the value under `key`; empty when absent.
QString localizedTextOf(const Json &object, const char *key, const QString &lang);

} // namespace corvane
