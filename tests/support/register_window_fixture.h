#pragma once

// The register fixture (support/register_fixture.h) with a window for the register's screens and
// dialogs, and the process-wide slots those screens use put back in one place when the test ends.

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
    // Puts the process-wide slots back, drops the window, then what the register fixture made.
    void tearDownRegister();

    // A window of `size`, not shown yet; with `withMessenger`, a messenger in it installed as
    // the till's.
    void createWindow(QSize size, bool withMessenger = true);
    // Shows the window and waits until it is on screen.
    void showWindow();

    std::unique_ptr<QWidget> window;
    Messenger *messenger = nullptr;

private:
    // Every process-wide slot the register's screens set, back to its start value: the
    // messenger, the register screen's hooks and the current language.
    static void resetProcessSlots();
};

} // namespace corvane::test
