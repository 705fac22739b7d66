/*
 * Seals short secrets into text that can be stored in a JSON file, and opens them again. protect()
 * fetches or makes the key, enciphers under a fresh nonce and packs nonce, cipher text and tag
 * behind the marker; unprotect() cuts the same layout apart and returns text only after the tag
 * has been verified. Both directions must agree on the key, the context string and the three
 * sizes. Sealing throws on failure, while opening gives an empty result.
 */
#include "edge/edge_protection.h"

#include "core/paths.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace corvane {

namespace {
constexpr int kProtectionKeyBytes = 32;
constexpr int kProtectionNonceBytes = 12;
constexpr int kProtectionTagBytes = 16;
// Authenticated with each value but not stored in it. Values sealed under one text fail to open
// under another, so changing it makes the existing ones unreadable.
const QByteArray kProtectionContext = "corvane edge protected value v1";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QByteArray protectionRandom(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so count must be a multiple of 4: 32 bytes take 8
    // words and 12 bytes take 3.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + count));
    return bytes;
}

std::optional<QByteArray> readProtectionKey()
{
    const auto key = readDeviceFile(EdgeProtection::keyFile());
    if (!key || key->size() != kProtectionKeyBytes) {
        return std::nullopt;
    }
    return key;
}

QByteArray protectionKey()
{
    // An existing key is reused, since values sealed earlier open only under the key that sealed
    // them.
    if (auto key = readProtectionKey()) {
        return *key;
    }
    const QByteArray key = protectionRandom(kProtectionKeyBytes);
    // The key is written before it is used, so no value is ever sealed under a key that was not
    // kept.
    if (!writeDeviceFile(EdgeProtection::keyFile(), key, FileMode::Private)) {
        throw std::runtime_error("edge: cannot keep the key that protects stored tokens");
    }
    return key;
}

unsigned char *protectionBytes(QByteArray &bytes)
{
    return reinterpret_cast<unsigned char *>(bytes.data());
}

const unsigned char *protectionBytes(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}
} // namespace

QString EdgeProtection::keyFile()
{
    return appFilePath(QStringLiteral("edge_protection.key"));
}

bool EdgeProtection::isProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(kMarker));
}

QString EdgeProtection::protect(const QString &secret)
{
    const QByteArray key = protectionKey();
    // GCM must not see the same nonce twice under one key, so each call draws a new one, and
    // sealing the same secret again gives a different text.
    const QByteArray nonce = protectionRandom(kProtectionNonceBytes);
    const QByteArray plain = secret.toUtf8();
    // GCM cipher text is as long as the plain text, and the extra 16 bytes at the end take the
    // tag.
    QByteArray cipher(plain.size() + kProtectionTagBytes, Qt::Uninitialized);
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // The order is fixed by GCM: the context goes in first with a null output, then the text, and
    // the tag can be read only after the final step. The second update overwrites length, so the
    // context's size does not shift the output. A null context or any failed step stops the chain.
    const bool done = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, protectionBytes(key), protectionBytes(nonce)) == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length, protectionBytes(kProtectionContext),
                             int(kProtectionContext.size())) == 1
        && EVP_EncryptUpdate(context.get(), protectionBytes(cipher), &length, protectionBytes(plain), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(context.get(), protectionBytes(cipher) + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kProtectionTagBytes,
                               protectionBytes(cipher) + plain.size()) == 1;
    if (!done) {
        throw std::runtime_error("edge: a token could not be protected");
    }
    // A 40-byte secret gives 12 + 40 + 16 = 68 bytes, which is 92 characters of Base64 after the
    // 13 of the marker.
    return QLatin1String(kMarker) + QString::fromLatin1((nonce + cipher).toBase64());
}

std::optional<QString> EdgeProtection::unprotect(const QString &stored)
{
    if (!isProtected(stored)) {
        return stored;
    }
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(qsizetype(qstrlen(kMarker))).toLatin1());
    // Only reads the key: a newly made one could not open a value sealed earlier.
    const auto key = readProtectionKey();
    // 28 bytes is the least a sealed value can have (nonce and tag around an empty text), so the
    // cut below never gets a negative length.
    if (!key || sealed.size() < kProtectionNonceBytes + kProtectionTagBytes) {
        return std::nullopt;
    }
    const QByteArray nonce = sealed.left(kProtectionNonceBytes);
    const QByteArray cipher = sealed.mid(kProtectionNonceBytes, sealed.size() - kProtectionNonceBytes - kProtectionTagBytes);
    QByteArray tag = sealed.right(kProtectionTagBytes);
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // The expected tag has to be set before the final step, which is where it is compared. Until
    // that step succeeds, plain holds unverified bytes and must not leave this method.
    const bool done = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, protectionBytes(*key), protectionBytes(nonce)) == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, protectionBytes(kProtectionContext),
                             int(kProtectionContext.size())) == 1
        && EVP_DecryptUpdate(context.get(), protectionBytes(plain), &length, protectionBytes(cipher), int(cipher.size())) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kProtectionTagBytes, tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), protectionBytes(plain) + length, &finalLength) == 1;
    if (!done) {
        return std::nullopt;
    }
    return QString::fromUtf8(plain);
}

} // namespace corvane
