#include "net/http_server_base.h"
#include "support/fake_cloud.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

using namespace corvane;

namespace {

constexpr int kSlowMs = 150;
const HttpServerLimits kSmallLimits{1024, 1000};

// Answers with the raw path and query it saw; "/slow" and "/late" answer after a pause,
// "/fail" throws, "/silent" ends without answering.
class ProbeServer : public HttpServerBase {
public:
    explicit ProbeServer(HttpServerLimits limits = defaultLimits()) : HttpServerBase(limits)
    {
        listenOn(QHostAddress::LocalHost, 0);
    }

    std::vector<HttpJob> jobs;
    int pausesDone = 0;
    int failures = 0;

protected:
    QCoro::Task<> handle(HttpJob job) override
    {
        jobs.push_back(job);
        if (job.rawPath == "/slow" || job.rawPath == "/late") {
            auto *timer = new QTimer(this);
            timer->setSingleShot(true);
            timer->start(kSlowMs);
            co_await timer;
            timer->deleteLater();
            ++pausesDone;
        }
        if (job.rawPath == "/fail") {
            throw std::runtime_error("handler failed");
        }
        if (job.rawPath == "/silent") {
            co_return;
        }
        QByteArray seen = job.rawPath;
        if (!job.rawQuery.isEmpty()) {
            seen += '?' + job.rawQuery;
        }
        job.answer->send(200, seen, "text/plain");
    }
    void handlerFailed(std::exception_ptr) override { ++failures; }
};

struct RawResponse {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Splits complete answers off the front of `buffer` (Content-Length framed).
std::vector<RawResponse> parseResponses(const QByteArray &buffer)
{
    std::vector<RawResponse> responses;
    qsizetype at = 0;
    while (true) {
        const qsizetype end = buffer.indexOf("\r\n\r\n", at);
        if (end < 0) {
            break;
        }
        RawResponse response;
        response.head = buffer.mid(at, end - at);
        response.status = response.head.split(' ').value(1).toInt();
        qsizetype length = 0;
        for (const QByteArray &line : response.head.split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        if (buffer.size() < end + 4 + length) {
            break;
        }
        response.body = buffer.mid(end + 4, length);
        responses.push_back(response);
        at = end + 4 + length;
    }
    return responses;
}

struct Exchange {
    std::vector<RawResponse> responses;
    bool closedByServer = false;
};

// Writes `bytes` on one new connection and collects `count` answers (or what came before the
// server closed the connection).
Exchange exchange(quint16 port, const QByteArray &bytes, int count)
{
    QTcpSocket socket;
    QByteArray buffer;
    Exchange result;
    QObject::connect(&socket, &QTcpSocket::connected, [&]() { socket.write(bytes); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { buffer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&]() { result.closedByServer = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    (void)QTest::qWaitFor([&]() { return result.closedByServer || int(parseResponses(buffer).size()) >= count; }, 5000);
    result.responses = parseResponses(buffer);
    return result;
}

QByteArray get(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

} // namespace

class TestHttpServerBase : public QObject {
    Q_OBJECT

private slots:
    void answersInRequestOrderOnOneConnection()
    {
        ProbeServer server;
        const Exchange result = exchange(server.port(), get("/slow") + get("/fast"), 2);
        QCOMPARE(result.responses.size(), size_t(2));
        QCOMPARE(result.responses[0].body, QByteArray("/slow"));
        QCOMPARE(result.responses[1].body, QByteArray("/fast"));
    }

    void lateAnswerAfterTheClientLeft()
    {
        ProbeServer server;
        {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(socket.waitForConnected(2000));
            socket.write(get("/late"));
            QVERIFY(QTest::qWaitFor([&]() { return server.jobs.size() == 1; }, 2000));
            socket.abort();
        }
        QVERIFY(QTest::qWaitFor([&]() { return server.pausesDone == 1; }, 2000));
        QTest::qWait(20);
        const Exchange after = exchange(server.port(), get("/after"), 1);
        QCOMPARE(after.responses.size(), size_t(1));
        QCOMPARE(after.responses[0].status, 200);
    }

    void failingOrSilentHandlerAnswers500()
    {
        ProbeServer server;
        const Exchange result = exchange(server.port(), get("/fail") + get("/silent") + get("/next"), 3);
        QCOMPARE(result.responses.size(), size_t(3));
        QCOMPARE(result.responses[0].status, 500);
        QCOMPARE(result.responses[0].body, QByteArray(R"({"error":"internal"})"));
        QCOMPARE(result.responses[1].status, 500);
        QCOMPARE(result.responses[2].body, QByteArray("/next"));
        QCOMPARE(server.failures, 1);
    }

    void sizeLimits_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("handledBody"); // the body the handler saw; empty: not handled
        const QByteArray head = "POST /x HTTP/1.1\r\nHost: a\r\n";
        // Only the head is sent: the refusal must come before any body byte.
        QTest::newRow("declared body over the cap") << head + "Content-Length: 1001\r\n\r\n" << 413 << QByteArray();
        QTest::newRow("huge declared body") << head + "Content-Length: 99999999999999999999\r\n\r\n" << 413
                                            << QByteArray();
        QTest::newRow("header block over the cap")
            << head + "X-Padding: " + QByteArray(1100, 'a') + "\r\n\r\n" << 431 << QByteArray();
        QTest::newRow("chunk over the cap") << head + "Transfer-Encoding: chunked\r\n\r\n3e9\r\n" << 413 << QByteArray();
        QTest::newRow("chunks adding up over the cap")
            << head + "Transfer-Encoding: chunked\r\n\r\n1f4\r\n" + QByteArray(500, 'a') + "\r\n1f5\r\n" << 413
            << QByteArray();
        QTest::newRow("bad length") << head + "Content-Length: 12abc\r\n\r\n" << 400 << QByteArray();
        QTest::newRow("two lengths") << head + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab" << 400
                                     << QByteArray();
        QTest::newRow("body at the cap") << head + "Content-Length: 1000\r\n\r\n" + QByteArray(1000, 'b') << 200
                                         << QByteArray(1000, 'b');
        QTest::newRow("chunked within the cap")
            << head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n" << 200
            << QByteArray("hello world");
    }
    void sizeLimits()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, handledBody);
        ProbeServer server(kSmallLimits);
        // A second request behind the first shows that the connection stays in step.
        const Exchange result = exchange(server.port(), request + get("/next"), 2);
        QVERIFY(!result.responses.empty());
        QCOMPARE(result.responses[0].status, status);
        if (handledBody.isEmpty()) {
            QVERIFY(result.closedByServer);
            QCOMPARE(result.responses.size(), size_t(1));
            QVERIFY(server.jobs.empty());
        } else {
            QCOMPARE(result.responses.size(), size_t(2));
            QCOMPARE(server.jobs.at(0).body, handledBody);
            QCOMPARE(result.responses[1].body, QByteArray("/next"));
        }
    }

    void paths_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("seen");
        QTest::newRow("dot dot") << QByteArray("/a/../b") << 400 << QByteArray();
        QTest::newRow("encoded dot dot") << QByteArray("/a/%2e%2E/b") << 400 << QByteArray();
        QTest::newRow("dot") << QByteArray("/./a") << 400 << QByteArray();
        QTest::newRow("empty segment") << QByteArray("/a//b") << 400 << QByteArray();
        QTest::newRow("trailing slash") << QByteArray("/a/") << 200 << QByteArray("/a/");
        QTest::newRow("encoded slash kept") << QByteArray("/a%2Fb?x=1%202") << 200 << QByteArray("/a%2Fb?x=1%202");
        QTest::newRow("dots inside a name") << QByteArray("/a/..b/c.") << 200 << QByteArray("/a/..b/c.");
        QTest::newRow("absolute target") << QByteArray("http://host:1/abs?q") << 200 << QByteArray("/abs?q");
    }
    void paths()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        QFETCH(QByteArray, seen);
        ProbeServer server;
        const Exchange result = exchange(server.port(), get(target), 1);
        QCOMPARE(result.responses.size(), size_t(1));
        QCOMPARE(result.responses[0].status, status);
        if (status == 200) {
            QCOMPARE(result.responses[0].body, seen);
        } else {
            QVERIFY(server.jobs.empty());
        }
    }

    void stopListeningDropsConnections()
    {
        ProbeServer server;
        const quint16 port = server.port();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(2000));
        socket.write("GET /late HTTP/1.1\r\nHost: a\r\n");
        QVERIFY(QTest::qWaitFor([&]() { return socket.bytesToWrite() == 0; }, 2000));
        server.stopListening();
        QVERIFY(QTest::qWaitFor([&]() { return socket.state() == QAbstractSocket::UnconnectedState; }, 2000));
        QCOMPARE(server.port(), quint16(0));
        QTcpSocket again;
        again.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!again.waitForConnected(1000));
        QVERIFY(server.listenOn(QHostAddress::LocalHost, 0));
        QCOMPARE(exchange(server.port(), get("/back"), 1).responses.at(0).body, QByteArray("/back"));
    }

    // The fake cloud's event stream stays open without holding up the requests behind it.
    void fakeCloudStreamsEvents()
    {
        test::FakeCloud cloud;
        cloud.onStream("GET", "feed");
        cloud.on("GET", "ping", test::FakeAnswer::json(200, Json{{"ok", true}}));
        QNetworkAccessManager manager;
        QNetworkReply *stream = manager.get(QNetworkRequest(QUrl(cloud.baseUrl() + "/feed")));
        QByteArray received;
        connect(stream, &QNetworkReply::readyRead, this, [&]() { received += stream->readAll(); });
        QVERIFY(cloud.waitForStreams(1));

        QNetworkReply *ping = manager.get(QNetworkRequest(QUrl(cloud.baseUrl() + "/ping")));
        QVERIFY(QTest::qWaitFor([&]() { return ping->isFinished(); }, 5000));
        QCOMPARE(ping->readAll(), QByteArray(R"({"ok":true})"));

        cloud.pushEvent("{\"n\":1}", "cart");
        QVERIFY(QTest::qWaitFor([&]() { return received.contains("\n\n"); }, 5000));
        QCOMPARE(received, QByteArray("event: cart\ndata: {\"n\":1}\n\n"));
        QCOMPARE(stream->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("text/event-stream"));

        cloud.closeStreams();
        QVERIFY(QTest::qWaitFor([&]() { return stream->isFinished(); }, 5000));
        QCOMPARE(cloud.openStreams(), 0);
        delete stream;
        delete ping;
    }
};

QTEST_GUILESS_MAIN(TestHttpServerBase)
#include "test_http_server_base.moc"
