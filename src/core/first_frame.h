#pragma once

// Work that the till's first screen does not need (loading the connectivity backend's plugins,
// for one) waits until the window has shown its first frame. Outside the till's start-up
// (tests, the customer display, the edge) nothing waits: the work runs at once.

#include <QObject>

#include <functional>

namespace corvane {

// From here on, work given to afterFirstFrame() waits for firstFrameShown(). Called by the
// till's start-up before it builds its window.
void awaitFirstFrame();
// The first frame is whole: runs the waiting work, in the order it came. Later calls do nothing.
void firstFrameShown();
// Runs `work` now when no first frame is awaited or it was already shown, else once it is; not
// at all when `context` is destroyed before.
void afterFirstFrame(QObject *context, std::function<void()> work);

} // namespace corvane
