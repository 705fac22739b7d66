// Helper of test_db_crash: commits sales to the "crash" tenant's database one after another
// and prints each committed order's uuid, until it is killed (or has made kMaxSales).

#include "data/local/app_database.h"
#include "data/repositories/order_repository.h"
#include "support/temp_app_data.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace corvane;

namespace {

constexpr int kMaxSales = 100000;

QCoro::Task<> sellUntilKilled(std::shared_ptr<OrderRepository> orders)
{
    const std::vector<NewSaleLine> lines{{"p1", "Tea", 2, 1.5, 0}, {"p2", "Cake", 1, 4, 0}, {std::nullopt, "Water", 3, 0.5, 0}};
    const std::vector<NewSaleTender> tenders{{"cash", 8.5, "USD"}};
    for (int i = 0; i < kMaxSales; ++i) {
        auto sale = orders->createSale(1, "USD", lines, tenders, "takeaway");
        const OrderRow row = co_await std::move(sale);
        std::printf("%s\n", qPrintable(row.uuid));
        std::fflush(stdout);
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    test::useAppNames();
    auto orders = std::make_shared<OrderRepository>(std::make_shared<AppDatabase>(AppDatabase::fixedTenant(QString("crash"))));
    QTimer::singleShot(0, [orders]() { sellUntilKilled(orders); });
    return app.exec();
}
