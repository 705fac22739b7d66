#include "data/remote/api_client.h"

#include "data/locale/locale_store.h"
#include "data/remote/network_access.h"
#include "data/tenant/tenant_store.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstring>

#include <qcoro/qcoronetworkreply.h>

namespace corvane {

namespace {

const QByteArray kClientName = "tessel";
const QByteArray kJsonType = "application/json";
const QString kNetworkUnavailable = QStringLiteral("Network unavailable");
const QString kRequestFailed = QStringLiteral("Request failed");
const QString kConnectTimedOut = QStringLiteral("Connection timed out");
const QString kTransferTimedOut = QStringLiteral("The request timed out");
const QString kClosedBeforeAnswer = QStringLiteral("The connection closed before the cloud answered");
const QString kAnswerTooLarge = QStringLiteral("The cloud's answer was too large");
const QString kNoToken = QStringLiteral("Login succeeded but no token in response");
const QString kPullNotJson = QStringLiteral("The product pull was answered with something other than JSON");
const QString kPushNotJson = QStringLiteral("The push was answered with something other than JSON");
const QString kWriteNotJson = QStringLiteral("The cloud answered with something other than JSON");
const QString kFieldMessageSeparator = QStringLiteral(" \u00B7 ");
constexpr int kMaxFieldMessages = 3;
constexpr int kStatusUnprocessable = 422;

// Starts one request on the manager.
using Starter = std::function<QNetworkReply *(QNetworkAccessManager &, QNetworkRequest &)>;

Starter jsonStarter(QByteArray method, std::optional<Json> body)
{
    return [method = std::move(method), body = std::move(body)](QNetworkAccessManager &manager,
                                                               QNetworkRequest &request) {
        if (!body) {
            // A read may be sent again by Qt; a DELETE goes out once, like every write.
            if (method == "GET" || method == "HEAD") {
                return manager.sendCustomRequest(request, method);
            }
            return sendOnce(manager, request, method, QByteArray());
        }
        request.setHeader(QNetworkRequest::ContentTypeHeader, kJsonType);
        return sendOnce(manager, request, method, dumpJson(*body));
    };
}

// Whether a request only reads, reads to decide something, or writes. A write never follows a
// redirect: Qt would send it again as a GET and hand back that GET's answer as the write's
// answer. A read that decides something follows none either: a redirect is a portal's or a
// proxy's, not the cloud's answer.
enum class Access { read, check, write };

struct Answer {
    int status = 0;
    Json body;
    // The body came as text that is not JSON (a captive portal's or a proxy's page); an empty
    // body is no text.
    bool text = false;
};

// Failures that show that the request never reached the cloud: no connection was made.
bool isUndelivered(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    default:
        return false;
    }
}

ApiException transportFailure(QNetworkReply::NetworkError error, const QString &description, bool connectTimedOut)
{
    if (connectTimedOut) {
        return ApiException(ApiErrorKind::network, kConnectTimedOut);
    }
    // Nothing but the transfer time-out cancels a request of this client.
    if (error == QNetworkReply::OperationCanceledError) {
        return ApiException(ApiErrorKind::network, kTransferTimedOut);
    }
    // A write whose connection closed before the answer, which Qt could not send again (its
    // body refuses to rewind); Qt describes this failure as "Unknown error".
    if (error == QNetworkReply::ContentReSendError) {
        return ApiException(ApiErrorKind::network, kClosedBeforeAnswer);
    }
    if (!description.isEmpty()) {
        return ApiException(ApiErrorKind::network, description);
    }
    return ApiException(ApiErrorKind::network, isConnectionFailure(error) ? kNetworkUnavailable : kRequestFailed);
}

bool isJsonContentType(const QByteArray &contentType)
{
    const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}

// JSON types are decoded (an empty body is null; a body that does not parse is kept as its
// text); any other answer is its UTF-8 text, invalid bytes replaced. `text` tells whether the
// body was kept as text that is not empty.
Json decodeBody(const QByteArray &contentType, const QByteArray &bytes, bool &text)
{
    text = false;
    if (isJsonContentType(contentType)) {
        if (bytes.trimmed().isEmpty()) {
            return Json();
        }
        if (auto parsed = parseJson(bytes)) {
            return std::move(*parsed);
        }
    }
    text = !bytes.trimmed().isEmpty();
    return toJson(QString::fromUtf8(bytes));
}

QString queryValueText(const Json &value)
{
    return value.is_string() ? toQString(value.get_ref<const std::string &>()) : jsonText(value);
}

QByteArray encodeQuery(const Json &query)
{
    QByteArrayList pairs;
    auto add = [&pairs](const std::string &key, const Json &value) {
        if (value.is_null()) {
            return;
        }
        pairs << QUrl::toPercentEncoding(toQString(key)) + '=' + QUrl::toPercentEncoding(queryValueText(value));
    };
    for (const auto &[key, value] : query.items()) {
        if (value.is_array()) {
            for (const auto &element : value) {
                add(key, element);
            }
        } else {
            add(key, value);
        }
    }
    return pairs.join('&');
}

// A number read as a whole number (a fraction is cut off); anything else is none.
std::optional<qint64> wholeNumber(const Json &object, const char *key)
{
    const Json *value = jsonFind(object, key);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    return jsonWhole(*value);
}

Json mutateResult(const Json &answer)
{
    return mapOrEmpty(unwrapApiAnswer(answer));
}

Json pushResult(const Json &answer)
{
    Json unwrapped = unwrapApiAnswer(answer);
    if (unwrapped.is_object()) {
        return unwrapped;
    }
    return Json{{"raw", std::move(unwrapped)}};
}

QString encodedId(const Json &id)
{
    return pathSegment(queryValueText(id));
}

} // namespace

QString pathSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

Json mapOrEmpty(Json answer)
{
    return answer.is_object() ? std::move(answer) : Json::object();
}

namespace detail {
struct ApiClientConfig {
    QString baseUrl;
    QString languageCode;
    std::optional<QString> tenantSlug;
    TokenGetter tokenGetter;
    int transferTimeoutMs = ApiClient::kTransferTimeoutMs;
};
} // namespace detail

namespace {

using Config = std::shared_ptr<const detail::ApiClientConfig>;

std::function<void(QNetworkRequest &)> &requestMark()
{
    static std::function<void(QNetworkRequest &)> mark;
    return mark;
}

// Sends one request: an answer of 200-299 is returned, any other answer is thrown as made by
// apiExceptionFromStatus(), and a failure of the exchange as a network ApiException.
QCoro::Task<Answer> send(Config config, QString path, Json query, Starter start, Access access)
{
    QNetworkRequest request(QUrl(apiRequestUrl(config->baseUrl, path, query)));
    request.setRawHeader("Accept", kJsonType);
    request.setRawHeader("X-Corvane-Client", kClientName);
    request.setRawHeader("X-Corvane-Locale", config->languageCode.toUtf8());
    if (config->tenantSlug && !config->tenantSlug->isEmpty()) {
        request.setRawHeader("X-Tenant", config->tenantSlug->toUtf8());
    }
    if (config->tokenGetter) {
        const std::optional<QString> token = config->tokenGetter();
        if (token && !token->isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        }
    }
    // A read follows redirects only within the same origin, so the token never goes elsewhere. A
    // write and a read that decides follow none: the 3xx is the answer, refused like any other
    // status outside 2xx (a checked read turns it into CloudNotRead).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         access == Access::read ? QNetworkRequest::SameOriginRedirectPolicy
                                                : QNetworkRequest::ManualRedirectPolicy);

    if (const auto &mark = requestMark()) {
        mark(request);
    }

    std::unique_ptr<QNetworkReply, DeleteLater> reply(start(threadNetworkManager(NetworkUse::api), request));
    QNetworkReply *raw = reply.get();

    // The connect time-out: stopped by the reply's first sign of progress. The transfer time-out:
    // started again by each.
    const std::shared_ptr<bool> connectTimedOut = armConnectTimeout(raw, ApiClient::kConnectTimeoutMs);
    armTransferTimeout(raw, config->transferTimeoutMs);

    BodyLimit limit(raw, ApiClient::kMaxAnswerBytes);
    if (!raw->isFinished()) {
        co_await raw;
    }
    QByteArray bytes = limit.take(raw);
    if (limit.exceeded()) {
        // The cloud may still have done a write whose answer was abandoned.
        ApiException failure(ApiErrorKind::network, kAnswerTooLarge);
        if (access == Access::write) {
            failure.setOutcomeUnknown();
        }
        throw failure;
    }

    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw->error();
    if (error != QNetworkReply::NoError && (!statusAttribute.isValid() || isExchangeFailure(error))) {
        ApiException failure = transportFailure(error, raw->errorString(), *connectTimedOut);
        // A write that may have reached the cloud (the connection closed before the answer, a
        // refused re-send, the time-out) may have been done: only the cloud can tell.
        if (access == Access::write && !isUndelivered(error)) {
            failure.setOutcomeUnknown();
        }
        throw failure;
    }
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    bool text = false;
    Json body = decodeBody(raw->rawHeader("Content-Type"), bytes, text);
    if (status >= 200 && status <= 299) {
        co_return Answer{status, std::move(body), text};
    }
    throw apiExceptionFromStatus(status, body);
}

QCoro::Task<Json> getImpl(Config config, QString path, Json query)
{
    const Answer answer =
        co_await send(config, std::move(path), std::move(query), jsonStarter("GET", std::nullopt), Access::read);
    co_return unwrapApiAnswer(answer.body);
}

// The list of a list answer (unwrapped): its "data", else its "rows" (whichever is a list), else
// its first value that is a list; or the answer itself when it is a list. None when it holds no
// list.
const Json *listOf(const Json &data)
{
    if (data.is_array()) {
        return &data;
    }
    if (!data.is_object()) {
        return nullptr;
    }
    for (const char *key : {"data", "rows"}) {
        const Json *value = jsonValue(data, key);
        if (value && value->is_array()) {
            return value;
        }
    }
    for (const auto &[key, value] : data.items()) {
        if (value.is_array()) {
            return &value;
        }
    }
    return nullptr;
}

Page pageOf(const Json &data, const Json *list)
{
    Page page;
    page.items = jsonMaps(list);
    const Json *pagination = jsonFind(data, "pagination");
    const Json none = Json::object();
    const Json &p = (pagination && pagination->is_object()) ? *pagination : none;
    page.page = wholeNumber(p, "current_page").value_or(1);
    page.lastPage = wholeNumber(p, "last_page").value_or(page.page);
    page.total = wholeNumber(p, "total").value_or(static_cast<qint64>(page.items.size()));
    return page;
}

QCoro::Task<Page> listImpl(Config config, QString path, Json query)
{
    const Answer answer =
        co_await send(config, std::move(path), std::move(query), jsonStarter("GET", std::nullopt), Access::read);
    const Json data = unwrapApiAnswer(answer.body);
    co_return pageOf(data, listOf(data));
}

// A GET that decides something: its answer, unless it was a redirect (CloudNotRead) or text that
// is not JSON (CloudNotRead). Refusals and transport failures are thrown as they are.
QCoro::Task<Json> checkedAnswer(Config config, QString path, Json query)
{
    Answer answer;
    try {
        answer = co_await send(config, std::move(path), std::move(query), jsonStarter("GET", std::nullopt), Access::check);
    } catch (const ApiException &failure) {
        const std::optional<int> status = failure.statusCode();
        if (status && *status >= 300 && *status < 400) {
            throw CloudNotRead(failure.body());
        }
        throw;
    }
    if (answer.text) {
        throw CloudNotRead(answer.body);
    }
    co_return unwrapApiAnswer(answer.body);
}

QCoro::Task<Json> readImpl(Config config, QString path, AnswerShape shape, Json query)
{
    auto reading = checkedAnswer(std::move(config), std::move(path), std::move(query));
    Json data = co_await std::move(reading);
    if (!shape.fits(data)) {
        throw CloudNotRead(std::move(data));
    }
    co_return data;
}

// The list of a page read that decides something: under "data", else "rows", or the answer
// itself; never just any list of a map (an `{"errors": []}` is no empty page).
const Json *pageListOf(const Json &data)
{
    if (data.is_array()) {
        return &data;
    }
    for (const char *key : {"data", "rows"}) {
        const Json *value = jsonFind(data, key);
        if (value && value->is_array()) {
            return value;
        }
    }
    return nullptr;
}

QCoro::Task<Page> readPageImpl(Config config, QString path, Json query)
{
    auto reading = checkedAnswer(std::move(config), std::move(path), std::move(query));
    Json data = co_await std::move(reading);
    const Json *list = pageListOf(data);
    if (!list) {
        throw CloudNotRead(std::move(data));
    }
    co_return pageOf(data, list);
}

// A write answered with text that is not JSON (a captive portal's or a proxy's page) was not
// confirmed by the cloud: it is refused. The client makes this failure itself, so it carries no
// status; the body is the text.
void requireJson(const Answer &answer, const QString &message)
{
    if (answer.text) {
        throw ApiException(ApiErrorKind::http, message, std::nullopt, answer.body);
    }
}

QCoro::Task<Json> mutateImpl(Config config, QByteArray method, QString path, std::optional<Json> body)
{
    const Answer answer = co_await send(config, std::move(path), Json(), jsonStarter(std::move(method), std::move(body)),
                                        Access::write);
    requireJson(answer, kWriteNotJson);
    co_return mutateResult(answer.body);
}

QCoro::Task<> destroyImpl(Config config, QString path)
{
    const Answer answer =
        co_await send(config, std::move(path), Json(), jsonStarter("DELETE", std::nullopt), Access::write);
    requireJson(answer, kWriteNotJson);
}

QCoro::Task<Json> uploadImpl(Config config, QString filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Cannot read %1: %2").arg(filePath, file.errorString()));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw Error(QStringLiteral("Cannot read %1: %2").arg(filePath, file.errorString()));
    }
    file.close();
    const QString name = QFileInfo(filePath).fileName();
    // The name goes into a header: quotes are escaped and line breaks dropped.
    QByteArray quotedName = name.toUtf8();
    quotedName.replace('"', "%22").replace('\r', "").replace('\n', "");
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    const QByteArray mediaType = type.isValid() && !type.isDefault() ? type.name().toUtf8()
                                                                     : QByteArray("application/octet-stream");

    Starter start = [bytes = std::move(bytes), quotedName, mediaType](QNetworkAccessManager &manager,
                                                                      QNetworkRequest &request) {
        auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray("form-data; name=\"file\"; filename=\"") + quotedName + '"');
        part.setHeader(QNetworkRequest::ContentTypeHeader, mediaType);
        part.setBody(bytes);
        multiPart->append(part);
        QNetworkReply *reply = manager.post(request, multiPart);
        multiPart->setParent(reply);
        return reply;
    };
    const Answer answer = co_await send(config, QStringLiteral("media"), Json(), std::move(start), Access::write);
    requireJson(answer, kWriteNotJson);
    co_return mutateResult(answer.body);
}

QCoro::Task<QString> loginImpl(Config config, QString identifier, QString password)
{
    Json body{{"identifier", identifier.toStdString()}, {"password", password.toStdString()}};
    const Answer answer = co_await send(config, QStringLiteral("auth/login"), Json(), jsonStarter("POST", std::move(body)),
                                        Access::write);
    const Json data = unwrapApiAnswer(answer.body);
    std::optional<QString> token = jsonOptString(data, "token");
    if (!token) {
        token = jsonOptString(data, "access_token");
    }
    if (token && !token->isEmpty()) {
        co_return *token;
    }
    throw ApiException(ApiErrorKind::http, kNoToken, std::nullopt, data);
}

QCoro::Task<Page> pullImpl(Config config, qint64 pageNumber, std::optional<QString> updatedSince)
{
    Json query{{"page", pageNumber}, {"per_page", ApiClient::kPullPageSize}};
    if (updatedSince) {
        query["updated_since"] = updatedSince->toStdString();
    }
    const Answer answer = co_await send(config, QStringLiteral("sync/products"), std::move(query),
                                        jsonStarter("GET", std::nullopt), Access::read);
    const Json data = unwrapApiAnswer(answer.body);
    // A page that is not JSON (a captive portal's or a proxy's HTML) is no empty catalogue:
    // counting it as one would report the pull done and move the cursor's sync time. The
    // client makes this failure itself, so it carries no status; the body is the page.
    if (data.is_string()) {
        throw ApiException(ApiErrorKind::http, kPullNotJson, std::nullopt, answer.body);
    }
    Page page;
    page.items = jsonMaps(data.is_object() ? jsonFind(data, "data") : &data);
    const Json *pagination = jsonFind(data, "pagination");
    const Json none = Json::object();
    const Json &p = (pagination && pagination->is_object()) ? *pagination : none;
    page.page = wholeNumber(p, "current_page").value_or(pageNumber);
    page.lastPage = wholeNumber(p, "last_page").value_or(page.page);
    page.total = 0;
    co_return page;
}

QCoro::Task<Json> pushImpl(Config config, QString path, Json payload)
{
    const Answer answer =
        co_await send(config, std::move(path), Json(), jsonStarter("POST", std::move(payload)), Access::write);
    // No content and any JSON value count as accepted.
    requireJson(answer, kPushNotJson);
    co_return pushResult(answer.body);
}

} // namespace

// --- errors ----------------------------------------------------------------------------------

QString apiErrorKindName(ApiErrorKind kind)
{
    switch (kind) {
    case ApiErrorKind::network:
        return QStringLiteral("network");
    case ApiErrorKind::unauthorized:
        return QStringLiteral("unauthorized");
    case ApiErrorKind::server:
        return QStringLiteral("server");
    case ApiErrorKind::http:
        break;
    }
    return QStringLiteral("http");
}

ApiException::ApiException(ApiErrorKind kind, QString message, std::optional<int> statusCode, std::optional<Json> body)
    : Error(std::move(message)), kind_(kind), statusCode_(statusCode), body_(std::move(body))
{
}

CloudNotRead::CloudNotRead(std::optional<Json> body)
    : ApiException(ApiErrorKind::http, QString::fromUtf8(kCloudNotReadMessage), std::nullopt, std::move(body))
{
}

// --- answer shapes ---------------------------------------------------------------------------

AnswerShape AnswerShape::map()
{
    return AnswerShape();
}

AnswerShape AnswerShape::mapWith(std::string key, Held held)
{
    AnswerShape shape;
    shape.keys_.push_back(std::move(key));
    shape.held_ = held;
    return shape;
}

AnswerShape AnswerShape::list()
{
    AnswerShape shape;
    shape.list_ = true;
    return shape;
}

AnswerShape AnswerShape::mapWithAnyOf(std::vector<std::string> keys, Held held)
{
    AnswerShape shape;
    shape.keys_ = std::move(keys);
    shape.held_ = held;
    return shape;
}

AnswerShape AnswerShape::record()
{
    return mapWith("id", Held::value);
}

AnswerShape AnswerShape::orUnder(std::string key) const
{
    AnswerShape shape = *this;
    shape.under_ = std::move(key);
    return shape;
}

bool AnswerShape::fitsHere(const Json &answer) const
{
    if (list_) {
        return answer.is_array();
    }
    if (!answer.is_object()) {
        return false;
    }
    if (keys_.empty()) {
        return !answer.empty();
    }
    for (const std::string &key : keys_) {
        const Json *value = jsonFind(answer, key.c_str());
        if (!value) {
            continue;
        }
        switch (held_) {
        case Held::anything:
            return true;
        case Held::value:
            if (!value->is_null()) {
                return true;
            }
            break;
        case Held::map:
            if (value->is_object()) {
                return true;
            }
            break;
        case Held::list:
            if (value->is_array()) {
                return true;
            }
            break;
        }
    }
    return false;
}

bool AnswerShape::fits(const Json &answer) const
{
    if (fitsHere(answer)) {
        return true;
    }
    const Json *inner = under_.empty() ? nullptr : jsonFind(answer, under_.c_str());
    return inner && fitsHere(*inner);
}

// Also a gateway in front of the cloud answering in its place (502 Bad Gateway, 504 Gateway
// Timeout): the request may have reached the cloud behind it. A 503 counts as refused.
bool writeMayHaveArrived(const ApiException &error)
{
    constexpr int kBadGateway = 502;
    constexpr int kGatewayTimeout = 504;
    const std::optional<int> status = error.statusCode();
    // The cloud answers a write with 2xx or a refusal of its own; a redirect is a portal's or a
    // proxy's, like the portal's page that comes as a 200.
    const bool redirected = status && *status >= 300 && *status < 400;
    return error.outcomeUnknown() || (error.kind() == ApiErrorKind::http && !status) || redirected
           || (status && (*status == kBadGateway || *status == kGatewayTimeout));
}

QString ApiException::text() const
{
    const QString status = statusCode_ ? QString::number(*statusCode_) : QStringLiteral("null");
    return QStringLiteral("ApiException(%1, %2): %3").arg(apiErrorKindName(kind_), status, message());
}

ApiException apiExceptionFromStatus(int status, const Json &body)
{
    QString message = jsonOptString(body, "message").value_or(QStringLiteral("HTTP %1").arg(status));
    if (status == kStatusUnprocessable) {
        const Json *errors = jsonFind(body, "errors");
        if (errors && errors->is_object()) {
            QStringList texts;
            for (const auto &[field, value] : errors->items()) {
                if (value.is_array() && value.empty()) {
                    continue;
                }
                const QString text = queryValueText(value.is_array() ? value.front() : value);
                if (!text.isEmpty()) {
                    texts << text;
                }
                if (texts.size() == kMaxFieldMessages) {
                    break;
                }
            }
            if (!texts.isEmpty()) {
                message = texts.join(kFieldMessageSeparator);
            }
        }
    }
    ApiErrorKind kind = ApiErrorKind::http;
    if (status == 401 || status == 419) {
        kind = ApiErrorKind::unauthorized;
    } else if (status >= 500) {
        kind = ApiErrorKind::server;
    }
    return ApiException(kind, message, status, body);
}

Json unwrapApiAnswer(const Json &answer)
{
    if (const Json *inner = jsonFind(answer, "body")) {
        return *inner;
    }
    return answer;
}

QString apiRequestUrl(const QString &baseUrl, const QString &path, const Json &query)
{
    QString url = baseUrl + QLatin1Char('/') + path;
    const qsizetype scheme = url.indexOf(QStringLiteral(":/"));
    const qsizetype from = scheme >= 0 ? scheme + 2 : 0;
    QString rest = url.mid(from);
    while (rest.contains(QStringLiteral("//"))) {
        rest.replace(QStringLiteral("//"), QStringLiteral("/"));
    }
    url = url.left(from) + rest;
    if (query.is_object() && !query.empty()) {
        const QByteArray encoded = encodeQuery(query);
        if (!encoded.isEmpty()) {
            url += (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + QString::fromLatin1(encoded);
        }
    }
    return url;
}

// --- ApiClient -------------------------------------------------------------------------------

ApiClient::ApiClient(QString baseUrl, QString languageCode, std::optional<QString> tenantSlug, TokenGetter tokenGetter,
                     int transferTimeoutMs)
    : config_(std::make_shared<const detail::ApiClientConfig>(
          detail::ApiClientConfig{std::move(baseUrl), std::move(languageCode), std::move(tenantSlug),
                                  std::move(tokenGetter), transferTimeoutMs}))
{
}

void ApiClient::setRequestMarkForTesting(std::function<void(QNetworkRequest &)> mark)
{
    requestMark() = std::move(mark);
}

const QString &ApiClient::baseUrl() const
{
    return config_->baseUrl;
}

const QString &ApiClient::languageCode() const
{
    return config_->languageCode;
}

const std::optional<QString> &ApiClient::tenantSlug() const
{
    return config_->tenantSlug;
}

QCoro::Task<Json> ApiClient::get(QString path, Json query) const
{
    return getImpl(config_, std::move(path), std::move(query));
}

QCoro::Task<Page> ApiClient::list(QString path, Json query) const
{
    return listImpl(config_, std::move(path), std::move(query));
}

QCoro::Task<Json> ApiClient::read(QString path, AnswerShape shape, Json query) const
{
    return readImpl(config_, std::move(path), std::move(shape), std::move(query));
}

QCoro::Task<Page> ApiClient::readPage(QString path, Json query) const
{
    return readPageImpl(config_, std::move(path), std::move(query));
}

QCoro::Task<Json> ApiClient::post(QString path, Json body) const
{
    return mutateImpl(config_, "POST", std::move(path), body.is_null() ? Json::object() : std::move(body));
}

QCoro::Task<Json> ApiClient::create(QString path, Json body) const
{
    return mutateImpl(config_, "POST", std::move(path), std::move(body));
}

QCoro::Task<Json> ApiClient::update(QString path, Json id, Json body) const
{
    return mutateImpl(config_, "PUT", path + QLatin1Char('/') + encodedId(id), std::move(body));
}

QCoro::Task<Json> ApiClient::putPath(QString path, Json body) const
{
    return mutateImpl(config_, "PUT", std::move(path), std::move(body));
}

QCoro::Task<Json> ApiClient::patch(QString path, Json body) const
{
    return mutateImpl(config_, "PATCH", std::move(path), body.is_null() ? Json::object() : std::move(body));
}

QCoro::Task<Json> ApiClient::deleteReturning(QString path) const
{
    return mutateImpl(config_, "DELETE", std::move(path), std::nullopt);
}

QCoro::Task<> ApiClient::destroy(QString path, Json id) const
{
    return destroyImpl(config_, path + QLatin1Char('/') + encodedId(id));
}

QCoro::Task<Json> ApiClient::upload(QString filePath) const
{
    return uploadImpl(config_, std::move(filePath));
}

QCoro::Task<QString> ApiClient::login(QString identifier, QString password) const
{
    return loginImpl(config_, std::move(identifier), std::move(password));
}

QCoro::Task<Page> ApiClient::pull(qint64 page, std::optional<QString> updatedSince) const
{
    return pullImpl(config_, page, std::move(updatedSince));
}

QCoro::Task<Json> ApiClient::pushOrder(Json payload) const
{
    return pushImpl(config_, QStringLiteral("sync/orders"), std::move(payload));
}

QCoro::Task<Json> ApiClient::pushCustomer(Json payload) const
{
    return pushImpl(config_, QStringLiteral("sync/customers"), std::move(payload));
}

QCoro::Task<Json> ApiClient::pushCashMovement(Json payload) const
{
    return pushImpl(config_, QStringLiteral("sync/cash-movements"), std::move(payload));
}

// --- providers -------------------------------------------------------------------------------

std::optional<QString> AuthToken::build()
{
    return std::nullopt;
}

void AuthToken::set(QString token)
{
    setState(std::move(token));
}

void AuthToken::clear()
{
    setState(std::nullopt);
}

NotifierProvider<AuthToken> authTokenProvider(QStringLiteral("authToken"));

Provider<ApiClient> apiClientProvider(
    [](Ref &ref) {
        QString baseUrl = ref.watch(tenantBaseUrlProvider);
        QString language = ref.watch(localeProvider);
        std::optional<QString> tenant = ref.watch(tenantSlugProvider);
        // The getter holds the token notifier weakly and reads its state at each request (on
        // the container's thread). A request that starts after the container is gone goes
        // without a token instead of reaching into freed memory.
        std::weak_ptr<Notifier<std::optional<QString>>> token = ref.notifier(authTokenProvider).weak_from_this();
        TokenGetter getter = [token]() -> std::optional<QString> {
            auto notifier = token.lock();
            if (!notifier || !notifier->isMounted()) {
                return std::nullopt;
            }
            return notifier->state();
        };
        return ApiClient(std::move(baseUrl), std::move(language), std::move(tenant), std::move(getter));
    },
    QStringLiteral("apiClient"));

} // namespace corvane
