#include "ui/widgets/messenger.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace corvane {

namespace {
constexpr int kMargin = 16;
constexpr int kMessageMaxWidth = 560;
} // namespace

Messenger::Messenger(QWidget *window)
    : QWidget(window), label_(new QLabel(this)), actionButton_(new QPushButton(this)), timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("floating_message"));
    setAttribute(Qt::WA_StyledBackground);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(label_, 1);
    actionButton_->setObjectName(QStringLiteral("messengerAction"));
    actionButton_->setMinimumHeight(40);
    actionButton_->setCursor(Qt::PointingHandCursor);
    actionButton_->hide();
    layout->addWidget(actionButton_);
    connect(actionButton_, &QPushButton::clicked, this, [this]() {
        const auto run = std::exchange(actionRun_, {});
        hideCurrent();
        if (run) {
            run();
        }
    });
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this]() {
        hide();
        showNext();
    });
    window->installEventFilter(this);
    hide();
}

void Messenger::show(const QString &text, const QColor &background, std::optional<Action> action)
{
    queue_.enqueue({text, background, std::move(action)});
    if (!timer_->isActive()) {
        showNext();
    }
}

void Messenger::hideCurrent()
{
    timer_->stop();
    actionRun_ = {};
    hide();
    showNext();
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
                                 "QLabel { color: white; }"
                                 "QPushButton { color: white; background: transparent; border: 1px solid white;"
                                 " border-radius: 6px; padding: 4px 14px; font-weight: 700; }")
                      .arg(item.background.name()));
    actionButton_->setVisible(item.action.has_value());
    actionButton_->setText(item.action ? item.action->label : QString());
    actionRun_ = item.action ? item.action->run : std::function<void()>();
    place();
    QWidget::show();
    raise();
    if (!item.action) {
        timer_->start(kShowMs);
    }
}

void Messenger::place()
{
    QWidget *window = parentWidget();
    const int width = qMin(kMessageMaxWidth, window->width() - 2 * kMargin);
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

NotifierProvider<WidgetSlot<Messenger>> messengerProvider(QStringLiteral("messenger"));

Messenger *messengerOf(ProviderContainer &container)
{
    return container.read(messengerProvider);
}

void showFloatingMessage(ProviderContainer &container, const QString &text, const QColor &background)
{
    if (Messenger *messenger = messengerOf(container)) {
        messenger->show(text, background);
    }
}

} // namespace corvane
