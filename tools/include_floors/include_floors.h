#pragma once

// The include check of the source tree: every `#include "..."` between two folders of src/
// (a folder is the first two levels under src/, e.g. data/pos or ui/register; core, net, edge
// and app are one level) must point to the same floor or to a floor the includer stands on,
// and the folders must not include each other round in a cycle. The floors are read from the
// marked table of docs/architecture.md.

#include <QString>
#include <QStringList>

#include <vector>

namespace corvane::floors {

struct Floor {
    QString name;
    QStringList folders; // "ui/widgets", or "data/*" for every folder under data
    QStringList standsOn; // floors directly below
};

// An include the check refuses, or a problem with the map or the tree (line 0).
struct Finding {
    QString file; // relative to the checkout root
    int line = 0;
    QString from;
    QString to;
    QString why;

    QString text() const;
};

// The floors of the table that follows the line "<!-- include floors -->" in `markdown`
// (columns: floor, folders, stands on; names in backticks or plain, separated by commas).
// Throws std::runtime_error when the table is missing or names an unknown floor.
std::vector<Floor> readFloors(const QString &markdown);

// The folder of a path relative to src/ ("data/pos/pos_api.h" -> "data/pos").
QString folderOf(const QString &srcRelativePath);

// Checks every .h and .cpp file under `root`/src against `floors`; sorted by file and line.
std::vector<Finding> checkTree(const QString &root, const std::vector<Floor> &floors);

} // namespace corvane::floors
