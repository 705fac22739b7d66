/*
 * Runs a real edge inside the test process and talks to it over TLS on the loopback address, then
 * compares statuses, exact bodies and headers, and the state left in the edge's objects and files.
 * A test first makes a temporary data folder, starts an edge in it, builds a tablet client from
 * the edge's pin and port, and pairs it where a token is needed. Requests that need exact bytes, a
 * chosen source address or an unfinished body go through raw TLS sockets instead. Restart tests
 * drop the edge and start another in the same folder, so what survives must have come from the
 * files.
 */
#include "core/clock.h"
#include "core/diagnostics.h"
#include "edge/edge_entrypoint.h"
#include "edge/edge_paths.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "edge_tablet.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include <functional>

using namespace corvane;
using test::Answer;
using test::Tablet;
using test::bearer;

namespace {

// A budget for a failure only: each wait ends as soon as its condition holds.
constexpr int kServerBudgetMs = 120'000;

// Joins the text without escaping, so `code` must need none. errorBody("not_found") gives
// {"error":"not_found"} with no blanks, and the tests compare it byte for byte with what the edge
// sends.
QByteArray errorBody(const char *code)
{
    return QByteArray("{\"error\":\"") + code + "\"}";
}

// Sends `request` as it is over TLS (no client library to tidy its path), from the loopback
// address `from` when one is given, and gives what comes back until the edge closes or `done`
// holds.
QByteArray rawExchange(quint16 port, const QByteArray &request,
                       const std::function<bool(const QByteArray &)> &done = {}, const QHostAddress &from = {})
{
    QSslSocket peer;
    // The handshake is only a way in here, so certificate errors are waved through; checking the
    // pin is the Tablet client's work. ignoreSslErrors() has to be called from within the signal,
    // and the connection has to stand before the handshake starts.
    QObject::connect(&peer, &QSslSocket::sslErrors, &peer, [&peer] { peer.ignoreSslErrors(); });
    if (!from.isNull() && !peer.bind(from)) {
        return {};
    }
    peer.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // This wait blocks the thread without running its event loop. A handshake that fails gives an
    // empty answer, which statusAndBody() turns into status 0.
    if (!peer.waitForEncrypted(kServerBudgetMs)) {
        return {};
    }
    peer.write(request);
    // readAll() empties the socket, so the pieces are gathered here and `done` is asked about the
    // whole answer so far, not about the last piece.
    QByteArray received;
    (void)QTest::qWaitFor(
        [&] {
            received += peer.readAll();
            // Without `done` the exchange ends only when the edge closes the connection, so such a
            // request should carry "Connection: close"; otherwise it lasts until the budget runs
            // out or the edge drops it.
            return (done && done(received)) || peer.state() == QAbstractSocket::UnconnectedState;
        },
        kServerBudgetMs);
    // Picks up bytes that came in between the last read and the end of the wait. After a timeout
    // the caller gets whatever had arrived and has to judge it itself.
    return received + peer.readAll();
}

// The status and the body of a whole answer.
std::pair<int, QByteArray> statusAndBody(const QByteArray &answer)
{
    // For "HTTP/1.1 401 Unauthorized" the second piece between blanks is 401, and the body starts
    // four bytes after the blank line is found. The body is taken raw, with no decoding of chunks.
    // An empty answer gives status 0 and an empty body.
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return {answer.split(' ').value(1).toInt(), end >= 0 ? answer.mid(end + 4) : QByteArray()};
}

} // namespace

// Qt Test calls a slot once per row of its _data slot, and each row builds its own folder and
// edge, so rows share no edge state. What they do share is process-wide: the clock and the
// diagnostics, which cleanup() resets.
class TestEdgeServer : public QObject {
    Q_OBJECT
    // The diagnostics log is pointed at the application-support folder of the moment: a
    // temporary one for the whole program, so no run writes into the user's own folder.
    test::TempAppData diagnosticsFolder;

private:
    // Starts an edge in the current application-support folder, so the caller must have made its
    // TempAppData first. Port 0 lets the system pick a free port, which keeps parallel runs apart;
    // boundPort() then tells which one it was.
    static std::unique_ptr<EdgeRuntime> start(bool configured)
    {
        if (configured) {
            // The tenant, branch and register given here come back in the "branch" row of
            // dispatch(), whose exact comparison also shows that neither token is handed to a
            // tablet.
            writeEdgeFile(EdgePaths::branchConfigFile(),
                          R"({"tenant_slug":"crv","branch_id":3,"cloud_token":"ct","edge_token":"et","register_id":2})");
        }
        auto edge = startEdge(EdgeRequest{0});
        // QVERIFY returns from its function without a value, so it cannot be used in a helper that
        // returns something; qFatal stops the program instead of letting the callers dereference
        // an empty port.
        if (!edge->server->boundPort()) {
            qFatal("edge did not bind");
        }
        return edge;
    }

    // Both values are read from the running edge. After a restart the port may differ, so a test
    // that goes on calling the new edge makes a new tablet.
    static Tablet tabletFor(const EdgeRuntime &edge)
    {
        return Tablet(edge.tls.pin, *edge.server->boundPort());
    }

    // May be called more than once with the same client: each call adds a device with a token of
    // its own, which the restart test uses to stand for two tablets.
    static QString pair(EdgeRuntime &edge, Tablet &tablet) { return test::pairTablet(edge, tablet); }

private slots:
    // A skip in initTestCase() skips the tests of the whole class, so a build without TLS reports
    // a skip instead of a failed handshake in each row.
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl()) {
            QSKIP("no TLS backend");
        }
    }
    // Runs after each row, also after one that failed and returned early. claimFlow() installs a
    // clock that refers to its own local variable, so it must not outlive that test.
    void cleanup()
    {
        Clock::setForTesting({});
        Diagnostics::resetForTesting();
    }

    // Together the rows fix an order of checks: a missing or bad token is 401 first, then a route
    // that does not exist is 404, and then a route that needs a branch is 409 when none is
    // configured. Health read with GET is the one that answers 200 without a token.
    void dispatch_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("authorization"); // "$device": a paired device's bearer token
        QTest::addColumn<bool>("configured");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // empty: not compared
        const QByteArray none;
        const QByteArray device = "$device";
        // The whole body is compared, key order, version and build included, so a change of any of
        // these has to be made here too.
        QTest::newRow("health") << QByteArray("GET") << "/edge/v1/health" << none << false << 200
                                << QByteArray(R"({"service":"corvane-edge","status":"ok","api":"edge/v1",)"
                                              R"("protocol":1,"version":"1.0.0","build":8})");
        // The query plays no part in finding the route. The body is left out because the row
        // before has fixed it.
        QTest::newRow("health with query") << QByteArray("GET") << "/edge/v1/health?x=1" << none << false << 200
                                           << QByteArray();
        // Health is open by method and path together: with POST the same path asks for a token
        // first, and a paired tablet then learns that there is no such route.
        QTest::newRow("POST health without token") << QByteArray("POST") << "/edge/v1/health" << none << false
                                                   << 401 << errorBody("unauthorized");
        QTest::newRow("POST health with token") << QByteArray("POST") << "/edge/v1/health" << device << false << 404
                                                << errorBody("not_found");
        // The trailing slash makes it another path. The token is sent so that the row reaches the
        // 404 and does not stop at 401.
        QTest::newRow("health trailing slash") << QByteArray("GET") << "/edge/v1/health/" << device << false << 404
                                               << errorBody("not_found");
        QTest::newRow("GET claim") << QByteArray("GET") << "/edge/v1/pair/claim" << none << false << 401
                                   << errorBody("unauthorized");
        QTest::newRow("device/me without token") << QByteArray("GET") << "/edge/v1/device/me" << none << false << 401
                                                 << errorBody("unauthorized");
        QTest::newRow("lower-case scheme") << QByteArray("GET") << "/edge/v1/device/me" << QByteArray("bearer $device")
                                           << false << 401 << errorBody("unauthorized");
        QTest::newRow("nothing after Bearer") << QByteArray("GET") << "/edge/v1/device/me" << QByteArray("Bearer ")
                                              << false << 401 << errorBody("unauthorized");
        // The token itself is a good one, so the refusal can come only from the missing scheme.
        QTest::newRow("token without scheme") << QByteArray("GET") << "/edge/v1/device/me" << QByteArray("$token")
                                              << false << 401 << errorBody("unauthorized");
        QTest::newRow("unknown token") << QByteArray("GET") << "/edge/v1/device/me"
                                       << QByteArray("Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=") << false
                                       << 401 << errorBody("unauthorized");
        QTest::newRow("device/me") << QByteArray("GET") << "/edge/v1/device/me" << device << false << 200
                                   << QByteArray();
        QTest::newRow("branch unconfigured") << QByteArray("GET") << "/edge/v1/branch" << device << false << 409
                                             << errorBody("not_configured");
        // The edge has a branch here, so the 401 cannot be confused with the 409 of an edge
        // without one.
        QTest::newRow("branch without token") << QByteArray("GET") << "/edge/v1/branch" << none << true << 401
                                              << errorBody("unauthorized");
        QTest::newRow("branch") << QByteArray("GET") << "/edge/v1/branch" << device << true << 200 << QByteArray();
        // One answer for these routes while no branch is configured. The order "abc" does not
        // exist and the PUT carries no body, yet the answer is 409, so the configuration is
        // checked before either is looked at.
        for (const auto &[method, path] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"GET", "/edge/v1/snapshot/menu"},
                 {"POST", "/edge/v1/refresh"},
                 {"GET", "/edge/v1/tables/4/active-order"},
                 {"GET", "/edge/v1/staff"},
                 {"POST", "/edge/v1/staff/sign-in"},
                 {"GET", "/edge/v1/orders"},
                 {"PUT", "/edge/v1/orders/abc"},
                 {"GET", "/edge/v1/queue"}}) {
            QTest::addRow("%s %s unconfigured", method, path)
                << QByteArray(method) << QString::fromLatin1(path) << device << false << 409
                << errorBody("not_configured");
        }
        QTest::newRow("orders without token") << QByteArray("GET") << "/edge/v1/orders" << none << false << 401
                                              << errorBody("unauthorized");
        // The path begins with the letters of the staff route but is not one: routes match by
        // whole segments. A match by prefix would give 409 here, as for /edge/v1/staff.
        QTest::newRow("staffroom") << QByteArray("GET") << "/edge/v1/staffroom" << device << false << 404
                                   << errorBody("not_found");
        QTest::newRow("unknown") << QByteArray("GET") << "/elsewhere" << device << true << 404
                                 << errorBody("not_found");
        // (An invalid escape such as "%zz" is refused the same way; the client's URL handling
        // re-escapes it before it leaves, so bytes that are not UTF-8 stand for both here.)
        QTest::newRow("bytes that are not UTF-8") << QByteArray("GET") << "/edge/v1/orders/%ff" << device << true
                                                  << 500 << errorBody("internal");
    }
    // Each row pairs a tablet, also the rows that send no token, so a refusal there happens on an
    // edge that does know a device.
    void dispatch()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, authorization);
        QFETCH(bool, configured);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        test::TempAppData data;
        auto edge = start(configured);
        Tablet tablet = tabletFor(*edge);
        const QString token = pair(*edge, tablet);
        // A pairing that failed would leave the token rows without meaning, so the row stops here.
        QCOMPARE(token.size(), 44);
        // The placeholders are filled in only now because the token is made anew by each pairing.
        // A row without authorization has neither placeholder and stays empty.
        authorization.replace("$device", bearer(token));
        authorization.replace("$token", token.toUtf8());

        const Answer answer = tablet.call(method, path, {}, authorization.isEmpty() ? QByteArray() : authorization);
        QVERIFY(answer.pinChecked);
        QCOMPARE(answer.status, status);
        // The content type and the ban on caching hold for each row, refusals included.
        QCOMPARE(answer.contentType, QByteArray("application/json; charset=utf-8"));
        QCOMPARE(answer.cacheControl, QByteArray("no-store"));
        if (!body.isEmpty()) {
            QCOMPARE(answer.body, body);
        }
        // Several rows ask for this path; the status picks the one that succeeded, since a refused
        // one has no device object to read. The ids are generated at run time, so they are
        // compared with the edge's own objects and not with fixed text.
        if (path == QLatin1String("/edge/v1/device/me") && status == 200) {
            const Json json = *parseJson(answer.body);
            QCOMPARE(toQString(json["device"]["device_id"].get<std::string>()), edge->devices.devices().at(0).deviceId);
            QVERIFY(json["device"]["revoked"] == Json(false));
            QCOMPARE(toQString(json["edge_id"].get<std::string>()), edge->identity.edgeId);
        }
        if (path == QLatin1String("/edge/v1/branch") && status == 200) {
            // The body is put together around the generated edge id and compared whole, so an
            // added field, such as a token from the configuration, would fail it.
            QCOMPARE(answer.body, QByteArray(R"({"branch":{"tenant_slug":"crv","branch_id":3,"register_id":2,)"
                                             R"("can_push_orders":true},"edge_id":")")
                                      + edge->identity.edgeId.toLatin1() + "\"}");
        }
    }

    // Dot and empty segments: without a token every such path is 401 like any other; with one,
    // a dot segment is refused and empty segments of the order and staff routes are dropped
    // (the answer is the clean path's).
    void dotAndEmptySegments_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // "=<path>": the answer of that clean path
        QTest::newRow("orders, empty, no token") << QByteArray("/edge/v1/orders//x") << false << 401
                                                 << errorBody("unauthorized");
        QTest::newRow("staff, dot, no token") << QByteArray("/edge/v1/staff/./me") << false << 401
                                              << errorBody("unauthorized");
        // Resolved, the path would be the open health route. The 401 shows that a dot segment does
        // not open a route to a caller without a token.
        QTest::newRow("dot-dot to health, no token") << QByteArray("/edge/v1/x/../health") << false << 401
                                                     << errorBody("unauthorized");
        // Dropping the empty segment would likewise lead to the open health route, so it is not
        // dropped before the token is asked for.
        QTest::newRow("empty before health, no token") << QByteArray("/edge/v1//health") << false << 401
                                                       << errorBody("unauthorized");
        QTest::newRow("staff, dot") << QByteArray("/edge/v1/staff/./me") << true << 400 << errorBody("invalid_path");
        // %2E%2E is ".." once decoded, so the refusal has to come from a check of the decoded
        // segments.
        QTest::newRow("orders, encoded dot-dot") << QByteArray("/edge/v1/orders/%2E%2E") << true << 400
                                                 << errorBody("invalid_path");
        // The status 0 of this row and the next two is a filler: a body that starts with "=" makes
        // the test take its expected status and body from a second request.
        QTest::newRow("orders, empty") << QByteArray("/edge/v1/orders//x") << true << 0
                                       << QByteArray("=/edge/v1/orders/x");
        QTest::newRow("orders, empty at the start") << QByteArray("/edge/v1/orders//") << true << 0
                                                    << QByteArray("=/edge/v1/orders/");
        QTest::newRow("staff, empty") << QByteArray("/edge/v1/staff//tables") << true << 0
                                      << QByteArray("=/edge/v1/staff/tables");
    }
    void dotAndEmptySegments()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, withToken);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        test::TempAppData data;
        // A branch is configured so that the order and staff routes get past their 409 and show
        // how they treat the path.
        auto edge = start(true);
        Tablet tablet = tabletFor(*edge);
        const QByteArray authorization = withToken ? "Authorization: " + bearer(pair(*edge, tablet)) + "\r\n" : QByteArray();
        // "Connection: close" makes the edge end the connection after its answer, and that end is
        // what rawExchange() waits for when it has no `done`.
        const auto get = [&](const QByteArray &target) {
            return statusAndBody(rawExchange(*edge->server->boundPort(),
                                             "GET " + target + " HTTP/1.1\r\nHost: edge\r\nConnection: close\r\n"
                                                 + authorization + "\r\n"));
        };
        const auto [gotStatus, gotBody] = get(path);
        // For "=/edge/v1/orders/x" the part after the sign is requested with the same token, and
        // both answers must agree in status and body.
        if (body.startsWith('=')) {
            const auto [cleanStatus, cleanBody] = get(body.mid(1));
            // If both paths were refused in the same way the comparison would pass and prove
            // nothing, so these two refusals are ruled out first.
            QVERIFY(cleanBody != errorBody("unauthorized") && cleanBody != errorBody("invalid_path"));
            QCOMPARE(gotStatus, cleanStatus);
            QCOMPARE(gotBody, cleanBody);
        } else {
            QCOMPARE(gotStatus, status);
            QCOMPARE(gotBody, body);
        }
    }

    // The claim over HTTPS: single use, exact case, 300 s lifetime on the edge's clock.
    void claimFlow()
    {
        test::TempAppData data;
        // The clock reads `now` by reference, so assigning to it moves the edge's time without
        // waiting. It is installed before the edge starts, so nothing in this edge runs on real
        // time.
        QDateTime now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
        Clock::setForTesting([&now] { return now; });
        auto edge = start(false);
        Tablet tablet = tabletFor(*edge);
        const auto claim = [&](const QByteArray &body) {
            return tablet.call("POST", QStringLiteral("/edge/v1/pair/claim"), body);
        };

        // With no code issued, a claim gets the same answer as one with a wrong code.
        QCOMPARE(claim(R"({"code":"ABCDEFGH"})").body, errorBody("invalid_code")); // none issued
        QString code;
        // A code made of digits alone is its own lower case, and the next claim would then redeem
        // it. New codes are issued until one holds a capital letter.
        do {
            code = edge->pairing.issue().code;
        } while (code.toLower() == code);
        // The wrong case is refused and does not use up the code: the claim after it succeeds with
        // the same one.
        Answer refused = claim("{\"code\":\"" + code.toLower().toLatin1() + "\"}");
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.body, errorBody("invalid_code"));

        // The blanks around the name are trimmed; the answer and the stored name have "Bar".
        const Answer paired = claim("{\"code\":\"" + code.toLatin1() + "\",\"device_name\":\"  Bar  \"}");
        QCOMPARE(paired.status, 200);
        const Json json = *parseJson(paired.body);
        QCOMPARE(QByteArray(json.begin().key().c_str()), QByteArray("device_id"));
        // The token cannot be known beforehand, so it is taken from the answer itself; the rest is
        // compared as text, which fixes the order of the keys and rules out further ones.
        QCOMPARE(dumpJson(json), "{\"device_id\":\"" + edge->devices.devices().at(0).deviceId.toLatin1()
                                     + "\",\"name\":\"Bar\",\"token\":\"" + QByteArray(json["token"].get<std::string>().c_str())
                                     + "\",\"edge_id\":\"" + edge->identity.edgeId.toLatin1() + "\"}");
        const QString token = toQString(json["token"].get<std::string>());
        // The plain token goes to the tablet once and must not be found in the devices file.
        QVERIFY(!readDeviceFile(EdgePaths::devicesFile())->contains(token.toLatin1()));
        QCOMPARE(claim("{\"code\":\"" + code.toLatin1() + "\"}").status, 403); // used up
        QCOMPARE(tablet.call("GET", QStringLiteral("/edge/v1/device/me"), {}, bearer(token)).status, 200);

        code = edge->pairing.issue().code;
        // Issued at 12:00:00 and tried at 12:05:00, exactly 300 s later, the code is already
        // refused: the lifetime does not include its end.
        now = now.addSecs(300);
        QCOMPARE(claim("{\"code\":\"" + code.toLatin1() + "\"}").status, 403);
        // Back at 12:00:00 the code would be within its lifetime again, so this refusal shows that
        // the late try removed it and did not just compare times.
        now = now.addSecs(-300);
        QCOMPARE(claim("{\"code\":\"" + code.toLatin1() + "\"}").status, 403); // cleared by the late try
        // One device from the one good claim: none of the refused ones left a record behind.
        QCOMPARE(edge->devices.devices().size(), 1);
    }

    // A tablet's address is known to the server (its connections keep their places under a
    // flood) once a request from it carried a paired device's token, whatever the route, the
    // open health route included; a token that is absent, unknown or not a bearer token, and
    // the pairing claim itself, make nothing known.
    void knownTabletAddresses_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("authorization"); // "$device": the paired tablet's bearer token
        QTest::addColumn<bool>("known");
        QTest::newRow("device token") << QByteArray("GET") << "/edge/v1/device/me" << QByteArray("$device") << true;
        // The route does not exist, yet the address becomes known: the token is judged before the
        // route.
        QTest::newRow("device token, unknown route") << QByteArray("GET") << "/edge/v1/nothing" << QByteArray("$device") << true;
        QTest::newRow("device token, health") << QByteArray("GET") << "/edge/v1/health" << QByteArray("$device") << true;
        QTest::newRow("unknown token, health") << QByteArray("GET") << "/edge/v1/health"
                                               << QByteArray("Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=") << false;
        QTest::newRow("token without scheme, health") << QByteArray("GET") << "/edge/v1/health" << QByteArray("$token") << false;
        QTest::newRow("no token") << QByteArray("GET") << "/edge/v1/health" << QByteArray() << false;
        QTest::newRow("no token, a route that needs one") << QByteArray("GET") << "/edge/v1/device/me" << QByteArray() << false;
        QTest::newRow("unknown token") << QByteArray("GET") << "/edge/v1/device/me"
                                       << QByteArray("Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=") << false;
        QTest::newRow("token without scheme") << QByteArray("GET") << "/edge/v1/device/me" << QByteArray("$token") << false;
    }
    void knownTabletAddresses()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, authorization);
        QFETCH(bool, known);
        test::TempAppData data;
        auto edge = start(false);
        Tablet tablet = tabletFor(*edge);
        const QString token = pair(*edge, tablet);
        QVERIFY(!token.isEmpty());
        QVERIFY(edge->server->knownTabletAddresses().isEmpty()); // a claim proves a code, not a token
        authorization.replace("$device", bearer(token)).replace("$token", token.toUtf8());
        // Any answer will do, a 401 or 404 as well. Status 0 would mean that none came and that
        // the address check below had nothing to judge.
        QVERIFY(tablet.call(method, path, {}, authorization.isEmpty() ? QByteArray() : authorization).status != 0);
        QCOMPARE(edge->server->knownTabletAddresses(),
                 known ? QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)} : QList<QHostAddress>{});
    }

    // The known addresses outlive a restart of the edge (a tablet's first connection after it is
    // known from its accept), the most recent first; an address whose device was revoked, or is
    // no longer paired, while the edge was stopped is forgotten, in the file too.
    void knownTabletsOutliveARestart_data()
    {
        QTest::addColumn<QString>("change"); // to the second tablet's device while the edge is stopped
        QTest::addColumn<QList<QHostAddress>>("known");
        const QHostAddress first(QStringLiteral("127.0.0.1"));
        const QHostAddress second(QStringLiteral("127.0.0.2"));
        // The second tablet makes the last request before the stop, so its address leads the list.
        QTest::newRow("still paired") << "none" << QList<QHostAddress>{second, first};
        QTest::newRow("revoked") << "revoke" << QList<QHostAddress>{first};
        QTest::newRow("no longer paired") << "remove" << QList<QHostAddress>{first};
    }
    void knownTabletsOutliveARestart()
    {
        QFETCH(QString, change);
        QFETCH(QList<QHostAddress>, known);
        test::TempAppData data;
        auto edge = start(false);
        Tablet tablet = tabletFor(*edge);
        const QString firstToken = pair(*edge, tablet);
        // One client pairs both devices. They become two tablets through the requests that follow:
        // the first token is sent by the client, the second from a socket bound to 127.0.0.2.
        const QString secondToken = pair(*edge, tablet);
        QCOMPARE(tablet.call("GET", QStringLiteral("/edge/v1/device/me"), {}, bearer(firstToken)).status, 200);
        const QByteArray fromSecond = rawExchange(
            *edge->server->boundPort(), "GET /edge/v1/health HTTP/1.1\r\nHost: edge\r\nAuthorization: " + bearer(secondToken)
                + "\r\nConnection: close\r\n\r\n",
            {}, QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY2(fromSecond.startsWith("HTTP/1.1 200"), fromSecond.constData());
        const QList<QHostAddress> both{QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.1"))};
        // The state before the stop is checked, so that an address missing after the restart was
        // lost by the restart and not missing from the beginning.
        QCOMPARE(edge->server->knownTabletAddresses(), both);
        const QString secondDevice = edge->devices.devices().at(1).deviceId;
        // The edge has to be gone before its files are edited; a running one holds the devices in
        // memory and could write them back over the change.
        edge.reset();

        // The file is an array in the order of pairing, so index 1 is the second tablet's device,
        // the same one read through devices().at(1) above.
        Json devices = *parseJson(*readDeviceFile(EdgePaths::devicesFile()));
        if (change == QLatin1String("revoke")) {
            devices[1]["revoked_at"] = "2026-12-15T12:00:00.000Z";
        } else if (change == QLatin1String("remove")) {
            devices.erase(1);
        }
        writeEdgeFile(EdgePaths::devicesFile(), dumpJson(devices), FileMode::Private);
        edge = start(false);
        QCOMPARE(edge->server->knownTabletAddresses(), known);
        const QByteArray file = *readDeviceFile(EdgePaths::knownTabletsFile());
        // Two known addresses are expected only in the "still paired" row. In the other rows both
        // the address and the device id must be gone from the file, not merely left out of the
        // list in memory.
        QCOMPARE(file.contains("127.0.0.2"), known.size() == 2);
        QCOMPARE(file.contains(secondDevice.toLatin1()), known.size() == 2);
    }

    // The rows draw a line: a body that is not a JSON object in valid UTF-8 is 400, an object
    // without a matching code is 403.
    void claimBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("empty") << QByteArray("") << 400 << errorBody("invalid_body");
        QTest::newRow("not json") << QByteArray("{code") << 400 << errorBody("invalid_body");
        // Valid JSON that holds the right code, but not as an object, so it is refused for its
        // form.
        QTest::newRow("array") << QByteArray("[\"$code\"]") << 400 << errorBody("invalid_body");
        // The code is right and the bad byte sits in another field, yet the whole body is refused.
        QTest::newRow("bad utf-8") << QByteArray("{\"code\":\"$code\",\"device_name\":\"\xff\"}") << 400
                                   << errorBody("invalid_body");
        QTest::newRow("no code") << QByteArray("{}") << 403 << errorBody("invalid_code");
        // The code is compared as it came; unlike the device name, it is not trimmed.
        QTest::newRow("code with blank") << QByteArray("{\"code\":\" $code\"}") << 403 << errorBody("invalid_code");
        QTest::newRow("good") << QByteArray("{\"code\":\"$code\"}") << 200 << QByteArray();
    }
    void claimBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        test::TempAppData data;
        auto edge = start(false);
        Tablet tablet = tabletFor(*edge);
        const QString code = edge->pairing.issue().code;
        body.replace("$code", code.toLatin1());
        const Answer got = tablet.call("POST", QStringLiteral("/edge/v1/pair/claim"), body);
        QCOMPARE(got.status, status);
        QCOMPARE(got.cacheControl, QByteArray("no-store"));
        if (!answer.isEmpty()) {
            QCOMPARE(got.body, answer);
            // Redeeming in the process, past the server, shows that the code is still valid after
            // the refusal.
            QVERIFY(edge->pairing.redeem(code)); // a refused claim leaves the code for a good one
        } else {
            // The claim gave no device name, so the edge supplies its default one.
            QCOMPARE(toQString((*parseJson(got.body))["name"].get<std::string>()), QStringLiteral("Plattero device"));
        }
    }

    // A body above the cap is refused from its declared length, before it is read.
    void bodyOverTheCapIsRefusedUnread()
    {
        test::TempAppData data;
        auto edge = start(false);
        const QString code = edge->pairing.issue().code;
        QSslSocket peer;
        connect(&peer, &QSslSocket::sslErrors, &peer, [&peer] { peer.ignoreSslErrors(); });
        peer.connectToHostEncrypted(QStringLiteral("127.0.0.1"), *edge->server->boundPort());
        QVERIFY(peer.waitForEncrypted(kServerBudgetMs));
        // The length is one byte over the cap, the smallest that has to be refused, while only the
        // start of the body is ever sent. An edge that waited for the rest before judging would
        // not answer within the wait.
        peer.write("POST /edge/v1/pair/claim HTTP/1.1\r\nHost: edge\r\nContent-Type: application/json\r\n"
                   "Content-Length: "
                   + QByteArray::number(EdgeServer::kMaxBodyBytes + 1) + "\r\n\r\n{\"code\":\"" + code.toLatin1() + "\"");
        QByteArray received;
        QVERIFY(QTest::qWaitFor(
            [&] {
                received += peer.readAll();
                // The request does not ask for the connection to be closed, so the wait ends on
                // the expected body; a closed connection ends it as well, and the checks below
                // then say what was missing.
                return received.endsWith(errorBody("invalid_body")) || peer.state() == QAbstractSocket::UnconnectedState;
            },
            kServerBudgetMs));
        QVERIFY2(received.startsWith("HTTP/1.1 400"), received.constData());
        QVERIFY(received.toLower().contains("cache-control: no-store"));
        QVERIFY(received.endsWith(errorBody("invalid_body")));
        QVERIFY(edge->pairing.redeem(code));
    }

    // A tablet holding the pin of another certificate sends nothing: the pairing code is untouched.
    void wrongPinSendsNothing()
    {
        test::TempAppData data;
        auto edge = start(false);
        const QString code = edge->pairing.issue().code;
        Tablet stranger(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="), *edge->server->boundPort());
        const Answer answer =
            stranger.call("POST", QStringLiteral("/edge/v1/pair/claim"), "{\"code\":\"" + code.toLatin1() + "\"}");
        QVERIFY(answer.pinChecked);
        // Status 0 means that the client got no answer. The code and the empty device list below
        // show the same from the edge's side.
        QCOMPARE(answer.status, 0);
        QVERIFY(edge->pairing.redeem(code));
        QVERIFY(edge->devices.devices().isEmpty());
    }

    // A restart serves the same certificate: a paired tablet keeps trusting the edge and its token
    // keeps working.
    void restartKeepsThePinAndThePairing()
    {
        test::TempAppData data;
        QString pin;
        QString token;
        {
            // The braces end the life of this edge and its tablet before the second edge starts in
            // the same folder, so pin and token can only come back from the files.
            auto edge = start(false);
            pin = edge->tls.pin;
            Tablet tablet = tabletFor(*edge);
            token = pair(*edge, tablet);
        }
        auto edge = start(false);
        QCOMPARE(edge->tls.pin, pin);
        Tablet tablet = tabletFor(*edge);
        QCOMPARE(tablet.call("GET", QStringLiteral("/edge/v1/device/me"), {}, bearer(token)).status, 200);
    }

    // One peer that sends half a body and stops does not hold up the tablets.
    void tricklingPeerDoesNotBlockOthers()
    {
        test::TempAppData data;
        auto edge = start(false);
        QSslSocket slow;
        connect(&slow, &QSslSocket::sslErrors, &slow, [&slow] { slow.ignoreSslErrors(); });
        slow.connectToHostEncrypted(QStringLiteral("127.0.0.1"), *edge->server->boundPort());
        QVERIFY(slow.waitForEncrypted(kServerBudgetMs));
        // Announces 1000 bytes and sends 8 of them, so the edge is left waiting for the rest of
        // the body.
        slow.write("POST /edge/v1/pair/claim HTTP/1.1\r\nHost: edge\r\nContent-Length: 1000\r\n\r\n{\"code\":");
        // The unfinished request must have left this socket before the tablet asks, or there would
        // be nothing yet that could hold it up.
        QVERIFY(slow.waitForBytesWritten(kServerBudgetMs));
        Tablet tablet = tabletFor(*edge);
        QCOMPARE(tablet.call("GET", QStringLiteral("/edge/v1/health")).status, 200);
        // The slow peer has been told nothing meanwhile: its request is still pending, neither
        // answered nor refused.
        QCOMPARE(slow.bytesAvailable(), qint64(0));
    }

    void startBindsOnceAndAFailedBindIsLoggedNotFatal()
    {
        test::TempAppData data;
        // The log has to be open before the edge starts, since the line with the port is written
        // during the start.
        Diagnostics::init(DiagnosticsRole::edge);
        auto edge = start(false);
        const quint16 port = *edge->server->boundPort();
        // A second start on a bound server changes nothing: the port stays the one the tablets
        // were given.
        edge->server->start();
        QCOMPARE(*edge->server->boundPort(), port);
        QFile log(Diagnostics::logPath().value());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains(QStringLiteral("edge: listening on 0.0.0.0:%1 (https)").arg(port).toUtf8()));
        log.close();

        // Takes a port on the IPv4 addresses so that the next edge, told to use exactly that one,
        // cannot bind.
        QTcpServer occupier;
        QVERIFY(occupier.listen(QHostAddress::AnyIPv4));
        // The second edge runs in the same folder as the first. It has no port, but the rest of it
        // is built: it carries the same edge id and has its preferences.
        const auto second = startEdge(EdgeRequest{occupier.serverPort()});
        QVERIFY(!second->server->boundPort());
        QCOMPARE(second->identity.edgeId, edge->identity.edgeId);
        QCOMPARE(second->preferences.language, QStringLiteral("en"));
        // Opened again so that the read starts from the beginning and includes the lines of the
        // failed start.
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("edge-start"));
        QVERIFY(text.contains("edge: no branch configuration — read endpoints will report not_configured"));
    }
};

// The class has Q_OBJECT and is defined in a source file, so the generated .moc has to be included
// below it.
CORVANE_TEST_MAIN(TestEdgeServer, QCoreApplication)
#include "test_edge_server.moc"
