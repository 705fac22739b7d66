#pragma once

// The register's operations on orders in the cloud that carry more than one request: paying
// (with the read-back that decides a payment whose answer was lost), refunding, cancelling, and
// the order lists. The register and session they name are given by the caller (the register
// engine takes them from its state; PosController keeps the operations' names). Failures reach
// the caller.

#include "core/json.h"
#include "data/register/pos_api.h"
#include "data/remote/write_outcome.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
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

// Every write here is sent once and settled by sendWrite() (data/remote/write_outcome.h) when
// its outcome is unknown: `checking` is called when the till starts reading the order back.
// `beforeSend` (may be empty) is called right before the write goes out, with the order as read
// first (none when it was not read); it may throw to send nothing.
using BeforeSend = std::function<void(const std::optional<Json> &order)>;
// Called (may be empty) when the write ends with its outcome unknown, with the read-back that
// settles it: the caller may go on looking with it after the window (watchLateLanding).
using LeftOpenLook = std::function<void(WriteReadBack readBack)>;

// The order is read first: an order that shows nothing due is not paid again (a retry after a
// payment whose outcome was unknown); nothing is sent and the call succeeds. The cloud has no
// key by which it would know the payment again, so after an unknown outcome the order is read
// back: one more payment, grown by this one's amounts, means it was recorded. When the order
// could not be read first, the outcome stays unknown.
QCoro::Task<> pay(PosApi api, Json orderId, Payment payment, std::function<void()> checking = {},
                  BeforeSend beforeSend = {}, LeftOpenLook leftOpen = {});

// An order record's status id: the "id" of its status map, else the status text.
QString orderStatusId(const Json &order);

// The order is no longer in the status the user saw: nothing was sent.
class OrderMovedOn : public Error {
public:
    using Error::Error;
};
// The text-table key of OrderMovedOn's message.
inline constexpr const char *kOrderMovedOnMessage = "This order has changed meanwhile. The list now shows it as it is.";

// Moves the order to its next status, the move being relative: the order is read first, and
// when its status is no longer `seenStatus` (none: not checked) nothing is sent and
// OrderMovedOn is thrown. After an unknown outcome a status other than `seenStatus` means done.
// Answers the cloud's answer (or the order read back).
QCoro::Task<Json> moveToNextStatus(PosApi api, Json orderId, std::optional<QString> seenStatus,
                                   std::function<void()> checking = {}, BeforeSend beforeSend = {},
                                   LeftOpenLook leftOpen = {});

// Why and how an order is refunded or cancelled, in the register.
struct Reversal {
    Json registerId;
    QString note;
    Json reasonId;
    std::optional<QString> refundMethod;
};
// The order is read first: one already refunded (cancelled) is done, nothing is sent. After an
// unknown outcome, the order read back as refunded (cancelled) is done.
QCoro::Task<> refund(PosApi api, Json orderId, Reversal reversal, std::function<void()> checking = {},
                     BeforeSend beforeSend = {}, LeftOpenLook leftOpen = {});
QCoro::Task<> cancel(PosApi api, Json orderId, Reversal reversal, std::function<void()> checking = {},
                     BeforeSend beforeSend = {}, LeftOpenLook leftOpen = {});

// The active and upcoming orders of the branch; a list the cashier may not see (403) is empty
// and marked forbidden, any other failure reaches the caller.
QCoro::Task<PosOrders> lists(PosApi api, std::optional<qint64> branchId);

} // namespace orders

} // namespace corvane
