/*
 * Turns text into a square grid of dark and light modules and paints that grid as a widget. The
 * constructor and setText() both go through encode(), and paintEvent() works only from the stored
 * grid, so a repaint encodes nothing. An empty optional stands for text that could not be encoded
 * and is painted as a message.
 */
#include "edge/edge_pairing_qr.h"

#include <QPainter>

#include <qrencode.h>

namespace corvane {

EdgePairingQr::EdgePairingQr(const QString &text, QWidget *parent) : QWidget(parent), modules_(encode(text))
{
    setObjectName(QStringLiteral("edgePairingQr"));
    setFixedSize(kBoxSize, kBoxSize);
}

std::optional<EdgeQrModules> EdgePairingQr::encode(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets libqrencode choose the smallest that fits. The result is null on failure;
    // otherwise it is owned here until QRcode_free below.
    QRcode *code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                                     QR_ECLEVEL_H);
    if (!code) {
        return std::nullopt;
    }
    EdgeQrModules modules;
    modules.size = code->width;
    modules.dark.reserve(qsizetype(code->width) * code->width);
    for (int i = 0; i < code->width * code->width; ++i) {
        // Bit 0 of a libqrencode module byte is the colour; the other bits describe the module's
        // role and are masked off.
        modules.dark.append((code->data[i] & 1) != 0);
    }
    QRcode_free(code);
    return modules;
}

void EdgePairingQr::setText(const QString &text)
{
    auto modules = encode(text);
    if (modules != modules_) {
        modules_ = std::move(modules);
        update();
    }
}

void EdgePairingQr::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!modules_ || modules_->size == 0) {
        painter.setPen(Qt::black);
        painter.drawText(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("QR unavailable — use the code below"));
        return;
    }
    // The side may be fractional: 45 modules give 216 / 45 = 4.8 pixels, so column 10 starts at 12
    // + 48 = 60.
    const qreal module = qreal(kBoxSize - 2 * kMargin) / modules_->size;
    for (int row = 0; row < modules_->size; ++row) {
        for (int column = 0; column < modules_->size; ++column) {
            if (modules_->dark.at(row * modules_->size + column)) {
                // Widened by half a pixel to the right and down, so neighbours leave no seam.
                painter.fillRect(QRectF(kMargin + column * module, kMargin + row * module, module + 0.5, module + 0.5),
                                 Qt::black);
            }
        }
    }
}

} // namespace corvane
