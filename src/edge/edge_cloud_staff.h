#pragma once

// The edge's cloud client for what a signed-in waiter does through the edge: the staff sign-in
// and sign-out at the tenant's cloud and the table, merge and order operations the staff API
// relays. It authenticates as the staff member: every call but the sign-in carries the waiter's
// own cloud token as its bearer token, and nothing else (never the branch configuration's cloud
// token, never the edge token). Every outcome, a network failure included, is one reply; the
// client never throws to its caller and never retries. One client serves one tablet request and
// is closed after it.

#include "core/json.h"
#include "edge/edge_branch_config.h"
#include "edge/edge_cloud_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

struct EdgeCloudReply {
    // The answer's status; 0 without an answer.
    int status = 0;
    // The cloud's "body" object when it wrapped one, else the answer object, else empty.
    Json body = Json::object();
    // The answer's top-level "message" when it is text.
    std::optional<QString> message;
    // An HTTP answer came back, whatever its status.
    bool reached = false;

    static EdgeCloudReply unreachable() { return EdgeCloudReply{}; }
};

// One tender of a payment as the staff API checked it.
struct EdgeTender {
    QString method;
    Json amount;
    std::optional<QString> giftCardCode;
    std::optional<QString> transactionId;
};

class EdgeCloudStaff {
public:
    EdgeCloudStaff(const EdgeBranchConfig &config, const EdgeCloudClients &clients = EdgeCloudClients());
    ~EdgeCloudStaff();
    EdgeCloudStaff(const EdgeCloudStaff &) = delete;
    EdgeCloudStaff &operator=(const EdgeCloudStaff &) = delete;

    // Aborts what is in flight at once.
    void close();

    QCoro::Task<EdgeCloudReply> login(QString identifier, QString password);
    QCoro::Task<EdgeCloudReply> logout(QString token);

    QCoro::Task<EdgeCloudReply> tables(QString token);
    QCoro::Task<EdgeCloudReply> table(QString token, qint64 table);
    QCoro::Task<EdgeCloudReply> makeTableAvailable(QString token, qint64 table);
    QCoro::Task<EdgeCloudReply> reserveTable(QString token, qint64 table);
    QCoro::Task<EdgeCloudReply> mergeMeta(QString token, qint64 table);
    QCoro::Task<EdgeCloudReply> transferTable(QString token, qint64 table, qint64 targetTable);
    // A waiter of none unassigns the table's waiter.
    QCoro::Task<EdgeCloudReply> assignWaiter(QString token, qint64 table, std::optional<qint64> waiter);
    QCoro::Task<EdgeCloudReply> mergeTables(QString token, qint64 table, qint64 registerId, qint64 sessionId,
                                            QList<qint64> tableIds, QString type);
    QCoro::Task<EdgeCloudReply> splitMerge(QString token, qint64 table);

    QCoro::Task<EdgeCloudReply> activeOrders(QString token);
    QCoro::Task<EdgeCloudReply> complimentaryMeta(QString token);
    QCoro::Task<EdgeCloudReply> order(QString token, qint64 order);
    QCoro::Task<EdgeCloudReply> markServed(QString token, qint64 order);
    QCoro::Task<EdgeCloudReply> moveToNextStatus(QString token, qint64 order);
    QCoro::Task<EdgeCloudReply> statusMeta(QString token, qint64 order);
    QCoro::Task<EdgeCloudReply> paymentMeta(QString token, qint64 order);
    QCoro::Task<EdgeCloudReply> printMeta(QString token, qint64 order);
    QCoro::Task<EdgeCloudReply> printPreview(QString token, qint64 order, QString kind);
    QCoro::Task<EdgeCloudReply> pay(QString token, qint64 order, std::optional<Json> changeReturn,
                                    std::optional<Json> customerGivenAmount, Json paymentMode, QList<EdgeTender> tenders,
                                    qint64 registerId, qint64 sessionId);
    QCoro::Task<EdgeCloudReply> cancelOrder(QString token, qint64 order, std::optional<QString> note, qint64 reasonId,
                                            qint64 registerId);
    QCoro::Task<EdgeCloudReply> refundOrder(QString token, qint64 order, std::optional<QString> note, qint64 reasonId,
                                            std::optional<QString> refundMethod, qint64 registerId);
    QCoro::Task<EdgeCloudReply> voidPayment(QString token, qint64 order, qint64 payment, std::optional<QString> reason);
    QCoro::Task<EdgeCloudReply> markLineServed(QString token, qint64 order, qint64 line);
    QCoro::Task<EdgeCloudReply> lineAction(QString token, qint64 order, qint64 line, QString operation,
                                           std::optional<qint64> quantity);
    QCoro::Task<EdgeCloudReply> complimentary(QString token, qint64 order, qint64 line, std::optional<QString> note,
                                              qint64 reasonId);

private:
    // One call: the token (none for the sign-in) as bearer token, the label naming it in the log.
    QCoro::Task<EdgeCloudReply> send(QString label, QByteArray method, QString path, std::optional<QString> token,
                                     Json query = Json(), std::optional<Json> body = std::nullopt);

    EdgeBranchConfig config_;
    std::unique_ptr<EdgeCloudClient> client_;
};

} // namespace corvane
