#pragma once

#include <functional>

class QScrollArea;

namespace corvane {

// A pull on a scrolled list, as a desktop has it: turning the wheel further up while the list
// is at its top (about three notches), or F5 while the list has the focus, runs `refresh`.
void installPullToRefresh(QScrollArea *area, std::function<void()> refresh);

} // namespace corvane
