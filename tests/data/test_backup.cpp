// The backup archive against a real till database holding offline sales: the archive opens
// with standard ZIP readers, its entries and manifest are in order, the database inside passes
// SQLite's integrity check with the manifest's row counts, and a cancel or a failure leaves
// nothing at the chosen place.

#include "data/backup/backup_service.h"
#include "data/backup/zip_writer.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/order_repository.h"
#include "db_test_support.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace corvane;

namespace {

// What one createBackup call left behind. Neither a result nor an error means the save was
// cancelled; the stages stay in the order they were reported, including those that came before a
// failure.
struct Run {
    std::optional<BackupResult> result;
    std::exception_ptr error;
    std::vector<BackupStage> stages;
};

// Blocks in test::await until the backup has finished, so the progress callback may hold
// references to the locals here. Exceptions are kept instead of passed on, which lets a test check
// the stages reached before the failure. The extra callback runs inside the progress report, after
// the stage is recorded.
Run runBackup(const BackupService &service, std::function<void(BackupStage)> also = {})
{
    Run run;
    try {
        run.result = test::await(service.createBackup([&run, &also](BackupProgress p) {
            run.stages.push_back(p.stage);
            if (also) {
                also(p.stage);
            }
        }));
    } catch (...) {
        run.error = std::current_exception();
    }
    return run;
}

// A platform whose save dialog answers `choice` (none: cancelled).
BackupPlatform platformAnswering(std::optional<QString> choice, QString temporary, QString documents = {})
{
    BackupPlatform platform;
    // The coroutine reads its answer from the closure, so this function object has to live until
    // the task has finished.
    platform.chooseSaveFile = [choice](QString) -> QCoro::Task<std::optional<QString>> { co_return choice; };
    platform.temporaryFolder = [temporary] { return temporary; };
    platform.documentsFolder = [documents] { return documents; };
    return platform;
}

QCoro::Task<std::optional<QString>> noDialog(QString)
{
    // Thrown inside a coroutine, the exception is stored in the task and reaches the caller when
    // it awaits the dialog's answer.
    throw SaveDialogUnavailable();
    // Never reached, but without a co_return this would be an ordinary function that throws at the
    // call itself.
    co_return std::nullopt;
}

// Hidden entries and subfolders count too, so a leftover dot file shows up. Sorting by name makes
// the list comparable with a literal one; a folder that does not exist gives an empty list.
QStringList entriesOf(const QDir &dir)
{
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs a program; its standard output, or a failed test.
QByteArray runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    // A program that cannot start, runs longer than 60 seconds, crashes or exits with a code other
    // than 0 gives the text FAILED. The test does not fail here, so callers must compare the
    // output themselves.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << args << process.readAllStandardError() << process.readAllStandardOutput();
        return QByteArray("FAILED");
    }
    return process.readAllStandardOutput();
}

// The first column of the first row of `sql` on the SQLite file at `path`.
QVariant sqlOn(const QString &path, const QString &sql)
{
    // Connection names are global in Qt SQL, so a fresh one keeps this check apart from the till's
    // own connections.
    const QString name = QStringLiteral("check-") + QUuid::createUuid().toString();
    QVariant value;
    {
        // The inner block destroys the query and the database handle before removeDatabase, which
        // otherwise warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, so a missing file is not created as an empty database and the check cannot
        // change the copy.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            // Any failure leaves the value invalid, which reads as 0 or as empty text in the
            // callers' comparisons.
            if (q.exec(sql) && q.next()) {
                value = q.value(0);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// Keys come in the object's own iteration order, so comparing this list also checks the order of
// the manifest's fields.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys << QString::fromStdString(it.key());
    }
    return keys;
}

// A till for tenant "crv" with offline sales (pending and pushed) and customers.
struct Till {
    // Declared before the database, so it is built first and destroyed last.
    test::TempAppData data;
    std::shared_ptr<AppDatabase> db = std::make_shared<AppDatabase>(AppDatabase::fixedTenant(QStringLiteral("crv")));

    void sell(int sales, int customers)
    {
        OrderRepository orders(db);
        CustomerRepository people(db);
        for (int i = 0; i < sales; ++i) {
            // Two lines per sale, the second without a product id and with an Arabic name; 2 x 1.5
            // + 1 x 4 gives the 7 paid in cash.
            const OrderRow order = test::await(orders.createSale(
                1, "USD", {{"p1", "Tea", 2, 1.5, 0}, {std::nullopt, QStringLiteral("قهوة"), 1, 4, 0}},
                {{"cash", 7, "USD"}}, "takeaway"));
            // Every third sale is pushed, starting with the first: of 30 sales, numbers 0, 3, ...
            // 27 make 10 pushed and 20 pending. The pending count checked in the archive relies on
            // this.
            if (i % 3 == 0) {
                test::await(orders.markPushed(order.uuid, QStringLiteral("R-%1").arg(i), i + 100));
            }
        }
        for (int i = 0; i < customers; ++i) {
            test::await(people.create(QStringLiteral("Customer %1").arg(i), QStringLiteral("05000000%1").arg(i), "SA",
                                      std::nullopt));
        }
    }
    ~Till()
    {
        // Runs before the members are destroyed, also when a failed check returns early from a
        // test. One test closes the database itself, so close has to accept a second call.
        db->close();
        db.reset();
    }
};

} // namespace

// QTest runs each private slot as a test, once per row when a slot with the same name and the
// ending _data supplies rows. Tests that need a till or a folder build their own, so no files pass
// from one row to the next.
class TestBackup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // File names, the manifest's time and the ZIP time stamps are compared as local times, so
        // the zone must not depend on the machine.
        test::useFixedTimeZone();
        // A failure in initTestCase makes QTest skip all the tests, so a missing unzip is reported
        // once and not as many broken archives.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty(), "unzip is needed");
    }
    // Runs after each test and each data row, so a time set in one does not carry over to the
    // next.
    void cleanup() { Clock::setForTesting({}); }

    // The whole archive through standard readers; by VACUUM INTO and, when VACUUM INTO fails,
    // by the checkpoint and copy made while sales are still being written.
    void archiveOfOfflineSales_data()
    {
        QTest::addColumn<bool>("vacuumFails");
        QTest::addColumn<QString>("folderName");
        QTest::newRow("vacuum into") << false << "plain";
        // An apostrophe would end an SQL string literal early if the path went into the statement
        // unescaped.
        QTest::newRow("vacuum into, quote in the path") << false << "it's here";
        QTest::newRow("checkpoint and copy, sales in flight") << true << "plain";
    }
    void archiveOfOfflineSales()
    {
        QFETCH(bool, vacuumFails);
        QFETCH(QString, folderName);
        Till till;
        till.sell(30, 4);
        QTemporaryDir root;
        const QString temporary = root.filePath(folderName);
        QVERIFY(QDir().mkpath(temporary));
        QVERIFY(QDir().mkpath(root.filePath("usb")));
        // With the clock fixed, the manifest's time is known to the millisecond and the name of
        // the work folder can be worked out in advance.
        const QDateTime now = test::localTime(2026, 3, 7, 9, 5, 42, 123);
        test::setClock(now);
        if (vacuumFails) {
            // VACUUM INTO refuses a target that exists and is not empty.
            const QString work = QDir(temporary).filePath(QStringLiteral("corvane-backup-%1").arg(now.toMSecsSinceEpoch()));
            // Makes the very folder the service will use, so the name must match the service's
            // own. If they differ, VACUUM INTO succeeds and the snapshot_method check further down
            // fails.
            QVERIFY(QDir().mkpath(work));
            QFile blocker(QDir(work).filePath("corvane_crv.sqlite"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            // The bytes are flushed when the file object leaves this block, before the backup
            // starts.
            blocker.write("not a database");
        }
        // Sales still being written when the snapshot starts (after the rows were counted).
        std::vector<QCoro::Task<OrderRow>> inFlight;
        OrderRepository orders(till.db);
        QTimer seller;
        // One line and no payment per sale, and never pushed: the counts of order_items and
        // pending orders below depend on that.
        const auto sell = [&] { inFlight.push_back(orders.createSale(2, "USD", {{"p9", "Water", 1, 1, 0}}, {}, "takeaway")); };
        const auto sellDuringSnapshot = [&](BackupStage stage) {
            if (vacuumFails && stage == BackupStage::snapshot) {
                // Started inside the progress callback, so these 40 are queued before the service
                // goes on to its snapshot. That gives the lower bound of 30 + 40 orders in the
                // archive.
                for (int i = 0; i < 40; ++i) {
                    sell();
                }
                seller.start();
            }
        };
        // ... and more, one per turn of the event loop, until the archive is saved.
        seller.setInterval(0);
        QObject::connect(&seller, &QTimer::timeout, [&] {
            // The limit includes the first 40, so the timer adds at most 360 more and the final
            // wait stays bounded.
            if (inFlight.size() < 400) {
                sell();
            }
        });

        BackupService service(till.db, QStringLiteral("crv"), platformAnswering(root.filePath("usb/my backup"), temporary));
        const Run run = runBackup(service, sellDuringSnapshot);
        // Must come before the loop: awaiting turns the event loop, and another tick would append
        // to the vector while it is being walked, which can move its elements.
        seller.stop();
        for (auto &sale : inFlight) {
            test::await(std::move(sale));
        }
        QVERIFY(!run.error);
        QVERIFY(run.result);
        const BackupResult result = *run.result;
        // The dialog's answer had no extension; the service adds .zip and reports the path it
        // really wrote.
        QCOMPARE(result.path, root.filePath("usb/my backup.zip"));
        QVERIFY(result.picked);
        QCOMPARE(result.bytes, QFileInfo(result.path).size());
        QCOMPARE(result.customers, 4);
        // Still 30 with sales in flight, because the rows are counted before the snapshot stage is
        // reported.
        QCOMPARE(result.orders, 30);
        QCOMPARE(run.stages, (std::vector<BackupStage>{BackupStage::preparing, BackupStage::snapshot,
                                                       BackupStage::packaging, BackupStage::saving, BackupStage::done}));
        // Nothing left behind: the work folder is gone, only the archive stands beside the USB path.
        QCOMPARE(entriesOf(QDir(temporary)), QStringList());
        QCOMPARE(entriesOf(QDir(root.filePath("usb"))), QStringList{"my backup.zip"});

        // unzip tests every entry's CRC and lists them in archive order.
        QVERIFY(runTool("unzip", {"-tq", result.path}).startsWith("No errors detected"));
        // Lists one name per line in archive order. The database must come first and the manifest
        // last; other database files may stand between them.
        QStringList names = QString::fromUtf8(runTool("unzip", {"-Z1", result.path})).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(names.last(), QStringLiteral("manifest.json"));
        QCOMPARE(names.first(), QStringLiteral("corvane_crv.sqlite"));
        const QString unpacked = root.filePath("unpacked");
        QVERIFY(runTool("unzip", {"-q", result.path, "-d", unpacked}) != "FAILED");
        // A second, independent reader, used only where Python is installed. A damaged entry trips
        // the assert, the exit code is then not 0, and the comparison meets FAILED.
        if (const QString python = QStandardPaths::findExecutable("python3"); !python.isEmpty()) {
            const QByteArray listed = runTool(python, {"-c",
                                                       "import sys, zipfile\n"
                                                       "z = zipfile.ZipFile(sys.argv[1])\n"
                                                       "assert z.testzip() is None\n"
                                                       "print(','.join(z.namelist()))",
                                                       result.path});
            QCOMPARE(QString::fromUtf8(listed).trimmed(), names.join(','));
        }

        QFile manifestFile(QDir(unpacked).filePath("manifest.json"));
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        const QByteArray manifestText = manifestFile.readAll();
        // Checks the raw text, since the two-space indentation is lost once the manifest is
        // parsed.
        QVERIFY(manifestText.startsWith("{\n  \"format\": \"corvane-till-backup\",\n"));
        const Json manifest = *parseJson(manifestText);
        QCOMPARE(keysOf(manifest), (QStringList{"format", "format_version", "created_at", "app_version", "tenant",
                                                "device", "database", "row_counts"}));
        QCOMPARE(keysOf(manifest["device"]), (QStringList{"platform", "os_version", "host"}));
        QCOMPARE(keysOf(manifest["database"]), (QStringList{"file", "files", "bytes", "schema_version", "snapshot_method"}));
        QCOMPARE(keysOf(manifest["row_counts"]), (QStringList{"orders", "customers"}));
        QVERIFY(manifest["format_version"] == Json(1));
        QCOMPARE(manifest["created_at"].get<std::string>(), std::string("2026-03-07T09:05:42.123"));
        QCOMPARE(manifest["app_version"].get<std::string>(), std::string("1.0.0+8"));
        QCOMPARE(manifest["tenant"].get<std::string>(), std::string("crv"));
        const Json &database = manifest["database"];
        QCOMPARE(database["file"].get<std::string>(), std::string("corvane_crv.sqlite"));
        QVERIFY(database["schema_version"] == Json(7));
        QCOMPARE(database["snapshot_method"].get<std::string>(),
                 std::string(vacuumFails ? "wal_checkpoint_copy" : "vacuum_into"));
        QStringList files;
        // The manifest's byte count is the sum of the unpacked database files, not the size of the
        // archive, and its file list is every entry except the manifest.
        qint64 bytes = 0;
        for (const Json &file : database["files"]) {
            files << QString::fromStdString(file.get<std::string>());
            bytes += QFileInfo(QDir(unpacked).filePath(files.last())).size();
        }
        QCOMPARE(files, names.mid(0, names.size() - 1));
        QVERIFY(database["bytes"] == Json(bytes));
        QVERIFY(manifest["row_counts"]["orders"] == Json(result.orders));
        QVERIFY(manifest["row_counts"]["customers"] == Json(4));

        // The database inside: whole, and holding what the manifest counted, pending sales too;
        // sales queued before the snapshot's job are in it, and every sale in it is whole.
        const QString copy = QDir(unpacked).filePath("corvane_crv.sqlite");
        const qint64 inArchive = sqlOn(copy, "SELECT COUNT(*) FROM orders").toLongLong();
        // With sales in flight the copy holds between 70 orders and 30 plus all that were started.
        // Without them both bounds are 30.
        QVERIFY(inArchive >= result.orders + (vacuumFails ? 40 : 0));
        QVERIFY(inArchive <= result.orders + qint64(inFlight.size()));
        QCOMPARE(sqlOn(copy, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        if (!vacuumFails) {
            QCOMPARE(inArchive, result.orders);
        }
        QCOMPARE(sqlOn(copy, "SELECT COUNT(*) FROM customers").toLongLong(), 4);
        // Only the 10 pushed sales from the setup are not pending; every sale made during the
        // backup is.
        QCOMPARE(sqlOn(copy, "SELECT COUNT(*) FROM orders WHERE sync_status = 'pending_push'").toLongLong(),
                 inArchive - 10);
        // The first 30 sales have two lines each, later ones a single line. With 70 orders that is
        // 60 + 40 = 100, and an order copied without its lines would break the sum.
        QCOMPARE(sqlOn(copy, "SELECT COUNT(*) FROM order_items").toLongLong(), 30 * 2 + (inArchive - 30));
        QCOMPARE(sqlOn(copy, "PRAGMA user_version").toInt(), 7);
    }

    void cancelledSaveWritesNothing()
    {
        Till till;
        till.sell(2, 1);
        QTemporaryDir root;
        BackupService service(till.db, QStringLiteral("crv"), platformAnswering(std::nullopt, root.path()));
        const Run run = runBackup(service);
        QVERIFY(!run.error);
        QVERIFY(!run.result);
        // A cancel ends the backup before any snapshot is taken, so preparing is the only stage
        // reported.
        QCOMPARE(run.stages, std::vector<BackupStage>{BackupStage::preparing});
        QCOMPARE(entriesOf(QDir(root.path())), QStringList());
    }

    // Whatever fails, the chosen place holds no archive and nothing of ours beside it, and no
    // work folder remains.
    void failureLeavesNothingAtTheDestination_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("folder of the destination missing") << "missing folder" << backup_messages::kCannotSave;
        QTest::newRow("destination is a folder") << "folder" << backup_messages::kCannotSave;
        QTest::newRow("database closed") << "closed" << backup_messages::kNoDatabase;
        // An empty message marks the row whose failure should arrive as a general Error and not as
        // a BackupException.
        QTest::newRow("work folder cannot be made") << "work" << QString();
    }
    void failureLeavesNothingAtTheDestination()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        Till till;
        till.sell(3, 1);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("tmp")));
        QVERIFY(QDir().mkpath(root.filePath("usb")));
        QString destination = root.filePath("usb/backup.zip");
        QString temporary = root.filePath("tmp");
        if (failure == "missing folder") {
            destination = root.filePath("usb/gone/backup.zip");
        } else if (failure == "folder") {
            // Makes a folder that itself bears the name backup.zip, so no file can take its place.
            QVERIFY(QDir().mkpath(destination));
        } else if (failure == "closed") {
            till.db->close();
        } else if (failure == "work") {
            // The temporary folder is a plain file here, so no work folder can be made inside it.
            temporary = root.filePath("usb/not-a-folder");
            QFile file(temporary);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Taken after the setup, so the folder or file placed there on purpose is not mistaken for
        // a leftover.
        const QStringList before = entriesOf(QDir(root.filePath("usb")));
        BackupService service(till.db, std::nullopt, platformAnswering(destination, temporary));
        const Run run = runBackup(service);
        QVERIFY(!run.result);
        QVERIFY(run.error);
        try {
            std::rethrow_exception(run.error);
        } catch (const BackupException &e) {
            QCOMPARE(e.message(), message);
            // Only a failed save carries a detail text; a closed database has nothing to add to
            // its message.
            QCOMPARE(e.detail().has_value(), message == backup_messages::kCannotSave);
        } catch (const Error &e) {
            QVERIFY2(message.isEmpty(), qPrintable(e.text()));
        }
        // Needs at least one reported stage, so the service has to announce its start before any
        // of these failures.
        QVERIFY(run.stages.back() != BackupStage::done);
        QCOMPARE(entriesOf(QDir(root.filePath("usb"))), before);
        // Holds for a path that does not exist as well as for one that is a folder.
        QVERIFY(!QFileInfo(destination).isFile());
        QCOMPARE(entriesOf(QDir(root.filePath("tmp"))), QStringList());
    }

    // Without a save dialog the archive goes to the documents folder, named after the tenant
    // (or "till") and the local time; counting that fails gives nulls and -1.
    void documentsFolderWithoutDialogAndFailedCounts()
    {
        Till till;
        till.sell(1, 0);
        // The customers table gone: counting fails, the backup goes on.
        test::await(till.db->run([](SqlSession &s) {
            // With foreign keys on, SQLite deletes a table's rows before dropping it, and orders
            // that refer to customers could prevent that.
            s.execute("PRAGMA foreign_keys = OFF");
            s.execute("DROP TABLE customers");
        }));
        QTemporaryDir root;
        // Neither folder exists yet, so the service has to create both. The empty answer would
        // mean a cancel, which is why the dialog is replaced by one that throws.
        BackupPlatform platform = platformAnswering(std::nullopt, root.filePath("tmp"), root.filePath("docs/deep"));
        platform.chooseSaveFile = noDialog;
        test::setClock(test::localTime(2026, 1, 2, 3, 4, 5));
        BackupService service(till.db, std::nullopt, platform);
        const Run run = runBackup(service);
        QVERIFY(!run.error);
        QCOMPARE(run.result->path, root.filePath("docs/deep/corvane-backup-till-20260102-0304.zip"));
        QVERIFY(!run.result->picked);
        // The orders table is still there, yet its count is lost too: one failed count voids both.
        QCOMPARE(run.result->orders, -1);
        QCOMPARE(run.result->customers, -1);
        QVERIFY(runTool("unzip", {"-q", run.result->path, "manifest.json", "-d", root.filePath("m")}) != "FAILED");
        QFile file(root.filePath("m/manifest.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json manifest = *parseJson(file.readAll());
        QVERIFY(manifest["row_counts"]["orders"].is_null());
        QVERIFY(manifest["row_counts"]["customers"].is_null());
        QVERIFY(manifest["tenant"].is_null());
    }

    void destinationNames_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no extension") << "b" << "b.zip";
        QTest::newRow("upper case") << "b.ZIP" << "b.ZIP";
        QTest::newRow("mixed case") << "b.Zip" << "b.Zip";
        // Only .zip in any letter case counts as the right extension; another one is kept and .zip
        // goes after it.
        QTest::newRow("other extension") << "b.tar" << "b.tar.zip";
        QTest::newRow("replacing an older file") << "old.zip" << "old.zip";
    }
    void destinationNames()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, saved);
        Till till;
        QTemporaryDir root;
        if (saved == "old.zip") {
            QFile old(root.filePath(saved));
            QVERIFY(old.open(QIODevice::WriteOnly));
            // These bytes are no archive, so the unzip check below passes only once they have been
            // replaced.
            old.write(QByteArray(100000, 'x'));
        }
        BackupService service(till.db, QStringLiteral("crv"), platformAnswering(root.filePath(chosen), root.filePath("t")));
        const Run run = runBackup(service);
        QVERIFY(!run.error);
        QCOMPARE(run.result->path, root.filePath(saved));
        QVERIFY(runTool("unzip", {"-tq", root.filePath(saved)}).startsWith("No errors detected"));
        // The temporary folder made by the service stays, but empty work files or partial archives
        // beside the saved one would show up here.
        QCOMPARE(entriesOf(QDir(root.path())), (QStringList{saved, "t"}));
    }

    // The byte layout of a small archive, the CRC and the DOS date of a time before 1980.
    void zipLayout()
    {
        QTemporaryDir root;
        const QString file = root.filePath("12345678");
        QFile data(file);
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write("0123456789");
        // Flushes the ten bytes to disk before the archive writer reads the file by its path.
        data.close();
        // The writer is given no time, so the stamps in the archive come from this clock.
        test::setClock(test::localTime(1979, 6, 15, 10, 20, 31));
        const QByteArray manifest = "{\"m\": 1}";
        const QString archive = root.filePath("a.zip");
        writeZipArchive(archive, {{"12345678", file}}, manifest);
        QFile in(archive);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray z = in.readAll();
        // ZIP numbers are stored low byte first. The cast to quint8 stops bytes above 127 from
        // being sign-extended and spoiling the upper bits.
        const auto u16 = [&z](int at) { return quint16(quint8(z[at]) | quint8(z[at + 1]) << 8); };
        const auto u32 = [&z, &u16](int at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
        const int m = manifest.size();
        // A local header is 30 bytes plus the name. The first entry takes 30 + 8 + 10 = 48 bytes,
        // the manifest 30 + 13 + 8 = 51, so the central directory starts at 99. This holds only
        // while entries are stored uncompressed and without extra fields.
        const int directory = 48 + 30 + 13 + m;
        QCOMPARE(u32(0), 0x04034B50u);
        QCOMPARE(z.mid(30, 8), QByteArray("12345678"));
        QCOMPARE(z.mid(38, 10), QByteArray("0123456789"));
        QCOMPARE(u32(48), 0x04034B50u);
        QCOMPARE(u32(directory), 0x02014B50u);
        QCOMPARE(u32(directory + 42), 0u);
        // A directory record is 46 bytes plus the name, so the second starts 54 bytes in. Its
        // field at 42 points back to the entry's local header.
        QCOMPARE(u32(directory + 46 + 8 + 42), 48u);
        // The end record is 22 bytes when the archive has no comment, so it can be found from the
        // end of the file.
        const int end = z.size() - 22;
        QCOMPARE(u32(end), 0x06054B50u);
        QCOMPARE(u16(end + 10), quint16(2));
        QCOMPARE(u32(end + 12), quint32(end - directory));
        QCOMPARE(u32(end + 16), quint32(directory));
        QCOMPARE(u32(14), zipCrc32("0123456789"));
        // The standard check value of CRC-32, which ties the function to the usual polynomial and
        // not just to itself.
        QCOMPARE(zipCrc32("123456789"), 0xCBF43926u);
        // Only the flag for UTF-8 names is set, so the CRC and sizes must already be in the local
        // header and not follow the data.
        QCOMPARE(u16(6), quint16(0x0800));
        // DOS time counts seconds in steps of two: 31 becomes 15.
        QCOMPARE(u16(10), quint16(10 * 2048 + 20 * 32 + 15));
        // DOS years start at 1980 and cannot go below it. 1979 is held at year 0 while month and
        // day are kept, so the entry reads as 15 June 1980.
        QCOMPARE(u16(12), quint16(0 * 512 + 6 * 32 + 15));
        QVERIFY(runTool("unzip", {"-tq", archive}).startsWith("No errors detected"));
    }

    void textForms()
    {
        QCOMPARE(BackupService::suggestedFileName(QStringLiteral("north"), test::localTime(2026, 12, 4, 7, 9, 0)),
                 QStringLiteral("corvane-backup-north-20261204-0709.zip"));
        // A null tenant becomes till in the name, and the seconds are left out.
        QCOMPARE(BackupService::suggestedFileName(QString(), test::localTime(2026, 12, 4, 17, 30, 0)),
                 QStringLiteral("corvane-backup-till-20261204-1730.zip"));
        // The unit is chosen from the byte count before rounding, so 1048575 shows as 1024 KB and
        // not as 1.0 MB. KB are rounded to whole numbers (1600 / 1024 = 1.56 gives 2), MB to one
        // decimal.
        const std::vector<std::pair<qint64, QString>> sizes{
            {0, "0 B"}, {1023, "1023 B"}, {1024, "1 KB"}, {1600, "2 KB"}, {1048575, "1024 KB"},
            {1048576, "1.0 MB"}, {5 * 1048576 + 524288, "5.5 MB"}};
        for (const auto &[bytes, text] : sizes) {
            BackupResult result;
            result.bytes = bytes;
            QCOMPARE(result.readableSize(), text);
        }
        QCOMPARE(BackupException("Could not create the backup").toString(), QStringLiteral("Could not create the backup"));
        QCOMPARE(BackupException("Could not create the backup", QStringLiteral("disk full")).toString(),
                 QStringLiteral("Could not create the backup: disk full"));
    }
};

CORVANE_TEST_MAIN(TestBackup, QCoreApplication)
#include "test_backup.moc"
