/*
 * Checks what the edge keeps on disk (orders, staff sessions, known tablet addresses) and the
 * parsing of order lines and staff users. A typical test creates its own TempAppData before it
 * plants a file or loads a store, so that the paths lead into that folder. It then drives the
 * store and compares three views: what the store holds in memory, the bytes of its file, and what
 * a second load reads back, which stands for a restart. Several tests also read the diagnostics
 * log, which the init and cleanup slots set up and reset around the tests. Slots ending in _data
 * supply the rows for the slot of the same name.
 */
#include "core/diagnostics.h"
#include "edge/edge_devices.h"
#include "edge/edge_known_tablets.h"
#include "edge/edge_orders.h"
#include "edge/edge_paths.h"
#include "edge/edge_protection.h"
#include "edge/edge_staff.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using namespace corvane;

namespace {

// Both are lower-case version 4 uuids, and kUuidA sorts before kUuidB. The queue test needs that
// order, and the letter-case test needs a value that toUpper() changes.
const QString kUuidA = QStringLiteral("3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e");
const QString kUuidB = QStringLiteral("7a1b2c3d-4e5f-4a6b-9c7d-8e9f0a1b2c3d");

// A log that has no path or cannot be opened reads as empty. A check that a line is present then
// fails, but a check that a line is absent would pass.
QByteArray storesLog()
{
    QFile file(Diagnostics::logPath().value_or(QString()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fixed UTC instant keeps expected times independent of the machine's clock and zone. Only the
// minute varies, so storesTime(5) is 12:05; a minute outside 0 to 59 would give an invalid time.
QDateTime storesTime(int minute = 0)
{
    return QDateTime(QDate(2026, 12, 15), QTime(12, minute), Qt::UTC);
}

// Two calls with different uuids give orders that share table 4 and the 12:00 placing time, which
// the table-holder checks rely on. The state is left at its default, and branch 5 is the one the
// tests load.
EdgeOrder storesOrder(const QString &uuid, qint64 branch = 5)
{
    EdgeOrder order;
    order.uuid = uuid;
    order.branchId = branch;
    order.type = QStringLiteral("dine_in");
    order.placedAt = storesTime();
    EdgeOrderItem item;
    item.productId = 11;
    item.qty = 2;
    order.items = {item};
    order.tableId = 4;
    return order;
}

QString orderPath(const QString &name)
{
    return EdgePaths::ordersDir() + QLatin1Char('/') + name;
}

// Writes the bytes straight to the folder, bypassing the store, so a test can set up content that
// save() might not produce. QFile does not create folders, so the orders folder must exist by now.
// A failing QVERIFY records the failure and returns from this helper only; the calling test runs
// on. The destructor closes the file, so the content is complete when plant() returns.
void plant(const QString &name, const QByteArray &content)
{
    QFile file(orderPath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Only the id differs between users, so a test can tell from the id alone whose session it got
// back.
EdgeStaffUser storesUser(qint64 id)
{
    EdgeStaffUser user;
    user.id = id;
    user.name = QStringLiteral("Mona");
    user.permissions = {QStringLiteral("orders.create")};
    return user;
}

} // namespace

// QtTest finds the private slots through the meta-object and calls them itself, so a new test only
// has to be declared there. The folder member is created with the test object and outlives each
// test's own TempAppData.
class TestEdgeStores : public QObject {
    Q_OBJECT
    // The diagnostics log is pointed at the application-support folder of the moment: a
    // temporary one for the whole program, so no run writes into the user's own folder.
    test::TempAppData diagnosticsFolder;

private slots:
    // QtTest runs init and cleanup around each test function, and around each row of a data-driven
    // one, so diagnostics start anew for every row.
    void init() { Diagnostics::init(DiagnosticsRole::edge); }
    void cleanup() { Diagnostics::resetForTesting(); }

    // A row either names the refused field and its problem, or leaves both empty and gives the
    // JSON that the accepted line must turn into. The field names begin with items.2 because
    // itemLines() passes 2 as the position of the line in its order.
    void itemLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("field"); // empty: accepted
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QByteArray>("stored");
        const QString note1000(1000, QLatin1Char('n'));
        QTest::newRow("not an object") << QByteArray("[1]") << "items.2" << "must be an object" << QByteArray();
        QTest::newRow("product as text") << QByteArray(R"({"product_id":"5","qty":1})") << "items.2.product_id"
                                         << "must be a positive integer" << QByteArray();
        QTest::newRow("qty 0") << QByteArray(R"({"product_id":5,"qty":0})") << "items.2.qty"
                               << "must be between 1 and 9999" << QByteArray();
        QTest::newRow("qty 10000") << QByteArray(R"({"product_id":5,"qty":10000})") << "items.2.qty"
                                   << "must be between 1 and 9999" << QByteArray();
        QTest::newRow("qty with fraction") << QByteArray(R"({"product_id":5,"qty":1.5})") << "items.2.qty"
                                           << "must be between 1 and 9999" << QByteArray();
        QTest::newRow("note a number") << QByteArray(R"({"product_id":5,"qty":1,"note":3})") << "items.2.note"
                                       << "must be a string" << QByteArray();
        // The closing piece adds one more n to the 1000 already there, so the note has 1001
        // characters, one past the limit.
        QTest::newRow("note 1001") << QByteArray(R"({"product_id":5,"qty":1,"note":")" + note1000.toLatin1() + R"(n"})")
                                   << "items.2.note" << "must be at most 1000 characters" << QByteArray();
        QTest::newRow("options a list") << QByteArray(R"({"product_id":5,"qty":1,"options":[1]})") << "items.2.options"
                                        << "must be an object of option id to chosen values" << QByteArray();
        // Takes both upper limits at once, quantity 9999 and a note of 1000 characters, and
        // expects the line back unchanged. Together with the refused rows for 10000 and 1001 it
        // fixes both limits as inclusive.
        QTest::newRow("note 1000") << QByteArray(R"({"product_id":5,"qty":9999,"note":")" + note1000.toLatin1() + R"("})")
                                   << "" << ""
                                   << QByteArray(R"({"product_id":5,"qty":9999,"note":")" + note1000.toLatin1() + R"("})");
        // A takeaway flag sent as text does not count as true, and an empty note or null options
        // count as absent. None of the three is refused, and none appears in the stored JSON.
        QTest::newRow("takeaway as text, empty note, null options")
            << QByteArray(R"({"product_id":5,"qty":1,"note":"","is_takeaway":"true","options":null})") << "" << ""
            << QByteArray(R"({"product_id":5,"qty":1})");
        QTest::newRow("takeaway and options kept as sent")
            << QByteArray(R"({"product_id":5,"qty":1,"is_takeaway":true,"options":{"3":[7,8]}})") << "" << ""
            << QByteArray(R"({"product_id":5,"qty":1,"is_takeaway":true,"options":{"3":[7,8]}})");
    }
    // Accepted and refused rows run through the same body. A row that should be refused but parses
    // fails at QVERIFY2; a row that should parse but throws fails in the handler, where its empty
    // field does not match the reported one.
    void itemLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, field);
        QFETCH(QString, problem);
        QFETCH(QByteArray, stored);
        try {
            // The parse result is dereferenced without a check, so the line of a row must be valid
            // JSON, even where it is not a valid order line.
            const EdgeOrderItem item = EdgeOrderItem::parse(*parseJson(line), 2);
            QVERIFY2(field.isEmpty(), "accepted a line it should refuse");
            QCOMPARE(dumpJson(item.toJson()), stored);
        } catch (const EdgeOrderInvalid &invalid) {
            QCOMPARE(invalid.field(), field);
            QCOMPARE(invalid.problem(), problem);
            // Pins the whole error object, not just the two accessors: exactly the keys error,
            // field and problem, with error set to "invalid".
            QCOMPARE(dumpJson(invalid.toJson()), dumpJson(Json{{"error", "invalid"},
                                                               {"field", field.toStdString()},
                                                               {"problem", problem.toStdString()}}));
        }
    }

    // One planted file in the orders folder, loaded for branch 5.
    void loadRules_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("outcome"); // loaded, noted, silent, foreign
        QTest::addColumn<QString>("state");   // of a loaded order
        const QByteArray good = dumpJson(storesOrder(kUuidA).toJson());
        // Starts from a fresh valid order each time and replaces a single key, so the outcome of a
        // row can be put down to that key alone.
        const auto with = [](const char *key, Json value) {
            Json json = storesOrder(kUuidA).toJson();
            json[key] = std::move(value);
            return dumpJson(json);
        };
        const QString file = kUuidA + QStringLiteral(".json");
        QTest::newRow("good") << file << good << "loaded" << "local";
        // The content of this row and the next is a valid order, so it must be the file name that
        // keeps it from being loaded. Such files are passed over without a log line, unlike
        // unreadable ones.
        QTest::newRow("leftover .tmp") << file + QStringLiteral(".tmp") << good << "silent" << "";
        QTest::newRow("resource fork") << QStringLiteral("._") + file << good << "silent" << "";
        QTest::newRow("other branch") << file << with("branch_id", 6) << "foreign" << "";
        // A state name that is not known falls back to local and the order is kept. A state of the
        // wrong JSON type, as in the next row, makes the whole file unreadable instead.
        QTest::newRow("unknown state") << file << with("state", "lost") << "loaded" << "local";
        QTest::newRow("state a number") << file << with("state", 3) << "noted" << "";
        // One bad line is enough to refuse the whole file; the order is not loaded with that line
        // left out.
        QTest::newRow("qty 0") << file << with("items", Json::array({{{"product_id", 1}, {"qty", 0}}})) << "noted" << "";
        QTest::newRow("not json") << file << QByteArray("{") << "noted" << "";
        // A saved order's file is named after its uuid, so a uuid with path parts in it could lead
        // outside the orders folder. It has to be refused while reading.
        QTest::newRow("uuid climbing out") << QStringLiteral("x.json") << with("uuid", "../x") << "noted" << "";
        // In PCRE, $ also matches just before a final line break, so a uuid check that ends in a
        // plain $ would accept this value.
        QTest::newRow("uuid with a line break") << file << with("uuid", (kUuidA + QLatin1Char('\n')).toStdString())
                                                << "noted" << "";
        // The content is valid but carries kUuidA in a file named after kUuidB. Were it loaded,
        // its next save would go to the file of kUuidA and leave this one behind as a second copy.
        QTest::newRow("uuid of another file") << kUuidB + QStringLiteral(".json") << good << "noted" << "";
        // File name and uuid agree here, and the only difference from kUuidA is the version digit,
        // 6 in place of 4. The row therefore tests the version rule and nothing else.
        QTest::newRow("version 6 uuid") << QStringLiteral("3f2b8c1e-4d5a-6b6c-8d7e-9f0a1b2c3d4e.json")
                                        << with("uuid", "3f2b8c1e-4d5a-6b6c-8d7e-9f0a1b2c3d4e") << "noted" << "";
        // Leaves out the state, action, revision and attempts, and has an empty item list. The
        // order still loads, and loadRules() checks the values that were filled in: local,
        // send_to_kitchen, 1 and 0.
        QTest::newRow("defaults") << file
                                  << QByteArray(R"({"uuid":")" + kUuidA.toLatin1()
                                                + R"(","branch_id":5,"type":"takeaway","placed_at":"2026-12-15T12:00:00.000Z","items":[]})")
                                  << "loaded" << "local";
    }
    // Each outcome is checked in both directions: the store's size, the held-back count and the
    // "skipped" line must match for their own outcome and be absent for the others. A silent row
    // is one where all three stay at nothing.
    void loadRules()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QString, outcome);
        QFETCH(QString, state);
        test::TempAppData data;
        plant(fileName, content);
        const EdgeOrderStore store = EdgeOrderStore::load(5);
        const QByteArray log = storesLog();
        QCOMPARE(store.orders().size(), outcome == QLatin1String("loaded") ? 1 : 0);
        QCOMPARE(store.foreignHeldBack(), outcome == QLatin1String("foreign") ? 1 : 0);
        QCOMPARE(log.contains("edge: unreadable order file " + orderPath(fileName).toUtf8() + " — skipped"),
                 outcome == QLatin1String("noted"));
        // The summary line is expected even when nothing was loaded, in which case it reports 0
        // orders.
        QVERIFY(log.contains("edge: loaded " + QByteArray::number(store.orders().size()) + " order(s) for branch 5"));
        if (outcome == QLatin1String("loaded")) {
            const EdgeOrder &order = store.orders().first();
            QCOMPARE(edgeOrderSyncStateName(order.state), state);
            QCOMPARE(order.submitAction, QStringLiteral("send_to_kitchen"));
            QCOMPARE(order.revision, 1);
            QCOMPARE(order.attempts, 0);
        }
        if (outcome == QLatin1String("foreign")) {
            QVERIFY(log.contains("edge: 1 order(s) belong to another branch — held back, not served"));
        }
        // Nothing is written at load but the orders that go back to the queue.
        QCOMPARE(*readDeviceFile(orderPath(fileName)), content);
    }

    // An order that was being pushed when the edge stopped goes back to the queue, on disk too,
    // with its attempts and queued time.
    void pushingOrdersReturnToTheQueue()
    {
        test::TempAppData data;
        EdgeOrder order = storesOrder(kUuidA);
        order.state = EdgeOrderSyncState::pushing;
        order.attempts = 2;
        order.queuedAt = storesTime(5);
        order.lastErrorStatus = 500;
        plant(kUuidA + QStringLiteral(".json"), dumpJson(order.toJson()));
        const EdgeOrderStore store = EdgeOrderStore::load(5);
        const EdgeOrder loaded = store.orders().first();
        QCOMPARE(loaded.state, EdgeOrderSyncState::queued);
        QCOMPARE(loaded.lastError, QStringLiteral("interrupted before the outcome was known"));
        QCOMPARE(loaded.attempts, 2);
        QCOMPARE(loaded.queuedAt, storesTime(5));
        QCOMPARE(loaded.lastErrorStatus, 500);
        // Comparing the file with the loaded order's JSON shows that the change of state was
        // written during load, so another stop right afterwards would find the order queued
        // already.
        QCOMPARE(*readDeviceFile(EdgePaths::orderFile(kUuidA)), dumpJson(loaded.toJson()));
        QVERIFY(storesLog().contains("edge: 1 order(s) were mid-push at shutdown — returned to the queue"));
    }

    // The file is written before the store shows the order: a failed write leaves nothing that
    // would be listed, hold a table and then vanish at the next start.
    void aFailedWriteChangesNothing()
    {
        test::TempAppData data;
        EdgeOrderStore store = EdgeOrderStore::load(5);
        // This order takes table 4 before the writes start to fail. The later checks can then show
        // that the failed order, which names the same table, did not take it over.
        store.save(storesOrder(kUuidB));
        // A folder where the new content goes first (this process's spare file) makes every
        // write fail.
        const QString spare = EdgePaths::ordersDir() + QStringLiteral("/spare-%1.tmp").arg(QCoreApplication::applicationPid());
        QVERIFY(QDir().mkpath(spare));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.save(storesOrder(kUuidA)));
        QVERIFY(!store.find(kUuidA));
        QCOMPARE(store.activeOrderForTable(4)->uuid, kUuidB);
        QCOMPARE(store.orders().size(), 1);

        // A replaced order keeps its previous version in memory and on disk.
        QVERIFY(QDir().rmdir(spare));
        const EdgeOrder first = store.save(storesOrder(kUuidA));
        // Works only because saving a new order leaves no file under the spare name. A save that
        // replaces an order leaves the previous version there, and mkpath cannot create a folder
        // where a file exists.
        QVERIFY(QDir().mkpath(spare));
        EdgeOrder edited = first;
        edited.revision = 2;
        // The failed edit would also move the order to table 9. The last check makes sure that the
        // table lookup does not see that move.
        edited.tableId = 9;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.save(edited));
        QCOMPARE(*store.find(kUuidA), first);
        QCOMPARE(*readDeviceFile(EdgePaths::orderFile(kUuidA)), dumpJson(first.toJson()));
        QVERIFY(!store.activeOrderForTable(9));
    }

    // A folder that cannot be synced once the new file took its name: the previous file is put
    // back, so the store, the folder and the next start all keep the previous version (and a new
    // order is in none of them).
    void aFailedFolderSyncPutsThePreviousFileBack()
    {
        test::TempAppData data;
        EdgeOrderStore store = EdgeOrderStore::load(5);
        const EdgeOrder first = store.save(storesOrder(kUuidA));
        EdgeOrder edited = first;
        edited.revision = 2;
        edited.tableId = 9;
        EdgeOrderStore::setFolderSyncForTesting([]() { return false; });
        // The sync override is static and so outlives this store. A failing check returns from the
        // test early, and without the guard the override would then make the saves of later tests
        // fail.
        const auto restore = qScopeGuard([]() { EdgeOrderStore::setFolderSyncForTesting({}); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.save(edited));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, store.save(storesOrder(kUuidB)));
        // Passing an empty function brings back the normal sync, which the save at the end of the
        // test needs. The guard repeats this on leaving, which changes nothing.
        EdgeOrderStore::setFolderSyncForTesting({});

        QCOMPARE(*store.find(kUuidA), first);
        QVERIFY(!store.find(kUuidB));
        QCOMPARE(*readDeviceFile(EdgePaths::orderFile(kUuidA)), dumpJson(first.toJson()));
        QVERIFY(!QFile::exists(EdgePaths::orderFile(kUuidB)));
        const EdgeOrderStore loaded = EdgeOrderStore::load(5);
        QCOMPARE(loaded.orders(), QList<EdgeOrder>{first});

        // The next save goes through as usual.
        QCOMPARE(store.save(edited), edited);
        QCOMPARE(*readDeviceFile(EdgePaths::orderFile(kUuidA)), dumpJson(edited.toJson()));
    }

    // Saves go through a spare file of the process that swaps names with the order file. A spare
    // is never read as an order; one left by a stopped edge is removed at the next start, one of a
    // running edge is left alone.
    void spareFilesAreNeverOrders()
    {
        test::TempAppData data;
        EdgeOrderStore store = EdgeOrderStore::load(5);
        store.save(storesOrder(kUuidA));
        EdgeOrder edited = storesOrder(kUuidA);
        edited.revision = 2;
        store.save(edited);
        QCOMPARE(*readDeviceFile(EdgePaths::orderFile(kUuidA)), dumpJson(edited.toJson()));

        // Runs a command that exits at once, to get the id of a process that is no longer running.
        // The id has to be read before waitForFinished(), as QProcess reports 0 once the process
        // has ended.
        QProcess stopped;
        stopped.start(QStringLiteral("true"), {});
        QVERIFY(stopped.waitForStarted());
        const qint64 stoppedPid = stopped.processId();
        QVERIFY(stopped.waitForFinished());
        const QString ownSpare = EdgePaths::ordersDir() + QStringLiteral("/spare-%1.tmp").arg(QCoreApplication::applicationPid());
        const QString staleSpare = EdgePaths::ordersDir() + QStringLiteral("/spare-%1.tmp").arg(stoppedPid);
        QVERIFY(QFile::exists(ownSpare)); // the first version, kept for the next save
        // The copy is a complete, readable order under the id of the ended process. If spares were
        // read as orders, the load below could bring back revision 1.
        QVERIFY(QFile::copy(ownSpare, staleSpare));

        // The load tells the two spares apart by the process id in their names. The id of this
        // test program is still running, so its file stays; the other one goes.
        const EdgeOrderStore loaded = EdgeOrderStore::load(5);
        QCOMPARE(loaded.orders().size(), 1);
        QCOMPARE(loaded.orders().first(), edited);
        QVERIFY(!QFile::exists(staleSpare));
        QVERIFY(QFile::exists(ownSpare));
    }

    // Two uuids that differ in letter case are one order (and one file where names ignore case).
    void uuidsIgnoreLetterCase()
    {
        test::TempAppData data;
        EdgeOrderStore store = EdgeOrderStore::load(5);
        store.save(storesOrder(kUuidA));
        // The lookup ignores case, but the order comes back with the uuid as it was stored, in
        // lower case.
        QCOMPARE(store.find(kUuidA.toUpper())->uuid, kUuidA);
        EdgeOrder upper = storesOrder(kUuidA.toUpper());
        upper.revision = 2;
        store.save(upper);
        QCOMPARE(store.orders().size(), 1);
        QCOMPARE(store.orders().first().revision, 2);
        // The filter leaves out the .tmp spare that the replacing save keeps in the same folder,
        // which would otherwise upset both file counts.
        const QStringList orderFiles{QStringLiteral("*.json")};
        // Even after a save under the upper-case uuid there is one file, and its name is in lower
        // case.
        QCOMPARE(QDir(EdgePaths::ordersDir()).entryList(orderFiles, QDir::Files), QStringList{kUuidA + QStringLiteral(".json")});
        // Retiring under the upper-case uuid must remove both the order in memory and the
        // lower-case file; a case-sensitive match would miss them.
        store.retire(upper);
        QVERIFY(store.orders().isEmpty());
        QVERIFY(QDir(EdgePaths::ordersDir()).entryList(orderFiles, QDir::Files).isEmpty());
    }

    // Follows two orders through queueing, then checks which order counts as holding a table and
    // which flags are sent for a blocked one.
    void queueOrderAndTableHolder()
    {
        test::TempAppData data;
        EdgeOrderStore store = EdgeOrderStore::load(5);
        // kUuidB is queued first and kUuidA second, both at 12:07. The order of the calls
        // therefore cannot explain why kUuidA is drained first.
        const EdgeOrder b = store.enqueue(store.save(storesOrder(kUuidB)), storesTime(7));
        const EdgeOrder a = store.enqueue(store.save(storesOrder(kUuidA)), storesTime(7));
        QCOMPARE(b.state, EdgeOrderSyncState::queued);
        QCOMPARE(b.queuedAt, storesTime(7));
        // Equal queued times: uuid order.
        QCOMPARE(store.drainable().first().uuid, kUuidA);
        // Both orders are counted in the second slot, the one for queued, and the first slot is
        // back to 0 after both left the local state.
        QCOMPARE(store.countsByState(), (std::array<int, 6>{0, 2, 0, 0, 0, 0}));

        // Only a local order is queued; any other comes back as it was, nothing written.
        QFile::remove(EdgePaths::orderFile(kUuidA));
        QCOMPARE(store.enqueue(a, storesTime(9)), a);
        QVERIFY(!QFileInfo::exists(EdgePaths::orderFile(kUuidA)));

        // A round or a rejected order never holds a table.
        EdgeOrder rejected = b;
        rejected.state = EdgeOrderSyncState::rejected;
        store.save(rejected);
        EdgeOrder round = storesOrder(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d"));
        round.parentUuid = kUuidA;
        store.save(round);
        QCOMPARE(store.activeOrderForTable(4)->uuid, kUuidA);
        // This copy is not saved; it serves only to read the wire flags. A blocked order still
        // counts as outstanding, but can be neither edited nor taken as priced.
        EdgeOrder wire = a;
        wire.state = EdgeOrderSyncState::blocked;
        const Json flags = wire.toWireJson();
        QVERIFY(flags["outstanding"] == Json(true) && flags["editable"] == Json(false) && flags["priced"] == Json(false));
    }

    // Sessions live while used at least once a day, on the injected clock.
    void staffSessionIdleLimit_data()
    {
        // The two rows lie one millisecond apart and fix the limit as inclusive: a session idle
        // for exactly kIdleLimitMs still resolves, and one more millisecond ends it.
        QTest::addColumn<qint64>("idleMs");
        QTest::addColumn<bool>("live");
        QTest::newRow("exactly 24 h") << EdgeStaffSession::kIdleLimitMs << true;
        QTest::newRow("24 h and a moment") << EdgeStaffSession::kIdleLimitMs + 1 << false;
    }
    void staffSessionIdleLimit()
    {
        QFETCH(qint64, idleMs);
        QFETCH(bool, live);
        test::TempAppData data;
        QDateTime now = storesTime();
        // The clock captures now by reference, so assigning to now moves the store's time without
        // waiting. The variable must outlive the store, and it is declared first for that reason.
        EdgeStaffStore store = EdgeStaffStore::load([&now] { return now; });
        const EdgeOpenedSession opened = store.open(QStringLiteral("cloud-1"), QStringLiteral("dev_a"), storesUser(7));
        now = now.addMSecs(idleMs);
        const auto found = store.resolve(opened.id, QStringLiteral("dev_a"));
        QCOMPARE(found.has_value(), live);
        QCOMPARE(store.sessions().size(), live ? 1 : 0);
        // An expired session is gone from the file too.
        QCOMPARE(EdgeStaffStore::load().sessions().size(), 1 - (live ? 0 : 1));
        if (live) {
            // A successful resolve moves the last-seen time forward to now, which starts the idle
            // period again.
            QCOMPARE(found->lastSeenAt, now);
            QCOMPARE(found->cloudToken, QStringLiteral("cloud-1"));
        }
    }

    // A session id counts only together with the device it was opened on. The same id from another
    // device must neither resolve nor close the session.
    void staffSessionsBelongToTheirDevice()
    {
        test::TempAppData data;
        QDateTime now = storesTime();
        EdgeStaffStore store = EdgeStaffStore::load([&now] { return now; });
        const EdgeOpenedSession mine = store.open(QStringLiteral("cloud-1"), QStringLiteral("dev_a"), storesUser(7));
        const EdgeOpenedSession other = store.open(QStringLiteral("cloud-2"), QStringLiteral("dev_b"), storesUser(8));
        now = now.addSecs(60);
        QVERIFY(!store.resolve(mine.id, QStringLiteral("dev_b")));
        QVERIFY(!store.close(mine.id, QStringLiteral("dev_b")));
        // The clock is at 12:01 but the session still shows 12:00, so the refused attempts from
        // dev_b did not extend its life.
        QCOMPARE(store.sessions().first().lastSeenAt, storesTime());
        QVERIFY(!store.resolve(QString(), QStringLiteral("dev_a")));
        QVERIFY(store.resolve(mine.id, QStringLiteral("dev_a")));

        // A new sign-in on the tablet ends its earlier session only.
        const EdgeOpenedSession again = store.open(QStringLiteral("cloud-3"), QStringLiteral("dev_a"), storesUser(9));
        QVERIFY(!store.resolve(mine.id, QStringLiteral("dev_a")));
        QCOMPARE(store.resolve(again.id, QStringLiteral("dev_a"))->user.id, 9);
        QCOMPARE(store.resolve(other.id, QStringLiteral("dev_b"))->cloudToken, QStringLiteral("cloud-2"));
        // close() returns the session it ended, so the caller still learns who signed out. After
        // that only the session on dev_b is left.
        QCOMPARE(store.close(again.id, QStringLiteral("dev_a"))->user.id, 9);
        QCOMPARE(store.sessions().size(), 1);
        QVERIFY(storesLog().contains("edge: staff 9 signed out on dev_a"));
    }

    // The file holds hashes and protected cloud tokens only, owner-only; it reads back after a
    // restart (expired sessions pruned), and a plain token written before protection still reads.
    void staffFileHoldsNoSecretInTheClear()
    {
        test::TempAppData data;
        QDateTime now = storesTime();
        EdgeStaffStore store = EdgeStaffStore::load([&now] { return now; });
        const EdgeOpenedSession kept = store.open(QStringLiteral("cloud-secret-1"), QStringLiteral("dev_a"), storesUser(7));
        // The second session starts at 13:00. At 12:00:01 the next day the first has been idle for
        // 24 h and 1 s and is expired, while the second is at 23 h and 1 s and must stay.
        now = now.addSecs(3600);
        store.open(QStringLiteral("cloud-secret-2"), QStringLiteral("dev_b"), storesUser(8));
        const QByteArray file = *readDeviceFile(EdgePaths::staffSessionsFile());
        // Both cloud tokens begin with this text, so one search covers them. The session id is
        // searched for separately and may appear only as its hash.
        QVERIFY(!file.contains("cloud-secret"));
        QVERIFY(!file.contains(kept.id.toLatin1()));
        QVERIFY(file.contains(EdgeDeviceStore::hashToken(kept.id).toLatin1()));
        QVERIFY(file.contains(EdgeProtection::kMarker));
        // Masks out the group and other read bits and expects none to be set. The key file gets
        // the same check, as whoever can read both files could recover the tokens.
        QCOMPARE(QFileInfo(EdgePaths::staffSessionsFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        QCOMPARE(QFileInfo(EdgeProtection::keyFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        // A day later the first session is past its limit: the start-up prune removes it.
        now = storesTime().addSecs(24 * 3600 + 1);
        // Loading brings back both sessions, the expired one included; it is the separate
        // pruneExpired() call that removes it and returns how many went.
        EdgeStaffStore restarted = EdgeStaffStore::load([&now] { return now; });
        QCOMPARE(restarted.sessions().size(), 2);
        QCOMPARE(restarted.pruneExpired(), 1);
        QCOMPARE(restarted.sessions().first().cloudToken, QStringLiteral("cloud-secret-2"));

        // A plain legacy token reads as itself; a protected one whose key is gone is dropped.
        Json entries = *parseJson(*readDeviceFile(EdgePaths::staffSessionsFile()));
        // Copies a stored entry so that the remaining fields, among them the last-seen time, are
        // valid. Token, hash and device are replaced, which makes it a session of its own that
        // resolves under the id "legacy".
        Json legacy = entries[0];
        legacy["cloud_token"] = "plain-token";
        legacy["session_hash"] = EdgeDeviceStore::hashToken(QStringLiteral("legacy")).toStdString();
        legacy["device_id"] = "dev_c";
        entries.push_back(legacy);
        writeEdgeFile(EdgePaths::staffSessionsFile(), dumpJson(entries), FileMode::Private);
        QCOMPARE(EdgeStaffStore::load([&now] { return now; }).resolve(QStringLiteral("legacy"), QStringLiteral("dev_c"))->cloudToken,
                 QStringLiteral("plain-token"));
        // Without the key file the protected token cannot be recovered, so that session is dropped
        // and its user has to sign in again. The plain entry needs no key and survives the same
        // load.
        QVERIFY(QFile::remove(EdgeProtection::keyFile()));
        const EdgeStaffStore keyless = EdgeStaffStore::load([&now] { return now; });
        QCOMPARE(keyless.sessions().size(), 1);
        QCOMPARE(keyless.sessions().first().cloudToken, QStringLiteral("plain-token"));
    }

    // The known tablets' addresses: the 64 most recent, newest first, each with its devices, read
    // back as written; a move up the list alone is not written, a new device on an address is.
    // An address stays known while one of its devices is paired and unrevoked.
    void knownTabletsBoundedNewestFirst()
    {
        test::TempAppData data;
        const auto address = [](int i) { return QHostAddress(QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1)); };
        const auto device = [](int i) { return QStringLiteral("dev_%1").arg(i); };
        EdgeKnownTablets known = EdgeKnownTablets::load();
        QVERIFY(known.entries().isEmpty());
        // The loop includes kMaxAddresses itself and so adds one address more than fit. The
        // oldest, number 0, is pushed out, which is why the expected list runs from the highest
        // number down to 1.
        for (int i = 0; i <= EdgeKnownTablets::kMaxAddresses; ++i) {
            QVERIFY(known.know(address(i), device(i)));
        }
        QList<EdgeKnownTablet> expected;
        QSet<QString> paired;
        for (int i = EdgeKnownTablets::kMaxAddresses; i >= 1; --i) {
            expected.append(EdgeKnownTablet{address(i), {device(i)}});
            paired.insert(device(i));
        }
        QCOMPARE(known.entries(), expected);
        QCOMPARE(EdgeKnownTablets::load().entries(), expected);

        // know() returns whether the file was written. A known pair returns false, yet its address
        // moves to the front in memory, so memory and file differ in order until the next real
        // change.
        QVERIFY(!known.know(address(5), device(5)));
        QCOMPARE(known.addresses().first(), address(5));
        QCOMPARE(EdgeKnownTablets::load().entries(), expected); // the order of the last change

        // A second device on the address: written, and neither device's requests write again.
        QVERIFY(known.know(address(5), QStringLiteral("dev_x")));
        QVERIFY(!known.know(address(5), device(5)));
        QVERIFY(!known.know(address(5), QStringLiteral("dev_x")));
        // The write for the new device also saves the earlier move, so address 5 is now first in
        // the file, with its devices in the order they were added.
        expected.removeOne(EdgeKnownTablet{address(5), {device(5)}});
        expected.prepend(EdgeKnownTablet{address(5), {device(5), QStringLiteral("dev_x")}});
        QCOMPARE(EdgeKnownTablets::load().entries(), expected);

        // keepOnly() takes the set of devices that are still paired and returns whether it removed
        // anything. As all devices are in the set, nothing changes here.
        QVERIFY(!known.keepOnly(paired + QSet<QString>{QStringLiteral("dev_x")}));
        QVERIFY(known.keepOnly(paired)); // dev_x revoked: the address stays for dev_5
        expected.first().deviceIds = {device(5)};
        QCOMPARE(EdgeKnownTablets::load().entries(), expected);
        // With its last device gone, the address itself must go too, in memory and in the file.
        paired.remove(device(5));
        QVERIFY(known.keepOnly(paired));
        expected.removeFirst();
        QCOMPARE(known.entries(), expected);
        QCOMPARE(EdgeKnownTablets::load().entries(), expected);
    }

    void knownTabletsFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("noted");
        // Only text that is not JSON at all is logged as unreadable. Valid JSON of the wrong
        // shape, as in the next row, gives an empty list without a note.
        QTest::newRow("not json") << QByteArray("[{") << QStringList() << true;
        QTest::newRow("not a list") << QByteArray(R"({"address":"10.0.0.1","device_ids":["dev_a"]})") << QStringList() << false;
        // Two of the seven entries remain. The others are a bare string, an address that does not
        // parse, one without devices, one whose devices are an empty string and a number, and a
        // repeat of 10.0.0.1. A bad entry does not cost its neighbours, so ::1 at the end still
        // loads.
        QTest::newRow("entries that do not read, and a repeat")
            << QByteArray(R"([{"address":"10.0.0.1","device_ids":["dev_a"]},"10.0.0.2",)"
                          R"({"address":"tablet","device_ids":["dev_b"]},{"address":"10.0.0.3"},)"
                          R"({"address":"10.0.0.4","device_ids":["",7]},{"address":"10.0.0.1","device_ids":["dev_c"]},)"
                          R"({"address":"::1","device_ids":["dev_d"]}])")
            << QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("::1")} << false;
    }
    void knownTabletsFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, addresses);
        QFETCH(bool, noted);
        test::TempAppData data;
        writeEdgeFile(EdgePaths::knownTabletsFile(), file);
        // The log may already hold lines from before, so only the part added after this point is
        // searched. Otherwise the note of one row could count for another.
        const qsizetype logged = storesLog().size();
        QStringList loaded;
        for (const QHostAddress &address : EdgeKnownTablets::load().addresses()) {
            loaded.append(address.toString());
        }
        QCOMPARE(loaded, addresses);
        QCOMPARE(storesLog().mid(logged).contains("edge: known tablets file unreadable"), noted);
    }

    // A branch id of 0 means no branch, and the key is then left out of the JSON. Permissions may
    // come as objects with a name or as plain strings; the empty string and the object without a
    // name are skipped, which leaves two of four.
    void staffUsersFromTheCloud()
    {
        const auto user = EdgeStaffUser::fromCloud(*parseJson(
            R"({"id":4,"name":"Yusuf","branch_id":0,"role":{"name":"Waiter","permissions":[{"name":"orders.create"},"tables.view","",{"id":3}]}})"));
        QVERIFY(user);
        QCOMPARE(user->branchId, std::nullopt);
        QCOMPARE(user->roleName, QStringLiteral("Waiter"));
        QCOMPARE(user->permissions, (QStringList{QStringLiteral("orders.create"), QStringLiteral("tables.view")}));
        QCOMPARE(dumpJson(user->toJson()),
                 QByteArray(R"({"id":4,"name":"Yusuf","role_name":"Waiter","permissions":["orders.create","tables.view"]})"));
        // An id of 0 refuses the whole user. A branch id sent as text is milder: the user is still
        // read, only without a branch.
        QVERIFY(!EdgeStaffUser::fromCloud(*parseJson(R"({"id":0})")));
        QCOMPARE(EdgeStaffUser::tryParse(*parseJson(R"({"id":2,"branch_id":"3"})"))->branchId, std::nullopt);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated .moc has to be included after
// it; without that the meta-object through which QtTest finds the slots would be undefined at link
// time.
CORVANE_TEST_MAIN(TestEdgeStores, QCoreApplication)
#include "test_edge_stores.moc"
