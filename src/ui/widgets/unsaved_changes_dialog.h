#pragma once

// The one question every editor asks before it closes with changes not yet saved: "Cancel"
// (stay), "Discard changes" (leave without saving) or "Save changes" (save, then leave). The
// dialog only asks; each editor decides when it has changes and what saving means for it.
// Escape and a tap outside count as Cancel.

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

    explicit UnsavedChangesDialog(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *cancel_;
};

// Asks over `parent`'s window; none when the editor should stay open (Cancel, dismissed, or the
// dialog destroyed with its window).
QCoro::Task<std::optional<UnsavedDecision>> showUnsavedChangesDialog(QWidget *parent);

// What every editor does with the answer, in one place: `ask` is the question (normally
// showUnsavedChangesDialog), `editor` is checked after it, `discard` leaves without saving and
// `save` runs the editor's own save (which closes it on success). A second call while a
// question is open does nothing.
class LeaveGuard {
public:
    bool asking() const { return asking_; }
    QCoro::Task<> confirm(QPointer<QWidget> editor, std::function<void()> discard, std::function<void()> save);

private:
    bool asking_ = false;
};

} // namespace corvane
