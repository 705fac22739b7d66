#pragma once

// A link delayed at the IP level, for timing a fresh connection over a slow hop: the server side
// and the client side live in two network namespaces of their own, each with a tun device, and a
// thread of this program hands every packet from one device to the other after the delay. TCP
// runs end to end through it, so what a kernel holds back for an acknowledgement shows as it does
// on a real link (a forwarder that ends TCP in the middle acknowledges at once and hides it).
// Needs CAP_NET_ADMIN and CAP_SYS_ADMIN (root); without them nothing changes.

#include <QtGlobal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace corvane::bench {

class DelayedIpLink {
public:
    // The server side's and the client side's addresses (host order): 10.79.0.1 and 10.79.0.2.
    static constexpr quint32 kServerAddress = (10u << 24) | (79u << 16) | 1u;
    static constexpr quint32 kClientAddress = (10u << 24) | (79u << 16) | 2u;

    DelayedIpLink() = default;
    DelayedIpLink(const DelayedIpLink &) = delete;
    DelayedIpLink &operator=(const DelayedIpLink &) = delete;

    ~DelayedIpLink()
    {
        stop_ = true;
        if (forwarder_.joinable()) {
            forwarder_.join();
        }
        for (int fd : {serverTun_, clientTun_, clientNamespace_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // Moves the calling thread, and the threads it starts from then on, into a network namespace
    // of its own (loopback up, the server side's device at kServerAddress), makes the client
    // side's namespace, and starts the link with no delay. Call it before anything opens a
    // socket. False, with the reason, when it cannot be done; the thread then stays where it was.
    bool open(std::string &why)
    {
        const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (home < 0 || ::unshare(CLONE_NEWNET) != 0) {
            why = std::string("no network namespace of its own (") + std::strerror(errno) + "; run as root)";
            if (home >= 0) {
                ::close(home);
            }
            return false;
        }
        const auto goHome = [&](const char *reason) {
            (void)::setns(home, CLONE_NEWNET);
            ::close(home);
            why = reason;
            return false;
        };
        if (!bringUp("lo", 0) || (serverTun_ = makeTun("corvane-server")) < 0
            || !bringUp("corvane-server", kServerAddress)) {
            return goHome("no tun device on the server side");
        }
        bool made = false;
        std::thread client([&] {
            if (::unshare(CLONE_NEWNET) != 0) {
                return;
            }
            clientNamespace_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            clientTun_ = makeTun("corvane-client");
            made = clientNamespace_ >= 0 && clientTun_ >= 0 && bringUp("lo", 0)
                && bringUp("corvane-client", kClientAddress);
        });
        client.join();
        if (!made) {
            return goHome("no tun device on the client side");
        }
        ::close(home);
        forwarder_ = std::thread([this] { forward(); });
        return true;
    }

    // Each way; the packets already on their way keep the delay they were given.
    void setDelay(std::chrono::milliseconds delay) { delayMs_ = int(delay.count()); }

    // Moves the calling thread into the client side's namespace.
    bool enterClientSide() const { return ::setns(clientNamespace_, CLONE_NEWNET) == 0; }

private:
    static int makeTun(const char *name)
    {
        const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        ifreq request{};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        if (::ioctl(fd, TUNSETIFF, &request) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Gives the device the address in a /24 (none: keeps its own) and brings it up, in the
    // calling thread's namespace.
    static bool bringUp(const char *name, quint32 address)
    {
        const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (control < 0) {
            return false;
        }
        ifreq request{};
        std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
        bool ok = true;
        if (address != 0) {
            auto *in = reinterpret_cast<sockaddr_in *>(&request.ifr_addr);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(address);
            ok = ::ioctl(control, SIOCSIFADDR, &request) == 0;
            in->sin_addr.s_addr = htonl(0xffffff00u);
            ok = ok && ::ioctl(control, SIOCSIFNETMASK, &request) == 0;
        }
        ok = ok && ::ioctl(control, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        ok = ok && ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
        ::close(control);
        return ok;
    }

    using Clock = std::chrono::steady_clock;
    struct Packet {
        Clock::time_point due;
        std::vector<char> bytes;
    };

    void forward()
    {
        std::deque<Packet> toClient;
        std::deque<Packet> toServer;
        std::vector<char> buffer(65536);
        while (!stop_) {
            auto now = Clock::now();
            int timeout = 20;
            for (const std::deque<Packet> *queue : {&toClient, &toServer}) {
                if (!queue->empty()) {
                    const auto wait =
                        std::chrono::duration_cast<std::chrono::milliseconds>(queue->front().due - now).count();
                    timeout = std::clamp(int(wait), 0, timeout);
                }
            }
            pollfd fds[2] = {{serverTun_, POLLIN, 0}, {clientTun_, POLLIN, 0}};
            ::poll(fds, 2, timeout);
            const auto take = [&](const pollfd &from, std::deque<Packet> &queue) {
                if (!(from.revents & POLLIN)) {
                    return;
                }
                const ssize_t n = ::read(from.fd, buffer.data(), buffer.size());
                if (n > 0) {
                    queue.push_back({Clock::now() + std::chrono::milliseconds(delayMs_.load()),
                                     std::vector<char>(buffer.begin(), buffer.begin() + n)});
                }
            };
            take(fds[0], toClient);
            take(fds[1], toServer);
            now = Clock::now();
            const auto hand = [&](std::deque<Packet> &queue, int to) {
                while (!queue.empty() && queue.front().due <= now) {
                    (void)::write(to, queue.front().bytes.data(), queue.front().bytes.size());
                    queue.pop_front();
                }
            };
            hand(toClient, clientTun_);
            hand(toServer, serverTun_);
        }
    }

    int serverTun_ = -1;
    int clientTun_ = -1;
    int clientNamespace_ = -1;
    std::atomic<int> delayMs_{0};
    std::atomic<bool> stop_{false};
    std::thread forwarder_;
};

} // namespace corvane::bench
