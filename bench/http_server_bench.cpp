// Throughput and latency of the HTTP server base on loopback: 20 clients on kept-alive
// connections (2,000 requests each) and 20 clients opening a new connection per request, plain
// and TLS. The server runs on the main thread's event loop as the till's servers do; the clients
// are blocking sockets on threads of their own. Prints requests/s, p50 and p99 latency and the
// process's resident memory before and after each run.
//
// Then, over TLS with the default limits, a tablet's new connections while 500 slow connections
// from 16 loopback addresses (127.0.0.2 and up) hold on: each completes its handshake, sends
// part of a request line and waits; one that is closed comes back at once. Prints the tablet's
// answered requests, its failures (closed without an answer) and p50 / p99 / slowest latency.
//
//   http_server_bench [--clients N] [--requests N] [--fresh-requests N] [--plain-only]
//                     [--slow N] [--slow-addresses N] [--tablet-requests N]

#include "bench_figures.h"
#include "loopback_socket.h"
#include "net/http_server_base.h"
#include "raw_http_connection.h"

#ifndef CORVANE_BENCH_NO_TLS
#include "net/tls_test_material.h"
#include <openssl/err.h>
#include <openssl/ssl.h>
#endif

#include <QCoreApplication>
#include <QMetaObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

// Answers any path with the same small JSON and never suspends, so the timings show the server
// base's own cost rather than a handler's work.
class PingServer : public HttpServerBase {
protected:
    QCoro::Task<> handle(HttpJob job) override
    {
        job.answer->sendJson(200, Json{{"ok", true}, {"path", job.rawPath.toStdString()}});
        co_return;
    }
};

// Reads one figure from a /proc/self/status line such as "VmRSS:   20480 kB": stol skips the
// blanks after the field name and stops before the unit, giving 20480. Returns 0 when the field is
// absent. Server and clients share this process, so the figure covers both sides.
long rssKb(const char *field = "VmRSS:")
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::strlen(field)));
        }
    }
    return 0;
}

using corvane::bench::Connection;
using corvane::bench::argValue;
using corvane::bench::percentile;

// Only answered requests leave a latency; the others are just counted in failures, so they don't
// distort the percentiles. seconds is the wall time of the whole run, not a sum over clients.
struct RunResult {
    std::vector<double> latenciesMs;
    double seconds = 0;
    int failures = 0;
};

// Blocks until each client thread has finished, so it must not be called on the main thread: the
// servers answer from that thread's event loop and the clients would wait for ever. A null
// tlsContext means plain HTTP; the void pointer lets the signature compile without OpenSSL.
RunResult runClients(quint16 port, int clients, int requests, bool keepAlive, void *tlsContext)
{
    // One vector per client, sized before any thread starts, so the threads record without a lock
    // and no element moves under them.
    auto perClient = std::vector<std::vector<double>>(size_t(clients));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        // The client number is copied because the loop goes on changing c; the rest can be
        // captured by reference since the threads are joined before this function returns.
        threads.emplace_back([&, c] {
            auto &latencies = perClient[size_t(c)];
            latencies.reserve(size_t(requests));
            // HTTP/1.1 keeps a connection open by default, so only the runs with new connections
            // need a header to say otherwise.
            const std::string request = "GET /ping/" + std::to_string(c) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                + (keepAlive ? "" : "Connection: close\r\n") + "\r\n";
            Connection connection;
            if (keepAlive && !connection.open(port, tlsContext)) {
                // Without a first connection the client's whole quota counts as failed, so answers
                // and failures still add up to clients times requests.
                failures += requests;
                return;
            }
            for (int i = 0; i < requests; ++i) {
                // The clock starts before the connection is opened, so on new connections the
                // latency includes the TCP connect and, with TLS, the handshake; on a kept
                // connection it is only the write and the answer.
                const auto begin = Clock::now();
                bool ok = true;
                if (!keepAlive) {
                    ok = connection.open(port, tlsContext);
                }
                ok = ok && connection.write(request) && connection.readAnswer();
                if (!keepAlive) {
                    connection.close();
                }
                if (!ok) {
                    ++failures;
                    // After a failure the old connection may still hold part of an answer that the
                    // next request would take for its own, so it is replaced. The next turn
                    // restarts the clock, which keeps this reconnect out of the latencies.
                    if (keepAlive) {
                        connection.close();
                        connection.open(port, tlsContext);
                    }
                    continue;
                }
                latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            }
            connection.close();
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }
    RunResult result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.failures = failures;
    for (auto &latencies : perClient) {
        result.latenciesMs.insert(result.latenciesMs.end(), latencies.begin(), latencies.end());
    }
    return result;
}

#ifndef CORVANE_BENCH_NO_TLS
// One slow TLS connection from a given loopback address: handshake, part of a request, then
// nothing.
struct SlowConnection {
    int fd = -1;
    SSL *ssl = nullptr;

    // On failure fd and ssl may stay set, so close() has to come before another open(); otherwise
    // the old descriptor and SSL object would leak.
    bool open(quint16 port, SSL_CTX *context, quint32 from)
    {
        fd = bench::openFrom(from, port, true, 2);
        if (fd < 0) {
            return false;
        }
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        // The request line and one header are complete, but the empty line that ends the headers
        // is never sent, so the server goes on waiting for the rest. The size leaves out the
        // string's terminating zero.
        static const char partial[] = "GET /slow HTTP/1.1\r\nHost: edge\r\n";
        return SSL_connect(ssl) == 1 && SSL_write(ssl, partial, int(sizeof partial - 1)) > 0;
    }

    // False once the server has closed the connection.
    bool alive() const
    {
        pollfd probe{fd, POLLIN | POLLRDHUP, 0};
        // A timeout of zero makes poll return at once, so one sweep over hundreds of connections
        // never waits on a quiet one.
        return fd >= 0 && ::poll(&probe, 1, 0) == 0;
    }

    void close()
    {
        // SSL_free does not close a descriptor given through SSL_set_fd, so the socket is closed
        // separately below. Resetting both members makes a second call harmless.
        if (ssl) {
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

struct LockOutResult {
    RunResult tablet;
    int slowOpen = 0;
    // Counts reopen attempts, so one slot can add to it many times.
    int slowReopened = 0;
};

LockOutResult runLockOut(quint16 port, SSL_CTX *context, int slowCount, int addresses, int tabletRequests)
{
    constexpr quint32 kFirstSlowAddress = (127u << 24) | 2u; // 127.0.0.2
    auto slow = std::vector<SlowConnection>(size_t(slowCount));
    std::atomic<bool> stop{false};
    std::atomic<int> reopened{0};
    for (int i = 0; i < slowCount; ++i) {
        // The addresses are used in turn: 500 connections over 16 addresses give the first four 32
        // each and the others 31.
        slow[size_t(i)].open(port, context, kFirstSlowAddress + quint32(i % addresses));
    }
    // The slow side holds on: whatever is closed is opened again at once.
    std::thread holder([&] {
        // The flag is tested in both loops so that stopping doesn't have to wait for a full sweep.
        while (!stop) {
            for (int i = 0; i < slowCount && !stop; ++i) {
                SlowConnection &connection = slow[size_t(i)];
                if (!connection.alive()) {
                    connection.close();
                    connection.open(port, context, kFirstSlowAddress + quint32(i % addresses));
                    ++reopened;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    LockOutResult result;
    result.tablet = runClients(port, 1, tabletRequests, false, context);
    stop = true;
    // The holder changes the slow connections without a lock, so they may be counted and closed
    // here only once it has ended.
    holder.join();
    for (SlowConnection &connection : slow) {
        result.slowOpen += connection.alive() ? 1 : 0;
        connection.close();
    }
    result.slowReopened = reopened;
    return result;
}
#endif

// The caller samples rssBefore ahead of the run. The second reading is taken while the result's
// samples are still in memory, about 0.3 MB for 40,000 latencies. The peak is that of the process
// so far, so a later row can show an earlier run's peak.
void report(const char *name, const RunResult &result, long rssBefore)
{
    std::printf("%-28s %8zu req %9.0f req/s  p50 %7.3f ms  p99 %7.3f ms  failures %d  RSS %5.1f -> %5.1f MB (peak %5.1f)\n",
                name, result.latenciesMs.size(), double(result.latenciesMs.size()) / result.seconds,
                percentile(result.latenciesMs, 0.50), percentile(result.latenciesMs, 0.99), result.failures,
                double(rssBefore) / 1024, double(rssKb()) / 1024, double(rssKb("VmHWM:")) / 1024);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A TLS write to a connection the server has closed must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const QStringList args = app.arguments();
    const int clients = argValue(args, "--clients", 20);
    const int requests = argValue(args, "--requests", 2000);
    const int freshRequests = argValue(args, "--fresh-requests", 250);
    [[maybe_unused]] const int slowCount = argValue(args, "--slow", 500);
    // At least 1 because the address is chosen with a remainder; at most 250 keeps the last octet
    // between 2 and 251.
    [[maybe_unused]] const int slowAddresses = std::clamp(argValue(args, "--slow-addresses", 16), 1, 250);
    [[maybe_unused]] const int tabletRequests = argValue(args, "--tablet-requests", 200);
    [[maybe_unused]] bool plainOnly = args.contains("--plain-only");
#ifdef CORVANE_BENCH_NO_TLS
    plainOnly = true;
#endif

    PingServer plain;
    // Port 0 lets the system pick a free port, which the clients get from port().
    if (!plain.listenOn(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    PingServer secure;
    void *tlsContext = nullptr;
#ifndef CORVANE_BENCH_NO_TLS
    if (!plainOnly) {
        const test::TlsMaterial material = test::makeTlsMaterial();
        if (!secure.listenOn(QHostAddress::LocalHost, 0, HttpTlsCredentials{material.certificatePem,
                                                                               material.privateKeyPem})) {
            std::fprintf(stderr, "cannot listen with TLS\n");
            return 1;
        }
        SSL_CTX *context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr); // loopback figures only
        tlsContext = context;
    }
#endif

    std::printf("HTTP server base: %d clients, %d requests each kept alive, %d each on new connections\n", clients,
                requests, freshRequests);
    // The runs block, so they need a thread of their own while the main thread serves. Connections
    // made before exec() starts wait in the listen queue.
    std::thread driver([&] {
        // Read in a statement of its own, since the order in which arguments are evaluated would
        // not guarantee a reading before the run.
        long before = rssKb();
        report("plain keep-alive", runClients(plain.port(), clients, requests, true, nullptr), before);
        before = rssKb();
        report("plain new connection", runClients(plain.port(), clients, freshRequests, false, nullptr), before);
        if (tlsContext) {
            before = rssKb();
            report("TLS keep-alive", runClients(secure.port(), clients, requests, true, tlsContext), before);
            before = rssKb();
            report("TLS new connection", runClients(secure.port(), clients, freshRequests, false, tlsContext), before);
#ifndef CORVANE_BENCH_NO_TLS
            before = rssKb();
            const LockOutResult lockOut = runLockOut(secure.port(), static_cast<SSL_CTX *>(tlsContext), slowCount,
                                                     slowAddresses, tabletRequests);
            // With no answered request max_element returns the end iterator, which must not be
            // dereferenced.
            const auto slowest = lockOut.tablet.latenciesMs.empty()
                ? 0.0
                : *std::max_element(lockOut.tablet.latenciesMs.begin(), lockOut.tablet.latenciesMs.end());
            std::printf("TLS tablet beside %d slow connections from %d addresses: %zu answered, %d failed, "
                        "p50 %.3f ms  p99 %.3f ms  slowest %.3f ms; slow connections reopened %d, open at the end %d; "
                        "RSS %5.1f -> %5.1f MB\n",
                        slowCount, slowAddresses, lockOut.tablet.latenciesMs.size(), lockOut.tablet.failures,
                        percentile(lockOut.tablet.latenciesMs, 0.50), percentile(lockOut.tablet.latenciesMs, 0.99),
                        slowest, lockOut.slowReopened, lockOut.slowOpen, double(before) / 1024, double(rssKb()) / 1024);
            std::fflush(stdout);
#endif
        }
        // Queued to the main thread, so it takes effect inside the event loop even if the runs end
        // before exec() has begun.
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    const int status = app.exec();
    // The driver uses main's locals by reference, and destroying a thread that is still joinable
    // would terminate the process. The context below is freed only after its last user has gone.
    driver.join();
#ifndef CORVANE_BENCH_NO_TLS
    if (tlsContext) {
        SSL_CTX_free(static_cast<SSL_CTX *>(tlsContext));
    }
#endif
    return status;
}
