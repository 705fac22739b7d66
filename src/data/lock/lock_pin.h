#pragma once

// The unlock PIN. It belongs to a lock account, "<tenant code>:<signed-in identifier>" (either
// part "default" when missing), and is stored as SHA-256("quxlta.vorn:" + PIN) in hex, in a
// file of its own per account: "corvane_lock_pin_" + the first 16 hex digits of
// SHA-256("quxlta.vorn.pelumid:" + account key). The files are readable by the owner only and
// never deleted by the till.

#include "core/provider.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

// The PIN hash: 64 lower-case hexadecimal digits.
QString hashLockPin(const QString &pin);
// The account key of a tenant code and a signed-in identifier.
QString lockAccountKey(const std::optional<QString> &tenant, const std::optional<QString> &identifier);

class LockStore {
public:
    static QString fileName(const QString &key);
    static QString filePath(const QString &key);
    // The file's content trimmed; none when missing, empty or unreadable.
    static QCoro::Task<std::optional<QString>> load(QString key);
    // Replaces the file's content with the hash; failures are ignored.
    static QCoro::Task<> save(QString key, QString hash);
};

// The lock account key of the current tenant code and signed-in identifier.
extern Provider<QString> lockAccountProvider;

// The stored PIN hash of the current lock account; none when it has no PIN or its file has
// not been read yet. Each change of the account drops the hash and reads the new file.
class LockPin : public Notifier<std::optional<QString>> {
public:
    std::optional<QString> build() override;
    // Stores the PIN for the current account, then publishes its hash.
    QCoro::Task<> setPin(QString pin);
    // True when the PIN matches the loaded hash; false without one.
    bool verify(const QString &pin);
    // Whether the current account has a PIN, reading its file when the hash is not loaded.
    QCoro::Task<bool> hasPin();
    // The account key this notifier was last built for ("default:default" before).
    const QString &accountKey() const { return key_; }

private:
    QCoro::Task<> load(QString key, quint64 pinsSet);
    void bringUpToDate();

    QString key_ = QStringLiteral("default:default");
    // Counts setPin calls, so that a read begun before a PIN was set does not replace it.
    quint64 pinsSet_ = 0;
};

extern NotifierProvider<LockPin> lockPinProvider;

} // namespace corvane
