#pragma once

// Where a widget draws: the first and last columns of its picture (device pixels) whose colour
// stands out from its ground (its top-left pixel). {width, -1} when nothing does.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace corvane::test {

inline std::pair<int, int> inkColumns(QWidget *widget)
{
    const QImage face = widget->grab().toImage();
    const QColor ground = face.pixelColor(0, 0);
    int first = face.width();
    int last = -1;
    for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) {
            const QColor pixel = face.pixelColor(x, y);
            if (std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) + std::abs(pixel.blue() - ground.blue()) +
                    std::abs(pixel.alpha() - ground.alpha()) > 120) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

// How far the letters `text` draws stand from `box` before them in reading order (a back arrow
// before a title): from the box's end to the nearest letter, right to left in a right-to-left
// window. Negative when they overlap; `where` tells both spans.
inline int inkGapAfter(QWidget *box, QWidget *text, QString *where = nullptr)
{
    const auto [first, last] = inkColumns(text);
    const qreal ratio = text->devicePixelRatioF();
    QWidget *window = text->window();
    const int inkLeft = text->mapTo(window, QPoint(int(first / ratio), 0)).x();
    const int inkRight = text->mapTo(window, QPoint(int(last / ratio), 0)).x();
    const QRect boxRect(box->mapTo(window, QPoint(0, 0)), box->size());
    if (where) {
        *where = QStringLiteral("letters %1..%2, box %3..%4").arg(inkLeft).arg(inkRight).arg(boxRect.left()).arg(boxRect.right());
    }
    if (last < first) {
        return 0;
    }
    return text->isRightToLeft() ? boxRect.left() - inkRight - 1 : inkLeft - boxRect.right() - 1;
}

} // namespace corvane::test
