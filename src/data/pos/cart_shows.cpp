// What a cart shows of the changes left open on it: a change's subject (a line's quantity, the
// discount's id, ...) read from a cart, whether a cart shows a change, and what of a cart an
// order is made from.

#include "data/pos/cart_shows.h"

#include "core/same_money.h"
#include "data/pos/pos_engine.h"

#include <algorithm>

namespace corvane {

namespace cart_shows {

// Finds a cart's line by comparing ids as text, so an id held as a number or as a string can match
// the same lineId. The pointer returned points into `cart`, so it may be used only while that cart
// lives unchanged. It is null when "items" is missing or no array, as when no line matches.
const Json *lineOf(const Json &cart, const QString &lineId)
{
    const Json *items = jsonFind(cart, "items");
    if (!items || !items->is_array()) {
        return nullptr;
    }
    for (const Json &line : *items) {
        const Json *id = jsonValue(line, "id");
        if (id && jsonText(*id) == lineId) {
            return &line;
        }
    }
    return nullptr;
}

bool lineIsOf(const Json &line, qint64 productId, const QString &optionsKey)
{
    const Json *product = pos_internal::nested(line, "item", "id");
    return product && jsonWhole(*product) == productId && pos_internal::cloudOptionsKey(line) == optionsKey;
}

// Sums over every line of the same product and options, because a cart may hold them as several
// lines: lines of 2 and 1 give 3. A line without a whole "qty" adds nothing, and a cart without
// such a line gives 0, which serves as the baseline of a first addition.
qint64 keyQty(const Json &cart, qint64 productId, const QString &optionsKey)
{
    qint64 qty = 0;
    for (const Json &line : jsonMaps(jsonFind(cart, "items"))) {
        if (lineIsOf(line, productId, optionsKey)) {
            qty += pos_internal::wholeOf(line, "qty").value_or(0);
        }
    }
    return qty;
}

// The id of the cart's map under `key` (its discount, its customer), null without one.
Json idUnder(const Json &cart, const char *key)
{
    const Json *map = jsonFind(cart, key);
    const Json *id = map && map->is_object() ? jsonValue(*map, "id") : nullptr;
    // Only a whole id counts, so a map with no id, or with one that is not whole, reads the same
    // as no map at all.
    const std::optional<qint64> whole = id ? jsonWhole(*id) : std::nullopt;
    return whole ? Json(*whole) : Json();
}

// The name of the cart's delivery charge; null without one.
Json deliveryChargeName(const Json &cart)
{
    for (const Json &charge : jsonMaps(jsonFind(cart, "charges"))) {
        if (jsonTextOf(charge, "id") == QLatin1String("delivery")) {
            return Json(jsonTextOf(charge, "name").toStdString());
        }
    }
    return Json();
}

// Two numbers as the same amount, else two values as equal.
bool sameCartValue(const Json &a, const Json &b)
{
    // Amounts go through sameMoney instead of Json's exact comparison. Getting both as double also
    // picks the other overload, so this does not call itself.
    if (a.is_number() && b.is_number()) {
        return sameCartValue(a.get<double>(), b.get<double>());
    }
    return a == b;
}

bool sameCartValue(double a, double b)
{
    return sameMoney(a, b);
}

// The options of a cloud line as an addition sends them: option id -> value id (a list when
// there are several).
Json additionOptionsOf(const Json &line)
{
    Json options = Json::object();
    const Json *chosen = jsonFind(line, "options");
    if (!chosen || !chosen->is_object()) {
        return options;
    }
    for (const auto &[key, entry] : chosen->items()) {
        // The entry's own id names the option; the key it is stored under stands in only when the
        // entry has none.
        const Json *optionId = entry.is_object() ? jsonValue(entry, "id") : nullptr;
        const std::string id = optionId ? jsonText(*optionId).toStdString() : key;
        Json ids = Json::array();
        for (const Json &value : jsonMaps(jsonFind(entry, "values"))) {
            if (const Json *valueId = jsonValue(value, "id")) {
                ids.push_back(*valueId);
            }
        }
        // An option 7 with the single value 31 becomes {"7": 31}, and with 31 and 32 it becomes
        // {"7": [31, 32]}. An option with no value ids is left out altogether.
        if (ids.size() == 1) {
            options[id] = ids.front();
        } else if (!ids.empty()) {
            options[id] = std::move(ids);
        }
    }
    return options;
}

// What the cart shows with the change made.
Json wanted(const CartChangeSent &what)
{
    // The answer must have the form cartChangeSubject reads for the same kind, since the two are
    // compared: null for a removed discount or customer, as idUnder gives, and true for a voucher.
    // For the other kinds `value` has to fit already, such as a boolean for removeLine or a count
    // for clear.
    switch (what.kind) {
    case Kind::removeDiscount:
    case Kind::removeCustomer:
        return Json();
    case Kind::voucher:
        return Json(true); // the totals show something taken off
    default:
        return what.value;
    }
}

// True for the kinds whose subject is looked up by `lineId`. addLine is not one of them: it is
// followed by product and options.
bool isLineKind(Kind kind)
{
    return kind == Kind::lineQty || kind == Kind::removeLine || kind == Kind::lineNote || kind == Kind::lineTakeaway ||
           kind == Kind::linePrice;
}

// Tells whether two changes bear on the same single field of the cart, so that setting a discount
// and removing it count as one field. Field 0 stands for kinds without such a field and never
// matches, not even itself: two lineQty changes give false, as they may concern different lines.
bool sameField(Kind a, Kind b)
{
    const auto field = [](Kind kind) {
        switch (kind) {
        case Kind::discount:
        case Kind::removeDiscount:
            return 1;
        case Kind::customer:
        case Kind::removeCustomer:
            return 2;
        case Kind::orderType:
            return 3;
        case Kind::deliveryZone:
            return 4;
        case Kind::voucher:
            return 5;
        default:
            return 0;
        }
    };
    return field(a) != 0 && field(a) == field(b);
}

// The key (product and options) and quantity of a line of `cart`.
std::optional<std::pair<qint64, QString>> lineKey(const Json &line)
{
    const Json *product = pos_internal::nested(line, "item", "id");
    const std::optional<qint64> productId = product ? jsonWhole(*product) : std::nullopt;
    const std::optional<QString> options = pos_internal::cloudOptionsKey(line);
    // Half a key could match the wrong line, so a line lacking either part has no key.
    if (!productId || !options) {
        return std::nullopt;
    }
    return std::make_pair(*productId, *options);
}

// Whether `change` can still be told from the cart: its baseline differs from what it asks.
bool distinguishable(const OpenCartChange &change)
{
    // An addition of 0 would ask for no more than the baseline, which a cart without the addition
    // reaches as well.
    if (change.sent.kind == Kind::addLine) {
        return change.sent.qty > 0;
    }
    if (change.sent.kind == Kind::other) {
        return false;
    }
    // If a line already had quantity 3 and the change asks for 3, the cart looks alike with and
    // without it, so seeing 3 proves nothing.
    return !sameCartValue(change.without, wanted(change.sent));
}

namespace {

// The price a line was given in place of its own, as a number; null when it keeps its own.
Json overriddenPrice(const Json &line)
{
    // A "price_override" settles the matter alone, whether it is a money object or a bare number.
    // One in another form gives null without going on to the flag below.
    if (const Json *price = jsonValue(line, "price_override")) {
        if (price->is_object()) {
            return Json(pos_internal::amountOf(price));
        }
        if (const auto number = jsonNumber(*price)) {
            return Json(*number);
        }
        return Json();
    }
    if (!jsonBool(line, "is_price_overridden", false)) {
        return Json();
    }
    // With only the flag set, the unit price is itself the price that was given.
    return Json(pos_internal::amountOf(jsonFind(line, "unitPrice")));
}

} // namespace

} // namespace cart_shows

using namespace cart_shows;

// Reads from the cart the one value that a change of this kind alters, in a form sameCartValue can
// compare with wanted(). Two kinds of nothing must be kept apart: nullopt means the cart cannot
// answer, for instance because the line is gone, while a Json null is an answer, such as no
// discount or no note.
std::optional<Json> cartChangeSubject(const CartChangeSent &what, const Json &cart)
{
    switch (what.kind) {
    case Kind::addLine:
        return Json(keyQty(cart, what.productId, what.optionsKey));
    case Kind::lineQty:
    case Kind::lineNote:
    case Kind::lineTakeaway: {
        const Json *line = lineOf(cart, what.lineId);
        if (!line) {
            return std::nullopt;
        }
        if (what.kind == Kind::lineQty) {
            return Json(pos_internal::wholeOf(*line, "qty").value_or(0));
        }
        if (what.kind == Kind::lineTakeaway) {
            return Json(jsonBool(*line, "is_takeaway", false));
        }
        // An empty note and a missing one both read as null, so they compare as equal.
        const std::optional<QString> note = jsonOptString(*line, "note");
        return note && !note->isEmpty() ? Json(note->toStdString()) : Json();
    }
    case Kind::removeLine:
        // Here a missing line is the answer itself, false, and not nullopt as for the other line
        // kinds.
        return Json(lineOf(cart, what.lineId) != nullptr);
    case Kind::discount:
    case Kind::removeDiscount:
        return idUnder(cart, "discount");
    case Kind::customer:
    case Kind::removeCustomer:
        return idUnder(cart, "customer");
    case Kind::orderType: {
        const std::optional<QString> type = cartOrderType(cart);
        return type ? std::optional<Json>(Json(type->toStdString())) : std::nullopt;
    }
    case Kind::linePrice: {
        const Json *line = lineOf(cart, what.lineId);
        // A line at its own price gives a Json null; only a missing line gives nullopt.
        return line ? std::optional<Json>(overriddenPrice(*line)) : std::nullopt;
    }
    case Kind::deliveryZone:
        return deliveryChargeName(cart);
    case Kind::voucher:
        return Json(cartVoucherOff(cart).has_value());
    case Kind::clear:
        return Json(cartItemCount(cart));
    case Kind::other:
        break;
    }
    return std::nullopt;
}

// True only when the cart bears the change out as made. A change that distinguishable() refuses
// gives false even if the cart holds the wanted value, because it may have held that value before.
bool cartShowsChange(const OpenCartChange &change, const Json &cart)
{
    if (!distinguishable(change)) {
        return false;
    }
    const std::optional<Json> shown = cartChangeSubject(change.sent, cart);
    if (!shown) {
        return false;
    }
    if (change.sent.kind == Kind::addLine) {
        // With a baseline of 2 and 3 sent, 5 or more shows the addition. The test is not for
        // equality, since further additions of the same product and options raise the sum too.
        return jsonWhole(*shown).value_or(0) >= jsonWhole(change.without).value_or(0) + change.sent.qty;
    }
    return sameCartValue(*shown, wanted(change.sent));
}

// Unlike cartShowsChange, this ignores the baseline: it says that the cart is as the change wants
// it, not that the change brought it about. An addition asks for an increase and not for a state,
// so it always gives false here.
bool cartHoldsWhatChangeAsks(const OpenCartChange &change, const Json &cart)
{
    if (change.sent.kind == Kind::addLine || change.sent.kind == Kind::other) {
        return false;
    }
    const std::optional<Json> shown = cartChangeSubject(change.sent, cart);
    return shown && sameCartValue(*shown, wanted(change.sent));
}

namespace {

// A type's id or name as its letters and digits, lower-cased: "Dine-In" and "dine_in" alike.
QString typeLetters(const QString &text)
{
    QString letters;
    for (const QChar ch : text) {
        if (ch.isLetterOrNumber()) {
            letters += ch.toLower();
        }
    }
    return letters;
}

} // namespace

// Maps whatever the cart holds as its type to one of the spellings in kTypes, so callers can
// compare results as plain text. A type that matches none gives nullopt, just like a missing one.
std::optional<QString> cartOrderType(const Json &cart)
{
    static const QStringList kTypes{QStringLiteral("takeaway"),   QStringLiteral("dine_in"),   QStringLiteral("pick_up"),
                                    QStringLiteral("delivery"),   QStringLiteral("drive_thru"), QStringLiteral("pre_order"),
                                    QStringLiteral("catering")};
    const Json *type = jsonFind(cart, "orderType");
    if (!type || type->is_null()) {
        return std::nullopt;
    }
    // Candidates are collected in order of preference: the id, then the name. An id such as 3
    // matches no known type and lets the name decide.
    QStringList named;
    if (type->is_object()) {
        if (const Json *id = jsonValue(*type, "id")) {
            named << jsonText(*id);
        }
        if (const Json *name = jsonValue(*type, "name")) {
            if (name->is_object()) {
                // A translatable name: its English first.
                if (const Json *english = jsonValue(*name, "en")) {
                    named << jsonText(*english);
                }
                // English comes round again here, which changes nothing: a text that matched no
                // type the first time matches none the second.
                for (const auto &[language, text] : name->items()) {
                    named << jsonText(text);
                }
            } else {
                named << jsonText(*name);
            }
        }
    } else {
        named << jsonText(*type);
    }
    for (const QString &text : named) {
        const QString letters = typeLetters(text);
        for (const QString &known : kTypes) {
            if (!letters.isEmpty() && letters == typeLetters(known)) {
                return known;
            }
        }
    }
    return std::nullopt;
}

// Works out what was taken off beyond the discount as the gap between the cart's parts and its
// total, not from a voucher entry. nullopt covers both no gap and a cart lacking either total, so
// the voucher subject reads false in both cases.
std::optional<double> cartVoucherOff(const Json &cart)
{
    const Json *total = jsonFind(cart, "total");
    const Json *subTotal = jsonFind(cart, "subTotal");
    if (!total || !total->is_object() || !subTotal || !subTotal->is_object()) {
        return std::nullopt;
    }
    const auto amount = [](const Json *money) { return pos_internal::amountOf(money); };
    double discount = 0;
    if (const Json *map = jsonFind(cart, "discount"); map && map->is_object()) {
        const Json *value = jsonFind(*map, "value");
        discount = amount(value && value->is_object() ? value : jsonFind(*map, "amount"));
    }
    double taxes = 0;
    for (const Json &tax : jsonMaps(jsonFind(cart, "taxes"))) {
        // The first of these keys that holds a money object is used and the rest are passed over,
        // so one tax is not counted twice.
        for (const char *key : {"amount", "total", "value"}) {
            if (const Json *value = jsonFind(tax, key); value && value->is_object()) {
                taxes += amount(value);
                break;
            }
        }
    }
    // The total without anything taken off beyond the discount: taxes inside the prices, or on
    // top of them.
    const double inside = amount(subTotal) - discount + amount(jsonFind(cart, "chargesTotal")) - amount(total);
    const double onTop = inside + taxes;
    // Take a subtotal of 100, a discount of 10 and charges of 5. A total of 95 leaves `inside` at
    // 0; with taxes of 15 on top, a total of 110 leaves it at -15 and `onTop` at 0. Either way the
    // total is fully explained.
    if (sameCartValue(inside, 0) || sameCartValue(onTop, 0)) {
        return std::nullopt;
    }
    // With the same parts, a total of 75 gives 20 at once. A total of 100 gives -5, so the 15 of
    // taxes are added and 10 is returned. If the sum is still negative, the total exceeds its
    // parts and nothing was taken off.
    if (inside > 0) {
        return inside;
    }
    return onTop > 0 ? std::optional<double>(onTop) : std::nullopt;
}

// Counts pieces, not lines: quantities 2 and 1 give 3. An emptied cart gives 0, the subject read
// for a clear.
qint64 cartItemCount(const Json &cart)
{
    qint64 count = 0;
    for (const Json &line : jsonMaps(jsonFind(cart, "items"))) {
        count += pos_internal::wholeOf(line, "qty").value_or(0);
    }
    return count;
}

QString cartTotalText(const Json &cart)
{
    const Json *total = jsonFind(cart, "total");
    return total && total->is_object() ? jsonTextOf(*total, "formatted") : QString();
}

// Reduces a cart to the values that matter when two carts are compared. Line notes, takeaway flags
// and options are not among them, so carts that differ only there give the same result.
Json cartSubstance(const Json &cart)
{
    const auto amount = [&cart](const char *key) { return pos_internal::amountOf(jsonFind(cart, key)); };
    Json lines = Json::array();
    for (const Json &line : jsonMaps(jsonFind(cart, "items"))) {
        const Json *product = pos_internal::nested(line, "item", "id");
        // Each line is a bare array, so position alone gives a value its meaning: id, product,
        // quantity, unit price, total. Lines keep the cart's order, and the same lines in another
        // order make a different result.
        lines.push_back(Json::array({jsonTextOf(line, "id").toStdString(), product ? Json(jsonWhole(*product).value_or(0)) : Json(),
                                     pos_internal::wholeOf(line, "qty").value_or(0), pos_internal::amountOf(jsonFind(line, "unitPrice")),
                                     pos_internal::amountOf(jsonFind(line, "total"))}));
    }
    Json charges = Json::array();
    for (const Json &charge : jsonMaps(jsonFind(cart, "charges"))) {
        charges.push_back(Json::array({jsonTextOf(charge, "id").toStdString(), jsonTextOf(charge, "name").toStdString(),
                                       pos_internal::amountOf(jsonFind(charge, "amount"))}));
    }
    // The normalised type goes in, so "Dine-In" and "dine_in" do not count as a difference.
    const std::optional<QString> type = cartOrderType(cart);
    const std::optional<double> voucher = cartVoucherOff(cart);
    return Json{{"lines", std::move(lines)},
                {"discount", idUnder(cart, "discount")},
                {"voucher", voucher ? Json(*voucher) : Json()},
                {"customer", idUnder(cart, "customer")},
                {"orderType", type ? Json(type->toStdString()) : Json()},
                {"charges", std::move(charges)},
                {"subTotal", amount("subTotal")},
                {"chargesTotal", amount("chargesTotal")},
                {"total", amount("total")}};
}

} // namespace corvane
