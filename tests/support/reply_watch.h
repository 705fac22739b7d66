#pragma once

// Tells when a reply of the till's cloud client to a path has finished. The client's network
// manager reports a reply's end before the reply's own awaiter resumes the coroutine that sent
// it, so once the end is seen that coroutine has run on with the answer (or the failure): a test
// that holds an answer and releases it after its owner went waits on this, not on a time.

#include "data/remote/network_access.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>

namespace corvane::test {

class ReplyWatch {
public:
    // Watches the replies whose URL path ends with `pathEnd` (an API path such as "products/7").
    explicit ReplyWatch(QString pathEnd) : pathEnd_(std::move(pathEnd))
    {
        QObject::connect(&threadNetworkManager(NetworkUse::api), &QNetworkAccessManager::finished, &context_,
                         [this](QNetworkReply *reply) {
                             if (reply->url().path().endsWith(pathEnd_)) {
                                 ++finished_;
                             }
                         });
    }

    int finished() const { return finished_; }

private:
    QObject context_;
    QString pathEnd_;
    int finished_ = 0;
};

} // namespace corvane::test
