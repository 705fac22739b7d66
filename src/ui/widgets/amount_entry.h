#pragma once

// Amounts typed at the register (the price keypad, the cash movement dialog). An amount is
// written in plain decimal notation: digits (ASCII or Arabic-Indic), at most one point ("." or
// the Arabic decimal separator), no sign, no exponent, no grouping. It holds at most
// kMaxAmountDigits digits, the most a double keeps exactly, and no more decimals than the
// currency has; so every amount taken is a finite number that reads back as typed.

#include <QString>
#include <QValidator>

#include <optional>

namespace corvane {

inline constexpr int kMaxAmountDigits = 15;

struct AmountShape {
    int integerDigits = 0;
    int fractionDigits = 0;
    bool hasPoint = false;
};

// The shape of a text in plain decimal notation (blanks around allowed), or none when it is not
// one. "12", "12.", "12.5" and ".5" are; "", ".", "1e3", "-1", "inf" and "1,5" are not.
std::optional<AmountShape> amountShape(const QString &text);

// The amount of a text in plain decimal notation with at most kMaxAmountDigits digits and at
// most `precision` decimals (any number of decimals when `precision` is negative); none for
// anything else.
std::optional<double> parseAmount(const QString &text, int precision = -1);

// What a key typed into an amount adds: the ASCII digit of a digit (see asciiDigit), or "." for
// ".", "," and the Arabic decimal separator; none for anything else.
std::optional<QChar> amountKeyOf(const QString &typed);

// Whether an amount text may grow to `text`: a text in plain decimal notation is refused when it
// has more digits or decimals than the limits; any other text is left to the form's own message.
class AmountInputValidator : public QValidator {
public:
    AmountInputValidator(int precision, QObject *parent) : QValidator(parent), precision_(precision) {}
    State validate(QString &input, int &pos) const override;

private:
    int precision_;
};

} // namespace corvane
