/*
 * Checks where a bill goes: to a network printer, to the system print dialog, or nowhere with a
 * notice. Apart from the test of the offline order map, each test builds containers whose system
 * printing is replaced by a recorder, gives them printers at a fake printer or a closed port where
 * it needs any, and awaits printReceiptOnce or printOfflineReceipt. The outcome is then read from
 * the fake printer's jobs, the recorder's PDFs, the set of printed orders and the failure notice.
 * The recorder is new for each test function but shared by the containers within one, so its
 * dialog count adds up across them.
 */
#include "data/printing/print_failures.h"
#include "data/printing/print_service.h"
#include "data/providers/data_providers.h"
#include "data/repositories/order_repository.h"
#include "data/settings/settings_api.h"
#include "data/tenant/tenant_store.h"
#include "support/fake_cloud.h"
#include "support/await.h"
#include "support/fake_escpos_printer.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/receipt/bill_print.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

using namespace corvane;

namespace {

// The system printing service of a machine with printers: records the dialogs it opened.
struct RecordingPrinting : SystemPrinting {
    QList<QByteArray> dialogs;
    bool cancel = false; // the user cancels every dialog
    // The PDF is kept before the answer is given, so a cancelled dialog is recorded just like a
    // printed one.
    QCoro::Task<bool> printWithDialog(QByteArray pdf, QString jobName) override
    {
        (void)jobName;
        dialogs << pdf;
        co_return !cancel;
    }
    // Records nothing: a bill sent this way would leave the dialog count unchanged. The co_return
    // is what makes the empty body a coroutine.
    QCoro::Task<> printDirect(QByteArray, QString, QString) override { co_return; }
};

// The name doubles as the id, so printers used together in one container need different names.
ReceiptPrinter networkPrinter(const QString &name, const QString &host, int port)
{
    ReceiptPrinter p;
    p.id = name;
    p.name = name;
    p.host = host;
    p.port = port;
    return p;
}

Json sampleOrder()
{
    return Json{{"branch", {{"name", "Corvane Grill"}}},
                {"order_number", 15},
                {"products", Json::array({Json{{"qty", 1}, {"name", "Tea"}, {"total", "SAR 2.00"}}})},
                {"total", "SAR 2.00"}};
}

// An order fetcher that counts its calls and fails when told to.
struct Fetcher {
    // Shared between the Fetcher and each function made from it, so a test can read the count
    // after the function was handed away.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    // Copied into the function when fn() is called: set it before that, as a later change does not
    // reach a function already made.
    bool fail = false;
    OrderFetcher fn() const
    {
        // The lambda is not a coroutine itself. It passes its captures as arguments to fetch,
        // whose coroutine frame holds its own copies; a coroutine lambda would read them from a
        // closure that may be gone once it resumes.
        return [calls = calls, fail = fail](Json) -> QCoro::Task<Json> { return fetch(calls, fail); };
    }
    static QCoro::Task<Json> fetch(std::shared_ptr<int> calls, bool fail)
    {
        // Counted before the failure is thrown, so a failed fetch counts too.
        ++*calls;
        if (fail) {
            throw std::runtime_error("the cloud did not answer");
        }
        co_return sampleOrder();
    }
};

// Starts two prints of order 7 before waiting for either. QCoro tasks run from the call to their
// first suspension, so the second request is made while the first may still be under way; awaiting
// each call in turn would only test a repeat.
QCoro::Task<> twoAtOnce(ProviderContainer *c, Json order)
{
    auto first = printReceiptOnce(c, 7, false, order);
    auto second = printReceiptOnce(c, 7, false, order);
    co_await std::move(first);
    co_await std::move(second);
}

} // namespace

class TestBillPrint : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so every run starts with no
    // dialogs and cancel off.
    void init() { recording_ = std::make_shared<RecordingPrinting>(); }

    // Order 15 is asked for three times: the first prints, the second is skipped, the forced third
    // prints again. Fetches go 1, 1, 2 and so do the jobs.
    void printsOncePerOrderUnlessForced()
    {
        // Declared before the container, so it is destroyed after it and the data folder outlasts
        // what uses it.
        test::TempAppData app;
        test::FakeEscPosPrinter fake;
        ProviderContainer c({printing(), initialPrintersProvider.overrideWithValue(std::vector{networkPrinter("Front", fake.host(), fake.port())})});
        Fetcher fetcher;
        // No order is passed, so the bill has to come from the fetcher; the count checked below
        // relies on that.
        test::await(printReceiptOnce(&c, 15, false, std::nullopt, fetcher.fn()));
        QVERIFY(fake.waitForJobs(1));
        QVERIFY(c.notifier(printedOrdersProvider).has("15"));
        // The decoded raster is a 576-dot bill with ink on it.
        const test::DecodedEscPos decoded = test::decodeEscPos(fake.jobs().at(0));
        QCOMPARE(decoded.image.width(), 576);
        QVERIFY(decoded.image.height() > 400);
        QVERIFY(decoded.blackDots() > 1000);

        // The text "15" and the number 15 share the key: nothing fetched, nothing printed.
        test::await(printReceiptOnce(&c, "15", false, std::nullopt, fetcher.fn()));
        QCOMPARE(*fetcher.calls, 1);
        // A job sent by mistake would arrive a little later, so the count is read only after a
        // pause.
        QTest::qWait(50);
        QCOMPARE(fake.jobs().size(), 1);

        test::await(printReceiptOnce(&c, 15, true, std::nullopt, fetcher.fn()));
        QVERIFY(fake.waitForJobs(2));
        QCOMPARE(*fetcher.calls, 2);
        QVERIFY(announced(c).isEmpty());
    }

    // The dialog counts as printed, cancelled or not; only a bill the user printed answers that
    // it went out.
    void noPrinterOpensTheDialog_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("printed") << false;
        QTest::newRow("cancelled") << true;
    }
    void noPrinterOpensTheDialog()
    {
        QFETCH(bool, cancel);
        test::TempAppData app;
        ProviderContainer c({printing()});
        // Set before printing, because the recorder reads it as it answers.
        recording_->cancel = cancel;
        // The result and the printed mark differ on purpose: a cancelled dialog answers false, yet
        // order 3 is marked below in both rows.
        QCOMPARE(test::await(printReceiptOnce(&c, 3, false, sampleOrder())), !cancel);
        QCOMPARE(recording_->dialogs.size(), 1);
        QVERIFY(recording_->dialogs.at(0).startsWith("%PDF"));
        QVERIFY(c.notifier(printedOrdersProvider).has("3"));
        QVERIFY(announced(c).isEmpty());
        // Already marked, so the second call answers false and opens no further dialog, even after
        // a cancel.
        QVERIFY(!test::await(printReceiptOnce(&c, 3, false, sampleOrder())));
        QCOMPARE(recording_->dialogs.size(), 1);
    }

    void noPrinterAnswered()
    {
        test::TempAppData app;
        // Both printers share this port and differ only in host, so the notice can be checked to
        // name each host, in the printers' order.
        const int port = test::closedPort();
        ProviderContainer c({printing(), initialPrintersProvider.overrideWithValue(
            std::vector{networkPrinter("A", "127.0.0.1", port), networkPrinter("B", "127.0.0.2", port)})});
        test::await(printReceiptOnce(&c, 9, false, sampleOrder()));
        QCOMPARE(announced(c), QStringLiteral("Receipt did not print — no printer answered (127.0.0.1, 127.0.0.2)"));
        // The order stays unmarked after a failure, so a later unforced request is not skipped as
        // a duplicate.
        QVERIFY(!c.notifier(printedOrdersProvider).has("9"));
        // An unforced bill that no printer took does not fall back to the dialog; only the forced
        // one below does.
        QVERIFY(recording_->dialogs.isEmpty());
        // Forced: the print dialog, and the order counts as printed.
        test::await(printReceiptOnce(&c, 9, true, sampleOrder()));
        QCOMPARE(recording_->dialogs.size(), 1);
        QVERIFY(c.notifier(printedOrdersProvider).has("9"));
    }

    // The unreachable printer comes first in the list, so its failure must neither stop the bill
    // from reaching the second nor raise a notice.
    void oneOfTwoPrintersIsEnough()
    {
        test::TempAppData app;
        test::FakeEscPosPrinter fake;
        ProviderContainer c({printing(), initialPrintersProvider.overrideWithValue(
            std::vector{networkPrinter("Gone", "127.0.0.1", test::closedPort()), networkPrinter("Front", fake.host(), fake.port())})});
        test::await(printReceiptOnce(&c, 4, false, sampleOrder()));
        QVERIFY(fake.waitForJobs(1));
        QVERIFY(c.notifier(printedOrdersProvider).has("4"));
        QVERIFY(announced(c).isEmpty());
    }

    // Covers failures that come before a job is sent: the order cannot be fetched, or its bill
    // cannot be built. Unforced, the call returns normally and leaves a notice; forced, the
    // exception reaches the caller.
    void failureBeforeAnyPrinterIsAnnounced()
    {
        test::TempAppData app;
        test::FakeEscPosPrinter fake;
        ProviderContainer c({printing(), initialPrintersProvider.overrideWithValue(std::vector{networkPrinter("Front", fake.host(), fake.port())})});
        Fetcher fetcher;
        fetcher.fail = true;
        // Unforced: not thrown, but shown, and the order stays unprinted.
        test::await(printReceiptOnce(&c, 21, false, std::nullopt, fetcher.fn()));
        QCOMPARE(announced(c), QStringLiteral("Receipt did not print — the order could not be read"));
        QVERIFY(!c.notifier(printedOrdersProvider).has("21"));
        // A bill that cannot be built likewise.
        test::await(printReceiptOnce(&c, 22, false, Json{{"branch", "not an object"}}));
        QVERIFY(!c.notifier(printedOrdersProvider).has("22"));
        // Covers both attempts above, orders 21 and 22: neither sent the printer anything.
        QCOMPARE(fake.jobs().size(), 0);
        // Forced: the caller gets the failure.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(printReceiptOnce(&c, 21, true, std::nullopt, fetcher.fn())));
    }

    void twoRequestsAtOncePrintOnce()
    {
        test::TempAppData app;
        test::FakeEscPosPrinter fake;
        ProviderContainer c({printing(), initialPrintersProvider.overrideWithValue(std::vector{networkPrinter("Front", fake.host(), fake.port())})});
        test::await(twoAtOnce(&c, sampleOrder()));
        QVERIFY(fake.waitForJobs(1));
        // Leaves time for a second job to show up; waitForJobs(1) alone would pass before it came.
        QTest::qWait(100);
        QCOMPARE(fake.jobs().size(), 1);
        QVERIFY(c.notifier(printedOrdersProvider).has("7"));
    }

    // Compares the dumped JSON as text, so key order, number format and left-out keys are all
    // pinned: a harmless-looking reordering in the builder fails here.
    void offlineOrderMap()
    {
        OrderRow order;
        // With no reference number set, the map makes one from the first eight characters in
        // capitals: 3f9a1c7e becomes OFFLINE-3F9A1C7E.
        order.uuid = "3f9a1c7e-1111-4222-8333-944455556666";
        order.type = "pick_up";
        order.currency = "IQD";
        order.subtotal = 12000;
        order.taxTotal = 0;
        order.total = 12000;
        // Set although the expected map has no discount entry: the subtotal and total are passed
        // on as they stand, both 12000.
        order.discount = 500;
        order.orderDate = QDateTime(QDate(2026, 3, 7), QTime(9, 5), Qt::LocalTime);
        order.customerName = "Ali";
        OrderItemRow tea;
        tea.name = "Tea";
        // A whole quantity is written without decimals (2.0 gives 2), while the cake's 1.5 keeps
        // its fraction.
        tea.quantity = 2.0;
        tea.unitPrice = 3000;
        tea.total = 6000;
        // Left without a name: the line is kept, with an empty name, rather than dropped.
        OrderItemRow cake;
        cake.quantity = 1.5;
        cake.unitPrice = 4000;
        cake.total = 6000;
        PaymentRow cash;
        cash.method = "cash";
        cash.amount = 12000;
        const Json map = buildOfflineOrderMap(order, {tea, cake}, {cash}, OfflineReceiptSettings{0, QString("Olaya")});
        QCOMPARE(QString::fromUtf8(dumpJson(map)),
                 QStringLiteral(R"({"reference_no":"OFFLINE-3F9A1C7E","order_number":"","created_at":"2026-03-07 09:05",)"
                                R"("type":{"name":"Pick-up"},"customer":{"name":"Ali"},"branch":{"name":"Olaya"},)"
                                R"("products":[{"name":"Tea","quantity":2,"unit_price":"IQD 3000","total":"IQD 6000"},)"
                                R"({"name":"","quantity":1.5,"unit_price":"IQD 4000","total":"IQD 6000"}],"taxes":[],)"
                                R"("subtotal":"IQD 12000","total":"IQD 12000","payments":[{"method":"cash","amount":"IQD 12000"}]})"));

        // The same row is reused with other values: a reference number of its own replaces the
        // OFFLINE one, and a type without a special label is shown as it is.
        order.referenceNo = "R-1";
        order.type = "catering";
        // A currency of blanks counts as none, so the tax of 150 reads "150.00" with nothing in
        // front.
        order.currency = "  ";
        order.taxTotal = 150;
        order.customerName = "";
        const Json other = buildOfflineOrderMap(order, {}, {}, OfflineReceiptSettings{});
        QCOMPARE(QString::fromUtf8(dumpJson(other["reference_no"])), QStringLiteral("\"R-1\""));
        QCOMPARE(QString::fromUtf8(dumpJson(other["type"])), QStringLiteral(R"({"name":"catering"})"));
        QCOMPARE(QString::fromUtf8(dumpJson(other["taxes"])), QStringLiteral(R"([{"name":"Tax","amount":"150.00"}])"));
        // An empty customer name and an unset branch name leave out the whole entry, not an entry
        // with an empty name.
        QVERIFY(!other.contains("customer") && !other.contains("branch"));
    }

    // Three tills in turn over the same app data: one without printers, one whose printer is
    // unreachable, one whose printer answers. Each block closes its container before the next
    // opens.
    void offlineBill()
    {
        test::TempAppData app;
        const int port = test::closedPort();
        {
            ProviderContainer c({printing()});
            auto repository = c.read(orderRepositoryProvider);
            const OrderRow row = test::await(repository->createSale(1, "SAR", {{"p1", "Tea", 2, 3, 0}}, {{"cash", 6, "SAR"}}, "takeaway"));
            // No cashier printer and no dialog asked for: nothing at all, and nothing took it.
            QVERIFY(!test::await(printOfflineReceipt(&c, row, {}, false)));
            QVERIFY(recording_->dialogs.isEmpty());
            QVERIFY(test::await(printOfflineReceipt(&c, row, {})));
            // Exactly one dialog after two calls: the first, with false as its last argument,
            // opened none.
            QCOMPARE(recording_->dialogs.size(), 1);
        }
        {
            ProviderContainer c({printing(), initialPrintersProvider.overrideWithValue(std::vector{networkPrinter("A", "127.0.0.1", port)})});
            auto repository = c.read(orderRepositoryProvider);
            const OrderRow row = test::await(repository->createSale(1, "SAR", {{"p1", "Tea", 1, 3, 0}}, {{"cash", 3, "SAR"}}, "takeaway"));
            // No printer took it: the same notice as an online bill, and the caller hears it.
            QVERIFY(!test::await(printOfflineReceipt(&c, row, {})));
            QCOMPARE(announced(c), QStringLiteral("Receipt did not print — no printer answered (127.0.0.1)"));
        }
        {
            test::FakeEscPosPrinter fake;
            ProviderContainer c({printing(), initialPrintersProvider.overrideWithValue(std::vector{networkPrinter("Front", fake.host(), fake.port())})});
            auto repository = c.read(orderRepositoryProvider);
            const OrderRow row = test::await(repository->createSale(1, "SAR", {{"p1", "Tea", 1, 3, 0}}, {{"cash", 3, "SAR"}}, "takeaway"));
            // Printed as often as asked.
            QVERIFY(test::await(printOfflineReceipt(&c, row, {})));
            // Printed orders are not remembered here as printReceiptOnce does: the same row goes
            // out twice, hence two jobs.
            test::await(printOfflineReceipt(&c, row, {}));
            QVERIFY(fake.waitForJobs(2));
        }
    }

    // A sale made offline prints its bill with the restaurant's logo as last read from the
    // cloud, without waiting on the cloud: here the cloud holds the settings read under way.
    void offlineBillUsesTheStoredLogo()
    {
        test::TempAppData app;
        test::FakeCloud cloud;
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        // The width of 40 is the mark looked for in the finished PDF below.
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::black);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        cloud.on("GET", "app/settings",
                 test::FakeAnswer::json(200, Json{{"logo_data_base64", png.toBase64().toStdString()}}));
        // Both containers get the same tenant and recorder, so the second acts as the same till
        // started again.
        const auto till = [&] {
            return std::vector<Override>{printing(), initialTenantSlugProvider.overrideWithValue(std::optional<QString>("crv")),
                                         tenantBaseUrlRule()};
        };
        {
            // This container is gone before the cloud stops answering, so the second one can only
            // have the logo from what was stored. Awaiting the future makes sure the settings were
            // read first.
            ProviderContainer online(till());
            test::await(online.future(appSettingsProvider)); // read once while the cloud answers
        }
        cloud.spoil("GET", QRegularExpression("app/settings$"), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        {
            ProviderContainer c(till());
            c.read(appSettingsProvider); // a read of the settings under way, held by the cloud
            // Waits until the request has reached the cloud; otherwise the bill might print before
            // the read was under way and prove nothing.
            QTRY_COMPARE(cloud.heldCount(), 1);
            auto repository = c.read(orderRepositoryProvider);
            const OrderRow row = test::await(repository->createSale(1, "SAR", {{"p1", "Tea", 1, 3, 0}}, {{"cash", 3, "SAR"}}, "takeaway"));
            QVERIFY(test::await(printOfflineReceipt(&c, row, {})));
            QCOMPARE(cloud.heldCount(), 1); // printed while the settings read still waits
            QCOMPARE(recording_->dialogs.size(), 1);
            // The restaurant's logo: the bill's one image, of the logo's size.
            QVERIFY(recording_->dialogs.at(0).contains("/Subtype /Image"));
            // A PDF image's dictionary is plain text even when its pixels are compressed, so the
            // width can be searched for in the raw bytes.
            QVERIFY(recording_->dialogs.at(0).contains("/Width 40"));
        }
        // Released only after the second container has closed, so the held answer cannot have
        // supplied the logo.
        cloud.releaseHeld();
    }

private:
    // The recording service as the container's system printing.
    Override printing() const { return systemPrintingProvider.overrideWithValue(recording_); }
    // The latest print failure the container announced, or empty.
    static QString announced(ProviderContainer &c) { return c.read(printFailuresProvider).notice; }

    // Shared with the containers, so its dialogs can still be read after a container has closed.
    std::shared_ptr<RecordingPrinting> recording_;
};

CORVANE_TEST_MAIN(TestBillPrint, QGuiApplication)
#include "test_bill_print.moc"
