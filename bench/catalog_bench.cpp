// The catalogue's search over 20,000 products, offscreen at 1366x768: one keystroke is the text
// typed into the search field, the list filtered and its viewport repainted. Beside it, its
// floor: a bare QListView over a QStringListModel of the same rows' names, filtered by a plain
// loop (lower-cased name or SKU contains the lower-cased query) and repainted the same way.
// The query is typed one character at a time and erased again. Prints medians and p99 in
// milliseconds. Target: a keystroke under 50 ms.

#include "bench_figures.h"
#include "data/providers/data_providers.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/temp_app_data.h"
#include "ui/catalog/catalog_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QTest>

#include <cstdio>

using namespace corvane;

namespace {

constexpr int kCatalogBenchProducts = 20000;
constexpr double kKeystrokeTargetMs = 50.0;
const QString kCatalogBenchQuery = QStringLiteral("cheese 12");

void printCatalogFigure(const char *what, const std::vector<double> &ms)
{
    std::printf("%-52s median %8.3f ms   p99 %8.3f ms   (%zu keystrokes)\n", what, bench::percentile(ms, 0.5),
                bench::percentile(ms, 0.99), ms.size());
    std::fflush(stdout);
}

Json catalogBenchRecord(int i)
{
    static const char *words[] = {"Cheese", "Burger", "Latte", "Salad", "Pizza", "Tea", "Juice", "Wrap"};
    const std::string en = std::string(words[i % 8]) + " " + words[(i / 8) % 8] + " " + std::to_string(i);
    return Json{{"id", i + 1},
                {"uuid", QStringLiteral("00000000-0000-4000-8000-%1").arg(i + 1, 12, 10, QLatin1Char('0')).toStdString()},
                {"name", dumpJson(Json{{"en", en}, {"ar", "منتج " + std::to_string(i)}}).toStdString()},
                {"sku", "SKU-" + std::to_string(i)},
                {"price", 5 + i % 40},
                {"updated_at", "2026-12-01T09:00:00Z"}};
}

// Types the query and erases it, timing each keystroke with `step`.
std::vector<double> typeAndErase(const std::function<void(const QString &)> &step)
{
    std::vector<double> ms;
    QString text;
    QElapsedTimer timer;
    for (int round = 0; round < 5; ++round) {
        for (const QChar ch : kCatalogBenchQuery) {
            text.append(ch);
            timer.start();
            step(text);
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        while (!text.isEmpty()) {
            text.chop(1);
            timer.start();
            step(text);
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    test::useAppNames();
    test::TempAppData data;
    auto c = std::make_unique<ProviderContainer>(
        std::vector<Override>{initialTenantSlugProvider.overrideWithValue(QStringLiteral("bench"))});
    std::vector<Json> records;
    for (int i = 0; i < kCatalogBenchProducts; ++i) {
        records.push_back(catalogBenchRecord(i));
    }
    test::await(c->read(productRepositoryProvider)->upsertPageFromServer(records));

    std::vector<double> screenMs;
    std::vector<Product> products;
    {
        CatalogScreen screen(*c);
        screen.resize(1366, 768);
        screen.show();
        (void)QTest::qWaitForWindowExposed(&screen);
        auto *list = screen.findChild<QListView *>(QStringLiteral("catalog_list"));
        (void)QTest::qWaitFor([&]() { return list->model()->rowCount() == kCatalogBenchProducts; }, 30000);
        products = *c->read(productListProvider).valueOrNull();
        auto *search = screen.findChild<QLineEdit *>(QStringLiteral("catalog_search"));
        screenMs = typeAndErase([&](const QString &text) {
            search->setText(text);
            list->viewport()->repaint();
        });
    }

    // The floor: the same rows' texts, a plain filter and a bare list.
    QStringList names;
    QStringList haystack;
    for (const Product &product : products) {
        names << product.name;
        haystack << product.name.toLower() + QLatin1Char('\n') + product.sku.value_or(QString()).toLower();
    }
    QStringListModel model;
    QListView bare;
    bare.setModel(&model);
    bare.setUniformItemSizes(true);
    bare.resize(1366, 768);
    bare.show();
    (void)QTest::qWaitForWindowExposed(&bare);
    const std::vector<double> floorMs = typeAndErase([&](const QString &text) {
        const QString needle = text.trimmed().toLower();
        QStringList kept;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (needle.isEmpty() || haystack[i].contains(needle)) {
                kept << names[i];
            }
        }
        model.setStringList(kept);
        bare.viewport()->repaint();
    });

    std::printf("catalogue search over %d products (target: a keystroke under %.0f ms)\n", kCatalogBenchProducts,
                kKeystrokeTargetMs);
    printCatalogFigure("catalogue screen: keystroke to painted list", screenMs);
    printCatalogFigure("floor: plain filter into a bare QListView", floorMs);
    test::closeDatabase(c);
    return bench::percentile(screenMs, 0.99) < kKeystrokeTargetMs ? 0 : 1;
}
