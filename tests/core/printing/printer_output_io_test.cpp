/*
 * Tests sendPrinterBytes, which turns a binding, a PDF and a copy count into an outcome word, and
 * checkPrinterReady, which asks the host over a method channel whether a printer can print. The
 * output rules are table rows run against a fake service that records its print requests. The
 * readiness tests start a check as a task and let a scripted probe, or a handler written in the
 * test, answer it. They wait in real time for the result, while the check's ten-second limit runs
 * on a manual scheduler. An empty optional from a check means the job may go ahead; a text names
 * the problem.
 */
#include "core/printing/printer_output_io.h"

#include "channel/method_channel.h"
#include "core/errors.h"
#include "support/fake_printing_service.h"
#include "support/manual_scheduler.h"
#include "support/scripted_printer_probe.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace orvento {
namespace {

using channel::BinaryMessenger;
using channel::ChannelMap;
using channel::ChannelValue;
using channel::MethodCall;
using channel::MethodChannel;
using channel::MethodResult;
using channel::StandardMethodCodec;
using test::FakePrintingService;
using test::ScriptedPrinterProbe;
using namespace std::chrono_literals;

// Target and default address are the same text here, and it is the address that has to equal a
// printer's identifier: the "printerMissing" row fails because its list holds "Bar" and not
// "Kueche".
PrinterBinding binding(const char *connection, const char *profile = "windows-pdf-v1", const char *address = "Kueche")
{
    PrinterBinding b;
    b.target = QStringLiteral("Kueche");
    b.profileId = QString::fromUtf8(profile);
    b.connection = QString::fromUtf8(connection);
    b.address = QString::fromUtf8(address);
    return b;
}

// Identifier and display name get the same text, so rows built with this cannot tell which of the
// two is compared. The worker tests use printers whose two texts differ.
PrinterInfo printer(const char *identifier, bool available = true)
{
    return PrinterInfo{QString::fromUtf8(identifier), QString::fromUtf8(identifier), false, available};
}

// ---- output: the copy rules and the failure points ----

struct OutputCase {
    const char *name;
    PrinterBinding binding;
    std::int64_t copies = 1;
    // Order of the two flags: direct printing, then listing printers. The rows "noDirectPrint" and
    // "noPrinterList" clear one each, and both have to be set before a print is asked for.
    PrintingCapabilities capabilities{true, true};
    std::vector<PrinterInfo> printers{printer("Kueche")};
    bool failCapabilities = false;
    bool failList = false;
    // Answers are used up in order, one per print request. With an empty queue the fake reports
    // success, which is why "threeCopies" needs no entries to reach "printed".
    std::deque<FakePrintingService::PrintAnswer> answers;
    const char *outcome;
    // Counts print requests, not printed copies: a request that fails is included, so
    // "lastPrintFails" expects 3 although two copies came out.
    int prints;
    // Whether the service was asked at all.
    bool asked = true;
};

FakePrintingService::PrintAnswer notPrinted() { return {false, std::nullopt}; }
// The flag says printed, yet rows with this answer end "uncertain": the failure text wins over the
// flag.
FakePrintingService::PrintAnswer fails() { return {true, QStringLiteral("Drucker weg")}; }
FakePrintingService::PrintAnswer printedCopy() { return {true, std::nullopt}; }

class SendPrinterBytesTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(SendPrinterBytesTest, OutcomeAndPrintRequests)
{
    const OutputCase &c = GetParam();
    FakePrintingService service;
    service.capabilitiesValue = c.capabilities;
    service.printers = c.printers;
    if (c.failCapabilities) {
        service.failCapabilities = QStringLiteral("kein Druckdienst");
    }
    if (c.failList) {
        service.failListPrinters = QStringLiteral("keine Liste");
    }
    service.printAnswers = c.answers;
    // QByteArrayLiteral takes the length from the literal, so the bytes after \x00 survive; a
    // plain C string would end there. The blank after \xff ends the hex escape, which would
    // otherwise swallow the "b" of "bon" as a further digit.
    const QByteArray pdf = QByteArrayLiteral("%PDF-1.7\n\x00\x01\xff bon");

    const QString outcome = test::resultOf(sendPrinterBytes(service, c.binding, pdf, c.copies));

    EXPECT_EQ(outcome, QString::fromUtf8(c.outcome));
    // Checks the count before the loop below, which would pass without looking at anything if no
    // print had been requested.
    ASSERT_EQ(static_cast<int>(service.prints.size()), c.prints);
    // A row with asked = false has to be settled by connection, profile or copy count alone,
    // before the service's capabilities are queried.
    EXPECT_EQ(service.capabilityCalls > 0, c.asked);
    for (const auto &print : service.prints) {
        EXPECT_EQ(print.printer, c.binding.address);
        EXPECT_EQ(print.jobName, QStringLiteral("Orvento"));
        EXPECT_EQ(print.bytes, pdf);
        // Page size in points: A4 is 210 by 297 mm, and 210 / 25.4 * 72 gives 595.2756, 297 / 25.4
        // * 72 gives 841.8898. The margins of 56.6929 are 20 mm by the same formula.
        EXPECT_NEAR(print.format.width, 595.2756, 1e-4);
        EXPECT_NEAR(print.format.height, 841.8898, 1e-4);
        for (double margin : {print.format.marginLeft, print.format.marginTop, print.format.marginRight,
                              print.format.marginBottom}) {
            EXPECT_NEAR(margin, 56.6929, 1e-4);
        }
    }
}

// Fields left out keep their defaults, so a row names just what differs from one copy to an
// available "Kueche". The dividing line is the first print request: whatever goes wrong before it
// gives "not_sent", whatever goes wrong from then on gives "uncertain" and ends the copies.
// "firstNotPrinted" wants three copies and gets a refusal on the first, so it stops at one request
// and still reads "uncertain".
INSTANTIATE_TEST_SUITE_P(
    Rules, SendPrinterBytesTest,
    ::testing::Values(
        OutputCase{.name = "sunmiIsNotSent", .binding = binding("sunmi"), .outcome = "not_sent", .prints = 0,
                   .asked = false},
        OutputCase{.name = "tcpIsNotSent", .binding = binding("tcp"), .outcome = "not_sent", .prints = 0,
                   .asked = false},
        OutputCase{.name = "usbIsNotSent", .binding = binding("usb"), .outcome = "not_sent", .prints = 0,
                   .asked = false},
        OutputCase{.name = "windowsWithThermalProfile", .binding = binding("windows", "epson-thermal-80-v1"),
                   .outcome = "not_sent", .prints = 0, .asked = false},
        OutputCase{.name = "connectionMatchedExactly", .binding = binding("Windows"), .outcome = "not_sent",
                   .prints = 0, .asked = false},
        OutputCase{.name = "noCopiesIsNotPrinted", .binding = binding("windows"), .copies = 0,
                   .outcome = "not_sent", .prints = 0, .asked = false},
        OutputCase{.name = "noDirectPrint", .binding = binding("windows"), .capabilities = {false, true},
                   .outcome = "not_sent", .prints = 0},
        OutputCase{.name = "noPrinterList", .binding = binding("windows"), .capabilities = {true, false},
                   .outcome = "not_sent", .prints = 0},
        OutputCase{.name = "printerMissing", .binding = binding("windows"), .printers = {printer("Bar")},
                   .outcome = "not_sent", .prints = 0},
        OutputCase{.name = "printerUnavailable", .binding = binding("windows"),
                   .printers = {printer("Kueche", false)}, .outcome = "not_sent", .prints = 0},
        OutputCase{.name = "identifierMatchedExactly", .binding = binding("windows"),
                   .printers = {printer("kueche"), printer("Kueche ")}, .outcome = "not_sent", .prints = 0},
        OutputCase{.name = "firstAvailableOfThatIdentifier", .binding = binding("windows"),
                   .printers = {printer("Kueche", false), printer("Kueche")}, .outcome = "printed", .prints = 1},
        OutputCase{.name = "capabilitiesFail", .binding = binding("windows"), .failCapabilities = true,
                   .outcome = "not_sent", .prints = 0},
        OutputCase{.name = "listFails", .binding = binding("windows"), .failList = true, .outcome = "not_sent",
                   .prints = 0},
        OutputCase{.name = "oneCopy", .binding = binding("windows"), .outcome = "printed", .prints = 1},
        OutputCase{.name = "threeCopies", .binding = binding("windows"), .copies = 3, .outcome = "printed",
                   .prints = 3},
        OutputCase{.name = "secondOfThreeNotPrinted", .binding = binding("windows"), .copies = 3,
                   .answers = {printedCopy(), notPrinted()}, .outcome = "uncertain", .prints = 2},
        OutputCase{.name = "firstNotPrinted", .binding = binding("windows"), .copies = 3, .answers = {notPrinted()},
                   .outcome = "uncertain", .prints = 1},
        OutputCase{.name = "firstPrintFails", .binding = binding("windows"), .copies = 2, .answers = {fails()},
                   .outcome = "uncertain", .prints = 1},
        OutputCase{.name = "lastPrintFails", .binding = binding("windows"), .copies = 3,
                   .answers = {printedCopy(), printedCopy(), fails()}, .outcome = "uncertain", .prints = 3}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- readiness check over the host's channel ----

using Outcome = std::shared_ptr<test::TaskOutcome<std::optional<QString>>>;

// The answer expected whenever the host gives no usable status: refused arguments, a busy or
// missing host, an error, a value that is no text, or no reply in time.
const QString impossible = QStringLiteral("Statusprüfung nicht möglich");

// The app's channel against the host's probe (or a messenger without any
// handler), in virtual time.
class CheckPrinterReadyFixture : public ::testing::Test {
protected:
    // Passes the fixture's scheduler along, so the check's time limit moves only when a test
    // advances it. The timeout argument is a different thing: it is a value sent to the host.
    Outcome check(const MethodChannel &channel, const PrinterBinding &b, const QString &ip = QString(),
                  std::int64_t timeout = 60)
    {
        return test::startTask(checkPrinterReady(channel, scheduler, b, ip, timeout));
    }
    Outcome check(const PrinterBinding &b, const QString &ip = QString(), std::int64_t timeout = 60)
    {
        return check(app, b, ip, timeout);
    }
    static bool finished(const Outcome &o) { return test::waitUntil([&]() { return o->done; }); }
    // A task without a value must not look like a ready printer, whose answer is an empty optional
    // as well. The placeholder text keeps the two apart, so a missing answer fails the comparison
    // instead of matching std::nullopt.
    static std::optional<QString> answerOf(const Outcome &o)
    {
        EXPECT_TRUE(finished(o));
        EXPECT_FALSE(o->error) << o->errorMessage().toStdString();
        return o->value.value_or(std::optional<QString>(QStringLiteral("<keine Antwort>")));
    }

    // Declaration order matters: the app channel is built on the probe's messenger, so the probe
    // has to exist before it and is destroyed after it.
    test::ManualScheduler scheduler;
    ScriptedPrinterProbe probe;
    MethodChannel app{printerChannelName, StandardMethodCodec(), probe.messenger()};
};

struct StatusCase {
    const char *name;
    ScriptedPrinterProbe::Answer answer;
    // std::nullopt stands for a printer that may be used; a contained text, even an empty one, is
    // a problem.
    std::optional<QString> expected;
};

class CheckPrinterReadyStatusTest : public CheckPrinterReadyFixture, public ::testing::WithParamInterface<StatusCase> {
};

TEST_P(CheckPrinterReadyStatusTest, HostStatusReadsAsTheRulesSay)
{
    const StatusCase &c = GetParam();
    // The answer has to be queued before the check starts, because the probe may take it as soon
    // as the call arrives.
    probe.enqueue(c.answer);
    auto outcome = check(binding("windows", "windows-pdf-v1", "Küche 1"), QStringLiteral("192.168.1.40"), 45);
    EXPECT_EQ(answerOf(outcome), c.expected);
    const auto checks = probe.checks();
    ASSERT_EQ(checks.size(), 1u);
    // The host gets the binding's address as the name, not its target: the target is "Kueche"
    // while "Küche 1" arrives, umlaut intact.
    EXPECT_EQ(checks[0].name, "Küche 1");
    EXPECT_EQ(checks[0].ip, "192.168.1.40");
    EXPECT_EQ(checks[0].timeout, 45);
}

// Exactly "ready" and "unknown" mean ready, and a probe that throws counts as unknown. Other text
// comes back unchanged, so "Ready" with a capital is reported as a problem. The empty status
// expects QString() inside the optional; Qt compares null and empty strings as equal, so the row
// does not depend on which one is returned.
INSTANTIATE_TEST_SUITE_P(
    Answers, CheckPrinterReadyStatusTest,
    ::testing::Values(StatusCase{"ready", {.status = "ready"}, std::nullopt},
                      StatusCase{"unknown", {.status = "unknown"}, std::nullopt},
                      StatusCase{"checkThatThrowsIsUnknown", {.throws = true}, std::nullopt},
                      StatusCase{"readyMatchedExactly", {.status = "Ready"}, QStringLiteral("Ready")},
                      StatusCase{"emptyTextIsAProblem", {.status = ""}, QString()},
                      StatusCase{"problemTextAsItStands",
                                 {.status = "Druckwarteschlange ueberschreitet das eingestellte Timeout"},
                                 QStringLiteral("Druckwarteschlange ueberschreitet das eingestellte Timeout")}),
    [](const auto &info) { return std::string(info.param.name); });

struct ArgumentCase {
    const char *name;
    std::int64_t timeout;
};

class CheckPrinterReadyArgumentTest : public CheckPrinterReadyFixture,
                                      public ::testing::WithParamInterface<ArgumentCase> {};

// The refusal comes from the host, since a later test shows that a huge timeout leaves the client
// unchanged. It happens before a probe run begins, hence the count of 0.
TEST_P(CheckPrinterReadyArgumentTest, TimeoutTheHostRefusesReadsAsImpossible)
{
    auto outcome = check(binding("windows"), QString(), GetParam().timeout);
    EXPECT_EQ(answerOf(outcome), impossible);
    EXPECT_EQ(probe.started(), 0);
}

// "above32Bits" is 4294967356: cut down to 32 bits it would become 60, an ordinary timeout, and
// the check would wrongly run.
INSTANTIATE_TEST_SUITE_P(Arguments, CheckPrinterReadyArgumentTest,
                         ::testing::Values(ArgumentCase{"zero", 0}, ArgumentCase{"tenThousand", 10000},
                                           ArgumentCase{"negative", -1},
                                           ArgumentCase{"above32Bits", (std::int64_t{1} << 32) + 60}),
                         [](const auto &info) { return std::string(info.param.name); });

using CheckPrinterReadyTest = CheckPrinterReadyFixture;

TEST_F(CheckPrinterReadyTest, OnlyWindowsBindingsAreAsked)
{
    // "Windows" with a capital is treated like a foreign connection: the name is compared exactly,
    // and such bindings count as ready without a question to the host.
    for (const char *connection : {"tcp", "usb", "sunmi", "Windows"}) {
        auto outcome = check(binding(connection));
        EXPECT_EQ(answerOf(outcome), std::nullopt) << connection;
    }
    // Gives a message that might still be on its way time to reach the probe; without this pause
    // the count of 0 could be read too early.
    test::spin(20);
    EXPECT_EQ(probe.started(), 0);
}

TEST_F(CheckPrinterReadyTest, HostSlowerThanTenSecondsIsImpossibleAndItsLateAnswerIsDropped)
{
    probe.enqueue({.status = "Windows meldet einen Druckerfehler", .gated = true});
    auto outcome = check(binding("windows"));
    // The host must be holding the call before virtual time moves. Otherwise the limit could
    // expire before the request has arrived, and no late answer would exist to drop.
    ASSERT_TRUE(probe.waitForHeld(1));
    // Brackets the limit: still open at 9999 ms, finished at 10000 ms.
    scheduler.advance(9999ms);
    EXPECT_FALSE(outcome->done);
    scheduler.advance(1ms);
    EXPECT_EQ(answerOf(outcome), impossible);
    // The host answers after 11 s; nothing of the finished check is touched.
    scheduler.advance(1000ms);
    probe.release();
    ASSERT_TRUE(probe.waitUntilIdle());
    EXPECT_EQ(*outcome->value, impossible);
}

// Giving up on the client side does not stop the host. The probe keeps working on the first check,
// so the second is turned away without a new run and reads as impossible.
TEST_F(CheckPrinterReadyTest, CheckAfterOneAbandonedAtTenSecondsFindsTheHostBusy)
{
    probe.enqueue({.status = "ready", .gated = true});
    auto first = check(binding("windows"));
    ASSERT_TRUE(probe.waitForHeld(1));
    scheduler.advance(10s);
    EXPECT_EQ(answerOf(first), impossible);

    auto second = check(binding("windows"));
    EXPECT_EQ(answerOf(second), impossible);
    EXPECT_EQ(probe.started(), 1);

    // Once the host has answered the abandoned check, the next one runs.
    probe.release();
    ASSERT_TRUE(probe.waitUntilIdle());
    // The one queued answer was used by the first check, so this one gets the probe's default
    // answer, which reads as ready.
    auto third = check(binding("windows"));
    EXPECT_EQ(answerOf(third), std::nullopt);
    EXPECT_EQ(probe.started(), 2);
}

TEST_F(CheckPrinterReadyTest, ChannelWithoutHandlerIsNotImplemented)
{
    BinaryMessenger bare;
    MethodChannel channel(printerChannelName, StandardMethodCodec(), bare);
    auto outcome = check(channel, binding("windows"));
    EXPECT_EQ(answerOf(outcome), impossible);
}

// A host whose answer the test writes itself: values the real probe never
// gives.
class ScriptedHostFixture : public CheckPrinterReadyFixture {
protected:
    // The handler looks up respond at the time of the call, so a test may replace it after
    // construction and the next call uses the new one.
    ScriptedHostFixture()
    {
        host.setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
            calls.push_back(call.method);
            respond(result);
        });
    }
    // Declared first because both channels are built on it. Host and client share its name and
    // messenger, which makes them the two ends of one channel.
    BinaryMessenger messenger;
    MethodChannel host{printerChannelName, StandardMethodCodec(), messenger};
    MethodChannel client{printerChannelName, StandardMethodCodec(), messenger};
    std::function<void(MethodResult &)> respond = [](MethodResult &r) { r.success(); };
    std::vector<QString> calls;
};

using CheckPrinterReadyAnswerTest = ScriptedHostFixture;

struct ValueCase {
    const char *name;
    ChannelValue value;
    std::optional<QString> expected;
};

class CheckPrinterReadyValueTest : public ScriptedHostFixture, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(CheckPrinterReadyValueTest, AnswerThatIsNoTextIsImpossible)
{
    // The closure holds its own copy of the value, so the answer does not depend on a local that
    // has gone out of scope.
    const ChannelValue value = GetParam().value;
    respond = [value](MethodResult &r) { r.success(value); };
    auto outcome = check(client, binding("windows"));
    EXPECT_EQ(answerOf(outcome), GetParam().expected);
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("checkPrinter")});
}

// "readyAsBytes" has the right letters in the wrong type, and "map" has them one level down: the
// type decides before the content is looked at.
INSTANTIATE_TEST_SUITE_P(Values, CheckPrinterReadyValueTest,
                         ::testing::Values(ValueCase{"noValue", ChannelValue(), impossible},
                                           ValueCase{"number", ChannelValue(1), impossible},
                                           ValueCase{"readyAsBytes", ChannelValue::bytes("ready"), impossible},
                                           ValueCase{"map", ChannelMap{{"status", "ready"}}, impossible}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CheckPrinterReadyAnswerTest, ErrorAnswerIsImpossible)
{
    respond = [](MethodResult &r) { r.error(QStringLiteral("busy"), QStringLiteral("Statuspruefung laeuft bereits")); };
    EXPECT_EQ(answerOf(check(client, binding("windows"))), impossible);
    std::optional<MethodResult> dropped;
    // Moves the reply object out of the handler, so the call stays open after the handler has
    // returned.
    respond = [&](MethodResult &r) { dropped.emplace(std::move(r)); };
    auto unanswered = check(client, binding("windows"));
    // Without this wait the reset below could run on an empty optional; the reply would then be
    // stored afterwards and the check would stay unanswered.
    ASSERT_TRUE(test::waitUntil([&]() { return dropped.has_value(); }));
    dropped.reset(); // released without an answer
    EXPECT_EQ(answerOf(unanswered), impossible);
}

TEST_F(CheckPrinterReadyAnswerTest, ArgumentIsTheMapTheHostReads)
{
    std::optional<ChannelValue> seen;
    host.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
        seen = call.arguments;
        result.success("ready");
    });
    EXPECT_EQ(answerOf(check(client, binding("windows", "windows-pdf-v1", "Kasse 2"), QString(), 9999)),
              std::nullopt);
    ASSERT_TRUE(seen);
    // The null QString passed as the IP arrives as an empty string, so the map has the same three
    // keys whether or not an address is known.
    EXPECT_TRUE(*seen == ChannelValue(ChannelMap{{"name", "Kasse 2"}, {"ip", ""}, {"timeout", 9999}}))
        << debugText(*seen).toStdString();
    EXPECT_EQ(seen->find(QStringLiteral("timeout"))->type(), ChannelValue::Type::Int32);

    // The answer itself is of no interest; waiting for it makes sure that seen holds the second
    // call. 2^40 does not fit into 32 bits, so it has to travel as a 64-bit number instead of
    // being cut.
    answerOf(check(client, binding("windows"), QStringLiteral("10.0.0.1"), std::int64_t{1} << 40));
    ASSERT_TRUE(seen->find(QStringLiteral("timeout"))->asInt64());
    EXPECT_EQ(*seen->find(QStringLiteral("timeout"))->asInt64(), std::int64_t{1} << 40);
}

} // namespace
} // namespace orvento
