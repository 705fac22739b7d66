// Figures of the backup: a till database holding 100,000 orders (three lines and a payment
// each) is backed up into a ZIP archive on the same disk. Prints the seconds of the whole
// backup and of its stages, the MB/s of archive written, and the ratio to a plain copy of the
// same number of bytes (read and written in 1 MiB blocks, synced to the disk at the end, as the
// backup syncs the saved archive), each the median of several runs. Nothing is asserted.
//
//   build/bench/backup_bench [--orders N] [--runs N] [--dir FOLDER]

#include "bench_figures.h"
#include "core/clock.h"
#include "data/backup/backup_service.h"
#include "data/local/app_database.h"
#include "data/local/companions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <map>
#include <memory>

#include <unistd.h>

using namespace corvane;

namespace {

constexpr int kDefaultOrders = 100000;
constexpr int kDefaultRuns = 5;
constexpr int kLinesPerOrder = 3;
constexpr int kOrdersPerTransaction = 1000;
constexpr qint64 kBlock = 1 << 20;

void print(const char *what, double value, const char *unit)
{
    std::printf("%-52s %12.2f %s\n", what, value, unit);
    std::fflush(stdout);
}

QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QCoro::Task<> fill(std::shared_ptr<AppDatabase> db, int orders)
{
    for (int first = 0; first < orders; first += kOrdersPerTransaction) {
        const int last = std::min(orders, first + kOrdersPerTransaction);
        auto job = db->run([first, last](SqlSession &s) {
            s.transaction([&] {
                const QDateTime base = QDateTime::currentDateTime();
                for (int i = first; i < last; ++i) {
                    const QDateTime at = base.addSecs(-i);
                    const QString order = uuid();
                    auto row = OrdersCompanion::insert(order, at, at,
                                                       i % 4 == 0 ? SyncStatus::synced : SyncStatus::pendingPush);
                    row.type = QStringLiteral("takeaway");
                    row.currency = QStringLiteral("SAR");
                    row.subtotal = 24.5;
                    row.total = 24.5;
                    row.branchId = std::optional<qint64>(1);
                    s.insert(row);
                    for (int line = 0; line < kLinesPerOrder; ++line) {
                        auto item = OrderItemsCompanion::insert(uuid(), order);
                        item.productUuid = std::optional<QString>(QStringLiteral("product-%1").arg(line + i % 40));
                        item.name = std::optional<QString>(QStringLiteral("{\"en\":\"Item %1\",\"ar\":\"صنف %1\"}").arg(line));
                        item.quantity = 1.0 + line;
                        item.unitPrice = 4.5;
                        item.total = 4.5 * (1.0 + line);
                        s.insert(item);
                    }
                    auto payment = PaymentsCompanion::insert(uuid(), order);
                    payment.method = QStringLiteral("cash");
                    payment.amount = 24.5;
                    payment.currency = QStringLiteral("SAR");
                    s.insert(payment);
                }
            });
        });
        co_await std::move(job);
    }
}

// Copies `from` to `to` in 1 MiB blocks and syncs the copy; the seconds taken.
double plainCopySeconds(const QString &from, const QString &to)
{
    QElapsedTimer timer;
    timer.start();
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return -1;
    }
    QByteArray buffer(kBlock, Qt::Uninitialized);
    for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;) {
        out.write(buffer.constData(), n);
    }
    out.flush();
    ::fsync(out.handle());
    out.close();
    return timer.nsecsElapsed() / 1e9;
}

QCoro::Task<int> runAll(int orders, int runs, QString folder)
{
    QTemporaryDir root(QDir(folder).filePath(QStringLiteral("backup-bench-XXXXXX")));
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
    auto db = std::make_shared<AppDatabase>(AppDatabase::fixedTenant(QStringLiteral("bench")));
    QElapsedTimer timer;
    timer.start();
    auto filling = fill(db, orders);
    co_await std::move(filling);
    print(qPrintable(QStringLiteral("filled %1 orders with %2 lines each").arg(orders).arg(kLinesPerOrder)),
          timer.nsecsElapsed() / 1e9, "s");

    BackupPlatform platform;
    const QString destination = root.filePath(QStringLiteral("usb/backup.zip"));
    QDir().mkpath(root.filePath(QStringLiteral("usb")));
    platform.chooseSaveFile = [destination](QString) -> QCoro::Task<std::optional<QString>> { co_return destination; };
    platform.temporaryFolder = [folder = root.filePath(QStringLiteral("tmp"))] { return folder; };
    platform.documentsFolder = [folder = root.path()] { return folder; };
    BackupService service(db, QStringLiteral("bench"), platform);

    // Each run: one backup, then a plain copy of the archive it saved; medians are printed.
    std::map<BackupStage, std::vector<double>> stageSeconds;
    std::vector<double> wholeSeconds;
    std::vector<double> copySeconds;
    double megabytes = 0;
    for (int run = 0; run < runs; ++run) {
        std::map<BackupStage, qint64> startedAt;
        timer.restart();
        auto backup = service.createBackup([&](BackupProgress p) { startedAt[p.stage] = timer.nsecsElapsed(); });
        const std::optional<BackupResult> result = co_await std::move(backup);
        wholeSeconds.push_back(timer.nsecsElapsed() / 1e9);
        if (!result) {
            std::printf("no backup\n");
            co_return 1;
        }
        megabytes = double(result->bytes) / 1e6;
        const std::vector<BackupStage> order{BackupStage::preparing, BackupStage::snapshot, BackupStage::packaging,
                                             BackupStage::saving, BackupStage::done};
        for (std::size_t i = 0; i + 1 < order.size(); ++i) {
            stageSeconds[order[i]].push_back((startedAt[order[i + 1]] - startedAt[order[i]]) / 1e9);
        }
        const QString copy = root.filePath(QStringLiteral("usb/plain-copy.bin"));
        copySeconds.push_back(plainCopySeconds(result->path, copy));
        QFile::remove(copy);
        QFile::remove(result->path);
    }
    const auto median = [](const std::vector<double> &values) { return bench::percentile(values, 0.5); };
    std::printf("database file %.1f MB, archive %.1f MB, median of %d runs\n",
                double(QFileInfo(db->filePath()).size()) / 1e6, megabytes, runs);
    const double seconds = median(wholeSeconds);
    const double copy = median(copySeconds);
    print("backup, whole", seconds, "s");
    print("  preparing (path, counts)", median(stageSeconds[BackupStage::preparing]), "s");
    print("  snapshot (VACUUM INTO)", median(stageSeconds[BackupStage::snapshot]), "s");
    print("  packaging (CRC-32 read + archive write)", median(stageSeconds[BackupStage::packaging]), "s");
    print("  saving (copy beside the destination, sync, rename)", median(stageSeconds[BackupStage::saving]), "s");
    print("archive written per second (whole backup)", megabytes / seconds, "MB/s");
    print("plain copy of the same bytes (1 MiB blocks, fsync)", copy, "s");
    print("plain copy rate", megabytes / copy, "MB/s");
    print("ratio backup / plain copy", seconds / copy, "x");
    db->close();
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int orders = bench::argValue(args, QStringLiteral("--orders"), kDefaultOrders);
    const qsizetype at = args.indexOf(QStringLiteral("--dir"));
    const QString folder = at >= 0 && at + 1 < args.size() ? args[at + 1] : QDir::tempPath();
    const int runs = std::max(1, bench::argValue(args, QStringLiteral("--runs"), kDefaultRuns));
    return QCoro::waitFor(runAll(orders, runs, folder));
}
