#pragma once

// The till's mirror of the cloud's products (table products): filled by the product pull,
// read by offline pricing and the product list, with the conflict rule and its two
// resolutions. Products are only pulled, never pushed.

#include "core/async_mutex.h"
#include "core/json.h"
#include "data/local/app_database.h"
#include "data/local/rows.h"
#include "data/local/watch.h"

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ProductRepository {
public:
    explicit ProductRepository(std::shared_ptr<AppDatabase> database);

    // Applies one product record of the cloud: soft-deletes, inserts, overwrites or marks a
    // conflict (see the .cpp). The lookup and the write run as one job in one transaction, so
    // two pulls can never insert the same product twice. Fails, writing nothing, when a value
    // it reads has the wrong type.
    QCoro::Task<> upsertFromServer(Json record);
    // Applies the records of one pulled page, in their order, in one transaction: all of them
    // or, when one fails, none. One commit per page keeps a large first download fast.
    QCoro::Task<> upsertPageFromServer(std::vector<Json> records);

    QCoro::Task<std::optional<Product>> getByUuid(QString uuid);
    // Products not deleted, in table order, after every change to products.
    Watch<std::vector<Product>> watchAll();
    // Products in conflict (deleted or not), after every change to products.
    Watch<std::vector<Product>> watchConflicts();

    // "Use server": the stored cloud record replaces the local values.
    QCoro::Task<> resolveKeepServer(QString uuid);
    // "Keep mine": the local values stay and wait, pending, for the next pull.
    QCoro::Task<> resolveKeepLocal(QString uuid);

    // Held by every product pull (sync run, first download) for its whole length:
    //   auto lock = co_await repository.pullMutex().lock();
    // One per database, shared by all repositories over it.
    AsyncMutex &pullMutex() { return database_->productPullMutex(); }

private:
    std::shared_ptr<AppDatabase> database_;
};

} // namespace corvane
