// The shell through the root gate against the fake cloud: navigation filtered by the user's
// permissions, the rail and the drawer, the top bar's actions, sign-out and lock.

#include "core/provider.h"
#include "data/auth/saved_users.h"
#include "data/branch/branch_store.h"
#include "data/calls/incoming_call.h"
#include "data/locale/locale_store.h"
#include "data/lock/app_lock.h"
#include "data/lock/lock_pin.h"
#include "data/notifications/notifications.h"
#include "data/providers/data_providers.h"
#include "data/remote/api_client.h"
#include "data/sync/initial_download_store.h"
#include "data/tenant/tenant_store.h"
#include "data/updates/update_manager.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"
#include "support/manual_connectivity.h"
#include "support/temp_app_data.h"
#include "support/tab_walk.h"
#include "support/test_main.h"
#include "ui/app/corvane_app.h"
#include "ui/calls/incoming_call_screen.h"
#include "ui/l10n/app_localizations.h"
#include "ui/notifications/notifications_dialog.h"
#include "ui/orders/orders_view.h"
#include "ui/sessions/session_gate.h"
#include "ui/shell/about_screen.h"
#include "ui/shell/connection_status.h"
#include "ui/shell/fullscreen.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/later_screen.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_scope.h"
#include "ui/shortcuts/pos_shortcut_host.h"
#include "ui/signin/account_card.h"
#include "ui/signin/login_screen.h"
#include "ui/signin/pos_keypad.h"
#include "ui/theme/theme.h"
#include "ui/widgets/language_dialog.h"
#include "ui/widgets/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;

namespace {

const QStringList kEverything{
    "admin.pos.index", "admin.orders.index", "admin.products.index", "admin.categories.index", "admin.menus.index",
    "admin.options.index", "admin.units.index", "admin.taxes.index", "admin.ingredients.index",
    "admin.stock_movements.index", "admin.suppliers.index", "admin.expenses.index", "admin.customers.index",
    "admin.loyalty_programs.index", "admin.loyalty_tiers.index", "admin.loyalty_rewards.index",
    "admin.loyalty_promotions.index", "admin.gift_cards.index", "admin.gift_card_batches.index",
    "admin.vouchers.index", "admin.discounts.index", "admin.users.index", "admin.roles.index",
    "admin.branches.index", "admin.floors.index", "admin.zones.index", "admin.tables.index",
    "admin.currency_rates.index", "admin.printers.index", "admin.print_agents.index", "admin.dashboards.view",
    "admin.settings.edit", "admin.products.edit"};

// A signed-in till for tenant "crv", branch 12, first download done, whose accounts/me answers
// with `permissions` (after `delayMs`).
using test::closeDatabase;

struct Till {
    test::TempAppData data;
    FakeCloud cloud;
    std::unique_ptr<ProviderContainer> c;
    std::unique_ptr<CorvaneApp> app;

    explicit Till(const QStringList &permissions, int delayMs = 0, std::vector<Override> more = {})
    {
        Json list = Json::array();
        for (const QString &p : permissions) {
            list.push_back(p.toStdString());
        }
        cloud.on("GET", "accounts/me", FakeAnswer::json(200, Json{{"role", {{"permissions", list}}}}).after(delayMs));
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        TenantStore::save("crv");
        BranchStore::save(12);
        InitialDownloadStore::markDone("crv", 12);
        std::vector<Override> overrides{initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
                                        initialSelectedBranchProvider.overrideWithValue(qint64(12)), tenantBaseUrlRule(),
                                        test::manualConnectivity().first};
        overrides.insert(overrides.end(), more.begin(), more.end());
        c = std::make_unique<ProviderContainer>(std::move(overrides));
        c->notifier(authIdentifierProvider).set(QStringLiteral("cashier@crv"));
        c->notifier(authTokenProvider).set(QStringLiteral("t0k"));
        app = std::make_unique<CorvaneApp>(*c);
    }
    ~Till()
    {
        app.reset();
        closeDatabase(c);
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }
    Shell *shell() const { return app->findChild<Shell *>(); }
};

QStringList visibleTitles(const Shell &shell)
{
    QStringList titles;
    for (const NavSection &section : shell.scope()->visibleSections()) {
        QStringList items;
        for (const NavItemPtr &item : section.items) {
            items << item->title;
        }
        titles << section.title + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    return titles;
}

QStringList tileLabels(const Shell &shell)
{
    QStringList labels;
    if (auto *home = shell.findChild<HomeScreen *>()) {
        for (HomeTileCard *card : home->cards()) {
            labels << card->tile().label;
        }
    }
    return labels;
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The till's window at 1366 by 768, shown and active, as a desktop till's keyboard needs it.
bool showActive(Till &till)
{
    till.app->setWindowState(Qt::WindowNoState);
    till.app->resize(1366, 768);
    till.app->show();
    if (!QTest::qWaitForWindowExposed(till.app.get())) {
        return false;
    }
    till.app->activateWindow();
    return QTest::qWaitForWindowActive(till.app.get());
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyCorvaneTheme(*qApp); }

    void navigationFollowsPermissions_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("sections");
        QTest::addColumn<QStringList>("tiles");
        QTest::newRow("orders only") << QStringList{"admin.orders.index"}
                                     << QStringList{"Home: Home", "Sell: Orders", "Settings: About"}
                                     << QStringList{"Orders", "About"};
        QTest::newRow("everything")
            << kEverything
            << QStringList{"Home: Home",
                           "Sell: Register, Orders",
                           "Catalog: Products, Categories, Menus, Options, Units, Taxes",
                           "Inventory: Ingredients, Stock movements, Suppliers",
                           "Finance: Expenses",
                           "Customers & loyalty: Customers, Loyalty programs, Loyalty tiers, Loyalty rewards, "
                           "Loyalty promotions, Gift cards, Gift card batches, Vouchers, Discounts",
                           "Admin: Users, Roles, Branches, Floors, Zones, Tables, Currency rates, Printers (back "
                           "office), Print agents",
                           "Insights: Dashboard",
                           "This device: Printer setup, Receipt design, Backup, Customer display",
                           "Settings: Settings, About",
                           "Sync: Conflicts"}
            << QStringList{"Point of Sale", "Orders", "Products", "Categories", "Customers", "Printer Setup", "Settings",
                           "About"};
    }
    void navigationFollowsPermissions()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, sections);
        QFETCH(QStringList, tiles);
        Till till(permissions, 150);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        // While the set loads everything shows; then exactly what the set admits.
        QCOMPARE(visibleTitles(shell).size(), 11);
        QTRY_COMPARE(visibleTitles(shell), sections);
        QCOMPARE(tileLabels(shell), tiles);
        QCOMPARE(shell.selected()->title, QStringLiteral("Home"));
        QTRY_COMPARE(till.cloud.requestsTo("GET", "accounts/me").size(), std::size_t(1));
    }

    // The home screen's cards, three rows of them at 1024 pixels, show without a scroll bar on a
    // 768-high screen (less a title bar), in both languages; each card keeps room for its
    // picture and texts.
    void homeCardsFitWithoutScrolling_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char *language : {"en", "ar"}) {
            for (const QSize size : {QSize(1024, 740), QSize(1366, 740)}) {
                QTest::addRow("%s %dx%d", language, size.width(), size.height()) << QString::fromLatin1(language) << size;
            }
        }
    }
    void homeCardsFitWithoutScrolling()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        Till till(kEverything);
        till.c->notifier(localeProvider).setLanguage(language);
        QTRY_VERIFY(till.shell());
        till.app->setWindowState(Qt::WindowNoState);
        till.app->resize(size);
        till.app->show();
        QVERIFY(QTest::qWaitForWindowExposed(till.app.get()));
        HomeScreen *home = nullptr;
        QTRY_VERIFY((home = till.shell()->findChild<HomeScreen *>()) && home->cards().size() == 8);
        auto *scroll = home->findChild<QScrollArea *>();
        QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
        for (HomeTileCard *card : home->cards()) {
            const QRect shown(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
            QVERIFY2(scroll->viewport()->rect().contains(shown), qPrintable(card->text()));
            QVERIFY2(card->height() >= HomeScreen::kTileLeastHeight, qPrintable(QString::number(card->height())));
        }
        till.c->notifier(localeProvider).setLanguage(QStringLiteral("en"));
    }

    // The rail by keyboard: one Tab stop after the screen's controls and the top bar, arrows
    // between its entries with a visible ring, Return opens the entry, and the list stays where
    // the chosen entry is.
    void railByKeyboard()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        till.app->setWindowState(Qt::WindowNoState);
        till.app->resize(1366, 768);
        till.app->show();
        QVERIFY(QTest::qWaitForWindowExposed(till.app.get()));
        QTRY_COMPARE(visibleTitles(shell).size(), 11);
        shell.findChild<QToolButton *>("shell_rail_toggle")->click();
        settle();
        const auto stops = [&shell] {
            QList<NavTile *> found;
            for (NavTile *tile : shell.rail()->tiles()) {
                if (tile->focusPolicy() & Qt::TabFocus) {
                    found << tile;
                }
            }
            return found;
        };
        QCOMPARE(stops().size(), 1);
        QCOMPARE(stops().front()->item(), shell.selected());

        // From the screen's first control, Tab meets the screen, then the bar, then the rail, and
        // comes back round to where it started.
        till.app->activateWindow();
        QWidget *first = nullptr;
        for (QWidget *w : shell.currentScreen()->findChildren<QWidget *>()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && !qobject_cast<QScrollArea *>(w)) {
                first = w;
                break;
            }
        }
        QVERIFY(first);
        first->setFocus(Qt::TabFocusReason);
        QList<int> parts;
        QWidget *bar = shell.findChild<QWidget *>("shell_app_bar");
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            if (now == first) {
                break;
            }
            parts << (qobject_cast<NavTile *>(now) ? 2 : bar->isAncestorOf(now) ? 1 : 0);
        }
        QCOMPARE(QApplication::focusWidget(), first);
        QVERIFY2(std::is_sorted(parts.begin(), parts.end()), qPrintable(QString::number(parts.size())));
        QCOMPARE(parts.count(2), 1);
        QVERIFY(parts.contains(1));
        QCOMPARE(parts.back(), 2);

        // In the rail: Down moves the ring, End goes to the last entry, Return opens it.
        NavTile *tile = stops().front();
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), shell.rail()->tiles()[1]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        NavTile *last = shell.rail()->tiles().back();
        QCOMPARE(QApplication::focusWidget(), last);
        QCOMPARE(stops(), QList<NavTile *>{last});
        QTest::keyClick(last, Qt::Key_Return);
        QTRY_COMPARE(shell.selected(), last->item());
        settle();
        QCOMPARE(shell.rail()->tiles().back(), last);
        QCOMPARE(QApplication::focusWidget(), last);
        QTRY_VERIFY(!last->visibleRegion().isEmpty());
        auto *scroll = shell.rail()->findChild<QScrollArea *>();
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
    }

    // An entry opened from Home shows the rail from its top: its first entry whole, nothing
    // scrolled away (the rail, hidden on Home, had no height yet when it looked for the entry).
    void railOpensAtItsTop_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1366") << QSize(1366, 768);
        QTest::newRow("1024") << QSize(1024, 768);
    }
    void railOpensAtItsTop()
    {
        QFETCH(QSize, size);
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QVERIFY(showActive(till));
        till.app->resize(size);
        settle();
        shell.select(shell.scope()->itemFor("Register"));
        settle();
        auto *scroll = shell.rail()->findChild<QScrollArea *>();
        QTRY_VERIFY(shell.rail()->isVisible() && scroll->viewport()->height() > 300);
        QTest::qWait(0);
        settle();
        NavTile *first = shell.rail()->tiles().front();
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        QVERIFY(first->mapTo(scroll->viewport(), QPoint(0, 0)).y() >= 0);
    }

    // Return on any rail entry opens it and leaves the keyboard on the rail (the next Down goes
    // to the next entry), whatever the screen takes first.
    void railEntryKeepsTheKeyboard_data()
    {
        QTest::addColumn<QString>("entry");
        for (const char *entry : {"Register", "Orders", "Categories", "Backup", "Settings"}) {
            QTest::newRow(entry) << QString::fromLatin1(entry);
        }
    }
    void railEntryKeepsTheKeyboard()
    {
        QFETCH(QString, entry);
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QVERIFY(showActive(till));
        shell.select(shell.scope()->itemFor("About")); // the rail shows (Home hides it while collapsed)
        settle();
        NavTile *tile = nullptr;
        for (NavTile *t : shell.rail()->tiles()) {
            if (t->item()->title == entry) {
                tile = t;
            }
        }
        QVERIFY(tile);
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, Qt::Key_Return);
        QTRY_COMPARE(shell.selected(), tile->item());
        settle();
        settle();
        QCOMPARE(QApplication::focusWidget(), tile);
        QTest::keyClick(tile, Qt::Key_Down);
        const QList<NavTile *> tiles = shell.rail()->tiles();
        NavTile *next = tiles[tiles.indexOf(tile) + 1];
        QCOMPARE(QApplication::focusWidget(), next);
        // A later focus call of the screen comes back to the rail, until a press of the mouse.
        QWidget *screen = shell.currentScreen();
        screen->setFocus(Qt::OtherFocusReason);
        settle();
        QTRY_COMPARE(QApplication::focusWidget(), next);
        QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(2, screen->height() - 2));
        settle();
        screen->setFocus(Qt::OtherFocusReason);
        settle();
        QCOMPARE(QApplication::focusWidget(), screen);
    }

    // After a click on a rail entry, the rail's keyboard stop is that entry: Up and Down on the
    // top bar go to the rail from there, never along the bar. (The click itself leaves the
    // keyboard on the new screen's first control.)
    void downAfterARailClickWalksTheRail()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QVERIFY(showActive(till));
        shell.select(shell.scope()->itemFor("Products"));
        settle();
        const auto tileOf = [&shell](const QString &title) -> NavTile * {
            for (NavTile *t : shell.rail()->tiles()) {
                if (t->item()->title == title) {
                    return t;
                }
            }
            return nullptr;
        };
        const QList<NavTile *> tiles = shell.rail()->tiles();
        NavTile *units = tileOf(QStringLiteral("Units"));
        QVERIFY(units);
        QTRY_VERIFY(!units->visibleRegion().isEmpty());
        QTest::mouseClick(units, Qt::LeftButton);
        QTRY_COMPARE(shell.selected()->title, QStringLiteral("Units"));
        settle();
        settle();
        auto *toggle = shell.findChild<QWidget *>(QStringLiteral("shell_rail_toggle"));
        toggle->setFocus(Qt::TabFocusReason);
        QTest::keyClick(toggle, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), tiles[tiles.indexOf(units) + 1]);

        for (const char *name : {"shell_language", "shell_rail_toggle"}) {
            auto *control = shell.findChild<QWidget *>(QLatin1String(name));
            control->setFocus(Qt::TabFocusReason);
            QTest::keyClick(control, Qt::Key_Up);
            QCOMPARE(QApplication::focusWidget(), tiles[tiles.indexOf(units) - 1]);
        }
    }

    // A rail entry clicked with the mouse, in both languages, leaves the keyboard on the new
    // screen, never on the top bar's menu button (where an Enter would open the drawer).
    void clickedEntryLeavesTheKeyboardOnTheScreen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Arabic") << QStringLiteral("ar");
    }
    void clickedEntryLeavesTheKeyboardOnTheScreen()
    {
        QFETCH(QString, language);
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        till.c->notifier(localeProvider).setLanguage(language);
        QVERIFY(showActive(till));
        shell.select(shell.scope()->itemFor("About"));
        settle();
        // The keyboard is somewhere on the screen that goes.
        shell.currentScreen()->setFocus(Qt::OtherFocusReason);
        for (const char *entry : {"Customers", "Orders"}) {
            NavTile *tile = nullptr;
            for (NavTile *t : shell.rail()->tiles()) {
                if (t->item()->title == QLatin1String(entry)) {
                    tile = t;
                }
            }
            QVERIFY2(tile, entry);
            // As a mouse click does: the entry takes no keyboard focus.
            tile->click();
            QTRY_COMPARE(shell.selected(), tile->item());
            settle();
            QWidget *focused = QApplication::focusWidget();
            QVERIFY2(focused && (focused == shell.currentScreen() || shell.currentScreen()->isAncestorOf(focused)),
                     qPrintable(QStringLiteral("%1: keyboard on %2").arg(QLatin1String(entry), focused ? focused->objectName() : QStringLiteral("none"))));
        }
    }

    // The rail, entered again by Shift+Tab, starts on the entry of the screen shown: not on
    // one the keyboard walked to and left, nor on the one it was on when another was clicked.
    void railEnteredAgainStartsOnTheSelectedEntry_data()
    {
        QTest::addColumn<bool>("clickWhileOnTheRail");
        QTest::newRow("walked away from the selected entry") << false;
        QTest::newRow("another entry clicked while on the rail") << true;
    }
    void railEnteredAgainStartsOnTheSelectedEntry()
    {
        QFETCH(bool, clickWhileOnTheRail);
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QVERIFY(showActive(till));
        shell.select(shell.scope()->itemFor("Orders"));
        settle();
        const auto tileOf = [&shell](const char *title) -> NavTile * {
            for (NavTile *t : shell.rail()->tiles()) {
                if (t->item()->title == QLatin1String(title)) {
                    return t;
                }
            }
            return nullptr;
        };
        NavTile *orders = tileOf("Orders");
        QVERIFY(orders);
        orders->setFocus(Qt::BacktabFocusReason);
        QTest::keyClick(orders, Qt::Key_Down);
        QVERIFY(qobject_cast<NavTile *>(QApplication::focusWidget()) && QApplication::focusWidget() != orders);
        if (clickWhileOnTheRail) {
            NavTile *customers = tileOf("Customers");
            QTRY_VERIFY(!customers->visibleRegion().isEmpty());
            QTest::mouseClick(customers, Qt::LeftButton);
            QTRY_COMPARE(shell.selected()->title, QStringLiteral("Customers"));
            settle();
            settle();
        }
        const NavItemPtr shown = shell.selected();
        // The user goes on in the screen, then comes back to the rail from there.
        QWidget *screen = shell.currentScreen();
        QTest::mouseClick(screen, Qt::LeftButton, {}, QPoint(2, screen->height() - 2));
        screen->setFocus(Qt::MouseFocusReason);
        settle();
        QVERIFY(!qobject_cast<NavTile *>(QApplication::focusWidget()));
        NavTile *entered = nullptr;
        for (int i = 0; i < 200 && !entered; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            entered = qobject_cast<NavTile *>(QApplication::focusWidget());
        }
        QVERIFY(entered);
        QCOMPARE(entered->item(), shown);
    }

    // Reaching Home, the first screen after signing in, puts the keyboard on its first card, for
    // a cashier as for a manager: Enter and the arrows act at once, without a click or a Tab.
    void homeTakesTheKeyboard_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::newRow("cashier") << QStringList{"admin.pos.index", "admin.orders.index"};
        QTest::newRow("manager") << kEverything;
    }
    void homeTakesTheKeyboard()
    {
        QFETCH(QStringList, permissions);
        Till till(permissions);
        QTRY_VERIFY(till.shell());
        QVERIFY(showActive(till));
        HomeScreen *home = nullptr;
        QTRY_VERIFY((home = till.shell()->findChild<HomeScreen *>()) && home->isVisible() && !home->cards().isEmpty());
        const auto where = [] {
            QWidget *focused = QApplication::focusWidget();
            return focused ? test::describeStop(focused) : QStringLiteral("nothing");
        };
        QTRY_VERIFY2(QApplication::focusWidget() == home->cards().first(), qPrintable(where()));
        settle();
        QVERIFY2(QApplication::focusWidget() == home->cards().first() && home->cards().first()->isVisible(), qPrintable(where()));
    }

    // Every Tab stop of the home page shows it has the keyboard: the rail, folded to nothing at
    // Home, is none of them.
    void homeTabStopsShow()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        QVERIFY(showActive(till));
        settle();
        QCOMPARE(till.shell()->railTargetWidth(), 0);
        const QStringList unseen = test::unseenTabStops(till.app.get());
        QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral("; "))));
    }

    // The collapsed rail names the entry the keyboard is on, beside the rail, and follows it;
    // the name goes when the keyboard leaves the rail.
    void collapsedRailNamesTheFocusedEntry()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QVERIFY(showActive(till));
        shell.select(shell.scope()->itemFor("Orders"));
        settle();
        QVERIFY(shell.railCollapsed());
        ShellNav *rail = shell.rail();
        QVERIFY(!rail->nameTag());
        NavTile *tile = rail->tabStop();
        tile->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(rail->nameTag());
        QCOMPARE(rail->nameTag()->text(), QStringLiteral("Orders"));
        const QRect railBox(rail->mapTo(till.app.get(), QPoint(0, 0)), rail->size());
        const QRect tag(rail->nameTag()->mapTo(till.app.get(), QPoint(0, 0)), rail->nameTag()->size());
        const QRect tileBox(tile->mapTo(till.app.get(), QPoint(0, 0)), tile->size());
        QVERIFY(tag.left() > railBox.right());
        QVERIFY(tag.top() < tileBox.bottom() && tag.bottom() > tileBox.top());
        QVERIFY(rail->nameTag()->isVisible());
        QTest::keyClick(tile, Qt::Key_Down);
        QTRY_COMPARE(rail->nameTag() ? rail->nameTag()->text() : QString(), QStringLiteral("Products"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(!qobject_cast<NavTile *>(QApplication::focusWidget()));
        QVERIFY(!rail->nameTag());
    }

    // With Orders opened from the rail: Ctrl+Tab and Ctrl+Shift+Tab change its tabs while the
    // keyboard is still on the rail, and Tab from the rail goes to the tabs, then Refresh.
    void ordersFromTheRail()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QVERIFY(showActive(till));
        shell.select(shell.scope()->itemFor("About"));
        settle();
        NavTile *tile = nullptr;
        for (NavTile *t : shell.rail()->tiles()) {
            if (t->item()->title == QLatin1String("Orders")) {
                tile = t;
            }
        }
        QVERIFY(tile);
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, Qt::Key_Return);
        QTRY_COMPARE(shell.selected(), tile->item());
        settle();
        auto *orders = shell.currentScreen()->findChild<OrdersView *>();
        if (!orders) {
            orders = qobject_cast<OrdersView *>(shell.currentScreen());
        }
        QVERIFY(orders);
        QCOMPARE(QApplication::focusWidget(), tile);
        QTest::keyClick(tile, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(orders->tabs()->currentIndex(), 1);
        QTest::keyClick(tile, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(orders->tabs()->currentIndex(), 0);
        QTest::keyClick(tile, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(orders->tabs()->currentIndex(), 3);
        QCOMPARE(QApplication::focusWidget(), tile);
        QTest::keyClick(tile, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), orders->tabs());
        QTest::keyClick(orders->tabs(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ordersRefresh"));
    }

    void railAndDrawer()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        // The window opens maximised; this test sets its width itself.
        till.app->setWindowState(Qt::WindowNoState);
        till.app->resize(900, 700);
        till.app->show();
        QVERIFY(QTest::qWaitForWindowExposed(till.app.get()));
        QVERIFY(shell.isWide());
        // Home selected and the rail collapsed: the rail is hidden and Home fills the width.
        QCOMPARE(shell.railTargetWidth(), 0);
        auto *toggle = shell.findChild<QToolButton *>("shell_rail_toggle");
        QVERIFY(toggle->isVisible());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Show menu"));
        toggle->click();
        QCOMPARE(shell.railTargetWidth(), Shell::kRailExpanded);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Hide menu"));
        QTRY_VERIFY(!shell.rail()->findChildren<QLabel *>("nav_section_header").isEmpty());
        // Selecting from the rail changes nothing else.
        NavItemPtr orders = shell.scope()->itemFor("Orders");
        shell.rail()->tiles()[2]->click();
        QCOMPARE(shell.selected(), orders);
        QCOMPARE(shell.railTargetWidth(), Shell::kRailExpanded);
        QVERIFY(qobject_cast<OrdersView *>(shell.currentScreen()));
        toggle->click();
        QCOMPARE(shell.railTargetWidth(), Shell::kRailCollapsed);

        // One pixel narrower: the drawer.
        till.app->resize(899, 700);
        QTRY_VERIFY(!shell.isWide());
        QVERIFY(!toggle->isVisible());
        auto *drawerButton = shell.findChild<QToolButton *>("shell_drawer_button");
        QVERIFY(drawerButton->isVisible());
        drawerButton->click();
        QVERIFY(shell.drawerOpen());
        NavTile *about = nullptr;
        for (NavTile *tile : shell.drawerNav()->tiles()) {
            if (tile->item()->title == QLatin1String("About")) {
                about = tile;
            }
        }
        QVERIFY(about);
        about->click();
        QVERIFY(!shell.drawerOpen());
        QVERIFY(shell.findChild<AboutScreen *>());
        // A home tile selects through the scope exactly like the navigation.
        shell.select(shell.scope()->itemFor("Home"));
        settle();
        shell.findChild<HomeScreen *>()->cards().front()->click();
        QCOMPARE(shell.selected()->title, QStringLiteral("Register"));
    }

    void sessionGateAndChipOnRegisterEntries()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QTRY_COMPARE(visibleTitles(shell).size(), 11);
        for (const QString &title : {QStringLiteral("Register"), QStringLiteral("Customer display"),
                                     QStringLiteral("Orders"), QStringLiteral("Home")}) {
            shell.select(shell.scope()->itemFor(title));
            const bool register_ = title == "Register" || title == "Customer display";
            QCOMPARE(!shell.sessionChip()->isHidden(), register_);
            QCOMPARE(qobject_cast<PosSessionGate *>(shell.currentScreen()) != nullptr, register_);
        }
    }

    void lateSetWithoutTheSelectedEntryGoesHome()
    {
        Till till({"admin.orders.index"}, 300);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        shell.select(shell.scope()->itemFor("Settings"));
        QCOMPARE(shell.selected()->title, QStringLiteral("Settings"));
        QTRY_COMPARE(shell.selected()->title, QStringLiteral("Home"));
        QVERIFY(shell.findChild<HomeScreen *>());
    }

    // A manager walks every entry: each opens its own screen, none the page of a screen to come.
    void everyEntryOpensItsScreen()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QTRY_COMPARE(visibleTitles(shell).size(), 11);
        QStringList later;
        for (const NavSection &section : shell.scope()->visibleSections()) {
            for (const NavItemPtr &item : section.items) {
                shell.select(item);
                settle();
                QVERIFY2(shell.currentScreen(), qPrintable(item->title));
                if (shell.currentScreen()->findChild<LaterScreen *>() || qobject_cast<LaterScreen *>(shell.currentScreen())) {
                    later << item->title;
                }
            }
        }
        QCOMPARE(later, QStringList{});
    }

    // A call shows its card over the shell; the order it starts brings the shell to the register
    // it was started on, or Home for a user who may not sell.
    void aCallShowsOverTheShellAndItsOrderGoesToTheRegister_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("shown");
        QTest::newRow("may sell") << QStringList{"admin.orders.index", "admin.settings.edit", QString::fromLatin1(kPosPermission)}
                                  << QStringLiteral("Register");
        QTest::newRow("may not sell") << QStringList{"admin.orders.index", "admin.settings.edit"} << QStringLiteral("Home");
    }
    void aCallShowsOverTheShellAndItsOrderGoesToTheRegister()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QString, shown);
        Till till(permissions);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        // Once the set is read (while it loads, everything shows).
        const bool maySell = shown == QLatin1String("Register");
        QTRY_VERIFY(visibleTitles(shell).join(QLatin1Char('|')).contains(QLatin1String("Register")) == maySell);
        QTRY_VERIFY(shell.scope()->itemFor("Settings"));
        shell.select(shell.scope()->itemFor("Settings"));
        till.c->notifier(incomingCallProvider).set(IncomingCall{QStringLiteral("0500000001"), QStringLiteral("sim"), {}});
        QVERIFY(till.app->findChild<IncomingCallScreen *>());
        till.c->notifier(goToPosProvider).bump();
        QCOMPARE(shell.selected()->title, shown);
    }

    void fullscreenAndLanguage()
    {
        // A host that knows no "toggleFullScreen": each tap still flips the icon and tooltip.
        struct RefusingChannel : WindowChannel {
            void invoke(const QString &) override { throw std::runtime_error("not implemented"); }
        };
        std::shared_ptr<WindowChannel> refusing = std::make_shared<RefusingChannel>();
        Till till(kEverything, 0, {windowChannelProvider.overrideWithValue(refusing)});
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        auto *full = shell.findChild<QToolButton *>("shell_fullscreen");
        QCOMPARE(full->toolTip(), QStringLiteral("Fullscreen"));
        full->click();
        QCOMPARE(full->toolTip(), QStringLiteral("Exit fullscreen"));
        full->click();
        QCOMPARE(full->toolTip(), QStringLiteral("Fullscreen"));

        // Arabic, chosen from the top bar's language dialog, turns the whole window right to
        // left and re-renders the shell.
        shell.findChild<QToolButton *>("shell_language")->click();
        LanguageDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shell.findChild<LanguageDialog *>()));
        dialog->card("ar")->click();
        QTRY_COMPARE(QApplication::layoutDirection(), Qt::RightToLeft);
        QCOMPARE(till.data.read("corvane_locale"), QByteArray("ar"));
        QCOMPARE(shell.titleText(), QStringLiteral("· ") + AppLocalizations("ar").t("Home"));
        QCOMPARE(tileLabels(shell).size(), 8);
        for (HomeTileCard *card : shell.findChild<HomeScreen *>()->cards()) {
            QVERIFY(!card->subtitle().isEmpty());
        }
        till.c->notifier(localeProvider).setLanguage("en");
        for (HomeTileCard *card : shell.findChild<HomeScreen *>()->cards()) {
            QVERIFY(card->subtitle().isEmpty());
        }
    }

    // The till's window takes the wheel focus away from every drop-down (the wheel then changes
    // only a focused one; the register's test shows the rest).
    void dropDownsOfTheTillTakeNoWheelFocus()
    {
        Till till(kEverything);
        QComboBox box;
        box.ensurePolished();
        QCOMPARE(box.focusPolicy(), Qt::StrongFocus);
    }

    // A dialog opened over the register (from the top bar or by a shortcut) gives the keyboard
    // back to the register when it closes, so that its shortcuts (F12 ...) work again without a
    // click.
    void dialogsGiveTheKeyboardBackToTheRegister_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("language"); // a card of the language dialog to pick, or none
        QTest::newRow("connection") << "connectivity_chip" << QString();
        QTest::newRow("notifications") << "notification_bell" << QString();
        QTest::newRow("language, kept") << "shell_language" << QString();
        QTest::newRow("language, switched") << "shell_language" << "ar";
        QTest::newRow("customers (F3)") << "F3" << QString();
    }
    void dialogsGiveTheKeyboardBackToTheRegister()
    {
        QFETCH(QString, opener);
        QFETCH(QString, language);
        Till till(kEverything);
        test::FakeRegisterCloud reg(till.cloud);
        reg.addBranch(12, QStringLiteral("Olaya"));
        reg.openSession(reg.addRegister(12));
        reg.addProduct(1, QStringLiteral("Tea"), 4.5);
        // The register's routes go before the register cloud does (requests may still come).
        const auto unroute = qScopeGuard([&till] { till.cloud.clearRoutes(); });
        till.app->resize(1366, 740);
        till.app->show();
        QVERIFY(QTest::qWaitForWindowActive(till.app.get()));
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QTRY_COMPARE(visibleTitles(shell).size(), 11);
        shell.select(shell.scope()->itemFor("Register"));
        PosShortcutHost *host = nullptr;
        QTRY_VERIFY((host = shell.findChild<PosShortcutHost *>()) && host->isVisible());
        const auto inRegister = [host] {
            QWidget *focus = QApplication::focusWidget();
            return focus && (focus == host || host->isAncestorOf(focus));
        };
        QTRY_VERIFY(inRegister());

        if (opener == QLatin1String("F3")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        } else {
            QTest::mouseClick(shell.findChild<QWidget *>(opener), Qt::LeftButton);
        }
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = QApplication::activeModalWidget() ? qobject_cast<QDialog *>(QApplication::activeModalWidget()) : nullptr));
        QTRY_VERIFY(dialog->isVisible());
        if (language.isEmpty()) {
            dialog->reject();
        } else {
            // The switch makes the bar's and the register's texts again, in the new direction.
            const auto restore = qScopeGuard([&till] { till.c->notifier(localeProvider).setLanguage(QStringLiteral("en")); });
            QVERIFY(qobject_cast<LanguageDialog *>(dialog));
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            const QPointer<QDialog> shown = dialog; // the dialog goes once it has closed
            QTest::mouseClick(static_cast<LanguageDialog *>(dialog)->card(language), Qt::LeftButton);
            QTRY_COMPARE(AppLocalizations::current().lang(), language);
            QTRY_VERIFY(!shown || !shown->isVisible());
            QTRY_VERIFY2(inRegister(), QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
            return;
        }
        QTRY_VERIFY2(inRegister(), QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    }

    // A dialog of the top bar opened by keyboard (Tab to its control, Enter) gives the keyboard
    // back to that control when it closes, whatever closes it: never on to the bar's next one.
    void barDialogsOpenedByKeyboardGiveItBack_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("closer"); // the button of the dialog that closes it
        QTest::newRow("connection, Close") << "connectivity_chip" << "connection_close";
        QTest::newRow("connection, Sync now") << "connectivity_chip" << "connection_sync_now";
        QTest::newRow("connection, Work offline") << "connectivity_chip" << "connection_work_offline";
        QTest::newRow("notifications, close") << "notification_bell" << "notifications_close";
    }
    void barDialogsOpenedByKeyboardGiveItBack()
    {
        QFETCH(QString, opener);
        QFETCH(QString, closer);
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QVERIFY(showActive(till));
        shell.select(shell.scope()->itemFor("Orders"));
        settle();
        auto *control = shell.findChild<QWidget *>(opener);
        QVERIFY(control && control->isVisible());
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Return);
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) && dialog->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        const QPointer<QDialog> shown = dialog;
        auto *button = dialog->findChild<QAbstractButton *>(closer);
        QVERIFY(button);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        if (closer == QLatin1String("connection_sync_now")) {
            // A run stays in the panel: it is closed once the run has started.
            settle();
            if (shown && shown->isVisible()) {
                shown->reject();
            }
        }
        QTRY_VERIFY(!shown || !shown->isVisible());
        const auto where = [] {
            QWidget *focused = QApplication::focusWidget();
            return (focused ? test::describeStop(focused) : QStringLiteral("nothing")) + QStringLiteral(" active ")
                   + (QApplication::activeWindow() ? test::describeStop(QApplication::activeWindow()) : QStringLiteral("none"));
        };
        QTRY_VERIFY2(QApplication::focusWidget() == control, qPrintable(where()));
        settle();
        QVERIFY2(QApplication::focusWidget() == control, qPrintable(where()));
    }

    // A rail entry clicked while the keyboard is in the register (on the register itself, or in
    // its search after typing) leaves it on a shown control of the screen that opens, its first,
    // and clicked back, on the register: never on a widget of the screen that went, nor on the
    // new screen's frame, where no ring shows.
    void railClickFromTheRegisterLandsOnAShownControl_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("typed");
        QTest::newRow("Orders") << "Orders" << "en" << false;
        // Its figures take no keyboard: it stays on the rail's entry, ringed.
        QTest::newRow("Dashboard") << "Dashboard" << "en" << false;
        QTest::newRow("Products, typed") << "Products" << "en" << true;
        QTest::newRow("Taxes, Arabic") << "Taxes" << "ar" << false;
        QTest::newRow("Orders, Arabic, typed") << "Orders" << "ar" << true;
    }
    void railClickFromTheRegisterLandsOnAShownControl()
    {
        QFETCH(QString, entry);
        QFETCH(QString, language);
        QFETCH(bool, typed);
        Till till(kEverything);
        till.c->notifier(localeProvider).setLanguage(language);
        const auto english = qScopeGuard([&till] { till.c->notifier(localeProvider).setLanguage(QStringLiteral("en")); });
        test::FakeRegisterCloud reg(till.cloud);
        reg.addBranch(12, QStringLiteral("Olaya"));
        reg.openSession(reg.addRegister(12));
        reg.addProduct(1, QStringLiteral("Tea"), 4.5);
        const auto unroute = qScopeGuard([&till] { till.cloud.clearRoutes(); });
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QVERIFY(showActive(till));
        QTRY_COMPARE(visibleTitles(shell).size(), 11);
        shell.select(shell.scope()->itemFor("Register"));
        PosShortcutHost *host = nullptr;
        QTRY_VERIFY((host = shell.findChild<PosShortcutHost *>()) && host->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() && host->isAncestorOf(QApplication::focusWidget()));
        if (typed) {
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("te"));
            QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        }
        // The register hides the collapsed rail: the bar's toggle shows it (a click leaves the
        // keyboard where it is).
        QTest::mouseClick(shell.findChild<QWidget *>(QStringLiteral("shell_rail_toggle")), Qt::LeftButton);
        QVERIFY(QApplication::focusWidget() && host->isAncestorOf(QApplication::focusWidget()));
        const auto tileOf = [&shell](const QString &title) {
            NavTile *found = nullptr;
            for (NavTile *t : shell.rail()->tiles()) {
                found = t->item()->title == title ? t : found;
            }
            return found;
        };
        // A control that takes Tab (or the register's own keyboard holder), not the screen's frame.
        const auto onShownControlOfTheScreen = [&shell] {
            QWidget *focused = QApplication::focusWidget();
            const bool onTheScreen = focused && focused->isVisible() && shell.currentScreen()->isAncestorOf(focused)
                                     && ((focused->focusPolicy() & Qt::TabFocus) == Qt::TabFocus || qobject_cast<PosShortcutHost *>(focused));
            const bool onItsEntry = focused && focused->isVisible() && focused == shell.rail()->tabStop()
                                    && shell.selected()->title == QLatin1String("Dashboard");
            return onTheScreen || onItsEntry;
        };
        for (const QString &title : {entry, QStringLiteral("Register")}) {
            NavTile *tile = tileOf(title);
            QVERIFY2(tile, qPrintable(title));
            const auto inView = [tile] {
                for (QWidget *up = tile->parentWidget(); up; up = up->parentWidget()) {
                    if (auto *area = qobject_cast<QScrollArea *>(up)) {
                        area->ensureWidgetVisible(tile); // an entry low in the rail
                    }
                }
                return true;
            };
            QTRY_VERIFY2(inView() && tile->isVisible() && tile->width() > 0 && !tile->visibleRegion().isEmpty(), qPrintable(title));
            QTest::mouseClick(tile, Qt::LeftButton);
            QTRY_COMPARE(shell.selected(), tile->item());
            settle();
            QTRY_VERIFY2(onShownControlOfTheScreen(),
                         qPrintable(QStringLiteral("%1: keyboard on %2 %3").arg(title,
                                                                            QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none",
                                                                            QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString())));
        }
    }

    // A language switch keeps the selected screen, in either direction.
    void languageSwitchKeepsTheScreen()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QTRY_COMPARE(visibleTitles(shell).size(), 11);
        shell.select(shell.scope()->itemFor("Register"));
        QWidget *screen = shell.currentScreen();
        for (const QString &language : {QStringLiteral("ar"), QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("en")}) {
            shell.findChild<QToolButton *>("shell_language")->click();
            LanguageDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = shell.findChild<LanguageDialog *>()));
            dialog->card(language)->click();
            QTRY_COMPARE(AppLocalizations::current().lang(), language);
            QTest::qWait(200);
            QCOMPARE(till.shell(), &shell);
            QCOMPARE(shell.selected()->title, QStringLiteral("Register"));
            QCOMPARE(shell.currentScreen(), screen);
        }
    }

    void hostWindowGoesFullScreen()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        till.app->show();
        QVERIFY(QTest::qWaitForWindowExposed(till.app.get()));
        till.shell()->findChild<QToolButton *>("shell_fullscreen")->click();
        QTRY_VERIFY(till.app->isFullScreen());
        till.shell()->findChild<QToolButton *>("shell_fullscreen")->click();
        QTRY_VERIFY(!till.app->isFullScreen());
    }

    void signOutTearsTheShellDown()
    {
        Till till(kEverything);
        till.data.write(SavedUsersStore::kFileName, R"({"crv":[]})");
        QTRY_VERIFY(till.shell());
        navigatorOf(*till.c)->push(new QWidget); // a page over the shell
        till.shell()->findChild<QToolButton *>("shell_sign_out")->click();
        settle();
        QCOMPARE(till.app->home(), CorvaneApp::Home::Login);
        QVERIFY(!till.app->findChild<Shell *>());
        QCOMPARE(navigatorOf(*till.c)->depth(), 1);
        QVERIFY(!till.c->read(authTokenProvider));
        QVERIFY(!till.c->read(authIdentifierProvider));
        QVERIFY(!till.c->read(selectedBranchProvider));
        QVERIFY(!till.data.exists("corvane_branch"));
        QCOMPARE(till.c->read(tenantSlugProvider), std::optional<QString>("crv"));
        QCOMPARE(till.data.read("corvane_tenant"), QByteArray("crv"));
        QCOMPARE(till.data.read(SavedUsersStore::kFileName), QByteArray(R"({"crv":[]})"));
    }

    void lockTearsTheShellDown()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        // The notification bell stands between the connection chip and Lock, and its poll
        // lives as long as the shell.
        QWidget *bar = till.shell()->findChild<QWidget *>("shell_app_bar");
        const int bell = bar->layout()->indexOf(till.shell()->findChild<NotificationBell *>(QStringLiteral("notification_bell")));
        QCOMPARE(bar->layout()->indexOf(till.shell()->findChild<QWidget *>("connectivity_chip")), bell - 1);
        QCOMPARE(bar->layout()->indexOf(till.shell()->findChild<QWidget *>("shell_lock")), bell + 1);
        QVERIFY(till.c->exists(unreadNotificationsProvider));
        test::await(till.c->notifier(lockPinProvider).setPin("2580"));
        navigatorOf(*till.c)->push(new QWidget);
        till.shell()->findChild<QToolButton *>("shell_lock")->click();
        QTRY_COMPARE(till.app->home(), CorvaneApp::Home::Lock);
        settle();
        QVERIFY(!till.app->findChild<Shell *>());
        QTRY_VERIFY(!till.c->exists(unreadNotificationsProvider));
        QCOMPARE(navigatorOf(*till.c)->depth(), 1);
        // Unlocking brings a new shell, on Home.
        till.c->notifier(appLockedProvider).unlock();
        QTRY_VERIFY(till.shell());
        QCOMPARE(till.shell()->selected()->title, QStringLiteral("Home"));
    }

    // A shell asks for an update check after its first frame, without waiting for it; a shell
    // shown again within a minute asks nothing.
    void updateCheckAfterTheFirstFrame()
    {
        const QByteArray previousRoot = qgetenv("CORVANE_CENTRAL_URL");
        Till till(kEverything);
        qputenv("CORVANE_CENTRAL_URL", till.cloud.baseUrl().toUtf8());
        till.cloud.on("GET", "app/version/check",
                      FakeAnswer::json(200, Json{{"body", Json{{"update_available", true},
                                                               {"latest", Json{{"version", "1.0.1"}, {"build_number", 9}}}}}}));
        QTRY_VERIFY(till.shell());
        QVERIFY(till.cloud.requestsTo("GET", "app/version/check").empty());
        till.app->show();
        QTRY_COMPARE(till.c->read(updateDecisionProvider).status, UpdateStatus::optional);
        QCOMPARE(till.cloud.requestsTo("GET", "app/version/check").size(), std::size_t(1));

        test::await(till.c->notifier(lockPinProvider).setPin("2580"));
        till.shell()->findChild<QToolButton *>("shell_lock")->click();
        QTRY_COMPARE(till.app->home(), CorvaneApp::Home::Lock);
        till.c->notifier(appLockedProvider).unlock();
        QTRY_VERIFY(till.shell() && till.shell()->isVisible());
        settle();
        settle();
        QCOMPARE(till.cloud.requestsTo("GET", "app/version/check").size(), std::size_t(1));
        qputenv("CORVANE_CENTRAL_URL", previousRoot);
    }

    void conflictsBadgeOnConflictsOnly()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        QTRY_VERIFY(till.c->read(productConflictsProvider).hasValue());
        const auto badges = [&shell]() {
            QStringList shown;
            for (NavTile *tile : shell.drawerNav()->tiles()) {
                if (tile->badge() > 0) {
                    shown << tile->item()->title + QStringLiteral(":") + QString::number(tile->badge());
                }
            }
            return shown;
        };
        QCOMPARE(badges(), QStringList());
        till.c->notifier(productConflictsProvider).setState(AsyncValue<std::vector<Product>>::data(std::vector<Product>(2)));
        QCOMPARE(badges(), QStringList{"Conflicts:2"});
        till.c->notifier(productConflictsProvider).setState(AsyncValue<std::vector<Product>>::data({}));
        QCOMPARE(badges(), QStringList());
    }

    // Two saved accounts, each signed in once online, then one after the other with the cloud
    // unreachable through the PIN screen: each gets the set the cloud gave that account.
    void savedAccountsOfflineGetTheirOwnSets()
    {
        Till till({});
        till.app.reset();
        closeDatabase(till.c);
        till.cloud.clearRoutes();
        till.cloud.on("GET", "accounts/me", [](const test::RecordedRequest &request) {
            const QByteArray auth = request.header("Authorization").value_or(QByteArray());
            if (auth != "Bearer tok-m" && auth != "Bearer tok-c") {
                return FakeAnswer::json(401, Json{{"message", "Unauthenticated."}});
            }
            const Json list = auth == "Bearer tok-m" ? Json{"admin.pos.index", "admin.settings.edit"} : Json{"admin.orders.index"};
            return FakeAnswer::json(200, Json{{"role", {{"permissions", list}}}});
        });
        till.c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
            initialSelectedBranchProvider.overrideWithValue(qint64(12)), tenantBaseUrlRule(),
            test::manualConnectivity().first});
        test::await(till.c->notifier(savedUsersProvider).save("crv", "cashier", "tok-c", "2580"));
        test::await(till.c->notifier(savedUsersProvider).save("crv", "manager", "tok-m", "1111"));
        till.app = std::make_unique<CorvaneApp>(*till.c);

        const QStringList cashierSees{"Home: Home", "Sell: Orders", "Settings: About"};
        const QStringList managerSees{"Home: Home", "Sell: Register", "This device: Receipt design, Backup, Customer display",
                                      "Settings: Settings, About"};
        const auto signInWithPin = [&till](const QString &identifier, const QString &pin) {
            BranchStore::save(12);
            till.c->notifier(selectedBranchProvider).select(12);
            LoginScreen *login = nullptr;
            QTRY_VERIFY((login = till.app->findChild<LoginScreen *>()) && login->stage() == LoginScreen::Stage::accounts);
            AccountCard *card = nullptr;
            for (auto *candidate : login->findChildren<AccountCard *>()) {
                if (candidate->identifier() == identifier && candidate->removeButton()) {
                    card = candidate;
                }
            }
            QVERIFY(card);
            card->click();
            auto *keypad = login->findChild<PosKeypad *>();
            for (const QChar digit : pin) {
                keypad->key(QString(digit))->click();
            }
            QTRY_VERIFY(till.shell());
        };
        const auto signOut = [&till]() {
            till.shell()->findChild<QToolButton *>("shell_sign_out")->click();
            settle();
        };

        signInWithPin("cashier", "2580");
        QTRY_COMPARE(visibleTitles(*till.shell()), cashierSees);
        signOut();
        signInWithPin("manager", "1111");
        QTRY_COMPARE(visibleTitles(*till.shell()), managerSees);
        signOut();

        // The cloud goes away.
        till.cloud.clearRoutes();
        till.cloud.on("GET", "accounts/me", FakeAnswer::json(503, Json{{"message", "down"}}));
        till.cloud.clearRequests();
        signInWithPin("cashier", "2580");
        QTRY_VERIFY(!till.cloud.requestsTo("GET", "accounts/me").empty());
        QTRY_COMPARE(visibleTitles(*till.shell()), cashierSees);
        signOut();
        till.cloud.clearRequests();
        signInWithPin("manager", "1111");
        QTRY_VERIFY(!till.cloud.requestsTo("GET", "accounts/me").empty());
        QTRY_COMPARE(visibleTitles(*till.shell()), managerSees);
    }

    void aboutRows()
    {
        Till till(kEverything);
        QTRY_VERIFY(till.shell());
        Shell &shell = *till.shell();
        shell.select(shell.scope()->itemFor("About"));
        auto *about = shell.findChild<AboutScreen *>();
        QVERIFY(about);
        const auto rows = about->rows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], qMakePair(QStringLiteral("Version"), QStringLiteral("1.0.0+8")));
        QCOMPARE(rows[1], qMakePair(QStringLiteral("Restaurant"), QStringLiteral("crv")));
        // No log is open in this test: "Not available" and no copy button.
        QCOMPARE(rows[2], qMakePair(QStringLiteral("Diagnostics log"), QStringLiteral("Not available")));
        QVERIFY(!about->findChild<QToolButton *>("about_copy_path"));
    }

    void homeColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1100") << 1100 << 4;
        QTest::newRow("1099") << 1099 << 3;
        QTest::newRow("760") << 760 << 3;
        QTest::newRow("759") << 759 << 2;
    }
    void homeColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(HomeScreen::columnsFor(width), columns);
    }
};

CORVANE_TEST_MAIN(TestShell, QApplication)
#include "test_shell.moc"
