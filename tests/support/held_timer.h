#pragma once

// Timers a test holds. A held QTimer keeps running, but its ticks are swallowed, so what it
// would end (a floating message, a highlight) stays until the test lets it go: a check that
// reads it cannot find it gone because a slow machine took longer than the timer to get there.

#include "ui/widgets/messenger.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace corvane::test {

class TimerHold : public QObject {
public:
    // Holds `timer` until release() or until the hold (or the timer) is destroyed.
    explicit TimerHold(QTimer *timer) : timer_(timer)
    {
        if (timer) {
            timer->installEventFilter(this);
        }
    }
    ~TimerHold() override { release(); }
    TimerHold(const TimerHold &) = delete;
    TimerHold &operator=(const TimerHold &) = delete;

    // Ticks reach the timer again; one swallowed while held comes again after the interval.
    void release()
    {
        if (timer_) {
            timer_->removeEventFilter(this);
        }
        timer_ = nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        return watched == timer_ && event->type() == QEvent::Timer;
    }

private:
    QPointer<QTimer> timer_;
};

// Keeps each floating message of `messenger` on screen until the test moves on
// (Messenger::hideCurrent) or the till withdraws it; a message queued behind it shows then.
// For the life of the messenger.
inline void holdMessages(Messenger *messenger)
{
    if (auto *timer = messenger ? messenger->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly) : nullptr) {
        (new TimerHold(timer))->setParent(timer);
    }
}

} // namespace corvane::test
