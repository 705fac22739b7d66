#pragma once

// The staff routes of the edge API (/edge/v1/staff/...): a waiter's sign-in and sign-out, the
// waiter's own record, and the table, merge and order operations, each checked here first and
// then relayed to the tenant's cloud with the waiter's own cloud token. The server makes one
// EdgeStaffApi per request, after the tablet's device token was checked; it keeps no state of its
// own (the sessions are the staff store's). Each handler that reaches the cloud makes its own
// cloud clients and closes them before it answers.
//
// The staff store belongs to the edge's runtime and may go while a handler waits on the cloud:
// `storeOwner` is an object that is gone before the store is (the server, which the runtime
// destroys first). The store is touched after an await only where that owner is checked first
// (pass(), the sign-in's new session); once it is gone the handler ends without touching it, and
// a booking that waited for the till is not sent at all.

#include "core/json.h"
#include "edge/edge_branch_config.h"
#include "edge/edge_cloud_client.h"
#include "edge/edge_cloud_source.h"
#include "edge/edge_cloud_staff.h"
#include "edge/edge_staff.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

struct EdgeStaffAnswer {
    Json body = Json::object();
    int status = 200;
};

// One open register session of the branch, on which payments and merges are booked.
struct EdgeTill {
    qint64 registerId = 0;
    std::optional<QString> registerName;
    qint64 sessionId = 0;
};

class EdgeStaffApi {
public:
    using StaffClientFactory = std::function<std::unique_ptr<EdgeCloudStaff>(const EdgeBranchConfig &)>;
    using SourceFactory = std::function<std::unique_ptr<EdgeCloudSource>(const EdgeBranchConfig &)>;

    // Empty factories make the real clients through `clients`.
    EdgeStaffApi(EdgeBranchConfig config, EdgeStaffStore &staff, QPointer<QObject> storeOwner,
                 EdgeCloudClients clients = EdgeCloudClients(), StaffClientFactory staffClient = {},
                 SourceFactory source = {});

    // `segments`: the path after /edge/v1/staff, split at "/", empty ones dropped, each decoded.
    // `body`: the request's JSON object (POST only), or none. `sessionToken`: X-Staff-Session.
    QCoro::Task<EdgeStaffAnswer> handle(std::optional<Json> body, QString deviceId, QByteArray method,
                                        QStringList segments, std::optional<QString> sessionToken);

    // A whole number taken as it is, anything else read from its text form; none below 1.
    static std::optional<qint64> positiveInt(const Json &value);

private:
    QCoro::Task<EdgeStaffAnswer> signIn(Json body, QString deviceId);
    QCoro::Task<EdgeStaffAnswer> signOut(EdgeStaffSession session, QString token, QString deviceId);
    QCoro::Task<EdgeStaffAnswer> tables(QByteArray method, QStringList segments, Json body, EdgeStaffSession session);
    QCoro::Task<EdgeStaffAnswer> mergeTables(qint64 table, Json body, EdgeStaffSession session);
    QCoro::Task<EdgeStaffAnswer> orders(QByteArray method, QStringList segments, Json body, EdgeStaffSession session);
    QCoro::Task<EdgeStaffAnswer> orderRoute(QByteArray method, QString route, qint64 order, Json body,
                                            EdgeStaffSession session);
    QCoro::Task<EdgeStaffAnswer> pay(qint64 order, Json body, EdgeStaffSession session);
    QCoro::Task<EdgeStaffAnswer> cancelOrRefund(bool refund, qint64 order, Json body, EdgeStaffSession session);
    QCoro::Task<EdgeStaffAnswer> lineRoute(QByteArray method, QString route, qint64 order, qint64 line, Json body,
                                           EdgeStaffSession session);
    // Payment meta (the till added) or print meta (the back office's own keys left out).
    QCoro::Task<EdgeStaffAnswer> metaRoute(bool payment, qint64 order, EdgeStaffSession session);

    // The relay rule: no answer 503, a cloud 401 ends the session, anything else as it came.
    // Called after an await: with the store's owner gone it touches nothing (and the answer
    // goes nowhere).
    EdgeStaffAnswer pass(const EdgeCloudReply &reply, const EdgeStaffSession &session);
    QCoro::Task<std::optional<EdgeTill>> resolveTill();
    std::unique_ptr<EdgeCloudStaff> staffClient() const;

    static EdgeStaffAnswer invalid(const char *field, const char *rule);
    static EdgeStaffAnswer notFound();
    static EdgeStaffAnswer error(int status, const char *code);

    EdgeBranchConfig config_;
    EdgeStaffStore &staff_;
    QPointer<QObject> storeOwner_;
    EdgeCloudClients clients_;
    StaffClientFactory staffFactory_;
    SourceFactory sourceFactory_;
};

} // namespace corvane
