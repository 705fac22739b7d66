/*
 * Tests pairing codes, the stored device list and the pairing payload. The code tests issue a code
 * and redeem it against a clock that stands still until the test moves it. The store tests create
 * a test::TempAppData before touching the devices file, then add devices or write the file by
 * hand, load it and check what comes back. Some compare raw file text, so they pin the on-disk
 * format as well as the behaviour.
 */
#include "core/clock.h"
#include "core/diagnostics.h"
#include "edge/edge_devices.h"
#include "edge/edge_pairing.h"
#include "edge/edge_paths.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

using namespace corvane;

namespace {
const QDateTime kStart(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
}

// Qt Test runs the private slots as tests, except init() and cleanup(), which it calls around each
// test and each data row, and authenticate_data(), which supplies the rows for authenticate().
class TestEdgePairing : public QObject {
    Q_OBJECT

private:
    // The time the code under test sees; assigning to it moves the clock.
    QDateTime now_ = kStart;

private slots:
    void init()
    {
        now_ = kStart;
        // The lambda reads now_ through this on each call, so a test can change the time without
        // installing a new clock.
        Clock::setForTesting([this] { return now_; });
    }
    void cleanup()
    {
        // The installed lambda holds this, so it is removed after each test and cannot outlive the
        // object.
        Clock::setForTesting({});
        Diagnostics::resetForTesting();
    }

    void codesAreSingleUseExactAndExpireAt300Seconds()
    {
        EdgePairing pairing;
        QVERIFY(!pairing.redeem(QString())); // nothing issued
        const QString code = pairing.issue().code;
        // The pattern leaves out I, O, 0 and 1, which gives 24 letters and 8 digits, or 32
        // possible characters per place.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-HJ-NP-Z2-9]{8}$")).match(code).hasMatch());
        // An exact comparison works because the clock does not advance between issue() and this
        // line.
        QCOMPARE(pairing.current()->expiresAt, kStart.addSecs(300));

        QVERIFY(!pairing.redeem(code.left(7)));
        QVERIFY(!pairing.redeem(code + QLatin1Char(' ')));
        QVERIFY(pairing.redeem(code)); // wrong tries did not use it up
        QVERIFY(!pairing.redeem(code)); // single use

        // A new code makes the previous one fail at once.
        const QString first = pairing.issue().code;
        QString second = pairing.issue().code;
        // Codes can repeat by chance. If both were equal, redeeming first would succeed and the
        // next check would fail for no real reason.
        while (second == first) {
            second = pairing.issue().code;
        }
        QVERIFY(!pairing.redeem(first));
        QVERIFY(pairing.redeem(second));

        // Expiry: valid up to just before 300 s; at 300 s refused and cleared.
        const QString late = pairing.issue().code;
        // One millisecond before the limit, so a check that rounds to whole seconds would show up
        // here.
        now_ = kStart.addMSecs(299'999);
        QVERIFY(pairing.current()->isValidAt(now_));
        now_ = kStart.addSecs(300);
        QVERIFY(!pairing.redeem(late));
        QVERIFY(!pairing.current());
        now_ = kStart;
        QVERIFY(!pairing.redeem(late)); // stays gone even if the clock steps back
    }

    void lowerCaseCodeIsRefusedAndTheCodeStays()
    {
        EdgePairing pairing;
        QString code;
        do {
            code = pairing.issue().code;
        } while (code.toLower() == code); // a code of digits only has no lower case
        // The refused try must not consume the code, which the exact spelling then proves by
        // redeeming it.
        QVERIFY(!pairing.redeem(code.toLower()));
        QVERIFY(pairing.redeem(code));
    }

    void devicesAreStoredByTokenHashOnly()
    {
        test::TempAppData data;
        EdgeDeviceStore store = EdgeDeviceStore::load();
        const EdgeNewDevice first = store.add(QStringLiteral("  Bar tablet  "));
        // Nothing is left of this name after trimming, so it gets the same default as a null name.
        const EdgeNewDevice blank = store.add(QStringLiteral("   "));
        const EdgeNewDevice unnamed = store.add(QString());
        QCOMPARE(first.device.name, QStringLiteral("Bar tablet"));
        QCOMPARE(blank.device.name, QStringLiteral("Plattero device"));
        QCOMPARE(unnamed.device.name, QStringLiteral("Plattero device"));
        QVERIFY(QRegularExpression(QStringLiteral("^dev_[0-9a-f]{16}$")).match(first.device.deviceId).hasMatch());
        // 32 bytes in Base64 are ten groups of three plus two bytes over: 40 + 3 characters and
        // one "=" of padding.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}=$")).match(first.token).hasMatch());
        QVERIFY(first.token != blank.token);
        QCOMPARE(QByteArray::fromBase64(first.token.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(first.device.tokenHash).hasMatch());

        // No save call comes before this read: add() itself has to write the file.
        const QByteArray file = *readDeviceFile(EdgePaths::devicesFile());
        QVERIFY(!file.contains(first.token.toLatin1()));
        QVERIFY(file.contains(first.device.tokenHash.toLatin1()));
        QVERIFY(file.startsWith("[{\"device_id\":\"" + first.device.deviceId.toLatin1()
                                + "\",\"name\":\"Bar tablet\",\"token_hash\":\""));
        // The closing brace right after paired_at shows that an active device is stored without a
        // revoked_at key.
        QVERIFY(file.contains("\"paired_at\":\"2026-12-14T12:00:00.000Z\"}"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(EdgePaths::devicesFile()).constData(), &info), 0);
        // The mask drops the file type bits, leaving the permissions: read and write for the
        // owner, nothing for group or others.
        QCOMPARE(int(info.st_mode & 0777), 0600);

        // A restart finds the same devices in the same order, and their tokens still work.
        const EdgeDeviceStore again = EdgeDeviceStore::load();
        QCOMPARE(again.devices().size(), 3);
        QCOMPARE(again.devices().at(1).deviceId, blank.device.deviceId);
        QCOMPARE(again.authenticate(first.token)->deviceId, first.device.deviceId);
        // The public form carries a revoked flag and leaves out token_hash.
        QCOMPARE(dumpJson(again.devices().at(0).toPublicJson()),
                 "{\"device_id\":\"" + first.device.deviceId.toLatin1()
                     + "\",\"name\":\"Bar tablet\",\"paired_at\":\"2026-12-14T12:00:00.000Z\",\"revoked\":false}");
    }

    void authenticate_data()
    {
        QTest::addColumn<QString>("presented"); // "$token" stands for the device's token
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the token") << "$token" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("shorter") << "$token-1" << false;
        QTest::newRow("longer") << "$token+x" << false;
        QTest::newRow("blank around") << " $token" << false;
        QTest::newRow("revoked device") << "$revoked" << false;
    }
    void authenticate()
    {
        QFETCH(QString, presented);
        QFETCH(bool, accepted);
        test::TempAppData data;
        // The stored hash really belongs to "revoked-token", so the refusal comes from revoked_at
        // and not from an unknown token.
        const QString hash = EdgeDeviceStore::hashToken(QStringLiteral("revoked-token"));
        writeEdgeFile(EdgePaths::devicesFile(),
                      "[{\"device_id\":\"dev_r\",\"name\":\"old\",\"token_hash\":\"" + hash.toLatin1()
                          + "\",\"paired_at\":\"2026-01-01T00:00:00Z\",\"revoked_at\":\"2026-02-01T00:00:00Z\"}]");
        EdgeDeviceStore store = EdgeDeviceStore::load();
        QVERIFY(store.devices().at(0).isRevoked());
        const QString token = store.add(QStringLiteral("t")).token;
        // The longer placeholder goes first. Replacing "$token" first would turn "$token-1" into
        // the full token followed by "-1", and the shorter case would never be tested.
        presented.replace(QStringLiteral("$token-1"), token.left(token.size() - 1));
        presented.replace(QStringLiteral("$token"), token);
        presented.replace(QStringLiteral("$revoked"), QStringLiteral("revoked-token"));
        QCOMPARE(bool(store.authenticate(presented)), accepted);
    }

    void loadDropsBrokenEntriesAndSurvivesBadFiles()
    {
        test::TempAppData data;
        Diagnostics::init(DiagnosticsRole::edge);
        writeEdgeFile(EdgePaths::devicesFile(),
                      R"([{"device_id":"dev_a","token_hash":"h1"},)"
                      R"({"device_id":"dev_b","token_hash":"","paired_at":"2026-01-01T01:00:00+01:00"},7])");
        const EdgeDeviceStore store = EdgeDeviceStore::load();
        // Only dev_b survives: dev_a has no paired_at and 7 is not an object. A missing name or an
        // empty token_hash does not drop an entry.
        QCOMPARE(store.devices().size(), 1);
        QCOMPARE(store.devices().at(0).deviceId, QStringLiteral("dev_b"));
        // 01:00 at offset +01:00 is midnight UTC.
        QCOMPARE(store.devices().at(0).pairedAt, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));

        writeEdgeFile(EdgePaths::devicesFile(), R"({"not":"a list"})");
        QVERIFY(EdgeDeviceStore::load().devices().isEmpty());
        writeEdgeFile(EdgePaths::devicesFile(), "[{");
        QVERIFY(EdgeDeviceStore::load().devices().isEmpty());
        QFile log(Diagnostics::logPath().value());
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Two unusable files were loaded above, yet the message must appear exactly once.
        QCOMPARE(log.readAll().count("edge: devices file unreadable — treating as no paired devices"), 1);
        QCOMPARE(*readDeviceFile(EdgePaths::devicesFile()), QByteArray("[{")); // loading leaves it alone
    }

    void payloadIsOneLineOfCompactJsonInOrder()
    {
        const EdgePairingPayload payload{QStringLiteral("192.168.1.20"), 8788, QStringLiteral("pin="),
                                         QStringLiteral("ABCD2345"), QStringLiteral("edge_1")};
        // Comparing the whole string fixes key order and spacing, which comparing parsed JSON
        // would miss. The "v" key is not among the payload's values; encode() adds it.
        QCOMPARE(payload.encode(), QStringLiteral(R"({"v":1,"host":"192.168.1.20","port":8788,"pin":"pin=",)"
                                                  R"("code":"ABCD2345","edge_id":"edge_1"})"));
    }
};

// QCoreApplication is enough, as no test needs a GUI. The .moc include has to follow the class
// because Q_OBJECT is used in a .cpp file.
CORVANE_TEST_MAIN(TestEdgePairing, QCoreApplication)
#include "test_edge_pairing.moc"
