// The incoming call's speed, offscreen at 1366x768: from the first byte of a companion's POST to
// the call relay on loopback until the incoming-call card's phone is painted over the window,
// a new call each run, dismissed in between (the card is built afresh every time). Prints the
// median and p99 in milliseconds. Target: under 300 ms.

#include "bench_figures.h"
#include "data/calls/call_relay_server.h"
#include "data/calls/incoming_call.h"
#include "data/remote/api_client.h"
#include "support/temp_app_data.h"
#include "ui/calls/incoming_call_screen.h"

#include <QApplication>
#include <QElapsedTimer>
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
    return 0;
}
