/*
 * Each change of the held carts works on a copy of the list and publishes it whole through
 * setState.
 */
#include "data/pos/held_carts.h"

namespace corvane {

void HeldCartsNotifier::add(const HeldCart &held)
{
    auto next = state();
    next.push_back(held);
    setState(std::move(next));
}

void HeldCartsNotifier::remove(const QString &id)
{
    auto next = state();
    std::erase_if(next, [&](const HeldCart &held) { return held.id == id; });
    setState(std::move(next));
}

// An id that no held cart has changes no entry, though the list is still published; label, order
// type, table and time stay as held.
void HeldCartsNotifier::update(const QString &id, qint64 itemCount, const QString &total)
{
    auto next = state();
    for (HeldCart &held : next) {
        if (held.id == id) {
            held.itemCount = itemCount;
            held.total = total;
        }
    }
    setState(std::move(next));
}

NotifierProvider<HeldCartsNotifier> heldCartsProvider(QStringLiteral("heldCarts"));

} // namespace corvane
