#pragma once

// The register fixture (support/register_fixture.h) with a window for the register's screens and
// dialogs: the window installs its messenger and holds the application's language, as the till's
// root window does.

#include "support/register_fixture.h"

#include <QSize>
#include <QWidget>

#include <memory>

namespace corvane {
class Messenger;
}

namespace corvane::test {

class RegisterWindowFixture : public RegisterFixture {
protected:
    // Drops the window, then what the register fixture made.
    void tearDownRegister();

    // A window of `size` for the started till (startTill() first), not shown yet; with
    // `withMessenger`, a messenger in it installed as the till's, whose messages stay on screen
    // until the test moves on (test::holdMessages).
    void createWindow(QSize size, bool withMessenger = true);
    // Shows the window and waits until it is on screen.
    void showWindow();
    // Closes the till as it quits: the window goes (with every screen and dialog in it), then
    // the container (its database closed). The fake cloud stays.
    void closeTill();

    std::unique_ptr<QWidget> window;
    Messenger *messenger = nullptr;

};

} // namespace corvane::test
