#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace corvane {

// Panels side by side from `wideFrom` pixels of width, else one vertically scrolling column
// with a 1-pixel divider after the first panel. The arrangement is chosen again whenever the
// width crosses the threshold. In the column a panel is as high as its content needs when that
// is more than its narrow height (nothing overlaps, nothing is cut, no panel scrolls inside the
// scrolling column), measured again whenever the panel or the column asks for a new layout.
class ResponsivePanels : public QWidget {
    Q_OBJECT
public:
    struct Panel {
        QWidget *widget = nullptr;
        // Wide: share of the free width (0 with a fixed width).
        int stretch = 1;
        // Wide: a fixed width, or 0.
        int fixedWidth = 0;
        // Narrow: the panel's height in the column.
        int narrowHeight = 400;
        // Narrow: the height the panel's content needs at its width (none: the narrow height).
        std::function<int()> narrowNeeds = {};
    };

    ResponsivePanels(int wideFrom, std::vector<Panel> panels, QWidget *parent = nullptr);
    bool isWide() const { return wide_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arrange(bool wide);
    // Narrow: each panel's height again.
    void fitHeights();

    int wideFrom_;
    std::vector<Panel> panels_;
    QWidget *holder_ = nullptr;
    bool wide_ = true;
};

} // namespace corvane
