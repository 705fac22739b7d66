/*
 * Replays recorded paint steps, in the order given, onto a one-page PDF held in memory and returns
 * its bytes.
 */
#include "ui/receipt/roll_composer.h"

#include <QPageSize>

#include <stdexcept>

namespace corvane::roll {

QByteArray paintRollPdf(const QSizeF &page, const std::vector<PaintOp> &ops)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfDpi);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // QPdfWriter writes the page in whole points.
    writer.setPageSize(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter;
    if (!painter.begin(&writer)) {
        throw std::runtime_error("receipt: the PDF cannot be started");
    }
    painter.setRenderHint(QPainter::Antialiasing);
    for (const PaintOp &op : ops) {
        op(painter);
    }
    // Ending the painter writes the closing part of the PDF into `bytes`; returned earlier, the
    // document would be incomplete.
    painter.end();
    return bytes;
}

} // namespace corvane::roll
