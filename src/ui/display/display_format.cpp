/*
 * Turns the loosely typed JSON of a cart snapshot into the texts, numbers and rows that a display
 * can show. The functions hold no state: the basket's lines are first filtered to objects, then
 * read one by one for quantity, amount and option labels, while the totals are read from the
 * snapshot itself. To find the line to highlight, the caller keeps the index made from one
 * snapshot and compares it with the index of the next. Unexpected types fall back to a default.
 */
#include "ui/display/display_format.h"

#include "ui/l10n/app_localizations.h"

#include <algorithm>

namespace corvane {

namespace {

// The text must be a whole number once trimmed, with a point as decimal sign whatever the system's
// locale: " 2.5 " gives 2.5, while "2,5", "abc" and an empty text give nothing.
std::optional<double> numberOrText(const Json &value)
{
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        bool ok = false;
        const double number = toQString(value.get<std::string>()).trimmed().toDouble(&ok);
        return ok ? std::optional<double>(number) : std::nullopt;
    }
    return std::nullopt;
}

// The order of `keys` is the order of preference. The result points into `object`, so the caller
// must keep that alive while using it.
const Json *firstPresent(const Json &object, std::initializer_list<const char *> keys)
{
    if (!object.is_object()) {
        return nullptr;
    }
    for (const char *key : keys) {
        if (const Json *found = jsonValue(object, key)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

QString displayMoney(const Json &value)
{
    if (!value.is_object()) {
        return {};
    }
    const Json *formatted = jsonValue(value, "formatted");
    return formatted ? jsonText(*formatted) : QString();
}

// An unreadable text gives an empty optional, which never equals 0.0: "0.00" is zero, "free" is
// not. A bare number outside a money map is not taken as money and gives false.
bool isZeroMoney(const Json &value)
{
    if (value.is_object()) {
        const Json *amount = jsonFind(value, "amount");
        if (!amount) {
            return false;
        }
        if (amount->is_number()) {
            return amount->get<double>() == 0;
        }
        return amount->is_string() && numberOrText(*amount) == 0.0;
    }
    return value.is_string() && numberOrText(value) == 0.0;
}

QString pickName(const AppLocalizations &l10n, const Json &value)
{
    if (value.is_object()) {
        // Null entries count as absent, as everywhere else in the till.
        for (const QString &lang : {l10n.lang(), QStringLiteral("en")}) {
            if (const Json *found = jsonValue(value, lang.toUtf8().constData())) {
                return jsonText(*found);
            }
        }
        for (const auto &[key, entry] : value.items()) {
            if (!entry.is_null()) {
                return jsonText(entry);
            }
        }
        return {};
    }
    return value.is_null() ? QString() : l10n.name(jsonText(value));
}

std::vector<Json> basketLines(const Json &snapshot)
{
    std::vector<Json> lines;
    const Json *items = snapshot.is_object() ? jsonFind(snapshot, "items") : nullptr;
    if (items && items->is_array()) {
        for (const Json &item : *items) {
            if (item.is_object()) {
                lines.push_back(item);
            }
        }
    }
    return lines;
}

double lineQuantity(const Json &line)
{
    const Json *qty = line.is_object() ? jsonValue(line, "qty") : nullptr;
    return qty ? numberOrText(*qty).value_or(1) : 1;
}

QString lineAmount(const Json &line)
{
    const Json *amount = firstPresent(line, {"total", "subtotal", "unitPrice"});
    return amount ? displayMoney(*amount) : QString();
}

QStringList optionLabels(const AppLocalizations &l10n, const Json &line)
{
    QStringList labels;
    const Json *options = line.is_object() ? jsonFind(line, "options") : nullptr;
    if (!options || !(options->is_array() || options->is_object())) {
        return labels;
    }
    // Iterating a JSON map yields its values, so the list form and the map form share this loop.
    for (const Json &option : *options) {
        const Json *values = option.is_object() ? jsonFind(option, "values") : nullptr;
        if (!values || !values->is_array()) {
            continue;
        }
        for (const Json &value : *values) {
            if (!value.is_object()) {
                continue;
            }
            const Json *label = firstPresent(value, {"label", "name"});
            const QString text = label ? pickName(l10n, *label) : QString();
            if (!text.isEmpty()) {
                labels << text;
            }
        }
    }
    return labels;
}

// Lines a:1, b:2, a:3 give a:3, b:2. Lines without an id share the empty key and so one entry.
QuantityIndex quantityIndex(const std::vector<Json> &lines)
{
    QuantityIndex index;
    for (const Json &line : lines) {
        const Json *id = jsonValue(line, "id");
        const QString key = id ? jsonText(*id) : QString();
        const double qty = lineQuantity(line);
        auto found = std::find_if(index.begin(), index.end(), [&](const auto &entry) { return entry.first == key; });
        if (found != index.end()) {
            found->second = qty;
        } else {
            index.emplace_back(key, qty);
        }
    }
    return index;
}

// Each match overwrites the one before, so the last wins: from a:1, b:2 to a:2, b:2, c:1 the
// answer is c. Lines that shrank or went do not count.
std::optional<QString> changedLine(const QuantityIndex &seen, const QuantityIndex &next)
{
    std::optional<QString> candidate;
    for (const auto &[id, qty] : next) {
        auto before = std::find_if(seen.begin(), seen.end(), [&](const auto &entry) { return entry.first == id; });
        if (before == seen.end() || qty > before->second) {
            candidate = id;
        }
    }
    return candidate;
}

// Spreads the positions evenly over the extent: with 300 to scroll and 4 lines, position 1 gives
// 300 * 1 / 3 = 100. The last line, or a single one (n is 0, which must not divide), goes to the
// end.
int highlightScrollTarget(int maxExtent, int position, int count)
{
    const int n = count - 1;
    const double target = n > 0 && position < n ? double(maxExtent) * position / n : double(maxExtent);
    // The upper bound is kept at 0 or more, as std::clamp needs its bounds in order.
    return std::clamp(int(std::lround(target)), 0, std::max(0, maxExtent));
}

// A subtotal of zero still gets its row; a discount, charge or tax of zero gets none.
std::vector<TotalsRow> totalsRows(const AppLocalizations &l10n, const Json &snapshot)
{
    std::vector<TotalsRow> rows;
    if (!snapshot.is_object()) {
        return rows;
    }
    const auto value = [&](const char *key) -> Json {
        const Json *found = jsonValue(snapshot, key);
        return found ? *found : Json();
    };
    if (const QString sub = displayMoney(value("subTotal")); !sub.isEmpty()) {
        rows.push_back({l10n.t(QStringLiteral("Subtotal")), sub});
    }
    // Kept in a local because `off` points into it.
    const Json discount = value("discount");
    if (const Json *off = firstPresent(discount, {"value", "amount"})) {
        if (const QString text = displayMoney(*off); !text.isEmpty() && !isZeroMoney(*off)) {
            rows.push_back({l10n.t(QStringLiteral("Discount")), text});
        }
    }
    const Json charges = value("chargesTotal");
    if (const QString text = displayMoney(charges); !text.isEmpty() && !isZeroMoney(charges)) {
        rows.push_back({l10n.t(QStringLiteral("Charges")), text});
    }
    const Json taxes = value("taxes");
    if (taxes.is_array()) {
        for (const Json &tax : taxes) {
            if (!tax.is_object()) {
                continue;
            }
            const Json *amount = firstPresent(tax, {"amount", "total", "value"});
            const QString text = amount ? displayMoney(*amount) : QString();
            // The empty text is tested first: it covers a missing amount, which must not be
            // dereferenced.
            if (text.isEmpty() || isZeroMoney(*amount)) {
                continue;
            }
            const Json *name = jsonValue(tax, "name");
            QString label = name ? pickName(l10n, *name) : QString();
            rows.push_back({label.isEmpty() ? l10n.t(QStringLiteral("Tax")) : label, text});
        }
    }
    return rows;
}

} // namespace corvane
