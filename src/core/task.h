#pragma once

// Helpers for coroutines. Coroutines take their parameters by value; UI code checks a
// QPointer guard after every co_await before it touches the widget again.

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
