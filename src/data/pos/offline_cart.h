#pragma once

// Small shared state of the register: the offline panel's own cart (a till that sells from its
// local product list without a cached register configuration), the local orders that wait for
// the push, and the register's current order type.

#include "core/provider.h"
#include "data/local/rows.h"
#include "data/providers/data_providers.h"

#include <QString>

#include <vector>

namespace corvane {

struct OfflineCartLine {
    QString productUuid; // the line's identity
    QString name;
    double price = 0;    // the local product's unit price
    qint64 qty = 0;

    bool operator==(const OfflineCartLine &) const = default;
};

// The lines in the order they were first added. Every change publishes a new list.
class OfflineCart : public Notifier<std::vector<OfflineCartLine>> {
public:
    std::vector<OfflineCartLine> build() override { return {}; }
    // One more of the product: its line's quantity + 1, else a new line of quantity 1.
    void addProduct(const Product &product);
    // 0 or less removes the product's line; else the line keeps its place with the new quantity.
    void setQty(const QString &productUuid, qint64 qty);
    void remove(const QString &productUuid);
    void clear();
};

// Kept for the whole run: the cart survives leaving the offline panel.
extern NotifierProvider<OfflineCart> offlineCartProvider;

// The sum of price × quantity over the lines, unrounded.
double offlineCartTotal(const std::vector<OfflineCartLine> &lines);

// The local orders waiting for the push, newest first, after every change of the orders.
class QueuedOrdersNotifier : public WatchNotifier<std::vector<OrderRow>> {
protected:
    Watch<std::vector<OrderRow>> start() override;
};

extern NotifierProvider<QueuedOrdersNotifier> queuedOrdersProvider;

// The register's order type ("takeaway" at every start), in memory only.
class PosOrderType : public Notifier<QString> {
public:
    QString build() override { return QStringLiteral("takeaway"); }
    void set(const QString &type) { setState(type); }
};

extern NotifierProvider<PosOrderType> posOrderTypeProvider;

} // namespace corvane
