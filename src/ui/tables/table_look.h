#pragma once

// How the tables screen, the table picker and the table detail read the tables viewer map and
// show a table: the status colour, the shape icon, the floor groups, the occupied test and the
// record the picker answers. Every key but a table's id may be absent and falls back.

#include "core/json.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

namespace tableColours {
inline const QColor available{0x2E, 0xCC, 0x71};
inline const QColor occupied{0xE7, 0x4C, 0x3C};
inline const QColor reserved{0xF1, 0xC4, 0x0F};
inline const QColor cleaning{0x03, 0xC3, 0xEC};
inline const QColor merged{0xF5, 0x7C, 0x00};
inline const QColor unknown{0x9E, 0x9E, 0x9E};
inline const QColor accent{0xF5, 0x7C, 0x00}; // selected chips, totals
inline const QColor loading{0x04, 0x3A, 0x63};
inline const QColor served{0x16, 0xA0, 0x85};
} // namespace tableColours

// A status record's colour: its `color` read as hex, else by its `id`, else grey.
QColor tableStatusColour(const Json &status);
// The icon name of a table shape: "circle" the round table, anything else the rectangular one.
// A shape may come as an object whose `id` is the text.
QString tableShapeIcon(const Json &shape);

// The tables of one floor, in the map's order.
struct FloorGroup {
    QString name;
    std::vector<Json> tables;
};
// The map's tables grouped by the text of `floor.name` ("Floor" when a table has no floor or the
// floor no name), groups in the order of their first table.
std::vector<FloorGroup> tableFloorGroups(const Json &tablesMap);
// The status records of the map's legend.
std::vector<Json> tableLegend(const Json &tablesMap);

// A table carries an order, or its status is occupied, merged or reserved.
bool isTableOccupied(const Json &table);
// What the picker answers for a table: exactly {id, name, floor, zone}, a missing source as null.
Json pickedTable(const Json &table);

// The whole-number id of a record (0 when it has none).
qint64 tableIdOf(const Json &table);

// A card's height for a font of `fontPixelSize` (the text scale applied to a 14-pixel font):
// 112 at 14 pixels, growing with the font up to 176 at 22.
int tableCardHeight(int fontPixelSize);

} // namespace corvane
