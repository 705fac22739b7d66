#pragma once

// The till's own watch of the machine's link, for machines where no connectivity backend reports
// changes (no NetworkManager). It judges the state as GIO does: connected while there is a
// default route, IPv4 or IPv6, over an interface that is up and running. It judges again on each
// route or link message of the kernel (a netlink socket), or every few seconds when that socket
// cannot be opened, and reports only when the judgement changes.

#include "data/sync/connectivity.h"

#include <QByteArray>
#include <QTimer>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace corvane {

// What the judgement reads of the machine.
class LinkReader {
public:
    virtual ~LinkReader() = default;
    // The text of /proc/net/route and of /proc/net/ipv6_route; empty when unreadable.
    virtual QByteArray ipv4Routes() const = 0;
    virtual QByteArray ipv6Routes() const = 0;
    // The interface's flags (IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...), none when it is unknown.
    virtual std::optional<unsigned> interfaceFlags(const QByteArray &name) const = 0;
};

// Reads this machine (its /proc files and SIOCGIFFLAGS).
std::shared_ptr<const LinkReader> makeSystemLinkReader();

// True when a default route (destination 0, prefix 0) that is up and not a reject route
// (unreachable, prohibit) leaves over an interface that is up, running and not loopback.
bool linkConnected(const LinkReader &reader);

class LinkWatch : public ConnectivityWatcher {
public:
    // Kernel: judge again on the kernel's route and link messages (or a poll without them).
    // Manual: only when recheck() is called.
    enum class Wake { Kernel, Manual };

    explicit LinkWatch(std::shared_ptr<const LinkReader> reader, Wake wake = Wake::Kernel);
    ~LinkWatch() override;

    void start() override;
    // Judges again; reports when the judgement differs from the last one reported.
    void recheck();

private:
    bool openKernelMessages();
    void drainKernelMessages();

    std::shared_ptr<const LinkReader> reader_;
    Wake wake_;
    bool started_ = false;
    bool last_ = false;
    int socket_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QTimer poll_;
};

} // namespace corvane
