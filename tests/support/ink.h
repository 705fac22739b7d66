#pragma once

// What a widget's pixels show: where its ink lies, the glyphs of a line, and which way a drawn
// chevron or arrow points (its tip is the column its middle rows reach, beside the ends of its
// arms). For layout checks that look at the screen rather than at the widgets' settings.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace corvane::test {

// Right (true) or left (false) for the ink inside `area` of `image`; none when there is no ink
// or the shape leans neither way.
inline std::optional<bool> pointsRight(const QImage &image, const QRect &area, const std::function<bool(const QColor &)> &ink)
{
    int top = -1;
    int bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (ink(image.pixelColor(x, y))) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    if (top < 0 || bottom - top < 2) {
        return std::nullopt;
    }
    const int third = (bottom - top + 1) / 3;
    double middle = 0;
    double ends = 0;
    int middleCount = 0;
    int endCount = 0;
    for (int y = top; y <= bottom; ++y) {
        const bool inMiddle = y >= top + third && y <= bottom - third;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!ink(image.pixelColor(x, y))) {
                continue;
            }
            (inMiddle ? middle : ends) += x;
            ++(inMiddle ? middleCount : endCount);
        }
    }
    if (middleCount == 0 || endCount == 0) {
        return std::nullopt;
    }
    middle /= middleCount;
    ends /= endCount;
    if (std::abs(middle - ends) < 0.5) {
        return std::nullopt;
    }
    return middle > ends;
}

// The columns of `area` holding ink, cut into the runs between blank gaps of at least `gap`
// columns, left to right: the glyphs (or words) of a line.
inline std::vector<QRect> inkRuns(const QImage &image, const QRect &area, const std::function<bool(const QColor &)> &ink, int gap = 3)
{
    std::vector<QRect> runs;
    int start = -1;
    int blank = 0;
    for (int x = area.left(); x <= area.right() + gap; ++x) {
        bool any = false;
        for (int y = area.top(); x <= area.right() && y <= area.bottom() && !any; ++y) {
            any = ink(image.pixelColor(x, y));
        }
        if (any) {
            start = start < 0 ? x : start;
            blank = 0;
        } else if (start >= 0 && ++blank >= gap) {
            runs.push_back(QRect(QPoint(start, area.top()), QPoint(x - blank, area.bottom())));
            start = -1;
        }
    }
    return runs;
}

// The bounds of what `widget` draws that differs from its corner pixel (its ground), in its own
// coordinates; empty when it draws nothing on it.
inline QRect inkBounds(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QColor ground = image.pixelColor(0, 0);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 120) {
                bounds |= QRect(int(x / ratio), int(y / ratio), 1, 1);
            }
        }
    }
    return bounds;
}

} // namespace corvane::test
