// The incoming call's speed, offscreen at 1366x768: from the first byte of a companion's POST to
// the call relay on loopback until the incoming-call card's phone is painted over the window,
// a new call each run, dismissed in between (the card is built afresh every time). Prints the
// median and p99 in milliseconds. Target: under 300 ms.
//
// Then the time to guess the PIN: an attacker who knows the relay's rules sends its guesses over
// real connections from 254 loopback addresses (a whole /24), one after another, as fast as the
// relay answers, and waits out each pause exactly; the relay's clock is simulated, so the run
// takes seconds. The PIN is the 4500th guess, half of the 9000 possible: the expected time.
// Target: over a working day (8 h).

#include "bench_figures.h"
#include "core/clock.h"
#include "data/calls/call_relay_server.h"
#include "data/calls/incoming_call.h"
#include "data/remote/api_client.h"
#include "support/temp_app_data.h"
#include "ui/calls/incoming_call_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstdio>
#include <memory>
#include <optional>

using namespace corvane;

namespace {

constexpr int kRuns = 60;
constexpr double kTargetMs = 300.0;
constexpr const char *kPin = "2468";

// Notes when the card's phone is painted.
class PaintWatch : public QObject {
public:
    QElapsedTimer *clock = nullptr;
    std::optional<qint64> paintedNs;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !paintedNs && watched->objectName() == QLatin1String("incoming_call_phone")) {
            paintedNs = clock->nsecsElapsed();
        }
        return false;
    }
};

// One call from `from`; the answer's status, 0 without one. The relay answers on this thread,
// so the wait runs the event loop.
int post(quint16 port, const QHostAddress &from, const QByteArray &pin)
{
    const QByteArray body = QByteArray(R"({"phone":"0500000000","pin":")") + pin + R"("})";
    QTcpSocket socket;
    QByteArray raw;
    bool closed = false;
    socket.bind(from);
    QObject::connect(&socket, &QTcpSocket::connected, [&]() {
        socket.write("POST /incoming-call HTTP/1.1\r\nHost: till\r\nContent-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() { raw += socket.readAll(); });
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::disconnected, [&]() { closed = true; loop.quit(); });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError) { closed = true; loop.quit(); });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!closed) {
        loop.exec();
    }
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    return raw.split(' ').value(1).toInt();
}

// Simulated milliseconds an attacker with 254 addresses needs to find the PIN placed at the
// guess `rank` (1-based), or -1 when the relay does not answer.
double timeToGuess(quint16 port, int rank, qint64 perGuessMs)
{
    qint64 now = 1'800'000'000'000;
    const qint64 start = now;
    Clock::setForTesting([&now]() { return QDateTime::fromMSecsSinceEpoch(now, Qt::UTC); });
    const int secret = 1000 + rank - 1;
    int spentInPeriod = 0;
    qint64 periodStart = now;
    qint64 freeAt[255] = {};
    int wrongOf[255] = {};
    int next = 1;
    for (int guess = 1000; guess <= 9999; ++guess) {
        if (spentInPeriod == CallRelayServer::kMaxWrongPinsOverall) {
            now = std::max(now, periodStart + CallRelayServer::kOverallPeriodMs);
            spentInPeriod = 0;
        }
        // The next address that is not locked out (round robin over the /24).
        int address = next;
        for (int tried = 0; tried < 254 && freeAt[address] > now; ++tried) {
            address = address % 254 + 1;
        }
        if (freeAt[address] > now) {
            now = freeAt[address];
        }
        next = address % 254 + 1;
        if (spentInPeriod == 0) {
            periodStart = now;
        }
        const int status = post(port, QHostAddress(QStringLiteral("127.0.0.%1").arg(address)), QByteArray::number(guess));
        if (status == 200) {
            Clock::setForTesting({});
            return guess == secret ? double(now - start) : -1.0;
        }
        if (status != 403) {
            Clock::setForTesting({});
            return -1.0;
        }
        ++spentInPeriod;
        if (++wrongOf[address] == CallRelayServer::kMaxWrongPins) {
            wrongOf[address] = 0;
            freeAt[address] = now + CallRelayServer::kLockoutMs;
        }
        now += perGuessMs;
    }
    Clock::setForTesting({});
    return -1.0;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::AnyIPv4, 0);
    return probe.serverPort();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = bench::argValue(app.arguments(), QStringLiteral("--runs"), kRuns);
    test::TempAppData data;
    const quint16 port = freePort();
    data.write(QStringLiteral("corvane_call_relay.json"),
               QByteArray(R"({"port":)") + QByteArray::number(port) + R"(,"pin":")" + kPin + R"("})");

    auto container = std::make_unique<ProviderContainer>();
    container->notifier(authTokenProvider).set(QStringLiteral("token"));
    if (!container->read(callRelayProvider)->isRunning()) {
        std::fprintf(stderr, "the relay did not start on port %u\n", port);
        return 1;
    }
    QWidget window;
    window.resize(1366, 768);
    new IncomingCallOverlay(*container, &window);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    PaintWatch watch;
    watch.clock = &clock;
    app.installEventFilter(&watch);

    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const QByteArray body = QByteArray(R"({"phone":"05000)") + QByteArray::number(10000 + i) + R"(","source":"sim","pin":")"
                                + kPin + R"("})";
        const QByteArray request = "POST /incoming-call HTTP/1.1\r\nHost: till\r\nContent-Type: application/json\r\n"
                                   "Content-Length: "
                                   + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000)) {
            std::fprintf(stderr, "no connection to the relay\n");
            return 1;
        }
        watch.paintedNs.reset();
        const qint64 start = clock.nsecsElapsed();
        socket.write(request);
        socket.flush();
        if (!QTest::qWaitFor([&]() { return watch.paintedNs.has_value(); }, 5000)) {
            std::fprintf(stderr, "the card was not painted (run %d)\n", i);
            return 1;
        }
        ms.push_back(double(*watch.paintedNs - start) / 1e6);
        container->notifier(incomingCallProvider).clear();
        QTest::qWait(30);
    }
    const double median = bench::percentile(ms, 0.5);
    const double p99 = bench::percentile(ms, 0.99);
    std::printf("%-40s median %8.3f ms   p99 %8.3f ms   (%zu runs)\n", "POST to painted incoming-call card", median, p99,
                ms.size());
    std::printf("target: under %.0f ms: %s\n", kTargetMs, p99 < kTargetMs ? "met" : "MISSED");
    app.removeEventFilter(&watch);
    container.reset();

    // The guessing run, on a relay of its own with the PIN at the median guess.
    constexpr int kMedianRank = 4500;
    constexpr qint64 kPerGuessMs = 5; // a fast LAN round trip
    constexpr double kWorkingDayHours = 8.0;
    const quint16 guessPort = freePort();
    data.write(QStringLiteral("corvane_call_relay.json"), QByteArray(R"({"port":)") + QByteArray::number(guessPort)
                                                              + R"(,"pin":")" + QByteArray::number(1000 + kMedianRank - 1)
                                                              + R"("})");
    auto guessing = std::make_unique<ProviderContainer>();
    guessing->notifier(authTokenProvider).set(QStringLiteral("token"));
    if (!guessing->read(callRelayProvider)->isRunning()) {
        std::fprintf(stderr, "the guessing relay did not start on port %u\n", guessPort);
        return 1;
    }
    const double guessMs = timeToGuess(guessPort, kMedianRank, kPerGuessMs);
    if (guessMs < 0) {
        std::fprintf(stderr, "the guessing run did not find the PIN as expected\n");
        return 1;
    }
    const double hours = guessMs / 3'600'000.0;
    std::printf("%-40s %8.1f h (4500 of 9000 PINs, 254 addresses; the whole space: about %.1f h)\n",
                "expected time to guess the relay's PIN", hours, hours * 2);
    std::printf("target: over %.0f h: %s\n", kWorkingDayHours, hours > kWorkingDayHours ? "met" : "MISSED");
    guessing.reset();
    return 0;
}
