// The engine's shared pieces: reading and publishing its state, refusals and error texts, the
// merged cart and one cloud cart change.

#include "data/pos/pos_engine.h"

#include "core/task.h"
#include "data/display/register_cart.h"
#include "data/locale/locale_store.h"
#include "data/pos/offline_cart_engine.h"
#include "data/register/pos_api.h"
#include "data/remote/write_outcome.h"

#include <QUuid>

#include <qcoro/qcorotimer.h>

#include <chrono>

#include <algorithm>

namespace corvane {

using namespace pos_internal;

namespace pos_internal {

QCoro::Task<> nothing()
{
    co_return;
}

const char *const kNoRegisterEn = "No register configured for this branch";
const char *const kNoRegisterAr = "لا يوجد صندوق مُعرّف لهذا الفرع";
const char *const kNoSessionEn = "No open session — you cannot sell until a session is opened";
const char *const kNoSessionAr = "لا توجد جلسة مفتوحة — لا يمكن البيع حتى يتم فتح جلسة";
// How many validation messages an error text shows.
constexpr int kErrorLines = 3;

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

std::optional<Json> present(const Json *value)
{
    return value && !value->is_null() ? std::optional<Json>(*value) : std::nullopt;
}

std::optional<qint64> wholeOf(const Json &object, const char *key)
{
    const Json *value = jsonValue(object, key);
    return value ? jsonWhole(*value) : std::nullopt;
}

double amountOf(const Json *money)
{
    if (!money || !money->is_object()) {
        return 0;
    }
    const Json *amount = jsonValue(*money, "amount");
    return amount ? jsonNumber(*amount).value_or(0) : 0;
}

// The value of `key` inside the map under `outer`, when both are there.
const Json *nested(const Json &object, const char *outer, const char *key)
{
    const Json *inner = jsonFind(object, outer);
    return inner ? jsonValue(*inner, key) : nullptr;
}

// The key under which pending lines of one product and one choice of options are sent
// together: the option ids in ascending text order, each "id=value", joined by ",". A value
// that is a list of ids is written as its ids joined by "+".
QString optionsKeyOf(const Json &options)
{
    if (!options.is_object() || options.empty()) {
        return QString();
    }
    std::vector<std::pair<QString, QString>> entries;
    for (const auto &[optionId, value] : options.items()) {
        QString text;
        if (value.is_array()) {
            QStringList ids;
            for (const Json &id : value) {
                ids << jsonText(id);
            }
            text = ids.join(QLatin1Char('+'));
        } else {
            text = jsonText(value);
        }
        entries.emplace_back(toQString(optionId), text);
    }
    std::sort(entries.begin(), entries.end());
    QStringList parts;
    for (const auto &[id, value] : entries) {
        parts << id + QLatin1Char('=') + value;
    }
    return parts.join(QLatin1Char(','));
}

// The options key of a cloud cart line: its `options` entries (option id -> {id, values: [{id}]})
// read as option id -> chosen value ids. None when an entry names no value id, so that such a
// line never passes for a choice it may not be.
std::optional<QString> cloudOptionsKey(const Json &line)
{
    const Json *options = jsonFind(line, "options");
    if (!options || options->is_null()) {
        return QString();
    }
    if (!options->is_object()) {
        return options->is_array() && options->empty() ? std::optional<QString>(QString()) : std::nullopt;
    }
    Json chosen = Json::object();
    for (const auto &[key, entry] : options->items()) {
        if (!entry.is_object()) {
            return std::nullopt;
        }
        const Json *optionId = jsonValue(entry, "id");
        const std::string id = optionId ? jsonText(*optionId).toStdString() : key;
        const Json *values = jsonFind(entry, "values");
        if (!values || !values->is_array() || values->empty()) {
            return std::nullopt;
        }
        Json ids = Json::array();
        for (const Json &value : *values) {
            const Json *valueId = jsonValue(value, "id");
            if (!valueId) {
                return std::nullopt;
            }
            ids.push_back(*valueId);
        }
        chosen[id] = ids.size() == 1 ? ids[0] : ids;
    }
    return optionsKeyOf(chosen);
}

Provider<std::shared_ptr<PosEngine>> posEngineProvider(
    [](Ref &ref) {
        auto engine = std::make_shared<PosEngine>();
        engine->container = &ref.container();
        engine->cartId = ref.read(registerCartIdProvider);
        std::weak_ptr<PosEngine> weak = engine;
        ref.onDispose([weak]() {
            if (auto e = weak.lock()) {
                e->disposed = true;
                e->flushTimer.reset();
            }
        });
        return engine;
    },
    QStringLiteral("posEngine"));

// --- state --------------------------------------------------------------------------------

const PosState *liveState(const Engine &e)
{
    if (e->disposed) {
        return nullptr;
    }
    const auto controller = e->current.lock();
    return controller ? controller->liveValue() : nullptr;
}

std::optional<PosState> stateOf(const Engine &e)
{
    const PosState *state = liveState(e);
    return state ? std::optional<PosState>(*state) : std::nullopt;
}

void publish(const Engine &e, PosState state)
{
    if (e->disposed) {
        return;
    }
    if (const auto controller = e->current.lock()) {
        ++e->publishes;
        controller->setState(AsyncValue<PosState>::data(std::move(state)));
    }
}

bool isOffline(const Engine &e)
{
    const PosState *state = liveState(e);
    return state && state->offline;
}

PosApi posApi(const Engine &e)
{
    // The container is gone with the engine: work that resumes afterwards ends here.
    if (e->disposed) {
        throw Error(QStringLiteral("The register engine is gone"));
    }
    return PosApi(e->container->read(apiClientProvider));
}

bool arabic(const Engine &e)
{
    return !e->disposed && e->container->read(localeProvider) == QLatin1String("ar");
}

ApiException refusal(const Engine &e, const char *english, const char *arabicText)
{
    return ApiException(ApiErrorKind::http, QString::fromUtf8(arabic(e) ? arabicText : english));
}

ApiException noRegister(const Engine &e)
{
    return refusal(e, kNoRegisterEn, kNoRegisterAr);
}

ApiException noSession(const Engine &e)
{
    return refusal(e, kNoSessionEn, kNoSessionAr);
}

std::optional<Json> unlessSeenClosed(const Engine &e, std::optional<Json> sessionId)
{
    if (sessionId && !e->disposed && e->container->read(sessionClosesProvider).isClosed(*sessionId)) {
        return std::nullopt;
    }
    return sessionId;
}

QString humanError(const ApiException &exception)
{
    const auto &body = exception.body();
    const Json *errors = body ? jsonFind(*body, "errors") : nullptr;
    if (errors && errors->is_object()) {
        QStringList lines;
        for (const auto &[field, value] : errors->items()) {
            if (lines.size() == kErrorLines) {
                break;
            }
            if (value.is_array()) {
                lines << (value.empty() ? QString() : jsonText(value.front()));
            } else {
                lines << jsonText(value);
            }
        }
        return lines.join(QLatin1Char('\n'));
    }
    return exception.message();
}

// --- the merged cart -------------------------------------------------------------------------

namespace {

// The options an addition's key names (option id -> value id), as the overlay takes them.
Json optionsOfKey(const QString &key)
{
    Json options = Json::object();
    for (const QString &part : key.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype at = part.indexOf(QLatin1Char('='));
        if (at <= 0) {
            continue;
        }
        const QString value = part.mid(at + 1);
        bool whole = false;
        const qint64 id = value.toLongLong(&whole);
        options[part.left(at).toStdString()] = whole ? Json(id) : Json(value.toStdString());
    }
    return options;
}

// The name of the record of the configuration's `list` with that id (a discount, a customer).
Json recordName(const Json &config, const char *list, const Json &id)
{
    const std::optional<qint64> wanted = jsonWhole(id);
    for (const Json &record : jsonMaps(jsonFind(config, list))) {
        if (wanted && wholeOf(record, "id") == wanted) {
            const Json *name = jsonValue(record, "name");
            return name ? *name : Json();
        }
    }
    return Json();
}

// The cart's changes not seen landed are shown over the cloud's cart until each is seen, fails
// for certain or its late look ends (then it leaves the book): a line's price (`price_change`:
// the price sent, "pending" while it is awaited, "unseen" once its window ended unseen: it may
// still land while the late look goes on), a
// line's quantity, removal, note or takeaway mark (`open_change` on the line: {kind, value}), a
// product added whose answer was lost (`open_lines`: the line as the register showed it), and
// the discount, customer, voucher, zone, order type or a clear (`open_changes`: {kind, value,
// name}); all but the price once their answer was lost. The marks are beside the cart's own
// keys: what the cart holds and charges is the cloud's. Only the changes of the sale on the cart
// are shown: one left open by an earlier sale of the cart id is no part of this sale (it was
// charged without it, and should it land it is taken off).
void markOpenChanges(const Engine &e, Json &cart, const Json &config)
{
    if (e->disposed || !cart.is_object()) {
        return;
    }
    using Kind = CartChangeSent::Kind;
    std::vector<OpenCartChange> changes = cartChangesOf(writesBook(e).state(), e->cartId);
    const quint64 sale = saleOf(e, e->cartId);
    std::erase_if(changes, [sale](const OpenCartChange &change) { return change.sale != sale; });
    if (changes.empty()) {
        return;
    }
    Json *items = cart.contains("items") && cart["items"].is_array() ? &cart["items"] : nullptr;
    const auto lineWithId = [items](const QString &id) -> Json * {
        if (!items) {
            return nullptr;
        }
        for (Json &line : *items) {
            if (line.is_object() && jsonTextOf(line, "id") == id) {
                return &line;
            }
        }
        return nullptr;
    };
    Json openLines = Json::array();
    Json openChanges = Json::array();
    const Clock::Steady::time_point now = Clock::steadyNow();
    for (const OpenCartChange &change : changes) {
        const CartChangeSent &sent = change.sent;
        // A change still awaiting its answer after a moment says so on its line, quietly
        // (`sending`): the tap's pending line, the line whose quantity, removal, note or
        // takeaway mark went.
        if (change.stage == OpenCartChange::Stage::sent && now - change.sentClock >= std::chrono::milliseconds(PosController::kSendingMarkMs)) {
            if (sent.kind == Kind::addLine && items && e->overlay) {
                std::set<QString> sending;
                for (const OfflineLine &line : e->overlay->lines) {
                    if (line.productId == sent.productId && optionsKeyOf(line.options) == sent.optionsKey) {
                        sending.insert(line.id);
                    }
                }
                for (Json &line : *items) {
                    if (line.is_object() && sending.count(jsonTextOf(line, "id"))) {
                        line["sending"] = true;
                    }
                }
            } else if (sent.kind == Kind::lineQty || sent.kind == Kind::removeLine || sent.kind == Kind::lineNote
                       || sent.kind == Kind::lineTakeaway) {
                if (Json *line = lineWithId(sent.lineId)) {
                    (*line)["sending"] = true;
                }
            }
        }
        // A price says it is on its way from its send; the others once their answer was lost
        // (an answer on time shows the change itself).
        if (change.stage == OpenCartChange::Stage::sent && sent.kind != Kind::linePrice) {
            continue;
        }
        switch (sent.kind) {
        case Kind::linePrice:
            if (Json *line = lineWithId(sent.lineId)) {
                (*line)["price_change"] = Json{{"price", sent.value}, {"state", change.stage != OpenCartChange::Stage::leftOpen ? "pending" : "unseen"}};
            }
            break;
        case Kind::lineQty:
        case Kind::removeLine:
        case Kind::lineNote:
        case Kind::lineTakeaway:
            if (Json *line = lineWithId(sent.lineId)) {
                const char *kind = sent.kind == Kind::lineQty ? "qty" : sent.kind == Kind::removeLine ? "remove" : sent.kind == Kind::lineNote ? "note" : "takeaway";
                (*line)["open_change"] = Json{{"kind", kind}, {"value", sent.value}};
            }
            break;
        case Kind::addLine: {
            // While its request is out the tap is the overlay's line; after a lost answer the
            // book keeps it.
            if (sent.qty <= 0 || !e->overlay) {
                break;
            }
            OfflineCartEngine probe = *e->overlay;
            probe.lines.clear();
            probe.addItem(sent.productId, optionsOfKey(sent.optionsKey), sent.qty);
            const Json built = probe.build();
            const Json *lines = jsonFind(built, "items");
            if (lines && lines->is_array() && !lines->empty()) {
                Json line = lines->front();
                line["id"] = "open-" + std::to_string(change.number);
                line["optimistic"] = true;
                openLines.push_back(std::move(line));
            }
            break;
        }
        case Kind::discount:
            openChanges.push_back(Json{{"kind", "discount"}, {"value", sent.value}, {"name", recordName(config, "discounts", sent.value)}});
            break;
        case Kind::removeDiscount:
            openChanges.push_back(Json{{"kind", "removeDiscount"}});
            break;
        case Kind::customer:
            openChanges.push_back(Json{{"kind", "customer"}, {"value", sent.value}, {"name", recordName(config, "customers", sent.value)}});
            break;
        case Kind::removeCustomer:
            openChanges.push_back(Json{{"kind", "removeCustomer"}});
            break;
        case Kind::orderType:
            openChanges.push_back(Json{{"kind", "orderType"}, {"value", sent.value}});
            break;
        case Kind::deliveryZone:
            openChanges.push_back(Json{{"kind", "deliveryZone"}, {"value", sent.value}, {"name", sent.value}});
            break;
        case Kind::voucher:
            openChanges.push_back(Json{{"kind", "voucher"}, {"value", sent.value}, {"name", sent.value}});
            break;
        case Kind::clear:
            openChanges.push_back(Json{{"kind", "clear"}});
            break;
        case Kind::other:
            break;
        }
    }
    if (!openLines.empty()) {
        cart["open_lines"] = std::move(openLines);
    }
    if (!openChanges.empty()) {
        cart["open_changes"] = std::move(openChanges);
    }
}

// The line of that id in `cart`, none when it is not there.
const Json *cartLine(const Json &cart, const QString &id)
{
    const Json *items = jsonFind(cart, "items");
    if (!items || !items->is_array()) {
        return nullptr;
    }
    for (const Json &line : *items) {
        if (line.is_object() && jsonTextOf(line, "id") == id) {
            return &line;
        }
    }
    return nullptr;
}

bool anyOpenChange(const Engine &e)
{
    return !e->disposed && !cartChangesOf(writesBook(e).state(), e->cartId).empty();
}

} // namespace

Json describeCartChange(const Engine &e, const OpenCartChange &change, const Json &cart, const Json &config)
{
    using Kind = CartChangeSent::Kind;
    const CartChangeSent &sent = change.sent;
    Json described{{"number", change.number}, {"change", sent.toJson()["change"]}, {"value", sent.value}};
    switch (sent.kind) {
    case Kind::addLine: {
        described["qty"] = sent.qty;
        if (e->overlay) {
            OfflineCartEngine probe = *e->overlay;
            probe.lines.clear();
            probe.addItem(sent.productId, optionsOfKey(sent.optionsKey), sent.qty);
            const Json built = probe.build();
            const std::vector<Json> lines = jsonMaps(jsonFind(built, "items"));
            if (!lines.empty()) {
                const Json *name = nested(lines.front(), "item", "name");
                described["name"] = name ? *name : Json("");
                described["options"] = lines.front().value("options", Json());
            }
        }
        described["value"] = Json();
        break;
    }
    case Kind::lineQty:
    case Kind::removeLine:
    case Kind::lineNote:
    case Kind::lineTakeaway:
    case Kind::linePrice: {
        const Json *line = cartLine(cart, sent.lineId);
        std::shared_ptr<const Json> before;
        if (!line && !e->disposed) {
            if (const OpenWrite *entry = writesBook(e).state().find(change.number); entry && entry->before) {
                before = entry->before;
                line = cartLine(*before, sent.lineId);
            }
        }
        const Json *name = line ? nested(*line, "item", "name") : nullptr;
        described["name"] = name ? *name : Json("");
        if (sent.kind == Kind::linePrice && line) {
            // The currency and decimals the line's price is written in.
            if (const Json *unit = jsonFind(*line, "unitPrice"); unit && unit->is_object()) {
                described["currency"] = unit->value("currency", Json(""));
                described["precision"] = unit->value("precision", Json(2));
            }
        }
        break;
    }
    case Kind::discount:
        described["name"] = recordName(config, "discounts", sent.value);
        break;
    case Kind::customer:
        described["name"] = recordName(config, "customers", sent.value);
        break;
    case Kind::deliveryZone:
    case Kind::voucher:
        described["name"] = sent.value;
        break;
    default:
        break;
    }
    return described;
}

Json mergedCart(const Engine &e, const Json &config)
{
    // The cloud cart is read in place and copied once, into the merged cart.
    static const Json noCart = Json::object();
    const Json &server = e->serverCart ? *e->serverCart : noCart;
    if (!e->overlay || e->overlay->lines.empty()) {
        if (anyOpenChange(e)) {
            Json marked = server.is_object() ? server : Json::object();
            markOpenChanges(e, marked, config);
            return marked;
        }
        return server;
    }
    QString currency;
    if (const Json *c = nested(server, "total", "currency")) {
        currency = jsonText(*c);
    } else if (const Json *c2 = nested(server, "subTotal", "currency")) {
        currency = jsonText(*c2);
    } else if (const Json *c3 = jsonValue(config, "currency")) {
        currency = jsonText(*c3);
    }
    int precision = 2;
    if (const Json *p = nested(server, "total", "precision"); p && jsonWhole(*p)) {
        precision = static_cast<int>(*jsonWhole(*p));
    } else if (const auto p2 = wholeOf(config, "currency_precision")) {
        precision = static_cast<int>(*p2);
    }
    OfflineCartEngine &overlay = *e->overlay;
    const QString keptCurrency = overlay.currency;
    const int keptPrecision = overlay.precision;
    overlay.currency = currency;
    overlay.precision = precision;
    const Json pending = overlay.build();
    const auto mk = [&](double amount) { return overlay.money(amount); };
    Json merged = server.is_object() ? server : Json::object();
    Json &items = merged["items"];
    if (!items.is_array()) {
        items = Json::array();
    }
    for (Json item : pending.at("items")) {
        item["optimistic"] = true;
        items.push_back(std::move(item));
    }
    merged["subTotal"] = mk(amountOf(jsonFind(server, "subTotal")) + amountOf(jsonFind(pending, "subTotal")));
    merged["total"] = mk(amountOf(jsonFind(server, "total")) + amountOf(jsonFind(pending, "total")));
    overlay.currency = keptCurrency;
    overlay.precision = keptPrecision;
    markOpenChanges(e, merged, config);
    return merged;
}

// Publishes the current state with the merged cart, error cleared.
void publishMerged(const Engine &e)
{
    const PosState *state = liveState(e);
    if (!state) {
        return;
    }
    Json cart = mergedCart(e, state->configMap());
    publish(e, state->copyWith(std::move(cart)));
}

// Publishes the current state with the merged cart and an error text.
void publishFailure(const Engine &e, const ApiException &failure)
{
    const PosState *state = liveState(e);
    if (!state) {
        return;
    }
    Json cart = mergedCart(e, state->configMap());
    publish(e, state->copyWith(std::move(cart), humanError(failure), std::make_exception_ptr(failure)));
}

// --- the cloud's cart -------------------------------------------------------------------------

Json cartOfAnswer(Json answer)
{
    const Json *inner = jsonFind(answer, "cart");
    return inner && inner->is_object() ? *inner : std::move(answer);
}

void takeCloudCart(const Engine &e, Json cart)
{
    const Json shownBefore = e->serverCart.value_or(Json());
    e->serverCart = std::move(cart);
    ++e->cloudCarts;
    e->cartUnconfirmed = false;
    noticeLandings(e, e->cartId, *e->serverCart, shownBefore);
}

bool onCart(const Engine &e, const QString &cartId)
{
    return !e->disposed && e->cartId == cartId && liveState(e) && !isOffline(e);
}

QCoro::Task<CartRead> readCloudCart(Engine e, QString cartId)
{
    if (!onCart(e, cartId)) {
        co_return CartRead::passed;
    }
    const quint64 before = e->cloudCarts;
    // The cloud may answer a read before it makes an order sent after it: a read begun on a
    // sale that ended meanwhile may hold that sale's cart, which is not the next sale's.
    const quint64 sale = saleOf(e, cartId);
    std::optional<Json> cart;
    try {
        // An answer that holds no cart (a portal's page, an empty map) fails as not read.
        auto reading = posApi(e).getCart(cartId);
        Json answer = co_await std::move(reading);
        cart = cartOfAnswer(std::move(answer));
    } catch (const ApiException &) {
        // Not read: told by the caller.
    }
    if (!onCart(e, cartId)) {
        co_return CartRead::passed;
    }
    if (!cart) {
        co_return CartRead::failed;
    }
    if (e->cloudCarts != before || saleOf(e, cartId) != sale) {
        co_return CartRead::passed;
    }
    takeCloudCart(e, std::move(*cart));
    co_return CartRead::taken;
}

void publishOwnFailure(const Engine &e, const char *message, std::exception_ptr cause)
{
    const PosState *state = liveState(e);
    if (!state) {
        return;
    }
    Json cart = mergedCart(e, state->configMap());
    publish(e, state->copyWith(std::move(cart), QString::fromUtf8(message), std::move(cause)));
}

std::exception_ptr readBackCause()
{
    return std::make_exception_ptr(Error(QString::fromUtf8(kCartReadBackMessage)));
}

void publishUnconfirmed(const Engine &e)
{
    e->cartUnconfirmed = true;
    publishOwnFailure(e, kCartNotConfirmedMessage, std::make_exception_ptr(CartNotConfirmed()));
}

QCoro::Task<> showCloudCartAfter(Engine e, QString cartId, ApiException failure, quint64 number)
{
    const bool unknown = writeMayHaveArrived(failure);
    if (e->disposed) {
        co_return;
    }
    if (unknown) {
        cartChangeLost(writesBook(e), number);
    } else {
        cartChangeDropped(writesBook(e), number);
    }
    if (!onCart(e, cartId)) {
        if (unknown) {
            watchChanges(e, cartId);
        }
        co_return;
    }
    const std::optional<int> status = failure.statusCode();
    // A plain refusal changed nothing: its cart read only freshens the screen.
    const bool refusal = !unknown && status && *status >= 400 && *status < 500;
    const quint64 ordinal = ++e->cartFailures;
    auto reading = readCloudCart(e, cartId);
    const CartRead read = co_await std::move(reading);
    if (!onCart(e, cartId) || e->cartFailures != ordinal) {
        if (unknown && !e->disposed) {
            watchChanges(e, cartId);
        }
        co_return;
    }
    // The read takes the change out of the book when it shows it made.
    const bool stillOpen = writesBook(e).state().find(number) != nullptr;
    if (read == CartRead::failed && !refusal) {
        publishUnconfirmed(e);
    } else if (unknown && !stillOpen) {
        // Its answer was lost, but the cart shows it made: nothing failed.
        publishMerged(e);
    } else if (unknown) {
        // Not seen yet: the cart marks it pending while it is read for; said so, not as lost.
        publishOwnFailure(e, kCartAnswerLostMessage, std::make_exception_ptr(CartAnswerLost()));
        cartChangeToldLost(writesBook(e), number);
    } else {
        publishFailure(e, failure);
    }
    if (unknown && stillOpen) {
        if (read == CartRead::failed) {
            cartChangeToldLost(writesBook(e), number);
        }
        watchChanges(e, cartId);
    }
}

QCoro::Task<bool> confirmCart(Engine e)
{
    const QString cartId = e->cartId;
    const bool unconfirmed = e->cartUnconfirmed;
    if (!unconfirmed && (e->disposed || !cartChangeLeftOpen(writesBook(e).state(), cartId))) {
        co_return true;
    }
    const std::optional<Json> shown = e->serverCart;
    auto reading = readCloudCart(e, cartId);
    const CartRead read = co_await std::move(reading);
    if (!onCart(e, cartId)) {
        co_return false;
    }
    if (read == CartRead::failed) {
        co_return false;
    }
    if (unconfirmed) {
        publishMerged(e);
    } else if (e->serverCart != shown) {
        // What landed shows; the error on screen, if any, stays.
        if (const PosState *state = liveState(e)) {
            Json cart = mergedCart(e, state->configMap());
            publish(e, state->copyWith(std::move(cart), state->error, state->errorCause));
        }
    }
    co_return true;
}

// --- cart requests ----------------------------------------------------------------------------

namespace {

// Takes the change out of the book when it ends without having gone out (or without an
// answer or a failure to settle it by).
struct Unsettled {
    Engine e;
    quint64 number = 0;
    bool settled = false;
    ~Unsettled()
    {
        if (!settled && number && !e->disposed) {
            cartChangeDropped(writesBook(e), number);
        }
    }
};

// One cloud cart change already in the book as `number`: every pending line first when
// `flushFirst`, then a read of an unconfirmed cart, then the request.
QCoro::Task<bool> runSentCart(Engine e, quint64 number, bool flushFirst, CartRequest request, CartRefusal refusal)
{
    Unsettled change{e, number};
    // The cart the change was booked with: one taken since (the pending lines' answers, the
    // read first) is the one it goes on.
    const quint64 bookedOn = e->cloudCarts;
    if (flushFirst) {
        auto flushing = flushFully(e);
        co_await std::move(flushing);
        if (e->disposed) {
            co_return false;
        }
    }
    if (!liveState(e)) {
        co_return false;
    }
    const QString cartId = e->cartId;
    {
        auto confirming = confirmCart(e);
        const bool confirmed = co_await std::move(confirming);
        if (!confirmed) {
            if (!onCart(e, cartId)) {
                co_return false;
            }
            publishUnconfirmed(e);
            if (refusal == CartRefusal::AlsoThrown) {
                throw CartNotConfirmed();
            }
            co_return false;
        }
    }
    if (e->serverCart && e->cloudCarts != bookedOn) {
        cartChangeMeasured(writesBook(e), number, *e->serverCart);
    }
    std::optional<ApiException> refused;
    Json answer;
    const quint64 sale = saleOf(e, cartId);
    try {
        auto sending = request(posApi(e), cartId);
        answer = co_await std::move(sending);
    } catch (const ApiException &failure) {
        refused = failure;
    }
    change.settled = true;
    if (refused) {
        auto showing = showCloudCartAfter(e, cartId, *refused, number);
        co_await std::move(showing);
        if (refusal == CartRefusal::AlsoThrown) {
            throw *refused;
        }
        co_return false;
    }
    if (e->disposed) {
        co_return true;
    }
    answer = cartOfAnswer(std::move(answer));
    cartChangeAnswered(writesBook(e), number, &answer);
    if (!onCart(e, cartId)) {
        co_return true;
    }
    if (saleOf(e, cartId) != sale) {
        // The sale ended while the change was out (an order made meanwhile): its answer may hold
        // that sale's cart, which is not the next sale's. The cart is read instead.
        auto reading = readCloudCart(e, cartId);
        const CartRead read = co_await std::move(reading);
        if (read == CartRead::taken) {
            publishMerged(e);
        }
        co_return true;
    }
    takeCloudCart(e, std::move(answer));
    publishMerged(e);
    co_return true;
}

} // namespace

// One cloud cart change: its answer becomes the cloud cart and is published. A failure reads
// the cloud's cart and publishes it with the failure's text (a change published by another
// operation meanwhile stays); with `AlsoThrown` the failure then reaches the caller. Other
// failures reach the caller. An answer that comes after the engine moved to another cart, or
// went offline, changes nothing.
QCoro::Task<bool> runCart(Engine e, CartChangeSent what, CartRequest request, CartRefusal refusal)
{
    if (!liveState(e)) {
        co_return false;
    }
    const bool price = what.kind == CartChangeSent::Kind::linePrice;
    const quint64 number = changeSent(e, std::move(what));
    if (price) {
        // The line says its price is on its way from the moment it goes.
        if (const PosState *state = liveState(e)) {
            Json shown = mergedCart(e, state->configMap());
            publish(e, state->copyWith(std::move(shown), state->error, state->errorCause));
        }
    }
    auto running = runSentCart(e, number, false, std::move(request), refusal);
    co_return co_await std::move(running);
}

QCoro::Task<bool> flushThenRun(Engine e, CartChangeSent what, CartRequest request, CartRefusal refusal)
{
    if (!liveState(e)) {
        co_return false;
    }
    // In the book from the start: the screens see it under way while the lines go first.
    const quint64 number = changeSent(e, std::move(what));
    auto running = runSentCart(e, number, true, std::move(request), refusal);
    co_return co_await std::move(running);
}

} // namespace pos_internal

} // namespace corvane
