/*
 * Lets the signed-in user set an unlock PIN and locks the till. Both coroutines wait for the PIN
 * store, and the dialog, the starting widget or the container may be gone when they resume, so
 * each checks a guard before it goes on.
 */
#include "ui/signin/set_pin_dialog.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/lock/app_lock.h"
#include "data/lock/lock_pin.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dialog_result.h"

#include <QPushButton>

namespace corvane {

SetPinDialog::SetPinDialog(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, false), container_(container)
{
    const AppLocalizations l10n = AppLocalizations::of(container);
    setObjectName(QStringLiteral("set_pin_dialog"));

    entry_ = new PinConfirmEntry(l10n,
                                 PinConfirmEntry::Look{l10n.t(QStringLiteral("Set an unlock PIN")),
                                                       l10n.t(QStringLiteral("Confirm your PIN")), QString(),
                                                       QStringLiteral("set_pin_error"), palette::error, 12},
                                 [this](QString pin) { runDetached(store(std::move(pin)), QStringLiteral("set-pin")); },
                                 this);
    auto *cancel = entry_->placeIn(*this, l10n.t(QStringLiteral("Cancel")), QStringLiteral("set_pin_cancel"));
    // Sets the outcome before closing, which tells Cancel (false) from Escape (empty).
    connect(cancel, &QPushButton::clicked, this, [this] {
        outcome_ = false;
        reject();
    });
}

QCoro::Task<> SetPinDialog::store(QString pin)
{
    // The dialog can be destroyed during the wait, and then no member may be touched. One that was
    // closed meanwhile is no longer visible and keeps the outcome it closed with, although the PIN
    // is stored.
    QPointer<SetPinDialog> self(this);
    ProviderContainer *container = &container_;
    co_await container->notifier(lockPinProvider).setPin(pin);
    if (self && self->isVisible()) {
        self->outcome_ = true;
        self->accept();
    }
}

QCoro::Task<std::optional<bool>> showSetPinDialog(ProviderContainer &container, QWidget *parent)
{
    return dialogAnswer(new SetPinDialog(container, parent), [](SetPinDialog &dialog) { return dialog.outcome(); });
}

QCoro::Task<bool> lockTill(ProviderContainer &container, QPointer<QWidget> from)
{
    ProviderContainer *c = &container;
    // Taken before the first wait and tested after each one, since c must not be used once the
    // container is gone.
    const QPointer<QObject> containerAlive = c->guard();
    const bool hasPin = co_await c->notifier(lockPinProvider).hasPin();
    if (!containerAlive) {
        co_return false;
    }
    if (!hasPin) {
        if (!from) {
            co_return false;
        }
        const auto stored = co_await showSetPinDialog(*c, from);
        // Both false and an empty outcome end here, so the till locks only after a PIN was stored.
        if (stored != std::optional<bool>(true) || !containerAlive) {
            co_return false;
        }
    }
    c->notifier(appLockedProvider).lock();
    co_return true;
}

} // namespace corvane
