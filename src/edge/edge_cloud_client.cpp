/*
 * Sends single HTTP requests to the tenant's cloud and reduces each outcome to an EdgeCloudAnswer.
 * EdgeCloudClients picks the headers and time limits for a kind of client; send() then builds the
 * request, waits for the reply without blocking the event loop, and sorts the result into an
 * answer or a failure kind. send() and close() share the list of replies in flight and the closed
 * flag, which is how a cancelled call is told from a timed-out one.
 */
#include "edge/edge_cloud_client.h"

#include "data/remote/api_client.h"
#include "data/remote/network_access.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

namespace corvane {

namespace {
const QByteArray kEdgeClientName = "edge";
const QByteArray kEdgeJsonType = "application/json";

// The connect flag is tested first, so it decides whatever error code the reply ended with.
QString edgeFailureKind(QNetworkReply::NetworkError error, bool connectTimedOut, bool closed)
{
    if (connectTimedOut) {
        return QStringLiteral("connectionTimeout");
    }
    if (error == QNetworkReply::OperationCanceledError) {
        // Only the receive limit and close() cancel a request of these clients.
        return closed ? QStringLiteral("cancelled") : QStringLiteral("receiveTimeout");
    }
    if (error == QNetworkReply::SslHandshakeFailedError) {
        return QStringLiteral("badCertificate");
    }
    if (isConnectionFailure(error)) {
        return QStringLiteral("connectionError");
    }
    return QStringLiteral("unknown");
}

// staff() inserts a header by position into this list, so the order matters there.
HttpHeaders commonHeaders(const EdgeBranchConfig &config)
{
    return HttpHeaders{{"Accept", kEdgeJsonType},
                       {"X-Corvane-Client", kEdgeClientName},
                       {"X-Tenant", config.tenantSlug.toUtf8()}};
}
} // namespace

EdgeCloudClient::EdgeCloudClient(QString root, HttpHeaders headers, EdgeCloudTimeLimits limits)
    : root_(std::move(root)), headers_(std::move(headers)), limits_(limits), manager_(new QNetworkAccessManager)
{
    refuseCookies(*manager_);
    // Every status is an answer: a redirect is handed back, never followed.
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

EdgeCloudClient::~EdgeCloudClient()
{
    close();
    // Replies are the manager's children: they go with it once the event loop has delivered
    // what they still have to say.
    manager_->deleteLater();
}

void EdgeCloudClient::close()
{
    // Set before the aborts, so that a send() they wake reports "cancelled" and not
    // "receiveTimeout".
    closed_ = true;
    // abort() emits finished() at once, which can resume a send() that edits inFlight_; looping
    // over a copy keeps the iteration valid.
    const auto replies = inFlight_;
    inFlight_.clear();
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply && !reply->isFinished()) {
            reply->abort();
        }
    }
    manager_->clearConnectionCache();
}

// A coroutine: its parameters are taken by value because it is suspended while the reply is
// pending, when a caller's temporaries may be gone.
QCoro::Task<EdgeCloudAnswer> EdgeCloudClient::send(QByteArray method, QString path, Json query, std::optional<Json> body,
                                                   HttpHeaders extra, QByteArrayList without)
{
    EdgeCloudAnswer answer;
    if (closed_) {
        answer.failureKind = QStringLiteral("cancelled");
        co_return answer;
    }
    // StrictMode makes a malformed address invalid instead of letting Qt repair it, so it ends as
    // "invalidPath" below.
    const QUrl url(apiRequestUrl(root_, path, query), QUrl::StrictMode);
    // QUrl turns "%2E" back into "." (an unreserved character is never kept encoded), so a
    // segment made of dots from data would climb the path at the other end: such a request is
    // never sent.
    const QStringList segments = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    if (!url.isValid() || segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."))) {
        answer.failureKind = QStringLiteral("invalidPath");
        co_return answer;
    }
    QNetworkRequest request(url);
    // HTTP header names ignore case, so "authorization" in `without` also removes "Authorization".
    const auto left = [&without](const QByteArray &name) {
        for (const QByteArray &other : without) {
            if (other.compare(name, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    };
    for (const auto &[name, value] : headers_) {
        if (!left(name)) {
            request.setRawHeader(name, value);
        }
    }
    // Runs after the client's own headers because setRawHeader() replaces an earlier value of the
    // same name; `without` filters these too.
    for (const auto &[name, value] : extra) {
        if (!left(name)) {
            request.setRawHeader(name, value);
        }
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt restarts this limit whenever bytes move, so it bounds silence, not the whole transfer:
    // with 20 s, a slow answer that keeps arriving may take longer.
    request.setTransferTimeout(limits_.receiveMs);

    QNetworkReply *reply = nullptr;
    if (body) {
        // A write goes out once: Qt's own re-send after a dropped connection could record it
        // twice (the cloud deduplicates orders by uuid, but not a payment or a status move).
        request.setHeader(QNetworkRequest::ContentTypeHeader, kEdgeJsonType);
        reply = sendOnce(*manager_, request, method, dumpJson(*body));
    } else if (method != "GET" && method != "HEAD") {
        // A write without a body, such as a bare DELETE, must not be repeated either; only GET and
        // HEAD take the ordinary path below.
        reply = sendOnce(*manager_, request, method, QByteArray());
    } else {
        reply = manager_->sendCustomRequest(request, method);
    }
    // Becomes null if the reply is destroyed while this coroutine is suspended; the raw pointer
    // would dangle.
    QPointer<QNetworkReply> guard(reply);
    inFlight_.append(guard);
    const std::shared_ptr<bool> connectTimedOut = armConnectTimeout(reply, limits_.connectMs);
    // Attached before the wait, so the size cap applies while the body arrives and not once all of
    // it is in memory.
    BodyLimit limit(reply, ApiClient::kMaxAnswerBytes);
    if (!reply->isFinished()) {
        co_await reply;
    }
    // The reply no longer exists here, so nothing may be read from it.
    if (!guard) {
        answer.failureKind = QStringLiteral("cancelled");
        co_return answer;
    }
    inFlight_.removeAll(guard);
    const QByteArray bytes = limit.take(reply);
    // Tested before status and error, so an oversized answer gets its own kind even when a status
    // such as 200 had arrived.
    if (limit.exceeded()) {
        // Abandoned as it arrived; a write may still have been done.
        answer.failureKind = QStringLiteral("answerTooLarge");
        reply->deleteLater();
        co_return answer;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Qt reports a 404 as an error too, so an error alone is not a failure: isExchangeFailure()
    // picks out those that void an answer whose status did arrive.
    if (!status.isValid() || (error != QNetworkReply::NoError && isExchangeFailure(error))) {
        answer.failureKind = edgeFailureKind(error, *connectTimedOut, closed_);
        reply->deleteLater();
        co_return answer;
    }
    answer.reached = true;
    answer.status = status.toInt();
    if (auto decoded = parseJson(bytes)) {
        answer.data = std::move(*decoded);
    } else {
        // A body of nothing but whitespace counts as empty; "<html>" sets the flag. The call
        // counts as reached either way.
        answer.notJson = !bytes.trimmed().isEmpty();
    }
    // Replies belong to the manager, which lives as long as the client, so without this finished
    // ones would pile up until then.
    reply->deleteLater();
    co_return answer;
}

EdgeCloudClients EdgeCloudClients::withTimeLimits(EdgeCloudTimeLimits limits)
{
    EdgeCloudClients clients;
    clients.override_ = limits;
    return clients;
}

EdgeCloudTimeLimits EdgeCloudClients::limitsFor(int receiveMs) const
{
    // An override replaces both limits: with {50, 200}, source() waits 200 ms for data, not
    // 20,000.
    return override_.value_or(EdgeCloudTimeLimits{kConnectTimeoutMs, receiveMs});
}

std::unique_ptr<EdgeCloudClient> EdgeCloudClients::source(const EdgeBranchConfig &config) const
{
    HttpHeaders headers = commonHeaders(config);
    headers.append({"Authorization", "Bearer " + config.cloudToken.toUtf8()});
    return std::make_unique<EdgeCloudClient>(config.cloudRoot(), std::move(headers), limitsFor(kSourceReceiveTimeoutMs));
}

std::unique_ptr<EdgeCloudClient> EdgeCloudClients::orders(const EdgeBranchConfig &config) const
{
    HttpHeaders headers = commonHeaders(config);
    // A missing edge token still sends the header, only empty; canPushOrders() tells beforehand
    // whether there is one.
    headers.append({"X-Edge-Token", config.edgeToken.value_or(QString()).toUtf8()});
    return std::make_unique<EdgeCloudClient>(config.cloudRoot(), std::move(headers), limitsFor(kOrdersReceiveTimeoutMs));
}

std::unique_ptr<EdgeCloudClient> EdgeCloudClients::staff(const EdgeBranchConfig &config) const
{
    HttpHeaders headers = commonHeaders(config);
    // Index 1 places it right after Accept. The bearer token is not set here: it comes with each
    // call through the `extra` headers of send().
    headers.insert(1, {"Content-Type", kEdgeJsonType});
    return std::make_unique<EdgeCloudClient>(config.cloudRoot(), std::move(headers), limitsFor(kStaffReceiveTimeoutMs));
}

} // namespace corvane
