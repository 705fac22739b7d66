#include "ui/widgets/dialog_frame.h"

#include "ui/theme/theme.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace corvane {

namespace {
constexpr int kDialogFrameCardRadius = 18;
} // namespace

DialogFrame::DialogFrame(QWidget *parent, Placement placement, bool dismissOnOutsideTap)
    : QDialog(parent), placement_(placement), dismissOnOutsideTap_(dismissOnOutsideTap), cardColour_(palette::surface),
      scrimColour_(palette::scrim)
{
    setModal(true);
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("dialogFrameCard"));
    styleCard();
    card_->setAutoFillBackground(false);
    cardLayout_ = new QVBoxLayout(card_);

    auto *outer = new QGridLayout(this);
    if (parent) {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        // A sheet stands at the bottom, as far from the window's edge as from its sides: its
        // last row is never at the very edge of the screen.
        outer->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
        outer->addWidget(card_, 0, 0, placement == Placement::bottomSheet ? Qt::AlignHCenter | Qt::AlignBottom
                                                                          : Qt::AlignCenter);
    } else {
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(card_, 0, 0);
    }
}

DialogFrame::~DialogFrame()
{
    // Its questions go while it is whole: destroyed with it, their closing (and what listens to
    // it: the floating message that may stand in one) would meet a half-destroyed window.
    withdrawQuestions();
}

void DialogFrame::withdraw()
{
    if (isVisible()) {
        done(kWithdrawn);
    }
}

void DialogFrame::withdrawQuestions()
{
    for (DialogFrame *question : findChildren<DialogFrame *>()) {
        if (question->isWindow() && question->isVisible()) {
            question->withdraw();
        }
    }
}

void DialogFrame::done(int result)
{
    withdrawQuestions();
    QDialog::done(result);
}

void DialogFrame::setCardColour(const QColor &colour)
{
    cardColour_ = colour;
    styleCard();
}

void DialogFrame::setScrimColour(const QColor &colour)
{
    scrimColour_ = colour;
    update();
}

void DialogFrame::styleCard()
{
    const QString radius = QStringLiteral("border-radius: %1px;").arg(kDialogFrameCardRadius);
    card_->setStyleSheet(QStringLiteral("QFrame#dialogFrameCard { background: %1; %2 }").arg(cardColour_.name(), radius));
}

void DialogFrame::setCardMaximumSize(int width, int height)
{
    maxWidth_ = width;
    maxHeight_ = height;
    card_->setMaximumSize(width, height);
}

void DialogFrame::cover()
{
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner) {
        return;
    }
    const QRect area(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    backdrop_ = owner->grab();
    if (owner_ != owner) {
        if (owner_) {
            owner_->removeEventFilter(this);
        }
        owner_ = owner;
        owner->installEventFilter(this);
    }
    setGeometry(area);
    card_->setMaximumSize(qMin(maxWidth_, area.width() - 2 * kCardMargin), qMin(maxHeight_, area.height() - 2 * kCardMargin));
}

void DialogFrame::refreshBackdrop()
{
    if (owner_ && isVisible()) {
        backdrop_ = owner_->grab();
        update();
    }
}

bool DialogFrame::eventFilter(QObject *watched, QEvent *event)
{
    // Something of the window behind was drawn anew: the picture follows a moment later (at
    // most once in that moment, so an animation behind costs a few pictures a second).
    if (watched == owner_ && event->type() == QEvent::UpdateRequest && isVisible() && parentWidget()) {
        if (!backdropTimer_) {
            backdropTimer_ = new QTimer(this);
            backdropTimer_->setSingleShot(true);
            backdropTimer_->setInterval(kBackdropRefreshMs);
            connect(backdropTimer_, &QTimer::timeout, this, &DialogFrame::refreshBackdrop);
        }
        if (!backdropTimer_->isActive()) {
            backdropTimer_->start();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void DialogFrame::setVisible(bool visible)
{
    const bool closing = !visible && isVisible();
    // The size and place are set before the window is mapped: a window manager places a new
    // dialog itself and keeps later moves of it to its own rules.
    if (visible && !isVisible()) {
        cover();
        QWidget *focused = QApplication::focusWidget();
        opener_ = focused && owner_ && focused->window() == owner_ ? focused : nullptr;
        // Qt makes the first button of a dialog its default (often Close or Cancel), which Enter
        // then presses from any control that leaves Enter alone (a text field), dropping what was
        // entered. A focused button takes Enter itself (the till's Enter filter presses it); a
        // button the dialog means for Enter is set default on purpose and stays so.
        for (QPushButton *button : findChildren<QPushButton *>()) {
            if (!button->isDefault()) {
                button->setAutoDefault(false);
            }
        }
    }
    QDialog::setVisible(visible);
    if (closing) {
        giveKeyboardBack();
    }
}

namespace {

// `owner`, the window a dialog covered, takes the keyboard back unless another dialog covers it
// now: it is activated when the window system's focus is elsewhere (QApplication's active
// window can still name it while the closed dialog's own window has the focus, which goes to
// nothing when that window is destroyed), and `opener` takes the keyboard when the window's own
// control has gone.
void handKeyboardBack(const QPointer<QWidget> &owner, const QPointer<QWidget> &opener)
{
    if (!owner || !owner->isVisible()) {
        return;
    }
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != owner && modal->isVisible()) {
        return;
    }
    if (owner->windowHandle() && QGuiApplication::focusWindow() != owner->windowHandle()) {
        owner->activateWindow();
    }
    QWidget *focus = owner->focusWidget();
    if ((!focus || !focus->isVisible()) && opener && opener->isVisible() && opener->isEnabled()) {
        opener->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace

void DialogFrame::giveKeyboardBack()
{
    if (!parentWidget() || !owner_) {
        return;
    }
    // Once the closing has run its course (what its answer opens next, another dialog over the
    // window, keeps the keyboard), and again once the dialog has been destroyed.
    const QPointer<QWidget> owner = owner_;
    const QPointer<QWidget> opener = opener_;
    QTimer::singleShot(0, owner, [owner, opener]() { handKeyboardBack(owner, opener); });
    if (!handsBackWhenDestroyed_) {
        handsBackWhenDestroyed_ = true;
        connect(this, &QObject::destroyed, owner, [owner, opener]() {
            QTimer::singleShot(0, owner, [owner, opener]() { handKeyboardBack(owner, opener); });
        });
    }
}

void DialogFrame::showEvent(QShowEvent *event)
{
    cover();
    QDialog::showEvent(event);
}

void DialogFrame::paintEvent(QPaintEvent *)
{
    if (!parentWidget()) {
        return;
    }
    QPainter painter(this);
    if (!backdrop_.isNull()) {
        painter.drawPixmap(0, 0, backdrop_);
    }
    painter.fillRect(rect(), scrimColour_);
}

void DialogFrame::mousePressEvent(QMouseEvent *event)
{
    if (parentWidget() && !card_->geometry().contains(event->position().toPoint())) {
        event->accept();
        if (dismissOnOutsideTap_) {
            reject();
        }
        return;
    }
    // A sheet follows a finger that drags it down from anywhere but its controls.
    if (placement_ == Placement::bottomSheet && dismissOnOutsideTap_ && event->button() == Qt::LeftButton) {
        dragFrom_ = int(event->position().y());
        cardTop_ = card_->y();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void DialogFrame::mouseMoveEvent(QMouseEvent *event)
{
    if (dragFrom_) {
        card_->move(card_->x(), cardTop_ + std::max(0, int(event->position().y()) - *dragFrom_));
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void DialogFrame::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragFrom_) {
        // Dragged down far enough it closes with nothing, as a tap outside does; else it
        // settles back.
        const int down = int(event->position().y()) - *dragFrom_;
        dragFrom_.reset();
        event->accept();
        if (down >= std::max(kDragToClose, card_->height() / 4)) {
            reject();
            return;
        }
        card_->move(card_->x(), cardTop_);
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

} // namespace corvane
