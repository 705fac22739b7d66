/*
 * Shows queued texts one after another over the bottom edge of a window. show() adds to the queue
 * and showNext() takes the head, places the box and starts the timer, whose timeout hides the box
 * and calls showNext() again. An empty queue ends the chain until the next show().
 */
#include "ui/app/messenger.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace corvane {

namespace {
// A QPointer turns null when the messenger is destroyed, so later messages are dropped instead of
// reaching a dead widget.
QPointer<Messenger> &current()
{
    static QPointer<Messenger> messenger;
    return messenger;
}
constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;
} // namespace

Messenger::Messenger(QWidget *window) : QWidget(window), label_(new QLabel(this)), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("floating_message"));
    setAttribute(Qt::WA_StyledBackground);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(label_);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this]() {
        hide();
        showNext();
    });
    window->installEventFilter(this);
    hide();
}

void Messenger::show(const QString &text, const QColor &background)
{
    queue_.enqueue({text, background});
    // An active timer means a message is up and its timeout will fetch this one: of two texts sent
    // together, the second appears after 4000 ms.
    if (!timer_->isActive()) {
        showNext();
    }
}

QString Messenger::currentText() const
{
    return isVisible() ? label_->text() : QString();
}

void Messenger::showNext()
{
    if (queue_.isEmpty()) {
        return;
    }
    const Item item = queue_.dequeue();
    label_->setText(item.text);
    setStyleSheet(QStringLiteral("QWidget#floating_message { background: %1; border-radius: 8px; }"
                                 "QLabel { color: white; }")
                      .arg(item.background.name()));
    place();
    QWidget::show();
    raise();
    timer_->start(kShowMs);
}

void Messenger::place()
{
    QWidget *window = parentWidget();
    // A window 400 wide gives 400 - 32 = 368, one of 1000 gives the cap of 560; below 152 the
    // floor of 120 holds.
    const int width = qMin(kMaxWidth, window->width() - 2 * kMargin);
    setFixedWidth(qMax(width, 120));
    adjustSize();
    move((window->width() - this->width()) / 2, window->height() - height() - kMargin);
}

bool Messenger::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

Messenger *corvaneMessenger()
{
    return current();
}

void setCorvaneMessenger(Messenger *messenger)
{
    current() = messenger;
}

void showFloatingMessage(const QString &text, const QColor &background)
{
    if (Messenger *messenger = corvaneMessenger()) {
        messenger->show(text, background);
    }
}

} // namespace corvane
