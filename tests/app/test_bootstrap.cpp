/*
 * Starts a till on temporary app data and checks that the services in its container belong to that
 * till's window. Printing, messenger and navigator are compared directly; the save dialog is
 * opened through the backup platform, found on screen and rejected. A small coroutine raises a
 * flag when the dialog's answer arrives, which lets the test poll while the event loop runs.
 */
#include "app/bootstrap.h"
#include "core/diagnostics.h"
#include "data/backup/backup_service.h"
#include "data/printing/print_service.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/backup/backup_file_dialog.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"

#include <QFileDialog>
#include <QTest>

using namespace corvane;

namespace {

// `platform` is copied into the coroutine, while `ended` points into the test and must stay alive
// until the answer arrives.
QCoro::Task<> askWhereToSave(BackupPlatform platform, bool *ended)
{
    auto asking = platform.chooseSaveFile(QStringLiteral("corvane-backup.zip"));
    co_await std::move(asking);
    *ended = true;
}

} // namespace

class TestBootstrap : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppNames(); }
    void cleanup() { Diagnostics::resetForTesting(); }

    // The till's start-up gives its container the window's pieces: Qt's system printing (not the
    // stand-in without a dialog), the window's messenger and navigator, and a backup save dialog
    // over that window.
    void tillInstallsTheWindowsServices()
    {
        test::TempAppData data;
        StartedRole till = bootstrapTill();
        ProviderContainer &c = *till.container;
        QVERIFY(c.read(systemPrintingProvider) != noSystemPrinting());
        QVERIFY(messengerOf(c) && messengerOf(c)->window() == till.window.get());
        QVERIFY(navigatorOf(c) && navigatorOf(c)->window() == till.window.get());

        till.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(till.window.get()));
        bool ended = false;
        auto asking = askWhereToSave(c.read(backupPlatformProvider), &ended);
        QTRY_VERIFY(openBackupFileDialog() && openBackupFileDialog()->isVisible());
        QCOMPARE(openBackupFileDialog()->parentWidget(), till.window.get());
        // Rejecting must also finish the awaited task, otherwise `ended` stays false and the next
        // check times out.
        openBackupFileDialog()->reject();
        QTRY_VERIFY(ended);
    }
};

CORVANE_TEST_MAIN(TestBootstrap, QApplication)
#include "test_bootstrap.moc"
