// The generic back office's data: the declared resources, the row renderers, the reading of
// translatable values and save failures, and the paged reader of resource lists against the
// fake cloud (what it asks, what it keeps, what an invalidation reads again).

#include "data/admin/record_book.h"
#include "data/admin/resource_registry.h"
#include "data/admin/resource_values.h"
#include "data/admin/rest_providers.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/test_main.h"

#include <QTest>

using namespace corvane;
using test::FakeAnswer;

namespace {

// The answer depends on the arguments alone, never on the request, so a test can tell what was
// read from the answer from what was asked for. pageAnswer(2, 3) holds one record with id 2,
// current_page 2, last_page 3 and total 3.
Json pageAnswer(int page, int lastPage)
{
    // Json::array is spelled out so that the single record stays an item of a list and is not
    // taken for the value of "data" itself.
    return Json{{"data", Json::array({Json{{"id", page}, {"name", "Tea"}}})},
                {"pagination", {{"current_page", page}, {"last_page", lastPage}, {"total", lastPage}}}};
}

// Only the API client is replaced: the resource providers run as they are and reach the fake cloud
// through it. The container is the caller's, and whatever pages it has read go away with it.
std::unique_ptr<ProviderContainer> adminContainer(const QString &baseUrl)
{
    // The getter gives no token and the client gets no tenant, so the back office requests here
    // carry neither.
    const TokenGetter noToken = [] { return std::optional<QString>(); };
    return std::make_unique<ProviderContainer>(
        std::vector<Override>{apiClientProvider.overrideWithValue(ApiClient(baseUrl, QStringLiteral("en"), std::nullopt, noToken))});
}

} // namespace

// The fake cloud is one member for the whole class, while containers are made inside the tests
// that read pages. The other tests are tables of values run through free functions and need no
// network. Each slot ending in _data fills the rows for the slot of the same name.
class TestAdminResources : public QObject {
    Q_OBJECT

    test::FakeCloud cloud;

    // Each call gives a container that has read nothing yet, which the request counts below depend
    // on.
    std::unique_ptr<ProviderContainer> makeContainer() { return adminContainer(cloud.baseUrl()); }

private slots:
    // Qt Test runs this before every test function and again before every data row.
    void init()
    {
        // Routes must not outlive their test: the "units" route below holds a reference to a local
        // counter of its test, and a request answered by it later would write to a variable that
        // is gone.
        cloud.clearRoutes();
        cloud.clearRequests();
    }

    // The rows cover the ways a singular is formed: a plain "s" dropped, "taxes" to "Tax",
    // "branches" to "Branch", and hyphens turned into spaces ("gift-card-batches" to "Gift card
    // batch"). The last three rows are lists that can only be looked at.
    void singularAndWritable_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("singular");
        QTest::addColumn<bool>("canWrite");
        QTest::addColumn<bool>("deletable");
        QTest::newRow("menus") << "menus" << "Menu" << true << true;
        QTest::newRow("taxes") << "taxes" << "Tax" << true << true;
        QTest::newRow("branches") << "branches" << "Branch" << true << true;
        QTest::newRow("batches") << "gift-card-batches" << "Gift card batch" << true << true;
        QTest::newRow("printers") << "printers" << "Printer" << true << true;
        QTest::newRow("movements") << "stock-movements" << "Stock movement" << false << false;
        QTest::newRow("gift cards") << "gift-cards" << "Gift card" << false << false;
        QTest::newRow("rates") << "currency-rates" << "Currency rate" << false << false;
    }
    void singularAndWritable()
    {
        QFETCH(QString, endpoint);
        // The definition is held as an optional. The QVERIFY after it leaves the function when the
        // endpoint is unknown, so the dereferences below never meet an empty one.
        const std::optional<ResourceDef> def = adminResource(endpoint);
        QVERIFY(def);
        QTEST(def->singular(), "singular");
        QTEST(def->canWrite(), "canWrite");
        QTEST(def->deletable, "deletable");
    }

    // Adding, renaming or moving a resource in the registry means changing the list here too,
    // since the order counts as well as the names.
    void registryDeclaresEveryResourceOnce()
    {
        QStringList endpoints;
        for (const ResourceDef &def : adminResources()) {
            endpoints << def.endpoint;
            // A resource without a row title fails here with its endpoint as the message, as the
            // loop would otherwise not say which one it was.
            QVERIFY2(def.rowTitle, qPrintable(def.endpoint));
        }
        // Joining the endpoints makes one comparison cover presence, order and duplicates at once:
        // a resource declared twice shows up twice in the text.
        QCOMPARE(endpoints.join(QLatin1Char(',')),
                 QStringLiteral("menus,options,units,taxes,ingredients,stock-movements,customers,loyalty-programs,loyalty-tiers,"
                                "loyalty-rewards,loyalty-promotions,gift-cards,gift-card-batches,vouchers,discounts,users,roles,"
                                "branches,floors,zones,tables,currency-rates,printers,print-agents"));
        // The agent's key is typed hidden; only the users' passwords are create-only.
        for (const ResourceDef &def : adminResources()) {
            for (const FieldDef &field : def.fields) {
                // An equality of two conditions checks both directions: a secret field that is
                // shown fails, and so does an ordinary field that is hidden.
                QCOMPARE(field.obscure, field.key == QLatin1String("api_key") || field.key.startsWith(QLatin1String("password")));
                // "api_key" is hidden but must not be create-only, which is why this condition
                // leaves it out.
                QCOMPARE(field.createOnly, field.key.startsWith(QLatin1String("password")));
            }
        }
    }

    // Records are given as JSON text. The money, nested and string renderers read the key "v", the
    // title looks at name, code and id, and the boolean looks at is_active.
    void rowRenderers_data()
    {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("expected");
        QTest::newRow("money amount") << "fmoney" << QByteArray("{\"v\":{\"amount\":12.5}}") << "12.5";
        // When the cloud sends a formatted text it wins over the amount, so 2 is shown as "2.00
        // USD" and not as "2".
        QTest::newRow("money formatted") << "fmoney" << QByteArray("{\"v\":{\"amount\":2,\"formatted\":\"2.00 USD\"}}") << "2.00 USD";
        QTest::newRow("money plain text") << "fmoney" << QByteArray("{\"v\":\"5 SAR\"}") << "5 SAR";
        QTest::newRow("money absent") << "fmoney" << QByteArray("{}") << "";
        QTest::newRow("nested map") << "fnested" << QByteArray("{\"v\":{\"name\":\"Downtown\"}}") << "Downtown";
        // fnested reads the name inside a map only. A plain text in its place gives nothing,
        // unlike fmoney, which passes a text through.
        QTest::newRow("nested text") << "fnested" << QByteArray("{\"v\":\"Downtown\"}") << "";
        QTest::newRow("str null") << "fstr" << QByteArray("{\"v\":null}") << "";
        QTest::newRow("str number") << "fstr" << QByteArray("{\"v\":7.5}") << "7.5";
        // A blank name does not count as a name: the title goes on to the code, and from there to
        // "#" and the id. With no id either, just the "#" is left, as the empty record two rows
        // down shows.
        QTest::newRow("title code") << "title" << QByteArray("{\"name\":\"\",\"code\":\"VAT\"}") << "VAT";
        QTest::newRow("title id") << "title" << QByteArray("{\"id\":42}") << "#42";
        QTest::newRow("title empty") << "title" << QByteArray("{}") << "#";
        QTest::newRow("title map") << "title" << QByteArray("{\"name\":{\"en\":\"Tea\"}}") << "Tea";
        QTest::newRow("title map, both") << "title" << QByteArray("{\"name\":{\"en\":\"Tea\",\"ar\":\"شاي\"}}") << "Tea";
        QTest::newRow("nested name map") << "fnested" << QByteArray("{\"v\":{\"name\":{\"en\":\"Mass\"}}}") << "Mass";
        // The renderers are asked for "en" here, so this row shows the fallback to the only
        // language the map has.
        QTest::newRow("str map") << "fstr" << QByteArray("{\"v\":{\"ar\":\"كغ\"}}") << "كغ";
        QTest::newRow("active true") << "bool" << QByteArray("{\"is_active\":true}") << "true";
        // Only a JSON true counts as active for fbool; the number 1 gives false. recordShowsValues
        // below is more lenient and lets 1 stand for true.
        QTest::newRow("active one") << "bool" << QByteArray("{\"is_active\":1}") << "false";
        QTest::newRow("active absent") << "bool" << QByteArray("{}") << "false";
    }
    // The last branch takes every name that is not matched above it, so a new renderer needs its
    // own branch before it, or its rows would be run through fbool.
    void rowRenderers()
    {
        QFETCH(QString, renderer);
        QFETCH(QByteArray, record);
        const Json r = Json::parse(record.toStdString());
        QString got;
        if (renderer == QLatin1String("fmoney")) {
            got = fmoney(r, "v");
        } else if (renderer == QLatin1String("fnested")) {
            got = fnested(r, "v", QStringLiteral("en"));
        } else if (renderer == QLatin1String("fstr")) {
            got = fstr(r, "v", QStringLiteral("en"));
        } else if (renderer == QLatin1String("title")) {
            got = resourceRowTitle(r, QStringLiteral("en"));
        } else {
            got = fbool(r) ? QStringLiteral("true") : QStringLiteral("false");
        }
        QTEST(got, "expected");
    }

    // A subtitle is made of the parts that have a text, joined by a middle dot. The customer's
    // empty phone leaves no part and no separator, so the email stands alone.
    void subtitlesOfTheRegistry()
    {
        const Json tax = Json::parse("{\"rate\":15,\"code\":\"VAT\"}");
        QCOMPARE(adminResource("taxes")->rowSubtitle(tax, QStringLiteral("en")), QStringLiteral("15% · VAT"));
        const Json customer = Json::parse("{\"phone\":\"\",\"email\":\"a@b.c\"}");
        QCOMPARE(adminResource("customers")->rowSubtitle(customer, QStringLiteral("en")), QStringLiteral("a@b.c"));
        const Json user = Json::parse("{\"username\":\"sam\",\"role\":{\"name\":{\"en\":\"Cashier\",\"ar\":\"كاشير\"}}}");
        // The same user is rendered in both languages: the username stays and the role's name
        // changes, so the language has to reach the nested map.
        QCOMPARE(adminResource("users")->rowSubtitle(user, QStringLiteral("en")), QStringLiteral("sam · Cashier"));
        QCOMPARE(adminResource("users")->rowSubtitle(user, QStringLiteral("ar")), QStringLiteral("sam · كاشير"));
    }

    // The one rule for a name given as a map of languages: the chosen language, else the other
    // one, else any non-blank text; other values as their text form.
    void localizedNames_data()
    {
        // Each value has an expected text for both languages, because the fallback must work the
        // same way in either direction.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("arabic");
        QTest::newRow("both") << QByteArray("{\"en\":\"VAT\",\"ar\":\"ضريبة\"}") << "VAT" << "ضريبة";
        QTest::newRow("only en") << QByteArray("{\"en\":\"VAT\"}") << "VAT" << "VAT";
        QTest::newRow("only ar") << QByteArray("{\"ar\":\"ضريبة\"}") << "ضريبة" << "ضريبة";
        QTest::newRow("blank ar") << QByteArray("{\"en\":\"VAT\",\"ar\":\"\"}") << "VAT" << "VAT";
        QTest::newRow("null en") << QByteArray("{\"en\":null,\"ar\":\"ضريبة\"}") << "ضريبة" << "ضريبة";
        // An empty text counts as missing. With "en" blank and no "ar" the French text is taken,
        // whichever language was asked for.
        QTest::newRow("other language only") << QByteArray("{\"en\":\"\",\"fr\":\"TVA\"}") << "TVA" << "TVA";
        QTest::newRow("plain text") << QByteArray("\"VAT\"") << "VAT" << "VAT";
        // A JSON text that itself holds a map is opened and read like a map. The next row starts
        // with a brace but does not parse, so it is shown as it came.
        QTest::newRow("map as text") << QByteArray("\"{\\\"en\\\":\\\"VAT\\\",\\\"ar\\\":\\\"ضريبة\\\"}\"") << "VAT" << "ضريبة";
        QTest::newRow("brace text") << QByteArray("\"{not json\"") << "{not json" << "{not json";
        // A map without any text value is no name in languages; it is printed whole, with its keys
        // unquoted.
        QTest::newRow("other map") << QByteArray("{\"lat\":1}") << "{lat: 1}" << "{lat: 1}";
        QTest::newRow("number") << QByteArray("15") << "15" << "15";
        QTest::newRow("null") << QByteArray("null") << "" << "";
    }
    void localizedNames()
    {
        QFETCH(QByteArray, value);
        const Json json = Json::parse(value.toStdString());
        QTEST(localizedText(json, QStringLiteral("en")), "english");
        QTEST(localizedText(json, QStringLiteral("ar")), "arabic");
    }

    // The reverse of localizedText: any value the cloud may give for a name becomes a map of
    // languages. A text without a language is filed under "en", and blanks or null give an empty
    // map instead of an "en" entry with nothing in it.
    void localeMaps_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        // The expected bytes have "en" before "ar", so the comparison also requires that the keys
        // keep the order they came in.
        QTest::newRow("map") << QByteArray("{\"en\":\"Tea\",\"ar\":\"شاي\"}") << QByteArray("{\"en\":\"Tea\",\"ar\":\"شاي\"}");
        QTest::newRow("json text") << QByteArray("\"{\\\"en\\\":\\\"Tea\\\"}\"") << QByteArray("{\"en\":\"Tea\"}");
        QTest::newRow("plain text") << QByteArray("\"Tea\"") << QByteArray("{\"en\":\"Tea\"}");
        QTest::newRow("blanks") << QByteArray("\"  \"") << QByteArray("{}");
        QTest::newRow("null") << QByteArray("null") << QByteArray("{}");
        // Text that only looks like JSON is not lost: the whole of it becomes the "en" value.
        QTest::newRow("broken json") << QByteArray("\"{not json\"") << QByteArray("{\"en\":\"{not json\"}");
    }
    void localeMaps()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(dumpJson(readLocaleMap(Json::parse(value.toStdString()))), expected);
    }

    // Each field gives its first message, and four lines are the most. In the first row A2 is
    // dropped as the second message of its field, and E1 because A1, B1, C1 and D1 have filled the
    // lines.
    void failureTexts_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("five fields, four lines")
            << QByteArray("{\"message\":\"Invalid\",\"errors\":{\"a\":[\"A1\",\"A2\"],\"b\":[\"B1\"],\"c\":[\"C1\"],\"d\":[\"D1\"],\"e\":[\"E1\"]}}")
            << "A1\nB1\nC1\nD1";
        // An empty list uses up no line, and a field may give its message as a bare text instead
        // of a list.
        QTest::newRow("empty list skipped") << QByteArray("{\"message\":\"Invalid\",\"errors\":{\"a\":[],\"b\":\"B\"}}") << "B";
        // When the errors hold no message at all, the answer's general message is shown instead of
        // an empty text.
        QTest::newRow("only empty lists") << QByteArray("{\"message\":\"Invalid\",\"errors\":{\"a\":[]}}") << "Invalid";
        QTest::newRow("no errors map") << QByteArray("{\"message\":\"Code taken\"}") << "Code taken";
    }
    void failureTexts()
    {
        QFETCH(QByteArray, answer);
        // The exception is built straight from a status and a body, the same way as for a refused
        // request, so no cloud is needed.
        QTEST(resourceFailureText(apiExceptionFromStatus(422, Json::parse(answer.toStdString()))), "expected");
    }

    // Whether a record read back shows what a save sent: the cloud gives values in its own
    // shapes, and a key it does not give back cannot tell either way.
    void recordShowsValues_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("shows");
        // Numbers are compared by value, also when the cloud gives them as text: "17.00" shows the
        // 17 that was sent.
        QTest::newRow("number as text") << QByteArray(R"({"rate":"17.00","code":"VAT"})") << QByteArray(R"({"rate":17,"code":"VAT"})") << true;
        QTest::newRow("another number") << QByteArray(R"({"rate":"15.00"})") << QByteArray(R"({"rate":17})") << false;
        // Related records are sent as ids and come back as maps. They are matched by id without
        // regard to order, so 9 and 1 show the sent 1 and 9.
        QTest::newRow("ids as records, in another order")
            << QByteArray(R"({"categories":[{"id":9,"name":"B"},{"id":1,"name":"A"}]})") << QByteArray(R"({"categories":[1,9]})") << true;
        QTest::newRow("one id missing") << QByteArray(R"({"categories":[{"id":1}]})") << QByteArray(R"({"categories":[1,9]})") << false;
        QTest::newRow("money by its amount") << QByteArray(R"({"price":{"amount":45,"currency":"SAR"}})") << QByteArray(R"({"price":45.0})") << true;
        QTest::newRow("a choice by its id") << QByteArray(R"({"type":{"id":"radio","name":"Radio"}})") << QByteArray(R"({"type":"radio"})") << true;
        QTest::newRow("name changed in the language answered") << QByteArray(R"({"name":"VAT"})") << QByteArray(R"({"name":{"en":"VAT"}})") << true;
        // A name read back as plain text speaks for one language only. The Arabic text that was
        // sent cannot be confirmed from it, so the answer is false, whereas the row above sent
        // just one language and passes.
        QTest::newRow("name given in one language, the other changed")
            << QByteArray(R"({"name":"VAT"})") << QByteArray(R"({"name":{"en":"VAT","ar":"ضريبة"}})") << false;
        QTest::newRow("name changed in one language")
            << QByteArray(R"({"name":{"en":"VAT","ar":"قديم"}})") << QByteArray(R"({"name":{"en":"VAT","ar":"ضريبة"}})") << false;
        QTest::newRow("switch as a number") << QByteArray(R"({"is_active":1})") << QByteArray(R"({"is_active":true})") << true;
        QTest::newRow("switch off") << QByteArray(R"({"is_active":0})") << QByteArray(R"({"is_active":true})") << false;
        QTest::newRow("a key not given back cannot tell")
            << QByteArray(R"({"rate":17})") << QByteArray(R"({"rate":17,"files":{"thumbnail":4}})") << false;
        // With nothing sent there is nothing left to confirm, which counts as shown. The row
        // "nothing to compare" is the opposite case: a value was sent, and the record does not
        // have its key.
        QTest::newRow("nothing changed") << QByteArray(R"({"rate":17})") << QByteArray(R"({})") << true;
        // Inside a list too, a key not given back cannot tell; an id sent as "x_id" is read
        // from the related record "x".
        QTest::newRow("an item's key not given back cannot tell")
            << QByteArray(R"({"options":[{"name":"Size"}]})") << QByteArray(R"({"options":[{"name":"Size","id":5}]})") << false;
        // The sent ingredient_id 4 is held against the id inside "ingredient", which is 3. The
        // equal quantity does not make up for it.
        QTest::newRow("a recipe line's ingredient replaced")
            << QByteArray(R"({"ingredients":[{"ingredient":{"id":3,"name":"Milk"},"quantity":1}]})")
            << QByteArray(R"({"ingredients":[{"ingredient_id":4,"quantity":1}]})") << false;
        QTest::newRow("a recipe line's ingredient as sent")
            << QByteArray(R"({"ingredients":[{"ingredient":{"id":4,"name":"Oat"},"quantity":"1.00"}]})")
            << QByteArray(R"({"ingredients":[{"ingredient_id":4,"quantity":1}]})") << true;
        QTest::newRow("an item's name changed in one language, given in the other")
            << QByteArray(R"({"options":[{"name":"Size"}]})") << QByteArray(R"({"options":[{"name":{"en":"Size","ar":"حجم"}}]})") << false;
        QTest::newRow("nothing to compare") << QByteArray(R"({"id":7})") << QByteArray(R"({"rate":17})") << false;
        // The record's one option matches the first one sent, so only the difference in length
        // tells that the second is missing.
        QTest::newRow("a list of a different length")
            << QByteArray(R"({"options":[{"name":"Size"}]})") << QByteArray(R"({"options":[{"name":"Size"},{"name":"Milk"}]})") << false;
    }
    void recordShowsValues()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, sent);
        // The namespace has to be written out: inside the class the slot of the same name hides
        // the free function.
        QTEST(corvane::recordShowsValues(Json::parse(record.toStdString()), Json::parse(sent.toStdString())), "shows");
    }

    // What a save changes, the only values its read-back looks for.
    void changedValues_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("changed");
        // Maps are compared key by key, so the unchanged "en" and the unchanged rate both drop out
        // and {"name":{"ar":"b"}} remains.
        QTest::newRow("one language of a name") << QByteArray(R"({"name":{"en":"VAT","ar":"a"},"rate":15})")
                                                << QByteArray(R"({"name":{"en":"VAT","ar":"b"},"rate":15})") << QByteArray(R"({"name":{"ar":"b"}})");
        QTest::newRow("a photo added") << QByteArray(R"({"rate":15})") << QByteArray(R"({"rate":15,"files":{"thumbnail":4}})")
                                       << QByteArray(R"({"files":{"thumbnail":4}})");
        // Lists are not split up: a list that differs is given back whole, as it was sent.
        QTest::newRow("a list, whole") << QByteArray(R"({"taxes":[1,2]})") << QByteArray(R"({"taxes":[1]})") << QByteArray(R"({"taxes":[1]})");
        // No change gives an empty map, and recordShowsValues takes an empty map as shown.
        QTest::newRow("nothing") << QByteArray(R"({"rate":15})") << QByteArray(R"({"rate":15})") << QByteArray(R"({})");
    }
    void changedValues()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, changed);
        QCOMPARE(dumpJson(corvane::changedValues(Json::parse(before.toStdString()), Json::parse(sent.toStdString()))), changed);
    }

    void pageRequests_data()
    {
        QTest::addColumn<qint64>("page");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QByteArray>("query");
        // An empty search is left out of the query altogether rather than sent as "search=". The
        // raw query is compared, so the order of the parameters counts.
        QTest::newRow("first page") << qint64(1) << "" << QByteArray("page=1&per_page=30");
        QTest::newRow("searched") << qint64(2) << "tea" << QByteArray("page=2&per_page=30&search=tea");
    }
    void pageRequests()
    {
        QFETCH(qint64, page);
        QFETCH(QString, search);
        // The cloud says page 2 of 3 whatever was asked. The first row asks for page 1 and still
        // expects 2 below, which proves that the page number comes from the answer.
        cloud.on("GET", "loyalty-programs", FakeAnswer::wrapped(pageAnswer(2, 3)));
        std::unique_ptr<ProviderContainer> c = makeContainer();
        const Page got = test::await(c->future(resourcePageProvider({QStringLiteral("loyalty-programs"), page, search})));
        QCOMPARE(cloud.lastRequest().apiPath, QByteArray("loyalty-programs"));
        QTEST(cloud.lastRequest().rawQuery, "query");
        QCOMPARE(got.page, qint64(2));
        QCOMPARE(got.lastPage, qint64(3));
        QCOMPARE(got.items.size(), size_t(1));
    }

    // Pages are kept until invalidated: the same key twice (two readers) asks once, the whole
    // family's invalidation asks again, and a failed page stays an error until then.
    void pagesAreKeptUntilInvalidated()
    {
        // Counts the requests that reach the cloud. The first is refused with a 500 and the later
        // ones succeed, so one route serves both the failure and the recovery.
        int answers = 0;
        cloud.on("GET", "units", [&answers](const test::RecordedRequest &) {
            ++answers;
            return answers == 1 ? FakeAnswer::refused(500, "Down") : FakeAnswer::wrapped(pageAnswer(1, 1));
        });
        std::unique_ptr<ProviderContainer> c = makeContainer();
        const ResourcePageKey key{QStringLiteral("units"), 1, QString()};
        {
            // The two objects own the listeners, and the braces end both before the next check, so
            // that the page is then without a reader.
            QObject first;
            QObject second;
            c->listen(resourcePageProvider(key), &first, [](const AsyncValue<Page> &) {});
            c->listen(resourcePageProvider(key), &second, [](const AsyncValue<Page> &) {});
            // Two listeners and this future share one request, which the count after it confirms.
            QVERIFY_THROWS_EXCEPTION(ApiException, test::await(c->future(resourcePageProvider(key))));
            QCOMPARE(answers, 1);
        }
        // Nobody watches any more: the failure stays.
        QVERIFY(c->read(resourcePageProvider(key)).hasError());
        // Reading the failed page again without any listener must not send a new request.
        QCOMPARE(answers, 1);
        invalidateResourcePages(*c);
        // The invalidation is what brings the second request. The read after this one is answered
        // from what was kept, so the count stays at 2.
        QCOMPARE(test::await(c->future(resourcePageProvider(key))).items.size(), size_t(1));
        QCOMPARE(answers, 2);
        (void)test::await(c->future(resourcePageProvider(key)));
        QCOMPARE(answers, 2);
        // A searched key is an entry of its own.
        (void)test::await(c->future(resourcePageProvider({QStringLiteral("units"), 1, QStringLiteral("kg")})));
        QCOMPARE(answers, 3);
    }
};

// The .moc file is included because a class with Q_OBJECT declared in a .cpp has its meta-object
// code compiled as part of that same file.
CORVANE_TEST_MAIN(TestAdminResources, QCoreApplication)
#include "test_admin_resources.moc"
