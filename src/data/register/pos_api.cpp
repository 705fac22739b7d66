/*
 * Turns register actions into calls of the cloud's HTTP API through client_. Writes go out
 * directly, and most reads pass through getMap, orderList or reasonsImpl, where answers_ chooses
 * between a read that insists on an expected shape and a lenient one. Cart reads, order edits, the
 * current session and the lists from pageItems are strict in either mode. Work that awaits and
 * then looks at the answer sits in free coroutines taking their arguments by value, and the
 * methods mostly just start them.
 */
#include "data/register/pos_api.h"

namespace corvane {

namespace {

const QString kNoRegister = QStringLiteral("Opening the session gave no register id");
const QString kNoSession = QStringLiteral("Opening the session gave no session id");

// What a register made by the till for a branch without one is called.
const char *const kAutoRegisterName = "Register 1";
const char *const kAutoRegisterCode = "REG-1";
const char *const kAutoRegisterNote = "Auto-created by Corvane Tessel";

QString seg(const QString &value)
{
    return pathSegment(value);
}

// An id that the cloud gives as number or text, in its text form, percent-encoded.
QString seg(const Json &id)
{
    return pathSegment(jsonText(id));
}

// Digits and a minus sign need no encoding in a path, so a number skips pathSegment.
QString seg(qint64 id)
{
    return QString::number(id);
}

Json branchQuery(std::optional<qint64> branchId)
{
    Json query = Json::object();
    // Without a branch the key is left out, not sent as null, and the query stays an empty map.
    if (branchId) {
        query["branch_id"] = *branchId;
    }
    return query;
}

// What the cloud's cart reads hold: the cart, or a map holding it under "cart"; a cart shows
// its lines, its total or its id.
AnswerShape cartShape()
{
    return AnswerShape::mapWithAnyOf({"items", "total", "id"}).orUnder("cart");
}

// A value that is present and not null.
std::optional<Json> present(const Json *value)
{
    // Folds absent and null into one "none", so that callers can try the next place for a value
    // after a single test.
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return *value;
}

// A register id as a whole number: a number's whole part, else its text form parsed.
std::optional<qint64> wholeRegisterId(const Json &value)
{
    if (value.is_number()) {
        return jsonWhole(value);
    }
    return parseWholeNumber(jsonText(value));
}

// The branch a register belongs to: its branch_id, else the id of its branch map.
std::optional<qint64> registerBranch(const Json &registerRow)
{
    // A branch_id that is present settles the answer; the branch map is looked at only when there
    // is none.
    if (const Json *id = jsonValue(registerRow, "branch_id")) {
        return jsonWhole(*id);
    }
    if (const Json *branch = jsonValue(registerRow, "branch")) {
        if (const Json *id = jsonValue(*branch, "id")) {
            return jsonWhole(*id);
        }
    }
    return std::nullopt;
}

// The client is taken by value so that it lives in the coroutine's frame across the await; a
// reference could dangle once the caller's object is gone.
QCoro::Task<Json> getMapOrEmpty(ApiClient client, QString path, Json query)
{
    auto request = client.get(std::move(path), std::move(query));
    Json answer = co_await std::move(request);
    co_return mapOrEmpty(std::move(answer));
}

// A map read: through the client's reader in `shape` for a read that decides, else the answer
// when it is a map, or the empty map.
QCoro::Task<Json> getMap(ApiClient client, PosApi::Answers answers, QString path, Json query, AnswerShape shape)
{
    // Not a coroutine: it only picks the task to hand back. The shape counts in the deciding
    // branch alone; the lenient branch drops it, so there a map lacking the expected keys still
    // comes back as it is.
    if (answers == PosApi::Answers::decide) {
        return client.read(std::move(path), std::move(shape), std::move(query));
    }
    return getMapOrEmpty(std::move(client), std::move(path), std::move(query));
}

// Awaits a call for its effect. An exception from the request still reaches the caller; only the
// answer is dropped.
QCoro::Task<> discard(QCoro::Task<Json> request)
{
    co_await std::move(request);
}

QCoro::Task<std::vector<Json>> orderList(ApiClient client, PosApi::Answers answers, QString path, Json query)
{
    Json answer;
    if (answers == PosApi::Answers::decide) {
        // A portal's page is no empty list: the orders screen would say there are none.
        auto request = client.read(std::move(path), AnswerShape::mapWithAnyOf({"orders", "data"}, AnswerShape::Held::list),
                                   std::move(query));
        answer = co_await std::move(request);
    } else {
        auto request = client.get(std::move(path), std::move(query));
        answer = co_await std::move(request);
    }
    // "orders" wins over "data" when both hold arrays, and a key holding anything else is passed
    // over. So {"orders": null, "data": [{"id": 5}]} gives the one order of "data".
    for (const char *key : {"orders", "data"}) {
        const Json *list = jsonFind(answer, key);
        if (list && list->is_array()) {
            co_return jsonMaps(list);
        }
    }
    // With no array under either key the result is an empty list, which is how the lenient mode
    // treats an answer it cannot use.
    co_return std::vector<Json>{};
}

// Takes no Answers argument, so it reads strictly whatever mode the PosApi has. It makes one
// request and returns that page's items; further pages are not followed.
QCoro::Task<std::vector<Json>> pageItems(ApiClient client, QString path, Json query)
{
    // A portal's page is no empty list: the register would take it for "none".
    auto request = client.readPage(std::move(path), std::move(query));
    Page page = co_await std::move(request);
    co_return std::move(page.items);
}

QCoro::Task<std::vector<Json>> reasonsImpl(ApiClient client, PosApi::Answers answers, QString type)
{
    // The type is not part of the query. One page of reasons of mixed types is fetched and
    // filtered below, so the page size bounds what can be found.
    const Json query{{"per_page", PosApi::kReasonsPageSize}};
    auto request = answers == PosApi::Answers::decide ? client.readPage(QStringLiteral("reasons"), query)
                                                      : client.list(QStringLiteral("reasons"), query);
    const Page page = co_await std::move(request);
    std::vector<Json> kept;
    for (const Json &reason : page.items) {
        const Json *kind = jsonFind(reason, "type");
        // The type may be the id itself or a map holding it: {"type": "void"} and {"type": {"id":
        // "void"}} both match "void". A reason whose type is absent or null is left out.
        if (kind && kind->is_object()) {
            kind = jsonFind(*kind, "id");
        }
        if (kind && !kind->is_null() && jsonText(*kind) == type) {
            kept.push_back(reason);
        }
    }
    co_return kept;
}

// Gives the id of the open session, not the session itself. None is a definite answer that no
// session is open, so every doubtful answer has to throw instead.
QCoro::Task<std::optional<Json>> currentSessionImpl(ApiClient client, qint64 registerId,
                                                    std::optional<qint64> branchId)
{
    Json query{{"register_id", registerId}};
    if (branchId) {
        query["branch_id"] = *branchId;
    }
    // Only the cloud's word says "none": {"session": null}. An answer without "session" (a
    // portal's page, an empty body, `{}`) or whose session has no id is a failed read.
    auto request = client.read(QStringLiteral("pos/sessions/current"), AnswerShape::mapWith("session"), std::move(query));
    const Json answer = co_await std::move(request);
    // Refers into answer, which stays in the coroutine's frame until the end, so the id can be
    // read from it without copying the session.
    const Json &session = answer.at("session");
    if (session.is_null()) {
        co_return std::nullopt;
    }
    std::optional<Json> id = session.is_object() ? present(jsonFind(session, "id")) : std::nullopt;
    // A session that is not a map and a map with an absent or null id both end here.
    if (!id) {
        throw CloudNotRead(answer);
    }
    co_return id;
}

QCoro::Task<RegisterSession> resolveSessionImpl(PosApi api, Json configuration, std::optional<qint64> branchId)
{
    // Points into configuration, a by-value parameter that lives as long as the coroutine, so the
    // pointer is still good after the await below.
    const Json *registerId = jsonFind(configuration, "register_id");
    const std::optional<qint64> number = registerId ? wholeRegisterId(*registerId) : std::nullopt;
    // Without a usable register id there is nothing to ask the cloud about: the result is empty
    // and no request is made.
    if (!number) {
        co_return RegisterSession{};
    }
    auto request = api.currentSession(*number, branchId);
    std::optional<Json> session = co_await std::move(request);
    // The register id is passed on in the form the configuration gave it, number or text, although
    // the query used the whole number.
    co_return RegisterSession{*registerId, std::move(session)};
}

// Settles on a register in up to three steps, each tried only when the one before gave none: the
// id passed in, the first fitting row of the cloud's list, and a newly made register. It then
// opens a session on that register and looks for the session's id in the answer. The order
// matters, as the open request needs the register's id.
QCoro::Task<RegisterSession> openSessionExplicitImpl(PosApi api, std::optional<qint64> branchId,
                                                     std::optional<QString> notes, std::optional<double> openingFloat,
                                                     std::optional<Json> registerId)
{
    // A JSON null counts as no id given, so the search below runs for it as well.
    if (registerId && registerId->is_null()) {
        registerId.reset();
    }
    if (!registerId) {
        // The first register of the till's branch: one of another branch would put the session,
        // and every sale of it, on that branch. A register that names no branch is taken.
        auto request = api.registers();
        const std::vector<Json> rows = co_await std::move(request);
        for (const Json &row : rows) {
            const std::optional<qint64> branch = registerBranch(row);
            // The first fit in the cloud's order wins. For a till on branch 3 and rows of branch
            // 5, no branch and branch 3, the second row is taken, although the third names the
            // branch. A till without a branch takes the first row.
            if (!branchId || !branch || branch == branchId) {
                registerId = present(jsonFind(row, "id"));
                break;
            }
        }
    }
    if (!registerId) {
        // A missing branch goes out as an explicit null here, unlike in branchQuery, which leaves
        // the key out. The name is a map keyed by "en", not a plain text.
        Json body{{"name", Json{{"en", kAutoRegisterName}}},
                  {"branch_id", branchId ? Json(*branchId) : Json()},
                  {"code", kAutoRegisterCode},
                  {"is_active", true},
                  {"note", kAutoRegisterNote}};
        auto request = api.createRegister(std::move(body));
        const Json created = co_await std::move(request);
        registerId = present(jsonFind(created, "id"));
    }
    // Still none only when the answer to the creation held no id. Throwing here keeps an open
    // request without a register from being sent.
    if (!registerId) {
        throw Error(kNoRegister);
    }

    // The register id is sent as it was received, number or text, with no conversion.
    Json body{{"branch_id", branchId ? Json(*branchId) : Json()}, {"pos_register_id", *registerId}};
    // Only an absent float is left out: an opening float of 0 is sent as 0.
    if (openingFloat) {
        body["opening_float"] = *openingFloat;
    }
    // Notes of nothing but spaces count as none, and other notes are sent without their outer
    // spaces.
    if (notes && !notes->trimmed().isEmpty()) {
        body["notes"] = notes->trimmed().toStdString();
    }
    auto request = api.openSession(std::move(body));
    const Json opened = co_await std::move(request);
    // The id is looked for in three places in turn: "id", "session_id" and the "id" inside
    // "session". A null counts as absent, so {"session_id": null, "session": {"id": 9}} gives 9.
    std::optional<Json> sessionId = present(jsonFind(opened, "id"));
    if (!sessionId) {
        sessionId = present(jsonFind(opened, "session_id"));
    }
    if (!sessionId) {
        if (const Json *session = jsonValue(opened, "session")) {
            sessionId = present(jsonFind(*session, "id"));
        }
    }
    // The open request has been answered by now, so this error says that the id is unknown, not
    // that no session was opened.
    if (!sessionId) {
        throw Error(kNoSession);
    }
    co_return RegisterSession{std::move(registerId), std::move(sessionId)};
}

QString cartPath(const QString &cartId)
{
    return QStringLiteral("cart/") + seg(cartId);
}

QString linePath(const QString &cartId, const QString &lineId)
{
    return cartPath(cartId) + QStringLiteral("/items/") + seg(lineId);
}

// The key may be a number or a text: 12 and "12" both give "orders/12".
QString orderPath(const Json &orderKey)
{
    return QStringLiteral("orders/") + seg(orderKey);
}

// The base of the table writes too, such as merge and transfer, not only of the detail read.
QString tablePath(qint64 tableId)
{
    return QStringLiteral("tables/viewer/") + seg(tableId);
}

QString sessionPath(const Json &sessionId)
{
    return QStringLiteral("pos/sessions/") + seg(sessionId);
}

} // namespace

// --- cart ------------------------------------------------------------------------------------

QCoro::Task<Json> PosApi::getCart(QString cartId) const
{
    // Every cart read decides what the register shows and sells: always through the reader.
    return client_.read(cartPath(cartId), cartShape());
}

QCoro::Task<Json> PosApi::addItem(QString cartId, qint64 productId, qint64 qty, Json options) const
{
    Json body{{"product_id", productId}, {"qty", qty}};
    // Options are attached only as a map with at least one entry; null, a list or an empty map
    // leaves the key out of the body.
    if (options.is_object() && !options.empty()) {
        body["options"] = std::move(options);
    }
    return client_.post(cartPath(cartId) + QStringLiteral("/items"), std::move(body));
}

// This method and the three setters below put to the same line path, each sending only the one
// field it changes.
QCoro::Task<Json> PosApi::updateItem(QString cartId, QString lineId, qint64 qty) const
{
    return client_.putPath(linePath(cartId, lineId), Json{{"qty", qty}});
}

QCoro::Task<Json> PosApi::setItemPrice(QString cartId, QString lineId, std::optional<double> price) const
{
    // No price is sent as an explicit null, which keeps it apart from a price of 0.
    return client_.putPath(linePath(cartId, lineId), Json{{"price_override", price ? Json(*price) : Json()}});
}

QCoro::Task<Json> PosApi::setItemNote(QString cartId, QString lineId, std::optional<QString> note) const
{
    // An absent and an empty note are both sent as null. The text is not trimmed, so a note of
    // spaces goes out as written.
    Json text = (note && !note->isEmpty()) ? Json(note->toStdString()) : Json();
    return client_.putPath(linePath(cartId, lineId), Json{{"note", std::move(text)}});
}

QCoro::Task<Json> PosApi::setItemTakeaway(QString cartId, QString lineId, bool takeaway) const
{
    return client_.putPath(linePath(cartId, lineId), Json{{"is_takeaway", takeaway}});
}

QCoro::Task<Json> PosApi::removeItem(QString cartId, QString lineId) const
{
    return client_.deleteReturning(linePath(cartId, lineId));
}

QCoro::Task<Json> PosApi::clearCart(QString cartId) const
{
    // Clearing has a path of its own, "cart/c1/clear" for cart c1; the request does not go to the
    // cart's own path.
    return client_.deleteReturning(cartPath(cartId) + QStringLiteral("/clear"));
}

QCoro::Task<Json> PosApi::setOrderType(QString cartId, QString type) const
{
    // The type is a path segment and so goes through seg() like an id; the request has no body.
    return client_.post(cartPath(cartId) + QStringLiteral("/order-types/") + seg(type));
}

QCoro::Task<Json> PosApi::addCustomer(QString cartId, qint64 customerId) const
{
    return client_.post(cartPath(cartId) + QStringLiteral("/customers/") + seg(customerId));
}

QCoro::Task<Json> PosApi::removeCustomer(QString cartId) const
{
    // Needs no customer id: the path names the cart alone, while adding one names the customer as
    // well.
    return client_.deleteReturning(cartPath(cartId) + QStringLiteral("/customers"));
}

QCoro::Task<Json> PosApi::setDeliveryZone(QString cartId, qint64 zoneId) const
{
    return client_.post(cartPath(cartId) + QStringLiteral("/delivery-zones/") + seg(zoneId));
}

QCoro::Task<Json> PosApi::applyDiscount(QString cartId, qint64 discountId) const
{
    return client_.post(cartPath(cartId) + QStringLiteral("/discounts/") + seg(discountId));
}

QCoro::Task<Json> PosApi::removeDiscount(QString cartId) const
{
    return client_.deleteReturning(cartPath(cartId) + QStringLiteral("/discounts"));
}

QCoro::Task<Json> PosApi::applyVoucher(QString cartId, QString code) const
{
    // The code travels in the body, unlike a discount's id, which is a segment of the path.
    return client_.post(cartPath(cartId) + QStringLiteral("/vouchers"), Json{{"code", code.toStdString()}});
}

// --- register viewer ---------------------------------------------------------------------------

QCoro::Task<Json> PosApi::configuration(QString cartId, std::optional<qint64> branchId) const
{
    return getMap(client_, answers_, QStringLiteral("pos/viewer/") + seg(cartId) + QStringLiteral("/configuration"),
                  branchQuery(branchId), AnswerShape::map());
}

QCoro::Task<Json> PosApi::menuItems(QString cartId, qint64 menuId) const
{
    return getMap(client_, answers_,
                  QStringLiteral("pos/viewer/") + seg(cartId) + QStringLiteral("/menu-items/") + seg(menuId), Json(), AnswerShape::map());
}

// --- orders and payments -----------------------------------------------------------------------

QCoro::Task<std::vector<Json>> PosApi::activeOrders(std::optional<qint64> branchId) const
{
    Json query = branchQuery(branchId);
    // Added to the branch query, so it is sent with or without a branch.
    query["include_dine_in"] = 1;
    return orderList(client_, answers_, QStringLiteral("orders/active"), std::move(query));
}

QCoro::Task<std::vector<Json>> PosApi::upcomingOrders(std::optional<qint64> branchId) const
{
    return orderList(client_, answers_, QStringLiteral("orders/upcoming"), branchQuery(branchId));
}

QCoro::Task<std::vector<Json>> PosApi::completedOrders(std::optional<qint64> branchId) const
{
    // This read uses the general orders path with bracketed filter keys, so the branch goes under
    // "filters[branch_id]" and branchQuery does not fit.
    Json query{{"filters[status]", "completed"}};
    if (branchId) {
        query["filters[branch_id]"] = *branchId;
    }
    return orderList(client_, answers_, QStringLiteral("orders"), std::move(query));
}

QCoro::Task<Json> PosApi::showOrder(Json orderKey) const
{
    return getMap(client_, answers_, orderPath(orderKey) + QStringLiteral("/show"), Json(), AnswerShape::record());
}

QCoro::Task<Json> PosApi::editOrder(QString cartId, Json orderKey) const
{
    // The order's lines are what the edit sends back: always through the reader.
    return client_.read(QStringLiteral("orders/") + seg(cartId) + QLatin1Char('/') + seg(orderKey) + QStringLiteral("/edit"),
                        AnswerShape::mapWith("cart", AnswerShape::Held::map));
}

QCoro::Task<Json> PosApi::submitOrder(QString cartId, Json body) const
{
    // Here the segment after "orders/" is the cart's id, not an order key as in orderPath.
    return client_.post(QStringLiteral("orders/") + seg(cartId), std::move(body));
}

QCoro::Task<Json> PosApi::updateOrder(QString cartId, Json orderKey, Json body) const
{
    // The path names the cart first and then the order: cart c1 and order 12 give
    // "orders/c1/12/update".
    return client_.putPath(
        QStringLiteral("orders/") + seg(cartId) + QLatin1Char('/') + seg(orderKey) + QStringLiteral("/update"),
        std::move(body));
}

QCoro::Task<Json> PosApi::addOrderRound(Json orderKey, Json body) const
{
    return client_.post(orderPath(orderKey) + QStringLiteral("/rounds"), std::move(body));
}

QCoro::Task<Json> PosApi::moveToNextStatus(Json orderKey) const
{
    // Sends no body, so the status to move to is not chosen here.
    return client_.patch(orderPath(orderKey) + QStringLiteral("/move-to-next-status"));
}

QCoro::Task<Json> PosApi::markServed(Json orderKey) const
{
    return client_.patch(orderPath(orderKey) + QStringLiteral("/mark-served"));
}

QCoro::Task<Json> PosApi::paymentMeta(Json orderKey) const
{
    return getMap(client_, answers_, orderPath(orderKey) + QStringLiteral("/payments/meta"), Json(), AnswerShape::map());
}

QCoro::Task<Json> PosApi::storePayment(Json orderKey, Json body) const
{
    return client_.post(orderPath(orderKey) + QStringLiteral("/payments"), std::move(body));
}

QCoro::Task<Json> PosApi::cancelOrder(Json orderKey, Json body) const
{
    return client_.post(orderPath(orderKey) + QStringLiteral("/cancel"), std::move(body));
}

QCoro::Task<Json> PosApi::refundOrder(Json orderKey, Json body) const
{
    return client_.post(orderPath(orderKey) + QStringLiteral("/refund"), std::move(body));
}

QCoro::Task<std::vector<Json>> PosApi::reasons(QString type) const
{
    return reasonsImpl(client_, answers_, std::move(type));
}

// --- sessions, registers and cash movements ------------------------------------------------

QCoro::Task<std::optional<Json>> PosApi::currentSession(qint64 registerId, std::optional<qint64> branchId) const
{
    return currentSessionImpl(client_, registerId, branchId);
}

QCoro::Task<RegisterSession> PosApi::resolveSession(Json configuration, std::optional<qint64> branchId) const
{
    // The coroutine gets its own copy of this PosApi, so its later requests do not depend on this
    // object still being there.
    return resolveSessionImpl(*this, std::move(configuration), branchId);
}

QCoro::Task<RegisterSession> PosApi::openSessionExplicit(std::optional<qint64> branchId, std::optional<QString> notes,
                                                         std::optional<double> openingFloat,
                                                         std::optional<Json> registerId) const
{
    return openSessionExplicitImpl(*this, branchId, std::move(notes), openingFloat, std::move(registerId));
}

QCoro::Task<Json> PosApi::openSession(Json body) const
{
    // Sends the body as given. openSessionExplicit is the method that finds a register, fills the
    // body and reads the session's id from the answer.
    return client_.post(QStringLiteral("pos/sessions/open"), std::move(body));
}

QCoro::Task<std::vector<Json>> PosApi::registers() const
{
    // Asks without a branch filter; openSessionExplicit compares the branches of the rows itself.
    return pageItems(client_, QStringLiteral("pos/registers"), Json());
}

QCoro::Task<Json> PosApi::createRegister(Json body) const
{
    return client_.post(QStringLiteral("pos/registers"), std::move(body));
}

QCoro::Task<Json> PosApi::sessionFormMeta(std::optional<qint64> branchId) const
{
    return getMap(client_, answers_, QStringLiteral("pos/sessions/form/meta"), branchQuery(branchId), AnswerShape::map());
}

// Sends no request: it reads the list out of a form meta map that the caller already holds.
std::vector<Json> PosApi::pendingCarryForward(const Json &formMeta)
{
    return jsonMaps(jsonFind(formMeta, "pending_carry_forward"));
}

QCoro::Task<std::vector<Json>> PosApi::openSessionsFor(Json registerId) const
{
    // The register id goes into the filter in the form it came, number or text. One page is asked
    // for, so at most that page's sessions are seen.
    Json query{{"filters[status]", "open"},
               {"filters[pos_register_id]", std::move(registerId)},
               {"per_page", kOpenSessionsPageSize}};
    return pageItems(client_, QStringLiteral("pos/sessions"), std::move(query));
}

QCoro::Task<Json> PosApi::sessionShow(Json sessionId) const
{
    return getMap(client_, answers_, sessionPath(sessionId), Json(), AnswerShape::record());
}

QCoro::Task<Json> PosApi::closingPreview(Json sessionId) const
{
    return getMap(client_, answers_, sessionPath(sessionId) + QStringLiteral("/closing-preview"), Json(), AnswerShape::map());
}

QCoro::Task<Json> PosApi::closeSession(Json sessionId, double declaredCash, std::optional<double> carryForward,
                                       std::optional<QString> reason) const
{
    Json body{{"declared_cash", declaredCash}};
    // A carry-forward of 0 is sent as 0; only an absent one leaves the key out. Likewise a reason
    // of only spaces is left out below, and any other is trimmed.
    if (carryForward) {
        body["carry_forward_amount"] = *carryForward;
    }
    if (reason && !reason->trimmed().isEmpty()) {
        body["discrepancy_reason"] = reason->trimmed().toStdString();
    }
    return client_.putPath(sessionPath(sessionId) + QStringLiteral("/close"), std::move(body));
}

QCoro::Task<Json> PosApi::cashMovement(Json body) const
{
    return client_.post(QStringLiteral("pos/cash-movements"), std::move(body));
}

// --- tables ------------------------------------------------------------------------------------

QCoro::Task<Json> PosApi::tablesViewer(std::optional<qint64> branchId) const
{
    return getMap(client_, answers_, QStringLiteral("tables/viewer"), branchQuery(branchId), AnswerShape::map());
}

QCoro::Task<Json> PosApi::tableDetail(qint64 tableId) const
{
    // In the deciding mode the answer must hold a map under "table"; in the lenient mode a map
    // without one is returned as it is.
    return getMap(client_, answers_, tablePath(tableId), Json(), AnswerShape::mapWith("table", AnswerShape::Held::map));
}

QCoro::Task<Json> PosApi::getMergeMeta(qint64 tableId) const
{
    return getMap(client_, answers_, tablePath(tableId) + QStringLiteral("/merge/meta"), Json(), AnswerShape::map());
}

QCoro::Task<> PosApi::mergeTable(qint64 tableId, Json body) const
{
    return discard(client_.post(tablePath(tableId) + QStringLiteral("/merge"), std::move(body)));
}

QCoro::Task<> PosApi::splitTable(qint64 tableId) const
{
    return discard(client_.post(tablePath(tableId) + QStringLiteral("/split")));
}

QCoro::Task<> PosApi::transferTable(qint64 tableId, qint64 targetTableId) const
{
    // The source table is in the path and the target in the body: moving table 4 to table 9 posts
    // target_table_id 9 to "tables/viewer/4/transfer".
    return discard(
        client_.post(tablePath(tableId) + QStringLiteral("/transfer"), Json{{"target_table_id", targetTableId}}));
}

QCoro::Task<> PosApi::makeTableAvailable(qint64 tableId) const
{
    return discard(client_.patch(tablePath(tableId) + QStringLiteral("/make-available")));
}

QCoro::Task<> PosApi::reserveTable(qint64 tableId) const
{
    return discard(client_.patch(tablePath(tableId) + QStringLiteral("/reserve")));
}

QCoro::Task<> PosApi::assignTableWaiter(qint64 tableId, std::optional<Json> waiterId) const
{
    // Without a waiter the key is still sent, as null, so the body has "waiter_id" in both cases.
    return discard(client_.patch(tablePath(tableId) + QStringLiteral("/assign-waiter"),
                                 Json{{"waiter_id", waiterId ? std::move(*waiterId) : Json()}}));
}

// --- customers and branches ----------------------------------------------------------------

QCoro::Task<std::vector<Json>> PosApi::searchCustomers(QString text) const
{
    // The search text is passed on as given, and the result is a single page of at most the size
    // asked for, not every match.
    return pageItems(client_, QStringLiteral("customers"),
                     Json{{"filters[search]", text.toStdString()}, {"per_page", kCustomerSearchPageSize}});
}

QCoro::Task<Json> PosApi::createCustomer(Json body) const
{
    return client_.post(QStringLiteral("customers"), std::move(body));
}

QCoro::Task<Json> PosApi::branchDetail(qint64 branchId) const
{
    return getMap(client_, answers_, QStringLiteral("branches/") + seg(branchId), Json(), AnswerShape::record());
}

} // namespace corvane
