#pragma once

// What differs between two carts, as the cashier is to read it: the cart the register showed and
// the cart the cloud holds (or the order the cloud made from it), line by line (a product and its
// quantity, its price), then the charges, discount, voucher, customer, order type and both totals.

#include "core/json.h"

#include <QString>
#include <QStringList>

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
    linesAndTotal,   // an order made: its lines and its total (an order does not say the rest as a
                     // cart does); what the order leaves out (a line's price or total, the charges,
                     // the total) is not compared
};

// The differences of `cloud` from `shown`, in the order above; empty when the two would charge
// the same. Lines are matched by their product and choice of options, so a line the cloud gave
// another id is the same line; a line's price is compared by its unit price where both give
// one, else by its total.
std::vector<CartDifference> cartDifferences(const Json &shown, const Json &cloud, CartCompared compared = CartCompared::whole);

// An order as the cloud made it (its record: `products`, `total`, ...) in the shape of a cart,
// read by what the record gives of a line (`name`, or `product.name`; `quantity`, else `qty`;
// `options` as a list of {name, values: [{label}], value}; `note`; `unit_price`; `total`;
// `is_takeaway`), set beside the cart that was shown. A line of the order that is a line of the
// cart shown (orderLineIsCartLine) takes that cart line's `item` and `options`, so that it is
// compared with that line and goes to the kitchen as the product it came from; what the record
// leaves out of it (its quantity, note, takeaway mark) is the cart line's. A line beyond the
// cart keeps what the record says, its `item` naming a product only where the record does
// (`product_id`, `product.id` or `item.id`). Then the order's `charges`, `subtotal` (as
// `subTotal`) and `total`, where it gives them.
Json orderAsCart(const Json &order, const Json &shown = Json());

// Whether a line of an order record is the cart line: the same name (a text, or a map of
// translations, in any language either gives), the same options (by their names and labels, or
// the option's value where it lists no labels) and the same note; product and option ids only
// where the record gives them. What the record leaves out (a name, the options, the note) is
// not compared.
bool orderLineIsCartLine(const Json &orderLine, const Json &cartLine);

// The texts a name gives: a text (or the JSON text of a map of translations), or each text of a
// map of language to text; trimmed, empty ones left out.
QStringList textsOfName(const Json &name);
// Whether two names name the same thing: a text of one is a text of the other, in any case.
bool namesMatch(const Json &a, const Json &b);

} // namespace corvane
