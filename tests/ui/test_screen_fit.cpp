// Every screen of the till fits the small screens it runs on, 1024×768 and 1366×768 less a
// window manager's title bar, in English and in Arabic: nothing needs scrolling and the key
// controls lie wholly inside the window.

#include "core/provider.h"
#include "data/auth/saved_users.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/lock/app_lock.h"
#include "data/remote/api_client.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/manual_connectivity.h"
#include "support/temp_app_data.h"
#include "ui/app/corvane_app.h"
#include "ui/screens/login_parts.h"
#include "ui/screens/login_screen.h"
#include "ui/screens/set_pin_dialog.h"
#include "ui/theme/theme.h"
#include "ui/widgets/pin_pad.h"

#include <QAbstractScrollArea>
#include <QLayout>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace corvane;

namespace {

// Room an ordinary title bar takes from the screen's height.
constexpr int kTitleBar = 28;

QRect rectInWindow(const QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// The visible widgets named `name` under `root`, each wholly inside its window.
void expectInside(QWidget *root, const char *name)
{
    bool found = false;
    for (QWidget *w : root->findChildren<QWidget *>(QString::fromLatin1(name))) {
        if (!w->isVisible()) {
            continue;
        }
        found = true;
        const QRect r = rectInWindow(w);
        QVERIFY2(w->window()->rect().contains(r),
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 is outside the window of %6x%7")
                                .arg(QLatin1String(name))
                                .arg(r.x())
                                .arg(r.y())
                                .arg(r.width())
                                .arg(r.height())
                                .arg(w->window()->width())
                                .arg(w->window()->height())));
    }
    QVERIFY2(found, name);
}

// How far the furthest-scrolling visible scroll area under `root` scrolls (0: none needs to).
int scrollNeeded(QWidget *root)
{
    int most = 0;
    for (auto *area : root->findChildren<QAbstractScrollArea *>()) {
        if (area->isVisible()) {
            most = qMax(most, area->verticalScrollBar()->maximum());
        }
    }
    return most;
}

} // namespace

class TestScreenFit : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FakeCloud> cloud;

private slots:
    void initTestCase() { applyCorvaneTheme(*qApp); }
    void init()
    {
        cloud = std::make_unique<test::FakeCloud>();
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud->tenantUrlTemplate().toUtf8());
    }
    void cleanup()
    {
        cloud.reset();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    void screensFit_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char *screen : {"picker", "sign-in", "pin", "lock", "branches", "download"}) {
            for (const char *language : {"en", "ar"}) {
                for (const QSize size : {QSize(1024, 768 - kTitleBar), QSize(1366, 768 - kTitleBar)}) {
                    QTest::addRow("%s %s %dx%d", screen, language, size.width(), size.height() + kTitleBar)
                        << screen << language << size;
                }
            }
        }
    }
    void screensFit()
    {
        QFETCH(QString, screen);
        QFETCH(QString, language);
        QFETCH(QSize, size);
        test::TempAppData data;
        cloud->onPrefix("GET", "pos/viewer/", [](const test::RecordedRequest &) {
            Json branches = Json::array();
            for (int id = 1; id <= 5; ++id) {
                branches.push_back(Json{{"id", id}, {"name", "Branch number " + std::to_string(id)}, {"currency", "SAR"}});
            }
            return test::FakeAnswer::json(200, Json{{"branches", branches}});
        });
        auto [connectivity, watcher] = test::manualConnectivity();
        const bool signedIn = screen == "lock" || screen == "branches" || screen == "download";
        std::optional<QString> tenant;
        if (screen != "picker") {
            tenant = QStringLiteral("north-side-kitchen");
        }
        std::optional<qint64> branch;
        if (screen == "download") {
            branch = 2;
        }
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(tenant),
                             initialSelectedBranchProvider.overrideWithValue(branch),
                             initialLocaleProvider.overrideWithValue(std::optional<QString>(language)),
                             tenantBaseUrlRule(), connectivity});
        // Offline: the sign-in screen shows its notice as well.
        watcher->set(screen != "sign-in");
        if (screen == "pin") {
            test::await(c.notifier(savedUsersProvider).save(*tenant, "cashier.one@example.com", "t0k", "1234"));
            test::await(c.notifier(savedUsersProvider).save(*tenant, "cashier.two@example.com", "t0k", "1234"));
        }
        if (signedIn) {
            c.notifier(authTokenProvider).set(QStringLiteral("t0k"));
        }
        if (screen == "lock") {
            c.notifier(appLockedProvider).lock();
        }

        CorvaneApp app(c);
        app.setWindowState(Qt::WindowNoState);
        app.resize(size);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));

        QStringList inside; // controls that must show whole
        if (screen == "picker") {
            // With the error block, the tallest the picker gets.
            QTest::keyClick(app.findChild<QLineEdit *>("tenant_code_field"), Qt::Key_Return);
            QTest::qWait(50);
            inside << "tenant_error" << "tenant_continue" << "tenant_notice";
        } else if (screen == "sign-in") {
            QTRY_VERIFY(app.findChild<QWidget *>("login_offline_notice")->isVisible());
            inside << "login_submit" << "login_change_restaurant" << "login_language_bar";
        } else if (screen == "pin") {
            auto *login = app.findChild<LoginScreen *>();
            login->selectAccount(QStringLiteral("cashier.one@example.com"));
            QTest::qWait(50);
            inside << "pos_key_0" << "pos_key_enter" << "login_account_switch" << "login_language_bar";
        } else if (screen == "lock") {
            inside << "pin_key_0" << "lock_sign_out";
        } else if (screen == "branches") {
            QTRY_VERIFY(app.findChild<QWidget *>("branch_column"));
            QTest::qWait(50);
            QCOMPARE(app.findChildren<QPushButton *>("branch_card").size(), 5);
            inside << "branch_card";
            // At most 420 wide: here the whole of it.
            QCOMPARE(app.findChild<QWidget *>("branch_column")->width(), 420);
        } else if (screen == "download") {
            QTRY_VERIFY(app.findChild<QWidget *>("download_error") &&
                        app.findChild<QWidget *>("download_error")->isVisible());
            inside << "download_error";
        }
        // Word-wrapped labels settle their height over a few layout passes.
        QTRY_COMPARE(scrollNeeded(&app), 0);
        for (const QString &name : inside) {
            expectInside(&app, qPrintable(name));
        }
    }

    // The PIN dialogs over the window: the whole keypad shows, the "0" key included.
    void pinDialogsFit_data()
    {
        QTest::addColumn<bool>("quick");
        QTest::addColumn<QString>("language");
        QTest::newRow("quick PIN en") << true << "en";
        QTest::newRow("quick PIN ar") << true << "ar";
        QTest::newRow("unlock PIN en") << false << "en";
        QTest::newRow("unlock PIN ar") << false << "ar";
    }
    void pinDialogsFit()
    {
        QFETCH(bool, quick);
        QFETCH(QString, language);
        test::TempAppData data;
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(std::optional<QString>("crv")),
                             initialLocaleProvider.overrideWithValue(std::optional<QString>(language)),
                             tenantBaseUrlRule()});
        CorvaneApp app(c);
        app.setWindowState(Qt::WindowNoState);
        app.resize(1024, 768 - kTitleBar);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QDialog *dialog = quick ? static_cast<QDialog *>(new QuickPinDialog(c, &app))
                                : static_cast<QDialog *>(new SetPinDialog(c, &app));
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The dialog with its own title bar stays within the screen's height.
        QVERIFY2(dialog->height() + kTitleBar <= 768, qPrintable(QString::number(dialog->height())));
        PinKey *zero = dialog->findChild<PinPad *>()->key(QStringLiteral("0"));
        const QRect r = rectInWindow(zero);
        QVERIFY2(dialog->rect().contains(r),
                 qPrintable(QStringLiteral("0 key bottom %1 of %2").arg(r.bottom()).arg(dialog->height())));
        // Wrapped texts take their height for the dialog's width; the keypad keeps its own.
        QLayout *layout = dialog->layout();
        const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(dialog->width())
                                                       : layout->totalMinimumSize().height();
        QVERIFY2(dialog->height() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(dialog->height()).arg(needed)));
        auto *pad = dialog->findChild<PinPad *>();
        QVERIFY(pad->height() >= pad->minimumSizeHint().height());
        dialog->reject();
        delete dialog;
    }
};

QTEST_MAIN(TestScreenFit)
#include "test_screen_fit.moc"
