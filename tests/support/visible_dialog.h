#pragma once

// Waits (up to the tests' patience) until a child of `window` of type D is shown, and gives the
// last one found; null when none shows.

#include "support/patience.h"

#include <QTest>
#include <QWidget>

namespace corvane::test {

template <class D>
D *visibleDialog(QWidget *window)
{
    D *found = nullptr;
    (void)test::waitFor([&] {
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
