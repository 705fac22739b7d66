#include "data/pos/offline_prefetch.h"

#include "data/pos/photo_cache.h"
#include "data/pos/pos_api.h"
#include "data/pos/pos_cache_store.h"

#include <QUuid>

namespace corvane {

namespace {

QCoro::Task<> refreshConfigurationAndMenu(PosApi api, QString cartId)
{
    const Json configuration = co_await api.configuration(cartId);
    PosCacheStore::saveConfig(configuration);
    const Json *menuId = jsonValue(configuration, "menu_id");
    if (!menuId || !menuId->is_number()) {
        co_return;
    }
    const Json menu = co_await api.menuItems(cartId, *jsonWhole(*menuId));
    PosCacheStore::saveMenu(menu);
    co_await PhotoCache::warm(PhotoCache::photoUrlsFromMenu(menu));
}

QCoro::Task<> refreshTables(PosApi api)
{
    PosCacheStore::saveTables(co_await api.tablesViewer());
}

QCoro::Task<> warmCaches(ApiClient client)
{
    const PosApi api(std::move(client));
    const QString cartId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        co_await refreshConfigurationAndMenu(api, cartId);
    } catch (...) {
        // The older cache files stay; the tables still get their turn.
    }
    try {
        co_await refreshTables(api);
    } catch (...) {
    }
}

} // namespace

QCoro::Task<> OfflinePrefetch::warm() const
{
    return warmCaches(client_);
}

Provider<OfflinePrefetch> offlinePrefetchProvider([](Ref &ref) { return OfflinePrefetch(ref.watch(apiClientProvider)); },
                                                  QStringLiteral("offlinePrefetch"));

} // namespace corvane
