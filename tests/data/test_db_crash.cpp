#include "data/local/app_database.h"
#include "db_test_support.h"
#include "support/patience.h"
#include "support/temp_app_data.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QThread>

using namespace corvane;

namespace {

// Pauses between reading the child's last report and killing it, so that the kills land at
// different points of a sale.
const int kKillDelaysUs[] = {0, 250, 500, 800, 1200, 1700, 2300, 3000, 4000, 5000};

} // namespace

class TestDbCrash : public QObject {
    Q_OBJECT

private slots:
    // A till killed while it streams sales leaves a sound file holding whole sales only,
    // including every sale it reported as committed.
    void killedWriterLeavesWholeSales()
    {
        test::TempAppData data;
        const QString child = QCoreApplication::applicationDirPath() + "/db_crash_child";
        QSet<QString> reported;
        int round = 0;
        for (const int delayUs : kKillDelaysUs) {
            QProcess process;
            process.start(child, {});
            QVERIFY2(process.waitForStarted(test::kPatienceMs), qPrintable(process.errorString()));
            // Let it commit a different number of sales each round, then kill it mid-stream.
            const int target = 5 + 3 * round++;
            int seen = 0;
            QByteArray pending;
            while (seen < target) {
                QVERIFY2(process.waitForReadyRead(test::kPatienceMs), "the child stopped committing");
                pending += process.readAllStandardOutput();
                qsizetype newline;
                while ((newline = pending.indexOf('\n')) >= 0) {
                    reported.insert(QString::fromLatin1(pending.left(newline)));
                    pending.remove(0, newline + 1);
                    ++seen;
                }
            }
            QThread::usleep(delayUs);
            process.kill(); // SIGKILL
            QVERIFY(process.waitForFinished(test::kPatienceMs));
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        }

        AppDatabase db(AppDatabase::fixedTenant(QString("crash")));
        QCOMPARE(test::scalar(db, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        QCOMPARE(test::scalar(db, "PRAGMA foreign_key_check").isValid(), false);
        const int orders = test::count(db, "orders");
        QVERIFY2(orders >= reported.size(), qPrintable(QString("%1 orders, %2 reported").arg(orders).arg(reported.size())));
        // Every order has all of its lines and its payment, and its totals match them.
        const auto broken = test::rows(db, R"(
            SELECT o.uuid FROM orders o
            WHERE (SELECT COUNT(*) FROM order_items i WHERE i.order_uuid = o.uuid) != 3
               OR (SELECT COUNT(*) FROM payments p WHERE p.order_uuid = o.uuid) != 1
               OR o.subtotal != (SELECT SUM(i.total) FROM order_items i WHERE i.order_uuid = o.uuid))");
        QVERIFY2(broken.isEmpty(), qPrintable(QString("%1 incomplete sales").arg(broken.size())));
        QCOMPARE(test::count(db, "order_items"), orders * 3);
        QCOMPARE(test::count(db, "payments"), orders);
        for (const QString &uuid : reported) {
            QCOMPARE(test::scalar(db, "SELECT COUNT(*) FROM orders WHERE uuid = ?", {uuid}).toInt(), 1);
        }
    }

    // A till that ends while a product pull waits for the cloud: the database that the pull
    // still holds is closed and its thread joined before the application object goes (its log
    // file is checkpointed away), and it takes no job afterwards. The child ends normally.
    void runInFlightAtExitClosesTheDatabase()
    {
        test::TempAppData data;
        QProcess process;
        process.start(QCoreApplication::applicationDirPath() + "/db_exit_child", {});
        QVERIFY2(process.waitForFinished(test::kPatienceMs * 3), "the child did not end");
        const QByteArray output = process.readAllStandardOutput();
        const QByteArray errors = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, errors.constData());
        // A sanitizer's report from a thread still running at exit may leave the exit code 0.
        QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"), errors.constData());
        QCOMPARE(output, QByteArray("in flight: 1, log: 1\nafter exit: log: 0, closed: 1\n"));
        AppDatabase db(AppDatabase::fixedTenant(QString("exit")));
        QCOMPARE(test::count(db, "products"), 100); // the page applied before the end
    }
};

QTEST_GUILESS_MAIN(TestDbCrash)
#include "test_db_crash.moc"
