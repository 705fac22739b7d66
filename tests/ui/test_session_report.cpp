/*
 * Checks the report printed when a register session is closed, in three steps: the texts and their
 * placing, the finished PDF, and where that PDF goes. The layout tests feed small JSON sessions to
 * layoutSessionReport with a fixed time and compare its texts, flattened to "label=value" rows.
 * The printing tests run printSessionReport in a container whose printer list and system printing
 * are replaced, then look at what the fake ESC/POS printers or the recorded dialog received. The
 * recorder is shared between the test object and the container, so a test can read it after the
 * call.
 */
#include "core/clock.h"
#include "data/locale/locale_store.h"
#include "data/printing/print_service.h"
#include "support/await.h"
#include "support/fake_escpos_printer.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/receipt/print_theme.h"
#include "ui/receipt/session_report.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QTest>

using namespace corvane;

#ifndef Q_MOC_RUN // moc does not read raw string literals
namespace {

// Bad test data ends the whole run through qFatal, so the dereference below is reached only with a
// parsed value.
Json parse(const QString &text)
{
    auto json = parseJson(text.toUtf8());
    if (!json) {
        qFatal("bad JSON in test: %s", qPrintable(text));
    }
    return *json;
}

// Carries seconds on purpose for the stamp: 17:05:09 must come out as "17:05" in the expected
// rows.
const QDateTime kAt(QDate(2026, 6, 22), QTime(17, 5, 9), Qt::LocalTime);

// A closed session as the cloud sends it.
const QString kClosed = QStringLiteral(R"({
  "id": 318, "pos_register": {"name": "Front counter"}, "opened_by": {"name": "Sara"}, "closed_by": {"name": "Omar"},
  "opened_at": "2026-06-22 08:00", "closed_at": "2026-06-22T17:04:00Z", "status": "closed",
  "opening_float": {"formatted": "IQD 50,000", "amount": 50000}, "system_cash_sales": {"formatted": "IQD 240,500"},
  "system_card_sales": {"formatted": "IQD 310,000"}, "system_other_sales": {"formatted": "IQD 0"},
  "total_sales": {"formatted": "IQD 550,500"}, "total_refunds": {"formatted": "IQD 8,000"}, "orders_count": 142,
  "expected_cash": {"formatted": "IQD 290,500"}, "declared_cash": {"formatted": "IQD 288,500"},
  "cash_over_short": {"formatted": "IQD -2,000", "amount": -2000}, "discrepancy_reason": "Change given twice",
  "carry_forward_amount": {"formatted": "IQD 50,000"}, "cash_removed": {"formatted": "IQD 238,500"}})");

// The label and value of every row, in order ("label=value"); other texts as they are.
QStringList rowsOf(const ReceiptLayout &layout)
{
    // A text and its successor become one row when their tops differ by less than 3, the successor
    // runs left to right and the text lies below 60. So tops of 100 and 102 pair, 100 and 103 do
    // not. The limit of 60 keeps the heading lines apart, and a label with no value beside it,
    // such as a bare "Difference", stays alone.
    QStringList out;
    for (size_t i = 0; i < layout.texts.size(); ++i) {
        const ReceiptText &t = layout.texts[i];
        const bool hasValue = i + 1 < layout.texts.size() && std::abs(layout.texts[i + 1].rect.top() - t.rect.top()) < 3
                              && layout.texts[i + 1].direction == Qt::LeftToRight && t.rect.top() > 60;
        if (hasValue) {
            out << t.text + "=" + layout.texts[i + 1].text;
            // The value was taken with its label; without this step it would be listed a second
            // time as a row of its own.
            ++i;
        } else {
            out << t.text;
        }
    }
    return out;
}

// Stands in for the system's printing and keeps each PDF handed to the dialog. With fail set it
// throws before recording, and since this is a coroutine the error reaches whoever awaits the
// task.
struct RecordingPrinting : SystemPrinting {
    QList<QByteArray> dialogs;
    bool fail = false;
    QCoro::Task<bool> printWithDialog(QByteArray pdf, QString) override
    {
        if (fail) {
            throw PrintError("the print dialog failed");
        }
        dialogs << pdf;
        co_return true;
    }
    // Does nothing and leaves no trace, so a report sent this way would not count in dialogs.
    QCoro::Task<> printDirect(QByteArray, QString, QString) override { co_return; }
};

// A printer on this machine at the given port. The role stays at the default of ReceiptPrinter; a
// test that needs another role sets it afterwards.
ReceiptPrinter cashierPrinter(const QString &name, int port, int widthDots = 576)
{
    ReceiptPrinter p;
    p.id = name;
    p.name = name;
    p.host = QStringLiteral("127.0.0.1");
    p.port = port;
    p.widthDots = widthDots;
    return p;
}

// Gives the width in points, or -1 unless the PDF has exactly one page, so comparing the width
// also checks the page count.
double pageWidth(const QByteArray &pdf)
{
    // Declared before the document because the document reads from it and must be destroyed first.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.pageCount() == 1 ? document.pagePointSize(0).width() : -1;
}

} // namespace
#endif

// The class stays outside the Q_MOC_RUN guards because moc must see its slots; only the code with
// raw strings is hidden from it. Qt Test pairs rows_data with rows by name.
class TestSessionReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppNames(); }
    void init();
    void closedSession();
    void rows_data();
    void rows();
    void wrongForms();
    void arabicAndDesign();
    void printsOnEveryCashierPrinter();
    void dialogWhenNoPrinterTakesIt();

private:
    // The recording service as the container's system printing.
    Override printing() const { return systemPrintingProvider.overrideWithValue(printing_); }

    std::shared_ptr<RecordingPrinting> printing_;
};

#ifndef Q_MOC_RUN
// Qt Test calls this before each test and each data row, so every run starts with no recorded
// dialogs and fail off. The container must be built after it, as printing() hands over the current
// pointer.
void TestSessionReport::init()
{
    printing_ = std::make_shared<RecordingPrinting>();
}

void TestSessionReport::closedSession()
{
    const ReceiptLayout layout = layoutSessionReport(parse(kClosed), ReceiptFont::plex, "en", 576, kAt);
    const QStringList expected{"SESSION CLOSURE REPORT", "#318", "Front counter",
                               "Cashier=Sara", "Closed by=Omar", "Opened at=2026-06-22 08:00", "Closed at=2026-06-22T17:04:00Z",
                               "Opening float=IQD 50,000", "Cash sales=IQD 240,500", "Card sales=IQD 310,000", "Other sales=IQD 0",
                               "Total sales=IQD 550,500", "Total refunds=IQD 8,000", "Orders count=142",
                               "Expected cash=IQD 290,500", "Counted cash=IQD 288,500", "Difference=IQD -2,000 · Short",
                               "Reason=Change given twice", "Carried to next session=IQD 50,000", "Cash removed=IQD 238,500",
                               "Printed: 2026-06-22 17:05"};
    // A mismatch leaves the function here, so the find() calls below run only on a layout that
    // holds these texts.
    QCOMPARE(rowsOf(layout), expected);
    QCOMPARE(layout.page.width(), kRollPage80mmPt);
    QCOMPARE(layout.find("SESSION CLOSURE REPORT")->size, 13.0);
    QCOMPARE(layout.find("#318")->size, 16.0);
    QCOMPARE(layout.find("#318")->direction, Qt::LeftToRight);
    QCOMPARE(layout.find("Front counter")->size, 10.0);
    // Plain rows at 10 pt; strong rows: label 11 regular, value 12 bold, at the end side.
    QCOMPARE(layout.find("Sara")->size, 10.0);
    QVERIFY(!layout.find("Sara")->bold);
    QCOMPARE(layout.find("Expected cash")->size, 11.0);
    QVERIFY(!layout.find("Expected cash")->bold);
    // This amount occurs once in the session, so the search is unambiguous. "IQD 50,000" would not
    // do: it is both the opening float and the cash carried forward.
    const ReceiptText *expectedCash = layout.find("IQD 290,500");
    QCOMPARE(expectedCash->size, 12.0);
    QVERIFY(expectedCash->bold);
    QVERIFY(std::abs(expectedCash->rect.right() - (layout.page.width() - kRollMarginPt)) < 1.5);
    QVERIFY(layout.find("Cashier")->rect.left() < kRollMarginPt + 1.5);
    const ReceiptText *stamp = layout.find("Printed: 2026-06-22 17:05");
    QCOMPARE(stamp->size, 8.0);
    QCOMPARE(stamp->color, QColor(0x61, 0x61, 0x61));
}

void TestSessionReport::rows_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QStringList>("expected"); // the rows between the title block and the stamp
    // The difference row is expected even when the session has no cash_over_short, so it appears
    // in each of these cases.
    QTest::newRow("nothing but an id") << R"({"id":"S-1"})" << QStringList{"Difference"};
    // An empty register name must give no heading line; one would show up as an extra row before
    // the cashier. The session has no id either, yet the "#" line is still expected.
    QTest::newRow("not closed yet, empty name") << R"({"opened_by":{"name":"Sara"},"pos_register":{"name":""},"opened_at":"08:00"})"
                                                << QStringList{"Cashier=Sara", "Opened at=08:00", "Difference"};
    // Three forms, three results: the bare 50 drops the opening float row, a map without
    // "formatted" keeps the label with no value, and a count sent as text is printed as it is.
    QTest::newRow("bare number, map without formatted") << R"({"opening_float":50,"total_sales":{"amount":5},"orders_count":"0"})"
                                                        << QStringList{"Total sales", "Orders count=0", "Difference"};
    // The verdict comes from the numeric amount alone, so the separator follows an empty value.
    QTest::newRow("exact without a formatted text") << R"({"cash_over_short":{"amount":0}})" << QStringList{"Difference= · Exact"};
    QTest::newRow("over") << R"({"cash_over_short":{"formatted":"+5","amount":5.5}})" << QStringList{"Difference=+5 · Over"};
    QTest::newRow("amount as text gives no verdict") << R"({"cash_over_short":{"formatted":"0","amount":"0"}})"
                                                     << QStringList{"Difference=0"};
    QTest::newRow("empty reason") << R"({"discrepancy_reason":"","cash_removed":{"formatted":"1"}})"
                                  << QStringList{"Difference", "Cash removed=1"};
}

void TestSessionReport::rows()
{
    QFETCH(QString, session);
    QFETCH(QStringList, expected);
    QStringList got = rowsOf(layoutSessionReport(parse(session), ReceiptFont::plex, "en", 576, kAt));
    QVERIFY(got.first() == "SESSION CLOSURE REPORT" && got.at(1).startsWith('#'));
    // Cuts the title and the "#" line in front and the stamp at the end. For the bare id there are
    // 4 texts, so mid(2, 1) leaves just "Difference".
    QCOMPARE(got.mid(2, got.size() - 3), expected);
}

void TestSessionReport::wrongForms()
{
    // A register, a person or the difference in the wrong form makes the layout throw. This is
    // stricter than for the opening float, where a bare number only drops the row.
    for (const char *session : {R"({"pos_register":"Front"})", R"({"opened_by":"Sara"})", R"({"closed_by":[1]})",
                                R"({"cash_over_short":-2000})"}) {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, layoutSessionReport(parse(session), ReceiptFont::plex, "en", 576, kAt));
    }
}

void TestSessionReport::arabicAndDesign()
{
    const ReceiptLayout ar = layoutSessionReport(parse(kClosed), ReceiptFont::amiri, "ar", 384, kAt);
    QCOMPARE(ar.direction, Qt::RightToLeft);
    QCOMPARE(ar.page.width(), kRollPage57mmPt);
    const QStringList rows = rowsOf(ar);
    QCOMPARE(rows.first(), QStringLiteral("تقرير إغلاق السجل"));
    // Label and verdict are translated, while the amount stays the text the cloud sent.
    QVERIFY(rows.contains("الفرق=IQD -2,000 · نقص"));
    QVERIFY(rows.contains("الكاشير=Sara"));
    // The stamp is set left to right as one piece: after the Arabic word it keeps its order.
    QCOMPARE(rows.last(), QStringLiteral("طُبع: \u20662026-06-22 17:05\u2069"));
    // Labels at the right, values at the left.
    const ReceiptText *label = ar.find("الكاشير");
    QVERIFY(label->rect.right() > ar.page.width() - kRollMarginPt - 1.5);
    QVERIFY(ar.find("Sara")->rect.left() < kRollMarginPt + 1.5);

    // The design's scale, bold and italic do not apply; its font and language do.
    test::TempAppData app;
    ReceiptDesign design;
    design.textScale = 1.5;
    design.bold = true;
    design.italic = true;
    design.language = "ar";
    design.font = ReceiptFont::amiri;
    // An empty printer list sends the report to the dialog, where the recorder keeps the PDF for
    // the comparison.
    ProviderContainer c({printing(), initialPrintersProvider.overrideWithValue(std::optional(std::vector<ReceiptPrinter>{}))});
    c.notifier(receiptDesignProvider).update(design);
    // Neither call below takes a time, so the clock is fixed across both; a minute passing between
    // them could change the stamp and so the drawing.
    Clock::setForTesting([] { return kAt; });
    test::await(printSessionReport(&c, parse(kClosed)));
    // Built from font and language only. If the design's scale, bold or italic reached the report,
    // the printed drawing would differ from this one.
    const QByteArray expected = test::await(buildSessionReportPdf(parse(kClosed), ReceiptFont::amiri, "ar", 576));
    const QByteArray otherFont = test::await(buildSessionReportPdf(parse(kClosed), ReceiptFont::plex, "ar", 576));
    // Put back before the first check, because a failing check returns at once and would leave the
    // fixed time to later tests.
    Clock::setForTesting({});
    QCOMPARE(printing_->dialogs.size(), 1);
    // The same drawing (the files differ in their creation time).
    const auto raster = [](const QByteArray &pdf) { return test::await(rasterizePdf(pdf, 72)).at(0); };
    QVERIFY(raster(printing_->dialogs.at(0)) == raster(expected));
    // Shows that the comparison above can fail: another font must give another drawing.
    QVERIFY(!(raster(expected) == raster(otherFont)));
}

void TestSessionReport::printsOnEveryCashierPrinter()
{
    test::TempAppData app;
    test::FakeEscPosPrinter wide;
    test::FakeEscPosPrinter narrow;
    // Shares the port of the "Front" printer, so a report wrongly sent to the kitchen would arrive
    // as a second job there.
    ReceiptPrinter kitchen = cashierPrinter("Grill", wide.port());
    kitchen.role = PrinterRole::kitchen;
    ProviderContainer c({printing(), initialPrintersProvider.overrideWithValue(std::optional(std::vector<ReceiptPrinter>{
        kitchen, cashierPrinter("Front", wide.port()), cashierPrinter("Bar", narrow.port(), 384)}))});
    test::await(printSessionReport(&c, parse(kClosed)));
    QVERIFY(wide.waitForJobs(1));
    QVERIFY(narrow.waitForJobs(1));
    // waitForJobs needs only the first job; the pause gives an unwanted second one time to arrive
    // before the count.
    QTest::qWait(50);
    QCOMPARE(wide.jobs().size(), 1);
    const test::DecodedEscPos front = test::decodeEscPos(wide.jobs().at(0));
    const test::DecodedEscPos bar = test::decodeEscPos(narrow.jobs().at(0));
    QVERIFY(front.valid && bar.valid);
    QCOMPARE(front.image.width(), 576);
    QVERIFY(bar.image.width() < 384);
    QVERIFY(printing_->dialogs.isEmpty());
}

void TestSessionReport::dialogWhenNoPrinterTakesIt()
{
    test::TempAppData app;
    // The fake printer is destroyed when the lambda returns, which leaves a port number where
    // nothing is expected to listen.
    const int gone = [] {
        test::FakeEscPosPrinter closed;
        return closed.port();
    }();
    ProviderContainer c({printing(), initialPrintersProvider.overrideWithValue(
        std::optional(std::vector<ReceiptPrinter>{cashierPrinter("Front", gone), cashierPrinter("Bar", gone, 384)}))});
    test::await(printSessionReport(&c, parse(kClosed)));
    // Two printers failed, but the user gets one dialog, not one for each.
    QCOMPARE(printing_->dialogs.size(), 1);
    // 80 mm is about 226.8 points, so the dialog gets the wide roll although one of the printers
    // is a 384-dot one.
    QCOMPARE(pageWidth(printing_->dialogs.at(0)), 227.0);
    // A record that cannot be reported fails every printer and then the dialog's build: the
    // caller hears of it, as of a failing dialog.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, test::await(printSessionReport(&c, parse(R"({"closed_by":"Omar"})"))));
    printing_->fail = true;
    QVERIFY_THROWS_EXCEPTION(PrintError, test::await(printSessionReport(&c, parse(kClosed))));
}
#endif

// The class is defined in a .cpp file, so the moc output has to be included here, after the class.
CORVANE_TEST_MAIN(TestSessionReport, QGuiApplication)
#include "test_session_report.moc"
