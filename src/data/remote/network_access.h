#pragma once

// The QNetworkAccessManager of the calling thread, and a deleter for replies.

#include <QObject>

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
