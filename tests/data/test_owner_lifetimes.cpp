#include "data/pos/pos_controller.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/json_text.h"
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
        setWriteSettlingForTesting(WriteSettling{4000, 150});
        setUpRegister();
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        reg->openSession(registerId);
        // Sync runs started by the register ask here.
        cloud->on("GET", "sync/products", FakeAnswer::json(200, json(R"({"data":[],"pagination":{"current_page":1,"last_page":1,"total":0}})")));
    }

    void cleanup()
    {
        setWriteSettlingForTesting(std::nullopt);
        tearDownRegister();
    }

    // The container (and the register engine with it) goes while a submit or a payment waits on
    // the cloud; the cloud then answers. The write ends quietly: a submit answers no order (the
    // register that asked is gone), a payment ends as sent; the cloud holds each exactly once.
    void theContainerGoesWhileAWriteWaits_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("submit") << "submit";
        QTest::newRow("payment") << "payment";
    }
    void theContainerGoesWhileAWriteWaits()
    {
        QFETCH(QString, write);
        start();
        test::await(engine().addItem(1, 2));
        std::optional<qint64> orderId;
        if (write == "payment") {
            orderId = test::await(engine().submit(kSendToKitchen, "takeaway", "")).value().toLongLong();
        }
        reg->holdWrites();
        const Json cash = json(R"([{"method":"cash","amount":9}])");
        auto writing = orderId ? test::detail::captureVoid(engine().payOrder(*orderId, 9.0, 0.0, "full", cash, false))
                               : test::detail::captureVoid(answersNoOrder(engine().submit(kPayAndFire, "takeaway", "")));
        QVERIFY(QTest::qWaitFor([this] { return reg->heldWrites() == 1; }, 30000));

        test::closeDatabase(c);
        reg->releaseHeld();
        QVERIFY(QTest::qWaitFor([&writing] { return writing.isReady(); }, 30000));
        const auto outcome = test::await(std::move(writing));
        QVERIFY(!outcome.error);
        if (orderId) {
            QCOMPARE(reg->orders().at(*orderId).payments.size(), std::size_t(1));
        } else {
            QCOMPARE(reg->orders().size(), std::size_t(1));
        }
    }
};

CORVANE_TEST_MAIN(TestOwnerLifetimes, QCoreApplication)
#include "test_owner_lifetimes.moc"
