/*
 * Lays items out row by row in equal tiles of a fixed aspect ratio. place() does the arithmetic
 * for both measuring and positioning: heightForWidth() calls it without applying, setGeometry()
 * with, so the reported height matches the layout.
 */
#include "ui/widgets/tile_grid_layout.h"

#include <QWidget>

#include <cmath>

namespace corvane {

TileGridLayout::TileGridLayout(int columns, int maxTileWidth, double aspect, int spacing, QWidget *parent)
    : ItemListLayout(parent), columns_(columns), maxTileWidth_(maxTileWidth), aspect_(aspect), spacing_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// For example, width 1000, maximum 200 and spacing 10 give ceil(1010 / 210) = 5 columns, each 192
// wide.
int TileGridLayout::columnsFor(int width) const
{
    if (columns_ > 0) {
        return columns_;
    }
    // As many columns as keep every tile at most maxTileWidth_ wide.
    const int cols = int(std::ceil(double(width + spacing_) / double(maxTileWidth_ + spacing_)));
    // At least one column, since place() divides by this count.
    return std::max(1, cols);
}

int TileGridLayout::place(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    // With no rows the formula at the end would subtract one spacing.
    if (items_.empty()) {
        return m.top() + m.bottom();
    }
    const int cols = columnsFor(area.width());
    const double tileWidth = std::max(1.0, double(area.width() - spacing_ * (cols - 1)) / cols);
    const int tileHeight = int(std::lround(tileWidth / aspect_));
    // Rounds up: 7 items in 3 columns need 3 rows.
    const int rows = int((items_.size() + std::size_t(cols) - 1) / std::size_t(cols));
    if (apply) {
        const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const int r = int(i) / cols;
            const int c = int(i) % cols;
            // Both edges are rounded from the exact position, so errors do not add up: width 100
            // in 3 columns without spacing gives tiles of 33, 34 and 33.
            const int left = int(std::lround(c * (tileWidth + spacing_)));
            const int right = int(std::lround(c * (tileWidth + spacing_) + tileWidth));
            QRect cell(area.left() + left, area.top() + r * (tileHeight + spacing_), right - left, tileHeight);
            if (rtl) {
                // Mirrors the cell within the area: in 0..99, a cell at 0..32 moves to 67.
                cell.moveLeft(area.left() + area.right() - cell.right());
            }
            items_[i]->setGeometry(cell);
        }
    }
    return m.top() + m.bottom() + rows * tileHeight + (rows - 1) * spacing_;
}

int TileGridLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize TileGridLayout::sizeHint() const
{
    const int width = columns_ > 0 ? columns_ * 120 : maxTileWidth_ * 3;
    return QSize(width, heightForWidth(width));
}

QSize TileGridLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right() + 40, m.top() + m.bottom());
}

void TileGridLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

} // namespace corvane
