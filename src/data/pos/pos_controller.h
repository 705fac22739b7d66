#pragma once

// The register engine: the one owner of the open cart, of the register configuration the cloud
// gives for it, of the register and session the till sells in, and of the order being edited.
// Every register operation of the screens goes through it; it publishes one PosState after
// every change (posControllerProvider, kept for the whole run).
//
// Two modes, fixed by each build and kept in PosState::offline:
//   online   the cart lives in the cloud under cartId(); the engine keeps the cart the cloud
//            answered last and lays the lines not yet sent over it. A tapped product shows at
//            once and goes to the cloud 250 ms after the last change, one request per product
//            and choice of options with the summed quantity.
//   offline  the cart lives on the till (OfflineCartEngine) priced from the register caches;
//            sales, customers and cash movements go to the local database and the sync pushes
//            them later.
//
// A build runs when the provider is first read, when the selected branch or the manual offline
// switch changes, when the language changes while the cart is empty, after a hold, a successful
// online submit or the end of an edit, and whenever somebody invalidates posControllerProvider.
// The online build fetches the configuration for cartId() (a network failure gives the offline
// build, any other failure fails the provider), writes the register caches, looks up the
// register's open session and publishes the configuration's cart.
//
// Errors: a refused cart change (an ApiException) does not reach its caller; it publishes the
// current state with PosState::error set to the cloud's message (or the first three validation
// messages) and PosState::errorCause to the failure. Whatever failed, the engine then reads the
// cloud's cart and shows it: a change whose answer was lost may have been made (when the cart
// shows it made, nothing failed and no error is set). When that read fails too, the cart on
// screen is unconfirmed: the next change and the submit read the cart first, and send nothing
// while it cannot be read (CartNotConfirmed). A change whose answer was lost stays in the book
// of writes left open, by its cart (open_cart_changes.h), while it may still land: a submit
// waits for it, the next change reads the cart first once it is left open, and one that lands
// on a later sale is taken back off it. The operations that are not cart changes let
// every failure reach the caller. The engine's own refusals (no register, no open session) are
// ApiExceptions of kind http without a status, worded in the till's language.
//
// The order, session and table operations live beside their screens' data (data/orders,
// data/sessions, data/tables); the engine keeps their names here and gives them the register,
// session, branch and mode of its state. Its own files are listed in pos_engine.h.
//
// The controller object of the provider changes with every build; take
// container.notifier(posControllerProvider) when you need it. Every object of one container
// acts on the same engine, so an object kept across a rebuild still works.

#include "core/json.h"
#include "core/provider.h"
#include "data/orders/order_operations.h"
#include "data/pos/held_carts.h"
#include "data/pos/pos_state.h"
#include "data/remote/api_client.h"
#include "data/sessions/register_sessions.h"
#include "data/tables/table_operations.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class PosApi;

// What a cart change does with a refusal of the cloud: the register screen learns it from the
// state's error text; a caller that must know (the incoming-call card) also gets the
// ApiException after that state is published.
enum class CartRefusal { OnState, AlsoThrown };
struct PosEngine;

// Text-table keys of the cart's failures. After a change whose answer was lost, the cart shown
// is the one the cloud was read to hold:
inline constexpr const char *kCartReadBackMessage =
    "The answer to the last change was lost. The cart shows what the cloud holds.";
// After a change whose answer was lost and which the cloud's cart does not show yet: the change
// stays marked on the cart (pending) while the register reads the cloud for it.
inline constexpr const char *kCartAnswerLostMessage = "The answer to the last change was lost. It stays marked on the cart until the cloud shows it.";
class CartAnswerLost : public Error {
public:
    CartAnswerLost() : Error(QString::fromUtf8(kCartAnswerLostMessage)) {}
};
// The cloud's cart could not be read after a failed change:
inline constexpr const char *kCartNotConfirmedMessage =
    "Could not confirm the cart with the cloud. It will be checked again before the next change.";

// The cart could not be confirmed with the cloud (a change failed and its cart could not be
// read): the submit and a change that must report its failure throw it; its text is
// kCartNotConfirmedMessage.
class CartNotConfirmed : public Error {
public:
    CartNotConfirmed() : Error(QString::fromUtf8(kCartNotConfirmedMessage)) {}
};

// The cloud's cart, read before an order was to be made from it, is not the one the screen
// showed: the register shows the cloud's cart now and made nothing. Its text is
// kCartChangedBeforeSubmitMessage.
inline constexpr const char *kCartChangedBeforeSubmitMessage =
    "The cart in the cloud is not the one that was shown. The register shows it now.";
class CartChangedBeforeSubmit : public Error {
public:
    CartChangedBeforeSubmit() : Error(QString::fromUtf8(kCartChangedBeforeSubmitMessage)) {}
    // The same stop for another reason, told by `message` (a text-table key) and asked by
    // `question`; `unseen` names the changes it is about (PosController::cartChangeDescribed).
    CartChangedBeforeSubmit(const char *message, const char *question, std::vector<Json> unseen = {})
        : Error(QString::fromUtf8(message)), question_(question), unseen_(std::move(unseen))
    {
    }
    const char *question() const;
    const std::vector<Json> &unseen() const { return unseen_; }

private:
    const char *question_ = nullptr;
    std::vector<Json> unseen_;
};
// What the register then asks.
inline constexpr const char *kCartChangedQuestion = "Go on with the cart as it shows now?";
// Changes of the sale the cashier made that have not shown in the cloud's cart within their
// window (a price, a clear, a delivery zone, ...): the order would go without them. The register
// names them (CartChangedBeforeSubmit::unseen) and asks before charging; a yes is told to the
// engine (PosController::chargeWithoutOpenChanges).
inline constexpr const char *kChangesNotSeenBeforeSubmitMessage =
    "These changes have not reached the cloud in their time: the order would go without them.";
inline constexpr const char *kChangesNotSeenQuestion = "Charge the cart as the cloud holds it, without them?";
// The cloud's cart could not be put back as the register showed it before a charge (a change
// refused or left open, or the cart read otherwise afterwards): it shows what the cloud holds.
inline constexpr const char *kCartNotPutBackMessage =
    "The cart could not be put back as it was shown. It shows what the cloud holds.";

// Text-table keys of what the register tells about a cart change whose answer was lost
// (CartChangeTold, open_cart_changes.h): it reached the cloud late on its own sale; it reached a
// later sale and was taken off it; or it could not be.
inline constexpr const char *kCartChangeLandedMessage =
    "The change whose answer was lost reached the cloud after all. The cart shows it.";
inline constexpr const char *kCartChangeTakenBackMessage =
    "A change sent for an earlier sale reached this cart late. It was taken off this sale.";
inline constexpr const char *kCartChangeNotTakenBackMessage =
    "A change sent for an earlier sale reached this cart late and could not be taken off. Check the cart before charging.";
// A change whose late look ended unseen (%1: the changes as the register names them).
inline constexpr const char *kCartChangeNotAppliedMessage = "Not seen in the cloud, so not applied: %1. The cart shows what the cloud holds.";

// Submit actions.
inline constexpr const char *kPayAndFire = "pay_and_fire";
inline constexpr const char *kSendToKitchen = "send_to_kitchen";
inline constexpr const char *kHoldOrder = "hold_order";

class PosController : public AsyncNotifier<PosState> {
public:
    static constexpr int kFlushDelayMs = 250;
    // A cart change unanswered this long says so on its line ("sending": true on the line of
    // the merged cart), quietly, before its answer is ever counted lost.
    static constexpr int kSendingMarkMs = 2000;

    QCoro::Task<PosState> build() override;

    // --- public values -------------------------------------------------------------------
    // Version-4 UUID of the open cart: made with the engine, replaced by a hold and by
    // resuming a held cart.
    QString cartId() const;
    // `order_number` of the last online submit (cleared when a submit starts).
    std::optional<QString> lastOrderNumber() const;
    // `reference_no` of the last online submit (cleared when a submit starts): the name the
    // cashier knows the order by.
    std::optional<QString> lastOrderReference() const;
    // The last online order as the cloud made it, in the shape of a cart (its lines are what the
    // kitchen gets); none when it could not be read back (cleared when a submit starts).
    std::optional<Json> lastOrderMade() const;
    // The cart the register showed when the last online order went.
    Json lastOrderShown() const;
    // The last online order's answer was lost: it was found made afterwards.
    bool lastOrderLate() const;
    // uuid of the last order an offline submit wrote.
    std::optional<QString> lastOfflineOrderUuid() const;
    // The latest published state, or none before the first build ended.
    std::optional<PosState> current() const;

    // Asks the cloud for the cart again and republishes it (after a settings change, when the
    // till is resumed, after a change of language). Failures change nothing and are not
    // reported.
    QCoro::Task<> refetchCart();

    // --- cart changes: answer when the change is published ---------------------------------
    // `options`: option id (text) -> chosen value id.
    QCoro::Task<> addItem(qint64 productId, qint64 qty = 1, Json options = Json::object());
    // 0 or less removes the line.
    QCoro::Task<> setQty(QString lineId, qint64 qty);
    QCoro::Task<> removeItem(QString lineId);
    // None drops the override.
    QCoro::Task<> setItemPrice(QString lineId, std::optional<double> price);
    QCoro::Task<> setItemNote(QString lineId, std::optional<QString> note);
    QCoro::Task<> setItemTakeaway(QString lineId, bool takeaway);
    QCoro::Task<> addCustomer(qint64 customerId, CartRefusal refusal = CartRefusal::OnState);
    QCoro::Task<> removeCustomer();
    // Online: creates the customer in the cloud (its refusal reaches the caller) and attaches
    // it; offline: writes a local customer (negative id, uuid) and attaches it. Answers the
    // cloud's answer, or the local customer map.
    // `refusal` is the attach's. (A create of the customer editor goes through the book of
    // writes left open instead: createAndAttachCustomer, ui/register/customer_editor.h.)
    QCoro::Task<Json> createCustomer(QString address, QString countryIsoCode, QString name, QString phone,
                                     std::optional<qint64> deliveryZoneId = std::nullopt,
                                     CartRefusal refusal = CartRefusal::OnState);
    // A customer the cloud already has (id 0 or more): put first in the configuration's
    // customers and attached.
    QCoro::Task<> attachExistingCustomer(Json customer);
    // A customer record of the picker: online attached by its id (negative ids: nothing);
    // offline attached as it is.
    QCoro::Task<> addCustomerFrom(Json customer);
    QCoro::Task<> applyDiscount(qint64 discountId);
    QCoro::Task<> removeDiscount();
    // Offline it only sets the error "Vouchers need an internet connection".
    QCoro::Task<> applyVoucher(QString code);
    QCoro::Task<> setDeliveryZone(qint64 zoneId);
    // Online only; offline the type lives in posOrderTypeProvider and goes with the submit.
    QCoro::Task<> setOrderType(QString type, CartRefusal refusal = CartRefusal::OnState);
    QCoro::Task<> clearCart();

    // --- submit, hold, resume, edits ---------------------------------------------------------
    // The open cart becomes an order: online with an idempotency id kept for retries of the
    // same cart, offline as one local sale. Answers the order reference, or none (no state,
    // an empty offline cart). Failures reach the caller.
    // Online, the order is made only from the cart the screen showed: the cart's changes still
    // out are answered first, a change whose answer was lost is read back until it shows or its
    // settling window ends (`checking` is called when the sale has to wait for it, and again as
    // the wait goes on), then the
    // cloud's cart is read. When it is not the one shown (a change landed, one failed
    // meanwhile), the cloud's cart is published and nothing is sent: CartChangedBeforeSubmit
    // (the caller asks the cashier, then submits again). A cart that cannot be read while
    // something may still reach it is not charged: CartNotConfirmed.
    QCoro::Task<std::optional<QString>> submit(QString action, QString orderType, QString notes,
                                               std::optional<qint64> tableId = std::nullopt,
                                               std::function<void()> checking = {});
    // The cashier said yes to charging the cart without the changes still unseen that the
    // submit stopped for (their `number`s, CartChangedBeforeSubmit::unseen): the next submit of
    // this cart goes without them.
    void chargeWithoutOpenChanges(const std::vector<quint64> &numbers);
    // The changes of the register's own that would make the cloud's cart the cart `shown` again
    // (putBackOf), when nothing of this sale may still reach the cloud's cart: whether the
    // question before a charge can offer it.
    bool canPutBack(const Json &shown) const;
    // Puts the cloud's cart back to the cart `shown`: the cart's changes still out are answered
    // and those read back settle first, the cloud's cart is read, then each change goes through
    // the cart's own door (in the book while it is out, a lost answer read back), then the cart
    // is read again. True when the cloud's cart is then the one shown; false when it could not be
    // put back (nothing more is sent; the cart shows what the cloud holds).
    QCoro::Task<bool> putBackShownCart(Json shown);
    // Puts the open cart aside under its id and starts an empty cart under a new id.
    QCoro::Task<> hold(QString label, QString orderType, std::optional<Json> table = std::nullopt);
    QCoro::Task<> resumeHeld(HeldCart held);
    QCoro::Task<> discardHeld(HeldCart held);
    // Loads an open order into the cart for editing; answers the cloud's {cart, order}.
    QCoro::Task<Json> beginEdit(Json orderId);
    void cancelEdit();

    // --- orders ------------------------------------------------------------------------------
    // The writes of orders go through the one book of writes left open (data/orders/
    // order_operations.h, data/remote/open_writes.h): each reads the order first and sends
    // nothing when that read fails (WriteNotChecked); one on an order with a write still out
    // sends nothing (WriteUnderway); an earlier write of the same kind left open on the order
    // and not shown by the read refuses it (WriteLeftOpen) unless `again` (the cashier
    // confirmed; the order is read once more). An unknown outcome is settled by reading the
    // order back; `checking` is called when that starts.
    QCoro::Task<> payOrder(Json orderId, std::optional<double> cashGiven, std::optional<double> change, QString mode,
                           Json payments, bool withPrint, std::function<void()> checking = {}, bool again = false);
    QCoro::Task<> refundOrder(Json orderId, QString note, Json reasonId, std::optional<QString> refundMethod,
                              std::function<void()> checking = {}, bool again = false);
    QCoro::Task<> cancelOrder(Json orderId, QString note, Json reasonId, std::optional<QString> refundMethod,
                              std::function<void()> checking = {}, bool again = false);
    // `seenStatus`: the status id the user saw; an order no longer there is not moved
    // (orders::OrderMovedOn).
    QCoro::Task<Json> moveStatus(Json orderId, std::optional<QString> seenStatus = std::nullopt,
                                 std::function<void()> checking = {}, bool again = false);
    QCoro::Task<Json> markServed(Json orderId, std::function<void()> checking = {}, bool again = false);
    // The order's record (checked: a record, a map with its "id"; a caller that only shows it
    // names it so and gets the empty map for an answer of another shape).
    QCoro::Task<Json> showOrder(Json orderId, PosApi::Answers answers = PosApi::Answers::decide);
    QCoro::Task<std::vector<Json>> reasons(QString type);
    // The payment details (a map not empty), through the client's reader: any other answer
    // fails as CloudNotRead.
    QCoro::Task<Json> paymentMeta(Json orderId);

    // --- register session and cash ----------------------------------------------------------
    // Through the one book of writes left open (data/sessions/register_sessions.h): the register's
    // session is looked up first (one found open is taken and nothing is sent; a lookup that
    // fails sends nothing: WriteNotChecked); another opening out for the register sends nothing
    // (WriteUnderway); one left open and not found refuses it (WriteLeftOpen) unless `again`.
    // An unknown outcome is read back through the settling window (`checking` is called then).
    QCoro::Task<SessionOpening> openSession(std::optional<QString> notes, std::optional<double> openingFloat,
                                            std::optional<Json> registerId = std::nullopt,
                                            std::function<void()> checking = {}, bool again = false);
    // Looks the register's open session up again (online only); failures change nothing.
    QCoro::Task<> refreshSession();
    // The open session's map, or none. A read that shows the session closed drops it as below.
    QCoro::Task<std::optional<Json>> sessionDetail();
    // Closes the session with the cash count through the book (data/sessions/register_sessions.h,
    // "sessions/<id>"): the session is read first and nothing is sent when that read fails or
    // gives no session (WriteNotChecked); another close of it out sends nothing (WriteUnderway);
    // one left open and not seen refuses it (WriteLeftOpen) unless `again`. Answers the closed
    // record, and whether the session was found closed by another with nothing sent (`closedElsewhere`).
    // Closed (answered, read back, read already closed) or refused as already closed,
    // the session is dropped (sessionClosed), its record kept in sessionClosesProvider. One whose
    // window ended unseen is looked at after it; once it shows, the session is dropped all the
    // same and "sessions/<id>" is heard as landed.
    QCoro::Task<SessionClose> closeSession(Json sessionId, double declaredCash, std::optional<double> carryForward,
                                   std::optional<QString> reason, std::function<void()> checking = {}, bool again = false);
    // The session is known closed (a read, an answer of the cloud): the register no longer sells
    // in it (its state drops it at once, and a lookup or a configuration that still names it
    // gives no session), and the register's session is looked up again. A refusal of a payment,
    // submit, cash movement or merge that says the session is closed or not open looks it up
    // again too.
    void sessionClosed(Json sessionId);
    // Online: through the book (data/sessions/register_sessions.h), named by the session (the
    // state's, else the register's open session looked up): the session's closing preview is read
    // first (unread: nothing sent) and the movement read back by its direction's total against
    // it (`checking` is called while an unknown outcome is read back). The same entry left open
    // and seen landed is told done with nothing sent (CashMovementOutcome::foundEarlier); one
    // left open and not seen refuses it (WriteLeftOpen) unless `again`. Offline: written to the
    // local database for the sync to push.
    QCoro::Task<CashMovementOutcome> recordCashMovement(CashMovementRecord record, std::function<void()> checking = {},
                                                        bool again = false);

    // --- tables ------------------------------------------------------------------------------
    // Each goes through the one book of writes left open, named by the tables it touches (see
    // tables:: in data/tables/table_operations.h): it reads them first (nothing sent when they
    // already show it done, or when they cannot be read), is refused by an earlier action left
    // open on them and not shown (WriteLeftOpen) unless `again`, and is settled by reading the
    // tables back when its outcome is unknown (`checking` is called then).
    // splitTable names the merge group; `memberTableId` is a table of it, read back.
    QCoro::Task<> splitTable(qint64 mergeId, std::optional<qint64> memberTableId = std::nullopt,
                             std::function<void()> checking = {}, bool again = false);
    QCoro::Task<> makeTableAvailable(qint64 tableId, std::function<void()> checking = {}, bool again = false);
    QCoro::Task<> reserveTable(qint64 tableId, std::function<void()> checking = {}, bool again = false);
    QCoro::Task<> transferTable(qint64 tableId, qint64 targetTableId, std::function<void()> checking = {}, bool again = false);
    QCoro::Task<> assignTableWaiter(qint64 tableId, std::optional<Json> waiterId, std::function<void()> checking = {},
                                    bool again = false);
    QCoro::Task<> mergeTable(qint64 tableId, std::vector<qint64> tableIds, QString type, std::function<void()> checking = {},
                             bool again = false);
    QCoro::Task<Json> getMergeMeta(qint64 tableId);

private:
    QCoro::Task<PosState> buildState();

    std::shared_ptr<PosEngine> engine_;
};

extern AsyncNotifierProvider<PosController> posControllerProvider;
// The engine's state in `container`, none while it loads or after it failed.
std::optional<PosState> currentPosState(ProviderContainer &container);

// The engine's cart id in this container (the customer display's cart).
QString posCartId(ProviderContainer &container);
// The cart the customer display opens: the engine's current cart id.
QString registerCartId(ProviderContainer &container);
// The configuration's branch_id of the engine's current state, read without watching.
std::optional<qint64> posBranchId(ProviderContainer &container);

// The register menu: online fetched for the configuration's menu_id (1 when absent) and cached,
// offline the cached menu, the empty map before the engine has a state. Fetched again at each
// build of the engine. Auto-disposed.
extern FutureProvider<Json> posMenuProvider;
// The money decimals: the application settings' currency_precision, else the engine cart's
// total (then subTotal) precision, else 2.
extern Provider<int> currencyPrecisionProvider;

// The table chosen for a dine-in order, or none.
class PosSelectedTable : public Notifier<std::optional<Json>> {
public:
    std::optional<Json> build() override { return std::nullopt; }
    void set(std::optional<Json> table) { setState(std::move(table)); }
};
extern NotifierProvider<PosSelectedTable> posSelectedTableProvider;

// The edit of an open order sent as an added round: the grown lines as round items, or none
// when a line was lowered or removed, carries actions, or names no product or option value, or
// when nothing grew.
std::optional<std::vector<Json>> roundItemsFromEditDiff(const std::map<QString, qint64> &baseline, const Json &cart);

// The register's order lists (active and upcoming) of the engine's branch; completed orders.
extern FutureProvider<PosOrders> posOrdersProvider;
extern FutureProvider<std::vector<Json>> posCompletedOrdersProvider;
// The tables viewer: online fetched and cached, offline the cached copy (else the empty map).
extern FutureProvider<Json> posTablesProvider;

// The id the till gives a customer saved on the till before the cloud knows it: a negative
// number made from its uuid.
qint64 localCustomerId(const QString &uuid);

} // namespace corvane
