#pragma once

// Phone numbers as customers type them and as the cloud gives them back: digits in ASCII,
// Arabic-Indic or Extended Arabic-Indic form, with "+", blanks, dashes and brackets around. One
// number may be written internationally ("+964 770 123 4567") or nationally ("0770 123 4567").

#include <QString>

namespace corvane {

// The digits only, as ASCII; every other character dropped.
QString phoneDigits(const QString &text);
// phoneDigits without leading zeros, but never empty when there were digits ("000" -> "0").
QString phoneSignificantDigits(const QString &text);
// The last 9 significant digits (all of them when there are fewer): "+964 770 123 4567" and
// "0770 123 4567" give the same tail.
QString phoneTail(const QString &text);

// Whether `a` and `b` are one number, the one rule of the till: when both have more than 9
// significant digits, they are one when equal or when the longer ends with the shorter (a
// national number of ten digits and its international form, "0770 123 4567" and
// "+964 770 123 4567"); two numbers that differ before their last nine digits are otherwise two
// numbers. When either has 9 or fewer, the tails are compared (a national and an international
// form of a nine-digit number agree). False when either has no digit.
bool samePhoneNumber(const QString &a, const QString &b);

} // namespace corvane
