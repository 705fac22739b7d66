/*
 * Builds the text paths by which the book of open writes knows orders and tables, from a bare key
 * or from a cloud record.
 */
#include "data/orders/order_writes.h"

#include <algorithm>

namespace corvane {

namespace orders {

QString orderPath(const QString &key)
{
    return QStringLiteral("orders/") + key;
}

// {"id": 7, "reference_no": "A7"} gives "orders/7", then "orders/A7"; equal texts give one path.
std::vector<QString> orderPaths(const Json &order)
{
    std::vector<QString> paths;
    for (const char *name : {"id", "reference_no"}) {
        const Json *value = jsonValue(order, name);
        if (value && (value->is_string() || value->is_number())) {
            const QString key = jsonText(*value);
            if (!key.isEmpty() && std::find(paths.begin(), paths.end(), orderPath(key)) == paths.end()) {
                paths.push_back(orderPath(key));
            }
        }
    }
    return paths;
}

} // namespace orders

namespace tables {

QString tablePath(qint64 tableId)
{
    return QStringLiteral("tables/%1").arg(tableId);
}

// "table_id" is read only when there is no "table" map with an id.
std::optional<qint64> tableOfOrder(const Json &order)
{
    const Json *table = jsonValue(order, "table");
    if (table && table->is_object()) {
        if (const Json *id = jsonValue(*table, "id")) {
            return jsonWhole(*id);
        }
    }
    const Json *tableId = jsonValue(order, "table_id");
    return tableId ? jsonWhole(*tableId) : std::nullopt;
}

} // namespace tables

} // namespace corvane
