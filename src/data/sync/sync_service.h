#pragma once

// One sync run between the local database and the tenant's cloud: push what the till wrote
// offline (customers, orders, cash movements), then pull the products changed in the cloud
// since the stored cursor. Stateless between calls: the only lasting state is the product
// cursor and the rows' sync status. The controller guarantees one run at a time; the product
// pull also holds the database's pull lock, so a run's pull and the first download's pull wait
// for each other instead of applying records side by side.
//
// SyncService is a cheap value (one shared pointer): a run keeps what it uses alive by itself,
// so a service replaced while it runs (new tenant, language or database) lets the run finish.

#include "core/provider.h"
#include "data/local/app_database.h"
#include "data/remote/api_client.h"
#include "data/repositories/cash_movement_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/order_repository.h"
#include "data/repositories/product_repository.h"
#include "data/sync/sync_state.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvane {

namespace detail {
struct SyncParts;
}

class SyncService {
public:
    static constexpr const char *kProductsResource = "products";

    SyncService(ApiClient api, std::shared_ptr<ProductRepository> products, std::shared_ptr<OrderRepository> orders,
                std::shared_ptr<CustomerRepository> customers, std::shared_ptr<CashMovementRepository> cashMovements,
                std::shared_ptr<AppDatabase> database);

    // One full run, each step awaited before the next: customers (a failure is swallowed),
    // orders (network and unauthorized failures end the run), cash movements (a failure is
    // swallowed), products (a failure ends the run).
    QCoro::Task<SyncReport> sync() const;
    // Every page of products changed since the stored cursor, applied one record at a time;
    // the cursor moves only when the whole pull completed.
    QCoro::Task<PullResult> pullProducts() const;
    // The pending orders, oldest first. A refused order (http or server failure, which
    // includes a redirect and a success answered with text that is not JSON) stays pending, is
    // logged and skipped; network and unauthorized failures end the push. An answer without
    // content, or with JSON that is not an object, is accepted without a cloud id.
    QCoro::Task<PushResult> pushPendingOrders() const;
    // The pending customers / cash movements, oldest first, until the first failure (which is
    // thrown). The number pushed.
    QCoro::Task<int> pushPendingCustomers() const;
    QCoro::Task<int> pushPendingCashMovements() const;

private:
    std::shared_ptr<const detail::SyncParts> parts_;
};

// The current service: rebuilt when the API client, a repository or the database changes.
extern Provider<SyncService> syncServiceProvider;

} // namespace corvane
