#pragma once

// What the customer display reads from the tenant's cloud: the open cart of a cart id as a
// stream of server-sent events (GET <root>/pos/customer/viewer/<cart>?locale=..), and the
// promotion slides it shows while the cart is empty (.../<cart>/promotions). Neither request goes
// through the API client: they carry no token and none of its headers; the cart id in the path is
// all that names the cart.
//
// The stream is read on a socket of the feed's own, without any read time-out (the cloud may stay
// silent for as long as nobody touches the cart), but with TCP keep-alive probes, so that a peer
// that vanished without closing (a dropped Wi-Fi, a restarted router) is noticed within about a
// minute and the feed reconnects instead of showing an old basket for ever.

#include "core/json.h"
#include "core/provider.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;
class QTimer;

namespace corvane {

// The first wait after an attempt, and the longest one once the waits have grown.
inline constexpr int kDisplayFeedFirstDelaySeconds = 2;
inline constexpr int kDisplayFeedLongestDelaySeconds = 30;
// Keep-alive on the stream's socket: the first probe after this much silence, then one probe
// every interval; after this many unanswered probes the connection is dead (30 + 3 x 10 s).
inline constexpr int kDisplayFeedKeepAliveIdleSeconds = 30;
inline constexpr int kDisplayFeedKeepAliveIntervalSeconds = 10;
inline constexpr int kDisplayFeedKeepAliveProbes = 3;
// The event that carries a cart.
inline constexpr const char *kCartSnapshotEvent = "cart_snapshot";

// The root of the display's requests: empty (no request at all) without a tenant code.
QString customerDisplayApiBaseFor(const std::optional<QString> &tenantSlug);

// The stream's address path below the root, with the cart id as one percent-encoded segment.
QString customerDisplayStreamPath(const QString &cartId);

// The wait after an attempt that delivered nothing: twice the whole seconds below 30, else 30.
int growDisplayFeedDelay(int seconds);

// Reads a server-sent event stream chunk by chunk: a line, a CR LF pair or a UTF-8 character
// split across chunks is put together again. Only "cart_snapshot" events whose data is a JSON
// object come out; comments, other events and other JSON values are skipped. Malformed UTF-8
// fails the stream.
class CartEventDecoder {
public:
    // The snapshots that this chunk completes, in order. Throws std::runtime_error on malformed
    // UTF-8 (and then keeps failing).
    std::vector<Json> feed(QByteArrayView chunk);

private:
    void line(const QString &text, std::vector<Json> &out);

    QStringDecoder utf8_{QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom};
    QString partial_;
    bool afterCr_ = false;
    bool failed_ = false;
    QString event_;
    QString data_;
};

// The stream of one cart, read again and again: at once, then 2 s after an attempt that delivered
// a snapshot, else after a wait that grows 4, 8, 16, 32 s and then stays at 30 s. A failed
// connection or a broken body is written to the diagnostics log ("customer-display-stream"); a
// status other than 200 and a normal end are not. Destroying the feed closes its connection.
class CustomerDisplayFeed : public QObject {
    Q_OBJECT
public:
    CustomerDisplayFeed(QString apiRoot, QString locale, QObject *parent = nullptr);
    ~CustomerDisplayFeed() override;

    // Starts reading `cartId`; an empty root makes no request at all.
    void watch(const QString &cartId);

    // Called with every snapshot.
    std::function<void(const Json &)> onSnapshot;
    // Called when an attempt ended, with the wait in seconds before the next one.
    std::function<void(int seconds)> onWait;
    // The length of one second of waiting, in milliseconds (tests shorten it).
    void setSecondLength(int milliseconds) { secondMs_ = milliseconds; }

private:
    void attempt();
    void connected();
    void readAvailable();
    void bodyBytes(QByteArrayView bytes);
    void endAttempt(std::optional<QString> failure);
    bool readHeaders();
    bool readChunked();

    QString root_;
    QString locale_;
    QString cartId_;
    int delaySeconds_ = kDisplayFeedFirstDelaySeconds;
    int secondMs_ = 1000;
    bool delivered_ = false;
    QPointer<QTcpSocket> socket_;
    QTimer *retry_ = nullptr;

    enum class Phase { headers, body, done };
    Phase phase_ = Phase::headers;
    QByteArray buffer_;
    bool chunked_ = false;
    qint64 chunkLeft_ = -1; // bytes left of the current chunk; -1: a size line comes next
    bool chunkTrailer_ = false;
    std::optional<qint64> contentLeft_;
    std::unique_ptr<CartEventDecoder> decoder_;
};

// The promotion slides of a cart: the `body.slides` objects of the answer, in order. Every
// failure gives the empty list; an empty root makes no request.
QCoro::Task<std::vector<Json>> fetchCustomerDisplayPromotions(QString apiRoot, QString cartId, QString locale);

// The latest cart of a cart id: none until the first snapshot; then it stays through the feed's
// reconnects. A change of the tenant code or the language starts a new feed.
class CustomerDisplayNotifier : public Notifier<std::optional<Json>> {
public:
    explicit CustomerDisplayNotifier(QString cartId) : cartId_(std::move(cartId)) {}
    std::optional<Json> build() override;

private:
    QString cartId_;
};

extern Family<QString, NotifierProvider<CustomerDisplayNotifier>> customerDisplayProvider;
// Fetched once per start of the provider (keyed by cart id); never an error.
extern Family<QString, FutureProvider<std::vector<Json>>> customerDisplayPromotionsProvider;

} // namespace corvane
