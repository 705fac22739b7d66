// Notifications against the fake cloud: records and categories, the four requests, the billing
// rule, and the unread poll (its count, its pauses while offline or signed out, and never two
// passes in flight).

#include "data/lock/app_lock.h"
#include "data/notifications/notifications.h"
#include "data/permissions/permissions.h"
#include "data/remote/api_client.h"
#include "data/sync/manual_offline.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/fake_notification_cloud.h"
#include "support/manual_connectivity.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;
using test::FakeNotificationCloud;

namespace {

Json record(const char *id, const char *type, bool read = false)
{
    Json r{{"id", id}, {"type", type}, {"title", std::string("Title ") + id}};
    if (read) {
        r["read_at"] = "2026-12-01T08:00:00Z";
    }
    return r;
}

QStringList idsOf(const std::vector<AppNotification> &list)
{
    QStringList ids;
    for (const AppNotification &n : list) {
        ids << n.id;
    }
    return ids;
}

// A signed-in till of tenant "crv" whose accounts/me gives `permissions`, with connectivity set
// by hand and the poll's pause shortened to `intervalMs`.
struct Till {
    test::TempAppData data;
    FakeCloud cloud;
    FakeNotificationCloud feed{cloud};
    std::shared_ptr<test::ManualConnectivity> link;
    std::unique_ptr<ProviderContainer> c;
    QObject owner;

    explicit Till(const QStringList &permissions, int intervalMs = 40)
    {
        Json list = Json::array();
        for (const QString &p : permissions) {
            list.push_back(p.toStdString());
        }
        cloud.on("GET", "accounts/me", FakeAnswer::json(200, Json{{"role", {{"permissions", list}}}}));
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        auto [connectivity, watcher] = test::manualConnectivity();
        link = watcher;
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), tenantBaseUrlRule(), connectivity,
            notificationPollIntervalProvider.overrideWithValue(intervalMs)});
        c->notifier(authIdentifierProvider).set(QStringLiteral("cashier@crv"));
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
    }
    ~Till()
    {
        c.reset();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    std::size_t summaries() const { return cloud.requestsTo("GET", "notifications/summary").size(); }
    std::optional<qint64> shown() const
    {
        const AsyncValue<qint64> v = c->read(unreadNotificationsProvider);
        return v.hasValue() ? std::optional<qint64>(v.value()) : std::nullopt;
    }
    void startPoll()
    {
        c->listen(unreadNotificationsProvider, &owner, [](const AsyncValue<qint64> &) {});
    }
};

NotificationsApi apiFor(const FakeCloud &cloud)
{
    return NotificationsApi(ApiClient(cloud.baseUrl(), "en", std::nullopt, [] { return std::nullopt; }));
}

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppNames(); }

    void recordsAreRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("expected"); // id, type, title, content, read, when
        QTest::newRow("top level, trimmed") << QByteArray(R"({"id":7,"type":" order_paid ","title":" Paid ",
            "content":"c","read_at":null,"created_at":"2026-12-01","created_at_human":"2 hours ago"})")
                                            << QStringList{"7", "order_paid", "Paid", "c", "unread", "2 hours ago"};
        QTest::newRow("inside data") << QByteArray(R"({"id":"a","data":{"title":"From data","type":"invoice_due",
            "content":"x","read_at":"2026-12-02"}})")
                                     << QStringList{"a", "invoice_due", "From data", "x", "read", ""};
        QTest::newRow("top level wins, null falls through")
            << QByteArray(R"({"title":"Top","type":null,"data":{"title":"Data","type":"pos_x"}})")
            << QStringList{"", "pos_x", "Top", "", "unread", ""};
        QTest::newRow("id only at the top level") << QByteArray(R"({"data":{"id":"x"}})")
                                                  << QStringList{"", "", "", "", "unread", ""};
        QTest::newRow("blank human time, blank read_at")
            << QByteArray(R"({"created_at_human":"  ","created_at":" 2026-12-14 ","read_at":"  "})")
            << QStringList{"", "", "", "", "unread", "2026-12-14"};
        QTest::newRow("numbers as text") << QByteArray(R"({"id":12,"title":5,"content":2.5})")
                                         << QStringList{"12", "", "5", "2.5", "unread", ""};
        QTest::newRow("data null counts as absent") << QByteArray(R"({"id":"n","data":null})")
                                                    << QStringList{"n", "", "", "", "unread", ""};
    }
    void recordsAreRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, expected);
        const AppNotification n = AppNotification::fromJson(Json::parse(json.toStdString()));
        QCOMPARE((QStringList{n.id, n.type, n.title, n.content, n.isRead ? "read" : "unread", n.when}), expected);
    }

    void categories_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("icon");
        QTest::newRow("invoice") << "invoice_overdue" << int(NotificationCategory::billing) << "workspace_premium_outlined";
        QTest::newRow("plan without underscore") << "planned" << int(NotificationCategory::other) << "notifications_none";
        QTest::newRow("capital Order") << "Order_created" << int(NotificationCategory::orders) << "receipt_long";
        QTest::newRow("order mentioning delivery") << "order_delivery_late" << int(NotificationCategory::orders)
                                                   << "receipt_long";
        QTest::newRow("pos mentioning order") << "pos_order_voided" << int(NotificationCategory::pos) << "point_of_sale";
        QTest::newRow("stock without underscore") << "stock" << int(NotificationCategory::other) << "notifications_none";
        QTest::newRow("driver") << "driver_assigned" << int(NotificationCategory::delivery) << "delivery_dining";
        QTest::newRow("payslip") << "payslip_ready" << int(NotificationCategory::staff) << "badge_outlined";
        QTest::newRow("new device") << "new_device_login" << int(NotificationCategory::account) << "person_outline";
        QTest::newRow("empty") << "" << int(NotificationCategory::other) << "notifications_none";
    }
    void categories()
    {
        QFETCH(QString, type);
        QFETCH(int, category);
        QFETCH(QString, icon);
        AppNotification n;
        n.type = type;
        QCOMPARE(int(n.category()), category);
        QCOMPARE(n.icon(), icon);
    }

    void requestsGoWhereTheCloudExpects()
    {
        FakeCloud cloud;
        FakeNotificationCloud feed(cloud);
        feed.add(record("1", "order_new"));
        feed.add(record("a/b", "invoice_due", true));
        feed.add(record("3", "pos_x"));
        const NotificationsApi api = apiFor(cloud);

        QCOMPARE(idsOf(test::await(api.list())), (QStringList{"1", "a/b", "3"}));
        QCOMPARE(cloud.lastRequest().queryValue("status"), QString("all"));
        QCOMPARE(cloud.lastRequest().queryValue("per_page"), QString("30"));
        QCOMPARE(idsOf(test::await(api.list("unread", 1))), QStringList{"1"});

        test::await(api.markRead("a/b"));
        QCOMPARE(cloud.lastRequest().method, QByteArray("PATCH"));
        QCOMPARE(cloud.lastRequest().apiPath, QByteArray("notifications/a%2Fb/read"));
        QCOMPARE(dumpJson(cloud.lastRequest().json()), QByteArray("{}"));
        test::await(api.markAllRead());
        QCOMPARE(cloud.lastRequest().apiPath, QByteArray("notifications/read-all"));
        QCOMPARE(dumpJson(cloud.lastRequest().json()), QByteArray("{}"));
        QCOMPARE(feed.unreadCount(), 0);

        // Without an id there is no address to send to: nothing leaves.
        const std::size_t before = cloud.requests().size();
        QVERIFY_THROWS_EXCEPTION(Error, test::await(api.markRead(QString())));
        QCOMPARE(cloud.requests().size(), before);
    }

    void summaryAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<qint64>("expected"); // -1: the summary fails
        QTest::newRow("wrapped") << QByteArray(R"({"body":{"unread_count":4,"recent":[]}})") << qint64(4);
        QTest::newRow("fraction") << QByteArray(R"({"unread_count":7.9})") << qint64(7);
        QTest::newRow("absent") << QByteArray(R"({"recent":[]})") << qint64(0);
        QTest::newRow("not an object") << QByteArray("[1,2]") << qint64(0);
        QTest::newRow("text count") << QByteArray(R"({"unread_count":"3"})") << qint64(-1);
        QTest::newRow("recent record with bad data") << QByteArray(R"({"unread_count":1,"recent":[{"data":"x"}]})")
                                                     << qint64(-1);
    }
    void summaryAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(qint64, expected);
        FakeCloud cloud;
        cloud.on("GET", "notifications/summary", FakeAnswer::text(200, answer, "application/json"));
        if (expected < 0) {
            QVERIFY_THROWS_EXCEPTION(std::exception, test::await(apiFor(cloud).summary()));
        } else {
            QCOMPARE(test::await(apiFor(cloud).summary()).unreadCount, expected);
        }
    }

    // A record whose data is not an object makes the whole list fail.
    void malformedRecordFailsTheList()
    {
        FakeCloud cloud;
        FakeNotificationCloud feed(cloud);
        feed.add(record("1", "order_new"));
        feed.add(Json{{"id", "2"}, {"data", "oops"}});
        QVERIFY_THROWS_EXCEPTION(Error, test::await(apiFor(cloud).list()));
    }

    // Billing hidden: the count leaves out billing notifications and asks for the unread list
    // only when the raw count changed; billing seen: the summary alone.
    void unreadCountFollowsTheBillingRule()
    {
        FakeCloud cloud;
        FakeNotificationCloud feed(cloud);
        feed.add(record("1", "order_new"));
        feed.add(record("2", "invoice_due"));
        feed.add(record("3", "pos_shift"));
        feed.add(record("4", "renewal_soon", true));
        const NotificationsApi api = apiFor(cloud);
        const auto lists = [&cloud]() { return cloud.requestsTo("GET", "notifications").size(); };

        auto memo = std::make_shared<UnreadMemo>();
        QCOMPARE(test::await(visibleUnreadCount(api, false, memo)), qint64(2));
        QCOMPARE(lists(), std::size_t(1));
        QCOMPARE(cloud.lastRequest().queryValue("status"), QString("unread"));
        QCOMPARE(cloud.lastRequest().queryValue("per_page"), QString("50"));
        QCOMPARE(test::await(visibleUnreadCount(api, false, memo)), qint64(2));
        QCOMPARE(lists(), std::size_t(1));
        feed.add(record("5", "order_paid"));
        QCOMPARE(test::await(visibleUnreadCount(api, false, memo)), qint64(3));
        QCOMPARE(lists(), std::size_t(2));

        QCOMPARE(test::await(visibleUnreadCount(api, true, std::make_shared<UnreadMemo>())), qint64(4));
        feed.setSummaryCount(120);
        QCOMPARE(test::await(visibleUnreadCount(api, true, std::make_shared<UnreadMemo>())), qint64(120));
        feed.setSummaryCount(0);
        QCOMPARE(test::await(visibleUnreadCount(api, false, std::make_shared<UnreadMemo>())), qint64(0));
        QCOMPARE(lists(), std::size_t(2));
    }

    void feedAndCountHideBillingWithoutSettingsEdit_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<qint64>("count");
        QTest::newRow("settings edit") << QStringList{"admin.settings.edit"} << QStringList{"1", "2", "3"} << qint64(3);
        QTest::newRow("orders only") << QStringList{"admin.orders.index"} << QStringList{"1", "3"} << qint64(2);
        QTest::newRow("empty list allows all") << QStringList{} << QStringList{"1", "2", "3"} << qint64(3);
    }
    void feedAndCountHideBillingWithoutSettingsEdit()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, ids);
        QFETCH(qint64, count);
        Till till(permissions);
        till.feed.add(record("1", "order_new"));
        till.feed.add(record("2", "subscription_ends"));
        till.feed.add(record("3", "kitchen_late"));
        QTRY_VERIFY(till.c->read(userPermissionsProvider).isData());
        QCOMPARE(idsOf(test::await(till.c->future(notificationFeedProvider))), ids);
        till.startPoll();
        QTRY_COMPARE(till.shown(), std::optional<qint64>(count));
    }

    // Manual offline, a network known to be down, or no token: the passes ask nothing and the
    // last count stays; back online and signed in, the next pass asks again.
    void pollPausesWhileOfflineOrSignedOut()
    {
        Till till({"admin.settings.edit"});
        till.feed.add(record("1", "order_new"));
        till.feed.add(record("2", "order_new"));
        till.startPoll();
        QTRY_COMPARE(till.shown(), std::optional<qint64>(2));
        QTRY_VERIFY(till.summaries() >= 2); // it keeps asking

        // Summaries asked over ten pauses from now, besides the one of a pass already under way
        // (whose request may reach the cloud after this).
        const auto askedAfter = [&till]() {
            till.cloud.clearRequests();
            QTest::qWait(400); // ten pauses
            return till.summaries();
        };
        const auto expectSilence = [&askedAfter]() { return askedAfter() <= 1; };
        till.c->notifier(manualOfflineProvider).toggle();
        QVERIFY(expectSilence());
        QCOMPARE(till.shown(), std::optional<qint64>(2));
        till.feed.add(record("3", "order_new"));
        till.c->notifier(manualOfflineProvider).toggle();
        QTRY_COMPARE(till.shown(), std::optional<qint64>(3));

        till.link->set(false);
        QVERIFY(expectSilence());
        till.link->set(true);
        QTRY_VERIFY(till.summaries() > 0);

        till.c->notifier(authTokenProvider).clear();
        QVERIFY(expectSilence());
        QCOMPARE(till.shown(), std::optional<qint64>(3));
        till.c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        QTRY_VERIFY(till.summaries() > 0);
    }

    // A slow summary while the poll is restarted again and again: the restarts wait for the
    // pass under way, so one more request follows it, not one per restart.
    void slowAnswerNeverLetsTwoPassesRun()
    {
        Till till({"admin.settings.edit"}, 60 * 1000);
        till.feed.add(record("1", "order_new"));
        till.feed.setSummaryDelay(300);
        till.startPoll();
        QTRY_COMPARE(till.summaries(), std::size_t(1));
        // The first pass's answer is made (1 unread), not yet received: the pass that follows
        // the restarts reads 2.
        till.feed.add(record("2", "order_new"));
        for (int i = 0; i < 5; ++i) {
            till.c->invalidate(unreadNotificationsProvider);
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(till.shown(), std::optional<qint64>(2));
        // Passes run side by side would all have been asked by now; passes chained one per
        // restart would ask the next at once.
        QTest::qWait(300);
        QCOMPARE(till.summaries(), std::size_t(2));
    }

    void pollStopsWithItsLastListener()
    {
        Till till({"admin.settings.edit"}, 30);
        till.feed.add(record("1", "order_new"));
        auto bell = std::make_unique<QObject>();
        till.c->listen(unreadNotificationsProvider, bell.get(), [](const AsyncValue<qint64> &) {});
        QTRY_VERIFY(till.summaries() >= 2);
        bell.reset();
        till.cloud.clearRequests();
        QTRY_VERIFY(!till.c->exists(unreadNotificationsProvider));
        // At most the pass under way when the listener went; a poll still running (every
        // 30 ms) would ask about ten times meanwhile.
        QTest::qWait(300);
        QVERIFY(till.summaries() <= 1);
    }
};

CORVANE_TEST_MAIN(TestNotifications, QCoreApplication)
#include "test_notifications.moc"
