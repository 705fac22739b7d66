/*
 * Draws small vector icons in a colour chosen by the caller. The two icon functions wrap an
 * outline in a one-path SVG document, and an icon engine renders that document afresh for each
 * requested size, directly or into a pixmap. The check mark takes no part in this: it is stroked
 * straight onto the caller's painter.
 */
#include "ui/l10n/language_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>

namespace corvane {

namespace {

// 24 x 24 outlines.
constexpr const char *kTranslatePath =
    "M12.87 15.07l-2.54-2.51.03-.03c1.74-1.94 2.98-4.17 3.71-6.53H17V4h-7V2H8v2H1v1.99h11.17"
    "C11.5 7.92 10.44 9.75 9 11.35 8.07 10.32 7.3 9.19 6.69 8h-2c.73 1.63 1.73 3.17 2.98 4.56"
    "l-5.09 5.02L4 19l5-5 3.11 3.11.76-2.04zM18.5 10h-2L12 22h2l1.12-3h4.75L21 22h2l-4.5-12z"
    "m-2.62 7l1.62-4.33L19.12 17h-3.24z";
constexpr const char *kClosePath =
    "M19 6.41L17.59 5 12 10.59 6.41 5 5 6.41 10.59 12 5 17.59 6.41 19 12 13.41 17.59 19 19 17.59 13.41 12z";

// Draws one SVG path at any size, so the icon stays sharp at every scale.
class PathIconEngine : public QIconEngine {
public:
    // The colour name carries no alpha, so alpha travels separately as fill-opacity. The path is
    // inserted unescaped and must hold no quotes or markup.
    PathIconEngine(const char *path, const QColor &color)
        : svg_(QByteArrayLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path fill=\"")
               + color.name(QColor::HexRgb).toLatin1() + QByteArrayLiteral("\" fill-opacity=\"")
               + QByteArray::number(color.alphaF()) + QByteArrayLiteral("\" d=\"") + QByteArray(path)
               + QByteArrayLiteral("\"/></svg>"))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QSvgRenderer renderer(svg_);
        painter->save();
        if (mode == QIcon::Disabled) {
            // Multiplies the opacity already set, so a painter at 0.5 draws a disabled icon at
            // 0.19.
            painter->setOpacity(painter->opacity() * 0.38);
        }
        renderer.render(painter, rect);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap has undefined content, so it is cleared before the icon is drawn over it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new PathIconEngine(*this); }

private:
    // Just the document is stored, since a QSvgRenderer cannot be copied and clone() relies on the
    // copy constructor.
    QByteArray svg_;
};

} // namespace

QIcon translateIcon(const QColor &color)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new PathIconEngine(kTranslatePath, color));
}

QIcon closeIcon(const QColor &color)
{
    return QIcon(new PathIconEngine(kClosePath, color));
}

void paintCheckMark(QPainter &painter, const QRectF &box, const QColor &color)
{
    // Both axes scale by the width, so the mark keeps its shape and the box height is ignored. A
    // width of 48 gives s = 2, a start at (10, 25) from the corner and a pen 5.2 wide.
    const qreal s = box.width() / 24.0;
    QPainterPath path;
    path.moveTo(box.left() + 5 * s, box.top() + 12.5 * s);
    path.lineTo(box.left() + 10 * s, box.top() + 17 * s);
    path.lineTo(box.left() + 19 * s, box.top() + 7.5 * s);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace corvane
