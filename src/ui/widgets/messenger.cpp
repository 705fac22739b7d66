#include "ui/widgets/messenger.h"

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWindow>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {

namespace {
constexpr int kMargin = 16;
constexpr int kMessageMaxWidth = 560;
// Beside a dialog's card, the narrowest a message gets: a table's detail at 1024 leaves 180,
// where a sentence took four lines; narrower, it goes over the card's top instead.
constexpr int kMessageMinWidth = 300;

// The relative luminance of a colour (0 black, 1 white).
qreal messageLuminance(const QColor &colour)
{
    const auto linear = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// The text colour of a message on `background`.
QColor messageTextColour(const QColor &background)
{
    // White reads on the till's dark and saturated colours; on a light one (amber, a pale green)
    // it falls under 3:1 and the dark text of the screens takes its place.
    const qreal whiteContrast = 1.05 / (messageLuminance(background) + 0.05);
    return whiteContrast < 3.0 ? palette::onSurface : QColor(Qt::white);
}
} // namespace

Messenger::Messenger(QWidget *window)
    : QWidget(window), label_(new QLabel(this)), actionButton_(new QPushButton(this)), timer_(new QTimer(this)),
      window_(window)
{
    setObjectName(QStringLiteral("floating_message"));
    setAttribute(Qt::WA_StyledBackground);
    // A tap on the message is not a tap on the dialog it stands in (which may close on one).
    setAttribute(Qt::WA_NoMousePropagation);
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
    // A dialog opened or closed while a message shows: the message follows the top window.
    connect(qApp, &QApplication::focusWindowChanged, this, [this]() {
        if (!isHidden()) {
            QTimer::singleShot(0, this, [this]() { followTopWindow(); });
        }
    });
    hide();
}

QWidget *Messenger::topWindow() const
{
    // The modal window on top, when it lies over the spot where messages show.
    QWidget *modal = QApplication::activeModalWidget();
    if (!window_ || !modal || modal == window_ || !modal->isVisible()) {
        return window_;
    }
    const QRect main(window_->mapToGlobal(QPoint(0, 0)), window_->size());
    const QRect over(modal->mapToGlobal(QPoint(0, 0)), modal->size());
    const QPoint spot(main.center().x(), main.bottom() - kMargin - 20);
    return over.contains(spot) && over.width() >= 2 * 120 ? modal : window_.data();
}

void Messenger::followTopWindow()
{
    QWidget *host = topWindow();
    if (!host || host == parentWidget() || !host->isVisible()) {
        return;
    }
    const bool shown = !isHidden();
    if (parentWidget()) {
        parentWidget()->removeEventFilter(this);
    }
    setParent(host);
    host->installEventFilter(this);
    if (shown) {
        place();
        QWidget::show();
        raise();
    }
}

void Messenger::show(const QString &text, const QColor &background, std::optional<Action> action)
{
    queue_.enqueue({text, background, std::move(action)});
    if (!timer_->isActive()) {
        showNext();
    }
}

void Messenger::showUntilWithdrawn(const QString &text, const QColor &background)
{
    queue_.enqueue({text, background, std::nullopt, true});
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

void Messenger::withdraw(const QString &text)
{
    queue_.removeIf([&text](const Item &item) { return item.text == text; });
    if (currentText() == text) {
        hideCurrent();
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
                                 "QLabel { color: %2; }"
                                 "QPushButton { color: %2; background: transparent; border: 1px solid %2;"
                                 " border-radius: 6px; padding: 4px 14px; font-weight: 700; }")
                      .arg(item.background.name(), messageTextColour(item.background).name()));
    actionButton_->setVisible(item.action.has_value());
    actionButton_->setText(item.action ? item.action->label : QString());
    actionRun_ = item.action ? item.action->run : std::function<void()>();
    followTopWindow();
    place();
    QWidget::show();
    raise();
    if (!item.action && !item.untilWithdrawn) {
        timer_->start(kShowMs);
    }
}

void Messenger::place()
{
    QWidget *window = parentWidget();
    // Moves `spot` off the window's buttons it covers: above them, or under them (`down`).
    const auto clearOfButtons = [this, window](QRect &spot, bool down) {
        for (int pass = 0; pass < 8; ++pass) {
            bool moved = false;
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
                if (isAncestorOf(button) || !button->isVisible() || button->visibleRegion().isEmpty()) {
                    continue;
                }
                const QRect covered(button->mapTo(window, QPoint(0, 0)), button->size());
                if (covered.intersects(spot)) {
                    if (down) {
                        spot.moveTop(covered.bottom() + 1 + kMargin / 2);
                    } else {
                        spot.moveBottom(covered.top() - kMargin);
                    }
                    moved = true;
                }
            }
            if (!moved) {
                break;
            }
        }
    };
    // As tall as its text wraps in the width it is given (adjustSize would take the height of
    // the text's own preferred width, and a narrow message would cut its last lines).
    const auto fitWidth = [this](int width) {
        setFixedWidth(width);
        QLayout *rows = layout();
        resize(width, rows->hasHeightForWidth() ? rows->totalHeightForWidth(width) : rows->totalSizeHint().height());
    };
    const int width = qMin(kMessageMaxWidth, window->width() - 2 * kMargin);
    fitWidth(qMax(width, 120));
    QRect spot((window->width() - this->width()) / 2, window->height() - height() - kMargin, this->width(), height());
    if (auto *frame = qobject_cast<DialogFrame *>(window); frame && frame->card() && frame->card()->isVisible()) {
        // Over a dialog the message keeps clear of its card (a total, a status, its buttons)
        // when the window has room below or above it.
        const QRect card(frame->card()->mapTo(window, QPoint(0, 0)), frame->card()->size());
        if (!card.intersects(spot)) {
            move(spot.topLeft());
            return;
        }
        if (card.top() - kMargin >= height() + kMargin) {
            spot.moveBottom(card.top() - kMargin);
            move(spot.topLeft());
            return;
        }
        // A card of the window's height: beside it, at the bottom of the wider margin (the
        // trailing one when they are alike).
        const int before = card.left();
        const int after = window->width() - 1 - card.right();
        const bool right = after > before || (after == before && !window->isRightToLeft());
        const int room = std::max(before, after) - 2 * kMargin;
        const int besideWidth = std::min(this->width(), room);
        if (room >= kMessageMinWidth) {
            fitWidth(besideWidth);
        }
        if (room >= kMessageMinWidth && height() <= window->height() - 2 * kMargin) {
            const int x = right ? card.right() + 1 + kMargin : card.left() - kMargin - this->width();
            move(x, window->height() - height() - kMargin);
            return;
        }
        // No readable room beside it: over the top of the card (its title), where it covers
        // neither what the card ends with (a total, a status) nor, moved under them, its buttons.
        fitWidth(spot.width());
        QRect top(spot.x(), card.top() + kMargin, spot.width(), height());
        clearOfButtons(top, true);
        if (top.bottom() < card.center().y()) {
            move(top.topLeft());
            return;
        }
    }
    if (window != window_) {
        // In a dialog the message stands above the buttons it would cover (a sheet's Close at
        // its bottom), which stay within reach while it shows.
        clearOfButtons(spot, false);
        spot.moveTop(std::max(kMargin, spot.top()));
    }
    move(spot.topLeft());
}

bool Messenger::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    // The dialog that holds the message closes (or goes): back into the main window at once,
    // before the dialog would take the message with it.
    // (A window that is itself going away takes its dialogs and the message with it.)
    if (watched == parentWidget() && watched != window_ && window_ && window_->isVisible() &&
        (event->type() == QEvent::Hide || event->type() == QEvent::Close || event->type() == QEvent::DeferredDelete)) {
        const bool shown = !isHidden();
        parentWidget()->removeEventFilter(this);
        setParent(window_);
        window_->installEventFilter(this);
        if (shown) {
            place();
            QWidget::show();
            raise();
        }
        QTimer::singleShot(0, this, [this]() { followTopWindow(); });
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

void showFloatingNotice(ProviderContainer &container, const QString &text, const QColor &background)
{
    if (Messenger *messenger = messengerOf(container)) {
        messenger->showUntilWithdrawn(text, background);
    }
}

void withdrawFloatingMessage(ProviderContainer &container, const QString &text)
{
    if (Messenger *messenger = messengerOf(container)) {
        messenger->withdraw(text);
    }
}

} // namespace corvane
