/*
 * Keeps the list of paired devices and checks the tokens they present. load reads the list from
 * the devices file, add creates a device and writes the whole list back, and authenticate looks a
 * token up in memory. The plain token leaves add once, in its return value, while the store and
 * the file hold only its hash, so a lost token cannot be read back.
 */
#include "edge/edge_devices.h"

#include "core/clock.h"
#include "core/diagnostics.h"
#include "edge/edge_paths.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>

namespace corvane {

namespace {
// 32 bytes become a token of 44 Base64 characters, and 8 bytes become 16 hex digits after "dev_".
constexpr int kTokenBytes = 32;
constexpr int kDeviceIdBytes = 8;

// Draws 32-bit words from the system generator and splits them into bytes, lowest first. For a
// count of 5, the first word gives four bytes and the second gives one, with its remainder
// dropped.
QByteArray secureRandom(int count)
{
    QByteArray bytes;
    bytes.reserve(count);
    auto *random = QRandomGenerator::system();
    while (bytes.size() < count) {
        const quint32 word = random->generate();
        for (int i = 0; i < 4 && bytes.size() < count; ++i) {
            bytes.append(char((word >> (8 * i)) & 0xff));
        }
    }
    return bytes;
}
} // namespace

// The id, the hash and a valid pairing time are required, and an entry lacking one gives none. The
// name is not checked.
std::optional<EdgeDevice> EdgeDevice::tryParse(const Json &value)
{
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json *id = jsonFind(value, "device_id");
    const Json *hash = jsonFind(value, "token_hash");
    if (!id || !id->is_string() || !hash || !hash->is_string()) {
        return std::nullopt;
    }
    const QDateTime paired = parseEdgeTime(jsonTextOf(value, "paired_at"));
    if (!paired.isValid()) {
        return std::nullopt;
    }
    EdgeDevice device;
    device.deviceId = toQString(id->get<std::string>());
    device.tokenHash = toQString(hash->get<std::string>());
    device.name = jsonTextOf(value, "name");
    device.pairedAt = paired;
    if (const QDateTime revoked = parseEdgeTime(jsonTextOf(value, "revoked_at")); revoked.isValid()) {
        device.revokedAt = revoked;
    }
    return device;
}

Json EdgeDevice::toJson() const
{
    Json json{{"device_id", deviceId.toStdString()},
              {"name", name.toStdString()},
              {"token_hash", tokenHash.toStdString()},
              {"paired_at", edgeTimeText(pairedAt).toStdString()}};
    if (revokedAt) {
        json["revoked_at"] = edgeTimeText(*revokedAt).toStdString();
    }
    return json;
}

// The form for showing to others: it leaves out the token hash and reduces the revocation time to
// a yes or no.
Json EdgeDevice::toPublicJson() const
{
    return Json{{"device_id", deviceId.toStdString()},
                {"name", name.toStdString()},
                {"paired_at", edgeTimeText(pairedAt).toStdString()},
                {"revoked", isRevoked()}};
}

EdgeDeviceStore EdgeDeviceStore::load()
{
    EdgeDeviceStore store;
    try {
        const auto value = readEdgeJson(EdgePaths::devicesFile());
        if (!value || !value->is_array()) {
            return store;
        }
        for (const Json &entry : *value) {
            // An entry that does not parse is skipped alone, and the others are still loaded.
            if (auto device = EdgeDevice::tryParse(entry)) {
                store.devices_.append(*device);
            }
        }
    } catch (...) {
        Diagnostics::note(QStringLiteral("edge: devices file unreadable — treating as no paired devices"));
        // Drops the devices read before the exception, so the store does not carry on with part of
        // a list.
        store.devices_.clear();
    }
    return store;
}

EdgeNewDevice EdgeDeviceStore::add(const QString &name)
{
    EdgeNewDevice added;
    added.token = mintToken();
    added.device.deviceId = QStringLiteral("dev_") + randomHex(kDeviceIdBytes);
    const QString trimmed = name.trimmed();
    added.device.name = trimmed.isEmpty() ? QString::fromLatin1(kDefaultName) : trimmed;
    added.device.tokenHash = hashToken(added.token);
    added.device.pairedAt = Clock::now().toUTC();
    // The device must be in the list before persist, which writes devices_ as it stands.
    devices_.append(added.device);
    persist();
    Diagnostics::note(QStringLiteral("edge: device paired ") + added.device.deviceId);
    return added;
}

// Hashes the presented token and looks for that hash. A match with a revoked device ends the
// search with none.
std::optional<EdgeDevice> EdgeDeviceStore::authenticate(const QString &token) const
{
    if (token.isEmpty()) {
        return std::nullopt;
    }
    const QString hash = hashToken(token);
    for (const EdgeDevice &device : devices_) {
        if (constantTimeEquals(device.tokenHash, hash)) {
            if (device.isRevoked()) {
                return std::nullopt;
            }
            return device;
        }
    }
    return std::nullopt;
}

// Gives 64 lower-case hex digits. A change of algorithm or text form would make the hashes already
// in the file stop matching.
QString EdgeDeviceStore::hashToken(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Collects the differences of all characters instead of stopping at the first, so the time taken
// does not show where two hashes part. For "ab" and "ac" the XORs are 0 and 1, so the result is
// false. Hashes from hashToken have equal length and pass the early size check.
bool EdgeDeviceStore::constantTimeEquals(const QString &a, const QString &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    char16_t difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference |= char16_t(a[i].unicode() ^ b[i].unicode());
    }
    return difference == 0;
}

// The URL alphabet uses "-" and "_" in place of "+" and "/"; the "=" padding is kept.
QString EdgeDeviceStore::mintToken()
{
    return QString::fromLatin1(secureRandom(kTokenBytes).toBase64(QByteArray::Base64UrlEncoding));
}

QString EdgeDeviceStore::randomHex(int bytes)
{
    return QString::fromLatin1(secureRandom(bytes).toHex());
}

// Rewrites the complete list, revoked devices included, with the private file mode because it
// holds token hashes.
void EdgeDeviceStore::persist() const
{
    Json list = Json::array();
    for (const EdgeDevice &device : devices_) {
        list.push_back(device.toJson());
    }
    writeEdgeFile(EdgePaths::devicesFile(), dumpJson(list), FileMode::Private);
}

} // namespace corvane
