#include "ui/widgets/dialog_result.h"

#include "ui/widgets/dialog_frame.h"

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace corvane {

namespace detail {

void Resumption::resume(bool answer, bool now)
{
    if (resumed) {
        return;
    }
    resumed = true;
    answered = answer;
    QObject::disconnect(endConnection);
    if (now) {
        waiting.resume();
        return;
    }
    // Should the application end first, the posted call is dropped and the coroutine never
    // resumes.
    QTimer::singleShot(0, QCoreApplication::instance(), [self = shared_from_this()] { self->waiting.resume(); });
}

void Resumption::watchEnd(QObject *object)
{
    // No context object: the connection must outlive the object whose end it reports. Not
    // resumed from here: the object may be going with its parent, whose members and earlier
    // children are already freed while a QPointer to it still holds. Posted, the waiter runs
    // once every destructor has returned and those pointers are clear.
    endConnection = QObject::connect(object, &QObject::destroyed, [self = shared_from_this()] { self->resume(false, false); });
}

} // namespace detail

namespace {

struct DialogFinished {
    QDialog *dialog;
    std::shared_ptr<detail::Resumption> resumption = std::make_shared<detail::Resumption>();
    std::shared_ptr<std::optional<int>> code = std::make_shared<std::optional<int>>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        resumption->waiting = handle;
        // An answer resumes at once: the dialog is whole, and the caller reads it. A dialog the
        // till withdrew resumes from the event loop: what withdrew it (the dialog it was asked
        // over closing, its cause landing) runs its course first.
        QObject::connect(dialog, &QDialog::finished, dialog, [state = resumption, code = code](int result) {
            if (!state->resumed) {
                *code = result;
                state->resume(true, result != DialogFrame::kWithdrawn);
            }
        });
        resumption->watchEnd(dialog);
    }
    std::optional<int> await_resume() const { return *code; }
};

struct ObjectGone {
    QObject *object;
    std::shared_ptr<detail::Resumption> resumption = std::make_shared<detail::Resumption>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        resumption->waiting = handle;
        resumption->watchEnd(object);
    }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> objectGone(QObject *object)
{
    // A named awaiter: g++ 12 mishandles temporaries with destructors inside co_await.
    ObjectGone gone{object};
    co_await gone;
}

QCoro::Task<std::optional<int>> dialogResult(QDialog *dialog)
{
    // A named awaiter: g++ 12 mishandles temporaries with destructors inside co_await.
    DialogFinished finished{dialog};
    std::optional<int> result = co_await finished;
    co_return result;
}

} // namespace corvane
