// Permissions (the check, the fetch once per sign-in, the per-account cache) and the navigation
// registry with its permission filter, against the fake cloud and a temporary app-data folder.

#include "core/provider.h"
#include "data/lock/app_lock.h"
#include "data/permissions/permissions.h"
#include "data/remote/api_client.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/shell/nav_registry.h"

#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;

namespace {

// Builds a fresh container whose tenant slug is fixed to "crv". The tests seed and read
// PermissionsCache under that same slug, so changing it here alone would make them look at another
// tenant's saved set.
std::unique_ptr<ProviderContainer> makeContainer()
{
    return std::make_unique<ProviderContainer>(std::vector<Override>{
        initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
        tenantBaseUrlRule(),
    });
}

// Signs `identifier` in with `token` (identifier first, as the sign-in screen does) and gives
// the set the till settles on.
PermissionSet signIn(ProviderContainer &c, const QString &identifier, const QString &token)
{
    // The order matters to callers that switch accounts: with the old token cleared beforehand,
    // the new identifier is in place before a token exists again, so a fetch for the new token is
    // tied to the right account.
    c.notifier(authIdentifierProvider).set(identifier);
    c.notifier(authTokenProvider).set(token);
    // Waits for the future to settle, so callers can compare the returned set, the cache file or
    // the environment right after this call.
    return test::await(c.future(userPermissionsProvider));
}

// accounts/me answers each bearer token with its own role.
void serveAccounts(FakeCloud &cloud, std::map<QByteArray, Json> byToken)
{
    // The map is captured by value because the handler runs later, on each request, when the
    // caller's temporary map is gone.
    cloud.on("GET", "accounts/me", [byToken](const test::RecordedRequest &request) {
        const QByteArray auth = request.header("Authorization").value_or(QByteArray());
        // Skips the seven characters of "Bearer ", so "Bearer t-mgr" looks up "t-mgr". A missing
        // header has become an empty array, which stays empty here, matches no token in the map
        // and so gets the 401.
        const auto found = byToken.find(auth.mid(7));
        if (found == byToken.end()) {
            return FakeAnswer::json(401, Json{{"message", "Unauthenticated."}});
        }
        // The account is wrapped in "body" here, while answerShapes serves it at the top level, so
        // between them the tests cover both forms of answer.
        return FakeAnswer::json(200, Json{{"body", found->second}});
    });
}

// Flattens sections to one text each, such as "Sell: Register, Orders", so a single list
// comparison checks section order, entry order and grouping at once. A section left without
// entries would still show up, as "Sell: ", and fail the comparison.
QStringList titlesOf(const std::vector<NavSection> &sections)
{
    QStringList titles;
    for (const NavSection &section : sections) {
        QStringList items;
        for (const NavItemPtr &item : section.items) {
            items << item->title;
        }
        titles << section.title + QStringLiteral(": ") + items.join(QStringLiteral(", "));
    }
    return titles;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it from the slot of the same name ending in
// _data, once per row. The tests that sign in build their own temporary folder, fake cloud and
// container, so no cached set carries over between rows.
class TestPermissions : public QObject {
    Q_OBJECT

private slots:
    void allowedCheck_data()
    {
        QTest::addColumn<bool>("hasSet");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("expected");
        // Without a set even a made-up endpoint and action pass. The other rows hold just
        // admin.stock_movements.index.
        QTest::newRow("no set allows all") << false << "anything" << "destroy" << true;
        QTest::newRow("dash becomes underscore") << true << "stock-movements" << "index" << true;
        QTest::newRow("underscore written") << true << "stock_movements" << "index" << true;
        // Only the dash in the endpoint is forgiven; "Index" must not match the held "index".
        QTest::newRow("case-sensitive action") << true << "stock-movements" << "Index" << false;
        QTest::newRow("other action") << true << "stock-movements" << "edit" << false;
    }
    void allowedCheck()
    {
        QFETCH(bool, hasSet);
        QFETCH(QString, endpoint);
        QFETCH(QString, action);
        QFETCH(bool, expected);
        // The absent set is std::nullopt, which is not the same as an empty list: the first allows
        // everything, the second holds nothing.
        const PermissionSet set = hasSet ? PermissionSet(QStringList{"admin.stock_movements.index"}) : std::nullopt;
        QCOMPARE(allowed(set, endpoint, action), expected);
    }

    // Each row is one answer of accounts/me and the outcome it must lead to, given that a set is
    // already cached. Answers without a usable permission list fall back to that cached set.
    void answerShapes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected"); // "cached", "none", or the set joined by ","
        // Covers two rules in one answer: the number 7 is kept as the text "7", and the repeated
        // name is dropped while the first-seen order stays.
        QTest::newRow("list with a number") << QByteArray(R"({"role":{"permissions":["admin.orders.index",7,"admin.orders.index"]}})")
                                            << "admin.orders.index,7";
        // A well-formed but empty list counts as an answer, so it does not fall back to the cache:
        // the result is no set at all. Compare the malformed rows below, which do fall back.
        QTest::newRow("empty list") << QByteArray(R"({"role":{"permissions":[]}})") << "none";
        QTest::newRow("no role") << QByteArray(R"({"name":"x"})") << "cached";
        QTest::newRow("role not a map") << QByteArray(R"({"role":"manager"})") << "cached";
        QTest::newRow("permissions not a list") << QByteArray(R"({"role":{"permissions":"all"}})") << "cached";
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << "cached";
        // "<500>" is a marker for the test body and not JSON; it selects a failing route instead
        // of being served.
        QTest::newRow("refused") << QByteArray("<500>") << "cached";
    }
    // Seeds the cache, signs in against one answer, then checks both the resulting set and what
    // the cache file holds afterwards.
    void answerShapes()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        test::TempAppData data;
        FakeCloud cloud;
        // Points the tenant address at the fake cloud. This is done before the container is built
        // and used, so the sign-in reaches the routes registered below.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        // Saved under "ann" while the sign-in below uses "Ann", so the "cached" rows pass only if
        // both spellings lead to the same saved set.
        PermissionsCache::save(QStringLiteral("crv"), QStringLiteral("ann"), {QStringLiteral("admin.cached.index")});
        // The marker has to be caught before parseJson, since value() on the other branch needs a
        // text that parses.
        if (answer == "<500>") {
            cloud.on("GET", "accounts/me", FakeAnswer::json(500, Json{{"message", "down"}}));
        } else {
            cloud.on("GET", "accounts/me", FakeAnswer::json(200, parseJson(answer).value()));
        }
        auto c = makeContainer();
        const PermissionSet set = signIn(*c, QStringLiteral("Ann"), QStringLiteral("t-ann"));
        // Removed before the checks, because a failing QCOMPARE or QVERIFY returns from the
        // function at once and would leave the variable set for the next row.
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
        if (expected == "none") {
            QVERIFY(!set);
        } else if (expected == "cached") {
            QCOMPARE(set, PermissionSet(QStringList{"admin.cached.index"}));
        } else {
            // Splitting on commas keeps order, so "admin.orders.index,7" demands exactly those two
            // entries in that sequence.
            QCOMPARE(set, PermissionSet(expected.split(',')));
        }
        // The cache holds the last non-empty set the cloud gave, as a JSON array of texts.
        const QByteArray file = data.read(*PermissionsCache::fileName(QStringLiteral("crv"), QStringLiteral("ann")));
        // Only the row with a fresh, non-empty set has a comma in its expected text. In the other
        // rows, the empty list included, the seeded file must be unchanged.
        if (expected.contains(',')) {
            QCOMPARE(file, QByteArray(R"(["admin.orders.index","7"])"));
        } else {
            QCOMPARE(file, QByteArray(R"(["admin.cached.index"])"));
        }
    }

    // Two accounts sign in online, then offline one after the other: each gets its own cached
    // set, and a third account that never fetched one gets none (everything shown).
    void cachedSetBelongsToItsAccount()
    {
        test::TempAppData data;
        FakeCloud cloud;
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        serveAccounts(cloud, {{"t-mgr", Json{{"role", {{"permissions", {"admin.pos.index", "admin.settings.edit"}}}}}},
                              {"t-csh", Json{{"role", {{"permissions", {"admin.orders.index"}}}}}}});
        // One container serves all five sign-ins, so anything it kept in memory from the previous
        // account would show up in the next result.
        auto c = makeContainer();
        QCOMPARE(signIn(*c, QStringLiteral("manager"), QStringLiteral("t-mgr")),
                 PermissionSet(QStringList{"admin.pos.index", "admin.settings.edit"}));
        // The token goes first, then the identifier, and signIn sets them in the opposite order.
        // That way one account's token is never present together with another's identifier.
        c->notifier(authTokenProvider).clear();
        c->notifier(authIdentifierProvider).clear();
        QCOMPARE(signIn(*c, QStringLiteral("cashier"), QStringLiteral("t-csh")),
                 PermissionSet(QStringList{"admin.orders.index"}));

        // The cloud goes away; saved accounts sign in with their stored tokens.
        cloud.clearRoutes();
        // Every token now gets a 503, so a set returned from here on can only be a remembered one.
        cloud.on("GET", "accounts/me", FakeAnswer::json(503, Json{{"message", "down"}}));
        c->notifier(authTokenProvider).clear();
        QCOMPARE(signIn(*c, QStringLiteral("cashier"), QStringLiteral("t-csh")),
                 PermissionSet(QStringList{"admin.orders.index"}));
        c->notifier(authTokenProvider).clear();
        // The cashier was the last to fetch online, so this is the case that fails if a later
        // sign-in overwrote the earlier account's set.
        QCOMPARE(signIn(*c, QStringLiteral("manager"), QStringLiteral("t-mgr")),
                 PermissionSet(QStringList{"admin.pos.index", "admin.settings.edit"}));
        c->notifier(authTokenProvider).clear();
        // The default PermissionSet is the absent one, not an empty list; the manager's set from
        // the sign-in just before must not leak through.
        QCOMPARE(signIn(*c, QStringLiteral("newcomer"), QStringLiteral("t-new")), PermissionSet());
        // The same identifier at another restaurant is another account.
        QVERIFY(!PermissionsCache::load(QStringLiteral("other"), QStringLiteral("cashier")));
        // A device-wide file from an older version is never read.
        QVERIFY(!data.exists("corvane_permissions.json"));
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    // Checks the size of the registry, a few entries by position, and that filtering without a set
    // changes nothing.
    void registryInOrder()
    {
        const auto sections = navSections();
        QCOMPARE(sections.size(), std::size_t(11));
        std::size_t entries = 0;
        for (const auto &s : sections) {
            entries += s.items.size();
        }
        // Goes together with registryRows_data, whose places run from 0 to 38. Adding or removing
        // an entry means changing this number, the rows there and the places of all later rows.
        QCOMPARE(entries, std::size_t(39));
        QCOMPARE(sections.front().title, QStringLiteral("Home"));
        QVERIFY(sections.front().items.front()->fullBleed);
        QVERIFY(!sections.front().items.front()->permission);
        // No permission set: the same list, the same entry objects.
        const auto all = filterNavSections(sections, std::nullopt);
        QCOMPARE(titlesOf(all), titlesOf(sections));
        // The items are pointers, so this compares identity and not content: the filter must pass
        // entries on instead of copying them.
        QCOMPARE(all[1].items[0], sections[1].items[0]);
        QCOMPARE(sections[1].items[0]->permission, std::optional<QString>("admin.pos.index"));
        // Section 8 is "This device", and its fourth entry shares its permission with Register in
        // section 1, so one permission can open entries in several sections.
        QCOMPARE(sections[8].items[3]->title, QStringLiteral("Customer display"));
        QCOMPARE(sections[8].items[3]->permission, std::optional<QString>("admin.pos.index"));
        QCOMPARE(sections[3].items[1]->permission, std::optional<QString>("admin.stock_movements.index"));
    }

    // Every entry in registry order: its section, icon, permission and whether it is full-bleed.
    void registryRows_data()
    {
        // The place counts through all sections as one flat list, and the row name doubles as the
        // expected title. Renaming a row therefore changes what is checked.
        QTest::addColumn<int>("place");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("permission"); // empty for none
        QTest::addColumn<bool>("fullBleed");
        QTest::newRow("Home") << 0 << "Home" << "grid_view_rounded" << QString() << true;
        QTest::newRow("Register") << 1 << "Sell" << "point_of_sale" << "admin.pos.index" << false;
        QTest::newRow("Orders") << 2 << "Sell" << "receipt_long" << "admin.orders.index" << false;
        QTest::newRow("Products") << 3 << "Catalog" << "inventory_2" << "admin.products.index" << false;
        QTest::newRow("Categories") << 4 << "Catalog" << "category" << "admin.categories.index" << false;
        QTest::newRow("Menus") << 5 << "Catalog" << "menu_book" << "admin.menus.index" << false;
        QTest::newRow("Options") << 6 << "Catalog" << "tune" << "admin.options.index" << false;
        QTest::newRow("Units") << 7 << "Catalog" << "straighten" << "admin.units.index" << false;
        QTest::newRow("Taxes") << 8 << "Catalog" << "percent" << "admin.taxes.index" << false;
        QTest::newRow("Ingredients") << 9 << "Inventory" << "egg_alt" << "admin.ingredients.index" << false;
        QTest::newRow("Stock movements") << 10 << "Inventory" << "swap_vert" << "admin.stock_movements.index" << false;
        QTest::newRow("Suppliers") << 11 << "Inventory" << "local_shipping" << "admin.suppliers.index" << false;
        QTest::newRow("Expenses") << 12 << "Finance" << "payments" << "admin.expenses.index" << false;
        QTest::newRow("Customers") << 13 << "Customers & loyalty" << "people" << "admin.customers.index" << false;
        QTest::newRow("Loyalty programs") << 14 << "Customers & loyalty" << "card_membership" << "admin.loyalty_programs.index" << false;
        QTest::newRow("Loyalty tiers") << 15 << "Customers & loyalty" << "workspace_premium" << "admin.loyalty_tiers.index" << false;
        QTest::newRow("Loyalty rewards") << 16 << "Customers & loyalty" << "redeem" << "admin.loyalty_rewards.index" << false;
        QTest::newRow("Loyalty promotions") << 17 << "Customers & loyalty" << "celebration" << "admin.loyalty_promotions.index" << false;
        QTest::newRow("Gift cards") << 18 << "Customers & loyalty" << "card_giftcard" << "admin.gift_cards.index" << false;
        QTest::newRow("Gift card batches") << 19 << "Customers & loyalty" << "style" << "admin.gift_card_batches.index" << false;
        QTest::newRow("Vouchers") << 20 << "Customers & loyalty" << "confirmation_num" << "admin.vouchers.index" << false;
        QTest::newRow("Discounts") << 21 << "Customers & loyalty" << "local_offer" << "admin.discounts.index" << false;
        QTest::newRow("Users") << 22 << "Admin" << "badge" << "admin.users.index" << false;
        QTest::newRow("Roles") << 23 << "Admin" << "admin_panel_settings" << "admin.roles.index" << false;
        QTest::newRow("Branches") << 24 << "Admin" << "store" << "admin.branches.index" << false;
        QTest::newRow("Floors") << 25 << "Admin" << "layers" << "admin.floors.index" << false;
        QTest::newRow("Zones") << 26 << "Admin" << "grid_view" << "admin.zones.index" << false;
        QTest::newRow("Tables") << 27 << "Admin" << "table_restaurant" << "admin.tables.index" << false;
        QTest::newRow("Currency rates") << 28 << "Admin" << "currency_exchange" << "admin.currency_rates.index" << false;
        QTest::newRow("Printers (back office)") << 29 << "Admin" << "print" << "admin.printers.index" << false;
        QTest::newRow("Print agents") << 30 << "Admin" << "dns" << "admin.print_agents.index" << false;
        // The trailing dot makes this a prefix and not a full name: the filter rows show that
        // admin.dashboards.view opens it and admin.dashboard.view does not.
        QTest::newRow("Dashboard") << 31 << "Insights" << "dashboard" << "admin.dashboards." << false;
        QTest::newRow("Printer setup") << 32 << "This device" << "print_outlined" << "admin.printers.index" << false;
        QTest::newRow("Receipt design") << 33 << "This device" << "receipt_long" << "admin.settings.edit" << false;
        QTest::newRow("Backup") << 34 << "This device" << "save_alt" << "admin.settings.edit" << false;
        QTest::newRow("Customer display") << 35 << "This device" << "tv" << "admin.pos.index" << false;
        QTest::newRow("Settings") << 36 << "Settings" << "settings_outlined" << "admin.settings.edit" << false;
        QTest::newRow("About") << 37 << "Settings" << "info_outline" << QString() << false;
        // Asks for the edit permission on products, not the index one that the Products entry
        // needs, so either entry can be visible without the other.
        QTest::newRow("Conflicts") << 38 << "Sync" << "error_outline" << "admin.products.edit" << false;
    }
    // Flattens the registry into section and entry pairs, then compares the pair at the row's
    // place with the row.
    void registryRows()
    {
        QFETCH(int, place);
        QFETCH(QString, section);
        QFETCH(QString, icon);
        QFETCH(QString, permission);
        QFETCH(bool, fullBleed);
        const QString title = QString::fromUtf8(QTest::currentDataTag());
        std::vector<std::pair<QString, NavItemPtr>> entries;
        for (const NavSection &s : navSections()) {
            for (const NavItemPtr &item : s.items) {
                entries.emplace_back(s.title, item);
            }
        }
        // Fails the row cleanly if the registry has become shorter, instead of indexing past the
        // end on the next line.
        QVERIFY(std::size_t(place) < entries.size());
        const auto &[shownSection, item] = entries[std::size_t(place)];
        QCOMPARE(item->title, title);
        QCOMPARE(shownSection, section);
        QCOMPARE(item->icon, icon);
        // An entry without a permission compares as an empty text, matching the empty column of
        // Home and About.
        QCOMPARE(item->permission.value_or(QString()), permission);
        QCOMPARE(item->fullBleed, fullBleed);
        // Only checks that a builder is set; it is not called, so no page gets built here.
        QVERIFY(item->builder);
    }

    void filter_data()
    {
        QTest::addColumn<QStringList>("set");
        QTest::addColumn<QStringList>("expected");
        // An empty set is still a set: it hides every entry that names a permission and leaves
        // Home and About, which name none.
        QTest::newRow("empty set") << QStringList{} << QStringList{"Home: Home", "Settings: About"};
        QTest::newRow("orders only") << QStringList{"admin.orders.index"}
                                     << QStringList{"Home: Home", "Sell: Orders", "Settings: About"};
        QTest::newRow("dashboard prefix") << QStringList{"admin.dashboards.view"}
                                          << QStringList{"Home: Home", "Insights: Dashboard", "Settings: About"};
        QTest::newRow("no prefix match") << QStringList{"admin.dashboard.view"}
                                         << QStringList{"Home: Home", "Settings: About"};
        // One permission opens an entry in two sections, and each section appears with just that
        // entry.
        QTest::newRow("printers") << QStringList{"admin.printers.index"}
                                  << QStringList{"Home: Home", "Admin: Printers (back office)",
                                                 "This device: Printer setup", "Settings: About"};
        QTest::newRow("settings edit") << QStringList{"admin.settings.edit"}
                                       << QStringList{"Home: Home", "This device: Receipt design, Backup",
                                                      "Settings: Settings, About"};
        QTest::newRow("units only") << QStringList{"admin.units.index"}
                                    << QStringList{"Home: Home", "Catalog: Units", "Settings: About"};
        // The edit permission on products opens Conflicts but not Products, so the Catalog section
        // is absent from the result.
        QTest::newRow("register") << QStringList{"admin.pos.index", "admin.products.edit"}
                                  << QStringList{"Home: Home", "Sell: Register", "This device: Customer display",
                                                 "Settings: About", "Sync: Conflicts"};
    }
    // The list converts to a present PermissionSet even when empty, so no row takes the unfiltered
    // path. The expected lists also require that sections left without entries disappear and that
    // the registry order is kept.
    void filter()
    {
        QFETCH(QStringList, set);
        QFETCH(QStringList, expected);
        QCOMPARE(titlesOf(filterNavSections(navSections(), set)), expected);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is declared in a source
// file and not in a header.
CORVANE_TEST_MAIN(TestPermissions, QApplication)
#include "test_permissions.moc"
