#pragma once

// The register's operations on orders in the cloud that carry more than one request: paying
// (with the read-back that decides a payment whose answer was lost), refunding, cancelling, and
// the order lists. The register and session they name are given by the caller (the register
// engine takes them from its state; PosController keeps the operations' names). Failures reach
// the caller.

#include "core/json.h"
#include "data/register/pos_api.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace corvane {

// The register's order lists.
struct PosOrders {
    std::vector<Json> active;
    bool activeForbidden = false;
    std::vector<Json> upcoming;
    bool upcomingForbidden = false;
};

namespace orders {

// One payment of an order in the register and session. `payments` is the list of tenders.
struct Payment {
    Json registerId;
    Json sessionId;
    std::optional<double> cashGiven;
    std::optional<double> change;
    QString mode;
    Json payments;
    bool withPrint = false;
};

// Sent once and never repeated: the cloud has no key by which it would know the payment again.
// When the answer is lost (ApiException::outcomeUnknown), the order is read back before and
// after: one more payment, grown by this one's amounts, means it was recorded; anything else
// keeps the failure.
QCoro::Task<> pay(PosApi api, Json orderId, Payment payment);

// Why and how an order is refunded or cancelled, in the register.
struct Reversal {
    Json registerId;
    QString note;
    Json reasonId;
    std::optional<QString> refundMethod;
};
QCoro::Task<> refund(PosApi api, Json orderId, Reversal reversal);
QCoro::Task<> cancel(PosApi api, Json orderId, Reversal reversal);

// The active and upcoming orders of the branch; a list the cashier may not see (403) is empty
// and marked forbidden, any other failure reaches the caller.
QCoro::Task<PosOrders> lists(PosApi api, std::optional<qint64> branchId);

} // namespace orders

} // namespace corvane
