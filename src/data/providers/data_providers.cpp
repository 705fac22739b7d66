/*
 * Wires the local database and the repositories over it into the provider graph. The repository
 * providers watch appDatabaseProvider, so a rebuilt database reaches them, and through
 * productRepositoryProvider the two product lists, with no manual reset. The database in turn
 * watches the tenant code, which makes that code the root of the chain.
 */
#include "data/providers/data_providers.h"

#include "data/tenant/tenant_store.h"

namespace corvane {

std::shared_ptr<AppDatabase> AppDatabaseNotifier::build()
{
    // Watched on the first build too, although its value is not used there: the watch is what runs
    // build() again when the tenant changes.
    const std::optional<QString> code = ref().watch(tenantSlugProvider);
    auto tenant = followsTenant_ ? AppDatabase::fixedTenant(code) : AppDatabase::tenantFile();
    // Set after the choice above, so only the first build takes tenantFile(); a rebuild for code B
    // gets fixedTenant(B).
    followsTenant_ = true;
    auto database = std::make_shared<AppDatabase>(std::move(tenant));
    // The lambda's own shared_ptr keeps the object alive until it has been closed.
    ref().onDispose([database]() { database->close(); });
    return database;
}

NotifierProvider<AppDatabaseNotifier> appDatabaseProvider(QStringLiteral("appDatabase"));

Provider<std::shared_ptr<OrderRepository>> orderRepositoryProvider(
    [](Ref &ref) { return std::make_shared<OrderRepository>(ref.watch(appDatabaseProvider)); },
    QStringLiteral("orderRepository"));

Provider<std::shared_ptr<CustomerRepository>> customerRepositoryProvider(
    [](Ref &ref) { return std::make_shared<CustomerRepository>(ref.watch(appDatabaseProvider)); },
    QStringLiteral("customerRepository"));

Provider<std::shared_ptr<CashMovementRepository>> cashMovementRepositoryProvider(
    [](Ref &ref) { return std::make_shared<CashMovementRepository>(ref.watch(appDatabaseProvider)); },
    QStringLiteral("cashMovementRepository"));

Provider<std::shared_ptr<ProductRepository>> productRepositoryProvider(
    [](Ref &ref) { return std::make_shared<ProductRepository>(ref.watch(appDatabaseProvider)); },
    QStringLiteral("productRepository"));

Watch<std::vector<Product>> ProductListNotifier::start()
{
    return ref().watch(productRepositoryProvider)->watchAll();
}

Watch<std::vector<Product>> ProductConflictsNotifier::start()
{
    return ref().watch(productRepositoryProvider)->watchConflicts();
}

NotifierProvider<ProductListNotifier> productListProvider(QStringLiteral("productList"), /*autoDispose=*/true);
NotifierProvider<ProductConflictsNotifier> productConflictsProvider(QStringLiteral("productConflicts"),
                                                                    /*autoDispose=*/true);

} // namespace corvane
