/*
 * Drives RunPrinterCheck through its steps without a network, a printing system or a real clock.
 * Each row of the table scripts a FakeSpooler and a FakeIcmp, which answer as told and count in
 * one shared Counters object what they were asked. The parameterised test then compares the answer
 * and the limits: at most one echo, at most three queries, each handle closed, and the ICMP handle
 * closed before the spooler is opened. A separate test covers the parsing of IPv4 addresses.
 */
#include "printer_probe/printer_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvento::host {
namespace {

using namespace std::chrono_literals;

// A fixed moment, 1.7 thousand million seconds after the Unix epoch in UtcTicks, so ages come out
// the same on each run.
constexpr UtcTicks now = unixEpochTicks + 1'700'000'000LL * ticksPerSecond;

// The multiplication is done in floating point before the cast, so fractions survive: 60.9 seconds
// are not cut to 60 here. That the check still does not count them as over 60 is its own rounding.
UtcTicks ago(double seconds) { return now - static_cast<UtcTicks>(seconds * ticksPerSecond); }

// What the fakes were asked, to show the limits of one check.
struct Counters {
    int opens = 0;
    int closes = 0;
    int queries = 0; // status, list size, list
    int echoOpens = 0;
    int echoes = 0;
    int echoCloses = 0;
    // Starts as true and is cleared when the spooler is opened while an ICMP handle is still open.
    bool echoClosedBeforeSpooler = true;
    std::string openedName;
    std::uint32_t echoAddress = 0;
    std::chrono::milliseconds echoWait{0};
};

struct FakeSpooler final : Spooler {
    // The defaults describe a healthy printer: it opens, reports status 0, gives no list size and
    // has an empty queue. A row changes only what it is about.
    struct Script {
        bool opens = true;
        // No value stands for a failed status query. The check then goes on to the job list, where
        // a job of 61 seconds still gives the timeout message.
        std::optional<std::uint32_t> status = 0;
        // No value means a spooler that does not report the size. With one, 0 and anything above 4
        // MiB end as "ready" without judging the jobs, even with one an hour old. Two jobs need
        // 192 bytes, 96 each, so 191 gives "unknown".
        std::optional<std::uint64_t> bytes;
        // No value is a list that could not be read and leads to "unknown"; an empty list is an
        // empty queue and leads to "ready".
        std::optional<std::vector<SpoolerJob>> jobs = std::vector<SpoolerJob>{};
    };

    struct FakePrinter final : Printer {
        FakePrinter(Counters &c, const Script &s) : counters(c), script(s) {}
        // Destroying the printer is what closes it, so the count shows whether the check let go of
        // each one.
        ~FakePrinter() override { ++counters.closes; }
        // The comma operator counts the query first and then returns the scripted value; the two
        // methods below work the same way.
        std::optional<std::uint32_t> status() override { return ++counters.queries, script.status; }
        std::optional<std::uint64_t> jobListBytes() override { return ++counters.queries, script.bytes; }
        std::optional<std::vector<SpoolerJob>> jobs() override { return ++counters.queries, script.jobs; }
        Counters &counters;
        Script script;
    };

    FakeSpooler(Counters &c, Script s) : counters(c), script(std::move(s)) {}
    // Counts the attempt even when the script refuses it, so a missing printer still shows as
    // opened by the check.
    std::unique_ptr<Printer> open(const std::string &name) override
    {
        ++counters.opens;
        counters.openedName = name;
        // Unequal counts mean a handle is still alive. An ICMP open that failed leaves them
        // unequal too, but the check must then end before it gets here.
        if (counters.echoOpens != counters.echoCloses) {
            counters.echoClosedBeforeSpooler = false;
        }
        return script.opens ? std::make_unique<FakePrinter>(counters, script) : nullptr;
    }
    Counters &counters;
    Script script;
};

struct FakeIcmp final : IcmpEcho {
    struct FakeHandle final : Handle {
        explicit FakeHandle(FakeIcmp &i) : icmp(i) {}
        // Counted on destruction, like the printers, so the comparison in FakeSpooler::open() sees
        // the moment the handle is gone.
        ~FakeHandle() override { ++icmp.counters.echoCloses; }
        Reply echo(std::uint32_t address, std::chrono::milliseconds wait) override
        {
            ++icmp.counters.echoes;
            icmp.counters.echoAddress = address;
            icmp.counters.echoWait = wait;
            return icmp.reply;
        }
        FakeIcmp &icmp;
    };
    FakeIcmp(Counters &c, bool o, Reply r) : counters(c), opens(o), reply(r) {}
    // A refused open raises echoOpens but creates no handle, so no close follows it.
    std::unique_ptr<Handle> open() override
    {
        ++counters.echoOpens;
        return opens ? std::make_unique<FakeHandle>(*this) : nullptr;
    }
    Counters &counters;
    bool opens;
    Reply reply;
};

// A job submitted the given number of seconds before the fixed clock, by default with no status
// bits.
SpoolerJob waiting(double seconds, std::uint32_t status = 0) { return SpoolerJob{status, ago(seconds)}; }

// One row of the table. Designated initialisers must follow the order of the members, so moving a
// member here breaks rows that set it.
struct CheckCase {
    // Also becomes the name of the generated test, so it must be unique and hold only letters,
    // digits and underscores.
    const char *name;
    std::string printer = "Kueche";
    std::string ip;
    std::int32_t timeout = 60;
    FakeSpooler::Script spooler;
    bool icmpOpens = true;
    IcmpEcho::Reply reply = IcmpEcho::Reply::success;
    const char *expected;
    // Whether the check is expected to get as far as the spooler. A bad address, a failed echo or
    // a name that is not valid UTF-8 ends it earlier.
    bool opened = true;
};

class RunPrinterCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RunPrinterCheckTest, ResultAndLimits)
{
    const CheckCase &c = GetParam();
    Counters counters;
    FakeSpooler spooler(counters, c.spooler);
    FakeIcmp icmp(counters, c.icmpOpens, c.reply);
    EXPECT_EQ(RunPrinterCheck(c.printer, c.ip, c.timeout, spooler, icmp, []() { return now; }), c.expected);

    EXPECT_LE(counters.echoes, 1);
    // Without an address the ICMP service must not be touched at all; with one this line demands
    // nothing.
    EXPECT_EQ(counters.echoOpens, c.ip.empty() ? 0 : counters.echoOpens);
    // If the service opens, each handle must be closed. If it refuses, the subtraction gives 0, as
    // there is nothing to close.
    EXPECT_EQ(counters.echoCloses, counters.echoOpens - (c.icmpOpens ? 0 : counters.echoOpens));
    EXPECT_TRUE(counters.echoClosedBeforeSpooler);
    // Status, list size and list, each asked once at the most.
    EXPECT_LE(counters.queries, 3);
    EXPECT_EQ(counters.opens > 0, c.opened);
    // Every printer that opened is closed again, whatever the result.
    EXPECT_EQ(counters.closes, c.spooler.opens ? counters.opens : 0);
    // The name must reach the spooler unchanged, including umlauts and other multi-byte
    // characters.
    if (c.opened) {
        EXPECT_EQ(counters.openedName, c.printer);
    }
    if (counters.echoes) {
        // Compared only when an echo was sent; otherwise the field still holds its initial 0.
        EXPECT_EQ(counters.echoWait, 500ms);
    }
}

// A printer without error status but with the given jobs; the size is left unreported unless a row
// sets it.
FakeSpooler::Script withJobs(std::vector<SpoolerJob> list, std::optional<std::uint64_t> bytes = std::nullopt)
{
    FakeSpooler::Script s;
    s.jobs = std::move(list);
    s.bytes = bytes;
    return s;
}
// The status is given together with the jobs, so a row can show which of the two decides.
FakeSpooler::Script withStatus(std::optional<std::uint32_t> status, std::vector<SpoolerJob> list = {})
{
    FakeSpooler::Script s;
    s.status = status;
    s.jobs = std::move(list);
    return s;
}

std::vector<SpoolerJob> manyFreshJobsThenOneOld()
{
    // A thousand jobs of one second followed by one of an hour. Against a timeout of 60 the last
    // would give the timeout message if it were looked at, so "ready" proves the limit.
    std::vector<SpoolerJob> list(1000, waiting(1));
    list.push_back(waiting(3600)); // the 1001st is never looked at
    return list;
}

const FakeSpooler::Script closedSpooler{.opens = false};
const FakeSpooler::Script failingList{.jobs = std::nullopt};

// The rows follow the steps of the check: address and echo, printer name, status, job list, list
// size. For a new limit add a row on both sides of it, as with 60.9 and 61 seconds or 4 MiB and
// one byte more.
INSTANTIATE_TEST_SUITE_P(
    Steps, RunPrinterCheckTest,
    ::testing::Values(
        // the network test
        CheckCase{.name = "noIpNoEcho", .expected = "ready"},
        CheckCase{.name = "echoAnswered", .ip = "192.168.1.40", .expected = "ready"},
        CheckCase{.name = "ipThreeNumbers", .ip = "192.168.1", .expected = "Ungueltige Drucker-IP", .opened = false},
        CheckCase{.name = "ipLetterAfter", .ip = "192.168.1.4x", .expected = "Ungueltige Drucker-IP", .opened = false},
        CheckCase{.name = "ipAbove255", .ip = "192.168.1.256", .expected = "Ungueltige Drucker-IP", .opened = false},
        CheckCase{.name = "ipBlank", .ip = " 192.168.1.4", .expected = "Ungueltige Drucker-IP", .opened = false},
        CheckCase{.name = "ipSign", .ip = "192.+168.1.4", .expected = "Ungueltige Drucker-IP", .opened = false},
        CheckCase{.name = "ipFourDigits", .ip = "192.168.1.0040", .expected = "Ungueltige Drucker-IP",
                  .opened = false},
        CheckCase{.name = "ip64BytesOfAnything", .ip = std::string(64, '\xff'), .expected = "Ungueltige Drucker-IP",
                  .opened = false},
        CheckCase{.name = "icmpCannotOpen", .ip = "10.0.0.1", .icmpOpens = false,
                  .expected = "IP-Pruefung fehlgeschlagen", .opened = false},
        CheckCase{.name = "noEchoReply", .ip = "10.0.0.1", .reply = IcmpEcho::Reply::noReply,
                  .expected = "Drucker-IP nicht erreichbar", .opened = false},
        CheckCase{.name = "echoFailureStatus", .ip = "10.0.0.1", .reply = IcmpEcho::Reply::failureStatus,
                  .expected = "Drucker-IP nicht erreichbar", .opened = false},
        // the printer name
        CheckCase{.name = "printerMissing", .spooler = closedSpooler, .expected = "Windows-Drucker nicht verfuegbar"},
        CheckCase{.name = "invalidUtf8", .printer = "K\xc3\x28uche", .expected = "Windows-Drucker nicht verfuegbar",
                  .opened = false},
        CheckCase{.name = "overlongUtf8", .printer = "\xc0\xaf", .expected = "Windows-Drucker nicht verfuegbar",
                  .opened = false},
        CheckCase{.name = "truncatedUtf8", .printer = "K\xe2\x82", .expected = "Windows-Drucker nicht verfuegbar",
                  .opened = false},
        CheckCase{.name = "umlautsAreValid", .printer = "K\xc3\xbc" "che \xe2\x82\xac", .expected = "ready"},
        // status
        CheckCase{.name = "pausedWithEmptyQueue", .spooler = withStatus(0x1), .expected = "Windows meldet einen Druckerfehler"},
        CheckCase{.name = "doorOpen", .spooler = withStatus(0x400000), .expected = "Windows meldet einen Druckerfehler"},
        CheckCase{.name = "userIntervention", .spooler = withStatus(0x100000),
                  .expected = "Windows meldet einen Druckerfehler"},
        CheckCase{.name = "busyPrintingTonerLowAreNoErrors", .spooler = withStatus(0x200 | 0x400 | 0x40000),
                  .expected = "ready"},
        CheckCase{.name = "failedStatusIsIgnored", .spooler = withStatus(std::nullopt, {waiting(61)}),
                  .expected = "Druckwarteschlange ueberschreitet das eingestellte Timeout"},
        // the job list
        CheckCase{.name = "emptyQueue", .expected = "ready"},
        CheckCase{.name = "listFails", .spooler = failingList, .expected = "unknown"},
        CheckCase{.name = "age60point9IsNotOver60", .spooler = withJobs({waiting(60.9)}), .expected = "ready"},
        CheckCase{.name = "age61IsOver60", .spooler = withJobs({waiting(1), waiting(61)}),
                  .expected = "Druckwarteschlange ueberschreitet das eingestellte Timeout"},
        CheckCase{.name = "ageJudgedAgainstTheTimeout", .timeout = 9999, .spooler = withJobs({waiting(3600)}),
                  .expected = "ready"},
        CheckCase{.name = "deletingNeverTimesOut", .spooler = withJobs({waiting(1e6, 0x4)}), .expected = "ready"},
        CheckCase{.name = "printedNeverTimesOut", .spooler = withJobs({waiting(1e6, 0x80)}), .expected = "ready"},
        CheckCase{.name = "deletedNeverTimesOut", .spooler = withJobs({waiting(1e6, 0x100)}), .expected = "ready"},
        CheckCase{.name = "completeNeverTimesOut", .spooler = withJobs({waiting(1e6, 0x1000)}), .expected = "ready"},
        CheckCase{.name = "otherJobBitsStillCount", .spooler = withJobs({waiting(120, 0x1 | 0x8)}),
                  .expected = "Druckwarteschlange ueberschreitet das eingestellte Timeout"},
        CheckCase{.name = "futureJobSkipped", .spooler = withJobs({SpoolerJob{0, now + ticksPerSecond * 3600}}),
                  .expected = "ready"},
        CheckCase{.name = "unconvertibleTimeSkipped", .spooler = withJobs({SpoolerJob{0, std::nullopt}}),
                  .expected = "ready"},
        CheckCase{.name = "beyondTheFirst1000Ignored", .spooler = withJobs(manyFreshJobsThenOneOld()),
                  .expected = "ready"},
        // a spooler that reports the size of its list
        CheckCase{.name = "sizeZeroIsReady", .spooler = withJobs({waiting(3600)}, 0), .expected = "ready"},
        CheckCase{.name = "sizeAbove4MiBIsReady", .spooler = withJobs({waiting(3600)}, 4u * 1024 * 1024 + 1),
                  .expected = "ready"},
        CheckCase{.name = "size4MiBIsRead", .spooler = withJobs({waiting(3600)}, 4u * 1024 * 1024),
                  .expected = "Druckwarteschlange ueberschreitet das eingestellte Timeout"},
        CheckCase{.name = "moreRecordsThanTheBufferHolds", .spooler = withJobs({waiting(1), waiting(1)}, 191),
                  .expected = "unknown"},
        CheckCase{.name = "recordsFitTheBuffer", .spooler = withJobs({waiting(1), waiting(100)}, 192),
                  .expected = "Druckwarteschlange ueberschreitet das eingestellte Timeout"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ParseIpv4Test, StrictDecimalGroups)
{
    // The first number goes into the lowest byte: 192, 168, 1 and 40 give 0x2801a8c0. On a
    // little-endian machine the bytes then lie in memory in network order.
    EXPECT_EQ(parseIpv4("192.168.1.40"), std::optional<std::uint32_t>(192u | 168u << 8 | 1u << 16 | 40u << 24));
    // Read as octal the first group would be 8.
    EXPECT_EQ(parseIpv4("010.0.0.1"), std::optional<std::uint32_t>(10u | 1u << 24)); // decimal, not octal
    EXPECT_EQ(parseIpv4("0.0.0.0"), std::optional<std::uint32_t>(0u));
    EXPECT_EQ(parseIpv4("255.255.255.255"), std::optional<std::uint32_t>(0xffffffffu));
    // Missing or additional parts, blanks, signs and other notations are refused. 4294967297 is
    // 2^32 + 1 and would wrap to a valid 1 in 32 bits; the group of twenty nines does not fit 64
    // bits either.
    for (const char *bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.4 ", "1..3.4", "-1.2.3.4", "1.2.3.4\n", "a.b.c.d",
                            "4294967297.0.0.1", "1.2.3.99999999999999999999", "0x1.2.3.4", "1,2,3,4"}) {
        EXPECT_EQ(parseIpv4(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace orvento::host
