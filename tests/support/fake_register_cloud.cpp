#include "support/fake_register_cloud.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace corvane::test {

namespace {

// Captures one path segment. It stops at a slash, so a longer path cannot be swallowed into an id.
const QString kId = QStringLiteral("([^/]+)");

// Decoding runs after the match, so an id sent as a%2Fb is captured as one segment and comes back
// as a/b.
QString decoded(const QString &segment)
{
    return QUrl::fromPercentEncoding(segment.toUtf8());
}

// The captured segments of the request's path, decoded.
QStringList segmentsOf(const QRegularExpression &pattern, const RecordedRequest &request)
{
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(request.apiPath));
    QStringList segments;
    // Capture 0 is the whole match, so the ids start at 1. Without a match the last index is -1
    // and the list stays empty; callers read it with value(), which then gives an empty string.
    for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
        segments << decoded(match.captured(i));
    }
    return segments;
}

// A price as the menu gives it: a number, or a money map's amount.
double priceOf(const Json &price)
{
    // An object without an amount gives a null pointer here and so a price of 0.
    const Json *amount = price.is_object() ? jsonFind(price, "amount") : &price;
    return amount ? jsonNumber(*amount).value_or(0) : 0;
}

// A menu product's price: its `selling_price`, else (absent or null) its `price`.
double menuPriceOf(const Json &product)
{
    // The choice rests on the key being there, not on its size: a selling price of 0 is used as it
    // is and does not fall back to the price.
    const Json *selling = jsonValue(product, "selling_price");
    const Json *price = selling ? selling : jsonValue(product, "price");
    return price ? priceOf(*price) : 0;
}

// The order types a configuration offers unless told otherwise: all of them, in the register's order.
Json allOrderTypes()
{
    Json types = Json::array();
    for (const char *id : {"takeaway", "dine_in", "pick_up", "delivery", "drive_thru", "pre_order", "catering"}) {
        types.push_back(Json{{"id", id}});
    }
    return types;
}

// Unlike priceOf, this takes money maps only: a bare number counts as 0.
double amountOf(const Json &money)
{
    return money.is_object() ? jsonNumber(money.value("amount", Json())).value_or(0) : 0;
}

// Both the payment dialog's answer and orderMap read this list, so the names on an order record
// match the methods that were offered.
const Json kPaymentMethods = Json::array({Json{{"id", "cash"}, {"name", "Cash"}}, Json{{"id", "card"}, {"name", "Card"}}});

// A missing item and one that is not a whole number both give nullopt, so callers treat them
// alike.
std::optional<qint64> queryWhole(const RecordedRequest &request, const char *key)
{
    if (!request.hasQueryItem(QString::fromLatin1(key))) {
        return std::nullopt;
    }
    return parseWholeNumber(request.queryValue(QString::fromLatin1(key)));
}


} // namespace

// The handlers keep a pointer to this object, so it must stay alive and in place for as long as
// the cloud may call them.
FakeRegisterCloud::FakeRegisterCloud(FakeCloud &cloud, Guard guard)
{
    install(cloud, watchingCarts(std::move(guard)));
}

// Wraps each handler so that cartChanged fires for the carts a request altered. The given guard is
// applied first and the watching goes around it, so changes made inside the guard are seen too. A
// change is a difference in the rendered cart: setting a delivery zone with a fee of 0, for one,
// changes no rendered field and is not reported.
FakeRegisterCloud::Guard FakeRegisterCloud::watchingCarts(Guard guard)
{
    return [this, guard](FakeCloud::Responder responder) -> FakeCloud::Responder {
        FakeCloud::Responder inner = guard ? guard(std::move(responder)) : std::move(responder);
        return [this, inner](const RecordedRequest &request) {
            // Looked up at each request, so a test may set cartChanged after construction. Without
            // it no cart is rendered for comparison.
            if (!cartChanged) {
                return inner(request);
            }
            const auto maps = [this]() {
                std::map<QString, Json> all;
                for (const auto &[id, unused] : carts_) {
                    all.emplace(id, cart(id));
                }
                return all;
            };
            // Must be taken before the handler runs, as the handler changes carts_ in place.
            const std::map<QString, Json> before = maps();
            FakeAnswer answer = inner(request);
            // This walks a rendered copy, so cartChanged may itself alter carts_ without upsetting
            // the loop. Handlers reset a cart rather than erase it, so looking through the later
            // maps is enough. A cart seen for the first time counts as changed.
            for (const auto &[id, map] : maps()) {
                const auto was = before.find(id);
                if (was == before.end() || was->second != map) {
                    cartChanged(id);
                }
            }
            return answer;
        };
    };
}

// The price is turned into a money map at once, so currency and precision should be set before
// products are added this way.
void FakeRegisterCloud::addProduct(qint64 id, const QString &name, double price, Json options)
{
    addProduct(Json{{"id", id}, {"name", name.toStdString()}, {"selling_price", money(price)}, {"options", std::move(options)}});
}

void FakeRegisterCloud::addProduct(Json product)
{
    // The id is read before the product is moved away. A product without a whole id is filed under
    // 0, and one with a known id replaces the earlier product.
    const qint64 id = jsonWhole(product.value("id", Json())).value_or(0);
    products_[id] = std::move(product);
}

void FakeRegisterCloud::addCategory(Json category)
{
    categories_.push_back(std::move(category));
}

// These values are laid over the built configuration, so setting order_types here replaces the
// default list.
void FakeRegisterCloud::setConfigurationKey(const std::string &key, Json value)
{
    configurationKeys_[key] = std::move(value);
}

void FakeRegisterCloud::addDiscount(Json discount)
{
    discounts_.push_back(std::move(discount));
}

void FakeRegisterCloud::addCustomer(Json customer)
{
    customers_.push_back(std::move(customer));
}

// Overwrites only the top-level keys given in the changes; a null is stored as null and does not
// remove the key. Carts hold their own copy of a customer, so one already attached keeps the old
// data until it is attached again. Returns false when no customer has the id.
bool FakeRegisterCloud::changeCustomer(qint64 id, const Json &changes)
{
    for (Json &customer : customers_) {
        if (jsonWhole(customer.value("id", Json())) == id) {
            for (const auto &[key, value] : changes.items()) {
                customer[key] = value;
            }
            return true;
        }
    }
    return false;
}

void FakeRegisterCloud::addDeliveryZone(Json zone)
{
    zones_.push_back(std::move(zone));
}

void FakeRegisterCloud::addVoucher(Json voucher)
{
    vouchers_.push_back(std::move(voucher));
}

void FakeRegisterCloud::addBranch(qint64 branchId, const QString &name)
{
    // Adding the same id again renames the branch. The first entry of branches_ is the one a
    // configuration uses when the request names none.
    branches_[branchId] = name;
}

// The branch is not checked against branches_. The order of adding matters, as configuration takes
// a branch's first register.
qint64 FakeRegisterCloud::addRegister(qint64 branchId)
{
    registers_.push_back(Register{nextRegister_++, branchId});
    return registers_.back().id;
}

// Expects a register without an open session: a second opening would replace the current id while
// the earlier span stays without an end. The HTTP route checks this before it calls here. The span
// is kept apart from openSessions_ so that a session can still be looked up after it ends.
qint64 FakeRegisterCloud::openSession(qint64 registerId)
{
    openSessions_[registerId] = nextSession_++;
    sessionSpans_.push_back({openSessions_[registerId], registerId, QDateTime::currentDateTime(), std::nullopt});
    return openSessions_[registerId];
}

// Marks the span as ended but keeps it, since sessionEnded and sessionOpenAt read past sessions. A
// register without an open session is left as it is.
void FakeRegisterCloud::endSession(qint64 registerId)
{
    const auto open = openSessions_.find(registerId);
    if (open == openSessions_.end()) {
        return;
    }
    for (SessionSpan &span : sessionSpans_) {
        if (span.id == open->second && !span.ended) {
            span.ended = QDateTime::currentDateTime();
        }
    }
    // Erased last, because the loop above still reads the session id through this iterator.
    openSessions_.erase(open);
}

// Tries the branch's registers in the order they were added and returns the first session that
// covers the time, so with two registers open at once the earlier added one wins.
std::optional<qint64> FakeRegisterCloud::sessionOpenAt(qint64 branchId, const QDateTime &when) const
{
    for (const qint64 registerId : registersOf(branchId)) {
        for (const SessionSpan &span : sessionSpans_) {
            if (span.registerId != registerId) {
                continue;
            }
            // A sale's time is kept to the second: the second the session opened counts.
            const QDateTime from = span.opened.addMSecs(-span.opened.time().msec());
            // A session opened at 10:00:00.700 counts from 10:00:00.000, so a sale stamped
            // 10:00:00 belongs to it. The end is inclusive, and a session without an end covers
            // every later time.
            if (when >= from && (!span.ended || when <= *span.ended)) {
                return span.id;
            }
        }
    }
    return std::nullopt;
}

std::vector<qint64> FakeRegisterCloud::registersOf(qint64 branchId) const
{
    std::vector<qint64> ids;
    for (const Register &r : registers_) {
        if (r.branchId == branchId) {
            ids.push_back(r.id);
        }
    }
    return ids;
}

std::optional<qint64> FakeRegisterCloud::openSessionOf(qint64 registerId) const
{
    const auto found = openSessions_.find(registerId);
    return found != openSessions_.end() ? std::optional<qint64>(found->second) : std::nullopt;
}

// Takes the id as a number or as text. An id that cannot be read, or that matches no span, counts
// as not ended, so requests without a known session are not refused on this ground.
bool FakeRegisterCloud::sessionEnded(const Json &sessionId) const
{
    const std::optional<qint64> id = sessionId.is_number() ? jsonWhole(sessionId) : parseWholeNumber(jsonText(sessionId));
    for (const SessionSpan &span : sessionSpans_) {
        if (id && span.id == *id) {
            return span.ended.has_value();
        }
    }
    return false;
}

// Shared by order submission and payments, so both refuse a closed session with the same body: a
// message and the same text under the session_id field.
FakeAnswer FakeRegisterCloud::sessionClosedAnswer()
{
    return FakeAnswer::json(422, Json{{"message", "The register session is closed."},
                                      {"errors", Json{{"session_id", Json::array({"The register session is closed."})}}}});
}

// Searches open sessions only; the id of an ended session gives nullopt.
std::optional<qint64> FakeRegisterCloud::registerOfOpenSession(qint64 sessionId) const
{
    for (const auto &[registerId, session] : openSessions_) {
        if (session == sessionId) {
            return registerId;
        }
    }
    return std::nullopt;
}

std::optional<qint64> FakeRegisterCloud::branchOfRegister(qint64 registerId) const
{
    for (const Register &r : registers_) {
        if (r.id == registerId) {
            return r.branchId;
        }
    }
    return std::nullopt;
}

// The pointer leads into products_, so it shows the product as stored and must not be kept across
// a replacement of that product.
const Json *FakeRegisterCloud::product(qint64 id) const
{
    const auto found = products_.find(id);
    return found != products_.end() ? &found->second : nullptr;
}

// Accepts each form in which an order's number is given out: order 12 is found by 12, R-12 or
// N-12. The match is exact, including the case of the letter.
FakeRegisterCloud::Order *FakeRegisterCloud::orderOf(const QString &key)
{
    for (auto &[id, order] : orders_) {
        const QString number = QString::number(id);
        if (key == number || key == QStringLiteral("R-") + number || key == QStringLiteral("N-") + number) {
            return &order;
        }
    }
    return nullptr;
}

// A table object in the order's body wins over the table id noted at submission. With neither, the
// result is null.
Json FakeRegisterCloud::tableOf(const Order &order) const
{
    if (const Json *table = jsonValue(order.body, "table"); table && table->is_object()) {
        return *table;
    }
    if (!order.tableId) {
        return Json();
    }
    // The tableName hook may name the table; without a hook, or when it gives an empty name, table
    // 5 is called T5.
    const QString name = tableName ? tableName(*order.tableId) : QString();
    return Json{{"id", *order.tableId}, {"name", (name.isEmpty() ? QStringLiteral("T%1").arg(*order.tableId) : name).toStdString()}};
}

FakeRegisterCloud::Order *FakeRegisterCloud::order(qint64 id)
{
    const auto found = orders_.find(id);
    return found != orders_.end() ? &found->second : nullptr;
}

// What is left of the order's total after its payments. An overpaid order is due 0, not a negative
// amount.
double FakeRegisterCloud::dueOf(const Order &order) const
{
    double due = amountOf(order.cart.value("total", Json()));
    for (const Json &payment : order.payments) {
        due -= jsonNumber(payment.value("amount", Json())).value_or(0);
    }
    // Rounding to the currency's precision clears floating-point residue, so the tests for due <=
    // 0 hold. With precision 2, a total of 0.80 paid as 0.70 and 0.10 leaves about 8e-17, which
    // would otherwise read as partially paid; scaled by 100 and rounded it is 0.
    const double scale = std::pow(10.0, precision);
    return std::max(0.0, std::round(due * scale) / scale);
}

// Builds the record from the cart frozen in the order, not from a live cart, so later changes to
// the menu or to a cart leave its lines and prices as they were. Only the amount due and the
// payment status are worked out now.
Json FakeRegisterCloud::orderMap(const Order &order) const
{
    const Json &made = order.cart;
    Json products = Json::array();
    for (const Json &line : made.value("items", Json::array())) {
        // A line of an order record names its dish, not its product or option ids.
        Json product{{"name", line["item"]["name"]},
                     {"quantity", line["qty"]},
                     {"unit_price", line["unitPrice"]},
                     {"total", line["total"]},
                     {"is_takeaway", line.value("is_takeaway", false)}};
        // The cart keeps a line's options by option id; an order record lists them by name and
        // the labels of their values.
        if (const Json *options = jsonValue(line, "options"); options && (options->is_object() || options->is_array())) {
            Json listed = Json::array();
            // Iterating a JSON object yields its values, so the option ids that serve as keys drop
            // out here and an array of options is read in the same way.
            for (const Json &option : *options) {
                Json values = Json::array();
                for (const Json &value : jsonMaps(jsonFind(option, "values"))) {
                    values.push_back(Json{{"label", value.value("label", Json())}});
                }
                listed.push_back(Json{{"name", option.value("name", Json())}, {"values", std::move(values)}});
            }
            product["options"] = std::move(listed);
        }
        if (line.contains("note")) {
            product["note"] = line["note"];
        }
        products.push_back(std::move(product));
    }
    Json payments = Json::array();
    for (const Json &payment : order.payments) {
        // The record names a payment's method.
        const QString methodId = jsonTextOf(payment, "method");
        // A method missing from kPaymentMethods keeps its id as its name.
        Json method{{"name", methodId.toStdString()}};
        for (const Json &known : kPaymentMethods) {
            if (jsonText(known["id"]) == methodId) {
                method = Json{{"name", known["name"]}};
            }
        }
        payments.push_back(Json{{"method", method}, {"amount", money(jsonNumber(payment.value("amount", Json())).value_or(0))}});
    }
    const QString type = jsonTextOf(order.body, "type");
    // A type outside this table shows its id as its name, so drive_thru reads drive_thru here. The
    // cart has its own labels, which spell Dine-In with a capital I, so the two tables cannot be
    // swapped.
    static const std::map<QString, const char *> typeNames = {
        {QStringLiteral("takeaway"), "Takeaway"}, {QStringLiteral("dine_in"), "Dine-in"},
        {QStringLiteral("pick_up"), "Pick-up"}, {QStringLiteral("delivery"), "Delivery"}};
    const auto typeName = typeNames.find(type);
    // Worked out once, so that due_amount and payment_status agree. A due of 0 reads as paid even
    // without payments, as for an order whose total is 0.
    const double due = dueOf(order);
    Json map{{"id", order.id},
             {"uuid", jsonTextOf(order.body, "uuid").toStdString()},
             {"reference_no", "R-" + std::to_string(order.id)},
             {"order_number", "N-" + std::to_string(order.id)},
             {"created_at", order.createdAt.toStdString()},
             {"type", Json{{"id", type.toStdString()},
                           {"name", typeName != typeNames.end() ? std::string(typeName->second) : type.toStdString()}}},
             {"products", std::move(products)},
             {"subtotal", made.value("subTotal", money(0))},
             {"charges", made.value("charges", Json::array())},
             {"taxes", Json::array()},
             {"total", made.value("total", money(0))},
             {"payments", std::move(payments)},
             {"due_amount", money(due)},
             {"payment_status", due <= 0 ? "paid" : order.payments.empty() ? "unpaid" : "partially_paid"}};
    // The record names a branch only when the body gives the id of one that was added.
    const Json *branchId = jsonFind(order.body, "branch_id");
    const std::optional<qint64> branch = branchId ? jsonWhole(*branchId) : std::nullopt;
    if (branch && branches_.count(*branch)) {
        map["branch"] = Json{{"name", branches_.at(*branch).toStdString()}};
    }
    // Only the list is left out. The due amount and the status still take the payments into
    // account.
    if (!listsOrderPayments) {
        map.erase("payments");
    }
    if (const Json *customer = jsonValue(made, "customer"); customer && customer->is_object()) {
        // The bill's customer: a name, a phone and an address.
        Json named = Json::object();
        // Only these keys are copied, so the customer's id and other details stay off the bill.
        for (const char *key : {"name", "phone", "address"}) {
            if (const Json *value = jsonValue(*customer, key)) {
                named[key] = *value;
            }
        }
        map["customer"] = std::move(named);
    }
    // A cart without a discount holds null here, which jsonValue passes over, so the record then
    // has no discount key.
    if (const Json *discount = jsonValue(made, "discount"); discount && discount->is_object()) {
        map["discount"] = *discount;
    }
    return map;
}

// The amount is passed on unrounded; only the formatted text follows the precision. With precision
// 2 and currency EUR, 2.5 becomes EUR 2.50.
Json FakeRegisterCloud::money(double amount) const
{
    return Json{{"amount", amount},
                {"precision", precision},
                {"currency", currency.toStdString()},
                {"formatted", (currency + QLatin1Char(' ') + QString::number(amount, 'f', precision)).toStdString()}};
}

// Prices one line from the menu as it stands now. The line's product must be on the menu, since
// the result of product() is dereferenced at once; the item and round handlers look it up first
// for that reason. The menu is read as const, so the product needs a name and, when the line has
// options, a list of options with their ids, names and values.
Json FakeRegisterCloud::lineMap(const Line &line) const
{
    const Json &menu = *product(line.productId);
    const double base = menuPriceOf(menu);
    double extra = 0;
    Json options = Json::object();
    // The line maps an option id to one chosen value id. Object keys are strings, so ids are
    // compared as text. A choice the menu does not know adds no price and is not listed.
    for (const auto &[optionId, valueId] : line.options.items()) {
        for (const Json &option : menu["options"]) {
            if (jsonText(option["id"]) != toQString(optionId)) {
                continue;
            }
            for (const Json &value : option["values"]) {
                if (jsonText(value["id"]) == jsonText(valueId)) {
                    extra += priceOf(value.value("price", Json()));
                    options[optionId] = Json{{"id", option["id"]},
                                             {"name", option["name"]},
                                             {"values", Json::array({Json{{"id", value["id"]}, {"label", value["label"]}}})}};
                }
            }
        }
    }
    // An override replaces the base price only; the options are still charged. With a base of 5,
    // an option of 1.50 and a quantity of 2, the unit is 6.50 and the total 13. An override of 4
    // makes that 5.50 and 11, while original_price stays 6.50.
    const double unit = line.priceOverride.value_or(base) + extra;
    Json map{{"id", line.id.toStdString()},
             {"qty", line.qty},
             {"item", Json{{"id", line.productId}, {"name", menu["name"]}}},
             {"unitPrice", money(unit)},
             {"total", money(unit * static_cast<double>(line.qty))},
             {"is_price_overridden", line.priceOverride.has_value()},
             {"original_price", money(base + extra)}};
    // A line without matched options has no options key at all, rather than an empty one.
    if (!options.empty()) {
        map["options"] = options;
    }
    if (line.note) {
        map["note"] = line.note->toStdString();
    }
    map["is_takeaway"] = line.takeaway;
    if (lineActions) {
        map["actions"] = Json::array({"edit", "remove"});
    }
    return map;
}

// Renders a cart with its amounts worked out from its lines. An unknown id renders as an empty
// cart and is not created by asking, which keeps GET requests and the change watcher free of side
// effects.
Json FakeRegisterCloud::cart(const QString &cartId) const
{
    const auto found = carts_.find(cartId);
    const Cart empty;
    const Cart &cart = found != carts_.end() ? found->second : empty;
    Json items = Json::array();
    double subtotal = 0;
    for (const Line &line : cart.lines) {
        Json map = lineMap(line);
        // Read before the map is moved into the items.
        subtotal += map["total"]["amount"].get<double>();
        items.push_back(std::move(map));
    }
    double off = 0;
    Json discount;
    if (cart.discount) {
        const double value = cart.discount->value("value", 0.0);
        // Any type other than percentage is a fixed amount. The discount is worked out at each
        // render, so a percentage follows the lines as they change.
        off = cart.discount->value("type", std::string()) == "percentage" ? subtotal * value / 100 : value;
        // A fixed discount larger than the subtotal takes off no more than the subtotal, so the
        // total cannot fall below 0.
        off = std::min(off, subtotal);
        // The value shown is the amount taken off, not the percentage. It is set before the
        // voucher is added to off, so it covers the discount alone.
        discount = Json{{"id", (*cart.discount)["id"]}, {"name", (*cart.discount)["name"]}, {"value", money(off)}};
    }
    // A voucher comes off what is left after the discount.
    if (cart.voucher) {
        const double value = cart.voucher->value("value", 0.0);
        // With a subtotal of 20 and a 10 percent discount, 2 comes off and 18 is left. A 50
        // percent voucher then takes 9 and leaves 9; a fixed voucher of 50 is held to 18 and
        // leaves 0.
        const double rest = subtotal - off;
        const double voucherOff =
            std::min(cart.voucher->value("type", std::string()) == "percentage" ? rest * value / 100 : value, rest);
        off += voucherOff;
    }
    // The fee is added after both reductions, so neither lowers it. It follows from the zone
    // alone, whatever the order type.
    const double fee = cart.zone ? cart.zone->value("fee", 0.0) : 0.0;
    Json charges = Json::array();
    // A zone without a fee adds no charge entry, though chargesTotal is still given as 0.
    if (fee > 0) {
        charges.push_back(Json{{"id", "delivery"}, {"name", (*cart.zone)["name"]}, {"amount", money(fee)}});
    }
    // The voucher has no entry of its own in this map and shows only in the total, so the total
    // can be lower than the subtotal less the discount plus the charges. Tests read the voucher
    // through voucherOf.
    Json map{{"items", std::move(items)},
             {"subTotal", money(subtotal)},
             {"total", money(subtotal - off + fee)},
             {"taxes", Json::array()},
             {"charges", std::move(charges)},
             {"chargesTotal", money(fee)},
             {"discount", std::move(discount)},
             {"customer", cart.customer ? *cart.customer : Json()}};
    if (namesOrderType) {
        static const std::map<QString, const char *> labels{
            {QStringLiteral("takeaway"), "Takeaway"},     {QStringLiteral("dine_in"), "Dine-In"},
            {QStringLiteral("pick_up"), "Pick-up"},       {QStringLiteral("delivery"), "Delivery"},
            {QStringLiteral("drive_thru"), "Drive-Thru"}, {QStringLiteral("pre_order"), "Pre-Order"},
            {QStringLiteral("catering"), "Catering"}};
        // An order type without a label is named by its id.
        const auto label = labels.find(cart.orderType);
        map["orderType"] = Json{{"name", label != labels.end() ? std::string(label->second) : cart.orderType.toStdString()}};
    }
    return map;
}

// An unknown cart reports the type a new cart starts with, the same as after a clear.
QString FakeRegisterCloud::orderTypeOf(const QString &cartId) const
{
    const auto found = carts_.find(cartId);
    return found != carts_.end() ? found->second.orderType : Cart{}.orderType;
}

// Gives the code as the voucher was added, which may differ in case from what the request sent.
std::optional<QString> FakeRegisterCloud::voucherOf(const QString &cartId) const
{
    const auto found = carts_.find(cartId);
    if (found == carts_.end() || !found->second.voucher) {
        return std::nullopt;
    }
    return jsonTextOf(*found->second.voucher, "code");
}

// Builds the register's start-up data in layers: the defaults from the current state, then the
// keys set by the test, then the patch hook. A later layer wins.
Json FakeRegisterCloud::configuration(const QString &cartId, std::optional<qint64> branchId) const
{
    Json config{{"cart", cart(cartId)}};
    // A branch named in the request is taken even if it was never added; then its id is given but
    // no branch entry. Without one the first known branch serves, or none.
    const std::optional<qint64> branch = branchId ? branchId
        : branches_.empty()                        ? std::nullopt
                                                   : std::optional<qint64>(branches_.begin()->first);
    std::optional<qint64> registerId;
    if (branch) {
        const std::vector<qint64> registers = registersOf(*branch);
        if (!registers.empty()) {
            // Only the branch's first register is considered, so session_id is null when just
            // another register of the branch has an open session.
            registerId = registers.front();
        }
    }
    const std::optional<qint64> session = registerId ? openSessionOf(*registerId) : std::nullopt;
    // The ids are always written, as null when there is none, unlike the branch entry, which is
    // left out.
    config["register_id"] = registerId ? Json(*registerId) : Json();
    config["session_id"] = session ? Json(*session) : Json();
    config["branch_id"] = branch ? Json(*branch) : Json();
    if (branch && branches_.count(*branch)) {
        config["branch"] = Json{{"id", *branch}, {"name", branches_.at(*branch).toStdString()}};
    }
    config["menu_id"] = menuId;
    config["currency"] = currency.toStdString();
    config["currency_precision"] = precision;
    config["customers"] = customers_;
    config["delivery_zones"] = zones_;
    config["discounts"] = discounts_;
    config["order_types"] = allOrderTypes();
    for (const auto &[key, value] : configurationKeys_.items()) {
        config[key] = value;
    }
    // Runs last and on the finished map, so it can also remove keys.
    if (patchConfiguration) {
        patchConfiguration(config);
    }
    return config;
}

// Registers the routes. The handlers read the fake's fields when a request comes, so tests may
// change menuId, the delays and the other switches between requests.
void FakeRegisterCloud::install(FakeCloud &cloud, const Guard &guard)
{
    // The guard is held by reference, which is enough because each handler is wrapped before
    // install returns.
    const auto guarded = [&guard](FakeCloud::Responder responder) { return guard ? guard(std::move(responder)) : responder; };
    const auto onRegex = [&cloud, guarded](const QByteArray &method, const QRegularExpression &pattern,
                                           FakeCloud::Responder responder) {
        cloud.onRegex(method, pattern, guarded(std::move(responder)));
    };
    const auto on = [&cloud, guarded](const QByteArray &method, const QString &path, FakeCloud::Responder responder) {
        cloud.on(method, path, guarded(std::move(responder)));
    };

    // Each handler keeps its own copy of its route's pattern, since it needs it again at request
    // time to pick the ids out of the path and these locals are gone by then.
    const QRegularExpression configurationRoute = wholePath(QStringLiteral("pos/viewer/") + kId + QStringLiteral("/configuration"));
    onRegex("GET", configurationRoute, [this, configurationRoute](const RecordedRequest &r) {
        return FakeAnswer::wrapped(200, configuration(segmentsOf(configurationRoute, r).value(0), queryWhole(r, "branch_id")));
    });
    const QRegularExpression menuRoute = wholePath(QStringLiteral("pos/viewer/") + kId + QStringLiteral("/menu-items/") + kId);
    onRegex("GET", menuRoute, [this, menuRoute](const RecordedRequest &r) {
        // An id that is not a whole number is nullopt, which differs from any menu id, so it also
        // gets the 404.
        if (parseWholeNumber(segmentsOf(menuRoute, r).value(1)) != menuId) {
            return FakeAnswer::refused(404, "Menu not found");
        }
        Json products = Json::array();
        for (const auto &[id, product] : products_) {
            products.push_back(product);
        }
        return FakeAnswer::wrapped(200, Json{{"id", menuId}, {"categories", categories_}, {"products", std::move(products)}});
    });

    const QRegularExpression cartRoute = wholePath(QStringLiteral("cart/") + kId);
    onRegex("GET", cartRoute, [this, cartRoute](const RecordedRequest &r) {
        return FakeAnswer::wrapped(200, Json{{"cart", cart(segmentsOf(cartRoute, r).value(0))}});
    });

    const QRegularExpression itemsRoute = wholePath(QStringLiteral("cart/") + kId + QStringLiteral("/items"));
    onRegex("POST", itemsRoute, [this, itemsRoute](const RecordedRequest &r) {
        const QString cartId = segmentsOf(itemsRoute, r).value(0);
        const Json body = r.json();
        const std::optional<qint64> productId = jsonWhole(body.value("product_id", Json()));
        // Refused before carts_ is touched, so a bad product leaves no new cart behind and lineMap
        // can count on the product being there.
        if (!productId || !product(*productId)) {
            return FakeAnswer::refused(422, "The product is not on the menu");
        }
        // A quantity that is missing or is not a whole number counts as 1.
        const qint64 qty = jsonWhole(body.value("qty", Json(1))).value_or(1);
        const Json options = body.value("options", Json::object());
        auto &lines = carts_[cartId].lines;
        // Only a plain line can take more of the same. A note or an overridden price belongs to
        // that line alone, so new items must not slip in under it.
        const auto same = std::find_if(lines.begin(), lines.end(), [&](const Line &l) {
            return l.productId == *productId && l.options == options && !l.note && !l.priceOverride;
        });
        // Adding product 7 with quantity 1 and then 2 gives one line of 3 when merging is on, and
        // two lines when it is off.
        if (mergeSameLines && same != lines.end()) {
            same->qty += qty;
        } else {
            Line line;
            // The counter is shared by all carts, edits and rounds, so a line id is not handed out
            // twice.
            line.id = QStringLiteral("line-%1").arg(nextLine_++);
            line.productId = *productId;
            line.qty = qty;
            line.options = options;
            lines.push_back(line);
        }
        // The cart has already changed and is rendered now; the delay applies to the answer only.
        return FakeAnswer::wrapped(200, cart(cartId)).after(cartDelayMs);
    });

    const QRegularExpression lineRoute = wholePath(QStringLiteral("cart/") + kId + QStringLiteral("/items/") + kId);
    // The pointer leads into the cart's lines and holds only until a line is added or removed.
    // Looking a line up creates the cart when it does not exist yet.
    auto lineOf = [this](const QString &cartId, const QString &lineId) -> Line * {
        auto &lines = carts_[cartId].lines;
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const Line &l) { return l.id == lineId; });
        return found != lines.end() ? &*found : nullptr;
    };
    onRegex("PUT", lineRoute, [this, lineRoute, lineOf](const RecordedRequest &r) {
        const QStringList ids = segmentsOf(lineRoute, r);
        Line *line = lineOf(ids.value(0), ids.value(1));
        if (!line) {
            return FakeAnswer::refused(404, "No such line");
        }
        const Json body = r.json();
        if (const Json *qty = jsonFind(body, "qty")) {
            // An unreadable quantity keeps the present one.
            line->qty = jsonWhole(*qty).value_or(line->qty);
            if (line->qty <= 0) {
                // Matches on the id from the path, not on line->id, because erasing shifts the
                // elements line points into. The pointer is stale afterwards, so the handler
                // answers at once and ignores the body's other fields.
                std::erase_if(carts_[ids.value(0)].lines, [&](const Line &l) { return l.id == ids.value(1); });
                return FakeAnswer::wrapped(200, cart(ids.value(0)));
            }
        }
        // A missing key leaves the override alone, while a null takes it away and brings the menu
        // price back.
        if (const Json *price = jsonFind(body, "price_override")) {
            line->priceOverride = price->is_null() ? std::nullopt : jsonNumber(*price);
        }
        // Anything but a string removes the note. An empty string is still a note, so such a line
        // no longer merges with new items.
        if (const Json *note = jsonFind(body, "note")) {
            line->note = note->is_string() ? std::optional<QString>(toQString(*note)) : std::nullopt;
        }
        if (const Json *takeaway = jsonFind(body, "is_takeaway")) {
            // Only a JSON true sets the mark; any other value given clears it.
            line->takeaway = takeaway->is_boolean() && takeaway->get<bool>();
        }
        return FakeAnswer::wrapped(200, cart(ids.value(0))).after(cartDelayMs);
    });
    onRegex("DELETE", lineRoute, [this, lineRoute, lineOf](const RecordedRequest &r) {
        const QStringList ids = segmentsOf(lineRoute, r);
        // Looked up first, because erasing by id would not tell whether the line was there.
        if (!lineOf(ids.value(0), ids.value(1))) {
            return FakeAnswer::refused(404, "No such line");
        }
        std::erase_if(carts_[ids.value(0)].lines, [&](const Line &l) { return l.id == ids.value(1); });
        return FakeAnswer::wrapped(200, cart(ids.value(0)));
    });

    const QRegularExpression clearRoute = wholePath(QStringLiteral("cart/") + kId + QStringLiteral("/clear"));
    onRegex("DELETE", clearRoute, [this, clearRoute](const RecordedRequest &r) {
        const QString cartId = segmentsOf(clearRoute, r).value(0);
        // A fresh cart replaces the whole of the old one, so the customer, discount, voucher, zone
        // and order type go along with the lines.
        carts_[cartId] = Cart{};
        return FakeAnswer::wrapped(200, cart(cartId)).after(cartDelayMs);
    });

    const QRegularExpression typeRoute = wholePath(QStringLiteral("cart/") + kId + QStringLiteral("/order-types/") + kId);
    onRegex("POST", typeRoute, [this, typeRoute](const RecordedRequest &r) {
        const QStringList ids = segmentsOf(typeRoute, r);
        // The type is stored as sent and is not checked against the types the configuration
        // offers.
        carts_[ids.value(0)].orderType = ids.value(1);
        return FakeAnswer::wrapped(200, cart(ids.value(0)));
    });

    const QRegularExpression customerRoute = wholePath(QStringLiteral("cart/") + kId + QStringLiteral("/customers/") + kId);
    onRegex("POST", customerRoute, [this, customerRoute](const RecordedRequest &r) {
        const QStringList ids = segmentsOf(customerRoute, r);
        const auto found = std::find_if(customers_.begin(), customers_.end(),
                                        [&](const Json &c) { return jsonText(c.value("id", Json())) == ids.value(1); });
        if (found == customers_.end()) {
            return FakeAnswer::refused(422, "No such customer");
        }
        // The cart takes a copy, so a later changeCustomer does not show in it.
        carts_[ids.value(0)].customer = *found;
        return FakeAnswer::wrapped(200, cart(ids.value(0)));
    });
    const QRegularExpression customersRoute = wholePath(QStringLiteral("cart/") + kId + QStringLiteral("/customers"));
    onRegex("DELETE", customersRoute, [this, customersRoute](const RecordedRequest &r) {
        const QString cartId = segmentsOf(customersRoute, r).value(0);
        carts_[cartId].customer.reset();
        return FakeAnswer::wrapped(200, cart(cartId));
    });

    const QRegularExpression discountRoute = wholePath(QStringLiteral("cart/") + kId + QStringLiteral("/discounts/") + kId);
    onRegex("POST", discountRoute, [this, discountRoute](const RecordedRequest &r) {
        const QStringList ids = segmentsOf(discountRoute, r);
        const auto found = std::find_if(discounts_.begin(), discounts_.end(),
                                        [&](const Json &d) { return jsonText(d.value("id", Json())) == ids.value(1); });
        if (found == discounts_.end()) {
            return FakeAnswer::refused(422, "No such discount");
        }
        // A cart holds one discount, so applying another replaces the first.
        carts_[ids.value(0)].discount = *found;
        return FakeAnswer::wrapped(200, cart(ids.value(0)));
    });
    const QRegularExpression discountsRoute = wholePath(QStringLiteral("cart/") + kId + QStringLiteral("/discounts"));
    onRegex("DELETE", discountsRoute, [this, discountsRoute](const RecordedRequest &r) {
        const QString cartId = segmentsOf(discountsRoute, r).value(0);
        carts_[cartId].discount.reset();
        return FakeAnswer::wrapped(200, cart(cartId));
    });

    const QRegularExpression zoneRoute = wholePath(QStringLiteral("cart/") + kId + QStringLiteral("/delivery-zones/") + kId);
    onRegex("POST", zoneRoute, [this, zoneRoute](const RecordedRequest &r) {
        const QStringList ids = segmentsOf(zoneRoute, r);
        const auto found = std::find_if(zones_.begin(), zones_.end(),
                                        [&](const Json &z) { return jsonText(z.value("id", Json())) == ids.value(1); });
        if (found == zones_.end()) {
            return FakeAnswer::refused(422, "No such zone");
        }
        // Only the zone is stored. Its fee enters the charges and the total when the cart is next
        // rendered.
        carts_[ids.value(0)].zone = *found;
        return FakeAnswer::wrapped(200, cart(ids.value(0)));
    });

    const QRegularExpression voucherRoute = wholePath(QStringLiteral("cart/") + kId + QStringLiteral("/vouchers"));
    onRegex("POST", voucherRoute, [this, voucherRoute](const RecordedRequest &r) {
        const QString cartId = segmentsOf(voucherRoute, r).value(0);
        const QString code = jsonTextOf(r.json(), "code");
        const auto found = std::find_if(vouchers_.begin(), vouchers_.end(),
                                        [&](const Json &v) { return jsonTextOf(v, "code").compare(code, Qt::CaseInsensitive) == 0; });
        // An empty code is refused on its own, since it would match a voucher whose code is empty.
        if (code.isEmpty() || found == vouchers_.end()) {
            return FakeAnswer::refused(422, "This voucher is not valid");
        }
        carts_[cartId].voucher = *found;
        return FakeAnswer::wrapped(200, cart(cartId));
    });

    // Gives the numbers in the forms orderOf understands, so a client can use any of them in later
    // requests.
    const auto answerFor = [](qint64 id) {
        return Json{{"order_id", id}, {"order_number", "N-" + std::to_string(id)}, {"reference_no", "R-" + std::to_string(id)}};
    };
    const QRegularExpression submitRoute = wholePath(QStringLiteral("orders/") + kId);
    // The order of the checks matters: a forced failure comes first, then a repeated uuid, then
    // the closed session. Only after these is the order stored and the cart emptied.
    onRegex("POST", submitRoute, [this, submitRoute, answerFor](const RecordedRequest &r) {
        const QString cartId = segmentsOf(submitRoute, r).value(0);
        const Json body = r.json();
        const QString uuid = jsonTextOf(body, "uuid");
        // Fails before anything is stored, so the cart is intact and a retry creates the order.
        if (failSubmits > 0) {
            --failSubmits;
            return FakeAnswer::refused(503, "Try again");
        }
        // A repeated uuid gets the first order's numbers again and creates nothing. This comes
        // before the session check, so a retry of a stored order succeeds even if its session has
        // ended since. An empty uuid is not treated as a repeat.
        if (const auto seen = orderUuids_.find(uuid); !uuid.isEmpty() && seen != orderUuids_.end()) {
            return FakeAnswer::wrapped(201, answerFor(seen->second));
        }
        if (refuseClosedSessions && sessionEnded(body.value("session_id", Json()))) {
            return sessionClosedAnswer();
        }
        Order order;
        order.id = nextOrder_++;
        order.body = body;
        for (const Line &line : carts_[cartId].lines) {
            // Summed by product: two lines of product 7 with quantities 1 and 2 are kept as 3.
            order.quantities[line.productId] += line.qty;
        }
        // The snapshot must be taken before the cart is emptied below, as the order's record and
        // amount due are read from it.
        order.cart = cart(cartId);
        order.createdAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        if (jsonTextOf(body, "type") == QLatin1String("dine_in")) {
            order.tableId = jsonWhole(body.value("table_id", Json()));
        }
        orders_[order.id] = order;
        orderUuids_[uuid] = order.id;
        carts_[cartId] = Cart{};
        // The order is stored by now and only the answer is lost. With the count at 1, the first
        // submit gets a 503 and a retry with the same uuid gets a 201 with the order already made.
        if (dropSubmitAnswers > 0) {
            --dropSubmitAnswers;
            return FakeAnswer::refused(503, "Gateway lost the answer");
        }
        return FakeAnswer::wrapped(201, answerFor(order.id));
    });
    const QRegularExpression editRoute = wholePath(QStringLiteral("orders/") + kId + QStringLiteral("/") + kId + QStringLiteral("/edit"));
    onRegex("GET", editRoute, [this, editRoute](const RecordedRequest &r) {
        const QStringList ids = segmentsOf(editRoute, r);
        // Looks up the bare number only; the R- and N- forms that orderOf accepts are not resolved
        // here.
        const auto found = orders_.find(parseWholeNumber(ids.value(1)).value_or(0));
        if (found == orders_.end()) {
            return FakeAnswer::refused(404, "No such order");
        }
        // Replaces whatever the cart held. It is rebuilt from the quantities, so it has one line
        // per product, with a new id and without options, notes or overridden prices. The order
        // itself stays unchanged until the update.
        Cart loaded;
        for (const auto &[productId, qty] : found->second.quantities) {
            Line line;
            line.id = QStringLiteral("line-%1").arg(nextLine_++);
            line.productId = productId;
            line.qty = qty;
            line.options = Json::object();
            loaded.lines.push_back(line);
        }
        carts_[ids.value(0)] = loaded;
        return FakeAnswer::wrapped(200, Json{{"cart", cart(ids.value(0))},
                                 {"order", Json{{"id", found->first}, {"reference_no", "R-" + std::to_string(found->first)}}},
                                 {"form", Json{{"table", tableOf(found->second)}}}});
    });
    const QRegularExpression updateRoute = wholePath(QStringLiteral("orders/") + kId + QStringLiteral("/") + kId + QStringLiteral("/update"));
    onRegex("PUT", updateRoute, [this, updateRoute, answerFor](const RecordedRequest &r) {
        const QStringList ids = segmentsOf(updateRoute, r);
        const auto found = orders_.find(parseWholeNumber(ids.value(1)).value_or(0));
        if (found == orders_.end()) {
            return FakeAnswer::refused(404, "No such order");
        }
        // Emptied first, because the new lines are added up and would otherwise come on top of the
        // old quantities.
        found->second.quantities.clear();
        for (const Line &line : carts_[ids.value(0)].lines) {
            found->second.quantities[line.productId] += line.qty;
        }
        // The body and the amounts are replaced, while the payments, the creation time and the
        // table id from submission stay. What is due then follows from the new total less the
        // payments already taken.
        found->second.body = r.json();
        found->second.cart = cart(ids.value(0));
        carts_[ids.value(0)] = Cart{};
        return FakeAnswer::wrapped(200, answerFor(found->first));
    });
    const QRegularExpression roundRoute = wholePath(QStringLiteral("orders/") + kId + QStringLiteral("/rounds"));
    onRegex("POST", roundRoute, [this, roundRoute, answerFor](const RecordedRequest &r) {
        Order *order = orderOf(segmentsOf(roundRoute, r).value(0));
        if (!order) {
            return FakeAnswer::refused(404, "No such order");
        }
        const Json body = r.json();
        const QString uuid = jsonTextOf(body, "round_uuid");
        // Submitted orders and rounds share orderUuids_, so each new round needs a uuid used by
        // neither. A repeated one adds nothing but still gets the 201, so a client can resend a
        // round without doubling it.
        if (!orderUuids_.count(uuid)) {
            orderUuids_[uuid] = order->id;
            ++order->rounds;
            for (const Json &item : body.value("items", Json::array())) {
                const qint64 productId = jsonWhole(item.value("product_id", Json())).value_or(0);
                const qint64 qty = jsonWhole(item.value("qty", Json())).value_or(0);
                order->quantities[productId] += qty;
                // lineMap needs a product from the menu, so an unknown one gets no line and adds
                // no amount, and neither does a quantity of 0 or less.
                if (!product(productId) || qty <= 0) {
                    continue;
                }
                // The round's lines join the order's lines and amounts; a discount stays as it was.
                Line line;
                line.id = QStringLiteral("line-%1").arg(nextLine_++);
                line.productId = productId;
                line.qty = qty;
                const Json options = item.value("options", Json::object());
                // lineMap reads the keys as option ids, so anything but an object is taken as no
                // options.
                line.options = options.is_object() ? options : Json::object();
                const Json map = lineMap(line);
                const double added = amountOf(map["total"]);
                order->cart["items"].push_back(map);
                // Both amounts grow by the line's total. With a subtotal of 20, a discount of 2
                // and a total of 18, a line of 5 gives 25 and 23. Raising the total is also what
                // raises the amount due.
                order->cart["subTotal"] = money(amountOf(order->cart["subTotal"]) + added);
                order->cart["total"] = money(amountOf(order->cart["total"]) + added);
            }
        }
        return FakeAnswer::wrapped(201, answerFor(order->id));
    });

    const QRegularExpression metaRoute = wholePath(QStringLiteral("orders/") + kId + QStringLiteral("/payments/meta"));
    // The grand_total in this answer is the rest to pay, not the order's total: for a total of 23
    // with 10 paid it is 13.
    onRegex("GET", metaRoute, [this, metaRoute](const RecordedRequest &r) {
        const Order *order = orderOf(segmentsOf(metaRoute, r).value(0));
        if (!order) {
            return FakeAnswer::refused(404, "No such order");
        }
        // What the payment dialog reads: the methods, and what is still due.
        return FakeAnswer::wrapped(200, Json{{"order", Json{{"currency", currency.toStdString()}, {"grand_total", money(dueOf(*order))}}},
                                 {"payment_methods", kPaymentMethods}});
    });
    const QRegularExpression paymentsRoute = wholePath(QStringLiteral("orders/") + kId + QStringLiteral("/payments"));
    onRegex("POST", paymentsRoute, [this, paymentsRoute](const RecordedRequest &r) {
        Order *order = orderOf(segmentsOf(paymentsRoute, r).value(0));
        if (!order) {
            return FakeAnswer::refused(404, "No such order");
        }
        const Json body = r.json();
        // Payments without an amount above 0 are left out, and the request is refused only when
        // none remains.
        std::vector<Json> taken;
        if (const Json *payments = jsonFind(body, "payments"); payments && payments->is_array()) {
            for (const Json &payment : *payments) {
                const Json *amount = jsonFind(payment, "amount");
                if (amount && jsonNumber(*amount).value_or(0) > 0) {
                    taken.push_back(payment);
                }
            }
        }
        if (taken.empty()) {
            return FakeAnswer::refused(422, "No payment to record");
        }
        // Checked before anything is recorded, so a refused payment leaves the order's due amount
        // as it was.
        if (refuseClosedSessions && sessionEnded(body.value("session_id", Json()))) {
            return sessionClosedAnswer();
        }
        order->payments.insert(order->payments.end(), taken.begin(), taken.end());
        // Worked out after the new payments are in. At least one was just recorded, so the status
        // is never unpaid here; paying more than is due gives 0 and paid.
        const double due = dueOf(*order);
        return FakeAnswer::wrapped(201, Json{{"order_id", order->id},
                                 {"due_amount", money(due)},
                                 {"payment_status", due <= 0 ? "paid" : "partially_paid"}});
    });
    const QRegularExpression showRoute = wholePath(QStringLiteral("orders/") + kId + QStringLiteral("/show"));
    onRegex("GET", showRoute, [this, showRoute](const RecordedRequest &r) {
        const Order *order = orderOf(segmentsOf(showRoute, r).value(0));
        if (!order) {
            return FakeAnswer::refused(404, "No such order");
        }
        Json map = orderMap(*order);
        // The hook changes a record built for this one answer, so the stored order is not affected
        // and the hook runs afresh each time.
        if (patchOrderRecord) {
            patchOrderRecord(map);
        }
        return FakeAnswer::wrapped(200, std::move(map));
    });

    on("GET", QStringLiteral("pos/registers"), [this](const RecordedRequest &) {
        Json rows = Json::array();
        for (const Register &r : registers_) {
            rows.push_back(Json{{"id", r.id}, {"branch_id", r.branchId}, {"name", Json{{"en", "Register"}}}});
        }
        return FakeAnswer::wrapped(200, Json{{"data", std::move(rows)}});
    });
    on("POST", QStringLiteral("pos/registers"), [this](const RecordedRequest &r) {
        // The branch must be a whole number but need not be one that was added.
        const std::optional<qint64> branch = jsonWhole(r.json().value("branch_id", Json()));
        if (!branch) {
            return FakeAnswer::refused(422, "The branch is required");
        }
        const qint64 id = addRegister(*branch);
        return FakeAnswer::wrapped(201, Json{{"id", id}, {"branch_id", *branch}});
    });
    on("GET", QStringLiteral("pos/sessions/current"), [this](const RecordedRequest &r) {
        const std::optional<qint64> registerId = queryWhole(r, "register_id");
        // A missing register id and a register without an open session get the same answer: a 200
        // with a null session.
        const std::optional<qint64> session = registerId ? openSessionOf(*registerId) : std::nullopt;
        return FakeAnswer::wrapped(200, Json{{"session", session ? Json{{"id", *session}} : Json()}});
    });
    onRegex("POST", wholePath(QStringLiteral("pos/sessions/open")), [this](const RecordedRequest &r) {
        const std::optional<qint64> registerId = jsonWhole(r.json().value("pos_register_id", Json()));
        // Without a readable register id no register matches, so past this check registerId holds
        // a value.
        const auto known = std::find_if(registers_.begin(), registers_.end(),
                                        [&](const Register &reg) { return registerId && reg.id == *registerId; });
        if (known == registers_.end()) {
            return FakeAnswer::refused(422, "No such register");
        }
        // openSession does not look for a session already open, so the check has to be made here.
        if (openSessionOf(*registerId)) {
            return FakeAnswer::refused(409, "The register already has an open session");
        }
        const qint64 session = openSession(*registerId);
        return FakeAnswer::wrapped(201, Json{{"session", Json{{"id", session}}}});
    });
    on("POST", QStringLiteral("pos/cash-movements"), [this](const RecordedRequest &r) {
        const Json body = r.json();
        const Json *amount = jsonFind(body, "amount");
        // A missing amount, one that is not a number, 0 and negative amounts are all refused.
        if (!amount || !(jsonNumber(*amount).value_or(0) > 0)) {
            return FakeAnswer::refused(422, "The amount must be above 0");
        }
        cashMovements_.push_back(body);
        // The id is the count after the movement is stored, so the first one gets 1.
        return FakeAnswer::wrapped(201, Json{{"id", static_cast<qint64>(cashMovements_.size())}});
    });
}

} // namespace corvane::test
