#pragma once

// Waits (up to QTest's default of five seconds) until a child of `window` of type D is shown,
// and gives the last one found; null when none shows.

#include <QTest>
#include <QWidget>

namespace corvane::test {

template <class D>
D *visibleDialog(QWidget *window)
{
    D *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (D *dialog : window->findChildren<D *>()) {
            if (dialog->isVisible()) {
                found = dialog;
            }
        }
        return found != nullptr;
    });
    return found;
}

} // namespace corvane::test
