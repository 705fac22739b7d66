#pragma once

// Carts put aside by the register (hold) until they are resumed or discarded. In memory only:
// the list is empty at every start of the till.

#include "core/json.h"
#include "core/provider.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

struct HeldCart {
    QString id;    // the cart id the cart had when it was held
    QString label; // the name shown in the held orders list
    qint64 itemCount = 0;
    QString total; // the formatted total when held
    QString orderType;
    std::optional<Json> table;
    QDateTime heldAt;

    bool operator==(const HeldCart &) const = default;
};

class HeldCartsNotifier : public Notifier<std::vector<HeldCart>> {
public:
    std::vector<HeldCart> build() override { return {}; }
    void add(const HeldCart &held);
    // Removes every held cart of that id.
    void remove(const QString &id);
    // The count and total of the held cart of that id, as its cart in the cloud has them now.
    void update(const QString &id, qint64 itemCount, const QString &total);
};

extern NotifierProvider<HeldCartsNotifier> heldCartsProvider;

} // namespace corvane
