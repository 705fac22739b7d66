// The sample cloud: serves the sample restaurant (tests/support/sample_restaurant.h) on
// 127.0.0.1, on a free port, from the same fake cloud the tests use, so that the till can be
// tried without a cloud of one's own. Everything lives in memory; a restart starts clean.
//
// Standard output, flushed at once: first the two run-time overrides that point the till at
// it, one "NAME=value" a line, then the branch.json of an edge server of the first branch
// (CORVANE_EDGE_BRANCH_JSON=...), then what to type (the restaurant code and one "Account:
// <identifier> / <password>" line per account). It runs until it is stopped (Ctrl+C, SIGTERM).

#include "support/fake_cloud.h"
#include "support/sample_restaurant.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <exception>

using corvane::test::FakeCloud;
using corvane::test::SampleRestaurant;

namespace {
// The fake cloud keeps every request for tests to look at; nobody looks here.
constexpr int kForgetRequestsMs = 60 * 1000;
// The branch whose edge server scripts/run.sh --edge starts.
constexpr qint64 kSampleEdgeBranch = 1;

void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    // No window is ever shown; the platform is needed only to paint the photos with fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("corvane-sample-cloud"));
    if (app.arguments().size() > 1) {
        std::fputs("usage: corvane-sample-cloud\n"
                   "Serves a sample restaurant (code \"demo\") on 127.0.0.1 and prints how to point the till at it.\n",
                   stderr);
        return app.arguments().at(1) == QStringLiteral("--help") ? 0 : 2;
    }

    try {
        SampleRestaurant restaurant;
        FakeCloud cloud;
        restaurant.serveOn(cloud);
        SampleRestaurant::wordLabelsInTheRequestedLanguage(cloud);

        QTimer forget;
        QObject::connect(&forget, &QTimer::timeout, [&cloud]() { cloud.clearRequests(); });
        forget.start(kForgetRequestsMs);

        printLine(QStringLiteral("CORVANE_TENANT_URL_TEMPLATE=") + cloud.tenantUrlTemplate());
        printLine(QStringLiteral("CORVANE_CENTRAL_URL=") + cloud.baseUrl());
        printLine(QStringLiteral("CORVANE_EDGE_BRANCH_JSON=")
                  + QString::fromUtf8(SampleRestaurant::edgeBranchConfig(cloud, kSampleEdgeBranch)));
        printLine(QStringLiteral("Sample cloud on %1: \"Demo Bistro\", %2 branches, %3 products in %4 categories.")
                      .arg(cloud.origin())
                      .arg(restaurant.branchCount())
                      .arg(restaurant.productCount())
                      .arg(restaurant.categoryCount()));
        printLine(QStringLiteral("Restaurant code: ") + QString::fromLatin1(SampleRestaurant::kTenant));
        for (const auto &account : SampleRestaurant::accounts()) {
            printLine(QStringLiteral("Account: %1 / %2").arg(account.identifier, account.password));
        }
        for (const auto &waiter : SampleRestaurant::waiters()) {
            printLine(QStringLiteral("Waiter (edge tablets, branch %3): %1 / %2").arg(waiter.identifier, waiter.password).arg(waiter.branchId));
        }
        printLine(QStringLiteral("Serving until stopped (Ctrl+C)."));
        return app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "corvane-sample-cloud: %s\n", e.what());
        return 1;
    }
}
