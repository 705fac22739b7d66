/*
 * Checks that PDF pages can be turned into images on this machine by sending a small built-in page
 * through the rasterizer. run() builds the page, awaits the images, and adds up their count and
 * size into a result that also carries the elapsed time. An exception thrown along the way is
 * caught, recorded in the diagnostics and returned as a result with an error text. A rasterizer
 * that finishes but delivers no pixels is a separate case: ok stays false and no error is set.
 */
#include "edge/edge_raster_probe.h"

#include "core/diagnostics.h"
#include "data/printing/print_service.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <stdexcept>

namespace corvane {

namespace {
// An inch is 72 points or 25.4 mm, so 1 mm is about 2.83 points and a 10 mm length comes to about
// 28.3.
constexpr double kProbePointsPerMm = 72.0 / 25.4;
constexpr double kProbeTitlePoints = 14;
constexpr double kProbeTextPoints = 12;
constexpr double kProbeGapPoints = 6;
constexpr double kProbeBarWidth = 60;
constexpr double kProbeBarHeight = 12;
const QString kProbeTimeoutText = QStringLiteral("the rasterizer did not respond");

// Draws one line at `y` (its top) and gives the top of the next.
double probeLine(QPainter &painter, const QFont &font, const QString &text, double x, double y)
{
    painter.setFont(font);
    // Measured against the painter's device, so that the heights are in the same units as the page
    // being drawn.
    const QFontMetricsF metrics(font, painter.device());
    // drawText takes the baseline, not the top, hence the ascent added to y.
    painter.drawText(QPointF(x, y + metrics.ascent()), text);
    return y + metrics.height();
}
} // namespace

Json EdgeRasterProbeResult::toJson() const
{
    Json json{{"ok", ok},         {"pages", pages}, {"pdf_bytes", pdfBytes}, {"pixel_bytes", pixelBytes},
              {"width", width},   {"height", height}, {"elapsed_ms", elapsedMs}};
    // The key is present only after a failure, so its absence with ok false means that the run
    // ended without producing pixels.
    if (error) {
        json["error"] = error->toStdString();
    }
    return json;
}

EdgeRasterProbe::EdgeRasterProbe(Rasterizer rasterizer) : rasterizer_(std::move(rasterizer))
{
    // An empty function selects the real rasterizer; a caller can pass its own to run the probe
    // without it.
    if (!rasterizer_) {
        rasterizer_ = [](QByteArray pdf, double dpi) { return rasterizePdf(std::move(pdf), dpi); };
    }
}

QByteArray EdgeRasterProbe::buildPage()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter and the writer before bytes is returned, since the PDF
        // is complete only once they have finished writing to the buffer.
        QPdfWriter writer(&buffer);
        // One unit of the painter is one point.
        writer.setResolution(72);
        // Set before the painter begins, because a layout changed later would not apply to the
        // page already started.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(kPageWidthMm, kPageHeightMm), QPageSize::Millimeter),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        QPainter painter;
        if (!painter.begin(&writer)) {
            throw std::runtime_error("the test page could not be laid out");
        }
        painter.setPen(Qt::black);
        const double margin = kMarginMm * kProbePointsPerMm;
        QFont title;
        title.setBold(true);
        title.setPointSizeF(kProbeTitlePoints);
        QFont text;
        text.setPointSizeF(kProbeTextPoints);
        double y = probeLine(painter, title, QStringLiteral("Corvane Edge"), margin, margin) + kProbeGapPoints;
        for (const char *line : {"Rasterizer self-check", "protocol 1", "v1.0.0+8"}) {
            y = probeLine(painter, text, QString::fromLatin1(line), margin, y);
        }
        y += kProbeGapPoints;
        painter.fillRect(QRectF(margin, y, kProbeBarWidth, kProbeBarHeight), Qt::black);
        painter.end();
    }
    return bytes;
}

QCoro::Task<EdgeRasterProbeResult> EdgeRasterProbe::run()
{
    QElapsedTimer clock;
    clock.start();
    Diagnostics::note(QStringLiteral("edge: raster probe start"));
    EdgeRasterProbeResult result;
    // Kept outside the try block so that success and failure share one reading of the clock before
    // they part.
    std::exception_ptr failure;
    QString failureText;
    try {
        const QByteArray pdf = buildPage();
        result.pdfBytes = pdf.size();
        auto rasterizing = rasterizer_(pdf, kDpi);
        const std::vector<QImage> pages = co_await std::move(rasterizing);
        for (const QImage &page : pages) {
            ++result.pages;
            // A null image still counts as a page but adds 0 bytes, which is why ok below asks for
            // both a page and pixels.
            result.pixelBytes += page.sizeInBytes();
            // With several pages, the size reported is that of the last one.
            result.width = page.width();
            result.height = page.height();
        }
    } catch (const PrintTimeout &timeout) {
        failure = std::current_exception();
        // The cast drops fractions of a second: a limit of 2500 ms reads "Timed out after 2 s".
        failureText = QStringLiteral("Timed out after %1 s: %2")
                          .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout.duration).count())
                          .arg(kProbeTimeoutText);
    } catch (const std::exception &e) {
        failure = std::current_exception();
        failureText = QString::fromUtf8(e.what());
    } catch (...) {
        failure = std::current_exception();
        failureText = QStringLiteral("unknown failure");
    }
    result.elapsedMs = clock.elapsed();
    if (failure) {
        Diagnostics::record(failure, QStringLiteral("edge-raster-probe"));
        // Starts from a blank result, so counts gathered before the failure, such as the PDF's
        // size, are not reported beside the error.
        EdgeRasterProbeResult failed;
        failed.elapsedMs = result.elapsedMs;
        failed.error = failureText;
        co_return failed;
    }
    result.ok = result.pages >= 1 && result.pixelBytes > 0;
    Diagnostics::note(QStringLiteral("edge: raster probe %1 — %2 page(s), %3B in %4ms")
                          .arg(result.ok ? QStringLiteral("ok") : QStringLiteral("produced nothing"))
                          .arg(result.pages)
                          .arg(result.pixelBytes)
                          .arg(result.elapsedMs));
    co_return result;
}

} // namespace corvane
