// The sample cloud executable, started as a process: it prints how to point the till at it,
// accepts the accounts it prints, a till runs its whole first download against it, a sale
// goes from the cart to a paid order and its bill, and a register's session closes and opens.

#include "core/provider.h"
#include "data/branch/available_branches.h"
#include "data/db_test_support.h"
#include "data/providers/data_providers.h"
#include "data/register/photo_cache.h"
#include "data/register/pos_api.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/api_client.h"
#include "data/settings/settings_api.h"
#include "data/sync/initial_sync.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/manual_connectivity.h"
#include "support/patience.h"
#include "support/temp_app_data.h"
#include "ui/format/display.h"
#include "ui/receipt/receipt_order.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QUuid>

#include <algorithm>

using namespace corvane;

namespace {

// The restaurant that the clients here sign in to; initTestCase checks that the sample prints this
// same code.
const QString kDemo = QStringLiteral("demo");

// The sections that backOfficeSettings asks for one by one; each has to come back as an object
// that is not empty.
QStringList settingsTabKeys()
{
    return {QStringLiteral("general"), QStringLiteral("application"), QStringLiteral("currency"),
            QStringLiteral("kitchen"), QStringLiteral("logo"), QStringLiteral("mail")};
}

// Builds a client for one restaurant. The token is copied into the closure, so each client keeps
// its own for life; without one the client sends its requests unsigned, which signIn uses to see
// them refused. Call it only after initTestCase has put the sample's address template into the
// environment.
ApiClient clientFor(const QString &tenant, std::optional<QString> token = std::nullopt, const QString &language = QStringLiteral("en"))
{
    return ApiClient(tenantUrlFor(tenant), language, tenant, [token]() { return token; });
}

// A name the screens can show in either language: plain text, or the text of a JSON object of
// translations; never a value that the screens would print as it is (a map).
bool showsInBothLanguages(const Json &record, const char *key)
{
    const QString text = jsonTextOf(record, key);
    const QString english = productDisplayName(text, QStringLiteral("en"));
    const QString arabic = productDisplayName(text, QStringLiteral("ar"));
    // A leading brace means that the raw object of translations came through instead of one of its
    // texts.
    return !english.isEmpty() && !english.startsWith(QLatin1Char('{')) && !arabic.isEmpty() && !arabic.startsWith(QLatin1Char('{'));
}

// Bytes that do not decode leave the image null, and that is what callers check; no error is
// raised here.
QImage imageOf(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

} // namespace

// One sample process serves all the test functions, and what they change in it stays for the next
// ones. QTest runs them in the order declared: sale() has to come before dashboardAndCategories()
// and labelsFollowTheRequestedLanguage(), which need its order, and checks on running sums compare
// with a figure read just before instead of a fixed one.
class TestSampleCloud : public QObject {
    Q_OBJECT

    QProcess sample_;
    // What the sample printed on its standard output up to the ready line, trimmed; printed()
    // searches it, and a failed start shows it as the message.
    QStringList lines_;
    // Identifier and password of each printed account, in printed order. initTestCase fails if
    // there is none, so the other functions may take the first without a check.
    std::vector<std::pair<QString, QString>> accounts_;
    Json lastSale_; // the id of the order sale() paid last

    // Signs in with the first account anew on each call: an unsigned client fetches the token, and
    // a second client is built that carries it.
    ApiClient signedIn() const
    {
        const auto &[identifier, password] = accounts_.front();
        return clientFor(kDemo, test::await(clientFor(kDemo).login(identifier, password)));
    }

    // The rest of the first printed line that starts with `prefix`, so "Restaurant code: demo"
    // gives "demo" for "Restaurant code: ". It is empty when no line fits, which the checks in
    // initTestCase then turn into a failure.
    QString printed(const QString &prefix) const
    {
        for (const QString &line : lines_) {
            if (line.startsWith(prefix)) {
                return line.mid(prefix.size());
            }
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        test::useAppNames();
        // The sample is looked up beside the test program, so the result does not depend on the
        // directory the test is started from.
        sample_.setProgram(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral(CORVANE_SAMPLE_CLOUD_EXE)));
        // The sample's error output goes straight to the test's own, so the pipe read below holds
        // its standard output alone.
        sample_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sample_.start();
        QVERIFY2(sample_.waitForStarted(), qPrintable(sample_.errorString()));
        // The wait also ends when the process stops, so a sample that cannot start fails at once
        // instead of using up the whole time.
        const bool ready = test::waitFor(
            [this] {
                // Only complete lines are taken; a half-written one stays buffered until the rest
                // arrives. Trimming removes the line end, without which the exact comparison with
                // the ready line would not match.
                while (sample_.canReadLine()) {
                    lines_ << QString::fromLocal8Bit(sample_.readLine()).trimmed();
                }
                return lines_.contains(QStringLiteral("Serving until stopped (Ctrl+C).")) ||
                       sample_.state() == QProcess::NotRunning;
            },
            30000);
        // `ready` is also true after an early exit, so the state has to be checked as well; the
        // message then shows what was printed before the exit.
        QVERIFY2(ready && sample_.state() == QProcess::Running, qPrintable(lines_.join('\n')));

        const QString tenantTemplate = printed(QStringLiteral("CORVANE_TENANT_URL_TEMPLATE="));
        // The placeholder must still be in the template, since signIn asks for a second restaurant
        // through the same one.
        QVERIFY(tenantTemplate.startsWith(QStringLiteral("http://127.0.0.1:")) && tenantTemplate.contains("{tenant}"));
        QVERIFY(printed(QStringLiteral("CORVANE_CENTRAL_URL=")).startsWith(QStringLiteral("http://127.0.0.1:")));
        QCOMPARE(printed(QStringLiteral("Restaurant code: ")), kDemo);
        for (const QString &line : lines_) {
            if (line.startsWith(QStringLiteral("Account: "))) {
                // The nine characters of "Account: " are cut off, and the rest must split into
                // exactly two parts: "Account: a / b" gives "a" and "b". The size is checked
                // before both parts are read.
                const QStringList parts = line.mid(9).split(QStringLiteral(" / "));
                QCOMPARE(parts.size(), 2);
                accounts_.emplace_back(parts[0], parts[1]);
            }
        }
        QVERIFY(!accounts_.empty());
        // Set in this process only once the sample is up, because the template holds the port it
        // printed.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", tenantTemplate.toUtf8());
    }

    // QTest calls this after a failed initTestCase too, so the sample may never have started or
    // may be gone already; then only the variable is removed.
    void cleanupTestCase()
    {
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
        if (sample_.state() != QProcess::NotRunning) {
            sample_.terminate();
            QVERIFY(sample_.waitForFinished(10000));
        }
    }

    // Every printed account signs in, also typed with blanks and capitals as people do;
    // anything else is refused the way the sign-in screen shows it.
    void signIn()
    {
        QSet<QString> tokens;
        for (const auto &[identifier, password] : accounts_) {
            // An identifier such as "ann" is sent as " ANN ", while the password goes unchanged.
            const QString token = test::await(clientFor(kDemo).login(QStringLiteral(" %1 ").arg(identifier.toUpper()), password));
            QVERIFY(!token.isEmpty());
            tokens.insert(token);
        }
        // The set drops duplicates, so equal sizes mean that each account was given a token of its
        // own.
        QCOMPARE(tokens.size(), static_cast<qsizetype>(accounts_.size()));

        const auto &[identifier, password] = accounts_.front();
        // Only the password is wrong here. The refusal must be an ordinary HTTP error with status
        // 422 and a text, not the `unauthorized` kind that a missing token gives below.
        auto wrong = test::awaitFailure<ApiException>(clientFor(kDemo).login(identifier, password + QLatin1Char('x')));
        QVERIFY(wrong && wrong->kind() == ApiErrorKind::http && wrong->statusCode() == 422);
        QVERIFY(!wrong->message().isEmpty());
        // The same valid account at a restaurant the sample does not have, so the 404 can only
        // come from the restaurant's name.
        auto otherRestaurant = test::awaitFailure<ApiException>(clientFor(QStringLiteral("acme")).login(identifier, password));
        QVERIFY(otherRestaurant && otherRestaurant->statusCode() == 404);
        // Without a token, reading the configuration and, below, changing a cart are both refused.
        // The trailing underscore is there because `unsigned` is a keyword.
        auto unsigned_ = test::awaitFailure<ApiException>(PosApi(clientFor(kDemo)).configuration(QStringLiteral("c")));
        QVERIFY(unsigned_ && unsigned_->kind() == ApiErrorKind::unauthorized);
        auto unsignedCart = test::awaitFailure<ApiException>(PosApi(clientFor(kDemo)).addItem(QStringLiteral("c"), 1, 1));
        QVERIFY(unsignedCart && unsignedCart->kind() == ApiErrorKind::unauthorized);
    }

    // The till's way in: branch list, then the first download for the second branch. What it
    // saves is what the register reads later.
    void firstDownload()
    {
        // Declared before the container so that it is destroyed after it: the container's objects
        // are gone before the temporary app data is.
        test::TempAppData data;
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(kDemo), tenantBaseUrlRule(),
                             test::manualConnectivity().first});
        const auto &[identifier, password] = accounts_.front();
        // The container's client signs in first and the token is then stored in the container; the
        // branch list and the download below are asked for with it.
        c.notifier(authTokenProvider).set(test::await(c.read(apiClientProvider).login(identifier, password)));
        PhotoCache::init();

        const std::vector<Json> branches = test::await(c.future(availableBranchesProvider));
        QCOMPARE(branches.size(), size_t(2));
        for (const Json &branch : branches) {
            QVERIFY(jsonValue(branch, "id") && jsonValue(branch, "id")->is_number_integer());
            QVERIFY2(showsInBothLanguages(branch, "name"), qPrintable(jsonTextOf(branch, "name")));
            QCOMPARE(jsonTextOf(branch, "currency"), QStringLiteral("SAR"));
        }
        // The id is read from the second branch's record, so the download does not rely on how the
        // sample numbers its branches.
        const qint64 branchId = *jsonWhole(branches[1]["id"]);

        std::vector<DownloadProgress> reports;
        test::await(c.read(initialSyncProvider).run(branchId, [&](const DownloadProgress &p) { reports.push_back(p); }));
        // Only the last report is checked, as the steps before it may change in number. `back()`
        // needs at least one report.
        QCOMPARE(reports.back().step, QStringLiteral("download_complete"));

        // A store made afresh from tenant and branch, not taken from the container: it has to find
        // what the download saved under the same two keys.
        const PosCacheStore caches(kDemo, branchId);
        const Json config = caches.loadConfig().value();
        QCOMPARE(*jsonWhole(config["branch_id"]), branchId);
        QCOMPARE(jsonTextOf(config, "currency"), QStringLiteral("SAR"));
        // The saved configuration serves the whole branch, so it must not carry the register or
        // the cart of one till.
        QVERIFY(!config.contains("register_id") && !config.contains("cart"));

        // The menu: six top-level categories, about forty products, each in a category of the
        // menu, with options whose values the pricing can read.
        const Json menu = caches.loadMenu().value();
        QCOMPARE(menu["categories"].size(), size_t(6));
        QSet<qint64> categoryIds;
        // The lambda calls itself for the subcategories in `items`, which a plain `auto` lambda
        // cannot do by name; hence the std::function. An empty list ends the descent. The ids of
        // all levels are gathered, since a product may sit in a subcategory.
        std::function<void(const Json &)> collect = [&](const Json &list) {
            for (const Json &category : list) {
                categoryIds.insert(*jsonWhole(category["id"]));
                QVERIFY(showsInBothLanguages(category, "name"));
                collect(category["items"]);
            }
        };
        collect(menu["categories"]);
        const Json &products = menu["products"];
        QVERIFY(products.size() >= 40);
        QSet<qint64> productIds;
        int withOptions = 0;
        for (const Json &product : products) {
            productIds.insert(*jsonWhole(product["id"]));
            QVERIFY(showsInBothLanguages(product, "name"));
            QVERIFY(categoryIds.contains(*jsonWhole(product["category_ids"][0])));
            // A price that cannot be read counts as 0 and so fails the check as well.
            QVERIFY(jsonNumber(product["selling_price"]["amount"]).value_or(0) > 0);
            for (const Json &option : product["options"]) {
                QVERIFY(option["is_required"].is_boolean() && !option["values"].empty());
                QVERIFY(showsInBothLanguages(option, "name"));
                for (const Json &value : option["values"]) {
                    QVERIFY(value["id"].is_number_integer() && value["price"]["amount"].is_number());
                    QVERIFY(showsInBothLanguages(value, "label"));
                }
            }
            withOptions += product["options"].empty() ? 0 : 1;
        }
        // Some products must have options and some must not, so that the menu offers both kinds to
        // the register.
        QVERIFY(withOptions > 0 && withOptions < static_cast<int>(products.size()));
        // Equal sizes show that no product id occurs twice.
        QCOMPARE(productIds.size(), static_cast<qsizetype>(products.size()));

        // The product pull gave the same products, with the menu's prices.
        const std::vector<Product> local = test::firstValue(c.read(productRepositoryProvider)->watchAll());
        // With the count equal here and each row's server id found in the menu below, the pull can
        // neither have dropped products nor brought in foreign ones.
        QCOMPARE(local.size(), products.size());
        for (const Product &row : local) {
            QVERIFY(row.serverId && productIds.contains(*row.serverId));
            QVERIFY(row.price > 0 && row.thumbnailUrl);
            QVERIFY(!productDisplayName(row.name, QStringLiteral("ar")).startsWith(QLatin1Char('{')));
        }
        // A later pull asks from the cursor and gets nothing new.
        QCOMPARE(test::await(c.read(syncServiceProvider).pullProducts()).pulled, 0);

        // Every photo of the menu is on disk and is a picture.
        const std::vector<QString> urls = PhotoCache::photoUrlsFromMenu(menu);
        // One photo for each category, subcategories included, and one for each product.
        QCOMPARE(urls.size(), size_t(categoryIds.size()) + products.size());
        for (const QString &url : urls) {
            QFile file(PhotoCache::localPathFor(url).value());
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(url));
            // Opening the file is not enough: an error page saved under a photo's name would open
            // too, but would not decode.
            QVERIFY2(!imageOf(file.readAll()).isNull(), qPrintable(url));
        }

        // The branch's tables, each on a named floor with a status the legend lists.
        const Json tables = caches.loadTables().value();
        QVERIFY(!tables["tables"].empty());
        QSet<QString> statuses;
        // The ids of the legend are gathered first; a table whose status is not among them could
        // not be explained on the floor plan.
        for (const Json &status : tables["filters"]["statuses"]) {
            statuses.insert(jsonTextOf(status, "id"));
        }
        for (const Json &table : tables["tables"]) {
            QVERIFY(table["id"].is_number_integer() && !jsonTextOf(table["floor"], "name").isEmpty());
            QVERIFY(statuses.contains(jsonTextOf(table["status"], "id")));
        }

        // The application settings carry a logo that decodes to a picture.
        const Json settings = test::await(SettingsApi(c.read(apiClientProvider)).appSettings());
        // A missing or empty logo decodes to no bytes and thus to a null image, so it fails here
        // too.
        QVERIFY(!imageOf(QByteArray::fromBase64(jsonString(settings, "logo_data_base64").toLatin1())).isNull());
    }

    // A sale as the till makes it: a product with the options chosen, priced as the menu shows
    // it, submitted, paid in full, and the order read back as the bill prints it.
    void sale_data()
    {
        // `options` is JSON text that maps an option's id to the id of the chosen value, and
        // `method` is both sent as the payment's method and looked for on the bill.
        QTest::addColumn<qint64>("productId");
        QTest::addColumn<qint64>("qty");
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QString>("method");
        QTest::newRow("no options, two of them") << qint64(1) << qint64(2) << QByteArray("{}") << QStringLiteral("cash");
        // Value 102 is chosen for option 1 and value 112 for option 2; the test adds the prices of
        // both to the product's.
        QTest::newRow("a priced extra") << qint64(8) << qint64(1) << QByteArray(R"({"1":102,"2":112})") << QStringLiteral("card");
        QTest::newRow("two priced options")
            << qint64(15) << qint64(1) << QByteArray(R"({"3":123,"4":132})") << QStringLiteral("cash");
    }

    void sale()
    {
        QFETCH(qint64, productId);
        QFETCH(qint64, qty);
        QFETCH(QByteArray, options);
        QFETCH(QString, method);
        const PosApi api(signedIn());
        // Each row gets a cart id of its own, so nothing is left in the cart from the row before.
        const QString cartId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Json config = test::await(api.configuration(cartId, 2));
        // Submitting the order and paying it both name the register and its session, so without
        // them the rest of the row makes no sense.
        QVERIFY(jsonWhole(config["register_id"]) && jsonWhole(config["session_id"]));
        QVERIFY(jsonValue(config, "waiters") && jsonValue(config, "reasons"));

        // The menu's price of the line: the product's and each chosen value's, times the quantity.
        const Json menu = test::await(api.menuItems(cartId, *jsonWhole(config["menu_id"])));
        const Json &products = menu["products"];
        // An id that is missing or not whole gives an empty optional, which equals no product id,
        // so such a product is passed over.
        const auto found =
            std::find_if(products.begin(), products.end(), [&](const Json &p) { return jsonWhole(p["id"]) == productId; });
        QVERIFY(found != products.end());
        const Json product = *found;
        const Json chosen = parseJson(options).value();
        double unit = *jsonNumber(product["selling_price"]["amount"]);
        for (const Json &option : product["options"]) {
            const std::string optionId = jsonText(option["id"]).toStdString();
            for (const Json &value : option["values"]) {
                // Every value of every option is visited, but only the chosen one adds its price.
                // With {"3":123,"4":132} that is value 123 of option 3 and value 132 of option 4.
                // `contains` has to come first, because a constant object must not be indexed by a
                // key it lacks.
                unit += chosen.contains(optionId) && chosen[optionId] == value["id"] ? *jsonNumber(value["price"]["amount"]) : 0;
            }
        }
        // When nothing is chosen, a null goes to the cart instead of an empty object. The total
        // that comes back must equal the price worked out above: for the first row, twice the
        // product's own price.
        const Json cart = test::await(api.addItem(cartId, productId, qty, chosen.empty() ? Json() : chosen));
        QCOMPARE(*jsonNumber(cart["total"]["amount"]), unit * double(qty));

        const Json made = test::await(api.submitOrder(
            cartId, Json{{"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}, {"submit_action", "pay"},
                         {"type", "takeaway"}, {"branch_id", 2}, {"menu_id", config["menu_id"]},
                         {"register_id", config["register_id"]}, {"session_id", config["session_id"]}}));
        const Json key = made["order_id"];
        // Each row overwrites this, so after sale() it holds the order of the last row, the one
        // dashboardAndCategories expects at the top of the list.
        lastSale_ = key;
        // Copied before the payment: the amount is what gets paid, and its formatted text is
        // compared with the bill later on, when the cloud's own figure has dropped to zero.
        const Json due = test::await(api.paymentMeta(key))["order"]["grand_total"];
        QCOMPARE(*jsonNumber(due["amount"]), unit * double(qty));
        QCOMPARE(jsonTextOf(due, "currency"), QStringLiteral("SAR"));

        test::await(api.storePayment(key, Json{{"payments", Json::array({Json{{"method", method.toStdString()},
                                                                               {"amount", due["amount"]},
                                                                               {"transaction_id", nullptr},
                                                                               {"gift_card_code", nullptr}}})},
                                               {"payment_mode", "full"},
                                               {"register_id", config["register_id"]},
                                               {"session_id", config["session_id"]},
                                               {"with_print", true}}));
        // The figure is what is still owed, not the price of the order, so a full payment brings
        // it to zero.
        QCOMPARE(*jsonNumber(test::await(api.paymentMeta(key))["order"]["grand_total"]["amount"]), 0.0);

        const ReceiptBill bill = readReceiptOrder(test::await(api.showOrder(key)), QStringLiteral("en"), false);
        QCOMPARE(bill.lines.size(), size_t(1));
        QCOMPARE(bill.lines[0].name, productDisplayName(jsonTextOf(product, "name"), QStringLiteral("en")));
        QCOMPARE(bill.lines[0].quantity, QString::number(qty));
        // The bill shows one extra for each chosen option, so the first row has none and the other
        // two have two each.
        QCOMPARE(static_cast<size_t>(bill.lines[0].extras.size()), chosen.size());
        QCOMPARE(bill.totalText, jsonTextOf(due, "formatted"));
        QCOMPARE(bill.payments.size(), size_t(1));
        // The bill's label may be capitalised, as in "Cash", while the method is sent in lower
        // case.
        QCOMPARE(bill.payments[0].label.toLower(), method);

        // The orders screen lists it, paid, and its status moves on when asked.
        const auto listed = [&api, &key]() -> std::optional<Json> {
            // The list is fetched again on each call, so the check after moveToNextStatus sees the
            // new status and not an earlier copy.
            for (const Json &row : test::await(api.activeOrders(2))) {
                if (row["id"] == key) {
                    return row;
                }
            }
            return std::nullopt;
        };
        QVERIFY(listed());
        QCOMPARE(jsonTextOf((*listed())["payment_status"], "id"), QStringLiteral("paid"));
        test::await(api.moveToNextStatus(key));
        QCOMPARE(jsonTextOf((*listed())["status"], "id"), QStringLiteral("preparing"));
    }

    // The dashboard's first pages count what the cloud holds, the latest sale first among the
    // orders; the categories come whole, with both names only when asked for.
    void dashboardAndCategories()
    {
        // Null until sale() has run, so this function cannot pass when it is run alone.
        QVERIFY(!lastSale_.is_null());
        const ApiClient client = signedIn();
        const Json firstPage{{"page", 1}, {"per_page", 30}};
        const Page orders = test::await(client.list(QStringLiteral("orders"), firstPage));
        QVERIFY(!orders.items.empty());
        // The order that sale() made last must lead the list, so the orders come newest first.
        QVERIFY(orders.items.front()["id"] == lastSale_);
        // sale() has three rows, and each leaves an order behind.
        QVERIFY(orders.total >= 3);
        QVERIFY(!jsonTextOf(orders.items.front(), "reference_no").isEmpty());
        // The page is limited to 30 entries, so a total of 42 can only be the count of all
        // products and not the length of the page.
        QCOMPARE(test::await(client.list(QStringLiteral("products"), firstPage)).total, qint64(42));
        for (const char *endpoint : {"customers", "ingredients", "users"}) {
            QVERIFY2(test::await(client.list(QString::fromLatin1(endpoint), firstPage)).total > 0, endpoint);
        }

        const Page all = test::await(client.list(QStringLiteral("categories"), Json{{"return_all_translations", "true"}}));
        // The list is flat: the subcategories stand beside the top-level ones and name their
        // parent. The seventh entry, "Hot drinks", belongs to category 6.
        QCOMPARE(all.items.size(), std::size_t(8));
        QVERIFY(all.items[6]["name"] == (Json{{"en", "Hot drinks"}, {"ar", "مشروبات ساخنة"}}));
        QCOMPARE(jsonTextOf(all.items[6], "parent_id"), QStringLiteral("6"));
        const Page plain = test::await(client.list(QStringLiteral("categories")));
        // Without the request for all translations the same entry has a plain text as its name,
        // not an object of languages.
        QCOMPARE(jsonText(plain.items[6]["name"]), QStringLiteral("Hot drinks"));
    }

    // The cloud's own labels (statuses, order types, payment states) come in the language the
    // till asks for, the same orders in the same order.
    void labelsFollowTheRequestedLanguage()
    {
        QVERIFY(!lastSale_.is_null());
        const auto &[identifier, password] = accounts_.front();
        // One sign-in serves both clients, so the language is all that differs between their
        // requests.
        const QString token = test::await(clientFor(kDemo).login(identifier, password));
        const Json firstPage{{"page", 1}, {"per_page", 30}};
        const Page english = test::await(clientFor(kDemo, token).list(QStringLiteral("orders"), firstPage));
        const Page arabic = test::await(clientFor(kDemo, token, QStringLiteral("ar")).list(QStringLiteral("orders"), firstPage));
        QVERIFY(!english.items.empty());
        QCOMPARE(arabic.items.size(), english.items.size());
        for (std::size_t i = 0; i < english.items.size(); ++i) {
            // Entries are compared by position; equal reference numbers prove that both lists hold
            // the same order there before its labels are set side by side.
            QCOMPARE(jsonTextOf(arabic.items[i], "reference_no"), jsonTextOf(english.items[i], "reference_no"));
            for (const char *key : {"status", "type", "payment_status"}) {
                const QString en = jsonTextOf(english.items[i].value(key, Json()), "name");
                const QString ar = jsonTextOf(arabic.items[i].value(key, Json()), "name");
                // Each label must be there in both languages and must differ, so a cloud that
                // ignores the language asked for fails here. The message shows the key and both
                // texts.
                QVERIFY2(!en.isEmpty() && !ar.isEmpty() && ar != en, qPrintable(QStringLiteral("%1: %2 / %3").arg(key, en, ar)));
            }
        }
        // Every status of the floor plan's legend.
        const Json plan = test::await(PosApi(clientFor(kDemo, token)).tablesViewer(1));
        const Json arabicPlan = test::await(PosApi(clientFor(kDemo, token, QStringLiteral("ar"))).tablesViewer(1));
        const Json &statuses = plan["filters"]["statuses"];
        QVERIFY(statuses.size() >= 5);
        // The sizes must agree before the loop, which reads both legends with the same index.
        QCOMPARE(arabicPlan["filters"]["statuses"].size(), statuses.size());
        for (std::size_t i = 0; i < statuses.size(); ++i) {
            const QString en = jsonTextOf(statuses[i], "name");
            const QString ar = jsonTextOf(arabicPlan["filters"]["statuses"][i], "name");
            QVERIFY2(!ar.isEmpty() && ar != en, qPrintable(QStringLiteral("%1 / %2").arg(en, ar)));
        }
    }

    // The floor plan follows the orders: a dine-in order occupies its table until it is paid and
    // the table made available again; two tables merged show it and split back.
    void tablesFollowTheOrders()
    {
        const PosApi api(signedIn());
        const QString cartId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Json config = test::await(api.configuration(cartId, 1));
        // Reads the floor plan anew on each call, so it always gives the present status. A table
        // that is not in the plan gives an empty text, which equals none of the expected ones.
        const auto statusOf = [&api](qint64 tableId) {
            const Json plan = test::await(api.tablesViewer(1));
            for (const Json &table : plan["tables"]) {
                if (jsonWhole(table["id"]) == tableId) {
                    return jsonTextOf(table["status"], "id");
                }
            }
            return QString();
        };
        // The rest relies on table 4 being free at the start, so a test placed before this one
        // must not leave an order on it.
        QCOMPARE(statusOf(4), QStringLiteral("available"));
        test::await(api.addItem(cartId, 1, 1, Json()));
        // "send" passes the order on without payment, so it stays open and holds its table.
        const Json made = test::await(api.submitOrder(
            cartId, Json{{"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}, {"submit_action", "send"},
                         {"type", "dine_in"}, {"table_id", 4}, {"branch_id", 1}, {"menu_id", config["menu_id"]},
                         {"register_id", config["register_id"]}, {"session_id", config["session_id"]}}));
        QCOMPARE(statusOf(4), QStringLiteral("occupied"));
        const Json order = test::await(api.tableDetail(4))["table"]["order"];
        // The table must show this very order, not merely that it is taken.
        QCOMPARE(jsonWhole(order["id"]), jsonWhole(made["order_id"]));
        // The fallback is false, so an answer that lacks the field fails as well.
        QVERIFY(jsonBool(order, "allow_edit", false));

        const Json due = test::await(api.paymentMeta(made["order_id"]))["order"]["grand_total"];
        test::await(api.storePayment(made["order_id"], Json{{"payments", Json::array({Json{{"method", "cash"}, {"amount", due["amount"]}}})},
                                                            {"payment_mode", "full"},
                                                            {"register_id", config["register_id"]},
                                                            {"session_id", config["session_id"]}}));
        // Payment alone does not free the table: it goes from occupied to cleaning, and only the
        // call below makes it available.
        QCOMPARE(statusOf(4), QStringLiteral("cleaning"));
        test::await(api.makeTableAvailable(4));
        QCOMPARE(statusOf(4), QStringLiteral("available"));

        // Table 6 is merged into table 5. The inner braces around the 6 make a list with one
        // element, which is the form of `table_ids`.
        test::await(api.mergeTable(5, Json{{"table_ids", {6}}, {"type", "combine"}, {"branch_id", 1},
                                           {"register_id", config["register_id"]}, {"session_id", config["session_id"]}}));
        QCOMPARE(statusOf(6), QStringLiteral("merged"));
        // The merge is looked up through table 6, the one merged in, and its own id, not a
        // table's, is what splitting takes.
        const Json merge = test::await(api.tableDetail(6))["table"]["current_merge"];
        test::await(api.splitTable(*jsonWhole(merge["id"])));
        QCOMPARE(statusOf(6), QStringLiteral("available"));
        // Table 5, on which the merge was asked for, must have lost it too.
        QVERIFY(!jsonValue(test::await(api.tableDetail(5))["table"], "current_merge"));
    }

    // Cash in and out are recorded; a sale made offline is taken once, however often it comes.
    void cashMovementsAndOfflinePushes()
    {
        const ApiClient client = signedIn();
        const Json config = test::await(PosApi(client).configuration(QStringLiteral("cash")));
        const Json movement = test::await(PosApi(client).cashMovement(
            Json{{"direction", "in"}, {"reason", "Float top-up"}, {"amount", 50}, {"pos_register_id", config["register_id"]}}));
        QVERIFY(jsonWhole(movement["id"]));

        // The uuid is made once and sent twice; it is what marks the second push as the same sale.
        const Json sale{{"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}, {"items", Json::array()}};
        // Counted before the first push, since earlier tests have left orders of their own.
        const std::size_t activeBefore = test::await(PosApi(client).activeOrders(std::nullopt)).size();
        const Json first = test::await(client.pushOrder(sale));
        const Json again = test::await(client.pushOrder(sale));
        // The fallbacks here are the opposite of what is expected, so an answer without `created`
        // fails in both cases.
        QCOMPARE(jsonBool(first, "created", false), true);
        QCOMPARE(jsonBool(again, "created", true), false);
        QCOMPARE(dumpJson(again["id"]), dumpJson(first["id"]));
        QVERIFY(!jsonTextOf(first, "reference_no").isEmpty());
        // Once taken, the sale is one more order in the lists.
        QCOMPARE(test::await(PosApi(client).activeOrders(std::nullopt)).size(), activeBefore + 1);
    }

    // A cash sale made offline names no session when it is pushed: the cloud counts it into the
    // session open on its branch's register when it was sold, so the cash-up expects its cash.
    void offlineCashSaleCountsInTheCashUp()
    {
        const ApiClient client = signedIn();
        const PosApi api(client);
        const Json config = test::await(api.configuration(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        const Json session = config["session_id"];
        // Other sales may already be counted in this session, so the figures are read before the
        // push and only the difference is checked.
        const Json before = test::await(api.closingPreview(session));
        // One item at 14 paid with 14 in cash. The time of sale is the present, which falls within
        // the session that is open now.
        const Json sale{{"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                        {"branch_id", config["branch_id"]},
                        {"type", "takeaway"},
                        {"status", "completed"},
                        {"currency", "SAR"},
                        {"subtotal", 14},
                        {"discount", 0},
                        {"total", 14},
                        {"order_date", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()},
                        {"items", Json::array({Json{{"product_uuid", nullptr}, {"quantity", 1}, {"unit_price", 14}, {"tax", 0}, {"total", 14}}})},
                        {"payments", Json::array({Json{{"method", "cash"}, {"amount", 14}, {"currency", "SAR"}}})}};
        // Guards the point of the test: with a session named in the sale, the cloud would not have
        // to find it by itself.
        QVERIFY(!jsonValue(sale, "session_id"));
        test::await(client.pushOrder(sale));

        const Json preview = test::await(api.closingPreview(session));
        // Sales and expected cash must each grow by exactly 14: had the session stood at 100, it
        // would now show 114.
        QCOMPARE(*jsonNumber(preview["system_cash_sales"]["amount"]), *jsonNumber(before["system_cash_sales"]["amount"]) + 14);
        QCOMPARE(*jsonNumber(preview["expected_cash"]["amount"]), *jsonNumber(before["expected_cash"]["amount"]) + 14);
        // The sum is wrapped in an optional because QCOMPARE needs both sides to be of one type.
        QCOMPARE(jsonWhole(preview["orders_count"]), std::optional<qint64>(*jsonWhole(before["orders_count"]) + 1));
    }

    // A register's session closes on a count of what its sales put in the drawer and opens again
    // with the cash it carried forward.
    void sessionClosesAndOpensAgain()
    {
        const PosApi api(signedIn());
        const QString cartId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Json config = test::await(api.configuration(cartId));
        const Json registerId = config["register_id"];
        const Json session = config["session_id"];
        // Read before the sale, so that the session's earlier sales and its opening cash drop out
        // of the comparisons below.
        const Json before = test::await(api.closingPreview(session));

        test::await(api.addItem(cartId, 1, 1, Json()));
        const Json made = test::await(api.submitOrder(
            cartId, Json{{"uuid", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()}, {"submit_action", "pay"},
                         {"type", "takeaway"}, {"branch_id", config["branch_id"]}, {"menu_id", config["menu_id"]},
                         {"register_id", registerId}, {"session_id", session}}));
        const Json due = test::await(api.paymentMeta(made["order_id"]))["order"]["grand_total"];
        test::await(api.storePayment(made["order_id"], Json{{"payments", Json::array({Json{{"method", "cash"}, {"amount", due["amount"]}}})},
                                                            {"payment_mode", "full"},
                                                            {"register_id", registerId},
                                                            {"session_id", session}}));

        const Json preview = test::await(api.closingPreview(session));
        // What the cash payment put in the drawer; both the cash sales and the expected cash must
        // rise by it.
        const double sold = *jsonNumber(due["amount"]);
        QCOMPARE(*jsonNumber(preview["system_cash_sales"]["amount"]), *jsonNumber(before["system_cash_sales"]["amount"]) + sold);
        const double expected = *jsonNumber(preview["expected_cash"]["amount"]);
        QCOMPARE(expected, *jsonNumber(before["expected_cash"]["amount"]) + sold);

        // The count given equals the expected cash, so nothing is missing or left over, and 10 is
        // to stay for the next session. The rest is taken out: with 64 expected, 54 would be
        // removed.
        const Json closed = test::await(api.closeSession(session, expected, 10.0, std::nullopt));
        QCOMPARE(jsonTextOf(closed["status"], "id"), QStringLiteral("closed"));
        QCOMPARE(*jsonNumber(closed["cash_removed"]["amount"]), expected - 10);
        // After closing, the register must have no current session; an empty result is the right
        // answer here.
        QVERIFY(!test::await(api.currentSession(*jsonWhole(registerId), jsonWhole(config["branch_id"]))));
        // The 10 left behind must wait as a single amount to be carried forward.
        const auto carried = PosApi::pendingCarryForward(test::await(api.sessionFormMeta(jsonWhole(config["branch_id"]))));
        QCOMPARE(carried.size(), size_t(1));
        QCOMPARE(*jsonNumber(carried[0]["amount"]["amount"]), 10.0);

        // Only the register is named. The opening cash is not sent, so the 10 checked below must
        // come from what the closed session left.
        const Json opened = test::await(api.openSession(Json{{"pos_register_id", registerId}}));
        QCOMPARE(*jsonNumber(opened["session"]["opening_float"]["amount"]), 10.0);
        // The register's current session is now the new one, so later requests can find it again.
        QCOMPARE(test::await(api.currentSession(*jsonWhole(registerId), jsonWhole(config["branch_id"]))),
                 std::optional<Json>(opened["session"]["id"]));
    }

    // The back office's six settings sections, behind the sign-in; a saved change reads back,
    // and the application settings follow it.
    void backOfficeSettings()
    {
        // The settings need a sign-in too: a client without a token is refused before any section
        // is read.
        auto unsigned_ = test::awaitFailure<ApiException>(SettingsApi(clientFor(kDemo)).section(QStringLiteral("general")));
        QVERIFY(unsigned_ && unsigned_->kind() == ApiErrorKind::unauthorized);
        const SettingsApi api(signedIn());
        for (const QString &tab : settingsTabKeys()) {
            const Json section = test::await(api.section(tab));
            QVERIFY2(section["settings"].is_object() && !section["settings"].empty(), qPrintable(tab));
        }
        const Json logo = test::await(api.section(QStringLiteral("logo")))["settings"]["logo"];
        // The logo's address must point to the sample itself, so that it can be fetched without
        // any other server.
        QVERIFY(jsonTextOf(logo, "url").startsWith(QStringLiteral("http://127.0.0.1:")));

        // The whole section is read, one field is changed and all of it is sent back, so the other
        // fields keep their values.
        Json application = test::await(api.section(QStringLiteral("application")))["settings"];
        // Kept so that the sample gets its old name back at the end, as its data outlives this
        // function.
        const Json before = application["app_name"];
        application["app_name"] = "Demo Bistro & Grill";
        test::await(api.updateSection(QStringLiteral("application"), application));
        QCOMPARE(jsonTextOf(test::await(api.section(QStringLiteral("application")))["settings"], "app_name"),
                 QStringLiteral("Demo Bistro & Grill"));
        // The name must also reach the settings that the till reads, which come by a different
        // request from the back office's section. The & has to arrive as it was typed.
        QCOMPARE(jsonTextOf(test::await(api.appSettings()), "app_name"), QStringLiteral("Demo Bistro & Grill"));
        application["app_name"] = before;
        test::await(api.updateSection(QStringLiteral("application"), application));
    }
};

// The main made here creates the application object before the tests run; initTestCase needs it to
// find the sample's folder.
QTEST_MAIN(TestSampleCloud)
#include "test_sample_cloud.moc"
