#pragma once

// Cash put into or taken out of the drawer while offline (table cash_movements), pushed by
// the sync engine.

#include "core/json.h"
#include "data/local/app_database.h"
#include "data/local/rows.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// What CashMovementRepository::create records.
struct NewCashMovement {
    std::optional<qint64> branchId{};
    // Trimmed and upper-cased; anything but three characters is stored as "USD".
    QString currency{};
    QString direction{};
    QString reason{};
    double amount = 0.0;
    std::optional<QString> reference{};
    std::optional<QString> notes{};
};

class CashMovementRepository {
public:
    explicit CashMovementRepository(std::shared_ptr<AppDatabase> database);

    // Inserts a movement pending push, occurred now, and gives the stored row.
    QCoro::Task<CashMovementRow> create(NewCashMovement movement);
    // Pending movements, oldest occurred_at first.
    QCoro::Task<std::vector<CashMovementRow>> getPendingPush();
    // The cash movement push body (the currency is not sent).
    static Json buildPushPayload(const CashMovementRow &movement);
    // Marks the movement synced, storing the server id when given. The number of rows changed.
    QCoro::Task<int> markPushed(QString uuid, std::optional<qint64> serverId);

    // The currency rule of create().
    static QString normalizeCurrency(const QString &currency);

private:
    std::shared_ptr<AppDatabase> database_;
};

} // namespace corvane
