// The edge server under its tablets: N paired tablets (default 20), each with its own TLS session
// that it trusts by the edge's pin, poll the health and branch routes as fast as they are answered
// for S seconds (default 10) against the edge on loopback. Prints requests/s, p50 and p99 latency,
// and the TLS handshake time (connect, handshake and pin check).
//
//   edge_bench [--tablets N] [--seconds S]

#include "bench_figures.h"
#include "edge/edge_entrypoint.h"
#include "edge/edge_paths.h"
#include "raw_http_connection.h"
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
