#pragma once

// The QNetworkAccessManager of the calling thread, and a deleter for replies.

#include <QNetworkReply>
#include <QObject>

#include <memory>

class QNetworkAccessManager;

namespace corvane {

// Who sends through the manager: each use keeps a manager of its own.
enum class NetworkUse {
    api,    // the cloud API client; its manager stores no cookies
    photos, // the menu photo downloads
};

// The calling thread's manager for `use`, made on first use. The main thread's belongs to the
// application; a worker thread's goes when its thread finishes.
QNetworkAccessManager &threadNetworkManager(NetworkUse use);

// Gives the manager a cookie jar that keeps no cookie and offers none: a server session must not
// outlive a sign-out or stand in for a missing token.
void refuseCookies(QNetworkAccessManager &manager);

// The connect time-out of a reply: aborts it when it shows no sign of progress (sent, encrypted,
// headers, bytes) within `milliseconds`. The flag tells afterwards whether that happened.
std::shared_ptr<bool> armConnectTimeout(QNetworkReply *reply, int milliseconds);

// Failures that mean no connection could be made or it broke (proxy failures included).
bool isConnectionFailure(QNetworkReply::NetworkError error);
// A failure of the exchange itself even when a status already came (the body broke off).
bool isExchangeFailure(QNetworkReply::NetworkError error);

// For std::unique_ptr of a QObject (a reply) that must go through the event loop.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object) {
            object->deleteLater();
        }
    }
};

} // namespace corvane
