/*
 * Each request becomes a RecordedRequest in handle(), which takes a fitting spoiler first, then
 * records the request, finds its route, has the answer made and sends it, or parks it for the
 * test. A request held by the link leaves that path early and goes through reachLate() once its
 * timer fires or the test releases it. Two waiting lists must not be confused: heldUntilReleased_
 * has requests no route has seen yet, held_ has answers already made. Both share ownership of the
 * HttpAnswer, so the handler can end while the connection waits. Stream answers are kept in
 * streams_ for the push methods.
 */
#include "support/fake_cloud.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace corvane::test {

namespace {
const QByteArray kApiRoot = "/api/v1";

// The fake clouds alive on this thread (a test clock asks them what they keep waiting).
std::vector<FakeCloud *> &liveClouds()
{
    // One list per thread, made on first use, so it needs no lock. A cloud has to be destroyed on
    // the thread that made it, or its pointer stays behind in that thread's list.
    thread_local std::vector<FakeCloud *> clouds;
    return clouds;
}
const QByteArray kPortalPage = "<html><body><h1>Sign in to use the Wi-Fi</h1></body></html>";

// The cloud takes encoded separators inside a segment (an id "a/b" arrives as "a%2Fb").
HttpServerLimits cloudLimits()
{
    HttpServerLimits limits;
    limits.allowEncodedSeparators = true;
    return limits;
}

// Finds the first API root that ends at a segment boundary and returns what follows its slash:
// "/acme/api/v1/customers/7" gives "customers/7". The bare root gives an empty path, and a path
// without the root loses only its leading slash.
QByteArray apiPathOf(const QByteArray &path)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = path.indexOf(kApiRoot, from);
        if (at < 0) {
            return path.startsWith('/') ? path.mid(1) : path;
        }
        const qsizetype end = at + kApiRoot.size();
        if (end == path.size()) {
            return QByteArray();
        }
        if (path[end] == '/') {
            return path.mid(end + 1);
        }
        // The root was only the start of a longer segment, as in "/api/v10/x", so the search goes
        // on behind it. `from` grows each round, which ends the loop.
        from = end;
    }
}
} // namespace

QUrlQuery RecordedRequest::query() const
{
    return QUrlQuery(QString::fromUtf8(rawQuery));
}

QString RecordedRequest::queryValue(const QString &key) const
{
    // Keys are compared decoded: a client writes "filters[search]" as "filters%5Bsearch%5D", which
    // QUrlQuery would look up only in the encoding it was sent in.
    const auto items = query().queryItems(QUrl::FullyDecoded);
    for (const auto &[name, value] : items) {
        if (name == key)
            return value;
    }
    // A missing key gives a null string. Of several items with the same key, the first has already
    // been returned.
    return {};
}

Json RecordedRequest::json() const
{
    return parseJson(body).value_or(Json());
}

FakeAnswer FakeAnswer::json(int status, const Json &body)
{
    FakeAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = dumpJson(body);
    return answer;
}

FakeAnswer FakeAnswer::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    FakeAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", contentType}};
    answer.body = body;
    return answer;
}

FakeAnswer FakeAnswer::empty(int status)
{
    FakeAnswer answer;
    answer.status = status;
    return answer;
}

FakeAnswer FakeAnswer::refused(int status, const char *message)
{
    return json(status, Json{{"message", message}});
}

FakeAnswer FakeAnswer::wrapped(Json body)
{
    return wrapped(200, std::move(body));
}

FakeAnswer FakeAnswer::wrapped(int status, Json body)
{
    return json(status, Json{{"body", std::move(body)}});
}

QRegularExpression wholePath(const QString &pattern)
{
    return QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
}

Json fakeMoney(double amount, int precision, const QString &currency)
{
    QString fixed = QString::number(amount, 'f', precision);
    // With precision 0 the text has no point: all of it is the whole part and the fraction stays
    // empty.
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? fixed : fixed.left(point);
    const QString fraction = point < 0 ? QString() : fixed.mid(point);
    // Commas go in from the right, so an insertion never shifts a position still to come:
    // "1234567" becomes "1234,567", then "1,234,567". The bound keeps a comma from the front and
    // from behind a minus sign: for "-123", i starts at 1 and 1 > 1 fails.
    for (qsizetype i = whole.size() - 3; i > (whole.startsWith(QLatin1Char('-')) ? 1 : 0); i -= 3) {
        whole.insert(i, QLatin1Char(','));
    }
    return Json{{"amount", amount},
                {"precision", precision},
                {"currency", currency.toStdString()},
                {"formatted", (currency + QLatin1Char(' ') + whole + fraction).toStdString()}};
}

FakeAnswer &FakeAnswer::withHeader(const QByteArray &name, const QByteArray &value)
{
    // Appends without looking for the name, so a header that is already there is then present
    // twice.
    headers.append({name, value});
    return *this;
}

FakeAnswer &FakeAnswer::after(int milliseconds)
{
    delayMs = milliseconds;
    return *this;
}

FakeCloud::FakeCloud() : HttpServerBase(cloudLimits())
{
    // Port 0 lets the system pick a free port, which origin() then reads from port(). Several
    // clouds can so run side by side.
    if (!listenOn(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("the fake cloud cannot listen on 127.0.0.1");
    }
    // Registered only once listening has worked: a constructor that throws runs no destructor, so
    // an earlier entry would be left dangling.
    liveClouds().push_back(this);
}

FakeCloud::~FakeCloud()
{
    // Without this, keepsWaiting() would call into a destroyed cloud.
    std::erase(liveClouds(), this);
    closeStreams();
}

QString FakeCloud::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString FakeCloud::baseUrl() const
{
    return origin() + QString::fromLatin1(kApiRoot);
}

QString FakeCloud::tenantUrlTemplate() const
{
    return origin() + QStringLiteral("/{tenant}") + QString::fromLatin1(kApiRoot);
}

void FakeCloud::on(const QByteArray &method, const QString &path, FakeAnswer answer)
{
    // The responder returns a copy on each call, so an answer filter or a late fault that changes
    // one reply leaves the next as scripted.
    on(method, path, [answer](const RecordedRequest &) { return answer; });
}

void FakeCloud::on(const QByteArray &method, const QString &path, Responder responder)
{
    routes_.push_back(Route{method, Match::exact, path, {}, std::move(responder), false});
}

void FakeCloud::onPrefix(const QByteArray &method, const QString &prefix, Responder responder)
{
    routes_.push_back(Route{method, Match::prefix, prefix, {}, std::move(responder), false});
}

void FakeCloud::onRegex(const QByteArray &method, const QRegularExpression &pattern, Responder responder)
{
    routes_.push_back(Route{method, Match::regex, {}, pattern, std::move(responder), false});
}

void FakeCloud::onStream(const QByteArray &method, const QString &path)
{
    // The responder stays empty. handle() tests `stream` before it would call one, and reachLate()
    // answers such a route with 404.
    routes_.push_back(Route{method, Match::exact, path, {}, {}, true});
}

void FakeCloud::onStreamRegex(const QByteArray &method, const QRegularExpression &pattern, StreamOpener opener)
{
    routes_.push_back(Route{method, Match::regex, {}, pattern, {}, true, std::move(opener)});
}

bool FakeCloud::keepsWaiting(const QByteArray &exchange)
{
    // A request without the header is kept in held_ with an empty mark, so an empty argument would
    // match every one of those.
    if (exchange.isEmpty()) {
        return false;
    }
    const std::vector<FakeCloud *> &clouds = liveClouds();
    return std::any_of(clouds.begin(), clouds.end(), [&exchange](FakeCloud *cloud) { return cloud->keeps(exchange); });
}

// Looks in the three places where an exchange waits for the test. Requests held on a timer and
// answers with a delay are left out, since they end by themselves.
bool FakeCloud::keeps(const QByteArray &exchange)
{
    const auto marked = [&exchange](const RecordedRequest &request) { return request.header(kExchangeHeader) == exchange; };
    if (std::any_of(heldUntilReleased_.begin(), heldUntilReleased_.end(), [&marked](const auto &held) { return marked(held.first); })) {
        return true;
    }
    if (std::any_of(held_.begin(), held_.end(), [&exchange](const HeldAnswer &held) { return held.exchange == exchange; })) {
        return true;
    }
    // The list has weak pointers, so it does not keep an answer alive. An entry counts only while
    // its answer still exists and is open.
    return std::any_of(streamExchanges_.begin(), streamExchanges_.end(), [&exchange](const auto &stream) {
        const auto answer = stream.second.lock();
        return stream.first == exchange && answer && answer->isOpen();
    });
}

void FakeCloud::clearRoutes()
{
    routes_.clear();
}

void FakeCloud::spoil(const QByteArray &method, const QRegularExpression &pattern, LinkFault fault, int count, int delayMs)
{
    spoilers_.push_back(Spoiler{method, pattern, fault, count, delayMs});
}

void FakeCloud::releaseHeld(bool loseAnswers)
{
    // The list is emptied before any responder runs, so a request that comes to be held meanwhile
    // waits for the next release and cannot upset the loop.
    const auto held = std::exchange(heldUntilReleased_, {});
    for (const auto &[request, answer] : held) {
        reachLate(request, answer, loseAnswers);
    }
}

void FakeCloud::releaseFirstHeld()
{
    if (heldUntilReleased_.empty()) {
        return;
    }
    // Copied out, because the erase destroys the element a reference would point to.
    auto [request, answer] = heldUntilReleased_.front();
    heldUntilReleased_.erase(heldUntilReleased_.begin());
    reachLate(request, answer, false);
}

void FakeCloud::releaseLastHeld()
{
    if (heldUntilReleased_.empty()) {
        return;
    }
    auto [request, answer] = heldUntilReleased_.back();
    heldUntilReleased_.pop_back();
    reachLate(request, answer, false);
}

int FakeCloud::requestsOnHold() const
{
    // Adds requests on a timer, requests waiting for release and the uses that held spoilers have
    // left: one on a timer, two waiting and a spoiler with 3 remaining give 6.
    int waiting = heldInFlight_ + int(heldUntilReleased_.size());
    for (const Spoiler &spoiler : spoilers_) {
        if (spoiler.fault == LinkFault::held) {
            waiting += spoiler.remaining;
        }
    }
    return waiting;
}

void FakeCloud::reachLate(const RecordedRequest &request, const std::shared_ptr<HttpAnswer> &answer, bool loseAnswer)
{
    // Recorded only now, so requests() shows the order in which requests reached the cloud, not
    // the order in which they were sent.
    requests_.push_back(request);
    const Route *route = find(request);
    // The route is the one that fits at this moment, so routes added or cleared during the wait
    // count. The answer leaves at once: neither its own delay nor a hold is applied here.
    FakeAnswer made = route && route->responder ? route->responder(request)
                                                : FakeAnswer::json(404, Json{{"message", "Not found"}});
    if (answerFilter_) {
        answerFilter_(request, made);
    }
    // The responder has run by now, so what it changed stands although the client sees only a
    // closed connection.
    if (loseAnswer) {
        answer->close();
        return;
    }
    const QByteArray contentType = findHttpHeader(made.headers, "content-type").value_or(QByteArray());
    answer->send(made.status, made.body, contentType, made.headers);
}

std::optional<FakeCloud::Spoiler> FakeCloud::takeSpoiler(const RecordedRequest &request)
{
    const QString path = QString::fromUtf8(request.apiPath);
    // The first fitting spoiler in the order added wins, while routes are searched from the
    // newest. Used-up spoilers stay in the list at 0 and are passed over. The pattern may match
    // anywhere in the path: "customers" also fits "customers/7" unless it is anchored, as by
    // wholePath().
    for (Spoiler &spoiler : spoilers_) {
        if (spoiler.remaining > 0 && (spoiler.method == "*" || spoiler.method == request.method)
            && spoiler.pattern.match(path).hasMatch()) {
            --spoiler.remaining;
            // Returned as a copy, since handle() still reads it after waiting on a timer, when
            // spoil() may have made the vector grow.
            return spoiler;
        }
    }
    return std::nullopt;
}

void FakeCloud::holdAnswers(const QByteArray &method, const QRegularExpression &pattern, int count)
{
    holds_.push_back({method, pattern, count});
}

void FakeCloud::sendHeldAnswer(const HeldAnswer &held)
{
    const QByteArray contentType = findHttpHeader(held.made.headers, "content-type").value_or(QByteArray());
    held.answer->send(held.made.status, held.made.body, contentType, held.made.headers);
}

int FakeCloud::releaseAnswers()
{
    // Taken out as one batch, so the count returned is that of the answers sent here, whatever is
    // held meanwhile.
    const std::vector<HeldAnswer> sending = std::exchange(held_, {});
    for (const HeldAnswer &held : sending) {
        sendHeldAnswer(held);
    }
    return static_cast<int>(sending.size());
}

bool FakeCloud::releaseFirstAnswer()
{
    if (held_.empty()) {
        return false;
    }
    const HeldAnswer held = held_.front();
    held_.erase(held_.begin());
    sendHeldAnswer(held);
    return true;
}

const RecordedRequest &FakeCloud::lastRequest() const
{
    if (requests_.empty()) {
        throw std::logic_error("the fake cloud has received no request");
    }
    // The reference leads into requests_: the next request or clearRequests() can invalidate it.
    return requests_.back();
}

std::vector<RecordedRequest> FakeCloud::requestsTo(const QByteArray &method, const QString &path) const
{
    std::vector<RecordedRequest> found;
    for (const auto &request : requests_) {
        // Compares with the path as it was sent, so an escaped character has to be given escaped,
        // as in "items/a%2Fb". The method must be equal too; "*" is no wildcard here.
        if (request.method == method && request.apiPath == path.toUtf8()) {
            found.push_back(request);
        }
    }
    return found;
}

const FakeCloud::Route *FakeCloud::find(const RecordedRequest &request) const
{
    const QString path = QString::fromUtf8(request.apiPath);
    // Walking backwards finds the newest fitting route first, so a test can lay an exception over
    // a base script without removing anything.
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
        if (it->method != "*" && it->method != request.method) {
            continue;
        }
        const bool matches = (it->match == Match::exact && path == it->path)
            || (it->match == Match::prefix && path.startsWith(it->path))
            || (it->match == Match::regex && it->pattern.match(path).hasMatch());
        if (matches) {
            // Points into routes_, so it holds only until a route is added or the routes are
            // cleared.
            return &*it;
        }
    }
    return nullptr;
}

int FakeCloud::openStreams()
{
    // Closed streams are dropped before counting. Streams begun by an opener are not in this list,
    // so they are neither counted nor reached by pushRaw().
    std::erase_if(streams_, [](const auto &stream) { return !stream->isOpen(); });
    return static_cast<int>(streams_.size());
}

bool FakeCloud::waitForStreams(int count, int timeoutMs)
{
    return test::waitFor([&] { return openStreams() >= count; }, timeoutMs);
}

void FakeCloud::pushEvent(const QByteArray &data, const QByteArray &event)
{
    QByteArray frame;
    if (!event.isEmpty()) {
        frame += "event: " + event + '\n';
    }
    // A newline ends a field in server-sent events, so each line of the data needs a field of its
    // own: "a" and "b" on two lines go out as "data: a" and "data: b". The blank line after them
    // ends the event.
    for (const QByteArray &line : data.split('\n')) {
        frame += "data: " + line + '\n';
    }
    frame += '\n';
    pushRaw(frame);
}

void FakeCloud::pushRaw(const QByteArray &bytes)
{
    for (const auto &stream : streams_) {
        stream->writeChunk(bytes);
    }
}

void FakeCloud::closeStreams()
{
    for (const auto &stream : streams_) {
        stream->close();
    }
    streams_.clear();
}

QCoro::Task<> FakeCloud::handle(HttpJob job)
{
    RecordedRequest request{job.method, job.rawPath, apiPathOf(job.rawPath), job.rawQuery, job.headers, job.body};
    // Taken before the request is recorded, because a held or refused one must not show up in
    // requests() at this point.
    const std::optional<Spoiler> spoiler = takeSpoiler(request);
    if (spoiler && spoiler->fault == LinkFault::held) {
        // The handler ends now so that other requests pass; the timer belongs to the server.
        job.answer->answerLater();
        // heldInFlight_ stays as it is here: requestsOnHold() counts this list by its size.
        if (spoiler->delayMs == kUntilReleased) {
            heldUntilReleased_.emplace_back(request, job.answer);
            co_return;
        }
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        ++heldInFlight_;
        // The lambda owns copies of the request and the answer, since the coroutine and its locals
        // are gone when the timer fires.
        connect(timer, &QTimer::timeout, this, [this, timer, request, answer = job.answer] {
            // This runs inside the timer's own signal, so the timer may only be deleted once
            // control is back in the event loop.
            timer->deleteLater();
            --heldInFlight_;
            reachLate(request, answer);
        });
        timer->start(spoiler->delayMs);
        co_return;
    }
    if (spoiler && spoiler->fault == LinkFault::refuse) {
        job.answer->sendJson(500, Json{{"message", "Bad gateway"}});
        co_return;
    }
    // Recorded before the route runs, so a responder that reads requests() finds its own request
    // there. A dropped request counts as an attempt too, although no route handles it.
    requests_.push_back(request);
    if (spoiler && spoiler->fault == LinkFault::dropRequest) {
        job.answer->close();
        co_return;
    }
    const Route *route = find(request);
    if (const std::optional<QByteArray> exchange = request.header(kExchangeHeader); exchange && route && (route->opener || route->stream)) {
        // Entries of answers that are gone are swept out whenever a marked stream arrives, which
        // keeps reconnects from piling up.
        std::erase_if(streamExchanges_, [](const auto &stream) { return stream.second.expired(); });
        streamExchanges_.emplace_back(*exchange, job.answer);
    }
    // Streams leave here, ahead of the answer filter, the holds and the late, dropAnswer and
    // portal faults, which all work on a whole answer.
    if (route && route->opener) {
        route->opener(request, job.answer);
        co_return;
    }
    if (route && route->stream) {
        job.answer->beginStream(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
        streams_.push_back(job.answer);
        co_return;
    }
    // Stream routes have returned by now, so unlike in reachLate() the responder is not tested for
    // being empty.
    FakeAnswer answer = route ? route->responder(request) : FakeAnswer::json(404, Json{{"message", "Not found"}});
    if (answerFilter_) {
        answerFilter_(request, answer);
    }
    const QString apiPath = QString::fromUtf8(request.apiPath);
    // The answer is already made, so the effects of the request stand while the reply waits. An
    // answer parked here skips its delay and the faults below; its release sends it as it is.
    for (Hold &hold : holds_) {
        if (hold.remaining > 0 && (hold.method == "*" || hold.method == request.method) && hold.pattern.match(apiPath).hasMatch()) {
            --hold.remaining;
            job.answer->answerLater();
            held_.push_back({job.answer, std::move(answer), request.header(kExchangeHeader).value_or(QByteArray())});
            co_return;
        }
    }

    if (spoiler && spoiler->fault == LinkFault::late) {
        // Comes on top of the delay the route asked for: after(100) with a late fault of 250
        // leaves after 350 ms.
        answer.delayMs += spoiler->delayMs;
    }
    if (answer.delayMs > 0) {
        // The timer belongs to the server: when the server goes first, this never resumes.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->start(answer.delayMs);
        co_await timer;
        timer->deleteLater();
    }
    // Tested after the responder and the delay, so the work is done and the client notices the
    // loss no sooner than it would have had the answer.
    if (spoiler && spoiler->fault == LinkFault::dropAnswer) {
        job.answer->close();
        co_return;
    }
    // Replaces status, headers and body together, so nothing of the real answer shows through.
    if (spoiler && spoiler->fault == LinkFault::portal) {
        answer = FakeAnswer::text(200, kPortalPage, "text/html; charset=utf-8");
    }
    HttpHeaders headers = answer.headers;
    const QByteArray contentType = findHttpHeader(headers, "content-type").value_or(QByteArray());
    job.answer->send(answer.status, answer.body, contentType, headers);
}

quint16 closedPort()
{
    // Bound but never listening: a connection is refused, and the port stays this process's for
    // its life. A port freed again at once could be handed to a server of a test running beside
    // this one, which would then answer in its place.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("closedPort: no socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for any free port; getsockname() below tells which one it gave.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // The order matters: the port is known only after bind() has worked. If either call fails, the
    // descriptor is closed, since there is no port to keep.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("closedPort: no port");
    }
    return ntohs(address.sin_port); // the descriptor is kept open on purpose
}

} // namespace corvane::test
