/*
 * Drives the whole application window through its gates, from tenant picker and sign-in to lock,
 * branch choice, first download and shell, and checks which screen stands after each step. A test
 * creates its temporary app data, then a provider container with chosen start values, then the
 * window on that container; locals are destroyed in reverse, so the window goes first. Steps are
 * taken by clicking widgets or calling notifiers, and results are read from the window, the
 * providers and the stored files. Tests that need server answers start a fake cloud and publish
 * its address in an environment variable before building the container.
 */
#include "core/provider.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/lock/app_lock.h"
#include "data/printing/print_failures.h"
#include "data/remote/api_client.h"
#include "data/sync/initial_download_store.h"
#include "data/sync/sync_controller.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/manual_connectivity.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/app/corvane_app.h"
#include "ui/l10n/app_localizations.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/tenant_picker_screen.h"
#include "ui/theme/theme.h"
#include "ui/widgets/language_toggle.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;

namespace {

// The starting tenant and branch come from these arguments, so a test that also saves one of them
// through its store passes the same value here. With no tenant the window opens on the picker.
std::unique_ptr<ProviderContainer> makeContainer(std::optional<QString> tenant = std::nullopt,
                                                 std::optional<qint64> branch = std::nullopt)
{
    // Connectivity is set by hand (it starts unknown), never read from the machine.
    return std::make_unique<ProviderContainer>(std::vector<Override>{
        initialTenantSlugProvider.overrideWithValue(tenant),
        initialSelectedBranchProvider.overrideWithValue(branch),
        tenantBaseUrlRule(),
        test::manualConnectivity().first,
    });
}

// Returns the name of the first named widget on the way down from the navigator's current one, or
// an empty string if none is found. Callers poll it, because screens behind a gate can appear only
// after an answer arrives.
QString shownName(CorvaneApp &app)
{
    QWidget *w = app.navigator()->currentWidget();
    // Gates hold their content as their one child screen; find the innermost named screen.
    while (w && w->objectName().isEmpty() && !w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty()) {
        QWidget *next = nullptr;
        for (QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // isHidden is true only for a widget that is itself hidden, so this also works in
            // tests that never show the window, where isVisible would be false for every child.
            // With several candidates the last one wins.
            if (!child->isHidden()) {
                next = child;
            }
        }
        // All children are hidden, so the walk stops at the unnamed widget and the result is
        // empty.
        if (!next) {
            break;
        }
        w = next;
    }
    return w ? w->objectName() : QString();
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestRootGate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyCorvaneTheme(*qApp); }

    // Covers a refused code and then an accepted one. The gate is compared directly after the
    // click, so it has to move on without waiting for the event loop.
    void pickerAcceptsPastedAddressAndGateMovesOn()
    {
        test::TempAppData data;
        auto c = makeContainer();
        CorvaneApp app(*c);
        QCOMPARE(app.home(), CorvaneApp::Home::TenantPicker);
        auto *picker = app.findChild<TenantPickerScreen *>();
        QVERIFY(picker);
        auto *field = picker->findChild<QLineEdit *>("tenant_code_field");
        auto *go = picker->findChild<QPushButton *>("tenant_continue");

        field->setText("-bad");
        QVERIFY(!go->isEnabled());
        // Return reaches the field even while the button is disabled, and it is this path that
        // brings up the error.
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(picker->findChild<QWidget *>("tenant_error")->isVisibleTo(picker));
        field->setText("x-bad"); // typing clears the error
        QVERIFY(!picker->findChild<QWidget *>("tenant_error")->isVisibleTo(picker));

        // The pasted text has outer spaces, an upper-case scheme, a domain and a path. Only the
        // first host label is kept, in lower case: north-side.
        field->setText(" HTTPS://North-Side.example.com/x ");
        QVERIFY(go->isEnabled());
        go->click();
        QCOMPARE(data.read("corvane_tenant"), QByteArray("north-side"));
        QCOMPARE(app.home(), CorvaneApp::Home::Login);
    }

    // The field has the keyboard as soon as the window shows and comes first for Tab; errors
    // follow a language switch; an overlong code is refused; "Connecting…" turns a spinner.
    void pickerFocusLanguageAndLimits()
    {
        test::TempAppData data;
        auto c = makeContainer();
        CorvaneApp app(*c);
        // Clears any maximized or full-screen state so that the size set next applies.
        app.setWindowState(Qt::WindowNoState);
        app.resize(1024, 740);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto *picker = app.findChild<TenantPickerScreen *>();
        auto *field = picker->findChild<QLineEdit *>("tenant_code_field");
        auto *go = picker->findChild<QPushButton *>("tenant_continue");
        auto *toggle = picker->findChild<LanguageToggle *>();
        // Asks the window for its own focus child, which Qt keeps even when the window is not the
        // active one on the desktop.
        QCOMPARE(app.focusWidget(), field);
        QWidgetList tabChain;
        // The focus chain is a ring, so the walk starts after the window and ends on coming back
        // to it. Widgets that Tab cannot reach, or that would not show with the window, are left
        // out.
        for (QWidget *w = app.nextInFocusChain(); w != &app; w = w->nextInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&app)) {
                tabChain.append(w);
            }
        }
        QVERIFY(tabChain.indexOf(field) >= 0);
        QCOMPARE(tabChain.first(), field);
        // indexOf gives -1 for a missing widget, so this also proves that the toggle can be
        // reached by Tab.
        QVERIFY(tabChain.indexOf(toggle) > tabChain.indexOf(field));

        // 64 characters are one too many for a host label.
        field->setText(QString(64, u'a'));
        QVERIFY(!go->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        auto *title = picker->findChild<QLabel *>("tenant_error_title");
        auto *detail = picker->findChild<QLabel *>("tenant_error_detail");
        QVERIFY(title->isVisibleTo(picker));
        QCOMPARE(title->text(), QStringLiteral("Enter a valid restaurant code"));
        // The error is already showing when the language changes, so its labels must be
        // retranslated in place, without a new validation.
        c->notifier(localeProvider).setLanguage(QStringLiteral("ar"));
        const AppLocalizations arabic(QStringLiteral("ar"));
        QTRY_COMPARE(title->text(), arabic.t(QStringLiteral("Enter a valid restaurant code")));
        QCOMPARE(detail->text(), arabic.t(QStringLiteral("Use letters, numbers and hyphens only — for example crv.")));
        // If the Arabic text equalled the English key, the comparison above would pass without any
        // switch having happened.
        QVERIFY(title->text() != QStringLiteral("Enter a valid restaurant code"));
        QCOMPARE(app.focusWidget(), field);

        // 63 characters is the longest code accepted, one below the refused length above.
        field->setText(QString(63, u'a'));
        QVERIFY(go->isEnabled());
        go->click();
        // The picker is still read after the click that moves the gate on, so it must outlive its
        // own click handler.
        QVERIFY(picker->isBusy());
        QVERIFY(picker->findChild<QWidget *>("tenant_continue_spinner")->isVisibleTo(picker));
        QCOMPARE(data.read("corvane_tenant"), QString(63, u'a').toUtf8());
        QCOMPARE(app.home(), CorvaneApp::Home::Login);
        // Typing goes on into the sign-in's identifier without a tap.
        auto *login = app.findChild<LoginScreen *>();
        QVERIFY(login);
        QTRY_COMPARE(app.focusWidget(), login->findChild<QLineEdit *>("login_identifier"));
    }

    // After "Change restaurant" the old restaurant's settings are not asked for again (with
    // its address but without its code).
    void changingRestaurantAsksNothingOfTheOldOne()
    {
        test::TempAppData data;
        test::FakeCloud cloud;
        cloud.on("GET", "app/settings", test::FakeAnswer::json(200, Json{{"logo_data_base64", ""}}));
        // Set before the container and window exist, so that the first settings request already
        // goes to the fake cloud.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        TenantStore::save(QStringLiteral("crv"));
        auto c = makeContainer(QStringLiteral("crv"));
        CorvaneApp app(*c);
        auto *login = app.findChild<LoginScreen *>();
        QVERIFY(login);
        // The first request must have arrived before the restaurant is changed; otherwise it could
        // not be told apart from one sent afterwards.
        QTRY_COMPARE(cloud.requestsTo("GET", "app/settings").size(), size_t(1));
        login->changeRestaurant();
        QTRY_COMPARE(app.home(), CorvaneApp::Home::TenantPicker);
        // A request that should not happen cannot be waited for, so a stray one gets 100 ms to
        // turn up. The count that follows covers every path, not just the settings.
        QTest::qWait(100);
        QCOMPARE(cloud.requests().size(), size_t(1));
        const test::RecordedRequest &request = cloud.requests().front();
        // The one request carries the code twice, in the path and in the header, and both must
        // name the restaurant it was sent for.
        QCOMPARE(request.path, QByteArray("/crv/api/v1/app/settings"));
        QCOMPARE(request.header("X-Tenant"), std::optional<QByteArray>("crv"));
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    // Pins the precedence of the gates: tenant first, then token, then lock, then branch. Each
    // provider change must show in home() at once, since nothing here runs the event loop.
    void orderOfDecisions()
    {
        test::TempAppData data;
        auto c = makeContainer(QStringLiteral("crv"));
        CorvaneApp app(*c);
        QCOMPARE(app.home(), CorvaneApp::Home::Login);
        // Locked without a token still shows sign-in.
        c->notifier(appLockedProvider).lock();
        QCOMPARE(app.home(), CorvaneApp::Home::Login);
        // The lock set earlier is still on, so gaining a token leads to the lock screen and not to
        // the branch step.
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        QCOMPARE(app.home(), CorvaneApp::Home::Lock);
        c->notifier(appLockedProvider).unlock();
        QCOMPARE(app.home(), CorvaneApp::Home::Branch);
        c->notifier(authTokenProvider).clear();
        QCOMPARE(app.home(), CorvaneApp::Home::Login);
        c->notifier(tenantSlugProvider).changeRestaurant();
        QCOMPARE(app.home(), CorvaneApp::Home::TenantPicker);
    }

    // The rows combine the branch answer with the download flag. No branch or a single one needs
    // no picker; two bring up the picker before the download is considered; a failing
    // configuration does not keep a downloaded till from its shell.
    void branchAndDownloadSteps_data()
    {
        QTest::addColumn<QByteArray>("branches"); // the configuration's branches value
        QTest::addColumn<bool>("flagWritten");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none, not downloaded") << QByteArray("null") << false << "sync_download_screen";
        QTest::newRow("one, downloaded") << QByteArray(R"([{"id":1,"name":"A"}])") << true << "shell";
        QTest::newRow("two: picker") << QByteArray(R"([{"id":1,"name":"A"},{"id":2,"name":"B"}])") << false
                                     << "branch_picker";
        QTest::newRow("configuration fails") << QByteArray("<500>") << true << "shell";
    }
    void branchAndDownloadSteps()
    {
        QFETCH(QByteArray, branches);
        QFETCH(bool, flagWritten);
        QFETCH(QString, expected);
        test::TempAppData data;
        test::FakeCloud cloud;
        // The marker <500> is not JSON; it selects an error body and status 500. Other values are
        // pasted in as raw JSON, so null becomes {"body":{"branches":null}}.
        const QByteArray answer = branches == "<500>" ? QByteArray("{\"message\":\"down\"}")
                                                      : "{\"body\":{\"branches\":" + branches + "}}";
        const int status = branches == "<500>" ? 500 : 200;
        // The handler captures answer and status by value, so it holds its own copies whenever a
        // request comes. Every path under the prefix gets the same answer.
        cloud.onPrefix("GET", "pos/viewer/", [answer, status](const test::RecordedRequest &) {
            return test::FakeAnswer::text(status, answer, "application/json");
        });
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        if (flagWritten) {
            // The flag is written for no particular branch, and it also counts when the
            // configuration lists exactly one, as the second row shows.
            InitialDownloadStore::markDone("crv", std::nullopt);
        }
        auto c = makeContainer(QStringLiteral("crv"));
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        CorvaneApp app(*c);
        QTRY_COMPARE(shownName(app), expected);
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    void pickingABranchLeadsOn()
    {
        test::TempAppData data;
        test::FakeCloud cloud;
        cloud.onPrefix("GET", "pos/viewer/", [](const test::RecordedRequest &) {
            return test::FakeAnswer::json(200, Json{{"branches", {{{"id", 1}, {"name", "A"}}, {{"id", 2}, {"name", "B"}}}}});
        });
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        // Only branch 2 is marked as downloaded, so the shell can follow directly only if the pick
        // is really taken as branch 2.
        InitialDownloadStore::markDone("crv", 2);
        auto c = makeContainer(QStringLiteral("crv"));
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        CorvaneApp app(*c);
        QTRY_COMPARE(shownName(app), QStringLiteral("branch_picker"));
        const auto cards = app.findChildren<QPushButton *>("branch_card");
        QCOMPARE(cards.size(), 2);
        // Index 1 is the second card, B with id 2; the stored file checked below confirms the id.
        cards[1]->click();
        QTRY_COMPARE(shownName(app), QStringLiteral("shell"));
        QCOMPARE(data.read("corvane_branch"), QByteArray("2"));
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    // A 401 signs the till out only if the refused token is still the current one. A token renewed
    // during the run survives, and a run without a token has nothing to sign out.
    void unauthorizedRunSignsOut_data()
    {
        QTest::addColumn<QString>("tokenAtStart"); // empty: none
        QTest::addColumn<QString>("tokenDuringRun"); // empty: unchanged
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("the run's token is current") << "t0k" << "" << true;
        QTest::newRow("signed in again during the run") << "t0k" << "n3w" << false;
        QTest::newRow("run without a token") << "" << "" << false;
    }
    void unauthorizedRunSignsOut()
    {
        QFETCH(QString, tokenAtStart);
        QFETCH(QString, tokenDuringRun);
        QFETCH(bool, signedOut);
        test::TempAppData data;
        test::FakeCloud cloud;
        // The 100 ms delay keeps the run in flight long enough for the token to be replaced before
        // the refusal arrives.
        cloud.on("GET", "sync/products",
                 test::FakeAnswer::json(401, Json{{"message", "Unauthenticated."}}).after(100));
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        // Branch 12 is saved on disk as well as given to the container, so the test can tell
        // whether sign-out removes both.
        BranchStore::save(12);
        InitialDownloadStore::markDone("crv", 12);
        auto c = makeContainer(QStringLiteral("crv"), 12);
        if (!tokenAtStart.isEmpty()) {
            c->notifier(authTokenProvider).set(tokenAtStart);
        }
        CorvaneApp app(*c);
        auto run = c->notifier(syncControllerProvider).syncNow();
        if (!tokenDuringRun.isEmpty()) {
            c->notifier(authTokenProvider).set(tokenDuringRun);
        }
        test::await(std::move(run));
        // The run ends as unauthorized in all three rows; only what follows from it differs.
        QCOMPARE(c->read(syncControllerProvider).phase, SyncPhase::unauthorized);
        if (signedOut) {
            // Signed out, the till asks nothing that needs the token: no branch list.
            QTest::qWait(100);
            // The list covers the whole test, so the branch list must not be requested before the
            // sign-out either.
            for (const test::RecordedRequest &request : cloud.requests()) {
                QVERIFY2(!request.apiPath.startsWith("pos/viewer/"), request.apiPath.constData());
            }
            // Signing out drops the token and the branch, in memory and on disk, but keeps the
            // tenant, so the window shows sign-in and not the picker.
            QVERIFY(!c->read(authTokenProvider));
            QVERIFY(!c->read(selectedBranchProvider));
            QVERIFY(!data.exists("corvane_branch"));
            QCOMPARE(app.home(), CorvaneApp::Home::Login);
        } else {
            QCOMPARE(c->read(selectedBranchProvider), std::optional<qint64>(12));
            QCOMPARE(data.read("corvane_branch"), QByteArray("12"));
            // Gives n3w for the second row and an empty string for the third, where value_or turns
            // the missing token into an empty string too.
            const QString current = tokenDuringRun.isEmpty() ? tokenAtStart : tokenDuringRun;
            QCOMPARE(c->read(authTokenProvider).value_or(QString()), current);
        }
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    // No fake cloud is started: a known branch with its download flag must reach the shell without
    // a branch list from the server.
    void storedBranchSkipsTheList()
    {
        test::TempAppData data;
        InitialDownloadStore::markDone("crv", 12);
        auto c = makeContainer(QStringLiteral("crv"), 12);
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        CorvaneApp app(*c);
        QTRY_COMPARE(shownName(app), QStringLiteral("shell"));
        // Pins the flag's file name, which holds both tenant and branch, so a download counts for
        // that pair.
        QVERIFY(data.exists("initdl_crv_12.flag"));
    }

    void floatingMessagesAndPageStack()
    {
        test::TempAppData data;
        auto c = makeContainer();
        CorvaneApp app(*c);
        app.show();
        showFloatingMessage(*c, QStringLiteral("<b>saved</b>"), Qt::green);
        // The markup must come back unchanged, as plain characters of the message.
        QCOMPARE(messengerOf(*c)->currentText(), QStringLiteral("<b>saved</b>"));
        auto *page = new QWidget;
        navigatorOf(*c)->push(page);
        QCOMPARE(navigatorOf(*c)->currentWidget(), page);
        // A new home screen keeps the pushed page on top.
        c->notifier(tenantSlugProvider).select("crv");
        QCOMPARE(navigatorOf(*c)->currentWidget(), page);
        // The first pop removes the pushed page and returns true; the second finds only the home
        // screen, which cannot be popped, and returns false.
        QVERIFY(navigatorOf(*c)->pop());
        QVERIFY(!navigatorOf(*c)->pop());
        QCOMPARE(app.home(), CorvaneApp::Home::Login);
    }

    // Print failures reported below the window show on its messenger, each report once, the
    // same notice twice included; a window that is gone leaves no messenger behind.
    void printFailuresShowOnTheMessenger()
    {
        test::TempAppData data;
        auto c = makeContainer();
        {
            // The inner scope ends the window while the container lives on, so the lookups after
            // it run against a container whose window is gone.
            CorvaneApp app(*c);
            app.show();
            Messenger *messenger = messengerOf(*c);
            QVERIFY(messenger);
            c->notifier(printFailuresProvider).report(QStringLiteral("Kitchen ticket did not print — Grill"));
            c->notifier(printFailuresProvider).report(QStringLiteral("Kitchen ticket did not print — Grill"));
            QCOMPARE(messenger->currentText(), QStringLiteral("Kitchen ticket did not print — Grill"));
            // Hiding the first message brings up the second, identical one, which shows that equal
            // reports queue up and are not merged.
            messenger->hideCurrent();
            QCOMPARE(messenger->currentText(), QStringLiteral("Kitchen ticket did not print — Grill"));
            messenger->hideCurrent();
            QVERIFY(messenger->currentText().isEmpty());
        }
        QVERIFY(!messengerOf(*c));
        QVERIFY(!navigatorOf(*c));
    }
};

// The tests build widgets, so they need a QApplication. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
CORVANE_TEST_MAIN(TestRootGate, QApplication)
#include "test_root_gate.moc"
