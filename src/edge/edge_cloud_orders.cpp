/*
 * Sends one order to the cloud and sorts the answer into an EdgePushResult. An order with a parent
 * uuid is a round: push gives it the roundPath address and the smaller roundBody payload, while
 * other orders get the fixed path and body. The outcome starts as unavailable, so each early exit
 * or unlisted status leaves the order to be tried again. Just the branches that recognise an
 * answer change it.
 */
#include "edge/edge_cloud_orders.h"

#include "core/diagnostics.h"
#include "edge/edge_paths.h"

#include <QUrl>

namespace corvane {

namespace {
template <typename T>
void putPushOptional(Json &json, const char *key, const std::optional<T> &value)
{
    if (value) {
        // The Json type takes std::string, not QString, so text is converted first. The test is
        // made at compile time, which keeps the plain assignment from being compiled for QString.
        if constexpr (std::is_same_v<T, QString>) {
            json[key] = value->toStdString();
        } else {
            json[key] = *value;
        }
    }
}

Json pushItems(const EdgeOrder &order)
{
    // Starting from an explicit array makes an order without items send [] instead of null.
    Json items = Json::array();
    for (const EdgeOrderItem &item : order.items) {
        items.push_back(item.toJson());
    }
    return items;
}
} // namespace

EdgeCloudOrders::EdgeCloudOrders(const EdgeBranchConfig &config, const EdgeCloudClients &clients)
    : config_(config), client_(clients.orders(config))
{
}

void EdgeCloudOrders::close()
{
    client_->close();
}

Json EdgeCloudOrders::body(const EdgeOrder &order) const
{
    Json json{{"uuid", order.uuid.toStdString()}};
    putPushOptional(json, "register_id", config_.registerId);
    json["type"] = order.type.toStdString();
    json["submit_action"] = order.submitAction.toStdString();
    json["placed_at"] = edgeTimeText(order.placedAt).toStdString();
    putPushOptional(json, "table_id", order.tableId);
    putPushOptional(json, "waiter_id", order.waiterId);
    putPushOptional(json, "acting_user_id", order.actingUserId);
    putPushOptional(json, "guest_count", order.guestCount);
    putPushOptional(json, "notes", order.notes);
    json["items"] = pushItems(order);
    return json;
}

Json EdgeCloudOrders::roundBody(const EdgeOrder &order)
{
    Json json{{"round_uuid", order.uuid.toStdString()}};
    // A round without a table sends table_id as null, whereas body leaves the key out.
    json["table_id"] = order.tableId ? Json(*order.tableId) : Json();
    putPushOptional(json, "waiter_id", order.waiterId);
    putPushOptional(json, "acting_user_id", order.actingUserId);
    json["items"] = pushItems(order);
    return json;
}

// As an example, the parent uuid "a/../b" becomes "/edge/orders/a%2F%2E%2E%2Fb/rounds", still a
// single segment.
QString EdgeCloudOrders::roundPath(const QString &parentUuid)
{
    // QUrl leaves "-", ".", "_" and "~" as they are; "." is encoded too.
    const QByteArray segment = QUrl::toPercentEncoding(parentUuid, QByteArray(), QByteArray("."));
    return QStringLiteral("/edge/orders/") + QString::fromLatin1(segment) + QStringLiteral("/rounds");
}

// The order is taken by value because the coroutine reads it again after the await, when the
// caller's object may be gone.
QCoro::Task<EdgePushResult> EdgeCloudOrders::push(EdgeOrder order)
{
    EdgePushResult result;
    const bool round = order.parentUuid.has_value();
    const QString path = round ? roundPath(*order.parentUuid) : QStringLiteral("/edge/orders");
    const Json payload = round ? roundBody(order) : body(order);
    const EdgeCloudAnswer answer = co_await client_->send("POST", path, Json(), payload);
    const QString uuid = order.uuid;
    if (!answer.reached) {
        Diagnostics::note(QStringLiteral("edge: order %1 push unavailable (%2)").arg(uuid, answer.failureKind));
        result.message = answer.failureKind;
        co_return result;
    }
    const int status = answer.status;
    const Json data = answer.data.is_object() ? answer.data : Json::object();
    if (status == 200 || status == 201) {
        const Json *confirmed = jsonFind(data, "body");
        // A success status alone does not confirm the order. Without a "body" object the outcome
        // stays unavailable, and status stays empty too.
        if (!confirmed || !confirmed->is_object()) {
            Diagnostics::note(QStringLiteral("edge: order %1 pushed but the response had no body").arg(uuid));
            co_return result;
        }
        result.outcome = EdgePushOutcome::confirmed;
        // An order_id that is missing or not an integer leaves orderId empty, but the order still
        // counts as confirmed.
        if (const Json *id = jsonFind(*confirmed, "order_id"); id && id->is_number_integer()) {
            result.orderId = id->get<qint64>();
        }
        result.referenceNo = jsonOptString(*confirmed, "reference_no");
        if (const Json *total = jsonFind(*confirmed, "total"); total && total->is_object()) {
            result.total = *total;
        }
        result.status = status;
        co_return result;
    }
    result.status = status;
    result.message = jsonOptString(data, "message");
    // A 409 rejects a round only; for a plain order it falls through to the last branch and the
    // order is kept.
    if (status == 400 || status == 422 || (status == 409 && round)) {
        Diagnostics::note(QStringLiteral("edge: order %1 refused by the cloud (%2)").arg(uuid).arg(status));
        result.outcome = EdgePushOutcome::rejected;
    } else if (status == 401 || status == 403 || status == 404) {
        Diagnostics::note(QStringLiteral("edge: order %1 blocked by the installation (%2)").arg(uuid).arg(status));
        result.outcome = EdgePushOutcome::blocked;
    } else {
        // A 500, for example, ends here: status and message are filled in, while the outcome keeps
        // its unavailable default.
        Diagnostics::note(QStringLiteral("edge: order %1 push failed with %2 — keeping it").arg(uuid).arg(status));
    }
    co_return result;
}

} // namespace corvane
