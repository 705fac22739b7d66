#pragma once

// What the tenant's cloud serves to an edge server: the back-office reads the edge makes with the
// branch configuration's cloud token (the branch's tables and the categories; the products and
// printers are the sample's own routes), and the edge routes it makes with its edge token alone
// (X-Edge-Token names the installation and so the branch). Every answer is wrapped as
// {"body": ...}. The state lives behind a shared pointer, so the routes keep working when the
// object is gone.
//
// Routes it answers (paths after the API root):
//   GET tables?branch_id&filters[branch_id]    {"data": the branch's tables}  (cloud token)
//   GET sync/categories                        {"data": the categories}       (cloud token)
//   GET edge/menu                              the menu of the edge's branch   (edge token)
//   GET edge/waiters                           the waiters                     (edge token)
//   GET edge/sessions                          {"sessions": [{session_id, register_id,
//                                              register_name}]} of the branch (edge token)
//   GET edge/tables/<id>/active-order          the order on the table, or 404 {"message"}
//   POST edge/orders {uuid, ...}                an order of the edge's branch: 201 {order_id,
//                                              reference_no, total}; a uuid seen before answers
//                                              200 with the same body
//   POST edge/orders/<uuid>/rounds {round_uuid, ...}   a round added to that order (409 when
//                                              the order is unknown); a round_uuid seen before
//                                              answers 200 with the same body
// An unknown or missing edge token is answered 401 {"message"}; the cloud token is checked by the
// guard the owner gives.

#include "core/json.h"
#include "support/fake_cloud.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvane::test {

class FakeEdgeCloud {
public:
    using Guard = std::function<FakeCloud::Responder(FakeCloud::Responder)>;

    // `cloudTokenGuard` wraps the reads made with the cloud token.
    explicit FakeEdgeCloud(FakeCloud &cloud, Guard cloudTokenGuard = {});

    // An installation's edge token and the branch it serves.
    void addEdge(const QString &edgeToken, qint64 branchId);
    // The branch's tables as the cloud lists them, live.
    void setTables(std::function<Json(qint64 branchId)> tables);
    void setCategories(Json categories);
    void setMenu(std::function<Json(qint64 branchId)> menu);
    void setWaiters(Json waiters);
    // The open register sessions of a branch, live: [{session_id, register_id, register_name}].
    void setSessions(std::function<Json(qint64 branchId)> sessions);
    // The order on a table of the branch, or none.
    void setActiveOrder(std::function<std::optional<Json>(qint64 branchId, qint64 tableId)> order);
    // Takes a pushed order (once per uuid) and gives the answer's body.
    void setOrderTaker(std::function<Json(qint64 branchId, const Json &order)> taker);
    // Takes a round of the order the first push of `parentUuid` made (once per round uuid) and
    // gives the answer's body.
    void setRoundTaker(std::function<Json(const Json &parentAnswer, const Json &round)> taker);
    // The orders pushed, each once: uuid -> the body answered.
    const std::map<QString, Json> &pushedOrders() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
