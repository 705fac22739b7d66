// The include check run on small trees of its own: each tree holds a map and a few source
// files, and the check's exit status and lines are compared with what the tree deserves.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Files = QList<QPair<QString, QString>>;

const QString kMap = QStringLiteral(R"(# Notes

<!-- include floors -->
| floor | folders | stands on |
|---|---|---|
| core | `core` | |
| data | `data/*` | core |
| ui base | `ui/widgets` | data |
| ui rooms | `ui/*` | ui base |
| edge | `edge` | data |

Text after the table.
)");

// A tree that keeps to the floors; each row below adds to it.
const Files kCleanTree = {
    {QStringLiteral("src/core/json.h"), QStringLiteral("#pragma once\n#include <QString>\n")},
    {QStringLiteral("src/data/pos/pos_api.h"), QStringLiteral("#pragma once\n#include \"core/json.h\"\n#include \"data/pos/pos_state.h\"\n")},
    {QStringLiteral("src/data/pos/pos_state.h"), QStringLiteral("#pragma once\n")},
    {QStringLiteral("src/data/sync/sync.cpp"), QStringLiteral("#include \"data/pos/pos_api.h\"\n#include \"tests/support/await.h\"\n")},
    {QStringLiteral("src/ui/widgets/labels.h"), QStringLiteral("#pragma once\n#include \"data/pos/pos_api.h\"\n")},
    {QStringLiteral("src/ui/register/pos_screen.cpp"), QStringLiteral("#include \"ui/widgets/labels.h\"\n#include \"core/json.h\"\n")},
    {QStringLiteral("src/edge/edge_server.cpp"), QStringLiteral("#include \"data/sync/sync.cpp\"\n")},
};

// Runs the check on the tree at `root` and returns what it printed. `status` gets the exit code,
// or -1 after a crash, which equals none of the codes the rows expect (0, 1 and 2).
QString runCheck(const QString &root, int *status)
{
    QProcess check;
    // Both output channels are read as one, so a row need not know on which of them a message is
    // printed.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(CORVANE_INCLUDE_FLOORS_EXE)), {root});
    if (!check.waitForFinished(30000)) {
        // QVERIFY leaves its function with a plain return, which a function returning a QString
        // cannot do, so a check that hangs ends the whole test program here.
        qFatal("the include check did not finish");
    }
    *status = check.exitStatus() == QProcess::NormalExit ? check.exitCode() : -1;
    return QString::fromUtf8(check.readAll());
}

// Writes the clean tree, then the row's files, then the map as docs/architecture.md. Files are
// truncated on opening, so a row that names a path of the clean tree replaces that file.
void writeTree(const QString &root, const QString &map, const Files &files)
{
    Files all = kCleanTree;
    all.append(files);
    all.append({QStringLiteral("docs/architecture.md"), map});
    for (const auto &[path, text] : all) {
        const QString full = QDir(root).filePath(path);
        QVERIFY(QDir().mkpath(QFileInfo(full).path()));
        QFile out(full);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // `out` closes at the end of each round, so the text is on disk before the check is
        // started.
        out.write(text.toUtf8());
    }
}

} // namespace

class TestIncludeFloors : public QObject {
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void brokenMapIsRefused_data();
    void brokenMapIsRefused();
};

void TestIncludeFloors::check_data()
{
    QTest::addColumn<Files>("added");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");

    // The clean tree also holds includes that must give no line: one within its own folder
    // (pos_api.h to pos_state.h), one in angle brackets, and one of tests/support, which is on no
    // floor.
    QTest::newRow("clean tree") << Files{} << 0
                                << QStringList{QStringLiteral("includes keep to the floors of docs/architecture.md")};
    QTest::newRow("upward include")
        << Files{{QStringLiteral("src/data/sync/sync_run.cpp"),
                  QStringLiteral("#include \"data/pos/pos_api.h\"\n\n#include \"ui/widgets/labels.h\"\n")}}
        << 1
        << QStringList{QStringLiteral("src/data/sync/sync_run.cpp:3: \"data/sync\" -> \"ui/widgets\" (up a floor: ui base is above data)"),
                       QStringLiteral("1 include(s) against the floors of docs/architecture.md")};
    // The clean tree already has data/sync including data/pos, so this one include closes the
    // ring, and both directions are reported. The blanks after the # must not hide the directive.
    QTest::newRow("two-folder cycle on one floor")
        << Files{{QStringLiteral("src/data/pos/pos_state.cpp"), QStringLiteral("#  include \"data/sync/sync.cpp\"\n")}}
        << 1
        << QStringList{QStringLiteral("src/data/pos/pos_state.cpp:1: \"data/pos\" -> \"data/sync\" (cycle: data/pos -> data/sync -> data/pos)"),
                       QStringLiteral("src/data/sync/sync.cpp:1: \"data/sync\" -> \"data/pos\" (cycle: data/sync -> data/pos -> data/sync)"),
                       QStringLiteral("2 include(s) against the floors of docs/architecture.md")};
    // One directive can break two rules: icons.h:1 is listed as upward and again as part of the
    // cycle. With the other side of the cycle that makes 3 in the total, from two directives.
    QTest::newRow("upward include closing a cycle")
        << Files{{QStringLiteral("src/ui/widgets/icons.h"), QStringLiteral("#include \"ui/register/pos_screen.cpp\"\n")}}
        << 1
        << QStringList{QStringLiteral("src/ui/register/pos_screen.cpp:1: \"ui/register\" -> \"ui/widgets\" (cycle: ui/register -> ui/widgets -> ui/register)"),
                       QStringLiteral("src/ui/widgets/icons.h:1: \"ui/widgets\" -> \"ui/register\" (up a floor: ui rooms is above ui base)"),
                       QStringLiteral("src/ui/widgets/icons.h:1: \"ui/widgets\" -> \"ui/register\" (cycle: ui/widgets -> ui/register -> ui/widgets)"),
                       QStringLiteral("3 include(s) against the floors of docs/architecture.md")};
    QTest::newRow("across floors standing apart")
        << Files{{QStringLiteral("src/ui/register/edge_probe.cpp"), QStringLiteral("#include \"edge/edge_server.cpp\"\n")}}
        << 1
        << QStringList{QStringLiteral("src/ui/register/edge_probe.cpp:1: \"ui/register\" -> \"edge\" (across floors: ui rooms does not stand on edge)"),
                       QStringLiteral("1 include(s) against the floors of docs/architecture.md")};
    // A folder without a row in the map is reported once by its name, without a line number, and
    // still counts as 1 in the total.
    QTest::newRow("folder on no floor")
        << Files{{QStringLiteral("src/app/main.cpp"), QStringLiteral("#include \"core/json.h\"\n")}}
        << 1
        << QStringList{QStringLiteral("src/app: folder \"app\" is on no floor of the map"),
                       QStringLiteral("1 include(s) against the floors of docs/architecture.md")};
}

void TestIncludeFloors::check()
{
    QFETCH(Files, added);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QTemporaryDir root;
    writeTree(root.path(), kMap, added);
    int exit = -1;
    const QString output = runCheck(root.path(), &exit);
    // The output must match line for line and in order; skipping empty parts drops the one after
    // the last line break.
    QCOMPARE(output.split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
    QCOMPARE(exit, status);
}

void TestIncludeFloors::brokenMapIsRefused_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("why");
    // The table's first rows without the marker comment that stands above them in kMap.
    QTest::newRow("no marked table") << QStringLiteral("| floor | folders | stands on |\n|---|---|---|\n| core | `core` | |\n")
                                     << QStringLiteral("no line");
    // The replaced text must match the edge row of kMap letter for letter; otherwise the map stays
    // valid and this row fails.
    QTest::newRow("unknown floor below")
        << QString(kMap).replace(QStringLiteral("| edge | `edge` | data |"), QStringLiteral("| edge | `edge` | data, nets |"))
        << QStringLiteral("floor \"edge\" stands on \"nets\", which is no floor");
}

void TestIncludeFloors::brokenMapIsRefused()
{
    QFETCH(QString, map);
    QFETCH(QString, why);
    QTemporaryDir root;
    writeTree(root.path(), map, {});
    int exit = -1;
    const QString output = runCheck(root.path(), &exit);
    QVERIFY2(output.contains(why), qPrintable(output));
    // Status 2 tells a map that cannot be used from status 1, which stands for includes against a
    // valid map.
    QCOMPARE(exit, 2);
}

QTEST_GUILESS_MAIN(TestIncludeFloors)
#include "test_include_floors.moc"
