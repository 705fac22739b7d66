/*
 * Checks the cloud's HTTP client from the outside: what a request carries, how an answer becomes a
 * value or an ApiException, and what may be concluded when the answer to a write is missing. A
 * test scripts routes on the FakeCloud that init() makes anew, awaits a client call, and compares
 * both its result and the requests the cloud recorded. Plain QTcpServer peers take over where the
 * answer must break off or never end. Tests about time move a TestClock instead of waiting. The
 * token is shared state: clients from client() read it at each request.
 */
#include "data/locale/locale_store.h"
#include "data/remote/api_client.h"
#include "data/remote/network_access.h"
#include "data/remote/write_outcome.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"
#include "support/test_clock.h"
#include "support/test_main.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;

namespace {

// When a held write reaches the cloud in sendWriteSettles: the test lets it through while the
// till reads back (after its time-out, within the settling window), or after the write failed.
constexpr int kNotHeld = 0;
// The release happens inside the second read-back, so the first one has already said "not yet".
constexpr int kWhileReadingBack = 1;
// The release happens in the test body, once sendWrite has given up.
constexpr int kAfterTheWindow = 2;

// Runs `task`, keeping the message of its failure (empty when it succeeds).
QCoro::Task<> failureInto(QCoro::Task<Json> task, std::shared_ptr<std::optional<QString>> message)
{
    // The target has three states: no value while the call is still running, an empty text after
    // success, the message after a failure. The transfer time-out test relies on the first to see
    // that a read is still waiting. Failures other than ApiException are not caught here and stay
    // with the task.
    try {
        co_await std::move(task);
        *message = QString();
    } catch (const ApiException &failure) {
        *message = failure.message();
    }
}

// For fixtures: value() insists on a parsed result, so a mistake in a test's JSON does not pass as
// null.
Json json(const QByteArray &text)
{
    return parseJson(text).value();
}

// Turns a page read into a task of Json, so that readsOfAShape can handle it like the other reads.
// Client and path are taken by value because a coroutine keeps copies of its parameters, whereas a
// reference could be gone by the time it resumes.
QCoro::Task<Json> pageItemsOf(ApiClient client, QString path)
{
    const Page page = co_await client.readPage(std::move(path));
    co_return Json(page.items);
}

// An answer with exactly these bytes, whether or not they fit the content type. The tests need
// mismatches such as HTML under a JSON type.
FakeAnswer answerOf(int status, const QByteArray &contentType, const QByteArray &body)
{
    FakeAnswer answer = FakeAnswer::empty(status);
    answer.body = body;
    // An empty type means no Content-Type header at all, which is a case of its own in
    // readsOfAShape, and not a header with an empty value.
    if (!contentType.isEmpty()) {
        answer.headers = {{"Content-Type", contentType}};
    }
    return answer;
}

} // namespace

// Every test gets its own cloud, so counts of recorded requests start at zero and a fault set up
// in one test cannot reach the next. The helpers above the slots exist because a row names its
// operation as text.
class TestApiClient : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeCloud> cloud;
    // Empty means signed out. A test may change it between two requests of the same client.
    std::optional<QString> token;

    // The language is fixed to "ar", which the header test expects back. The token getter holds a
    // pointer to this test object and reads the member when it is called, so a client made here
    // must not outlive the object.
    ApiClient client(std::optional<QString> tenant = QStringLiteral("crv"))
    {
        return ApiClient(cloud->baseUrl(), QStringLiteral("ar"), tenant, [this]() { return token; });
    }

    // Runs one operation of the client by name; what it gives, or null for destroy.
    Json run(const QString &operation, const QString &path)
    {
        // The client is a local, and each branch awaits its task before returning, so no call is
        // left running on a client that is gone.
        ApiClient c = client();
        if (operation == "get") {
            return test::await(c.get(path));
        }
        if (operation == "post") {
            // No body is passed here; idsAndBodiesOnTheWire shows that "{}" is sent in that case.
            return test::await(c.post(path));
        }
        if (operation == "create") {
            return test::await(c.create(path, Json{{"name", "Tea"}}));
        }
        if (operation == "patch") {
            return test::await(c.patch(path));
        }
        if (operation == "putPath") {
            return test::await(c.putPath(path, Json::object()));
        }
        if (operation == "deleteReturning") {
            return test::await(c.deleteReturning(path));
        }
        if (operation == "destroy") {
            // destroy gives no value, so the null returned after it is this helper's own. Like
            // update, it adds the id to the path ("things" becomes "things/5"), which is why
            // callers set up their routes by prefix.
            test::await(c.destroy(path, 5));
            return Json();
        }
        if (operation == "update") {
            return test::await(c.update(path, 5, Json{{"name", "Tea"}}));
        }
        if (operation == "pushOrder") {
            // The path argument plays no part here: the push goes to "sync/orders", so a test that
            // runs it needs a route there.
            return test::await(c.pushOrder(Json{{"uuid", "u-1"}}));
        }
        // Deliberately not an ApiException: the tests that expect a refusal catch that type, and a
        // misspelt operation would pass for one.
        throw std::logic_error("unknown operation");
    }

    // For calls that must fail. An unexpected success is thrown, because QVERIFY can only be used
    // in functions that return nothing.
    ApiException failureOf(QCoro::Task<Json> task)
    {
        auto failure = test::awaitFailure<ApiException>(std::move(task));
        if (!failure) {
            throw std::logic_error("the call succeeded");
        }
        return *failure;
    }

private slots:
    void initTestCase() { test::useAppNames(); }
    // Runs before every test and every data row, so rows do not see each other's requests, routes
    // or token.
    void init()
    {
        cloud = std::make_unique<FakeCloud>();
        token.reset();
    }
    void cleanup()
    {
        cloud.reset();
        // providers() sets this variable. Clearing it here and not at the end of that test covers
        // the case where one of its checks fails and leaves early.
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    // A missing value and an empty one are separate rows with the same result: the header is left
    // out. A "Bearer " with nothing behind it or a blank tenant must never go out.
    void headers_data()
    {
        QTest::addColumn<QString>("tokenValue"); // "-": none
        QTest::addColumn<QString>("tenant");     // "-": none
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("xTenant");
        QTest::newRow("signed in") << "t0k" << "crv" << QByteArray("Bearer t0k") << QByteArray("crv");
        QTest::newRow("no token") << "-" << "crv" << QByteArray() << QByteArray("crv");
        QTest::newRow("empty token") << "" << "crv" << QByteArray() << QByteArray("crv");
        QTest::newRow("empty tenant") << "t0k" << "" << QByteArray("Bearer t0k") << QByteArray();
        QTest::newRow("no tenant") << "t0k" << "-" << QByteArray("Bearer t0k") << QByteArray();
    }
    void headers()
    {
        QFETCH(QString, tokenValue);
        QFETCH(QString, tenant);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, xTenant);
        cloud->on("GET", "ping", FakeAnswer::json(200, Json::object()));
        if (tokenValue != "-") {
            token = tokenValue;
        }
        // "-" becomes a missing tenant, while an empty text is passed on as it is, so the client
        // itself has to deal with the empty one.
        test::await(client(tenant == "-" ? std::nullopt : std::optional<QString>(tenant)).get("ping"));
        const auto &request = cloud->lastRequest();
        QCOMPARE(request.header("Accept").value_or(""), QByteArray("application/json"));
        QCOMPARE(request.header("x-corvane-client").value_or(""), QByteArray("tessel"));
        QCOMPARE(request.header("X-Corvane-Locale").value_or(""), QByteArray("ar"));
        // Presence is checked apart from the value: value_or("") reads the same for a missing
        // header and for an empty one.
        QCOMPARE(request.header("Authorization").has_value(), !authorization.isEmpty());
        QCOMPARE(request.header("Authorization").value_or(""), authorization);
        QCOMPARE(request.header("X-Tenant").has_value(), !xTenant.isEmpty());
        QCOMPARE(request.header("X-Tenant").value_or(""), xTenant);
    }

    void tokenIsReadAtEachRequest()
    {
        cloud->on("GET", "ping", FakeAnswer::json(200, Json::object()));
        // The client is made while there is no token and is never made again, so each header seen
        // below must come from a fresh call of the getter.
        const ApiClient c = client();
        token = "first";
        test::await(c.get("ping"));
        token = "second";
        test::await(c.get("ping"));
        token.reset();
        test::await(c.get("ping"));
        const auto &requests = cloud->requests();
        QCOMPARE(requests.at(0).header("Authorization").value_or(""), QByteArray("Bearer first"));
        QCOMPARE(requests.at(1).header("Authorization").value_or(""), QByteArray("Bearer second"));
        // Signing out takes effect at once: the third request has no header, not the last token
        // known.
        QVERIFY(!requests.at(2).hasHeader("Authorization"));
    }

    void requestUrl_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "https://crv.example/api/v1" << "orders" << QByteArray() << "https://crv.example/api/v1/orders";
        QTest::newRow("root ends in a slash") << "https://crv.example/api/v1/" << "orders" << QByteArray()
                                              << "https://crv.example/api/v1/orders";
        // Runs of slashes are folded in the path, while the "//" after the scheme stays.
        QTest::newRow("doubled slashes in the path") << "http://h:8/api" << "a//b///c" << QByteArray()
                                                     << "http://h:8/api/a/b/c";
        // A null parameter is left out. In "a b&c" the space becomes %20 and the ampersand %26, as
        // a bare ampersand would begin a new parameter.
        QTest::newRow("query") << "http://h/api" << "orders" << QByteArray(R"({"page":2,"q":"a b&c","x":null})")
                               << "http://h/api/orders?page=2&q=a%20b%26c";
        // The path already has a question mark, so the parameters are joined on with an ampersand.
        QTest::newRow("path with a query") << "http://h/api" << "orders?sort=id" << QByteArray(R"({"page":2})")
                                           << "http://h/api/orders?sort=id&page=2";
        // A list repeats its key once per item, and numbers and booleans are written as their
        // text. The parameters keep the order they were given in.
        QTest::newRow("list and text forms") << "http://h/api" << "o" << QByteArray(R"({"id":[1,2],"f":1.5,"b":true})")
                                             << "http://h/api/o?id=1&id=2&f=1.5&b=true";
    }
    void requestUrl()
    {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(QByteArray, query);
        QFETCH(QString, url);
        // No query bytes means a null Json, the "no parameters" case. The URL is worked out
        // without a request.
        QCOMPARE(apiRequestUrl(root, path, query.isEmpty() ? Json() : json(query)), url);
    }

    void idsAndBodiesOnTheWire()
    {
        cloud->onPrefix("*", "products", [](const test::RecordedRequest &) { return FakeAnswer::empty(204); });
        // The root ends in a slash and the token getter is an empty function. The paths below must
        // still have single slashes, and the calls must go through without a token.
        ApiClient c(cloud->baseUrl() + "/", "en", std::nullopt, {});
        test::await(c.update("products", "a/b c", Json{{"price", 1.5}}));
        test::await(c.destroy("products", 42));
        test::await(c.post("products"));
        const auto &requests = cloud->requests();
        QCOMPARE(requests.at(0).method, QByteArray("PUT"));
        // The id is one path segment: its slash is written as %2F, so "a/b c" cannot turn into two
        // segments and address something else.
        QCOMPARE(requests.at(0).path, QByteArray("/api/v1/products/a%2Fb%20c"));
        QCOMPARE(requests.at(0).header("Content-Type").value_or(""), QByteArray("application/json"));
        QCOMPARE(dumpJson(requests.at(0).json()), QByteArray(R"({"price":1.5})"));
        QCOMPARE(requests.at(1).method, QByteArray("DELETE"));
        QCOMPARE(requests.at(1).path, QByteArray("/api/v1/products/42"));
        // A DELETE goes out without a body, while a POST that was given none sends an empty map.
        QVERIFY(requests.at(1).body.isEmpty());
        QCOMPARE(requests.at(2).body, QByteArray("{}"));
    }

    // The rows show where reads and writes part ways. A read gives back whatever JSON came, after
    // unwrapping "body". The writes here give a map, with an empty one in place of anything else.
    void answers_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray js = "application/json";
        QTest::newRow("create unwraps") << "create" << 201 << js << QByteArray(R"({"body":{"id":7}})") << QByteArray(R"({"id":7})");
        // The same answer as in the next row: post has no map to give and returns {}, while get
        // returns the list.
        QTest::newRow("post of a wrapped list") << "post" << 200 << js << QByteArray(R"({"body":[1,2]})") << QByteArray("{}");
        QTest::newRow("get of a wrapped list") << "get" << 200 << js << QByteArray(R"({"body":[1,2]})") << QByteArray("[1,2]");
        // The key "body" is enough to unwrap, even with null in it: the result is null and "x" is
        // dropped.
        QTest::newRow("get of a null body") << "get" << 200 << js << QByteArray(R"({"body":null,"x":1})") << QByteArray("null");
        QTest::newRow("get keeps an unwrapped map") << "get" << 200 << js << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1})");
        // An answer without content becomes {} for a post, so its caller can look up keys without
        // checking for null first.
        QTest::newRow("post of 204") << "post" << 204 << QByteArray() << QByteArray() << QByteArray("{}");
        // The expected null is the one run() returns for destroy, which has no value of its own.
        QTest::newRow("destroy of 204") << "destroy" << 204 << QByteArray() << QByteArray() << QByteArray("null");
        QTest::newRow("patch of a map") << "patch" << 200 << js << QByteArray(R"({"ok":true})") << QByteArray(R"({"ok":true})");
        QTest::newRow("deleteReturning") << "deleteReturning" << 200 << js << QByteArray(R"({"body":{"gone":1}})")
                                         << QByteArray(R"({"gone":1})");
        QTest::newRow("empty json is null") << "get" << 200 << js << QByteArray() << QByteArray("null");
        // A read does not refuse text: it comes back as a JSON string. The same answer to a write
        // is refused, as writesAnsweredWithText shows.
        QTest::newRow("text stays text") << "get" << 200 << QByteArray("text/html; charset=utf-8") << QByteArray("<p>hi</p>")
                                         << QByteArray(R"("<p>hi</p>")");
        // A subtype ending in "+json" is parsed as JSON too.
        QTest::newRow("+json subtype") << "get" << 200 << QByteArray("application/vnd.api+json") << QByteArray("[3]")
                                       << QByteArray("[3]");
        QTest::newRow("text/json") << "get" << 200 << QByteArray("text/json") << QByteArray(R"({"n":1})") << QByteArray(R"({"n":1})");
        // The byte 0xFF cannot occur in UTF-8. It becomes the replacement character, whose UTF-8
        // bytes are EF BF BD, so one bad byte does not fail the read.
        QTest::newRow("invalid utf-8 replaced") << "get" << 200 << QByteArray("text/plain") << QByteArray("a\xff")
                                                << QByteArray("\"a\xef\xbf\xbd\"");
    }
    void answers()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        // The prefix route also covers the paths with an id. The row's values are captured by
        // copy, since the route stays with the cloud after this function has returned.
        cloud->onPrefix("*", "things", [=](const test::RecordedRequest &) { return answerOf(status, contentType, body); });
        QCOMPARE(dumpJson(run(operation, "things")), expected);
    }

    // A write answered 2xx with text that is not JSON (a captive portal's page) was not
    // confirmed by the cloud: refused, without a status, the text as its body.
    void writesAnsweredWithText_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        const QByteArray portal = "<html><body>Sign in to the Wi-Fi</body></html>";
        QTest::newRow("post of a portal page") << "post" << QByteArray("text/html") << portal;
        QTest::newRow("create") << "create" << QByteArray("text/html; charset=utf-8") << portal;
        QTest::newRow("update") << "update" << QByteArray("text/html") << portal;
        QTest::newRow("putPath of plain text") << "putPath" << QByteArray("text/plain") << QByteArray("done");
        QTest::newRow("patch") << "patch" << QByteArray("text/html") << portal;
        QTest::newRow("deleteReturning") << "deleteReturning" << QByteArray("text/html") << portal;
        QTest::newRow("destroy") << "destroy" << QByteArray("text/html") << portal;
        // A JSON content type does not help when the text breaks off: it is treated like any other
        // text.
        QTest::newRow("json that does not parse") << "post" << QByteArray("application/json") << QByteArray("{\"id\":");
    }
    void writesAnsweredWithText()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        // The status is 200 in every row, so the refusal can only come from what the answer
        // contains.
        cloud->onPrefix("*", "things", [=](const test::RecordedRequest &) { return answerOf(200, contentType, body); });
        std::optional<ApiException> failure;
        try {
            run(operation, "things");
        } catch (const ApiException &e) {
            failure = e;
        }
        QVERIFY(failure);
        QCOMPARE(failure->kind(), ApiErrorKind::http);
        QVERIFY(!failure->statusCode());
        // The client's own failure does not claim an unknown outcome here. sendWrite still reads
        // back after such an answer and then reports it as unknown if the record never shows, as
        // the portal rows of sendWriteSettles check.
        QVERIFY(!failure->outcomeUnknown());
        QCOMPARE(failure->message(), QStringLiteral("The cloud answered with something other than JSON"));
        // The text is kept as a JSON string, so whoever handles the failure can see what answered
        // in the cloud's place.
        QCOMPARE(dumpJson(failure->body().value()), dumpJson(toJson(QString::fromUtf8(body))));
    }

    // A write goes out once, also when the connection closes after the request was read and
    // before any answer (Qt's HTTP layer would send it again on a new connection, and the cloud
    // would do it twice); whether the cloud did it is unknown, and the failure says so. The
    // connection may be new or kept alive from an earlier request.
    void writesAreSentOnce_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("keptAlive");
        QTest::addColumn<bool>("handled"); // the cloud did the write before the connection closed
        // Each write operation is run on a new and on a kept-alive connection, since the resending
        // to be ruled out concerns connections that had been used before.
        for (const char *operation : {"post", "create", "update", "putPath", "patch", "deleteReturning", "destroy"}) {
            QTest::addRow("%s, answer lost", operation) << operation << false << true;
            QTest::addRow("%s, answer lost on a kept-alive connection", operation) << operation << true << true;
        }
        // In these rows the request is recorded but its handler never runs. To the client this
        // looks just like a lost answer, so it must report the same failure.
        QTest::newRow("post, request lost") << "post" << false << false;
        QTest::newRow("post, request lost on a kept-alive connection") << "post" << true << false;
    }
    void writesAreSentOnce()
    {
        QFETCH(QString, operation);
        QFETCH(bool, keptAlive);
        QFETCH(bool, handled);
        int done = 0;
        cloud->onPrefix("*", "things", [&done](const test::RecordedRequest &r) {
            // The comparison adds 1 for a write and 0 for the GET that only warms up the
            // connection.
            done += r.method != "GET";
            return FakeAnswer::json(200, Json{{"body", {{"ok", true}}}});
        });
        // This GET leaves an open connection for the write to go out on.
        if (keptAlive) {
            test::await(client().get("things"));
        }
        // The fault is set up after the warm-up GET, which would otherwise use it up.
        cloud->spoil("*", QRegularExpression("^things"), handled ? test::LinkFault::dropAnswer : test::LinkFault::dropRequest);
        std::optional<ApiException> failure;
        try {
            run(operation, "things");
        } catch (const ApiException &e) {
            failure = e;
        }
        QTest::qWait(100); // a request sent again would arrive meanwhile
        std::size_t writes = 0;
        // The recorded requests count what was sent, "done" counts what the cloud carried out.
        // Both are needed: with the request lost there is one request and nothing done.
        for (const auto &request : cloud->requests()) {
            writes += request.method != "GET";
        }
        QCOMPARE(writes, std::size_t(1));
        QCOMPARE(done, handled ? 1 : 0);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), ApiErrorKind::network);
        QCOMPARE(failure->message(), QStringLiteral("The connection closed before the cloud answered"));
        QVERIFY(!failure->statusCode());
        // True in both cases, also when nothing was done: from the till's side the two cannot be
        // told apart.
        QVERIFY(failure->outcomeUnknown());
    }

    // An answer that comes after the client's time-out: a write's outcome is unknown, a read's
    // is a plain failure; a write that could not connect was not done. The time-out is the
    // client's own: a request held by the link fails once the clock has moved past it.
    void outcomeUnknownAfterTheTimeOut()
    {
        test::TestClock clock;
        cloud->onPrefix("*", "things", [](const test::RecordedRequest &) { return FakeAnswer::json(201, Json::object()); });
        // The fault covers two requests, the write and the read after it, and both stay held, so
        // neither can be answered before its time-out.
        cloud->spoil("*", QRegularExpression("^things"), test::LinkFault::held, 2, FakeCloud::kUntilReleased);
        const ApiClient client(cloud->baseUrl(), "en", std::nullopt, {});
        const std::optional<ApiException> write = clock.awaitFailure<ApiException>(client.post("things", Json{{"amount", 5}}));
        QVERIFY(write);
        // The clock moved by exactly the client's transfer time-out, so the failure came from that
        // timer and from no other.
        QCOMPARE(clock.moved(), std::chrono::milliseconds(ApiClient::kTransferTimeoutMs));
        QCOMPARE(write->kind(), ApiErrorKind::network);
        QCOMPARE(write->message(), QStringLiteral("The request timed out"));
        QVERIFY(write->outcomeUnknown());
        // This read meets the second of the two held requests. It times out in the same way, but a
        // read changes nothing, so there is no outcome to be unsure about.
        const std::optional<ApiException> read = clock.awaitFailure<ApiException>(client.get("things"));
        QVERIFY(read);
        QCOMPARE(read->kind(), ApiErrorKind::network);
        QVERIFY(!read->outcomeUnknown());

        // Nothing listens on this port. The write never left the till, so it may be repeated, and
        // the failure must not say "unknown".
        ApiClient nowhere(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(test::closedPort()), "en", std::nullopt, {});
        QVERIFY(!failureOf(nowhere.post("things")).outcomeUnknown());
    }

    // The transfer time-out counts from the last sign of progress: an answer whose bytes keep
    // coming is waited for past the time-out, one that stops is given up a time-out after its
    // last bytes.
    void theTransferTimeOutCountsFromTheLastBytes()
    {
        test::TestClock clock;
        cloud->onStream("GET", "feed");
        const ApiClient client(cloud->baseUrl(), "en", std::nullopt, {});
        auto failure = std::make_shared<std::optional<QString>>();
        // A QCoro task starts running when it is called, so the request is already on its way. The
        // task is kept in a variable so that it stays alive while the test moves the clock.
        QCoro::Task<> reading = failureInto(client.get("feed"), failure);
        // The clock must not move before the cloud has the request open; otherwise the first
        // stretch of time would be counted from an unclear start.
        QVERIFY(cloud->waitForStreams(1));
        QNetworkReply *reply = nullptr;
        // The reply is found among the direct children of the thread's network manager: the one
        // for "/feed" that has not finished. Replies of earlier tests may still hang there, hence
        // the isFinished check.
        for (QNetworkReply *out : threadNetworkManager(NetworkUse::api).findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly)) {
            reply = !out->isFinished() && out->url().path().endsWith(QLatin1String("/feed")) ? out : reply;
        }
        QVERIFY(reply);
        int received = 0;
        connect(reply, &QNetworkReply::readyRead, this, [&received] { ++received; });
        constexpr std::chrono::milliseconds timeout(ApiClient::kTransferTimeoutMs);
        constexpr std::chrono::milliseconds aSecond(1000);
        // One second short of the time-out, so the read has to be still waiting.
        QVERIFY(clock.advance(timeout - aSecond));
        cloud->pushEvent("tick");
        // The bytes must have reached the client before the clock moves again. If they were still
        // under way, the next step would be counted from the start of the request and would end
        // the read too early.
        QTRY_VERIFY(received > 0);
        // Nearly two time-outs have now passed since the start, but only one less a second since
        // the bytes, so there is still no failure.
        QVERIFY(clock.advance(timeout - aSecond));
        QVERIFY(!failure->has_value());
        // This second completes a full time-out since the last bytes, and now the read is given
        // up.
        QVERIFY(clock.advance(aSecond));
        QTRY_VERIFY(failure->has_value());
        QCOMPARE(**failure, QStringLiteral("The request timed out"));
    }

    // A write whose outcome is unknown settles by reading the record back until the record
    // shows it or the window from the send has passed; the write itself is never sent again.
    void sendWriteSettles_data()
    {
        // Three results are possible: "done" gives the record, "failed" is a refusal the cloud
        // itself gave, and "unknown" means that neither the answer nor the read-back could tell.
        QTest::addColumn<int>("fault"); // a LinkFault, or -1 for none
        QTest::addColumn<int>("arrival"); // of a held write: kWhileReadingBack or kAfterTheWindow
        QTest::addColumn<int>("writeStatus");
        QTest::addColumn<bool>("readBackWorks");
        QTest::addColumn<QString>("expected"); // done | failed | unknown
        QTest::addColumn<bool>("checked");     // the read-back ran
        QTest::addColumn<QString>("message");
        const int drop = int(test::LinkFault::dropAnswer);
        const int portal = int(test::LinkFault::portal);
        const int held = int(test::LinkFault::held);
        const int lost = int(test::LinkFault::dropRequest);
        const QString timedOut = QStringLiteral("The request timed out");
        // The cloud recorded the payment and only the answer was lost, so a read-back finds it and
        // the till gets a normal answer.
        QTest::newRow("answer lost, done") << drop << kNotHeld << 201 << true << "done" << true << "";
        QTest::newRow("portal page, done") << portal << kNotHeld << 201 << true << "done" << true << "";
        // The first read-back finds nothing, the second lets the write through. Settling on the
        // first "not there" would report a payment as missing that was just about to arrive.
        QTest::newRow("held, reaches the cloud within the window") << held << kWhileReadingBack << 201 << true << "done" << true << "";
        QTest::newRow("held past the window: still unknown") << held << kAfterTheWindow << 201 << true << "unknown" << true
                                                                << timedOut;
        // Nothing ever arrives, so the till reads back to the end of the window. Even then it is
        // "unknown" and not "failed", because a request may arrive later still, as in the row
        // above.
        QTest::newRow("request lost: still unknown") << lost << kNotHeld << 201 << true << "unknown" << true
                                                        << "The connection closed before the cloud answered";
        // The cloud's own refusal is an answer: the write was not done, and reading back would be
        // of no use.
        QTest::newRow("500: no read-back") << -1 << kNotHeld << 500 << true << "failed" << false << "down";
        QTest::newRow("503: no read-back") << -1 << kNotHeld << 503 << true << "failed" << false << "down";
        // A gateway answering in the cloud's place cannot tell whether the request got through.
        QTest::newRow("502 from a gateway: unknown") << -1 << kNotHeld << 502 << true << "unknown" << true << "down";
        QTest::newRow("504 from a gateway: unknown") << -1 << kNotHeld << 504 << true << "unknown" << true << "down";
        // Nor can a portal or a proxy redirecting the write somewhere else.
        QTest::newRow("302 from a portal: unknown") << -1 << kNotHeld << 302 << true << "unknown" << true << "down";
        // The message stays that of the write. The "busy" of the failing read-back is not what the
        // user is told.
        QTest::newRow("answer lost, read-back failing: unknown") << drop << kNotHeld << 201 << false << "unknown" << true
                                                                  << "The connection closed before the cloud answered";
        QTest::newRow("portal page, read-back failing: unknown") << portal << kNotHeld << 201 << false << "unknown" << true
                                                                  << "The cloud answered with something other than JSON";
    }
    void sendWriteSettles()
    {
        QFETCH(int, fault);
        QFETCH(int, arrival);
        QFETCH(int, writeStatus);
        QFETCH(bool, readBackWorks);
        QFETCH(QString, expected);
        QFETCH(bool, checked);
        QFETCH(QString, message);
        // The clock moves only while the till waits on it: a held write meets the client's
        // time-out, then the window's read-backs, and one the test lets go at the second
        // read-back reaches the cloud within the window whatever the machine's load.
        test::TestClock clock;
        // This counter is the cloud's whole memory: the POST raises it and the read-back reads it.
        int payments = 0;
        cloud->on("POST", "payments", [&](const test::RecordedRequest &) {
            // The redirect of the 302 row is answered here too, so no payment is counted for it.
            if (writeStatus >= 300) {
                return FakeAnswer::refused(writeStatus, "down");
            }
            ++payments;
            return FakeAnswer::wrapped(writeStatus, Json{{"id", payments}});
        });
        cloud->on("GET", "payments", [&](const test::RecordedRequest &) {
            return readBackWorks ? FakeAnswer::wrapped(Json{{"count", payments}}) : FakeAnswer::refused(503, "busy");
        });
        // Rows with -1 set no fault: there the status of the answer decides the outcome.
        if (fault >= 0) {
            // A held write waits until the test lets it reach the cloud.
            cloud->spoil("POST", QRegularExpression("^payments$"), test::LinkFault(fault), 1, test::FakeCloud::kUntilReleased);
        }
        const ApiClient patient(cloud->baseUrl(), "en", std::nullopt, {});
        int checks = 0;
        int readBacks = 0;
        // The closure holds its references, and the coroutine uses them through the closure. It is
        // therefore a named local that lives until the awaited task has ended, and not a
        // temporary.
        auto readBack = [&]() -> QCoro::Task<std::optional<Json>> {
            ++readBacks;
            // Releasing at the second read-back ties the arrival to a step of the till and not to
            // a moment in time, so the row gives the same result on a slow machine.
            if (arrival == kWhileReadingBack && readBacks == 2) {
                cloud->releaseHeld();
            }
            // When the cloud refuses this read the exception leaves the read-back, which is
            // different from the nullopt below: one says "could not look", the other "not there
            // yet".
            const Json state = co_await patient.get("payments");
            // A count of 1 gives {"id":1}, the same id the POST would have answered with, so both
            // ways to "done" pass the same check below.
            if (state.value("count", 0) > 0) {
                co_return Json{{"id", state.value("count", 0)}};
            }
            co_return std::nullopt;
        };
        // The first argument is a function and not a task, so the write starts when sendWrite
        // calls it. The last one is called when the checking begins, and once only, however many
        // read-backs follow.
        auto task = sendWrite([&]() { return patient.post("payments", Json{{"amount", 28}}); }, readBack,
                              [&] { ++checks; });
        std::optional<Json> answer;
        std::optional<ApiException> failure;
        try {
            answer = clock.await(std::move(task));
        } catch (const ApiException &e) {
            failure = e;
        }
        // Both must agree with the row: a refusal the cloud gave itself neither announces a check
        // nor makes one.
        QCOMPARE(checks, checked ? 1 : 0);
        QCOMPARE(readBacks > 0, checked);
        // A held write is recorded only when it gets through, so for those rows the number of
        // POSTs equals the number of payments: 1 if it was released, 0 if it is still on hold.
        // With any other fault, or none, the single POST is recorded.
        QCOMPARE(cloud->requestsTo("POST", "payments").size(), std::size_t(fault == int(test::LinkFault::held) ? payments : 1));
        if (expected == "done") {
            QVERIFY(answer);
            QCOMPARE(answer->value("id", 0), 1);
            QCOMPARE(payments, 1);
            return;
        }
        QVERIFY(failure);
        QCOMPARE(failure->message(), message);
        // "failed" and "unknown" both arrive as an ApiException; this flag is what separates them
        // for the caller.
        QCOMPARE(failure->outcomeUnknown(), expected == "unknown");
        if (arrival == kAfterTheWindow) {
            // It reaches the cloud after all, once: the till did not send it again.
            QCOMPARE(cloud->requestsOnHold(), 1);
            // The write on hold is let through only now, after the till has reported "unknown".
            // The payment is then made after all, which is why the till may not call such a write
            // failed.
            cloud->releaseHeld();
            QCOMPARE(cloud->requestsTo("POST", "payments").size(), std::size_t(1));
            QCOMPARE(payments, 1);
        }
        if (expected == "unknown" && readBackWorks) {
            // A read-back that said "not yet" was followed by another one: the till kept
            // reading to the end of the window rather than settling on the first answer.
            QVERIFY(readBacks >= 2);
        }
    }

    void list_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<int>("total");
        QTest::newRow("data and pagination")
            << QByteArray(R"({"data":[{"id":1},{"id":2}],"pagination":{"current_page":2,"last_page":5,"total":97}})")
            << 2 << 2 << 5 << 97;
        // Without "data" the list is found under another key, whatever its name. Page and last
        // page fall back to 1 and the total to the number of items.
        QTest::newRow("named list") << QByteArray(R"({"count":3,"customers":[{"id":1},{"id":2},{"id":3}]})") << 3 << 1 << 1 << 3;
        QTest::newRow("bare list") << QByteArray(R"([{"id":1},{"id":2}])") << 2 << 1 << 1 << 2;
        // The page 3.7 is cut to 3. As last_page and total are missing, the last page becomes the
        // page itself and the total the one item.
        QTest::newRow("wrapped rows") << QByteArray(R"({"body":{"rows":[{"id":1}],"pagination":{"current_page":3.7}}})")
                                      << 1 << 3 << 3 << 1;
        // "data" is taken only if it is a list; here it is a map, so the search goes on to "rows".
        QTest::newRow("data that is not a list") << QByteArray(R"({"data":{"x":1},"rows":[{"id":1},{"id":2}]})") << 2 << 1 << 1 << 2;
        // Numbers given as text are not converted: "2" and "9" count as missing, and the fallbacks
        // apply.
        QTest::newRow("pagination values that are not numbers")
            << QByteArray(R"({"data":[{"id":1}],"pagination":{"current_page":"2","last_page":null,"total":"9"}})")
            << 1 << 1 << 1 << 1;
        // list() makes an empty page of an answer it can do nothing with, even of an HTML page.
        // readPage, tested below, treats the same answers as failed reads.
        QTest::newRow("nothing usable") << QByteArray(R"({"message":"ok"})") << 0 << 1 << 1 << 0;
        QTest::newRow("not json") << QByteArray("<html></html>") << 0 << 1 << 1 << 0;
    }
    void list()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, items);
        QFETCH(int, page);
        QFETCH(int, lastPage);
        QFETCH(int, total);
        // The row has no content type of its own: a body that starts with "<" is sent as HTML, and
        // the others as JSON.
        cloud->on("GET", "customers", answerOf(200, body.startsWith('<') ? "text/html" : "application/json", body));
        const Page result = test::await(client().list("customers", Json{{"per_page", 50}}));
        QCOMPARE(int(result.items.size()), items);
        QCOMPARE(result.page, page);
        QCOMPARE(result.lastPage, lastPage);
        QCOMPARE(result.total, total);
        if (items > 0) {
            // The fixtures give their first record the id 1, so this check holds for each row that
            // has items.
            QCOMPARE(dumpJson(result.items.front()), QByteArray(R"({"id":1})"));
        }
        QCOMPARE(cloud->lastRequest().rawQuery, QByteArray("per_page=50"));
    }

    // A read that decides something names the shape of its answer; every answer but the
    // cloud's in that shape is a failed read (CloudNotRead, worded "could not be read"), never an
    // empty value. Refusals keep their own failure.
    void readsOfAShape_data()
    {
        // The faults are the same for every shape, so the rows are made by a loop over the shapes.
        // A new shape needs an entry in "fits", and one in "without" if it demands a key.
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the value read, "not read", or "server"
        const QByteArray js = "application/json";
        const QByteArray html = "text/html; charset=utf-8";
        const QByteArray portal = "<html><body>Sign in to the Wi-Fi</body></html>";
        // One good answer per shape. Wrapped answers are used on purpose, except for the cart,
        // whose key "cart" is a wrapper of its own.
        const std::map<QString, QByteArray> fits{
            {"map", R"({"body":{"open":true}})"},
            {"mapWith session", R"({"body":{"session":null}})"},
            {"record", R"({"body":{"id":7}})"},
            {"page", R"({"body":{"rows":[{"id":1}],"pagination":{"current_page":1}}})"},
            {"cart", R"({"cart":{"items":[]}})"},
            {"list", R"({"body":[{"id":1}]})"},
        };
        // Well-formed JSON that lacks what the shape demands. "map" has no entry because it
        // demands no particular key.
        const std::map<QString, QByteArray> without{
            {"mapWith session", R"({"register_id":7})"},
            {"record", R"({"name":"Tea","id":null})"},
            {"page", R"({"message":"ok","count":3})"},
            {"cart", R"({"cart":{},"message":"ok"})"},
            {"list", R"({"data":[{"id":1}]})"},
        };
        for (const auto &[shape, body] : fits) {
            // The expected text is the answer itself; the test unwraps it before comparing.
            QTest::addRow("%s: the cloud's answer", qPrintable(shape)) << shape << 200 << js << body << QString::fromUtf8(body);
            QTest::addRow("%s: portal page", qPrintable(shape)) << shape << 200 << html << portal << "not read";
            // The content type claims JSON and the body is a page, so the type alone must not be
            // believed.
            QTest::addRow("%s: html as json", qPrintable(shape)) << shape << 200 << js << portal << "not read";
            QTest::addRow("%s: empty with a json type", qPrintable(shape)) << shape << 200 << js << QByteArray() << "not read";
            QTest::addRow("%s: empty without a type", qPrintable(shape)) << shape << 200 << QByteArray() << QByteArray() << "not read";
            // An empty map is refused even for the plain map shape, which asks for no key.
            QTest::addRow("%s: {}", qPrintable(shape)) << shape << 200 << js << QByteArray("{}") << "not read";
            QTest::addRow("%s: wrapped null", qPrintable(shape)) << shape << 200 << js << QByteArray(R"({"body":null})") << "not read";
            QTest::addRow("%s: 302", qPrintable(shape)) << shape << 302 << QByteArray() << QByteArray() << "not read";
            // A refusal is not an unreadable answer: it keeps its kind and its status and must not
            // turn into "not read".
            QTest::addRow("%s: 500", qPrintable(shape)) << shape << 500 << js << QByteArray(R"({"message":"Server Error"})") << "server";
            if (without.count(shape)) {
                QTest::addRow("%s: a map without the key", qPrintable(shape)) << shape << 200 << js << without.at(shape) << "not read";
            }
        }
        // A page is the list under its own key: another list of a map is no empty page.
        QTest::addRow("page: a map whose only list is another") << "page" << 200 << js << QByteArray(R"({"body":{"errors":[]}})") << "not read";
    }
    void readsOfAShape()
    {
        QFETCH(QString, shape);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // A redirect leads to a page that would fit: the read still does not follow it.
        const QByteArray landing = (cloud->baseUrl() + "/landing").toUtf8();
        // The landing answer has a key for each shape, so a read that followed the redirect would
        // succeed, and the test would notice.
        cloud->on("GET", "landing", FakeAnswer::json(200, json(R"({"id":1,"session":null,"data":[],"open":true,"items":[]})")));
        // The Location header is added in every row, but it matters only to the 302.
        cloud->on("GET", "thing", answerOf(status, contentType, body).withHeader("Location", landing));
        const ApiClient c = client();
        // The lambda is no coroutine; it hands on the task of the read it picks. It captures by
        // reference, which is fine as it is called and awaited within this function.
        auto reading = [&]() -> QCoro::Task<Json> {
            if (shape == "page") {
                return pageItemsOf(c, QStringLiteral("thing"));
            }
            // The last case is the cart: one of the keys must be there, either at the top or in
            // the map under "cart".
            const AnswerShape asked = shape == "map"               ? AnswerShape::map()
                                      : shape == "mapWith session" ? AnswerShape::mapWith("session")
                                      : shape == "record"          ? AnswerShape::record()
                                      : shape == "list"            ? AnswerShape::list()
                                                                   : AnswerShape::mapWithAnyOf({"items", "total", "id"}).orUnder("cart");
            return c.read(QStringLiteral("thing"), asked);
        };
        std::optional<Json> value;
        std::exception_ptr failure;
        try {
            value = test::await(reading());
        } catch (...) {
            failure = std::current_exception();
        }
        // Exactly one request: no redirect was followed and no failed read was tried again.
        QCOMPARE(cloud->requests().size(), std::size_t(1));
        if (expected != "not read" && expected != "server") {
            QVERIFY(value);
            // A page is compared by its items only. The other shapes give the whole unwrapped
            // answer, so the cart keeps its outer "cart" key although its content was checked one
            // level down.
            QCOMPARE(dumpJson(*value), shape == "page" ? QByteArray(R"([{"id":1}])") : dumpJson(unwrapApiAnswer(json(expected.toUtf8()))));
            return;
        }
        QVERIFY(failure);
        // The failure is thrown again to sort it by type. CloudNotRead comes first, so that it is
        // not taken for the general ApiException handled after it.
        try {
            std::rethrow_exception(failure);
        } catch (const CloudNotRead &e) {
            QCOMPARE(expected, QStringLiteral("not read"));
            QCOMPARE(e.kind(), ApiErrorKind::http);
            // The cloud did not refuse anything, so there is no status, not even the 200 or 302
            // that came with the answer.
            QVERIFY(!e.statusCode());
            QCOMPARE(e.message(), QString::fromUtf8(kCloudNotReadMessage));
        } catch (const ApiException &e) {
            QCOMPARE(expected, QStringLiteral("server"));
            QCOMPARE(e.kind(), ApiErrorKind::server);
            QCOMPARE(e.statusCode(), std::optional<int>(500));
        }
    }

    // A record read keeps the cloud's "not there" (404) as a refusal for its caller to read.
    void aRecordReadKeepsNotFound()
    {
        // "Not there" is something a caller can act on, unlike an answer that could not be read,
        // so the status has to survive.
        cloud->on("GET", "thing", FakeAnswer::refused(404, "Not found"));
        const ApiException e = failureOf(client().read(QStringLiteral("thing"), AnswerShape::record()));
        QCOMPARE(e.statusCode(), std::optional<int>(404));
    }

    void pull()
    {
        cloud->on("GET", "sync/products", FakeAnswer::json(200, json(R"({"data":[{"id":1,"name":"Tea"}]})")));
        const Page third = test::await(client().pull(3));
        // A pull asks for 100 records per page, and without a date there is no updated_since
        // parameter.
        QCOMPARE(cloud->lastRequest().rawQuery, QByteArray("page=3&per_page=100"));
        QCOMPARE(third.items.size(), size_t(1));
        QCOMPARE(third.page, 3);
        // Without pagination the page asked for is taken as the current and the last one, so a
        // caller that pulls page after page stops here and does not go on forever.
        QCOMPARE(third.lastPage, 3);
        // Unlike list(), pull does not count the items: the total stays 0, and further down it
        // does so even when the answer says 350.
        QCOMPARE(third.total, 0);

        cloud->on("GET", "sync/products",
                  FakeAnswer::json(200, json(R"({"body":{"data":[],"pagination":{"current_page":1,"last_page":4,"total":350}}})")));
        const Page first = test::await(client().pull(1, QStringLiteral("2024-05-01T10:00:00+02:00")));
        // queryValue gives the decoded text, so the plus sign of the time zone has to be encoded
        // on the way out; a bare one could be read as a space.
        QCOMPARE(cloud->lastRequest().queryValue("updated_since"), QStringLiteral("2024-05-01T10:00:00+02:00"));
        QCOMPARE(first.page, 1);
        QCOMPARE(first.lastPage, 4);
        QCOMPARE(first.total, 0);

        cloud->on("GET", "sync/products", FakeAnswer::json(200, json(R"([{"id":2}])")));
        QCOMPARE(test::await(client().pull(2)).items.size(), size_t(1));

        // A captive portal's page is a failure, not an empty catalogue. The client makes that
        // failure itself, so it carries no status; the body is the page.
        cloud->on("GET", "sync/products", FakeAnswer::text(200, "<html>Sign in to the Wi-Fi</html>", "text/html"));
        // An empty page here would look like a catalogue without changes, so the pull must fail
        // loudly instead.
        const auto failure = test::awaitFailure<ApiException>(client().pull(1));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), ApiErrorKind::http);
        QVERIFY(!failure->statusCode());
        QCOMPARE(failure->text(),
                 QStringLiteral("ApiException(http, null): The product pull was answered with something other than JSON"));
        QCOMPARE(dumpJson(failure->body().value()), QByteArray(R"("<html>Sign in to the Wi-Fi</html>")"));
    }

    // A write answered with a redirect is refused with that status: following it, Qt would
    // send a GET and hand back its answer as the write's. Reads follow same-origin redirects.
    void redirects_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::newRow("post 302") << "post" << 302;
        QTest::newRow("post 303") << "post" << 303;
        // 307 and 308 ask for the same method to be used again, so following them would even
        // repeat the write. They are refused like the others.
        QTest::newRow("post 307") << "post" << 307;
        QTest::newRow("create 301") << "create" << 301;
        QTest::newRow("update 302") << "update" << 302;
        QTest::newRow("putPath 308") << "putPath" << 308;
        QTest::newRow("patch 302") << "patch" << 302;
        QTest::newRow("deleteReturning 302") << "deleteReturning" << 302;
        QTest::newRow("destroy 302") << "destroy" << 302;
        QTest::newRow("pushOrder 302") << "pushOrder" << 302;
        QTest::newRow("get follows") << "get" << 302;
    }
    void redirects()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        const QByteArray landing = (cloud->baseUrl() + "/landing").toUtf8();
        // The answer has the row's status and points to a route on the same origin, which a read
        // is allowed to follow.
        const auto redirect = [=](const test::RecordedRequest &) {
            return FakeAnswer::empty(status).withHeader("Location", landing);
        };
        cloud->onPrefix("*", "moved", redirect);
        // pushOrder goes to its own path, so the "moved" prefix does not reach it.
        cloud->on("POST", "sync/orders", redirect);
        // The landing route takes every method and answers 200. If a write were followed, the call
        // would succeed and the check of "refused" would catch it.
        cloud->on("*", "landing", FakeAnswer::json(200, Json{{"status", "ok"}}));
        if (operation == "get") {
            QCOMPARE(dumpJson(run(operation, "moved")), QByteArray(R"({"status":"ok"})"));
            QCOMPARE(cloud->lastRequest().apiPath, QByteArray("landing"));
            return;
        }
        // The flag is needed because the catch block is skipped when nothing is thrown, and its
        // checks would then pass unseen.
        bool refused = false;
        try {
            run(operation, "moved");
        } catch (const ApiException &e) {
            refused = true;
            QCOMPARE(e.kind(), ApiErrorKind::http);
            QCOMPARE(e.statusCode(), std::optional<int>(status));
        }
        QVERIFY(refused);
        // The single request is the write itself, so the landing page was never asked for.
        QCOMPARE(int(cloud->requests().size()), 1);
    }

    // A server session must not stand in for a token: no cookie is kept or sent.
    void noCookiesAreKept()
    {
        // Two answers try to set a cookie, one to a write and one to a read, before the later
        // requests are looked at.
        cloud->on("POST", "auth/login",
                  FakeAnswer::json(200, Json{{"token", "t1"}}).withHeader("Set-Cookie", "session=abc; Path=/; HttpOnly"));
        cloud->on("GET", "me", FakeAnswer::json(200, Json::object()).withHeader("Set-Cookie", "other=1; Path=/"));
        QCOMPARE(test::await(client().login("a", "b")), QStringLiteral("t1"));
        test::await(client().get("me"));
        // A second client is used as well, since a cookie kept by the shared network manager would
        // show up there too.
        test::await(ApiClient(cloud->baseUrl(), "en", std::nullopt, {}).get("me"));
        for (const auto &request : cloud->requests()) {
            QVERIFY2(!request.hasHeader("Cookie"), request.header("Cookie").value_or(""));
        }
    }

    void refusedStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QByteArray js = "application/json";
        QTest::newRow("401") << 401 << js << QByteArray(R"({"message":"Unauthenticated."})") << "unauthorized" << "Unauthenticated.";
        // 419 counts as unauthorized like 401. With no message in the answer the status is used as
        // the text.
        QTest::newRow("419") << 419 << js << QByteArray("{}") << "unauthorized" << "HTTP 419";
        QTest::newRow("403") << 403 << js << QByteArray(R"({"message":"Forbidden"})") << "http" << "Forbidden";
        QTest::newRow("404 without a body") << 404 << QByteArray() << QByteArray() << "http" << "HTTP 404";
        // The Location added below names another origin. Reads follow redirects only within their
        // own, so the 302 itself becomes the failure.
        QTest::newRow("302 to another origin") << 302 << QByteArray() << QByteArray() << "http" << "HTTP 302";
        QTest::newRow("503 html") << 503 << QByteArray("text/html") << QByteArray("<h1>Down</h1>") << "server" << "HTTP 503";
        // A message is used only if it is text; a map of languages here falls back to "HTTP 500".
        QTest::newRow("500 message not text") << 500 << js << QByteArray(R"({"message":{"en":"x"}})") << "server" << "HTTP 500";
        // One message per field and three at most: A for name (B is its second), C for price and D
        // for sku. E and F come too late.
        QTest::newRow("422 five fields")
            << 422 << js
            << QByteArray(R"({"message":"Invalid.","errors":{"name":["A","B"],"price":"C","sku":["D"],"qty":["E"],"tax":"F"}})")
            << "http" << QString::fromUtf8("A \u00b7 C \u00b7 D");
        // Empty texts, empty lists and lists of empty texts are passed over. Other values are
        // shown in their JSON form, so 7 and null do appear.
        QTest::newRow("422 empty messages skipped")
            << 422 << js << QByteArray(R"({"errors":{"a":"","b":[],"c":["",""],"d":[7],"e":null}})") << "http"
            << QString::fromUtf8("7 \u00b7 null");
        QTest::newRow("422 all empty keeps message")
            << 422 << js << QByteArray(R"({"message":"Invalid.","errors":{"a":[""],"b":""}})") << "http" << "Invalid.";
        QTest::newRow("422 without errors") << 422 << js << QByteArray(R"({"message":"Invalid."})") << "http" << "Invalid.";
        QTest::newRow("422 bare") << 422 << js << QByteArray("{}") << "http" << "HTTP 422";
    }
    void refusedStatuses()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        cloud->on("GET", "thing", answerOf(status, contentType, body).withHeader("Location", "http://localhost:1/elsewhere"));
        const ApiException e = failureOf(client().get("thing"));
        QCOMPARE(apiErrorKindName(e.kind()), kind);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.statusCode(), std::optional<int>(status));
        QVERIFY(e.body().has_value());
        // A JSON body is kept as it came, while anything else is kept as a JSON string. For an
        // answer without a body that is the empty string, not a missing body.
        if (contentType == "application/json") {
            QCOMPARE(dumpJson(*e.body()), body);
        } else {
            QCOMPARE(dumpJson(*e.body()), dumpJson(toJson(QString::fromUtf8(body))));
        }
        QCOMPARE(e.text(), QStringLiteral("ApiException(%1, %2): %3").arg(kind).arg(status).arg(message));
    }

    void answerWithoutStatusIsHttp()
    {
        // Status 0 belongs to no HTTP class. It must still give a usable exception of kind http
        // and not one of kind network.
        const ApiException e = apiExceptionFromStatus(0, Json());
        QCOMPARE(e.kind(), ApiErrorKind::http);
        QCOMPARE(e.text(), QStringLiteral("ApiException(http, 0): HTTP 0"));
    }

    void transportFailures()
    {
        // Nothing listens.
        ApiClient c(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(test::closedPort()), "en", std::nullopt, {});
        const ApiException refused = failureOf(c.get("ping"));
        QCOMPARE(refused.kind(), ApiErrorKind::network);
        QVERIFY(!refused.statusCode());
        // A transport failure has neither status nor body, because no answer came from which to
        // take them.
        QVERIFY(!refused.body());
        QVERIFY(!refused.message().isEmpty());
        QCOMPARE(refused.text(), "ApiException(network, null): " + refused.message());

        // The server hangs up without answering.
        QTcpServer rude;
        // Port 0 lets the system pick a free port, which serverPort() gives below.
        rude.listen(QHostAddress::LocalHost, 0);
        connect(&rude, &QTcpServer::newConnection, this, [&rude]() {
            QTcpSocket *socket = rude.nextPendingConnection();
            // The connection is cut only after bytes of the request have arrived. That makes the
            // outcome of the post unknown, in contrast to the refused connection above.
            connect(socket, &QTcpSocket::readyRead, socket, [socket]() { socket->abort(); });
        });
        ApiClient r(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(rude.serverPort()), "en", std::nullopt, {});
        const ApiException hungUp = failureOf(r.post("orders"));
        QCOMPARE(hungUp.kind(), ApiErrorKind::network);
        QVERIFY(!hungUp.statusCode());
        QVERIFY(hungUp.outcomeUnknown());

        // Without an address at all.
        ApiClient none(QString(), "en", std::nullopt, {});
        // An empty root gives a URL without a host. It must fail like any other network failure
        // and not throw something else.
        QCOMPARE(failureOf(none.get("ping")).kind(), ApiErrorKind::network);

        QCOMPARE(ApiException(ApiErrorKind::network, "Network unavailable").text(),
                 QStringLiteral("ApiException(network, null): Network unavailable"));
    }

    // A peer whose answer stops before the length it announced: a read gets no value from the
    // part that came, and a write is left unknown (the cloud may have done it before the cut).
    void answersCutShortAreNoAnswers()
    {
        QTcpServer cutting;
        cutting.listen(QHostAddress::LocalHost, 0);
        connect(&cutting, &QTcpServer::newConnection, this, [&cutting]() {
            QTcpSocket *socket = cutting.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket]() {
                socket->readAll();
                // 200 bytes are announced and 25 are sent. The part that comes holds a session of
                // null, so a client that made do with it would conclude that no session is open.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n"
                              "{\"session\": null, \"id\": 1");
                // The bytes are flushed and the connection is closed in an orderly way, so the
                // client sees the short answer and not just a broken connection.
                socket->flush();
                socket->disconnectFromHost();
            });
        });
        ApiClient c(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(cutting.serverPort()), "en", std::nullopt, {});
        const ApiException read = failureOf(c.read(QStringLiteral("pos/sessions/current"), AnswerShape::mapWith("session")));
        // Whether the 200 that came first is kept in the failure is left open; what matters is
        // that no value comes out.
        QVERIFY(!read.statusCode() || *read.statusCode() == 200);
        const ApiException written = failureOf(c.post(QStringLiteral("orders")));
        // The status line said 200, but that does not confirm the write: its outcome stays
        // unknown.
        QVERIFY(written.outcomeUnknown());
    }

    // A peer that announces an answer larger than the client keeps, or streams one without end:
    // the answer is abandoned as it arrives, never held whole, and a write is left unknown (the
    // cloud may have done it before answering so).
    void answersTooLargeAreAbandoned_data()
    {
        QTest::addColumn<bool>("announced"); // a Content-Length past the limit, else a stream
        QTest::addColumn<bool>("write");
        QTest::newRow("announced, read") << true << false;
        QTest::newRow("announced, write") << true << true;
        QTest::newRow("streamed, read") << false << false;
        QTest::newRow("streamed, write") << false << true;
    }
    void answersTooLargeAreAbandoned()
    {
        QFETCH(bool, announced);
        QFETCH(bool, write);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        // Counts the filler handed to the socket, not what the client has read, so buffers on the
        // way are part of it.
        qint64 written = 0;
        connect(&peer, &QTcpServer::newConnection, this, [&]() {
            QTcpSocket *socket = peer.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket]() {
                // The answer starts with the blank line that ends the request's headers. A body
                // that arrives later on its own does not contain one and so does not start a
                // second answer.
                if (!socket->readAll().contains("\r\n\r\n")) {
                    return;
                }
                // Here the announced 5,000,000,000 bytes alone must be enough for the client to
                // give up.
                if (announced) {
                    // Only the start of what it announces: the client must not wait for the rest.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 5000000000\r\n\r\n{\"data\":\"");
                    return;
                }
                // No length: the answer runs until the connection closes, which the peer never does.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
                // Keeps about 4 MiB waiting in the socket, in pieces of 1 MiB. Each time some of
                // it has gone out, bytesWritten calls this again, so the stream goes on without
                // the peer building up the whole of it in memory.
                auto more = [&, socket]() {
                    while (socket->bytesToWrite() < 4 * 1024 * 1024) {
                        socket->write(QByteArray(1024 * 1024, 'a'));
                        written += 1024 * 1024;
                    }
                };
                connect(socket, &QTcpSocket::bytesWritten, socket, more);
                // The first call starts the stream; the signal only comes once something has been
                // written.
                more();
            });
        });
        ApiClient c(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(peer.serverPort()), "en", std::nullopt, {});
        const ApiException failure = failureOf(write ? c.post("orders", Json{{"amount", 5}}) : c.get("orders"));
        QCOMPARE(failure.message(), QStringLiteral("The cloud's answer was too large"));
        QCOMPARE(failure.kind(), ApiErrorKind::network);
        // The same failure means two things: a read has simply failed, while a write may have been
        // carried out.
        QCOMPARE(failure.outcomeUnknown(), write);
        if (!announced) {
            // Given up once past the limit, a few chunks later at most.
            QVERIFY(written > ApiClient::kMaxAnswerBytes);
            // The room of 64 MiB above the limit is for what both sides have buffered when the
            // client gives up. An answer read without a limit would run past it.
            QVERIFY(written < ApiClient::kMaxAnswerBytes + 64 * 1024 * 1024);
        }
    }

    void login_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("token"); // empty: no token
        QTest::newRow("token") << QByteArray(R"({"token":"t1","user":{"id":1}})") << "t1";
        QTest::newRow("access_token") << QByteArray(R"({"access_token":"t2"})") << "t2";
        QTest::newRow("wrapped access_token") << QByteArray(R"({"body":{"access_token":"t3"}})") << "t3";
        // A token that is not text is passed over, and the search goes on to access_token.
        QTest::newRow("token that is not text") << QByteArray(R"({"token":5,"access_token":"t4"})") << "t4";
        QTest::newRow("no token") << QByteArray(R"({"user":{"id":1}})") << "";
        // An empty token is no token. Accepting it would leave the till signed in by name while
        // its requests carry no Authorization header.
        QTest::newRow("empty token") << QByteArray(R"({"body":{"token":""}})") << "";
        QTest::newRow("not a map") << QByteArray(R"(["t5"])") << "";
    }
    void login()
    {
        QFETCH(QByteArray, answer);
        // This local hides the member of the same name, which init() has emptied, so the login
        // request itself carries no token.
        QFETCH(QString, token);
        cloud->on("POST", "auth/login", FakeAnswer::json(200, json(answer)));
        auto task = client().login("Cashier@Example.com", "s3cret pass");
        if (!token.isEmpty()) {
            QCOMPARE(test::await(std::move(task)), token);
        } else {
            const auto e = test::awaitFailure<ApiException>(std::move(task));
            QVERIFY(e.has_value());
            QCOMPARE(e->kind(), ApiErrorKind::http);
            QCOMPARE(e->message(), QStringLiteral("Login succeeded but no token in response"));
            QVERIFY(!e->statusCode());
            // The failure holds the answer after unwrapping, so for {"body":{"token":""}} it is
            // {"token":""}.
            QCOMPARE(dumpJson(*e->body()), dumpJson(unwrapApiAnswer(json(answer))));
        }
        // The bytes are compared: the identifier keeps its capitals and the password its space.
        QCOMPARE(cloud->lastRequest().body, QByteArray(R"({"identifier":"Cashier@Example.com","password":"s3cret pass"})"));
    }

    void refusedLogin()
    {
        cloud->on("POST", "auth/login",
                  FakeAnswer::json(422, json(R"({"message":"Invalid.","errors":{"identifier":["Unknown account."]}})")));
        const auto e = test::awaitFailure<ApiException>(client().login("a", "b"));
        QVERIFY(e.has_value());
        QCOMPARE(e->kind(), ApiErrorKind::http);
        // The message of the field is shown instead of the general "Invalid.", by the same rule as
        // for any other 422.
        QCOMPARE(e->message(), QStringLiteral("Unknown account."));
    }

    // A push gives a map in any case. An answer that is JSON but no map is put under "raw", so
    // nothing of it is lost. Text that is not JSON is refused.
    void pushes_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("expected"); // empty: refused
        const QByteArray js = "application/json";
        QTest::newRow("order") << "order" << "sync/orders" << 200 << js << QByteArray(R"({"body":{"status":"created"}})")
                               << QByteArray(R"({"status":"created"})");
        QTest::newRow("customer") << "customer" << "sync/customers" << 200 << js << QByteArray(R"({"body":[1]})")
                                  << QByteArray(R"({"raw":[1]})");
        // "ok" in quotation marks is valid JSON and therefore accepted, while the bare OK of the
        // plain text row is not.
        QTest::newRow("cash movement") << "cash" << "sync/cash-movements" << 200 << js << QByteArray(R"("ok")")
                                       << QByteArray(R"({"raw":"ok"})");
        // An answer without content still confirms the push: the 204 is a success, and "raw" holds
        // the empty text.
        QTest::newRow("no content") << "order" << "sync/orders" << 204 << QByteArray() << QByteArray()
                                    << QByteArray(R"({"raw":""})");
        QTest::newRow("null body") << "customer" << "sync/customers" << 201 << js << QByteArray(R"({"body":null})")
                                   << QByteArray(R"({"raw":null})");
        QTest::newRow("portal page") << "order" << "sync/orders" << 200 << QByteArray("text/html")
                                     << QByteArray("<html>Wi-Fi</html>") << QByteArray();
        QTest::newRow("plain text") << "cash" << "sync/cash-movements" << 200 << QByteArray("text/plain")
                                    << QByteArray("OK") << QByteArray();
        QTest::newRow("broken json") << "customer" << "sync/customers" << 200 << js << QByteArray("{\"id\":") << QByteArray();
    }
    void pushes()
    {
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, expected);
        // Only the path that belongs to the operation has a route.
        cloud->on("POST", path, answerOf(status, contentType, answer));
        const Json payload{{"uuid", "u-1"}, {"total", 12.5}};
        const ApiClient c = client();
        auto push = operation == "order"      ? c.pushOrder(payload)
                    : operation == "customer" ? c.pushCustomer(payload)
                                              : c.pushCashMovement(payload);
        if (!expected.isEmpty()) {
            QCOMPARE(dumpJson(test::await(std::move(push))), expected);
        } else {
            // Text that is not JSON confirms nothing; the client makes that failure itself.
            const auto e = test::awaitFailure<ApiException>(std::move(push));
            QVERIFY(e.has_value());
            QCOMPARE(e->kind(), ApiErrorKind::http);
            QVERIFY(!e->statusCode());
            // The wording differs from that of the other writes, so a failed push can be
            // recognised by its message.
            QCOMPARE(e->message(), QStringLiteral("The push was answered with something other than JSON"));
            QCOMPARE(dumpJson(e->body().value()), dumpJson(toJson(QString::fromUtf8(answer))));
        }
        // Checked for accepted and refused pushes alike: the payload goes out unchanged, without a
        // wrapper and with its keys in order.
        QCOMPARE(cloud->lastRequest().body, dumpJson(payload));
    }

    void upload()
    {
        QTemporaryDir dir;
        const QString photo = dir.filePath("menu photo.png");
        // An extension that belongs to no known type. Both files get the same bytes, so the two
        // content types expected below can only come from the names.
        const QString odd = dir.filePath("notes.zzq");
        for (const QString &path : {photo, odd}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("\x89PNG-bytes");
        }
        cloud->on("POST", "media", FakeAnswer::json(201, json(R"({"body":{"id":9,"url":"cdn.example/x.png"}})")));
        QCOMPARE(dumpJson(test::await(client().upload(photo))), QByteArray(R"({"id":9,"url":"cdn.example/x.png"})"));
        const auto &request = cloud->lastRequest();
        // The boundary is chosen anew for each request, so only the start of the header is fixed.
        QVERIFY(request.header("Content-Type").value_or("").startsWith("multipart/form-data; boundary="));
        // The file name is sent without its directory, and its space needs no escaping inside the
        // quotation marks.
        QVERIFY(request.body.contains("Content-Disposition: form-data; name=\"file\"; filename=\"menu photo.png\""));
        QVERIFY(request.body.contains("Content-Type: image/png"));
        QVERIFY(request.body.contains("\x89PNG-bytes"));

        test::await(client().upload(odd));
        QVERIFY(cloud->lastRequest().body.contains("Content-Type: application/octet-stream"));

        // Taken before the failing call, to show below that nothing is sent for a file that cannot
        // be read.
        const size_t before = cloud->requests().size();
        bool failed = false;
        try {
            // A missing file is a local problem. It must not look like something the cloud or the
            // network did, hence a different type of failure.
            test::await(client().upload(dir.filePath("missing.png")));
        } catch (const ApiException &) {
            QFAIL("a file-system failure is not an ApiException");
        } catch (const Error &) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(cloud->requests().size(), before);
    }

    void providers()
    {
        test::TempAppData data;
        // The variable has to be set before the container works out the tenant's address from it.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud->tenantUrlTemplate().toUtf8());
        cloud->on("GET", "ping", FakeAnswer::json(200, Json::object()));
        auto container = std::make_unique<ProviderContainer>(
            std::vector<Override>{initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), tenantBaseUrlRule()});
        const ApiClient first = container->read(apiClientProvider);
        QCOMPARE(first.languageCode(), QStringLiteral("en"));
        QCOMPARE(first.tenantSlug(), std::optional<QString>("crv"));

        test::await(first.get("ping"));
        // The slug "crv" is part of the path here, so the address was built from the template and
        // not from a fixed one.
        QCOMPARE(cloud->lastRequest().path, QByteArray("/crv/api/v1/ping"));
        QVERIFY(!cloud->lastRequest().hasHeader("Authorization"));
        // Signing in and out needs no new client.
        container->notifier(authTokenProvider).set("abc");
        // The same client object is used before and after signing in, so the token must be looked
        // up at the time of the request.
        test::await(first.get("ping"));
        QCOMPARE(cloud->lastRequest().header("Authorization").value_or(""), QByteArray("Bearer abc"));
        container->notifier(authTokenProvider).clear();
        test::await(first.get("ping"));
        QVERIFY(!cloud->lastRequest().hasHeader("Authorization"));

        // A new language or tenant gives a new client; the token stays.
        container->notifier(authTokenProvider).set("abc");
        // Language and tenant are fixed in a client when it is made. After these two changes the
        // provider has to be read again, and "first" would go on with its old values.
        container->notifier(localeProvider).setLanguage("ar");
        container->notifier(tenantSlugProvider).select("north");
        const ApiClient second = container->read(apiClientProvider);
        test::await(second.get("ping"));
        const auto &request = cloud->lastRequest();
        QCOMPARE(request.path, QByteArray("/north/api/v1/ping"));
        QCOMPARE(request.header("X-Tenant").value_or(""), QByteArray("north"));
        QCOMPARE(request.header("X-Corvane-Locale").value_or(""), QByteArray("ar"));
        // The token was set before the tenant changed and is still sent, so choosing another
        // tenant does not sign anyone out.
        QCOMPARE(request.header("Authorization").value_or(""), QByteArray("Bearer abc"));

        // A client kept after its container is gone still works, without a token.
        container.reset();
        // The getter has to notice that the container is gone and give no token. If it still
        // reached into the container, this request would use memory that has been freed.
        test::await(second.get("ping"));
        QVERIFY(!cloud->lastRequest().hasHeader("Authorization"));
    }
};

// A QCoreApplication is enough: the tests need an event loop for the network but no window.
CORVANE_TEST_MAIN(TestApiClient, QCoreApplication)
#include "test_api_client.moc"
