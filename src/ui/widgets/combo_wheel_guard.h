#pragma once

// Drop-downs take the mouse wheel only when they are meant to. Qt turns a combo box's value on
// every wheel step that passes over it, and its default focus policy even gives it the focus on
// the way: scrolling the register over the Discount or Waiter list silently changed the bill.
// With the guard a closed drop-down never changes on the wheel, also when it has the keyboard
// focus (a click to choose leaves it there); the wheel goes on to the page under it, which
// scrolls. Its open list scrolls as always, and the keyboard still changes the choice.
// The same filter marks the first entry of a list opened with nothing chosen, so the keyboard
// always sees what Enter picks.

namespace corvane {

// Installs the application-wide filter once; later calls do nothing.
void installComboWheelGuard();

} // namespace corvane
