#include "core/digits.h"

namespace corvane {

namespace {
constexpr char16_t kArabicIndicZero = 0x0660;
constexpr char16_t kExtendedArabicIndicZero = 0x06F0;
} // namespace

std::optional<QChar> asciiDigit(QChar c)
{
    const char16_t u = c.unicode();
    for (const char16_t zero : {char16_t(u'0'), kArabicIndicZero, kExtendedArabicIndicZero}) {
        if (u >= zero && u <= zero + 9) {
            return QChar(char16_t(u'0' + (u - zero)));
        }
    }
    return std::nullopt;
}

// The digits of all three ranges lie in the Basic Multilingual Plane, so walking UTF-16 units
// gives the same result as walking code points: surrogate halves are never digits.
QString withAsciiDigits(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (const auto digit = asciiDigit(c)) {
            c = *digit;
        }
    }
    return result;
}

} // namespace corvane
