/*
 * Makes a backup archive of the till's database while the till keeps running. The steps run
 * strictly in order: find the database file, settle the destination, count rows, snapshot into a
 * work folder, zip the snapshot with a manifest, then publish the archive. Database access goes
 * through jobs on the database's worker, while zipping and saving each get a thread of their own.
 * The work folder is removed whether or not those later steps succeed, and their failures reach
 * the caller as a BackupException.
 */
#include "data/backup/backup_service.h"

#include "core/app_info.h"
#include "core/clock.h"
#include "core/diagnostics.h"
#include "core/json.h"
#include "data/backup/zip_writer.h"
#include "data/providers/data_providers.h"
#include "data/tenant/tenant_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <qcoro/qcorofuture.h>

namespace corvane {

namespace {

constexpr const char *kFormat = "corvane-till-backup";
constexpr int kFormatVersion = 1;
constexpr const char *kArchiveName = "backup.zip";
constexpr const char *kWorkFolderPrefix = "corvane-backup-";
// 1 << 20 is 1,048,576 bytes, so publish() holds one mebibyte in memory however large the archive
// is.
constexpr qint64 kCopyChunkBytes = 1 << 20;

// `picked` is true for a path from the save dialog and false for the fallback in the documents
// folder.
struct Destination {
    QString path;
    bool picked = false;
};

// Without a count the numbers stay -1: the result passes them on as -1, while the manifest writes
// null.
struct RowCounts {
    qint64 orders = -1;
    qint64 customers = -1;
    bool counted = false;
};

// The files to pack and the name of the method that made them, which goes into the manifest.
struct Snapshot {
    QStringList files;
    QString method;
};

// What the checkpoint-and-copy job did on the database's worker.
struct CopyOutcome {
    // A failed checkpoint is only logged and the copy goes on; a failed copy ends the backup.
    std::optional<QString> checkpointFailure;
    std::optional<QString> copyFailure;
    QStringList files;
};

QString operatingSystemName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::kernelType();
#endif
}

// Runs `work` on a thread made for it, which ends with it; its failure reaches the awaiter.
template <class R>
QCoro::Task<R> runOnOwnThread(std::function<R()> work, QString name)
{
    // The thread's function shares ownership, so the promise lives until the work has ended even
    // if the awaiting coroutine is gone by then.
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QThread *thread = QThread::create([promise, work = std::move(work)]() {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            // An exception must not leave the thread's function, as that would end the program. It
            // is stored in the future and thrown again where the future is awaited.
            promise->setException(std::current_exception());
        }
        // Reached after success and after failure alike; finishing the future is what resumes the
        // awaiter.
        promise->finish();
    });
    thread->setObjectName(name);
    // Nothing else owns the thread object, so it deletes itself once the thread has ended.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    if constexpr (std::is_void_v<R>) {
        co_await future;
    } else {
        co_return co_await future;
    }
}

QCoro::Task<QString> databaseFilePath(std::shared_ptr<AppDatabase> database)
{
    QString path;
    std::exception_ptr failure;
    try {
        auto job = database->run([](SqlSession &s) {
            QString file;
            bool found = false;
            // SQLite lists one row per attached database, and "main" is the one the connection was
            // opened on. Its file is empty for a database held in memory.
            s.forEachRow(QStringLiteral("PRAGMA database_list"), {}, [&](const QSqlQuery &row) {
                if (!found && row.value(QStringLiteral("name")).toString() == QLatin1String("main")) {
                    found = true;
                    file = row.value(QStringLiteral("file")).toString();
                }
            });
            return file;
        });
        path = co_await std::move(job);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Diagnostics::record(failure, QStringLiteral("backup/database_list"));
    }
    // Reached with an empty path both when the query failed, which is logged above, and when the
    // database has no file. Either way there is nothing to copy.
    if (path.isEmpty()) {
        throw BackupException(QString::fromUtf8(backup_messages::kNoDatabase));
    }
    co_return path;
}

QCoro::Task<std::optional<Destination>> chooseDestination(BackupPlatform platform, QString suggestedName)
{
    // A platform without a dialog function goes straight to the documents folder.
    bool noDialog = !platform.chooseSaveFile;
    if (!noDialog) {
        try {
            auto dialog = platform.chooseSaveFile(suggestedName);
            const std::optional<QString> chosen = co_await std::move(dialog);
            if (!chosen) {
                // A cancelled dialog ends the backup without a file; it does not fall back to the
                // documents folder.
                co_return std::nullopt;
            }
            QString path = *chosen;
            // The comparison ignores letter case: "till" becomes "till.zip" and "a.tar" becomes
            // "a.tar.zip", but "till.ZIP" stays as it is.
            if (QFileInfo(path).suffix().toLower() != QLatin1String("zip")) {
                path += QStringLiteral(".zip");
            }
            co_return Destination{path, true};
        } catch (const SaveDialogUnavailable &) {
            // Only this exception leads to the fallback below; any other failure of the dialog
            // goes to the caller.
            noDialog = true;
        }
    }
    const QString documents = platform.documentsFolder();
    // The result is not looked at here: if the folder cannot be made, publish() fails when it
    // opens its file there.
    QDir().mkpath(documents);
    co_return Destination{QDir(documents).filePath(suggestedName), false};
}

QCoro::Task<RowCounts> rowCounts(std::shared_ptr<AppDatabase> database)
{
    RowCounts counts;
    std::exception_ptr failure;
    try {
        auto job = database->run([](SqlSession &s) {
            const auto count = [&s](const char *table) {
                const QVariant c = s.scalar(QStringLiteral("SELECT COUNT(*) AS c FROM \"%1\"").arg(QLatin1String(table)));
                bool ok = false;
                const qint64 n = c.toLongLong(&ok);
                // A missing or non-numeric answer is raised as an error, so it cannot pass for a
                // count of 0.
                if (!ok) {
                    throw DatabaseError(QStringLiteral("No count of %1").arg(QLatin1String(table)));
                }
                return n;
            };
            const qint64 orders = count("orders");
            const qint64 customers = count("customers");
            // Both counts come from one job, and `counted` is set only when both succeeded.
            return RowCounts{orders, customers, true};
        });
        counts = co_await std::move(job);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Diagnostics::record(failure, QStringLiteral("backup/counts"));
        // The counts are extra information, so the backup goes on without them.
        counts = RowCounts{};
    }
    co_return counts;
}

QString createWorkDirectory(const BackupPlatform &platform)
{
    // The time in milliseconds gives each run its own folder. It must not be a folder that holds
    // anything else, since runBackup() deletes it with all its contents.
    const QString path = QDir(platform.temporaryFolder())
                             .filePath(QString::fromLatin1(kWorkFolderPrefix) + QString::number(Clock::nowMs()));
    if (!QDir().mkpath(path)) {
        throw Error(QStringLiteral("Cannot create the work folder %1").arg(path));
    }
    return path;
}

// Checkpoints the log into the database and copies the database files, all in one job of the
// database's worker: no write of the till can run between the checkpoint and the last copy.
QCoro::Task<Snapshot> checkpointAndCopy(std::shared_ptr<AppDatabase> database, QString databasePath, QString workDir)
{
    auto job = database->run([databasePath, workDir](SqlSession &s) {
        CopyOutcome outcome;
        QSqlQuery checkpoint(s.database());
        // TRUNCATE moves the log's pages into the database file and cuts the log to zero bytes. If
        // it fails, the log still holds pages, and the loop below copies it along with the
        // database.
        if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))) {
            outcome.checkpointFailure = checkpoint.lastError().text();
        }
        // Ends the statement so that it is no longer active while the files are copied.
        checkpoint.finish();
        const QString base = QFileInfo(databasePath).fileName();
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const QString source = databasePath + QLatin1String(suffix);
            const QFileInfo info(source);
            // A side file is copied only when it holds something, so after a full checkpoint the
            // empty "-wal" is left out. The main file, with the empty suffix, is copied at any
            // size.
            if (!info.exists() || (*suffix != '\0' && info.size() == 0)) {
                continue;
            }
            const QString target = QDir(workDir).filePath(base + QLatin1String(suffix));
            // A failed VACUUM INTO may have left part of its output under this name.
            QFile::remove(target);
            QFile from(source);
            if (!from.copy(target)) {
                outcome.copyFailure = QStringLiteral("Cannot copy %1: %2").arg(source, from.errorString());
                break;
            }
            outcome.files << target;
        }
        return outcome;
    });
    const CopyOutcome outcome = co_await std::move(job);
    if (outcome.checkpointFailure) {
        Diagnostics::record(*outcome.checkpointFailure, QString(), QStringLiteral("backup/wal_checkpoint"));
    }
    if (outcome.copyFailure) {
        throw Error(*outcome.copyFailure);
    }
    // No file was found under the database's path, so an archive would hold nothing to restore.
    if (outcome.files.isEmpty()) {
        throw BackupException(QString::fromUtf8(backup_messages::kCannotReadDatabase));
    }
    co_return Snapshot{outcome.files, QStringLiteral("wal_checkpoint_copy")};
}

QCoro::Task<Snapshot> snapshotDatabase(std::shared_ptr<AppDatabase> database, QString databasePath, QString workDir)
{
    // The snapshot keeps the database's own file name, so the archive entry is named the same
    // whichever method made it.
    const QString target = QDir(workDir).filePath(QFileInfo(databasePath).fileName());
    QString quoted = target;
    // The path stands inside an SQL text literal, where a single quote is written twice: o'neil
    // becomes o''neil. Otherwise a quote in the folder's name would end the literal early.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    const QString sql = QStringLiteral("VACUUM INTO '") + quoted + QLatin1Char('\'');
    // C++ does not allow co_await inside a catch block, so the failure is carried out of it and
    // the fallback is awaited below.
    std::exception_ptr failure;
    try {
        auto job = database->run([sql](SqlSession &s) {
            QSqlQuery vacuum(s.database());
            // VACUUM INTO writes a consistent, compacted copy that includes what is still in the
            // log, so a single file is enough. SQLite refuses a target that already has content,
            // which the new work folder rules out.
            if (!vacuum.exec(sql)) {
                throw DatabaseError(vacuum.lastError().text());
            }
        });
        co_await std::move(job);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return Snapshot{QStringList{target}, QStringLiteral("vacuum_into")};
    }
    Diagnostics::record(failure, QStringLiteral("backup/vacuum_into"));
    auto copy = checkpointAndCopy(database, databasePath, workDir);
    co_return co_await std::move(copy);
}

// Must run after the snapshot, because the file names and sizes are read from the finished copies.
QByteArray buildManifest(const std::optional<QString> &tenant, const QString &databaseFile, const Snapshot &snapshot,
                         const RowCounts &counts)
{
    Json manifest = Json::object();
    manifest["format"] = kFormat;
    manifest["format_version"] = kFormatVersion;
    // Local time, written without a zone offset.
    manifest["created_at"] = Clock::now().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    manifest["app_version"] = appVersionText().toStdString();
    manifest["tenant"] = tenant ? Json(tenant->toStdString()) : Json(nullptr);
    const QString host = QSysInfo::machineHostName();
    Json device = Json::object();
    device["platform"] = operatingSystemName().toStdString();
    device["os_version"] = QSysInfo::prettyProductName().toStdString();
    device["host"] = host.isEmpty() ? Json(nullptr) : Json(host.toStdString());
    manifest["device"] = device;
    Json files = Json::array();
    qint64 bytes = 0;
    for (const QString &file : snapshot.files) {
        const QFileInfo info(file);
        files.push_back(info.fileName().toStdString());
        // Adds up the snapshot's files before packing: a database of 4096 bytes with a log of 1024
        // gives 5120, whatever the size of the archive.
        bytes += info.size();
    }
    Json database = Json::object();
    database["file"] = databaseFile.toStdString();
    database["files"] = files;
    database["bytes"] = bytes;
    database["schema_version"] = AppDatabase::kSchemaVersion;
    database["snapshot_method"] = snapshot.method.toStdString();
    manifest["database"] = database;
    Json rows = Json::object();
    // Null stands for "not counted", so a reader cannot mistake -1 for a number of rows.
    rows["orders"] = counts.counted ? Json(counts.orders) : Json(nullptr);
    rows["customers"] = counts.counted ? Json(counts.customers) : Json(nullptr);
    manifest["row_counts"] = rows;
    return QByteArray::fromStdString(manifest.dump(2));
}

// Copies the archive into a temporary file beside the destination and renames it over the
// destination: the chosen place holds the whole archive or what it held before, never a part.
qint64 publish(const QString &archivePath, const QString &destination)
{
    const auto fail = [](const QString &why) {
        return BackupException(QString::fromUtf8(backup_messages::kCannotSave), why);
    };
    QFile in(archivePath);
    if (!in.open(QIODevice::ReadOnly)) {
        throw fail(in.errorString());
    }
    QSaveFile out(destination);
    // With the fallback on, Qt would write straight into the destination when it cannot create a
    // temporary file beside it. Off, open() fails instead and the old file stays untouched.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        throw fail(out.errorString());
    }
    QByteArray buffer(kCopyChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        // read() gives a negative number on an error and 0 at the end of the file, so the two must
        // be told apart: a read error must not publish a shortened archive.
        if (n < 0) {
            throw fail(in.errorString());
        }
        if (n == 0) {
            break;
        }
        if (out.write(buffer.constData(), n) != n) {
            throw fail(out.errorString());
        }
    }
    // Only commit() renames the temporary file over the destination. Each throw above leaves
    // before it, and the destructor of `out` then discards the temporary file.
    if (!out.commit()) {
        throw fail(out.errorString());
    }
    return QFileInfo(destination).size();
}

// The parameters are taken by value because the coroutine outlives the call that starts it.
QCoro::Task<std::optional<BackupResult>> runBackup(std::shared_ptr<AppDatabase> database,
                                                   std::optional<QString> tenant, BackupPlatform platform,
                                                   BackupService::ProgressCallback onProgress)
{
    const auto report = [&onProgress](BackupStage stage) {
        if (onProgress) {
            onProgress(BackupProgress{stage});
        }
    };
    report(BackupStage::preparing);
    // The path comes first, so a till without a database file fails before the user is asked for a
    // place to save.
    auto pathTask = databaseFilePath(database);
    const QString databasePath = co_await std::move(pathTask);
    const QString suggested = BackupService::suggestedFileName(tenant, Clock::now().toLocalTime());
    auto destinationTask = chooseDestination(platform, suggested);
    const std::optional<Destination> destination = co_await std::move(destinationTask);
    // Nothing has been created in the work area yet, so a cancelled backup needs no cleaning up.
    if (!destination) {
        co_return std::nullopt;
    }
    auto countTask = rowCounts(database);
    // The rows are counted in a job before the snapshot, so a sale stored between the two is in
    // the copy but not in the counts.
    const RowCounts counts = co_await std::move(countTask);
    const QString workDir = createWorkDirectory(platform);

    std::optional<BackupResult> result;
    std::exception_ptr failure;
    try {
        report(BackupStage::snapshot);
        auto snapshotTask = snapshotDatabase(database, databasePath, workDir);
        const Snapshot snapshot = co_await std::move(snapshotTask);

        report(BackupStage::packaging);
        const QByteArray manifest = buildManifest(tenant, QFileInfo(databasePath).fileName(), snapshot, counts);
        std::vector<std::pair<QString, QString>> entries;
        for (const QString &file : snapshot.files) {
            entries.emplace_back(QFileInfo(file).fileName(), file);
        }
        const QString archivePath = QDir(workDir).filePath(QString::fromLatin1(kArchiveName));
        // The function owns copies of the paths and the manifest, as it runs on another thread.
        // The database's worker stays free for the till while the archive is written.
        auto zip = runOnOwnThread<void>([archivePath, entries, manifest]() { writeZipArchive(archivePath, entries, manifest); },
                                        QStringLiteral("corvane-backup-zip"));
        co_await std::move(zip);

        report(BackupStage::saving);
        const QString target = destination->path;
        auto save = runOnOwnThread<qint64>([archivePath, target]() { return publish(archivePath, target); },
                                           QStringLiteral("corvane-backup-save"));
        const qint64 saved = co_await std::move(save);

        // Reported only after the archive has its final name; the work folder is still there at
        // this point.
        report(BackupStage::done);
        result = BackupResult{destination->path, saved, destination->picked, counts.orders, counts.customers};
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after success and failure alike, before the failure is passed on, so no copy of the
    // database is meant to stay in the temporary folder.
    QDir(workDir).removeRecursively();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const BackupException &) {
            // A BackupException already carries a message for the user and passes unchanged;
            // anything else is logged and wrapped, with its description as the detail.
            throw;
        } catch (...) {
            Diagnostics::record(failure, QStringLiteral("backup"));
            throw BackupException(QString::fromUtf8(backup_messages::kCannotCreate), describeException(failure));
        }
    }
    co_return result;
}

} // namespace

BackupPlatform BackupPlatform::withoutDialog()
{
    // chooseSaveFile stays unset, which makes chooseDestination() use the documents folder.
    BackupPlatform platform;
    platform.documentsFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); };
    platform.temporaryFolder = [] { return QDir::tempPath(); };
    return platform;
}

Provider<BackupPlatform> backupPlatformProvider([](Ref &) { return BackupPlatform::withoutDialog(); },
                                                QStringLiteral("backupPlatform"));

BackupService::BackupService(std::shared_ptr<AppDatabase> database, std::optional<QString> tenant,
                             BackupPlatform platform)
    : database_(std::move(database)), tenant_(std::move(tenant)), platform_(std::move(platform))
{
}

QCoro::Task<std::optional<BackupResult>> BackupService::createBackup(ProgressCallback onProgress) const
{
    // The coroutine gets copies of the members, so a backup under way does not depend on this
    // service staying alive.
    return runBackup(database_, tenant_, platform_, std::move(onProgress));
}

QString BackupService::suggestedFileName(const std::optional<QString> &tenant, const QDateTime &now)
{
    // A missing and an empty tenant code both give "till", so the name starts
    // "corvane-backup-till-". The time goes down to the minute, so two backups within one minute
    // are offered the same name.
    const QString code = tenant && !tenant->isEmpty() ? *tenant : QStringLiteral("till");
    return QStringLiteral("corvane-backup-") + code + QLatin1Char('-') + now.toString(QStringLiteral("yyyyMMdd-HHmm")) +
           QStringLiteral(".zip");
}

Provider<std::shared_ptr<BackupService>> backupServiceProvider(
    [](Ref &ref) {
        // Watching these makes a new service when the database, tenant or platform changes; a
        // backup already running goes on with the values it started with.
        return std::make_shared<BackupService>(ref.watch(appDatabaseProvider), ref.watch(tenantSlugProvider),
                                               ref.watch(backupPlatformProvider));
    },
    QStringLiteral("backupService"));

} // namespace corvane
