// The offline register panel against a real local database in a temporary folder and the fake
// ESC/POS printer: products from the till's list, its own cart, one local sale with one payment
// per charge, the receipt on the cashier printer.

#include "data/branch/branch_store.h"
#include "data/local/app_database.h"
#include "data/local/sql_session.h"
#include "data/pos/offline_cart.h"
#include "data/pos/register_cache_store.h"
#include "data/printing/printer_config.h"
#include "data/providers/data_providers.h"
#include "data/repositories/order_repository.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_escpos_printer.h"
#include "support/held_timer.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/register/offline_mode_banner.h"
#include "ui/register/offline_register.h"
#include "ui/register/product_tile.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/responsive_panels.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvane;

namespace {

// Points the cashier printer at the address and port the fake listens on, so a receipt really
// travels over the network code to it.
ReceiptPrinter cashier(const test::FakeEscPosPrinter &fake)
{
    ReceiptPrinter p;
    p.id = QStringLiteral("front");
    p.name = QStringLiteral("Front");
    p.host = fake.host();
    p.port = fake.port();
    return p;
}

Json product(const char *uuid, const char *name, double price, bool active = true)
{
    // The numeric id comes from the digits after the first letter plus 100, so "u2" gives 102. A
    // uuid without such digits would give 100 for each product, so keep the form "u" and a number.
    return Json{{"id", QString::fromLatin1(uuid).mid(1).toInt() + 100},
                {"uuid", uuid},
                {"name", name},
                {"price", price},
                {"is_active", active},
                {"updated_at", "2026-01-01T00:00:00Z"}};
}

} // namespace

class TestOfflineRegister : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempAppData> data;
    std::unique_ptr<test::FakeEscPosPrinter> printer;
    std::unique_ptr<ProviderContainer> c;
    std::unique_ptr<QWidget> window;
    // This pointer and the panel belong to the window. They are valid from start() until cleanup()
    // and must not be used outside that span.
    Messenger *messenger = nullptr;
    OfflineRegister *panel = nullptr;

    void start(std::vector<Json> products, const char *cachedCurrency = "sar")
    {
        // Saved before the container is built, for the same tenant and branch that the overrides
        // select below. The currency is in small letters by default so that charge() can tell the
        // cached spelling from the stored one.
        RegisterCacheStore("crv", 5).save(OfflineRegisterSettings{QString::fromLatin1(cachedCurrency), 2, 5, QStringLiteral("Olaya")});
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
            initialSelectedBranchProvider.overrideWithValue(std::optional<qint64>(5)),
            initialPrintersProvider.overrideWithValue(std::optional<std::vector<ReceiptPrinter>>(std::vector{cashier(*printer)})),
        });
        // The products are written before the panel is built, so its first reading of the
        // catalogue already finds them.
        auto repository = c->read(productRepositoryProvider);
        for (Json &p : products) {
            test::await(repository->upsertFromServer(p));
            if (!p["is_active"].get<bool>()) {
                // The cloud's records carry no active flag; the back office's switch lands here.
                const QString uuid = QString::fromStdString(p["uuid"].get<std::string>());
                // The uuid is captured by value, so the statement does not depend on a loop
                // variable while it waits to run.
                test::await(c->read(appDatabaseProvider)->run([uuid](SqlSession &s) {
                    s.execute(QStringLiteral("UPDATE products SET is_active = 0 WHERE uuid = ?"), {uuid});
                    return true;
                }));
            }
        }
        window = std::make_unique<QWidget>();
        window->resize(1280, 760);
        messenger = new Messenger(window.get());
        test::holdMessages(messenger);
        // Installed before the panel exists, so the messages of a sale have somewhere to go and
        // can be read with currentText().
        c->notifier(messengerProvider).install(messenger);
        panel = new OfflineRegister(*c, window.get());
        panel->resize(1280, 760);
        window->show();
        // Either outcome shows that the catalogue has been read: tiles if there is an active
        // product, a text if there is none. Waiting for tiles alone would time out when each
        // product is inactive.
        QVERIFY(test::waitFor([this] { return !panel->menu()->tiles().isEmpty() || !panel->menu()->emptyText().isEmpty(); }));
    }

    // Finds a tile by the name on display, so a product with names in two languages is found as
    // "Cake". Gives null when no tile has that name.
    ProductTile *tile(const QString &name)
    {
        for (ProductTile *t : panel->menu()->tiles()) {
            if (t->name() == name) {
                return t;
            }
        }
        return nullptr;
    }
    std::vector<OfflineCartLine> cart() { return c->read(offlineCartProvider); }
    // Reads the sales from the database that still wait to be sent to the cloud, so a test sees
    // what was written and not what the panel claims.
    std::vector<OrderRow> pending() { return test::await(c->read(orderRepositoryProvider)->getPendingPush()); }

private slots:
    void initTestCase() { test::useAppNames(); }

    // The container is left to start(), since each test brings its own products.
    void init()
    {
        data = std::make_unique<test::TempAppData>();
        printer = std::make_unique<test::FakeEscPosPrinter>();
    }

    void cleanup()
    {
        // The order matters: the panel goes before the container it uses, the database is closed
        // while its folder still exists, and the folder goes last. The check on the container
        // covers a test that stopped before start() had built one.
        window.reset();
        if (c) {
            test::closeDatabase(c);
        }
        printer.reset();
        data.reset();
    }

    // A charge writes one completed sale with one payment of the whole total by the chosen
    // tender in the storage currency, empties the cart, prints the receipt and counts the sale
    // as queued; the order type and tender stay for the next sale.
    void charge_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("tender");
        QTest::newRow("takeaway, cash") << "takeaway" << "cash";
        QTest::newRow("delivery, card") << "delivery" << "card";
        QTest::newRow("pick-up, card") << "pick_up" << "card";
    }

    void charge()
    {
        QFETCH(QString, type);
        QFETCH(QString, tender);
        start({product("u1", "Tea", 2.5), product("u2", R"({"en":"Cake","ar":"كعكة"})", 12), product("u3", "Old", 9, false)});
        QCOMPARE(panel->menu()->tiles().size(), 2); // the inactive row is never shown
        // The tile shows the currency as it was cached, in small letters, with two decimals.
        QCOMPARE(tile("Tea")->price(), QStringLiteral("sar 2.50"));

        tile("Tea")->click();
        tile("Tea")->click();
        tile("Cake")->click();
        // Two taps on Tea raise one line to quantity 2 and do not add a second line, so the cart
        // has two lines and the total is 2 x 2.50 + 12 = 17.00.
        QCOMPARE(cart().size(), std::size_t(2));
        QCOMPARE(cart().front().qty, qint64(2));
        QCOMPARE(panel->order()->findChild<QLabel *>(QStringLiteral("totalLabel"))->text(), QStringLiteral("sar 17.00"));

        panel->order()->choiceButton(type)->click();
        panel->order()->choiceButton(tender)->click();
        QVERIFY(panel->order()->findChild<QPushButton *>(QStringLiteral("chargeButton"))->isEnabled());
        panel->order()->findChild<QPushButton *>(QStringLiteral("chargeButton"))->click();
        // Read straight after the click, before events run: the panel must be busy and the button
        // off from the first moment, or a second tap could get in.
        QVERIFY(panel->order()->isBusy());
        QVERIFY(!panel->order()->findChild<QPushButton *>(QStringLiteral("chargeButton"))->isEnabled());
        QVERIFY(test::waitFor([this] { return !panel->order()->isBusy(); }));

        const std::vector<OrderRow> orders = pending();
        QCOMPARE(orders.size(), std::size_t(1));
        const OrderRow &order = orders.front();
        QCOMPARE(order.type, type);
        QCOMPARE(order.status, QStringLiteral("completed"));
        // The sale is stored with the currency in capitals, although the tiles and the total show
        // "sar".
        QCOMPARE(order.currency, QStringLiteral("SAR"));
        QCOMPARE(order.total, 17.0);
        QCOMPARE(order.branchId, std::optional<qint64>(5));
        // The offline register has no customer to attach, so both references stay empty.
        QVERIFY(!order.customerId && !order.customerUuid);
        const auto items = test::await(c->read(orderRepositoryProvider)->itemsOf(order.uuid));
        QCOMPARE(items.size(), std::size_t(2));
        // The item keeps the full name with both languages, not just the one shown, so a later
        // reader can still choose a language.
        QCOMPARE(items[1].name, std::optional<QString>(R"({"en":"Cake","ar":"كعكة"})"));
        const auto payments = test::await(c->read(orderRepositoryProvider)->paymentsOf(order.uuid));
        QCOMPARE(payments.size(), std::size_t(1));
        QCOMPARE(payments.front().method, tender);
        QCOMPARE(payments.front().amount, 17.0);
        QCOMPARE(payments.front().currency, QStringLiteral("SAR"));

        QVERIFY(cart().empty());
        // The receipt goes out over a connection, so the job may arrive after the panel is no
        // longer busy.
        QVERIFY(printer->waitForJobs(1));
        QCOMPARE(messenger->currentText(), QStringLiteral("Sale saved offline — it will sync when back online."));
        const auto *queued = panel->findChild<OfflineModeBanner *>(QStringLiteral("offlineModeBanner"))->findChild<QLabel *>(QStringLiteral("offlineQueuedBadge"));
        // The badge follows the database with a delay, so both its visibility and its text are
        // waited for. isHidden() looks at the badge's own flag and does not depend on the widgets
        // around it.
        QVERIFY(test::waitFor([queued] { return !queued->isHidden() && queued->text() == QStringLiteral("1 queued"); }));
        QCOMPARE(panel->order()->orderType(), type);
        QCOMPARE(panel->order()->tender(), tender);
        // The panel is no longer busy here; the button is off because the cart is empty again.
        QVERIFY(!panel->order()->findChild<QPushButton *>(QStringLiteral("chargeButton"))->isEnabled());
    }

    // A double tap on Charge makes one sale; a product tapped while the sale is written stays
    // in the cart.
    void doubleTapMakesOneSale()
    {
        start({product("u1", "Tea", 2), product("u2", "Cake", 5)});
        tile("Tea")->click();
        // charge() is called directly because the button is disabled after the first click and
        // would swallow the second. This way the panel's own guard against a second sale is
        // tested.
        auto first = panel->order()->charge();
        auto second = panel->order()->charge();
        // Tapped before either call is awaited, so the first sale may still be being written.
        tile("Cake")->click();
        test::await(std::move(first));
        // The refused second call must finish as well; a result left open would stop the test
        // here.
        test::await(std::move(second));
        QCOMPARE(pending().size(), std::size_t(1));
        // The total of 2.0 is Tea alone: Cake came after the sale had taken its lines and must be
        // neither charged nor cleared with them.
        QCOMPARE(pending().front().total, 2.0);
        QCOMPARE(cart().size(), std::size_t(1));
        QCOMPARE(cart().front().name, QStringLiteral("Cake"));
    }

    // A write that fails keeps the cart, prints nothing and says why; Charge works again.
    void writeFailureKeepsTheCart()
    {
        start({product("u1", "Tea", 2)});
        tile("Tea")->click();
        // Closing the database under the panel makes the next write fail. Tea is already in the
        // cart by then.
        c->read(appDatabaseProvider)->close();
        test::await(panel->order()->charge());
        // Just the start is compared, since the reason after it comes from the failed write.
        QVERIFY(messenger->currentText().startsWith(QStringLiteral("Could not save the sale: ")));
        QCOMPARE(cart().size(), std::size_t(1));
        QVERIFY(panel->order()->findChild<QPushButton *>(QStringLiteral("chargeButton"))->isEnabled());
        // A receipt that should not come cannot be waited for, so a short pause gives a wrong
        // print job time to arrive.
        QTest::qWait(100);
        QVERIFY(printer->jobs().isEmpty());
    }

    // Quantity buttons, Clear, and Charge on an empty cart.
    void cartButtons()
    {
        start({product("u1", "Tea", 2)});
        QVERIFY(!panel->order()->findChild<QPushButton *>(QStringLiteral("chargeButton"))->isEnabled());
        QVERIFY(panel->order()->findChild<QToolButton *>(QStringLiteral("clearButton"))->isHidden());
        tile("Tea")->click();
        // The first argument is the line in the cart, the second is true for plus and false for
        // minus.
        panel->order()->qtyButton(0, true)->click();
        QCOMPARE(cart().front().qty, qint64(2));
        panel->order()->qtyButton(0, false)->click();
        // The quantity goes from 2 to 1 and then to 0, and a line at 0 is removed and not kept as
        // an empty one.
        panel->order()->qtyButton(0, false)->click();
        QVERIFY(cart().empty());
        // Adds a line again, since Clear is hidden while the cart is empty.
        tile("Tea")->click();
        QVERIFY(panel->order()->findChild<QToolButton *>(QStringLiteral("clearButton"))->isVisible());
        panel->order()->findChild<QToolButton *>(QStringLiteral("clearButton"))->click();
        QVERIFY(cart().empty());
        QVERIFY(!panel->order()->findChild<QPushButton *>(QStringLiteral("chargeButton"))->isEnabled());
    }

    // The catalogue: no active row shows the "no catalog" picture whatever the search; blanks
    // count as no search; the search reads the name in the window's language.
    void catalogue()
    {
        // The one product is inactive, so the catalogue counts as empty even though the table has
        // a row.
        start({product("u1", "Old", 2, false)});
        QVERIFY(panel->menu()->emptyText().startsWith(QStringLiteral("No catalog on this device yet")));
        // With no active product the search is not what leaves the grid empty, so the text must
        // not change to "No products match".
        panel->menu()->searchField()->setText(QStringLiteral("zz"));
        QVERIFY(panel->menu()->emptyText().startsWith(QStringLiteral("No catalog on this device yet")));

        // Written while the panel is open: it has to notice new rows by itself, with no reload
        // asked for here.
        test::await(c->read(productRepositoryProvider)->upsertFromServer(product("u2", R"({"en":"Green Tea","ar":"شاي"})", 3)));
        test::await(c->read(productRepositoryProvider)->upsertFromServer(product("u3", "Cake", 3)));
        // "zz" is still in the search field, so the new products do not appear as tiles; the text
        // changes from "no catalog" to "no match" instead.
        QVERIFY(test::waitFor([this] { return panel->menu()->emptyText() == QStringLiteral("No products match your search."); }));
        // The blanks around the word and its capitals are ignored, so "  TEA " finds "Green Tea"
        // and leaves out "Cake".
        panel->menu()->searchField()->setText(QStringLiteral("  TEA "));
        QCOMPARE(panel->menu()->tiles().size(), 1);
        panel->menu()->searchField()->setText(QStringLiteral("   "));
        // Blanks alone show both active products; the inactive "Old" still stays out.
        QVERIFY(test::waitFor([this] { return panel->menu()->tiles().size() == 2; }));
    }

    // 920 pixels and wider: grid and order column side by side; narrower: one column.
    void layoutByWidth()
    {
        start({product("u1", "Tea", 2)});
        // The inner panels are resized directly, because their own width decides the layout, not
        // that of the window.
        panel->panels()->resize(920, 700);
        QVERIFY(panel->panels()->isWide());
        // 920 itself still counts as wide, and the order column then has its fixed width.
        QCOMPARE(panel->order()->width(), OfflineRegister::kOrderWidth);
        panel->panels()->resize(919, 700);
        QVERIFY(!panel->panels()->isWide());
        // One pixel less gives the single column, where the product grid has a fixed height of 420
        // in place of a share of the width.
        QCOMPARE(panel->menu()->height(), 420);
    }
};

CORVANE_TEST_MAIN(TestOfflineRegister, QApplication)
#include "test_offline_register.moc"
