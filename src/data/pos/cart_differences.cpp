/*
 * Compares two carts by first boiling each down to sums of like lines, then walking both sets side
 * by side and appending a difference, with both texts ready to show, wherever quantity, price or
 * another field disagrees. An order record is first rebuilt as a cart: each of its lines is looked
 * for among the shown cart's lines and borrows that line's item and options, so both sides later
 * fall under the same key. That search compares products, names, options and notes, skipping what
 * the record leaves out. Nothing is kept between calls; the pointers used while pairing point into
 * lists local to the call.
 */
#include "data/pos/cart_differences.h"

#include "core/same_money.h"
#include "data/pos/pos_engine.h"

#include <cmath>
#include <map>

namespace corvane {

using pos_internal::amountOf;
using pos_internal::wholeOf;

namespace {

// A money value as the cart writes it: its formatted text, else its amount.
QString moneyText(const Json *money)
{
    // A missing or null value gives an empty text, which stands for "none" in a difference, not
    // for an amount of zero.
    if (!money || money->is_null()) {
        return QString();
    }
    if (money->is_object()) {
        const QString formatted = jsonTextOf(*money, "formatted");
        // Without a formatted text the amount is written with two decimals and no currency, so 4.5
        // reads "4.50".
        return !formatted.isEmpty() ? formatted : QString::number(amountOf(money), 'f', 2);
    }
    return jsonText(*money);
}

// A cart writes money as an object, while an order may give a bare number; both are read here, so
// the two can be compared. A bare value that does not read as a number counts as 0.
double moneyAmount(const Json *money)
{
    if (money && !money->is_object()) {
        return jsonNumber(*money).value_or(0);
    }
    return amountOf(money);
}

bool sameAmount(double a, double b)
{
    return sameMoney(a, b);
}

// An amount written as `sample` writes its amounts (its currency and decimals).
QString moneyLike(const Json *sample, double amount)
{
    // Without a sample, or with one that is a bare number, there is no currency to copy and two
    // decimals are used. With currency "EUR" and precision 3, an amount of 1.5 becomes "EUR
    // 1.500".
    const QString currency = sample && sample->is_object() ? jsonTextOf(*sample, "currency").trimmed() : QString();
    const int precision = sample && sample->is_object() ? static_cast<int>(wholeOf(*sample, "precision").value_or(2)) : 2;
    const QString number = QString::number(amount, 'f', precision);
    return currency.isEmpty() ? number : currency + QLatin1Char(' ') + number;
}

// What one product with one choice of options comes to over all its lines in a cart. An empty unit
// price or total means it can't be compared, which is not the same as a price of 0.
struct LineSum {
    QString name;
    qint64 qty = 0;
    // The unit price, when every line of the sum gives one (the first one's), and the sum of the
    // lines' totals, when every line gives one.
    std::optional<double> unitPrice;
    QString unitPriceText;
    std::optional<double> total;
    QString totalText;
};

// A name as the cart gives it, in a form the screens can show: a text, or the JSON text of a map
// of translations.
QString cartNameText(const Json *name)
{
    if (!name || name->is_null()) {
        return QString();
    }
    return name->is_object() ? QString::fromUtf8(dumpJson(*name)) : jsonText(*name);
}

// The cart's lines by product and choice of options, in the order they first show.
std::vector<std::pair<QString, LineSum>> linesOf(const Json &cart)
{
    // A vector searched from the front, not a map, because the differences are reported in the
    // order the lines stand in the cart.
    std::vector<std::pair<QString, LineSum>> lines;
    for (const Json &line : jsonMaps(jsonFind(cart, "items"))) {
        const Json *product = pos_internal::nested(line, "item", "id");
        const Json *name = pos_internal::nested(line, "item", "name");
        const std::optional<QString> options = pos_internal::cloudOptionsKey(line);
        // The part before the bar is the product's id, or "?" and the name where there is none.
        // The mark keeps the two apart: a product with id 12 starts "12|", one merely named "12"
        // starts "?12|". The options follow, as their raw JSON when they yield no key of their
        // own, so lines with different choices are not summed together.
        const QString key = (product ? QString::number(jsonWhole(*product).value_or(0)) : QStringLiteral("?") + cartNameText(name)) +
                            QLatin1Char('|') + options.value_or(QString::fromUtf8(dumpJson(line.value("options", Json()))));
        const Json *unitPrice = jsonValue(line, "unitPrice");
        const Json *total = jsonValue(line, "total");
        auto found = std::find_if(lines.begin(), lines.end(), [&key](const auto &entry) { return entry.first == key; });
        if (found == lines.end()) {
            LineSum sum{cartNameText(name)};
            if (unitPrice) {
                sum.unitPrice = moneyAmount(unitPrice);
                sum.unitPriceText = moneyText(unitPrice);
            }
            if (total) {
                // Starts at 0 because the shared step below adds this first line's total as well;
                // setting the total here would count it twice.
                sum.total = 0;
                sum.totalText = moneyText(total);
            }
            lines.emplace_back(key, std::move(sum));
            // Adding to the vector may move its entries, so the iterator is taken anew before it
            // is used below.
            found = std::prev(lines.end());
        } else {
            if (!unitPrice) {
                // A later line never sets the price again, so one line without a price leaves the
                // whole sum without one.
                found->second.unitPrice.reset();
            }
            // The text has to be made before the sum is raised below, since it adds this line's
            // total itself. With 3.50 so far and a line of 2.00 in EUR it reads "EUR 5.50", and
            // the sum then becomes 5.50 too.
            found->second.totalText = moneyLike(total, found->second.total.value_or(0) + moneyAmount(total));
        }
        LineSum &sum = found->second;
        sum.qty += wholeOf(line, "qty").value_or(0);
        if (sum.total && total) {
            *sum.total += moneyAmount(total);
        } else {
            // Once emptied, the total stays empty for the lines that follow, so a partial sum is
            // never compared as if it were the full one.
            sum.total.reset();
        }
    }
    return lines;
}

QString nameUnder(const Json &cart, const char *key)
{
    const Json *map = jsonFind(cart, key);
    if (!map || !map->is_object()) {
        return QString();
    }
    // The first field given wins, so a discount with both a name and a code is compared by its
    // name alone. An empty result means the cart has none, or one with none of these fields.
    for (const char *field : {"name", "code", "id"}) {
        if (const Json *value = jsonValue(*map, field)) {
            return jsonText(*value);
        }
    }
    return QString();
}

// What the cart's totals show taken off beyond its discount, as the cart writes its amounts.
QString voucherOf(const Json &cart)
{
    // No voucher gives an empty text, so two carts without one compare as equal. The caller
    // compares texts, so a different currency or number of decimals counts as a difference too.
    const std::optional<double> off = cartVoucherOff(cart);
    if (!off) {
        return QString();
    }
    const Json *total = jsonFind(cart, "total");
    const QString currency = total ? jsonTextOf(*total, "currency").trimmed() : QString();
    const int precision = total ? static_cast<int>(wholeOf(*total, "precision").value_or(2)) : 2;
    const QString amount = QString::number(*off, 'f', precision);
    return currency.isEmpty() ? amount : currency + QLatin1Char(' ') + amount;
}

QString typeOf(const Json &cart)
{
    return cartOrderType(cart).value_or(QString());
}

} // namespace

std::vector<CartDifference> cartDifferences(const Json &shown, const Json &cloud, CartCompared compared)
{
    using What = CartDifference::What;
    std::vector<CartDifference> differences;
    const auto shownLines = linesOf(shown);
    const auto cloudLines = linesOf(cloud);
    // The pointer leads into the vector passed in, so it is good only while that vector stands
    // unchanged; both line lists are constant for the whole comparison.
    const auto lineIn = [](const std::vector<std::pair<QString, LineSum>> &lines, const QString &key) -> const LineSum * {
        for (const auto &[k, line] : lines) {
            if (k == key) {
                return &line;
            }
        }
        return nullptr;
    };
    const auto compareLine = [&](const QString &key, const LineSum *a, const LineSum *b) {
        // At least one of the two must be given; the shown cart's name is preferred because it is
        // the one the cashier has seen.
        const LineSum &named = a ? *a : *b;
        // A line missing on one side counts as quantity 0, so two teas the cloud lacks are
        // reported as "2" against "0".
        const qint64 qa = a ? a->qty : 0;
        const qint64 qb = b ? b->qty : 0;
        if (qa != qb) {
            differences.push_back({What::quantity, named.name, QString::number(qa), QString::number(qb)});
        }
        // With nothing on one side there is no price to set against the other, and the quantity
        // already tells of it.
        if (a && b && qa > 0 && qb > 0) {
            // By the unit price where both give it, else by what the lines come to.
            if (a->unitPrice && b->unitPrice) {
                if (!sameAmount(*a->unitPrice, *b->unitPrice)) {
                    differences.push_back({What::price, named.name, a->unitPriceText, b->unitPriceText});
                }
            } else if (a->total && b->total && qa == qb && !sameAmount(*a->total, *b->total)) {
                differences.push_back({What::price, named.name, a->totalText, b->totalText});
            }
        }
        Q_UNUSED(key);
    };
    for (const auto &[key, line] : shownLines) {
        compareLine(key, &line, lineIn(cloudLines, key));
    }
    for (const auto &[key, line] : cloudLines) {
        // Lines found in both carts were compared in the loop above; taking them again would
        // report each of their differences twice.
        if (!lineIn(shownLines, key)) {
            compareLine(key, nullptr, &line);
        }
    }
    // The charges by their id where both give one (a delivery fee is the charge "delivery",
    // named after its zone), else by their name (an order names its charges). An order that
    // leaves its charges out says nothing of them. The lists are kept for as long as the pairs
    // point into them.
    const bool chargesGiven = compared == CartCompared::whole || jsonValue(cloud, "charges");
    const std::vector<Json> shownCharges = jsonMaps(jsonFind(shown, "charges"));
    const std::vector<Json> cloudCharges = chargesGiven ? jsonMaps(jsonFind(cloud, "charges")) : std::vector<Json>{};
    std::vector<std::pair<const Json *, const Json *>> charges;
    // Each shown charge starts without a partner; cloud charges then fill the second place or are
    // added with an empty first one.
    for (const Json &charge : shownCharges) {
        charges.emplace_back(&charge, nullptr);
    }
    for (const Json &charge : cloudCharges) {
        const QString id = jsonTextOf(charge, "id");
        const auto pairs = [&](const Json &other) {
            const QString otherId = jsonTextOf(other, "id");
            // Names decide as soon as one side has no id. A charge renamed in the cloud therefore
            // still pairs by its id, and the changed name is reported below.
            return !id.isEmpty() && !otherId.isEmpty() ? id == otherId : namesMatch(charge.value("name", Json()), other.value("name", Json()));
        };
        // Only shown charges still without a partner qualify, so two charges of the same name pair
        // one to one and not both with the first.
        auto found = std::find_if(charges.begin(), charges.end(), [&](const auto &pair) { return !pair.second && pair.first && pairs(*pair.first); });
        if (found != charges.end()) {
            found->second = &charge;
        } else {
            charges.emplace_back(nullptr, &charge);
        }
    }
    // Without this check every shown charge would be reported as gone when the order merely does
    // not list its charges.
    if (chargesGiven) {
        for (const auto &[a, b] : charges) {
            const double amountA = a ? moneyAmount(jsonFind(*a, "amount")) : 0;
            const double amountB = b ? moneyAmount(jsonFind(*b, "amount")) : 0;
            const QString nameA = a ? jsonTextOf(*a, "name") : QString();
            const QString nameB = b ? jsonTextOf(*b, "name") : QString();
            if (!sameAmount(amountA, amountB) || nameA != nameB) {
                // Names are written into the texts only where they differ. "Zone A" against "Zone
                // B" at 3.00 each reads "Zone A 3.00" and "Zone B 3.00", while a change of amount
                // alone reads just the two amounts. A charge on one side only leaves the other
                // text empty.
                const QString textA = a ? (nameA != nameB ? nameA + QLatin1Char(' ') : QString()) + moneyText(jsonFind(*a, "amount")) : QString();
                const QString textB = b ? (nameA != nameB ? nameB + QLatin1Char(' ') : QString()) + moneyText(jsonFind(*b, "amount")) : QString();
                differences.push_back({What::charge, a ? nameA : nameB, textA, textB});
            }
        }
    }
    if (compared == CartCompared::whole) {
        // These fields belong to the cart and not to a line, hence the empty name. They are
        // compared as the very texts shown, so a reported pair never reads the same on both sides.
        const auto field = [&](What what, const QString &a, const QString &b) {
            if (a != b) {
                differences.push_back({what, QString(), a, b});
            }
        };
        field(What::discount, nameUnder(shown, "discount"), nameUnder(cloud, "discount"));
        field(What::voucher, voucherOf(shown), voucherOf(cloud));
        field(What::customer, nameUnder(shown, "customer"), nameUnder(cloud, "customer"));
        field(What::orderType, typeOf(shown), typeOf(cloud));
        if (!sameAmount(amountOf(jsonFind(shown, "subTotal")), amountOf(jsonFind(cloud, "subTotal")))) {
            differences.push_back({What::subTotal, QString(), moneyText(jsonFind(shown, "subTotal")), moneyText(jsonFind(cloud, "subTotal"))});
        }
    }
    const bool totalGiven = compared == CartCompared::whole || jsonValue(cloud, "total");
    // Compared even when lines already differed, so the cashier sees what the changes come to, and
    // also a total that is off while all lines agree.
    if (totalGiven && !sameAmount(moneyAmount(jsonFind(shown, "total")), moneyAmount(jsonFind(cloud, "total")))) {
        differences.push_back({What::total, QString(), moneyText(jsonFind(shown, "total")), moneyText(jsonFind(cloud, "total"))});
    }
    return differences;
}

namespace {

// One option of a line as a cart or an order record gives it: its names, the labels of its
// chosen values (a list of names each), and its id and its values' ids where given.
struct LineOption {
    QStringList names;
    std::vector<QStringList> labels;
    QString id;
    // Runs alongside `labels`: the same index is the same value, with an empty text where it has
    // no id. sameOptions indexes both with one counter, so they must be filled together.
    std::vector<QString> valueIds;
};

// The options of a line: a cart's map of option id -> {id, name, values: [{id, label}]}, or an
// order's list of {name, values: [{label}], value}; the value stands for the labels of an
// option that lists none. A map's key is the option's id on a cart line (`keysAreIds`).
std::vector<LineOption> lineOptions(const Json &options, bool keysAreIds)
{
    std::vector<LineOption> out;
    if (!options.is_object() && !options.is_array()) {
        return out;
    }
    // An iterator is used because the key is needed further down, and a JSON iterator has a key
    // only on an object; the check there keeps lists from asking for it.
    for (auto it = options.begin(); it != options.end(); ++it) {
        const Json &entry = *it;
        if (!entry.is_object()) {
            continue;
        }
        LineOption option;
        option.names = textsOfName(entry.value("name", Json()));
        if (const Json *id = jsonValue(entry, "id")) {
            option.id = jsonText(*id);
        } else if (keysAreIds && options.is_object()) {
            option.id = toQString(it.key());
        }
        for (const Json &value : jsonMaps(jsonFind(entry, "values"))) {
            const Json *label = jsonValue(value, "label");
            if (!label) {
                label = jsonValue(value, "value");
            }
            const QStringList texts = label ? textsOfName(*label) : QStringList();
            // A value without any text is left out of both lists, which keeps their indexes in
            // step.
            if (texts.isEmpty()) {
                continue;
            }
            option.labels.push_back(texts);
            const Json *valueId = jsonValue(value, "id");
            option.valueIds.push_back(valueId ? jsonText(*valueId) : QString());
        }
        // An option given as name "Size" and value "L" ends up with the one label "L", just as if
        // it had listed that as its only value.
        if (option.labels.empty()) {
            if (const Json *value = jsonValue(entry, "value")) {
                if (const QStringList texts = textsOfName(*value); !texts.isEmpty()) {
                    option.labels.push_back(texts);
                    option.valueIds.push_back(QString());
                }
            }
        }
        // An option without any label is kept, since sameOptions counts options on both sides and
        // dropping it could make unlike lines agree.
        out.push_back(std::move(option));
    }
    return out;
}

// One shared text is enough, as names may come in several languages: "Tea" and "Thé" match "tea".
// Two empty lists do not match.
bool sameTexts(const QStringList &a, const QStringList &b)
{
    for (const QString &text : a) {
        if (b.contains(text, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// Whether each of `listed` (an order's) pairs with one of `shown` (a cart line's) and none is
// left over: names and labels alike, ids where the order gives them.
bool sameOptions(const std::vector<LineOption> &listed, const std::vector<LineOption> &shown)
{
    // With equal counts, and each shown option taken at most once, pairing every listed option
    // also proves that no shown one is left over.
    if (listed.size() != shown.size()) {
        return false;
    }
    std::vector<bool> taken(shown.size(), false);
    for (const LineOption &option : listed) {
        bool paired = false;
        for (std::size_t i = 0; i < shown.size() && !paired; ++i) {
            const LineOption &other = shown[i];
            // The checks are one-sided: an id or name missing from the order is skipped, but one
            // it does give must be met by the cart's option.
            if (taken[i] || (!option.id.isEmpty() && option.id != other.id) ||
                (!option.names.isEmpty() && !sameTexts(option.names, other.names)) || option.labels.size() != other.labels.size()) {
                continue;
            }
            // Made anew for each candidate, so labels matched in a failed attempt do not count
            // against the next. Labels may stand in any order.
            std::vector<bool> labelTaken(other.labels.size(), false);
            // Starts true so that two options without labels can pair by id and name; inside the
            // loop it must be earned again for each label.
            bool labels = true;
            for (std::size_t l = 0; l < option.labels.size() && labels; ++l) {
                labels = false;
                for (std::size_t m = 0; m < other.labels.size(); ++m) {
                    const bool idsAgree = option.valueIds[l].isEmpty() || option.valueIds[l] == other.valueIds[m];
                    if (!labelTaken[m] && idsAgree && sameTexts(option.labels[l], other.labels[m])) {
                        labelTaken[m] = labels = true;
                        break;
                    }
                }
            }
            if (labels) {
                taken[i] = paired = true;
            }
        }
        if (!paired) {
            return false;
        }
    }
    return true;
}

// The product an order's line names, where it does.
const Json *orderLineProduct(const Json &line)
{
    if (const Json *id = jsonValue(line, "product_id")) {
        return id;
    }
    if (const Json *id = pos_internal::nested(line, "product", "id")) {
        return id;
    }
    return pos_internal::nested(line, "item", "id");
}

const Json *orderLineName(const Json &line)
{
    if (const Json *name = jsonValue(line, "name")) {
        return name;
    }
    return pos_internal::nested(line, "product", "name");
}

const Json *orderLineQuantity(const Json &line)
{
    if (const Json *qty = jsonValue(line, "quantity")) {
        return qty;
    }
    return jsonValue(line, "qty");
}

} // namespace

QStringList textsOfName(const Json &name)
{
    QStringList texts;
    const auto add = [&texts](const QString &text) {
        const QString trimmed = text.trimmed();
        // Drops only exact repeats, as when two languages share a word; texts differing in case
        // are both kept, and sameTexts ignores case anyway.
        if (!trimmed.isEmpty() && !texts.contains(trimmed)) {
            texts << trimmed;
        }
    };
    if (name.is_object()) {
        for (const auto &[language, text] : name.items()) {
            if (text.is_string() || text.is_number()) {
                add(jsonText(text));
            }
        }
        return texts;
    }
    // Null and lists give no texts, so such a name matches nothing.
    if (name.is_null() || name.is_array()) {
        return texts;
    }
    const QString text = jsonText(name);
    // A map of translations may arrive as JSON text. Text that starts with a brace but does not
    // parse to an object, such as "{Special}", falls through and is kept as a plain name.
    if (text.trimmed().startsWith(QLatin1Char('{'))) {
        if (const std::optional<Json> parsed = parseJson(text.toUtf8()); parsed && parsed->is_object()) {
            // Goes one level deep at most, because an object is handled by the branch at the top.
            return textsOfName(*parsed);
        }
    }
    add(text);
    return texts;
}

bool namesMatch(const Json &a, const Json &b)
{
    return sameTexts(textsOfName(a), textsOfName(b));
}

// Each check runs only if the record gives the field, and the first mismatch ends it. A record
// line that gives none of them would match any cart line.
bool orderLineIsCartLine(const Json &orderLine, const Json &cartLine)
{
    if (const Json *product = orderLineProduct(orderLine)) {
        const Json *cartProduct = pos_internal::nested(cartLine, "item", "id");
        if (!cartProduct || jsonWhole(*product) != jsonWhole(*cartProduct)) {
            return false;
        }
    }
    if (const Json *name = orderLineName(orderLine)) {
        const Json *cartName = pos_internal::nested(cartLine, "item", "name");
        if (!cartName || !namesMatch(*name, *cartName)) {
            return false;
        }
    }
    // An empty list of options is still a statement: it matches only a cart line without options,
    // while a record with no such field matches whatever the line has.
    if (const Json *options = jsonFind(orderLine, "options")) {
        if (!sameOptions(lineOptions(*options, false), lineOptions(cartLine.value("options", Json()), true))) {
            return false;
        }
    }
    if (const Json *note = jsonFind(orderLine, "note")) {
        // A null note counts as an empty one, so it matches a cart line that has no note.
        const QString listed = note->is_null() ? QString() : jsonText(*note).trimmed();
        if (listed != jsonTextOf(cartLine, "note").trimmed()) {
            return false;
        }
    }
    return true;
}

Json orderAsCart(const Json &order, const Json &shown)
{
    const std::vector<Json> cartLines = jsonMaps(jsonFind(shown, "items"));
    std::vector<bool> used(cartLines.size(), false);
    Json items = Json::array();
    for (const Json &product : jsonMaps(jsonFind(order, "products"))) {
        // The cart line it is: one not yet taken by another line of the order, else any.
        const Json *cartLine = nullptr;
        // The first pass takes only free cart lines, the second any. If the cart has one line of 2
        // teas and the order two lines of 1, the first takes the cart line and the second shares
        // it; both then carry the same item and options, and linesOf sums them to 2 again.
        for (int pass = 0; pass < 2 && !cartLine; ++pass) {
            for (std::size_t i = 0; i < cartLines.size(); ++i) {
                if ((pass == 1 || !used[i]) && orderLineIsCartLine(product, cartLines[i])) {
                    cartLine = &cartLines[i];
                    used[i] = true;
                    break;
                }
            }
        }
        const Json *qty = orderLineQuantity(product);
        Json line{{"id", product.value("id", Json())}};
        if (qty) {
            line["qty"] = jsonWhole(*qty).value_or(0);
        } else {
            // A record silent on quantity is taken to agree with the cart line; a line beyond the
            // cart counts as one piece.
            line["qty"] = cartLine ? cartLine->value("qty", Json(1)) : Json(1);
        }
        if (cartLine) {
            // Copying the item and options gives this line the same key in linesOf as the cart
            // line, whatever form the record's own names and options have.
            line["item"] = cartLine->value("item", Json::object());
            if (const Json *options = jsonValue(*cartLine, "options")) {
                line["options"] = *options;
            }
        } else {
            Json item = Json::object();
            if (const Json *id = orderLineProduct(product)) {
                // A whole id is stored as a number; any other is kept as the record gives it.
                item["id"] = jsonWhole(*id) ? Json(*jsonWhole(*id)) : *id;
            }
            const Json *name = orderLineName(product);
            item["name"] = name ? *name : Json("");
            line["item"] = std::move(item);
            // The order's options as the cart keeps them (by option id where given), each value
            // shown by its label, or the option's value where it lists none.
            if (const Json *options = jsonFind(product, "options"); options && (options->is_array() || options->is_object())) {
                Json byId = Json::object();
                std::size_t index = 0;
                for (const Json &option : *options) {
                    if (!option.is_object()) {
                        continue;
                    }
                    Json entry = option;
                    if (jsonMaps(jsonFind(option, "values")).empty()) {
                        if (const Json *value = jsonValue(option, "value")) {
                            // The value is moved to where a cart keeps it: a value "L" becomes a
                            // list holding one entry with the label "L".
                            entry["values"] = Json::array({Json{{"label", *value}}});
                        }
                    }
                    const Json *optionId = jsonValue(option, "id");
                    // Options without an id go under their position among the record's options,
                    // "0" for the first, so that they don't overwrite one another.
                    byId[optionId ? jsonText(*optionId).toStdString() : std::to_string(index)] = std::move(entry);
                    ++index;
                }
                line["options"] = std::move(byId);
            }
        }
        // Price and total are never filled in from the cart line: a borrowed figure would always
        // agree and hide that the record did not give it.
        if (const Json *price = jsonValue(product, "unit_price")) {
            line["unitPrice"] = *price;
        }
        if (const Json *total = jsonValue(product, "total")) {
            line["total"] = *total;
        }
        if (const Json *note = jsonValue(product, "note")) {
            // The cart's note stands in only when the record has no note field at all; a note
            // given as null means there is none.
            line["note"] = *note;
        } else if (const Json *cartNote = cartLine && !jsonFind(product, "note") ? jsonValue(*cartLine, "note") : nullptr) {
            line["note"] = *cartNote;
        }
        // The record's mark wins whenever the field is there, even when it says false; only
        // without it does the cart line's mark count.
        if (jsonFind(product, "is_takeaway") ? jsonBool(product, "is_takeaway", false) : cartLine && jsonBool(*cartLine, "is_takeaway", false)) {
            line["is_takeaway"] = true;
        }
        items.push_back(std::move(line));
    }
    Json cart{{"items", std::move(items)}};
    for (const auto &[from, to] : {std::pair{"charges", "charges"}, std::pair{"subtotal", "subTotal"}, std::pair{"total", "total"}}) {
        // Fields the order lacks stay out of the result, which is how cartDifferences can tell
        // charges or a total not given from ones that are empty or zero.
        if (const Json *value = jsonValue(order, from)) {
            cart[to] = *value;
        }
    }
    return cart;
}

} // namespace corvane
