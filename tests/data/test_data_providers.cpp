/*
 * Checks that what a ProviderContainer hands out follows the state beneath it: the database and
 * repositories change with the tenant, and the product lists change with the rows of their table.
 * Both tests first set up a TempAppData, so the stores and databases work in a directory of the
 * test's own. Results are read back either through the container or through a separate AppDatabase
 * opened on the tenant's file.
 */
#include "data/providers/data_providers.h"
#include "data/tenant/tenant_store.h"
#include "db_test_support.h"
#include "support/await.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QTest>

#include <memory>

using namespace corvane;

namespace {

QCoro::Task<OrderRow> sale(const std::shared_ptr<OrderRepository> &orders)
{
    return orders->createSale(1, "USD", {{"p1", "Tea", 1, 2, 0}}, {{"cash", 2, "USD"}}, "takeaway");
}

// Counts through a database object of its own, so the result shows what reached that tenant's file
// and not what the container still holds.
int ordersIn(const QString &code)
{
    AppDatabase db(AppDatabase::fixedTenant(code));
    return test::count(db, "orders");
}

} // namespace

class TestDataProviders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        test::useFixedTimeZone();
        test::setClock(test::localTime(2026, 3, 1, 9, 5, 3));
    }

    void databaseFollowsTheTenant()
    {
        test::TempAppData data;
        // At start the file comes from the tenant file.
        TenantStore::save("alpha");
        ProviderContainer c;
        auto alphaOrders = c.read(orderRepositoryProvider);
        test::await(sale(alphaOrders));
        QCOMPARE(c.read(appDatabaseProvider)->filePath(), data.file("corvane_alpha.sqlite"));
        QCOMPARE(c.read(customerRepositoryProvider).get(), c.read(customerRepositoryProvider).get());

        // Another tenant: a new database over the new tenant's file, new repositories, and the
        // old ones can no longer write anywhere.
        c.notifier(tenantSlugProvider).select("beta");
        auto betaOrders = c.read(orderRepositoryProvider);
        QVERIFY(betaOrders != alphaOrders);
        test::await(sale(betaOrders));
        test::await(sale(betaOrders));
        QCOMPARE(c.read(appDatabaseProvider)->filePath(), data.file("corvane_beta.sqlite"));
        // alphaOrders is still held here, so the old repository outlives the switch, and its sale
        // must fail with a DatabaseError.
        QVERIFY(test::awaitFailure<DatabaseError>(sale(alphaOrders)));

        // The refused sale must show up in neither file: alpha keeps its 1 and beta its 2.
        QCOMPARE(ordersIn("alpha"), 1);
        QCOMPARE(ordersIn("beta"), 2);
    }

    void productListsFollowTheTable()
    {
        test::TempAppData data;
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(QString("alpha"))});
        TenantStore::save("alpha");
        // Plain objects play the screens; they are held by pointer so that they can be destroyed
        // mid-test, which ends their listening.
        auto screenA = std::make_unique<QObject>();
        auto screenB = std::make_unique<QObject>();
        int heardA = 0;
        int heardB = 0;
        c.listen(productListProvider, screenA.get(), [&](const AsyncValue<std::vector<Product>> &) { ++heardA; });
        c.listen(productListProvider, screenB.get(), [&](const AsyncValue<std::vector<Product>> &) { ++heardB; });
        c.listen(productConflictsProvider, screenA.get(), [](const AsyncValue<std::vector<Product>> &) {});
        QVERIFY(c.read(productListProvider).isLoading());
        QTRY_VERIFY(c.read(productListProvider).isData());
        QVERIFY(c.read(productListProvider).value().empty());

        auto products = c.read(productRepositoryProvider);
        test::await(products->upsertFromServer(*parseJson(R"({"id":7,"uuid":"u7","name":"Tea"})")));
        QTRY_COMPARE(c.read(productListProvider).value().size(), size_t(1));
        // The two counts are compared with each other, since the number of intermediate states is
        // not fixed here.
        QCOMPARE(heardA, heardB);

        // This message has no uuid or name, so the row from before is found by its cloud id 7.
        test::await(products->upsertFromServer(*parseJson(R"({"id":7,"deleted_at":"2026-03-01 08:00:00"})")));
        QTRY_VERIFY(c.read(productListProvider).value().empty());
        QTRY_VERIFY(c.read(productConflictsProvider).isData());
        QVERIFY(c.read(productConflictsProvider).value().empty());

        // When no screen watches any more, the lists (and their queries) go.
        screenA.reset();
        screenB.reset();
        QTRY_VERIFY(!c.exists(productListProvider));
        QTRY_VERIFY(!c.exists(productConflictsProvider));
    }
};

CORVANE_TEST_MAIN(TestDataProviders, QCoreApplication)
#include "test_data_providers.moc"
