/*
 * Checks how an order's JSON becomes a printed receipt at three stages: the bill read from it, the
 * layout with its texts and rectangles, and the finished PDF. The table tests call
 * readReceiptOrder and compare one part of the bill, which billField flattens to a string. The
 * layout tests look at text order, sizes and edges, and several of them build the PDF from the
 * same input and read it back with pdfText to compare page size and text. The last tests cover the
 * logo setting and the site root. The tests share no fixture; the one outside state is an
 * environment variable that siteRoot sets and removes.
 */
#include "support/await.h"
#include "support/test_main.h"
#include "ui/receipt/print_theme.h"
#include "ui/receipt/receipt_document.h"
#include "ui/receipt/receipt_order.h"

#include <QBuffer>
#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTest>

using namespace corvane;

#ifndef Q_MOC_RUN // moc does not read raw string literals
namespace {

// Bad JSON here is a mistake in the test data, so it ends the whole run with qFatal and cannot
// pass for a ReceiptOrderError of the reader.
Json parse(const char *text)
{
    auto json = parseJson(QByteArray(text));
    if (!json) {
        qFatal("bad JSON in test: %s", text);
    }
    return *json;
}

// Each row becomes "label=amount", so a row without an amount still shows as "Subtotal=". No rows
// at all give an empty string, which is why a bill without meta reads " / ".
QString joinRows(const std::vector<ReceiptRow> &rows)
{
    QStringList out;
    for (const ReceiptRow &row : rows) {
        out << row.label + QLatin1Char('=') + row.amount;
    }
    return out.join(QLatin1Char('|'));
}

// One named part of the read bill, as text.
QString billField(const ReceiptBill &bill, const QString &name)
{
    if (name == "title") return bill.title();
    if (name == "idLine") return bill.idLine;
    if (name == "orderNumber") return bill.orderNumber;
    if (name == "qr") return bill.qrText;
    if (name == "meta") return joinRows(bill.metaFirst) + " / " + joinRows(bill.metaSecond);
    if (name == "rows") return joinRows(bill.rows);
    if (name == "total") return bill.totalText;
    if (name == "payments") return joinRows(bill.payments);
    // All three parts are joined even when empty, so the two bars stay in place and a missing
    // address shows as an empty slot.
    if (name == "seller") return QStringList{bill.sellerName, bill.sellerAddress, bill.customerAddress}.join('|');
    if (name == "lines") {
        QStringList out;
        for (const ReceiptLine &l : bill.lines) {
            // Five slots in fixed order: quantity, name, extras, detail, total. Empty ones keep
            // their semicolon, so a line with nothing but the quantity 2.0 reads "2.0;;;;". The
            // extras have their own comma inside the third slot.
            out << QStringList{l.quantity, l.name, l.extras.join(','), l.detail, l.total}.join(';');
        }
        return out.join('|');
    }
    // Reached only through a misspelt field column. qFatal does not return, so no value is needed
    // after it.
    qFatal("unknown field");
}

// Encodes a real image so that the logo code gets bytes with a true PNG header. The buffer writes
// straight into `bytes` and has to be open before save() is called.
QByteArray pngBytes()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Makes an order with any number of products. The totals are fixed texts and not the sum of the
// lines, so only the line count changes the height of the receipt.
Json longOrder(int lines)
{
    Json order = parse(R"({"branch":{"name":"Corvane Grill"},"order_number":88,"reference_no":"R-88",
        "created_at":"2026-06-22 05:10 PM","total":{"formatted":"SAR 999.00"},"subtotal":"SAR 999.00"})");
    order["products"] = Json::array();
    for (int i = 0; i < lines; ++i) {
        // Quantities run from 1 to `lines`. Odd indexes carry the name as JSON text holding both
        // languages, even ones a long plain name, so both forms of a name pass through one layout.
        order["products"].push_back(Json{{"qty", i + 1},
                                         {"name", i % 2 ? "{\"en\":\"Mint tea\",\"ar\":\"شاي بالنعناع\"}" : "Chicken shawarma wrap with garlic"},
                                         {"unit_price", "SAR 4.50"},
                                         {"total", "SAR 9.00"}});
    }
    return order;
}

// Reads a PDF back as text and writes its page size to `pageSize`. Anything but a loadable PDF of
// exactly one page gives the marker text and leaves `pageSize` untouched, so the callers'
// contains() checks fail and print that marker.
QString pdfText(const QByteArray &pdf, QSizeF *pageSize)
{
    // The buffer is declared before the document because the document reads from it: locals are
    // destroyed in reverse order, so the device outlives its reader.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() != 1) {
        return QStringLiteral("<not a one-page PDF>");
    }
    *pageSize = document.pagePointSize(0);
    // Arabic comes back in presentation forms.
    return document.getAllText(0).text().normalized(QString::NormalizationForm_KC);
}

} // namespace
#endif

// Qt Test runs the private slots in the order declared here and feeds each name_data() table to
// the slot of the same name. The class stands between the two guarded blocks because moc must see
// Q_OBJECT and the slots, while the bodies with their raw strings stay hidden from it.
class TestReceiptDocument : public QObject {
    Q_OBJECT

private slots:
    void readers_data();
    void readers();
    void wrongForms_data();
    void wrongForms();
    void plainBillWithOnlyTotal();
    void narrowPaper();
    void taxInvoice();
    void arabicBill();
    void longOrderGrows();
    void textScale();
    void logoFromSettings_data();
    void logoFromSettings();
    void siteRoot();
};

#ifndef Q_MOC_RUN
// Each row gives an order, how to read it, which part to look at and that part's text. The values
// must follow the column order, and the column names and types must match the QFETCH lines in
// readers(). The language "track" is a marker that readers() turns into English plus a site root.
void TestReceiptDocument::readers_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("taxInvoice");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty map: default title") << "{}" << "en" << false << "title" << "Kivora";
    // The subtotal row is there even when the order has no subtotal, whereas charges, taxes and
    // the discount add rows only when given.
    QTest::newRow("empty map: empty subtotal") << "{}" << "en" << false << "rows" << "Subtotal=";
    QTest::newRow("empty map: no meta") << "{}" << "en" << false << "meta" << " / ";
    QTest::newRow("empty map: no QR") << "{}" << "en" << false << "qr" << "";
    QTest::newRow("branch without name") << R"({"branch":{}})" << "en" << false << "title" << "Kivora";
    QTest::newRow("number as branch name") << R"({"branch":{"name":12}})" << "en" << false << "title" << "12";
    QTest::newRow("order number as number") << R"({"order_number":15})" << "en" << false << "orderNumber" << "15";
    QTest::newRow("id and reference") << R"({"id":42,"reference_no":"R-1"})" << "en" << false << "idLine"
                                      << "#42  ·  R-1";
    QTest::newRow("id as text only") << R"({"id":"42"})" << "en" << false << "idLine" << "#42";
    // "original" wins over the outer "formatted" text. The grand total keeps its currency; the
    // rows, payments and line amounts below lose theirs.
    QTest::newRow("money map prints original")
        << R"({"total":{"formatted":"USD 7","original":{"formatted":"IQD 9,000"}}})" << "en" << false << "total" << "IQD 9,000";
    // Row order is subtotal, charges, taxes, discount. A charge or tax without a name falls back
    // to "Charge" or "Tax", and the "- " before 200 comes from the reader, since the order gives
    // the discount as "IQD 200".
    QTest::newRow("rows print the number only")
        << R"({"subtotal":"IQD 9,000","charges":[{"amount":{"formatted":"IQD 500"}},{"name":"Service","amount":"IQD 1,000"}],
              "taxes":[{"total":"IQD 150"},{"name":"VAT","amount":"IQD 300"}],"discount":{"value":"IQD 200"}})"
        << "en" << false << "rows" << "Subtotal=9,000|Charge=500|Service=1,000|Tax=150|VAT=300|Discount=- 200";
    QTest::newRow("empty discount object: no row") << R"({"discount":{}})" << "en" << false << "rows" << "Subtotal=";
    QTest::newRow("Arabic-Indic digits kept") << R"({"subtotal":"د.ع ٩٬٠٠٠٫٥٠"})" << "ar" << false << "rows"
                                              << "المجموع الفرعي=٩٬٠٠٠٫٥٠";
    QTest::newRow("negative loses its sign") << R"({"subtotal":"-5.00"})" << "en" << false << "rows" << "Subtotal=5.00";
    QTest::newRow("text without digits stays whole") << R"({"subtotal":"—"})" << "en" << false << "rows" << "Subtotal=—";
    // An ordinary literal puts the characters themselves into the JSON text. The two direction
    // marks vanish, and the no-break space becomes a plain blank.
    QTest::newRow("direction marks and no-break spaces cleaned")
        << "{\"total\":\"\u200FIQD\u00A09,000\u200E\"}" << "en" << false << "total" << "IQD 9,000";
    // The text is cut at its first blank only, so "05:10 PM" stays whole as the time. Date, time,
    // type and cashier go to the first column, table and captain to the second.
    QTest::newRow("date and time") << R"({"created_at":"2026-06-22 05:10 PM","type":{"name":"Dine-In"},"cashier":{"name":"Sara"},
                                         "table":{"name":"T4"},"waiter":{"name":"Omar"}})"
                                   << "en" << false << "meta"
                                   << "Date=2026-06-22|Time=05:10 PM|Type=Dine-In|Cashier=Sara / Table=T4|Captain=Omar";
    QTest::newRow("date without blank") << R"({"created_at":"2026-06-22"})" << "en" << false << "meta" << "Date=2026-06-22 / ";
    QTest::newRow("customer on a bill")
        << R"({"customer":{"name":" Ali ","phone":"+964 770","address":"Karrada"}})" << "en" << false << "meta"
        << "Customer=Ali|Phone=+964 770|Address=Karrada / ";
    QTest::newRow("customer not in meta on a tax invoice")
        << R"({"customer":{"name":"Ali","address_line1":"Street 1","address":"ignored"}})" << "en" << true << "meta" << " / ";
    QTest::newRow("Arabic meta labels") << R"({"created_at":"2026-06-22 17:10","floor":{"name":"الأول"}})" << "ar" << false << "meta"
                                        << "التاريخ=2026-06-22|الوقت=17:10 / الطابق=الأول";
    // Values of one option group are joined with the Arabic comma, in English too: "Large، Extra
    // shot". A label is used before a value; the bare "x" and the text under "bad" are passed over
    // without an error. Takeaway and the trimmed note follow the options, and the detail "2 ×
    // 4.50" drops the currency.
    QTest::newRow("line: numbers as text, options, takeaway, note")
        << R"({"products":[{"quantity":"2","name":"Latte","unit_price":"SAR 4.50","total":"SAR 9.00","is_takeaway":true,"note":" no ice ",
              "options":{"size":{"values":[{"label":"Large"},{"value":"Extra shot"},"x"]},"milk":{"value":"Oat"},"bad":"skipped"}}]})"
        << "en" << false << "lines" << "2;Latte;Large، Extra shot,Oat,Takeaway,no ice;2 × 4.50;9.00";
    // "qty" is read when "quantity" is missing, and the product's name when the line has none. 2.0
    // keeps its fraction and prints as "2.0". Without a unit price the detail slot stays empty.
    QTest::newRow("line: qty fallback, product name, whole fraction")
        << R"({"products":[{"qty":1.5,"product":{"name":"Tea"},"total":"3"},{"quantity":2.0}]})" << "en" << false << "lines"
        << "1.5;Tea;;;3|2.0;;;;";
    // is_takeaway given as the text "true" does not count as true, so no takeaway extra appears.
    // The options come as a list here and as a map in the rows above; both forms are read.
    QTest::newRow("line: Arabic name from a translation map")
        << R"({"products":[{"qty":1,"name":{"en":"Tea","ar":"شاي"},"is_takeaway":"true","options":[{"values":[{"label":"{\"en\":\"Large\",\"ar\":\"كبير\"}"}]}]}]})"
        << "ar" << false << "lines" << "1;شاي;كبير;;";
    QTest::newRow("line: Arabic name as JSON text, takeaway in Arabic")
        << R"({"products":[{"qty":1,"name":"{\"en\":\"Tea\",\"ar\":\"شاي\"}","is_takeaway":true}]})" << "ar" << false << "lines"
        << "1;شاي;سفري;;";
    // The tax is added to the detail when its amount is above zero: 0.68 gives "  ·  +0.68", while
    // the water's 0 leaves "1 × 1.00" alone.
    QTest::newRow("line tax on a tax invoice")
        << R"({"products":[{"qty":2,"name":"Tea","unit_price":"4.50","tax_total":{"formatted":"SAR 0.68","original":{"formatted":"SAR 0.68","amount":0.68}}},
              {"qty":1,"name":"Water","unit_price":"1.00","tax_total":{"formatted":"0.00","amount":0}}]})"
        << "en" << true << "lines" << "2;Tea;;2 × 4.50  ·  +0.68;|1;Water;;1 × 1.00;";
    QTest::newRow("line tax not on a bill")
        << R"({"products":[{"qty":2,"name":"Tea","unit_price":"4.50","tax_total":{"formatted":"0.68","amount":0.68}}]})" << "en" << false
        << "lines" << "2;Tea;;2 × 4.50;";
    // A method may be a map with a name or plain text such as "cash". A map without a name and a
    // missing method both print "Paid".
    QTest::newRow("payments") << R"({"payments":[{"method":{"name":"Card"},"amount":"SAR 5"},{"method":{},"amount":"1"},{"amount":"2"},
                                                {"method":"cash","amount":"IQD 3,000"}]})"
                              << "en" << false << "payments" << "Card=5|Paid=1|Paid=2|cash=3,000";
    QTest::newRow("payment without method in Arabic") << R"({"payments":[{"amount":"2"}]})" << "ar" << false << "payments" << "مدفوع=2";
    QTest::newRow("QR: tracking address beats the PDF address")
        << R"({"uuid":" abc ","invoices":[{"pdf_url":"https://x/i.pdf"}],"reference_no":"R"})" << "track" << false << "qr"
        << "https://demo.example/track/abc";
    QTest::newRow("QR: PDF address without tracking root")
        << R"({"uuid":"abc","invoices":[{"pdf_url":" https://x/i.pdf "}],"reference_no":"R"})" << "en" << false << "qr" << "https://x/i.pdf";
    // An invoice with an empty PDF address ends the search: the QR stays empty and does not fall
    // back to the reference "R".
    QTest::newRow("QR: empty PDF address gives none") << R"({"invoices":[{"pdf_url":""}],"reference_no":"R"})" << "en" << false << "qr" << "";
    QTest::newRow("QR: reference last") << R"({"reference_no":"R-9"})" << "en" << false << "qr" << "R-9";
    QTest::newRow("tax invoice without seller: branch title") << R"({"branch":{"name":"Main"}})" << "en" << true << "title" << "Main";
    // The address parts are trimmed and empty ones dropped, so the blank state leaves no double
    // comma. For the customer, address_line1 wins over address.
    QTest::newRow("seller name and address")
        << R"({"seller":{"name":" Grill Co ","address_line1":"Street 1 ","city":"Riyadh","state":"","country_code":"SA"},
              "customer":{"address_line1":"A1","address":"ignored"}})"
        << "en" << true << "seller" << "Grill Co|Street 1, Riyadh, SA|A1";
    QTest::newRow("legal name first") << R"({"seller":{"legal_name":"Grill LLC","name":"Grill"}})" << "en" << true << "title" << "Grill LLC";
}
void TestReceiptDocument::readers()
{
    QFETCH(QString, order);
    QFETCH(QString, language);
    QFETCH(bool, taxInvoice);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    // Only the "track" rows get a site root. For the others it is empty, so the QR falls through
    // to the PDF address or the reference.
    const QString root = language == "track" ? QStringLiteral("https://demo.example") : QString();
    const ReceiptBill bill = readReceiptOrder(parse(order.toUtf8().constData()), language == "track" ? "en" : language, taxInvoice, root);
    QCOMPARE(billField(bill, field), expected);
}

// Missing keys are tolerated by the reader, as the tables above show; these rows hold keys that
// are present in a form it refuses. Each must raise ReceiptOrderError and not print a receipt with
// a part silently left out.
void TestReceiptDocument::wrongForms_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("taxInvoice");
    QTest::newRow("branch as text") << R"({"branch":"Main"})" << false;
    QTest::newRow("type as text") << R"({"type":"dine_in"})" << false;
    QTest::newRow("cashier as text") << R"({"cashier":"Sara"})" << false;
    QTest::newRow("discount as text") << R"({"discount":"5"})" << false;
    QTest::newRow("products as object") << R"({"products":{"a":1}})" << false;
    QTest::newRow("product element as text") << R"({"products":["tea"]})" << false;
    QTest::newRow("payment element as number") << R"({"payments":[5]})" << false;
    QTest::newRow("note as number") << R"({"products":[{"note":5}]})" << false;
    // This row needs a tax invoice, because a plain bill leaves the line tax out.
    QTest::newRow("line tax amount as text") << R"({"products":[{"tax_total":{"amount":"0.5"}}]})" << true;
    QTest::newRow("order as list") << R"([1])" << false;
}
void TestReceiptDocument::wrongForms()
{
    QFETCH(QString, order);
    QFETCH(bool, taxInvoice);
    const Json json = parse(order.toUtf8().constData());
    QVERIFY_THROWS_EXCEPTION(ReceiptOrderError, readReceiptOrder(json, "en", taxInvoice));
    // The build fails the same way, so the print flows see a failed print.
    ReceiptDesign design;
    // readReceiptOrder takes the flag as an argument but the build takes it from the design, so it
    // is copied to make both read the order the same way.
    design.taxInvoice = taxInvoice;
    QVERIFY_THROWS_EXCEPTION(ReceiptOrderError, test::await(buildReceiptPdf(json, design, "en", 576)));
}

// The smallest useful order, with the default design: it fixes which texts appear when nearly
// everything is missing, and that the PDF agrees with the layout.
void TestReceiptDocument::plainBillWithOnlyTotal()
{
    const Json order = parse(R"({"total":{"formatted":"SAR 12.50"}})");
    const ReceiptLayout layout = layoutReceipt(order, ReceiptDesign{}, "en", 576);
    QCOMPARE(layout.logo, ReceiptLayout::Logo::appLogo);
    QCOMPARE(layout.page.width(), kRollPage80mmPt);
    QCOMPARE(layout.direction, Qt::LeftToRight);
    QVERIFY(layout.qrText.isEmpty());
    // The table heads stand although there are no products. "Subtotal" has no amount after it,
    // because the empty amount makes no text of its own in the list.
    const QStringList expected{"Kivora", "Qty", "Item", "Total", "Subtotal", "TOTAL", "SAR 12.50", "Thank you!", "Powered by Kivora"};
    QCOMPARE(layout.textList(), expected);
    const ReceiptText *total = layout.find("SAR 12.50");
    QVERIFY(total);
    QCOMPARE(total->size, 11.0);
    QVERIFY(total->bold);
    // The amount stands at the end side, within the right margin.
    QVERIFY(total->rect.right() <= kRollPage80mmPt - kRollMarginPt + 0.5);
    // Together with the check above, this holds the right edge between 2 pt inside the margin and
    // 0.5 pt past it, so an amount left at the start side fails.
    QVERIFY(total->rect.right() > kRollPage80mmPt - kRollMarginPt - 2);

    QSizeF page;
    const QByteArray pdf = test::await(buildReceiptPdf(order, ReceiptDesign{}, "en", 576));
    const QString text = pdfText(pdf, &page);
    // QPdfWriter writes the page in whole points.
    QCOMPARE(page.width(), 227.0);
    QVERIFY2(qAbs(page.height() - layout.page.height()) <= 1, qPrintable(QString::number(page.height())));
    QVERIFY2(text.contains("TOTAL") && text.contains("SAR 12.50") && text.contains("Powered by Kivora"), qPrintable(text));
}

void TestReceiptDocument::narrowPaper()
{
    // A width of 384 selects the 57 mm roll, where the other tests pass 576 for the 80 mm one.
    const ReceiptLayout layout = layoutReceipt(parse(R"({"reference_no":"R-1"})"), ReceiptDesign{}, "en", 384);
    QCOMPARE(layout.page.width(), kRollPage57mmPt);
    // The QR of the reference, 90 pt, centred.
    QCOMPARE(layout.qrText, QStringLiteral("R-1"));
    QCOMPARE(layout.qrRect.width(), kReceiptQrSizePt);
    QVERIFY(qAbs(layout.qrRect.center().x() - kRollPage57mmPt / 2) < 0.01);
}

void TestReceiptDocument::taxInvoice()
{
    ReceiptDesign design;
    design.taxInvoice = true;
    design.showLogo = false;
    // The order below has both a PDF address and a reference, so an empty QR at the end proves
    // that this switch, and not missing data, turned it off.
    design.showQr = false;
    const Json order = parse(R"({"branch":{"name":"Olaya branch"},"order_number":"A-15","id":15,"reference_no":"R-15",
        "seller":{"legal_name":"Grill Trading LLC","email":"tax@grill.example","vat_tin":"300123456700003","cr_number":"1010",
                  "address_line1":"King Fahd Rd","city":"Riyadh","country_code":"SA","phone":"+966 11 000"},
        "customer":{"name":"Acme Ltd","phone":"+966 50 111"},
        "invoices":[{"invoice_number":" INV-2026-0001 ","pdf_url":"https://x/i.pdf"}],
        "products":[{"qty":2,"name":"Tea","unit_price":"SAR 4.50","total":"SAR 9.00","tax_total":{"formatted":"SAR 1.35","amount":1.35}}],
        "subtotal":"SAR 9.00","taxes":[{"name":"VAT 15%","amount":"SAR 1.35"}],"total":"SAR 10.35",
        "payments":[{"method":{"name":"Card"},"amount":"SAR 10.35"}]})");
    const ReceiptLayout layout = layoutReceipt(order, design, "en", 576);
    const QStringList texts = layout.textList();
    const QStringList inOrder{"Grill Trading LLC", "Olaya branch", "tax@grill.example", "TAX INVOICE", "INV-2026-0001",
                              "Order A-15", "#15  ·  R-15", "Seller", "VAT/TIN", "300123456700003", "CR No.", "1010",
                              "King Fahd Rd, Riyadh, SA", "Phone", "+966 11 000", "Buyer", "Customer: Acme Ltd",
                              "Tea", "2 × 4.50  ·  +1.35", "VAT 15%", "1.35", "TOTAL", "SAR 10.35", "Card", "10.35"};
    // Each search starts just after the last hit. Starting from -1 lets the first one begin at
    // index 0, and a missing text gives -1, which is never greater than `at`. Other texts may
    // stand between the expected ones; only their relative order counts.
    qsizetype at = -1;
    for (const QString &t : inOrder) {
        const qsizetype next = texts.indexOf(t, at + 1);
        QVERIFY2(next > at, qPrintable(t + " missing or out of order in: " + texts.join(" | ")));
        at = next;
    }
    // The heading's 1 pt letter spacing keeps it well inside the page.
    QVERIFY(layout.find("TAX INVOICE")->rect.width() < 120);
    QCOMPARE(layout.find("Order A-15")->size, 11.0);
    QVERIFY(!layout.find("Order A-15")->bold);
    QCOMPARE(layout.logo, ReceiptLayout::Logo::none);
    QVERIFY(layout.qrText.isEmpty());
}

// Covers the mirrored layout: the direction, the sides of labels and amounts, the isolated date,
// and Arabic text read back from the PDF.
void TestReceiptDocument::arabicBill()
{
    ReceiptDesign design;
    design.italic = true; // never italic in Arabic
    const Json order = parse(R"({"branch":{"name":"مطعم الشام"},"order_number":7,"created_at":"2026-06-22 17:10",
        "products":[{"qty":1,"name":{"en":"Tea","ar":"شاي"},"total":"د.ع ٢٬٠٠٠"}],"subtotal":"د.ع ٢٬٠٠٠","total":"د.ع ٢٬٠٠٠"})");
    // Passing image bytes changes the logo from appLogo, as in the plain bill, to image.
    const ReceiptLayout layout = layoutReceipt(order, design, "ar", 576, pngBytes());
    QCOMPARE(layout.direction, Qt::RightToLeft);
    QCOMPARE(layout.logo, ReceiptLayout::Logo::image);
    QCOMPARE(layout.logoRect.height(), 56.0);
    QVERIFY(layout.find("طلب 7"));
    QVERIFY(layout.find("شكرًا لكم!"));
    const double rightEdge = kRollPage80mmPt - kRollMarginPt;
    // Rows put the label at the right and the amount at the left.
    const ReceiptText *label = layout.find("المجموع الفرعي");
    // The line total and the subtotal print this same text, so it may be either of them. The grand
    // total differs, since it keeps its currency.
    const ReceiptText *amount = layout.find("٢٬٠٠٠");
    QVERIFY(label && amount);
    QVERIFY2(label->rect.right() > rightEdge - 1, qPrintable(QString::number(label->rect.right())));
    QVERIFY(amount->rect.left() < kRollMarginPt + 60);
    // The item table has the quantity at the right edge and the total at the left edge.
    const ReceiptText *qty = layout.find("عدد");
    const ReceiptText *total = layout.find("الإجمالي");
    QVERIFY(qty && total);
    QVERIFY(qty->rect.left() > rightEdge - 24);
    QVERIFY(total->rect.right() < kRollMarginPt + 56);
    // The first meta column stands at the right; the date is set left to right as one piece, so
    // that it keeps its order after the Arabic caption.
    const ReceiptText *date = layout.find(QStringLiteral("التاريخ: \u20662026-06-22\u2069"));
    QVERIFY(date);
    QVERIFY(date->rect.left() > kRollPage80mmPt / 2);

    QSizeF page;
    const QString text = pdfText(test::await(buildReceiptPdf(order, design, "ar", 576, pngBytes())), &page);
    QCOMPARE(page.width(), 227.0);
    // pdfText returns compatibility-normalised text, so the expected word is also tried in that
    // form.
    QVERIFY2(text.contains("الإجمالي") || text.contains(QString("الإجمالي").normalized(QString::NormalizationForm_KC)), qPrintable(text));
}

void TestReceiptDocument::longOrderGrows()
{
    const ReceiptLayout shortBill = layoutReceipt(longOrder(3), ReceiptDesign{}, "en", 576);
    const ReceiptLayout longBill = layoutReceipt(longOrder(60), ReceiptDesign{}, "en", 576);
    // The orders differ by 57 lines, so at 12 pt or more each the long one must be over 684 pt
    // taller.
    QVERIFY(longBill.page.height() > shortBill.page.height() + 57 * 12);
    QSizeF page;
    // pdfText accepts one page only, so this also proves that 60 lines lengthen the page and do
    // not break onto a second.
    const QString text = pdfText(test::await(buildReceiptPdf(longOrder(60), ReceiptDesign{}, "en", 576)), &page);
    QVERIFY(qAbs(page.height() - longBill.page.height()) <= 1);
    QVERIFY(text.contains("Powered by Kivora"));
    // Every line's total cell is inside the page.
    for (const ReceiptText &t : longBill.texts) {
        // The loop covers all texts of the layout, not just the total cells; 0.5 pt is left for
        // rounding.
        QVERIFY(t.rect.right() <= longBill.page.width() - kRollMarginPt + 0.5);
        QVERIFY(t.rect.bottom() <= longBill.page.height());
    }
}

void TestReceiptDocument::textScale()
{
    ReceiptDesign design;
    design.textScale = 1.5;
    const ReceiptLayout layout = layoutReceipt(parse(R"({"reference_no":"R"})"), design, "en", 576);
    // 15 pt at a scale of 1.5 gives 22.5. The scale applies to text alone: the QR and the logo
    // below keep their usual sizes.
    QCOMPARE(layout.find("Kivora")->size, 22.5);
    QCOMPARE(layout.qrRect.width(), kReceiptQrSizePt);
    QCOMPARE(layout.logoRect.height(), 56.0);
}

void TestReceiptDocument::logoFromSettings_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("image");
    const QString png = QString::fromLatin1(pngBytes().toBase64());
    QTest::newRow("plain PNG") << png << true;
    QTest::newRow("data URL PNG") << "data:image/png;base64," + png << true;
    // The bytes after the marker are no picture, so an accepted value shows only that its first
    // bytes look like a known format, not that it can be decoded.
    QTest::newRow("JPEG magic") << QString::fromLatin1(QByteArray("\xFF\xD8\xFF\xE0xx").toBase64()) << true;
    // The length 16 is passed because the data holds zero bytes; without it QByteArray would stop
    // at the first one and the test would see a cut-off header.
    QTest::newRow("WebP") << QString::fromLatin1(QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16).toBase64()) << false;
    QTest::newRow("three bytes") << QString::fromLatin1(QByteArray("\x89PN").toBase64()) << false;
    QTest::newRow("not Base64") << "%%%" << false;
    QTest::newRow("empty") << "" << false;
}
void TestReceiptDocument::logoFromSettings()
{
    QFETCH(QString, value);
    QFETCH(bool, image);
    const Json settings{{"logo_data_base64", value.toStdString()}};
    // Only the presence of a logo is compared, so a refused value must come back as an empty
    // optional and not as an exception.
    QCOMPARE(receiptLogoFromSettings(settings).has_value(), image);
}

// Without a tenant the root is empty. With one, the tenant's name fills the placeholder and a
// closing "/api/v1" is cut off; "/v1" alone stays, and so does "/api/" at the start of a template.
void TestReceiptDocument::siteRoot()
{
    QCOMPARE(receiptSiteRoot(std::nullopt), QString());
    qputenv("CORVANE_TENANT_URL_TEMPLATE", "https://{tenant}.example.com/api/v1");
    QCOMPARE(receiptSiteRoot(QStringLiteral("demo")), QStringLiteral("https://demo.example.com"));
    qputenv("CORVANE_TENANT_URL_TEMPLATE", "https://{tenant}.example.com/v1");
    QCOMPARE(receiptSiteRoot(QStringLiteral("demo")), QStringLiteral("https://demo.example.com/v1"));
    qputenv("CORVANE_TENANT_URL_TEMPLATE", "/api/{tenant}");
    QCOMPARE(receiptSiteRoot(QStringLiteral("demo")), QStringLiteral("/api/demo"));
    // The variable belongs to the whole process, so it is removed for whatever runs afterwards.
    qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
}
#endif

// Fonts and text layout need a QGuiApplication; no widgets are made here, so a full QApplication
// is not required.
CORVANE_TEST_MAIN(TestReceiptDocument, QGuiApplication)
#include "test_receipt_document.moc"
