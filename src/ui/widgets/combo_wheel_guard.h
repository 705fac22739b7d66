#pragma once

// Drop-downs take the mouse wheel only when they are meant to. Qt turns a combo box's value on
// every wheel step that passes over it, and its default focus policy even gives it the focus on
// the way: scrolling the register over the Discount or Waiter list silently changed the bill.
// With the guard a drop-down changes on the wheel only while it has the keyboard focus (its open
// list scrolls as always); otherwise the wheel goes on to the page under it, which scrolls.
// The same filter marks the first entry of a list opened with nothing chosen, so the keyboard
// always sees what Enter picks.

namespace corvane {

// Installs the application-wide filter once; later calls do nothing.
void installComboWheelGuard();

} // namespace corvane
