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

// Makes the till's cloud client give up now on its unfinished requests whose URL path ends with
// `pathEnd`, as its transfer time-out would: Qt cancels the reply. A test that holds a request
// past the client's time-out sets that moment itself, so the client keeps its usual time-out
// for every other request. Returns how many were given up.
inline int giveUp(const QString &pathEnd)
{
    int count = 0;
    const auto replies = threadNetworkManager(NetworkUse::api).findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies) {
        if (!reply->isFinished() && reply->url().path().endsWith(pathEnd)) {
            reply->abort();
            ++count;
        }
    }
    return count;
}

} // namespace corvane::test
