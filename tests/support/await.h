#pragma once

// Runs a task to its end from a plain test function. QCoro's waitFor never returns when the
// task throws, so the task is wrapped in one that catches and hands the outcome back; the
// failure is rethrown here, outside the event loop. A failure the test does not catch fails the
// row it was awaited in, with its text and the place of the await (test_main.h), and the test
// goes on with its next row.

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <source_location>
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
} // namespace detail

// The task's value; its failure is rethrown.
template <class T>
T await(QCoro::Task<T> task, std::source_location where = std::source_location::current())
{
    auto outcome = QCoro::waitFor(detail::capture(std::move(task)));
    if (outcome.error) {
        lastAwaitFailure = AwaitFailure{outcome.error, where};
        std::rethrow_exception(outcome.error);
    }
    return std::move(*outcome.value);
}

inline void await(QCoro::Task<> task, std::source_location where = std::source_location::current())
{
    auto outcome = QCoro::waitFor(detail::captureVoid(std::move(task)));
    if (outcome.error) {
        lastAwaitFailure = AwaitFailure{outcome.error, where};
        std::rethrow_exception(outcome.error);
    }
}

// The failure of a task as the given exception type; fails the test when it succeeds.
template <class E, class T>
std::optional<E> awaitFailure(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const E &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace corvane::test
