// Print transport figures: a 30-line roll document (the shape of a long bill: a heading, 30 item
// rows in the receipt font, English and Arabic, totals) built as a PDF, rasterised for 576 dots
// and framed as ESC/POS, and the whole network job sent to the fake printer. Prints medians.

#include "data/printing/print_service.h"
#include "support/await.h"
#include "support/fake_escpos_printer.h"
#include "ui/receipt/print_theme.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 20;
constexpr int kLines = 30;
constexpr int kWidthDots = 576;
constexpr double kTargetMs = 150.0;

QByteArray buildRollPdf(const corvane::PrintTheme &theme)
{
    const double width = corvane::rollPageWidthPt(kWidthDots);
    const double lineHeight = 14;
    const double height = 2 * corvane::kRollMarginPt + 80 + kLines * lineHeight + 60;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    const double left = corvane::kRollMarginPt;
    const double right = width - corvane::kRollMarginPt;
    double y = corvane::kRollMarginPt + 20;
    painter.setFont(theme.font(14, true));
    painter.drawText(QRectF(left, y - 16, right - left, 20), Qt::AlignHCenter, QStringLiteral("Corvane Grill"));
    y += 40;
    painter.setFont(theme.font(8));
    for (int i = 0; i < kLines; ++i) {
        const QString name = i % 2 ? QStringLiteral("شاي بالنعناع %1").arg(i) : QStringLiteral("Chicken shawarma %1").arg(i);
        painter.drawText(QRectF(left, y, right - left - 50, lineHeight), Qt::AlignLeft, QStringLiteral("2 x ") + name);
        painter.drawText(QRectF(right - 50, y, 50, lineHeight), Qt::AlignRight, QStringLiteral("%1.50").arg(i + 3));
        y += lineHeight;
    }
    painter.setFont(theme.font(12, true));
    painter.drawText(QRectF(left, y + 10, right - left, 20), Qt::AlignLeft, QStringLiteral("TOTAL SAR 165.00"));
    painter.end();
    return bytes;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    using namespace corvane;
    const PrintTheme theme = printTheme(ReceiptFont::plex, true, false);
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
        const QByteArray pdf = buildRollPdf(theme);
        build.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        const auto pages = test::await(rasterizePdf(pdf, kWidthDots / kRollWidthInches));
        job = escPosJob(pages, kWidthDots);
        raster.push_back(timer.nsecsElapsed() / 1e6);
        both.push_back(build.back() + raster.back());
        timer.restart();
        test::await(printPdfTo(pdf, printer));
        send.push_back(timer.nsecsElapsed() / 1e6);
    }
    fake.waitForJobs(kRuns);
    std::printf("30-line roll PDF build:            median %.2f ms\n", median(build));
    std::printf("raster 576 dots + ESC/POS framing: median %.2f ms (%lld bytes)\n", median(raster),
                static_cast<long long>(job.size()));
    std::printf("built and rastered:                median %.2f ms (target < %.0f ms)\n", median(both), kTargetMs);
    std::printf("whole network job to fake printer: median %.2f ms (%d jobs received)\n", median(send),
                static_cast<int>(fake.jobs().size()));
    return median(both) < kTargetMs ? 0 : 1;
}
