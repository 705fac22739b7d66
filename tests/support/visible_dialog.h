#pragma once

// Waits (up to the tests' patience) until a child of `window` of type D is shown, and gives the
// last one found; null when none shows. shownDialog looks once.

#include "support/patience.h"

#include <QTest>
#include <QWidget>

namespace corvane::test {

// The last child of `window` of type D shown now, or null, without waiting: for a check that
// none shows, made once what would have shown it has happened (waiting for one that is right not
// to come would take the whole patience).
template <class D>
D *shownDialog(QWidget *window)
{
    D *found = nullptr;
    for (D *dialog : window->findChildren<D *>()) {
        if (dialog->isVisible()) {
            found = dialog;
        }
    }
    return found;
}

template <class D>
D *visibleDialog(QWidget *window)
{
    D *found = nullptr;
    (void)test::waitFor([&] { return (found = shownDialog<D>(window)) != nullptr; });
    return found;
}

} // namespace corvane::test
