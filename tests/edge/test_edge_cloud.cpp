/*
 * Runs the edge's cloud side against a scripted cloud: first the bare clients, then the refresh,
 * snapshot, relay and queue routes as a paired tablet calls them over TLS. Most cases script the
 * cloud's answers, start a CloudEdge whose branch configuration points there, call a route, and
 * then compare the route's answer, the requests the cloud recorded and the order store or log.
 * Configuration, snapshots and orders are files found through the current application-data folder,
 * so a case that starts an edge first makes its own TempAppData, and destruction in reverse order
 * ends the edge before that folder goes. Time limits are long and answers are held back
 * explicitly, so results do not hang on machine speed.
 */
#include "core/clock.h"
#include "core/diagnostics.h"
#include "edge/edge_cloud_client.h"
#include "edge/edge_cloud_orders.h"
#include "edge/edge_cloud_source.h"
#include "edge/edge_entrypoint.h"
#include "edge/edge_paths.h"
#include "edge/edge_queue.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/sample_restaurant.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "edge_tablet.h"

#include <QFile>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace corvane;
using test::Answer;
using test::FakeAnswer;
using test::FakeCloud;
using test::Tablet;

namespace {

// Far beyond any answer on a busy machine: a test whose point is a time limit sets a short one
// and holds the cloud's answer until the limit has passed.
constexpr EdgeCloudTimeLimits kCloudTestLimits{600'000, 600'000};
// A budget for a failure only: each wait ends as soon as its condition holds.
constexpr int kCloudBudgetMs = 120'000;

// Builds the configuration through the same parser that reads a branch file. The result is
// dereferenced unchecked, so the fields here must stay ones that tryParse accepts.
EdgeBranchConfig cloudConfig(const FakeCloud &cloud, bool edgeToken = true)
{
    Json json{{"tenant_slug", "crv"}, {"branch_id", 5}, {"cloud_token", "ct"}};
    if (edgeToken) {
        // Without the token the key is left out altogether rather than set to an empty string; the
        // cases on a missing Edge credential depend on that.
        json["edge_token"] = "et";
    }
    // The tenant slug ends up in the address: with slug "crv", a request for "probe" reaches the
    // cloud as /crv/api/v1/probe.
    json["base_url_template"] = cloud.tenantUrlTemplate().toStdString();
    return *EdgeBranchConfig::tryParse(json);
}

// Reads the whole log afresh on each call, so a check made after a request sees what that request
// wrote. A log that has no path or cannot be opened reads as empty, which makes a contains() check
// fail.
QByteArray cloudLog()
{
    QFile file(Diagnostics::logPath().value_or(QString()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An edge configured for branch 5 against the cloud, with one paired tablet.
struct CloudEdge {
    // The order matters: the edge gets its branch configuration only through the file, the tablet
    // needs the pin and port of a running server, and pairing needs the tablet.
    explicit CloudEdge(const QByteArray &branchJson)
    {
        writeEdgeFile(EdgePaths::branchConfigFile(), branchJson);
        runtime = startEdge(EdgeRequest{0}, EdgeCloudClients::withTimeLimits(kCloudTestLimits));
        // The port is read back from the running server, since the test does not know beforehand
        // which one it got.
        tablet = std::make_unique<Tablet>(runtime->tls.pin, *runtime->server->boundPort());
        token = test::pairTablet(*runtime, *tablet);
    }
    // Sends no body and carries the token from pairing, so every route called this way sees an
    // authorised tablet.
    Answer call(const QByteArray &method, const QString &path)
    {
        return tablet->call(method, path, {}, test::bearer(token));
    }
    // Declared before the tablet, so that destruction, which runs in reverse, drops the tablet
    // while its server still exists.
    std::unique_ptr<EdgeRuntime> runtime;
    std::unique_ptr<Tablet> tablet;
    QString token;
};

// A body that does not parse becomes a null value, so a later comparison fails as an ordinary
// check instead of dereferencing an empty result.
Json answerJson(const Answer &answer)
{
    return parseJson(answer.body).value_or(Json());
}

// A queued order of branch 5, placed at `minute`.
EdgeOrder queuedOrder(const QString &uuid, int minute, std::optional<QString> parent = std::nullopt)
{
    EdgeOrder order;
    order.uuid = uuid;
    order.branchId = 5;
    order.type = QStringLiteral("dine_in");
    // The minute gives orders a definite age: minute 2 becomes 2026-12-15T12:02:00.000Z. No
    // queuedAt is set here, yet the queue route is expected to report this time as
    // oldest_queued_at.
    order.placedAt = QDateTime(QDate(2026, 12, 15), QTime(12, minute), Qt::UTC);
    // In the pushed body this item becomes product_id 11, qty 2 and the note; the false flag and
    // the empty object add no keys.
    order.items = {EdgeOrderItem{11, 2, QStringLiteral("no onions"), false, Json::object()}};
    order.tableId = 4;
    // A parent turns the order into a round, which is posted under the parent's path with a
    // smaller body.
    order.parentUuid = std::move(parent);
    // Set directly, so a plain save() is enough for the next drain to pick the order up, without
    // going through enqueue().
    order.state = EdgeOrderSyncState::queued;
    return order;
}

// Kept in lower case: one case looks this order up by its upper-case form and must still find it.
const QString kQueueUuidA = QStringLiteral("3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e");
const QString kQueueUuidB = QStringLiteral("7a1b2c3d-4e5f-4a6b-9c7d-8e9f0a1b2c3d");
// Sorts before the other two as text but is placed last where all three are used, so a drain that
// went by uuid instead of by time would start with the wrong order.
const QString kQueueUuidC = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");

} // namespace

// Qt Test runs each private slot as a case, once per row of the slot with the same name plus
// "_data". init() and cleanup() surround every row, not just every function.
class TestEdgeCloud : public QObject {
    Q_OBJECT
    // The diagnostics log is pointed at the application-support folder of the moment: a
    // temporary one for the whole program, so no run writes into the user's own folder.
    test::TempAppData diagnosticsFolder;

private slots:
    void initTestCase()
    {
        // A skip raised in initTestCase() skips every case of the class, so none of them has to
        // check for TLS itself.
        if (!QSslSocket::supportsSsl()) {
            QSKIP("no TLS backend");
        }
    }
    // Runs before the case's body, hence before that body makes a folder of its own: the folder of
    // the moment is still diagnosticsFolder.
    void init() { Diagnostics::init(DiagnosticsRole::edge); }
    void cleanup()
    {
        // One case installs a clock that refers to a local variable of its own. Clearing it here,
        // which also happens after a failed check has left the body early, keeps a dead reference
        // out of the next case.
        Clock::setForTesting({});
        Diagnostics::resetForTesting();
    }

    // What each of the three clients sends with every request.
    void clientHeaders_data()
    {
        // The name is only a label that clientHeaders() maps to a factory; it is not looked up
        // anywhere else.
        QTest::addColumn<QString>("client");
        QTest::addColumn<QByteArrayList>("present"); // "name=value"
        QTest::addColumn<QByteArrayList>("absent");
        // The source identifies itself by the cloud token "ct" as a bearer, and must not send the
        // edge token although the configuration holds one.
        QTest::newRow("source") << "source"
                                << QByteArrayList{"accept=application/json", "x-corvane-client=edge", "x-tenant=crv",
                                                  "authorization=Bearer ct"}
                                << QByteArrayList{"x-edge-token", "cookie"};
        // The reverse of the source: the edge token goes in its own header, and the cloud token
        // must not leak into an authorization header.
        QTest::newRow("orders") << "orders"
                                << QByteArrayList{"accept=application/json", "x-corvane-client=edge", "x-tenant=crv",
                                                  "x-edge-token=et"}
                                << QByteArrayList{"authorization", "cookie"};
        // Carries neither credential, though the configuration has both. It announces a JSON
        // content type even on the GET used here.
        QTest::newRow("staff") << "staff"
                               << QByteArrayList{"accept=application/json", "content-type=application/json",
                                                 "x-corvane-client=edge", "x-tenant=crv"}
                               << QByteArrayList{"authorization", "x-edge-token", "cookie"};
    }
    void clientHeaders()
    {
        QFETCH(QString, client);
        QFETCH(QByteArrayList, present);
        QFETCH(QByteArrayList, absent);
        FakeCloud cloud;
        cloud.on("GET", QStringLiteral("probe"), FakeAnswer::wrapped(Json::object()));
        const EdgeCloudClients clients = EdgeCloudClients::withTimeLimits(kCloudTestLimits);
        const EdgeBranchConfig config = cloudConfig(cloud);
        // Staff is the fallback branch, so a mistyped name in a new row would quietly test the
        // staff client.
        auto made = client == QLatin1String("source") ? clients.source(config)
            : client == QLatin1String("orders")       ? clients.orders(config)
                                                      : clients.staff(config);
        const EdgeCloudAnswer answer = test::await(made->send("GET", QStringLiteral("/probe")));
        QVERIFY(answer.reached);
        QCOMPARE(answer.status, 200);
        const auto &request = cloud.lastRequest();
        // The path was given with a leading slash here, while other cases give theirs without one;
        // both must join the base address with a single slash.
        QCOMPARE(request.path, QByteArray("/crv/api/v1/probe"));
        for (const QByteArray &pair : present) {
            const QByteArrayList parts = pair.split('=');
            // Only the first "=" separates name from value: the rest is joined again, so a value
            // that holds "=" stays whole. A missing header compares as "(none)" and fails with
            // readable text.
            QCOMPARE(request.header(parts[0]).value_or("(none)"), parts.mid(1).join('='));
        }
        for (const QByteArray &name : absent) {
            QVERIFY2(!request.hasHeader(name), name.constData());
        }
        // Production limits: connect 10 s; receive 20 s for the source, 30 s for the others.
        const EdgeCloudClients production;
        QCOMPARE(production.source(config)->limits().connectMs, 10000);
        QCOMPARE(production.source(config)->limits().receiveMs, 20000);
        QCOMPARE(production.orders(config)->limits().receiveMs, 30000);
        QCOMPARE(production.staff(config)->limits().receiveMs, 30000);
    }

    // A 3xx is the answer: the address it names is never asked, by a read or by a write.
    void redirectsAreAnswers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("POST") << QByteArray("POST");
    }
    void redirectsAreAnswers()
    {
        QFETCH(QByteArray, method);
        FakeCloud cloud;
        // The address named is on the same fake cloud, so a client that followed it would be
        // recorded there as a second request.
        cloud.on("*", QStringLiteral("moved"),
                 FakeAnswer::json(302, Json{{"message", "Found"}})
                     .withHeader("Location", (cloud.baseUrl() + QStringLiteral("/elsewhere")).toUtf8()));
        cloud.on("*", QStringLiteral("elsewhere"), FakeAnswer::wrapped(Json{{"taken", true}}));
        auto client = EdgeCloudClients::withTimeLimits(kCloudTestLimits).orders(cloudConfig(cloud));
        // Only the POST carries a body. The GET passes no value at all, which is not the same as
        // passing a null JSON value.
        const std::optional<Json> body = method == "POST" ? std::optional<Json>(Json{{"uuid", "u"}}) : std::nullopt;
        const EdgeCloudAnswer answer = test::await(client->send(method, QStringLiteral("moved"), Json(), body));
        // "Reached" means that an HTTP answer came back, whatever its status; a 302 therefore
        // counts, and its body is handed over as it stands.
        QVERIFY(answer.reached);
        QCOMPARE(answer.status, 302);
        QVERIFY(answer.data == Json({{"message", "Found"}}));
        // One request in all proves that the redirect was not followed, not even with its result
        // thrown away.
        QCOMPARE(cloud.requests().size(), std::size_t(1));
    }

    void cookiesAreNeitherKeptNorSent()
    {
        FakeCloud cloud;
        // Path=/ makes the cookie valid for the whole host, so any client that kept it would have
        // to send it with the next request.
        cloud.on("GET", QStringLiteral("first"),
                 FakeAnswer::wrapped(Json::object()).withHeader("Set-Cookie", "session=abc; Path=/"));
        cloud.on("GET", QStringLiteral("second"), FakeAnswer::wrapped(Json::object()));
        auto client = EdgeCloudClients::withTimeLimits(kCloudTestLimits).source(cloudConfig(cloud));
        QVERIFY(test::await(client->send("GET", QStringLiteral("first"))).reached);
        QVERIFY(test::await(client->send("GET", QStringLiteral("second"))).reached);
        // A second client made from the same configuration would expose a cookie store shared
        // between clients, which repeated use of the first one cannot show.
        auto again = EdgeCloudClients::withTimeLimits(kCloudTestLimits).source(cloudConfig(cloud));
        QVERIFY(test::await(again->send("GET", QStringLiteral("second"))).reached);
        for (const auto &request : cloud.requests()) {
            QVERIFY(!request.hasHeader("cookie"));
        }
    }

    // Failures without an answer, each named: an untrusted certificate, a receive limit, a
    // cloud that cannot be reached, a closed client, an answer too large to keep.
    void transportFailures()
    {
        test::TempAppData data;
        // Serves here merely as a TLS peer. Tablets accept its certificate by pin, while the cloud
        // client is given no pin and has to refuse it.
        const auto edge = startEdge(EdgeRequest{0});
        // Parsed without a base address, which each case below then sets by hand to aim the same
        // configuration at a different peer.
        EdgeBranchConfig config = *EdgeBranchConfig::tryParse(Json{{"tenant_slug", "crv"}, {"branch_id", 5}, {"cloud_token", "ct"}});
        config.baseUrlTemplate = QStringLiteral("https://127.0.0.1:%1/edge/v1").arg(*edge->server->boundPort());
        // Only the receive case has a short limit: on a busy machine a TLS handshake can outlast
        // one, and the handshake's own failure is what the first case is about.
        const EdgeCloudClients clients = EdgeCloudClients::withTimeLimits(kCloudTestLimits);
        // The handshake fails before any HTTP is exchanged, so the route named here does not
        // matter.
        EdgeCloudAnswer answer = test::await(clients.source(config)->send("GET", QStringLiteral("health")));
        QVERIFY(!answer.reached);
        QCOMPARE(answer.failureKind, QStringLiteral("badCertificate"));

        // The cloud holds its answer until the client has given up.
        FakeCloud cloud;
        cloud.on("GET", QStringLiteral("slow"), FakeAnswer::wrapped(Json::object()));
        // Held rather than delayed: the answer cannot arrive in time by luck, so only the client's
        // own limit can end the wait.
        cloud.holdAnswers("GET", test::wholePath(QStringLiteral("slow")));
        // Only the receive limit is 300 ms; connecting keeps its 600,000. The client is a
        // temporary that lives to the end of the full expression, so it outlasts the wait inside
        // it.
        answer = test::await(EdgeCloudClients::withTimeLimits({600'000, 300}).source(cloudConfig(cloud))->send(
            "GET", QStringLiteral("slow")));
        QVERIFY(!answer.reached);
        // Without an answer there is no HTTP status, and 0 stands for that.
        QCOMPARE(answer.status, 0);
        QCOMPARE(answer.failureKind, QStringLiteral("receiveTimeout"));
        // Lets the held answer go now that the client has given up, so nothing stays pending for
        // the cases that follow.
        cloud.releaseAnswers();

        // A port that nobody listens on refuses at once, so this case does not have to sit out the
        // long connect limit.
        config.baseUrlTemplate = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(test::closedPort());
        answer = test::await(clients.source(config)->send("GET", QStringLiteral("tables")));
        QCOMPARE(answer.failureKind, QStringLiteral("connectionError"));

        auto closed = clients.source(config);
        closed->close();
        // The configuration still names the closed port, so "cancelled" rather than
        // "connectionError" shows that closing the client decides the outcome, not the network.
        QCOMPARE(test::await(closed->send("GET", QStringLiteral("tables"))).failureKind, QStringLiteral("cancelled"));

        // A peer announcing an answer larger than any the cloud gives: abandoned, not waited for.
        QTcpServer boundless;
        QVERIFY(boundless.listen(QHostAddress::LocalHost, 0));
        // The server is both sender and captured reference, so the connection ends together with
        // it and the reference cannot be used afterwards.
        connect(&boundless, &QTcpServer::newConnection, this, [&boundless]() {
            QTcpSocket *socket = boundless.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket]() {
                if (socket->readAll().contains("\r\n\r\n")) {
                    // Announces 5,000,000,000 bytes, more than 32 bits can count, then sends a few
                    // and leaves the connection open. The client has to judge by the announced
                    // length: waiting for the data would end only at the receive limit of 600,000
                    // ms, under another failure name.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n{\"data\":[");
                }
            });
        });
        config.baseUrlTemplate = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(boundless.serverPort());
        answer = test::await(clients.source(config)->send("GET", QStringLiteral("tables")));
        QVERIFY(!answer.reached);
        QCOMPARE(answer.failureKind, QStringLiteral("answerTooLarge"));
    }

    // Strangers flooding the open health route from three addresses while a tablet's request
    // waits on the cloud take only their share of the queue: they are refused 503 "busy" once it
    // is spent, and the tablet's next request is still taken and answered. The cloud holds its
    // answer until the test lets it go, so the flood always meets a waiting refresh however long
    // the handshakes take.
    void tabletServedWhileStrangersFlood()
    {
        test::TempAppData data;
        FakeCloud cloud;
        // Only the tables are scripted, as the refresh needs just one request that the cloud can
        // hold.
        cloud.on("GET", QStringLiteral("tables"), FakeAnswer::json(200, Json{{"body", Json::array()}}));
        cloud.holdAnswers("GET", test::wholePath(QStringLiteral("tables")));
        CloudEdge edge(dumpJson(cloudConfig(cloud).toJson()));
        const quint16 port = *edge.runtime->server->boundPort();
        // Starts a connection and returns at once; the handshake, the request and the reading all
        // happen in signal handlers while the test waits elsewhere. The buffer is written through
        // a bare pointer, so it must be declared before the socket and must not move.
        const auto open = [port](const QString &from, const QByteArray &request, QByteArray *received) {
            auto socket = std::make_unique<QSslSocket>();
            QSslSocket *raw = socket.get();
            // This raw socket does not check the edge's pin, so the verification errors are waived
            // to let the handshake finish.
            QObject::connect(raw, &QSslSocket::sslErrors, raw, [raw] { raw->ignoreSslErrors(); });
            QObject::connect(raw, &QSslSocket::encrypted, raw, [raw, request] { raw->write(request); });
            QObject::connect(raw, &QSslSocket::readyRead, raw, [raw, received] { *received += raw->readAll(); });
            // Binding the local end makes the edge see the chosen loopback address as the peer,
            // which is how one process can play several strangers.
            raw->bind(QHostAddress(from));
            raw->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            return socket;
        };
        QByteArray refreshed;
        const auto refresh = open(QStringLiteral("127.0.0.1"),
                                  "POST /edge/v1/refresh HTTP/1.1\r\nHost: edge\r\nContent-Length: 0\r\n"
                                  "Authorization: " + test::bearer(edge.token) + "\r\n\r\n",
                                  &refreshed);
        // Once the cloud holds one answer, the refresh is known to be in the middle of its work.
        // Starting the flood earlier might let strangers in ahead of it.
        QVERIFY(QTest::qWaitFor([&] { return cloud.heldAnswers() == 1; }, kCloudBudgetMs));

        constexpr int kFlood = 90;
        // Sized once, up front: each socket keeps a pointer to its element, and a vector that grew
        // would move them.
        std::vector<QByteArray> answers(kFlood);
        std::vector<std::unique_ptr<QSslSocket>> strangers;
        for (int i = 0; i < kFlood; ++i) {
            strangers.push_back(open(QStringLiteral("127.0.0.%1").arg(2 + i % 3),
                                     "GET /edge/v1/health HTTP/1.1\r\nHost: edge\r\n\r\n", &answers[size_t(i)]));
        }
        // The places strangers may fill are the whole queue less those kept for tablets. If the
        // queue held, say, 64 with 16 kept, 48 would be left and at least 90 - 48 = 42 strangers
        // refused. The flood must stay larger than this share, or the check would ask for nothing.
        const int strangerPlaces = HttpServerLimits{}.maxQueuedRequests - EdgeServer::kTabletQueuePlaces;
        const auto busy = [&] {
            return int(std::count_if(answers.begin(), answers.end(),
                                     [](const QByteArray &a) { return a.startsWith("HTTP/1.1 503"); }));
        };
        // Every stranger beyond their share is refused while the refresh still waits.
        QVERIFY2(QTest::qWaitFor([&] { return busy() >= kFlood - strangerPlaces; }, kCloudBudgetMs),
                 QByteArray::number(busy()).constData());
        // Nothing has come back for the refresh, so the refusals did happen while it was waiting.
        QVERIFY(refreshed.isEmpty());

        // The tablet's next request is taken while the strangers' share is spent: the edge says
        // "100 Continue" only to a request it has taken.
        QByteArray tablet;
        // Sends the headers and keeps back the two-byte body, so that whether the request is taken
        // can be seen apart from its final answer.
        const auto next = open(QStringLiteral("127.0.0.1"),
                               "POST /edge/v1/queue/retry-blocked HTTP/1.1\r\nHost: edge\r\nContent-Length: 2\r\n"
                               "Expect: 100-continue\r\nAuthorization: " + test::bearer(edge.token) + "\r\n\r\n",
                               &tablet);
        // Waits for the end of any header block, not for the hoped-for one, so a refusal ends the
        // wait at once and the next check prints it.
        QVERIFY(QTest::qWaitFor([&] { return tablet.contains("\r\n\r\n"); }, kCloudBudgetMs));
        QVERIFY2(tablet.startsWith("HTTP/1.1 100 Continue\r\n\r\n"), tablet.constData());
        // Exactly the two bytes that Content-Length promised; the request is complete from here
        // on.
        next->write("{}");
        QVERIFY(refreshed.isEmpty());
        // The return value is the number of answers let go: one, so the refresh had a single
        // request waiting at the cloud.
        QCOMPARE(cloud.releaseAnswers(), 1);
        // Awaited only after the release. Until then the test claims that the request was taken,
        // not that it was answered alongside the refresh.
        QVERIFY(QTest::qWaitFor([&] { return tablet.endsWith('}'); }, kCloudBudgetMs));
        // The buffer starts with the "100 Continue" block; skipping past its blank line, four
        // bytes, leads to the status line of the real answer.
        QVERIFY2(tablet.mid(tablet.indexOf("\r\n\r\n") + 4).startsWith("HTTP/1.1 200"), tablet.constData());
        // No order was stored, so there is nothing to release, and the answer is still a plain
        // 200.
        QVERIFY(tablet.endsWith("{\"released\":0}"));
        QVERIFY(QTest::qWaitFor([&] { return refreshed.contains("\"refreshed\""); }, kCloudBudgetMs));
        QVERIFY(refreshed.startsWith("HTTP/1.1 200"));
    }

    // A refresh over the tablet's pinned TLS: every resource that arrives replaces its file,
    // every other one is listed as unavailable with a note, and the routes serve the files with
    // their age.
    void refreshAndSnapshots()
    {
        test::TempAppData data;
        // Declared before the edge, so the clock function that reads it stays valid until the edge
        // has been destroyed.
        QDateTime now(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
        Clock::setForTesting([&now] { return now; });
        FakeCloud cloud;
        cloud.on("GET", QStringLiteral("tables"), FakeAnswer::json(200, Json{{"body", Json::array()}}));
        // The redirect's target is looked up again further down, to prove that it was not asked
        // for.
        cloud.on("GET", QStringLiteral("printers"),
                 FakeAnswer::json(302, Json::object()).withHeader("Location", cloud.baseUrl().toUtf8() + "/x"));
        // Status 200 with a page in place of JSON, as a Wi-Fi login gives: the status alone must
        // not let this replace a stored file.
        cloud.on("GET", QStringLiteral("sync/products"),
                 FakeAnswer::text(200, "<html>Sign in to the Wi-Fi</html>", "text/html"));
        // Valid JSON with status 200, but the list sits under "data" instead of "body", so it
        // counts as having no body.
        cloud.on("GET", QStringLiteral("sync/categories"), FakeAnswer::json(200, Json{{"data", Json::array()}}));
        cloud.on("GET", QStringLiteral("edge/menu"), FakeAnswer::wrapped(Json{{"id", 1}, {"products", Json::array()}}));
        cloud.on("GET", QStringLiteral("edge/waiters"), FakeAnswer::empty(204));
        CloudEdge edge(dumpJson(cloudConfig(cloud).toJson()));

        Answer answer = edge.call("POST", QStringLiteral("/edge/v1/refresh"));
        QCOMPARE(answer.status, 200);
        // Both lists keep the order of the resources and use their short names, "products" rather
        // than "sync/products". The status is 200 even though four of the six failed.
        QCOMPARE(answer.body, QByteArray(R"({"refreshed":["tables","menu"],"unavailable":["printers","products","categories","waiters"]})"));
        const QByteArray log = cloudLog();
        for (const char *note : {"edge: printers fetch returned 302", "edge: products fetch had no body",
                                 "edge: categories fetch had no body", "edge: waiters fetch returned 204"}) {
            QVERIFY2(log.contains(note), note);
        }
        const auto tables = cloud.requestsTo("GET", QStringLiteral("tables")).at(0);
        // The branch goes out twice: as a plain branch_id and as filters[branch_id], whose
        // brackets travel encoded as %5B and %5D.
        QCOMPARE(tables.queryValue(QStringLiteral("branch_id")), QStringLiteral("5"));
        QVERIFY(tables.rawQuery.contains("filters%5Bbranch_id%5D=5"));
        const auto menu = cloud.requestsTo("GET", QStringLiteral("edge/menu")).at(0);
        // Unlike the tables, the menu is asked for with the edge token and without a query, so the
        // request names no branch in its address.
        QVERIFY(!menu.hasHeader("authorization"));
        QCOMPARE(menu.header("x-edge-token"), QByteArray("et"));
        QVERIFY(menu.rawQuery.isEmpty());
        QVERIFY(cloud.requestsTo("GET", QStringLiteral("x")).empty());

        // 90,700 ms is 90.7 seconds, and the age expected below is 90: part seconds are cut off,
        // not rounded up to 91.
        now = now.addMSecs(90700);
        answer = edge.call("GET", QStringLiteral("/edge/v1/snapshot/menu"));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray(R"({"resource":"menu","branch_id":5,"fetched_at":"2026-12-15T12:00:00.000Z",)"
                                         R"("age_seconds":90,"data":{"id":1,"products":[]}})"));
        // An empty list is a proper result: it was stored and is served, unlike a resource that
        // did not arrive.
        QVERIFY(answerJson(edge.call("GET", QStringLiteral("/edge/v1/snapshot/tables")))["data"] == Json::array());
        // Both of the next two answers are 404, and only the body tells them apart: a known
        // resource with no file yet, or a name that is no resource at all.
        answer = edge.call("GET", QStringLiteral("/edge/v1/snapshot/printers"));
        QCOMPARE(answer.status, 404);
        QCOMPARE(answer.body, QByteArray(R"({"error":"no_snapshot","resource":"printers"})"));
        answer = edge.call("GET", QStringLiteral("/edge/v1/snapshot/orders"));
        QCOMPARE(answer.status, 404);
        QCOMPARE(answer.body, QByteArray(R"({"error":"unknown_resource"})"));

        // A snapshot of another branch is never served.
        Json foreign = *parseJson(*readDeviceFile(EdgePaths::snapshotFile(QStringLiteral("tables"))));
        // Only the branch number changes, so the refusal below can come from nothing but the
        // mismatch with branch 5.
        foreign["branch_id"] = 4;
        writeEdgeFile(EdgePaths::snapshotFile(QStringLiteral("tables")), dumpJson(foreign));
        QCOMPARE(edge.call("GET", QStringLiteral("/edge/v1/snapshot/tables")).status, 404);
        QVERIFY(cloudLog().contains("edge: discarding tables snapshot from another branch"));

        // The cloud out of reach: everything unavailable, the stored snapshots kept.
        cloud.stopListening();
        // The refresh itself still succeeds with 200; the failure shows only in its list, where
        // all six resources now stand.
        answer = edge.call("POST", QStringLiteral("/edge/v1/refresh"));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answerJson(answer)["unavailable"].size(), std::size_t(6));
        // The menu fetched before the outage is still served, so a failed fetch does not touch the
        // stored file.
        QCOMPARE(edge.call("GET", QStringLiteral("/edge/v1/snapshot/menu")).status, 200);
        QVERIFY(cloudLog().contains("edge: menu fetch unavailable (connectionError)"));
    }

    // Without an edge token the menu and the waiters are not asked for at all.
    void refreshWithoutEdgeToken()
    {
        test::TempAppData data;
        FakeCloud cloud;
        // The two resources that need the edge token are left unscripted; the count of four
        // requests below shows that they were not tried.
        for (const char *path : {"tables", "printers", "sync/products", "sync/categories"}) {
            cloud.on("GET", QString::fromLatin1(path), FakeAnswer::wrapped(Json::array()));
        }
        CloudEdge edge(dumpJson(cloudConfig(cloud, false).toJson()));
        const Answer answer = edge.call("POST", QStringLiteral("/edge/v1/refresh"));
        QCOMPARE(answer.body, QByteArray(R"({"refreshed":["tables","printers","products","categories"],"unavailable":["menu","waiters"]})"));
        QCOMPARE(cloud.requests().size(), std::size_t(4));
        QVERIFY(cloudLog().contains("edge: menu needs the Edge credential, which is not configured"));
        // The live order of a table depends on the same token, and without it the tablet is told
        // that the cloud is unavailable.
        QCOMPARE(edge.call("GET", QStringLiteral("/edge/v1/tables/3/active-order")).body,
                 QByteArray(R"({"error":"cloud_unavailable"})"));
    }

    void activeOrderRelay_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("cloudStatus"); // 0: the cloud is not asked
        QTest::addColumn<QByteArray>("cloudBody");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The relay takes the wrapper off: {"body":{"id":9}} from the cloud reaches the tablet as
        // {"id":9}, under the cloud's own status.
        QTest::newRow("order") << QByteArray("GET") << "/edge/v1/tables/3/active-order" << 200
                               << QByteArray(R"({"body":{"id":9}})") << 200 << QByteArray(R"({"id":9})");
        // Only what is under "body" is passed on; the cloud's "message" beside it is dropped.
        QTest::newRow("404 passed on") << QByteArray("GET") << "/edge/v1/tables/3/active-order" << 404
                                       << QByteArray(R"({"body":{"reason":"none"},"message":"x"})") << 404
                                       << QByteArray(R"({"reason":"none"})");
        // A body that cannot be read becomes an empty object, while the status 200 stays as the
        // cloud gave it.
        QTest::newRow("not JSON") << QByteArray("GET") << "/edge/v1/tables/3/active-order" << 200
                                  << QByteArray("<html>") << 200 << QByteArray("{}");
        QTest::newRow("conflict passed on") << QByteArray("GET") << "/edge/v1/tables/3/active-order" << 409
                                            << QByteArray(R"({"body":{"id":9}})") << 409 << QByteArray(R"({"id":9})");
        // Both "abc" and 0 are turned away by the edge itself, so a table number has to be numeric
        // and above zero before the cloud is asked.
        QTest::newRow("table abc") << QByteArray("GET") << "/edge/v1/tables/abc/active-order" << 0 << QByteArray()
                                   << 404 << QByteArray(R"({"error":"not_found"})");
        QTest::newRow("table 0") << QByteArray("GET") << "/edge/v1/tables/0/active-order" << 0 << QByteArray() << 404
                                 << QByteArray(R"({"error":"not_found"})");
        // The path is right but the method is not, and that too is answered as not found, without
        // asking the cloud.
        QTest::newRow("POST") << QByteArray("POST") << "/edge/v1/tables/3/active-order" << 0 << QByteArray() << 404
                              << QByteArray(R"({"error":"not_found"})");
    }
    void activeOrderRelay()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, cloudStatus);
        QFETCH(QByteArray, cloudBody);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        test::TempAppData data;
        FakeCloud cloud;
        cloud.on("GET", QStringLiteral("edge/tables/3/active-order"),
                 FakeAnswer::text(cloudStatus == 0 ? 500 : cloudStatus, cloudBody, "application/json"));
        CloudEdge edge(dumpJson(cloudConfig(cloud).toJson()));
        const Answer answer = edge.call(method, path);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.body, body);
        // Checked for every row, the refusals included: no answer of this route may be kept by a
        // cache.
        QCOMPARE(answer.cacheControl, QByteArray("no-store"));
        QCOMPARE(cloud.requests().size(), std::size_t(cloudStatus == 0 ? 0 : 1));
        if (cloudStatus != 0) {
            QVERIFY(!cloud.lastRequest().hasHeader("authorization"));
        }
    }

    // Every cloud answer to a push becomes the order's state, over the tablet's pinned TLS.
    void pushOutcomes_data()
    {
        QTest::addColumn<bool>("round");
        QTest::addColumn<int>("cloudStatus");
        QTest::addColumn<QByteArray>("cloudBody");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("lastError"); // empty: none
        QTest::addColumn<int>("lastErrorStatus"); // 0: none
        QTest::newRow("confirmed") << false << 201
                                   << QByteArray(R"({"body":{"order_id":77,"reference_no":"E-77","total":{"amount":12}}})")
                                   << "confirmed" << "" << 0;
        // A 422 is about the order's content, which sending again would not change, so the order
        // ends as rejected with the cloud's own message.
        QTest::newRow("refused content") << false << 422 << QByteArray(R"({"message":"Unknown product"})") << "rejected"
                                         << "Unknown product" << 422;
        // A server failure says nothing about the order, so it stays queued for a later drain and
        // keeps the message and status for display.
        QTest::newRow("cloud failed") << false << 500 << QByteArray(R"({"message":"Down"})") << "queued" << "Down" << 500;
        // The same 409 has two readings. For an order it leaves the order queued, with
        // "unavailable" standing in for the missing message; for a round it is a final rejection.
        QTest::newRow("409 to an order") << false << 409 << QByteArray("{}") << "queued" << "unavailable" << 409;
        QTest::newRow("409 to a round") << true << 409 << QByteArray("{}") << "rejected" << "" << 409;
        // A success status without the wrapped body gives no order number to record, so the order
        // is not confirmed. 201 is no error either, hence no error status.
        QTest::newRow("201 without body") << false << 201 << QByteArray(R"({"id":1})") << "queued" << "unavailable" << 0;
        QTest::newRow("portal page") << false << 200 << QByteArray("<html>Sign in</html>") << "queued" << "unavailable" << 0;
        // A redirect is not followed here either; the order waits and, unlike the 200 above, the
        // status is recorded.
        QTest::newRow("redirect") << false << 302 << QByteArray("{}") << "queued" << "unavailable" << 302;
        // A 403 concerns this edge rather than the order, so the order is blocked and not
        // rejected. The text is the edge's own, as the cloud sent none.
        QTest::newRow("edge refused") << false << 403 << QByteArray("{}") << "blocked" << "the cloud refused this Edge" << 403;
    }
    void pushOutcomes()
    {
        QFETCH(bool, round);
        QFETCH(int, cloudStatus);
        QFETCH(QByteArray, cloudBody);
        QFETCH(QString, state);
        QFETCH(QString, lastError);
        QFETCH(int, lastErrorStatus);
        test::TempAppData data;
        FakeCloud cloud;
        FakeAnswer answer = FakeAnswer::text(cloudStatus, cloudBody, "application/json");
        // Gives the 302 a real target, so a client that followed redirects would show up in the
        // request count.
        if (cloudStatus == 302) {
            answer.withHeader("Location", cloud.baseUrl().toUtf8() + "/elsewhere");
        }
        // A round is posted under its parent's uuid, B, while the order being pushed is A.
        cloud.on("POST", round ? QStringLiteral("edge/orders/%1/rounds").arg(kQueueUuidB) : QStringLiteral("edge/orders"), answer);
        Json config = cloudConfig(cloud).toJson();
        // Added to the JSON rather than to the parsed configuration. An order's body carries it as
        // register_id; a round's body does not.
        config["register_id"] = 2;
        CloudEdge edge(dumpJson(config));
        // The parent B is not in the store, so a round must be pushed without its parent being
        // found locally.
        edge.runtime->orders->save(queuedOrder(kQueueUuidA, 1, round ? std::optional<QString>(kQueueUuidB) : std::nullopt));

        const Answer drained = edge.call("POST", QStringLiteral("/edge/v1/queue/drain"));
        QCOMPARE(drained.status, 200);
        QVERIFY(answerJson(drained)["attempted"] == Json(1));
        const EdgeOrder order = *edge.runtime->orders->find(kQueueUuidA);
        QCOMPARE(edgeOrderSyncStateName(order.state), state);
        // No error and an empty one compare alike here, as do no status and 0, which lets the rows
        // write "none" as plain values.
        QCOMPARE(order.lastError.value_or(QString()), lastError);
        QCOMPARE(order.lastErrorStatus.value_or(0), lastErrorStatus);
        // The attempt is counted whatever the outcome, a confirmed push included.
        QCOMPARE(order.attempts, 1);
        // The file must match the order in memory byte for byte, which proves that the outcome was
        // written to disk before the drain answered.
        QCOMPARE(*readDeviceFile(EdgePaths::orderFile(kQueueUuidA)), dumpJson(order.toJson()));
        if (state == QLatin1String("confirmed")) {
            QCOMPARE(order.cloudOrderId, 77);
            QCOMPARE(order.referenceNo, QStringLiteral("E-77"));
            QVERIFY(order.confirmedAt.has_value());
        }
        QCOMPARE(cloud.requests().size(), std::size_t(1));
        const auto &request = cloud.lastRequest();
        QCOMPARE(request.header("x-edge-token"), QByteArray("et"));
        QCOMPARE(request.header("x-tenant"), QByteArray("crv"));
        QCOMPARE(request.header("x-corvane-client"), QByteArray("edge"));
        QVERIFY(!request.hasHeader("authorization"));
        if (round) {
            // The round sends its own uuid as round_uuid and names its parent only in the path;
            // type, register and time of placing are left out.
            QCOMPARE(request.body, QByteArray(R"({"round_uuid":")" + kQueueUuidA.toLatin1()
                                              + R"(","table_id":4,"items":[{"product_id":11,"qty":2,"note":"no onions"}]})"));
        } else {
            // Keys are compared as text, so their order is part of the check.
            QCOMPARE(request.body, QByteArray(R"({"uuid":")" + kQueueUuidA.toLatin1()
                                              + R"(","register_id":2,"type":"dine_in","submit_action":"send_to_kitchen",)"
                                                R"("placed_at":"2026-12-15T12:01:00.000Z","table_id":4,)"
                                                R"("items":[{"product_id":11,"qty":2,"note":"no onions"}]})"));
        }
    }

    // A round's parent goes into the path as one segment whatever it holds.
    void roundPathIsOneSegment_data()
    {
        // Each row pairs a parent with the path it must give. In the last one, "a/b?c#d" becomes
        // "a%2Fb%3Fc%23d", so neither the slash, the question mark nor the hash can end the
        // segment.
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("path");
        QTest::newRow("uuid") << kQueueUuidB << QStringLiteral("/edge/orders/%1/rounds").arg(kQueueUuidB);
        QTest::newRow("climbing") << ".." << "/edge/orders/%2E%2E/rounds";
        QTest::newRow("dot") << "." << "/edge/orders/%2E/rounds";
        QTest::newRow("slash and query") << "a/b?c#d" << "/edge/orders/a%2Fb%3Fc%23d/rounds";
    }
    void roundPathIsOneSegment()
    {
        QFETCH(QString, parent);
        QFETCH(QString, path);
        QCOMPARE(EdgeCloudOrders::roundPath(parent), path);
        // What leaves is what was made: nothing decodes the segment on the way.
        FakeCloud cloud;
        // Matches by prefix because the rest of the path differs with every row; the exact path is
        // compared from the recorded request.
        cloud.onPrefix("POST", QStringLiteral("edge/orders/"), [](const test::RecordedRequest &) {
            return FakeAnswer::wrapped(201, Json{{"order_id", 1}});
        });
        EdgeCloudOrders orders(cloudConfig(cloud), EdgeCloudClients::withTimeLimits(kCloudTestLimits));
        const EdgePushResult result = test::await(orders.push(queuedOrder(kQueueUuidA, 1, parent)));
        if (parent.contains(QLatin1Char('.'))) {
            // The network layer would send "%2E" as ".": a dot segment is never sent at all.
            QCOMPARE(result.outcome, EdgePushOutcome::unavailable);
            // The push is reported as unavailable, like a failed connection, with the reason in
            // its message instead of an exception.
            QCOMPARE(result.message, QStringLiteral("invalidPath"));
            QVERIFY(cloud.requests().empty());
        } else {
            QCOMPARE(cloud.lastRequest().path, "/crv/api/v1" + path.toUtf8());
        }
    }

    // A drain stops at the first refusal of this edge; a release puts the refused order back.
    void drainStopsAtABlockedOrder()
    {
        test::TempAppData data;
        FakeCloud cloud;
        cloud.on("POST", QStringLiteral("edge/orders"), FakeAnswer::refused(403, "Edge revoked"));
        CloudEdge edge(dumpJson(cloudConfig(cloud).toJson()));
        EdgeOrderStore &store = *edge.runtime->orders;
        // Saved with rising minutes: the drain goes by age, so A is sent first and meets the
        // refusal.
        store.save(queuedOrder(kQueueUuidA, 1));
        store.save(queuedOrder(kQueueUuidB, 2));
        store.save(queuedOrder(kQueueUuidC, 3));

        Answer answer = edge.call("POST", QStringLiteral("/edge/v1/queue/drain"));
        QCOMPARE(answer.status, 200);
        // One attempt out of three orders. stopped_early appears because orders were left behind;
        // the answer of a drain with nothing to do lacks that key.
        QCOMPARE(answer.body, QByteArray(R"({"attempted":1,"confirmed":0,"rejected":0,"blocked":1,"unavailable":0,"stopped_early":true})"));
        QCOMPARE(store.find(kQueueUuidA)->lastError, QStringLiteral("Edge revoked"));
        // No attempt is charged to orders the drain did not get to, and they stay queued.
        QCOMPARE(store.find(kQueueUuidB)->attempts, 0);
        QCOMPARE(store.find(kQueueUuidC)->state, EdgeOrderSyncState::queued);
        QVERIFY(cloudLog().contains("edge: drain finished — {attempted: 1, confirmed: 0, rejected: 0, blocked: 1, "
                                    "unavailable: 0, stopped_early: true}"));

        answer = edge.call("GET", QStringLiteral("/edge/v1/queue"));
        // A has left the queue for "blocked", so two orders remain queued, and the oldest is now B
        // from 12:02, not A from 12:01.
        QCOMPARE(answer.body, QByteArray(R"({"branch_id":5,"can_push":true,"draining":false,)"
                                         R"("counts":{"local":0,"queued":2,"pushing":0,"confirmed":0,"rejected":0,"blocked":1},)"
                                         R"("queued":2,"oldest_queued_at":"2026-12-15T12:02:00.000Z","foreign_held_back":0})"));
        QCOMPARE(edge.call("POST", QStringLiteral("/edge/v1/queue/retry-blocked")).body, QByteArray(R"({"released":1})"));
        QCOMPARE(store.find(kQueueUuidA)->state, EdgeOrderSyncState::queued);
        // The release clears the old refusal too, so a queued order does not go on showing an
        // error.
        QCOMPARE(store.find(kQueueUuidA)->lastError, std::nullopt);
        // Asking again is harmless: with nothing blocked the count is 0.
        QCOMPARE(edge.call("POST", QStringLiteral("/edge/v1/queue/retry-blocked")).body, QByteArray(R"({"released":0})"));
        QCOMPARE(edge.call("POST", QStringLiteral("/edge/v1/queue/elsewhere")).status, 404);
    }

    // An answer lost on the way leaves the order queued; the next drain sends the same uuid, and
    // the cloud's deduplication makes it one order.
    void lostAnswersAreSentAgainUnderTheSameUuid()
    {
        test::TempAppData data;
        FakeCloud cloud;
        cloud.on("POST", QStringLiteral("edge/orders"), FakeAnswer::wrapped(201, Json{{"order_id", 5}}));
        // Drops answers, not requests: the cloud has the order while the edge has no way of
        // knowing it.
        cloud.spoil("POST", test::wholePath(QStringLiteral("edge/orders")), test::LinkFault::dropAnswer, 3);
        CloudEdge edge(dumpJson(cloudConfig(cloud).toJson()));
        edge.runtime->orders->save(queuedOrder(kQueueUuidA, 1));
        QVERIFY(answerJson(edge.call("POST", QStringLiteral("/edge/v1/queue/drain")))["unavailable"] == Json(1));
        EdgeOrder order = *edge.runtime->orders->find(kQueueUuidA);
        QCOMPARE(order.state, EdgeOrderSyncState::queued);
        QCOMPARE(order.attempts, 1);
        QVERIFY(order.lastError.has_value());
        // No answer came, so there is an error text but no status to go with it.
        QCOMPARE(order.lastErrorStatus, std::nullopt);

        // Drains until the order is confirmed. The check inside bounds the loop: it fails once
        // five attempts have been made without success.
        while (answerJson(edge.call("POST", QStringLiteral("/edge/v1/queue/drain")))["confirmed"] != Json(1)) {
            QVERIFY(edge.runtime->orders->find(kQueueUuidA)->attempts < 5);
        }
        for (const auto &request : cloud.requests()) {
            // Covers the requests whose answers were lost as well; a fresh uuid on any of them
            // would make a second order at the cloud.
            QCOMPARE(jsonString(request.json(), "uuid"), kQueueUuidA);
        }
    }

    // A push of one order sends it in any state but confirmed, a rejected one included; a local
    // order is queued first.
    void pushOneSendsAnyStateButConfirmed()
    {
        test::TempAppData data;
        FakeCloud cloud;
        cloud.on("POST", QStringLiteral("edge/orders"), FakeAnswer::wrapped(201, Json{{"order_id", 8}}));
        const EdgeBranchConfig config = cloudConfig(cloud);
        // Works on the store and the queue directly, without an edge or its routes, so the outcome
        // of a push can be read as a value.
        EdgeOrderStore store = EdgeOrderStore::load(5);
        const QDateTime now(QDate(2026, 12, 15), QTime(13, 0), Qt::UTC);
        QObject storeOwner;
        // The store and its owner are declared before the queue and therefore outlive it. The
        // cloud and the clock are passed in as functions, which fixes the time at 13:00.
        EdgeQueue queue(
            store, &storeOwner, config,
            [](const EdgeBranchConfig &c) { return std::make_unique<EdgeCloudOrders>(c, EdgeCloudClients::withTimeLimits(kCloudTestLimits)); },
            [now] { return now; });
        EdgeOrder rejected = queuedOrder(kQueueUuidA, 1);
        rejected.state = EdgeOrderSyncState::rejected;
        store.save(rejected);
        EdgeOrder local = queuedOrder(kQueueUuidB, 2);
        local.state = EdgeOrderSyncState::local;
        store.save(local);

        // The upper-case uuid must find the order stored in lower case.
        QCOMPARE(test::await(queue.pushOne(kQueueUuidA.toUpper())), EdgePushOutcome::confirmed);
        QCOMPARE(test::await(queue.pushOne(kQueueUuidB)), EdgePushOutcome::confirmed);
        // The local order had no queue time of its own. Finding 13:00 here shows that it was
        // queued first, by the queue's clock, and then sent.
        QCOMPARE(store.find(kQueueUuidB)->queuedAt, now);
        QCOMPARE(store.find(kQueueUuidB)->confirmedAt, now);
        QCOMPARE(cloud.requests().size(), std::size_t(2));
        QCOMPARE(test::await(queue.pushOne(kQueueUuidB)), EdgePushOutcome::confirmed); // nothing sent
        // An unknown uuid gives no outcome at all, which keeps it apart from a push that failed.
        QCOMPARE(test::await(queue.pushOne(kQueueUuidC)), std::nullopt);
        QCOMPARE(cloud.requests().size(), std::size_t(2));
        // The flag is static, shared by every queue in the process, so one left set would be seen
        // by later cases too.
        QVERIFY(!EdgeQueue::isDraining());
    }

    void drainsThatDoNothing()
    {
        test::TempAppData data;
        FakeCloud cloud;
        {
            // Lives in a scope of its own, so this edge is gone before the next one starts on the
            // same folder with another configuration.
            CloudEdge edge(dumpJson(cloudConfig(cloud).toJson()));
            const Answer answer = edge.call("POST", QStringLiteral("/edge/v1/queue/drain"));
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.body, QByteArray(R"({"attempted":0,"confirmed":0,"rejected":0,"blocked":0,"unavailable":0})"));
            QVERIFY(cloudLog().contains("edge: draining 0 order(s)"));
            // With nothing queued the key is there, but its value is null.
            QVERIFY(answerJson(edge.call("GET", QStringLiteral("/edge/v1/queue")))["oldest_queued_at"] == Json());
        }
        CloudEdge edge(dumpJson(cloudConfig(cloud, false).toJson()));
        edge.runtime->orders->save(queuedOrder(kQueueUuidA, 1));
        const Answer answer = edge.call("POST", QStringLiteral("/edge/v1/queue/drain"));
        // Refused as a whole, before any order is tried: the answer keeps the usual counters at
        // zero and adds the reason. The empty drain above was a normal 200.
        QCOMPARE(answer.status, 409);
        QCOMPARE(answer.body, QByteArray(R"({"skipped":true,"reason":"no_edge_credential","attempted":0,"confirmed":0,)"
                                         R"("rejected":0,"blocked":0,"unavailable":0})"));
        // Counts for both edges of this case, as they share the one cloud.
        QVERIFY(cloud.requests().empty());
    }

    // The whole road against the sample restaurant: six snapshots refreshed and served with
    // their age, a table's order read live, and an order kept across a restart.
    void sampleRestaurant()
    {
        test::TempAppData data;
        test::SampleRestaurant restaurant;
        FakeCloud cloud;
        restaurant.serveOn(cloud);
        // Outside the inner scope, so it can be compared with what the restarted edge loads.
        EdgeOrder order;
        {
            CloudEdge edge(test::SampleRestaurant::edgeBranchConfig(cloud, 1));
            Answer answer = edge.call("POST", QStringLiteral("/edge/v1/refresh"));
            QCOMPARE(answer.body, QByteArray(R"({"refreshed":["tables","printers","products","categories","menu","waiters"],"unavailable":[]})"));
            const Json menu = answerJson(edge.call("GET", QStringLiteral("/edge/v1/snapshot/menu")));
            QCOMPARE(menu["data"]["products"].size(), std::size_t(restaurant.productCount()));
            QVERIFY(menu["age_seconds"].is_number_integer());
            // The first "data" belongs to the snapshot answer, the second to the list the cloud
            // sent, which is stored as it came.
            const Json tables = answerJson(edge.call("GET", QStringLiteral("/edge/v1/snapshot/tables")))["data"]["data"];
            QVERIFY(!tables.empty());
            answer = edge.call("GET", QStringLiteral("/edge/v1/tables/%1/active-order").arg(tables[0]["id"].get<qint64>()));
            // The table has no open order in the sample, and the cloud's 404 is passed on.
            QCOMPARE(answer.status, 404);

            order.uuid = QStringLiteral("3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e");
            order.branchId = 1;
            order.type = QStringLiteral("dine_in");
            order.placedAt = Clock::now().toUTC();
            order.items = {EdgeOrderItem{1, 2, std::nullopt, false, Json::object()}};
            // The returned order is kept rather than the one passed in, because it is the one the
            // restarted edge has to match in full.
            order = edge.runtime->orders->save(order);
        }
        // The first edge has been destroyed by now, so whatever this store knows can only have
        // come from disk.
        CloudEdge restarted(test::SampleRestaurant::edgeBranchConfig(cloud, 1));
        EdgeOrderStore &store = *restarted.runtime->orders;
        QCOMPARE(store.find(order.uuid), order);

        // Pushed, the order is the sample's; pushed again (an answer that never came), it is the
        // same order.
        store.enqueue(order, Clock::now());
        QVERIFY(answerJson(restarted.call("POST", QStringLiteral("/edge/v1/queue/drain")))["confirmed"] == Json(1));
        const EdgeOrder confirmed = *store.find(order.uuid);
        QVERIFY(confirmed.cloudOrderId && confirmed.referenceNo && confirmed.serverTotal);
        EdgeOrder again = confirmed;
        // Puts a confirmed order back by hand to stand for a lost answer: the cloud has it, the
        // edge believes it does not.
        again.state = EdgeOrderSyncState::queued;
        store.save(again);
        restarted.call("POST", QStringLiteral("/edge/v1/queue/drain"));
        // The same cloud order number after a second push means that the uuid was recognised and
        // no second order was made.
        QCOMPARE(store.find(order.uuid)->cloudOrderId, confirmed.cloudOrderId);
    }
};

// The generated .moc file is included after this because the Q_OBJECT class is declared in a
// source file, not in a header.
CORVANE_TEST_MAIN(TestEdgeCloud, QGuiApplication)
#include "test_edge_cloud.moc"
