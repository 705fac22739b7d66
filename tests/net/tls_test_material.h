#pragma once

// A self-signed P-256 certificate made with OpenSSL for TLS tests and benchmarks: the key as an
// "EC PRIVATE KEY" PEM, the certificate as PEM, and the pin a client checks (Base64 of the
// SHA-256 of the subject public key info). Also a TLS client's first flight, for tests and
// benchmarks that stop a handshake half-way.

#include <QByteArray>
#include <QCryptographicHash>

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace corvane::test {

struct TlsMaterial {
    QByteArray certificatePem;
    QByteArray privateKeyPem;
    QByteArray pin;
};

inline TlsMaterial makeTlsMaterial(const char *commonName = "corvane-test")
{
    TlsMaterial material;
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509 *certificate = X509_new();
    if (!key || !certificate) {
        throw std::runtime_error("cannot make a test key");
    }
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                               0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());

    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    material.certificatePem = QByteArray(data, size);
    BIO_free(bio);

    OSSL_ENCODER_CTX *encoder = OSSL_ENCODER_CTX_new_for_pkey(
        key, OSSL_KEYMGMT_SELECT_KEYPAIR | OSSL_KEYMGMT_SELECT_DOMAIN_PARAMETERS, "PEM", "type-specific", nullptr);
    unsigned char *pem = nullptr;
    size_t pemSize = 0;
    if (!encoder || !OSSL_ENCODER_to_data(encoder, &pem, &pemSize)) {
        throw std::runtime_error("cannot encode a test key");
    }
    material.privateKeyPem = QByteArray(reinterpret_cast<const char *>(pem), qsizetype(pemSize));
    OPENSSL_free(pem);
    OSSL_ENCODER_CTX_free(encoder);

    unsigned char *der = nullptr;
    const int derSize = i2d_PUBKEY(key, &der);
    material.pin = QCryptographicHash::hash(QByteArray(reinterpret_cast<const char *>(der), derSize),
                                            QCryptographicHash::Sha256)
                       .toBase64();
    OPENSSL_free(der);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return material;
}

// A TLS client's first flight (its ClientHello) as OpenSSL sends it, for a client that goes no
// further.
inline QByteArray tlsClientHello()
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL *ssl = SSL_new(context);
    BIO *in = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_connect_state(ssl);
    (void)SSL_do_handshake(ssl);
    char *data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    const QByteArray hello(data, qsizetype(size));
    SSL_free(ssl);
    SSL_CTX_free(context);
    return hello;
}

} // namespace corvane::test
