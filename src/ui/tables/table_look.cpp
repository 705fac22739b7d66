/*
 * Turns the tables map and its records into what the table screens show: colours, icon names,
 * floor groups, legend entries, the picker's record and a card's height. The functions keep no
 * state and work from their arguments alone, so they can be called in any order. Missing or oddly
 * typed fields lead to a fallback value, so one incomplete record does not stop the rest of the
 * plan from being shown.
 */
#include "ui/tables/table_look.h"

#include "ui/format/display.h"

#include <algorithm>

namespace corvane {

namespace {
constexpr int kCardBaseHeight = 112;
constexpr int kBaseFontPixels = 14;
constexpr int kLargestFontPixels = 22;
} // namespace

QColor tableStatusColour(const Json &status)
{
    // A colour that cannot be read as hex does not end the search; the status id below still
    // decides.
    if (const Json *colour = jsonValue(status, "color")) {
        if (const auto read = hexColor(*colour)) {
            return *read;
        }
    }
    const Json *idValue = jsonValue(status, "id");
    // An id that is not a string counts as empty and so ends at the grey at the bottom.
    const QString id = idValue && idValue->is_string() ? jsonText(*idValue) : QString();
    if (id == QLatin1String("available")) {
        return tableColours::available;
    }
    if (id == QLatin1String("occupied")) {
        return tableColours::occupied;
    }
    if (id == QLatin1String("reserved")) {
        return tableColours::reserved;
    }
    if (id == QLatin1String("cleaning")) {
        return tableColours::cleaning;
    }
    if (id == QLatin1String("merged")) {
        return tableColours::merged;
    }
    return tableColours::unknown;
}

QString tableShapeIcon(const Json &shape)
{
    // The keyed lookup is made on an object only; a plain text shape is taken as it is.
    const Json &text = shape.is_object() ? shape.value("id", Json()) : shape;
    return text.is_string() && text.get<std::string>() == "circle" ? QStringLiteral("table_bar")
                                                                    : QStringLiteral("table_restaurant");
}

std::vector<FloorGroup> tableFloorGroups(const Json &tablesMap)
{
    std::vector<FloorGroup> groups;
    const Json *tables = jsonValue(tablesMap, "tables");
    if (!tables || !tables->is_array()) {
        return groups;
    }
    for (const Json &table : *tables) {
        if (!table.is_object()) {
            continue;
        }
        QString name = QStringLiteral("Floor");
        if (const Json *floor = jsonValue(table, "floor"); floor && floor->is_object()) {
            if (const Json *floorName = jsonValue(*floor, "name")) {
                name = jsonText(*floorName);
            }
        }
        // Groups are matched by name, so two floors with the same name share one group. Tables on
        // floors A, B, A give A with two tables and then B with one.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const FloorGroup &g) { return g.name == name; });
        if (group == groups.end()) {
            groups.push_back(FloorGroup{name, {}});
            group = std::prev(groups.end());
        }
        group->tables.push_back(table);
    }
    return groups;
}

std::vector<Json> tableLegend(const Json &tablesMap)
{
    std::vector<Json> legend;
    const Json *filters = jsonValue(tablesMap, "filters");
    const Json *statuses = filters ? jsonValue(*filters, "statuses") : nullptr;
    if (statuses && statuses->is_array()) {
        for (const Json &status : *statuses) {
            if (status.is_object()) {
                legend.push_back(status);
            }
        }
    }
    return legend;
}

bool isTableOccupied(const Json &table)
{
    // An order object is enough, whatever the status says. Without one, a table being cleaned
    // counts as free.
    if (const Json *order = jsonValue(table, "order"); order && order->is_object()) {
        return true;
    }
    const Json *status = jsonValue(table, "status");
    const QString id = status ? jsonTextOf(*status, "id") : QString();
    return id == QLatin1String("occupied") || id == QLatin1String("merged") || id == QLatin1String("reserved");
}

Json pickedTable(const Json &table)
{
    const auto nameOf = [&table](const char *key) -> Json {
        const Json *object = jsonValue(table, key);
        const Json *name = object && object->is_object() ? jsonValue(*object, "name") : nullptr;
        // The name goes out as text even when the record holds another type.
        return name ? Json(jsonText(*name).toStdString()) : Json();
    };
    return Json{{"id", table.value("id", Json())},
                {"name", table.value("name", Json())},
                {"floor", nameOf("floor")},
                {"zone", nameOf("zone")}};
}

qint64 tableIdOf(const Json &table)
{
    // Records without a whole-number id all answer 0, so 0 does not identify a table.
    const Json *id = jsonValue(table, "id");
    return id ? jsonWhole(*id).value_or(0) : 0;
}

int tableCardHeight(int fontPixelSize)
{
    // Multiplying before dividing keeps the whole-number result exact to the pixel: a 20-pixel
    // font gives 112 * 20 / 14 = 160, and a 30-pixel font is held at 22 and gives 176.
    const int scaled = std::clamp(fontPixelSize, kBaseFontPixels, kLargestFontPixels);
    return kCardBaseHeight * scaled / kBaseFontPixels;
}

} // namespace corvane
