/*
 * Runs one version check over HTTP and reduces what happens to an UpdateCheckResult. A call passes
 * from check() through checkWith to exchange, which sends the request and returns either a whole
 * answer or the way it broke off. checkWith maps the broken ones to outcomes and gives a whole
 * answer to interpretUpdateAnswer, which works on status and bytes without the network. The
 * repository and its running requests share one Impl. In exchange the timers and the size limit
 * are armed before the wait, and their marks take precedence over the reply's own error.
 */
#include "data/updates/update_repository.h"

#include "core/async_value.h"
#include "core/diagnostics.h"
#include "data/remote/network_access.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

namespace corvane {

namespace {

// Joined to the root as plain text, so it needs its leading slash and the root must not end with
// one: ".../api/v1" gives ".../api/v1/app/version/check".
constexpr const char *kCheckPath = "/app/version/check";

// Keeps no cookie and offers none: the check carries no session of any kind.
class UpdateNoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool updateIsJsonContentType(const QByteArray &contentType)
{
    // Parameters and letter case are dropped before comparing: "Application/JSON; charset=utf-8"
    // becomes "application/json" and passes, and "application/problem+json" passes by its suffix.
    // A missing header gives an empty text, hence false.
    const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}

// How the request ended when no whole answer came.
enum class TransportKind { none, connectionTimeout, receiveTimeout, badCertificate, connectionError };

QString transportKindName(TransportKind kind)
{
    switch (kind) {
    case TransportKind::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case TransportKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case TransportKind::badCertificate:
        return QStringLiteral("badCertificate");
    case TransportKind::connectionError:
    case TransportKind::none:
        break;
    }
    return QStringLiteral("connectionError");
}

// A failure of the exchange itself, also when a status already came (the body broke off).
bool isTransportError(QNetworkReply::NetworkError error)
{
    // NoError is 0 and would satisfy the comparison below, so it is taken out first.
    // ConnectionRefusedError (1) then counts as a transport failure, while ContentNotFoundError
    // (203, an HTTP 404) does not.
    if (error == QNetworkReply::NoError) {
        return false;
    }
    // 1-199: connection, TLS, cancellation and proxy failures; ProtocolFailure: the bytes were
    // not an HTTP answer. Errors 201-499 stand for HTTP statuses, which are delivered.
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure;
}

// The outcome of one exchange: a status and the body, or how the transport failed.
struct Exchange {
    TransportKind transport = TransportKind::none;
    bool tooLarge = false;
    // Set only for a whole answer; 0 stands for a reply that ended without an error but carried no
    // HTTP status.
    std::optional<int> status;
    QByteArray body;
    bool isJson = false;
};

} // namespace

struct HttpUpdateRepository::Impl {
    QString root;
    UpdateRequestLimits limits;
    QNetworkAccessManager manager;

    Impl(QString r, UpdateRequestLimits l) : root(std::move(r)), limits(l)
    {
        // Replaces the manager's default jar, which would keep cookies between checks. The manager
        // takes ownership of the new one.
        manager.setCookieJar(new UpdateNoCookieJar(&manager));
        manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
};

namespace {

// The parameters are taken by value because a coroutine keeps its own copies across the wait; a
// reference could dangle by the time it resumes.
QCoro::Task<Exchange> exchange(std::shared_ptr<HttpUpdateRepository::Impl> impl, qint64 build, QString platform)
{
    QUrl url(impl->root + QLatin1String(kCheckPath));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), platform);
    query.addQueryItem(QStringLiteral("build"), QString::number(build));
    url.setQuery(query);
    // An empty root leaves a URL without a scheme and stops here, before a request is made. The
    // error surfaces at the co_await in checkWith, which reports invalidResponse.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        throw Error(QStringLiteral("the central API root is not an http(s) address"));
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Corvane-Client", "tessel");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(impl->limits.receiveTimeoutMs);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(impl->manager.get(request));
    QNetworkReply *raw = reply.get();

    // Shared with the timer handlers, which belong to the reply, so that they need no pointer into
    // this coroutine's frame.
    auto ended = std::make_shared<TransportKind>(TransportKind::none);

    // The connect time-out, stopped by the reply's first sign of progress.
    auto *connectTimer = new QTimer(raw);
    connectTimer->setSingleShot(true);
    // Which signal comes first depends on the connection: plain http, for one, never emits
    // encrypted. Stopping a timer that is already stopped does nothing.
    QObject::connect(raw, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    QObject::connect(raw, &QNetworkReply::encrypted, connectTimer, &QTimer::stop);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    QObject::connect(raw, &QNetworkReply::downloadProgress, connectTimer, &QTimer::stop);
    QObject::connect(connectTimer, &QTimer::timeout, raw, [raw, ended]() {
        *ended = TransportKind::connectionTimeout;
        // Aborting finishes the reply and may resume the coroutine, so the reason has to be
        // recorded before this call.
        raw->abort();
    });
    connectTimer->start(impl->limits.connectTimeoutMs);

    // Progress does not restart this timer. With the default limits, a server sending one byte
    // every 5 seconds stays within the 8-second receive limit but is cut off at 30 seconds.
    auto *totalTimer = new QTimer(raw);
    totalTimer->setSingleShot(true);
    QObject::connect(totalTimer, &QTimer::timeout, raw, [raw, ended]() {
        // Keeps a connect time-out that was recorded earlier; the first reason wins.
        if (*ended == TransportKind::none) {
            *ended = TransportKind::receiveTimeout;
        }
        raw->abort();
    });
    totalTimer->start(impl->limits.totalTimeoutMs);

    BodyLimit limit(raw, impl->limits.maxAnswerBytes);

    if (!raw->isFinished()) {
        co_await raw;
    }
    connectTimer->stop();
    totalTimer->stop();

    Exchange result;
    // Asked before the error code, because a reply abandoned for its size can look like a
    // cancelled one, which would be reported below as a receive time-out.
    if (limit.exceeded()) {
        result.tooLarge = true;
        co_return result;
    }
    const QNetworkReply::NetworkError error = raw->error();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 has both an error and a valid status, so it passes on as an answer. An error without a
    // status is a transport failure whatever its code, since there is no status to interpret.
    if (*ended != TransportKind::none || isTransportError(error) || (error != QNetworkReply::NoError && !status.isValid())) {
        // The recorded reason goes first: the abort after a connect time-out also yields
        // OperationCanceledError, which the next branch reads as a receive time-out.
        if (*ended != TransportKind::none) {
            result.transport = *ended;
        } else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
            // Nothing but the receive time-out cancels this request.
            result.transport = TransportKind::receiveTimeout;
        } else if (error == QNetworkReply::SslHandshakeFailedError) {
            result.transport = TransportKind::badCertificate;
        } else {
            result.transport = TransportKind::connectionError;
        }
        co_return result;
    }
    QByteArray body = limit.take(raw);
    // Asked again because taking the last bytes may be what passes the limit.
    if (limit.exceeded()) {
        result.tooLarge = true;
        co_return result;
    }
    result.status = status.isValid() ? status.toInt() : 0;
    result.body = std::move(body);
    result.isJson = updateIsJsonContentType(raw->rawHeader("Content-Type"));
    co_return result;
}

// Sorts the end of an exchange in a fixed order: exception, transport failure, oversized body,
// whole answer. Without an exception `done` is set, and with neither a transport failure nor an
// oversized body its status is set too, so the dereferences below hold.
QCoro::Task<UpdateCheckResult> checkWith(std::shared_ptr<HttpUpdateRepository::Impl> impl, qint64 build, QString platform)
{
    std::optional<Exchange> done;
    std::exception_ptr failure;
    try {
        auto sending = exchange(impl, build, platform);
        done = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Diagnostics::record(failure, QStringLiteral("update-check"));
        co_return UpdateCheckResult::none(UpdateCheckOutcome::invalidResponse, build);
    }
    if (done->transport != TransportKind::none) {
        Diagnostics::note(QStringLiteral("update-check: network unavailable (") + transportKindName(done->transport)
                          + QLatin1Char(')'));
        co_return UpdateCheckResult::none(UpdateCheckOutcome::networkUnavailable, build);
    }
    if (done->tooLarge) {
        Diagnostics::record(QStringLiteral("answer larger than %1 bytes abandoned").arg(impl->limits.maxAnswerBytes),
                            QString(), QStringLiteral("update-check"));
        co_return UpdateCheckResult::none(UpdateCheckOutcome::invalidResponse, build);
    }
    co_return interpretUpdateAnswer(*done->status, done->body, done->isJson, build);
}

} // namespace

HttpUpdateRepository::HttpUpdateRepository(QString root, UpdateRequestLimits limits)
    : impl_(std::make_shared<Impl>(std::move(root), limits))
{
}

HttpUpdateRepository::~HttpUpdateRepository() = default;

// Not a coroutine itself: it copies impl_ into the frame of checkWith, so a request under way
// keeps the network manager even when the repository is destroyed.
QCoro::Task<UpdateCheckResult> HttpUpdateRepository::check(qint64 build, QString platform)
{
    return checkWith(impl_, build, std::move(platform));
}

UpdateCheckResult interpretUpdateAnswer(int status, const QByteArray &bytes, bool isJson, qint64 build)
{
    if (status == 204) {
        Diagnostics::note(QStringLiteral("update-check: no releases published for this platform"));
        return UpdateCheckResult::none(UpdateCheckOutcome::unsupportedPlatform, build);
    }
    if (status != 200) {
        Diagnostics::note(QStringLiteral("update-check: server returned ") + QString::number(status));
        return UpdateCheckResult::none(UpdateCheckOutcome::invalidResponse, build);
    }
    std::optional<Json> answer;
    // A body of another content type is not even parsed, so an HTML page sent with status 200 ends
    // as an unrecognised shape.
    if (isJson) {
        answer = parseJson(bytes);
    }
    // The pointers found from here on lead into `answer`, which must therefore outlive them.
    const Json *body = answer ? jsonFind(*answer, "body") : nullptr;
    if (!body || !body->is_object()) {
        Diagnostics::note(QStringLiteral("update-check: unrecognised response shape"));
        return UpdateCheckResult::none(UpdateCheckOutcome::invalidResponse, build);
    }

    const Json *available = jsonFind(*body, "update_available");
    // The type is tested first because get<bool>() throws on other types. A missing flag, or the
    // text "true", counts as false.
    const bool updateAvailable = available && available->is_boolean() && available->get<bool>();
    const Json *mandatoryValue = jsonFind(*body, "mandatory");
    const bool mandatory = mandatoryValue && mandatoryValue->is_boolean() && mandatoryValue->get<bool>();
    // Only a JSON whole number counts; a text or a fraction leaves the running build.
    const Json *current = jsonFind(*body, "current_build");
    const qint64 currentBuild = (current && current->is_number_integer()) ? jsonWhole(*current).value_or(build) : build;
    const Json *latestValue = jsonFind(*body, "latest");
    const std::optional<ReleaseInfo> latest = latestValue ? ReleaseInfo::tryParse(*latestValue) : std::nullopt;
    const std::optional<QDateTime> checkedAt = updatejson::asDateTime(jsonFind(*body, "checked_at"));

    if (updateAvailable && !latest) {
        Diagnostics::note(QStringLiteral("update-check: update_available with no usable release"));
        return UpdateCheckResult::none(UpdateCheckOutcome::invalidResponse, currentBuild);
    }
    if (updateAvailable) {
        // The server's word is not enough; the release must be strictly newer. Build 9 offered to
        // build 8 is an update, while build 8 offered to build 8 is noted and falls through to
        // upToDate.
        if (currentBuild < latest->buildNumber) {
            Diagnostics::note(QStringLiteral("update-check: build %1 available (running %2)")
                                  .arg(latest->buildNumber)
                                  .arg(currentBuild));
            UpdateCheckResult result;
            result.outcome = UpdateCheckOutcome::updateAvailable;
            result.currentBuild = currentBuild;
            result.latest = latest;
            result.mandatory = mandatory;
            result.checkedAt = checkedAt;
            return result;
        }
        Diagnostics::note(QStringLiteral("update-check: server offered build %1 to a build %2 till \u2014 ignored")
                              .arg(latest->buildNumber)
                              .arg(currentBuild));
    }
    UpdateCheckResult result = UpdateCheckResult::none(UpdateCheckOutcome::upToDate, currentBuild);
    result.checkedAt = checkedAt;
    return result;
}

} // namespace corvane
