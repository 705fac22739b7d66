#pragma once

// The one question every editor asks before it closes with changes not yet saved: "Cancel"
// (stay), "Discard changes" (leave without saving) or "Save changes" (save, then leave). The
// dialog only asks; each editor decides when it has changes and what saving means for it.
// Escape and a tap outside count as Cancel. An editor whose changes cannot be saved any more
// (an expense made as it was first sent: no screen edits one) asks without "Save changes", its
// own sentence in place of the question.

#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include <functional>
#include <optional>

class QPushButton;

namespace corvane {

enum class UnsavedDecision {
    save,    // save the changes, then leave
    discard, // leave without saving
};

class UnsavedChangesDialog : public DialogFrame {
    Q_OBJECT
public:
    // Result codes of done() beside Rejected (Cancel).
    static constexpr int kSave = 2;
    static constexpr int kDiscard = 3;

    // `cannotSave`: the text shown when the changes cannot be saved (no "Save changes" then).
    explicit UnsavedChangesDialog(QWidget *parent, std::optional<QString> cannotSave = std::nullopt);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *cancel_;
};

// Asks over `parent`'s window; none when the editor should stay open (Cancel, dismissed, or the
// dialog destroyed with its window).
QCoro::Task<std::optional<UnsavedDecision>> showUnsavedChangesDialog(QWidget *parent,
                                                                      std::optional<QString> cannotSave = std::nullopt);

// What every editor does with the answer, in one place: `ask` is the question (normally
// showUnsavedChangesDialog), `editor` is checked after it, `discard` leaves without saving and
// `save` runs the editor's own save (which closes it on success). A second call while a
// question is open does nothing.
class LeaveGuard {
public:
    bool asking() const { return asking_; }
    // `cannotSave`: asks without "Save changes", with that text (`save` is then never run).
    QCoro::Task<> confirm(QPointer<QWidget> editor, std::function<void()> discard, std::function<void()> save,
                          std::optional<QString> cannotSave = std::nullopt);

private:
    bool asking_ = false;
};

} // namespace corvane
