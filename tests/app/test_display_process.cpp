// The customer display really starts as a second corvane process: the till's request (arguments,
// environment and request file) reaches it, it opens its window and consumes the request file.

#include "core/diagnostics.h"
#include "data/display/customer_display_request.h"
#include "support/patience.h"
#include "support/temp_app_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <signal.h>

using namespace corvane;

class TestDisplayProcess : public QObject {
    Q_OBJECT

private slots:
    void displayStartsAsSecondProcess()
    {
        test::TempAppData data;
        const QString cart = QStringLiteral("6f1c2b9e-1d7a-4c1e-9a51-2f0d8e7b3c44");
        qint64 pid = 0;
        QVERIFY(openCustomerDisplayWindow(cart, QStringLiteral("ar"), QStringLiteral("crv"), QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral(CORVANE_EXE)), &pid));
        QVERIFY(pid > 0);
        const QByteArray expected = "customer display: window \"Corvane\" for cart " + cart.toUtf8();
        QTRY_VERIFY_WITH_TIMEOUT(data.read("corvane-display-diagnostics.log").contains(expected), 2 * test::kPatienceMs);
        // The display found its request in its arguments and removed the file left for that
        // cart, so the next plain start is a till again.
        QVERIFY(!data.exists("customer_display_request"));
        QVERIFY(!data.exists("corvane-diagnostics.log"));

        // The display lives on its own until its window closes; end the one this test started.
        QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        QTRY_VERIFY(::kill(pid_t(pid), 0) != 0);
    }
};

QTEST_GUILESS_MAIN(TestDisplayProcess)
#include "test_display_process.moc"
