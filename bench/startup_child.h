#pragma once

// The child side of the start-up benchmark: reports the end of the first frame (the first paint
// of any widget, and the rest of that painting) as "first-frame" on standard output, then, once the event loop has stayed idle a while, the resident memory
// ("idle-rss <KiB>"), and ends the event loop.

#include <QApplication>
#include <QFile>
#include <QTimer>

// valgrind's header (package valgrind) counts the instructions up to the first frame; without it
// the benchmark still measures time and memory.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

#include <cstdio>

namespace corvane::bench {

// After the first frame the child waits this long (event loop idle) before reading its memory.
inline constexpr int kStartupSettleMs = 300;

// The resident set of this process in KiB (Linux).
inline long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

class FirstPaintWatcher : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            // The frame is whole once the painting that began here has ended: report on the
            // next turn of the event loop.
            QTimer::singleShot(0, qApp, [] {
                // Under callgrind the count up to here goes to its own dump ("first-frame").
                CALLGRIND_DUMP_STATS_AT("first-frame");
                std::fputs("first-frame\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(kStartupSettleMs, qApp, [] {
                    std::printf("idle-rss %ld\n", residentKiB());
                    std::fflush(stdout);
                    QCoreApplication::quit();
                });
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool reported_ = false;
};

// Installs the watcher on the running application.
inline void watchFirstPaint()
{
    qApp->installEventFilter(new FirstPaintWatcher);
}

} // namespace corvane::bench
