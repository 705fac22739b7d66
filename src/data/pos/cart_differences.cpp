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
    if (!money || money->is_null()) {
        return QString();
    }
    if (money->is_object()) {
        const QString formatted = jsonTextOf(*money, "formatted");
        return !formatted.isEmpty() ? formatted : QString::number(amountOf(money), 'f', 2);
    }
    return jsonText(*money);
}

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

struct LineSum {
    QString name;
    qint64 qty = 0;
    double unitPrice = 0;
    QString unitPriceText;
};

// The cart's lines by product and choice of options, in the order they first show.
std::vector<std::pair<QString, LineSum>> linesOf(const Json &cart)
{
    std::vector<std::pair<QString, LineSum>> lines;
    for (const Json &line : jsonMaps(jsonFind(cart, "items"))) {
        const Json *product = pos_internal::nested(line, "item", "id");
        const Json *name = pos_internal::nested(line, "item", "name");
        const std::optional<QString> options = pos_internal::cloudOptionsKey(line);
        const QString key = (product ? QString::number(jsonWhole(*product).value_or(0)) : QStringLiteral("?") + (name ? jsonText(*name) : QString())) +
                            QLatin1Char('|') + options.value_or(QString::fromUtf8(dumpJson(line.value("options", Json()))));
        auto found = std::find_if(lines.begin(), lines.end(), [&key](const auto &entry) { return entry.first == key; });
        if (found == lines.end()) {
            lines.emplace_back(key, LineSum{name ? jsonText(*name) : QString(), 0, amountOf(jsonFind(line, "unitPrice")),
                                            moneyText(jsonFind(line, "unitPrice"))});
            found = std::prev(lines.end());
        }
        found->second.qty += wholeOf(line, "qty").value_or(0);
    }
    return lines;
}

QString nameUnder(const Json &cart, const char *key)
{
    const Json *map = jsonFind(cart, key);
    if (!map || !map->is_object()) {
        return QString();
    }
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
    const auto lineIn = [](const std::vector<std::pair<QString, LineSum>> &lines, const QString &key) -> const LineSum * {
        for (const auto &[k, line] : lines) {
            if (k == key) {
                return &line;
            }
        }
        return nullptr;
    };
    const auto compareLine = [&](const QString &key, const LineSum *a, const LineSum *b) {
        const LineSum &named = a ? *a : *b;
        const qint64 qa = a ? a->qty : 0;
        const qint64 qb = b ? b->qty : 0;
        if (qa != qb) {
            differences.push_back({What::quantity, named.name, QString::number(qa), QString::number(qb)});
        }
        if (a && b && qa > 0 && qb > 0 && !sameAmount(a->unitPrice, b->unitPrice)) {
            differences.push_back({What::price, named.name, a->unitPriceText, b->unitPriceText});
        }
        Q_UNUSED(key);
    };
    for (const auto &[key, line] : shownLines) {
        compareLine(key, &line, lineIn(cloudLines, key));
    }
    for (const auto &[key, line] : cloudLines) {
        if (!lineIn(shownLines, key)) {
            compareLine(key, nullptr, &line);
        }
    }
    // The charges by their id (a delivery fee is the charge "delivery", named after its zone).
    // The lists are kept for as long as the pairs point into them.
    const std::vector<Json> shownCharges = jsonMaps(jsonFind(shown, "charges"));
    const std::vector<Json> cloudCharges = jsonMaps(jsonFind(cloud, "charges"));
    std::map<QString, std::pair<const Json *, const Json *>> charges;
    std::vector<QString> chargeOrder;
    const auto addCharges = [&](const std::vector<Json> &list, bool isShown) {
        for (const Json &charge : list) {
            const QString id = jsonTextOf(charge, "id").isEmpty() ? jsonTextOf(charge, "name") : jsonTextOf(charge, "id");
            if (!charges.count(id)) {
                chargeOrder.push_back(id);
            }
            auto &pair = charges[id];
            (isShown ? pair.first : pair.second) = &charge;
        }
    };
    addCharges(shownCharges, true);
    addCharges(cloudCharges, false);
    for (const QString &id : chargeOrder) {
        const auto [a, b] = charges[id];
        const double amountA = a ? moneyAmount(jsonFind(*a, "amount")) : 0;
        const double amountB = b ? moneyAmount(jsonFind(*b, "amount")) : 0;
        const QString nameA = a ? jsonTextOf(*a, "name") : QString();
        const QString nameB = b ? jsonTextOf(*b, "name") : QString();
        if (!sameAmount(amountA, amountB) || nameA != nameB) {
            const QString textA = a ? (nameA != nameB ? nameA + QLatin1Char(' ') : QString()) + moneyText(jsonFind(*a, "amount")) : QString();
            const QString textB = b ? (nameA != nameB ? nameB + QLatin1Char(' ') : QString()) + moneyText(jsonFind(*b, "amount")) : QString();
            differences.push_back({What::charge, a ? nameA : nameB, textA, textB});
        }
    }
    if (compared == CartCompared::whole) {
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
    if (!sameAmount(moneyAmount(jsonFind(shown, "total")), moneyAmount(jsonFind(cloud, "total")))) {
        differences.push_back({What::total, QString(), moneyText(jsonFind(shown, "total")), moneyText(jsonFind(cloud, "total"))});
    }
    return differences;
}

Json orderAsCart(const Json &order)
{
    Json items = Json::array();
    for (const Json &product : jsonMaps(jsonFind(order, "products"))) {
        const Json *id = jsonValue(product, "product_id");
        if (!id) {
            id = pos_internal::nested(product, "product", "id");
        }
        if (!id) {
            id = pos_internal::nested(product, "item", "id");
        }
        const Json *name = jsonValue(product, "name");
        if (!name) {
            name = pos_internal::nested(product, "product", "name");
        }
        const Json *qty = jsonValue(product, "quantity");
        if (!qty) {
            qty = jsonValue(product, "qty");
        }
        Json item = Json::object();
        if (id) {
            item["id"] = jsonWhole(*id) ? Json(*jsonWhole(*id)) : *id;
        }
        item["name"] = name ? *name : Json("");
        Json line{{"id", product.value("id", Json())},
                  {"qty", qty ? Json(jsonWhole(*qty).value_or(0)) : Json(0)},
                  {"item", std::move(item)}};
        if (const Json *price = jsonValue(product, "unit_price")) {
            line["unitPrice"] = *price;
        }
        if (const Json *total = jsonValue(product, "total")) {
            line["total"] = *total;
        }
        // An order lists a line's options; a cart keeps them by option id.
        if (const Json *options = jsonFind(product, "options"); options && (options->is_array() || options->is_object())) {
            Json byId = Json::object();
            std::size_t index = 0;
            for (const Json &option : *options) {
                if (!option.is_object()) {
                    continue;
                }
                const Json *optionId = jsonValue(option, "id");
                byId[optionId ? jsonText(*optionId).toStdString() : std::to_string(index)] = option;
                ++index;
            }
            line["options"] = std::move(byId);
        }
        if (const Json *note = jsonValue(product, "note")) {
            line["note"] = *note;
        }
        if (jsonBool(product, "is_takeaway", false)) {
            line["is_takeaway"] = true;
        }
        items.push_back(std::move(line));
    }
    Json cart{{"items", std::move(items)}};
    for (const auto &[from, to] : {std::pair{"charges", "charges"}, std::pair{"subtotal", "subTotal"}, std::pair{"total", "total"}}) {
        if (const Json *value = jsonValue(order, from)) {
            cart[to] = *value;
        }
    }
    return cart;
}

} // namespace corvane
