/*
 * Switches the till's window between full screen and normal size: the notifier reads the channel
 * from its provider and invokes it by method name, so a container that overrides the provider gets
 * its own channel.
 */
#include "ui/shell/fullscreen.h"

#include "ui/widgets/navigator.h"

#include <stdexcept>

namespace corvane {

void HostWindowChannel::invoke(const QString &method)
{
    if (method != QLatin1String("toggleFullScreen")) {
        throw std::runtime_error("unknown window method");
    }
    Navigator *navigator = navigatorOf(container_);
    // A missing navigator and a navigator without a window both end in the same exception, which
    // toggle() swallows.
    QWidget *window = navigator ? navigator->window() : nullptr;
    if (!window) {
        throw std::runtime_error("no host window");
    }
    if (window->isFullScreen()) {
        window->showNormal();
    } else {
        window->showFullScreen();
    }
}

Provider<std::shared_ptr<WindowChannel>> windowChannelProvider(
    [](Ref &ref) -> std::shared_ptr<WindowChannel> { return std::make_shared<HostWindowChannel>(ref.container()); },
    QStringLiteral("windowChannel"));

NotifierProvider<Fullscreen> fullscreenProvider(QStringLiteral("fullscreen"));

void Fullscreen::toggle()
{
    try {
        ref().read(windowChannelProvider)->invoke(QStringLiteral("toggleFullScreen"));
    } catch (...) {
        // The host's answer does not matter: the flag flips either way.
    }
    setState(!state());
}

} // namespace corvane
