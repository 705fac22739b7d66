#pragma once

// The one source of "now" for rules that depend on time (the request file's 30 s window,
// grace periods, expiry). Tests replace it instead of sleeping.

#include <QDateTime>

#include <functional>

namespace corvane {

class Clock {
public:
    static QDateTime now();
    static qint64 nowMs();
    // Replaces the clock; an empty function restores the system clock.
    static void setForTesting(std::function<QDateTime()> now);
};

} // namespace corvane
