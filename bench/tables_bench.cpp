// The floor plan's speed, offscreen at 1366x768 with 200 tables on 4 floors (from the fake
// cloud, a quarter of them occupied):
//  - answer to painted plan: from the moment the tables map arrives until the whole plan (legend,
//    floor filter, four floors of cards) is laid out and painted;
//  - a floor switch: a tap on a floor chip (or "All floors") until the plan is painted again;
// each beside its floor: a bare widget grid of the same size (200 framed labels in four group
// boxes in a scroll area) built and painted, and one group shown with the others hidden, timed
// alternately in the same run.
// Prints medians and p99 in milliseconds. Target: a floor switch under 16 ms.

#include "bench_figures.h"
#include "core/async_value.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/pos/pos_controller.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"
#include "support/fake_tables_cloud.h"
#include "support/temp_app_data.h"
#include "ui/tables/tables_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace corvane;

namespace {

constexpr int kTables = 200;
constexpr int kFloors = 4;
constexpr qint64 kBranch = 5;
constexpr double kSwitchTargetMs = 16.0;
constexpr int kBareColumns = 5;

void print(const char *what, const std::vector<double> &ms)
{
    std::printf("%-46s median %8.3f ms   p99 %8.3f ms   (%zu runs)\n", what, bench::percentile(ms, 0.5),
                bench::percentile(ms, 0.99), ms.size());
    std::fflush(stdout);
}

double paintedAfter(QWidget *window, const QElapsedTimer &clock)
{
    QApplication::processEvents();
    window->repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

// The floor: 200 framed labels in four group boxes, built or switched and painted.
class BareGrid {
public:
    explicit BareGrid(QWidget *window) : window_(window) {}

    void build()
    {
        delete scroll_;
        scroll_ = new QScrollArea(window_);
        scroll_->setWidgetResizable(true);
        auto *page = new QWidget(scroll_);
        auto *column = new QVBoxLayout(page);
        groups_.clear();
        for (int f = 0; f < kFloors; ++f) {
            auto *group = new QWidget(page);
            auto *grid = new QGridLayout(group);
            for (int i = 0; i < kTables / kFloors; ++i) {
                auto *card = new QLabel(QStringLiteral("T%1\nAvailable\n4").arg(f * 100 + i), group);
                card->setFrameShape(QFrame::Box);
                card->setFixedHeight(112);
                grid->addWidget(card, i / kBareColumns, i % kBareColumns);
            }
            column->addWidget(group);
            groups_.push_back(group);
        }
        scroll_->setWidget(page);
        window_->layout()->addWidget(scroll_);
    }
    void show(int floor)
    {
        for (int f = 0; f < kFloors; ++f) {
            groups_[size_t(f)]->setVisible(floor < 0 || floor == f);
        }
    }
    void hide() { scroll_->hide(); }
    void unhide() { scroll_->show(); }

private:
    QWidget *window_;
    QScrollArea *scroll_ = nullptr;
    std::vector<QWidget *> groups_;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = bench::argValue(args, QStringLiteral("--runs"), 40);
    test::useAppNames();
    auto data = std::make_unique<test::TempAppData>();
    auto cloud = std::make_unique<test::FakeCloud>();
    auto reg = std::make_unique<test::FakeRegisterCloud>(*cloud);
    qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud->tenantUrlTemplate().toUtf8());
    reg->addBranch(kBranch, QStringLiteral("Olaya"));
    reg->openSession(reg->addRegister(kBranch));
    reg->addProduct(1, QStringLiteral("Tea"), 4.5);
    test::FakeTablesCloud tables(*cloud, *reg);
    for (int i = 0; i < kTables; ++i) {
        tables.addTable(i + 1, kBranch, QStringLiteral("T%1").arg(i + 1), QStringLiteral("Floor %1").arg(i % kFloors + 1),
                        QStringLiteral("Zone %1").arg(i % 7), 2 + i % 6, i % 3 == 0 ? QStringLiteral("circle") : QStringLiteral("rectangle"));
    }

    auto c = std::make_unique<ProviderContainer>(std::vector<Override>{
        initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
        initialSelectedBranchProvider.overrideWithValue(std::optional<qint64>(kBranch)),
        initialLocaleProvider.overrideWithValue(std::optional<QString>(QStringLiteral("en"))),
        tenantBaseUrlRule(),
    });
    test::await(c->future(posControllerProvider));
    // A quarter of the tables carry an order.
    for (int i = 0; i < kTables; i += 4) {
        test::await(c->notifier(posControllerProvider).addItem(1));
        (void)test::await(c->notifier(posControllerProvider).submit(kPayAndFire, QStringLiteral("dine_in"), QString(), i + 1));
    }

    QWidget window;
    window.resize(1366, 768);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    QElapsedTimer clock;
    bool arrived = false;
    // Subscribed before the view, so the clock starts before the view hears of the map.
    const Subscription timing = c->subscribe(posTablesProvider, [&](const AsyncValue<Json> &value) {
        if (value.isData()) {
            clock.start();
            arrived = true;
        }
    });
    auto *screen = new TablesScreen(*c, &window);
    layout->addWidget(screen);
    window.show();
    test::await(c->future(posTablesProvider));
    paintedAfter(&window, clock);
    auto *view = screen->findChild<TablesView *>();

    BareGrid bare(&window);
    std::vector<double> plan, planFloor, switches, switchFloor;
    for (int run = 0; run < runs; ++run) {
        arrived = false;
        c->invalidate(posTablesProvider);
        test::await(c->future(posTablesProvider));
        if (arrived) {
            plan.push_back(paintedAfter(&window, clock));
        }
        for (int chip = 0; chip <= kFloors; ++chip) {
            const QString name = chip == kFloors ? QStringLiteral("floorChipAll") : QStringLiteral("floorChip%1").arg(chip);
            auto *button = view->findChild<QPushButton *>(name);
            clock.start();
            button->click();
            switches.push_back(paintedAfter(&window, clock));
        }

        screen->hide();
        clock.start();
        bare.build();
        planFloor.push_back(paintedAfter(&window, clock));
        for (int floor = 0; floor <= kFloors; ++floor) {
            clock.start();
            bare.show(floor == kFloors ? -1 : floor);
            switchFloor.push_back(paintedAfter(&window, clock));
        }
        bare.hide();
        screen->show();
        QApplication::processEvents();
    }

    std::printf("Floor plan of %d tables on %d floors, offscreen at 1366x768\n", kTables, kFloors);
    print("answer to painted plan", plan);
    print("  bare widget grid built and painted", planFloor);
    print("floor switch to painted plan", switches);
    print("  bare widget grid: one group shown", switchFloor);
    const double p99 = bench::percentile(switches, 0.99);
    std::printf("target: floor switch under %.0f ms: %s (p99 %.3f ms)\n", kSwitchTargetMs, p99 < kSwitchTargetMs ? "met" : "MISSED", p99);

    delete screen;
    test::closeDatabase(c);
    return 0;
}
