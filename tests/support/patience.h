#pragma once

// How long a test waits for what is bound to happen. A polling check (QTRY_*, test::waitFor)
// ends as soon as its condition holds, so its limit costs nothing when the till is right; it
// only says when to give up. Qt's 5 s is short for a test that goes through the fake cloud,
// SQLite or the rasteriser under the sanitizers on a machine running other builds and tests:
// here every QTRY_* without a limit of its own, and test::waitFor, wait up to kPatienceMs.
// A test never asserts how soon something happened; a time figure belongs in a benchmark.
//
// The checks look again after every batch of events the test's thread handles, and at least
// every few milliseconds: Qt's own loops look every 50 ms (QTRY_*) or sleep 10 ms between
// looks (qWaitFor), which a test of many steps pays at each one.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <utility>

namespace corvane::test {

inline constexpr int kPatienceMs = 20000;

// Handles the events that have come; when none has, waits for the next one, at most `ms`.
inline void handleEvents(int ms = 5)
{
    QTimer wake; // ends the wait when no event comes
    wake.setSingleShot(true);
    wake.start(ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Handles events until `condition` holds (true) or `ms` have passed (false).
template <class Condition>
bool waitFor(Condition &&condition, int ms = kPatienceMs)
{
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        handleEvents(int(std::min<qint64>(5, std::max<qint64>(1, deadline.remainingTime()))));
    }
    return true;
}

} // namespace corvane::test

// QTRY_* (Qt's loop, with the tests' own look between batches of events).
#undef QTRY_LOOP_IMPL
#define QTRY_LOOP_IMPL(expr, timeoutValue, step)                                                   \
    if (!(expr)) {                                                                                 \
        QTest::qWait(0);                                                                           \
    }                                                                                              \
    int qt_test_i = 0;                                                                             \
    (void)qt_test_i;                                                                               \
    (void)(step);                                                                                  \
    for (const QDeadlineTimer qt_test_deadline((timeoutValue), Qt::PreciseTimer);                   \
         !qt_test_deadline.hasExpired() && !(QTest::runningTest() && QTest::currentTestFailed()) && !(expr); \
         qt_test_i = int((timeoutValue) - qt_test_deadline.remainingTime())) {                      \
        ::corvane::test::handleEvents();                                                           \
    }

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, ::corvane::test::kPatienceMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression)                                                      \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, ::corvane::test::kPatienceMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, ::corvane::test::kPatienceMs)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, ::corvane::test::kPatienceMs)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, ::corvane::test::kPatienceMs)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, ::corvane::test::kPatienceMs)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, ::corvane::test::kPatienceMs)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, ::corvane::test::kPatienceMs)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, ::corvane::test::kPatienceMs)
