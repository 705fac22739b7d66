/*
 * Draws a choice button as a bold title with an optional second line, both child labels in the
 * button's own layout rather than button text. Selection, look and colour feed a single styling
 * step, run once at construction and again when the selection flips. A click does not select the
 * chip here; that takes a call to setSelected.
 */
#include "ui/register/choice_chip.h"

#include "ui/register/register_style.h"
#include "ui/widgets/labels.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {
const QColor kIdleBorder(0xE2, 0xE2, 0xE6);
const QColor kIdleText(0x22, 0x30, 0x3E);
const QColor kIdleFill(0xF5, 0xF5, 0xF5);

} // namespace

ChoiceChip::ChoiceChip(const QString &title, const QString &subtitle, QColor colour, Look look, QWidget *parent)
    : QPushButton(parent), colour_(colour), look_(look)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(2);
    title_ = plainLabel(this, false);
    // Lets presses on the label reach the button beneath it; otherwise the text would be a dead
    // area.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setText(title);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    layout->addWidget(title_);
    if (!subtitle.isEmpty()) {
        subtitle_ = plainLabel(this, false);
        subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
        subtitle_->setText(subtitle);
        // Keeps the second line left to right even when the interface runs right to left.
        subtitle_->setLayoutDirection(Qt::LeftToRight);
        QFont small = subtitle_->font();
        small.setPixelSize(12);
        small.setWeight(QFont::DemiBold);
        subtitle_->setFont(small);
        layout->addWidget(subtitle_);
    }
    // The button has no text of its own to announce, so a title "A" with subtitle "B" is given as
    // "A, B".
    setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    restyle();
}

void ChoiceChip::setSelected(bool selected)
{
    if (selected_ != selected) {
        selected_ = selected;
        restyle();
    }
}

QSize ChoiceChip::sizeHint() const
{
    // Measured from the layout because QPushButton's own hint would look at its empty text.
    QSize size = layout()->sizeHint();
    return QSize(qMax(size.width(), kTouchTarget), qMax(size.height(), kTouchTarget));
}

void ChoiceChip::keyPressEvent(QKeyEvent *event)
{
    // Accepting the key keeps Enter from going on to a dialog's default button. The click follows
    // animateClick's short delay, after this handler has returned.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void ChoiceChip::restyle()
{
    QString fill;
    QString border;
    QColor text;
    QColor sub;
    if (selected_ && look_ == Look::filled) {
        fill = colour_.name();
        border = QStringLiteral("2px solid %1").arg(colour_.name());
        text = Qt::white;
        sub = withAlpha(Qt::white, 0.85);
    } else if (selected_) {
        // The tint goes through cssRgba because name() drops the alpha.
        fill = cssRgba(withAlpha(colour_, 0.12));
        border = QStringLiteral("1.5px solid %1").arg(colour_.name());
        text = colour_;
        sub = colour_;
    } else {
        fill = look_ == Look::filled ? QStringLiteral("white") : kIdleFill.name();
        border = QStringLiteral("1px solid %1").arg(look_ == Look::filled ? kIdleBorder.name() : QStringLiteral("#EEEEEE"));
        text = kIdleText;
        sub = colour_;
    }
    // The focus rule replaces the border in each state, selected or not.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; border: %2; border-radius: 12px; padding: 0; }"
                                 " QPushButton:focus { border: 2px solid %3; }")
                      .arg(fill, border, QStringLiteral("#043A63")));
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssRgba(text)));
    if (subtitle_) {
        subtitle_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssRgba(sub)));
    }
    title_->setFont([this] {
        QFont f = title_->font();
        f.setBold(true);
        return f;
    }());
}

} // namespace corvane
