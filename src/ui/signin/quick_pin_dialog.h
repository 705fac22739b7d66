#pragma once

#include "ui/signin/pin_confirm_entry.h"
#include "ui/widgets/dialog_frame.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class ProviderContainer;

// "Set a PIN for quick sign-in", then "Confirm your PIN". Two equal entries close the dialog
// with the PIN; two different ones show "PINs don’t match — try again" and start over. "Skip",
// Escape or closing the window give no PIN.
class QuickPinDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit QuickPinDialog(ProviderContainer &container, QWidget *parent = nullptr);

    std::optional<QString> pin() const { return pin_; }
    const QString &entry() const { return entry_->entry(); }
    std::optional<QString> error() const { return entry_->error(); }

private:
    PinConfirmEntry *entry_;
    std::optional<QString> pin_;
};

// Opens the quick-PIN dialog; gives the PIN, or none when it was skipped or dismissed.
QCoro::Task<std::optional<QString>> askQuickPin(ProviderContainer &container, QWidget *parent);

// "Remove this account?": true on Remove, false on Cancel, none when dismissed.
QCoro::Task<std::optional<bool>> confirmRemoveAccount(ProviderContainer &container, QWidget *parent);

} // namespace corvane
