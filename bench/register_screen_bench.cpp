// The register screen's speed, offscreen at 1366x768 with a 200-product menu:
//  - a tap on a menu product until the cart's new row is painted, with 30 lines already in the
//    cart, offline (priced on the till) and online (the optimistic line, before the cloud hears
//    of it);
//  - a whole offline sale: a tap on Pay & Fire until the receipt's last byte reached the fake
//    cashier printer on loopback.
// Prints medians and p99 in milliseconds. Targets: tap to painted row under 16 ms; offline sale
// to receipt under 300 ms.

#include "bench_figures.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/pos/pos_cache_store.h"
#include "data/pos/pos_controller.h"
#include "data/printing/printer_config.h"
#include "data/sync/manual_offline.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_cloud.h"
#include "support/fake_escpos_printer.h"
#include "support/fake_register_cloud.h"
#include "support/temp_app_data.h"
#include "ui/app/messenger.h"
#include "ui/register/menu_panel.h"
#include "ui/register/order_panel.h"
#include "ui/register/pos_screen.h"
#include "ui/register/submit_flow.h"
#include "ui/register/totals_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace corvane;

namespace {

constexpr int kProducts = 200;
constexpr int kCartLines = 30;

void print(const char *what, const std::vector<double> &ms)
{
    std::printf("%-58s median %8.3f ms   p99 %8.3f ms   (%zu runs)\n", what, bench::percentile(ms, 0.5),
                bench::percentile(ms, 0.99), ms.size());
    std::fflush(stdout);
}

Json menuOf(int products)
{
    Json list = Json::array();
    for (int i = 1; i <= products; ++i) {
        list.push_back(Json{{"id", i}, {"name", Json{{"en", "Product " + std::to_string(i)}, {"ar", "منتج"}}}, {"selling_price", 1.25 * i}});
    }
    return Json{{"categories", Json::array()}, {"products", list}};
}

bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

struct Till {
    std::unique_ptr<ProviderContainer> c;
    std::unique_ptr<QWidget> window;
    PosScreen *screen = nullptr;

    PosController &engine() { return c->notifier(posControllerProvider); }
    PosState state() { return engine().current().value(); }
    OrderPanel *orderPanel() { return screen->findChild<OrderPanel *>(); }
    int rowCount() { return orderPanel()->findChildren<CartItemRow *>().size(); }
};

// Taps products not yet in the cart; each tap is timed until the order panel, with its new row,
// is painted. The line is taken off again (not timed) so the cart stays at kCartLines lines.
std::vector<double> tapToPaintedRow(Till &till, int runs)
{
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        ProductTile *tile = till.screen->menuPanel()->productTiles().at(kCartLines + i % (kProducts - kCartLines));
        const int before = till.rowCount();
        timer.start();
        QTest::mouseClick(tile, Qt::LeftButton);
        while (till.rowCount() != before + 1) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        till.orderPanel()->repaint();
        ms.push_back(timer.nsecsElapsed() / 1e6);
        const std::vector<Json> items = till.state().items();
        test::await(till.engine().removeItem(jsonTextOf(items.back(), "id")));
        waitFor([&] { return till.rowCount() == before; });
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    test::useAppNames();
    const QStringList args = app.arguments();
    const int taps = bench::argValue(args, "--taps", 200);
    const int sales = bench::argValue(args, "--sales", 30);

    test::TempAppData data;
    test::FakeCloud cloud;
    test::FakeRegisterCloud reg(cloud);
    test::FakeEscPosPrinter cashier;
    qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
    reg.addBranch(5, "Olaya");
    reg.openSession(reg.addRegister(5));
    const Json menu = menuOf(kProducts);
    for (const Json &product : menu["products"]) {
        reg.addProduct(product["id"].get<qint64>(), QStringLiteral("Product %1").arg(product["id"].get<qint64>()),
                       product["selling_price"].get<double>());
    }
    PosCacheStore("crv", 5).saveMenu(menu);
    cloud.on("POST", "sync/orders", test::FakeAnswer::json(201, Json{{"id", 1}}));
    cloud.on("GET", "sync/products",
             test::FakeAnswer::json(200, Json{{"data", Json::array()}, {"pagination", Json{{"current_page", 1}, {"last_page", 1}}}}));

    ReceiptPrinter front;
    front.id = QStringLiteral("front");
    front.name = QStringLiteral("Front");
    front.role = PrinterRole::cashier;
    front.host = cashier.host();
    front.port = cashier.port();

    Till till;
    till.c = std::make_unique<ProviderContainer>(std::vector<Override>{
        initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
        initialSelectedBranchProvider.overrideWithValue(std::optional<qint64>(5)),
        initialLocaleProvider.overrideWithValue(std::optional<QString>(QStringLiteral("en"))),
        initialPrintersProvider.overrideWithValue(std::optional<std::vector<ReceiptPrinter>>(std::vector{front})),
        tenantBaseUrlRule(),
    });
    test::await(till.c->future(posControllerProvider));
    till.window = std::make_unique<QWidget>();
    till.window->resize(1366, 768);
    auto *messenger = new Messenger(till.window.get());
    setCorvaneMessenger(messenger);
    till.screen = new PosScreen(*till.c, till.window.get());
    till.screen->resize(1366, 768);
    till.window->show();
    if (!QTest::qWaitForWindowExposed(till.window.get()) ||
        !waitFor([&] { return till.screen->mode() == PosScreen::Mode::selling && till.screen->menuPanel() &&
                              till.screen->menuPanel()->productTiles().size() == kProducts; })) {
        std::fprintf(stderr, "the register screen did not show the menu\n");
        return 1;
    }

    // Online: 30 lines in the cloud cart, then taps.
    for (int i = 1; i <= kCartLines; ++i) {
        test::await(till.engine().addItem(i, 1));
    }
    waitFor([&] { return reg.cart(till.engine().cartId())["items"].size() == kCartLines; });
    if (!waitFor([&] { return till.rowCount() == kCartLines; })) {
        std::fprintf(stderr, "the cart did not reach %d rows\n", kCartLines);
        return 1;
    }
    print("online: tap to painted row (30-line cart)", tapToPaintedRow(till, taps));

    // Offline from the caches: the same.
    till.c->notifier(manualOfflineProvider).toggle();
    if (!waitFor([&] { return till.engine().current() && till.engine().current()->offline && till.screen->menuPanel() &&
                              till.screen->menuPanel()->productTiles().size() == kProducts; })) {
        std::fprintf(stderr, "the register did not go offline\n");
        return 1;
    }
    for (int i = 1; i <= kCartLines; ++i) {
        test::await(till.engine().addItem(i, 1));
    }
    waitFor([&] { return till.rowCount() == kCartLines; });
    print("offline: tap to painted row (30-line cart)", tapToPaintedRow(till, taps));

    // The whole offline sale: Pay & Fire until the receipt's bytes are at the printer.
    {
        std::vector<double> ms;
        QElapsedTimer timer;
        for (int i = 0; i < sales; ++i) {
            if (i > 0) {
                for (int product = 1; product <= 3; ++product) {
                    test::await(till.engine().addItem(product, 1 + i % 2));
                }
            }
            TotalsPanel *totals = till.screen->findChild<TotalsPanel *>();
            waitFor([&] { return totals->payButton()->isEnabled(); });
            const int jobs = cashier.jobs().size();
            timer.start();
            QTest::mouseClick(totals->payButton(), Qt::LeftButton);
            if (!cashier.waitForJobs(jobs + 1, 10000)) {
                std::fprintf(stderr, "no receipt reached the printer\n");
                return 1;
            }
            ms.push_back(timer.nsecsElapsed() / 1e6);
            waitFor([&] { return !totals->flow()->isBusy(); });
        }
        print("offline sale: tap Pay & Fire to receipt bytes at the printer", ms);
    }

    setCorvaneMessenger(nullptr);
    till.window.reset();
    test::closeDatabase(till.c);
    return 0;
}
