/*
 * Tests how tenant code, language and branch are kept in small files on the device and published
 * through providers. The data-driven file tests write raw bytes with TempAppData and check what
 * the store's load() makes of them, with unusable content reading as no value. The notifier tests
 * go the other way: they change the value through a container and then look at the file and at the
 * provider. The rest covers turning typed text into a tenant code and a code into the address of
 * its API.
 */
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/tenant/tenant_store.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QTest>

using namespace corvane;

class TestDeviceStores : public QObject {
    Q_OBJECT

private slots:
    void normalizeAndValidate_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<bool>("valid");
        // Blanks, scheme, domain and path are dropped and the rest is lower-cased, which leaves
        // the first host label.
        QTest::newRow("pasted address") << " HTTPS://North-Side.example.com/x " << "north-side" << true;
        QTest::newRow("capitals") << "  CRV " << "crv" << true;
        QTest::newRow("trailing hyphen") << "crv-" << "crv-" << true;
        QTest::newRow("leading hyphen") << "-crv" << "-crv" << false;
        QTest::newRow("underscore") << "c_rv" << "c_rv" << false;
        QTest::newRow("inner blank") << "c rv" << "c rv" << false;
        // These are digits to Unicode too, so the check has to accept the ASCII ones alone.
        QTest::newRow("arabic-indic digits") << "١٢٣" << "١٢٣" << false;
        QTest::newRow("empty") << "" << "" << false;
        // Taking off the first scheme leaves a second one, which the cut at the next slash
        // shortens to "https:"; its colon makes the code invalid.
        QTest::newRow("scheme only once") << "http://https://x" << "https:" << false;
        // 63 characters is the longest label DNS allows, so this row and the next stand on both
        // sides of the limit.
        QTest::newRow("63 characters") << QString(63, u'a') << QString(63, u'a') << true;
        QTest::newRow("64 characters") << QString(64, u'a') << QString(64, u'a') << false;
    }
    void normalizeAndValidate()
    {
        QFETCH(QString, raw);
        QFETCH(QString, normalized);
        QFETCH(bool, valid);
        QCOMPARE(normalizeTenantSlug(raw), normalized);
        QCOMPARE(isValidTenantSlug(normalized), valid);
    }

    void urlTemplate()
    {
        // The placeholder occurs in host and path, and both must be filled in.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", "https://{tenant}.cloud.test/{tenant}/api/v1");
        QCOMPARE(tenantUrlFor("crv"), QStringLiteral("https://crv.cloud.test/crv/api/v1"));
        QCOMPARE(tenantHostFor("crv"), QStringLiteral("crv.cloud.test"));
        QVERIFY(!isTenantUrlMisconfigured());
        // Here the tenant appears in the path but not in the host.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", "http://127.0.0.1:8000/{tenant}");
        QVERIFY(isTenantUrlMisconfigured());
        // The variable belongs to the whole process, and tenantNotifierSavesThenPublishes builds a
        // tenant address later on.
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }

    void tenantFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("plain") << QByteArray("crv") << "crv";
        QTest::newRow("blanks around") << QByteArray(" crv\n") << "crv";
        QTest::newRow("blank only") << QByteArray(" \n\n ") << "";
        QTest::newRow("not a code") << QByteArray("../etc") << "";
    }
    void tenantFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        test::TempAppData data;
        data.write("corvane_tenant", content);
        const auto loaded = TenantStore::load();
        // An empty string stands for no value, so the rows can hold both outcomes in one QString
        // column.
        QCOMPARE(loaded.value_or(QString()), expected);
    }

    void tenantNotifierSavesThenPublishes()
    {
        test::TempAppData data;
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(std::nullopt), tenantBaseUrlRule()});
        QCOMPARE(c.read(tenantBaseUrlProvider), QString());
        QObject owner;
        // Filled by the listener from the file at the moment of the notification; if the notifier
        // published before saving, it would find no code there.
        std::optional<QString> seenOnDisk;
        c.listen(tenantSlugProvider, &owner,
                 [&](const std::optional<QString> &) { seenOnDisk = TenantStore::load(); });
        c.notifier(tenantSlugProvider).select(" HTTPS://North-Side.example.com/x ");
        QCOMPARE(seenOnDisk.value_or(QString()), QStringLiteral("north-side"));
        QCOMPARE(c.read(tenantBaseUrlProvider), tenantUrlFor("north-side"));
        c.notifier(tenantSlugProvider).changeRestaurant();
        QVERIFY(!data.exists("corvane_tenant"));
        QCOMPARE(c.read(tenantBaseUrlProvider), QString());
    }

    void tenantBaseUrlWithoutOverrideFails()
    {
        ProviderContainer c;
        try {
            c.read(tenantBaseUrlProvider);
            QFAIL("expected a failure");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Override tenantBaseUrlProvider with the tenant API root at app bootstrap"));
        }
    }

    void localeFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ar with blank and line end") << QByteArray(" ar\n") << "ar";
        QTest::newRow("en") << QByteArray("en") << "en";
        QTest::newRow("fr") << QByteArray("fr") << "";
        QTest::newRow("capitals") << QByteArray("AR") << "";
    }
    void localeFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        test::TempAppData data;
        data.write("corvane_locale", content);
        QCOMPARE(LocaleStore::load().value_or(QString()), expected);
    }

    void setLanguageIgnoresUnknownCodes()
    {
        test::TempAppData data;
        ProviderContainer c;
        QCOMPARE(c.read(localeProvider), QStringLiteral("en"));
        // An unknown code is dropped without an exception, and before anything is written.
        c.notifier(localeProvider).setLanguage("fr");
        QVERIFY(!data.exists("corvane_locale"));
        c.notifier(localeProvider).setLanguage("ar");
        QCOMPARE(data.read("corvane_locale"), QByteArray("ar"));
        QCOMPARE(c.read(localeProvider), QStringLiteral("ar"));
    }

    void branchFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("expected"); // -1: none
        QTest::newRow("plain") << QByteArray("12") << qint64(12);
        QTest::newRow("blanks and line break") << QByteArray(" 12\n") << qint64(12);
        QTest::newRow("letters") << QByteArray("twelve") << qint64(-1);
    }
    void branchFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, expected);
        test::TempAppData data;
        data.write("corvane_branch", content);
        QCOMPARE(BranchStore::load().value_or(-1), expected);
        // In the row with letters this override is empty, so select() must also replace unusable
        // content.
        ProviderContainer c({initialSelectedBranchProvider.overrideWithValue(BranchStore::load())});
        c.notifier(selectedBranchProvider).select(7);
        QCOMPARE(BranchStore::load().value_or(-1), qint64(7));
        c.notifier(selectedBranchProvider).clear();
        QVERIFY(!data.exists("corvane_branch"));
        QVERIFY(!c.read(selectedBranchProvider));
    }
};

CORVANE_TEST_MAIN(TestDeviceStores, QCoreApplication)
#include "test_device_stores.moc"
