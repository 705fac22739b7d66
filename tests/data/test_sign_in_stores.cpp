// Saved accounts (key stretching, cipher, file, notifier) and the unlock PIN store.
// The fixed vectors were computed outside this code with Python's hashlib.

#include "core/diagnostics.h"
#include "core/json.h"
#include "core/provider.h"
#include "data/auth/saved_users.h"
#include "data/lock/app_lock.h"
#include "data/lock/lock_pin.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QFile>
#include <QTest>

using namespace corvane;

namespace {

// SHA-256 key stretching of PIN "2580" over the salt bytes 0..15.
const QString kSalt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
const QString kPinHash = QStringLiteral("4c0ca113a31a50217339ce82ec5d69292e0fbf89aa66dc506c659bcfe46920ff");

std::unique_ptr<ProviderContainer> makeContainer(std::optional<QString> tenant)
{
    return std::make_unique<ProviderContainer>(
        std::vector<Override>{initialTenantSlugProvider.overrideWithValue(std::move(tenant))});
}

QStringList identifiers(const std::vector<SavedUser> &users)
{
    QStringList out;
    for (const auto &user : users) {
        out << user.identifier;
    }
    return out;
}

// Reads the file itself and not the provider, so tests can tell what was saved from what is
// published. An unknown tenant gives an empty list.
QStringList storedIdentifiers(const test::TempAppData &data, const char *tenant)
{
    const Json root = parseJson(data.read("corvane_saved_users.json")).value_or(Json());
    QStringList out;
    if (const Json *list = jsonFind(root, tenant)) {
        for (const Json &entry : *list) {
            out << jsonString(entry, "identifier");
        }
    }
    return out;
}

bool ownerOnly(const QString &path)
{
    // An exact match, so any right for group or others fails the check. Qt reports the user flags
    // beside the owner flags when the current user owns the file.
    return QFile::permissions(path) == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                        QFileDevice::WriteUser);
}

} // namespace

// Runs both stores against a temporary folder, mostly through the providers that publish their
// state. Accounts share one JSON file keyed by tenant, while each unlock PIN has a file of its
// own, named after tenant and identifier. Reads from the files finish later, so a provider first
// gives an empty state and the tests wait for the stored one.
class TestSignInStores : public QObject {
    Q_OBJECT

private slots:
    void workedVector_data()
    {
        QTest::addColumn<QString>("encToken");
        QTest::addColumn<QString>("token");
        // 40 bytes: keystream blocks 0 and 1.
        QTest::newRow("two blocks") << "S7OrEQ7AVQjO8EhCqhYP+r+h3tOtZzSDVNKoDzC183sG2GDHEZ/Y3w=="
                                    << "eyJhbGciOiJIUzI1NiJ9.dG9rZW4tMzMtYnl0ZXM";
        // Encryption works on UTF-8 bytes: the four ASCII characters and three Arabic letters make
        // 4 + 3 × 2 = 10 bytes, which is also the length of the cipher text.
        QTest::newRow("multi-byte text") << "WvqKVLQ27+RZKw==" << "t0k-رمز";
        QTest::newRow("empty token") << "" << "";
    }
    void workedVector()
    {
        QFETCH(QString, encToken);
        QFETCH(QString, token);
        const SavedUser user{"Cashier1", kSalt, kPinHash, encToken};
        QCOMPARE(decryptToken(user, "2580"), std::optional<QString>(token));
        // A wrong PIN is found out by the verifier, so it gives no value rather than a garbled
        // token.
        QCOMPARE(decryptToken(user, "2581"), std::nullopt);
    }

    void unopenableRecords_data()
    {
        QTest::addColumn<QString>("salt");
        QTest::addColumn<QString>("pinHash");
        QTest::addColumn<QString>("encToken");
        // The PIN is right, but the verifier is compared as text and in lower case only.
        QTest::newRow("verifier in capitals") << kSalt << kPinHash.toUpper() << "WvqKVLQ27+RZKw==";
        QTest::newRow("salt not Base64") << "not base64!" << kPinHash << "WvqKVLQ27+RZKw==";
        QTest::newRow("token not Base64") << kSalt << kPinHash << "***";
        // The verifier matches here; the bytes that come out are not valid UTF-8, so the record is
        // refused instead of giving a token with replacement characters.
        QTest::newRow("token not UTF-8") << kSalt << kPinHash << "0TQ=";
        QTest::newRow("missing keys") << "" << "" << "";
    }
    void unopenableRecords()
    {
        QFETCH(QString, salt);
        QFETCH(QString, pinHash);
        QFETCH(QString, encToken);
        QCOMPARE(decryptToken(SavedUser{"a", salt, pinHash, encToken}, "2580"), std::nullopt);
    }

    void newRecordRoundTrip()
    {
        // 33 bytes is one more than a SHA-256 block, so the last byte needs a second keystream
        // block.
        const QString token = QStringLiteral("x").repeated(33);
        const SavedUser a = encryptSavedUser("Cashier1", token, "1234");
        QCOMPARE(a.identifier, QStringLiteral("Cashier1"));
        QCOMPARE(a.salt.size(), 24);
        QCOMPARE(QByteArray::fromBase64(a.salt.toLatin1()).size(), 16);
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(a.pinHash).hasMatch());
        // The cipher text is as long as the token; nothing is added to it.
        QCOMPARE(QByteArray::fromBase64(a.encToken.toLatin1()).size(), 33);
        QCOMPARE(decryptToken(a, "1234"), std::optional<QString>(token));
        QCOMPARE(decryptToken(a, "4321"), std::nullopt);
        // The same account saved again gets a new salt, verifier and cipher text.
        const SavedUser b = encryptSavedUser("Cashier1", token, "1234");
        // With the salt new each time, saving an equal account and PIN leaves no equal values in
        // the two records.
        QVERIFY(a.salt != b.salt && a.pinHash != b.pinHash && a.encToken != b.encToken);
        QCOMPARE(decryptToken(b, "1234"), std::optional<QString>(token));
    }

    void notifierSavesAndRemoves()
    {
        test::TempAppData data;
        auto c = makeContainer(QStringLiteral("crv"));
        auto &users = c->notifier(savedUsersProvider);
        test::await(users.save("crv", "Cashier1", "tok-1", "1111"));
        test::await(users.save("crv", "manager", "tok-m", "2222"));
        test::await(users.save("crv", "cashier1", "tok-2", "3333"));
        // Replaced in any letter case, moved to the end.
        QCOMPARE(identifiers(c->read(savedUsersProvider)), (QStringList{"manager", "cashier1"}));
        QCOMPARE(decryptToken(c->read(savedUsersProvider).back(), "3333"), std::optional<QString>("tok-2"));
        QCOMPARE(storedIdentifiers(data, "crv"), (QStringList{"manager", "cashier1"}));

        // Another tenant changes the file, not the published list.
        test::await(users.save("north", "ali", "tok-a", "4444"));
        QCOMPARE(identifiers(c->read(savedUsersProvider)), (QStringList{"manager", "cashier1"}));
        QCOMPARE(storedIdentifiers(data, "north"), QStringList{"ali"});

        // Removal is exact in letter case; the tenant stays with an empty list.
        test::await(users.remove("crv", "CASHIER1"));
        // save() finds an account in any letter case, remove() only by the exact text, so this
        // call left both accounts.
        QCOMPARE(c->read(savedUsersProvider).size(), size_t(2));
        test::await(users.remove("crv", "cashier1"));
        test::await(users.remove("crv", "manager"));
        QVERIFY(c->read(savedUsersProvider).empty());

        const QByteArray file = data.read("corvane_saved_users.json");
        QVERIFY(file.startsWith("{\"crv\":[],\"north\":[{\"identifier\":\"ali\",\"salt\":\""));
        QVERIFY(file.contains("\",\"pin_hash\":\"") && file.contains("\",\"enc_token\":\""));
        QVERIFY(!file.contains("tok-a") && !file.contains('\n'));
        QVERIFY(ownerOnly(data.file("corvane_saved_users.json")));
    }

    void listFollowsTheTenant()
    {
        test::TempAppData data;
        // The first entry has a number, a null and a missing member. They are read as the text 7
        // and as empty texts, and the entry is still listed. A null list counts as empty.
        data.write("corvane_saved_users.json",
                   R"({"crv":[{"identifier":"a","salt":7,"pin_hash":null}],"north":null,"east":[{"identifier":"b"}]})");
        auto c = makeContainer(QStringLiteral("crv"));
        QVERIFY(c->read(savedUsersProvider).empty()); // until the file is read
        QTRY_COMPARE(c->read(savedUsersProvider).size(), size_t(1));
        const SavedUser first = c->read(savedUsersProvider).front();
        QCOMPARE(first.salt, QStringLiteral("7"));
        QCOMPARE(first.pinHash, QString());
        QCOMPARE(first.encToken, QString());

        c->notifier(tenantSlugProvider).select("east");
        // The old tenant's accounts leave the list at once, before the new tenant's are read.
        QVERIFY(c->read(savedUsersProvider).empty());
        QTRY_COMPARE(identifiers(c->read(savedUsersProvider)), QStringList{"b"});
        c->notifier(tenantSlugProvider).select("north");
        // The list is empty both before and after this load, so there is no change to wait for;
        // the pause gives the read time to finish.
        QTest::qWait(20);
        QVERIFY(c->read(savedUsersProvider).empty());
    }

    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("top level is an array") << QByteArray(R"([{"identifier":"a"}])");
        QTest::newRow("not JSON") << QByteArray("{\"crv\":[{\"identifier\":\"a\",");
        // One bad entry makes the whole file unreadable. Skipping it would let the next save drop
        // it for good.
        QTest::newRow("entry not an object") << QByteArray(R"({"crv":[{"identifier":"a"},5]})");
        QTest::newRow("list not an array") << QByteArray(R"({"crv":{"identifier":"a"}})");
    }
    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        test::TempAppData data;
        data.write("corvane_saved_users.json", content);
        Diagnostics::init(DiagnosticsRole::pos);
        QVERIFY(test::await(SavedUsersStore::load()).empty());

        auto c = makeContainer(QStringLiteral("crv"));
        // This save would overwrite content that was not understood, so the old file has to be
        // moved aside and kept byte for byte.
        test::await(c->notifier(savedUsersProvider).save("crv", "Cashier1", "secret-token", "9876"));
        QCOMPARE(data.read("corvane_saved_users.json.bad"), content);
        QVERIFY(ownerOnly(data.file("corvane_saved_users.json.bad")));
        QCOMPARE(storedIdentifiers(data, "crv"), QStringList{"Cashier1"});

        const QByteArray log = data.read("corvane-diagnostics.log");
        QVERIFY(log.contains("saved-accounts") && log.contains("corvane_saved_users.json.bad"));
        // The log names the file that was moved but holds neither the token nor the PIN being
        // saved.
        QVERIFY(!log.contains("secret-token") && !log.contains("9876"));
        Diagnostics::resetForTesting();

        // A readable file is rewritten in place, with nothing moved aside again.
        QFile::remove(data.file("corvane_saved_users.json.bad"));
        test::await(c->notifier(savedUsersProvider).save("crv", "other", "t", "1111"));
        QVERIFY(!data.exists("corvane_saved_users.json.bad"));
        QCOMPARE(storedIdentifiers(data, "crv"), (QStringList{"Cashier1", "other"}));
    }

    // --- unlock PIN ------------------------------------------------------------------------

    void lockPinVectors_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("fileName");
        // The account key becomes 16 hex digits, so a key with a colon or an e-mail address still
        // makes a valid file name of fixed length.
        QTest::newRow("signed in") << "crv:cashier1" << "corvane_lock_pin_13be4865d114df7d";
        QTest::newRow("no identifier") << "crv:default" << "corvane_lock_pin_f9d6a6dfef0fc5f3";
        QTest::newRow("nothing") << "default:default" << "corvane_lock_pin_e4dfbf779f1d991c";
        QTest::newRow("e-mail") << "north-side:ali@example.com" << "corvane_lock_pin_1da5860b86f40ef7";
    }
    void lockPinVectors()
    {
        QFETCH(QString, key);
        QFETCH(QString, fileName);
        QCOMPARE(LockStore::fileName(key), fileName);
        // These values are fixed because the stored files hold them: a different hash would make
        // every saved PIN fail.
        QCOMPARE(hashLockPin("1234"), QStringLiteral("5f6c2c1a0fb1019dba75bcd9c0359b3bc8c79e4e784a85aefa0dba70f16665a3"));
        QCOMPARE(hashLockPin("0000"), QStringLiteral("1f6e0ce8ed23f7c8624d99dae09bd8d4c95f572df4803eb42cbb7a27d1bc336e"));
    }

    void lockAccountFollowsTenantAndIdentifier()
    {
        test::TempAppData data;
        auto c = makeContainer(QStringLiteral("crv"));
        QCOMPARE(c->read(lockAccountProvider), QStringLiteral("crv:default"));
        // Trimmed and put in lower case, so different ways of typing one name lead to one account.
        c->notifier(authIdentifierProvider).set("  Cashier1 ");
        QCOMPARE(c->read(lockAccountProvider), QStringLiteral("crv:cashier1"));
        c->notifier(authIdentifierProvider).set("   ");
        QCOMPARE(c->read(lockAccountProvider), QStringLiteral("crv:default"));
        c->notifier(tenantSlugProvider).changeRestaurant();
        QCOMPARE(c->read(lockAccountProvider), QStringLiteral("default:default"));
    }

    void lockPinIsStoredPerAccount()
    {
        test::TempAppData data;
        {
            // The block ends the first container, so the later checks cannot be answered from its
            // memory.
            auto c = makeContainer(QStringLiteral("crv"));
            c->notifier(authIdentifierProvider).set("Cashier1");
            test::await(c->notifier(lockPinProvider).setPin("1234"));
            QVERIFY(c->notifier(lockPinProvider).verify("1234"));
            QVERIFY(!c->notifier(lockPinProvider).verify("1235"));
            QCOMPARE(data.read("corvane_lock_pin_13be4865d114df7d"), hashLockPin("1234").toUtf8());
            QVERIFY(ownerOnly(data.file("corvane_lock_pin_13be4865d114df7d")));

            // The same identifier under another tenant has no PIN.
            c->notifier(tenantSlugProvider).select("north");
            // The north account has another file name, so the PIN under crv stays on disk but does
            // not apply.
            QVERIFY(!c->notifier(lockPinProvider).verify("1234"));
            QVERIFY(!test::await(c->notifier(lockPinProvider).hasPin()));
        }
        // After a restart the hash is read from the file.
        auto c = makeContainer(QStringLiteral("crv"));
        // Differs only in letter case from the name that set the PIN, so it leads to the same
        // file.
        c->notifier(authIdentifierProvider).set("CASHIER1");
        QCOMPARE(c->read(lockPinProvider), std::nullopt);
        QTRY_COMPARE(c->read(lockPinProvider), std::optional<QString>(hashLockPin("1234")));
        QVERIFY(c->notifier(lockPinProvider).verify("1234"));
    }

    void blankPinFileIsNoPin()
    {
        test::TempAppData data;
        // The name belongs to crv:default, the account in use when no identifier is set.
        data.write("corvane_lock_pin_f9d6a6dfef0fc5f3", " \n");
        auto c = makeContainer(QStringLiteral("crv"));
        QVERIFY(!test::await(c->notifier(lockPinProvider).hasPin()));
        // Written past the notifier, so hasPin() must look at the file again instead of repeating
        // its earlier answer. The line end must not spoil the comparison with the hash.
        data.write("corvane_lock_pin_f9d6a6dfef0fc5f3", hashLockPin("0000").toUtf8() + "\n");
        QVERIFY(test::await(c->notifier(lockPinProvider).hasPin()));
        QVERIFY(c->notifier(lockPinProvider).verify("0000"));
    }
};

// A core application is enough: waiting for the stores needs an event loop, but no window.
CORVANE_TEST_MAIN(TestSignInStores, QCoreApplication)
#include "test_sign_in_stores.moc"
