#pragma once

// The first bill of a process pays for what nothing has built yet: the print fonts loaded into
// the font database, their first shaping, the PDF writer, the PDF rasteriser and the logo. The
// warm-up builds a small sample bill through the same road (PDF, raster, ESC/POS framing) and
// throws it away, once per process, so that the cashier's first sale costs what the others do.

class QObject;

namespace corvane {

class ProviderContainer;

// How long the event loop is left to the screen that asked for the warm-up before it starts:
// the screen's first frames and the cashier's first taps come first.
inline constexpr int kReceiptWarmUpDelayMs = 250;

// Starts the warm-up once per process, kReceiptWarmUpDelayMs after the call (while `context`
// still lives), in steps that each leave the event loop free in between; the raster step runs
// on the rasteriser's own thread. Uses the receipt design, language and cashier printer width
// of `container`. Failures are only logged.
void warmUpReceiptPrinting(ProviderContainer &container, QObject *context);

} // namespace corvane
