#include "data/remote/write_outcome.h"

#include "data/remote/api_client.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {
std::optional<WriteSettling> &settlingOverride()
{
    static std::optional<WriteSettling> value;
    return value;
}
} // namespace

WriteSettling writeSettling()
{
    return settlingOverride().value_or(WriteSettling{});
}

void setWriteSettlingForTesting(std::optional<WriteSettling> settling)
{
    settlingOverride() = settling;
}

QCoro::Task<Json> sendWrite(std::function<QCoro::Task<Json>()> send, WriteReadBack readBack,
                            std::function<void()> checking)
{
    const WriteSettling settling = writeSettling();
    QElapsedTimer sinceSend;
    sinceSend.start();
    std::optional<ApiException> failure;
    try {
        co_return co_await send();
    } catch (const ApiException &error) {
        if (!writeMayHaveArrived(error)) {
            throw;
        }
        failure = error;
    }

    if (checking) {
        checking();
    }
    bool answered = false;
    while (true) {
        answered = false;
        try {
            std::optional<Json> done = co_await readBack();
            answered = true;
            if (done) {
                co_return std::move(*done);
            }
        } catch (...) {
            // No answer: the outcome stays open.
        }
        const qint64 left = settling.windowMs - sinceSend.elapsed();
        if (left <= 0) {
            break;
        }
        // The last read-back falls on the end of the window.
        co_await QCoro::sleepFor(std::chrono::milliseconds(std::min<qint64>(settling.intervalMs, left)));
    }
    if (answered) {
        failure->setOutcomeKnown();
    } else {
        failure->setOutcomeUnknown();
    }
    throw *failure;
}

} // namespace corvane
