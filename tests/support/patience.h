#pragma once

// How long a test waits for what is bound to happen. A polling check (QTRY_*, test::waitFor)
// ends as soon as its condition holds, so its limit costs nothing when the till is right; it
// only says when to give up. Qt's 5 s is short for a test that goes through the fake cloud,
// SQLite or the rasteriser under the sanitizers on a machine running other builds and tests:
// here every QTRY_* without a limit of its own, and test::waitFor, wait up to kPatienceMs.
// A test never asserts how soon something happened; a time figure belongs in a benchmark.

#include <QTest>

#include <utility>

namespace corvane::test {

inline constexpr int kPatienceMs = 20000;

// QTest::qWaitFor with the tests' patience.
template <class Condition>
bool waitFor(Condition &&condition, int ms = kPatienceMs)
{
    return QTest::qWaitFor(std::forward<Condition>(condition), ms);
}

} // namespace corvane::test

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
