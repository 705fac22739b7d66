#include "core/clock.h"
#include "core/diagnostics.h"
#include "edge/edge_entrypoint.h"
#include "edge/edge_paths.h"
#include "support/fake_cloud.h"
#include "support/sample_restaurant.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "edge_tablet.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTest>

using namespace corvane;
using test::Answer;
using test::FakeAnswer;
using test::FakeCloud;
using test::Tablet;

namespace {

const QString kOrderA = QStringLiteral("3f2b8c1e-4d5a-4b6c-8d7e-9f0a1b2c3d4e");
const QString kOrderB = QStringLiteral("7a1b2c3d-4e5f-4a6b-9c7d-8e9f0a1b2c3d");
const QString kOrderC = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
const QDateTime kOrdersNow(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);

QByteArray ordersLog()
{
    QFile file(Diagnostics::logPath().value_or(QString()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Json json(const Answer &answer)
{
    return parseJson(answer.body).value_or(Json());
}

QByteArray dineIn(qint64 table, const QString &uuid = QString())
{
    Json body{{"type", "dine_in"}, {"items", Json::array({Json{{"product_id", 11}, {"qty", 2}}})}};
    if (table > 0) {
        body["table_id"] = table;
    }
    if (!uuid.isEmpty()) {
        body["uuid"] = uuid.toStdString();
    }
    return dumpJson(body);
}

// An edge of branch 5 against `cloud`, the clock held at kOrdersNow, with one paired tablet.
struct OrdersEdge {
    explicit OrdersEdge(const FakeCloud &cloud, bool edgeToken = true)
    {
        Json config{{"tenant_slug", "crv"}, {"branch_id", 5}, {"cloud_token", "ct"}};
        if (edgeToken) {
            config["edge_token"] = "et";
        }
        config["base_url_template"] = cloud.tenantUrlTemplate().toStdString();
        start(dumpJson(config));
    }
    explicit OrdersEdge(const QByteArray &branchJson) { start(branchJson); }

    void start(const QByteArray &branchJson)
    {
        writeEdgeFile(EdgePaths::branchConfigFile(), branchJson);
        // Limits far beyond any answer on a busy machine.
        runtime = startEdge(EdgeRequest{0}, EdgeCloudClients::withTimeLimits({600'000, 600'000}));
        tablet = std::make_unique<Tablet>(runtime->tls.pin, *runtime->server->boundPort());
        token = test::pairTablet(*runtime, *tablet);
    }
    Answer call(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        return tablet->call(method, path, body, test::bearer(token));
    }
    EdgeOrderStore &store() { return *runtime->orders; }
    // An order of that state saved straight into the store.
    EdgeOrder put(const QString &uuid, EdgeOrderSyncState state, std::optional<qint64> table = 4)
    {
        EdgeOrder order = EdgeOrder::fromRequest(*parseJson(dineIn(0)), 5, kOrdersNow, uuid, std::nullopt);
        order.tableId = table;
        order.state = state;
        return store().save(order);
    }

    std::unique_ptr<EdgeRuntime> runtime;
    std::unique_ptr<Tablet> tablet;
    QString token;
};

} // namespace

class TestEdgeOrders : public QObject {
    Q_OBJECT
    // The diagnostics log is pointed at the application-support folder of the moment: a
    // temporary one for the whole program, so no run writes into the user's own folder.
    test::TempAppData diagnosticsFolder;

private slots:
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl()) {
            QSKIP("no TLS backend");
        }
    }
    void init()
    {
        Diagnostics::init(DiagnosticsRole::edge);
        Clock::setForTesting([] { return kOrdersNow; });
    }
    void cleanup()
    {
        Clock::setForTesting({});
        Diagnostics::resetForTesting();
    }

    // What a create refuses, field by field, and the limits it still takes.
    void createChecks_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("field"); // the refusal's field; empty: compared as "error" below
        QTest::addColumn<QString>("problem");
        const auto line = [](int n) {
            Json items = Json::array();
            for (int i = 0; i < n; ++i) {
                items.push_back(Json{{"product_id", 1}, {"qty", 1}});
            }
            return items;
        };
        const auto with = [&](const char *key, Json value) {
            Json body{{"type", "takeaway"}, {"items", line(1)}};
            body[key] = std::move(value);
            return dumpJson(body);
        };
        const QString types = "must be one of dine_in, takeaway, pick_up, delivery, drive_thru, pre_order, catering";
        QTest::newRow("no body") << QByteArray() << 400 << "" << "invalid_body";
        QTest::newRow("a list") << QByteArray("[1]") << 400 << "" << "invalid_body";
        QTest::newRow("not UTF-8") << QByteArray("{\"type\":\"\xff\"}") << 400 << "" << "invalid_body";
        QTest::newRow("uuid a number") << with("uuid", 5) << 422 << "uuid" << "must be a uuid";
        QTest::newRow("uuid version 0") << with("uuid", "3f2b8c1e-4d5a-0b6c-8d7e-9f0a1b2c3d4e") << 422 << "uuid"
                                        << "must be a uuid";
        QTest::newRow("uuid version 6") << with("uuid", "3f2b8c1e-4d5a-6b6c-8d7e-9f0a1b2c3d4e") << 422 << "uuid"
                                        << "must be a uuid";
        QTest::newRow("unknown type") << with("type", "buffet") << 422 << "type" << types;
        QTest::newRow("type missing") << dumpJson(Json{{"items", line(1)}}) << 422 << "type" << types;
        QTest::newRow("unknown action") << with("submit_action", "pay") << 422 << "submit_action"
                                        << "must be one of send_to_kitchen, hold_order";
        QTest::newRow("items missing") << dumpJson(Json{{"type", "takeaway"}}) << 422 << "items"
                                       << "must be a non-empty list";
        QTest::newRow("items empty") << with("items", Json::array()) << 422 << "items" << "must be a non-empty list";
        QTest::newRow("201 lines") << with("items", line(201)) << 422 << "items" << "must be at most 200 lines";
        QTest::newRow("200 lines") << with("items", line(200)) << 201 << "" << "";
        QTest::newRow("table as text") << with("table_id", "7") << 422 << "table_id" << "must be a positive integer";
        QTest::newRow("waiter 0") << with("waiter_id", 0) << 422 << "waiter_id" << "must be a positive integer";
        QTest::newRow("no guests") << with("guest_count", 0) << 422 << "guest_count" << "must be at least 1";
        QTest::newRow("notes 2001") << with("notes", std::string(2001, 'n')) << 422 << "notes"
                                    << "must be a string of at most 2000 characters";
        QTest::newRow("notes 2000") << with("notes", std::string(2000, 'n')) << 201 << "" << "";
        QTest::newRow("placed_at garbage") << with("placed_at", "yesterday") << 422 << "placed_at"
                                           << "must be an ISO-8601 timestamp";
        QTest::newRow("placed 301 s ahead") << with("placed_at", "2026-12-15T12:05:01Z") << 422 << "placed_at"
                                            << "must not be in the future";
        QTest::newRow("placed 299 s ahead") << with("placed_at", "2026-12-15T14:04:59+02:00") << 201 << "" << "";
        QTest::newRow("a line's quantity") << with("items", Json::array({Json{{"product_id", 1}, {"qty", 1}},
                                                                         Json{{"product_id", 1}, {"qty", 0}}}))
                                           << 422 << "items.1.qty" << "must be between 1 and 9999";
    }
    void createChecks()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, field);
        QFETCH(QString, problem);
        test::TempAppData data;
        FakeCloud cloud;
        OrdersEdge edge(cloud);
        const Answer answer = edge.call("POST", QStringLiteral("/edge/v1/orders"), body);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.cacheControl, QByteArray("no-store"));
        if (status == 201) {
            const Json order = json(answer);
            QVERIFY(order["state"] == Json("local"));
            QCOMPARE(edge.store().orders().size(), 1);
            QCOMPARE(*readDeviceFile(EdgePaths::orderFile(jsonString(order, "uuid"))),
                     dumpJson(edge.store().orders().at(0).toJson()));
        } else if (status == 422) {
            QCOMPARE(answer.body, dumpJson(Json{{"error", "invalid"}, {"field", field.toStdString()},
                                                {"problem", problem.toStdString()}}));
        } else {
            QCOMPARE(answer.body, dumpJson(Json{{"error", problem.toStdString()}}));
        }
        if (status != 201) {
            QVERIFY(edge.store().orders().isEmpty());
        }
    }

    // A create keeps what it was given; the same uuid again, in any letter case and whatever the
    // body, is answered with the stored order; the tablet's signed-in staff member is recorded.
    void createStoresAndAnswersDuplicates()
    {
        test::TempAppData data;
        FakeCloud cloud;
        OrdersEdge edge(cloud);
        const QString session =
            edge.runtime->staff.open(QStringLiteral("staff-cloud-token"), edge.runtime->devices.devices().at(0).deviceId,
                                     EdgeStaffUser{31, QStringLiteral("Mona"), 5, std::nullopt, {}})
                .id;
        edge.tablet->extraHeaders = {{"X-Staff-Session", session.toUtf8()}};
        const QByteArray body = "{\"uuid\":" "\"" + kOrderA.toLatin1() + "\",\"type\":\"dine_in\",\"submit_action\":\"hold_order\","
                                "\"table_id\":4,\"waiter_id\":2,\"guest_count\":3,\"notes\":\"window\",\"placed_at\":\"2026-12-15T11:58:00Z\","
                                "\"items\":[{\"product_id\":11,\"qty\":2,\"note\":\"\",\"is_takeaway\":\"true\",\"options\":{\"5\":[7]}}],\"extra\":1}";
        Answer answer = edge.call("POST", QStringLiteral("/edge/v1/orders"), body);
        QCOMPARE(answer.status, 201);
        const QByteArray stored = "{\"uuid\":" "\"" + kOrderA.toLatin1()
            + "\",\"branch_id\":5,\"type\":\"dine_in\",\"submit_action\":\"hold_order\",\"placed_at\":\"2026-12-15T11:58:00.000Z\","
              "\"items\":[{\"product_id\":11,\"qty\":2,\"options\":{\"5\":[7]}}],\"table_id\":4,\"waiter_id\":2,\"acting_user_id\":31,"
              "\"guest_count\":3,\"notes\":\"window\",\"state\":\"local\",\"revision\":1,\"attempts\":0";
        QCOMPARE(answer.body, stored + ",\"priced\":false,\"server_confirmed\":false,\"editable\":true,\"outstanding\":true}");
        QVERIFY(ordersLog().contains("edge: order " + kOrderA.toLatin1() + " accepted locally"));

        for (const QString &again : {kOrderA, kOrderA.toUpper()}) {
            answer = edge.call("POST", QStringLiteral("/edge/v1/orders"),
                               "{\"uuid\":" "\"" + again.toLatin1() + "\",\"type\":\"nonsense\"}");
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.body, stored + ",\"priced\":false,\"server_confirmed\":false,\"editable\":true,\"outstanding\":true,\"duplicate\":true}");
        }

        // Without a uuid the edge makes a version-4 one; an unknown staff session is no refusal.
        edge.tablet->extraHeaders = {{"X-Staff-Session", "unknown"}};
        answer = edge.call("POST", QStringLiteral("/edge/v1/orders"), dineIn(0));
        QCOMPARE(answer.status, 201);
        const QString minted = jsonString(json(answer), "uuid");
        QVERIFY(EdgeOrder::isValidUuid(minted));
        QCOMPARE(minted, minted.toLower());
        QCOMPARE(minted.at(14), QLatin1Char('4'));
        QVERIFY(QStringLiteral("89ab").contains(minted.at(19)));
        QVERIFY(!json(answer).contains("acting_user_id"));

        const Json list = json(edge.call("GET", QStringLiteral("/edge/v1/orders")));
        QVERIFY(list["branch_id"] == Json(5));
        QCOMPARE(list["orders"].size(), std::size_t(2));
        QCOMPARE(jsonString(list["orders"][1], "uuid"), minted);
        QCOMPARE(edge.call("GET", QStringLiteral("/edge/v1/orders/") + kOrderA.toUpper()).body,
                 stored + ",\"priced\":false,\"server_confirmed\":false,\"editable\":true,\"outstanding\":true}");
    }

    // One active order per table: which holder keeps the table, and when a confirmed one is
    // retired because the cloud shows its table free.
    void tableHolders_data()
    {
        QTest::addColumn<QString>("holderState");
        QTest::addColumn<QString>("cloud"); // what the cloud's tables list says of table 4
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cloudAsked");
        for (const char *state : {"local", "queued", "pushing", "blocked"}) {
            QTest::addRow("%s holder", state) << state << "available" << 409 << false;
        }
        QTest::newRow("rejected holder") << "rejected" << "occupied" << 201 << false;
        QTest::newRow("confirmed, table free") << "confirmed" << "available" << 201 << true;
        QTest::newRow("confirmed, status object free") << "confirmed" << "status object available" << 201 << true;
        QTest::newRow("confirmed, table occupied") << "confirmed" << "occupied" << 409 << true;
        QTest::newRow("confirmed, table reserved") << "confirmed" << "reserved" << 409 << true;
        QTest::newRow("confirmed, order on the table") << "confirmed" << "order" << 409 << true;
        QTest::newRow("confirmed, table not listed") << "confirmed" << "absent" << 409 << true;
        QTest::newRow("confirmed, portal page") << "confirmed" << "portal" << 409 << true;
        QTest::newRow("confirmed, cloud down") << "confirmed" << "down" << 409 << false;
    }
    void tableHolders()
    {
        QFETCH(QString, holderState);
        QFETCH(QString, cloud);
        QFETCH(int, status);
        QFETCH(bool, cloudAsked);
        test::TempAppData data;
        FakeCloud fake;
        Json row{{"id", 4}, {"status", cloud.toStdString()}};
        if (cloud == QLatin1String("status object available")) {
            row["status"] = Json{{"id", "available"}, {"name", "Available"}};
        } else if (cloud == QLatin1String("order")) {
            row = Json{{"id", 4.0}, {"status", "available"}, {"order", Json{{"id", 8}}}};
        }
        const Json rows = cloud == QLatin1String("absent") ? Json::array({Json{{"id", 5}, {"status", "available"}}})
                                                             : Json::array({Json{{"id", 3}, {"status", "occupied"}}, row});
        fake.on("GET", QStringLiteral("tables"),
                cloud == QLatin1String("portal") ? FakeAnswer::text(200, "<html>Wi-Fi</html>", "text/html")
                                                 : FakeAnswer::wrapped(Json{{"data", rows}}));
        OrdersEdge edge(fake);
        edge.put(kOrderA, parseEdgeOrderSyncState(holderState));
        edge.put(kOrderC, EdgeOrderSyncState::local, 5);
        if (cloud == QLatin1String("down")) {
            fake.stopListening();
        }

        const Answer answer = edge.call("POST", QStringLiteral("/edge/v1/orders"), dineIn(4, kOrderB));
        QCOMPARE(answer.status, status);
        QCOMPARE(fake.requestsTo("GET", QStringLiteral("tables")).size(), std::size_t(cloudAsked ? 1 : 0));
        const bool retired = holderState == QLatin1String("confirmed") && status == 201;
        QCOMPARE(edge.store().find(kOrderA).has_value(), !retired);
        QCOMPARE(QFile::exists(EdgePaths::orderFile(kOrderA)), !retired);
        if (retired) {
            QVERIFY(ordersLog().contains("edge: retired stale table claim on 4 from " + kOrderA.toLatin1()));
        }
        if (status == 409) {
            QCOMPARE(answer.body, "{\"error\":\"table_has_active_order\",\"table_id\":4,\"uuid\":" "\"" + kOrderA.toLatin1() + "\"}");
            QVERIFY(!edge.store().find(kOrderB));
        }
    }

    // Edits while an order is local: what a body changes and what it never does.
    void editsWhileLocal()
    {
        test::TempAppData data;
        FakeCloud cloud;
        OrdersEdge edge(cloud);
        QVERIFY(edge.call("POST", QStringLiteral("/edge/v1/orders"),
                          dumpJson(Json{{"uuid", kOrderA.toStdString()}, {"type", "dine_in"}, {"submit_action", "hold_order"},
                                        {"table_id", 4}, {"waiter_id", 2}, {"guest_count", 3}, {"notes", "window"},
                                        {"items", Json::array({Json{{"product_id", 11}, {"qty", 2}}})}}))
                    .status
                == 201);
        edge.put(kOrderB, EdgeOrderSyncState::queued, 6);
        const QString path = QStringLiteral("/edge/v1/orders/") + kOrderA;

        Answer answer = edge.call("PUT", path, "{\"type\":\"takeaway\",\"placed_at\":\"2020-01-01T00:00:00Z\",\"items\":[{\"product_id\":12,\"qty\":1}]}");
        QCOMPARE(answer.status, 200);
        const EdgeOrder edited = *edge.store().find(kOrderA);
        QCOMPARE(edited.type, QStringLiteral("dine_in"));
        QCOMPARE(edited.placedAt, kOrdersNow);
        QCOMPARE(edited.tableId, std::nullopt);
        QCOMPARE(edited.waiterId, 2);
        QCOMPARE(edited.guestCount, 3);
        QCOMPARE(edited.notes, QStringLiteral("window"));
        QCOMPARE(edited.submitAction, QStringLiteral("send_to_kitchen"));
        QCOMPARE(edited.items.at(0).productId, 12);
        QCOMPARE(edited.revision, 2);
        QCOMPARE(answer.body, dumpJson(edited.toWireJson()));
        QCOMPARE(*readDeviceFile(EdgePaths::orderFile(kOrderA)), dumpJson(edited.toJson()));

        answer = edge.call("PUT", path, "{\"table_id\":6,\"items\":[{\"product_id\":12,\"qty\":1}]}");
        QCOMPARE(answer.status, 409);
        QCOMPARE(answer.body, "{\"error\":\"table_has_active_order\",\"table_id\":6,\"uuid\":" "\"" + kOrderB.toLatin1() + "\"}");
        answer = edge.call("PUT", path, "{\"table_id\":7,\"waiter_id\":9,\"items\":[{\"product_id\":12,\"qty\":0}]}");
        QCOMPARE(answer.status, 422);
        QCOMPARE(answer.body, QByteArray("{\"error\":\"invalid\",\"field\":\"items.0.qty\",\"problem\":\"must be between 1 and 9999\"}"));
        QCOMPARE(edge.call("PUT", path, "not json").status, 400);
        answer = edge.call("PUT", path, "{\"table_id\":7,\"waiter_id\":9,\"items\":[{\"product_id\":12,\"qty\":3}]}");
        QCOMPARE(answer.status, 200);
        QCOMPARE(edge.store().find(kOrderA)->tableId, 7);
        QCOMPARE(edge.store().find(kOrderA)->waiterId, 9);
        QCOMPARE(edge.store().find(kOrderA)->revision, 3);

        // Queued, it is no longer the tablet's to edit; queueing twice changes nothing.
        answer = edge.call("POST", path + QStringLiteral("/queue"));
        QCOMPARE(answer.status, 200);
        QVERIFY(json(answer)["duplicate"] == Json(false));
        QVERIFY(json(answer)["state"] == Json("queued"));
        const EdgeOrder queued = *edge.store().find(kOrderA);
        QCOMPARE(queued.queuedAt, kOrdersNow);
        answer = edge.call("POST", path + QStringLiteral("/queue"));
        QVERIFY(json(answer)["duplicate"] == Json(true));
        QCOMPARE(*edge.store().find(kOrderA), queued);
        answer = edge.call("PUT", path, "{\"items\":[{\"product_id\":12,\"qty\":3}]}");
        QCOMPARE(answer.status, 409);
        QCOMPARE(answer.body, "{\"error\":\"order_not_editable\",\"state\":\"queued\",\"uuid\":" "\"" + kOrderA.toLatin1() + "\"}");
    }

    // Paths below /edge/v1/orders that name no route, and rounds.
    void paths_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QString a = kOrderA;
        QTest::newRow("only a slash") << QByteArray("GET") << "/edge/v1/orders/" << 404 << QByteArray("{\"error\":\"not_found\"}");
        QTest::newRow("PUT on the list") << QByteArray("PUT") << "/edge/v1/orders" << 404 << QByteArray("{\"error\":\"not_found\"}");
        QTest::newRow("three segments") << QByteArray("GET") << "/edge/v1/orders/" + a + "/rounds/x" << 404
                                        << QByteArray("{\"error\":\"not_found\"}");
        QTest::newRow("rounds of a stored order") << QByteArray("GET") << "/edge/v1/orders/" + a + "/rounds" << 404
                                                  << QByteArray("{\"error\":\"not_found\"}");
        QTest::newRow("rounds of an unknown order") << QByteArray("GET") << "/edge/v1/orders/" + kOrderC + "/rounds" << 404
                                                    << "{\"error\":\"unknown_order\",\"uuid\":" "\"" + kOrderC.toLatin1() + "\"}";
        QTest::newRow("an encoded uuid") << QByteArray("GET") << "/edge/v1/orders/%33" + a.mid(1) << 200 << QByteArray();
        QTest::newRow("DELETE") << QByteArray("DELETE") << "/edge/v1/orders/" + a << 404 << QByteArray("{\"error\":\"not_found\"}");
        QTest::newRow("word in capitals") << QByteArray("POST") << "/edge/v1/orders/" + a + "/QUEUE" << 404
                                          << QByteArray("{\"error\":\"not_found\"}");
    }
    void paths()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        test::TempAppData data;
        FakeCloud cloud;
        OrdersEdge edge(cloud);
        edge.put(kOrderA, EdgeOrderSyncState::local);
        const Answer answer = edge.call(method, path, method == "POST" ? dineIn(4) : QByteArray());
        QCOMPARE(answer.status, status);
        if (!body.isEmpty()) {
            QCOMPARE(answer.body, body);
        }
        QCOMPARE(edge.store().orders().size(), 1);
    }

    // A round waits for its parent to be confirmed when the edge holds the parent; it never
    // claims its table, and its type, guests and notes are its own.
    void rounds()
    {
        test::TempAppData data;
        FakeCloud cloud;
        OrdersEdge edge(cloud);
        edge.put(kOrderA, EdgeOrderSyncState::queued);
        const QByteArray body = "{\"uuid\":" "\"" + kOrderC.toLatin1()
            + "\",\"table_id\":4,\"type\":\"takeaway\",\"guest_count\":9,\"notes\":\"x\",\"placed_at\":\"2020-01-01T00:00:00Z\","
              "\"items\":[{\"product_id\":3,\"qty\":1}]}";
        Answer answer = edge.call("POST", QStringLiteral("/edge/v1/orders/%1/rounds").arg(kOrderA), body);
        QCOMPARE(answer.status, 409);
        QCOMPARE(answer.body, "{\"error\":\"parent_in_transit\",\"uuid\":" "\"" + kOrderA.toLatin1() + "\",\"state\":\"queued\"}");

        EdgeOrder confirmed = *edge.store().find(kOrderA);
        confirmed.state = EdgeOrderSyncState::confirmed;
        edge.store().save(confirmed);
        QCOMPARE(edge.call("POST", QStringLiteral("/edge/v1/orders/%1/rounds").arg(kOrderA), "{\"items\":[{\"product_id\":3,\"qty\":1}]}").body,
                 QByteArray("{\"error\":\"invalid\",\"field\":\"table_id\",\"problem\":\"must be a positive integer\"}"));
        QCOMPARE(edge.call("POST", QStringLiteral("/edge/v1/orders/%1/rounds").arg(kOrderA), "[]").status, 400);
        answer = edge.call("POST", QStringLiteral("/edge/v1/orders/%1/rounds").arg(kOrderA), body);
        QCOMPARE(answer.status, 201);
        QCOMPARE(answer.body, "{\"uuid\":" "\"" + kOrderC.toLatin1() + "\",\"branch_id\":5,\"parent_uuid\":" "\"" + kOrderA.toLatin1()
                                  + "\",\"type\":\"dine_in\",\"submit_action\":\"send_to_kitchen\",\"placed_at\":\"2026-12-15T12:00:00.000Z\","
                                    "\"items\":[{\"product_id\":3,\"qty\":1}],\"table_id\":4,\"state\":\"local\",\"revision\":1,\"attempts\":0,"
                                    "\"priced\":false,\"server_confirmed\":false,\"editable\":true,\"outstanding\":true}");
        QVERIFY(ordersLog().contains("edge: round " + kOrderC.toLatin1() + " for order " + kOrderA.toLatin1() + " accepted locally"));
        QVERIFY(json(edge.call("POST", QStringLiteral("/edge/v1/orders/%1/rounds").arg(kOrderA), body))["duplicate"] == Json(true));

        // A parent the edge does not hold passes as it is; the table stays with its order.
        answer = edge.call("POST", QStringLiteral("/edge/v1/orders/%1/rounds").arg(QStringLiteral("cloud-order-77")),
                           "{\"table_id\":4,\"items\":[{\"product_id\":3,\"qty\":1}]}");
        QCOMPARE(answer.status, 201);
        QVERIFY(json(answer)["parent_uuid"] == Json("cloud-order-77"));
        QCOMPARE(edge.store().activeOrderForTable(4)->uuid, kOrderA);
    }

    // A push now answers by what became of the order.
    void pushNow_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cloudStatus"); // 0: the cloud is not asked
        QTest::addColumn<QByteArray>("cloudBody");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error"); // the answer's "error"; empty: none
        QTest::newRow("confirmed by the cloud") << "local" << 201 << QByteArray("{\"body\":{\"order_id\":77,\"reference_no\":\"E-77\"}}")
                                                << 200 << "confirmed" << "";
        QTest::newRow("content refused") << "queued" << 422 << QByteArray("{\"message\":\"Unknown product\"}") << 200
                                         << "rejected" << "";
        QTest::newRow("rejected pushed again") << "rejected" << 201 << QByteArray("{\"body\":{\"order_id\":78}}") << 200
                                               << "confirmed" << "";
        QTest::newRow("edge refused") << "local" << 403 << QByteArray("{}") << 409 << "blocked" << "edge_blocked";
        QTest::newRow("cloud failed") << "local" << 500 << QByteArray("{}") << 503 << "queued" << "cloud_unavailable";
        QTest::newRow("redirect") << "local" << 302 << QByteArray("{}") << 503 << "queued" << "cloud_unavailable";
        QTest::newRow("already confirmed") << "confirmed" << 0 << QByteArray() << 200 << "confirmed" << "";
    }
    void pushNow()
    {
        QFETCH(QString, before);
        QFETCH(int, cloudStatus);
        QFETCH(QByteArray, cloudBody);
        QFETCH(int, status);
        QFETCH(QString, state);
        QFETCH(QString, error);
        test::TempAppData data;
        FakeCloud cloud;
        FakeAnswer answer = FakeAnswer::text(cloudStatus ? cloudStatus : 500, cloudBody, "application/json");
        if (cloudStatus == 302) {
            answer.withHeader("Location", cloud.baseUrl().toUtf8() + "/elsewhere");
        }
        cloud.on("POST", QStringLiteral("edge/orders"), answer);
        OrdersEdge edge(cloud);
        edge.put(kOrderA, parseEdgeOrderSyncState(before));
        const Answer pushed = edge.call("POST", QStringLiteral("/edge/v1/orders/%1/push").arg(kOrderA));
        QCOMPARE(pushed.status, status);
        const EdgeOrder order = *edge.store().find(kOrderA);
        QCOMPARE(edgeOrderSyncStateName(order.state), state);
        Json expected = order.toWireJson();
        if (before == QLatin1String("confirmed")) {
            expected["duplicate"] = true;
        }
        if (!error.isEmpty()) {
            expected["error"] = error.toStdString();
        }
        QCOMPARE(pushed.body, dumpJson(expected));
        QCOMPARE(cloud.requests().size(), std::size_t(cloudStatus ? 1 : 0));
        if (cloudStatus) {
            QCOMPARE(cloud.lastRequest().header("x-edge-token"), QByteArray("et"));
            QVERIFY(!cloud.lastRequest().hasHeader("authorization"));
        }
    }

    void pushWithoutEdgeCredential()
    {
        test::TempAppData data;
        FakeCloud cloud;
        OrdersEdge edge(cloud, false);
        edge.put(kOrderA, EdgeOrderSyncState::local);
        const Answer answer = edge.call("POST", QStringLiteral("/edge/v1/orders/%1/push").arg(kOrderA));
        QCOMPARE(answer.status, 409);
        QCOMPARE(answer.body, "{\"error\":\"no_edge_credential\",\"uuid\":" "\"" + kOrderA.toLatin1() + "\"}");
        QCOMPARE(edge.store().find(kOrderA)->state, EdgeOrderSyncState::local);
        QVERIFY(cloud.requests().empty());
    }

    // The whole road against the sample restaurant: a tablet places a dine-in order and a round,
    // they reach the sample cloud once and join its order list; an edge stopped mid-push sends
    // the same uuid after its restart and the cloud keeps one order.
    void sampleRestaurantRoad()
    {
        test::TempAppData data;
        test::SampleRestaurant restaurant;
        FakeCloud cloud;
        restaurant.serveOn(cloud);
        const QByteArray branchJson = test::SampleRestaurant::edgeBranchConfig(cloud, 1);
        QString uuid;
        {
            OrdersEdge edge(branchJson);
            Answer answer = edge.call("POST", QStringLiteral("/edge/v1/orders"), dineIn(1));
            QCOMPARE(answer.status, 201);
            uuid = jsonString(json(answer), "uuid");
            answer = edge.call("POST", QStringLiteral("/edge/v1/orders/%1/push").arg(uuid));
            QCOMPARE(answer.status, 200);
            const Json confirmed = json(answer);
            QVERIFY(confirmed["server_confirmed"] == Json(true));
            QVERIFY(confirmed["cloud_order_id"].is_number_integer());
            answer = edge.call("POST", QStringLiteral("/edge/v1/orders/%1/rounds").arg(uuid),
                               "{\"table_id\":1,\"items\":[{\"product_id\":2,\"qty\":1}]}");
            QCOMPARE(answer.status, 201);
            const QString round = jsonString(json(answer), "uuid");
            QCOMPARE(edge.call("POST", QStringLiteral("/edge/v1/orders/%1/queue").arg(round)).status, 200);
            QVERIFY(json(edge.call("POST", QStringLiteral("/edge/v1/queue/drain")))["confirmed"] == Json(1));
            QCOMPARE(edge.store().find(round)->cloudOrderId, confirmed["cloud_order_id"].get<qint64>());

            // A second order, whose answer is lost after the cloud took it, and the edge stops
            // with the order still marked as being pushed.
            answer = edge.call("POST", QStringLiteral("/edge/v1/orders"), dineIn(2));
            const QString second = jsonString(json(answer), "uuid");
            cloud.spoil("POST", test::wholePath(QStringLiteral("edge/orders")), test::LinkFault::dropAnswer, 3);
            edge.call("POST", QStringLiteral("/edge/v1/orders/%1/push").arg(second));
            QVERIFY(!cloud.requestsTo("POST", QStringLiteral("edge/orders")).empty());
            EdgeOrder stopped = *edge.store().find(second);
            stopped.state = EdgeOrderSyncState::pushing;
            edge.store().save(stopped);
            uuid = second;
        }
        OrdersEdge restarted(branchJson);
        const EdgeOrder requeued = *restarted.store().find(uuid);
        QCOMPARE(requeued.state, EdgeOrderSyncState::queued);
        QCOMPARE(requeued.lastError, QStringLiteral("interrupted before the outcome was known"));
        // (A dropped answer may meet the network layer's own resend: drain until one lands.)
        while (json(restarted.call("POST", QStringLiteral("/edge/v1/queue/drain")))["confirmed"] != Json(1)) {
            QVERIFY(restarted.store().find(uuid)->attempts < 6);
        }

        // The sample's active orders list both, each once.
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(cloud.tenantUrlTemplate().replace(QStringLiteral("{tenant}"), QStringLiteral("demo"))
                                     + QStringLiteral("/orders/active?branch_id=1&per_page=100")));
        request.setRawHeader("Authorization", "Bearer " + test::SampleRestaurant::tokenFor(QStringLiteral("manager")).toUtf8());
        QNetworkReply *reply = manager.get(request);
        QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 120'000)); // a budget for a failure only
        const Json active = parseJson(reply->readAll()).value_or(Json());
        reply->deleteLater();
        const Json listed = active.value("body", Json::object());
        int mine = 0;
        for (const Json &order : jsonMaps(jsonFind(listed, "data"))) {
            const qint64 id = jsonWhole(order.value("id", Json())).value_or(0);
            if (id == restarted.store().find(uuid)->cloudOrderId) {
                ++mine;
            }
        }
        QCOMPARE(mine, 1);
    }
};

CORVANE_TEST_MAIN(TestEdgeOrders, QGuiApplication)
#include "test_edge_orders.moc"
