#include "data/sync/link_watch.h"

#include <QFile>
#include <QList>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

// The C library's interface header before the kernel's (which defer to it when it comes first).
#include <net/if.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

namespace corvane {

namespace {

// How often the watch judges again when the kernel's messages cannot be had.
constexpr int kPollMs = 3000;

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    // Files of /proc report no size: read until the end, not by size.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

class SystemLinkReader : public LinkReader {
public:
    QByteArray ipv4Routes() const override { return readProcFile(QStringLiteral("/proc/net/route")); }
    QByteArray ipv6Routes() const override { return readProcFile(QStringLiteral("/proc/net/ipv6_route")); }

    std::optional<unsigned> interfaceFlags(const QByteArray &name) const override
    {
        if (name.isEmpty() || name.size() >= IFNAMSIZ) {
            return std::nullopt;
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return std::nullopt;
        }
        ifreq request {};
        std::memcpy(request.ifr_name, name.constData(), static_cast<size_t>(name.size()));
        const int result = ::ioctl(fd, SIOCGIFFLAGS, &request);
        ::close(fd);
        if (result < 0) {
            return std::nullopt;
        }
        return static_cast<unsigned short>(request.ifr_flags);
    }
};

bool hexField(const QByteArray &field, unsigned long long &value)
{
    bool ok = false;
    value = field.toULongLong(&ok, 16);
    return ok;
}

bool interfaceUp(const LinkReader &reader, const QByteArray &name)
{
    if (name == "lo" || name == "*") {
        return false;
    }
    const std::optional<unsigned> flags = reader.interfaceFlags(name);
    return flags && (*flags & IFF_UP) && (*flags & IFF_RUNNING) && !(*flags & IFF_LOOPBACK);
}

bool usableRoute(unsigned long long flags)
{
    return (flags & RTF_UP) && !(flags & RTF_REJECT);
}

// /proc/net/route: a header, then "Iface Destination Gateway Flags RefCnt Use Metric Mask ..."
// with the numbers in hex.
bool ipv4Default(const LinkReader &reader)
{
    const QList<QByteArray> lines = reader.ipv4Routes().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        unsigned long long destination = 0;
        unsigned long long flags = 0;
        unsigned long long mask = 0;
        if (fields.size() < 8 || !hexField(fields[1], destination) || !hexField(fields[3], flags)
            || !hexField(fields[7], mask)) {
            continue;
        }
        if (destination == 0 && mask == 0 && usableRoute(flags) && interfaceUp(reader, fields[0])) {
            return true;
        }
    }
    return false;
}

// /proc/net/ipv6_route, no header: "destination prefix source prefix next-hop metric refcount
// use flags device", the numbers in hex.
bool ipv6Default(const LinkReader &reader)
{
    const QList<QByteArray> lines = reader.ipv6Routes().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        unsigned long long prefix = 0;
        unsigned long long flags = 0;
        if (fields.size() < 10 || fields[0].size() != 32 || !hexField(fields[1], prefix)
            || !hexField(fields[8], flags)) {
            continue;
        }
        const bool anyDestination = fields[0].count('0') == 32;
        if (anyDestination && prefix == 0 && usableRoute(flags) && interfaceUp(reader, fields[9])) {
            return true;
        }
    }
    return false;
}

} // namespace

std::shared_ptr<const LinkReader> makeSystemLinkReader()
{
    return std::make_shared<SystemLinkReader>();
}

bool linkConnected(const LinkReader &reader)
{
    return ipv4Default(reader) || ipv6Default(reader);
}

LinkWatch::LinkWatch(std::shared_ptr<const LinkReader> reader, Wake wake)
    : reader_(std::move(reader))
    , wake_(wake)
{
}

LinkWatch::~LinkWatch()
{
    delete notifier_;
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

void LinkWatch::start()
{
    if (started_) {
        return;
    }
    started_ = true;
    if (wake_ == Wake::Kernel && !openKernelMessages()) {
        connect(&poll_, &QTimer::timeout, this, &LinkWatch::recheck);
        poll_.start(kPollMs);
    }
    // Judged after the socket is open: a change between the two is still seen.
    last_ = linkConnected(*reader_);
    emit changed(last_);
}

void LinkWatch::recheck()
{
    if (!started_) {
        return;
    }
    const bool now = linkConnected(*reader_);
    if (now != last_) {
        last_ = now;
        emit changed(now);
    }
}

bool LinkWatch::openKernelMessages()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return false;
    }
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) < 0) {
        ::close(fd);
        return false;
    }
    socket_ = fd;
    notifier_ = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, [this]() {
        drainKernelMessages();
        recheck();
    });
    return true;
}

// The messages only say that something changed; the judgement reads the tables again. A queue
// that overflowed (ENOBUFS) lost messages, which says the same.
void LinkWatch::drainKernelMessages()
{
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0 || (got < 0 && (errno == EINTR || errno == ENOBUFS))) {
            continue;
        }
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The socket is broken: fall back to the poll.
            notifier_->setEnabled(false);
            notifier_->deleteLater();
            notifier_ = nullptr;
            ::close(socket_);
            socket_ = -1;
            connect(&poll_, &QTimer::timeout, this, &LinkWatch::recheck);
            poll_.start(kPollMs);
        }
        return;
    }
}

} // namespace corvane
