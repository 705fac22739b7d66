// The product endpoints on the wire: method, path, query and body of each call, and how its
// answer is read.

#include "data/catalog/product_api.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QTest>

using namespace corvane;
using test::FakeAnswer;

namespace {

using Call = std::function<QCoro::Task<QByteArray>(ProductApi)>;

// What the call gives as text; "not read" when its answer was not the one it reads.
QCoro::Task<QByteArray> productApiText(QCoro::Task<Json> task)
{
    // Stays in place when the await throws CloudNotRead, so a row can expect a rejected answer as
    // plain text. Other exception types are not caught here and leave through the returned task.
    QByteArray text = "not read";
    try {
        text = dumpJson(co_await std::move(task));
    } catch (const CloudNotRead &) {
    }
    co_return text;
}

} // namespace

// Table-driven check of single requests, plus one test for upload and failures. Each row of
// wire_data pairs a call with the request it must cause and the text it must give back; wire runs
// the rows one by one against its own FakeCloud.
class TestProductApi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppNames(); }

    void wire_data()
    {
        // Values in a row are matched to these columns by position and type. The byte columns need
        // an explicit QByteArray, because QTest stores a bare string literal as a QString and the
        // fetch would then fail.
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("answer"); // what the cloud answers
        QTest::addColumn<QByteArray>("result"); // what the call hands back

        const QByteArray record = R"({"body":{"id":7,"name":{"en":"Tea","ar":"شاي"}}})";
        QTest::newRow("show unwraps the record")
            << Call([](ProductApi api) { return productApiText(api.show(Json(7))); }) << QByteArray("GET")
            << QByteArray("products/7") << QByteArray("return_all_translations=true") << QByteArray() << record
            << QByteArray(R"({"id":7,"name":{"en":"Tea","ar":"شاي"}})");
        // What the editor is filled with: anything but the product is no product (its fields
        // would be blanked, and a save would send the blanks).
        QTest::newRow("show of a list is not read")
            << Call([](ProductApi api) { return productApiText(api.show(Json(7))); }) << QByteArray("GET")
            << QByteArray("products/7") << QByteArray("return_all_translations=true") << QByteArray() << QByteArray("[1,2]")
            << QByteArray("not read");
        // An object, but with nothing in it. The wrapper is not what it lacks: the next row's
        // answer has no "body" either and is still read.
        QTest::newRow("show of an empty map is not read")
            << Call([](ProductApi api) { return productApiText(api.show(Json(7))); }) << QByteArray("GET")
            << QByteArray("products/7") << QByteArray("return_all_translations=true") << QByteArray() << QByteArray("{}")
            << QByteArray("not read");
        // The slash must become %2F, or the id would split into two path segments; the blank
        // becomes %20.
        QTest::newRow("a text id is encoded into the path")
            << Call([](ProductApi api) { return productApiText(api.show(Json("a/b c"))); }) << QByteArray("GET")
            << QByteArray("products/a%2Fb%20c") << QByteArray("return_all_translations=true") << QByteArray()
            << QByteArray(R"({"id":"a/b c"})") << QByteArray(R"({"id":"a/b c"})");
        // The price is given as 12.0 and stays 12.0 on the wire, since the number keeps its
        // floating-point form.
        QTest::newRow("create posts the whole body")
            << Call([](ProductApi api) { return productApiText(api.create(Json{{"name", {{"en", "Tea"}}}, {"price", 12.0}})); })
            << QByteArray("POST") << QByteArray("products") << QByteArray() << QByteArray(R"({"name":{"en":"Tea"},"price":12.0})")
            << QByteArray(R"({"body":{"id":9}})") << QByteArray(R"({"id":9})");
        // A price of zero is a value like any other and must be sent, not dropped. The id goes
        // into the path only, not into the body.
        QTest::newRow("update puts the whole body under the id")
            << Call([](ProductApi api) { return productApiText(api.update(Json(9), Json{{"price", 0}})); })
            << QByteArray("PUT") << QByteArray("products/9") << QByteArray() << QByteArray(R"({"price":0})")
            << QByteArray(R"({"body":{"id":9}})") << QByteArray(R"({"id":9})");
        QTest::newRow("destroy deletes the id")
            << Call([](ProductApi api) { return productApiText(api.destroy(Json(9))); }) << QByteArray("DELETE")
            << QByteArray("products/9") << QByteArray() << QByteArray() << QByteArray(R"({"body":{"deleted":true}})")
            << QByteArray(R"({"deleted":true})");
        QTest::newRow("form meta asks for the menu")
            << Call([](ProductApi api) { return productApiText(api.formMeta(7)); }) << QByteArray("GET")
            << QByteArray("products/form/meta") << QByteArray("menu_id=7") << QByteArray()
            << QByteArray(R"({"body":{"currency":"SAR"}})") << QByteArray(R"({"currency":"SAR"})");
        // The list holds 4 before 2, so the result is the first entry, not the lowest id.
        // last_page is 3, yet wire accepts just one request: further pages are not fetched.
        QTest::newRow("the default menu is the first of one page")
            << Call([](ProductApi api) -> QCoro::Task<QByteArray> {
                   // This lambda is itself a coroutine, so its by-value api parameter lives in the
                   // coroutine frame until the answer has been read.
                   const std::optional<qint64> id = co_await api.defaultMenuId();
                   co_return id ? QByteArray::number(*id) : QByteArray("none");
               })
            << QByteArray("GET") << QByteArray("menus") << QByteArray("per_page=50") << QByteArray()
            << QByteArray(R"({"body":{"data":[{"id":4},{"id":2}],"pagination":{"current_page":1,"last_page":3}}})")
            << QByteArray("4");
        QTest::newRow("form meta answered empty is not read")
            << Call([](ProductApi api) { return productApiText(api.formMeta(7)); }) << QByteArray("GET")
            << QByteArray("products/form/meta") << QByteArray("menu_id=7") << QByteArray() << QByteArray(R"({"body":{}})")
            << QByteArray("not read");
        // An empty list is a valid answer and gives an empty optional, shown as "none"; it is not
        // mixed up with an answer that could not be read.
        QTest::newRow("a tenant without menus has no default menu")
            << Call([](ProductApi api) -> QCoro::Task<QByteArray> {
                   const std::optional<qint64> id = co_await api.defaultMenuId();
                   co_return id ? QByteArray::number(*id) : QByteArray("none");
               })
            << QByteArray("GET") << QByteArray("menus") << QByteArray("per_page=50") << QByteArray()
            << QByteArray(R"({"body":{"data":[],"pagination":{"current_page":1,"last_page":1}}})") << QByteArray("none");
    }

    void wire()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, result);
        test::FakeCloud cloud;
        // Whatever path is requested gets the row's answer, so a call to the wrong place still
        // completes and the comparisons below show what was really sent. The answer is captured by
        // value for the handler's own use.
        cloud.onRegex("*", QRegularExpression(QStringLiteral(".*")), [answer](const test::RecordedRequest &) {
            return FakeAnswer::text(200, answer, "application/json");
        });
        const ProductApi api(ApiClient(cloud.baseUrl(), "en", std::nullopt, [] { return std::nullopt; }));
        // Awaiting first guarantees that the request has been made and recorded before it is
        // inspected.
        QCOMPARE(test::await(call(api)), result);
        QCOMPARE(cloud.requests().size(), size_t(1));
        const test::RecordedRequest &request = cloud.lastRequest();
        QCOMPARE(request.method, method);
        QCOMPARE(request.apiPath, path);
        QCOMPARE(request.rawQuery, query);
        // Rows with an empty body column skip this check. For the others the body is parsed and
        // dumped again, so spacing does not matter, but the column must be written the way
        // dumpJson prints it.
        if (!body.isEmpty()) {
            QCOMPARE(dumpJson(request.json()), body);
        }
    }

    void uploadSendsTheFileAndFailuresReachTheCaller()
    {
        test::TempAppData data;
        data.write(QStringLiteral("photo.png"), "PNGDATA");
        const QString path = data.file(QStringLiteral("photo.png"));
        test::FakeCloud cloud;
        // The upload must hand back the inner record, just as the JSON calls above do.
        cloud.on("POST", "media", FakeAnswer::wrapped(Json{{"id", 31}, {"url", "http://x/31.png"}}));
        cloud.on("GET", "menus", FakeAnswer::refused(500, "Server down"));
        const ProductApi api(ApiClient(cloud.baseUrl(), "en", std::nullopt, [] { return std::nullopt; }));
        QCOMPARE(dumpJson(test::await(api.uploadMedia(path))), QByteArray("{\"id\":31,\"url\":\"http://x/31.png\"}"));
        // The field name and the file's bytes are looked for separately, as the multipart text
        // around them is not fixed.
        QVERIFY(cloud.lastRequest().body.contains("name=\"file\""));
        QVERIFY(cloud.lastRequest().body.contains("PNGDATA"));
        // A refused request must surface as an ApiException with the cloud's status and message,
        // not as an empty optional, which would read as a tenant without menus.
        const std::optional<ApiException> failure = test::awaitFailure<ApiException>(api.defaultMenuId());
        QVERIFY(failure);
        QCOMPARE(failure->statusCode(), std::optional<int>(500));
        QCOMPARE(failure->message(), QStringLiteral("Server down"));
    }
};

// Nothing here needs a GUI, so a core application is enough. The moc include has to follow because
// the Q_OBJECT class is defined in this source file.
CORVANE_TEST_MAIN(TestProductApi, QCoreApplication)
#include "test_product_api.moc"
