/*
 * Stores the saved accounts of all tenants in one device file and publishes those of the current
 * tenant. A save derives a key from the PIN and a new salt, enciphers the token with it and stores
 * a verifier beside it; decryptToken() derives the key again and compares the verifier before it
 * deciphers. Each change reads the whole file, replaces one tenant's list and writes everything
 * back, so the other tenants' accounts survive. The notifier publishes a result only while it
 * still belongs to the current tenant code.
 */
#include "data/auth/saved_users.h"

#include "core/diagnostics.h"
#include "core/paths.h"
#include "core/task.h"
#include "data/tenant/tenant_store.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

// Key stretching: SHA-256 of the prefix, the PIN and the salt, then this many more rounds of
// SHA-256 over the key and the salt.
constexpr char kKeyPrefix[] = "quxlta.kem:";
// Part of the stored format: another count derives other keys, and existing records would then
// fail the verifier check in decryptToken().
constexpr int kStretchRounds = 20000;
// Applies to new records only; decryptToken() uses the stored salt at whatever length it has.
constexpr int kSaltBytes = 16;
// Appended to the key before hashing it into the stored verifier. Changing it makes every
// saved account unreadable.
constexpr char kVerifierLabel[] = "verify";
// The length of a SHA-256 digest. cipher() indexes a digest with it, so the two must stay equal.
constexpr int kBlockBytes = 32;

const QString kSavedAccountsLogTag = QStringLiteral("saved-accounts");

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray deriveKey(const QString &pin, const QByteArray &salt)
{
    // The PIN enters only here; the rounds below mix the previous key with the salt again. The
    // order of the parts must not change, or stored records stop opening.
    QByteArray key = sha256(QByteArray(kKeyPrefix) + pin.toUtf8() + salt);
    QCryptographicHash round(QCryptographicHash::Sha256);
    for (int i = 0; i < kStretchRounds; ++i) {
        round.reset();
        round.addData(key);
        round.addData(salt);
        key = round.result();
    }
    return key;
}

// Hashes the key once more with a label, so the file holds a value to compare PINs with and not
// the key itself.
QString verifyHash(const QByteArray &key)
{
    return QString::fromLatin1(sha256(key + QByteArray(kVerifierLabel)).toHex());
}

// Keystream of SHA-256(key || little-endian 32-bit block number), one block per 32 bytes;
// the same operation enciphers and deciphers.
QByteArray cipher(const QByteArray &data, const QByteArray &key)
{
    QByteArray out(data.size(), '\0');
    QByteArray block;
    for (qsizetype i = 0; i < data.size(); ++i) {
        // A new block is made at bytes 0, 32, 64 and so on. Byte 40, for example, uses block
        // number 1 (counter bytes 1, 0, 0, 0) at position 8.
        if (i % kBlockBytes == 0) {
            const quint32 number = quint32(i / kBlockBytes);
            // The bytes are laid out by hand, low byte first, so a record opens the same way
            // whatever the machine's byte order.
            const char counter[4] = {char(number & 0xFF), char((number >> 8) & 0xFF), char((number >> 16) & 0xFF),
                                     char((number >> 24) & 0xFF)};
            block = sha256(key + QByteArray(counter, 4));
        }
        out[i] = char(data[i] ^ block[i % kBlockBytes]);
    }
    return out;
}

QByteArray randomBytes(int count)
{
    // The system's secure generator, created by Qt on first use.
    QRandomGenerator *random = QRandomGenerator::system();
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i) {
        // The bound is exclusive, which gives each byte the full range 0 to 255.
        bytes[i] = char(random->bounded(256));
    }
    return bytes;
}

std::optional<QByteArray> fromBase64(const QString &text)
{
    // Without the abort flag Qt skips characters outside the alphabet and returns other bytes;
    // with it a damaged field is reported as none.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. ConvertInitialBom keeps a leading byte order mark as part of the text, so the
    // text matches the bytes that were enciphered.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // The decoding happens on this conversion to QString, so hasError() means something only after
    // it.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// Tells a missing file (empty map, not unreadable) from a damaged one, because writeFile() may
// simply create the first but must move the second aside.
struct FileContent {
    SavedUsersMap map;
    bool unreadable = false; // the file exists but is not an object of arrays of objects
};

FileContent readFile()
{
    if (appSupportDir().isEmpty()) {
        return {};
    }
    const QString path = SavedUsersStore::filePath();
    if (!QFileInfo::exists(path)) {
        return {};
    }
    FileContent bad{{}, true};
    const auto bytes = readDeviceFile(path);
    if (!bytes) {
        return bad;
    }
    const auto root = parseJson(*bytes);
    if (!root || !root->is_object()) {
        return bad;
    }
    FileContent content;
    for (const auto &[key, value] : root->items()) {
        std::vector<SavedUser> users;
        // A null list is accepted as a tenant without accounts; any other value that is not an
        // array makes the file unreadable.
        if (!value.is_null()) {
            if (!value.is_array()) {
                return bad;
            }
            for (const Json &entry : value) {
                if (!entry.is_object()) {
                    // One wrong entry rejects the whole file. Returning only the good part would
                    // let the next write drop the rest for good.
                    return bad;
                }
                users.push_back(SavedUser::fromJson(entry));
            }
        }
        content.map.emplace_back(toQString(key), std::move(users));
    }
    return content;
}

// Moves an unreadable file out of the way so that a new one does not destroy what it held.
bool moveAside(const QString &path)
{
    const QString aside = path + QLatin1String(SavedUsersStore::kBadSuffix);
    // QFile::rename() does not replace an existing file, so an earlier file set aside is removed
    // first; only the latest one is kept.
    QFile::remove(aside);
    if (!QFile::rename(path, aside)) {
        Diagnostics::record(QStringLiteral("Saved accounts file cannot be read and cannot be moved aside; left as it is"),
                            QString(), kSavedAccountsLogTag);
        return false;
    }
    // A rename keeps the old permissions, so the file set aside is limited to its owner here.
    QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Diagnostics::record(QStringLiteral("Saved accounts file cannot be read; moved aside to ") +
                            QFileInfo(aside).fileName() + QStringLiteral(" and started anew"),
                        QString(), kSavedAccountsLogTag);
    return true;
}

void writeFile(const SavedUsersMap &map)
{
    if (appSupportDir().isEmpty()) {
        return;
    }
    const QString path = SavedUsersStore::filePath();
    // The file is checked again at each write. moveAside() runs only for an unreadable file, and
    // when it fails the write is dropped so that the old content stays.
    if (QFileInfo::exists(path) && readFile().unreadable && !moveAside(path)) {
        return;
    }
    Json root = Json::object();
    for (const auto &[code, users] : map) {
        Json list = Json::array();
        for (const SavedUser &user : users) {
            list.push_back(user.toJson());
        }
        root[code.toStdString()] = std::move(list);
    }
    writeDeviceFile(path, dumpJson(root), FileMode::Private); // a failed write is ignored
}

// Replaces the tenant's list in place, which keeps its position in the map; an unknown code is
// added at the end.
void putSavedUsers(SavedUsersMap &map, const QString &code, std::vector<SavedUser> users)
{
    for (auto &[key, value] : map) {
        if (key == code) {
            value = std::move(users);
            return;
        }
    }
    map.emplace_back(code, std::move(users));
}

} // namespace

// --- SavedUser ---------------------------------------------------------------------------------

Json SavedUser::toJson() const
{
    return Json{{"identifier", identifier.toStdString()},
                {"salt", salt.toStdString()},
                {"pin_hash", pinHash.toStdString()},
                {"enc_token", encToken.toStdString()}};
}

SavedUser SavedUser::fromJson(const Json &object)
{
    return SavedUser{jsonTextOf(object, "identifier"), jsonTextOf(object, "salt"), jsonTextOf(object, "pin_hash"),
                     jsonTextOf(object, "enc_token")};
}

std::vector<SavedUser> savedUsersOf(const SavedUsersMap &map, const QString &code)
{
    for (const auto &[key, users] : map) {
        if (key == code) {
            return users;
        }
    }
    return {};
}

// --- SavedUsersStore ---------------------------------------------------------------------------

QString SavedUsersStore::filePath()
{
    return appFilePath(QString::fromLatin1(kFileName));
}

QCoro::Task<SavedUsersMap> SavedUsersStore::load()
{
    // Nothing is awaited here, so the file is read on the calling thread before the task is handed
    // back.
    co_return readFile().map;
}

QCoro::Task<> SavedUsersStore::save(SavedUsersMap map)
{
    writeFile(map);
    co_return;
}

// --- cipher -----------------------------------------------------------------------------------

SavedUser encryptSavedUser(const QString &identifier, const QString &token, const QString &pin)
{
    // The keystream depends on the key alone, so the new salt is what gives two records with the
    // same PIN different keystreams.
    const QByteArray salt = randomBytes(kSaltBytes);
    const QByteArray key = deriveKey(pin, salt);
    return SavedUser{identifier, QString::fromLatin1(salt.toBase64()), verifyHash(key),
                     QString::fromLatin1(cipher(token.toUtf8(), key).toBase64())};
}

std::optional<QString> decryptToken(const SavedUser &user, const QString &pin)
{
    const auto salt = fromBase64(user.salt);
    if (!salt) {
        return std::nullopt;
    }
    const QByteArray key = deriveKey(pin, *salt);
    // A wrong PIN derives another key and stops here, before the token is touched.
    if (verifyHash(key) != user.pinHash) {
        return std::nullopt;
    }
    const auto enciphered = fromBase64(user.encToken);
    if (!enciphered) {
        return std::nullopt;
    }
    return strictUtf8(cipher(*enciphered, key));
}

// --- SavedUsersNotifier ------------------------------------------------------------------------

NotifierProvider<SavedUsersNotifier> savedUsersProvider(QStringLiteral("savedUsers"));

std::vector<SavedUser> SavedUsersNotifier::build()
{
    const QString code = ref().watch(tenantSlugProvider).value_or(QString());
    // The number is raised before the load starts, which makes loads begun by earlier builds
    // outdated. The load is detached because build() must return its list at once.
    runDetached(load(code, ++generation_), kSavedAccountsLogTag);
    return {};
}

QCoro::Task<> SavedUsersNotifier::load(QString code, quint64 generation)
{
    auto alive = keepAlive();
    // Published after build() has returned its empty list.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!isMounted() || generation != generation_) {
        co_return; // a newer build reads for the current tenant code
    }
    const SavedUsersMap map = co_await SavedUsersStore::load();
    // Checked again because the provider may have been rebuilt or dropped during the second await
    // as well.
    if (isMounted() && generation == generation_) {
        setState(savedUsersOf(map, code));
    }
}

QString SavedUsersNotifier::currentCode()
{
    return ref().read(tenantSlugProvider).value_or(QString());
}

QCoro::Task<> SavedUsersNotifier::save(QString code, QString identifier, QString token, QString pin)
{
    auto alive = keepAlive();
    SavedUsersMap map = co_await SavedUsersStore::load();
    std::vector<SavedUser> users = savedUsersOf(map, code);
    // Compared in lower case, so saving "Ana" replaces "ana"; remove() below matches the exact
    // text instead.
    const QString lower = identifier.toLower();
    std::erase_if(users, [&lower](const SavedUser &user) { return user.identifier.toLower() == lower; });
    users.push_back(encryptSavedUser(identifier, token, pin));
    putSavedUsers(map, code, users);
    co_await SavedUsersStore::save(map);
    // The tenant may have changed during the awaits. The file is then still updated for `code`,
    // but the published list belongs to another tenant and is left alone.
    if (isMounted() && currentCode() == code) {
        setState(std::move(users));
    }
}

QCoro::Task<> SavedUsersNotifier::remove(QString code, QString identifier)
{
    auto alive = keepAlive();
    SavedUsersMap map = co_await SavedUsersStore::load();
    std::vector<SavedUser> users = savedUsersOf(map, code);
    std::erase_if(users, [&identifier](const SavedUser &user) { return user.identifier == identifier; });
    putSavedUsers(map, code, users);
    co_await SavedUsersStore::save(map);
    if (isMounted() && currentCode() == code) {
        setState(std::move(users));
    }
}

} // namespace corvane
