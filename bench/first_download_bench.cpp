// The first full download of a large tenant from the fake cloud on loopback: 20,000 products
// (200 pages of 100) and 500 menu photos, end to end through InitialSync with a fresh
// database, then where the product step's time goes: decoding the pages' JSON versus applying
// the records to SQLite (each measured again on its own).

#include "core/provider.h"
#include "data/pos/photo_cache.h"
#include "data/providers/data_providers.h"
#include "data/remote/api_client.h"
#include "data/sync/connectivity.h"
#include "data/sync/initial_sync.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <map>

using namespace corvane;
using test::FakeAnswer;
using test::RecordedRequest;

namespace {

constexpr int kProducts = 20000;
constexpr int kPageSize = 100;
constexpr int kPhotos = 500;
constexpr int kPhotoBytes = 20 * 1024;

Json productRecord(int id)
{
    return Json{{"id", id},
                {"uuid", QStringLiteral("00000000-0000-4000-8000-%1").arg(id, 12, 10, QLatin1Char('0')).toStdString()},
                {"name", QStringLiteral("Product %1").arg(id).toStdString()},
                {"sku", QStringLiteral("SKU-%1").arg(id).toStdString()},
                {"price", 1.5 + id % 10},
                {"thumbnail", nullptr},
                {"created_at", "2026-01-01T08:00:00Z"},
                {"updated_at", QStringLiteral("2026-03-01T08:%1:00Z").arg(id % 60, 2, 10, QLatin1Char('0')).toStdString()}};
}

// The pages as the cloud sends them, made once so the server costs little.
std::vector<QByteArray> productPages()
{
    std::vector<QByteArray> pages;
    const int last = kProducts / kPageSize;
    for (int page = 1; page <= last; ++page) {
        Json data = Json::array();
        for (int id = (page - 1) * kPageSize + 1; id <= page * kPageSize; ++id) {
            data.push_back(productRecord(id));
        }
        pages.push_back(dumpJson(Json{{"data", data}, {"pagination", {{"current_page", page}, {"last_page", last}, {"total", kProducts}}}}));
    }
    return pages;
}

class NoConnectivity : public ConnectivityWatcher {
public:
    void start() override {}
};

double seconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::TempAppData data;
    test::FakeCloud cloud;
    const std::vector<QByteArray> pages = productPages();

    Json products = Json::array();
    for (int i = 0; i < kPhotos; ++i) {
        products.push_back(Json{{"id", i + 1}, {"thumbnail", (cloud.origin() + QStringLiteral("/img/%1.jpg").arg(i)).toStdString()}});
    }
    const QByteArray menu = dumpJson(Json{{"categories", Json::array()}, {"products", products}});
    const QByteArray photo(kPhotoBytes, 'x');
    cloud.onPrefix("GET", "pos/viewer/", [menu](const RecordedRequest &r) {
        if (r.apiPath.endsWith("/configuration")) {
            return FakeAnswer::json(200, Json{{"menu_id", 1}, {"branches", Json::array()}});
        }
        return FakeAnswer::text(200, menu, "application/json");
    });
    cloud.on("GET", "sync/products", [&pages](const RecordedRequest &r) {
        const int page = std::clamp(r.queryValue("page").toInt(), 1, int(pages.size()));
        return FakeAnswer::text(200, pages[page - 1], "application/json");
    });
    cloud.onPrefix("GET", "img/", [photo](const RecordedRequest &) { return FakeAnswer::text(200, photo, "image/jpeg"); });
    cloud.on("GET", "tables/viewer", FakeAnswer::json(200, Json{{"tables", Json::array()}}));

    qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
    std::shared_ptr<ConnectivityWatcher> offline = std::make_shared<NoConnectivity>();
    ProviderContainer container({
        initialTenantSlugProvider.overrideWithValue(QStringLiteral("bench")),
        tenantBaseUrlRule(),
        connectivityWatcherProvider.overrideWithValue(offline),
    });
    PhotoCache::init();

    // End to end, with the time of each step.
    std::map<QString, double> stepStart;
    QElapsedTimer timer;
    timer.start();
    QString currentStep;
    test::await(container.read(initialSyncProvider).run(std::nullopt, [&](const DownloadProgress &p) {
        if (p.step != currentStep) {
            currentStep = p.step;
            stepStart[p.step] = seconds(timer);
        }
    }));
    const double total = seconds(timer);
    const double productStep = stepStart["step_photos"] - stepStart["step_products"];
    const double photoStep = stepStart["step_tables"] - stepStart["step_photos"];
    const auto stored = test::await(container.read(appDatabaseProvider)->run(
        [](SqlSession &s) { return s.scalar(QStringLiteral("SELECT COUNT(*) FROM products")).toInt(); }));

    // The product step's parts, each measured on its own: decoding the 200 pages, and applying
    // the 20,000 records to a fresh database the way the pull does (one at a time).
    timer.restart();
    std::vector<Json> records;
    for (const QByteArray &page : pages) {
        const Json decoded = parseJson(page).value();
        for (const Json &record : decoded["data"]) {
            records.push_back(record);
        }
    }
    const double parsing = seconds(timer);
    auto fresh = std::make_shared<AppDatabase>(AppDatabase::fixedTenant(QStringLiteral("bench-fresh")));
    ProductRepository repository(fresh);
    timer.restart();
    for (size_t from = 0; from < records.size(); from += kPageSize) {
        std::vector<Json> page(records.begin() + from, records.begin() + std::min(records.size(), from + kPageSize));
        test::await(repository.upsertPageFromServer(std::move(page)));
    }
    const double applying = seconds(timer);

    std::printf("first download, %d products (%d pages) and %d photos of %d KB, loopback: %.2f s end to end "
                "(%d products stored)\n",
                kProducts, kProducts / kPageSize, kPhotos, kPhotoBytes / 1024, total, stored);
    std::printf("  products step %.2f s, photos step %.2f s, rest %.2f s\n", productStep, photoStep,
                total - productStep - photoStep);
    std::printf("  on their own: JSON decoding of the pages %.2f s (%.0f%% of the products step), "
                "applying the records to SQLite %.2f s (%.0f%%)\n",
                parsing, 100 * parsing / productStep, applying, 100 * applying / productStep);
    qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    return 0;
}
