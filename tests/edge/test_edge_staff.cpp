/*
 * Exercises the edge's staff operations at three depths: the client that speaks to the cloud, the
 * staff API on top of it, and a whole edge reached by a paired tablet over TLS. A fake cloud in
 * the process answers the requests and records them, so a test checks both what the tablet gets
 * and what the cloud was sent. The fixtures keep the waiter's cloud token on the edge's side;
 * calls carry a session id, which the session store resolves for one device. Further tests break
 * the link or the raster probe and check that the failure is reported.
 */
#include "core/clock.h"
#include "core/diagnostics.h"
#include "data/printing/print_service.h"
#include "edge/edge_cloud_orders.h"
#include "edge/edge_cloud_staff.h"
#include "edge/edge_entrypoint.h"
#include "edge/edge_paths.h"
#include "edge/edge_raster_probe.h"
#include "edge/edge_staff_api.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/sample_restaurant.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "edge_tablet.h"

#include <QFile>
#include <QSslSocket>
#include <QTest>

#include <functional>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;
using test::RecordedRequest;

// JSON values compared by their text, which names both in a failure.
#define QCOMPARE_JSON(actual, expected) QCOMPARE(dumpJson(Json(actual)), dumpJson(Json(expected)))

namespace {

// Far beyond any answer on a busy machine: a test whose point is a time limit sets a short one
// and holds the cloud's answer until the limit has passed.
constexpr EdgeCloudTimeLimits kStaffTestLimits{600'000, 600'000};
// Differs from the tokens in staffConfig(), so a request sent with the wrong credential shows up
// in the comparisons.
const QString kWaiterToken = QStringLiteral("waiter-cloud-token");
// No tablet is paired under this id; StaffFixture calls the API directly and simply passes it as
// the calling device.
const QString kDevice = QStringLiteral("dev_0123456789abcdef");

// Builds the configuration through the parser and not field by field, so it has passed the checks
// a branch file would. The register is left out altogether when none is given, and the URL
// template leads to the fake cloud.
EdgeBranchConfig staffConfig(const FakeCloud &cloud, std::optional<qint64> registerId = std::nullopt)
{
    Json json{{"tenant_slug", "crv"}, {"branch_id", 3}, {"cloud_token", "config-token"}, {"edge_token", "edge-token"}};
    if (registerId) {
        json["register_id"] = *registerId;
    }
    json["base_url_template"] = cloud.tenantUrlTemplate().toStdString();
    return *EdgeBranchConfig::tryParse(json);
}

// Reads the log afresh at each call, so it includes lines written since the last one. Without a
// log path or a readable file it gives an empty array.
QByteArray staffLog()
{
    QFile file(Diagnostics::logPath().value_or(QString()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The requests of the waiter's operations (everything but the edge's own session reads).
std::vector<RecordedRequest> staffCalls(const FakeCloud &cloud)
{
    // The edge reads the open tills under "edge/", on its own behalf. Leaving those out lets a
    // test count exactly what a waiter's operation sent; the order of the requests is kept.
    std::vector<RecordedRequest> calls;
    for (const RecordedRequest &request : cloud.requests()) {
        if (!request.apiPath.startsWith("edge/")) {
            calls.push_back(request);
        }
    }
    return calls;
}

// The staff API of an edge of branch 3 against a fake cloud, called as the server calls it.
struct StaffFixture {
    explicit StaffFixture(std::optional<qint64> registerId = std::nullopt)
        : config(staffConfig(cloud, registerId)), store(EdgeStaffStore::load())
    {
        // The answer for any request that has no route of its own. Its wrapped {"id":5} with the
        // message "ok" is what the relay tests expect back as {"id":5,"message":"ok"}.
        cloud.onRegex("*", QRegularExpression(QStringLiteral(".*")),
                      [](const RecordedRequest &) { return FakeAnswer::json(200, Json{{"body", {{"id", 5}}}, {"message", "ok"}}); });
        // One open till by default: session 70 on register 7. The merge and payment rows of
        // relays_data() expect these two numbers in what the cloud receives.
        setSessions(Json::array({Json{{"session_id", 70}, {"register_id", 7}, {"register_name", "Bar"}}}));
    }

    // Registers the route again, so a later call takes the place of the default sessions; tills()
    // relies on it.
    void setSessions(Json sessions)
    {
        cloud.on("GET", QStringLiteral("edge/sessions"), FakeAnswer::wrapped(Json{{"sessions", std::move(sessions)}}));
    }

    // A session of the waiter on the device, made as a sign-in makes it.
    QString signIn(const QString &device = kDevice)
    {
        // Opens the session straight in the store, without asking the cloud, so the list of
        // recorded requests stays empty. What comes back is the session id the tablet would send,
        // not the waiter's cloud token.
        EdgeStaffUser user;
        user.id = 9;
        user.name = QStringLiteral("Yusuf");
        return store.open(kWaiterToken, device, user).id;
    }

    EdgeStaffAnswer call(const QByteArray &method, const QString &path, std::optional<Json> body = std::nullopt,
                         std::optional<QString> token = std::nullopt, const QString &device = kDevice)
    {
        // The API object is made anew for each call, so whatever carries over from one call to the
        // next lives in the store. The limits are read here too, which lets a test change them
        // after the fixture is built.
        EdgeStaffApi api(config, store, &storeOwner, EdgeCloudClients::withTimeLimits(limits));
        // The path is given in segments as the API takes them: "orders/12/show" becomes three, and
        // an empty path becomes an empty list. Awaiting here keeps the local `api` alive until its
        // answer is complete.
        return test::await(api.handle(std::move(body), device, method, path.split(QLatin1Char('/'), Qt::SkipEmptyParts),
                                      std::move(token)));
    }

    // Members are built in the order they are declared, and the configuration takes the cloud's
    // address, so the cloud has to stay first.
    FakeCloud cloud;
    EdgeBranchConfig config;
    EdgeStaffStore store;
    QObject storeOwner; // the store lives as long as the fixture
    EdgeCloudTimeLimits limits = kStaffTestLimits;
};

// An edge of the configuration in `branchJson` (none: without one), started as the role starts,
// with one paired tablet.
struct StaffEdge {
    // The branch file is written before the start so that the edge finds it from the beginning.
    // The files go to the application-support folder of the moment, so a test makes its
    // TempAppData before this object.
    explicit StaffEdge(const QByteArray &branchJson)
    {
        if (!branchJson.isEmpty()) {
            writeEdgeFile(EdgePaths::branchConfigFile(), branchJson);
        }
        runtime = startEdge(EdgeRequest{0}, EdgeCloudClients::withTimeLimits(kStaffTestLimits));
        // Needs the port the system chose for the edge, so it can be built only after the start;
        // the pairing then needs both.
        tablet = std::make_unique<test::Tablet>(runtime->tls.pin, *runtime->server->boundPort());
        token = test::pairTablet(*runtime, *tablet);
    }
    // Two credentials travel side by side: the bearer token names the tablet, the X-Staff-Session
    // header names the waiter. Without a session the header is not sent at all.
    test::Answer call(const QByteArray &method, const QString &path, const QByteArray &body = {},
                      const QString &session = {})
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!session.isEmpty()) {
            headers.append({"X-Staff-Session", session.toUtf8()});
        }
        return tablet->call(method, QStringLiteral("/edge/v1") + path, body, test::bearer(token), headers);
    }
    std::unique_ptr<EdgeRuntime> runtime;
    std::unique_ptr<test::Tablet> tablet;
    QString token;
};

// A body that is not JSON becomes a null value, so a check on its fields reports a difference
// instead of dereferencing an empty optional.
Json bodyOf(const test::Answer &answer)
{
    return parseJson(answer.body).value_or(Json());
}

// A rasteriser of the probe's tests.
EdgeRasterProbe::Rasterizer probeRasterizer(std::function<std::vector<QImage>()> pages)
{
    // Ignores the PDF and the scale it is given. A QCoro task starts running at once and this one
    // does not suspend, so `pages` is read before the call returns and needs no longer life.
    return [pages = std::move(pages)](QByteArray, double) -> QCoro::Task<std::vector<QImage>> { co_return pages(); };
}

} // namespace

class TestEdgeStaff : public QObject {
    Q_OBJECT
    // The diagnostics log is pointed at the application-support folder of the moment: a
    // temporary one for the whole program, so no run writes into the user's own folder.
    test::TempAppData diagnosticsFolder;

private slots:
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl()) {
            QSKIP("no TLS backend");
        }
    }
    // The log is opened before each row, because several tests judge an operation by the line it
    // leaves there.
    void init() { Diagnostics::init(DiagnosticsRole::edge); }
    void cleanup() { Diagnostics::resetForTesting(); }

    // The reply of each kind of cloud answer, and what the log says of it.
    void cloudReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("reached");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // "-": none
        QTest::addColumn<QByteArray>("note");  // empty: none
        // In a wrapped answer the inner "body" becomes the reply's body and "message" is kept
        // beside it.
        QTest::newRow("wrapped") << 200 << QByteArray(R"({"body":{"id":5},"message":"ok"})") << QByteArray("application/json")
                                 << true << QByteArray(R"({"id":5})") << "ok" << QByteArray();
        // Without a wrapper the whole object is the body, and there is no message.
        QTest::newRow("plain object") << 200 << QByteArray(R"({"id":5})") << QByteArray("application/json") << true
                                      << QByteArray(R"({"id":5})") << "-" << QByteArray();
        // JSON, but no object: the cloud was reached, and the body is given as an empty object so
        // that callers can go on treating it as one.
        QTest::newRow("list") << 200 << QByteArray("[1,2]") << QByteArray("application/json") << true << QByteArray("{}")
                              << "-" << QByteArray();
        // A refusal still counts as reached. The message is lifted out and also stays in the body,
        // since there is no wrapper to take it from; the log names the operation and the status.
        QTest::newRow("refused") << 422 << QByteArray(R"({"message":"Too much"})") << QByteArray("application/json") << true
                                 << QByteArray(R"({"message":"Too much"})") << "Too much"
                                 << QByteArray("edge: payment answered 422");
        // An empty 204 is an answer like any other; the missing body must not be taken for one
        // that is not JSON.
        QTest::newRow("no content") << 204 << QByteArray() << QByteArray() << true << QByteArray("{}") << "-" << QByteArray();
        // A portal's page in place of the cloud's answer is no success.
        QTest::newRow("portal page") << 200 << QByteArray("<html>Sign in to the Wi-Fi</html>") << QByteArray("text/html")
                                     << false << QByteArray("{}") << "-"
                                     << QByteArray("edge: payment answered 200 with a body that is not JSON");
    }
    void cloudReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, reached);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QByteArray, note);
        test::TempAppData data;
        FakeCloud cloud;
        cloud.on("POST", QStringLiteral("orders/12/payments"),
                 contentType.isEmpty() ? FakeAnswer::empty(status) : FakeAnswer::text(status, answer, contentType));
        EdgeCloudStaff staff(staffConfig(cloud), EdgeCloudClients::withTimeLimits(kStaffTestLimits));
        const EdgeCloudReply reply = test::await(staff.pay(kWaiterToken, 12, std::nullopt, std::nullopt, Json("full"),
                                                           {EdgeTender{QStringLiteral("cash"), Json(10), {}, {}}}, 7, 70));
        QCOMPARE(reply.reached, reached);
        // A reply that was not reached has status 0, also when some page came with 200: the portal
        // row would otherwise look like a payment that went through.
        QCOMPARE(reply.status, reached ? status : 0);
        QCOMPARE(dumpJson(reply.body), body);
        QCOMPARE(reply.message.value_or(QStringLiteral("-")), message);
        if (!note.isEmpty()) {
            QVERIFY2(staffLog().contains(note), note.constData());
        }
        // Checked in each row, since refusals and strange answers are the ones that write to the
        // log.
        QVERIFY(!staffLog().contains(kWaiterToken.toUtf8()));
    }

    // The sign-in carries no credential; every other call the waiter's token and only that.
    void credentials()
    {
        test::TempAppData data;
        FakeCloud cloud;
        // Each answer tries to set a cookie. The loop below checks that no later request sends it
        // back, which would mix one waiter's cloud session into another's calls.
        cloud.onRegex("*", QRegularExpression(QStringLiteral(".*")), [](const RecordedRequest &) {
            return FakeAnswer::wrapped(Json::object()).withHeader("Set-Cookie", "cloud_session=abc; Path=/");
        });
        // One client serves all three calls, so anything it kept from an earlier one would show in
        // a later one.
        EdgeCloudStaff staff(staffConfig(cloud), EdgeCloudClients::withTimeLimits(kStaffTestLimits));
        QVERIFY(test::await(staff.login(QStringLiteral("yusuf"), QStringLiteral(" pass "))).reached);
        QVERIFY(test::await(staff.tables(kWaiterToken)).reached);
        QVERIFY(test::await(staff.logout(QStringLiteral("other-waiter"))).reached);
        const auto &requests = cloud.requests();
        QCOMPARE(requests.size(), std::size_t(3));
        // The password goes out with its blanks; at this level the client sends both values as it
        // got them.
        QCOMPARE(requests[0].body, QByteArray(R"({"identifier":"yusuf","password":" pass "})"));
        QVERIFY(!requests[0].hasHeader("authorization"));
        QCOMPARE(requests[1].header("authorization"), "Bearer " + kWaiterToken.toUtf8());
        // Signed out with the token handed to this call, not with the one used just before.
        QCOMPARE(requests[2].header("authorization"), QByteArray("Bearer other-waiter"));
        for (const RecordedRequest &request : requests) {
            // The edge's own credential stays out of the waiter's requests, while the tenant and
            // the client name are on each of them, the sign-in included.
            QVERIFY(!request.hasHeader("x-edge-token"));
            QVERIFY(!request.hasHeader("cookie"));
            QCOMPARE(request.header("x-tenant"), QByteArray("crv"));
            QCOMPARE(request.header("x-corvane-client"), QByteArray("edge"));
            QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        }
    }

    // A cloud that does not answer in time, and one that cannot be reached.
    void cloudOutOfReach()
    {
        test::TempAppData data;
        FakeCloud cloud;
        cloud.on("POST", QStringLiteral("orders/12/payments"), FakeAnswer::wrapped(Json::object()));
        cloud.holdAnswers("POST", test::wholePath(QStringLiteral("orders/12/payments")));
        // The second limit is the one for receiving, as the log line below confirms. At 300 ms it
        // passes while the fake holds its answer; the first stays far out of the way.
        EdgeCloudStaff slow(staffConfig(cloud), EdgeCloudClients::withTimeLimits({600'000, 300}));
        EdgeCloudReply reply = test::await(slow.pay(kWaiterToken, 12, std::nullopt, std::nullopt, Json("full"),
                                                    {EdgeTender{QStringLiteral("cash"), Json(10), {}, {}}}, 7, 70));
        // Not reached means that no answer came. For a payment it does not say that the cloud did
        // nothing, which is why nothing may report success from it.
        QVERIFY(!reply.reached);
        QCOMPARE(reply.status, 0);
        QVERIFY(staffLog().contains("edge: payment unavailable (receiveTimeout)"));
        cloud.releaseAnswers(); // to nobody

        EdgeBranchConfig config = staffConfig(cloud);
        // A port nobody listens on refuses the connection at once, so this ends as a connection
        // error in spite of the long limits.
        config.baseUrlTemplate = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(test::closedPort());
        EdgeCloudStaff closed(config, EdgeCloudClients::withTimeLimits(kStaffTestLimits));
        reply = test::await(closed.tables(kWaiterToken));
        QVERIFY(!reply.reached);
        QVERIFY(staffLog().contains("edge: tables unavailable (connectionError)"));
    }

    // Sign-in: what the tablet sends, what the cloud answers, what the tablet gets.
    void signIn_data()
    {
        QTest::addColumn<QByteArray>("request"); // "-": no body (not a JSON object)
        QTest::addColumn<int>("cloudStatus");    // 0: the cloud cannot be reached
        QTest::addColumn<QByteArray>("cloudAnswer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer"); // empty: a session (checked below)
        QTest::addColumn<QByteArrayList>("cloudCalls");
        // Blanks around the identifier are trimmed before it is sent, while a password made of two
        // blanks is accepted and goes through untouched.
        const QByteArray good = R"({"identifier":"  yusuf ","password":"  "})";
        // The permissions come in both forms, an object with a name and a plain string; the
        // session has to list the two names alike.
        const QByteArray user = R"({"token":"new-cloud-token","user":{"id":9,"name":"Yusuf","branch_id":3,)"
                                R"("role":{"name":"Waiter","permissions":[{"id":1,"name":"admin.tables.index"},"admin.orders.edit"]}}})";
        // In this row and the next two the cloud would accept the sign-in. The empty list of calls
        // shows that the edge refuses before asking.
        QTest::newRow("no body") << QByteArray("-") << 200 << user << 422
                                 << QByteArray(R"({"error":"invalid_credentials_format"})") << QByteArrayList{};
        QTest::newRow("no password") << QByteArray(R"({"identifier":"yusuf"})") << 200 << user << 422
                                     << QByteArray(R"({"error":"invalid_credentials_format"})") << QByteArrayList{};
        QTest::newRow("blank identifier") << QByteArray(R"({"identifier":"   ","password":"x"})") << 200 << user << 422
                                          << QByteArray(R"({"error":"invalid_credentials_format"})") << QByteArrayList{};
        // The cloud's 422 for wrong credentials becomes a 401 for the tablet, with the cloud's
        // message passed on.
        QTest::newRow("refused 422") << good << 422 << QByteArray(R"({"message":"These credentials do not match."})") << 401
                                     << QByteArray(R"({"error":"invalid_credentials","message":"These credentials do not match."})")
                                     << QByteArrayList{"auth/login"};
        // Another refusal keeps the cloud's status, and the message is left out because the cloud
        // gave none.
        QTest::newRow("cloud failed") << good << 500 << QByteArray("{}") << 500
                                      << QByteArray(R"({"error":"invalid_credentials"})") << QByteArrayList{"auth/login"};
        // The list of calls is empty because the request goes to a closed port and the fake cloud
        // does not see it.
        QTest::newRow("unreachable") << good << 0 << QByteArray() << 503 << QByteArray(R"({"error":"cloud_unavailable"})")
                                     << QByteArrayList{};
        // A 200 that lacks the token, or as in the next row the user's id, cannot make a session,
        // so the tablet gets a 502 and not a half-filled one.
        QTest::newRow("no token") << good << 200 << QByteArray(R"({"user":{"id":9}})") << 502
                                  << QByteArray(R"({"error":"unexpected_login_response"})") << QByteArrayList{"auth/login"};
        QTest::newRow("user without id") << good << 200 << QByteArray(R"({"token":"t","user":{"name":"x"}})") << 502
                                         << QByteArray(R"({"error":"unexpected_login_response"})") << QByteArrayList{"auth/login"};
        // A waiter of branch 7 on an edge of branch 3. The answer names the edge's own branch, 3,
        // and the second call signs the new token out, so it does not stay valid at the cloud for
        // nothing.
        QByteArray other = user;
        other.replace("\"branch_id\":3", "\"branch_id\":7");
        QTest::newRow("other branch") << good << 200 << other << 409 << QByteArray(R"({"error":"other_branch","branch_id":3})")
                                      << QByteArrayList{"auth/login", "auth/logout"};
        QTest::newRow("signed in") << good << 200 << user << 200 << QByteArray() << QByteArrayList{"auth/login"};
        // A user without a branch is not tied to one and may sign in here; only a branch that
        // differs is refused.
        QByteArray anyBranch = user;
        anyBranch.replace("\"branch_id\":3,", "");
        QTest::newRow("no branch") << good << 200 << anyBranch << 200 << QByteArray() << QByteArrayList{"auth/login"};
    }
    void signIn()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, cloudStatus);
        QFETCH(QByteArray, cloudAnswer);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArrayList, cloudCalls);
        test::TempAppData data;
        StaffFixture edge;
        edge.cloud.on("POST", QStringLiteral("auth/login"), FakeAnswer::text(cloudStatus, cloudAnswer, "application/json"));
        // Status 0 is no real answer; it marks the row whose edge is pointed at a closed port
        // instead of the fake cloud.
        if (cloudStatus == 0) {
            edge.config.baseUrlTemplate = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(test::closedPort());
        }
        const std::optional<Json> body = request == "-" ? std::nullopt : parseJson(request);
        const EdgeStaffAnswer got = edge.call("POST", QStringLiteral("login"), body);
        QCOMPARE(got.status, status);
        QByteArrayList paths;
        // Takes the requests of the edge itself as well, unlike staffCalls(), so the comparison
        // shows that a sign-in causes no till read.
        for (const RecordedRequest &call : edge.cloud.requests()) {
            paths.append(call.apiPath);
        }
        QCOMPARE(paths, cloudCalls);
        if (!cloudCalls.isEmpty()) {
            // Trimmed identifier, password as it came.
            QCOMPARE(edge.cloud.requests()[0].body, QByteArray(R"({"identifier":"yusuf","password":"  "})"));
        }
        // Only the row of the other branch makes two calls.
        if (cloudCalls.size() == 2) {
            // The token the cloud just issued is signed out again.
            QCOMPARE(edge.cloud.requests()[1].header("authorization"), QByteArray("Bearer new-cloud-token"));
        }
        if (!answer.isEmpty()) {
            // For each refusal the exact body is compared, and no session may be left in the
            // store.
            QCOMPARE(dumpJson(got.body), answer);
            QVERIFY(edge.store.sessions().isEmpty());
            return;
        }
        const QString session = jsonString(got.body, "session");
        QCOMPARE(session.size(), 44);
        QCOMPARE_JSON(got.body["branch_id"], Json(3));
        QVERIFY(got.body["created_at"].is_string());
        QCOMPARE_JSON(got.body["user"]["permissions"], Json::array({"admin.tables.index", "admin.orders.edit"}));
        QCOMPARE_JSON(got.body["user"]["role_name"], Json("Waiter"));
        // The tablet holds a session id of the edge's making. The cloud token is found through it
        // in the store, together with the device that signed in.
        QCOMPARE(edge.store.resolve(session, kDevice)->cloudToken, QStringLiteral("new-cloud-token"));
        QVERIFY(!staffLog().contains("new-cloud-token"));
    }

    // A session belongs to its tablet; a new sign-in, a sign-out or the cloud's 401 ends it.
    void sessions()
    {
        test::TempAppData data;
        StaffFixture edge;
        const QString token = edge.signIn();
        QCOMPARE(edge.call("GET", QStringLiteral("me"), {}, token).status, 200);
        QCOMPARE_JSON(edge.call("GET", QStringLiteral("me"), {}, token).body["user"]["name"], Json("Yusuf"));
        // The same session id from another tablet is as good as none: the store compares the
        // device too.
        QCOMPARE(edge.call("GET", QStringLiteral("me"), {}, token, QStringLiteral("dev_other")).status, 401);
        // No session at all gets the same answer, so a tablet cannot tell a missing session from
        // an ended one.
        QCOMPARE(dumpJson(edge.call("GET", QStringLiteral("me")).body), QByteArray(R"({"error":"staff_session_invalid"})"));
        // "login" is sign-in only with POST and alone.
        QCOMPARE(edge.call("GET", QStringLiteral("login")).status, 401);
        // With GET, "login" is an ordinary staff path: first the session is asked for, then the
        // route is not found.
        QCOMPARE(edge.call("GET", QStringLiteral("login"), {}, token).status, 404);
        QCOMPARE(edge.call("GET", QStringLiteral("unknown"), {}, token).status, 404);
        // An empty path has no segments and must end as an unknown route.
        QCOMPARE(edge.call("GET", QString(), {}, token).status, 404);
        // The calls so far, "me" among them, were answered from the store without asking the
        // cloud.
        QVERIFY(edge.cloud.requests().empty());

        // Signing in again on the tablet ends its earlier session.
        const QString again = edge.signIn();
        // The earlier session id is refused although neither a sign-out nor the cloud ended it: a
        // tablet has one session at a time.
        QCOMPARE(edge.call("GET", QStringLiteral("me"), {}, token).status, 401);

        // A cloud 401 drops the session; the next call never reaches the cloud.
        edge.cloud.on("GET", QStringLiteral("tables/viewer"), FakeAnswer::refused(401, "Unauthenticated."));
        EdgeStaffAnswer answer = edge.call("GET", QStringLiteral("tables"), {}, again);
        QCOMPARE(answer.status, 401);
        QCOMPARE(dumpJson(answer.body), QByteArray(R"({"error":"staff_session_invalid"})"));
        // One request so far: the one that brought the 401. The count must stay at one after the
        // next call.
        QCOMPARE(edge.cloud.requests().size(), std::size_t(1));
        QCOMPARE(edge.call("GET", QStringLiteral("tables"), {}, again).status, 401);
        QCOMPARE(edge.cloud.requests().size(), std::size_t(1));
        // Loading the store again reads it from disk, so the session must have been removed there
        // too and cannot return with a restart.
        QVERIFY(EdgeStaffStore::load().sessions().isEmpty());

        // Sign-out ends the session here and the waiter's token at the cloud.
        const QString third = edge.signIn();
        answer = edge.call("POST", QStringLiteral("logout"), {}, third);
        QCOMPARE(dumpJson(answer.body), QByteArray(R"({"signed_out":true})"));
        QCOMPARE(edge.cloud.lastRequest().apiPath, QByteArray("auth/logout"));
        QCOMPARE(edge.cloud.lastRequest().header("authorization"), "Bearer " + kWaiterToken.toUtf8());
        // The sign-out ends the session on the edge as well; the cloud's token would otherwise
        // still be reachable through it.
        QCOMPARE(edge.call("GET", QStringLiteral("me"), {}, third).status, 401);
    }

    // Every relayed operation: what the tablet sends, what the cloud receives.
    void relays_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body"); // empty: none
        QTest::addColumn<QByteArray>("cloudMethod");
        QTest::addColumn<QByteArray>("cloudPath");
        QTest::addColumn<QString>("cloudQuery"); // decoded
        QTest::addColumn<QByteArray>("cloudBody");
        QTest::addColumn<int>("tillReads");
        // A helper that turns plain literals into the column types. `tillReads` is how often the
        // edge asks for the open sessions, 0 unless the row says otherwise.
        const auto row = [](const char *name, const char *method, const char *path, const char *body, const char *cloudMethod,
                            const char *cloudPath, const char *cloudQuery, const char *cloudBody, int tillReads = 0) {
            QTest::newRow(name) << QByteArray(method) << QString::fromLatin1(path) << QByteArray(body) << QByteArray(cloudMethod)
                                << QByteArray(cloudPath) << QString::fromLatin1(cloudQuery) << QByteArray(cloudBody) << tillReads;
        };
        // The branch comes from the edge's configuration, not from the tablet.
        row("tables", "GET", "tables", "", "GET", "tables/viewer", "branch_id=3", "");
        row("table", "GET", "tables/4", "", "GET", "tables/viewer/4", "", "");
        // The tablet sends POST for such changes and the edge translates it to the PATCH that the
        // cloud's route takes.
        row("make available", "POST", "tables/4/make-available", "", "PATCH", "tables/viewer/4/make-available", "", "");
        row("reserve", "POST", "tables/4/reserve", "", "PATCH", "tables/viewer/4/reserve", "", "");
        row("merge meta", "GET", "tables/4/merge-meta", "", "GET", "tables/viewer/4/merge/meta", "", "");
        // Ids may come as text: "6" is sent on as the number 6.
        row("transfer", "POST", "tables/4/transfer", R"({"target_table_id":"6"})", "POST", "tables/viewer/4/transfer", "",
            R"({"target_table_id":6})");
        // A null is a value here, not an absence: it unassigns the waiter and has to reach the
        // cloud as null.
        row("unassign waiter", "POST", "tables/4/assign-waiter", R"({"waiter_id":null})", "PATCH",
            "tables/viewer/4/assign-waiter", "", R"({"waiter_id":null})");
        row("assign waiter", "POST", "tables/4/assign-waiter", R"({"waiter_id":"12"})", "PATCH", "tables/viewer/4/assign-waiter",
            "", R"({"waiter_id":12})");
        // The edge adds what the tablet does not know: its branch 3, and register 7 with session
        // 70 from the open till, which costs one read of the sessions. The mixed ids [3,"4"]
        // become [3,4].
        row("merge", "POST", "tables/4/merge", R"({"table_ids":[3,"4"],"type":"join"})", "POST", "tables/viewer/4/merge", "",
            R"({"branch_id":3,"table_ids":[3,4],"type":"join","register_id":7,"session_id":70})", 1);
        // The tablet names a merge, but the cloud takes the split on its tables route under the
        // same number.
        row("split", "POST", "merges/5/split", "", "POST", "tables/viewer/5/split", "", "");
        row("active orders", "GET", "orders/active", "", "GET", "orders/active", "branch_id=3&include_dine_in=1&types[]=dine_in", "");
        row("complimentary meta", "GET", "orders/complimentary/meta", "", "GET", "orders/complimentary/meta", "", "");
        row("order", "GET", "orders/12", "", "GET", "orders/12/show", "", "");
        row("mark served", "POST", "orders/12/mark-served", "", "PATCH", "orders/12/mark-served", "", "");
        row("next status", "POST", "orders/12/next-status", "", "PATCH", "orders/12/move-to-next-status", "", "");
        row("status meta", "GET", "orders/12/status-meta", "", "GET", "orders/12/update-status/meta", "", "");
        // The query is fixed by the edge: it asks for an image inside a JSON answer, so the
        // preview can be relayed like any other reply.
        row("preview", "GET", "orders/12/print/receipt", "", "GET", "orders/12/print/receipt/preview",
            "content_type=image&response_type=json", "");
        // Traces the cleaning of a payment: method 5 becomes the text "5", the unknown "note" is
        // dropped, "customer_given_amount" is dropped because it is text, and the number 1.5
        // stays. Register 7 and session 70 come from the till, and printing is switched off.
        row("payment", "POST", "orders/12/payments",
            R"({"payments":[{"method":5,"amount":10.5,"gift_card_code":"G","note":"x"},{"method":"card","amount":2,"transaction_id":"T"}],)"
            R"("payment_mode":"partial","customer_given_amount":"20","change_return":1.5})",
            "POST", "orders/12/payments", "",
            R"({"payments":[{"method":"5","amount":10.5,"gift_card_code":"G"},{"method":"card","amount":2,"transaction_id":"T"}],)"
            R"("payment_mode":"partial","register_id":7,"session_id":70,"with_print":false,"change_return":1.5})",
            1);
        // No register was given, so the till's register 7 is filled in at the cost of one read.
        // The empty note is left out and the reason "2" becomes a number.
        row("cancel with the till's register", "POST", "orders/12/cancel", R"({"reason_id":"2","note":""})", "POST",
            "orders/12/cancel", "", R"({"reason_id":2,"register_id":7})", 1);
        // With a register of its own the request is not overruled, and the tills are not read.
        row("cancel with a register", "POST", "orders/12/cancel", R"({"reason_id":2,"register_id":4,"note":"late"})", "POST",
            "orders/12/cancel", "", R"({"reason_id":2,"register_id":4,"note":"late"})");
        row("refund", "POST", "orders/12/refund", R"({"reason_id":3,"register_id":4,"refund_payment_method":"cash","note":"cold"})",
            "POST", "orders/12/refund", "", R"({"reason_id":3,"register_id":4,"refund_payment_method":"cash","note":"cold"})");
        // A null quantity counts as none and is left out of what the cloud gets.
        row("line removed", "POST", "orders/12/lines/3/action", R"({"operation":"remove","quantity":null})", "POST",
            "orders/12/lines/3/action", "", R"({"operation":"remove"})");
        // A quantity may come as text, as the ids may: "2" is sent as 2.
        row("line refunded", "POST", "orders/12/lines/3/action", R"({"operation":"refund","quantity":"2"})", "POST",
            "orders/12/lines/3/action", "", R"({"operation":"refund","quantity":2})");
        // The one relayed route in this table that the tablet itself calls with PATCH;
        // refusedOnTheEdge_data() shows that POST does not find it.
        row("line served", "PATCH", "orders/12/lines/3/serve", "", "PATCH", "orders/12/lines/3/serve", "", "");
        row("complimentary", "POST", "orders/12/lines/3/complimentary", R"({"reason_id":1,"note":"Birthday"})", "POST",
            "orders/12/lines/3/complimentary", "", R"({"reason_id":1,"note":"Birthday"})");
        // Without a reason an empty object is sent, unlike the other changes without input, which
        // go out with no body at all.
        row("void", "POST", "orders/12/payments/8/void", "", "PATCH", "orders/12/payments/8/void", "", "{}");
        row("void with reason", "POST", "orders/12/payments/8/void", R"({"reason":"twice"})", "PATCH",
            "orders/12/payments/8/void", "", R"({"reason":"twice"})");
    }
    void relays()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, cloudMethod);
        QFETCH(QByteArray, cloudPath);
        QFETCH(QString, cloudQuery);
        QFETCH(QByteArray, cloudBody);
        QFETCH(int, tillReads);
        test::TempAppData data;
        StaffFixture edge;
        const QString token = edge.signIn();
        const EdgeStaffAnswer answer =
            edge.call(method, path, body.isEmpty() ? std::nullopt : parseJson(body), token);
        QCOMPARE(answer.status, 200);
        // The wrapper is taken apart and put together flat: the message joins the fields of the
        // inner body.
        QCOMPARE(dumpJson(answer.body), QByteArray(R"({"id":5,"message":"ok"})"));
        const std::vector<RecordedRequest> calls = staffCalls(edge.cloud);
        // Exactly one request for one operation. The till reads are counted apart, below.
        QCOMPARE(calls.size(), std::size_t(1));
        const RecordedRequest &call = calls.front();
        QCOMPARE(call.method, cloudMethod);
        QCOMPARE(call.apiPath, cloudPath);
        // Decoded before comparing, so that the table can show the brackets of "types[]" as they
        // are meant.
        QCOMPARE(QUrl::fromPercentEncoding(call.rawQuery), cloudQuery);
        QCOMPARE(call.body, cloudBody);
        QCOMPARE(call.header("authorization"), "Bearer " + kWaiterToken.toUtf8());
        QVERIFY(!call.hasHeader("x-edge-token"));
        // Separates operations that are booked on a till from those that are not: an unneeded read
        // would slow each call, and a missing one would leave the register out.
        QCOMPARE(int(edge.cloud.requestsTo("GET", QStringLiteral("edge/sessions")).size()), tillReads);
    }

    // Requests refused on the edge: the cloud is never asked.
    void refusedOnTheEdge_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        // Takes the answer as a pointer, so the expected bodies below are kept in named variables
        // that live until the row has been added.
        const auto row = [](const char *name, const char *method, const char *path, const QByteArray &body, int status,
                            const char *answer) {
            QTest::newRow(name) << QByteArray(method) << QString::fromLatin1(path) << body << status << QByteArray(answer);
        };
        // Each refusal by the edge names the field and the rule it broke, so the tests fix the
        // wording as well as the status 422.
        const auto rule = [](const char *field, const char *text) {
            return dumpJson(Json{{"error", "invalid"}, {"field", field}, {"rule", text}});
        };
        const char *notFound = R"({"error":"not_found"})";
        // All asked with GET. Some fail on the id (0, "abc", "x"), some on an unknown or surplus
        // segment, and some are real routes that take only another method, such as the split and
        // the void.
        for (const char *path : {"tables/0", "tables/abc", "tables/5/unknown", "tables/5/reserve/x", "merges/5/split",
                                 "merges/5", "orders", "orders/abc", "orders/0/payments", "orders/12/print/label",
                                 "orders/12/payments/8/void", "orders/12/lines/x/serve", "orders/12/unknown"}) {
            row(path, "GET", path, "", 404, notFound);
        }
        // The reverse cases: paths that exist, called with a method they do not take.
        row("POST orders/active", "POST", "orders/active", "", 404, notFound);
        row("POST line serve", "POST", "orders/12/lines/3/serve", "", 404, notFound);
        row("PATCH tables", "PATCH", "tables/5/reserve", "", 404, notFound);
        const QByteArray transfer = rule("target_table_id", "must be a table id");
        row("transfer without target", "POST", "tables/4/transfer", "{}", 422, transfer.constData());
        // Three cases are kept apart: absent is refused here, null unassigns, and 0 is refused as
        // no valid id in the next row.
        const QByteArray absent = rule("waiter_id", "must be present (null to unassign)");
        row("assign without waiter", "POST", "tables/4/assign-waiter", "{}", 422, absent.constData());
        const QByteArray badWaiter = rule("waiter_id", "must be a user id or null");
        row("assign waiter 0", "POST", "tables/4/assign-waiter", R"({"waiter_id":0})", 422, badWaiter.constData());
        const QByteArray tableIds = rule("table_ids", "must be a non-empty list of table ids");
        // One bad id spoils the whole list; it is not sent without it. The merge type is missing
        // too, so the answer also shows that the ids are judged first.
        row("merge bad id", "POST", "tables/4/merge", R"({"table_ids":[3,"x"]})", 422, tableIds.constData());
        row("merge no ids", "POST", "tables/4/merge", R"({"table_ids":[],"type":"join"})", 422, tableIds.constData());
        const QByteArray type = rule("type", "must be a merge type");
        // With good ids the check goes on to the type.
        row("merge no type", "POST", "tables/4/merge", R"({"table_ids":[3]})", 422, type.constData());
        const QByteArray tenders = rule("payments", "must be a non-empty list of tenders");
        row("no tenders", "POST", "orders/12/payments", R"({"payments":[],"payment_mode":"full"})", 422, tenders.constData());
        const QByteArray object = rule("payments", "each tender must be an object");
        // These tender rows have no payment mode either, yet the tender's fault is the one
        // reported: the tenders are judged before the mode.
        row("tender not object", "POST", "orders/12/payments", R"({"payments":[5]})", 422, object.constData());
        const QByteArray method = rule("payments.method", "must be a payment method");
        row("tender without method", "POST", "orders/12/payments", R"({"payments":[{"amount":1}]})", 422, method.constData());
        const QByteArray amount = rule("payments.amount", "must be positive");
        // The first tender is good and the second has amount 0, so each entry has to be looked at.
        row("second amount 0", "POST", "orders/12/payments", R"({"payments":[{"method":"cash","amount":5},{"method":"cash","amount":0}]})",
            422, amount.constData());
        // Amounts are stricter than ids: "10" as text is refused, though an id given as text is
        // accepted.
        row("amount as text", "POST", "orders/12/payments", R"({"payments":[{"method":"cash","amount":"10"}]})", 422,
            amount.constData());
        const QByteArray mode = rule("payment_mode", "must be a payment mode");
        row("no payment mode", "POST", "orders/12/payments", R"({"payments":[{"method":"cash","amount":5}]})", 422, mode.constData());
        const QByteArray reason = rule("reason_id", "must be a reason id");
        row("cancel bad reason", "POST", "orders/12/cancel", R"({"reason_id":"x"})", 422, reason.constData());
        row("refund without reason", "POST", "orders/12/refund", "{}", 422, reason.constData());
        const QByteArray operation = rule("operation", "must be remove, cancel or refund");
        // The operation is compared with its case; "Remove" is not taken for "remove".
        row("operation in capitals", "POST", "orders/12/lines/3/action", R"({"operation":"Remove"})", 422, operation.constData());
        const QByteArray quantity = rule("quantity", "must be a positive integer");
        // Null would mean that no quantity was given, but a 0 is a mistake and is refused.
        row("quantity 0", "POST", "orders/12/lines/3/action", R"({"operation":"cancel","quantity":0})", 422, quantity.constData());
        // The complimentary route words its rule for the reason differently from cancel and
        // refund, although the field has the same name.
        const QByteArray complimentaryReason = rule("reason_id", "must be a positive integer");
        row("complimentary reason 0", "POST", "orders/12/lines/3/complimentary", R"({"reason_id":0})", 422,
            complimentaryReason.constData());
        const QByteArray note = rule("note", "must be text of at most 500 characters");
        // One character over the limit of 500. A note that is no text at all breaks the same rule,
        // as the next row shows.
        row("note of 501", "POST", "orders/12/lines/3/complimentary",
            R"({"reason_id":1,"note":")" + QByteArray(501, 'n') + R"("})", 422, note.constData());
        row("note a number", "POST", "orders/12/lines/3/complimentary", R"({"reason_id":1,"note":5})", 422, note.constData());
    }
    void refusedOnTheEdge()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        test::TempAppData data;
        StaffFixture edge;
        // A valid session is needed, or each row would end at 401 before its path or body was
        // judged.
        const QString token = edge.signIn();
        const EdgeStaffAnswer got = edge.call(method, path, body.isEmpty() ? std::nullopt : parseJson(body), token);
        QCOMPARE(got.status, status);
        QCOMPARE(dumpJson(got.body), answer);
        // Not even the tills were read: a payment or merge is judged before the edge looks for a
        // register.
        QVERIFY(edge.cloud.requests().empty());
    }

    // The till a payment, a merge, a cancel and the payment meta are booked on.
    void tills_data()
    {
        QTest::addColumn<int>("configRegister"); // 0: none
        QTest::addColumn<QByteArray>("sessions"); // "-": unreadable
        QTest::addColumn<QByteArray>("till");     // payment meta's "till"
        const QByteArray one = R"([{"session_id":70,"register_id":7,"register_name":"Bar"}])";
        const QByteArray two = R"([{"session_id":70,"register_id":7},{"session_id":80,"register_id":8}])";
        // With no register configured, a single open session is taken without further question.
        QTest::newRow("one session") << 0 << one << QByteArray(R"({"register_id":7,"register_name":"Bar"})");
        // Two open sessions and nothing to choose by: the edge does not guess, so there is no
        // till.
        QTest::newRow("two sessions") << 0 << two << QByteArray("null");
        // Register 8 picks the second session. Its name is missing from the cloud's answer and is
        // given as null.
        QTest::newRow("the configured register") << 8 << two << QByteArray(R"({"register_id":8,"register_name":null})");
        // The configured register has no open session, and the edge does not fall back to one of
        // the others.
        QTest::newRow("the configured register closed") << 9 << two << QByteArray("null");
        QTest::newRow("none open") << 0 << QByteArray("[]") << QByteArray("null");
        // Sessions that cannot be read count like none open, so money is not booked on an unknown
        // till.
        QTest::newRow("sessions unreadable") << 0 << QByteArray("-") << QByteArray("null");
    }
    void tills()
    {
        QFETCH(int, configRegister);
        QFETCH(QByteArray, sessions);
        QFETCH(QByteArray, till);
        test::TempAppData data;
        StaffFixture edge(configRegister ? std::optional<qint64>(configRegister) : std::nullopt);
        if (sessions == "-") {
            edge.cloud.on("GET", QStringLiteral("edge/sessions"), FakeAnswer::refused(500, "Down"));
        } else {
            edge.setSessions(*parseJson(sessions));
        }
        const QString token = edge.signIn();
        EdgeStaffAnswer answer = edge.call("GET", QStringLiteral("orders/12/payment-meta"), {}, token);
        QCOMPARE(answer.status, 200);
        // The missing till does not fail the read: the meta comes with "till":null and status 200,
        // so a tablet can still show the order.
        QCOMPARE(dumpJson(answer.body), R"({"id":5,"till":)" + till + "}");

        const Json payment = *parseJson(R"({"payments":[{"method":"cash","amount":5}],"payment_mode":"full"})");
        const Json merge = *parseJson(R"({"table_ids":[3],"type":"join"})");
        const Json cancel = *parseJson(R"({"reason_id":1})");
        // Forgets the meta read just made, so the check for waiter calls at the end sees only the
        // three operations.
        edge.cloud.clearRequests();
        // A payment and a merge are booked on an open session, a cancel only on a register, so the
        // last refusal has another name.
        for (const auto &[path, body, refusal] : {std::tuple{"orders/12/payments", payment, "no_open_session"},
                                                  std::tuple{"tables/4/merge", merge, "no_open_session"},
                                                  std::tuple{"orders/12/cancel", cancel, "no_register"}}) {
            answer = edge.call("POST", QString::fromLatin1(path), body, token);
            // Without a till each of the three is a 409 from the edge. With one, the register sent
            // must be the register shown in the payment meta.
            if (till == "null") {
                QCOMPARE(answer.status, 409);
                QCOMPARE_JSON(answer.body["error"], Json(refusal));
            } else {
                QCOMPARE(answer.status, 200);
                const Json sent = edge.cloud.lastRequest().json();
                QCOMPARE_JSON(sent["register_id"], parseJson(till)->at("register_id"));
            }
        }
        if (till == "null") {
            // The edge may have asked for the sessions, but no payment, merge or cancel left it.
            QVERIFY(staffCalls(edge.cloud).empty());
        }
    }

    // Print meta leaves out the back office's own keys; a failed meta read is relayed.
    void metaAnswers()
    {
        test::TempAppData data;
        StaffFixture edge;
        const QString token = edge.signIn();
        // "agent" with its token, "registers" and "branches" must not reach the tablet; "kinds"
        // and "copies" stay.
        edge.cloud.on("GET", QStringLiteral("orders/12/print"),
                      FakeAnswer::json(200, *parseJson(R"({"body":{"kinds":["receipt"],"agent":{"token":"s"},"registers":[],)"
                                                       R"("branches":[],"copies":2},"message":"ok"})")));
        EdgeStaffAnswer answer = edge.call("GET", QStringLiteral("orders/12/print-meta"), {}, token);
        QCOMPARE(dumpJson(answer.body), QByteArray(R"({"kinds":["receipt"],"copies":2})"));
        // The payment meta is read first, and its refusal ends the call: the tablet gets the
        // cloud's status and message, and the tills are not read.
        edge.cloud.on("GET", QStringLiteral("orders/12/payments/meta"), FakeAnswer::refused(404, "No such order"));
        answer = edge.call("GET", QStringLiteral("orders/12/payment-meta"), {}, token);
        QCOMPARE(answer.status, 404);
        QCOMPARE(dumpJson(answer.body), QByteArray(R"({"message":"No such order"})"));
        QVERIFY(edge.cloud.requestsTo("GET", QStringLiteral("edge/sessions")).empty());
    }

    // Money (and a status move) under a misbehaving network: sent once, never followed
    // elsewhere, and never answered as done when the cloud's answer did not come.
    void moneyUnderFaults_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        const QByteArray payment = R"({"payments":[{"method":"cash","amount":25}],"payment_mode":"full"})";
        const QByteArray cancel = R"({"reason_id":1,"register_id":4})";
        const QByteArray refund = R"({"reason_id":3,"register_id":4,"refund_payment_method":"cash"})";
        // Four operations times four faults give sixteen rows. The next status has no body and is
        // here because a second send would move the order one step too far.
        for (const auto &[name, path, body] : {std::tuple{"payment", "orders/12/payments", payment},
                                               std::tuple{"cancel", "orders/12/cancel", cancel},
                                               std::tuple{"refund", "orders/12/refund", refund},
                                               std::tuple{"next status", "orders/12/next-status", QByteArray()}}) {
            // The expected status depends on the fault alone: a redirect is an answer of the cloud
            // and is passed on as 302, while the other three leave the outcome unknown and give
            // 503.
            for (const auto &[fault, status] : {std::pair{"answer dropped", 503}, std::pair{"portal page", 503},
                                                std::pair{"redirect", 302}, std::pair{"stall", 503}}) {
                QTest::addRow("%s, %s", name, fault) << QString::fromLatin1(path) << body << QString::fromLatin1(fault) << status;
            }
        }
    }
    void moneyUnderFaults()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, fault);
        QFETCH(int, status);
        test::TempAppData data;
        StaffFixture edge;
        // A short receive limit only where it is the point; the stalled answer is held until the
        // limit has passed.
        if (fault == QLatin1String("stall")) {
            // Set before the call, which reads the limits when it builds its API.
            edge.limits = {600'000, 500};
        }
        const QString token = edge.signIn();
        // The success the cloud would report. The faults keep it from arriving, so if "paid" shows
        // up on the tablet it was not earned.
        FakeAnswer done = FakeAnswer::wrapped(201, Json{{"order_id", 12}, {"payment_status", "paid"}});
        if (fault == QLatin1String("redirect")) {
            // The target lies on the same fake cloud and would answer "paid", so following the
            // redirect would look like a success.
            done = FakeAnswer::json(302, Json{{"message", "Found"}})
                       .withHeader("Location", (edge.cloud.baseUrl() + QStringLiteral("/elsewhere")).toUtf8());
        }
        // The cloud's method and path for the edge's route.
        const QByteArray cloudMethod = path.endsWith(QLatin1String("next-status")) ? "PATCH" : "POST";
        // The edge's path and the cloud's agree except for the next status, which has its own name
        // and method there.
        const QString cloudPath = path.endsWith(QLatin1String("next-status")) ? QStringLiteral("orders/12/move-to-next-status") : path;
        edge.cloud.on(cloudMethod, cloudPath, done);
        // Registered for any method, because a client that follows a redirect may change POST to
        // GET.
        edge.cloud.on("*", QStringLiteral("elsewhere"), FakeAnswer::wrapped(Json{{"payment_status", "paid"}}));
        if (fault == QLatin1String("answer dropped")) {
            edge.cloud.spoil(cloudMethod, test::wholePath(cloudPath), test::LinkFault::dropAnswer);
        } else if (fault == QLatin1String("portal page")) {
            edge.cloud.spoil(cloudMethod, test::wholePath(cloudPath), test::LinkFault::portal);
        } else if (fault == QLatin1String("stall")) {
            edge.cloud.holdAnswers(cloudMethod, test::wholePath(cloudPath));
        }
        const EdgeStaffAnswer answer = edge.call("POST", path, parseJson(body), token);
        QCOMPARE(answer.status, status);
        // The three faults without an answer look the same to the tablet; it learns that the cloud
        // was unavailable and not that the operation failed.
        if (status == 503) {
            QCOMPARE(dumpJson(answer.body), QByteArray(R"({"error":"cloud_unavailable"})"));
        }
        edge.cloud.releaseAnswers(); // to nobody
        // Sent once. A request sent again (after a dropped connection) would have been answered
        // before the call ended, so the count is final here; on a busy machine a stalled request
        // may be given up before it has even left.
        const std::size_t sent = edge.cloud.requestsTo(cloudMethod, cloudPath).size();
        QVERIFY2(sent == 1 || (fault == QLatin1String("stall") && sent == 0), QByteArray::number(qulonglong(sent)).constData());
        QVERIFY(edge.cloud.requestsTo("GET", QStringLiteral("elsewhere")).empty());
        QVERIFY(edge.cloud.requestsTo("POST", QStringLiteral("elsewhere")).empty());
        // The session stays: only the cloud's 401 ends it.
        QVERIFY(edge.store.resolve(token, kDevice).has_value());
    }

    // Through the server: a relayed 204 or 304 goes out without a body; a refusal keeps the
    // cloud's status, body and message.
    void relayedStatuses_data()
    {
        QTest::addColumn<int>("cloudStatus");
        QTest::addColumn<QByteArray>("cloudBody");
        QTest::addColumn<QByteArray>("answer");
        // 204 and 304 carry no body by the rules of HTTP. Sending "{}" with them would leave stray
        // bytes on a connection that is used again.
        QTest::newRow("204") << 204 << QByteArray() << QByteArray();
        QTest::newRow("304") << 304 << QByteArray() << QByteArray();
        QTest::newRow("403") << 403 << QByteArray(R"({"message":"Not your table","code":7})")
                             << QByteArray(R"({"message":"Not your table","code":7})");
        // A refusal in a wrapper is taken apart like a success: the inner fields and the message
        // end up side by side.
        QTest::newRow("404 wrapped") << 404 << QByteArray(R"({"body":{"id":12},"message":"Gone"})")
                                     << QByteArray(R"({"id":12,"message":"Gone"})");
        // Without a message in the cloud's body none is added.
        QTest::newRow("422") << 422 << QByteArray(R"({"errors":{"x":["bad"]}})") << QByteArray(R"({"errors":{"x":["bad"]}})");
    }
    void relayedStatuses()
    {
        QFETCH(int, cloudStatus);
        QFETCH(QByteArray, cloudBody);
        QFETCH(QByteArray, answer);
        test::TempAppData data;
        FakeCloud cloud;
        cloud.on("PATCH", QStringLiteral("orders/12/mark-served"),
                 cloudBody.isEmpty() ? FakeAnswer::empty(cloudStatus) : FakeAnswer::text(cloudStatus, cloudBody, "application/json"));
        // The configuration is written out as JSON and read back by the edge as it starts, so the
        // cloud's address has to survive that round trip.
        StaffEdge edge(dumpJson(staffConfig(cloud).toJson()));
        EdgeStaffUser user;
        user.id = 9;
        // Opened directly in the edge's store, under the id of the device just paired: a session
        // on another device's id would be refused for this tablet.
        const QString session = edge.runtime->staff.open(kWaiterToken, edge.runtime->devices.devices().front().deviceId, user).id;
        const test::Answer got = edge.call("POST", QStringLiteral("/staff/orders/12/mark-served"), {}, session);
        QCOMPARE(got.status, cloudStatus);
        QCOMPARE(got.body, answer);
        // A body is missing only in the 204 and 304 rows, and there the answer must not announce a
        // content type or a length above 0 either.
        if (answer.isEmpty()) {
            QVERIFY(got.contentType.isEmpty());
            QVERIFY(got.contentLength.isEmpty() || got.contentLength == "0");
        }
        QCOMPARE(got.cacheControl, QByteArray("no-store"));
    }

    // The probe with a working rasteriser, one that gives nothing, and one that stays silent.
    void rasterProbe()
    {
        test::TempAppData data;
        // Without an argument the probe uses its own rasteriser, so this part runs the real path
        // from PDF to pixels.
        EdgeRasterProbeResult result = test::await(EdgeRasterProbe().run());
        QVERIFY2(result.ok, qPrintable(result.error.value_or(QString())));
        QCOMPARE(result.pages, 1);
        QCOMPARE(result.pdfBytes, EdgeRasterProbe::buildPage().size());
        // Four bytes for each pixel; the product is formed in 64 bits because the width is widened
        // first.
        QCOMPARE(result.pixelBytes, qint64(result.width) * result.height * 4);
        // Two pixels either way are allowed, so a width from 637 to 641 and a height from 477 to
        // 481 pass, which leaves room for rounding.
        QVERIFY(qAbs(result.width - 639) <= 2 && qAbs(result.height - 479) <= 2);
        Json json = result.toJson();
        QVERIFY(!json.contains("error"));
        QVERIFY(staffLog().contains("edge: raster probe ok — 1 page(s), "));

        // An empty list is no exception: the probe is not ok, but there is no "error", and the
        // size of the PDF it had built is still reported.
        result = test::await(EdgeRasterProbe(probeRasterizer([] { return std::vector<QImage>{}; })).run());
        json = result.toJson();
        QCOMPARE_JSON(json["ok"], Json(false));
        QCOMPARE_JSON(json["pages"], Json(0));
        QVERIFY(!json.contains("error"));
        QVERIFY(json["pdf_bytes"].get<qint64>() > 0);
        QVERIFY(staffLog().contains("edge: raster probe produced nothing — 0 page(s), 0B in "));

        result = test::await(EdgeRasterProbe([](QByteArray, double) -> QCoro::Task<std::vector<QImage>> {
                                 // The throw ends the coroutine. The co_return after it is not
                                 // reached, but it makes the lambda a coroutine, so the exception
                                 // travels in the task and is raised where the probe awaits it.
                                 throw PrintTimeout("PDF rasterizer did not respond", kRasterPageTimeout);
                                 co_return std::vector<QImage>{};
                             }).run());
        json = result.toJson();
        // The elapsed time differs from run to run and the error text is checked apart, so both
        // are taken out before the rest is compared whole.
        json.erase("elapsed_ms");
        json.erase("error");
        QCOMPARE(dumpJson(json), QByteArray(R"({"ok":false,"pages":0,"pdf_bytes":0,"pixel_bytes":0,"width":0,"height":0})"));
        // The text reported is not the exception's own "PDF rasterizer did not respond" but the
        // probe's wording of a timeout.
        QVERIFY(result.error->contains(QStringLiteral("the rasterizer did not respond")));
        QVERIFY(result.error->contains(QStringLiteral("15")));
        QVERIFY(staffLog().contains("edge-raster-probe"));
    }

    // The probe's route needs a paired tablet, not a branch configuration.
    void rasterRoute()
    {
        test::TempAppData data;
        // Started without a branch file; the 409 of the staff route at the end confirms that this
        // edge has none.
        StaffEdge edge({});
        test::Answer answer = edge.call("POST", QStringLiteral("/diagnostics/raster"));
        QCOMPARE(answer.status, 200);
        const Json json = bodyOf(answer);
        QCOMPARE_JSON(json["ok"], Json(true));
        QCOMPARE_JSON(json["pages"], Json(1));
        // The same tablet without its token is refused, so the pin alone does not open the route.
        answer = edge.tablet->call("POST", QStringLiteral("/edge/v1/diagnostics/raster"));
        QCOMPARE(answer.status, 401);
        QCOMPARE(edge.call("GET", QStringLiteral("/diagnostics/raster")).status, 404);
        QCOMPARE(edge.call("GET", QStringLiteral("/staff/me")).status, 409);
    }

    // A scripted tablet against an edge on the sample restaurant: a waiter signs in, lists the
    // tables, pays an order the edge took, and signs out; every call of the waiter carried the
    // waiter's own token and nothing else. A waiter of the other branch is turned away.
    void waiterOnTheSampleRestaurant()
    {
        test::TempAppData data;
        test::SampleRestaurant restaurant;
        FakeCloud cloud;
        restaurant.serveOn(cloud);
        // The edge belongs to branch 1, which decides which of the two waiters below it lets in.
        StaffEdge edge(test::SampleRestaurant::edgeBranchConfig(cloud, 1));
        const test::SampleWaiter yusuf = test::SampleRestaurant::waiters().at(0);
        const test::SampleWaiter mona = test::SampleRestaurant::waiters().at(1);
        // Guards the premise of the test: if the sample data moved this waiter, the sign-ins below
        // would fail for a misleading reason.
        QCOMPARE(yusuf.branchId, 1);

        // The sign-in carries only the tablet's token, since there is no session yet. The
        // credentials are right, and the refusal comes from the branch alone.
        test::Answer answer = edge.call("POST", QStringLiteral("/staff/login"),
                                        R"({"identifier":")" + mona.identifier.toUtf8() + R"(","password":")"
                                            + mona.password.toUtf8() + R"("})");
        QCOMPARE(answer.status, 409);
        QCOMPARE(answer.body, QByteArray(R"({"error":"other_branch","branch_id":1})"));

        // Blanks are put around the identifier, so the sign-in also depends on the edge trimming
        // it.
        answer = edge.call("POST", QStringLiteral("/staff/login"),
                           R"({"identifier":" )" + yusuf.identifier.toUtf8() + R"( ","password":")" + yusuf.password.toUtf8() + R"("})");
        QCOMPARE(answer.status, 200);
        const Json signedIn = bodyOf(answer);
        const QString session = jsonString(signedIn, "session");
        QCOMPARE(session.size(), 44);
        QCOMPARE_JSON(signedIn["user"]["id"], Json(yusuf.userId));
        QVERIFY(!signedIn["user"]["permissions"].empty());
        QCOMPARE_JSON(bodyOf(edge.call("GET", QStringLiteral("/staff/me"), {}, session))["user"]["name"], Json("Yusuf"));

        answer = edge.call("GET", QStringLiteral("/staff/tables"), {}, session);
        QCOMPARE(answer.status, 200);
        // A table is needed below to place the order on, so an empty list stops the test here.
        const Json tables = bodyOf(answer)["tables"];
        QVERIFY(tables.is_array() && !tables.empty());

        // An order the edge took for a table goes to the cloud; the waiter then pays it.
        EdgeOrder order;
        order.uuid = QStringLiteral("3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e");
        order.branchId = 1;
        order.type = QStringLiteral("dine_in");
        order.tableId = tables[0]["id"].get<qint64>();
        order.placedAt = Clock::now().toUTC();
        order.items = {EdgeOrderItem{1, 2, std::nullopt, false, Json::object()}};
        // The order is saved first and what save() gives back is queued, so the queue refers to an
        // order the edge has kept.
        edge.runtime->orders->enqueue(edge.runtime->orders->save(order), Clock::now());
        // Sends the queue now instead of waiting for its own time. The route needs the tablet but
        // no waiter, and one order must be confirmed.
        QCOMPARE_JSON(bodyOf(edge.call("POST", QStringLiteral("/queue/drain")))["confirmed"], Json(1));
        // The cloud's number is there only once the order was confirmed; the staff routes use it
        // and not the edge's uuid.
        const qint64 orderId = *edge.runtime->orders->find(order.uuid)->cloudOrderId;

        const Json active = bodyOf(edge.call("GET", QStringLiteral("/staff/orders/active"), {}, session));
        QVERIFY(dumpJson(active).contains(QByteArray("\"id\":") + QByteArray::number(orderId)));
        const Json meta = bodyOf(edge.call("GET", QStringLiteral("/staff/orders/%1/payment-meta").arg(orderId), {}, session));
        QCOMPARE_JSON(meta["till"]["register_id"], Json(1));
        // The amount is taken from the meta, so the payment covers exactly what the cloud asks,
        // whatever the sample prices are.
        const double due = meta["order"]["grand_total"]["amount"].get<double>();
        QVERIFY(due > 0);
        answer = edge.call("POST", QStringLiteral("/staff/orders/%1/payments").arg(orderId),
                           dumpJson(Json{{"payments", {{{"method", "cash"}, {"amount", due}}}}, {"payment_mode", "full"}}), session);
        // The cloud's 201 is relayed as it is and not turned into 200.
        QCOMPARE(answer.status, 201);
        QCOMPARE_JSON(bodyOf(answer)["payment_status"], Json("paid"));
        // Read back from the cloud, so the payment is seen in the order itself and not only in the
        // answer to the payment.
        const Json shown = bodyOf(edge.call("GET", QStringLiteral("/staff/orders/%1").arg(orderId), {}, session));
        QCOMPARE_JSON(shown["payment_status"]["id"], Json("paid"));

        answer = edge.call("POST", QStringLiteral("/staff/logout"), {}, session);
        QCOMPARE(answer.body, QByteArray(R"({"signed_out":true})"));
        QCOMPARE(edge.call("GET", QStringLiteral("/staff/tables"), {}, session).status, 401);

        // What the cloud saw of the waiters: their own tokens, and only those.
        const QByteArray yusufToken = "Bearer " + test::SampleRestaurant::tokenFor(yusuf.identifier).toUtf8();
        const QByteArray monaToken = "Bearer " + test::SampleRestaurant::tokenFor(mona.identifier).toUtf8();
        QByteArrayList seen;
        // Leaves out the requests under "edge/", the till reads among them, which are the edge's
        // own and carry other credentials.
        for (const RecordedRequest &request : staffCalls(cloud)) {
            // Added before the checks below, so `seen.size()` is the number of the current
            // request, counted from 1.
            seen.append(request.method + ' ' + request.apiPath);
            QVERIFY(!request.hasHeader("x-edge-token"));
            QVERIFY(!request.hasHeader("cookie"));
            const QByteArray authorization = request.header("authorization").value_or(QByteArray());
            if (request.apiPath == "auth/login") {
                // A sign-in has no token yet, and the one of the waiter before must not slip in.
                QVERIFY(authorization.isEmpty());
            } else if (seen.size() == 2) {
                QCOMPARE(authorization, monaToken); // the other branch's waiter signed out again
            } else {
                QCOMPARE(authorization, yusufToken);
            }
        }
        const QByteArray paid = "POST orders/" + QByteArray::number(orderId) + "/payments";
        // The full sequence in order. The session's "me" is missing because the edge answers it
        // from its store, and the other branch's waiter has just a sign-in and a sign-out.
        QCOMPARE(seen, (QByteArrayList{"POST auth/login", "POST auth/logout", "POST auth/login", "GET tables/viewer",
                                       "GET orders/active", "GET orders/" + QByteArray::number(orderId) + "/payments/meta", paid,
                                       "GET orders/" + QByteArray::number(orderId) + "/show", "POST auth/logout"}));
        const QByteArray log = staffLog();
        // mid(7) cuts off "Bearer ", seven characters, so the search is for the bare token, which
        // would be found with or without the scheme before it.
        for (const QByteArray &secret : {yusuf.password.toUtf8(), yusufToken.mid(7)}) {
            QVERIFY(!log.contains(secret));
        }
    }
};

CORVANE_TEST_MAIN(TestEdgeStaff, QGuiApplication)
#include "test_edge_staff.moc"
