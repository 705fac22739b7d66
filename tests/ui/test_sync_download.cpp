/*
 * Checks the first download of a till's data, from the sync engine through its progress screen to
 * the gate that opens the shell. Most tests build a Till, which points the app at a fake cloud
 * through an environment variable and then fills that cloud with answers. The download runs either
 * directly through `initialSyncProvider` or through the widgets. The results are read back from
 * the recorded requests, the progress reports, the cache stores and the flag file. Answers have to
 * be registered before the download starts.
 */
#include "core/provider.h"
#include "data/providers/data_providers.h"
#include "data/register/photo_cache.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/api_client.h"
#include "data/sync/initial_download_store.h"
#include "data/sync/initial_sync.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/manual_connectivity.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/app/corvane_app.h"
#include "ui/l10n/failure_text.h"
#include "ui/sync/sync_download_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;
using test::RecordedRequest;


namespace {

const QRegularExpression kConfiguration("^pos/viewer/[0-9a-f-]{36}/configuration$");
const QRegularExpression kMenu("^pos/viewer/[0-9a-f-]{36}/menu-items/4$");

FakeAnswer products(const RecordedRequest &request)
{
    // Page 1 yields ids 1 to 100 and page 2 yields 101 to 150, so the second page is a partly
    // filled one. `last_page` stays 2 for either request, which tells the client when to stop.
    const int page = request.queryValue("page").toInt();
    Json data = Json::array();
    for (int id = (page - 1) * 100 + 1; id <= std::min(150, page * 100); ++id) {
        // The rows share one `updated_at`, so the product cursor expected after a full download is
        // exactly this value.
        data.push_back(Json{{"id", id}, {"name", "P"}, {"updated_at", "2026-03-01T09:00:00Z"}});
    }
    return FakeAnswer::json(200, Json{{"data", data}, {"pagination", {{"current_page", page}, {"last_page", 2}}}});
}

// A till of the tenant "north-side", signed in, against the fake cloud.
struct Till {
    // Declared first so that it is constructed before the cloud and the container and destroyed
    // after them.
    test::TempAppData data;
    FakeCloud cloud;
    std::unique_ptr<ProviderContainer> c;

    Till()
    {
        // The variable has to be set before the container exists. `c` is still null here, so this
        // call skips the invalidation.
        useCloud();
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("north-side")),
            tenantBaseUrlRule(),
            test::manualConnectivity().first,
        });
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        PhotoCache::init();
    }
    ~Till()
    {
        // The container goes first, while the fake cloud, the temporary data and the variable are
        // still in place for whatever its teardown touches.
        c.reset();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    void useCloud()
    {
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        if (c) {
            // Changing the variable alone does not reach a base URL that was already worked out,
            // so the provider is invalidated to make it read the new value.
            c->invalidate(tenantBaseUrlProvider);
        }
    }
    // Points the tenant URL at a closed local port, so requests fail at the connection instead of
    // getting an HTTP answer. `useCloud` undoes it.
    void useNoNetwork()
    {
        qputenv("CORVANE_TENANT_URL_TEMPLATE",
                QByteArray("http://127.0.0.1:") + QByteArray::number(test::closedPort()) + "/{tenant}/api/v1");
        c->invalidate(tenantBaseUrlProvider);
    }

    // Configuration (with `menu_id` 4 when `withMenu`), a menu with two photos, 150 products
    // and the tables.
    void serve(bool withMenu, int configDelayMs = 0)
    {
        // `session_id` is sent so that a test can prove it is dropped before the configuration is
        // saved.
        Json configuration{{"branches", Json::array()}, {"session_id", 3}};
        if (withMenu) {
            configuration["menu_id"] = 4;
        }
        // The handler runs long after `serve` has returned, so it captures copies, not references.
        cloud.onRegex("GET", kConfiguration, [configuration, configDelayMs](const RecordedRequest &) {
            return FakeAnswer::json(200, Json{{"body", configuration}}).after(configDelayMs);
        });
        // The photo addresses are absolute and carry the fake cloud's own origin, so the photo
        // downloads land here and get recorded.
        const std::string origin = cloud.origin().toStdString();
        const Json menu{{"categories", {{{"logo", origin + "/img/a.png"}}}}, {"products", {{{"thumbnail", origin + "/img/b.png"}}}}};
        cloud.onRegex("GET", kMenu, [menu](const RecordedRequest &) { return FakeAnswer::json(200, menu); });
        cloud.on("GET", "sync/products", products);
        cloud.onPrefix("GET", "img/", [](const RecordedRequest &) { return FakeAnswer::text(200, "IMG", "image/png"); });
        cloud.on("GET", "tables/viewer", FakeAnswer::json(200, Json{{"tables", Json::array()}}));
    }

    // Turns the recorded requests into comparable text, in order of arrival. The 36-character id
    // differs between runs, so it is masked. The page size is cut as well: `page=1&per_page=100`
    // becomes `page=1`.
    QStringList requestLines()
    {
        QStringList lines;
        for (const auto &r : cloud.requests()) {
            QString path = QString::fromUtf8(r.apiPath);
            path.replace(QRegularExpression("[0-9a-f-]{36}"), "<cart>");
            QString line = QString::fromUtf8(r.method) + ' ' + path;
            if (!r.rawQuery.isEmpty()) {
                line += '?' + QString::fromUtf8(r.rawQuery).remove(QRegularExpression("&?per_page=100"));
            }
            lines << line;
        }
        return lines;
    }
};

QString shownName(QWidget &gate)
{
    // The tests never show the gate, so `isVisible` would be false for its children. `isHidden`
    // only tells whether the child itself is hidden. With no match the result is empty, and a
    // polling caller simply tries again.
    for (QWidget *child : gate.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden() && !child->objectName().isEmpty()) {
            return child->objectName();
        }
    }
    return QString();
}

} // namespace

class TestSyncDownload : public QObject {
    Q_OBJECT

private slots:
    void flagFileNames_data()
    {
        QTest::addColumn<QString>("tenant");
        QTest::addColumn<std::optional<qint64>>("branch");
        QTest::addColumn<QString>("name");
        // The hyphen becomes an underscore. The minus sign of -3 does too, which gives the double
        // underscore in `initdl_crv__3.flag`; an empty tenant also leaves two in a row. A missing
        // branch is written as `default`.
        QTest::newRow("hyphen") << "north-side" << std::optional<qint64>(12) << "initdl_north_side_12.flag";
        QTest::newRow("no branch") << "crv" << std::optional<qint64>() << "initdl_crv_default.flag";
        QTest::newRow("negative id") << "crv" << std::optional<qint64>(-3) << "initdl_crv__3.flag";
        QTest::newRow("no tenant") << "" << std::optional<qint64>(1) << "initdl__1.flag";
    }
    void flagFileNames()
    {
        QFETCH(QString, tenant);
        QFETCH(std::optional<qint64>, branch);
        QFETCH(QString, name);
        QCOMPARE(InitialDownloadStore::fileName(tenant, branch), name);
    }

    void downloadRequestsAndProgress()
    {
        Till till;
        till.serve(/*withMenu=*/true);
        std::vector<DownloadProgress> reports;
        test::await(till.c->read(initialSyncProvider).run(12, [&](const DownloadProgress &p) { reports.push_back(p); }));

        // The comparison includes the order: the configuration comes first because it supplies
        // menu id 4, and the photos follow both product pages.
        QCOMPARE(till.requestLines(), (QStringList{
                                           "GET pos/viewer/<cart>/configuration?branch_id=12",
                                           "GET pos/viewer/<cart>/menu-items/4",
                                           "GET sync/products?page=1",
                                           "GET sync/products?page=2",
                                           "GET img/a.png",
                                           "GET img/b.png",
                                           "GET tables/viewer?branch_id=12",
                                       }));
        // One cart id for the download's register requests.
        QCOMPARE(till.cloud.requests()[0].apiPath.split('/')[2], till.cloud.requests()[1].apiPath.split('/')[2]);
        // The photo step covers 0.55 to 0.95, so with two photos one is worth 0.2: 0.55, 0.75,
        // 0.95.
        const std::vector<DownloadProgress> expected{
            {0.03, "step_configuration"}, {0.15, "step_menu"}, {0.3, "step_products"}, {0.55, "step_photos"},
            {0.55, "step_photos"},        {0.75, "step_photos"}, {0.95, "step_photos"}, {0.97, "step_tables"},
            {1.0, "download_complete"},
        };
        // A failed comparison leaves the test function, so the loop below can index both lists
        // safely.
        QCOMPARE(reports.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QVERIFY2(qFuzzyCompare(reports[i].value, expected[i].value) && reports[i].step == expected[i].step,
                     qPrintable(QStringLiteral("report %1: %2 %3").arg(i).arg(reports[i].value).arg(reports[i].step)));
        }
        // A separate store for the same tenant and branch reads back what the download saved.
        const PosCacheStore caches(QStringLiteral("north-side"), 12);
        QVERIFY(!caches.loadConfig()->contains("session_id"));
        QVERIFY(caches.loadMenu() && caches.loadTables());
        QCOMPARE(test::await(till.c->read(appDatabaseProvider)->cursorFor("products")),
                 std::optional<QString>("2026-03-01T09:00:00Z"));
    }

    void withoutMenuAndWithoutTables()
    {
        Till till;
        till.serve(/*withMenu=*/false);
        // Relies on this later registration replacing the tables answer from `serve`. The run is
        // still expected to reach `download_complete` despite the 500.
        till.cloud.on("GET", "tables/viewer", FakeAnswer::json(500, Json{{"message", "down"}}));
        std::vector<DownloadProgress> reports;
        test::await(till.c->read(initialSyncProvider).run(std::nullopt, [&](const DownloadProgress &p) {
            reports.push_back(p);
        }));
        // Without a `menu_id` there is no menu request and hence no photo to fetch, and without a
        // branch the queries carry no `branch_id`.
        QCOMPARE(till.requestLines(), (QStringList{"GET pos/viewer/<cart>/configuration", "GET sync/products?page=1",
                                                   "GET sync/products?page=2", "GET tables/viewer"}));
        QStringList steps;
        for (const auto &p : reports) {
            steps << QStringLiteral("%1 %2").arg(p.step).arg(p.value);
        }
        // The menu and photo steps are still reported when they have nothing to fetch, so progress
        // keeps rising. The final 1.0 is printed as `1` by `arg`.
        QCOMPARE(steps, (QStringList{"step_configuration 0.03", "step_menu 0.15", "step_products 0.3",
                                     "step_photos 0.55", "step_photos 0.95", "step_tables 0.97",
                                     "download_complete 1"}));
        QVERIFY(!PosCacheStore(QStringLiteral("north-side"), std::nullopt).loadMenu());
    }

    void screenShowsStepAndPercentage()
    {
        Till till;
        // The delay holds the download in its first step long enough for the polling check to
        // catch 3%.
        till.serve(/*withMenu=*/false, /*configDelayMs=*/300);
        SyncDownloadScreen screen(*till.c, std::nullopt);
        auto *step = screen.findChild<QLabel *>("download_step");
        auto *percent = screen.findChild<QLabel *>("download_percent");
        QTRY_COMPARE(percent->text(), QStringLiteral("3%"));
        QCOMPARE(step->text(), QStringLiteral("Configuration"));
        QVERIFY(screen.isRunning());
        QTRY_COMPARE(percent->text(), QStringLiteral("100%"));
        QCOMPARE(step->text(), QStringLiteral("Done"));
        // A finished download leaves the flag file; the missing branch gives it the name ending in
        // `default`.
        QVERIFY(till.data.exists("initdl_north_side_default.flag"));
    }

    void failureRetryAndContinue_data()
    {
        // `errorText` is what the screen reports in code, which is a text key for the offline
        // case, while `shown` is the wording on the label.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("retry"); // else Continue anyway
        QTest::newRow("offline, retry") << "network" << "download_offline_hint"
                                        << "Check your connection and try again. You can continue and it will keep "
                                           "syncing in the background."
                                        << true;
        // A failing cloud is told plainly, whatever text it sent.
        const QString failing = QString::fromUtf8(kCloudFailedMessage);
        QTest::newRow("server message, continue") << "500 message" << failing << failing << false;
        QTest::newRow("no message, retry") << "500" << failing << failing << true;
    }
    void failureRetryAndContinue()
    {
        QFETCH(QString, failure);
        QFETCH(QString, errorText);
        QFETCH(QString, shown);
        QFETCH(bool, retry);
        Till till;
        till.serve(/*withMenu=*/true);
        if (failure == "network") {
            till.useNoNetwork();
        } else {
            const QByteArray body = failure == "500" ? QByteArray("{}") : QByteArray(R"({"message":"Maintenance"})");
            // Replaces the configuration answer, the first request of the run, so the download
            // fails before anything else is fetched.
            till.cloud.onRegex("GET", kConfiguration, [body](const RecordedRequest &) {
                return FakeAnswer::text(500, body, "application/json");
            });
        }
        DownloadGate gate(*till.c, 12);
        QTRY_COMPARE(shownName(gate), QStringLiteral("sync_download_screen"));
        auto *screen = gate.findChild<SyncDownloadScreen *>();
        QTRY_VERIFY(!screen->isRunning());
        QCOMPARE(screen->errorText(), std::optional<QString>(errorText));
        QCOMPARE(screen->findChild<QLabel *>("download_error_text")->text(), shown);
        auto *retryButton = screen->findChild<QPushButton *>("download_retry");
        auto *continueButton = screen->findChild<QPushButton *>("download_continue");
        // `isVisibleTo(screen)` asks whether the button would show if the screen did, which works
        // although no window is open.
        QVERIFY(retryButton->isVisibleTo(screen) && retryButton->isEnabled());
        QVERIFY(continueButton->isVisibleTo(screen) && continueButton->isEnabled());
        // A failure alone must not write the flag, since that would mark the download as dealt
        // with before the user has chosen.
        QVERIFY(!till.data.exists("initdl_north_side_12.flag"));

        if (retry) {
            // The address and the answers are restored before the click because the click starts
            // the new run at once, as the checks right after it require.
            till.useCloud();
            till.serve(/*withMenu=*/true);
            retryButton->click();
            QVERIFY(screen->isRunning());
            QVERIFY(!screen->errorText());
        } else {
            continueButton->click();
        }
        QTRY_COMPARE(shownName(gate), QStringLiteral("shell"));
        // Both ways out of the screen write the same flag, so the tables cache below is what tells
        // a retry from a skipped download.
        QCOMPARE(till.data.read("initdl_north_side_12.flag"), QByteArray("1"));
        // Continue anyway downloaded nothing; a retry downloaded everything.
        QCOMPARE(PosCacheStore(QStringLiteral("north-side"), 12).loadTables().has_value(), retry);
    }
};

// Widgets need a full QApplication; a QCoreApplication would not do. The moc include below is
// needed because the `Q_OBJECT` class is defined in a source file.
CORVANE_TEST_MAIN(TestSyncDownload, QApplication)
#include "test_sync_download.moc"
