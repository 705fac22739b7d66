#pragma once

// Choosing and opening the till's database file: one file per tenant in the
// application-support folder, the move of the file of older builds to the tenant's name, the
// connection settings, and the creation or upgrade of the schema. Everything here runs on the
// database's worker thread.

#include "data/local/sql_session.h"

#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// The schema version of the current build (SQLite's user version).
constexpr int kDatabaseSchemaVersion = 7;

// "corvane_<code>.sqlite" when the code is present and not empty, else "corvane.sqlite". The
// code is used as given (the tenant store only hands out valid codes).
QString databaseFileNameFor(const std::optional<QString> &code);
// The application-support folder.
QString databaseDirectory();

// Creates the folder when needed, moves the legacy "corvane.sqlite" (and its "-wal" and "-shm"
// companions) to the tenant's name when the tenant has no file yet, and gives the path to open:
// the tenant's file, or the legacy file for this run when the move failed.
QString prepareDatabasePath(const std::optional<QString> &code);

// Opens `path` as a new QtSql connection named `connectionName` on the calling thread, applies
// the connection settings (write-ahead log, busy time-out 5000 ms, foreign keys, synchronous
// FULL) and brings the schema to the current version. Throws DatabaseError.
std::unique_ptr<SqlSession> openSession(const QString &connectionName, const QString &path);

// Creates the schema in a new file (user version 0) or upgrades a file of versions 1 to 6,
// then sets the user version to the current one; a file of the current version or newer is
// left alone.
void migrateSchema(SqlSession &session);

} // namespace corvane
