/*
 * Runs the order, customer, cash movement and product repositories against a database in temporary
 * app data and checks the rows they write, the JSON they build for pushing and how pulled product
 * records are merged. Each test makes its own Fixture, so no rows carry over from one test to the
 * next. The flow is mostly the same: create or pull a record, sometimes bend its state with plain
 * SQL, then read it back through the repository. Times come from a settable test clock that is
 * reset before every test, which lets the tests fix timestamps and ordering exactly.
 */
#include "core/json.h"
#include "data/local/app_database.h"
#include "data/repositories/cash_movement_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/order_repository.h"
#include "data/repositories/product_repository.h"
#include "db_test_support.h"
#include "support/await.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QTest>

#include <memory>

using namespace corvane;

namespace {

// The 250 ms are deliberate input: stored times are compared with them included, while the push
// payloads print the same moment as "2026-03-01 09:05:03", without the fraction.
const QDateTime kNow = test::localTime(2026, 3, 1, 9, 5, 3, 250);

// The parse result is dereferenced unchecked, so the text must be valid JSON.
Json record(const char *text)
{
    return *parseJson(QByteArray(text));
}

QString text(const Json &json)
{
    return QString::fromUtf8(dumpJson(json));
}

// Members are built top to bottom and destroyed in reverse, so the temporary app data exists
// before the database is made and goes away after it. The four repositories share that one
// database, which is why plain SQL through db can set up or inspect what they work on.
struct Fixture {
    test::TempAppData data;
    std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::fixedTenant(QString("crv")));
    OrderRepository orders{db};
    CustomerRepository customers{db};
    CashMovementRepository cash{db};
    ProductRepository products{db};

    // A missing row makes value() throw, so a test stops here instead of comparing against
    // nothing.
    Product product(const QString &uuid)
    {
        return test::await(products.getByUuid(uuid)).value();
    }
    // The condition is pasted into the SQL unescaped, so pass only literals written in a test.
    // Sorting by rowid returns the rows in the order they were inserted.
    std::vector<Product> productsWhere(const QString &condition)
    {
        return test::await(db->run([condition](SqlSession &s) {
            return s.select<Product>("SELECT * FROM products WHERE " + condition + " ORDER BY rowid");
        }));
    }
    // A synced product "u7" (cloud id 7) changed locally afterwards: pending push.
    void pendingProduct(const QString &updatedAt)
    {
        // Going through the pull first gives the row its cloud id, sku, thumbnail and updated_at,
        // the values that later records are compared with.
        test::await(products.upsertFromServer(record(
            QStringLiteral(R"({"id":7,"uuid":"u7","name":"Tea","price":2,"sku":"T1","thumbnail":"t.png","updated_at":"%1"})")
                .arg(updatedAt)
                .toUtf8())));
        // Changes name, price and status but leaves updated_at alone: it must remain the cloud's
        // last known time, because the conflict rule measures a new record against it.
        test::await(db->run([](SqlSession &s) {
            s.execute("UPDATE products SET name = 'Local tea', price = 9, sync_status = 'pending_push' WHERE uuid = 'u7'");
        }));
    }
};

} // namespace

class TestRepositories : public QObject {
    Q_OBJECT

private slots:
    // Payloads and zone-less cloud times are in local time, so the expected strings hold only in a
    // fixed zone.
    void initTestCase() { test::useFixedTimeZone(); }
    // QTest calls this before every test function and every data row, which undoes the clock
    // changes the tests make.
    void init() { test::setClock(kNow); }

    // --- orders --------------------------------------------------------------------------

    void saleArithmetic_data()
    {
        // A flat list of quantity, price, quantity, price. {2, 1.5, 1, 4} means 2 x 1.5 + 1 x 4 =
        // 3 + 4 = 7.
        QTest::addColumn<QList<double>>("quantityPricePairs");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<double>("storedDiscount");
        QTest::addColumn<double>("total");
        QTest::addColumn<QList<double>>("itemTotals");
        QTest::newRow("two lines") << QList<double>{2, 1.5, 1, 4} << 0.0 << 7.0 << 0.0 << 7.0 << QList<double>{3, 4};
        // A discount is held between 0 and the subtotal before it is stored: 5 off a subtotal of 3
        // is stored as 3 and leaves a total of 0, and in the next row -2 is stored as 0.
        QTest::newRow("discount above subtotal") << QList<double>{1, 3} << 5.0 << 3.0 << 3.0 << 0.0 << QList<double>{3};
        QTest::newRow("negative discount") << QList<double>{1, 3} << -2.0 << 3.0 << 0.0 << 3.0 << QList<double>{3};
        // In doubles 3 * 0.1 is slightly more than 0.3. The expectations are written as the same
        // expressions, so a rounding step anywhere in createSale would make them differ.
        QTest::newRow("never rounded") << QList<double>{3, 0.1} << 0.05 << 3 * 0.1 << 0.05 << 3 * 0.1 - 0.05
                                       << QList<double>{3 * 0.1};
        // A sale without lines is accepted. Its subtotal is 0, so the discount of 1 is cut to 0 as
        // well.
        QTest::newRow("no lines") << QList<double>{} << 1.0 << 0.0 << 0.0 << 0.0 << QList<double>{};
    }
    void saleArithmetic()
    {
        QFETCH(QList<double>, quantityPricePairs);
        QFETCH(double, discount);
        QFETCH(double, subtotal);
        QFETCH(double, storedDiscount);
        QFETCH(double, total);
        QFETCH(QList<double>, itemTotals);
        Fixture f;
        std::vector<NewSaleLine> lines;
        for (int i = 0; i + 1 < quantityPricePairs.size(); i += 2) {
            lines.push_back({QString("p%1").arg(i), QString("Line %1").arg(i), quantityPricePairs[i], quantityPricePairs[i + 1], 0});
        }
        // The cash tender is 10 in every row, whatever the total, so createSale does not require
        // payments to match the amount due.
        const OrderRow sale = test::await(f.orders.createSale(4, "USD", lines, {{"cash", 10, "USD"}}, "takeaway",
                                                              {.discount = discount}));
        // Exact comparisons: amounts are stored as computed.
        QVERIFY2(sale.subtotal == subtotal, qPrintable(QString::number(sale.subtotal, 'g', 17)));
        // QCOMPARE treats nearly equal doubles as equal, so the amounts use == to catch the
        // smallest difference.
        QVERIFY(sale.discount == storedDiscount);
        QVERIFY2(sale.total == total, qPrintable(QString::number(sale.total, 'g', 17)));
        QCOMPARE(sale.taxTotal, 0.0);
        QCOMPARE(sale.type, QStringLiteral("takeaway"));
        QCOMPARE(sale.status, QStringLiteral("completed"));
        QCOMPARE(sale.branchId, std::optional<qint64>(4));
        QCOMPARE(sale.orderDate, kNow);
        QCOMPARE(sale.updatedAtLocal, kNow);
        QCOMPARE(sale.syncStatus, SyncStatus(SyncStatus::pendingPush));
        // A new sale knows nothing from the cloud yet; the server id and reference number are
        // filled in by markPushed.
        QVERIFY(!sale.serverId && !sale.referenceNo && !sale.customerId && !sale.deletedAt);
        // The uuid is a random one made locally, so the sale can be identified before the cloud
        // has seen it.
        QCOMPARE(QUuid::fromString(sale.uuid).version(), QUuid::Random);
        // The returned row must equal the stored one field by field, including the milliseconds of
        // its times.
        QCOMPARE(test::await(f.orders.getByUuid(sale.uuid)), std::optional<OrderRow>(sale));

        const auto items = test::await(f.orders.itemsOf(sale.uuid));
        QCOMPARE(int(items.size()), itemTotals.size());
        // Compared by index, so itemsOf must return the lines in the order they were sold.
        for (size_t i = 0; i < items.size(); ++i) {
            QVERIFY(items[i].total == itemTotals[int(i)]);
            QCOMPARE(items[i].name, lines[i].name);
            QCOMPARE(items[i].orderUuid, sale.uuid);
        }
        const auto payments = test::await(f.orders.paymentsOf(sale.uuid));
        QCOMPARE(payments.size(), size_t(1));
        // The payment's uuid is generated and cannot be predicted, so it is taken from the row
        // itself; the other fields are compared.
        QCOMPARE(payments[0], (PaymentRow{payments[0].uuid, sale.uuid, "cash", 10, "USD"}));
    }

    void failedSaleLeavesNothing()
    {
        Fixture f;
        // A tender whose currency has two letters fails the check before it is written.
        QVERIFY(test::awaitFailure<InvalidDataError>(
            f.orders.createSale(1, "USD", {{"p1", "Tea", 1, 2, 0}}, {{"cash", 2, "US"}}, "takeaway")));
        // A line that SQLite refuses after the order and an earlier line went in.
        test::await(f.db->run([](SqlSession &s) {
            // A TEMP trigger exists only on the connection that created it, so this relies on
            // createSale writing through the same connection as run. RAISE(ABORT) undoes just the
            // failing insert; the order and the "Tea" line disappear only because the whole sale
            // is one transaction.
            s.execute("CREATE TEMP TRIGGER refuse_line BEFORE INSERT ON order_items WHEN NEW.name = 'Broken' "
                      "BEGIN SELECT RAISE(ABORT, 'line refused'); END");
        }));
        const auto failure = test::awaitFailure<DatabaseError>(
            f.orders.createSale(1, "USD", {{"p1", "Tea", 1, 2, 0}, {"p2", "Broken", 1, 2, 0}}, {}, "takeaway"));
        QVERIFY(failure);
        QVERIFY2(failure->message().contains("line refused"), qPrintable(failure->message()));
        // The order's own currency.
        QVERIFY(test::awaitFailure<InvalidDataError>(f.orders.createSale(1, "EURO", {{"p1", "Tea", 1, 2, 0}}, {}, "takeaway")));
        // Checked after all three failures, so a row left behind by any of them would show.
        QCOMPARE(test::count(*f.db, "orders"), 0);
        QCOMPARE(test::count(*f.db, "order_items"), 0);
        QCOMPARE(test::count(*f.db, "payments"), 0);
    }

    void pushPayload()
    {
        Fixture f;
        // Subtotal 2 x 1.5 + 1 x 4 = 7, less the discount of 1 gives the total of 6. The second
        // line has no product uuid, as for an item that is not in the catalogue.
        const OrderRow sale = test::await(f.orders.createSale(
            3, "USD", {{"p-1", "Tea", 2, 1.5, 0}, {std::nullopt, "Cake", 1, 4, 0}}, {{"cash", 6, "USD"}}, "delivery",
            {.customerId = 12, .customerName = "Ali", .customerUuid = "c-1", .discount = 1, .status = "confirmed"}));
        QCOMPARE(sale.customerName, std::optional<QString>("Ali"));
        // This builder is awaited, unlike the static ones for customers and cash movements: the
        // lines and tenders it includes are rows of their own, not fields of the order.
        const Json body = test::await(f.orders.buildPushPayload(sale));
        // Comparing text also fixes the key order and the number format. The customer's name is
        // stored on the order but not sent, and a line without a product keeps "product_uuid" as
        // an explicit null.
        QCOMPARE(text(body),
                 QStringLiteral(R"({"uuid":"%1","branch_id":3,"customer_id":12,"customer_uuid":"c-1","type":"delivery",)"
                                R"("status":"confirmed","currency":"USD","subtotal":7.0,"discount":1.0,"total":6.0,)"
                                R"("order_date":"2026-03-01 09:05:03","items":[)"
                                R"({"product_uuid":"p-1","quantity":2.0,"unit_price":1.5,"tax":0.0,"total":3.0},)"
                                R"({"product_uuid":null,"quantity":1.0,"unit_price":4.0,"tax":0.0,"total":4.0}],)"
                                R"("payments":[{"method":"cash","amount":6.0,"currency":"USD"}]})")
                     .arg(sale.uuid));

        // Without branch, customer or tenders: those keys are left out, not null.
        const OrderRow bare = test::await(f.orders.createSale(std::nullopt, "USD", {{"p-1", "Tea", 1, 2, 0}}, {}, "takeaway"));
        const Json bareBody = test::await(f.orders.buildPushPayload(bare));
        QVERIFY(!bareBody.contains("branch_id") && !bareBody.contains("customer_id") && !bareBody.contains("customer_uuid"));
        // Without tenders the "payments" key is still there, holding an empty list.
        QCOMPARE(text(bareBody["payments"]), QStringLiteral("[]"));
    }

    void pendingQueriesAndWatchers()
    {
        Fixture f;
        // Declared outside the inner block because the listeners write to them by reference, and
        // so that the count can still be checked once the watches are gone.
        QList<int> counts;
        QStringList newestFirst;
        {
            auto countWatch = f.orders.watchPendingPushCount();
            auto listWatch = f.orders.watchPendingPush();
            countWatch.listen([&](const int &n) { counts << n; });
            listWatch.listen([&](const std::vector<OrderRow> &rows) {
                // Each notification carries the full list, so the previous one is replaced. The
                // counts are appended instead, to keep the whole sequence.
                newestFirst.clear();
                for (const auto &row : rows) {
                    newestFirst << row.uuid;
                }
            });
            // Waits for the initial value before anything is written; otherwise the first sale
            // could come before it and the sequence would not start with 0.
            QTRY_COMPARE(counts, QList<int>{0});

            const auto first = test::await(f.orders.createSale(1, "USD", {{"p1", "Tea", 1, 2, 0}}, {}, "takeaway"));
            // Without a later clock both sales would carry the same time and their order would be
            // undefined.
            test::setClock(kNow.addSecs(60));
            const auto second = test::await(f.orders.createSale(1, "USD", {{"p1", "Tea", 1, 2, 0}}, {}, "takeaway"));
            QTRY_COMPARE(newestFirst, QStringList({second.uuid, first.uuid}));
            // The query runs the other way round from the watch: getPendingPush gives the oldest
            // sale first, watchPendingPush the newest.
            const auto oldestFirst = test::await(f.orders.getPendingPush());
            QCOMPARE(oldestFirst.size(), size_t(2));
            QCOMPARE(oldestFirst[0].uuid, first.uuid);

            // The result is the number of rows changed: 1 for a known order, 0 for the unknown
            // uuid further down, which is not an error.
            QCOMPARE(test::await(f.orders.markPushed(first.uuid, std::nullopt, 42)), 1);
            const auto pushed = test::await(f.orders.getByUuid(first.uuid)).value();
            QCOMPARE(pushed.syncStatus, SyncStatus(SyncStatus::synced));
            QCOMPARE(pushed.serverId, std::optional<qint64>(42));
            QVERIFY(!pushed.referenceNo);
            // The clock has moved on by 60 seconds, so a push that touched the local change time
            // would be noticed.
            QCOMPARE(pushed.updatedAtLocal, first.updatedAtLocal);
            // The reference number and the server id are each optional; the order counts as pushed
            // with either one missing.
            QCOMPARE(test::await(f.orders.markPushed(second.uuid, QString("R-9"), std::nullopt)), 1);
            QCOMPARE(test::await(f.orders.getByUuid(second.uuid))->referenceNo, std::optional<QString>("R-9"));
            QCOMPARE(test::await(f.orders.markPushed("no-such-order", QString("R-1"), 1)), 0);
            // Every committed change was seen, in order.
            QTRY_COMPARE(counts, QList<int>({0, 1, 2, 1, 0}));
            QVERIFY(test::await(f.orders.getPendingPush()).empty());
        }
        // Dropped watches hear nothing more.
        test::await(f.orders.createSale(1, "USD", {}, {}, "takeaway"));
        // Silence cannot be polled for, so a late notification gets 50 ms to arrive. The sale
        // above is pending, so a live count watch would have added a sixth entry.
        QTest::qWait(50);
        QCOMPARE(counts.size(), 5);
    }

    // --- customers and cash movements ------------------------------------------------------

    void customers()
    {
        Fixture f;
        // Phone, country and address are left out of the payload when absent, not sent as null.
        // The customer type and active flag are sent although create takes neither as an argument.
        const auto bare = test::await(f.customers.create("Ali", std::nullopt, std::nullopt, std::nullopt));
        QCOMPARE(text(CustomerRepository::buildPushPayload(bare)),
                 QStringLiteral(R"({"uuid":"%1","name":"Ali","customer_type":"regular","is_active":true})").arg(bare.uuid));
        // Gives the second customer a later time, so the oldest-first order of getPendingPush is
        // determined.
        test::setClock(kNow.addSecs(5));
        const auto full = test::await(f.customers.create("Sara", QString("0501234567"), QString("SA"), QString("Riyadh")));
        QCOMPARE(text(CustomerRepository::buildPushPayload(full)),
                 QStringLiteral(R"({"uuid":"%1","name":"Sara","phone":"0501234567","phone_country_iso_code":"SA",)"
                                R"("address":"Riyadh","customer_type":"regular","is_active":true})")
                     .arg(full.uuid));
        QCOMPARE(full.syncStatus, SyncStatus(SyncStatus::pendingPush));
        QCOMPARE(full.updatedAtLocal, kNow.addSecs(5));

        const auto pending = test::await(f.customers.getPendingPush());
        QCOMPARE(pending.size(), size_t(2));
        QCOMPARE(pending[0].uuid, bare.uuid);
        QCOMPARE(test::await(f.customers.markPushed(bare.uuid, 5)), 1);
        QCOMPARE(test::await(f.customers.getPendingPush()).size(), size_t(1));
        // Unlike getPendingPush, this still includes the customer that has just been marked as
        // pushed.
        const auto all = test::firstValue(f.customers.watchAll());
        QCOMPARE(all.size(), size_t(2));
        QCOMPARE(all[0].serverId, std::optional<qint64>(5));
        QCOMPARE(all[0].syncStatus, SyncStatus(SyncStatus::synced));
    }

    void cashMovementCurrency_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        // Blanks are trimmed and letters raised first, so " eur " is accepted as "EUR". What is
        // then not three letters long falls back to "USD", whereas createSale refuses "EURO" with
        // an InvalidDataError.
        QTest::newRow("lower case with blanks") << " eur " << "EUR";
        QTest::newRow("four letters") << "EURO" << "USD";
        QTest::newRow("empty") << "" << "USD";
        QTest::newRow("one letter") << "E" << "USD";
    }
    void cashMovementCurrency()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        Fixture f;
        const auto row = test::await(f.cash.create({.currency = given, .direction = "in", .reason = "float", .amount = 5}));
        QCOMPARE(row.currency, stored);
    }

    void cashMovementPush()
    {
        Fixture f;
        // Without a given time the movement happens at the clock's now. The currency is stored but
        // is not part of the payload.
        const auto bare = test::await(f.cash.create({.branchId = 2, .currency = "USD", .direction = "out", .reason = "expense", .amount = 50}));
        QCOMPARE(bare.occurredAt, kNow);
        QCOMPARE(text(CashMovementRepository::buildPushPayload(bare)),
                 QStringLiteral(R"({"uuid":"%1","branch_id":2,"direction":"out","reason":"expense","amount":50.0,)"
                                R"("occurred_at":"2026-03-01 09:05:03"})")
                     .arg(bare.uuid));
        // Turning the clock back makes the second movement the older one, so the pending order
        // below can only come from the times and not from the order of insertion.
        test::setClock(kNow.addSecs(-60));
        const auto full = test::await(f.cash.create({.currency = "USD", .direction = "in", .reason = "float", .amount = 2.5,
                                                     .reference = "R1", .notes = "till float"}));
        QCOMPARE(text(CashMovementRepository::buildPushPayload(full)),
                 QStringLiteral(R"({"uuid":"%1","direction":"in","reason":"float","amount":2.5,"reference":"R1",)"
                                R"("notes":"till float","occurred_at":"2026-03-01 09:04:03"})")
                     .arg(full.uuid));
        const auto pending = test::await(f.cash.getPendingPush());
        QCOMPARE(pending.size(), size_t(2));
        QCOMPARE(pending[0].uuid, full.uuid); // the older one
        QCOMPARE(test::await(f.cash.markPushed(full.uuid, std::nullopt)), 1);
        QCOMPARE(test::await(f.cash.getPendingPush()).size(), size_t(1));
    }

    // --- products --------------------------------------------------------------------------

    void pulledProductIsInsertedThenOverwritten()
    {
        Fixture f;
        // The price arrives as text and is read as the number 2.5. created_at ends in Z and is
        // taken as UTC; updated_at has no zone and is taken as local time.
        test::await(f.products.upsertFromServer(record(
            R"({"id":7,"uuid":"u7","name":"Tea","price":"2.5","sku":"T1","thumbnail":"t.png","created_at":"2026-02-01T08:00:00Z","updated_at":"2026-03-01 08:00:00"})")));
        Product tea = f.product("u7");
        const Product expected{"u7",  7, "Tea", QString("T1"), 2.5, true, QString("t.png"),
                               QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC), test::localTime(2026, 3, 1, 8, 0, 0),
                               kNow, SyncStatus::synced, {}, {}};
        QCOMPARE(tea, expected);

        // Moves the clock so that an overwrite which also set updatedAtLocal would be visible
        // below.
        test::setClock(kNow.addSecs(3600));
        // Carries no uuid, so it finds the row through cloud id 7.
        test::await(f.products.upsertFromServer(
            record(R"({"id":7,"name":"Green tea","thumbnail":"g.png","updated_at":"2026-03-01 09:00:00"})")));
        tea = f.product("u7");
        QCOMPARE(tea.name, QStringLiteral("Green tea"));
        QCOMPARE(tea.price, 2.5); // no price in the record: the local one stays
        // An absent sku clears the stored one, while an absent price or created_at leaves the
        // stored value alone. Keep that difference when adding fields.
        QVERIFY(!tea.sku);
        QCOMPARE(tea.thumbnailUrl, std::optional<QString>("g.png"));
        QCOMPARE(tea.updatedAt, std::optional<QDateTime>(test::localTime(2026, 3, 1, 9, 0, 0)));
        QCOMPARE(tea.updatedAtLocal, kNow); // set on insert only
        QCOMPARE(tea.createdAt, expected.createdAt);

        // Without a price a new product costs 0; without id and uuid each record is a new row.
        test::await(f.products.upsertFromServer(record(R"({"name":"Water"})")));
        test::await(f.products.upsertFromServer(record(R"({"name":"Water"})")));
        const auto water = f.productsWhere("name = 'Water'");
        QCOMPARE(water.size(), size_t(2));
        QCOMPARE(water[0].price, 0.0);
        // A record without a uuid gets a generated one on insert.
        QVERIFY(water[0].uuid != water[1].uuid);
    }

    void pageOfRecordsAppliesInOrderAndKeepsWhatPrecededAFailure()
    {
        Fixture f;
        // The second record has only the cloud id, so it must see the row the first one has just
        // inserted. That works only if the records are applied one after another.
        test::await(f.products.upsertPageFromServer({record(R"({"id":8,"uuid":"u8","name":"Tea"})"),
                                                      record(R"({"id":8,"name":"Green tea"})")}));
        QCOMPARE(f.product("u8").name, QStringLiteral("Green tea"));

        try {
            test::await(f.products.upsertPageFromServer({record(R"({"id":9,"uuid":"u9","name":"Coffee"})"),
                                                          record(R"({"id":10,"uuid":"u10","name":["bad"]})"),
                                                          record(R"({"id":11,"uuid":"u11","name":"Juice"})")}));
            QFAIL("a record of the wrong shape fails the page");
        } catch (const std::exception &) {
        }
        // Records are committed one by one, not as a page: "u9" was written before the failure and
        // stays. The bad record "u10" writes nothing and the page stops there, so "u11" is never
        // reached.
        QCOMPARE(f.product("u9").name, QStringLiteral("Coffee"));
        QVERIFY(f.productsWhere("uuid IN ('u10', 'u11')").empty());
    }

    void conflictRule_data()
    {
        QTest::addColumn<QString>("before");    // status of the local row before the pull
        QTest::addColumn<QString>("updatedAt"); // the record's updated_at, "" for none
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("name");
        const QString base = "2026-03-01 08:00:00";
        // The fixture's row has updated_at 08:00:00. Only a pending row meeting a strictly later
        // record becomes a conflict: at 08:00:01 the local values are kept, while at 08:00:00,
        // earlier or without a time the cloud overwrites them.
        QTest::newRow("pending, same time") << "pending_push" << base << "synced" << "Cloud tea";
        QTest::newRow("pending, one second later") << "pending_push" << "2026-03-01 08:00:01" << "conflict" << "Local tea";
        QTest::newRow("pending, earlier") << "pending_push" << "2026-03-01 07:00:00" << "synced" << "Cloud tea";
        QTest::newRow("pending, no time") << "pending_push" << "" << "synced" << "Cloud tea";
        QTest::newRow("synced, later") << "synced" << "2026-03-01 08:00:01" << "synced" << "Cloud tea";
        // A row already in conflict is not pending, so the next record overwrites it and the local
        // edit is gone.
        QTest::newRow("conflict, later") << "conflict" << "2026-03-01 08:00:01" << "synced" << "Cloud tea";
    }
    void conflictRule()
    {
        QFETCH(QString, before);
        QFETCH(QString, updatedAt);
        QFETCH(QString, after);
        QFETCH(QString, name);
        Fixture f;
        f.pendingProduct("2026-03-01 08:00:00");
        // Only the status changes. The local name and price stay in the row even when it is marked
        // synced, so an overwrite is visible in each case.
        test::await(f.db->run([before](SqlSession &s) { s.execute("UPDATE products SET sync_status = ? WHERE uuid = 'u7'", {before}); }));
        Json cloud = record(R"({"id":7,"name":"Cloud tea","price":4,"sku":"T2"})");
        if (!updatedAt.isEmpty()) {
            cloud["updated_at"] = updatedAt.toStdString();
        }
        test::await(f.products.upsertFromServer(cloud));
        const Product tea = f.product("u7");
        QCOMPARE(tea.syncStatus.wire(), after);
        QCOMPARE(tea.name, name);
        // In a conflict the row keeps its local values and its old updated_at, and the complete
        // record is put aside as JSON text for the later choice.
        if (after == "conflict") {
            QCOMPARE(tea.price, 9.0);
            QCOMPARE(tea.sku, std::optional<QString>("T1"));
            QCOMPARE(tea.updatedAt, std::optional<QDateTime>(test::localTime(2026, 3, 1, 8, 0, 0)));
            QCOMPARE(tea.conflictData.value_or(""), text(cloud));
        } else {
            QCOMPARE(tea.price, 4.0);
            QCOMPARE(tea.sku, std::optional<QString>("T2"));
            // A plain overwrite clears what the record does not mention: the fixture's "t.png"
            // goes, and so does updated_at when the record has none.
            QVERIFY(!tea.thumbnailUrl);
            QCOMPARE(tea.updatedAt.has_value(), !updatedAt.isEmpty());
            QVERIFY(!tea.conflictData);
        }
    }

    void cloudDeletionAndRestore()
    {
        Fixture f;
        // A deletion of a product the till never had changes nothing.
        test::await(f.products.upsertFromServer(record(R"({"id":99,"name":"Gone","deleted_at":"2026-03-01 08:30:00"})")));
        QCOMPARE(test::count(*f.db, "products"), 0);

        // A pending row deleted in the cloud becomes a conflict, out of the list but in the conflicts.
        f.pendingProduct("2026-03-01 08:00:00");
        // The deletion is dated 08:30, later than the row's 08:00, while a local edit is waiting.
        // The row keeps its name and is marked as deleted, but no conflict data is stored.
        test::await(f.products.upsertFromServer(
            record(R"({"id":7,"name":"Cloud tea","updated_at":"2026-03-01 08:30:00","deleted_at":"2026-03-01 08:30:00"})")));
        Product tea = f.product("u7");
        QCOMPARE(tea.syncStatus, SyncStatus(SyncStatus::conflict));
        QCOMPARE(tea.deletedAt, std::optional<QDateTime>(test::localTime(2026, 3, 1, 8, 30, 0)));
        QCOMPARE(tea.name, QStringLiteral("Local tea"));
        QVERIFY(!tea.conflictData);
        // The normal list hides deleted rows, but the conflict list must still show this one or
        // nobody could resolve it.
        QVERIFY(test::firstValue(f.products.watchAll()).empty());
        QCOMPARE(test::firstValue(f.products.watchConflicts()).size(), size_t(1));

        // "Use server" takes the deletion (no conflict data: nothing to take); a synced row
        // deleted in the cloud stays synced.
        test::await(f.db->run([](SqlSession &s) { s.execute("UPDATE products SET sync_status = 'synced' WHERE uuid = 'u7'"); }));
        test::await(f.products.upsertFromServer(
            record(R"({"id":7,"name":"Cloud tea","updated_at":"2026-03-01 08:40:00","deleted_at":"2026-03-01 08:40:00"})")));
        QCOMPARE(f.product("u7").syncStatus, SyncStatus(SyncStatus::synced));

        // Restored in the cloud: the record comes without deleted_at and the product is back.
        test::await(f.products.upsertFromServer(record(R"({"id":7,"name":"Cloud tea","updated_at":"2026-03-01 09:00:00"})")));
        tea = f.product("u7");
        QVERIFY(!tea.deletedAt);
        QCOMPARE(tea.name, QStringLiteral("Cloud tea"));
        QCOMPARE(test::firstValue(f.products.watchAll()).size(), size_t(1));
        QVERIFY(test::firstValue(f.products.watchConflicts()).empty());
    }

    // One product passes through all the steps, so each step starts from the state the previous
    // one left. Moving a step changes what the later ones expect.
    void resolutions()
    {
        Fixture f;
        f.pendingProduct("2026-03-01 08:00:00");
        test::await(f.products.upsertFromServer(
            record(R"({"id":7,"name":"Cloud tea","price":"4.5","updated_at":"2026-03-01 08:30:00"})")));
        QCOMPARE(f.product("u7").syncStatus, SyncStatus(SyncStatus::conflict));

        // "Use server": the record's values; no sku in it empties the sku; the thumbnail stays.
        test::await(f.products.resolveKeepServer("u7"));
        Product tea = f.product("u7");
        // The empty optional after the name is the sku, cleared because the record has none. The
        // thumbnail survives here, although an ordinary overwrite by a pull would clear it.
        const Product served{"u7", 7, "Cloud tea", {}, 4.5, true, QString("t.png"), {}, test::localTime(2026, 3, 1, 8, 30, 0),
                             kNow, SyncStatus::synced, {}, {}};
        QCOMPARE(tea, served);
        // Not in conflict any more: nothing to do.
        test::await(f.products.resolveKeepServer("u7"));
        QCOMPARE(f.product("u7"), served);

        // A fractional id in a stored record is cut to a whole number; a missing time keeps the row's.
        test::await(f.db->run([](SqlSession &s) {
            // No WHERE is needed, as this product is the only row. The stored id 11.9 becomes 11
            // here, while a pulled record with a fractional id is refused.
            s.execute(R"(UPDATE products SET sync_status = 'conflict', conflict_data = '{"id":11.9,"name":"Tea 11"}')");
        }));
        test::await(f.products.resolveKeepServer("u7"));
        tea = f.product("u7");
        QCOMPARE(tea.serverId, std::optional<qint64>(11));
        QCOMPARE(tea.updatedAt, served.updatedAt);

        // Stored data that is not an object fails and leaves the conflict.
        test::await(f.db->run([](SqlSession &s) {
            // Valid JSON but a list, so it parses and fails only when it is used as a record.
            s.execute("UPDATE products SET sync_status = 'conflict', conflict_data = '[1]'");
        }));
        QVERIFY(test::awaitFailure<Error>(f.products.resolveKeepServer("u7")));
        QCOMPARE(f.product("u7").syncStatus, SyncStatus(SyncStatus::conflict));

        // "Keep mine": pending again, conflict data dropped, values kept.
        const QDateTime later = kNow.addSecs(3600);
        test::setClock(later);
        // Works although the stored conflict data is still the unusable "[1]": keeping the local
        // version never needs to read it.
        test::await(f.products.resolveKeepLocal("u7"));
        tea = f.product("u7");
        QCOMPARE(tea.syncStatus, SyncStatus(SyncStatus::pendingPush));
        QVERIFY(!tea.conflictData);
        QCOMPARE(tea.updatedAtLocal, later);
        QCOMPARE(tea.name, QStringLiteral("Tea 11"));
        test::setClock(later.addSecs(60));
        // The clock has advanced another minute, so an unwanted write would show in
        // updatedAtLocal.
        test::await(f.products.resolveKeepLocal("u7")); // not in conflict: no change
        QCOMPARE(f.product("u7").updatedAtLocal, later);
    }

    void malformedRecordsWriteNothing_data()
    {
        // False runs the record against an empty table, which tests the insert; true puts product
        // 7 there first, which tests the overwrite.
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("id as text") << false << QByteArray(R"({"id":"7","name":"Tea"})");
        QTest::newRow("fractional id") << false << QByteArray(R"({"id":7.5,"name":"Tea"})");
        QTest::newRow("no name") << false << QByteArray(R"({"id":7})");
        // Text is accepted as a price only when it is a number: "2.5" is read in another test,
        // "abc" fails.
        QTest::newRow("price not a number") << false << QByteArray(R"({"id":7,"name":"Tea","price":"abc"})");
        QTest::newRow("sku not text") << false << QByteArray(R"({"id":7,"name":"Tea","sku":5})");
        QTest::newRow("uuid not text") << false << QByteArray(R"({"uuid":5,"name":"Tea"})");
        QTest::newRow("name not text on overwrite") << true << QByteArray(R"({"id":7,"name":5})");
        QTest::newRow("thumbnail not text on overwrite") << true << QByteArray(R"({"id":7,"name":"Tea","thumbnail":false})");
    }
    void malformedRecordsWriteNothing()
    {
        QFETCH(bool, existing);
        QFETCH(QByteArray, json);
        Fixture f;
        if (existing) {
            test::await(f.products.upsertFromServer(record(R"({"id":7,"uuid":"u7","name":"Tea","price":2})")));
        }
        // The whole table is compared before and after, so a partly applied record is caught in
        // whichever column it changed.
        const auto before = test::rows(*f.db, "SELECT * FROM products");
        QVERIFY(test::awaitFailure<Error>(f.products.upsertFromServer(*parseJson(json))));
        QCOMPARE(test::rows(*f.db, "SELECT * FROM products"), before);
    }

    // A record matched by its cloud id is never looked up or inserted by its uuid, so a uuid of
    // another type there is ignored; where the uuid is used, the wrong type still fails.
    void uuidIsReadOnlyWhereTheRecordIsMatchedByIt_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // the row "u7" afterwards, or "" for a failure
        QTest::newRow("overwrite, uuid a number") << QByteArray(R"({"id":7,"uuid":5,"name":"Green tea"})") << "Green tea";
        QTest::newRow("overwrite, uuid a list") << QByteArray(R"({"id":7,"uuid":[1],"name":"Green tea"})") << "Green tea";
        QTest::newRow("deletion, uuid a number")
            << QByteArray(R"({"id":7,"uuid":5,"name":"x","deleted_at":"2026-03-01 08:30:00"})") << "deleted";
        // Cloud id 8 matches no row, so the lookup moves on to the uuid, and there the number 5 is
        // an error.
        QTest::newRow("unknown id, uuid a number") << QByteArray(R"({"id":8,"uuid":5,"name":"Tea"})") << "";
    }
    void uuidIsReadOnlyWhereTheRecordIsMatchedByIt()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        Fixture f;
        test::await(f.products.upsertFromServer(record(R"({"id":7,"uuid":"u7","name":"Tea","price":2})")));
        // Applied the way the pull does, in a page: the record after it goes on.
        auto applying = f.products.upsertPageFromServer({*parseJson(json), record(R"({"id":9,"uuid":"u9","name":"Juice"})")});
        if (expected.isEmpty()) {
            QVERIFY(test::awaitFailure<Error>(std::move(applying)));
            // Only the original "u7" remains: the failing record added nothing, and the page
            // stopped before "u9".
            QCOMPARE(test::count(*f.db, "products"), 1);
            return;
        }
        test::await(std::move(applying));
        const Product tea = f.product("u7");
        QCOMPARE(tea.serverId, std::optional<qint64>(7));
        if (expected == "deleted") {
            QCOMPARE(tea.deletedAt, std::optional<QDateTime>(test::localTime(2026, 3, 1, 8, 30, 0)));
        } else {
            QCOMPARE(tea.name, expected);
        }
        QCOMPARE(f.product("u9").name, QStringLiteral("Juice"));
        // "u7" and "u9": the odd uuid did not lead to an extra row.
        QCOMPARE(test::count(*f.db, "products"), 2);
    }

    void concurrentPullsInsertOnce()
    {
        Fixture f;
        // Many upserts of one new product in flight at once (two pulls overlapping).
        std::vector<QCoro::Task<>> pulls;
        // A QCoro task starts running when it is called, so all eight upserts are under way before
        // the first is awaited. The record has no uuid, so each insert would get a different one
        // and a unique uuid could not stop duplicates; looking up the cloud id and inserting must
        // happen as one step.
        for (int i = 0; i < 8; ++i) {
            pulls.push_back(f.products.upsertFromServer(record(R"({"id":7,"name":"Tea","updated_at":"2026-03-01 08:00:00"})")));
        }
        for (auto &pull : pulls) {
            test::await(std::move(pull));
        }
        QCOMPARE(test::count(*f.db, "products"), 1);

        // The pull mutex lets one pull through at a time, in arrival order.
        QStringList log;
        // The first call takes the lock at once and the second one queues behind it, so the mutex
        // is already locked before either task is awaited.
        auto first = lockedPull(&f.products, &log, "a");
        auto second = lockedPull(&f.products, &log, "b");
        QVERIFY(f.products.pullMutex().isLocked());
        test::await(std::move(first));
        test::await(std::move(second));
        // "b start" after "a end" shows that the lock is held across the awaited upsert, not just
        // up to the first suspension.
        QCOMPARE(log, QStringList({"a start", "a end", "b start", "b end"}));
        QVERIFY(!f.products.pullMutex().isLocked());
    }

private:
    // The coroutine outlives the call that starts it, so the name is passed by value and the
    // repository and log must live until the task is done.
    static QCoro::Task<> lockedPull(ProductRepository *repository, QStringList *log, QString name)
    {
        // The lock object stays in the coroutine frame and is released when the coroutine ends,
        // after " end" has been logged.
        auto lock = co_await repository->pullMutex().lock();
        log->append(name + " start");
        auto upsert = repository->upsertFromServer(record(R"({"id":8,"name":"Cake"})"));
        co_await std::move(upsert);
        log->append(name + " end");
    }
};

CORVANE_TEST_MAIN(TestRepositories, QCoreApplication)
#include "test_repositories.moc"
