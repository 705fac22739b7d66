/*
 * Plays scripted carts through OfflineCartEngine and compares the map it builds with maps worked
 * out by hand. Each pricing_data() row carries a currency, a precision, local prices, a script and
 * the expected map as JSON text. pricing() makes an engine from the row, lets play() apply the
 * script, checks the random line ids and replaces them with "L0", "L1" and so on before comparing.
 * lineMap() and cartMap() write the expected side with the same placeholders, which is what lets
 * the two texts match. lineOperations() drives the engine directly and follows lines as they are
 * added, changed, removed and cleared.
 */
#include "data/pos/offline_cart_engine.h"
#include "support/json_text.h"
#include "support/test_main.h"

#include <QTest>
#include <QUuid>

using namespace corvane;
using test::json;

namespace {

// The money map written by hand.
Json money(double amount, const char *formatted, int precision = 2, const char *currency = "SAR")
{
    // Nothing here derives the text from the amount. Each row states both, so a formatting error
    // in the engine cannot be copied into the expected value.
    return Json{{"formatted", formatted}, {"amount", amount}, {"precision", precision}, {"currency", currency}};
}

// The rows fill this by position, so a new field belongs at the end with a default, or the values
// in the rows shift.
struct Line {
    qint64 qty;
    qint64 productId;
    const char *name;
    Json unit;
    Json total;
    bool overridden;
    // The unit price without the override, options included: Tea at 10 with Large at 2, overridden
    // to 8, has a unit price of 10 and an original of 12.
    Json original;
    Json options = Json();
    Json note = Json();
    bool takeaway = false;
};

// A line map as the cart map writes it; its id is checked apart and written as "L<n>".
Json lineMap(int index, const Line &l)
{
    Json item{{"id", "L" + std::to_string(index)},
              {"qty", l.qty},
              {"item", Json{{"id", l.productId}, {"name", l.name}}},
              {"unitPrice", l.unit},
              {"total", l.total},
              {"is_price_overridden", l.overridden},
              {"original_price", l.original}};
    // Null options or a null note leave the key out altogether, so a built line that carries the
    // key with a null value does not match.
    if (!l.options.is_null()) {
        item["options"] = l.options;
    }
    if (!l.note.is_null()) {
        item["note"] = l.note;
    }
    item["is_takeaway"] = l.takeaway;
    return item;
}

Json cartMap(std::vector<Line> lines, Json subTotal, Json total, Json charges, Json chargesTotal,
             Json discount = Json(), Json customer = Json())
{
    // Starts as an explicit array so that a cart without lines gives an empty list instead of
    // null.
    Json items = Json::array();
    for (size_t i = 0; i < lines.size(); ++i) {
        items.push_back(lineMap(static_cast<int>(i), lines[i]));
    }
    // Unlike a line's options and note, a missing discount or customer stays in the map as null.
    // Taxes are expected to be an empty list in every cart.
    return Json{{"items", items},       {"subTotal", subTotal},         {"total", total},
                {"taxes", Json::array()}, {"charges", charges},         {"chargesTotal", chargesTotal},
                {"discount", discount}, {"customer", customer}};
}

// The menu of every case.
const char *const kMenu = R"([
    {"id": 1, "name": "Tea", "selling_price": 10, "options": [
        {"id": 7, "name": "Size", "values": [{"id": 11, "label": "Large", "price": 2}, {"id": 12, "label": "Small", "price": 0}]},
        {"id": "8", "name": "Milk", "values": [{"id": 21, "label": "Oat", "price": {"amount": 0.5}}]}]},
    {"id": 2, "name": {"en": "Cake", "ar": "كعكة"}, "selling_price": null, "price": {"amount": 7.25}},
    {"id": 3, "name": "Juice", "price": 15},
    {"id": 4, "name": "Water", "selling_price": 0.1},
    {"id": 5, "name": "Old", "price": 1},
    {"id": 5, "price": 2.6},
    {"id": "6", "name": "Text id", "price": 9}
])";

// Applies a script of operations on line indexes: ["add", product, options, qty],
// ["price", i, value], ["note", i, text], ["takeaway", i, flag], ["qty", i, n], ["discount", d],
// ["zone", z], ["customer", c].
void play(OfflineCartEngine &engine, const Json &script)
{
    // Steps run in order and an index means the line's place at that moment, so a step that
    // removes a line shifts the indexes of those after it. An operation name that matches no
    // branch is skipped.
    for (const Json &step : script) {
        const std::string op = step[0];
        // Looked up only by the branches that need a line: for "add" the second element is a
        // product id, and for "discount" it is a map, neither of which is an index. An index past
        // the end throws.
        auto id = [&]() { return engine.lines.at(step[1].get<size_t>()).id; };
        if (op == "add") {
            engine.addItem(step[1].get<qint64>(), step[2], step[3].get<qint64>());
        } else if (op == "price") {
            // A null value drops the override, which is different from an override of 0.
            engine.setPriceOverride(id(), step[2].is_null() ? std::nullopt : std::optional<double>(step[2].get<double>()));
        } else if (op == "note") {
            // Null passes no note at all, while "" is passed on as text. The options row sends ""
            // and still expects no note key in the built line.
            engine.setNote(id(), step[2].is_null() ? std::nullopt : std::optional<QString>(toQString(step[2])));
        } else if (op == "takeaway") {
            engine.setTakeaway(id(), step[2].get<bool>());
        } else if (op == "qty") {
            engine.setQty(id(), step[2].get<qint64>());
        } else if (op == "discount") {
            // Discount, zone and customer are set as plain members with no engine call, so build()
            // has to take them into account when it runs.
            engine.discount = step[1];
        } else if (op == "zone") {
            engine.deliveryZone = step[1];
        } else if (op == "customer") {
            engine.customer = step[1];
        }
    }
}

} // namespace

// Qt Test runs pricing() once for each row of pricing_data(), pairing the two by the _data suffix.
class TestOfflineCartEngine : public QObject {
    Q_OBJECT

private slots:
    // Each case: a currency, a precision, the local prices, a script, and the cart map worked
    // out by hand.
    void pricing_data()
    {
        // Names and types here must match the QFETCH lines in pricing(), and the order must match
        // the values streamed in by the row helper.
        QTest::addColumn<QString>("currency");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QByteArray>("localPrices"); // product id -> price
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("expected");
        const Json none = Json::array();
        const Json zero = money(0, "SAR 0.00");
        auto row = [](const char *name, const char *currency, int precision, const char *local, const char *script,
                      const Json &expected) {
            QTest::newRow(name) << QString::fromUtf8(currency) << precision << QByteArray(local) << QByteArray(script)
                                << dumpJson(expected);
        };

        // Even with no lines, each key is expected, with zero money maps for the sums and null for
        // discount and customer.
        row("empty cart", "SAR", 2, "{}", "[]", cartMap({}, zero, zero, none, zero));

        // Local price beats the menu; selling_price beats price; a money map gives its amount;
        // a product outside the menu has no name and costs 0; a translatable name keeps both
        // languages for the screen to choose.
        row("prices and names", "SAR", 2, R"({"3": 12})",
            R"([["add",1,null,2],["add",2,null,1],["add",3,null,1],["add",99,null,1],["add",5,null,1]])",
            cartMap({{2, 1, "Tea", money(10, "SAR 10.00"), money(20, "SAR 20.00"), false, money(10, "SAR 10.00")},
                     {1, 2, R"({"en":"Cake","ar":"كعكة"})", money(7.25, "SAR 7.25"), money(7.25, "SAR 7.25"), false,
                      money(7.25, "SAR 7.25")},
                     {1, 3, "Juice", money(12, "SAR 12.00"), money(12, "SAR 12.00"), false, money(12, "SAR 12.00")},
                     {1, 99, "", zero, zero, false, zero},
                     {1, 5, "", money(2.6, "SAR 2.60"), money(2.6, "SAR 2.60"), false, money(2.6, "SAR 2.60")}},
                    money(41.85, "SAR 41.85"), money(41.85, "SAR 41.85"), none, zero));

        // Options add their values' prices; an unknown option or value is skipped and costs
        // nothing; an override replaces the base price only.
        row("options and override", "SAR", 2, "{}",
            R"([["add",1,{"7":11,"8":21,"9":1},2],["add",1,{"7":13},1],["add",1,{"7":11},1],["price",2,8],
                ["note",0,"no ice"],["takeaway",0,true],["note",1,""],["qty",1,3]])",
            cartMap({{2, 1, "Tea", money(12.5, "SAR 12.50"), money(25, "SAR 25.00"), false, money(12.5, "SAR 12.50"),
                      json(R"({"7":{"name":"Size","values":[{"label":"Large"}]},"8":{"name":"Milk","values":[{"label":"Oat"}]}})"),
                      "no ice", true},
                     {3, 1, "Tea", money(10, "SAR 10.00"), money(30, "SAR 30.00"), false, money(10, "SAR 10.00")},
                     {1, 1, "Tea", money(10, "SAR 10.00"), money(10, "SAR 10.00"), true, money(12, "SAR 12.00"),
                      json(R"({"7":{"name":"Size","values":[{"label":"Large"}]}})")}},
                    money(65, "SAR 65.00"), money(65, "SAR 65.00"), none, zero));

        // After the override is dropped the price returns to the menu's 15, the flag is false and
        // nothing of the 4 remains.
        row("dropped override", "SAR", 2, "{}", R"([["add",3,null,1],["price",0,4],["price",0,null]])",
            cartMap({{1, 3, "Juice", money(15, "SAR 15.00"), money(15, "SAR 15.00"), false, money(15, "SAR 15.00")}},
                    money(15, "SAR 15.00"), money(15, "SAR 15.00"), none, zero));

        // 10 percent of 45 takes 4.5 and leaves 40.5. The subtotal stays at 45, and the discount's
        // value is the money taken off, not the rate.
        row("percentage discount", "SAR", 2, "{}",
            R"([["add",3,null,3],["discount",{"id":3,"name":"Ten","type":"percentage","value":10}]])",
            cartMap({{3, 3, "Juice", money(15, "SAR 15.00"), money(45, "SAR 45.00"), false, money(15, "SAR 15.00")}},
                    money(45, "SAR 45.00"), money(40.5, "SAR 40.50"), none, zero,
                    Json{{"id", 3}, {"name", "Ten"}, {"value", money(4.5, "SAR 4.50")}}));

        // The kind may come from discount_type, in capitals, and the rate from amount: 25 percent
        // of 45 is 11.25, leaving 33.75.
        row("PERCENT discount_type and amount", "SAR", 2, "{}",
            R"([["add",3,null,3],["discount",{"id":4,"name":"Quarter","discount_type":"PERCENT","amount":25}]])",
            cartMap({{3, 3, "Juice", money(15, "SAR 15.00"), money(45, "SAR 45.00"), false, money(15, "SAR 15.00")}},
                    money(45, "SAR 45.00"), money(33.75, "SAR 33.75"), none, zero,
                    Json{{"id", 4}, {"name", "Quarter"}, {"value", money(11.25, "SAR 11.25")}}));

        // 150 percent of 45 would be 67.5. The discount stops at the subtotal, so 45 is taken and
        // the total is 0, not negative.
        row("percentage above 100 is capped", "SAR", 2, "{}",
            R"([["add",3,null,3],["discount",{"id":5,"name":"Free+","type":"percent","value":150}]])",
            cartMap({{3, 3, "Juice", money(15, "SAR 15.00"), money(45, "SAR 45.00"), false, money(15, "SAR 15.00")}},
                    money(45, "SAR 45.00"), zero, none, zero,
                    Json{{"id", 5}, {"name", "Free+"}, {"value", money(45, "SAR 45.00")}}));

        // The same limit holds for a fixed sum: 50 against a subtotal of 30 is reported as 30.
        row("fixed discount is capped", "SAR", 2, "{}",
            R"([["add",3,null,2],["discount",{"id":6,"name":"Fifty","type":"fixed","value":50}]])",
            cartMap({{2, 3, "Juice", money(15, "SAR 15.00"), money(30, "SAR 30.00"), false, money(15, "SAR 15.00")}},
                    money(30, "SAR 30.00"), zero, none, zero,
                    Json{{"id", 6}, {"name", "Fifty"}, {"value", money(30, "SAR 30.00")}}));

        // A discount without a type or value takes nothing off, yet it still appears in the map,
        // with a null name and a zero value.
        row("discount without kind or value", "SAR", 2, "{}",
            R"([["add",3,null,1],["discount",{"id":7}]])",
            cartMap({{1, 3, "Juice", money(15, "SAR 15.00"), money(15, "SAR 15.00"), false, money(15, "SAR 15.00")}},
                    money(15, "SAR 15.00"), money(15, "SAR 15.00"), none, zero,
                    Json{{"id", 7}, {"name", nullptr}, {"value", zero}}));

        // Fixed discount and a fee: 30 - 5 + 5.
        row("delivery fee as money map", "SAR", 2, "{}",
            R"([["add",3,null,2],["discount",{"id":8,"name":"Five","type":"fixed","value":5}],
                ["zone",{"id":2,"name":"North","fee":{"amount":5}}],["customer",{"id":-4,"name":"Mona"}]])",
            cartMap({{2, 3, "Juice", money(15, "SAR 15.00"), money(30, "SAR 30.00"), false, money(15, "SAR 15.00")}},
                    money(30, "SAR 30.00"), money(30, "SAR 30.00"),
                    Json::array({Json{{"id", "delivery"}, {"name", "North"}, {"amount", money(5, "SAR 5.00")}}}),
                    money(5, "SAR 5.00"), Json{{"id", 8}, {"name", "Five"}, {"value", money(5, "SAR 5.00")}},
                    json(R"({"id":-4,"name":"Mona"})")));

        // A plain number works as a fee too: 15 + 3 = 18. The charge's id is the fixed word
        // "delivery", not the zone's id, and the name falls back to "Delivery".
        row("delivery fee without a zone name", "SAR", 2, "{}", R"([["add",3,null,1],["zone",{"id":2,"fee":3}]])",
            cartMap({{1, 3, "Juice", money(15, "SAR 15.00"), money(15, "SAR 15.00"), false, money(15, "SAR 15.00")}},
                    money(15, "SAR 15.00"), money(18, "SAR 18.00"),
                    Json::array({Json{{"id", "delivery"}, {"name", "Delivery"}, {"amount", money(3, "SAR 3.00")}}}),
                    money(3, "SAR 3.00")));

        // A fee given as text is not read as a number, so there is no charge entry and the total
        // stays 15.
        row("delivery fee as text", "SAR", 2, "{}", R"([["add",3,null,1],["zone",{"id":2,"name":"North","fee":"5"}]])",
            cartMap({{1, 3, "Juice", money(15, "SAR 15.00"), money(15, "SAR 15.00"), false, money(15, "SAR 15.00")}},
                    money(15, "SAR 15.00"), money(15, "SAR 15.00"), none, zero));

        // Amounts stay unrounded; only the texts are fixed to the precision.
        row("no currency, unrounded amount", "", 2, "{}", R"([["add",4,null,3]])",
            cartMap({{3, 4, "Water", money(0.1, "0.10", 2, ""), money(0.30000000000000004, "0.30", 2, ""), false,
                      money(0.1, "0.10", 2, "")}},
                    money(0.30000000000000004, "0.30", 2, ""), money(0.30000000000000004, "0.30", 2, ""), none,
                    money(0, "0.00", 2, "")));

        // The padding is trimmed in the formatted text, but the currency field keeps it as given.
        // The text has three decimals and no thousands separator.
        row("precision 3 and a padded currency", " KWD ", 3, R"({"3": 1234.5})", R"([["add",3,null,1]])",
            cartMap({{1, 3, "Juice", money(1234.5, "KWD 1234.500", 3, " KWD "), money(1234.5, "KWD 1234.500", 3, " KWD "),
                      false, money(1234.5, "KWD 1234.500", 3, " KWD ")}},
                    money(1234.5, "KWD 1234.500", 3, " KWD "), money(1234.5, "KWD 1234.500", 3, " KWD "), none,
                    money(0, "KWD 0.000", 3, " KWD ")));

        // The menu lists product 5 twice. The expected line has the later entry's 2.6 and an empty
        // name, so nothing of the first entry, "Old" at 1, is carried over. The text rounds to 3
        // while the amount stays 2.6.
        row("precision 0", "JPY", 0, "{}", R"([["add",5,null,1]])",
            cartMap({{1, 5, "", money(2.6, "JPY 3", 0, "JPY"), money(2.6, "JPY 3", 0, "JPY"), false,
                      money(2.6, "JPY 3", 0, "JPY")}},
                    money(2.6, "JPY 3", 0, "JPY"), money(2.6, "JPY 3", 0, "JPY"), none, money(0, "JPY 0", 0, "JPY")));
    }
    void pricing()
    {
        QFETCH(QString, currency);
        QFETCH(int, precision);
        QFETCH(QByteArray, localPrices);
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, expected);
        std::map<qint64, double> prices;
        const Json local = parseJson(localPrices).value();
        for (const auto &[id, price] : local.items()) {
            // JSON object keys are text, so the product id is turned back into a number here; a
            // key that does not start with a number throws.
            prices[std::stoll(id)] = price.get<double>();
        }
        OfflineCartEngine engine(prices, currency, json(kMenu), precision);
        play(engine, parseJson(script).value());

        Json cart = engine.build();
        // Line ids: distinct version-4 UUIDs, in line order.
        QStringList ids;
        for (size_t i = 0; i < cart["items"].size(); ++i) {
            // A reference, so that the assignment at the end of the loop changes the cart itself.
            Json &id = cart["items"][i]["id"];
            ids << toQString(id.get<std::string>());
            QCOMPARE(ids.back(), engine.lines.at(i).id);
            // Text that is no UUID parses to a null QUuid, which has no random version, so this
            // also rejects malformed ids.
            QCOMPARE(QUuid::fromString(ids.back()).version(), QUuid::Random);
            // Has to come after the checks above, as it overwrites the real id with the
            // placeholder used by lineMap().
            id = "L" + std::to_string(i);
        }
        // The set drops repeats, so equal sizes mean that no id occurs twice; an empty cart
        // compares 0 with 0.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        QCOMPARE(dumpJson(cart), expected);
        // The read-only amounts agree with the map.
        QCOMPARE(engine.subtotalAmount(), cart["subTotal"]["amount"].get<double>());
        QCOMPARE(engine.totalAmount(), cart["total"]["amount"].get<double>());
        // The delivery fee is the one charge in these carts, so it must equal the charges total.
        // With the fee given as text both are 0.
        QCOMPARE(engine.deliveryFee(), cart["chargesTotal"]["amount"].get<double>());
        QCOMPARE(engine.isEmpty(), cart["items"].empty());
    }

    void lineOperations()
    {
        // No local prices here; the last argument gives product 3 a local id, which its lines are
        // expected to carry as productUuid.
        OfflineCartEngine engine({}, QStringLiteral("SAR"), json(kMenu), 2, {{3, QStringLiteral("local-3")}});
        const QString first = engine.addItem(3);
        const QString second = engine.addItem(3, Json::object(), 2);
        // Adding the same product again makes a second line with its own id instead of raising the
        // first line's quantity.
        QVERIFY(first != second);
        QCOMPARE(engine.lines.size(), size_t(2));
        QCOMPARE(engine.lines[0].productUuid, std::optional<QString>(QStringLiteral("local-3")));
        QCOMPARE(engine.lines[1].qty, qint64(2));
        QCOMPARE(dumpJson(engine.lines[1].options), QByteArray("{}"));

        // An unknown id is ignored: it neither throws nor adds a line, as the line counts further
        // down confirm.
        engine.setQty(QStringLiteral("unknown"), 5);
        engine.setNote(QStringLiteral("unknown"), QStringLiteral("x"));
        engine.setQty(second, 4);
        QCOMPARE(engine.lines[1].qty, qint64(4));
        // A note of spaces is stored as given, neither trimmed nor turned into no note.
        engine.setNote(first, QStringLiteral("  "));
        QCOMPARE(engine.lines[0].note, std::optional<QString>(QStringLiteral("  ")));
        // A quantity of 0 removes the line, and the second line moves up to index 0. A negative
        // quantity, tried below, does the same.
        engine.setQty(first, 0);
        QCOMPARE(engine.lines.size(), size_t(1));
        QCOMPARE(engine.lines[0].id, second);
        engine.setQty(second, -1);
        QVERIFY(engine.isEmpty());

        engine.addItem(1, json(R"({"7":11})"), 1);
        engine.discount = json(R"({"id":1,"type":"fixed","value":1})");
        engine.deliveryZone = json(R"({"id":1,"fee":2})");
        engine.customer = json(R"({"id":1})");
        engine.remove(engine.lines[0].id);
        QVERIFY(engine.isEmpty());
        // Removing the last line leaves the discount in place; it takes clear(), called below, to
        // drop it along with the zone and the customer.
        QVERIFY(engine.discount);
        // Adds a line again so that clear() has both lines and cart details to drop.
        engine.addItem(1);
        engine.clear();
        QVERIFY(engine.isEmpty());
        QVERIFY(!engine.discount && !engine.deliveryZone && !engine.customer);
    }
};

// The .moc include has to follow because the Q_OBJECT class is declared in this .cpp and not in a
// header.
CORVANE_TEST_MAIN(TestOfflineCartEngine, QCoreApplication)
#include "test_offline_cart_engine.moc"
