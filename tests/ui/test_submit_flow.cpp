// The register's submit flow against the register engine, the fake register cloud (its cart and
// an orders route), a real local database in a temporary folder and fake ESC/POS printers for
// the kitchen and the cashier.

#include "core/clock.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/printing/print_failures.h"
#include "data/printing/print_service.h"
#include "data/printing/printer_config.h"
#include "data/providers/data_providers.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/write_outcome.h"
#include "data/sessions/register_sessions.h"
#include "data/sync/manual_offline.h"
#include "data/sync/sync_controller.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_escpos_printer.h"
#include "support/json_text.h"
#include "support/register_window_fixture.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/l10n/app_localizations.h"
#include "ui/receipt/bill_print.h"
#include "ui/receipt/kitchen_ticket.h"
#include "ui/register/pos_actions.h"
#include "ui/register/submit_flow.h"
#include "ui/widgets/enter_activates_buttons.h"
#include "ui/widgets/messenger.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace corvane;
using test::json;
using test::FakeAnswer;

namespace {

ReceiptPrinter printer(const QString &id, PrinterRole role, const test::FakeEscPosPrinter &fake)
{
    ReceiptPrinter p;
    p.id = id;
    p.name = id;
    p.role = role;
    p.host = fake.host();
    p.port = fake.port();
    return p;
}

} // namespace

class TestSubmitFlow : public QObject, test::RegisterWindowFixture {
    Q_OBJECT

    std::unique_ptr<test::FakeEscPosPrinter> kitchen;
    std::unique_ptr<test::FakeEscPosPrinter> cashier;
    QPointer<QWidget> panel;
    QPointer<SubmitFlow> flow;
    QString notes = QStringLiteral("no onions");

    void start(bool offline = false, std::vector<ReceiptPrinter> more = {}, bool tea = true)
    {
        std::vector<ReceiptPrinter> printers{printer("Grill", PrinterRole::kitchen, *kitchen), printer("Front", PrinterRole::cashier, *cashier)};
        printers.insert(printers.end(), more.begin(), more.end());
        startTill({initialPrintersProvider.overrideWithValue(std::optional<std::vector<ReceiptPrinter>>(std::move(printers)))});
        if (offline) {
            c->notifier(manualOfflineProvider).toggle();
        }
        createWindow(QSize(800, 600));
        panel = new QWidget(window.get());
        window->show();
        flow = new SubmitFlow(*c, panel);
        flow->setNotesAccess([this] { return notes; }, [this] { notes.clear(); });
        test::await(c->future(posControllerProvider));
        if (tea) {
            test::await(c->notifier(posControllerProvider).addItem(1, 2));
        }
    }
    std::size_t orderPosts() { return cloud->requestsTo("POST", QStringLiteral("orders/") + c->notifier(posControllerProvider).cartId()).size(); }
    void answerOrders(Json answer, int delayMs = 0)
    {
        cloud->onPrefix("POST", QStringLiteral("orders/"), [answer, delayMs](const test::RecordedRequest &) {
            return FakeAnswer::json(200, Json{{"body", answer}}).after(delayMs);
        });
    }

private slots:
    void initTestCase() { test::useAppNames(); }

    void init()
    {
        setUpRegister();
        kitchen = std::make_unique<test::FakeEscPosPrinter>();
        cashier = std::make_unique<test::FakeEscPosPrinter>();
        reg->openSession(registerId);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        notes = QStringLiteral("no onions");
    }

    void cleanup()
    {
        tearDownRegister();
        kitchen.reset();
        cashier.reset();
    }


    // Send to kitchen online: one order with the notes, the kitchen ticket, the message, the
    // notes emptied; a second run while the first is out does nothing.
    void sendToKitchen()
    {
        start();
        answerOrders(json(R"({"order_id":77,"order_number":"A12"})"), 200);
        auto first = flow->run(QString::fromLatin1(kSendToKitchen));
        QVERIFY(flow->isBusy());
        auto second = flow->run(QString::fromLatin1(kSendToKitchen));
        test::await(std::move(second));
        test::await(std::move(first));
        QCOMPARE(orderPosts(), std::size_t(1));
        const auto sent = cloud->requestsTo("POST", QStringLiteral("orders/") + c->notifier(posControllerProvider).cartId());
        QCOMPARE(QString::fromStdString(sent.front().json()["notes"].get<std::string>()), QStringLiteral("no onions"));
        QVERIFY(kitchen->waitForJobs(1));
        QCOMPARE(messenger->currentText(), QStringLiteral("Order 77 sent to kitchen ✓"));
        QVERIFY(notes.isEmpty());
        QVERIFY(!flow->isBusy());
        QVERIFY(cashier->jobs().isEmpty());
    }

    // Once the order is made its tickets print, also when the panel went meanwhile or the cloud
    // answered without a reference; nothing else happens then.
    void ticketsPrintWhateverTheScreenDoes_data()
    {
        QTest::addColumn<bool>("panelGoes");
        QTest::addColumn<QString>("answer");
        QTest::newRow("panel gone") << true << R"({"order_id":78,"order_number":"A13"})";
        QTest::newRow("no reference") << false << R"({"order_number":"A14"})";
    }

    void ticketsPrintWhateverTheScreenDoes()
    {
        QFETCH(bool, panelGoes);
        QFETCH(QString, answer);
        start();
        answerOrders(json(answer.toUtf8().constData()), 200);
        auto running = flow->run(QString::fromLatin1(kSendToKitchen));
        if (panelGoes) {
            delete panel.data();
        }
        test::await(std::move(running));
        QVERIFY(kitchen->waitForJobs(1));
        QCOMPARE(notes, QStringLiteral("no onions"));
        QVERIFY(messenger->currentText().isEmpty());
    }

    // Hold prints nothing; a refusal naming the table clears it and says why (and prints nothing).
    void holdAndRefusal()
    {
        start();
        answerOrders(json(R"({"order_id":79})"));
        test::await(flow->run(QString::fromLatin1(kHoldOrder)));
        QCOMPARE(messenger->currentText(), QStringLiteral("Order 79 held (pending)"));
        messenger->hideCurrent();

        test::await(c->notifier(posControllerProvider).addItem(1, 1));
        c->notifier(posSelectedTableProvider).set(json(R"({"id":4,"name":"T4"})"));
        c->notifier(posOrderTypeProvider).set(QStringLiteral("dine_in"));
        cloud->onPrefix("POST", QStringLiteral("orders/"), [](const test::RecordedRequest &) {
            return FakeAnswer::json(422, json(R"({"message":"Table taken","errors":{"table_id":["taken"]}})"));
        });
        test::await(flow->run(QString::fromLatin1(kSendToKitchen)));
        QVERIFY(!c->read(posSelectedTableProvider));
        QVERIFY(test::waitFor([this] { return messenger->currentText() == QStringLiteral("taken"); }));
        QVERIFY(!flow->isBusy());
        QVERIFY(kitchen->jobs().isEmpty());
    }

    // A delivery order without a customer stops before the submit and before busy ends.
    void deliveryNeedsACustomer()
    {
        start();
        // The picker is closed without a choice.
        SubmitHooks hooks;
        hooks.selectCustomer = [](ProviderContainer *, QWidget *) -> QCoro::Task<> { co_return; };
        flow->setHooks(hooks);
        c->notifier(posOrderTypeProvider).set(QStringLiteral("delivery"));
        test::await(flow->run(QString::fromLatin1(kPayAndFire)));
        QCOMPARE(messenger->currentText(), QStringLiteral("This order needs a customer. Select one or add a new customer."));
        QCOMPARE(orderPosts(), std::size_t(0));
        QVERIFY(!flow->isBusy());
    }

    // The delivery zone dialog gives each zone's fee as the register writes amounts: with the
    // currency and its decimals. Cancelled, it sends nothing.
    void deliveryZonesShowTheirFees()
    {
        reg->addDeliveryZone(Json{{"id", 8}, {"name", "North"}, {"fee", 5}, {"branch_id", kBranch}});
        reg->addDeliveryZone(Json{{"id", 9}, {"name", "South"}, {"fee", 7.5}, {"branch_id", kBranch}});
        reg->addCustomer(Json{{"id", 4}, {"name", "Mona"}, {"phone", "050"}});
        start();
        test::await(c->notifier(posControllerProvider).addCustomer(4));
        c->notifier(posOrderTypeProvider).set(QStringLiteral("delivery"));
        auto running = flow->run(QString::fromLatin1(kPayAndFire));
        QTRY_COMPARE(window->findChildren<QPushButton *>(QStringLiteral("deliveryZoneCard")).size(), qsizetype(2));
        const QList<QPushButton *> cards = window->findChildren<QPushButton *>(QStringLiteral("deliveryZoneCard"));
        QVERIFY2(cards[0]->text().endsWith(QStringLiteral("North    SAR 5.00")), qPrintable(cards[0]->text()));
        QVERIFY2(cards[1]->text().endsWith(QStringLiteral("South    SAR 7.50")), qPrintable(cards[1]->text()));
        qobject_cast<QDialog *>(cards[0]->window())->reject();
        test::await(std::move(running));
        QCOMPARE(orderPosts(), std::size_t(0));
    }

    // The order made is named by its reference wherever the cashier reads of it: its payment is
    // asked for by it and the message says it, not the order's id.
    void anOrderIsNamedByItsReference()
    {
        start();
        QString asked;
        registerScreenHooks(*c).payDialog = [&asked](ProviderContainer *, QWidget *, QString key) -> QCoro::Task<std::optional<PaymentResult>> {
            asked = key;
            co_return std::nullopt;
        };
        test::await(flow->run(QString::fromLatin1(kPayAndFire)));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        const qint64 id = reg->orders().begin()->first;
        QCOMPARE(asked, QStringLiteral("R-%1").arg(id));
        QCOMPARE(messenger->currentText(), QStringLiteral("Order R-%1 created — payment pending").arg(id));
    }

    // A sale the cloud refuses because its session was closed is told so, also when the
    // register gave way to the closed page while the answer was on its way.
    void aSaleRefusedForItsClosedSessionIsToldOverTheClosedPage()
    {
        start();
        reg->refuseClosedSessions = true;
        reg->endSession(registerId);
        const QString cart = c->notifier(posControllerProvider).cartId();
        cloud->holdAnswers("POST", QRegularExpression(QStringLiteral("^orders/") + QRegularExpression::escape(cart) + '$'));
        auto running = flow->run(QString::fromLatin1(kPayAndFire));
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        panel->hide(); // the closed page in the register's place
        cloud->releaseAnswers();
        test::await(std::move(running));
        QCOMPARE(messenger->currentText(), QString::fromUtf8(kSessionWasClosedMessage));
        QVERIFY(reg->orders().empty());
    }

    // The keyboard starts on the customer's marked zone and nothing is chosen until Enter
    // presses it; then that zone is the one set on the cart.
    void theZoneKeyboardStartsOnTheCustomersZone()
    {
        installEnterActivatesButtons(); // as the till does at start
        reg->addDeliveryZone(Json{{"id", 8}, {"name", "North"}, {"fee", 5}, {"branch_id", kBranch}});
        reg->addDeliveryZone(Json{{"id", 9}, {"name", "South"}, {"fee", 15}, {"branch_id", kBranch}});
        reg->addCustomer(Json{{"id", 4}, {"name", "Mona"}, {"phone", "050"}, {"delivery_zone_id", 9}});
        start();
        test::await(c->notifier(posControllerProvider).addCustomer(4));
        c->notifier(posOrderTypeProvider).set(QStringLiteral("delivery"));
        registerScreenHooks(*c).payDialog = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            co_return std::nullopt;
        };
        const QString zones = QStringLiteral("cart/") + c->notifier(posControllerProvider).cartId() + QStringLiteral("/delivery-zones/");
        auto running = flow->run(QString::fromLatin1(kPayAndFire));
        QTRY_COMPARE(window->findChildren<QPushButton *>(QStringLiteral("deliveryZoneCard")).size(), qsizetype(2));
        const QList<QPushButton *> cards = window->findChildren<QPushButton *>(QStringLiteral("deliveryZoneCard"));
        QTRY_COMPARE(QApplication::focusWidget(), cards[1]);
        roundTrip();
        QVERIFY(cloud->requestsTo("POST", zones + QStringLiteral("8")).empty());
        QVERIFY(cloud->requestsTo("POST", zones + QStringLiteral("9")).empty());
        QTest::keyClick(cards[1], Qt::Key_Return);
        test::await(std::move(running));
        QCOMPARE(cloud->requestsTo("POST", zones + QStringLiteral("9")).size(), std::size_t(1));
        QVERIFY(cloud->requestsTo("POST", zones + QStringLiteral("8")).empty());
    }

    // A submit whose answer a captive portal replaced (the order was made): the sale reads the
    // cart back, finds the order made, sends the same id once more for its answer and goes on
    // as after any submit, saying the order came late: one order, its payment offered.
    void submitAnsweredByAPortal()
    {
        start();
        int dialogs = 0;
        registerScreenHooks(*c).payDialog = [&dialogs](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            ++dialogs;
            co_return std::nullopt;
        };
        const QString cart = c->notifier(posControllerProvider).cartId();
        cloud->spoil("POST", QRegularExpression(QStringLiteral("^orders/") + QRegularExpression::escape(cart) + '$'),
                     test::LinkFault::portal);
        clock->await(flow->run(QString::fromLatin1(kPayAndFire))); // the order's read-backs, then its answer asked again
        QCOMPARE(reg->orders().size(), std::size_t(1));
        const auto submits = cloud->requestsTo("POST", QStringLiteral("orders/") + cart);
        QCOMPARE(submits.size(), std::size_t(2));
        QVERIFY(submits[0].json()["uuid"] == submits[1].json()["uuid"]);
        QCOMPARE(dialogs, 1);
        QVERIFY(kitchen->waitForJobs(1));
        QVERIFY(!flow->isBusy());
    }

    // A product tapped while the order's request is out reaches the cloud before the order: the
    // order holds it though the cart shown did not. The payment is taken only after the cashier
    // was told what differs and said yes; the kitchen gets the order as made.
    void anOrderMadeOtherwiseThanShownIsPaidOnlyOnYes_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes: paid") << true;
        QTest::newRow("no: left unpaid") << false;
    }
    void anOrderMadeOtherwiseThanShownIsPaidOnlyOnYes()
    {
        QFETCH(bool, yes);
        reg->addProduct(2, QStringLiteral("Soup"), 16);
        start();
        const QString cart = c->notifier(posControllerProvider).cartId();
        QStringList asked;
        std::optional<QString> paid;
        SubmitHooks hooks;
        hooks.goOnWithChangedCart = [&asked, yes](ProviderContainer *, QWidget *, QString goOn, QString text) -> QCoro::Task<bool> {
            asked << goOn << text;
            co_return yes;
        };
        hooks.collectPayment = [&paid](ProviderContainer *, QWidget *, QString reference) -> QCoro::Task<> {
            paid = reference;
            co_return;
        };
        flow->setHooks(hooks);
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(QStringLiteral("orders/") + cart)), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        auto running = flow->run(QString::fromLatin1(kPayAndFire));
        QTRY_COMPARE(cloud->heldCount(), 1);
        test::await(c->notifier(posControllerProvider).addItem(2));
        QTRY_COMPARE(reg->cart(cart)["items"].size(), std::size_t(2));
        cloud->releaseHeld();
        test::await(std::move(running));

        QCOMPARE(reg->orders().size(), std::size_t(1));
        const qint64 order = reg->orders().begin()->first;
        QCOMPARE(reg->orders().begin()->second.quantities, (std::map<qint64, qint64>{{1, 2}, {2, 1}}));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0), QStringLiteral("Take payment"));
        QVERIFY2(asked.at(1).contains(QStringLiteral("Soup: 0 shown, 1 in the order")), qPrintable(asked.at(1)));
        QVERIFY2(asked.at(1).contains(QStringLiteral("Total: SAR 9.00 shown, SAR 25.00 in the order")), qPrintable(asked.at(1)));
        QVERIFY(kitchen->waitForJobs(1));
        if (yes) {
            QCOMPARE(paid, std::optional<QString>(QStringLiteral("R-%1").arg(order)));
        } else {
            QVERIFY(!paid);
            QCOMPARE(messenger->currentText(),
                     QStringLiteral("Order R-%1 was made as the cloud holds it. Its payment waits in Orders.").arg(order));
        }
    }

    // The order read back as its record gives it: its lines name their dishes, options by name
    // and label, and no product or option ids; a row leaves more of its optional keys out. The
    // sale the cashier saw goes straight to its payment, once, with no question; the ticket is
    // the cart's line with its options, and reaches the kitchen printer of the dish's category.
    void aSaleReadBackAsItsRecordGoesStraightToPayment_data()
    {
        QTest::addColumn<QStringList>("leftOut"); // keys of the record, "products." for each line's
        QTest::addColumn<bool>("routed");          // the kitchens route by category
        QTest::newRow("as the record gives it") << QStringList() << false;
        QTest::newRow("as the record gives it, routed by category") << QStringList() << true;
        QTest::newRow("no prices or totals") << QStringList{"products.unit_price", "products.total", "subtotal", "total"} << true;
        QTest::newRow("no options, note, quantity or takeaway mark")
            << QStringList{"products.options", "products.note", "products.quantity", "products.is_takeaway"} << true;
        QTest::newRow("no charges, taxes, payments or due") << QStringList{"charges", "taxes", "payments", "due_amount"} << true;
    }
    void aSaleReadBackAsItsRecordGoesStraightToPayment()
    {
        QFETCH(QStringList, leftOut);
        QFETCH(bool, routed);
        Clock::setForTesting([] { return QDateTime(QDate(2026, 6, 22), QTime(17, 5), Qt::LocalTime); });
        const auto restore = qScopeGuard([] { Clock::setForTesting({}); });
        reg->addProduct(Json{{"id", 7}, {"name", Json{{"en", "Cheeseburger"}, {"ar", "تشيز برجر"}}}, {"selling_price", reg->money(42)},
                             {"category_ids", Json::array({2})},
                             {"options", json(R"([{"id": 3, "name": "Doneness", "values": [{"id": 31, "label": "Medium", "price": 0}]},
                                                  {"id": 4, "name": "Extras", "values": [{"id": 41, "label": "Extra cheese", "price": 3}]}])")}});
        reg->patchOrderRecord = [leftOut](Json &record) {
            for (const QString &key : leftOut) {
                if (key.startsWith(QLatin1String("products."))) {
                    for (Json &line : record["products"]) {
                        line.erase(key.mid(9).toStdString());
                    }
                } else {
                    record.erase(key.toStdString());
                }
            }
        };
        test::FakeEscPosPrinter cold;
        start(false, {printer("Cold", PrinterRole::kitchen, cold)}, false);
        if (routed) {
            cloud->on("GET", QStringLiteral("pos/kitchens"), FakeAnswer::wrapped(json(R"([{"id": "k1", "category_ids": [2], "printer_device_id": "Grill"},
                                                                                         {"id": "k2", "category_ids": [5], "printer_device_id": "Cold"}])")));
        }
        // The register shows its menu: the tickets find the dish's category in it.
        const Subscription menu = c->subscribe(posMenuProvider, [](const AsyncValue<Json> &) {});
        QTRY_VERIFY(c->read(posMenuProvider).hasValue());
        PosController &engine = c->notifier(posControllerProvider);
        test::await(engine.addItem(7, 1, json(R"({"3": 31, "4": 41})")));
        QTRY_COMPARE(reg->cart(engine.cartId())["items"].size(), std::size_t(1));
        QTRY_VERIFY(!c->read(posControllerProvider).value().items().empty());
        test::await(engine.setItemNote(jsonTextOf(c->read(posControllerProvider).value().items().front(), "id"), QStringLiteral("no onions")));
        int asked = 0;
        QStringList paid;
        SubmitHooks hooks;
        hooks.goOnWithChangedCart = [&asked](ProviderContainer *, QWidget *, QString, QString) -> QCoro::Task<bool> {
            ++asked;
            co_return false;
        };
        hooks.askChangedCart = [&asked](ProviderContainer *, QWidget *, ChangedCartQuestion) -> QCoro::Task<ChangedCartAnswer> {
            ++asked;
            co_return ChangedCartAnswer::cancel;
        };
        hooks.collectPayment = [&paid](ProviderContainer *, QWidget *, QString reference) -> QCoro::Task<> {
            paid << reference;
            co_return;
        };
        flow->setHooks(hooks);
        test::await(flow->run(QString::fromLatin1(kPayAndFire)));

        QCOMPARE(asked, 0);
        QCOMPARE(reg->orders().size(), std::size_t(1));
        const qint64 order = reg->orders().begin()->first;
        QCOMPARE(paid, QStringList{QStringLiteral("R-%1").arg(order)});
        // The kitchen got the cart's line, its product and options: the ticket is the one of the
        // line as the register showed it. Printing ended before the payment was taken.
        const Json shown = c->notifier(posControllerProvider).lastOrderShown();
        const std::optional<Json> made = c->notifier(posControllerProvider).lastOrderMade();
        QVERIFY(made);
        QCOMPARE(jsonTextOf((*made)["items"][0]["item"], "id"), QStringLiteral("7"));
        QVERIFY((*made)["items"][0]["options"] == shown["items"][0]["options"]);
        QVERIFY(kitchen->waitForJobs(1));
        QCOMPARE(kitchen->jobs().size(), 1);
        if (routed) {
            QCOMPARE(cold.jobs().size(), 0);
        } else {
            QVERIFY(cold.waitForJobs(1));
        }
        const ReceiptPrinter grill = printer("Grill", PrinterRole::kitchen, *kitchen);
        KitchenTicketOptions ticket;
        ticket.orderNo = QStringLiteral("N-%1").arg(order);
        const QByteArray pdf = test::await(buildKitchenTicketPdf(std::vector<Json>{shown["items"][0]}, QStringLiteral("en"), QStringLiteral("Takeaway"),
                                                                 QString::number(order), grill.name, grill.widthDots, ticket));
        const QByteArray expected = escPosJob(test::await(rasterizePdf(pdf, grill.widthDots / kRollWidthInches)), grill.widthDots);
        QVERIFY(test::decodeEscPos(kitchen->jobs().at(0)).image == test::decodeEscPos(expected).image);
        QVERIFY(!kitchenOptionLines(shown["items"][0], QStringLiteral("en")).isEmpty());
    }

    // A discount unseen in its time is named before the charge. It lands while the question is
    // open: the cashier's "as it stands" given to that question does not act (it would charge
    // without a discount the cart now holds); the register asks again with what the cart shows
    // then, and only that answer charges.
    void aQuestionWhoseCauseLandedIsAskedAgain()
    {
        reg->addDiscount(json(R"({"id":2,"name":"Staff 10%","type":"percentage","value":10})"));
        start();
        const QString cart = c->notifier(posControllerProvider).cartId();
        const QString path = QStringLiteral("cart/") + cart + QStringLiteral("/discounts/2");
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(path)), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        runDetached(c->notifier(posControllerProvider).applyDiscount(2), QStringLiteral("test-discount"));
        QTRY_COMPARE(cloud->heldCount(), 1);
        QCOMPARE(test::giveUp(path), 1);
        std::vector<ChangedCartQuestion> asked;
        SubmitHooks hooks;
        hooks.askChangedCart = [this, &asked](ProviderContainer *, QWidget *, ChangedCartQuestion question) -> QCoro::Task<ChangedCartAnswer> {
            asked.push_back(question);
            if (asked.size() == 1) {
                // The discount reaches the cloud and the register shows it, the question still open.
                cloud->releaseHeld();
                while (!c->read(posControllerProvider).value().discount()) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
                }
            }
            co_return ChangedCartAnswer::asItStands;
        };
        hooks.collectPayment = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<> { co_return; };
        flow->setHooks(hooks);
        clock->await(flow->run(QString::fromLatin1(kPayAndFire))); // past the discount's window

        QCOMPARE(asked.size(), std::size_t(2));
        QCOMPARE(asked[0].lines, QStringList{QStringLiteral("Discount Staff 10%")});
        QVERIFY(!asked[0].putBack);
        QCOMPARE(asked[1].message, QString::fromUtf8(kCartChangedBeforeSubmitMessage));
        QVERIFY2(asked[1].lines.contains(QStringLiteral("Discount: none shown, Staff 10% in the cloud")), qPrintable(asked[1].lines.join('|')));
        QVERIFY(asked[1].putBack);
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(jsonNumber(reg->orders().begin()->second.cart["total"]["amount"]), std::optional<double>(8.1));
    }

    // The same with the register's own question on screen: the discount landing while it is open
    // takes it back at once, unanswered, and the register asks anew with what the cart shows;
    // the answer to that one charges.
    void anOpenQuestionWhoseCauseLandsIsTakenBack()
    {
        reg->addDiscount(json(R"({"id":2,"name":"Staff 10%","type":"percentage","value":10})"));
        start();
        const QString cart = c->notifier(posControllerProvider).cartId();
        const QString path = QStringLiteral("cart/") + cart + QStringLiteral("/discounts/2");
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(path)), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        runDetached(c->notifier(posControllerProvider).applyDiscount(2), QStringLiteral("test-discount"));
        QTRY_COMPARE(cloud->heldCount(), 1);
        QVERIFY(clock->passTimeOut());
        QVERIFY(clock->passWindow());
        // The payment dialog that follows is dismissed: the order stays made.
        registerScreenHooks(*c).payDialog = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            co_return std::nullopt;
        };
        runDetached(flow->run(QString::fromLatin1(kPayAndFire)), QStringLiteral("test-submit"));
        QPointer<ChangedCartDialog> first = test::visibleDialog<ChangedCartDialog>(window.get());
        QVERIFY(first);
        const auto linesOf = [](ChangedCartDialog *dialog) {
            QStringList lines;
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                lines << label->text();
            }
            return lines;
        };
        QVERIFY2(linesOf(first).contains(QStringLiteral("• Discount Staff 10%")), qPrintable(linesOf(first).join('|')));

        cloud->releaseHeld();
        QVERIFY(clock->runUntil([this] { return c->read(posControllerProvider).value().discount().has_value(); }));
        QTRY_VERIFY(!first || !first->isVisible());
        QCOMPARE(reg->orders().size(), std::size_t(0)); // nothing acted on the question taken back
        QPointer<ChangedCartDialog> second;
        QTRY_VERIFY((second = test::visibleDialog<ChangedCartDialog>(window.get())) && second != first);
        QVERIFY2(linesOf(second).contains(QStringLiteral("• Discount: none shown, Staff 10% in the cloud")),
                 qPrintable(linesOf(second).join('|')));
        second->findChild<QPushButton *>(QStringLiteral("asItStandsButton"))->click();
        QTRY_COMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(jsonNumber(reg->orders().begin()->second.cart["total"]["amount"]), std::optional<double>(8.1));
    }

    // Many differences: the question still fits the window, its list scrolling, with the default
    // (put back) in view and holding the keyboard.
    void theQuestionFitsWithManyDifferences()
    {
        start();
        ChangedCartQuestion question{QStringLiteral("Pay & Fire"), QString::fromUtf8(kCartChangedBeforeSubmitMessage), {}, QString::fromUtf8(kCartChangedQuestion), true};
        for (int i = 1; i <= 40; ++i) {
            question.lines << QStringLiteral("Dish %1: 1 shown, 2 in the cloud").arg(i);
        }
        QPointer<ChangedCartDialog> dialog = new ChangedCartDialog(AppLocalizations::of(*c), question, window.get());
        dialog->show();
        QTRY_VERIFY(dialog->isVisible());
        auto *putBack = dialog->findChild<QPushButton *>(QStringLiteral("putBackButton"));
        QTRY_VERIFY(putBack->hasFocus());
        const QRect shown(putBack->mapTo(window.get(), QPoint(0, 0)), putBack->size());
        QVERIFY2(window->rect().contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        delete dialog;
    }

    // Pay and fire online whose payment answer went missing: lost after the cloud recorded it,
    // the order read back shows it paid (one payment, the bill prints); a captive portal's page
    // in its place is a failure in red, with no bill, told as a payment that may still land
    // (the page says nothing of whether the payment went on to the cloud).
    void paymentAnswerMissing_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("answer lost, payment recorded") << false;
        QTest::newRow("portal page, nothing recorded") << true;
    }
    void paymentAnswerMissing()
    {
        QFETCH(bool, portal);
        start();
        registerScreenHooks(*c).payDialog = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            PaymentResult cash;
            cash.cashGiven = 10.0;
            cash.change = 1.0;
            cash.payments = json(R"([{"method":"cash","amount":9,"transaction_id":null,"gift_card_code":null}])");
            co_return cash;
        };
        const QRegularExpression payments(QStringLiteral("^orders/[^/]+/payments$"));
        if (portal) {
            cloud->onRegex("POST", payments, [](const test::RecordedRequest &) {
                return FakeAnswer::text(200, "<html>Sign in to the Wi-Fi</html>", "text/html");
            });
        } else {
            cloud->spoil("POST", payments, test::LinkFault::dropAnswer);
        }
        clock->await(flow->run(QString::fromLatin1(kPayAndFire))); // a payment not seen: through its window

        QCOMPARE(reg->orders().size(), std::size_t(1));
        const auto &order = reg->orders().begin()->second;
        roundTrip(); // a payment sent again would have reached the cloud by then
        QCOMPARE(cloud->requestsTo("POST", QStringLiteral("orders/R-%1/payments").arg(order.id)).size(), std::size_t(1));
        QVERIFY(kitchen->waitForJobs(1));
        if (portal) {
            QVERIFY(order.payments.empty());
            QCOMPARE(messenger->currentText(),
                     QStringLiteral("The cloud has not said whether it went through. It may have been recorded: check before trying again."));
            QVERIFY(cashier->jobs().isEmpty());
            // The drawer's pulse, sent later to the same printer, is its only job: no bill came before it.
            test::await(PosActions(*c, window.get()).openDrawer());
            QVERIFY(cashier->waitForJobs(1));
            QCOMPARE(cashier->jobs().size(), qsizetype(1));
            QVERIFY(test::decodeEscPos(cashier->jobs().front()).bandRows.isEmpty());
        } else {
            QCOMPARE(order.payments.size(), std::size_t(1));
            QCOMPARE(messenger->currentText(), QStringLiteral("Order R-%1 paid \u2713").arg(order.id));
            QVERIFY(cashier->waitForJobs(1));
        }
    }

    // Pay & Fire whose bill's order cannot be read (a captive portal's page, an empty answer, an
    // empty map where the order was asked for): the payment stands, the bill prints nothing, the
    // order is not marked printed (a later print still prints it), and the cashier is told the
    // order could not be read.
    void aBillWhoseOrderCannotBeReadPrintsNothing_data()
    {
        QTest::addColumn<int>("answer"); // 0 a portal's page, 1 an empty answer, 2 an empty map
        QTest::newRow("a portal's page") << 0;
        QTest::newRow("an empty answer") << 1;
        QTest::newRow("an empty map") << 2;
    }
    void aBillWhoseOrderCannotBeReadPrintsNothing()
    {
        QFETCH(int, answer);
        start();
        registerScreenHooks(*c).payDialog = [](ProviderContainer *, QWidget *, QString) -> QCoro::Task<std::optional<PaymentResult>> {
            PaymentResult cash;
            cash.payments = json(R"([{"method":"cash","amount":9,"transaction_id":null,"gift_card_code":null}])");
            co_return cash;
        };
        // The order reads as the cloud holds it until its payment is recorded; the bill's read
        // meets the answer of the row.
        const QRegularExpression show(QStringLiteral("^orders/[^/]+/show$"));
        cloud->setAnswerFilter([this, answer, show](const test::RecordedRequest &request, FakeAnswer &made) {
            if (!show.match(QString::fromUtf8(request.apiPath)).hasMatch() || reg->orders().empty() ||
                reg->orders().begin()->second.payments.empty()) {
                return;
            }
            made = answer == 0   ? FakeAnswer::text(200, "<html>Sign in to the Wi-Fi</html>", "text/html")
                   : answer == 1 ? FakeAnswer::empty(200)
                                 : FakeAnswer::wrapped(200, Json::object());
        });
        const auto unfilter = qScopeGuard([this] { cloud->setAnswerFilter({}); });
        test::await(flow->run(QString::fromLatin1(kPayAndFire)));
        QCOMPARE(reg->orders().size(), std::size_t(1));
        const auto &order = reg->orders().begin()->second;
        QCOMPARE(order.payments.size(), std::size_t(1));
        QVERIFY(kitchen->waitForJobs(1));
        QVERIFY(!c->notifier(printedOrdersProvider).has(QStringLiteral("R-%1").arg(order.id)));
        QCOMPARE(c->read(printFailuresProvider).notice, QString::fromUtf8(kBillOrderUnreadNotice));
        // The drawer's pulse, sent later to the same printer, is its only job: no bill came before it.
        test::await(PosActions(*c, window.get()).openDrawer());
        QVERIFY(cashier->waitForJobs(1));
        QCOMPARE(cashier->jobs().size(), qsizetype(1));
        QVERIFY(test::decodeEscPos(cashier->jobs().front()).bandRows.isEmpty());
    }

    // Offline pay and fire: the local sale, its receipt at the cashier, the kitchen ticket, and
    // a message that names the sale as its receipt does. Working offline by choice, the sync run
    // the sale starts may reach the cloud before the receipt prints: the receipt then carries
    // the cloud's reference, and so does the message.
    void offlinePayAndFire_data()
    {
        QTest::addColumn<bool>("cloudTakesIt");
        QTest::addColumn<bool>("cloudHung");
        QTest::newRow("cloud out of reach") << false << false;
        QTest::newRow("cloud takes the sale") << true << false;
        QTest::newRow("cloud accepts and never answers") << false << true;
    }
    void offlinePayAndFire()
    {
        QFETCH(bool, cloudTakesIt);
        QFETCH(bool, cloudHung);
        PosCacheStore("crv", 5).saveConfig(json(R"({"currency":"SAR","menu_id":4,"branch_id":5})"));
        PosCacheStore("crv", 5).saveMenu(json(R"({"products":[{"id":1,"name":"Tea","selling_price":4.5}]})"));
        if (cloudTakesIt) {
            cloud->on("POST", "sync/orders", FakeAnswer::json(201, Json{{"body", {{"id", 41}, {"reference_no", "S-1"}}}}));
        }
        // Every request the sync run makes reaches nobody until the test has seen the sale; then
        // they reach the cloud, so that the run ends before the till goes.
        const auto unhang = qScopeGuard([this] { cloud->releaseHeld(); });
        if (cloudHung) {
            cloud->spoil("*", QRegularExpression("^(sync|pos|orders)"), test::LinkFault::held, 100, test::FakeCloud::kUntilReleased);
        }
        start(true);
        test::await(flow->run(QString::fromLatin1(kPayAndFire)));
        if (cloudHung) {
            // The register was freed, the bill and the ticket printed, while the sync run still
            // waits on the cloud.
            QVERIFY(!flow->isBusy());
            QCOMPARE(c->read(syncControllerProvider).phase, SyncPhase::syncing);
        }
        QVERIFY(cashier->waitForJobs(1));
        QVERIFY(kitchen->waitForJobs(1));
        const std::optional<OrderRow> sale =
            test::await(c->read(orderRepositoryProvider)->getByUuid(*c->notifier(posControllerProvider).lastOfflineOrderUuid()));
        QVERIFY(sale);
        const QString offlineReference = QStringLiteral("OFFLINE-") + sale->uuid.left(8).toUpper();
        const auto message = [](const QString &reference) {
            return QStringLiteral("Order ") + reference + QStringLiteral(" charged offline — will sync");
        };
        if (!cloudTakesIt) {
            QVERIFY(!sale->referenceNo);
            QCOMPARE(messenger->currentText(), message(offlineReference));
            return;
        }
        // The sale ends with the cloud's reference; the message names it as the receipt did,
        // which depends on whether the sync's answer came before the receipt was printed.
        QTRY_COMPARE(test::await(c->read(orderRepositoryProvider)->getByUuid(sale->uuid))->referenceNo, std::optional<QString>(QStringLiteral("S-1")));
        QVERIFY2(messenger->currentText() == message(QStringLiteral("S-1")) || messenger->currentText() == message(offlineReference),
                 qPrintable(messenger->currentText()));
    }
};

CORVANE_TEST_MAIN(TestSubmitFlow, QApplication)
#include "test_submit_flow.moc"
