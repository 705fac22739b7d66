// The notification bell and its dialog against the fake cloud: the badge, marking one and all
// read, the offline view and refresh, and the count asked again when the dialog closes.

#include "data/locale/locale_store.h"
#include "data/lock/app_lock.h"
#include "data/notifications/notifications.h"
#include "data/permissions/permissions.h"
#include "data/remote/api_client.h"
#include "data/tenant/tenant_store.h"
#include "support/fake_cloud.h"
#include "support/fake_notification_cloud.h"
#include "support/manual_connectivity.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/notifications/notifications_dialog.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;
using test::FakeNotificationCloud;

namespace {

// An unread record has no "read_at" key at all; a read one carries a time. The title is made from
// the id, so id "3" gives "Title 3".
Json record(const char *id, const char *type, bool read = false)
{
    Json r{{"id", id}, {"type", type}, {"title", std::string("Title ") + id}, {"created_at_human", "5 min ago"}};
    if (read) {
        r["read_at"] = "2026-12-01T08:00:00Z";
    }
    return r;
}

// A signed-in till of tenant "crv" with a bell in a window; accounts/me gives `permissions`.
struct Till {
    // The order of the members matters: the feed is built on the cloud, and both must outlive the
    // container and window that send them requests.
    test::TempAppData data;
    FakeCloud cloud;
    FakeNotificationCloud feed{cloud};
    std::unique_ptr<ProviderContainer> c;
    std::unique_ptr<QWidget> window;
    // Owned by the window and null until showBell has run, so openDialog must come after showBell.
    NotificationBell *bell = nullptr;

    explicit Till(const QStringList &permissions = {"admin.settings.edit"}, const QString &language = "en")
    {
        Json list = Json::array();
        for (const QString &p : permissions) {
            list.push_back(p.toStdString());
        }
        // Registered before the container exists, so the first request for the account already
        // finds its permissions, in the form role.permissions.
        cloud.on("GET", "accounts/me", FakeAnswer::json(200, Json{{"role", {{"permissions", list}}}}));
        // Set before the container is built, so that requests for tenant "crv" go to the fake
        // cloud. The variable belongs to the whole process, which is why the destructor removes it
        // again.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
            initialLocaleProvider.overrideWithValue(language), tenantBaseUrlRule(), test::manualConnectivity().first});
        c->notifier(authIdentifierProvider).set(QStringLiteral("cashier@crv"));
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
    }
    ~Till()
    {
        // The bell and dialog hold on to the container, so the window is destroyed before it. Both
        // are reset by hand here because the variable should be removed after them.
        window.reset();
        c.reset();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }
    void showBell()
    {
        // The permissions decide which notifications count, so the bell is built once they have
        // arrived. Otherwise the first count could be taken without them.
        QTRY_VERIFY(c->read(userPermissionsProvider).isData());
        window = std::make_unique<QWidget>();
        window->resize(1024, 740);
        bell = new NotificationBell(*c, window.get());
        window->show();
    }
    NotificationsDialog *openDialog()
    {
        QTest::mouseClick(bell, Qt::LeftButton);
        // Gives null when no dialog is open or when it is of another type.
        return qobject_cast<NotificationsDialog *>(bell->openDialog());
    }
    std::size_t requests(const QByteArray &method, const QString &path) const
    {
        // Counts what the cloud has received up to now, so a test can compare the number before
        // and after a step.
        return cloud.requestsTo(method, path).size();
    }
};

QStringList tileTitles(const NotificationsDialog &dialog)
{
    QStringList titles;
    for (NotificationTile *tile : dialog.tiles()) {
        // An unread tile gets " *" after its title, as in "Title 4 *". One list comparison then
        // checks order, text and read state together.
        titles << tile->titleText() + (tile->isUnread() ? QStringLiteral(" *") : QString());
    }
    return titles;
}

QWidget *dotOf(NotificationsDialog &dialog, const QString &id)
{
    return dialog.findChild<QWidget *>(QStringLiteral("notification-unread-dot-") + id);
}

} // namespace

class TestNotificationsDialog : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the widgets of all tests are built under the same theme.
    void initTestCase() { applyCorvaneTheme(*qApp); }

    void badgeTexts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("icon");
        QTest::newRow("none") << qint64(0) << "" << "notifications_none";
        QTest::newRow("one") << qint64(1) << "1" << "notifications_active_outlined";
        // 99 is the last count shown as a number; from 100 on the badge stays at "99+". Zero gives
        // an empty text and the other icon.
        QTest::newRow("99") << qint64(99) << "99" << "notifications_active_outlined";
        QTest::newRow("100") << qint64(100) << "99+" << "notifications_active_outlined";
        QTest::newRow("120") << qint64(120) << "99+" << "notifications_active_outlined";
    }
    void badgeTexts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, badge);
        QFETCH(QString, icon);
        Till till;
        till.feed.setSummaryCount(count);
        till.showBell();
        QTRY_COMPARE(till.bell->count(), count);
        // In the row with count 0 the bell can match before it has asked anything, so the test
        // also waits until a summary request has really been made.
        QTRY_VERIFY(till.requests("GET", "notifications/summary") >= 1);
        QCOMPARE(till.bell->badgeText(), badge);
        QCOMPARE(till.bell->iconName(), icon);
        QCOMPARE(till.bell->toolTip(), QString("Notifications"));
    }

    // A tap on an unread tile sends one PATCH and the header drops at once; a read tile does
    // nothing; "Mark all as read" sends read-all and is then disabled.
    void marksOneThenAll()
    {
        Till till;
        // The first two records have no "title" of their own. The first takes it from "data"; the
        // second has just a "content", which is not used as a title, and so shows the general word
        // "Notification".
        till.feed.add(Json{{"id", "1"}, {"type", "order_new"}, {"data", {{"title", "From data"}}}});
        till.feed.add(Json{{"id", "2"}, {"type", "pos_shift"}, {"content", "No title here"}});
        till.feed.add(record("3", "kitchen_late", true));
        till.feed.add(record("4", "order_paid"));
        till.showBell();
        NotificationsDialog *dialog = till.openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QString("notifications-panel"));
        QTRY_COMPARE(dialog->bodyState(), QString("list"));
        QCOMPARE(tileTitles(*dialog), (QStringList{"From data *", "Notification *", "Title 3", "Title 4 *"}));
        // Four records with one already read leave three new.
        QCOMPARE(dialog->newPillText(), QString("3 new"));
        QVERIFY(dotOf(*dialog, "1")->isVisible());
        QVERIFY(!dotOf(*dialog, "3")->isVisible());

        // Index 2 is record "3", which came as read, so the pill must stay at three.
        QTest::mouseClick(dialog->tiles()[2], Qt::LeftButton);
        QCOMPARE(dialog->newPillText(), QString("3 new"));
        QTest::mouseClick(dialog->tiles()[0], Qt::LeftButton);
        // Compared without waiting: the dialog lowers its number on the tap itself, before the
        // cloud has answered.
        QCOMPARE(dialog->newPillText(), QString("2 new"));
        QVERIFY(!dotOf(*dialog, "1")->isVisible());
        // The request is still on its way after the tap, so wait until the cloud has it before
        // counting PATCH calls.
        QTRY_VERIFY(till.feed.isRead("1"));
        QCOMPARE(till.requests("PATCH", "notifications/1/read"), std::size_t(1));
        QTest::mouseClick(dialog->tiles()[0], Qt::LeftButton);
        // A request that should not be sent cannot be waited for, so a short pause gives a wrong
        // second PATCH time to show up.
        QTest::qWait(50);
        QCOMPARE(till.cloud.requestsTo("PATCH", "notifications/1/read").size(), std::size_t(1));
        QCOMPARE(till.cloud.requestsTo("PATCH", "notifications/3/read").size(), std::size_t(0));

        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("markAllButton"))->isEnabled());
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("markAllButton")), Qt::LeftButton);
        // With nothing unread the pill has no text at all, not "0 new".
        QCOMPARE(dialog->newPillText(), QString());
        QCOMPARE(tileTitles(*dialog), (QStringList{"From data", "Notification", "Title 3", "Title 4"}));
        QTRY_COMPARE(till.requests("PATCH", "notifications/read-all"), std::size_t(1));
        // The button could be disabled just because the call is running. Waiting for its end shows
        // that it stays disabled because nothing is left to mark.
        QTRY_VERIFY(!dialog->isMarkingAll());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("markAllButton"))->isEnabled());
        QCOMPARE(till.feed.unreadCount(), 0);
    }

    // The list fails with no earlier list: the offline view, whose "Try again" loads it; a
    // later failed refresh keeps the list on screen and what was read here stays read. Failed
    // marks leave the tiles read in the open dialog.
    void offlineViewAndRefresh()
    {
        Till till;
        till.feed.add(record("1", "order_new"));
        till.feed.add(record("2", "order_new"));
        // Set before the bell is shown, so the very first list request fails and there is no
        // earlier list to fall back on.
        till.feed.setFailure(503);
        till.showBell();
        NotificationsDialog *dialog = till.openDialog();
        QTRY_COMPARE(dialog->bodyState(), QString("offline"));
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("tryAgainButton"))->isVisible());

        till.feed.setFailure(std::nullopt);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("tryAgainButton")), Qt::LeftButton);
        QTRY_COMPARE(dialog->bodyState(), QString("list"));
        // The list can be on screen while the refresh is still ending. The next step starts a
        // refresh of its own, so this one must be over.
        QTRY_VERIFY(!dialog->isRefreshing());
        QCOMPARE(dialog->newPillText(), QString("2 new"));

        // Set before the tap, so both the mark and the refresh after it fail. The cloud still
        // holds record "1" as unread, and its read state lives in the open dialog alone.
        till.feed.setFailure(500);
        QTest::mouseClick(dialog->tiles()[0], Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("refreshButton")), Qt::LeftButton);
        // Checked right after the click, before the event loop runs: the refresh must mark itself
        // as running and block its button at once.
        QVERIFY(dialog->isRefreshing());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("refreshButton"))->isEnabled());
        QTRY_VERIFY(!dialog->isRefreshing());
        QCOMPARE(dialog->bodyState(), QString("list"));
        // The tile tapped above has lost its star although its PATCH failed, which leaves one new
        // out of two.
        QCOMPARE(tileTitles(*dialog), (QStringList{"Title 1", "Title 2 *"}));
        QCOMPARE(dialog->newPillText(), QString("1 new"));
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("refreshButton"))->isEnabled());
    }

    void emptyFeed()
    {
        Till till;
        till.showBell();
        NotificationsDialog *dialog = till.openDialog();
        // An empty list that loaded well is a state of its own, apart from "offline", and offers
        // nothing to mark.
        QTRY_COMPARE(dialog->bodyState(), QString("empty"));
        QCOMPARE(dialog->newPillText(), QString());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("markAllButton"))->isEnabled());
    }

    // Closing the dialog asks for the count at once, not after the 45 seconds of the poll.
    void closingAsksForTheCountAtOnce()
    {
        Till till;
        till.feed.add(record("1", "order_new"));
        till.feed.add(record("2", "order_new"));
        till.showBell();
        // No summary count was set by hand, so the 2 comes from the two unread records in the
        // feed.
        QTRY_COMPARE(till.bell->count(), qint64(2));
        NotificationsDialog *dialog = till.openDialog();
        QTRY_COMPARE(dialog->bodyState(), QString("list"));
        QTest::mouseClick(dialog->tiles()[0], Qt::LeftButton);
        // The mark must reach the cloud before the dialog closes, or the count asked for on
        // closing could still be 2.
        QTRY_VERIFY(till.feed.isRead("1"));
        // Taken just before closing, so summary requests made earlier do not count; closing must
        // add exactly one.
        const std::size_t before = till.requests("GET", "notifications/summary");
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("notifications_close")), Qt::LeftButton);
        QTRY_COMPARE(till.requests("GET", "notifications/summary"), before + 1);
        QTRY_COMPARE(till.bell->count(), qint64(1));
        // The bell must let go of the closed dialog, so asking for it gives null again.
        QTRY_VERIFY(!till.bell->openDialog());
    }

    // A user without "admin.settings.edit" sees no billing notification, in the dialog or the count.
    void billingHiddenInTheDialog()
    {
        // Replaces the default permission with one that does not open billing. Of the three unread
        // records, "invoice_due" and "trial_ending" drop out and one is left.
        Till till({"admin.orders.index"});
        till.feed.add(record("1", "order_new"));
        till.feed.add(record("2", "invoice_due"));
        till.feed.add(record("3", "trial_ending"));
        till.showBell();
        QTRY_COMPARE(till.bell->count(), qint64(1));
        NotificationsDialog *dialog = till.openDialog();
        QTRY_COMPARE(dialog->bodyState(), QString("list"));
        QCOMPARE(tileTitles(*dialog), QStringList{"Title 1 *"});
    }

    void arabicTexts()
    {
        Till till({"admin.settings.edit"}, "ar");
        // Has no title anywhere, so its tile must show the general word in Arabic; the second
        // record supplies a title and is there for the plural pill text.
        till.feed.add(Json{{"id", "1"}, {"type", "order_new"}});
        till.feed.add(record("2", "order_new"));
        till.showBell();
        QCOMPARE(till.bell->toolTip(), QString("الإشعارات"));
        NotificationsDialog *dialog = till.openDialog();
        // The direction is a property of the open dialog itself, so it can be checked before the
        // list has loaded.
        QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
        QTRY_COMPARE(dialog->bodyState(), QString("list"));
        QCOMPARE(dialog->newPillText(), QString("2 جديدة"));
        QCOMPARE(dialog->tiles()[0]->titleText(), QString("إشعار"));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("markAllButton"))->accessibleName(), QString("تحديد الكل كمقروء"));
    }
};

CORVANE_TEST_MAIN(TestNotificationsDialog, QApplication)
#include "test_notifications_dialog.moc"
