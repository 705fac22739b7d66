#pragma once

#include "ui/widgets/widget_slot.h"

#include <QColor>
#include <QPointer>
#include <QQueue>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace corvane {

// The window's floating messages: one at a time at the bottom of the window, queued, each
// shown for a few seconds. Text is always shown as plain text, white, or dark on a background
// too light for white (amber). A message stands above whatever
// is open: while a dialog or sheet covers the window, the message moves into it (and back when
// it closes). It keeps clear of what stands still in its window (a title and subtitle, a status
// line, texts, inputs, a bar's buttons): over a dialog, outside its card when there is room, else
// over the card's scrolled body; on a page, above its bottom bar. It may cover a scrolled body,
// which the user scrolls from under it. While it shows it follows what stands still there: a
// status line that shows, grows or goes under it has the message placed again (from the event
// loop). When the dialog holding it closes or goes, the message moves back into the main window
// at once, but is placed there from the event loop: the dialog may be going with a window that
// is being destroyed, which nothing here walks.
class Messenger : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShowMs = 4000;

    // A button on the message; a message with one stays until it is pressed or replaced.
    struct Action {
        QString label;
        std::function<void()> run;
    };

    explicit Messenger(QWidget *window);
    void show(const QString &text, const QColor &background, std::optional<Action> action = std::nullopt);
    // A message that stays until it is withdrawn or replaced (a state that lasts, such as a
    // write being checked).
    void showUntilWithdrawn(const QString &text, const QColor &background);
    // Hides the message on screen; the queued ones follow.
    void hideCurrent();
    // Takes back a message that no longer holds (on screen or queued), so the one that
    // replaces it shows at once.
    void withdraw(const QString &text);
    // The message on screen, or empty (tests).
    QString currentText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showNext();
    void place();
    // Moves the message into the window that now covers the main one (or back into that).
    void followTopWindow();
    QWidget *topWindow() const;
    // Follows the size of the window holding the message (and of a dialog's card).
    void watch(QWidget *host);
    void unwatch(QWidget *host);
    // Places the message again from the event loop, once however many changes ask for it.
    void placeAgainSoon();

    struct Item {
        QString text;
        QColor background;
        std::optional<Action> action;
        bool untilWithdrawn = false;
    };
    QQueue<Item> queue_;
    QLabel *label_;
    QPushButton *actionButton_;
    std::function<void()> actionRun_;
    QTimer *timer_;
    QPointer<QWidget> window_;
    // A message is current (on screen, unless the window holds none).
    bool current_ = false;
    bool placeAgain_ = false;
};

// The window's messenger: none in a container without a window (messages are then dropped).
extern NotifierProvider<WidgetSlot<Messenger>> messengerProvider;
// The messenger installed in `container`, or null.
Messenger *messengerOf(ProviderContainer &container);
// Shows a floating message when `container` has a messenger.
void showFloatingMessage(ProviderContainer &container, const QString &text, const QColor &background);
// Shows a floating message that stays until withdrawn or replaced (Messenger::showUntilWithdrawn).
void showFloatingNotice(ProviderContainer &container, const QString &text, const QColor &background);
// Takes a floating message back (Messenger::withdraw).
void withdrawFloatingMessage(ProviderContainer &container, const QString &text);

} // namespace corvane
