/*
 * Derives the next register state from an existing one and reads its cart and configuration as
 * typed values. The const forms leave their source untouched, while the rvalue copyWith consumes
 * it. The readers look their key up again on each call and hand out copies, so a missing key or a
 * value of another shape gives an empty result, not a failure.
 */
#include "data/pos/pos_state.h"

namespace corvane {

PosState PosState::copyWith(std::optional<Json> newCart, std::optional<QString> newError, std::exception_ptr cause) const &
{
    if (!newCart) {
        PosState next = *this;
        next.error = std::move(newError);
        // A cause is kept only beside an error text; one passed without a text is dropped.
        next.errorCause = next.error ? std::move(cause) : nullptr;
        return next;
    }
    // The parts are copied, the cart that is replaced is not (a cart of many lines costs a tap
    // on the register as much as drawing its row).
    PosState next;
    // Assigning through the base reference leaves next.cart the empty object until the new cart
    // moves in.
    static_cast<PosStateParts &>(next) = *this;
    next.cart = std::move(*newCart);
    next.error = std::move(newError);
    next.errorCause = next.error ? std::move(cause) : nullptr;
    return next;
}

PosState PosState::copyWith(std::optional<Json> newCart, std::optional<QString> newError, std::exception_ptr cause) &&
{
    // The source must not be read afterwards: its config pointer is null once moved.
    PosState next = std::move(*this);
    if (newCart) {
        next.cart = std::move(*newCart);
    }
    next.error = std::move(newError);
    next.errorCause = next.error ? std::move(cause) : nullptr;
    return next;
}

PosState PosState::withSession(std::optional<Json> newRegisterId, std::optional<Json> newSessionId) const
{
    PosState next = *this;
    next.registerId = std::move(newRegisterId);
    next.sessionId = std::move(newSessionId);
    // Set even when newSessionId is empty, which is how an online submit knows to refuse for want
    // of a session.
    next.sessionResolved = true;
    return next;
}

std::vector<Json> PosState::items() const
{
    return jsonMaps(jsonFind(cart, "items"));
}

std::optional<Json> PosState::customer() const
{
    const Json *value = jsonFind(cart, "customer");
    return value && value->is_object() ? std::optional<Json>(*value) : std::nullopt;
}

std::vector<Json> PosState::taxes() const
{
    return jsonMaps(jsonFind(cart, "taxes"));
}

std::optional<Json> PosState::discount() const
{
    const Json *value = jsonFind(cart, "discount");
    return value && value->is_object() ? std::optional<Json>(*value) : std::nullopt;
}

qint64 PosState::itemCount() const
{
    qint64 count = 0;
    const Json *list = jsonFind(cart, "items");
    if (list && list->is_array()) {
        for (const Json &item : *list) {
            const Json *qty = jsonValue(item, "qty");
            // Quantities 2 and 3 beside an item without a qty add up to 5.
            count += qty ? jsonWhole(*qty).value_or(0) : 0;
        }
    }
    return count;
}

QString PosState::fmt(const char *key) const
{
    const Json *value = jsonFind(cart, key);
    if (!value || !value->is_object()) {
        return QString();
    }
    const Json *formatted = jsonValue(*value, "formatted");
    return formatted ? jsonText(*formatted) : QString();
}

std::vector<Json> PosState::configList(const char *key) const
{
    return jsonMaps(jsonFind(*config, key));
}

bool PosStateParts::operator==(const PosStateParts &other) const
{
    // States sharing one map skip the deep comparison; the dereference relies on config never
    // being null.
    const bool sameConfig = config == other.config || *config == *other.config;
    // Causes compare by exception object, not by content.
    return sameConfig && error == other.error && errorCause == other.errorCause && offline == other.offline && editingOrderId == other.editingOrderId &&
           editingReferenceNo == other.editingReferenceNo && editBaseline == other.editBaseline &&
           registerId == other.registerId && sessionId == other.sessionId && sessionResolved == other.sessionResolved;
}

bool PosState::operator==(const PosState &other) const
{
    // Without the cast this operator would call itself endlessly.
    return static_cast<const PosStateParts &>(*this) == other && cart == other.cart;
}

} // namespace corvane
