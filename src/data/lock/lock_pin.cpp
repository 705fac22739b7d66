/*
 * Keeps one hashed PIN per lock account on disk and mirrors the current account's hash in a
 * notifier. A change of tenant or identifier rebuilds LockPin, which starts empty and reads the
 * account's file in a detached task. setPin() writes the file and then publishes, verify()
 * compares with the published hash only, and hasPin() falls back to the file. Results are
 * published only while the account key still matches, and file reads also require that no PIN was
 * set meanwhile.
 */
#include "data/lock/lock_pin.h"

#include "core/paths.h"
#include "core/task.h"
#include "data/lock/app_lock.h"
#include "data/tenant/tenant_store.h"

#include <QCryptographicHash>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace corvane {

namespace {
constexpr char kPinPrefix[] = "quxlta.vorn:";
// Goes into the hash that names the file: with another prefix or digit count, existing PIN files
// are no longer found.
constexpr char kLockPinFilePrefix[] = "quxlta.vorn.pelumid:";
constexpr int kLockPinFileHashDigits = 16;
const QString kDefault = QStringLiteral("default");
const QString kLogTag = QStringLiteral("lock-pin");

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}
} // namespace

QString hashLockPin(const QString &pin)
{
    return sha256Hex(QByteArray(kPinPrefix) + pin.toUtf8());
}

QString lockAccountKey(const std::optional<QString> &tenant, const std::optional<QString> &identifier)
{
    // An empty part counts as missing: no tenant with the identifier "ana" gives "default:ana".
    const QString t = tenant && !tenant->isEmpty() ? *tenant : kDefault;
    const QString i = identifier && !identifier->isEmpty() ? *identifier : kDefault;
    return t + QLatin1Char(':') + i;
}

// --- LockStore ---------------------------------------------------------------------------------

QString LockStore::fileName(const QString &key)
{
    return QStringLiteral("corvane_lock_pin_") + sha256Hex(QByteArray(kLockPinFilePrefix) + key.toUtf8()).left(kLockPinFileHashDigits);
}

QString LockStore::filePath(const QString &key)
{
    return appFilePath(fileName(key));
}

QCoro::Task<std::optional<QString>> LockStore::load(QString key)
{
    if (appSupportDir().isEmpty()) {
        co_return std::nullopt;
    }
    const auto bytes = readDeviceFile(filePath(key));
    if (!bytes) {
        co_return std::nullopt;
    }
    const QString hash = QString::fromUtf8(*bytes).trimmed();
    if (hash.isEmpty()) {
        co_return std::nullopt;
    }
    co_return hash;
}

QCoro::Task<> LockStore::save(QString key, QString hash)
{
    if (!appSupportDir().isEmpty()) {
        writeDeviceFile(filePath(key), hash.toUtf8(), FileMode::Private); // a failed write is ignored
    }
    co_return;
}

// --- providers ---------------------------------------------------------------------------------

Provider<QString> lockAccountProvider(
    [](Ref &ref) { return lockAccountKey(ref.watch(tenantSlugProvider), ref.watch(authIdentifierProvider)); },
    QStringLiteral("lockAccount"));

NotifierProvider<LockPin> lockPinProvider(QStringLiteral("lockPin"));

std::optional<QString> LockPin::build()
{
    key_ = ref().watch(lockAccountProvider);
    // The key and count are passed as they stand at this build, so load() can tell later whether
    // either has moved on.
    runDetached(load(key_, pinsSet_), kLogTag);
    return std::nullopt;
}

QCoro::Task<> LockPin::load(QString key, quint64 pinsSet)
{
    auto alive = keepAlive();
    // Published after build() has returned.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!isMounted() || key != key_ || pinsSet != pinsSet_) {
        co_return;
    }
    const auto hash = co_await LockStore::load(key);
    if (isMounted() && key == key_ && pinsSet == pinsSet_) {
        setState(hash);
    }
}

void LockPin::bringUpToDate()
{
    // Reading the provider runs a rebuild that a change of the account left pending.
    if (isMounted()) {
        ref().container().read(lockPinProvider);
    }
}

QCoro::Task<> LockPin::setPin(QString pin)
{
    auto alive = keepAlive();
    bringUpToDate();
    const QString key = key_;
    const QString hash = hashLockPin(pin);
    // Raised before the write, so a file read already under way finds its count outdated and
    // cannot publish an older hash over this one.
    ++pinsSet_;
    co_await LockStore::save(key, hash);
    if (isMounted() && key == key_) {
        setState(hash);
    }
}

bool LockPin::verify(const QString &pin)
{
    bringUpToDate();
    // Also none while the file is unread, which makes the right PIN fail; awaiting hasPin() first
    // publishes a stored hash.
    const auto &hash = state();
    return hash.has_value() && hashLockPin(pin) == *hash;
}

QCoro::Task<bool> LockPin::hasPin()
{
    auto alive = keepAlive();
    bringUpToDate();
    if (state()) {
        co_return true;
    }
    const QString key = key_;
    const quint64 pinsSet = pinsSet_;
    const auto hash = co_await LockStore::load(key);
    if (isMounted() && key == key_ && pinsSet == pinsSet_ && hash) {
        setState(hash);
    }
    // Answers for the account captured above, even when a switch of account kept the hash from
    // being published.
    co_return hash.has_value();
}

} // namespace corvane
