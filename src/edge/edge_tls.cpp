/*
 * Gives the edge a lasting TLS identity and derives the pin that goes with it. At start the stored
 * key and certificate are read back; if that fails, a new pair is built in memory with OpenSSL,
 * written to the edge folder and returned. Either way the pin is computed from the certificate
 * text and never stored, so it follows the certificate in use. OpenSSL objects are held in owning
 * pointers and failed steps throw, so an early exit frees what was made so far.
 */
#include "edge/edge_tls.h"

#include "core/diagnostics.h"
#include "edge/edge_paths.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace corvane {

namespace {
// 3650 days of 86,400 seconds make 315,360,000, which still fits a 32-bit long.
constexpr long kValiditySeconds = 3650L * 24 * 3600;

// The free function is a template argument, so the deleter holds no state and the pointer stays as
// small as a raw one.
template <class T, void (*Free)(T *)>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using RequestPtr = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using EncoderPtr = std::unique_ptr<OSSL_ENCODER_CTX, Deleter<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>>;

void check(bool ok, const char *what)
{
    if (!ok) {
        throw std::runtime_error(std::string("edge: cannot make TLS material (") + what + ")");
    }
}

struct NewMaterial {
    QByteArray certificatePem;
    QByteArray privateKeyPem;
};

NewMaterial makeMaterial(const QString &commonName)
{
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(bool(key), "key");
    const QByteArray cn = commonName.toUtf8();

    // Signing request for the common name, then the self-signed certificate made from it.
    RequestPtr request(X509_REQ_new());
    check(bool(request), "request");
    X509_NAME *requestName = X509_REQ_get_subject_name(request.get());
    // OpenSSL caps a common name at 64 characters, so a longer one fails here and no material is
    // made.
    check(X509_NAME_add_entry_by_txt(requestName, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char *>(cn.constData()), int(cn.size()), -1, 0)
              == 1,
          "name");
    check(X509_REQ_set_pubkey(request.get(), key.get()) == 1, "request key");
    // The signing calls return the signature's length rather than 1, hence the test for a positive
    // value.
    check(X509_REQ_sign(request.get(), key.get(), EVP_sha256()) > 0, "request signature");

    CertPtr certificate(X509_new());
    check(bool(certificate), "certificate");
    // The version field counts from zero, so 2 means X.509 v3.
    check(X509_set_version(certificate.get(), 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) == 1, "serial");
    check(X509_set_subject_name(certificate.get(), X509_REQ_get_subject_name(request.get())) == 1, "subject");
    // Issuer and subject are the same name, as a self-signed certificate requires.
    check(X509_set_issuer_name(certificate.get(), X509_REQ_get_subject_name(request.get())) == 1, "issuer");
    // One clock reading serves both ends, so the validity span is exact.
    time_t now = time(nullptr);
    check(X509_time_adj_ex(X509_getm_notBefore(certificate.get()), 0, 0, &now) != nullptr, "not before");
    check(X509_time_adj_ex(X509_getm_notAfter(certificate.get()), 0, kValiditySeconds, &now) != nullptr, "not after");
    // Borrowed from the request, so it must not be freed here.
    EVP_PKEY *requestKey = X509_REQ_get0_pubkey(request.get());
    check(requestKey && X509_set_pubkey(certificate.get(), requestKey) == 1, "public key");
    // Signing comes last because the signature covers the fields set above; changing one
    // afterwards would invalidate it.
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");

    NewMaterial material;
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), certificate.get()) == 1, "certificate PEM");
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data pointer belongs to the BIO, so the bytes are copied before it goes.
    material.certificatePem = QByteArray(data, size);

    // RFC 5915 "EC PRIVATE KEY" with the named curve and the public point.
    EncoderPtr encoder(OSSL_ENCODER_CTX_new_for_pkey(
        key.get(), OSSL_KEYMGMT_SELECT_KEYPAIR | OSSL_KEYMGMT_SELECT_DOMAIN_PARAMETERS, "PEM", "type-specific",
        nullptr));
    // Left null so that the encoder allocates the buffer, which is then ours to free.
    unsigned char *pem = nullptr;
    size_t pemSize = 0;
    check(encoder && OSSL_ENCODER_to_data(encoder.get(), &pem, &pemSize) == 1, "key PEM");
    material.privateKeyPem = QByteArray(reinterpret_cast<const char *>(pem), qsizetype(pemSize));
    // Wipes the buffer before freeing it, since it holds the private key.
    OPENSSL_clear_free(pem, pemSize);
    return material;
}
} // namespace

EdgeTls EdgeTls::loadOrCreate(const QString &commonName)
{
    const QString keyPath = EdgePaths::keyFile();
    const QString certPath = EdgePaths::certFile();
    // Key and certificate only work as a pair, so one file alone is not reused: both are made
    // anew.
    if (QFileInfo::exists(keyPath) && QFileInfo::exists(certPath)) {
        try {
            const auto key = readDeviceFile(keyPath);
            const auto cert = readDeviceFile(certPath);
            if (!key || !cert) {
                // Caught just below, so an unreadable file takes the same way out as a certificate
                // that cannot be pinned.
                throw std::runtime_error("unreadable");
            }
            EdgeTls tls;
            tls.privateKeyPem = QString::fromUtf8(*key);
            tls.certificatePem = QString::fromUtf8(*cert);
            tls.pin = pinFromCertPem(tls.certificatePem);
            return tls;
        } catch (...) {
            Diagnostics::note(QStringLiteral("edge: TLS material unreadable — regenerating (devices must re-pair)"));
        }
    }
    const NewMaterial material = makeMaterial(commonName);
    writeEdgeFile(keyPath, material.privateKeyPem, FileMode::Private);
    writeEdgeFile(certPath, material.certificatePem);
    EdgeTls tls;
    tls.certificatePem = QString::fromUtf8(material.certificatePem);
    tls.privateKeyPem = QString::fromUtf8(material.privateKeyPem);
    tls.pin = pinFromCertPem(tls.certificatePem);
    Diagnostics::note(QStringLiteral("edge: TLS identity created, pin ") + tls.pin);
    return tls;
}

HttpTlsCredentials EdgeTls::securityContext() const
{
    return HttpTlsCredentials{certificatePem.toUtf8(), privateKeyPem.toUtf8()};
}

// Hashes only the public key info, so a new certificate for the same key would keep the pin. The
// 32-byte digest becomes 44 Base64 characters, the last one padding.
QString EdgeTls::pinFromCertPem(const QString &pem)
{
    const QByteArray bytes = pem.toUtf8();
    BioPtr bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
    CertPtr certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!certificate) {
        throw std::runtime_error("edge: not a PEM certificate");
    }
    unsigned char *der = nullptr;
    const X509_PUBKEY *info = X509_get_X509_PUBKEY(certificate.get());
    // With a null output pointer OpenSSL allocates the DER buffer itself and returns its length,
    // or a value of zero or less on failure.
    const int size = info ? i2d_X509_PUBKEY(info, &der) : 0;
    if (size <= 0 || !der) {
        throw std::logic_error("certificate has no SubjectPublicKeyInfo — cannot derive a pin");
    }
    const QByteArray spki(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return QString::fromLatin1(QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64());
}

} // namespace corvane
