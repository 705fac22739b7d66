// The first full download of a large tenant from the fake cloud on loopback: 20,000 products
// (200 pages of 100) and 500 menu photos, end to end through InitialSync into the tenant's new
// database, beside the floor: the same work done plainly (the same requests one after the
// other through a bare QNetworkAccessManager, the same JSON decoding, the records applied
// with sqlite3 prepared statements made once, in the same page transactions with a savepoint
// per record and synchronous FULL, and each photo written durably with write, fsync and
// rename). Then the product step's parts on their own: decoding the pages, and applying the
// records to a fresh tenant database the way the pull does, beside the floor's applying.

#include "core/provider.h"
#include "data/providers/data_providers.h"
#include "data/register/photo_cache.h"
#include "data/remote/api_client.h"
#include "data/sync/connectivity.h"
#include "data/sync/initial_sync.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>

using namespace corvane;
using test::FakeAnswer;
using test::RecordedRequest;

namespace {

constexpr int kProducts = 20000;
constexpr int kPageSize = 100;
constexpr int kPhotos = 500;
constexpr int kPhotoBytes = 20 * 1024;

Json productRecord(int id)
{
    return Json{{"id", id},
                {"uuid", QStringLiteral("00000000-0000-4000-8000-%1").arg(id, 12, 10, QLatin1Char('0')).toStdString()},
                {"name", QStringLiteral("Product %1").arg(id).toStdString()},
                {"sku", QStringLiteral("SKU-%1").arg(id).toStdString()},
                {"price", 1.5 + id % 10},
                {"thumbnail", nullptr},
                {"created_at", "2026-01-01T08:00:00Z"},
                {"updated_at", QStringLiteral("2026-03-01T08:%1:00Z").arg(id % 60, 2, 10, QLatin1Char('0')).toStdString()}};
}

// The pages as the cloud sends them, made once so the server costs little.
std::vector<QByteArray> productPages()
{
    std::vector<QByteArray> pages;
    const int last = kProducts / kPageSize;
    for (int page = 1; page <= last; ++page) {
        Json data = Json::array();
        for (int id = (page - 1) * kPageSize + 1; id <= page * kPageSize; ++id) {
            data.push_back(productRecord(id));
        }
        pages.push_back(dumpJson(Json{{"data", data}, {"pagination", {{"current_page", page}, {"last_page", last}, {"total", kProducts}}}}));
    }
    return pages;
}

class NoConnectivity : public ConnectivityWatcher {
public:
    void start() override {}
};

double seconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e9;
}

// The body of a GET, waited for with a local event loop.
QByteArray plainGet(QNetworkAccessManager &manager, const QString &url)
{
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

void check(int code, sqlite3 *db, const char *what)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

// Applying records with sqlite3 prepared statements made once: per record a savepoint, the
// lookup by cloud id, then by uuid, and the insert of a new row; one transaction per page.
class PlainProductWriter {
public:
    explicit PlainProductWriter(const QString &path)
    {
        check(sqlite3_open(path.toUtf8().constData(), &db_), db_, "open");
        for (const char *sql : {"PRAGMA journal_mode = WAL", "PRAGMA busy_timeout = 5000", "PRAGMA foreign_keys = ON",
                                "PRAGMA synchronous = FULL"}) {
            exec(sql);
        }
        exec(createTableStatement(productsTable()).toUtf8().constData());
        exec("CREATE INDEX IF NOT EXISTS products_server_id ON products (server_id)");
        byServerId_ = prepare("SELECT uuid, server_id, price, updated_at, sync_status FROM products WHERE server_id = ? "
                              "ORDER BY rowid LIMIT 1");
        byUuid_ = prepare("SELECT uuid, server_id, price, updated_at, sync_status FROM products WHERE uuid = ?");
        insert_ = prepare("INSERT INTO products (uuid, server_id, name, sku, price, thumbnail_url, created_at, "
                          "updated_at, updated_at_local, sync_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        begin_ = prepare("BEGIN IMMEDIATE");
        commit_ = prepare("COMMIT");
        savepoint_ = prepare("SAVEPOINT r");
        release_ = prepare("RELEASE r");
    }
    ~PlainProductWriter()
    {
        for (sqlite3_stmt *statement : {byServerId_, byUuid_, insert_, begin_, commit_, savepoint_, release_}) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(db_);
    }

    void applyPage(const Json *first, const Json *end, const std::string &now)
    {
        step(begin_);
        for (const Json *record = first; record != end; ++record) {
            step(savepoint_);
            sqlite3_bind_int64(byServerId_, 1, (*record)["id"].get<qint64>());
            const bool found = sqlite3_step(byServerId_) == SQLITE_ROW;
            sqlite3_reset(byServerId_);
            const std::string &uuid = (*record)["uuid"].get_ref<const std::string &>();
            if (!found) {
                bindText(byUuid_, 1, uuid);
                sqlite3_step(byUuid_);
                sqlite3_reset(byUuid_);
            }
            bindText(insert_, 1, uuid);
            sqlite3_bind_int64(insert_, 2, (*record)["id"].get<qint64>());
            bindText(insert_, 3, (*record)["name"].get_ref<const std::string &>());
            bindText(insert_, 4, (*record)["sku"].get_ref<const std::string &>());
            sqlite3_bind_double(insert_, 5, (*record)["price"].get<double>());
            sqlite3_bind_null(insert_, 6);
            bindText(insert_, 7, (*record)["created_at"].get_ref<const std::string &>());
            bindText(insert_, 8, (*record)["updated_at"].get_ref<const std::string &>());
            bindText(insert_, 9, now);
            bindText(insert_, 10, "synced");
            step(insert_);
            step(release_);
        }
        step(commit_);
    }

private:
    void exec(const char *sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), db_, sql); }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        check(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr), db_, sql);
        return statement;
    }
    void step(sqlite3_stmt *statement)
    {
        const int code = sqlite3_step(statement);
        sqlite3_reset(statement);
        check(code, db_, sqlite3_sql(statement));
    }
    static void bindText(sqlite3_stmt *statement, int index, const std::string &text)
    {
        sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_STATIC);
    }

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *byServerId_ = nullptr;
    sqlite3_stmt *byUuid_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
    sqlite3_stmt *begin_ = nullptr;
    sqlite3_stmt *commit_ = nullptr;
    sqlite3_stmt *savepoint_ = nullptr;
    sqlite3_stmt *release_ = nullptr;
};

// A whole file written so that it survives a power cut: a temporary file, fsync, rename.
void writeDurably(const QString &path, const QByteArray &bytes)
{
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".tmp"));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0) {
        throw std::runtime_error("photo write failed");
    }
    ::close(fd);
    ::rename(temporary.constData(), QFile::encodeName(path).constData());
}

struct FloorTimes {
    double total = 0;
    double products = 0; // requests, decoding and applying of the 200 pages
    double applying = 0; // of which applying
    double photos = 0;
};

// The floor of the download, done plainly and strictly one step after the other.
FloorTimes plainDownload(const QString &origin, const QString &folder, int pages, int photos)
{
    QDir().mkpath(folder + QStringLiteral("/photos"));
    QNetworkAccessManager manager;
    PlainProductWriter writer(folder + QStringLiteral("/floor.sqlite"));
    const std::string now = "2026-12-14T12:00:00.000 +00:00";
    FloorTimes times;
    QElapsedTimer total;
    total.start();
    QElapsedTimer applying;
    for (int page = 1; page <= pages; ++page) {
        const QByteArray body = plainGet(manager, origin + QStringLiteral("/bench/api/v1/sync/products?page=%1&per_page=100").arg(page));
        const Json decoded = parseJson(body).value();
        const Json &data = decoded["data"];
        applying.start();
        writer.applyPage(&*data.begin(), &*data.begin() + data.size(), now);
        times.applying += seconds(applying);
    }
    times.products = seconds(total);
    QElapsedTimer photoTimer;
    photoTimer.start();
    for (int i = 0; i < photos; ++i) {
        const QByteArray bytes = plainGet(manager, origin + QStringLiteral("/img/%1.jpg").arg(i));
        writeDurably(folder + QStringLiteral("/photos/%1.jpg").arg(i), bytes);
    }
    times.photos = seconds(photoTimer);
    times.total = seconds(total);
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::TempAppData data;
    test::FakeCloud cloud;
    const std::vector<QByteArray> pages = productPages();

    Json products = Json::array();
    for (int i = 0; i < kPhotos; ++i) {
        products.push_back(Json{{"id", i + 1}, {"thumbnail", (cloud.origin() + QStringLiteral("/img/%1.jpg").arg(i)).toStdString()}});
    }
    const QByteArray menu = dumpJson(Json{{"categories", Json::array()}, {"products", products}});
    const QByteArray photo(kPhotoBytes, 'x');
    cloud.onPrefix("GET", "pos/viewer/", [menu](const RecordedRequest &r) {
        if (r.apiPath.endsWith("/configuration")) {
            return FakeAnswer::json(200, Json{{"menu_id", 1}, {"branches", Json::array()}});
        }
        return FakeAnswer::text(200, menu, "application/json");
    });
    cloud.on("GET", "sync/products", [&pages](const RecordedRequest &r) {
        const int page = std::clamp(r.queryValue("page").toInt(), 1, int(pages.size()));
        return FakeAnswer::text(200, pages[page - 1], "application/json");
    });
    cloud.onPrefix("GET", "img/", [photo](const RecordedRequest &) { return FakeAnswer::text(200, photo, "image/jpeg"); });
    cloud.on("GET", "tables/viewer", FakeAnswer::json(200, Json{{"tables", Json::array()}}));

    qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
    // The tenant file names the tenant, so the download writes the tenant's own new file.
    TenantStore::save(QStringLiteral("bench"));
    std::shared_ptr<ConnectivityWatcher> offline = std::make_shared<NoConnectivity>();
    ProviderContainer container({
        initialTenantSlugProvider.overrideWithValue(QStringLiteral("bench")),
        tenantBaseUrlRule(),
        connectivityWatcherProvider.overrideWithValue(offline),
    });
    PhotoCache::init();

    // End to end, with the time of each step.
    std::map<QString, double> stepStart;
    QElapsedTimer timer;
    timer.start();
    QString currentStep;
    test::await(container.read(initialSyncProvider).run(std::nullopt, [&](const DownloadProgress &p) {
        if (p.step != currentStep) {
            currentStep = p.step;
            stepStart[p.step] = seconds(timer);
        }
    }));
    const double total = seconds(timer);
    const double productStep = stepStart["step_photos"] - stepStart["step_products"];
    const double photoStep = stepStart["step_tables"] - stepStart["step_photos"];
    const auto stored = test::await(container.read(appDatabaseProvider)->run(
        [](SqlSession &s) { return s.scalar(QStringLiteral("SELECT COUNT(*) FROM products")).toInt(); }));

    const QString downloaded = container.read(appDatabaseProvider)->filePath();

    // The floor, in a folder of its own.
    const FloorTimes floor = plainDownload(cloud.origin(), data.dir() + QStringLiteral("/floor"), int(pages.size()), kPhotos);

    // The product step's parts, each measured on its own: decoding the 200 pages, and applying
    // the 20,000 records to a fresh tenant database the way the pull does (page by page).
    timer.restart();
    std::vector<Json> records;
    for (const QByteArray &page : pages) {
        const Json decoded = parseJson(page).value();
        for (const Json &record : decoded["data"]) {
            records.push_back(record);
        }
    }
    const double parsing = seconds(timer);
    auto fresh = std::make_shared<AppDatabase>(AppDatabase::fixedTenant(QStringLiteral("bench-fresh")));
    const int before = test::await(fresh->run([](SqlSession &s) {
        return s.scalar(QStringLiteral("SELECT COUNT(*) FROM products")).toInt();
    }));
    ProductRepository repository(fresh);
    timer.restart();
    for (size_t from = 0; from < records.size(); from += kPageSize) {
        std::vector<Json> page(records.begin() + from, records.begin() + std::min(records.size(), from + kPageSize));
        test::await(repository.upsertPageFromServer(std::move(page)));
    }
    const double applying = seconds(timer);
    if (fresh->filePath() == downloaded || before != 0) {
        std::printf("the fresh database was not fresh (%s, %d rows)\n", qPrintable(fresh->filePath()), before);
        return 1;
    }

    std::printf("first download, %d products (%d pages) and %d photos of %d KB, loopback: %.2f s end to end "
                "(%d products stored); floor %.2f s: %.1fx\n",
                kProducts, kProducts / kPageSize, kPhotos, kPhotoBytes / 1024, total, stored, floor.total,
                total / floor.total);
    std::printf("  products step %.2f s (floor %.2f s: %.1fx), photos step %.2f s (floor %.2f s: %.1fx), rest %.2f s\n",
                productStep, floor.products, productStep / floor.products, photoStep, floor.photos,
                photoStep / floor.photos, total - productStep - photoStep);
    std::printf("  on their own: JSON decoding of the pages %.2f s (%.0f%% of the products step), "
                "applying the records to a fresh database %.2f s, %.0f rows/s (%.0f%%; floor %.2f s, %.0f rows/s: "
                "%.1fx)\n",
                parsing, 100 * parsing / productStep, applying, kProducts / applying, 100 * applying / productStep,
                floor.applying, kProducts / floor.applying, applying / floor.applying);
    qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    return 0;
}
