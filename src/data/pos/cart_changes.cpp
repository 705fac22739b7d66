// The cart changes of the register engine, online and offline.

#include "data/pos/pos_engine.h"

#include "core/task.h"
#include "data/pos/offline_cart_engine.h"
#include "data/providers/data_providers.h"
#include "data/register/pos_api.h"
#include "data/sync/sync_controller.h"

namespace corvane {

using namespace pos_internal;

namespace {

// Turns the cashier's cart edits into a change of the offline cart engine or of the cloud's cart.
// The controller methods at the end hand the shared engine to the coroutines above them or start
// the cloud call themselves. The offline case is decided first. Online, a line edit next asks
// whether its line is still pending in the overlay and then changes it there. What goes to the
// cloud passes through runCart or flushThenRun as a pair, the CartChangeSent that says what is
// asked and the request that asks it, so the two must name the same line, quantity or id.
const char *const kVoucherOffline = "Vouchers need an internet connection";

// Turns a cart call's yes or no into a plain task, for controller methods whose callers get no
// result. The inner task is taken by value, so it lives in this coroutine's frame until it has
// finished.
QCoro::Task<> ignored(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

// Online: the pending lines dropped, the cloud's cart emptied; once it is, its next sale
// starts there.
QCoro::Task<> clearCartOp(Engine e)
{
    // The pending lines go before the request is sent, so they stay dropped even when the cloud
    // does not clear the cart.
    resetOverlay(e);
    // Copied before the wait: the engine's cart id is shared state, and the sale to be ended is
    // that of the cart the clear was started on.
    const QString cartId = e->cartId;
    auto running = runCart(e, CartChangeSent::clear(), [](const PosApi &api, const QString &cart) { return api.clearCart(cart); });
    const bool cleared = co_await std::move(running);
    // A clear that did not succeed must not end the sale, since the cloud's cart may still hold
    // its lines.
    if (cleared) {
        endSale(e, cartId);
    }
}

} // namespace

// --- cart changes ----------------------------------------------------------------------------------

namespace {

// Takes one of three ways: offline into the local engine, online without an overlay straight to
// the cloud, and otherwise into the overlay as a pending line. On the third way the task ends
// without waiting for the cloud; the merged cart is published at once and the sending is left to
// the scheduled flush.
QCoro::Task<> addItemOp(Engine e, qint64 productId, qint64 qty, Json options)
{
    if (isOffline(e)) {
        applyOffline(e, [&](OfflineCartEngine &engine) { engine.addItem(productId, options, qty); });
        co_return;
    }
    if (!e->overlay) {
        // The request lambda holds copies of its values, as it is used by a task that runs on
        // across suspensions.
        auto running = runCart(e, CartChangeSent::addLine(productId, options, qty),
                               [productId, qty, options](const PosApi &api, const QString &cartId) {
                                   return api.addItem(cartId, productId, qty, options);
                               });
        co_await std::move(running);
        co_return;
    }
    e->overlay->addItem(productId, options, qty);
    publishMerged(e);
    scheduleFlush(e);
}

QCoro::Task<> removeItemOp(Engine e, QString lineId)
{
    if (isOffline(e)) {
        applyOffline(e, [&](OfflineCartEngine &engine) { engine.remove(lineId); });
        co_return;
    }
    // A pending line is taken out of the overlay alone, with no request and, unlike an added line
    // or a new quantity, no flush scheduled.
    if (isPending(e, lineId)) {
        e->overlay->remove(lineId);
        publishMerged(e);
        co_return;
    }
    // The id the screen uses is translated once, and the result serves both the record and the
    // request. A record under another id could not be matched with the line in a cart read.
    const QString target = serverId(e, lineId);
    auto running = runCart(e, CartChangeSent::removeLine(target),
                           [target](const PosApi &api, const QString &cartId) { return api.removeItem(cartId, target); });
    co_await std::move(running);
}

QCoro::Task<> setQtyOp(Engine e, QString lineId, qint64 qty)
{
    if (isOffline(e)) {
        applyOffline(e, [&](OfflineCartEngine &engine) { engine.setQty(lineId, qty); });
        co_return;
    }
    // Asked before the check for zero, so a quantity of 0 on a pending line goes to the overlay's
    // setQty and not to removeItemOp.
    if (isPending(e, lineId)) {
        e->overlay->setQty(lineId, qty);
        publishMerged(e);
        scheduleFlush(e);
        co_return;
    }
    // For a line not pending, zero or less is sent as a removal: setQty(line, 0) is recorded as
    // removeLine, not as a lineQty of 0. The line id is passed on untranslated because
    // removeItemOp looks up the server's id itself.
    if (qty <= 0) {
        auto removing = removeItemOp(e, lineId);
        co_await std::move(removing);
        co_return;
    }
    const QString target = serverId(e, lineId);
    auto running = runCart(e, CartChangeSent::lineQty(target, qty), [target, qty](const PosApi &api, const QString &cartId) {
        return api.updateItem(cartId, target, qty);
    });
    co_await std::move(running);
}

// The common path of the price, note and takeaway edits, which differ only in the three callables:
// `local` changes the offline engine, `cloud` makes the request, and `asks` builds the record of
// it. A pending line is handed to editPending with all three.
QCoro::Task<> lineEditOp(Engine e, QString lineId, LocalEdit local, CloudEdit cloud, EditAsks asks)
{
    if (isOffline(e)) {
        applyOffline(e, [&](OfflineCartEngine &engine) { local(engine, lineId); });
        co_return;
    }
    if (isPending(e, lineId)) {
        auto editing = editPending(e, lineId, local, cloud, asks);
        co_await std::move(editing);
        co_return;
    }
    // Both `asks` and `cloud` get this id, so the record and the request speak of the same line.
    const QString target = serverId(e, lineId);
    auto running = runCart(e, asks(target),
                           [cloud, target](const PosApi &api, const QString &cartId) { return cloud(api, cartId, target); });
    co_await std::move(running);
}

// The first entry of the configuration's list whose id is `id`.
std::optional<Json> configEntry(const Engine &e, const char *list, qint64 id)
{
    // No state and no such entry give the same empty result, so a caller cannot tell them apart.
    const auto state = stateOf(e);
    if (!state) {
        return std::nullopt;
    }
    for (const Json &entry : state->configList(list)) {
        if (wholeOf(entry, "id") == id) {
            return entry;
        }
    }
    return std::nullopt;
}

// Attaches a customer known by id. Offline the id is looked up in the configuration's customers,
// so whoever brings a new customer must put it in that list first. `refusal` is handed on to
// flushThenRun and counts only online.
QCoro::Task<> addCustomerOp(Engine e, qint64 customerId, CartRefusal refusal = CartRefusal::OnState)
{
    if (isOffline(e)) {
        // An id that is not in the list gives none, and the assignment below then leaves the
        // offline cart without a customer.
        const auto customer = configEntry(e, "customers", customerId);
        applyOffline(e, [&](OfflineCartEngine &engine) { engine.customer = customer; });
        co_return;
    }
    auto running = flushThenRun(e, CartChangeSent::customer(customerId), [customerId](const PosApi &api, const QString &cartId) {
        return api.addCustomer(cartId, customerId);
    }, refusal);
    co_await std::move(running);
}

// Puts the customer first in the configuration's customers, dropping an older entry of its id.
void putCustomerFirst(const Engine &e, const Json &entry)
{
    auto state = stateOf(e);
    if (!state) {
        return;
    }
    Json config = state->configMap();
    Json customers = Json::array({entry});
    const Json *id = jsonFind(entry, "id");
    // A missing list, or one that is not an array, counts as empty, and the new entry becomes the
    // whole list.
    if (const Json *former = jsonFind(config, "customers"); former && former->is_array()) {
        for (const Json &customer : *former) {
            const Json *formerId = jsonFind(customer, "id");
            // Two entries are the same only when both ids are whole numbers and equal. With
            // customers 3, 7, 5 and a new entry 7 the list becomes 7, 3, 5; an entry without a
            // usable id displaces nobody.
            const bool same = id && formerId && jsonWhole(*formerId) && jsonWhole(*formerId) == jsonWhole(*id);
            if (!same) {
                customers.push_back(customer);
            }
        }
    }
    config["customers"] = std::move(customers);
    // The configuration is shared and constant, so a changed copy takes its place and holders of
    // the former one go on reading it unchanged.
    state->config = std::make_shared<const Json>(std::move(config));
    publish(e, *state);
}

// Creates a customer, lists it first and puts it on the cart. Offline the row is stored locally
// and a sync started; online the cloud creates it and its answer is returned. The customer is
// returned even when the engine went away during the wait, though it is then neither listed nor
// attached.
QCoro::Task<Json> createCustomerOp(Engine e, QString address, QString countryIsoCode, QString name, QString phone,
                                   std::optional<qint64> deliveryZoneId, CartRefusal refusal)
{
    if (isOffline(e)) {
        auto repository = e->container->read(customerRepositoryProvider);
        auto creating = repository->create(name, phone, countryIsoCode, address);
        const CustomerRow row = co_await std::move(creating);
        const qint64 localId = localCustomerId(row.uuid);
        const Json customer{{"id", localId},
                            {"uuid", row.uuid.toStdString()},
                            {"name", name.toStdString()},
                            {"phone", phone.toStdString()},
                            {"address", address.toStdString()}};
        // The engine may have been disposed or lost its state while the row was being written, so
        // both are asked again after the wait.
        if (!e->disposed && liveState(e)) {
            putCustomerFirst(e, customer);
            applyOffline(e, [&](OfflineCartEngine &engine) { engine.customer = customer; });
        }
        // Needs only the engine's container, not a live state: the stored row is to be synced even
        // if no cart is shown.
        if (!e->disposed) {
            runDetached(e->container->notifier(syncControllerProvider).syncNow(), QStringLiteral("pos-sync"));
        }
        co_return customer;
    }
    Json body{{"name", name.toStdString()}, {"phone", phone.toStdString()}, {"phone_country_iso_code", countryIsoCode.toStdString()}};
    // An address of blanks only is left out of the request, and any other is sent trimmed.
    if (!address.trimmed().isEmpty()) {
        body["address"] = address.trimmed().toStdString();
    }
    if (deliveryZoneId) {
        body["delivery_zone_id"] = *deliveryZoneId;
    }
    body["customer_type"] = "regular";
    body["is_active"] = true;
    auto creating = posApi(e).createCustomer(std::move(body));
    const Json answer = co_await std::move(creating);
    const auto id = wholeOf(answer, "id");
    // Without a whole id in the answer there is nothing to list or attach, and the answer goes
    // back to the caller as it came.
    if (id && !e->disposed && liveState(e)) {
        const auto text = [&](const char *key) -> std::optional<Json> { return present(jsonFind(answer, key)); };
        Json entry{{"id", *id}};
        entry["name"] = text("name").value_or(Json(name.toStdString()));
        // The national number is preferred, then the answer's phone, then what was typed: an
        // answer holding only `phone` gives that one.
        entry["phone"] = text("national_phone").value_or(text("phone").value_or(Json(phone.toStdString())));
        entry["address"] = text("address").value_or(Json(address.toStdString()));
        // The answer's zone wins over the one asked for; with neither, the key is still written,
        // as null.
        entry["delivery_zone_id"] = text("delivery_zone_id").value_or(deliveryZoneId ? Json(*deliveryZoneId) : Json());
        // Listed before it is attached: addCustomerOp asks anew whether the register is offline,
        // and if it went offline during the wait it finds the customer only through this list.
        putCustomerFirst(e, entry);
        auto attaching = addCustomerOp(e, *id, refusal);
        co_await std::move(attaching);
    }
    co_return answer;
}

// Attaches a customer that already has a cloud id, listing it first so that addCustomerOp can find
// it offline too. A missing or negative id, such as -5, ends it with nothing changed.
QCoro::Task<> attachExistingCustomerOp(Engine e, Json customer)
{
    const auto id = wholeOf(customer, "id");
    if (!id || *id < 0) {
        co_return;
    }
    if (liveState(e)) {
        const auto text = [&](const char *key) -> std::optional<Json> { return present(jsonFind(customer, key)); };
        Json entry{{"id", *id}};
        // No typed text is at hand here as in createCustomerOp, so missing fields become empty
        // strings, and a missing zone is left out.
        entry["name"] = text("name").value_or(Json(""));
        entry["phone"] = text("national_phone").value_or(text("phone").value_or(Json("")));
        entry["address"] = text("address").value_or(Json(""));
        if (const auto zone = text("delivery_zone_id")) {
            entry["delivery_zone_id"] = *zone;
        }
        putCustomerFirst(e, entry);
    }
    auto attaching = addCustomerOp(e, *id);
    co_await std::move(attaching);
}

// Offline the customer is put on the cart whole, without a look at its id or the configuration.
// Online only its id counts, and a missing or negative one changes nothing.
QCoro::Task<> addCustomerFromOp(Engine e, Json customer)
{
    if (isOffline(e)) {
        applyOffline(e, [&](OfflineCartEngine &engine) { engine.customer = customer; });
        co_return;
    }
    const auto id = wholeOf(customer, "id");
    if (!id || *id < 0) {
        co_return;
    }
    auto attaching = addCustomerOp(e, *id);
    co_await std::move(attaching);
}

} // namespace

// The coroutine takes the engine handle and its arguments by value, so the running task does not
// lean on this controller or on the caller's variables.
QCoro::Task<> PosController::addItem(qint64 productId, qint64 qty, Json options)
{
    return addItemOp(engine_, productId, qty, std::move(options));
}

QCoro::Task<> PosController::setQty(QString lineId, qint64 qty)
{
    return setQtyOp(engine_, std::move(lineId), qty);
}

QCoro::Task<> PosController::removeItem(QString lineId)
{
    return removeItemOp(engine_, std::move(lineId));
}

QCoro::Task<> PosController::setItemPrice(QString lineId, std::optional<double> price)
{
    return lineEditOp(
        engine_, std::move(lineId), [price](OfflineCartEngine &engine, const QString &id) { engine.setPriceOverride(id, price); },
        [price](const PosApi &api, const QString &cartId, const QString &id) { return api.setItemPrice(cartId, id, price); },
        [price](const QString &id) { return CartChangeSent::linePrice(id, price); });
}

QCoro::Task<> PosController::setItemNote(QString lineId, std::optional<QString> note)
{
    return lineEditOp(
        engine_, std::move(lineId), [note](OfflineCartEngine &engine, const QString &id) { engine.setNote(id, note); },
        [note](const PosApi &api, const QString &cartId, const QString &id) { return api.setItemNote(cartId, id, note); },
        [note](const QString &id) { return CartChangeSent::lineNote(id, note); });
}

QCoro::Task<> PosController::setItemTakeaway(QString lineId, bool takeaway)
{
    return lineEditOp(
        engine_, std::move(lineId),
        [takeaway](OfflineCartEngine &engine, const QString &id) { engine.setTakeaway(id, takeaway); },
        [takeaway](const PosApi &api, const QString &cartId, const QString &id) {
            return api.setItemTakeaway(cartId, id, takeaway);
        },
        [takeaway](const QString &id) { return CartChangeSent::lineTakeaway(id, takeaway); });
}

QCoro::Task<> PosController::addCustomer(qint64 customerId, CartRefusal refusal)
{
    return addCustomerOp(engine_, customerId, refusal);
}

// Not a coroutine itself: whether the register is offline is decided in the call, and the offline
// change is made there too.
QCoro::Task<> PosController::removeCustomer()
{
    if (isOffline(engine_)) {
        applyOffline(engine_, [](OfflineCartEngine &engine) { engine.customer.reset(); });
        return nothing();
    }
    return ignored(flushThenRun(engine_, CartChangeSent::removeCustomer(),
                                [](const PosApi &api, const QString &cartId) { return api.removeCustomer(cartId); }));
}

QCoro::Task<Json> PosController::createCustomer(QString address, QString countryIsoCode, QString name, QString phone,
                                                std::optional<qint64> deliveryZoneId, CartRefusal refusal)
{
    return createCustomerOp(engine_, std::move(address), std::move(countryIsoCode), std::move(name), std::move(phone),
                            deliveryZoneId, refusal);
}

QCoro::Task<> PosController::attachExistingCustomer(Json customer)
{
    return attachExistingCustomerOp(engine_, std::move(customer));
}

QCoro::Task<> PosController::addCustomerFrom(Json customer)
{
    return addCustomerFromOp(engine_, std::move(customer));
}

QCoro::Task<> PosController::applyDiscount(qint64 discountId)
{
    if (isOffline(engine_)) {
        // An id the configuration does not list gives none, which takes any discount off the
        // offline cart.
        const auto discount = configEntry(engine_, "discounts", discountId);
        applyOffline(engine_, [&](OfflineCartEngine &engine) { engine.discount = discount; });
        return nothing();
    }
    return ignored(flushThenRun(engine_, CartChangeSent::discount(discountId), [discountId](const PosApi &api, const QString &cartId) {
        return api.applyDiscount(cartId, discountId);
    }));
}

QCoro::Task<> PosController::removeDiscount()
{
    if (isOffline(engine_)) {
        applyOffline(engine_, [](OfflineCartEngine &engine) { engine.discount.reset(); });
        return nothing();
    }
    return ignored(runCart(engine_, CartChangeSent::removeDiscount(),
                           [](const PosApi &api, const QString &cartId) { return api.removeDiscount(cartId); }));
}

// Offline the cart stays as it is and the reason is published with the state. The task ends
// normally, so the caller learns of it only from there.
QCoro::Task<> PosController::applyVoucher(QString code)
{
    if (isOffline(engine_)) {
        if (const auto state = stateOf(engine_)) {
            publish(engine_, state->copyWith(std::nullopt, QString::fromLatin1(kVoucherOffline)));
        }
        return nothing();
    }
    return ignored(flushThenRun(engine_, CartChangeSent::voucher(code),
                                [code](const PosApi &api, const QString &cartId) { return api.applyVoucher(cartId, code); }));
}

QCoro::Task<> PosController::setDeliveryZone(qint64 zoneId)
{
    if (isOffline(engine_)) {
        const auto zone = configEntry(engine_, "delivery_zones", zoneId);
        applyOffline(engine_, [&](OfflineCartEngine &engine) { engine.deliveryZone = zone; });
        return nothing();
    }
    // The cart shows the zone as its delivery charge, named after it.
    const auto zone = configEntry(engine_, "delivery_zones", zoneId);
    // Goes into the record only, the request carries just the id. A configured zone named North is
    // recorded as North; one that is not configured or has no name is recorded as Delivery.
    const QString name = zone && jsonValue(*zone, "name") ? jsonTextOf(*zone, "name") : QStringLiteral("Delivery");
    return ignored(flushThenRun(engine_, CartChangeSent::deliveryZone(zoneId, name), [zoneId](const PosApi &api, const QString &cartId) {
        return api.setDeliveryZone(cartId, zoneId);
    }));
}

// Offline the type is dropped: no engine is changed and no message published, so a caller must not
// count on it being kept.
QCoro::Task<> PosController::setOrderType(QString type, CartRefusal refusal)
{
    if (isOffline(engine_)) {
        return nothing();
    }
    return ignored(flushThenRun(
        engine_, CartChangeSent::orderType(type), [type](const PosApi &api, const QString &cartId) { return api.setOrderType(cartId, type); },
        refusal));
}

QCoro::Task<> PosController::clearCart()
{
    if (isOffline(engine_)) {
        applyOffline(engine_, [](OfflineCartEngine &engine) { engine.clear(); });
        return nothing();
    }
    return clearCartOp(engine_);
}

} // namespace corvane
