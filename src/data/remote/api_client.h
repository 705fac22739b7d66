#pragma once

// The one HTTP client of the tenant's cloud API. It fixes the API root, the headers, the time-outs
// and the bearer token, removes the cloud's {"body": ...} wrapper from answers, reads paged lists
// into a Page, and turns every failure of a request into an ApiException with a kind. It keeps no
// state between requests: it neither retries nor queues, it never caches, and it stores no
// cookies. A read follows redirects within the same origin; a write follows none, so its 3xx
// is refused like any other status outside 2xx. A read that decides something asks for the
// shape of its answer (read(), readPage()): anything else, a portal's page, an empty body, a
// redirect or `{}` where a record was asked for, is a failed read (CloudNotRead), never "none".
//
// Every write (POST, PUT, PATCH and DELETE, but the upload) is sent once: Qt's HTTP layer would
// send it again by itself when the connection closes before the answer starts, and a write the
// cloud does not deduplicate (a payment) would then be done twice; a DELETE sent again finds
// nothing and is refused with 404 although it was done. A failure of a write whose request may
// have reached the cloud is marked outcomeUnknown() on its ApiException (sendWrite() in
// write_outcome.h settles it by reading the record back). A write answered 2xx with text that is not JSON
// (a captive portal's page) is refused with an http ApiException without a status.
//
// ApiClient is an immutable value and cheap to copy (one shared pointer). Every request keeps
// what it needs alive by itself, so a client replaced while requests are under way lets them
// finish. Requests run on the calling thread, through that thread's QNetworkAccessManager.

#include "core/async_value.h"
#include "core/json.h"
#include "core/provider.h"

#include <QString>

class QNetworkRequest;

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

enum class ApiErrorKind {
    network,      // the request did not produce an HTTP answer
    unauthorized, // the sign-in is missing or no longer valid (401, 419)
    server,       // the cloud failed (500 and above)
    http,         // any other refused request, and answers that lack what was expected
};

// "network", "unauthorized", "server" or "http".
QString apiErrorKindName(ApiErrorKind kind);

// The failure of a cloud call. Text form: ApiException(<kind>, <status or null>): <message>.
class ApiException : public Error {
public:
    ApiException(ApiErrorKind kind, QString message, std::optional<int> statusCode = std::nullopt,
                 std::optional<Json> body = std::nullopt);

    ApiErrorKind kind() const { return kind_; }
    // The status of a refused answer; 0 when an answer came without a status. Absent when no
    // HTTP answer was received and for failures the client makes itself, also those made of an
    // answer with a success status (a login without a token, a pull or push answered with
    // something other than JSON).
    std::optional<int> statusCode() const { return statusCode_; }
    // The decoded answer of a refused request, as received; absent for transport failures.
    const std::optional<Json> &body() const { return body_; }
    // A write that got no answer although its request may have reached the cloud (the
    // connection closed before the answer, the time-out): the cloud may have done it, and only
    // reading the record back tells. The client marks only network failures so; sendWrite()
    // also marks a portal's page whose record could not be read back, and clears the mark
    // when the record was read back and shows the write not done. The client sends such a
    // write once; it never repeats it by itself.
    bool outcomeUnknown() const { return outcomeUnknown_; }
    void setOutcomeUnknown() { outcomeUnknown_ = true; }
    void setOutcomeKnown() { outcomeUnknown_ = false; }

    QString text() const override;

private:
    ApiErrorKind kind_;
    std::optional<int> statusCode_;
    std::optional<Json> body_;
    bool outcomeUnknown_ = false;
};

// Whether the cloud may have done a write that failed so: no answer came although the request
// may have arrived (the connection dropped, the time-out), or an answer came that was not the
// cloud's: a captive portal's page, a portal's or a proxy's redirect (3xx), a gateway's 502 or
// 504.
bool writeMayHaveArrived(const ApiException &error);

// One page of a paged list; the items are string-keyed maps.
struct Page {
    std::vector<Json> items;
    qint64 page = 1;
    qint64 lastPage = 1;
    qint64 total = 0;

    bool operator==(const Page &) const = default;
};

// What a read that decides something asks of the cloud's answer (ApiClient::read): the answer,
// once unwrapped, must be a map of this shape. Anything else is no answer of the cloud's to that
// read, whatever its status said.
class AnswerShape {
public:
    // What the value under a named key must be.
    enum class Held {
        anything, // the key is there, its value may be null ({"session": null} is the cloud's "none")
        value,    // the key is there and its value is not null
        map,      // the key holds a map
        list,     // the key holds a list
    };

    // A map that is not empty.
    static AnswerShape map();
    // A list, the answer itself (an empty list is one).
    static AnswerShape list();
    // A map holding `key`, its value as `held` says.
    static AnswerShape mapWith(std::string key, Held held = Held::anything);
    // A map holding at least one of `keys`, its value as `held` says.
    static AnswerShape mapWithAnyOf(std::vector<std::string> keys, Held held = Held::value);
    // A record: a map whose "id" is there and not null.
    static AnswerShape record();
    // The same shape, also when it comes as the map under `key` of the answer (a cart answered
    // as {"cart": {...}}).
    AnswerShape orUnder(std::string key) const;

    bool fits(const Json &answer) const;

private:
    bool fitsHere(const Json &answer) const;

    std::vector<std::string> keys_;
    Held held_ = Held::anything;
    bool list_ = false;
    std::string under_;
};

// A read that decides something was not answered by the cloud in the shape it asked for: the
// answer was not JSON (a captive portal's page, under any content type), was empty, was a
// redirect, or was a map without what the read reads (`{}` where a record was asked for). It is
// a failed read, never "none" or "nothing there": what the read was to decide stays undecided.
// Kind http, no status (the client makes it), the answer as its body; its message is a
// text-table key.
class CloudNotRead : public ApiException {
public:
    explicit CloudNotRead(std::optional<Json> body = std::nullopt);
};
inline constexpr const char *kCloudNotReadMessage = "The cloud could not be read. Try again in a moment.";

// Gives the current bearer token, or none; called at the start of every request.
using TokenGetter = std::function<std::optional<QString>()>;

namespace detail {
struct ApiClientConfig;
}

class ApiClient {
public:
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kTransferTimeoutMs = 20000; // send and receive
    // An answer larger than this is abandoned as it arrives: no cloud answer comes near it, and a
    // portal or broken peer streaming without end must not fill the till's memory.
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024 * 1024;
    static constexpr int kPullPageSize = 100;

    // `baseUrl` is the API root; `languageCode` goes out as X-Corvane-Locale; `tenantSlug`
    // as X-Tenant when present and non-empty. `transferTimeoutMs` is for tests that need an
    // answer to come after the client gave up.
    ApiClient(QString baseUrl, QString languageCode, std::optional<QString> tenantSlug, TokenGetter tokenGetter,
              int transferTimeoutMs = kTransferTimeoutMs);

    // Tests mark every request of the client's (a header of their own), to tell its exchange
    // from others; an empty function marks none.
    static void setRequestMarkForTesting(std::function<void(QNetworkRequest &)> mark);

    const QString &baseUrl() const;
    const QString &languageCode() const;
    const std::optional<QString> &tenantSlug() const;

    // Paths are given without a leading "/" and are used as they are: a segment made from data
    // must be percent-encoded by the caller (`update` and `destroy` encode their id).
    // A query is a JSON object; a null value is left out, a list gives the key once per
    // element, every other value goes out in its text form.

    // GET: the unwrapped answer, any decoded value.
    QCoro::Task<Json> get(QString path, Json query = Json()) const;
    // GET: a page of maps.
    QCoro::Task<Page> list(QString path, Json query = Json()) const;

    // The reads that decide something (a write's read before and read back, a session lookup, a
    // form's load, the cart's reads) ask for a shape and get it, or fail: nothing but the cloud's
    // answer in that shape counts. They follow no redirect (a portal's or a proxy's, never the
    // cloud's answer). get() and list() stay for what only shows an answer.
    //
    // GET: the unwrapped answer when it fits `shape`; any other success (not JSON, empty, a
    // redirect, a map without what `shape` names) fails as CloudNotRead. Refusals and transport
    // failures are thrown as by get() (a 404 stays a 404: the record is not there).
    QCoro::Task<Json> read(QString path, AnswerShape shape, Json query = Json()) const;
    // GET: a page of maps: the list under "data", else under "rows", or the answer itself when
    // it is a list; any other success (not JSON, empty, a redirect, no such list: a map whose only
    // list is another, such as {"errors": []}) fails as CloudNotRead.
    QCoro::Task<Page> readPage(QString path, Json query = Json()) const;
    // POST with the body (an empty map when none): the unwrapped answer when it is a map,
    // else an empty map; text that is not JSON is refused. create/update/putPath/patch/
    // deleteReturning/upload answer alike.
    QCoro::Task<Json> post(QString path, Json body = Json::object()) const;
    QCoro::Task<Json> create(QString path, Json body) const;
    // PUT path/id, the id in its text form, percent-encoded.
    QCoro::Task<Json> update(QString path, Json id, Json body) const;
    QCoro::Task<Json> putPath(QString path, Json body) const;
    QCoro::Task<Json> patch(QString path, Json body = Json::object()) const;
    QCoro::Task<Json> deleteReturning(QString path) const;
    // DELETE path/id; the answer is discarded once it is a success.
    QCoro::Task<> destroy(QString path, Json id) const;
    // POST media as multipart form data, one part "file". A file that cannot be read fails
    // with an Error before any request is made.
    QCoro::Task<Json> upload(QString filePath) const;

    // POST auth/login: the token of the answer ("token", else "access_token").
    QCoro::Task<QString> login(QString identifier, QString password) const;

    // GET sync/products: one page of products, 100 a page. An answer that is text (not JSON)
    // fails with an http ApiException without a status.
    QCoro::Task<Page> pull(qint64 page, std::optional<QString> updatedSince = std::nullopt) const;
    // POST sync/...: the unwrapped answer when it is a map, else {"raw": answer}; an answer
    // without content is accepted too. A success answered with text that is not JSON fails with
    // an http ApiException without a status.
    QCoro::Task<Json> pushOrder(Json payload) const;
    QCoro::Task<Json> pushCustomer(Json payload) const;
    QCoro::Task<Json> pushCashMovement(Json payload) const;

private:
    std::shared_ptr<const detail::ApiClientConfig> config_;
};

// The request address: root + "/" + path with every "//" after the scheme collapsed, then the
// encoded query after "?" (or "&" when the path already holds a "?").
QString apiRequestUrl(const QString &baseUrl, const QString &path, const Json &query = Json());

// The cloud's {"body": ...} wrapper removed: the value under "body" when the answer is a map
// holding that key (even when it is null), else the answer itself.
Json unwrapApiAnswer(const Json &answer);

// A path segment made from data, percent-encoded.
QString pathSegment(const QString &value);

// The answer when it is a map, else an empty map (what the endpoint wrappers hand on).
Json mapOrEmpty(Json answer);

// The failure made of a refused status and its decoded answer.
ApiException apiExceptionFromStatus(int status, const Json &body);

// The bearer token of the signed-in user, in memory only; absent at every start.
class AuthToken : public Notifier<std::optional<QString>> {
public:
    std::optional<QString> build() override;
    void set(QString token);
    void clear();
};

extern NotifierProvider<AuthToken> authTokenProvider;

// The one ApiClient, kept alive. Rebuilt when the API root, the language or the tenant code
// changes; the token is read from authTokenProvider at each request.
extern Provider<ApiClient> apiClientProvider;

} // namespace corvane
