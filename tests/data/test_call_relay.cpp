// The call relay against real connections: its routes and answers, the settings file, the PIN
// lockout, the body cap, starting and stopping with the sign-in token, and the caller match.

#include "core/clock.h"
#include "data/calls/call_relay_server.h"
#include "data/calls/call_relay_store.h"
#include "data/calls/incoming_call.h"
#include "data/remote/api_client.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace corvane;

namespace {

// init() writes this PIN into the settings file, while the request bodies below spell out 4321 by
// hand, so the two have to change together.
constexpr const char *kPin = "4321";

// status stays 0 and head and body stay empty when no full header block came back. closedByServer
// is also set when the connection could not be made; connected tells the two apart.
struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closedByServer = false;
    bool connected = false;
};

// Writes `request` on a new connection from `from` and reads until the relay closes it.
RawAnswer exchange(quint16 port, const QByteArray &request, const QHostAddress &from = QHostAddress::LocalHost)
{
    // Declared first and so destroyed last, after result and raw, which its signal handlers write
    // to; the disconnect further down depends on that.
    QTcpSocket socket;
    RawAnswer result;
    QByteArray raw;
    socket.bind(from);
    QObject::connect(&socket, &QTcpSocket::connected, [&]() {
        result.connected = true;
        socket.write(request);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { raw += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&]() { result.closedByServer = true; });
    // A close by the peer is left to the disconnected signal that follows it. Other errors, such
    // as a refused connection, may bring no such signal and have to end the wait here.
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError) {
            result.closedByServer = true;
        }
    });
    socket.connectToHost(QHostAddress::LocalHost, port);
    (void)test::waitFor([&]() { return result.closedByServer; });
    // The socket's destructor can still emit signals, and by then result and raw are gone.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    // The head ends at the first blank line, and the 4 skips its CR LF CR LF. From "HTTP/1.1 200
    // OK" the second word, 200, becomes the status; a missing word reads as 0.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end >= 0) {
        result.head = raw.left(end);
        result.body = raw.mid(end + 4);
        result.status = result.head.split(' ').value(1).toInt();
    }
    return result;
}

// The request does not ask for the connection to be closed, and HTTP/1.1 keeps it open by default,
// so a close seen by exchange() is the relay's own decision.
QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                   const QByteArray &extraHeaders = {})
{
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: till\r\n" + extraHeaders;
    // A POST states its length even without a body, as Content-Length: 0, so that the "empty body"
    // row tests an empty body and not a missing length.
    if (!body.isEmpty() || method == "POST") {
        bytes += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
                 + "\r\n";
    }
    return bytes + "\r\n" + body;
}

QByteArray postCall(const QByteArray &body)
{
    return request("POST", "/incoming-call", body);
}

// Names compare without regard to case, and trimming drops the CR left by splitting at LF. The
// status line has no colon and is passed over. The first match wins; an absent header and an empty
// one both give an empty result.
QByteArray headerOf(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

// Listening on port 0 lets the system pick a free port. The probe gives it up on return, so that
// the relay can bind it afterwards.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

} // namespace

// QTest runs init() and cleanup() around every test and every data row, so each starts with a new
// app data folder, port and provider container. Tests move time by changing nowMs, which the
// replaced clock reads; it carries over from test to test, so only differences between times
// count.
class TestCallRelay : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempAppData> data;
    std::unique_ptr<ProviderContainer> c;
    quint16 port = 0;
    qint64 nowMs = 1'800'000'000'000;

    // settingsFile() reads the same file name back, so a new name has to be changed there too.
    void writeSettings(const QByteArray &content) { data->write(QStringLiteral("corvane_call_relay.json"), content); }

    // The read is made for its effect: it brings the relay into being. After that the relay
    // follows the token by itself, which the sign-out tests rely on when they only clear and set
    // it.
    void signIn()
    {
        c->notifier(authTokenProvider).set(QStringLiteral("token"));
        c->read(callRelayProvider);
    }
    // Refers to the container's live state, which the next call can replace; copy what has to
    // outlast another exchange(), as the serial is copied below.
    const std::optional<IncomingCall> &pending() const { return c->notifier(incomingCallProvider).state(); }

private slots:
    // The order matters: the folder has to exist before the settings are written, and the settings
    // and the clock have to be in place before signIn() starts the relay.
    void init()
    {
        data = std::make_unique<test::TempAppData>();
        port = freePort();
        // With port 40000 the file reads {"port":40000,"pin":"4321"}.
        writeSettings(QByteArray(R"({"port":)") + QByteArray::number(port) + R"(,"pin":")" + kPin + R"("})");
        c = std::make_unique<ProviderContainer>();
        Clock::setForTesting([this]() { return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC); });
        signIn();
    }

    void cleanup()
    {
        // The container goes first, so the relay ends while its clock and its folder are still
        // there.
        c.reset();
        Clock::setForTesting({});
        data.reset();
    }

    // Every answer carries the open CORS header and no content type, and ends the connection.
    void routes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("takesCall");

        const QByteArray ok = R"({"ok":true})";
        const QByteArray badPin = R"({"ok":false,"error":"bad pin"})";
        const QByteArray ping = R"({"ok":true,"app":"corvane"})";
        QTest::newRow("ping") << request("GET", "/ping") << 200 << ping << false;
        // The query is left out when the path is compared; the two rows after this one show that
        // path and method otherwise have to fit exactly, with 404 even for a known path under the
        // wrong method.
        QTest::newRow("ping with a query") << request("GET", "/ping?x=1") << 200 << ping << false;
        QTest::newRow("ping with a trailing slash") << request("GET", "/ping/") << 404 << QByteArray() << false;
        QTest::newRow("ping posted") << request("POST", "/ping", "{}") << 404 << QByteArray() << false;
        QTest::newRow("call by GET") << request("GET", "/incoming-call") << 404 << QByteArray() << false;
        QTest::newRow("other path") << request("GET", "/other") << 404 << QByteArray() << false;
        // Dot segments are not resolved: this path would otherwise become /ping and answer 200.
        QTest::newRow("dot segment") << request("GET", "/x/../ping") << 404 << QByteArray() << false;
        QTest::newRow("call") << postCall(R"({"phone":"0501234567","source":"sim","pin":"4321"})") << 200 << ok << true;
        QTest::newRow("call with a query") << request("POST", "/incoming-call?v=2", R"({"pin":"4321"})") << 200 << ok
                                           << true;
        // A PIN sent as a JSON number counts as its digits, but the next row shows that a text PIN
        // is not trimmed before the comparison.
        QTest::newRow("PIN as a number") << postCall(R"({"pin":4321})") << 200 << ok << true;
        QTest::newRow("PIN with a blank") << postCall(R"({"pin":" 4321"})") << 403 << badPin << false;
        QTest::newRow("wrong PIN") << postCall(R"({"pin":"1234"})") << 403 << badPin << false;
        QTest::newRow("PIN absent") << postCall(R"({"phone":"1"})") << 403 << badPin << false;
        QTest::newRow("PIN null") << postCall(R"({"pin":null})") << 403 << badPin << false;
        QTest::newRow("PIN empty") << postCall(R"({"pin":""})") << 403 << badPin << false;
        // A body that cannot be read as a JSON object gives 400 with an empty answer, while a
        // readable one with a bad PIN gives 403 with an error text.
        QTest::newRow("not JSON") << postCall("pin=4321") << 400 << QByteArray() << false;
        QTest::newRow("not an object") << postCall(R"(["4321"])") << 400 << QByteArray() << false;
        // The byte 0xFF never occurs in UTF-8. The PIN is right, so the encoding alone causes the
        // refusal.
        QTest::newRow("not UTF-8") << postCall("{\"pin\":\"4321\",\"phone\":\"\xff\"}") << 400 << QByteArray() << false;
        QTest::newRow("empty body") << postCall("") << 400 << QByteArray() << false;
        // The phone alone fills the cap, and the JSON around it adds 25 bytes. The PIN is right
        // and the JSON is sound, so only the size can be the reason for the 400.
        QTest::newRow("body over the cap")
            << postCall(R"({"pin":"4321","phone":")" + QByteArray(CallRelayServer::kMaxBodyBytes, '1') + R"("})") << 400
            << QByteArray() << false;
    }

    void routes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, takesCall);

        const RawAnswer answer = exchange(port, bytes);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.body, body);
        QCOMPARE(headerOf(answer.head, "Access-Control-Allow-Origin"), QByteArray("*"));
        // Prints the whole head when the check fails, so the unexpected header can be seen.
        QVERIFY2(headerOf(answer.head, "Content-Type").isEmpty(), answer.head.constData());
        QVERIFY(answer.closedByServer);
        // init() ran for this row alone, so a pending call can only come from this request.
        QCOMPARE(pending().has_value(), takesCall);
    }

    void callCarriesTheCallerAndItsSource_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("source");
        // Blanks around the phone are dropped, those inside it are kept.
        QTest::newRow("sim") << QByteArray(R"({"pin":"4321","phone":"  +966 50 123 4567 ","source":"sim"})")
                             << "+966 50 123 4567" << "sim";
        QTest::newRow("whatsapp") << QByteArray(R"({"pin":"4321","phone":"Mona","source":"whatsapp"})") << "Mona"
                                  << "whatsapp";
        // The source compares with regard to case: "SIM" is not "sim" and becomes "unknown", as a
        // missing source does in the next row.
        QTest::newRow("other case") << QByteArray(R"({"pin":"4321","phone":"1","source":"SIM"})") << "1" << "unknown";
        // A right PIN is enough for a call: without a phone it is still stored, with an empty
        // text.
        QTest::newRow("no source, no phone") << QByteArray(R"({"pin":"4321"})") << "" << "unknown";
        QTest::newRow("phone as a number") << QByteArray(R"({"pin":"4321","phone":501234567})") << "501234567"
                                           << "unknown";
    }

    void callCarriesTheCallerAndItsSource()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, phone);
        QFETCH(QString, source);
        // exchange() returns after the connection has ended, and the call is stored by then, so
        // pending() needs no further wait.
        QCOMPARE(exchange(port, postCall(body)).status, 200);
        QVERIFY(pending());
        QCOMPARE(pending()->phone, phone);
        QCOMPARE(pending()->source, source);
        // No register engine yet: stored without a customer.
        QVERIFY(!pending()->customer);
    }

    void aNewerCallReplacesThePendingOne()
    {
        exchange(port, postCall(R"({"pin":"4321","phone":"111"})"));
        // Copied before the second call replaces the state that pending() refers to.
        const quint64 first = pending()->serial;
        exchange(port, postCall(R"({"pin":"4321","phone":"222"})"));
        QCOMPARE(pending()->phone, QStringLiteral("222"));
        // The card that acted on the first call leaves the newer one pending.
        c->notifier(incomingCallProvider).clearIf(first);
        QVERIFY(pending());
        // Given the serial of the call now pending, clearIf() does clear it, so the check above
        // held because the serials differed and not because clearing does nothing.
        c->notifier(incomingCallProvider).clearIf(pending()->serial);
        QVERIFY(!pending());
    }

    // Five wrong PINs from one address: its calls are refused uncompared for a minute; another
    // address is not held up.
    void wrongPinsLockTheAddressOut()
    {
        const QByteArray wrong = postCall(R"({"pin":"0000"})");
        const QByteArray right = postCall(R"({"pin":"4321"})");
        // A wrong PIN and a locked address both answer 403, so this loop alone cannot show the
        // lock; the right PIN sent after it does.
        for (int i = 0; i < CallRelayServer::kMaxWrongPins; ++i) {
            QCOMPARE(exchange(port, wrong).status, 403);
        }
        QCOMPARE(exchange(port, right).status, 403);
        QVERIFY(!pending());
        const RawAnswer elsewhere = exchange(port, right, QHostAddress(QStringLiteral("127.0.0.2")));
        // Checked before the status, so that a failed connection from the second address is not
        // taken for a refusal.
        QVERIFY(elsewhere.connected);
        QCOMPARE(elsewhere.status, 200);

        // The clock stood still during the wrong PINs, so the lock began at the old nowMs. It
        // holds one millisecond before kLockoutMs has passed and is gone exactly at kLockoutMs.
        // The right PIN refused in between does not lengthen it.
        nowMs += CallRelayServer::kLockoutMs - 1;
        QCOMPARE(exchange(port, right).status, 403);
        nowMs += 1;
        QCOMPARE(exchange(port, right).status, 200);
        // The count starts again: four wrong PINs leave the address open.
        for (int i = 0; i < CallRelayServer::kMaxWrongPins - 1; ++i) {
            QCOMPARE(exchange(port, wrong).status, 403);
        }
        QCOMPARE(exchange(port, right).status, 200);
    }

    // Wrong PINs spread over many addresses spend the whole relay's budget: every call is then
    // refused uncompared, from any address, until the period that began with the first wrong PIN
    // ends; guesses sent meanwhile do not stretch the pause.
    void wrongPinsFromManyAddressesPauseTheWholeRelay()
    {
        const QByteArray wrong = postCall(R"({"pin":"0000"})");
        const QByteArray right = postCall(R"({"pin":"4321"})");
        // Both loops below count upwards in the last octet and have to stay under 200, where the
        // addresses of the single checks begin.
        const auto address = [](int last) { return QHostAddress(QStringLiteral("127.0.1.%1").arg(last)); };
        const qint64 start = nowMs;
        for (int i = 0; i < CallRelayServer::kMaxWrongPinsOverall; ++i) {
            // One guess per address keeps the lock on single addresses out of play, so only the
            // shared count can fill up.
            QCOMPARE(exchange(port, wrong, address(10 + i)).status, 403);
            // Spreads the guesses a second apart, so that the first and the last have different
            // times. The period has to be longer than the loop, or it would end before the budget
            // is spent.
            nowMs += 1000;
        }
        // This address has sent nothing before, so its right PIN can only be refused by the shared
        // pause.
        QCOMPARE(exchange(port, right, address(200)).status, 403);
        QVERIFY(!pending());
        // Counted from start, the time of the first wrong PIN. Were the period counted from the
        // last one, the call at start + kOverallPeriodMs would still be refused.
        nowMs = start + CallRelayServer::kOverallPeriodMs - 1;
        // A guess during the pause; if it began a new period, the right PIN one millisecond later
        // would fail.
        QCOMPARE(exchange(port, wrong, address(201)).status, 403);
        QCOMPARE(exchange(port, right, address(202)).status, 403);
        nowMs += 1;
        QCOMPARE(exchange(port, right, address(202)).status, 200);
        QVERIFY(pending());

        // A new period: a few wrong PINs leave the relay open.
        for (int i = 0; i < CallRelayServer::kMaxWrongPinsOverall - 1; ++i) {
            QCOMPARE(exchange(port, wrong, address(50 + i)).status, 403);
        }
        QCOMPARE(exchange(port, right, address(203)).status, 200);
    }

    // The companion is known by the address its right PIN came from, the latest few of them
    // (the server then keeps its connections and queue places against strangers); a ping, a
    // wrong PIN, or a right one refused uncompared makes no address known, and a known address
    // meets the same PIN rules.
    void theCompanionIsKnownByItsRightPin()
    {
        const QByteArray wrong = postCall(R"({"pin":"0000"})");
        const QByteArray right = postCall(R"({"pin":"4321"})");
        const auto address = [](int last) { return QHostAddress(QStringLiteral("127.0.2.%1").arg(last)); };
        const auto relay = c->read(callRelayProvider);
        QCOMPARE(exchange(port, request("GET", "/ping"), address(1)).status, 200);
        QCOMPARE(exchange(port, wrong, address(2)).status, 403);
        QVERIFY(relay->knownCompanions().isEmpty());

        // The upper bound is included, so one address more than the limit becomes known: with a
        // limit of four these are 3 to 7, and 3 drops out as the oldest.
        for (int last = 3; last <= 3 + CallRelayServer::kKnownCompanions; ++last) {
            QCOMPARE(exchange(port, right, address(last)).status, 200);
        }
        QCOMPARE(exchange(port, right, address(5)).status, 200);
        // The newest comes first. After the loop the list is 7, 6, 5, 4; the repeated call moves 5
        // to the front without a second entry, giving 5, 7, 6, 4. The written list fits a limit of
        // four and has to change with kKnownCompanions.
        QCOMPARE(relay->knownCompanions(), (QList<QHostAddress>{address(5), address(7), address(6), address(4)}));

        // Locked out: its right PIN is refused uncompared and does not make it known.
        for (int i = 0; i < CallRelayServer::kMaxWrongPins; ++i) {
            QCOMPARE(exchange(port, wrong, address(9)).status, 403);
        }
        QCOMPARE(exchange(port, right, address(9)).status, 403);
        QVERIFY(!relay->knownCompanions().contains(address(9)));
        // A known address is locked out alike (in a new period of the relay's wrong PINs).
        nowMs += CallRelayServer::kOverallPeriodMs;
        // The clock step above matters: without it these guesses would add to the wrong PINs of
        // addresses 2 and 9, and the shared pause could cause the 403 in place of the lock on this
        // address.
        for (int i = 0; i < CallRelayServer::kMaxWrongPins; ++i) {
            QCOMPARE(exchange(port, wrong, address(5)).status, 403);
        }
        QCOMPARE(exchange(port, right, address(5)).status, 403);
    }

    void signOutStopsTheRelayAndSignInStartsItAgain()
    {
        QCOMPARE(exchange(port, request("GET", "/ping")).status, 200);
        c->notifier(authTokenProvider).clear();
        // Tests the connection and not the status: with the relay stopped nothing listens on the
        // port, so the connection itself is refused.
        QVERIFY(!exchange(port, request("GET", "/ping")).connected);
        c->notifier(authTokenProvider).set(QStringLiteral("again"));
        QCOMPARE(exchange(port, request("GET", "/ping")).status, 200);
    }

    void aTakenPortLeavesTheRelayOffUntilTheNextStart()
    {
        // The relay has to let go of the port before holder can take it.
        c->notifier(authTokenProvider).clear();
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, port));
        c->notifier(authTokenProvider).set(QStringLiteral("token"));
        // A failed start leaves a relay object that can still be asked, with isRunning() false.
        QVERIFY(!c->read(callRelayProvider)->isRunning());
        holder.close();
        // The token is cleared first so that setting it is a new sign-in, and with it a new start,
        // now that the port is free.
        c->notifier(authTokenProvider).clear();
        c->notifier(authTokenProvider).set(QStringLiteral("token"));
        QCOMPARE(exchange(port, request("GET", "/ping")).status, 200);
    }

    // A file the till cannot trust is made anew with the default port and a new PIN.
    void settingsFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<int>("port");           // 0: made anew
        QTest::addColumn<QString>("pin");
        QTest::newRow("missing") << QByteArray() << 0 << "";
        QTest::newRow("not JSON") << QByteArray("{port") << 0 << "";
        // The usable port 9000 is not kept either: one bad field has both made anew.
        QTest::newRow("PIN missing") << QByteArray(R"({"port":9000})") << 0 << "";
        QTest::newRow("PIN null") << QByteArray(R"({"port":9000,"pin":null})") << 0 << "";
        QTest::newRow("PIN empty") << QByteArray(R"({"port":9000,"pin":""})") << 0 << "";
        QTest::newRow("PIN not digits") << QByteArray(R"({"port":9000,"pin":"12a4"})") << 0 << "";
        QTest::newRow("PIN a list") << QByteArray(R"({"port":9000,"pin":[1]})") << 0 << "";
        // The port has to be a JSON number, while the last row shows that the PIN may be a number
        // or a text.
        QTest::newRow("port text") << QByteArray(R"({"port":"9000","pin":"1234"})") << 0 << "";
        // 70000 does not fit 16 bits; cut down to them it would pass as 4464, so the range has to
        // be checked before narrowing.
        QTest::newRow("port out of range") << QByteArray(R"({"port":70000,"pin":"1234"})") << 0 << "";
        QTest::newRow("kept") << QByteArray(R"({"port":9000,"pin":"1234"})") << 9000 << "1234";
        QTest::newRow("fraction cut, PIN a number") << QByteArray(R"({"port":9000.7,"pin":5678})") << 9000 << "5678";
    }

    void settingsFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, port);
        QFETCH(QString, pin);
        // init() has already written a settings file, which would otherwise stand in for the
        // "missing" row.
        QFile::remove(CallRelayStore::filePath());
        if (!content.isEmpty()) {
            writeSettings(content);
        }
        const CallRelayConfig config = CallRelayStore::loadOrCreate();
        if (port != 0) {
            QCOMPARE(config, (CallRelayConfig{quint16(port), pin}));
            return;
        }
        QCOMPARE(config.port, CallRelayStore::kDefaultPort);
        // Four digits from 1000 to 9999; without a leading zero the PIN stays the same when it is
        // written as a number.
        QVERIFY(QRegularExpression(QStringLiteral("^[1-9][0-9]{3}$")).match(config.pin).hasMatch());
        // Compares the exact text, so the order of the keys and the absence of blanks count too.
        QCOMPARE(QString::fromUtf8(data->read(QStringLiteral("corvane_call_relay.json"))),
                 QStringLiteral(R"({"port":8787,"pin":"%1"})").arg(config.pin));
        // The file holds the PIN as plain text, so neither the group nor other users may read it.
        QCOMPARE(QFile::permissions(CallRelayStore::filePath()) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        // A second load gives the same port and PIN, which shows that the new PIN was saved and is
        // not drawn again on every load.
        QCOMPARE(CallRelayStore::loadOrCreate(), config);
    }

    void matching_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<int>("id"); // 0: none
        // Both forms end in the same nine digits, 501234567, though one begins with 966 and the
        // other with 0.
        QTest::newRow("international form") << "+966 50 123 4567" << 1;
        QTest::newRow("national form") << "0501234567" << 1;
        // Customers 2 and 3 both end in 550001111. The earlier one in the list wins, even though
        // customer 3 has the very same full number.
        QTest::newRow("first of two with the same digits") << "966-55-000-1111" << 2;
        // These are the last eight digits of Sara's phone, yet too few to be compared as a number,
        // and no customer has them as a name.
        QTest::newRow("eight digits compare as a name") << "01234567" << 0;
        QTest::newRow("name up to case and blanks") << "  MONA ali " << 4;
        QTest::newRow("eight digits that are a name") << "12345678" << 5;
        // The phone of customer 1 in Arabic-Indic digits: they do not count as digits, so the text
        // finds neither a number nor a name.
        QTest::newRow("other scripts' digits left out") << "٠٥٠١٢٣٤٥٦٧" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("number unknown, no name") << "0599999999" << 0;
    }

    void matching()
    {
        QFETCH(QString, caller);
        QFETCH(int, id);
        const std::vector<Json> customers{
            Json{{"id", 1}, {"name", "Sara"}, {"phone", "0501234567"}},
            Json{{"id", 2}, {"name", "Omar"}, {"phone", "055 000 1111"}},
            Json{{"id", 3}, {"name", "Omar twin"}, {"phone", "+966550001111"}},
            Json{{"id", 4}, {"name", " Mona Ali"}, {"phone", "123"}},
            Json{{"id", 5}, {"name", "12345678"}},
        };
        const std::optional<Json> found = matchCallCustomer(customers, caller);
        // 0 stands for no match. An id that is not a whole number becomes -1, so it cannot pass
        // for "none".
        QCOMPARE(found ? int(jsonWhole((*found)["id"]).value_or(-1)) : 0, id);
    }
};

CORVANE_TEST_MAIN(TestCallRelay, QCoreApplication)
#include "test_call_relay.moc"
