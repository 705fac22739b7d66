// OpenSSL's libcrypto, loaded when the edge first needs a key, a certificate or a cipher rather
// than with the program: see core/lazy_library.h.

#include "core/lazy_library.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdarg>
#include <cstring>

namespace {
// The soname of the ABI these headers describe.
constexpr const char *kCryptoLibrary = "libcrypto.so.3";
// The library is chosen by name at run time, while the signatures below are checked against the
// headers at build time. Headers of another major version could describe functions and types that
// the loaded library does not share, so the build stops here. A move to a new major version has to
// change the library name and this check together.
static_assert(OPENSSL_VERSION_MAJOR == 3, "libcrypto.so.3 expected");
} // namespace

// Each entry gives the library, the function, its typed parameters and the same names again as the
// arguments to pass on. The parameters must agree with the OpenSSL declaration, and the arguments
// must keep their order. The names are those left after OpenSSL's macros are expanded, so some
// never appear in calling code: OPENSSL_free becomes CRYPTO_free with a file and a line, and
// BIO_get_mem_data becomes BIO_ctrl. A function taking no arguments has (void) for its parameters
// and an empty pair of brackets for its arguments. Look for the expanded name before adding or
// removing an entry.
CORVANE_LAZY_FUNCTION(kCryptoLibrary, ASN1_INTEGER_set, (ASN1_INTEGER * a, long v), (a, v))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, BIO_ctrl, (BIO * bp, int cmd, long larg, void *parg), (bp, cmd, larg, parg))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, BIO_free_all, (BIO * a), (a))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, BIO_new, (const BIO_METHOD *type), (type))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, BIO_new_mem_buf, (const void *buf, int len), (buf, len))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, BIO_s_mem, (void), ())
CORVANE_LAZY_FUNCTION(kCryptoLibrary, CRYPTO_clear_free, (void *ptr, size_t num, const char *file, int line),
                      (ptr, num, file, line))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, CRYPTO_free, (void *ptr, const char *file, int line), (ptr, file, line))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX * ctx, int type, int arg, void *ptr),
                      (ctx, type, arg, ptr))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * c), (c))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_CIPHER_CTX_new, (void), ())
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char *outm, int *outl),
                      (ctx, outm, outl))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_DecryptInit_ex,
                      (EVP_CIPHER_CTX * ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv),
                      (ctx, cipher, impl, key, iv))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_DecryptUpdate,
                      (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outl, const unsigned char *in, int inl),
                      (ctx, out, outl, in, inl))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outl),
                      (ctx, out, outl))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_EncryptInit_ex,
                      (EVP_CIPHER_CTX * ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv),
                      (ctx, cipher, impl, key, iv))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_EncryptUpdate,
                      (EVP_CIPHER_CTX * ctx, unsigned char *out, int *outl, const unsigned char *in, int inl),
                      (ctx, out, outl, in, inl))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_PKEY_free, (EVP_PKEY * pkey), (pkey))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_aes_256_gcm, (void), ())
CORVANE_LAZY_FUNCTION(kCryptoLibrary, EVP_sha256, (void), ())
CORVANE_LAZY_FUNCTION(kCryptoLibrary, OSSL_ENCODER_CTX_free, (OSSL_ENCODER_CTX * ctx), (ctx))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, OSSL_ENCODER_CTX_new_for_pkey,
                      (const EVP_PKEY *pkey, int selection, const char *output_type, const char *output_struct,
                       const char *propquery),
                      (pkey, selection, output_type, output_struct, propquery))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, OSSL_ENCODER_to_data,
                      (OSSL_ENCODER_CTX * ctx, unsigned char **pdata, size_t *pdata_len), (ctx, pdata, pdata_len))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, PEM_read_bio_X509, (BIO * bp, X509 **x, pem_password_cb *cb, void *u),
                      (bp, x, cb, u))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, PEM_write_bio_X509, (BIO * bp, const X509 *x), (bp, x))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_NAME_add_entry_by_txt,
                      (X509_NAME * name, const char *field, int type, const unsigned char *bytes, int len, int loc,
                       int set),
                      (name, field, type, bytes, len, loc, set))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_REQ_free, (X509_REQ * a), (a))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_REQ_get0_pubkey, (X509_REQ * req), (req))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_REQ_get_subject_name, (const X509_REQ *req), (req))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_REQ_new, (void), ())
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_REQ_set_pubkey, (X509_REQ * x, EVP_PKEY *pkey), (x, pkey))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_REQ_sign, (X509_REQ * x, EVP_PKEY *pkey, const EVP_MD *md), (x, pkey, md))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_free, (X509 * a), (a))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_get_X509_PUBKEY, (const X509 *x), (x))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_get_serialNumber, (X509 * x), (x))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_getm_notAfter, (const X509 *x), (x))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_getm_notBefore, (const X509 *x), (x))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_new, (void), ())
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_set_issuer_name, (X509 * x, const X509_NAME *name), (x, name))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_set_pubkey, (X509 * x, EVP_PKEY *pkey), (x, pkey))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_set_subject_name, (X509 * x, const X509_NAME *name), (x, name))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_set_version, (X509 * x, long version), (x, version))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_sign, (X509 * x, EVP_PKEY *pkey, const EVP_MD *md), (x, pkey, md))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, X509_time_adj_ex, (ASN1_TIME * s, int offset_day, long offset_sec, time_t *t),
                      (s, offset_day, offset_sec, t))
CORVANE_LAZY_FUNCTION(kCryptoLibrary, i2d_X509_PUBKEY, (const X509_PUBKEY *a, unsigned char **out), (a, out))

// The quick key generator takes one more argument for some key types: the curve's name for
// "EC", the size in bits for "RSA", none for the others.
extern "C" EVP_PKEY *EVP_PKEY_Q_keygen(OSSL_LIB_CTX *libctx, const char *propq, const char *type, ...)
{
    using Keygen = EVP_PKEY *(*)(OSSL_LIB_CTX *, const char *, const char *, ...);
    // Looked up on the first call and kept for later ones; C++ makes the initialisation of a local
    // static safe across threads. The pointer type keeps the ellipsis because calling a variadic
    // function through a type without it is undefined. This function is written out by hand since
    // a "..." has no names that an entry like those above could pass on.
    static const auto real = reinterpret_cast<Keygen>(corvane::lazyLibrarySymbol(kCryptoLibrary, "EVP_PKEY_Q_keygen"));
    va_list more;
    // Names the last fixed parameter; the optional argument, if there is one, follows it.
    va_start(more, type);
    EVP_PKEY *key = nullptr;
    // The null test comes first because strcmp must not be given a null pointer; a null type goes
    // to the last branch. The comparison is case-sensitive, so callers have to write exactly "EC"
    // or "RSA" for their extra argument to be passed on.
    if (type && std::strcmp(type, "EC") == 0) {
        // Reads one string pointer, for example "P-256", and hands it on unchanged.
        key = real(libctx, propq, type, va_arg(more, const char *));
    } else if (type && std::strcmp(type, "RSA") == 0) {
        // The caller must really pass a size_t, as in size_t(2048). A bare 2048 is an int, and
        // reading it back as a wider type is undefined.
        key = real(libctx, propq, type, va_arg(more, size_t));
    } else {
        // Nothing is read from the list here, because asking for an argument that was not passed
        // is undefined. "ED25519" and "X25519" take this way.
        key = real(libctx, propq, type);
    }
    // Every va_start needs its va_end in the same function, which is why the branches store the
    // key instead of returning it directly.
    va_end(more);
    // The caller owns the key and releases it with EVP_PKEY_free; null means that the generation
    // failed.
    return key;
}
