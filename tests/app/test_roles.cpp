/*
 * Checks how a corvane process picks its role: till, edge or customer display. The tables feed
 * chooseRole arguments, environment variables and a request file, and compare the result as text
 * made by describe. The clock is fixed at kNow, so the age of a request file is exact to the
 * millisecond. The last tests follow the file through its life: written when a display is opened,
 * read once by a start without arguments, or discarded by the display it was meant for.
 */
#include "app/role.h"
#include "core/clock.h"
#include "core/diagnostics.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QTest>

using namespace corvane;

namespace {

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'780'000'000'000);

// Describes a role as text so table rows stay readable.
QString describe(const Role &role)
{
    if (std::holds_alternative<TillRole>(role)) {
        return QStringLiteral("till");
    }
    if (auto *edge = std::get_if<EdgeRequest>(&role)) {
        return QStringLiteral("edge:%1").arg(edge->portOrDefault());
    }
    // std::get throws when the role is not a display, so a further role type needs its own branch
    // above.
    const auto &d = std::get<DisplayRequest>(role);
    // "-" marks a field that is absent; a field present but empty would show as nothing between
    // the bars.
    return QStringLiteral("display:%1|%2|%3").arg(d.cartId, d.tenantSlug.value_or("-"), d.locale.value_or("-"));
}

} // namespace

class TestRoles : public QObject {
    Q_OBJECT

private slots:
    // Clears both variables so that neither the shell running the tests nor an earlier row decides
    // the role.
    void init()
    {
        qunsetenv("CORVANE_EDGE");
        qunsetenv("CORVANE_CUSTOMER_DISPLAY");
        Clock::setForTesting([] { return kNow; });
    }
    void cleanup()
    {
        // Reused to unset the variables a row has set; the fixed clock it installs is dropped
        // right after.
        init();
        Clock::setForTesting({});
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("edgeEnv");     // "<unset>" leaves it unset
        QTest::addColumn<QByteArray>("displayEnv");  // "<unset>" leaves it unset
        QTest::addColumn<QString>("expected");
        // A marker is needed because an empty value is a case of its own: see "env empty".
        const QByteArray unset("<unset>");
        QTest::newRow("nothing") << QStringList{} << unset << unset << "till";
        QTest::newRow("edge beats display") << QStringList{"--customer-display", "c1", "--edge"} << unset << unset
                                            << "edge:8788";
        QTest::newRow("edge port") << QStringList{"--edge", "--port", "9000"} << unset << unset << "edge:9000";
        // `--port` with nothing after it falls back to 8788, as does a word that is no number.
        QTest::newRow("edge port last") << QStringList{"--edge", "--port"} << unset << unset << "edge:8788";
        QTest::newRow("edge port word") << QStringList{"--edge", "--port", "abc"} << unset << unset << "edge:8788";
        // Once `--edge` is given the variable is not consulted even for the port: the answer is
        // 8788, not 7000.
        QTest::newRow("edge args beat env") << QStringList{"--edge"} << QByteArray("7000") << unset << "edge:8788";
        QTest::newRow("env 0") << QStringList{} << QByteArray("0") << unset << "till";
        QTest::newRow("env FALSE") << QStringList{} << QByteArray("FALSE") << unset << "till";
        QTest::newRow("env empty") << QStringList{} << QByteArray("") << unset << "till";
        QTest::newRow("env true") << QStringList{} << QByteArray("true") << unset << "edge:8788";
        QTest::newRow("env port blanks") << QStringList{} << QByteArray(" 8790 ") << unset << "edge:8790";
        // Unlike "0", a zero with a blank before it does not switch the edge off; it is read as
        // port 0.
        QTest::newRow("env blank zero") << QStringList{} << QByteArray(" 0") << unset << "edge:0";
        // The two sources are not mixed: the tenant stays absent although the variable offers t9.
        QTest::newRow("display args") << QStringList{"--locale", "ar", "--customer-display", "c1"} << unset
                                      << QByteArray("c9|t9|en") << "display:c1|-|ar";
        QTest::newRow("display args tenant") << QStringList{"--customer-display", "c1", "--tenant", "crv", "--locale", "en"}
                                             << unset << unset << "display:c1|crv|en";
        // A tenant that is not acceptable is dropped alone; the display still opens for its cart.
        QTest::newRow("display bad tenant") << QStringList{"--customer-display", "c1", "--tenant", "../x"} << unset
                                            << unset << "display:c1|-|-";
        // The flag without a cart id is no request, so the variable decides.
        QTest::newRow("display flag last uses env") << QStringList{"--customer-display"} << unset
                                                    << QByteArray("c2|crv|ar") << "display:c2|crv|ar";
        // Fields count by position: the empty middle one means no tenant, and "ar" is still the
        // locale.
        QTest::newRow("env empty middle") << QStringList{} << unset << QByteArray("c2||ar") << "display:c2|-|ar";
        QTest::newRow("env one field") << QStringList{} << unset << QByteArray("c2") << "display:c2|-|-";
        // An empty cart in the variable is no request, unlike in the request file, where "empty
        // cart" below still gives a display.
        QTest::newRow("env empty cart") << QStringList{} << unset << QByteArray("|crv|ar") << "till";
    }
    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, edgeEnv);
        QFETCH(QByteArray, displayEnv);
        QFETCH(QString, expected);
        test::TempAppData data;
        if (edgeEnv != "<unset>") {
            qputenv("CORVANE_EDGE", edgeEnv);
        }
        if (displayEnv != "<unset>") {
            qputenv("CORVANE_CUSTOMER_DISPLAY", displayEnv);
        }
        QCOMPARE(describe(chooseRole(args)), expected);
    }

    void requestFile_data()
    {
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<QString>("fields"); // after the stamp
        QTest::addColumn<QString>("expected");
        QTest::newRow("10 s old") << qint64(10000) << "|c1|crv|ar" << "display:c1|crv|ar";
        // The age limit is inclusive: 30000 ms is accepted and 30001 ms is refused.
        QTest::newRow("exactly 30 s") << qint64(30000) << "|c1|crv|ar" << "display:c1|crv|ar";
        QTest::newRow("30001 ms") << qint64(30001) << "|c1|crv|ar" << "till";
        // An age of -1 puts the stamp one millisecond after the clock; a stamp from the future is
        // refused.
        QTest::newRow("future") << qint64(-1) << "|c1|crv|ar" << "till";
        QTest::newRow("stamp and cart only") << qint64(0) << "|c1" << "display:c1|-|-";
        QTest::newRow("empty cart") << qint64(0) << "|" << "display:|-|-";
        // Without a bar after the stamp there is no cart field at all, which differs from an empty
        // one.
        QTest::newRow("stamp only") << qint64(0) << "" << "till";
        QTest::newRow("bad tenant") << qint64(0) << "|c1|a b|en" << "display:c1|-|en";
    }
    void requestFile()
    {
        QFETCH(qint64, ageMs);
        QFETCH(QString, fields);
        QFETCH(QString, expected);
        test::TempAppData data;
        // Builds the file from the age: 10000 gives 1779999990000, followed by the row's fields,
        // such as "|c1|crv|ar".
        data.write("customer_display_request", (QString::number(kNow.toMSecsSinceEpoch() - ageMs) + fields).toUtf8());
        QCOMPARE(describe(chooseRole({})), expected);
        // Holds for the refused rows too: a stale request is removed on first reading and cannot
        // affect a later start.
        QVERIFY(!data.exists("customer_display_request"));
    }

    void requestFileWithBadStampIsConsumed()
    {
        test::TempAppData data;
        data.write("customer_display_request", "soon|c1|crv|ar");
        QCOMPARE(describe(chooseRole({})), QStringLiteral("till"));
        QVERIFY(!data.exists("customer_display_request"));
    }

    void displayArgumentsLeaveFileUnread()
    {
        test::TempAppData data;
        data.write("customer_display_request", QString::number(kNow.toMSecsSinceEpoch()).toUtf8() + "|c1||en");
        // The file names the same cart with locale "en", yet the locale stays absent: arguments
        // are not completed from the file.
        QCOMPARE(describe(chooseRole({"--customer-display", "c1"})), QStringLiteral("display:c1|-|-"));
        QVERIFY(data.exists("customer_display_request"));
        // The display that took its request from its arguments removes the file for its cart,
        // so the next plain start is a till again; a file for another cart stays.
        discardDisplayRequestFor("c2");
        QVERIFY(data.exists("customer_display_request"));
        discardDisplayRequestFor("c1");
        QVERIFY(!data.exists("customer_display_request"));
        QCOMPARE(describe(chooseRole({})), QStringLiteral("till"));
    }

    void openingADisplayLeavesARequestForTheChild()
    {
        test::TempAppData data;
        Diagnostics::init();
        // /bin/true starts successfully and ignores its arguments, so the request file is still
        // there to be examined.
        QVERIFY(openCustomerDisplayWindow("c7", "ar", std::nullopt, "/bin/true"));
        QCOMPARE(data.read("customer_display_request"),
                 QString::number(kNow.toMSecsSinceEpoch()).toUtf8() + "|c7||ar");
        // A restart within the window becomes the display for the same cart.
        QCOMPARE(describe(chooseRole({})), QStringLiteral("display:c7|-|ar"));

        // A program that does not exist makes the call return false and log the failure, but the
        // request for c8 is already written and stays.
        QVERIFY(!openCustomerDisplayWindow("c8", "en", QStringLiteral("crv"), "/nonexistent/corvane"));
        QVERIFY(data.read("corvane-diagnostics.log").contains(" pos customer-display-window:exec\n"));
        QVERIFY(data.read("customer_display_request").endsWith("|c8|crv|en"));
        // cleanup() does not reset diagnostics in this class, so the one test that starts them
        // does it here.
        Diagnostics::resetForTesting();
    }
};

CORVANE_TEST_MAIN(TestRoles, QCoreApplication)
#include "test_roles.moc"
