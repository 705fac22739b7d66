/*
 * Checks the printing path from pixels to paper: RGBA rows become ESC/POS raster bands, a PDF
 * becomes one network job, and one document is spread over several printers. The network tests
 * draw a small PDF, aim a printer record at a fake printer on a local port and decode the bytes
 * that arrive there. System and dialog jobs go to a recording service injected through a
 * ProviderContainer. Tests that read the log create TempAppData, then call Diagnostics::init(),
 * and cleanup() resets Diagnostics after each test so that no logging state carries over.
 */
#include "core/diagnostics.h"
#include "data/printing/print_service.h"
#include "support/fake_cloud.h"
#include "support/await.h"
#include "support/fake_escpos_printer.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Paper width in PDF points, 72 to the inch: 80 / 25.4 * 72 = 226.77, and likewise 57 mm gives
// 161.57.
constexpr double k80mmPoints = 226.77;
constexpr double k57mmPoints = 161.57;

// A roll PDF with a black bar across the top of every page and a line of text.
QByteArray rollPdf(double widthPt, double heightPt, int pages = 1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dpi one painter unit is one point, so the drawing coordinates below are page points.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(widthPt, heightPt), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The painter already starts on the first page, so a new page is begun only from the
        // second one on; otherwise the PDF would open with a blank page.
        if (page > 0) {
            writer.newPage();
        }
        // The bar spans 8 to 28 pt from the top, so its middle is at 18 pt, where
        // networkJobReadsBackAsThePage samples it.
        painter.fillRect(QRectF(8, 8, widthPt - 16, 20), Qt::black);
        painter.drawText(QPointF(8, 60), QStringLiteral("TOTAL 12.50"));
    }
    // Ending the painter completes the PDF. Left to the destructor, that would happen only after
    // the return value had been prepared.
    painter.end();
    return bytes;
}

// Leaves the connection kind at its default, which the tests here rely on being the network. The
// default of 576 dots matches the 80 mm cases.
ReceiptPrinter networkPrinter(const QString &name, const test::FakeEscPosPrinter &fake, int widthDots = 576)
{
    ReceiptPrinter p;
    p.id = name;
    p.name = name;
    p.host = fake.host();
    p.port = fake.port();
    p.widthDots = widthDots;
    return p;
}

// A port on which nothing listens.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values) {
        // The cast keeps the low eight bits, so values above 127, such as 250 in the drawer pulse,
        // end up as the intended byte even where char is signed.
        out.append(char(v));
    }
    return out;
}

// One pixel as four bytes in the order red, green, blue, alpha, which is how rasterToEscPos reads
// its input; repeated(n) turns it into n pixels.
QByteArray rgba(int r, int g, int b, int a)
{
    return bytes({r, g, b, a});
}

// The system printing service of a machine with printers: records what it was asked.
struct RecordingPrinting : SystemPrinting {
    // One line per job in call order. A refused direct job leaves no line, while a cancelled
    // dialog does.
    QStringList calls;
    bool refuse = false;
    bool cancel = false; // the user cancels every print dialog
    QCoro::Task<bool> printWithDialog(QByteArray pdf, QString jobName) override
    {
        // The last field is 1 when the bytes begin like a PDF, which shows that the document
        // itself came through and not just the job name.
        calls << QStringLiteral("dialog %1 %2").arg(jobName).arg(pdf.startsWith("%PDF"));
        co_return !cancel;
    }
    QCoro::Task<> printDirect(QByteArray pdf, QString printerUrl, QString jobName) override
    {
        // Thrown inside a coroutine, so the caller sees the error when it awaits the task.
        if (refuse) {
            throw PrintError("service down");
        }
        calls << QStringLiteral("direct %1 %2 %3").arg(printerUrl, jobName).arg(pdf.startsWith("%PDF"));
        co_return;
    }
};

QString logText(const test::TempAppData &data)
{
    return QString::fromUtf8(data.read(diagnosticsFileName(DiagnosticsRole::pos)));
}

} // namespace

class TestPrintService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppNames(); }
    void cleanup() { Diagnostics::resetForTesting(); }

    void bandsAndRowWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("widthDots");
        QTest::addColumn<int>("bytesPerRow");
        QTest::addColumn<QList<int>>("bands");
        // 300 rows are split into bands of at most 128: 128 + 128 + 44. A row of 576 dots takes
        // 576 / 8 = 72 bytes.
        QTest::newRow("80 mm, 300 rows") << 576 << 300 << 576 << 72 << QList<int>{128, 128, 44};
        QTest::newRow("wider page is cut") << 600 << 5 << 576 << 72 << QList<int>{5};
        // Columns beyond the printer's width are dropped, not scaled: 580 pixels are cut to 384
        // dots, which is 48 bytes.
        QTest::newRow("wide page on 58 mm") << 580 << 5 << 384 << 48 << QList<int>{5};
        // A narrow image is not widened to the paper; its row is only rounded up to whole bytes,
        // so 10 pixels take 2.
        QTest::newRow("10 pixels wide") << 10 << 3 << 576 << 2 << QList<int>{3};
        QTest::newRow("exactly one band") << 8 << 128 << 576 << 1 << QList<int>{128};
        QTest::newRow("no rows") << 576 << 0 << 576 << 0 << QList<int>{};
    }
    void bandsAndRowWidth()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, widthDots);
        QFETCH(int, bytesPerRow);
        QFETCH(QList<int>, bands);
        // Every pixel opaque black.
        const QByteArray pixels = rgba(0, 0, 0, 255).repeated(width * height);
        const QByteArray out = rasterToEscPos(pixels, width, height, widthDots);
        const auto decoded = test::decodeEscPos(out);
        QVERIFY2(decoded.valid, qPrintable(decoded.problem));
        QCOMPARE(decoded.bandRows, bands);
        // An image without rows must give no output at all, not even a header. Returning here also
        // keeps bands[0] from being read on an empty list.
        if (bands.isEmpty()) {
            QVERIFY(out.isEmpty());
            return;
        }
        QCOMPARE(decoded.bytesPerRow, bytesPerRow);
        // Each band starts with an eight-byte GS v 0 header: the command and its mode, then bytes
        // per row and row count, low byte first. The first case gives 72, 0, 128, 0. The high byte
        // of the row count is 0 because a band has at most 128 rows.
        QCOMPARE(out.left(8), bytes({29, 118, 48, 0, bytesPerRow % 256, bytesPerRow / 256, bands[0], 0}));
        // Black up to the kept columns, white padding after them.
        const int kept = std::min(width, widthDots);
        QCOMPARE(decoded.blackDots(), qint64(kept) * height);
        QCOMPARE(decoded.image.pixelColor(kept - 1, height - 1), QColor(Qt::black));
        // Padding exists only when the kept width does not fill its last byte. With 10 pixels in 2
        // bytes, column 10 is the first padding dot; with 576 there is no further column to
        // sample.
        if (kept < bytesPerRow * 8) {
            QCOMPARE(decoded.image.pixelColor(kept, 0), QColor(Qt::white));
        }
    }

    void whichDotsPrint_data()
    {
        QTest::addColumn<QByteArray>("pixel");
        QTest::addColumn<bool>("black");
        QTest::newRow("transparent black, alpha 0") << rgba(0, 0, 0, 0) << false;
        QTest::newRow("black, alpha 32") << rgba(0, 0, 0, 32) << false;
        // Alpha is a plain cut-off, not a blend: black at alpha 33 over white paper would look
        // light grey, about 222, yet it prints as a full dot.
        QTest::newRow("black, alpha 33") << rgba(0, 0, 0, 33) << true;
        // Opaque pixels print when their luma is below 160, so 159 and 160 pin both sides of the
        // limit.
        QTest::newRow("grey luma 159") << rgba(159, 159, 159, 255) << true;
        QTest::newRow("grey luma 160") << rgba(160, 160, 160, 255) << false;
        QTest::newRow("pure red (luma 76)") << rgba(255, 0, 0, 255) << true;
        QTest::newRow("pure green (luma 149)") << rgba(0, 255, 0, 255) << true;
        QTest::newRow("white") << rgba(255, 255, 255, 255) << false;
    }
    void whichDotsPrint()
    {
        QFETCH(QByteArray, pixel);
        QFETCH(bool, black);
        // The pixel sits in the second column of a 9-pixel row on white.
        QByteArray row = rgba(255, 255, 255, 255).repeated(9);
        // Pixel 1 occupies bytes 4 to 7 of the row.
        row.replace(4, 4, pixel);
        const QByteArray out = rasterToEscPos(row, 9, 1, 576);
        QCOMPARE(out.size(), 8 + 2);
        // The leftmost pixel is the highest bit of a byte, so the second column is 0x40. A set bit
        // means black.
        QCOMPARE(uchar(out[8]), uchar(black ? 0x40 : 0x00));
        // The second byte holds the white ninth pixel and seven padding bits, all of which must
        // stay clear.
        QCOMPARE(uchar(out[9]), uchar(0));
    }

    void emptyDocumentStillFeedsAndCuts()
    {
        // A job without raster still has its frame: ESC @ resets the printer, ESC d 4 feeds four
        // lines and GS V 0 cuts. The drawer pulse also resets first, then sends ESC p, with no
        // feed or cut.
        QCOMPARE(escPosJob({}, 576), bytes({27, 64, 27, 100, 4, 29, 86, 0}));
        QCOMPARE(drawerPulse(), bytes({27, 64, 27, 112, 0, 25, 250}));
    }

    // The document goes to the printer as one ESC/POS job that reads back as the page, at the
    // printer's resolution.
    void networkJobReadsBackAsThePage_data()
    {
        QTest::addColumn<double>("pageWidth");
        QTest::addColumn<int>("widthDots");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("bytesPerRow");
        QTest::addColumn<double>("dpi");
        // The resolution is the printer's dots spread over 80 mm: 576 / 80 * 25.4 = 182.88 dpi.
        QTest::newRow("80 mm on 576 dots") << k80mmPoints << 576 << 1 << 72 << 182.88;
        // The resolution still assumes 80 mm here, 384 / 80 * 25.4 = 121.92 dpi. A 161.57 pt page
        // is then about 274 dots wide, or 35 bytes; stretched to the full head it would be 48.
        QTest::newRow("57 mm on 384 dots, not stretched") << k57mmPoints << 384 << 1 << 35 << 121.92;
        QTest::newRow("two pages, one connection") << k80mmPoints << 576 << 2 << 72 << 182.88;
    }
    void networkJobReadsBackAsThePage()
    {
        QFETCH(double, pageWidth);
        QFETCH(int, widthDots);
        QFETCH(int, pages);
        QFETCH(int, bytesPerRow);
        QFETCH(double, dpi);
        test::TempAppData data;
        Diagnostics::init();
        test::FakeEscPosPrinter fake;
        const double pageHeight = 300;
        const QByteArray pdf = rollPdf(pageWidth, pageHeight, pages);
        // A network job needs nothing from the services argument, so an empty one will do.
        test::await(printPdfTo({}, pdf, networkPrinter("Bar", fake, widthDots)));
        QVERIFY(fake.waitForJobs(1));
        QCOMPARE(fake.connectionCount(), 1);
        const auto decoded = test::decodeEscPos(fake.jobs().at(0));
        QVERIFY2(decoded.valid, qPrintable(decoded.problem));
        QVERIFY(decoded.initialised);
        QVERIFY(decoded.fedAndCut);
        QCOMPARE(decoded.bytesPerRow, bytesPerRow);
        for (int rows : decoded.bandRows) {
            QVERIFY(rows <= 128);
        }
        const int pageRows = qRound(pageHeight * dpi / 72);
        // Each page may be off by one row from rounding. At 182.88 dpi a 300 pt page is 762 rows,
        // so two pages may give 1522 to 1526.
        QVERIFY(qAbs(decoded.image.height() - pages * pageRows) <= pages);
        // The black bar across the top prints, the paper below the text stays white.
        const int barRow = qRound(18 * dpi / 72);
        // Four times the bytes per row is half the dots, the horizontal middle of the raster,
        // which lies well inside the bar.
        QCOMPARE(decoded.image.pixelColor(decoded.bytesPerRow * 4, barRow), QColor(Qt::black));
        QCOMPARE(decoded.image.pixelColor(decoded.bytesPerRow * 4, pageRows - 5), QColor(Qt::white));
        QVERIFY(decoded.blackDots() > 1000);

        const QString log = logText(data);
        QVERIFY(log.contains(QStringLiteral("print: raster start %1B for 127.0.0.1:%2 @%3dots")
                                 .arg(pdf.size()).arg(fake.port()).arg(widthDots)));
        QVERIFY(log.contains(QStringLiteral("B escpos; connecting 127.0.0.1:%1").arg(fake.port())));
        QVERIFY(log.contains(QStringLiteral("print: sent + closed 127.0.0.1:%1").arg(fake.port())));
    }

    void networkFailures()
    {
        test::FakeEscPosPrinter fake;
        ReceiptPrinter printer = networkPrinter("Bar", fake);

        // A PDF the rasteriser cannot read fails before anything is sent.
        QVERIFY(test::awaitFailure<PrintError>(printPdfTo({}, "not a pdf", printer)));
        // A printer without a host.
        ReceiptPrinter noHost = printer;
        noHost.host.reset();
        QVERIFY(test::awaitFailure<PrintError>(printPdfTo({}, rollPdf(k80mmPoints, 100), noHost)));
        // Gives a connection opened by mistake time to reach the fake before the count is checked.
        QTest::qWait(50);
        QCOMPARE(fake.connectionCount(), 0);

        // A refused connection.
        printer.port = test::closedPort();
        QVERIFY(test::awaitFailure<PrintError>(printPdfTo({}, rollPdf(k80mmPoints, 100), printer)));
    }

    // A printer that accepts the connection and stops reading fails the job on the stall limit
    // instead of holding the flow (a job that held would never end here).
    void silentPrinterTimesOut()
    {
        // The first limit is for connecting, the second for a stalled write. They differ so that
        // the duration in the failure tells which one ran out.
        ProviderContainer c({networkPrintLimitsProvider.overrideWithValue({1000ms, 300ms})});
        test::FakeEscPosPrinter silent(test::FakeEscPosPrinter::Mode::silent);
        // A long receipt: far more raster than the connection's buffers hold.
        const QByteArray pdf = rollPdf(k80mmPoints, 4000);
        const auto failure = test::awaitFailure<PrintTimeout>(printPdfTo(printServices(c), pdf, networkPrinter("Bar", silent)));
        QVERIFY(failure);
        // The stall limit, not the connection's: the printer took the connection, then no byte.
        QCOMPARE(failure->duration, 300ms);
        QVERIFY2(QString::fromUtf8(failure->what()).contains("stopped reading (127.0.0.1:"), failure->what());
        QCOMPARE(silent.connectionCount(), 1);
    }

    void systemAndDialogJobs()
    {
        auto service = std::make_shared<RecordingPrinting>();
        ProviderContainer c({systemPrintingProvider.overrideWithValue(service)});
        ReceiptPrinter system;
        system.name = "Office";
        system.connection = PrinterConnection::system;
        system.printerUrl = "office-laser";
        ReceiptPrinter dialog;
        dialog.name = "Front";
        dialog.connection = PrinterConnection::dialog;
        const QByteArray pdf = rollPdf(k80mmPoints, 100);
        QVERIFY(test::await(printPdfTo(printServices(c), pdf, system)));
        QVERIFY(test::await(printPdfTo(printServices(c), pdf, dialog)));
        system.printerUrl.reset();
        QVERIFY(test::await(printPdfTo(printServices(c), pdf, system)));
        // The system job carries the printer's name and the dialog job a fixed one. A missing
        // printer URL reaches the service as an empty string, hence the two spaces in the last
        // entry.
        QCOMPARE(service->calls, QStringList({"direct office-laser Corvane Office 1", "dialog Document 1",
                                              "direct  Corvane Office 1"}));

        // A print dialog the user cancels is no failure: it counts as accepted, but as not sent.
        service->cancel = true;
        QVERIFY(!test::await(printPdfTo(printServices(c), pdf, dialog)));
        // The coroutine reads pdf from the lambda object itself, so build has to outlive every
        // task it starts; it does, because each print is awaited here.
        PdfBuilder build = [pdf](int) -> QCoro::Task<QByteArray> { co_return pdf; };
        PrintCount count = test::await(printBuiltPdfToAll(printServices(c), build, {dialog}));
        QCOMPARE(count.accepted, 1);
        QCOMPARE(count.sent, 0);
        // The dialog is still being cancelled, so only the system job counts as sent while both
        // count as accepted.
        count = test::await(printBuiltPdfToAll(printServices(c), build, {dialog, system}));
        QCOMPARE(count.accepted, 2);
        QCOMPARE(count.sent, 1);
        service->refuse = true;
        QVERIFY(test::awaitFailure<PrintError>(printPdfTo(printServices(c), pdf, system)));

        // A container without system printing: the dialog and direct jobs fail rather than
        // counting as printed.
        ProviderContainer none;
        system.printerUrl = "no-such-printer";
        QVERIFY(test::awaitFailure<PrintError>(printPdfTo(printServices(none), pdf, system)));
        QVERIFY(test::awaitFailure<PrintError>(printPdfTo(printServices(none), pdf, dialog)));
    }

    // One build per paper width; a failed build is logged for its printer and the others print.
    void printToAllBuildsOncePerWidth()
    {
        test::TempAppData data;
        Diagnostics::init();
        test::FakeEscPosPrinter fake;
        QList<int> builds;
        PdfBuilder build = [&builds](int widthDots) -> QCoro::Task<QByteArray> {
            // Noted before the throw, so a failed build is counted as well and a second attempt
            // for the same width would show up.
            builds << widthDots;
            if (widthDots == 384) {
                throw PrintError("layout failed");
            }
            co_return rollPdf(k80mmPoints, 120);
        };
        ReceiptPrinter narrow = networkPrinter("Narrow", fake, 384);
        ReceiptPrinter refused = networkPrinter("Gone", fake);
        refused.port = test::closedPort();
        // Bar, Pass and Gone share the 576-dot build and Narrow needs 384. Narrow fails in its
        // build and Gone at its connection, which leaves two of four accepted and sent.
        const PrintCount count = test::await(printBuiltPdfToAll(
            {}, build, {networkPrinter("Bar", fake), narrow, networkPrinter("Pass", fake), refused}));
        QCOMPARE(count.accepted, 2);
        QCOMPARE(count.sent, 2);
        QCOMPARE(builds, QList<int>({576, 384}));
        QVERIFY(fake.waitForJobs(2));
        // Both printers got the same document at the same width, so the jobs are equal byte for
        // byte and their order of arrival does not matter.
        QCOMPARE(fake.jobs().at(0), fake.jobs().at(1));
        const QString log = logText(data);
        QVERIFY(log.contains("print to Narrow (127.0.0.1)"));
        QVERIFY(log.contains("layout failed"));
        QVERIFY(log.contains("print to Gone (127.0.0.1)"));

        ReceiptPrinter dialog;
        dialog.name = "Front";
        dialog.connection = PrinterConnection::dialog;
        // The tag names the connection kind where a network printer would show its host.
        QCOMPARE(printFailureTag(dialog), QStringLiteral("print to Front (dialog)"));
    }

    void cashDrawer()
    {
        auto service = std::make_shared<RecordingPrinting>();
        ProviderContainer c({networkPrintLimitsProvider.overrideWithValue({1000ms, 300ms}),
                             systemPrintingProvider.overrideWithValue(service)});
        const NetworkPrintLimits limits = c.read(networkPrintLimitsProvider);
        test::FakeEscPosPrinter fake;
        ReceiptPrinter dialog;
        dialog.connection = PrinterConnection::dialog;
        ReceiptPrinter system;
        system.connection = PrinterConnection::system;
        system.printerUrl = "office";
        // Only network printers can be sent the pulse; the others are passed over without an error
        // and add nothing to the count.
        QCOMPARE(test::await(openCashDrawer({dialog, system}, limits)), 0);

        ReceiptPrinter refused = networkPrinter("Gone", fake);
        refused.port = test::closedPort();
        ReceiptPrinter noHost = networkPrinter("NoHost", fake);
        noHost.host.reset();
        // The two printers that fail come before the working one, so this also shows that a
        // failure neither throws nor ends the loop. The result counts the drawers that were sent a
        // pulse.
        const int count = test::await(openCashDrawer({dialog, refused, noHost, networkPrinter("Bar", fake)}, limits));
        QCOMPARE(count, 1);
        QVERIFY(fake.waitForJobs(1));
        QCOMPARE(fake.jobs(), QList<QByteArray>({drawerPulse()}));
        QVERIFY(service->calls.isEmpty());
    }
};

// Drawing text needs font support, hence QGuiApplication. The moc include must follow because the
// Q_OBJECT class is defined in this source file.
CORVANE_TEST_MAIN(TestPrintService, QGuiApplication)
#include "test_print_service.moc"
