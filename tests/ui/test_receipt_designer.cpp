// The receipt designer: no change is taken before the design file and the notes have been read
// (a change then leaves every other stored option as it was), each control writes its one
// option, and the sample documents follow the business data and the language.

#include "core/provider.h"
#include "data/locale/locale_store.h"
#include "data/printing/print_service.h"
#include "data/printing/printer_config.h"
#include "support/await.h"
#include "support/fake_escpos_printer.h"
#include "support/held_timer.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/printing/receipt_designer_screen.h"
#include "ui/receipt/kitchen_ticket.h"
#include "ui/receipt/receipt_document.h"
#include "ui/widgets/messenger.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

using namespace corvane;

namespace {

// A stored design with no option at its default.
const QByteArray kStored = R"({"tax_invoice":false,"language":"ar","font":"amiri","bold":false,"italic":true,"text_scale":1.2,)"
                           R"("logo_size":"large","show_logo":false,"show_qr":false,"header_note":"Hello","footer_note":"Bye",)"
                           R"("kitchen_font":"tajawal","kitchen_bold":false,"kitchen_text_scale":1.0})";

QByteArray designFile()
{
    QFile file(ReceiptSettingsStore::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestReceiptDesigner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppNames(); }

    // A control used before the first read has ended changes nothing; once read, one change
    // writes that option and keeps every other one as stored.
    void earlyChangeKeepsTheStoredDesign()
    {
        test::TempAppData data;
        data.write(QStringLiteral("corvane_receipt_settings.json"), kStored);
        ProviderContainer c;
        ReceiptDesignerScreen screen(c);
        screen.resize(1024, 768);
        screen.show();
        auto *taxInvoice = screen.findChild<QCheckBox *>(QStringLiteral("taxInvoice"));
        auto *header = screen.findChild<QLineEdit *>(QStringLiteral("headerNote"));
        QVERIFY(!screen.isReady());
        QVERIFY(!taxInvoice->isEnabled());
        taxInvoice->click();
        header->setText(QStringLiteral("typed early"));
        QCOMPARE(designFile(), kStored);

        QTRY_VERIFY(screen.isReady());
        QVERIFY(taxInvoice->isEnabled());
        QCOMPARE(header->text(), QStringLiteral("Hello"));
        QCOMPARE(designFile(), kStored);
        QTest::mouseClick(taxInvoice, Qt::LeftButton);
        QCOMPARE(designFile(), QByteArray(kStored).replace(R"("tax_invoice":false)", R"("tax_invoice":true)"));
        QVERIFY(c.read(receiptDesignProvider).taxInvoice);
    }

    // Each control writes its own option, in the order the changes were made.
    void controlWritesItsOption_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value"); // slider position, typed text, or empty for a click
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("bill text size, rounded") << "textScale" << "10" << QByteArray(R"("text_scale":1.2)") << QByteArray(R"("text_scale":1.3)");
        QTest::newRow("kitchen text size, as given")
            << "kitchenTextScale" << "5" << QByteArray(R"("kitchen_text_scale":1.0)") << QByteArray(R"("kitchen_text_scale":1.2999999999999998)");
        QTest::newRow("same kitchen font as the bill")
            << "kitchenFont_inherit" << "" << QByteArray(R"("kitchen_font":"tajawal")") << QByteArray(R"("kitchen_font":null)");
        QTest::newRow("receipt language") << "language_en" << "" << QByteArray(R"("language":"ar")") << QByteArray(R"("language":"en")");
        QTest::newRow("bill font") << "font_plex" << "" << QByteArray(R"("font":"amiri")") << QByteArray(R"("font":"plex")");
        QTest::newRow("footer note") << "footerNote" << "See you" << QByteArray(R"("footer_note":"Bye")") << QByteArray(R"("footer_note":"See you")");
    }
    void controlWritesItsOption()
    {
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        test::TempAppData data;
        data.write(QStringLiteral("corvane_receipt_settings.json"), kStored);
        ProviderContainer c;
        ReceiptDesignerScreen screen(c);
        screen.show();
        QTRY_VERIFY(screen.isReady());
        QWidget *widget = screen.findChild<QWidget *>(control);
        QVERIFY(widget);
        if (auto *slider = qobject_cast<QSlider *>(widget)) {
            slider->setValue(value.toInt());
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            edit->clear();
            QTest::keyClicks(edit, value);
        } else {
            QTest::mouseClick(widget, Qt::LeftButton);
        }
        QCOMPARE(designFile(), QByteArray(kStored).replace(from, to));
    }

    // The wheel passing over a text size slider scrolls the column; it changes nothing.
    void wheelOverASliderChangesNothing()
    {
        test::TempAppData data;
        data.write(QStringLiteral("corvane_receipt_settings.json"), kStored);
        ProviderContainer c;
        ReceiptDesignerScreen screen(c);
        screen.resize(1024, 600);
        screen.show();
        QTRY_VERIFY(screen.isReady());
        auto *slider = screen.findChild<QSlider *>(QStringLiteral("textScale"));
        const QPointF at = slider->rect().center();
        QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(slider, &wheel);
        QCOMPARE(slider->value(), 8);
        QCOMPARE(designFile(), kStored);
    }

    // Showing the logo size only while the logo is shown, and the preview following the
    // document and the language ("auto" follows the application).
    void logoSizesAndPreviewLanguage()
    {
        test::TempAppData data;
        ProviderContainer c({initialLocaleProvider.overrideWithValue(std::optional<QString>(QStringLiteral("ar")))});
        ReceiptDesignerScreen screen(c);
        screen.resize(1024, 768);
        screen.show();
        QTRY_VERIFY(screen.isReady());
        auto *large = screen.findChild<QRadioButton *>(QStringLiteral("logoSize_large"));
        QVERIFY(large->isVisible());
        QTest::mouseClick(screen.findChild<QCheckBox *>(QStringLiteral("showLogo")), Qt::LeftButton);
        QVERIFY(!large->isVisible());
        QTRY_VERIFY(screen.previewKey().endsWith(QStringLiteral("|ar|false")));
        screen.setPreviewKitchen(true);
        QTRY_VERIFY(screen.previewKey().endsWith(QStringLiteral("|ar|true")));
        QTest::mouseClick(screen.findChild<QRadioButton *>(QStringLiteral("language_en")), Qt::LeftButton);
        QTRY_VERIFY(screen.previewKey().endsWith(QStringLiteral("|en|true")));
    }

    // The test print sends the previewed document to the printers of its role, one build per
    // paper width (a 58 mm printer gets the narrow page while the preview shows 80 mm); with no
    // printer of the role it opens the print dialog and says so.
    void testPrint()
    {
        test::TempAppData data;
        test::FakeEscPosPrinter narrow;
        ReceiptPrinter kitchen;
        kitchen.id = QStringLiteral("k");
        kitchen.name = QStringLiteral("Grill");
        kitchen.role = PrinterRole::kitchen;
        kitchen.host = narrow.host();
        kitchen.port = narrow.port();
        kitchen.widthDots = 384;
        auto dialogs = std::make_shared<int>(0);
        struct CountingDialog : SystemPrinting {
            std::shared_ptr<int> count;
            explicit CountingDialog(std::shared_ptr<int> c) : count(std::move(c)) {}
            QCoro::Task<bool> printWithDialog(QByteArray, QString) override
            {
                ++*count;
                co_return true;
            }
            QCoro::Task<> printDirect(QByteArray, QString, QString) override { co_return; }
        };
        ProviderContainer c({initialPrintersProvider.overrideWithValue(std::optional(std::vector{kitchen})),
                             systemPrintingProvider.overrideWithValue(std::shared_ptr<SystemPrinting>(std::make_shared<CountingDialog>(dialogs)))});
        QWidget window;
        auto *messenger = new Messenger(&window);
        test::holdMessages(messenger);
        c.notifier(messengerProvider).install(messenger);
        auto *screen = new ReceiptDesignerScreen(c, &window);
        window.resize(1024, 768);
        screen->resize(window.size());
        window.show();
        QTRY_VERIFY(screen->isReady());

        screen->setPreviewKitchen(true);
        test::await(screen->testPrint());
        QVERIFY(narrow.waitForJobs(1));
        const test::DecodedEscPos job = test::decodeEscPos(narrow.jobs().front());
        QVERIFY2(job.valid, qPrintable(job.problem));
        // The 57 mm page rasterised for 384 dots is 35 bytes wide; the 80 mm page would be 48.
        QCOMPARE(job.bytesPerRow, 35);
        QCOMPARE(messenger->currentText(), QStringLiteral("Test sent to the printer"));
        QCOMPARE(*dialogs, 0);

        messenger->hideCurrent();
        screen->setPreviewKitchen(false);
        test::await(screen->testPrint());
        QCOMPARE(*dialogs, 1);
        QCOMPARE(messenger->currentText(), QStringLiteral("No cashier printer configured — opened the print dialog instead"));
        QCOMPARE(narrow.jobs().size(), 1);
    }

    // The samples' business names: the branch's, else the application's, else the built-in one;
    // a branch without a VAT number keeps the sample's and gives its registration number.
    void sampleBusinessData()
    {
        const ReceiptDesign design;
        const auto nameOf = [&](const Json &order) {
            return layoutReceipt(order, design, QStringLiteral("en"), 576).textList().join('\n');
        };
        QVERIFY(nameOf(sampleReceiptOrder(QStringLiteral("en"), QString(), std::nullopt)).contains("Acme Diner"));
        QVERIFY(nameOf(sampleReceiptOrder(QStringLiteral("en"), QStringLiteral("Demo Bistro"), std::nullopt)).contains("Demo Bistro"));
        const Json branch{{"name", "  Riverside  "}, {"registration_number", "CR-77"}, {"vat_tin", ""}};
        const Json order = sampleReceiptOrder(QStringLiteral("en"), QStringLiteral("Demo Bistro"), branch);
        QCOMPARE(jsonText(order["branch"]["name"]), QStringLiteral("Riverside"));
        QCOMPARE(jsonText(order["seller"]["cr_number"]), QStringLiteral("CR-77"));
        QCOMPARE(jsonText(order["seller"]["vat_tin"]), QStringLiteral("IQ-12928291"));
        QCOMPARE(jsonText(sampleReceiptOrder(QStringLiteral("ar"), QString(), std::nullopt)["branch"]["name"]), QStringLiteral("مطعم أكمي"));
    }
};

CORVANE_TEST_MAIN(TestReceiptDesigner, QApplication)
#include "test_receipt_designer.moc"
