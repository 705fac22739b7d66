/*
 * Lets a task run on after its handle is dropped: guardDetached's coroutine frame owns the task
 * and the tag until the task ends or throws.
 */
#include "core/task.h"

#include "core/diagnostics.h"

namespace corvane {

namespace detail {
QCoro::Task<> guardDetached(QCoro::Task<> task, QString tag)
{
    try {
        co_await std::move(task);
    } catch (...) {
        Diagnostics::record(std::current_exception(), tag);
    }
}
} // namespace detail

void runDetached(QCoro::Task<> task, QString tag)
{
    detail::guardDetached(std::move(task), std::move(tag));
}

} // namespace corvane
