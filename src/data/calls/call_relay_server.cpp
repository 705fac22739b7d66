/*
 * Answers a phone companion over HTTP and turns a call with the right PIN into the till's pending
 * incoming call. The base class delivers requests to handle, which routes them by method and path.
 * A call's body is parsed first, then the two lockouts are checked, then the PIN is compared, and
 * only then is the sender remembered and the call published. The lockout checks also expire old
 * counts, so they must run before a wrong PIN is counted. Settings, wrong-PIN counts and known
 * companions live in the server object and outlast stop.
 */
#include "data/calls/call_relay_server.h"

#include "core/clock.h"
#include "core/diagnostics.h"
#include "data/calls/incoming_call.h"
#include "data/remote/api_client.h"

#include <QStringDecoder>
#include <QTcpServer>

namespace corvane {

namespace {

constexpr QByteArrayView kPingPath = "/ping";
constexpr QByteArrayView kIncomingCallPath = "/incoming-call";

// Time limits: a companion sends one small request per call on a new connection.
constexpr int kHeadersTimeoutMs = 5'000;
constexpr int kBodyTimeoutMs = 5'000;
constexpr int kIdleTimeoutMs = 5'000;
constexpr qint64 kCallRelayServerMaxHeaderBytes = 8 * 1024;
constexpr int kMaxHeaderFields = 50;
constexpr int kMaxConnections = 32;
constexpr int kMaxConnectionsPerAddress = 8;
constexpr int kMaxQueuedRequests = 16;

HttpHeaders answerHeaders()
{
    return {{"Access-Control-Allow-Origin", "*"}, {"Connection", "close"}};
}

void answer(const HttpJob &job, int status, const QByteArray &body = {})
{
    if (body.isEmpty()) {
        job.answer->sendEmpty(status, answerHeaders());
    } else {
        job.answer->send(status, body, QByteArray(), answerHeaders());
    }
}

// The body as a JSON object, or none when it is not UTF-8 or not an object.
std::optional<Json> readBody(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder converts only when its result becomes a QString, so the text must be built
    // before hasError is asked.
    const QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    std::optional<Json> parsed = parseJson(text.toUtf8());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

QString sourceOf(const Json &body)
{
    const Json *source = jsonFind(body, "source");
    if (source && source->is_string()) {
        const std::string &text = source->get_ref<const std::string &>();
        if (text == "sim" || text == "whatsapp") {
            return QString::fromStdString(text);
        }
    }
    return QStringLiteral("unknown");
}

} // namespace

bool callRelayPinMatches(const QString &sent, const QString &configured)
{
    const QByteArray a = sent.toUtf8();
    const QByteArray b = configured.toUtf8();
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    // Every byte of the longer text is looked at whatever the texts hold.
    const qsizetype length = std::max(a.size(), b.size());
    // Unequal lengths alone leave a difference: 4 bytes against 3 start at 4 ^ 3 = 7. Without
    // this, "123" followed by a zero byte would match "123", as the loop pads the shorter text
    // with zeros.
    unsigned difference = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char x = i < a.size() ? uchar(a[i]) : 0;
        const unsigned char y = i < b.size() ? uchar(b[i]) : 0;
        difference |= unsigned(x ^ y);
    }
    return difference == 0;
}

HttpServerLimits CallRelayServer::relayLimits()
{
    HttpServerLimits limits;
    limits.maxHeaderBytes = kCallRelayServerMaxHeaderBytes;
    limits.maxHeaderFields = kMaxHeaderFields;
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.maxConnections = kMaxConnections;
    limits.maxConnectionsPerAddress = kMaxConnectionsPerAddress;
    limits.headersTimeoutMs = kHeadersTimeoutMs;
    limits.bodyTimeoutMs = kBodyTimeoutMs;
    limits.idleTimeoutMs = kIdleTimeoutMs;
    limits.maxQueuedRequests = kMaxQueuedRequests;
    limits.maxQueuedBodyBytes = kMaxQueuedRequests * kMaxBodyBytes;
    limits.reservedQueuedRequests = kCompanionQueuePlaces;
    return limits;
}

CallRelayServer::CallRelayServer(ProviderContainer &container, QObject *parent)
    : HttpServerBase(relayLimits(), parent), container_(container)
{
}

CallRelayServer::~CallRelayServer() = default;

void CallRelayServer::start()
{
    if (running_) {
        return;
    }
    if (!config_) {
        config_ = CallRelayStore::loadOrCreate();
    }
    running_ = listenOn(QHostAddress(QHostAddress::AnyIPv4), config_->port);
    startFailure_ = StartFailure::none;
    if (!running_) {
        // The server does not say why; a plain socket on the same port does.
        QTcpServer probe;
        // If the probe can listen, the port is free and the cause stays unknown (other). The probe
        // is local, so it gives the port up on leaving this block and the next start can bind it.
        const bool free = probe.listen(QHostAddress(QHostAddress::AnyIPv4), config_->port);
        startFailure_ = !free && probe.serverError() == QAbstractSocket::AddressInUseError ? StartFailure::portInUse
                                                                                            : StartFailure::other;
        Diagnostics::note(QStringLiteral("call relay: not running, port %1 could not be opened (%2)")
                              .arg(config_->port)
                              .arg(free ? QStringLiteral("unknown reason") : probe.errorString()));
    }
}

void CallRelayServer::stop()
{
    if (running_) {
        // Wrong-PIN counts and known companions stay, so signing out and in again lifts no
        // lockout.
        stopListening();
        running_ = false;
    }
}

HttpRefusalAnswer CallRelayServer::refusalAnswer(HttpRefusal refusal) const
{
    HttpRefusalAnswer refused;
    switch (refusal) {
    case HttpRefusal::badPath:
    case HttpRefusal::badPathEncoding:
        refused.status = 404;
        break;
    case HttpRefusal::malformed:
    case HttpRefusal::bodyTooLarge: // the body is unreadable to the relay
        refused.status = 400;
        break;
    case HttpRefusal::headersTooLarge:
        refused.status = 431;
        break;
    case HttpRefusal::busy:
        refused.status = 503;
        break;
    case HttpRefusal::internal:
        refused.status = 500;
        break;
    }
    refused.headers = {{"Access-Control-Allow-Origin", "*"}};
    return refused;
}

QCoro::Task<> CallRelayServer::handle(HttpJob job)
{
    // Nothing below awaits, so a request's lockout check and the count that follows it run in one
    // piece, with no other request handled between them.
    if (job.method == "GET" && job.rawPath == kPingPath) {
        answer(job, 200, dumpJson(Json{{"ok", true}, {"app", "corvane"}}));
    } else if (job.method == "POST" && job.rawPath == kIncomingCallPath) {
        answerIncomingCall(job);
    } else {
        answer(job, 404);
    }
    co_return;
}

void CallRelayServer::answerIncomingCall(const HttpJob &job)
{
    static const QByteArray badPin = dumpJson(Json{{"ok", false}, {"error", "bad pin"}});
    IncomingCall call;
    try {
        const std::optional<Json> body = readBody(job.body);
        if (!body) {
            answer(job, 400);
            return;
        }
        const QString address = job.remoteAddress.toString();
        // Locked-out calls get the same answer as a wrong PIN and are not counted, so they neither
        // extend the lockout nor use up the shared allowance.
        if (lockedOut(address) || overallPaused()) {
            answer(job, 403, badPin);
            return;
        }
        const Json *pin = jsonFind(*body, "pin");
        // A missing or null PIN becomes an empty text, which never matches but does count as a
        // wrong PIN.
        const QString sent = pin && !pin->is_null() ? jsonText(*pin) : QString();
        if (!config_ || !callRelayPinMatches(sent, config_->pin)) {
            countWrongPin(address);
            answer(job, 403, badPin);
            return;
        }
        wrongPins_.remove(address);
        knowCompanion(job.remoteAddress);
        call.phone = jsonTextOf(*body, "phone").trimmed();
        call.source = sourceOf(*body);
        // A customer record that is not a map throws here: the companion gets 400 and no call is
        // published, though its address is already known.
        call.customer = matchCallCustomer(registerCustomers(container_), call.phone);
        container_.notifier(incomingCallProvider).set(call);
    } catch (...) {
        Diagnostics::record(std::current_exception(), QStringLiteral("call-relay"));
        answer(job, 400);
        return;
    }
    // Outside the try block, so a failure while answering cannot lead to a second answer from the
    // catch.
    answer(job, 200, dumpJson(Json{{"ok", true}}));
}

void CallRelayServer::knowCompanion(const QHostAddress &address)
{
    if (address.isNull() || (!companions_.isEmpty() && companions_.front().isEqual(address))) {
        return;
    }
    // Taking the address out before putting it in front keeps the list free of duplicates. With A,
    // B, C, D known, a call from C gives C, A, B, D; one from E gives E, A, B, C and D is
    // forgotten.
    companions_.removeIf([&address](const QHostAddress &known) { return known.isEqual(address); });
    companions_.prepend(address);
    while (companions_.size() > kKnownCompanions) {
        companions_.removeLast();
    }
    setKnownAddresses(companions_);
}

bool CallRelayServer::lockedOut(const QString &address)
{
    const auto found = wrongPins_.find(address);
    if (found == wrongPins_.end() || found->lockedUntilMs == 0) {
        return false;
    }
    if (Clock::nowMs() < found->lockedUntilMs) {
        return true;
    }
    wrongPins_.erase(found);
    return false;
}

bool CallRelayServer::overallPaused()
{
    if (overallWrong_ == 0) {
        return false;
    }
    // A fixed period, not a sliding one: with the first wrong PIN at minute 0 and the tenth at
    // minute 4, the pause lasts one minute.
    if (Clock::nowMs() >= overallPeriodStartMs_ + kOverallPeriodMs) {
        overallWrong_ = 0;
        return false;
    }
    return overallWrong_ >= kMaxWrongPinsOverall;
}

void CallRelayServer::countWrongPin(const QString &address)
{
    // Relies on overallPaused having just set an expired count to 0; otherwise this wrong PIN
    // would join the old period.
    if (overallWrong_ == 0) {
        overallPeriodStartMs_ = Clock::nowMs();
    }
    ++overallWrong_;
    WrongPins &wrong = wrongPins_[address];
    // The fifth wrong PIN locks the address for 60 seconds. Two addresses that send five each
    // within one period spend the shared 10, which pauses everyone.
    if (++wrong.count >= kMaxWrongPins) {
        wrong.count = 0;
        wrong.lockedUntilMs = Clock::nowMs() + kLockoutMs;
    }
}

Provider<std::shared_ptr<CallRelayServer>> callRelayProvider(
    [](Ref &ref) {
        auto server = std::make_shared<CallRelayServer>(ref.container());
        const std::weak_ptr<CallRelayServer> weak = server;
        ref.listen(
            authTokenProvider,
            [weak](const std::optional<QString> &token) {
                if (const auto relay = weak.lock()) {
                    if (token) {
                        relay->start();
                    } else {
                        relay->stop();
                    }
                }
            },
            true);
        // This hook owns the server while the listener holds it weakly, so there is still a server
        // to stop when the provider goes.
        ref.onDispose([server]() { server->stop(); });
        return server;
    },
    QStringLiteral("callRelayProvider"));

} // namespace corvane
