#pragma once

// Setting the unlock PIN when the Lock action finds none, and the Lock action itself.

#include "ui/signin/pin_confirm_entry.h"
#include "ui/widgets/dialog_frame.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class ProviderContainer;

// "Set an unlock PIN", then "Confirm your PIN": two equal four-digit entries store the PIN of
// the signed-in account (LockPin::setPin) and close the dialog with true; two different ones
// show "PINs don’t match — try again" and start over. Cancel closes it with false; Escape or
// closing the window leaves it without an outcome. There is no submit key.
class SetPinDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit SetPinDialog(ProviderContainer &container, QWidget *parent = nullptr);

    // True once a PIN was stored, false after Cancel, none otherwise.
    std::optional<bool> outcome() const { return outcome_; }
    const QString &entry() const { return entry_->entry(); }
    std::optional<QString> error() const { return entry_->error(); }

private:
    QCoro::Task<> store(QString pin);

    ProviderContainer &container_;
    PinConfirmEntry *entry_;
    std::optional<bool> outcome_;
};

// Opens the set-PIN dialog over `parent`'s window; gives its outcome (none when dismissed or
// destroyed with its parent).
QCoro::Task<std::optional<bool>> showSetPinDialog(ProviderContainer &container, QWidget *parent);

// The Lock action: when the signed-in account has no unlock PIN, asks for one first (only while
// `from` is still shown); locks the till unless that dialog ends without a PIN. True when the
// till was locked.
QCoro::Task<bool> lockTill(ProviderContainer &container, QPointer<QWidget> from);

} // namespace corvane
