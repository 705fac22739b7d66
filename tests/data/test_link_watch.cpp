/*
 * Tests the judgement whether the machine has a way out to a network, and the watcher that reports
 * when that judgement changes. The judgement needs a default route, IPv4 or IPv6, over an
 * interface that is up and running and is not loopback. FakeLinkReader supplies route tables and
 * interface flags as the tests set them, so the cases do not depend on the machine, apart from the
 * last test, which uses the system's reader.
 */
#include "data/sync/link_watch.h"
#include "support/test_main.h"

#include <QSignalSpy>
#include <QTest>

#include <map>

#include <net/if.h>

using namespace corvane;

namespace {

// Lines as the kernel writes them (taken from a machine with an IPv4 and an IPv6 default route).
const QByteArray kIpv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Destination and mask are both zero, which makes this a default route; flags 0003 are up (1) plus
// gateway (2).
const QByteArray kIpv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
const QByteArray kIpv4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const QByteArray kIpv4DefaultWlan = "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
// "ip route add unreachable default": a reject route with no interface.
const QByteArray kIpv4Unreachable = "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n";
const QByteArray kIpv4DefaultLo = "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
// Half of a VPN's split default (0.0.0.0/1): not a default route.
const QByteArray kIpv4HalfDefault = "tun0\t00000000\t00000000\t0001\t0\t0\t0\t00000080\t0\t0\t0\n";

// The second field is the prefix length in hex: 40 is 64 bits, so this is a subnet route.
const QByteArray kIpv6Prefix = "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 "
                               "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n";
// Prefix length 00 makes this the default route. The null entry below has the same destination and
// length, and differs by its reject flag (200) and by naming lo.
const QByteArray kIpv6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
// The kernel's null entry, listed on every machine.
const QByteArray kIpv6Null = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                             "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";

// IFF_UP is the administrator's switch, IFF_RUNNING tells that the link is operational; a usable
// route needs both.
constexpr unsigned kRunning = IFF_UP | IFF_RUNNING | IFF_BROADCAST | IFF_MULTICAST;
// Up, but the cable is out (no carrier).
constexpr unsigned kNoCarrier = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;
constexpr unsigned kDown = IFF_BROADCAST | IFF_MULTICAST;
constexpr unsigned kLoopback = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;

// Serves whatever its public fields hold at the time of the call, so a test can change the machine
// between two rechecks. As constructed it describes one with loopback alone and no route, which is
// judged as not connected.
class FakeLinkReader : public LinkReader {
public:
    QByteArray ipv4Routes() const override { return ipv4; }
    QByteArray ipv6Routes() const override { return ipv6; }
    std::optional<unsigned> interfaceFlags(const QByteArray &name) const override
    {
        const auto found = flags.find(name);
        return found == flags.end() ? std::nullopt : std::optional<unsigned>(found->second);
    }

    QByteArray ipv4 = kIpv4Header;
    QByteArray ipv6 = kIpv6Null;
    std::map<QByteArray, unsigned> flags {{"lo", kLoopback}};
};

using Flags = std::map<QByteArray, unsigned>;

} // namespace

class TestLinkWatch : public QObject {
    Q_OBJECT

private slots:
    void judgement_data()
    {
        QTest::addColumn<QByteArray>("ipv4");
        QTest::addColumn<QByteArray>("ipv6");
        QTest::addColumn<Flags>("flags");
        QTest::addColumn<bool>("connected");

        const Flags ethUp {{"lo", kLoopback}, {"eth0", kRunning}};
        QTest::newRow("IPv4 default over a running interface")
            << kIpv4Header + kIpv4Default + kIpv4Subnet << kIpv6Null << ethUp << true;
        QTest::newRow("IPv6 default only") << kIpv4Header << kIpv6Prefix + kIpv6Default + kIpv6Null << ethUp << true;
        QTest::newRow("a subnet route but no default")
            << kIpv4Header + kIpv4Subnet << kIpv6Prefix + kIpv6Null << ethUp << false;
        QTest::newRow("default over an interface without carrier")
            << kIpv4Header + kIpv4Default << kIpv6Default << Flags {{"eth0", kNoCarrier}} << false;
        QTest::newRow("default over an interface set down")
            << kIpv4Header + kIpv4Default << kIpv6Default << Flags {{"eth0", kDown}} << false;
        QTest::newRow("default over an interface that is gone")
            << kIpv4Header + kIpv4Default << kIpv6Default << Flags {} << false;
        QTest::newRow("unreachable default and the null entry")
            << kIpv4Header + kIpv4Unreachable << kIpv6Null << ethUp << false;
        QTest::newRow("default over loopback") << kIpv4Header + kIpv4DefaultLo << kIpv6Null << ethUp << false;
        QTest::newRow("half of a split default") << kIpv4Header + kIpv4HalfDefault << kIpv6Null
                                                 << Flags {{"tun0", IFF_UP | IFF_RUNNING | IFF_POINTOPOINT}} << false;
        // The unusable wlan0 route is listed first, so the search has to go on past it.
        QTest::newRow("second default over the running interface")
            << kIpv4Header + kIpv4DefaultWlan + kIpv4Default << kIpv6Null
            << Flags {{"wlan0", kNoCarrier}, {"eth0", kRunning}} << true;
        QTest::newRow("tables unreadable") << QByteArray() << QByteArray() << ethUp << false;
    }

    void judgement()
    {
        QFETCH(QByteArray, ipv4);
        QFETCH(QByteArray, ipv6);
        // QFETCH is a macro, and the comma in the map's full type would split its argument; the
        // alias Flags avoids that.
        QFETCH(Flags, flags);
        QFETCH(bool, connected);
        FakeLinkReader reader;
        reader.ipv4 = ipv4;
        reader.ipv6 = ipv6;
        reader.flags = flags;
        QCOMPARE(linkConnected(reader), connected);
    }

    // The first report at start, then one for each change of the judgement and none otherwise.
    void reportsFollowTheSource()
    {
        // Kept here as well as in the watch, so the test can change what the next recheck() reads.
        auto reader = std::make_shared<FakeLinkReader>();
        LinkWatch watch(reader, LinkWatch::Wake::Manual);
        QSignalSpy reports(&watch, &ConnectivityWatcher::changed);

        watch.recheck();
        QCOMPARE(reports.size(), 0); // not started yet

        watch.start();
        QCOMPARE(reports.size(), 1);
        // takeFirst() also empties the spy, so the sizes below count new reports only.
        QCOMPARE(reports.takeFirst().at(0).toBool(), false);

        reader->flags["eth0"] = kRunning;
        watch.recheck();
        QCOMPARE(reports.size(), 0); // an interface came up, still no route

        reader->ipv4 = kIpv4Header + kIpv4Default;
        watch.recheck();
        watch.recheck();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.takeFirst().at(0).toBool(), true);

        reader->ipv6 = kIpv6Default + kIpv6Null;
        watch.recheck();
        QCOMPARE(reports.size(), 0); // a second way out changes nothing

        reader->flags["eth0"] = kNoCarrier;
        watch.recheck();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.takeFirst().at(0).toBool(), false);

        // The route was there all along; the carrier alone brings the answer back.
        reader->flags["eth0"] = kRunning;
        watch.recheck();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.takeFirst().at(0).toBool(), true);
    }

    // The machine's own reader, on what every machine has: loopback and the tables' layout.
    void systemReaderReadsTheMachine()
    {
        const std::shared_ptr<const LinkReader> reader = makeSystemLinkReader();
        const std::optional<unsigned> lo = reader->interfaceFlags("lo");
        QVERIFY(lo);
        QVERIFY(*lo & IFF_LOOPBACK);
        QVERIFY(!reader->interfaceFlags("no-such-if0"));
        QVERIFY(reader->ipv4Routes().startsWith("Iface"));
    }
};

CORVANE_TEST_MAIN(TestLinkWatch, QCoreApplication)
#include "test_link_watch.moc"
