#include "support/register_window_fixture.h"

#include "support/close_database.h"
#include "support/held_timer.h"

#include "ui/l10n/language.h"
#include "ui/widgets/messenger.h"

#include <QTest>

namespace corvane::test {

void RegisterWindowFixture::tearDownRegister()
{
    window.reset();
    messenger = nullptr;
    RegisterFixture::tearDownRegister();
}

void RegisterWindowFixture::createWindow(QSize size, bool withMessenger)
{
    window = std::make_unique<QWidget>();
    window->resize(size);
    if (withMessenger) {
        messenger = new Messenger(window.get());
        holdMessages(messenger);
        c->notifier(messengerProvider).install(messenger);
    }
    // The window holds the application's language as the till's root window does: the container's
    // language is applied now, and English comes back when the container goes.
    c->listen(applicationLanguageProvider, window.get(), [](const QString &) {}, true);
}

void RegisterWindowFixture::closeTill()
{
    window.reset();
    messenger = nullptr;
    if (c) {
        closeDatabase(c);
    }
}

void RegisterWindowFixture::showWindow()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

} // namespace corvane::test
