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

#include <functional>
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

// The position that stands for "rowid" in a ColumnValue.
constexpr int kRowidColumn = -1;

// One column value of a write: the column's position in its table (or kRowidColumn) and the
// value in its SQL form.
struct ColumnValue {
    int column;
    QVariant value;
};

// The columns one write gives, in column order, "rowid" last when present.
struct ColumnValues {
    std::vector<ColumnValue> entries;
    bool isEmpty() const { return entries.empty(); }
    // The given columns as bits by position, rowid as the top bit: with the table and the kind
    // of write, it names the write's SQL text.
    quint64 mask() const;
};

// The SQL name of a column position of `table` ("rowid" for kRowidColumn).
QLatin1String columnSqlName(const TableInfo &table, int column);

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
// insert (except sync_status). Throws InvalidDataError "Sorry, <describe()> cannot be used for
// that because: \n• field: reason\n..." when any fails; `describe` (the text form of the
// written values) is called only then.
void checkWrite(const TableInfo &table, const ColumnValues &values, bool inserting,
                const std::function<QString()> &describe);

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
