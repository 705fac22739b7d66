// What the register tells the cashier about its cart changes that were left open.

#include "data/pos/open_cart_changes.h"

namespace corvane {

void CartChangeTelling::tell(const QString &cartId, CartChangeTold::What what, std::vector<Json> changes)
{
    setState(CartChangeTold{state().number + 1, cartId, what, std::move(changes)});
}

NotifierProvider<CartChangeTelling> cartChangeToldProvider(QStringLiteral("cartChangeTold"));

} // namespace corvane
