/*
 * Fills the register's offline caches in two legs, one after the other: the configuration with the
 * menu it names and that menu's photos, then the tables. Each leg has its own try block, so an
 * exception in one ends that leg alone. A provider listens for successful syncs and starts the run
 * detached.
 */
#include "data/pos/offline_prefetch.h"

#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/register/photo_cache.h"
#include "data/register/pos_api.h"
#include "data/register/pos_cache_store.h"
#include "data/sync/sync_controller.h"

#include <QUuid>

namespace corvane {

namespace {

// Tasks that may throw are kept in named locals before they are awaited (GCC 12).

QCoro::Task<> refreshConfigurationAndMenu(PosApi api, PosCacheStore store, QString cartId,
                                          std::optional<qint64> branchId)
{
    auto configuring = api.configuration(cartId, branchId);
    const Json configuration = co_await std::move(configuring);
    store.saveConfig(configuration);
    // Without a numeric menu id the leg ends here: the new configuration is already saved, while
    // the cached menu and the photos stay as they are.
    const Json *menuId = jsonValue(configuration, "menu_id");
    if (!menuId || !menuId->is_number()) {
        co_return;
    }
    auto fetching = api.menuItems(cartId, *jsonWhole(*menuId));
    const Json menu = co_await std::move(fetching);
    store.saveMenu(menu);
    auto warming = PhotoCache::warm(PhotoCache::photoUrlsFromMenu(menu));
    co_await std::move(warming);
}

QCoro::Task<> refreshTables(PosApi api, PosCacheStore store, std::optional<qint64> branchId)
{
    auto fetching = api.tablesViewer(branchId);
    const Json tables = co_await std::move(fetching);
    store.saveTables(tables);
}

QCoro::Task<> warmCaches(ApiClient client, std::optional<qint64> branchId)
{
    // The tenant has to be read before the client is moved into the API below.
    const PosCacheStore store(client.tenantSlug().value_or(QString()), branchId);
    // Only a JSON object is saved: a captive portal's page must not replace a good cache.
    const PosApi api(std::move(client));
    const QString cartId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        auto refreshing = refreshConfigurationAndMenu(api, store, cartId, branchId);
        co_await std::move(refreshing);
    } catch (...) {
        // The older cache files stay; the tables still get their turn.
    }
    try {
        auto refreshing = refreshTables(api, store, branchId);
        co_await std::move(refreshing);
    } catch (...) {
    }
}

} // namespace

QCoro::Task<> OfflinePrefetch::warm() const
{
    // The client and the branch are passed by value, so the running coroutine owns its copies and
    // does not need this object to stay alive.
    return warmCaches(client_, branchId_);
}

Provider<OfflinePrefetch> offlinePrefetchProvider(
    [](Ref &ref) { return OfflinePrefetch(ref.watch(apiClientProvider), ref.watch(selectedBranchProvider)); },
    QStringLiteral("offlinePrefetch"));

Provider<bool> offlinePrefetchAfterSyncProvider(
    [](Ref &ref) {
        ProviderContainer *container = &ref.container();
        ref.listen(syncSuccessesProvider, [container](const quint64 &) {
            try {
                // Read anew at each sync, so a run uses the client and branch that are current
                // then.
                runDetached(container->read(offlinePrefetchProvider).warm(), QStringLiteral("offline-prefetch"));
            } catch (...) {
            }
        });
        return true;
    },
    QStringLiteral("offlinePrefetchAfterSync"));

} // namespace corvane
