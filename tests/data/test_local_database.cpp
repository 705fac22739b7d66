/*
 * Tests the local SQLite database from file to row: schema and upgrades, file names and moves,
 * permissions, checks on writes, date texts, sync cursors, and the order and end of jobs.
 * AppDatabase opens its file with the first statement, so openFor() runs one before handing the
 * database out. Work is queued as jobs and awaited, while fixtures for older states are written by
 * plain SQL or file calls before the database is opened. Clock and zone are fixed for the whole
 * class, and a test that changes the zone has to put it back.
 */
#include "data/local/app_database.h"
#include "data/local/companions.h"
#include "data/local/connection.h"
#include "data/local/date_time_text.h"
#include "data/local/rows.h"
#include "db_test_support.h"
#include "support/await.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace corvane;

namespace {

// Each entry is the table name, a bar and the stored CREATE statement, in the order of creation;
// newFileHasTheSchema compares them as text, so a change in spelling or column order counts as a
// change too. In a new file discount follows subtotal, while an upgraded orders table has it last.
const QStringList kNewSchema{
    R"(products|CREATE TABLE "products" ("uuid" TEXT NOT NULL, "server_id" INTEGER NULL, "name" TEXT NOT NULL, "sku" TEXT NULL, "price" REAL NOT NULL DEFAULT 0.0, "is_active" INTEGER NOT NULL DEFAULT 1 CHECK ("is_active" IN (0, 1)), "thumbnail_url" TEXT NULL, "created_at" TEXT NULL, "updated_at" TEXT NULL, "updated_at_local" TEXT NOT NULL, "sync_status" TEXT NOT NULL, "deleted_at" TEXT NULL, "conflict_data" TEXT NULL, PRIMARY KEY ("uuid")))",
    R"(sync_cursors|CREATE TABLE "sync_cursors" ("resource" TEXT NOT NULL, "cursor" TEXT NULL, "last_synced_at" TEXT NULL, PRIMARY KEY ("resource")))",
    R"(orders|CREATE TABLE "orders" ("uuid" TEXT NOT NULL, "server_id" INTEGER NULL, "reference_no" TEXT NULL, "type" TEXT NOT NULL DEFAULT 'dine_in', "status" TEXT NOT NULL DEFAULT 'completed', "currency" TEXT NOT NULL DEFAULT 'USD', "subtotal" REAL NOT NULL DEFAULT 0.0, "discount" REAL NOT NULL DEFAULT 0.0, "tax_total" REAL NOT NULL DEFAULT 0.0, "total" REAL NOT NULL DEFAULT 0.0, "order_date" TEXT NOT NULL, "branch_id" INTEGER NULL, "customer_id" INTEGER NULL, "customer_uuid" TEXT NULL, "customer_name" TEXT NULL, "updated_at_local" TEXT NOT NULL, "sync_status" TEXT NOT NULL, "deleted_at" TEXT NULL, PRIMARY KEY ("uuid")))",
    R"(order_items|CREATE TABLE "order_items" ("uuid" TEXT NOT NULL, "order_uuid" TEXT NOT NULL REFERENCES orders (uuid) ON DELETE CASCADE, "product_uuid" TEXT NULL, "name" TEXT NULL, "quantity" REAL NOT NULL DEFAULT 1.0, "unit_price" REAL NOT NULL DEFAULT 0.0, "tax" REAL NOT NULL DEFAULT 0.0, "total" REAL NOT NULL DEFAULT 0.0, PRIMARY KEY ("uuid")))",
    R"(payments|CREATE TABLE "payments" ("uuid" TEXT NOT NULL, "order_uuid" TEXT NOT NULL REFERENCES orders (uuid) ON DELETE CASCADE, "method" TEXT NOT NULL DEFAULT 'cash', "amount" REAL NOT NULL DEFAULT 0.0, "currency" TEXT NOT NULL DEFAULT 'USD', PRIMARY KEY ("uuid")))",
    R"(customers|CREATE TABLE "customers" ("uuid" TEXT NOT NULL, "server_id" INTEGER NULL, "name" TEXT NOT NULL, "phone" TEXT NULL, "phone_country_iso_code" TEXT NULL, "address" TEXT NULL, "updated_at_local" TEXT NOT NULL, "sync_status" TEXT NOT NULL, "deleted_at" TEXT NULL, PRIMARY KEY ("uuid")))",
    R"(cash_movements|CREATE TABLE "cash_movements" ("uuid" TEXT NOT NULL, "server_id" INTEGER NULL, "direction" TEXT NOT NULL, "reason" TEXT NOT NULL, "amount" REAL NOT NULL DEFAULT 0.0, "currency" TEXT NOT NULL DEFAULT 'USD', "reference" TEXT NULL, "notes" TEXT NULL, "occurred_at" TEXT NOT NULL, "branch_id" INTEGER NULL, "updated_at_local" TEXT NOT NULL, "sync_status" TEXT NOT NULL, "deleted_at" TEXT NULL, PRIMARY KEY ("uuid")))",
};

// Version 1: products without thumbnail_url; orders without customer columns and discount;
// no customers or cash_movements.
const QStringList kVersion1{
    R"(CREATE TABLE "products" ("uuid" TEXT NOT NULL, "server_id" INTEGER NULL, "name" TEXT NOT NULL, "sku" TEXT NULL, "price" REAL NOT NULL DEFAULT 0.0, "is_active" INTEGER NOT NULL DEFAULT 1 CHECK ("is_active" IN (0, 1)), "created_at" TEXT NULL, "updated_at" TEXT NULL, "updated_at_local" TEXT NOT NULL, "sync_status" TEXT NOT NULL, "deleted_at" TEXT NULL, "conflict_data" TEXT NULL, PRIMARY KEY ("uuid")))",
    R"(CREATE TABLE "sync_cursors" ("resource" TEXT NOT NULL, "cursor" TEXT NULL, "last_synced_at" TEXT NULL, PRIMARY KEY ("resource")))",
    R"(CREATE TABLE "orders" ("uuid" TEXT NOT NULL, "server_id" INTEGER NULL, "reference_no" TEXT NULL, "type" TEXT NOT NULL DEFAULT 'dine_in', "status" TEXT NOT NULL DEFAULT 'completed', "currency" TEXT NOT NULL DEFAULT 'USD', "subtotal" REAL NOT NULL DEFAULT 0.0, "tax_total" REAL NOT NULL DEFAULT 0.0, "total" REAL NOT NULL DEFAULT 0.0, "order_date" TEXT NOT NULL, "branch_id" INTEGER NULL, "updated_at_local" TEXT NOT NULL, "sync_status" TEXT NOT NULL, "deleted_at" TEXT NULL, PRIMARY KEY ("uuid")))",
    R"(CREATE TABLE "order_items" ("uuid" TEXT NOT NULL, "order_uuid" TEXT NOT NULL REFERENCES orders (uuid) ON DELETE CASCADE, "product_uuid" TEXT NULL, "name" TEXT NULL, "quantity" REAL NOT NULL DEFAULT 1.0, "unit_price" REAL NOT NULL DEFAULT 0.0, "tax" REAL NOT NULL DEFAULT 0.0, "total" REAL NOT NULL DEFAULT 0.0, PRIMARY KEY ("uuid")))",
    R"(CREATE TABLE "payments" ("uuid" TEXT NOT NULL, "order_uuid" TEXT NOT NULL REFERENCES orders (uuid) ON DELETE CASCADE, "method" TEXT NOT NULL DEFAULT 'cash', "amount" REAL NOT NULL DEFAULT 0.0, "currency" TEXT NOT NULL DEFAULT 'USD', PRIMARY KEY ("uuid")))",
    R"(INSERT INTO "orders" ("uuid", "subtotal", "total", "order_date", "updated_at_local", "sync_status") VALUES ('o1', 12.5, 12.5, '2026-03-01T09:05:03.000 +03:00', '2026-03-01T09:05:03.000 +03:00', 'pending_push'))",
    R"(INSERT INTO "order_items" ("uuid", "order_uuid", "quantity", "unit_price", "total") VALUES ('i1', 'o1', 1.0, 12.5, 12.5))",
    R"(INSERT INTO "products" ("uuid", "server_id", "name", "updated_at_local", "sync_status") VALUES ('p1', 7, 'Tea', '2026-03-01T09:05:03.000 +03:00', 'synced'))",
    "PRAGMA user_version = 1",
};

// Version 5: everything up to customers and orders.customer_name; no cash_movements and no
// orders.discount.
const QStringList kVersion5{
    R"(CREATE TABLE "products" ("uuid" TEXT NOT NULL, "server_id" INTEGER NULL, "name" TEXT NOT NULL, "sku" TEXT NULL, "price" REAL NOT NULL DEFAULT 0.0, "is_active" INTEGER NOT NULL DEFAULT 1 CHECK ("is_active" IN (0, 1)), "created_at" TEXT NULL, "updated_at" TEXT NULL, "updated_at_local" TEXT NOT NULL, "sync_status" TEXT NOT NULL, "deleted_at" TEXT NULL, "conflict_data" TEXT NULL, "thumbnail_url" TEXT NULL, PRIMARY KEY ("uuid")))",
    R"(CREATE TABLE "sync_cursors" ("resource" TEXT NOT NULL, "cursor" TEXT NULL, "last_synced_at" TEXT NULL, PRIMARY KEY ("resource")))",
    R"(CREATE TABLE "orders" ("uuid" TEXT NOT NULL, "server_id" INTEGER NULL, "reference_no" TEXT NULL, "type" TEXT NOT NULL DEFAULT 'dine_in', "status" TEXT NOT NULL DEFAULT 'completed', "currency" TEXT NOT NULL DEFAULT 'USD', "subtotal" REAL NOT NULL DEFAULT 0.0, "tax_total" REAL NOT NULL DEFAULT 0.0, "total" REAL NOT NULL DEFAULT 0.0, "order_date" TEXT NOT NULL, "branch_id" INTEGER NULL, "updated_at_local" TEXT NOT NULL, "sync_status" TEXT NOT NULL, "deleted_at" TEXT NULL, "customer_id" INTEGER NULL, "customer_uuid" TEXT NULL, "customer_name" TEXT NULL, PRIMARY KEY ("uuid")))",
    R"(CREATE TABLE "order_items" ("uuid" TEXT NOT NULL, "order_uuid" TEXT NOT NULL REFERENCES orders (uuid) ON DELETE CASCADE, "product_uuid" TEXT NULL, "name" TEXT NULL, "quantity" REAL NOT NULL DEFAULT 1.0, "unit_price" REAL NOT NULL DEFAULT 0.0, "tax" REAL NOT NULL DEFAULT 0.0, "total" REAL NOT NULL DEFAULT 0.0, PRIMARY KEY ("uuid")))",
    R"(CREATE TABLE "payments" ("uuid" TEXT NOT NULL, "order_uuid" TEXT NOT NULL REFERENCES orders (uuid) ON DELETE CASCADE, "method" TEXT NOT NULL DEFAULT 'cash', "amount" REAL NOT NULL DEFAULT 0.0, "currency" TEXT NOT NULL DEFAULT 'USD', PRIMARY KEY ("uuid")))",
    R"(CREATE TABLE "customers" ("uuid" TEXT NOT NULL, "server_id" INTEGER NULL, "name" TEXT NOT NULL, "phone" TEXT NULL, "phone_country_iso_code" TEXT NULL, "address" TEXT NULL, "updated_at_local" TEXT NOT NULL, "sync_status" TEXT NOT NULL, "deleted_at" TEXT NULL, PRIMARY KEY ("uuid")))",
    R"(INSERT INTO "customers" ("uuid", "name", "updated_at_local", "sync_status") VALUES ('c1', 'Ali', '2026-03-01T09:05:03.000 +03:00', 'pending_push'))",
    R"(INSERT INTO "orders" ("uuid", "subtotal", "total", "order_date", "updated_at_local", "sync_status", "customer_uuid", "customer_name") VALUES ('o1', 12.5, 12.5, '2026-03-01T09:05:03.000 +03:00', '2026-03-01T09:05:03.000 +03:00', 'pending_push', 'c1', 'Ali'))",
    "PRAGMA user_version = 5",
};

// The statement's result is waited for, so a file that cannot be opened or upgraded fails here and
// not in the caller's first check.
std::shared_ptr<AppDatabase> openFor(const QString &code)
{
    auto db = std::make_shared<AppDatabase>(AppDatabase::fixedTenant(code));
    test::scalar(*db, QStringLiteral("SELECT 1")); // the first statement opens the file
    return db;
}

// name|type|notnull|default|pk of every column of every table, sorted per table.
QStringList columnShapes(AppDatabase &db)
{
    QStringList shapes;
    // Going by schemaTables() means that a table lacking in the file adds no shapes, and the
    // comparison with a new file then fails.
    for (const TableInfo *table : schemaTables()) {
        QStringList columns;
        for (const auto &row : test::rows(db, QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                                             "pragma_table_info(?)"),
                                          {QLatin1String(table->name)})) {
            // One entry reads, for instance, orders.discount|REAL|1|0.0|0: NOT NULL is set, the
            // default is 0.0 and the column is not in the key.
            columns << QLatin1String(table->name) + QLatin1Char('.') + row.join(QLatin1Char('|'));
        }
        // ALTER TABLE ADD COLUMN puts a column last, so an upgraded table may differ from a new
        // one in order alone; sorting takes that out.
        columns.sort();
        shapes << columns;
    }
    return shapes;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestLocalDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        test::useFixedTimeZone();
        test::setClock(test::localTime(2026, 3, 1, 9, 5, 3));
    }

    void newFileHasTheSchema()
    {
        test::TempAppData data;
        auto db = openFor("crv");
        QCOMPARE(db->filePath(), data.file("corvane_crv.sqlite"));
        QStringList tables;
        for (const auto &row : test::rows(*db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid")) {
            tables << row.join('|');
        }
        QCOMPARE(tables, kNewSchema);
        // The one explicit index: the product pull's lookup by cloud id.
        QCOMPARE(test::scalar(*db, "SELECT group_concat(sql) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")
                     .toString(),
                 QStringLiteral("CREATE INDEX products_server_id ON products (server_id)"));
        // A new file must carry the current version 7, or the next open would take it for an older
        // one and try to upgrade it.
        QCOMPARE(test::scalar(*db, "PRAGMA user_version").toInt(), 7);
        // WAL mode is stored in the file, whereas foreign_keys, busy_timeout and synchronous
        // belong to the connection and have to be set again at each open.
        QCOMPARE(test::scalar(*db, "PRAGMA journal_mode").toString(), QStringLiteral("wal"));
        // SQLite normally leaves foreign keys off unless told otherwise, and the ON DELETE CASCADE
        // of order_items and payments would then do nothing.
        QCOMPARE(test::scalar(*db, "PRAGMA foreign_keys").toInt(), 1);
        QCOMPARE(test::scalar(*db, "PRAGMA busy_timeout").toInt(), 5000);
        QCOMPARE(test::scalar(*db, "PRAGMA synchronous").toInt(), 2); // FULL
        for (const TableInfo *table : schemaTables()) {
            QCOMPARE(test::count(*db, QLatin1String(table->name)), 0);
        }
    }

    void upgradesOlderFiles_data()
    {
        QTest::addColumn<QStringList>("fixture");
        QTest::addColumn<QStringList>("ordersColumnsAtEnd");
        QTest::addColumn<QString>("customerName");
        QTest::addColumn<int>("customers");
        // deleted_at was the last column of version 1, so naming it first shows that the four new
        // columns come straight after it and in this order. The text NULL stands for a missing
        // customer name, see value_or() below.
        QTest::newRow("version 1") << kVersion1
                                   << QStringList{"deleted_at", "customer_id", "customer_uuid", "customer_name", "discount"}
                                   << "NULL" << 0;
        QTest::newRow("version 5") << kVersion5 << QStringList{"customer_uuid", "customer_name", "discount"} << "Ali" << 1;
    }
    void upgradesOlderFiles()
    {
        QFETCH(QStringList, fixture);
        QFETCH(QStringList, ordersColumnsAtEnd);
        QFETCH(QString, customerName);
        QFETCH(int, customers);
        test::TempAppData data;
        QDir().mkpath(data.dir());
        test::execOnFile(data.file("corvane_old.sqlite"), fixture);

        // The upgrade happens inside this open; the second database, new under another code, gives
        // the shapes to compare with.
        auto db = openFor("old");
        auto fresh = openFor("fresh");
        QCOMPARE(test::scalar(*db, "PRAGMA user_version").toInt(), 7);
        // Every table and column of a new file is there, with the same type, NULL rule and default.
        QCOMPARE(columnShapes(*db), columnShapes(*fresh));
        QStringList orderColumns;
        for (const auto &row : test::rows(*db, "SELECT name FROM pragma_table_info('orders')")) {
            orderColumns << row.first();
        }
        // mid() takes the tail of the list: version 1 ends up with 14 + 4 = 18 columns, and from
        // index 18 - 5 = 13 on stand deleted_at and the four added ones.
        QCOMPARE(orderColumns.mid(orderColumns.size() - ordersColumnsAtEnd.size()), ordersColumnsAtEnd);

        // In a new file discount is the eighth column, here it is the eighteenth, so a row read
        // with SELECT * cannot be filled by fixed position.
        const auto orders = test::await(db->run([](SqlSession &s) { return s.select<OrderRow>("SELECT * FROM orders"); }));
        QCOMPARE(orders.size(), size_t(1));
        // The column did not exist when the order was written; the value is the default it was
        // added with.
        QCOMPARE(orders[0].discount, 0.0);
        QCOMPARE(orders[0].total, 12.5);
        QVERIFY(!orders[0].customerId);
        QCOMPARE(orders[0].customerName.value_or("NULL"), customerName);
        QCOMPARE(orders[0].orderDate, test::localTime(2026, 3, 1, 9, 5, 3));
        QCOMPARE(test::count(*db, "customers"), customers);
        QCOMPARE(test::count(*db, "cash_movements"), 0);
        QCOMPARE(test::scalar(*db, "PRAGMA foreign_keys").toInt(), 1);
    }

    void fileNameFollowsTheTenant()
    {
        QCOMPARE(databaseFileNameFor(QString("crv")), QStringLiteral("corvane_crv.sqlite"));
        // An empty code counts as no tenant, like nullopt in the next check.
        QCOMPARE(databaseFileNameFor(QString()), QStringLiteral("corvane.sqlite"));
        QCOMPARE(databaseFileNameFor(std::nullopt), QStringLiteral("corvane.sqlite"));

        // Without a tenant nothing moves and the legacy name is used.
        test::TempAppData data;
        QCOMPARE(openFor(QString())->filePath(), data.file("corvane.sqlite"));
        QVERIFY(!data.exists("corvane_.sqlite"));
    }

    void legacyFileMovesWithItsLog()
    {
        test::TempAppData data;
        QDir().mkpath(data.dir());
        // A legacy file whose last commit still sits in its write-ahead log.
        QTemporaryDir scratch;
        // The file is built in a separate place and copied while its connection is still open,
        // because closing the last connection writes the log into the main file and deletes it.
        const QString fixture = scratch.filePath("fixture.sqlite");
        const QString name = "wal-fixture";
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", name);
            raw.setDatabaseName(fixture);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec("PRAGMA journal_mode = WAL"));
            // Without this, SQLite may move the log into the main file by itself once it has
            // grown.
            QVERIFY(q.exec("PRAGMA wal_autocheckpoint = 0"));
            for (const TableInfo *table : schemaTables()) {
                QVERIFY(q.exec(createTableStatement(*table)));
            }
            QVERIFY(q.exec("PRAGMA user_version = 7"));
            // Tables, version and this order were all written after the switch to WAL, so until a
            // checkpoint they exist in the log alone.
            QVERIFY(q.exec("INSERT INTO orders (uuid, order_date, updated_at_local, sync_status) VALUES "
                           "('o1', '2026-03-01T09:05:03.000 +03:00', '2026-03-01T09:05:03.000 +03:00', 'pending_push')"));
            q.finish();
            QVERIFY(QFile::copy(fixture, data.file("corvane.sqlite")));
            QVERIFY(QFile::copy(fixture + "-wal", data.file("corvane.sqlite-wal")));
            raw.close();
        }
        // Qt wants no QSqlDatabase or QSqlQuery left on a connection that is removed, which is why
        // both live in the block above.
        QSqlDatabase::removeDatabase(name);
        // The -shm file is an index that SQLite rebuilds from the log, so the fixture goes without
        // it.
        QVERIFY(!data.exists("corvane.sqlite-shm"));

        // This call moves the files without opening the database: an open and close would have
        // checkpointed the log that is looked for next.
        QCOMPARE(prepareDatabasePath(QString("crv")), data.file("corvane_crv.sqlite"));
        QVERIFY(data.exists("corvane_crv.sqlite"));
        QVERIFY(data.exists("corvane_crv.sqlite-wal"));
        QVERIFY(!data.exists("corvane_crv.sqlite-shm"));
        QVERIFY(!data.exists("corvane.sqlite"));
        QVERIFY(!data.exists("corvane.sqlite-wal"));

        auto db = openFor("crv");
        // The main file alone would give 0 orders; the 1 is read from the log that moved with it.
        QCOMPARE(test::count(*db, "orders"), 1);
    }

    void legacyFileStaysWhenTheTenantHasOne()
    {
        test::TempAppData data;
        QDir().mkpath(data.dir());
        openFor("crv").reset();
        writeFile(data.file("corvane.sqlite"), "legacy");
        QCOMPARE(prepareDatabasePath(QString("crv")), data.file("corvane_crv.sqlite"));
        QCOMPARE(data.read("corvane.sqlite"), QByteArray("legacy"));
    }

    void failedCompanionMovePutsEverythingBack()
    {
        test::TempAppData data;
        QDir().mkpath(data.dir());
        writeFile(data.file("corvane.sqlite"), "main");
        writeFile(data.file("corvane.sqlite-wal"), "log");
        // Something in the way of the log's new name makes its rename fail.
        QVERIFY(QDir().mkpath(data.file("corvane_crv.sqlite-wal")));
        // With the log stuck, the legacy path is returned and the caller goes on with the old
        // pair. A main file moved without its log would lose the commits still held there.
        QCOMPARE(prepareDatabasePath(QString("crv")), data.file("corvane.sqlite"));
        QCOMPARE(data.read("corvane.sqlite"), QByteArray("main"));
        QCOMPARE(data.read("corvane.sqlite-wal"), QByteArray("log"));
        // No main file may stay under the new name, or a later start would take it for the
        // tenant's own and leave the legacy file aside.
        QVERIFY(!data.exists("corvane_crv.sqlite"));
    }

    // The file and its log hold sales and customers: readable by the owner only, also when a
    // file of an older build was made readable by everyone.
    void filesAreReadableByTheOwnerOnly_data()
    {
        QTest::addColumn<bool>("olderFile");
        QTest::newRow("new file") << false;
        QTest::newRow("older file, 0644") << true;
    }
    void filesAreReadableByTheOwnerOnly()
    {
        QFETCH(bool, olderFile);
        // With this mask a file created in the usual way gets 0644, so 0600 has to come from the
        // database code. The mask is process-wide and is restored at the end.
        const mode_t previousMask = ::umask(022);
        test::TempAppData data;
        if (olderFile) {
            openFor("crv").reset();
            QVERIFY(::chmod(QFile::encodeName(data.file("corvane_crv.sqlite")).constData(), 0644) == 0);
        }
        auto db = openFor("crv");
        // A write makes sure that the log and its index exist beside the main file.
        test::await(db->setCursor("products", QString("c"), test::localTime(2026, 3, 1, 9, 5, 3)));
        for (const char *suffix : {"", "-wal", "-shm"}) {
            struct stat info {};
            const QByteArray path = QFile::encodeName(data.file(QStringLiteral("corvane_crv.sqlite") + suffix));
            QVERIFY2(::stat(path.constData(), &info) == 0, path.constData());
            // st_mode also holds the file type, which 0777 masks out.
            QCOMPARE(info.st_mode & 0777, mode_t(0600));
        }
        ::umask(previousMask);
    }

    void writeChecks()
    {
        test::TempAppData data;
        auto db = openFor("crv");
        const QDateTime now = test::localTime(2026, 3, 1, 9, 5, 3);
        test::await(db->run([now](SqlSession &s) {
            s.insert(OrdersCompanion::insert("o1", now, now, SyncStatus::pendingPush));
            s.insert(CustomersCompanion::insert("c1", "Ali", now, SyncStatus::pendingPush));
        }));
        // The snapshot is compared after the failed writes to show that none left a trace in
        // orders.
        const auto before = test::rows(*db, "SELECT * FROM orders");

        struct Case {
            const char *name;
            std::function<void(SqlSession &)> write;
            QString message; // the whole message, or its end after "..."
        };
        // A companion field has three states: absent, null or a value. Absent passes where the
        // column has a default, as for method and amount in the first case, but not for orderDate
        // on insert. A null QString counts as null and not as absent, so the update of name is
        // refused.
        const std::vector<Case> cases{
            {"short currency",
             [](SqlSession &s) {
                 auto p = PaymentsCompanion::insert("p1", "o1");
                 p.currency = "US";
                 s.insert(p);
             },
             "Sorry, PaymentsCompanion(uuid: Value(p1), orderUuid: Value(o1), method: Value.absent(), amount: "
             "Value.absent(), currency: Value(US), rowid: Value.absent()) cannot be used for that because: \n"
             "• currency: Must at least be 3 characters long.\n"},
            {"long currency on update",
             [](SqlSession &s) { s.update(OrdersCompanion{.currency = "EURO"}, "uuid = ?", {"o1"}); },
             "...cannot be used for that because: \n• currency: Must at most be 3 characters long.\n"},
            {"required columns missing",
             [](SqlSession &s) { s.insert(OrdersCompanion{.uuid = "o2", .syncStatus = SyncStatus::pendingPush}); },
             "...\n• orderDate: This value was required, but isn't present\n"
             "• updatedAtLocal: This value was required, but isn't present\n"},
            {"null in a NOT NULL column",
             [](SqlSession &s) { s.update(CustomersCompanion{.name = QString()}, "uuid = ?", {"c1"}); },
             "...\n• name: This column is not nullable and doesn't have a default value. Null fields thus can't be "
             "inserted.\n"},
        };
        // Refused writes throw InvalidDataError. If one got through, message would stay empty and
        // fail the comparison.
        for (const auto &c : cases) {
            QString message;
            try {
                test::await(db->run(c.write));
            } catch (const InvalidDataError &e) {
                message = e.message();
            }
            if (c.message.startsWith("...")) {
                QVERIFY2(message.endsWith(c.message.mid(3)), qPrintable(QString(c.name) + ": " + message));
            } else {
                QCOMPARE(message, c.message);
            }
        }
        QCOMPARE(test::rows(*db, "SELECT * FROM orders"), before);
        QCOMPARE(test::count(*db, "payments"), 0);
        QCOMPARE(test::scalar(*db, "SELECT name FROM customers").toString(), QStringLiteral("Ali"));

        // sync_status is left to SQLite's own NOT NULL rule.
        try {
            // The companion check lets the missing status pass, so here the job fails in SQLite
            // itself, with a DatabaseError instead of an InvalidDataError.
            test::await(db->run([now](SqlSession &s) {
                s.insert(OrdersCompanion{.uuid = "o3", .orderDate = now, .updatedAtLocal = now});
            }));
            QFAIL("insert without sync_status succeeded");
        } catch (const DatabaseError &e) {
            QVERIFY2(e.message().contains("NOT NULL constraint failed: orders.sync_status"), qPrintable(e.message()));
        }
    }

    void insertWithOnlyRequiredColumnsTakesTheDefaults()
    {
        test::TempAppData data;
        auto db = openFor("crv");
        const QDateTime now = test::localTime(2026, 3, 1, 9, 5, 3);
        const auto row = test::await(db->run([now](SqlSession &s) {
            s.insert(OrdersCompanion::insert("o1", now, now, SyncStatus::pendingPush));
            return *s.selectOne<OrderRow>("SELECT * FROM orders WHERE uuid = ?", {"o1"});
        }));
        // dine_in, completed, USD and the zeros are the defaults of the columns, filled in by
        // SQLite; the empty braces are the columns left NULL.
        const OrderRow expected{"o1", {}, {}, "dine_in", "completed", "USD", 0.0, 0.0, 0.0, 0.0, now, {}, {}, {}, {},
                                now,  SyncStatus::pendingPush, {}};
        QCOMPARE(row, expected);
        // Equal rows must have equal hashes to work in a QSet or QHash.
        QCOMPARE(qHash(row), qHash(expected));
        OrderRow changed = expected;
        changed.total = 0.5;
        QVERIFY(!(row == changed));

        // An update through a companion that holds only the status changes the status alone.
        test::await(db->run([](SqlSession &s) { s.update(OrdersCompanion{.syncStatus = SyncStatus::synced}, "uuid = ?", {"o1"}); }));
        auto synced = expected;
        synced.syncStatus = SyncStatus::synced;
        // Comparing the whole row shows that absent fields were left out of the UPDATE and not
        // written as NULL.
        QCOMPARE(test::await(db->run([](SqlSession &s) { return *s.selectOne<OrderRow>("SELECT * FROM orders"); })), synced);

        const PaymentRow payment{"p1", "o1", "cash", 2.5, "USD"};
        QCOMPARE(payment.toString(), QStringLiteral("PaymentRow(uuid: p1, orderUuid: o1, method: cash, amount: 2.5, currency: USD)"));
        QCOMPARE(SyncCursor({"products", {}, {}}).toString(),
                 QStringLiteral("SyncCursor(resource: products, cursor: null, lastSyncedAt: null)"));
    }

    void unknownStatusReadsAsSynced()
    {
        QCOMPARE(SyncStatus::fromWire("pending_push"), SyncStatus(SyncStatus::pendingPush));
        QCOMPARE(SyncStatus::fromWire("conflict"), SyncStatus(SyncStatus::conflict));
        // The match is case-sensitive, and a text that matches no status falls back to synced, so
        // this near miss does not read as pending.
        QCOMPARE(SyncStatus::fromWire("Pending_push"), SyncStatus(SyncStatus::synced));
        QCOMPARE(SyncStatus(SyncStatus::pendingPush).toString(), QStringLiteral("SyncStatus.pendingPush"));

        test::TempAppData data;
        auto db = openFor("crv");
        const auto row = test::await(db->run([](SqlSession &s) {
            // Plain SQL is needed, since a companion takes a SyncStatus and could not write the
            // word archived.
            s.execute("INSERT INTO orders (uuid, order_date, updated_at_local, sync_status) VALUES "
                      "('o1', '2026-03-01T06:05:03.000Z', '2026-03-01T06:05:03.000Z', 'archived')");
            return *s.selectOne<OrderRow>("SELECT * FROM orders");
        }));
        QCOMPARE(row.syncStatus, SyncStatus(SyncStatus::synced));
    }

    void dateTimeText()
    {
        const QDateTime local = test::localTime(2026, 3, 1, 9, 5, 3, 250);
        QCOMPARE(dateTimeToSql(local), QStringLiteral("2026-03-01T09:05:03.250 +03:00"));
        QCOMPARE(dateTimeToSql(local.toUTC()), QStringLiteral("2026-03-01T06:05:03.250Z"));
        // The server form is local wall time without a zone: 06:05:03 UTC is written as 09:05:03.
        QCOMPARE(serverDateTimeText(local.toUTC()), QStringLiteral("2026-03-01 09:05:03"));

        const QDateTime back = dateTimeFromSql(dateTimeToSql(local));
        QCOMPARE(back, local);
        // Equality of QDateTime goes by the instant, so the kind of time is checked separately.
        QCOMPARE(back.timeSpec(), Qt::LocalTime);
        // Neither an offset nor a Z: read as UTC.
        const QDateTime bare = dateTimeFromSql("2026-03-01T06:05:03.250");
        QCOMPARE(bare.timeSpec(), Qt::UTC);
        QCOMPARE(bare, local);
        // 10:05:03 at +04:00 is 06:05:03 UTC, the same instant as 09:05:03 at +03:00; a blank may
        // replace the T, and the offset needs no colon.
        QCOMPARE(dateTimeFromSql("2026-03-01 10:05:03.250+0400"), local);

        // parseIsoDateTime() takes a text without a zone as local time, unlike dateTimeFromSql()
        // above, which takes it as UTC.
        QCOMPARE(parseIsoDateTime("2026-03-01 09:05:03").value(), test::localTime(2026, 3, 1, 9, 5, 3));
        // The compact form has no separators, and the digits beyond milliseconds are dropped:
        // .250123 becomes 250 ms.
        QCOMPARE(parseIsoDateTime("20260301T060503.250123Z").value(), local);
        QVERIFY(!parseIsoDateTime("yesterday"));
        QVERIFY(!parseIsoDateTime("2026-13-01"));

        // The same local value written again after the zone changed takes the new offset.
        const QDateTime nine = test::localTime(2026, 3, 1, 9, 5, 3);
        QCOMPARE(dateTimeToSql(nine), QStringLiteral("2026-03-01T09:05:03.000 +03:00"));
        test::useFixedTimeZone("UTC0");
        // A local time keeps a numeric offset even when it is zero; Z is used for values in UTC.
        QCOMPARE(dateTimeToSql(nine), QStringLiteral("2026-03-01T09:05:03.000 +00:00"));
        test::useFixedTimeZone();

        // A zone whose offset is not a whole number of minutes cannot be stored.
        test::useFixedTimeZone("LMT+0:44:30");
        QString message;
        try {
            dateTimeToSql(test::localTime(2026, 3, 1, 9, 5, 3));
        } catch (const Error &e) {
            message = e.message();
        }
        // The zone goes back before the comparison, because a failed QCOMPARE leaves the function
        // and later tests would run in the wrong zone.
        test::useFixedTimeZone();
        QCOMPARE(message, QStringLiteral("Cannot be mapped to SQL: Invalid UTC offset -00:44:30"));
    }

    // The forms the cloud and this database write are read without the general pattern; every
    // text reads as the general ISO-8601 rule says (the fixed zone is UTC+3).
    void isoTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc"); // "" when the text does not parse
        const QString at = "2026-03-01T06:05:03.000Z";
        QTest::newRow("Z") << "2026-03-01T06:05:03Z" << at;
        QTest::newRow("lower-case z") << "2026-03-01T06:05:03z" << at;
        QTest::newRow("one fraction digit") << "2026-03-01T06:05:03.2Z" << "2026-03-01T06:05:03.200Z";
        QTest::newRow("microseconds") << "2026-03-01T06:05:03,250123Z" << "2026-03-01T06:05:03.250Z";
        QTest::newRow("offset with colon") << "2026-03-01 09:05:03+03:00" << at;
        QTest::newRow("blank, offset without colon") << "2026-03-01 09:05:03 +0300" << at;
        QTest::newRow("offset hours only") << "2026-03-01T09:05:03+03" << at;
        // 01:35:03 plus 4 hours 30 minutes gives 06:05:03 UTC.
        QTest::newRow("negative half hour") << "2026-03-01T01:35:03-04:30" << at;
        QTest::newRow("local time") << "2026-03-01 09:05:03" << at;
        // Midnight at +03:00 is 21:00 UTC of the day before, here 28 February.
        QTest::newRow("date only, local midnight") << "2026-03-01" << "2026-02-28T21:00:00.000Z";
        QTest::newRow("no seconds") << "2026-03-01T09:05" << "2026-03-01T06:05:00.000Z";
        QTest::newRow("signed year") << "+2026-03-01T06:05:03Z" << at;
        // A date that does not exist is refused and not carried over into March.
        QTest::newRow("30 February") << "2026-02-30T06:05:03Z" << "";
        QTest::newRow("hour 24") << "2026-03-01T24:00:00Z" << "";
        QTest::newRow("dot without digits") << "2026-03-01T06:05:03.Z" << "";
        QTest::newRow("trailing blank") << "2026-03-01T06:05:03 " << "";
        QTest::newRow("colon without minutes") << "2026-03-01T06:05:03+03:" << "";
        QTest::newRow("text after the zone") << "2026-03-01T06:05:03Zx" << "";
        QTest::newRow("lower-case t") << "2026-03-01t06:05:03Z" << "";
    }
    void isoTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        const std::optional<QDateTime> parsed = parseIsoDateTime(text);
        // Converting to UTC brings all forms to one text; a failed parse gives a null QString,
        // which equals the empty string in the column.
        QCOMPARE(parsed ? dateTimeToSql(parsed->toUTC()) : QString(), utc);
    }

    void cursorRoundTrip()
    {
        test::TempAppData data;
        auto db = openFor("crv");
        QVERIFY(!test::await(db->cursorFor("products")));
        const QDateTime t1 = test::localTime(2026, 3, 1, 9, 0, 0);
        const QDateTime t2 = test::localTime(2026, 3, 1, 10, 0, 0);
        test::await(db->setCursor("products", QString("2026-02-28 11:00:00"), t1));
        QCOMPARE(test::await(db->cursorFor("products")).value_or(""), QStringLiteral("2026-02-28 11:00:00"));
        // A null cursor replaces the value but keeps the row and its new time t2, as the checks
        // below show.
        test::await(db->setCursor("products", std::nullopt, t2));
        // A row with a NULL cursor reads the same as no row at all.
        QVERIFY(!test::await(db->cursorFor("products")));
        const auto cursor = test::await(db->run([](SqlSession &s) { return s.select<SyncCursor>("SELECT * FROM sync_cursors"); }));
        // Still one row: the second setCursor() replaced the first by the key resource.
        QCOMPARE(cursor.size(), size_t(1));
        QCOMPARE(cursor[0], (SyncCursor{"products", std::nullopt, t2}));
    }

    void jobsRunInOrderAndPassFailuresOn()
    {
        test::TempAppData data;
        auto db = openFor("crv");
        // Shared with the jobs so that it lives as long as any of them; it is read only after all
        // three have been awaited, when no job can still be appending.
        auto seen = std::make_shared<QStringList>();
        // All three are started before the first is awaited, so the order in seen is that of the
        // queue.
        auto first = db->run([seen](SqlSession &) { seen->append("a"); });
        // The return type is spelled out because the body has no return to deduce it from. The
        // exception must reach the waiter of this task alone: the job after it still runs and
        // gives 3.
        auto second = db->run([seen](SqlSession &) -> int { seen->append("b"); throw Error("boom"); });
        auto third = db->run([seen](SqlSession &) { seen->append("c"); return 3; });
        test::await(std::move(first));
        const auto failure = test::awaitFailure<Error>(std::move(second));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("boom"));
        QCOMPARE(test::await(std::move(third)), 3);
        QCOMPARE(*seen, QStringList({"a", "b", "c"}));

        db->close();
        const auto closed = test::awaitFailure<DatabaseError>(db->cursorFor("products"));
        QVERIFY(closed);
        QCOMPARE(closed->message(), QStringLiteral("The database is closed"));
    }

    // At exit every database is closed and joined, whoever still holds it: its connection is
    // closed (the log file checkpointed away) and later jobs fail cleanly.
    void closeAllClosesAndJoinsEveryDatabase()
    {
        test::TempAppData data;
        auto north = openFor("north");
        auto south = openFor("south");
        test::await(north->setCursor("products", QString("c"), test::localTime(2026, 3, 1, 9, 5, 3)));
        // The write above left a log; its disappearance after closeAll() shows that the connection
        // was closed.
        QVERIFY(data.exists("corvane_north.sqlite-wal"));
        // north and south are still held here, so closing cannot depend on the last owner letting
        // go.
        AppDatabase::closeAll();
        for (const QString name : {"north", "south"}) {
            QVERIFY(!data.exists("corvane_" + name + ".sqlite-wal"));
        }
        const auto closed = test::awaitFailure<DatabaseError>(south->cursorFor("products"));
        QVERIFY(closed);
        QCOMPARE(closed->message(), QStringLiteral("The database is closed"));
        // closeAll() ends the databases that exist, not the use of the file: a new one opens it
        // and finds the cursor written before.
        QCOMPARE(test::await(openFor("north")->cursorFor("products")), std::optional<QString>("c"));
    }

    void failedOpenReachesTheStatementAndIsRetried()
    {
        test::TempAppData data;
        QDir().mkpath(data.file("corvane_crv.sqlite")); // a folder where the file should be
        // openFor() would not do here: its own first statement would meet the failed open.
        auto db = std::make_shared<AppDatabase>(AppDatabase::fixedTenant(QString("crv")));
        // The constructor does not open the file, so the failure shows up with the first job.
        QVERIFY(test::awaitFailure<DatabaseError>(db->cursorFor("products")));
        QVERIFY(QDir().rmdir(data.file("corvane_crv.sqlite")));
        // The same object tries the open again once the folder is gone, and finds no cursor in the
        // new file.
        QVERIFY(!test::await(db->cursorFor("products")));
    }
};

CORVANE_TEST_MAIN(TestLocalDatabase, QCoreApplication)
#include "test_local_database.moc"
