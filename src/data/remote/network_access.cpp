#include "data/remote/network_access.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <array>

namespace corvane {

namespace {
constexpr std::size_t kUseCount = 2;

// Keeps no cookie and offers none: a server session must not outlive a sign-out or stand in
// for a missing token.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};
} // namespace

void refuseCookies(QNetworkAccessManager &manager)
{
    manager.setCookieJar(new NoCookieJar(&manager));
}

std::shared_ptr<bool> armConnectTimeout(QNetworkReply *reply, int milliseconds)
{
    auto timedOut = std::make_shared<bool>(false);
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::encrypted, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut]() {
        *timedOut = true;
        reply->abort();
    });
    timer->start(milliseconds);
    return timedOut;
}

bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        // Proxy failures (101-199) also mean that no connection could be made.
        return error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError;
    }
}

bool isExchangeFailure(QNetworkReply::NetworkError error)
{
    return isConnectionFailure(error) || error == QNetworkReply::OperationCanceledError
        || error == QNetworkReply::ProtocolFailure;
}

QNetworkAccessManager &threadNetworkManager(NetworkUse use)
{
    thread_local std::array<QPointer<QNetworkAccessManager>, kUseCount> managers;
    QPointer<QNetworkAccessManager> &manager = managers.at(static_cast<std::size_t>(use));
    if (!manager) {
        manager = new QNetworkAccessManager;
        if (use == NetworkUse::api) {
            refuseCookies(*manager);
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            manager->setParent(app);
        } else {
            QObject::connect(QThread::currentThread(), &QThread::finished, manager, &QObject::deleteLater);
        }
    }
    return *manager;
}

} // namespace corvane
