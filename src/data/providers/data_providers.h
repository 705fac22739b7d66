#pragma once

// The providers of the local database and its repositories, and the two reactive product
// lists. The database follows the tenant: when the tenant code changes, the old database is
// closed and a new one is made for the new tenant's file, and every repository is rebuilt
// over it, so no row of one tenant is ever read or written under another.

#include "core/async_value.h"
#include "core/provider.h"
#include "data/local/app_database.h"
#include "data/local/rows.h"
#include "data/local/watch.h"
#include "data/repositories/cash_movement_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/order_repository.h"
#include "data/repositories/product_repository.h"

#include <memory>
#include <vector>

namespace corvane {

// The one AppDatabase of the till. Its first value opens the file of the code in the tenant
// file at the first statement; after a change of tenantSlugProvider the new value opens the
// new code's file. The database is closed when its value is dropped.
class AppDatabaseNotifier : public Notifier<std::shared_ptr<AppDatabase>> {
public:
    std::shared_ptr<AppDatabase> build() override;

private:
    bool followsTenant_ = false;
};

extern NotifierProvider<AppDatabaseNotifier> appDatabaseProvider;
extern Provider<std::shared_ptr<OrderRepository>> orderRepositoryProvider;
extern Provider<std::shared_ptr<CustomerRepository>> customerRepositoryProvider;
extern Provider<std::shared_ptr<CashMovementRepository>> cashMovementRepositoryProvider;
extern Provider<std::shared_ptr<ProductRepository>> productRepositoryProvider;

// A notifier whose state follows a Watch: loading until the first result, then each result
// (or the failure, keeping the last result).
template <class T>
class WatchNotifier : public Notifier<AsyncValue<T>> {
public:
    AsyncValue<T> build() override
    {
        auto watch = std::make_shared<Watch<T>>(start());
        std::weak_ptr<Notifier<AsyncValue<T>>> weak = this->weak_from_this();
        watch->listen(
            [weak](const T &value) {
                if (auto self = weak.lock()) {
                    self->setState(AsyncValue<T>::data(value));
                }
            },
            [weak](std::exception_ptr error) {
                if (auto self = weak.lock()) {
                    self->setState(AsyncValue<T>::errorAfter(self->state(), error));
                }
            });
        this->ref().onDispose([watch]() { watch->cancel(); });
        return AsyncValue<T>::reloading(this->state());
    }

protected:
    // Makes the watch (may watch other providers through ref()).
    virtual Watch<T> start() = 0;
};

class ProductListNotifier : public WatchNotifier<std::vector<Product>> {
protected:
    Watch<std::vector<Product>> start() override;
};

class ProductConflictsNotifier : public WatchNotifier<std::vector<Product>> {
protected:
    Watch<std::vector<Product>> start() override;
};

// Products not soft-deleted (auto-disposed: the query stops when nobody watches).
extern NotifierProvider<ProductListNotifier> productListProvider;
// Products in conflict (auto-disposed).
extern NotifierProvider<ProductConflictsNotifier> productConflictsProvider;

} // namespace corvane
