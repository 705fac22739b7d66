#include "data/orders/order_operations.h"

#include "core/same_money.h"
#include "data/remote/write_outcome.h"

#include <cmath>

namespace corvane::orders {

namespace {

// An amount as a number, a numeric text or a money map's "amount"; none otherwise.
std::optional<double> paymentAmount(const Json &payment)
{
    const Json *amount = jsonValue(payment, "amount");
    if (amount && amount->is_object()) {
        amount = jsonValue(*amount, "amount");
    }
    return amount ? jsonNumber(*amount) : std::nullopt;
}

// The payments an order record shows: how many, and their sum; none when it shows no list of
// payments with readable amounts.
std::optional<WriteTally> paymentTally(const Json &order)
{
    const Json *payments = jsonValue(order, "payments");
    if (!payments || !payments->is_array()) {
        return std::nullopt;
    }
    WriteTally tally{0, 0};
    for (const Json &payment : *payments) {
        const std::optional<double> amount = paymentAmount(payment);
        if (!amount) {
            return std::nullopt;
        }
        *tally.count += 1;
        tally.sum += *amount;
    }
    return tally;
}

// What a payment's body adds to its order's payments: the sum of its tenders (how many
// entries the cloud makes of them is its own affair).
WriteTally paymentSent(const Json &body)
{
    WriteTally tally{std::nullopt, 0};
    const Json *tenders = jsonValue(body, "payments");
    for (const Json &tender : tenders && tenders->is_array() ? *tenders : Json::array()) {
        tally.sum += paymentAmount(tender).value_or(0);
    }
    return tally;
}

// What an order record says is still due; none when it does not say.
std::optional<double> dueOf(const Json &order)
{
    const Json *due = jsonValue(order, "due_amount");
    if (due && due->is_object()) {
        due = jsonValue(*due, "amount");
    }
    return due ? jsonNumber(*due) : std::nullopt;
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

// Whether `now` can be the order a write read before its send (records that name their ids
// name the same one).
bool sameOrder(const Json &before, const Json &now)
{
    const QString was = jsonTextOf(before, "id");
    const QString is = jsonTextOf(now, "id");
    return was.isEmpty() || is.isEmpty() || was == is;
}

// An order write through the book, named by the key it is called with, then by the order's id
// and reference as read; an earlier write on the order left open, whatever it did, holds it back
// until the cashier is asked (a served mark waits on a cancel that may still land).
BookedWrite orderWrite(PosApi api, const Json &orderId, const char *kind, Json sent)
{
    BookedWrite write;
    write.paths = {orderPath(jsonText(orderId))};
    write.kind = QString::fromLatin1(kind);
    write.sent = std::move(sent);
    // An answer that is not the order (a captive portal's page) is no read: nothing is sent on it.
    write.read = [reader = PosApi(api.client()), orderId]() { return reader.showOrder(orderId); };
    write.namesOf = [](const Json &now) { return orderPaths(now); };
    write.ownPathOf = [](const Json &now) {
        const QString id = jsonTextOf(now, "id");
        return id.isEmpty() ? QString() : orderPath(id);
    };
    return write;
}

// The answer of a write through the book: the cloud's answer, or the order read back.
QCoro::Task<Json> answerOf(QCoro::Task<WriteDone> writing)
{
    WriteDone done = co_await std::move(writing);
    co_return std::move(done.value);
}

QCoro::Task<> ended(QCoro::Task<WriteDone> writing)
{
    co_await std::move(writing);
}

// The statuses an order is marked served from.
bool servable(const QString &status)
{
    return status == QLatin1String("confirmed") || status == QLatin1String("preparing") || status == QLatin1String("ready");
}

QCoro::Task<Json> movedFrom(PosApi api, Json orderId, std::optional<QString> seenStatus, Json before, bool served)
{
    const QString status = orderStatusId(before);
    // A move from a status the order has left, or a served mark on an order no longer in a
    // status it is served from (cancelled meanwhile, say), is not sent.
    if ((seenStatus && status != *seenStatus) || (served && !status.isEmpty() && !servable(status))) {
        throw OrderMovedOn(QString::fromUtf8(kOrderMovedOnMessage));
    }
    auto sending = served ? api.markServed(std::move(orderId)) : api.moveToNextStatus(std::move(orderId));
    co_return co_await std::move(sending);
}

// A status move or served mark: it shows once the order's status is no longer the one it was
// sent from (the status the user saw, else the one read first), unless another move that may
// show went beside it.
QCoro::Task<Json> moveOrder(ProviderContainer *container, PosApi api, Json orderId, std::optional<QString> seenStatus,
                            bool served, std::function<void()> checking, bool again)
{
    BookedWrite write = orderWrite(api, orderId, served ? kServedWrite : kStatusWrite,
                                   Json{{"move", served ? "served" : "status"},
                                        {"from", seenStatus ? Json(seenStatus->toStdString()) : Json()}});
    write.shows = [](const WriteReading &reading) -> std::optional<Json> {
        if (!sameOrder(reading.before, reading.now)) {
            return std::nullopt;
        }
        // Another move that may show moves the status too: which one did cannot be told.
        for (const Json &other : reading.othersSent) {
            if (jsonValue(other, "move")) {
                return std::nullopt;
            }
        }
        const Json *seen = jsonValue(reading.sent, "from");
        const QString from = seen && seen->is_string() ? jsonText(*seen) : orderStatusId(reading.before);
        if (orderStatusId(reading.now) != from) {
            return reading.now;
        }
        return std::nullopt;
    };
    write.send = [api, orderId, seenStatus, served](Json before) {
        return movedFrom(api, orderId, seenStatus, std::move(before), served);
    };
    return answerOf(writeOnce(container, std::move(write), std::move(checking), again));
}

QCoro::Task<> reverse(ProviderContainer *container, PosApi api, bool refund, Json orderId, Reversal reversal,
                      std::function<void()> checking, bool again)
{
    const QString target = refund ? QStringLiteral("refunded") : QStringLiteral("cancelled");
    const Json body = reversalBody(reversal);
    BookedWrite write = orderWrite(api, orderId, refund ? kRefundWrite : kCancelWrite, body);
    write.shows = [target](const WriteReading &reading) -> std::optional<Json> {
        if (sameOrder(reading.before, reading.now) && orderStatusId(reading.now) == target) {
            return reading.now;
        }
        return std::nullopt;
    };
    write.nothingToDo = [target](const Json &now) -> std::optional<Json> {
        if (orderStatusId(now) == target) {
            return now; // a retry after an unknown outcome: already done
        }
        return std::nullopt;
    };
    write.send = [api, orderId, refund, body](Json) { return refund ? api.refundOrder(orderId, body) : api.cancelOrder(orderId, body); };
    return ended(writeOnce(container, std::move(write), std::move(checking), again));
}

} // namespace

std::optional<double> amountDue(const Json &order)
{
    return dueOf(order);
}

QString orderStatusId(const Json &order)
{
    const Json *status = jsonValue(order, "status");
    if (!status) {
        return {};
    }
    return status->is_object() ? jsonTextOf(*status, "id") : jsonText(*status);
}

QCoro::Task<> pay(ProviderContainer *container, PosApi api, Json orderId, Payment payment, std::function<void()> checking,
                  bool again)
{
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
    const WriteTally paying = paymentSent(body);
    BookedWrite write = orderWrite(api, orderId, kPaymentWrite, body);
    // Its own payment among those the order gained since the read before the send, beyond what
    // the other payments open on the order may account for.
    write.shows = [](const WriteReading &reading) -> std::optional<Json> {
        if (!sameOrder(reading.before, reading.now)) {
            return std::nullopt;
        }
        std::vector<WriteTally> others;
        for (const Json &other : reading.othersSent) {
            others.push_back(paymentSent(other));
        }
        const std::optional<WriteTally> before = paymentTally(reading.before);
        const std::optional<WriteTally> after = paymentTally(reading.now);
        if (!before || !after) {
            // An order given without its payments: what is due dropped by this payment, and by
            // no choice of the others open on it alone.
            const std::optional<double> dueBefore = dueOf(reading.before);
            const std::optional<double> dueNow = dueOf(reading.now);
            if (dueBefore && dueNow && tallyShowsThisWrite(WriteTally{std::nullopt, *dueBefore - *dueNow}, paymentSent(reading.sent), others)) {
                return reading.now;
            }
            return std::nullopt;
        }
        if (*after->count <= *before->count) {
            return std::nullopt;
        }
        const WriteTally grown{std::nullopt, after->sum - before->sum};
        if (tallyShowsThisWrite(grown, paymentSent(reading.sent), others)) {
            return reading.now;
        }
        return std::nullopt;
    };
    write.nothingToDo = [paying](const Json &now) -> std::optional<Json> {
        const std::optional<double> due = dueOf(now);
        if (paying.sum >= kSameMoneySlack && due && *due < kSameMoneySlack) {
            return now; // already paid: nothing is paid twice
        }
        return std::nullopt;
    };
    write.send = [api, orderId, body](Json) { return api.storePayment(orderId, body); };
    return ended(writeOnce(container, std::move(write), std::move(checking), again));
}

QCoro::Task<Json> moveToNextStatus(ProviderContainer *container, PosApi api, Json orderId, std::optional<QString> seenStatus,
                                   std::function<void()> checking, bool again)
{
    return moveOrder(container, std::move(api), std::move(orderId), std::move(seenStatus), false, std::move(checking), again);
}

QCoro::Task<Json> markServed(ProviderContainer *container, PosApi api, Json orderId, std::function<void()> checking, bool again)
{
    return moveOrder(container, std::move(api), std::move(orderId), std::nullopt, true, std::move(checking), again);
}

QCoro::Task<> refund(ProviderContainer *container, PosApi api, Json orderId, Reversal reversal, std::function<void()> checking,
                     bool again)
{
    return reverse(container, std::move(api), true, std::move(orderId), std::move(reversal), std::move(checking), again);
}

QCoro::Task<> cancel(ProviderContainer *container, PosApi api, Json orderId, Reversal reversal, std::function<void()> checking,
                     bool again)
{
    return reverse(container, std::move(api), false, std::move(orderId), std::move(reversal), std::move(checking), again);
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
