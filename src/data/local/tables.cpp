/*
 * Describes each table once as static data and derives the rest from it: the CREATE and ALTER
 * text, the checks before a write and the typed reading of result rows. A column's position in its
 * table's list is the key shared by all of these, so ColumnValue entries, mask bits and the SqlRow
 * readers must use positions from the same TableInfo. For a read, columnIndex first maps those
 * positions to places in the result, then an SqlRow fetches and converts single cells through raw
 * or required.
 */
#include "data/local/tables.h"

#include "data/local/date_time_text.h"
#include "data/local/value.h"

#include <QSqlRecord>

namespace corvane {

namespace {

using T = ColumnType;

// Deleting an order removes its items and payments with it, but SQLite acts on this only while
// foreign key enforcement is switched on for the connection.
const char *const kOrdersReference = "REFERENCES orders (uuid) ON DELETE CASCADE";
// Matches the 0 or 1 that sqlValue produces for a bool; another number is refused by SQLite
// itself, not by checkWrite.
const char *const kIsActiveCheck = "CHECK (\"is_active\" IN (0, 1))";

// checkWrite points at these four texts rather than copying them, so they must outlive the call.
const QString kNotNullable = QStringLiteral(
    "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.");
const QString kTooShort = QStringLiteral("Must at least be 3 characters long.");
const QString kTooLong = QStringLiteral("Must at most be 3 characters long.");
const QString kMissing = QStringLiteral("This value was required, but isn't present");
constexpr qsizetype kCurrencyLength = 3;

// The quotes let names such as "order_items" or "type" stand as identifiers whatever SQL keywords
// exist. A quote inside the name is not doubled, so this suits only fixed schema names.
QString quotedName(const char *name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

} // namespace

// Folds the column types into three SQL types: booleans share INTEGER with whole numbers, while
// date-times and sync states are kept as TEXT.
QString ColumnInfo::sqlType() const
{
    switch (type) {
    case T::integer:
    case T::boolean:
        return QStringLiteral("INTEGER");
    case T::real:
        return QStringLiteral("REAL");
    case T::text:
    case T::dateTime:
    case T::syncStatus:
        return QStringLiteral("TEXT");
    }
    // Reached only by a value outside the enum, since the switch covers each enumerator.
    return QStringLiteral("TEXT");
}

// A linear scan with an exact, case-sensitive comparison, so "UUID" does not find "uuid". The
// result is the position that ColumnValue and the SqlRow readers expect.
int TableInfo::indexOf(const QString &sqlName) const
{
    for (size_t i = 0; i < columns.size(); ++i) {
        if (sqlName == QLatin1String(columns[i].name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The function-local static is built on the first call and lives until the program ends, so
// references and pointers to it stay valid. Inserting a column in the middle shifts the later
// positions: sku is 3 here, and code holding that number would then read its neighbour. An insert
// must give uuid, name and updated_at_local, as price and is_active have defaults.
const TableInfo &productsTable()
{
    static const TableInfo table{TableId::products,
                                 "products",
                                 {
                                     {"uuid", "uuid", T::text, false},
                                     {"server_id", "serverId", T::integer, true},
                                     {"name", "name", T::text, false},
                                     {"sku", "sku", T::text, true},
                                     {"price", "price", T::real, false, "0.0"},
                                     {"is_active", "isActive", T::boolean, false, "1", kIsActiveCheck},
                                     {"thumbnail_url", "thumbnailUrl", T::text, true},
                                     {"created_at", "createdAt", T::dateTime, true},
                                     {"updated_at", "updatedAt", T::dateTime, true},
                                     {"updated_at_local", "updatedAtLocal", T::dateTime, false},
                                     {"sync_status", "syncStatus", T::syncStatus, false},
                                     {"deleted_at", "deletedAt", T::dateTime, true},
                                     {"conflict_data", "conflictData", T::text, true},
                                 },
                                 "uuid"};
    return table;
}

// The primary key is the resource name, so there is at most one cursor row for each resource. Only
// that name is required; the other two columns may stay NULL.
const TableInfo &syncCursorsTable()
{
    static const TableInfo table{TableId::syncCursors,
                                 "sync_cursors",
                                 {
                                     {"resource", "resource", T::text, false},
                                     {"cursor", "cursor", T::text, true},
                                     {"last_synced_at", "lastSyncedAt", T::dateTime, true},
                                 },
                                 "resource"};
    return table;
}

// Text defaults carry their own single quotes because they are pasted unchanged into the DDL. The
// nullptr in the currency row only fills the constraint slot so that the flag after it can be set.
// The customer columns have no REFERENCES clause, so deleting a customer leaves its orders
// untouched.
const TableInfo &ordersTable()
{
    static const TableInfo table{TableId::orders,
                                 "orders",
                                 {
                                     {"uuid", "uuid", T::text, false},
                                     {"server_id", "serverId", T::integer, true},
                                     {"reference_no", "referenceNo", T::text, true},
                                     {"type", "type", T::text, false, "'dine_in'"},
                                     {"status", "status", T::text, false, "'completed'"},
                                     {"currency", "currency", T::text, false, "'USD'", nullptr, true},
                                     {"subtotal", "subtotal", T::real, false, "0.0"},
                                     {"discount", "discount", T::real, false, "0.0"},
                                     {"tax_total", "taxTotal", T::real, false, "0.0"},
                                     {"total", "total", T::real, false, "0.0"},
                                     {"order_date", "orderDate", T::dateTime, false},
                                     {"branch_id", "branchId", T::integer, true},
                                     {"customer_id", "customerId", T::integer, true},
                                     {"customer_uuid", "customerUuid", T::text, true},
                                     {"customer_name", "customerName", T::text, true},
                                     {"updated_at_local", "updatedAtLocal", T::dateTime, false},
                                     {"sync_status", "syncStatus", T::syncStatus, false},
                                     {"deleted_at", "deletedAt", T::dateTime, true},
                                 },
                                 "uuid"};
    return table;
}

// Only order_uuid is tied to another table. product_uuid is plain nullable text, so a line remains
// when its product is deleted, and it carries its own name and unit price.
const TableInfo &orderItemsTable()
{
    static const TableInfo table{TableId::orderItems,
                                 "order_items",
                                 {
                                     {"uuid", "uuid", T::text, false},
                                     {"order_uuid", "orderUuid", T::text, false, nullptr, kOrdersReference},
                                     {"product_uuid", "productUuid", T::text, true},
                                     {"name", "name", T::text, true},
                                     {"quantity", "quantity", T::real, false, "1.0"},
                                     {"unit_price", "unitPrice", T::real, false, "0.0"},
                                     {"tax", "tax", T::real, false, "0.0"},
                                     {"total", "total", T::real, false, "0.0"},
                                 },
                                 "uuid"};
    return table;
}

// Like order items, payments have no sync_status or deleted_at of their own and hang on their
// order through order_uuid. An insert must give uuid and order_uuid; the other columns have
// defaults.
const TableInfo &paymentsTable()
{
    static const TableInfo table{TableId::payments,
                                 "payments",
                                 {
                                     {"uuid", "uuid", T::text, false},
                                     {"order_uuid", "orderUuid", T::text, false, nullptr, kOrdersReference},
                                     {"method", "method", T::text, false, "'cash'"},
                                     {"amount", "amount", T::real, false, "0.0"},
                                     {"currency", "currency", T::text, false, "'USD'", nullptr, true},
                                 },
                                 "uuid"};
    return table;
}

const TableInfo &customersTable()
{
    static const TableInfo table{TableId::customers,
                                 "customers",
                                 {
                                     {"uuid", "uuid", T::text, false},
                                     {"server_id", "serverId", T::integer, true},
                                     {"name", "name", T::text, false},
                                     {"phone", "phone", T::text, true},
                                     {"phone_country_iso_code", "phoneCountryIsoCode", T::text, true},
                                     {"address", "address", T::text, true},
                                     {"updated_at_local", "updatedAtLocal", T::dateTime, false},
                                     {"sync_status", "syncStatus", T::syncStatus, false},
                                     {"deleted_at", "deletedAt", T::dateTime, true},
                                 },
                                 "uuid"};
    return table;
}

// direction and reason have neither a default nor NULL, so an insert without them is refused,
// whereas one without amount passes and stores 0.0.
const TableInfo &cashMovementsTable()
{
    static const TableInfo table{TableId::cashMovements,
                                 "cash_movements",
                                 {
                                     {"uuid", "uuid", T::text, false},
                                     {"server_id", "serverId", T::integer, true},
                                     {"direction", "direction", T::text, false},
                                     {"reason", "reason", T::text, false},
                                     {"amount", "amount", T::real, false, "0.0"},
                                     {"currency", "currency", T::text, false, "'USD'", nullptr, true},
                                     {"reference", "reference", T::text, true},
                                     {"notes", "notes", T::text, true},
                                     {"occurred_at", "occurredAt", T::dateTime, false},
                                     {"branch_id", "branchId", T::integer, true},
                                     {"updated_at_local", "updatedAtLocal", T::dateTime, false},
                                     {"sync_status", "syncStatus", T::syncStatus, false},
                                     {"deleted_at", "deletedAt", T::dateTime, true},
                                 },
                                 "uuid"};
    return table;
}

// Holding plain pointers is sound because each accessor returns a static object that is never
// moved.
const std::vector<const TableInfo *> &schemaTables()
{
    static const std::vector<const TableInfo *> tables{
        &productsTable(), &syncCursorsTable(), &ordersTable(),       &orderItemsTable(),
        &paymentsTable(), &customersTable(),   &cashMovementsTable(),
    };
    return tables;
}

// For is_active this gives "is_active" INTEGER NOT NULL DEFAULT 1 CHECK ("is_active" IN (0, 1)).
// The default and the constraint are added as raw SQL, so they must already be valid there.
QString columnDefinition(const ColumnInfo &column)
{
    QString sql = quotedName(column.name) + QLatin1Char(' ') + column.sqlType()
        + (column.nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
    if (column.defaultSql) {
        sql += QStringLiteral(" DEFAULT ") + QLatin1String(column.defaultSql);
    }
    if (column.constraint) {
        sql += QLatin1Char(' ') + QLatin1String(column.constraint);
    }
    return sql;
}

// IF NOT EXISTS leaves an existing table exactly as it is, even when its columns differ from the
// list, so a column added to the list later reaches old databases only through addColumnStatement.
QString createTableStatement(const TableInfo &table)
{
    QStringList definitions;
    for (const auto &column : table.columns) {
        definitions << columnDefinition(column);
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quotedName(table.name) + QStringLiteral(" (")
        + definitions.join(QStringLiteral(", ")) + QStringLiteral(", PRIMARY KEY (") + quotedName(table.primaryKey)
        + QStringLiteral("));");
}

// Uses the column's current definition, so the column must already be in the table's list. SQLite
// refuses to add a NOT NULL column without a default to a table that holds rows: conflict_data can
// be added this way, updated_at_local cannot.
QString addColumnStatement(const TableInfo &table, const char *column)
{
    const int index = table.indexOf(QLatin1String(column));
    if (index < 0) {
        // Stops before the cast below, which would turn -1 into a huge index.
        throw std::logic_error("unknown column");
    }
    return QStringLiteral("ALTER TABLE ") + quotedName(table.name) + QStringLiteral(" ADD COLUMN ")
        + columnDefinition(table.columns[static_cast<size_t>(index)]) + QLatin1Char(';');
}

// Positions 0 and 2 give binary 101, which is 5, and rowid adds bit 63. The order of the entries
// does not affect the result. Column positions must stay below 63 to keep clear of the rowid bit;
// the widest table, orders, ends at 17.
quint64 ColumnValues::mask() const
{
    quint64 bits = 0;
    for (const ColumnValue &entry : entries) {
        // rowid needs its own branch because its position is -1, and shifting by a negative amount
        // is undefined.
        bits |= entry.column == kRowidColumn ? (quint64(1) << 63) : (quint64(1) << entry.column);
    }
    return bits;
}

// The result is a view of the static name, not a copy. Apart from kRowidColumn, the position must
// lie within the table, as it is not checked.
QLatin1String columnSqlName(const TableInfo &table, int column)
{
    return column == kRowidColumn ? QLatin1String("rowid") : QLatin1String(table.columns[static_cast<size_t>(column)].name);
}

// Walks the table's columns rather than the given entries, so omissions are noticed and the
// reasons come out in table order, with all failing columns reported together. With inserting
// false, an absent column is accepted, since an update leaves it unchanged.
void checkWrite(const TableInfo &table, const ColumnValues &values, bool inserting,
                const std::function<QString()> &describe)
{
    QString failures;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnInfo &column = table.columns[i];
        const QVariant *given = nullptr;
        for (const ColumnValue &entry : values.entries) {
            // The first entry for a position decides. A rowid entry matches no column, as i starts
            // at 0, so it passes unchecked.
            if (entry.column == static_cast<int>(i)) {
                given = &entry.value;
                break;
            }
        }
        const QString *failure = nullptr;
        if (given) {
            if (isSqlNull(*given)) {
                if (!column.nullable) {
                    failure = &kNotNullable;
                }
            } else if (column.currency) {
                // Reached only for a non-NULL value. The length counts UTF-16 units: "US" is too
                // short, "EURO" too long, and the letters themselves are not examined.
                const qsizetype length = given->toString().size();
                if (length < kCurrencyLength) {
                    failure = &kTooShort;
                } else if (length > kCurrencyLength) {
                    failure = &kTooLong;
                }
            }
        } else if (inserting && column.required() && column.type != ColumnType::syncStatus) {
            // An insert into products without name fails here, while one without price passes
            // because the column has a default. sync_status is let through, yet its column has no
            // default, so the row still needs a value by the time SQLite sees it.
            failure = &kMissing;
        }
        if (failure) {
            failures += QStringLiteral("• ") + QLatin1String(column.field) + QStringLiteral(": ") + *failure
                + QLatin1Char('\n');
        }
    }
    if (!failures.isEmpty()) {
        throw InvalidDataError(QStringLiteral("Sorry, ") + describe()
                               + QStringLiteral(" cannot be used for that because: \n") + failures);
    }
}

// Resolves names once per query so that reading each row needs only positions. With prefix "o",
// uuid is looked up as "o.uuid", so a joined query must name its result columns that way. SqlRow
// keeps a reference to the returned vector, which therefore has to outlive it.
std::vector<int> SqlRow::columnIndex(const QSqlQuery &query, const TableInfo &table, const QString &prefix)
{
    const QSqlRecord record = query.record();
    std::vector<int> index;
    index.reserve(table.columns.size());
    for (const auto &column : table.columns) {
        const QString name = prefix.isEmpty() ? QLatin1String(column.name)
                                              : prefix + QLatin1Char('.') + QLatin1String(column.name);
        index.push_back(record.indexOf(name));
    }
    return index;
}

// Reads the row the query currently stands on, so the same SqlRow follows the query as it
// advances. A column the result lacks yields an invalid variant, which isSqlNull treats like NULL.
QVariant SqlRow::raw(int column) const
{
    const int at = index_[static_cast<size_t>(column)];
    return at < 0 ? QVariant() : query_.value(at);
}

// Because raw gives NULL for an absent column too, this error can also mean that the query did not
// select the column.
QVariant SqlRow::required(int column) const
{
    QVariant v = raw(column);
    if (isSqlNull(v)) {
        throw DatabaseError(QStringLiteral("Column ") + QLatin1String(table_.columns[static_cast<size_t>(column)].name)
                            + QStringLiteral(" of ") + QLatin1String(table_.name) + QStringLiteral(" holds NULL"));
    }
    return v;
}

QString SqlRow::text(int column) const
{
    return required(column).toString();
}

// The optional readers turn both NULL and a column left out of the result into an empty optional,
// without an error.
std::optional<QString> SqlRow::optText(int column) const
{
    const QVariant v = raw(column);
    return isSqlNull(v) ? std::nullopt : std::optional<QString>(v.toString());
}

// toLongLong gives 0 for text that is not a number, so only NULL raises an error here.
qint64 SqlRow::integer(int column) const
{
    return required(column).toLongLong();
}

std::optional<qint64> SqlRow::optInteger(int column) const
{
    const QVariant v = raw(column);
    return isSqlNull(v) ? std::nullopt : std::optional<qint64>(v.toLongLong());
}

double SqlRow::real(int column) const
{
    return required(column).toDouble();
}

// Any non-zero number reads as true, not just 1.
bool SqlRow::boolean(int column) const
{
    return required(column).toLongLong() != 0;
}

QDateTime SqlRow::dateTime(int column) const
{
    return dateTimeFromSql(required(column).toString());
}

std::optional<QDateTime> SqlRow::optDateTime(int column) const
{
    const QVariant v = raw(column);
    return isSqlNull(v) ? std::nullopt : std::optional<QDateTime>(dateTimeFromSql(v.toString()));
}

// NULL throws, but an unknown text does not: fromWire answers synced for it.
SyncStatus SqlRow::syncStatus(int column) const
{
    return SyncStatusConverter::fromSql(required(column).toString());
}

} // namespace corvane
