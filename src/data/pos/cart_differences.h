#pragma once

// What differs between two carts, as the cashier is to read it: the cart the register showed and
// the cart the cloud holds (or the order the cloud made from it), line by line (a product and its
// quantity, its price), then the charges, discount, voucher, customer, order type and both totals.

#include "core/json.h"

#include <QString>

#include <vector>

namespace corvane {

struct CartDifference {
    enum class What { quantity, price, charge, discount, voucher, customer, orderType, subTotal, total };
    What what = What::quantity;
    // The product's or the charge's name as the cart gives it (a name may be a translatable
    // name text); empty for the cart's own fields.
    QString name;
    // As the register showed it and as the cloud holds it; empty for none.
    QString shown;
    QString cloud;

    bool operator==(const CartDifference &) const = default;
};

enum class CartCompared {
    whole,           // every field of the carts
    linesAndTotal,   // an order made: its lines and its total (an order does not say the rest as a cart does)
};

// The differences of `cloud` from `shown`, in the order above; empty when the two would charge
// the same. Lines are matched by their product and choice of options, so a line the cloud gave
// another id is the same line.
std::vector<CartDifference> cartDifferences(const Json &shown, const Json &cloud, CartCompared compared = CartCompared::whole);

// An order as the cloud made it (its record: `products`, `total`, ...) in the shape of a cart:
// its lines as cart lines (`id`, `qty`, `item` {`id`, `name`}, `unitPrice`, `total`, `options`,
// `note`, `is_takeaway`), its `charges`, `subTotal` and `total`. A line names its product by
// `product_id`, else `product.id`, else `item.id`.
Json orderAsCart(const Json &order);

} // namespace corvane
