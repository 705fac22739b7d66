#include "data/remote/network_access.h"

#include "core/clock.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <utility>

namespace corvane {

namespace {
constexpr std::size_t kUseCount = 2;
constexpr const char *kRequestWentOut = "corvaneRequestWentOut";

// Keeps no cookie and offers none: a server session must not outlive a sign-out or stand in
// for a missing token.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};
} // namespace

namespace {
// A request body that can be read through once (see sendOnce).
class SentOnceBody : public QIODevice {
public:
    explicit SentOnceBody(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }
    bool seek(qint64 position) override
    {
        if (started_ && position != offset_) {
            return false;
        }
        if (!QIODevice::seek(position)) {
            return false;
        }
        offset_ = position;
        return true;
    }
    // Qt rewinds only to send the request again; an empty body gives no read that would show
    // that it went out, so it is never rewound.
    bool reset() override { return !bytes_.isEmpty() && seek(0); }
    // The request went out whole: from now on a rewind (a re-send) is refused, an empty body's
    // included.
    void markSent() { started_ = true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, bytes_.size() - offset_);
        if (count <= 0) {
            return count < 0 ? -1 : 0;
        }
        std::memcpy(data, bytes_.constData() + offset_, size_t(count));
        offset_ += count;
        started_ = true;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 offset_ = 0;
    bool started_ = false;
};
} // namespace

QNetworkReply *sendOnce(QNetworkAccessManager &manager, QNetworkRequest &request, const QByteArray &method,
                        QByteArray body)
{
    // Unbuffered with a known length, Qt reads the body from our device and asks the device
    // itself to rewind before sending the request again.
    auto *device = new SentOnceBody(std::move(body));
    request.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, device);
    device->setParent(reply);
    QObject::connect(reply, &QNetworkReply::requestSent, device, [device] { device->markSent(); });
    return reply;
}

void refuseCookies(QNetworkAccessManager &manager)
{
    manager.setCookieJar(new NoCookieJar(&manager));
}

std::shared_ptr<bool> armConnectTimeout(QNetworkReply *reply, int milliseconds)
{
    auto timedOut = std::make_shared<bool>(false);
    auto *timer = new ClockTimer(reply);
    const auto stop = [timer] { timer->stop(); };
    QObject::connect(reply, &QNetworkReply::requestSent, timer, stop);
    QObject::connect(reply, &QNetworkReply::encrypted, timer, stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, stop);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, stop);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, stop);
    QObject::connect(reply, &QNetworkReply::finished, timer, stop);
    timer->onTimeout([reply, timedOut]() {
        *timedOut = true;
        reply->abort();
    });
    timer->start(std::chrono::milliseconds(milliseconds));
    return timedOut;
}

bool requestWentOut(const QNetworkReply *reply)
{
    return reply->property(kRequestWentOut).toBool();
}

void armTransferTimeout(QNetworkReply *reply, int milliseconds)
{
    auto *timer = new ClockTimer(reply);
    const std::chrono::milliseconds timeout(milliseconds);
    const auto again = [timer, timeout] {
        if (timer->isActive()) {
            timer->start(timeout);
        }
    };
    QObject::connect(reply, &QNetworkReply::requestSent, timer, [reply, again] {
        reply->setProperty(kRequestWentOut, true);
        again();
    });
    QObject::connect(reply, &QNetworkReply::encrypted, timer, again);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, again);
    QObject::connect(reply, &QNetworkReply::redirected, timer, again);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, again);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, again);
    // Qt reports download progress at most every 100 ms; every byte that comes is read.
    QObject::connect(reply, &QNetworkReply::readyRead, timer, again);
    QObject::connect(reply, &QNetworkReply::finished, timer, [timer] { timer->stop(); });
    timer->onTimeout([reply]() { reply->abort(); });
    timer->start(timeout);
}

BodyLimit::BodyLimit(QNetworkReply *reply, qint64 maxBytes)
    : maxBytes_(maxBytes), body_(std::make_shared<QByteArray>()), exceeded_(std::make_shared<bool>(false))
{
    // Aborted from the event loop, not from inside the reply's own signal.
    auto refuse = [reply, body = body_, exceeded = exceeded_]() {
        *exceeded = true;
        body->clear();
        body->squeeze();
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [reply, exceeded = exceeded_, refuse, maxBytes]() {
                         const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                         if (!*exceeded && length.isValid() && length.toLongLong() > maxBytes) {
                             refuse();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, body = body_, exceeded = exceeded_, refuse, maxBytes]() {
                         if (*exceeded) {
                             reply->skip(reply->bytesAvailable());
                             return;
                         }
                         body->append(reply->readAll());
                         if (body->size() > maxBytes) {
                             refuse();
                         }
                     });
}

QByteArray BodyLimit::take(QNetworkReply *reply)
{
    if (*exceeded_) {
        return {};
    }
    // An aborted or timed-out reply is closed: what it had was read as it came.
    if (reply->isOpen()) {
        body_->append(reply->readAll());
    }
    if (body_->size() > maxBytes_) {
        *exceeded_ = true;
        body_->clear();
        return {};
    }
    return std::exchange(*body_, QByteArray());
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

namespace {
using Managers = std::array<QPointer<QNetworkAccessManager>, kUseCount>;

Managers &threadManagers()
{
    thread_local Managers managers;
    return managers;
}

// A manager sends through a thread of its own, which must end while the application is still
// whole: one of its events delivered while ~QCoreApplication clears the instance calls through
// a null application. Post routines run first thing in ~QCoreApplication, on the main thread;
// deleting the manager there stops its thread and waits for it.
void dropMainThreadManagers()
{
    for (QPointer<QNetworkAccessManager> &manager : threadManagers()) {
        delete manager.data();
    }
}
} // namespace

QNetworkAccessManager &threadNetworkManager(NetworkUse use)
{
    QPointer<QNetworkAccessManager> &manager = threadManagers().at(static_cast<std::size_t>(use));
    if (!manager) {
        manager = new QNetworkAccessManager;
        if (use == NetworkUse::api) {
            refuseCookies(*manager);
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            manager->setParent(app);
            static const bool dropAtExit = [] {
                qAddPostRoutine(dropMainThreadManagers);
                return true;
            }();
            Q_UNUSED(dropAtExit);
        } else {
            QObject::connect(QThread::currentThread(), &QThread::finished, manager, &QObject::deleteLater);
        }
    }
    return *manager;
}

} // namespace corvane
