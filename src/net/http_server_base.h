#pragma once

// The one small HTTP/1.1 server base of the till's own servers (call relay, edge API, the tests'
// fake cloud), on libmicrohttpd. What it guarantees:
//
// - One parser: libmicrohttpd's polling thread reads, frames and bounds every connection; a
//   request it cannot frame is answered by it and the connection closed. Nothing reads the
//   bytes a second time.
// - Handlers run on the thread that owns the server (the UI thread), one job at a time, each to
//   its end (also across awaits). While a request waits for or runs in its handler its
//   connection is suspended: one request per connection is in progress, the next one is not
//   read before the answer went out, so answers come in request order.
// - Limits (HttpServerLimits) with their answers: connections per address (closed at once, no
//   answer); connection count: when every place is taken, a new connection displaces the one
//   that has waited longest without completing a request (closed, no answer), and is closed at
//   once itself only when every connection has a request in hand; a connection from a known
//   address (setKnownAddresses) gives way only to another known one; header block size and field
//   count (431), body size (413 before
//   the body is read when its length is declared; a chunked body is cut off, closed without an
//   answer, when it passes the cap), queued work (503), time limits for headers, body and
//   keep-alive idleness (closed, no answer). Every refusal but the 500 closes the connection.
// - Framing another reader could see differently is refused (400, closed): two lengths, a length
//   with a coding, a coding other than exactly "chunked", header names that are not tokens,
//   control characters (NUL included) in values, folded header lines, a missing Host (HTTP/1.1)
//   or two, a NUL or a blank in the request target, a method that is not upper-case letters.
//   A length that is not a number (400) or beyond 64 bits (413) gets the same single answer.
// - Paths: a segment that is "." / "..", empty (other than one trailing; both may be left to the
//   handler, see HttpServerLimits), holds a raw or encoded
//   control character (NUL included), an encoded "/" or "\", an invalid escape or bytes that are
//   not UTF-8 is refused before any handler sees it. Trailers after a chunked body are refused.
//   Every answer the base gives itself goes through refusalAnswer(), which a server overrides to
//   give its own status, body and headers.
// - Answers: header names and values with CR, LF or NUL are refused (send() throws, the handler
//   failure path answers 500); HEAD answers carry no body; a request with "Connection: close"
//   or HTTP/1.0 without keep-alive is answered and the connection closed; "Expect: 100-continue"
//   is answered with 100 when the request is accepted and with the refusal otherwise.
// - TLS through libmicrohttpd's GnuTLS support (listenOn with HttpTlsCredentials): TLS 1.2 and
//   1.3 only, GnuTLS's secure suites without those that use SHA-1.
// - A connection that waits for its client (in a TLS handshake too) costs no CPU until the client
//   sends or the connection's time runs out: the polling thread sleeps in poll().
// - Every accepted socket sends at once (TCP_NODELAY): a TLS handshake's first flight, written
//   in two sends, leaves whole, without waiting a round trip for an acknowledgement.

#include "core/json.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The value of the first header named `name` (compared without letter case), or none.
std::optional<QByteArray> findHttpHeader(const HttpHeaders &headers, const QByteArray &name);

namespace detail {
struct HttpExchange;
class HttpEngine;
class KnownAddresses;
} // namespace detail

// The answer side of one request. Shared between the job and whoever answers it later; a write
// after the client left (or after the server stopped) is dropped.
class HttpAnswer {
public:
    explicit HttpAnswer(std::shared_ptr<detail::HttpExchange> exchange);
    ~HttpAnswer();
    HttpAnswer(const HttpAnswer &) = delete;
    HttpAnswer &operator=(const HttpAnswer &) = delete;

    // False once the connection is known to be closed (or close() was called). A client that
    // leaves while its request is in a handler is noticed when the answer is written.
    bool isOpen() const;
    // True once an answer was given (or given up).
    bool hasBegun() const { return begun_; }
    // The handler ends before answering and the answer comes later (from a timer): the base
    // then gives no refusal of its own for this request.
    void answerLater() { deferred_ = true; }
    bool isDeferred() const { return deferred_; }

    // A whole answer: the status, the headers (Content-Type and Content-Length set here,
    // replacing any of the same name in `headers`), then the body. A "Connection: close" in
    // `headers` closes the connection after the answer. Throws std::invalid_argument (and
    // writes nothing) when a header name or value holds CR, LF or NUL, or the status is not
    // a three-digit final status.
    void send(int status, const QByteArray &body, const QByteArray &contentType, HttpHeaders headers = {});
    void sendJson(int status, const Json &body, HttpHeaders headers = {});
    // A whole answer without a body (Content-Length 0, no Content-Type).
    void sendEmpty(int status, HttpHeaders headers = {});

    // A streamed answer (server-sent events): status and headers now ("Connection: close" is
    // added; no Content-Length), then writeChunk() as often as needed, then close(). Throws
    // like send().
    void beginStream(int status, HttpHeaders headers);
    // False when the client has left or the stream was closed (nothing is written). A client
    // that does not read has its stream dropped once more than the server's body cap waits.
    bool writeChunk(const QByteArray &data);
    // Ends a stream after what was written has gone out; an answer not yet begun closes the
    // connection without one.
    void close();

private:
    friend class HttpServerBase;
    std::shared_ptr<detail::HttpExchange> exchange_;
    bool begun_ = false;
    bool deferred_ = false;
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
    // The server's trust test held for it when it was read (see HttpServerBase::setRequestTrust).
    bool trusted = false;

    std::optional<QByteArray> header(const QByteArray &name) const { return findHttpHeader(headers, name); }
    QUrlQuery query() const;
    // The path's segments after the leading "/", each percent-decoded (UTF-8).
    QStringList pathSegments() const;
};

// Settings of one server; the defaults suit a server on the restaurant's LAN.
struct HttpServerLimits {
    // Request line and header lines, line breaks included: 431 beyond.
    qint64 maxHeaderBytes = 16 * 1024;
    // Request body: 413 beyond (a chunked body is cut off at the cap); also the most an event
    // stream holds for a client that does not read.
    qint64 maxBodyBytes = 1024 * 1024;
    // Header fields of one request: 431 beyond.
    int maxHeaderFields = 100;
    // Open connections of one client address: a connection beyond is closed at once. Open
    // connections of the server: a connection beyond displaces the one that has waited longest
    // without completing a request (or is closed at once when all are serving). Sized for a
    // restaurant's LAN: a few dozen tablets and displays with a few connections each fit without
    // displacing anyone; hosts that hold more are what the displacement is for.
    int maxConnections = 256;
    int maxConnectionsPerAddress = 32;
    // Time limits, each closing the connection without an answer: from the start of a request
    // (its first line) to the end of its headers, from the end of the headers to the end of the
    // body, and from an answer (or the connect) to the next request's first line. A client
    // that stops reading an answer is closed after the longest of them without progress.
    int headersTimeoutMs = 10'000;
    int bodyTimeoutMs = 30'000;
    int idleTimeoutMs = 30'000;
    // Requests read or being read but not yet answered, across all connections, and the body
    // bytes they hold: a request beyond either is refused with 503 (a chunked body that grows
    // past the byte cap is cut off).
    int maxQueuedRequests = 64;
    qint64 maxQueuedBodyBytes = 16 * 1024 * 1024;
    // Whether a path segment may hold an encoded "/" or "\" ("%2F", "%5C"). A server that
    // stands for an outside system that accepts them (the tests' fake cloud) sets this.
    bool allowEncodedSeparators = false;
    // Whether "." / ".." and empty segments reach the handler, which then refuses or drops
    // them itself (a server that checks credentials before it looks at the path sets this).
    bool dotAndEmptySegmentsToHandler = false;
    // Places of maxQueuedRequests kept for requests the server trusts (setRequestTrust): a
    // request it does not trust is refused 503 once only these are left, and a trusted request
    // waiting for a handler goes before those that are not.
    int reservedQueuedRequests = 0;
};

// TLS material in PEM (the key may be an "EC PRIVATE KEY").
struct HttpTlsCredentials {
    QByteArray certificatePem;
    QByteArray privateKeyPem;
};

// What the base refuses on its own, each answered through refusalAnswer().
enum class HttpRefusal {
    badPath,          // dot or empty segments, control characters, encoded separators
    badPathEncoding,  // invalid percent escapes or bytes that are not UTF-8
    malformed,        // a request the base refuses after framing (trailers after a chunked body)
    headersTooLarge,  // 431
    bodyTooLarge,     // 413
    busy,             // 503: too much queued work
    internal,         // a handler failed or ended without answering
};

struct HttpRefusalAnswer {
    int status = 400;
    QByteArray contentType;
    QByteArray body;
    HttpHeaders headers;
};

class HttpServerBase : public QObject {
    Q_OBJECT

public:
    explicit HttpServerBase(HttpServerLimits limits = defaultLimits(), QObject *parent = nullptr);
    ~HttpServerBase() override;

    static HttpServerLimits defaultLimits() { return HttpServerLimits{}; }

    // Starts listening; port 0 picks a free port. False when the address cannot be bound (or
    // the TLS material does not load).
    bool listenOn(const QHostAddress &address, quint16 port = 0);
    bool listenOn(const QHostAddress &address, quint16 port, const HttpTlsCredentials &tls);
    // The bound port, 0 before a successful listenOn().
    quint16 port() const { return port_; }
    // Stops listening and drops every open connection (answers given later are dropped).
    void stopListening();

    const HttpServerLimits &limits() const { return limits_; }

    // Which requests may use the reserved places of the queue (HttpServerLimits), given their
    // header fields. Called on the library's polling thread, so it must be safe there; it takes
    // effect at the next listenOn().
    using RequestTrust = std::function<bool(const HttpHeaders &headers)>;
    void setRequestTrust(RequestTrust trust) { trust_ = std::move(trust); }

    // Client addresses the server knows as its own clients' (a device that has proved itself):
    // while every connection place is taken, a connection from one of them is not displaced by
    // one from another address, and itself displaces a stranger's first; their requests count
    // as trusted (the queue's reserved places, served first). May be called at any time; it
    // holds for connections made from then on. An IPv4 address also stands for its IPv6-mapped
    // form.
    void setKnownAddresses(const QList<QHostAddress> &addresses);
    // The known addresses as the server holds them (an IPv4-mapped address as IPv4).
    QList<QHostAddress> knownAddresses() const;

protected:
    // Handles one job. The next job waits until this task has ended. A handler that fails, or
    // ends without answering (and without answerLater()), gets the internal refusal (500
    // {"error":"internal"}). A handler that suspends may resume after the server is gone (its
    // owner destroyed it mid-request): it holds a QPointer to the server, checks it after each
    // await and, once it is null, ends without touching the server or anything the server
    // refers to. Its answer then goes nowhere; the base notes the request in the diagnostics
    // log once the handler has ended.
    virtual QCoro::Task<> handle(HttpJob job) = 0;
    // Called with the failure of a handler; the default records it in the diagnostics log.
    virtual void handlerFailed(std::exception_ptr error);
    // The answer the base gives for a refusal. Called on the owning thread when listening
    // starts (and for `internal` when it is needed); the base adds "Connection: close" where
    // it closes. The defaults are JSON {"error": ...}: 400 "invalid_path" for both path kinds,
    // 400 "bad_request", 431 "headers_too_large", 413 "payload_too_large", 503 "busy",
    // 500 "internal".
    virtual HttpRefusalAnswer refusalAnswer(HttpRefusal refusal) const;

private:
    friend class detail::HttpEngine;
    bool start(const QHostAddress &address, quint16 port, const HttpTlsCredentials *tls);
    // Called on the owning thread with each request read whole.
    void enqueue(HttpJob job);
    QCoro::Task<> pump();

    HttpServerLimits limits_;
    RequestTrust trust_;
    std::shared_ptr<detail::KnownAddresses> known_;
    quint16 port_ = 0;
    std::unique_ptr<detail::HttpEngine> engine_;
    std::deque<HttpJob> queue_;
    bool pumping_ = false;
};

// True when a raw path (percent-encoded, starting with "/") has no "." / ".." segment and no
// empty segment other than one trailing.
bool isCleanHttpPath(const QByteArray &rawPath);

// The refusal for a raw path, or none when the path is served. With `allowDotAndEmpty`, dot
// and empty segments are left to the caller.
std::optional<HttpRefusal> checkHttpPath(const QByteArray &rawPath, bool allowEncodedSeparators,
                                         bool allowDotAndEmpty = false);

// True when a segment of the raw path is "." or "..", percent-encoded or not.
bool hasDotHttpSegment(const QByteArray &rawPath);

} // namespace corvane
