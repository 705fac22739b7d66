#include "ui/widgets/messenger.h"

#include "ui/theme/theme.h"
#include "ui/widgets/dialog_frame.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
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
// where a sentence took four lines; narrower, it goes over the card's top instead. A short
// message that reads on as few lines in a narrower room (a summary 400 wide at 1024 leaves 280)
// goes beside the card all the same, down to kMessageShortMinWidth.
constexpr int kMessageMinWidth = 300;
constexpr int kMessageShortMinWidth = 200;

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
        current_ = false;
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
        unwatch(parentWidget());
    }
    setParent(host);
    watch(host);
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
    current_ = false;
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
    current_ = true;
    followTopWindow();
    place();
    QWidget::show();
    raise();
    if (!item.action && !item.untilWithdrawn) {
        timer_->start(kShowMs);
    }
}

namespace {

// Whether `widget` lies in a scrolled body of `window` (a scroll area's view): the user scrolls it
// out from under a message.
bool scrolledIn(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *up = widget; up && up != window; up = up->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(up->parentWidget());
        if (area && area->viewport() == up) {
            return true;
        }
    }
    return false;
}

// The widgets of `window` itself, at every depth: not those of the windows it holds (its dialogs,
// which may be going while the message is placed), nor a child that is no longer whole.
QList<QWidget *> ownWidgets(const QWidget *window)
{
    QList<QWidget *> found;
    const std::function<void(const QWidget *)> walk = [&found, &walk](const QWidget *parent) {
        for (QObject *child : parent->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            if (!widget || widget->isWindow()) {
                continue;
            }
            found.append(widget);
            walk(widget);
        }
    };
    walk(window);
    return found;
}

// What a message keeps clear of in `window` (in its coordinates): the window's buttons, texts
// and inputs that stand still (a title, a subtitle, a status line, a bar's buttons), not those of
// a scrolled body, nor the message's own.
QList<QRect> messageObstacles(const QWidget *window, const QWidget *message)
{
    QList<QRect> found;
    for (const QWidget *widget : ownWidgets(window)) {
        if (widget == message || message->isAncestorOf(widget) || !widget->isVisible()) {
            continue;
        }
        const auto *label = qobject_cast<const QLabel *>(widget);
        const bool reads = qobject_cast<const QAbstractButton *>(widget) || (label && !label->text().isEmpty())
                           || qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QComboBox *>(widget)
                           || qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
                           || qobject_cast<const QTextEdit *>(widget);
        if (!reads || scrolledIn(widget, window)) {
            continue;
        }
        const QRect shown = widget->visibleRegion().boundingRect();
        if (!shown.isEmpty()) {
            found.append(QRect(widget->mapTo(window, shown.topLeft()), shown.size()));
        }
    }
    return found;
}

// Moves `spot` up (or down) off every obstacle it covers; false when it would leave `bounds`.
bool clearOf(QRect &spot, const QList<QRect> &obstacles, const QRect &bounds, bool down)
{
    for (int pass = 0; pass <= obstacles.size(); ++pass) {
        bool moved = false;
        for (const QRect &obstacle : obstacles) {
            if (!obstacle.intersects(spot)) {
                continue;
            }
            if (down) {
                spot.moveTop(obstacle.bottom() + 1 + kMargin / 2);
            } else {
                spot.moveBottom(obstacle.top() - kMargin / 2);
            }
            moved = true;
        }
        if (!bounds.contains(spot)) {
            return false;
        }
        if (!moved) {
            return true;
        }
    }
    return false;
}

} // namespace

void Messenger::place()
{
    QWidget *window = parentWidget();
    // Where things stand now (a status line shown just before the message is laid out first).
    if (QLayout *rows = window->layout()) {
        rows->activate();
    }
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
    const QList<QRect> obstacles = messageObstacles(window, this);
    const QRect bounds = window->rect().adjusted(0, kMargin / 2, 0, -kMargin / 2);
    // The bottom of the window, else the lowest place above what it would cover there (a bar's
    // buttons, a status line, a title), else the highest place under it.
    const auto placeClear = [&](QRect from) {
        QRect up = from;
        if (clearOf(up, obstacles, bounds, false)) {
            move(up.topLeft());
            return true;
        }
        QRect down = from;
        down.moveTop(bounds.top());
        if (clearOf(down, obstacles, bounds, true)) {
            move(down.topLeft());
            return true;
        }
        return false;
    };
    if (auto *frame = qobject_cast<DialogFrame *>(window); frame && frame->card() && frame->card()->isVisible()) {
        // Over a dialog the message keeps clear of its card (a title, a total, a status, its
        // buttons) when the window has room below or above it.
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
        const int fullHeight = height();
        bool beside = false;
        if (room >= kMessageMinWidth) {
            fitWidth(besideWidth);
            beside = true;
        } else if (room >= kMessageShortMinWidth) {
            // A short message: beside the card when it reads there on as few lines as under it.
            fitWidth(besideWidth);
            beside = height() <= fullHeight;
        }
        if (beside && height() <= window->height() - 2 * kMargin) {
            const int x = right ? card.right() + 1 + kMargin : card.left() - kMargin - this->width();
            move(x, window->height() - height() - kMargin);
            return;
        }
        // No readable room beside it: over the card where it covers none of what stands still
        // there (its title and texts, what it ends with, its buttons), over its scrolled body.
        fitWidth(spot.width());
        spot.setHeight(height());
        spot.moveBottom(std::min(card.bottom(), window->height() - 1) - kMargin);
    }
    if (placeClear(spot)) {
        return;
    }
    // Nowhere clear (a window full of fixed text): over the least of it, never over a button.
    QList<QRect> buttons;
    for (QWidget *widget : ownWidgets(window)) {
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (button && !isAncestorOf(button) && button->isVisible() && !button->visibleRegion().isEmpty()) {
            buttons.append(QRect(button->mapTo(window, QPoint(0, 0)), button->size()));
        }
    }
    QRect fallback = spot;
    if (!clearOf(fallback, buttons, bounds, false)) {
        fallback = spot;
    }
    move(fallback.topLeft());
}

void Messenger::watch(QWidget *host)
{
    host->installEventFilter(this);
    // A dialog's card that changes (a form giving way to its summary) moves what the message
    // keeps clear of.
    if (auto *frame = qobject_cast<DialogFrame *>(host); frame && frame->card()) {
        frame->card()->installEventFilter(this);
    }
}

void Messenger::unwatch(QWidget *host)
{
    host->removeEventFilter(this);
    if (auto *frame = qobject_cast<DialogFrame *>(host); frame && frame->card()) {
        frame->card()->removeEventFilter(this);
    }
}

void Messenger::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What stands still in its window may change while it shows (a status line shown, grown
    // or gone): the application's events tell it.
    qApp->installEventFilter(this);
}

void Messenger::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

void Messenger::placeAgainSoon()
{
    if (placeAgain_) {
        return;
    }
    placeAgain_ = true;
    QTimer::singleShot(0, this, [this]() {
        placeAgain_ = false;
        if (current_ && isVisible() && parentWidget()) {
            place();
        }
    });
}

bool Messenger::eventFilter(QObject *watched, QEvent *event)
{
    // A widget of its window that stands still (not in a scrolled body, not the message's own)
    // shown, hidden, moved or resized: placed again, clear of it or back down where it has gone.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::Resize || type == QEvent::Move) && watched != parentWidget()
        && watched->isWidgetType() && isVisible()) {
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *host = parentWidget();
        if (widget != this && host && host->isAncestorOf(widget) && !isAncestorOf(widget) && !scrolledIn(widget, host)) {
            placeAgainSoon();
        }
    }
    const auto *frame = qobject_cast<DialogFrame *>(parentWidget());
    const bool card = frame && watched == frame->card();
    if ((watched == parentWidget() || card) && (event->type() == QEvent::Resize || (card && event->type() == QEvent::Move))
        && isVisible()) {
        place();
    }
    // The dialog that holds the message closes (or goes): back into the main window at once,
    // before the dialog would take the message with it, and placed there once the closing has
    // run its course (the dialog may be closing because the window it stands over is being
    // destroyed: nothing of that is walked meanwhile).
    // (A window that is itself going away takes its dialogs and the message with it.)
    if (watched == parentWidget() && watched != window_ && window_ && window_->isVisible() &&
        (event->type() == QEvent::Hide || event->type() == QEvent::Close || event->type() == QEvent::DeferredDelete)) {
        unwatch(parentWidget());
        setParent(window_);
        watch(window_);
        if (current_) {
            // Where it stood (the dialog covered the window), until it is placed.
            QWidget::show();
            raise();
        }
        QTimer::singleShot(0, this, [this]() {
            if (current_ && parentWidget()) {
                place();
            }
            followTopWindow();
        });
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
