// Print figures: a 30-line bill (English and Arabic item names, totals and tax) built as a PDF
// by the bill document, rasterised for 576 dots and framed as ESC/POS, and the whole network job
// sent to the fake printer. Prints medians.

#include "data/printing/print_service.h"
#include "support/await.h"
#include "support/fake_escpos_printer.h"
#include "ui/receipt/print_theme.h"
#include "ui/receipt/receipt_document.h"

#include <QGuiApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each run takes the same order through three timed steps: the PDF is built, then turned into page
// images and framed as printer bytes, and last the PDF is sent to a fake printer. Only the build
// and raster times of a run, added together, are held against the target; the send time is just
// printed. The exit code is 1 when the median of those sums is not below the target.
constexpr int kRuns = 20;
constexpr int kLines = 30;
constexpr int kWidthDots = 576;
constexpr double kTargetMs = 150.0;

// A long bill: 30 item rows, English names and Arabic ones, totals and tax.
corvane::Json thirtyLineOrder()
{
    // The money texts are fixed and agree with kLines: 30 rows of SAR 20.40 make 612.00, 15% of
    // that is 91.80, and together they give 703.80. Another row count needs other texts here.
    corvane::Json order = corvane::parseJson(QByteArray(R"({"branch": {"name": "Corvane Grill"}, "order_number": 2001,
      "reference_no": "ORD-2001", "created_at": "2026-06-22 09:30 PM", "type": {"name": "Catering"},
      "subtotal": "SAR 612.00", "total": {"formatted": "SAR 703.80"},
      "taxes": [{"name": "VAT 15%", "amount": "SAR 91.80"}]})")).value();
    order["products"] = corvane::Json::array();
    for (int i = 1; i <= kLines; ++i) {
        // Every third row, 10 of the 30, has a name that is itself JSON text with en and ar
        // entries.
        order["products"].push_back(corvane::Json{
            {"qty", i % 4 + 1},
            {"name", i % 3 ? "Mixed grill platter " + std::to_string(i) : "{\"en\":\"Tea\",\"ar\":\"شاي\"}"},
            {"unit_price", "SAR 5.10"},
            {"total", "SAR 20.40"}});
    }
    return order;
}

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
    const Json order = thirtyLineOrder();
    const ReceiptDesign design;
    test::FakeEscPosPrinter fake;
    ReceiptPrinter printer;
    printer.id = "bench";
    printer.name = "Bench";
    printer.host = fake.host();
    printer.port = fake.port();
    printer.widthDots = kWidthDots;

    std::vector<double> build, raster, both, send;
    QByteArray job;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray pdf = test::await(buildReceiptPdf(order, design, QStringLiteral("en"), kWidthDots));
        build.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        // Dots divided by inches gives the resolution at which the roll's width comes out at 576
        // dots.
        const auto pages = test::await(rasterizePdf(pdf, kWidthDots / kRollWidthInches));
        job = escPosJob(pages, kWidthDots);
        raster.push_back(timer.nsecsElapsed() / 1e6);
        // Summed per run, since two medians added together need not equal the median of the sums.
        both.push_back(build.back() + raster.back());
        timer.restart();
        // Takes the PDF, not the job framed above, which only supplies the printed byte count.
        test::await(printPdfTo({}, pdf, printer));
        send.push_back(timer.nsecsElapsed() / 1e6);
    }
    fake.waitForJobs(kRuns);
    std::printf("30-line bill PDF build:            median %.2f ms\n", median(build));
    std::printf("raster 576 dots + ESC/POS framing: median %.2f ms (%lld bytes)\n", median(raster),
                static_cast<long long>(job.size()));
    std::printf("built and rastered:                median %.2f ms (target < %.0f ms)\n", median(both), kTargetMs);
    std::printf("whole network job to fake printer: median %.2f ms (%d jobs received)\n", median(send),
                static_cast<int>(fake.jobs().size()));
    return median(both) < kTargetMs ? 0 : 1;
}
