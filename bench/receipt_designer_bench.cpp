// Receipt designer figures: one design change (the "Bold" switch) until the new preview has
// been painted, beside building and rasterising the same sample bill alone. Prints the median
// and the 95th percentile of each against the 150 ms the cashier may wait for the preview.

#include "core/provider.h"
#include "data/printing/print_service.h"
#include "data/printing/printer_config.h"
#include "support/temp_app_data.h"
#include "ui/printing/receipt_designer_screen.h"
#include "ui/theme/theme.h"

#include "bench_figures.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <vector>

namespace {

// Default length of both series, used when `--runs` is not given.
constexpr int kRuns = 30;
constexpr double kTargetMs = 150.0;
constexpr double kPreviewDpi = 144;

} // namespace

int main(int argc, char **argv)
{
    using namespace corvane;
    QApplication app(argc, argv);
    applyCorvaneTheme(app);
    const int runs = bench::argValue(app.arguments(), QStringLiteral("--runs"), kRuns);
    test::useAppNames();
    // Declared before the container and the screen: locals are destroyed in reverse order, so the
    // screen goes first, then the container it holds, then this.
    test::TempAppData data;
    ProviderContainer container;
    ReceiptDesignerScreen screen(container);
    screen.resize(1366, 768);
    screen.show();
    if (!QTest::qWaitFor([&] { return screen.isReady(); })) {
        std::fprintf(stderr, "the designer never became ready\n");
        return 1;
    }
    // Lets the event loop run on, so that work still queued after the screen became ready weighs
    // less on the first timed run.
    QTest::qWait(200);
    auto *bold = screen.findChild<QCheckBox *>(QStringLiteral("bold"));

    std::vector<double> painted;
    for (int run = 0; run < runs; ++run) {
        QSignalSpy spy(&screen, &ReceiptDesignerScreen::previewPainted);
        QElapsedTimer timer;
        timer.start();
        // Each click flips the switch, so every run is a real design change, alternately on and
        // off.
        bold->click();
        // Runs the event loop until the signal comes or 5 s pass; the figure therefore includes
        // any event-loop delay between click and paint.
        if (!spy.wait(5000)) {
            std::fprintf(stderr, "no preview painted in run %d\n", run);
            return 1;
        }
        painted.push_back(timer.nsecsElapsed() / 1e6);
    }

    std::vector<double> alone;
    ReceiptDesign design = container.read(receiptDesignProvider);
    for (int run = 0; run < runs; ++run) {
        // Flipped on a local copy, before the timer starts, so successive runs build differing
        // designs without touching the screen's switch.
        design.bold = !design.bold;
        QElapsedTimer timer;
        timer.start();
        // Blocks until the coroutine has finished, so the PDF is complete before it is rasterised.
        const QByteArray pdf = QCoro::waitFor(buildDesignPreview(DesignPreviewInput{design, QStringLiteral("en"), false, QString(), std::nullopt}, 576));
        const std::vector<QImage> pages = renderPdfPages(pdf, kPreviewDpi);
        alone.push_back(timer.nsecsElapsed() / 1e6);
        if (pages.empty()) {
            std::fprintf(stderr, "the sample bill has no page\n");
            return 1;
        }
    }

    std::printf("design change -> preview painted: median %.2f ms, p95 %.2f ms (target %.0f ms)\n", bench::percentile(painted, 0.5),
                bench::percentile(painted, 0.95), kTargetMs);
    std::printf("same bill built and rasterised alone: median %.2f ms, p95 %.2f ms\n", bench::percentile(alone, 0.5),
                bench::percentile(alone, 0.95));
    // Only the painted series decides the exit code: a p95 of 140 ms gives 0, 160 ms gives 1,
    // whatever the median.
    return bench::percentile(painted, 0.95) <= kTargetMs ? 0 : 1;
}
