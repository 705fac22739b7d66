#pragma once

// The register's writes on orders in the cloud (paying, moving to the next status, marking
// served, refunding, cancelling) and the order lists. The register and session they name are
// given by the caller (the register engine takes them from its state; PosController keeps the
// operations' names). Failures reach the caller.
//
// Every write goes through the one book of writes left open (data/remote/open_writes.h,
// writeOnce): it names the order by "orders/<key>" (the key it was called with), then by its id
// and reference once read ("orders/<id>" first, order_writes.h); it reads the order first (a
// failed read sends nothing: WriteNotChecked), and an earlier write left open on the order (of
// any kind: a served mark waits on a cancel) and not shown by that read refuses it
// (WriteLeftOpen) until the caller sends with `again`. Each write's read-back is measured against the order as read just before its
// send.

#include "core/json.h"
#include "core/provider.h"
#include "data/orders/order_writes.h"
#include "data/register/pos_api.h"
#include "data/remote/open_writes.h"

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

// `checking` is called when the outcome turns unknown and the order is read back (sendWrite).
// An order that shows nothing due is not paid (nothing sent, done). The cloud has no key by
// which it would know the payment again: its read-back finds it by the order's payments
// against the order as read before the send: more of them, their sum grown by its amount beside
// what the other payments open on the order may account for; for an order given without its
// payments, its due_amount dropped by that much.
QCoro::Task<> pay(ProviderContainer *container, PosApi api, Json orderId, Payment payment,
                  std::function<void()> checking = {}, bool again = false);

// What an order record says is still due (its "due_amount", a number or a money map);
// none when it does not say.
std::optional<double> amountDue(const Json &order);

// An order record's status id: the "id" of its status map, else the status text.
QString orderStatusId(const Json &order);

// The order is no longer in the status the user saw: nothing was sent.
class OrderMovedOn : public Error {
public:
    using Error::Error;
};
// The text-table key of OrderMovedOn's message.
inline constexpr const char *kOrderMovedOnMessage = "This order has changed meanwhile. The list now shows it as it is.";

// Moves the order to its next status, the move being relative: when the order read first no
// longer shows `seenStatus` (none: not checked) nothing is sent and OrderMovedOn is thrown. The
// move shows once the order's status is no longer the one it was sent from. The same move left
// open and seen landed is told done with nothing sent. Answers the cloud's answer (or the order
// read back).
QCoro::Task<Json> moveToNextStatus(ProviderContainer *container, PosApi api, Json orderId, std::optional<QString> seenStatus,
                                   std::function<void()> checking = {}, bool again = false);
// Marks the order served; it shows once the order's status is no longer the one read first. An
// order read first in a status it is not served from (cancelled, completed) is not sent to:
// OrderMovedOn.
QCoro::Task<Json> markServed(ProviderContainer *container, PosApi api, Json orderId, std::function<void()> checking = {},
                             bool again = false);

// Why and how an order is refunded or cancelled, in the register.
struct Reversal {
    Json registerId;
    QString note;
    Json reasonId;
    std::optional<QString> refundMethod;
};
// One already refunded (cancelled) is done, nothing is sent; the write shows once the order is.
QCoro::Task<> refund(ProviderContainer *container, PosApi api, Json orderId, Reversal reversal,
                     std::function<void()> checking = {}, bool again = false);
QCoro::Task<> cancel(ProviderContainer *container, PosApi api, Json orderId, Reversal reversal,
                     std::function<void()> checking = {}, bool again = false);

// The active and upcoming orders of the branch; a list the cashier may not see (403) is empty
// and marked forbidden, any other failure reaches the caller.
QCoro::Task<PosOrders> lists(PosApi api, std::optional<qint64> branchId);

} // namespace orders

} // namespace corvane
