/*
 * Answers an edge server's reads and takes its orders and rounds. Each route looks into one shared
 * State at the time of the request, so data and callbacks can be set after the routes are
 * installed. Edge routes pass through forEdge, which turns the token into a branch; the two
 * back-office reads pass through the given guard instead. Pushed orders and rounds are remembered
 * by uuid, and a round is accepted only once its order is known.
 */
#include "support/fake_edge_cloud.h"

#include <QRegularExpression>
#include <QUrl>

#include <map>

namespace corvane::test {

// Any callback may be unset: the reads then give an empty list or object, the active order is
// answered 404, and a pushed order gets an empty object.
struct FakeEdgeCloud::State {
    std::map<QString, qint64> edges; // edge token -> branch
    std::function<Json(qint64)> tables;
    Json categories = Json::array();
    std::function<Json(qint64)> menu;
    Json waiters = Json::array();
    std::function<Json(qint64)> sessions;
    std::function<std::optional<Json>(qint64, qint64)> activeOrder;
    std::function<Json(qint64, const Json &)> takeOrder;
    std::function<Json(const Json &, const Json &)> takeRound;
    std::map<QString, Json> orders; // uuid -> answer body
    std::map<QString, Json> rounds; // round uuid -> answer body
};

namespace {
// The route for the installation the request's edge token names.
FakeCloud::Responder forEdge(std::shared_ptr<FakeEdgeCloud::State> state,
                             std::function<FakeAnswer(const RecordedRequest &, qint64 branchId)> route)
{
    // The returned responder owns the state and the route, as it runs long after forEdge has
    // returned. The token is looked up on each request, so an edge added later is recognised. An
    // empty token is refused before the map's entry counts.
    return [state = std::move(state), route = std::move(route)](const RecordedRequest &request) {
        const QString token = QString::fromUtf8(request.header("x-edge-token").value_or(QByteArray()));
        const auto found = state->edges.find(token);
        if (token.isEmpty() || found == state->edges.end()) {
            return FakeAnswer::refused(401, "Unknown edge");
        }
        return route(request, found->second);
    };
}
} // namespace

FakeEdgeCloud::FakeEdgeCloud(FakeCloud &cloud, Guard cloudTokenGuard) : state_(std::make_shared<State>())
{
    const std::shared_ptr<State> state = state_;
    // The guard is held by reference, which is enough because guarded is called only while the
    // constructor runs. Without a guard the route is installed as it is.
    const auto guarded = [&cloudTokenGuard](FakeCloud::Responder route) {
        return cloudTokenGuard ? cloudTokenGuard(std::move(route)) : route;
    };
    cloud.on("GET", QStringLiteral("tables"), guarded([state](const RecordedRequest &request) {
                 // A branch_id that is not a number becomes 0, and the callback is asked for
                 // branch 0.
                 const qint64 branch = request.queryValue(QStringLiteral("branch_id")).toLongLong();
                 return FakeAnswer::wrapped(Json{{"data", state->tables ? state->tables(branch) : Json::array()}});
             }));
    cloud.on("GET", QStringLiteral("sync/categories"), guarded([state](const RecordedRequest &) {
                 return FakeAnswer::wrapped(Json{{"data", state->categories}});
             }));
    cloud.on("GET", QStringLiteral("edge/menu"), forEdge(state, [state](const RecordedRequest &, qint64 branch) {
                 return FakeAnswer::wrapped(state->menu ? state->menu(branch) : Json::object());
             }));
    cloud.on("GET", QStringLiteral("edge/waiters"), forEdge(state, [state](const RecordedRequest &, qint64) {
                 return FakeAnswer::wrapped(state->waiters);
             }));
    cloud.on("GET", QStringLiteral("edge/sessions"), forEdge(state, [state](const RecordedRequest &, qint64 branch) {
                 return FakeAnswer::wrapped(Json{{"sessions", state->sessions ? state->sessions(branch) : Json::array()}});
             }));
    // Static, because the handler uses the pattern without capturing it and runs after the
    // constructor has returned.
    static const QRegularExpression activeOrder(QStringLiteral("^edge/tables/([0-9]+)/active-order$"));
    cloud.onRegex("GET", activeOrder, forEdge(state, [state](const RecordedRequest &request, qint64 branch) {
                      // The path edge/tables/12/active-order gives table 12. The pattern lets only
                      // digits through.
                      const qint64 table = activeOrder.match(QString::fromUtf8(request.apiPath)).captured(1).toLongLong();
                      const std::optional<Json> order = state->activeOrder ? state->activeOrder(branch, table) : std::nullopt;
                      return order ? FakeAnswer::wrapped(*order) : FakeAnswer::refused(404, "No active order on this table");
                  }));
    cloud.on("POST", QStringLiteral("edge/orders"), forEdge(state, [state](const RecordedRequest &request, qint64 branch) {
                 const Json order = request.json();
                 const QString uuid = jsonTextOf(order, "uuid");
                 if (uuid.isEmpty() || !order.contains("items")) {
                     return FakeAnswer::refused(422, "The given data was invalid.");
                 }
                 // A repeated push gets the first body back and the order taker doesn't run again.
                 // Only the uuid is compared, so different items under a known uuid change
                 // nothing.
                 if (const auto seen = state->orders.find(uuid); seen != state->orders.end()) {
                     return FakeAnswer::wrapped(200, seen->second);
                 }
                 const Json answer = state->takeOrder ? state->takeOrder(branch, order) : Json::object();
                 // Stored under the uuid so that a retry finds it, and so that the rounds route
                 // accepts this order as a parent.
                 state->orders[uuid] = answer;
                 return FakeAnswer::wrapped(201, answer);
             }));
    static const QRegularExpression rounds(QStringLiteral("^edge/orders/([^/]+)/rounds$"));
    cloud.onRegex("POST", rounds, forEdge(state, [state](const RecordedRequest &request, qint64) {
                      const QString parent =
                          QUrl::fromPercentEncoding(rounds.match(QString::fromUtf8(request.apiPath)).captured(1).toUtf8());
                      const Json round = request.json();
                      const QString uuid = jsonTextOf(round, "round_uuid");
                      // The parent is checked before the round itself, so a malformed round for an
                      // unknown order is answered 409 and not 422.
                      const auto order = state->orders.find(parent);
                      if (order == state->orders.end()) {
                          return FakeAnswer::refused(409, "The order is not known (yet)");
                      }
                      if (uuid.isEmpty() || !round.contains("items")) {
                          return FakeAnswer::refused(422, "The given data was invalid.");
                      }
                      // Rounds of all orders share one map, so a round uuid has to be unique
                      // across orders, not just within its own.
                      if (const auto seen = state->rounds.find(uuid); seen != state->rounds.end()) {
                          return FakeAnswer::wrapped(200, seen->second);
                      }
                      // The taker gets the body answered to the order's first push. Without a
                      // taker that same body is the answer. The stored order isn't replaced, so a
                      // second round is given the same parent body as the first.
                      const Json answer = state->takeRound ? state->takeRound(order->second, round) : order->second;
                      state->rounds[uuid] = answer;
                      return FakeAnswer::wrapped(201, answer);
                  }));
}

void FakeEdgeCloud::setOrderTaker(std::function<Json(qint64, const Json &)> taker)
{
    state_->takeOrder = std::move(taker);
}

void FakeEdgeCloud::setRoundTaker(std::function<Json(const Json &, const Json &)> taker)
{
    state_->takeRound = std::move(taker);
}

const std::map<QString, Json> &FakeEdgeCloud::pushedOrders() const
{
    // A reference to the live map: orders pushed later show up in it. Rounds are kept apart and
    // don't appear here.
    return state_->orders;
}

void FakeEdgeCloud::addEdge(const QString &edgeToken, qint64 branchId)
{
    // Adding a known token again moves it to the new branch from the next request on.
    state_->edges[edgeToken] = branchId;
}

void FakeEdgeCloud::setTables(std::function<Json(qint64)> tables)
{
    state_->tables = std::move(tables);
}

void FakeEdgeCloud::setCategories(Json categories)
{
    // A fixed value, served to every branch until it is set again, unlike the tables, which are
    // asked for on each request.
    state_->categories = std::move(categories);
}

void FakeEdgeCloud::setMenu(std::function<Json(qint64)> menu)
{
    state_->menu = std::move(menu);
}

void FakeEdgeCloud::setWaiters(Json waiters)
{
    state_->waiters = std::move(waiters);
}

void FakeEdgeCloud::setSessions(std::function<Json(qint64)> sessions)
{
    state_->sessions = std::move(sessions);
}

void FakeEdgeCloud::setActiveOrder(std::function<std::optional<Json>(qint64, qint64)> order)
{
    state_->activeOrder = std::move(order);
}

} // namespace corvane::test
