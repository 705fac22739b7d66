#pragma once

// Full screen through a small window channel of our own. The shell asks the host window, over
// the channel "corvane/window", to run "toggleFullScreen"; the answer and any failure are
// ignored and the shell's flag flips all the same (it assumes windowed mode at start).

#include "core/provider.h"

#include <QString>

#include <memory>

namespace corvane {

// The host side of "corvane/window". invoke() throws when the method is unknown or fails.
class WindowChannel {
public:
    static constexpr const char *kName = "corvane/window";
    virtual ~WindowChannel() = default;
    virtual void invoke(const QString &method) = 0;
};

// The till's own window: "toggleFullScreen" switches the top-level window of the page stack
// between full screen and its normal size.
class HostWindowChannel : public WindowChannel {
public:
    explicit HostWindowChannel(ProviderContainer &container) : container_(container) {}
    void invoke(const QString &method) override;

private:
    ProviderContainer &container_;
};

// The channel of this container (the host window's unless overridden).
extern Provider<std::shared_ptr<WindowChannel>> windowChannelProvider;

// Whether the host window is in full screen; false at start, kept for the life of the till and
// never stored.
class Fullscreen : public Notifier<bool> {
public:
    bool build() override { return false; }
    // Asks the host window to switch, ignoring its answer and failures, then flips the flag.
    void toggle();
};

extern NotifierProvider<Fullscreen> fullscreenProvider;

} // namespace corvane
