/*
 * Reads typed amounts in two stages: amountShape checks the notation and counts the digits, then
 * parseAmount and AmountInputValidator apply the same digit and decimal limits to those counts.
 * amountKeyOf works a step earlier, turning one typed key into the character to add.
 */
#include "ui/widgets/amount_entry.h"

#include "ui/format/digits.h"

#include <cmath>

namespace corvane {

namespace {
const QChar kArabicDecimalSeparator(0x066B);
} // namespace

std::optional<AmountShape> amountShape(const QString &text)
{
    const QString plain = withAsciiDigits(text.trimmed());
    AmountShape shape;
    for (const QChar c : plain) {
        // Every digit counts, zeros too: "0.50" has one integer and two fraction digits. A second
        // point, an inner blank or a sign ends in the refusal below.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            (shape.hasPoint ? shape.fractionDigits : shape.integerDigits) += 1;
        } else if ((c == QLatin1Char('.') || c == kArabicDecimalSeparator) && !shape.hasPoint) {
            shape.hasPoint = true;
        } else {
            return std::nullopt;
        }
    }
    if (shape.integerDigits + shape.fractionDigits == 0) {
        return std::nullopt;
    }
    return shape;
}

std::optional<double> parseAmount(const QString &text, int precision)
{
    const auto shape = amountShape(text);
    if (!shape || shape->integerDigits + shape->fractionDigits > kMaxAmountDigits) {
        return std::nullopt;
    }
    // Digits are counted, not value: with precision 2, "1.250" is refused, while "12." passes even
    // with precision 0.
    if (precision >= 0 && shape->fractionDigits > precision) {
        return std::nullopt;
    }
    QString plain = withAsciiDigits(text.trimmed());
    plain.replace(kArabicDecimalSeparator, QLatin1Char('.'));
    // "12." becomes "12". The text cannot end up empty, since amountShape requires a digit.
    if (plain.endsWith(QLatin1Char('.'))) {
        plain.chop(1);
    }
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<QChar> amountKeyOf(const QString &typed)
{
    if (typed.size() != 1) {
        return std::nullopt;
    }
    const QChar c = typed.at(0);
    if (const auto digit = asciiDigit(c)) {
        return digit;
    }
    // The comma must be translated here, because amountShape refuses it in a text.
    if (c == QLatin1Char('.') || c == QLatin1Char(',') || c == kArabicDecimalSeparator) {
        return QLatin1Char('.');
    }
    return std::nullopt;
}

QValidator::State AmountInputValidator::validate(QString &input, int &) const
{
    const auto shape = amountShape(input);
    if (!shape) {
        // An empty or malformed text stays editable; only Invalid makes a line edit reject the
        // keystroke.
        return Intermediate;
    }
    if (shape->integerDigits + shape->fractionDigits > kMaxAmountDigits) {
        return Invalid;
    }
    if (precision_ >= 0 && shape->fractionDigits > precision_) {
        return Invalid;
    }
    return Acceptable;
}

} // namespace corvane
