#pragma once

// Numbers typed into the back office's forms (resource fields, settings, products, purchases and
// expenses). One rule for all of them: the trimmed text, with Arabic-Indic digits read as ASCII,
// must read as a finite number. "NaN", "Infinity" and a number too large for a double (which
// reads as infinite) have no JSON form and are refused, so nothing unsendable reaches a body.

#include <QString>

#include <optional>

namespace corvane {

// The message under a number field whose text is refused.
inline constexpr const char *kEnterNumberMessage = "Enter a number";

// The number of `text` (blanks around allowed, a leading sign, decimals and an exponent read as
// C does), or none when it is empty, not a number, or not finite.
std::optional<double> parseFiniteNumber(const QString &text);

} // namespace corvane
