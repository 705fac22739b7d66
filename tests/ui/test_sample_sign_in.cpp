// The sign-in road on the sample restaurant, the way a till meets it: two accounts of the
// restaurant sign in on one till while it is online, each with its own role; later, with the
// cloud out of reach, an account signs in with its quick PIN and works from what was cached.

#include "core/json.h"
#include "core/provider.h"
#include "data/auth/saved_users.h"
#include "data/branch/branch_store.h"
#include "data/permissions/permissions.h"
#include "data/remote/api_client.h"
#include "data/tenant/tenant_store.h"
#include "support/fake_cloud.h"
#include "support/manual_connectivity.h"
#include "support/sample_restaurant.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/app/corvane_app.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_scope.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/quick_pin_dialog.h"
#include "ui/theme/theme.h"
#include "ui/widgets/pin_pad.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using test::FakeCloud;
using test::SampleRestaurant;

namespace {

constexpr int kWaitMs = 2 * test::kPatienceMs; // a first download of the whole sample restaurant

std::unique_ptr<ProviderContainer> makeContainer(Override connectivity)
{
    return std::make_unique<ProviderContainer>(std::vector<Override>{
        initialTenantSlugProvider.overrideWithValue(TenantStore::load()),
        initialSelectedBranchProvider.overrideWithValue(BranchStore::load()),
        tenantBaseUrlRule(),
        std::move(connectivity),
    });
}

void typeText(QWidget *target, const QString &text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
    }
}

QString pinOf(const QString &identifier)
{
    return identifier == QLatin1String("manager") ? QStringLiteral("1111") : QStringLiteral("2222");
}

// The titles of the navigation entries the shell offers.
QStringList navTitles(Shell *shell)
{
    QStringList titles;
    for (const NavSection &section : ShellScope::maybeOf(shell->currentScreen())->visibleSections()) {
        for (const NavItemPtr &item : section.items) {
            titles << item->title;
        }
    }
    return titles;
}

// Until the shell shows with its permissions settled (the till's answer, not the loading state).
Shell *waitForShell(CorvaneApp &app, ProviderContainer &c)
{
    Shell *shell = nullptr;
    (void)test::waitFor([&] {
        shell = app.findChild<Shell *>();
        return shell && !c.read(userPermissionsProvider).isLoading();
    }, kWaitMs);
    QTest::qWait(50);
    return app.findChild<Shell *>();
}

const QStringList kCashierEntries{"Home", "Register", "Orders", "Customers", "Tables", "Customer display", "About"};

} // namespace

class TestSampleSignIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyCorvaneTheme(*qApp); }

    // The logo the settings name is served at its address (beside the products' stored photos),
    // so the Settings page shows it.
    void settingsLogoIsServed()
    {
        FakeCloud cloud;
        SampleRestaurant sample;
        sample.serveOn(cloud);
        QNetworkAccessManager network;
        const auto get = [&network](const QString &address, bool signedIn) {
            QNetworkRequest request{QUrl(address)};
            if (signedIn) {
                request.setRawHeader("Authorization", "Bearer " + SampleRestaurant::tokenFor(QStringLiteral("manager")).toUtf8());
            }
            std::unique_ptr<QNetworkReply> reply(network.get(request));
            (void)test::waitFor([&reply] { return reply->isFinished(); });
            return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
        };
        const QString root = cloud.tenantUrlTemplate().replace(QStringLiteral("{tenant}"), QString::fromLatin1(SampleRestaurant::kTenant));
        const auto [status, section] = get(root + QStringLiteral("/settings/logo"), true);
        QCOMPARE(status, 200);
        const QString address = jsonTextOf(Json::parse(section.toStdString())["body"]["settings"]["logo"], "url");
        QVERIFY(!address.isEmpty());
        const auto [imageStatus, image] = get(address, false);
        QCOMPARE(imageStatus, 200);
        QVERIFY(!QImage::fromData(image).isNull());
    }

    void twoAccountsThenOfflinePin()
    {
        test::TempAppData data;
        TenantStore::save(QString::fromLatin1(SampleRestaurant::kTenant));
        std::optional<QStringList> managerEntries;
        {
            FakeCloud cloud;
            SampleRestaurant sample;
            sample.serveOn(cloud);
            qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());

            // Online: each account signs in with its password, sets a quick PIN, picks the
            // first branch, downloads, and signs out again.
            bool anySaved = false;
            for (const auto &account : SampleRestaurant::accounts()) {
                auto [connectivity, watcher] = test::manualConnectivity();
                watcher->set(true);
                auto c = makeContainer(connectivity);
                CorvaneApp app(*c);
                LoginScreen *login = nullptr;
                QTRY_VERIFY((login = app.findChild<LoginScreen *>()));
                // Once the saved accounts have loaded, an account signed in before is offered
                // first; the next one is typed in.
                if (anySaved) {
                    QTRY_COMPARE(login->stage(), LoginScreen::Stage::accounts);
                    login->findChild<QPushButton *>("login_account_switch")->click();
                }
                anySaved = true;
                QCOMPARE(login->stage(), LoginScreen::Stage::password);
                login->findChild<QLineEdit *>("login_identifier")->setText(account.identifier);
                login->findChild<QLineEdit *>("login_password")->setText(account.password);
                login->findChild<QPushButton *>("login_submit")->click();
                QuickPinDialog *dialog = nullptr;
                QTRY_VERIFY_WITH_TIMEOUT((dialog = login->findChild<QuickPinDialog *>()), kWaitMs);
                typeText(dialog->findChild<PinKeyboardListener *>(), pinOf(account.identifier));
                typeText(dialog->findChild<PinKeyboardListener *>(), pinOf(account.identifier));
                QPushButton *branch = nullptr;
                QTRY_VERIFY_WITH_TIMEOUT((branch = app.findChild<QPushButton *>("branch_card")), kWaitMs);
                branch->click();
                Shell *shell = waitForShell(app, *c);
                QVERIFY2(shell, qPrintable(account.identifier));
                const QStringList entries = navTitles(shell);
                if (account.identifier == QLatin1String("manager")) {
                    managerEntries = entries;
                    QCOMPARE(entries.size(), 39);
                } else {
                    // The cashier sees the selling side only.
                    QCOMPARE(entries, kCashierEntries);
                }
                shell->findChild<QToolButton *>("shell_sign_out")->click();
                QTRY_COMPARE(app.home(), CorvaneApp::Home::Login);
            }
        }
        // The till still points at the cloud's address, where nothing answers any more.

        // Offline (the cloud is gone): each account signs in with its PIN and reaches Home, with
        // the navigation its role had online.
        for (const QString &identifier : {QStringLiteral("cashier"), QStringLiteral("manager")}) {
            auto [connectivity, watcher] = test::manualConnectivity();
            watcher->set(false);
            auto c = makeContainer(connectivity);
            CorvaneApp app(*c);
            LoginScreen *login = app.findChild<LoginScreen *>();
            QVERIFY(login);
            QTRY_COMPARE(login->stage(), LoginScreen::Stage::accounts);
            login->selectAccount(identifier);
            typeText(login->findChild<PinKeyboardListener *>(), pinOf(identifier));
            QTRY_COMPARE(app.home(), CorvaneApp::Home::Branch);
            // Signing out forgot the branch: the picker offers the branches the till last heard
            // of, and the one whose data it holds leads on.
            QPushButton *branch = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((branch = app.findChild<QPushButton *>("branch_card")), kWaitMs);
            QCOMPARE(app.findChildren<QPushButton *>("branch_card").size(), 2);
            branch->click();
            Shell *shell = waitForShell(app, *c);
            QVERIFY2(shell, qPrintable(identifier + QStringLiteral(" reached no shell")));
            QCOMPARE(shell->currentScreen()->objectName(), QStringLiteral("home_screen"));
            QCOMPARE(navTitles(shell), identifier == QLatin1String("manager") ? *managerEntries : kCashierEntries);
            shell->findChild<QToolButton *>("shell_sign_out")->click();
            QTRY_COMPARE(app.home(), CorvaneApp::Home::Login);
        }
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }
};

CORVANE_TEST_MAIN(TestSampleSignIn, QApplication)
#include "test_sample_sign_in.moc"
