// Helper of test_db_crash: leaves a product pull in flight (the fake cloud holds back the
// answer of the second page for good) and then ends the way the till ends: the state container goes, then the
// application object, while the pull still holds its database. Prints what it saw, then
// whether the database's log file is still there afterwards (it is not once the connection
// was closed) and whether the database still takes jobs.

#include "data/providers/data_providers.h"
#include "data/remote/api_client.h"
#include "data/sync/sync_service.h"
#include "data/tenant/tenant_store.h"
#include "support/fake_cloud.h"
#include "support/manual_connectivity.h"
#include "support/patience.h"
#include "support/temp_app_data.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QFile>

#include <cstdio>
#include <memory>

using namespace corvane;
using test::FakeAnswer;
using test::RecordedRequest;

namespace {

constexpr int kPageSize = 100;

FakeAnswer productPage(const RecordedRequest &request)
{
    const int page = request.queryValue("page").toInt();
    Json data = Json::array();
    for (int id = (page - 1) * kPageSize + 1; id <= page * kPageSize; ++id) {
        data.push_back(Json{{"id", id}, {"name", "P" + std::to_string(id)}, {"updated_at", "2026-03-01T09:00:00Z"}});
    }
    return FakeAnswer::json(200, Json{{"data", data}, {"pagination", {{"current_page", page}, {"last_page", 2}}}});
}

} // namespace

int main(int argc, char **argv)
{
    std::shared_ptr<AppDatabase> kept;
    QString log;
    {
        QCoreApplication app(argc, argv);
        test::useAppNames();
        test::FakeCloud cloud;
        cloud.on("GET", "sync/products", productPage);
        // Both answers wait; the first is let go once it is held, the second never is.
        cloud.holdAnswers("GET", QRegularExpression(QStringLiteral("^sync/products$")), 2);
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        auto [connectivity, watcher] = test::manualConnectivity();
        auto container = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("exit")),
            tenantBaseUrlRule(),
            connectivity,
        });
        container->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        kept = container->read(appDatabaseProvider);
        auto pulling = container->read(syncServiceProvider).pullProducts(); // never awaited

        const auto heldAnswers = [&cloud](int count) {
            return test::waitFor([&cloud, count] { return cloud.heldAnswers() == count; });
        };
        if (heldAnswers(1)) {
            cloud.releaseAnswers();
            (void)heldAnswers(1);
        }
        log = kept->filePath() + QStringLiteral("-wal");
        std::printf("in flight: %d, log: %d\n", int(cloud.requestsTo("GET", "sync/products").size() == 2),
                    int(QFile::exists(log)));
        container.reset();
    }
    std::printf("after exit: log: %d, closed: %d\n", int(QFile::exists(log)), int(kept->isClosed()));
    std::fflush(stdout);
    return 0;
}
