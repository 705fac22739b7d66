/*
 * Checks how order lines find their way to kitchen printers, first in the router alone and then
 * through a whole print call. The routing tests turn short JSON texts into stations, a menu and
 * printers, ask a KitchenRouter for each printer's lines and compare the result as one string. The
 * printing tests build a Till, which joins a fake cloud, a provider container and a log, and send
 * orders to fake ESC/POS printers on local ports. Station answers must be set on the Till before
 * it prints, and a test waits for the expected jobs before it counts them or reads the announced
 * failure. The environment variable, the Clock and Diagnostics are shared by the whole process, so
 * a Till sets them up and puts them back.
 */
#include "core/clock.h"
#include "core/diagnostics.h"
#include "data/locale/locale_store.h"
#include "data/printing/kitchen.h"
#include "data/printing/print_failures.h"
#include "data/printing/print_service.h"
#include "data/remote/api_client.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/fake_escpos_printer.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/receipt/kitchen_print.h"
#include "ui/receipt/kitchen_ticket.h"

#include <QFile>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;

#ifndef Q_MOC_RUN // moc does not read raw string literals
namespace {

// Bad JSON here is a mistake in the test itself, so qFatal ends the run with the text. That keeps
// it apart from the std::invalid_argument which the tests expect from well-formed JSON of a wrong
// form.
Json parse(const QString &text)
{
    auto json = parseJson(text.toUtf8());
    if (!json) {
        qFatal("bad JSON in test: %s", qPrintable(text));
    }
    return *json;
}

// Copies the elements out of the parsed list, so the result does not depend on the local Json.
std::vector<Json> listOf(const QString &text)
{
    const Json list = parse(text);
    return std::vector<Json>(list.begin(), list.end());
}

// The menu: product 1 in category 3, 2 in 5, 3 in 4, 4 in 3 and 4; product 9 is not on it.
const QString kMenu = QStringLiteral(R"([{"id":1,"category_ids":[3]},{"id":2,"category_ids":[5.7]},{"id":3,"category_ids":[4]},
    {"id":4,"category_ids":[3,4]},{"name":"no id"},{"id":null,"category_ids":"x"}])");

// The name is made from the id, so product 4 is "p4" and an expected string such as "A=p1,p4" can
// be read as product ids. kMenu gives its products no names, so these lines can be matched to it
// by id only.
Json line(int product, int qty = 1)
{
    return Json{{"qty", qty}, {"item", {{"id", product}, {"name", QStringLiteral("p%1").arg(product).toStdString()}}}};
}

std::vector<Json> lines(std::initializer_list<int> products)
{
    std::vector<Json> out;
    for (int p : products) {
        out.push_back(line(p));
    }
    return out;
}

// Joins the names with commas and keeps an unnamed line as an empty entry: a line named Tea
// followed by an empty object gives "Tea,".
QString names(const std::vector<Json> &list)
{
    QStringList out;
    for (const Json &l : list) {
        out << kitchenLineName(l, "en");
    }
    return out.join(',');
}

// The id doubles as the name. A station finds the printer by the id in its printer_device_id,
// while announcements and log entries show the name, so a test can use one word for both.
ReceiptPrinter kitchenPrinter(const QString &id, const QString &host = "127.0.0.1", int port = 9100)
{
    ReceiptPrinter p;
    p.id = id;
    p.name = id;
    p.role = PrinterRole::kitchen;
    p.host = host;
    p.port = port;
    return p;
}

// Reads the printers through ReceiptPrinter::fromJson, so the rows can set categoryIds, kitchenId
// or backOffice as stored printers do. Role and host are then overwritten, whatever the JSON
// holds, which lets a row give nothing but the routing fields.
std::vector<ReceiptPrinter> printersOf(const QString &text)
{
    std::vector<ReceiptPrinter> out;
    for (const Json &object : parse(text)) {
        ReceiptPrinter p = ReceiptPrinter::fromJson(object);
        p.role = PrinterRole::kitchen;
        p.host = "127.0.0.1";
        out.push_back(p);
    }
    return out;
}

// The port is read while the fake printer listens, and the fake is destroyed on return. The caller
// gets a port number that was just in use but has no listener left, so a connection to it is
// refused.
int closedPrinterPort()
{
    test::FakeEscPosPrinter gone;
    return gone.port();
}

// The ESC/POS job a network printer receives for this ticket.
QByteArray expectedJob(const std::vector<Json> &mine, const std::vector<Json> &others, const ReceiptPrinter &printer,
                       KitchenTicketOptions options)
{
    // The options are taken by value, so the other stations' lines can be filled in here without
    // changing the caller's copy. Language, order type and subtitle must equal those Till::print
    // passes, or the pictures would differ.
    options.otherItems = others;
    const QByteArray pdf = test::await(buildKitchenTicketPdf(mine, "en", "Dine-In", "ORD-9", printer.name, printer.widthDots, options));
    // The resolution follows from the dots across the roll divided by its width in inches, so the
    // picture is drawn at the printer's own dot pitch, whether that is 576 or 384 dots wide.
    return escPosJob(test::await(rasterizePdf(pdf, printer.widthDots / kRollWidthInches)), printer.widthDots);
}

// A till signed in to the fake cloud, with its announced print failures and a log.
struct Till {
    test::TempAppData data;
    FakeCloud cloud;
    // Held by pointer because the container must be built after the constructor body has set the
    // environment, and must be destroyed before the destructor undoes it.
    std::unique_ptr<ProviderContainer> c;

    explicit Till(std::vector<ReceiptPrinter> printers)
    {
        // Set before the container exists, so that whatever reads the tenant address from it finds
        // the fake cloud. The variable belongs to the process: a second Till takes it over from
        // one that is still alive.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        Diagnostics::init();
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), tenantBaseUrlRule(),
            initialPrintersProvider.overrideWithValue(std::optional(std::move(printers)))});
        // A fixed local time, 5:05 in the afternoon, keeps what is read from Clock the same in
        // each run. Without it two tickets built on either side of a minute change could show
        // different stamps.
        Clock::setForTesting([] { return QDateTime(QDate(2026, 6, 22), QTime(17, 5), Qt::LocalTime); });
    }
    ~Till()
    {
        // The container goes first, while the cloud, the log and the fixed time are still there
        // for anything that runs as it shuts down. The members declared before it are destroyed
        // after this body.
        c.reset();
        Clock::setForTesting({});
        Diagnostics::resetForTesting();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }
    // The latest print failure announced, or empty.
    QString announced() const { return c->read(printFailuresProvider).notice; }
    // Replaces the answer for later requests, so a test can print once with good stations and then
    // change what the cloud says. The list is wrapped in a "body" field, as the client expects it.
    void stations(const QString &json) { cloud.on("GET", "pos/kitchens", FakeAnswer::json(200, Json{{"body", parse(json)}})); }
    // Waits for the print call itself. The bytes may still be on their way to the fake printer, so
    // callers follow it with waitForJobs. The order number 9 and the two texts after it are the
    // ones the expected tickets are built with.
    void print(std::vector<Json> order)
    {
        test::await(printKitchenTickets(c.get(), false, std::move(order), listOf(kMenu), QStringLiteral("9"), "Dine-In", "ORD-9",
                                        std::nullopt));
    }
    // Without a log path, or with a file that cannot be opened, the result is an empty string, so
    // a check that the log contains something fails rather than passes.
    QString log() const
    {
        QFile file(Diagnostics::logPath().value_or(QString()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace
#endif

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The class stands outside the Q_MOC_RUN guard
// because moc has to see its slots; a new test must be declared here as well as defined below.
class TestKitchenPrint : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, ahead of the test slots, so the application names are in
    // place before the first Till is built.
    void initTestCase() { test::useAppNames(); }
    void stationRecords_data();
    void stationRecords();
    void routing_data();
    void routing();
    void routingFailures();
    void aLineNamingNoProduct_data();
    void aLineNamingNoProduct();
    void ticketsForTwoStations();
    void stationsFallBack();
    void onlyAListOfStationsIsKept_data();
    void onlyAListOfStationsIsKept();
    void unreachablePrinterIsLoggedAndAnnounced();
    void ticketThatCannotBeBuiltStandsAlone();
    void unclaimedLinesAreAnnounced();
    void nothingToPrint();
};

#ifndef Q_MOC_RUN
void TestKitchenPrint::stationRecords_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected"); // id|name|categories|device|printer per station, ";" between, or "fails"
    // A null answer counts as no stations and does not fail, unlike the map further down.
    QTest::newRow("null") << "null" << "";
    // Numbers lose their fraction (4.9 becomes 4, 7.2 becomes 7), a numeric id becomes text and
    // the device id is trimmed. The empty record is kept as a station with five empty fields,
    // which print as four bars.
    QTest::newRow("full") << R"([{"id":4,"name":"Grill","category_ids":[3,4.9],"printer_device_id":" dev-1 ","printer_id":7.2},{}])"
                          << "4|Grill|3,4|dev-1|7;||||";
    // A device id of blanks alone counts as none, just as a null printer id does.
    QTest::newRow("blank device id") << R"([{"id":"k","printer_device_id":"  ","printer_id":null}])" << "k||||";
    QTest::newRow("not a list") << R"({"id":4})" << "fails";
    QTest::newRow("record not an object") << "[4]" << "fails";
    QTest::newRow("device id as a number") << R"([{"printer_device_id":5}])" << "fails";
    QTest::newRow("category as text") << R"([{"category_ids":["3"]}])" << "fails";
    QTest::newRow("printer id as text") << R"([{"printer_id":"7"}])" << "fails";
}

void TestKitchenPrint::stationRecords()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    if (expected == "fails") {
        // Only the conversion can raise this exception, since parse() ends the run on bad JSON
        // instead of throwing.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, kitchensFromAnswer(parse(answer)));
        return;
    }
    QStringList got;
    for (const Kitchen &k : kitchensFromAnswer(parse(answer))) {
        QStringList cats;
        for (qint64 c : k.categoryIds) {
            cats << QString::number(c);
        }
        got << QStringList{k.id, k.name, cats.join(','), k.printerDeviceId.value_or(""),
                           k.printerId ? QString::number(*k.printerId) : ""}.join('|');
    }
    QCOMPARE(got.join(';'), expected);
}

void TestKitchenPrint::routing_data()
{
    QTest::addColumn<QString>("stations");
    QTest::addColumn<QString>("printers");
    QTest::addColumn<QString>("expected"); // each printer's lines, then the lines no routed printer claims
    const QString ab = R"([{"id":"A"},{"id":"B"}])";
    // With nobody routed, product 9, which is not on the menu, is printed everywhere too. The "-"
    // says that unclaimed lines were not asked for, because not all printers are routed.
    QTest::newRow("no stations, no categories: every printer prints all") << "[]" << ab << "A=p1,p2,p3,p4,p9 B=p1,p2,p3,p4,p9 | -";
    // Category 3 holds products 1 and 4, so A takes those. The second station names no printer and
    // its category 8 routes nothing; B has no categories and gets what A does not claim.
    QTest::newRow("A routed by a station, B takes the rest")
        << R"([{"id":"k1","category_ids":[3],"printer_device_id":"A"},{"id":"k2","category_ids":[8]}])" << ab
        << "A=p1,p4 B=p2,p3,p9 | -";
    // Product 2 is in category 5.7 on the menu, which is read as 5 and so matches A's own
    // category.
    QTest::newRow("printers' own categories") << "[]" << R"([{"id":"A","categoryIds":[5]},{"id":"B"}])"
                                              << "A=p2 B=p1,p3,p4,p9 | -";
    QTest::newRow("two routed printers claim a line")
        << R"([{"id":"k1","category_ids":[3],"printer_device_id":"A"},{"id":"k2","category_ids":[3],"printer_id":12}])"
        << R"([{"id":"A"},{"id":"B","backOffice":{"id":12}}])" << "A=p1,p4 B=p1,p4 | p2,p3,p9";
    // Product 4 is in categories 3 and 4 and goes to both printers. Product 2 is in category 5 and
    // product 9 in none, so they stay unclaimed.
    QTest::newRow("every printer routed: unclaimed lines")
        << R"([{"id":"k1","category_ids":[3],"printer_device_id":"A"},{"id":"k2","category_ids":[4],"printer_device_id":"B"}])"
        << ab << "A=p1,p4 B=p3,p4 | p2,p9";
    // Station k1 names A but lists no categories. A's own category 5 is dropped, which leaves A
    // unrouted: it takes 2, 3 and 9, where its own category would have given it 2 alone.
    QTest::newRow("a station naming a printer overrides its own categories, even empty")
        << R"([{"id":"k1","category_ids":[],"printer_device_id":"A"},{"id":"k2","category_ids":[3],"printer_device_id":"B"}])"
        << R"([{"id":"A","categoryIds":[5]},{"id":"B"}])" << "A=p2,p3,p9 B=p1,p4 | -";
    // The categories of both stations are joined to 3 and 5, so A claims 1, 4 and 2, and B takes
    // the rest.
    QTest::newRow("back-office printer of two stations takes both")
        << R"([{"id":"k1","category_ids":[3],"printer_id":12},{"id":"k2","category_ids":[5],"printer_id":12}])"
        << R"([{"id":"A","backOffice":{"id":12}},{"id":"B"}])" << "A=p1,p2,p4 B=p3,p9 | -";
    // Both records have the id k2; the second replaces the first, so A claims category 4 (products
    // 3 and 4) and not 3. B's kitchen k9 matches no station, so B stays unrouted.
    QTest::newRow("station served by kitchen id; the later station of an id wins")
        << R"([{"id":"k2","category_ids":[3]},{"id":"k2","category_ids":[4]}])" << R"([{"id":"A","kitchenId":"k2"},{"id":"B","kitchenId":"k9"}])"
        << "A=p3,p4 B=p1,p2,p9 | -";
}

void TestKitchenPrint::routing()
{
    QFETCH(QString, stations);
    QFETCH(QString, printers);
    QFETCH(QString, expected);
    const std::vector<ReceiptPrinter> list = printersOf(printers);
    const KitchenRouter router(kitchensFromAnswer(parse(stations)), listOf(kMenu), list);
    const std::vector<Json> order = lines({1, 2, 3, 4, 9});
    QStringList got;
    for (const ReceiptPrinter &p : list) {
        got << p.id + "=" + names(router.linesFor(p, order));
    }
    // Unclaimed lines matter only when each printer is routed; otherwise an unrouted printer has
    // already taken them.
    const QString unclaimed = router.allRouted() ? names(router.unclaimed(order)) : QStringLiteral("-");
    QCOMPARE(got.join(' ') + " | " + unclaimed, expected);
}

void TestKitchenPrint::routingFailures()
{
    const std::vector<ReceiptPrinter> printers = printersOf(R"([{"id":"A","categoryIds":[3]},{"id":"B"}])");
    // A product id given as text is refused, while the kMenu records with a missing or null id are
    // passed over without failing.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, KitchenRouter({}, listOf(R"([{"id":"1"}])"), printers));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, KitchenRouter({}, listOf(R"([{"id":1,"category_ids":3}])"), printers));
    const KitchenRouter routed({}, listOf(kMenu), printers);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, routed.linesFor(printers[0], listOf(R"([{"item":"Tea"}])")));
    // B has no categories of its own, yet it must read product ids to know which lines A claims,
    // so a text id fails here as well.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, routed.linesFor(printers[1], listOf(R"([{"item":{"id":"1"}}])")));
    // A line without an item or a product id is no category's; nobody routed reads no ids.
    QCOMPARE(names(routed.linesFor(printers[1], listOf(R"([{"item":{"name":"Tea"}},{}])"))), QStringLiteral("Tea,"));
    const std::vector<ReceiptPrinter> plain = printersOf(R"([{"id":"A"}])");
    const KitchenRouter unrouted({}, listOf(kMenu), plain);
    // With no printer routed there is nothing to look up, so the same malformed item that failed
    // above passes through as one line.
    QCOMPARE(unrouted.linesFor(plain[0], listOf(R"([{"item":"Tea"}])")).size(), size_t(1));
}

// A line that names no product (an order's line beyond the cart shown) goes to the kitchen as
// the menu product of its name, in any language; with no such product it goes on every kitchen
// printer's ticket, marked, and is never left off them. Without routing it is a line like any
// other.
void TestKitchenPrint::aLineNamingNoProduct_data()
{
    QTest::addColumn<QString>("stations");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected"); // each printer's lines, then the lines no routed printer claims
    QTest::addColumn<bool>("marked");
    const QString routed = R"([{"id":"k1","category_ids":[3],"printer_device_id":"A"},{"id":"k2","category_ids":[5],"printer_device_id":"B"}])";
    QTest::newRow("named as a menu product") << routed << R"({"item":{"name":"Shawarma"}})" << "A=Shawarma B= | -" << false;
    // The Arabic name matches product 2, whose category 5 belongs to B. The line still prints the
    // name it came with.
    QTest::newRow("named in Arabic") << routed << R"({"item":{"name":"فلافل"}})" << "A= B=فلافل | -" << false;
    QTest::newRow("named as nothing on the menu") << routed << R"({"item":{"name":"Mystery"}})" << "A=Mystery B=Mystery | -" << true;
    QTest::newRow("nothing routed") << "[]" << R"({"item":{"name":"Mystery"}})" << "A=Mystery B=Mystery | -" << false;
}

void TestKitchenPrint::aLineNamingNoProduct()
{
    QFETCH(QString, stations);
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QFETCH(bool, marked);
    const std::vector<ReceiptPrinter> list = printersOf(R"([{"id":"A"},{"id":"B"}])");
    const std::vector<Json> menu = listOf(R"([{"id":1,"name":{"en":"Shawarma","ar":"شاورما"},"category_ids":[3]},
                                              {"id":2,"name":{"en":"Falafel","ar":"فلافل"},"category_ids":[5]}])");
    const KitchenRouter router(kitchensFromAnswer(parse(stations)), menu, list);
    // placed() has to run before the lines are shared out: it ties a nameless-id line to a menu
    // product or marks it for all printers. linesFor, unclaimed and the layout below all work on
    // its result.
    const std::vector<Json> order = router.placed({parse(line)});
    QStringList got;
    for (const ReceiptPrinter &p : list) {
        got << p.id + "=" + names(router.linesFor(p, order));
    }
    // Here "-" also covers the case where all printers are routed and nothing is left over.
    const QString unclaimed = router.allRouted() && !router.unclaimed(order).empty() ? names(router.unclaimed(order)) : QStringLiteral("-");
    QCOMPARE(got.join(' ') + " | " + unclaimed, expected);
    // The layout gets the placed lines but not the router, so the mark it prints must travel in
    // the lines themselves.
    const QStringList printed = layoutKitchenTicket(order, "en", "Dine-In", "ORD-9", "A", 576, {}, QDateTime(QDate(2026, 6, 22), QTime(17, 5)))
                                    .textList();
    QCOMPARE(printed.contains(QStringLiteral("** ALL KITCHENS **")), marked);
}

// Each station's printer gets its own ticket: its lines, and the others' lines below them.
void TestKitchenPrint::ticketsForTwoStations()
{
    test::FakeEscPosPrinter grill;
    test::FakeEscPosPrinter cold;
    ReceiptPrinter a = kitchenPrinter("Grill", grill.host(), grill.port());
    ReceiptPrinter b = kitchenPrinter("Cold", cold.host(), cold.port());
    // The two printers differ in width, so a ticket rendered for the wrong printer would not match
    // its expected picture.
    b.widthDots = 384;
    // The cashier printer shares the cold station's port. If it were given a kitchen ticket, the
    // cold printer would count two jobs instead of one.
    ReceiptPrinter front = kitchenPrinter("Front", cold.host(), cold.port());
    front.role = PrinterRole::cashier;
    Till till({front, a, b});
    till.stations(R"([{"id":"k1","category_ids":[3],"printer_device_id":"Grill"},{"id":"k2","category_ids":[5],"printer_device_id":"Cold"}])");
    const std::vector<Json> order = lines({1, 2, 4});
    till.print(order);
    QVERIFY(grill.waitForJobs(1));
    QVERIFY(cold.waitForJobs(1));
    // A short wait gives an unwanted extra job time to arrive before the counts are taken.
    QTest::qWait(50);
    QCOMPARE(grill.jobs().size(), 1);
    QCOMPARE(cold.jobs().size(), 1);

    KitchenTicketOptions options;
    options.orderNo = "9";
    const test::DecodedEscPos grillTicket = test::decodeEscPos(grill.jobs().at(0));
    const test::DecodedEscPos coldTicket = test::decodeEscPos(cold.jobs().at(0));
    QVERIFY2(grillTicket.valid && grillTicket.fedAndCut, qPrintable(grillTicket.problem));
    QVERIFY2(coldTicket.valid && coldTicket.fedAndCut, qPrintable(coldTicket.problem));
    QCOMPARE(grillTicket.image.width(), 576);
    QVERIFY(coldTicket.image.width() < 384); // the 57 mm page at 384 dots' resolution
    QVERIFY(grillTicket.image == test::decodeEscPos(expectedJob(lines({1, 4}), lines({2}), a, options)).image);
    QVERIFY(coldTicket.image == test::decodeEscPos(expectedJob(lines({2}), lines({1, 4}), b, options)).image);
    // Counter-check: a ticket listing all three lines as the grill's own must look different,
    // which shows that the picture comparison notices how lines are divided.
    QVERIFY(!(grillTicket.image == test::decodeEscPos(expectedJob(lines({1, 2, 4}), {}, a, options)).image));
    // Printing also stores the fetched stations, which later prints can fall back on.
    QCOMPARE(till.c->read(kitchensCacheProvider).size(), size_t(2));
    QVERIFY(till.announced().isEmpty());
}

// A failed station fetch falls back on the last fetched stations, then on the station picker's
// list, then on the printers' own categories.
void TestKitchenPrint::stationsFallBack()
{
    test::FakeEscPosPrinter grill;
    test::FakeEscPosPrinter cold;
    const std::vector<ReceiptPrinter> printers{kitchenPrinter("Grill", grill.host(), grill.port()),
                                               kitchenPrinter("Cold", cold.host(), cold.port())};
    const QString stations = R"([{"id":"k1","category_ids":[3],"printer_device_id":"Grill"}])";
    {
        Till till(printers);
        till.stations(stations);
        // Product 1 belongs to the grill's category 3, so the cold printer, left with no lines,
        // gets no ticket. A job there would mean that the routing was lost.
        till.print(lines({1}));
        QVERIFY(grill.waitForJobs(1));
        till.cloud.on("GET", "pos/kitchens", FakeAnswer::json(500, Json::object()));
        till.print(lines({1}));
        QVERIFY(grill.waitForJobs(2));
        QCOMPARE(cold.jobs().size(), 0);
    }
    {
        Till till(printers);
        till.stations(stations);
        // Nothing has been printed on this Till, so only the list loaded here can supply stations
        // once the fetch fails. The portal page arrives with status 200, so the status alone does
        // not make an answer usable.
        test::await(till.c->future(kitchensProvider));
        till.cloud.on("GET", "pos/kitchens", FakeAnswer::text(200, "<html>portal</html>", "text/html"));
        till.print(lines({1}));
        // The fake printers outlive each Till, so their job counts run on from block to block: two
        // jobs before, the third now.
        QVERIFY(grill.waitForJobs(3));
        QTest::qWait(50);
        QCOMPARE(cold.jobs().size(), 0);
    }
    {
        Till till(printers);
        till.cloud.on("GET", "pos/kitchens", FakeAnswer::json(500, Json::object()));
        till.print(lines({1}));
        QVERIFY(grill.waitForJobs(4));
        // This Till has never had a station list and its printers have no categories, so both are
        // unrouted and both print the line.
        QVERIFY(cold.waitForJobs(1));
    }
}

// The stations the tickets route by are kept only from an answer that is a list: an empty
// answer, a null, a map or a portal's page leaves the stations of the last list in place.
void TestKitchenPrint::onlyAListOfStationsIsKept_data()
{
    QTest::addColumn<int>("answer"); // 0 an empty answer, 1 null, 2 an empty map, 3 a portal's page
    QTest::newRow("an empty answer") << 0;
    QTest::newRow("null") << 1;
    QTest::newRow("an empty map") << 2;
    QTest::newRow("a portal's page") << 3;
}

void TestKitchenPrint::onlyAListOfStationsIsKept()
{
    QFETCH(int, answer);
    test::FakeEscPosPrinter grill;
    test::FakeEscPosPrinter cold;
    Till till({kitchenPrinter("Grill", grill.host(), grill.port()), kitchenPrinter("Cold", cold.host(), cold.port())});
    till.stations(R"([{"id":"k1","category_ids":[3],"printer_device_id":"Grill"}])");
    till.print(lines({1}));
    QVERIFY(grill.waitForJobs(1));
    // A copy taken before the answer changes, to be compared with the stored stations after the
    // second print.
    const std::vector<Kitchen> kept = till.c->read(kitchensCacheProvider);
    QCOMPARE(kept.size(), std::size_t(1));
    till.cloud.on("GET", "pos/kitchens", answer == 0   ? FakeAnswer::empty(200)
                                         : answer == 1 ? FakeAnswer::json(200, Json{{"body", nullptr}})
                                         : answer == 2 ? FakeAnswer::json(200, Json{{"body", Json::object()}})
                                                       : FakeAnswer::text(200, "<html>portal</html>", "text/html"));
    till.print(lines({1}));
    QVERIFY(grill.waitForJobs(2));
    QVERIFY(till.c->read(kitchensCacheProvider) == kept);
    // Had the odd answer replaced the stations with an empty list, both printers would be unrouted
    // and the cold one would have printed product 1.
    QCOMPARE(cold.jobs().size(), 0);
}

void TestKitchenPrint::unreachablePrinterIsLoggedAndAnnounced()
{
    test::FakeEscPosPrinter cold;
    Till till({kitchenPrinter("Grill", "127.0.0.1", closedPrinterPort()), kitchenPrinter("Cold", cold.host(), cold.port())});
    till.stations("[]");
    till.print(lines({1, 2}));
    // With no stations both printers get the full order. The failing grill comes first in the
    // list, and the cold ticket must still arrive.
    QVERIFY(cold.waitForJobs(1));
    QCOMPARE(till.announced(), QStringLiteral("Kitchen ticket did not print — Grill (127.0.0.1)"));
    QVERIFY2(till.log().contains("print to Grill (127.0.0.1)"), qPrintable(till.log()));

    // An Arabic till announces it in Arabic.
    till.c->notifier(localeProvider).setLanguage(QStringLiteral("ar"));
    till.print(lines({1, 2}));
    QVERIFY(cold.waitForJobs(2));
    // The English notice stands until the second failure replaces it, so the check is repeated
    // until the Arabic one appears or the time runs out.
    QTRY_COMPARE(till.announced(), QStringLiteral("لم تُطبع تذكرة المطبخ — Grill (127.0.0.1)"));
}

void TestKitchenPrint::ticketThatCannotBeBuiltStandsAlone()
{
    test::FakeEscPosPrinter grill;
    test::FakeEscPosPrinter cold;
    Till till({kitchenPrinter("Grill", grill.host(), grill.port()), kitchenPrinter("Cold", cold.host(), cold.port())});
    till.stations(R"([{"id":"k1","category_ids":[3],"printer_device_id":"Grill"},{"id":"k2","category_ids":[5],"printer_device_id":"Cold"}])");
    // The grill's own line has a note that is not a text: its ticket cannot be built; the cold
    // station, which lists that line only by quantity and name, still prints.
    std::vector<Json> order = lines({1, 2});
    // Product 1 is in category 3, so this is the line that the grill prints in full.
    order[0]["note"] = 5;
    till.print(order);
    QVERIFY(cold.waitForJobs(1));
    QCOMPARE(grill.jobs().size(), 0);
    QCOMPARE(till.announced(), QStringLiteral("Kitchen ticket did not print — Grill (127.0.0.1)"));
    QVERIFY(till.log().contains("print to Grill (127.0.0.1)"));
    // The log keeps the reason beside the printer's name; the announcement gives only the printer.
    QVERIFY(till.log().contains("\"note\" is not a text"));
}

void TestKitchenPrint::unclaimedLinesAreAnnounced()
{
    test::FakeEscPosPrinter grill;
    test::FakeEscPosPrinter cold;
    Till till({kitchenPrinter("Grill", grill.host(), grill.port()), kitchenPrinter("Cold", cold.host(), cold.port())});
    till.stations(R"([{"id":"k1","category_ids":[3],"printer_device_id":"Grill"},{"id":"k2","category_ids":[4],"printer_device_id":"Cold"}])");
    std::vector<Json> order = lines({1, 2, 3, 9});
    // Product 9 is ordered twice so that the announcement shows that it carries quantities:
    // product 2 with 1, product 9 with 2.
    order[3]["qty"] = 2;
    till.print(order);
    QVERIFY(grill.waitForJobs(1));
    QVERIFY(cold.waitForJobs(1));
    QCOMPARE(till.announced(), QStringLiteral("Not on any kitchen ticket: 1 × p2, 2 × p9"));
    QVERIFY(till.log().contains("kitchen tickets: Not on any kitchen ticket: 1 × p2, 2 × p9"));

    // With a printer that takes what nobody claims, nothing is announced.
    test::FakeEscPosPrinter rest;
    Till other({kitchenPrinter("Grill", grill.host(), grill.port()), kitchenPrinter("Rest", rest.host(), rest.port())});
    other.stations(R"([{"id":"k1","category_ids":[3],"printer_device_id":"Grill"}])");
    other.print(order);
    QVERIFY(rest.waitForJobs(1));
    // Rest is named by no station and takes products 2, 3 and 9. The failure of the first Till
    // does not show here, because each Till reads its own container.
    QVERIFY(other.announced().isEmpty());
}

void TestKitchenPrint::nothingToPrint()
{
    test::FakeEscPosPrinter grill;
    ReceiptPrinter off = kitchenPrinter("Off", grill.host(), grill.port());
    // An inactive printer is passed over, which leaves this print with no printer at all.
    off.active = false;
    Till till({off});
    till.stations("[]");
    till.print(lines({1}));
    ReceiptPrinter on = kitchenPrinter("On", grill.host(), grill.port());
    till.c->notifier(printersProvider).commit({on});
    till.print({});
    // The first print had no active printer and the second no lines; either is enough to skip the
    // station request.
    QCOMPARE(till.cloud.requestsTo("GET", "pos/kitchens").size(), size_t(0));
    // A menu product of a wrong form fails the call.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             test::await(printKitchenTickets(till.c.get(), false, lines({1}), listOf(R"([{"id":"1"}])"), std::nullopt,
                                                             "", "", std::nullopt)));
    QTest::qWait(50);
    // Counts connections rather than jobs, so even an opened and abandoned connection would be
    // noticed. The failed call must not have reached the printer either.
    QCOMPARE(grill.connectionCount(), 0);
}
#endif

// Laying out text and drawing pages use Qt's fonts, which need a QGuiApplication. The moc output
// is included after the class because the class is defined in this source file.
CORVANE_TEST_MAIN(TestKitchenPrint, QGuiApplication)
#include "test_kitchen_print.moc"
