#include "net/http_server_base.h"
#include "net/tls_test_material.h"
#include "support/fake_cloud.h"
#include "support/test_main.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QDeadlineTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

#include <qcoro/qcorotimer.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace corvane;

namespace {

constexpr int kSlowMs = 150;
// A budget for a failure only: each wait ends as soon as its condition holds, so a busy machine
// makes a test slower, never failed.
constexpr int kNetBudgetMs = 120'000;
const HttpServerLimits kSmallLimits{1024, 1000};

// Answers with the raw path and query it saw; "/slow" and "/late" answer after a pause,
// "/fail" throws, "/silent" ends without answering, "/held" answers once the test starts its gate (gates).
// "/stream" begins a stream and keeps its answer. Every answer carries `answerHeaders`.
class ProbeServer : public HttpServerBase {
public:
    explicit ProbeServer(HttpServerLimits limits = defaultLimits(), bool listen = true) : HttpServerBase(limits)
    {
        if (listen) {
            listenOn(QHostAddress::LocalHost, 0);
        }
    }

    std::vector<HttpJob> jobs;
    std::vector<std::shared_ptr<HttpAnswer>> streams;
    std::vector<QPointer<QTimer>> gates;
    HttpHeaders answerHeaders;
    QByteArray answerContentType = "text/plain";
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
        if (job.rawPath == "/held") {
            // Runs out only when the test starts it at 0.
            auto *gate = new QTimer(this);
            gate->setSingleShot(true);
            gate->start(std::chrono::hours(1));
            gates.push_back(gate);
            co_await gate;
            gate->deleteLater();
        }
        if (job.rawPath == "/stream") {
            job.answer->beginStream(200, {{"Content-Type", "text/event-stream"}});
            streams.push_back(job.answer);
            co_return;
        }
        if (job.rawPath == "/big") {
            job.answer->send(200, QByteArray(256 * 1024, 'x'), answerContentType, answerHeaders);
            co_return;
        }
        QByteArray seen = job.rawPath;
        if (!job.rawQuery.isEmpty()) {
            seen += '?' + job.rawQuery;
        }
        job.answer->send(200, seen, answerContentType, answerHeaders);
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
    QByteArray raw;
    bool closedByServer = false;
};

// Writes `bytes` on one new connection and collects `count` answers (or what came before the
// server closed the connection; `waitMs` only ends a failing wait).
Exchange exchange(quint16 port, const QByteArray &bytes, int count, int waitMs = kNetBudgetMs)
{
    QTcpSocket socket;
    Exchange result;
    QObject::connect(&socket, &QTcpSocket::connected, [&]() { socket.write(bytes); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { result.raw += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&]() { result.closedByServer = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    (void)QTest::qWaitFor(
        [&]() { return result.closedByServer || int(parseResponses(result.raw).size()) >= count; }, waitMs);
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    result.responses = parseResponses(result.raw);
    return result;
}

QByteArray get(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// A raw connection for tests that write in steps.
struct RawClient {
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;

    // `from` binds the client to one of the loopback addresses, so that one test can stand for
    // several hosts of the LAN.
    explicit RawClient(quint16 port, const QHostAddress &from = QHostAddress())
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this]() { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this]() { closed = true; });
        if (!from.isNull()) {
            socket.bind(from, 0);
        }
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(kNetBudgetMs);
    }
    void write(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    bool waitClosed(int ms = kNetBudgetMs) { return QTest::qWaitFor([this]() { return closed; }, ms); }
    bool waitFor(const QByteArray &text, int ms = kNetBudgetMs)
    {
        return QTest::qWaitFor([&]() { return received.contains(text); }, ms);
    }
};

// Answers every refusal with its own status and a header on every answer, as the call relay does.
class ShapedServer : public ProbeServer {
public:
    ShapedServer() : ProbeServer(defaultLimits(), false) { listenOn(QHostAddress::LocalHost, 0); }

protected:
    HttpRefusalAnswer refusalAnswer(HttpRefusal refusal) const override
    {
        HttpRefusalAnswer answer = HttpServerBase::refusalAnswer(refusal);
        if (refusal == HttpRefusal::badPathEncoding || refusal == HttpRefusal::internal) {
            answer.status = 500;
            answer.body = R"({"error":"internal"})";
        }
        answer.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
        return answer;
    }
};

// Whether a TLS handshake at exactly `version` with `ciphers` (for TLS 1.2 and below) succeeds;
// a blocking OpenSSL client, as the server's own thread does the other side. With a `request`,
// it is written after the handshake and what comes back until the server closes (or 5 s pass)
// is put in `received`.
bool tlsHandshake(quint16 port, int version, const QByteArray &ciphers, const QByteArray &request = {},
                  QByteArray *received = nullptr)
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(context, 0);
    SSL_CTX_set_min_proto_version(context, version);
    SSL_CTX_set_max_proto_version(context, version);
    SSL_CTX_set_cipher_list(context, ciphers.constData());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr); // the handshake is what is tested
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const timeval wait{kNetBudgetMs / 1000, 0}; // every exchange here ends with the server's close
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool done = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        SSL *ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        done = SSL_connect(ssl) == 1 && SSL_version(ssl) == version;
        if (done && !request.isEmpty() && SSL_write(ssl, request.constData(), int(request.size())) > 0 && received) {
            char chunk[4096];
            int n = 0;
            while ((n = SSL_read(ssl, chunk, sizeof chunk)) > 0) {
                received->append(chunk, n);
            }
        }
        SSL_free(ssl);
    }
    ::close(fd);
    SSL_CTX_free(context);
    return done;
}


// The threads of this process, by id.
QSet<pid_t> processThreads()
{
    QSet<pid_t> threads;
    for (const QString &name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        threads.insert(pid_t(name.toInt()));
    }
    return threads;
}

// The CPU time one thread of this process has used, in nanoseconds (from its schedstat, or from
// the tick counts of its stat where the kernel keeps no schedstat).
qint64 threadCpuNs(pid_t thread)
{
    QFile schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(thread));
    if (schedstat.open(QIODevice::ReadOnly)) {
        return schedstat.readAll().split(' ').value(0).toLongLong();
    }
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0; // the thread has ended
    }
    const QByteArray text = stat.readAll();
    // After the name in brackets: state, then 10 fields, then utime and stime.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1'000'000'000 / sysconf(_SC_CLK_TCK);
}

// Keeps the calling thread busy until it has used `ns` of CPU time. A window measured so is
// stretched by a busy machine as much as any other thread's share: a thread that spins through
// it uses about as much CPU as this one, however loaded the machine.
void spinForCpu(qint64 ns)
{
    const auto now = [] {
        timespec at{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
        return qint64(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
    };
    const qint64 end = now() + ns;
    while (now() < end) {
    }
}

// A client that sends a few bytes and then neither sends nor reads: a bare socket, so that nothing
// on the test's side answers the server.
struct StalledClient {
    int fd = -1;

    explicit StalledClient(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~StalledClient()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    StalledClient(const StalledClient &) = delete;
    StalledClient &operator=(const StalledClient &) = delete;

    bool send(const QByteArray &bytes) const
    {
        return fd >= 0 && ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Bytes from the server wait unread (-1 when none have come, 0 when the server closed).
    ssize_t waiting() const
    {
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    }
    bool hasAnswer() const { return waiting() > 0; }
    bool isOpen() const { return waiting() != 0; }
};

} // namespace

class TestHttpServerBase : public QObject {
    Q_OBJECT

private slots:
    void answersInRequestOrderOnOneConnection_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("secondStatus");
        QTest::newRow("fast after slow") << get("/fast") << 200;
        // The refusal waits for the answer before it: a client reading answers in order never
        // takes the 413 for the answer to its first request.
        QTest::newRow("refusal after slow") << QByteArray("POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 2000000\r\n\r\n")
                                            << 413;
    }
    void answersInRequestOrderOnOneConnection()
    {
        QFETCH(QByteArray, second);
        QFETCH(int, secondStatus);
        ProbeServer server;
        const Exchange result = exchange(server.port(), get("/slow") + second, 2);
        QCOMPARE(result.responses.size(), size_t(2));
        QCOMPARE(result.responses[0].status, 200);
        QCOMPARE(result.responses[0].body, QByteArray("/slow"));
        QCOMPARE(result.responses[1].status, secondStatus);
    }

    void lateAnswerAfterTheClientLeft()
    {
        ProbeServer server;
        {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(socket.waitForConnected(kNetBudgetMs));
            socket.write(get("/late"));
            QVERIFY(QTest::qWaitFor([&]() { return server.jobs.size() == 1; }, kNetBudgetMs));
            socket.abort();
        }
        // The late answer is written (and dropped) before the handler ends, and the next job
        // waits for that end.
        QVERIFY(QTest::qWaitFor([&]() { return server.pausesDone == 1; }, kNetBudgetMs));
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
        QTest::newRow("header block far over the cap")
            << head + "X-Padding: " + QByteArray(100000, 'a') + "\r\n\r\n" << 431 << QByteArray();
        // A chunked body has no declared length: it is cut off (closed, no answer) at the cap.
        QTest::newRow("chunk over the cap") << head + "Transfer-Encoding: chunked\r\n\r\n3e9\r\n" + QByteArray(1001, 'a')
                                            << 0 << QByteArray();
        QTest::newRow("chunks adding up over the cap")
            << head + "Transfer-Encoding: chunked\r\n\r\n1f4\r\n" + QByteArray(500, 'a') + "\r\n1f5\r\n"
                   + QByteArray(501, 'a')
            << 0 << QByteArray();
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
        if (status == 0) {
            QVERIFY(result.closedByServer);
            QVERIFY(result.raw.isEmpty());
            QVERIFY(server.jobs.empty());
            return;
        }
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

    // Requests whose end two parsers could place differently are refused whole: the request
    // smuggled behind them never runs.
    void smugglingShapesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        const QByteArray post = "POST /x HTTP/1.1\r\nHost: a\r\n";
        const QByteArray chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
        QByteArray manyFields = "GET /x HTTP/1.1\r\nHost: a\r\n";
        for (int i = 0; i < 101; ++i) {
            manyFields += "X-F" + QByteArray::number(i) + ": v\r\n";
        }
        QTest::newRow("header line without a colon") << post + "Content-Length: 5\r\nNoColon\r\n\r\nhello";
        QTest::newRow("blank before the colon") << post + "Content-Length : 5\r\n\r\nhello";
        QTest::newRow("trailer after the last chunk") << chunked + "5\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n";
        QTest::newRow("more than 100 header fields") << manyFields + "\r\n";
        QTest::newRow("two lengths") << post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab";
        QTest::newRow("length and chunked") << post + "Content-Length: 3\r\n" + "Transfer-Encoding: chunked\r\n\r\n"
                                                       + "0\r\n\r\n";
        QTest::newRow("coding other than chunked") << post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n";
        QTest::newRow("bad length") << post + "Content-Length: 12abc\r\n\r\n";
        QTest::newRow("NUL in the request line") << "GET /a" + QByteArray(1, '\0') + "b HTTP/1.1\r\nHost: a\r\n\r\n";
        QTest::newRow("blank in the target") << QByteArray("GET /a b HTTP/1.1\r\nHost: a\r\n\r\n");
        // A folded line (one starting with a blank) is refused whatever field it continues: the
        // library would take neither the length nor the coding it hides, and serve the body as
        // the next request.
        QTest::newRow("folded Content-Length") << post + "Content-Length: 1\r\n 0\r\n\r\n0123456789";
        QTest::newRow("folded Transfer-Encoding") << post + "Transfer-Encoding:\r\n chunked\r\n\r\n" + get("/inner");
        QTest::newRow("folded other field") << post + "X-A: 1\r\n\t0\r\nContent-Length: 2\r\n\r\nok";
        // The library takes only "chunked" itself as the chunked coding and reads anything else
        // until the client closes.
        QTest::newRow("chunked with a trailing blank") << chunked.left(chunked.size() - 4) + " \r\n\r\n0\r\n\r\n";
        QTest::newRow("chunked with a trailing tab") << chunked.left(chunked.size() - 4) + "\t\r\n\r\n0\r\n\r\n";
        QTest::newRow("NUL in a header value")
            << post + "X-A: a" + QByteArray(1, '\0') + "b\r\nContent-Length: 2\r\n\r\nok";
        QTest::newRow("NUL ending the last value") << post + "Content-Length: 0\r\nX-A: a" + QByteArray(1, '\0') + "\r\n\r\n";
        QTest::newRow("two Host fields") << QByteArray("GET /x HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n");
        QTest::newRow("no Host") << QByteArray("GET /x HTTP/1.1\r\n\r\n");
    }
    void smugglingShapesAreRefused()
    {
        QFETCH(QByteArray, request);
        ProbeServer server;
        const Exchange result = exchange(server.port(), request + get("/smuggled"), 2);
        QVERIFY2(result.closedByServer, result.raw.constData());
        QCOMPARE(result.responses.size(), size_t(1));
        // One answer: the head of a second one never follows (read as the first one's body).
        QVERIFY2(result.raw.count("HTTP/1.1 ") == 1, result.raw.constData());
        QVERIFY2(result.responses[0].status >= 400 && result.responses[0].status < 500, result.raw.constData());
        QVERIFY(server.jobs.empty());
    }

    // Shapes the library reads leniently, but in one way, and plain shapes the framing checks
    // must let through: each request runs with its own method, path and body.
    void lenientShapesAreReadOneWay_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArrayList>("handled"); // "METHOD path body" of each job
        QTest::addColumn<bool>("closed");
        const QByteArray post = "POST /x HTTP/1.1\r\nHost: a\r\n";
        QTest::newRow("bare LF in a chunk-size line")
            << post + "Transfer-Encoding: chunked\r\n\r\n5\nhello\r\n0\r\n\r\n" + get("/next")
            << QByteArrayList{"POST /x hello", "GET /next "} << false;
        QTest::newRow("bare LF ending the header lines")
            << QByteArray("POST /x HTTP/1.1\nHost: a\nContent-Length: 2\n\nok") + get("/next")
            << QByteArrayList{"POST /x ok", "GET /next "} << false;
        QTest::newRow("blanks around values, an empty value")
            << post + "X-A:\t a b \t\r\nX-E:\r\nX-F: \r\nContent-Length: 2\r\n\r\nok" + get("/next")
            << QByteArrayList{"POST /x ok", "GET /next "} << false;
        QByteArray large = post;
        for (int i = 0; i < 60; ++i) {
            large += "X-Field-" + QByteArray::number(i) + ": " + QByteArray(240, 'v') + "\r\n";
        }
        QTest::newRow("a large header block") << large + "Content-Length: 2\r\n\r\nok" + get("/next")
                                              << QByteArrayList{"POST /x ok", "GET /next "} << false;
    }
    void lenientShapesAreReadOneWay()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArrayList, handled);
        QFETCH(bool, closed);
        ProbeServer server;
        RawClient client(server.port());
        client.write(request);
        if (closed) {
            QVERIFY(client.waitClosed());
        } else {
            QVERIFY(QTest::qWaitFor([&] { return int(parseResponses(client.received).size()) == handled.size(); }, kNetBudgetMs));
        }
        QByteArrayList seen;
        for (const HttpJob &job : server.jobs) {
            seen << job.method + ' ' + job.rawPath + ' ' + job.body;
        }
        QCOMPARE(seen, handled);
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
        QTest::newRow("encoded slash") << QByteArray("/a/..%2F..%2Fetc") << 400 << QByteArray();
        QTest::newRow("encoded backslash") << QByteArray("/a/..%5C..") << 400 << QByteArray();
        QTest::newRow("backslash") << QByteArray("/a\\b") << 400 << QByteArray();
        QTest::newRow("encoded NUL") << QByteArray("/a%00b") << 400 << QByteArray();
        QTest::newRow("encoded control character") << QByteArray("/a%0Db") << 400 << QByteArray();
        QTest::newRow("encoded DEL") << QByteArray("/a%7F") << 400 << QByteArray();
        QTest::newRow("escape without digits") << QByteArray("/a%zz") << 400 << QByteArray();
        QTest::newRow("cut escape") << QByteArray("/a%2") << 400 << QByteArray();
        QTest::newRow("invalid UTF-8") << QByteArray("/caf%E9") << 400 << QByteArray();
        QTest::newRow("overlong UTF-8") << QByteArray("/%C0%AF") << 400 << QByteArray();
        QTest::newRow("encoded surrogate") << QByteArray("/%ED%A0%80") << 400 << QByteArray();
        QTest::newRow("trailing slash") << QByteArray("/a/") << 200 << QByteArray("/a/");
        QTest::newRow("UTF-8 and escapes kept") << QByteArray("/caf%C3%A9/a%20b?x=1%202")
                                                << 200 << QByteArray("/caf%C3%A9/a%20b?x=1%202");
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
            QCOMPARE(result.responses[0].body, QByteArray(R"({"error":"invalid_path"})"));
            QVERIFY(server.jobs.empty());
        }
    }

    // A server shapes the base's own answers: its status for bad escapes, its header on all.
    void refusalsAreShapedByTheServer_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("bad escape") << get("/a%zz") << 500;
        QTest::newRow("dot dot") << get("/a/../b") << 400;
        QTest::newRow("body too large") << QByteArray("POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999\r\n\r\n")
                                        << 413;
        QTest::newRow("handler failed") << get("/fail") << 500;
        QTest::newRow("handled") << get("/ok") << 200;
    }
    void refusalsAreShapedByTheServer()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        ShapedServer server;
        server.answerHeaders = {{"Access-Control-Allow-Origin", "*"}};
        const Exchange result = exchange(server.port(), request, 1);
        QCOMPARE(result.responses.size(), size_t(1));
        QCOMPARE(result.responses[0].status, status);
        QVERIFY(result.responses[0].head.contains("\r\nAccess-Control-Allow-Origin: *"));
    }

    // A handler that sets a header with CR, LF or NUL gets the internal refusal; the header
    // never reaches the wire.
    void answerHeadersWithLineBreaksAreRefused_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("LF in a value") << QByteArray("X-Echo") << QByteArray("a\nSet-Cookie: b") << QByteArray("text/plain");
        QTest::newRow("CR LF in a value") << QByteArray("X-Echo") << QByteArray("a\r\n\r\nHTTP/1.1 200 OK") << QByteArray("text/plain");
        QTest::newRow("NUL in a value") << QByteArray("X-Echo") << QByteArray("a\0b", 3) << QByteArray("text/plain");
        QTest::newRow("CR in a name") << QByteArray("X-E\rcho") << QByteArray("a") << QByteArray("text/plain");
        QTest::newRow("LF in the content type") << QByteArray("X-Echo") << QByteArray("a") << QByteArray("text/plain\nX-B: c");
    }
    void answerHeadersWithLineBreaksAreRefused()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, contentType);
        ProbeServer server;
        server.answerHeaders = {{name, value}};
        server.answerContentType = contentType;
        const Exchange result = exchange(server.port(), get("/echo") + get("/again"), 2);
        QCOMPARE(result.responses.size(), size_t(2));
        QCOMPARE(result.responses[0].status, 500);
        QVERIFY(!result.raw.contains("X-E"));
        QVERIFY(!result.raw.contains("X-B"));
        QVERIFY(!result.raw.contains("Set-Cookie"));
        QCOMPARE(server.failures, 2);
    }

    void connectionHandling_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<bool>("closes");
        QTest::newRow("keep-alive") << get("/a") << false;
        QTest::newRow("Connection: close") << QByteArray("GET /a HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n") << true;
        QTest::newRow("HTTP/1.0") << QByteArray("GET /a HTTP/1.0\r\n\r\n") << true;
        // A HEAD answer has no body: the next answer on the connection is read in step.
        QTest::newRow("HEAD") << QByteArray("HEAD /a HTTP/1.1\r\nHost: a\r\n\r\n") << false;
    }
    void connectionHandling()
    {
        QFETCH(QByteArray, first);
        QFETCH(bool, closes);
        ProbeServer server;
        const Exchange result = exchange(server.port(), first + get("/next"), 2);
        QCOMPARE(result.closedByServer, closes);
        QVERIFY(result.raw.startsWith("HTTP/1.1 200"));
        if (closes) {
            QCOMPARE(result.responses.size(), size_t(1));
            QCOMPARE(result.responses[0].body, QByteArray("/a"));
            QCOMPARE(server.jobs.size(), size_t(1));
        } else if (first.startsWith("HEAD")) {
            QVERIFY(result.responses[0].head.contains("Content-Length: 2"));
            const qsizetype second = result.raw.indexOf("\r\n\r\n") + 4;
            QVERIFY(result.raw.mid(second).startsWith("HTTP/1.1 200"));
            QVERIFY(result.raw.endsWith("/next"));
        } else {
            QCOMPARE(result.responses.size(), size_t(2));
            QCOMPARE(result.responses[1].body, QByteArray("/next"));
        }
    }

    void expectContinue_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("status");
        QTest::newRow("accepted") << 5 << 200;
        QTest::newRow("too large") << 5000 << 413;
    }
    void expectContinue()
    {
        QFETCH(int, length);
        QFETCH(int, status);
        ProbeServer server(kSmallLimits);
        RawClient client(server.port());
        client.write("POST /x HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: " + QByteArray::number(length)
                     + "\r\n\r\n");
        if (status == 200) {
            QVERIFY(client.waitFor("HTTP/1.1 100 Continue\r\n\r\n"));
            client.write("hello");
            QVERIFY(client.waitFor("/x"));
            QCOMPARE(server.jobs.at(0).body, QByteArray("hello"));
        } else {
            QVERIFY(client.waitClosed());
            QVERIFY(client.received.startsWith("HTTP/1.1 413"));
            QVERIFY(server.jobs.empty());
        }
    }

    // A connection beyond the count of its address is closed at once, and so is one beyond the
    // server's count while every connection has a request in hand (here: two open streams).
    void connectionCaps_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("perAddress");
        QTest::addColumn<QByteArray>("held");
        QTest::newRow("connection count, all serving") << 2 << 10 << QByteArray("/stream");
        QTest::newRow("per address") << 10 << 2 << QByteArray("/a");
    }
    void connectionCaps()
    {
        QFETCH(int, total);
        QFETCH(int, perAddress);
        QFETCH(QByteArray, held);
        HttpServerLimits limits;
        limits.maxConnections = total;
        limits.maxConnectionsPerAddress = perAddress;
        ProbeServer server(limits);
        // Two connections with an answer begun, so both are surely taken.
        RawClient first(server.port());
        RawClient second(server.port());
        first.write(get(held));
        second.write(get(held));
        QVERIFY(first.waitFor("\r\n\r\n"));
        QVERIFY(second.waitFor("\r\n\r\n"));
        RawClient third(server.port());
        third.write(get("/c"));
        QVERIFY(third.waitClosed());
        QVERIFY(third.received.isEmpty());
        // The open ones are served, and a place that frees up is taken again.
        if (held == "/stream") {
            server.streams.at(0)->close();
        } else {
            first.write("GET /a2 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
            QVERIFY(first.waitFor("/a2"));
        }
        QVERIFY(first.waitClosed());
        // The freed place is counted once the library has cleaned the connection up.
        QVERIFY(QTest::qWaitFor([&] { return exchange(server.port(), get("/d"), 1).responses.size() == 1; }, kNetBudgetMs));
        QVERIFY(!second.closed);
    }

    // Slow clients from several addresses that hold every place without completing a request
    // do not lock a tablet out: its connection takes the place of the one that has waited
    // longest, and a connection with a request in hand (an open stream) keeps its place.
    void slowConnectionsGiveWayToANewClient()
    {
        HttpServerLimits limits;
        limits.maxConnections = 8;
        limits.maxConnectionsPerAddress = 4;
        ProbeServer server(limits);
        RawClient streaming(server.port());
        streaming.write(get("/stream"));
        QVERIFY(QTest::qWaitFor([&] { return server.streams.size() == 1; }, kNetBudgetMs));
        constexpr int kSlowAddresses = 4;
        std::vector<std::unique_ptr<RawClient>> slow;
        for (int a = 0; a < kSlowAddresses; ++a) {
            const QHostAddress from(QStringLiteral("127.0.0.%1").arg(2 + a));
            for (int i = 0; i < limits.maxConnectionsPerAddress; ++i) {
                slow.push_back(std::make_unique<RawClient>(server.port(), from));
                slow.back()->write("GET /slow HTTP/1.1\r\nHost: a\r\n");
            }
        }
        // Every slow connection has been taken in once those beyond the places are displaced.
        const auto displaced = [&] {
            return std::count_if(slow.begin(), slow.end(), [](const auto &client) { return client->closed; });
        };
        const auto beyond = qsizetype(slow.size()) - (limits.maxConnections - 1);
        QVERIFY2(QTest::qWaitFor([&] { return displaced() >= beyond; }, kNetBudgetMs),
                 QByteArray::number(qlonglong(displaced())).constData());
        const auto stillOpen = std::count_if(slow.begin(), slow.end(), [](const auto &client) { return !client->closed; });
        QVERIFY2(stillOpen >= limits.maxConnections - 1, QByteArray::number(qlonglong(stillOpen)).constData());

        RawClient tablet(server.port(), QHostAddress(QStringLiteral("127.0.0.20")));
        tablet.write(get("/tablet"));
        QVERIFY2(tablet.waitFor("/tablet"), tablet.received.constData());
        QVERIFY(tablet.received.startsWith("HTTP/1.1 200"));
        QVERIFY(server.streams.at(0)->writeChunk("data: still here\n\n"));
        QVERIFY(streaming.waitFor("data: still here"));
        QVERIFY(std::none_of(server.jobs.begin(), server.jobs.end(), [](const HttpJob &job) { return job.rawPath == "/slow"; }));
    }

    // A known client (a device that has proved itself, by its address) is not shut out by
    // strangers holding every place: its connection keeps its place though it has waited longest
    // while the strangers' slow connections take one another's; a stranger finds no place when
    // only known connections could give way; a known client's new connection takes a stranger's.
    // Nothing closes a connection by time here.
    void knownClientsKeepTheirPlaces()
    {
        HttpServerLimits limits;
        limits.maxConnections = 4;
        limits.maxConnectionsPerAddress = 8;
        limits.headersTimeoutMs = limits.bodyTimeoutMs = limits.idleTimeoutMs = kNetBudgetMs;
        const QHostAddress companion(QStringLiteral("127.0.0.9"));
        // A server of its own for each case: no connection of the one before is still counted.
        const auto knowing = [&] {
            auto server = std::make_unique<ProbeServer>(limits);
            server->setKnownAddresses({companion});
            return server;
        };
        auto server = knowing();
        const QByteArray unfinished = "GET /slow HTTP/1.1\r\nHost: a\r\n";
        // Connected first: taken first, so it has waited longest.
        RawClient known(server->port(), companion);
        known.write("GET /known HTTP/1.1\r\nHost: a\r\n");
        std::vector<std::unique_ptr<RawClient>> strangers;
        for (int i = 0; i < 9; ++i) {
            strangers.push_back(std::make_unique<RawClient>(server->port(), QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 3))));
            strangers.back()->write(unfinished);
        }
        const auto closed = [&] {
            return std::count_if(strangers.begin(), strangers.end(), [](const auto &client) { return client->closed; });
        };
        const auto beyond = qsizetype(strangers.size()) - (limits.maxConnections - 1);
        QVERIFY2(QTest::qWaitFor([&] { return closed() + known.closed >= beyond; }, kNetBudgetMs),
                 QByteArray::number(qlonglong(closed())).constData());
        QVERIFY(!known.closed);
        known.write("\r\n");
        QVERIFY2(known.waitFor("/known"), known.received.constData());
        QVERIFY(known.received.startsWith("HTTP/1.1 200"));

        // Every place held by the known client: a stranger is closed at once, unanswered.
        server = knowing();
        std::vector<std::unique_ptr<RawClient>> own;
        for (int i = 0; i < limits.maxConnections; ++i) {
            own.push_back(std::make_unique<RawClient>(server->port(), companion));
            own.back()->write(unfinished);
        }
        RawClient stranger(server->port(), QHostAddress(QStringLiteral("127.0.0.2")));
        stranger.write(get("/stranger"));
        QVERIFY(stranger.waitClosed());
        QVERIFY(stranger.received.isEmpty());
        QVERIFY(std::none_of(own.begin(), own.end(), [](const auto &client) { return client->closed; }));

        // A stranger's place goes to the known client's new connection.
        server = knowing();
        own.clear();
        for (int i = 0; i < limits.maxConnections - 1; ++i) {
            own.push_back(std::make_unique<RawClient>(server->port(), companion));
            own.back()->write(unfinished);
        }
        RawClient slow(server->port(), QHostAddress(QStringLiteral("127.0.0.3")));
        slow.write(unfinished);
        RawClient again(server->port(), companion);
        again.write(get("/again"));
        QVERIFY2(again.waitFor("/again"), again.received.constData());
        QVERIFY(slow.waitClosed());
        QVERIFY(std::none_of(own.begin(), own.end(), [](const auto &client) { return client->closed; }));
    }

    // A known client's request counts as trusted: while a handler holds the queue's open place,
    // a stranger's request is refused 503 and the known client's takes the place kept (the base
    // says "100 Continue" only to a request it has taken), and is answered.
    void knownClientsHaveTheReservedQueuePlaces()
    {
        HttpServerLimits limits;
        limits.maxQueuedRequests = 2;
        limits.reservedQueuedRequests = 1;
        ProbeServer server(limits);
        const QHostAddress companion(QStringLiteral("127.0.0.9"));
        server.setKnownAddresses({companion});
        RawClient first(server.port(), QHostAddress(QStringLiteral("127.0.0.2")));
        first.write(get("/held"));
        QVERIFY(QTest::qWaitFor([&] { return server.gates.size() == 1; }, kNetBudgetMs));
        const QByteArray waiting = "POST /call HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n";
        RawClient stranger(server.port(), QHostAddress(QStringLiteral("127.0.0.3")));
        stranger.write(waiting);
        QVERIFY(stranger.waitClosed());
        QVERIFY2(stranger.received.startsWith("HTTP/1.1 503"), stranger.received.constData());
        RawClient known(server.port(), companion);
        known.write(waiting);
        QVERIFY2(known.waitFor("\r\n\r\n"), known.received.constData());
        QVERIFY2(known.received.startsWith("HTTP/1.1 100 Continue\r\n\r\n"), known.received.constData());
        known.write("{}");
        server.gates.at(0)->start(0);
        QVERIFY(first.waitFor("/held"));
        QVERIFY2(known.waitFor("/call"), known.received.constData());
        QVERIFY(known.received.mid(known.received.indexOf("\r\n\r\n") + 4).startsWith("HTTP/1.1 200"));
    }

    // Time limits: a client that trickles its headers or body, or idles on a kept-alive
    // connection, is closed without an answer, by the limit of its stage and not before it. Only
    // that limit is short; the others are far beyond the test, so nothing else can close the
    // connection, however slow the machine.
    void timeLimits_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("trickle"); // written every 100 ms
        QTest::addColumn<QByteArray>("limit");   // the short one
        QTest::addColumn<int>("answers");
        QTest::newRow("headers") << QByteArray("GET /a HTTP/1.1\r\n") << QByteArray("X: y\r\n") << QByteArray("headers")
                                 << 0;
        QTest::newRow("body") << QByteArray("POST /a HTTP/1.1\r\nHost: a\r\nContent-Length: 900\r\n\r\n") << QByteArray("b")
                              << QByteArray("body") << 0;
        QTest::newRow("idle after an answer") << get("/a") << QByteArray() << QByteArray("idle") << 1;
        QTest::newRow("idle before a request") << QByteArray() << QByteArray() << QByteArray("idle") << 0;
    }
    void timeLimits()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, trickle);
        QFETCH(QByteArray, limit);
        QFETCH(int, answers);
        constexpr int kShortMs = 400;
        constexpr int kOutOfReachMs = 600'000;
        HttpServerLimits limits;
        limits.headersTimeoutMs = limit == "headers" ? kShortMs : kOutOfReachMs;
        limits.bodyTimeoutMs = limit == "body" ? kShortMs : kOutOfReachMs;
        limits.idleTimeoutMs = limit == "idle" ? kShortMs : kOutOfReachMs;
        ProbeServer server(limits);
        // Every other limit is out of reach and the request is well formed (a refusal would
        // answer), so a close without a further answer is the short limit's doing.
        RawClient client(server.port());
        client.write(start);
        // A trickle every 100 ms: a header field at a time stays far below the field cap.
        const QDeadlineTimer budget(kNetBudgetMs);
        while (!client.closed && !budget.hasExpired()) {
            QTest::qWait(100);
            if (!trickle.isEmpty() && !client.closed) {
                client.write(trickle);
            }
        }
        QVERIFY(client.closed);
        QCOMPARE(int(parseResponses(client.received).size()), answers);
    }

    // The limits of the request's stages stop at the handler: a handler three times as long as
    // them is not cut. (The idle limit runs from the connect to the first line, a gap a busy
    // machine can stretch at will: it is out of reach here and has its own cases above.)
    void slowHandlerOutlivesTheTimeLimits()
    {
        HttpServerLimits limits;
        limits.headersTimeoutMs = 50;
        limits.bodyTimeoutMs = 50;
        limits.idleTimeoutMs = kNetBudgetMs;
        ProbeServer server(limits);
        const Exchange result = exchange(server.port(), get("/slow"), 1);
        QCOMPARE(result.responses.size(), size_t(1));
        QCOMPARE(result.responses[0].body, QByteArray("/slow"));
    }

    void queuedWork_data()
    {
        QTest::addColumn<int>("maxRequests");
        QTest::addColumn<int>("maxBytes");
        QTest::newRow("requests") << 1 << 1000000;
        QTest::newRow("body bytes") << 10 << 100;
    }
    void queuedWork()
    {
        QFETCH(int, maxRequests);
        QFETCH(int, maxBytes);
        HttpServerLimits limits;
        limits.maxQueuedRequests = maxRequests;
        limits.maxQueuedBodyBytes = maxBytes;
        ProbeServer server(limits);
        RawClient slow(server.port());
        slow.write("POST /slow HTTP/1.1\r\nHost: a\r\nContent-Length: 80\r\n\r\n" + QByteArray(80, 'a'));
        QVERIFY(QTest::qWaitFor([&] { return server.jobs.size() == 1; }, kNetBudgetMs));
        RawClient refused(server.port());
        refused.write("POST /b HTTP/1.1\r\nHost: a\r\nContent-Length: 40\r\n\r\n");
        QVERIFY(refused.waitClosed());
        const auto answers = parseResponses(refused.received);
        QCOMPARE(answers.size(), size_t(1));
        QCOMPARE(answers[0].status, 503);
        QCOMPARE(answers[0].body, QByteArray(R"({"error":"busy"})"));
        QCOMPARE(server.jobs.size(), size_t(1));
        QVERIFY(slow.waitFor("/slow"));
        // Once the work is done the same request is taken: its place is given back before the
        // answer can reach the client.
        const Exchange later =
            exchange(server.port(), "POST /b HTTP/1.1\r\nHost: a\r\nContent-Length: 40\r\n\r\n" + QByteArray(40, 'b'), 1);
        QCOMPARE(later.responses.at(0).status, 200);
    }

    // A client that pipelines requests and never reads the answers holds up its own connection
    // only: requests behind an answer that cannot go out are not read, so neither handled nor
    // buffered.
    void unreadAnswersStopTheReading()
    {
        ProbeServer server;
        RawClient greedy(server.port());
        greedy.socket.setReadBufferSize(1);
        QByteArray requests;
        for (int i = 0; i < 300; ++i) {
            requests += get("/big");
        }
        greedy.write(requests);
        QVERIFY(QTest::qWaitFor([&] { return !server.jobs.empty(); }, kNetBudgetMs));
        // A window in which a server that reads on would take all 300. This checks an absence: a
        // busy machine lets the server take fewer in it, never more, so it cannot fail a sound one.
        QTest::qWait(1000);
        QVERIFY2(server.jobs.size() < 100, QByteArray::number(qulonglong(server.jobs.size())).constData());
        const Exchange other = exchange(server.port(), get("/other"), 1);
        QCOMPARE(other.responses.at(0).body, QByteArray("/other"));
    }

    // A request pipelined behind an event stream is never written into the stream.
    void streamThenPipelinedRequest()
    {
        ProbeServer server;
        RawClient client(server.port());
        client.write(get("/stream") + get("/next"));
        QVERIFY(QTest::qWaitFor([&] { return server.streams.size() == 1; }, kNetBudgetMs));
        QVERIFY(client.waitFor("text/event-stream"));
        QVERIFY(server.streams[0]->writeChunk("data: 1\n\n"));
        QVERIFY(client.waitFor("data: 1\n\n"));
        QCOMPARE(server.jobs.size(), size_t(1));
        server.streams[0]->close();
        QVERIFY(client.waitClosed());
        // Neither while the stream was open nor after it.
        QCOMPARE(server.jobs.size(), size_t(1));
        QVERIFY(!client.received.contains("/next"));
        QCOMPARE(client.received.count("HTTP/1.1"), 1);
        QVERIFY(!server.streams[0]->isOpen());
        QVERIFY(!server.streams[0]->writeChunk("late"));
    }

    void stopListeningDropsConnections()
    {
        ProbeServer server;
        const quint16 port = server.port();
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(kNetBudgetMs));
        socket.write("GET /late HTTP/1.1\r\nHost: a\r\n");
        QVERIFY(QTest::qWaitFor([&]() { return socket.bytesToWrite() == 0; }, kNetBudgetMs));
        server.stopListening();
        QVERIFY(QTest::qWaitFor([&]() { return socket.state() == QAbstractSocket::UnconnectedState; }, kNetBudgetMs));
        QCOMPARE(server.port(), quint16(0));
        QTcpSocket again;
        again.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!again.waitForConnected(1000));
        QVERIFY(server.listenOn(QHostAddress::LocalHost, 0));
        QCOMPARE(exchange(server.port(), get("/back"), 1).responses.at(0).body, QByteArray("/back"));
    }

    // Stopping while a handler waits and a stream is open releases both; their late answers
    // are dropped.
    void stopListeningWithSuspendedConnections()
    {
        ProbeServer server;
        RawClient streaming(server.port());
        streaming.write(get("/stream"));
        RawClient waiting(server.port());
        waiting.write(get("/late"));
        QVERIFY(QTest::qWaitFor([&] { return server.jobs.size() == 2; }, kNetBudgetMs));
        server.stopListening();
        QVERIFY(streaming.waitClosed());
        QVERIFY(waiting.waitClosed());
        QVERIFY(!server.streams.at(0)->writeChunk("late"));
        QVERIFY(QTest::qWaitFor([&] { return server.pausesDone == 1; }, kNetBudgetMs));
    }

    // TLS with the key as OpenSSL writes it; the client trusts the server only by its pin.
    void tlsWithAPinnedKey_data()
    {
        QTest::addColumn<bool>("pinMatches");
        QTest::newRow("pin matches") << true;
        QTest::newRow("other pin") << false;
    }
    void tlsWithAPinnedKey()
    {
        QFETCH(bool, pinMatches);
        if (!QSslSocket::supportsSsl()) {
            QSKIP("no TLS backend");
        }
        const test::TlsMaterial material = test::makeTlsMaterial();
        QVERIFY(material.privateKeyPem.startsWith("-----BEGIN EC PRIVATE KEY-----"));
        ProbeServer server(defaultLimitsForTls(), false);
        QVERIFY(server.listenOn(QHostAddress::LocalHost, 0, HttpTlsCredentials{material.certificatePem,
                                                                                 material.privateKeyPem}));
        const QByteArray expected = pinMatches ? material.pin : test::makeTlsMaterial().pin;

        QSslSocket socket;
        QByteArray received;
        bool pinChecked = false;
        bool encrypted = false;
        connect(&socket, &QSslSocket::sslErrors, this, [&](const QList<QSslError> &errors) {
            const QByteArray pin = QCryptographicHash::hash(socket.peerCertificate().publicKey().toDer(),
                                                            QCryptographicHash::Sha256)
                                       .toBase64();
            pinChecked = true;
            if (pin == expected) {
                socket.ignoreSslErrors(errors);
            } else {
                socket.abort();
            }
        });
        connect(&socket, &QSslSocket::encrypted, this, [&]() {
            encrypted = true;
            socket.write(get("/secure"));
        });
        connect(&socket, &QSslSocket::readyRead, this, [&]() { received += socket.readAll(); });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
        if (pinMatches) {
            QVERIFY(QTest::qWaitFor([&] { return received.endsWith("/secure"); }, kNetBudgetMs));
            QVERIFY(received.startsWith("HTTP/1.1 200"));
            QCOMPARE(server.jobs.size(), size_t(1));
        } else {
            QVERIFY(QTest::qWaitFor([&] { return pinChecked; }, kNetBudgetMs));
            // The client gave up in the handshake: no request ever left it.
            QVERIFY(!encrypted);
            QVERIFY(server.jobs.empty());
        }
        QVERIFY(pinChecked);
    }

    // Only TLS 1.2 and 1.3 are spoken, and a TLS 1.2 client that offers only SHA-1 CBC suites
    // finds none it shares; the client side here allows everything OpenSSL still knows.
    void tlsVersions_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("ciphers");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("TLS 1.0") << int(TLS1_VERSION) << QByteArray("DEFAULT@SECLEVEL=0") << false;
        QTest::newRow("TLS 1.1") << int(TLS1_1_VERSION) << QByteArray("DEFAULT@SECLEVEL=0") << false;
        QTest::newRow("TLS 1.2, SHA-1 CBC only")
            << int(TLS1_2_VERSION) << QByteArray("ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA@SECLEVEL=0") << false;
        QTest::newRow("TLS 1.2") << int(TLS1_2_VERSION) << QByteArray("DEFAULT@SECLEVEL=0") << true;
        QTest::newRow("TLS 1.3") << int(TLS1_3_VERSION) << QByteArray("DEFAULT@SECLEVEL=0") << true;
    }
    void tlsVersions()
    {
        QFETCH(int, version);
        QFETCH(QByteArray, ciphers);
        QFETCH(bool, accepted);
        const test::TlsMaterial material = test::makeTlsMaterial();
        ProbeServer server(defaultLimitsForTls(), false);
        QVERIFY(server.listenOn(QHostAddress::LocalHost, 0, HttpTlsCredentials{material.certificatePem,
                                                                                 material.privateKeyPem}));
        QCOMPARE(tlsHandshake(server.port(), version, ciphers), accepted);
    }

    // A client that stops in the middle of its TLS handshake (or of a plain request) costs the
    // server's threads nothing while it waits: over a window of CPU time they use no more than
    // they do with no client at all (in the library's epoll mode its polling thread spun on a
    // waiting handshake until the connection's time-out).
    void stalledClientsLeaveTheServerIdle_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("helloBytes"); // of the ClientHello sent; -1 for all of it
        QTest::addColumn<QByteArray>("plainBytes");
        QTest::newRow("TLS, part of a ClientHello") << true << 60 << QByteArray();
        QTest::newRow("TLS, a whole ClientHello, then nothing") << true << -1 << QByteArray();
        QTest::newRow("plain, part of a header block") << false << 0 << QByteArray("GET /x HTTP/1.1\r\nHost: a\r\n");
    }
    void stalledClientsLeaveTheServerIdle()
    {
        QFETCH(bool, tls);
        QFETCH(int, helloBytes);
        QFETCH(QByteArray, plainBytes);
        const test::TlsMaterial material = test::makeTlsMaterial();
        const QSet<pid_t> before = processThreads();
        ProbeServer server(defaultLimitsForTls(), false);
        QVERIFY(tls ? server.listenOn(QHostAddress::LocalHost, 0,
                                      HttpTlsCredentials{material.certificatePem, material.privateKeyPem})
                    : server.listenOn(QHostAddress::LocalHost, 0));
        const QSet<pid_t> serverThreads = processThreads() - before;
        QVERIFY(!serverThreads.isEmpty());
        const auto serverCpuNs = [&] {
            qint64 sum = 0;
            for (pid_t thread : serverThreads) {
                sum += threadCpuNs(thread);
            }
            return sum;
        };
        constexpr qint64 kWindowNs = 300'000'000;

        qint64 from = serverCpuNs();
        spinForCpu(kWindowNs);
        const qint64 idleNs = serverCpuNs() - from;

        const QByteArray hello = test::tlsClientHello();
        QVERIFY(hello.size() > 100);
        StalledClient client(server.port());
        QVERIFY(client.send(tls ? (helloBytes < 0 ? hello : hello.left(helloBytes)) : plainBytes));
        if (tls && helloBytes < 0) {
            // The server has read the ClientHello and waits for the client's next flight.
            QVERIFY(QTest::qWaitFor([&] { return client.hasAnswer(); }, kNetBudgetMs));
        }
        from = serverCpuNs();
        spinForCpu(kWindowNs);
        const qint64 stalledNs = serverCpuNs() - from;

        QVERIFY(client.isOpen()); // still waiting, not closed for it
        QVERIFY2(stalledNs < idleNs + kWindowNs / 4,
                 qPrintable(QStringLiteral("server threads used %1 ms over the stall, %2 ms with no client, "
                                           "beside %3 ms of the test's own")
                                .arg(stalledNs / 1'000'000)
                                .arg(idleNs / 1'000'000)
                                .arg(kWindowNs / 1'000'000)));
    }

    // A length the library cannot read is refused by the library before the base sees the
    // request; the client still gets one answer, over TLS too.
    void unreadableLengthOverTls_data()
    {
        QTest::addColumn<QByteArray>("length");
        QTest::addColumn<int>("status");
        QTest::newRow("not a number") << QByteArray("12abc") << 400;
        QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999") << 413;
    }
    void unreadableLengthOverTls()
    {
        QFETCH(QByteArray, length);
        QFETCH(int, status);
        const test::TlsMaterial material = test::makeTlsMaterial();
        ProbeServer server(defaultLimitsForTls(), false);
        QVERIFY(server.listenOn(QHostAddress::LocalHost, 0, HttpTlsCredentials{material.certificatePem,
                                                                                 material.privateKeyPem}));
        QByteArray received;
        QVERIFY(tlsHandshake(server.port(), TLS1_3_VERSION, "DEFAULT",
                             "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: " + length + "\r\n\r\n" + get("/smuggled"),
                             &received));
        QVERIFY2(received.startsWith("HTTP/1.1 " + QByteArray::number(status)), received.constData());
        QCOMPARE(received.count("HTTP/1.1 "), 1);
        QCOMPARE(parseResponses(received).size(), size_t(1));
        QVERIFY(server.jobs.empty());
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
        QVERIFY(QTest::qWaitFor([&]() { return ping->isFinished(); }, kNetBudgetMs));
        QCOMPARE(ping->readAll(), QByteArray(R"({"ok":true})"));

        cloud.pushEvent("{\"n\":1}", "cart");
        QVERIFY(QTest::qWaitFor([&]() { return received.contains("\n\n"); }, kNetBudgetMs));
        QCOMPARE(received, QByteArray("event: cart\ndata: {\"n\":1}\n\n"));
        QCOMPARE(stream->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("text/event-stream"));

        cloud.closeStreams();
        QVERIFY(QTest::qWaitFor([&]() { return stream->isFinished(); }, kNetBudgetMs));
        QCOMPARE(cloud.openStreams(), 0);
        delete stream;
        delete ping;
    }

private:
    static HttpServerLimits defaultLimitsForTls() { return HttpServerBase::defaultLimits(); }
};

CORVANE_TEST_MAIN(TestHttpServerBase, QCoreApplication)
#include "test_http_server_base.moc"
