#pragma once

// Display forms of values the cloud sends: product names as JSON translation maps, and the
// hex colours of enumerated values (order status, order type, table and cash-movement kinds).

#include "core/json.h"

#include <QColor>
#include <QString>

#include <optional>

namespace corvane {

// The display form of a name that may be the JSON text of a translation map
// ({"en": "Tea", "ar": "شاي"}): the value for `lang`, else for "en", else the map's first value
// (present and not null), as text. Text that is not a non-empty JSON object comes back unchanged.
// `lang` is used as given.
QString productDisplayName(const QString &text, const QString &lang);

// A translatable value of a cloud record (a name, an option's label): a translation map, as an
// object or as its JSON text, shown in `lang` by the rule above; any other value as its text
// form; none (absent or null) as empty text.
QString translatedText(const Json *value, const QString &lang);

// A colour from a hex text: an optional "#", then "AARRGGBB", or "RRGGBB" (made opaque);
// other lengths are read as a plain hexadecimal number (so "#FFF" is a transparent blue).
// None for anything that is not a non-empty text of hex digits.
std::optional<QColor> hexColor(const Json &value);

// `text` set left to right as one unit (left-to-right isolate ... pop directional isolate). A
// date such as "2026-12-16" after Arabic words keeps its order: without it its digits take the
// Arabic letters' kind of number, and the hyphens between them are then read right to left
// ("16-12-2026"). Empty text stays empty.
QString leftToRightText(const QString &text);

} // namespace corvane
