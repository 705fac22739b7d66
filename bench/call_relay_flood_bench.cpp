// The call relay under a flood of strangers, on loopback: 1,000 slow connections from 250
// addresses (127.2.0.x), each sending the start of a request and then nothing, each opened again
// 0.3 s after the relay dropped it, hold every place of the relay and take one another's. The
// companion, from an address of its own (127.3.0.1), makes a call with the right PIN on a fresh
// connection every 200 ms. Prints how many of the companion's calls were answered, how many were
// closed without an answer or refused, and how many connections the strangers opened a second.
// Target: every call answered.
//
// Options: --seconds N (the flood's length, 30 by default), --strangers N (connections, 1000),
// --addresses N (their addresses, 250).

#include "bench_figures.h"
#include "loopback_socket.h"
#include "data/calls/call_relay_server.h"
#include "data/remote/api_client.h"
#include "support/temp_app_data.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using bench::openFrom;

namespace {

constexpr const char *kPin = "2468";
constexpr auto kReopenAfter = std::chrono::milliseconds(300);
constexpr auto kCallEvery = std::chrono::milliseconds(200);
constexpr quint32 kStrangerNet = (127u << 24) | (2u << 16);
constexpr quint32 kCompanion = (127u << 24) | (3u << 16) | 1u;

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

// The strangers: each slot holds one connection that has sent the start of a request, and opens
// a new one kReopenAfter after the relay closed it.
struct Flood {
    quint16 port = 0;
    int connections = 1000;
    int addresses = 250;
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};

    void run()
    {
        using Clock = std::chrono::steady_clock;
        struct Slot {
            int fd = -1;
            bool sent = false;
            Clock::time_point reopenAt;
        };
        std::vector<Slot> places(static_cast<size_t>(connections));
        std::vector<pollfd> polled;
        std::vector<size_t> polledSlot;
        static const char kStart[] = "POST /incoming-call HTTP/1.1\r\nHost: till\r\n";
        char sink[4096];
        while (!stop.load()) {
            const auto now = Clock::now();
            polled.clear();
            polledSlot.clear();
            for (size_t i = 0; i < places.size(); ++i) {
                Slot &slot = places[i];
                if (slot.fd < 0 && now >= slot.reopenAt) {
                    const quint32 from = kStrangerNet | quint32(1 + i % size_t(addresses));
                    slot.fd = openFrom(from, port, false);
                    slot.sent = false;
                    if (slot.fd < 0) {
                        slot.reopenAt = now + kReopenAfter;
                        continue;
                    }
                    opened.fetch_add(1);
                }
                if (slot.fd >= 0) {
                    polled.push_back({slot.fd, short(POLLIN | (slot.sent ? 0 : POLLOUT)), 0});
                    polledSlot.push_back(i);
                }
            }
            if (::poll(polled.data(), nfds_t(polled.size()), 10) <= 0) {
                continue;
            }
            const auto after = Clock::now();
            for (size_t k = 0; k < polled.size(); ++k) {
                Slot &slot = places[polledSlot[k]];
                const short events = polled[k].revents;
                bool closed = (events & (POLLERR | POLLHUP)) != 0;
                if (!closed && (events & POLLIN)) {
                    closed = ::read(slot.fd, sink, sizeof sink) <= 0;
                }
                if (!closed && !slot.sent && (events & POLLOUT)) {
                    slot.sent = true;
                    closed = ::write(slot.fd, kStart, sizeof kStart - 1) < 0;
                }
                if (closed) {
                    ::close(slot.fd);
                    slot.fd = -1;
                    slot.reopenAt = after + kReopenAfter;
                }
            }
        }
        for (Slot &slot : places) {
            if (slot.fd >= 0) {
                ::close(slot.fd);
            }
        }
    }
};

// The companion: a call on a fresh connection every kCallEvery, each read to its end.
struct Companion {
    quint16 port = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    // Read once done.
    int sent = 0;
    int answered = 0;
    int unanswered = 0; // accepted, then closed without an answer
    int refused = 0;    // another status, or no connection at all

    void run()
    {
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            std::this_thread::sleep_until(next);
            next += kCallEvery;
            ++sent;
            const std::string body = std::string(R"({"phone":"0500000)") + std::to_string(100 + sent % 900)
                                     + R"(","source":"sim","pin":")" + kPin + R"("})";
            const std::string request = "POST /incoming-call HTTP/1.1\r\nHost: till\r\nContent-Type: application/json\r\n"
                                        "Content-Length: "
                                        + std::to_string(body.size()) + "\r\n\r\n" + body;
            const int fd = openFrom(kCompanion, port, true);
            if (fd < 0) {
                ++refused;
                continue;
            }
            timeval patience{30, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            std::string received;
            if (::write(fd, request.data(), request.size()) == ssize_t(request.size())) {
                char buffer[1024];
                ssize_t n;
                while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
                    received.append(buffer, size_t(n));
                }
            }
            ::close(fd);
            if (received.rfind("HTTP/1.1 200", 0) == 0) {
                ++answered;
            } else if (received.empty()) {
                ++unanswered;
            } else {
                ++refused;
            }
        }
        done = true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = bench::argValue(app.arguments(), QStringLiteral("--seconds"), 30);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    test::TempAppData data;
    const quint16 port = freePort();
    data.write(QStringLiteral("corvane_call_relay.json"),
               QByteArray(R"({"port":)") + QByteArray::number(port) + R"(,"pin":")" + kPin + R"("})");
    auto container = std::make_unique<ProviderContainer>();
    container->notifier(authTokenProvider).set(QStringLiteral("token"));
    if (!container->read(callRelayProvider)->isRunning()) {
        std::fprintf(stderr, "the relay did not start on port %u\n", port);
        return 1;
    }

    Flood flood;
    flood.port = port;
    flood.connections = bench::argValue(app.arguments(), QStringLiteral("--strangers"), 1000);
    flood.addresses = std::max(1, bench::argValue(app.arguments(), QStringLiteral("--addresses"), 250));
    Companion companion;
    companion.port = port;
    std::thread strangers([&flood] { flood.run(); });
    // The flood fills the relay's places before the companion's first call.
    QTest::qWait(1000);
    const long openedBefore = flood.opened.load();
    QElapsedTimer clock;
    clock.start();
    std::thread calls([&companion] { companion.run(); });
    while (clock.elapsed() < qint64(seconds) * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    companion.stop = true;
    // The last call is answered while the event loop still runs.
    while (!companion.done.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const double rate = double(flood.opened.load() - openedBefore) / (double(clock.elapsed()) / 1000.0);
    calls.join();
    flood.stop = true;
    strangers.join();

    std::printf("companion calls answered under the flood: %d of %d (closed unanswered %d, refused %d); "
                "%d stranger connections from %d addresses, %.0f new a second, for %d s\n",
                companion.answered, companion.sent, companion.unanswered, companion.refused, flood.connections,
                flood.addresses, rate, seconds);
    std::printf("target: every call answered: %s\n", companion.answered == companion.sent ? "met" : "MISSED");
    container.reset();
    return 0;
}
