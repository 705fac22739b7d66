// Kitchen ticket figures: an order of 20 lines routed to 3 kitchen printers (fake ESC/POS
// printers on loopback; stations from the fake cloud), timed from the call to the last byte
// the third printer received. Prints the median and the slowest run.

#include "core/diagnostics.h"
#include "data/printing/printer_config.h"
#include "data/remote/api_client.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/fake_escpos_printer.h"
#include "support/temp_app_data.h"
#include "ui/receipt/kitchen_print.h"

#include <QGuiApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The order, menu, stations and fake printers are set up once, and every run reuses them. The
// station list is served by the fake cloud, while the printer entries go straight into the
// provider container. Each run calls printKitchenTickets, then waits on the fakes in turn, and the
// time is read only after the last of them has its ticket. The exit code is 1 when a ticket is
// missing or the median misses the target.
constexpr int kRuns = 20;
constexpr int kLines = 20;
constexpr int kPrinters = 3;
constexpr double kTargetMs = 300.0;

using corvane::Json;

// 20 lines over three categories (grill 3, cold 4, drinks 5), with options, notes and Arabic names.
std::vector<Json> twentyLines()
{
    std::vector<Json> lines;
    for (int i = 1; i <= kLines; ++i) {
        Json line{{"qty", i % 3 + 1},
                  {"item", {{"id", i}, {"name", i % 2 ? Json{{"en", "Mixed grill platter " + std::to_string(i)}, {"ar", "مشاوي مشكلة"}}
                                                         : Json("Falafel wrap " + std::to_string(i))}}}};
        if (i % 4 == 0) {
            line["options"] = Json{{"size", {{"name", "Size"}, {"values", Json::array({Json{{"label", "Large"}}})}}}};
        }
        if (i % 5 == 0) {
            line["note"] = "no onions";
        }
        line["is_takeaway"] = i % 6 == 0;
        lines.push_back(std::move(line));
    }
    return lines;
}

// The ids match the item ids in twentyLines, whose lines carry no category themselves. Ids 3, 4
// and 5 fall in categories 3, 4 and 5, so 6 of the 20 lines belong to category 3 and 7 to each of
// the others.
std::vector<Json> menu()
{
    std::vector<Json> products;
    for (int i = 1; i <= kLines; ++i) {
        products.push_back(Json{{"id", i}, {"category_ids", Json::array({3 + i % 3})}});
    }
    return products;
}

// Sorts its own copy, so the caller's order is kept. The input must not be empty; 20 runs give
// index 10, the higher of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    using namespace corvane;
    test::useAppNames();
    test::TempAppData data;
    test::FakeCloud cloud;
    qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());

    std::vector<std::unique_ptr<test::FakeEscPosPrinter>> fakes;
    std::vector<ReceiptPrinter> printers;
    Json stations = Json::array();
    for (int i = 0; i < kPrinters; ++i) {
        fakes.push_back(std::make_unique<test::FakeEscPosPrinter>());
        ReceiptPrinter p;
        p.id = QStringLiteral("station-%1").arg(i);
        p.name = QStringLiteral("Station %1").arg(i);
        p.role = PrinterRole::kitchen;
        p.host = fakes.back()->host();
        p.port = fakes.back()->port();
        printers.push_back(p);
        // printer_device_id repeats p.id, which ties station 0 with category 3 to printer
        // station-0.
        stations.push_back(Json{{"id", i}, {"category_ids", Json::array({3 + i})}, {"printer_device_id", p.id.toStdString()}});
    }
    cloud.on("GET", "pos/kitchens", test::FakeAnswer::json(200, stations));
    ProviderContainer c({initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), tenantBaseUrlRule(),
                         initialPrintersProvider.overrideWithValue(std::optional(printers))});
    const std::vector<Json> lines = twentyLines();
    const std::vector<Json> products = menu();

    std::vector<double> runs;
    for (int run = 1; run <= kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        test::await(printKitchenTickets(&c, false, lines, products, QStringLiteral("42"), QStringLiteral("Dine-In"),
                                        QStringLiteral("ORD-42"), QStringLiteral("T4")));
        // Jobs add up over the runs, so run 3 waits for a third job on each fake.
        for (const auto &fake : fakes) {
            if (!fake->waitForJobs(run)) {
                std::fprintf(stderr, "a printer received no ticket in run %d\n", run);
                return 1;
            }
        }
        runs.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Only the last job of each fake is summed, which gives the bytes of one run.
    qint64 bytes = 0;
    for (const auto &fake : fakes) {
        bytes += fake->jobs().back().size();
    }
    std::printf("20-line order, 3 kitchen tickets (fetch, route, build, raster, send): median %.2f ms, slowest %.2f ms "
                "(target < %.0f ms; %lld bytes a run)\n",
                median(runs), *std::max_element(runs.begin(), runs.end()), kTargetMs, static_cast<long long>(bytes));
    return median(runs) < kTargetMs ? 0 : 1;
}
