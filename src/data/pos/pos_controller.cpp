#include "data/pos/pos_controller.h"

#include "core/async_mutex.h"
#include "core/clock.h"
#include "core/diagnostics.h"
#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/display/register_cart.h"
#include "data/locale/locale_store.h"
#include "data/pos/offline_cart_engine.h"
#include "data/pos/offline_cart.h"
#include "data/register/pos_api.h"
#include "data/register/pos_cache_store.h"
#include "data/pos/register_cache_store.h"
#include "data/orders/order_operations.h"
#include "data/sessions/register_sessions.h"
#include "data/tables/table_operations.h"
#include "data/providers/data_providers.h"
#include "data/settings/settings_api.h"
#include "data/sync/manual_offline.h"
#include "data/sync/sync_controller.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <set>

namespace corvane {

namespace {

QCoro::Task<> nothing()
{
    co_return;
}

const char *const kVoucherOffline = "Vouchers need an internet connection";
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

struct DrainRun {
    bool finished = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
};

struct DrainAwaiter {
    std::shared_ptr<DrainRun> run;
    bool await_ready() const { return run->finished; }
    void await_suspend(std::coroutine_handle<> handle) { run->waiters.push_back(handle); }
    void await_resume() const
    {
        if (run->error) {
            std::rethrow_exception(run->error);
        }
    }
};

} // namespace

// What the engine keeps across builds: one per container (the controller object changes with
// every build, this does not).
struct PosEngine {
    ProviderContainer *container = nullptr;
    bool disposed = false;
    // The controller of the latest build: states are read from and published through it.
    std::weak_ptr<PosController> current;

    QString cartId;
    std::optional<OfflineCartEngine> offlineEngine;
    std::optional<OfflineCartEngine> overlay;
    std::optional<Json> serverCart;
    std::unique_ptr<QTimer> flushTimer;
    std::shared_ptr<DrainRun> drain;
    // Counts resets of the overlay: a drain sends and publishes only while the overlay and the
    // cart it started with are still the engine's.
    quint64 overlayGeneration = 0;
    std::map<QString, std::vector<OfflineLine>> heldLines;
    std::map<QString, std::optional<Json>> heldDiscounts;
    std::map<QString, std::optional<Json>> heldCustomers;
    std::optional<QString> lastOfflineOrderUuid;
    std::optional<QString> lastOrderNumber;
    std::map<QString, QString> serverLineIds;
    // The idempotency id of the online submit, with the cart and the edited order it belongs
    // to: another cart (or order) gets a new one, a retry of the same keeps it.
    struct SubmitId {
        QString uuid;
        QString cartId;
        std::optional<Json> editingOrderId;
    };
    std::optional<SubmitId> submitId;
    // The submit under way and the cart it submits: a second submit of the same cart joins it
    // and answers what it answers, so a double tap never makes two orders.
    struct SubmitFlight {
        QString cartId;
        AsyncMutex done; // held by the first call until it ends
        AsyncMutex::Lock holding;
        std::optional<QString> reference;
        std::exception_ptr failure;
    };
    std::shared_ptr<SubmitFlight> submitFlight;
    // Counts the builds that ended: the menu follows the build, not each new configuration map.
    quint64 builds = 0;
    // Counts the states operations published: a build under way sees whether the register
    // moved on meanwhile.
    quint64 publishes = 0;
};

namespace {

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

using Engine = std::shared_ptr<PosEngine>;

// --- state --------------------------------------------------------------------------------

std::optional<PosState> stateOf(const Engine &e)
{
    if (e->disposed) {
        return std::nullopt;
    }
    const auto controller = e->current.lock();
    if (!controller) {
        return std::nullopt;
    }
    const AsyncValue<PosState> value = controller->state();
    const PosState *state = value.valueOrNull();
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
    const auto state = stateOf(e);
    return state && state->offline;
}

PosApi posApi(const Engine &e)
{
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

Json mergedCart(const Engine &e, const Json &config)
{
    const Json server = e->serverCart ? *e->serverCart : Json::object();
    if (!e->overlay || e->overlay->lines.empty()) {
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
    Json items = Json::array();
    if (const Json *serverItems = jsonFind(server, "items"); serverItems && serverItems->is_array()) {
        items = *serverItems;
    }
    for (Json item : pending.at("items")) {
        item["optimistic"] = true;
        items.push_back(std::move(item));
    }
    merged["items"] = std::move(items);
    merged["subTotal"] = mk(amountOf(jsonFind(server, "subTotal")) + amountOf(jsonFind(pending, "subTotal")));
    merged["total"] = mk(amountOf(jsonFind(server, "total")) + amountOf(jsonFind(pending, "total")));
    overlay.currency = keptCurrency;
    overlay.precision = keptPrecision;
    return merged;
}

// Publishes the current state with the merged cart, error cleared.
void publishMerged(const Engine &e)
{
    const auto state = stateOf(e);
    if (!state) {
        return;
    }
    publish(e, state->copyWith(mergedCart(e, state->configMap())));
}

// Publishes the current state with the merged cart and an error text.
void publishFailure(const Engine &e, const ApiException &failure)
{
    const auto state = stateOf(e);
    if (!state) {
        return;
    }
    publish(e, state->copyWith(mergedCart(e, state->configMap()), humanError(failure)));
}

template <class F>
void applyOffline(const Engine &e, F change)
{
    const auto state = stateOf(e);
    if (!state || !e->offlineEngine) {
        return;
    }
    change(*e->offlineEngine);
    publish(e, state->copyWith(e->offlineEngine->build()));
}

// --- cart requests ----------------------------------------------------------------------------

using CartRequest = std::function<QCoro::Task<Json>(const PosApi &, const QString &cartId)>;

// One cloud cart change: its answer becomes the cloud cart and is published; a refusal
// publishes the state as it is now with the error text (a change published by another
// operation meanwhile stays). Other failures reach the caller. An answer that comes after the
// engine moved to another cart, or went offline, changes nothing.
QCoro::Task<> runCart(Engine e, CartRequest request)
{
    if (!stateOf(e)) {
        co_return;
    }
    const QString cartId = e->cartId;
    std::optional<ApiException> refused;
    Json answer;
    try {
        auto sending = request(posApi(e), cartId);
        answer = co_await std::move(sending);
    } catch (const ApiException &failure) {
        refused = failure;
    }
    if (e->disposed || e->cartId != cartId || isOffline(e)) {
        co_return;
    }
    if (refused) {
        const auto state = stateOf(e);
        if (state) {
            publish(e, state->copyWith(std::nullopt, humanError(*refused)));
        }
        co_return;
    }
    e->serverCart = std::move(answer);
    publishMerged(e);
}

// --- optimistic lines -------------------------------------------------------------------------

bool isPending(const Engine &e, const QString &lineId)
{
    if (!e->overlay) {
        return false;
    }
    const auto &lines = e->overlay->lines;
    return std::any_of(lines.begin(), lines.end(), [&](const OfflineLine &line) { return line.id == lineId; });
}

QString serverId(const Engine &e, const QString &lineId)
{
    const auto found = e->serverLineIds.find(lineId);
    return found != e->serverLineIds.end() ? found->second : lineId;
}

// The last cloud line of the product with exactly that choice of options.
std::optional<QString> lastServerItemFor(const Engine &e, qint64 productId, const QString &optionsKey)
{
    if (!e->serverCart) {
        return std::nullopt;
    }
    const Json *items = jsonFind(*e->serverCart, "items");
    if (!items || !items->is_array()) {
        return std::nullopt;
    }
    for (auto it = items->rbegin(); it != items->rend(); ++it) {
        const Json *itemId = nested(*it, "item", "id");
        if (!itemId || jsonWhole(*itemId) != productId) {
            continue;
        }
        if (cloudOptionsKey(*it) != optionsKey) {
            continue;
        }
        const Json *id = jsonValue(*it, "id");
        if (id) {
            return jsonText(*id);
        }
    }
    return std::nullopt;
}

void cancelFlushTimer(const Engine &e)
{
    if (e->flushTimer) {
        e->flushTimer->stop();
    }
}

void resetOverlay(const Engine &e)
{
    cancelFlushTimer(e);
    if (e->overlay) {
        e->overlay->clear();
    }
    e->serverLineIds.clear();
    ++e->overlayGeneration;
    // A drain in flight sends nothing more and publishes nothing; later flushes start anew.
    e->drain.reset();
}

std::shared_ptr<DrainRun> flush(const Engine &e);

void scheduleFlush(const Engine &e)
{
    if (!e->flushTimer) {
        e->flushTimer = std::make_unique<QTimer>();
        e->flushTimer->setSingleShot(true);
        std::weak_ptr<PosEngine> weak = e;
        QObject::connect(e->flushTimer.get(), &QTimer::timeout, [weak]() {
            if (auto engine = weak.lock()) {
                flush(engine);
            }
        });
    }
    e->flushTimer->start(PosController::kFlushDelayMs);
}

struct Group {
    qint64 productId = 0;
    Json options;
    QString optionsKey;
    qint64 qty = 0;
};

QCoro::Task<> drainLines(Engine e, std::shared_ptr<DrainRun> run)
{
    const quint64 generation = e->overlayGeneration;
    const QString cartId = e->cartId;
    const auto stale = [&]() { return e->disposed || e->overlayGeneration != generation || e->cartId != cartId; };
    cancelFlushTimer(e);
    std::optional<ApiException> refused;
    std::exception_ptr failure;
    try {
        while (!stale() && e->overlay && !e->overlay->lines.empty()) {
            const std::vector<OfflineLine> snapshot = e->overlay->lines;
            std::vector<Group> groups;
            std::map<QString, std::size_t> index;
            for (const OfflineLine &line : snapshot) {
                const QString optionsKey = optionsKeyOf(line.options);
                const QString key = QString::number(line.productId) + QLatin1Char('|') + optionsKey;
                const auto found = index.find(key);
                if (found == index.end()) {
                    index.emplace(key, groups.size());
                    groups.push_back(Group{line.productId, line.options, optionsKey, line.qty});
                } else {
                    groups[found->second].qty += line.qty;
                }
            }
            for (const Group &group : groups) {
                const Json options = group.options.is_object() && !group.options.empty() ? group.options : Json();
                auto sending = posApi(e).addItem(cartId, group.productId, group.qty, options);
                Json answer = co_await std::move(sending);
                if (stale()) {
                    break;
                }
                e->serverCart = std::move(answer);
                if (const auto target = lastServerItemFor(e, group.productId, group.optionsKey)) {
                    for (const OfflineLine &line : snapshot) {
                        if (line.productId == group.productId && optionsKeyOf(line.options) == group.optionsKey) {
                            e->serverLineIds[line.id] = *target;
                        }
                    }
                }
            }
            if (stale()) {
                break;
            }
            std::erase_if(e->overlay->lines, [&](const OfflineLine &line) {
                return std::any_of(snapshot.begin(), snapshot.end(), [&](const OfflineLine &s) { return s.id == line.id; });
            });
            publishMerged(e);
        }
    } catch (const ApiException &exception) {
        refused = exception;
    } catch (...) {
        failure = std::current_exception();
    }
    if (refused && !stale()) {
        if (e->overlay) {
            e->overlay->lines.clear();
        }
        publishFailure(e, *refused);
    }
    run->finished = true;
    run->error = failure;
    if (!e->disposed && e->drain == run) {
        e->drain.reset();
    }
    if (failure && run->waiters.empty()) {
        Diagnostics::record(failure, QStringLiteral("pos-flush"));
    }
    const auto waiters = std::exchange(run->waiters, {});
    for (const auto handle : waiters) {
        handle.resume();
    }
}

std::shared_ptr<DrainRun> flush(const Engine &e)
{
    if (e->drain) {
        return e->drain;
    }
    auto run = std::make_shared<DrainRun>();
    e->drain = run;
    runDetached(drainLines(e, run), QStringLiteral("pos-flush"));
    return run;
}

// The awaiter is a named local: GCC 12 mishandles a temporary awaiter that owns something.
QCoro::Task<> awaitFlush(Engine e)
{
    DrainAwaiter drain{flush(e)};
    co_await drain;
}

QCoro::Task<> flushFully(Engine e)
{
    while (!e->disposed && e->overlay && !e->overlay->lines.empty()) {
        DrainAwaiter drain{flush(e)};
        co_await drain;
    }
}

using LocalEdit = std::function<void(OfflineCartEngine &, const QString &lineId)>;
using CloudEdit = std::function<QCoro::Task<Json>(const PosApi &, const QString &cartId, const QString &lineId)>;

QCoro::Task<> editPending(Engine e, QString lineId, LocalEdit local, CloudEdit cloud)
{
    if (!e->overlay) {
        co_return;
    }
    const auto &lines = e->overlay->lines;
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const OfflineLine &l) { return l.id == lineId; });
    if (line == lines.end()) {
        co_return;
    }
    const qint64 productId = line->productId;
    const QString optionsKey = optionsKeyOf(line->options);
    local(*e->overlay, lineId);
    publishMerged(e);
    auto flushing = flushFully(e);
    co_await std::move(flushing);
    if (e->disposed) {
        co_return;
    }
    const auto target = lastServerItemFor(e, productId, optionsKey);
    if (!target) {
        co_return;
    }
    const QString targetId = *target;
    auto running = runCart(e, [cloud, targetId](const PosApi &api, const QString &cartId) {
        return cloud(api, cartId, targetId);
    });
    co_await std::move(running);
}

// --- engines and builds -------------------------------------------------------------------------

QCoro::Task<std::vector<Product>> firstProductList(std::shared_ptr<ProductRepository> repository)
{
    auto watch = std::make_shared<Watch<std::vector<Product>>>(repository->watchAll());
    auto promise = std::make_shared<QPromise<std::vector<Product>>>();
    QFuture<std::vector<Product>> future = promise->future();
    promise->start();
    auto done = std::make_shared<bool>(false);
    watch->listen(
        [promise, done](const std::vector<Product> &rows) {
            if (!std::exchange(*done, true)) {
                promise->addResult(rows);
                promise->finish();
            }
        },
        [promise, done](std::exception_ptr error) {
            if (!std::exchange(*done, true)) {
                promise->setException(error);
                promise->finish();
            }
        });
    std::vector<Product> rows = co_await future;
    watch->cancel();
    co_return rows;
}

struct CacheKey {
    QString tenant;
    std::optional<qint64> branch;
};

QCoro::Task<OfflineCartEngine> newEngine(Engine e, std::optional<Json> configuration, CacheKey key)
{
    const PosCacheStore caches(key.tenant, key.branch);
    const Json config = configuration ? *configuration : caches.loadConfig().value_or(Json::object());
    Json products = Json::array();
    if (const auto menu = caches.loadMenu()) {
        if (const Json *list = jsonFind(*menu, "products"); list && list->is_array()) {
            products = *list;
        }
    }
    const OfflineRegisterSettings settings = RegisterCacheStore(key.tenant, key.branch).load();
    QString currency = settings.currency;
    if (const Json *value = jsonValue(config, "currency"); value && !jsonText(*value).isEmpty()) {
        currency = jsonText(*value);
    }
    int precision = settings.precision;
    if (const auto value = wholeOf(config, "currency_precision")) {
        precision = static_cast<int>(*value);
    }
    std::map<qint64, double> prices;
    std::map<qint64, QString> uuids;
    try {
        if (e->disposed) {
            throw std::logic_error("the engine is gone");
        }
        auto repository = e->container->read(productRepositoryProvider);
        auto reading = firstProductList(std::move(repository));
        const std::vector<Product> rows = co_await std::move(reading);
        for (const Product &row : rows) {
            if (row.serverId) {
                prices[*row.serverId] = row.price;
                uuids[*row.serverId] = row.uuid;
            }
        }
    } catch (...) {
        // Sold from the menu's prices.
    }
    co_return OfflineCartEngine(std::move(prices), currency, products, precision, std::move(uuids));
}

OfflineRegisterSettings registerSettingsFrom(const Json &configuration)
{
    OfflineRegisterSettings settings;
    if (const Json *currency = jsonValue(configuration, "currency")) {
        settings.currency = jsonText(*currency);
    } else if (const Json *cart = jsonFind(configuration, "cart")) {
        if (const Json *cartCurrency = nested(*cart, "total", "currency")) {
            settings.currency = jsonText(*cartCurrency);
        }
    }
    if (const auto precision = wholeOf(configuration, "currency_precision")) {
        settings.precision = static_cast<int>(*precision);
    } else if (const Json *cart = jsonFind(configuration, "cart")) {
        if (const Json *p = nested(*cart, "total", "precision"); p && jsonWhole(*p)) {
            settings.precision = static_cast<int>(*jsonWhole(*p));
        }
    }
    settings.branchId = wholeOf(configuration, "branch_id");
    if (const Json *name = nested(configuration, "branch", "name")) {
        settings.branchName = jsonText(*name);
    } else if (const Json *branchName = jsonValue(configuration, "branch_name")) {
        settings.branchName = jsonText(*branchName);
    }
    return settings;
}

QCoro::Task<PosState> offlineBuild(Engine e, CacheKey key)
{
    // Lines tapped online and not sent yet are not sent once the register is offline, and a
    // drain in flight publishes nothing onto the till's own cart.
    resetOverlay(e);
    auto making = newEngine(e, std::nullopt, key);
    OfflineCartEngine engine = co_await std::move(making);
    PosState state;
    state.config = std::make_shared<const Json>(PosCacheStore(key.tenant, key.branch).loadConfig().value_or(Json::object()));
    state.cart = engine.build();
    state.offline = true;
    if (!e->disposed) {
        e->offlineEngine = std::move(engine);
    }
    co_return state;
}

QCoro::Task<> refetch(Engine e)
{
    // An offline cart is the till's own: a cloud cart must not replace it on screen.
    if (!stateOf(e) || isOffline(e)) {
        co_return;
    }
    try {
        auto fetching = posApi(e).getCart(e->cartId);
        const Json answer = co_await std::move(fetching);
        if (e->disposed) {
            co_return;
        }
        const Json *inner = jsonFind(answer, "cart");
        e->serverCart = inner && inner->is_object() ? *inner : answer;
        publishMerged(e);
    } catch (...) {
        // A failed refetch changes nothing.
    }
}

} // namespace

// --- build ------------------------------------------------------------------------------------

QCoro::Task<PosState> PosController::build()
{
    auto building = buildState();
    PosState state = co_await std::move(building);
    if (isMounted() && !engine_->disposed) {
        ++engine_->builds;
    }
    co_return state;
}

QCoro::Task<PosState> PosController::buildState()
{
    engine_ = ref().read(posEngineProvider);
    Engine e = engine_;
    e->current = std::static_pointer_cast<PosController>(shared_from_this());
    auto keep = keepAlive();

    std::weak_ptr<PosEngine> weak = e;
    ref().listen(localeProvider, [weak](const QString &previous, const QString &next) {
        const auto engine = weak.lock();
        if (!engine || engine->disposed || previous == next) {
            return;
        }
        const auto state = stateOf(engine);
        if (!state || state->items().empty()) {
            engine->container->invalidate(posControllerProvider);
        } else {
            runDetached(refetch(engine), QStringLiteral("pos-refetch"));
        }
    });
    const std::optional<qint64> branch = ref().watch(selectedBranchProvider);
    const bool manualOffline = ref().watch(manualOfflineProvider);
    const ApiClient client = ref().read(apiClientProvider);
    const CacheKey key{client.tenantSlug().value_or(QString()), branch};

    if (manualOffline) {
        auto building = offlineBuild(e, key);
        co_return co_await std::move(building);
    }

    Json configuration;
    bool unreachable = false;
    const quint64 publishedBefore = e->publishes;
    try {
        auto fetching = PosApi(client).configuration(e->cartId, branch);
        configuration = co_await std::move(fetching);
    } catch (const ApiException &failure) {
        if (failure.kind() != ApiErrorKind::network) {
            throw;
        }
        unreachable = true;
    }
    if (e->disposed) {
        co_return PosState{};
    }
    if (unreachable) {
        auto building = offlineBuild(e, key);
        co_return co_await std::move(building);
    }
    if (!isMounted() || e->disposed) {
        co_return PosState{};
    }

    RegisterCacheStore(key.tenant, key.branch).save(registerSettingsFrom(configuration));
    e->container->invalidate(offlineRegisterSettingsProvider);
    PosCacheStore(key.tenant, key.branch).saveConfig(configuration);

    const Json *cart = jsonFind(configuration, "cart");
    const Json firstCart = cart && cart->is_object() ? *cart : Json::object();

    std::optional<Json> registerId = present(jsonFind(configuration, "register_id"));
    std::optional<Json> sessionId = present(jsonFind(configuration, "session_id"));
    bool sessionResolved = false;
    if (const auto configBranch = wholeOf(configuration, "branch_id")) {
        try {
            auto looking = PosApi(client).resolveSession(configuration, *configBranch);
            const RegisterSession found = co_await std::move(looking);
            sessionResolved = true;
            sessionId = found.sessionId;
            if (found.registerId) {
                registerId = found.registerId;
            }
        } catch (...) {
            // The configuration's register and session stand.
        }
    }

    auto making = newEngine(e, configuration, key);
    OfflineCartEngine overlay = co_await std::move(making);
    if (!isMounted() || e->disposed) {
        co_return PosState{};
    }
    // An operation that published while this build was under way (a held cart resumed, an
    // order loaded for editing, a tap) moved the register on from the cart the configuration
    // came with: its cart, its lines not sent yet and its edit stay, under the new
    // configuration, register and session.
    if (e->publishes != publishedBefore) {
        if (auto current = stateOf(e)) {
            PosState state = std::move(*current);
            state.config = std::make_shared<const Json>(std::move(configuration));
            state.registerId = std::move(registerId);
            state.sessionId = std::move(sessionId);
            state.sessionResolved = sessionResolved;
            co_return state;
        }
    }
    resetOverlay(e);
    e->serverCart = firstCart;
    e->overlay = std::move(overlay);

    PosState state;
    state.config = std::make_shared<const Json>(std::move(configuration));
    state.cart = firstCart;
    state.registerId = std::move(registerId);
    state.sessionId = std::move(sessionId);
    state.sessionResolved = sessionResolved;
    co_return state;
}

QString PosController::cartId() const
{
    return engine_ ? engine_->cartId : QString();
}

std::optional<QString> PosController::lastOrderNumber() const
{
    return engine_ ? engine_->lastOrderNumber : std::nullopt;
}

std::optional<QString> PosController::lastOfflineOrderUuid() const
{
    return engine_ ? engine_->lastOfflineOrderUuid : std::nullopt;
}

std::optional<PosState> PosController::current() const
{
    return engine_ ? stateOf(engine_) : std::nullopt;
}

QCoro::Task<> PosController::refetchCart()
{
    return refetch(engine_);
}

// --- cart changes ----------------------------------------------------------------------------------

namespace {

QCoro::Task<> addItemOp(Engine e, qint64 productId, qint64 qty, Json options)
{
    if (isOffline(e)) {
        applyOffline(e, [&](OfflineCartEngine &engine) { engine.addItem(productId, options, qty); });
        co_return;
    }
    if (!e->overlay) {
        auto running = runCart(e, [productId, qty, options](const PosApi &api, const QString &cartId) {
            return api.addItem(cartId, productId, qty, options);
        });
        co_await std::move(running);
        co_return;
    }
    e->overlay->addItem(productId, options, qty);
    publishMerged(e);
    scheduleFlush(e);
}

QCoro::Task<> removeItemOp(Engine e, QString lineId)
{
    if (isOffline(e)) {
        applyOffline(e, [&](OfflineCartEngine &engine) { engine.remove(lineId); });
        co_return;
    }
    if (isPending(e, lineId)) {
        e->overlay->remove(lineId);
        publishMerged(e);
        co_return;
    }
    const QString target = serverId(e, lineId);
    auto running = runCart(e, [target](const PosApi &api, const QString &cartId) { return api.removeItem(cartId, target); });
    co_await std::move(running);
}

QCoro::Task<> setQtyOp(Engine e, QString lineId, qint64 qty)
{
    if (isOffline(e)) {
        applyOffline(e, [&](OfflineCartEngine &engine) { engine.setQty(lineId, qty); });
        co_return;
    }
    if (isPending(e, lineId)) {
        e->overlay->setQty(lineId, qty);
        publishMerged(e);
        scheduleFlush(e);
        co_return;
    }
    if (qty <= 0) {
        auto removing = removeItemOp(e, lineId);
        co_await std::move(removing);
        co_return;
    }
    const QString target = serverId(e, lineId);
    auto running = runCart(e, [target, qty](const PosApi &api, const QString &cartId) {
        return api.updateItem(cartId, target, qty);
    });
    co_await std::move(running);
}

QCoro::Task<> lineEditOp(Engine e, QString lineId, LocalEdit local, CloudEdit cloud)
{
    if (isOffline(e)) {
        applyOffline(e, [&](OfflineCartEngine &engine) { local(engine, lineId); });
        co_return;
    }
    if (isPending(e, lineId)) {
        auto editing = editPending(e, lineId, local, cloud);
        co_await std::move(editing);
        co_return;
    }
    const QString target = serverId(e, lineId);
    auto running = runCart(e, [cloud, target](const PosApi &api, const QString &cartId) { return cloud(api, cartId, target); });
    co_await std::move(running);
}

// The first entry of the configuration's list whose id is `id`.
std::optional<Json> configEntry(const Engine &e, const char *list, qint64 id)
{
    const auto state = stateOf(e);
    if (!state) {
        return std::nullopt;
    }
    for (const Json &entry : state->configList(list)) {
        if (wholeOf(entry, "id") == id) {
            return entry;
        }
    }
    return std::nullopt;
}

// Online: every pending line first, then the cart request.
QCoro::Task<> flushThenRun(Engine e, CartRequest request)
{
    auto flushing = flushFully(e);
    co_await std::move(flushing);
    if (e->disposed) {
        co_return;
    }
    auto running = runCart(e, std::move(request));
    co_await std::move(running);
}

QCoro::Task<> addCustomerOp(Engine e, qint64 customerId)
{
    if (isOffline(e)) {
        const auto customer = configEntry(e, "customers", customerId);
        applyOffline(e, [&](OfflineCartEngine &engine) { engine.customer = customer; });
        co_return;
    }
    auto running = flushThenRun(e, [customerId](const PosApi &api, const QString &cartId) {
        return api.addCustomer(cartId, customerId);
    });
    co_await std::move(running);
}

// Puts the customer first in the configuration's customers, dropping an older entry of its id.
void putCustomerFirst(const Engine &e, const Json &entry)
{
    auto state = stateOf(e);
    if (!state) {
        return;
    }
    Json config = state->configMap();
    Json customers = Json::array({entry});
    const Json *id = jsonFind(entry, "id");
    if (const Json *former = jsonFind(config, "customers"); former && former->is_array()) {
        for (const Json &customer : *former) {
            const Json *formerId = jsonFind(customer, "id");
            const bool same = id && formerId && jsonWhole(*formerId) && jsonWhole(*formerId) == jsonWhole(*id);
            if (!same) {
                customers.push_back(customer);
            }
        }
    }
    config["customers"] = std::move(customers);
    state->config = std::make_shared<const Json>(std::move(config));
    publish(e, *state);
}

QCoro::Task<Json> createCustomerOp(Engine e, QString address, QString countryIsoCode, QString name, QString phone,
                                   std::optional<qint64> deliveryZoneId)
{
    if (isOffline(e)) {
        auto repository = e->container->read(customerRepositoryProvider);
        auto creating = repository->create(name, phone, countryIsoCode, address);
        const CustomerRow row = co_await std::move(creating);
        const qint64 localId = localCustomerId(row.uuid);
        const Json customer{{"id", localId},
                            {"uuid", row.uuid.toStdString()},
                            {"name", name.toStdString()},
                            {"phone", phone.toStdString()},
                            {"address", address.toStdString()}};
        if (!e->disposed && stateOf(e)) {
            putCustomerFirst(e, customer);
            applyOffline(e, [&](OfflineCartEngine &engine) { engine.customer = customer; });
        }
        if (!e->disposed) {
            runDetached(e->container->notifier(syncControllerProvider).syncNow(), QStringLiteral("pos-sync"));
        }
        co_return customer;
    }
    Json body{{"name", name.toStdString()}, {"phone", phone.toStdString()}, {"phone_country_iso_code", countryIsoCode.toStdString()}};
    if (!address.trimmed().isEmpty()) {
        body["address"] = address.trimmed().toStdString();
    }
    if (deliveryZoneId) {
        body["delivery_zone_id"] = *deliveryZoneId;
    }
    body["customer_type"] = "regular";
    body["is_active"] = true;
    auto creating = posApi(e).createCustomer(std::move(body));
    const Json answer = co_await std::move(creating);
    const auto id = wholeOf(answer, "id");
    if (id && !e->disposed && stateOf(e)) {
        const auto text = [&](const char *key) -> std::optional<Json> { return present(jsonFind(answer, key)); };
        Json entry{{"id", *id}};
        entry["name"] = text("name").value_or(Json(name.toStdString()));
        entry["phone"] = text("national_phone").value_or(text("phone").value_or(Json(phone.toStdString())));
        entry["address"] = text("address").value_or(Json(address.toStdString()));
        entry["delivery_zone_id"] = text("delivery_zone_id").value_or(deliveryZoneId ? Json(*deliveryZoneId) : Json());
        putCustomerFirst(e, entry);
        auto attaching = addCustomerOp(e, *id);
        co_await std::move(attaching);
    }
    co_return answer;
}

QCoro::Task<> attachExistingCustomerOp(Engine e, Json customer)
{
    const auto id = wholeOf(customer, "id");
    if (!id || *id < 0) {
        co_return;
    }
    if (stateOf(e)) {
        const auto text = [&](const char *key) -> std::optional<Json> { return present(jsonFind(customer, key)); };
        Json entry{{"id", *id}};
        entry["name"] = text("name").value_or(Json(""));
        entry["phone"] = text("national_phone").value_or(text("phone").value_or(Json("")));
        entry["address"] = text("address").value_or(Json(""));
        if (const auto zone = text("delivery_zone_id")) {
            entry["delivery_zone_id"] = *zone;
        }
        putCustomerFirst(e, entry);
    }
    auto attaching = addCustomerOp(e, *id);
    co_await std::move(attaching);
}

QCoro::Task<> addCustomerFromOp(Engine e, Json customer)
{
    if (isOffline(e)) {
        applyOffline(e, [&](OfflineCartEngine &engine) { engine.customer = customer; });
        co_return;
    }
    const auto id = wholeOf(customer, "id");
    if (!id || *id < 0) {
        co_return;
    }
    auto attaching = addCustomerOp(e, *id);
    co_await std::move(attaching);
}

} // namespace

QCoro::Task<> PosController::addItem(qint64 productId, qint64 qty, Json options)
{
    return addItemOp(engine_, productId, qty, std::move(options));
}

QCoro::Task<> PosController::setQty(QString lineId, qint64 qty)
{
    return setQtyOp(engine_, std::move(lineId), qty);
}

QCoro::Task<> PosController::removeItem(QString lineId)
{
    return removeItemOp(engine_, std::move(lineId));
}

QCoro::Task<> PosController::setItemPrice(QString lineId, std::optional<double> price)
{
    return lineEditOp(
        engine_, std::move(lineId), [price](OfflineCartEngine &engine, const QString &id) { engine.setPriceOverride(id, price); },
        [price](const PosApi &api, const QString &cartId, const QString &id) { return api.setItemPrice(cartId, id, price); });
}

QCoro::Task<> PosController::setItemNote(QString lineId, std::optional<QString> note)
{
    return lineEditOp(
        engine_, std::move(lineId), [note](OfflineCartEngine &engine, const QString &id) { engine.setNote(id, note); },
        [note](const PosApi &api, const QString &cartId, const QString &id) { return api.setItemNote(cartId, id, note); });
}

QCoro::Task<> PosController::setItemTakeaway(QString lineId, bool takeaway)
{
    return lineEditOp(
        engine_, std::move(lineId),
        [takeaway](OfflineCartEngine &engine, const QString &id) { engine.setTakeaway(id, takeaway); },
        [takeaway](const PosApi &api, const QString &cartId, const QString &id) {
            return api.setItemTakeaway(cartId, id, takeaway);
        });
}

QCoro::Task<> PosController::addCustomer(qint64 customerId)
{
    return addCustomerOp(engine_, customerId);
}

QCoro::Task<> PosController::removeCustomer()
{
    if (isOffline(engine_)) {
        applyOffline(engine_, [](OfflineCartEngine &engine) { engine.customer.reset(); });
        return nothing();
    }
    return flushThenRun(engine_, [](const PosApi &api, const QString &cartId) { return api.removeCustomer(cartId); });
}

QCoro::Task<Json> PosController::createCustomer(QString address, QString countryIsoCode, QString name, QString phone,
                                                std::optional<qint64> deliveryZoneId)
{
    return createCustomerOp(engine_, std::move(address), std::move(countryIsoCode), std::move(name), std::move(phone),
                            deliveryZoneId);
}

QCoro::Task<> PosController::attachExistingCustomer(Json customer)
{
    return attachExistingCustomerOp(engine_, std::move(customer));
}

QCoro::Task<> PosController::addCustomerFrom(Json customer)
{
    return addCustomerFromOp(engine_, std::move(customer));
}

QCoro::Task<> PosController::applyDiscount(qint64 discountId)
{
    if (isOffline(engine_)) {
        const auto discount = configEntry(engine_, "discounts", discountId);
        applyOffline(engine_, [&](OfflineCartEngine &engine) { engine.discount = discount; });
        return nothing();
    }
    return flushThenRun(engine_, [discountId](const PosApi &api, const QString &cartId) {
        return api.applyDiscount(cartId, discountId);
    });
}

QCoro::Task<> PosController::removeDiscount()
{
    if (isOffline(engine_)) {
        applyOffline(engine_, [](OfflineCartEngine &engine) { engine.discount.reset(); });
        return nothing();
    }
    return runCart(engine_, [](const PosApi &api, const QString &cartId) { return api.removeDiscount(cartId); });
}

QCoro::Task<> PosController::applyVoucher(QString code)
{
    if (isOffline(engine_)) {
        if (const auto state = stateOf(engine_)) {
            publish(engine_, state->copyWith(std::nullopt, QString::fromLatin1(kVoucherOffline)));
        }
        return nothing();
    }
    return flushThenRun(engine_, [code](const PosApi &api, const QString &cartId) { return api.applyVoucher(cartId, code); });
}

QCoro::Task<> PosController::setDeliveryZone(qint64 zoneId)
{
    if (isOffline(engine_)) {
        const auto zone = configEntry(engine_, "delivery_zones", zoneId);
        applyOffline(engine_, [&](OfflineCartEngine &engine) { engine.deliveryZone = zone; });
        return nothing();
    }
    return flushThenRun(engine_, [zoneId](const PosApi &api, const QString &cartId) {
        return api.setDeliveryZone(cartId, zoneId);
    });
}

QCoro::Task<> PosController::setOrderType(QString type)
{
    if (isOffline(engine_)) {
        return nothing();
    }
    return flushThenRun(engine_, [type](const PosApi &api, const QString &cartId) { return api.setOrderType(cartId, type); });
}

QCoro::Task<> PosController::clearCart()
{
    if (isOffline(engine_)) {
        applyOffline(engine_, [](OfflineCartEngine &engine) { engine.clear(); });
        return nothing();
    }
    resetOverlay(engine_);
    return runCart(engine_, [](const PosApi &api, const QString &cartId) { return api.clearCart(cartId); });
}

// --- submit, hold, resume, edits ------------------------------------------------------------------

std::optional<std::vector<Json>> roundItemsFromEditDiff(const std::map<QString, qint64> &baseline, const Json &cart)
{
    std::vector<Json> round;
    std::set<QString> seen;
    const Json *items = jsonFind(cart, "items");
    if (items && items->is_array()) {
        for (const Json &line : *items) {
            const Json *idValue = jsonFind(line, "id");
            const QString id = idValue ? jsonText(*idValue) : QStringLiteral("null");
            seen.insert(id);
            const qint64 qty = wholeOf(line, "qty").value_or(0);
            const auto base = baseline.find(id);
            const qint64 before = base != baseline.end() ? base->second : 0;
            if (const Json *actions = jsonFind(line, "actions"); actions && actions->is_array() && !actions->empty()) {
                return std::nullopt;
            }
            if (qty < before) {
                return std::nullopt;
            }
            if (qty == before) {
                continue;
            }
            const Json *productId = nested(line, "item", "id");
            const std::optional<qint64> product = productId ? jsonWhole(*productId) : std::nullopt;
            if (!product) {
                return std::nullopt;
            }
            Json options = Json::object();
            if (const Json *chosen = jsonFind(line, "options"); chosen && chosen->is_object()) {
                for (const auto &[key, entry] : chosen->items()) {
                    if (!entry.is_object()) {
                        continue;
                    }
                    const auto optionId = wholeOf(entry, "id");
                    if (!optionId) {
                        return std::nullopt;
                    }
                    Json valueIds = Json::array();
                    if (const Json *values = jsonFind(entry, "values"); values && values->is_array()) {
                        for (const Json &value : *values) {
                            const auto valueId = value.is_object() ? wholeOf(value, "id") : std::nullopt;
                            if (!valueId) {
                                return std::nullopt;
                            }
                            valueIds.push_back(*valueId);
                        }
                    }
                    options[QString::number(*optionId).toStdString()] = std::move(valueIds);
                }
            }
            Json item{{"product_id", *product}, {"qty", qty - before}};
            if (!options.empty()) {
                item["options"] = std::move(options);
            }
            if (const Json *note = jsonFind(line, "note"); note && note->is_string() && !note->get<std::string>().empty()) {
                item["note"] = *note;
            }
            if (const Json *takeaway = jsonFind(line, "is_takeaway"); takeaway && takeaway->is_boolean() && takeaway->get<bool>()) {
                item["is_takeaway"] = true;
            }
            round.push_back(std::move(item));
        }
    }
    for (const auto &[id, qty] : baseline) {
        if (!seen.count(id)) {
            return std::nullopt;
        }
    }
    if (round.empty()) {
        return std::nullopt;
    }
    return round;
}

namespace {

QCoro::Task<std::optional<QString>> submitOffline(Engine e, QString action, QString orderType)
{
    const auto state = stateOf(e);
    if (!state || !e->offlineEngine || e->offlineEngine->isEmpty()) {
        co_return std::nullopt;
    }
    const ApiClient client = e->container->read(apiClientProvider);
    const OfflineRegisterSettings settings =
        RegisterCacheStore(client.tenantSlug().value_or(QString()), e->container->read(selectedBranchProvider)).load();
    const OfflineCartEngine &cart = *e->offlineEngine;

    std::optional<qint64> customerId;
    QString customerUuid;
    QString customerName;
    if (cart.customer) {
        customerId = wholeOf(*cart.customer, "id");
        if (const Json *uuid = jsonValue(*cart.customer, "uuid")) {
            customerUuid = jsonText(*uuid);
        }
        if (const Json *name = jsonValue(*cart.customer, "name")) {
            customerName = jsonText(*name);
        }
    }
    std::vector<NewSaleLine> lines;
    for (const OfflineLine &line : cart.lines) {
        lines.push_back(NewSaleLine{line.productUuid.value_or(line.id), line.name, static_cast<double>(line.qty),
                                    line.unitPrice(), 0.0});
    }
    // The delivery fee is a line of the sale, so the sale's total, the cart's total and the
    // cash tender are the same amount.
    const double fee = cart.deliveryFee();
    if (fee > 0) {
        const Json *zoneName = jsonValue(*cart.deliveryZone, "name");
        lines.push_back(NewSaleLine{std::nullopt, zoneName ? jsonText(*zoneName) : QStringLiteral("Delivery"), 1.0, fee, 0.0});
    }
    const bool paid = action == QLatin1String(kPayAndFire);
    std::vector<NewSaleTender> tenders;
    if (paid) {
        tenders.push_back(NewSaleTender{QStringLiteral("cash"), cart.totalAmount(), settings.storageCurrency()});
    }
    SaleOptions options;
    options.discount = cart.discountAmount();
    options.status = paid ? QStringLiteral("completed") : QStringLiteral("confirmed");
    if (customerUuid.isEmpty() && customerId && *customerId >= 1) {
        options.customerId = customerId;
    }
    if (!customerUuid.isEmpty()) {
        options.customerUuid = customerUuid;
    }
    if (!customerName.isEmpty()) {
        options.customerName = customerName;
    }
    auto repository = e->container->read(orderRepositoryProvider);
    auto writing = repository->createSale(settings.branchId, settings.storageCurrency(), std::move(lines),
                                          std::move(tenders), orderType, options);
    const OrderRow order = co_await std::move(writing);
    if (e->disposed) {
        co_return std::nullopt;
    }
    e->lastOfflineOrderUuid = order.uuid;
    applyOffline(e, [](OfflineCartEngine &engine) { engine.clear(); });
    runDetached(e->container->notifier(syncControllerProvider).syncNow(), QStringLiteral("pos-sync"));
    if (order.referenceNo && !order.referenceNo->isEmpty()) {
        co_return *order.referenceNo;
    }
    co_return QStringLiteral("OFFLINE-") + order.uuid.left(8).toUpper();
}

QCoro::Task<std::optional<QString>> submitOp(Engine e, QString action, QString orderType, QString notes,
                                             std::optional<qint64> tableId)
{
    const auto state = stateOf(e);
    if (!state) {
        co_return std::nullopt;
    }
    e->lastOrderNumber.reset();
    if (state->offline) {
        auto submitting = submitOffline(e, action, orderType);
        co_return co_await std::move(submitting);
    }
    auto flushing = flushFully(e);
    co_await std::move(flushing);
    if (e->disposed) {
        co_return std::nullopt;
    }
    const Json &config = state->configMap();
    const auto branch = wholeOf(config, "branch_id");
    const auto menu = wholeOf(config, "menu_id");
    const std::optional<Json> registerId = state->registerId ? state->registerId : present(jsonFind(config, "register_id"));
    const std::optional<Json> sessionId = state->sessionId ? state->sessionId : present(jsonFind(config, "session_id"));
    if (!state->sessionId && state->sessionResolved) {
        throw noSession(e);
    }
    const QString cartId = e->cartId;
    if (!e->submitId || e->submitId->cartId != cartId || e->submitId->editingOrderId != state->editingOrderId) {
        e->submitId = PosEngine::SubmitId{newUuid(), cartId, state->editingOrderId};
    }
    const QString uuid = e->submitId->uuid;
    Json body{{"uuid", uuid.toStdString()},
              {"submit_action", action.toStdString()},
              {"type", orderType.toStdString()},
              {"branch_id", branch ? Json(*branch) : Json()},
              {"menu_id", menu ? Json(*menu) : Json()},
              {"register_id", registerId ? *registerId : Json("")},
              {"session_id", sessionId ? *sessionId : Json("")}};
    if (tableId) {
        body["table_id"] = *tableId;
    }
    if (!notes.isEmpty()) {
        body["notes"] = notes.toStdString();
    }
    const PosApi api = posApi(e);
    Json answer;
    if (!state->editingOrderId) {
        auto sending = api.submitOrder(cartId, std::move(body));
        answer = co_await std::move(sending);
    } else if (const auto round = roundItemsFromEditDiff(state->editBaseline.value_or(std::map<QString, qint64>{}),
                                                         state->cart)) {
        auto sending = api.addOrderRound(*state->editingOrderId, Json{{"round_uuid", uuid.toStdString()}, {"items", *round}});
        answer = co_await std::move(sending);
    } else {
        auto sending = api.updateOrder(cartId, *state->editingOrderId, std::move(body));
        answer = co_await std::move(sending);
    }
    if (e->disposed) {
        co_return std::nullopt;
    }
    e->submitId.reset();
    const Json *number = jsonValue(answer, "order_number");
    e->lastOrderNumber = number ? std::optional<QString>(jsonText(*number)) : std::nullopt;
    e->container->invalidate(posControllerProvider);
    for (const char *key : {"order_id", "id", "reference_no"}) {
        if (const Json *value = jsonValue(answer, key)) {
            co_return jsonText(*value);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<> holdOp(Engine e, QString label, QString orderType, std::optional<Json> table)
{
    const auto state = stateOf(e);
    if (!state || state->items().empty()) {
        co_return;
    }
    if (!state->offline) {
        auto flushing = awaitFlush(e);
        co_await std::move(flushing);
    } else {
        if (!e->offlineEngine) {
            co_return;
        }
        e->heldLines[e->cartId] = e->offlineEngine->lines;
        e->heldDiscounts[e->cartId] = e->offlineEngine->discount;
        e->heldCustomers[e->cartId] = e->offlineEngine->customer;
    }
    if (e->disposed) {
        co_return;
    }
    e->container->notifier(heldCartsProvider)
        .add(HeldCart{e->cartId, label, state->itemCount(), state->fmt("total"), orderType, table,
                      Clock::now()});
    e->cartId = newUuid();
    e->container->invalidate(posControllerProvider);
}

QCoro::Task<> resumeHeldOp(Engine e, HeldCart held)
{
    const auto state = stateOf(e);
    if (!state) {
        co_return;
    }
    if (state->offline) {
        if (!e->offlineEngine) {
            co_return;
        }
        e->cartId = held.id;
        e->offlineEngine->lines = e->heldLines.count(held.id) ? e->heldLines[held.id] : std::vector<OfflineLine>{};
        e->offlineEngine->discount = e->heldDiscounts.count(held.id) ? e->heldDiscounts[held.id] : std::nullopt;
        e->offlineEngine->customer = e->heldCustomers.count(held.id) ? e->heldCustomers[held.id] : std::nullopt;
        e->heldLines.erase(held.id);
        e->heldDiscounts.erase(held.id);
        e->heldCustomers.erase(held.id);
        publish(e, state->copyWith(e->offlineEngine->build()));
    } else {
        auto flushing = flushFully(e);
        co_await std::move(flushing);
        if (e->disposed) {
            co_return;
        }
        // The engine moves to the held cart only once the cloud gave it: a failed request
        // leaves the open cart the one every operation acts on.
        auto fetching = posApi(e).getCart(held.id);
        Json answer = co_await std::move(fetching);
        if (e->disposed) {
            co_return;
        }
        // The cart read answers the cart or a map holding it under "cart", as for the refetch.
        const Json *inner = jsonFind(answer, "cart");
        Json cart = inner && inner->is_object() ? *inner : std::move(answer);
        e->cartId = held.id;
        resetOverlay(e);
        e->serverCart = cart;
        PosState next;
        next.config = state->config;
        next.cart = std::move(cart);
        next.registerId = state->registerId;
        next.sessionId = state->sessionId;
        next.sessionResolved = state->sessionResolved;
        publish(e, next);
    }
    e->container->notifier(heldCartsProvider).remove(held.id);
}

QCoro::Task<> discardHeldOp(Engine e, HeldCart held)
{
    if (isOffline(e)) {
        e->heldLines.erase(held.id);
        e->heldDiscounts.erase(held.id);
        e->heldCustomers.erase(held.id);
    } else {
        try {
            auto clearing = posApi(e).clearCart(held.id);
            co_await std::move(clearing);
        } catch (...) {
            // The held cart leaves the list in any case.
        }
    }
    if (!e->disposed) {
        e->container->notifier(heldCartsProvider).remove(held.id);
    }
}

QCoro::Task<Json> beginEditOp(Engine e, Json orderId)
{
    const auto state = stateOf(e);
    if (!state) {
        co_return Json::object();
    }
    auto flushing = flushFully(e);
    co_await std::move(flushing);
    if (e->disposed) {
        co_return Json::object();
    }
    auto loading = posApi(e).editOrder(e->cartId, orderId);
    Json answer = co_await std::move(loading);
    if (e->disposed) {
        co_return answer;
    }
    const Json *cartValue = jsonFind(answer, "cart");
    Json cart = cartValue && cartValue->is_object() ? *cartValue : Json::object();
    const Json *reference = nested(answer, "order", "reference_no");
    resetOverlay(e);
    e->serverCart = cart;
    std::map<QString, qint64> baseline;
    if (const Json *items = jsonFind(cart, "items"); items && items->is_array()) {
        for (const Json &line : *items) {
            const Json *id = jsonFind(line, "id");
            baseline[id ? jsonText(*id) : QStringLiteral("null")] = wholeOf(line, "qty").value_or(0);
        }
    }
    PosState next;
    next.config = state->config;
    next.cart = std::move(cart);
    next.registerId = state->registerId;
    next.sessionId = state->sessionId;
    next.sessionResolved = state->sessionResolved;
    next.editingOrderId = orderId;
    next.editingReferenceNo = reference ? std::optional<QString>(jsonText(*reference)) : std::nullopt;
    next.editBaseline = std::move(baseline);
    publish(e, next);
    co_return answer;
}

} // namespace

namespace {

QCoro::Task<std::optional<QString>> singleFlightSubmit(Engine e, QString action, QString orderType, QString notes,
                                                       std::optional<qint64> tableId)
{
    if (const auto flight = e->submitFlight; flight && flight->cartId == e->cartId) {
        auto waiting = flight->done.lock();
        const AsyncMutex::Lock joined = co_await std::move(waiting);
        if (flight->failure) {
            std::rethrow_exception(flight->failure);
        }
        // A copy: QCoro moves from an lvalue given to co_return.
        std::optional<QString> reference = flight->reference;
        co_return reference;
    }
    auto flight = std::make_shared<PosEngine::SubmitFlight>();
    flight->cartId = e->cartId;
    e->submitFlight = flight;
    {
        auto locking = flight->done.lock(); // free: taken at once
        flight->holding = co_await std::move(locking);
    }
    try {
        auto submitting = submitOp(e, std::move(action), std::move(orderType), std::move(notes), tableId);
        flight->reference = co_await std::move(submitting);
    } catch (...) {
        flight->failure = std::current_exception();
    }
    if (e->submitFlight == flight) {
        e->submitFlight.reset();
    }
    flight->holding.release();
    if (flight->failure) {
        std::rethrow_exception(flight->failure);
    }
    std::optional<QString> reference = flight->reference;
    co_return reference;
}

} // namespace

QCoro::Task<std::optional<QString>> PosController::submit(QString action, QString orderType, QString notes,
                                                          std::optional<qint64> tableId)
{
    return singleFlightSubmit(engine_, std::move(action), std::move(orderType), std::move(notes), tableId);
}

QCoro::Task<> PosController::hold(QString label, QString orderType, std::optional<Json> table)
{
    return holdOp(engine_, std::move(label), std::move(orderType), std::move(table));
}

QCoro::Task<> PosController::resumeHeld(HeldCart held)
{
    return resumeHeldOp(engine_, std::move(held));
}

QCoro::Task<> PosController::discardHeld(HeldCart held)
{
    return discardHeldOp(engine_, std::move(held));
}

QCoro::Task<Json> PosController::beginEdit(Json orderId)
{
    return beginEditOp(engine_, std::move(orderId));
}

void PosController::cancelEdit()
{
    if (engine_ && !engine_->disposed) {
        engine_->container->invalidate(posControllerProvider);
    }
}

// --- orders, sessions, cash, tables ----------------------------------------------------------------

namespace {

// The register of the state, else of the configuration; neither: the no-register refusal.
Json registerOnly(const Engine &e)
{
    const auto state = stateOf(e);
    if (state) {
        if (state->registerId) {
            return *state->registerId;
        }
        if (const auto configured = present(jsonFind(state->configMap(), "register_id"))) {
            return *configured;
        }
    }
    throw noRegister(e);
}

// The register and the session of the state; refusals when either is missing.
std::pair<Json, Json> registerAndSession(const Engine &e)
{
    const auto state = stateOf(e);
    if (!state || !state->registerId) {
        throw noRegister(e);
    }
    if (!state->sessionId) {
        throw noSession(e);
    }
    return {*state->registerId, *state->sessionId};
}

// The engine as the session operations see it: its API, its register, its publishing.
sessions::SessionHost sessionHost(const Engine &e)
{
    return sessions::SessionHost{
        [e]() { return posApi(e); },
        [e]() { return e->disposed; },
        [e]() {
            const auto now = stateOf(e);
            return now ? now->registerId : std::nullopt;
        },
        [e](std::optional<Json> registerId, std::optional<Json> sessionId) {
            if (const auto state = stateOf(e)) {
                publish(e, state->withSession(std::move(registerId), std::move(sessionId)));
            }
        },
    };
}

QCoro::Task<> payOrderOp(Engine e, Json orderId, orders::Payment payment)
{
    std::tie(payment.registerId, payment.sessionId) = registerAndSession(e);
    auto paying = orders::pay(posApi(e), std::move(orderId), std::move(payment));
    co_await std::move(paying);
}

QCoro::Task<> reverseOrderOp(Engine e, bool refund, Json orderId, orders::Reversal reversal)
{
    reversal.registerId = registerOnly(e);
    auto sending = refund ? orders::refund(posApi(e), std::move(orderId), std::move(reversal))
                          : orders::cancel(posApi(e), std::move(orderId), std::move(reversal));
    co_await std::move(sending);
}

QCoro::Task<SessionOpening> openSessionOp(Engine e, std::optional<QString> notes, std::optional<double> openingFloat,
                                          std::optional<Json> registerId)
{
    const auto state = stateOf(e);
    const auto branch = state ? wholeOf(state->configMap(), "branch_id") : std::nullopt;
    if (!state || !branch) {
        throw noRegister(e);
    }
    if (registerId && registerId->is_null()) {
        registerId.reset();
    }
    auto opening = sessions::open(sessionHost(e), *branch, std::move(notes), openingFloat, std::move(registerId),
                                  state->registerId);
    co_return co_await std::move(opening);
}

QCoro::Task<> refreshSessionOp(Engine e)
{
    const auto state = stateOf(e);
    if (!state || state->offline) {
        co_return;
    }
    const auto branch = wholeOf(state->configMap(), "branch_id");
    const std::optional<Json> registerId =
        state->registerId ? state->registerId : present(jsonFind(state->configMap(), "register_id"));
    if (!registerId) {
        co_return;
    }
    auto refreshing = sessions::refresh(sessionHost(e), *registerId, branch);
    co_await std::move(refreshing);
}

QCoro::Task<std::optional<Json>> sessionDetailOp(Engine e)
{
    const auto state = stateOf(e);
    if (!state || !state->sessionId) {
        co_return std::nullopt;
    }
    auto reading = sessions::detail(sessionHost(e), *state->sessionId, state->registerId);
    co_return co_await std::move(reading);
}

QCoro::Task<> recordCashMovementOp(Engine e, CashMovementRecord record)
{
    if (isOffline(e)) {
        const ApiClient client = e->container->read(apiClientProvider);
        const OfflineRegisterSettings settings =
            RegisterCacheStore(client.tenantSlug().value_or(QString()), e->container->read(selectedBranchProvider)).load();
        NewCashMovement movement;
        movement.branchId = settings.branchId;
        movement.currency = settings.storageCurrency();
        movement.direction = record.direction;
        movement.reason = record.reason;
        movement.amount = record.amount;
        movement.reference = record.reference && !record.reference->isEmpty() ? record.reference : std::nullopt;
        movement.notes = record.notes && !record.notes->isEmpty() ? record.notes : std::nullopt;
        auto writing = e->container->read(cashMovementRepositoryProvider)->create(std::move(movement));
        co_await std::move(writing);
        if (!e->disposed) {
            runDetached(e->container->notifier(syncControllerProvider).syncNow(), QStringLiteral("pos-sync"));
        }
        co_return;
    }
    auto sending = sessions::recordCashMovement(posApi(e), registerOnly(e), std::move(record));
    co_await std::move(sending);
}

QCoro::Task<> mergeTableOp(Engine e, qint64 tableId, std::vector<qint64> tableIds, QString type)
{
    auto [registerId, sessionId] = registerAndSession(e);
    const auto state = stateOf(e);
    auto merging = tables::merge(posApi(e), tableId, std::move(tableIds), std::move(type),
                                 wholeOf(state->configMap(), "branch_id"), std::move(registerId), std::move(sessionId));
    co_await std::move(merging);
}

} // namespace

QCoro::Task<> PosController::payOrder(Json orderId, std::optional<double> cashGiven, std::optional<double> change,
                                      QString mode, Json payments, bool withPrint)
{
    return payOrderOp(engine_, std::move(orderId),
                      orders::Payment{{}, {}, cashGiven, change, std::move(mode), std::move(payments), withPrint});
}

QCoro::Task<> PosController::refundOrder(Json orderId, QString note, Json reasonId, std::optional<QString> refundMethod)
{
    return reverseOrderOp(engine_, true, std::move(orderId),
                          orders::Reversal{{}, std::move(note), std::move(reasonId), std::move(refundMethod)});
}

QCoro::Task<> PosController::cancelOrder(Json orderId, QString note, Json reasonId, std::optional<QString> refundMethod)
{
    return reverseOrderOp(engine_, false, std::move(orderId),
                          orders::Reversal{{}, std::move(note), std::move(reasonId), std::move(refundMethod)});
}

QCoro::Task<Json> PosController::moveStatus(Json orderId)
{
    return posApi(engine_).moveToNextStatus(std::move(orderId));
}

QCoro::Task<Json> PosController::markServed(Json orderId)
{
    return posApi(engine_).markServed(std::move(orderId));
}

QCoro::Task<Json> PosController::showOrder(Json orderId)
{
    return posApi(engine_).showOrder(std::move(orderId));
}

QCoro::Task<std::vector<Json>> PosController::reasons(QString type)
{
    return posApi(engine_).reasons(std::move(type));
}

QCoro::Task<Json> PosController::paymentMeta(Json orderId)
{
    return posApi(engine_).paymentMeta(std::move(orderId));
}

QCoro::Task<SessionOpening> PosController::openSession(std::optional<QString> notes, std::optional<double> openingFloat,
                                                       std::optional<Json> registerId)
{
    return openSessionOp(engine_, std::move(notes), openingFloat, std::move(registerId));
}

QCoro::Task<> PosController::refreshSession()
{
    return refreshSessionOp(engine_);
}

QCoro::Task<std::optional<Json>> PosController::sessionDetail()
{
    return sessionDetailOp(engine_);
}

QCoro::Task<> PosController::recordCashMovement(CashMovementRecord record)
{
    return recordCashMovementOp(engine_, std::move(record));
}

QCoro::Task<> PosController::splitTable(qint64 tableId)
{
    return posApi(engine_).splitTable(tableId);
}

QCoro::Task<> PosController::makeTableAvailable(qint64 tableId)
{
    return posApi(engine_).makeTableAvailable(tableId);
}

QCoro::Task<> PosController::reserveTable(qint64 tableId)
{
    return posApi(engine_).reserveTable(tableId);
}

QCoro::Task<> PosController::transferTable(qint64 tableId, qint64 targetTableId)
{
    return posApi(engine_).transferTable(tableId, targetTableId);
}

QCoro::Task<> PosController::assignTableWaiter(qint64 tableId, std::optional<Json> waiterId)
{
    return posApi(engine_).assignTableWaiter(tableId, std::move(waiterId));
}

QCoro::Task<> PosController::mergeTable(qint64 tableId, std::vector<qint64> tableIds, QString type)
{
    return mergeTableOp(engine_, tableId, std::move(tableIds), std::move(type));
}

QCoro::Task<Json> PosController::getMergeMeta(qint64 tableId)
{
    return posApi(engine_).getMergeMeta(tableId);
}

AsyncNotifierProvider<PosController> posControllerProvider(QStringLiteral("posController"));

QString posCartId(ProviderContainer &container)
{
    return container.read(posEngineProvider)->cartId;
}

QString registerCartId(ProviderContainer &container)
{
    return posCartId(container);
}

std::optional<qint64> posBranchId(ProviderContainer &container)
{
    const AsyncValue<PosState> value = container.read(posControllerProvider);
    const PosState *state = value.valueOrNull();
    return state ? wholeOf(state->configMap(), "branch_id") : std::nullopt;
}

qint64 localCustomerId(const QString &uuid)
{
    // FNV-1a over the UTF-8 text: the same id on every run and every till.
    quint32 hash = 2166136261u;
    for (const char byte : uuid.toUtf8()) {
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    return -static_cast<qint64>(hash & 0x7FFFFFFFu) - 1;
}

// --- providers beside the engine ---------------------------------------------------------------------

namespace {

// The two things of the engine the menu follows: its configuration object and its mode.
struct MenuSource {
    std::shared_ptr<const Json> config;
    bool offline = false;
    quint64 build = 0;
    // The configuration of one build may be replaced (a customer added) without a new menu.
    bool operator==(const MenuSource &other) const
    {
        return !config == !other.config && offline == other.offline && build == other.build;
    }
};

Provider<MenuSource> posMenuSourceProvider(
    [](Ref &ref) {
        const AsyncValue<PosState> value = ref.watch(posControllerProvider);
        const PosState *state = value.valueOrNull();
        const quint64 build = ref.read(posEngineProvider)->builds;
        return state ? MenuSource{state->config, state->offline, build} : MenuSource{};
    },
    QStringLiteral("posMenuSource"));

Provider<bool> posOfflineProvider(
    [](Ref &ref) {
        const AsyncValue<PosState> value = ref.watch(posControllerProvider);
        const PosState *state = value.valueOrNull();
        return state && state->offline;
    },
    QStringLiteral("posOffline"));

QCoro::Task<Json> loadMenu(MenuSource source, ApiClient client, QString cartId, CacheKey key)
{
    if (!source.config) {
        co_return Json::object();
    }
    const PosCacheStore caches(key.tenant, key.branch);
    if (source.offline) {
        co_return caches.loadMenu().value_or(Json::object());
    }
    const qint64 menuId = wholeOf(*source.config, "menu_id").value_or(1);
    auto fetching = PosApi(std::move(client)).menuItems(cartId, menuId);
    Json menu = co_await std::move(fetching);
    caches.saveMenu(menu);
    co_return menu;
}

} // namespace

FutureProvider<Json> posMenuProvider(
    [](Ref &ref) {
        const MenuSource source = ref.watch(posMenuSourceProvider);
        const ApiClient client = ref.watch(apiClientProvider);
        const QString cartId = posCartId(ref.container());
        const CacheKey key{client.tenantSlug().value_or(QString()), ref.read(selectedBranchProvider)};
        return loadMenu(source, client, cartId, key);
    },
    QStringLiteral("posMenu"), /*autoDispose=*/true);

Provider<int> currencyPrecisionProvider(
    [](Ref &ref) {
        const AsyncValue<Json> settings = ref.watch(appSettingsProvider);
        const AsyncValue<PosState> engine = ref.watch(posControllerProvider);
        if (const Json *map = settings.valueOrNull()) {
            if (const Json *precision = jsonValue(*map, "currency_precision"); precision && precision->is_number()) {
                return static_cast<int>(*jsonWhole(*precision));
            }
        }
        if (const PosState *state = engine.valueOrNull()) {
            for (const char *key : {"total", "subTotal"}) {
                if (const Json *precision = nested(state->cart, key, "precision"); precision && jsonWhole(*precision)) {
                    return static_cast<int>(*jsonWhole(*precision));
                }
            }
        }
        return 2;
    },
    QStringLiteral("currencyPrecision"));

NotifierProvider<PosSelectedTable> posSelectedTableProvider(QStringLiteral("posSelectedTable"));

FutureProvider<PosOrders> posOrdersProvider(
    [](Ref &ref) { return orders::lists(PosApi(ref.read(apiClientProvider)), posBranchId(ref.container())); },
    QStringLiteral("posOrders"), /*autoDispose=*/true);

FutureProvider<std::vector<Json>> posCompletedOrdersProvider(
    [](Ref &ref) { return PosApi(ref.read(apiClientProvider)).completedOrders(posBranchId(ref.container())); },
    QStringLiteral("posCompletedOrders"), /*autoDispose=*/true);

FutureProvider<Json> posTablesProvider(
    [](Ref &ref) {
        const bool offline = ref.watch(posOfflineProvider);
        const ApiClient client = ref.read(apiClientProvider);
        return tables::viewer(offline, client, posBranchId(ref.container()), client.tenantSlug().value_or(QString()),
                              ref.read(selectedBranchProvider));
    },
    QStringLiteral("posTables"), /*autoDispose=*/true);

} // namespace corvane
