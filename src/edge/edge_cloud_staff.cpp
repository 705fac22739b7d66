/*
 * Carries out a waiter's actions as single HTTP calls to the cloud. The public methods only build
 * a path, a query and a JSON body, then return the task of the private send, which does the
 * awaiting, the logging and the conversion to EdgeCloudReply. Rules about credentials, failures
 * and reply shape therefore live in send alone and hold for every operation. The branch id, where
 * a call needs one, comes from the stored configuration and not from the caller.
 */
#include "edge/edge_cloud_staff.h"

#include "core/diagnostics.h"

namespace corvane {

namespace {
// Fills %1 with a number: "/tables/viewer/%1/transfer" and 7 give "/tables/viewer/7/transfer". As
// ids are integers, they need no percent-encoding.
QString staffPath(const char *format, qint64 first)
{
    return QString::fromLatin1(format).arg(first);
}

// The order of the arguments matters: "/orders/%1/lines/%2/serve" with 12 and 3 gives
// "/orders/12/lines/3/serve", so the order id comes first and the line or payment id second.
QString staffPath(const char *format, qint64 first, qint64 second)
{
    return QString::fromLatin1(format).arg(first).arg(second);
}

// Leaves the key out when there is no text. With whenNotEmpty set, an empty string is left out
// too; otherwise it is sent as "". Callers set the flag for notes and reasons, and clear it for
// codes, transaction ids and refund methods.
void putStaffText(Json &body, const char *key, const std::optional<QString> &text, bool whenNotEmpty)
{
    if (text && (!whenNotEmpty || !text->isEmpty())) {
        body[key] = text->toStdString();
    }
}
} // namespace

EdgeCloudStaff::EdgeCloudStaff(const EdgeBranchConfig &config, const EdgeCloudClients &clients)
    : config_(config), client_(clients.staff(config))
{
}

// Closing here stops a client whose owner did not call close. After an explicit close, the
// client's own close runs a second time.
EdgeCloudStaff::~EdgeCloudStaff()
{
    close();
}

void EdgeCloudStaff::close()
{
    client_->close();
}

// Parameters are taken by value because the coroutine outlives the calling method, which returns
// the task at once. The result is an unreachable reply or one with the cloud's status; an error
// status is passed on for the caller to judge.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::send(QString label, QByteArray method, QString path,
                                                 std::optional<QString> token, Json query, std::optional<Json> body)
{
    EdgeCloudAnswer answer;
    std::exception_ptr failure;
    // The try covers both the building of the headers and the awaited call, so an exception from
    // either becomes an unreachable reply below instead of leaving the coroutine.
    try {
        HttpHeaders extra;
        // The sign-in passes no token and so gets no Authorization header. With a token,
        // Authorization is absent from the list of headers to leave out, because it is the one
        // added here.
        if (token) {
            extra.append({"Authorization", "Bearer " + token->toUtf8()});
        }
        // The staff client's headers carry no credential of their own; leaving these out keeps
        // it that way whatever the factory gives.
        const QByteArrayList without =
            token ? QByteArrayList{"X-Edge-Token", "Cookie"} : QByteArrayList{"Authorization", "X-Edge-Token", "Cookie"};
        answer = co_await client_->send(method, path, std::move(query), std::move(body), std::move(extra), without);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Diagnostics::record(failure, QStringLiteral("edge-staff-") + label);
        co_return EdgeCloudReply::unreachable();
    }
    if (!answer.reached) {
        Diagnostics::note(QStringLiteral("edge: %1 unavailable (%2)").arg(label, answer.failureKind));
        co_return EdgeCloudReply::unreachable();
    }
    // Only success statuses are turned away. A 502 with an HTML page still goes on as a reached
    // reply with status 502, which tells the caller more than unreachable would.
    if (answer.notJson && answer.status >= 200 && answer.status <= 299) {
        // A page in place of the cloud's answer (a captive portal, a proxy): whatever happened
        // at the cloud, this is no success to pass on.
        Diagnostics::note(QStringLiteral("edge: %1 answered %2 with a body that is not JSON").arg(label).arg(answer.status));
        co_return EdgeCloudReply::unreachable();
    }
    EdgeCloudReply reply;
    reply.reached = true;
    reply.status = answer.status;
    const Json object = answer.data.is_object() ? answer.data : Json::object();
    const Json *wrapped = jsonFind(object, "body");
    // For {"body": {"id": 5}, "message": "ok"} the reply's body is {"id": 5}. If "body" is missing
    // or is not an object, the whole answer object is used, and an answer that is no object gives
    // {}. The message is read from the outer object, so unwrapping does not lose it.
    reply.body = wrapped && wrapped->is_object() ? *wrapped : object;
    reply.message = jsonOptString(object, "message");
    if (reply.status < 200 || reply.status > 299) {
        Diagnostics::note(QStringLiteral("edge: %1 answered %2").arg(label).arg(reply.status));
    }
    co_return reply;
}

// The identifier and password travel in the POST body, not in the path or query. The notes that
// send writes hold the label with a status or failure kind, not the body.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::login(QString identifier, QString password)
{
    Json body{{"identifier", identifier.toStdString()}, {"password", password.toStdString()}};
    return send(QStringLiteral("staff-login"), "POST", QStringLiteral("/auth/login"), std::nullopt, Json(), std::move(body));
}

// Sent without a body: the bearer token itself tells the cloud which sign-in to end.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::logout(QString token)
{
    return send(QStringLiteral("staff-logout"), "POST", QStringLiteral("/auth/logout"), token);
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::tables(QString token)
{
    return send(QStringLiteral("tables"), "GET", QStringLiteral("/tables/viewer"), token,
                Json{{"branch_id", config_.branchId}});
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::table(QString token, qint64 table)
{
    return send(QStringLiteral("table"), "GET", staffPath("/tables/viewer/%1", table), token);
}

// The action is named by the path, so the PATCH needs no body. The same holds for reserveTable,
// markServed, moveToNextStatus and markLineServed.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::makeTableAvailable(QString token, qint64 table)
{
    return send(QStringLiteral("table-make-available"), "PATCH", staffPath("/tables/viewer/%1/make-available", table),
                token);
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::reserveTable(QString token, qint64 table)
{
    return send(QStringLiteral("table-reserve"), "PATCH", staffPath("/tables/viewer/%1/reserve", table), token);
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::mergeMeta(QString token, qint64 table)
{
    return send(QStringLiteral("table-merge-meta"), "GET", staffPath("/tables/viewer/%1/merge/meta", table), token);
}

// The path holds the table being moved from and the body the one being moved to; swapping the two
// ids would reverse the transfer.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::transferTable(QString token, qint64 table, qint64 targetTable)
{
    return send(QStringLiteral("table-transfer"), "POST", staffPath("/tables/viewer/%1/transfer", table), token, Json(),
                Json{{"target_table_id", targetTable}});
}

// The key is present in both cases: waiter 9 sends {"waiter_id": 9} and none sends {"waiter_id":
// null}. Leaving it out would not state that the waiter is to be removed.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::assignWaiter(QString token, qint64 table, std::optional<qint64> waiter)
{
    return send(QStringLiteral("table-assign-waiter"), "PATCH", staffPath("/tables/viewer/%1/assign-waiter", table),
                token, Json(), Json{{"waiter_id", waiter ? Json(*waiter) : Json()}});
}

// The ids go out in the order given, repeated ones included, and an empty list is sent as []. The
// table in the path is not added to table_ids here, so the caller decides whether it belongs
// there.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::mergeTables(QString token, qint64 table, qint64 registerId,
                                                        qint64 sessionId, QList<qint64> tableIds, QString type)
{
    Json ids = Json::array();
    for (const qint64 id : tableIds) {
        ids.push_back(id);
    }
    Json body{{"branch_id", config_.branchId},
              {"table_ids", std::move(ids)},
              {"type", type.toStdString()},
              {"register_id", registerId},
              {"session_id", sessionId}};
    return send(QStringLiteral("table-merge"), "POST", staffPath("/tables/viewer/%1/merge", table), token, Json(),
                std::move(body));
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::splitMerge(QString token, qint64 table)
{
    return send(QStringLiteral("table-split"), "POST", staffPath("/tables/viewer/%1/split", table), token);
}

// Asks for the branch's dine-in orders. The brackets in "types[]" are part of the key, a common
// way to pass a list in a query; here the list has one value.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::activeOrders(QString token)
{
    return send(QStringLiteral("orders-active"), "GET", QStringLiteral("/orders/active"), token,
                Json{{"branch_id", config_.branchId}, {"include_dine_in", 1}, {"types[]", "dine_in"}});
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::complimentaryMeta(QString token)
{
    return send(QStringLiteral("order-complimentary-meta"), "GET", QStringLiteral("/orders/complimentary/meta"), token);
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::order(QString token, qint64 order)
{
    return send(QStringLiteral("order"), "GET", staffPath("/orders/%1/show", order), token);
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::markServed(QString token, qint64 order)
{
    return send(QStringLiteral("order-mark-served"), "PATCH", staffPath("/orders/%1/mark-served", order), token);
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::moveToNextStatus(QString token, qint64 order)
{
    return send(QStringLiteral("order-next-status"), "PATCH", staffPath("/orders/%1/move-to-next-status", order), token);
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::statusMeta(QString token, qint64 order)
{
    return send(QStringLiteral("order-status-meta"), "GET", staffPath("/orders/%1/update-status/meta", order), token);
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::paymentMeta(QString token, qint64 order)
{
    return send(QStringLiteral("payment-meta"), "GET", staffPath("/orders/%1/payments/meta", order), token);
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::printMeta(QString token, qint64 order)
{
    return send(QStringLiteral("print-meta"), "GET", staffPath("/orders/%1/print", order), token);
}

// The kind is joined on after the number has been filled in, so a percent sign in it could not be
// taken for a placeholder. It is not encoded here, which makes a plain name a precondition.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::printPreview(QString token, qint64 order, QString kind)
{
    // The kind is one of the staff API's five names: a plain path segment.
    return send(QStringLiteral("print-preview"), "GET", staffPath("/orders/%1/print/", order) + kind + QStringLiteral("/preview"),
                token, Json{{"content_type", "image"}, {"response_type", "json"}});
}

// Amounts, change and payment mode arrive as Json and are forwarded with the type the caller gave
// them. Nothing is rounded, summed or compared with the order's total here.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::pay(QString token, qint64 order, std::optional<Json> changeReturn,
                                                std::optional<Json> customerGivenAmount, Json paymentMode,
                                                QList<EdgeTender> tenders, qint64 registerId, qint64 sessionId)
{
    Json payments = Json::array();
    for (const EdgeTender &tender : tenders) {
        Json entry{{"method", tender.method.toStdString()}, {"amount", tender.amount}};
        // A tender carries these keys only when they were supplied, so a tender with neither sends
        // just its method and amount.
        putStaffText(entry, "gift_card_code", tender.giftCardCode, false);
        putStaffText(entry, "transaction_id", tender.transactionId, false);
        payments.push_back(std::move(entry));
    }
    // with_print is fixed to false, so no payment sent from here asks the cloud to print.
    Json body{{"payments", std::move(payments)},
              {"payment_mode", std::move(paymentMode)},
              {"register_id", registerId},
              {"session_id", sessionId},
              {"with_print", false}};
    // Both amounts are optional in the request: none leaves the key out, while a Json null that
    // was supplied is sent as null.
    if (customerGivenAmount) {
        body["customer_given_amount"] = *customerGivenAmount;
    }
    if (changeReturn) {
        body["change_return"] = *changeReturn;
    }
    return send(QStringLiteral("payment"), "POST", staffPath("/orders/%1/payments", order), token, Json(), std::move(body));
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::cancelOrder(QString token, qint64 order, std::optional<QString> note,
                                                        qint64 reasonId, qint64 registerId)
{
    Json body{{"reason_id", reasonId}, {"register_id", registerId}};
    putStaffText(body, "note", note, true);
    return send(QStringLiteral("order-cancel"), "POST", staffPath("/orders/%1/cancel", order), token, Json(), std::move(body));
}

// The two texts are treated differently: an empty refund method is still sent, whereas an empty
// note is dropped.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::refundOrder(QString token, qint64 order, std::optional<QString> note,
                                                        qint64 reasonId, std::optional<QString> refundMethod,
                                                        qint64 registerId)
{
    Json body{{"reason_id", reasonId}, {"register_id", registerId}};
    putStaffText(body, "refund_payment_method", refundMethod, false);
    putStaffText(body, "note", note, true);
    return send(QStringLiteral("order-refund"), "POST", staffPath("/orders/%1/refund", order), token, Json(), std::move(body));
}

// The body starts as an object so that a void without a reason sends {} and not null. Order 12
// with payment 3 goes to "/orders/12/payments/3/void".
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::voidPayment(QString token, qint64 order, qint64 payment,
                                                        std::optional<QString> reason)
{
    Json body = Json::object();
    putStaffText(body, "reason", reason, true);
    return send(QStringLiteral("payment-void"), "PATCH", staffPath("/orders/%1/payments/%2/void", order, payment), token,
                Json(), std::move(body));
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::markLineServed(QString token, qint64 order, qint64 line)
{
    return send(QStringLiteral("order-line-serve"), "PATCH", staffPath("/orders/%1/lines/%2/serve", order, line), token);
}

QCoro::Task<EdgeCloudReply> EdgeCloudStaff::lineAction(QString token, qint64 order, qint64 line, QString operation,
                                                       std::optional<qint64> quantity)
{
    Json body{{"operation", operation.toStdString()}};
    // The test is for presence, not value, so a quantity of 0 is sent while none leaves the key
    // out.
    if (quantity) {
        body["quantity"] = *quantity;
    }
    return send(QStringLiteral("order-line-action"), "POST", staffPath("/orders/%1/lines/%2/action", order, line), token,
                Json(), std::move(body));
}

// Applies to one line of the order, not the whole order; the reason id is required and the note is
// sent only when it has text.
QCoro::Task<EdgeCloudReply> EdgeCloudStaff::complimentary(QString token, qint64 order, qint64 line,
                                                          std::optional<QString> note, qint64 reasonId)
{
    Json body{{"reason_id", reasonId}};
    putStaffText(body, "note", note, true);
    return send(QStringLiteral("order-complimentary"), "POST",
                staffPath("/orders/%1/lines/%2/complimentary", order, line), token, Json(), std::move(body));
}

} // namespace corvane
