/*
 * Answers the staff requests of the tablets by checking them and passing them on to the cloud
 * under the staff member's own cloud token. Control enters at handle, which lets a sign-in
 * through, resolves the session for everything else and then picks the route from the path
 * segments. A route validates its input first, calls the cloud through a client made for that
 * request, closes the client and usually lets pass turn the reply into the answer. Since the
 * session store may vanish while a call is awaited, storeOwner_ must be looked at again after a
 * wait before the store is used.
 */
#include "edge/edge_staff_api.h"

#include <limits>

namespace corvane {

namespace {
// The match is exact and case-sensitive; any other kind in a print path is answered with 404 and
// not sent on.
const QStringList kPrintKinds = {QStringLiteral("invoice"), QStringLiteral("receipt"), QStringLiteral("tax_invoice"),
                                 QStringLiteral("kitchen"), QStringLiteral("bill")};
// Counted in QString units, that is UTF-16, so a character outside the basic plane counts as two.
// The rule text in lineRoute repeats the number and has to change with it.
constexpr qsizetype kMaxComplimentaryNote = 500;

std::optional<qint64> staffSegmentId(const QString &segment)
{
    // Goes through the same parser as ids in a body, so paths and bodies accept the same ids.
    return EdgeStaffApi::positiveInt(Json(segment.toStdString()));
}

// The value under `key`, null when absent (or when the body is no object).
Json staffField(const Json &body, const char *key)
{
    // Together with positiveInt this makes a missing key and an explicit null the same. Where the
    // two must differ, as for waiter_id, jsonFind is used directly.
    const Json *value = jsonFind(body, key);
    return value ? *value : Json();
}

// The value under `key` when it is text.
std::optional<QString> staffTextOnly(const Json &body, const char *key)
{
    // Used for optional extras: a value of another type is left out of the cloud request instead
    // of being refused.
    return jsonOptString(body, key);
}

// The value under `key` when it is a number.
std::optional<Json> staffNumberOnly(const Json &body, const char *key)
{
    const Json *value = jsonFind(body, key);
    return value && value->is_number() ? std::optional<Json>(*value) : std::nullopt;
}
} // namespace

// The store is held by reference and not owned. The QPointer beside it becomes null when the owner
// object is destroyed, which is how the coroutines learn that the reference may no longer be used.
EdgeStaffApi::EdgeStaffApi(EdgeBranchConfig config, EdgeStaffStore &staff, QPointer<QObject> storeOwner,
                           EdgeCloudClients clients, StaffClientFactory staffClient, SourceFactory source)
    : config_(std::move(config)), staff_(staff), storeOwner_(std::move(storeOwner)), clients_(std::move(clients)),
      staffFactory_(std::move(staffClient)), sourceFactory_(std::move(source))
{
}

// Accepts JSON integers and text holding a whole number, since path segments arrive as text. Null,
// 0, negative numbers and values that do not fit give none, so a result is always at least 1.
std::optional<qint64> EdgeStaffApi::positiveInt(const Json &value)
{
    if (value.is_null()) {
        return std::nullopt;
    }
    std::optional<qint64> number;
    if (value.is_number_integer()) {
        // The range is checked before the conversion, which would wrap: 9223372036854775808 is one
        // above the largest qint64 and gives none.
        number = value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())
            ? std::nullopt
            : std::optional<qint64>(value.get<qint64>());
    } else {
        number = parseWholeNumber(jsonText(value));
    }
    if (!number || *number < 1) {
        return std::nullopt;
    }
    return number;
}

// The answer for a request that is well addressed but wrongly filled: 422 with the field and the
// rule it broke. A field inside a list entry is named with a dot, as in payments.amount.
EdgeStaffAnswer EdgeStaffApi::invalid(const char *field, const char *rule)
{
    return EdgeStaffAnswer{Json{{"error", "invalid"}, {"field", field}, {"rule", rule}}, 422};
}

// Shared by unknown paths, unusable ids in a path and wrong methods, so the tablet cannot tell
// these apart.
EdgeStaffAnswer EdgeStaffApi::notFound()
{
    return error(404, "not_found");
}

EdgeStaffAnswer EdgeStaffApi::error(int status, const char *code)
{
    return EdgeStaffAnswer{Json{{"error", code}}, status};
}

// Makes a new client on each call, from the factory when one was given. The caller owns it and
// closes it after its last awaited call.
std::unique_ptr<EdgeCloudStaff> EdgeStaffApi::staffClient() const
{
    return staffFactory_ ? staffFactory_(config_) : std::make_unique<EdgeCloudStaff>(config_, clients_);
}

// Turns a cloud reply into the tablet's answer: status and body go through, with the cloud's
// message added to the body when there is one. Two cases are replaced: no contact becomes 503, and
// a 401 ends the local session.
EdgeStaffAnswer EdgeStaffApi::pass(const EdgeCloudReply &reply, const EdgeStaffSession &session)
{
    // Has to come first, because the 401 branch below uses the store and the caller has just come
    // back from a wait.
    if (!storeOwner_) {
        return error(503, "cloud_unavailable");
    }
    if (!reply.reached) {
        return error(503, "cloud_unavailable");
    }
    if (reply.status == 401) {
        // The cloud no longer accepts this token, so keeping the session would only repeat the
        // refusal. The tablet gets the same code as for an unknown session and has to sign in
        // again.
        staff_.invalidate(session);
        return error(401, "staff_session_invalid");
    }
    EdgeStaffAnswer answer{reply.body, reply.status};
    if (reply.message) {
        answer.body["message"] = reply.message->toStdString();
    }
    return answer;
}

// Finds the register and its open session that a booking is made on. A failed fetch, no open
// session and no clear choice all give none, so callers cannot tell them apart.
QCoro::Task<std::optional<EdgeTill>> EdgeStaffApi::resolveTill()
{
    std::unique_ptr<EdgeCloudSource> source =
        sourceFactory_ ? sourceFactory_(config_) : std::make_unique<EdgeCloudSource>(config_, clients_);
    const std::optional<QList<EdgeOpenSession>> sessions = co_await source->fetchOpenSessions();
    source->close();
    if (!sessions || sessions->isEmpty()) {
        co_return std::nullopt;
    }
    const auto till = [](const EdgeOpenSession &open) {
        return EdgeTill{open.registerId, open.registerName, open.sessionId};
    };
    // A configured register is binding: if it has no open session the result is none, even when
    // another register is open.
    if (config_.registerId) {
        for (const EdgeOpenSession &open : *sessions) {
            if (open.registerId == *config_.registerId) {
                co_return till(open);
            }
        }
        co_return std::nullopt;
    }
    // Without a configured register the choice must be unambiguous. With sessions open on
    // registers 3 and 5 there is no till; with only 3 open it is 3.
    if (sessions->size() == 1) {
        co_return till(sessions->front());
    }
    co_return std::nullopt;
}

// The parameters are taken by value here and in the other coroutines, so they live in the
// coroutine's own frame and stay valid across each wait, whatever the caller does with its
// originals.
QCoro::Task<EdgeStaffAnswer> EdgeStaffApi::handle(std::optional<Json> body, QString deviceId, QByteArray method,
                                                  QStringList segments, std::optional<QString> sessionToken)
{
    if (segments.isEmpty()) {
        co_return notFound();
    }
    // A body that is missing or no object becomes null; the field checks of the routes then report
    // what is lacking.
    const Json request = body && body->is_object() ? *body : Json();
    // The only route that works without a session, hence its place before resolve.
    if (method == "POST" && segments == QStringList{QStringLiteral("login")}) {
        co_return co_await signIn(request, deviceId);
    }
    const QString token = sessionToken.value_or(QString());
    // Runs before the path is looked at, so an unknown path without a session gives 401, not 404.
    // It also counts as use: the idle time restarts even if the request is refused further down.
    const std::optional<EdgeStaffSession> session = staff_.resolve(token, deviceId);
    if (!session) {
        co_return error(401, "staff_session_invalid");
    }
    const QString &first = segments.front();
    if (segments.size() == 1 && first == QLatin1String("logout") && method == "POST") {
        co_return co_await signOut(*session, token, deviceId);
    }
    if (segments.size() == 1 && first == QLatin1String("me") && method == "GET") {
        co_return EdgeStaffAnswer{session->toPublicJson(), 200};
    }
    if (first == QLatin1String("tables")) {
        co_return co_await tables(method, segments, request, *session);
    }
    if (first == QLatin1String("merges")) {
        // The id is parsed only when there are exactly three segments, as in merges/7/split. An
        // empty table therefore also covers the wrong length, and segments[2] is read only when it
        // exists.
        const std::optional<qint64> table = segments.size() == 3 ? staffSegmentId(segments[1]) : std::nullopt;
        if (!table || segments[2] != QLatin1String("split") || method != "POST") {
            co_return notFound();
        }
        auto client = staffClient();
        const EdgeCloudReply reply = co_await client->splitMerge(session->cloudToken, *table);
        client->close();
        co_return pass(reply, *session);
    }
    if (first == QLatin1String("orders")) {
        co_return co_await orders(method, segments, request, *session);
    }
    co_return notFound();
}

QCoro::Task<EdgeStaffAnswer> EdgeStaffApi::signIn(Json body, QString deviceId)
{
    // Only the identifier is trimmed; blanks in a password may be part of it and are sent as
    // typed.
    const QString identifier = jsonTextOf(body, "identifier").trimmed();
    const QString password = jsonTextOf(body, "password");
    if (identifier.isEmpty() || password.isEmpty()) {
        co_return error(422, "invalid_credentials_format");
    }
    auto client = staffClient();
    const EdgeCloudReply reply = co_await client->login(identifier, password);
    // The reply is handled here and not by pass, since there is no session yet that a 401 could
    // end.
    if (!reply.reached) {
        client->close();
        co_return error(503, "cloud_unavailable");
    }
    if (reply.status < 200 || reply.status > 299) {
        client->close();
        // A cloud 401 or 422 both become 401, other statuses stay: 422 gives 401, 429 stays 429.
        // The error code is the same for all of them, so the status and the message carry the
        // difference.
        EdgeStaffAnswer answer = error(reply.status == 401 || reply.status == 422 ? 401 : reply.status, "invalid_credentials");
        if (reply.message) {
            answer.body["message"] = reply.message->toStdString();
        }
        co_return answer;
    }
    const std::optional<QString> token = jsonOptString(reply.body, "token");
    const Json *userValue = jsonFind(reply.body, "user");
    const std::optional<EdgeStaffUser> user = userValue ? EdgeStaffUser::fromCloud(*userValue) : std::nullopt;
    // A success status alone is not enough: without a token and a user with a valid id no session
    // can be built, which is reported as 502.
    if (!token || token->isEmpty() || !user) {
        client->close();
        co_return error(502, "unexpected_login_response");
    }
    // A user without a branch id may sign in at any branch. One with a branch id must match: user
    // branch 4 on an edge of branch 2 gets 409, and the answer names 2, the branch of this edge.
    if (user->branchId && *user->branchId != config_.branchId) {
        // The cloud's new token is of no use here: it is signed out again at once.
        co_await client->logout(*token);
        client->close();
        co_return EdgeStaffAnswer{Json{{"error", "other_branch"}, {"branch_id", config_.branchId}}, 409};
    }
    client->close();
    // The owner may have gone during the login call, and open writes to the store.
    if (!storeOwner_) {
        co_return error(503, "cloud_unavailable");
    }
    const EdgeOpenedSession opened = staff_.open(*token, deviceId, *user);
    // The answer takes its user and time from the public form, which holds neither hash nor cloud
    // token. The object is const, so both keys read below must exist in it; toPublicJson always
    // sets them.
    const Json open = opened.session.toPublicJson();
    co_return EdgeStaffAnswer{Json{{"session", opened.id.toStdString()},
                                   {"user", open["user"]},
                                   {"created_at", open["created_at"]},
                                   {"branch_id", config_.branchId}},
                              200};
}

QCoro::Task<EdgeStaffAnswer> EdgeStaffApi::signOut(EdgeStaffSession session, QString token, QString deviceId)
{
    // The local session ends before the cloud is called, so the tablet is signed out even when the
    // cloud cannot be reached. The logout reply is not looked at, and the store is not used after
    // the wait.
    const std::optional<EdgeStaffSession> closed = staff_.close(token, deviceId);
    auto client = staffClient();
    // The closed session supplies the token; the copy that was passed in stands in when the store
    // no longer had it.
    co_await client->logout(closed ? closed->cloudToken : session.cloudToken);
    client->close();
    co_return EdgeStaffAnswer{Json{{"signed_out", true}}, 200};
}

QCoro::Task<EdgeStaffAnswer> EdgeStaffApi::tables(QByteArray method, QStringList segments, Json body,
                                                  EdgeStaffSession session)
{
    const QString &cloudToken = session.cloudToken;
    if (segments.size() == 1 && method == "GET") {
        auto client = staffClient();
        const EdgeCloudReply reply = co_await client->tables(cloudToken);
        client->close();
        co_return pass(reply, session);
    }
    // Guards segments[1] and sends a bare tables path with a method other than GET to the 404
    // below.
    const std::optional<qint64> table = segments.size() >= 2 ? staffSegmentId(segments[1]) : std::nullopt;
    if (!table || segments.size() > 3) {
        co_return notFound();
    }
    if (segments.size() == 2) {
        if (method != "GET") {
            co_return notFound();
        }
        auto client = staffClient();
        const EdgeCloudReply reply = co_await client->table(cloudToken, *table);
        client->close();
        co_return pass(reply, session);
    }
    const QString &action = segments[2];
    // Merging leaves here because it needs a till as well, which the simple actions do not.
    if (action == QLatin1String("merge") && method == "POST") {
        co_return co_await mergeTables(*table, body, session);
    }
    // Checks first; the cloud is reached only with a valid request.
    std::optional<qint64> target;
    std::optional<qint64> waiter;
    if (action == QLatin1String("transfer") && method == "POST") {
        target = positiveInt(staffField(body, "target_table_id"));
        if (!target) {
            co_return invalid("target_table_id", "must be a table id");
        }
    } else if (action == QLatin1String("assign-waiter") && method == "POST") {
        const Json *value = jsonFind(body, "waiter_id");
        // A missing key is refused while null is allowed, so a forgotten field cannot unassign a
        // waiter by accident: {} gives 422, {"waiter_id": null} unassigns and {"waiter_id": 5}
        // assigns user 5.
        if (!value) {
            co_return invalid("waiter_id", "must be present (null to unassign)");
        }
        if (!value->is_null()) {
            waiter = positiveInt(*value);
            if (!waiter) {
                co_return invalid("waiter_id", "must be a user id or null");
            }
        }
    } else if (!((action == QLatin1String("make-available") && method == "POST")
                 || (action == QLatin1String("reserve") && method == "POST")
                 || (action == QLatin1String("merge-meta") && method == "GET"))) {
        co_return notFound();
    }
    auto client = staffClient();
    EdgeCloudReply reply;
    // Method and fields were settled above, so the name alone decides. Only transfer reads target,
    // which is set by then, and the last branch can only be assign-waiter, where an empty waiter
    // means unassign.
    if (action == QLatin1String("make-available")) {
        reply = co_await client->makeTableAvailable(cloudToken, *table);
    } else if (action == QLatin1String("reserve")) {
        reply = co_await client->reserveTable(cloudToken, *table);
    } else if (action == QLatin1String("merge-meta")) {
        reply = co_await client->mergeMeta(cloudToken, *table);
    } else if (action == QLatin1String("transfer")) {
        reply = co_await client->transferTable(cloudToken, *table, *target);
    } else {
        reply = co_await client->assignWaiter(cloudToken, *table, waiter);
    }
    client->close();
    co_return pass(reply, session);
}

QCoro::Task<EdgeStaffAnswer> EdgeStaffApi::mergeTables(qint64 table, Json body, EdgeStaffSession session)
{
    QList<qint64> tableIds;
    const Json *list = jsonFind(body, "table_ids");
    bool valid = list && list->is_array() && !list->empty();
    if (valid) {
        // One bad entry rejects the whole list, so [4, 0] merges nothing instead of just table 4.
        // Duplicates are passed on as they came.
        for (const Json &entry : *list) {
            const std::optional<qint64> id = positiveInt(entry);
            if (!id) {
                valid = false;
                break;
            }
            tableIds.append(*id);
        }
    }
    if (!valid) {
        co_return invalid("table_ids", "must be a non-empty list of table ids");
    }
    const QString type = jsonTextOf(body, "type");
    if (type.isEmpty()) {
        co_return invalid("type", "must be a merge type");
    }
    // The till is fetched after the checks, so that a wrong request costs no cloud call.
    const std::optional<EdgeTill> till = co_await resolveTill();
    if (!storeOwner_) {
        // Nobody waits for the answer any more: the booking is not sent.
        co_return error(503, "cloud_unavailable");
    }
    if (!till) {
        co_return error(409, "no_open_session");
    }
    auto client = staffClient();
    const EdgeCloudReply reply =
        co_await client->mergeTables(session.cloudToken, table, till->registerId, till->sessionId, tableIds, type);
    client->close();
    co_return pass(reply, session);
}

QCoro::Task<EdgeStaffAnswer> EdgeStaffApi::orders(QByteArray method, QStringList segments, Json body,
                                                  EdgeStaffSession session)
{
    const qsizetype count = segments.size();
    if (count < 2) {
        co_return notFound();
    }
    const QString &second = segments[1];
    // The fixed words are tried before the segment is read as an order id, which would end them in
    // a 404.
    if (second == QLatin1String("active")) {
        if (count != 2 || method != "GET") {
            co_return notFound();
        }
        auto client = staffClient();
        const EdgeCloudReply reply = co_await client->activeOrders(session.cloudToken);
        client->close();
        co_return pass(reply, session);
    }
    if (second == QLatin1String("complimentary")) {
        if (count != 3 || segments[2] != QLatin1String("meta") || method != "GET") {
            co_return notFound();
        }
        auto client = staffClient();
        const EdgeCloudReply reply = co_await client->complimentaryMeta(session.cloudToken);
        client->close();
        co_return pass(reply, session);
    }
    const std::optional<qint64> order = staffSegmentId(second);
    if (!order) {
        co_return notFound();
    }
    if (count == 2) {
        if (method != "GET") {
            co_return notFound();
        }
        auto client = staffClient();
        const EdgeCloudReply reply = co_await client->order(session.cloudToken, *order);
        client->close();
        co_return pass(reply, session);
    }
    // From here the number of segments selects the shape: orders/9/cancel has three,
    // orders/9/print/bill four and orders/9/lines/3/serve five.
    if (count == 3) {
        co_return co_await orderRoute(method, segments[2], *order, body, session);
    }
    if (count == 4 && segments[2] == QLatin1String("print")) {
        if (method != "GET" || !kPrintKinds.contains(segments[3])) {
            co_return notFound();
        }
        auto client = staffClient();
        const EdgeCloudReply reply = co_await client->printPreview(session.cloudToken, *order, segments[3]);
        client->close();
        co_return pass(reply, session);
    }
    if (count == 5) {
        // The fourth segment is a line id or a payment id depending on the third, and is parsed
        // once for both.
        const std::optional<qint64> id = staffSegmentId(segments[3]);
        if (!id) {
            co_return notFound();
        }
        if (segments[2] == QLatin1String("lines")) {
            co_return co_await lineRoute(method, segments[4], *order, *id, body, session);
        }
        if (segments[2] == QLatin1String("payments") && segments[4] == QLatin1String("void") && method == "POST") {
            auto client = staffClient();
            const EdgeCloudReply reply =
                co_await client->voidPayment(session.cloudToken, *order, *id, staffTextOnly(body, "reason"));
            client->close();
            co_return pass(reply, session);
        }
    }
    co_return notFound();
}

QCoro::Task<EdgeStaffAnswer> EdgeStaffApi::orderRoute(QByteArray method, QString route, qint64 order, Json body,
                                                      EdgeStaffSession session)
{
    if (method == "POST" && route == QLatin1String("payments")) {
        co_return co_await pay(order, body, session);
    }
    if (method == "POST" && (route == QLatin1String("cancel") || route == QLatin1String("refund"))) {
        co_return co_await cancelOrRefund(route == QLatin1String("refund"), order, body, session);
    }
    if (method == "GET" && (route == QLatin1String("payment-meta") || route == QLatin1String("print-meta"))) {
        co_return co_await metaRoute(route == QLatin1String("payment-meta"), order, session);
    }
    // The routes are told apart before a client is made, so an unknown one never reaches the
    // cloud. At most one flag is true, which lets the last branch below stand for statusMeta.
    const bool markServed = method == "POST" && route == QLatin1String("mark-served");
    const bool nextStatus = method == "POST" && route == QLatin1String("next-status");
    const bool statusMeta = method == "GET" && route == QLatin1String("status-meta");
    if (!markServed && !nextStatus && !statusMeta) {
        co_return notFound();
    }
    auto client = staffClient();
    EdgeCloudReply reply;
    if (markServed) {
        reply = co_await client->markServed(session.cloudToken, order);
    } else if (nextStatus) {
        reply = co_await client->moveToNextStatus(session.cloudToken, order);
    } else {
        reply = co_await client->statusMeta(session.cloudToken, order);
    }
    client->close();
    co_return pass(reply, session);
}

// Checks all tenders before anything is sent, so a bad second tender stops the first one too.
// Register and session id come from resolveTill, not from the tablet.
QCoro::Task<EdgeStaffAnswer> EdgeStaffApi::pay(qint64 order, Json body, EdgeStaffSession session)
{
    const Json *list = jsonFind(body, "payments");
    if (!list || !list->is_array() || list->empty()) {
        co_return invalid("payments", "must be a non-empty list of tenders");
    }
    QList<EdgeTender> tenders;
    for (const Json &entry : *list) {
        if (!entry.is_object()) {
            co_return invalid("payments", "each tender must be an object");
        }
        EdgeTender tender;
        tender.method = jsonTextOf(entry, "method");
        if (tender.method.isEmpty()) {
            co_return invalid("payments.method", "must be a payment method");
        }
        const Json *amount = jsonFind(entry, "amount");
        // Unlike ids, an amount must be a JSON number; text such as "5" is refused. The negated
        // comparison rejects 0 and negative values, and would reject NaN as well.
        if (!amount || !amount->is_number() || !(amount->get<double>() > 0)) {
            co_return invalid("payments.amount", "must be positive");
        }
        // The double serves the comparison only; the tender is given the JSON value itself.
        tender.amount = *amount;
        tender.giftCardCode = staffTextOnly(entry, "gift_card_code");
        tender.transactionId = staffTextOnly(entry, "transaction_id");
        tenders.append(tender);
    }
    if (jsonTextOf(body, "payment_mode").isEmpty()) {
        co_return invalid("payment_mode", "must be a payment mode");
    }
    const std::optional<EdgeTill> till = co_await resolveTill();
    if (!storeOwner_) {
        // Nobody waits for the answer any more: the booking is not sent.
        co_return error(503, "cloud_unavailable");
    }
    if (!till) {
        co_return error(409, "no_open_session");
    }
    auto client = staffClient();
    // The two cash figures are optional and left out when they are not numbers. The payment mode
    // is sent as it stood in the body, its presence having been tested above.
    const EdgeCloudReply reply = co_await client->pay(session.cloudToken, order, staffNumberOnly(body, "change_return"),
                                                      staffNumberOnly(body, "customer_given_amount"), body["payment_mode"],
                                                      tenders, till->registerId, till->sessionId);
    client->close();
    co_return pass(reply, session);
}

// Cancel and refund share their checks and the search for a register; they differ in the cloud
// call and in the refund's optional payment method.
QCoro::Task<EdgeStaffAnswer> EdgeStaffApi::cancelOrRefund(bool refund, qint64 order, Json body, EdgeStaffSession session)
{
    const std::optional<qint64> reason = positiveInt(staffField(body, "reason_id"));
    if (!reason) {
        co_return invalid("reason_id", "must be a reason id");
    }
    std::optional<qint64> registerId = positiveInt(staffField(body, "register_id"));
    // A usable register_id in the body wins and saves the lookup. A missing or unusable one, such
    // as 0, falls back to the till's register.
    if (!registerId) {
        if (const std::optional<EdgeTill> till = co_await resolveTill()) {
            registerId = till->registerId;
        }
        // Stands inside this branch because only here has the coroutine waited; with the register
        // from the body, nothing has been suspended yet.
        if (!storeOwner_) {
            co_return error(503, "cloud_unavailable");
        }
    }
    if (!registerId) {
        co_return error(409, "no_register");
    }
    const std::optional<QString> note = staffTextOnly(body, "note");
    auto client = staffClient();
    EdgeCloudReply reply;
    if (refund) {
        reply = co_await client->refundOrder(session.cloudToken, order, note, *reason,
                                             staffTextOnly(body, "refund_payment_method"), *registerId);
    } else {
        reply = co_await client->cancelOrder(session.cloudToken, order, note, *reason, *registerId);
    }
    client->close();
    co_return pass(reply, session);
}

QCoro::Task<EdgeStaffAnswer> EdgeStaffApi::lineRoute(QByteArray method, QString route, qint64 order, qint64 line,
                                                     Json body, EdgeStaffSession session)
{
    if (method == "PATCH" && route == QLatin1String("serve")) {
        auto client = staffClient();
        const EdgeCloudReply reply = co_await client->markLineServed(session.cloudToken, order, line);
        client->close();
        co_return pass(reply, session);
    }
    if (method == "POST" && route == QLatin1String("action")) {
        const QString operation = jsonTextOf(body, "operation");
        if (operation != QLatin1String("remove") && operation != QLatin1String("cancel")
            && operation != QLatin1String("refund")) {
            co_return invalid("operation", "must be remove, cancel or refund");
        }
        std::optional<qint64> quantity;
        // Absent and null both mean that no quantity is sent. Any other value must be a whole
        // number above 0, so 0 is refused and not taken as absent.
        if (const Json *value = jsonFind(body, "quantity"); value && !value->is_null()) {
            quantity = positiveInt(*value);
            if (!quantity) {
                co_return invalid("quantity", "must be a positive integer");
            }
        }
        auto client = staffClient();
        const EdgeCloudReply reply = co_await client->lineAction(session.cloudToken, order, line, operation, quantity);
        client->close();
        co_return pass(reply, session);
    }
    if (method == "POST" && route == QLatin1String("complimentary")) {
        const std::optional<qint64> reason = positiveInt(staffField(body, "reason_id"));
        if (!reason) {
            co_return invalid("reason_id", "must be a positive integer");
        }
        std::optional<QString> note;
        if (const Json *value = jsonFind(body, "note"); value && !value->is_null()) {
            // The type is tested first because reading a non-text value as a string throws. A note
            // of exactly 500 units passes, 501 is refused.
            if (!value->is_string() || toQString(value->get<std::string>()).size() > kMaxComplimentaryNote) {
                co_return invalid("note", "must be text of at most 500 characters");
            }
            note = toQString(value->get<std::string>());
        }
        auto client = staffClient();
        const EdgeCloudReply reply = co_await client->complimentary(session.cloudToken, order, line, note, *reason);
        client->close();
        co_return pass(reply, session);
    }
    co_return notFound();
}

// Unlike the plain routes, this one changes the body of a successful reply: payment data gains the
// till, print data loses the keys that are not handed to the tablet.
QCoro::Task<EdgeStaffAnswer> EdgeStaffApi::metaRoute(bool payment, qint64 order, EdgeStaffSession session)
{
    auto client = staffClient();
    EdgeCloudReply reply;
    if (payment) {
        reply = co_await client->paymentMeta(session.cloudToken, order);
    } else {
        reply = co_await client->printMeta(session.cloudToken, order);
    }
    client->close();
    // Failures go through pass unchanged, so a 401 ends the session here as well.
    if (!reply.reached || reply.status < 200 || reply.status > 299) {
        co_return pass(reply, session);
    }
    Json body = reply.body;
    if (payment) {
        const std::optional<EdgeTill> till = co_await resolveTill();
        // The till key is there in each successful payment answer, null when no till was found. A
        // register 3 without a name gives {"register_id": 3, "register_name": null}.
        body["till"] = till ? Json{{"register_id", till->registerId},
                                   {"register_name", till->registerName ? Json(till->registerName->toStdString()) : Json()}}
                            : Json();
    } else {
        for (const char *key : {"agent", "registers", "branches"}) {
            // Erasing a key that the object does not have does nothing, so the three need not all
            // be present.
            body.erase(key);
        }
    }
    co_return EdgeStaffAnswer{std::move(body), reply.status};
}

} // namespace corvane
