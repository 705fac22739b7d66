/*
 * Checks what a till keeps on disk for working without the cloud: configuration, menu, tables,
 * register settings and product photos, along with the prefetch that fills them and the cart held
 * in memory while offline. Where a test reads or writes files, it first creates a TempAppData as
 * the data directory, and PhotoCache::init follows before photo paths are used. FakeCloud answers
 * the HTTP calls and records them, so the tests check which requests were sent and in what order
 * as well as what ended up on disk. JSON is compared as dumped text through the small helpers at
 * the top.
 */
#include "core/paths.h"
#include "data/pos/offline_cart.h"
#include "data/pos/offline_prefetch.h"
#include "data/pos/register_cache_store.h"
#include "data/register/photo_cache.h"
#include "data/register/pos_cache_store.h"
#include "data/remote/api_client.h"
#include "data/sync/initial_download_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/json_text.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace corvane;
using test::json;
using test::FakeAnswer;
using test::FakeCloud;

namespace {

// Lower-case hex of the hash over the UTF-8 bytes. The photo tests use it to work out the expected
// file name on their own instead of asking PhotoCache for it.
QString sha1(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Json does not go through QCOMPARE; the texts do.
QByteArray text(const std::optional<Json> &value)
{
    // The bare word none is not valid JSON, so an absent value can't be mistaken for a stored one;
    // a stored string "none" would be dumped with its quotes.
    return value ? dumpJson(*value) : QByteArray("none");
}

// Gives one entry per request in order of arrival, such as "GET img/new.png", so comparing the
// list checks order and repeats as well as the set of paths.
QStringList pathsOf(const FakeCloud &cloud)
{
    QStringList paths;
    for (const auto &request : cloud.requests()) {
        paths << QString::fromUtf8(request.method + ' ' + request.apiPath);
    }
    return paths;
}

} // namespace

// Qt Test runs each private slot as a test, but calls a slot ending in _data beforehand to fill
// the rows for its namesake. There is no shared init or cleanup here, so a new test has to set up
// its own data directory and cloud as locals.
class TestPosCaches : public QObject {
    Q_OBJECT

private slots:
    // The three saves build on each other: saveConfig merges with what the file already holds, so
    // their order matters. Customer 9 comes from the first save, survives the second and is gone
    // after the third.
    void configurationCacheDropsSessionKeysAndKeepsCustomers()
    {
        test::TempAppData data;
        // Without a branch the file name ends in "default", which is why the files written by hand
        // further down are named crv_default.
        const PosCacheStore store(QStringLiteral("crv"), std::nullopt);
        store.saveConfig(json(R"({"menu_id":3,"cart":{"id":1},"register_id":4,"session_id":5,
                                  "customers":[{"id":9}]})"));
        // The cart, register_id and session_id belong to one live session and must not come back
        // from disk on a later offline start; the rest of the map is kept.
        QCOMPARE(text(store.loadConfig()), text(json(R"({"menu_id":3,"customers":[{"id":9}]})")));

        // Without a customers key the saved list survives; an empty list replaces it.
        store.saveConfig(json(R"({"menu_id":4})"));
        QCOMPARE(text(store.loadConfig()), text(json(R"({"menu_id":4,"customers":[{"id":9}]})")));
        store.saveConfig(json(R"({"menu_id":5,"customers":[]})"));
        QCOMPARE(text(store.loadConfig()), text(json(R"({"menu_id":5,"customers":[]})")));

        // Files that do not hold an object load as none.
        data.write("corvane_pos_menu_crv_default.json", "[1,2]");
        // Valid JSON of the wrong kind has to give the same result as a missing file, since
        // callers read keys from what they get.
        QVERIFY(!store.loadMenu());
        data.write("corvane_pos_tables_crv_default.json", "{broken");
        QVERIFY(!store.loadTables());
        // The unreadable tables file must not leave a temporary neighbour behind either.
        QVERIFY(!QFile::exists(data.file("corvane_pos_tables_crv_default.json.tmp")));
    }

    // The rows fix the pattern corvane_pos_config_<tenant>_<branch or default>.json. In the
    // tenant, characters such as "-", "." and "/" each become "_": "../x/y" turns into "___x_y",
    // which after the separator gives four underscores in a row and can't climb out of the data
    // directory. An empty tenant still keeps its place, hence the double underscore before 3.
    void cacheFileNames_data()
    {
        QTest::addColumn<QString>("tenant");
        QTest::addColumn<qint64>("branch"); // -1: none
        QTest::addColumn<QString>("name");
        QTest::newRow("tenant and branch") << "north-side" << qint64(12) << "corvane_pos_config_north_side_12.json";
        QTest::newRow("no branch") << "crv" << qint64(-1) << "corvane_pos_config_crv_default.json";
        QTest::newRow("no tenant") << "" << qint64(3) << "corvane_pos_config__3.json";
        QTest::newRow("separators") << "../x/y" << qint64(-1) << "corvane_pos_config____x_y_default.json";
    }
    void cacheFileNames()
    {
        QFETCH(QString, tenant);
        QFETCH(qint64, branch);
        QFETCH(QString, name);
        // A Qt Test column needs a plain registered type, so -1 carries the missing branch through
        // the table and becomes nullopt here.
        const std::optional<qint64> branchId = branch < 0 ? std::nullopt : std::optional<qint64>(branch);
        QCOMPARE(PosCacheStore(tenant, branchId).fileName(PosCacheStore::kConfigFile), name);
    }

    // One tenant's customers never reach another tenant's file, and a tenant's caches stay its
    // own after the till worked for another tenant (its download flag still vouches for them).
    void cachesAreKeptPerTenantAndBranch()
    {
        // Three warms run against one data directory: north with branch 12, south with the same
        // branch number, then north without a branch. Using branch 12 twice means that the tenant
        // alone has to keep those two sets apart.
        test::TempAppData data;
        FakeCloud cloud;
        PhotoCache::init();
        // Each tenant's cloud answers with its own configuration, menu and tables.
        cloud.onRegex("GET", QRegularExpression("^pos/viewer/[0-9a-f-]{36}/configuration$"), [](const test::RecordedRequest &r) {
            // One fake cloud serves both tenants and tells them apart by the X-Tenant header, so
            // each cached value shows whose answer it came from.
            const std::string tenant = r.header("X-Tenant").value_or("").toStdString();
            Json config{{"menu_id", 1}, {"currency", tenant == "north" ? "SAR" : "USD"}};
            // South's answer has no customers key, and that is the case in which saveConfig keeps
            // the customers already on file. If the files were shared, Mona would turn up in
            // south's cache.
            if (tenant == "north") {
                config["customers"] = Json::array({Json{{"id", 1}, {"name", "Mona"}}});
            }
            return FakeAnswer::json(200, config);
        });
        // The 1 at the end is the menu_id from the configuration above; the 36 characters before
        // it are the cart id in UUID form.
        cloud.onRegex("GET", QRegularExpression("^pos/viewer/[0-9a-f-]{36}/menu-items/1$"), [](const test::RecordedRequest &r) {
            return FakeAnswer::json(200, Json{{"menu", r.header("X-Tenant").value_or("").toStdString()}});
        });
        cloud.on("GET", "tables/viewer", [](const test::RecordedRequest &r) {
            return FakeAnswer::json(200, Json{{"floor", r.header("X-Tenant").value_or("").toStdString()}});
        });
        // Builds a new client and prefetch for each call, as a till does that signs in to another
        // tenant, and waits until the run has finished.
        const auto warm = [&cloud](const char *tenant, std::optional<qint64> branch) {
            test::await(OfflinePrefetch(ApiClient(cloud.baseUrl(), "en", QString::fromLatin1(tenant), {}), branch).warm());
        };

        // An unkeyed file of an earlier version, holding some tenant's customers.
        writeDeviceFile(appFilePath(QStringLiteral("corvane_pos_config.json")), R"({"customers":[{"id":9}]})");
        warm("north", 12);
        // The first warm removes the unkeyed file. Nothing in it says which tenant its customers
        // belong to, so it can't be moved to a keyed name.
        QVERIFY(!QFile::exists(appFilePath(QStringLiteral("corvane_pos_config.json"))));
        // Sets north's download flag by hand before south is warmed, so that the check below shows
        // whether south's run disturbed it.
        writeDeviceFile(appFilePath(InitialDownloadStore::fileName("north", 12)), "1");
        warm("south", 12);
        warm("north", std::nullopt);

        const PosCacheStore north(QStringLiteral("north"), 12);
        const PosCacheStore south(QStringLiteral("south"), 12);
        // Neither Mona from north nor customer 9 from the unkeyed file may appear here.
        QVERIFY(!jsonFind(*south.loadConfig(), "customers"));
        QCOMPARE(text(south.loadMenu()), QByteArray(R"({"menu":"south"})"));
        QCOMPARE(text(south.loadTables()), QByteArray(R"({"floor":"south"})"));
        QVERIFY(InitialDownloadStore::isDone("north", 12));
        // Read after south's run, so this shows that north's file for the same branch number was
        // not overwritten.
        QCOMPARE(text(north.loadConfig()),
                 text(json(R"({"menu_id":1,"currency":"SAR","customers":[{"id":1,"name":"Mona"}]})")));
        QCOMPARE(text(north.loadMenu()), QByteArray(R"({"menu":"north"})"));
        QCOMPARE(text(north.loadTables()), QByteArray(R"({"floor":"north"})"));
        // The branch has its own set too.
        QVERIFY(PosCacheStore(QStringLiteral("north"), std::nullopt).loadMenu().has_value());
        // South was warmed for branch 12 only. A store without a branch must find nothing rather
        // than fall back to a branch's file.
        QVERIFY(!PosCacheStore(QStringLiteral("south"), std::nullopt).loadMenu().has_value());
    }

    // The extension comes from the last segment of the decoded path and may be six characters long
    // with its dot; otherwise it is ".jpg". So ".backup", at seven, is turned down. In the last
    // row the undecoded text would yield ".b%2Fc", exactly six characters, so the length rule
    // alone would let it through; decoded, the last segment is "c" and has no dot.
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
        // The hash covers the whole address including the query, while the extension ignores it. A
        // photo whose address changes from ?v=3 to ?v=4 therefore gets a new file instead of the
        // stale one.
        QCOMPARE(PhotoCache::localPathFor(url).value(), data.file("corvane_photos/") + sha1(url) + extension);
        QVERIFY(!PhotoCache::localPathFor(QString()));
    }

    // Categories are walked depth first and give their "logo", products give their "thumbnail";
    // the other key is ignored in each. Non-objects, empty texts, numbers and null are skipped
    // without ending the walk.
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
        // First appearance decides the place and repeats are dropped: the second a.png and the
        // product's b.png add nothing, so eight usable-looking entries come down to four.
        const std::vector<QString> expected{"a.png", "b.png", "c.png", "p1.jpg"};
        QCOMPARE(PhotoCache::photoUrlsFromMenu(menu), expected);
        // An object where the list of categories belongs gives no addresses, even though it holds
        // a logo.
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
        // The content is never compared with anything from the cloud; a file at the expected path
        // is enough for warm to treat the photo as present.
        writeDeviceFile(*PhotoCache::localPathFor(present), "OLD");

        std::vector<std::pair<int, int>> reports;
        // The failing address is listed twice on purpose, to show that a repeat is neither counted
        // nor asked for again.
        test::await(PhotoCache::warm({present, gone, fresh, gone},
                                     [&reports](int done, int total) { reports.emplace_back(done, total); }));
        // Four addresses hold three different ones, so the total is 3. The first report comes
        // before any work, and both the photo already present and the one answered with 404 move
        // the count on, so a progress bar reaches its end even when photos fail.
        const std::vector<std::pair<int, int>> expected{{0, 3}, {1, 3}, {2, 3}, {3, 3}};
        QCOMPARE(reports, expected);
        // The present photo costs no request, and the other two are asked for in the order of the
        // list.
        QCOMPARE(pathsOf(cloud), (QStringList{"GET img/gone.png", "GET img/new.png"}));
        // Photo addresses come from menu data and may name any host, so the till's credentials
        // must not travel with these requests.
        QVERIFY(!cloud.requests()[0].hasHeader("Authorization"));
        // The 404 came with a body; had it been stored, later runs would take it for the photo and
        // not ask again.
        QVERIFY(!QFile::exists(*PhotoCache::localPathFor(gone)));
        QFile file(*PhotoCache::localPathFor(fresh));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("PNGDATA"));

        // A second warm costs no request.
        cloud.clearRequests();
        test::await(PhotoCache::warm({present, fresh}));
        QVERIFY(cloud.requests().empty());
    }

    // Only web addresses are fetched, and only an image answer within the size limit is kept.
    void warmStoresOnlyWebImages_data()
    {
        QTest::addColumn<QString>("address"); // "<origin>" and "<file>" are filled in
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("requests");
        // The limit is inclusive: a body of exactly kMaxPhotoBytes is kept, and one byte more is
        // dropped. Both rows still count one request, as the size shows only in the answer.
        const qint64 limit = PhotoCache::kMaxPhotoBytes;
        QTest::newRow("image") << "<origin>/img/p.png" << QByteArray("image/png") << qint64(5) << true << 1;
        // The type is matched without regard to case and without what follows the semicolon.
        QTest::newRow("image with parameters") << "<origin>/img/p.jpg" << QByteArray("Image/JPEG; q=1") << qint64(5) << true << 1;
        QTest::newRow("at the limit") << "<origin>/img/big.jpg" << QByteArray("image/jpeg") << limit << true << 1;
        QTest::newRow("over the limit") << "<origin>/img/big.jpg" << QByteArray("image/jpeg") << limit + 1 << false << 1;
        // A guest network's sign-in page arrives with status 200, so the status can't rule it out;
        // the content type has to.
        QTest::newRow("portal page") << "<origin>/img/p.png" << QByteArray("text/html") << qint64(40) << false << 1;
        QTest::newRow("no type") << "<origin>/img/p.png" << QByteArray() << qint64(5) << false << 1;
        // For these two rows the address itself is refused, so the image type given for the local
        // file is never looked at.
        QTest::newRow("local file") << "<file>" << QByteArray("image/png") << qint64(5) << false << 0;
        QTest::newRow("data address") << "data:image/png;base64,iVBORw0KGgo=" << QByteArray() << qint64(0) << false << 0;
    }
    void warmStoresOnlyWebImages()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, contentType);
        QFETCH(qint64, size);
        QFETCH(bool, stored);
        QFETCH(int, requests);
        test::TempAppData data;
        FakeCloud cloud;
        PhotoCache::init();
        const QByteArray body(size, 'x');
        cloud.onPrefix("GET", "img/", [&](const test::RecordedRequest &) {
            FakeAnswer answer = FakeAnswer::empty(200);
            answer.body = body;
            // The "no type" row leaves the header out altogether instead of sending it empty.
            if (!contentType.isEmpty()) {
                answer.headers = {{"Content-Type", contentType}};
            }
            return answer;
        });
        // The file named by the local address really exists. A missing copy afterwards therefore
        // means that the address was refused, not that there was nothing to read.
        data.write("secret.png", "SECRET");
        address.replace("<origin>", cloud.origin()).replace("<file>", QUrl::fromLocalFile(data.file("secret.png")).toString());

        test::await(PhotoCache::warm({address}));
        // Naming does not judge the scheme: a path comes back for the file and data addresses too,
        // and it is warm that declines to fill it.
        const QString path = PhotoCache::localPathFor(address).value();
        QCOMPARE(QFile::exists(path), stored);
        if (stored) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.size(), size);
        }
        QCOMPARE(int(cloud.requests().size()), requests);
    }

    // A body that does not announce its length is abandoned once it grows past the limit.
    void warmAbandonsAnUnannouncedBodyOverTheLimit()
    {
        test::TempAppData data;
        PhotoCache::init();
        // A bare socket server lets the test choose the header lines. There is no Content-Length,
        // so the client learns the size only by counting what arrives, and the end of the body is
        // marked by closing the connection.
        QTcpServer server;
        // Port 0 lets the system pick a free port, which is read back through serverPort() when
        // the address is built.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [&server]() {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket]() {
                socket->readAll();
                // readyRead can fire again if the request arrives in pieces; the property makes
                // sure that the answer is written once.
                if (socket->property("answered").toBool()) {
                    return;
                }
                socket->setProperty("answered", true);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
                // One MiB past the limit. Status and type are those of a good photo, so size is
                // the one ground for refusing it.
                socket->write(QByteArray(PhotoCache::kMaxPhotoBytes + 1024 * 1024, 'x'));
                // Qt sends what is still waiting to be written before it closes, so the long body
                // is not cut off here.
                socket->disconnectFromHost();
            });
        });
        const QString url = QStringLiteral("http://127.0.0.1:%1/img/endless.png").arg(server.serverPort());
        test::await(PhotoCache::warm({url}));
        QVERIFY(!QFile::exists(*PhotoCache::localPathFor(url)));
    }

    // Each row gives the cloud's answers, the requests that must follow and which of the three
    // caches are replaced. A step that fails costs only what depends on it: without a usable
    // configuration there is no menu and no photo, but the tables are still fetched.
    void offlinePrefetch_data()
    {
        QTest::addColumn<qint64>("branch"); // -1: none
        QTest::addColumn<int>("configStatus");
        QTest::addColumn<QByteArray>("configType");
        QTest::addColumn<QByteArray>("configBody");
        QTest::addColumn<QByteArray>("tablesType");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("configSaved");
        QTest::addColumn<bool>("menuSaved");
        QTest::addColumn<bool>("tablesSaved");
        const QByteArray js = "application/json";
        const QByteArray html = "text/html";
        // Path endings in the order of sending. The photo stands between menu and tables because
        // its address is known once the menu has been read.
        const QStringList all{"configuration", "menu-items/7", "img/p.png", "tables/viewer"};
        const QStringList noMenu{"configuration", "tables/viewer"};
        // The configuration may come wrapped in "body", and a menu_id of 7.0 must ask for
        // menu-items/7, not for a path with a fraction. The register_id is there to be dropped on
        // saving.
        QTest::newRow("menu and photos") << qint64(-1) << 200 << js << QByteArray(R"({"body":{"menu_id":7.0,"register_id":2}})")
                                         << js << all << true << true << true;
        QTest::newRow("selected branch") << qint64(12) << 200 << js << QByteArray(R"({"menu_id":7,"currency":"SAR"})")
                                         << js << all << true << true << true;
        // The cached configuration still names menu 3, but it is not used to fill the gap: the new
        // configuration is saved and the old menu stays.
        QTest::newRow("no menu") << qint64(-1) << 200 << js << QByteArray(R"({"currency":"SAR"})") << js << noMenu
                                 << true << false << true;
        QTest::newRow("configuration fails") << qint64(-1) << 500 << js << QByteArray(R"({"message":"down"})") << js
                                             << noMenu << false << false << true;
        QTest::newRow("portal page for the configuration") << qint64(12) << 200 << html << QByteArray("<html>Wi-Fi</html>")
                                                           << js << noMenu << false << false << true;
        // Unwrapping gives null. Saving that would wipe a good cache, so it counts as a failed
        // configuration.
        QTest::newRow("null configuration") << qint64(-1) << 200 << js << QByteArray(R"({"body":null})") << js << noMenu
                                            << false << false << true;
        QTest::newRow("portal page for the tables") << qint64(-1) << 200 << js << QByteArray(R"({"menu_id":7})") << html
                                                    << all << true << true << false;
    }
    void offlinePrefetch()
    {
        QFETCH(qint64, branch);
        QFETCH(int, configStatus);
        QFETCH(QByteArray, configType);
        QFETCH(QByteArray, configBody);
        QFETCH(QByteArray, tablesType);
        QFETCH(QStringList, requests);
        QFETCH(bool, configSaved);
        QFETCH(bool, menuSaved);
        QFETCH(bool, tablesSaved);
        const std::optional<qint64> branchId = branch < 0 ? std::nullopt : std::optional<qint64>(branch);
        test::TempAppData data;
        FakeCloud cloud;
        PhotoCache::init();
        cloud.onRegex("GET", QRegularExpression("^pos/viewer/[0-9a-f-]{36}/configuration$"),
                      [=](const test::RecordedRequest &) { return FakeAnswer::text(configStatus, configBody, configType); });
        const QString photo = cloud.origin() + "/img/p.png";
        cloud.onRegex("GET", QRegularExpression("^pos/viewer/[0-9a-f-]{36}/menu-items/7$"),
                      [photo](const test::RecordedRequest &) {
                          return FakeAnswer::json(200, Json{{"products", {{{"thumbnail", photo.toStdString()}}}}});
                      });
        cloud.on("GET", "img/p.png", FakeAnswer::text(200, "P", "image/png"));
        cloud.on("GET", "tables/viewer",
                 FakeAnswer::text(200, tablesType == "text/html" ? QByteArray("<html>Wi-Fi</html>") : QByteArray(R"({"tables":[]})"),
                                  tablesType));
        // Good caches from an earlier run; what is not replaced stays as it was.
        const PosCacheStore store(QStringLiteral("crv"), branchId);
        // Menu 3 differs from each new configuration in the table, so an equality check can tell
        // old from new even though the customers carry over into a saved one.
        const Json oldConfig = json(R"({"menu_id":3,"currency":"SAR","branches":[{"id":12}],"customers":[{"id":1}]})");
        store.saveConfig(oldConfig);
        store.saveMenu(json(R"({"old":"menu"})"));
        store.saveTables(json(R"({"old":"tables"})"));

        test::await(OfflinePrefetch(ApiClient(cloud.baseUrl(), "en", QStringLiteral("crv"), {}), branchId).warm());
        // Comes before the loop because a failed QCOMPARE leaves the function, which keeps the
        // indexing below within the recorded requests.
        QCOMPARE(int(cloud.requests().size()), int(requests.size()));
        for (int i = 0; i < requests.size(); ++i) {
            const auto &request = cloud.requests()[i];
            QVERIFY2(request.apiPath.endsWith(requests[i].toUtf8()), request.apiPath);
            // The configuration and tables are those of the selected branch.
            const bool branchRequest = requests[i] == "configuration" || requests[i] == "tables/viewer";
            // Without a selected branch, and for the menu and photo in each case, the expected
            // value is empty.
            QCOMPARE(request.queryValue("branch_id"), branchRequest && branchId ? QString::number(branch) : QString());
        }
        // All requests of one run share one fresh cart id.
        if (menuSaved) {
            // The path pos/viewer/<cart id>/configuration splits into parts 0 to 3, so index 2 is
            // the cart id. The second request is a menu request only in the rows that save a menu.
            QCOMPARE(cloud.requests()[0].apiPath.split('/')[2], cloud.requests()[1].apiPath.split('/')[2]);
        }
        const Json config = store.loadConfig().value();
        QCOMPARE(config == oldConfig, !configSaved);
        QVERIFY(!config.contains("register_id"));
        QCOMPARE(text(store.loadMenu()) == QByteArray(R"({"old":"menu"})"), !menuSaved);
        QCOMPARE(text(store.loadTables()) == QByteArray(R"({"old":"tables"})"), !tablesSaved);
        // The photo's address is known from the new menu alone, so the file exists exactly in the
        // rows where that menu was saved.
        QCOMPARE(QFile::exists(*PhotoCache::localPathFor(photo)), menuSaved);
    }

    // The register cache as written and as read back from files of every shape.
    void registerCache_data()
    {
        // The storage currency is the stored text trimmed and in upper case, "sar " giving "SAR",
        // while a word such as "Riyal" falls back to "USD". The currency itself is kept as it was
        // written.
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<QString>("currency");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("storage");
        QTest::newRow("written") << QByteArray(R"({"currency":"sar ","precision":3,"branch_id":5,"branch_name":"Olaya"})")
                                 << "sar " << 3 << "5 Olaya" << "SAR";
        QTest::newRow("no file") << QByteArray() << "" << 2 << "none" << "USD";
        QTest::newRow("a word") << QByteArray(R"({"currency":"Riyal"})") << "Riyal" << 2 << "none" << "USD";
        // A precision with a fraction is cut, not rounded: 2.9 gives 2.
        QTest::newRow("fraction precision") << QByteArray(R"({"currency":"EGP","precision":2.9,"branch_id":null})")
                                            << "EGP" << 2 << "none" << "EGP";
        // One field of the wrong type discards the whole file. Precision 3 is valid here and 2 is
        // still expected; in the next row the good "SAR" is lost because of the branch.
        QTest::newRow("currency a number") << QByteArray(R"({"currency":818,"precision":3})") << "" << 2 << "none" << "USD";
        QTest::newRow("branch a text") << QByteArray(R"({"currency":"SAR","branch_id":"5"})") << "" << 2 << "none" << "USD";
        QTest::newRow("not an object") << QByteArray("[1]") << "" << 2 << "none" << "USD";
        QTest::newRow("not JSON") << QByteArray("{") << "" << 2 << "none" << "USD";
    }

    void registerCache()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, currency);
        QFETCH(int, precision);
        QFETCH(QString, branch);
        QFETCH(QString, storage);
        test::TempAppData data;
        const RegisterCacheStore store(QStringLiteral("crv"), 5);
        QCOMPARE(store.fileName(), QStringLiteral("corvane_register_cache_crv_5.json"));
        if (!file.isEmpty()) {
            data.write(store.fileName(), file);
        }
        const OfflineRegisterSettings settings = store.load();
        QCOMPARE(settings.currency, currency);
        QCOMPARE(settings.precision, precision);
        // Folds the optional id and name into one text for the table, such as "5 Olaya"; a missing
        // name would show as "-".
        QCOMPARE(settings.branchId ? QString::number(*settings.branchId) + ' ' + settings.branchName.value_or("-")
                                   : QStringLiteral("none"),
                 branch);
        QCOMPARE(settings.storageCurrency(), storage);
        // What is saved reads back the same, and stays with its tenant and branch.
        store.save(settings);
        QCOMPARE(store.load(), settings);
        // Branch 6 has no file, so it loads the defaults although branch 5 was saved a moment ago.
        QCOMPARE(RegisterCacheStore(QStringLiteral("crv"), 6).load(), OfflineRegisterSettings{});
    }

    // Lines are keyed by the product's uuid. Adding tea again raises its quantity and keeps its
    // place before the cake, so the total is 2 × 2.5 + 10 = 15. A quantity of 0 removes the line
    // instead of leaving an empty one.
    void offlinePanelCart()
    {
        ProviderContainer c;
        auto &cart = c.notifier(offlineCartProvider);
        Product tea;
        tea.uuid = "u1";
        tea.name = "Tea";
        tea.price = 2.5;
        Product cake;
        cake.uuid = "u2";
        cake.name = "Cake";
        cake.price = 10;
        QCOMPARE(offlineCartTotal(c.read(offlineCartProvider)), 0.0);
        cart.addProduct(tea);
        cart.addProduct(cake);
        cart.addProduct(tea);
        QCOMPARE(c.read(offlineCartProvider),
                 (std::vector<OfflineCartLine>{{"u1", "Tea", 2.5, 2}, {"u2", "Cake", 10, 1}}));
        QCOMPARE(offlineCartTotal(c.read(offlineCartProvider)), 15.0);
        cart.setQty("u1", 5);
        QCOMPARE(c.read(offlineCartProvider).front().qty, qint64(5));
        cart.setQty("u1", 0);
        QCOMPARE(c.read(offlineCartProvider), (std::vector<OfflineCartLine>{{"u2", "Cake", 10, 1}}));
        cart.clear();
        QVERIFY(c.read(offlineCartProvider).empty());
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the generated
// moc file has to be included after it. QCoreApplication is enough, as nothing here needs a
// window.
CORVANE_TEST_MAIN(TestPosCaches, QCoreApplication)
#include "test_pos_caches.moc"
