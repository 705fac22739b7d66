#pragma once

// Customers created on the till while offline (table customers), pushed by the sync engine.

#include "core/json.h"
#include "data/local/app_database.h"
#include "data/local/rows.h"
#include "data/local/watch.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class CustomerRepository {
public:
    explicit CustomerRepository(std::shared_ptr<AppDatabase> database);

    // Inserts a customer pending push and gives the stored row.
    QCoro::Task<CustomerRow> create(QString name, std::optional<QString> phone,
                                    std::optional<QString> phoneCountryIsoCode, std::optional<QString> address);
    // Customers not deleted, in table order, after every change to customers.
    Watch<std::vector<CustomerRow>> watchAll();
    // Pending customers, oldest updated_at_local first.
    QCoro::Task<std::vector<CustomerRow>> getPendingPush();
    // The customer push body.
    static Json buildPushPayload(const CustomerRow &customer);
    // Marks the customer synced, storing the server id when given. The number of rows changed.
    QCoro::Task<int> markPushed(QString uuid, std::optional<qint64> serverId);

private:
    std::shared_ptr<AppDatabase> database_;
};

} // namespace corvane
