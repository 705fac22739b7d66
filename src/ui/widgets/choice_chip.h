#pragma once

// A selectable chip of the register's dialogs: a bold first line and an optional second line,
// at least kTouchTarget high, filled in its colour when selected and outlined otherwise (or, in
// the tinted look, tinted with a check before its title).
// Enter, Return and Space press it when it has the focus. The focus is a navy ring drawn
// outside the chip, a gap away from it, so that it never reads as the choice (which is the
// chip's own fill and border); while focused the chip drops its border, so the ring is its one
// outline.

#include "ui/theme/focus_ring.h"

#include <QColor>
#include <QPushButton>

class QLabel;
class QVariantAnimation;

namespace corvane {

class ChoiceChip : public QPushButton {
    Q_OBJECT
public:
    enum class Look {
        filled, // selected: filled in the colour, white text (options dialog)
        tinted, // selected: tinted in the colour, a check before the title, coloured text (reasons)
    };

    ChoiceChip(const QString &title, const QString &subtitle, QColor colour, Look look, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    // Room around the chip's body for the focus ring: the ring's width and its gap.
    static constexpr int kRingWidth = kFocusRingWidth;
    static constexpr int kRingRoom = kFocusRingRoom;
    static constexpr int kRingGap = kRingRoom - kRingWidth;

    QColor colour_;
    Look look_;
    bool selected_ = false;
    qreal progress_ = 0; // 0: the look of a chip not selected, 1: selected
    QVariantAnimation *change_ = nullptr;
    QLabel *title_;
    QLabel *subtitle_ = nullptr;
    QLabel *check_ = nullptr; // the tinted look's mark of the choice
};

} // namespace corvane
