// The edge's paired tablets under a flood of strangers, on loopback over TLS: 1,000 slow TLS
// connections from 250 addresses (127.2.0.x), each completing its handshake, sending the start of
// a request and then nothing, each opened again as soon as the edge has dropped it, hold every
// place of the edge and take one another's. Beside them paired tablets, each from an address of
// its own (127.3.0.x), poll the edge with their device token on a fresh connection every 250 ms,
// each poll read to its end:
//
//   - "loopback": no delay;
//   - "link 50 ms" and "link 100 ms": every byte delayed that long each way, the connect included
//     (a small forwarder in this program stands for the link);
//   - "two pieces 0.3 s": the request line, then the rest of the request 0.3 s later;
//   - "health, ...": the same links, polling only GET /edge/v1/health (the token still sent);
//   - "restart, ...": a tablet that has not talked to the edge since the edge restarted.
//
// The others poll GET /edge/v1/device/me. Each tablet polls once before the flood starts (a
// paired tablet has talked to its edge before); then the edge is restarted (same folder, same
// port) and every tablet but the "restart" ones polls it once more. Those polls are not counted.
// Prints, per tablet, how many polls were answered, how many were closed without an answer and
// how many were refused (another status, or no connection), and how many connections the
// strangers opened a second. Target: every poll answered.
//
// Options: --seconds N (the flood's length, 30 by default), --strangers N (connections, 1000),
// --addresses N (their addresses, 250).

#include "bench_figures.h"
#include "loopback_socket.h"
#include "edge/edge_entrypoint.h"
#include "support/temp_app_data.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(250);
constexpr quint32 kStrangerNet = (127u << 24) | (2u << 16);
constexpr quint32 kTabletNet = (127u << 24) | (3u << 16);
constexpr int kFloodThreads = 4;

// A TCP socket from `from` to the edge; blocking ones give up after 30 s, and every one sends
// without delay.
int openFromEdge(quint32 from, quint16 port, bool blocking)
{
    return bench::openFrom(from, port, blocking, 30, true);
}

// The strangers: each slot holds one TLS connection that has sent the start of a request, and
// opens a new one as soon as the edge has closed it. Several threads share the places.
struct Flood {
    quint16 port = 0;
    SSL_CTX *context = nullptr;
    int connections = 1000;
    int addresses = 250;
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};

    struct Slot {
        int fd = -1;
        SSL *ssl = nullptr;
        bool sent = false;
        short wanted = POLLOUT;
        Clock::time_point reopenAt;
    };

    void run(int first, int count)
    {
        static const char kStart[] = "GET /edge/v1/health HTTP/1.1\r\nHost: edge\r\n";
        std::vector<Slot> places(static_cast<size_t>(count));
        std::vector<pollfd> polled;
        std::vector<size_t> polledSlot;
        const auto drop = [](Slot &slot, Clock::time_point at) {
            SSL_free(slot.ssl);
            ::close(slot.fd);
            slot = Slot{};
            slot.reopenAt = at;
        };
        while (!stop.load()) {
            const auto now = Clock::now();
            polled.clear();
            polledSlot.clear();
            for (size_t i = 0; i < places.size(); ++i) {
                Slot &slot = places[i];
                if (slot.fd < 0 && now >= slot.reopenAt) {
                    const quint32 from = kStrangerNet | quint32(1 + (size_t(first) + i) % size_t(addresses));
                    slot.fd = openFromEdge(from, port, false);
                    if (slot.fd < 0) {
                        slot.reopenAt = now + std::chrono::milliseconds(20);
                        continue;
                    }
                    slot.ssl = SSL_new(context);
                    SSL_set_fd(slot.ssl, slot.fd);
                    SSL_set_connect_state(slot.ssl);
                    slot.wanted = POLLOUT;
                    opened.fetch_add(1);
                }
                if (slot.fd >= 0) {
                    polled.push_back({slot.fd, slot.wanted, 0});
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
                if (events == 0) {
                    continue;
                }
                if (events & (POLLERR | POLLNVAL)) {
                    drop(slot, after);
                    continue;
                }
                if (!slot.sent) {
                    const int done = SSL_do_handshake(slot.ssl);
                    if (done == 1) {
                        slot.sent = SSL_write(slot.ssl, kStart, int(sizeof kStart - 1)) > 0;
                        slot.wanted = POLLIN;
                        if (!slot.sent) {
                            drop(slot, after);
                        }
                        continue;
                    }
                    const int error = SSL_get_error(slot.ssl, done);
                    if (error == SSL_ERROR_WANT_READ) {
                        slot.wanted = POLLIN;
                    } else if (error == SSL_ERROR_WANT_WRITE) {
                        slot.wanted = POLLOUT;
                    } else {
                        drop(slot, after);
                    }
                    continue;
                }
                char sink[4096];
                const int n = SSL_read(slot.ssl, sink, sizeof sink);
                if (n <= 0 && SSL_get_error(slot.ssl, n) != SSL_ERROR_WANT_READ) {
                    drop(slot, after);
                }
            }
        }
        for (Slot &slot : places) {
            if (slot.fd >= 0) {
                SSL_free(slot.ssl);
                ::close(slot.fd);
            }
        }
    }
};

// A link that delays every byte by `delay` each way: the tablet's TLS runs on one end of a socket
// pair, the other end is forwarded to the edge. The connect reaches the edge `delay` after it was
// made and the tablet starts sending once it would have heard back, as over a real link.
void delayedLink(int tablet, quint32 from, quint16 port, std::chrono::milliseconds delay)
{
    struct Piece {
        Clock::time_point due;
        std::string bytes; // empty: the end of the stream
    };
    std::this_thread::sleep_for(delay);
    const int edge = openFromEdge(from, port, true);
    std::this_thread::sleep_for(delay);
    if (edge < 0) {
        ::close(tablet);
        return;
    }
    std::deque<Piece> up;
    std::deque<Piece> down;
    bool tabletEnded = false;
    bool edgeEnded = false;
    bool upDone = false;
    bool downDone = false;
    while (!(upDone && downDone)) {
        const auto now = Clock::now();
        int timeout = 50;
        for (const std::deque<Piece> *queue : {&up, &down}) {
            if (!queue->empty()) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(queue->front().due - now).count();
                timeout = std::clamp(int(wait), 0, timeout);
            }
        }
        pollfd fds[2] = {{tablet, short(tabletEnded ? 0 : POLLIN), 0}, {edge, short(edgeEnded ? 0 : POLLIN), 0}};
        ::poll(fds, 2, timeout);
        char buffer[16384];
        const auto read = [&](int fd, bool &ended, std::deque<Piece> &queue, short events) {
            if (ended || !(events & (POLLIN | POLLHUP | POLLERR))) {
                return;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                queue.push_back({Clock::now() + delay, std::string(buffer, size_t(n))});
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                ended = true;
                queue.push_back({Clock::now() + delay, {}});
            }
        };
        read(tablet, tabletEnded, up, fds[0].revents);
        read(edge, edgeEnded, down, fds[1].revents);
        const auto deliver = [](std::deque<Piece> &queue, int to, bool &done) {
            while (!queue.empty() && queue.front().due <= Clock::now()) {
                if (queue.front().bytes.empty()) {
                    ::shutdown(to, SHUT_WR);
                    done = true;
                } else {
                    (void)::send(to, queue.front().bytes.data(), queue.front().bytes.size(), MSG_NOSIGNAL);
                }
                queue.pop_front();
            }
        };
        deliver(up, edge, upDone);
        deliver(down, tablet, downDone);
    }
    ::close(edge);
    ::close(tablet);
}

// One paired tablet polling on a fresh connection every kPollEvery.
struct Tablet {
    const char *name = "";
    quint32 from = 0;
    std::chrono::milliseconds linkDelay{0};
    std::chrono::milliseconds secondPieceAfter{0}; // 0: the request in one piece
    std::string path = "/edge/v1/device/me";
    bool quietSinceRestart = false; // does not talk to the restarted edge before the flood
    std::string token;
    quint16 port = 0;
    SSL_CTX *context = nullptr;
    std::atomic<bool> stop{false};
    // Read once the thread has ended.
    int sent = 0;
    int answered = 0;
    int unanswered = 0; // connected, then closed without an answer
    int refused = 0;    // another status, or no connection at all
    std::vector<double> latenciesMs;

    enum class Outcome { answered, unanswered, refused };

    Outcome poll()
    {
        int fd = -1;
        std::thread link;
        if (linkDelay.count() > 0) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
                return Outcome::refused;
            }
            fd = pair[0];
            const timeval patience{30, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            link = std::thread(delayedLink, pair[1], from, port, linkDelay);
        } else {
            fd = openFromEdge(from, port, true);
            if (fd < 0) {
                return Outcome::refused;
            }
        }
        SSL *ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        const std::string head = "GET " + path + " HTTP/1.1\r\n";
        const std::string rest = "Host: edge\r\nAuthorization: Bearer " + token + "\r\n\r\n";
        std::string received;
        bool handshake = SSL_connect(ssl) == 1;
        if (handshake) {
            bool written = true;
            if (secondPieceAfter.count() > 0) {
                written = SSL_write(ssl, head.data(), int(head.size())) > 0;
                std::this_thread::sleep_for(secondPieceAfter);
                written = written && SSL_write(ssl, rest.data(), int(rest.size())) > 0;
            } else {
                const std::string whole = head + rest;
                written = SSL_write(ssl, whole.data(), int(whole.size())) > 0;
            }
            char buffer[4096];
            while (written) {
                const size_t end = received.find("\r\n\r\n");
                if (end != std::string::npos) {
                    const size_t at = received.find("Content-Length: ");
                    const size_t length = at != std::string::npos && at < end ? std::stoul(received.substr(at + 16)) : 0;
                    if (received.size() >= end + 4 + length) {
                        break;
                    }
                }
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) {
                    break;
                }
                received.append(buffer, size_t(n));
            }
        }
        SSL_free(ssl);
        ::close(fd);
        if (link.joinable()) {
            link.join();
        }
        if (received.rfind("HTTP/1.1 200", 0) == 0 && received.find("\r\n\r\n") != std::string::npos) {
            return Outcome::answered;
        }
        return received.empty() ? Outcome::unanswered : Outcome::refused;
    }

    void run()
    {
        auto next = Clock::now();
        while (!stop.load()) {
            std::this_thread::sleep_until(next);
            next = std::max(next + kPollEvery, Clock::now());
            const auto begin = Clock::now();
            ++sent;
            switch (poll()) {
            case Outcome::answered:
                ++answered;
                latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                break;
            case Outcome::unanswered:
                ++unanswered;
                break;
            case Outcome::refused:
                ++refused;
                break;
            }
        }
    }
};

// Runs the owning thread's event loop (the edge's handlers) until `done` holds. The thread
// sleeps between events, as the edge's own does (a loop that polls for events would take a core
// from the edge's polling thread).
template <typename Done>
void serveUntil(Done done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    check.start(10);
    if (!done()) {
        loop.exec();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const int seconds = bench::argValue(app.arguments(), QStringLiteral("--seconds"), 30);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    test::TempAppData data;
    auto edge = startEdge(EdgeRequest{0});
    if (!edge->server->boundPort()) {
        std::fprintf(stderr, "edge did not bind\n");
        return 1;
    }
    const quint16 port = *edge->server->boundPort();
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr); // the edge's own certificate, on loopback

    std::vector<std::unique_ptr<Tablet>> tablets;
    enum class Polls { deviceMe, healthOnly, quietSinceRestart };
    const auto addTablet = [&](const char *name, int delayMs, int pieceMs, Polls polls) {
        auto tablet = std::make_unique<Tablet>();
        tablet->name = name;
        tablet->from = kTabletNet | quint32(1 + tablets.size());
        tablet->linkDelay = std::chrono::milliseconds(delayMs);
        tablet->secondPieceAfter = std::chrono::milliseconds(pieceMs);
        if (polls == Polls::healthOnly) {
            tablet->path = "/edge/v1/health";
        }
        tablet->quietSinceRestart = polls == Polls::quietSinceRestart;
        tablet->token = edge->devices.add(QString::fromLatin1(name)).token.toStdString();
        tablet->port = port;
        tablet->context = context;
        tablets.push_back(std::move(tablet));
    };
    addTablet("loopback", 0, 0, Polls::deviceMe);
    addTablet("link 50 ms", 50, 0, Polls::deviceMe);
    addTablet("link 100 ms", 100, 0, Polls::deviceMe);
    addTablet("two pieces 0.3 s", 0, 300, Polls::deviceMe);
    addTablet("health, 50 ms", 50, 0, Polls::healthOnly);
    addTablet("health, 100 ms", 100, 0, Polls::healthOnly);
    addTablet("health, two pieces", 0, 300, Polls::healthOnly);
    addTablet("restart, 100 ms", 100, 0, Polls::quietSinceRestart);
    addTablet("restart, two pieces", 0, 300, Polls::quietSinceRestart);

    // Each tablet has talked to its edge before the flood; the "restart" ones only before the
    // edge restarted.
    const auto pollOnce = [&](Tablet &tablet) {
        std::atomic<bool> done{false};
        Tablet::Outcome outcome{};
        std::thread first([&] {
            outcome = tablet.poll();
            done = true;
        });
        serveUntil([&] { return done.load(); });
        first.join();
        if (outcome != Tablet::Outcome::answered) {
            std::fprintf(stderr, "tablet \"%s\" was not answered before the flood\n", tablet.name);
            return false;
        }
        return true;
    };
    for (auto &tablet : tablets) {
        if (!pollOnce(*tablet)) {
            return 1;
        }
    }
    edge.reset();
    edge = startEdge(EdgeRequest{qint64(port)});
    if (edge->server->boundPort() != port) {
        std::fprintf(stderr, "the restarted edge did not bind port %u\n", unsigned(port));
        return 1;
    }
    for (auto &tablet : tablets) {
        if (!tablet->quietSinceRestart && !pollOnce(*tablet)) {
            return 1;
        }
    }

    Flood flood;
    flood.port = port;
    flood.context = context;
    flood.connections = bench::argValue(app.arguments(), QStringLiteral("--strangers"), 1000);
    flood.addresses = std::max(1, bench::argValue(app.arguments(), QStringLiteral("--addresses"), 250));
    std::vector<std::thread> strangers;
    for (int t = 0; t < kFloodThreads; ++t) {
        const int first = flood.connections * t / kFloodThreads;
        const int count = flood.connections * (t + 1) / kFloodThreads - first;
        strangers.emplace_back([&flood, first, count] { flood.run(first, count); });
    }
    // The flood fills the edge's places before the tablets' first polls.
    QElapsedTimer clock;
    clock.start();
    serveUntil([&] { return clock.elapsed() >= 2000; });
    const long openedBefore = flood.opened.load();
    clock.restart();
    std::vector<std::thread> polling;
    for (auto &tablet : tablets) {
        polling.emplace_back([&tablet] { tablet->run(); });
    }
    serveUntil([&] { return clock.elapsed() >= qint64(seconds) * 1000; });
    for (auto &tablet : tablets) {
        tablet->stop = true;
    }
    const double rate = double(flood.opened.load() - openedBefore) / (double(clock.elapsed()) / 1000.0);
    // The last polls are answered while the event loop still runs.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        for (auto &thread : polling) {
            thread.join();
        }
        joined = true;
    });
    serveUntil([&] { return joined.load(); });
    joiner.join();
    flood.stop = true;
    for (auto &thread : strangers) {
        thread.join();
    }

    std::printf("edge tablets polling on fresh TLS connections every %lld ms beside %d slow TLS connections from %d "
                "addresses, %.0f new a second, for %d s (the edge restarted before the flood):\n",
                static_cast<long long>(kPollEvery.count()), flood.connections, flood.addresses, rate, seconds);
    bool all = true;
    for (const auto &tablet : tablets) {
        std::printf("  %-20s answered %4d of %4d (%5.1f %% lost; closed unanswered %d, refused %d)  p50 %.0f ms  p99 %.0f ms\n",
                    tablet->name, tablet->answered, tablet->sent,
                    tablet->sent ? 100.0 * double(tablet->sent - tablet->answered) / double(tablet->sent) : 0.0,
                    tablet->unanswered, tablet->refused, bench::percentile(tablet->latenciesMs, 0.50),
                    bench::percentile(tablet->latenciesMs, 0.99));
        all = all && tablet->answered == tablet->sent;
    }
    std::printf("target: every poll answered: %s\n", all ? "met" : "MISSED");
    SSL_CTX_free(context);
    return 0;
}
