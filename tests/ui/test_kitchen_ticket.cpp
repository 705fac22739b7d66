/*
 * Checks what a kitchen ticket says and where each text stands, mostly without drawing it. JSON
 * order lines go through layoutKitchenTicket with a fixed time, and the tests read the resulting
 * ReceiptLayout: its texts in order, their sizes, colours, directions and rectangles. Smaller
 * tests call the quantity, option and time-stamp functions directly, and the last one builds a
 * real PDF and reads it back. Expected lists name the full ticket from heading to footer, so a
 * text added to the layout shifts both these lists and the places that pick a text by its index.
 */
#include "support/await.h"
#include "support/test_main.h"
#include "ui/receipt/kitchen_ticket.h"
#include "ui/receipt/print_theme.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QTest>

using namespace corvane;

#ifndef Q_MOC_RUN // moc does not read raw string literals
namespace {

// Ends the run on bad JSON, so a slip in a test's own text is not taken for the
// std::invalid_argument that wrongForms expects.
Json parse(const char *text)
{
    auto json = parseJson(QByteArray(text));
    if (!json) {
        qFatal("bad JSON in test: %s", text);
    }
    return *json;
}

std::vector<Json> linesOf(const char *text)
{
    const Json list = parse(text);
    return std::vector<Json>(list.begin(), list.end());
}

// The time is handed to the layout directly, so these tests need no fixed Clock. It prints as
// "2026-06-22  5:05 PM".
const QDateTime kFivePast5Pm(QDate(2026, 6, 22), QTime(17, 5), Qt::LocalTime);

// Supplies the usual ticket, an English dine-in order for Grill on a 576-dot printer, so a test
// states only what it changes. The printer name is fixed, which is why the heading is GRILL
// throughout.
ReceiptLayout ticket(const std::vector<Json> &lines, const QString &language = "en", KitchenTicketOptions options = {},
                     int widthDots = 576, const QString &type = "Dine-In", const QString &subtitle = "ORD-1")
{
    return layoutKitchenTicket(lines, language, type, subtitle, "Grill", widthDots, options, kFivePast5Pm);
}

// Looks a text up by its exact wording and, when it is missing, ends the run with all the texts
// printed. The result is a reference to what the layout's find() points at, so keep the layout in
// a variable for as long as it is used.
const ReceiptText &found(const ReceiptLayout &layout, const QString &text)
{
    const ReceiptText *t = layout.find(text);
    if (!t) {
        qFatal("not on the ticket: %s (ticket: %s)", qPrintable(text), qPrintable(layout.textList().join(" | ")));
    }
    return *t;
}

} // namespace
#endif

// The _data slots feed rows to the slots of the same name. moc must see this class, so it stays
// outside the Q_MOC_RUN guards that hide the raw strings.
class TestKitchenTicket : public QObject {
    Q_OBJECT

private slots:
    void lineTexts_data();
    void lineTexts();
    void translatedNames_data();
    void translatedNames();
    void stamp_data();
    void stamp();
    void englishTicket();
    void orderNumberAndSubtitle_data();
    void orderNumberAndSubtitle();
    void textScaleSparesTheSubtitle();
    void arabicTicket();
    void emptyTicket();
    void paperWidth();
    void wrongForms_data();
    void wrongForms();
    void pdf();
};

#ifndef Q_MOC_RUN
void TestKitchenTicket::lineTexts_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QStringList>("options");
    // A missing quantity counts as one.
    QTest::newRow("no qty") << R"({"item":{"name":"Tea"}})" << "1" << QStringList{};
    // A whole number prints without its decimal part, while 1.5 in the next row keeps it.
    QTest::newRow("2.0") << R"({"qty":2.0})" << "2" << QStringList{};
    QTest::newRow("1.5") << R"({"qty":1.5})" << "1.5" << QStringList{};
    // Groups keep the order in which they are written: "s" comes before "e", though sorting by key
    // would turn them round. The empty label is left out, so no stray comma appears between Garlic
    // and Pickles.
    QTest::newRow("groups") << R"({"qty":3,"options":{"s":{"name":"Size","values":[{"label":"Large"}]},
                                   "e":{"name":"Extras","values":[{"label":"Garlic"},{"label":""},{"label":"Pickles"}]}}})"
                            << "3" << QStringList{"Size: Large", "Extras: Garlic, Pickles"};
    // A group without a name prints its labels alone, and a group left with no labels prints
    // nothing. A label of one blank is not empty and stays, which gives two spaces after "Note:".
    // The value 7 is no group and is passed over.
    QTest::newRow("no name, blank label, empty groups")
        << R"({"options":{"a":{"values":[{"label":"Hot"}]},"b":{"name":"Sauce","values":[]},"c":{"name":"Ice"},
                          "d":{"name":"Side","values":[{"label":""},{}]},"e":{"name":"Note","values":[{"label":" "}]},"f":7}})"
        << "1" << QStringList{"Hot", "Note:  "};
    // Options are read only from a map; a list gives no option lines and does not fail.
    QTest::newRow("options as a list") << R"({"options":[{"name":"Size","values":[{"label":"Large"}]}]})" << "1" << QStringList{};
}

void TestKitchenTicket::lineTexts()
{
    QFETCH(QString, line);
    QFETCH(QString, qty);
    QFETCH(QStringList, options);
    const Json json = parse(line.toUtf8().constData());
    QCOMPARE(kitchenQuantityText(json), qty);
    QCOMPARE(kitchenOptionLines(json, "en"), options);
}

// The cloud sends names and labels as translation maps (objects or their JSON text): the ticket
// prints them in its language, else in English, else in the one language they hold.
void TestKitchenTicket::translatedNames_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QStringList>("texts");
    const QString asText = R"([{"qty":1,"item":{"name":"{\"en\":\"Burger\",\"ar\":\"برجر\"}"},
        "options":{"1":{"id":1,"name":"{\"en\":\"Doneness\",\"ar\":\"درجة الطهي\"}",
                        "values":[{"id":101,"label":"{\"en\":\"Medium\",\"ar\":\"متوسط\"}"}]},
                   "2":{"name":{"en":"Extra","ar":"إضافة"},"values":[{"label":{"en":"Cheese","ar":"جبن"}},{"label":"Pickles"}]},
                   "3":{"name":"{\"fr\":\"Cuisson\"}","values":[{"label":"{\"fr\":\"Saignant\"}"}]}}}])";
    // The same lines serve both rows. Only the French group has neither English nor Arabic, so it
    // reads the same in both.
    QTest::newRow("en") << "en" << asText
                        << QStringList{"1", "Burger", "• Doneness: Medium", "• Extra: Cheese, Pickles", "• Cuisson: Saignant"};
    // "Pickles" is a plain text and not a map, so it stays as it is between the Arabic labels.
    QTest::newRow("ar") << "ar" << asText
                        << QStringList{"1", "برجر", "• درجة الطهي: متوسط", "• إضافة: جبن, Pickles", "• Cuisson: Saignant"};
}

void TestKitchenTicket::translatedNames()
{
    QFETCH(QString, language);
    QFETCH(QString, lines);
    QFETCH(QStringList, texts);
    const ReceiptLayout layout = ticket(linesOf(lines.toUtf8().constData()), language);
    // The texts between the heading, subtitle, header line and time, and the footer.
    const QStringList all = layout.textList();
    // Drops four texts at the start and one at the end: ten texts leave the five from index 4 on.
    // This holds because no order number is given; a number would add a text at the top and shift
    // the slice.
    QCOMPARE(all.mid(4, all.size() - 5), texts);
}

void TestKitchenTicket::stamp_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("arabic");
    QTest::addColumn<QString>("expected");
    // Five past midnight is hour 0 and prints as 12 AM; noon in the next row is 12 PM. The hour
    // has no leading zero and two spaces part it from the date.
    QTest::newRow("00:05") << QTime(0, 5) << false << "2026-03-07  12:05 AM";
    QTest::newRow("12:00") << QTime(12, 0) << false << "2026-03-07  12:00 PM";
    QTest::newRow("13:07") << QTime(13, 7) << false << "2026-03-07  1:07 PM";
    QTest::newRow("ar 09:30") << QTime(9, 30) << true << "2026-03-07  9:30 ص";
    QTest::newRow("ar 23:59") << QTime(23, 59) << true << "2026-03-07  11:59 م";
}

void TestKitchenTicket::stamp()
{
    QFETCH(QTime, time);
    QFETCH(bool, arabic);
    QFETCH(QString, expected);
    const QDateTime at(QDate(2026, 3, 7), time, Qt::LocalTime);
    // The stamp function takes the two half-day labels from its caller, so it needs no language
    // itself.
    QCOMPARE(kitchenTicketStamp(at, arabic ? "ص" : "AM", arabic ? "م" : "PM"), expected);
    // The ticket prints the labels of its language.
    const ReceiptLayout layout = layoutKitchenTicket({}, arabic ? "ar" : "en", "", "", "Bar", 576, {}, at);
    // find() must return the stamp as one complete text, so a ticket that used the other
    // language's label would fail here.
    QVERIFY(layout.find(expected));
}

void TestKitchenTicket::englishTicket()
{
    KitchenTicketOptions options;
    options.addition = true;
    options.orderNo = "7";
    options.table = "5";
    // One other line has a plain name and a whole quantity, the second a name in JSON text and a
    // quantity of one half, so names and quantities are converted in this section too.
    options.otherItems = linesOf(R"([{"qty":2,"item":{"name":"Mint tea"}},{"qty":0.5,"item":{"name":"{\"en\":\"Cake\",\"ar\":\"كعكة\"}"}}])");
    // The lines differ in their takeaway flag: only the JSON value true prints the mark, not the
    // text "true" or the number 1. The first note is trimmed, and the second, all blanks, prints
    // nothing.
    const ReceiptLayout layout = ticket(linesOf(R"([
        {"qty":2,"item":{"id":4,"name":{"en":"Chicken shawarma","ar":"شاورما"}},
         "options":{"s":{"name":"Size","values":[{"label":"Large"}]}},"is_takeaway":true,"note":"  no onions "},
        {"item":{"name":"Falafel"},"is_takeaway":"true","note":"   "},
        {"qty":1,"item":{"name":"Salad"},"is_takeaway":1}])"),
                                        "en", options);
    // The printer name is in capitals and order 7 is padded to #07. Falafel has no quantity and
    // shows 1.
    const QStringList expected{"GRILL", "** ADDITION **", "#07", "ORD-1", "Dine-In · Table 5", "2026-06-22  5:05 PM",
                               "2", "Chicken shawarma", "• Size: Large", "** TAKEAWAY **", "Note: no onions",
                               "1", "Falafel", "1", "Salad",
                               "Other kitchens", "2", "Mint tea", "0.5", "Cake", "Powered by Kivora"};
    QCOMPARE(layout.textList(), expected);
    QCOMPARE(layout.direction, Qt::LeftToRight);
    // A 576-dot printer gets the 80 mm page.
    QCOMPARE(layout.page.width(), kRollPage80mmPt);

    QCOMPARE(found(layout, "GRILL").size, 13.0);
    QVERIFY(found(layout, "GRILL").bold);
    QCOMPARE(found(layout, "** ADDITION **").size, 15.0);
    QCOMPARE(found(layout, "#07").size, 24.0);
    // The subtitle is small here because an order number stands above it; without one it is set at
    // 11, as orderNumberAndSubtitle shows.
    QCOMPARE(found(layout, "ORD-1").size, 8.0);
    QCOMPARE(found(layout, "ORD-1").color, QColor(0x61, 0x61, 0x61));
    QCOMPARE(found(layout, "Dine-In · Table 5").size, 11.0);
    QCOMPARE(found(layout, "2026-06-22  5:05 PM").size, 10.0);
    const ReceiptText &dish = found(layout, "Chicken shawarma");
    QCOMPARE(dish.size, 14.0);
    QVERIFY(dish.bold);
    // The quantity box stands at the start side, the name after it, both in the same row.
    const ReceiptText &qty = layout.texts.at(6);
    // Taken by index because the text "2" is on the ticket twice, the second time under Other
    // kitchens. Heading, addition mark, number, subtitle, header line and time fill the places 0
    // to 5.
    QCOMPARE(qty.text, QStringLiteral("2"));
    QCOMPARE(qty.size, 14.0);
    QVERIFY(qty.rect.right() < dish.rect.left());
    // The box and the name need not share an exact top edge, so up to 4 pt apart still counts as
    // one row.
    QVERIFY(std::abs(qty.rect.top() - dish.rect.top()) < 4);
    // Options, takeaway and note are inset 14 pt.
    QVERIFY(found(layout, "• Size: Large").rect.left() >= kRollMarginPt + 14 - 0.01);
    QCOMPARE(found(layout, "• Size: Large").size, 10.0);
    QCOMPARE(found(layout, "** TAKEAWAY **").size, 11.0);
    QVERIFY(found(layout, "Note: no onions").bold);
    QCOMPARE(found(layout, "Other kitchens").color, QColor(0x61, 0x61, 0x61));
    // The other kitchens' dishes are set at 9.5, well below the 14 of this kitchen's own.
    QCOMPARE(found(layout, "Mint tea").size, 9.5);
    QCOMPARE(found(layout, "Powered by Kivora").size, 7.0);
    QCOMPARE(found(layout, "Powered by Kivora").color, QColor(0x75, 0x75, 0x75));
    // Top to bottom (a dish name stands a little higher than the quantity in its box).
    for (size_t i = 1; i < layout.texts.size(); ++i) {
        QVERIFY(layout.texts[i].rect.top() >= layout.texts[i - 1].rect.top() - 2);
    }
}

void TestKitchenTicket::orderNumberAndSubtitle_data()
{
    QTest::addColumn<QString>("orderNo");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("number");
    QTest::addColumn<double>("subtitleSize");
    // One digit is padded to two, and longer numbers are left as they are. A number on the ticket
    // makes the subtitle shrink from 11 to 8.
    QTest::newRow("7") << "7" << true << "#07" << 8.0;
    QTest::newRow("123") << "123" << true << "#123" << 8.0;
    QTest::newRow("empty") << "" << true << "" << 11.0;
    QTest::newRow("none") << "" << false << "" << 11.0;
}

void TestKitchenTicket::orderNumberAndSubtitle()
{
    QFETCH(QString, orderNo);
    QFETCH(bool, given);
    QFETCH(QString, number);
    QFETCH(double, subtitleSize);
    KitchenTicketOptions options;
    // Leaves the option unset in the last row, so that a missing number and an empty one are both
    // tried. They must give the same ticket.
    if (given) {
        options.orderNo = orderNo;
    }
    const ReceiptLayout layout = ticket({}, "en", options, 576, "", "R-77");
    if (number.isEmpty()) {
        // All texts are searched, so a lone "#" with no digits after it would be caught too.
        QVERIFY(!layout.textList().join('|').contains('#'));
    } else {
        QCOMPARE(found(layout, number).direction, Qt::LeftToRight);
    }
    QCOMPARE(found(layout, "R-77").size, subtitleSize);
}

void TestKitchenTicket::textScaleSparesTheSubtitle()
{
    KitchenTicketOptions options;
    options.textScale = 1.4;
    options.orderNo = "12";
    const ReceiptLayout layout = ticket(linesOf(R"([{"qty":1,"item":{"name":"Tea"}}])"), "en", options);
    // The scale multiplies the normal size, 14 to 19.6 for the dish and 24 to 33.6 for the number,
    // while the subtitle below keeps its 8.
    QCOMPARE(found(layout, "Tea").size, 14 * 1.4);
    QCOMPARE(found(layout, "#12").size, 24 * 1.4);
    QCOMPARE(found(layout, "ORD-1").size, 8.0);
    QVERIFY(layout.page.height() > ticket(linesOf(R"([{"qty":1,"item":{"name":"Tea"}}])")).page.height());
}

void TestKitchenTicket::arabicTicket()
{
    KitchenTicketOptions options;
    options.orderNo = "5";
    options.table = "5";
    options.addition = true;
    const ReceiptLayout layout = ticket(linesOf(R"([{"qty":2,"item":{"name":{"en":"Chicken shawarma","ar":"شاورما دجاج"}},
        "options":{"s":{"name":"الحجم","values":[{"label":"كبير"}]}},"is_takeaway":true,"note":"بدون بصل"}])"),
                                        "ar", options);
    // The direction of the page follows the language, even though the heading and order type are
    // in Latin letters.
    QCOMPARE(layout.direction, Qt::RightToLeft);
    // Only the ticket's own words are translated. The printer name, "Dine-In" and the subtitle
    // come from the caller and are printed as given.
    const QStringList expected{"GRILL", "** إضافة **", "#05", "ORD-1", "Dine-In · طاولة 5", "2026-06-22  5:05 م", "2",
                               "شاورما دجاج", "• الحجم: كبير", "** سفري **", "ملاحظة: بدون بصل", "Powered by Kivora"};
    QCOMPARE(layout.textList(), expected);
    // Number, stamp and footer run left to right even on an Arabic ticket, so the "#" stays in
    // front of its digits.
    QCOMPARE(found(layout, "#05").direction, Qt::LeftToRight);
    QCOMPARE(found(layout, "2026-06-22  5:05 م").direction, Qt::LeftToRight);
    QCOMPARE(found(layout, "Powered by Kivora").direction, Qt::LeftToRight);
    // The quantity box at the right, the name to its left, running right to left.
    const ReceiptText &qty = layout.texts.at(6);
    const ReceiptText &dish = found(layout, "شاورما دجاج");
    QCOMPARE(qty.direction, Qt::LeftToRight);
    QCOMPARE(dish.direction, Qt::RightToLeft);
    QVERIFY(qty.rect.left() > dish.rect.right());
    const double right = layout.page.width() - kRollMarginPt;
    // The box must end inside the right margin and within 24 pt of it, so it may neither overrun
    // the edge nor stay on the left as in English.
    QVERIFY(qty.rect.right() <= right && qty.rect.right() > right - 24);
    QVERIFY(dish.rect.right() > right - 60);
    // Details start at the right (reading side); their inset stays on the left.
    const ReceiptText &option = found(layout, "• الحجم: كبير");
    QVERIFY(option.rect.right() > right - 2 && option.rect.left() >= kRollMarginPt + 14 - 0.01);
}

void TestKitchenTicket::emptyTicket()
{
    const ReceiptLayout layout = ticket({}, "en", {}, 576, "", "");
    // Order type and subtitle are both empty, yet one blank text remains between heading and time.
    // The list stands in parentheses because the macro would otherwise split it at its commas.
    QCOMPARE(layout.textList(), (QStringList{"GRILL", "", "2026-06-22  5:05 PM", "Powered by Kivora"}));
    QCOMPARE(found(layout, "").size, 11.0);
}

void TestKitchenTicket::paperWidth()
{
    // 420 dots is the last width that gets the 57 mm page and 421 the first on 80 mm, so the two
    // checks hold the limit from both sides.
    QCOMPARE(ticket({}, "en", {}, 420).page.width(), kRollPage57mmPt);
    QCOMPARE(ticket({}, "en", {}, 421).page.width(), kRollPage80mmPt);
}

void TestKitchenTicket::wrongForms_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("qty as text") << R"({"qty":"2","item":{"name":"Tea"}})";
    // There is no item either, but the note alone must cause the failure: lines without an item
    // are accepted in lineTexts.
    QTest::newRow("note as a number") << R"({"qty":1,"note":5})";
    QTest::newRow("option value not a map") << R"({"options":{"s":{"name":"Size","values":["Large"]}}})";
    // Not JSON but a signal to wrongForms, which then puts the bad quantity among the other
    // kitchens' lines and leaves the ticket's own list empty.
    QTest::newRow("other line qty as text") << "other";
}

void TestKitchenTicket::wrongForms()
{
    QFETCH(QString, line);
    KitchenTicketOptions options;
    std::vector<Json> lines;
    if (line == "other") {
        options.otherItems = linesOf(R"([{"qty":"1","item":{"name":"Tea"}}])");
    } else {
        lines.push_back(parse(line.toUtf8().constData()));
    }
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ticket(lines, "en", options));
    // The same input must fail through the PDF builder as well. The call and the wait are in one
    // expression, so the exception may come from either.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, test::await(buildKitchenTicketPdf(lines, "en", "", "", "Grill", 576, options)));
}

void TestKitchenTicket::pdf()
{
    KitchenTicketOptions options;
    options.orderNo = "42";
    // At 384 dots the ticket is built for the narrow roll, which the page width below confirms.
    const QByteArray bytes = test::await(buildKitchenTicketPdf(linesOf(R"([{"qty":2,"item":{"name":"Falafel"}}])"), "en",
                                                               "Takeaway", "ORD-42", "Cold station", 384, options));
    QBuffer buffer;
    buffer.setData(bytes);
    // The document reads from the open buffer, so the buffer is opened before loading and declared
    // first, which makes it outlive the document.
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QCOMPARE(document.status(), QPdfDocument::Status::Ready);
    // However long the ticket is, a roll has no page breaks, so one page is expected.
    QCOMPARE(document.pageCount(), 1);
    QCOMPARE(document.pagePointSize(0).width(), 162.0); // 57 mm, in whole points
    // The words are read back out of the PDF, so this also shows that they are stored as text and
    // not only as a picture.
    const QString text = document.getAllText(0).text();
    // Each part is looked up separately, since extracted text may break or order the lines
    // differently from the layout. The station name is expected in capitals, as the heading prints
    // it.
    for (const char *part : {"COLD STATION", "#42", "Takeaway", "Falafel", "Powered by Kivora"}) {
        QVERIFY2(text.contains(QLatin1String(part)), qPrintable(text));
    }
}
#endif

// The layout measures text with Qt's fonts, so the tests need a QGuiApplication even where nothing
// is drawn.
CORVANE_TEST_MAIN(TestKitchenTicket, QGuiApplication)
#include "test_kitchen_ticket.moc"
