#pragma once

// A blocking HTTP/1.1 client connection for the server benchmarks: a plain socket on loopback,
// or a TLS session over it (OpenSSL), that writes requests and reads Content-Length framed
// answers. Building with CORVANE_BENCH_NO_TLS leaves TLS out (for measuring a server without it).

#include <QtGlobal>

#ifndef CORVANE_BENCH_NO_TLS
#include <openssl/ssl.h>
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace corvane::bench {

// One connection: plain socket or TLS session over it.
struct Connection {
    int fd = -1;
#ifndef CORVANE_BENCH_NO_TLS
    SSL *ssl = nullptr;
#endif
    std::string buffer;

    // `from`: the loopback address to connect from (host order), 0 for any.
    bool open(quint16 port, void *tlsContext, quint32 from = 0)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from != 0) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(from);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
                return false;
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            return false;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
#ifndef CORVANE_BENCH_NO_TLS
        if (tlsContext) {
            ssl = SSL_new(static_cast<SSL_CTX *>(tlsContext));
            SSL_set_fd(ssl, fd);
            if (SSL_connect(ssl) != 1) {
                return false;
            }
        }
#else
        (void)tlsContext;
#endif
        return true;
    }

    void close()
    {
#ifndef CORVANE_BENCH_NO_TLS
        if (ssl) {
            SSL_free(ssl);
            ssl = nullptr;
        }
#endif
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        buffer.clear();
    }

    bool write(const std::string &data)
    {
#ifndef CORVANE_BENCH_NO_TLS
        if (ssl) {
            return SSL_write(ssl, data.data(), int(data.size())) == int(data.size());
        }
#endif
        return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size());
    }

    bool readSome()
    {
        char chunk[16384];
        ssize_t n;
#ifndef CORVANE_BENCH_NO_TLS
        if (ssl) {
            n = SSL_read(ssl, chunk, sizeof chunk);
        } else
#endif
        {
            n = ::recv(fd, chunk, sizeof chunk, 0);
        }
        if (n <= 0) {
            return false;
        }
        buffer.append(chunk, size_t(n));
        return true;
    }

    // Reads one Content-Length framed answer; false on failure or another status than
    // `expected` (200 unless given).
    bool readAnswer(const char *expected = "200")
    {
        while (true) {
            const size_t end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t at = buffer.find("Content-Length: ");
                const size_t length = at != std::string::npos && at < end ? std::stoul(buffer.substr(at + 16)) : 0;
                if (buffer.size() >= end + 4 + length) {
                    const bool ok = buffer.compare(0, 12, std::string("HTTP/1.1 ") + expected) == 0;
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

} // namespace corvane::bench
