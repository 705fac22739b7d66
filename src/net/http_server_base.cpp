#include "net/http_server_base.h"

#include "core/diagnostics.h"
#include "core/task.h"

#include <QMetaObject>
#include <QPointer>

#include <gnutls/gnutls.h>
#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStatusBadRequest = 400;
constexpr int kStatusPayloadTooLarge = 413;
constexpr int kStatusHeadersTooLarge = 431;
constexpr int kStatusInternal = 500;
constexpr int kStatusBusy = 503;

// The per-connection memory of libmicrohttpd holds the header block and the read buffer; it
// gets this much above the header cap so that the base, not the library, answers 431.
constexpr qint64 kConnectionMemoryMargin = 16 * 1024;
constexpr qint64 kMinConnectionMemory = 32 * 1024;
// How often the time limits are checked.
constexpr auto kMinWatchTick = std::chrono::milliseconds(20);
constexpr auto kMaxWatchTick = std::chrono::milliseconds(250);
// How long stopping waits for suspended connections to be released by the polling thread.
constexpr auto kStopWait = std::chrono::seconds(2);
// Connections the library may hold above the server's count: those displaced to make room for a
// new one, until its polling thread has closed them.
constexpr int kDisplacedMargin = 32;
// TLS 1.2 and 1.3 only, with GnuTLS's secure suites less those with a SHA-1 MAC (the CBC suites
// that older clients fall back to).
constexpr const char *kTlsPriorities = "SECURE:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-SHA1";

bool hasForbiddenHeaderByte(const QByteArray &text)
{
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') {
            return true;
        }
    }
    return false;
}

void checkAnswerHead(int status, const QByteArray &contentType, const HttpHeaders &headers)
{
    if (status < 200 || status > 999) {
        throw std::invalid_argument("HTTP answer with status " + std::to_string(status));
    }
    if (hasForbiddenHeaderByte(contentType)) {
        throw std::invalid_argument("HTTP answer Content-Type with CR, LF or NUL");
    }
    for (const auto &[name, value] : headers) {
        if (name.isEmpty() || hasForbiddenHeaderByte(name) || hasForbiddenHeaderByte(value)) {
            throw std::invalid_argument("HTTP answer header with CR, LF or NUL: " + name.left(64).toStdString());
        }
    }
}

// A header name: one or more token characters.
bool isToken(const char *text, size_t size)
{
    if (size == 0) {
        return false;
    }
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        if (!ok || c == '\0') {
            return false;
        }
    }
    return true;
}

// A method: upper-case letters only (a body left over in front of a request line shows here).
bool isMethod(const char *text)
{
    const size_t size = std::strlen(text);
    if (size == 0 || size > 16) {
        return false;
    }
    for (size_t i = 0; i < size; ++i) {
        if (text[i] < 'A' || text[i] > 'Z') {
            return false;
        }
    }
    return true;
}

struct HeaderScan {
    int fields = 0;
    int lengths = 0;
    int hosts = 0;
    bool chunked = false;
    bool otherCoding = false;
    bool badField = false;
};

MHD_Result scanHeader(void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *value, size_t valueSize)
{
    auto *scan = static_cast<HeaderScan *>(cls);
    ++scan->fields;
    if (!isToken(key, keySize)) {
        scan->badField = true;
    }
    for (size_t i = 0; value && i < valueSize; ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            scan->badField = true;
        }
    }
    const QByteArray name(key, qsizetype(keySize));
    if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
        ++scan->lengths;
    } else if (name.compare("host", Qt::CaseInsensitive) == 0) {
        ++scan->hosts;
    } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
        // Compared as the library compares it: "chunked " (a trailing blank) is not chunked to
        // it, and it would read such a body until the client closes.
        const QByteArray coding(value ? value : "", qsizetype(value ? valueSize : 0));
        if (coding.compare("chunked", Qt::CaseInsensitive) == 0 && !scan->chunked) {
            scan->chunked = true;
        } else {
            scan->otherCoding = true;
        }
    }
    return MHD_YES;
}

// The library parses the header block in place: it writes a NUL over each line end (one for a
// bare LF, two for CR LF) and over the colon of each field, and skips the blanks before a value.
// Walking the fields in order from the end of the request line, every byte of the block must be
// accounted for by "name NUL [blanks] value" and the line ends. What is not shows a line the
// library read in another way than another reader would: a folded line (the library appends it
// to the field's name, elsewhere in its memory, and takes neither the length nor the coding it
// continues) or a NUL inside a value (the value ends there for the library, the line goes on).
// Only bytes between `begin` and `end`, the block the library reports, are read.
struct HeaderLayout {
    const char *at = nullptr; // the end of the previous line's text
    const char *end = nullptr;
    bool plain = true;
};

MHD_Result walkHeaderLayout(void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *value,
                            size_t valueSize)
{
    auto *layout = static_cast<HeaderLayout *>(cls);
    if (!layout->plain) {
        return MHD_NO;
    }
    const char *p = layout->at;
    const char *end = layout->end;
    layout->plain = false;
    if (p >= end || *p != '\0') {
        return MHD_NO;
    }
    ++p;
    if (p != key && p < end && *p == '\0') {
        ++p;
    }
    if (p != key || keySize == 0 || size_t(end - key) <= keySize || key[keySize] != '\0') {
        return MHD_NO;
    }
    const char *blank = key + keySize + 1;
    if (!value || value < blank || value >= end || size_t(end - value) <= valueSize) {
        return MHD_NO;
    }
    for (; blank < value; ++blank) {
        if (*blank != ' ' && *blank != '\t') {
            return MHD_NO;
        }
    }
    layout->at = value + valueSize;
    layout->plain = true;
    return MHD_YES;
}

// True when the header block of `connection` (from `method`, where the request line starts, to
// the blank line) holds only plain field lines (see walkHeaderLayout).
bool isPlainHeaderBlock(MHD_Connection *connection, const char *method, const char *version)
{
    const MHD_ConnectionInfo *size = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    if (!size || !method || !version) {
        return false;
    }
    HeaderLayout layout;
    layout.end = method + size->header_size;
    if (version <= method || version >= layout.end) {
        return false;
    }
    layout.at = version + std::strlen(version);
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &walkHeaderLayout, &layout);
    if (!layout.plain || layout.at >= layout.end) {
        return false;
    }
    // What is left is the last line's end and the blank line: two to four NULs.
    const ptrdiff_t left = layout.end - layout.at;
    return left >= 2 && left <= 4 && std::all_of(layout.at, layout.end, [](char c) { return c == '\0'; });
}

bool isNamed(const QByteArray &name, const char *wanted)
{
    return name.compare(wanted, Qt::CaseInsensitive) == 0;
}

bool hasConnectionClose(const HttpHeaders &headers)
{
    const auto value = findHttpHeader(headers, "connection");
    return value && value->trimmed().toLower() == "close";
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + extra >= n) {
            return false;
        }
        if (p[i + 1] < low || p[i + 1] > high) {
            return false;
        }
        for (int k = 2; k <= extra; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

// Splits a raw request target into path and query: the fragment is dropped, an absolute target
// ("http://host/path") names the path after its authority.
void splitTarget(QByteArray target, QByteArray &path, QByteArray &query)
{
    const qsizetype hash = target.indexOf('#');
    if (hash >= 0) {
        target.truncate(hash);
    }
    if (!target.startsWith('/')) {
        const qsizetype scheme = target.indexOf("://");
        if (scheme > 0) {
            const qsizetype slash = target.indexOf('/', scheme + 3);
            const qsizetype question = target.indexOf('?', scheme + 3);
            if (slash >= 0 && (question < 0 || slash < question)) {
                target = target.mid(slash);
            } else {
                target = "/" + (question >= 0 ? target.mid(question) : QByteArray());
            }
        }
    }
    const qsizetype question = target.indexOf('?');
    path = question >= 0 ? target.left(question) : target;
    query = question >= 0 ? target.mid(question + 1) : QByteArray();
}

HttpRefusalAnswer jsonRefusal(int status, const char *code)
{
    return HttpRefusalAnswer{status, "application/json", QByteArray(R"({"error":")") + code + "\"}", {}};
}

constexpr HttpRefusal kRefusals[] = {HttpRefusal::badPath,         HttpRefusal::badPathEncoding,
                                     HttpRefusal::malformed,       HttpRefusal::headersTooLarge,
                                     HttpRefusal::bodyTooLarge,    HttpRefusal::busy,
                                     HttpRefusal::internal};
constexpr int kRefusalCount = int(std::size(kRefusals));

} // namespace

namespace detail {

// The known addresses of a server, read by its polling thread.
class KnownAddresses {
public:
    static QHostAddress normalized(const QHostAddress &address)
    {
        bool v4 = false;
        const quint32 ip = address.toIPv4Address(&v4);
        return v4 ? QHostAddress(ip) : address;
    }
    void set(const QList<QHostAddress> &addresses)
    {
        QList<QHostAddress> list;
        for (const QHostAddress &address : addresses) {
            list.append(normalized(address));
        }
        std::lock_guard lock(mutex_);
        addresses_ = std::move(list);
    }
    QList<QHostAddress> list() const
    {
        std::lock_guard lock(mutex_);
        return addresses_;
    }
    bool contains(const QHostAddress &address) const
    {
        const QHostAddress wanted = normalized(address);
        std::lock_guard lock(mutex_);
        return addresses_.contains(wanted);
    }

private:
    mutable std::mutex mutex_;
    QList<QHostAddress> addresses_;
};

// State shared by one listening engine, its exchanges and their answers. The mutex guards every
// field below and the guarded fields of HttpExchange and Watched.
struct HttpHub {
    std::mutex mutex;
    std::condition_variable released;
    bool stopping = false;
    int resumesInFlight = 0;
    int heldRequests = 0;
    qint64 heldBytes = 0;
    qint64 streamCap = 0;
    std::set<HttpExchange *> suspended;
};

// One request, from its first line to the end of its answer. The polling thread owns the
// unguarded fields; the guarded ones are shared with the owning thread.
struct HttpExchange {
    enum class Stage { fresh, body, dispatched, done };
    enum class Reply { none, whole, stream, drop };

    std::shared_ptr<HttpHub> hub;
    MHD_Connection *connection = nullptr;
    QByteArray target;
    const char *targetAt = nullptr; // where the library keeps the target (compared, never read)
    QByteArray body;
    Stage stage = Stage::fresh;
    bool trusted = false;

    // Guarded by hub->mutex.
    bool gone = false;
    bool suspended = false;
    bool resumePending = false;
    bool closedHere = false;
    bool held = false;
    qint64 heldBytes = 0;
    Reply reply = Reply::none;
    int status = 0;
    HttpHeaders headers;
    QByteArray replyBody;
    bool closeAfter = false;
    QByteArray stream;
    bool streamClosed = false;
};

// One open connection as the time limits and the slot policy see it.
struct Watched {
    MHD_Connection *connection = nullptr;
    MHD_socket fd = MHD_INVALID_SOCKET;
    Clock::time_point deadline;
    bool armed = false;
    // Since when the connection has waited without completing a request: its connect, then the
    // end of its last answer.
    Clock::time_point waitingSince;
    // A request of it is in a handler, or its answer (or stream) is going out.
    bool serving = false;
    // Its request line was read, its header block not yet seen by the base.
    bool awaitingHeaders = false;
    // Shut down by the base (to make room for a new connection, or after answering it itself);
    // the polling thread has yet to close it.
    bool shutDown = false;
    // Answered by the base in place of the library (refuseUnreadLength).
    bool answeredHere = false;
    // From an address the server knows (HttpServerBase::setKnownAddresses).
    bool known = false;
};

class HttpEngine {
public:
    HttpEngine(HttpServerBase *server, const HttpServerLimits &limits, HttpServerBase::RequestTrust trust,
               std::shared_ptr<const KnownAddresses> known)
        : server_(server), limits_(limits), trust_(std::move(trust)), known_(std::move(known))
    {
        hub_ = std::make_shared<HttpHub>();
        hub_->streamCap = limits.maxBodyBytes;
        for (HttpRefusal refusal : kRefusals) {
            HttpRefusalAnswer answer = server->refusalAnswer(refusal);
            if (refusal != HttpRefusal::internal) {
                answer.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
            }
            refusals_[int(refusal)] = std::move(answer);
        }
    }

    ~HttpEngine() { stop(); }

    bool start(const QHostAddress &address, quint16 port, const HttpTlsCredentials *tls)
    {
        sockaddr_storage storage{};
        // poll(), not the library's epoll mode: there GnuTLS reads a handshake's bytes from the
        // socket itself, so the library never sees the EAGAIN that would clear its "read ready"
        // mark; a connection waiting for its client's next handshake flight then stays on the
        // ready list and the polling thread spins (a zero-timeout epoll_wait and a failed read,
        // over and over) until the client sends or the connection times out. poll() asks the
        // kernel each round, so such a connection costs nothing until its client sends.
        unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_ALLOW_SUSPEND_RESUME;
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
            flags |= MHD_USE_IPv6;
        } else {
            auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(port);
            in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        }
        if (tls) {
            flags |= MHD_USE_TLS;
            certificate_ = tls->certificatePem;
            key_ = tls->privateKeyPem;
        }
        const int longest = std::max({limits_.headersTimeoutMs, limits_.bodyTimeoutMs, limits_.idleTimeoutMs, 1});
        const unsigned int backstopSeconds = unsigned((longest + 999) / 1000);
        const size_t memory = size_t(std::max(kMinConnectionMemory, limits_.maxHeaderBytes + kConnectionMemoryMargin));

        std::vector<MHD_OptionItem> options = {
            {MHD_OPTION_SOCK_ADDR, 0, &storage},
            // The library stops accepting at its own limit (a client beyond waits in the backlog);
            // a margin above ours lets acceptPolicy decide: displace a waiting connection, or
            // close the new one at once.
            {MHD_OPTION_CONNECTION_LIMIT, std::max(1, limits_.maxConnections) + kDisplacedMargin, nullptr},
            {MHD_OPTION_PER_IP_CONNECTION_LIMIT, std::max(1, limits_.maxConnectionsPerAddress), nullptr},
            {MHD_OPTION_CONNECTION_TIMEOUT, backstopSeconds, nullptr},
            {MHD_OPTION_CONNECTION_MEMORY_LIMIT, intptr_t(memory), nullptr},
            {MHD_OPTION_NOTIFY_COMPLETED, intptr_t(&HttpEngine::onCompleted), this},
            {MHD_OPTION_NOTIFY_CONNECTION, intptr_t(&HttpEngine::onConnection), this},
            {MHD_OPTION_URI_LOG_CALLBACK, intptr_t(&HttpEngine::onRequestLine), this},
            {MHD_OPTION_UNESCAPE_CALLBACK, intptr_t(&HttpEngine::keepEscapes), this},
            // The library's own refusals of a missing Host (and of blanks in the target) write
            // their answer's head twice; headersRead refuses both itself.
            {MHD_OPTION_STRICT_FOR_CLIENT, 0, nullptr},
        };
        if (tls) {
            options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char *>(certificate_.constData())});
            options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(key_.constData())});
            options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(kTlsPriorities)});
        }
        options.push_back({MHD_OPTION_END, 0, nullptr});

        // The library's messages reach onLibraryMessage only (given first, as it asks).
        flags |= MHD_USE_ERROR_LOG;
        daemon_ = MHD_start_daemon(flags, 0, &HttpEngine::acceptPolicy, this, &HttpEngine::onAccess, this,
                                   MHD_OPTION_EXTERNAL_LOGGER, &HttpEngine::onLibraryMessage, this, MHD_OPTION_ARRAY,
                                   options.data(), MHD_OPTION_END);
        if (!daemon_) {
            return false;
        }
        const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
        port_ = info ? info->port : 0;
        const auto tick = std::clamp(std::chrono::milliseconds(
                                         std::min({limits_.headersTimeoutMs, limits_.bodyTimeoutMs,
                                                   limits_.idleTimeoutMs})
                                         / 10),
                                     kMinWatchTick, kMaxWatchTick);
        watch_ = std::thread([this, tick] { watchTimeLimits(tick); });
        return true;
    }

    quint16 port() const { return port_; }

    void stop()
    {
        if (!daemon_) {
            return;
        }
        // Suspended connections must be handed back to the polling thread before it stops.
        std::vector<MHD_Connection *> resume;
        {
            std::lock_guard lock(hub_->mutex);
            hub_->stopping = true;
            for (HttpExchange *exchange : hub_->suspended) {
                exchange->suspended = false;
                exchange->resumePending = true;
                ++hub_->resumesInFlight;
                resume.push_back(exchange->connection);
            }
            hub_->suspended.clear();
        }
        for (MHD_Connection *connection : resume) {
            MHD_resume_connection(connection);
        }
        {
            std::unique_lock lock(hub_->mutex);
            hub_->released.wait_for(lock, kStopWait, [this] { return hub_->resumesInFlight == 0; });
        }
        {
            // The library must be done with a connection the base answered in its place: it
            // queues no answer while stopping and then fails on the one it is building.
            std::unique_lock lock(watchMutex_);
            watchClosed_.wait_for(lock, kStopWait, [this] { return answeredHereOpen_ == 0; });
        }
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
        {
            std::lock_guard lock(watchMutex_);
            watchStop_ = true;
        }
        watchWake_.notify_all();
        if (watch_.joinable()) {
            watch_.join();
        }
    }

    const HttpRefusalAnswer &refusal(HttpRefusal kind) const { return refusals_[int(kind)]; }

private:
    // --- time limits ---------------------------------------------------------------------------

    // The watch entry of a connection, none before it was registered or after it closed.
    static Watched *watchedOf(MHD_Connection *connection)
    {
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Watched *>(info->socket_context) : nullptr;
    }

    void arm(MHD_Connection *connection, int timeoutMs)
    {
        Watched *watched = watchedOf(connection);
        if (!watched) {
            return;
        }
        std::lock_guard lock(watchMutex_);
        watched->armed = timeoutMs >= 0;
        watched->deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        watched->serving = timeoutMs < 0;
    }

    void setAwaitingHeaders(MHD_Connection *connection, bool awaiting)
    {
        Watched *watched = watchedOf(connection);
        if (!watched) {
            return;
        }
        std::lock_guard lock(watchMutex_);
        watched->awaitingHeaders = awaiting;
    }

    // --- the library's refusal of an unreadable length -------------------------------------------

    // The library checks Content-Length after the header block, before the base sees it; when it
    // cannot read the value (not a number, or beyond 64 bits) it refuses the request itself, and
    // on that path writes its answer's head twice. Its log message is the one moment the base
    // hears of it: the connection is answered there with the base's own refusal and shut down,
    // so the library's answer never goes out.
    static void onLibraryMessage(void *cls, const char *format, va_list)
    {
        if (!format || !std::strstr(format, "Content-Length' header")) {
            return;
        }
        auto *self = static_cast<HttpEngine *>(cls);
        self->refuseUnreadLength(std::strstr(format, "Too large") ? HttpRefusal::bodyTooLarge : HttpRefusal::malformed);
    }

    void refuseUnreadLength(HttpRefusal kind)
    {
        std::lock_guard lock(watchMutex_);
        // The connection the library is at: its header block is whole, the base has not seen it,
        // and no answer is queued. Only on the polling thread, inside the library's handling of
        // that one connection, does exactly one connection look like this.
        Watched *found = nullptr;
        for (Watched *watched : watched_) {
            if (watched->shutDown || !watched->awaitingHeaders || !watched->connection
                || !MHD_get_connection_info(watched->connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE)
                || MHD_get_connection_info(watched->connection, MHD_CONNECTION_INFO_HTTP_STATUS)) {
                continue;
            }
            if (found) {
                return; // not told apart: left to the library
            }
            found = watched;
        }
        if (!found) {
            return;
        }
        const QByteArray bytes = rawAnswer(refusal(kind));
        if (const MHD_ConnectionInfo *tls = MHD_get_connection_info(found->connection,
                                                                    MHD_CONNECTION_INFO_GNUTLS_SESSION)) {
            (void)gnutls_record_send(static_cast<gnutls_session_t>(tls->tls_session), bytes.constData(),
                                     size_t(bytes.size()));
        } else {
            (void)::send(found->fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
        }
        found->shutDown = true;
        found->armed = false;
        found->answeredHere = true;
        ++answeredHereOpen_;
        ::shutdown(found->fd, SHUT_RDWR);
    }

    // A whole refusal as bytes on the wire, for the one case the library cannot send it.
    static QByteArray rawAnswer(const HttpRefusalAnswer &answer)
    {
        const char *reason = MHD_get_reason_phrase_for(unsigned(answer.status));
        QByteArray bytes = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + (reason ? reason : "") + "\r\n";
        if (!answer.contentType.isEmpty() && !hasForbiddenHeaderByte(answer.contentType)) {
            bytes += "Content-Type: " + answer.contentType + "\r\n";
        }
        for (const auto &[name, value] : answer.headers) {
            if (!hasForbiddenHeaderByte(name) && !hasForbiddenHeaderByte(value)) {
                bytes += name + ": " + value + "\r\n";
            }
        }
        bytes += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body;
        return bytes;
    }

    // A request of the connection was answered (or refused): it waits anew from now.
    void answered(MHD_Connection *connection)
    {
        Watched *watched = watchedOf(connection);
        if (!watched) {
            return;
        }
        std::lock_guard lock(watchMutex_);
        watched->waitingSince = Clock::now();
        watched->serving = false;
    }

    void watchTimeLimits(std::chrono::milliseconds tick)
    {
        std::unique_lock lock(watchMutex_);
        while (!watchStop_) {
            watchWake_.wait_for(lock, tick);
            const auto now = Clock::now();
            for (Watched *watched : watched_) {
                if (watched->armed && watched->deadline <= now) {
                    // The polling thread sees the connection end and closes it; the socket stays
                    // valid while it is in this set (removed before it is closed).
                    watched->armed = false;
                    ::shutdown(watched->fd, SHUT_RDWR);
                }
            }
        }
    }

    // Called by the library for a new connection within the per-address count. Within the
    // server's count it is taken. When every place is taken, it displaces the connection that has
    // waited longest without completing a request (idle, or trickling a request); connections
    // whose request is in a handler or whose answer is going out keep their place, and so do
    // those from a known address against a connection from elsewhere: a stranger displaces only
    // a stranger, a known client a stranger first. When none can give way, the new connection is
    // closed at once.
    static MHD_Result acceptPolicy(void *cls, const sockaddr *address, socklen_t)
    {
        auto *self = static_cast<HttpEngine *>(cls);
        const bool known = address && self->known_->contains(QHostAddress(address));
        std::lock_guard lock(self->watchMutex_);
        int open = 0;
        Watched *longestStranger = nullptr;
        Watched *longestKnown = nullptr;
        for (Watched *watched : self->watched_) {
            if (watched->shutDown) {
                continue;
            }
            ++open;
            if (watched->serving) {
                continue;
            }
            Watched *&longest = watched->known ? longestKnown : longestStranger;
            if (!longest || watched->waitingSince < longest->waitingSince) {
                longest = watched;
            }
        }
        if (open < self->limits_.maxConnections) {
            return MHD_YES;
        }
        Watched *displaced = longestStranger ? longestStranger : known ? longestKnown : nullptr;
        if (!displaced) {
            return MHD_NO;
        }
        // The polling thread sees the connection end and closes it (as for a time limit).
        displaced->shutDown = true;
        displaced->armed = false;
        ::shutdown(displaced->fd, SHUT_RDWR);
        return MHD_YES;
    }

    // Every write of the server is a whole message (a TLS flight or part of one, an answer), so
    // nothing is gained by holding a small one back until the previous one is acknowledged, and
    // a round trip is lost: GnuTLS writes a TLS 1.3 ServerHello and the rest of its first flight
    // in two sends, and with the kernel's default (Nagle) the second waits for the client's
    // acknowledgement of the first, on every new connection.
    static void sendAtOnce(MHD_socket fd)
    {
        if (fd == MHD_INVALID_SOCKET) {
            return;
        }
        const int one = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    static void onConnection(void *cls, MHD_Connection *connection, void **socketContext,
                             MHD_ConnectionNotificationCode code)
    {
        auto *self = static_cast<HttpEngine *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto *watched = new Watched;
            watched->connection = connection;
            const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            watched->fd = info ? info->connect_fd : MHD_INVALID_SOCKET;
            sendAtOnce(watched->fd);
            const MHD_ConnectionInfo *client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            watched->known = client && client->client_addr && self->known_->contains(QHostAddress(client->client_addr));
            watched->armed = true;
            watched->waitingSince = Clock::now();
            watched->deadline = watched->waitingSince + std::chrono::milliseconds(self->limits_.idleTimeoutMs);
            std::lock_guard lock(self->watchMutex_);
            self->watched_.insert(watched);
            *socketContext = watched;
        } else if (auto *watched = static_cast<Watched *>(*socketContext)) {
            {
                std::lock_guard lock(self->watchMutex_);
                self->watched_.erase(watched);
                if (watched->answeredHere) {
                    --self->answeredHereOpen_;
                    self->watchClosed_.notify_all();
                }
            }
            delete watched;
            *socketContext = nullptr;
        }
    }

    // --- requests ------------------------------------------------------------------------------

    static size_t keepEscapes(void *, MHD_Connection *, char *text) { return std::strlen(text); }

    static void *onRequestLine(void *cls, const char *uri, MHD_Connection *connection)
    {
        auto *self = static_cast<HttpEngine *>(cls);
        auto *holder = new std::shared_ptr<HttpExchange>(std::make_shared<HttpExchange>());
        (*holder)->hub = self->hub_;
        (*holder)->connection = connection;
        (*holder)->target = QByteArray(uri);
        (*holder)->targetAt = uri;
        self->arm(connection, self->limits_.headersTimeoutMs);
        self->setAwaitingHeaders(connection, true);
        return holder;
    }

    static void onCompleted(void *cls, MHD_Connection *connection, void **context, MHD_RequestTerminationCode)
    {
        auto *self = static_cast<HttpEngine *>(cls);
        auto *holder = static_cast<std::shared_ptr<HttpExchange> *>(*context);
        if (!holder) {
            return;
        }
        HttpExchange &exchange = **holder;
        {
            std::lock_guard lock(self->hub_->mutex);
            exchange.gone = true;
            self->releaseLocked(exchange);
            if (exchange.suspended) {
                exchange.suspended = false;
                self->hub_->suspended.erase(&exchange);
            }
            self->enteredLocked(exchange);
        }
        delete holder;
        *context = nullptr;
        self->arm(connection, self->limits_.idleTimeoutMs);
        self->answered(connection);
    }

    void releaseLocked(HttpExchange &exchange)
    {
        if (exchange.held) {
            exchange.held = false;
            --hub_->heldRequests;
        }
        hub_->heldBytes -= exchange.heldBytes;
        exchange.heldBytes = 0;
    }

    // The polling thread entered a callback for the exchange: a resume it was waiting for is done.
    void enteredLocked(HttpExchange &exchange)
    {
        if (exchange.resumePending) {
            exchange.resumePending = false;
            if (--hub_->resumesInFlight == 0) {
                hub_->released.notify_all();
            }
        }
    }

    void suspendLocked(HttpExchange &exchange)
    {
        exchange.suspended = true;
        hub_->suspended.insert(&exchange);
        MHD_suspend_connection(exchange.connection);
    }

    MHD_Result refuse(MHD_Connection *connection, HttpRefusal kind)
    {
        const HttpRefusalAnswer &answer = refusal(kind);
        return queueWhole(connection, answer.status, answer.body, answer.contentType, answer.headers, false);
    }

    static MHD_Result queueWhole(MHD_Connection *connection, int status, const QByteArray &body,
                                 const QByteArray &contentType, const HttpHeaders &headers, bool close)
    {
        MHD_Response *response = MHD_create_response_from_buffer(size_t(body.size()),
                                                                 const_cast<char *>(body.constData()),
                                                                 MHD_RESPMEM_MUST_COPY);
        if (!response) {
            return MHD_NO;
        }
        if (!contentType.isEmpty()) {
            MHD_add_response_header(response, "Content-Type", contentType.constData());
        }
        for (const auto &[name, value] : headers) {
            MHD_add_response_header(response, name.constData(), value.constData());
        }
        if (close && !hasConnectionClose(headers)) {
            MHD_add_response_header(response, "Connection", "close");
        }
        const MHD_Result result = MHD_queue_response(connection, unsigned(status), response);
        MHD_destroy_response(response);
        return result;
    }

    static MHD_Result collectHeader(void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *value,
                                    size_t valueSize)
    {
        auto *headers = static_cast<HttpHeaders *>(cls);
        headers->append({QByteArray(key, qsizetype(keySize)),
                         value ? QByteArray(value, qsizetype(valueSize)) : QByteArray()});
        return MHD_YES;
    }

    static MHD_Result onAccess(void *cls, MHD_Connection *connection, const char *url, const char *method,
                               const char *version, const char *uploadData, size_t *uploadSize, void **context)
    {
        auto *self = static_cast<HttpEngine *>(cls);
        auto *holder = static_cast<std::shared_ptr<HttpExchange> *>(*context);
        if (!holder) {
            return MHD_NO;
        }
        HttpExchange &exchange = **holder;
        {
            std::lock_guard lock(self->hub_->mutex);
            self->enteredLocked(exchange);
            if (self->hub_->stopping) {
                return MHD_NO;
            }
        }
        switch (exchange.stage) {
        case HttpExchange::Stage::fresh:
            return self->headersRead(exchange, connection, url, method, version);
        case HttpExchange::Stage::body:
            if (*uploadSize > 0) {
                const size_t size = *uploadSize;
                *uploadSize = 0;
                return self->bodyRead(exchange, uploadData, size);
            }
            return self->requestRead(holder, connection, method);
        case HttpExchange::Stage::dispatched:
            return self->answer(holder, connection);
        case HttpExchange::Stage::done:
            break;
        }
        // Body bytes after a refusal: the connection is closed rather than read further.
        return *uploadSize > 0 ? MHD_NO : MHD_YES;
    }

    MHD_Result headersRead(HttpExchange &exchange, MHD_Connection *connection, const char *url, const char *method,
                           const char *version)
    {
        exchange.stage = HttpExchange::Stage::done; // until the request is accepted
        setAwaitingHeaders(connection, false);
        const MHD_ConnectionInfo *size = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        HeaderScan scan;
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &scanHeader, &scan);
        if ((size && qint64(size->header_size) > limits_.maxHeaderBytes) || scan.fields > limits_.maxHeaderFields) {
            return refuse(connection, HttpRefusal::headersTooLarge);
        }
        // The library parses the request line in place: the version follows the target and one
        // blank. Anything between them (a NUL that cut the target short) refuses the request, and
        // so does a blank inside the target (the library takes the last blank as its end).
        const bool targetCut = url == exchange.targetAt && version != exchange.targetAt + exchange.target.size() + 1;
        // HTTP/1.1 names its host once; HTTP/1.0 at most once.
        const bool hostsOk = scan.hosts == 1 || (scan.hosts == 0 && version && std::strcmp(version, "HTTP/1.0") == 0);
        // Two lengths, a length with a coding, a coding other than chunked, a name that is not a
        // token, a value with control characters, a folded line: another reader could frame the
        // request differently, so none of it is served.
        if (!isMethod(method) || targetCut || exchange.target.contains(' ') || !hostsOk || scan.badField
            || scan.lengths > 1 || scan.otherCoding || (scan.lengths > 0 && scan.chunked)
            || !isPlainHeaderBlock(connection, method, version)) {
            return refuse(connection, HttpRefusal::malformed);
        }
        QByteArray path;
        QByteArray query;
        splitTarget(exchange.target, path, query);
        for (char c : exchange.target) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                return refuse(connection, HttpRefusal::badPath);
            }
        }
        if (auto refusal = checkHttpPath(path, limits_.allowEncodedSeparators, limits_.dotAndEmptySegmentsToHandler)) {
            return refuse(connection, *refusal);
        }
        qint64 declared = 0;
        if (const char *length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length")) {
            // The library has framed the request by this value already: it is one number.
            errno = 0;
            const unsigned long long value = std::strtoull(length, nullptr, 10);
            if (errno == ERANGE || value > static_cast<unsigned long long>(limits_.maxBodyBytes)) {
                return refuse(connection, HttpRefusal::bodyTooLarge);
            }
            declared = qint64(value);
        }
        const Watched *watched = watchedOf(connection);
        bool trusted = watched && watched->known;
        if (trust_ && !trusted) {
            HttpHeaders headers;
            MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &HttpEngine::collectHeader, &headers);
            try {
                trusted = trust_(headers);
            } catch (...) {
                trusted = false;
            }
        }
        exchange.trusted = trusted;
        // Requests that are not trusted leave the reserved places free.
        const int places = trusted ? limits_.maxQueuedRequests
                                   : std::max(0, limits_.maxQueuedRequests - limits_.reservedQueuedRequests);
        bool busy = false;
        {
            std::lock_guard lock(hub_->mutex);
            busy = hub_->heldRequests >= places || hub_->heldBytes + declared > limits_.maxQueuedBodyBytes;
            if (!busy) {
                exchange.held = true;
                ++hub_->heldRequests;
            }
        }
        if (busy) {
            return refuse(connection, HttpRefusal::busy);
        }
        exchange.stage = HttpExchange::Stage::body;
        arm(connection, limits_.bodyTimeoutMs);
        return MHD_YES;
    }

    MHD_Result bodyRead(HttpExchange &exchange, const char *data, size_t size)
    {
        // Past a cap while the body arrives (a chunked body, or queued work that grew): the
        // connection is closed at once; the library sends no answer in the middle of a body.
        if (exchange.body.size() + qint64(size) > limits_.maxBodyBytes) {
            exchange.stage = HttpExchange::Stage::done;
            return MHD_NO;
        }
        bool busy = false;
        {
            std::lock_guard lock(hub_->mutex);
            busy = hub_->heldBytes + qint64(size) > limits_.maxQueuedBodyBytes;
            if (!busy) {
                exchange.heldBytes += qint64(size);
                hub_->heldBytes += qint64(size);
            }
        }
        if (busy) {
            exchange.stage = HttpExchange::Stage::done;
            return MHD_NO;
        }
        exchange.body.append(data, qsizetype(size));
        return MHD_YES;
    }

    MHD_Result requestRead(std::shared_ptr<HttpExchange> *holder, MHD_Connection *connection, const char *method)
    {
        HttpExchange &exchange = **holder;
        if (MHD_get_connection_values(connection, MHD_FOOTER_KIND, nullptr, nullptr) > 0) {
            exchange.stage = HttpExchange::Stage::done;
            return refuse(connection, HttpRefusal::malformed);
        }
        auto job = std::make_shared<HttpJob>();
        job->method = QByteArray(method);
        splitTarget(exchange.target, job->rawPath, job->rawQuery);
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &HttpEngine::collectHeader, &job->headers);
        job->body = std::move(exchange.body);
        exchange.body = QByteArray();
        if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
            job->remoteAddress = QHostAddress(info->client_addr);
        }
        job->answer = std::make_shared<HttpAnswer>(*holder);
        job->trusted = exchange.trusted;
        {
            std::lock_guard lock(hub_->mutex);
            if (hub_->stopping) {
                // Stopping has already handed every suspended connection back; one suspended now
                // would make the library abort when it stops. The connection closes unanswered.
                return MHD_NO;
            }
            exchange.stage = HttpExchange::Stage::dispatched;
            suspendLocked(exchange);
        }
        arm(connection, -1); // the handler's time is the server's own
        QMetaObject::invokeMethod(
            server_, [server = server_, job]() mutable { server->enqueue(std::move(*job)); }, Qt::QueuedConnection);
        return MHD_YES;
    }

    MHD_Result answer(std::shared_ptr<HttpExchange> *holder, MHD_Connection *connection)
    {
        HttpExchange &exchange = **holder;
        HttpExchange::Reply reply;
        int status;
        HttpHeaders headers;
        QByteArray body;
        bool close;
        {
            std::lock_guard lock(hub_->mutex);
            reply = exchange.reply;
            status = exchange.status;
            headers = exchange.headers;
            body = exchange.replyBody;
            close = exchange.closeAfter;
        }
        switch (reply) {
        case HttpExchange::Reply::none:
            return MHD_YES;
        case HttpExchange::Reply::drop:
            exchange.stage = HttpExchange::Stage::done;
            return MHD_NO;
        case HttpExchange::Reply::whole:
            exchange.stage = HttpExchange::Stage::done;
            arm(connection, -1);
            return queueWhole(connection, status, body, QByteArray(), headers, close);
        case HttpExchange::Reply::stream:
            break;
        }
        exchange.stage = HttpExchange::Stage::done;
        auto *streamHolder = new std::shared_ptr<HttpExchange>(*holder);
        MHD_Response *response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &HttpEngine::readStream,
                                                                   streamHolder, &HttpEngine::freeStream);
        if (!response) {
            delete streamHolder;
            return MHD_NO;
        }
        for (const auto &[name, value] : headers) {
            MHD_add_response_header(response, name.constData(), value.constData());
        }
        const MHD_Result result = MHD_queue_response(connection, unsigned(status), response);
        MHD_destroy_response(response);
        return result;
    }

    static ssize_t readStream(void *cls, uint64_t, char *buffer, size_t max)
    {
        HttpExchange &exchange = **static_cast<std::shared_ptr<HttpExchange> *>(cls);
        HttpHub &hub = *exchange.hub;
        std::lock_guard lock(hub.mutex);
        if (exchange.resumePending) {
            exchange.resumePending = false;
            if (--hub.resumesInFlight == 0) {
                hub.released.notify_all();
            }
        }
        if (hub.stopping || exchange.gone) {
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        if (!exchange.stream.isEmpty()) {
            const qsizetype take = std::min<qsizetype>(qsizetype(max), exchange.stream.size());
            std::memcpy(buffer, exchange.stream.constData(), size_t(take));
            exchange.stream.remove(0, take);
            return ssize_t(take);
        }
        if (exchange.streamClosed) {
            return MHD_CONTENT_READER_END_OF_STREAM;
        }
        exchange.suspended = true;
        hub.suspended.insert(&exchange);
        MHD_suspend_connection(exchange.connection);
        return 0;
    }

    static void freeStream(void *cls) { delete static_cast<std::shared_ptr<HttpExchange> *>(cls); }

    HttpServerBase *server_;
    HttpServerLimits limits_;
    HttpServerBase::RequestTrust trust_;
    std::shared_ptr<const KnownAddresses> known_;
    std::shared_ptr<HttpHub> hub_;
    HttpRefusalAnswer refusals_[kRefusalCount];
    QByteArray certificate_;
    QByteArray key_;
    MHD_Daemon *daemon_ = nullptr;
    quint16 port_ = 0;

    std::mutex watchMutex_;
    std::condition_variable watchWake_;
    std::condition_variable watchClosed_;
    bool watchStop_ = false;
    std::set<Watched *> watched_;
    int answeredHereOpen_ = 0;
    std::thread watch_;
};

// Hands a suspended connection back to the polling thread; called with the hub's mutex held,
// returns the connection to resume once the mutex is released (or null).
MHD_Connection *resumeLocked(HttpExchange &exchange)
{
    if (!exchange.suspended || exchange.gone || exchange.hub->stopping) {
        return nullptr;
    }
    exchange.suspended = false;
    exchange.resumePending = true;
    ++exchange.hub->resumesInFlight;
    exchange.hub->suspended.erase(&exchange);
    return exchange.connection;
}

void resume(MHD_Connection *connection)
{
    if (connection) {
        MHD_resume_connection(connection);
    }
}

} // namespace detail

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

bool hasDotHttpSegment(const QByteArray &rawPath)
{
    for (const QByteArray &segment : rawPath.split('/')) {
        const QByteArray decoded = QByteArray::fromPercentEncoding(segment);
        if (decoded == "." || decoded == "..") {
            return true;
        }
    }
    return false;
}

std::optional<HttpRefusal> checkHttpPath(const QByteArray &rawPath, bool allowEncodedSeparators, bool allowDotAndEmpty)
{
    if (!rawPath.startsWith('/')) {
        return HttpRefusal::badPath;
    }
    if (rawPath.size() == 1) {
        return std::nullopt;
    }
    const QList<QByteArray> segments = rawPath.mid(1).split('/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QByteArray &segment = segments[i];
        if (segment.isEmpty()) {
            if (i != segments.size() - 1 && !allowDotAndEmpty) {
                return HttpRefusal::badPath;
            }
            continue;
        }
        QByteArray decoded;
        decoded.reserve(segment.size());
        for (qsizetype j = 0; j < segment.size(); ++j) {
            char c = segment[j];
            if (c == '%') {
                const int high = j + 2 < segment.size() ? hexValue(segment[j + 1]) : -1;
                const int low = j + 2 < segment.size() ? hexValue(segment[j + 2]) : -1;
                if (high < 0 || low < 0) {
                    return HttpRefusal::badPathEncoding;
                }
                c = char(high * 16 + low);
                j += 2;
            }
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) {
                return HttpRefusal::badPath;
            }
            if ((c == '/' || c == '\\') && !allowEncodedSeparators) {
                return HttpRefusal::badPath;
            }
            decoded.append(c);
        }
        if ((decoded == "." || decoded == "..") && !allowDotAndEmpty) {
            return HttpRefusal::badPath;
        }
        if (!isValidUtf8(decoded)) {
            return HttpRefusal::badPathEncoding;
        }
    }
    return std::nullopt;
}

// --- HttpAnswer ------------------------------------------------------------------------------

HttpAnswer::HttpAnswer(std::shared_ptr<detail::HttpExchange> exchange) : exchange_(std::move(exchange)) {}

HttpAnswer::~HttpAnswer() = default;

bool HttpAnswer::isOpen() const
{
    std::lock_guard lock(exchange_->hub->mutex);
    return !exchange_->gone && !exchange_->closedHere && !exchange_->hub->stopping;
}

void HttpAnswer::send(int status, const QByteArray &body, const QByteArray &contentType, HttpHeaders headers)
{
    if (begun_) {
        return;
    }
    checkAnswerHead(status, contentType, headers);
    begun_ = true;
    HttpHeaders all;
    if (!contentType.isEmpty()) {
        all.append({"Content-Type", contentType});
    }
    for (auto &header : headers) {
        if (!isNamed(header.first, "content-type") && !isNamed(header.first, "content-length")) {
            all.append(std::move(header));
        }
    }
    MHD_Connection *connection = nullptr;
    {
        std::lock_guard lock(exchange_->hub->mutex);
        exchange_->reply = detail::HttpExchange::Reply::whole;
        exchange_->status = status;
        exchange_->closeAfter = hasConnectionClose(all);
        exchange_->headers = std::move(all);
        exchange_->replyBody = body;
        connection = detail::resumeLocked(*exchange_);
    }
    detail::resume(connection);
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
    checkAnswerHead(status, QByteArray(), headers);
    begun_ = true;
    HttpHeaders all{{"Connection", "close"}};
    for (auto &header : headers) {
        if (!isNamed(header.first, "content-length") && !isNamed(header.first, "connection")) {
            all.append(std::move(header));
        }
    }
    MHD_Connection *connection = nullptr;
    {
        std::lock_guard lock(exchange_->hub->mutex);
        exchange_->reply = detail::HttpExchange::Reply::stream;
        exchange_->status = status;
        exchange_->headers = std::move(all);
        connection = detail::resumeLocked(*exchange_);
    }
    detail::resume(connection);
}

bool HttpAnswer::writeChunk(const QByteArray &data)
{
    MHD_Connection *connection = nullptr;
    bool written = false;
    {
        std::lock_guard lock(exchange_->hub->mutex);
        detail::HttpExchange &exchange = *exchange_;
        if (exchange.reply != detail::HttpExchange::Reply::stream || exchange.gone || exchange.streamClosed
            || exchange.hub->stopping) {
            return false;
        }
        if (exchange.stream.size() + data.size() > exchange.hub->streamCap) {
            // The client does not read: the stream is dropped.
            exchange.streamClosed = true;
            exchange.closedHere = true;
            exchange.stream.clear();
        } else {
            exchange.stream.append(data);
            written = true;
        }
        connection = detail::resumeLocked(exchange);
    }
    detail::resume(connection);
    return written;
}

void HttpAnswer::close()
{
    MHD_Connection *connection = nullptr;
    {
        std::lock_guard lock(exchange_->hub->mutex);
        detail::HttpExchange &exchange = *exchange_;
        exchange.closedHere = true;
        if (!begun_) {
            exchange.reply = detail::HttpExchange::Reply::drop;
        } else if (exchange.reply == detail::HttpExchange::Reply::stream) {
            exchange.streamClosed = true;
        } else {
            exchange.closeAfter = true;
        }
        connection = detail::resumeLocked(exchange);
    }
    begun_ = true;
    detail::resume(connection);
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

HttpServerBase::HttpServerBase(HttpServerLimits limits, QObject *parent)
    : QObject(parent), limits_(limits), known_(std::make_shared<detail::KnownAddresses>())
{
}

void HttpServerBase::setKnownAddresses(const QList<QHostAddress> &addresses)
{
    known_->set(addresses);
}

QList<QHostAddress> HttpServerBase::knownAddresses() const
{
    return known_->list();
}

HttpServerBase::~HttpServerBase()
{
    engine_.reset();
}

bool HttpServerBase::listenOn(const QHostAddress &address, quint16 port)
{
    return start(address, port, nullptr);
}

bool HttpServerBase::listenOn(const QHostAddress &address, quint16 port, const HttpTlsCredentials &tls)
{
    return start(address, port, &tls);
}

bool HttpServerBase::start(const QHostAddress &address, quint16 port, const HttpTlsCredentials *tls)
{
    stopListening();
    auto engine = std::make_unique<detail::HttpEngine>(this, limits_, trust_, known_);
    if (!engine->start(address, port, tls)) {
        return false;
    }
    port_ = engine->port();
    engine_ = std::move(engine);
    return true;
}

void HttpServerBase::stopListening()
{
    engine_.reset();
    port_ = 0;
}

void HttpServerBase::handlerFailed(std::exception_ptr error)
{
    Diagnostics::record(error, QStringLiteral("http-server"));
}

HttpRefusalAnswer HttpServerBase::refusalAnswer(HttpRefusal refusal) const
{
    switch (refusal) {
    case HttpRefusal::badPath:
    case HttpRefusal::badPathEncoding:
        return jsonRefusal(kStatusBadRequest, "invalid_path");
    case HttpRefusal::malformed:
        return jsonRefusal(kStatusBadRequest, "bad_request");
    case HttpRefusal::headersTooLarge:
        return jsonRefusal(kStatusHeadersTooLarge, "headers_too_large");
    case HttpRefusal::bodyTooLarge:
        return jsonRefusal(kStatusPayloadTooLarge, "payload_too_large");
    case HttpRefusal::busy:
        return jsonRefusal(kStatusBusy, "busy");
    case HttpRefusal::internal:
        break;
    }
    return jsonRefusal(kStatusInternal, "internal");
}

void HttpServerBase::enqueue(HttpJob job)
{
    queue_.push_back(std::move(job));
    if (!pumping_) {
        pumping_ = true;
        runDetached(pump(), QStringLiteral("http-server"));
    }
}

QCoro::Task<> HttpServerBase::pump()
{
    QPointer<HttpServerBase> self(this);
    while (self && !queue_.empty()) {
        // A trusted job goes first; jobs keep their order otherwise (one job per connection is
        // in the queue, so no connection's answers change order).
        auto take = std::find_if(queue_.begin(), queue_.end(), [](const HttpJob &job) { return job.trusted; });
        if (take == queue_.end()) {
            take = queue_.begin();
        }
        HttpJob next = std::move(*take);
        queue_.erase(take);
        std::shared_ptr<HttpAnswer> answer = next.answer;
        std::exception_ptr failure;
        try {
            co_await handle(std::move(next));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            // The server went while the handler waited; the handler ended without touching it
            // and its answer goes nowhere.
            Diagnostics::note(QStringLiteral("http-server: a request ended after its server was gone"));
            co_return;
        }
        if (failure) {
            handlerFailed(failure);
        }
        if (!answer->hasBegun() && (failure || !answer->isDeferred())) {
            const HttpRefusalAnswer internal = refusalAnswer(HttpRefusal::internal);
            try {
                answer->send(internal.status, internal.body, internal.contentType, internal.headers);
            } catch (...) {
                handlerFailed(std::current_exception());
                answer->close();
            }
        }
        {
            std::lock_guard lock(answer->exchange_->hub->mutex);
            detail::HttpExchange &exchange = *answer->exchange_;
            if (exchange.held) {
                exchange.held = false;
                --exchange.hub->heldRequests;
            }
            exchange.hub->heldBytes -= exchange.heldBytes;
            exchange.heldBytes = 0;
        }
    }
    if (self) {
        pumping_ = false;
    }
}

} // namespace corvane
