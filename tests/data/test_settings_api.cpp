/*
 * Checks how settings answers from the cloud are unwrapped, refused and fetched again. The first
 * test calls the API directly against a fake server and compares the JSON as text; the second goes
 * through the providers, where a change of language has to lead to a new request. Both depend on
 * the fake answers being set up before the call that needs them.
 */
#include "data/locale/locale_store.h"
#include "data/settings/settings_api.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QTest>

using namespace corvane;

class TestSettingsApi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::useAppNames(); }

    void answersAndPaths()
    {
        test::FakeCloud cloud;
        cloud.on("GET", "app/settings", test::FakeAnswer::json(200, Json::parse(R"({"body":{"logo":"x.png"}})")));
        cloud.on("GET", "settings/pos", test::FakeAnswer::json(200, Json::parse(R"({"body":{"settings":{"currency":"USD"},"meta":{}}})")));
        // These two are refused for different reasons: an array where a map is expected, and a map
        // that has meta but no body.
        cloud.on("GET", "settings/printing", test::FakeAnswer::json(200, Json::parse("[1,2]")));
        cloud.on("GET", "settings/taxes", test::FakeAnswer::json(200, Json::parse(R"({"meta":{}})")));
        cloud.on("PUT", "settings/pos/update", test::FakeAnswer::json(200, Json::parse(R"({"body":{"ok":true}})")));
        SettingsApi api(ApiClient(cloud.baseUrl(), "en", std::nullopt, [] { return std::nullopt; }));
        QCOMPARE(dumpJson(test::await(api.appSettings())), QByteArray(R"({"logo":"x.png"})"));
        QCOMPARE(dumpJson(test::await(api.section("pos"))), QByteArray(R"({"settings":{"currency":"USD"},"meta":{}})"));
        // A section answered without its settings is not read: no empty section to show or save.
        QVERIFY(test::awaitFailure<CloudNotRead>(api.section("printing")));
        QVERIFY(test::awaitFailure<CloudNotRead>(api.section("taxes")));
        QCOMPARE(dumpJson(test::await(api.updateSection("pos", Json{{"currency", "JOD"}}))), QByteArray(R"({"ok":true})"));
        QCOMPARE(cloud.lastRequest().method, QByteArray("PUT"));
        QCOMPARE(cloud.lastRequest().apiPath, QByteArray("settings/pos/update"));
        // The changes go out as given, without the body wrapper that the answers carry.
        QCOMPARE(dumpJson(cloud.lastRequest().json()), QByteArray(R"({"currency":"JOD"})"));
    }

    void languageChangeFetchesAppSettingsAgain()
    {
        test::TempAppData data;
        test::FakeCloud cloud;
        cloud.on("GET", "app/settings", [](const test::RecordedRequest &request) {
            // Echoes the locale header, so the answer shows which language the request was sent
            // in.
            return test::FakeAnswer::json(200, Json{{"lang", request.header("X-Corvane-Locale").value_or("").toStdString()}});
        });
        // Set before the container is built, so that the tenant address it works out leads to the
        // fake server.
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        ProviderContainer c({initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")), tenantBaseUrlRule()});
        // Declared after the container, so the listener's owner is destroyed first.
        QObject owner;
        c.listen(appSettingsProvider, &owner, [](const AsyncValue<Json> &) {});
        QCOMPARE(dumpJson(test::await(c.future(appSettingsProvider))), QByteArray(R"({"lang":"en"})"));
        c.notifier(localeProvider).setLanguage("ar");
        QCOMPARE(dumpJson(test::await(c.future(appSettingsProvider))), QByteArray(R"({"lang":"ar"})"));
        // One request per language: the second answer was fetched, not taken from the first.
        QCOMPARE(cloud.requestsTo("GET", "app/settings").size(), size_t(2));
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }
};

CORVANE_TEST_MAIN(TestSettingsApi, QCoreApplication)
#include "test_settings_api.moc"
