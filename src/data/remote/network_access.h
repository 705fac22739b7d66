#pragma once

// The QNetworkAccessManager of the calling thread, and a deleter for replies.

#include <QNetworkReply>
#include <QNetworkRequest>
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
// application and goes first thing when the application does; a worker thread's goes when its
// thread finishes.
QNetworkAccessManager &threadNetworkManager(NetworkUse use);

// Gives the manager a cookie jar that keeps no cookie and offers none: a server session must not
// outlive a sign-out or stand in for a missing token.
void refuseCookies(QNetworkAccessManager &manager);

// The connect time-out of a reply: aborts it when it shows no sign of progress (sent, encrypted,
// headers, bytes) within `milliseconds`. The flag tells afterwards whether that happened.
std::shared_ptr<bool> armConnectTimeout(QNetworkReply *reply, int milliseconds);

// The transfer time-out of a reply: aborts it (OperationCanceledError) when no byte has moved
// either way for `milliseconds`; each sign of progress starts the wait again. Both time-outs run
// on the till's clock (core/clock.h), so a test moves past them instead of waiting for them.
void armTransferTimeout(QNetworkReply *reply, int milliseconds);
// Whether a reply armed so has seen its request go out whole (Qt's requestSent): the signs of
// its sending have all come, and its time-out counts from there.
bool requestWentOut(const QNetworkReply *reply);

// A reply's body held to at most `maxBytes`. An answer that announces more, or grows past it, is
// abandoned at once (aborted from the event loop, its bytes dropped), so no peer can fill the
// till's memory. The body is read as it arrives; `take` gives it once the reply has finished.
class BodyLimit {
public:
    BodyLimit(QNetworkReply *reply, qint64 maxBytes);
    // Whether the answer was abandoned for its size.
    bool exceeded() const { return *exceeded_; }
    // What arrived, with what the reply still holds; empty when the limit was passed.
    QByteArray take(QNetworkReply *reply);

private:
    qint64 maxBytes_;
    std::shared_ptr<QByteArray> body_;
    std::shared_ptr<bool> exceeded_;
};

// Failures that mean no connection could be made or it broke (proxy failures included).
bool isConnectionFailure(QNetworkReply::NetworkError error);
// A failure of the exchange itself even when a status already came (the body broke off).
bool isExchangeFailure(QNetworkReply::NetworkError error);

// Sends a request whose body goes out at most once. When the peer closes a kept-alive (or even a
// new) connection after reading a request but before answering, Qt's HTTP layer rewinds the body
// and sends the request again on a new connection; a write the other side does not deduplicate
// (a payment) would then be recorded twice. The body here refuses to rewind once a byte of it
// or the whole request went out (an empty body too), so such a request fails with
// ContentReSendError instead and its outcome is left for the caller to find out.
QNetworkReply *sendOnce(QNetworkAccessManager &manager, QNetworkRequest &request, const QByteArray &method,
                        QByteArray body);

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
