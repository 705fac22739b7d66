#pragma once

// The cloud register endpoints: the cart, the register viewer, orders and payments, sessions and
// registers, cash movements, tables, customers, reasons and branches. A stateless table over the
// API client: every call goes through it (root, headers, token, error mapping). Values placed in
// paths are percent-encoded. Every read decides something unless its caller names it as showing
// only (Answers::showOnly): it goes through the client's reader (ApiClient::read, readPage) in
// the shape the operation names below, and any other answer (a captive portal's page, an empty
// body, `{}` where a record was asked for) fails as CloudNotRead, never "none". A read made to
// show only takes a map answer when it is a map, else the empty map, and a list answer's list,
// else an empty list. The cart reads, an order's edit, the session lookup and the pages of items
// decide in every PosApi. Failures are the client's ApiExceptions, passed on unchanged: nothing
// here retries or swallows one.
//
// Ids that the cloud gives as number or text (order keys, sessions, registers, waiters) are
// taken as Json and written into paths in their text form.

#include "core/json.h"
#include "data/remote/api_client.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// The register and the session of a till, each none when unknown.
struct RegisterSession {
    std::optional<Json> registerId;
    std::optional<Json> sessionId;

    bool operator==(const RegisterSession &) const = default;
};

class PosApi {
public:
    enum class Answers {
        decide,   // an answer that is not in the shape asked for (a captive portal's page, an
                  // empty body, `{}`) fails as CloudNotRead
        showOnly, // for what only shows an answer: one that is not a map gives the empty map, a
                  // list answer without its list an empty list
    };

    static constexpr int kReasonsPageSize = 100;
    static constexpr int kCustomerSearchPageSize = 20;
    static constexpr int kOpenSessionsPageSize = 5;

    explicit PosApi(ApiClient client, Answers answers = Answers::decide)
        : client_(std::move(client)), answers_(answers)
    {
    }

    // --- cart: each answers the updated cart ------------------------------------------------
    // GET cart/<cart id>: the cart, or a map that holds it under "cart"; a cart holds "items",
    // "total" or "id" (a read through the reader in every PosApi).
    QCoro::Task<Json> getCart(QString cartId) const;
    // POST cart/<cart id>/items {product_id, qty, options only when given and not empty}.
    QCoro::Task<Json> addItem(QString cartId, qint64 productId, qint64 qty, Json options = Json()) const;
    // PUT cart/<cart id>/items/<line id> {qty}.
    QCoro::Task<Json> updateItem(QString cartId, QString lineId, qint64 qty) const;
    // ... {price_override}: none drops the override.
    QCoro::Task<Json> setItemPrice(QString cartId, QString lineId, std::optional<double> price) const;
    // ... {note}: null when the text is absent or empty; the text is sent untrimmed.
    QCoro::Task<Json> setItemNote(QString cartId, QString lineId, std::optional<QString> note) const;
    // ... {is_takeaway}.
    QCoro::Task<Json> setItemTakeaway(QString cartId, QString lineId, bool takeaway) const;
    // DELETE cart/<cart id>/items/<line id>.
    QCoro::Task<Json> removeItem(QString cartId, QString lineId) const;
    // DELETE cart/<cart id>/clear.
    QCoro::Task<Json> clearCart(QString cartId) const;
    // POST cart/<cart id>/order-types/<type> {}.
    QCoro::Task<Json> setOrderType(QString cartId, QString type) const;
    // POST cart/<cart id>/customers/<customer id> {}.
    QCoro::Task<Json> addCustomer(QString cartId, qint64 customerId) const;
    // DELETE cart/<cart id>/customers.
    QCoro::Task<Json> removeCustomer(QString cartId) const;
    // POST cart/<cart id>/delivery-zones/<zone id> {}.
    QCoro::Task<Json> setDeliveryZone(QString cartId, qint64 zoneId) const;
    // POST cart/<cart id>/discounts/<discount id> {}.
    QCoro::Task<Json> applyDiscount(QString cartId, qint64 discountId) const;
    // DELETE cart/<cart id>/discounts.
    QCoro::Task<Json> removeDiscount(QString cartId) const;
    // POST cart/<cart id>/vouchers {code}.
    QCoro::Task<Json> applyVoucher(QString cartId, QString code) const;

    // --- register viewer --------------------------------------------------------------------
    // GET pos/viewer/<cart id>/configuration, with branch_id only when given (checked: a map
    // that is not empty, as the menu items below).
    QCoro::Task<Json> configuration(QString cartId, std::optional<qint64> branchId = std::nullopt) const;
    // GET pos/viewer/<cart id>/menu-items/<menu id>.
    QCoro::Task<Json> menuItems(QString cartId, qint64 menuId) const;

    // --- orders and payments ------------------------------------------------------------------
    // The order lists: the answer's "orders" list, else its "data" list (checked: one of them;
    // shown only: else empty); maps only.
    QCoro::Task<std::vector<Json>> activeOrders(std::optional<qint64> branchId) const;
    QCoro::Task<std::vector<Json>> upcomingOrders(std::optional<qint64> branchId) const;
    QCoro::Task<std::vector<Json>> completedOrders(std::optional<qint64> branchId) const;
    // GET orders/<order key>/show (checked: a record, a map with its "id").
    QCoro::Task<Json> showOrder(Json orderKey) const;
    // GET orders/<cart id>/<order key>/edit: a map holding "cart" and "order" (a read through
    // the reader in every PosApi: "cart" is a map).
    QCoro::Task<Json> editOrder(QString cartId, Json orderKey) const;
    // POST orders/<cart id> with the submit body.
    QCoro::Task<Json> submitOrder(QString cartId, Json body) const;
    // PUT orders/<cart id>/<order key>/update with the submit body.
    QCoro::Task<Json> updateOrder(QString cartId, Json orderKey, Json body) const;
    // POST orders/<order key>/rounds {round_uuid, items}.
    QCoro::Task<Json> addOrderRound(Json orderKey, Json body) const;
    QCoro::Task<Json> moveToNextStatus(Json orderKey) const;
    QCoro::Task<Json> markServed(Json orderKey) const;
    QCoro::Task<Json> paymentMeta(Json orderKey) const;
    QCoro::Task<Json> storePayment(Json orderKey, Json body) const;
    QCoro::Task<Json> cancelOrder(Json orderKey, Json body) const;
    QCoro::Task<Json> refundOrder(Json orderKey, Json body) const;
    // One page of 100 reasons, those whose "type" (or the "id" of a "type" map) is `type`
    // (checked: a page).
    QCoro::Task<std::vector<Json>> reasons(QString type) const;

    // --- sessions, registers and cash movements -------------------------------------------
    // GET pos/sessions/current: the "id" of the answer's "session" map; none when the cloud
    // answers "session": null. Any other answer (no "session", a session without an id, a
    // portal's page, an empty body) fails as CloudNotRead: only the cloud says "none".
    QCoro::Task<std::optional<Json>> currentSession(qint64 registerId, std::optional<qint64> branchId) const;
    // The open session of the configuration's register_id: (none, none) without a request when
    // that is no whole number, else (register_id as given, the current session or none).
    QCoro::Task<RegisterSession> resolveSession(Json configuration, std::optional<qint64> branchId) const;
    // Opens a session on the given register, else on the first register of the branch, else on
    // a register created for the branch. Fails with an Error (not an ApiException) when the
    // answers leave no register or no session id.
    QCoro::Task<RegisterSession> openSessionExplicit(std::optional<qint64> branchId, std::optional<QString> notes,
                                                     std::optional<double> openingFloat,
                                                     std::optional<Json> registerId) const;
    QCoro::Task<Json> openSession(Json body) const;
    QCoro::Task<std::vector<Json>> registers() const;
    QCoro::Task<Json> createRegister(Json body) const;
    QCoro::Task<Json> sessionFormMeta(std::optional<qint64> branchId) const;
    // The meta's "pending_carry_forward" maps; no request.
    static std::vector<Json> pendingCarryForward(const Json &formMeta);
    // GET pos/sessions?filters[status]=open&filters[pos_register_id]=..&per_page=5.
    QCoro::Task<std::vector<Json>> openSessionsFor(Json registerId) const;
    // Checked: a record.
    QCoro::Task<Json> sessionShow(Json sessionId) const;
    QCoro::Task<Json> closingPreview(Json sessionId) const;
    // PUT pos/sessions/<id>/close {declared_cash, carry_forward_amount when given,
    // discrepancy_reason trimmed when given and not blank}.
    QCoro::Task<Json> closeSession(Json sessionId, double declaredCash, std::optional<double> carryForward,
                                   std::optional<QString> reason) const;
    QCoro::Task<Json> cashMovement(Json body) const;

    // --- tables -------------------------------------------------------------------------------
    // GET tables/viewer, with branch_id only when given.
    QCoro::Task<Json> tablesViewer(std::optional<qint64> branchId = std::nullopt) const;
    // Checked: a map whose "table" is a map (beside it, "meta").
    QCoro::Task<Json> tableDetail(qint64 tableId) const;
    QCoro::Task<Json> getMergeMeta(qint64 tableId) const;
    QCoro::Task<> mergeTable(qint64 tableId, Json body) const;
    QCoro::Task<> splitTable(qint64 tableId) const;
    QCoro::Task<> transferTable(qint64 tableId, qint64 targetTableId) const;
    QCoro::Task<> makeTableAvailable(qint64 tableId) const;
    QCoro::Task<> reserveTable(qint64 tableId) const;
    // {waiter_id}: null for none.
    QCoro::Task<> assignTableWaiter(qint64 tableId, std::optional<Json> waiterId) const;

    // --- customers and branches ---------------------------------------------------------------
    // The first page of at most 20 customers matching the text.
    QCoro::Task<std::vector<Json>> searchCustomers(QString text) const;
    QCoro::Task<Json> createCustomer(Json body) const;
    // Checked: a record.
    QCoro::Task<Json> branchDetail(qint64 branchId) const;

    const ApiClient &client() const { return client_; }
    Answers answers() const { return answers_; }

private:
    // The operations are plain functions that hand the client and the rule to coroutines by
    // value, so a PosApi made for one call may go before its request ends.
    ApiClient client_;
    Answers answers_;
};

} // namespace corvane
