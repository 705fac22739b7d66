// Taking a change that reached a later sale back off the cart it reached: the changes of the
// register's own that put the cart back as the sale had it.

#include "data/pos/cart_shows.h"

#include "data/pos/pos_engine.h"

namespace corvane {

using namespace cart_shows;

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
    if (leaveOut != Kind::voucher && cartVoucherOff(cart)) {
        return {}; // the cart does not say which voucher it holds: it cannot be sent again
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
        if (!change.without.is_boolean() || !change.without.get<bool>()) {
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

} // namespace corvane
