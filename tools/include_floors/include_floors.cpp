/*
 * Checks the quoted includes between source folders against a layering of floors read from a
 * markdown table. readFloors turns the table into floors and throws when it cannot be used;
 * checkTree gathers the includes that cross folders and returns what it refuses as findings. Each
 * include is judged by the floors of its two folders, and all of them together form a folder graph
 * that is searched for cycles. The cycle search runs regardless of floors, so it also catches
 * folders of one floor that include each other.
 */
#include "include_floors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

namespace corvane::floors {

namespace {

// Compared with whole untrimmed lines, so it must stand alone on its line.
const QString kMarker = QStringLiteral("<!-- include floors -->");

// A cell holding just a dash gives an empty list, the way to write that a floor stands on nothing.
QStringList namesOf(QString cell)
{
    cell.remove(QLatin1Char('`'));
    QStringList names;
    for (const QString &part : cell.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty() && name != QLatin1String("-")) {
            names.append(name);
        }
    }
    return names;
}

struct Include {
    QString file;
    int line;
    QString from;
    QString to;
};

// Floors are handled as positions in the vector given, with -1 for none. The vector is held by
// reference and must outlive the map.
class Map {
public:
    explicit Map(const std::vector<Floor> &floors) : floors_(floors)
    {
        for (int i = 0; i < int(floors_.size()); ++i) {
            index_.insert(floors_[size_t(i)].name, i);
        }
    }

    // The floor of a folder: a floor naming it exactly, else one naming "<first level>/*".
    int floorOf(const QString &folder) const
    {
        const QString wildcard = folder.section(QLatin1Char('/'), 0, 0) + QStringLiteral("/*");
        int found = -1;
        for (int i = 0; i < int(floors_.size()); ++i) {
            if (floors_[size_t(i)].folders.contains(folder)) {
                return i;
            }
            if (found < 0 && folder.contains(QLatin1Char('/')) && floors_[size_t(i)].folders.contains(wildcard)) {
                found = i;
            }
        }
        return found;
    }

    // Whether `upper` stands on `lower`, directly or through floors between.
    bool standsOn(int upper, int lower) const
    {
        // Floors already visited are not walked again, so the search ends even when the table
        // makes floors stand on each other in a ring.
        QSet<int> seen;
        std::function<bool(int)> walk = [&](int floor) {
            for (const QString &below : floors_[size_t(floor)].standsOn) {
                const int next = index_.value(below, -1);
                if (next == lower) {
                    return true;
                }
                if (next >= 0 && !seen.contains(next)) {
                    seen.insert(next);
                    if (walk(next)) {
                        return true;
                    }
                }
            }
            return false;
        };
        return walk(upper);
    }

    const QString &name(int floor) const { return floors_[size_t(floor)].name; }

private:
    const std::vector<Floor> &floors_;
    QHash<QString, int> index_;
};

// The shortest way from `start` to `goal` along the folder graph, both ends included.
QStringList pathBetween(const std::map<QString, QSet<QString>> &graph, const QString &start, const QString &goal)
{
    // A breadth-first search, which is why the first path found is a shortest one. cameFrom is
    // both the set of folders reached and the trail back; the empty entry for start ends that
    // trail.
    QHash<QString, QString> cameFrom;
    QStringList queue{start};
    cameFrom.insert(start, QString());
    // Walked by index because the queue grows inside the loop.
    for (int i = 0; i < queue.size(); ++i) {
        const QString at = queue[i];
        if (at == goal) {
            QStringList path;
            for (QString step = goal; !step.isEmpty(); step = cameFrom.value(step)) {
                path.prepend(step);
            }
            return path;
        }
        const auto edges = graph.find(at);
        if (edges == graph.end()) {
            continue;
        }
        QStringList next(edges->second.begin(), edges->second.end());
        // A set has no fixed order; sorting makes the choice between equally short paths the same
        // on each run.
        next.sort();
        for (const QString &to : next) {
            if (!cameFrom.contains(to)) {
                cameFrom.insert(to, at);
                queue.append(to);
            }
        }
    }
    return {};
}

} // namespace

QString Finding::text() const
{
    if (line == 0 && from.isEmpty()) {
        return QStringLiteral("%1: %2").arg(file, why);
    }
    return QStringLiteral("%1:%2: \"%3\" -> \"%4\" (%5)").arg(file).arg(line).arg(from, to, why);
}

std::vector<Floor> readFloors(const QString &markdown)
{
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    int at = int(lines.indexOf(kMarker));
    if (at < 0) {
        throw std::runtime_error("no line \"<!-- include floors -->\" in the map");
    }
    std::vector<Floor> floors;
    bool inTable = false;
    for (++at; at < lines.size(); ++at) {
        const QString line = lines[at].trimmed();
        if (!line.startsWith(QLatin1Char('|'))) {
            // Lines between the marker and the table are skipped, but the first line without a bar
            // after the table has begun ends it.
            if (inTable) {
                break;
            }
            continue;
        }
        const bool header = !inTable;
        inTable = true;
        // Splitting "| a | b |" leaves an empty piece before the first bar and another after the
        // last. The closing bar is optional, so the last piece goes only when blank.
        QStringList cells = line.split(QLatin1Char('|'));
        cells.removeFirst();
        if (!cells.isEmpty() && cells.last().trimmed().isEmpty()) {
            cells.removeLast();
        }
        // Skips the heading row and the dashed rule below it. value() gives an empty string for a
        // missing cell, so short rows are accepted.
        if (header || cells.value(0).trimmed().startsWith(QStringLiteral("--"))) {
            continue;
        }
        Floor floor;
        floor.name = cells.value(0).remove(QLatin1Char('`')).trimmed();
        floor.folders = namesOf(cells.value(1));
        floor.standsOn = namesOf(cells.value(2));
        floors.push_back(floor);
    }
    if (floors.empty()) {
        throw std::runtime_error("the floors table after \"<!-- include floors -->\" has no rows");
    }
    // Checked once all rows are read, since a floor may stand on one listed further down.
    for (const Floor &floor : floors) {
        for (const QString &below : floor.standsOn) {
            const bool known = std::any_of(floors.begin(), floors.end(), [&](const Floor &f) { return f.name == below; });
            if (!known) {
                throw std::runtime_error(
                    QStringLiteral("floor \"%1\" stands on \"%2\", which is no floor").arg(floor.name, below).toStdString());
            }
        }
    }
    return floors;
}

// Deeper levels count towards the second one: data/pos/api/x.h is in data/pos. A file directly in
// src/ gives an empty name.
QString folderOf(const QString &srcRelativePath)
{
    QStringList parts = srcRelativePath.split(QLatin1Char('/'));
    parts.removeLast();
    return parts.mid(0, 2).join(QLatin1Char('/'));
}

std::vector<Finding> checkTree(const QString &root, const std::vector<Floor> &floors)
{
    const QDir src(QDir(QDir(root).absolutePath()).filePath(QStringLiteral("src")));
    static const QRegularExpression includeLine(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));

    std::vector<Finding> findings;
    std::vector<Include> includes;
    QStringList files;
    QDirIterator it(src.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(src.relativeFilePath(it.next()));
    }
    // Directory iteration has no fixed order; sorting keeps the findings the same from run to run.
    files.sort();
    for (const QString &file : files) {
        QFile in(src.filePath(file));
        if (!in.open(QIODevice::ReadOnly)) {
            // An unreadable file becomes a finding, and the other files are still checked.
            findings.push_back({QStringLiteral("src/") + file, 0, {}, {}, QStringLiteral("cannot be read")});
            continue;
        }
        const QString from = folderOf(file);
        int number = 0;
        QTextStream stream(&in);
        while (!stream.atEnd()) {
            const QString line = stream.readLine();
            ++number;
            const QRegularExpressionMatch match = includeLine.match(line);
            if (!match.hasMatch()) {
                continue;
            }
            // Targets are looked up from src/, not from the including file's folder, so an include
            // by bare file name of a neighbour in a subfolder is passed by.
            const QString target = QDir::cleanPath(match.captured(1));
            if (target.startsWith(QLatin1String("..")) || !QFileInfo::exists(src.filePath(target))) {
                continue; // not a file of src/ (a test header, a library's)
            }
            const QString to = folderOf(target);
            if (to != from) {
                includes.push_back({QStringLiteral("src/") + file, number, from, to});
            }
        }
    }

    const Map map(floors);
    QSet<QString> unplaced;
    std::map<QString, QSet<QString>> graph;
    for (const Include &include : includes) {
        // Every crossing goes into the graph, permitted or not, and the cycle search has to wait
        // until it is complete.
        graph[include.from].insert(include.to);
        const int fromFloor = map.floorOf(include.from);
        const int toFloor = map.floorOf(include.to);
        for (const auto &[folder, floor] : {std::pair{include.from, fromFloor}, std::pair{include.to, toFloor}}) {
            // A folder without a floor is reported once, however many includes touch it.
            if (floor < 0 && !unplaced.contains(folder)) {
                unplaced.insert(folder);
                findings.push_back({QStringLiteral("src/") + folder, 0, {}, {},
                                    QStringLiteral("folder \"%1\" is on no floor of the map").arg(folder)});
            }
        }
        // Missing floors are ruled out first, because standsOn uses the number to index the
        // floors.
        if (fromFloor < 0 || toFloor < 0 || fromFloor == toFloor || map.standsOn(fromFloor, toFloor)) {
            continue;
        }
        // The question is asked the other way round to word the reason: if the target stands on
        // the includer the include points up, otherwise neither stands on the other.
        const QString why = map.standsOn(toFloor, fromFloor)
            ? QStringLiteral("up a floor: %1 is above %2").arg(map.name(toFloor), map.name(fromFloor))
            : QStringLiteral("across floors: %1 does not stand on %2").arg(map.name(fromFloor), map.name(toFloor));
        findings.push_back({include.file, include.line, include.from, include.to, why});
    }
    // An include closes a cycle when its target leads back to its own folder.
    for (const Include &include : includes) {
        // When data/a and data/b include each other, the include in data/a finds the way back
        // data/b -> data/a and reads "cycle: data/a -> data/b -> data/a". The include in data/b is
        // reported as well.
        const QStringList back = pathBetween(graph, include.to, include.from);
        if (!back.isEmpty()) {
            findings.push_back({include.file, include.line, include.from, include.to,
                                QStringLiteral("cycle: %1 -> %2").arg(include.from, back.join(QStringLiteral(" -> ")))});
        }
    }
    // Stable, so an include refused for both reasons shows its floor finding before its cycle.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding &a, const Finding &b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    return findings;
}

} // namespace corvane::floors
