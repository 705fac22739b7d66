/*
 * Tracks cart changes that were sent but are not yet known to be made, and tells from later reads
 * of the cart whether they landed. sent() records a change with its baseline, what the cart showed
 * without it. An answer or a drop takes it out; an unknown outcome makes it settle, then age()
 * leaves it open and finally lets it go, unless seenIn() finds it in a cart first. An answered
 * change also shifts the baselines of the others on its cart, so the register's own work is not
 * mistaken for theirs. Updates copy the state, alter the copy and set it.
 */
#include "data/pos/cart_change_book.h"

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
    // Kept as a key so it can be compared as text with the key made from a cart line's own
    // options.
    sent.optionsKey = pos_internal::optionsKeyOf(options);
    sent.qty = qty;
    return sent;
}

// The quantity is kept twice: moveBy() calculates with `qty`, while wanted() compares `value` with
// the line.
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
    // False stands for "the line is not there", the form in which cartChangeSubject() answers for
    // a removal.
    sent.value = false;
    return sent;
}

// No note and an empty note both become null, as they do when read from a cart, so clearing a note
// can be recognised.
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

CartChangeSent CartChangeSent::other()
{
    return CartChangeSent{};
}

// --- what a cart shows ------------------------------------------------------------------------

namespace {

// The pointer leads into `cart` and lasts no longer than it. Ids are compared in text form, so a
// numeric 12 matches "12".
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

// One product with the same options may sit on several lines, so their quantities are summed:
// lines of 2 and 1 give 3. A line without a whole quantity adds 0.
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
    // An id that is not a whole number counts as no id, so the result is either a whole number or
    // null.
    const std::optional<qint64> whole = id ? jsonWhole(*id) : std::nullopt;
    return whole ? Json(*whole) : Json();
}

// What the cart shows with the change made.
Json wanted(const CartChangeSent &what)
{
    switch (what.kind) {
    // Null is also what idUnder() gives for a cart without a discount or customer, so a removal
    // compares directly with the cart.
    case Kind::removeDiscount:
    case Kind::removeCustomer:
        return Json();
    default:
        return what.value;
    }
}

// addLine is left out because it names a product and its options, not a line id.
bool isLineKind(Kind kind)
{
    return kind == Kind::lineQty || kind == Kind::removeLine || kind == Kind::lineNote || kind == Kind::lineTakeaway;
}

// Setting and removing a discount act on one field, as do setting and removing a customer. Kinds
// answering 0 have no such field and do not match, not even with each other.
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
    // Half a key could match the wrong product or options, so both parts are needed.
    if (!productId || !options) {
        return std::nullopt;
    }
    return std::make_pair(*productId, *options);
}

// Whether `change` can still be told from the cart: its baseline differs from what it asks.
bool distinguishable(const OpenCartChange &change)
{
    if (change.sent.kind == Kind::addLine) {
        // An addition of 0 would count as shown at once, since the cart already holds its baseline
        // quantity.
        return change.sent.qty > 0;
    }
    if (change.sent.kind == Kind::other) {
        return false;
    }
    // Setting a line to 3 when it already showed 3 looks the same whether or not the change
    // landed.
    return change.without != wanted(change.sent);
}

// Moves `other`'s baseline by the register's own change `own`, answered on the same cart.
// False when `other` can no longer be told apart (it leaves the book).
bool moveBy(OpenCartChange &other, const OpenCartChange &own)
{
    const Kind kind = other.sent.kind;
    const Kind ownKind = own.sent.kind;
    if (kind == Kind::addLine) {
        qint64 without = jsonWhole(other.without).value_or(0);
        if (ownKind == Kind::addLine && own.sent.productId == other.sent.productId && own.sent.optionsKey == other.sent.optionsKey) {
            // With a baseline of 1, an open addition of 2 shows at 3. Once the register's own
            // addition of 3 is answered, the baseline is 4 and the open one shows at 6.
            without += own.sent.qty;
        } else if (ownKind == Kind::lineQty || ownKind == Kind::removeLine) {
            // The own change names a line, the open one a product. The cart from before the own
            // change links the two, as a removed line is no longer in a later cart.
            const Json *line = own.before ? lineOf(*own.before, own.sent.lineId) : nullptr;
            const auto key = line ? lineKey(*line) : std::nullopt;
            if (key && key->first == other.sent.productId && key->second == other.sent.optionsKey) {
                const qint64 was = pos_internal::wholeOf(*line, "qty").value_or(0);
                // Adds the difference the own change made: a line going from 5 to 2 lowers the
                // baseline by 3, its removal by 5. A negative quantity counts as 0.
                without += (ownKind == Kind::lineQty ? std::max<qint64>(own.sent.qty, 0) : 0) - was;
            }
        }
        other.without = std::max<qint64>(without, 0);
        return true;
    }
    if (isLineKind(kind)) {
        // Changes of other lines, or of the cart as a whole, leave this baseline as it was.
        if (!isLineKind(ownKind) || own.sent.lineId != other.sent.lineId) {
            return true;
        }
        if (ownKind == Kind::removeLine) {
            return false; // the line is gone
        }
        // Another kind of change on the same line, such as a note beside a quantity, does not
        // touch the value compared here.
        if (ownKind == kind) {
            other.without = wanted(own.sent);
        }
        // If the own change set the very value the open one asks for, a later read cannot tell
        // them apart, and the open one leaves the book.
        return distinguishable(other);
    }
    if (sameField(kind, ownKind)) {
        // With discount 5 open and the own removal answered, the baseline becomes null and 5 can
        // still be recognised. Had the own change set 5 too, the open one would leave.
        other.without = wanted(own.sent);
        return distinguishable(other);
    }
    return true;
}

} // namespace

// Reads the part of the cart that the change acts on, in the same form as wanted() gives, so the
// two compare directly. None means the cart cannot tell, as when the line is gone; a null value is
// a real answer, such as no discount.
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
        // For a removal the missing line is the very thing looked for, so it answers false here
        // instead of none.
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
    case Kind::other:
        break;
    }
    return std::nullopt;
}

// Serves both for the baseline's counterpart in a fresh read and for the match in seenIn(). A
// change that cannot be told from its baseline is not reported as shown, even when the cart agrees
// with it.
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
        // At least, not exactly: other additions may have raised the quantity too. With a baseline
        // of 1 and 2 added, a cart showing 3 or more counts.
        return jsonWhole(*shown).value_or(0) >= jsonWhole(change.without).value_or(0) + change.sent.qty;
    }
    return *shown == wanted(change.sent);
}

// Gives the changes that would undo `change` on `cart`, without sending them. Line edits, order
// type and other changes give an empty list.
std::vector<CartChangeSent> takeBackOf(const OpenCartChange &change, const Json &cart)
{
    std::vector<CartChangeSent> back;
    switch (change.sent.kind) {
    case Kind::addLine: {
        // The quantity it added comes off the product's last lines.
        qint64 left = change.sent.qty;
        const std::vector<Json> lines = jsonMaps(jsonFind(cart, "items"));
        // Lines are taken from the end until the added quantity is used up. Taking back 3 from two
        // lines of 2 removes the last and sets the first to 1. If the lines hold less than was
        // added, the rest is not taken back.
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
        // The baseline is what to return to: if it held discount 5, that is set again; if it was
        // null, the discount is removed. This holds whether the change set a discount or removed
        // one.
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
    default:
        break;
    }
    return back;
}

// Counts pieces, not lines: two lines of 2 and 3 give 5.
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

// Reduces a cart to what matters when two reads are compared: its lines in order, discount,
// customer and amounts. Notes, takeaway marks and the order type are left out, so a difference in
// those alone does not show.
Json cartSubstance(const Json &cart)
{
    const auto amount = [&cart](const char *key) { return pos_internal::amountOf(jsonFind(cart, key)); };
    Json lines = Json::array();
    for (const Json &line : jsonMaps(jsonFind(cart, "items"))) {
        const Json *product = pos_internal::nested(line, "item", "id");
        // A product id that is not whole becomes 0, a missing one null.
        lines.push_back(Json::array({jsonTextOf(line, "id").toStdString(), product ? Json(jsonWhole(*product).value_or(0)) : Json(),
                                     pos_internal::wholeOf(line, "qty").value_or(0), pos_internal::amountOf(jsonFind(line, "total"))}));
    }
    return Json{{"lines", std::move(lines)},
                {"discount", idUnder(cart, "discount")},
                {"customer", idUnder(cart, "customer")},
                {"subTotal", amount("subTotal")},
                {"total", amount("total")}};
}

// --- the book ---------------------------------------------------------------------------------

quint64 OpenCartChanges::saleOf(const QString &cartId) const
{
    // A cart the book does not know answers 0.
    const auto found = carts.find(cartId);
    return found != carts.end() ? found->second.sale : 0;
}

// Change numbers come from one counter for the whole book, so the cart is not needed. The pointer
// leads into this state and must not outlive it.
const OpenCartChange *OpenCartChanges::find(quint64 number) const
{
    for (const auto &[id, cart] : carts) {
        for (const OpenCartChange &change : cart.open) {
            if (change.number == number) {
                return &change;
            }
        }
    }
    return nullptr;
}

bool OpenCartChanges::has(const QString &cartId, Stage stage) const
{
    const auto found = carts.find(cartId);
    return found != carts.end() &&
           std::any_of(found->second.open.begin(), found->second.open.end(), [stage](const OpenCartChange &c) { return c.stage == stage; });
}

// A change left open no longer counts as underway, though it is still looked for.
bool OpenCartChanges::underway(const QString &cartId, std::initializer_list<Kind> kinds) const
{
    const auto found = carts.find(cartId);
    if (found == carts.end()) {
        return false;
    }
    return std::any_of(found->second.open.begin(), found->second.open.end(), [&kinds](const OpenCartChange &c) {
        return c.stage != Stage::leftOpen && std::find(kinds.begin(), kinds.end(), c.sent.kind) != kinds.end();
    });
}

// A change still at the sent stage is not looked for in reads, because its own answer is awaited.
bool OpenCartChanges::looking(const QString &cartId) const
{
    return has(cartId, Stage::settling) || has(cartId, Stage::leftOpen);
}

// The soonest wait among the cart's changes decides, so one read can serve them all. None means no
// change of this cart needs a read.
std::optional<std::chrono::milliseconds> OpenCartChanges::nextLook(const QString &cartId, const WriteSettling &settling,
                                                                   std::chrono::steady_clock::time_point now) const
{
    const auto found = carts.find(cartId);
    if (found == carts.end()) {
        return std::nullopt;
    }
    std::optional<std::chrono::milliseconds> next;
    for (const OpenCartChange &change : found->second.open) {
        std::chrono::milliseconds wait{};
        if (change.stage == Stage::settling) {
            // Every interval, the last read falling on the end of the window.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                change.sentClock + std::chrono::milliseconds(settling.windowMs) - now);
            // With a window of 20000 ms and an interval of 3000, a change sent 19 s ago waits 1000
            // ms, and one past its window waits 0.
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

quint64 CartChangeBook::sent(const QString &cartId, CartChangeSent what, Json before)
{
    OpenCartChanges next = state();
    // Creates the cart's entry on its first change.
    CartChanges &cart = next.carts[cartId];
    OpenCartChange change;
    change.number = ++next.numbers;
    change.sale = cart.sale;
    change.sentAt = QDateTime::currentDateTime();
    // Ages are measured on the steady clock, which does not jump when the device's time is set;
    // `sentAt` holds the wall time.
    change.sentClock = std::chrono::steady_clock::now();
    // The baseline must be read before `before` and `what` are moved away below. Where the cart
    // cannot tell, it is null.
    change.without = cartChangeSubject(what, before).value_or(Json());
    // Shared, because the whole state is copied on each update and the cart would otherwise be
    // copied along.
    change.before = std::make_shared<const Json>(std::move(before));
    change.sent = std::move(what);
    const quint64 number = change.number;
    cart.open.push_back(std::move(change));
    setState(std::move(next));
    return number;
}

// The change is known to be made, so it leaves the book and its effect goes into the baselines of
// the others. An unknown number alters nothing.
void CartChangeBook::answered(quint64 number)
{
    OpenCartChanges next = state();
    for (auto &[id, cart] : next.carts) {
        const auto own = std::find_if(cart.open.begin(), cart.open.end(), [number](const OpenCartChange &c) { return c.number == number; });
        if (own == cart.open.end()) {
            continue;
        }
        // A copy, since erasing the entry ends the life of what `own` points to while moveBy()
        // still needs it.
        const OpenCartChange made = *own;
        cart.open.erase(own);
        // moveBy() shifts the baselines of those that stay; those it answers false for are erased.
        std::erase_if(cart.open, [&made](OpenCartChange &other) { return !moveBy(other, made); });
        break;
    }
    setState(std::move(next));
}

// Unlike answered(), this leaves the other baselines alone: the dropped change is not counted as
// part of the cart.
void CartChangeBook::dropped(quint64 number)
{
    OpenCartChanges next = state();
    for (auto &[id, cart] : next.carts) {
        std::erase_if(cart.open, [number](const OpenCartChange &c) { return c.number == number; });
    }
    setState(std::move(next));
}

void CartChangeBook::outcomeUnknown(quint64 number)
{
    OpenCartChanges next = state();
    for (auto &[id, cart] : next.carts) {
        for (OpenCartChange &change : cart.open) {
            // Moves on from the sent stage only, so a repeated call cannot turn a change left open
            // back into a settling one.
            if (change.number == number && change.stage == Stage::sent) {
                change.stage = Stage::settling;
            }
        }
    }
    setState(std::move(next));
}

// Sets a mark and nothing else: the change keeps its stage and can still be seen in a later read.
void CartChangeBook::toldLost(quint64 number)
{
    OpenCartChanges next = state();
    for (auto &[id, cart] : next.carts) {
        for (OpenCartChange &change : cart.open) {
            if (change.number == number) {
                change.toldLost = true;
            }
        }
    }
    setState(std::move(next));
}

// Takes the changes that `cart` shows out of the book and returns copies of them, which the caller
// can still use once they are gone from the state.
std::vector<OpenCartChange> CartChangeBook::seenIn(const QString &cartId, const Json &cart)
{
    std::vector<OpenCartChange> seen;
    const auto found = state().carts.find(cartId);
    if (found == state().carts.end()) {
        return seen;
    }
    for (const OpenCartChange &change : found->second.open) {
        // A change still at the sent stage is passed over, so that its answer, when it comes,
        // finds it in the book and can shift the other baselines.
        if (change.stage != Stage::sent && cartShowsChange(change, cart)) {
            seen.push_back(change);
        }
    }
    // A read that shows nothing new sets no state.
    if (seen.empty()) {
        return seen;
    }
    OpenCartChanges next = state();
    std::erase_if(next.carts[cartId].open, [&seen](const OpenCartChange &c) {
        return std::any_of(seen.begin(), seen.end(), [&c](const OpenCartChange &s) { return s.number == c.number; });
    });
    setState(std::move(next));
    return seen;
}

void CartChangeBook::age(const QString &cartId, const WriteSettling &settling, std::chrono::steady_clock::time_point now)
{
    if (!state().carts.count(cartId)) {
        return;
    }
    OpenCartChanges next = state();
    std::vector<OpenCartChange> &open = next.carts[cartId].open;
    // Stages move on before anything is erased, so a change whose window has just ended can be
    // marked and dropped in the same call.
    for (OpenCartChange &change : open) {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - change.sentClock).count();
        if (change.stage == Stage::settling && since >= settling.windowMs) {
            change.stage = Stage::leftOpen;
        }
    }
    std::erase_if(open, [&](const OpenCartChange &change) {
        if (change.stage != Stage::leftOpen) {
            return false;
        }
        // Both windows count from the sending. With 20000 and 60000 ms, a change settles until 20
        // s and leaves at 80 s, or at 20 s already if no read could tell it.
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - change.sentClock).count();
        // Nothing a read can show is looked for after its window.
        return !distinguishable(change) || since >= qint64(settling.windowMs) + settling.lateWindowMs;
    });
    setState(std::move(next));
}

void CartChangeBook::saleEnded(const QString &cartId)
{
    OpenCartChanges next = state();
    CartChanges &cart = next.carts[cartId];
    // Changes sent from now on carry the new sale number, while those still open keep the old one.
    ++cart.sale;
    // The next sale starts on an empty cart: lines, discount and customer of the one before
    // are gone, and so is what a change of its lines could still do.
    std::erase_if(cart.open, [](OpenCartChange &change) {
        switch (change.sent.kind) {
        case Kind::addLine:
            // An addition of 2 that lands late now shows as soon as the new cart holds 2 of that
            // product and options.
            change.without = 0;
            break;
        case Kind::discount:
        case Kind::removeDiscount:
        case Kind::customer:
        case Kind::removeCustomer:
            // An open removal now asks for what the empty cart shows anyway and leaves the book;
            // an open discount or customer stays.
            change.without = Json();
            break;
        default:
            return true;
        }
        return !distinguishable(change);
    });
    setState(std::move(next));
}

// The sale number goes with the entry, so saleOf() answers 0 for this cart afterwards.
void CartChangeBook::forget(const QString &cartId)
{
    if (!state().carts.count(cartId)) {
        return;
    }
    OpenCartChanges next = state();
    next.carts.erase(cartId);
    setState(std::move(next));
}

// One message is held at a time, a new one replacing the last. The rising number makes the same
// message for the same cart count as new.
void CartChangeBook::tell(const QString &cartId, CartChangeTold::What what)
{
    OpenCartChanges next = state();
    next.told = CartChangeTold{next.told.number + 1, cartId, what};
    setState(std::move(next));
}

NotifierProvider<CartChangeBook> cartChangeBookProvider(QStringLiteral("cartChangeBook"));

} // namespace corvane
