#include "core/clock.h"

namespace corvane {

namespace {
std::function<QDateTime()> &override_()
{
    static std::function<QDateTime()> fn;
    return fn;
}
} // namespace

QDateTime Clock::now()
{
    if (override_()) {
        return override_()();
    }
    return QDateTime::currentDateTime();
}

qint64 Clock::nowMs()
{
    return now().toMSecsSinceEpoch();
}

void Clock::setForTesting(std::function<QDateTime()> now)
{
    override_() = std::move(now);
}

} // namespace corvane
