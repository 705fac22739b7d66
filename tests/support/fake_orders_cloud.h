#pragma once

// The order routes of the register cloud on top of FakeRegisterCloud's orders: the lists the
// orders screen shows, an order's record, its status moves, the served mark, cancelling and
// refunding with a reason, and the reasons themselves. The orders are those the register cloud
// made from carts, and those added here (a sale the till pushed after selling offline). Every
// answer is wrapped as {"body": ...}.
//
// An order walks confirmed -> preparing -> ready -> completed; "served" (from confirmed,
// preparing or ready) goes on to completed. Cancelled and refunded orders leave every list.
//
// Routes it answers (paths after the API root):
//   GET   orders/active[?branch_id][&filters[type]][&page&per_page]   orders not scheduled, not
//                                                                    completed, cancelled or refunded
//   GET   orders/upcoming[...]                                        scheduled orders
//   GET   orders?filters[status]=completed[&filters[branch_id]]...    completed orders
//         each list {"data": [rows], "pagination"}, newest first; without per_page every row
//   GET   orders/<order>/show        the register cloud's order map with the row's status,
//         payment status, type and due (a dine-in order's row and record name its table:
//         {name}, from the register cloud's tableOf)
//   PATCH orders/<order>/move-to-next-status   422 when the order has no next status
//   PATCH orders/<order>/mark-served           422 unless confirmed, preparing or ready
//   POST  orders/<order>/cancel {reason_id, register_id, note?}          422 for a reason that is
//   POST  orders/<order>/refund {..., refund_payment_method}            not of that kind, or an
//                                                                        order that cannot take it
//   GET   reasons?per_page         {"data": the reasons ({id, name, type})}
// <order> is the order id (or its reference or number); an unknown order is answered 404.

#include "core/json.h"
#include "support/fake_cloud.h"
#include "support/fake_register_cloud.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace corvane::test {

// An order status as the cloud writes it ({id, name, color}), and the status an order moves to
// next ("" for none).
Json orderStatusMap(const QString &status);
QString nextOrderStatus(const QString &status);

class FakeOrdersCloud {
public:
    using Guard = FakeRegisterCloud::Guard;

    // Installs its routes on `cloud` (after the register cloud's: they replace its order show).
    // Both objects must outlive the routes.
    FakeOrdersCloud(FakeCloud &cloud, FakeRegisterCloud &registers, Guard guard = {});

    // The reasons GET reasons lists: two cancellation and two refund reasons unless replaced.
    std::vector<Json> reasons;
    // Every list route answers this status with {"message"} (none: served normally); one per list.
    std::optional<int> activeFailure;
    std::optional<int> upcomingFailure;
    std::optional<int> completedFailure;

    // An order the cloud knows without a cart of its own (a sale pushed after selling offline):
    // `lines` as [{name, quantity, unit_price, total}], `payments` as [{method, amount}].
    qint64 addOrder(Json body, const Json &lines, const std::vector<Json> &payments);
    // Moves an order (by id) to `status`.
    void setStatus(qint64 orderId, const QString &status);
    QString statusOf(qint64 orderId) const;
    // The row the lists give for an order.
    Json row(qint64 orderId) const;

private:
    Json rowOf(const FakeRegisterCloud::Order &order) const;
    FakeAnswer list(const RecordedRequest &request, const std::function<bool(const QString &status)> &keep,
                    const char *branchKey) const;

    FakeRegisterCloud &registers_;
};

} // namespace corvane::test
