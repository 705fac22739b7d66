/*
 * Runs the sync of a till's offline work end to end: rows made locally are pushed to a fake cloud
 * over HTTP, products are pulled page by page, and the resulting state, database rows, request
 * order and log are checked. Each test builds its own Till, which bundles the fake cloud, a
 * hand-driven network watcher and a provider container with a temporary database. A test sets the
 * cloud's answers first, then creates rows, then awaits a run and compares. The environment
 * variable, the clock and the diagnostics are process-wide, so Till's destructor puts them back
 * before the next test.
 */
#include "core/clock.h"
#include "core/diagnostics.h"
#include "data/branch/branch_store.h"
#include "data/pos/offline_prefetch.h"
#include "data/providers/data_providers.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/api_client.h"
#include "data/sync/initial_sync.h"
#include "data/sync/manual_offline.h"
#include "data/sync/sync_controller.h"
#include "data/sync/sync_service.h"
#include "data/tenant/tenant_store.h"
#include "db_test_support.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/manual_connectivity.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QFile>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;
using test::RecordedRequest;

namespace {

// Decides how many records a fake page holds, and so which request lines the tests expect: 250
// products take three requests, 150 take two.
constexpr int kPageSize = 100;

// The products of the fake cloud: ids 1..count, updated one minute apart from 09:00.
Json productRecord(int id)
{
    // The id doubles as the minute offset, so the highest id has the latest time: product 150 gets
    // 2026-03-01T11:30:00Z and product 250 gets 2026-03-01T13:10:00Z. Tests use this to work out
    // the cursor that a finished pull must leave.
    const QString time = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(60 * id).toString(Qt::ISODate);
    return Json{{"id", id}, {"name", QStringLiteral("P%1").arg(id).toStdString()}, {"price", 2.5},
                {"updated_at", time.toStdString()}};
}

// Answers one page of the product list from the request's page number. It does not look at
// updated_since, so a pull with a cursor gets the same records again; tests check the cursor
// through the recorded request, not through a shorter answer.
FakeAnswer productPage(int count, const RecordedRequest &request)
{
    const int page = request.queryValue("page").toInt();
    // Rounds up, with a floor of one page: 250 gives 349 / 100 = 3, while 0 gives 99 / 100 = 0 and
    // is raised to 1, so an empty catalogue is still a valid single page.
    const int last = std::max(1, (count + kPageSize - 1) / kPageSize);
    Json data = Json::array();
    // Page 3 of 250 starts at id 201 and stops at 250 rather than 300, because the count caps the
    // last page.
    for (int id = (page - 1) * kPageSize + 1; id <= std::min(count, page * kPageSize); ++id) {
        data.push_back(productRecord(id));
    }
    return FakeAnswer::json(200, Json{{"data", data}, {"pagination", {{"current_page", page}, {"last_page", last}}}});
}

// A till signed in to the fake cloud, with its own database in a temporary folder.
struct Till {
    // Declared ahead of the other members because members are destroyed in reverse order, which
    // keeps the temporary folder in place until they are gone.
    test::TempAppData data;
    FakeCloud cloud;
    // The test's handle on the fake network; set() and fail() on it stand in for connectivity
    // changes.
    std::shared_ptr<test::ManualConnectivity> network;
    // Held by pointer because its overrides are only ready inside the constructor body, and so
    // that the destructor can drop it ahead of the rest of the clean-up.
    std::unique_ptr<ProviderContainer> c;

    // Pass false to start without a token, as automaticTriggers does to show that the network
    // alone starts no run before sign-in.
    explicit Till(bool signedIn = true)
    {
        // The container learns the cloud's address through this variable, so it has to be set
        // before anything resolves the tenant's base URL. A later change needs
        // tenantBaseUrlProvider invalidated as well, as failuresGiveThePhase does.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        auto [connectivity, watcher] = test::manualConnectivity();
        network = watcher;
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
            tenantBaseUrlRule(),
            connectivity,
        });
        if (signedIn) {
            c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        }
        // As the root window does: a successful run refreshes the register caches.
        c->read(offlinePrefetchAfterSyncProvider);
        Diagnostics::init();
    }
    ~Till()
    {
        // The container goes first, while the address, the log and the clock it was working with
        // are still in place; the lines after it then reset what the next test would otherwise
        // inherit.
        c.reset();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
        Diagnostics::resetForTesting();
        Clock::setForTesting({});
    }

    SyncService service() { return c->read(syncServiceProvider); }
    AppDatabase &db() { return *c->read(appDatabaseProvider); }
    SyncController &controller() { return c->notifier(syncControllerProvider); }
    SyncEngineState state() { return c->read(syncControllerProvider); }
    // Blocks until the run has ended, whether well or badly; a failed run shows in state() and not
    // as an exception here. To look at a run in progress, call controller().syncNow() and keep its
    // future.
    void syncNow() { test::await(controller().syncNow()); }

    void serveProducts(int count)
    {
        cloud.on("GET", "sync/products", [count](const RecordedRequest &r) { return productPage(count, r); });
    }
    // Accepts every push under sync/ as newly created and gives out server ids in order of
    // arrival, starting at 101. Orders also get a reference number built from the same id, so the
    // numbers show which push came when.
    void acceptPushes()
    {
        int next = 100;
        // The lambda is mutable because it counts in its own copy of next, which lives on in the
        // handler after this method returns.
        cloud.onPrefix("POST", "sync/", [next](const RecordedRequest &r) mutable {
            ++next;
            Json answer{{"id", next}, {"created", true}};
            if (r.apiPath == "sync/orders") {
                answer["reference_no"] = QStringLiteral("R-%1").arg(next).toStdString();
            }
            return FakeAnswer::json(200, Json{{"body", answer}});
        });
    }

    // Stores a takeaway sale of one tea for 3 SAR, paid in full in cash. It also moves the clock
    // to 10:minute local time and leaves it there, so rising minutes give sales a definite age
    // order, and rows made afterwards share the last sale's time.
    OrderRow sale(int minute)
    {
        test::setClock(test::localTime(2026, 3, 1, 10, minute, 0));
        NewSaleLine line;
        line.name = QStringLiteral("Tea");
        line.unitPrice = 3;
        NewSaleTender tender{QStringLiteral("cash"), 3, QStringLiteral("SAR")};
        return test::await(c->read(orderRepositoryProvider)
                               ->createSale(std::nullopt, QStringLiteral("SAR"), {line}, {tender},
                                            QStringLiteral("takeaway")));
    }
    CustomerRow customer()
    {
        return test::await(c->read(customerRepositoryProvider)
                               ->create(QStringLiteral("Mona"), QStringLiteral("0500000000"), std::nullopt,
                                        std::nullopt));
    }
    CashMovementRow cashMovement()
    {
        NewCashMovement movement;
        movement.currency = QStringLiteral("SAR");
        movement.direction = QStringLiteral("in");
        movement.reason = QStringLiteral("float");
        movement.amount = 50;
        return test::await(c->read(cashMovementRepositoryProvider)->create(movement));
    }

    QString statusOf(const QString &table, const QString &uuid)
    {
        // Only the uuid can be bound as a parameter; a table name cannot, so it is put into the
        // text, and callers pass fixed names.
        return test::scalar(db(), QStringLiteral("SELECT sync_status FROM %1 WHERE uuid = ?").arg(table), {uuid})
            .toString();
    }
    // Empty when no cursor is stored for products, which is also the case after a completed pull
    // that brought no records.
    std::optional<QString> cursor() { return test::await(db().cursorFor(QStringLiteral("products"))); }

    // Turns the recorded requests into short lines in order of arrival, so one comparison checks
    // order, paging and cursor together. Only product pulls carry a page, and "since=" appears
    // only if the query item was sent, which tells a first pull from a later one.
    QStringList requestLines()
    {
        QStringList lines;
        for (const auto &r : cloud.requests()) {
            QString line = QString::fromUtf8(r.method + ' ' + r.apiPath);
            if (r.apiPath == "sync/products") {
                line += QStringLiteral(" page=%1").arg(r.queryValue("page"));
                if (r.hasQueryItem("updated_since")) {
                    line += QStringLiteral(" since=") + r.queryValue("updated_since");
                }
            }
            lines << line;
        }
        return lines;
    }
    // Counts page requests, not runs. The two agree only where the catalogue fits on one page, as
    // in the tests that use this to count runs.
    int productPulls() { return int(cloud.requestsTo("GET", "sync/products").size()); }

    // Gives an empty string when there is no log path or the file cannot be opened, so a missing
    // log shows up as a failed contains() check.
    QString log()
    {
        QFile file(Diagnostics::logPath().value_or(QString()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace

// Each slot is a scenario of its own, and a slot with a matching _data function runs once per row.
// Nothing is carried from one to the next, since every scenario builds a fresh Till.
class TestSync : public QObject {
    Q_OBJECT

    static int pendingCount(Till &till)
    {
        // The count arrives asynchronously. While there is no data the result is -1, which matches
        // no expected count, so QTRY_COMPARE keeps polling until the real number is there.
        const auto value = till.c->read(pendingPushCountProvider);
        return value.isData() ? value.value() : -1;
    }

private slots:
    // Clock values are built as local times, so the zone is pinned to keep results the same on
    // every machine.
    void initTestCase() { test::useFixedTimeZone(); }

    void oneRunInOrder()
    {
        Till till;
        till.acceptPushes();
        till.serveProducts(250);
        till.cloud.onPrefix("GET", "pos/viewer/",
                            [](const RecordedRequest &) { return FakeAnswer::json(200, Json::object()); });
        till.cloud.on("GET", "tables/viewer", FakeAnswer::json(200, Json::object()));
        // The subscription is held until the test ends so that the count stays watched while it is
        // polled; its callback has nothing to do.
        auto keepCount = till.c->subscribe(pendingPushCountProvider, [](const AsyncValue<int> &) {});
        const CustomerRow mona = till.customer();
        const OrderRow first = till.sale(1);
        const OrderRow second = till.sale(2);
        const CashMovementRow cash = till.cashMovement();
        // Four rows are waiting, but the count covers orders only, hence 2 and not 4.
        QTRY_COMPARE(pendingCount(till), 2);
        const QString since = QStringLiteral("2026-03-01T08:00:00Z");
        test::await(till.db().setCursor("products", since, Clock::now()));

        const QDateTime end = test::localTime(2026, 3, 1, 11, 0, 0);
        // Freezes the clock at a known moment, so lastSynced can be compared exactly below.
        test::setClock(end);
        till.syncNow();

        const QStringList expected{
            "POST sync/customers", "POST sync/orders", "POST sync/orders", "POST sync/cash-movements",
            "GET sync/products page=1 since=" + since, "GET sync/products page=2 since=" + since,
            "GET sync/products page=3 since=" + since,
        };
        // Only the first seven requests are compared, because the refresh of the register caches
        // may add its own requests after the run.
        QCOMPARE(till.requestLines().mid(0, expected.size()), expected);
        // Index 0 is the customer, so index 1 is the first order pushed; it must be the older of
        // the two sales.
        QCOMPARE(QString::fromStdString(till.cloud.requests()[1].json().value("uuid", "")), first.uuid);

        const SyncEngineState state = till.state();
        QCOMPARE(state.phase, SyncPhase::idle);
        QCOMPARE(state.lastSynced, std::optional<QDateTime>(end));
        // Customers and cash movements are pushed too but do not enter the figures, which count
        // orders and products.
        QCOMPARE(state.report->text(), QStringLiteral("SyncReport(pushed: 2/2, pulled: 250)"));
        QVERIFY(!state.message);

        for (const auto &[table, uuid] : std::vector<std::pair<QString, QString>>{
                 {"customers", mona.uuid}, {"orders", first.uuid}, {"orders", second.uuid},
                 {"cash_movements", cash.uuid}}) {
            QCOMPARE(till.statusOf(table, uuid), QStringLiteral("synced"));
        }
        // The customer push took id 101, so the first order gets 102 and the reference R-102. Both
        // must land in the local row.
        QCOMPARE(test::rows(till.db(), "SELECT server_id, reference_no FROM orders WHERE uuid = ?", {first.uuid}),
                 (QList<QStringList>{{"102", "R-102"}}));
        QCOMPARE(test::count(till.db(), "products"), 250);
        // The new cursor is the update time of the newest product pulled, 13:10 UTC for id 250,
        // and not the time of the run.
        QCOMPARE(till.cursor(), std::optional<QString>(productRecord(250)["updated_at"].get<std::string>().c_str()));
        QTRY_COMPARE(pendingCount(till), 0);

        // The register caches are refreshed after the run.
        QTRY_VERIFY(!till.cloud.requestsTo("GET", "tables/viewer").empty());
    }

    void nothingToDoStillMovesTheSyncTime()
    {
        Till till;
        till.serveProducts(0);
        till.syncNow();
        // Without a stored cursor the request carries no updated_since at all, which asks for the
        // full catalogue.
        QCOMPARE(till.requestLines(), QStringList{"GET sync/products page=1"});
        QCOMPARE(till.state().report->text(), QStringLiteral("SyncReport(pushed: 0/0, pulled: 0)"));
        // A fresh database has no cursor; the first completed pull writes its row.
        QCOMPARE(test::rows(till.db(), "SELECT resource, cursor FROM sync_cursors"),
                 (QList<QStringList>{{"products", "NULL"}}));
    }

    void failedPullKeepsTheCursor()
    {
        Till till;
        till.cloud.on("GET", "sync/products", [](const RecordedRequest &r) {
            // Page 1 succeeds and page 2 of 3 fails, so the run breaks with part of the catalogue
            // already stored.
            if (r.queryValue("page") == "2") {
                return FakeAnswer::json(500, Json{{"message", "down"}});
            }
            return productPage(250, r);
        });
        const QString since = QStringLiteral("2026-03-01T08:00:00Z");
        const QDateTime before = test::localTime(2026, 3, 1, 8, 30, 0);
        test::await(till.db().setCursor("products", since, before));
        till.syncNow();
        QCOMPARE(till.state().phase, SyncPhase::error);
        QCOMPARE(till.state().message, std::optional<QString>("down"));
        // Pages are stored as they arrive, so the first 100 products remain. Because the cursor
        // does not move, the next pull starts from the old time again and cannot skip the pages
        // that were missed.
        QCOMPARE(test::count(till.db(), "products"), 100);
        QCOMPARE(test::rows(till.db(), "SELECT cursor FROM sync_cursors"), (QList<QStringList>{{since}}));
    }

    void failuresGiveThePhase_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<SyncPhase>("phase");
        // An empty text means the wording is left open: the test then only asks for some message
        // that is not empty.
        QTest::addColumn<QString>("message");
        QTest::newRow("no network") << "network" << SyncPhase::offline << "";
        QTest::newRow("401 on orders") << "401" << SyncPhase::unauthorized << "Unauthenticated.";
        QTest::newRow("500 on products") << "500" << SyncPhase::error << "HTTP 500";
        QTest::newRow("database") << "database" << SyncPhase::error << "";
    }
    void failuresGiveThePhase()
    {
        QFETCH(QString, failure);
        QFETCH(SyncPhase, phase);
        QFETCH(QString, message);
        Till till;
        till.acceptPushes();
        till.serveProducts(1);
        // A good run comes first, so that there is a sync time and a report which the failing run
        // could wrongly wipe out.
        till.syncNow();
        const SyncEngineState good = till.state();
        QCOMPARE(good.phase, SyncPhase::idle);

        // Gives the second run an order to push; without it the 401 case would have no order
        // request to refuse.
        till.sale(5);
        if (failure == "network") {
            qputenv("CORVANE_TENANT_URL_TEMPLATE",
                     QByteArray("http://127.0.0.1:") + QByteArray::number(test::closedPort()) + "/{tenant}/api/v1");
            // The base URL was already resolved in the first run, so the new address has no effect
            // until the provider is invalidated.
            till.c->invalidate(tenantBaseUrlProvider);
        } else if (failure == "401") {
            // This exact path has to win over the sync/ prefix rule from acceptPushes, which
            // matches the same request.
            till.cloud.on("POST", "sync/orders", FakeAnswer::json(401, Json{{"message", "Unauthenticated."}}));
        } else if (failure == "500") {
            // The body is plain text with no message to quote, so the state falls back to "HTTP
            // 500".
            till.cloud.on("GET", "sync/products", FakeAnswer::text(500, "oops"));
        } else {
            // The pushes still work; the run fails when the pull tries to store its one product in
            // the missing table.
            test::scalar(till.db(), "DROP TABLE products");
        }
        till.syncNow();
        const SyncEngineState state = till.state();
        QCOMPARE(state.phase, phase);
        if (!message.isEmpty()) {
            QCOMPARE(state.message, std::optional<QString>(message));
        } else {
            QVERIFY(state.message && !state.message->isEmpty());
        }
        // The last successful run's time and report stay.
        QCOMPARE(state.lastSynced, good.lastSynced);
        QCOMPARE(state.report, good.report);
    }

    // A refusal concerns a single row, not the run: the row stays pending, the others go on, and
    // the phase ends as idle. This differs from a 401 or a lost connection, which set the phase.
    void refusedAndUnreadableAnswersKeepRowsPending()
    {
        Till till;
        till.serveProducts(0);
        const OrderRow first = till.sale(1);
        const OrderRow refused = till.sale(2);
        const OrderRow portal = till.sale(3);
        const OrderRow existing = till.sale(4);
        const CustomerRow customer = till.customer();
        const CashMovementRow cash = till.cashMovement();
        const QByteArray html = "<html><body>Sign in to the guest network</body></html>";
        till.cloud.on("POST", "sync/customers", FakeAnswer::text(200, html, "text/html"));
        till.cloud.on("POST", "sync/cash-movements", FakeAnswer::text(200, "OK"));
        till.cloud.on("POST", "sync/orders", [&](const RecordedRequest &r) {
            const QString uuid = QString::fromStdString(r.json()["uuid"].get<std::string>());
            if (uuid == refused.uuid) {
                return FakeAnswer::json(422, Json{{"message", "invalid"}, {"errors", {{"total", {"Total is wrong"}}}}});
            }
            if (uuid == portal.uuid) {
                return FakeAnswer::text(200, html, "text/html");
            }
            // Both remaining orders are accepted, but only the first is reported as created; the
            // other stands for an order the cloud already had.
            return FakeAnswer::json(200, Json{{"id", 7}, {"created", uuid == first.uuid}});
        });

        till.syncNow();
        QCOMPARE(till.state().phase, SyncPhase::idle);
        // The figures are created / accepted: the first and the existing order were accepted and
        // one of them was created, giving 1/2. The two refused orders are in neither number.
        QCOMPARE(till.state().report->text(), QStringLiteral("SyncReport(pushed: 1/2, pulled: 0)"));
        QCOMPARE(till.statusOf("orders", first.uuid), QStringLiteral("synced"));
        QCOMPARE(till.statusOf("orders", existing.uuid), QStringLiteral("synced"));
        QCOMPARE(till.statusOf("orders", refused.uuid), QStringLiteral("pending_push"));
        QCOMPARE(till.statusOf("orders", portal.uuid), QStringLiteral("pending_push"));
        QCOMPARE(till.statusOf("customers", customer.uuid), QStringLiteral("pending_push"));
        QCOMPARE(till.statusOf("cash_movements", cash.uuid), QStringLiteral("pending_push"));

        // Each refusal is logged with the order's uuid and the cloud's message.
        const QString log = till.log();
        QVERIFY(log.contains("sync-push-order"));
        // The text of the field error is logged in preference to the general message "invalid".
        QVERIFY(log.contains(refused.uuid + " refused: ApiException(http, 422): Total is wrong"));
        // The page came with status 200, yet the exception carries null, since the answer is
        // judged by its content and not its status.
        QVERIFY(log.contains(portal.uuid + " refused: ApiException(http, null): The push was answered with something other than JSON"));
        QVERIFY(log.contains("sync-push-customers"));
        QVERIFY(log.contains("sync-push-cash-movements"));

        // Refused orders go again with the next run.
        till.cloud.clearRequests();
        till.syncNow();
        // Four orders were sent the first time; only the refused one and the one answered with a
        // page are still pending, so two go out now.
        QCOMPARE(int(till.cloud.requestsTo("POST", "sync/orders").size()), 2);
    }

    // What a success answer confirms: no content and any JSON value count as accepted; text
    // that is not JSON and a redirect (whatever the page it leads to answers) do not.
    void pushAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no content") << "204" << true;
        QTest::newRow("null body") << "null body" << true;
        QTest::newRow("list") << "list" << true;
        QTest::newRow("portal page") << "portal" << false;
        QTest::newRow("redirect to a page that answers ok") << "302" << false;
        QTest::newRow("see other") << "303" << false;
    }
    void pushAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accepted);
        Till till;
        till.serveProducts(0);
        const OrderRow order = till.sale(1);
        const CustomerRow customer = till.customer();
        const CashMovementRow cash = till.cashMovement();
        const QByteArray landing = (till.cloud.origin() + "/crv/api/v1/landing").toUtf8();
        // The landing page answers any method with good JSON. If a redirect were followed, the
        // push would wrongly look accepted, which is what the two redirect rows guard against.
        till.cloud.on("*", "landing", FakeAnswer::json(200, Json{{"status", "ok"}}));
        till.cloud.onPrefix("POST", "sync/", [=](const RecordedRequest &) {
            if (answer == "204") {
                return FakeAnswer::empty(204);
            }
            if (answer == "null body") {
                return FakeAnswer::json(200, Json{{"body", nullptr}});
            }
            if (answer == "list") {
                return FakeAnswer::json(201, Json::array({1}));
            }
            if (answer == "portal") {
                return FakeAnswer::text(200, "<html>Sign in</html>", "text/html");
            }
            // The remaining row values, "302" and "303", are themselves the status to send.
            return FakeAnswer::empty(answer.toInt()).withHeader("Location", landing);
        });
        till.syncNow();
        QCOMPARE(till.state().phase, SyncPhase::idle);
        const QString expected = accepted ? QStringLiteral("synced") : QStringLiteral("pending_push");
        QCOMPARE(till.statusOf("orders", order.uuid), expected);
        QCOMPARE(till.statusOf("customers", customer.uuid), expected);
        QCOMPARE(till.statusOf("cash_movements", cash.uuid), expected);
        // None of these answers says the order was created, so the first figure is 0 even when
        // accepted; the second is 1 or 0 depending on whether the order counted as accepted.
        QCOMPARE(till.state().report->text(),
                 QStringLiteral("SyncReport(pushed: 0/%1, pulled: 0)").arg(accepted ? 1 : 0));
        QVERIFY(till.cloud.requestsTo("GET", "landing").empty());
    }

    // The register caches refreshed after a run are those of the selected branch.
    void prefetchAfterARunAsksForTheSelectedBranch()
    {
        Till till;
        till.serveProducts(0);
        // The branch has to be selected before the run, because the refresh that follows it asks
        // for the branch selected then.
        till.c->notifier(selectedBranchProvider).select(12);
        till.cloud.onRegex("GET", QRegularExpression("^pos/viewer/[0-9a-f-]{36}/configuration$"), [](const RecordedRequest &r) {
            // The currency gives away which branch was asked for: USD in the cache would mean the
            // request carried some other branch or none.
            return FakeAnswer::json(200, Json{{"currency", r.queryValue("branch_id") == "12" ? "SAR" : "USD"}});
        });
        till.cloud.on("GET", "tables/viewer", [](const RecordedRequest &r) {
            return FakeAnswer::json(200, Json{{"branch", r.queryValue("branch_id").toStdString()}});
        });
        till.syncNow();
        const PosCacheStore caches(QStringLiteral("crv"), 12);
        // The refresh goes on after the run has ended, so its result is polled for. Waiting for
        // the tables is enough, as the configuration is saved before them.
        QTRY_VERIFY(caches.loadTables().has_value());
        QCOMPARE(dumpJson(*caches.loadConfig()), QByteArray(R"({"currency":"SAR"})"));
        QCOMPARE(dumpJson(*caches.loadTables()), QByteArray(R"({"branch":"12"})"));
        for (const auto &request : till.cloud.requests()) {
            if (request.apiPath.endsWith("configuration") || request.apiPath == "tables/viewer") {
                QCOMPARE(request.queryValue("branch_id"), QStringLiteral("12"));
            }
        }
    }

    // A captive portal's page (or any answer that is not a JSON object) for the configuration,
    // the menu or the tables fails that step of the first download and leaves its cache as it
    // was; the tables step's failure is ignored, like any failure of that step.
    void firstDownloadKeepsCachesFromAnswersThatAreNotObjects_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("completes");
        QTest::newRow("configuration portal") << "configuration" << "portal" << false;
        QTest::newRow("configuration null") << "configuration" << "null" << false;
        QTest::newRow("menu portal") << "menu" << "portal" << false;
        QTest::newRow("tables portal") << "tables" << "portal" << true;
    }
    void firstDownloadKeepsCachesFromAnswersThatAreNotObjects()
    {
        QFETCH(QString, step);
        QFETCH(QString, answer);
        QFETCH(bool, completes);
        Till till;
        till.serveProducts(1);
        // Builds the handler for one step: the step named by the current row gets the bad answer,
        // the others get their good one. Capturing by value matters, since the handlers outlive
        // this call's arguments.
        const auto refuseOr = [=](const QString &thisStep, Json good) {
            return [=](const RecordedRequest &) {
                if (step != thisStep) {
                    return FakeAnswer::json(200, good);
                }
                return answer == "portal" ? FakeAnswer::text(200, "<html>Sign in to the Wi-Fi</html>", "text/html")
                                          : FakeAnswer::json(200, Json{{"body", nullptr}});
            };
        };
        till.cloud.onRegex("GET", QRegularExpression("^pos/viewer/[0-9a-f-]{36}/configuration$"),
                           refuseOr("configuration", Json{{"menu_id", 4}, {"currency", "EUR"}}));
        // The path ends in the menu id of the new configuration, 4, and not the cached 3, so the
        // menu step must use the configuration just downloaded.
        till.cloud.onRegex("GET", QRegularExpression("^pos/viewer/[0-9a-f-]{36}/menu-items/4$"),
                           refuseOr("menu", Json{{"new", "menu"}}));
        till.cloud.on("GET", "tables/viewer", refuseOr("tables", Json{{"new", "tables"}}));
        const PosCacheStore caches(QStringLiteral("crv"), 12);
        // The old values differ from the new ones in each cache, so a look at the content tells
        // whether a step replaced it. The extra "branches" key also shows that a new configuration
        // replaces the old one whole and is not merged into it.
        const Json oldConfig{{"menu_id", 3}, {"currency", "SAR"}, {"branches", Json::array({12})}};
        caches.saveConfig(oldConfig);
        caches.saveMenu(Json{{"old", "menu"}});
        caches.saveTables(Json{{"old", "tables"}});

        auto download = till.c->read(initialSyncProvider).run(12, {});
        if (completes) {
            test::await(std::move(download));
        } else {
            const auto failure = test::awaitFailure<ApiException>(std::move(download));
            QVERIFY(failure);
            // The portal page and the null body both come with status 200, but are still reported
            // as http errors.
            QCOMPARE(failure->kind(), ApiErrorKind::http);
        }
        // The steps before the failing one saved their answers; the failing one saved nothing.
        const bool configReplaced = step != "configuration";
        // The menu comes after the configuration and before the tables, so it is new only when the
        // tables step is the one that fails. A failing menu step leaves a new configuration beside
        // the old menu.
        const bool menuReplaced = step == "tables";
        // Compares the serialized bytes, so the order of the keys counts as well.
        QCOMPARE(dumpJson(*caches.loadConfig()),
                 configReplaced ? QByteArray(R"({"menu_id":4,"currency":"EUR"})") : dumpJson(oldConfig));
        QCOMPARE(dumpJson(*caches.loadMenu()), menuReplaced ? QByteArray(R"({"new":"menu"})") : QByteArray(R"({"old":"menu"})"));
        QCOMPARE(dumpJson(*caches.loadTables()), QByteArray(R"({"old":"tables"})"));
    }

    void networkFailureEndsTheRun()
    {
        Till till;
        till.serveProducts(1);
        const OrderRow first = till.sale(1);
        const OrderRow second = till.sale(2);
        till.sale(3);
        till.cashMovement();
        int orders = 0;
        till.cloud.on("POST", "sync/orders", [&](const RecordedRequest &) {
            if (++orders == 2) {
                // The connection breaks before an answer.
                till.cloud.stopListening();
            }
            return FakeAnswer::json(200, Json{{"id", 1}, {"created", true}});
        });
        till.syncNow();
        QCOMPARE(till.state().phase, SyncPhase::offline);
        QCOMPARE(till.statusOf("orders", first.uuid), QStringLiteral("synced"));
        // Without an answer the order stays pending and will be sent again, even though the cloud
        // had received it.
        QCOMPARE(till.statusOf("orders", second.uuid), QStringLiteral("pending_push"));
        // A lost connection stops the run on the spot: the cash movements and the product pull,
        // which come after the orders, are not attempted.
        QVERIFY(till.cloud.requestsTo("POST", "sync/cash-movements").empty());
        QCOMPARE(till.productPulls(), 0);
    }

    void triggersWhileARunIsInProgressAreIgnored()
    {
        Till till;
        // The delay of 200 ms keeps the first run open long enough for the second trigger to fall
        // inside it.
        till.cloud.on("GET", "sync/products", [](const RecordedRequest &r) { return productPage(1, r).after(200); });
        auto firstRun = till.controller().syncNow();
        QCOMPARE(till.state().phase, SyncPhase::syncing);
        auto second = till.controller().syncNow();
        // The ignored trigger returns a future that is already complete; it does not wait for the
        // run in progress.
        QVERIFY(second.isReady());
        test::await(std::move(firstRun));
        QCOMPARE(till.productPulls(), 1);
        QCOMPARE(till.state().phase, SyncPhase::idle);
    }

    void pullsWaitForEachOther()
    {
        Till till;
        till.cloud.on("GET", "sync/products", [](const RecordedRequest &r) { return productPage(150, r).after(50); });
        // Both pulls are started before either is awaited, so they would overlap if the service
        // did not queue them.
        auto download = till.service().pullProducts();
        auto run = till.service().pullProducts();
        QCOMPARE(test::await(std::move(download)).pulled, 150);
        QCOMPARE(test::await(std::move(run)).pulled, 150);
        // The second pull starts after the first stored its cursor, and asks from it.
        const QString cursor = QString::fromStdString(productRecord(150)["updated_at"].get<std::string>());
        QCOMPARE(till.requestLines(), (QStringList{"GET sync/products page=1", "GET sync/products page=2",
                                                   "GET sync/products page=1 since=" + cursor,
                                                   "GET sync/products page=2 since=" + cursor}));
        // The second pull received the same 150 records again and still left 150 rows, so storing
        // a known product updates it and adds no duplicate.
        QCOMPARE(test::count(till.db(), "products"), 150);
    }

    void automaticTriggers()
    {
        Till till(/*signedIn=*/false);
        till.serveProducts(0);
        // Reading the provider is what starts the listening; without it no network change would
        // reach the controller.
        till.c->read(autoSyncProvider);
        ManualOffline &offline = till.c->notifier(manualOfflineProvider);

        // Before sign-in the network coming up starts nothing.
        till.network->set(true);
        // That nothing happens cannot be polled for, so the test lets the event loop run for a
        // while and then checks that the count is unchanged.
        QTest::qWait(50);
        QCOMPARE(till.productPulls(), 0);
        // Puts the network down again so that the next true is a real change from disconnected to
        // connected.
        till.network->set(false);

        till.c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        till.network->set(true); // regained
        QTRY_COMPARE(till.productPulls(), 1);
        // Waits for the run to finish, because a trigger that arrives during a run is ignored and
        // would spoil the next count.
        QTRY_COMPARE(till.state().phase, SyncPhase::idle);
        till.network->set(true); // another connected kind
        QTest::qWait(50);
        QCOMPARE(till.productPulls(), 1);

        // Manual offline: the network going down and up starts nothing.
        QCOMPARE(offline.toggle(), true);
        till.network->set(false);
        till.network->set(true);
        QTest::qWait(50);
        QCOMPARE(till.productPulls(), 1);
        // Back online while connected: one run.
        QCOMPARE(offline.toggle(), false);
        QTRY_COMPARE(till.productPulls(), 2);
        QTRY_COMPARE(till.state().phase, SyncPhase::idle);
        // Back online while disconnected: none.
        offline.toggle();
        till.network->set(false);
        offline.toggle();
        QTest::qWait(50);
        QCOMPARE(till.productPulls(), 2);
        // A failed watcher counts as not connected; the next connected value starts a run.
        till.network->fail();
        till.network->set(true);
        QTRY_COMPARE(till.productPulls(), 3);
    }

    void stateTexts()
    {
        SyncEngineState state;
        // With no message the text still ends in a comma and a space before the bracket.
        QCOMPARE(state.text(), QStringLiteral("SyncEngineState(idle, lastSynced: null, )"));
        state.lastSynced = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 3), Qt::LocalTime);
        state.report = SyncReport{{0, 1}, {0}};
        // copyWith carries the sync time and the report over to the new state but not the message:
        // leaving the message out clears it, so an old error does not linger into the next run.
        const SyncEngineState failed = state.copyWith(SyncPhase::offline, QStringLiteral("Network unavailable"));
        QCOMPARE(failed.text(),
                 QStringLiteral("SyncEngineState(offline, lastSynced: 2026-03-01 09:05:03.000, Network unavailable)"));
        QCOMPARE(failed.report->text(), QStringLiteral("SyncReport(pushed: 0/1, pulled: 0)"));
        QVERIFY(!failed.copyWith(SyncPhase::syncing).message);
    }
};

// A core application is enough, as the tests need an event loop but no windows. The moc include
// after it is required because a class with Q_OBJECT is defined in a .cpp file.
CORVANE_TEST_MAIN(TestSync, QCoreApplication)
#include "test_sync.moc"
