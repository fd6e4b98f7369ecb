// The network monitor on a scripted path and the fake clock, and the
// routing-table reading on fixture tables.

#include "service/network_monitor.h"

#include "core/testing/fake_clock.h"
#include "core/testing/log_capture.h"
#include "platform/network_path.h"
#include "service/testing/scripted_network_path.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quillborn::testing {
namespace network_monitor_test {

using namespace std::chrono_literals;

// Runs the event loop for a few rounds so that work woken by an advance of the clock is done
// before the checks. Five is a fixed bound, not a wait for a condition.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

TEST(NetworkMonitorTest, ReportsEachChangeOnceFromWhicheverSourceSeesItFirst) {
    log::LogCapture logs;
    FakeClock clock;
    ScriptedNetworkPath path;
    NetworkMonitor monitor(path, clock);
    QList<bool> reported;
    monitor.start([&](bool connected) {
        EXPECT_EQ(monitor.isConnected(), connected);  // the handler sees the new value
        reported << connected;
    });
    EXPECT_TRUE(monitor.isConnected());
    EXPECT_EQ(path.starts, 1);

    path.set(true);  // repeats the stored value
    EXPECT_TRUE(reported.isEmpty());
    path.set(false);
    EXPECT_EQ(reported, QList<bool>{false});
    EXPECT_TRUE(logs.contains(QStringLiteral("Network status changed: disconnected (source: pathUpdateHandler)")));

    path.set(true, false);  // the platform misses this one
    // One second short of the poll interval, so nothing may be reported yet. The next second ends
    // the sleep, and the poll finds the path satisfied while the flag still says disconnected.
    clock.advance(29s);
    settle();
    EXPECT_EQ(reported, QList<bool>{false});
    clock.advance(1s);
    settle();
    EXPECT_EQ(reported, (QList<bool>{false, true}));
    EXPECT_TRUE(logs.contains(QStringLiteral("Network status changed: connected (source: poll)")));

    monitor.stop();
    EXPECT_EQ(clock.sleeperCount(), 0u);  // an idle monitor keeps no timer after stop
    // Gives both sources a chance after stop(): a notification, and time for two polls. The flag
    // must keep its last value, true, though the path is now down.
    path.set(false);
    clock.advance(60s);
    settle();
    EXPECT_EQ(reported.size(), 2);
    EXPECT_TRUE(monitor.isConnected());
}

TEST(NetworkMonitorTest, PollsNoFasterThanEveryThirtySeconds) {
    FakeClock clock;
    ScriptedNetworkPath path;
    NetworkMonitor monitor(path, clock);
    monitor.start([](bool) {});
    ASSERT_TRUE(clock.nextDeadline().has_value());
    EXPECT_EQ(*clock.nextDeadline() - clock.monotonic(), 30s);
    EXPECT_EQ(clock.sleeperCount(), 1u);
}

// Writes small proc and sys trees into a temporary directory and reads them through
// RoutingTablePath. A second write() to the same name replaces the content, since WriteOnly
// truncates.
class RoutingTableTest : public ::testing::Test {
protected:
    void write(const QString& relative, const QByteArray& content) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    platform::RoutingTablePath table() { return platform::RoutingTablePath(dir.filePath("proc"), dir.filePath("sys")); }

    QTemporaryDir dir;
};

const QByteArray kRouteHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST_F(RoutingTableTest, DefaultRouteThroughAnInterfaceThatIsUp) {
    // Destination and mask are both zero, which makes this row a default route.
    write("proc/net/route", kRouteHeader + "eth0\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    write("sys/class/net/eth0/flags", "0x1003\n");
    EXPECT_TRUE(table().isSatisfied());
    // The route row stays as it was, so this answer must come from the interface's own flags.
    write("sys/class/net/eth0/flags", "0x1002\n");  // down
    EXPECT_FALSE(table().isSatisfied());
}

TEST_F(RoutingTableTest, NoDefaultRouteOrOnlyLoopbackIsNotConnected) {
    // Each row falls short in one way: eth0 is up but its route covers a single network, while lo
    // has the default route but is the loopback interface.
    write("proc/net/route", kRouteHeader + "eth0\t0000000A\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n"
                                + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    write("sys/class/net/eth0/flags", "0x1003\n");
    write("sys/class/net/lo/flags", "0x9\n");
    EXPECT_FALSE(table().isSatisfied());
}

TEST_F(RoutingTableTest, IPv6DefaultRouteCountsAndRejectRoutesDoNot) {
    const QByteArray zeros(32, '0');
    // No IPv4 table is written in this test, so the IPv6 table must be enough by itself. The
    // interface stays up throughout; the route row alone changes the answer.
    write("proc/net/ipv6_route",
          zeros + " 00 " + zeros + " 00 " + zeros + " 00000400 00000001 00000000 00200200 wlan0\n");
    write("sys/class/net/wlan0/flags", "0x1003\n");
    EXPECT_FALSE(table().isSatisfied());  // RTF_REJECT
    write("proc/net/ipv6_route",
          zeros + " 00 " + zeros + " 00 fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wlan0\n");
    EXPECT_TRUE(table().isSatisfied());
}

}  // namespace network_monitor_test
}  // namespace quillborn::testing
