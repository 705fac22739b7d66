// The customer display's feed: the event-stream decoder across chunks, the reconnect waits, the
// stream request on the wire (its own socket with keep-alive), and the promotions' shapes.

#include "core/diagnostics.h"
#include "data/display/customer_display_feed.h"
#include "support/await.h"
#include "support/fake_cloud.h"
#include "support/fake_display_cloud.h"
#include "support/fake_register_cloud.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QtTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Turns the snapshots into compact JSON text, so that rows can state what they expect as plain
// strings and a failure prints both sides.
QStringList texts(const std::vector<Json> &snapshots)
{
    QStringList out;
    for (const Json &s : snapshots) {
        out << QString::fromUtf8(dumpJson(s));
    }
    return out;
}

// A failed query leaves -1, which fails both the comparison with 1 and the checks for values above
// 0.
int socketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(fd, level, name, &value, &length);
    return value;
}

// Opens the file anew for every call, so it sees what has been logged up to then. No log path or
// no readable file gives an empty text.
QString logText()
{
    const std::optional<QString> path = Diagnostics::logPath();
    QFile file(path.value_or(QString()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The tests share no fixture: each builds the fake cloud and the feed it needs. Callbacks are set
// before watch() wherever the first snapshot or wait matters, since watch() starts the connection.
class TestCustomerDisplayFeed : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useAppNames(); }

    void decoder_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QStringList>("expected");
        // Only events of this name are delivered. The name line is repeated for every event,
        // because a name does not last beyond the blank line that ends its event.
        const QByteArray ev = "event: cart_snapshot\n";
        QTest::newRow("one event") << QByteArrayList{ev + "data: {\"a\":1}\n\n"} << QStringList{"{\"a\":1}"};
        // A JSON text cut over two data lines is put together before it is parsed; neither line is
        // valid JSON alone.
        QTest::newRow("data lines joined without a break")
            << QByteArrayList{ev + "data: {\"a\":\ndata:   1}\n\n"} << QStringList{"{\"a\":1}"};
        QTest::newRow("comment between event and data")
            << QByteArrayList{ev + ": keep-alive\ndata: {\"a\":1}\n\n"} << QStringList{"{\"a\":1}"};
        // The second event has no name of its own. If "other" or an earlier name were kept or a
        // missing name accepted, {"a":2} could slip in; only {"a":3} may come out.
        QTest::newRow("other event skipped; the next starts unnamed")
            << QByteArrayList{"event: other\ndata: {\"a\":1}\n\ndata: {\"a\":2}\n\n" + ev + "data: {\"a\":3}\n\n"}
            << QStringList{"{\"a\":3}"};
        // An array is valid JSON but not an object, and the second text does not parse. Both are
        // dropped without an exception, so the event after them still arrives.
        QTest::newRow("array and broken JSON skipped, stream goes on")
            << QByteArrayList{ev + "data: [1,2]\n\n" + ev + "data: {oops\n\n" + ev + "data: {\"a\":4}\n\n"}
            << QStringList{"{\"a\":4}"};
        // The data line is complete, but the blank line that closes the event is missing, so
        // nothing is delivered.
        QTest::newRow("unclosed event at the end dropped") << QByteArrayList{ev + "data: {\"a\":1}\n"} << QStringList{};
        QTest::newRow("CR and CR LF line ends")
            << QByteArrayList{"event: cart_snapshot\r\ndata: {\"a\":1}\r\n\r\nevent: cart_snapshot\rdata: {\"a\":2}\r\r"}
            << QStringList{"{\"a\":1}", "{\"a\":2}"};
        // The bytes C2 A0 are a no-break space and E2 80 83 an em space, which trimming ASCII
        // blanks alone would leave in the name.
        QTest::newRow("event name trimmed of Unicode blanks")
            << QByteArrayList{"event:\xC2\xA0 cart_snapshot\xE2\x80\x83\ndata: {\"a\":1}\n\n"} << QStringList{"{\"a\":1}"};
        QTest::newRow("lines split over reads")
            << QByteArrayList{"eve", "nt: cart_snap", "shot\nda", "ta: {\"a\"", ":1}\n", "\n"} << QStringList{"{\"a\":1}"};
        // A CR at the end of a read may be the first half of a CR LF. Were the LF that opens the
        // second read taken as a line end of its own, it would make a blank line, close the event
        // before its data and lose the name.
        QTest::newRow("CR LF split over reads is one line end")
            << QByteArrayList{"event: cart_snapshot\r", "\ndata: {\"a\":1}\r", "\n\r", "\n"} << QStringList{"{\"a\":1}"};
        // The reads break inside the first and the third two-byte letter, so bytes have to be held
        // back until a character is whole.
        QTest::newRow("character split over reads")
            << QByteArrayList{ev + "data: {\"n\":\"\xD8", "\xB4\xD8\xA7\xD9", "\x8A\"}\n\n"}
            << QStringList{QString::fromUtf8("{\"n\":\"\xD8\xB4\xD8\xA7\xD9\x8A\"}")};
    }

    void decoder()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QStringList, expected);
        // One decoder takes all chunks of a row, since half lines, half characters and the event
        // name have to survive from one feed() to the next.
        CartEventDecoder decoder;
        std::vector<Json> all;
        for (const QByteArray &chunk : chunks) {
            for (Json &s : decoder.feed(chunk)) {
                all.push_back(std::move(s));
            }
        }
        QCOMPARE(texts(all), expected);
    }

    void decoder_malformedUtf8FailsTheStream()
    {
        CartEventDecoder decoder;
        // C3 opens a two-byte character, but 28 cannot continue one. Unlike broken JSON, which
        // costs one event, this throws and ends the stream.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, decoder.feed("event: cart_snapshot\ndata: {\"n\":\"\xC3\x28\"}\n\n"));
    }

    void waitsGrowOnFailuresAndRestartAfterDelivery()
    {
        TempAppData data;
        Diagnostics::init();
        FakeCloud cloud;
        int streamCalls = 0;
        // The first two attempts are refused, the third delivers and ends, the rest are refused.
        cloud.onRegex("GET", QRegularExpression("^pos/customer/viewer/"), [&](const RecordedRequest &) {
            ++streamCalls;
            // The answer holds one whole event and then ends, so this attempt counts as a delivery
            // followed by a normal end.
            if (streamCalls == 3) {
                return FakeAnswer::text(200, "event: cart_snapshot\ndata: {\"items\":[]}\n\n", "text/event-stream");
            }
            return FakeAnswer::json(404, Json{{"message", "Not found"}});
        });
        CustomerDisplayFeed feed(cloud.baseUrl(), QStringLiteral("en"));
        // Shortens the feed's second so that the test does not wait for real; onWait still reports
        // whole seconds such as 4 and 8.
        feed.setSecondLength(1);
        QList<int> waits;
        int snapshots = 0;
        feed.onWait = [&](int seconds) { waits << seconds; };
        feed.onSnapshot = [&](const Json &) { ++snapshots; };
        feed.watch(QStringLiteral("c1"));
        // More waits may come in before the check runs, hence "at least" here and the cut to the
        // first ten below.
        QTRY_VERIFY(waits.size() >= 10);
        QCOMPARE(snapshots, 1);
        // Two refusals give 4 and 8. The delivery sets the count back and is followed by 2. The
        // refusals after it double from 4 again up to 32, and from then on the wait stays at 30.
        QCOMPARE(waits.mid(0, 10), (QList<int>{4, 8, 2, 4, 8, 16, 32, 30, 30, 30}));
        // Refusals and a normal end are not failures.
        QVERIFY(!logText().contains(QLatin1String("customer-display-stream")));
        Diagnostics::resetForTesting();
    }

    void unreachableCloudIsRecorded()
    {
        TempAppData data;
        Diagnostics::init();
        // Nothing listens on this port, so the connection is refused before any HTTP answer. The
        // waits grow as they do after a 404, but this failure is logged and a 404 is not.
        CustomerDisplayFeed feed(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closedPort()), QStringLiteral("en"));
        feed.setSecondLength(1);
        QList<int> waits;
        feed.onWait = [&](int seconds) { waits << seconds; };
        feed.watch(QStringLiteral("c1"));
        QTRY_VERIFY(waits.size() >= 2);
        QCOMPARE(waits.mid(0, 2), (QList<int>{4, 8}));
        QVERIFY(logText().contains(QLatin1String("customer-display-stream")));
        Diagnostics::resetForTesting();
    }

    // The cart id goes into the path as one encoded segment, on a socket of the feed's own whose
    // dead peer is noticed within about a minute; the request names nothing but the cart.
    void streamRequestOnTheWire()
    {
        FakeCloud cloud;
        FakeRegisterCloud carts(cloud);
        FakeDisplayCloud display(cloud, carts);
        // Left as they are, the slash, question mark and hash would split the path or end it, and
        // the percent sign would read as the start of an escape.
        const QString cartId = QStringLiteral("a/b c?d#e%");
        CustomerDisplayFeed feed(cloud.tenantUrlTemplate().replace(QLatin1String("{tenant}"), QLatin1String("demo")),
                                 QStringLiteral("ar"));
        std::vector<Json> got;
        feed.onSnapshot = [&](const Json &s) { got.push_back(s); };
        feed.watch(cartId);
        QTRY_COMPARE(got.size(), std::size_t(1));
        QVERIFY(got.front().contains("items")); // the cart of the path below (a cart does not name its id)

        const RecordedRequest &request = cloud.lastRequest();
        // The slash becomes %2F, the blank %20, the question mark %3F, the hash %23 and the
        // percent sign %25. The id is encoded exactly once: a second pass would turn %2F into
        // %252F.
        QCOMPARE(request.path, QByteArray("/demo/api/v1/pos/customer/viewer/a%2Fb%20c%3Fd%23e%25"));
        QCOMPARE(request.queryValue(QStringLiteral("locale")), QStringLiteral("ar"));
        QCOMPARE(request.header("accept").value_or(QByteArray()), QByteArray("text/event-stream"));
        QVERIFY(!request.hasHeader("authorization"));
        QVERIFY(!request.hasHeader("x-tenant"));

        auto *socket = feed.findChild<QTcpSocket *>(QStringLiteral("customer_display_stream"));
        QVERIFY(socket);
        // The descriptor is valid only while the socket is open, so the options are read while the
        // stream still runs.
        const int fd = int(socket->socketDescriptor());
        QCOMPARE(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        const int idle = socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE);
        const int interval = socketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL);
        const int probes = socketOption(fd, IPPROTO_TCP, TCP_KEEPCNT);
        QVERIFY(idle > 0 && interval > 0 && probes > 0);
        // A silent peer is given up after the idle time plus all unanswered probes: 30 s idle and
        // 3 probes 10 s apart would make 60 s. Switching keep-alive on is not enough, as Linux by
        // default waits two hours before the first probe.
        QVERIFY2(idle + interval * probes <= 75, qPrintable(QStringLiteral("dead peer noticed after %1 s")
                                                                .arg(idle + interval * probes)));
    }

    // A snapshot on connect, then one per change of the cart, across chunked writes.
    void followsTheCart()
    {
        FakeCloud cloud;
        FakeRegisterCloud carts(cloud);
        carts.addProduct(1, QStringLiteral("Tea"), 5);
        FakeDisplayCloud display(cloud, carts);
        CustomerDisplayFeed feed(cloud.baseUrl(), QStringLiteral("en"));
        std::vector<Json> got;
        feed.onSnapshot = [&](const Json &s) { got.push_back(s); };
        feed.watch(QStringLiteral("c1"));
        // The first snapshot has to be in before the cart changes; otherwise the item could
        // already be part of it and no second snapshot would be due.
        QTRY_COMPARE(got.size(), std::size_t(1));
        QVERIFY(got.back()["items"].empty());
        QNetworkAccessManager manager;
        QNetworkRequest add(QUrl(cloud.baseUrl() + QStringLiteral("/cart/c1/items")));
        add.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // Declared after the manager, so the reply is deleted before the manager that is its
        // parent. The event loop that QTRY_COMPARE runs carries both this request and the stream.
        std::unique_ptr<QNetworkReply> reply(manager.post(add, QByteArray("{\"product_id\":1,\"qty\":1}")));
        QTRY_COMPARE(got.size(), std::size_t(2));
        QCOMPARE(got.back()["items"].size(), std::size_t(1));

        // The cloud drops the stream: after a delivering connection the next one starts 2 s later
        // and begins with the cart again.
        QList<int> waits;
        feed.onWait = [&](int seconds) { waits << seconds; };
        // Set before the drop, so that the wait it causes already uses the short second.
        feed.setSecondLength(10);
        display.dropStreams();
        QTRY_COMPARE(got.size(), std::size_t(3));
        // Exactly one wait: the first attempt to reconnect succeeds.
        QCOMPARE(waits, QList<int>{2});
        QCOMPARE(got.back()["items"].size(), std::size_t(1));
    }

    void promotions_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected");
        // Entries that are not objects are left out, and the others keep their order.
        QTest::newRow("objects kept, a number dropped")
            << QByteArray(R"({"body":{"slides":[{"id":1},7,{"id":2}]}})") << 200 << QStringList{"{\"id\":1}", "{\"id\":2}"};
        // Slides are read only from inside "body". This row and the three after it give an empty
        // list and no error.
        QTest::newRow("no body") << QByteArray(R"({"slides":[{"id":1}]})") << 200 << QStringList{};
        QTest::newRow("body not an object") << QByteArray(R"({"body":[{"id":1}]})") << 200 << QStringList{};
        QTest::newRow("slides not a list") << QByteArray(R"({"body":{"slides":{"id":1}}})") << 200 << QStringList{};
        QTest::newRow("not JSON") << QByteArray("<html>portal</html>") << 200 << QStringList{};
        // The status is not looked at: a 500 with a well-formed body still yields its slides.
        QTest::newRow("another status is read too")
            << QByteArray(R"({"body":{"slides":[{"id":3}]}})") << 500 << QStringList{"{\"id\":3}"};
    }

    void promotions()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QStringList, expected);
        FakeCloud cloud;
        FakeRegisterCloud carts(cloud);
        FakeDisplayCloud display(cloud, carts);
        display.setPromotionsAnswer(FakeAnswer::text(status, answer, "application/json"));
        // The slash in the cart id has to arrive as %2F, as on the stream's path; the path check
        // below relies on it.
        const std::vector<Json> slides =
            await(fetchCustomerDisplayPromotions(cloud.baseUrl(), QStringLiteral("c/1"), QStringLiteral("en")));
        QCOMPARE(texts(slides), expected);
        QCOMPARE(cloud.lastRequest().path, QByteArray("/api/v1/pos/customer/viewer/c%2F1/promotions"));
        QCOMPARE(cloud.lastRequest().header("accept").value_or(QByteArray()), QByteArray("application/json"));
    }

    void noTenantMakesNoRequest()
    {
        // A missing tenant and an empty one both give an empty base address, and the calls below
        // show that an empty base makes neither the promotions nor the feed send a request.
        QVERIFY(customerDisplayApiBaseFor(std::nullopt).isEmpty());
        QVERIFY(customerDisplayApiBaseFor(QString()).isEmpty());
        QVERIFY(await(fetchCustomerDisplayPromotions(QString(), QStringLiteral("c1"), QStringLiteral("en"))).empty());
        CustomerDisplayFeed feed(QString(), QStringLiteral("en"));
        bool waited = false;
        feed.onWait = [&](int) { waited = true; };
        feed.watch(QStringLiteral("c1"));
        // Runs the event loop for a moment, so that an attempt to connect, or the wait after a
        // failed one, would have had time to show.
        QTest::qWait(50);
        QVERIFY(!waited);
        QVERIFY(!feed.findChild<QTcpSocket *>());
    }
};

// The sockets need an application object and its event loop, but no windows, so QCoreApplication
// is enough. The .moc include has to follow because the Q_OBJECT class is defined in this .cpp.
CORVANE_TEST_MAIN(TestCustomerDisplayFeed, QCoreApplication)
#include "test_customer_display_feed.moc"
