#include "ui/format/money.h"

#include <QRegularExpression>

namespace corvane {

namespace {

// A formatted amount: a prefix without digits or sign, an optional sign, the number (ASCII or
// Arabic-Indic digits with "." "," or the Arabic decimal and thousands separators), and a
// suffix on the same line.
const QRegularExpression &amountPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\A([^0-9\\x{0660}-\\x{0669}+\\-]*)"
        "([+\\-]?)"
        "([0-9.,\\x{066B}\\x{066C}\\x{0660}-\\x{0669}]+)"
        "([^\\n\\r\\x{2028}\\x{2029}]*)\\z"));
    return pattern;
}

// Fixed-point text of the amount. A negative amount that rounds to zero shows as zero, not
// "-0.00": a sum like total minus paid often lands a hair below zero.
QString fixedPoint(double amount, int precision)
{
    QString text = QString::number(amount, 'f', precision);
    if (text.startsWith(QLatin1Char('-'))) {
        bool nonZero = false;
        for (QChar c : text) {
            if (c >= QLatin1Char('1') && c <= QLatin1Char('9')) {
                nonZero = true;
                break;
            }
        }
        if (!nonZero) {
            text.remove(0, 1);
        }
    }
    return text;
}

} // namespace

QString money(double amount, const QString &currency, int precision)
{
    const QString number = fixedPoint(amount, precision);
    const QString code = currency.trimmed();
    return code.isEmpty() ? number : code + QLatin1Char(' ') + number;
}

MoneyStyle MoneyStyle::of(const std::optional<QString> &sample, const QString &fallback)
{
    const QString text = sample.value_or(QString()).trimmed();
    const auto match = amountPattern().match(text);
    if (!match.hasMatch()) {
        return MoneyStyle(fallback, false);
    }
    const QString suffix = match.captured(4).trimmed();
    if (!suffix.isEmpty()) {
        return MoneyStyle(suffix, true);
    }
    const QString prefix = match.captured(1).trimmed();
    return MoneyStyle(prefix.isEmpty() ? fallback : prefix, false);
}

QString MoneyStyle::wrap(const QString &amount) const
{
    if (currency_.isEmpty()) {
        return amount;
    }
    return after_ ? amount + QLatin1Char(' ') + currency_ : currency_ + QLatin1Char(' ') + amount;
}

QString formatTillSum(double amount, int precision, const std::optional<QString> &sample, const QString &currency)
{
    const QString fixed = fixedPoint(amount, precision);
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    QString integer = point < 0 ? fixed : fixed.left(point);
    QString fraction = point < 0 ? QString() : fixed.mid(point + 1);

    QString sign;
    if (integer.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        integer.remove(0, 1);
    }

    QString grouped;
    grouped.reserve(integer.size() + integer.size() / 3);
    for (qsizetype i = 0; i < integer.size(); ++i) {
        if (i > 0 && (integer.size() - i) % 3 == 0) {
            grouped += QLatin1Char(',');
        }
        grouped += integer[i];
    }

    while (fraction.endsWith(QLatin1Char('0'))) {
        fraction.chop(1);
    }

    QString text = sign + grouped;
    if (!fraction.isEmpty()) {
        text += QLatin1Char('.') + fraction;
    }
    return MoneyStyle::of(sample, currency).wrap(text);
}

} // namespace corvane
