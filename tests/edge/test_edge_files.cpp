#include "core/diagnostics.h"
#include "edge/edge_branch_config.h"
#include "edge/edge_paths.h"
#include "edge/edge_preferences.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

class TestEdgeFiles : public QObject {
    Q_OBJECT

private:
    static QByteArray log()
    {
        const auto path = Diagnostics::logPath();
        QFile file(path.value_or(QString()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void cleanup() { Diagnostics::resetForTesting(); }

    void pathsLieInTheEdgeFolderWhichComesBack()
    {
        test::TempAppData data;
        const QString root = data.dir() + QStringLiteral("/edge");
        QCOMPARE(EdgePaths::root(), root);
        QCOMPARE(EdgePaths::devicesFile(), root + QStringLiteral("/devices.json"));
        QCOMPARE(EdgePaths::snapshotFile(QStringLiteral("menu")), root + QStringLiteral("/snapshot_menu.json"));
        QCOMPARE(EdgePaths::orderFile(QStringLiteral("u1")), root + QStringLiteral("/orders/u1.json"));
        QVERIFY(QFileInfo(root + QStringLiteral("/orders")).isDir());
        QVERIFY(!QFileInfo::exists(EdgePaths::devicesFile()));
        // Deleted while running: the next path operation makes it again.
        QVERIFY(QDir(root).removeRecursively());
        EdgePaths::keyFile();
        QVERIFY(QFileInfo(root).isDir());
    }

    // An edge file is replaced by a rename, never rewritten in place: a reader (or a power cut)
    // holding the old file sees the old content whole; secret files are owner-only from the start.
    void writesReplaceTheFileWholeAndKeepSecretsPrivate()
    {
        test::TempAppData data;
        const mode_t previousMask = ::umask(022);
        const QString path = EdgePaths::devicesFile();
        writeEdgeFile(path, "[\"old\"]", FileMode::Private);
        const QString held = EdgePaths::root() + QStringLiteral("/held");
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(held).constData()) == 0);
        writeEdgeFile(path, "[\"new, longer content\"]", FileMode::Private);
        ::umask(previousMask);
        QCOMPARE(*readDeviceFile(held), QByteArray("[\"old\"]"));
        QCOMPARE(*readDeviceFile(path), QByteArray("[\"new, longer content\"]"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
        QCOMPARE(QDir(EdgePaths::root()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left

        // A write that cannot happen fails loudly instead of passing as saved.
        QVERIFY(QDir(EdgePaths::root()).mkdir(QStringLiteral("blocked.json")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 writeEdgeFile(EdgePaths::root() + QStringLiteral("/blocked.json"), "{}"));
    }

    void preferences_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("noted");
        QTest::newRow("missing") << QByteArray() << "en" << false;
        QTest::newRow("arabic") << QByteArray(R"({"language":"ar"})") << "ar" << false;
        QTest::newRow("upper case") << QByteArray(R"({"language":"AR"})") << "en" << false;
        QTest::newRow("other language") << QByteArray(R"({"language":"fr"})") << "en" << false;
        QTest::newRow("empty object") << QByteArray("{}") << "en" << false;
        QTest::newRow("array") << QByteArray(R"(["ar"])") << "en" << false;
        QTest::newRow("not json") << QByteArray("{lang") << "en" << true;
    }
    void preferences()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, language);
        QFETCH(bool, noted);
        test::TempAppData data;
        Diagnostics::init(DiagnosticsRole::edge);
        if (!file.isEmpty()) {
            writeEdgeFile(EdgePaths::preferencesFile(), file);
        }
        QCOMPARE(EdgePreferences::load().language, language);
        QCOMPARE(log().contains("edge: preferences unreadable — using defaults"), noted);
    }

    void preferencesSaveAndReadBack()
    {
        test::TempAppData data;
        EdgePreferences{QStringLiteral("ar")}.save();
        QCOMPARE(*readDeviceFile(EdgePaths::preferencesFile()), QByteArray(R"({"language":"ar"})"));
        QCOMPARE(EdgePreferences::load().language, QStringLiteral("ar"));
    }

    void branchConfig_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("publicForm"); // empty: no configuration
        QTest::addColumn<QString>("cloudRoot");
        const QByteArray minimal = R"({"tenant_slug":"crv","branch_id":3,"cloud_token":"ct")";
        QTest::newRow("minimal") << minimal + "}" << QByteArray(R"({"tenant_slug":"crv","branch_id":3,"can_push_orders":false})")
                                 << QString();
        QTest::newRow("full") << minimal + R"(,"edge_token":"et","register_id":7,"base_url_template":"https://{tenant}.x/api/","extra":1})"
                              << QByteArray(R"({"tenant_slug":"crv","branch_id":3,"register_id":7,"can_push_orders":true})")
                              << "https://crv.x/api/";
        QTest::newRow("empty edge token, text register, empty template")
            << minimal + R"(,"edge_token":"","register_id":"7","base_url_template":""})"
            << QByteArray(R"({"tenant_slug":"crv","branch_id":3,"can_push_orders":false})") << QString();
        QTest::newRow("register zero") << minimal + R"(,"register_id":0})"
                                       << QByteArray(R"({"tenant_slug":"crv","branch_id":3,"can_push_orders":false})")
                                       << QString();
        QTest::newRow("branch 3.0") << QByteArray(R"({"tenant_slug":"crv","branch_id":3.0,"cloud_token":"ct"})")
                                    << QByteArray() << QString();
        QTest::newRow("branch as text") << QByteArray(R"({"tenant_slug":"crv","branch_id":"3","cloud_token":"ct"})")
                                        << QByteArray() << QString();
        QTest::newRow("branch 0") << QByteArray(R"({"tenant_slug":"crv","branch_id":0,"cloud_token":"ct"})")
                                  << QByteArray() << QString();
        QTest::newRow("empty slug") << QByteArray(R"({"tenant_slug":"","branch_id":3,"cloud_token":"ct"})")
                                    << QByteArray() << QString();
        QTest::newRow("no cloud token") << QByteArray(R"({"tenant_slug":"crv","branch_id":3})") << QByteArray()
                                        << QString();
        QTest::newRow("array") << QByteArray("[]") << QByteArray() << QString();
    }
    void branchConfig()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, publicForm);
        QFETCH(QString, cloudRoot);
        test::TempAppData data;
        Diagnostics::init(DiagnosticsRole::edge);
        writeEdgeFile(EdgePaths::branchConfigFile(), file);
        const auto config = EdgeBranchConfig::load();
        QCOMPARE(bool(config), !publicForm.isEmpty());
        QVERIFY(!log().contains("branch config unreadable")); // rule breaks are not noted here
        if (config) {
            QCOMPARE(dumpJson(config->toPublicJson()), publicForm);
            QVERIFY(config->isUsable());
            if (!cloudRoot.isEmpty()) {
                QCOMPARE(config->cloudRoot(), cloudRoot);
                QCOMPARE(config->cloudUrl(QStringLiteral("/orders")), cloudRoot + QStringLiteral("orders"));
            }
        }
    }

    void branchConfigMissingOrUnreadable()
    {
        test::TempAppData data;
        Diagnostics::init(DiagnosticsRole::edge);
        QVERIFY(!EdgeBranchConfig::load());
        QVERIFY(!log().contains("branch config"));
        writeEdgeFile(EdgePaths::branchConfigFile(), "{not json");
        QVERIFY(!EdgeBranchConfig::load());
        QVERIFY(log().contains("edge: branch config unreadable — treating as unconfigured"));
    }
};

CORVANE_TEST_MAIN(TestEdgeFiles, QCoreApplication)
#include "test_edge_files.moc"
