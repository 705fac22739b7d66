#include "support/register_window_fixture.h"

#include "ui/l10n/language.h"
#include "ui/register/pos_actions.h"
#include "ui/widgets/messenger.h"

#include <QTest>

namespace corvane::test {

void RegisterWindowFixture::tearDownRegister()
{
    resetProcessSlots();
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
        setCorvaneMessenger(messenger);
    }
}

void RegisterWindowFixture::showWindow()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void RegisterWindowFixture::resetProcessSlots()
{
    applyLanguage(QStringLiteral("en"));
    setCorvaneMessenger(nullptr);
    registerScreenHooks() = {};
}

} // namespace corvane::test
