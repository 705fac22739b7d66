#include "data/orders/order_operations.h"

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

// The payments of the order as the cloud shows it now; none when the order cannot be read or
// shows no list of payments with readable amounts.
QCoro::Task<std::optional<PaymentTally>> paymentTally(PosApi api, Json orderId)
{
    Json order;
    try {
        auto reading = api.showOrder(std::move(orderId));
        order = co_await std::move(reading);
    } catch (...) {
        co_return std::nullopt;
    }
    const Json *payments = jsonValue(order, "payments");
    if (!payments || !payments->is_array()) {
        co_return std::nullopt;
    }
    PaymentTally tally;
    for (const Json &payment : *payments) {
        const std::optional<double> amount = paymentAmount(payment);
        if (!amount) {
            co_return std::nullopt;
        }
        ++tally.count;
        tally.sum += *amount;
    }
    co_return tally;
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

} // namespace

QCoro::Task<> pay(PosApi api, Json orderId, Payment payment)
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
    // What the order held before is the measure; without it the failure stands.
    auto counting = paymentTally(api, orderId);
    const std::optional<PaymentTally> before = co_await std::move(counting);
    std::optional<ApiException> unknown;
    try {
        auto storing = api.storePayment(orderId, std::move(body));
        co_await std::move(storing);
        co_return;
    } catch (const ApiException &failure) {
        if (!failure.outcomeUnknown() || !before) {
            throw;
        }
        unknown = failure;
    }
    auto recounting = paymentTally(api, orderId);
    const std::optional<PaymentTally> after = co_await std::move(recounting);
    if (after && after->count > before->count && std::abs(after->sum - before->sum - paying) < kAmountTolerance) {
        co_return;
    }
    throw *unknown;
}

QCoro::Task<> refund(PosApi api, Json orderId, Reversal reversal)
{
    auto sending = api.refundOrder(std::move(orderId), reversalBody(reversal));
    co_await std::move(sending);
}

QCoro::Task<> cancel(PosApi api, Json orderId, Reversal reversal)
{
    auto sending = api.cancelOrder(std::move(orderId), reversalBody(reversal));
    co_await std::move(sending);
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
