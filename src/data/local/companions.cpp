/*
 * Builds companions for inserts and turns a filled companion into column values or into text. Each
 * insert() starts from a companion with all fields absent and moves its arguments in, so the
 * caller can still set further fields on the result before using it. columns() and toString() both
 * go through the two templates below, which ask a type for its table(), its fields() tuple and its
 * rowid. A field missing from fields() therefore reaches neither result. No state is shared
 * between calls.
 */
#include "data/local/companions.h"

#include "data/local/field_support.h"

namespace corvane {

namespace {

// Here rowid is handed over as ready-made closing text, because fields() leaves it out. The name
// is a literal given by each toString(), so renaming a struct means changing that literal too.
template <class C>
QString companionText(const char *name, const C &c)
{
    return detail::describeFields(name, C::table(), c.fields(), QStringLiteral(", rowid: ") + valueText(c.rowid));
}

// The tuple from fields() carries no column names, so its values can be matched to the table
// description only by position.
template <class C>
ColumnValues companionColumns(const C &c)
{
    return detail::columnValuesOf(C::table(), c.fields(), c.rowid);
}

} // namespace

// Only these four fields become present. The others, price and isActive among them, stay absent
// and so fall to the column defaults unless the caller sets them.
ProductsCompanion ProductsCompanion::insert(QString uuid, QString name, QDateTime updatedAtLocal, SyncStatus syncStatus)
{
    ProductsCompanion c;
    c.uuid = std::move(uuid);
    c.name = std::move(name);
    c.updatedAtLocal = std::move(updatedAtLocal);
    c.syncStatus = syncStatus;
    return c;
}

ColumnValues ProductsCompanion::columns() const
{
    return companionColumns(*this);
}

QString ProductsCompanion::toString() const
{
    return companionText("ProductsCompanion", *this);
}

SyncCursorsCompanion SyncCursorsCompanion::insert(QString resource)
{
    SyncCursorsCompanion c;
    c.resource = std::move(resource);
    return c;
}

ColumnValues SyncCursorsCompanion::columns() const
{
    return companionColumns(*this);
}

QString SyncCursorsCompanion::toString() const
{
    return companionText("SyncCursorsCompanion", *this);
}

// The two date-times sit side by side with the same type: a call that swaps them still compiles
// and stores each in the other's column.
OrdersCompanion OrdersCompanion::insert(QString uuid, QDateTime orderDate, QDateTime updatedAtLocal,
                                        SyncStatus syncStatus)
{
    OrdersCompanion c;
    c.uuid = std::move(uuid);
    c.orderDate = std::move(orderDate);
    c.updatedAtLocal = std::move(updatedAtLocal);
    c.syncStatus = syncStatus;
    return c;
}

ColumnValues OrdersCompanion::columns() const
{
    return companionColumns(*this);
}

QString OrdersCompanion::toString() const
{
    return companionText("OrdersCompanion", *this);
}

// Both arguments are plain strings, so the compiler cannot catch a swap of the item's own uuid and
// its order's.
OrderItemsCompanion OrderItemsCompanion::insert(QString uuid, QString orderUuid)
{
    OrderItemsCompanion c;
    c.uuid = std::move(uuid);
    c.orderUuid = std::move(orderUuid);
    return c;
}

ColumnValues OrderItemsCompanion::columns() const
{
    return companionColumns(*this);
}

QString OrderItemsCompanion::toString() const
{
    return companionText("OrderItemsCompanion", *this);
}

PaymentsCompanion PaymentsCompanion::insert(QString uuid, QString orderUuid)
{
    PaymentsCompanion c;
    c.uuid = std::move(uuid);
    c.orderUuid = std::move(orderUuid);
    return c;
}

ColumnValues PaymentsCompanion::columns() const
{
    return companionColumns(*this);
}

QString PaymentsCompanion::toString() const
{
    return companionText("PaymentsCompanion", *this);
}

CustomersCompanion CustomersCompanion::insert(QString uuid, QString name, QDateTime updatedAtLocal,
                                              SyncStatus syncStatus)
{
    CustomersCompanion c;
    c.uuid = std::move(uuid);
    c.name = std::move(name);
    c.updatedAtLocal = std::move(updatedAtLocal);
    c.syncStatus = syncStatus;
    return c;
}

ColumnValues CustomersCompanion::columns() const
{
    return companionColumns(*this);
}

QString CustomersCompanion::toString() const
{
    return companionText("CustomersCompanion", *this);
}

// The amount is not among the arguments and stays absent in the result, so a caller that has one
// must set it afterwards.
CashMovementsCompanion CashMovementsCompanion::insert(QString uuid, QString direction, QString reason,
                                                      QDateTime occurredAt, QDateTime updatedAtLocal,
                                                      SyncStatus syncStatus)
{
    CashMovementsCompanion c;
    c.uuid = std::move(uuid);
    c.direction = std::move(direction);
    c.reason = std::move(reason);
    c.occurredAt = std::move(occurredAt);
    c.updatedAtLocal = std::move(updatedAtLocal);
    c.syncStatus = syncStatus;
    return c;
}

ColumnValues CashMovementsCompanion::columns() const
{
    return companionColumns(*this);
}

QString CashMovementsCompanion::toString() const
{
    return companionText("CashMovementsCompanion", *this);
}

} // namespace corvane
