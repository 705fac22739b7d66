// The orders screen's lists, offscreen at 1366x768:
//  - a list answer of 100 rows to painted rows: the answer shown on an empty page (cards for
//    the rows in view and around it, laid out, the page repainted);
//  - a refresh that changes one row of 100, from the request to the painted page (the other
//    rows keep their cards);
//  - scrolling a list of 1,000 rows: one frame is one step of the scroll bar and the repaint of
//    the list's viewport.
// Each beside its floor: a bare QListView over a QStringListModel of the same rows (the rows'
// reference, labels and total as one text), filled and repainted, and scrolled the same way.
// Prints medians and p99 in milliseconds. Targets: a scroll frame under 16 ms; an answer of 100
// rows painted within 5 times the bare list.

#include "bench_figures.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/pos/pos_controller.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/close_database.h"
#include "support/fake_cloud.h"
#include "support/fake_orders_cloud.h"
#include "support/fake_register_cloud.h"
#include "support/temp_app_data.h"
#include "ui/orders/order_card.h"
#include "ui/orders/orders_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace corvane;

namespace {

constexpr qint64 kBranch = 5;
constexpr int kAnswerRows = 100;
constexpr int kScrollRows = 1000;
constexpr int kScrollStep = 90; // pixels per frame, a brisk flick
constexpr double kFrameTargetMs = 16.0;

void print(const char *what, const std::vector<double> &ms)
{
    std::printf("%-58s median %8.3f ms   p99 %8.3f ms   (%zu runs)\n", what, bench::percentile(ms, 0.5),
                bench::percentile(ms, 0.99), ms.size());
    std::fflush(stdout);
}

Json rowFor(int i)
{
    static const char *types[] = {"takeaway", "dine_in", "delivery", "pick_up"};
    static const char *statuses[] = {"confirmed", "preparing", "ready"};
    return Json{{"id", 1000 + i},
                {"reference_no", "R-" + std::to_string(1000 + i)},
                {"order_number", "N-" + std::to_string(i)},
                {"type", {{"id", types[i % 4]}, {"name", types[i % 4]}, {"color", "#F57C00"}}},
                {"status", {{"id", statuses[i % 3]}, {"name", statuses[i % 3]}, {"color", "#2980B9"}}},
                {"payment_status", {{"id", "unpaid"}, {"name", "Unpaid"}, {"color", "#E74C3C"}}},
                {"next_status", {{"id", "completed"}, {"name", "Completed"}}},
                {"allow_edit", true},
                {"allow_cancel", true},
                {"allow_update_status", true},
                {"total", {{"formatted", "SAR " + std::to_string(10 + i % 90) + ".50"}}},
                {"customer_name", "Customer " + std::to_string(i)},
                {"date", "2026-12-15"},
                {"time", "09:30"}};
}

QString plainText(const Json &row)
{
    return jsonTextOf(row, "reference_no") + QStringLiteral("  ") + jsonTextOf(row["status"], "name") + QStringLiteral("  ")
           + jsonTextOf(row["total"], "formatted");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    test::useAppNames();
    const QStringList args = app.arguments();
    const int runs = bench::argValue(args, QStringLiteral("--runs"), 30);
    test::TempAppData data;
    test::FakeCloud cloud;
    test::FakeRegisterCloud reg(cloud);
    test::FakeOrdersCloud orders(cloud, reg);
    qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
    reg.addBranch(kBranch, QStringLiteral("Olaya"));
    reg.openSession(reg.addRegister(kBranch));
    std::vector<qint64> ids;
    for (int i = 0; i < kAnswerRows; ++i) {
        ids.push_back(orders.addOrder(Json{{"type", "takeaway"}, {"branch_id", kBranch}},
                                      Json::array({Json{{"name", "Tea"}, {"quantity", 1}, {"unit_price", 4.5}, {"total", 4.5}}}), {}));
    }
    auto c = std::make_unique<ProviderContainer>(std::vector<Override>{
        initialTenantSlugProvider.overrideWithValue(QStringLiteral("crv")),
        initialSelectedBranchProvider.overrideWithValue(std::optional<qint64>(kBranch)),
        initialLocaleProvider.overrideWithValue(std::optional<QString>(QStringLiteral("en"))), tenantBaseUrlRule()});
    test::await(c->future(posControllerProvider));

    QWidget window;
    window.resize(1366, 768);
    auto *view = new OrdersView(*c, &window);
    view->resize(window.size());
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    OrderListPage *page = view->page(OrdersView::active);
    (void)QTest::qWaitFor([&] { return page->rowCount() == std::size_t(kAnswerRows); }, 20000);

    // An answer of 100 rows to painted rows.
    std::vector<double> answer;
    std::vector<double> bareAnswer;
    QListView bare(&window);
    bare.resize(window.size());
    bare.hide();
    QStringListModel model;
    bare.setModel(&model);
    std::vector<double> refresh;
    std::vector<double> fetch;
    std::vector<double> built;
    std::vector<double> oneRow;
    for (int run = 0; run < runs; ++run) {
        // One row changes each run (every order starts confirmed): the newest, the first card.
        orders.setStatus(ids.back(), run % 2 == 0 ? QStringLiteral("preparing") : QStringLiteral("confirmed"));
        QElapsedTimer timer;
        timer.start();
        c->invalidate(posOrdersProvider);
        // Waits on the event loop itself (QTest::qWaitFor sleeps 10 ms between its looks).
        while (jsonTextOf(page->cards().front()->row()["status"], "id") != orders.statusOf(ids.back()) && timer.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        page->scrollArea()->viewport()->repaint();
        refresh.push_back(double(timer.nsecsElapsed()) / 1e6);

        // The answer, fetched once, then shown on an empty page: cards made, laid out, painted.
        timer.restart();
        const std::vector<Json> answerRows = test::await(PosApi(c->read(apiClientProvider)).activeOrders(kBranch));
        fetch.push_back(double(timer.nsecsElapsed()) / 1e6);
        page->showSkeleton();
        QApplication::processEvents();
        timer.restart();
        page->showRows(answerRows, QString(), false, {});
        page->scrollArea()->viewport()->repaint();
        answer.push_back(double(timer.nsecsElapsed()) / 1e6);
        built.push_back(double(page->cards().size()));

        // The same answer with its first row changed, on the page that shows it: one card anew.
        std::vector<Json> changed = answerRows;
        changed.front()["status"] = test::orderStatusMap(QStringLiteral("ready"));
        timer.restart();
        page->showRows(changed, QString(), false, {});
        page->scrollArea()->viewport()->repaint();
        oneRow.push_back(double(timer.nsecsElapsed()) / 1e6);

        // The floor: the same rows as text in a bare list view.
        timer.restart();
        QStringList texts;
        for (const Json &row : answerRows) {
            texts << plainText(row);
        }
        model.setStringList(texts);
        bare.show();
        bare.viewport()->repaint();
        bare.hide();
        bareAnswer.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    print("orders list: answer of 100 rows to painted rows", answer);
    print("orders list: refresh changing 1 row of 100, painted", refresh);
    print("  of which the list request (fetched and read)", fetch);
    print("orders list: answer changing 1 row of 100 on screen", oneRow);
    print("bare QListView: the same 100 rows set and painted", bareAnswer);
    const double cards = bench::percentile(built, 0.5);
    const double perCard = bench::percentile(answer, 0.5) / std::max(1.0, cards);
    std::printf("cards built for an answer: %.0f, %.3f ms each; 1 row changed costs %.1f cards\n", cards, perCard,
                bench::percentile(oneRow, 0.5) / perCard);
    const double ratio = bench::percentile(answer, 0.5) / bench::percentile(bareAnswer, 0.5);
    std::printf("answer of 100 rows: %.1f times the bare list: %s the 5 times target\n", ratio, ratio <= 5.0 ? "within" : "OVER");

    // Scrolling 1,000 rows.
    std::vector<Json> many;
    QStringList manyTexts;
    for (int i = 0; i < kScrollRows; ++i) {
        many.push_back(rowFor(i));
        manyTexts << plainText(many.back());
    }
    QElapsedTimer build;
    build.start();
    page->showSkeleton();
    page->showRows(many, QString(), false, {});
    QApplication::processEvents();
    const double buildMs = double(build.nsecsElapsed()) / 1e6;
    (void)QTest::qWaitFor([&] { return page->scrollArea()->verticalScrollBar()->maximum() > 0; }, 5000);
    std::printf("%-58s %8.1f ms\n", "orders list: 1,000 rows built and laid out (once)", buildMs);
    QScrollBar *bar = page->scrollArea()->verticalScrollBar();
    std::vector<double> frames;
    const auto scrollAll = [&runs](QScrollBar *scroll, QWidget *viewport, std::vector<double> &out) {
        QElapsedTimer timer;
        for (int pass = 0; pass < std::max(1, runs / 10); ++pass) {
            scroll->setValue(0);
            for (int at = 0; at < scroll->maximum(); at += kScrollStep) {
                timer.start();
                scroll->setValue(at);
                viewport->repaint();
                out.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
    };
    scrollAll(bar, page->scrollArea()->viewport(), frames);
    print("orders list: scroll frame over 1,000 rows", frames);

    model.setStringList(manyTexts);
    bare.show();
    std::vector<double> bareFrames;
    scrollAll(bare.verticalScrollBar(), bare.viewport(), bareFrames);
    bare.hide();
    print("bare QListView: scroll frame over 1,000 rows", bareFrames);
    const double p99 = bench::percentile(frames, 0.99);
    std::printf("scroll frame p99 %.3f ms: %s the %.0f ms target\n", p99, p99 < kFrameTargetMs ? "within" : "OVER", kFrameTargetMs);

    delete view;
    test::closeDatabase(c);
    return 0;
}
