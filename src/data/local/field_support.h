#pragma once

// Shared machinery of the row and companion types: each exposes its fields as a tuple in
// column order (fields()), and these helpers give the text form, the hash and the column
// values of such a tuple.

#include "data/local/tables.h"
#include "data/local/value.h"

#include <QHash>

#include <tuple>

namespace corvane::detail {

template <class Tuple>
QString describeFields(const char *typeName, const TableInfo &table, const Tuple &fields,
                       const QString &trailing = {})
{
    QString text = QLatin1String(typeName) + QLatin1Char('(');
    size_t i = 0;
    std::apply(
        [&](const auto &...field) {
            ((text += (i ? QStringLiteral(", ") : QString()) + QLatin1String(table.columns[i].field)
                  + QStringLiteral(": ") + valueText(field),
              ++i),
             ...);
        },
        fields);
    return text + trailing + QLatin1Char(')');
}

inline size_t combineHash(size_t seed, size_t h)
{
    return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

template <class T>
size_t hashOne(const T &v)
{
    using ::qHash;
    return qHash(v);
}

template <class T>
size_t hashOne(const std::optional<T> &v)
{
    return v ? combineHash(1, hashOne(*v)) : 0;
}

template <class Tuple>
size_t hashFields(const Tuple &fields, size_t seed)
{
    std::apply([&](const auto &...field) { ((seed = combineHash(seed, hashOne(field))), ...); }, fields);
    return seed;
}

// The present values of a companion's fields by column position, "rowid" last.
template <class Tuple>
ColumnValues columnValuesOf(const TableInfo & /*table*/, const Tuple &fields, const Value<qint64> &rowid)
{
    ColumnValues values;
    values.entries.reserve(std::tuple_size_v<Tuple> + 1);
    size_t i = 0;
    std::apply(
        [&](const auto &...field) {
            (
                [&] {
                    if (field.present()) {
                        values.entries.push_back(ColumnValue{static_cast<int>(i), sqlValue(field.value())});
                    }
                    ++i;
                }(),
                ...);
        },
        fields);
    if (rowid.present()) {
        values.entries.push_back(ColumnValue{kRowidColumn, sqlValue(rowid.value())});
    }
    return values;
}

} // namespace corvane::detail
