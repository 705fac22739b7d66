/*
 * A frame that runs one stored action on a left click or a confirming key. Whether the action is
 * set decides everything: without it the constructor leaves cursor and focus policy alone, and
 * both event handlers pass their events to QFrame.
 */
#include "ui/widgets/tappable_frame.h"

#include "ui/theme/focus_ring.h"
#include "ui/theme/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace corvane {

TappableFrame::TappableFrame(std::function<void()> open, QWidget *parent) : QFrame(parent), open_(std::move(open))
{
    setAttribute(Qt::WA_StyledBackground);
    if (open_) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
}

void TappableFrame::useRowLook()
{
    // The style sheet selects on this property, which child labels lack, so it is set before the
    // sheet is applied.
    setProperty("tappableRow", true);
    setStyleSheet(QStringLiteral("QFrame[tappableRow=\"true\"] { background: white; }"
                                 " QFrame[tappableRow=\"true\"]:focus { background: %1; }")
                      .arg(palette::rowTint.name()));
}

void TappableFrame::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the frame does not count, so dragging off it cancels the tap.
    if (open_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open_();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void TappableFrame::paintEvent(QPaintEvent *event)
{
    // The base paints first so that the ring lies on top.
    QFrame::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        paintFocusRing(painter, rect(), focusRingRadius(this));
    }
}

void TappableFrame::keyPressEvent(QKeyEvent *event)
{
    if (open_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        open_();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace corvane
