#pragma once

// The one source of time: "now" for rules that depend on the date and hour (the request file's
// 30 s window, grace periods, expiry), the steady clock that measures how long something has run
// (a write's settling window, its late look), and the timers that wait on it (those windows'
// intervals, the cloud client's time-outs). The till runs on real time. A test replaces "now"
// (setForTesting), or takes the whole clock in hand (setDriverForTesting, through
// tests/support/test_clock.h): time then stands still until the test moves it, and what waits
// on the clock runs as the test moves past it, never because the machine was slow.

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QTimer;

namespace corvane {

class ClockDriver;

class Clock {
public:
    using Steady = std::chrono::steady_clock;

    static QDateTime now();
    static qint64 nowMs();
    // The steady clock (never goes back, does not follow changes of the system's date): only the
    // difference of two readings means something.
    static Steady::time_point steadyNow();
    // Resumes after `duration` on the clock.
    static QCoro::Task<> sleepFor(std::chrono::milliseconds duration);

    // Replaces "now"; an empty function restores the system clock (or the driver's).
    static void setForTesting(std::function<QDateTime()> now);
    // Hands the clock to `driver`, from the calling thread, standing at the present moment; null
    // gives it back to real time. While a driver holds it, both clocks read the moment it took
    // them plus the time it has moved, on every thread; the timers of the driver's thread wait on
    // the driver, those of other threads on real time. What waited on a driver that gave the
    // clock back is never run.
    static void setDriverForTesting(ClockDriver *driver);
};

// What moves the clock in place of real time (a test's).
class ClockDriver {
public:
    virtual ~ClockDriver() = default;
    // Calls `due` once the clock stands at or past `at` (time moved since the driver took the
    // clock); gives an id for cancel().
    virtual quint64 schedule(std::chrono::milliseconds at, std::function<void()> due) = 0;
    // The call `id` is not made (nothing when it was made or cancelled already).
    virtual void cancel(quint64 id) = 0;

protected:
    // How far the clock has moved since this driver took it.
    static std::chrono::milliseconds moved();
    // Moves the clock (never back) while this driver holds it.
    static void moveTo(std::chrono::milliseconds moved);
};

// A single-shot timer on the clock: a QTimer in the till, the driver in a test. Stopped when
// destroyed (a child of what it times, it goes with it).
class ClockTimer : public QObject {
public:
    explicit ClockTimer(QObject *parent = nullptr);
    ~ClockTimer() override;
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    // What runs when the timer runs out.
    void onTimeout(std::function<void()> due) { due_ = std::move(due); }
    // Starts the timer, or starts it again from now.
    void start(std::chrono::milliseconds duration);
    void stop();
    bool isActive() const;

    // Calls `due` after `duration`, unless `context` is gone by then.
    static void singleShot(std::chrono::milliseconds duration, QObject *context, std::function<void()> due);

private:
    void fire();

    std::function<void()> due_;
    QTimer *timer_ = nullptr; // real time
    quint64 scheduled_ = 0;   // with a driver: its id, 0 when none
    quint64 driverTurn_ = 0;  // the driver it was scheduled with
};

} // namespace corvane
