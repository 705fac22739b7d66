#pragma once

// The seven tables of the local database: their columns in order (names, types, NULL rules,
// defaults, constraints), the exact CREATE and ALTER statements, the checks made before a
// write, and the reading of a result row by column name.

#include "core/async_value.h"
#include "data/local/sync_status.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace corvane {

enum class TableId : quint32 {
    products = 1u << 0,
    syncCursors = 1u << 1,
    orders = 1u << 2,
    orderItems = 1u << 3,
    payments = 1u << 4,
    customers = 1u << 5,
    cashMovements = 1u << 6,
};

// A set of tables as a bit mask of TableId values (change notifications).
using TableMask = quint32;
constexpr TableMask tableBit(TableId id)
{
    return static_cast<TableMask>(id);
}

enum class ColumnType {
    text,
    integer,
    real,
    boolean,
    dateTime,
    syncStatus,
};

struct ColumnInfo {
    const char *name;  // SQL name
    const char *field; // field name of rows and companions
    ColumnType type;
    bool nullable;
    const char *defaultSql = nullptr; // SQL literal of the default, or none
    const char *constraint = nullptr; // column constraint text, or none
    bool currency = false;            // exactly three characters (checked before a write)

    // Neither a default nor NULL allowed: an insert must give it.
    bool required() const { return !nullable && defaultSql == nullptr; }
    QString sqlType() const;
};

struct TableInfo {
    TableId id;
    const char *name; // SQL name
    std::vector<ColumnInfo> columns;
    const char *primaryKey;

    // Position of the column named `sqlName`, or -1.
    int indexOf(const QString &sqlName) const;
};

const TableInfo &productsTable();
const TableInfo &syncCursorsTable();
const TableInfo &ordersTable();
const TableInfo &orderItemsTable();
const TableInfo &paymentsTable();
const TableInfo &customersTable();
const TableInfo &cashMovementsTable();
// The schema's tables in creation order (orders before the two tables that reference it).
const std::vector<const TableInfo *> &schemaTables();

// "CREATE TABLE IF NOT EXISTS "t" (<columns>, PRIMARY KEY ("k"));"
QString createTableStatement(const TableInfo &table);
// "ALTER TABLE "t" ADD COLUMN <definition>;"
QString addColumnStatement(const TableInfo &table, const char *column);
// "\"name\" TYPE NULL|NOT NULL[ DEFAULT x][ constraint]"
QString columnDefinition(const ColumnInfo &column);

// The columns one write gives, by SQL name in column order, "rowid" last when present.
struct ColumnValues {
    std::vector<std::pair<QString, QVariant>> entries;
    bool isEmpty() const { return entries.empty(); }
};

// A write refused by the checks before it reached SQLite.
class InvalidDataError : public Error {
public:
    using Error::Error;
};

// A failure reported by SQLite or the driver.
class DatabaseError : public Error {
public:
    using Error::Error;
};

// The checks before a write: NULL in a NOT NULL column, currency length, required columns on
// insert (except sync_status). Throws InvalidDataError "Sorry, <text> cannot be used for that
// because: \n• field: reason\n..." when any fails.
void checkWrite(const TableInfo &table, const ColumnValues &values, bool inserting, const QString &valuesText);

// One result row read by column name (optionally under "prefix.").
class SqlRow {
public:
    // Where each column of `table` sits in the result; -1 when the result lacks it.
    static std::vector<int> columnIndex(const QSqlQuery &query, const TableInfo &table, const QString &prefix = {});
    SqlRow(const QSqlQuery &query, const std::vector<int> &index, const TableInfo &table)
        : query_(query), index_(index), table_(table)
    {
    }

    QString text(int column) const;
    std::optional<QString> optText(int column) const;
    qint64 integer(int column) const;
    std::optional<qint64> optInteger(int column) const;
    double real(int column) const;
    bool boolean(int column) const;
    QDateTime dateTime(int column) const;
    std::optional<QDateTime> optDateTime(int column) const;
    SyncStatus syncStatus(int column) const;

private:
    QVariant raw(int column) const;
    QVariant required(int column) const;

    const QSqlQuery &query_;
    const std::vector<int> &index_;
    const TableInfo &table_;
};

} // namespace corvane
