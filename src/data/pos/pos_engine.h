#pragma once

// Inside the register engine (src/data/pos only): what the engine keeps across builds and the
// helpers its files share. The engine's files: pos_engine.cpp (state, refusals, the merged cart,
// one cloud cart change), cart_overlay.cpp (optimistic lines and their drain), pos_builds.cpp
// (online and offline builds), cart_changes.cpp, cart_landings.cpp (the cart changes whose
// outcome is open: read back, seen, taken back; their rules are open_cart_changes.h: the book's
// entries in open_cart_changes.cpp, what a cart shows in cart_shows.cpp, the take-back in
// cart_take_back.cpp, the telling in cart_change_telling.cpp),
// pos_submit.cpp (submit, hold, resume, edits) and pos_controller.cpp (public values, order,
// session and table forwarders, providers).

#include "core/async_mutex.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/provider.h"
#include "data/pos/open_cart_changes.h"
#include "data/pos/offline_cart_engine.h"
#include "data/pos/pos_controller.h"
#include "data/register/pos_api.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace corvane {

namespace pos_internal {

struct DrainRun {
    bool finished = false;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
};

struct DrainAwaiter {
    std::shared_ptr<DrainRun> run;
    bool await_ready() const { return run->finished; }
    void await_suspend(std::coroutine_handle<> handle) { run->waiters.push_back(handle); }
    void await_resume() const
    {
        if (run->error) {
            std::rethrow_exception(run->error);
        }
    }
};

} // namespace pos_internal

// What the engine keeps across builds: one per container (the controller object changes with
// every build, this does not).
//
// Lifetime: the engine's operations take the engine by value (`Engine`, a shared pointer), so
// the engine itself outlives them; its container does not. The engine's value marks it
// `disposed` when the container drops it, and every operation checks `disposed` right after
// each await before it touches `container` (posApi() throws once it is set; liveState() and
// publish() see nothing and publish nothing).
struct PosEngine {
    // Valid while !disposed only.
    ProviderContainer *container = nullptr;
    bool disposed = false;
    // The controller of the latest build: states are read from and published through it.
    std::weak_ptr<PosController> current;

    QString cartId;
    std::optional<OfflineCartEngine> offlineEngine;
    std::optional<OfflineCartEngine> overlay;
    std::optional<Json> serverCart;
    // Counts the cloud carts taken (answers and reads): a read that sees it moved on while it
    // ran is older than the cart the engine holds and is not taken.
    quint64 cloudCarts = 0;
    // Set when a cart change failed and the cloud's cart could not be read after it: the cart
    // on screen is a guess, so the next change and the submit read the cloud's cart first.
    bool cartUnconfirmed = false;
    // Counts failed cart changes: the read-back after one gives way to the next one's.
    quint64 cartFailures = 0;
    std::unique_ptr<QTimer> flushTimer;
    // Runs out when the oldest cart change still awaiting its answer has waited
    // PosController::kSendingMarkMs: the cart is published again with its line marked sending.
    std::unique_ptr<ClockTimer> sendingMark;
    std::shared_ptr<pos_internal::DrainRun> drain;
    // Counts resets of the overlay: a drain sends and publishes only while the overlay and the
    // cart it started with are still the engine's.
    quint64 overlayGeneration = 0;
    std::map<QString, std::vector<OfflineLine>> heldLines;
    std::map<QString, std::optional<Json>> heldDiscounts;
    std::map<QString, std::optional<Json>> heldCustomers;
    std::optional<QString> lastOfflineOrderUuid;
    std::optional<QString> lastOrderNumber;
    std::optional<QString> lastOrderReference;
    // The last online order as the cloud made it (read after its answer, in the shape of a
    // cart; none when it could not be read), and the cart the register showed when it went.
    std::optional<Json> lastOrderMade;
    Json lastOrderShown;
    // The last online order's answer was lost and the order was found made afterwards.
    bool lastOrderLate = false;
    std::map<QString, QString> serverLineIds;
    // The idempotency id of the online submit, with the cart and the edited order it belongs
    // to: another cart (or order) gets a new one, a retry of the same keeps it.
    struct SubmitId {
        QString uuid;
        QString cartId;
        std::optional<Json> editingOrderId;
    };
    std::optional<SubmitId> submitId;
    // The submit under way and the cart it submits: a second submit of the same cart joins it
    // and answers what it answers, so a double tap never makes two orders.
    struct SubmitFlight {
        QString cartId;
        AsyncMutex done; // held by the first call until it ends
        AsyncMutex::Lock holding;
        std::optional<QString> reference;
        std::exception_ptr failure;
    };
    std::shared_ptr<SubmitFlight> submitFlight;
    // An order loaded for editing lives in a cloud cart of its own; the register's cart, order
    // type and table from before the edit stay as they were and come back when the edit is
    // cancelled or sent. A build during the edit keeps it (order, reference, baseline).
    struct Edit {
        Json orderId;
        std::optional<QString> referenceNo;
        std::map<QString, qint64> baseline;
        QString cartBefore;
        QString orderTypeBefore;
        std::optional<Json> tableBefore;
    };
    std::optional<Edit> edit;
    // Counts the builds that ended: the menu follows the build, not each new configuration map.
    quint64 builds = 0;
    // Counts the states operations published: a build under way sees whether the register
    // moved on meanwhile.
    quint64 publishes = 0;
    // The carts whose open changes are being read back or looked for (one watcher each).
    std::set<QString> watching;
    // Counts the sales that ended on each cart (its submits and clears): a change of an earlier
    // sale that lands is taken back.
    std::map<QString, quint64> cartSales;
    // The open changes (their numbers in the book) the cashier agreed to charge without.
    std::set<quint64> chargedWithout;
    // The carts where a change of an earlier sale could not be taken off the sale on them: the
    // next submit asks before charging.
    std::set<QString> askBeforeCharging;
};

namespace pos_internal {

using Engine = std::shared_ptr<PosEngine>;

// One engine per container (an internal provider).
extern Provider<std::shared_ptr<PosEngine>> posEngineProvider;

// --- values ----------------------------------------------------------------------------------
QCoro::Task<> nothing();
QString newUuid();
std::optional<Json> present(const Json *value);
std::optional<qint64> wholeOf(const Json &object, const char *key);
double amountOf(const Json *money);
// The value of `key` inside the map under `outer`, when both are there.
const Json *nested(const Json &object, const char *outer, const char *key);
// The key under which pending lines of one product and one choice of options are sent together.
QString optionsKeyOf(const Json &options);
// The options key of a cloud cart line; none when an entry names no value id.
std::optional<QString> cloudOptionsKey(const Json &line);

// --- state -----------------------------------------------------------------------------------
// The published state, read in place: valid until the next publish (never kept across a wait).
const PosState *liveState(const Engine &e);
// A copy of the published state.
std::optional<PosState> stateOf(const Engine &e);
void publish(const Engine &e, PosState state);
bool isOffline(const Engine &e);
PosApi posApi(const Engine &e);
ApiException noRegister(const Engine &e);
ApiException noSession(const Engine &e);
// The session id, or none when the till has seen that session closed (sessionClosesProvider):
// the register never sells in it again, whatever a lookup or a configuration still says.
std::optional<Json> unlessSeenClosed(const Engine &e, std::optional<Json> sessionId);
// The session is known closed: dropped from the state at once, never sold in again, and the
// register's session looked up again (PosController::sessionClosed).
void sessionSeenClosed(const Engine &e, const Json &sessionId);
// Whether a write made in the session is to look it up first: a close of it is out or left open
// in the book of writes, or an answer said it is closed and no lookup has shown it open since.
bool sessionInDoubt(const Engine &e, const Json &sessionId);
// An answer said the session is closed or not open: it is in doubt until a lookup, made at once,
// shows it open (doubt lifted) or not (the session is seen closed).
void sessionSaidClosed(const Engine &e, const Json &sessionId);
// The door of a write made in the session: while it is in doubt, the register's session is looked
// up first (sessions::lookUpBeforeWrite): closed, SessionWasClosed; unread, WriteNotChecked.
QCoro::Task<> lookUpSessionIfInDoubt(Engine e, Json sessionId);
// A refusal that says the session `sessionId` is closed or not open: the session is looked up
// (sessionSaidClosed; without one, the register's session) and the refusal to throw in its
// place is given (SessionWasClosed); none for any other failure.
std::exception_ptr followSessionRefusal(const Engine &e, const ApiException &failure, const std::optional<Json> &sessionId);
QString humanError(const ApiException &exception);

// --- the merged cart -------------------------------------------------------------------------
Json mergedCart(const Engine &e, const Json &config);
// A cart change as the register names it to the cashier: {number, change (its kind), value,
// name (the discount's, customer's or zone's name, the voucher's code, the line's product), qty
// and options of an addition}. The line is looked for in `cart`, else in the cart the change
// went on.
Json describeCartChange(const Engine &e, const OpenCartChange &change, const Json &cart, const Json &config);
// Publishes the current state with the merged cart, error cleared.
void publishMerged(const Engine &e);
// Publishes the current state with the merged cart and an error text.
void publishFailure(const Engine &e, const ApiException &failure);

template <class F>
void applyOffline(const Engine &e, F change)
{
    if (!liveState(e) || !e->offlineEngine) {
        return;
    }
    change(*e->offlineEngine);
    // Read again after the change, which publishes nothing itself.
    if (const PosState *state = liveState(e)) {
        publish(e, state->copyWith(e->offlineEngine->build()));
    }
}

// --- the cloud's cart ------------------------------------------------------------------------
// The cart a cart read answers: the cart, or a map holding it under "cart".
Json cartOfAnswer(Json answer);
// Takes a cart the cloud answered, or was read to hold, as the engine's cloud cart (the cart
// is confirmed by it); the open changes it shows are settled (noticeLandings).
void takeCloudCart(const Engine &e, Json cart);
// Whether the engine still sells from `cartId`, online.
bool onCart(const Engine &e, const QString &cartId);
// After the cart change `number` of `cartId` failed: reads the cloud's cart and publishes it,
// so the screen shows what the cloud holds whatever became of the change. A change whose
// outcome is unknown stays in the book, read back through its settling window and looked for
// after it (watchChanges); one the read shows made is published as made, without an error.
// When the cart cannot be read, it is marked unconfirmed and the state says so.
QCoro::Task<> showCloudCartAfter(Engine e, QString cartId, ApiException failure, quint64 number);
// Before a change: reads the cloud's cart when it is unconfirmed, or when a change of it is left
// open past its window (one that shows then goes from the book), and publishes it. False when
// it cannot be read or the engine moved on: then nothing is sent (the caller tells). A cart
// with nothing left open and confirmed is not read: a tap costs no round trip.
QCoro::Task<bool> confirmCart(Engine e);
// Marks the cart unconfirmed and publishes the state saying so.
void publishUnconfirmed(const Engine &e);

enum class CartRead { taken, passed, failed };
// Reads the cloud's cart of `cartId` and takes it, unless the engine moved to another cart, took
// a newer cart or ended the cart's sale meanwhile (passed).
QCoro::Task<CartRead> readCloudCart(Engine e, QString cartId);
// Publishes the current state with the merged cart and an error of the engine's own.
void publishOwnFailure(const Engine &e, const char *message, std::exception_ptr cause);
std::exception_ptr readBackCause();

// --- cloud cart changes ----------------------------------------------------------------------
using CartRequest = std::function<QCoro::Task<Json>(const PosApi &, const QString &cartId)>;
// One cloud cart change, `what` it asks held in the book of writes left open while its outcome
// is open (by "carts/<id>"), measured against the cart as held just before the request:
// its answer becomes the cloud cart and is published; a refusal publishes the state as it is
// now with the error text, and with `AlsoThrown` then reaches the caller too. Other failures
// reach the caller. True when the cloud answered it.
QCoro::Task<bool> runCart(Engine e, CartChangeSent what, CartRequest request, CartRefusal refusal = CartRefusal::OnState);
// The same after every pending line was sent; the change is in the book from the start.
QCoro::Task<bool> flushThenRun(Engine e, CartChangeSent what, CartRequest request, CartRefusal refusal = CartRefusal::OnState);

// --- changes whose outcome is open (cart_landings.cpp) ---------------------------------------
// The one book of writes left open (openWritesProvider), where the cart's changes are entries.
OpenWritesBook &writesBook(const Engine &e);
// A change about to go out on the engine's cart: in the book, with the cart the engine holds.
quint64 changeSent(const Engine &e, CartChangeSent what);
// Publishes the cart again when a change still awaiting its answer has waited long enough to
// be marked sending (watched from each send).
void watchSendingMarks(const Engine &e);
// The sale the cart is on (counted by the engine, cartSales), and its end: a submit or a clear
// empties the cloud's cart for the next one.
quint64 saleOf(const Engine &e, const QString &cartId);
void endSale(const Engine &e, const QString &cartId);
// A held cart given up: nothing of it is looked for any more.
void forgetCart(const Engine &e, const QString &cartId);
// The cloud's cart of `cartId` (an answer or a read) is looked at for the changes the book
// holds open: one of the cart's own sale shows as made (the cashier told when its answer was
// told lost; a held cart's row follows), one of an earlier sale is taken back off it.
// `shownBefore` is the cart the register held before this one (a late clear sends its lines
// again).
void noticeLandings(const Engine &e, const QString &cartId, const Json &cart, const Json &shownBefore);
// Reads the cart back for its open changes through their windows, then now and then; one
// watcher per cart, ending when nothing is left to look for.
void watchChanges(const Engine &e, const QString &cartId);
// Waits while the cart has a change at `stage` (sent: its answer; settling: its read-back);
// `checking` (may be empty) is called when it has to wait and again at every change of the book
// meanwhile (a failure told in between does not hide that the sale waits).
QCoro::Task<> waitForChanges(Engine e, QString cartId, OpenCartChange::Stage stage, std::function<void()> checking = {});
// The request that makes `what` on the cloud's cart.
QCoro::Task<Json> sendCartChange(PosApi api, QString cartId, CartChangeSent what);

// --- optimistic lines (cart_overlay.cpp) -----------------------------------------------------
bool isPending(const Engine &e, const QString &lineId);
QString serverId(const Engine &e, const QString &lineId);
// The last cloud line of the product with exactly that choice of options.
std::optional<QString> lastServerItemFor(const Engine &e, qint64 productId, const QString &optionsKey);
void cancelFlushTimer(const Engine &e);
void resetOverlay(const Engine &e);
void scheduleFlush(const Engine &e);
std::shared_ptr<DrainRun> flush(const Engine &e);
QCoro::Task<> awaitFlush(Engine e);
QCoro::Task<> flushFully(Engine e);
using LocalEdit = std::function<void(OfflineCartEngine &, const QString &lineId)>;
using CloudEdit = std::function<QCoro::Task<Json>(const PosApi &, const QString &cartId, const QString &lineId)>;
// What a line edit asks of the cloud line `lineId`.
using EditAsks = std::function<CartChangeSent(const QString &lineId)>;
QCoro::Task<> editPending(Engine e, QString lineId, LocalEdit local, CloudEdit cloud, EditAsks asks);

// --- builds (pos_builds.cpp) -----------------------------------------------------------------
struct CacheKey {
    QString tenant;
    std::optional<qint64> branch;
};
QCoro::Task<> refetch(Engine e);

} // namespace pos_internal

} // namespace corvane
