#pragma once

// The one small HTTP/1.1 server base of the till's own servers (call relay, edge API, the tests'
// fake cloud). It sits on QtHttpServer's QAbstractHttpServer and adds what that class lacks:
//
// - Requests are copied into jobs (method, raw path still percent-encoded, raw query, headers,
//   body) and put into one FIFO; jobs are handled one at a time, each to its end (also across
//   awaits), so answers on a keep-alive connection go out in the order of the requests.
// - Every connection is watched from its first byte: a header block larger than the limit is
//   refused with 431, a body larger than the limit with 413 (before the body is read), a bad
//   Content-Length or chunk framing with 400; the connection is closed after the refusal.
// - Paths with "." or ".." segments (also percent-encoded) or empty segments are refused with
//   400 before a handler sees them; one trailing "/" is kept (a distinct path that handlers
//   may answer with 404).
// - Answers are written through an HttpAnswer that checks that the client is still connected
//   before every write, so a late answer after the client left is dropped.
//
// Everything runs on the thread that owns the server.

#include "core/json.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <QAbstractHttpServer>

#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <memory>
#include <optional>

class QHttpServerResponder;
class QTcpServer;
class QTcpSocket;

namespace corvane {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The value of the first header named `name` (compared without letter case), or none.
std::optional<QByteArray> findHttpHeader(const HttpHeaders &headers, const QByteArray &name);

// The answer side of one request. Shared between the job and whoever answers it later; every
// write checks that the connection is still open and is dropped otherwise.
class HttpAnswer {
public:
    HttpAnswer(std::shared_ptr<QHttpServerResponder> responder, QTcpSocket *socket);
    ~HttpAnswer();
    HttpAnswer(const HttpAnswer &) = delete;
    HttpAnswer &operator=(const HttpAnswer &) = delete;

    // True while the client is connected.
    bool isOpen() const;
    // True once a status line was written (or the answer was given up).
    bool hasBegun() const { return begun_; }

    // A whole answer: status line, the headers (Content-Type and Content-Length set here,
    // replacing any of the same name in `headers`), then the body. A "Connection: close" in
    // `headers` closes the connection after the answer.
    void send(int status, const QByteArray &body, const QByteArray &contentType, HttpHeaders headers = {});
    void sendJson(int status, const Json &body, HttpHeaders headers = {});
    // A whole answer without a body (Content-Length 0, no Content-Type).
    void sendEmpty(int status, HttpHeaders headers = {});

    // A streamed answer (server-sent events): status line and headers now ("Connection: close"
    // is added; the body ends when the connection is closed), then writeChunk() as often as
    // needed, then close().
    void beginStream(int status, HttpHeaders headers);
    // False when the client has left (nothing was written).
    bool writeChunk(const QByteArray &data);
    // Closes the connection after what was written has gone out.
    void close();

private:
    void writeHead(int status, const HttpHeaders &headers);

    std::shared_ptr<QHttpServerResponder> responder_;
    QPointer<QTcpSocket> socket_;
    bool begun_ = false;
};

// One complete request, copied out of the connection.
struct HttpJob {
    QByteArray method;   // as sent, e.g. "GET"
    QByteArray rawPath;  // as sent, still percent-encoded, without the query
    QByteArray rawQuery; // as sent, without the "?"; empty when there is none
    HttpHeaders headers;
    QByteArray body;
    QHostAddress remoteAddress;
    std::shared_ptr<HttpAnswer> answer;

    std::optional<QByteArray> header(const QByteArray &name) const { return findHttpHeader(headers, name); }
    QUrlQuery query() const;
    // The path's segments after the leading "/", each percent-decoded (UTF-8).
    QStringList pathSegments() const;
};

struct HttpServerLimits {
    qint64 maxHeaderBytes;
    qint64 maxBodyBytes;
};

class HttpServerBase : public QAbstractHttpServer {
    Q_OBJECT

public:
    explicit HttpServerBase(HttpServerLimits limits = defaultLimits(), QObject *parent = nullptr);
    ~HttpServerBase() override;

    static HttpServerLimits defaultLimits();

    // Starts listening; port 0 picks a free port. False when the address cannot be bound.
    bool listenOn(const QHostAddress &address, quint16 port = 0);
    // The bound port, 0 before a successful listenOn().
    quint16 port() const { return port_; }
    // Stops listening and drops every open connection.
    void stopListening();

protected:
    // Handles one job. The next job waits until this task has ended. A handler that fails, or
    // ends without answering, gets a 500 {"error":"internal"} answer. A handler that suspends
    // must not resume after the server is gone: await only what the server owns, or check a
    // guard after each await.
    virtual QCoro::Task<> handle(HttpJob job) = 0;
    // Called with the failure of a handler; the default records it in the diagnostics log.
    virtual void handlerFailed(std::exception_ptr error);
    // The answer to a path with "." / ".." / empty segments: 400 {"error":"invalid_path"}.
    virtual void answerBadPath(HttpAnswer &answer);

private:
    // The listening socket: a QTcpServer whose connections are watched from their first byte.
    // TLS (the edge) will give a QSslServer here, watched the same way.
    QTcpServer *makeListener();
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

    struct Queued {
        HttpJob job;
        int refusal = 0; // a status answered by the base itself, 0 when the handler answers
    };
    void enqueue(Queued queued);
    QCoro::Task<> pump();

    HttpServerLimits limits_;
    quint16 port_ = 0;
    std::deque<Queued> queue_;
    bool pumping_ = false;
};

// True when a raw path (percent-encoded, starting with "/") has no "." / ".." segment and no
// empty segment other than one trailing.
bool isCleanHttpPath(const QByteArray &rawPath);

} // namespace corvane
