#pragma once

// Inside the register engine (src/data/pos only): how a cart read is looked at for the cart's
// changes left open (open_cart_changes.h). What a cart shows of a change's subject, and the
// small readings of a cart the book's entries and the take-back share.

#include "core/json.h"
#include "data/pos/open_cart_changes.h"

#include <QString>

#include <optional>
#include <utility>

namespace corvane::cart_shows {

using Kind = CartChangeSent::Kind;

// The cart's line of that id; none when it is not there.
const Json *lineOf(const Json &cart, const QString &lineId);
// Whether a cart line is of that product with exactly that choice of options.
bool lineIsOf(const Json &line, qint64 productId, const QString &optionsKey);
// The quantity the cart holds of a product with that choice of options.
qint64 keyQty(const Json &cart, qint64 productId, const QString &optionsKey);
// The id of the cart's map under `key` (its discount, its customer), null without one.
Json idUnder(const Json &cart, const char *key);
// The name of the cart's delivery charge; null without one.
Json deliveryChargeName(const Json &cart);
// Two numbers as the same amount, else two values as equal.
bool sameCartValue(const Json &a, const Json &b);
bool sameCartValue(double a, double b);
// The options of a cloud line as an addition sends them.
Json additionOptionsOf(const Json &line);
// What the cart shows with the change made.
Json wanted(const CartChangeSent &what);
bool isLineKind(Kind kind);
// Whether two kinds change the same field of the cart (the discount, the customer, ...).
bool sameField(Kind a, Kind b);
// The key (product and options) of a cart line.
std::optional<std::pair<qint64, QString>> lineKey(const Json &line);
// Whether `change` can still be told from the cart: its baseline differs from what it asks.
bool distinguishable(const OpenCartChange &change);

} // namespace corvane::cart_shows
