// The customer display's speed, offscreen, through the cart viewer's event stream on loopback
// (the fake cloud's register and viewer routes, the code the sample cloud serves):
//  - a product added on the register (the engine's add, as a product tile's tap does) until
//    the display has painted the new line; the register sends its change to the cloud 250 ms
//    after the last one (PosController::kFlushDelayMs), so the figure beyond that delay is the
//    display's share. Each run adds one line; the cart is emptied every --lines runs.
//  - the display's idle cost: process CPU time and resident memory while the basket stands
//    still for --idle seconds (the register engine in the same process is idle too).
// Prints medians and p99 in milliseconds. Target: under 250 ms beyond the send delay.

#include "bench_figures.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/pos/pos_controller.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_cloud.h"
#include "support/fake_display_cloud.h"
#include "support/fake_register_cloud.h"
#include "support/temp_app_data.h"
#include "ui/display/customer_display_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <set>

using namespace corvane;

namespace {

constexpr qint64 kBranch = 5;
constexpr int kProducts = 20;
constexpr double kTargetBeyondSendMs = 250.0;
constexpr int kPaintTimeoutMs = 5000;

void print(const char *what, const std::vector<double> &ms)
{
    std::printf("%-58s median %8.3f ms   p99 %8.3f ms   (%zu runs)\n", what, bench::percentile(ms, 0.5),
                bench::percentile(ms, 0.99), ms.size());
    std::fflush(stdout);
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

// Notes the first paint of every basket line it has not seen painted yet.
class PaintWatch : public QObject {
public:
    std::set<QString> seen;
    bool fresh = false;
    QElapsedTimer since;
    double ms = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->objectName().startsWith(QLatin1String("cd_line_"))
            && seen.insert(watched->objectName()).second) {
            fresh = true;
            ms = double(since.nsecsElapsed()) / 1e6;
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::useAppNames();
    const QStringList args = app.arguments();
    const int runs = bench::argValue(args, "--runs", 60);
    const int lines = bench::argValue(args, "--lines", 15);
    const int idleSeconds = bench::argValue(args, "--idle", 10);

    test::TempAppData data;
    test::FakeCloud cloud;
    test::FakeRegisterCloud reg(cloud);
    test::FakeDisplayCloud viewer(cloud, reg);
    qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
    reg.addBranch(kBranch, QStringLiteral("Olaya"));
    reg.openSession(reg.addRegister(kBranch));
    for (int i = 1; i <= kProducts; ++i) {
        reg.addProduct(i, QStringLiteral("Product %1").arg(i), 1.25 * i);
    }

    // The register's till and the display, each with a container of its own (as two processes).
    auto till = std::make_unique<ProviderContainer>(std::vector<Override>{
        initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
        initialSelectedBranchProvider.overrideWithValue(std::optional<qint64>(kBranch)),
        tenantBaseUrlRule(),
    });
    test::await(till->future(posControllerProvider));
    PosController &engine = till->notifier(posControllerProvider);
    const QString cartId = engine.cartId();

    auto display = std::make_unique<ProviderContainer>(std::vector<Override>{
        initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
        initialLocaleProvider.overrideWithValue(std::optional<QString>(QStringLiteral("en"))),
        tenantBaseUrlRule(),
    });
    auto screen = std::make_unique<CustomerDisplayScreen>(*display, cartId, false);
    screen->resize(1024, 768);
    screen->show();
    if (!QTest::qWaitFor([&] { return viewer.openStreams(cartId) == 1; }, kPaintTimeoutMs)) {
        std::fprintf(stderr, "the display never connected\n");
        return 1;
    }

    PaintWatch watch;
    app.installEventFilter(&watch);
    std::vector<double> total;
    std::vector<double> beyond;
    for (int i = 0; i < runs; ++i) {
        if (i > 0 && i % lines == 0) {
            test::await(engine.clearCart());
            QTest::qWait(PosController::kFlushDelayMs * 2);
            watch.seen.clear();
        }
        watch.fresh = false;
        watch.since.start();
        test::await(engine.addItem(1 + i % kProducts, 1));
        if (!QTest::qWaitFor([&] { return watch.fresh; }, kPaintTimeoutMs)) {
            std::fprintf(stderr, "run %d: the new line was never painted\n", i);
            return 1;
        }
        total.push_back(watch.ms);
        beyond.push_back(watch.ms - PosController::kFlushDelayMs);
        // A cashier's pace: the next tap after the send delay has passed.
        QTest::qWait(PosController::kFlushDelayMs);
    }
    print("add on the register -> line painted on the display", total);
    print("  the same, beyond the register's 250 ms send delay", beyond);

    const qint64 before = residentKb();
    const double cpu = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(idleSeconds * 1000);
    const double cpuShare = (cpuSeconds() - cpu) / (double(wall.elapsed()) / 1000.0) * 100.0;
    std::printf("%-58s cpu %6.2f %%   rss %lld KiB (was %lld)\n", "idle, basket shown, stream open", cpuShare,
                residentKb(), before);
    std::printf("target: p99 beyond the send delay under %.0f ms: %s\n", kTargetBeyondSendMs,
                bench::percentile(beyond, 0.99) < kTargetBeyondSendMs ? "met" : "NOT met");
    std::fflush(stdout);

    app.removeEventFilter(&watch);
    screen.reset();
    display.reset();
    test::closeDatabase(till);
    return 0;
}
