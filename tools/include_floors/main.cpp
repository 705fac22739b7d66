// corvane-include-floors <checkout root>: checks the includes between the folders of src/
// against the floors of docs/architecture.md; prints each refused include and fails when
// there is one.

#include "include_floors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <stdexcept>

// The exit code is 0 when the includes keep to the floors, 1 when there are findings, and 2 when
// the check could not run: wrong arguments, an unreadable map or an unusable table. Findings go to
// standard output, the other problems to standard error.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    // The argument list begins with the program's own name, so two entries mean one root.
    if (args.size() != 2) {
        err << "usage: corvane-include-floors <checkout root>\n";
        return 2;
    }
    const QString root = args[1];
    QFile map(QDir(root).filePath(QStringLiteral("docs/architecture.md")));
    if (!map.open(QIODevice::ReadOnly)) {
        err << map.fileName() << ": cannot be read\n";
        return 2;
    }
    // An unusable floors table arrives here as a runtime_error and is printed behind the map's
    // path.
    try {
        const auto floors = corvane::floors::readFloors(QString::fromUtf8(map.readAll()));
        const auto findings = corvane::floors::checkTree(root, floors);
        for (const auto &finding : findings) {
            out << finding.text() << '\n';
        }
        if (!findings.empty()) {
            out << findings.size() << " include(s) against the floors of docs/architecture.md\n";
            return 1;
        }
        out << "includes keep to the floors of docs/architecture.md\n";
        return 0;
    } catch (const std::runtime_error &error) {
        err << map.fileName() << ": " << error.what() << '\n';
        return 2;
    }
}
