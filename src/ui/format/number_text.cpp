#include "ui/format/number_text.h"

#include "ui/format/digits.h"

#include <QLocale>

#include <cmath>

namespace corvane {

std::optional<double> parseFiniteNumber(const QString &text)
{
    QString trimmed = withAsciiDigits(text.trimmed());
    // The Arabic decimal separator is typed where a point is meant.
    trimmed.replace(QChar(0x066B), QLatin1Char('.'));
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    // QLocale::c() reads "nan" and "inf" as numbers; an overflowing text gives ok false.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace corvane
