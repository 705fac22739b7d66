#include "core/phone_number.h"

#include "core/digits.h"

namespace corvane {

namespace {
constexpr qsizetype kTailLength = 9;
} // namespace

QString phoneDigits(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (QChar c : text) {
        if (const auto d = asciiDigit(c)) {
            digits += *d;
        }
    }
    return digits;
}

QString phoneSignificantDigits(const QString &text)
{
    const QString digits = phoneDigits(text);
    qsizetype start = 0;
    while (start < digits.size() - 1 && digits[start] == QLatin1Char('0')) {
        ++start;
    }
    return digits.mid(start);
}

QString phoneTail(const QString &text)
{
    const QString significant = phoneSignificantDigits(text);
    return significant.size() <= kTailLength ? significant : significant.right(kTailLength);
}

bool samePhoneNumber(const QString &a, const QString &b)
{
    const QString x = phoneSignificantDigits(a);
    const QString y = phoneSignificantDigits(b);
    if (x.isEmpty() || y.isEmpty()) {
        return false;
    }
    if (x.size() > kTailLength && y.size() > kTailLength) {
        // A national number of ten digits or more and its international form: the longer one is
        // the shorter after its country code.
        return x == y || (x.size() < y.size() ? y.endsWith(x) : x.endsWith(y));
    }
    return phoneTail(a) == phoneTail(b);
}

} // namespace corvane
