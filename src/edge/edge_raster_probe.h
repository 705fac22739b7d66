#pragma once

// The raster probe: a self-check of this machine's PDF rasteriser, the service that turns
// receipts into printer pixels. It lays out a small test page, rasterises it at printer
// resolution and tells what came out and how long it took. It prints nothing and writes no file.

#include "core/json.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

struct EdgeRasterProbeResult {
    bool ok = false;
    int pages = 0;
    qint64 pdfBytes = 0;
    qint64 pixelBytes = 0;
    int width = 0;
    int height = 0;
    qint64 elapsedMs = 0;
    std::optional<QString> error;

    // {"ok", "pages", "pdf_bytes", "pixel_bytes", "width", "height", "elapsed_ms", "error" when set}
    Json toJson() const;
};

class EdgeRasterProbe {
public:
    // Printer resolution of the probe.
    static constexpr double kDpi = 203;
    // Test page: 80 x 60 mm with a margin of 4 mm.
    static constexpr double kPageWidthMm = 80;
    static constexpr double kPageHeightMm = 60;
    static constexpr double kMarginMm = 4;
    static constexpr int kRasterTimeoutSeconds = 15;

    // Every page of a PDF at a resolution, RGBA; fails with PrintTimeout when the rasteriser
    // stays silent past its time limit.
    using Rasterizer = std::function<QCoro::Task<std::vector<QImage>>(QByteArray pdf, double dpi)>;

    // The till's rasteriser when none is given.
    explicit EdgeRasterProbe(Rasterizer rasterizer = {});

    // Never fails: a failure is the result's error.
    QCoro::Task<EdgeRasterProbeResult> run();
    // The bytes of the test PDF.
    static QByteArray buildPage();

private:
    Rasterizer rasterizer_;
};

} // namespace corvane
