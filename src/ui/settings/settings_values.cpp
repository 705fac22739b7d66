/*
 * Holds the pure rules between the settings' stored JSON and the controls that edit it, without
 * widgets and without state that changes. One part reads JSON values into labels, colours,
 * options, images and on/off answers; settingsValueOf goes the other way, from typed text to JSON.
 * The rest are constant tables keyed by setting key: the card layout, and the lists, help, units
 * and services that go with single keys. A list name from settingsDropdownList or
 * settingsMultiSelectList is meant for settingsOptions, which looks it up in the section's meta.
 * Each table is a function-local static, built on the first call and kept for the life of the
 * program.
 */
#include "ui/settings/settings_values.h"

#include "ui/format/digits.h"
#include "ui/format/number_text.h"

#include <map>

namespace corvane {

QString settingsHumanize(const QString &key)
{
    // Skipping empty parts makes doubled, leading and trailing underscores vanish:
    // "mail__from_name_" gives "Mail from name". A key of underscores alone leaves no parts, and
    // returning early then also keeps text[0] below from indexing an empty string.
    const QStringList parts = key.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return key;
    }
    QString text = parts.join(QLatin1Char(' '));
    text[0] = text[0].toUpper();
    return text;
}

// The suffix tests keep the underscore, so "mail_port" counts but a key merely ending in "port"
// does not. "precision" may stand anywhere in the key. The tests are case-sensitive.
bool isNumericSettingKey(const QString &key)
{
    return key.endsWith(QLatin1String("_port")) || key.endsWith(QLatin1String("_interval"))
           || key.endsWith(QLatin1String("_timeout")) || key.contains(QLatin1String("precision"));
}

// isNumericSettingKey already covers "precision", so both functions answer alike for every key.
// The 0 in settingsValueOf is therefore reached only when a caller asks for a number under a key
// outside that set.
bool isNullableNumberSetting(const QString &key)
{
    return key.contains(QLatin1String("precision")) || isNumericSettingKey(key);
}

Json settingsValueOf(const QString &key, const QString &text, bool number)
{
    if (!number) {
        // Trimming only decides whether the text is blank; what is stored is the untrimmed text,
        // so " Bar " keeps both blanks while "   " becomes null.
        return text.trimmed().isEmpty() ? Json(nullptr) : toJson(text);
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return isNullableNumberSetting(key) ? Json(nullptr) : Json(0);
    }
    // The check below accepts nothing but '0' to '9', so the text goes through withAsciiDigits
    // first.
    const QString digits = withAsciiDigits(trimmed);
    bool onlyDigits = true;
    for (const QChar c : digits) {
        onlyDigits = onlyDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    }
    // "587" is stored as the integer 587. A sign or a decimal point fails the digit check, so "-5"
    // and "2.5" go on to the decimal parse, as does a run of digits that parseWholeNumber refuses.
    if (onlyDigits) {
        if (const std::optional<qint64> whole = parseWholeNumber(digits)) {
            return Json(*whole);
        }
    }
    if (const std::optional<double> decimal = parseFiniteNumber(trimmed)) {
        return Json(*decimal);
    }
    // Text that is no number is kept as a string, so a typing mistake stays visible in the section
    // instead of turning into 0 or null.
    return toJson(trimmed);
}

std::optional<QColor> parseSettingsColor(const QString &text)
{
    QString hex = text.trimmed();
    hex.remove(QLatin1Char('#'));
    // Six digits carry no alpha, so full opacity goes in front: "#1E90FF" becomes "FF1E90FF".
    // Eight digits are taken as alpha first already. Any other length, such as the short form
    // "#FFF", gives none.
    if (hex.size() == 6) {
        hex.prepend(QStringLiteral("FF"));
    }
    if (hex.size() != 8) {
        return std::nullopt;
    }
    bool ok = false;
    const uint argb = hex.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    // fromRgba keeps the alpha byte; the QColor constructor that takes a QRgb would ignore it and
    // make every colour opaque.
    return QColor::fromRgba(argb);
}

// Keeps the order of the meta list and does not remove duplicates. A missing list and a value that
// is no array both give an empty result, so callers need no separate check.
std::vector<SettingsOption> settingsOptions(const Json &meta, const QString &name)
{
    std::vector<SettingsOption> options;
    const Json *list = jsonFind(meta, name.toUtf8().constData());
    if (!list || !list->is_array()) {
        return options;
    }
    for (const Json &element : *list) {
        if (element.is_null()) {
            continue;
        }
        if (element.is_object()) {
            const Json *idValue = jsonValue(element, "id");
            if (!idValue) {
                idValue = jsonValue(element, "value");
            }
            const QString id = idValue ? jsonText(*idValue) : QString();
            // An option without an id could not be stored as a choice, so a map holding neither
            // "id" nor "value" is dropped even when it has a name.
            if (id.isEmpty()) {
                continue;
            }
            const Json *labelValue = jsonValue(element, "name");
            if (!labelValue) {
                labelValue = jsonValue(element, "label");
            }
            // {"id": "US", "name": "United States"} gives that pair; {"value": "US"} alone gives
            // "US" as both id and label.
            options.push_back({id, labelValue ? jsonText(*labelValue) : id});
            continue;
        }
        const QString text = jsonText(element);
        options.push_back({text, text});
    }
    return options;
}

// Accepts the shapes an image setting may take. A map can fill both the preview and the id; a
// single value fills one of them at most. Null, or an empty text, leaves both unset, so hasImage()
// is false.
SettingsImageValue settingsImageValue(const Json &value)
{
    SettingsImageValue image;
    if (value.is_object()) {
        QString url = jsonTextOf(value, "url");
        if (url.isEmpty()) {
            url = jsonTextOf(value, "preview_image_url");
        }
        if (!url.isEmpty()) {
            image.previewUrl = url;
        }
        if (const Json *id = jsonValue(value, "id")) {
            image.id = jsonText(*id);
        }
        return image;
    }
    if (value.is_null()) {
        return image;
    }
    const QString text = jsonText(value);
    // An address gives a preview without an id, and "http" also matches "https". Anything else
    // that is not empty, a number included, is taken as a media id without a preview.
    if (value.is_string() && text.startsWith(QLatin1String("http"))) {
        image.previewUrl = text;
    } else if (!text.isEmpty()) {
        image.id = text;
    }
    return image;
}

bool settingsIsOn(const Json &settings, const QString &key, const std::optional<QString> &expected)
{
    const Json *value = jsonFind(settings, key.toUtf8().constData());
    if (!value) {
        return false;
    }
    // With an expected text the comparison is exact and case-sensitive, and the true/1 rules below
    // are not used: "smtp" matches "smtp" but not "SMTP".
    if (expected) {
        return jsonText(*value) == *expected;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    // Only exactly 1 is on; 0 and 2 are both off. Strings below follow the same idea: "TRUE" and
    // "1" are on, "yes" is off.
    if (value->is_number()) {
        return value->get<double>() == 1.0;
    }
    const QString text = jsonText(*value);
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

const std::vector<SettingsGroup> &settingsGroups()
{
    using S = QString;
    using Rows = std::vector<std::vector<QString>>;
    // Entries are positional: tab, title, help, rows, icon, toggleKey, enableKey, enableValue,
    // where {} leaves an optional unset. Groups with a switch name one key as both toggleKey and
    // enableKey, with no expected value. The SMTP group has no switch: it depends on mail_mailer
    // being "smtp". Keys in one inner list form one row. The tab must match a section's key
    // exactly.
    static const std::vector<SettingsGroup> groups = {
        {S("general"), S("Region & country"), S("Where this business operates, and the country used by default."),
         Rows{{S("supported_countries")}, {S("default_country")}}, S("public"), {}, {}, {}},
        {S("general"), S("Language"), S("The languages staff can switch between, and the one the app opens in."),
         Rows{{S("supported_locales")}, {S("default_locale")}}, S("translate"), {}, {}, {}},
        {S("general"), S("Date & time"), S("Timezone, how dates and times are written, and where the week starts."),
         Rows{{S("default_timezone")}, {S("default_date_format"), S("default_time_format")},
              {S("start_of_week"), S("end_of_week")}},
         S("schedule"), {}, {}, {}},
        {S("application"), S("Application name"), S("Shown in the app header, on receipts and in email sent to customers."),
         Rows{{S("app_name")}}, S("badge_outlined"), {}, {}, {}},
        {S("currency"), S("Currency"), S("The currencies you accept and how money is written."),
         Rows{{S("supported_currencies")}, {S("default_currency"), S("currency_precision")}}, S("payments"), {}, {}, {}},
        {S("currency"), S("Exchange rate service"),
         S("The provider used to convert between currencies. Keys are stored on the server."),
         Rows{{S("currency_rate_exchange_service")}, {S("fixer_access_key")}, {S("forge_api_key")},
              {S("currency_data_feed_api_key")}},
         S("swap_horiz"), {}, {}, {}},
        {S("currency"), S("Automatic updates"), S("Refresh exchange rates on a schedule instead of by hand."),
         Rows{{S("auto_refresh_currency_rate_frequency")}}, S("autorenew"), S("auto_refresh_currency_rates"),
         S("auto_refresh_currency_rates"), {}},
        {S("kitchen"), S("Automatic refresh"), S("How the kitchen screen picks up new orders without anyone touching it."),
         Rows{{S("auto_refresh_mode"), S("auto_refresh_interval")}}, S("autorenew"), S("auto_refresh_enabled"),
         S("auto_refresh_enabled"), {}},
        {S("kitchen"), S("Pause when idle"), S("Stop refreshing when nobody has touched the kitchen screen for a while."),
         Rows{{S("auto_refresh_idle_timeout")}}, S("bedtime_outlined"), S("auto_refresh_pause_on_idle"),
         S("auto_refresh_pause_on_idle"), {}},
        {S("logo"), S("Branding"), S("The marks used across the app, the web admin and the browser tab."),
         Rows{{S("logo")}, {S("favicon")}}, S("image"), {}, {}, {}},
        {S("mail"), S("Transport"), S("How outgoing email leaves the server."), Rows{{S("mail_mailer")}}, S("send"), {}, {},
         {}},
        {S("mail"), S("Sender identity"), S("The name and address customers see on email from this restaurant."),
         Rows{{S("mail_from_name"), S("mail_from_address")}}, S("person_outline"), {}, {}, {}},
        {S("mail"), S("SMTP server"), S("Connection details, used when the transport is SMTP."),
         Rows{{S("mail_host"), S("mail_port")}, {S("mail_username"), S("mail_password")}, {S("mail_encryption")}},
         S("dns"), {}, S("mail_mailer"), S("smtp")},
    };
    return groups;
}

namespace {
std::optional<QString> settingsLookup(const std::map<QString, QString> &table, const QString &key)
{
    const auto found = table.find(key);
    // The explicit optional gives both branches of the conditional a common type. The text is
    // copied out, so the caller holds nothing that points into the table.
    return found == table.end() ? std::nullopt : std::optional<QString>(found->second);
}
} // namespace

// Several keys may share a list: start_of_week and end_of_week both choose from "days". No key
// stands both here and in settingsMultiSelectList, so a key is either a single or a multiple
// choice.
std::optional<QString> settingsDropdownList(const QString &key)
{
    static const std::map<QString, QString> lists = {
        {QStringLiteral("default_country"), QStringLiteral("countries")},
        {QStringLiteral("default_locale"), QStringLiteral("locales")},
        {QStringLiteral("default_timezone"), QStringLiteral("timezones")},
        {QStringLiteral("default_date_format"), QStringLiteral("date_formats")},
        {QStringLiteral("default_time_format"), QStringLiteral("time_formats")},
        {QStringLiteral("start_of_week"), QStringLiteral("days")},
        {QStringLiteral("end_of_week"), QStringLiteral("days")},
        {QStringLiteral("auto_refresh_mode"), QStringLiteral("modes")},
        {QStringLiteral("mail_mailer"), QStringLiteral("mailers")},
        {QStringLiteral("mail_encryption"), QStringLiteral("encryption_protocols")},
        {QStringLiteral("default_currency"), QStringLiteral("currencies")},
        {QStringLiteral("currency_rate_exchange_service"), QStringLiteral("exchange_services")},
        {QStringLiteral("auto_refresh_currency_rate_frequency"), QStringLiteral("frequencies")},
    };
    return settingsLookup(lists, key);
}

std::optional<QString> settingsMultiSelectList(const QString &key)
{
    static const std::map<QString, QString> lists = {
        {QStringLiteral("supported_countries"), QStringLiteral("countries")},
        {QStringLiteral("supported_locales"), QStringLiteral("locales")},
        {QStringLiteral("supported_currencies"), QStringLiteral("currencies")},
    };
    return settingsLookup(lists, key);
}

// The texts serve as text-table keys, so a changed wording here must be changed in the table as
// well.
std::optional<QString> settingsHelpOf(const QString &key)
{
    static const std::map<QString, QString> helps = {
        {QStringLiteral("currency_precision"), QStringLiteral("Decimals shown for money — leave empty for the currency default.")},
        {QStringLiteral("auto_refresh_interval"),
         QStringLiteral("Wait between refreshes. 1000–600000 milliseconds (1000 ms = 1 second).")},
        {QStringLiteral("auto_refresh_idle_timeout"), QStringLiteral("Idle time before refreshing pauses. 10–3600 seconds.")},
        {QStringLiteral("mail_port"), QStringLiteral("Commonly 587 for TLS or 465 for SSL.")},
        {QStringLiteral("logo"),
         QStringLiteral("JPG, PNG, WEBP, GIF or HEIC. A square image around 512 × 512 px works everywhere.")},
        {QStringLiteral("favicon"),
         QStringLiteral("JPG, PNG, WEBP, GIF or HEIC. A square image around 64 × 64 px works everywhere.")},
    };
    return settingsLookup(helps, key);
}

// Both keys with a unit also pass isNumericSettingKey. A number without an entry, such as
// mail_port, has no unit.
std::optional<QString> settingsUnitOf(const QString &key)
{
    static const std::map<QString, QString> units = {
        {QStringLiteral("auto_refresh_interval"), QStringLiteral("ms")},
        {QStringLiteral("auto_refresh_idle_timeout"), QStringLiteral("seconds")},
    };
    return settingsLookup(units, key);
}

// These are the access keys laid out in the "Exchange rate service" group of settingsGroups; a key
// for a further service needs an entry in both places.
std::optional<QString> settingsServiceOf(const QString &key)
{
    static const std::map<QString, QString> services = {
        {QStringLiteral("fixer_access_key"), QStringLiteral("fixer")},
        {QStringLiteral("forge_api_key"), QStringLiteral("forge")},
        {QStringLiteral("currency_data_feed_api_key"), QStringLiteral("currency_data_feed")},
    };
    return settingsLookup(services, key);
}

} // namespace corvane
