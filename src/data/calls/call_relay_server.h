#pragma once

// The call relay: a small HTTP server on the restaurant's network through which a phone
// companion app tells the till who is calling. It runs while somebody is signed in
// (callRelayProvider follows the sign-in token), listens on every IPv4 interface at the port of
// its settings file, and hands each accepted call to incomingCallProvider.
//
// Wire protocol (HTTP/1.1, every answer with "Access-Control-Allow-Origin: *", without a
// content type, then the connection closed):
//   GET  /ping            200 {"ok":true,"app":"corvane"}
//   POST /incoming-call   {"pin", "phone", "source"}: 200 {"ok":true}; a wrong PIN 403
//                         {"ok":false,"error":"bad pin"}; a body that is not a JSON object in
//                         UTF-8 (or larger than kMaxBodyBytes) 400, empty
//   anything else         404, empty
// The path is compared exactly, without the query.
//
// The PIN is the only key to the till's screen, so guessing it is made slow: it is compared in
// constant time, a PIN that is absent, null or empty never matches, and after kMaxWrongPins
// wrong PINs from one address every call from there is answered "bad pin" for kLockoutMs
// without being compared. Addresses are cheap on a LAN, so the whole relay also takes at most
// kMaxWrongPinsOverall wrong PINs in a period of kOverallPeriodMs (counted from the first wrong
// PIN of the period): once they are spent every call, from anywhere, is answered "bad pin"
// uncompared until the period ends. Guessing half of the 9000 PINs thus takes
// 4500 / kMaxWrongPinsOverall periods, over a day and a half, however many addresses guess; the
// companion's right PIN gets through again as soon as the period ends.
//
// Strangers that flood the relay with connections do not keep the companion out: an address
// from which the right PIN came is known for the rest of the run (the latest kKnownCompanions of
// them). While every connection place is taken, a known address's connection keeps its place
// against strangers' and takes the place of a stranger's; its requests have kCompanionQueuePlaces
// of the queue kept for them and are handled first. Its calls meet the same PIN rules.

#include "core/provider.h"
#include "data/calls/call_relay_store.h"
#include "net/http_server_base.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

class CallRelayServer : public HttpServerBase {
    Q_OBJECT

public:
    static constexpr qint64 kMaxBodyBytes = 16 * 1024;
    static constexpr int kMaxWrongPins = 5;
    static constexpr qint64 kLockoutMs = 60'000;
    static constexpr int kMaxWrongPinsOverall = 10;
    static constexpr qint64 kOverallPeriodMs = 5 * 60'000;
    static constexpr int kKnownCompanions = 4;
    static constexpr int kCompanionQueuePlaces = 4;

    explicit CallRelayServer(ProviderContainer &container, QObject *parent = nullptr);
    ~CallRelayServer() override;

    // Why the last start left the relay off.
    enum class StartFailure { none, portInUse, other };

    // Listens at the configured port unless already listening, loading the settings first
    // when they were not loaded yet. A port that cannot be bound leaves the relay off; the
    // reason is logged and kept (startFailure), and the next start tries again.
    void start();
    // Closes the server and drops its connections; the loaded settings stay.
    void stop();
    bool isRunning() const { return running_; }
    StartFailure startFailure() const { return startFailure_; }
    // The settings loaded at the first start (none before).
    const std::optional<CallRelayConfig> &config() const { return config_; }
    // The addresses known as the companion's, the latest first.
    const QList<QHostAddress> &knownCompanions() const { return companions_; }

    static HttpServerLimits relayLimits();

protected:
    QCoro::Task<> handle(HttpJob job) override;
    HttpRefusalAnswer refusalAnswer(HttpRefusal refusal) const override;

private:
    struct WrongPins {
        int count = 0;
        qint64 lockedUntilMs = 0;
    };

    void answerIncomingCall(const HttpJob &job);
    // True when the address is locked out now (an ended lockout is forgotten).
    bool lockedOut(const QString &address);
    void countWrongPin(const QString &address);
    // The address sent the right PIN: it is known from its next connection on.
    void knowCompanion(const QHostAddress &address);
    // True while the relay's wrong PINs of the current period are spent.
    bool overallPaused();

    ProviderContainer &container_;
    std::optional<CallRelayConfig> config_;
    bool running_ = false;
    StartFailure startFailure_ = StartFailure::none;
    QHash<QString, WrongPins> wrongPins_;
    int overallWrong_ = 0;
    qint64 overallPeriodStartMs_ = 0;
    QList<QHostAddress> companions_;
};

// The relay of the till: started while a sign-in token is present, stopped without one and
// when the provider goes. The root window keeps it alive for the whole run.
extern Provider<std::shared_ptr<CallRelayServer>> callRelayProvider;

// True when the PIN a caller sent matches the configured one, compared in constant time; an
// empty PIN on either side never matches.
bool callRelayPinMatches(const QString &sent, const QString &configured);

} // namespace corvane
