#include "data/pos/pos_controller.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_orders_cloud.h"
#include "support/json_text.h"
#include "support/reply_watch.h"
#include "support/register_fixture.h"
#include "support/test_main.h"

#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::json;

namespace {

// A submit whose register went meanwhile answers no order.
QCoro::Task<> answersNoOrder(QCoro::Task<std::optional<QString>> submitting)
{
    const std::optional<QString> reference = co_await std::move(submitting);
    if (reference) {
        throw std::logic_error("a gone register answered an order");
    }
}

QCoro::Task<> opened(QCoro::Task<SessionOpening> opening)
{
    co_await std::move(opening);
}

QCoro::Task<> moved(QCoro::Task<Json> moving)
{
    co_await std::move(moving);
}

} // namespace

// The owners of work that waits on the cloud go while it waits: the work ends without touching
// them, and what the cloud did stays done.
class TestOwnerLifetimes : public QObject, test::RegisterFixture {
    Q_OBJECT

    void start()
    {
        PosCacheStore("crv", 5).saveMenu(json(R"({"products":[{"id":1,"name":"Tea","selling_price":4.5}]})"));
        startTill();
        test::await(c->future(posControllerProvider));
    }

private slots:
    void initTestCase() { test::useAppNames(); }

    void init()
    {
        setUpRegister();
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        // Sync runs started by the register ask here.
        cloud->on("GET", "sync/products", FakeAnswer::json(200, json(R"({"data":[],"pagination":{"current_page":1,"last_page":1,"total":0}})")));
    }

    void cleanup()
    {
        tearDownRegister();
    }

    // The container (and the register engine with it) goes while a write waits on the cloud;
    // the cloud then does it, and answers or loses the answer. The write ends without touching
    // what is gone: a submit answers no order (the register that asked is gone), a payment
    // whose answer was lost is read back from the order, an opening whose answer was lost ends
    // as unknown (the register it would look up in is gone). The cloud holds each exactly once.
    void theContainerGoesWhileAWriteWaits_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("answerLost");
        QTest::addColumn<bool>("fails");
        QTest::newRow("submit") << "submit" << false << false;
        QTest::newRow("submit, answer lost") << "submit" << true << true;
        QTest::newRow("payment") << "payment" << false << false;
        QTest::newRow("payment, answer lost") << "payment" << true << false;
        QTest::newRow("session opening") << "opening" << false << false;
        QTest::newRow("session opening, answer lost") << "opening" << true << true;
    }
    void theContainerGoesWhileAWriteWaits()
    {
        QFETCH(QString, write);
        QFETCH(bool, answerLost);
        QFETCH(bool, fails);
        if (write != QLatin1String("opening")) {
            reg->openSession(registerId);
        }
        start();
        std::optional<qint64> orderId;
        if (write != QLatin1String("opening")) {
            test::await(engine().addItem(1, 2));
        }
        if (write == QLatin1String("payment")) {
            orderId = test::await(engine().submit(kSendToKitchen, "takeaway", "")).value().toLongLong();
        }
        // Held on the way: the cloud does it only when the test lets it through.
        const QRegularExpression writes(QStringLiteral("^(orders/[^/]+|orders/[^/]+/payments|pos/sessions/open)$"));
        cloud->spoil("POST", writes, test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        const Json cash = json(R"([{"method":"cash","amount":9}])");
        auto writing = write == QLatin1String("payment")
                           ? test::detail::captureVoid(engine().payOrder(*orderId, 9.0, 0.0, "full", cash, false))
                       : write == QLatin1String("submit")
                           ? test::detail::captureVoid(answersNoOrder(engine().submit(kPayAndFire, "takeaway", "")))
                           : test::detail::captureVoid(opened(engine().openSession(std::nullopt, 100.0)));
        QVERIFY(QTest::qWaitFor([this] { return cloud->heldCount() == 1; }, 30000));

        test::closeDatabase(c);
        cloud->releaseHeld(answerLost);
        QVERIFY(clock->runUntil([&writing] { return writing.isReady(); })); // through its window, if it has one
        const auto outcome = test::await(std::move(writing));
        QCOMPARE(bool(outcome.error), fails);
        if (write == QLatin1String("payment")) {
            QCOMPARE(reg->orders().at(*orderId).payments.size(), std::size_t(1));
        } else if (write == QLatin1String("submit")) {
            QCOMPARE(reg->orders().size(), std::size_t(1));
        } else {
            QVERIFY(reg->openSessionOf(registerId).has_value());
        }
    }

    // The container (and the engine with it) goes while an order write's answer is read back;
    // its window then ends with the write unseen. The write ends as unknown without looking at
    // what is gone: no look after the window starts on the container or the engine.
    void theContainerGoesBeforeAnOrderWriteIsLeftOpen_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("path");
        QTest::newRow("payment") << "payment" << "payments";
        QTest::newRow("status move") << "move" << "move-to-next-status";
        QTest::newRow("cancel") << "cancel" << "cancel";
    }
    void theContainerGoesBeforeAnOrderWriteIsLeftOpen()
    {
        QFETCH(QString, write);
        QFETCH(QString, path);
        reg->openSession(registerId);
        test::FakeOrdersCloud orders(*cloud, *reg);
        PosCacheStore("crv", 5).saveMenu(json(R"({"products":[{"id":1,"name":"Tea","selling_price":4.5}]})"));
        startTill();
        test::await(c->future(posControllerProvider));
        test::await(engine().addItem(1, 2));
        const qint64 order = test::await(engine().submit(kSendToKitchen, "takeaway", "")).value().toLongLong();
        const QString sent = QStringLiteral("orders/%1/").arg(order) + path;
        cloud->spoil("*", test::wholePath(sent), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        const Json cash = json(R"([{"method":"cash","amount":9}])");
        auto writing = write == QLatin1String("payment") ? test::detail::captureVoid(engine().payOrder(order, 9.0, 0.0, "full", cash, false))
                       : write == QLatin1String("move")  ? test::detail::captureVoid(moved(engine().moveStatus(order, orders.statusOf(order))))
                                                         : test::detail::captureVoid(engine().cancelOrder(order, "", 1, std::nullopt));
        QVERIFY(QTest::qWaitFor([this] { return cloud->heldCount() == 1; }, 30000));
        // Given up on by the client: the write is read back through its window.
        QVERIFY(QTest::qWaitFor([&sent] { return test::giveUp(sent) == 0; }, 30000));

        test::closeDatabase(c);
        QVERIFY(clock->runUntil([&writing] { return writing.isReady(); })); // through its window, if it has one
        const auto outcome = test::await(std::move(writing));
        QVERIFY(outcome.error);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const ApiException &failure) {
            QVERIFY(failure.outcomeUnknown());
        } catch (...) {
            QFAIL("not told as unknown");
        }
        cloud->releaseHeld();
        QVERIFY(QTest::qWaitFor([this] { return cloud->heldCount() == 0; }, 30000));
    }
};

CORVANE_TEST_MAIN(TestOwnerLifetimes, QCoreApplication)
#include "test_owner_lifetimes.moc"
