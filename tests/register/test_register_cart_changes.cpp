// The totals panel while cart changes are on their way or their answers lost: Pay & Fire waits,
// saying so, and asks before charging a cart the screen did not show; Hold says "Order held" once
// the cart is held and its row counts the cloud's held cart; a slow resume says it resumes; the
// discount choice agrees with the totals while a discount is sent. Against the register engine
// and the fake register cloud, whose link holds requests and answers until the test lets them go.

#include "core/provider.h"
#include "core/task.h"
#include "data/pos/held_carts.h"
#include "data/pos/pos_controller.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/json_text.h"
#include "support/register_window_fixture.h"
#include "support/reply_watch.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/register/pos_actions.h"
#include "ui/register/submit_flow.h"
#include "ui/register/totals_panel.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/enter_activates_buttons.h"
#include "ui/widgets/messenger.h"

#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace corvane;
using test::json;

namespace {
constexpr qint64 kHummus = 1;

// The texts of the labels inside `widget`, in their order.
QStringList labelsOf(const QWidget *widget)
{
    QStringList texts;
    if (widget) {
        for (const QLabel *label : widget->findChildren<QLabel *>()) {
            texts << label->text();
        }
    }
    return texts;
}

constexpr qint64 kSoup = 2;
constexpr qint64 kStaff = 2;
} // namespace

class TestRegisterCartChanges : public QObject, test::RegisterWindowFixture {
    Q_OBJECT

    TotalsPanel *panel = nullptr;
    // Orders whose payment dialog opened.
    QStringList paying;

    void start()
    {
        PosCacheStore("crv", kBranch).saveMenu(
            json(R"({"products":[{"id":1,"name":"Hummus","selling_price":18},{"id":2,"name":"Soup of the day","selling_price":16}]})"));
        startTill();
        test::await(c->future(posControllerProvider));
        createWindow(QSize(1024, 768));
        showWindow();
        panel = new TotalsPanel(*c, window.get());
        panel->setGeometry(0, 0, 400, 760);
        panel->show();
        c->listen(posControllerProvider, panel, [this](const AsyncValue<PosState> &value) {
            if (value.hasValue()) {
                panel->setState(value.value());
            }
        });
        panel->setState(state());
        registerScreenHooks(*c).payDialog = [this](ProviderContainer *, QWidget *, QString reference)
            -> QCoro::Task<std::optional<PaymentResult>> {
            paying << reference;
            co_return std::nullopt;
        };
    }

    // Adds a product and waits until the cloud's cart has taken it.
    void addAndSettle(qint64 product)
    {
        const std::size_t before = cloudCart()["items"].size();
        test::await(engine().addItem(product));
        QVERIFY(test::waitFor([&] {
            const auto items = state().items();
            return cloudCart()["items"].size() == before + 1 && !items.empty() && !jsonBool(items.back(), "optimistic", false);
        }));
    }

    TotalsActionButton *button(const char *name) const { return panel->findChild<TotalsActionButton *>(QString::fromLatin1(name)); }
    QComboBox *discountBox() const { return panel->findChild<QComboBox *>(QStringLiteral("discountBox")); }
    QString checkingText() const { return QString::fromUtf8(kWriteCheckingMessage); }

private slots:
    void initTestCase() { test::useAppNames(); }

    void init()
    {
        setUpRegister();
        reg->openSession(registerId);
        reg->addProduct(kHummus, QStringLiteral("Hummus"), 18);
        reg->addProduct(kSoup, QStringLiteral("Soup of the day"), 16);
        reg->addDiscount(json(R"({"id":1,"name":"SAR 5 off","type":"fixed","value":5})"));
        reg->addDiscount(json(R"({"id":2,"name":"Staff 10%","type":"percentage","value":10})"));
        paying.clear();
    }

    void cleanup()
    {
        tearDownRegister();
    }

    // A Soup whose request the link holds past the time-out: Pay & Fire waits, busy, with the
    // checking notice, and makes no order. The Soup lands: the register shows it and asks, naming
    // it. Enter acts on the default, which puts the cart back as shown (the Soup taken off, read
    // back) and charges the Hummus alone; "Pay & Fire as it stands" charges the cart with the
    // Soup; Cancel charges nothing.
    void payWaitsForALostChangeAndAsksWhenItLands_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<qint64>("soups");
        QTest::newRow("put back by Enter") << "putBack" << qint64(0);
        QTest::newRow("charged as it stands") << "asItStandsButton" << qint64(1);
        QTest::newRow("cancelled") << "noButton" << qint64(-1);
    }
    void payWaitsForALostChangeAndAsksWhenItLands()
    {
        QFETCH(QString, answer);
        QFETCH(qint64, soups);
        installEnterActivatesButtons(); // as the till does at start
        start();
        addAndSettle(kHummus);
        const QString path = QStringLiteral("cart/") + cartId() + QStringLiteral("/items");
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(path)), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        test::await(engine().addItem(kSoup));
        QTRY_COMPARE(cloud->heldCount(), 1);
        QCOMPARE(test::giveUp(path), 1);
        QTRY_COMPARE(state().items().size(), std::size_t(1));

        button("payButton")->click();
        QTRY_COMPARE(messenger->currentText(), checkingText());
        QVERIFY(button("payButton")->isBusy());
        QVERIFY(!button("kitchenButton")->isEnabled());
        roundTrip();
        QVERIFY(reg->orders().empty());

        cloud->releaseHeld();
        QVERIFY(clock->passInterval()); // the cart's next look sees the Soup
        QPointer<ChangedCartDialog> question = test::visibleDialog<ChangedCartDialog>(window.get());
        QVERIFY(question);
        QVERIFY(reg->orders().empty());
        QCOMPARE(state().items().size(), std::size_t(2));
        QCOMPARE(panel->totalAmount()->text(), QStringLiteral("SAR 34.00"));
        QVERIFY(messenger->currentText() != checkingText());
        const QStringList lines = labelsOf(question->findChild<QWidget *>(QStringLiteral("changedCartLines")));
        QVERIFY2(lines.contains(QStringLiteral("• Soup of the day: 0 shown, 1 in the cloud")), qPrintable(lines.join('|')));
        // The labels show as written: no letter of them taken as a keyboard mnemonic.
        auto *putBack = question->findChild<QPushButton *>(QStringLiteral("putBackButton"));
        QVERIFY(putBack);
        QVERIFY2(QKeySequence::mnemonic(putBack->text()).isEmpty(), qPrintable(putBack->text()));
        QCOMPARE(QString(putBack->text()).replace(QStringLiteral("&&"), QStringLiteral("&")), QStringLiteral("Put back and Pay & Fire"));
        QTRY_VERIFY(putBack->hasFocus());
        if (answer == QLatin1String("putBack")) {
            QTest::keyClick(putBack, Qt::Key_Return);
        } else {
            question->findChild<QPushButton *>(answer)->click();
        }
        QTRY_VERIFY(!panel->flow()->isBusy());
        roundTrip();
        if (soups >= 0) {
            QCOMPARE(reg->orders().size(), std::size_t(1));
            std::map<qint64, qint64> charged{{kHummus, 1}};
            if (soups > 0) {
                charged[kSoup] = soups;
            }
            QCOMPARE(reg->orders().begin()->second.quantities, charged);
            QCOMPARE(paying.size(), 1);
            // The Soup taken off once, by the register's own change.
            const auto removals = std::count_if(cloud->requests().begin(), cloud->requests().end(),
                                                [](const test::RecordedRequest &r) { return r.method == QLatin1String("DELETE"); });
            QCOMPARE(removals, soups == 0 ? 1 : 0);
        } else {
            QVERIFY(reg->orders().empty());
            QVERIFY(paying.isEmpty());
            QCOMPARE(state().items().size(), std::size_t(2));
        }
    }

    // The cart changes once more while the question is open (another Hummus): the first question
    // is taken back before anyone answers it, and the register asks again over the cart as it is.
    void aCartChangedUnderTheQuestionIsAskedAgain()
    {
        start();
        addAndSettle(kHummus);
        const QString path = QStringLiteral("cart/") + cartId() + QStringLiteral("/items");
        cloud->spoil("POST", test::wholePath(QRegularExpression::escape(path)), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        test::await(engine().addItem(kSoup));
        QTRY_COMPARE(cloud->heldCount(), 1);
        QCOMPARE(test::giveUp(path), 1);
        QTRY_COMPARE(state().items().size(), std::size_t(1));
        button("payButton")->click();
        QTRY_COMPARE(messenger->currentText(), checkingText());
        cloud->releaseHeld();
        QVERIFY(clock->passInterval());
        QPointer<ChangedCartDialog> first = test::visibleDialog<ChangedCartDialog>(window.get());
        QVERIFY(first);
        addAndSettle(kHummus);
        QTRY_VERIFY(!first || !first->isVisible());
        QPointer<ChangedCartDialog> second = test::visibleDialog<ChangedCartDialog>(window.get());
        QVERIFY(second);
        roundTrip();
        QVERIFY(reg->orders().empty());
        second->findChild<QPushButton *>(QStringLiteral("asItStandsButton"))->click();
        QTRY_VERIFY(!panel->flow()->isBusy());
        QCOMPARE(reg->orders().size(), std::size_t(1));
        QCOMPARE(reg->orders().begin()->second.quantities, (std::map<qint64, qint64>{{kHummus, 2}, {kSoup, 1}}));
    }

    // Hold with a discount's answer still out: the register stays busy (nothing to pay or fire
    // meanwhile), says "Order held" only once the cart is held, and the held row counts what the
    // cloud's held cart holds; the screen moves to an empty cart.
    void holdSaysHeldOnceTheCloudsCartIsHeld()
    {
        start();
        addAndSettle(kHummus);
        const QString held = cartId();
        cloud->holdAnswers("POST", test::wholePath(QRegularExpression::escape(QStringLiteral("cart/") + held + QStringLiteral("/discounts/2"))));
        runDetached(engine().applyDiscount(kStaff), QStringLiteral("test-discount"));
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        button("holdButton")->click();
        roundTrip();
        QVERIFY(messenger->currentText().isEmpty());
        QVERIFY(button("holdButton")->isBusy());
        for (const char *name : {"payButton", "kitchenButton", "holdButton", "clearButton"}) {
            QVERIFY2(!button(name)->isEnabled(), name);
        }
        QVERIFY(c->read(heldCartsProvider).empty());

        cloud->releaseAnswers();
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Order held — resume it from \u201CHeld Orders\u201D"));
        QCOMPARE(c->read(heldCartsProvider).size(), std::size_t(1));
        QCOMPARE(c->read(heldCartsProvider).front().total, jsonTextOf(reg->cart(held)["total"], "formatted"));
        QCOMPARE(c->read(heldCartsProvider).front().total, QStringLiteral("SAR 16.20"));
        QVERIFY(state().items().empty());
        QVERIFY(!button("holdButton")->isBusy());
    }

    // A resume whose cart read is slow: its row says it resumes and no row takes a press until
    // the cart is back; then the dialog closes on the resumed cart.
    void aSlowResumeSaysItResumes()
    {
        start();
        addAndSettle(kHummus);
        test::await(engine().hold(QStringLiteral("Walk-in"), QStringLiteral("takeaway")));
        addAndSettle(kSoup);
        test::await(engine().hold(QStringLiteral("Table 4"), QStringLiteral("takeaway")));
        const HeldCart first = c->read(heldCartsProvider).front();
        runDetached(panel->showHeld(), QStringLiteral("test-held"));
        QPointer<HeldOrdersDialog> dialog = test::visibleDialog<HeldOrdersDialog>(window.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->rowCount(), 2);
        const int width = dialog->resumeButton(0)->width();
        cloud->holdAnswers("GET", test::wholePath(QRegularExpression::escape(QStringLiteral("cart/") + first.id)));
        dialog->resumeButton(0)->click();
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        QVERIFY(dialog->isResuming());
        QCOMPARE(dialog->resumeButton(0)->text(), QStringLiteral("Resuming…"));
        roundTrip();
        QCOMPARE(dialog->resumeButton(0)->width(), width); // the row keeps its place
        for (int row = 0; row < 2; ++row) {
            QVERIFY(!dialog->resumeButton(row)->isEnabled());
            QVERIFY(!dialog->deleteButton(row)->isEnabled());
        }
        cloud->releaseAnswers();
        QTRY_VERIFY(!dialog || !dialog->isVisible());
        QCOMPARE(cartId(), first.id);
        QCOMPARE(state().items().size(), std::size_t(1));
    }

    // While a discount is on its way the choice shows the cart's discount, the one the totals
    // count, and takes no other choice; once answered both show the new one.
    void theDiscountChoiceAgreesWithTheTotalsWhileSent()
    {
        start();
        addAndSettle(kHummus);
        QTRY_VERIFY(discountBox()->isEnabled());
        emit discountBox()->activated(0);
        QTRY_COMPARE(discountBox()->currentIndex(), 0);
        QTRY_VERIFY(discountBox()->isEnabled());
        cloud->holdAnswers("POST", test::wholePath(QRegularExpression::escape(QStringLiteral("cart/") + cartId() + QStringLiteral("/discounts/2"))));
        discountBox()->setCurrentIndex(1);
        emit discountBox()->activated(1);
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        QCOMPARE(discountBox()->currentIndex(), 0);
        QVERIFY(!discountBox()->isEnabled());
        QCOMPARE(panel->summaryRows().back().first, QStringLiteral("Discount (SAR 5 off)"));
        QCOMPARE(panel->totalAmount()->text(), QStringLiteral("SAR 13.00"));

        cloud->releaseAnswers();
        QTRY_COMPARE(discountBox()->currentIndex(), 1);
        QVERIFY(discountBox()->isEnabled());
        QCOMPARE(panel->summaryRows().back().first, QStringLiteral("Discount (Staff 10%)"));
        QCOMPARE(panel->totalAmount()->text(), QStringLiteral("SAR 16.20"));
    }
};

CORVANE_TEST_MAIN(TestRegisterCartChanges, QApplication)
#include "test_register_cart_changes.moc"
