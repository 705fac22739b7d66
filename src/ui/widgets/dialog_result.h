#pragma once

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <type_traits>

namespace corvane {

// Waits until the dialog finishes and gives its result code (QDialog::Accepted, Rejected or
// a done() code), or none when the dialog was destroyed first. The dialog is left as it is:
// the caller reads what it needs and deletes it. Test the result, not only a QPointer: a
// dialog destroyed with its parent reports its end while a QPointer to it still holds.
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
    if (!code) {
        // Destroyed (with its parent, say): its end is reported from inside its destruction,
        // while the pointer still holds; it is neither read nor deleted again.
        co_return Answer{};
    }
    Answer answer{};
    if (dialog) {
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
