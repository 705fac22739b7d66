#pragma once

// Connectivity that a test sets by hand, in place of the machine's: install it with
// manualConnectivity() as an override of connectivityWatcherProvider, then call set().
// (Header only: tests that use it link corvane_data.)

#include "core/provider.h"
#include "data/sync/connectivity.h"

#include <memory>
#include <optional>

namespace corvane::test {

class ManualConnectivity : public ConnectivityWatcher {
public:
    // Reports nothing until the first set().
    void start() override
    {
        started_ = true;
        if (value_) {
            emit changed(*value_);
        }
    }
    void set(bool connected)
    {
        value_ = connected;
        if (started_) {
            emit changed(connected);
        }
    }
    void fail() { emit failed(QStringLiteral("watcher failed")); }

private:
    bool started_ = false;
    std::optional<bool> value_;
};

// The override and the watcher it installs.
inline std::pair<Override, std::shared_ptr<ManualConnectivity>> manualConnectivity()
{
    auto watcher = std::make_shared<ManualConnectivity>();
    std::shared_ptr<ConnectivityWatcher> base = watcher;
    return {connectivityWatcherProvider.overrideWithValue(base), watcher};
}

} // namespace corvane::test
