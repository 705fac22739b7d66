#pragma once

// Money texts. Two forms exist:
//  - money(): the plain fixed-point text of menu prices, cart rows and offline receipts
//    ("1234.50", "IQD 1234.50"), no grouping, trailing zeros kept;
//  - formatTillSum(): amounts computed on the till (item editor, payment and session-closing
//    dialogs, expense list), grouped with "," and without trailing zeros, with the currency
//    placed where the cloud's own formatted amounts put it (MoneyStyle).
// Digits are always ASCII; nothing here depends on the application's locale.

#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// The fixed-point text of `amount` with exactly `precision` digits after the point (0 to 20),
// rounded to the nearest; the trimmed currency and one blank in front when it is not blank.
QString money(double amount, const QString &currency = {}, int precision = 2);

// Where the currency goes beside an amount.
class MoneyStyle {
public:
    MoneyStyle(QString currency, bool currencyAfter) : currency_(std::move(currency)), after_(currencyAfter) {}

    // Reads the placement from an amount text the cloud formatted ("12.50 IQD", "$12.50",
    // "IQD 1,000"); without a readable sample, `fallback` goes before the number.
    static MoneyStyle of(const std::optional<QString> &sample, const QString &fallback);

    // The amount text with the currency on its side and one blank between; the text unchanged
    // when there is no currency.
    QString wrap(const QString &amount) const;

    const QString &currency() const { return currency_; }
    bool currencyAfter() const { return after_; }
    bool operator==(const MoneyStyle &) const = default;

private:
    QString currency_;
    bool after_;
};

// The amount with `precision` digits rounded, "," before every group of three integer digits,
// trailing fraction zeros dropped (and the point with them), then wrapped in the style of
// `sample` (a formatted amount of the same context) with `currency` as its fallback.
// 2500 with the sample "1,500.00 IQD" gives "2,500 IQD"; 12.5 with "$5.00" gives "$ 12.5".
QString formatTillSum(double amount, int precision, const std::optional<QString> &sample, const QString &currency);

} // namespace corvane
