/*
 * Draws a three-quarter arc that turns for as long as the widget is visible. The animation feeds
 * angle_ and asks for a repaint, and paintEvent draws from that angle; showing and hiding start
 * and stop it, so a hidden spinner costs no ticks.
 */
#include "ui/widgets/busy_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace corvane {

namespace {
constexpr int kTurnMs = 900;
constexpr int kArcDegrees = 270;
} // namespace

BusySpinner::BusySpinner(int size, QColor colour, QWidget *parent)
    : QWidget(parent), colour_(colour), turn_(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    turn_->setStartValue(0.0);
    turn_->setEndValue(360.0);
    turn_->setDuration(kTurnMs);
    // Loops without end; 360 and 0 are the same angle, so the restart does not jump.
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        angle_ = v.toReal();
        update();
    });
}

void BusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    turn_->start();
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    turn_->stop();
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An eighth of the width, at least 2: size 24 gives 3, size 12 gives 2.
    const qreal pen = qMax(2.0, width() / 8.0);
    painter.setPen(QPen(colour_, pen, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    // drawArc counts in sixteenths of a degree, counter-clockwise, so the minus sign makes it turn
    // clockwise.
    painter.drawArc(box, int(-angle_ * 16), kArcDegrees * 16);
}

} // namespace corvane
