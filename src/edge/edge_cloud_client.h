#pragma once

// The edge's HTTP clients of the tenant's cloud. The edge reaches the cloud through three of them
// (the cloud source, the order push and the staff client), all made by one factory,
// EdgeCloudClients, from the branch configuration: the cloud root as base URL, the headers of
// each kind, and the time limits (connect 10 s, receive 20 s for the source and 30 s for the
// others; tests give shorter ones).
//
// What every client does the same way:
// - Every HTTP status is an answer, a 3xx included: redirects are never followed, so neither a
//   credential nor a write goes to another address, and a GET answered 302 is a 302, never the
//   answer of the page it points to.
// - No cookie is stored or sent: a client holds no state but its headers.
// - TLS certificates are verified; a certificate the system does not trust is a transport
//   failure.
// - A client serves one job and is closed after it (close(), or its destruction):
//   what is in flight is cancelled and its connections dropped.

#include "core/json.h"
#include "edge/edge_branch_config.h"
#include "net/http_server_base.h"

#include <QByteArrayList>
#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvane {

// How one call ended.
struct EdgeCloudAnswer {
    // An HTTP answer came back, whatever its status.
    bool reached = false;
    // The answer's status; 0 without an answer.
    int status = 0;
    // The answer decoded as JSON; null when it was empty or not JSON (a portal's HTML page).
    Json data;
    // A body came that is not JSON (a captive portal's or a proxy's page); an empty body is none.
    bool notJson = false;
    // Without an answer, what went wrong: "connectionTimeout" (no connection within the connect
    // limit), "receiveTimeout" (no answer within the receive limit), "badCertificate" (the TLS
    // peer was not trusted), "connectionError" (the connection could not be made or broke),
    // "cancelled" (the client was closed), "invalidPath" (not sent: the address is no URL or a
    // path segment is "." or "..") or "unknown".
    QString failureKind;
};

struct EdgeCloudTimeLimits {
    int connectMs = 0;
    int receiveMs = 0;
};

class EdgeCloudClient {
public:
    EdgeCloudClient(QString root, HttpHeaders headers, EdgeCloudTimeLimits limits);
    ~EdgeCloudClient();
    EdgeCloudClient(const EdgeCloudClient &) = delete;
    EdgeCloudClient &operator=(const EdgeCloudClient &) = delete;

    // One request to the root followed by `path` (a doubled "/" where they meet made single),
    // with the query's entries as URL parameters and `body`, when given, as JSON. `extra`
    // headers are added to the client's own (replacing one of the same name) and the headers
    // named in `without` are left out. Never throws for anything the network does.
    QCoro::Task<EdgeCloudAnswer> send(QByteArray method, QString path, Json query = Json(),
                                      std::optional<Json> body = std::nullopt, HttpHeaders extra = {},
                                      QByteArrayList without = {});
    // Cancels what is in flight and drops the open connections; later calls are cancelled.
    void close();

    const QString &root() const { return root_; }
    const HttpHeaders &headers() const { return headers_; }
    const EdgeCloudTimeLimits &limits() const { return limits_; }

private:
    QString root_;
    HttpHeaders headers_;
    EdgeCloudTimeLimits limits_;
    QNetworkAccessManager *manager_ = nullptr;
    QList<QPointer<QNetworkReply>> inFlight_;
    bool closed_ = false;
};

// The one maker of the edge's cloud clients.
class EdgeCloudClients {
public:
    static constexpr int kConnectTimeoutMs = 10'000;
    static constexpr int kSourceReceiveTimeoutMs = 20'000;
    static constexpr int kOrdersReceiveTimeoutMs = 30'000;
    static constexpr int kStaffReceiveTimeoutMs = 30'000;

    // The production limits.
    EdgeCloudClients() = default;
    // Every client made with these limits instead (tests).
    static EdgeCloudClients withTimeLimits(EdgeCloudTimeLimits limits);

    // The cloud source: Accept, X-Corvane-Client "edge", X-Tenant and the cloud token as bearer
    // token; receive limit 20 s.
    std::unique_ptr<EdgeCloudClient> source(const EdgeBranchConfig &config) const;
    // The order push: Accept, X-Corvane-Client, X-Tenant and X-Edge-Token (empty without one),
    // no Authorization; receive limit 30 s.
    std::unique_ptr<EdgeCloudClient> orders(const EdgeBranchConfig &config) const;
    // The staff client: Accept, Content-Type JSON, X-Corvane-Client, X-Tenant; each call adds the
    // staff member's own token; receive limit 30 s.
    std::unique_ptr<EdgeCloudClient> staff(const EdgeBranchConfig &config) const;

private:
    EdgeCloudTimeLimits limitsFor(int receiveMs) const;
    std::optional<EdgeCloudTimeLimits> override_;
};

} // namespace corvane
