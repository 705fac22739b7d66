// The register engine's speed: a change of a 200-line cart priced on the till until the new
// state reaches a listener (offline), a tap on the menu until the merged cart with its
// optimistic line reaches a listener (online, 200 lines already in the cloud cart), and a whole
// online build (configuration, caches, session lookup) against the fake cloud on loopback, and
// an offline submit until the sale is durable on disk, beside the floor of one flushed file
// write in the same folder. Prints medians and p99 in milliseconds. Targets: a published change
// well under one 60 Hz frame (16 ms); an offline submit under 5 ms plus the disk's flush time.

#include "bench_figures.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/pos/offline_cart_engine.h"
#include "data/pos/pos_controller.h"
#include "data/providers/data_providers.h"
#include "data/register/pos_api.h"
#include "data/register/pos_cache_store.h"
#include "data/sync/manual_offline.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"
#include "support/temp_app_data.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace corvane;

namespace {

constexpr int kLines = 200;

void print(const char *what, const std::vector<double> &ms)
{
    std::printf("%-52s median %8.3f ms   p99 %8.3f ms   (%zu runs)\n", what, bench::percentile(ms, 0.5),
                bench::percentile(ms, 0.99), ms.size());
}

Json menuOf(int products)
{
    Json list = Json::array();
    for (int i = 1; i <= products; ++i) {
        list.push_back(Json{{"id", i},
                            {"name", Json{{"en", "Product " + std::to_string(i)}, {"ar", "منتج"}}},
                            {"selling_price", 1.25 * i},
                            {"options", Json::array({Json{{"id", 1},
                                                          {"name", "Size"},
                                                          {"values", Json::array({Json{{"id", 2}, {"label", "Large"}, {"price", 0.5}}})}}})}});
    }
    return Json{{"categories", Json::array()}, {"products", list}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::useAppNames();
    const QStringList args = app.arguments();
    const int runs = bench::argValue(args, "--runs", 300);
    const int builds = bench::argValue(args, "--builds", 50);
    const int submits = bench::argValue(args, "--submits", 100);

    test::TempAppData data;
    test::FakeCloud cloud;
    test::FakeRegisterCloud reg(cloud);
    qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
    reg.addBranch(5, "Olaya");
    const qint64 registerId = reg.addRegister(5);
    reg.openSession(registerId);
    const Json menu = menuOf(kLines);
    for (const Json &product : menu["products"]) {
        reg.addProduct(product["id"].get<qint64>(), "Product", product["selling_price"].get<double>(), product["options"]);
    }
    PosCacheStore("crv", 5).saveMenu(menu);
    // The sync runs that offline submits start push to the fake cloud.
    cloud.on("POST", "sync/orders", test::FakeAnswer::json(201, Json{{"id", 1}}));
    cloud.on("GET", "sync/products",
             test::FakeAnswer::json(200, Json{{"data", Json::array()}, {"pagination", Json{{"current_page", 1}, {"last_page", 1}}}}));

    // Pricing alone: the cart map of 200 lines.
    {
        OfflineCartEngine engine({}, "SAR", menu["products"], 2);
        for (int i = 1; i <= kLines; ++i) {
            engine.addItem(i, i % 2 ? Json{{"1", 2}} : Json(), 1 + i % 3);
        }
        std::vector<double> ms;
        QElapsedTimer timer;
        for (int i = 0; i < runs; ++i) {
            timer.start();
            const Json cart = engine.build();
            ms.push_back(timer.nsecsElapsed() / 1e6);
            if (cart["items"].size() != kLines) {
                return 1;
            }
        }
        print("price a 200-line cart (cart map only)", ms);
    }

    auto c = std::make_unique<ProviderContainer>(std::vector<Override>{
        initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
        initialSelectedBranchProvider.overrideWithValue(std::optional<qint64>(5)),
        tenantBaseUrlRule(),
    });
    qint64 heard = 0;
    bool armed = false;
    QElapsedTimer since;
    std::vector<double> published;
    Subscription listening = c->subscribe(posControllerProvider, [&](const AsyncValue<PosState> &next) {
        if (next.isData()) {
            ++heard;
            if (std::exchange(armed, false)) {
                published.push_back(since.nsecsElapsed() / 1e6);
            }
        }
    });

    // Offline: one change of a 200-line cart until a listener has the new state.
    c->notifier(manualOfflineProvider).toggle();
    test::await(c->future(posControllerProvider));
    for (int i = 1; i <= kLines; ++i) {
        test::await(c->notifier(posControllerProvider).addItem(i, 1 + i % 3, i % 2 ? Json{{"1", 2}} : Json::object()));
    }
    {
        const PosState state = c->notifier(posControllerProvider).current().value();
        const QString lineId = jsonText(state.items()[kLines / 2]["id"]);
        published.clear();
        for (int i = 0; i < runs; ++i) {
            armed = true;
            since.start();
            test::await(c->notifier(posControllerProvider).setQty(lineId, 2 + i % 5));
        }
        print("offline: change a 200-line cart to published state", published);
    }

    // Online: a tap on a cart whose 200 lines are in the cloud, until the merged cart is heard.
    c->notifier(manualOfflineProvider).toggle();
    test::await(c->future(posControllerProvider));
    {
        const QString cartId = c->notifier(posControllerProvider).cartId();
        const PosApi api(c->read(apiClientProvider));
        for (int i = 1; i <= kLines; ++i) {
            test::await(api.addItem(cartId, i, 1));
        }
        test::await(c->notifier(posControllerProvider).refetchCart());
        published.clear();
        for (int i = 0; i < runs; ++i) {
            armed = true;
            since.start();
            test::await(c->notifier(posControllerProvider).addItem(1 + i % kLines, 1, Json{{"1", 2}}));
            if (i % 20 == 19) {
                // Let the pending taps go to the cloud now and then, as a cashier's pauses do.
                QTest::qWait(PosController::kFlushDelayMs + 50);
            }
        }
        print("online: tap to published merged cart (200 cloud lines)", published);
    }

    // A whole online build on loopback.
    {
        std::vector<double> ms;
        QElapsedTimer timer;
        for (int i = 0; i < builds; ++i) {
            timer.start();
            c->invalidate(posControllerProvider);
            test::await(c->future(posControllerProvider));
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        print("online build (configuration, caches, session) on loopback", ms);
    }
    // Offline submits of a three-line cart (each one transaction written with a full sync), and
    // the disk's flush time: one small file written, flushed and renamed in the same folder.
    {
        c->notifier(manualOfflineProvider).toggle();
        test::await(c->future(posControllerProvider));
        std::vector<double> ms;
        QElapsedTimer timer;
        for (int i = 0; i < submits; ++i) {
            for (int product = 1; product <= 3; ++product) {
                test::await(c->notifier(posControllerProvider).addItem(product, 1 + i % 2));
            }
            timer.start();
            const auto reference = test::await(c->notifier(posControllerProvider).submit(kPayAndFire, "takeaway", ""));
            ms.push_back(timer.nsecsElapsed() / 1e6);
            if (!reference) {
                return 1;
            }
        }
        print("offline submit (sale durable on disk)", ms);
        std::vector<double> floor;
        for (int i = 0; i < submits; ++i) {
            timer.start();
            QSaveFile file(data.file("flush_probe"));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(4096, 'x'));
            file.commit();
            floor.push_back(timer.nsecsElapsed() / 1e6);
        }
        print("floor: one 4 KB file written, flushed, renamed", floor);
    }
    std::printf("states heard: %lld\n", static_cast<long long>(heard));

    std::weak_ptr<AppDatabase> database = c->read(appDatabaseProvider);
    c.reset();
    const bool closed = QTest::qWaitFor([&database] { return database.expired(); }, 5000);
    return closed ? 0 : 1;
}
