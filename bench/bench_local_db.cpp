// Figures of the local database: sales committed per second (with the shipped synchronous
// FULL and, for comparison, NORMAL), the pending count and pending list of 10,000 orders, and
// applying a 20,000-product pull. Prints the figures; nothing is asserted.
//
//   build/bench/bench_local_db [--sales N] [--orders N] [--products N]

#include "core/app_info.h"
#include "core/json.h"
#include "data/local/app_database.h"
#include "data/local/companions.h"
#include "data/repositories/order_repository.h"
#include "data/repositories/product_repository.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <memory>

using namespace corvane;

namespace {

constexpr int kDefaultSales = 1000;
constexpr int kDefaultOrders = 10000;
constexpr int kPullPage = 100;
constexpr int kDefaultProducts = 20000;
constexpr int kCountRepeats = 50;

struct Options {
    int sales = kDefaultSales;
    int orders = kDefaultOrders;
    int products = kDefaultProducts;
};

void print(const char *what, double value, const char *unit)
{
    std::printf("%-58s %12.1f %s\n", what, value, unit);
    std::fflush(stdout);
}

std::shared_ptr<AppDatabase> openDatabase(const QString &tenant)
{
    return std::make_shared<AppDatabase>(AppDatabase::fixedTenant(tenant));
}

QCoro::Task<> setSynchronous(std::shared_ptr<AppDatabase> db, QString level)
{
    auto job = db->run([level](SqlSession &s) { s.execute(QStringLiteral("PRAGMA synchronous = ") + level); });
    co_await std::move(job);
}

// One sale after another, each awaited, as the register makes them.
QCoro::Task<double> salesPerSecond(std::shared_ptr<AppDatabase> db, int count)
{
    OrderRepository orders(db);
    const std::vector<NewSaleLine> lines{{"p1", "Tea", 2, 1.5, 0}, {"p2", "Cake", 1, 4, 0}, {std::nullopt, "Water", 3, 0.5, 0}};
    const std::vector<NewSaleTender> tenders{{"cash", 8.5, "USD"}};
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        auto sale = orders.createSale(1, "USD", lines, tenders, "takeaway");
        co_await std::move(sale);
    }
    co_return count * 1000.0 / double(timer.elapsed());
}

// Fills the orders table quickly (one transaction) for the read figures.
QCoro::Task<> fillOrders(std::shared_ptr<AppDatabase> db, int count)
{
    auto job = db->run([count](SqlSession &s) {
        s.transaction([&] {
            const QDateTime base = QDateTime::currentDateTime();
            for (int i = 0; i < count; ++i) {
                const QDateTime at = base.addSecs(-i);
                auto order = OrdersCompanion::insert(QUuid::createUuid().toString(QUuid::WithoutBraces), at, at,
                                                     SyncStatus::pendingPush);
                order.total = 10.0;
                s.insert(order);
            }
        });
    });
    co_await std::move(job);
}

// Milliseconds until a watch delivers its first value.
template <class T>
QCoro::Task<double> firstEmissionMs(Watch<T> watch)
{
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    watch.listen([&](const T &) { done = true; });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    co_return timer.nsecsElapsed() / 1e6;
}

QCoro::Task<> pendingFigures(std::shared_ptr<AppDatabase> db, int count)
{
    auto fill = fillOrders(db, count);
    co_await std::move(fill);
    OrderRepository orders(db);

    double total = 0;
    for (int i = 0; i < kCountRepeats; ++i) {
        auto run = firstEmissionMs(orders.watchPendingPushCount());
        total += co_await std::move(run);
    }
    print(qPrintable(QStringLiteral("pending count, %1 orders (per query)").arg(count)), total / kCountRepeats, "ms");

    auto list = firstEmissionMs(orders.watchPendingPush());
    print(qPrintable(QStringLiteral("watchPendingPush first list, %1 orders").arg(count)), co_await std::move(list), "ms");

    // From a committed sale to the watch's new list.
    auto watch = orders.watchPendingPush();
    int lists = 0;
    watch.listen([&](const std::vector<OrderRow> &) { ++lists; });
    while (lists < 1) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QElapsedTimer timer;
    timer.start();
    auto sale = orders.createSale(1, "USD", {{"p1", "Tea", 1, 2, 0}}, {}, "takeaway");
    co_await std::move(sale);
    while (lists < 2) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    print(qPrintable(QStringLiteral("sale to refreshed pending list, %1 orders").arg(count + 1)), timer.nsecsElapsed() / 1e6,
          "ms");
}

Json productRecord(int i, int version)
{
    Json record = Json::object();
    record["id"] = i + 1;
    record["uuid"] = QStringLiteral("00000000-0000-4000-8000-%1").arg(i + 1, 12, 10, QLatin1Char('0')).toStdString();
    record["name"] = QStringLiteral("Product %1 v%2").arg(i).arg(version).toStdString();
    record["price"] = 1.5 + i % 10;
    record["sku"] = QStringLiteral("SKU-%1").arg(i).toStdString();
    record["updated_at"] = QStringLiteral("2026-03-01 08:%1:00").arg(version, 2, 10, QLatin1Char('0')).toStdString();
    return record;
}

// The sync engine's way: one page of 100 records at a time, each page awaited.
QCoro::Task<double> pullRowsPerSecond(std::shared_ptr<AppDatabase> db, int count, int version)
{
    ProductRepository products(db);
    auto lock = co_await products.pullMutex().lock();
    QElapsedTimer timer;
    timer.start();
    for (int first = 0; first < count; first += kPullPage) {
        std::vector<Json> page;
        for (int i = first; i < std::min(count, first + kPullPage); ++i) {
            page.push_back(productRecord(i, version));
        }
        auto upsert = products.upsertPageFromServer(std::move(page));
        co_await std::move(upsert);
    }
    co_return count * 1000.0 / double(std::max<qint64>(1, timer.elapsed()));
}

// One record at a time, each in its own commit (for comparison).
QCoro::Task<double> pullRowsOneByOne(std::shared_ptr<AppDatabase> db, int count, int version)
{
    ProductRepository products(db);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        auto upsert = products.upsertFromServer(productRecord(i, version));
        co_await std::move(upsert);
    }
    co_return count * 1000.0 / double(std::max<qint64>(1, timer.elapsed()));
}

QCoro::Task<int> runAll(Options options)
{
    try {
        {
            auto db = openDatabase("sales_full");
            auto rate = salesPerSecond(db, options.sales);
            print("sales committed per second, synchronous FULL (shipped)", co_await std::move(rate), "sales/s");
        }
        {
            auto db = openDatabase("sales_normal");
            auto normal = setSynchronous(db, "NORMAL");
            co_await std::move(normal);
            auto rate = salesPerSecond(db, options.sales);
            print("sales committed per second, synchronous NORMAL", co_await std::move(rate), "sales/s");
        }
        {
            auto db = openDatabase("pending");
            auto figures = pendingFigures(db, options.orders);
            co_await std::move(figures);
        }
        {
            auto db = openDatabase("products_full");
            auto insert = pullRowsPerSecond(db, options.products, 1);
            print(qPrintable(QStringLiteral("product pull, %1 new rows in pages of %2, FULL (shipped)")
                                 .arg(options.products)
                                 .arg(kPullPage)),
                  co_await std::move(insert), "rows/s");
            auto update = pullRowsPerSecond(db, options.products, 2);
            print(qPrintable(QStringLiteral("product pull, %1 changed rows in pages of %2, FULL (shipped)")
                                 .arg(options.products)
                                 .arg(kPullPage)),
                  co_await std::move(update), "rows/s");
            const int few = std::min(options.products, 2000);
            auto single = pullRowsOneByOne(db, few, 3);
            print(qPrintable(QStringLiteral("  (for comparison) %1 records one commit each, FULL").arg(few)),
                  co_await std::move(single), "rows/s");
        }
        co_return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        co_return 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption sales("sales", "Sales to commit.", "n", QString::number(kDefaultSales));
    QCommandLineOption orders("orders", "Pending orders for the read figures.", "n", QString::number(kDefaultOrders));
    QCommandLineOption products("products", "Products in the pull.", "n", QString::number(kDefaultProducts));
    parser.addOptions({sales, orders, products});
    parser.process(app);
    const Options options{parser.value(sales).toInt(), parser.value(orders).toInt(), parser.value(products).toInt()};

    // A scratch application-support folder on the same disk as the real one would be.
    QTemporaryDir root(QDir::tempPath() + "/corvane-bench-XXXXXX");
    qputenv("XDG_DATA_HOME", root.path().toUtf8());
    std::printf("local database figures (files under %s)\n", qPrintable(root.path()));
    return QCoro::waitFor(runAll(options));
}
