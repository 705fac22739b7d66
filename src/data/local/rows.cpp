/*
 * Fills the row types from a result row and gives them their text form and hash. Each read() takes
 * values by column position and passes them to aggregate initialization, so position, struct
 * member and fields() entry must agree. toString() and qHash() work from fields() through the
 * shared helpers, so they follow that tuple without naming any member again.
 */
#include "data/local/rows.h"

#include "data/local/field_support.h"

namespace corvane {

using detail::describeFields;
using detail::hashFields;

// describeFields labels entry i of fields() with table().columns[i], so the table needs at least
// as many columns, in the same order.
QString Product::toString() const
{
    return describeFields("Product", table(), fields());
}

Product Product::read(const SqlRow &r)
{
    // Positions 0 to 12 fill the thirteen members in declaration order. Swapping two of one type,
    // such as createdAt at 7 and updatedAt at 8, would still compile and silently exchange their
    // values.
    return Product{r.text(0),        r.optInteger(1),    r.text(2),        r.optText(3),    r.real(4),
                   r.boolean(5),     r.optText(6),       r.optDateTime(7), r.optDateTime(8), r.dateTime(9),
                   r.syncStatus(10), r.optDateTime(11), r.optText(12)};
}

QString SyncCursor::toString() const
{
    return describeFields("SyncCursor", table(), fields());
}

SyncCursor SyncCursor::read(const SqlRow &r)
{
    return SyncCursor{r.text(0), r.optText(1), r.optDateTime(2)};
}

QString OrderRow::toString() const
{
    return describeFields("OrderRow", table(), fields());
}

OrderRow OrderRow::read(const SqlRow &r)
{
    // The amounts at 6 to 9 are all plain doubles, so only their order tells subtotal, discount,
    // taxTotal and total apart.
    return OrderRow{r.text(0),       r.optInteger(1),  r.optText(2),     r.text(3),        r.text(4),
                    r.text(5),       r.real(6),        r.real(7),        r.real(8),        r.real(9),
                    r.dateTime(10),  r.optInteger(11), r.optInteger(12), r.optText(13),    r.optText(14),
                    r.dateTime(15),  r.syncStatus(16), r.optDateTime(17)};
}

QString OrderItemRow::toString() const
{
    return describeFields("OrderItemRow", table(), fields());
}

OrderItemRow OrderItemRow::read(const SqlRow &r)
{
    return OrderItemRow{r.text(0), r.text(1), r.optText(2), r.optText(3), r.real(4), r.real(5), r.real(6), r.real(7)};
}

QString PaymentRow::toString() const
{
    return describeFields("PaymentRow", table(), fields());
}

PaymentRow PaymentRow::read(const SqlRow &r)
{
    return PaymentRow{r.text(0), r.text(1), r.text(2), r.real(3), r.text(4)};
}

QString CustomerRow::toString() const
{
    return describeFields("CustomerRow", table(), fields());
}

CustomerRow CustomerRow::read(const SqlRow &r)
{
    return CustomerRow{r.text(0),     r.optInteger(1), r.text(2),       r.optText(3),    r.optText(4),
                       r.optText(5),  r.dateTime(6),   r.syncStatus(7), r.optDateTime(8)};
}

QString CashMovementRow::toString() const
{
    return describeFields("CashMovementRow", table(), fields());
}

CashMovementRow CashMovementRow::read(const SqlRow &r)
{
    return CashMovementRow{r.text(0),       r.optInteger(1),  r.text(2),        r.text(3),       r.real(4),
                           r.text(5),       r.optText(6),     r.optText(7),     r.dateTime(8),   r.optInteger(9),
                           r.dateTime(10),  r.syncStatus(11), r.optDateTime(12)};
}

// Folds the field hashes into the seed one after another, so their order matters; an empty
// optional counts as 0, a present one as its own hash combined with 1.
size_t qHash(const OrderRow &row, size_t seed)
{
    return hashFields(row.fields(), seed);
}

size_t qHash(const OrderItemRow &row, size_t seed)
{
    return hashFields(row.fields(), seed);
}

size_t qHash(const PaymentRow &row, size_t seed)
{
    return hashFields(row.fields(), seed);
}

size_t qHash(const CustomerRow &row, size_t seed)
{
    return hashFields(row.fields(), seed);
}

size_t qHash(const CashMovementRow &row, size_t seed)
{
    return hashFields(row.fields(), seed);
}

} // namespace corvane
