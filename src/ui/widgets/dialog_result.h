#pragma once

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>
#include <type_traits>

namespace corvane {

// Waits until the dialog finishes and gives its result code (QDialog::Accepted, Rejected or
// a done() code), or none when the dialog was destroyed first. The dialog is left as it is:
// the caller reads what it needs and deletes it. Test the result, not only a QPointer: a
// dialog destroyed with its parent reports its end while a QPointer to it still holds.
QCoro::Task<std::optional<int>> dialogResult(QDialog *dialog);

// Opens a dialog that keeps its answer in result(), waits until it finishes and hands back that
// answer (none when the dialog was destroyed first); the dialog is deleted afterwards.
template <class Dialog>
auto dialogAnswer(Dialog *opened) -> QCoro::Task<std::remove_cvref_t<decltype(opened->result())>>
{
    using Answer = std::remove_cvref_t<decltype(opened->result())>;
    QPointer<Dialog> dialog = opened;
    dialog->open();
    auto finished = dialogResult(dialog);
    const std::optional<int> code = co_await std::move(finished);
    Answer answer{};
    if (code && dialog) {
        answer = dialog->result();
    }
    if (dialog) {
        dialog->deleteLater();
    }
    co_return answer;
}

} // namespace corvane
