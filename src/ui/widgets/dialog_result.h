#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// Waits until the dialog finishes and gives its result code (QDialog::Accepted, Rejected or
// a done() code), or none when the dialog was destroyed first. The dialog is left as it is:
// the caller reads what it needs and deletes it. Test the result, not only a QPointer: a
// dialog destroyed with its parent reports its end while a QPointer to it still holds.
QCoro::Task<std::optional<int>> dialogResult(QDialog *dialog);

} // namespace corvane
