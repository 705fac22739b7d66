#pragma once

// Runs a task to its end from a plain test function, handling events while it runs (QCoro's
// waitFor never returns when the task throws, nor when it never ends). The failure is rethrown
// here, outside the event loop; a failure the test does not catch fails the row it was awaited
// in, with its text and the place of the await (test_main.h), and the test goes on with its
// next row. A task that does not end within the tests' patience fails so too: one that waits on
// a window or a time-out of the test's clock ends only when the clock moves (test_clock.h:
// clock.await runs such a task, moving the clock while the till waits on it).

#include "support/patience.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <type_traits>

namespace corvane::test {

// The latest failure rethrown by await(), and where it was awaited.
struct AwaitFailure {
    std::exception_ptr error;
    std::source_location where;
};
inline thread_local AwaitFailure lastAwaitFailure;

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

namespace detail {
template <class T>
QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

inline QCoro::Task<Outcome<bool>> captureVoid(QCoro::Task<> task)
{
    Outcome<bool> outcome;
    try {
        co_await std::move(task);
        outcome.value = true;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// A task of no value as one of a value (its failure passes through).
inline QCoro::Task<bool> asValue(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

template <class T>
QCoro::Task<> captureInto(QCoro::Task<T> task, std::shared_ptr<std::optional<Outcome<T>>> into)
{
    auto capturing = capture(std::move(task));
    into->emplace(co_await std::move(capturing));
}

// The outcome of `task` once it has ended, handling events meanwhile; none when it did not end
// within the tests' patience (the task goes on by itself).
template <class T>
std::optional<Outcome<T>> outcomeOf(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<std::optional<Outcome<T>>>();
    QCoro::Task<> running = captureInto(std::move(task), outcome);
    if (!waitFor([&outcome] { return outcome->has_value(); })) {
        return std::nullopt;
    }
    return std::move(*outcome);
}

inline constexpr const char *kTaskDidNotEnd =
    "the task did not end within the tests' patience (one that waits on the test's clock ends only when the clock moves)";

// Its value; its failure rethrown, its place remembered.
template <class T>
T valueOf(std::optional<Outcome<T>> outcome, std::source_location where)
{
    if (!outcome) {
        lastAwaitFailure = AwaitFailure{std::make_exception_ptr(std::runtime_error(kTaskDidNotEnd)), where};
        std::rethrow_exception(lastAwaitFailure.error);
    }
    if (outcome->error) {
        lastAwaitFailure = AwaitFailure{outcome->error, where};
        std::rethrow_exception(outcome->error);
    }
    return std::move(*outcome->value);
}
} // namespace detail

// The task's value; its failure is rethrown.
template <class T>
T await(QCoro::Task<T> task, std::source_location where = std::source_location::current())
{
    return detail::valueOf(detail::outcomeOf(std::move(task)), where);
}

inline void await(QCoro::Task<> task, std::source_location where = std::source_location::current())
{
    (void)detail::valueOf(detail::outcomeOf(detail::asValue(std::move(task))), where);
}

// The failure of a task as the given exception type; fails the test when it succeeds.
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

} // namespace corvane::test
