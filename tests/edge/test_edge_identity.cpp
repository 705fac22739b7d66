#include "core/clock.h"
#include "core/diagnostics.h"
#include "edge/edge_identity.h"
#include "edge/edge_paths.h"
#include "edge/edge_tls.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslKey>
#include <QTest>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>

using namespace corvane;

namespace {
QByteArray log()
{
    QFile file(Diagnostics::logPath().value_or(QString()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int fileMode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

QString commonName(const QString &edgeId)
{
    return QStringLiteral("Kivora Edge ") + edgeId;
}
} // namespace

class TestEdgeIdentity : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        Diagnostics::resetForTesting();
        Clock::setForTesting({});
    }

    // An empty edge folder: a new identity and a certificate with the promised shape.
    void firstStartMakesIdentityAndCertificate()
    {
        test::TempAppData data;
        const QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(18, 0, 1, 250), Qt::UTC);
        Clock::setForTesting([now] { return now; });
        const EdgeIdentity identity = EdgeIdentity::loadOrCreate();
        QVERIFY(QRegularExpression(QStringLiteral("^edge_[0-9a-f]{32}$")).match(identity.edgeId).hasMatch());
        QCOMPARE(*readDeviceFile(EdgePaths::identityFile()),
                 "{\"edge_id\":\"" + identity.edgeId.toLatin1()
                     + "\",\"created_at\":\"2026-12-14T18:00:01.250Z\"}");

        const EdgeTls tls = EdgeTls::loadOrCreate(commonName(identity.edgeId));
        QCOMPARE(fileMode(EdgePaths::keyFile()), 0600);
        QVERIFY(tls.privateKeyPem.startsWith(QStringLiteral("-----BEGIN EC PRIVATE KEY-----")));
        QCOMPARE(*readDeviceFile(EdgePaths::certFile()), tls.certificatePem.toUtf8());
        QVERIFY(!QSslKey(tls.privateKeyPem.toUtf8(), QSsl::Ec).isNull());

        const QSslCertificate certificate(tls.certificatePem.toUtf8());
        QVERIFY(!certificate.isNull());
        QCOMPARE(certificate.serialNumber(), QByteArray("01"));
        QCOMPARE(certificate.version(), QByteArray("3"));
        QCOMPARE(certificate.subjectInfo(QSslCertificate::CommonName), QStringList{commonName(identity.edgeId)});
        QCOMPARE(certificate.issuerInfo(QSslCertificate::CommonName), QStringList{commonName(identity.edgeId)});
        QCOMPARE(certificate.effectiveDate().secsTo(certificate.expiryDate()), qint64(3650) * 24 * 3600);
        QVERIFY(certificate.extensions().isEmpty());
        const QString pin = QString::fromLatin1(
            QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256).toBase64());
        QCOMPARE(tls.pin, pin);
        QCOMPARE(tls.pin.size(), 44);
        QVERIFY(tls.pin.endsWith(QLatin1Char('=')));

        // The certificate is signed by its own key with ECDSA over SHA-256, on P-256.
        const QByteArray pem = tls.certificatePem.toUtf8();
        BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        X509 *x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        QVERIFY(x509);
        QCOMPARE(X509_get_signature_nid(x509), NID_ecdsa_with_SHA256);
        QCOMPARE(X509_verify(x509, X509_get0_pubkey(x509)), 1);
        char group[64] = {};
        size_t groupLength = 0;
        QVERIFY(EVP_PKEY_get_group_name(X509_get0_pubkey(x509), group, sizeof group, &groupLength));
        QCOMPARE(QByteArray(group), QByteArray("prime256v1"));
        X509_free(x509);
        BIO_free(bio);
    }

    // A restart keeps the identity and the pin and writes nothing; deleting the certificate makes
    // a new key and a new pin while the identity stays.
    void restartKeepsIdentityAndPinUntilTheCertificateGoes()
    {
        test::TempAppData data;
        Diagnostics::init(DiagnosticsRole::edge);
        const EdgeIdentity first = EdgeIdentity::loadOrCreate();
        const EdgeTls firstTls = EdgeTls::loadOrCreate(commonName(first.edgeId));
        // The key file is dated back a day, so a rewrite shows however fast the machine is.
        const QDateTime keyWritten = QDateTime::currentDateTimeUtc().addDays(-1);
        {
            QFile key(EdgePaths::keyFile());
            QVERIFY(key.open(QIODevice::ReadWrite));
            QVERIFY(key.setFileTime(keyWritten, QFileDevice::FileModificationTime));
        }

        const EdgeIdentity again = EdgeIdentity::loadOrCreate();
        const EdgeTls againTls = EdgeTls::loadOrCreate(commonName(again.edgeId));
        QCOMPARE(again.edgeId, first.edgeId);
        QCOMPARE(again.createdAt, first.createdAt);
        QCOMPARE(againTls.pin, firstTls.pin);
        QCOMPARE(againTls.privateKeyPem, firstTls.privateKeyPem);
        QCOMPARE(QFileInfo(EdgePaths::keyFile()).lastModified(), keyWritten);

        QVERIFY(QFile::remove(EdgePaths::certFile()));
        const EdgeTls fresh = EdgeTls::loadOrCreate(commonName(first.edgeId));
        QVERIFY(fresh.pin != firstTls.pin);
        QVERIFY(fresh.privateKeyPem != firstTls.privateKeyPem);
        QCOMPARE(*readDeviceFile(EdgePaths::keyFile()), fresh.privateKeyPem.toUtf8());
        QCOMPARE(EdgeIdentity::loadOrCreate().edgeId, first.edgeId);
        QVERIFY(!log().contains("TLS material unreadable")); // a missing file is no failure
    }

    void certificateThatIsNoCertificateIsRemade()
    {
        test::TempAppData data;
        Diagnostics::init(DiagnosticsRole::edge);
        const EdgeTls first = EdgeTls::loadOrCreate(QStringLiteral("Kivora Edge x"));
        writeEdgeFile(EdgePaths::certFile(), "not a certificate");
        const EdgeTls fresh = EdgeTls::loadOrCreate(QStringLiteral("Kivora Edge x"));
        QVERIFY(log().contains("edge: TLS material unreadable — regenerating (devices must re-pair)"));
        QVERIFY(fresh.pin != first.pin);
        QCOMPARE(EdgeTls::pinFromCertPem(*readDeviceFile(EdgePaths::certFile())), fresh.pin);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, EdgeTls::pinFromCertPem(QStringLiteral("nope")));
    }

    void identityFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<qint64>("branchId"); // -1: none
        QTest::newRow("valid with branch 12")
            << QByteArray(R"({"edge_id":"edge_abc","created_at":"2026-01-02T03:04:05.006Z","branch_id":12})") << true
            << qint64(12);
        QTest::newRow("offset time") << QByteArray(R"({"edge_id":"edge_abc","created_at":"2026-01-02T05:04:05+02:00"})")
                                     << true << qint64(-1);
        QTest::newRow("bad time") << QByteArray(R"({"edge_id":"edge_abc","created_at":"yesterday"})") << false
                                  << qint64(-1);
        QTest::newRow("empty id") << QByteArray(R"({"edge_id":"","created_at":"2026-01-02T03:04:05Z"})") << false
                                  << qint64(-1);
        QTest::newRow("numeric id") << QByteArray(R"({"edge_id":7,"created_at":"2026-01-02T03:04:05Z"})") << false
                                    << qint64(-1);
        QTest::newRow("not json") << QByteArray("{") << false << qint64(-1);
    }
    void identityFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, kept);
        QFETCH(qint64, branchId);
        test::TempAppData data;
        Diagnostics::init(DiagnosticsRole::edge);
        writeEdgeFile(EdgePaths::identityFile(), file);
        const EdgeIdentity identity = EdgeIdentity::loadOrCreate();
        QCOMPARE(identity.edgeId == QStringLiteral("edge_abc"), kept);
        QCOMPARE(log().contains("edge: identity file unreadable — minting a new identity"), !kept);
        if (kept) {
            QCOMPARE(*readDeviceFile(EdgePaths::identityFile()), file); // not rewritten
            QCOMPARE(identity.createdAt, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, file.contains(".006") ? 6 : 0), Qt::UTC));
            QCOMPARE(identity.branchId.value_or(-1), branchId);
        } else {
            QCOMPARE(*readDeviceFile(EdgePaths::identityFile()), dumpJson(identity.toJson()));
        }
    }
};

CORVANE_TEST_MAIN(TestEdgeIdentity, QCoreApplication)
#include "test_edge_identity.moc"
