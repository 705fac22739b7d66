#include "core/diagnostics.h"
#include "edge/edge_entrypoint.h"
#include "edge/edge_paths.h"
#include "support/fake_cloud.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "edge_tablet.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSslSocket>
#include <QTest>

using namespace corvane;
using test::FakeAnswer;
using test::FakeCloud;
using test::Tablet;

namespace {

const QString kTeardownQueued = QStringLiteral("3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e");
const QString kTeardownConfirmed = QStringLiteral("7a1b2c3d-4e5f-4a6b-9c7d-8e9f0a1b2c3d");

QByteArray teardownLog()
{
    QFile file(Diagnostics::logPath().value_or(QString()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file of the edge's folder with its bytes.
QMap<QString, QByteArray> edgeFolder()
{
    QMap<QString, QByteArray> files;
    QDirIterator it(EdgePaths::root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        files.insert(file.fileName(), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)"));
    }
    return files;
}

EdgeOrder teardownOrder(const QString &uuid, qint64 table, EdgeOrderSyncState state)
{
    EdgeOrder order;
    order.uuid = uuid;
    order.branchId = 5;
    order.type = QStringLiteral("dine_in");
    order.placedAt = QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
    order.items = {EdgeOrderItem{11, 2, std::nullopt, false, Json::object()}};
    order.tableId = table;
    order.state = state;
    return order;
}

} // namespace

// The edge's runtime goes (the window closed, the process quits) while a tablet's request waits
// on the cloud. The request's work resumes when the cloud answers later and must end without
// touching the server or the stores, which are gone: the sanitizer run reports any touch, the
// edge's folder stays as the runtime left it, and the cloud is asked nothing more.
class TestEdgeTeardown : public QObject {
    Q_OBJECT
    // The diagnostics log lives in a temporary folder of the whole program.
    test::TempAppData diagnosticsFolder;

private slots:
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl()) {
            QSKIP("no TLS backend");
        }
    }
    void init() { Diagnostics::init(DiagnosticsRole::edge); }
    void cleanup() { Diagnostics::resetForTesting(); }

    void runtimeGoesWhileARequestWaitsOnTheCloud_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path"); // on the edge
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("cloudMethod");
        QTest::addColumn<QString>("cloudPath"); // the request whose answer the cloud holds
        QTest::addColumn<int>("cloudStatus");
        QTest::addColumn<QByteArray>("cloudAnswer");
        const QByteArray confirmed = R"({"body":{"order_id":8,"reference_no":"R-8"}})";
        QTest::newRow("refresh") << QByteArray("POST") << QStringLiteral("/edge/v1/refresh") << QByteArray()
                                 << QByteArray("GET") << QStringLiteral("tables") << 200
                                 << QByteArray(R"({"body":{"data":[]}})");
        QTest::newRow("drain") << QByteArray("POST") << QStringLiteral("/edge/v1/queue/drain") << QByteArray()
                               << QByteArray("POST") << QStringLiteral("edge/orders") << 201 << confirmed;
        QTest::newRow("push") << QByteArray("POST") << QStringLiteral("/edge/v1/orders/%1/push").arg(kTeardownQueued)
                              << QByteArray() << QByteArray("POST") << QStringLiteral("edge/orders") << 201 << confirmed;
        // A new order for a table a confirmed order holds: the cloud shows the table free.
        QTest::newRow("table claim") << QByteArray("POST") << QStringLiteral("/edge/v1/orders")
                                     << QByteArray(R"({"type":"dine_in","table_id":6,"items":[{"product_id":11,"qty":1}]})")
                                     << QByteArray("GET") << QStringLiteral("tables") << 200
                                     << QByteArray(R"({"body":{"data":[{"id":6,"status":"available","order":null}]}})");
        QTest::newRow("staff sign-in") << QByteArray("POST") << QStringLiteral("/edge/v1/staff/login")
                                       << QByteArray(R"({"identifier":"yusuf","password":"secret"})")
                                       << QByteArray("POST") << QStringLiteral("auth/login") << 200
                                       << QByteArray(R"({"token":"new-cloud-token","user":{"id":9,"name":"Yusuf","branch_id":5}})");
        // A payment waits for the till first: it is not booked for a request nobody hears of.
        QTest::newRow("staff payment") << QByteArray("POST") << QStringLiteral("/edge/v1/staff/orders/12/payments")
                                       << QByteArray(R"({"payments":[{"method":"cash","amount":25}],"payment_mode":"full"})")
                                       << QByteArray("GET") << QStringLiteral("edge/sessions") << 200
                                       << QByteArray(R"({"body":{"sessions":[{"session_id":70,"register_id":7,"register_name":"Bar"}]}})");
        // The cloud no longer knows the waiter's token: the relay would end the session.
        QTest::newRow("staff relay") << QByteArray("GET") << QStringLiteral("/edge/v1/staff/tables") << QByteArray()
                                     << QByteArray("GET") << QStringLiteral("tables/viewer") << 401
                                     << QByteArray(R"({"message":"Unauthenticated."})");
    }
    void runtimeGoesWhileARequestWaitsOnTheCloud()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, cloudMethod);
        QFETCH(QString, cloudPath);
        QFETCH(int, cloudStatus);
        QFETCH(QByteArray, cloudAnswer);
        test::TempAppData data;
        FakeCloud cloud;
        cloud.on(cloudMethod, cloudPath, FakeAnswer::text(cloudStatus, cloudAnswer, "application/json"));
        cloud.holdAnswers(cloudMethod, test::wholePath(QRegularExpression::escape(cloudPath)));
        Json branch{{"tenant_slug", "crv"}, {"branch_id", 5}, {"cloud_token", "ct"}, {"edge_token", "et"}};
        branch["base_url_template"] = cloud.tenantUrlTemplate().toStdString();
        writeEdgeFile(EdgePaths::branchConfigFile(), dumpJson(branch));
        // Time limits far beyond the test: only the test's release ends the wait.
        auto runtime = startEdge(EdgeRequest{0}, EdgeCloudClients::withTimeLimits({600'000, 600'000}));
        Tablet tablet(runtime->tls.pin, *runtime->server->boundPort());
        const QString token = test::pairTablet(*runtime, tablet);
        QVERIFY(!token.isEmpty());
        runtime->orders->save(teardownOrder(kTeardownQueued, 4, EdgeOrderSyncState::queued));
        runtime->orders->save(teardownOrder(kTeardownConfirmed, 6, EdgeOrderSyncState::confirmed));
        EdgeStaffUser waiter;
        waiter.id = 9;
        waiter.name = QStringLiteral("Yusuf");
        const QString session =
            runtime->staff.open(QStringLiteral("waiter-cloud-token"), runtime->devices.devices().front().deviceId, waiter).id;

        tablet.send(method, path, body.isEmpty() ? QByteArray() : body, test::bearer(token),
                    {{"X-Staff-Session", session.toUtf8()}});
        // Budgets for a failure only; each wait ends as soon as its condition holds.
        QVERIFY(QTest::qWaitFor([&] { return cloud.heldAnswers() == 1; }, 60'000));
        runtime.reset();
        const QMap<QString, QByteArray> leftBehind = edgeFolder();
        const std::size_t asked = cloud.requests().size();
        QCOMPARE(cloud.releaseAnswers(), 1);
        QVERIFY(QTest::qWaitFor([] { return teardownLog().contains("a request ended after its server was gone"); },
                                60'000));
        QCOMPARE(edgeFolder(), leftBehind);
        // Nothing more was asked of the cloud for a request nobody waits for.
        QCOMPARE(cloud.requests().size(), asked);
    }
};

CORVANE_TEST_MAIN(TestEdgeTeardown, QGuiApplication)
#include "test_edge_teardown.moc"
