#pragma once

// How long a test waits for what is bound to happen. A polling check (QTRY_*, test::waitFor)
// ends as soon as its condition holds, so its limit costs nothing when the till is right; it
// only says when to give up. Qt's 5 s is short for a test that goes through the fake cloud,
// SQLite or the rasteriser under the sanitizers on a machine running other builds and tests:
// here every QTRY_* without a limit of its own, and test::waitFor, wait up to kPatienceMs.
// A test never asserts how soon something happened; a time figure belongs in a benchmark; a
// window or time-out of the till is moved past by the test's clock (test_clock.h), not waited.
//
// The checks look again after every batch of events the test's thread handles, and at least
// every few milliseconds: Qt's own loops look every 50 ms (QTRY_*) or sleep 10 ms between
// looks (qWaitFor), which a test of many steps pays at each one. They are built here from Qt's
// public checks (QVERIFY, QCOMPARE and their kin), in place of Qt's own QTRY_* forms.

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

// The QTRY_* checks, made here from Qt's public checks: each waits with test::waitFor until its
// condition holds (or the test has already failed, or the limit passed), then checks it once
// more with its QVERIFY/QCOMPARE form, which reports a failure as Qt's own would. Without a
// limit of their own they wait up to kPatienceMs.
#define CORVANE_TRY_IMPL(condition, timeout)                                                       \
    (void)::corvane::test::waitFor(                                                                \
        [&]() -> bool { return bool(condition) || (QTest::runningTest() && QTest::currentTestFailed()); }, (timeout))

#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                    \
    do {                                                                                           \
        CORVANE_TRY_IMPL(expr, timeout);                                                           \
        QVERIFY(expr);                                                                             \
    } while (false)
#undef QTRY_VERIFY2_WITH_TIMEOUT
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout)                                \
    do {                                                                                           \
        CORVANE_TRY_IMPL(expr, timeout);                                                           \
        QVERIFY2(expr, messageExpression);                                                         \
    } while (false)
#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                         \
    do {                                                                                           \
        CORVANE_TRY_IMPL((expr) == (expected), timeout);                                           \
        QCOMPARE(expr, expected);                                                                  \
    } while (false)
#define CORVANE_TRY_COMPARE_OP(left, right, op, check, timeout)                                    \
    do {                                                                                           \
        CORVANE_TRY_IMPL((left) op (right), timeout);                                              \
        check(left, right);                                                                        \
    } while (false)
#undef QTRY_COMPARE_EQ_WITH_TIMEOUT
#define QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, timeout) CORVANE_TRY_COMPARE_OP(left, right, ==, QCOMPARE_EQ, timeout)
#undef QTRY_COMPARE_NE_WITH_TIMEOUT
#define QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, timeout) CORVANE_TRY_COMPARE_OP(left, right, !=, QCOMPARE_NE, timeout)
#undef QTRY_COMPARE_LT_WITH_TIMEOUT
#define QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, timeout) CORVANE_TRY_COMPARE_OP(left, right, <, QCOMPARE_LT, timeout)
#undef QTRY_COMPARE_LE_WITH_TIMEOUT
#define QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, timeout) CORVANE_TRY_COMPARE_OP(left, right, <=, QCOMPARE_LE, timeout)
#undef QTRY_COMPARE_GT_WITH_TIMEOUT
#define QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, timeout) CORVANE_TRY_COMPARE_OP(left, right, >, QCOMPARE_GT, timeout)
#undef QTRY_COMPARE_GE_WITH_TIMEOUT
#define QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, timeout) CORVANE_TRY_COMPARE_OP(left, right, >=, QCOMPARE_GE, timeout)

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
