/*
 * One process-wide gate holds a flag and a queue. While the flag is set, afterFirstFrame() queues
 * work; firstFrameShown() clears it and runs the queue.
 */
#include "core/first_frame.h"

#include <QPointer>

#include <utility>
#include <vector>

namespace corvane {

namespace {

struct FirstFrameWaiting {
    QPointer<QObject> context;
    std::function<void()> work;
};

struct FirstFrameGate {
    bool awaited = false;
    std::vector<FirstFrameWaiting> waiting;
};

FirstFrameGate &firstFrameGate()
{
    static FirstFrameGate gate;
    return gate;
}

} // namespace

void awaitFirstFrame()
{
    firstFrameGate().awaited = true;
}

void firstFrameShown()
{
    FirstFrameGate &gate = firstFrameGate();
    gate.awaited = false;
    // Work may queue more work while it runs: that runs at once, the gate being open.
    std::vector<FirstFrameWaiting> waiting = std::exchange(gate.waiting, {});
    for (FirstFrameWaiting &entry : waiting) {
        // Looked at just before each run, since earlier work may have destroyed this context. Work
        // queued with a null context is dropped here too.
        if (entry.context) {
            entry.work();
        }
    }
}

void afterFirstFrame(QObject *context, std::function<void()> work)
{
    FirstFrameGate &gate = firstFrameGate();
    if (!gate.awaited) {
        work();
        return;
    }
    gate.waiting.push_back({context, std::move(work)});
}

} // namespace corvane
