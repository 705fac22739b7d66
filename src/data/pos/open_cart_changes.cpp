#include "data/pos/open_cart_changes.h"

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
    sent.optionsKey = pos_internal::optionsKeyOf(options);
    sent.qty = qty;
    return sent;
}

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
    sent.value = false;
    return sent;
}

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
    const std::optional<qint64> whole = id ? jsonWhole(*id) : std::nullopt;
    return whole ? Json(*whole) : Json();
}

// What the cart shows with the change made.
Json wanted(const CartChangeSent &what)
{
    switch (what.kind) {
    case Kind::removeDiscount:
    case Kind::removeCustomer:
        return Json();
    default:
        return what.value;
    }
}

bool isLineKind(Kind kind)
{
    return kind == Kind::lineQty || kind == Kind::removeLine || kind == Kind::lineNote || kind == Kind::lineTakeaway;
}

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
    if (!productId || !options) {
        return std::nullopt;
    }
    return std::make_pair(*productId, *options);
}

// Whether `change` can still be told from the cart: its baseline differs from what it asks.
bool distinguishable(const OpenCartChange &change)
{
    if (change.sent.kind == Kind::addLine) {
        return change.sent.qty > 0;
    }
    if (change.sent.kind == Kind::other) {
        return false;
    }
    return change.without != wanted(change.sent);
}

// Moves `other`'s baseline by the register's own change `own`, answered on the same cart, which
// went on `ownBefore`. False when `other` can never show any more (its line is gone): it leaves
// the book. A change that can no longer be told apart for now stays (its baseline may move
// again, or its sale end).
bool moveBy(OpenCartChange &other, const CartChangeSent &own, const Json &ownBefore)
{
    const Kind kind = other.sent.kind;
    const Kind ownKind = own.kind;
    if (kind == Kind::addLine) {
        qint64 without = jsonWhole(other.without).value_or(0);
        if (ownKind == Kind::addLine && own.productId == other.sent.productId && own.optionsKey == other.sent.optionsKey) {
            without += own.qty;
        } else if (ownKind == Kind::lineQty || ownKind == Kind::removeLine) {
            const Json *line = lineOf(ownBefore, own.lineId);
            const auto key = line ? lineKey(*line) : std::nullopt;
            if (key && key->first == other.sent.productId && key->second == other.sent.optionsKey) {
                const qint64 was = pos_internal::wholeOf(*line, "qty").value_or(0);
                without += (ownKind == Kind::lineQty ? std::max<qint64>(own.qty, 0) : 0) - was;
            }
        }
        other.without = std::max<qint64>(without, 0);
        return true;
    }
    if (isLineKind(kind)) {
        if (!isLineKind(ownKind) || own.lineId != other.sent.lineId) {
            return true;
        }
        if (ownKind == Kind::removeLine) {
            return false; // the line is gone
        }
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
        return jsonWhole(*shown).value_or(0) >= jsonWhole(change.without).value_or(0) + change.sent.qty;
    }
    return *shown == wanted(change.sent);
}

std::vector<CartChangeSent> takeBackOf(const OpenCartChange &change, const Json &cart)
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
    default:
        break;
    }
    return back;
}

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

Json cartSubstance(const Json &cart)
{
    const auto amount = [&cart](const char *key) { return pos_internal::amountOf(jsonFind(cart, key)); };
    Json lines = Json::array();
    for (const Json &line : jsonMaps(jsonFind(cart, "items"))) {
        const Json *product = pos_internal::nested(line, "item", "id");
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

namespace {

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
    case Kind::other:
        break;
    }
    return "other";
}

using SteadyClock = std::chrono::steady_clock;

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
    return Json{{"sale", change.sale}, {"without", change.without}, {"toldLost", change.toldLost}, {"sentClock", steadyMs(change.sentClock)}};
}

OpenCartChange changeOf(const Json &sent, const Json &kept)
{
    OpenCartChange change;
    change.sent = CartChangeSent::fromJson(sent);
    if (kept.is_object()) {
        change.sale = static_cast<quint64>(jsonWhole(kept.value("sale", Json(0))).value_or(0));
        change.without = kept.value("without", Json());
        change.toldLost = kept.value("toldLost", false);
        change.sentClock = steadyAt(jsonWhole(kept.value("sentClock", Json(0))).value_or(0));
    }
    return change;
}

// The read-back of every cart change: the cart read shows it against its baseline.
const std::shared_ptr<const WriteShows> &cartChangeShows()
{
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
    for (Kind kind : {Kind::addLine, Kind::lineQty, Kind::removeLine, Kind::lineNote, Kind::lineTakeaway, Kind::discount,
                      Kind::removeDiscount, Kind::customer, Kind::removeCustomer, Kind::orderType}) {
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

std::optional<std::chrono::milliseconds> nextCartLook(const OpenWrites &book, const QString &cartId, const WriteSettling &settling,
                                                      SteadyClock::time_point now)
{
    std::optional<std::chrono::milliseconds> next;
    for (const OpenCartChange &change : cartChangesOf(book, cartId)) {
        std::chrono::milliseconds wait{};
        if (change.stage == Stage::settling) {
            // Every interval, the last read falling on the end of the window.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                change.sentClock + std::chrono::milliseconds(settling.windowMs) - now);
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
    change.sentClock = SteadyClock::now();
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

void cartChangeAnswered(OpenWritesBook &book, quint64 number)
{
    const OpenWrite *own = book.state().find(number);
    if (!own) {
        return;
    }
    const CartChangeSent made = CartChangeSent::fromJson(own->sent);
    const std::shared_ptr<const Json> madeOn = own->before;
    const std::vector<QString> paths = own->paths;
    book.settle(number);
    std::map<quint64, Json> moved;
    std::vector<quint64> gone;
    for (const OpenWrite &other : book.state().entries) {
        if (!isCartChange(other) || !other.namesAny(paths)) {
            continue;
        }
        OpenCartChange change = changeOf(other.sent, other.kept);
        if (!moveBy(change, made, madeOn ? *madeOn : Json())) {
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
    book.failed(number);
}

void cartChangeLost(OpenWritesBook &book, quint64 number)
{
    const OpenWrite *entry = book.state().find(number);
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
    change.toldLost = true;
    book.keep({{number, keptOf(change)}});
}

std::vector<OpenCartChange> cartChangesSeenIn(OpenWritesBook &book, const QString &cartId, const Json &cart)
{
    std::vector<OpenCartChange> seen;
    for (const OpenWrite *entry : entriesOf(book.state(), cartId)) {
        const OpenCartChange change = *cartChangeOf(*entry);
        if (change.stage == Stage::sent || !entry->shows) {
            continue;
        }
        const WriteReading reading{entry->recordBefore(), cart, entry->sent, 0, {}, &entry->kept};
        if ((*entry->shows)(reading)) {
            seen.push_back(change);
        }
    }
    for (const OpenCartChange &change : seen) {
        book.settle(change.number, true);
    }
    return seen;
}

void ageCartChanges(OpenWritesBook &book, const QString &cartId, const WriteSettling &settling, SteadyClock::time_point now)
{
    std::vector<quint64> leftOpen;
    std::vector<quint64> gone;
    for (const OpenCartChange &change : cartChangesOf(book.state(), cartId)) {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - change.sentClock).count();
        Stage stage = change.stage;
        if (stage == Stage::settling && since >= settling.windowMs) {
            leftOpen.push_back(change.number);
            stage = Stage::leftOpen;
        }
        // Nothing a read can show is looked for after its window.
        if (stage == Stage::leftOpen &&
            (change.sent.kind == Kind::other || since >= qint64(settling.windowMs) + settling.lateWindowMs)) {
            gone.push_back(change.number);
        }
    }
    for (const quint64 id : leftOpen) {
        book.leaveOpen(id);
    }
    for (const quint64 id : gone) {
        book.settle(id);
    }
}

void cartSaleEnded(OpenWritesBook &book, const QString &cartId)
{
    // The next sale starts on an empty cart: lines, discount and customer of the one before
    // are gone, and so is what a change of its lines could still do.
    std::map<quint64, Json> moved;
    std::vector<quint64> gone;
    for (const OpenWrite *entry : entriesOf(book.state(), cartId)) {
        OpenCartChange change = changeOf(entry->sent, entry->kept);
        switch (change.sent.kind) {
        case Kind::addLine:
            change.without = 0;
            break;
        case Kind::discount:
        case Kind::removeDiscount:
        case Kind::customer:
        case Kind::removeCustomer:
            change.without = Json();
            break;
        default:
            gone.push_back(entry->id);
            continue;
        }
        if (!distinguishable(change)) {
            gone.push_back(entry->id);
        } else if (Json kept = keptOf(change); kept != entry->kept) {
            moved.emplace(entry->id, std::move(kept));
        }
    }
    book.keep(moved);
    for (const quint64 id : gone) {
        book.settle(id);
    }
}

void forgetCartChanges(OpenWritesBook &book, const QString &cartId)
{
    for (const OpenCartChange &change : cartChangesOf(book.state(), cartId)) {
        book.settle(change.number);
    }
}

void CartChangeTelling::tell(const QString &cartId, CartChangeTold::What what)
{
    setState(CartChangeTold{state().number + 1, cartId, what});
}

NotifierProvider<CartChangeTelling> cartChangeToldProvider(QStringLiteral("cartChangeTold"));

} // namespace corvane
