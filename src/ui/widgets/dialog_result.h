#pragma once

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace corvane {

// An answer never resumes a coroutine inside a destructor. The awaiters below resume their
// coroutine for an answer, but when the object is destroyed first they resume it from the event
// loop once that destruction is over: by then a QPointer to the object, and to the parent it
// went with, is clear, so the check right after the await sees the owner gone before anything
// of it is touched.

namespace detail {

// Resumes one waiting coroutine once, for whichever comes first: the answer or the end.
struct Resumption : std::enable_shared_from_this<Resumption> {
    std::coroutine_handle<> waiting;
    bool resumed = false;
    bool answered = false;
    QMetaObject::Connection endConnection;

    // Resumes the coroutine now or from the event loop, unless it has been resumed before.
    void resume(bool answer, bool now);
    // Resumes the coroutine (no answer) from the event loop once `object` is destroyed.
    void watchEnd(QObject *object);
};

template <class Object, class Signal>
struct SignalOrEnd {
    Object *object;
    Signal signal;
    std::shared_ptr<Resumption> resumption = std::make_shared<Resumption>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        resumption->waiting = handle;
        QObject::connect(object, signal, object, [state = resumption] { state->resume(true, false); });
        resumption->watchEnd(object);
    }
    bool await_resume() const noexcept { return resumption->answered; }
};

} // namespace detail

// Waits until `object` emits `signal` (true) or is destroyed first (false). Either way the
// coroutine resumes from the event loop: after the emitter has finished what emitted the
// signal, or once the destruction is over. For a page that reports its own end with a signal.
template <class Object, class Signal>
QCoro::Task<bool> signalOrEnd(Object *object, Signal signal)
{
    // A named awaiter: g++ 12 mishandles temporaries with destructors inside co_await.
    detail::SignalOrEnd<Object, Signal> waiting{object, signal};
    const bool answered = co_await waiting;
    co_return answered;
}

// Waits until `object` is destroyed, and resumes once that destruction is over. For a page
// whose opener ends when it goes.
QCoro::Task<> objectGone(QObject *object);

// Waits until the dialog finishes and gives its result code (QDialog::Accepted, Rejected or
// a done() code), resumed at once (from the event loop for a dialog the till withdrew,
// DialogFrame::kWithdrawn), or none when the dialog was destroyed first, resumed once
// that destruction, and the parent's it went with, is over. The dialog is left as it is: the
// caller reads what it needs and deletes it.
QCoro::Task<std::optional<int>> dialogResult(QDialog *dialog);

// Opens a dialog, waits until it finishes and hands back `answerOf(dialog)` (a default answer,
// none for an optional, when the dialog was destroyed first); the dialog is deleted afterwards.
template <class Dialog, class AnswerOf>
auto dialogAnswer(Dialog *opened, AnswerOf answerOf)
    -> QCoro::Task<std::remove_cvref_t<std::invoke_result_t<AnswerOf, Dialog &>>>
{
    using Answer = std::remove_cvref_t<std::invoke_result_t<AnswerOf, Dialog &>>;
    QPointer<Dialog> dialog = opened;
    dialog->open();
    auto finished = dialogResult(dialog);
    const std::optional<int> code = co_await std::move(finished);
    Answer answer{};
    if (code && dialog) {
        answer = answerOf(*dialog);
        dialog->deleteLater();
    }
    co_return answer;
}

// The same for a dialog that keeps its answer in result().
template <class Dialog>
auto dialogAnswer(Dialog *opened) -> QCoro::Task<std::remove_cvref_t<decltype(opened->result())>>
{
    return dialogAnswer(opened, [](Dialog &dialog) { return dialog.result(); });
}

} // namespace corvane
