/*
 * Reads a tenant's cart stream over a hand-written HTTP/1.1 GET on a raw or TLS socket, and
 * fetches promotion slides with an ordinary network request. Bytes pass from the socket into one
 * buffer, through the header parser and, when the body is chunked, the chunk parser, then into an
 * event decoder that yields JSON snapshots for a callback. Each attempt starts with fresh parsing
 * state, and both success and failure close it in `endAttempt`, which starts the single-shot timer
 * for the next one. The notifier at the end owns one feed and publishes its snapshots as provider
 * state.
 */
#include "data/display/customer_display_feed.h"

#include "core/diagnostics.h"
#include "data/locale/locale_store.h"
#include "data/remote/api_client.h"
#include "data/remote/network_access.h"
#include "data/tenant/tenant_store.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <memory>
#include <stdexcept>

namespace corvane {

namespace {

constexpr const char *kStreamTag = "customer-display-stream";
constexpr const char *kViewerPath = "/pos/customer/viewer/";
// The longest header block of a stream answer we read before giving up on it.
constexpr qsizetype kCustomerDisplayFeedMaxHeaderBytes = 64 * 1024;

// Wider than ASCII white space: the no-break space, the Unicode space separators and U+FEFF count
// too. `QString::trimmed` would leave U+FEFF in place, so it is not a drop-in replacement for the
// two trims below.
bool isFeedSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A)
        || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

QString trimStart(const QString &text)
{
    qsizetype from = 0;
    while (from < text.size() && isFeedSpace(text.at(from))) {
        ++from;
    }
    return text.mid(from);
}

QString trimBoth(const QString &text)
{
    QString out = trimStart(text);
    qsizetype to = out.size();
    while (to > 0 && isFeedSpace(out.at(to - 1))) {
        --to;
    }
    out.truncate(to);
    return out;
}

// Percent-encoding keeps a space or an `&` in the locale from ending the request line or starting
// another parameter: "en US" becomes "en%20US". The encoded result is pure ASCII, so the Latin-1
// conversion loses nothing.
QString encodedLocale(const QString &locale)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(locale));
}

} // namespace

// An absent code and an empty one give the same empty root, which `watch` and
// `fetchCustomerDisplayPromotions` both test before they open a connection.
QString customerDisplayApiBaseFor(const std::optional<QString> &tenantSlug)
{
    if (!tenantSlug || tenantSlug->isEmpty()) {
        return {};
    }
    return tenantUrlFor(*tenantSlug);
}

QString customerDisplayStreamPath(const QString &cartId)
{
    return QLatin1String(kViewerPath) + pathSegment(cartId);
}

// The limit is tested before doubling, not after, so the result can pass it once: 16 gives 32, and
// 32 then gives 30.
int growDisplayFeedDelay(int seconds)
{
    return seconds < kDisplayFeedLongestDelaySeconds ? seconds * 2 : kDisplayFeedLongestDelaySeconds;
}

// ---------------------------------------------------------------------------------------------
// CartEventDecoder

std::vector<Json> CartEventDecoder::feed(QByteArrayView chunk)
{
    // The flag makes a failure permanent for this decoder; only a new one, made by the next
    // attempt, can read again.
    if (failed_) {
        throw std::runtime_error("the cart stream is not valid UTF-8");
    }
    // The decoder keeps the bytes of an unfinished character between calls. The whole chunk is
    // decoded before its lines are looked at, so malformed input anywhere in a chunk means none of
    // that chunk's events come out.
    const QString text = utf8_.decode(chunk);
    if (utf8_.hasError()) {
        failed_ = true;
        throw std::runtime_error("the cart stream is not valid UTF-8");
    }
    std::vector<Json> out;
    for (const QChar c : text) {
        // A CR ends the line at once, without waiting to see whether an LF follows. Were that LF
        // not swallowed here, it would count as an empty line and close the event early: after
        // "event:cart_snapshot" CR LF the name would be cleared before its data arrived.
        if (afterCr_) {
            afterCr_ = false;
            if (c == QLatin1Char('\n')) {
                continue; // the LF of a CR LF pair, perhaps from the next chunk
            }
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            afterCr_ = c == QLatin1Char('\r');
            line(partial_, out);
            partial_.clear();
        } else {
            partial_ += c;
        }
    }
    return out;
}

// Collects fields until an empty line closes the event. "event:cart_snapshot", then "data:
// {"a":1}", then an empty line adds one object to `out`. Fields such as "id:" or "retry:" match no
// branch and are ignored.
void CartEventDecoder::line(const QString &text, std::vector<Json> &out)
{
    // A comment line leaves the collected name and data alone, so one sent between the lines of an
    // event does not disturb it.
    if (text.startsWith(QLatin1Char(':'))) {
        return;
    }
    if (text.isEmpty()) {
        if (event_ == QLatin1String(kCartSnapshotEvent) && !data_.isEmpty()) {
            std::optional<Json> value = parseJson(data_.toUtf8());
            if (value && value->is_object()) {
                out.push_back(std::move(*value));
            }
        }
        // Cleared after every event, including skipped ones, so that a name or data cannot carry
        // over into the next event.
        event_.clear();
        data_.clear();
        return;
    }
    if (text.startsWith(QLatin1String("event:"))) {
        event_ = trimBoth(text.mid(6));
    } else if (text.startsWith(QLatin1String("data:"))) {
        data_ += trimStart(text.mid(5));
    }
}

// ---------------------------------------------------------------------------------------------
// CustomerDisplayFeed

CustomerDisplayFeed::CustomerDisplayFeed(QString apiRoot, QString locale, QObject *parent)
    : QObject(parent), root_(std::move(apiRoot)), locale_(std::move(locale)), retry_(new QTimer(this))
{
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &CustomerDisplayFeed::attempt);
}

CustomerDisplayFeed::~CustomerDisplayFeed()
{
    // Disconnecting first matters: `abort` can emit signals at once, and their handlers would call
    // `endAttempt` and start the retry timer on an object being destroyed.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void CustomerDisplayFeed::watch(const QString &cartId)
{
    cartId_ = cartId;
    // With an empty root the timer is never started either, so the feed stays idle and `onWait` is
    // not called.
    if (root_.isEmpty()) {
        return;
    }
    attempt();
}

// Runs for the first connection and again on each time-out of `retry_`. Everything parsed so far
// is dropped first, since half a line or half a chunk from the old connection must not be joined
// to the new answer. `delaySeconds_` is kept, because the growing wait spans attempts.
void CustomerDisplayFeed::attempt()
{
    delivered_ = false;
    phase_ = Phase::headers;
    buffer_.clear();
    chunked_ = false;
    chunkLeft_ = -1;
    chunkTrailer_ = false;
    contentLeft_.reset();
    decoder_ = std::make_unique<CartEventDecoder>();

    const QUrl url(root_);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        // No socket exists yet, but the timer is idle at this point, so `endAttempt` still records
        // the failure and schedules another try.
        endAttempt(QStringLiteral("the display API root is not an http(s) address"));
        return;
    }
    const bool tls = url.scheme() == QLatin1String("https");
    QTcpSocket *socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    socket->setObjectName(QStringLiteral("customer_display_stream"));
    socket_ = socket;
    // Over TLS the request waits for `encrypted`, which comes after the handshake, rather than for
    // the plain TCP connect.
    if (tls) {
        connect(static_cast<QSslSocket *>(socket), &QSslSocket::encrypted, this, &CustomerDisplayFeed::connected);
    } else {
        connect(socket, &QTcpSocket::connected, this, &CustomerDisplayFeed::connected);
    }
    connect(socket, &QTcpSocket::readyRead, this, &CustomerDisplayFeed::readAvailable);
    // The captured `socket` is compared with `socket_` so that a signal from a connection already
    // given up cannot end its successor's attempt.
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != socket_) {
            return;
        }
        // The peer closing a body that runs until the end of the connection is its normal end.
        if (error == QAbstractSocket::RemoteHostClosedError && phase_ == Phase::body && !chunked_ && !contentLeft_) {
            // Takes in what is still unread before closing. If these bytes are malformed,
            // `readAvailable` ends the attempt itself, and the second `endAttempt` returns early
            // because the timer is already running.
            readAvailable();
            endAttempt(std::nullopt);
            return;
        }
        endAttempt(socket->errorString());
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
        if (socket != socket_) {
            return;
        }
        readAvailable();
        // The last bytes may have completed the answer, in which case `endAttempt` has cleared
        // `socket_` and there is nothing left to report.
        if (socket_ == socket) {
            endAttempt(phase_ == Phase::body && !chunked_ && !contentLeft_
                           ? std::nullopt
                           : std::optional<QString>(QStringLiteral("the connection closed before the answer ended")));
        }
    });
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls) {
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(url.host(), port);
    } else {
        socket->connectToHost(url.host(), port);
    }
}

// Sets up the open connection and sends the request. The socket options need a native descriptor,
// which exists only once the socket is connected; without one the probe timings are skipped and
// the request still goes out.
void CustomerDisplayFeed::connected()
{
    QTcpSocket *socket = socket_;
    if (!socket) {
        return;
    }
    // No read time-out on this connection, but keep-alive probes: a peer that went away without
    // closing is noticed and the next attempt runs.
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = int(socket->socketDescriptor());
    if (fd >= 0) {
        const int idle = kDisplayFeedKeepAliveIdleSeconds;
        const int interval = kDisplayFeedKeepAliveIntervalSeconds;
        const int probes = kDisplayFeedKeepAliveProbes;
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    }

    const QUrl url(root_);
    // The root's own path is kept as a prefix: with a root path of "/api", cart "7" and locale
    // "en" the target is "/api/pos/customer/viewer/7?locale=en".
    const QString path = url.path(QUrl::FullyEncoded) + customerDisplayStreamPath(cartId_)
        + QStringLiteral("?locale=") + encodedLocale(locale_);
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // `QUrl::host` gives an IPv6 address without its brackets, but the Host header needs them to
    // tell the address's colons from the one before the port.
    if (url.host().contains(QLatin1Char(':'))) {
        host = '[' + host + ']';
    }
    if (url.port() >= 0) {
        host += ':' + QByteArray::number(url.port());
    }
    QByteArray request = "GET " + path.toUtf8() + " HTTP/1.1\r\n";
    request += "Host: " + host + "\r\n";
    request += "Accept: text/event-stream\r\n";
    request += "\r\n";
    socket->write(request);
}

// Appends whatever has arrived and goes as far as the current phase allows; an incomplete part
// stays in `buffer_` for the next call. One read may hold both the headers and the first body
// bytes, so a successful `readHeaders` falls through to the body.
void CustomerDisplayFeed::readAvailable()
{
    QPointer<QTcpSocket> socket = socket_;
    if (!socket) {
        return;
    }
    buffer_ += socket->readAll();
    if (phase_ == Phase::headers && !readHeaders()) {
        return;
    }
    if (phase_ != Phase::body) {
        return;
    }
    if (chunked_) {
        readChunked();
        return;
    }
    QByteArray bytes = std::exchange(buffer_, {});
    if (contentLeft_) {
        // Bytes beyond the declared length are dropped: with 10 left and 12 received, 10 are
        // passed on and the count reaches 0, which ends the attempt below.
        const qint64 take = std::min<qint64>(*contentLeft_, bytes.size());
        *contentLeft_ -= take;
        bytes.truncate(take);
    }
    bodyBytes(bytes);
    // `bodyBytes` may already have ended the attempt over malformed text; the socket comparison
    // avoids handling it as a normal end as well.
    if (socket_ == socket && contentLeft_ && *contentLeft_ == 0) {
        endAttempt(std::nullopt);
    }
}

// True once the headers were read and the body is to be read.
bool CustomerDisplayFeed::readHeaders()
{
    // The search covers the whole buffer each time, so a terminator split between two reads is
    // still found.
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer_.size() > kCustomerDisplayFeedMaxHeaderBytes) {
            endAttempt(QStringLiteral("the stream's answer headers are too long"));
        }
        return false;
    }
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    // Removes the headers and the four terminator bytes, leaving the start of the body at the
    // front of the buffer for the caller.
    buffer_.remove(0, end + 4);
    const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
    if (status.size() < 2 || !status.at(0).startsWith("HTTP/1.")) {
        endAttempt(QStringLiteral("the stream's answer is not HTTP"));
        return false;
    }
    // Redirects are not followed; a 301 ends the attempt here like any other status.
    if (status.at(1) != "200") {
        // Another status: no snapshot and nothing recorded; the wait grows.
        phase_ = Phase::done;
        endAttempt(std::nullopt);
        return false;
    }
    // Splitting at LF leaves a CR on each line, which `trimmed` removes from the value. Names are
    // lowered because HTTP header names are case-insensitive.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            chunked_ = true;
        } else if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (ok && length >= 0) {
                contentLeft_ = length;
            }
        }
    }
    // Chunked framing overrides a Content-Length, whatever order the two headers came in. A count
    // left set here would also trigger the zero-length end below.
    if (chunked_) {
        contentLeft_.reset();
    }
    if (contentLeft_ && *contentLeft_ == 0) {
        // 200 without a body.
        phase_ = Phase::done;
        endAttempt(std::nullopt);
        return false;
    }
    phase_ = Phase::body;
    return true;
}

// Works through the buffer as a small state machine on `chunkLeft_`: -1 expects a size line, a
// positive value data, and 0 the CR LF after the data. For "5", CR LF, "hello", CR LF it goes from
// -1 to 5, to 0 and back to -1; a size of "0" then switches to the trailer. The loop condition is
// checked again after each step because `bodyBytes` can end the attempt.
bool CustomerDisplayFeed::readChunked()
{
    QPointer<QTcpSocket> socket = socket_;
    while (socket_ == socket && phase_ == Phase::body) {
        if (chunkTrailer_) {
            // After the last chunk: trailer lines up to an empty one.
            const qsizetype eol = buffer_.indexOf("\r\n");
            if (eol < 0) {
                return false;
            }
            const bool last = eol == 0;
            buffer_.remove(0, eol + 2);
            if (last) {
                phase_ = Phase::done;
                endAttempt(std::nullopt);
                return true;
            }
            continue;
        }
        if (chunkLeft_ < 0) {
            const qsizetype eol = buffer_.indexOf("\r\n");
            if (eol < 0) {
                return false;
            }
            // Anything after a semicolon is a chunk extension and is cut off. The size is
            // hexadecimal, so "1a;x" means 26 bytes.
            QByteArray size = buffer_.left(eol);
            if (const qsizetype semi = size.indexOf(';'); semi >= 0) {
                size.truncate(semi);
            }
            bool ok = false;
            const qint64 length = size.trimmed().toLongLong(&ok, 16);
            buffer_.remove(0, eol + 2);
            if (!ok || length < 0) {
                endAttempt(QStringLiteral("the stream's chunk size is not readable"));
                return false;
            }
            if (length == 0) {
                chunkTrailer_ = true;
                continue;
            }
            chunkLeft_ = length;
        }
        if (chunkLeft_ > 0) {
            if (buffer_.isEmpty()) {
                return false;
            }
            // A chunk's data is passed on as it arrives instead of being held until the chunk is
            // whole, so an event does not wait for the rest of a large chunk.
            const qint64 take = std::min<qint64>(chunkLeft_, buffer_.size());
            const QByteArray bytes = buffer_.left(take);
            buffer_.remove(0, take);
            chunkLeft_ -= take;
            bodyBytes(bytes);
            continue;
        }
        // The CR LF after a chunk's data.
        if (buffer_.size() < 2) {
            return false;
        }
        buffer_.remove(0, 2);
        chunkLeft_ = -1;
    }
    return true;
}

void CustomerDisplayFeed::bodyBytes(QByteArrayView bytes)
{
    if (bytes.isEmpty() || !decoder_) {
        return;
    }
    std::vector<Json> snapshots;
    try {
        snapshots = decoder_->feed(bytes);
    } catch (const std::exception &error) {
        endAttempt(QString::fromUtf8(error.what()));
        return;
    }
    // The callback may destroy this feed, for instance when the new state leads to the provider's
    // disposal, so the guard is checked before the loop touches a member again.
    QPointer<CustomerDisplayFeed> self(this);
    for (const Json &snapshot : snapshots) {
        delivered_ = true;
        // Resetting the wait here, and skipping the growth in `endAttempt` once `delivered_` is
        // set, makes the next wait 2 seconds however long the earlier ones had become.
        delaySeconds_ = kDisplayFeedFirstDelaySeconds;
        if (onSnapshot) {
            onSnapshot(snapshot);
        }
        if (!self) {
            return;
        }
    }
}

// Closes the current attempt and schedules the next. `failure` only decides whether something is
// logged; the wait depends on `delivered_` alone. Starting from 2, a first attempt without a
// snapshot therefore waits 4 seconds.
void CustomerDisplayFeed::endAttempt(std::optional<QString> failure)
{
    if (QTcpSocket *socket = socket_) {
        // `socket_` is cleared and the signals cut before `abort`, so closing cannot re-enter this
        // method. `deleteLater` is needed because the call often comes from inside one of this
        // socket's own signals.
        socket_ = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    } else if (retry_->isActive()) {
        return; // this attempt has already ended
    }
    phase_ = Phase::done;
    decoder_.reset();
    if (failure) {
        Diagnostics::record(*failure, QString(), QLatin1String(kStreamTag));
    }
    if (!delivered_) {
        delaySeconds_ = growDisplayFeedDelay(delaySeconds_);
    }
    retry_->start(delaySeconds_ * secondMs_);
    if (onWait) {
        onWait(delaySeconds_);
    }
}

// ---------------------------------------------------------------------------------------------
// Promotions

QCoro::Task<std::vector<Json>> fetchCustomerDisplayPromotions(QString apiRoot, QString cartId, QString locale)
{
    std::vector<Json> slides;
    if (apiRoot.isEmpty()) {
        co_return slides;
    }
    try {
        QUrl url(apiRoot + customerDisplayStreamPath(cartId) + QStringLiteral("/promotions?locale=")
                     + encodedLocale(locale),
                 QUrl::StrictMode);
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        request.setRawHeader("Accept", "application/json");
        std::unique_ptr<QNetworkReply, DeleteLater> reply(manager.get(request));
        co_await qCoro(reply.get()).waitForFinished();
        const std::optional<Json> answer = parseJson(reply->readAll());
        if (!answer || !answer->is_object()) {
            co_return slides;
        }
        const Json *body = jsonFind(*answer, "body");
        if (!body || !body->is_object()) {
            co_return slides;
        }
        const Json *list = jsonFind(*body, "slides");
        if (!list || !list->is_array()) {
            co_return slides;
        }
        for (const Json &slide : *list) {
            if (slide.is_object()) {
                slides.push_back(slide);
            }
        }
    } catch (...) {
        // Drops slides already collected, so an exception gives an empty list and not a partial
        // one.
        slides.clear();
    }
    co_return slides;
}

// ---------------------------------------------------------------------------------------------
// Providers

std::optional<Json> CustomerDisplayNotifier::build()
{
    Ref &r = ref();
    const QString root = customerDisplayApiBaseFor(r.watch(tenantSlugProvider));
    const QString locale = r.watch(localeProvider);
    auto *feed = new CustomerDisplayFeed(root, locale);
    // A weak pointer, so that the feed's callback does not keep the notifier alive. The callback
    // does nothing once the notifier is gone or no longer mounted.
    std::weak_ptr<Notifier<std::optional<Json>>> self = std::static_pointer_cast<Notifier<std::optional<Json>>>(shared_from_this());
    feed->onSnapshot = [self](const Json &snapshot) {
        if (auto notifier = self.lock(); notifier && notifier->isMounted()) {
            notifier->setState(snapshot);
        }
    };
    // The feed has no QObject parent, so this handler is what deletes it, and that closes its
    // connection.
    r.onDispose([feed]() { delete feed; });
    feed->watch(cartId_);
    // A new feed (another tenant code or language) keeps showing the last cart until its first
    // snapshot.
    return state();
}

Family<QString, NotifierProvider<CustomerDisplayNotifier>> customerDisplayProvider(
    [](const QString &cartId) {
        return std::make_unique<NotifierProvider<CustomerDisplayNotifier>>(
            QStringLiteral("customerDisplay"), /*autoDispose=*/true,
            [cartId]() { return std::make_shared<CustomerDisplayNotifier>(cartId); });
    },
    QStringLiteral("customerDisplay"));

Family<QString, FutureProvider<std::vector<Json>>> customerDisplayPromotionsProvider(
    [](const QString &cartId) {
        return std::make_unique<FutureProvider<std::vector<Json>>>(
            [cartId](Ref &ref) {
                // Both values are read before the coroutine starts and passed to it by value, so
                // `ref` is not used after it suspends.
                const QString root = customerDisplayApiBaseFor(ref.watch(tenantSlugProvider));
                const QString locale = ref.watch(localeProvider);
                return fetchCustomerDisplayPromotions(root, cartId, locale);
            },
            QStringLiteral("customerDisplayPromotions"), /*autoDispose=*/true);
    },
    QStringLiteral("customerDisplayPromotions"));

} // namespace corvane
