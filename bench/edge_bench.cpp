// The edge server under its tablets: N paired tablets (default 20), each with its own TLS session
// that it trusts by the edge's pin, poll the health and branch routes as fast as they are answered
// for S seconds (default 10) against the edge on loopback. Prints requests/s, p50 and p99 latency,
// and the TLS handshake time (connect, handshake and pin check).
//
//   edge_bench [--tablets N] [--seconds S]

#include "edge/edge_entrypoint.h"
#include "edge/edge_paths.h"
#include "support/temp_app_data.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using SteadyClock = std::chrono::steady_clock;

namespace {

// One connection: plain socket or TLS session over it.
struct Connection {
    int fd = -1;
    SSL *ssl = nullptr;
    std::string buffer;

    bool open(quint16 port, void *tlsContext)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            return false;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (tlsContext) {
            ssl = SSL_new(static_cast<SSL_CTX *>(tlsContext));
            SSL_set_fd(ssl, fd);
            if (SSL_connect(ssl) != 1) {
                return false;
            }
        }
        return true;
    }

    void close()
    {
        if (ssl) {
            SSL_free(ssl);
            ssl = nullptr;
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        buffer.clear();
    }

    bool write(const std::string &data)
    {
        if (ssl) {
            return SSL_write(ssl, data.data(), int(data.size())) == int(data.size());
        }
        return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size());
    }

    bool readSome()
    {
        char chunk[16384];
        ssize_t n;
        if (ssl) {
            n = SSL_read(ssl, chunk, sizeof chunk);
        } else
        {
            n = ::recv(fd, chunk, sizeof chunk, 0);
        }
        if (n <= 0) {
            return false;
        }
        buffer.append(chunk, size_t(n));
        return true;
    }

    // Reads one Content-Length framed answer; false on failure or a status other than 200.
    bool readAnswer()
    {
        while (true) {
            const size_t end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t at = buffer.find("Content-Length: ");
                const size_t length = at != std::string::npos && at < end ? std::stoul(buffer.substr(at + 16)) : 0;
                if (buffer.size() >= end + 4 + length) {
                    const bool ok = buffer.compare(0, 12, "HTTP/1.1 200") == 0;
                    buffer.erase(0, end + 4 + length);
                    return ok;
                }
            }
            if (!readSome()) {
                return false;
            }
        }
    }
};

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

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

int argValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int tablets = argValue(args, "--tablets", 20);
    const int seconds = argValue(args, "--seconds", 10);

    test::TempAppData data;
    writeEdgeFile(EdgePaths::branchConfigFile(), R"({"tenant_slug":"bench","branch_id":1,"cloud_token":"ct"})");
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
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr); // trust comes from the pin check below

    auto latencies = std::vector<std::vector<double>>(size_t(tablets));
    auto handshakes = std::vector<double>(size_t(tablets));
    std::atomic<int> failures{0};
    double elapsed = 0;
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
                handshakes[size_t(t)] = std::chrono::duration<double, std::milli>(SteadyClock::now() - begin).count();
                const std::string auth = "Authorization: Bearer " + tokens[size_t(t)] + "\r\n";
                const std::string health = "GET /edge/v1/health HTTP/1.1\r\nHost: edge\r\n\r\n";
                const std::string branch = "GET /edge/v1/branch HTTP/1.1\r\nHost: edge\r\n" + auth + "\r\n";
                for (int i = 0; SteadyClock::now() < deadline; ++i) {
                    const auto sent = SteadyClock::now();
                    if (!connection.write(i % 2 ? branch : health) || !connection.readAnswer()) {
                        ++failures;
                        break;
                    }
                    latencies[size_t(t)].push_back(
                        std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
                }
                connection.close();
            });
        }
        for (auto &thread : threads) {
            thread.join();
        }
        elapsed = std::chrono::duration<double>(SteadyClock::now() - start).count();
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    const int status = app.exec();
    driver.join();
    SSL_CTX_free(context);

    std::vector<double> all;
    for (const auto &list : latencies) {
        all.insert(all.end(), list.begin(), list.end());
    }
    std::printf("edge: %d tablets polling health and branch for %d s over TLS on loopback\n", tablets, seconds);
    std::printf("requests %zu  %.0f req/s  p50 %.3f ms  p99 %.3f ms  failures %d\n", all.size(),
                double(all.size()) / elapsed, percentile(all, 0.50), percentile(all, 0.99), int(failures));
    std::printf("TLS handshake (connect, handshake, pin check): p50 %.3f ms  max %.3f ms\n",
                percentile(handshakes, 0.50), percentile(handshakes, 1.0));
    return status;
}
