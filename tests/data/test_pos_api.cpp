/*
 * Runs PosApi operations against a fake cloud and compares, as JSON text, both the request the
 * cloud recorded and the value the operation gave back. The single-request operations go through
 * one table: each row names an operation, run() turns that name into a call, and requests() checks
 * the method, path, query, body and answer. Further tests cover unreadable answers, refusals and
 * the flows that decide between several requests, and two tests use a register cloud that keeps
 * state between calls. The cloud is shared state, rebuilt before each test row, so a PosApi must
 * be made after that, from the current base URL.
 */
#include "data/register/pos_api.h"
#include "data/remote/api_client.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"
#include "support/test_main.h"

#include <QTest>
#include <QUrl>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;
using test::RecordedRequest;

namespace {

// The parse result is unwrapped without a test, so every fixture passed here has to be valid JSON.
Json json(const QByteArray &text)
{
    return parseJson(text).value();
}

// Comparing dumped text instead of values makes the tests strict about key order and number kind:
// 100.0 and 100 are different texts, so a body sent with an integer where a double is expected
// fails.
QByteArray text(const Json &value)
{
    return dumpJson(value);
}

// The list is wrapped as one JSON array, so an empty list reads as "[]" and stays distinct from
// the "none" of an absent value.
QByteArray text(const std::vector<Json> &values)
{
    return dumpJson(Json(values));
}

// "none" is not JSON, so an absent value cannot be confused with a JSON null, which would dump as
// "null".
QByteArray text(const std::optional<Json> &value)
{
    return value ? dumpJson(*value) : QByteArray("none");
}

// Ids that need encoding in a path.
const QString kCart = QStringLiteral("c a/t");
// Left raw, the `?` would begin the query, just as the `/` in the cart id would split a path
// segment and the `#` in the order key would begin a fragment. The expected paths therefore hold
// %3F, %2F and %23.
const QString kLine = QStringLiteral("l?1");
const Json kOrderKey = "R/1#";

// One answer for every request of the table: a wrapped map that holds an order list, a page,
// a session and a cart, so each operation shows how it reads its answer.
const QByteArray kAnswer = R"({"body":{"id":5,"orders":[{"id":1},2],"data":[{"id":2}],"session":{"id":9},"cart":{"items":[]}}})";
// The same map as in kAnswer without its `body` wrapper. An operation that reads a map is expected
// to give exactly this, which shows that the wrapper is taken off and that nothing inside is
// picked out or dropped.
const QByteArray kMap = R"({"id":5,"orders":[{"id":1},2],"data":[{"id":2}],"session":{"id":9},"cart":{"items":[]}})";

// Runs one operation by name and gives its answer as text ("none" for none).
QByteArray run(const PosApi &api, const QString &op)
{
    // Stands for a map built by the caller. Operations that take one are expected to send it as it
    // is, which the table checks against `{"k":1}`.
    const Json body{{"k", 1}};
    if (op == "getCart") return text(test::await(api.getCart(kCart)));
    if (op == "addItem") return text(test::await(api.addItem(kCart, 3, 2, json(R"({"7":11})"))));
    if (op == "addItem no options") return text(test::await(api.addItem(kCart, 3, 1)));
    // An empty options map must produce the same request as no options at all, so its row expects
    // a body without an `options` key.
    if (op == "addItem empty options") return text(test::await(api.addItem(kCart, 3, 1, Json::object())));
    if (op == "updateItem") return text(test::await(api.updateItem(kCart, kLine, 4)));
    if (op == "setItemPrice") return text(test::await(api.setItemPrice(kCart, kLine, 8.5)));
    if (op == "setItemPrice none") return text(test::await(api.setItemPrice(kCart, kLine, std::nullopt)));
    if (op == "setItemNote") return text(test::await(api.setItemNote(kCart, kLine, QStringLiteral(" no ice "))));
    if (op == "setItemNote empty") return text(test::await(api.setItemNote(kCart, kLine, QString())));
    if (op == "setItemTakeaway") return text(test::await(api.setItemTakeaway(kCart, kLine, true)));
    if (op == "removeItem") return text(test::await(api.removeItem(kCart, kLine)));
    if (op == "clearCart") return text(test::await(api.clearCart(kCart)));
    if (op == "setOrderType") return text(test::await(api.setOrderType(kCart, QStringLiteral("dine_in"))));
    if (op == "addCustomer") return text(test::await(api.addCustomer(kCart, 12)));
    if (op == "removeCustomer") return text(test::await(api.removeCustomer(kCart)));
    if (op == "setDeliveryZone") return text(test::await(api.setDeliveryZone(kCart, 4)));
    if (op == "applyDiscount") return text(test::await(api.applyDiscount(kCart, 6)));
    if (op == "removeDiscount") return text(test::await(api.removeDiscount(kCart)));
    if (op == "applyVoucher") return text(test::await(api.applyVoucher(kCart, QStringLiteral("SAVE10"))));
    if (op == "configuration") return text(test::await(api.configuration(kCart, 2)));
    if (op == "menuItems") return text(test::await(api.menuItems(kCart, 3)));
    if (op == "activeOrders") return text(test::await(api.activeOrders(2)));
    if (op == "activeOrders no branch") return text(test::await(api.activeOrders(std::nullopt)));
    if (op == "upcomingOrders") return text(test::await(api.upcomingOrders(2)));
    if (op == "completedOrders") return text(test::await(api.completedOrders(2)));
    if (op == "showOrder") return text(test::await(api.showOrder(kOrderKey)));
    if (op == "editOrder") return text(test::await(api.editOrder(kCart, 41)));
    if (op == "submitOrder") return text(test::await(api.submitOrder(kCart, body)));
    if (op == "updateOrder") return text(test::await(api.updateOrder(kCart, kOrderKey, body)));
    if (op == "addOrderRound") return text(test::await(api.addOrderRound(41, body)));
    if (op == "moveToNextStatus") return text(test::await(api.moveToNextStatus(kOrderKey)));
    if (op == "markServed") return text(test::await(api.markServed(41)));
    if (op == "paymentMeta") return text(test::await(api.paymentMeta(41)));
    if (op == "storePayment") return text(test::await(api.storePayment(41, body)));
    if (op == "cancelOrder") return text(test::await(api.cancelOrder(41, body)));
    if (op == "refundOrder") return text(test::await(api.refundOrder(41, body)));
    if (op == "reasons") return text(test::await(api.reasons(QStringLiteral("refund"))));
    if (op == "currentSession") return text(test::await(api.currentSession(7, 2)));
    if (op == "openSession") return text(test::await(api.openSession(body)));
    if (op == "registers") return text(test::await(api.registers()));
    if (op == "createRegister") return text(test::await(api.createRegister(body)));
    if (op == "sessionFormMeta") return text(test::await(api.sessionFormMeta(std::nullopt)));
    // The register id is given as JSON text here, while its row expects
    // `filters[pos_register_id]=7`: the value goes into the query without JSON quotes.
    if (op == "openSessionsFor") return text(test::await(api.openSessionsFor("7")));
    if (op == "sessionShow") return text(test::await(api.sessionShow("s/1")));
    if (op == "closingPreview") return text(test::await(api.closingPreview(9)));
    if (op == "closeSession") return text(test::await(api.closeSession(9, 100.5, 20.0, QStringLiteral(" short "))));
    // Two optional parts are missing in different ways, one as nullopt and one as a text of
    // spaces, and both must leave their keys out of the body. The integer 100 also has to arrive
    // as 100.0.
    if (op == "closeSession blank reason")
        return text(test::await(api.closeSession(9, 100, std::nullopt, QStringLiteral("   "))));
    if (op == "cashMovement") return text(test::await(api.cashMovement(body)));
    if (op == "tablesViewer") return text(test::await(api.tablesViewer(2)));
    if (op == "tableDetail") return text(test::await(api.tableDetail(5)));
    if (op == "getMergeMeta") return text(test::await(api.getMergeMeta(5)));
    if (op == "searchCustomers") return text(test::await(api.searchCustomers(QStringLiteral("Mo na"))));
    if (op == "createCustomer") return text(test::await(api.createCustomer(body)));
    if (op == "branchDetail") return text(test::await(api.branchDetail(2)));
    // From here on the operations give no value, so they are only awaited and control falls
    // through to the final "none". A name that matches no branch throws instead, so a misspelt row
    // cannot pass as an operation without an answer.
    if (op == "mergeTable") test::await(api.mergeTable(5, body));
    else if (op == "splitTable") test::await(api.splitTable(5));
    else if (op == "transferTable") test::await(api.transferTable(5, 6));
    else if (op == "makeTableAvailable") test::await(api.makeTableAvailable(5));
    else if (op == "reserveTable") test::await(api.reserveTable(5));
    else if (op == "assignTableWaiter") test::await(api.assignTableWaiter(5, Json(3)));
    else if (op == "assignTableWaiter none") test::await(api.assignTableWaiter(5, std::nullopt));
    else throw std::logic_error("unknown operation");
    return "none";
}

// Decodes the whole query at once to keep the table readable. That loses the difference between a
// separator and an encoded `&` inside a value, so the encoding itself is checked on the raw query
// in searchAsksForOnePage().
QString decodedQuery(const RecordedRequest &request)
{
    return QUrl::fromPercentEncoding(request.rawQuery);
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in `_data` supplies the rows for
// the slot with the same name before it, and init() and cleanup() surround each row. Helpers must
// stay outside the slots section, or they would be taken for tests.
class TestPosApi : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCloud> cloud;

    // Builds a new client on each call, bound to the cloud of the current row. The default here is
    // showOnly, the lenient mode, whereas PosApi's own default is to decide; a test of strict
    // reading must pass `decide` or construct PosApi itself. The text "crv" is what requests()
    // expects back in the X-Tenant header.
    PosApi api(PosApi::Answers answers = PosApi::Answers::showOnly) const
    {
        return PosApi(ApiClient(cloud->baseUrl(), QStringLiteral("en"), QStringLiteral("crv"), {}), answers);
    }

private slots:
    // A new cloud for each row means no routes and no recorded requests carry over, which the
    // checks for exactly one request or for none rely on.
    void init() { cloud = std::make_unique<FakeCloud>(); }
    void cleanup() { cloud.reset(); }

    // Each operation: its method, its raw path (segments encoded), its query, its body (none:
    // no body at all) and how it reads the one shared answer.
    void requests_data()
    {
        // The order of these columns is the order in which the `row` helper streams its values,
        // and the names are those fetched in requests(). A new column has to be added in all three
        // places.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("answer");

        // Serves two columns: as a body it means that nothing may be sent, as an answer it is what
        // run() gives for an operation without a value.
        const QByteArray none = "none";
        // A POST or PATCH with nothing to say still sends an empty map, unlike the DELETE rows,
        // which expect no body at all.
        const QByteArray empty = "{}";
        const QByteArray k = R"({"k":1})";
        const QByteArray cart = "cart/c%20a%2Ft";
        const QByteArray line = cart + "/items/l%3F1";
        // The shared answer holds `"orders":[{"id":1},2]`, and the expected list has only the
        // first entry: the bare 2 is not a map and is dropped. The `page` list comes from the
        // `data` key of the same answer, so each row also shows which key its operation reads.
        const QByteArray orders = R"([{"id":1}])";
        const QByteArray page = R"([{"id":2}])";
        // The operation name is used twice, as the row's label in the test report and as the value
        // that run() matches, so the two cannot drift apart.
        auto row = [](const char *op, const char *method, QByteArray path, const char *query, QByteArray body,
                      QByteArray answer) {
            QTest::newRow(op) << QString::fromLatin1(op) << QByteArray(method) << path << QString::fromUtf8(query)
                              << body << answer;
        };

        row("getCart", "GET", cart, "", none, kMap);
        row("addItem", "POST", cart + "/items", "", QByteArray(R"({"product_id":3,"qty":2,"options":{"7":11}})"), kMap);
        row("addItem no options", "POST", cart + "/items", "", QByteArray(R"({"product_id":3,"qty":1})"), kMap);
        row("addItem empty options", "POST", cart + "/items", "", QByteArray(R"({"product_id":3,"qty":1})"), kMap);
        row("updateItem", "PUT", line, "", QByteArray(R"({"qty":4})"), kMap);
        row("setItemPrice", "PUT", line, "", QByteArray(R"({"price_override":8.5})"), kMap);
        // Having no price is sent as an explicit null. Leaving the key out would give the body
        // `{}`, which says nothing about the price.
        row("setItemPrice none", "PUT", line, "", QByteArray(R"({"price_override":null})"), kMap);
        row("setItemNote", "PUT", line, "", QByteArray(R"({"note":" no ice "})"), kMap);
        // An empty note becomes null, while the row above keeps the spaces around " no ice ":
        // notes on a line are sent untrimmed, unlike the reason given to closeSession.
        row("setItemNote empty", "PUT", line, "", QByteArray(R"({"note":null})"), kMap);
        row("setItemTakeaway", "PUT", line, "", QByteArray(R"({"is_takeaway":true})"), kMap);
        row("removeItem", "DELETE", line, "", none, kMap);
        row("clearCart", "DELETE", cart + "/clear", "", none, kMap);
        row("setOrderType", "POST", cart + "/order-types/dine_in", "", empty, kMap);
        row("addCustomer", "POST", cart + "/customers/12", "", empty, kMap);
        row("removeCustomer", "DELETE", cart + "/customers", "", none, kMap);
        row("setDeliveryZone", "POST", cart + "/delivery-zones/4", "", empty, kMap);
        row("applyDiscount", "POST", cart + "/discounts/6", "", empty, kMap);
        row("removeDiscount", "DELETE", cart + "/discounts", "", none, kMap);
        row("applyVoucher", "POST", cart + "/vouchers", "", QByteArray(R"({"code":"SAVE10"})"), kMap);
        row("configuration", "GET", QByteArray("pos/viewer/c%20a%2Ft/configuration"), "branch_id=2", none, kMap);
        row("menuItems", "GET", QByteArray("pos/viewer/c%20a%2Ft/menu-items/3"), "", none, kMap);
        row("activeOrders", "GET", QByteArray("orders/active"), "branch_id=2&include_dine_in=1", none, orders);
        // Without a branch the `branch_id` parameter disappears altogether instead of being sent
        // empty; the dine-in flag stays.
        row("activeOrders no branch", "GET", QByteArray("orders/active"), "include_dine_in=1", none, orders);
        row("upcomingOrders", "GET", QByteArray("orders/upcoming"), "branch_id=2", none, orders);
        row("completedOrders", "GET", QByteArray("orders"), "filters[status]=completed&filters[branch_id]=2", none, orders);
        row("showOrder", "GET", QByteArray("orders/R%2F1%23/show"), "", none, kMap);
        row("editOrder", "GET", QByteArray("orders/c%20a%2Ft/41/edit"), "", none, kMap);
        row("submitOrder", "POST", QByteArray("orders/c%20a%2Ft"), "", k, kMap);
        row("updateOrder", "PUT", QByteArray("orders/c%20a%2Ft/R%2F1%23/update"), "", k, kMap);
        row("addOrderRound", "POST", QByteArray("orders/41/rounds"), "", k, kMap);
        row("moveToNextStatus", "PATCH", QByteArray("orders/R%2F1%23/move-to-next-status"), "", empty, kMap);
        row("markServed", "PATCH", QByteArray("orders/41/mark-served"), "", empty, kMap);
        row("paymentMeta", "GET", QByteArray("orders/41/payments/meta"), "", none, kMap);
        row("storePayment", "POST", QByteArray("orders/41/payments"), "", k, kMap);
        row("cancelOrder", "POST", QByteArray("orders/41/cancel"), "", k, kMap);
        row("refundOrder", "POST", QByteArray("orders/41/refund"), "", k, kMap);
        // The asked type is not part of the query, because the filtering happens after the answer
        // is read. The only entry under `data` is `{"id":2}`, which has no type, so nothing is
        // left and the expected answer is an empty list.
        row("reasons", "GET", QByteArray("reasons"), "per_page=100", none, QByteArray("[]"));
        // The result is the id inside `session`, which is 9, and not the outer `id`, which is 5.
        // The two differ in the shared answer so that reading the wrong one shows.
        row("currentSession", "GET", QByteArray("pos/sessions/current"), "register_id=7&branch_id=2", none, QByteArray("9"));
        row("openSession", "POST", QByteArray("pos/sessions/open"), "", k, kMap);
        row("registers", "GET", QByteArray("pos/registers"), "", none, page);
        row("createRegister", "POST", QByteArray("pos/registers"), "", k, kMap);
        row("sessionFormMeta", "GET", QByteArray("pos/sessions/form/meta"), "", none, kMap);
        row("openSessionsFor", "GET", QByteArray("pos/sessions"), "filters[status]=open&filters[pos_register_id]=7&per_page=5", none, page);
        row("sessionShow", "GET", QByteArray("pos/sessions/s%2F1"), "", none, kMap);
        row("closingPreview", "GET", QByteArray("pos/sessions/9/closing-preview"), "", none, kMap);
        // The reason goes in as " short " and must be sent as "short". Both amounts are sent as
        // doubles, so 20.0 keeps its fraction in the text.
        row("closeSession", "PUT", QByteArray("pos/sessions/9/close"), "", QByteArray(R"({"declared_cash":100.5,"carry_forward_amount":20.0,"discrepancy_reason":"short"})"), kMap);
        row("closeSession blank reason", "PUT", QByteArray("pos/sessions/9/close"), "", QByteArray(R"({"declared_cash":100.0})"), kMap);
        row("cashMovement", "POST", QByteArray("pos/cash-movements"), "", k, kMap);
        row("tablesViewer", "GET", QByteArray("tables/viewer"), "branch_id=2", none, kMap);
        row("tableDetail", "GET", QByteArray("tables/viewer/5"), "", none, kMap);
        row("getMergeMeta", "GET", QByteArray("tables/viewer/5/merge/meta"), "", none, kMap);
        row("mergeTable", "POST", QByteArray("tables/viewer/5/merge"), "", k, none);
        row("splitTable", "POST", QByteArray("tables/viewer/5/split"), "", empty, none);
        row("transferTable", "POST", QByteArray("tables/viewer/5/transfer"), "", QByteArray(R"({"target_table_id":6})"), none);
        row("makeTableAvailable", "PATCH", QByteArray("tables/viewer/5/make-available"), "", empty, none);
        row("reserveTable", "PATCH", QByteArray("tables/viewer/5/reserve"), "", empty, none);
        row("assignTableWaiter", "PATCH", QByteArray("tables/viewer/5/assign-waiter"), "", QByteArray(R"({"waiter_id":3})"), none);
        // As with the price, having no waiter is an explicit null in the body and not a missing
        // key.
        row("assignTableWaiter none", "PATCH", QByteArray("tables/viewer/5/assign-waiter"), "", QByteArray(R"({"waiter_id":null})"), none);
        row("searchCustomers", "GET", QByteArray("customers"), "filters[search]=Mo na&per_page=20", none, page);
        row("createCustomer", "POST", QByteArray("customers"), "", k, kMap);
        row("branchDetail", "GET", QByteArray("branches/2"), "", none, kMap);
    }
    void requests()
    {
        QFETCH(QString, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, answer);
        cloud->onPrefix("*", QString(), [](const RecordedRequest &) {
            return FakeAnswer::json(200, json(kAnswer));
        });

        QCOMPARE(run(api(), op), answer);
        // Each operation in the table must cost exactly one request. A hidden second call, for
        // example to fetch another page, would fail here even if the answer were right.
        QCOMPARE(cloud->requests().size(), size_t(1));
        const RecordedRequest &request = cloud->lastRequest();
        QCOMPARE(request.method, method);
        QCOMPARE(request.apiPath, path);
        QCOMPARE(decodedQuery(request), query);
        QCOMPARE(request.header("X-Tenant").value_or(""), QByteArray("crv"));
        // A request without a body must not announce a content type either. This keeps "no body"
        // apart from the empty map `{}`, which is compared as JSON in the other branch.
        if (body == "none") {
            QVERIFY2(request.body.isEmpty(), request.body.constData());
            QVERIFY(!request.hasHeader("Content-Type"));
        } else {
            QCOMPARE(text(request.json()), body);
        }
    }

    // Answers that are not what an operation reads give empty values to what only shows them;
    // the reads that decide (the cart, the session lookup, and every map read of a PosApi whose
    // answers decide) fail as not read.
    void answersThatAreNotMaps()
    {
        // This is valid JSON with a success status, so only its shape is wrong: it is a list where
        // a map is expected, and its entries are not maps.
        cloud->onPrefix("*", QString(), [](const RecordedRequest &) { return FakeAnswer::json(200, json("[1,2]")); });
        const PosApi reader = api();
        QCOMPARE(text(test::await(reader.updateItem(kCart, kLine, 2))), QByteArray("{}"));
        QCOMPARE(text(test::await(reader.activeOrders(std::nullopt))), QByteArray("[]"));
        QCOMPARE(text(test::await(reader.configuration(kCart))), QByteArray("{}"));
        // This reader was built as showOnly and the read still fails, because an empty cart made
        // up from an unreadable answer could be acted on. The session lookup on the next line
        // follows the same rule.
        QVERIFY(test::awaitFailure<CloudNotRead>(reader.getCart(kCart)));
        QVERIFY(test::awaitFailure<CloudNotRead>(reader.currentSession(7, std::nullopt)));
        QVERIFY(test::awaitFailure<CloudNotRead>(api(PosApi::Answers::decide).configuration(kCart)));

        // The first catch-all answers every request, so it is removed before another one is set;
        // the reads below must see only the second answer.
        cloud->clearRoutes();
        cloud->onPrefix("*", QString(), [](const RecordedRequest &) {
            return FakeAnswer::json(200, json(R"({"rows":[{"id":1}],"session":null})"));
        });
        QCOMPARE(text(test::await(reader.upcomingOrders(std::nullopt))), QByteArray("[]"));
        // Compare the failure above: here the cloud says plainly that `session` is null, which is
        // a real answer meaning no session, so the result is "none" and not an error.
        QCOMPARE(text(test::await(reader.currentSession(7, std::nullopt))), QByteArray("none"));
        // Works on a map already at hand and sends no request. Entries that are not maps, like the
        // 3, are dropped, and a missing key gives an empty list.
        QCOMPARE(text(PosApi::pendingCarryForward(json(R"({"pending_carry_forward":[{"id":1},3]})"))),
                 QByteArray(R"([{"id":1}])"));
        QCOMPARE(text(PosApi::pendingCarryForward(json("{}"))), QByteArray("[]"));
    }

    // Every read decides unless its caller names it as showing only: a captive portal's page
    // where a read was asked for is no read for the first (CloudNotRead) and an empty value for
    // the second.
    void everyReadDecidesUnlessShownOnly_data()
    {
        QTest::addColumn<QString>("op");
        // Each name must be one that run() knows, since an unknown one throws logic_error and not
        // CloudNotRead. getCart and currentSession do not belong here: they fail in showOnly mode
        // too, so the second half of the test could not hold for them.
        for (const char *op : {"configuration", "menuItems", "activeOrders", "upcomingOrders", "completedOrders", "showOrder",
                               "paymentMeta", "reasons", "sessionFormMeta", "sessionShow", "closingPreview", "tablesViewer",
                               "tableDetail", "getMergeMeta", "branchDetail"}) {
            QTest::newRow(op) << QString::fromLatin1(op);
        }
    }
    void everyReadDecidesUnlessShownOnly()
    {
        QFETCH(QString, op);
        cloud->onPrefix("*", QString(), [](const RecordedRequest &) {
            // The status is 200, so nothing in the status tells this page from an answer of the
            // cloud; only the content does.
            return FakeAnswer::text(200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html");
        });
        // Constructed without the Answers argument on purpose: this is what pins the default to
        // deciding. Going through api() would pass showOnly.
        const PosApi decides(ApiClient(cloud->baseUrl(), QStringLiteral("en"), QStringLiteral("crv"), {}));
        QVERIFY_THROWS_EXCEPTION(CloudNotRead, run(decides, op));
        const QByteArray shown = run(api(PosApi::Answers::showOnly), op);
        // Reads of a map give "{}" and reads of a list give "[]", so either is accepted. "none" is
        // not, because the caller must get something it can show.
        QVERIFY2(shown == "{}" || shown == "[]", shown.constData());
    }

    // A refusal reaches the caller as the client's ApiException, unchanged.
    void failuresPassUnchanged()
    {
        cloud->onPrefix("*", QString(), [](const RecordedRequest &) {
            return FakeAnswer::json(422, json(R"({"message":"Nope","errors":{"qty":["Too many"]}})"));
        });
        const auto failure = test::awaitFailure<ApiException>(api().updateItem(kCart, kLine, 99));
        QVERIFY(failure);
        QCOMPARE(failure->statusCode(), std::optional<int>(422));
        // The answer carries both a general message and a field error, and the field's text is
        // expected to win: "Too many", not "Nope".
        QCOMPARE(failure->message(), QStringLiteral("Too many"));
        // One operation without a value and one that gives a list, both through the lenient api().
        // Being lenient covers only answers that cannot be read; a refusal must still reach the
        // caller.
        QVERIFY(test::awaitFailure<ApiException>(api().splitTable(5)));
        QVERIFY(test::awaitFailure<ApiException>(api().reasons(QStringLiteral("refund"))));
    }

    void reasonsKeepTheirTypeInOrder()
    {
        // The type may be plain text or a map whose `id` holds it, so entries 1, 3 and 6 match
        // "refund". Entry 2 has another type, 4 has none and 5 has null, and all three are left
        // out. The matches keep the cloud's order and their original form.
        cloud->on("GET", "reasons", FakeAnswer::json(200, json(R"({"data":[
            {"id":1,"type":"refund"},{"id":2,"type":"cancellation"},{"id":3,"type":{"id":"refund","name":"Refund"}},
            {"id":4},{"id":5,"type":null},{"id":6,"type":"refund"}]})")));
        QCOMPARE(text(test::await(api().reasons(QStringLiteral("refund")))),
                 QByteArray(R"([{"id":1,"type":"refund"},{"id":3,"type":{"id":"refund","name":"Refund"}},{"id":6,"type":"refund"}])"));
        QCOMPARE(cloud->requests().size(), size_t(1));
    }

    void searchAsksForOnePage()
    {
        // The pagination says there are four pages, yet only the first may be asked for.
        cloud->on("GET", "customers", FakeAnswer::json(200, json(R"({"data":[{"id":1}],"pagination":{"current_page":1,"last_page":4}})")));
        QCOMPARE(text(test::await(api().searchCustomers(QStringLiteral("a&b")))), QByteArray(R"([{"id":1}])"));
        QCOMPARE(cloud->requests().size(), size_t(1));
        // Checked on the raw text because the `&` of the search term must be sent as %26; sent
        // raw, it would end the value after "a" and begin a new parameter.
        QCOMPARE(cloud->lastRequest().rawQuery, QByteArray("filters%5Bsearch%5D=a%26b&per_page=20"));
    }

    void resolveSession_data()
    {
        QTest::addColumn<QByteArray>("configuration");
        QTest::addColumn<QString>("askedRegister"); // empty: no request
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("number") << QByteArray(R"({"register_id":7})") << "7" << QByteArray(R"({"register":7,"session":9})");
        // The register id has two uses. The request needs a whole number, so 7.9 is asked as 7,
        // while the caller gets the configuration's value back untouched, here 7.9. The next row
        // shows the same for text: asked as 7, returned as "7".
        QTest::newRow("fraction") << QByteArray(R"({"register_id":7.9})") << "7" << QByteArray(R"({"register":7.9,"session":9})");
        QTest::newRow("text") << QByteArray(R"({"register_id":"7"})") << "7" << QByteArray(R"({"register":"7","session":9})");
        QTest::newRow("absent") << QByteArray("{}") << "" << QByteArray(R"({"register":null,"session":null})");
        QTest::newRow("null") << QByteArray(R"({"register_id":null})") << "" << QByteArray(R"({"register":null,"session":null})");
        // A value that cannot be read as a number counts as no register: no request is made, and
        // "abc" is not handed back either.
        QTest::newRow("not a number") << QByteArray(R"({"register_id":"abc"})") << "" << QByteArray(R"({"register":null,"session":null})");
    }
    void resolveSession()
    {
        QFETCH(QByteArray, configuration);
        QFETCH(QString, askedRegister);
        QFETCH(QByteArray, answer);
        cloud->on("GET", "pos/sessions/current", FakeAnswer::json(200, json(R"({"session":{"id":9}})")));
        const RegisterSession ids = test::await(api().resolveSession(json(configuration), 2));
        // An absent id is turned into a JSON null so that both ids can be compared in one text.
        const Json got{{"register", ids.registerId.value_or(Json())}, {"session", ids.sessionId.value_or(Json())}};
        QCOMPARE(text(got), answer);
        // With no request recorded there is no last request to look at, so this case has to be
        // kept apart from the query checks.
        if (askedRegister.isEmpty()) {
            QVERIFY(cloud->requests().empty());
        } else {
            QCOMPARE(cloud->lastRequest().queryValue("register_id"), askedRegister);
            QCOMPARE(cloud->lastRequest().queryValue("branch_id"), QStringLiteral("2"));
        }
    }

    // Opening a session without a register takes the first register of the till's branch, and
    // creates one only when the branch has none.
    void openSessionExplicit_data()
    {
        QTest::addColumn<QByteArray>("registers");
        QTest::addColumn<QByteArray>("givenRegister"); // empty: none
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QByteArray>("openBody");
        QTest::addColumn<QByteArray>("result");
        // Register 1 belongs to another branch, and registers 2 and 3 both belong to branch 2, one
        // through a nested `branch` map and one through `branch_id`. The choice must be 2: the
        // first match in list order, whichever form names the branch.
        const QByteArray list = R"({"data":[{"id":1,"branch_id":1},{"id":2,"branch":{"id":2}},{"id":3,"branch_id":2}]})";
        // The 40 is the id that the fake answer to `POST pos/registers` gives, so this body proves
        // that the session is opened on the register just created.
        const QByteArray openOn40 = R"({"branch_id":2,"pos_register_id":40,"opening_float":50.0,"notes":"Morning"})";
        const QStringList create{"GET pos/registers", "POST pos/registers", "POST pos/sessions/open"};
        // A given register skips the list request, and its id is passed on with its JSON type
        // kept, here as text.
        QTest::newRow("given register") << list << QByteArray(R"("r-9")") << QStringList{"POST pos/sessions/open"}
                                        << QByteArray(R"({"branch_id":2,"pos_register_id":"r-9","opening_float":50.0,"notes":"Morning"})")
                                        << QByteArray(R"(["r-9",77])");
        QTest::newRow("first of the branch") << list << QByteArray() << QStringList{"GET pos/registers", "POST pos/sessions/open"}
                                             << QByteArray(R"({"branch_id":2,"pos_register_id":2,"opening_float":50.0,"notes":"Morning"})")
                                             << QByteArray(R"([2,77])");
        // The list is not empty, but its only register is on branch 1. Taking it would open this
        // branch's session on another branch's register, so a new one must be created.
        QTest::newRow("only other branches") << QByteArray(R"({"data":[{"id":1,"branch_id":1}]})") << QByteArray() << create
                                             << openOn40 << QByteArray(R"([40,77])");
        QTest::newRow("no registers") << QByteArray(R"({"data":[]})") << QByteArray() << create << openOn40
                                      << QByteArray(R"([40,77])");
    }
    void openSessionExplicit()
    {
        QFETCH(QByteArray, registers);
        QFETCH(QByteArray, givenRegister);
        QFETCH(QStringList, calls);
        QFETCH(QByteArray, openBody);
        QFETCH(QByteArray, result);
        cloud->on("GET", "pos/registers", FakeAnswer::json(200, json(registers)));
        // All three routes exist for every row, even those that should not use them, so a needless
        // call succeeds quietly and is caught by the comparison of `calls` below.
        cloud->on("POST", "pos/registers", FakeAnswer::json(201, json(R"({"body":{"id":40}})")));
        cloud->on("POST", "pos/sessions/open", FakeAnswer::json(200, json(R"({"session":{"id":77}})")));
        const std::optional<Json> given =
            givenRegister.isEmpty() ? std::nullopt : std::optional<Json>(json(givenRegister));
        // The spaces around the notes are there to be trimmed; the expected bodies hold "Morning".
        const RegisterSession ids = test::await(api().openSessionExplicit(2, QStringLiteral("  Morning "), 50.0, given));
        QCOMPARE(text(Json::array({ids.registerId.value_or(Json()), ids.sessionId.value_or(Json())})), result);
        QStringList seen;
        for (const auto &request : cloud->requests()) {
            seen << QString::fromUtf8(request.method + ' ' + request.apiPath);
        }
        // Compares the order as well as the set of calls: the list must be read before a register
        // is created, and the register must exist before the session is opened on it.
        QCOMPARE(seen, calls);
        // Opening the session is the last call in every row, so the last request is the one whose
        // body is expected here.
        QCOMPARE(text(cloud->lastRequest().json()), openBody);
        if (calls.contains("POST pos/registers")) {
            QCOMPARE(text(cloud->requestsTo("POST", "pos/registers").front().json()),
                     QByteArray(R"({"name":{"en":"Register 1"},"branch_id":2,"code":"REG-1","is_active":true,"note":"Auto-created by Corvane Tessel"})"));
        }
    }

    // The register list that decides whether a register is to be made is read only from the
    // cloud's list: an empty answer (with or without a JSON type), a portal's page or a map
    // without a list is no "no registers", and neither a register nor a session is made.
    void openingWithoutARegisterListMakesNothing_data()
    {
        QTest::addColumn<QByteArray>("contentType"); // none: no Content-Type
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty, no type") << QByteArray() << QByteArray();
        QTest::newRow("empty, as json") << QByteArray("application/json") << QByteArray();
        QTest::newRow("a portal's page") << QByteArray("text/html") << QByteArray("<html><body>Sign in</body></html>");
        QTest::newRow("a map without a list") << QByteArray("application/json") << QByteArray(R"({"message":"ok"})");
    }
    void openingWithoutARegisterListMakesNothing()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        FakeAnswer registers = FakeAnswer::empty(200);
        registers.body = body;
        // A row without a type leaves the header off entirely, which is a different answer from
        // one with an empty value.
        if (!contentType.isEmpty()) {
            registers.withHeader("Content-Type", contentType);
        }
        cloud->on("GET", "pos/registers", registers);
        // Creating and opening would both succeed if they were called, so the absence of these
        // requests shows that the flow stopped by itself after the unreadable list.
        cloud->on("POST", "pos/registers", FakeAnswer::json(201, json(R"({"body":{"id":40}})")));
        cloud->on("POST", "pos/sessions/open", FakeAnswer::json(200, json(R"({"session":{"id":77}})")));
        QVERIFY(test::awaitFailure<ApiException>(api().openSessionExplicit(2, std::nullopt, 50.0, std::nullopt)));
        QVERIFY(cloud->requestsTo("POST", "pos/registers").empty());
        QVERIFY(cloud->requestsTo("POST", "pos/sessions/open").empty());
    }

    void openSessionExplicitReadsTheSessionIdAndFailsWithoutOne()
    {
        const PosApi posApi = api();
        cloud->on("POST", "pos/sessions/open", FakeAnswer::json(200, json(R"({"session_id":"s-1","session":{"id":3}})")));
        RegisterSession ids = test::await(posApi.openSessionExplicit(std::nullopt, QStringLiteral("   "), std::nullopt, Json(4)));
        // The answer offers two ids, and the top-level `session_id` is expected to win over the 3
        // inside `session`.
        QCOMPARE(text(ids.sessionId), QByteArray(R"("s-1")"));
        // Blank notes and no float: neither key is sent.
        QCOMPARE(text(cloud->lastRequest().json()), QByteArray(R"({"branch_id":null,"pos_register_id":4})"));

        // Here `id` is null and `session` is an empty map, so there is no id to find although the
        // status is 200. Setting the same route again puts this answer in place of the earlier
        // one.
        cloud->on("POST", "pos/sessions/open", FakeAnswer::json(200, json(R"({"id":null,"session":{}})")));
        QVERIFY(!refusedByCloud(posApi.openSessionExplicit(2, std::nullopt, std::nullopt, Json(4))));
        // A register created without an id: the same failure, and nothing opened.
        cloud->on("GET", "pos/registers", FakeAnswer::json(200, json(R"({"data":[]})")));
        cloud->on("POST", "pos/registers", FakeAnswer::json(200, json("{}")));
        // The attempts above did post to the open route. Without clearing the record, the check
        // below that nothing was opened would count them.
        cloud->clearRequests();
        QVERIFY(!refusedByCloud(posApi.openSessionExplicit(2, std::nullopt, std::nullopt, std::nullopt)));
        QVERIFY(cloud->requestsTo("POST", "pos/sessions/open").empty());
    }

    // A sale's cart and a branch's session against a cloud that keeps state.
    void cartAndSessionAgainstARegisterCloud()
    {
        test::FakeRegisterCloud register_(*cloud);
        register_.addBranch(1, QStringLiteral("North"));
        register_.addBranch(2, QStringLiteral("South"));
        // Only North gets a register. South is left without one so that opening its session later
        // has to create it.
        const qint64 northRegister = register_.addRegister(1);
        // Tea costs 4 and the Large value adds 1.5, so one large tea comes to 5.5, the figure
        // behind the totals below.
        register_.addProduct(10, QStringLiteral("Tea"), 4,
                             json(R"([{"id":7,"name":"Size","values":[{"id":11,"label":"Large","price":1.5}]}])"));
        // Priced as the cloud may also send it: a plain number, under `price` with no `selling_price`.
        register_.addProduct(json(R"({"id":11,"name":"Cake","selling_price":null,"price":6,"options":[]})"));
        register_.addDiscount(json(R"({"id":3,"name":"Ten","type":"percentage","value":10})"));
        register_.addCustomer(json(R"({"id":5,"name":"Mona"})"));
        const PosApi posApi = api();
        const QString cartId = QStringLiteral("6f1c0d2e-3a4b-4c5d-8e9f-0a1b2c3d4e5f");

        const Json config = test::await(posApi.configuration(cartId, 2));
        QCOMPARE(text(config["branch_id"]), QByteArray("2"));
        // No session is open yet, so the configuration names no register. The same read after the
        // opening must name one, or resolveSession() would have nothing to look up.
        QVERIFY(config["register_id"].is_null());
        QVERIFY(config["cart"]["items"].empty());

        test::await(posApi.addItem(cartId, 10, 2, json(R"({"7":11})")));
        Json cart = test::await(posApi.addItem(cartId, 11, 1));
        QCOMPARE(cart["items"].size(), size_t(2));
        // The cloud gives each line its id, so it is read from the cart and turned into text for
        // use in a path. Tea was added first and is therefore item 0.
        const QString tea = toQString(cart["items"][0]["id"]);
        test::await(posApi.setItemNote(cartId, tea, QStringLiteral("hot")));
        test::await(posApi.applyDiscount(cartId, 3));
        test::await(posApi.addCustomer(cartId, 5));
        // getCart() answers with a map that holds the cart under `cart`, whereas addItem(),
        // updateItem() and clearCart() give the cart itself.
        cart = test::await(posApi.getCart(cartId))["cart"];
        // (2 x 5.5 + 6) - 10 %.
        QCOMPARE(text(cart["subTotal"]["amount"]), QByteArray("17.0"));
        QCOMPARE(text(cart["total"]["amount"]), QByteArray("15.3"));
        QCOMPARE(text(cart["items"][0]["note"]), QByteArray(R"("hot")"));
        QCOMPARE(text(cart["customer"]["name"]), QByteArray(R"("Mona")"));
        // A quantity of 0 removes the line, leaving only the cake. That is why removing the same
        // line next is refused with 404.
        cart = test::await(posApi.updateItem(cartId, tea, 0));
        QCOMPARE(cart["items"].size(), size_t(1));
        QCOMPARE(test::awaitFailure<ApiException>(posApi.removeItem(cartId, tea))->statusCode(), std::optional<int>(404));
        QVERIFY(test::await(posApi.clearCart(cartId))["items"].empty());

        // The South till opens its session on a register of its own, never on North's.
        const RegisterSession opened = test::await(posApi.openSessionExplicit(2, std::nullopt, 100.0, std::nullopt));
        QCOMPARE(register_.registersOf(2).size(), size_t(1));
        // The register id from the client and the one from the cloud's own records have different
        // types, so both are compared as JSON text.
        QCOMPARE(text(opened.registerId), text(Json(register_.registersOf(2).front())));
        QVERIFY(!register_.openSessionOf(northRegister));
        // Closes the circle: the configuration now names the new register, and looking up its
        // session must lead to the same pair of ids that the opening returned.
        const RegisterSession found = test::await(posApi.resolveSession(test::await(posApi.configuration(cartId, 2)), 2));
        QCOMPARE(found, opened);
        // A second opening on that register is refused by the cloud.
        const auto again = test::awaitFailure<ApiException>(posApi.openSessionExplicit(2, std::nullopt, std::nullopt, opened.registerId));
        QCOMPARE(again->statusCode(), std::optional<int>(409));
    }

    // What an order still owes: its total less every payment, grown by a later round, never
    // below 0; the order map lists the lines and the payments by method name.
    void paymentsAgainstARegisterCloud()
    {
        test::FakeRegisterCloud register_(*cloud);
        // The option's price is a map with an `amount` here, where the cart test has a plain
        // number. Both must add 1.5, so three large teas come to 3 x 5.5 = 16.5.
        register_.addProduct(10, QStringLiteral("Tea"), 4,
                             json(R"([{"id":7,"name":"Size","values":[{"id":11,"label":"Large","price":{"amount":1.5}}]}])"));
        const PosApi posApi = api();
        const QString cartId = QStringLiteral("cart-1");
        test::await(posApi.addItem(cartId, 10, 3, json(R"({"7":11})")));
        const Json made = test::await(posApi.submitOrder(cartId, json(R"({"uuid":"u-1","type":"takeaway"})")));
        const Json reference = made["reference_no"];
        // Asks the cloud afresh on each call, so every check sees the effect of the steps before
        // it. It names the order by its id, while payments name it by reference number, so both
        // keys must lead to the same order.
        const auto due = [&] { return text(test::await(posApi.paymentMeta(made["order_id"]))["order"]["grand_total"]["amount"]); };
        // Returns the task without awaiting it, so the caller can choose to expect success or a
        // failure.
        const auto pay = [&](const QByteArray &payments) {
            return posApi.storePayment(reference, json(R"({"payment_mode":"partial","payments":)" + payments + "}"));
        };
        QCOMPARE(due(), QByteArray("16.5"));

        test::await(pay(R"([{"method":"card","amount":10}])"));
        QCOMPARE(due(), QByteArray("6.5"));
        // A payment of 0 is refused and must leave no trace; the amounts due and the count of
        // payments below hold only if it was not recorded.
        QCOMPARE(test::awaitFailure<ApiException>(pay(R"([{"method":"cash","amount":0}])"))->statusCode(), std::optional<int>(422));
        test::await(posApi.addOrderRound(made["order_id"], json(R"({"round_uuid":"r-1","items":[{"product_id":10,"qty":1}]})")));
        // 6.5 was still owed, and the new round adds one tea without options at 4, which gives
        // 10.5.
        QCOMPARE(due(), QByteArray("10.5"));
        test::await(pay(R"([{"method":"cash","amount":20}])"));
        // 20 is paid against 10.5 owed. The amount due stops at 0.0 and does not become -9.5.
        QCOMPARE(due(), QByteArray("0.0"));
        QCOMPARE(register_.orders().begin()->second.payments.size(), size_t(2));

        const Json shown = test::await(posApi.showOrder(reference));
        // One line from the order itself and one from the later round; the same product is not
        // merged into a single line.
        QCOMPARE(shown["products"].size(), size_t(2));
        QCOMPARE(text(shown["products"][0]["quantity"]), QByteArray("3"));
        QCOMPARE(text(shown["products"][0]["options"][0]["values"][0]["label"]), QByteArray(R"("Large")"));
        // The order's total is 16.5 + 4 = 20.5 and is not lowered by payments, unlike the amount
        // due.
        QCOMPARE(text(shown["total"]["amount"]), QByteArray("20.5"));
        QCOMPARE(text(shown["payments"][0]["method"]["name"]), QByteArray(R"("Card")"));
        // The payment is listed with the full 20 that was handed over, not cut to the 10.5 that
        // was owed.
        QCOMPARE(text(shown["payments"][1]["amount"]["amount"]), QByteArray("20.0"));
        QCOMPARE(test::awaitFailure<ApiException>(posApi.showOrder(Json("R-999")))->statusCode(), std::optional<int>(404));
    }

private:
    // Whether the task failed with an ApiException; false when it failed with another Error.
    // A task that succeeds is a fault of the test's premise.
    static bool refusedByCloud(QCoro::Task<RegisterSession> task)
    {
        // The ApiException handler has to stand first: handlers are tried in order, and a handler
        // for the broader Error placed before it would answer false for refusals too.
        try {
            test::await(std::move(task));
        } catch (const ApiException &) {
            return true;
        } catch (const Error &) {
            return false;
        }
        // Reached only when the await returns normally. It lies outside the try block and throws,
        // so an opening that succeeds breaks the test instead of being counted as either kind of
        // failure.
        throw std::logic_error("the session opened without an id");
    }
};

// The moc include after this line provides the meta-object code that a Q_OBJECT class defined in a
// .cpp file needs, and it has to follow the class definition.
CORVANE_TEST_MAIN(TestPosApi, QCoreApplication)
#include "test_pos_api.moc"
