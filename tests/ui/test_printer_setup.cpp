// Printer setup: the printers file as the screen leaves it after add, edit and delete, the port
// rule of the printer editor, the unsaved-changes question through a real editor, the upload
// to the back office (its body, the empty-list message, and the next import finding it), and
// what an import from the back office reports.

#include "core/provider.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/printing/printer_config.h"
#include "data/printing/printer_directory.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/fake_escpos_printer.h"
#include "support/fake_printer_cloud.h"
#include "support/held_timer.h"
#include "support/ink_columns.h"
#include "support/save_again.h"
#include "support/temp_app_data.h"
#include "support/tab_walk.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/printing/printer_editor.h"
#include "ui/printing/printer_settings_screen.h"
#include "ui/theme/focus_ring.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/unsaved_changes_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QScopeGuard>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QUuid>

using namespace corvane;
using test::FakeCloud;

namespace {

// The screen in a window with its page stack and floating messages, against the fake back
// office of tenant "crv" at branch 2.
struct PrinterPage {
    test::TempAppData data;
    FakeCloud cloud;
    test::FakePrinterCloud backOffice{cloud};
    std::unique_ptr<ProviderContainer> c;
    QWidget window;
    Navigator *navigator;
    Messenger *messenger;
    PrinterSettingsScreen *screen;

    // `file`: the printers file's content at start-up (the list is then read from it).
    explicit PrinterPage(std::vector<ReceiptPrinter> printers = {}, const QByteArray &file = {},
                         std::optional<qint64> branch = 2, const QString &language = QStringLiteral("en"))
    {
        if (!file.isNull()) {
            data.write(QStringLiteral("corvane_printers.json"), file);
            printers = PrinterStore::load();
        }
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), tenantBaseUrlRule(),
            initialSelectedBranchProvider.overrideWithValue(branch),
            initialPrintersProvider.overrideWithValue(std::optional(printers)), initialLocaleProvider.overrideWithValue(language)});
        window.setLayoutDirection(language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        navigator = new Navigator(&window);
        c->notifier(navigatorProvider).install(navigator);
        messenger = new Messenger(&window);
        test::holdMessages(messenger);
        c->notifier(messengerProvider).install(messenger);
        screen = new PrinterSettingsScreen(*c, navigator);
        navigator->setHome(screen);
        window.resize(1024, 768);
        navigator->resize(window.size());
        window.show();
    }
    ~PrinterPage()
    {
        delete navigator;
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    template <class W = QPushButton>
    W *child(const QString &name) const
    {
        return window.findChild<W *>(name);
    }
    // The editor the screen pushed, once it is on top.
    PrinterEditor *editor() const
    {
        PrinterEditor *found = nullptr;
        (void)test::waitFor([&] {
            found = qobject_cast<PrinterEditor *>(navigator->currentWidget());
            return found != nullptr;
        });
        return found;
    }
    QString file() const
    {
        QFile f(PrinterStore::filePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

ReceiptPrinter printer(const QString &id, const QString &name, PrinterConnection connection, std::optional<QString> host)
{
    ReceiptPrinter p;
    p.id = id;
    p.name = name;
    p.connection = connection;
    p.host = std::move(host);
    return p;
}

void clickEdit(PrinterPage &page, int index)
{
    const QList<QToolButton *> edits = page.screen->findChildren<QToolButton *>(QStringLiteral("printerCardEdit"));
    QVERIFY(index < edits.size());
    QTest::mouseClick(edits[index], Qt::LeftButton);
}

} // namespace

class TestPrinterSetup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppNames(); }

    // What the screen writes: the whole list, compact, every key in file order, after an add, an
    // edit of one field and a delete answered yes ("Cancel" keeps the printer).
    void printersFileAfterAddEditDelete()
    {
        PrinterPage page;
        QVERIFY(page.child<QLabel>("printersEmptyTitle")->isVisible());
        QTest::mouseClick(page.child("printersAdd"), Qt::LeftButton);
        PrinterEditor *editor = page.editor();
        QVERIFY(editor);
        const QString id = editor->current().id;
        QVERIFY(!QUuid::fromString(id).isNull());
        // The name takes the keyboard as the form opens: what is typed goes there.
        QTRY_COMPARE(page.window.focusWidget(), editor->findChild<QLineEdit *>("printerName"));
        QTest::keyClicks(page.window.focusWidget(), "Front");
        QTest::keyClicks(editor->findChild<QLineEdit *>("printerHost"), " 10.0.0.5 ");
        QTest::mouseClick(editor->findChild<QPushButton *>("width58"), Qt::LeftButton);
        QTest::mouseClick(editor->findChild<QPushButton *>("printerEditorSave"), Qt::LeftButton);
        QTRY_COMPARE(page.navigator->currentWidget(), page.screen);
        const QString added = QStringLiteral(R"([{"id":"%1","name":"Front","role":"cashier","connection":"network",)"
                                             R"("host":"10.0.0.5","port":9100,"printerUrl":null,"printerName":null,"kitchenId":null,)"
                                             R"("categoryIds":[],"widthDots":384,"active":true,"backOffice":null}])")
                                  .arg(id);
        QCOMPARE(page.file(), added);
        QCOMPARE(page.child<QLabel>("printerCardSummary")->text(), QStringLiteral("Cashier · 10.0.0.5:9100"));

        clickEdit(page, 0);
        editor = page.editor();
        QVERIFY(editor);
        editor->findChild<QLineEdit *>("printerPort")->setText("9101");
        editor->findChild<QCheckBox *>("printerActive")->click();
        QTest::mouseClick(editor->findChild<QPushButton *>("printerEditorSave"), Qt::LeftButton);
        QTRY_COMPARE(page.navigator->currentWidget(), page.screen);
        QString edited = added;
        edited.replace(R"("port":9100)", R"("port":9101)").replace(R"("active":true)", R"("active":false)");
        QCOMPARE(page.file(), edited);
        QCOMPARE(page.child<QLabel>("printerCardSummary")->text(), QStringLiteral("Cashier · 10.0.0.5:9101 · Off"));

        for (const char *answer : {"noButton", "yesButton"}) {
            QTest::mouseClick(page.child<QToolButton>("printerCardDelete"), Qt::LeftButton);
            auto *dialog = test::visibleDialog<ConfirmDialog>(&page.window);
            QVERIFY(dialog);
            QTest::mouseClick(dialog->findChild<QPushButton *>(answer), Qt::LeftButton);
            QTRY_VERIFY(!dialog->isVisible());
        }
        QTRY_COMPARE(page.file(), QStringLiteral("[]"));
        QVERIFY(page.child<QLabel>("printersEmptyTitle")->isVisible());
    }

    // By keyboard: when the editor closes (saved or left), the keyboard is on the edit button of
    // the printer it edited, never on a control outside the screen.
    void keyboardBackOnThePrinterAfterTheEditor_data()
    {
        QTest::addColumn<QString>("closer");
        QTest::newRow("saved") << "printerEditorSave";
        QTest::newRow("left") << "printerEditorBack";
    }
    void keyboardBackOnThePrinterAfterTheEditor()
    {
        QFETCH(QString, closer);
        PrinterPage page({printer("a", "Front", PrinterConnection::network, QStringLiteral("10.0.0.5")),
                          printer("b", "Bar", PrinterConnection::network, QStringLiteral("10.0.0.6"))});
        auto *outside = new QPushButton(QStringLiteral("menu"), &page.window); // a control before the screen
        outside->lower();
        outside->show();
        page.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        QToolButton *edit = page.screen->findChildren<QToolButton *>(QStringLiteral("printerCardEdit")).at(1);
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(edit, Qt::Key_Space);
        PrinterEditor *editor = page.editor();
        QVERIFY(editor);
        QTest::keyClick(editor->findChild<QAbstractButton *>(closer), Qt::Key_Space);
        QTRY_COMPARE(page.navigator->currentWidget(), page.screen);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == QLatin1String("printerCardEdit"));
        QCOMPARE(QApplication::focusWidget()->parentWidget()->property("printerId").toString(), QStringLiteral("b"));
        QApplication::processEvents();
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), QStringLiteral("printerCardEdit"));
    }

    // The port field: a whole number in 1..65535 is the port; anything else counts as no port.
    void portRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("port");
        QTest::newRow("decimal") << "515" << 515;
        QTest::newRow("blanks and sign") << " +80 " << 80;
        QTest::newRow("hexadecimal") << "0x1BBD" << 7101;
        QTest::newRow("lowest") << "1" << 1;
        QTest::newRow("highest") << "65535" << 65535;
        QTest::newRow("zero") << "0" << 9100;
        QTest::newRow("above the range") << "70000" << 9100;
        QTest::newRow("wraps to a port in 16 bits") << "74636" << 9100;
        QTest::newRow("negative") << "-1" << 9100;
        QTest::newRow("letters") << "abc" << 9100;
        QTest::newRow("empty") << "" << 9100;
    }
    void portRule()
    {
        QFETCH(QString, typed);
        QFETCH(int, port);
        test::TempAppData data;
        ProviderContainer c;
        PrinterEditor editor(c, std::nullopt);
        editor.findChild<QLineEdit *>("printerPort")->setText(typed);
        QCOMPARE(editor.current().port, port);
        QCOMPARE(editor.current().name, QStringLiteral("Printer"));
    }

    // The editor's title stands clear of its back arrow's box (where the arrow's hover box and
    // focus ring are drawn), in either direction.
    void editorTitleStandsClearOfTheBackArrow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Arabic") << "ar";
    }
    void editorTitleStandsClearOfTheBackArrow()
    {
        QFETCH(QString, language);
        PrinterPage page({}, {}, 2, language);
        QTest::mouseClick(page.child("printersAdd"), Qt::LeftButton);
        PrinterEditor *editor = page.editor();
        QVERIFY(editor);
        auto *back = editor->findChild<QToolButton *>(QStringLiteral("printerEditorBack"));
        auto *title = editor->findChild<QLabel *>(QStringLiteral("printerEditorTitle"));
        QVERIFY(back && title);
        QTRY_VERIFY(back->isVisible() && title->isVisible());
        QString where;
        const int gap = test::inkGapAfter(back, title, &where);
        QVERIFY2(gap >= kFocusRingRoom, qPrintable(where));
    }

    // Every Tab stop of the printer form shows it has the keyboard (the form's scroll area is
    // none of them).
    void editorTabStopsShow()
    {
        PrinterPage page;
        QTest::mouseClick(page.child("printersAdd"), Qt::LeftButton);
        PrinterEditor *editor = page.editor();
        QVERIFY(editor);
        const QStringList unseen = test::unseenTabStops(&page.window);
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral("; "))));
    }

    // Leaving an edited printer asks once; the three answers and a dismissal, through the real
    // editor over the screen.
    void unsavedChangesAnswers_data()
    {
        QTest::addColumn<QString>("answer"); // a button of the dialog, or "escape"
        QTest::addColumn<bool>("editorOpen");
        QTest::addColumn<QString>("storedName");
        QTest::newRow("cancel stays with the change") << "unsavedCancel" << true << "Bar";
        QTest::newRow("escape stays with the change") << "escape" << true << "Bar";
        QTest::newRow("discard leaves it unsaved") << "unsavedDiscard" << false << "Bar";
        QTest::newRow("save stores it") << "unsavedSave" << false << "Bar 2";
    }
    void unsavedChangesAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, editorOpen);
        QFETCH(QString, storedName);
        PrinterPage page({printer("p1", "Bar", PrinterConnection::network, "10.0.0.9")});

        // Opened and left at once, or changed and changed back: nothing is asked.
        clickEdit(page, 0);
        PrinterEditor *editor = page.editor();
        QVERIFY(editor);
        QLineEdit *name = editor->findChild<QLineEdit *>("printerName");
        QTest::keyClick(name, Qt::Key_X);
        QTest::keyClick(name, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Escape);
        QTRY_COMPARE(page.navigator->currentWidget(), page.screen);
        QVERIFY(page.window.findChildren<UnsavedChangesDialog *>().isEmpty());

        clickEdit(page, 0);
        editor = page.editor();
        QVERIFY(editor);
        QTest::keyClicks(editor->findChild<QLineEdit *>("printerName"), " 2");
        QTest::mouseClick(editor->findChild<QToolButton *>("printerEditorBack"), Qt::LeftButton);
        auto *dialog = test::visibleDialog<UnsavedChangesDialog>(&page.window);
        QVERIFY(dialog);
        // A second back gesture while the question is open asks nothing more.
        QTest::keyClick(editor, Qt::Key_Escape);
        QTest::qWait(50);
        QCOMPARE(page.window.findChildren<UnsavedChangesDialog *>().size(), 1);
        if (answer == QLatin1String("escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            QTest::mouseClick(dialog->findChild<QPushButton *>(answer), Qt::LeftButton);
        }
        QTRY_VERIFY(page.window.findChildren<UnsavedChangesDialog *>().isEmpty());
        QTest::qWait(20); // an editor that should stay would have gone by now
        QTRY_COMPARE(page.navigator->currentWidget() == editor, editorOpen);
        QTRY_COMPARE(page.c->read(printersProvider).front().name, storedName);
        if (editorOpen) {
            QCOMPARE(editor->findChild<QLineEdit *>("printerName")->text(), QStringLiteral("Bar 2"));
            // The question can be asked again.
            QTest::keyClick(editor, Qt::Key_Escape);
            QVERIFY(test::visibleDialog<UnsavedChangesDialog>(&page.window));
        }
    }

    // The station picker: a stored station the back office no longer lists is kept and warned
    // about; the station is part of the printer only while its role is kitchen; choosing one
    // takes its categories and never replaces a typed name.
    void kitchenPicker()
    {
        ReceiptPrinter pass = printer("k", "Pass", PrinterConnection::network, "10.0.0.3");
        pass.role = PrinterRole::kitchen;
        pass.kitchenId = "9";
        pass.categoryIds = {4};
        PrinterPage page({pass});
        page.backOffice.addKitchen(Json{{"id", "1"}, {"name", "Grill"}, {"category_ids", {1, 2}}});
        page.backOffice.addKitchen(Json{{"id", "2"}, {"name", "Bar"}, {"category_ids", Json::array()}});
        clickEdit(page, 0);
        PrinterEditor *editor = page.editor();
        QVERIFY(editor);
        QComboBox *combo = nullptr;
        QTRY_VERIFY((combo = editor->findChild<QComboBox *>("kitchenCombo")) != nullptr);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentIndex(), -1);
        QTRY_VERIFY(editor->findChild<QLabel *>("kitchenNote")->text().startsWith("No kitchen selected"));

        QTest::mouseClick(editor->findChild<QPushButton *>("roleCashier"), Qt::LeftButton);
        QCOMPARE(editor->current().kitchenId, std::nullopt);
        QVERIFY(editor->current().categoryIds.empty());
        QTest::mouseClick(editor->findChild<QPushButton *>("roleKitchen"), Qt::LeftButton);
        QCOMPARE(editor->current().kitchenId, std::optional<QString>("9"));
        QCOMPARE(editor->current().categoryIds, std::vector<qint64>{4});
        QVERIFY(!editor->isDirty());

        QTRY_VERIFY((combo = editor->findChild<QComboBox *>("kitchenCombo")) != nullptr);
        emit combo->activated(1);
        QCOMPARE(editor->current().kitchenId, std::optional<QString>("2"));
        QVERIFY(editor->current().categoryIds.empty());
        QCOMPARE(editor->current().name, QStringLiteral("Pass"));
        QTRY_COMPARE(editor->findChild<QLabel *>("kitchenNote")->text(), QStringLiteral("This kitchen has no categories — it prints all items"));
        QVERIFY(editor->isDirty());
        QCOMPARE(page.cloud.requestsTo("GET", "pos/kitchens").size(), size_t(1));
    }

    // The editor's test print goes to the printer as the form describes it, saved or not: a
    // kitchen ticket on a 58 mm network printer, then the failure's own text when nothing
    // listens at the port.
    void testPrintFromTheEditor()
    {
        test::FakeEscPosPrinter printer;
        PrinterPage page;
        QTest::mouseClick(page.child("printersAdd"), Qt::LeftButton);
        PrinterEditor *editor = page.editor();
        QVERIFY(editor);
        QTest::mouseClick(editor->findChild<QPushButton *>("roleKitchen"), Qt::LeftButton);
        QTest::mouseClick(editor->findChild<QPushButton *>("width58"), Qt::LeftButton);
        editor->findChild<QLineEdit *>("printerHost")->setText(printer.host());
        editor->findChild<QLineEdit *>("printerPort")->setText(QString::number(printer.port()));
        QTest::mouseClick(editor->findChild<QPushButton *>("printerTest"), Qt::LeftButton);
        QVERIFY(printer.waitForJobs(1));
        const test::DecodedEscPos job = test::decodeEscPos(printer.jobs().front());
        QVERIFY2(job.valid, qPrintable(job.problem));
        // The 57 mm page rasterised for 384 dots is 35 bytes wide; the 80 mm page would be 48.
        QCOMPARE(job.bytesPerRow, 35);
        QTRY_COMPARE(page.messenger->currentText(), QStringLiteral("Test sent to the printer"));
        QTRY_VERIFY(editor->findChild<QPushButton *>("printerTest")->isEnabled());

        page.messenger->hideCurrent();
        editor->findChild<QLineEdit *>("printerPort")->setText(QStringLiteral("1"));
        QTest::mouseClick(editor->findChild<QPushButton *>("printerTest"), Qt::LeftButton);
        QTRY_VERIFY(!page.messenger->currentText().isEmpty());
        QVERIFY(page.messenger->currentText() != QStringLiteral("Test sent to the printer"));
        QVERIFY(page.c->read(printersProvider).empty());
    }

    // A test print started by keyboard leaves the keyboard on "Test print" once it has ended,
    // never on the page's back arrow, where the next Enter would leave the editor.
    void testPrintKeepsTheKeyboard()
    {
        test::FakeEscPosPrinter printer;
        PrinterPage page;
        page.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        QTest::mouseClick(page.child("printersAdd"), Qt::LeftButton);
        PrinterEditor *editor = page.editor();
        QVERIFY(editor);
        editor->findChild<QLineEdit *>("printerHost")->setText(printer.host());
        editor->findChild<QLineEdit *>("printerPort")->setText(QString::number(printer.port()));
        auto *testPrint = editor->findChild<QPushButton *>("printerTest");
        testPrint->setFocus(Qt::TabFocusReason);
        QTest::keyClick(testPrint, Qt::Key_Space);
        QVERIFY(printer.waitForJobs(1));
        QTRY_COMPARE(page.messenger->currentText(), QStringLiteral("Test sent to the printer"));
        QTRY_VERIFY(testPrint->isEnabled());
        QTRY_COMPARE(QApplication::focusWidget(), testPrint);
    }

    // Import and Sync pressed by keyboard leave the keyboard on their button once they have
    // ended, never on the next button, which takes it while they are off.
    void importAndSyncKeepTheKeyboard_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("import") << "printersImport" << "1 added · 0 updated";
        QTest::newRow("sync") << "printersSync" << "1 printers synced to back-office";
    }
    void importAndSyncKeepTheKeyboard()
    {
        QFETCH(QString, button);
        QFETCH(QString, message);
        PrinterPage page({printer("p", "Bar", PrinterConnection::network, "10.0.0.9")});
        page.backOffice.addPrinter(Json{{"name", "Front"}, {"role", "cashier"}, {"host", "10.0.0.1"}, {"branch_id", 2}});
        page.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page.window));
        QWidget *pressed = page.child(button);
        pressed->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pressed, Qt::Key_Space);
        QTRY_COMPARE(page.messenger->currentText(), message);
        QTRY_VERIFY(pressed->isEnabled());
        QTRY_COMPARE(QApplication::focusWidget(), pressed);
    }

    // "Sync to back-office": the body in the list's order with the host as stored, the message
    // with the count, and the back office's records are what the next import finds.
    void syncToBackOffice()
    {
        ReceiptPrinter kitchen = printer("k-1", "Grill", PrinterConnection::network, "10.0.0.7");
        kitchen.role = PrinterRole::kitchen;
        kitchen.port = 9101;
        kitchen.widthDots = 384;
        kitchen.kitchenId = "1";
        kitchen.categoryIds = {1, 2};
        ReceiptPrinter usb = printer("u-1", "USB", PrinterConnection::system, std::nullopt);
        usb.printerUrl = "ipp://usb";
        usb.printerName = "Desk USB";
        usb.active = false;
        ReceiptPrinter dialog = printer("d-1", "Dialog", PrinterConnection::dialog, QString());
        PrinterPage page({kitchen, usb, dialog});

        QTest::mouseClick(page.child("printersSync"), Qt::LeftButton);
        QTRY_COMPARE(page.cloud.requestsTo("POST", "printers/sync").size(), size_t(1));
        QCOMPARE(page.cloud.requestsTo("POST", "printers/sync").front().body,
                 QByteArray(R"({"branch_id":2,"printers":[)"
                            R"({"device_id":"k-1","name":"Grill","connection":"network","host":"10.0.0.7","port":9101,"width_dots":384,"role":"kitchen","active":true},)"
                            R"({"device_id":"u-1","name":"USB","connection":"system","host":null,"port":9100,"width_dots":576,"role":"cashier","active":false},)"
                            R"({"device_id":"d-1","name":"Dialog","connection":"dialog","host":"","port":9100,"width_dots":576,"role":"cashier","active":true}]})"));
        QTRY_COMPARE(page.messenger->currentText(), QStringLiteral("3 printers synced to back-office"));

        // The next import finds the uploaded network printer as this till's own (the two
        // without a host are no network printers for the back office): nothing is added twice.
        const PrinterImportReport report = test::await(page.c->notifier(printerImportProvider).run());
        QCOMPARE(report.fetched, 1);
        QCOMPARE(report.unchanged, 1);
        QCOMPARE(report.added, 0);
        QCOMPARE(page.c->read(printersProvider).size(), size_t(3));
    }

    // While a sync is out its button says so and takes no second tap: one request goes.
    void syncIsBusyUntilAnswered()
    {
        PrinterPage page({printer("p", "Bar", PrinterConnection::network, "10.0.0.9")});
        auto *sync = qobject_cast<QPushButton *>(page.child("printersSync"));
        QVERIFY(sync);
        page.cloud.holdAnswers("POST", test::wholePath(QStringLiteral("printers/sync")), 1);
        QTest::mouseClick(sync, Qt::LeftButton);
        QTRY_COMPARE(page.cloud.heldAnswers(), 1);
        QVERIFY(!sync->isEnabled());
        QCOMPARE(sync->text(), QStringLiteral("Syncing…"));
        emit sync->clicked();
        QCOMPARE(page.cloud.releaseAnswers(), 1);
        QTRY_COMPARE(page.messenger->currentText(), QStringLiteral("1 printers synced to back-office"));
        QVERIFY(sync->isEnabled());
        QCOMPARE(sync->text(), QStringLiteral("Sync to back-office"));
        QCOMPARE(page.cloud.requestsTo("POST", "printers/sync").size(), size_t(1));
    }

    // With no branch selected the upload takes the only branch, asks among several (a dismissed
    // question sends and says nothing), and without any branch says so.
    void syncBranch_data()
    {
        QTest::addColumn<QByteArray>("branches");
        QTest::addColumn<QString>("choose"); // a branch's name to choose, or "" to dismiss
        QTest::addColumn<int>("sentBranch"); // -1: nothing sent
        QTest::addColumn<QString>("message");
        QTest::newRow("the only branch") << QByteArray(R"([{"id":5,"name":"Main"}])") << "" << 5 << "1 printers synced to back-office";
        QTest::newRow("one of several")
            << QByteArray(R"([{"id":5,"name":"Main"},{"id":7,"name":"Corniche"}])") << "Corniche" << 7 << "1 printers synced to back-office";
        QTest::newRow("question dismissed") << QByteArray(R"([{"id":5,"name":"Main"},{"id":7,"name":"Corniche"}])") << "" << -1 << "";
        QTest::newRow("no branch") << QByteArray("[]") << "" << -1 << "Pick a branch first";
    }
    void syncBranch()
    {
        QFETCH(QByteArray, branches);
        QFETCH(QString, choose);
        QFETCH(int, sentBranch);
        QFETCH(QString, message);
        PrinterPage page({printer("p", "Bar", PrinterConnection::network, "10.0.0.9")}, {}, std::nullopt);
        const Json list = parseJson(branches).value();
        page.cloud.onRegex("GET", QRegularExpression("^pos/viewer/[^/]+/configuration$"),
                           [list](const test::RecordedRequest &) { return test::FakeAnswer::json(200, Json{{"branches", list}}); });
        QTest::mouseClick(page.child("printersSync"), Qt::LeftButton);
        if (list.size() > 1) {
            auto *dialog = test::visibleDialog<QDialog>(&page.window);
            QVERIFY(dialog);
            if (choose.isEmpty()) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                for (QPushButton *option : dialog->findChildren<QPushButton *>("branchOption")) {
                    if (option->text() == choose) {
                        QTest::mouseClick(option, Qt::LeftButton);
                    }
                }
            }
        }
        if (sentBranch >= 0) {
            QTRY_COMPARE(page.cloud.requestsTo("POST", "printers/sync").size(), size_t(1));
            QCOMPARE(page.cloud.requestsTo("POST", "printers/sync").front().json()["branch_id"].get<int>(), sentBranch);
        }
        if (!message.isEmpty()) {
            QTRY_COMPARE(page.messenger->currentText(), message);
        }
        QTest::qWait(100);
        QCOMPARE(page.cloud.requestsTo("POST", "printers/sync").size(), size_t(sentBranch >= 0 ? 1 : 0));
        QCOMPARE(page.messenger->currentText(), message);
    }

    // "Import from back office" reports what the import did: only the green counts when all went
    // as expected, else the report dialog with its lines (and no green message). Its failure
    // message is in cloudFailureNamesItsCause.
    void importOutcomes_data()
    {
        QTest::addColumn<QByteArray>("records"); // the back office's printers
        QTest::addColumn<QString>("message");    // green message; empty: the report dialog instead
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("two added")
            << QByteArray(R"([{"name":"Front","role":"cashier","host":"10.0.0.1","branch_id":2},)"
                          R"({"name":"Grill","role":"kitchen","host":"10.0.0.2"}])")
            << "2 added · 0 updated" << QStringList();
        QTest::newRow("nothing for this branch")
            << QByteArray("[]") << ""
            << QStringList{"The back office has no printers for this branch — add them there, or add one here.",
                           "1 printers set up only on this device — left untouched"};
        QTest::newRow("no role, another branch")
            << QByteArray(R"([{"name":"Spare","host":"10.0.0.3","branch_id":2},)"
                          R"({"name":"Far","role":"kitchen","host":"10.0.0.4","branch":{"id":5}}])")
            << ""
            << QStringList{"1 added", "0 updated", "1 have no role in the back office — imported switched off",
                           "1 belong to another branch — not imported",
                           "1 printers set up only on this device — left untouched"};
    }
    void importOutcomes()
    {
        QFETCH(QByteArray, records);
        QFETCH(QString, message);
        QFETCH(QStringList, lines);
        PrinterPage page({printer("p", "Bar", PrinterConnection::network, "10.0.0.9")});
        const Json list = parseJson(records).value();
        for (const Json &record : list) {
            page.backOffice.addPrinter(record);
        }
        QTest::mouseClick(page.child("printersImport"), Qt::LeftButton);
        if (!message.isEmpty()) {
            QTRY_COMPARE(page.messenger->currentText(), message);
            QTest::qWait(50);
            auto *report = page.window.findChild<QWidget *>("printerImportReport");
            QVERIFY(!report || !report->isVisible());
            return;
        }
        QTRY_VERIFY(page.window.findChild<QWidget *>("printerImportReport")
                    && page.window.findChild<QWidget *>("printerImportReport")->isVisible());
        auto *report = page.window.findChild<QWidget *>("printerImportReport");
        QStringList texts;
        for (QLabel *label : report->findChildren<QLabel *>()) {
            texts << label->text();
        }
        QVERIFY2(texts.contains(QStringLiteral("Import from back office")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(lines.join(QStringLiteral("\n\n"))), qPrintable(texts.join('|')));
        QVERIFY(page.messenger->currentText().isEmpty());
        auto *close = report->findChild<QPushButton *>(QStringLiteral("yesButton"));
        QVERIFY(close && close->isVisible());
        QCOMPARE(close->text(), QStringLiteral("Close"));
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(!page.window.findChild<QWidget *>("printerImportReport") || !report->isVisible());
    }

    // A failed upload or import names its cause: the permission question only for a refusal of
    // the sign-in or the permission; an upload whose answer never came (or was not the cloud's)
    // is not confirmed rather than failed.
    void cloudFailureNamesItsCause_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<int>("status"); // 0: the link fault below instead
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        const int none = -1;
        QTest::newRow("upload refused 403") << true << 403 << none << "Sync failed — need printer permission?";
        QTest::newRow("upload refused 401") << true << 401 << none << "Sync failed — need printer permission?";
        QTest::newRow("upload server failure") << true << 500 << none << "Sync failed: The cloud could not do this right now. Try again in a moment.";
        QTest::newRow("import refused 403") << false << 403 << none << "Import failed — need printer permission?";
        QTest::newRow("import server failure") << false << 500 << none << "Import failed: The cloud could not do this right now. Try again in a moment.";
    }
    void cloudFailureNamesItsCause()
    {
        QFETCH(bool, upload);
        QFETCH(int, status);
        QFETCH(int, fault);
        QFETCH(QString, message);
        PrinterPage page({printer("p", "Bar", PrinterConnection::network, "10.0.0.9")});
        const QByteArray method = upload ? "POST" : "GET";
        const QString path = upload ? QStringLiteral("printers/sync") : QStringLiteral("printers");
        if (status) {
            page.cloud.on(method, path, test::FakeAnswer::refused(status, "Broken"));
        } else {
            page.cloud.spoil(method, test::wholePath(path), test::LinkFault(fault));
        }
        QTest::mouseClick(page.child(upload ? "printersSync" : "printersImport"), Qt::LeftButton);
        QTRY_COMPARE(page.messenger->currentText(), message);
        QCOMPARE(page.cloud.requestsTo(method, path).size(), size_t(1));
    }

    // An upload whose answer never came, or was not the cloud's, is read back before anything is
    // said: found in the back office, it is told synced (one upload); not found by the end of
    // its window, it may have been recorded, and the next Sync asks first, reads once more and
    // only then sends again.
    void aSyncWhoseAnswerWasLostIsReadBack_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("reachesTheCloud");
        QTest::newRow("answer dropped") << int(test::LinkFault::dropAnswer) << true;
        QTest::newRow("a portal's page for the answer") << int(test::LinkFault::portal) << true;
        QTest::newRow("a portal's page, nothing recorded") << int(test::LinkFault::portal) << false;
    }
    void aSyncWhoseAnswerWasLostIsReadBack()
    {
        QFETCH(int, fault);
        QFETCH(bool, reachesTheCloud);
        setWriteSettlingForTesting(WriteSettling{1500, 100});
        const auto settleAsBefore = qScopeGuard([] { setWriteSettlingForTesting(std::nullopt); });
        PrinterPage page({printer("p", "Bar", PrinterConnection::network, "10.0.0.9")});
        if (!reachesTheCloud) {
            // The upload lost on its way in: the back office takes nothing of it.
            page.cloud.on("POST", QStringLiteral("printers/sync"), test::FakeAnswer::json(200, Json::object()));
        }
        page.cloud.spoil("POST", test::wholePath(QStringLiteral("printers/sync")), test::LinkFault(fault));
        QTest::mouseClick(page.child("printersSync"), Qt::LeftButton);
        const QString synced = QStringLiteral("1 printers synced to back-office");
        if (reachesTheCloud) {
            QTRY_COMPARE(page.messenger->currentText(), synced);
            QCOMPARE(page.backOffice.printers().size(), size_t(1));
            return;
        }
        QTRY_COMPARE(page.messenger->currentText(), QString::fromUtf8(kWriteCheckingMessage));
        QTRY_COMPARE(page.messenger->currentText(),
                     QStringLiteral("The back office did not confirm the sync: The cloud has not said whether it went through. "
                                    "It may have been recorded: check before trying again."));
        QVERIFY(page.backOffice.printers().empty());
        QTRY_VERIFY(page.child("printersSync")->isEnabled());
        page.messenger->hideCurrent();
        test::FakePrinterCloud backOffice(page.cloud); // takes uploads again
        QTest::mouseClick(page.child("printersSync"), Qt::LeftButton);
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = test::questionAsking(
                         &page.window, QRegularExpression(QStringLiteral("^A printer sync sent at \\d\\d:\\d\\d may still reach the "
                                                                         "cloud\\. Sync again\\?$")))));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_COMPARE(page.messenger->currentText(), synced);
        QCOMPARE(backOffice.printers().size(), size_t(1));
    }

    void syncWithNoPrinters()
    {
        PrinterPage page;
        QTest::mouseClick(page.child("printersSync"), Qt::LeftButton);
        QTRY_COMPARE(page.messenger->currentText(), QStringLiteral("No printers to sync"));
        QTest::qWait(50);
        QVERIFY(page.cloud.requestsTo("POST", "printers/sync").empty());
    }

    // A printers file the till could not read is named on the screen until the first change
    // keeps it aside.
    void unreadableFileIsNamed()
    {
        PrinterPage page({}, R"([{"id":"a","name":"Bar","port":"9100"}])");
        QTRY_VERIFY(page.child<QLabel>("printersUnreadable")->isVisible());
        page.c->notifier(printersProvider).upsert(printer("n", "New", PrinterConnection::dialog, std::nullopt));
        QTRY_VERIFY(!page.child<QLabel>("printersUnreadable")->isVisible());
    }
};

CORVANE_TEST_MAIN(TestPrinterSetup, QApplication)
#include "test_printer_setup.moc"
