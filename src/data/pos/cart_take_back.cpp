// Taking a change that reached a later sale back off the cart it reached: the changes of the
// register's own that put the cart back as the sale had it.

#include "data/pos/cart_shows.h"

#include "data/pos/pos_engine.h"

#include <algorithm>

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

namespace {

// The lines of one product and choice of options, in the cloud's cart and in the one shown.
struct LineGroup {
    std::pair<qint64, QString> key;
    std::vector<Json> cloud;
    std::vector<Json> shown;
};

qint64 quantityOf(const std::vector<Json> &lines)
{
    qint64 qty = 0;
    for (const Json &line : lines) {
        qty += pos_internal::wholeOf(line, "qty").value_or(0);
    }
    return qty;
}

double unitPriceOf(const Json &line)
{
    return pos_internal::amountOf(jsonFind(line, "unitPrice"));
}

// The price a shown line was given in place of its own, as sent: its price_override, else (a
// line without options, whose unit price is that price) its unit price; none when it cannot be
// read.
std::optional<double> shownOverride(const Json &line)
{
    if (const Json *price = jsonValue(line, "price_override")) {
        if (price->is_object()) {
            return pos_internal::amountOf(price);
        }
        return jsonNumber(*price);
    }
    const auto key = lineKey(line);
    if (key && key->second.isEmpty()) {
        return unitPriceOf(line);
    }
    return std::nullopt;
}

// The cart's charges other than the delivery fee: id and amount.
std::vector<std::pair<QString, double>> otherCharges(const Json &cart)
{
    std::vector<std::pair<QString, double>> charges;
    for (const Json &charge : jsonMaps(jsonFind(cart, "charges"))) {
        const QString id = jsonTextOf(charge, "id");
        if (id != QLatin1String("delivery")) {
            charges.emplace_back(id.isEmpty() ? jsonTextOf(charge, "name") : id, pos_internal::amountOf(jsonFind(charge, "amount")));
        }
    }
    return charges;
}

} // namespace

std::optional<std::vector<CartChangeSent>> putBackOf(const Json &cloud, const Json &shown, const std::vector<Json> &zones)
{
    std::vector<LineGroup> groups;
    const auto gather = [&groups](const Json &cart, bool isShown) {
        for (const Json &line : jsonMaps(jsonFind(cart, "items"))) {
            const auto key = lineKey(line);
            if (!key) {
                return false;
            }
            auto group = std::find_if(groups.begin(), groups.end(), [&key](const LineGroup &g) { return g.key == *key; });
            if (group == groups.end()) {
                groups.push_back(LineGroup{*key, {}, {}});
                group = std::prev(groups.end());
            }
            (isShown ? group->shown : group->cloud).push_back(line);
        }
        return true;
    };
    if (!gather(cloud, false) || !gather(shown, true)) {
        return std::nullopt;
    }
    std::vector<CartChangeSent> lines;
    std::vector<CartChangeSent> prices;
    for (const LineGroup &group : groups) {
        const qint64 inCloud = quantityOf(group.cloud);
        const qint64 wanted = quantityOf(group.shown);
        if (inCloud > wanted) {
            // What the cloud holds beyond the cart shown comes off its last lines.
            qint64 left = inCloud - wanted;
            for (auto it = group.cloud.rbegin(); it != group.cloud.rend() && left > 0; ++it) {
                const qint64 qty = pos_internal::wholeOf(*it, "qty").value_or(0);
                if (qty <= 0) {
                    continue;
                }
                const QString id = jsonTextOf(*it, "id");
                if (qty <= left) {
                    lines.push_back(CartChangeSent::removeLine(id));
                    left -= qty;
                } else {
                    lines.push_back(CartChangeSent::lineQty(id, qty - left));
                    left = 0;
                }
            }
        } else if (wanted > inCloud) {
            const Json options = additionOptionsOf(group.shown.front());
            CartChangeSent add = CartChangeSent::addLine(group.key.first, options, wanted - inCloud);
            add.value = options;
            lines.push_back(std::move(add));
        }
        if (group.cloud.empty() || group.shown.empty()) {
            continue;
        }
        if (group.cloud.size() == 1 && group.shown.size() == 1) {
            const Json &line = group.cloud.front();
            const Json &seen = group.shown.front();
            if (sameCartValue(unitPriceOf(line), unitPriceOf(seen))) {
                continue;
            }
            const QString id = jsonTextOf(line, "id");
            if (jsonBool(seen, "is_price_overridden", false)) {
                const std::optional<double> price = shownOverride(seen);
                if (!price) {
                    return std::nullopt;
                }
                prices.push_back(CartChangeSent::linePrice(id, price));
            } else if (jsonBool(line, "is_price_overridden", false)) {
                prices.push_back(CartChangeSent::linePrice(id, std::nullopt));
            } else {
                return std::nullopt; // the product's own price is not the one shown
            }
            continue;
        }
        // Several lines of one product: put back only when their prices are the ones shown.
        std::vector<double> cloudPrices;
        std::vector<double> shownPrices;
        for (const Json &line : group.cloud) {
            cloudPrices.push_back(unitPriceOf(line));
        }
        for (const Json &line : group.shown) {
            shownPrices.push_back(unitPriceOf(line));
        }
        std::sort(cloudPrices.begin(), cloudPrices.end());
        std::sort(shownPrices.begin(), shownPrices.end());
        cloudPrices.erase(std::unique(cloudPrices.begin(), cloudPrices.end(), [](double a, double b) { return sameCartValue(a, b); }),
                          cloudPrices.end());
        shownPrices.erase(std::unique(shownPrices.begin(), shownPrices.end(), [](double a, double b) { return sameCartValue(a, b); }),
                          shownPrices.end());
        if (!std::equal(cloudPrices.begin(), cloudPrices.end(), shownPrices.begin(), shownPrices.end(),
                        [](double a, double b) { return sameCartValue(a, b); })) {
            return std::nullopt;
        }
    }
    std::vector<CartChangeSent> steps = std::move(lines);
    steps.insert(steps.end(), prices.begin(), prices.end());
    if (const Json customer = idUnder(shown, "customer"); customer != idUnder(cloud, "customer")) {
        const auto id = jsonWhole(customer);
        steps.push_back(id ? CartChangeSent::customer(*id) : CartChangeSent::removeCustomer());
    }
    if (const auto type = cartOrderType(shown); type && type != cartOrderType(cloud)) {
        steps.push_back(CartChangeSent::orderType(*type));
    }
    if (const Json discount = idUnder(shown, "discount"); discount != idUnder(cloud, "discount")) {
        const auto id = jsonWhole(discount);
        steps.push_back(id ? CartChangeSent::discount(*id) : CartChangeSent::removeDiscount());
    }
    if (const Json zone = deliveryChargeName(shown); zone != deliveryChargeName(cloud)) {
        // Another zone is chosen again; a zone the cloud's cart has and the one shown had not
        // comes off only by sending the whole cart again: not put back.
        const std::optional<qint64> id = zoneNamed(zones, zone);
        if (!id) {
            return std::nullopt;
        }
        steps.push_back(CartChangeSent::deliveryZone(*id, QString::fromStdString(zone.get<std::string>())));
    }
    const auto charges = otherCharges(shown);
    const auto cloudCharges = otherCharges(cloud);
    if (charges.size() != cloudCharges.size() ||
        !std::equal(charges.begin(), charges.end(), cloudCharges.begin(),
                    [](const auto &a, const auto &b) { return a.first == b.first && sameCartValue(a.second, b.second); })) {
        return std::nullopt;
    }
    if (cartVoucherOff(shown).has_value() != cartVoucherOff(cloud).has_value()) {
        return std::nullopt;
    }
    return steps;
}

} // namespace corvane
