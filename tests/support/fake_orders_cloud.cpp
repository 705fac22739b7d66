/*
 * Lists, shows and moves along the orders held by the fake register cloud, and lets a test add
 * orders or force their status. The constructor installs the routes; they look an order up in the
 * register, check its status, change it there and answer with a row that rowOf() builds afresh.
 * One status table supplies names, colours and the next step, so the rows and the status route
 * agree. The routes capture this object, so it must live as long as the cloud can call them.
 */
#include "support/fake_orders_cloud.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <map>

namespace corvane::test {

namespace {

const QString kOrderSegment = QStringLiteral("([^/]+)");

// A query value by its decoded key ("filters[status]" arrives as "filters%5Bstatus%5D").
QString queryOf(const RecordedRequest &request, const QString &key)
{
    // Keys are compared after decoding, and the first match wins. A missing key gives an empty
    // string, which the callers take as no filter.
    for (const auto &[name, value] : request.query().queryItems(QUrl::FullyDecoded)) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

// Reads the first capture group, so the pattern must be the one the route was installed with.
// Decoding comes after the match, which keeps an escaped slash inside the key.
QString orderKeyOf(const QRegularExpression &pattern, const RecordedRequest &request)
{
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(request.apiPath));
    return QUrl::fromPercentEncoding(match.captured(1).toUtf8());
}

struct OrderStatusLook {
    const char *name;
    const char *color;
    const char *next; // "" for none
};

// The next steps form one chain: scheduled, confirmed, preparing, ready, completed. Served is not
// reached through it but joins it at completed. A status added here also needs a look at
// isServable() and isClosed(), which list their statuses by hand.
const std::map<QString, OrderStatusLook> &statuses()
{
    static const std::map<QString, OrderStatusLook> looks = {
        {QStringLiteral("scheduled"), {"Scheduled", "#8E44AD", "confirmed"}},
        {QStringLiteral("confirmed"), {"Confirmed", "#2980B9", "preparing"}},
        {QStringLiteral("preparing"), {"Preparing", "#F39C12", "ready"}},
        {QStringLiteral("ready"), {"Ready", "#16A085", "completed"}},
        {QStringLiteral("served"), {"Served", "#27AE60", "completed"}},
        {QStringLiteral("completed"), {"Completed", "#2ECC71", ""}},
        {QStringLiteral("cancelled"), {"Cancelled", "#E74C3C", ""}},
        {QStringLiteral("refunded"), {"Refunded", "#7F8C8D", ""}},
    };
    return looks;
}

// Served itself is not in the list, so marking an order served twice is refused the second time.
bool isServable(const QString &status)
{
    return status == QLatin1String("confirmed") || status == QLatin1String("preparing") || status == QLatin1String("ready");
}

// A closed order leaves the active list and can be neither edited nor cancelled. A refund has its
// own test, since a completed order may still be refunded.
bool isClosed(const QString &status)
{
    return status == QLatin1String("completed") || status == QLatin1String("cancelled") || status == QLatin1String("refunded");
}

const char *typeColour(const QString &type)
{
    static const std::map<QString, const char *> colours = {{QStringLiteral("dine_in"), "#8E44AD"},
                                                            {QStringLiteral("takeaway"), "#F57C00"},
                                                            {QStringLiteral("delivery"), "#2980B9"},
                                                            {QStringLiteral("pick_up"), "#16A085"}};
    const auto found = colours.find(type);
    return found == colours.end() ? "#607D8B" : found->second;
}

// The type decides which route accepts a reason: with these defaults, 1 and 2 go with a
// cancellation, 3 and 4 with a refund.
std::vector<Json> defaultReasons()
{
    return {Json{{"id", 1}, {"name", "Customer changed their mind"}, {"type", "cancellation"}},
            Json{{"id", 2}, {"name", "Out of stock"}, {"type", "cancellation"}},
            Json{{"id", 3}, {"name", "Wrong order"}, {"type", "refund"}},
            Json{{"id", 4}, {"name", "Quality complaint"}, {"type", "refund"}}};
}

} // namespace

// A status missing from the table serves as its own name and gets no color key.
Json orderStatusMap(const QString &status)
{
    const auto look = statuses().find(status);
    if (look == statuses().end()) {
        return Json{{"id", status.toStdString()}, {"name", status.toStdString()}};
    }
    return Json{{"id", status.toStdString()}, {"name", look->second.name}, {"color", look->second.color}};
}

// Empty for a closed status and for one missing from the table, so callers need a single isEmpty()
// test.
QString nextOrderStatus(const QString &status)
{
    const auto look = statuses().find(status);
    return look == statuses().end() ? QString() : QString::fromLatin1(look->second.next);
}

FakeOrdersCloud::FakeOrdersCloud(FakeCloud &cloud, FakeRegisterCloud &registers, Guard guard)
    : reasons(defaultReasons()), registers_(registers)
{
    // The guard is captured by reference, which holds because guarded is called only while the
    // constructor runs. Without a guard the responder is installed as it is.
    const auto guarded = [&guard](FakeCloud::Responder responder) { return guard ? guard(std::move(responder)) : responder; };
    const auto onRegex = [&cloud, guarded](const QByteArray &method, const QRegularExpression &pattern,
                                           FakeCloud::Responder responder) { cloud.onRegex(method, pattern, guarded(std::move(responder))); };
    const auto on = [&cloud, guarded](const QByteArray &method, const QString &path, FakeCloud::Responder responder) {
        cloud.on(method, path, guarded(std::move(responder)));
    };

    // Active means neither scheduled nor closed, so served orders are still listed here, as is a
    // status the table does not know.
    on("GET", QStringLiteral("orders/active"), [this](const RecordedRequest &r) {
        if (activeFailure) {
            return FakeAnswer::refused(*activeFailure, "These orders cannot be listed");
        }
        return list(r, [](const QString &s) { return s != QLatin1String("scheduled") && !isClosed(s); }, "branch_id");
    });
    on("GET", QStringLiteral("orders/upcoming"), [this](const RecordedRequest &r) {
        if (upcomingFailure) {
            return FakeAnswer::refused(*upcomingFailure, "These orders cannot be listed");
        }
        return list(r, [](const QString &s) { return s == QLatin1String("scheduled"); }, "branch_id");
    });
    // Without a status filter, orders of every status are listed. The branch comes from
    // filters[branch_id] here, while the other two lists read branch_id.
    on("GET", QStringLiteral("orders"), [this](const RecordedRequest &r) {
        if (completedFailure) {
            return FakeAnswer::refused(*completedFailure, "These orders cannot be listed");
        }
        const QString wanted = queryOf(r, QStringLiteral("filters[status]"));
        return list(r, [wanted](const QString &s) { return wanted.isEmpty() || s == wanted; }, "filters[branch_id]");
    });

    const QRegularExpression showRoute = wholePath(QStringLiteral("orders/") + kOrderSegment + QStringLiteral("/show"));
    onRegex("GET", showRoute, [this, showRoute](const RecordedRequest &r) {
        const FakeRegisterCloud::Order *order = registers_.orderOf(orderKeyOf(showRoute, r));
        if (!order) {
            return FakeAnswer::refused(404, "No such order");
        }
        Json map = registers_.orderMap(*order);
        const Json row = rowOf(*order);
        // The record's status, type and due as the row's; its next status and customer's name
        // are the row's alone.
        for (const char *key : {"status", "payment_status", "type", "due_amount", "table"}) {
            // A row has no table key when the order has no table; the register's own value then
            // stays.
            if (row.contains(key)) {
                map[key] = row[key];
            }
        }
        // Runs after the row's values are copied in, so the patch has the last word on them.
        if (registers_.patchOrderRecord) {
            registers_.patchOrderRecord(map);
        }
        return FakeAnswer::wrapped(200, std::move(map));
    });

    const QRegularExpression nextRoute = wholePath(QStringLiteral("orders/") + kOrderSegment + QStringLiteral("/move-to-next-status"));
    onRegex("PATCH", nextRoute, [this, nextRoute](const RecordedRequest &r) {
        FakeRegisterCloud::Order *order = registers_.orderOf(orderKeyOf(nextRoute, r));
        if (!order) {
            return FakeAnswer::refused(404, "No such order");
        }
        // Worked out from the current status on each call: repeated calls take a confirmed order
        // to preparing, ready and completed, and the next one gets 422. Payments play no part.
        const QString next = nextOrderStatus(order->status);
        if (next.isEmpty()) {
            return FakeAnswer::refused(422, "This order has no next status");
        }
        order->status = next;
        return FakeAnswer::wrapped(200, rowOf(*order));
    });
    const QRegularExpression servedRoute = wholePath(QStringLiteral("orders/") + kOrderSegment + QStringLiteral("/mark-served"));
    onRegex("PATCH", servedRoute, [this, servedRoute](const RecordedRequest &r) {
        FakeRegisterCloud::Order *order = registers_.orderOf(orderKeyOf(servedRoute, r));
        if (!order) {
            return FakeAnswer::refused(404, "No such order");
        }
        if (!isServable(order->status)) {
            return FakeAnswer::refused(422, "This order cannot be marked served");
        }
        order->status = QStringLiteral("served");
        return FakeAnswer::wrapped(200, rowOf(*order));
    });
    for (const char *kind : {"cancel", "refund"}) {
        // Copied into the lambda as a bool, because the loop variable is gone by the time a
        // request comes in.
        const bool refund = QLatin1String(kind) == QLatin1String("refund");
        const QRegularExpression reverseRoute = wholePath(QStringLiteral("orders/") + kOrderSegment + QLatin1Char('/') + QLatin1String(kind));
        onRegex("POST", reverseRoute, [this, reverseRoute, refund](const RecordedRequest &r) {
            FakeRegisterCloud::Order *order = registers_.orderOf(orderKeyOf(reverseRoute, r));
            if (!order) {
                return FakeAnswer::refused(404, "No such order");
            }
            const Json body = r.json();
            const QString reasonId = jsonTextOf(body, "reason_id");
            // Both id and type must match, so cancelling with default reason 3, a refund reason,
            // is refused. This comes before the status check, so a bad reason is reported first.
            const bool known = std::any_of(reasons.begin(), reasons.end(), [&](const Json &reason) {
                return jsonTextOf(reason, "id") == reasonId
                       && jsonTextOf(reason, "type") == (refund ? QLatin1String("refund") : QLatin1String("cancellation"));
            });
            if (!known) {
                return FakeAnswer::refused(422, "The selected reason is invalid.");
            }
            if (refund) {
                // One recorded payment is enough, even if the order is not fully paid. isClosed()
                // would not do here, as it would also turn away completed orders.
                if (order->payments.empty() || order->status == QLatin1String("refunded")) {
                    return FakeAnswer::refused(422, "Only a paid order can be refunded.");
                }
                order->status = QStringLiteral("refunded");
            } else {
                // A completed order cannot be cancelled; repeating a cancellation is refused too.
                if (isClosed(order->status)) {
                    return FakeAnswer::refused(422, "This order can no longer be cancelled.");
                }
                order->status = QStringLiteral("cancelled");
            }
            return FakeAnswer::wrapped(200, rowOf(*order));
        });
    }
    on("GET", QStringLiteral("reasons"), [this](const RecordedRequest &) {
        Json data = Json::array();
        for (const Json &reason : reasons) {
            data.push_back(reason);
        }
        // Taken before data is moved into the answer, after which its size could no longer be
        // relied on.
        const qint64 total = qint64(data.size());
        return FakeAnswer::wrapped(200, Json{{"data", std::move(data)},
                                 {"pagination", {{"current_page", 1}, {"last_page", 1}, {"total", total}}}});
    });
}

// Nothing here is stored: the payment status and the allow flags follow from the order's status,
// payments, cart and due at the time of the call, so a row fetched earlier does not change with
// the order.
Json FakeOrdersCloud::rowOf(const FakeRegisterCloud::Order &order) const
{
    const Json map = registers_.orderMap(order);
    const double due = registers_.dueOf(order);
    const QString status = order.status;
    const QString type = jsonTextOf(map["type"], "id");
    Json typeMap = map["type"];
    typeMap["color"] = typeColour(type);
    const bool paid = due <= 0;
    // The due is tested before the payments, so an order with nothing due is paid even without a
    // payment. A due of 30 gives unpaid with no payments and partially_paid with one.
    Json payment = paid ? Json{{"id", "paid"}, {"name", "Paid"}, {"color", "#2ECC71"}}
                   : order.payments.empty() ? Json{{"id", "unpaid"}, {"name", "Unpaid"}, {"color", "#E74C3C"}}
                                            : Json{{"id", "partially_paid"}, {"name", "Partially paid"}, {"color", "#B7791F"}};
    // Editing needs an open order with no payment and a cart. A refund needs a payment and a
    // status other than refunded or cancelled.
    Json row{{"id", order.id},
             {"reference_no", map["reference_no"]},
             {"order_number", map["order_number"]},
             {"type", std::move(typeMap)},
             {"status", orderStatusMap(status)},
             {"payment_status", std::move(payment)},
             {"total", map["total"]},
             {"due_amount", registers_.money(due)},
             {"allow_edit", !isClosed(status) && order.payments.empty() && !order.cart.is_null()},
             {"allow_cancel", !isClosed(status)},
             {"allow_refund", !order.payments.empty() && status != QLatin1String("refunded") && status != QLatin1String("cancelled")},
             {"allow_update_status", !nextOrderStatus(status).isEmpty()}};
    const QString next = nextOrderStatus(status);
    // The key is left out, not sent empty, when there is no next step.
    if (!next.isEmpty()) {
        row["next_status"] = orderStatusMap(next);
    }
    const QString created = order.createdAt;
    // Cuts by position: "2026-05-01 14:30" gives the date "2026-05-01" and the time "14:30".
    // Shorter text leaves out both keys.
    if (created.size() >= 16) {
        row["date"] = created.left(10).toStdString();
        row["time"] = created.mid(11, 5).toStdString();
    }
    if (const Json *customer = jsonValue(map, "customer"); customer && customer->is_object()) {
        row["customer_name"] = jsonTextOf(*customer, "name").toStdString();
    }
    // A row names its table.
    if (const Json table = registers_.tableOf(order); !table.is_null()) {
        row["table"] = Json{{"name", table.value("name", Json())}};
    }
    return row;
}

// Shared by the three lists: keep picks the statuses, branchKey names the query key of the branch,
// and the type filter and paging are the same for all.
FakeAnswer FakeOrdersCloud::list(const RecordedRequest &request, const std::function<bool(const QString &)> &keep,
                                 const char *branchKey) const
{
    const QString branch = queryOf(request, QString::fromLatin1(branchKey));
    // filters[type] wins; plain type is read only when that is empty.
    QString type = queryOf(request, QStringLiteral("filters[type]"));
    if (type.isEmpty()) {
        type = queryOf(request, QStringLiteral("type"));
    }
    std::vector<const FakeRegisterCloud::Order *> kept;
    for (const auto &[id, order] : registers_.orders_) {
        if (!keep(order.status)) {
            continue;
        }
        // An order whose body has no branch_id passes any branch filter. The type filter below has
        // no such exception.
        if (!branch.isEmpty() && order.body.contains("branch_id") && jsonTextOf(order.body, "branch_id") != branch) {
            continue;
        }
        if (!type.isEmpty() && jsonTextOf(order.body, "type") != type) {
            continue;
        }
        kept.push_back(&order);
    }
    // Gives newest first only if orders_ is walked by rising id, the order in which addOrder()
    // hands ids out.
    std::reverse(kept.begin(), kept.end()); // newest first
    const qint64 total = qint64(kept.size());
    const std::optional<qint64> perPage = parseWholeNumber(queryOf(request, QStringLiteral("per_page")));
    // Without a usable per_page, one page holds everything. The minimum of 1 keeps the division
    // for the last page valid when no order matches.
    const qint64 size = perPage && *perPage > 0 ? *perPage : std::max<qint64>(total, 1);
    const qint64 page = std::max<qint64>(1, parseWholeNumber(queryOf(request, QStringLiteral("page"))).value_or(1));
    Json data = Json::array();
    // With 7 orders at 3 per page, page 3 runs from index 6 up to 7 and holds one row. A page past
    // the end gives no rows but is still reported as current_page.
    for (qint64 i = (page - 1) * size; i < std::min(total, page * size); ++i) {
        data.push_back(rowOf(*kept[std::size_t(i)]));
    }
    const qint64 lastPage = std::max<qint64>(1, (total + size - 1) / size);
    return FakeAnswer::wrapped(200, Json{{"data", std::move(data)},
                             {"pagination", {{"current_page", page}, {"last_page", lastPage}, {"per_page", size}, {"total", total}}}});
}

// Builds an order from plain lines and stores it in the register, where the routes find it. The
// cart, body and payments must be filled in before the due is asked for, and the body must be
// complete before it is moved into the order.
qint64 FakeOrdersCloud::addOrder(Json body, const Json &lines, const std::vector<Json> &payments)
{
    FakeRegisterCloud &r = registers_;
    FakeRegisterCloud::Order order;
    order.id = r.nextOrder_++;
    Json items = Json::array();
    double sum = 0;
    qint64 line = 0;
    // Anything but an array counts as no lines, which gives an empty cart with a sum of 0.
    for (const Json &entry : lines.is_array() ? lines : Json::array()) {
        const double qty = jsonNumber(entry.value("quantity", Json(1))).value_or(1);
        const double unit = jsonNumber(entry.value("unit_price", Json(0))).value_or(0);
        // A total given on the line wins over the product: quantity 2 at 5 with a total of 9 adds
        // 9, and without it 10. A missing quantity counts as 1, a missing price as 0.
        const double lineTotal = jsonNumber(entry.value("total", Json(qty * unit))).value_or(qty * unit);
        sum += lineTotal;
        // The order id is part of the line id, so lines of different orders do not clash: order 12
        // gets P12-1, P12-2 and so on.
        items.push_back(Json{{"id", "P" + std::to_string(order.id) + "-" + std::to_string(++line)},
                             {"item", {{"id", 0}, {"name", entry.value("name", Json(""))}}},
                             {"qty", qty},
                             {"unitPrice", r.money(unit)},
                             {"total", r.money(lineTotal)}});
    }
    order.cart = Json{{"items", std::move(items)}, {"subTotal", r.money(sum)}, {"total", r.money(sum)}};
    // A sale sold offline names no session: the cloud counts it into the session that was open
    // on its branch's register when it was sold.
    if (!jsonValue(body, "session_id") && jsonValue(body, "branch_id")) {
        // The date must have exactly this form, seconds included; otherwise no session is looked
        // up and the body stays without one.
        const QDateTime sold = QDateTime::fromString(jsonTextOf(body, "order_date"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const std::optional<qint64> branch = jsonWhole(body["branch_id"]);
        if (sold.isValid() && branch) {
            // If no session was open at that time, session_id is left out.
            if (const std::optional<qint64> session = r.sessionOpenAt(*branch, sold)) {
                body["session_id"] = *session;
            }
        }
    }
    order.body = std::move(body);
    order.payments = payments;
    order.createdAt = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    // An order with nothing due but no payment keeps its starting status, though its row says
    // paid.
    if (r.dueOf(order) <= 0 && !payments.empty()) {
        order.status = QStringLiteral("completed");
    }
    const QString uuid = jsonTextOf(order.body, "uuid");
    // Blank uuids are not indexed, as such orders would all share one entry. A uuid used again
    // points to the newer order.
    if (!uuid.isEmpty()) {
        r.orderUuids_[uuid] = order.id;
    }
    r.orders_[order.id] = order;
    return order.id;
}

// Sets the status directly, with none of the routes' checks, so a test can put an order in any
// state. An unknown id is ignored.
void FakeOrdersCloud::setStatus(qint64 orderId, const QString &status)
{
    const auto found = registers_.orders_.find(orderId);
    if (found != registers_.orders_.end()) {
        found->second.status = status;
    }
}

// Empty for an unknown order.
QString FakeOrdersCloud::statusOf(qint64 orderId) const
{
    const auto found = registers_.orders_.find(orderId);
    return found == registers_.orders_.end() ? QString() : found->second.status;
}

// The same row the lists give, or null for an unknown order.
Json FakeOrdersCloud::row(qint64 orderId) const
{
    const auto found = registers_.orders_.find(orderId);
    return found == registers_.orders_.end() ? Json() : rowOf(found->second);
}

} // namespace corvane::test
