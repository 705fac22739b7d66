/*
 * Keeps the cart changes whose outcome is still open as entries of the open-writes book, and
 * decides from later cart reads whether they landed. An entry holds what was asked and a baseline,
 * `without`: what the cart would show had the change not been made. cartChangeSent enters a
 * change; an answer settles it, while a lost answer leaves it to be looked for by
 * cartChangesSeenIn until ageCartChanges ends the look. Whenever one change is known to have
 * landed, moveBy shifts the baselines of the others on that cart, so that its effect is not taken
 * for theirs.
 */
#include "data/pos/open_cart_changes.h"

#include "core/clock.h"
#include "data/pos/cart_shows.h"
#include "data/pos/pos_engine.h"

#include <algorithm>

namespace corvane {

using namespace cart_shows;
using Stage = OpenCartChange::Stage;

// --- what a change asks -------------------------------------------------------------------------

CartChangeSent CartChangeSent::addLine(qint64 productId, const Json &options, qint64 qty)
{
    CartChangeSent sent;
    sent.kind = Kind::addLine;
    sent.productId = productId;
    // The line's id is not recorded for an addition: it is recognised by product, options key and
    // quantity, which is what cartChangesSeenIn counts in the cart.
    sent.optionsKey = pos_internal::optionsKeyOf(options);
    sent.qty = qty;
    return sent;
}

CartChangeSent CartChangeSent::lineQty(QString lineId, qint64 qty)
{
    CartChangeSent sent;
    sent.kind = Kind::lineQty;
    sent.lineId = std::move(lineId);
    // The number goes in twice: moveBy calculates with `qty`, while `value` holds what the line's
    // field was set to.
    sent.qty = qty;
    sent.value = qty;
    return sent;
}

CartChangeSent CartChangeSent::removeLine(QString lineId)
{
    CartChangeSent sent;
    sent.kind = Kind::removeLine;
    sent.lineId = std::move(lineId);
    sent.value = false;
    return sent;
}

CartChangeSent CartChangeSent::lineNote(QString lineId, std::optional<QString> note)
{
    CartChangeSent sent;
    sent.kind = Kind::lineNote;
    sent.lineId = std::move(lineId);
    // No note and an empty note are both stored as null, so clearing a note is one and the same
    // wish however it was asked.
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

CartChangeSent CartChangeSent::linePrice(QString lineId, std::optional<double> price)
{
    CartChangeSent sent;
    sent.kind = Kind::linePrice;
    sent.lineId = std::move(lineId);
    // Null stands for dropping the override; openLinePrice passes it on as it is.
    sent.value = price ? Json(*price) : Json();
    return sent;
}

CartChangeSent CartChangeSent::deliveryZone(qint64 zoneId, QString name)
{
    CartChangeSent sent;
    sent.kind = Kind::deliveryZone;
    // The zone's id travels in `productId`, so toJson writes it under "product"; `value` holds the
    // zone's name.
    sent.productId = zoneId;
    sent.value = name.toStdString();
    return sent;
}

CartChangeSent CartChangeSent::voucher(QString code)
{
    CartChangeSent sent;
    sent.kind = Kind::voucher;
    sent.value = code.toStdString();
    return sent;
}

CartChangeSent CartChangeSent::clear()
{
    CartChangeSent sent;
    sent.kind = Kind::clear;
    sent.value = 0;
    return sent;
}

CartChangeSent CartChangeSent::other()
{
    return CartChangeSent{};
}


// --- the baselines ----------------------------------------------------------------------------

namespace {

// Moves `other`'s baseline by the register's own change `own`, answered on the same cart, which
// went on `ownBefore`. False when `other` can never show any more (its line is gone): it leaves
// the book. A change that can no longer be told apart for now stays (its baseline may move
// again, or its sale end).
bool moveBy(OpenCartChange &other, const CartChangeSent &own, const Json &ownBefore, const Json *ownAfter)
{
    // The kinds are tried in a fixed order, clear and addLine before the line kinds and the single
    // fields, because their baselines are quantities that have to be counted and cannot simply be
    // replaced by a value.
    const Kind kind = other.sent.kind;
    const Kind ownKind = own.kind;
    if (kind == Kind::clear) {
        // Without the clear the cart holds what the register's own answered change left in it.
        if (ownAfter) {
            // Without a cart in the answer the old count stays, as there is nothing to count from.
            other.without = cartItemCount(*ownAfter);
        }
        return true;
    }
    if (ownKind == Kind::clear) {
        // The register emptied the cart itself: what another change would show is measured
        // against the empty cart.
        if (kind == Kind::addLine) {
            other.without = 0;
        } else if (kind == Kind::orderType) {
            // The order type is the one field here that is not assumed to be empty after a clear:
            // it is read from the answered cart, and without one the baseline stays.
            if (ownAfter) {
                if (const auto type = cartChangeSubject(other.sent, *ownAfter)) {
                    other.without = *type;
                }
            }
        } else if (!isLineKind(kind)) {
            // Changes of a single line are left out on purpose and keep their baseline through a
            // clear.
            other.without = Json();
        }
        return true;
    }
    if (kind == Kind::addLine) {
        // The baseline of an addition is the quantity of the same product and options that the
        // cart holds without it. One Soup whose answer was lost, with baseline 0, gets baseline 1
        // once the register's next Soup is answered, so the cart must then hold 2 before the lost
        // one counts as landed.
        qint64 without = jsonWhole(other.without).value_or(0);
        if (ownKind == Kind::addLine && own.productId == other.sent.productId && own.optionsKey == other.sent.optionsKey) {
            without += own.qty;
        } else if (ownKind == Kind::lineQty || ownKind == Kind::removeLine) {
            // The line is looked up in the cart from before the change, because a removed line is
            // no longer in the later one and its old quantity is needed for the difference.
            const Json *line = lineOf(ownBefore, own.lineId);
            const auto key = line ? lineKey(*line) : std::nullopt;
            if (key && key->first == other.sent.productId && key->second == other.sent.optionsKey) {
                const qint64 was = pos_internal::wholeOf(*line, "qty").value_or(0);
                // Only the difference counts: a line set from 3 to 5 adds 2 to the baseline, a
                // removed line of 3 takes 3 away. A quantity below 0 counts as 0, the same as a
                // removal.
                without += (ownKind == Kind::lineQty ? std::max<qint64>(own.qty, 0) : 0) - was;
            }
        }
        // Kept at 0 or above, since a cart cannot hold less than none of a product.
        other.without = std::max<qint64>(without, 0);
        return true;
    }
    if (isLineKind(kind)) {
        // A change of another line, or of something that is not a line, tells nothing about this
        // one.
        if (!isLineKind(ownKind) || own.lineId != other.sent.lineId) {
            return true;
        }
        if (ownKind == Kind::removeLine) {
            return false; // the line is gone
        }
        // Only the same kind of change replaces the baseline: an answered note on the line leaves
        // an open quantity change as it was.
        if (ownKind == kind) {
            other.without = wanted(own);
        }
        return true;
    }
    if (sameField(kind, ownKind)) {
        other.without = wanted(own);
    }
    return true;
}

} // namespace

// --- the book ---------------------------------------------------------------------------------

namespace {

// These names are stored in the entry and matched again by fromJson. A new kind needs its name
// here and a place in fromJson's list, or it reads back with the default kind that other() has.
const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::addLine:
        return "addLine";
    case Kind::lineQty:
        return "lineQty";
    case Kind::removeLine:
        return "removeLine";
    case Kind::lineNote:
        return "lineNote";
    case Kind::lineTakeaway:
        return "lineTakeaway";
    case Kind::discount:
        return "discount";
    case Kind::removeDiscount:
        return "removeDiscount";
    case Kind::customer:
        return "customer";
    case Kind::removeCustomer:
        return "removeCustomer";
    case Kind::orderType:
        return "orderType";
    case Kind::linePrice:
        return "linePrice";
    case Kind::deliveryZone:
        return "deliveryZone";
    case Kind::voucher:
        return "voucher";
    case Kind::clear:
        return "clear";
    case Kind::other:
        break;
    }
    return "other";
}

using SteadyClock = std::chrono::steady_clock;

// The count is no time of day: it only has meaning against other readings of the steady clock,
// which is why the entry's `sentAt` is not used for the windows.
qint64 steadyMs(SteadyClock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

SteadyClock::time_point steadyAt(qint64 ms)
{
    return SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(std::chrono::milliseconds(ms)));
}

// What an entry's read-back keeps of a change: its sale, its baseline, whether the cashier was
// told, and when it went by the steady clock (its windows).
Json keptOf(const OpenCartChange &change)
{
    return Json{{"sale", change.sale},
                {"without", change.without},
                {"toldLost", change.toldLost},
                {"sentClock", steadyMs(change.sentClock)},
                {"rebase", change.rebase}};
}

// The inverse of keptOf. Missing fields fall back to 0, null or false, and a `kept` that is no
// object leaves the defaults. The number, the send time and the stage are not set here;
// cartChangeOf takes them from the entry.
OpenCartChange changeOf(const Json &sent, const Json &kept)
{
    OpenCartChange change;
    change.sent = CartChangeSent::fromJson(sent);
    if (kept.is_object()) {
        change.sale = static_cast<quint64>(jsonWhole(kept.value("sale", Json(0))).value_or(0));
        change.without = kept.value("without", Json());
        change.toldLost = kept.value("toldLost", false);
        change.sentClock = steadyAt(jsonWhole(kept.value("sentClock", Json(0))).value_or(0));
        change.rebase = kept.value("rebase", false);
    }
    return change;
}

// The read-back of every cart change: the cart read shows it against its baseline.
const std::shared_ptr<const WriteShows> &cartChangeShows()
{
    // One function serves all entries, because it holds no state: the change is rebuilt on each
    // call from the entry's own `sent` and `kept`, so a moved baseline takes effect at the next
    // reading.
    static const auto shows = std::make_shared<const WriteShows>([](const WriteReading &reading) -> std::optional<Json> {
        const OpenCartChange change = changeOf(reading.sent, reading.kept ? *reading.kept : Json());
        if (cartShowsChange(change, reading.now)) {
            return reading.now;
        }
        return std::nullopt;
    });
    return shows;
}

bool isCartChange(const OpenWrite &entry)
{
    return entry.kind == QLatin1String(kCartWriteKind);
}

// The entries of the cart's changes, in the order sent.
std::vector<const OpenWrite *> entriesOf(const OpenWrites &book, const QString &cartId)
{
    // The result points into the book's own entries. Callers therefore gather their changes during
    // the loop and write them to the book after it, or ask for a new list once the book has
    // changed.
    const QString path = cartWritePath(cartId);
    std::vector<const OpenWrite *> found;
    for (const OpenWrite &entry : book.entries) {
        if (isCartChange(entry) && entry.names(path)) {
            found.push_back(&entry);
        }
    }
    return found;
}

} // namespace

Json CartChangeSent::toJson() const
{
    return Json{{"change", kindName(kind)},     {"product", productId}, {"options", optionsKey.toStdString()},
                {"qty", qty},                   {"line", lineId.toStdString()}, {"value", value}};
}

CartChangeSent CartChangeSent::fromJson(const Json &sent)
{
    CartChangeSent what;
    const QString name = jsonTextOf(sent, "change");
    // A name that matches none of these leaves the default kind, so an unknown change is still
    // read and not rejected.
    for (Kind kind : {Kind::addLine, Kind::lineQty, Kind::removeLine, Kind::lineNote, Kind::lineTakeaway, Kind::discount,
                      Kind::removeDiscount, Kind::customer, Kind::removeCustomer, Kind::orderType, Kind::linePrice,
                      Kind::deliveryZone, Kind::voucher, Kind::clear}) {
        if (name == QLatin1String(kindName(kind))) {
            what.kind = kind;
        }
    }
    what.productId = jsonWhole(sent.value("product", Json(0))).value_or(0);
    what.optionsKey = jsonTextOf(sent, "options");
    what.qty = jsonWhole(sent.value("qty", Json(0))).value_or(0);
    what.lineId = jsonTextOf(sent, "line");
    what.value = sent.value("value", Json());
    return what;
}

QString cartWritePath(const QString &cartId)
{
    return QStringLiteral("carts/") + cartId;
}

std::optional<OpenCartChange> cartChangeOf(const OpenWrite &entry)
{
    if (!isCartChange(entry)) {
        return std::nullopt;
    }
    OpenCartChange change = changeOf(entry.sent, entry.kept);
    change.number = entry.id;
    change.sentAt = entry.sentAt;
    // The entry's `settling` flag covers two stages: while it is set, the change is `sent` as long
    // as the answer may still come and `settling` once it is lost. With the flag off it is
    // `leftOpen`, whatever `answerLost` says.
    change.stage = !entry.settling ? Stage::leftOpen : entry.answerLost ? Stage::settling : Stage::sent;
    return change;
}

std::vector<OpenCartChange> cartChangesOf(const OpenWrites &book, const QString &cartId)
{
    std::vector<OpenCartChange> changes;
    for (const OpenWrite *entry : entriesOf(book, cartId)) {
        changes.push_back(*cartChangeOf(*entry));
    }
    return changes;
}

std::optional<OpenCartChange> cartChangeNumbered(const OpenWrites &book, quint64 number)
{
    const OpenWrite *entry = book.find(number);
    return entry ? cartChangeOf(*entry) : std::nullopt;
}

bool cartChangeAt(const OpenWrites &book, const QString &cartId, Stage stage)
{
    const std::vector<OpenCartChange> changes = cartChangesOf(book, cartId);
    return std::any_of(changes.begin(), changes.end(), [stage](const OpenCartChange &c) { return c.stage == stage; });
}

bool cartChangeUnderway(const OpenWrites &book, const QString &cartId, std::initializer_list<Kind> kinds)
{
    const std::vector<OpenCartChange> changes = cartChangesOf(book, cartId);
    return std::any_of(changes.begin(), changes.end(), [&kinds](const OpenCartChange &c) {
        // Left-open changes do not count as underway, even though they are still looked for in the
        // cart.
        return c.stage != Stage::leftOpen && std::find(kinds.begin(), kinds.end(), c.sent.kind) != kinds.end();
    });
}

bool cartChangesLooking(const OpenWrites &book, const QString &cartId)
{
    return cartChangeAt(book, cartId, Stage::settling) || cartChangeAt(book, cartId, Stage::leftOpen);
}

bool cartChangeLeftOpen(const OpenWrites &book, const QString &cartId)
{
    return cartChangeAt(book, cartId, Stage::leftOpen);
}

// Answers the shortest wait among the cart's changes, or none when no change has to be looked for.
// A change at stage `sent` asks for no look, since its answer is still awaited.
std::optional<std::chrono::milliseconds> nextCartLook(const OpenWrites &book, const QString &cartId, const WriteSettling &settling,
                                                      SteadyClock::time_point now)
{
    std::optional<std::chrono::milliseconds> next;
    for (const OpenCartChange &change : cartChangesOf(book, cartId)) {
        std::chrono::milliseconds wait{};
        if (change.stage == Stage::settling) {
            // Every interval, the last read falling on the end of the window (never before it: a
            // look due in less than a millisecond waits that millisecond).
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                change.sentClock + std::chrono::milliseconds(settling.windowMs) - now);
            // With a window of 10 s and an interval of 3 s, a change sent 2 s ago waits 3 s, and
            // one sent 9 s ago waits only the 1 s left. One sent 12 s ago gives -2 s, which
            // becomes 0: look at once.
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

quint64 cartChangeSent(OpenWritesBook &book, const QString &cartId, CartChangeSent what, Json before, quint64 sale)
{
    OpenCartChange change;
    change.sale = sale;
    change.sentClock = Clock::steadyNow();
    // The baseline has to be taken before `what` and `before` are moved away below. It is null
    // when the cart shows nothing for this change.
    change.without = cartChangeSubject(what, before).value_or(Json());
    change.sent = std::move(what);
    OpenWrite entry;
    entry.paths = {cartWritePath(cartId)};
    entry.kind = QString::fromLatin1(kCartWriteKind);
    entry.sent = change.sent.toJson();
    entry.before = std::make_shared<const Json>(std::move(before));
    entry.kept = keptOf(change);
    entry.shows = cartChangeShows();
    return book.add(std::move(entry));
}

// Measures the baseline again from another cart. Sale, send time and the told flag are carried
// over, so the windows go on from the original sending. An unknown number changes nothing.
void cartChangeMeasured(OpenWritesBook &book, quint64 number, const Json &before)
{
    const OpenWrite *entry = book.state().find(number);
    if (!entry) {
        return;
    }
    OpenCartChange change = changeOf(entry->sent, entry->kept);
    change.without = cartChangeSubject(change.sent, before).value_or(Json());
    book.measuredAgainst(number, before, keptOf(change));
}

void cartChangeAnswered(OpenWritesBook &book, quint64 number, const Json *after)
{
    const OpenWrite *own = book.state().find(number);
    if (!own) {
        return;
    }
    // What was asked, the cart it was made on and its paths are copied out first, because the
    // entry is settled before the others are moved by it.
    const CartChangeSent made = CartChangeSent::fromJson(own->sent);
    const std::shared_ptr<const Json> madeOn = own->before;
    const std::vector<QString> paths = own->paths;
    // Settled before the loop, so that the change does not move its own baseline.
    book.settle(number);
    std::map<quint64, Json> moved;
    std::vector<quint64> gone;
    for (const OpenWrite &other : book.state().entries) {
        if (!isCartChange(other) || !other.namesAny(paths)) {
            continue;
        }
        OpenCartChange change = changeOf(other.sent, other.kept);
        if (!moveBy(change, made, madeOn ? *madeOn : Json(), after)) {
            // Nothing is written to the book while its entries are being walked: moved baselines
            // and entries to remove are collected and applied afterwards.
            gone.push_back(other.id);
        } else if (Json kept = keptOf(change); kept != other.kept) {
            moved.emplace(other.id, std::move(kept));
        }
    }
    book.keep(moved);
    for (const quint64 id : gone) {
        book.settle(id);
    }
}

void cartChangeDropped(OpenWritesBook &book, quint64 number)
{
    // A change that was dropped had no effect on the cart, so unlike in cartChangeAnswered no
    // other baseline is moved by it.
    book.failed(number);
}

void cartChangeLost(OpenWritesBook &book, quint64 number)
{
    const OpenWrite *entry = book.state().find(number);
    // A change that has already been left open is not brought back to an earlier stage by a late
    // report of loss.
    if (entry && entry->settling) {
        book.answerLost(number);
    }
}

void cartChangeToldLost(OpenWritesBook &book, quint64 number)
{
    const OpenWrite *entry = book.state().find(number);
    if (!entry || !isCartChange(*entry)) {
        return;
    }
    OpenCartChange change = changeOf(entry->sent, entry->kept);
    // The flag lives in `kept`, so it survives every later move of the baseline.
    change.toldLost = true;
    book.keep({{number, keptOf(change)}});
}

std::optional<LinePriceOpen> openLinePrice(const OpenWrites &book, const QString &cartId, const QString &lineId)
{
    std::optional<LinePriceOpen> open;
    for (const OpenCartChange &change : cartChangesOf(book, cartId)) {
        if (change.sent.kind == Kind::linePrice && change.sent.lineId == lineId) {
            // Entries come in the order sent, so the last match wins and the newest price is
            // answered. A null price in the result is an open request to drop the override; no
            // result at all means that no price change of the line is open.
            open = LinePriceOpen{change.sent.value, change.stage != Stage::leftOpen};
        }
    }
    return open;
}

// Works in two passes: the first compares the cart with the baselines as they stand and collects
// what shows, the second settles those changes and moves the baselines of the rest. Moving them
// during the first pass would change the measure for entries not yet compared.
std::vector<OpenCartChange> cartChangesSeenIn(OpenWritesBook &book, const QString &cartId, const Json &cart)
{
    std::vector<OpenCartChange> seen;
    // Additions of one product and options share what the cart shows beyond their baselines, in
    // the order they went: a Soup tapped again while the first is open shows only once the cart
    // holds both, and one Soup more settles one of them.
    std::map<std::pair<qint64, QString>, qint64> claimed;
    // One emptied cart shows one clear: the others open stay (their baselines move by it).
    bool clearSeen = false;
    for (const OpenWrite *entry : entriesOf(book.state(), cartId)) {
        const OpenCartChange change = *cartChangeOf(*entry);
        // A change still awaiting its answer is left to cartChangeAnswered. One marked `rebase`
        // has no valid baseline until cartSaleStartsWith sets it.
        if (change.stage == Stage::sent || !entry->shows || change.rebase || (clearSeen && change.sent.kind == Kind::clear)) {
            continue;
        }
        if (change.sent.kind == Kind::addLine) {
            if (!distinguishable(change)) {
                continue;
            }
            qint64 &taken = claimed[{change.sent.productId, change.sent.optionsKey}];
            const qint64 shown = keyQty(cart, change.sent.productId, change.sent.optionsKey);
            // Two additions of 1, both with baseline 2: a cart holding 3 meets 2 + 0 + 1 for the
            // first, which claims 1, but not 2 + 1 + 1 for the second. With 4 in the cart both are
            // seen.
            if (shown >= jsonWhole(change.without).value_or(0) + taken + change.sent.qty) {
                taken += change.sent.qty;
                seen.push_back(change);
            }
            continue;
        }
        const WriteReading reading{entry->recordBefore(), cart, entry->sent, 0, {}, &entry->kept};
        if ((*entry->shows)(reading)) {
            clearSeen = clearSeen || change.sent.kind == Kind::clear;
            seen.push_back(change);
        }
    }
    if (seen.empty()) {
        return seen;
    }
    // What the cart shows of a change seen now is in it for the changes still open: their
    // baselines move by it (a Soup tapped again counts the first Soup once it landed).
    std::map<quint64, Json> moved;
    std::vector<quint64> gone;
    for (const OpenCartChange &change : seen) {
        const OpenWrite *entry = book.state().find(change.number);
        // Fetched before the entry is settled; moveBy needs this cart to find the old quantity of
        // a changed or removed line.
        const Json madeOn = entry ? entry->recordBefore() : Json();
        book.settle(change.number, true);
        for (const OpenWrite *other : entriesOf(book.state(), cartId)) {
            // Continues from a baseline already moved in this pass, as several seen changes can
            // shift the same open one. Two seen additions of 1 take a baseline of 0 to 2; starting
            // from the stored value each time would end at 1.
            OpenCartChange open = changeOf(other->sent, moved.count(other->id) ? moved[other->id] : other->kept);
            if (!moveBy(open, change.sent, madeOn, &cart)) {
                gone.push_back(other->id);
            } else if (Json kept = keptOf(open); kept != other->kept) {
                moved[other->id] = std::move(kept);
            }
        }
    }
    book.keep(moved);
    for (const quint64 id : gone) {
        book.settle(id);
    }
    return seen;
}

// Both limits count from the sending. With a window of 10 s and a late window of 60 s, a settling
// change is left open at 10 s and its look ends at 70 s. A change at stage `sent` does not age
// here.
CartChangesAged ageCartChanges(OpenWritesBook &book, const QString &cartId, const WriteSettling &settling,
                               SteadyClock::time_point now)
{
    std::vector<OpenCartChange> leftOpen;
    std::vector<OpenCartChange> gone;
    for (const OpenCartChange &change : cartChangesOf(book.state(), cartId)) {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - change.sentClock).count();
        Stage stage = change.stage;
        if (stage == Stage::settling && since >= settling.windowMs) {
            leftOpen.push_back(change);
            // Passing the new stage on lets one call do both steps: after a long pause a change
            // can be in both lists, and it is left open before its look is ended.
            stage = Stage::leftOpen;
        }
        if (stage == Stage::leftOpen && since >= qint64(settling.windowMs) + settling.lateWindowMs) {
            gone.push_back(change);
        }
    }
    for (const OpenCartChange &change : leftOpen) {
        book.leaveOpen(change.number);
    }
    for (const OpenCartChange &change : gone) {
        book.lookEnded(change.number);
    }
    return CartChangesAged{std::move(leftOpen), std::move(gone)};
}

void cartSaleEnded(OpenWritesBook &book, const QString &cartId)
{
    // The next sale starts on an empty cart: no lines, discount, customer, voucher or zone. A
    // change of a line of the sale that ended stays looked for on its line.
    std::map<quint64, Json> moved;
    for (const OpenWrite *entry : entriesOf(book.state(), cartId)) {
        OpenCartChange change = changeOf(entry->sent, entry->kept);
        switch (change.sent.kind) {
        case Kind::addLine:
        case Kind::clear:
            // For an addition this is the quantity of its product, for a clear the count of items;
            // both start the next sale at 0.
            change.without = 0;
            break;
        case Kind::orderType:
            // The next sale's order type is not known yet. Until cartSaleStartsWith supplies it,
            // the mark keeps cartChangesSeenIn from comparing against the old sale's type.
            change.rebase = true;
            break;
        case Kind::discount:
        case Kind::removeDiscount:
        case Kind::customer:
        case Kind::removeCustomer:
        case Kind::deliveryZone:
        case Kind::voucher:
            change.without = Json();
            break;
        default:
            continue;
        }
        if (Json kept = keptOf(change); kept != entry->kept) {
            moved.emplace(entry->id, std::move(kept));
        }
    }
    book.keep(moved);
}

void cartSaleStartsWith(OpenWritesBook &book, const QString &cartId, const Json &cart)
{
    std::map<quint64, Json> moved;
    for (const OpenWrite *entry : entriesOf(book.state(), cartId)) {
        OpenCartChange change = changeOf(entry->sent, entry->kept);
        if (!change.rebase) {
            continue;
        }
        // The mark goes even when the new cart shows no value for the change; the earlier baseline
        // then stays in use.
        change.rebase = false;
        if (const auto shown = cartChangeSubject(change.sent, cart)) {
            change.without = *shown;
        }
        moved.emplace(entry->id, keptOf(change));
    }
    book.keep(moved);
}

void forgetCartChanges(OpenWritesBook &book, const QString &cartId)
{
    // The list holds copies, so settling entries inside the loop is possible. No baselines are
    // moved, because all of the cart's changes leave the book.
    for (const OpenCartChange &change : cartChangesOf(book.state(), cartId)) {
        book.settle(change.number);
    }
}

} // namespace corvane
