#pragma once

// The edge's TLS key and self-signed certificate (P-256, ECDSA with SHA-256), kept as PEM in the
// edge folder, and the pin tablets trust it by: Base64 of the SHA-256 of the certificate's
// subject public key info.

#include "net/http_server_base.h"

#include <QByteArray>
#include <QString>

namespace corvane {

class EdgeTls {
public:
    QString certificatePem;
    QString privateKeyPem;
    QString pin; // 44 characters

    // The kept pair, or a new key and certificate (key file first, owner-only) when either file
    // is missing or the pair cannot be read or pinned. Throws when a new file cannot be written.
    static EdgeTls loadOrCreate(const QString &commonName);
    // The server's TLS material: the PEM texts as UTF-8 bytes.
    HttpTlsCredentials securityContext() const;

    // Throws std::logic_error when the certificate yields no subject public key info, and
    // std::runtime_error when the text is not a certificate.
    static QString pinFromCertPem(const QString &pem);
};

} // namespace corvane
