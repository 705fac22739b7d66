/*
 * Edits the offline panel's cart on a copy of its lines and publishes the copy through setState,
 * with the product uuid as the key that keeps one line per product. Adding a known product goes
 * through setQty, which hands zero or less on to remove. The total is worked out from the lines on
 * request.
 */
#include "data/pos/offline_cart.h"

#include <algorithm>

namespace corvane {

void OfflineCart::addProduct(const Product &product)
{
    const auto &lines = state();
    const auto found = std::find_if(lines.begin(), lines.end(),
                                    [&](const OfflineCartLine &line) { return line.productUuid == product.uuid; });
    if (found != lines.end()) {
        setQty(product.uuid, found->qty + 1);
        return;
    }
    // Name and price are copied at the first addition; a later addition of the same uuid raises
    // the quantity alone.
    auto next = lines;
    next.push_back(OfflineCartLine{product.uuid, product.name, product.price, 1});
    setState(std::move(next));
}

void OfflineCart::setQty(const QString &productUuid, qint64 qty)
{
    if (qty <= 0) {
        remove(productUuid);
        return;
    }
    auto next = state();
    for (OfflineCartLine &line : next) {
        if (line.productUuid == productUuid) {
            line.qty = qty;
        }
    }
    setState(std::move(next));
}

void OfflineCart::remove(const QString &productUuid)
{
    auto next = state();
    std::erase_if(next, [&](const OfflineCartLine &line) { return line.productUuid == productUuid; });
    setState(std::move(next));
}

void OfflineCart::clear()
{
    setState({});
}

NotifierProvider<OfflineCart> offlineCartProvider(QStringLiteral("offlineCart"));

double offlineCartTotal(const std::vector<OfflineCartLine> &lines)
{
    double total = 0;
    for (const OfflineCartLine &line : lines) {
        // Two at 1.50 and one at 0.80 give 3.80.
        total += line.price * static_cast<double>(line.qty);
    }
    return total;
}

Watch<std::vector<OrderRow>> QueuedOrdersNotifier::start()
{
    return ref().watch(orderRepositoryProvider)->watchPendingPush();
}

NotifierProvider<QueuedOrdersNotifier> queuedOrdersProvider(QStringLiteral("queuedOrders"));

NotifierProvider<PosOrderType> posOrderTypeProvider(QStringLiteral("posOrderType"));

} // namespace corvane
