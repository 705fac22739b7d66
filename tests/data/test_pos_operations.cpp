#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/pos/held_carts.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/pos/register_cache_store.h"
#include "data/providers/data_providers.h"
#include "data/register/pos_api.h"
#include "data/register/pos_cache_store.h"
#include "data/orders/order_operations.h"
#include "data/orders/order_writes.h"
#include "data/remote/api_client.h"
#include "data/remote/open_writes.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"
#include "data/sessions/register_sessions.h"
#include "data/sync/manual_offline.h"
#include "data/sync/sync_controller.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_orders_cloud.h"
#include "support/fake_sessions_cloud.h"
#include "support/json_text.h"
#include "support/register_fixture.h"
#include "support/reply_watch.h"
#include "support/test_main.h"

#include <QTest>

using namespace corvane;
using test::json;
using test::FakeAnswer;
using test::RecordedRequest;

namespace {

// One row for each thing and each way a faulty link can spoil its write: the answer lost, a
// portal's page in its place, a gateway's 500, held past the client's time-out and landing later.
void addFaultyLinkRows(const char *column, std::initializer_list<const char *> things)
{
    QTest::addColumn<QString>(column);
    QTest::addColumn<int>("fault");
    const std::pair<const char *, test::LinkFault> faults[] = {{"answer lost", test::LinkFault::dropAnswer},
                                                               {"portal page", test::LinkFault::portal},
                                                               {"gateway 500", test::LinkFault::refuse},
                                                               {"held past the time-out", test::LinkFault::held}};
    for (const char *thing : things) {
        for (const auto &[name, fault] : faults) {
            QTest::addRow("%s, %s", thing, name) << thing << int(fault);
        }
    }
}

QString t(const Json &value)
{
    return QString::fromUtf8(dumpJson(value));
}

// A read answered with an empty map in place of its record (no link fault: the cloud's 200).
constexpr int kEmptyMap = -1;

FakeAnswer answerOf(int status, const QByteArray &contentType, const QByteArray &body)
{
    FakeAnswer answer = FakeAnswer::empty(status);
    answer.body = body;
    if (!contentType.isEmpty()) {
        answer.withHeader("Content-Type", contentType);
    }
    return answer;
}

// Answers to a cart read that are not the cart: a failing cloud, a portal's page, an empty map,
// an empty body with and without a JSON type.
void addNotTheCartRows()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType"); // none: no Content-Type
    QTest::addColumn<QByteArray>("body");
    const QByteArray js = "application/json";
    QTest::newRow("a failing cloud") << 500 << js << QByteArray(R"({"message":"down"})");
    QTest::newRow("a portal's page") << 200 << QByteArray("text/html") << QByteArray("<html><body>Sign in to the Wi-Fi</body></html>");
    QTest::newRow("an empty map") << 200 << js << QByteArray("{}");
    QTest::newRow("empty, as json") << 200 << js << QByteArray();
    QTest::newRow("empty, no type") << 200 << QByteArray() << QByteArray();
}

QString t(const std::optional<Json> &value)
{
    return value ? t(*value) : QStringLiteral("none");
}

// A write started without waiting for it: whether it ended, and how.
struct Running {
    bool ended = false;
    std::exception_ptr error;
};

template <class T>
QCoro::Task<> tracked(QCoro::Task<T> task, std::shared_ptr<Running> running)
{
    try {
        co_await std::move(task);
    } catch (...) {
        running->error = std::current_exception();
    }
    running->ended = true;
}

template <typename T>
QCoro::Task<> discarded(QCoro::Task<T> task)
{
    co_await std::move(task);
}

} // namespace

class TestPosOperations : public QObject, test::RegisterFixture {
    Q_OBJECT

    void start(bool offline = false, std::vector<Override> more = {})
    {
        // The menu the till has cached prices the lines it shows before the cloud answers.
        if (!PosCacheStore("crv", 5).loadMenu()) {
            PosCacheStore("crv", 5).saveMenu(json(R"({"products":[{"id":1,"name":"Tea","selling_price":4.5},
                {"id":2,"name":"Cake","selling_price":12,"options":[{"id":10,"name":"Size","values":[{"id":100,"label":"Large","price":3}]},
                 {"id":11,"name":"Plate","values":[{"id":110,"label":"Gold","price":1}]}]}]})"));
        }
        startTill(std::move(more));
        if (offline) {
            c->notifier(manualOfflineProvider).toggle();
        }
        test::await(c->future(posControllerProvider));
    }

    // A till whose client gives up on the cloud after 0.3 s, with a two-tea order sent to the
    // kitchen: its id.
    static constexpr int kImpatientMs = 1500;
    // A settling window that outlasts the impatient time-out, with room for a read-back.
    static constexpr int kImpatientWindowMs = kImpatientMs + 1500;

    qint64 startImpatientWithAnOrder()
    {
        // Short enough for a held write to be given up on soon, long enough for every read to be
        // answered on a loaded machine.
        start(false, {apiClientProvider.overrideWith([](Ref &ref) {
                  return ApiClient(ref.watch(tenantBaseUrlProvider), "en", QStringLiteral("crv"), {}, kImpatientMs);
              })});
        test::await(engine().addItem(1, 2));
        return test::await(engine().submit(kSendToKitchen, "takeaway", "")).value().toLongLong();
    }

    // Offline from caches: configuration (customers, discounts, zones) and menu.
    // Without saved register settings the register was never opened online on this till.
    void startOffline(bool registerSettingsSaved = true)
    {
        const PosCacheStore caches("crv", 5);
        caches.saveConfig(json(R"({"currency":"sar","currency_precision":2,"branch_id":5,
            "customers":[{"id":4,"name":"Mona","phone":"050"}],
            "discounts":[{"id":3,"name":"Staff","type":"fixed","value":2}],
            "delivery_zones":[{"id":8,"name":"North","fee":5,"branch_id":5}]})"));
        caches.saveMenu(json(R"({"products":[{"id":1,"name":"Tea","selling_price":4.5},{"id":2,"name":"Cake","selling_price":12}]})"));
        if (registerSettingsSaved) {
            RegisterCacheStore("crv", 5).save(OfflineRegisterSettings{"sar", 2, 5, QStringLiteral("Olaya")});
        }
        start(true);
    }
    PosState now() { return state(); }
    std::vector<RecordedRequest> sent(const QByteArray &method, const QString &rest)
    {
        return cloud->requestsTo(method, QStringLiteral("cart/") + cartId() + rest);
    }
    bool hasPending()
    {
        for (const Json &item : now().items()) {
            if (item.value("optimistic", false)) {
                return true;
            }
        }
        return false;
    }
    void waitFlushed() { QVERIFY(test::waitFor([&] { return !hasPending(); })); }
    QStringList itemNames()
    {
        QStringList names;
        for (const Json &item : now().items()) {
            names << jsonText(item["item"]["name"]) + QLatin1Char('x') + jsonText(item["qty"]);
        }
        return names;
    }

private slots:
    void initTestCase() { test::useAppNames(); }

    void init()
    {
        // A write whose outcome is unknown is read back for a short while here.
        setWriteSettlingForTesting(WriteSettling{4000, 150});
        setUpRegister();
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        reg->addProduct(2, QStringLiteral("Cake"), 12,
                        json(R"([{"id":10,"name":"Size","values":[{"id":100,"label":"Large","price":3}]},
                                 {"id":11,"name":"Plate","values":[{"id":110,"label":"Gold","price":1}]}])"));
        reg->addDiscount(json(R"({"id":3,"name":"Staff","type":"fixed","value":2})"));
        reg->addDeliveryZone(json(R"({"id":8,"name":"North","fee":5,"branch_id":5})"));
        reg->addCustomer(json(R"({"id":4,"name":"Mona","phone":"050"})"));
        // Sync runs started by the register push here.
        cloud->on("GET", "sync/products", FakeAnswer::json(200, json(R"({"data":[],"pagination":{"current_page":1,"last_page":1,"total":0}})")));
    }

    void cleanup()
    {
        setWriteSettlingForTesting(std::nullopt);
        tearDownRegister();
    }

    // --- optimistic lines ------------------------------------------------------------------

    // Taps show at once and go to the cloud 250 ms after the last one, one request per product
    // and choice of options (in the order first tapped) with the summed quantity.
    void tapsAreGroupedAndSentOnce_data()
    {
        QTest::addColumn<QByteArray>("taps");     // [[product, options], ...]
        QTest::addColumn<QStringList>("requests"); // bodies of the additions, in order
        QTest::newRow("three taps of one product")
            << QByteArray(R"([[1,{}],[1,{}],[1,{}]])") << QStringList{R"({"product_id":1,"qty":3})"};
        QTest::newRow("two choices of options")
            << QByteArray(R"([[2,{"10":100}],[2,{}],[2,{"10":100}]])")
            << QStringList{R"({"product_id":2,"qty":2,"options":{"10":100}})", R"({"product_id":2,"qty":1})"};
        QTest::newRow("same options in another order")
            << QByteArray(R"([[2,{"10":100,"11":110}],[2,{"11":110,"10":100}]])")
            << QStringList{R"({"product_id":2,"qty":2,"options":{"10":100,"11":110}})"};
    }

    void tapsAreGroupedAndSentOnce()
    {
        QFETCH(QByteArray, taps);
        QFETCH(QStringList, requests);
        start();
        QStringList localIds;
        const Json tapList = *parseJson(taps);
        for (const Json &tap : tapList) {
            test::await(engine().addItem(tap[0].get<qint64>(), 1, tap[1]));
            localIds << jsonText(now().items().back()["id"]);
        }
        // Shown at once, counted in the totals, nothing sent yet.
        QCOMPARE(now().items().size(), std::size_t(localIds.size()));
        QVERIFY(now().items().front()["optimistic"].get<bool>());
        QVERIFY(now().cart["total"]["amount"].get<double>() > 0);
        QVERIFY(sent("POST", "/items").empty());

        waitFlushed();
        QStringList bodies;
        for (const auto &request : sent("POST", "/items")) {
            bodies << t(request.json());
        }
        QCOMPARE(bodies, requests);
        QCOMPARE(t(now().cart), t(reg->cart(cartId())));
        // A local id reaches the cloud line that took it.
        cloud->clearRequests();
        test::await(engine().setQty(localIds.front(), 7));
        const auto put = cloud->requestsTo("PUT", QStringLiteral("cart/") + cartId() + "/items/" +
                                                      jsonText(now().items().front()["id"]));
        QCOMPARE(put.size(), std::size_t(1));
        QCOMPARE(t(now().items().front()["qty"]), t(Json(7)));
    }

    // A tap while a pass is in flight shows at once and goes out in the next pass.
    void tapDuringAPassGoesInTheNextPass()
    {
        start();
        reg->cartDelayMs = 200;
        test::await(engine().addItem(1));
        QVERIFY(test::waitFor([&] { return sent("POST", "/items").size() == 1; }));
        test::await(engine().addItem(2));
        QCOMPARE(itemNames().size(), 2);
        QVERIFY(now().items().back()["optimistic"].get<bool>());
        waitFlushed();
        QCOMPARE(sent("POST", "/items").size(), std::size_t(2));
        QCOMPARE(itemNames(), (QStringList{"Teax1", "Cakex1"}));
    }

    // The cloud refuses the second of three groups: the first stays, the rest is dropped, the
    // error shows; nothing is retried.
    void refusedGroupDropsWhatIsPending()
    {
        start();
        test::await(engine().addItem(1));
        test::await(engine().addItem(99));
        test::await(engine().addItem(2));
        waitFlushed();
        QCOMPARE(itemNames(), QStringList{"Teax1"});
        QCOMPARE(now().error, std::optional<QString>("The product is not on the menu"));
        QCOMPARE(sent("POST", "/items").size(), std::size_t(2));
        // A later tap goes out on its own: nothing dropped is sent again with it.
        test::await(engine().addItem(1));
        waitFlushed();
        const auto additions = sent("POST", "/items");
        QCOMPARE(additions.size(), std::size_t(3));
        QCOMPARE(t(additions.back().json()), QStringLiteral(R"({"product_id":1,"qty":1})"));
    }

    // A cart change through a faulty link (its answer lost, a portal's page in its place, a
    // gateway's 500, held past the client's time-out and landing later): the register reads the
    // cloud's cart and shows it, so its lines, discount and total are the cloud's whatever became
    // of the change, and a product tapped once shows once. A change the cloud made leaves no
    // error once the cart shows it.
    void failedChangeShowsTheCloudsCart_data()
    {
        addFaultyLinkRows("change", {"discount", "tap", "quantity", "remove line", "order type"});
    }
    void failedChangeShowsTheCloudsCart()
    {
        QFETCH(QString, change);
        QFETCH(int, fault);
        const bool held = test::LinkFault(fault) == test::LinkFault::held;
        // The read-back goes on until the held change is let through.
        setWriteSettlingForTesting(WriteSettling{600000, 150});
        start();
        test::await(engine().addItem(1, 2));
        waitFlushed();
        const QString line = jsonText(now().items().front()["id"]);
        const QString cart = QStringLiteral("cart/") + cartId();
        const QString path = change == "discount"   ? cart + QStringLiteral("/discounts/3")
                             : change == "tap"        ? cart + QStringLiteral("/items")
                             : change == "order type" ? cart + QStringLiteral("/order-types/dine_in")
                                                      : cart + QStringLiteral("/items/") + line;
        cloud->spoil("*", test::wholePath(QRegularExpression::escape(path)), test::LinkFault(fault), 1,
                     held ? test::FakeCloud::kUntilReleased : 0);
        const auto changing = [&]() -> QCoro::Task<> {
            if (change == "discount") {
                return engine().applyDiscount(3);
            }
            if (change == "tap") {
                return engine().addItem(2);
            }
            if (change == "quantity") {
                return engine().setQty(line, 5);
            }
            if (change == "remove line") {
                return engine().removeItem(line);
            }
            return engine().setOrderType(QStringLiteral("dine_in"));
        };
        const auto shownIsTheClouds = [&] { return t(now().cart) == t(reg->cart(cartId())); };
        // While its outcome is open the change shows as pending over the cloud's cart.
        const auto shownPendingOverTheClouds = [&] {
            Json shown = now().cart;
            const bool marked = shown.contains("open_lines") || shown.contains("open_changes") ||
                                std::any_of(shown["items"].begin(), shown["items"].end(), [](const Json &line) { return line.contains("open_change"); });
            shown.erase("open_lines");
            shown.erase("open_changes");
            for (Json &line : shown["items"]) {
                line.erase("open_change");
            }
            return marked && t(shown) == t(reg->cart(cartId()));
        };
        if (held) {
            auto running = std::make_shared<Running>();
            runDetached(tracked(changing(), running), QStringLiteral("test-held-change"));
            QTRY_COMPARE(cloud->heldCount(), 1);
            QCOMPARE(test::giveUp(path), 1); // the till's time-out
            if (change == "tap") {
                QTRY_VERIFY(!hasPending());
            } else {
                QTRY_VERIFY(running->ended);
            }
            QTRY_VERIFY(now().error);
            QCOMPARE(now().error, std::optional<QString>(QString::fromUtf8(kCartAnswerLostMessage)));
            QVERIFY2(shownPendingOverTheClouds(), qPrintable(t(now().cart)));
            // The change lands after the till gave up on it: the screen follows (the cart's next look).
            cloud->releaseHeld();
            QTRY_COMPARE(cloud->requestsOnHold(), 0);
            QVERIFY(clock->passInterval());
        } else {
            test::await(changing());
            waitFlushed();
        }
        QTRY_VERIFY2(shownIsTheClouds(), qPrintable(t(now().cart) + QStringLiteral("\n") + t(reg->cart(cartId()))));
        if (test::LinkFault(fault) == test::LinkFault::refuse) {
            QVERIFY(now().error);
        } else {
            // The cloud made the change: once the cart shows it, nothing failed.
            QTRY_VERIFY(!now().error);
        }
        if (change == "tap" && test::LinkFault(fault) != test::LinkFault::refuse) {
            QCOMPARE(itemNames(), (QStringList{"Teax2", "Cakex1"}));
        }
    }

    // A change whose answer is lost while the cart cannot be read either: the register says the
    // cart is not confirmed. Pay & Fire then reads the cart first and sends nothing while it
    // cannot be read; the next change reads it first and goes out over the cloud's cart.
    void unconfirmedCartIsReadFirst()
    {
        setWriteSettlingForTesting(WriteSettling{0, 150});
        reg->openSession(registerId);
        start();
        test::await(engine().addItem(1));
        waitFlushed();
        const QString cart = QStringLiteral("cart/") + cartId();
        const QRegularExpression cartRead = test::wholePath(QRegularExpression::escape(cart));
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(cart + "/discounts/3")), test::LinkFault::dropAnswer);
        cloud->spoil("GET", cartRead, test::LinkFault::refuse);
        test::await(engine().applyDiscount(3));
        QCOMPARE(now().error, std::optional<QString>(QString::fromUtf8(kCartNotConfirmedMessage)));
        QCOMPARE(reg->cart(cartId())["discount"].is_null(), false); // the cloud made it

        cloud->spoil("GET", cartRead, test::LinkFault::refuse);
        QVERIFY(test::awaitFailure<CartNotConfirmed>(engine().submit(kPayAndFire, "takeaway", "")));
        roundTrip();
        QCOMPARE(cloud->requestsTo("POST", QStringLiteral("orders/") + cartId()).size(), std::size_t(0));

        const std::size_t reads = cloud->requestsTo("GET", cart).size();
        test::await(engine().addItem(1));
        waitFlushed();
        QCOMPARE(cloud->requestsTo("GET", cart).size(), reads + 1);
        QCOMPARE(t(now().cart), t(reg->cart(cartId())));
        QCOMPARE(now().items().size(), std::size_t(2));
        QVERIFY(!now().error);
    }

    void pendingLineEdits()
    {
        start();
        // Removed or set to 0 while pending: gone, nothing sent.
        test::await(engine().addItem(1));
        test::await(engine().setQty(jsonText(now().items().back()["id"]), 0));
        test::await(engine().addItem(1));
        test::await(engine().removeItem(jsonText(now().items().back()["id"])));
        QVERIFY(now().items().empty());
        QVERIFY(sent("POST", "/items").empty());

        // A price on a pending line: the addition first (no price), then the price on its line.
        // The price sends everything pending first: the lines removed above are not among it.
        test::await(engine().addItem(1, 2));
        test::await(engine().setItemPrice(jsonText(now().items().back()["id"]), 3.0));
        QCOMPARE(sent("POST", "/items").size(), std::size_t(1));
        QCOMPARE(t(sent("POST", "/items").front().json()), QStringLiteral(R"({"product_id":1,"qty":2})"));
        const QString line = jsonText(reg->cart(cartId())["items"][0]["id"]);
        QCOMPARE(t(cloud->lastRequest().json()), QStringLiteral(R"({"price_override":3.0})"));
        QCOMPARE(QString::fromUtf8(cloud->lastRequest().apiPath), QStringLiteral("cart/") + cartId() + "/items/" + line);
        QCOMPARE(now().fmt("total"), QStringLiteral("SAR 6.00"));
    }

    // Pending lines of a product map to the cloud line of the same options, also when the
    // cloud keeps another choice of that product after it.
    void pendingLinesMapToTheLineOfTheirOptions()
    {
        reg->mergeSameLines = true;
        start();
        const PosApi api(c->read(apiClientProvider));
        test::await(api.addItem(cartId(), 2, 1));
        test::await(api.addItem(cartId(), 2, 1, json(R"({"10":100})")));
        test::await(engine().refetchCart());
        const QString plain = jsonText(now().items()[0]["id"]);
        const QString large = jsonText(now().items()[1]["id"]);

        test::await(engine().addItem(2));
        const QString local = jsonText(now().items().back()["id"]);
        waitFlushed();
        QCOMPARE(itemNames(), (QStringList{"Cakex2", "Cakex1"}));
        test::await(engine().setQty(local, 5));
        QCOMPARE(QString::fromUtf8(cloud->lastRequest().apiPath), QStringLiteral("cart/") + cartId() + "/items/" + plain);
        QCOMPARE(itemNames(), (QStringList{"Cakex5", "Cakex1"}));

        // An edit of a pending line goes to the line of its options too.
        test::await(engine().addItem(2));
        test::await(engine().setItemNote(jsonText(now().items().back()["id"]), QStringLiteral("no sugar")));
        QCOMPARE(QString::fromUtf8(cloud->lastRequest().apiPath), QStringLiteral("cart/") + cartId() + "/items/" + plain);
        QVERIFY(large != plain);
    }

    // A reset of the overlay (here: clearing the cart) while a drain waits for an answer: the
    // drain sends nothing more and its answer does not come back on screen.
    void resetStopsADrainInFlight_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("cart cleared") << false;
        QTest::newRow("register gone offline") << true;
    }
    void resetStopsADrainInFlight()
    {
        QFETCH(bool, offline);
        start();
        reg->cartDelayMs = 200;
        test::await(engine().addItem(1));
        test::await(engine().addItem(2));
        QVERIFY(test::waitFor([&] { return sent("POST", "/items").size() == 1; }));
        if (offline) {
            c->notifier(manualOfflineProvider).toggle();
            test::await(c->future(posControllerProvider));
        } else {
            test::await(engine().clearCart());
        }
        // The answer in flight comes back; then whatever the till sent upon it has reached the cloud.
        roundTrip();
        roundTrip();
        QCOMPARE(sent("POST", "/items").size(), std::size_t(1));
        QCOMPARE(now().offline, offline);
        QVERIFY(now().items().empty());
        if (!offline) {
            QVERIFY(reg->cart(cartId())["items"].empty());
        }
    }

    // --- cart operations ---------------------------------------------------------------------

    void onlineOperationsSendPendingLinesFirst()
    {
        start();
        test::await(engine().addItem(1, 3));
        test::await(engine().applyDiscount(3));
        QStringList order;
        for (const auto &request : cloud->requests()) {
            order << QString::fromUtf8(request.method + ' ' + request.apiPath.mid(request.apiPath.lastIndexOf('/') + 1));
        }
        QVERIFY(order.indexOf("POST items") >= 0 && order.indexOf("POST items") < order.indexOf("POST 3"));
        QCOMPARE(now().fmt("total"), QStringLiteral("SAR 11.50"));
        test::await(engine().setDeliveryZone(8));
        QCOMPARE(now().fmt("total"), QStringLiteral("SAR 16.50"));
        test::await(engine().addCustomer(4));
        QCOMPARE(t(now().customer().value()["name"]), t(Json("Mona")));
        test::await(engine().setOrderType("dine_in"));
        QCOMPARE(cartOrderType(now().cart), std::optional<QString>(QStringLiteral("dine_in")));
        test::await(engine().removeCustomer());
        test::await(engine().removeDiscount());
        QVERIFY(!now().customer() && !now().discount());

        // 0 on a cloud line removes it.
        const QString line = jsonText(now().items().front()["id"]);
        test::await(engine().setQty(line, 0));
        QCOMPARE(QByteArray(cloud->lastRequest().method), QByteArray("DELETE"));
        QVERIFY(now().items().empty());

        // Clearing with lines still pending: they vanish and are never sent.
        cloud->clearRequests();
        test::await(engine().addItem(1));
        test::await(engine().clearCart());
        QVERIFY(sent("POST", "/items").empty());
        QVERIFY(now().items().empty());
        // A later tap goes out on its own.
        test::await(engine().addItem(2));
        waitFlushed();
        QCOMPARE(sent("POST", "/items").size(), std::size_t(1));
        QCOMPARE(t(sent("POST", "/items").front().json()), QStringLiteral(R"({"product_id":2,"qty":1})"));
    }

    void offlineOperations()
    {
        startOffline();
        test::await(engine().addItem(1, 2));
        test::await(engine().addItem(2));
        const QString tea = jsonText(now().items()[0]["id"]);
        test::await(engine().setItemPrice(tea, 4.0));
        QCOMPARE(now().fmt("total"), QStringLiteral("sar 20.00"));
        test::await(engine().setItemPrice(tea, std::nullopt));
        test::await(engine().setItemNote(tea, QString()));
        test::await(engine().setItemTakeaway(tea, true));
        QVERIFY(!now().items()[0].contains("note") && now().items()[0]["is_takeaway"].get<bool>());
        test::await(engine().applyDiscount(3));
        test::await(engine().setDeliveryZone(8));
        test::await(engine().addCustomer(4));
        QCOMPARE(now().fmt("total"), QStringLiteral("sar 24.00"));
        QCOMPARE(t(now().customer().value()["name"]), t(Json("Mona")));
        // Unknown ids remove what was set.
        test::await(engine().applyDiscount(77));
        test::await(engine().setDeliveryZone(77));
        test::await(engine().addCustomer(77));
        QVERIFY(!now().discount() && !now().customer());
        QCOMPARE(now().fmt("total"), QStringLiteral("sar 21.00"));
        // Vouchers need the cloud; the next change clears the text.
        const Json before = now().cart;
        test::await(engine().applyVoucher("SAVE"));
        QCOMPARE(now().error, std::optional<QString>("Vouchers need an internet connection"));
        QCOMPARE(t(now().cart), t(before));
        test::await(engine().setOrderType("dine_in"));
        QCOMPARE(t(now().cart), t(before));
        test::await(engine().setQty(tea, 0));
        QVERIFY(!now().error);
        QCOMPARE(now().items().size(), std::size_t(1));
        test::await(engine().clearCart());
        QVERIFY(now().items().empty());
        QVERIFY(cloud->requests().empty());
    }

    void customers()
    {
        // Offline: local customers with negative ids, the newest first, attached at once.
        startOffline();
        const Json first = test::await(engine().createCustomer("", "SA", "Ali", "0501"));
        const Json second = test::await(engine().createCustomer("Olaya st", "SA", "Ali", "0502"));
        QVERIFY(first["id"].get<qint64>() < 0 && second["id"].get<qint64>() < 0);
        QVERIFY(first["id"] != second["id"] && first["uuid"] != second["uuid"]);
        QCOMPARE(first["id"].get<qint64>(), localCustomerId(toQString(first["uuid"].get<std::string>())));
        const auto customers = now().configList("customers");
        QCOMPARE(t(customers[0]), t(second));
        QCOMPARE(t(customers[1]), t(first));
        QCOMPARE(t(now().customer()), t(second));
        test::await(engine().addCustomerFrom(first));
        QCOMPARE(t(now().customer()), t(first));
        test::closeDatabase(c);

        // Online: the body, the kept entry, the attached customer.
        cloud->on("POST", "customers", FakeAnswer::json(201, json(R"({"body":{"id":4,"name":"Mona","national_phone":"050"}})")));
        start();
        test::await(engine().createCustomer("   ", "SA", "Mona", "+96650", 8));
        QCOMPARE(t(cloud->requestsTo("POST", "customers").front().json()),
                 QStringLiteral(R"({"name":"Mona","phone":"+96650","phone_country_iso_code":"SA","delivery_zone_id":8,"customer_type":"regular","is_active":true})"));
        QCOMPARE(t(now().configList("customers").front()),
                 QStringLiteral(R"({"id":4,"name":"Mona","phone":"050","address":"   ","delivery_zone_id":8})"));
        QCOMPARE(t(now().customer().value()["id"]), t(Json(4)));
        // A customer made offline has no cloud id: nothing is sent.
        cloud->clearRequests();
        test::await(engine().addCustomerFrom(json(R"({"id":-5,"name":"X"})")));
        QVERIFY(cloud->requests().empty());
    }

    // --- submit, hold, resume, edits ------------------------------------------------------------

    // A submit whose answer was lost (a failure, the connection closed, a captive portal's page
    // in its place) is sent again with the same id and the cloud answers with the order it made:
    // after a 503 the cashier's retry does it (the lines kept meanwhile); a lost answer the
    // submit reads back itself, finding the cart emptied. The next order gets a new id.
    void submitRetriesWithTheSameId_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::newRow("503") << "503";
        QTest::newRow("connection closed") << "closed";
        QTest::newRow("portal page") << "portal";
    }
    void submitRetriesWithTheSameId()
    {
        QFETCH(QString, loss);
        const qint64 session = reg->openSession(registerId);
        start();
        test::await(engine().addItem(1, 2));
        const QRegularExpression submitPath(QStringLiteral("^orders/") + QRegularExpression::escape(cartId()) + '$');
        if (loss == "503") {
            reg->dropSubmitAnswers = 1;
        } else {
            cloud->spoil("POST", submitPath, loss == "closed" ? test::LinkFault::dropAnswer : test::LinkFault::portal);
        }
        QString reference;
        if (loss == "503") {
            QVERIFY(test::awaitFailure<ApiException>(engine().submit(kPayAndFire, "takeaway", "Window", 12)));
            QCOMPARE(reg->orders().size(), std::size_t(1));
            QCOMPARE(itemNames(), QStringList{"Teax2"});
            reference = test::await(engine().submit(kPayAndFire, "takeaway", "Window", 12)).value();
            QVERIFY(!engine().lastOrderLate());
        } else {
            // Read back until the cart shows the order made, then asked again.
            reference = clock->await(engine().submit(kPayAndFire, "takeaway", "Window", 12)).value();
            QVERIFY(engine().lastOrderLate());
        }
        const auto submits = cloud->requestsTo("POST", QStringLiteral("orders/") + cartId());
        QCOMPARE(submits.size(), std::size_t(2));
        QCOMPARE(t(submits[0].json()["uuid"]), t(submits[1].json()["uuid"]));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        const Json body = submits[1].json();
        QCOMPARE(t(Json{{"action", body["submit_action"]}, {"type", body["type"]}, {"branch", body["branch_id"]},
                        {"menu", body["menu_id"]}, {"register", body["register_id"]}, {"session", body["session_id"]},
                        {"table", body["table_id"]}, {"notes", body["notes"]}}),
                 t(Json{{"action", "pay_and_fire"}, {"type", "takeaway"}, {"branch", 5}, {"menu", 1}, {"register", registerId},
                        {"session", session}, {"table", 12}, {"notes", "Window"}}));
        QCOMPARE(reference, QString::number(reg->orders().begin()->first));
        QCOMPARE(engine().lastOrderNumber(), std::optional<QString>("N-" + reference));
        // The engine rebuilt for the same cart, now empty.
        test::await(c->future(posControllerProvider));
        QVERIFY(now().items().empty());

        test::await(engine().addItem(2));
        test::await(engine().submit(kSendToKitchen, "takeaway", ""));
        const auto next = cloud->requestsTo("POST", QStringLiteral("orders/") + cartId());
        QVERIFY(next.back().json()["uuid"] != submits[0].json()["uuid"]);
        QCOMPARE(reg->orders().size(), std::size_t(2));
    }

    // The idempotency id belongs to its cart: after a lost answer, a hold and a submit of
    // another cart make a new order of that cart.
    void submitIdBelongsToItsCart()
    {
        reg->openSession(registerId);
        start();
        test::await(engine().addItem(1));
        reg->dropSubmitAnswers = 1;
        QVERIFY(test::awaitFailure<ApiException>(engine().submit(kPayAndFire, "takeaway", "")));
        const QString cartA = cartId();
        // The order of cart A was made, its answer lost; the cashier holds what is on screen.
        test::await(engine().refetchCart());
        test::await(engine().addItem(1));
        waitFlushed();
        test::await(engine().hold("A", "takeaway"));
        test::await(c->future(posControllerProvider));
        QVERIFY(cartId() != cartA);
        test::await(engine().addItem(2, 4));
        test::await(engine().submit(kPayAndFire, "takeaway", ""));
        QCOMPARE(reg->orders().size(), std::size_t(2));
        QCOMPARE(reg->orders().rbegin()->second.quantities, (std::map<qint64, qint64>{{2, 4}}));
        QVERIFY(cloud->requestsTo("POST", QStringLiteral("orders/") + cartId()).front().json()["uuid"] !=
                cloud->requestsTo("POST", QStringLiteral("orders/") + cartA).front().json()["uuid"]);
    }

    // A second submit of the cart while the first is under way (a double tap) joins it: one
    // request, one order, the same answer or the same failure for both.
    void doubleSubmitJoinsTheFirst_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("order made") << false;
        QTest::newRow("refused") << true;
    }
    void doubleSubmitJoinsTheFirst()
    {
        QFETCH(bool, refused);
        reg->openSession(registerId);
        start();
        test::await(engine().addItem(1));
        waitFlushed();
        reg->failSubmits = refused ? 1 : 0;
        const QString cart = cartId();
        auto first = engine().submit(kPayAndFire, "takeaway", "");
        auto second = engine().submit(kPayAndFire, "takeaway", "");
        if (refused) {
            QVERIFY(test::awaitFailure<ApiException>(std::move(first)));
            QVERIFY(test::awaitFailure<ApiException>(std::move(second)));
            QCOMPARE(reg->orders().size(), std::size_t(0));
        } else {
            const auto a = test::await(std::move(first));
            const auto b = test::await(std::move(second));
            QVERIFY(a.has_value());
            QCOMPARE(b.value_or(QStringLiteral("none")), a.value_or(QStringLiteral("none")));
            QCOMPARE(reg->orders().size(), std::size_t(1));
        }
        QCOMPARE(cloud->requestsTo("POST", QStringLiteral("orders/") + cart).size(), std::size_t(1));
    }

    void submitOffline_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("withZone");
        QTest::addColumn<bool>("settingsSaved");
        QTest::newRow("pay and fire") << "pay_and_fire" << false << true;
        QTest::newRow("pay and fire with delivery") << "pay_and_fire" << true << true;
        QTest::newRow("send to kitchen") << "send_to_kitchen" << false << true;
        QTest::newRow("register first opened offline") << "pay_and_fire" << false << false;
    }

    // An offline submit is one local sale (its tender and its total agree), then pushed once.
    void submitOffline()
    {
        QFETCH(QString, action);
        QFETCH(bool, withZone);
        QFETCH(bool, settingsSaved);
        int pushed = 0;
        cloud->on("POST", "sync/orders", [&](const RecordedRequest &) {
            ++pushed;
            return FakeAnswer::json(201, json(R"({"id":900,"reference_no":"R-900"})"));
        });
        cloud->on("POST", "sync/customers", FakeAnswer::json(201, json(R"({"id":77})")));
        startOffline(settingsSaved);
        QCOMPARE(test::await(engine().submit(action, "takeaway", "")), std::nullopt);
        const Json customer = test::await(engine().createCustomer("", "SA", "Ali", "0501"));
        // The sync run the new customer started ends first.
        QVERIFY(test::waitFor([&] { return c->read(syncControllerProvider).phase != SyncPhase::syncing; }));
        test::await(engine().addItem(1, 2));
        test::await(engine().addItem(2));
        test::await(engine().applyDiscount(3));
        if (withZone) {
            test::await(engine().setDeliveryZone(8));
        }
        const double cartTotal = now().cart["total"]["amount"].get<double>();
        std::size_t queued = 0;
        Subscription queue = c->subscribe(queuedOrdersProvider, [&](const AsyncValue<std::vector<OrderRow>> &orders) {
            if (const auto *rows = orders.valueOrNull()) {
                queued = std::max(queued, rows->size());
            }
        });
        const auto reference = test::await(engine().submit(action, "delivery", ""));
        const QString uuid = engine().lastOfflineOrderUuid().value();
        QCOMPARE(reference, std::optional<QString>("OFFLINE-" + uuid.left(8).toUpper()));
        QVERIFY(now().items().empty() && !now().customer());

        const auto orders = c->read(orderRepositoryProvider);
        const OrderRow order = test::await(orders->getByUuid(uuid)).value();
        const auto items = test::await(orders->itemsOf(uuid));
        const auto payments = test::await(orders->paymentsOf(uuid));
        QCOMPARE(order.status, action == "pay_and_fire" ? QStringLiteral("completed") : QStringLiteral("confirmed"));
        QCOMPARE(order.currency, QStringLiteral("SAR"));
        QCOMPARE(order.branchId, std::optional<qint64>(5));
        QCOMPARE(order.type, QStringLiteral("delivery"));
        QCOMPARE(order.discount, 2.0);
        QCOMPARE(order.customerUuid, std::optional<QString>(toQString(customer["uuid"].get<std::string>())));
        QCOMPARE(order.customerId, std::nullopt);
        QCOMPARE(order.total, cartTotal);
        QCOMPARE(items.size(), std::size_t(withZone ? 3 : 2));
        if (withZone) {
            QCOMPARE(items.back().name, std::optional<QString>("North"));
            QCOMPARE(items.back().unitPrice, 5.0);
        }
        if (action == "pay_and_fire") {
            QCOMPARE(payments.size(), std::size_t(1));
            QCOMPARE(payments.front().method, QStringLiteral("cash"));
            QCOMPARE(payments.front().amount, order.total);
            QCOMPARE(payments.front().currency, QStringLiteral("SAR"));
        } else {
            QVERIFY(payments.empty());
        }
        // The sync run the submit started pushes it; another run does not push it again.
        QVERIFY(test::waitFor([&] { return pushed == 1; }));
        // The queue showed the sale until it was pushed.
        QVERIFY(test::waitFor([&] {
            const AsyncValue<std::vector<OrderRow>> rows = c->read(queuedOrdersProvider);
            return rows.valueOrNull() && rows.valueOrNull()->empty();
        }, 5000));
        QCOMPARE(queued, std::size_t(1));
        test::await(c->notifier(syncControllerProvider).syncNow());
        QCOMPARE(pushed, 1);
    }

    void holdAndResumeOnline()
    {
        start();
        test::await(engine().addItem(1, 2));
        const QString held = cartId();
        c->notifier(posSelectedTableProvider).set(json(R"({"id":3,"name":"T3"})"));
        test::await(engine().hold("Walk-in", "dine_in", c->read(posSelectedTableProvider)));
        // The pending lines went to the held cart before its id changed.
        QCOMPARE(reg->cart(held)["items"].size(), std::size_t(1));
        const std::vector<HeldCart> list = c->read(heldCartsProvider);
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(list[0].id, held);
        QCOMPARE(list[0].itemCount, qint64(2));
        QCOMPARE(list[0].total, QStringLiteral("SAR 9.00"));
        QCOMPARE(t(list[0].table), QStringLiteral(R"({"id":3,"name":"T3"})"));
        test::await(c->future(posControllerProvider));
        QVERIFY(cartId() != held);
        QVERIFY(now().items().empty());

        test::await(engine().addItem(2));
        test::await(engine().resumeHeld(list[0]));
        QCOMPARE(cartId(), held);
        QCOMPARE(itemNames(), QStringList{"Teax2"});
        QVERIFY(c->read(heldCartsProvider).empty());
    }

    // A held cart resumed while the build that followed the hold is still under way: the build
    // ends on the resumed cart, not on the empty cart it asked the configuration for, and a tap
    // made meanwhile is kept.
    void resumeDuringTheRebuildKeepsTheResumedCart()
    {
        start();
        test::await(engine().addItem(1, 2));
        test::await(engine().hold("A", "takeaway"));
        QVERIFY(c->read(posControllerProvider).isLoading());
        const HeldCart held = c->read(heldCartsProvider).front();
        test::await(c->notifier(posControllerProvider).resumeHeld(held));
        test::await(engine().addItem(2));
        // The build ends after its session lookup.
        QTRY_COMPARE(cloud->requestsTo("GET", QStringLiteral("pos/sessions/current")).size(), std::size_t(2));
        QTRY_VERIFY(!c->read(posControllerProvider).isLoading());
        waitFlushed();
        QCOMPARE(cartId(), held.id);
        QCOMPARE(itemNames(), (QStringList{"Teax2", "Cakex1"}));
        QCOMPARE(reg->cart(held.id)["items"].size(), std::size_t(2));
    }

    // A resume whose cart request fails, or is answered by something that is not the cart (a
    // portal's page, an empty map or body), leaves the open cart the one the engine acts on and
    // the held cart held.
    void failedResumeKeepsTheOpenCart_data()
    {
        addNotTheCartRows();
    }
    void failedResumeKeepsTheOpenCart()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        start();
        test::await(engine().addItem(1));
        test::await(engine().hold("A", "takeaway"));
        test::await(c->future(posControllerProvider));
        const HeldCart held = c->read(heldCartsProvider).front();
        const QString open = cartId();
        test::await(engine().addItem(2));
        waitFlushed();
        cloud->on("GET", QStringLiteral("cart/") + held.id, answerOf(status, contentType, body));
        QVERIFY(test::awaitFailure<ApiException>(engine().resumeHeld(held)));
        QCOMPARE(cartId(), open);
        QCOMPARE(c->read(heldCartsProvider).size(), std::size_t(1));
        test::await(engine().addItem(2));
        waitFlushed();
        QCOMPARE(reg->cart(open)["items"].size(), std::size_t(2));
        QCOMPARE(reg->cart(held.id)["items"].size(), std::size_t(1));
    }

    // A refetch (after the settings were saved, a change of language) answered by something
    // that is not the cart changes nothing on screen.
    void aRefetchThatIsNotTheCartChangesNothing_data()
    {
        addNotTheCartRows();
    }
    void aRefetchThatIsNotTheCartChangesNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        start();
        test::await(engine().addItem(1));
        test::await(engine().addItem(2));
        waitFlushed();
        const QString shown = t(now().cart);
        QCOMPARE(now().items().size(), std::size_t(2));
        cloud->on("GET", QStringLiteral("cart/") + cartId(), answerOf(status, contentType, body));
        const std::size_t reads = cloud->requestsTo("GET", QStringLiteral("cart/") + cartId()).size();
        test::await(engine().refetchCart());
        QCOMPARE(cloud->requestsTo("GET", QStringLiteral("cart/") + cartId()).size(), reads + 1);
        QCOMPARE(t(now().cart), shown);
        QCOMPARE(now().items().size(), std::size_t(2));
    }

    void holdResumeDiscardOffline()
    {
        startOffline();
        test::await(engine().addItem(1, 2));
        test::await(engine().applyDiscount(3));
        test::await(engine().addCustomer(4));
        test::await(engine().setDeliveryZone(8));
        test::await(engine().hold("Mona", "takeaway"));
        test::await(c->future(posControllerProvider));
        QVERIFY(now().items().empty());
        const HeldCart held = c->read(heldCartsProvider).front();
        QCOMPARE(held.total, QStringLiteral("sar 12.00"));
        test::await(engine().resumeHeld(held));
        QCOMPARE(itemNames(), QStringList{"Teax2"});
        QCOMPARE(t(now().customer().value()["id"]), t(Json(4)));
        QVERIFY(now().discount());
        QCOMPARE(now().fmt("total"), QStringLiteral("sar 7.00")); // the zone is not kept
        QVERIFY(c->read(heldCartsProvider).empty());

        test::await(engine().hold("again", "takeaway"));
        test::await(c->future(posControllerProvider));
        test::await(engine().discardHeld(c->read(heldCartsProvider).front()));
        QVERIFY(c->read(heldCartsProvider).empty());
    }

    void discardOnlineIgnoresAGoneCart()
    {
        start();
        test::await(engine().addItem(1));
        test::await(engine().hold("A", "takeaway"));
        test::await(c->future(posControllerProvider));
        const HeldCart held = c->read(heldCartsProvider).front();
        cloud->on("DELETE", QStringLiteral("cart/") + held.id + "/clear", FakeAnswer::json(404, json(R"({"message":"gone"})")));
        test::await(engine().discardHeld(held));
        QVERIFY(c->read(heldCartsProvider).empty());
    }

    void roundItems_data()
    {
        QTest::addColumn<QByteArray>("baseline");
        QTest::addColumn<QByteArray>("cart");
        QTest::addColumn<QString>("round");
        const QByteArray base = R"({"a":2})";
        QTest::newRow("grown and new line")
            << base
            << QByteArray(R"({"items":[{"id":"a","qty":5,"item":{"id":1}},
                 {"id":"b","qty":1,"item":{"id":2},"note":"hot","is_takeaway":true,
                  "options":{"10":{"id":10,"values":[{"id":100}]}}}]})")
            << R"([{"product_id":1,"qty":3},{"product_id":2,"qty":1,"options":{"10":[100]},"note":"hot","is_takeaway":true}])";
        QTest::newRow("lowered") << base << QByteArray(R"({"items":[{"id":"a","qty":1,"item":{"id":1}}]})") << "none";
        QTest::newRow("removed") << base << QByteArray(R"({"items":[{"id":"b","qty":1,"item":{"id":2}}]})") << "none";
        QTest::newRow("unchanged") << base << QByteArray(R"({"items":[{"id":"a","qty":2,"item":{"id":1}}]})") << "none";
        QTest::newRow("actions") << base
                                 << QByteArray(R"({"items":[{"id":"a","qty":3,"item":{"id":1},"actions":["void"]}]})")
                                 << "none";
        QTest::newRow("no product") << base << QByteArray(R"({"items":[{"id":"a","qty":3,"item":{}}]})") << "none";
        QTest::newRow("value without id")
            << base << QByteArray(R"({"items":[{"id":"a","qty":3,"item":{"id":1},"options":{"10":{"id":10,"values":[{"label":"L"}]}}}]})")
            << "none";
    }

    void roundItems()
    {
        QFETCH(QByteArray, baseline);
        QFETCH(QByteArray, cart);
        QFETCH(QString, round);
        std::map<QString, qint64> base;
        const Json baselineMap = *parseJson(baseline);
        for (const auto &[id, qty] : baselineMap.items()) {
            base[toQString(id)] = qty.get<qint64>();
        }
        const auto items = roundItemsFromEditDiff(base, *parseJson(cart));
        QCOMPARE(items ? t(Json(*items)) : QStringLiteral("none"), round);
    }

    // An edit that only adds is sent as a round, any other as a whole update.
    void editsAreSentAsARoundOrAnUpdate()
    {
        reg->lineActions = false;
        reg->openSession(registerId);
        start();
        test::await(engine().addItem(1, 2));
        const QString orderId = *test::await(engine().submit(kSendToKitchen, "dine_in", ""));
        test::await(c->future(posControllerProvider));

        const Json answer = test::await(engine().beginEdit(orderId.toLongLong()));
        QCOMPARE(t(answer["order"]["reference_no"]), t(Json("R-" + orderId.toStdString())));
        QCOMPARE(now().editingReferenceNo, std::optional<QString>("R-" + orderId));
        QCOMPARE(now().editBaseline->size(), std::size_t(1));
        QCOMPARE(itemNames(), QStringList{"Teax2"});
        test::await(engine().setQty(jsonText(now().items()[0]["id"]), 5));
        test::await(engine().addItem(2));
        test::await(engine().submit(kSendToKitchen, "dine_in", ""));
        const auto rounds = cloud->requestsTo("POST", QStringLiteral("orders/") + orderId + "/rounds");
        QCOMPARE(rounds.size(), std::size_t(1));
        QCOMPARE(t(rounds[0].json()["items"]), QStringLiteral(R"([{"product_id":1,"qty":3},{"product_id":2,"qty":1}])"));
        QCOMPARE(reg->orders().at(orderId.toLongLong()).quantities, (std::map<qint64, qint64>{{1, 5}, {2, 1}}));
        test::await(c->future(posControllerProvider));
        QVERIFY(!now().editingOrderId);

        // Lowering a line: the whole update.
        test::await(engine().beginEdit(orderId.toLongLong()));
        const QString editCart = cartId();
        test::await(engine().setQty(jsonText(now().items()[0]["id"]), 1));
        test::await(engine().submit(kSendToKitchen, "dine_in", ""));
        QCOMPARE(cloud->requestsTo("PUT", QStringLiteral("orders/") + editCart + "/" + orderId + "/update").size(),
                 std::size_t(1));
        QCOMPARE(reg->orders().at(orderId.toLongLong()).quantities, (std::map<qint64, qint64>{{1, 1}, {2, 1}}));

        // Cancelling an edit rebuilds without it.
        test::await(c->future(posControllerProvider));
        test::await(engine().beginEdit(orderId.toLongLong()));
        QVERIFY(now().editingOrderId);
        engine().cancelEdit();
        test::await(c->future(posControllerProvider));
        QVERIFY(!now().editingOrderId);
    }

    // A cancelled edit leaves the register's cart, order type and table as they were before the
    // edit began, on screen and in the cloud, also after the register reads the cloud again;
    // the order's lines are in no cart the next sale is made from.
    void cancellingAnEditLeavesTheCartAsItWas_data()
    {
        QTest::addColumn<bool>("lineBefore");
        QTest::newRow("empty cart before") << false;
        QTest::newRow("a sale under way before") << true;
    }
    void cancellingAnEditLeavesTheCartAsItWas()
    {
        QFETCH(bool, lineBefore);
        reg->lineActions = false;
        reg->openSession(registerId);
        start();
        test::await(engine().addItem(1, 2));
        const QString orderId = *test::await(engine().submit(kSendToKitchen, "dine_in", ""));
        test::await(c->future(posControllerProvider));
        if (lineBefore) {
            test::await(engine().addItem(2));
            waitFlushed();
            c->notifier(posOrderTypeProvider).set(QStringLiteral("delivery"));
        }
        const QStringList namesBefore = itemNames();
        const QString typeBefore = c->read(posOrderTypeProvider);
        const QString cartBefore = cartId();

        test::await(engine().beginEdit(orderId.toLongLong()));
        c->notifier(posOrderTypeProvider).set(QStringLiteral("dine_in")); // as the order's row does
        QVERIFY(now().editingOrderId);
        QCOMPARE(itemNames(), QStringList{"Teax2"});
        const QString editCart = cartId();

        engine().cancelEdit();
        test::await(c->future(posControllerProvider));
        QVERIFY(!now().editingOrderId);
        QCOMPARE(itemNames(), namesBefore);
        QCOMPARE(c->read(posOrderTypeProvider), typeBefore);
        QCOMPARE(cartId(), cartBefore);
        roundTrip();
        QVERIFY(reg->cart(editCart)["items"].empty());
        QCOMPARE(reg->cart(cartBefore)["items"].size(), std::size_t(lineBefore ? 1 : 0));

        // Reconnecting reads the cloud's cart again: still as before the edit.
        c->invalidate(posControllerProvider);
        test::await(c->future(posControllerProvider));
        QCOMPARE(itemNames(), namesBefore);

        // The next sale carries what was in the cart and what it adds, nothing of the order.
        test::await(engine().addItem(1));
        const QString next = *test::await(engine().submit(kSendToKitchen, "takeaway", ""));
        const auto expected = lineBefore ? std::map<qint64, qint64>{{1, 1}, {2, 1}} : std::map<qint64, qint64>{{1, 1}};
        QCOMPARE(reg->orders().at(next.toLongLong()).quantities, expected);
        QCOMPARE(reg->orders().at(orderId.toLongLong()).quantities, (std::map<qint64, qint64>{{1, 2}}));
    }

    // A sent edit brings the register back to its cart from before the edit.
    void aSentEditComesBackToTheCartFromBefore()
    {
        reg->lineActions = false;
        reg->openSession(registerId);
        start();
        test::await(engine().addItem(1, 2));
        const QString orderId = *test::await(engine().submit(kSendToKitchen, "dine_in", ""));
        test::await(c->future(posControllerProvider));
        const QString cartBefore = cartId();
        test::await(engine().beginEdit(orderId.toLongLong()));
        test::await(engine().addItem(2));
        test::await(engine().submit(kSendToKitchen, "dine_in", ""));
        test::await(c->future(posControllerProvider));
        QVERIFY(!now().editingOrderId);
        QCOMPARE(cartId(), cartBefore);
        QVERIFY(now().items().empty());
        QCOMPARE(reg->orders().at(orderId.toLongLong()).quantities, (std::map<qint64, qint64>{{1, 2}, {2, 1}}));
    }

    // --- orders, sessions, cash, tables -----------------------------------------------------------

    // A payment carries no key the cloud could deduplicate it by: it goes out once. When its
    // answer is lost the order is read back: recorded, the payment stands; not recorded, the
    // failure does. A captive portal's page in place of the answer is a failure.
    void paymentWithALostAnswer_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::addColumn<int>("recorded");
        QTest::addColumn<bool>("paid");
        QTest::newRow("answer lost, recorded") << "answer" << 1 << true;
        QTest::newRow("answer lost, the order lists no payments: recorded by its due") << "answer, unlisted" << 1 << true;
        QTest::newRow("answer after the time-out, recorded") << "late" << 1 << true;
        QTest::newRow("request lost, not recorded") << "request" << 0 << false;
        QTest::newRow("portal page, not recorded") << "portal" << 0 << false;
        QTest::newRow("earlier payment of the same amount, request lost") << "request after one" << 0 << false;
    }
    void paymentWithALostAnswer()
    {
        QFETCH(QString, loss);
        QFETCH(int, recorded);
        QFETCH(bool, paid);
        reg->openSession(registerId);
        reg->listsOrderPayments = loss != "answer, unlisted";
        start(false);
        test::await(engine().addItem(1, 2));
        const QString order = test::await(engine().submit(kSendToKitchen, "takeaway", "")).value();
        const Json cash = json(R"([{"method":"cash","amount":4.5}])");
        if (loss == "request after one") {
            test::await(engine().payOrder(order.toLongLong(), std::nullopt, std::nullopt, "partial", cash, false));
        }
        const QRegularExpression payments(QStringLiteral("^orders/") + order + QStringLiteral("/payments$"));
        const QString payPath = QStringLiteral("orders/") + order + QStringLiteral("/payments");
        if (loss == "portal") {
            cloud->onRegex("POST", payments, [](const RecordedRequest &) {
                return FakeAnswer::text(200, "<html>Sign in to the Wi-Fi</html>", "text/html");
            });
        } else if (loss == "late") {
            // Made by the cloud, its answer held until the till has given up on it.
            cloud->holdAnswers("POST", payments);
        } else {
            cloud->spoil("POST", payments, loss.startsWith("answer") ? test::LinkFault::dropAnswer : test::LinkFault::dropRequest);
        }
        cloud->clearRequests();
        auto paying = engine().payOrder(order.toLongLong(), std::nullopt, std::nullopt, "partial", cash, false);
        // The clock moves while the payment waits on it: the time-out, the window's read-backs.
        const auto failure = clock->awaitFailure<ApiException>(std::move(paying));
        cloud->releaseAnswers(); // to nobody
        roundTrip(); // a payment sent again would have reached the cloud by then
        QCOMPARE(cloud->requestsTo("POST", payPath).size(), std::size_t(1));
        QCOMPARE(int(reg->orders().at(order.toLongLong()).payments.size()), recorded + (loss == "request after one"));
        QCOMPARE(!failure, paid);
        if (failure) {
            QCOMPARE(failure->kind(), loss == "portal" ? ApiErrorKind::http : ApiErrorKind::network);
        }
    }

    // Each write of an order or a session through a faulty link, then the same write again as a
    // cashier would tap it: the cloud holds it exactly once, and the till is told it was done
    // (a gateway's 500 is a plain failure, which the retry mends). A retry reads first and sends
    // nothing already done.
    void writesThroughAFaultyLink_data()
    {
        addFaultyLinkRows("write", {"pay", "next status", "cancel", "refund", "close session"});
    }
    void writesThroughAFaultyLink()
    {
        QFETCH(QString, write);
        QFETCH(int, fault);
        const bool refused = test::LinkFault(fault) == test::LinkFault::refuse;
        const bool held = test::LinkFault(fault) == test::LinkFault::held;
        // The read-back goes on until the held write is let through.
        setWriteSettlingForTesting(WriteSettling{600000, 150});
        const qint64 session = reg->openSession(registerId);
        test::FakeOrdersCloud orders(*cloud, *reg);
        test::FakeSessionsCloud sessionsCloud(*cloud, *reg);
        start(false);
        test::await(engine().addItem(1, 2));
        const qint64 order = test::await(engine().submit(kSendToKitchen, "takeaway", "")).value().toLongLong();
        const Json cash = json(R"([{"method":"cash","amount":9}])");
        if (write == "refund") {
            test::await(engine().payOrder(order, std::nullopt, std::nullopt, "full", cash, false));
        }
        const QString seen = orders.statusOf(order);
        const QString path = write == "pay"           ? QStringLiteral("orders/%1/payments").arg(order)
                             : write == "next status" ? QStringLiteral("orders/%1/move-to-next-status").arg(order)
                             : write == "cancel"      ? QStringLiteral("orders/%1/cancel").arg(order)
                             : write == "refund"      ? QStringLiteral("orders/%1/refund").arg(order)
                                                      : QStringLiteral("pos/sessions/%1/close").arg(session);
        // A held write reaches the cloud when the test lets it: after the till gave up on it.
        cloud->spoil("*", test::wholePath(QRegularExpression::escape(path)), test::LinkFault(fault), 1,
                     test::FakeCloud::kUntilReleased);
        int checks = 0;
        const std::function<void()> checking = [&checks] { ++checks; };
        const auto sending = [&]() -> QCoro::Task<> {
            if (write == "pay") {
                return engine().payOrder(order, std::nullopt, std::nullopt, "full", cash, false, checking);
            }
            if (write == "next status") {
                return discarded(engine().moveStatus(order, seen, checking));
            }
            if (write == "cancel") {
                return engine().cancelOrder(order, "", 1, std::nullopt, checking);
            }
            if (write == "refund") {
                return engine().refundOrder(order, "", 3, QStringLiteral("cash"), checking);
            }
            return discarded(engine().closeSession(session, 0, std::nullopt, QStringLiteral("count"), checking));
        };
        auto attempt = [&]() -> std::exception_ptr {
            try {
                test::await(sending());
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        };
        std::exception_ptr first;
        if (held) {
            auto running = std::make_shared<Running>();
            runDetached(tracked(sending(), running), QStringLiteral("test-held-write"));
            QTRY_COMPARE(cloud->heldCount(), 1);
            QCOMPARE(test::giveUp(path), 1); // the till's time-out
            QTRY_COMPARE(checks, 1);
            cloud->releaseHeld();
            QTRY_VERIFY(running->ended);
            first = running->error;
        } else {
            first = attempt();
        }
        QCOMPARE(bool(first), refused);
        QCOMPARE(checks, refused ? 0 : 1);
        // The cashier taps again.
        const std::exception_ptr second = attempt();
        if (second) {
            // Only the move finds its order moved on, the first one having gone through.
            QVERIFY(write == "next status" && !refused);
            QVERIFY_THROWS_EXCEPTION(orders::OrderMovedOn, std::rethrow_exception(second));
        }
        roundTrip(); // a write sent again would have reached the cloud by then
        std::size_t sent = 0;
        for (const RecordedRequest &r : cloud->requests()) {
            sent += r.apiPath == path.toUtf8();
        }
        QCOMPARE(sent, std::size_t(1)); // the refused one never reached the cloud
        if (write == "pay") {
            QCOMPARE(reg->orders().at(order).payments.size(), std::size_t(1));
        } else if (write == "next status") {
            QCOMPARE(orders.statusOf(order), test::nextOrderStatus(seen));
        } else if (write == "cancel" || write == "refund") {
            QCOMPARE(orders.statusOf(order), write == "cancel" ? QStringLiteral("cancelled") : QStringLiteral("refunded"));
        } else {
            QVERIFY(sessions::sessionIsClosed(sessionsCloud.record(session)));
        }
    }

    // A write on an order holds it in the till's book until it settles: meanwhile a second
    // payment or status move on it, named by its id or its reference (a row of the orders
    // screen built anew, the register's Pay & Fire, a table's detail), sends nothing, and the
    // book shows the order, by either key, underway. The held request lands once, when released.
    void writeInFlightHoldsItsOrder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("firstByReference");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("secondByReference");
        QTest::newRow("pay, pay again from a rebuilt row") << "pay" << false << "pay" << false;
        QTest::newRow("pay from a row, pay from the table by reference") << "pay" << false << "pay" << true;
        QTest::newRow("pay by reference, pay from the row by id") << "pay" << true << "pay" << false;
        QTest::newRow("move, move again from a rebuilt row") << "move" << false << "move" << false;
        QTest::newRow("move, pay by reference") << "move" << false << "pay" << true;
        QTest::newRow("move, pay from the row") << "move" << false << "pay" << false;
    }
    void writeInFlightHoldsItsOrder()
    {
        QFETCH(QString, first);
        QFETCH(bool, firstByReference);
        QFETCH(QString, second);
        QFETCH(bool, secondByReference);
        // The read-back goes on until the test releases the request.
        setWriteSettlingForTesting(WriteSettling{600000, 100});
        reg->openSession(registerId);
        test::FakeOrdersCloud orders(*cloud, *reg);
        const qint64 order = startImpatientWithAnOrder();
        const QString reference = QStringLiteral("R-%1").arg(order);
        const Json row{{"id", order}, {"reference_no", reference.toStdString()}};
        const QString seen = orders.statusOf(order);
        const Json cash = json(R"([{"method":"cash","amount":9}])");
        const auto send = [&](const QString &what, bool byReference) -> QCoro::Task<> {
            const Json key = byReference ? Json(reference.toStdString()) : Json(order);
            if (what == "pay") {
                return engine().payOrder(key, std::nullopt, std::nullopt, "full", cash, false);
            }
            return discarded(engine().moveStatus(key, seen));
        };
        const QRegularExpression writes(QStringLiteral("^orders/[^/]+/(payments|move-to-next-status)$"));
        cloud->spoil("*", writes, test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);

        auto firstRun = std::make_shared<Running>();
        runDetached(tracked(send(first, firstByReference), firstRun), QStringLiteral("test-first-write"));
        QTRY_COMPARE(cloud->heldCount(), 1);
        QVERIFY(c->read(openWritesProvider).settling(QStringLiteral("orders/%1").arg(order)));
        QVERIFY(c->read(openWritesProvider).settling(QStringLiteral("orders/") + reference));

        auto secondRun = std::make_shared<Running>();
        runDetached(tracked(send(second, secondByReference), secondRun), QStringLiteral("test-second-write"));
        QTRY_VERIFY(secondRun->ended);
        QVERIFY_THROWS_EXCEPTION(WriteUnderway, std::rethrow_exception(secondRun->error));

        cloud->releaseHeld();
        QTRY_VERIFY(firstRun->ended);
        QVERIFY(!firstRun->error);
        QVERIFY(!c->read(openWritesProvider).settling(orders::orderPaths(row)));
        QVERIFY(c->read(openWritesProvider).entries.empty());
        roundTrip(); // a write sent again would have reached the cloud by then
        std::size_t sent = 0;
        for (const RecordedRequest &r : cloud->requests()) {
            sent += writes.match(QString::fromUtf8(r.apiPath)).hasMatch();
        }
        QCOMPARE(sent, std::size_t(1));
        QCOMPARE(reg->orders().at(order).payments.size(), std::size_t(first == "pay"));
        QCOMPARE(orders.statusOf(order), first == "move" ? test::nextOrderStatus(seen) : seen);
    }

    // A payment or status move held past the settling window leaves its outcome open for the
    // rest of the run: the next one on the order reads it again and is refused, naming when the
    // first was sent, until the cashier confirms; once the first has landed, the next finds it
    // done and sends nothing. A plain refusal leaves nothing open.
    void outcomeLeftOpenAsksFirst_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("pay, not confirmed") << "pay" << false;
        QTest::newRow("pay, confirmed") << "pay" << true;
        QTest::newRow("move, not confirmed") << "move" << false;
        QTest::newRow("move, confirmed") << "move" << true;
    }
    void outcomeLeftOpenAsksFirst()
    {
        QFETCH(QString, write);
        QFETCH(bool, confirmed);
        setWriteSettlingForTesting(WriteSettling{kImpatientWindowMs, 100});
        reg->openSession(registerId);
        test::FakeOrdersCloud orders(*cloud, *reg);
        const qint64 order = startImpatientWithAnOrder();
        const Json row{{"id", order}, {"reference_no", QStringLiteral("R-%1").arg(order).toStdString()}};
        const QString seen = orders.statusOf(order);
        const QString path = write == "pay" ? QStringLiteral("orders/%1/payments").arg(order)
                                            : QStringLiteral("orders/%1/move-to-next-status").arg(order);
        const QString kind = QString::fromLatin1(write == "pay" ? orders::kPaymentWrite : orders::kStatusWrite);

        // A refusal with the cloud's message: nothing open.
        if (write == "pay") {
            QVERIFY(test::awaitFailure<ApiException>(
                engine().payOrder(order, std::nullopt, std::nullopt, "full", json(R"([{"method":"cash","amount":0}])"), false)));
        } else {
            cloud->spoil("PATCH", test::wholePath(path), test::LinkFault::refuse);
            QVERIFY(test::awaitFailure<ApiException>(engine().moveStatus(order, seen)));
        }
        QVERIFY(c->read(openWritesProvider).entries.empty());
        cloud->clearRequests();

        const Json cash = json(R"([{"method":"cash","amount":9}])");
        int checks = 0;
        const auto send = [&](bool again) -> QCoro::Task<> {
            const std::function<void()> checking = [&checks] { ++checks; };
            if (write == "pay") {
                return engine().payOrder(order, std::nullopt, std::nullopt, "full", cash, false, checking, again);
            }
            return discarded(engine().moveStatus(order, seen, checking, again));
        };
        cloud->spoil("*", test::wholePath(path), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        const QDateTime sentFrom = QDateTime::currentDateTime().addSecs(-1);
        // The window ends with the read-back answering "not done": a plain failure, but open.
        QVERIFY(clock->awaitFailure<ApiException>(send(false)));
        QCOMPARE(checks, 1);
        QCOMPARE(cloud->heldCount(), 1);
        const std::vector<OpenWrite> open = c->read(openWritesProvider).leftOpen(orders::orderPaths(row), kind);
        QCOMPARE(open.size(), std::size_t(1));
        QVERIFY(open.front().sentAt >= sentFrom && open.front().sentAt <= QDateTime::currentDateTime());

        const std::size_t readsBefore = cloud->requestsTo("GET", QStringLiteral("orders/%1/show").arg(order)).size();
        const auto refused = test::awaitFailure<WriteLeftOpen>(send(false));
        QVERIFY(refused);
        QCOMPARE(refused->kind(), kind);
        QCOMPARE(refused->sentAt(), open.front().sentAt);
        QVERIFY(cloud->requestsTo("GET", QStringLiteral("orders/%1/show").arg(order)).size() > readsBefore); // read again first
        roundTrip();
        QCOMPARE(cloud->requestsTo(write == "pay" ? "POST" : "PATCH", path).size(), std::size_t(0));

        if (confirmed) {
            test::await(send(true));
            QCOMPARE(cloud->requestsTo(write == "pay" ? "POST" : "PATCH", path).size(), std::size_t(1));
            // The first may still arrive: the second's success leaves its mark.
            QCOMPARE(c->read(openWritesProvider).leftOpen(orders::orderPaths(row), kind).size(), std::size_t(1));
            cloud->releaseHeld();
            roundTrip();
            return;
        }
        cloud->releaseHeld();
        roundTrip();
        QCOMPARE(cloud->requestsTo(write == "pay" ? "POST" : "PATCH", path).size(), std::size_t(1));
        // The first landed: the same write again reads it there and sends nothing.
        test::await(send(false));
        if (write == "pay") {
            QCOMPARE(reg->orders().at(order).payments.size(), std::size_t(1));
        } else {
            QCOMPARE(orders.statusOf(order), test::nextOrderStatus(seen));
        }
        QVERIFY(c->read(openWritesProvider).entries.empty());
        roundTrip();
        QCOMPARE(cloud->requestsTo(write == "pay" ? "POST" : "PATCH", path).size(), std::size_t(1));
    }

    // Every write on an order reads it first: when that read fails nothing is sent, also for
    // "Pay again" over a payment left open, a cancel, a refund, a status move the user saw no
    // status for, and a served mark.
    void aWriteOnAnOrderThatCannotBeReadSendsNothing_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("fault"); // a link fault, or kEmptyMap
        // A portal's page or an empty map answered in place of the order is no read of it either.
        const std::pair<const char *, int> faults[] = {{"gateway 500", int(test::LinkFault::refuse)},
                                                       {"portal page", int(test::LinkFault::portal)},
                                                       {"an empty map", kEmptyMap}};
        const std::pair<const char *, const char *> writes[] = {{"pay again", "payments"},
                                                                {"cancel", "cancel"},
                                                                {"refund", "refund"},
                                                                {"move", "move-to-next-status"},
                                                                {"served", "mark-served"}};
        for (const auto &[write, path] : writes) {
            for (const auto &[name, fault] : faults) {
                QTest::addRow("%s, %s", write, name) << write << path << int(fault);
            }
        }
    }
    void aWriteOnAnOrderThatCannotBeReadSendsNothing()
    {
        QFETCH(QString, write);
        QFETCH(QString, path);
        QFETCH(int, fault);
        setWriteSettlingForTesting(WriteSettling{kImpatientWindowMs, 100});
        reg->openSession(registerId);
        test::FakeOrdersCloud orders(*cloud, *reg);
        const qint64 order = startImpatientWithAnOrder();
        const Json cash = json(R"([{"method":"cash","amount":4.5}])");
        const QString sent = QStringLiteral("orders/%1/").arg(order) + path;
        if (write == "refund") {
            test::await(engine().payOrder(order, std::nullopt, std::nullopt, "full", json(R"([{"method":"cash","amount":9}])"), false));
        }
        if (write == "pay again") {
            // A payment held past its window: its outcome stays open.
            cloud->spoil("POST", test::wholePath(sent), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
            QVERIFY(clock->awaitFailure<ApiException>(engine().payOrder(order, std::nullopt, std::nullopt, "partial", cash, false)));
        }
        const auto writes = [&] {
            std::size_t count = 0;
            for (const RecordedRequest &r : cloud->requests()) {
                count += r.method != "GET" && r.apiPath == sent.toUtf8();
            }
            return count;
        };
        const std::size_t before = writes();
        const QRegularExpression show = test::wholePath(QStringLiteral("orders/%1/show").arg(order));
        if (fault == kEmptyMap) {
            cloud->setAnswerFilter([show](const RecordedRequest &request, FakeAnswer &answer) {
                if (request.method == "GET" && show.match(QString::fromLatin1(request.apiPath)).hasMatch()) {
                    answer = FakeAnswer::wrapped(200, Json::object());
                }
            });
        } else {
            cloud->spoil("GET", show, test::LinkFault(fault), 100);
        }
        std::optional<WriteNotChecked> refused;
        if (write == "pay again") {
            refused = test::awaitFailure<WriteNotChecked>(
                engine().payOrder(order, std::nullopt, std::nullopt, "partial", cash, false, {}, true));
        } else if (write == "cancel") {
            refused = test::awaitFailure<WriteNotChecked>(engine().cancelOrder(order, "", 1, std::nullopt));
        } else if (write == "refund") {
            refused = test::awaitFailure<WriteNotChecked>(engine().refundOrder(order, "", 3, QStringLiteral("cash")));
        } else if (write == "move") {
            refused = test::awaitFailure<WriteNotChecked>(engine().moveStatus(order, std::nullopt));
        } else {
            refused = test::awaitFailure<WriteNotChecked>(engine().markServed(order));
        }
        QVERIFY(refused);
        roundTrip(); // a write sent would have reached the cloud by then
        QCOMPARE(writes(), before);
        cloud->releaseHeld();
    }

    // A cancel or refund held past its window is asked about like a payment: the next one reads
    // the order first and, while it does not show the first, sends nothing and says when the
    // first was sent; once the first has landed, the next finds it done and sends nothing.
    void aReversalLeftOpenIsAskedAbout_data()
    {
        QTest::addColumn<bool>("refund");
        QTest::newRow("cancel") << false;
        QTest::newRow("refund") << true;
    }
    void aReversalLeftOpenIsAskedAbout()
    {
        QFETCH(bool, refund);
        setWriteSettlingForTesting(WriteSettling{kImpatientWindowMs, 100});
        reg->openSession(registerId);
        test::FakeOrdersCloud orders(*cloud, *reg);
        const qint64 order = startImpatientWithAnOrder();
        if (refund) {
            test::await(engine().payOrder(order, std::nullopt, std::nullopt, "full", json(R"([{"method":"cash","amount":9}])"), false));
        }
        const QString sent = QStringLiteral("orders/%1/").arg(order) + (refund ? QStringLiteral("refund") : QStringLiteral("cancel"));
        const auto reverse = [&]() -> QCoro::Task<> {
            return refund ? engine().refundOrder(order, "", 3, QStringLiteral("cash")) : engine().cancelOrder(order, "", 1, std::nullopt);
        };
        cloud->spoil("POST", test::wholePath(sent), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        const auto first = clock->awaitFailure<ApiException>(reverse()); // past its window
        QVERIFY(first && first->outcomeUnknown());

        const auto asked = test::awaitFailure<WriteLeftOpen>(reverse());
        QVERIFY(asked);
        QCOMPARE(asked->kind(), refund ? QStringLiteral("refund") : QStringLiteral("cancel"));
        roundTrip();
        QCOMPARE(cloud->requestsTo("POST", sent).size(), std::size_t(0)); // the held one is not there yet, and no other

        cloud->releaseHeld();
        QTRY_COMPARE(orders.statusOf(order), refund ? QStringLiteral("refunded") : QStringLiteral("cancelled"));
        test::await(reverse());
        roundTrip();
        QCOMPARE(cloud->requestsTo("POST", sent).size(), std::size_t(1));
    }

    // A payment held past its window and "Pay again" of the same amount, answered: the look
    // after the window never takes the second payment for the first one, whose mark stays until
    // it lands itself.
    void aLateLookNeverTakesALaterPaymentForItsOwn()
    {
        setWriteSettlingForTesting(WriteSettling{kImpatientWindowMs, 100, 600000, 100});
        reg->openSession(registerId);
        test::FakeOrdersCloud orders(*cloud, *reg);
        const qint64 order = startImpatientWithAnOrder();
        const Json cash = json(R"([{"method":"cash","amount":4.5}])");
        const QString sent = QStringLiteral("orders/%1/payments").arg(order);
        const QString show = QStringLiteral("orders/%1/show").arg(order);
        const QString path = QStringLiteral("orders/%1").arg(order);
        const auto landings = [&] {
            const RecordLandings seen = c->read(recordLandedProvider);
            const auto found = seen.seen.find(path);
            return found == seen.seen.end() ? quint64(0) : found->second;
        };
        cloud->spoil("POST", test::wholePath(sent), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        QVERIFY(clock->awaitFailure<ApiException>(engine().payOrder(order, std::nullopt, std::nullopt, "partial", cash, false)));
        test::await(engine().payOrder(order, std::nullopt, std::nullopt, "partial", cash, false, {}, true));
        QCOMPARE(reg->orders().at(order).payments.size(), std::size_t(1));

        // The order is looked at again and again after the window: the one payment there is the
        // second's.
        const std::size_t reads = cloud->requestsTo("GET", show).size();
        QVERIFY(clock->advance(4 * writeSettling().lateIntervalMs));
        QTRY_VERIFY(cloud->requestsTo("GET", show).size() > reads + 3 || landings() > 0);
        QCOMPARE(landings(), quint64(0));
        QCOMPARE(c->read(openWritesProvider).leftOpen(path, QString::fromLatin1(orders::kPaymentWrite)).size(), std::size_t(1));

        cloud->releaseHeld();
        QVERIFY(clock->passLateInterval());
        QTRY_COMPARE(landings(), quint64(1));
        QVERIFY(c->read(openWritesProvider).entries.empty());
        QCOMPARE(reg->orders().at(order).payments.size(), std::size_t(2));
    }

    void orderOperations()
    {
        const qint64 session = reg->openSession(registerId);
        cloud->onPrefix("POST", "orders/", [](const RecordedRequest &) { return FakeAnswer::json(200, json(R"({"body":{}})")); });
        // Each write reads the order first.
        cloud->on("GET", "orders/41/show",
                  FakeAnswer::json(200, json(R"({"body":{"id":41,"status":{"id":"confirmed"},"due_amount":100,"payments":[]}})")));
        start();
        test::await(engine().payOrder(41, 50.0, 5.5, "full", json(R"([{"method":"cash","amount":44.5}])"), true));
        QCOMPARE(QString::fromUtf8(cloud->lastRequest().apiPath), QStringLiteral("orders/41/payments"));
        QCOMPARE(t(cloud->lastRequest().json()),
                 QStringLiteral(R"({"payments":[{"method":"cash","amount":44.5}],"payment_mode":"full","register_id":%1,"session_id":%2,"with_print":true,"customer_given_amount":50.0,"change_return":5.5})")
                     .arg(registerId)
                     .arg(session));
        test::await(engine().payOrder(41, std::nullopt, std::nullopt, "partial", Json::array(), false));
        QVERIFY(!cloud->lastRequest().json().contains("customer_given_amount"));
        QVERIFY(!cloud->lastRequest().json().contains("change_return"));
        test::await(engine().refundOrder(41, "", 2, QStringLiteral("card")));
        QCOMPARE(t(cloud->lastRequest().json()),
                 QStringLiteral(R"({"reason_id":2,"register_id":%1,"refund_payment_method":"card"})").arg(registerId));
        test::await(engine().cancelOrder(41, "late", 2, std::nullopt));
        QCOMPARE(t(cloud->lastRequest().json()), QStringLiteral(R"({"reason_id":2,"register_id":%1,"note":"late"})").arg(registerId));
    }

    // Register stamps: pay needs the state's register and session; refund takes the
    // configuration's register.
    void registerStamps()
    {
        reg->patchConfiguration = [this](Json &config) { config["register_id"] = registerId; };
        cloud->on("GET", "pos/sessions/current", FakeAnswer::json(500, json(R"({"message":"down"})")));
        cloud->onPrefix("POST", "orders/", [](const RecordedRequest &) { return FakeAnswer::json(200, json(R"({"body":{}})")); });
        reg->addBranch(6, "None");
        start();
        // The lookup failed: the register is the configuration's, no session is known.
        QVERIFY(now().registerId && !now().sessionResolved);
        const std::size_t before = cloud->requests().size();
        const auto refused = test::awaitFailure<ApiException>(engine().payOrder(1, std::nullopt, std::nullopt, "full", Json::array(), true));
        QCOMPARE(refused->message(), QStringLiteral("No open session — you cannot sell until a session is opened"));
        QVERIFY(test::awaitFailure<ApiException>(engine().mergeTable(3, {4}, "merge")));
        QCOMPARE(cloud->requests().size(), before);
        // An unresolved lookup does not refuse a submit: the configuration's session (none) goes
        // as the empty text.
        test::await(engine().addItem(1));
        test::await(engine().submit(kPayAndFire, "takeaway", ""));
        QCOMPARE(t(cloud->requestsTo("POST", QStringLiteral("orders/") + cartId()).front().json()["session_id"]),
                 QStringLiteral("\"\""));
    }

    void sessions()
    {
        start();
        QVERIFY(now().sessionResolved && !now().sessionId);
        // Opened on the branch's register; its answer lost, the register's session is looked
        // up and taken as this opening's (not adopted), with no second opening sent.
        cloud->spoil("POST", test::wholePath("pos/sessions/open"), test::LinkFault::dropAnswer);
        const SessionOpening opened = test::await(engine().openSession(QStringLiteral(" morning "), 100.0));
        QVERIFY(!opened.adopted);
        QCOMPARE(t(now().sessionId), t(opened.sessionId));
        QCOMPARE(reg->openSessionOf(registerId), jsonWhole(opened.sessionId));
        QCOMPARE(cloud->requestsTo("POST", "pos/sessions/open").size(), std::size_t(1));
        // A second opening is refused with 409 and the open session is adopted.
        const SessionOpening adopted = test::await(engine().openSession(std::nullopt, std::nullopt));
        QVERIFY(adopted.adopted);
        QCOMPARE(t(adopted.sessionId), t(opened.sessionId));

        // A 422 without an open session reaches the caller.
        cloud->on("POST", "pos/sessions/open", FakeAnswer::json(422, json(R"({"message":"Float required"})")));
        cloud->on("GET", "pos/sessions/current", FakeAnswer::json(200, json(R"({"body":{"session":null}})")));
        const auto refused = test::awaitFailure<ApiException>(engine().openSession(std::nullopt, std::nullopt));
        QCOMPARE(refused->statusCode(), std::optional<int>(422));

        // The refresh finds the register without a session; the detail is then none.
        test::await(engine().refreshSession());
        QVERIFY(now().sessionResolved && !now().sessionId);
        QCOMPARE(test::await(engine().sessionDetail()), std::nullopt);

        // The detail falls back to the register's open sessions.
        const Json sid = opened.sessionId;
        cloud->on("GET", "pos/sessions/current", FakeAnswer::json(200, Json{{"body", {{"session", {{"id", sid}}}}}}));
        test::await(engine().refreshSession());
        QCOMPARE(t(now().sessionId), t(sid));
        cloud->onPrefix("GET", "pos/sessions/", [](const RecordedRequest &) { return FakeAnswer::json(500, json(R"({"message":"x"})")); });
        cloud->on("GET", "pos/sessions", FakeAnswer::json(200, Json{{"data", Json::array({Json{{"id", 1}}, Json{{"id", sid}, {"cash", 5}}})}}));
        QCOMPARE(t(test::await(engine().sessionDetail())), t(Json{{"id", sid}, {"cash", 5}}));

        // Offline nothing is looked up.
        c->notifier(manualOfflineProvider).toggle();
        test::await(c->future(posControllerProvider));
        cloud->clearRequests();
        test::await(engine().refreshSession());
        QVERIFY(cloud->requests().empty());
    }

    void cashMovements()
    {
        cloud->on("POST", "pos/cash-movements", FakeAnswer::json(201, json(R"({"body":{"id":1}})")));
        start();
        test::await(engine().recordCashMovement(CashMovementRecord{25, "out", "petty", std::nullopt, QString()}));
        QCOMPARE(t(cloud->lastRequest().json()),
                 QStringLiteral(R"({"direction":"out","reason":"petty","amount":25.0,"pos_register_id":%1})").arg(registerId));
        test::closeDatabase(c);

        startOffline();
        test::await(engine().recordCashMovement(CashMovementRecord{40, "in", "float", QStringLiteral("R1"), std::nullopt}));
        const auto pending = test::await(c->read(cashMovementRepositoryProvider)->getPendingPush());
        QCOMPARE(pending.size(), std::size_t(1));
        QCOMPARE(pending[0].currency, QStringLiteral("SAR"));
        QCOMPARE(pending[0].branchId, std::optional<qint64>(5));
        QCOMPARE(pending[0].reference, std::optional<QString>("R1"));
        QCOMPARE(pending[0].notes, std::nullopt);
    }

    void aTableWriteOnATableThatCannotBeReadSendsNothing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("gateway 500") << "500";
        // A page that is not the table, or a map without it, is no read of it.
        QTest::newRow("portal page") << "portal";
        QTest::newRow("an empty map") << "{}";
    }
    void aTableWriteOnATableThatCannotBeReadSendsNothing()
    {
        QFETCH(QString, answer);
        reg->openSession(registerId);
        cloud->onPrefix("POST", "tables/", [](const RecordedRequest &) { return FakeAnswer::json(200, json(R"({"body":{}})")); });
        if (answer == "portal") {
            cloud->on("GET", "tables/viewer/3", FakeAnswer::text(200, "<html><body>Sign in to the Wi-Fi</body></html>", "text/html"));
        } else if (answer == "{}") {
            cloud->on("GET", "tables/viewer/3", FakeAnswer::wrapped(200, Json::object()));
        } else {
            cloud->on("GET", "tables/viewer/3", FakeAnswer::refused(500, "Bad gateway"));
        }
        start();
        QVERIFY(test::awaitFailure<WriteNotChecked>(engine().mergeTable(3, {4, 5}, "merge")));
        roundTrip(); // a write sent would have reached the cloud by then
        QVERIFY(cloud->requestsTo("POST", "tables/viewer/3/merge").empty());
    }

    void tablesAndLists()
    {
        reg->openSession(registerId);
        cloud->onPrefix("POST", "tables/", [](const RecordedRequest &) { return FakeAnswer::json(200, json(R"({"body":{}})")); });
        cloud->on("GET", "orders/active", FakeAnswer::json(200, json(R"({"body":{"orders":[{"id":1}]}})")));
        cloud->on("GET", "orders/upcoming", FakeAnswer::json(403, json(R"({"message":"Forbidden"})")));
        cloud->on("GET", "tables/viewer", FakeAnswer::json(200, json(R"({"body":{"floors":[1]}})")));
        // The merge reads its table first.
        cloud->on("GET", "tables/viewer/3", FakeAnswer::json(200, json(R"({"body":{"table":{"id":3,"status":{"id":"available"}}}})")));
        start();
        test::await(engine().mergeTable(3, {4, 5}, "merge"));
        const Json merge = cloud->lastRequest().json();
        QCOMPARE(t(merge), QStringLiteral(R"({"table_ids":[4,5],"type":"merge","branch_id":5,"register_id":%1,"session_id":%2})")
                               .arg(registerId)
                               .arg(*reg->openSessionOf(registerId)));

        const PosOrders orders = test::await(c->future(posOrdersProvider));
        QCOMPARE(orders.active.size(), std::size_t(1));
        QVERIFY(!orders.activeForbidden && orders.upcomingForbidden && orders.upcoming.empty());
        QCOMPARE(cloud->requestsTo("GET", "orders/active").front().queryValue("branch_id"), QStringLiteral("5"));

        QCOMPARE(t(test::await(c->future(posTablesProvider))), QStringLiteral(R"({"floors":[1]})"));
        QCOMPARE(t(PosCacheStore("crv", 5).loadTables()), QStringLiteral(R"({"floors":[1]})"));
        test::closeDatabase(c);
        // Offline without a cached tables file: the empty map.
        data = std::make_unique<test::TempAppData>();
        start(true);
        QCOMPARE(t(test::await(c->future(posTablesProvider))), QStringLiteral("{}"));
    }
};

CORVANE_TEST_MAIN(TestPosOperations, QCoreApplication)
#include "test_pos_operations.moc"
