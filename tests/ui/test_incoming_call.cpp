// The incoming-call card against the fake register cloud: what it shows for a caller, its three
// order types for a known and an unknown caller (the new customer created once, also through a
// failed step and a lost answer), the rule that
// a newer call outlives the order of an older one, the lock, and the relay settings dialog with
// its test call.

#include "core/clock.h"
#include "data/calls/call_relay_server.h"
#include "data/calls/incoming_call.h"
#include "data/lock/app_lock.h"
#include "data/pos/offline_cart.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "support/await.h"
#include "support/fake_customers_cloud.h"
#include "support/register_window_fixture.h"
#include "support/save_again.h"
#include "support/test_main.h"
#include "ui/calls/call_relay_settings_dialog.h"
#include "ui/calls/incoming_call_screen.h"
#include "ui/l10n/failure_text.h"
#include "ui/widgets/messenger.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyle>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace corvane;

namespace {

constexpr qint64 kLayla = 7;
constexpr const char *kLaylaPhone = "+966 500 000 001";

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

} // namespace

class TestIncomingCall : public QObject, test::RegisterWindowFixture {
    Q_OBJECT

    std::unique_ptr<test::FakeCustomersCloud> customers;
    IncomingCallOverlay *overlay = nullptr;
    qint64 nowMs = 1'800'000'000'000;

    // A call as the relay hands it on: matched against the register's customers of the moment.
    void ring(const QString &phone, const QString &source = QStringLiteral("sim"))
    {
        IncomingCall call{phone, source, matchCallCustomer(registerCustomers(*c), phone)};
        c->notifier(incomingCallProvider).set(call);
    }
    IncomingCallScreen *card() const { return overlay->screen(); }
    template <class W>
    W *part(const char *name) const
    {
        W *found = card() ? card()->findChild<W *>(QLatin1String(name)) : nullptr;
        if (!found) {
            qWarning("no %s on the card", name);
        }
        return found;
    }
    void tap(const char *name) const
    {
        QPushButton *button = part<QPushButton>(name);
        QVERIFY(button && button->isEnabled());
        button->click();
    }
    const std::optional<IncomingCall> &pending() const { return c->notifier(incomingCallProvider).state(); }
    qint64 goToPos() const { return c->read(goToPosProvider); }
    Json cartCustomer() const { return cloudCart()["customer"]; }

private slots:
    void initTestCase() { test::useAppNames(); }

    void init()
    {
        setUpRegister();
        customers = std::make_unique<test::FakeCustomersCloud>(*cloud, *reg);
        reg->addCustomer(Json{{"id", kLayla}, {"name", "Layla Hassan"}, {"phone", "0500000001"}, {"address", "8 Olaya Street"}});
        reg->setConfigurationKey("country_code", "SA");
        Clock::setForTesting([this]() { return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC); });
        startTill();
        createWindow(QSize(1024, 768));
        overlay = new IncomingCallOverlay(*c, window.get());
        test::await(c->future(posControllerProvider));
        showWindow();
    }

    void cleanup()
    {
        overlay = nullptr;
        tearDownRegister();
        customers.reset();
        Clock::setForTesting({});
    }

    void showsTheCaller_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownPhone");
        QTest::addColumn<QString>("customer"); // empty: the unknown-caller box
        QTest::newRow("known by number") << kLaylaPhone << "sim" << "Incoming call" << kLaylaPhone << "Layla Hassan";
        QTest::newRow("known by name") << " layla hassan" << "unknown" << "Incoming call" << "layla hassan"
                                       << "Layla Hassan";
        QTest::newRow("whatsapp, unknown") << "0599999999" << "whatsapp" << "WhatsApp call" << "0599999999" << "";
        QTest::newRow("no number") << "" << "sim" << "Incoming call" << "Unknown number" << "";
    }

    void showsTheCaller()
    {
        QFETCH(QString, phone);
        QFETCH(QString, source);
        QFETCH(QString, title);
        QFETCH(QString, shownPhone);
        QFETCH(QString, customer);
        ring(phone.trimmed(), source);
        QVERIFY(card());
        QCOMPARE(part<QLabel>("incoming_call_title")->text(), title);
        QString shown = part<QLabel>("incoming_call_phone")->text();
        shown.remove(QChar(0x2066)).remove(QChar(0x2069));
        QCOMPARE(shown, shownPhone);
        QCOMPARE(part<QWidget>("incoming_call_known")->isVisibleTo(card()), !customer.isEmpty());
        QCOMPARE(part<QWidget>("incoming_call_unknown")->isVisibleTo(card()), customer.isEmpty());
        if (!customer.isEmpty()) {
            QCOMPARE(part<QLabel>("incoming_call_customer_name")->text(), customer);
        }
    }

    // In Arabic the known caller's name, phone and address stand at the right beside their
    // icons (Qt would place each Latin text by its own direction, at the far left).
    void knownCallerReadsFromTheRightInArabic()
    {
        ring(kLaylaPhone);
        QVERIFY(card());
        card()->setLayoutDirection(Qt::RightToLeft);
        for (const char *name : {"incoming_call_customer_name", "incoming_call_customer_address"}) {
            QLabel *label = part<QLabel>(name);
            QVERIFY(label);
            // Where the label puts a left-to-right text, as it draws it.
            const Qt::Alignment drawn = QStyle::visualAlignment(Qt::LeftToRight, label->alignment());
            QVERIFY2(drawn & Qt::AlignRight, name);
        }
    }

    // A known caller: one tap attaches them and sets the type; the card goes and the shell is
    // told to move on.
    void knownCallerStartsAnOrderInOneTap_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");
        QTest::newRow("delivery") << "delivery" << "Delivery order started · Layla Hassan";
        QTest::newRow("pick-up") << "pick_up" << "Pickup order started · Layla Hassan";
        QTest::newRow("dine-in") << "dine_in" << "Dine-in order started · Layla Hassan";
    }

    void knownCallerStartsAnOrderInOneTap()
    {
        QFETCH(QString, type);
        QFETCH(QString, message);
        ring(QString::fromLatin1(kLaylaPhone));
        tap(qPrintable(QStringLiteral("incoming_call_type_") + type));
        QTRY_VERIFY(!pending());
        QTRY_VERIFY(!card());
        QCOMPARE(jsonWhole(cartCustomer()["id"]), std::optional<qint64>(kLayla));
        QCOMPARE(reg->orderTypeOf(cartId()), type);
        QCOMPARE(c->read(posOrderTypeProvider), type);
        QVERIFY(!c->read(posSelectedTableProvider));
        QCOMPARE(goToPos(), 1);
        QCOMPARE(messenger->currentText(), message);
        QVERIFY(customers->created().empty());
    }

    // The cloud refuses a step of the order: the call and the card stay and can be used again,
    // and the refusal is told, never "order started". A refused attach or order type shows a red
    // message; a refused new customer stands in red under the form.
    void aRefusedStepKeepsTheCallAndTheCard_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("refusedPath"); // the route the cloud answers 422
        QTest::addColumn<bool>("underForm");
        QTest::newRow("attach") << kLaylaPhone << "/customers/7$" << false;
        QTest::newRow("create") << "0599999999" << "^customers$" << true;
        QTest::newRow("order type") << kLaylaPhone << "/order-types/delivery$" << false;
    }

    void aRefusedStepKeepsTheCallAndTheCard()
    {
        QFETCH(QString, phone);
        QFETCH(QString, refusedPath);
        QFETCH(bool, underForm);
        cloud->onRegex("POST", QRegularExpression(refusedPath), [](const test::RecordedRequest &) {
            return test::FakeAnswer::json(422, Json{{"message", "Refused here"}});
        });
        ring(phone);
        tap("incoming_call_type_delivery");
        if (underForm) {
            part<QLineEdit>("incoming_call_name")->setText(QStringLiteral("Nour Ali"));
            tap("incoming_call_create");
            QTRY_VERIFY(part<QLabel>("incoming_call_error")->isVisible());
            QVERIFY2(part<QLabel>("incoming_call_error")->text().contains(QStringLiteral("Refused here")),
                     qPrintable(part<QLabel>("incoming_call_error")->text()));
            QVERIFY(part<QPushButton>("incoming_call_create")->isEnabled());
            QVERIFY(customers->created().empty());
        } else {
            QTRY_VERIFY(!messenger->currentText().isEmpty());
            QVERIFY2(messenger->currentText().contains(QStringLiteral("Refused here")), qPrintable(messenger->currentText()));
            QTRY_VERIFY(card() && part<QPushButton>("incoming_call_type_delivery")->isEnabled());
        }
        QVERIFY(card());
        QVERIFY(part<QPushButton>("incoming_call_dismiss")->isEnabled());
        QVERIFY(pending());
        QCOMPARE(goToPos(), 0);
    }

    void unknownCallerDineInCreatesNobody()
    {
        ring(QStringLiteral("0599999999"));
        tap("incoming_call_type_dine_in");
        QTRY_VERIFY(!pending());
        QCOMPARE(reg->orderTypeOf(cartId()), QStringLiteral("dine_in"));
        QVERIFY(cartCustomer().is_null());
        QVERIFY(customers->created().empty());
        QCOMPARE(messenger->currentText(), QStringLiteral("Dine-in order started"));
    }

    // Delivery for an unknown caller asks for a name, then creates the customer once with the
    // caller's number and the register's country; a later call from that number finds them.
    void unknownCallerDeliveryCreatesTheCustomerOnce()
    {
        ring(QStringLiteral("0599999999"));
        tap("incoming_call_type_delivery");
        QLineEdit *name = part<QLineEdit>("incoming_call_name");
        QVERIFY(name && name->isVisible());
        QCOMPARE(part<QLineEdit>("incoming_call_form_phone")->text(), QStringLiteral("0599999999"));
        QCOMPARE(part<QPushButton>("incoming_call_create")->text(), QStringLiteral("Create && Delivery")); // shows one "&"
        name->setText(QStringLiteral("   "));
        const auto placeOfCreate = [this] {
            QWidget *create = part<QPushButton>("incoming_call_create");
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return QRect(create->mapTo(create->window(), QPoint(0, 0)), create->size());
        };
        const QRect createBefore = placeOfCreate();
        tap("incoming_call_create");
        QCOMPARE(part<QLabel>("incoming_call_error")->text(), QStringLiteral("Name is required"));
        // The message's room was kept: Create stands where it stood.
        QCOMPARE(placeOfCreate(), createBefore);
        test::RegisterFixture::roundTrip();
        QVERIFY(customers->created().empty());

        name->setText(QStringLiteral("  Nour Ali "));
        part<QLineEdit>("incoming_call_address")->setText(QStringLiteral(" 4 Tahlia Street "));
        tap("incoming_call_create");
        QVERIFY(!part<QPushButton>("incoming_call_create")->isEnabled());
        QTRY_VERIFY(!pending());
        QCOMPARE(customers->created().size(), std::size_t(1));
        const Json body = customers->created().front();
        QCOMPARE(jsonTextOf(body, "name"), QStringLiteral("Nour Ali"));
        QCOMPARE(jsonTextOf(body, "phone"), QStringLiteral("0599999999"));
        QCOMPARE(jsonTextOf(body, "phone_country_iso_code"), QStringLiteral("SA"));
        QCOMPARE(jsonTextOf(body, "address"), QStringLiteral("4 Tahlia Street"));
        QCOMPARE(jsonTextOf(cartCustomer(), "name"), QStringLiteral("Nour Ali"));
        QCOMPARE(reg->orderTypeOf(cartId()), QStringLiteral("delivery"));
        QCOMPARE(messenger->currentText(), QStringLiteral("Delivery order started · Nour Ali"));

        ring(QStringLiteral("+966 599 999 999"));
        QTRY_VERIFY(card());
        QCOMPARE(part<QLabel>("incoming_call_customer_name")->text(), QStringLiteral("Nour Ali"));
    }

    // A create read back after its time-out says it checks, in the colour of the till's checking
    // notices (not an error's red), where Create stays.
    void aCreateBeingCheckedIsNoError()
    {
        cloud->spoil("POST", QRegularExpression(QStringLiteral("^customers$")), test::LinkFault::held, 1, test::FakeCloud::kUntilReleased);
        ring(QStringLiteral("0599999999"));
        tap("incoming_call_type_delivery");
        part<QLineEdit>("incoming_call_name")->setText(QStringLiteral("Nour Ali"));
        QWidget *create = part<QPushButton>("incoming_call_create");
        const QRect createBefore(create->mapTo(create->window(), QPoint(0, 0)), create->size());
        tap("incoming_call_create");
        QTRY_COMPARE(cloud->heldCount(), 1);
        QCOMPARE(test::giveUp(QStringLiteral("customers")), 1);
        QLabel *line = part<QLabel>("incoming_call_error");
        QTRY_COMPARE(line->text(), QString::fromUtf8(kWriteCheckingMessage));
        QCOMPARE(line->palette().color(QPalette::WindowText), palette::warningText);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(QRect(create->mapTo(create->window(), QPoint(0, 0)), create->size()), createBefore);
        cloud->releaseHeld();
        QVERIFY(clock->passInterval());
        QTRY_VERIFY(!pending());
        QCOMPARE(cloud->requestsTo("POST", QStringLiteral("customers")).size(), std::size_t(1));
    }

    // The form's customer is made once whatever fails after the create: a step the cloud does
    // not take shows its failure and keeps the card, never "order started", and the second press
    // attaches the customer the first one made. A lost answer is settled by finding the customer
    // in the cloud, at once or at the second press when the cloud was silent meanwhile.
    void theNewCustomerIsMadeOnceThroughFailures_data()
    {
        QTest::addColumn<QString>("failedStep"); // a POST a gateway refuses once after the create
        QTest::addColumn<bool>("answerLost");    // the create's answer never comes
        QTest::addColumn<bool>("searchDown");    // the customer search fails during the first press
        QTest::addColumn<QString>("firstError"); // under the form after the first press; empty: it starts the order
        QTest::newRow("attach refused") << "/customers/900$" << false << false << QString::fromUtf8(kCloudFailedMessage);
        QTest::newRow("order type refused") << "/order-types/delivery$" << false << false << QString::fromUtf8(kCloudFailedMessage);
        QTest::newRow("answer lost, found at once") << "" << true << false << "";
        QTest::newRow("answer lost, cloud silent") << "" << true << true << "It may have been recorded";
    }

    void theNewCustomerIsMadeOnceThroughFailures()
    {
        QFETCH(QString, failedStep);
        QFETCH(bool, answerLost);
        QFETCH(bool, searchDown);
        QFETCH(QString, firstError);
        if (!failedStep.isEmpty()) {
            cloud->spoil("POST", QRegularExpression(failedStep), test::LinkFault::refuse);
        }
        if (answerLost) {
            cloud->spoil("POST", QRegularExpression(QStringLiteral("^customers$")), test::LinkFault::dropAnswer);
        }
        // Silent: the customers are read before the create, then the search fails until the
        // second press.
        auto silent = std::make_shared<bool>(searchDown);
        auto posted = std::make_shared<bool>(false);
        cloud->setAnswerFilter([silent, posted](const test::RecordedRequest &request, test::FakeAnswer &answer) {
            *posted = *posted || request.method == "POST";
            if (request.method == "GET" && *posted && *silent && request.apiPath.startsWith("customers")) {
                answer = test::FakeAnswer::refused(503, "Search unavailable");
            }
        });
        const auto noFilter = qScopeGuard([this] { cloud->setAnswerFilter({}); });
        ring(QStringLiteral("0599999999"));
        tap("incoming_call_type_delivery");
        part<QLineEdit>("incoming_call_name")->setText(QStringLiteral("Nour Ali"));
        tap("incoming_call_create");
        if (searchDown) {
            QVERIFY(clock->passWindow());
        }
        if (!firstError.isEmpty()) {
            QTRY_VERIFY(!card() || part<QPushButton>("incoming_call_create")->isEnabled());
            QVERIFY2(card() && pending(), qPrintable(messenger->currentText()));
            QLabel *error = part<QLabel>("incoming_call_error");
            QVERIFY(error->isVisible());
            QVERIFY2(error->text().contains(firstError), qPrintable(error->text()));
            QVERIFY2(!messenger->currentText().contains(QStringLiteral("order started")), qPrintable(messenger->currentText()));
            QCOMPARE(goToPos(), 0);
            *silent = false; // the search answers again
            messenger->hideCurrent(); // a red message of the refusal would stand before the next one
            tap("incoming_call_create");
        }
        QTRY_VERIFY(!pending());
        QCOMPARE(cloud->requestsTo("POST", QStringLiteral("customers")).size(), std::size_t(1));
        qsizetype holding = 0;
        for (const Json &customer : reg->customers()) {
            holding += jsonTextOf(customer, "phone") == QLatin1String("0599999999");
        }
        QCOMPARE(holding, 1);
        QCOMPARE(jsonTextOf(cartCustomer(), "name"), QStringLiteral("Nour Ali"));
        QCOMPARE(reg->orderTypeOf(cartId()), QStringLiteral("delivery"));
        QCOMPARE(messenger->currentText(), QStringLiteral("Delivery order started · Nour Ali"));
        QCOMPARE(goToPos(), 1);
    }

    // A create whose request was lost is not found and may still land: the next press asks the
    // customer editor's question ("A create sent at … Create another?"), and only its yes sends
    // again.
    void aCreateLeftOpenIsAskedAbout()
    {
        cloud->spoil("POST", QRegularExpression(QStringLiteral("^customers$")), test::LinkFault::dropRequest);
        ring(QStringLiteral("0599999999"));
        tap("incoming_call_type_delivery");
        part<QLineEdit>("incoming_call_name")->setText(QStringLiteral("Nour Ali"));
        tap("incoming_call_create");
        QVERIFY(clock->passWindow());
        QTRY_VERIFY(part<QPushButton>("incoming_call_create")->isEnabled());
        QVERIFY(part<QLabel>("incoming_call_error")->text().contains(QStringLiteral("It may have been recorded")));
        QVERIFY(customers->created().empty());

        tap("incoming_call_create");
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = test::createAnotherQuestion(window.get())) != nullptr);
        QVERIFY(!part<QLabel>("incoming_call_error")->text().contains(QStringLiteral("%1")));
        QVERIFY(customers->created().empty());
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_VERIFY(!pending());
        QCOMPARE(customers->created().size(), std::size_t(1));
        QCOMPARE(jsonTextOf(cartCustomer(), "name"), QStringLiteral("Nour Ali"));
        QCOMPARE(messenger->currentText(), QStringLiteral("Delivery order started · Nour Ali"));
    }

    // A call stored before the engine had customers is matched again by the card.
    void theCardMatchesACallStoredWithoutACustomer()
    {
        c->notifier(incomingCallProvider).set(IncomingCall{QStringLiteral("0500000001"), QStringLiteral("sim"), std::nullopt});
        QCOMPARE(part<QLabel>("incoming_call_customer_name")->text(), QStringLiteral("Layla Hassan"));
        tap("incoming_call_type_pick_up");
        QTRY_VERIFY(!pending());
        QCOMPARE(jsonWhole(cartCustomer()["id"]), std::optional<qint64>(kLayla));
    }

    // A newer call that comes while the card finishes an older one stays pending and is shown;
    // while busy nothing on the card can be pressed.
    void aNewerCallOutlivesTheOrderOfAnOlderOne()
    {
        reg->cartDelayMs = 300;
        ring(QString::fromLatin1(kLaylaPhone));
        tap("incoming_call_type_dine_in");
        for (const char *name : {"incoming_call_type_delivery", "incoming_call_type_pick_up", "incoming_call_type_dine_in",
                                 "incoming_call_dismiss"}) {
            QVERIFY2(!part<QPushButton>(name)->isEnabled(), name);
        }
        ring(QStringLiteral("0599999999"), QStringLiteral("whatsapp"));
        QTRY_COMPARE(goToPos(), 1);
        QVERIFY(pending());
        QCOMPARE(pending()->phone, QStringLiteral("0599999999"));
        QVERIFY(card());
        QCOMPARE(part<QLabel>("incoming_call_title")->text(), QStringLiteral("WhatsApp call"));
        QVERIFY(part<QPushButton>("incoming_call_dismiss")->isEnabled());
        tap("incoming_call_dismiss");
        QTRY_VERIFY(!card());
        QVERIFY(!pending());
    }

    void aLockedTillShowsNoCardUntilUnlocked()
    {
        c->notifier(appLockedProvider).lock();
        ring(QStringLiteral("0599999999"));
        QVERIFY(!card());
        c->notifier(appLockedProvider).unlock();
        QVERIFY(card());
        QCOMPARE(card()->call().phone, QStringLiteral("0599999999"));
    }

    // The dialog shows the running relay's settings; its test call closes it only when the
    // relay took the call.
    void relaySettingsAndTheTestCall()
    {
        const quint16 port = freePort();
        data->write(QStringLiteral("corvane_call_relay.json"),
                    QByteArray(R"({"port":)") + QByteArray::number(port) + R"(,"pin":"2468"})");
        c->notifier(authTokenProvider).set(QStringLiteral("token"));
        QVERIFY(c->read(callRelayProvider)->isRunning());
        // The file changed behind the running relay: the dialog still shows what the relay uses.
        data->write(QStringLiteral("corvane_call_relay.json"), R"({"port":1,"pin":"1111"})");

        // Locked out after wrong PINs from this machine: the relay refuses the test call.
        for (int i = 0; i < CallRelayServer::kMaxWrongPins; ++i) {
            QVERIFY(!test::await(CallRelaySettingsDialog::sendTestCall(CallRelayConfig{port, QStringLiteral("0000")})));
        }
        auto *dialog = new CallRelaySettingsDialog(*c, window.get());
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("call_relay_port"))->text(), QString::number(port));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("call_relay_pin"))->text(), QStringLiteral("2468"));
        dialog->open();
        dialog->findChild<QPushButton *>(QStringLiteral("call_relay_test"))->click();
        test::RegisterFixture::roundTrip();
        QTest::qWait(200);
        QVERIFY(dialog->isVisible());
        QVERIFY(!pending());

        // The lockout over, the same button rings the till and closes the dialog.
        nowMs += CallRelayServer::kLockoutMs;
        dialog->findChild<QPushButton *>(QStringLiteral("call_relay_test"))->click();
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(pending());
        QCOMPARE(pending()->phone, QString::fromLatin1(CallRelaySettingsDialog::kSamplePhone));
        QVERIFY(card());
        delete dialog;
    }

    // Another program holds the relay's port: the relay stays off, the dialog says so and why,
    // and offers no test call to that program.
    void aTakenPortIsShownAsARelayNotRunning()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress(QHostAddress::AnyIPv4), 0));
        data->write(QStringLiteral("corvane_call_relay.json"),
                    QByteArray(R"({"port":)") + QByteArray::number(other.serverPort()) + R"(,"pin":"2468"})");
        c->notifier(authTokenProvider).set(QStringLiteral("token"));
        const auto relay = c->read(callRelayProvider);
        QVERIFY(!relay->isRunning());
        QCOMPARE(relay->startFailure(), CallRelayServer::StartFailure::portInUse);
        auto *dialog = new CallRelaySettingsDialog(*c, window.get());
        auto *off = dialog->findChild<QLabel *>(QStringLiteral("call_relay_not_running"));
        QVERIFY(off);
        QVERIFY2(off->text().contains(QStringLiteral("port %1 is used by another program").arg(other.serverPort())),
                 qPrintable(off->text()));
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("call_relay_test"))->isEnabled());

        // Freed and signed in again, the relay runs and the dialog shows no warning.
        other.close();
        c->notifier(authTokenProvider).clear();
        c->notifier(authTokenProvider).set(QStringLiteral("token"));
        QTRY_VERIFY(c->read(callRelayProvider)->isRunning());
        delete dialog;
        dialog = new CallRelaySettingsDialog(*c, window.get());
        QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("call_relay_not_running")));
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("call_relay_test"))->isEnabled());
        delete dialog;
    }

    void aTestCallWithNothingListeningLeavesTheDialogOpen()
    {
        const quint16 port = freePort();
        data->write(QStringLiteral("corvane_call_relay.json"),
                    QByteArray(R"({"port":)") + QByteArray::number(port) + R"(,"pin":"2468"})");
        auto *dialog = new CallRelaySettingsDialog(*c, window.get());
        dialog->open();
        QVERIFY(!test::await(CallRelaySettingsDialog::sendTestCall(CallRelayConfig{port, QStringLiteral("2468")})));
        dialog->findChild<QPushButton *>(QStringLiteral("call_relay_test"))->click();
        QTest::qWait(200);
        QVERIFY(dialog->isVisible());
        delete dialog;
    }
};

CORVANE_TEST_MAIN(TestIncomingCall, QApplication)
#include "test_incoming_call.moc"
