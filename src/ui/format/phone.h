#pragma once

// Phone numbers as customers type them: digits in ASCII, Arabic-Indic (U+0660..U+0669) or
// Extended Arabic-Indic (U+06F0..U+06F9) form, with "+", blanks, dashes and brackets around.
// The customer dialogs search and recognise numbers by their digits, their significant digits
// and their tail, and fill the country's dial code from the table below.

#include "core/phone_number.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace corvane {

// phoneDigits, phoneSignificantDigits, phoneTail and samePhoneNumber: core/phone_number.h.

// Arabic-Indic and Extended Arabic-Indic digits turned into ASCII; everything else kept.
QString normalizePhoneInput(const QString &text);

struct DialCode {
    QStringView country; // ISO 3166 alpha-2, upper case
    QStringView code;    // "+" and the international dial code
};

// The 179 countries in the order the country picker offers them (without a country list).
std::span<const DialCode> dialCodes();
// The dial code of a country code (blanks and case ignored), or none.
std::optional<QString> dialCodeFor(const QString &country);

} // namespace corvane
