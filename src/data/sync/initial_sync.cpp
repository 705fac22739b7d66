/*
 * Runs the first download as one coroutine that reports each step before fetching it and saves
 * each answer before going on. The configuration comes first because it names the menu, and the
 * menu comes before the photos because their addresses are taken from it. Products go through the
 * sync service instead of the register's cache store.
 */
#include "data/sync/initial_sync.h"

#include "data/register/photo_cache.h"
#include "data/register/pos_api.h"
#include "data/register/pos_cache_store.h"

#include <QUuid>

namespace corvane {

namespace {

// Shares of the progress bar, which must rise in step order: photos end at 0.55 + 0.4 = 0.95, just
// below the tables at 0.97.
constexpr double kConfiguration = 0.03;
constexpr double kMenu = 0.15;
constexpr double kProducts = 0.3;
constexpr double kPhotosStart = 0.55;
constexpr double kPhotosSpan = 0.4;
constexpr double kTables = 0.97;
constexpr double kDone = 1.0;

QCoro::Task<> warmPhotos(std::vector<QString> urls, InitialSync::Progress onProgress)
{
    auto warming = PhotoCache::warm(std::move(urls), [onProgress](int done, int total) {
        // With no photos the share is 1, which avoids dividing 0 by 0. Otherwise 5 of 10 gives
        // 0.55 + 0.4 * 0.5 = 0.75.
        const double share = total == 0 ? 1.0 : double(done) / double(total);
        onProgress({kPhotosStart + kPhotosSpan * share, QStringLiteral("step_photos")});
    });
    co_await std::move(warming);
}

QCoro::Task<> download(ApiClient client, SyncService sync, std::optional<qint64> branchId,
                       InitialSync::Progress onProgress)
{
    // The tenant is read here, before the client is moved into the PosApi below.
    const PosCacheStore store(client.tenantSlug().value_or(QString()), branchId);
    // Only a JSON object is saved: an answer of another kind (a captive portal's page) fails
    // its step and leaves the cache as it was.
    const PosApi api(std::move(client));
    const QString cartId = QUuid::createUuid().toString(QUuid::WithoutBraces);

    onProgress({kConfiguration, QStringLiteral("step_configuration")});
    auto configuring = api.configuration(cartId, branchId);
    const Json configuration = co_await std::move(configuring);
    store.saveConfig(configuration);

    onProgress({kMenu, QStringLiteral("step_menu")});
    Json menu = Json::object();
    const Json *menuId = jsonValue(configuration, "menu_id");
    // Without a numeric menu_id no menu is fetched or saved; the empty object stands in for it
    // when the photo addresses are collected.
    if (menuId && menuId->is_number()) {
        auto fetching = api.menuItems(cartId, *jsonWhole(*menuId));
        menu = co_await std::move(fetching);
        store.saveMenu(menu);
    }

    onProgress({kProducts, QStringLiteral("step_products")});
    auto pulling = sync.pullProducts();
    co_await std::move(pulling);

    onProgress({kPhotosStart, QStringLiteral("step_photos")});
    try {
        auto warming = warmPhotos(PhotoCache::photoUrlsFromMenu(menu), onProgress);
        co_await std::move(warming);
    } catch (...) {
        // Photos are a convenience: the download goes on without them.
    }

    onProgress({kTables, QStringLiteral("step_tables")});
    try {
        auto tables = api.tablesViewer(branchId);
        const Json floorPlan = co_await std::move(tables);
        // Saving inside the try means that an error thrown by the write is passed over like a
        // failed fetch.
        store.saveTables(floorPlan);
    } catch (...) {
        // The floor plan is fetched again by the register when it is online.
    }

    onProgress({kDone, QStringLiteral("download_complete")});
}

} // namespace

// Not a coroutine itself: the client and the service are copied into download's frame, so the task
// does not depend on this object staying alive.
QCoro::Task<> InitialSync::run(std::optional<qint64> branchId, Progress onProgress) const
{
    // Calling an empty std::function throws, so a missing callback is replaced by one that does
    // nothing.
    if (!onProgress) {
        onProgress = [](const DownloadProgress &) {};
    }
    return download(api_, sync_, branchId, std::move(onProgress));
}

Provider<InitialSync> initialSyncProvider(
    [](Ref &ref) { return InitialSync(ref.watch(apiClientProvider), ref.watch(syncServiceProvider)); },
    QStringLiteral("initialSync"));

} // namespace corvane
