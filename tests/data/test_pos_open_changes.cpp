// Cart changes whose answer was lost (held past the client's time-out): the sale waits for them
// until they show or their window ends, one that lands after its sale ended is taken off the
// next sale with the cashier told, and an order is made only from the cart the register showed.
// Against the register engine and the fake register cloud; the link holds the requests and the
// test releases them.

#include "core/task.h"
#include "data/pos/open_cart_changes.h"
#include "data/pos/cart_differences.h"
#include "data/pos/held_carts.h"
#include "data/pos/pos_controller.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/open_writes.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"
#include "support/await.h"
#include "support/json_text.h"
#include "support/register_fixture.h"
#include "support/reply_watch.h"
#include "support/test_main.h"

#include <QTest>

using namespace corvane;
using test::json;

namespace {

QString t(const Json &value)
{
    return QString::fromUtf8(dumpJson(value));
}

// A cart as the register shows it, without the marks of its changes not seen landed: what the
// cloud holds.
Json unmarked(Json cart)
{
    cart.erase("open_lines");
    cart.erase("open_changes");
    if (cart.contains("items") && cart["items"].is_array()) {
        for (Json &line : cart["items"]) {
            line.erase("open_change");
            line.erase("price_change");
        }
    }
    return cart;
}

// A task started without waiting for it: whether it ended, and how.
struct Running {
    bool ended = false;
    std::exception_ptr error;
    std::optional<QString> reference;
};

QCoro::Task<> tracked(QCoro::Task<std::optional<QString>> task, std::shared_ptr<Running> running)
{
    try {
        running->reference = co_await std::move(task);
    } catch (...) {
        running->error = std::current_exception();
    }
    running->ended = true;
}

QCoro::Task<> trackedVoid(QCoro::Task<> task, std::shared_ptr<Running> running)
{
    try {
        co_await std::move(task);
    } catch (...) {
        running->error = std::current_exception();
    }
    running->ended = true;
}

template <class E>
bool failedWith(const std::exception_ptr &error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const E &) {
        return true;
    } catch (...) {
    }
    return false;
}

constexpr qint64 kHummus = 1;
constexpr qint64 kSoup = 2;
constexpr qint64 kFiveOff = 1;
constexpr qint64 kStaff = 2;
constexpr qint64 kNorth = 7;
constexpr qint64 kHuda = 31;

} // namespace

class TestPosOpenChanges : public QObject, test::RegisterFixture {
    Q_OBJECT

    // Pay & Fire stopped for the changes not seen in their time, and the cashier's yes to
    // charging without them.
    void agreeToChargeWithoutTheUnseen(const char *type = "takeaway")
    {
        std::vector<quint64> unseen;
        try {
            clock->await(engine().submit(kPayAndFire, type, "")); // through the changes' window
        } catch (const CartChangedBeforeSubmit &stop) {
            for (const Json &change : stop.unseen()) {
                unseen.push_back(jsonWhole(change.value("number", Json(0))).value_or(0));
            }
        }
        QVERIFY(!unseen.empty());
        engine().chargeWithoutOpenChanges(unseen);
    }
    // ... and the cart then charged.
    void payWithoutTheUnseen(const char *type = "takeaway")
    {
        agreeToChargeWithoutTheUnseen(type);
        test::await(engine().submit(kPayAndFire, type, ""));
    }

    void start()
    {
        PosCacheStore("crv", kBranch).saveMenu(
            json(R"({"products":[{"id":1,"name":"Hummus","selling_price":18},{"id":2,"name":"Soup of the day","selling_price":16}]})"));
        startTill();
        test::await(c->future(posControllerProvider));
    }

    OpenWrites writes() const { return c->read(openWritesProvider); }
    CartChangeTold told() const { return c->read(cartChangeToldProvider); }

    bool hasPending()
    {
        for (const Json &item : state().items()) {
            if (item.value("optimistic", false)) {
                return true;
            }
        }
        return false;
    }
    void waitFlushed() { QVERIFY(test::waitFor([&] { return !hasPending(); })); }

    // The cloud's cart, and the register's, as product x quantity.
    static QStringList linesOf(const Json &cart)
    {
        QStringList lines;
        for (const Json &item : jsonMaps(jsonFind(cart, "items"))) {
            const Json *id = jsonFind(item, "item") ? jsonFind(*jsonFind(item, "item"), "id") : nullptr;
            const Json *qty = jsonFind(item, "qty");
            lines << (id ? jsonText(*id) : QString()) + QLatin1Char('x') + (qty ? jsonText(*qty) : QString());
        }
        return lines;
    }

    // The method and path of a change of the open cart: a Soup tapped, the "Staff 10%" discount,
    // a clear, the pick-up order type, the North district zone, the first line's price, the
    // "WELCOME10" voucher, or the customer Huda.
    QByteArray changeMethod(const QString &change) const
    {
        return change == QLatin1String("clear") ? QByteArray("DELETE") : change == QLatin1String("price") ? QByteArray("PUT") : QByteArray("POST");
    }
    QString changePath(const QString &change) const
    {
        const QString cart = QStringLiteral("cart/") + cartId();
        if (change == QLatin1String("line")) {
            return cart + QStringLiteral("/items");
        }
        if (change == QLatin1String("clear")) {
            return cart + QStringLiteral("/clear");
        }
        if (change == QLatin1String("type")) {
            return cart + QStringLiteral("/order-types/pick_up");
        }
        if (change == QLatin1String("zone")) {
            return cart + QStringLiteral("/delivery-zones/") + QString::number(kNorth);
        }
        if (change == QLatin1String("price")) {
            return cart + QStringLiteral("/items/") + jsonTextOf(state().items().at(0), "id");
        }
        if (change == QLatin1String("voucher")) {
            return cart + QStringLiteral("/vouchers");
        }
        if (change == QLatin1String("customer")) {
            return cart + QStringLiteral("/customers/") + QString::number(kHuda);
        }
        return cart + QStringLiteral("/discounts/2");
    }

    // Starts the change with its request held by the link past the till's time-out: it reaches
    // the cloud only when the test releases it.
    void sendHeldPastTheTimeOut(const QString &change)
    {
        const QString path = changePath(change);
        const int heldBefore = cloud->heldCount();
        cloud->spoil(changeMethod(change), test::wholePath(QRegularExpression::escape(path)), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        if (change == QLatin1String("line")) {
            test::await(engine().addItem(kSoup));
        } else if (change == QLatin1String("clear")) {
            runDetached(engine().clearCart(), QStringLiteral("test-held-clear"));
        } else if (change == QLatin1String("type")) {
            runDetached(engine().setOrderType(QStringLiteral("pick_up")), QStringLiteral("test-held-type"));
        } else if (change == QLatin1String("zone")) {
            runDetached(engine().setDeliveryZone(kNorth), QStringLiteral("test-held-zone"));
        } else if (change == QLatin1String("voucher")) {
            runDetached(engine().applyVoucher(QStringLiteral("WELCOME10")), QStringLiteral("test-held-voucher"));
        } else if (change == QLatin1String("customer")) {
            runDetached(engine().addCustomer(kHuda), QStringLiteral("test-held-customer"));
        } else {
            runDetached(engine().applyDiscount(kStaff), QStringLiteral("test-held-discount"));
        }
        QTRY_COMPARE(cloud->heldCount(), heldBefore + 1);
        QCOMPARE(test::giveUp(path), 1); // the till's time-out
        // The register shows what the cloud holds, and the change over it as pending.
        QTRY_VERIFY(state().error && !hasPending());
        QTRY_COMPARE(t(unmarked(state().cart)), t(cloudCart()));
        const QString pending = change == QLatin1String("line") ? QStringLiteral("2x1") : change == QLatin1String("price") ? QStringLiteral("price") : kindShown(change);
        QVERIFY2(shownPending().split(QLatin1Char(',')).contains(pending), qPrintable(shownPending()));
    }
    static QString kindShown(const QString &change)
    {
        static const std::map<QString, QString> kinds{{"clear", "clear"}, {"type", "orderType"}, {"zone", "deliveryZone"},
                                                      {"voucher", "voucher"}, {"customer", "customer"}, {"discount", "discount"}};
        return kinds.at(change);
    }
    // What the register shows pending over the cloud's cart: products added (product x qty),
    // a price on a line, or the kinds of the cart's own changes.
    QString shownPending() const
    {
        QStringList shown;
        for (const Json &line : jsonMaps(jsonFind(state().cart, "open_lines"))) {
            shown << jsonText(line["item"]["id"]) + QLatin1Char('x') + jsonText(line["qty"]);
        }
        for (const Json &line : state().items()) {
            if (line.contains("price_change")) {
                shown << QStringLiteral("price");
            }
        }
        for (const Json &change : jsonMaps(jsonFind(state().cart, "open_changes"))) {
            shown << jsonTextOf(change, "kind");
        }
        return shown.join(QLatin1Char(','));
    }
    // The state of the open price change marked on the first line ("pending", "unseen"),
    // empty without one.
    QString priceMark() const { return jsonTextOf(state().items().at(0).value("price_change", Json::object()), "state"); }

    // The next sale, on the same cart: Hummus. The change held since an earlier sale lands now;
    // the till takes it off this sale and tells the cashier.
    void landOnTheNextSale(const QString &cart)
    {
        test::await(c->future(posControllerProvider));
        QCOMPARE(cartId(), cart);
        test::await(engine().addItem(kHummus));
        waitFlushed();
        const quint64 toldBefore = told().number;
        cloud->releaseHeld();
        QTRY_COMPARE(cloud->requestsOnHold(), 0);
        QVERIFY(clock->runUntil([&] { return told().number > toldBefore; })); // its late look
        QTRY_VERIFY(told().number > toldBefore);
        QCOMPARE(told().what, CartChangeTold::What::takenBack);
        QCOMPARE(told().cartId, cart);
    }

    QString discountName() const { return jsonTextOf(state().discount().value_or(Json::object()), "name"); }

    quint64 landingsOf(const QString &path) const
    {
        const auto &seen = c->read(recordLandedProvider).seen;
        const auto found = seen.find(path);
        return found == seen.end() ? 0 : found->second;
    }

    double orderTotal(const test::FakeRegisterCloud::Order &order) const
    {
        return jsonNumber(order.cart["total"]["amount"]).value_or(-1);
    }

private slots:
    void initTestCase() { test::useAppNames(); }

    void init()
    {
        // Short settling windows; the late look comes often.
        setWriteSettlingForTesting(WriteSettling{400, 100, 600000, 100});
        setUpRegister();
        reg->openSession(registerId);
        reg->addProduct(kHummus, QStringLiteral("Hummus"), 18);
        reg->addProduct(kSoup, QStringLiteral("Soup of the day"), 16);
        reg->addDiscount(json(R"({"id":1,"name":"SAR 5 off","type":"fixed","value":5})"));
        reg->addDiscount(json(R"({"id":2,"name":"Staff 10%","type":"percentage","value":10})"));
        reg->addVoucher(json(R"({"code":"WELCOME10","type":"percentage","value":10})"));
        reg->addCustomer(json(R"({"id":31,"name":"Huda Salem","phone":"0551234567"})"));
    }

    void cleanup()
    {
        setWriteSettlingForTesting(std::nullopt);
        tearDownRegister();
    }

    // Hummus, then a Soup (or the "Staff 10%" discount over "SAR 5 off") held past the
    // time-out. Pay & Fire waits, saying so, until the change's window ends unseen, then stops
    // naming it: the cart shown is charged without it only on the cashier's yes. The change
    // lands after the window, on the next sale (Hummus): the till takes it off that cart and
    // tells the cashier; the next order is Hummus alone, at 18. (An order type on a cart that
    // names none is asked about the same, and never seen.)
    void aChangeLeftOpenNeverReachesTheNextSale_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("named");
        QTest::addColumn<double>("charged");
        QTest::newRow("a Soup tapped") << "line" << "addLine" << 18.0;
        QTest::newRow("a discount chosen") << "discount" << "discount" << 13.0;
        QTest::newRow("a clear") << "clear" << "clear" << 18.0;
        QTest::newRow("an order type chosen") << "type" << "orderType" << 18.0;
        QTest::newRow("an order type, the cart naming none") << "untold type" << "orderType" << 18.0;
        QTest::newRow("a voucher applied") << "voucher" << "voucher" << 18.0;
        QTest::newRow("a customer chosen") << "customer" << "customer" << 18.0;
    }
    void aChangeLeftOpenNeverReachesTheNextSale()
    {
        QFETCH(QString, change);
        QFETCH(QString, named);
        QFETCH(double, charged);
        const bool typeNamed = change != QLatin1String("untold type");
        reg->namesOrderType = typeNamed;
        if (!typeNamed) {
            change = QStringLiteral("type");
        }
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        if (change == QLatin1String("discount")) {
            test::await(engine().applyDiscount(kFiveOff));
            QCOMPARE(jsonTextOf(state().discount().value_or(Json::object()), "name"), QStringLiteral("SAR 5 off"));
        }
        sendHeldPastTheTimeOut(change);
        const QString firstCart = cartId();
        const quint64 open = cartChangesOf(writes(), firstCart).front().number;

        // What the book said of the change when the cloud made the order.
        std::optional<OpenCartChange::Stage> stageWhenOrdered;
        reg->cartChanged = [&](const QString &id) {
            if (id == firstCart && reg->cart(id)["items"].empty() && !stageWhenOrdered) {
                const std::optional<OpenCartChange> found = cartChangeNumbered(c->read(openWritesProvider), open);
                stageWhenOrdered = found ? found->stage : OpenCartChange::Stage::sent;
            }
        };
        bool checking = false;
        auto paid = std::make_shared<Running>();
        runDetached(tracked(engine().submit(kPayAndFire, "takeaway", "", std::nullopt, [&checking] { checking = true; }), paid),
                    QStringLiteral("test-pay"));
        QVERIFY(clock->runUntil([&] { return paid->ended; })); // the change's window ends unseen
        QTRY_VERIFY(paid->ended);
        QVERIFY(checking);
        std::vector<quint64> unseen;
        try {
            std::rethrow_exception(paid->error);
        } catch (const CartChangedBeforeSubmit &stop) {
            QCOMPARE(stop.unseen().size(), std::size_t(1));
            QCOMPARE(jsonTextOf(stop.unseen().front(), "change"), named);
            unseen.push_back(jsonWhole(stop.unseen().front()["number"]).value_or(0));
        } catch (...) {
            QFAIL("the sale was not stopped for the change unseen");
        }
        QVERIFY(reg->orders().empty());
        engine().chargeWithoutOpenChanges(unseen);
        test::await(engine().submit(kPayAndFire, "takeaway", ""));
        QCOMPARE(stageWhenOrdered, std::optional<OpenCartChange::Stage>(OpenCartChange::Stage::leftOpen));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(orderTotal(reg->orders().begin()->second), charged);
        reg->cartChanged = nullptr;
        if (!typeNamed) {
            return; // a type the cart never names is never seen, on this sale or the next
        }

        landOnTheNextSale(firstCart);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_COMPARE(linesOf(cloudCart()), QStringList{"1x1"});
        QVERIFY(cloudCart()["discount"].is_null());
        QVERIFY(!reg->voucherOf(cartId()));
        QVERIFY(cloudCart()["customer"].is_null());
        QTRY_COMPARE(reg->orderTypeOf(cartId()), QStringLiteral("takeaway"));
        QTRY_COMPARE(t(unmarked(state().cart)), t(cloudCart()));

        test::await(engine().submit(kPayAndFire, "takeaway", ""));
        QCOMPARE(reg->orders().size(), std::size_t(2));
        const auto &next = reg->orders().rbegin()->second;
        QCOMPARE(next.quantities, (std::map<qint64, qint64>{{kHummus, 1}}));
        QCOMPARE(orderTotal(next), 18.0);
    }

    // A change held past the time-out that lands inside its window: the waiting sale sees it,
    // shows the cloud's cart and makes no order (CartChangedBeforeSubmit); the cashier is told
    // the change landed. Asked again, the order is the cart now shown.
    void aChangeSeenWhileTheSaleWaitsIsShownFirst_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a Soup tapped") << "line";
        QTest::newRow("a discount chosen") << "discount";
        QTest::newRow("a voucher applied") << "voucher";
    }
    void aChangeSeenWhileTheSaleWaitsIsShownFirst()
    {
        QFETCH(QString, change);
        setWriteSettlingForTesting(WriteSettling{600000, 100, 600000, 100});
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        sendHeldPastTheTimeOut(change);
        bool checking = false;
        auto paid = std::make_shared<Running>();
        runDetached(tracked(engine().submit(kPayAndFire, "takeaway", "", std::nullopt, [&checking] { checking = true; }), paid),
                    QStringLiteral("test-pay"));
        QTRY_VERIFY(checking);
        roundTrip();
        QVERIFY(!paid->ended);
        QVERIFY(reg->orders().empty());

        const quint64 toldBefore = told().number;
        cloud->releaseHeld();
        QVERIFY(clock->passInterval()); // the cart's next look
        QTRY_VERIFY(paid->ended);
        QVERIFY(failedWith<CartChangedBeforeSubmit>(paid->error));
        QVERIFY(reg->orders().empty());
        QCOMPARE(t(unmarked(state().cart)), t(cloudCart()));
        QVERIFY(!state().error);
        QCOMPARE(told().number, toldBefore + 1);
        QCOMPARE(told().what, CartChangeTold::What::landed);
        if (change == QLatin1String("line")) {
            QCOMPARE(linesOf(state().cart), (QStringList{"1x1", "2x1"}));
        } else if (change == QLatin1String("voucher")) {
            QCOMPARE(reg->voucherOf(cartId()), std::optional<QString>(QStringLiteral("WELCOME10")));
            QCOMPARE(qRound(cartVoucherOff(state().cart).value_or(0) * 100), 180); // taken off the total, not named
        } else {
            QCOMPARE(jsonTextOf(state().discount().value_or(Json::object()), "name"), QStringLiteral("Staff 10%"));
        }

        test::await(engine().submit(kPayAndFire, "takeaway", ""));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(orderTotal(reg->orders().begin()->second), change == QLatin1String("line") ? 34.0 : 16.2);
    }

    // A discount held past the time-out lands after its settling reads, unseen by the
    // register. Pay & Fire reads the cloud's cart first: it is not the one shown, so the
    // register shows it (the discount) and charges nothing until asked again.
    void payAfterAChangeLandedUnseenShowsTheCloudsCartFirst()
    {
        // No late look before the payment.
        setWriteSettlingForTesting(WriteSettling{300, 100, 600000, 600000});
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        sendHeldPastTheTimeOut(QStringLiteral("discount"));
        const QString cart = cartId();
        QVERIFY(clock->runUntil([&] { return cartChangeLeftOpen(writes(), cart); })); // its window ends
        QTRY_VERIFY(cartChangeLeftOpen(writes(), cart));
        cloud->releaseHeld();
        QTRY_COMPARE(cloud->requestsOnHold(), 0);
        QVERIFY(!cloudCart()["discount"].is_null());
        QVERIFY(!state().discount());

        QVERIFY(test::awaitFailure<CartChangedBeforeSubmit>(engine().submit(kPayAndFire, "takeaway", "")));
        roundTrip();
        QVERIFY(reg->orders().empty());
        QCOMPARE(jsonTextOf(state().discount().value_or(Json::object()), "name"), QStringLiteral("Staff 10%"));
        QCOMPARE(t(unmarked(state().cart)), t(cloudCart()));
        QCOMPARE(told().what, CartChangeTold::What::landed);

        test::await(engine().submit(kPayAndFire, "takeaway", ""));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(orderTotal(reg->orders().begin()->second), 16.2);
    }

    // Pay & Fire with a tap still on its way: its send fails (a gateway's 500) and the line the
    // cashier saw goes. Nothing is charged; the register shows the cloud's cart and asks first.
    void aLineDroppedOnTheWayToTheOrderChargesNothing()
    {
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(changePath("line"))), test::LinkFault::refuse);
        test::await(engine().addItem(kSoup));
        QVERIFY(hasPending());
        QVERIFY(test::awaitFailure<CartChangedBeforeSubmit>(engine().submit(kPayAndFire, "takeaway", "")));
        roundTrip();
        QVERIFY(reg->orders().empty());
        QCOMPARE(linesOf(state().cart), QStringList{"1x1"});
        QCOMPARE(t(unmarked(state().cart)), t(cloudCart()));

        test::await(engine().submit(kPayAndFire, "takeaway", ""));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(orderTotal(reg->orders().begin()->second), 18.0);
    }

    // A product tapped while Pay & Fire reads the cloud's cart: the cart is no longer the one
    // the sale was asked for, so nothing is charged and the register asks; asked again, the
    // order holds what the cashier saw, and nothing of it is left for the next sale.
    void aTapWhileTheSaleReadsItsCartIsAskedAboutNotLost()
    {
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        cloud->holdAnswers("GET", test::wholePath(QRegularExpression::escape(QStringLiteral("cart/") + cartId())));
        auto paid = std::make_shared<Running>();
        runDetached(tracked(engine().submit(kPayAndFire, "takeaway", ""), paid), QStringLiteral("test-pay"));
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        test::await(engine().addItem(kSoup));
        QCOMPARE(cloud->releaseAnswers(), 1);
        QTRY_VERIFY(paid->ended);
        QVERIFY(failedWith<CartChangedBeforeSubmit>(paid->error));
        QVERIFY(reg->orders().empty());
        QCOMPARE(linesOf(state().cart), (QStringList{"1x1", "2x1"}));

        test::await(engine().submit(kPayAndFire, "takeaway", ""));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(reg->orders().begin()->second.quantities, (std::map<qint64, qint64>{{kHummus, 1}, {kSoup, 1}}));
        QCOMPARE(orderTotal(reg->orders().begin()->second), 34.0);
        roundTrip();
        QVERIFY(linesOf(cloudCart()).isEmpty());
    }

    // A change whose answer is lost but which the cloud made: the cart shows it, with no error.
    void aLostAnswerOfAChangeMadeIsNoFailure_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a Soup tapped") << "line";
        QTest::newRow("a discount chosen") << "discount";
    }
    void aLostAnswerOfAChangeMadeIsNoFailure()
    {
        QFETCH(QString, change);
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(changePath(change))), test::LinkFault::dropAnswer);
        if (change == QLatin1String("line")) {
            test::await(engine().addItem(kSoup));
            QTRY_VERIFY(!hasPending());
        } else {
            test::await(engine().applyDiscount(kStaff));
        }
        QTRY_COMPARE(t(unmarked(state().cart)), t(cloudCart()));
        QVERIFY2(!state().error, qPrintable(state().error.value_or(QString())));
        QVERIFY(!cartChangesLooking(writes(), cartId()));
        test::await(engine().submit(kSendToKitchen, "takeaway", ""));
        QCOMPARE(reg->orders().size(), std::size_t(1));
    }

    // A Soup tapped again while the first Soup's answer is lost: only the lost one, landing
    // late, counts as the open change (the cart shows two Soups then, the cashier told), not the
    // second tap's own Soup.
    void aLineTappedAgainIsNotTakenForTheLostOne()
    {
        setWriteSettlingForTesting(WriteSettling{600000, 100, 600000, 100});
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        sendHeldPastTheTimeOut(QStringLiteral("line"));
        test::await(engine().addItem(kSoup));
        waitFlushed();
        QCOMPARE(linesOf(state().cart), (QStringList{"1x1", "2x1"}));
        roundTrip();
        QVERIFY(cartChangesLooking(writes(), cartId()));
        const quint64 toldBefore = told().number;
        cloud->releaseHeld();
        QVERIFY(clock->passInterval()); // the cart's next look
        QTRY_VERIFY(told().number > toldBefore);
        QCOMPARE(told().what, CartChangeTold::What::landed);
        QVERIFY(!cartChangesLooking(writes(), cartId()));
        QTRY_COMPARE(t(unmarked(state().cart)), t(cloudCart()));
        QCOMPARE(linesOf(state().cart), (QStringList{"1x1", "2x1", "2x1"}));
    }

    // The "Staff 10%" discount held past the time-out and left open is an entry of the book of
    // writes left open, by its cart. A tap with nothing left open reads nothing first; with it
    // left open, the next change reads the cart before it goes. That change's success leaves the
    // entry; only its own landing, seen by the next read of the cart, takes it out, told by the
    // cart's path.
    void aChangeLeftOpenGoesOnlyWithItsOwnLanding_data()
    {
        QTest::addColumn<QString>("later");
        QTest::newRow("a Soup tapped after it") << "line";
        QTest::newRow("another discount chosen after it") << "discount";
    }
    void aChangeLeftOpenGoesOnlyWithItsOwnLanding()
    {
        QFETCH(QString, later);
        // No late look: the cart is read only when a change or the test asks.
        setWriteSettlingForTesting(WriteSettling{300, 100, 600000, 600000});
        start();
        const QString cart = cartId();
        const QString cartRead = QStringLiteral("cart/") + cart;
        const QString path = QStringLiteral("carts/") + cart;
        cloud->clearRequests();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        QVERIFY(cloud->requestsTo("GET", cartRead).empty());

        sendHeldPastTheTimeOut(QStringLiteral("discount"));
        QVERIFY(clock->runUntil([&] { return writes().leftOpen(path).size() == 1; })); // its window ends
        QTRY_COMPARE(writes().leftOpen(path).size(), std::size_t(1));
        const OpenWrite open = writes().leftOpen(path).front();
        QCOMPARE(open.kind, QStringLiteral("cart"));

        cloud->clearRequests();
        if (later == QLatin1String("line")) {
            test::await(engine().addItem(kSoup));
            waitFlushed();
            QCOMPARE(linesOf(state().cart), (QStringList{"1x1", "2x1"}));
        } else {
            test::await(engine().applyDiscount(kFiveOff));
            QCOMPARE(discountName(), QStringLiteral("SAR 5 off"));
        }
        QVERIFY(cloud->requests().size() >= 2);
        QCOMPARE(cloud->requests().front().method, QByteArray("GET"));
        QCOMPARE(QString::fromUtf8(cloud->requests().front().apiPath), cartRead);
        QCOMPARE(writes().leftOpen(path).size(), std::size_t(1));
        QCOMPARE(writes().leftOpen(path).front().id, open.id);

        const quint64 landed = landingsOf(path);
        const quint64 toldBefore = told().number;
        cloud->releaseHeld();
        QTRY_COMPARE(cloud->requestsOnHold(), 0);
        test::await(engine().refetchCart());
        QVERIFY(writes().leftOpen(path).empty());
        QCOMPARE(landingsOf(path), landed + 1);
        QCOMPARE(told().number, toldBefore + 1);
        QCOMPARE(told().what, CartChangeTold::What::landed);
        QCOMPARE(discountName(), QStringLiteral("Staff 10%"));
    }

    // The same discount left open, then chosen again and charged: the second choice's success
    // does not settle the first. Landing late on the next sale, it is taken off that sale.
    void aChangeChosenAgainIsStillTakenOffTheNextSale()
    {
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        sendHeldPastTheTimeOut(QStringLiteral("discount"));
        const QString cart = cartId();
        const QString path = QStringLiteral("carts/") + cart;
        QVERIFY(clock->runUntil([&] { return writes().leftOpen(path).size() == 1; })); // its window ends
        QTRY_COMPARE(writes().leftOpen(path).size(), std::size_t(1));
        test::await(engine().applyDiscount(kStaff));
        QCOMPARE(discountName(), QStringLiteral("Staff 10%"));
        QCOMPARE(writes().leftOpen(path).size(), std::size_t(1));
        test::await(engine().submit(kPayAndFire, "takeaway", ""));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(orderTotal(reg->orders().begin()->second), 16.2);

        landOnTheNextSale(cart);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY(cloudCart()["discount"].is_null());
        QTRY_COMPARE(t(unmarked(state().cart)), t(cloudCart()));
        QVERIFY(writes().leftOpen(path).empty());
    }

    // A delivery order never goes without the zone the cashier chose: while the zone is unseen
    // the sale waits; its window ended, the register stops and asks, and only the cashier's yes
    // charges it without the fee. Landing late on the next sale (a takeaway), the zone's charge
    // is taken off it (the cart sent again without it) and the cashier told.
    void aZoneUnseenIsChargedWithoutOnlyOnYesAndNeverReachesTheNextSale()
    {
        reg->addDeliveryZone(Json{{"id", kNorth}, {"name", "North district"}, {"fee", 15}, {"branch_id", kBranch}});
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        sendHeldPastTheTimeOut(QStringLiteral("zone"));
        const QString cart = cartId();

        bool checking = false;
        auto stopped = std::make_shared<Running>();
        runDetached(tracked(engine().submit(kPayAndFire, "delivery", "", std::nullopt, [&checking] { checking = true; }), stopped),
                    QStringLiteral("test-pay"));
        QVERIFY(clock->runUntil([&] { return stopped->ended; })); // the zone's window ends unseen
        QTRY_VERIFY(stopped->ended);
        QVERIFY(checking);
        QVERIFY(failedWith<CartChangedBeforeSubmit>(stopped->error));
        std::vector<quint64> unseen;
        try {
            std::rethrow_exception(stopped->error);
        } catch (const CartChangedBeforeSubmit &stop) {
            QCOMPARE(stop.message(), QString::fromUtf8(kChangesNotSeenBeforeSubmitMessage));
            QCOMPARE(QString::fromUtf8(stop.question()), QString::fromUtf8(kChangesNotSeenQuestion));
            QCOMPARE(stop.unseen().size(), std::size_t(1));
            QCOMPARE(jsonTextOf(stop.unseen().front(), "name"), QStringLiteral("North district"));
            unseen.push_back(jsonWhole(stop.unseen().front()["number"]).value_or(0));
        }
        QVERIFY(reg->orders().empty());

        engine().chargeWithoutOpenChanges(unseen);
        test::await(engine().submit(kPayAndFire, "delivery", ""));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(orderTotal(reg->orders().begin()->second), 18.0);

        landOnTheNextSale(cart);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY(cloudCart()["charges"].empty());
        QTRY_COMPARE(linesOf(cloudCart()), QStringList{"1x1"});
        QTRY_COMPARE(t(unmarked(state().cart)), t(cloudCart()));
        test::await(engine().submit(kPayAndFire, "takeaway", ""));
        QCOMPARE(reg->orders().size(), std::size_t(2));
        QCOMPARE(orderTotal(reg->orders().rbegin()->second), 18.0);
    }

    // A change of an earlier sale that could not be taken off the later one (the register's
    // clear refused): the cashier is told, and Pay & Fire stops once for the cashier to look at
    // the cart before it is charged as shown.
    void aChangeNotTakenBackIsAskedAboutBeforeCharging()
    {
        reg->addDeliveryZone(Json{{"id", kNorth}, {"name", "North district"}, {"fee", 15}, {"branch_id", kBranch}});
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        sendHeldPastTheTimeOut(QStringLiteral("zone"));
        const QString cart = cartId();
        payWithoutTheUnseen("delivery");
        QCOMPARE(reg->orders().size(), std::size_t(1));

        cloud->on("DELETE", QStringLiteral("cart/") + cart + QStringLiteral("/clear"), test::FakeAnswer::refused(422, "Locked"));
        test::await(c->future(posControllerProvider));
        test::await(engine().addItem(kHummus));
        waitFlushed();
        const quint64 toldBefore = told().number;
        cloud->releaseHeld();
        QVERIFY(clock->runUntil([&] { return told().number > toldBefore; })); // its late look
        QTRY_VERIFY(told().number > toldBefore);
        QCOMPARE(told().what, CartChangeTold::What::notTakenBack);

        auto stopped = std::make_shared<Running>();
        runDetached(tracked(engine().submit(kPayAndFire, "takeaway", ""), stopped), QStringLiteral("test-pay"));
        QTRY_VERIFY(stopped->ended);
        QVERIFY(failedWith<CartChangedBeforeSubmit>(stopped->error));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        test::await(engine().submit(kPayAndFire, "takeaway", ""));
        QCOMPARE(reg->orders().size(), std::size_t(2));
        QCOMPARE(orderTotal(reg->orders().rbegin()->second), 33.0);
    }

    // A Soup tapped again while the first Soup's answer is lost, and that answer lost too: the
    // first landing settles one of them only (the cart holds one Soup). The sale charges the
    // one Soup it shows; the other, landing on the next sale, is taken off it.
    void aRetryWhileTheFirstIsOpenIsSettledOnlyByALandingOfItsOwn()
    {
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        sendHeldPastTheTimeOut(QStringLiteral("line"));
        sendHeldPastTheTimeOut(QStringLiteral("line"));
        const QString cart = cartId();
        QCOMPARE(cartChangesOf(writes(), cart).size(), std::size_t(2));

        cloud->releaseFirstHeld();
        QVERIFY(clock->runUntil([&] { return linesOf(state().cart) == QStringList{"1x1", "2x1"}; })); // a look of the cart
        QTRY_COMPARE(linesOf(state().cart), (QStringList{"1x1", "2x1"}));
        roundTrip();
        QCOMPARE(cartChangesOf(writes(), cart).size(), std::size_t(1));

        payWithoutTheUnseen();
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(reg->orders().begin()->second.quantities, (std::map<qint64, qint64>{{kHummus, 1}, {kSoup, 1}}));

        landOnTheNextSale(cart);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_COMPARE(linesOf(cloudCart()), QStringList{"1x1"});
        QTRY_COMPARE(t(unmarked(state().cart)), t(cloudCart()));
    }

    // A cart read that the cloud answered just before it made the order, whose answer reaches
    // the till after the order's: it is the cart of the sale that ended, not of the next one.
    // Nothing of it is shown on the next sale nor taken for a landing there (the Soup paid for
    // is not the Soup still open); that Soup, landing later on the next sale, is taken off it.
    void aReadAnsweredBeforeTheOrderIsNotTheNextSalesCart()
    {
        start();
        test::await(engine().addItem(kHummus));
        test::await(engine().addItem(kSoup));
        waitFlushed();
        sendHeldPastTheTimeOut(QStringLiteral("line"));
        const QString cart = cartId();
        QVERIFY(clock->runUntil([&] { return cartChangeLeftOpen(writes(), cart); })); // its window ends
        QTRY_VERIFY(cartChangeLeftOpen(writes(), cart));
        agreeToChargeWithoutTheUnseen();

        // The order waits on the link beside the Soup; meanwhile the watcher's read is answered
        // with the sale's cart, and its answer waits, as does the next sale's configuration.
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(QStringLiteral("orders/") + cart)), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        auto paid = std::make_shared<Running>();
        runDetached(tracked(engine().submit(kPayAndFire, "takeaway", ""), paid), QStringLiteral("test-pay"));
        QTRY_COMPARE(cloud->heldCount(), 2);
        cloud->holdAnswers("GET", test::wholePath(QRegularExpression::escape(QStringLiteral("cart/") + cart)));
        QVERIFY(clock->runUntil([&] { return cloud->heldAnswers() == 1; })); // the watcher's next look
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        const QString configuration = QStringLiteral("pos/viewer/") + cart + QStringLiteral("/configuration");
        cloud->holdAnswers("GET", test::wholePath(QRegularExpression::escape(configuration)));
        cloud->releaseLastHeld();
        QTRY_VERIFY(paid->ended);
        QVERIFY(!paid->error);
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(reg->orders().begin()->second.quantities, (std::map<qint64, qint64>{{kHummus, 1}, {kSoup, 1}}));
        engine(); // the next sale's build begins
        QTRY_COMPARE(cloud->heldAnswers(), 2);

        // The sale's cart reaches the till first, then the configuration.
        const quint64 toldBefore = told().number;
        test::ReplyWatch reads(QStringLiteral("cart/") + cart);
        QVERIFY(cloud->releaseFirstAnswer());
        QTRY_VERIFY(reads.finished() > 0);
        QCOMPARE(cartChangesOf(writes(), cart).size(), std::size_t(1));
        cloud->releaseAnswers();
        test::await(c->future(posControllerProvider));
        roundTrip();
        QCOMPARE(linesOf(state().cart), QStringList());
        QCOMPARE(told().number, toldBefore);
        QCOMPARE(cartChangesOf(writes(), cart).size(), std::size_t(1));

        landOnTheNextSale(cart);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_COMPARE(linesOf(cloudCart()), QStringList{"1x1"});
        QTRY_COMPARE(t(unmarked(state().cart)), t(cloudCart()));
    }

    // A price whose answer is lost is marked on its line: pending while it is read back, unseen
    // once its window ended unseen (it may still land); landing late on its own sale, the line
    // shows the price applied, unmarked, and the cashier is told.
    void aPriceLeftOpenIsMarkedOnItsLine()
    {
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        cloud->spoil("PUT", test::wholePath(QRegularExpression::escape(changePath(QStringLiteral("price")))), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        runDetached(engine().setItemPrice(jsonTextOf(state().items().at(0), "id"), 10.0), QStringLiteral("test-held-price"));
        QCOMPARE(priceMark(), QStringLiteral("pending")); // from the moment it goes
        QTRY_COMPARE(cloud->heldCount(), 1);
        QCOMPARE(test::giveUp(changePath(QStringLiteral("price"))), 1);
        QTRY_VERIFY(state().error.has_value());
        QCOMPARE(priceMark(), QStringLiteral("pending"));
        QCOMPARE(jsonNumber(state().items().at(0)["price_change"]["price"]), std::optional<double>(10.0));
        QVERIFY(clock->runUntil([&] { return priceMark() == QLatin1String("unseen"); })); // its window ends
        QTRY_COMPARE(priceMark(), QStringLiteral("unseen"));
        QCOMPARE(jsonNumber(state().items().at(0)["unitPrice"]["amount"]), std::optional<double>(18.0));
        // Pay & Fire would charge 18: it stops, naming the price, and makes no order.
        try {
            test::await(engine().submit(kPayAndFire, "takeaway", ""));
            QFAIL("charged without the price unseen");
        } catch (const CartChangedBeforeSubmit &stop) {
            QCOMPARE(stop.unseen().size(), std::size_t(1));
            QCOMPARE(jsonTextOf(stop.unseen().front(), "change"), QStringLiteral("linePrice"));
            QCOMPARE(jsonNumber(stop.unseen().front()["value"]), std::optional<double>(10.0));
            QCOMPARE(jsonTextOf(stop.unseen().front(), "name"), QStringLiteral("Hummus"));
        }
        QVERIFY(reg->orders().empty());

        const quint64 toldBefore = told().number;
        cloud->releaseHeld();
        QVERIFY(clock->runUntil([&] { return told().number > toldBefore; })); // its late look
        QTRY_VERIFY(told().number > toldBefore);
        QCOMPARE(told().what, CartChangeTold::What::landed);
        QTRY_COMPARE(priceMark(), QString());
        QCOMPARE(jsonNumber(state().items().at(0)["unitPrice"]["amount"]), std::optional<double>(10.0));
    }

    // A change whose late look ends unseen leaves the screen: the cart shows what the cloud
    // holds, and the cashier hears which change did not apply.
    void aChangeUnseenToTheEndIsToldNotApplied()
    {
        setWriteSettlingForTesting(WriteSettling{300, 100, 300, 100});
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        sendHeldPastTheTimeOut(QStringLiteral("discount"));
        const quint64 toldBefore = told().number;
        QVERIFY(clock->runUntil([&] { return told().number > toldBefore; })); // its window and late look end unseen
        QTRY_VERIFY(told().number > toldBefore);
        QCOMPARE(told().what, CartChangeTold::What::notApplied);
        QCOMPARE(told().changes.size(), std::size_t(1));
        QCOMPARE(jsonTextOf(told().changes.front(), "change"), QStringLiteral("discount"));
        QCOMPARE(jsonTextOf(told().changes.front(), "name"), QStringLiteral("Staff 10%"));
        QVERIFY(cartChangesOf(writes(), cartId()).empty());
        QCOMPARE(shownPending(), QString());
        QCOMPARE(t(unmarked(state().cart)), t(cloudCart()));
        cloud->releaseHeld();
    }

    // The changes that take the cloud's cart back to the one shown, or none when a difference
    // cannot be put back that way.
    void putBackTakesTheCloudsCartBackToTheOneShown_data()
    {
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("steps");
        const auto line = [](const char *id, int product, int qty, double price, bool overridden = false) {
            return QStringLiteral(R"({"id":"%1","qty":%2,"item":{"id":%3},"unitPrice":{"amount":%4},"is_price_overridden":%5})")
                .arg(QLatin1String(id)).arg(qty).arg(product).arg(price).arg(overridden ? "true" : "false");
        };
        const auto cart = [](const QStringList &lines, const QString &more = QString()) {
            return QStringLiteral(R"({"items":[%1]%2})").arg(lines.join(','), more);
        };
        QTest::newRow("a Soup more in the cloud") << cart({line("a", 1, 1, 18), line("b", 2, 1, 16), line("c", 2, 1, 16)})
                                                << cart({line("a", 1, 1, 18), line("b", 2, 1, 16)}) << "removeLine c";
        QTest::newRow("two Soups on one line, one shown") << cart({line("b", 2, 2, 16)}) << cart({line("b", 2, 1, 16)}) << "lineQty b 1";
        QTest::newRow("a line the cloud lacks") << cart({line("a", 1, 1, 18)}) << cart({line("a", 1, 1, 18), line("x", 2, 2, 16)})
                                               << "addLine 2 2";
        QTest::newRow("a price landed late") << cart({line("a", 1, 1, 10, true)}) << cart({line("a", 1, 1, 18)}) << "linePrice a null";
        QTest::newRow("a price shown, not in the cloud") << cart({line("a", 1, 1, 18)}) << cart({line("a", 1, 1, 10, true)}) << "linePrice a 10.0";
        QTest::newRow("the product's own price moved") << cart({line("a", 1, 1, 19)}) << cart({line("a", 1, 1, 18)}) << "none";
        QTest::newRow("a discount and a customer") << cart({line("a", 1, 1, 18)}, R"(,"discount":{"id":2},"customer":null)")
                                                  << cart({line("a", 1, 1, 18)}, R"(,"discount":null,"customer":{"id":31})")
                                                  << "customer 31,removeDiscount";
        QTest::newRow("an order type") << cart({line("a", 1, 1, 18)}, R"(,"orderType":{"name":"Pick-up"})")
                                       << cart({line("a", 1, 1, 18)}, R"(,"orderType":{"name":"Takeaway"})") << "orderType takeaway";
        QTest::newRow("a zone the shown cart had none of") << cart({line("a", 1, 1, 18)}, R"(,"charges":[{"id":"delivery","name":"North","amount":{"amount":15}}])")
                                                          << cart({line("a", 1, 1, 18)}) << "none";
        QTest::newRow("a voucher") << cart({line("a", 1, 1, 18)}, R"(,"subTotal":{"amount":18},"total":{"amount":16.2})")
                                   << cart({line("a", 1, 1, 18)}, R"(,"subTotal":{"amount":18},"total":{"amount":18})") << "none";
        QTest::newRow("the same cart") << cart({line("a", 1, 1, 18)}) << cart({line("a", 1, 1, 18)}) << "";
    }
    void putBackTakesTheCloudsCartBackToTheOneShown()
    {
        QFETCH(QString, cloud);
        QFETCH(QString, shown);
        QFETCH(QString, steps);
        const auto back = putBackOf(json(cloud.toUtf8().constData()), json(shown.toUtf8().constData()));
        QStringList named;
        if (!back) {
            named << QStringLiteral("none");
        } else {
            for (const CartChangeSent &step : *back) {
                const Json sent = step.toJson();
                QString text = jsonTextOf(sent, "change");
                if (!step.lineId.isEmpty()) {
                    text += QLatin1Char(' ') + step.lineId;
                }
                if (step.kind == CartChangeSent::Kind::addLine) {
                    text += QStringLiteral(" %1 %2").arg(step.productId).arg(step.qty);
                } else if (step.kind != CartChangeSent::Kind::removeLine && step.kind != CartChangeSent::Kind::removeDiscount) {
                    text += QLatin1Char(' ') + (step.value.is_null() ? QStringLiteral("null") : jsonText(step.value));
                }
                named << text;
            }
        }
        QCOMPARE(named.join(QLatin1Char(',')), steps);
    }

    // Two clears of earlier sales, left open, land together on a later sale: its lines are
    // sent again once, not once for each clear.
    void twoLateClearsSendTheLinesAgainOnce()
    {
        start();
        const QString cart = cartId();
        for (int sale = 0; sale < 2; ++sale) {
            test::await(engine().addItem(kHummus));
            waitFlushed();
            sendHeldPastTheTimeOut(QStringLiteral("clear"));
            payWithoutTheUnseen();
        }
        QCOMPARE(reg->orders().size(), std::size_t(2));
        landOnTheNextSale(cart);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_COMPARE(linesOf(cloudCart()), QStringList{"1x1"});
        roundTrip();
        QCOMPARE(linesOf(cloudCart()), QStringList{"1x1"});
        QTRY_COMPARE(t(unmarked(state().cart)), t(cloudCart()));
    }

    // A cart names neither its voucher nor its type by those words: the voucher shows in its
    // totals (taken off beyond the discount, taxes inside the prices or on top of them), the type
    // in its orderType, by id or by name.
    void aCartShowsItsTypeAndVoucherInItsOwnKeys_data()
    {
        QTest::addColumn<QString>("cart");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("voucher");
        const QString totals = QStringLiteral(R"("subTotal": {"amount": 20}, "discount": {"id": 1, "value": {"amount": 2}}, )");
        QTest::newRow("type by its name") << R"({"orderType": {"name": "Dine-In"}})" << "dine_in" << 0.0;
        QTest::newRow("type by its id") << R"({"orderType": {"id": "pick_up", "name": "Abholung"}})" << "pick_up" << 0.0;
        QTest::newRow("type by a translatable name") << R"({"orderType": {"name": {"ar": "x", "en": "Drive-Thru"}}})" << "drive_thru" << 0.0;
        QTest::newRow("a type the register does not know") << R"({"orderType": {"name": "Curbside"}})" << "" << 0.0;
        QTest::newRow("no type named") << R"({"items": []})" << "" << 0.0;
        QTest::newRow("the discount alone") << "{" + totals + R"("total": {"amount": 18}})" << "" << 0.0;
        QTest::newRow("a voucher beyond the discount") << "{" + totals + R"("total": {"amount": 16.2}})" << "" << 1.8;
        QTest::newRow("a delivery charge") << R"({"subTotal": {"amount": 20}, "chargesTotal": {"amount": 5}, "total": {"amount": 25}})" << "" << 0.0;
        const QString taxes = QStringLiteral(R"("subTotal": {"amount": 20}, "taxes": [{"name": "VAT", "amount": {"amount": 3}}], )");
        QTest::newRow("taxes on top") << "{" + taxes + R"("total": {"amount": 23}})" << "" << 0.0;
        QTest::newRow("taxes on top and a voucher") << "{" + taxes + R"("total": {"amount": 21}})" << "" << 2.0;
        QTest::newRow("taxes inside") << "{" + taxes + R"("total": {"amount": 20}})" << "" << 0.0;
        QTest::newRow("taxes inside and a voucher") << "{" + taxes + R"("total": {"amount": 18}})" << "" << 2.0;
    }
    void aCartShowsItsTypeAndVoucherInItsOwnKeys()
    {
        QFETCH(QString, cart);
        QFETCH(QString, type);
        QFETCH(double, voucher);
        const Json map = json(cart.toUtf8().constData());
        QCOMPARE(cartOrderType(map).value_or(QString()), type);
        QCOMPARE(qRound(cartVoucherOff(map).value_or(0) * 100), qRound(voucher * 100));
    }

    // A cart read answered with an empty map is no read of the cart: after a Soup whose answer
    // was lost it leaves the cart unconfirmed (the Hummus still shown), and Pay & Fire makes no
    // order over it.
    void aCartReadAnsweringNoCartIsAFailedRead()
    {
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        cloud->on("GET", QStringLiteral("cart/") + cartId(), test::FakeAnswer::json(200, Json{{"body", Json::object()}}));
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(changePath(QStringLiteral("line")))), test::LinkFault::dropAnswer);
        test::await(engine().addItem(kSoup));
        QTRY_COMPARE(state().error, std::optional<QString>(QString::fromUtf8(kCartNotConfirmedMessage)));
        QCOMPARE(linesOf(state().cart), QStringList{"1x1"});
        auto paid = std::make_shared<Running>();
        runDetached(tracked(engine().submit(kPayAndFire, "takeaway", ""), paid), QStringLiteral("test-pay"));
        QTRY_VERIFY(paid->ended);
        QVERIFY(failedWith<CartNotConfirmed>(paid->error));
        QVERIFY(reg->orders().empty());
    }

    // The order's answer is lost past the client's time-out: the sale waits, reading the cart,
    // and once the order lands the same request (its id kept) answers it: one order, told late.
    void anOrderWhoseAnswerWasLostIsFoundMadeOnce()
    {
        start();
        setWriteSettlingForTesting(WriteSettling{600000, 100, 600000, 100});
        test::await(engine().addItem(kSoup));
        waitFlushed();
        const QString path = QStringLiteral("orders/") + cartId();
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(path)), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        auto checks = std::make_shared<int>(0);
        auto paid = std::make_shared<Running>();
        runDetached(tracked(engine().submit(kPayAndFire, "takeaway", "", std::nullopt, [checks] { ++*checks; }), paid),
                    QStringLiteral("test-pay"));
        QTRY_COMPARE(cloud->heldCount(), 1);
        QCOMPARE(test::giveUp(path), 1);
        const std::size_t readsBefore = cloud->requestsTo("GET", QStringLiteral("cart/") + cartId()).size();
        QVERIFY(clock->passInterval()); // the order's read-back
        QTRY_VERIFY(cloud->requestsTo("GET", QStringLiteral("cart/") + cartId()).size() > readsBefore);
        QVERIFY(*checks > 0);
        QVERIFY(!paid->ended);
        QVERIFY(reg->orders().empty());

        cloud->releaseHeld(); // the order reaches the cloud late
        QVERIFY(clock->passInterval());
        QTRY_VERIFY(paid->ended);
        QVERIFY(!paid->error);
        QCOMPARE(reg->orders().size(), std::size_t(1));
        const qint64 order = reg->orders().begin()->first;
        QCOMPARE(paid->reference, std::optional<QString>(QString::number(order)));
        QVERIFY(engine().lastOrderLate());
        const auto posts = cloud->requestsTo("POST", path);
        QCOMPARE(posts.size(), std::size_t(2));
        QCOMPARE(jsonTextOf(posts.at(1).json(), "uuid"), jsonTextOf(posts.at(0).json(), "uuid"));
    }

    // A Soup tapped while the order's request is out reaches the cloud before the order: the
    // order holds it, so the kitchen gets it and what differs from the cart shown is known; its
    // answer, coming after the order's, holds the paid sale's cart and is not the next sale's.
    void aTapAnsweredAfterItsSaleEndedIsOnTheOrderNotTheNextSale()
    {
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        const QString cart = cartId();
        const QString path = QStringLiteral("orders/") + cart;
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(path)), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        auto paid = std::make_shared<Running>();
        runDetached(tracked(engine().submit(kPayAndFire, "takeaway", ""), paid), QStringLiteral("test-pay"));
        QTRY_COMPARE(cloud->heldCount(), 1);
        cloud->holdAnswers("POST", test::wholePath(QRegularExpression::escape(QStringLiteral("cart/") + cart + QStringLiteral("/items"))));
        test::await(engine().addItem(kSoup));
        QTRY_COMPARE(cloud->heldAnswers(), 1);

        cloud->releaseHeld();
        QTRY_VERIFY(paid->ended);
        QVERIFY(!paid->error);
        QCOMPARE(reg->orders().begin()->second.quantities, (std::map<qint64, qint64>{{kHummus, 1}, {kSoup, 1}}));
        const std::optional<Json> made = engine().lastOrderMade();
        QVERIFY(made);
        // The Hummus shown is that cart line's product; the Soup beyond the cart shown is the
        // line the order record gives, named by its dish.
        QCOMPARE(linesOf(*made).value(0), QStringLiteral("1x1"));
        QCOMPARE((*made)["items"].size(), std::size_t(2));
        QVERIFY(!jsonValue((*made)["items"][1]["item"], "id"));
        QCOMPARE(jsonTextOf((*made)["items"][1]["item"], "name"), QStringLiteral("Soup of the day"));
        QCOMPARE(linesOf(engine().lastOrderShown()), QStringList{"1x1"});

        test::ReplyWatch taps(QStringLiteral("cart/") + cart + QStringLiteral("/items"));
        cloud->releaseAnswers();
        QTRY_COMPARE(taps.finished(), 1);
        test::await(c->future(posControllerProvider));
        roundTrip();
        QCOMPARE(cartId(), cart);
        QCOMPARE(linesOf(state().cart), QStringList());
        QCOMPARE(linesOf(cloudCart()), QStringList());
    }

    // The order just made is read to know what the kitchen gets: an answer that is not the order
    // (a portal's page, a map whose lines are not a list) stands for nothing, and the cart shown
    // when the order went serves instead.
    void anOrderReadInAnotherShapeIsNoOrder_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("a portal's page") << QByteArray("<html><body>Sign in to the Wi-Fi</body></html>")
                                         << QByteArray("text/html");
        QTest::newRow("lines that are not a list") << QByteArray(R"({"id": 1, "products": null})")
                                                   << QByteArray("application/json");
    }
    void anOrderReadInAnotherShapeIsNoOrder()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        cloud->onRegex("GET", QRegularExpression(QStringLiteral("^orders/\\d+/show$")),
                       [body, type](const test::RecordedRequest &) { return test::FakeAnswer::text(200, body, type); });
        auto paid = std::make_shared<Running>();
        runDetached(tracked(engine().submit(kPayAndFire, "takeaway", ""), paid), QStringLiteral("test-pay"));
        QTRY_VERIFY(paid->ended);
        QVERIFY(!paid->error);
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QVERIFY(!engine().lastOrderMade());
        QCOMPARE(linesOf(engine().lastOrderShown()), QStringList{"1x1"});
    }

    // The charges of the cart shown and of the order made are compared by id and amount: the
    // same delivery fee is no difference, another fee or one on one side only is one.
    void chargesAreComparedByIdAndAmount_data()
    {
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QByteArray>("made");
        QTest::addColumn<QStringList>("differences");
        const QByteArray fee = R"({"charges": [{"id": "delivery", "name": "Downtown", "amount": {"amount": 10, "formatted": "SAR 10.00"}}],
                                   "total": {"amount": 10}})";
        QTest::newRow("the same fee") << fee << fee << QStringList();
        QTest::newRow("another fee") << fee
                                     << QByteArray(R"({"charges": [{"id": "delivery", "name": "Downtown", "amount": 15}], "total": {"amount": 10}})")
                                     << QStringList{"Downtown|SAR 10.00|15"};
        QTest::newRow("a fee on the order alone") << QByteArray(R"({"total": {"amount": 10}})") << fee
                                                  << QStringList{"Downtown||Downtown SAR 10.00"};
        QTest::newRow("the fee as an order names it, without its id")
            << fee << QByteArray(R"({"charges": [{"name": "Downtown", "amount": {"amount": 10, "formatted": "SAR 10.00"}}], "total": {"amount": 10}})")
            << QStringList();
        QTest::newRow("an order that leaves its charges out") << fee << QByteArray(R"({"total": {"amount": 10}})") << QStringList();
    }
    void chargesAreComparedByIdAndAmount()
    {
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, made);
        QFETCH(QStringList, differences);
        QStringList found;
        for (const CartDifference &d : cartDifferences(test::json(shown.constData()), test::json(made.constData()), CartCompared::linesAndTotal)) {
            if (d.what == CartDifference::What::charge) {
                found << d.name + QLatin1Char('|') + d.shown + QLatin1Char('|') + d.cloud;
            }
        }
        QCOMPARE(found, differences);
    }

    // The order the cloud made is read by what its record gives of a line (its name, quantity,
    // options by name and label, note, totals) beside the cart shown: the same sale is never
    // taken for another whatever optional key the record leaves out, and its line goes on as
    // the cart's product; what does differ is told.
    void anOrderIsComparedByWhatItsRecordGives_data()
    {
        QTest::addColumn<QByteArray>("order");
        QTest::addColumn<QStringList>("differences"); // name|shown|in the order
        QTest::addColumn<QString>("product");         // the product the first line goes on as
        const auto record = [](const char *line, const char *total = R"("total": {"amount": 45, "formatted": "SAR 45.00"},)") {
            return QByteArray(R"({"id": 500, )") + total + R"( "products": [)" + line + "]}";
        };
        QTest::newRow("as the record gives it")
            << record(R"({"name": "Cheeseburger", "quantity": 1, "options": [{"name": "Doneness", "values": [{"label": "Medium"}]},
                          {"name": "Extras", "values": [{"label": "Extra cheese"}]}], "note": "no onions", "unit_price": 45,
                          "total": {"amount": 45, "formatted": "SAR 45.00"}, "is_takeaway": false})")
            << QStringList() << "7";
        QTest::newRow("its options in another order, named in Arabic")
            << record(R"({"name": "تشيز برجر", "quantity": 1, "options": [{"name": "إضافات", "values": [{"label": "جبنة إضافية"}]},
                          {"name": {"en": "Doneness", "ar": "النضج"}, "values": [{"label": "Medium"}]}], "note": " no onions "})")
            << QStringList() << "7";
        QTest::newRow("a value in place of labels")
            << record(R"({"name": "Cheeseburger", "options": [{"name": "Doneness", "value": "Medium"},
                          {"name": "Extras", "values": [{"label": "Extra cheese"}]}]})")
            << QStringList() << "7";
        QTest::newRow("every optional key of the line left out") << record(R"({})") << QStringList() << "7";
        QTest::newRow("no total, no charges") << record(R"({"name": "Cheeseburger"})", "") << QStringList() << "7";
        QTest::newRow("its product given") << record(R"({"product_id": 7, "name": "Cheeseburger"})") << QStringList() << "7";
        QTest::newRow("a total within the money rule") << record(R"({"name": "Cheeseburger", "total": 45.00001})") << QStringList() << "7";
        QTest::newRow("twice as many")
            << record(R"({"name": "Cheeseburger", "quantity": 2, "total": {"amount": 90}})", R"("total": {"amount": 90, "formatted": "SAR 90.00"},)")
            << QStringList{"Cheeseburger|1|2", "|SAR 45.00|SAR 90.00"} << "7";
        QTest::newRow("another price") << record(R"({"name": "Cheeseburger", "total": {"amount": 46, "formatted": "SAR 46.00"}})")
                                       << QStringList{"Cheeseburger|SAR 45.00|SAR 46.00"} << "7";
        QTest::newRow("another product")
            << record(R"({"product_id": 8, "name": "Cheeseburger"})") << QStringList{"Cheeseburger|1|0", "Cheeseburger|0|1"} << "8";
        QTest::newRow("another choice")
            << record(R"({"name": "Cheeseburger", "options": [{"name": "Doneness", "values": [{"label": "Well done"}]},
                          {"name": "Extras", "values": [{"label": "Extra cheese"}]}]})")
            << QStringList{"Cheeseburger|1|0", "Cheeseburger|0|1"} << "";
        QTest::newRow("another note") << record(R"({"name": "Cheeseburger", "note": "extra onions"})")
                                      << QStringList{"Cheeseburger|1|0", "Cheeseburger|0|1"} << "";
        QTest::newRow("a dish beyond the cart")
            << record(R"({"name": "Cheeseburger"}, {"name": "Soup", "quantity": 1, "total": {"amount": 16}})",
                      R"("total": {"amount": 61},)")
            << QStringList{"Soup|0|1", "|SAR 45.00|61.00"} << "7";
    }
    void anOrderIsComparedByWhatItsRecordGives()
    {
        QFETCH(QByteArray, order);
        QFETCH(QStringList, differences);
        QFETCH(QString, product);
        const Json shown = json(R"({"items": [{"id": "l1", "qty": 1, "item": {"id": 7, "name": {"en": "Cheeseburger", "ar": "تشيز برجر"}},
            "unitPrice": {"amount": 45, "formatted": "SAR 45.00"}, "total": {"amount": 45, "formatted": "SAR 45.00"},
            "options": {"3": {"id": 3, "name": {"en": "Doneness", "ar": "النضج"}, "values": [{"id": 31, "label": "Medium"}]},
                        "4": {"id": 4, "name": {"en": "Extras", "ar": "إضافات"}, "values": [{"id": 41, "label": {"en": "Extra cheese", "ar": "جبنة إضافية"}}]}},
            "note": "no onions", "is_takeaway": false}],
            "subTotal": {"amount": 45, "formatted": "SAR 45.00"}, "total": {"amount": 45, "formatted": "SAR 45.00"}})");
        const Json made = orderAsCart(json(order.constData()), shown);
        QStringList found;
        for (const CartDifference &d : cartDifferences(shown, made, CartCompared::linesAndTotal)) {
            found << textsOfName(Json(d.name.toStdString())).value(0) + QLatin1Char('|') + d.shown + QLatin1Char('|') + d.cloud;
        }
        QCOMPARE(found, differences);
        const Json &line = made["items"][0];
        QCOMPARE(jsonTextOf(line["item"], "id"), product);
        if (product == QLatin1String("7")) {
            // The line goes on with the cart's choice of options and its note.
            QVERIFY(line["options"] == shown["items"][0]["options"]);
            QCOMPARE(jsonTextOf(line, "note").trimmed(), QStringLiteral("no onions"));
        }
    }

    // A Soup whose answer was lost stays on screen as pending over the cloud's cart; tapped
    // again meanwhile (that answer lost too) the screen shows two Soups pending, what the cloud
    // may get. The first landing leaves one pending beside the Soup the cart now holds.
    void aSecondTapWhileTheFirstIsPendingShowsTwo()
    {
        start();
        setWriteSettlingForTesting(WriteSettling{600000, 100, 600000, 100});
        test::await(engine().addItem(kHummus));
        waitFlushed();
        sendHeldPastTheTimeOut(QStringLiteral("line"));
        sendHeldPastTheTimeOut(QStringLiteral("line"));
        QCOMPARE(shownPending(), QStringLiteral("2x1,2x1"));
        QCOMPARE(linesOf(state().cart), QStringList{"1x1"});
        cloud->releaseFirstHeld();
        QVERIFY(clock->passInterval()); // the cart's next look
        QTRY_COMPARE(shownPending(), QStringLiteral("2x1"));
        QTRY_COMPARE(linesOf(state().cart), (QStringList{"1x1", "2x1"}));
    }

    // Holding a cart waits for its changes still out: the held row counts what the cloud's held
    // cart holds.
    void theHeldRowIsTheCloudsHeldCart()
    {
        start();
        test::await(engine().addItem(kHummus));
        waitFlushed();
        const QString held = cartId();
        cloud->holdAnswers("POST", test::wholePath(QRegularExpression::escape(changePath("discount"))));
        runDetached(engine().applyDiscount(kStaff), QStringLiteral("test-discount"));
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        auto holding = std::make_shared<Running>();
        runDetached(trackedVoid(engine().hold("Walk-in", "takeaway"), holding), QStringLiteral("test-hold"));
        roundTrip();
        QVERIFY(!holding->ended);
        cloud->releaseAnswers();
        QTRY_VERIFY(holding->ended);
        QVERIFY(!holding->error);
        const HeldCart row = c->read(heldCartsProvider).at(0);
        QCOMPARE(row.id, held);
        QCOMPARE(row.total, jsonTextOf(reg->cart(held)["total"], "formatted"));
        QCOMPARE(row.total, QStringLiteral("SAR 16.20"));
        // The register moved to an empty cart at once.
        QVERIFY(cartId() != held);
        QVERIFY(state().items().empty());
    }
};

CORVANE_TEST_MAIN(TestPosOpenChanges, QCoreApplication)
#include "test_pos_open_changes.moc"
