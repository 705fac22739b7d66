#include "data/remote/network_access.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThread>

#include <array>

namespace corvane {

namespace {
constexpr std::size_t kUseCount = 2;
} // namespace

QNetworkAccessManager &threadNetworkManager(NetworkUse use)
{
    thread_local std::array<QPointer<QNetworkAccessManager>, kUseCount> managers;
    QPointer<QNetworkAccessManager> &manager = managers.at(static_cast<std::size_t>(use));
    if (!manager) {
        manager = new QNetworkAccessManager;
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
