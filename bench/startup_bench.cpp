// Start-up time of the till: from starting a process to the first frame of the restaurant picker
// (offscreen, fresh application-support folder). The harness starts itself again as the child
// that runs the till's start-up; the child reports the moment its window first painted.

#include "app/bootstrap.h"
#include "core/app_info.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 10;
constexpr int kChildTimeoutMs = 20000;
constexpr double kTargetMs = 300.0;

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool reported_ = false;
};

int runChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(corvane::kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(corvane::kApplicationName));
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    auto started = corvane::bootstrapTill();
    started.window->show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child") {
        return runChild(argc, argv);
    }
    QCoreApplication app(argc, argv);
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QTemporaryDir data;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        child.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        bool seen = false;
        while (!seen && child.waitForReadyRead(kChildTimeoutMs)) {
            seen = child.readAll().contains("first-frame");
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        child.waitForFinished(kChildTimeoutMs);
        if (!seen) {
            std::fprintf(stderr, "run %d: no first frame\n", i + 1);
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("startup to first frame of the restaurant picker (offscreen, %d runs): median %.1f ms, "
                "best %.1f ms, worst %.1f ms (target under %.0f ms)\n",
                kRuns, median, times.front(), times.back(), kTargetMs);
    return 0;
}
