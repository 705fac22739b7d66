/*
 * Runs SQL on one SQLite connection along two paths. forEachRow and scalar use cached QSqlQuery
 * objects, while execute, firstRow and the companion writes use cached sqlite3 statements on the
 * driver's own handle, so both paths see the same transaction. A companion write is checked,
 * matched to a prepared statement by its shape, bound, stepped once and, if it changed rows,
 * recorded in changes_. Direct statements are left reset and unbound after a run, because the same
 * object serves the next caller.
 */
#include "data/local/sql_session.h"

#include "data/local/value.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>

#include <sqlite3.h>

#include <limits>

namespace corvane {

namespace {

// Quoting lets a name that is also an SQL keyword serve as an identifier. Quotes inside the name
// are not doubled, so it must hold none.
QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString errorText(const QSqlError &error)
{
    const QString database = error.databaseText();
    return database.isEmpty() ? error.text() : database;
}

} // namespace

SqlSession::SqlSession(QSqlDatabase database) : database_(std::move(database))
{
    const QVariant handle = database_.driver()->handle();
    // The variant stores the sqlite3 pointer itself, so constData() points to that pointer and is
    // dereferenced once. The type name is compared first because the cast is valid only for this
    // type. The handle is borrowed and not closed here.
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        handle_ = *static_cast<sqlite3 *const *>(handle.constData());
    }
    if (!handle_) {
        throw DatabaseError(QStringLiteral("The connection is not an open SQLite database"));
    }
}

SqlSession::~SqlSession()
{
    // Every statement goes before the connection closes.
    writes_.clear();
    // writes_ holds only borrowed copies of these pointers, so finalizing through this map
    // releases each statement exactly once.
    for (const auto &[sql, statement] : directStatements_) {
        sqlite3_finalize(statement);
    }
    directStatements_.clear();
    statements_.clear();
}

void SqlSession::fail()
{
    throw DatabaseError(QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(handle_))));
}

// Compiles a text on first use and keeps it under that exact text, so two spellings of one query
// give two statements. The map owns the result; callers must not finalize it.
sqlite3_stmt *SqlSession::statement(const QString &sql)
{
    auto found = directStatements_.find(sql);
    if (found != directStatements_.end()) {
        return found->second;
    }
    sqlite3_stmt *prepared = nullptr;
    // The length is in bytes, so 10 UTF-16 units are passed as 20. The persistent flag tells
    // SQLite that the statement will be kept for long.
    if (sqlite3_prepare16_v3(handle_, sql.utf16(), int(sql.size() * sizeof(char16_t)), SQLITE_PREPARE_PERSISTENT,
                             &prepared, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(prepared);
        fail();
    }
    // An empty text, or one holding only a comment, compiles without an error but yields no
    // statement.
    if (!prepared) {
        throw DatabaseError(QStringLiteral("No statement in: ") + sql);
    }
    directStatements_.emplace(sql, prepared);
    return prepared;
}

void SqlSession::bind(sqlite3_stmt *statement, int position, const QVariant &value)
{
    int result = SQLITE_OK;
    if (isSqlNull(value)) {
        result = sqlite3_bind_null(statement, position);
    } else {
        switch (value.typeId()) {
        case QMetaType::QString: {
            // The text stays in `value`, which the caller keeps until the statement has run.
            const QString &text = *static_cast<const QString *>(value.constData());
            result = sqlite3_bind_text16(statement, position, text.constData(), int(text.size() * sizeof(char16_t)),
                                         SQLITE_STATIC);
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            result = sqlite3_bind_double(statement, position, value.toDouble());
            break;
        case QMetaType::Bool:
            result = sqlite3_bind_int(statement, position, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::UShort:
            result = sqlite3_bind_int64(statement, position, value.toLongLong());
            break;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            // As the driver does: a value past the signed range is stored as text.
            if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) {
                // For example 9223372036854775808, one past the largest qint64, is stored as these
                // digits. The string dies with this block, hence SQLITE_TRANSIENT, which makes
                // SQLite copy it.
                const QString text = value.toString();
                result = sqlite3_bind_text16(statement, position, text.utf16(), int(text.size() * sizeof(char16_t)),
                                             SQLITE_TRANSIENT);
            } else {
                result = sqlite3_bind_int64(statement, position, value.toLongLong());
            }
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            result = sqlite3_bind_blob(statement, position, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QString text = value.toString();
            result = sqlite3_bind_text16(statement, position, text.utf16(), int(text.size() * sizeof(char16_t)),
                                         SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (result != SQLITE_OK) {
        // The statement stays in the cache, so bindings already made are dropped; otherwise it
        // would keep pointers into texts bound with SQLITE_STATIC.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        fail();
    }
}

// Bindings are cleared separately because a reset alone keeps them. The returned count belongs to
// the latest INSERT, UPDATE or DELETE on the connection, so it says nothing after a statement such
// as BEGIN.
int SqlSession::step(sqlite3_stmt *statement)
{
    const int result = sqlite3_step(statement);
    if (result != SQLITE_DONE && result != SQLITE_ROW) {
        // The error of the step, read before the reset may replace it.
        const QString message = QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(handle_)));
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        throw DatabaseError(message);
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return sqlite3_changes(handle_);
}

QSqlQuery &SqlSession::prepared(const QString &sql)
{
    auto found = statements_.find(sql);
    if (found != statements_.end()) {
        return *found->second;
    }
    auto query = std::make_unique<QSqlQuery>(database_);
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        throw DatabaseError(errorText(query->lastError()));
    }
    return *statements_.emplace(sql, std::move(query)).first->second;
}

QSqlQuery &SqlSession::run(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &query = prepared(sql);
    for (int i = 0; i < binds.size(); ++i) {
        query.bindValue(i, binds[i]);
    }
    if (!query.exec()) {
        const QString message = errorText(query.lastError());
        query.finish();
        throw DatabaseError(message);
    }
    return query;
}

// Leaves changes_ alone: a caller that writes rows through this has to report the table with
// markChanged() itself.
int SqlSession::execute(const QString &sql, const QVariantList &binds)
{
    sqlite3_stmt *prepared = statement(sql);
    for (int i = 0; i < binds.size(); ++i) {
        bind(prepared, i + 1, binds[i]);
    }
    return step(prepared);
}

std::optional<QVariantList> SqlSession::firstRow(const QString &sql, const QVariantList &binds)
{
    sqlite3_stmt *prepared = statement(sql);
    for (int i = 0; i < binds.size(); ++i) {
        bind(prepared, i + 1, binds[i]);
    }
    const int result = sqlite3_step(prepared);
    std::optional<QVariantList> row;
    if (result == SQLITE_ROW) {
        // The values are copied out before the reset below, which invalidates SQLite's column
        // pointers. Only one step is made, so further rows are not fetched.
        row.emplace();
        const int columns = sqlite3_column_count(prepared);
        row->reserve(columns);
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(prepared, i)) {
            case SQLITE_INTEGER:
                row->append(QVariant(qint64(sqlite3_column_int64(prepared, i))));
                break;
            case SQLITE_FLOAT:
                row->append(QVariant(sqlite3_column_double(prepared, i)));
                break;
            case SQLITE_TEXT:
                // The size comes in bytes while fromUtf16 wants code units: 6 bytes are 3 units.
                row->append(QVariant(QString::fromUtf16(static_cast<const char16_t *>(sqlite3_column_text16(prepared, i)),
                                                        sqlite3_column_bytes16(prepared, i) / qsizetype(sizeof(char16_t)))));
                break;
            case SQLITE_BLOB:
                row->append(QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(prepared, i)),
                                                sqlite3_column_bytes(prepared, i))));
                break;
            default:
                row->append(QVariant());
                break;
            }
        }
    } else if (result != SQLITE_DONE) {
        const QString message = QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(handle_)));
        sqlite3_reset(prepared);
        sqlite3_clear_bindings(prepared);
        throw DatabaseError(message);
    }
    sqlite3_reset(prepared);
    sqlite3_clear_bindings(prepared);
    return row;
}

QVariant SqlSession::scalar(const QString &sql, const QVariantList &binds)
{
    QSqlQuery &query = run(sql, binds);
    QVariant value;
    if (query.next()) {
        value = query.value(0);
    }
    query.finish();
    return value;
}

// perRow must not run the same SQL text through forEachRow or scalar, since prepared() would hand
// it the very query being read. If it throws, the query is finished first so that the read does
// not stay open.
void SqlSession::forEachRow(const QString &sql, const QVariantList &binds,
                            const std::function<void(const QSqlQuery &)> &perRow)
{
    QSqlQuery &query = run(sql, binds);
    try {
        while (query.next()) {
            perRow(query);
        }
    } catch (...) {
        query.finish();
        throw;
    }
    // next() returns false both at the end and on failure, so the error tells which it was; it is
    // copied before finish() can replace it.
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid()) {
        throw DatabaseError(errorText(error));
    }
}

// `sql` is called only on a miss. The column mask can stand for the text because columnValuesOf
// lists present columns in one fixed order, so equal masks mean the same placeholders in the same
// order.
sqlite3_stmt *SqlSession::writeStatement(const WriteKey &key, const std::function<QString()> &sql)
{
    auto found = writes_.find(key);
    if (found != writes_.end()) {
        return found->second;
    }
    sqlite3_stmt *prepared = statement(sql());
    writes_.emplace(key, prepared);
    return prepared;
}

// The values come first and the condition follows: with two assignments and `uuid = ?`, the uuid
// is bound at position 3.
int SqlSession::runWrite(sqlite3_stmt *statement, const ColumnValues &values, const QVariantList &binds)
{
    int position = 1;
    for (const ColumnValue &entry : values.entries) {
        bind(statement, position++, entry.value);
    }
    for (const QVariant &value : binds) {
        bind(statement, position++, value);
    }
    return step(statement);
}

void SqlSession::insertValues(const TableInfo &table, const ColumnValues &values, const Describe &describe)
{
    checkWrite(table, values, /*inserting=*/true, describe);
    sqlite3_stmt *query = writeStatement({table.id, WriteKind::insert, values.mask(), {}}, [&] {
        QString sql = QStringLiteral("INSERT INTO ") + quoted(QLatin1String(table.name));
        if (values.isEmpty()) {
            return sql + QStringLiteral(" DEFAULT VALUES");
        }
        QStringList names;
        QStringList marks;
        for (const ColumnValue &entry : values.entries) {
            names << quoted(columnSqlName(table, entry.column));
            marks << QStringLiteral("?");
        }
        return sql + QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
            + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    });
    if (runWrite(query, values) > 0) {
        markChanged(table.id);
    }
}

int SqlSession::updateValues(const TableInfo &table, const ColumnValues &values, const Describe &describe,
                             const QString &where, const QVariantList &binds)
{
    checkWrite(table, values, /*inserting=*/false, describe);
    if (values.isEmpty()) {
        return 0;
    }
    // The condition is part of the key, so varying values belong in `binds`; written into `where`,
    // each new value would add another cached statement.
    sqlite3_stmt *query = writeStatement({table.id, WriteKind::update, values.mask(), where}, [&] {
        QStringList assignments;
        for (const ColumnValue &entry : values.entries) {
            assignments << quoted(columnSqlName(table, entry.column)) + QStringLiteral(" = ?");
        }
        return QStringLiteral("UPDATE ") + quoted(QLatin1String(table.name)) + QStringLiteral(" SET ")
            + assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + where;
    });
    const int changed = runWrite(query, values, binds);
    if (changed > 0) {
        markChanged(table.id);
    }
    return changed;
}

void SqlSession::upsertValues(const TableInfo &table, const ColumnValues &values, const Describe &describe)
{
    checkWrite(table, values, /*inserting=*/true, describe);
    sqlite3_stmt *query = writeStatement({table.id, WriteKind::upsert, values.mask(), {}}, [&] {
        QStringList names;
        QStringList marks;
        QStringList updates;
        for (const ColumnValue &entry : values.entries) {
            const QString name = quoted(columnSqlName(table, entry.column));
            names << name;
            marks << QStringLiteral("?");
            // The key and rowid are inserted but not overwritten on a conflict. With key uuid and
            // the values uuid and name, only "name" = excluded."name" remains; excluded is the row
            // that was to be inserted, so no value is bound twice.
            if (entry.column != kRowidColumn && columnSqlName(table, entry.column) != QLatin1String(table.primaryKey)) {
                updates << name + QStringLiteral(" = excluded.") + name;
            }
        }
        QString sql = QStringLiteral("INSERT INTO ") + quoted(QLatin1String(table.name)) + QStringLiteral(" (")
            + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", "))
            + QStringLiteral(") ON CONFLICT (") + quoted(QLatin1String(table.primaryKey)) + QLatin1Char(')');
        // With nothing left to update, a conflict changes no row, the count is 0 and the table is
        // not marked.
        return sql + (updates.isEmpty() ? QStringLiteral(" DO NOTHING")
                                        : QStringLiteral(" DO UPDATE SET ") + updates.join(QStringLiteral(", ")));
    });
    if (runWrite(query, values) > 0) {
        markChanged(table.id);
    }
}

// The state changes only after BEGIN has succeeded, so a failure leaves the depth at 0. The
// snapshot lets rollback() drop the marks made since.
void SqlSession::begin()
{
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    changesBeforeTransaction_ = changes_;
    transactionDepth_ = 1;
}

// If COMMIT throws, the depth is still 1 and transaction() goes on to rollback().
void SqlSession::commit()
{
    execute(QStringLiteral("COMMIT"));
    transactionDepth_ = 0;
}

// Runs while another exception is being handled, so a failing ROLLBACK is swallowed and the
// original error reaches the caller.
void SqlSession::rollback()
{
    transactionDepth_ = 0;
    changes_ = changesBeforeTransaction_;
    try {
        execute(QStringLiteral("ROLLBACK"));
    } catch (const DatabaseError &) {
        // SQLite may already have rolled the transaction back on its own.
    }
}

void SqlSession::markChanged(TableId table)
{
    changes_ |= tableBit(table);
}

// Hands over the marks and clears them together. Inside a transaction, a later rollback() would
// bring back marks from before it that were already taken.
TableMask SqlSession::takeChanges()
{
    return std::exchange(changes_, 0);
}

} // namespace corvane
