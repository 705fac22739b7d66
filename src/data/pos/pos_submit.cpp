// Submit, hold, resume and the edit of an open order.

#include "data/pos/pos_engine.h"

#include "core/async_mutex.h"
#include "core/clock.h"
#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/pos/cart_differences.h"
#include "data/pos/offline_cart.h"
#include "data/pos/offline_cart_engine.h"
#include "data/pos/register_cache_store.h"
#include "data/providers/data_providers.h"
#include "data/register/pos_api.h"
#include "data/remote/write_outcome.h"
#include "data/sync/sync_controller.h"


#include <algorithm>
#include <chrono>
#include <set>

namespace corvane {

using namespace pos_internal;

// --- submit, hold, resume, edits ------------------------------------------------------------------

std::optional<std::vector<Json>> roundItemsFromEditDiff(const std::map<QString, qint64> &baseline, const Json &cart)
{
    std::vector<Json> round;
    std::set<QString> seen;
    const Json *items = jsonFind(cart, "items");
    if (items && items->is_array()) {
        for (const Json &line : *items) {
            const Json *idValue = jsonFind(line, "id");
            const QString id = idValue ? jsonText(*idValue) : QStringLiteral("null");
            seen.insert(id);
            const qint64 qty = wholeOf(line, "qty").value_or(0);
            const auto base = baseline.find(id);
            const qint64 before = base != baseline.end() ? base->second : 0;
            if (const Json *actions = jsonFind(line, "actions"); actions && actions->is_array() && !actions->empty()) {
                return std::nullopt;
            }
            if (qty < before) {
                return std::nullopt;
            }
            if (qty == before) {
                continue;
            }
            const Json *productId = nested(line, "item", "id");
            const std::optional<qint64> product = productId ? jsonWhole(*productId) : std::nullopt;
            if (!product) {
                return std::nullopt;
            }
            Json options = Json::object();
            if (const Json *chosen = jsonFind(line, "options"); chosen && chosen->is_object()) {
                for (const auto &[key, entry] : chosen->items()) {
                    if (!entry.is_object()) {
                        continue;
                    }
                    const auto optionId = wholeOf(entry, "id");
                    if (!optionId) {
                        return std::nullopt;
                    }
                    Json valueIds = Json::array();
                    if (const Json *values = jsonFind(entry, "values"); values && values->is_array()) {
                        for (const Json &value : *values) {
                            const auto valueId = value.is_object() ? wholeOf(value, "id") : std::nullopt;
                            if (!valueId) {
                                return std::nullopt;
                            }
                            valueIds.push_back(*valueId);
                        }
                    }
                    options[QString::number(*optionId).toStdString()] = std::move(valueIds);
                }
            }
            Json item{{"product_id", *product}, {"qty", qty - before}};
            if (!options.empty()) {
                item["options"] = std::move(options);
            }
            if (const Json *note = jsonFind(line, "note"); note && note->is_string() && !note->get<std::string>().empty()) {
                item["note"] = *note;
            }
            if (const Json *takeaway = jsonFind(line, "is_takeaway"); takeaway && takeaway->is_boolean() && takeaway->get<bool>()) {
                item["is_takeaway"] = true;
            }
            round.push_back(std::move(item));
        }
    }
    for (const auto &[id, qty] : baseline) {
        if (!seen.count(id)) {
            return std::nullopt;
        }
    }
    if (round.empty()) {
        return std::nullopt;
    }
    return round;
}

namespace {

// Empties a cart the register left (an edit cancelled or loaded over); failures are logged.
QCoro::Task<> clearLeftCart(PosApi api, QString cartId)
{
    auto clearing = api.clearCart(std::move(cartId));
    co_await std::move(clearing);
}

QCoro::Task<std::optional<QString>> submitOffline(Engine e, QString action, QString orderType)
{
    const auto state = stateOf(e);
    if (!state || !e->offlineEngine || e->offlineEngine->isEmpty()) {
        co_return std::nullopt;
    }
    const ApiClient client = e->container->read(apiClientProvider);
    const OfflineRegisterSettings settings =
        RegisterCacheStore(client.tenantSlug().value_or(QString()), e->container->read(selectedBranchProvider)).load();
    const OfflineCartEngine &cart = *e->offlineEngine;

    std::optional<qint64> customerId;
    QString customerUuid;
    QString customerName;
    if (cart.customer) {
        customerId = wholeOf(*cart.customer, "id");
        if (const Json *uuid = jsonValue(*cart.customer, "uuid")) {
            customerUuid = jsonText(*uuid);
        }
        if (const Json *name = jsonValue(*cart.customer, "name")) {
            customerName = jsonText(*name);
        }
    }
    std::vector<NewSaleLine> lines;
    for (const OfflineLine &line : cart.lines) {
        lines.push_back(NewSaleLine{line.productUuid.value_or(line.id), line.name, static_cast<double>(line.qty),
                                    line.unitPrice(), 0.0});
    }
    // The delivery fee is a line of the sale, so the sale's total, the cart's total and the
    // cash tender are the same amount.
    const double fee = cart.deliveryFee();
    if (fee > 0) {
        const Json *zoneName = jsonValue(*cart.deliveryZone, "name");
        lines.push_back(NewSaleLine{std::nullopt, zoneName ? jsonText(*zoneName) : QStringLiteral("Delivery"), 1.0, fee, 0.0});
    }
    const bool paid = action == QLatin1String(kPayAndFire);
    std::vector<NewSaleTender> tenders;
    if (paid) {
        tenders.push_back(NewSaleTender{QStringLiteral("cash"), cart.totalAmount(), settings.storageCurrency()});
    }
    SaleOptions options;
    options.discount = cart.discountAmount();
    options.status = paid ? QStringLiteral("completed") : QStringLiteral("confirmed");
    if (customerUuid.isEmpty() && customerId && *customerId >= 1) {
        options.customerId = customerId;
    }
    if (!customerUuid.isEmpty()) {
        options.customerUuid = customerUuid;
    }
    if (!customerName.isEmpty()) {
        options.customerName = customerName;
    }
    auto repository = e->container->read(orderRepositoryProvider);
    auto writing = repository->createSale(settings.branchId, settings.storageCurrency(), std::move(lines),
                                          std::move(tenders), orderType, options);
    const OrderRow order = co_await std::move(writing);
    if (e->disposed) {
        co_return std::nullopt;
    }
    e->lastOfflineOrderUuid = order.uuid;
    applyOffline(e, [](OfflineCartEngine &engine) { engine.clear(); });
    runDetached(e->container->notifier(syncControllerProvider).syncNow(), QStringLiteral("pos-sync"));
    if (order.referenceNo && !order.referenceNo->isEmpty()) {
        co_return *order.referenceNo;
    }
    co_return QStringLiteral("OFFLINE-") + order.uuid.left(8).toUpper();
}

// Before the order is made: the cart's changes still out are answered (the cart then shown is
// what the cashier charges), those whose outcome is open are read back until each shows or its
// window ends (the sale waits, `checking` told), and the cloud's cart is read. An order is only
// made from the cart the screen showed: when the cloud's differs, or lines the cashier saw were
// dropped by a failed send of the pending lines (`flushFailed`), the cloud's cart is shown and
// the submit stops (CartChangedBeforeSubmit) for the cashier to look at it.
QCoro::Task<> settleBeforeSubmit(Engine e, QString cartId, bool flushFailed, bool retry, std::function<void()> checking)
{
    auto answering = waitForChanges(e, cartId, OpenCartChange::Stage::sent);
    co_await std::move(answering);
    if (e->disposed) {
        co_return;
    }
    const Json shown = liveState(e) ? liveState(e)->cart : Json();
    auto settling = waitForChanges(e, cartId, OpenCartChange::Stage::settling, std::move(checking));
    co_await std::move(settling);
    if (!onCart(e, cartId)) {
        co_return;
    }
    auto reading = readCloudCart(e, cartId);
    const CartRead read = co_await std::move(reading);
    if (!onCart(e, cartId)) {
        co_return;
    }
    if (read == CartRead::failed && (e->cartUnconfirmed || cartChangesLooking(writesBook(e).state(), cartId))) {
        // Something may still reach this cart: it is not charged unseen.
        publishUnconfirmed(e);
        throw CartNotConfirmed();
    }
    // A change the read took back off this sale is answered first.
    auto takingBack = waitForChanges(e, cartId, OpenCartChange::Stage::sent);
    co_await std::move(takingBack);
    if (!onCart(e, cartId)) {
        co_return;
    }
    const PosState *now = liveState(e);
    const Json cloud = mergedCart(e, now ? now->configMap() : Json::object());
    if (retry && jsonMaps(jsonFind(cloud, "items")).empty()) {
        // An earlier attempt whose answer was lost made the order and emptied the cart: sent
        // again with its id, the cloud answers that order.
        co_return;
    }
    // Changes of this sale whose window ended unseen (a price, a clear, a delivery zone, ...):
    // the order would go without them, which only the cashier's yes allows. One whose ask the
    // cloud's cart holds anyway (the same discount chosen again) goes unasked.
    std::vector<Json> unseen;
    const Json config = now ? now->configMap() : Json::object();
    for (const OpenCartChange &change : cartChangesOf(writesBook(e).state(), cartId)) {
        if (change.stage == OpenCartChange::Stage::leftOpen && change.sale == saleOf(e, cartId) &&
            !e->chargedWithout.count(change.number) && !cartHoldsWhatChangeAsks(change, cloud)) {
            unseen.push_back(describeCartChange(e, change, cloud, config));
        }
    }
    if (!unseen.empty()) {
        if (now) {
            publish(e, now->copyWith(cloud, now->error, now->errorCause));
        }
        throw CartChangedBeforeSubmit(kChangesNotSeenBeforeSubmitMessage, kChangesNotSeenQuestion, std::move(unseen));
    }
    // A change of an earlier sale that could not be taken off this one: the cashier looks at
    // the cart before it is charged.
    if (e->askBeforeCharging.erase(cartId)) {
        if (now) {
            publish(e, now->copyWith(cloud, now->error, now->errorCause));
        }
        throw CartChangedBeforeSubmit();
    }
    if (flushFailed || cartSubstance(cloud) != cartSubstance(shown)) {
        if (now) {
            publish(e, now->copyWith(cloud, now->error, now->errorCause));
        }
        throw CartChangedBeforeSubmit();
    }
}

} // namespace

const char *CartChangedBeforeSubmit::question() const
{
    return question_ ? question_ : kCartChangedQuestion;
}

void PosController::chargeWithoutOpenChanges(const std::vector<quint64> &numbers)
{
    const Engine &e = engine_;
    if (e->disposed) {
        return;
    }
    e->chargedWithout.insert(numbers.begin(), numbers.end());
}

namespace {

// Whether a change of the cart's present sale is in the book: it may still reach the cloud's
// cart, so nothing is put back over it.
bool saleHasChangesOpen(const Engine &e, const QString &cartId)
{
    const quint64 sale = saleOf(e, cartId);
    const std::vector<OpenCartChange> changes = cartChangesOf(writesBook(e).state(), cartId);
    return std::any_of(changes.begin(), changes.end(), [sale](const OpenCartChange &change) { return change.sale == sale; });
}

std::optional<std::vector<CartChangeSent>> putBackSteps(const Engine &e, const Json &shown)
{
    const PosState *state = liveState(e);
    if (!state || state->offline || !e->serverCart || saleHasChangesOpen(e, e->cartId)) {
        return std::nullopt;
    }
    return putBackOf(*e->serverCart, shown, state->configList("delivery_zones"));
}

QCoro::Task<bool> putBackOp(Engine e, Json shown)
{
    if (!liveState(e) || isOffline(e)) {
        co_return false;
    }
    const QString cartId = e->cartId;
    // The changes still out are answered and those read back settle: nothing is sent over a
    // change that may have made it already.
    auto answering = waitForChanges(e, cartId, OpenCartChange::Stage::sent);
    co_await std::move(answering);
    auto settling = waitForChanges(e, cartId, OpenCartChange::Stage::settling);
    co_await std::move(settling);
    if (!onCart(e, cartId)) {
        co_return false;
    }
    // What the cloud holds now, whatever the question was asked over.
    auto reading = readCloudCart(e, cartId);
    const CartRead read = co_await std::move(reading);
    if (!onCart(e, cartId)) {
        co_return false;
    }
    if (read == CartRead::failed) {
        publishUnconfirmed(e);
        co_return false;
    }
    const std::optional<std::vector<CartChangeSent>> steps = putBackSteps(e, shown);
    if (!steps) {
        publishMerged(e);
        co_return false;
    }
    for (const CartChangeSent &step : *steps) {
        CartRequest request = [step](const PosApi &api, const QString &cart) { return sendCartChange(api, cart, step); };
        auto running = runCart(e, step, std::move(request));
        const bool answered = co_await std::move(running);
        if (!answered || !onCart(e, cartId)) {
            co_return false;
        }
    }
    // Read back before it is charged.
    auto readingAgain = readCloudCart(e, cartId);
    const CartRead readAgain = co_await std::move(readingAgain);
    if (!onCart(e, cartId) || readAgain == CartRead::failed) {
        co_return false;
    }
    publishMerged(e);
    const PosState *now = liveState(e);
    co_return now && cartDifferences(shown, now->cart).empty();
}

} // namespace

bool PosController::canPutBack(const Json &shown) const
{
    const Engine &e = engine_;
    if (!e || e->disposed) {
        return false;
    }
    const auto steps = putBackSteps(e, shown);
    return steps && !steps->empty();
}

QCoro::Task<bool> PosController::putBackShownCart(Json shown)
{
    return putBackOp(engine_, std::move(shown));
}

namespace {

struct OrderAnswer {
    Json answer;
    bool late = false;
};
using OrderRequest = std::function<QCoro::Task<Json>(const PosApi &)>;

// Whether a cart read holds a cart without lines (an answer holding no cart is no read).
bool readEmptyCart(const Json &answer)
{
    const Json cart = cartOfAnswer(answer);
    const Json *items = jsonFind(cart, "items");
    return items && items->is_array() && items->empty();
}

// The order's request. When its answer is lost (a time-out, a gateway, a page in its place) the
// order may have been made: through the write's settling window the cart is read now and then
// (`checking` told), and once the cloud's cart holds none of the sale's lines the order was made,
// so the same request (the same idempotency id) is sent once more for its answer: the cloud
// answers the order that id made, never a second one. Unseen by the window's end, the lost
// answer's failure reaches the caller (a retry keeps the id).
QCoro::Task<OrderAnswer> sendOrder(Engine e, QString cartId, OrderRequest request, std::function<void()> checking)
{
    const Clock::Steady::time_point sentAt = Clock::steadyNow();
    std::optional<ApiException> lost;
    try {
        auto sending = request(posApi(e));
        Json answer = co_await std::move(sending);
        co_return OrderAnswer{std::move(answer), false};
    } catch (const ApiException &failure) {
        if (!writeMayHaveArrived(failure)) {
            throw;
        }
        lost = failure;
    }
    const WriteSettling settling = writeSettling();
    while (!e->disposed) {
        if (checking) {
            checking();
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(sentAt + std::chrono::milliseconds(settling.windowMs) -
                                                                       Clock::steadyNow());
        if (left.count() <= 0) {
            break;
        }
        co_await Clock::sleepFor(std::min(left, std::chrono::milliseconds(settling.intervalMs)));
        if (e->disposed) {
            break;
        }
        bool emptied = false;
        try {
            auto reading = posApi(e).getCart(cartId);
            const Json read = co_await std::move(reading);
            emptied = readEmptyCart(read);
        } catch (const ApiException &) {
            // Not read: read again at the next interval.
        }
        if (e->disposed) {
            break;
        }
        if (!emptied) {
            continue;
        }
        try {
            auto asking = request(posApi(e));
            Json answer = co_await std::move(asking);
            co_return OrderAnswer{std::move(answer), true};
        } catch (const ApiException &again) {
            if (!writeMayHaveArrived(again)) {
                throw;
            }
        }
    }
    throw *lost;
}

QCoro::Task<std::optional<QString>> submitOp(Engine e, QString action, QString orderType, QString notes,
                                             std::optional<qint64> tableId, std::function<void()> checking)
{
    const auto state = stateOf(e);
    if (!state) {
        co_return std::nullopt;
    }
    e->lastOrderNumber.reset();
    e->lastOrderReference.reset();
    e->lastOrderMade.reset();
    e->lastOrderShown = Json();
    e->lastOrderLate = false;
    if (state->offline) {
        auto submitting = submitOffline(e, action, orderType);
        co_return co_await std::move(submitting);
    }
    const quint64 failuresBefore = e->cartFailures;
    auto flushing = flushFully(e);
    co_await std::move(flushing);
    if (e->disposed) {
        co_return std::nullopt;
    }
    // A cart left unconfirmed by a failed change is read before it is charged: nothing is sent
    // while it cannot be read, nor when it is not the cart the cashier saw.
    if (e->cartUnconfirmed) {
        const Json seen = liveState(e) ? liveState(e)->cart : Json();
        auto confirming = confirmCart(e);
        const bool confirmed = co_await std::move(confirming);
        if (e->disposed) {
            co_return std::nullopt;
        }
        if (!confirmed) {
            throw CartNotConfirmed();
        }
        if (const PosState *now = liveState(e); now && now->cart != seen) {
            throw Error(QString::fromUtf8(kCartReadBackMessage));
        }
    }
    const Json &config = state->configMap();
    const auto branch = wholeOf(config, "branch_id");
    const auto menu = wholeOf(config, "menu_id");
    const std::optional<Json> registerId = state->registerId ? state->registerId : present(jsonFind(config, "register_id"));
    const std::optional<Json> sessionId = state->sessionId ? state->sessionId : present(jsonFind(config, "session_id"));
    // Never on a session the till has seen closed, nor, while it is in doubt (a close of it left
    // open, an answer that said it closed), before a lookup shows it open.
    if ((!state->sessionId && state->sessionResolved) || (sessionId && !unlessSeenClosed(e, sessionId))) {
        throw noSession(e);
    }
    if (state->sessionId) {
        auto looking = lookUpSessionIfInDoubt(e, *state->sessionId);
        co_await std::move(looking);
        if (e->disposed) {
            co_return std::nullopt;
        }
    }
    const QString cartId = e->cartId;
    const bool retry = e->submitId && e->submitId->cartId == cartId && e->submitId->editingOrderId == state->editingOrderId;
    // Lines on screen that the flush could not send are not in the cart any more.
    const bool flushFailed = e->cartFailures != failuresBefore;
    // The order goes only from a cart read after the last change was answered and seen or its
    // window ended: a change made while the sale waited is settled, and the cart read, again.
    for (bool again = true; again;) {
        auto settling = settleBeforeSubmit(e, cartId, flushFailed, retry, checking);
        co_await std::move(settling);
        if (e->disposed) {
            co_return std::nullopt;
        }
        again = e->cartId == cartId &&
                (cartChangeAt(writesBook(e).state(), cartId, OpenCartChange::Stage::sent) ||
                 cartChangeAt(writesBook(e).state(), cartId, OpenCartChange::Stage::settling) || e->drain ||
                 (e->overlay && !e->overlay->lines.empty()));
        if (again) {
            auto flushingAgain = flushFully(e);
            co_await std::move(flushingAgain);
            if (e->disposed) {
                co_return std::nullopt;
            }
        }
    }
    if (e->cartId != cartId) {
        // The register moved to another cart meanwhile (a hold, a resume): nothing is made.
        throw CartChangedBeforeSubmit();
    }
    // The order is made from the cart as read now.
    const Json cart = liveState(e) ? liveState(e)->cart : state->cart;
    if (!e->submitId || e->submitId->cartId != cartId || e->submitId->editingOrderId != state->editingOrderId) {
        e->submitId = PosEngine::SubmitId{newUuid(), cartId, state->editingOrderId};
    }
    const QString uuid = e->submitId->uuid;
    Json body{{"uuid", uuid.toStdString()},
              {"submit_action", action.toStdString()},
              {"type", orderType.toStdString()},
              {"branch_id", branch ? Json(*branch) : Json()},
              {"menu_id", menu ? Json(*menu) : Json()},
              {"register_id", registerId ? *registerId : Json("")},
              {"session_id", sessionId ? *sessionId : Json("")}};
    if (tableId) {
        body["table_id"] = *tableId;
    }
    if (!notes.isEmpty()) {
        body["notes"] = notes.toStdString();
    }
    const PosApi api = posApi(e);
    Json answer;
    bool late = false;
    if (!state->editingOrderId) {
        OrderRequest request = [cartId, body](const PosApi &api) { return api.submitOrder(cartId, body); };
        auto sending = sendOrder(e, cartId, std::move(request), checking);
        OrderAnswer answered = co_await std::move(sending);
        answer = std::move(answered.answer);
        late = answered.late;
    } else if (const auto round = roundItemsFromEditDiff(state->editBaseline.value_or(std::map<QString, qint64>{}), cart)) {
        auto sending = api.addOrderRound(*state->editingOrderId, Json{{"round_uuid", uuid.toStdString()}, {"items", *round}});
        answer = co_await std::move(sending);
    } else {
        auto sending = api.updateOrder(cartId, *state->editingOrderId, std::move(body));
        answer = co_await std::move(sending);
    }
    if (e->disposed) {
        co_return std::nullopt;
    }
    e->submitId.reset();
    // The cloud's cart is empty for the next sale.
    endSale(e, cartId);
    if (state->editingOrderId && e->edit && e->cartId == cartId) {
        // The edit is in the order: the register goes back to its cart from before the edit.
        e->cartId = e->edit->cartBefore;
        e->edit.reset();
    }
    const Json *number = jsonValue(answer, "order_number");
    e->lastOrderNumber = number ? std::optional<QString>(jsonText(*number)) : std::nullopt;
    const Json *referenceNo = jsonValue(answer, "reference_no");
    e->lastOrderReference = referenceNo ? std::optional<QString>(jsonText(*referenceNo)) : std::nullopt;
    e->lastOrderLate = late;
    e->lastOrderShown = cart;
    e->container->invalidate(posControllerProvider);
    std::optional<QString> made;
    for (const char *key : {"order_id", "id", "reference_no"}) {
        if (const Json *value = jsonValue(answer, key)) {
            made = jsonText(*value);
            break;
        }
    }
    if (made && !state->editingOrderId) {
        // The order as the cloud made it: what is charged is what the kitchen gets, and what
        // differs from the cart shown is told before the payment. Unread, the cart read just
        // before the order went (the one shown) stands for it.
        const quint64 sale = saleOf(e, cartId);
        std::optional<Json> order;
        try {
            // Only the order itself counts: a portal's page or an answer of another shape is no read.
            auto reading = posApi(e).showOrder(Json(made->toStdString()));
            Json read = co_await std::move(reading);
            if (const Json *products = jsonFind(read, "products"); products && products->is_array()) {
                // Its lines are read by what the record gives, beside the cart shown: a line of
                // that cart goes on as the product it came from.
                order = orderAsCart(read, cart);
            }
        } catch (const ApiException &) {
        }
        if (!e->disposed && order && saleOf(e, cartId) == sale && !e->lastOrderMade) {
            e->lastOrderMade = std::move(order);
        }
    }
    co_return made;
}

QCoro::Task<> holdOp(Engine e, QString label, QString orderType, std::optional<Json> table)
{
    const auto state = stateOf(e);
    if (!state || state->items().empty()) {
        co_return;
    }
    qint64 itemCount = state->itemCount();
    QString total = state->fmt("total");
    if (!state->offline) {
        // The changes still out are answered and the pending lines sent: the held row shows
        // the cart the cloud holds.
        auto answering = waitForChanges(e, e->cartId, OpenCartChange::Stage::sent);
        co_await std::move(answering);
        if (e->disposed) {
            co_return;
        }
        auto flushing = awaitFlush(e);
        co_await std::move(flushing);
        if (e->disposed) {
            co_return;
        }
        if (const PosState *now = liveState(e)) {
            itemCount = now->itemCount();
            total = now->fmt("total");
        }
    } else {
        if (!e->offlineEngine) {
            co_return;
        }
        e->heldLines[e->cartId] = e->offlineEngine->lines;
        e->heldDiscounts[e->cartId] = e->offlineEngine->discount;
        e->heldCustomers[e->cartId] = e->offlineEngine->customer;
    }
    if (e->disposed) {
        co_return;
    }
    e->container->notifier(heldCartsProvider).add(HeldCart{e->cartId, label, itemCount, total, orderType, table, Clock::now()});
    e->cartId = newUuid();
    if (!state->offline) {
        // The held cart leaves the screen at once; the build brings the new cart's configuration.
        resetOverlay(e);
        e->serverCart = Json::object();
        ++e->cloudCarts;
        if (const PosState *now = liveState(e)) {
            publish(e, now->copyWith(Json::object()));
        }
    }
    e->container->invalidate(posControllerProvider);
}

QCoro::Task<> resumeHeldOp(Engine e, HeldCart held)
{
    const auto state = stateOf(e);
    if (!state) {
        co_return;
    }
    if (state->offline) {
        if (!e->offlineEngine) {
            co_return;
        }
        e->cartId = held.id;
        e->offlineEngine->lines = e->heldLines.count(held.id) ? e->heldLines[held.id] : std::vector<OfflineLine>{};
        e->offlineEngine->discount = e->heldDiscounts.count(held.id) ? e->heldDiscounts[held.id] : std::nullopt;
        e->offlineEngine->customer = e->heldCustomers.count(held.id) ? e->heldCustomers[held.id] : std::nullopt;
        e->heldLines.erase(held.id);
        e->heldDiscounts.erase(held.id);
        e->heldCustomers.erase(held.id);
        publish(e, state->copyWith(e->offlineEngine->build()));
    } else {
        auto flushing = flushFully(e);
        co_await std::move(flushing);
        if (e->disposed) {
            co_return;
        }
        // The engine moves to the held cart only once the cloud gave it: a failed request
        // leaves the open cart the one every operation acts on.
        auto fetching = posApi(e).getCart(held.id);
        Json answer = co_await std::move(fetching);
        if (e->disposed) {
            co_return;
        }
        // The cart read answers the cart or a map holding it under "cart", as for the refetch.
        const Json *inner = jsonFind(answer, "cart");
        Json cart = inner && inner->is_object() ? *inner : std::move(answer);
        e->cartId = held.id;
        resetOverlay(e);
        takeCloudCart(e, cart);
        PosState next;
        next.config = state->config;
        next.cart = std::move(cart);
        next.registerId = state->registerId;
        next.sessionId = state->sessionId;
        next.sessionResolved = state->sessionResolved;
        publish(e, next);
    }
    e->container->notifier(heldCartsProvider).remove(held.id);
}

QCoro::Task<> discardHeldOp(Engine e, HeldCart held)
{
    forgetCart(e, held.id);
    if (isOffline(e)) {
        e->heldLines.erase(held.id);
        e->heldDiscounts.erase(held.id);
        e->heldCustomers.erase(held.id);
    } else {
        try {
            auto clearing = posApi(e).clearCart(held.id);
            co_await std::move(clearing);
        } catch (...) {
            // The held cart leaves the list in any case.
        }
    }
    if (!e->disposed) {
        e->container->notifier(heldCartsProvider).remove(held.id);
    }
}

QCoro::Task<Json> beginEditOp(Engine e, Json orderId)
{
    const auto state = stateOf(e);
    if (!state) {
        co_return Json::object();
    }
    auto flushing = flushFully(e);
    co_await std::move(flushing);
    if (e->disposed) {
        co_return Json::object();
    }
    // The order is loaded into a cart of its own: the register's cart stays in the cloud as it
    // is, for a cancelled or sent edit to come back to.
    const QString editCart = newUuid();
    auto loading = posApi(e).editOrder(editCart, orderId);
    Json answer = co_await std::move(loading);
    if (e->disposed) {
        co_return answer;
    }
    const Json *cartValue = jsonFind(answer, "cart");
    Json cart = cartValue && cartValue->is_object() ? *cartValue : Json::object();
    const Json *reference = nested(answer, "order", "reference_no");
    std::map<QString, qint64> baseline;
    if (const Json *items = jsonFind(cart, "items"); items && items->is_array()) {
        for (const Json &line : *items) {
            const Json *id = jsonFind(line, "id");
            baseline[id ? jsonText(*id) : QStringLiteral("null")] = wholeOf(line, "qty").value_or(0);
        }
    }
    PosEngine::Edit edit;
    if (e->edit) {
        // Another order loaded over an edit: the register's cart is still the one from before
        // the first, and the abandoned edit's cart is emptied.
        edit = *e->edit;
        runDetached(clearLeftCart(posApi(e), e->cartId), QStringLiteral("pos-edit-abandon"));
    } else {
        edit.cartBefore = e->cartId;
        edit.orderTypeBefore = e->container->read(posOrderTypeProvider);
        edit.tableBefore = e->container->read(posSelectedTableProvider);
    }
    edit.orderId = orderId;
    edit.referenceNo = reference ? std::optional<QString>(jsonText(*reference)) : std::nullopt;
    edit.baseline = baseline;
    e->edit = std::move(edit);
    e->cartId = editCart;
    resetOverlay(e);
    takeCloudCart(e, cart);
    PosState next;
    next.config = state->config;
    next.cart = std::move(cart);
    next.registerId = state->registerId;
    next.sessionId = state->sessionId;
    next.sessionResolved = state->sessionResolved;
    next.editingOrderId = orderId;
    next.editingReferenceNo = e->edit->referenceNo;
    next.editBaseline = std::move(baseline);
    publish(e, next);
    co_return answer;
}

} // namespace

namespace {

QCoro::Task<std::optional<QString>> singleFlightSubmit(Engine e, QString action, QString orderType, QString notes,
                                                       std::optional<qint64> tableId, std::function<void()> checking)
{
    if (const auto flight = e->submitFlight; flight && flight->cartId == e->cartId) {
        auto waiting = flight->done.lock();
        const AsyncMutex::Lock joined = co_await std::move(waiting);
        if (flight->failure) {
            std::rethrow_exception(flight->failure);
        }
        // A copy: QCoro moves from an lvalue given to co_return.
        std::optional<QString> reference = flight->reference;
        co_return reference;
    }
    auto flight = std::make_shared<PosEngine::SubmitFlight>();
    flight->cartId = e->cartId;
    e->submitFlight = flight;
    {
        auto locking = flight->done.lock(); // free: taken at once
        flight->holding = co_await std::move(locking);
    }
    const auto before = stateOf(e);
    const std::optional<Json> session = before ? before->sessionId : std::nullopt;
    try {
        auto submitting = submitOp(e, std::move(action), std::move(orderType), std::move(notes), tableId, std::move(checking));
        flight->reference = co_await std::move(submitting);
    } catch (const ApiException &refused) {
        flight->failure = followSessionRefusal(e, refused, session);
        if (!flight->failure) {
            flight->failure = std::current_exception();
        }
    } catch (...) {
        flight->failure = std::current_exception();
    }
    if (e->submitFlight == flight) {
        e->submitFlight.reset();
    }
    flight->holding.release();
    if (flight->failure) {
        std::rethrow_exception(flight->failure);
    }
    std::optional<QString> reference = flight->reference;
    co_return reference;
}

} // namespace

QCoro::Task<std::optional<QString>> PosController::submit(QString action, QString orderType, QString notes,
                                                          std::optional<qint64> tableId, std::function<void()> checking)
{
    return singleFlightSubmit(engine_, std::move(action), std::move(orderType), std::move(notes), tableId, std::move(checking));
}

QCoro::Task<> PosController::hold(QString label, QString orderType, std::optional<Json> table)
{
    return holdOp(engine_, std::move(label), std::move(orderType), std::move(table));
}

QCoro::Task<> PosController::resumeHeld(HeldCart held)
{
    return resumeHeldOp(engine_, std::move(held));
}

QCoro::Task<> PosController::discardHeld(HeldCart held)
{
    return discardHeldOp(engine_, std::move(held));
}

QCoro::Task<Json> PosController::beginEdit(Json orderId)
{
    return beginEditOp(engine_, std::move(orderId));
}

void PosController::cancelEdit()
{
    if (!engine_ || engine_->disposed) {
        return;
    }
    const Engine e = engine_;
    if (auto edit = std::exchange(e->edit, std::nullopt)) {
        // Back to the register's cart as it was before the edit; the edit's cart is emptied,
        // so the order's lines are nowhere but in the order.
        const QString editCart = std::exchange(e->cartId, edit->cartBefore);
        resetOverlay(e);
        runDetached(clearLeftCart(posApi(e), editCart), QStringLiteral("pos-edit-cancel"));
        e->container->notifier(posOrderTypeProvider).set(edit->orderTypeBefore);
        e->container->notifier(posSelectedTableProvider).set(edit->tableBefore);
    }
    e->container->invalidate(posControllerProvider);
}

} // namespace corvane
