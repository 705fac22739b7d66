#pragma once

// The till's clock in the test's hand (core/clock.h). From its making to its end, time stands
// still: a write's settling window, its late look, the cloud client's connect and transfer
// time-outs and the moments a screen keeps (a changed button that asks first) last until the
// test moves the clock, however slow the machine. A row that means "held past the time-out" or
// "left open past the window" moves the clock past it itself; a row that means "inside the
// window" never sees it end.
//
// advance() moves the clock as the machine would, in order: it runs what falls due on the way,
// each at its own moment, and between two lets the till come to rest (settle()): the events are
// handled until every request the cloud client has out is answered or kept waiting by a fake
// cloud (a request or an answer held for the test to release). So a read-back the window's
// interval sends is answered before the next interval comes, and a request held by the test
// meets its time-out when the clock passes it.
//
// Make it before the till (its timers started on real time stay on it), on the test's thread;
// the timers of other threads keep real time, and only the requests sent while it holds the
// clock are waited for. One at a time. A wait for something that follows needs no clock: the
// test waits for the state (QTRY_*, test::waitFor), never for a time.

#include "core/clock.h"
#include "support/await.h"

#include <QByteArray>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <utility>

namespace corvane::test {

class TestClock : public ClockDriver {
public:
    TestClock();
    // Gives the clock back to real time; what still waited on this one never runs.
    ~TestClock() override;
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;

    // The clock of the tills a test holds at once (two back-office tills side by side): made by
    // the first, given back with the last.
    static std::shared_ptr<TestClock> shared();

    // Moves the clock on by `by`, running what falls due on the way in order and letting the till
    // come to rest before and after each. False (with a warning naming the requests still out)
    // when the till did not come to rest within the tests' patience.
    [[nodiscard]] bool advance(std::chrono::milliseconds by);
    [[nodiscard]] bool advance(qint64 ms) { return advance(std::chrono::milliseconds(ms)); }
    // Handles events until every request of the cloud client is answered or kept waiting by a
    // fake cloud; false (with a warning) when that does not come within the tests' patience.
    [[nodiscard]] bool settle();
    // The moments a test most often moves past: the cloud client's transfer time-out (a request
    // held since the clock stood here has failed), a write's settling window (a write whose
    // answer was lost when the clock stood here is left open), its interval (the next
    // read-back), the interval of its late look (the next look after the window).
    [[nodiscard]] bool passTimeOut();
    [[nodiscard]] bool passWindow();
    [[nodiscard]] bool passInterval();
    [[nodiscard]] bool passLateInterval();

    // Lets the till come to rest and, while `condition` does not hold, moves the clock to the
    // next moment something waits for, runs it, and so on: time passes only while nothing else
    // can happen, as on a machine with all the time in the world. False (with a warning) when
    // the condition did not come with nothing left to wait for, or the till did not rest.
    [[nodiscard]] bool runUntil(const std::function<bool()> &condition);
    // Runs `task` to its end as test::await does, the clock moving as runUntil moves it (a
    // write the test holds meets its time-out, then its window's read-backs). Its failure is
    // rethrown; a task that does not end fails with std::runtime_error.
    template <class T>
    T await(QCoro::Task<T> task, std::source_location where = std::source_location::current());
    void await(QCoro::Task<> task, std::source_location where = std::source_location::current());
    // The failure of a task run as await() runs it, as the given exception type; none when it
    // succeeds.
    template <class E, class T>
    std::optional<E> awaitFailure(QCoro::Task<T> task, std::source_location where = std::source_location::current())
    {
        try {
            await(std::move(task), where);
        } catch (const E &e) {
            return e;
        }
        return std::nullopt;
    }

    // How far the clock has moved.
    std::chrono::milliseconds moved() const { return ClockDriver::moved(); }
    // How many calls wait on the clock (timers running, sleeps).
    int waiting() const { return int(due_.size()); }

    quint64 schedule(std::chrono::milliseconds at, std::function<void()> due) override;
    void cancel(quint64 id) override;

private:
    // Moves the clock to the earliest call waiting on it and makes it.
    void runNext();
    // The cloud client's requests that are out and not kept waiting by a fake cloud.
    QStringList requestsUnderWay() const;

    std::map<std::pair<qint64, quint64>, std::function<void()>> due_; // (at, id)
    std::map<quint64, qint64> dueAt_;                                  // id -> at
    quint64 lastId_ = 0;
    // What this clock's marks of the cloud client's requests start with.
    QByteArray marks_;
};

template <class T>
T TestClock::await(QCoro::Task<T> task, std::source_location where)
{
    auto outcome = std::make_shared<std::optional<Outcome<T>>>();
    QCoro::Task<> running = detail::captureInto(std::move(task), outcome);
    std::optional<Outcome<T>> ended;
    if (runUntil([&outcome] { return outcome->has_value(); })) {
        ended = std::move(*outcome);
    }
    return detail::valueOf(std::move(ended), where);
}

inline void TestClock::await(QCoro::Task<> task, std::source_location where)
{
    (void)await(detail::asValue(std::move(task)), where);
}

} // namespace corvane::test
