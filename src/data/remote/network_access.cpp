#include "data/remote/network_access.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QThread>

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

QNetworkAccessManager &threadNetworkManager(NetworkUse use)
{
    thread_local std::array<QPointer<QNetworkAccessManager>, kUseCount> managers;
    QPointer<QNetworkAccessManager> &manager = managers.at(static_cast<std::size_t>(use));
    if (!manager) {
        manager = new QNetworkAccessManager;
        if (use == NetworkUse::api) {
            manager->setCookieJar(new NoCookieJar(manager));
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
