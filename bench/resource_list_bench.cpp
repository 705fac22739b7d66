// The back office's resource list, offscreen at 1366x768 in the till's theme: a page of 30
// records from the moment its answer is published to the painted rows (the previous page's rows
// refilled, laid out and the screen repainted), and, apart, the same page after an empty one
// (its rows made anew, as on the list's first page). Beside its floor: a bare QTableView over a
// QStandardItemModel of the same 30 rows (title, subtitle, trailing text), refilled and
// repainted.
// Prints medians and p99 in milliseconds, and each of the list's medians against the floor's.
// Target: a page of the list within 3 times its floor, its rows refilled or made anew.

#include "bench_figures.h"
#include "data/admin/resource_registry.h"
#include "data/admin/rest_providers.h"
#include "data/locale/locale_store.h"
#include "data/permissions/permissions.h"
#include "support/temp_app_data.h"
#include "ui/admin/resource_list_screen.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>
#include <memory>

// Under callgrind (valgrind --tool=callgrind), each part's instructions are dumped on their own
// ("list", "floor"): counts that hold on a loaded machine, where times do not.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define CORVANE_BENCH_PART_BEGINS() CALLGRIND_ZERO_STATS
#define CORVANE_BENCH_PART_ENDS(name) CALLGRIND_DUMP_STATS_AT(name)
#else
#define CORVANE_BENCH_PART_BEGINS()
#define CORVANE_BENCH_PART_ENDS(name)
#endif

using namespace corvane;

namespace {

constexpr int kResourceBenchRows = 30;
constexpr int kResourceBenchRuns = 60;
constexpr double kResourceBenchTargetRatio = 3.0;

void printFigure(const char *what, const std::vector<double> &ms)
{
    std::printf("%-52s median %8.3f ms   p99 %8.3f ms   (%zu runs)\n", what, bench::percentile(ms, 0.5), bench::percentile(ms, 0.99),
                ms.size());
    std::fflush(stdout);
}

Page benchPage(int round)
{
    Page page;
    page.page = 1;
    page.lastPage = 4;
    page.total = 4 * kResourceBenchRows;
    for (int i = 0; i < kResourceBenchRows; ++i) {
        const std::string name = "Tax " + std::to_string(round) + "-" + std::to_string(i);
        page.items.push_back(Json{{"id", i + 1}, {"name", name}, {"code", "C" + std::to_string(i)}, {"rate", 5 + i % 10},
                                  {"is_active", i % 3 != 0}});
    }
    return page;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    applyCorvaneTheme(app);
    test::useAppNames();
    test::TempAppData data;
    auto round = std::make_shared<int>(0);
    auto empty = std::make_shared<bool>(false);
    ProviderContainer container({initialLocaleProvider.overrideWithValue(QStringLiteral("en")),
                                 userPermissionsProvider.overrideWith([](Ref &) -> QCoro::Task<PermissionSet> { co_return std::nullopt; }),
                                 resourcePageProvider.overrideWith([round, empty](const ResourcePageKey &) {
                                     return std::function<QCoro::Task<Page>(Ref &)>([round, empty](Ref &) -> QCoro::Task<Page> {
                                         co_return *empty ? Page{} : benchPage(*round);
                                     });
                                 })});
    const ResourceDef def = *adminResource(QStringLiteral("taxes"));
    auto *list = new ResourceListScreen(container, def);
    list->resize(1366, 768);
    list->show();
    QApplication::processEvents();

    // The next page published, until its first row shows and the screen is painted: ms.
    const auto nextPage = [&container, list, round]() {
        ++*round;
        const QString expected = QStringLiteral("Tax %1-0").arg(*round);
        QElapsedTimer timer;
        timer.start();
        container.invalidate(resourcePageProvider(list->currentKey()));
        bool shown = false;
        while (!shown) {
            QApplication::processEvents();
            for (QWidget *row : list->findChildren<QWidget *>(QStringLiteral("resourceRow"))) {
                shown = shown || (row->isVisible() && row->accessibleName() == expected);
            }
        }
        list->repaint();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    };
    std::vector<double> screen;
    CORVANE_BENCH_PART_BEGINS();
    for (int run = 0; run < kResourceBenchRuns; ++run) {
        screen.push_back(nextPage());
    }
    CORVANE_BENCH_PART_ENDS("list");
    printFigure("resource list: 30-row answer to painted rows", screen);

    std::vector<double> madeAnew;
    for (int run = 0; run < kResourceBenchRuns; ++run) {
        *empty = true;
        container.invalidate(resourcePageProvider(list->currentKey()));
        bool none = false;
        while (!none) {
            QApplication::processEvents();
            for (QLabel *label : list->findChildren<QLabel *>(QStringLiteral("resourceEmpty"))) {
                none = none || label->isVisible();
            }
        }
        *empty = false;
        CORVANE_BENCH_PART_BEGINS();
        madeAnew.push_back(nextPage());
        CORVANE_BENCH_PART_ENDS("rows made anew");
    }
    printFigure("resource list: the same, its rows made anew", madeAnew);

    QStandardItemModel model(kResourceBenchRows, 3);
    QTableView table;
    table.setModel(&model);
    table.resize(1366, 768);
    table.show();
    QApplication::processEvents();
    std::vector<double> floor;
    CORVANE_BENCH_PART_BEGINS();
    for (int run = 0; run < kResourceBenchRuns; ++run) {
        const Page page = benchPage(run);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kResourceBenchRows; ++i) {
            const Json &record = page.items[static_cast<size_t>(i)];
            model.setItem(i, 0, new QStandardItem(resourceRowTitle(record, QStringLiteral("en"))));
            model.setItem(i, 1, new QStandardItem(def.rowSubtitle(record, QStringLiteral("en"))));
            model.setItem(i, 2, new QStandardItem(fbool(record) ? QStringLiteral("Active") : QStringLiteral("Inactive")));
        }
        QApplication::processEvents();
        table.repaint();
        floor.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    CORVANE_BENCH_PART_ENDS("floor");
    printFigure("floor: bare QTableView, 30 rows refilled and painted", floor);
    const double ratio = bench::percentile(screen, 0.5) / bench::percentile(floor, 0.5);
    std::printf("list / floor: %.1f times; target: within %.0f times — %s\n", ratio, kResourceBenchTargetRatio,
                ratio <= kResourceBenchTargetRatio ? "met" : "MISSED");
    const double anewRatio = bench::percentile(madeAnew, 0.5) / bench::percentile(floor, 0.5);
    std::printf("list with its rows made anew / floor: %.1f times; target: within %.0f times — %s\n", anewRatio, kResourceBenchTargetRatio,
                anewRatio <= kResourceBenchTargetRatio ? "met" : "MISSED");
    delete list;
    return 0;
}
