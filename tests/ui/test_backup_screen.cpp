// The backup page: its states (idle, running, saved, failed) over a real till database, one
// backup per double tap, the cancel that brings back the starting look, the texts in both
// languages, touch-sized controls, and the page fitting the small screens inside the shell.

#include "core/provider.h"
#include "data/backup/backup_service.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/lock/app_lock.h"
#include "data/providers/data_providers.h"
#include "data/remote/api_client.h"
#include "data/repositories/order_repository.h"
#include "data/sync/initial_download_store.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_cloud.h"
#include "support/held_timer.h"
#include "support/manual_connectivity.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/app/corvane_app.h"
#include "ui/backup/backup_file_dialog.h"
#include "ui/backup/backup_screen.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_scope.h"
#include "ui/theme/theme.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QToolButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

namespace {

// Pixels of screen height kept for a window's frame. A window for a 768 px screen is given 768 -
// 28 = 740 px inside, and the save dialog's height plus this must not pass 768.
constexpr int kTitleBar = 28;

// What the test's save dialog answers, and how often it was asked.
struct DialogScript {
    // Empty means the user cancelled. A path is given without an extension: "usb/backup" ends up
    // saved as "usb/backup.zip".
    std::optional<QString> answer;
    bool missing = false;
    int asked = 0;
};
// Kept at file level because the dialog function is handed nothing but the suggested name.
// BackupPage's constructor overwrites it, so a test changes it after making the page.
DialogScript script;

QCoro::Task<std::optional<QString>> scriptedDialog(QString)
{
    // Counted before the throw, so a dialog that is missing counts as asked too.
    ++script.asked;
    if (script.missing) {
        throw SaveDialogUnavailable();
    }
    // Answers on a later turn of the event loop, as a real dialog does.
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    // Read after the pause, so the answer is the one the script holds when the dialog closes, not
    // when it opened.
    co_return script.answer;
}

// Keeps a backup's work folder and documents folder under the test's own root. The lambdas copy
// `root`, since they are called long after this function has returned. Neither folder is created
// here, which lets a test put a file in the place of "tmp".
Override platformIn(const QString &root)
{
    BackupPlatform platform;
    platform.chooseSaveFile = scriptedDialog;
    platform.temporaryFolder = [root] { return QDir(root).filePath("tmp"); };
    platform.documentsFolder = [root] { return QDir(root).filePath("docs"); };
    return backupPlatformProvider.overrideWithValue(platform);
}

bool shown(QWidget *screen, const char *name)
{
    auto *w = screen->findChild<QWidget *>(QString::fromLatin1(name));
    // A widget that does not exist and one that is hidden, itself or through a parent, both give
    // false.
    return w && w->isVisible();
}

// The name must belong to an existing QLabel: the lookup's result is used without a null check.
QString textOf(QWidget *screen, const char *name)
{
    return screen->findChild<QLabel *>(QString::fromLatin1(name))->text();
}

// The furthest any visible scroll area below `root` can move vertically. A scroll bar's maximum is
// 0 when the content fits, so 0 means that nothing needs scrolling. `root` itself is not among its
// own children and is not measured.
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

// A till database for tenant "crv" with a few offline sales, and the page in a window.
struct BackupPage {
    // Members are built in this order and destroyed in reverse, so the temporary data folder is
    // there before the container opens a database and goes after it.
    test::TempAppData data;
    QTemporaryDir root;
    std::unique_ptr<ProviderContainer> c;
    QWidget window;
    Messenger *messenger;
    BackupScreen *screen;

    explicit BackupPage(const QString &language = QStringLiteral("en"), int sales = 3)
    {
        // Every page starts from a fresh script, so neither the count nor a changed answer carries
        // over from the test before.
        script = DialogScript{root.filePath("usb/backup"), false, 0};
        // The target folder has to exist for a save to succeed; the "save" failure case points at
        // a subfolder that is never made.
        QDir().mkpath(root.filePath("usb"));
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
            initialLocaleProvider.overrideWithValue(std::optional<QString>(language)), platformIn(root.path())});
        OrderRepository orders(c->read(appDatabaseProvider));
        for (int i = 0; i < sales; ++i) {
            // Each sale is awaited, so all of them are in the database before the page exists. The
            // default of 3 is what the "3 orders" text is checked against.
            test::await(orders.createSale(1, "USD", {{"p1", "Tea", 1, 2, 0}}, {{"cash", 2, "USD"}}, "takeaway"));
        }
        messenger = new Messenger(&window);
        test::holdMessages(messenger);
        c->notifier(messengerProvider).install(messenger);
        screen = new BackupScreen(*c, &window);
        window.resize(900, 700);
        // The window has no layout, so the page does not follow its size and is given it by hand.
        screen->resize(window.size());
        window.show();
    }
    ~BackupPage()
    {
        // Deleted by hand because the window, its parent, is destroyed only after this body, when
        // the database is already closed. A test that has deleted the page itself must leave null
        // here, which makes this line do nothing.
        delete screen;
        test::closeDatabase(c);
    }
    // Runs the event loop while it polls, which the scripted dialog's pause needs in order to end.
    // It relies on progress being set as soon as a run is started; otherwise it would return
    // before the backup began.
    void waitForEnd() const { QTRY_VERIFY(!screen->progress()); }
};

} // namespace

// Qt Test runs each private slot as a test, and one ending in "_data" supplies the rows for the
// slot of the same name. The tests share `script`, so each one that backs up sets it anew.
class TestBackupScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyCorvaneTheme(*qApp); }

    void savedBackupShowsTheFileAndCopiesItsPath()
    {
        BackupPage page;
        BackupScreen *screen = page.screen;
        QVERIFY(shown(screen, "backup_start"));
        QVERIFY(!shown(screen, "backup_progress") && !shown(screen, "backup_success") && !shown(screen, "backup_error"));

        // Started from the keyboard, then tapped again at once: one backup.
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        auto *start = screen->findChild<QPushButton *>("backup_start");
        // A widget gets the keyboard focus only in an active window, hence the wait above. The
        // focus check after the backup depends on it as well.
        start->setFocus();
        QTest::keyClick(start, Qt::Key_Space);
        // click() works on a hidden button as long as it is enabled, so hiding the button would
        // not by itself stop a second run. The count of 1 below shows that this tap started
        // nothing.
        start->click();
        QVERIFY(screen->progress());
        QVERIFY(shown(screen, "backup_progress") && !shown(screen, "backup_start"));
        // The dialog cannot answer before the event loop has run for 10 ms, so the page is still
        // in its first stage here.
        QCOMPARE(textOf(screen, "backup_stage"), QStringLiteral("Preparing…"));
        page.waitForEnd();
        QCOMPARE(script.asked, 1);
        // The keyboard stays on the page: the saved file's button has it.
        QVERIFY(screen->findChild<QPushButton *>("backup_copy_path")->hasFocus());
        QVERIFY(screen->result());
        QVERIFY(!screen->error());
        const QString path = page.root.filePath("usb/backup.zip");
        QCOMPARE(screen->result()->path, path);
        QVERIFY(shown(screen, "backup_start") && shown(screen, "backup_success"));
        QCOMPARE(textOf(screen, "backup_path"), path);
        // Compared with the result's own size text, so the test does not depend on how many bytes
        // the backup takes.
        QVERIFY(textOf(screen, "backup_saved").endsWith(screen->result()->readableSize()));
        QCOMPARE(textOf(screen, "backup_counts"), QStringLiteral("3 orders · 0 customers"));
        QVERIFY(shown(screen, "backup_counts"));
        QVERIFY(!shown(screen, "backup_hint"));

        screen->findChild<QPushButton *>("backup_copy_path")->click();
        QCOMPARE(QApplication::clipboard()->text(), path);
        QCOMPARE(page.messenger->currentText(), QStringLiteral("Path copied"));
    }

    // Without a save dialog the file goes to the documents folder and the page says how to
    // reach it; counts that could not be read show no line.
    void documentsFolderShowsTheHintAndNoCounts()
    {
        BackupPage page;
        // Set after the page is made, or the constructor would undo it. The dialog then throws
        // SaveDialogUnavailable, which sends the file to the "docs" folder.
        script.missing = true;
        test::await(page.c->read(appDatabaseProvider)->run([](SqlSession &s) {
            // With foreign keys on, SQLite deletes a table's rows before dropping it and checks
            // the references to them, which could make the drop fail.
            s.execute("PRAGMA foreign_keys = OFF");
            s.execute("DROP TABLE customers");
        }));
        page.screen->run();
        page.waitForEnd();
        QVERIFY(page.screen->result());
        // Only the start is compared: the tenant's part is known, the rest of the name is not
        // fixed by the test.
        QVERIFY(page.screen->result()->path.startsWith(page.root.filePath("docs/corvane-backup-crv-")));
        QVERIFY(shown(page.screen, "backup_hint"));
        QVERIFY(!shown(page.screen, "backup_counts"));
    }

    // Failures land in the error card, a BackupException as it is and any other failure as
    // "Could not create the backup"; a cancel afterwards brings back the starting look.
    void failuresAndCancel_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("detail");
        QTest::newRow("save fails") << "save" << "Could not save the backup to that location" << true;
        QTest::newRow("no database") << "closed" << "There is no database on this device to back up yet" << false;
        QTest::newRow("work folder") << "work" << "Could not create the backup" << true;
    }
    void failuresAndCancel()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QFETCH(bool, detail);
        BackupPage page;
        BackupScreen *screen = page.screen;
        if (failure == "save") {
            // "usb/gone" does not exist, so the dialog's answer is taken but the file cannot be
            // put there.
            script.answer = page.root.filePath("usb/gone/backup");
        } else if (failure == "closed") {
            page.c->read(appDatabaseProvider)->close();
        } else {
            // A plain file takes the place of the work folder, so no folder can be made under that
            // name. It stays on disk after `blocker` closes at the end of this block.
            QFile blocker(page.root.filePath("tmp"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        screen->run();
        page.waitForEnd();
        QVERIFY(screen->error());
        QVERIFY(!screen->result());
        QCOMPARE(screen->error()->message(), message);
        QVERIFY(shown(screen, "backup_error") && shown(screen, "backup_start"));
        QVERIFY(!shown(screen, "backup_success"));
        QCOMPARE(textOf(screen, "backup_error_message"), message);
        QCOMPARE(shown(screen, "backup_error_detail"), detail);
        QVERIFY(shown(screen, "backup_nothing_changed"));

        // "Try again", and the dialog is cancelled this time.
        script.answer.reset();
        // Remembered rather than assumed, because whether the first run got as far as the dialog
        // depends on the row.
        const int asked = script.asked;
        screen->findChild<QPushButton *>("backup_retry")->click();
        page.waitForEnd();
        // The closed database stays closed, so a retry there does not get to the cancelled
        // dialog's outcome. In the "work" row the blocking file is still in place, yet the retry
        // must end without an error: the cancel has to take effect before the work folder is
        // needed.
        if (failure != "closed") {
            QCOMPARE(script.asked, asked + 1);
            QVERIFY(!screen->error() && !screen->result());
            QVERIFY(shown(screen, "backup_start"));
            QVERIFY(!shown(screen, "backup_error") && !shown(screen, "backup_success"));
        }
        // Holds for all three rows: neither the failed run nor the cancelled one may leave a file
        // in the target folder.
        QVERIFY(QDir(page.root.filePath("usb")).entryList(QDir::Files).isEmpty());
    }

    // Leaving the page while a backup runs: the backup still finishes, its outcome is dropped.
    void leavingThePageWhileItRuns()
    {
        BackupPage page;
        page.screen->run();
        // run() has returned while the dialog's 10 ms pause is still going, so the page goes away
        // in the middle of the backup.
        delete page.screen;
        page.screen = nullptr;
        QTRY_VERIFY(QFileInfo::exists(page.root.filePath("usb/backup.zip")));
        // With no page left to ask, the emptied work folder is the sign that the run is over. Only
        // then may the fixture close the database.
        QTRY_VERIFY(QDir(page.root.filePath("tmp")).isEmpty());
    }

    void arabicTexts()
    {
        BackupPage page(QStringLiteral("ar"));
        // A closed database is the shortest way to the error card, which holds two of the texts
        // checked here.
        page.c->read(appDatabaseProvider)->close();
        QCOMPARE(page.screen->findChild<QPushButton *>("backup_start")->text(), QStringLiteral("إنشاء نسخة احتياطية"));
        page.screen->run();
        page.waitForEnd();
        QCOMPARE(textOf(page.screen, "backup_error_message"),
                 QStringLiteral("لا توجد قاعدة بيانات على هذا الجهاز لنسخها احتياطياً بعد"));
        QCOMPARE(page.screen->findChild<QPushButton *>("backup_retry")->text(), QStringLiteral("حاول مرة أخرى"));
    }

    // The till's save dialog over the window at 1024×768: inside the window, every button and
    // field touch-sized, the suggested name offered; its answer is the typed path, or none.
    void saveDialog_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("accept");
        QTest::newRow("en, saved") << "en" << true;
        QTest::newRow("ar, cancelled") << "ar" << false;
    }
    void saveDialog()
    {
        QFETCH(QString, language);
        QFETCH(bool, accept);
        test::TempAppData data;
        QTemporaryDir root;
        ProviderContainer c({initialLocaleProvider.overrideWithValue(std::optional<QString>(language))});
        CorvaneApp app(c);
        app.setWindowState(Qt::WindowNoState);
        app.resize(1024, 768 - kTitleBar);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // Two layers: the outer one is empty until the dialog has finished, the inner one is empty
        // when it was cancelled.
        std::optional<std::optional<QString>> answer;
        // Captures nothing: its arguments are copied into the coroutine, which outlives the call.
        // `out` must stay valid until the coroutine ends.
        auto ask = [](QPointer<Navigator> navigator, QString name, std::optional<std::optional<QString>> *out) -> QCoro::Task<> {
            *out = co_await chooseBackupFile(navigator, name);
        };
        auto task = ask(navigatorOf(c), QStringLiteral("corvane-backup-crv-20261214-2013.zip"), &answer);
        QTRY_VERIFY(openBackupFileDialog() && openBackupFileDialog()->isVisible());
        QFileDialog *dialog = openBackupFileDialog();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY2(dialog->width() <= app.width() && dialog->height() + kTitleBar <= 768,
                 qPrintable(QStringLiteral("%1x%2").arg(dialog->width()).arg(dialog->height())));
        // "fileNameEdit" is the name Qt gives the field in its own widget dialog; a native system
        // dialog would have no such child.
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        QCOMPARE(name->text(), QStringLiteral("corvane-backup-crv-20261214-2013.zip"));
        QList<QWidget *> controls;
        for (auto *w : dialog->findChildren<QPushButton *>()) controls << w;
        for (auto *w : dialog->findChildren<QToolButton *>()) controls << w;
        for (auto *w : dialog->findChildren<QComboBox *>()) controls << w;
        controls << name;
        for (QWidget *w : controls) {
            // Qt's dialog also holds controls it keeps hidden; their heights do not matter to a
            // finger.
            if (w->isVisible()) {
                QVERIFY2(w->height() >= 48, qPrintable(w->objectName() + QStringLiteral(" ") +
                                                       QString::number(w->height())));
            }
        }
        if (accept) {
            name->setText(root.filePath("till-copy"));
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
        QTRY_VERIFY(answer.has_value());
        // The typed path comes back unchanged, with no ".zip" added at this step.
        QCOMPARE(*answer, accept ? std::optional<QString>(root.filePath("till-copy")) : std::nullopt);
    }

    // In the shell at 1024×768 and 1366×768, English and Arabic, saved and failed: nothing
    // needs scrolling and the buttons show whole, at least 48 px tall.
    void fitsTheSmallScreens_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fails");
        for (const char *language : {"en", "ar"}) {
            for (const QSize size : {QSize(1024, 768 - kTitleBar), QSize(1366, 768 - kTitleBar)}) {
                for (const bool fails : {false, true}) {
                    // Two languages, two sizes and two outcomes make eight rows. The frame height
                    // is added back for the name, so 740 reads as "en 1024x768 saved".
                    QTest::addRow("%s %dx%d %s", language, size.width(), size.height() + kTitleBar,
                                  fails ? "failed" : "saved")
                        << language << size << fails;
                }
            }
        }
    }
    void fitsTheSmallScreens()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QFETCH(bool, fails);
        test::TempAppData data;
        QTemporaryDir root;
        test::FakeCloud cloud;
        cloud.on("GET", "accounts/me",
                 test::FakeAnswer::json(200, Json{{"role", {{"permissions", Json::array({"admin.settings.edit"})}}}}));
        // Set before the container is made, so that requests go to the fake cloud from the first
        // one; it is removed again at the end for the tests that follow.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        // The tenant, the branch and the finished first download are stored before the app starts,
        // so that it comes up in the shell without any set-up steps.
        TenantStore::save("crv");
        BranchStore::save(12);
        InitialDownloadStore::markDone("crv", 12);
        // Only `root` itself exists here: "backup" can be written into it, while "gone/backup"
        // lacks its folder and fails.
        script = DialogScript{fails ? root.filePath("gone/backup") : root.filePath("backup"), false, 0};
        auto c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
            initialSelectedBranchProvider.overrideWithValue(qint64(12)),
            initialLocaleProvider.overrideWithValue(std::optional<QString>(language)), tenantBaseUrlRule(),
            test::manualConnectivity().first, platformIn(root.path())});
        c->notifier(authIdentifierProvider).set(QStringLiteral("manager@crv"));
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        {
            // The app lives in a block of its own so that its windows are gone before the database
            // is closed below.
            CorvaneApp app(*c);
            app.setWindowState(Qt::WindowNoState);
            app.resize(size);
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            QTRY_VERIFY(app.findChild<Shell *>());
            Shell *shell = app.findChild<Shell *>();
            QTRY_VERIFY(shell->scope()->itemFor("Backup"));
            shell->select(shell->scope()->itemFor("Backup"));
            // Null if selecting the item opened some other screen, which the next check catches.
            auto *screen = qobject_cast<BackupScreen *>(shell->currentScreen());
            QVERIFY(screen);
            screen->run();
            QTRY_VERIFY(!screen->progress());
            QVERIFY(fails ? shown(screen, "backup_error") : shown(screen, "backup_success"));
            // Retried because the layout settles over later turns of the event loop, after the
            // result card has appeared.
            QTRY_COMPARE(scrollNeeded(screen), 0);
            for (const char *name : {"backup_start", fails ? "backup_retry" : "backup_copy_path"}) {
                auto *w = screen->findChild<QWidget *>(name);
                const QRect r(w->mapTo(&app, QPoint(0, 0)), w->size());
                // The whole button must lie inside the window: at 740 px, one that is 48 px tall
                // may start no lower than y = 692.
                QVERIFY2(app.rect().contains(r), name);
                QVERIFY2(w->height() >= 48, name);
            }
        }
        test::closeDatabase(c);
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }
};

// The class is declared in a .cpp file, so the generated .moc has to be included after it for its
// meta-object code to be built.
CORVANE_TEST_MAIN(TestBackupScreen, QApplication)
#include "test_backup_screen.moc"
