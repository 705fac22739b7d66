#pragma once

#include "ui/widgets/item_list_layout.h"

namespace corvane {

// Lays its items out as a grid of equal tiles: `columns` a row when it is above 0, else as many
// columns as fit with tiles at most `maxTileWidth` wide; each tile's height is its width divided
// by `aspect` (width to height). Height follows width.
class TileGridLayout : public ItemListLayout {
public:
    TileGridLayout(int columns, int maxTileWidth, double aspect, int spacing, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    int columnsFor(int width) const;

private:
    int place(const QRect &rect, bool apply) const;

    int columns_;
    int maxTileWidth_;
    double aspect_;
    int spacing_;
};

} // namespace corvane
