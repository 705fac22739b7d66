// The connection chip and dialog, the sync strip and the sync badge, driven through the sync
// controller's state, the manual connectivity and the fake cloud.

#include "core/provider.h"
#include "data/locale/locale_store.h"
#include "data/lock/app_lock.h"
#include "data/pos/offline_prefetch.h"
#include "data/providers/data_providers.h"
#include "data/remote/api_client.h"
#include "data/sync/connectivity.h"
#include "data/sync/manual_offline.h"
#include "data/sync/sync_controller.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_cloud.h"
#include "support/manual_connectivity.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/l10n/app_localizations.h"
#include "ui/shell/connection_status.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;


namespace {

using test::closeDatabase;

// Each test builds its own, so phases, counts and languages set by one test do not reach the next.
// Nothing here puts the link up: until goOnline is called the connectivity is unknown, which
// several tests rely on.
struct Setup {
    test::TempAppData data;
    FakeCloud cloud;
    // Shared with the override inside the container, so a test can change the link after the
    // container has been built.
    std::shared_ptr<test::ManualConnectivity> link;
    std::unique_ptr<ProviderContainer> c;

    Setup()
    {
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        auto [override_, watcher] = test::manualConnectivity();
        link = watcher;
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), tenantBaseUrlRule(), override_});
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        // As the root window does: a successful run refreshes the register caches.
        c->read(offlinePrefetchAfterSyncProvider);
    }
    ~Setup()
    {
        // The database is closed while the fake cloud and the data directory still exist, as
        // members are destroyed only after this body has run.
        closeDatabase(c);
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }
    // The watcher reports on the next turn of the event loop.
    void goOnline()
    {
        // The wait returns from this helper alone when it times out: the test is then marked as
        // failed, but the caller goes on with its next line.
        link->set(true);
        QTRY_VERIFY(isConnected(c->read(connectivityStreamProvider)));
    }
    // The pending count as the push would report it (after the database's own first count).
    void setPending(int count)
    {
        // Without this wait the database's first count could arrive later and overwrite the number
        // set on the next line.
        QTRY_VERIFY(c->read(pendingPushCountProvider).hasValue());
        c->notifier(pendingPushCountProvider).setState(AsyncValue<int>::data(count));
    }
    void setPhase(SyncPhase phase, std::optional<QDateTime> lastSynced = std::nullopt)
    {
        // Starts from a fresh state, so an earlier report, message or last sync time is dropped
        // unless it is given again.
        SyncEngineState state;
        state.phase = phase;
        state.lastSynced = lastSynced;
        c->notifier(syncControllerProvider).setState(state);
    }
};

// Expected texts go through the English table, so a reworded translation does not break these
// tests. It is of use only while the container's language is English.
QString t(const char *key)
{
    return AppLocalizations::english().t(QString::fromUtf8(key));
}

} // namespace

class TestConnectionStatus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyCorvaneTheme(*qApp); }

    void linkState_data()
    {
        QTest::addColumn<bool>("manualOffline");
        QTest::addColumn<int>("connected"); // -1 unknown
        QTest::addColumn<SyncPhase>("phase");
        QTest::addColumn<Link>("link");
        QTest::addColumn<QString>("label");
        // The rows fix the order of precedence. Here the network is up and the session has ended,
        // yet the user's own choice to work offline is what shows.
        QTest::newRow("manual offline wins over signed out") << true << 1 << SyncPhase::unauthorized << Link::manualOffline << "Working offline";
        // The network is down as well, so this row shows that an ended session goes before a
        // missing link.
        QTest::newRow("signed out") << false << 0 << SyncPhase::unauthorized << Link::signedOut << "Signed out";
        QTest::newRow("link unknown") << false << -1 << SyncPhase::idle << Link::connecting << "Connecting…";
        QTest::newRow("syncing") << false << 1 << SyncPhase::syncing << Link::syncing << "Syncing…";
        // Shares its label with the unknown link above, which is why the link value is compared in
        // addition to the text.
        QTest::newRow("last run offline") << false << 1 << SyncPhase::offline << Link::unstable << "Connecting…";
        // A failed run is no fault of the link, so the chip goes on saying that it is connected.
        QTest::newRow("error with network") << false << 1 << SyncPhase::error << Link::online << "Connected";
        QTest::newRow("no network, syncing") << false << 0 << SyncPhase::syncing << Link::offline << "Offline";
    }
    void linkState()
    {
        QFETCH(bool, manualOffline);
        QFETCH(int, connected);
        QFETCH(SyncPhase, phase);
        QFETCH(Link, link);
        QFETCH(QString, label);
        // The column's number becomes an optional: -1 is no value, 0 is false and 1 is true.
        const auto status = LinkStatus::of(manualOffline, connected < 0 ? std::nullopt : std::optional<bool>(connected == 1), phase);
        QCOMPARE(status.link, link);
        QCOMPARE(status.label, label);
    }

    void chipFollowsTheInputs()
    {
        Setup s;
        ConnectivityChip chip(*s.c);
        // The watcher has not reported yet, so the link is unknown and the chip must not claim
        // either state.
        QCOMPARE(chip.link(), Link::connecting);
        QCOMPARE(chip.labelText(), t("Connecting…"));
        s.goOnline();
        QCOMPARE(chip.link(), Link::online);
        QCOMPARE(chip.accessibleName(), t("Connection status") + ": " + t("Connected"));
        s.setPhase(SyncPhase::syncing);
        QCOMPARE(chip.link(), Link::syncing);
        s.setPending(3);
        QCOMPARE(chip.badgeText(), QStringLiteral("3"));
        s.setPending(0);
        // A count of zero gives an empty badge text and not "0".
        QCOMPARE(chip.badgeText(), QString());
        // The phase is still syncing from above, so this also shows manual offline winning over a
        // run in progress.
        s.c->notifier(manualOfflineProvider).toggle();
        QCOMPARE(chip.labelText(), t("Working offline"));
        // The failure happens while manual offline hides it. Switching that off reveals it: the
        // phase is still syncing, but with no network the chip goes to offline, as in the last row
        // of linkState. The wait is needed because the watcher reports later.
        s.link->fail(); // a failed watcher counts as not connected
        s.c->notifier(manualOfflineProvider).toggle();
        QTRY_COMPARE(chip.link(), Link::offline);
    }

    void statusStrip_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<SyncPhase>("phase");
        QTest::addColumn<bool>("withReport");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("idle") << "en" << SyncPhase::idle << false << "" << "Idle";
        // The report is built as PushResult{2, 5} and PullResult{140}; the 5 does not appear in
        // the strip's text.
        QTest::newRow("idle, report") << "en" << SyncPhase::idle << true << "" << "Synced · pushed 2, pulled 140";
        QTest::newRow("syncing") << "en" << SyncPhase::syncing << false << "" << "Syncing…";
        // The message "net" is set but must not show: of these phases, error is the one whose text
        // carries the message. The 401 of the next row is left out in the same way.
        QTest::newRow("offline") << "en" << SyncPhase::offline << false << "net" << "Offline — will retry when back online";
        QTest::newRow("unauthorized") << "en" << SyncPhase::unauthorized << false << "401" << "Session expired — please sign in again";
        QTest::newRow("error") << "en" << SyncPhase::error << false << "disk full" << "Sync error: disk full";
        // The marker leaves the state's message unset, and the strip then needs a word of its own
        // after the colon.
        QTest::newRow("error, no message") << "en" << SyncPhase::error << false << "<none>" << "Sync error: unknown";
        QTest::newRow("ar idle, report") << "ar" << SyncPhase::idle << true << "" << "تمت المزامنة · أُرسل 2، وجُلب 140";
        QTest::newRow("ar offline") << "ar" << SyncPhase::offline << false << "net" << "غير متصل — ستُعاد المحاولة عند عودة الاتصال";
        QTest::newRow("ar unauthorized") << "ar" << SyncPhase::unauthorized << false << "401" << "انتهت الجلسة — يرجى تسجيل الدخول مرة أخرى";
        QTest::newRow("ar error, no message") << "ar" << SyncPhase::error << false << "<none>" << "خطأ في المزامنة: غير معروف";
    }
    void statusStrip()
    {
        QFETCH(QString, lang);
        QFETCH(SyncPhase, phase);
        QFETCH(bool, withReport);
        QFETCH(QString, message);
        QFETCH(QString, text);
        Setup s;
        // The language is set before the strip is built, so its first text is already in that
        // language.
        s.c->notifier(localeProvider).setLanguage(lang);
        SyncStatusBar bar(*s.c);
        // Checked before any state is set, so that the text compared further down is known to come
        // from the new state.
        QCOMPARE(bar.text(), AppLocalizations(lang).t(QStringLiteral("Idle")));
        SyncEngineState state;
        state.phase = phase;
        if (withReport) {
            state.report = SyncReport{PushResult{2, 5}, PullResult{140}};
        }
        // An empty column and the marker both leave the message unset; the marker just makes the
        // rows about a missing message easy to spot.
        if (message != "<none>" && !message.isEmpty()) {
            state.message = message;
        }
        s.c->notifier(syncControllerProvider).setState(state);
        QCOMPARE(bar.text(), text);
        // Passes when the strip is folded away to nothing and also when its height is capped at
        // kHeight.
        QCOMPARE(bar.height() == 0 || bar.maximumHeight() == SyncStatusBar::kHeight, true);
    }

    // The strip stays up across a change of language: it is told again in the new one.
    void statusStripFollowsTheLanguage()
    {
        Setup s;
        SyncStatusBar bar(*s.c);
        SyncEngineState state;
        state.phase = SyncPhase::idle;
        // The counts differ from the other test's, and zero is among them: a run that pushed
        // nothing still says "pushed 0".
        state.report = SyncReport{PushResult{0, 0}, PullResult{42}};
        s.c->notifier(syncControllerProvider).setState(state);
        QCOMPARE(bar.text(), QStringLiteral("Synced · pushed 0, pulled 42"));
        // The controller's state is not touched here. The text can change only if the strip builds
        // it anew from the state it has, and the counts must survive the way to Arabic and back.
        s.c->notifier(localeProvider).setLanguage(QStringLiteral("ar"));
        QCOMPARE(bar.text(), QStringLiteral("تمت المزامنة · أُرسل 0، وجُلب 42"));
        s.c->notifier(localeProvider).setLanguage(QStringLiteral("en"));
        QCOMPARE(bar.text(), QStringLiteral("Synced · pushed 0, pulled 42"));
    }

    void syncSection_data()
    {
        QTest::addColumn<SyncPhase>("phase");
        QTest::addColumn<int>("pending"); // -1: unknown
        QTest::addColumn<bool>("synced");
        QTest::addColumn<QString>("line");
        QTest::newRow("never synced") << SyncPhase::idle << 0 << false << t("Not synced yet");
        QTest::newRow("synced") << SyncPhase::idle << 0 << true << t("Synced");
        // One and two take different texts, so both counts have a row. A last sync time is given
        // here as well, and the waiting operation still goes first.
        QTest::newRow("one waiting") << SyncPhase::idle << 1 << true << "1 " + t("operation waiting to sync");
        // The waiting count is shown although the last run ended offline; that phase has no line
        // of its own here.
        QTest::newRow("two waiting") << SyncPhase::offline << 2 << false << "2 " + t("operations waiting to sync");
        // Two operations wait and an earlier sync is known, but the failure goes before both.
        QTest::newRow("failed") << SyncPhase::error << 2 << true << t("Some data could not be synced");
        // The phase is set from outside and the panel's own button is not pressed, so the line has
        // to follow the controller and not the panel's busy flag.
        QTest::newRow("syncing elsewhere") << SyncPhase::syncing << 0 << false << t("Syncing…");
    }
    void syncSection()
    {
        QFETCH(SyncPhase, phase);
        QFETCH(int, pending);
        QFETCH(bool, synced);
        QFETCH(QString, line);
        Setup s;
        // Both values are set before the panel exists, so this checks what it shows from the start
        // and not how it follows later changes.
        s.setPending(pending);
        s.setPhase(phase, synced ? std::optional<QDateTime>(QDateTime(QDate(2026, 12, 14), QTime(9, 5))) : std::nullopt);
        ConnectionStatusPanel panel(*s.c);
        QCOMPARE(panel.syncLine(), line);
        // Before the link is known the button is outlined but can be pressed; the note shows.
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->property("look").toString(), QStringLiteral("outlined"));
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->isEnabled(), true);
        QVERIFY(panel.noteShown());
        if (line == t("Synced")) {
            QVERIFY(panel.findChildren<QLabel *>().size() > 0);
            bool found = false;
            for (QLabel *label : panel.findChildren<QLabel *>()) {
                // The time given above is 9:05, so the expected text also fixes the leading zero
                // of the hour. The label is searched for by its text, because it has no name to
                // look it up by.
                found = found || label->text() == t("Last sync:") + " 09:05";
            }
            QVERIFY(found);
        }
    }

    void syncNowFromTheDialog_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("run succeeds") << 200 << true;
        QTest::newRow("run fails") << 500 << false;
    }
    void syncNowFromTheDialog()
    {
        QFETCH(int, status);
        QFETCH(bool, succeeds);
        Setup s;
        s.goOnline();
        // The delay keeps the answer back long enough to look at the busy state. The good answer
        // is an empty list on page 1 of 1, so the run has nothing to store and no further page of
        // products to ask for.
        s.cloud.on("GET", "sync/products",
                   FakeAnswer::json(status, status == 200 ? Json{{"data", Json::array()},
                                                                 {"pagination", {{"current_page", 1}, {"last_page", 1}}}}
                                                          : Json{{"message", "down"}})
                       .after(100));
        ConnectionStatusPanel panel(*s.c);
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->property("look").toString(), QStringLiteral("filled"));
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->text(), t("Sync now"));
        // The click runs its handler before it returns, so the busy state and the new button text
        // can be checked on the next lines without waiting.
        panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->click();
        QVERIFY(panel.busy());
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->text(), t("Syncing…"));
        QVERIFY(!panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->isEnabled());
        panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->click(); // ignored while busy
        QTRY_VERIFY(!panel.busy());
        // A single request shows that the second click did not start a run of its own.
        QCOMPARE(s.cloud.requestsTo("GET", "sync/products").size(), std::size_t(1));
        QCOMPARE(panel.syncedSuccessfully(), succeeds);
        if (succeeds) {
            // A successful run refreshes the register caches without being awaited (its last
            // request is the tables).
            QTRY_VERIFY(!s.cloud.requestsTo("GET", "tables/viewer").empty());
            QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->text(), t("Synced successfully"));
            // After a success the button stays disabled and carries the good news, while after a
            // failure it goes back to its first text and can be pressed again.
            QVERIFY(!panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->isEnabled());
            QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->property("look").toString(), QStringLiteral("green"));
        } else {
            QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->text(), t("Sync now"));
            QVERIFY(panel.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->isEnabled());
            QCOMPARE(panel.syncLine(), t("Some data could not be synced"));
        }
    }

    void dialogClosedDuringItsRun()
    {
        Setup s;
        s.goOnline();
        s.cloud.on("GET", "sync/products", FakeAnswer::json(500, Json{{"message", "down"}}).after(100));
        // On the heap, so that the test can delete it in the middle of the run, before the delayed
        // answer arrives.
        auto *panel = new ConnectionStatusPanel(*s.c);
        panel->findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->click();
        delete panel;
        // The run belongs to the controller and has to end without the panel. Reaching the error
        // phase shows that the answer was handled after the panel had gone, so nothing in the run
        // may rely on the panel being there.
        QTRY_COMPARE(s.c->read(syncControllerProvider).phase, SyncPhase::error);
    }

    void workOfflineAndBack()
    {
        Setup s;
        s.goOnline();
        ConnectionStatusPanel panel(*s.c);
        // Shown first, as otherwise the later check that the panel is not visible would hold
        // without it ever having closed.
        panel.show();
        // The button's text has several lines; the first one is the title, and that is the part
        // compared.
        QCOMPARE(panel.findChild<QPushButton *>(QStringLiteral("connection_work_offline"))->text().section('\n', 0, 0), t("Work offline"));
        QVERIFY(!panel.noteShown());
        panel.findChild<QPushButton *>(QStringLiteral("connection_work_offline"))->click();
        QVERIFY(s.c->read(manualOfflineProvider));
        QCOMPARE(panel.result(), int(QDialog::Accepted));
        QVERIFY(!panel.isVisible());
        // A new panel is needed because the first one closed itself. It is built with manual
        // offline already on, so the title is turned round and the sync button is outlined
        // although the network is up.
        ConnectionStatusPanel again(*s.c);
        QCOMPARE(again.findChild<QPushButton *>(QStringLiteral("connection_work_offline"))->text().section('\n', 0, 0), t("Go online"));
        QVERIFY(again.noteShown());
        QCOMPARE(again.findChild<QPushButton *>(QStringLiteral("connection_sync_now"))->property("look").toString(), QStringLiteral("outlined"));
        again.findChild<QPushButton *>(QStringLiteral("connection_work_offline"))->click();
        QVERIFY(!s.c->read(manualOfflineProvider));
    }

    void syncBadge_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("label");
        QTest::newRow("synced") << int(SyncStatus::synced) << t("Synced");
        QTest::newRow("pending") << int(SyncStatus::pendingPush) << t("Pending");
        QTest::newRow("conflict") << int(SyncStatus::conflict) << t("Conflict");
    }
    void syncBadge()
    {
        QFETCH(int, status);
        QFETCH(QString, label);
        // The column holds the status as a plain int, which is turned back into the enum and then
        // into the status class here.
        SyncBadge badge{SyncStatus(SyncStatus::Kind(status))};
        QCOMPARE(badge.text(), label);
    }
};

CORVANE_TEST_MAIN(TestConnectionStatus, QApplication)
#include "test_connection_status.moc"
