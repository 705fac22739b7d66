// The engine's builds: online from the cloud's configuration, offline from the register caches.

#include "data/pos/pos_engine.h"

#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/pos/offline_cart_engine.h"
#include "data/pos/register_cache_store.h"
#include "data/providers/data_providers.h"
#include "data/register/pos_api.h"
#include "data/register/pos_cache_store.h"
#include "data/sessions/register_sessions.h"
#include "data/sync/manual_offline.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

namespace corvane {

using namespace pos_internal;

namespace pos_internal {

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
    // A register first opened offline has no settings of its own yet: its sales and cash
    // movements take the currency and branch of the configuration cached in the background,
    // as an online open would have saved them.
    const RegisterCacheStore settings(key.tenant, key.branch);
    if (settings.load().currency.trimmed().isEmpty()) {
        if (const auto cached = PosCacheStore(key.tenant, key.branch).loadConfig()) {
            settings.save(registerSettingsFrom(*cached));
            e->container->invalidate(offlineRegisterSettingsProvider);
        }
    }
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
    if (!liveState(e) || isOffline(e)) {
        co_return;
    }
    try {
        auto fetching = posApi(e).getCart(e->cartId);
        const Json answer = co_await std::move(fetching);
        if (e->disposed) {
            co_return;
        }
        takeCloudCart(e, cartOfAnswer(answer));
        publishMerged(e);
    } catch (...) {
        // A failed refetch changes nothing.
    }
}

} // namespace pos_internal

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
        // Through the reader: a portal's page or an empty answer is no configuration, and must
        // neither be sold from nor written over the register's caches; it fails the build as a
        // refusal does.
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
        const quint64 marksBefore = e->container->read(sessionClosesProvider).marks;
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
        // The cloud shows it the register's open session: one marked closed before this lookup
        // began sells again.
        if (sessionResolved && sessionId && !e->disposed) {
            e->container->notifier(sessionClosesProvider).shownOpen(*sessionId, marksBefore);
        }
    }

    // A session the till has seen closed is not sold in, whatever the configuration still says;
    // without a lookup, knowing it closed is knowing there is none.
    if (sessionId && !unlessSeenClosed(e, sessionId)) {
        sessionId.reset();
        sessionResolved = true;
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
    takeCloudCart(e, firstCart);
    e->overlay = std::move(overlay);

    PosState state;
    state.config = std::make_shared<const Json>(std::move(configuration));
    state.cart = firstCart;
    state.registerId = std::move(registerId);
    state.sessionId = std::move(sessionId);
    state.sessionResolved = sessionResolved;
    if (e->edit) {
        // An order loaded for editing stays edited: its cart is the one just read.
        state.editingOrderId = e->edit->orderId;
        state.editingReferenceNo = e->edit->referenceNo;
        state.editBaseline = e->edit->baseline;
    }
    co_return state;
}

} // namespace corvane
