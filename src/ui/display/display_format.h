#pragma once

// The customer display's reading of a cart snapshot and of promotion slides: the texts it shows
// and the rules of its basket (which lines there are, their quantities, which one changed).
// Values of other types than expected read as empty texts, a quantity of 1 or "not zero".

#include "core/json.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace corvane {

class AppLocalizations;

// The `formatted` text of a money map; anything else gives the empty text.
QString displayMoney(const Json &value);
// A money map whose `amount` is 0 (a number, or a text that reads as 0), or such a text itself.
// A text that does not read as a number is not zero.
bool isZeroMoney(const Json &value);
// A name in the current language: a map gives its value for the language, else "en", else its
// first value; anything else as text, through the text table's name reading.
QString pickName(const AppLocalizations &l10n, const Json &value);

// The object elements of the snapshot's `items`, in order.
std::vector<Json> basketLines(const Json &snapshot);
// A line's quantity: `qty` as a number or a numeric text, else 1.
double lineQuantity(const Json &line);
// The line's amount: `total`, else `subtotal`, else `unitPrice` (the first present).
QString lineAmount(const Json &line);
// The labels of the line's options (a list of options, or a map whose values are options).
QStringList optionLabels(const AppLocalizations &l10n, const Json &line);

// Line id -> quantity, in line order; a later line of the same id overwrites the quantity and
// keeps the first one's place.
using QuantityIndex = std::vector<std::pair<QString, double>>;
QuantityIndex quantityIndex(const std::vector<Json> &lines);
// The line to highlight after a change from `seen` to `next`: the last one that is new or grew.
std::optional<QString> changedLine(const QuantityIndex &seen, const QuantityIndex &next);
// Where the list scrolls to show line `position` of `count` lines when it can scroll `maxExtent`.
int highlightScrollTarget(int maxExtent, int position, int count);

// One row of the basket's totals.
struct TotalsRow {
    QString label; // in the current language
    QString amount;
    bool operator==(const TotalsRow &) const = default;
};
// Subtotal, discount, charges and taxes of the snapshot, as shown above the total.
std::vector<TotalsRow> totalsRows(const AppLocalizations &l10n, const Json &snapshot);

} // namespace corvane
