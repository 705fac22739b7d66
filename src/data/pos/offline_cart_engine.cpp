/*
 * Holds a register cart in memory, prices it from local prices and menu entries given at
 * construction, and writes it out as a JSON cart. Adding an item fixes its name, base price and
 * option extras on the line, and the setters then find that line by the id addItem returned.
 * Discount and delivery fee are not stored as amounts: they are worked out from the current lines
 * and zone whenever a total or the JSON cart is asked for.
 */
#include "data/pos/offline_cart_engine.h"

#include <QUuid>

#include <algorithm>

namespace corvane {

namespace {

// otherCharges() in cart_take_back.cpp tells the delivery fee from other charges by this same id,
// so the two have to change together.
const char *const kDeliveryChargeId = "delivery";
// Stands in for a zone without a name; zoneNamed() in cart_take_back.cpp falls back on the same
// text.
const char *const kDeliveryChargeName = "Delivery";

// A price of the menu: a number, the amount of a money map, or a numeric text; else 0.
double priceOf(const Json *value)
{
    if (!value || value->is_null()) {
        return 0;
    }
    if (value->is_object()) {
        const Json *amount = jsonValue(*value, "amount");
        return amount ? jsonNumber(*amount).value_or(0) : 0;
    }
    return jsonNumber(*value).value_or(0);
}

// A name as the screens take it: a text unchanged, a translatable map as its JSON text (which
// the display of names resolves to the current language), anything else in its text form;
// none when absent or null.
std::optional<QString> nameText(const Json *value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_object()) {
        return QString::fromUtf8(dumpJson(*value));
    }
    return jsonText(*value);
}

// An absent key gives JSON null, so the maps built from it keep the key with a null value.
Json valueOr(const Json &object, const char *key)
{
    const Json *value = jsonFind(object, key);
    return value ? *value : Json();
}

} // namespace

OfflineCartEngine::OfflineCartEngine(std::map<qint64, double> localPrices, QString currency, const Json &menuProducts,
                                     int precision, std::map<qint64, QString> localUuids)
    : currency(std::move(currency)),
      precision(precision),
      localPrices(std::move(localPrices)),
      localUuids(std::move(localUuids))
{
    if (!menuProducts.is_array()) {
        return;
    }
    for (const Json &product : menuProducts) {
        const Json *id = jsonFind(product, "id");
        if (!id || !id->is_number()) {
            continue;
        }
        // Entries are keyed by whole id; of two products with the same id, the later one stays.
        if (const std::optional<qint64> key = jsonWhole(*id)) {
            this->menuProducts[*key] = product;
        }
    }
}

// Each call makes a line of its own with a fresh id, even for a product and options already in the
// cart; nothing is merged.
QString OfflineCartEngine::addItem(qint64 productId, Json options, qint64 qty)
{
    OfflineLine line;
    line.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    line.productId = productId;
    if (const auto uuid = localUuids.find(productId); uuid != localUuids.end()) {
        line.productUuid = uuid->second;
    }
    const auto menu = menuProducts.find(productId);
    const Json *product = menu != menuProducts.end() ? &menu->second : nullptr;
    line.name = product ? nameText(jsonFind(*product, "name")).value_or(QString()) : QString();

    // The local price wins whenever the product has one, even a price of 0. Otherwise the menu's
    // selling_price counts, and its plain price only when there is no selling_price.
    if (const auto local = localPrices.find(productId); local != localPrices.end()) {
        line.basePrice = local->second;
    } else if (product) {
        const Json *selling = jsonValue(*product, "selling_price");
        line.basePrice = priceOf(selling ? selling : jsonValue(*product, "price"));
    }

    // The choice maps option id to value id and is kept whole on the line; only pairs found in the
    // menu add a price and a display entry. Ids are compared as text because JSON object keys are
    // strings while menu ids may be numbers: {"5": 12} finds option 5 and its value 12, and a
    // price of 0.50 there raises optionsExtra by 0.50.
    if (options.is_object()) {
        line.options = options;
        const Json *menuOptions = product ? jsonFind(*product, "options") : nullptr;
        for (const auto &[optionId, valueId] : options.items()) {
            if (!menuOptions || !menuOptions->is_array()) {
                break;
            }
            const QString optionKey = toQString(optionId);
            const auto option = std::find_if(menuOptions->begin(), menuOptions->end(), [&](const Json &entry) {
                const Json *id = jsonFind(entry, "id");
                return id && jsonText(*id) == optionKey;
            });
            if (option == menuOptions->end()) {
                continue;
            }
            const Json *values = jsonFind(*option, "values");
            if (!values || !values->is_array()) {
                continue;
            }
            const QString valueKey = jsonText(valueId);
            const auto value = std::find_if(values->begin(), values->end(), [&](const Json &entry) {
                const Json *id = jsonFind(entry, "id");
                return id && jsonText(*id) == valueKey;
            });
            if (value == values->end()) {
                continue;
            }
            line.optionsExtra += priceOf(jsonFind(*value, "price"));
            line.optionsDisplay[optionId] =
                Json{{"name", valueOr(*option, "name")}, {"values", Json::array({Json{{"label", valueOr(*value, "label")}}})}};
        }
    }
    line.qty = qty;
    lines.push_back(line);
    return line.id;
}

// The pointer leads into `lines`, so the setters use it at once and do not keep it across an
// addition or removal. Null means no line has that id, and the setters then change nothing.
OfflineLine *OfflineCartEngine::find(const QString &lineId)
{
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const OfflineLine &l) { return l.id == lineId; });
    return line != lines.end() ? &*line : nullptr;
}

void OfflineCartEngine::setQty(const QString &lineId, qint64 qty)
{
    if (qty <= 0) {
        remove(lineId);
    } else if (OfflineLine *line = find(lineId)) {
        line->qty = qty;
    }
}

void OfflineCartEngine::remove(const QString &lineId)
{
    std::erase_if(lines, [&](const OfflineLine &line) { return line.id == lineId; });
}

void OfflineCartEngine::setNote(const QString &lineId, std::optional<QString> note)
{
    if (OfflineLine *line = find(lineId)) {
        // An empty note is stored as none, so build() leaves the "note" key out.
        line->note = (note && !note->isEmpty()) ? note : std::nullopt;
    }
}

void OfflineCartEngine::setTakeaway(const QString &lineId, bool takeaway)
{
    if (OfflineLine *line = find(lineId)) {
        line->isTakeaway = takeaway;
    }
}

void OfflineCartEngine::setPriceOverride(const QString &lineId, std::optional<double> price)
{
    if (OfflineLine *line = find(lineId)) {
        // None lifts the override. A price of 0 is still an override, since build() asks whether a
        // value is present.
        line->priceOverride = price;
    }
}

// Price and menu tables stay, so the same engine can take the next cart.
void OfflineCartEngine::clear()
{
    lines.clear();
    discount.reset();
    deliveryZone.reset();
    customer.reset();
}

double OfflineCartEngine::subtotalAmount() const
{
    double sum = 0;
    for (const OfflineLine &line : lines) {
        sum += line.lineTotal();
    }
    return sum;
}

// Takes the subtotal as an argument so that callers who already summed the lines do not sum them
// again. A kind containing "percent", in any case, takes a share: 10 on a subtotal of 50 gives 5.
// Any other kind is a fixed amount, so 60 on 50 is cut to 50. A value that cannot be read as a
// number counts as 0.
double OfflineCartEngine::discountOf(double subtotal) const
{
    if (!discount) {
        return 0;
    }
    const Json *kindValue = jsonValue(*discount, "type");
    if (!kindValue) {
        kindValue = jsonValue(*discount, "discount_type");
    }
    const QString kind = kindValue ? jsonText(*kindValue).toLower() : QString();
    const Json *value = jsonValue(*discount, "value");
    if (!value) {
        value = jsonValue(*discount, "amount");
    }
    const double number = value ? jsonNumber(*value).value_or(0) : 0;
    const double amount = kind.contains(QLatin1String("percent")) ? subtotal * number / 100 : number;
    // Neither kind takes off more than the subtotal.
    return std::min(amount, subtotal);
}

double OfflineCartEngine::discountAmount() const
{
    return discountOf(subtotalAmount());
}

double OfflineCartEngine::deliveryFee() const
{
    if (!deliveryZone) {
        return 0;
    }
    const Json *fee = jsonFind(*deliveryZone, "fee");
    if (!fee) {
        return 0;
    }
    // The fee counts as a bare number or as the amount of a money map; any other form gives 0.
    if (fee->is_number()) {
        return fee->get<double>();
    }
    if (fee->is_object()) {
        const Json *amount = jsonValue(*fee, "amount");
        return amount ? jsonNumber(*amount).value_or(0) : 0;
    }
    return 0;
}

double OfflineCartEngine::totalAmount() const
{
    const double subtotal = subtotalAmount();
    // The discount is taken from the lines alone, and the fee is added in full: 20 less 10 percent
    // plus a fee of 3 gives 21.
    return subtotal - discountOf(subtotal) + deliveryFee();
}

QString OfflineCartEngine::formatAmount(double amount) const
{
    // Rounding happens in this text only. With precision 2 and currency "EUR", 2.5 becomes "EUR
    // 2.50"; a blank currency leaves just "2.50".
    const QString number = QString::number(amount, 'f', precision);
    const QString code = currency.trimmed();
    return code.isEmpty() ? number : code + QLatin1Char(' ') + number;
}

Json OfflineCartEngine::money(double amount) const
{
    // "amount" carries the unrounded number, so it can hold more decimals than "formatted" shows.
    return Json{{"formatted", formatAmount(amount).toStdString()},
                {"amount", amount},
                {"precision", precision},
                {"currency", currency.toStdString()}};
}

// Reads the engine without changing it, so it can be called after any edit. The subtotal is summed
// in the same loop that writes the lines and follows the same rule as subtotalAmount().
Json OfflineCartEngine::build() const
{
    Json items = Json::array();
    double subtotal = 0;
    for (const OfflineLine &line : lines) {
        Json item{{"id", line.id.toStdString()},
                  {"qty", line.qty},
                  {"item", Json{{"id", line.productId}, {"name", line.name.toStdString()}}},
                  {"unitPrice", money(line.unitPrice())},
                  {"total", money(line.lineTotal())},
                  {"is_price_overridden", line.priceOverride.has_value()},
                  {"original_price", money(line.originalPrice())}};
        if (!line.optionsDisplay.empty()) {
            item["options"] = line.optionsDisplay;
        }
        if (line.note) {
            item["note"] = line.note->toStdString();
        }
        item["is_takeaway"] = line.isTakeaway;
        items.push_back(std::move(item));
        subtotal += line.lineTotal();
    }
    const double discounted = discountOf(subtotal);
    const double fee = deliveryFee();

    Json charges = Json::array();
    // A fee above 0 implies a zone, because deliveryFee() gives 0 without one; that is why
    // deliveryZone can be dereferenced here. With a fee of 0 the charges stay empty while
    // chargesTotal is still written.
    if (fee > 0) {
        const QString name = nameText(jsonFind(*deliveryZone, "name")).value_or(QString::fromLatin1(kDeliveryChargeName));
        charges.push_back(Json{{"id", kDeliveryChargeId}, {"name", name.toStdString()}, {"amount", money(fee)}});
    }
    // Stays JSON null without a discount. Otherwise "value" is the money taken off, not the
    // percentage: 10 percent of 50 is written as 5.
    Json discountEntry;
    if (discount) {
        discountEntry = Json{{"id", valueOr(*discount, "id")}, {"name", valueOr(*discount, "name")}, {"value", money(discounted)}};
    }
    return Json{{"items", std::move(items)},
                {"subTotal", money(subtotal)},
                {"total", money(subtotal - discounted + fee)},
                {"taxes", Json::array()},
                {"charges", std::move(charges)},
                {"chargesTotal", money(fee)},
                {"discount", std::move(discountEntry)},
                {"customer", customer ? *customer : Json()}};
}

} // namespace corvane
