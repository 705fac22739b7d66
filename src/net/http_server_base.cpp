#include "net/http_server_base.h"

#include "core/diagnostics.h"
#include "core/task.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace corvane {

namespace {

// Default limits: a header block (request line and headers) and a request body.
constexpr qint64 kDefaultMaxHeaderBytes = 16 * 1024;
constexpr qint64 kDefaultMaxBodyBytes = 1024 * 1024;
// A chunk-size line or a trailer line of a chunked body.
constexpr qsizetype kMaxChunkLineBytes = 1024;

constexpr int kStatusBadRequest = 400;
constexpr int kStatusPayloadTooLarge = 413;
constexpr int kStatusHeadersTooLarge = 431;
constexpr int kStatusInternal = 500;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case kStatusBadRequest:
        return "Bad Request";
    case kStatusPayloadTooLarge:
        return "Payload Too Large";
    case kStatusHeadersTooLarge:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

QByteArray refusalBody(int status)
{
    switch (status) {
    case kStatusPayloadTooLarge:
        return R"({"error":"payload_too_large"})";
    case kStatusHeadersTooLarge:
        return R"({"error":"headers_too_large"})";
    default:
        return R"({"error":"bad_request"})";
    }
}

bool isLeadingBlank(char c)
{
    return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\v';
}

bool isAllDigits(const QByteArray &text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

// Watches one connection's bytes ahead of QtHttpServer's own parser and refuses a request whose
// header block or body is too large before the body is read. It also keeps the exact request
// line of every request (QHttpServerRequest::url() decodes and folds the path).
//
// The watch sees every byte once: its first slot on readyRead runs before the parser's slot
// and scans the bytes that arrived since the last time; its second slot runs after the
// parser's slot and notes how many unread bytes remain (the parser takes one request per
// readyRead and leaves the rest for the next). If the second slot could not be put after the
// parser's, the watch stands down and the server falls back to checks after the parse.
class ConnectionWatch : public QObject {
public:
    struct Head {
        QByteArray method;
        QByteArray target;
    };

    ConnectionWatch(QTcpSocket *socket, HttpServerLimits limits)
        : QObject(socket), socket_(socket), limits_(limits)
    {
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionWatch::beforeParser);
    }

    static ConnectionWatch *of(QTcpSocket *socket)
    {
        if (!socket) {
            return nullptr;
        }
        for (QObject *child : socket->children()) {
            if (auto *watch = dynamic_cast<ConnectionWatch *>(child)) {
                return watch;
            }
        }
        return nullptr;
    }

    // Called once the parser's own readyRead slot is connected.
    void connectAfterParser()
    {
        if (!afterConnected_) {
            afterConnected_ = true;
            connect(socket_, &QTcpSocket::readyRead, this, &ConnectionWatch::afterParser);
        }
    }

    bool refused() const { return phase_ == Phase::refused; }

    // The request line of the oldest request not yet taken, or none when the watch stood down.
    std::optional<Head> takeHead()
    {
        if (heads_.empty()) {
            return std::nullopt;
        }
        Head head = std::move(heads_.front());
        heads_.pop_front();
        return head;
    }

private:
    enum class Phase { head, body, chunkSize, chunkData, chunkEnd, trailer, refused, off };

    void beforeParser()
    {
        if (phase_ == Phase::refused || phase_ == Phase::off) {
            return;
        }
        if (!afterConnected_) {
            phase_ = Phase::off;
            return;
        }
        const qint64 available = socket_->bytesAvailable();
        if (available > scannedInBuffer_) {
            const QByteArray data = socket_->peek(available);
            scan(data.constData() + scannedInBuffer_, data.size() - scannedInBuffer_);
        }
        scannedInBuffer_ = available;
    }

    void afterParser() { scannedInBuffer_ = socket_->bytesAvailable(); }

    void scan(const char *data, qint64 size)
    {
        qint64 i = 0;
        while (i < size) {
            switch (phase_) {
            case Phase::head: {
                const char c = data[i++];
                if (head_.isEmpty() && isLeadingBlank(c)) {
                    break; // the parser skips blank bytes between requests too
                }
                head_.append(c);
                if (head_.size() > limits_.maxHeaderBytes) {
                    refuse(kStatusHeadersTooLarge);
                    return;
                }
                if (c == '\n' && (head_.endsWith("\n\r\n") || head_.endsWith("\n\n"))) {
                    headComplete();
                }
                break;
            }
            case Phase::body:
            case Phase::chunkData: {
                const qint64 take = qMin(remaining_, size - i);
                i += take;
                remaining_ -= take;
                if (remaining_ == 0) {
                    phase_ = phase_ == Phase::body ? Phase::head : Phase::chunkEnd;
                }
                break;
            }
            case Phase::chunkSize:
            case Phase::chunkEnd:
            case Phase::trailer: {
                const char c = data[i++];
                line_.append(c);
                if (line_.size() > kMaxChunkLineBytes) {
                    refuse(kStatusBadRequest);
                    return;
                }
                if (c == '\n') {
                    lineComplete();
                }
                break;
            }
            case Phase::refused:
            case Phase::off:
                return;
            }
            if (phase_ == Phase::refused) {
                return;
            }
        }
    }

    void headComplete()
    {
        const QList<QByteArray> lines = head_.split('\n');
        head_.clear();
        const QList<QByteArray> parts = lines.value(0).trimmed().simplified().split(' ');
        heads_.push_back(Head{parts.value(0), parts.value(1)});

        std::optional<QByteArray> length;
        bool chunked = false;
        for (qsizetype n = 1; n < lines.size(); ++n) {
            const QByteArray line = lines[n].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                if (length && *length != value) {
                    refuse(kStatusBadRequest);
                    return;
                }
                length = value;
            } else if (name == "transfer-encoding") {
                chunked = chunked || value.toLower().contains("chunked");
            }
        }
        if (chunked) {
            bodyTotal_ = 0;
            phase_ = Phase::chunkSize;
            return;
        }
        if (!length) {
            phase_ = Phase::head;
            return;
        }
        if (!isAllDigits(*length) || length->size() > 18) {
            refuse(length->size() > 18 && isAllDigits(*length) ? kStatusPayloadTooLarge : kStatusBadRequest);
            return;
        }
        const qint64 bytes = length->toLongLong();
        if (bytes > limits_.maxBodyBytes) {
            refuse(kStatusPayloadTooLarge);
            return;
        }
        remaining_ = bytes;
        phase_ = bytes > 0 ? Phase::body : Phase::head;
    }

    void lineComplete()
    {
        QByteArray line = line_.trimmed();
        line_.clear();
        if (phase_ == Phase::chunkEnd) {
            phase_ = Phase::chunkSize; // the line break after a chunk's data
            return;
        }
        if (phase_ == Phase::trailer) {
            if (line.isEmpty()) {
                phase_ = Phase::head;
            }
            return;
        }
        const qsizetype semicolon = line.indexOf(';');
        if (semicolon >= 0) {
            line = line.left(semicolon).trimmed();
        }
        bool ok = false;
        const qint64 chunk = line.size() <= 15 ? line.toLongLong(&ok, 16) : -1;
        if (!ok || chunk < 0) {
            refuse(line.size() > 15 ? kStatusPayloadTooLarge : kStatusBadRequest);
            return;
        }
        if (chunk == 0) {
            phase_ = Phase::trailer;
            return;
        }
        bodyTotal_ += chunk;
        if (bodyTotal_ > limits_.maxBodyBytes) {
            refuse(kStatusPayloadTooLarge);
            return;
        }
        remaining_ = chunk;
        phase_ = Phase::chunkData;
    }

    // Answers at once and closes the connection; closing also stops reading from it.
    void refuse(int status)
    {
        phase_ = Phase::refused;
        heads_.clear();
        const QByteArray body = refusalBody(status);
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        answer += "Content-Type: application/json\r\n";
        answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        answer += "Connection: close\r\n\r\n";
        answer += body;
        if (socket_->state() == QAbstractSocket::ConnectedState) {
            socket_->write(answer);
            socket_->disconnectFromHost();
        }
    }

    QTcpSocket *socket_;
    HttpServerLimits limits_;
    Phase phase_ = Phase::head;
    bool afterConnected_ = false;
    qint64 scannedInBuffer_ = 0;
    QByteArray head_;
    QByteArray line_;
    qint64 remaining_ = 0;
    qint64 bodyTotal_ = 0;
    std::deque<Head> heads_;
};

// Hands out connections with a watch attached. The parser connects its readyRead slot right
// after a connection is handed out and asks for the next one in the same loop; that next call
// puts the watch's second slot after the parser's.
class WatchedTcpServer : public QTcpServer {
public:
    WatchedTcpServer(HttpServerLimits limits, QObject *parent) : QTcpServer(parent), limits_(limits) {}

    QTcpSocket *nextPendingConnection() override
    {
        for (const auto &previous : handedOut_) {
            if (previous) {
                if (auto *watch = ConnectionWatch::of(previous)) {
                    watch->connectAfterParser();
                }
            }
        }
        handedOut_.clear();
        QTcpSocket *socket = QTcpServer::nextPendingConnection();
        if (socket) {
            new ConnectionWatch(socket, limits_);
            handedOut_.emplace_back(socket);
        }
        return socket;
    }

private:
    HttpServerLimits limits_;
    std::vector<QPointer<QTcpSocket>> handedOut_;
};

bool hasConnectionClose(const HttpHeaders &headers)
{
    const auto value = findHttpHeader(headers, "connection");
    return value && value->trimmed().toLower() == "close";
}

// Puts `first` in front of `rest`, dropping the entries of `rest` named like one of `first`.
HttpHeaders mergeHeaders(const HttpHeaders &first, const HttpHeaders &rest)
{
    HttpHeaders merged = first;
    for (const auto &header : rest) {
        if (!findHttpHeader(first, header.first)) {
            merged.append(header);
        }
    }
    return merged;
}

} // namespace

std::optional<QByteArray> findHttpHeader(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return std::nullopt;
}

bool isCleanHttpPath(const QByteArray &rawPath)
{
    if (!rawPath.startsWith('/')) {
        return false;
    }
    if (rawPath.size() == 1) {
        return true;
    }
    const QList<QByteArray> segments = rawPath.mid(1).split('/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QByteArray &segment = segments[i];
        if (segment.isEmpty()) {
            if (i != segments.size() - 1) {
                return false;
            }
            continue;
        }
        const QByteArray decoded = QByteArray::fromPercentEncoding(segment);
        if (decoded == "." || decoded == "..") {
            return false;
        }
    }
    return true;
}

// --- HttpAnswer ------------------------------------------------------------------------------

HttpAnswer::HttpAnswer(std::shared_ptr<QHttpServerResponder> responder, QTcpSocket *socket)
    : responder_(std::move(responder)), socket_(socket)
{
}

HttpAnswer::~HttpAnswer() = default;

bool HttpAnswer::isOpen() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void HttpAnswer::writeHead(int status, const HttpHeaders &headers)
{
    responder_->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
    for (const auto &[name, value] : headers) {
        responder_->writeHeader(name, value);
    }
}

void HttpAnswer::send(int status, const QByteArray &body, const QByteArray &contentType, HttpHeaders headers)
{
    if (begun_) {
        return;
    }
    begun_ = true;
    if (!isOpen()) {
        return;
    }
    HttpHeaders own;
    if (!contentType.isEmpty()) {
        own.append({"Content-Type", contentType});
    }
    own.append({"Content-Length", QByteArray::number(body.size())});
    HttpHeaders rest;
    for (const auto &header : headers) {
        const QByteArray name = header.first.toLower();
        if (name != "content-type" && name != "content-length") {
            rest.append(header);
        }
    }
    writeHead(status, mergeHeaders(own, rest));
    responder_->writeBody(body.constData(), body.size());
    if (hasConnectionClose(headers)) {
        close();
    }
}

void HttpAnswer::sendJson(int status, const Json &body, HttpHeaders headers)
{
    send(status, dumpJson(body), "application/json", std::move(headers));
}

void HttpAnswer::sendEmpty(int status, HttpHeaders headers)
{
    send(status, QByteArray(), QByteArray(), std::move(headers));
}

void HttpAnswer::beginStream(int status, HttpHeaders headers)
{
    if (begun_) {
        return;
    }
    begun_ = true;
    if (!isOpen()) {
        return;
    }
    HttpHeaders rest;
    for (const auto &header : headers) {
        const QByteArray name = header.first.toLower();
        if (name != "content-length" && name != "connection") {
            rest.append(header);
        }
    }
    writeHead(status, mergeHeaders({{"Connection", "close"}}, rest));
    responder_->writeBody("", 0); // ends the header block
    socket_->flush();
}

bool HttpAnswer::writeChunk(const QByteArray &data)
{
    if (!begun_ || !isOpen()) {
        return false;
    }
    responder_->writeBody(data.constData(), data.size());
    socket_->flush();
    return true;
}

void HttpAnswer::close()
{
    if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) {
        socket_->disconnectFromHost();
    }
}

// --- HttpJob ---------------------------------------------------------------------------------

QUrlQuery HttpJob::query() const
{
    return QUrlQuery(QString::fromUtf8(rawQuery));
}

QStringList HttpJob::pathSegments() const
{
    QStringList segments;
    if (rawPath.size() <= 1) {
        return segments;
    }
    for (const QByteArray &segment : rawPath.mid(1).split('/')) {
        segments << QString::fromUtf8(QByteArray::fromPercentEncoding(segment));
    }
    return segments;
}

// --- HttpServerBase --------------------------------------------------------------------------

HttpServerBase::HttpServerBase(HttpServerLimits limits, QObject *parent) : QAbstractHttpServer(parent), limits_(limits)
{
}

HttpServerBase::~HttpServerBase() = default;

HttpServerLimits HttpServerBase::defaultLimits()
{
    return HttpServerLimits{kDefaultMaxHeaderBytes, kDefaultMaxBodyBytes};
}

QTcpServer *HttpServerBase::makeListener()
{
    return new WatchedTcpServer(limits_, this);
}

bool HttpServerBase::listenOn(const QHostAddress &address, quint16 port)
{
    QTcpServer *server = makeListener();
    if (!server->listen(address, port)) {
        delete server;
        return false;
    }
    bind(server);
    port_ = server->serverPort();
    return true;
}

void HttpServerBase::stopListening()
{
    for (QTcpServer *server : servers()) {
        server->close();
        for (QTcpSocket *socket : server->findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly)) {
            socket->abort();
        }
        server->setParent(nullptr);
        server->deleteLater();
    }
    port_ = 0;
}

void HttpServerBase::handlerFailed(std::exception_ptr error)
{
    Diagnostics::record(error, QStringLiteral("http-server"));
}

void HttpServerBase::answerBadPath(HttpAnswer &answer)
{
    answer.sendJson(kStatusBadRequest, Json{{"error", "invalid_path"}});
}

bool HttpServerBase::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ConnectionWatch *watch = ConnectionWatch::of(socket);
    if (watch && watch->refused()) {
        return true; // already answered and closing
    }
    Queued queued;
    HttpJob &job = queued.job;
    QByteArray target;
    if (auto head = watch ? watch->takeHead() : std::nullopt) {
        job.method = head->method;
        target = head->target;
    } else {
        const QUrl url = request.url();
        job.method = methodName(request.method());
        target = url.path(QUrl::FullyEncoded).toUtf8();
        if (url.hasQuery()) {
            target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
        }
    }
    const qsizetype hash = target.indexOf('#');
    if (hash >= 0) {
        target.truncate(hash);
    }
    // An absolute target ("http://host/path") names the path after its authority.
    if (!target.startsWith('/')) {
        const qsizetype scheme = target.indexOf("://");
        if (scheme > 0) {
            const qsizetype slash = target.indexOf('/', scheme + 3);
            target = slash >= 0 ? target.mid(slash) : QByteArray("/");
        }
    }
    const qsizetype question = target.indexOf('?');
    job.rawPath = question >= 0 ? target.left(question) : target;
    job.rawQuery = question >= 0 ? target.mid(question + 1) : QByteArray();
    job.headers = request.headers();
    job.body = request.body();
    job.remoteAddress = request.remoteAddress();
    job.answer = std::make_shared<HttpAnswer>(
        std::make_shared<QHttpServerResponder>(makeResponder(request, socket)), socket);

    if (job.body.size() > limits_.maxBodyBytes) {
        queued.refusal = kStatusPayloadTooLarge; // only when the watch stood down
    } else if (!isCleanHttpPath(job.rawPath)) {
        queued.refusal = kStatusBadRequest;
    }
    enqueue(std::move(queued));
    return true;
}

void HttpServerBase::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
    // handleRequest() takes every request.
}

void HttpServerBase::enqueue(Queued queued)
{
    queue_.push_back(std::move(queued));
    if (!pumping_) {
        pumping_ = true;
        runDetached(pump(), QStringLiteral("http-server"));
    }
}

QCoro::Task<> HttpServerBase::pump()
{
    QPointer<HttpServerBase> self(this);
    while (self && !queue_.empty()) {
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        std::shared_ptr<HttpAnswer> answer = next.job.answer;
        if (next.refusal == kStatusPayloadTooLarge) {
            answer->send(kStatusPayloadTooLarge, refusalBody(kStatusPayloadTooLarge), "application/json",
                         {{"Connection", "close"}});
            continue;
        }
        if (next.refusal == kStatusBadRequest) {
            answerBadPath(*answer);
            continue;
        }
        std::exception_ptr failure;
        try {
            co_await handle(std::move(next.job));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        if (failure) {
            handlerFailed(failure);
        }
        if (!answer->hasBegun()) {
            answer->sendJson(kStatusInternal, Json{{"error", "internal"}});
        }
    }
    if (self) {
        pumping_ = false;
    }
}

} // namespace corvane
