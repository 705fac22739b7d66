/*
 * Gives tables of the local database plain structs that SqlSession::select can fill generically:
 * it finds the columns through the static table() and builds each value with the static read().
 * The fields() tuple is the base of equality, text form and hashing, so a member left out of it
 * would be ignored by ==, and toString() would put the wrong labels on the values after it. Adding
 * a column means changing the members, fields(), read() and the table description together, in one
 * order.
 */
#pragma once

// The row types of the local database: one plain value per table row, fields in column
// order. A field of a column that allows NULL is optional. Rows are made only by reading a
// result row (read()); compare them with ==, print them with toString().

#include "data/local/sync_status.h"
#include "data/local/tables.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <tuple>

namespace corvane {

struct Product {
    QString uuid;
    std::optional<qint64> serverId;
    QString name;
    std::optional<QString> sku;
    // The defaults here and in the other rows do not survive read(), which supplies a value for
    // every member.
    double price = 0.0;
    bool isActive = true;
    std::optional<QString> thumbnailUrl;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    QDateTime updatedAtLocal;
    SyncStatus syncStatus;
    // SqlSession::select returns rows with this set like any other; leaving them out is up to the
    // SQL of the caller.
    std::optional<QDateTime> deletedAt;
    std::optional<QString> conflictData;

    // std::tie holds references to the members, not copies, so the tuple must not outlive the row
    // it came from.
    auto fields() const
    {
        return std::tie(uuid, serverId, name, sku, price, isActive, thumbnailUrl, createdAt, updatedAt,
                        updatedAtLocal, syncStatus, deletedAt, conflictData);
    }
    // Tuples compare entry by entry: doubles exactly, so prices of 0.1 + 0.2 and 0.3 differ, and
    // an empty optional equals only another empty one.
    bool operator==(const Product &other) const { return fields() == other.fields(); }
    QString toString() const;
    static const TableInfo &table() { return productsTable(); }
    static Product read(const SqlRow &row);
};

// Like Product, this row has no qHash below, so using it as a QHash key or in a QSet would need
// one added over fields().
struct SyncCursor {
    QString resource;
    std::optional<QString> cursor;
    std::optional<QDateTime> lastSyncedAt;

    auto fields() const { return std::tie(resource, cursor, lastSyncedAt); }
    bool operator==(const SyncCursor &other) const { return fields() == other.fields(); }
    QString toString() const;
    static const TableInfo &table() { return syncCursorsTable(); }
    static SyncCursor read(const SqlRow &row);
};

struct OrderRow {
    QString uuid;
    std::optional<qint64> serverId;
    std::optional<QString> referenceNo;
    QString type;
    QString status;
    QString currency;
    double subtotal = 0.0;
    double discount = 0.0;
    double taxTotal = 0.0;
    double total = 0.0;
    QDateTime orderDate;
    std::optional<qint64> branchId;
    std::optional<qint64> customerId;
    std::optional<QString> customerUuid;
    std::optional<QString> customerName;
    QDateTime updatedAtLocal;
    SyncStatus syncStatus;
    std::optional<QDateTime> deletedAt;

    auto fields() const
    {
        // Eighteen entries, matching positions 0 to 17 in OrderRow::read(); inserting one in the
        // middle shifts every later position there as well.
        return std::tie(uuid, serverId, referenceNo, type, status, currency, subtotal, discount, taxTotal, total,
                        orderDate, branchId, customerId, customerUuid, customerName, updatedAtLocal, syncStatus,
                        deletedAt);
    }
    bool operator==(const OrderRow &other) const { return fields() == other.fields(); }
    QString toString() const;
    static const TableInfo &table() { return ordersTable(); }
    static OrderRow read(const SqlRow &row);
};

struct OrderItemRow {
    QString uuid;
    QString orderUuid;
    // productUuid and name are separate optionals, so code that shows an item has to cope with
    // either or both being empty.
    std::optional<QString> productUuid;
    std::optional<QString> name;
    double quantity = 1.0;
    double unitPrice = 0.0;
    double tax = 0.0;
    double total = 0.0;

    auto fields() const { return std::tie(uuid, orderUuid, productUuid, name, quantity, unitPrice, tax, total); }
    bool operator==(const OrderItemRow &other) const { return fields() == other.fields(); }
    QString toString() const;
    static const TableInfo &table() { return orderItemsTable(); }
    static OrderItemRow read(const SqlRow &row);
};

struct PaymentRow {
    QString uuid;
    QString orderUuid;
    QString method;
    double amount = 0.0;
    QString currency;

    auto fields() const { return std::tie(uuid, orderUuid, method, amount, currency); }
    bool operator==(const PaymentRow &other) const { return fields() == other.fields(); }
    QString toString() const;
    static const TableInfo &table() { return paymentsTable(); }
    static PaymentRow read(const SqlRow &row);
};

struct CustomerRow {
    QString uuid;
    std::optional<qint64> serverId;
    QString name;
    std::optional<QString> phone;
    std::optional<QString> phoneCountryIsoCode;
    std::optional<QString> address;
    QDateTime updatedAtLocal;
    SyncStatus syncStatus;
    std::optional<QDateTime> deletedAt;

    auto fields() const
    {
        return std::tie(uuid, serverId, name, phone, phoneCountryIsoCode, address, updatedAtLocal, syncStatus,
                        deletedAt);
    }
    bool operator==(const CustomerRow &other) const { return fields() == other.fields(); }
    QString toString() const;
    static const TableInfo &table() { return customersTable(); }
    static CustomerRow read(const SqlRow &row);
};

struct CashMovementRow {
    QString uuid;
    std::optional<qint64> serverId;
    QString direction;
    QString reason;
    double amount = 0.0;
    QString currency;
    std::optional<QString> reference;
    std::optional<QString> notes;
    QDateTime occurredAt;
    std::optional<qint64> branchId;
    QDateTime updatedAtLocal;
    SyncStatus syncStatus;
    std::optional<QDateTime> deletedAt;

    auto fields() const
    {
        return std::tie(uuid, serverId, direction, reason, amount, currency, reference, notes, occurredAt, branchId,
                        updatedAtLocal, syncStatus, deletedAt);
    }
    bool operator==(const CashMovementRow &other) const { return fields() == other.fields(); }
    QString toString() const;
    static const TableInfo &table() { return cashMovementsTable(); }
    static CashMovementRow read(const SqlRow &row);
};

// Hashes consistent with ==, combining every field in column order.
size_t qHash(const OrderRow &row, size_t seed = 0);
// The hash functions share the namespace of the rows, so QHash finds them by argument-dependent
// lookup; the default seed allows calls with one argument.
size_t qHash(const OrderItemRow &row, size_t seed = 0);
size_t qHash(const PaymentRow &row, size_t seed = 0);
size_t qHash(const CustomerRow &row, size_t seed = 0);
size_t qHash(const CashMovementRow &row, size_t seed = 0);

} // namespace corvane
