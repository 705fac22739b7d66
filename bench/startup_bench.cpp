// Start-up cost of the till against its floor, a hello-world Qt Widgets window started the same
// way (startup_hello_window: Qt Widgets alone, a window of the same size), measured side by side (the two children alternate in one run, so a busy machine weighs on
// both alike):
//  - time from starting a process to its first frame (the till: the restaurant picker of a
//    fresh application-support folder);
//  - idle memory (resident set) once the first screen is shown and the event loop is idle.
// The harness starts itself again as the till's child, which runs the executable's own entry
// (`runCorvane`); a start-up routine installs the watcher of the first paint. With `--callgrind`
// each child also runs once under valgrind's callgrind, and the instructions executed up to the
// first frame are compared (a figure that a busy machine does not move). Offscreen
// unless `--platform xcb` is given (then the children use this process's DISPLAY).

#include "app/bootstrap.h"
#include "bench_figures.h"
#include "core/app_info.h"
#include "startup_child.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRuns = 10;
constexpr int kChildTimeoutMs = 20000;
constexpr double kTargetRatio = 1.5;
const char *const kChildVariable = "CORVANE_STARTUP_BENCH_CHILD";

void installFirstPaintWatcher()
{
    if (qEnvironmentVariable(kChildVariable) == QLatin1String("till")) {
        corvane::bench::watchFirstPaint();
    }
}
Q_COREAPP_STARTUP_FUNCTION(installFirstPaintWatcher)

struct ChildRun {
    double ms = 0;
    long rssKiB = 0;
};

// The child's platform, its own empty data folder, and which of the two programs it plays.
void prepareChild(QProcess &child, const QTemporaryDir &data, const QString &kind, const QString &platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    env.insert(QString::fromLatin1(kChildVariable), kind);
    child.setProcessEnvironment(env);
}

// The till is this program started again; the hello window is its own small program.
QString childProgram(const QString &kind)
{
    return kind == QLatin1String("till") ? QCoreApplication::applicationFilePath()
                                         : QCoreApplication::applicationDirPath() + QStringLiteral("/startup_hello_window");
}

std::optional<ChildRun> runChild(const QString &kind, const QString &platform)
{
    QTemporaryDir data;
    QProcess child;
    prepareChild(child, data, kind, platform);
    QElapsedTimer timer;
    timer.start();
    child.start(childProgram(kind), {});
    QByteArray out;
    ChildRun run;
    bool seen = false;
    while (!out.contains("idle-rss") && child.waitForReadyRead(kChildTimeoutMs)) {
        out += child.readAll();
        if (!seen && out.contains("first-frame")) {
            seen = true;
            run.ms = timer.nsecsElapsed() / 1e6;
        }
    }
    child.waitForFinished(kChildTimeoutMs);
    out += child.readAll();
    const qsizetype at = out.indexOf("idle-rss ");
    if (!seen || at < 0) {
        std::fprintf(stderr, "%s: no first frame\n%s\n", qPrintable(kind), child.readAllStandardError().constData());
        return std::nullopt;
    }
    run.rssKiB = out.mid(at + 9).split('\n').first().trimmed().toLong();
    return run;
}

// Instructions executed from the process's start to its first frame, counted by callgrind.
std::optional<double> instructionsToFirstFrame(const QString &kind, const QString &platform)
{
    QTemporaryDir data;
    QTemporaryDir dumps;
    QProcess child;
    prepareChild(child, data, kind, platform);
    const QString program = childProgram(kind);
    child.start(QStringLiteral("valgrind"), {QStringLiteral("--tool=callgrind"), QStringLiteral("--callgrind-out-file=") + dumps.path() + QStringLiteral("/cg.out"), program});
    child.waitForFinished(kChildTimeoutMs * 10);
    // The first dump (".1") holds the count up to the first frame.
    QFile dump(dumps.path() + QStringLiteral("/cg.out.1"));
    if (!dump.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: no callgrind dump at the first frame\n", qPrintable(kind));
        return std::nullopt;
    }
    for (const QByteArray &line : dump.readAll().split('\n')) {
        if (line.startsWith("summary:") || line.startsWith("totals:")) {
            return line.mid(line.indexOf(':') + 1).trimmed().toDouble();
        }
    }
    return std::nullopt;
}

void printPair(const char *what, const char *unit, double till, double hello)
{
    const double ratio = till / hello;
    std::printf("%-34s till %8.1f %s   hello window %8.1f %s   ratio %.2fx (target within %.1fx: %s)\n", what, till,
                unit, hello, unit, ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "missed");
}

} // namespace

int main(int argc, char **argv)
{
    const QString child = qEnvironmentVariable(kChildVariable);
    if (child == QLatin1String("till")) {
        return corvane::runCorvane(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = corvane::bench::argValue(args, QStringLiteral("--runs"), kRuns);
    const qsizetype platformAt = args.indexOf(QStringLiteral("--platform"));
    const QString platform = platformAt >= 0 && platformAt + 1 < args.size() ? args[platformAt + 1] : QStringLiteral("offscreen");

    std::vector<double> tillMs, helloMs, tillMiB, helloMiB;
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first, so neither always follows the other's warm caches.
        const QStringList order = i % 2 ? QStringList{QStringLiteral("hello"), QStringLiteral("till")}
                                         : QStringList{QStringLiteral("till"), QStringLiteral("hello")};
        for (const QString &kind : order) {
            const auto run = runChild(kind, platform);
            if (!run) {
                return 1;
            }
            (kind == QLatin1String("till") ? tillMs : helloMs).push_back(run->ms);
            (kind == QLatin1String("till") ? tillMiB : helloMiB).push_back(run->rssKiB / 1024.0);
        }
    }
    std::printf("till start-up against a hello-world window (%s, %d runs each, interleaved; medians)\n",
                qPrintable(platform), runs);
    printPair("start to first frame", "ms ", corvane::bench::percentile(tillMs, 0.5), corvane::bench::percentile(helloMs, 0.5));
    printPair("idle memory at the first screen", "MiB", corvane::bench::percentile(tillMiB, 0.5),
              corvane::bench::percentile(helloMiB, 0.5));
    if (args.contains(QStringLiteral("--callgrind"))) {
        const auto till = instructionsToFirstFrame(QStringLiteral("till"), platform);
        const auto hello = instructionsToFirstFrame(QStringLiteral("hello"), platform);
        if (!till || !hello) {
            return 1;
        }
        printPair("instructions to first frame", "M  ", *till / 1e6, *hello / 1e6);
    }
    std::printf("start to first frame, till: best %.1f ms, worst %.1f ms\n", corvane::bench::percentile(tillMs, 0),
                corvane::bench::percentile(tillMs, 1));
    return 0;
}
