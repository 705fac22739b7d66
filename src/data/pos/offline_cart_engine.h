#pragma once

// The cart priced on the till, with no request to the cloud. It is the whole cart while the
// register is offline and holds the lines not yet sent to the cloud cart while it is online.
// build() writes the cart map, the one shape that every reader of a cart reads, whichever side
// made it:
//
//   items        line maps, in line order: id, qty, item {id, name}, unitPrice, total,
//                is_price_overridden, original_price, options (only when not empty), note
//                (only when set), is_takeaway
//   subTotal     the sum of the line totals
//   total        subTotal - discount + delivery fee
//   taxes        always empty: the till computes no tax
//   charges      one {id "delivery", name, amount} when the delivery fee is above 0
//   chargesTotal the delivery fee
//   discount     null, or {id, name, value}
//   customer     the attached customer record as it was set, or null
//
// Every amount is a money map {formatted, amount, precision, currency}. Amounts are plain sums
// of doubles and are never rounded; only `formatted` is fixed to the precision.
//
// A discount is never larger than the subtotal, whether fixed or a percentage, so a total can
// only go below zero through the prices themselves.

#include "core/json.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace corvane {

struct OfflineLine {
    QString id; // a version-4 UUID made when the line is added
    qint64 productId = 0;
    std::optional<QString> productUuid; // the local product's uuid, for the offline sale
    QString name;
    double basePrice = 0;
    qint64 qty = 0;
    double optionsExtra = 0;              // the sum of the chosen option values' prices
    Json optionsDisplay = Json::object(); // option id -> {name, values: [{label}]}
    Json options = Json::object();        // the chosen options as given: option id -> value id
    std::optional<QString> note;
    bool isTakeaway = false;
    std::optional<double> priceOverride; // replaces the base price when set

    // (override, else base price) + options.
    double unitPrice() const { return priceOverride.value_or(basePrice) + optionsExtra; }
    double lineTotal() const { return static_cast<double>(qty) * unitPrice(); }
    double originalPrice() const { return basePrice + optionsExtra; }

    bool operator==(const OfflineLine &) const = default;
};

class OfflineCartEngine {
public:
    // `menuProducts` is the cached menu's `products` list: each map with a numeric `id` is
    // kept under that id (a later entry replaces an earlier one).
    OfflineCartEngine(std::map<qint64, double> localPrices, QString currency, const Json &menuProducts,
                      int precision, std::map<qint64, QString> localUuids = {});

    QString currency;
    int precision = 2;
    std::map<qint64, double> localPrices;
    std::map<qint64, QString> localUuids;
    std::map<qint64, Json> menuProducts;
    std::vector<OfflineLine> lines;
    // Set directly by the register: an entry of the configuration's discounts, one of its
    // delivery zones, the attached customer record.
    std::optional<Json> discount;
    std::optional<Json> deliveryZone;
    std::optional<Json> customer;

    // Appends a new line (never merged with another) and answers its id. The price is the local
    // product's, else the menu's; options and values that the menu does not list are ignored.
    QString addItem(qint64 productId, Json options = Json(), qint64 qty = 1);
    // Above 0 replaces the quantity; 0 or less removes the line. Unknown ids change nothing.
    void setQty(const QString &lineId, qint64 qty);
    void remove(const QString &lineId);
    // An absent or empty text stores none; the text is not trimmed.
    void setNote(const QString &lineId, std::optional<QString> note);
    void setTakeaway(const QString &lineId, bool takeaway);
    // None drops the override.
    void setPriceOverride(const QString &lineId, std::optional<double> price);
    // Removes every line and the discount, delivery zone and customer.
    void clear();

    Json build() const;

    double subtotalAmount() const;
    double discountAmount() const;
    double totalAmount() const;
    double deliveryFee() const;
    bool isEmpty() const { return lines.empty(); }

    // The money map of an amount, and its text: the trimmed currency, a blank and the amount
    // with `precision` decimals, or the amount alone without a currency.
    Json money(double amount) const;
    QString formatAmount(double amount) const;

private:
    OfflineLine *find(const QString &lineId);
    double discountOf(double subtotal) const;
};

} // namespace corvane
