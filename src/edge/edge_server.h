#pragma once

// The edge role's HTTPS server for the paired waiter tablets: one listening socket on every IPv4
// address, everything under /edge/v1, requests served strictly one after another (the server
// base runs one job at a time, each to its end). Tablets authenticate with their device token as
// a bearer token; only the health route and the pairing claim are open.
//
// A handler that waits on the cloud may resume after the server is gone (the runtime destroyed
// it mid-request): it holds a QPointer to the server and checks it after each await, and ends
// without touching the server or the stores once it is null. The stores outlive the server (the
// runtime destroys the server first), so a live server also means live stores; the queue and
// the staff routes get the server as the guard of the stores they hold.

#include "edge/edge_branch_config.h"
#include "edge/edge_cloud_client.h"
#include "edge/edge_devices.h"
#include "edge/edge_identity.h"
#include "edge/edge_known_tablets.h"
#include "edge/edge_orders.h"
#include "edge/edge_pairing.h"
#include "edge/edge_queue.h"
#include "edge/edge_snapshots.h"
#include "edge/edge_staff.h"
#include "edge/edge_tls.h"
#include "net/http_server_base.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace corvane {

class EdgeServer : public HttpServerBase {
    Q_OBJECT

public:
    // Bodies are small JSON objects; a larger one is refused before it is read.
    static constexpr qint64 kMaxBodyBytes = 256 * 1024;
    // A peer that trickles its headers or body is dropped after these, without holding up the
    // others (connections are read on the base's own thread).
    static constexpr int kHeadersTimeoutMs = 5'000;
    static constexpr int kBodyTimeoutMs = 10'000;
    static constexpr int kIdleTimeoutMs = 30'000;
    // Places of the request queue kept for paired tablets: strangers (no paired device's
    // token) flooding while a request waits on the cloud get 503 "busy" before the tablets do,
    // and a tablet's request waiting for its turn goes before theirs.
    static constexpr int kTabletQueuePlaces = 32;
    static HttpServerLimits edgeLimits();

    // What the route families share beside the devices and the pairing: the snapshot files, the
    // order store (only with a branch configuration), the staff sessions, and the maker of the
    // cloud clients.
    struct Stores {
        EdgeSnapshotStore *snapshots = nullptr;
        EdgeOrderStore *orders = nullptr;
        EdgeStaffStore *staff = nullptr;
        EdgeCloudClients clients;
    };

    // The stores are shared with the status window and outlive the server. The known tablets'
    // addresses are the server's own: a connection from one of them keeps its place while
    // strangers flood the server (HttpServerBase::setKnownAddresses).
    EdgeServer(const EdgeIdentity &identity, EdgeDeviceStore &devices, EdgePairing &pairing, const EdgeTls &tls,
               qint64 port, std::optional<EdgeBranchConfig> branch, Stores stores, EdgeKnownTablets knownTablets = {},
               QObject *parent = nullptr);

    // Why the last start() did not bind: not tried or bound (none), the port held by another
    // program, or anything else (a port out of range, TLS material that does not load).
    enum class StartFailure { none, portInUse, other };

    // Binds HTTPS on 0.0.0.0 at the port (once; a second call does nothing). Throws
    // std::runtime_error when the port cannot be bound or the TLS material does not load.
    void start();
    std::optional<quint16> boundPort() const;
    StartFailure startFailure() const { return startFailure_; }
    // The port asked for at construction, bound or not.
    qint64 requestedPort() const { return port_; }
    static Json health();
    static QDateTime now();

    const EdgeIdentity &identity() const { return identity_; }
    const std::optional<EdgeBranchConfig> &branch() const { return branch_; }
    // The client addresses from which a request carried a paired, unrevoked device's token,
    // the most recent first (at most EdgeKnownTablets::kMaxAddresses), as the server base holds
    // them.
    QList<QHostAddress> knownTabletAddresses() const { return knownAddresses(); }

protected:
    QCoro::Task<> handle(HttpJob job) override;
    void handlerFailed(std::exception_ptr error) override;
    HttpRefusalAnswer refusalAnswer(HttpRefusal refusal) const override;

private:
    struct TrustedTokens;
    // Hands the hashes of the unrevoked devices' tokens to the queue's trust test, and forgets
    // the known addresses of devices that are no longer paired and unrevoked.
    void refreshTrustedTokens();
    // Keeps the address as the device's tablet's, first in the list.
    void knowTablet(const QHostAddress &address, const QString &deviceId);
    static void write(const HttpJob &job, int status, const Json &body);
    static std::optional<Json> readJson(const HttpJob &job);
    std::optional<EdgeDevice> authenticate(const HttpJob &job) const;
    void handleClaim(const HttpJob &job);
    void handleSnapshot(const HttpJob &job, const QByteArray &path);
    QCoro::Task<> handleRefresh(HttpJob job);
    QCoro::Task<> handleActiveOrder(HttpJob job, QByteArray path);
    QCoro::Task<> handleQueue(HttpJob job);
    QCoro::Task<> handleStaff(HttpJob job, QString deviceId);

    // The order routes (edge_order_routes.cpp).
    QCoro::Task<> handleOrders(HttpJob job, EdgeDevice device);
    QCoro::Task<> createOrder(HttpJob job, EdgeDevice device);
    void createRound(const HttpJob &job, const QString &parentUuid, const EdgeDevice &device);
    void updateOrder(const HttpJob &job, const EdgeOrder &order);
    QCoro::Task<> pushOrder(HttpJob job, EdgeOrder order);
    // The staff member signed in on the tablet (X-Staff-Session), or none.
    std::optional<qint64> actingUser(const HttpJob &job, const EdgeDevice &device) const;
    // Whether the cloud still lists the table as taken; true whenever the cloud cannot tell.
    static QCoro::Task<bool> cloudStillHoldsTable(EdgeBranchConfig branch, EdgeCloudClients clients, qint64 tableId);
    // A version-4 uuid from the secure random generator, in lower case.
    static QString mintUuid();
    // The table rows of a cloud tables answer: its "data" (else "tables") list's objects.
    static QList<Json> tableRows(const Json &data);
    // A push queue over the order store for one request, guarded by the server.
    EdgeQueue orderQueue();

    EdgeIdentity identity_;
    EdgeDeviceStore &devices_;
    EdgePairing &pairing_;
    EdgeTls tls_;
    qint64 port_;
    std::optional<EdgeBranchConfig> branch_;
    Stores stores_;
    bool bound_ = false;
    StartFailure startFailure_ = StartFailure::none;
    std::shared_ptr<TrustedTokens> trusted_;
    EdgeKnownTablets knownTablets_;
};

} // namespace corvane
