/*
 * Drives the till's sale controller through its provider against a fake cloud and checks the
 * published state, the requests sent and the caches written. A test usually prepares the cloud,
 * the caches or the environment, calls start(), and then waits for the first build with built();
 * what that build should see must be in place before. Later changes go through engine(), and now()
 * reads the state they leave. The cases cover builds with and without the cloud, refused changes,
 * changes of language, and the menu and settings that hang on the build.
 */
#include "data/branch/branch_store.h"
#include "data/display/register_cart.h"
#include "data/locale/locale_store.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "data/pos/register_cache_store.h"
#include "data/providers/data_providers.h"
#include "data/register/pos_api.h"
#include "data/register/pos_cache_store.h"
#include "data/settings/settings_api.h"
#include "data/sync/manual_offline.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/json_text.h"
#include "support/register_fixture.h"
#include "support/test_main.h"

#include <QTest>

using namespace corvane;
using test::json;
using test::FakeAnswer;

namespace {

// Same idea as a plain dump, with the word none for an absent value, so optional ids can be
// compared with the texts in a data table.
QString text(const std::optional<Json> &value)
{
    return value ? QString::fromUtf8(dumpJson(*value)) : QStringLiteral("none");
}

// For values known to be there. Strings keep their JSON quotes, which is why expected texts look
// like "\"SAR\"" and a text can't pass for a number.
QString t(const Json &value)
{
    return QString::fromUtf8(dumpJson(value));
}

QString cartPath(const QString &cartId, const QString &rest = {})
{
    return QStringLiteral("cart/") + cartId + rest;
}

} // namespace

// QObject has to come first among the bases for moc to accept the class. The fixture supplies the
// fake register, the cloud and the container used throughout.
class TestPosController : public QObject, test::RegisterFixture {
    Q_OBJECT

    void start(const QString &language = QStringLiteral("en")) { startTill({}, language); }
    // Waits for the provider's current build. After an invalidate it has to be called again,
    // because the earlier state belongs to the build before.
    PosState built() { return test::await(c->future(posControllerProvider)); }
    PosState now() { return state(); }
    // Counts since the last clearRequests(), so tests clear the record first when they care about
    // one step only.
    std::size_t count(const QByteArray &method, const QString &path) const { return cloud->requestsTo(method, path).size(); }
    // The path contains the engine's own cart id, so it can be formed only once the till has been
    // started.
    QString configurationPath() { return QStringLiteral("pos/viewer/") + engine().cartId() + QStringLiteral("/configuration"); }

private slots:
    void initTestCase() { test::useAppNames(); }

    // Runs before each test and again for each data row, so no row sees the sessions, carts or
    // patches of another. Tests may still change reg and cloud between this and start().
    void init()
    {
        setUpRegister();
        // A second branch with a register of its own. The tests expect branch 5, so a build that
        // picked just any branch or register would show.
        reg->addBranch(7, QStringLiteral("Malqa"));
        reg->addRegister(7);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        // Cake costs 12, and 15 with the Large value chosen; the totals further down rest on these
        // prices.
        reg->addProduct(2, QStringLiteral("Cake"), 12,
                        json(R"([{"id":10,"name":"Size","values":[{"id":100,"label":"Large","price":3}]}])"));
        reg->addDiscount(json(R"({"id":3,"name":"Staff","type":"percentage","value":10})"));
    }

    void cleanup() { tearDownRegister(); }

    // The online build: the configuration of the branch, the caches written for this tenant and
    // branch, the register's open session, the configuration's cart.
    void onlineBuild()
    {
        // Opened before the till starts, since the build looks the session up once and the test
        // expects to find it there.
        const qint64 session = reg->openSession(registerId);
        start();
        const PosState state = built();
        QVERIFY(!state.offline);
        QVERIFY(!state.error);
        QCOMPARE(jsonWhole(state.configMap()["branch_id"]), std::optional<qint64>(5));
        QCOMPARE(text(state.registerId), QString::number(registerId));
        QCOMPARE(text(state.sessionId), QString::number(session));
        QVERIFY(state.sessionResolved);
        QCOMPARE(t(state.cart), t(reg->cart(engine().cartId())));
        QVERIFY(!state.editingOrderId);

        const auto requests = cloud->requestsTo("GET", configurationPath());
        // Exactly one: a build that asked twice would pass the checks on the state but cost an
        // extra round trip.
        QCOMPARE(requests.size(), std::size_t(1));
        QCOMPARE(requests.front().queryValue("branch_id"), QStringLiteral("5"));

        const OfflineRegisterSettings settings = RegisterCacheStore("crv", 5).load();
        // The build itself writes the register cache, with currency, precision and branch taken
        // from the configuration, so a later offline start has them.
        QCOMPARE(settings, (OfflineRegisterSettings{"SAR", 2, 5, QStringLiteral("Olaya")}));
        const Json cached = PosCacheStore("crv", 5).loadConfig().value();
        // Same rule as in the cache store: what belongs to the live sale stays out of the file.
        QVERIFY(!cached.contains("cart") && !cached.contains("register_id") && !cached.contains("session_id"));
        QCOMPARE(t(cached["currency"]), QStringLiteral("\"SAR\""));
        // The customer display shows the engine's cart.
        QCOMPARE(registerCartId(*c), engine().cartId());
    }

    // The session lookup of the build, by what the configuration names and how the cloud answers.
    void sessionLookup_data()
    {
        // The ids are known only at run time, so the table writes R for the register and S for the
        // open session, and the test puts the numbers in. The 99 is the session that the
        // configuration names by itself.
        QTest::addColumn<QString>("registerValue"); // "" keeps the cloud's register
        QTest::addColumn<bool>("withBranch");
        QTest::addColumn<QString>("lookup");        // open, none, fails
        QTest::addColumn<QString>("registerId");
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<int>("lookups");

        QTest::newRow("open session") << "" << true << "open" << "R" << "S" << true << 1;
        // A lookup that succeeds overrules the configuration: with no open session, 99 is dropped
        // and the question counts as settled.
        QTest::newRow("no open session, configuration names one") << "" << true << "none" << "R" << "none" << true << 1;
        // A failed lookup settles nothing. The configuration's 99 is kept, but sessionResolved
        // stays false so that it isn't taken for confirmed.
        QTest::newRow("lookup fails") << "" << true << "fails" << "R" << "99" << false << 1;
        // Without a branch no lookup is sent, although a session is open; the state is the same as
        // after a failed one.
        QTest::newRow("no branch in the configuration") << "" << false << "open" << "R" << "99" << false << 0;
        // A register id given as text is looked up by its number and stays text in the state.
        QTest::newRow("register as text") << "\"R\"" << true << "open" << "\"R\"" << "S" << true << 1;
        // A register that is no number can't be looked up. No request is sent, 99 is dropped, and
        // the case counts as settled.
        QTest::newRow("register not numeric") << "\"front\"" << true << "open" << "\"front\"" << "none" << true << 0;
    }

    void sessionLookup()
    {
        QFETCH(QString, registerValue);
        QFETCH(bool, withBranch);
        QFETCH(QString, lookup);
        QFETCH(QString, registerId);
        QFETCH(QString, sessionId);
        QFETCH(bool, resolved);
        QFETCH(int, lookups);

        const qint64 olaya = RegisterFixture::registerId;
        const QString r = QString::number(olaya);
        if (lookup == "open") {
            reg->openSession(olaya);
        }
        const QString s = reg->openSessionOf(olaya) ? QString::number(*reg->openSessionOf(olaya)) : QString();
        // The replacement is case-sensitive: "R" in quotes becomes the quoted number, while
        // "front" has no capital R and passes unchanged. An empty cell leaves the cloud's own
        // register in place.
        const std::optional<Json> registerJson =
            registerValue.isEmpty() ? std::nullopt : parseJson(QString(registerValue).replace("R", r).toUtf8());
        reg->patchConfiguration = [&](Json &config) {
            config["session_id"] = 99;
            if (registerJson) {
                config["register_id"] = *registerJson;
            }
            if (!withBranch) {
                config.erase("branch_id");
            }
        };
        if (lookup == "fails") {
            cloud->on("GET", "pos/sessions/current", FakeAnswer::json(500, json(R"({"message":"down"})")));
        }
        start();
        const PosState state = built();
        QCOMPARE(text(state.registerId), QString(registerId).replace("R", r));
        QCOMPARE(text(state.sessionId), QString(sessionId).replace("S", s));
        QCOMPARE(state.sessionResolved, resolved);
        const auto asked = cloud->requestsTo("GET", "pos/sessions/current");
        // Checked before the query below, because three rows differ from the others mainly in
        // whether a lookup was sent at all.
        QCOMPARE(int(asked.size()), lookups);
        if (!asked.empty()) {
            QCOMPARE(asked.front().queryValue("register_id"), r);
        }
    }

    // Builds that do not reach the cloud: manual offline and no network give the offline
    // state from the caches; a refusal of the configuration fails the provider.
    void buildWithoutTheCloud_data()
    {
        // "manual" and "network" end in the offline state, with or without caches. The others did
        // reach something that answered, and there the build has to fail instead of quietly going
        // offline.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("cached");
        QTest::newRow("manual offline") << "manual" << true;
        QTest::newRow("manual offline, nothing cached") << "manual" << false;
        QTest::newRow("no network") << "network" << true;
        QTest::newRow("unauthorized") << "401" << true;
        QTest::newRow("server failure") << "500" << true;
        QTest::newRow("a portal's page") << "portal" << true;
        QTest::newRow("an empty answer") << "empty" << true;
        QTest::newRow("an empty map") << "{}" << true;
    }

    void buildWithoutTheCloud()
    {
        QFETCH(QString, how);
        QFETCH(bool, cached);
        // Written before the till starts, under the tenant and branch it will use. Currency and
        // precision differ from the cloud's SAR and 2, so a value shows where it came from.
        if (cached) {
            PosCacheStore("crv", 5).saveConfig(json(R"({"currency":"EGP","currency_precision":3,"menu_id":4,"branch_id":5})"));
            PosCacheStore("crv", 5).saveMenu(json(R"({"products":[{"id":1,"name":"Tea","selling_price":4.25}]})"));
        }
        if (how == "network") {
            // Has to be set before start(), so that the till's client is pointed at a port where
            // nothing listens and the connection itself fails.
            qputenv("CORVANE_TENANT_URL_TEMPLATE",
                     QStringLiteral("http://127.0.0.1:%1/{tenant}/api/v1").arg(test::closedPort()).toUtf8());
        } else if (how != "manual") {
            cloud->onPrefix("GET", QStringLiteral("pos/viewer/"), [how](const test::RecordedRequest &) {
                if (how == "portal") {
                    return FakeAnswer::text(200, "<html><body>Sign in to the guest Wi-Fi</body></html>", "text/html");
                }
                if (how == "empty") {
                    return FakeAnswer::text(200, "", "application/json");
                }
                if (how == "{}") {
                    return FakeAnswer::json(200, Json::object());
                }
                return FakeAnswer::json(how.toInt(), json(R"({"message":"no"})"));
            });
        }
        start();
        // Switched after the container exists but before built() asks for the state, so the build
        // is expected to run offline from the outset.
        if (how == "manual") {
            c->notifier(manualOfflineProvider).toggle();
        }
        // The cloud answered and said no. That comes out as an ApiException with its status, even
        // though usable caches are at hand.
        if (how == "401" || how == "500") {
            const auto failure = test::awaitFailure<ApiException>(c->future(posControllerProvider));
            QVERIFY(failure);
            QCOMPARE(failure->statusCode(), std::optional<int>(how.toInt()));
            return;
        }
        if (how == "portal" || how == "empty" || how == "{}") {
            // Not the cloud's configuration: the build fails as a refusal does, and the caches
            // the till sells from offline keep what they held.
            const auto failure = test::awaitFailure<CloudNotRead>(c->future(posControllerProvider));
            QVERIFY(failure);
            // The cached currency is still EGP: an answer with status 200 that holds no
            // configuration must not be written over it.
            QCOMPARE(t(PosCacheStore("crv", 5).loadConfig().value_or(Json())["currency"]), QStringLiteral("\"EGP\""));
            return;
        }
        const PosState state = built();
        QVERIFY(state.offline);
        QVERIFY(!state.sessionResolved && !state.registerId && !state.sessionId);
        QVERIFY(state.items().empty());
        // With nothing cached the offline build still succeeds, on an empty configuration, so the
        // till opens rather than failing.
        if (!cached) {
            QCOMPARE(t(state.configMap()), QStringLiteral("{}"));
            return;
        }
        QCOMPARE(t(state.configMap()["currency"]), QStringLiteral("\"EGP\""));
        // Three decimals come from the cached currency_precision.
        QCOMPARE(state.fmt("total"), QStringLiteral("EGP 0.000"));
        // The offline cart prices from the cached menu in the cached currency.
        test::await(engine().addItem(1, 2));
        // Two of product 1 at the cached selling_price: 2 × 4.25 = 8.5, shown with three decimals.
        QCOMPARE(now().fmt("total"), QStringLiteral("EGP 8.500"));
        QCOMPARE(t(now().items().front()["item"]["name"]), QStringLiteral("\"Tea\""));
        if (how == "manual") {
            // A change of language does not put the cloud's cart in place of the till's own.
            c->notifier(localeProvider).setLanguage("ar");
            roundTrip();
            // itemCount adds up quantities: one line of two teas counts as 2.
            QCOMPARE(now().itemCount(), qint64(2));
            QCOMPARE(count("GET", cartPath(engine().cartId())), std::size_t(0));
        }
    }

    // A product of the till's own list (with a cloud id) is priced and sold by its local row.
    void offlineCartUsesLocalProducts()
    {
        // The cached menu sells product 7 for 4 and the local row for 6. The total of 6 at the end
        // shows which price was used; equal prices would prove nothing.
        PosCacheStore("crv", 5).saveMenu(json(R"({"products":[{"id":7,"name":"Tea","selling_price":4}]})"));
        start();
        // Needs the container from start(), and has to be finished before the item is added so
        // that the lookup by cloud id finds the row.
        test::await(c->read(productRepositoryProvider)
                        ->upsertFromServer(json(R"({"id":7,"uuid":"u7","name":"Tea","price":6,"updated_at":"2026-01-01T00:00:00Z"})")));
        c->notifier(manualOfflineProvider).toggle();
        built();
        test::await(engine().addItem(7));
        QCOMPARE(amountOf(now().cart["total"]), 6.0);
    }

    // A refused cart change keeps the cart and shows the cloud's text: its message, or the
    // first three validation messages, one a line; the next change clears it.
    void refusedChangeShowsTheCloudsText_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("message") << QByteArray(R"({"message":"Voucher expired"})") << "Voucher expired";
        // Each field gives its first message, whether it holds a list or a plain text, and the
        // fourth field is cut. The order is that of the answer, not of the alphabet, which would
        // put "Closed" first. When such messages exist, the general "Invalid" is not shown.
        QTest::newRow("four fields give three lines")
            << QByteArray(R"({"message":"Invalid","errors":{"code":["Unknown code","x"],"qty":["Too many"],"cart":"Closed","zone":["Far"]}})")
            << "Unknown code\nToo many\nClosed";
        // A list under "errors" has no fields to read, so the general message is used.
        QTest::newRow("errors not a map") << QByteArray(R"({"message":"Invalid","errors":["a"]})") << "Invalid";
    }

    void refusedChangeShowsTheCloudsText()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        start();
        built();
        // Changes the cart once first, so that the comparison below would notice a fall back to
        // the cart of the build.
        test::await(engine().setOrderType("dine_in"));
        const Json before = now().cart;
        // Set after the build and for the voucher path alone; the order type change that follows
        // is still answered by the normal register.
        cloud->on("POST", cartPath(engine().cartId(), "/vouchers"), FakeAnswer::json(422, *parseJson(answer)));
        test::await(engine().applyVoucher("SAVE"));
        QCOMPARE(now().error, std::optional<QString>(error));
        QCOMPARE(t(now().cart), t(before));
        test::await(engine().setOrderType("takeaway"));
        QVERIFY(!now().error);
    }

    // The engine's own refusals speak the till's language.
    void refusalsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("noRegister");
        QTest::addColumn<QString>("noSession");
        // The two texts stand for two separate checks made before selling. They must match the
        // till's translations to the letter.
        QTest::newRow("en") << "en" << "No register configured for this branch"
                            << "No open session — you cannot sell until a session is opened";
        QTest::newRow("ar") << "ar" << "لا يوجد صندوق مُعرّف لهذا الفرع"
                            << "لا توجد جلسة مفتوحة — لا يمكن البيع حتى يتم فتح جلسة";
    }

    void refusalsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, noRegister);
        QFETCH(QString, noSession);
        start(language);
        built();
        // Taken after the build, so that an unchanged count shows that the refusal was made on the
        // till itself.
        const std::size_t before = cloud->requests().size();
        // A register without an open session: selling is refused before anything is sent.
        const auto refused = test::awaitFailure<ApiException>(engine().submit(kPayAndFire, "takeaway", ""));
        QVERIFY(refused);
        QCOMPARE(refused->message(), noSession);
        QCOMPARE(refused->kind(), ApiErrorKind::http);
        // Made to look like a cloud refusal, so callers can handle both with the same code; the
        // missing status is what tells them apart.
        QVERIFY(!refused->statusCode());
        QCOMPARE(cloud->requests().size(), before);

        // The patch takes effect only when the configuration is fetched again, hence the
        // invalidate and the second built().
        reg->patchConfiguration = [](Json &config) { config["register_id"] = nullptr; };
        c->invalidate(posControllerProvider);
        built();
        // At this point there is neither a register nor an open session. The text expected is the
        // one about the register, so that check has to come first.
        const auto noRegisterRefusal = test::awaitFailure<ApiException>(engine().payOrder(1, std::nullopt, std::nullopt, "full", Json::array(), false));
        QVERIFY(noRegisterRefusal);
        QCOMPARE(noRegisterRefusal->message(), noRegister);
    }

    // A refused cart change reports its error on the state as it is when the answer comes: a
    // line added meanwhile stays on screen.
    void refusalKeepsChangesPublishedMeanwhile()
    {
        start();
        built();
        // Holding back the refusal leaves time for the added line to be answered and published
        // first.
        cloud->on("DELETE", cartPath(engine().cartId(), "/discounts"),
                  FakeAnswer::json(422, json(R"({"message":"No discount"})")).after(150));
        std::optional<PosState> failed;
        // Keeps the first state that carries an error, exactly as it was published. Reading now()
        // later could miss it, because a following change clears the error.
        Subscription watching = c->subscribe(posControllerProvider, [&](const AsyncValue<PosState> &next) {
            if (!failed && next.valueOrNull() && next.valueOrNull()->error) {
                failed = *next.valueOrNull();
            }
        });
        // Started but not awaited, so the removal is still under way while the next line adds an
        // item.
        auto removing = engine().removeDiscount();
        test::await(engine().addItem(1));
        QCOMPARE(now().items().size(), std::size_t(1));
        QVERIFY(test::waitFor([&] { return failed.has_value(); }));
        QCOMPARE(failed->error, std::optional<QString>("No discount"));
        // Had the refusal brought back the state from the moment the removal began, the cart here
        // would be empty.
        QCOMPARE(failed->items().size(), std::size_t(1));
        QCOMPARE(t(failed->items().front()["item"]["id"]), QStringLiteral("1"));
        // Lets the removal run to its end inside the test, before cleanup takes the cloud away;
        // the refusal is reported on the state, so nothing is thrown here.
        test::await(std::move(removing));
    }

    // The public refetch shows the cloud's cart as it is now; a change of language refetches a
    // cart with lines and rebuilds an empty one.
    void refetchAndLanguage()
    {
        start();
        built();
        const QString cartId = engine().cartId();
        // A second client changes the cart behind the engine's back, so its state is out of date
        // until refetchCart().
        const PosApi api(c->read(apiClientProvider));
        test::await(api.addItem(cartId, 2, 3, json(R"({"10":100})")));
        test::await(engine().refetchCart());
        QCOMPARE(t(now().cart), t(reg->cart(cartId)));
        // Three cakes with the Large value: 3 × (12 + 3) = 45.
        QCOMPARE(now().fmt("total"), QStringLiteral("SAR 45.00"));

        cloud->clearRequests();
        c->notifier(localeProvider).setLanguage("ar");
        QVERIFY(test::waitFor([&] { return count("GET", cartPath(cartId)) == 1; }));
        // The refetch must already carry the new language, since the cloud's texts in the cart
        // depend on it.
        QCOMPARE(cloud->requestsTo("GET", cartPath(cartId)).front().header("X-Corvane-Locale").value_or(""), QByteArray("ar"));
        // With lines in the cart the build is not repeated; a new configuration would be needless
        // work in the middle of a sale.
        QCOMPARE(count("GET", configurationPath()), std::size_t(0));
        QCOMPARE(now().itemCount(), qint64(3));

        // An empty cart has nothing to preserve, so from here the change of language takes the
        // other way: a new configuration and no request for the cart.
        test::await(engine().clearCart());
        cloud->clearRequests();
        c->notifier(localeProvider).setLanguage("en");
        built();
        QVERIFY(test::waitFor([&] { return count("GET", configurationPath()) == 1; }));
        QCOMPARE(count("GET", cartPath(cartId)), std::size_t(0));
    }

    // The offline register settings follow the register cache: a first read before the first
    // online build no longer keeps the defaults for the whole run.
    void registerSettingsFollowTheCache()
    {
        start();
        // This early read matters: it makes the provider hold the defaults, so the second read
        // shows whether the build refreshes it.
        QCOMPARE(test::await(c->future(offlineRegisterSettingsProvider)), OfflineRegisterSettings{});
        built();
        const OfflineRegisterSettings settings = test::await(c->future(offlineRegisterSettingsProvider));
        QCOMPARE(settings.currency, QStringLiteral("SAR"));
        QCOMPARE(settings.branchName, std::optional<QString>("Olaya"));
        QCOMPARE(settings.storageCurrency(), QStringLiteral("SAR"));
    }

    // A menu answered by a portal's page is no menu: the menu fails as not read, and the one
    // cached for offline selling stays.
    void aMenuNotReadKeepsTheCachedMenu()
    {
        PosCacheStore("crv", 5).saveMenu(json(R"({"products":[{"id":7,"name":"Tea","selling_price":4}]})"));
        cloud->onRegex("GET", QRegularExpression("^pos/viewer/[0-9a-f-]{36}/menu-items/"), [](const test::RecordedRequest &) {
            return FakeAnswer::text(200, "<html><body>Sign in to the guest Wi-Fi</body></html>", "text/html");
        });
        start();
        built();
        // The handler covers the menu path only, so the build before this succeeds and the failure
        // belongs to the menu provider alone.
        QVERIFY(test::awaitFailure<CloudNotRead>(c->future(posMenuProvider)));
        QCOMPARE(t(PosCacheStore("crv", 5).loadMenu().value()["products"][0]["name"]), QStringLiteral("\"Tea\""));
    }

    void menuAndPrecision()
    {
        // Without a menu_id the till asks for menu 1, as the path below shows. The offline
        // prefetch differs here and fetches no menu at all in that case.
        reg->patchConfiguration = [](Json &config) { config.erase("menu_id"); };
        reg->precision = 3;
        start();
        built();
        const Json menu = test::await(c->future(posMenuProvider));
        QCOMPARE(menu["products"].size(), std::size_t(2));
        const auto asked = cloud->requestsTo("GET", QStringLiteral("pos/viewer/") + engine().cartId() + "/menu-items/1");
        QCOMPARE(asked.size(), std::size_t(1));
        // Loading the menu online also stores it, which is how the offline cart gets its prices.
        QCOMPARE(t(PosCacheStore("crv", 5).loadMenu().value()), t(menu));
        // A customer put into the configuration needs no new menu; a new build does.
        Subscription menuWatch = c->subscribe(posMenuProvider, [](const AsyncValue<Json> &) {});
        test::await(engine().attachExistingCustomer(json(R"({"id":4,"name":"Mona"})")));
        // The customer is put into the configuration held in the state, so the menu provider must
        // depend on the build and not on each change of that map.
        QCOMPARE(t(now().configList("customers").front()["name"]), QStringLiteral("\"Mona\""));
        roundTrip();
        QCOMPARE(cloud->requestsTo("GET", asked.front().apiPath).size(), std::size_t(1));
        c->invalidate(posControllerProvider);
        built();
        // The subscription above reloads the menu on its own after the new build, so the second
        // request is waited for rather than expected at once.
        QVERIFY(test::waitFor([&] { return cloud->requestsTo("GET", asked.front().apiPath).size() == 2; }));

        // The cart's precision without application settings; the settings' precision wins.
        Subscription keep = c->subscribe(currencyPrecisionProvider, [](int) {});
        // The application settings have no answer yet and must have failed first; otherwise the
        // next check might run while they are still loading.
        QVERIFY(test::waitFor([&] { return c->read(appSettingsProvider).hasError(); }));
        QCOMPARE(c->read(currencyPrecisionProvider), 3);
        // 1.0 has to be read as the whole number 1. The provider then leaves the cart's 3 without
        // a new build, just by the settings being loaded again.
        cloud->on("GET", "app/settings", FakeAnswer::json(200, json(R"({"currency_precision":1.0})")));
        c->invalidate(appSettingsProvider);
        QVERIFY(test::waitFor([&] { return c->read(currencyPrecisionProvider) == 1; }));
    }

private:
    // Money in the cart is an object whose "amount" is a number; comparing that avoids depending
    // on how the currency is formatted.
    static double amountOf(const Json &money) { return money["amount"].get<double>(); }
};

// As the class lives in this source file, its generated moc code has to be included below it.
CORVANE_TEST_MAIN(TestPosController, QCoreApplication)
#include "test_pos_controller.moc"
