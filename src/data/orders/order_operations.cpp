#include "data/orders/order_operations.h"

#include "data/remote/write_outcome.h"

#include <cmath>

namespace corvane::orders {

namespace {

// Two sums of money closer than this are the same amount (well below any currency's minor unit).
constexpr double kAmountTolerance = 0.0005;

// The payments an order shows: how many, and their sum.
struct PaymentTally {
    std::size_t count = 0;
    double sum = 0;
};

// An amount as a number, a numeric text or a money map's "amount"; none otherwise.
std::optional<double> paymentAmount(const Json &payment)
{
    const Json *amount = jsonValue(payment, "amount");
    if (amount && amount->is_object()) {
        amount = jsonValue(*amount, "amount");
    }
    return amount ? jsonNumber(*amount) : std::nullopt;
}

// The payments an order record shows; none when it shows no list of payments with readable
// amounts.
std::optional<PaymentTally> paymentTally(const Json &order)
{
    const Json *payments = jsonValue(order, "payments");
    if (!payments || !payments->is_array()) {
        return std::nullopt;
    }
    PaymentTally tally;
    for (const Json &payment : *payments) {
        const std::optional<double> amount = paymentAmount(payment);
        if (!amount) {
            return std::nullopt;
        }
        ++tally.count;
        tally.sum += *amount;
    }
    return tally;
}

// The order as the cloud shows it now; none when it cannot be read.
QCoro::Task<std::optional<Json>> readOrder(PosApi api, Json orderId)
{
    try {
        auto reading = api.showOrder(std::move(orderId));
        co_return co_await std::move(reading);
    } catch (...) {
        co_return std::nullopt;
    }
}

// What an order record says is still due; none when it does not say.
std::optional<double> dueOf(const Json &order)
{
    for (const char *key : {"due", "due_amount"}) {
        const Json *due = jsonValue(order, key);
        if (due && due->is_object()) {
            due = jsonValue(*due, "amount");
        }
        if (due) {
            if (const auto amount = jsonNumber(*due)) {
                return amount;
            }
        }
    }
    return std::nullopt;
}


Json reversalBody(const Reversal &reversal)
{
    Json body{{"reason_id", reversal.reasonId}, {"register_id", reversal.registerId}};
    if (!reversal.note.isEmpty()) {
        body["note"] = reversal.note.toStdString();
    }
    if (reversal.refundMethod) {
        body["refund_payment_method"] = reversal.refundMethod->toStdString();
    }
    return body;
}

// The read-back of a cancel or refund: the order once its status is `target`.
QCoro::Task<std::optional<Json>> orderReadInStatus(PosApi api, Json orderId, QString target)
{
    auto reading = api.showOrder(orderId);
    const Json order = co_await std::move(reading);
    co_return orderStatusId(order) == target ? std::optional<Json>(order) : std::nullopt;
}

// The read-back of a status move: the order once its status is no longer `seenStatus`.
// Sends a write through sendWrite; when it ends with its outcome unknown, `leftOpen` is given
// its read-back before the failure goes on.
QCoro::Task<Json> sendTold(std::function<QCoro::Task<Json>()> send, WriteReadBack readBack, std::function<void()> checking,
                           LeftOpenLook leftOpen)
{
    WriteReadBack look = readBack;
    auto sending = sendWrite(std::move(send), std::move(readBack), std::move(checking));
    try {
        co_return co_await std::move(sending);
    } catch (ApiException &failure) {
        if (failure.outcomeUnknown() && leftOpen) {
            leftOpen(std::move(look));
        }
        throw;
    }
}

QCoro::Task<std::optional<Json>> orderReadMovedFrom(PosApi api, Json orderId, std::optional<QString> seenStatus)
{
    if (!seenStatus) {
        throw Error(QStringLiteral("The status before the move is not known"));
    }
    auto reading = api.showOrder(orderId);
    const Json order = co_await std::move(reading);
    co_return orderStatusId(order) != *seenStatus ? std::optional<Json>(order) : std::nullopt;
}

QCoro::Task<> reverse(PosApi api, bool refund, Json orderId, Reversal reversal, std::function<void()> checking,
                      BeforeSend beforeSend, LeftOpenLook leftOpen)
{
    const QString target = refund ? QStringLiteral("refunded") : QStringLiteral("cancelled");
    auto reading = readOrder(api, orderId);
    const std::optional<Json> first = co_await std::move(reading);
    if (first && orderStatusId(*first) == target) {
        co_return;
    }
    if (beforeSend) {
        beforeSend(first);
    }
    Json body = reversalBody(reversal);
    auto send = [api, orderId, refund, body]() {
        return refund ? api.refundOrder(orderId, body) : api.cancelOrder(orderId, body);
    };
    WriteReadBack readBack = [api, orderId, target]() { return orderReadInStatus(api, orderId, target); };
    auto sending = sendTold(std::move(send), std::move(readBack), std::move(checking), std::move(leftOpen));
    co_await std::move(sending);
}

// The read-back of a payment: the order once it shows one more payment of `paying` than it
// showed `before`.
QCoro::Task<std::optional<Json>> orderReadWithPayment(PosApi api, Json orderId, std::optional<PaymentTally> before,
                                                  double paying)
{
    if (!before) {
        throw Error(QStringLiteral("The order could not be read before the payment"));
    }
    auto reading = api.showOrder(orderId);
    const Json order = co_await std::move(reading);
    const std::optional<PaymentTally> after = paymentTally(order);
    if (!after) {
        throw Error(QStringLiteral("The order shows no readable payments"));
    }
    if (after->count > before->count && std::abs(after->sum - before->sum - paying) < kAmountTolerance) {
        co_return order;
    }
    co_return std::nullopt;
}

} // namespace

QString orderStatusId(const Json &order)
{
    const Json *status = jsonValue(order, "status");
    if (!status) {
        return {};
    }
    return status->is_object() ? jsonTextOf(*status, "id") : jsonText(*status);
}

QCoro::Task<> pay(PosApi api, Json orderId, Payment payment, std::function<void()> checking, BeforeSend beforeSend,
                  LeftOpenLook leftOpen)
{
    double paying = 0;
    for (const Json &tender : payment.payments.is_array() ? payment.payments : Json::array()) {
        paying += paymentAmount(tender).value_or(0);
    }
    Json body{{"payments", std::move(payment.payments)},
              {"payment_mode", payment.mode.toStdString()},
              {"register_id", payment.registerId},
              {"session_id", payment.sessionId},
              {"with_print", payment.withPrint}};
    if (payment.cashGiven) {
        body["customer_given_amount"] = *payment.cashGiven;
    }
    if (payment.change) {
        body["change_return"] = *payment.change;
    }
    // What the order held before is the measure of a payment whose answer was lost.
    auto reading = readOrder(api, orderId);
    const std::optional<Json> first = co_await std::move(reading);
    const std::optional<PaymentTally> before = first ? paymentTally(*first) : std::nullopt;
    if (first && paying > kAmountTolerance) {
        if (const auto due = dueOf(*first); due && *due < kAmountTolerance) {
            co_return; // already paid: nothing is paid twice
        }
    }
    if (beforeSend) {
        beforeSend(first);
    }
    auto send = [api, orderId, body]() { return api.storePayment(orderId, body); };
    WriteReadBack readBack = [api, orderId, before, paying]() { return orderReadWithPayment(api, orderId, before, paying); };
    auto sending = sendTold(std::move(send), std::move(readBack), std::move(checking), std::move(leftOpen));
    co_await std::move(sending);
}

QCoro::Task<Json> moveToNextStatus(PosApi api, Json orderId, std::optional<QString> seenStatus,
                                   std::function<void()> checking, BeforeSend beforeSend, LeftOpenLook leftOpen)
{
    std::optional<Json> first;
    if (seenStatus) {
        auto reading = api.showOrder(orderId);
        Json order = co_await std::move(reading);
        if (orderStatusId(order) != *seenStatus) {
            throw OrderMovedOn(QString::fromUtf8(kOrderMovedOnMessage));
        }
        first = std::move(order);
    }
    if (beforeSend) {
        beforeSend(first);
    }
    auto send = [api, orderId]() { return api.moveToNextStatus(orderId); };
    WriteReadBack readBack = [api, orderId, seenStatus]() { return orderReadMovedFrom(api, orderId, seenStatus); };
    co_return co_await sendTold(std::move(send), std::move(readBack), std::move(checking), std::move(leftOpen));
}

QCoro::Task<> refund(PosApi api, Json orderId, Reversal reversal, std::function<void()> checking, BeforeSend beforeSend,
                     LeftOpenLook leftOpen)
{
    return reverse(std::move(api), true, std::move(orderId), std::move(reversal), std::move(checking), std::move(beforeSend),
                   std::move(leftOpen));
}

QCoro::Task<> cancel(PosApi api, Json orderId, Reversal reversal, std::function<void()> checking, BeforeSend beforeSend,
                     LeftOpenLook leftOpen)
{
    return reverse(std::move(api), false, std::move(orderId), std::move(reversal), std::move(checking), std::move(beforeSend),
                   std::move(leftOpen));
}

QCoro::Task<PosOrders> lists(PosApi api, std::optional<qint64> branchId)
{
    PosOrders orders;
    for (int list = 0; list < 2; ++list) {
        std::vector<Json> rows;
        bool forbidden = false;
        try {
            auto fetching = list == 0 ? api.activeOrders(branchId) : api.upcomingOrders(branchId);
            rows = co_await std::move(fetching);
        } catch (const ApiException &failure) {
            if (failure.statusCode() != 403) {
                throw;
            }
            forbidden = true;
        }
        (list == 0 ? orders.active : orders.upcoming) = std::move(rows);
        (list == 0 ? orders.activeForbidden : orders.upcomingForbidden) = forbidden;
    }
    co_return orders;
}

} // namespace corvane::orders
