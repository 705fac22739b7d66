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

NotifierProvider<HeldCartsNotifier> heldCartsProvider(QStringLiteral("heldCarts"));

} // namespace corvane
