// The order routes of the edge: tablets hand orders and rounds to the edge, read them back, edit
// an order while it is still local, and queue or push it. Every answer comes from the order
// store, so tablets keep taking orders while the cloud is out of reach; the cloud is asked only
// whether a confirmed order still holds its table, and by a push.

#include "edge/edge_server.h"

#include "core/diagnostics.h"
#include "edge/edge_cloud_source.h"
#include "edge/edge_paths.h"
#include "edge/edge_queue.h"

#include <QPointer>
#include <QRandomGenerator>

namespace corvane {

namespace {
const QByteArray kOrderRoutesBase = "/edge/v1/orders";

Json orderRouteError(const char *code)
{
    return Json{{"error", code}};
}

// The flag is added to the order's own wire fields at the top level, so a tablet reads these
// answers like a plain order.
Json orderWithFlag(const EdgeOrder &order, const char *key, Json value)
{
    Json json = order.toWireJson();
    json[key] = std::move(value);
    return json;
}

// The body's uuid: none when absent or null (the edge makes one); throws when it is no uuid.
std::optional<QString> orderRouteUuid(const Json &body)
{
    const Json *value = jsonFind(body, "uuid");
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    const QString uuid = value->is_string() ? toQString(value->get<std::string>()) : QString();
    if (!EdgeOrder::isValidUuid(uuid)) {
        throw EdgeOrderInvalid(QStringLiteral("uuid"), QStringLiteral("must be a uuid"));
    }
    return uuid;
}

// A table's status as the cloud lists it: text, or the "id" of a status object.
QString orderRouteTableStatus(const Json &row)
{
    const Json *status = jsonFind(row, "status");
    if (status && status->is_object()) {
        return jsonTextOf(*status, "id");
    }
    return status && !status->is_null() ? jsonText(*status) : QString();
}

bool orderRouteSameId(const Json &row, qint64 tableId)
{
    const Json *id = jsonFind(row, "id");
    if (!id) {
        return false;
    }
    if (id->is_number_integer()) {
        return id->get<qint64>() == tableId;
    }
    // Accepts an id written as 7.0 for table 7. An id given as text never matches, which leaves
    // the table held in cloudStillHoldsTable.
    return id->is_number_float() && id->get<double>() == double(tableId);
}
} // namespace

// Makes a random version 4 UUID in lower-case 8-4-4-4-12 form, 36 characters long.
QString EdgeServer::mintUuid()
{
    quint8 bytes[16];
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes), 4);
    // The upper four bits of byte 6 become the version and the top two bits of byte 8 the variant:
    // 0xAB turns into 0x4B, and 0xFF into 0xBF.
    bytes[6] = quint8((bytes[6] & 0x0F) + 0x40);
    bytes[8] = quint8((bytes[8] & 0x3F) + 0x80);
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(bytes), 16).toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
                               + hex.mid(20, 12));
}

QList<Json> EdgeServer::tableRows(const Json &data)
{
    QList<Json> rows;
    if (!data.is_object()) {
        return rows;
    }
    const Json *list = jsonFind(data, "data");
    // "tables" is tried only when "data" is absent or null. A "data" of another kind, such as
    // text, gives no rows even if "tables" is a list.
    if (!list || list->is_null()) {
        list = jsonFind(data, "tables");
    }
    if (!list || !list->is_array()) {
        return rows;
    }
    for (const Json &row : *list) {
        if (row.is_object()) {
            rows.append(row);
        }
    }
    return rows;
}

// Answers false only when the cloud lists the table without an order and with a status other than
// occupied or reserved. A missing snapshot or a table that is not listed leaves the answer true.
// The branch and clients are taken by value, so the coroutine owns them while it waits.
QCoro::Task<bool> EdgeServer::cloudStillHoldsTable(EdgeBranchConfig branch, EdgeCloudClients clients, qint64 tableId)
{
    EdgeCloudSource source(branch, clients);
    bool held = true;
    try {
        const auto snapshot = co_await source.fetch(QStringLiteral("tables"));
        if (snapshot) {
            for (const Json &row : tableRows(snapshot->data)) {
                if (!orderRouteSameId(row, tableId)) {
                    continue;
                }
                const Json *order = jsonFind(row, "order");
                const QString status = orderRouteTableStatus(row);
                held = (order && !order->is_null()) || status == QLatin1String("occupied")
                    || status == QLatin1String("reserved");
                break;
            }
        }
    } catch (...) {
        // Any doubt keeps the table held.
        held = true;
    }
    source.close();
    co_return held;
}

// The session is resolved together with the device id, not by its token alone. Without a usable
// session the result is none, and the request goes on without an acting user instead of being
// refused.
std::optional<qint64> EdgeServer::actingUser(const HttpJob &job, const EdgeDevice &device) const
{
    const auto token = job.header("x-staff-session");
    if (!token || token->isEmpty() || !stores_.staff) {
        return std::nullopt;
    }
    const auto session = stores_.staff->resolve(QString::fromUtf8(*token), device.deviceId);
    return session ? std::optional<qint64>(session->user.id) : std::nullopt;
}

// Dereferences the order store and the branch, so it may only be called after handleOrders has
// checked both. The factory captures its own copy of the clients and so does not reach back into
// this server.
EdgeQueue EdgeServer::orderQueue()
{
    const EdgeCloudClients clients = stores_.clients;
    return EdgeQueue(
        *stores_.orders, QPointer<QObject>(this), *branch_,
        [clients](const EdgeBranchConfig &config) { return std::make_unique<EdgeCloudOrders>(config, clients); },
        [] { return now(); });
}

// Picks the route from the method and path, and gathers the validation errors of all the order
// routes in one place. The job and device are taken by value because they must outlive the awaits
// below.
QCoro::Task<> EdgeServer::handleOrders(HttpJob job, EdgeDevice device)
{
    if (!branch_ || !stores_.orders) {
        write(job, 409, orderRouteError("not_configured"));
        co_return;
    }
    EdgeOrderStore &store = *stores_.orders;
    try {
        if (job.rawPath == kOrderRoutesBase && job.method == "GET") {
            Json orders = Json::array();
            for (const EdgeOrder &order : store.orders()) {
                orders.push_back(order.toWireJson());
            }
            write(job, 200, Json{{"branch_id", store.branchId()}, {"orders", std::move(orders)}});
            co_return;
        }
        if (job.rawPath == kOrderRoutesBase && job.method == "POST") {
            // Nothing here may touch the server after this await, since createOrder also returns
            // when the server was destroyed meanwhile.
            co_await createOrder(job, device);
            co_return;
        }
        QList<QByteArray> segments;
        // mid cuts by length and does not check the prefix, so the caller must send only paths
        // under the base. Empty parts are skipped: a rest of "/abc/queue/" gives "abc" and
        // "queue".
        for (const QByteArray &segment : job.rawPath.mid(kOrderRoutesBase.size()).split('/')) {
            if (!segment.isEmpty()) {
                segments.append(segment);
            }
        }
        if (segments.isEmpty() || segments.size() > 2) {
            write(job, 404, orderRouteError("not_found"));
            co_return;
        }
        // Decoded after the split, so an escaped slash stays inside the id and does not make
        // another segment.
        const QString uuid = QString::fromUtf8(QByteArray::fromPercentEncoding(segments[0]));
        const QByteArray word = segments.size() == 2 ? segments[1] : QByteArray();
        // Handled before the lookup because a round may name a parent that this store does not
        // hold; the routes below answer 404 for such an order.
        if (job.method == "POST" && word == "rounds") {
            createRound(job, uuid, device);
            co_return;
        }
        const auto order = store.find(uuid);
        if (!order) {
            write(job, 404, Json{{"error", "unknown_order"}, {"uuid", uuid.toStdString()}});
            co_return;
        }
        if (job.method == "GET" && word.isEmpty()) {
            write(job, 200, order->toWireJson());
        } else if (job.method == "PUT" && word.isEmpty()) {
            updateOrder(job, *order);
        } else if (job.method == "POST" && word == "push") {
            co_await pushOrder(job, *order);
        } else if (job.method == "POST" && word == "queue") {
            const EdgeOrder queued = store.enqueue(*order, now());
            // order was read before the enqueue and still shows the earlier state: queueing a
            // local order gives false, repeating the call gives true.
            write(job, 200, orderWithFlag(queued, "duplicate", order->state != EdgeOrderSyncState::local));
        } else {
            write(job, 404, orderRouteError("not_found"));
        }
    } catch (const EdgeOrderInvalid &invalid) {
        // Exceptions from the awaited createOrder arrive here as well; those of other types pass
        // on to the caller.
        write(job, 422, invalid.toJson());
    }
}

QCoro::Task<> EdgeServer::createOrder(HttpJob job, EdgeDevice device)
{
    EdgeOrderStore &store = *stores_.orders;
    const auto body = readJson(job);
    if (!body) {
        write(job, 400, orderRouteError("invalid_body"));
        co_return;
    }
    const QString uuid = orderRouteUuid(*body).value_or(mintUuid());
    // The uuid makes a repeated request harmless: the stored order comes back with 200 and the
    // rest of the body is not looked at. A body without a uuid gets a fresh one, so repeating it
    // is a new order.
    if (const auto existing = store.find(uuid)) {
        write(job, 200, orderWithFlag(*existing, "duplicate", true));
        co_return;
    }
    const EdgeOrder order = EdgeOrder::fromRequest(*body, branch_->branchId, now(), uuid, actingUser(job, device));
    // The server can be destroyed while the cloud is asked. The guard is tested right after the
    // await, before the store, a member or the job's answer is touched.
    const QPointer<EdgeServer> self(this);
    if (order.tableId) {
        const qint64 table = *order.tableId;
        // A confirmed order keeps its table until the cloud shows the table free; the cloud is
        // asked once, and every confirmed holder it has let go of is retired.
        std::optional<bool> cloudHolds;
        // With two confirmed holders on a table the cloud shows free, the first pass asks and
        // retires one, the second reuses the answer for the other, and the third finds none. The
        // loop relies on retire taking the order out of this lookup. A holder in any other state
        // is refused with 409.
        while (const auto holder = store.activeOrderForTable(table)) {
            if (holder->state == EdgeOrderSyncState::confirmed) {
                if (!cloudHolds) {
                    cloudHolds = co_await cloudStillHoldsTable(*branch_, stores_.clients, table);
                    if (!self) {
                        co_return;
                    }
                }
                if (!*cloudHolds) {
                    store.retire(*holder);
                    Diagnostics::note(QStringLiteral("edge: retired stale table claim on %1 from %2")
                                          .arg(table)
                                          .arg(holder->uuid));
                    continue;
                }
            }
            write(job, 409,
                  Json{{"error", "table_has_active_order"}, {"table_id", table}, {"uuid", holder->uuid.toStdString()}});
            co_return;
        }
    }
    // There is no await between the last look for a holder and this save, so no other request on
    // this thread can take the table in between.
    const EdgeOrder saved = store.save(order);
    Diagnostics::note(QStringLiteral("edge: order %1 accepted locally").arg(saved.uuid));
    write(job, 201, saved.toWireJson());
}

// Stores a follow-up round as an order of its own that refers to its parent. Unlike createOrder it
// does not ask whether the table is taken, so it never waits on the cloud.
void EdgeServer::createRound(const HttpJob &job, const QString &parentUuid, const EdgeDevice &device)
{
    EdgeOrderStore &store = *stores_.orders;
    const auto body = readJson(job);
    if (!body) {
        write(job, 400, orderRouteError("invalid_body"));
        return;
    }
    // A parent known here must be confirmed first; one that is still local, for example, gives 409
    // with its state. An unknown parent is let through.
    if (const auto parent = store.find(parentUuid); parent && parent->state != EdgeOrderSyncState::confirmed) {
        write(job, 409,
              Json{{"error", "parent_in_transit"},
                   {"uuid", parentUuid.toStdString()},
                   {"state", edgeOrderSyncStateName(parent->state).toStdString()}});
        return;
    }
    const QString uuid = orderRouteUuid(*body).value_or(mintUuid());
    if (const auto existing = store.find(uuid)) {
        write(job, 200, orderWithFlag(*existing, "duplicate", true));
        return;
    }
    const EdgeOrder round =
        EdgeOrder::roundFromRequest(*body, actingUser(job, device), branch_->branchId, now(), parentUuid, uuid);
    const EdgeOrder saved = store.save(round);
    Diagnostics::note(QStringLiteral("edge: round %1 for order %2 accepted locally").arg(saved.uuid, parentUuid));
    write(job, 201, saved.toWireJson());
}

// Parses the body as a whole order, then copies only the editable fields onto the stored one, so
// uuid, type and placing time stay as they were.
void EdgeServer::updateOrder(const HttpJob &job, const EdgeOrder &order)
{
    EdgeOrderStore &store = *stores_.orders;
    if (order.state != EdgeOrderSyncState::local) {
        write(job, 409,
              Json{{"error", "order_not_editable"},
                   {"state", edgeOrderSyncStateName(order.state).toStdString()},
                   {"uuid", order.uuid.toStdString()}});
        return;
    }
    const auto body = readJson(job);
    if (!body) {
        write(job, 400, orderRouteError("invalid_body"));
        return;
    }
    Json copy = *body;
    if (const Json *type = jsonFind(copy, "type"); !type || type->is_null()) {
        copy["type"] = order.type.toStdString();
    }
    // Replaces whatever time the body carries, so the parse works from the stored placing time.
    copy["placed_at"] = edgeTimeText(order.placedAt).toStdString();
    const EdgeOrder edited = EdgeOrder::fromRequest(copy, store.branchId(), now(), order.uuid, std::nullopt);
    // Checked only when the table changes: staying at table 5 asks nothing, moving to 7 looks for
    // a holder. The cloud is not consulted, so even a confirmed holder blocks the move.
    if (edited.tableId && edited.tableId != order.tableId) {
        const auto holder = store.activeOrderForTable(*edited.tableId);
        if (holder && holder->uuid.compare(order.uuid, Qt::CaseInsensitive) != 0) {
            write(job, 409,
                  Json{{"error", "table_has_active_order"},
                       {"table_id", *edited.tableId},
                       {"uuid", holder->uuid.toStdString()}});
            return;
        }
    }
    EdgeOrder updated = order;
    updated.items = edited.items;
    updated.tableId = edited.tableId;
    // Items, table and submit action are replaced outright, but a waiter, guest count or note
    // missing from the edit keeps its stored value.
    if (edited.waiterId) {
        updated.waiterId = edited.waiterId;
    }
    if (edited.guestCount) {
        updated.guestCount = edited.guestCount;
    }
    if (edited.notes) {
        updated.notes = edited.notes;
    }
    updated.submitAction = edited.submitAction;
    updated.revision = order.revision + 1;
    write(job, 200, store.save(updated).toWireJson());
}

QCoro::Task<> EdgeServer::pushOrder(HttpJob job, EdgeOrder order)
{
    EdgeOrderStore &store = *stores_.orders;
    // Comes before the credential check, so repeating the push of a confirmed order succeeds even
    // on a branch that cannot push.
    if (order.state == EdgeOrderSyncState::confirmed) {
        write(job, 200, orderWithFlag(order, "duplicate", true));
        co_return;
    }
    if (!branch_->canPushOrders()) {
        write(job, 409, Json{{"error", "no_edge_credential"}, {"uuid", order.uuid.toStdString()}});
        co_return;
    }
    const QPointer<EdgeServer> self(this);
    EdgeQueue queue = orderQueue();
    co_await queue.pushOne(order.uuid);
    if (!self) {
        co_return;
    }
    // pushOne works by uuid and this copy is from before the await, so the outcome is read from
    // the store; the copy serves only if the order is gone.
    const EdgeOrder pushed = store.find(order.uuid).value_or(order);
    switch (pushed.state) {
    case EdgeOrderSyncState::confirmed:
    // A rejection is also a finished push and answers 200, so the tablet must read the state in
    // the body.
    case EdgeOrderSyncState::rejected:
        write(job, 200, pushed.toWireJson());
        break;
    case EdgeOrderSyncState::blocked:
        write(job, 409, orderWithFlag(pushed, "error", "edge_blocked"));
        break;
    // Any other state means the push has not settled the order; 503 goes out with the order as it
    // now stands.
    default:
        write(job, 503, orderWithFlag(pushed, "error", "cloud_unavailable"));
        break;
    }
}

} // namespace corvane
