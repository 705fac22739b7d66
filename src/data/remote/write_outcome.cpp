#include "data/remote/write_outcome.h"

#include "core/clock.h"
#include "data/remote/api_client.h"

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
    const Clock::Steady::time_point sentAt = Clock::steadyNow();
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
    while (true) {
        try {
            std::optional<Json> done = co_await readBack();
            if (done) {
                co_return std::move(*done);
            }
        } catch (...) {
            // No answer: the outcome stays open.
        }
        const auto left = sentAt + std::chrono::milliseconds(settling.windowMs) - Clock::steadyNow();
        if (left <= Clock::Steady::duration::zero()) {
            break;
        }
        // The last read-back falls on the end of the window.
        co_await Clock::sleepFor(std::min(std::chrono::milliseconds(settling.intervalMs),
                                          std::chrono::ceil<std::chrono::milliseconds>(left)));
    }
    // A read-back that answered "not done" does not close the outcome: the request may still be
    // on its way (held on a slow link) and land after the window.
    failure->setOutcomeUnknown();
    throw *failure;
}

} // namespace corvane
