/*
 * A checkable button that paints itself as a sliding switch. QAbstractButton keeps the checked
 * state and handles input, while paintEvent() derives the track's colour and the thumb's side from
 * that state, the focus and the layout direction.
 */
#include "ui/widgets/switch_button.h"

#include "ui/theme/theme.h"

#include <QPainter>

namespace corvane {

namespace {
constexpr int kSwitchTrackWidth = 46;
constexpr int kSwitchTrackHeight = 26;
constexpr qreal kSwitchThumbInset = 3;
} // namespace

SwitchButton::SwitchButton(QWidget *parent, int width, int height) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(width, height);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    // The track keeps its size and is centred, so the rest of the widget is extra tap area: at 60
    // x 48 it starts at (7, 11).
    const QRectF track((width() - kSwitchTrackWidth) / 2.0, (height() - kSwitchTrackHeight) / 2.0, kSwitchTrackWidth,
                       kSwitchTrackHeight);
    const bool on = isChecked();
    painter.setPen(hasFocus() ? QPen(palette::secondary, 2) : Qt::NoPen);
    painter.setBrush(on ? palette::primary : palette::switchOff);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = track.height() - 2 * kSwitchThumbInset;
    // The thumb sits at the end the switch points to: the trailing end when on.
    const bool atRight = on == (layoutDirection() == Qt::LeftToRight);
    // With that track the thumb is 20 wide, at x = 10 on the left or 53 - 3 - 20 = 30 on the
    // right.
    const qreal x = atRight ? track.right() - kSwitchThumbInset - d : track.left() + kSwitchThumbInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + kSwitchThumbInset, d, d));
}

} // namespace corvane
