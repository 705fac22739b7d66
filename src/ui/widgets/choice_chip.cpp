#include "ui/widgets/choice_chip.h"

#include "ui/theme/focus_ring.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace corvane {

ChoiceChip::ChoiceChip(const QString &title, const QString &subtitle, QColor colour, Look look, QWidget *parent)
    : QPushButton(parent), colour_(colour), look_(look)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14 + kRingRoom, 8 + kRingRoom, 14 + kRingRoom, 8 + kRingRoom);
    layout->setSpacing(2);
    title_ = plainLabel(this, false);
    title_->setObjectName(QStringLiteral("titleLabel"));
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setText(title);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    if (look_ == Look::tinted) {
        // A tinted chip marks its choice with a check, so that it never reads as the focus
        // ring (both in the chip's colour when that is navy).
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        check_ = iconLabel(appIcon(QStringLiteral("check"), colour_), 16, this);
        check_->setObjectName(QStringLiteral("checkMark"));
        check_->setAttribute(Qt::WA_TransparentForMouseEvents);
        check_->hide();
        row->addWidget(check_);
        row->addWidget(title_, 1);
        layout->addLayout(row);
    } else {
        layout->addWidget(title_);
    }
    if (!subtitle.isEmpty()) {
        subtitle_ = plainLabel(this, false);
        subtitle_->setObjectName(QStringLiteral("subtitleLabel"));
        subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
        subtitle_->setText(subtitle);
        subtitle_->setLayoutDirection(Qt::LeftToRight);
        QFont small = subtitle_->font();
        small.setPixelSize(12);
        small.setWeight(QFont::DemiBold);
        subtitle_->setFont(small);
        layout->addWidget(subtitle_);
    }
    setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    change_ = new QVariantAnimation(this);
    change_->setDuration(120);
    connect(change_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        progress_ = value.toReal();
        restyle();
    });
    restyle();
}

void ChoiceChip::setSelected(bool selected)
{
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    if (check_) {
        check_->setVisible(selected);
    }
    // The look moves between its two states over 120 ms (at once while hidden).
    const qreal target = selected ? 1.0 : 0.0;
    if (!isVisible()) {
        change_->stop();
        progress_ = target;
        restyle();
        return;
    }
    change_->stop();
    change_->setStartValue(progress_);
    change_->setEndValue(target);
    change_->start();
}

QSize ChoiceChip::sizeHint() const
{
    QSize size = layout()->sizeHint();
    return QSize(qMax(size.width(), kTouchTarget + 2 * kRingRoom), qMax(size.height(), kTouchTarget + 2 * kRingRoom));
}

void ChoiceChip::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void ChoiceChip::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    // Dashed: a chosen chip is marked by its solid fill and edge, and a focused one must never
    // read as chosen.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette::secondary, kRingWidth);
    pen.setDashPattern({2.0, 1.5}); // in pen widths: 4 px dashes, 3 px gaps
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal half = kRingWidth / 2.0;
    const QRectF ring = QRectF(rect()).adjusted(half, half, -half, -half);
    const qreal radius = std::min<qreal>(12 + kRingGap + half, std::min(ring.width(), ring.height()) / 2);
    painter.drawRoundedRect(ring, radius, radius);
}

namespace {
QColor mix(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}
} // namespace

void ChoiceChip::restyle()
{
    // The two looks, and the blend between them at progress_ (0: not selected, 1: selected).
    const bool filled = look_ == Look::filled;
    const QColor idleFill = filled ? QColor(Qt::white) : palette::placeholder;
    const QColor idleBorder = filled ? palette::chipBorder : palette::idleChipBorder;
    const QColor onFill = filled ? colour_ : withAlpha(colour_, 0.12);
    const QColor onText = filled ? QColor(Qt::white) : colour_;
    const QColor onSub = filled ? withAlpha(Qt::white, 0.85) : colour_;
    const qreal t = progress_;
    // The tinted look keeps its resting border: one in the chip's colour (navy) would read as the focus ring.
    const QString border = filled ? QStringLiteral("%1 solid %2").arg(t < 0.5 ? QStringLiteral("1px") : QStringLiteral("2px"),
                                                                       cssRgba(mix(idleBorder, colour_, t)))
                                  : QStringLiteral("1px solid %1").arg(cssRgba(idleBorder));
    // The body keeps its fill when focused and drops its border: the ring painted around it
    // (paintEvent) is its one outline.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; border: %2; border-radius: 12px; padding: 0; margin: %3px; }"
                                 " QPushButton:focus { outline: none; border-color: transparent; }")
                      .arg(cssRgba(mix(idleFill, onFill, t)), border)
                      .arg(kRingRoom));
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssRgba(mix(palette::onSurface, onText, t))));
    if (subtitle_) {
        subtitle_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssRgba(mix(colour_, onSub, t))));
    }
    title_->setFont([this] {
        QFont f = title_->font();
        f.setBold(true);
        return f;
    }());
}

} // namespace corvane
