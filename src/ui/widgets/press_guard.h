#pragma once

// A control whose meaning changed while the cashier may be about to press it (a read of the
// cloud put another action where the last one stood: "Cancel reservation" in place of "Reserve
// table") takes no press for a moment: a press aimed at what stood there before does nothing.
// Only the pointer and the keyboard are refused; a click made by code still goes through.

#include <QtGlobal>

class QWidget;

namespace corvane {

// How long a control refuses presses after its meaning changed.
inline constexpr qint64 kChangedMeaningSettleMs = 600;

// `control` refuses presses (mouse, touch, Space, Enter) for `ms` from now (core/clock.h).
void refusePressesFor(QWidget *control, qint64 ms = kChangedMeaningSettleMs);
// Whether `control` takes a press now.
bool takesPressNow(const QWidget *control);

} // namespace corvane
