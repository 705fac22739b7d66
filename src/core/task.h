#pragma once

// Helpers for coroutines. Coroutines take their parameters by value. No coroutine touches an
// object after that object is gone: one that holds `this`, a raw pointer or a reference across
// a co_await checks a guard right after each await (a QPointer, the container's guard(), a
// weak_ptr, or an Alive bundling them: core/lifetime.h) and ends without touching anything when
// it is gone.

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

namespace corvane {

// Runs a task without waiting for it. A failure is recorded in the diagnostics log under
// `tag` instead of being lost.
void runDetached(QCoro::Task<> task, QString tag);

namespace detail {
QCoro::Task<> guardDetached(QCoro::Task<> task, QString tag);
}

} // namespace corvane
