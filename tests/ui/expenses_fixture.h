#pragma once

// The back office's test till: signed in against the fake cloud, in a window with its page stack
// and floating messages (the expense tests' and the supplier tests' fixture).

#include "core/provider.h"
#include "data/locale/locale_store.h"
#include "data/permissions/permissions.h"
#include "data/remote/api_client.h"
#include "data/tenant/tenant_store.h"
#include "support/fake_cloud.h"
#include "support/fake_expenses_cloud.h"
#include "support/held_timer.h"
#include "support/temp_app_data.h"
#include "support/test_clock.h"
#include "ui/expenses/expense_detail_screen.h"
#include "ui/expenses/expense_form_screen.h"
#include "ui/expenses/expenses_screen.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"

#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>

namespace corvane::test {

// A signed-in till of tenant "crv" against the fake cloud, in a window with its page stack and
// floating messages; an area's fixture adds its cloud routes and its home screen. Shared by the
// back office's tests (expenses, suppliers).
struct BackOfficeTill {
    // Made first and gone last (shared by the tills a test holds at once): the till's windows
    // and time-outs end when the test moves it.
    std::shared_ptr<TestClock> clockHeld = TestClock::shared();
    TestClock &clock = *clockHeld;
    TempAppData data;
    FakeCloud cloud;
    std::unique_ptr<ProviderContainer> c;
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    Messenger *messenger = nullptr;

    // `permissions`: what accounts/me gives (none: the route is missing, every action allowed).
    // `language`: the till's language from the start.
    explicit BackOfficeTill(std::optional<QStringList> permissions = std::nullopt, const QString &language = QStringLiteral("en"))
    {
        if (permissions) {
            Json list = Json::array();
            for (const QString &p : *permissions) {
                list.push_back(p.toStdString());
            }
            cloud.on("GET", "accounts/me", FakeAnswer::json(200, Json{{"role", {{"permissions", list}}}}));
        }
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        std::vector<Override> overrides{initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
                                        initialLocaleProvider.overrideWithValue(language), tenantBaseUrlRule()};
        c = std::make_unique<ProviderContainer>(std::move(overrides));
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
    }
    ~BackOfficeTill()
    {
        window.reset();
        c.reset();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    // Shows the screen `makeHome` builds in a window of `size` once the permission set has settled.
    template <class Make>
    void showHome(Make makeHome, QSize size)
    {
        QTRY_VERIFY(!c->read(userPermissionsProvider).isLoading());
        window = std::make_unique<QWidget>();
        window->resize(size);
        navigator = new Navigator(window.get());
        c->notifier(navigatorProvider).install(navigator);
        messenger = new Messenger(window.get());
        test::holdMessages(messenger);
        c->notifier(messengerProvider).install(messenger);
        navigator->setHome(makeHome(navigator));
        navigator->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    template <class W = QWidget>
    W *child(const QString &name) const
    {
        return window->findChild<W *>(name);
    }
    // The page on top once it is a W.
    template <class W>
    W *top() const
    {
        W *found = nullptr;
        (void)test::waitFor([&] {
            found = qobject_cast<W *>(navigator->currentWidget());
            return found != nullptr;
        });
        return found;
    }
    std::size_t requests(const QByteArray &method, const QString &path) const
    {
        return cloud.requestsTo(method, path).size();
    }
};

// The back office's till with the expense routes, the expense list as its home screen.
struct ExpensesTill : BackOfficeTill {
    FakeExpensesCloud expenses{cloud};
    ExpensesScreen *screen = nullptr;

    using BackOfficeTill::BackOfficeTill;

    void show(QSize size = QSize(1024, 768))
    {
        showHome(
            [this](QWidget *parent) {
                screen = new ExpensesScreen(*c, parent);
                return screen;
            },
            size);
    }
};

} // namespace corvane::test
