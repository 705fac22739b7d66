#include "data/local/connection.h"

#include "core/diagnostics.h"
#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>

#include <sqlite3.h>

#include <mutex>

namespace corvane {

namespace {

const QString kLegacyFileName = QStringLiteral("corvane.sqlite");
const char *const kCompanionSuffixes[] = {"-wal", "-shm"};

// The connection settings, in this order, right after the file is opened.
const char *const kSetupStatements[] = {
    "PRAGMA journal_mode = WAL;",
    "PRAGMA busy_timeout = 5000;",
    "PRAGMA foreign_keys = ON;",
    // Every commit reaches the disk before it is reported: a sale that the till confirmed
    // survives a power cut. (In write-ahead-log mode the default NORMAL syncs only at
    // checkpoints, so the last commits could be lost.)
    "PRAGMA synchronous = FULL;",
};

void pointTemporaryFilesAtSystemTemp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A process-wide setting of the SQLite library; set once, before the first connection.
        const QByteArray path = QDir::tempPath().toUtf8();
        sqlite3_temp_directory = sqlite3_mprintf("%s", path.constData());
    });
}

// The log is written on the UI thread; this runs on the database's worker.
void noteFromWorker(const QString &message)
{
    if (auto *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [message]() { Diagnostics::note(message); }, Qt::QueuedConnection);
    }
}

// The file holds sales and customers: only the owner may read it. A new file is created empty
// with mode 0600 before SQLite opens it (an empty file is a new database), and SQLite gives its
// "-wal" and "-shm" the mode of the main file; files of older builds are tightened here.
void keepReadableByOwnerOnly(const QString &path)
{
    constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
            file.close();
        }
    }
    for (const QString &name : {path, path + QLatin1String(kCompanionSuffixes[0]), path + QLatin1String(kCompanionSuffixes[1])}) {
        if (QFile::exists(name)) {
            QFile::setPermissions(name, kOwnerOnly);
        }
    }
}

// Moves back what a failed legacy move already moved. False when that fails too.
bool undoMove(const std::vector<std::pair<QString, QString>> &moved)
{
    bool ok = true;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        ok = QFile::rename(it->second, it->first) && ok;
    }
    return ok;
}

} // namespace

QString databaseFileNameFor(const std::optional<QString> &code)
{
    if (code && !code->isEmpty()) {
        return QStringLiteral("corvane_") + *code + QStringLiteral(".sqlite");
    }
    return kLegacyFileName;
}

QString databaseDirectory()
{
    return appSupportDir();
}

QString prepareDatabasePath(const std::optional<QString> &code)
{
    const QString dir = databaseDirectory();
    if (!ensureDir(dir)) {
        throw DatabaseError(QStringLiteral("Cannot create the folder ") + dir);
    }
    const QString target = dir + QLatin1Char('/') + databaseFileNameFor(code);
    if (!code || code->isEmpty() || QFile::exists(target)) {
        return target;
    }
    const QString legacy = dir + QLatin1Char('/') + kLegacyFileName;
    if (!QFile::exists(legacy)) {
        return target;
    }
    if (!QFile::rename(legacy, target)) {
        // Nothing moved: use the old file for this run; the move is tried again next time.
        return legacy;
    }
    std::vector<std::pair<QString, QString>> moved{{legacy, target}};
    for (const char *suffix : kCompanionSuffixes) {
        const QString from = legacy + QLatin1String(suffix);
        const QString to = target + QLatin1String(suffix);
        if (!QFile::exists(from)) {
            continue;
        }
        if (!QFile::rename(from, to)) {
            // A database without its log would lose the commits in it: put everything back
            // and open the old name for this run.
            if (undoMove(moved)) {
                return legacy;
            }
            noteFromWorker(QStringLiteral("database move incomplete: ") + from);
            return target;
        }
        moved.emplace_back(from, to);
    }
    return target;
}

std::unique_ptr<SqlSession> openSession(const QString &connectionName, const QString &path)
{
    pointTemporaryFilesAtSystemTemp();
    keepReadableByOwnerOnly(path);
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    database.setDatabaseName(path);
    if (!database.open()) {
        const QString message = database.lastError().text();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DatabaseError(QStringLiteral("Cannot open ") + path + QStringLiteral(": ") + message);
    }
    auto session = std::make_unique<SqlSession>(database);
    try {
        for (const char *statement : kSetupStatements) {
            session->execute(QLatin1String(statement));
        }
        migrateSchema(*session);
        // The product pull looks every record up by its cloud id; without this index each
        // lookup scans the table and a large catalogue takes minutes to apply. It is a lookup
        // aid only: tables, columns and the schema version are untouched.
        session->execute(QStringLiteral("CREATE INDEX IF NOT EXISTS products_server_id ON products (server_id)"));
        session->execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    } catch (...) {
        session.reset();
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw;
    }
    return session;
}

void migrateSchema(SqlSession &session)
{
    const int version = session.scalar(QStringLiteral("PRAGMA user_version")).toInt();
    if (version >= kDatabaseSchemaVersion) {
        return;
    }
    session.transaction([&] {
        if (version == 0) {
            for (const TableInfo *table : schemaTables()) {
                session.execute(createTableStatement(*table));
            }
        } else {
            if (version < 2) {
                session.execute(addColumnStatement(productsTable(), "thumbnail_url"));
            }
            if (version < 3) {
                session.execute(createTableStatement(customersTable()));
            }
            if (version < 4) {
                session.execute(addColumnStatement(ordersTable(), "customer_id"));
                session.execute(addColumnStatement(ordersTable(), "customer_uuid"));
            }
            if (version < 5) {
                session.execute(addColumnStatement(ordersTable(), "customer_name"));
            }
            if (version < 6) {
                session.execute(createTableStatement(cashMovementsTable()));
            }
            if (version < 7) {
                session.execute(addColumnStatement(ordersTable(), "discount"));
            }
        }
        session.execute(QStringLiteral("PRAGMA user_version = %1").arg(kDatabaseSchemaVersion));
    });
}

} // namespace corvane
