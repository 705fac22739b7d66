#include "data/pos/open_cart_changes.h"

#include "data/pos/pos_engine.h"

#include <algorithm>

namespace corvane {

using Kind = CartChangeSent::Kind;
using Stage = OpenCartChange::Stage;

// --- what a change asks -------------------------------------------------------------------------

CartChangeSent CartChangeSent::addLine(qint64 productId, const Json &options, qint64 qty)
{
    CartChangeSent sent;
    sent.kind = Kind::addLine;
    sent.productId = productId;
    sent.optionsKey = pos_internal::optionsKeyOf(options);
    sent.qty = qty;
    return sent;
}

CartChangeSent CartChangeSent::lineQty(QString lineId, qint64 qty)
{
    CartChangeSent sent;
    sent.kind = Kind::lineQty;
    sent.lineId = std::move(lineId);
    sent.qty = qty;
    sent.value = qty;
    return sent;
}

CartChangeSent CartChangeSent::removeLine(QString lineId)
{
    CartChangeSent sent;
    sent.kind = Kind::removeLine;
    sent.lineId = std::move(lineId);
    sent.value = false;
    return sent;
}

CartChangeSent CartChangeSent::lineNote(QString lineId, std::optional<QString> note)
{
    CartChangeSent sent;
    sent.kind = Kind::lineNote;
    sent.lineId = std::move(lineId);
    sent.value = note && !note->isEmpty() ? Json(note->toStdString()) : Json();
    return sent;
}

CartChangeSent CartChangeSent::lineTakeaway(QString lineId, bool takeaway)
{
    CartChangeSent sent;
    sent.kind = Kind::lineTakeaway;
    sent.lineId = std::move(lineId);
    sent.value = takeaway;
    return sent;
}

CartChangeSent CartChangeSent::discount(qint64 discountId)
{
    CartChangeSent sent;
    sent.kind = Kind::discount;
    sent.value = discountId;
    return sent;
}

CartChangeSent CartChangeSent::removeDiscount()
{
    CartChangeSent sent;
    sent.kind = Kind::removeDiscount;
    return sent;
}

CartChangeSent CartChangeSent::customer(qint64 customerId)
{
    CartChangeSent sent;
    sent.kind = Kind::customer;
    sent.value = customerId;
    return sent;
}

CartChangeSent CartChangeSent::removeCustomer()
{
    CartChangeSent sent;
    sent.kind = Kind::removeCustomer;
    return sent;
}

CartChangeSent CartChangeSent::orderType(QString type)
{
    CartChangeSent sent;
    sent.kind = Kind::orderType;
    sent.value = type.toStdString();
    return sent;
}

CartChangeSent CartChangeSent::linePrice(QString lineId, std::optional<double> price)
{
    CartChangeSent sent;
    sent.kind = Kind::linePrice;
    sent.lineId = std::move(lineId);
    sent.value = price ? Json(*price) : Json();
    return sent;
}

CartChangeSent CartChangeSent::deliveryZone(qint64 zoneId, QString name)
{
    CartChangeSent sent;
    sent.kind = Kind::deliveryZone;
    sent.productId = zoneId;
    sent.value = name.toStdString();
    return sent;
}

CartChangeSent CartChangeSent::voucher(QString code)
{
    CartChangeSent sent;
    sent.kind = Kind::voucher;
    sent.value = code.toStdString();
    return sent;
}

CartChangeSent CartChangeSent::clear()
{
    CartChangeSent sent;
    sent.kind = Kind::clear;
    sent.value = 0;
    return sent;
}

CartChangeSent CartChangeSent::other()
{
    return CartChangeSent{};
}

// --- what a cart shows ------------------------------------------------------------------------

namespace {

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
    const std::optional<qint64> whole = id ? jsonWhole(*id) : std::nullopt;
    return whole ? Json(*whole) : Json();
}

// The price a line was given in place of its own, as a number; null when it keeps its own.
Json overriddenPrice(const Json &line)
{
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
    return Json(pos_internal::amountOf(jsonFind(line, "unitPrice")));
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

// The voucher code the cart says it holds; null without one.
Json cartVoucherCode(const Json &cart)
{
    const Json *voucher = jsonFind(cart, "voucher");
    if (!voucher || voucher->is_null()) {
        return Json();
    }
    if (voucher->is_object()) {
        const Json *code = jsonValue(*voucher, "code");
        return code ? Json(jsonText(*code).toStdString()) : Json();
    }
    return Json(jsonText(*voucher).toStdString());
}

// Two numbers as the same amount, else two values as equal.
bool sameCartValue(const Json &a, const Json &b)
{
    if (a.is_number() && b.is_number()) {
        return std::abs(a.get<double>() - b.get<double>()) < 0.0005;
    }
    return a == b;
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
        const Json *optionId = entry.is_object() ? jsonValue(entry, "id") : nullptr;
        const std::string id = optionId ? jsonText(*optionId).toStdString() : key;
        Json ids = Json::array();
        for (const Json &value : jsonMaps(jsonFind(entry, "values"))) {
            if (const Json *valueId = jsonValue(value, "id")) {
                ids.push_back(*valueId);
            }
        }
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
    switch (what.kind) {
    case Kind::removeDiscount:
    case Kind::removeCustomer:
        return Json();
    default:
        return what.value;
    }
}

bool isLineKind(Kind kind)
{
    return kind == Kind::lineQty || kind == Kind::removeLine || kind == Kind::lineNote || kind == Kind::lineTakeaway ||
           kind == Kind::linePrice;
}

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
    if (!productId || !options) {
        return std::nullopt;
    }
    return std::make_pair(*productId, *options);
}

// Whether `change` can still be told from the cart: its baseline differs from what it asks.
bool distinguishable(const OpenCartChange &change)
{
    if (change.sent.kind == Kind::addLine) {
        return change.sent.qty > 0;
    }
    if (change.sent.kind == Kind::other) {
        return false;
    }
    return !sameCartValue(change.without, wanted(change.sent));
}

// Moves `other`'s baseline by the register's own change `own`, answered on the same cart, which
// went on `ownBefore`. False when `other` can never show any more (its line is gone): it leaves
// the book. A change that can no longer be told apart for now stays (its baseline may move
// again, or its sale end).
bool moveBy(OpenCartChange &other, const CartChangeSent &own, const Json &ownBefore, const Json *ownAfter)
{
    const Kind kind = other.sent.kind;
    const Kind ownKind = own.kind;
    if (kind == Kind::clear) {
        // Without the clear the cart holds what the register's own answered change left in it.
        if (ownAfter) {
            other.without = cartItemCount(*ownAfter);
        }
        return true;
    }
    if (ownKind == Kind::clear) {
        // The register emptied the cart itself: what another change would show is measured
        // against the empty cart.
        if (kind == Kind::addLine) {
            other.without = 0;
        } else if (kind == Kind::orderType) {
            if (ownAfter) {
                if (const auto type = cartChangeSubject(other.sent, *ownAfter)) {
                    other.without = *type;
                }
            }
        } else if (!isLineKind(kind)) {
            other.without = Json();
        }
        return true;
    }
    if (kind == Kind::addLine) {
        qint64 without = jsonWhole(other.without).value_or(0);
        if (ownKind == Kind::addLine && own.productId == other.sent.productId && own.optionsKey == other.sent.optionsKey) {
            without += own.qty;
        } else if (ownKind == Kind::lineQty || ownKind == Kind::removeLine) {
            const Json *line = lineOf(ownBefore, own.lineId);
            const auto key = line ? lineKey(*line) : std::nullopt;
            if (key && key->first == other.sent.productId && key->second == other.sent.optionsKey) {
                const qint64 was = pos_internal::wholeOf(*line, "qty").value_or(0);
                without += (ownKind == Kind::lineQty ? std::max<qint64>(own.qty, 0) : 0) - was;
            }
        }
        other.without = std::max<qint64>(without, 0);
        return true;
    }
    if (isLineKind(kind)) {
        if (!isLineKind(ownKind) || own.lineId != other.sent.lineId) {
            return true;
        }
        if (ownKind == Kind::removeLine) {
            return false; // the line is gone
        }
        if (ownKind == kind) {
            other.without = wanted(own);
        }
        return true;
    }
    if (sameField(kind, ownKind)) {
        other.without = wanted(own);
    }
    return true;
}

} // namespace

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
        const std::optional<QString> note = jsonOptString(*line, "note");
        return note && !note->isEmpty() ? Json(note->toStdString()) : Json();
    }
    case Kind::removeLine:
        return Json(lineOf(cart, what.lineId) != nullptr);
    case Kind::discount:
    case Kind::removeDiscount:
        return idUnder(cart, "discount");
    case Kind::customer:
    case Kind::removeCustomer:
        return idUnder(cart, "customer");
    case Kind::orderType: {
        const Json *type = jsonValue(cart, "order_type");
        return type ? std::optional<Json>(Json(jsonText(*type).toStdString())) : std::nullopt;
    }
    case Kind::linePrice: {
        const Json *line = lineOf(cart, what.lineId);
        return line ? std::optional<Json>(overriddenPrice(*line)) : std::nullopt;
    }
    case Kind::deliveryZone:
        return deliveryChargeName(cart);
    case Kind::voucher:
        return cartVoucherCode(cart);
    case Kind::clear:
        return Json(cartItemCount(cart));
    case Kind::other:
        break;
    }
    return std::nullopt;
}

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
        return jsonWhole(*shown).value_or(0) >= jsonWhole(change.without).value_or(0) + change.sent.qty;
    }
    return sameCartValue(*shown, wanted(change.sent));
}

namespace {

// The zone of the configuration named `name` (the name its charge carries).
std::optional<qint64> zoneNamed(const std::vector<Json> &zones, const Json &name)
{
    if (!name.is_string()) {
        return std::nullopt;
    }
    for (const Json &zone : zones) {
        const QString zoneName = jsonValue(zone, "name") ? jsonTextOf(zone, "name") : QStringLiteral("Delivery");
        if (zoneName.toStdString() == name.get<std::string>()) {
            return pos_internal::wholeOf(zone, "id");
        }
    }
    return std::nullopt;
}

// The cart emptied, then `cart`'s lines, order type, customer, discount and delivery zone sent
// again, `leaveOut` left out (the kind of the change taken back). Empty when a line could not
// be sent again as it was (a line with an unreadable choice of options).
std::vector<CartChangeSent> sentAgainAfterClear(const Json &cart, const std::vector<Json> &zones, Kind leaveOut)
{
    std::vector<CartChangeSent> steps{CartChangeSent::clear()};
    if (const auto type = cartChangeSubject(CartChangeSent::orderType(QString()), cart)) {
        steps.push_back(CartChangeSent::orderType(QString::fromStdString(type->get<std::string>())));
    }
    for (const Json &line : jsonMaps(jsonFind(cart, "items"))) {
        if (jsonBool(line, "optimistic", false)) {
            continue; // still to be sent by the register itself
        }
        const Json *product = pos_internal::nested(line, "item", "id");
        const std::optional<qint64> productId = product ? jsonWhole(*product) : std::nullopt;
        const qint64 qty = pos_internal::wholeOf(line, "qty").value_or(0);
        if (!productId || !pos_internal::cloudOptionsKey(line)) {
            return {};
        }
        if (qty <= 0) {
            continue;
        }
        CartChangeSent add = CartChangeSent::addLine(*productId, additionOptionsOf(line), qty);
        add.value = additionOptionsOf(line);
        steps.push_back(std::move(add));
    }
    if (const auto customer = jsonWhole(idUnder(cart, "customer"))) {
        steps.push_back(CartChangeSent::customer(*customer));
    }
    if (const auto discount = jsonWhole(idUnder(cart, "discount"))) {
        steps.push_back(CartChangeSent::discount(*discount));
    }
    if (leaveOut != Kind::deliveryZone) {
        const Json name = deliveryChargeName(cart);
        if (!name.is_null()) {
            const std::optional<qint64> zone = zoneNamed(zones, name);
            if (!zone) {
                return {};
            }
            steps.push_back(CartChangeSent::deliveryZone(*zone, QString::fromStdString(name.get<std::string>())));
        }
    }
    if (leaveOut != Kind::voucher && !cartVoucherCode(cart).is_null()) {
        steps.push_back(CartChangeSent::voucher(QString::fromStdString(cartVoucherCode(cart).get<std::string>())));
    }
    return steps;
}

} // namespace

std::vector<CartChangeSent> takeBackOf(const OpenCartChange &change, const Json &cart, const Json &shownBefore,
                                       const std::vector<Json> &zones)
{
    std::vector<CartChangeSent> back;
    switch (change.sent.kind) {
    case Kind::addLine: {
        // The quantity it added comes off the product's last lines.
        qint64 left = change.sent.qty;
        const std::vector<Json> lines = jsonMaps(jsonFind(cart, "items"));
        for (auto it = lines.rbegin(); it != lines.rend() && left > 0; ++it) {
            if (!lineIsOf(*it, change.sent.productId, change.sent.optionsKey)) {
                continue;
            }
            const QString id = jsonTextOf(*it, "id");
            const qint64 qty = pos_internal::wholeOf(*it, "qty").value_or(0);
            if (qty <= left) {
                back.push_back(CartChangeSent::removeLine(id));
                left -= qty;
            } else {
                back.push_back(CartChangeSent::lineQty(id, qty - left));
                left = 0;
            }
        }
        break;
    }
    case Kind::discount:
    case Kind::removeDiscount:
        if (const auto id = jsonWhole(change.without)) {
            back.push_back(CartChangeSent::discount(*id));
        } else {
            back.push_back(CartChangeSent::removeDiscount());
        }
        break;
    case Kind::customer:
    case Kind::removeCustomer:
        if (const auto id = jsonWhole(change.without)) {
            back.push_back(CartChangeSent::customer(*id));
        } else {
            back.push_back(CartChangeSent::removeCustomer());
        }
        break;
    case Kind::orderType:
        if (change.without.is_string()) {
            back.push_back(CartChangeSent::orderType(QString::fromStdString(change.without.get<std::string>())));
        }
        break;
    case Kind::linePrice:
        if (lineOf(cart, change.sent.lineId)) {
            const std::optional<double> price = change.without.is_number() ? std::optional<double>(change.without.get<double>()) : std::nullopt;
            back.push_back(CartChangeSent::linePrice(change.sent.lineId, price));
        }
        break;
    case Kind::lineNote:
        if (lineOf(cart, change.sent.lineId)) {
            const std::optional<QString> note =
                change.without.is_string() ? std::optional<QString>(QString::fromStdString(change.without.get<std::string>())) : std::nullopt;
            back.push_back(CartChangeSent::lineNote(change.sent.lineId, note));
        }
        break;
    case Kind::lineTakeaway:
        if (lineOf(cart, change.sent.lineId) && change.without.is_boolean()) {
            back.push_back(CartChangeSent::lineTakeaway(change.sent.lineId, change.without.get<bool>()));
        }
        break;
    case Kind::deliveryZone:
        // Another zone is put back; no zone at all only by sending the cart again without it.
        if (const auto zone = zoneNamed(zones, change.without)) {
            back.push_back(CartChangeSent::deliveryZone(*zone, QString::fromStdString(change.without.get<std::string>())));
        } else if (change.without.is_null()) {
            back = sentAgainAfterClear(cart, zones, Kind::deliveryZone);
        }
        break;
    case Kind::voucher:
        if (change.without.is_null()) {
            back = sentAgainAfterClear(cart, zones, Kind::voucher);
        }
        break;
    case Kind::clear:
        // The lines the register showed before the clear reached it go again.
        if (shownBefore.is_object()) {
            back = sentAgainAfterClear(shownBefore, zones, Kind::other);
            if (!back.empty()) {
                back.erase(back.begin()); // the cart is empty already
            }
            if (back.empty() && cartItemCount(shownBefore) > 0) {
                return {};
            }
        }
        break;
    default:
        break;
    }
    return back;
}

bool chargedOnlyWithChange(const OpenCartChange &change)
{
    return change.sent.kind == Kind::deliveryZone;
}

std::optional<LinePriceOpen> openLinePrice(const OpenWrites &book, const QString &cartId, const QString &lineId)
{
    std::optional<LinePriceOpen> open;
    for (const OpenCartChange &change : cartChangesOf(book, cartId)) {
        if (change.sent.kind == Kind::linePrice && change.sent.lineId == lineId) {
            open = LinePriceOpen{change.sent.value, change.stage != Stage::leftOpen};
        }
    }
    return open;
}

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

Json cartSubstance(const Json &cart)
{
    const auto amount = [&cart](const char *key) { return pos_internal::amountOf(jsonFind(cart, key)); };
    Json lines = Json::array();
    for (const Json &line : jsonMaps(jsonFind(cart, "items"))) {
        const Json *product = pos_internal::nested(line, "item", "id");
        lines.push_back(Json::array({jsonTextOf(line, "id").toStdString(), product ? Json(jsonWhole(*product).value_or(0)) : Json(),
                                     pos_internal::wholeOf(line, "qty").value_or(0), pos_internal::amountOf(jsonFind(line, "unitPrice")),
                                     pos_internal::amountOf(jsonFind(line, "total"))}));
    }
    Json charges = Json::array();
    for (const Json &charge : jsonMaps(jsonFind(cart, "charges"))) {
        charges.push_back(Json::array({jsonTextOf(charge, "id").toStdString(), jsonTextOf(charge, "name").toStdString(),
                                       pos_internal::amountOf(jsonFind(charge, "amount"))}));
    }
    const Json *type = jsonValue(cart, "order_type");
    return Json{{"lines", std::move(lines)},
                {"discount", idUnder(cart, "discount")},
                {"voucher", cartVoucherCode(cart)},
                {"customer", idUnder(cart, "customer")},
                {"orderType", type ? Json(jsonText(*type).toStdString()) : Json()},
                {"charges", std::move(charges)},
                {"subTotal", amount("subTotal")},
                {"chargesTotal", amount("chargesTotal")},
                {"total", amount("total")}};
}

// --- the book ---------------------------------------------------------------------------------

namespace {

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::addLine:
        return "addLine";
    case Kind::lineQty:
        return "lineQty";
    case Kind::removeLine:
        return "removeLine";
    case Kind::lineNote:
        return "lineNote";
    case Kind::lineTakeaway:
        return "lineTakeaway";
    case Kind::discount:
        return "discount";
    case Kind::removeDiscount:
        return "removeDiscount";
    case Kind::customer:
        return "customer";
    case Kind::removeCustomer:
        return "removeCustomer";
    case Kind::orderType:
        return "orderType";
    case Kind::linePrice:
        return "linePrice";
    case Kind::deliveryZone:
        return "deliveryZone";
    case Kind::voucher:
        return "voucher";
    case Kind::clear:
        return "clear";
    case Kind::other:
        break;
    }
    return "other";
}

using SteadyClock = std::chrono::steady_clock;

qint64 steadyMs(SteadyClock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

SteadyClock::time_point steadyAt(qint64 ms)
{
    return SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(std::chrono::milliseconds(ms)));
}

// What an entry's read-back keeps of a change: its sale, its baseline, whether the cashier was
// told, and when it went by the steady clock (its windows).
Json keptOf(const OpenCartChange &change)
{
    return Json{{"sale", change.sale},
                {"without", change.without},
                {"toldLost", change.toldLost},
                {"sentClock", steadyMs(change.sentClock)},
                {"rebase", change.rebase}};
}

OpenCartChange changeOf(const Json &sent, const Json &kept)
{
    OpenCartChange change;
    change.sent = CartChangeSent::fromJson(sent);
    if (kept.is_object()) {
        change.sale = static_cast<quint64>(jsonWhole(kept.value("sale", Json(0))).value_or(0));
        change.without = kept.value("without", Json());
        change.toldLost = kept.value("toldLost", false);
        change.sentClock = steadyAt(jsonWhole(kept.value("sentClock", Json(0))).value_or(0));
        change.rebase = kept.value("rebase", false);
    }
    return change;
}

// The read-back of every cart change: the cart read shows it against its baseline.
const std::shared_ptr<const WriteShows> &cartChangeShows()
{
    static const auto shows = std::make_shared<const WriteShows>([](const WriteReading &reading) -> std::optional<Json> {
        const OpenCartChange change = changeOf(reading.sent, reading.kept ? *reading.kept : Json());
        if (cartShowsChange(change, reading.now)) {
            return reading.now;
        }
        return std::nullopt;
    });
    return shows;
}

bool isCartChange(const OpenWrite &entry)
{
    return entry.kind == QLatin1String(kCartWriteKind);
}

// The entries of the cart's changes, in the order sent.
std::vector<const OpenWrite *> entriesOf(const OpenWrites &book, const QString &cartId)
{
    const QString path = cartWritePath(cartId);
    std::vector<const OpenWrite *> found;
    for (const OpenWrite &entry : book.entries) {
        if (isCartChange(entry) && entry.names(path)) {
            found.push_back(&entry);
        }
    }
    return found;
}

} // namespace

Json CartChangeSent::toJson() const
{
    return Json{{"change", kindName(kind)},     {"product", productId}, {"options", optionsKey.toStdString()},
                {"qty", qty},                   {"line", lineId.toStdString()}, {"value", value}};
}

CartChangeSent CartChangeSent::fromJson(const Json &sent)
{
    CartChangeSent what;
    const QString name = jsonTextOf(sent, "change");
    for (Kind kind : {Kind::addLine, Kind::lineQty, Kind::removeLine, Kind::lineNote, Kind::lineTakeaway, Kind::discount,
                      Kind::removeDiscount, Kind::customer, Kind::removeCustomer, Kind::orderType, Kind::linePrice,
                      Kind::deliveryZone, Kind::voucher, Kind::clear}) {
        if (name == QLatin1String(kindName(kind))) {
            what.kind = kind;
        }
    }
    what.productId = jsonWhole(sent.value("product", Json(0))).value_or(0);
    what.optionsKey = jsonTextOf(sent, "options");
    what.qty = jsonWhole(sent.value("qty", Json(0))).value_or(0);
    what.lineId = jsonTextOf(sent, "line");
    what.value = sent.value("value", Json());
    return what;
}

QString cartWritePath(const QString &cartId)
{
    return QStringLiteral("carts/") + cartId;
}

std::optional<OpenCartChange> cartChangeOf(const OpenWrite &entry)
{
    if (!isCartChange(entry)) {
        return std::nullopt;
    }
    OpenCartChange change = changeOf(entry.sent, entry.kept);
    change.number = entry.id;
    change.sentAt = entry.sentAt;
    change.stage = !entry.settling ? Stage::leftOpen : entry.answerLost ? Stage::settling : Stage::sent;
    return change;
}

std::vector<OpenCartChange> cartChangesOf(const OpenWrites &book, const QString &cartId)
{
    std::vector<OpenCartChange> changes;
    for (const OpenWrite *entry : entriesOf(book, cartId)) {
        changes.push_back(*cartChangeOf(*entry));
    }
    return changes;
}

std::optional<OpenCartChange> cartChangeNumbered(const OpenWrites &book, quint64 number)
{
    const OpenWrite *entry = book.find(number);
    return entry ? cartChangeOf(*entry) : std::nullopt;
}

bool cartChangeAt(const OpenWrites &book, const QString &cartId, Stage stage)
{
    const std::vector<OpenCartChange> changes = cartChangesOf(book, cartId);
    return std::any_of(changes.begin(), changes.end(), [stage](const OpenCartChange &c) { return c.stage == stage; });
}

bool cartChangeUnderway(const OpenWrites &book, const QString &cartId, std::initializer_list<Kind> kinds)
{
    const std::vector<OpenCartChange> changes = cartChangesOf(book, cartId);
    return std::any_of(changes.begin(), changes.end(), [&kinds](const OpenCartChange &c) {
        return c.stage != Stage::leftOpen && std::find(kinds.begin(), kinds.end(), c.sent.kind) != kinds.end();
    });
}

bool cartChangesLooking(const OpenWrites &book, const QString &cartId)
{
    return cartChangeAt(book, cartId, Stage::settling) || cartChangeAt(book, cartId, Stage::leftOpen);
}

bool cartChangeLeftOpen(const OpenWrites &book, const QString &cartId)
{
    return cartChangeAt(book, cartId, Stage::leftOpen);
}

std::optional<std::chrono::milliseconds> nextCartLook(const OpenWrites &book, const QString &cartId, const WriteSettling &settling,
                                                      SteadyClock::time_point now)
{
    std::optional<std::chrono::milliseconds> next;
    for (const OpenCartChange &change : cartChangesOf(book, cartId)) {
        std::chrono::milliseconds wait{};
        if (change.stage == Stage::settling) {
            // Every interval, the last read falling on the end of the window.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                change.sentClock + std::chrono::milliseconds(settling.windowMs) - now);
            wait = std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(settling.intervalMs));
        } else if (change.stage == Stage::leftOpen) {
            wait = std::chrono::milliseconds(settling.lateIntervalMs);
        } else {
            continue;
        }
        next = next ? std::min(*next, wait) : wait;
    }
    return next;
}

quint64 cartChangeSent(OpenWritesBook &book, const QString &cartId, CartChangeSent what, Json before, quint64 sale)
{
    OpenCartChange change;
    change.sale = sale;
    change.sentClock = SteadyClock::now();
    change.without = cartChangeSubject(what, before).value_or(Json());
    change.sent = std::move(what);
    OpenWrite entry;
    entry.paths = {cartWritePath(cartId)};
    entry.kind = QString::fromLatin1(kCartWriteKind);
    entry.sent = change.sent.toJson();
    entry.before = std::make_shared<const Json>(std::move(before));
    entry.kept = keptOf(change);
    entry.shows = cartChangeShows();
    return book.add(std::move(entry));
}

void cartChangeMeasured(OpenWritesBook &book, quint64 number, const Json &before)
{
    const OpenWrite *entry = book.state().find(number);
    if (!entry) {
        return;
    }
    OpenCartChange change = changeOf(entry->sent, entry->kept);
    change.without = cartChangeSubject(change.sent, before).value_or(Json());
    book.measuredAgainst(number, before, keptOf(change));
}

void cartChangeAnswered(OpenWritesBook &book, quint64 number, const Json *after)
{
    const OpenWrite *own = book.state().find(number);
    if (!own) {
        return;
    }
    const CartChangeSent made = CartChangeSent::fromJson(own->sent);
    const std::shared_ptr<const Json> madeOn = own->before;
    const std::vector<QString> paths = own->paths;
    book.settle(number);
    std::map<quint64, Json> moved;
    std::vector<quint64> gone;
    for (const OpenWrite &other : book.state().entries) {
        if (!isCartChange(other) || !other.namesAny(paths)) {
            continue;
        }
        OpenCartChange change = changeOf(other.sent, other.kept);
        if (!moveBy(change, made, madeOn ? *madeOn : Json(), after)) {
            gone.push_back(other.id);
        } else if (Json kept = keptOf(change); kept != other.kept) {
            moved.emplace(other.id, std::move(kept));
        }
    }
    book.keep(moved);
    for (const quint64 id : gone) {
        book.settle(id);
    }
}

void cartChangeDropped(OpenWritesBook &book, quint64 number)
{
    book.failed(number);
}

void cartChangeLost(OpenWritesBook &book, quint64 number)
{
    const OpenWrite *entry = book.state().find(number);
    if (entry && entry->settling) {
        book.answerLost(number);
    }
}

void cartChangeToldLost(OpenWritesBook &book, quint64 number)
{
    const OpenWrite *entry = book.state().find(number);
    if (!entry || !isCartChange(*entry)) {
        return;
    }
    OpenCartChange change = changeOf(entry->sent, entry->kept);
    change.toldLost = true;
    book.keep({{number, keptOf(change)}});
}

std::vector<OpenCartChange> cartChangesSeenIn(OpenWritesBook &book, const QString &cartId, const Json &cart)
{
    std::vector<OpenCartChange> seen;
    // Additions of one product and options share what the cart shows beyond their baselines, in
    // the order they went: a Soup tapped again while the first is open shows only once the cart
    // holds both, and one Soup more settles one of them.
    std::map<std::pair<qint64, QString>, qint64> claimed;
    for (const OpenWrite *entry : entriesOf(book.state(), cartId)) {
        const OpenCartChange change = *cartChangeOf(*entry);
        if (change.stage == Stage::sent || !entry->shows || change.rebase) {
            continue;
        }
        if (change.sent.kind == Kind::addLine) {
            if (!distinguishable(change)) {
                continue;
            }
            qint64 &taken = claimed[{change.sent.productId, change.sent.optionsKey}];
            const qint64 shown = keyQty(cart, change.sent.productId, change.sent.optionsKey);
            if (shown >= jsonWhole(change.without).value_or(0) + taken + change.sent.qty) {
                taken += change.sent.qty;
                seen.push_back(change);
            }
            continue;
        }
        const WriteReading reading{entry->recordBefore(), cart, entry->sent, 0, {}, &entry->kept};
        if ((*entry->shows)(reading)) {
            seen.push_back(change);
        }
    }
    if (seen.empty()) {
        return seen;
    }
    // What the cart shows of a change seen now is in it for the changes still open: their
    // baselines move by it (a Soup tapped again counts the first Soup once it landed).
    std::map<quint64, Json> moved;
    std::vector<quint64> gone;
    for (const OpenCartChange &change : seen) {
        const OpenWrite *entry = book.state().find(change.number);
        const Json madeOn = entry ? entry->recordBefore() : Json();
        book.settle(change.number, true);
        for (const OpenWrite *other : entriesOf(book.state(), cartId)) {
            OpenCartChange open = changeOf(other->sent, moved.count(other->id) ? moved[other->id] : other->kept);
            if (!moveBy(open, change.sent, madeOn, &cart)) {
                gone.push_back(other->id);
            } else if (Json kept = keptOf(open); kept != other->kept) {
                moved[other->id] = std::move(kept);
            }
        }
    }
    book.keep(moved);
    for (const quint64 id : gone) {
        book.settle(id);
    }
    return seen;
}

std::vector<OpenCartChange> ageCartChanges(OpenWritesBook &book, const QString &cartId, const WriteSettling &settling,
                                           SteadyClock::time_point now)
{
    std::vector<OpenCartChange> leftOpen;
    std::vector<quint64> gone;
    for (const OpenCartChange &change : cartChangesOf(book.state(), cartId)) {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - change.sentClock).count();
        Stage stage = change.stage;
        if (stage == Stage::settling && since >= settling.windowMs) {
            leftOpen.push_back(change);
            stage = Stage::leftOpen;
        }
        if (stage == Stage::leftOpen && since >= qint64(settling.windowMs) + settling.lateWindowMs) {
            gone.push_back(change.number);
        }
    }
    for (const OpenCartChange &change : leftOpen) {
        book.leaveOpen(change.number);
    }
    for (const quint64 id : gone) {
        book.settle(id);
    }
    return leftOpen;
}

void cartSaleEnded(OpenWritesBook &book, const QString &cartId)
{
    // The next sale starts on an empty cart: no lines, discount, customer, voucher or zone. A
    // change of a line of the sale that ended stays looked for on its line.
    std::map<quint64, Json> moved;
    for (const OpenWrite *entry : entriesOf(book.state(), cartId)) {
        OpenCartChange change = changeOf(entry->sent, entry->kept);
        switch (change.sent.kind) {
        case Kind::addLine:
        case Kind::clear:
            change.without = 0;
            break;
        case Kind::orderType:
            change.rebase = true;
            break;
        case Kind::discount:
        case Kind::removeDiscount:
        case Kind::customer:
        case Kind::removeCustomer:
        case Kind::deliveryZone:
        case Kind::voucher:
            change.without = Json();
            break;
        default:
            continue;
        }
        if (Json kept = keptOf(change); kept != entry->kept) {
            moved.emplace(entry->id, std::move(kept));
        }
    }
    book.keep(moved);
}

void cartSaleStartsWith(OpenWritesBook &book, const QString &cartId, const Json &cart)
{
    std::map<quint64, Json> moved;
    for (const OpenWrite *entry : entriesOf(book.state(), cartId)) {
        OpenCartChange change = changeOf(entry->sent, entry->kept);
        if (!change.rebase) {
            continue;
        }
        change.rebase = false;
        if (const auto shown = cartChangeSubject(change.sent, cart)) {
            change.without = *shown;
        }
        moved.emplace(entry->id, keptOf(change));
    }
    book.keep(moved);
}

void forgetCartChanges(OpenWritesBook &book, const QString &cartId)
{
    for (const OpenCartChange &change : cartChangesOf(book.state(), cartId)) {
        book.settle(change.number);
    }
}

void CartChangeTelling::tell(const QString &cartId, CartChangeTold::What what)
{
    setState(CartChangeTold{state().number + 1, cartId, what});
}

NotifierProvider<CartChangeTelling> cartChangeToldProvider(QStringLiteral("cartChangeTold"));

} // namespace corvane
