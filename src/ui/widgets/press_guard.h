#pragma once

// A control whose meaning changed while the cashier may be about to press it (a read of the
// cloud put another action where the last one stood: "Cancel reservation" in place of "Reserve
// table", another order's row where the aimed one was) takes no press for a moment: a press aimed
// at what stood there before does nothing. For a few seconds after that, a press on an action
// that took another's place asks first ("Cancel reservation?") and runs it only on yes.
// Only the pointer and the keyboard are refused or asked; a click made by code still goes through.

#include "ui/widgets/confirm_dialog.h"

#include <QtGlobal>

class QAbstractButton;
class QWidget;

namespace corvane {

class AppLocalizations;

// How long a control refuses presses after its meaning changed.
inline constexpr qint64 kChangedMeaningSettleMs = 600;
// How long an action that took another's place asks before it runs.
inline constexpr qint64 kChangedMeaningAskMs = 5000;

// `control` refuses presses (mouse, touch, Space, Enter) for `ms` from now (core/clock.h).
void refusePressesFor(QWidget *control, qint64 ms = kChangedMeaningSettleMs);
// Whether `control` takes a press now.
bool takesPressNow(const QWidget *control);

// For `ms` from now (core/clock.h), a press on `button` (mouse, touch, Space, Enter) does not
// run it: it asks `question` over the button's window and clicks the button on yes (which ends
// the asking). A press it refuses meanwhile (refusePressesFor) asks nothing.
void askBeforePressesFor(QAbstractButton *button, Confirmation question, qint64 ms = kChangedMeaningAskMs);
// Whether a press on `control` now asks first.
bool asksBeforePress(const QWidget *control);

// The question of an action that took another's place: "<label>?", then `detail` ("This button
// changed a moment ago." when empty), answered by Cancel or the action's label.
Confirmation changedActionQuestion(const AppLocalizations &l10n, const QString &label, const QString &detail = {});

} // namespace corvane
