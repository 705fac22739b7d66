#pragma once

// The rules of the settings screen that need no widget: how a key is labelled, which keys take
// numbers, how typed text becomes a stored value, how a colour, an option list and an image
// value are read, and the groups each tab lays its keys out in.

#include "core/json.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// "default_country" -> "Default country": parts between "_" joined by blanks, the first letter
// in upper case; a key without parts is kept.
QString settingsHumanize(const QString &key);
// Keys ending "_port", "_interval" or "_timeout", or holding "precision".
bool isNumericSettingKey(const QString &key);
// Keys whose cleared number is stored as null rather than 0 (the same keys).
bool isNullableNumberSetting(const QString &key);

// The value typed text gives. A number field: the trimmed text as a whole number, else as a
// finite decimal number (the back office's one number rule), else the trimmed text itself;
// cleared, null for nullable keys and 0 for the others. A text field: null when empty or only
// blanks, else the text exactly as typed.
Json settingsValueOf(const QString &key, const QString &text, bool number);

// "#RRGGBB", "RRGGBB" or "AARRGGBB" (blanks and every "#" removed); none for anything else.
std::optional<QColor> parseSettingsColor(const QString &text);

struct SettingsOption {
    QString id;
    QString label;
    bool operator==(const SettingsOption &) const = default;
};
// The options of the meta list `name`: maps give id (id, else value) and label (name, else
// label, else the id), without those whose id is empty; nulls are skipped; anything else is
// its own id and label. No list gives no options.
std::vector<SettingsOption> settingsOptions(const Json &meta, const QString &name);

// What an image setting holds: the address of its preview and the media id.
struct SettingsImageValue {
    std::optional<QString> previewUrl;
    std::optional<QString> id;
    bool hasImage() const { return previewUrl.has_value() || (id && !id->isEmpty()); }
};
SettingsImageValue settingsImageValue(const Json &value);

// `_isOn`: with an expected text, whether the key's value in its text form equals it; without,
// whether the value is true, 1, "1" or "true" in any case. An absent key is off.
bool settingsIsOn(const Json &settings, const QString &key, const std::optional<QString> &expected = std::nullopt);

// A group of one tab: a card with its rows of keys, and the key whose switch heads the card or
// whose value brightens its rows.
struct SettingsGroup {
    QString tab;
    QString title;
    QString help;
    std::vector<std::vector<QString>> rows;
    QString icon;
    std::optional<QString> toggleKey;
    std::optional<QString> enableKey;
    std::optional<QString> enableValue;
};
const std::vector<SettingsGroup> &settingsGroups();

// The meta list of a drop-down key or a multi-select key, or none.
std::optional<QString> settingsDropdownList(const QString &key);
std::optional<QString> settingsMultiSelectList(const QString &key);
// The help under a key's control and the unit after a number, as text-table keys.
std::optional<QString> settingsHelpOf(const QString &key);
std::optional<QString> settingsUnitOf(const QString &key);
// The exchange rate service an access key belongs to, or none.
std::optional<QString> settingsServiceOf(const QString &key);

} // namespace corvane
