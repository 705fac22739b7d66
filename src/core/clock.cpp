#include "core/clock.h"

#include <QThread>
#include <QTimer>

#include <atomic>
#include <coroutine>

namespace corvane {

namespace {
std::function<QDateTime()> &nowOverride()
{
    static std::function<QDateTime()> fn;
    return fn;
}

// The clock as a driver holds it. The bases are written before the driver is published and
// read after it is seen (the driver changes only between a test's steps).
struct DrivenClock {
    std::atomic<ClockDriver *> driver{nullptr};
    std::atomic<QThread *> thread{nullptr};
    std::atomic<qint64> movedMs{0};
    // Which driver (each hand-over counts one): a timer cancels only with the driver it was
    // scheduled with.
    std::atomic<quint64> turn{0};
    Clock::Steady::time_point steadyBase;
    QDateTime wallBase;
};

DrivenClock &drivenClock()
{
    static DrivenClock clock;
    return clock;
}

// The driver when it waits for timers of `thread`.
ClockDriver *driverFor(const QThread *thread)
{
    DrivenClock &clock = drivenClock();
    ClockDriver *driver = clock.driver.load(std::memory_order_acquire);
    return driver && clock.thread.load(std::memory_order_acquire) == thread ? driver : nullptr;
}

// Resumes its coroutine when its timer runs out.
struct TimerAwaiter {
    ClockTimer *timer;
    std::chrono::milliseconds duration;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        timer->onTimeout([waiting] { waiting.resume(); });
        timer->start(duration);
    }
    void await_resume() const noexcept {}
};
} // namespace

QDateTime Clock::now()
{
    if (nowOverride()) {
        return nowOverride()();
    }
    DrivenClock &clock = drivenClock();
    if (clock.driver.load(std::memory_order_acquire)) {
        return clock.wallBase.addMSecs(clock.movedMs.load());
    }
    return QDateTime::currentDateTime();
}

qint64 Clock::nowMs()
{
    return now().toMSecsSinceEpoch();
}

Clock::Steady::time_point Clock::steadyNow()
{
    DrivenClock &clock = drivenClock();
    if (clock.driver.load(std::memory_order_acquire)) {
        return clock.steadyBase + std::chrono::milliseconds(clock.movedMs.load());
    }
    return Steady::now();
}

QCoro::Task<> Clock::sleepFor(std::chrono::milliseconds duration)
{
    // The timer lives in this frame: a sleep whose coroutine is destroyed never resumes it.
    ClockTimer timer;
    TimerAwaiter sleeping{&timer, duration};
    co_await sleeping;
}

void Clock::setForTesting(std::function<QDateTime()> now)
{
    nowOverride() = std::move(now);
}

void Clock::setDriverForTesting(ClockDriver *driver)
{
    DrivenClock &clock = drivenClock();
    clock.driver.store(nullptr, std::memory_order_release);
    ++clock.turn;
    if (!driver) {
        clock.thread.store(nullptr, std::memory_order_release);
        return;
    }
    // Whole milliseconds: what the till keeps of a moment in milliseconds reads back the same.
    clock.steadyBase = std::chrono::floor<std::chrono::milliseconds>(Steady::now());
    clock.wallBase = QDateTime::currentDateTime();
    clock.movedMs = 0;
    clock.thread.store(QThread::currentThread(), std::memory_order_release);
    clock.driver.store(driver, std::memory_order_release);
}

std::chrono::milliseconds ClockDriver::moved()
{
    return std::chrono::milliseconds(drivenClock().movedMs.load());
}

void ClockDriver::moveTo(std::chrono::milliseconds moved)
{
    std::atomic<qint64> &movedMs = drivenClock().movedMs;
    if (moved.count() > movedMs.load()) {
        movedMs = moved.count();
    }
}

ClockTimer::ClockTimer(QObject *parent) : QObject(parent) {}

ClockTimer::~ClockTimer()
{
    stop();
}

void ClockTimer::start(std::chrono::milliseconds duration)
{
    stop();
    if (ClockDriver *driver = driverFor(thread())) {
        driverTurn_ = drivenClock().turn.load();
        scheduled_ = driver->schedule(std::chrono::milliseconds(drivenClock().movedMs.load()) + std::max(duration, std::chrono::milliseconds(0)), [this] {
            scheduled_ = 0;
            fire();
        });
        return;
    }
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this, &ClockTimer::fire);
    }
    timer_->start(duration);
}

void ClockTimer::stop()
{
    if (timer_) {
        timer_->stop();
    }
    if (scheduled_) {
        DrivenClock &clock = drivenClock();
        ClockDriver *driver = clock.driver.load(std::memory_order_acquire);
        if (driver && clock.turn.load() == driverTurn_) {
            driver->cancel(scheduled_);
        }
        scheduled_ = 0;
    }
}

bool ClockTimer::isActive() const
{
    return (timer_ && timer_->isActive()) || (scheduled_ && drivenClock().turn.load() == driverTurn_);
}

void ClockTimer::fire()
{
    // What runs may end this timer (a sleep's coroutine ends with its frame).
    const std::function<void()> due = due_;
    if (due) {
        due();
    }
}

void ClockTimer::singleShot(std::chrono::milliseconds duration, QObject *context, std::function<void()> due)
{
    auto *timer = new ClockTimer(context);
    timer->onTimeout([timer, due = std::move(due)] {
        timer->deleteLater();
        due();
    });
    timer->start(duration);
}

} // namespace corvane
