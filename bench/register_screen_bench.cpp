// The register screen's speed, offscreen at 1366x768 with a 200-product menu:
//  - a whole offline sale: a tap on Pay & Fire until the receipt's last byte reached the fake
//    cashier printer on loopback, counted from the first sale after the screen opened (the
//    cashier taps the first order's three products at a cashier's pace, then Pay & Fire);
//  - a tap on a menu product until the cart's new row is painted, with 30 lines already in the
//    cart, offline (priced on the till) and online (the optimistic line, before the cloud hears
//    of it), each tap beside its floor: one row appended to a bare list of 30 rows
//    (QListWidget, the order panel's size) and the list repainted, timed alternately in the
//    same run.
// Prints medians and p99 in milliseconds. Targets: tap to painted row under 16 ms and within 2x
// of the bare list; offline sale to receipt p99 under 300 ms, the first sale included.

#include "bench_figures.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/pos/pos_controller.h"
#include "data/printing/printer_config.h"
#include "data/register/pos_cache_store.h"
#include "data/sync/manual_offline.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_cloud.h"
#include "support/fake_escpos_printer.h"
#include "support/fake_register_cloud.h"
#include "support/temp_app_data.h"
#include "ui/register/menu_panel.h"
#include "ui/register/order_panel.h"
#include "ui/register/pos_screen.h"
#include "ui/register/product_tile.h"
#include "ui/register/submit_flow.h"
#include "ui/register/totals_panel.h"
#include "ui/widgets/messenger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace corvane;

namespace {

constexpr int kProducts = 200;
constexpr int kCartLines = 30;
// The pause between a cashier's taps while the first order is built.
constexpr int kCashierTapGapMs = 300;
constexpr double kRowTargetRatio = 2.0;
constexpr double kSaleTargetMs = 300.0;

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

// The floor of a painted row: a plain list of kCartLines rows at the order panel's size.
class BareList {
public:
    explicit BareList(const QSize &size)
    {
        list_.resize(size);
        for (int i = 1; i <= kCartLines; ++i) {
            list_.addItem(QStringLiteral("%1 x Product %1    SAR %2").arg(i).arg(1.25 * i, 0, 'f', 2));
        }
        list_.show();
        if (!QTest::qWaitForWindowExposed(&list_)) {
            std::fprintf(stderr, "the bare list was not shown\n");
        }
    }
    // Appends one row and repaints the list; the row is taken off again, untimed.
    double appendAndRepaint(int i)
    {
        QElapsedTimer timer;
        timer.start();
        list_.addItem(QStringLiteral("1 x Product %1    SAR %2").arg(i).arg(1.25 * i, 0, 'f', 2));
        list_.scrollToBottom();
        list_.repaint();
        const double ms = timer.nsecsElapsed() / 1e6;
        delete list_.takeItem(list_.count() - 1);
        QCoreApplication::processEvents();
        return ms;
    }

private:
    QListWidget list_;
};

struct TapFigures {
    std::vector<double> till;
    std::vector<double> bare;
};

// Taps products not yet in the cart; each tap is timed until the order panel, with its new row,
// is painted. The line is taken off again (not timed) so the cart stays at kCartLines lines.
// The bare list's append is timed after each tap.
TapFigures tapToPaintedRow(Till &till, int runs)
{
    TapFigures figures;
    BareList bare(till.orderPanel()->size());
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
        figures.till.push_back(timer.nsecsElapsed() / 1e6);
        const std::vector<Json> items = till.state().items();
        test::await(till.engine().removeItem(jsonTextOf(items.back(), "id")));
        waitFor([&] { return till.rowCount() == before; });
        figures.bare.push_back(bare.appendAndRepaint(i));
    }
    return figures;
}

void printTaps(const char *what, const TapFigures &figures)
{
    print(what, figures.till);
    print("  floor: bare list append and repaint", figures.bare);
    const double ratio = bench::percentile(figures.till, 0.5) / bench::percentile(figures.bare, 0.5);
    std::printf("  ratio of medians %.2fx (target within %.1fx: %s)\n", ratio, kRowTargetRatio,
                ratio <= kRowTargetRatio ? "met" : "missed");
    std::fflush(stdout);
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
    till.c->notifier(messengerProvider).install(messenger);
    till.screen = new PosScreen(*till.c, till.window.get());
    till.screen->resize(1366, 768);
    till.window->show();
    if (!QTest::qWaitForWindowExposed(till.window.get()) ||
        !waitFor([&] { return till.screen->mode() == PosScreen::Mode::selling && till.screen->menuPanel() &&
                              till.screen->menuPanel()->productTiles().size() == kProducts; })) {
        std::fprintf(stderr, "the register screen did not show the menu\n");
        return 1;
    }

    // The whole offline sale, from the first after the screen opened: Pay & Fire until the
    // receipt's bytes are at the printer. The first order is tapped at a cashier's pace.
    till.c->notifier(manualOfflineProvider).toggle();
    if (!waitFor([&] { return till.engine().current() && till.engine().current()->offline && till.screen->menuPanel() &&
                              till.screen->menuPanel()->productTiles().size() == kProducts; })) {
        std::fprintf(stderr, "the register did not go offline\n");
        return 1;
    }
    {
        for (int product = 0; product < 3; ++product) {
            QTest::qWait(kCashierTapGapMs);
            QTest::mouseClick(till.screen->menuPanel()->productTiles().at(product), Qt::LeftButton);
        }
        if (!waitFor([&] { return till.rowCount() == 3; })) {
            std::fprintf(stderr, "the first order did not reach 3 rows\n");
            return 1;
        }
        QTest::qWait(kCashierTapGapMs);
        std::vector<double> ms;
        QElapsedTimer timer;
        for (int i = 0; i < sales; ++i) {
            if (i > 0) {
                for (int product = 1; product <= 3; ++product) {
                    test::await(till.engine().addItem(product, 1 + i % 2));
                }
            }
            TotalsPanel *totals = till.screen->findChild<TotalsPanel *>();
            auto *pay = totals->findChild<QPushButton *>(QStringLiteral("payButton"));
            waitFor([&] { return pay->isEnabled(); });
            const int jobs = cashier.jobs().size();
            timer.start();
            QTest::mouseClick(pay, Qt::LeftButton);
            if (!cashier.waitForJobs(jobs + 1, 10000)) {
                std::fprintf(stderr, "no receipt reached the printer\n");
                return 1;
            }
            ms.push_back(timer.nsecsElapsed() / 1e6);
            waitFor([&] { return !totals->flow()->isBusy(); });
        }
        print("offline sale: tap Pay & Fire to receipt bytes at the printer", ms);
        std::printf("  first sale %.1f ms; p99 over %d sales from the first %.1f ms (target under %.0f ms: %s)\n", ms.front(),
                    sales, bench::percentile(ms, 0.99), kSaleTargetMs, bench::percentile(ms, 0.99) < kSaleTargetMs ? "met" : "missed");
        std::fflush(stdout);
    }

    // Offline from the caches: taps with 30 lines in the cart.
    for (int i = 1; i <= kCartLines; ++i) {
        test::await(till.engine().addItem(i, 1));
    }
    if (!waitFor([&] { return till.rowCount() == kCartLines; })) {
        std::fprintf(stderr, "the offline cart did not reach %d rows\n", kCartLines);
        return 1;
    }
    printTaps("offline: tap to painted row (30-line cart)", tapToPaintedRow(till, taps));

    // Online: 30 lines in the cloud cart, then taps.
    for (const Json &line : till.state().items()) {
        test::await(till.engine().removeItem(jsonTextOf(line, "id")));
    }
    till.c->notifier(manualOfflineProvider).toggle();
    if (!waitFor([&] { return till.engine().current() && !till.engine().current()->offline && till.screen->menuPanel() &&
                              till.screen->menuPanel()->productTiles().size() == kProducts; })) {
        std::fprintf(stderr, "the register did not come back online\n");
        return 1;
    }
    for (int i = 1; i <= kCartLines; ++i) {
        test::await(till.engine().addItem(i, 1));
    }
    waitFor([&] { return reg.cart(till.engine().cartId())["items"].size() == kCartLines; });
    if (!waitFor([&] { return till.rowCount() == kCartLines; })) {
        std::fprintf(stderr, "the cart did not reach %d rows\n", kCartLines);
        return 1;
    }
    printTaps("online: tap to painted row (30-line cart)", tapToPaintedRow(till, taps));

    till.window.reset();
    test::closeDatabase(till.c);
    return 0;
}
