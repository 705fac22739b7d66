#pragma once

// Saved accounts: for each restaurant (tenant code) the accounts that signed in on this till
// with a password and then chose a four-digit quick PIN. A saved account keeps the account's
// sign-in token enciphered under a key stretched from the PIN and a random salt; the password
// is never stored. Entering the right PIN gives the token back without any request, so the
// till can be opened while it is offline.
//
// The file "corvane_saved_users.json" in the application-support folder holds one JSON object:
// tenant code -> array of {"identifier", "salt", "pin_hash", "enc_token"}, in the order the
// sign-in screen shows them. It is written compact, whole, atomically and readable by the
// owner only. A file that exists but cannot be read is moved aside to
// "corvane_saved_users.json.bad" (and the fact logged) before a new file replaces it.

#include "core/json.h"
#include "core/provider.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// One saved account; never edited (a new PIN or token means a new record with a new salt).
struct SavedUser {
    QString identifier; // as typed at the password sign-in, trimmed, letter case kept
    QString salt;       // standard Base64 of 16 random bytes
    QString pinHash;    // the verifier of the stretched key, 64 lower-case hex digits
    QString encToken;   // standard Base64 of the enciphered token (as many bytes as the token)

    Json toJson() const;
    // Each key's text form; a missing or null value reads as the empty text.
    static SavedUser fromJson(const Json &object);

    // Field by field (lets a re-read of an unchanged file publish nothing new).
    bool operator==(const SavedUser &) const = default;
};

// Tenant code -> its saved accounts, in the file's order.
using SavedUsersMap = std::vector<std::pair<QString, std::vector<SavedUser>>>;

// The accounts stored under `code` (empty when there are none).
std::vector<SavedUser> savedUsersOf(const SavedUsersMap &map, const QString &code);

class SavedUsersStore {
public:
    static constexpr const char *kFileName = "corvane_saved_users.json";
    static constexpr const char *kBadSuffix = ".bad";

    static QString filePath();
    // The whole file; an empty map when it is missing or cannot be read. Never fails.
    static QCoro::Task<SavedUsersMap> load();
    // Writes the whole map. A file that exists but cannot be read is first moved aside (and
    // not overwritten when that fails). Other failures are ignored.
    static QCoro::Task<> save(SavedUsersMap map);
};

// A new saved account for the token, enciphered under the PIN with a fresh random salt.
SavedUser encryptSavedUser(const QString &identifier, const QString &token, const QString &pin);
// The token of a saved account, or none when the PIN is wrong or the record cannot be opened.
std::optional<QString> decryptToken(const SavedUser &user, const QString &pin);

// The saved accounts of the current tenant code. Empty right after start and after every
// change of the tenant code, until the file has been read.
class SavedUsersNotifier : public Notifier<std::vector<SavedUser>> {
public:
    std::vector<SavedUser> build() override;
    // Adds the account, replacing any of the same identifier in any letter case; it goes to
    // the end of the list.
    QCoro::Task<> save(QString code, QString identifier, QString token, QString pin);
    // Removes the accounts whose identifier is exactly `identifier`; the tenant stays in the
    // file even with no accounts left.
    QCoro::Task<> remove(QString code, QString identifier);

private:
    QCoro::Task<> load(QString code, quint64 generation);
    QString currentCode();

    quint64 generation_ = 0;
};

extern NotifierProvider<SavedUsersNotifier> savedUsersProvider;

} // namespace corvane
