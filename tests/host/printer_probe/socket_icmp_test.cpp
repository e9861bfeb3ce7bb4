/*
 * Sends real ICMP echoes from inside a private network and checks the reply status and the time
 * taken. Writing ping_group_range decides which socket can be had: an open range permits the
 * unprivileged datagram kind, a closed one leaves the raw kind, which needs CAP_NET_RAW. Each test
 * enters the private network before it changes any such setting. Two tests also run the whole
 * printer check to see which text a failure turns into.
 */
#include "printer_probe/socket_icmp.h"

#include "printer_probe/printer_check.h"
#include "support/network_namespace.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace orvento::host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool writeProc(const char *path, const QByteArray &value)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(value) == value.size();
}

// The range runs from 0 to the highest group id the kernel takes here, so the process's group is
// inside it whatever it is.
bool openPingRange() { return writeProc("/proc/sys/net/ipv4/ping_group_range", "0 2147483647\n"); }
// A lower bound above the upper one makes the range empty, so no group qualifies, not even root's.
bool closePingRange() { return writeProc("/proc/sys/net/ipv4/ping_group_range", "1 0\n"); }

// Asks the kernel directly and not through SocketIcmp, so a test can confirm its precondition
// independently of the code it tests.
bool unprivilegedSocketOpens()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd >= 0) {
        ::close(fd);
    }
    return fd >= 0;
}

// Dereferences the parse result unchecked, so text must be a valid IPv4 literal.
std::uint32_t address(const char *text) { return *parseIpv4(text); }

IcmpEcho::Reply echoOnce(SocketIcmp &icmp, const char *to)
{
    auto handle = icmp.open();
    if (!handle) {
        ADD_FAILURE() << "no ICMP socket";
        return IcmpEcho::Reply::failureStatus;
    }
    return handle->echo(address(to), 500ms);
}

// Drops CAP_NET_RAW from this process (the namespace's child), as a program
// started without it would be.
bool dropRawCapability()
{
    // Version 3 of the interface spreads the capability bits over two 32-bit entries, hence the
    // array of two; pid 0 means the caller. CAP_NET_RAW is 13, so 13 / 32 picks entry 0 and 13 %
    // 32 picks bit 13. Reading the sets first keeps the other capabilities as they are.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    const unsigned bit = 1u << (CAP_NET_RAW % 32);
    data[CAP_NET_RAW / 32].effective &= ~bit;
    data[CAP_NET_RAW / 32].permitted &= ~bit;
    data[CAP_NET_RAW / 32].inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(SocketIcmpTest, LoopbackAnswersOverTheUnprivilegedSocket)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    ASSERT_TRUE(openPingRange());
    ASSERT_TRUE(unprivilegedSocketOpens());
    SocketIcmp icmp;
    EXPECT_EQ(echoOnce(icmp, "127.0.0.1"), IcmpEcho::Reply::success);
    EXPECT_EQ(echoOnce(icmp, "10.77.0.2"), IcmpEcho::Reply::success);
}

TEST(SocketIcmpTest, LoopbackAnswersOverTheRawSocketWhenThePingRangeIsClosed)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    ASSERT_TRUE(closePingRange());
    ASSERT_FALSE(unprivilegedSocketOpens());
    SocketIcmp icmp;
    EXPECT_EQ(echoOnce(icmp, "127.0.0.1"), IcmpEcho::Reply::success);
    // A raw socket sees every ICMP packet; two echoes in a row each find
    // their own reply.
    EXPECT_EQ(echoOnce(icmp, "10.77.0.3"), IcmpEcho::Reply::success);
}

TEST(SocketIcmpTest, IgnoredEchoIsNoReplyAfterHalfASecond)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    ASSERT_TRUE(writeProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1\n"));
    for (bool unprivileged : {true, false}) {
        ASSERT_TRUE(unprivileged ? openPingRange() : closePingRange());
        SocketIcmp icmp;
        const auto start = Clock::now();
        EXPECT_EQ(echoOnce(icmp, "127.0.0.1"), IcmpEcho::Reply::noReply) << unprivileged;
        const auto took = Clock::now() - start;
        // The echo waits 500 ms. The lower bound shows that it really waited, with some slack for
        // timers; the upper one leaves room for a slow machine.
        EXPECT_GE(took, 450ms);
        EXPECT_LT(took, 1500ms);
    }
}

TEST(SocketIcmpTest, UnreachableRouteFailsAtOnce)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    QProcess ip;
    ip.start(QStringLiteral("ip"), {"route", "add", "unreachable", "10.254.0.0/16"});
    ASSERT_TRUE(ip.waitForFinished(5000) && ip.exitCode() == 0) << ip.readAllStandardError().toStdString();
    for (bool unprivileged : {true, false}) {
        ASSERT_TRUE(unprivileged ? openPingRange() : closePingRange());
        SocketIcmp icmp;
        const auto start = Clock::now();
        EXPECT_EQ(echoOnce(icmp, "10.254.0.9"), IcmpEcho::Reply::failureStatus) << unprivileged;
        // Well below the 500 ms wait, so the failure came from the refused route and not from a
        // timeout.
        EXPECT_LT(Clock::now() - start, 300ms);
        const std::string result = RunPrinterCheck("Kueche", "10.254.0.9", 60);
        EXPECT_EQ(result, "Drucker-IP nicht erreichbar");
    }
}

TEST(SocketIcmpTest, NoSocketWithoutRawRightsAndAClosedPingRange)
{
    ORVENTO_RUN_IN_PRIVATE_NETWORK();
    ASSERT_TRUE(closePingRange());
    // Both ways to a socket must be shut: with the range closed alone, the raw socket would still
    // open.
    ASSERT_TRUE(dropRawCapability());
    std::vector<std::string> lines;
    SocketIcmp icmp([&](const std::string &line) { lines.push_back(line); });
    EXPECT_EQ(icmp.open(), nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("net.ipv4.ping_group_range"), std::string::npos) << lines[0];
    EXPECT_EQ(RunPrinterCheck("Kueche", "127.0.0.1", 60), "IP-Pruefung fehlgeschlagen");
}

} // namespace
} // namespace orvento::host
