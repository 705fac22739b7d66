// The register engine's side of its cart changes whose outcome is open (open_cart_changes.h):
// every cloud cart change is an entry of the book of writes left open ("carts/<id>") while its
// outcome is open; each cart the engine takes is looked at for the changes left open; one seen
// on a later sale is taken back off it; a watcher reads a cart back for its open changes; a
// submit or a hold waits for them.

#include "data/pos/pos_engine.h"

#include "core/clock.h"
#include "core/task.h"
#include "data/pos/held_carts.h"
#include "data/register/pos_api.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <map>

namespace corvane {

namespace pos_internal {

OpenWritesBook &writesBook(const Engine &e)
{
    return e->container->notifier(openWritesProvider);
}

quint64 changeSent(const Engine &e, CartChangeSent what)
{
    const quint64 number = cartChangeSent(writesBook(e), e->cartId, std::move(what), e->serverCart.value_or(Json::object()), saleOf(e, e->cartId));
    watchSendingMarks(e);
    return number;
}

void watchSendingMarks(const Engine &e)
{
    if (e->disposed) {
        return;
    }
    // The first change on the engine's cart still awaiting its answer and not marked yet.
    const Clock::Steady::time_point now = Clock::steadyNow();
    const auto markAfter = std::chrono::milliseconds(PosController::kSendingMarkMs);
    std::optional<std::chrono::milliseconds> wait;
    for (const OpenCartChange &change : cartChangesOf(writesBook(e).state(), e->cartId)) {
        if (change.stage != OpenCartChange::Stage::sent) {
            continue;
        }
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - change.sentClock);
        if (waited < markAfter) {
            wait = std::min(wait.value_or(markAfter), markAfter - waited);
        }
    }
    if (!wait) {
        return;
    }
    if (!e->sendingMark) {
        e->sendingMark = std::make_unique<ClockTimer>();
        std::weak_ptr<PosEngine> weak = e;
        e->sendingMark->onTimeout([weak]() {
            const Engine engine = weak.lock();
            if (!engine || engine->disposed) {
                return;
            }
            // The marks are made with the cart (markOpenChanges); the error on screen stays.
            if (const PosState *state = liveState(engine)) {
                Json cart = mergedCart(engine, state->configMap());
                if (cart != state->cart) {
                    publish(engine, state->copyWith(std::move(cart), state->error, state->errorCause));
                }
            }
            watchSendingMarks(engine);
        });
    }
    if (!e->sendingMark->isActive()) {
        e->sendingMark->start(*wait);
    }
}

quint64 saleOf(const Engine &e, const QString &cartId)
{
    const auto found = e->cartSales.find(cartId);
    return found != e->cartSales.end() ? found->second : 0;
}

void endSale(const Engine &e, const QString &cartId)
{
    if (e->disposed) {
        return;
    }
    ++e->cartSales[cartId];
    e->askBeforeCharging.erase(cartId);
    cartSaleEnded(writesBook(e), cartId);
}

void forgetCart(const Engine &e, const QString &cartId)
{
    if (e->disposed) {
        return;
    }
    e->cartSales.erase(cartId);
    forgetCartChanges(writesBook(e), cartId);
}

QCoro::Task<Json> sendCartChange(PosApi api, QString cartId, CartChangeSent what)
{
    using Kind = CartChangeSent::Kind;
    std::optional<QCoro::Task<Json>> sending;
    switch (what.kind) {
    case Kind::lineQty:
        sending.emplace(api.updateItem(cartId, what.lineId, what.qty));
        break;
    case Kind::removeLine:
        sending.emplace(api.removeItem(cartId, what.lineId));
        break;
    case Kind::discount:
        sending.emplace(api.applyDiscount(cartId, jsonWhole(what.value).value_or(0)));
        break;
    case Kind::removeDiscount:
        sending.emplace(api.removeDiscount(cartId));
        break;
    case Kind::customer:
        sending.emplace(api.addCustomer(cartId, jsonWhole(what.value).value_or(0)));
        break;
    case Kind::removeCustomer:
        sending.emplace(api.removeCustomer(cartId));
        break;
    case Kind::addLine: {
        const Json options = what.value.is_object() && !what.value.empty() ? what.value : Json();
        sending.emplace(api.addItem(cartId, what.productId, what.qty, options));
        break;
    }
    case Kind::lineNote: {
        const std::optional<QString> note =
            what.value.is_string() ? std::optional<QString>(QString::fromStdString(what.value.get<std::string>())) : std::nullopt;
        sending.emplace(api.setItemNote(cartId, what.lineId, note));
        break;
    }
    case Kind::lineTakeaway:
        sending.emplace(api.setItemTakeaway(cartId, what.lineId, what.value.is_boolean() && what.value.get<bool>()));
        break;
    case Kind::linePrice: {
        const std::optional<double> price = what.value.is_number() ? std::optional<double>(what.value.get<double>()) : std::nullopt;
        sending.emplace(api.setItemPrice(cartId, what.lineId, price));
        break;
    }
    case Kind::orderType:
        sending.emplace(api.setOrderType(cartId, jsonText(what.value)));
        break;
    case Kind::deliveryZone:
        sending.emplace(api.setDeliveryZone(cartId, what.productId));
        break;
    case Kind::voucher:
        sending.emplace(api.applyVoucher(cartId, jsonText(what.value)));
        break;
    case Kind::clear:
        sending.emplace(api.clearCart(cartId));
        break;
    default:
        throw Error(QStringLiteral("This cart change is not sent on its own"));
    }
    Json answer = co_await std::move(*sending);
    co_return answer;
}

namespace {

// A held cart's row shows what its cart in the cloud holds.
void followHeld(const Engine &e, const QString &cartId, const Json &cart)
{
    if (e->disposed) {
        return;
    }
    HeldCartsNotifier &held = e->container->notifier(heldCartsProvider);
    const auto &list = held.state();
    if (std::any_of(list.begin(), list.end(), [&cartId](const HeldCart &h) { return h.id == cartId; })) {
        held.update(cartId, cartItemCount(cart), cartTotalText(cart));
    }
}

// Takes the changes of an earlier sale off the cart they reached, one after the other, each
// step a change of the register's own (in the book while it is out). The cashier is told.
QCoro::Task<> takeBack(Engine e, QString cartId, std::vector<OpenCartChange> changes, Json cart, Json shownBefore)
{
    bool all = true;
    for (const OpenCartChange &change : changes) {
        if (e->disposed) {
            co_return;
        }
        const PosState *state = liveState(e);
        const std::vector<Json> zones = state ? state->configList("delivery_zones") : std::vector<Json>{};
        const std::vector<CartChangeSent> steps = takeBackOf(change, cart, shownBefore, zones);
        if (steps.empty()) {
            all = false;
            continue;
        }
        for (const CartChangeSent &step : steps) {
            if (e->disposed) {
                co_return;
            }
            const quint64 number = cartChangeSent(writesBook(e), cartId, step, cart, saleOf(e, cartId));
            std::optional<ApiException> failure;
            bool failed = false;
            Json answer;
            try {
                auto sending = sendCartChange(posApi(e), cartId, step);
                answer = co_await std::move(sending);
            } catch (const ApiException &error) {
                failure = error;
                failed = true;
            } catch (...) {
                failed = true;
            }
            if (e->disposed) {
                co_return;
            }
            if (failed) {
                if (failure && writeMayHaveArrived(*failure)) {
                    cartChangeLost(writesBook(e), number);
                    watchChanges(e, cartId);
                } else {
                    cartChangeDropped(writesBook(e), number);
                }
                all = false;
                break;
            }
            cart = cartOfAnswer(std::move(answer));
            cartChangeAnswered(writesBook(e), number, &cart);
            if (onCart(e, cartId)) {
                takeCloudCart(e, cart);
                publishMerged(e);
            } else {
                followHeld(e, cartId, cart);
            }
        }
    }
    if (!e->disposed) {
        if (!all) {
            e->askBeforeCharging.insert(cartId);
        }
        e->container->notifier(cartChangeToldProvider).tell(cartId, all ? CartChangeTold::What::takenBack : CartChangeTold::What::notTakenBack);
    }
}

// Reads the cart once for its open changes. The engine's own cart is taken and published when
// it differs from the one shown (without the error once every change told lost has shown).
QCoro::Task<> lookAt(Engine e, QString cartId)
{
    if (!onCart(e, cartId)) {
        const quint64 sale = saleOf(e, cartId);
        Json cart;
        try {
            auto reading = posApi(e).getCart(cartId);
            Json answer = co_await std::move(reading);
            cart = cartOfAnswer(std::move(answer));
        } catch (...) {
            co_return; // no answer: looked at again later
        }
        if (!e->disposed && !onCart(e, cartId) && saleOf(e, cartId) == sale) {
            noticeLandings(e, cartId, cart, Json());
        }
        co_return;
    }
    const auto toldLost = [&e, &cartId]() {
        std::vector<quint64> numbers;
        for (const OpenCartChange &change : cartChangesOf(writesBook(e).state(), cartId)) {
            if (change.toldLost) {
                numbers.push_back(change.number);
            }
        }
        return numbers;
    };
    const std::vector<quint64> lostBefore = toldLost();
    const bool wasUnconfirmed = e->cartUnconfirmed;
    const std::optional<Json> shown = e->serverCart;
    auto reading = readCloudCart(e, cartId);
    const CartRead read = co_await std::move(reading);
    if (read != CartRead::taken || !onCart(e, cartId)) {
        co_return;
    }
    const std::vector<quint64> lostAfter = toldLost();
    const bool lostSeen = lostAfter.size() < lostBefore.size();
    if (lostSeen && lostAfter.empty()) {
        // What was told lost shows made: the cart shows it, without the error.
        publishMerged(e);
    } else if (wasUnconfirmed && !cartChangesOf(writesBook(e).state(), cartId).empty()) {
        // Read at last, with changes still marked on it: they stay so until the cloud shows them.
        publishOwnFailure(e, kCartAnswerLostMessage, std::make_exception_ptr(CartAnswerLost()));
    } else if (wasUnconfirmed) {
        publishOwnFailure(e, kCartReadBackMessage, readBackCause());
    } else if (e->serverCart != shown) {
        if (const PosState *state = liveState(e)) {
            Json cart = mergedCart(e, state->configMap());
            publish(e, state->copyWith(std::move(cart), state->error, state->errorCause));
        }
    }
}

QCoro::Task<> watchCart(Engine e, QString cartId)
{
    struct Watching {
        Engine e;
        QString cartId;
        ~Watching() { e->watching.erase(cartId); }
    } watching{e, cartId};
    // The changes open on the cart and their stages: the screen shows them (mergedCart), so it
    // is published again when they move.
    const auto openNow = [&e, &cartId]() {
        std::vector<std::pair<quint64, OpenCartChange::Stage>> open;
        for (const OpenCartChange &change : cartChangesOf(writesBook(e).state(), cartId)) {
            open.emplace_back(change.number, change.stage);
        }
        return open;
    };
    auto shownOpen = openNow();
    const auto showOpen = [&]() {
        auto open = openNow();
        if (open != shownOpen && onCart(e, cartId)) {
            if (const PosState *state = liveState(e)) {
                Json shown = mergedCart(e, state->configMap());
                publish(e, state->copyWith(std::move(shown), state->error, state->errorCause));
            }
        }
        shownOpen = std::move(open);
    };
    while (!e->disposed) {
        // A change whose window has ended is left open before the next look (a price left open
        // shows on its line as not applied); one whose late window ended goes, and the cashier
        // hears which of the sale on screen did not apply (the cart shows what the cloud holds).
        // Named while their entries still hold the cart they went on.
        std::map<quint64, Json> named;
        if (onCart(e, cartId)) {
            if (const PosState *state = liveState(e)) {
                for (const OpenCartChange &change : cartChangesOf(writesBook(e).state(), cartId)) {
                    if (change.stage == OpenCartChange::Stage::leftOpen && change.sale == saleOf(e, cartId)) {
                        named.emplace(change.number, describeCartChange(e, change, state->cart, state->configMap()));
                    }
                }
            }
        }
        const CartChangesAged aged = ageCartChanges(writesBook(e), cartId, writeSettling(), Clock::steadyNow());
        std::vector<Json> notApplied;
        for (const OpenCartChange &change : aged.ended) {
            if (const auto found = named.find(change.number); found != named.end()) {
                notApplied.push_back(found->second);
            }
        }
        showOpen();
        if (!notApplied.empty() && !e->disposed) {
            e->container->notifier(cartChangeToldProvider).tell(cartId, CartChangeTold::What::notApplied, std::move(notApplied));
        }
        const std::optional<std::chrono::milliseconds> wait = nextCartLook(writesBook(e).state(), cartId, writeSettling(), Clock::steadyNow());
        if (!wait) {
            co_return;
        }
        co_await Clock::sleepFor(*wait);
        if (e->disposed) {
            co_return;
        }
        auto looking = lookAt(e, cartId);
        co_await std::move(looking);
        if (!e->disposed) {
            showOpen();
        }
    }
}

// Resumes its waiter at the book's next change. Copies share one subscription.
struct BookTurn {
    struct Waiting {
        Subscription subscription;
        bool resumed = false;
    };
    ProviderContainer *container;
    std::shared_ptr<Waiting> waiting = std::make_shared<Waiting>();

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        std::weak_ptr<Waiting> weak = waiting;
        waiting->subscription = container->subscribe(openWritesProvider, [weak, handle](const OpenWrites &) {
            const auto shared = weak.lock();
            if (shared && !std::exchange(shared->resumed, true)) {
                QTimer::singleShot(0, [handle]() { handle.resume(); });
            }
        });
    }
    void await_resume() { waiting->subscription.cancel(); }
};

} // namespace

void noticeLandings(const Engine &e, const QString &cartId, const Json &cart, const Json &shownBefore)
{
    if (e->disposed) {
        return;
    }
    cartSaleStartsWith(writesBook(e), cartId, cart);
    std::vector<OpenCartChange> seen = cartChangesSeenIn(writesBook(e), cartId, cart);
    if (seen.empty()) {
        return;
    }
    const quint64 sale = saleOf(e, cartId);
    std::vector<OpenCartChange> lateComers;
    bool told = false;
    for (OpenCartChange &change : seen) {
        if (change.sale == sale) {
            told = told || change.toldLost;
        } else {
            lateComers.push_back(std::move(change));
        }
    }
    followHeld(e, cartId, cart);
    if (told) {
        e->container->notifier(cartChangeToldProvider).tell(cartId, CartChangeTold::What::landed);
    }
    if (!lateComers.empty()) {
        runDetached(takeBack(e, cartId, std::move(lateComers), cart, shownBefore), QStringLiteral("pos-cart-take-back"));
    }
}

void watchChanges(const Engine &e, const QString &cartId)
{
    if (e->disposed || !e->watching.insert(cartId).second) {
        return;
    }
    runDetached(watchCart(e, cartId), QStringLiteral("pos-cart-settle"));
}

QCoro::Task<> waitForChanges(Engine e, QString cartId, OpenCartChange::Stage stage, std::function<void()> checking)
{
    while (!e->disposed && cartChangeAt(writesBook(e).state(), cartId, stage)) {
        if (checking) {
            checking();
        }
        BookTurn turn{e->container};
        co_await turn;
    }
}

} // namespace pos_internal

} // namespace corvane
