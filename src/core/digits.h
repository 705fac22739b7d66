#pragma once

// Digits as people type them at the till: ASCII, Arabic-Indic (U+0660..U+0669) or Extended
// Arabic-Indic (U+06F0..U+06F9), depending on the keyboard. Every field that takes digits (PINs,
// amounts, phone numbers) reads all three the same way.

#include <QChar>
#include <QString>

#include <optional>

namespace corvane {

// The ASCII digit that `c` stands for, or none when it is no digit of the three ranges.
std::optional<QChar> asciiDigit(QChar c);
// `text` with every digit of the three ranges written as ASCII; everything else kept.
QString withAsciiDigits(const QString &text);

} // namespace corvane
