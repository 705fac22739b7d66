/*
 * Keeps the table of countries and dial codes and answers from it, either whole for a picker or
 * for one country at a time. The table is constant data fixed at compile time, so lookups need no
 * set-up call. A lookup walks the rows from the top and stops at the first country that matches.
 * Typed digits go through the same digit helper as the number fields, so both accept the same
 * digit forms.
 */
#include "ui/format/phone.h"

#include "ui/format/digits.h"

#include <array>

namespace corvane {

namespace {

// The row order is what dialCodes() hands out, so moving a row moves it for the picker too. Codes
// repeat: US, CA, DO, PR, JM and TT share +1, and RU and KZ share +7, so a code alone does not
// tell the country. Keep the array size in step with the rows: one row too many does not compile,
// and one too few leaves a last entry with empty texts.
constexpr std::array<DialCode, 179> kDialCodes{{
    {u"IQ", u"+964"}, {u"SA", u"+966"}, {u"AE", u"+971"}, {u"KW", u"+965"}, {u"QA", u"+974"},
    {u"BH", u"+973"}, {u"OM", u"+968"}, {u"JO", u"+962"}, {u"LB", u"+961"}, {u"SY", u"+963"},
    {u"YE", u"+967"}, {u"PS", u"+970"}, {u"EG", u"+20"}, {u"LY", u"+218"}, {u"TN", u"+216"},
    {u"DZ", u"+213"}, {u"MA", u"+212"}, {u"MR", u"+222"}, {u"SD", u"+249"}, {u"SS", u"+211"},
    {u"SO", u"+252"}, {u"DJ", u"+253"}, {u"KM", u"+269"}, {u"IR", u"+98"}, {u"TR", u"+90"}, {u"IL", u"+972"},
    {u"GB", u"+44"}, {u"IE", u"+353"}, {u"FR", u"+33"}, {u"DE", u"+49"}, {u"IT", u"+39"}, {u"ES", u"+34"},
    {u"PT", u"+351"}, {u"NL", u"+31"}, {u"BE", u"+32"}, {u"LU", u"+352"}, {u"CH", u"+41"}, {u"AT", u"+43"},
    {u"SE", u"+46"}, {u"NO", u"+47"}, {u"DK", u"+45"}, {u"FI", u"+358"}, {u"IS", u"+354"}, {u"PL", u"+48"},
    {u"CZ", u"+420"}, {u"SK", u"+421"}, {u"HU", u"+36"}, {u"RO", u"+40"}, {u"BG", u"+359"}, {u"GR", u"+30"},
    {u"HR", u"+385"}, {u"SI", u"+386"}, {u"RS", u"+381"}, {u"BA", u"+387"}, {u"MK", u"+389"},
    {u"AL", u"+355"}, {u"ME", u"+382"}, {u"UA", u"+380"}, {u"BY", u"+375"}, {u"RU", u"+7"}, {u"LT", u"+370"},
    {u"LV", u"+371"}, {u"EE", u"+372"}, {u"MD", u"+373"}, {u"CY", u"+357"}, {u"MT", u"+356"}, {u"US", u"+1"},
    {u"CA", u"+1"}, {u"MX", u"+52"}, {u"BR", u"+55"}, {u"AR", u"+54"}, {u"CL", u"+56"}, {u"CO", u"+57"},
    {u"PE", u"+51"}, {u"VE", u"+58"}, {u"EC", u"+593"}, {u"BO", u"+591"}, {u"PY", u"+595"}, {u"UY", u"+598"},
    {u"CU", u"+53"}, {u"GT", u"+502"}, {u"SV", u"+503"}, {u"HN", u"+504"}, {u"NI", u"+505"},
    {u"CR", u"+506"}, {u"PA", u"+507"}, {u"BZ", u"+501"}, {u"HT", u"+509"}, {u"DO", u"+1"}, {u"PR", u"+1"},
    {u"JM", u"+1"}, {u"TT", u"+1"}, {u"NG", u"+234"}, {u"GH", u"+233"}, {u"KE", u"+254"}, {u"TZ", u"+255"},
    {u"UG", u"+256"}, {u"ET", u"+251"}, {u"ZA", u"+27"}, {u"ZW", u"+263"}, {u"ZM", u"+260"},
    {u"MZ", u"+258"}, {u"AO", u"+244"}, {u"CM", u"+237"}, {u"CI", u"+225"}, {u"SN", u"+221"},
    {u"ML", u"+223"}, {u"BF", u"+226"}, {u"NE", u"+227"}, {u"TD", u"+235"}, {u"CF", u"+236"},
    {u"GA", u"+241"}, {u"CG", u"+242"}, {u"CD", u"+243"}, {u"RW", u"+250"}, {u"BI", u"+257"},
    {u"MW", u"+265"}, {u"LS", u"+266"}, {u"BW", u"+267"}, {u"NA", u"+264"}, {u"MG", u"+261"},
    {u"MU", u"+230"}, {u"SC", u"+248"}, {u"GN", u"+224"}, {u"GM", u"+220"}, {u"SL", u"+232"},
    {u"LR", u"+231"}, {u"TG", u"+228"}, {u"BJ", u"+229"}, {u"GQ", u"+240"}, {u"ER", u"+291"},
    {u"GW", u"+245"}, {u"CV", u"+238"}, {u"ST", u"+239"}, {u"CN", u"+86"}, {u"JP", u"+81"}, {u"KR", u"+82"},
    {u"KP", u"+850"}, {u"IN", u"+91"}, {u"PK", u"+92"}, {u"BD", u"+880"}, {u"LK", u"+94"}, {u"NP", u"+977"},
    {u"MV", u"+960"}, {u"BT", u"+975"}, {u"AF", u"+93"}, {u"MM", u"+95"}, {u"TH", u"+66"}, {u"VN", u"+84"},
    {u"LA", u"+856"}, {u"KH", u"+855"}, {u"MY", u"+60"}, {u"SG", u"+65"}, {u"ID", u"+62"}, {u"PH", u"+63"},
    {u"BN", u"+673"}, {u"TL", u"+670"}, {u"MN", u"+976"}, {u"HK", u"+852"}, {u"MO", u"+853"},
    {u"TW", u"+886"}, {u"KZ", u"+7"}, {u"UZ", u"+998"}, {u"TM", u"+993"}, {u"TJ", u"+992"}, {u"KG", u"+996"},
    {u"AZ", u"+994"}, {u"AM", u"+374"}, {u"GE", u"+995"}, {u"AU", u"+61"}, {u"NZ", u"+64"}, {u"FJ", u"+679"},
    {u"PG", u"+675"}, {u"SB", u"+677"}, {u"VU", u"+678"}, {u"WS", u"+685"}, {u"TO", u"+676"},
    {u"NC", u"+687"}, {u"PF", u"+689"},
}};

} // namespace

QString normalizePhoneInput(const QString &text)
{
    return withAsciiDigits(text);
}

std::span<const DialCode> dialCodes()
{
    // The span points at static storage and its texts at literals, so a caller may keep it without
    // copying.
    return kDialCodes;
}

std::optional<QString> dialCodeFor(const QString &country)
{
    if (country.isEmpty()) {
        return std::nullopt;
    }
    // Table keys are upper case without blanks, so " iq " becomes "IQ" and gives "+964". Text of
    // blanks alone passes the check above, becomes an empty key here and matches no row.
    const QString key = country.trimmed().toUpper();
    for (const DialCode &entry : kDialCodes) {
        if (entry.country == key) {
            return entry.code.toString();
        }
    }
    return std::nullopt;
}

} // namespace corvane
