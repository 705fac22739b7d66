// The edge server under its tablets: N paired tablets (default 20), each with its own TLS session
// that it trusts by the edge's pin, first poll the health and branch routes, then create orders
// and poll them back, each as fast as they are answered for S seconds (default 10) against the
// edge on loopback. Prints requests/s, p50 and p99 latency, and the TLS handshake time (connect,
// handshake and pin check). Then a tablet's fresh polls (a new connection, its TLS handshake with
// the pin check, GET /edge/v1/device/me read whole) over links delayed 50 and 100 ms each way at
// the IP level, beside the round-trip floor (the TCP connect): target, 3 round trips (connect,
// handshake, request). That link needs root (see delayed_ip_link.h); without it the part is
// skipped and the bench runs on loopback as before. Then the edge's CPU (per cent of a core, the
// bench's own client threads and the link's forwarder left out): with no client, with 50
// strangers stalled mid-handshake for S seconds (60 bytes of a ClientHello each, then a whole
// ClientHello each), and with one tablet polling every 200 ms on a new connection over the 50
// and 100 ms links; targets: under 3 % with the strangers, under 5 % with the tablet. Then a drain of D queued orders (default 1,000) to the fake cloud on
// loopback, beside the same pushes sent one after another by a bare cloud client: orders/s of each.
// Last, a tablet while the cloud stalls W seconds (default 15) under a tablet's refresh and 3
// addresses without credentials flood the health route over 90 connections: how long after the
// stall the tablet's next request is answered, and with what. Target: 200 within 1 s.
//
//   edge_bench [--tablets N] [--seconds S] [--drain D] [--stall W]

#include "bench_figures.h"
#include "delayed_ip_link.h"
#include "edge/edge_entrypoint.h"
#include "edge/edge_paths.h"
#include "edge/edge_queue.h"
#include "net/tls_test_material.h"
#include "raw_http_connection.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using SteadyClock = std::chrono::steady_clock;

namespace {

using corvane::bench::Connection;
using corvane::bench::argValue;
using corvane::bench::percentile;

// Base64 of the SHA-256 of the peer certificate's subject public key info.
std::string peerPin(SSL *ssl)
{
    X509 *certificate = SSL_get1_peer_certificate(ssl);
    if (!certificate) {
        return {};
    }
    unsigned char *der = nullptr;
    const int size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
    unsigned char digest[32];
    unsigned int digestSize = 0;
    EVP_Digest(der, size_t(size), digest, &digestSize, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    X509_free(certificate);
    unsigned char text[64] = {};
    EVP_EncodeBlock(text, digest, int(digestSize));
    return reinterpret_cast<const char *>(text);
}


// One phase of the tablets: each sends its requests (one made per round by `request`) on its own
// pinned TLS session until the deadline. Gives the latencies of each kind of request.
struct TabletPhase {
    std::vector<std::vector<double>> latencies[2];
    std::vector<double> handshakes;
    int failures = 0;
    double elapsed = 0;
};

TabletPhase runTablets(QCoreApplication &app, quint16 port, const std::string &pin, const std::vector<std::string> &tokens,
                       int seconds, std::function<std::pair<std::string, const char *>(int tablet, int round)> request)
{
    const int tablets = int(tokens.size());
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr); // trust comes from the pin check below
    TabletPhase phase;
    phase.latencies[0].resize(size_t(tablets));
    phase.latencies[1].resize(size_t(tablets));
    phase.handshakes.resize(size_t(tablets));
    std::atomic<int> failures{0};
    std::thread driver([&] {
        std::vector<std::thread> threads;
        const auto start = SteadyClock::now();
        const auto deadline = start + std::chrono::seconds(seconds);
        for (int t = 0; t < tablets; ++t) {
            threads.emplace_back([&, t] {
                Connection connection;
                const auto begin = SteadyClock::now();
                if (!connection.open(port, context) || peerPin(connection.ssl) != pin) {
                    failures += 1;
                    return;
                }
                phase.handshakes[size_t(t)] = std::chrono::duration<double, std::milli>(SteadyClock::now() - begin).count();
                for (int i = 0; SteadyClock::now() < deadline; ++i) {
                    const auto [text, expected] = request(t, i);
                    const auto sent = SteadyClock::now();
                    if (!connection.write(text) || !connection.readAnswer(expected)) {
                        ++failures;
                        break;
                    }
                    phase.latencies[i % 2][size_t(t)].push_back(
                        std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
                }
                connection.close();
            });
        }
        for (auto &thread : threads) {
            thread.join();
        }
        phase.elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();
    SSL_CTX_free(context);
    phase.failures = failures;
    return phase;
}

// The threads of this process, by id.
std::vector<pid_t> processThreads()
{
    std::vector<pid_t> threads;
    for (const QString &name : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        threads.push_back(pid_t(name.toInt()));
    }
    return threads;
}

// The CPU time one thread of this process has used, in seconds (0 once it has ended).
double threadCpuSeconds(pid_t thread)
{
    QFile schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(thread));
    if (!schedstat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return double(schedstat.readAll().split(' ').value(0).toLongLong()) / 1e9;
}

double clockSeconds(clockid_t clock)
{
    timespec at{};
    clock_gettime(clock, &at);
    return double(at.tv_sec) + double(at.tv_nsec) / 1e9;
}

// The edge's CPU time: the process's, less the threads that are not the edge's: those that ran
// before it started (the delayed link's forwarder, the fake cloud's server) and the bench's own
// client threads, which add theirs with clientDone() before they end.
class EdgeCpu {
public:
    EdgeCpu() : main_(gettid()), outside_(processThreads()) {}

    double seconds() const
    {
        double outside = clientSeconds_.load();
        for (pid_t thread : outside_) {
            if (thread != main_) {
                outside += threadCpuSeconds(thread);
            }
        }
        return clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - outside;
    }
    // Called by a client thread as its last step.
    void clientDone()
    {
        const double own = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        double seen = clientSeconds_.load();
        while (!clientSeconds_.compare_exchange_weak(seen, seen + own)) {
        }
    }

private:
    pid_t main_;
    std::vector<pid_t> outside_;
    std::atomic<double> clientSeconds_{0};
};

// Per cent of a core the edge used while `run` drove the clients from a thread of its own (and
// the edge's event loop ran).
double edgeCpuPercent(QCoreApplication &app, EdgeCpu &cpu, const std::function<void()> &run)
{
    const double from = cpu.seconds();
    const auto begin = SteadyClock::now();
    std::thread driver([&] {
        run();
        cpu.clientDone();
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();
    const double wall = std::chrono::duration<double>(SteadyClock::now() - begin).count();
    return 100.0 * (cpu.seconds() - from) / wall;
}

// `count` strangers connect from 5 loopback addresses, send `hello` (part of a ClientHello or
// all of it) and then neither send nor read for `seconds`.
void stallStrangers(quint16 port, int count, const std::string &hello, int seconds)
{
    std::vector<Connection> strangers(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
        Connection &stranger = strangers[size_t(c)];
        if (stranger.open(port, nullptr, (127u << 24) + 10u + quint32(c % 5))) {
            (void)::send(stranger.fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (Connection &stranger : strangers) {
        stranger.close();
    }
}

// A tablet's polls from the client side of the delayed link, each on a new connection: the TCP
// connect, the TLS handshake with the pin check, then one request read whole.
struct FreshPolls {
    std::vector<double> connectMs;
    std::vector<double> handshakeMs;
    std::vector<double> requestMs;
    std::vector<double> totalMs;
    int failures = 0;
};

FreshPolls runFreshPolls(QCoreApplication &app, const bench::DelayedIpLink &link, quint16 port, const std::string &pin,
                         const std::string &request, int count, std::chrono::milliseconds pause = {},
                         EdgeCpu *cpu = nullptr)
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr); // trust comes from the pin check below
    FreshPolls polls;
    std::thread driver([&] {
        const auto since = [](SteadyClock::time_point from) {
            return std::chrono::duration<double, std::milli>(SteadyClock::now() - from).count();
        };
        for (int i = 0; i < count; ++i) {
            if (!link.enterClientSide()) {
                polls.failures = count;
                break;
            }
            Connection connection;
            const auto begin = SteadyClock::now();
            connection.fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in edge{};
            edge.sin_family = AF_INET;
            edge.sin_port = htons(port);
            edge.sin_addr.s_addr = htonl(bench::DelayedIpLink::kServerAddress);
            if (::connect(connection.fd, reinterpret_cast<sockaddr *>(&edge), sizeof edge) != 0) {
                ++polls.failures;
                connection.close();
                continue;
            }
            const double connectMs = since(begin);
            const int one = 1;
            ::setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const auto secureFrom = SteadyClock::now();
            connection.ssl = SSL_new(context);
            SSL_set_fd(connection.ssl, connection.fd);
            if (SSL_connect(connection.ssl) != 1 || peerPin(connection.ssl) != pin) {
                ++polls.failures;
                connection.close();
                continue;
            }
            const double handshakeMs = since(secureFrom);
            const auto sent = SteadyClock::now();
            if (!connection.write(request) || !connection.readAnswer("200")) {
                ++polls.failures;
                connection.close();
                continue;
            }
            polls.requestMs.push_back(since(sent));
            polls.totalMs.push_back(since(begin));
            polls.connectMs.push_back(connectMs);
            polls.handshakeMs.push_back(handshakeMs);
            connection.close();
            std::this_thread::sleep_for(pause);
        }
        if (cpu) {
            cpu->clientDone();
        }
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();
    SSL_CTX_free(context);
    return polls;
}

std::vector<double> joined(const std::vector<std::vector<double>> &lists)
{
    std::vector<double> all;
    for (const auto &list : lists) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

std::string benchUuid(int tablet, int round)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", unsigned(tablet), unsigned(round));
    return text;
}

void printPhase(const char *what, const TabletPhase &phase, const char *first, const char *second)
{
    const std::vector<double> a = joined(phase.latencies[0]);
    const std::vector<double> b = joined(phase.latencies[1]);
    std::vector<double> all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::printf("%s\n", what);
    std::printf("requests %zu  %.0f req/s  p50 %.3f ms  p99 %.3f ms  failures %d\n", all.size(),
                double(all.size()) / phase.elapsed, percentile(all, 0.50), percentile(all, 0.99), phase.failures);
    std::printf("  %s p99 %.3f ms  %s p99 %.3f ms\n", first, percentile(a, 0.99), second, percentile(b, 0.99));
}

} // namespace

int main(int argc, char **argv)
{
    // Before any socket is opened: the whole bench then runs in the link's server side.
    bench::DelayedIpLink link;
    std::string noLink;
    const bool linked = link.open(noLink);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int tablets = argValue(args, "--tablets", 20);
    const int seconds = argValue(args, "--seconds", 10);
    const int drainCount = argValue(args, "--drain", 1000);
    const int stallSeconds = argValue(args, "--stall", 15);

    test::TempAppData data;
    test::FakeCloud cloud;
    cloud.on("POST", QStringLiteral("edge/orders"), test::FakeAnswer::wrapped(201, Json{{"order_id", 1}}));
    writeEdgeFile(EdgePaths::branchConfigFile(),
                  dumpJson(Json{{"tenant_slug", "bench"}, {"branch_id", 1}, {"cloud_token", "ct"}, {"edge_token", "et"},
                                {"base_url_template", cloud.tenantUrlTemplate().toStdString()}}));
    EdgeCpu cpu; // every thread from here on is the edge's, but the bench's clients
    auto edge = startEdge(EdgeRequest{0});
    if (!edge->server->boundPort()) {
        std::fprintf(stderr, "edge did not bind\n");
        return 1;
    }
    const quint16 port = *edge->server->boundPort();
    const std::string pin = edge->tls.pin.toStdString();
    std::vector<std::string> tokens;
    for (int t = 0; t < tablets; ++t) {
        tokens.push_back(edge->devices.add(QStringLiteral("tablet %1").arg(t)).token.toStdString());
    }
    const auto auth = [&](int t) { return "Authorization: Bearer " + tokens[size_t(t)] + "\r\n"; };

    const TabletPhase polls = runTablets(app, port, pin, tokens, seconds, [&](int t, int i) {
        return i % 2 ? std::pair<std::string, const char *>("GET /edge/v1/branch HTTP/1.1\r\nHost: edge\r\n" + auth(t) + "\r\n", "200")
                     : std::pair<std::string, const char *>("GET /edge/v1/health HTTP/1.1\r\nHost: edge\r\n\r\n", "200");
    });
    std::printf("edge: %d tablets over TLS on loopback, %d s a phase\n", tablets, seconds);
    printPhase("polling health and branch", polls, "health", "branch");
    std::printf("TLS handshake (connect, handshake, pin check): p50 %.3f ms  max %.3f ms\n",
                percentile(polls.handshakes, 0.50), percentile(polls.handshakes, 1.0));

    constexpr int kFreshPolls = 10;
    for (const int delayMs : {50, 100}) {
        if (!linked) {
            std::printf("fresh poll over a link delayed %d ms each way: skipped, %s\n", delayMs, noLink.c_str());
            continue;
        }
        link.setDelay(std::chrono::milliseconds(delayMs));
        const FreshPolls fresh = runFreshPolls(
            app, link, port, pin, "GET /edge/v1/device/me HTTP/1.1\r\nHost: edge\r\n" + auth(0) + "\r\n", kFreshPolls);
        const double floorMs = percentile(fresh.connectMs, 0.50);
        const double pollMs = percentile(fresh.totalMs, 0.50);
        std::printf("fresh poll over a link delayed %d ms each way (%d polls, a new TLS connection each): p50 %.0f ms "
                    "= %.1f round trips of %.0f ms (the floor: the TCP connect, p50); connect %.0f, TLS handshake %.0f, "
                    "request %.0f ms; max %.0f ms; failures %d\n",
                    delayMs, kFreshPolls, pollMs, floorMs > 0 ? pollMs / floorMs : 0.0, floorMs, floorMs,
                    percentile(fresh.handshakeMs, 0.50), percentile(fresh.requestMs, 0.50),
                    percentile(fresh.totalMs, 1.0), fresh.failures);
    }
    std::printf("target: a fresh poll in 3 round trips (connect, TLS handshake, request)\n");

    // The edge's CPU while clients wait in their handshakes.
    constexpr int kStrangers = 50;
    const std::string hello = test::tlsClientHello().toStdString();
    std::printf("edge CPU with no client for %d s: %.1f %% of a core\n", seconds,
                edgeCpuPercent(app, cpu, [&] { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }));
    for (const size_t part : {size_t(60), hello.size()}) {
        const double percent = edgeCpuPercent(app, cpu, [&] { stallStrangers(port, kStrangers, hello.substr(0, part), seconds); });
        std::printf("edge CPU with %d strangers stalled mid-handshake for %d s (%s): %.1f %% of a core (target under 3 %%)\n",
                    kStrangers, seconds, part == hello.size() ? "a whole ClientHello each" : "60 bytes of a ClientHello each",
                    percent);
    }
    constexpr auto kPollPause = std::chrono::milliseconds(200);
    for (const int delayMs : {50, 100}) {
        if (!linked) {
            std::printf("edge CPU with a tablet polling over a link delayed %d ms each way: skipped, %s\n", delayMs,
                        noLink.c_str());
            continue;
        }
        link.setDelay(std::chrono::milliseconds(delayMs));
        // A poll takes 3 round trips; as many as fill about S seconds.
        const int count = std::max(1, seconds * 1000 / int(kPollPause.count() + 6 * delayMs));
        const double from = cpu.seconds();
        const auto begin = SteadyClock::now();
        const FreshPolls tablet = runFreshPolls(app, link, port, pin,
                                                "GET /edge/v1/health HTTP/1.1\r\nHost: edge\r\n" + auth(0) + "\r\n",
                                                count, kPollPause, &cpu);
        const double wall = std::chrono::duration<double>(SteadyClock::now() - begin).count();
        std::printf("edge CPU with a tablet polling every %lld ms on a new TLS connection over a link delayed %d ms each "
                    "way (%d polls in %.1f s, failures %d): %.1f %% of a core (target under 5 %%)\n",
                    static_cast<long long>(kPollPause.count()), delayMs, count, wall, tablet.failures,
                    100.0 * (cpu.seconds() - from) / wall);
    }

    const TabletPhase orders = runTablets(app, port, pin, tokens, seconds, [&](int t, int i) {
        const std::string uuid = benchUuid(t, i / 2);
        if (i % 2) {
            return std::pair<std::string, const char *>(
                "GET /edge/v1/orders/" + uuid + " HTTP/1.1\r\nHost: edge\r\n" + auth(t) + "\r\n", "200");
        }
        const std::string body = R"({"uuid":")" + uuid
            + R"(","type":"takeaway","items":[{"product_id":1,"qty":2},{"product_id":7,"qty":1,"note":"no ice"}]})";
        return std::pair<std::string, const char *>("POST /edge/v1/orders HTTP/1.1\r\nHost: edge\r\n" + auth(t)
                                                        + "Content-Type: application/json\r\nContent-Length: "
                                                        + std::to_string(body.size()) + "\r\n\r\n" + body,
                                                    "201");
    });
    printPhase("creating orders and polling them", orders, "create", "poll");

    // The drain: the orders the tablets made (and more, up to D), queued, pushed to the fake cloud.
    EdgeOrderStore &store = *edge->orders;
    for (int i = int(store.orders().size()); i < drainCount; ++i) {
        EdgeOrder order = EdgeOrder::fromRequest(
            Json{{"type", "takeaway"}, {"items", Json::array({Json{{"product_id", 1}, {"qty", 1}}})}}, 1,
            QDateTime::currentDateTimeUtc(), QString::fromStdString(benchUuid(9999, i)), std::nullopt);
        store.save(order);
    }
    int queued = 0;
    for (const EdgeOrder &order : QList<EdgeOrder>(store.orders())) {
        if (queued < drainCount) {
            store.enqueue(order, QDateTime::currentDateTimeUtc());
            ++queued;
        }
    }
    const EdgeBranchConfig config = *edge->branch;
    EdgeQueue queue(
        store, edge->server.get(), config, [](const EdgeBranchConfig &c) { return std::make_unique<EdgeCloudOrders>(c); },
        [] { return QDateTime::currentDateTimeUtc(); });
    const QList<EdgeOrder> pushed = store.drainable();
    auto begin = SteadyClock::now();
    const EdgeDrainReport report = QCoro::waitFor(queue.drain());
    const double drainSeconds = std::chrono::duration<double>(SteadyClock::now() - begin).count();

    // The same pushes from a bare client, one after another.
    auto bare = EdgeCloudClients().orders(config);
    EdgeCloudOrders shaper(config);
    int bareConfirmed = 0;
    begin = SteadyClock::now();
    for (const EdgeOrder &order : pushed) {
        const EdgeCloudAnswer answer =
            QCoro::waitFor(bare->send("POST", QStringLiteral("/edge/orders"), Json(), shaper.body(order)));
        bareConfirmed += answer.status == 201 ? 1 : 0;
    }
    const double bareSeconds = std::chrono::duration<double>(SteadyClock::now() - begin).count();
    std::printf("drain of %d queued orders to the fake cloud on loopback: %d confirmed in %.2f s, %.0f orders/s\n",
                queued, report.confirmed, drainSeconds, report.confirmed / drainSeconds);
    std::printf("the same pushes from a bare client: %d in %.2f s, %.0f orders/s (the drain takes %.2fx its time; target 1.5x)\n",
                bareConfirmed, bareSeconds, bareConfirmed / bareSeconds,
                (drainSeconds / std::max(report.confirmed, 1)) / (bareSeconds / std::max(bareConfirmed, 1)));

    // The stall: the refresh's first cloud read answers after W s; strangers flood meanwhile.
    cloud.on("GET", QStringLiteral("tables"), test::FakeAnswer::json(200, Json{{"body", Json::array()}}).after(stallSeconds * 1000));
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    std::atomic<bool> stalled{true};
    std::atomic<int> refused{0};
    std::atomic<int> served{0};
    SteadyClock::time_point stallEnd;
    SteadyClock::time_point tabletSent;
    SteadyClock::time_point tabletAnswered;
    bool refreshOk = false;
    bool tabletOk = false;
    std::thread driver([&] {
        Connection refresher;
        refresher.open(port, context);
        refresher.write("POST /edge/v1/refresh HTTP/1.1\r\nHost: edge\r\nContent-Length: 0\r\n" + auth(0) + "\r\n");
        std::thread refreshWait([&] {
            refreshOk = refresher.readAnswer("200");
            stallEnd = SteadyClock::now();
            stalled = false;
        });
        std::vector<std::thread> strangers;
        for (int c = 0; c < 90; ++c) {
            strangers.emplace_back([&, c] {
                while (stalled) {
                    Connection stranger;
                    if (!stranger.open(port, context, (127u << 24) + 2u + quint32(c % 3))) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        continue;
                    }
                    while (stalled && stranger.write("GET /edge/v1/health HTTP/1.1\r\nHost: edge\r\n\r\n")) {
                        if (stranger.readAnswer("200")) {
                            ++served;
                        } else {
                            ++refused;
                            break;
                        }
                    }
                    stranger.close();
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Connection tablet;
        tablet.open(port, context);
        tabletSent = SteadyClock::now();
        tablet.write("GET /edge/v1/device/me HTTP/1.1\r\nHost: edge\r\n" + auth(1) + "\r\n");
        tabletOk = tablet.readAnswer("200");
        tabletAnswered = SteadyClock::now();
        refreshWait.join();
        for (auto &thread : strangers) {
            thread.join();
        }
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    app.exec();
    driver.join();
    SSL_CTX_free(context);
    const double afterStallMs = std::chrono::duration<double, std::milli>(tabletAnswered - stallEnd).count();
    std::printf("a tablet during a %d s cloud stall, 3 addresses flooding health on 90 connections: %s %.0f ms after "
                "the stall (sent %.1f s before it ended); strangers refused 503: %d, served: %d; refresh %s\n",
                stallSeconds, tabletOk ? "200" : "NOT 200", afterStallMs,
                std::chrono::duration<double>(stallEnd - tabletSent).count(), refused.load(), served.load(),
                refreshOk ? "200" : "failed");
    std::printf("target: 200 within 1 s of the stall: %s\n", tabletOk && afterStallMs < 1000 ? "met" : "MISSED");
    return 0;
}
