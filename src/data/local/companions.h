/*
 * Holds one aggregate per table, used to say which columns a write touches and with what values.
 * In each struct, fields() ties the columns into a tuple and table() gives the description that
 * belongs to it; columns() and toString() are worked out from that pair plus rowid. A new column
 * therefore needs both a member and a place in fields(), in the order of the table description.
 * The structs must stay aggregates, without constructors or private members, or the
 * designated-initializer form stops compiling.
 */
#pragma once

// Companions: the column values of one insert or partial update of a table. Every field is a
// Value<...>: absent (left out of the write: the default on insert, unchanged on update) or
// present (for a column that allows NULL, possibly empty, which writes NULL). The insert()
// constructors take the columns an insert must give; the plain aggregate takes any subset,
// e.g. OrdersCompanion{.syncStatus = SyncStatus::synced}.

#include "data/local/sync_status.h"
#include "data/local/tables.h"
#include "data/local/value.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <tuple>

namespace corvane {

// Two layers with different meanings: the outer Value says whether the column is written at all,
// the inner optional whether NULL is written. For deletedAt, an absent Value leaves a stored date
// alone on update, while a present Value holding nullopt clears it.
template <class T>
using Nullable = Value<std::optional<T>>;

// Member order matters to callers: designated initializers must name members in declaration order,
// so moving a member can break code that sets several of them.
struct ProductsCompanion {
    Value<QString> uuid{};
    Nullable<qint64> serverId{};
    Value<QString> name{};
    Nullable<QString> sku{};
    Value<double> price{};
    Value<bool> isActive{};
    Nullable<QString> thumbnailUrl{};
    Nullable<QDateTime> createdAt{};
    Nullable<QDateTime> updatedAt{};
    Value<QDateTime> updatedAtLocal{};
    Value<SyncStatus> syncStatus{};
    Nullable<QDateTime> deletedAt{};
    Nullable<QString> conflictData{};
    // Kept out of fields() and passed on separately, since it is not one of the columns in the
    // tuple.
    Value<qint64> rowid{};

    static ProductsCompanion insert(QString uuid, QString name, QDateTime updatedAtLocal, SyncStatus syncStatus);
    // The tuple holds const references to the members, not copies, so it must not outlive the
    // companion it came from.
    auto fields() const
    {
        return std::tie(uuid, serverId, name, sku, price, isActive, thumbnailUrl, createdAt, updatedAt,
                        updatedAtLocal, syncStatus, deletedAt, conflictData);
    }
    // Compares every member, rowid included, so two companions with equal fields() can still be
    // unequal.
    bool operator==(const ProductsCompanion &) const = default;
    // Static so that the shared templates can reach the description through the type alone, as
    // C::table().
    static const TableInfo &table() { return productsTable(); }
    ColumnValues columns() const;
    QString toString() const;
};

// The resource is the one column insert() asks for. A cursor left absent is not the same as one
// set to nullopt: on update the first keeps the stored cursor, the second writes NULL over it.
struct SyncCursorsCompanion {
    Value<QString> resource{};
    Nullable<QString> cursor{};
    Nullable<QDateTime> lastSyncedAt{};
    Value<qint64> rowid{};

    static SyncCursorsCompanion insert(QString resource);
    auto fields() const { return std::tie(resource, cursor, lastSyncedAt); }
    bool operator==(const SyncCursorsCompanion &) const = default;
    static const TableInfo &table() { return syncCursorsTable(); }
    ColumnValues columns() const;
    QString toString() const;
};

// The amounts are independent fields and nothing here derives one from another: an update that
// sets only discount leaves the stored total as it was. The customer columns all allow NULL, so an
// order can be written without a customer.
struct OrdersCompanion {
    Value<QString> uuid{};
    Nullable<qint64> serverId{};
    Nullable<QString> referenceNo{};
    Value<QString> type{};
    Value<QString> status{};
    Value<QString> currency{};
    Value<double> subtotal{};
    Value<double> discount{};
    Value<double> taxTotal{};
    Value<double> total{};
    Value<QDateTime> orderDate{};
    Nullable<qint64> branchId{};
    Nullable<qint64> customerId{};
    Nullable<QString> customerUuid{};
    Nullable<QString> customerName{};
    Value<QDateTime> updatedAtLocal{};
    Value<SyncStatus> syncStatus{};
    Nullable<QDateTime> deletedAt{};
    Value<qint64> rowid{};

    static OrdersCompanion insert(QString uuid, QDateTime orderDate, QDateTime updatedAtLocal, SyncStatus syncStatus);
    // The order here is what ties a value to its column. Swapping two neighbours of the same type,
    // such as subtotal and discount, would compile and put each amount under the other's column.
    auto fields() const
    {
        return std::tie(uuid, serverId, referenceNo, type, status, currency, subtotal, discount, taxTotal, total,
                        orderDate, branchId, customerId, customerUuid, customerName, updatedAtLocal, syncStatus,
                        deletedAt);
    }
    bool operator==(const OrdersCompanion &) const = default;
    static const TableInfo &table() { return ordersTable(); }
    ColumnValues columns() const;
    QString toString() const;
};

// orderUuid cannot be NULL but productUuid and name can, so a line may exist without pointing at a
// product.
struct OrderItemsCompanion {
    Value<QString> uuid{};
    Value<QString> orderUuid{};
    Nullable<QString> productUuid{};
    Nullable<QString> name{};
    Value<double> quantity{};
    Value<double> unitPrice{};
    Value<double> tax{};
    Value<double> total{};
    Value<qint64> rowid{};

    static OrderItemsCompanion insert(QString uuid, QString orderUuid);
    auto fields() const { return std::tie(uuid, orderUuid, productUuid, name, quantity, unitPrice, tax, total); }
    bool operator==(const OrderItemsCompanion &) const = default;
    static const TableInfo &table() { return orderItemsTable(); }
    ColumnValues columns() const;
    QString toString() const;
};

// No column here is Nullable, so this type cannot express writing NULL: a field is either given a
// value or left out. insert() leaves method, amount and currency absent.
struct PaymentsCompanion {
    Value<QString> uuid{};
    Value<QString> orderUuid{};
    Value<QString> method{};
    Value<double> amount{};
    Value<QString> currency{};
    Value<qint64> rowid{};

    static PaymentsCompanion insert(QString uuid, QString orderUuid);
    auto fields() const { return std::tie(uuid, orderUuid, method, amount, currency); }
    bool operator==(const PaymentsCompanion &) const = default;
    static const TableInfo &table() { return paymentsTable(); }
    ColumnValues columns() const;
    QString toString() const;
};

// To clear a phone or address, set the field to a present nullopt; leaving it absent in an update
// keeps the stored text.
struct CustomersCompanion {
    Value<QString> uuid{};
    Nullable<qint64> serverId{};
    Value<QString> name{};
    Nullable<QString> phone{};
    Nullable<QString> phoneCountryIsoCode{};
    Nullable<QString> address{};
    Value<QDateTime> updatedAtLocal{};
    Value<SyncStatus> syncStatus{};
    Nullable<QDateTime> deletedAt{};
    Value<qint64> rowid{};

    static CustomersCompanion insert(QString uuid, QString name, QDateTime updatedAtLocal, SyncStatus syncStatus);
    auto fields() const
    {
        return std::tie(uuid, serverId, name, phone, phoneCountryIsoCode, address, updatedAtLocal, syncStatus,
                        deletedAt);
    }
    bool operator==(const CustomersCompanion &) const = default;
    static const TableInfo &table() { return customersTable(); }
    ColumnValues columns() const;
    QString toString() const;
};

// direction and reason are plain strings, so this type accepts any text in them and does not check
// it.
struct CashMovementsCompanion {
    Value<QString> uuid{};
    Nullable<qint64> serverId{};
    Value<QString> direction{};
    Value<QString> reason{};
    Value<double> amount{};
    Value<QString> currency{};
    Nullable<QString> reference{};
    Nullable<QString> notes{};
    Value<QDateTime> occurredAt{};
    Nullable<qint64> branchId{};
    Value<QDateTime> updatedAtLocal{};
    Value<SyncStatus> syncStatus{};
    Nullable<QDateTime> deletedAt{};
    Value<qint64> rowid{};

    // Three strings and then two date-times follow one another, so arguments in the wrong order
    // still compile.
    static CashMovementsCompanion insert(QString uuid, QString direction, QString reason, QDateTime occurredAt,
                                         QDateTime updatedAtLocal, SyncStatus syncStatus);
    auto fields() const
    {
        return std::tie(uuid, serverId, direction, reason, amount, currency, reference, notes, occurredAt, branchId,
                        updatedAtLocal, syncStatus, deletedAt);
    }
    bool operator==(const CashMovementsCompanion &) const = default;
    static const TableInfo &table() { return cashMovementsTable(); }
    ColumnValues columns() const;
    QString toString() const;
};

} // namespace corvane
