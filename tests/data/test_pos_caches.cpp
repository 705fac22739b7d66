#include "core/paths.h"
#include "data/pos/offline_prefetch.h"
#include "data/pos/photo_cache.h"
#include "data/pos/pos_cache_store.h"
#include "data/remote/api_client.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;

namespace {

Json json(const char *text)
{
    return parseJson(QByteArray(text)).value();
}

QString sha1(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Json does not go through QCOMPARE; the texts do.
QByteArray text(const std::optional<Json> &value)
{
    return value ? dumpJson(*value) : QByteArray("none");
}

QStringList pathsOf(const FakeCloud &cloud)
{
    QStringList paths;
    for (const auto &request : cloud.requests()) {
        paths << QString::fromUtf8(request.method + ' ' + request.apiPath);
    }
    return paths;
}

} // namespace

class TestPosCaches : public QObject {
    Q_OBJECT

private slots:
    void configurationCacheDropsSessionKeysAndKeepsCustomers()
    {
        test::TempAppData data;
        PosCacheStore::saveConfig(json(R"({"menu_id":3,"cart":{"id":1},"register_id":4,"session_id":5,
                                           "customers":[{"id":9}]})"));
        QCOMPARE(text(PosCacheStore::loadConfig()), text(json(R"({"menu_id":3,"customers":[{"id":9}]})")));

        // Without a customers key the saved list survives; an empty list replaces it.
        PosCacheStore::saveConfig(json(R"({"menu_id":4})"));
        QCOMPARE(text(PosCacheStore::loadConfig()), text(json(R"({"menu_id":4,"customers":[{"id":9}]})")));
        PosCacheStore::saveConfig(json(R"({"menu_id":5,"customers":[]})"));
        QCOMPARE(text(PosCacheStore::loadConfig()), text(json(R"({"menu_id":5,"customers":[]})")));

        // Files that do not hold an object load as none.
        data.write("corvane_pos_menu.json", "[1,2]");
        QVERIFY(!PosCacheStore::loadMenu());
        data.write("corvane_pos_tables.json", "{broken");
        QVERIFY(!PosCacheStore::loadTables());
        QVERIFY(!QFile::exists(data.file("corvane_pos_tables.json.tmp")));
    }

    void photoFileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("extension");
        QTest::newRow("query is not part of the path") << "https://cdn.example/img/burger.png?v=3" << ".png";
        QTest::newRow("case kept") << "https://cdn.example/a/B.WEBP" << ".WEBP";
        QTest::newRow("no dot") << "https://cdn.example/photos/1234" << ".jpg";
        QTest::newRow("longer than 6") << "https://cdn.example/files/photo.backup" << ".jpg";
        QTest::newRow("dot in a folder name") << "https://cdn.example/v1.2/p" << ".jpg";
        QTest::newRow("encoded separator") << "https://cdn.example/a.b%2Fc" << ".jpg";
    }
    void photoFileNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, extension);
        test::TempAppData data;
        PhotoCache::init();
        QCOMPARE(PhotoCache::localPathFor(url).value(), data.file("corvane_photos/") + sha1(url) + extension);
        QVERIFY(!PhotoCache::localPathFor(QString()));
    }

    void photoAddressesOfAMenu()
    {
        const Json menu = json(R"({
            "categories": [
                {"logo": "a.png", "items": [
                    {"logo": "b.png", "items": [{"logo": "c.png"}, "not an object"]},
                    {"logo": "", "thumbnail": "ignored.png"}
                ]},
                {"logo": "a.png"},
                {"logo": 7}
            ],
            "products": [{"thumbnail": "p1.jpg"}, {"thumbnail": "b.png"}, {"thumbnail": null}, {"logo": "x.png"}]
        })");
        const std::vector<QString> expected{"a.png", "b.png", "c.png", "p1.jpg"};
        QCOMPARE(PhotoCache::photoUrlsFromMenu(menu), expected);
        QVERIFY(PhotoCache::photoUrlsFromMenu(json(R"({"categories": {"logo": "a.png"}})")).empty());
    }

    void warmFetchesOnlyMissingPhotosAndReportsEach()
    {
        test::TempAppData data;
        FakeCloud cloud;
        PhotoCache::init();
        cloud.on("GET", "img/new.png", FakeAnswer::text(200, "PNGDATA", "image/png"));
        cloud.on("GET", "img/gone.png", FakeAnswer::text(404, "missing"));
        const QString present = cloud.origin() + "/img/present.png";
        const QString gone = cloud.origin() + "/img/gone.png";
        const QString fresh = cloud.origin() + "/img/new.png";
        writeDeviceFile(*PhotoCache::localPathFor(present), "OLD");

        std::vector<std::pair<int, int>> reports;
        test::await(PhotoCache::warm({present, gone, fresh, gone},
                                     [&reports](int done, int total) { reports.emplace_back(done, total); }));
        const std::vector<std::pair<int, int>> expected{{0, 3}, {1, 3}, {2, 3}, {3, 3}};
        QCOMPARE(reports, expected);
        QCOMPARE(pathsOf(cloud), (QStringList{"GET img/gone.png", "GET img/new.png"}));
        QVERIFY(!cloud.requests()[0].hasHeader("Authorization"));
        QVERIFY(!QFile::exists(*PhotoCache::localPathFor(gone)));
        QFile file(*PhotoCache::localPathFor(fresh));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("PNGDATA"));

        // A second warm costs no request.
        cloud.clearRequests();
        test::await(PhotoCache::warm({present, fresh}));
        QVERIFY(cloud.requests().empty());
    }

    void offlinePrefetch_data()
    {
        QTest::addColumn<int>("configStatus");
        QTest::addColumn<QByteArray>("configBody");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("menuSaved");
        QTest::newRow("menu and photos") << 200 << QByteArray(R"({"body":{"menu_id":7.0,"register_id":2}})")
                                         << QStringList{"configuration", "menu-items/7", "img/p.png", "tables/viewer"}
                                         << true;
        QTest::newRow("no menu") << 200 << QByteArray(R"({"currency":"SAR"})")
                                 << QStringList{"configuration", "tables/viewer"} << false;
        QTest::newRow("configuration fails") << 500 << QByteArray(R"({"message":"down"})")
                                             << QStringList{"configuration", "tables/viewer"} << false;
    }
    void offlinePrefetch()
    {
        QFETCH(int, configStatus);
        QFETCH(QByteArray, configBody);
        QFETCH(QStringList, requests);
        QFETCH(bool, menuSaved);
        test::TempAppData data;
        FakeCloud cloud;
        PhotoCache::init();
        cloud.onRegex("GET", QRegularExpression("^pos/viewer/[0-9a-f-]{36}/configuration$"),
                      [=](const test::RecordedRequest &) {
                          return FakeAnswer::text(configStatus, configBody, "application/json");
                      });
        const QString photo = cloud.origin() + "/img/p.png";
        cloud.onRegex("GET", QRegularExpression("^pos/viewer/[0-9a-f-]{36}/menu-items/7$"),
                      [photo](const test::RecordedRequest &) {
                          return FakeAnswer::json(200, Json{{"products", {{{"thumbnail", photo.toStdString()}}}}});
                      });
        cloud.on("GET", "img/p.png", FakeAnswer::text(200, "P", "image/png"));
        cloud.on("GET", "tables/viewer", FakeAnswer::json(200, Json{{"tables", Json::array()}}));

        OfflinePrefetch(ApiClient(cloud.baseUrl(), "en", QStringLiteral("crv"), {})).warm();
        QTRY_COMPARE(int(cloud.requests().size()), int(requests.size()));
        QTest::qWait(50);
        QCOMPARE(int(cloud.requests().size()), int(requests.size()));
        for (int i = 0; i < requests.size(); ++i) {
            QVERIFY2(cloud.requests()[i].apiPath.endsWith(requests[i].toUtf8()), cloud.requests()[i].apiPath);
            QVERIFY(!cloud.requests()[i].hasQueryItem("branch_id"));
        }
        // All requests of one run share one fresh cart id.
        if (menuSaved) {
            QCOMPARE(cloud.requests()[0].apiPath.split('/')[2], cloud.requests()[1].apiPath.split('/')[2]);
        }
        QTRY_VERIFY(PosCacheStore::loadTables().has_value());
        QCOMPARE(PosCacheStore::loadMenu().has_value(), menuSaved);
        QCOMPARE(PosCacheStore::loadConfig().has_value(), configStatus == 200);
        if (configStatus == 200) {
            QVERIFY(!PosCacheStore::loadConfig()->contains("register_id"));
        }
        QCOMPARE(QFile::exists(*PhotoCache::localPathFor(photo)), menuSaved);
    }
};

QTEST_MAIN(TestPosCaches)
#include "test_pos_caches.moc"
