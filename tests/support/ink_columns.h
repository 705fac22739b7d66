#pragma once

// Where a widget draws: the first and last columns of its picture (device pixels) whose colour
// stands out from its ground (its top-left pixel). {width, -1} when nothing does.

#include <QColor>
#include <QImage>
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

} // namespace corvane::test
