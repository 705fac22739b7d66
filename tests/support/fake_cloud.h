#pragma once

// A fake tenant cloud for integration tests: an HTTP server on 127.0.0.1 with a random port that
// records every request and answers from a script of routes. Routes are matched by method and
// by the path after the API root ("/api/v1/" or "/<tenant>/api/v1/"), exactly, by prefix or by
// regular expression; the route added last wins. Unmatched requests get 404 {"message":
// "Not found"}. A stream route keeps its connection open for server-sent events that the test
// pushes.
//
// Requests are answered one at a time in arrival order (the server base's FIFO), so a delayed
// answer also delays the requests behind it.

#include "core/json.h"
#include "net/http_server_base.h"
#include "support/patience.h"

#include <QRegularExpression>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray path;    // the raw path, still percent-encoded
    QByteArray apiPath; // the raw path after the API root, without a leading "/"
    QByteArray rawQuery;
    HttpHeaders headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray &name) const { return findHttpHeader(headers, name); }
    bool hasHeader(const QByteArray &name) const { return header(name).has_value(); }
    QUrlQuery query() const;
    bool hasQueryItem(const QString &key) const { return query().hasQueryItem(key); }
    QString queryValue(const QString &key) const;
    // The body parsed as JSON, or null when it is not JSON.
    Json json() const;
};

// The pattern of a whole API path: `pattern` anchored at both ends.
QRegularExpression wholePath(const QString &pattern);

// A money value as the back office's routes give it: {amount, precision, currency, formatted},
// `formatted` being the currency, a blank and the amount fixed to `precision` decimals, grouped
// in threes with ",".
Json fakeMoney(double amount, int precision, const QString &currency);

struct FakeAnswer {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    int delayMs = 0;

    static FakeAnswer json(int status, const Json &body);
    static FakeAnswer text(int status, const QByteArray &body, const QByteArray &contentType = "text/plain; charset=utf-8");
    // No body and no Content-Type (for example 204).
    static FakeAnswer empty(int status = 204);
    // A refusal as the tenant cloud words it: {"message": message}.
    static FakeAnswer refused(int status, const char *message);
    // An answer wrapped as the tenant cloud wraps them: {"body": body}.
    static FakeAnswer wrapped(Json body);
    static FakeAnswer wrapped(int status, Json body);

    FakeAnswer &withHeader(const QByteArray &name, const QByteArray &value);
    FakeAnswer &after(int milliseconds);
};

// What a faulty link between the till and the cloud (a proxy, a captive portal, a fading
// Wi-Fi) does to one exchange.
enum class LinkFault {
    dropRequest, // the connection closes once the request was read; the cloud never sees it
    dropAnswer,  // the cloud handles the request; the connection closes without its answer
    portal,      // the cloud handles the request; a captive portal's page (200 text/html) comes instead
    late,        // the cloud handles the request; its answer leaves later (see spoil())
    held,        // the request reaches the cloud later (see spoil()), as on a slow link: a client
                 // with a shorter time-out has given up by then; other requests pass meanwhile
    refuse,      // a gateway answers 500 {"message": "Bad gateway"}; the cloud never sees it
};

class FakeCloud : public HttpServerBase {
public:
    using Responder = std::function<FakeAnswer(const RecordedRequest &)>;

    // Listens at once; throws when no port can be bound.
    FakeCloud();
    ~FakeCloud() override;

    // "http://127.0.0.1:PORT"
    QString origin() const;
    // The API root: origin + "/api/v1".
    QString baseUrl() const;
    // A tenant API root template for tenantUrlFor(): origin + "/{tenant}/api/v1".
    QString tenantUrlTemplate() const;

    // `method` "*" matches every method; `path` is relative to the API root (no leading "/").
    void on(const QByteArray &method, const QString &path, FakeAnswer answer);
    void on(const QByteArray &method, const QString &path, Responder responder);
    void onPrefix(const QByteArray &method, const QString &prefix, Responder responder);
    void onRegex(const QByteArray &method, const QRegularExpression &pattern, Responder responder);
    // Answers 200 text/event-stream and keeps the connection open for pushEvent().
    void onStream(const QByteArray &method, const QString &path);
    // A stream route whose opener gets the request and its answer: it begins the stream (or
    // sends a whole answer) and keeps the answer for its own events.
    using StreamOpener = std::function<void(const RecordedRequest &, std::shared_ptr<HttpAnswer>)>;
    void onStreamRegex(const QByteArray &method, const QRegularExpression &pattern, StreamOpener opener);
    void clearRoutes();
    // Sees every answer a route made before it leaves (the sample cloud words its labels in the
    // language the request asks for); none by default.
    using AnswerFilter = std::function<void(const RecordedRequest &, FakeAnswer &)>;
    void setAnswerFilter(AnswerFilter filter) { answerFilter_ = std::move(filter); }
    // The next `count` requests of `method` ("*": any) whose API path matches `pattern` meet
    // `fault`; a late answer leaves `delayMs` after the cloud made it, a held request reaches
    // the cloud (is recorded and handled) `delayMs` after it arrived. The requests are recorded
    // as usual, so a request the client sends again is counted again.
    // A held request with `delayMs` kUntilReleased waits until the test calls releaseHeld(),
    // so that a test whose premise is when it arrives (after the client's time-out, after the
    // till's settling window) sets that moment itself instead of racing two timers.
    void spoil(const QByteArray &method, const QRegularExpression &pattern, LinkFault fault, int count = 1,
               int delayMs = 0);
    static constexpr int kUntilReleased = -1;
    // Every request held until released reaches the cloud now; with `loseAnswers` the cloud
    // does each but its answer is lost on the way (the connection closes without it).
    void releaseHeld(bool loseAnswers = false);
    // Only the earliest of them reaches the cloud now (two writes landing in an order the test
    // chooses).
    void releaseFirstHeld();
    // Only the latest of them reaches the cloud now.
    void releaseLastHeld();

    // Held requests that have not reached the cloud yet, with those a held fault still waits
    // for: 0 once every held request is recorded (a test waits for it instead of a delay).
    int requestsOnHold() const;
    // Held requests that have arrived and wait for releaseHeld().
    int heldCount() const { return static_cast<int>(heldUntilReleased_.size()); }

    // The next `count` requests of `method` ("*": any) whose API path matches `pattern` are
    // recorded and handled at once, but their answers wait until releaseAnswers(): the test
    // decides when the till hears back (no time involved). Requests behind them are answered
    // meanwhile; stream routes are not held.
    void holdAnswers(const QByteArray &method, const QRegularExpression &pattern, int count = 1);
    int heldAnswers() const { return static_cast<int>(held_.size()); }
    // Sends the waiting answers in the order they were made (to nobody when the client has
    // left); returns how many.
    int releaseAnswers();
    // Sends only the earliest waiting answer (two answers reaching the till in an order the test
    // chooses); false when none waits.
    bool releaseFirstAnswer();

    // Whether a fake cloud of this thread keeps the exchange marked `exchange` (kExchangeHeader)
    // waiting on the test: its request held until released, its answer held, or its stream
    // open. Such an exchange ends only when the test moves (or the client gives up).
    static bool keepsWaiting(const QByteArray &exchange);

    const std::vector<RecordedRequest> &requests() const { return requests_; }
    // The latest request; fails the caller with std::logic_error when there is none.
    const RecordedRequest &lastRequest() const;
    std::vector<RecordedRequest> requestsTo(const QByteArray &method, const QString &path) const;
    void clearRequests() { requests_.clear(); }

    // Server-sent events on every open stream.
    int openStreams();
    // Processes events until `count` streams are open or the time is up.
    bool waitForStreams(int count, int timeoutMs = kPatienceMs);
    void pushEvent(const QByteArray &data, const QByteArray &event = {});
    void pushRaw(const QByteArray &bytes);
    void closeStreams();

protected:
    QCoro::Task<> handle(HttpJob job) override;

private:
    AnswerFilter answerFilter_;
    enum class Match { exact, prefix, regex };
    struct Route {
        QByteArray method;
        Match match = Match::exact;
        QString path;
        QRegularExpression pattern;
        Responder responder;
        bool stream = false;
        StreamOpener opener{};
    };
    struct Spoiler {
        QByteArray method;
        QRegularExpression pattern;
        LinkFault fault = LinkFault::dropAnswer;
        int remaining = 0;
        int delayMs = 0;
    };
    const Route *find(const RecordedRequest &request) const;
    // The fault the request meets (one use of its spoiler taken), or none.
    std::optional<Spoiler> takeSpoiler(const RecordedRequest &request);
    // A held request reaching the cloud: recorded, handled by its route, answered (to nobody
    // when the client has left). Stream routes are not held.
    void reachLate(const RecordedRequest &request, const std::shared_ptr<HttpAnswer> &answer, bool loseAnswer = false);

    std::vector<Route> routes_;
    std::vector<Spoiler> spoilers_;
    struct Hold {
        QByteArray method;
        QRegularExpression pattern;
        int remaining = 0;
    };
    struct HeldAnswer {
        std::shared_ptr<HttpAnswer> answer;
        FakeAnswer made;
        QByteArray exchange;
    };
    bool keeps(const QByteArray &exchange);
    // Sends an answer the cloud made and held back.
    static void sendHeldAnswer(const HeldAnswer &held);
    std::vector<Hold> holds_;
    std::vector<HeldAnswer> held_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::shared_ptr<HttpAnswer>> streams_;
    std::vector<std::pair<QByteArray, std::weak_ptr<HttpAnswer>>> streamExchanges_;
    int heldInFlight_ = 0;
    std::vector<std::pair<RecordedRequest, std::shared_ptr<HttpAnswer>>> heldUntilReleased_;
};

// The header a test clock (test_clock.h) marks each request of the till's cloud client with:
// a number of its own, by which a fake cloud tells the exchanges it keeps waiting.
inline constexpr char kExchangeHeader[] = "X-Test-Exchange";

// A port on 127.0.0.1 on which nothing listens, nor will for the rest of the run: a cloud or a
// printer that cannot be reached.
quint16 closedPort();

} // namespace corvane::test
