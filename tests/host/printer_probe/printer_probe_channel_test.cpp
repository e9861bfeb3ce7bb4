/*
 * Runs printer status checks end to end between an app-side MethodChannel and the host's channel,
 * joined by the one messenger that the scripted probe supplies. A call is first judged by its
 * method and arguments; an accepted one runs on a worker, which posts a result event to the
 * window, and handling that event sends the answer. Gated scripts hold a worker until the test
 * releases it, so tests can fix the order of finish, event, window close and next call. The host
 * takes one check at a time, and most tests end by showing whether the channel is free, busy or
 * gone.
 */
#include "printer_probe/printer_probe_channel.h"

#include "channel/method_channel.h"
#include "core/errors.h"
#include "support/manual_scheduler.h"
#include "support/scripted_printer_probe.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvento::host {
namespace {

using channel::ChannelList;
using channel::ChannelMap;
using channel::ChannelValue;
using channel::MethodChannel;
using channel::MissingPluginException;
using channel::NoReplyException;
using channel::PlatformException;
using channel::StandardMethodCodec;
using test::ScriptedPrinterProbe;
using test::startTask;
using test::waitUntil;
using namespace std::chrono_literals;

using Outcome = std::shared_ptr<test::TaskOutcome<ChannelValue>>;

// The three values are passed as ChannelValue and not as strings and a number, so a case can put a
// null, a byte array or a wrong number type under any key while the map keeps its shape.
ChannelValue printer(ChannelValue name, ChannelValue ip, ChannelValue timeout)
{
    return ChannelMap{{"name", std::move(name)}, {"ip", std::move(ip)}, {"timeout", std::move(timeout)}};
}

// Meets every argument rule, so a call that uses it can be turned down only for its method name or
// for the state of the channel.
ChannelValue validPrinter() { return printer("Kueche", "192.168.1.40", 60); }

// The app's side of the channel against the host's, over one messenger.
class PrinterProbeChannelFixture : public ::testing::Test {
protected:
    // Both ends must use the same messenger, channel name and codec for a call to reach the host.
    // The messenger comes from probe, which therefore has to be constructed before app.
    PrinterProbeChannelFixture() : app(kPrinterChannelName, StandardMethodCodec(), probe.messenger()) {}

    // Starts the call and returns at once with the shared outcome. Nothing is awaited here, which
    // lets a test act while the call is still open.
    Outcome call(const QString &method, const ChannelValue &argument)
    {
        return startTask(app.invokeMethod(method, argument));
    }
    Outcome check(const ChannelValue &argument) { return call(QStringLiteral("checkPrinter"), argument); }

    // The answer depends on a window event being handled, so this wait needs the event loop to
    // turn, unlike workersEndedWithoutLoop().
    static bool finished(const Outcome &o) { return waitUntil([&]() { return o->done; }); }

    // An ASSERT that fails here leaves this helper and not the calling test; the test is marked
    // failed but goes on with its next line.
    static void expectError(const Outcome &o, const char *code, const char *message)
    {
        ASSERT_TRUE(finished(o));
        const auto error = o->errorAs<PlatformException>();
        // A call can end with a different error or with a value. The failure text prints whichever
        // of the two is there, since value may be read only when error is not set.
        ASSERT_TRUE(error) << (o->error ? o->errorMessage().toStdString() : debugText(*o->value).toStdString());
        EXPECT_EQ(error->code(), QString::fromUtf8(code));
        EXPECT_EQ(error->message(), QString::fromUtf8(message));
    }

    // The error is ruled out before value is dereferenced, because a failed call has no value to
    // compare.
    static void expectStatus(const Outcome &o, const char *status)
    {
        ASSERT_TRUE(finished(o));
        ASSERT_FALSE(o->error) << o->errorMessage().toStdString();
        EXPECT_TRUE(*o->value == ChannelValue(status)) << debugText(*o->value).toStdString();
    }

    // Expects a call that ended because its reply was dropped. That is a different exception type
    // from the coded errors the host sends, so expectError() would not match it.
    static void expectNoAnswer(const Outcome &o)
    {
        ASSERT_TRUE(finished(o));
        const auto error = o->errorAs<NoReplyException>();
        ASSERT_TRUE(error) << (o->error ? o->errorMessage().toStdString() : debugText(*o->value).toStdString());
        EXPECT_EQ(error->message(), QStringLiteral("Keine Antwort auf checkPrinter"));
    }

    // Waits for the workers without running the event loop, so what they
    // posted is still queued.
    bool workersEndedWithoutLoop()
    {
        // Gives up after 5000 sleeps of 1 ms, so about five seconds at the least, and returns
        // early once no worker runs. The closing comparison tells the two endings apart.
        for (int i = 0; i < 5000 && probe.running() > 0; ++i) {
            std::this_thread::sleep_for(1ms);
        }
        return probe.running() == 0;
    }

    // Must stay declared above app: members are built in this order and destroyed in reverse, so
    // the messenger is there before app takes it and outlives it.
    ScriptedPrinterProbe probe;
    MethodChannel app;
};

// ---- the argument rules, each a real call ----

struct ArgumentCase {
    // Becomes the test name in the instantiation below, so it must be unique in the list and made
    // of characters GoogleTest accepts in names.
    const char *name;
    QString method;
    ChannelValue argument;
    // Empty: accepted, the check runs and its answer comes back.
    const char *errorCode;
    // Read only when errorCode is set; accepted() and unserved() leave both null.
    const char *errorMessage;
    // Tells an unserved method from an accepted call, as both have a null errorCode. The default
    // lets the other two builders leave it out.
    bool notImplemented = false;
};

const char *const kMissing = "Druckerangaben fehlen";
const char *const kInvalid = "Ungueltige Druckerangaben";
const QString kCheck = QStringLiteral("checkPrinter");

ArgumentCase accepted(const char *name, ChannelValue argument) { return {name, kCheck, std::move(argument), nullptr, nullptr}; }
// The default message covers a map with a bad or missing entry. Cases whose argument is no map at
// all pass kMissing instead.
ArgumentCase refused(const char *name, ChannelValue argument, const char *message = kInvalid)
{
    return {name, kCheck, std::move(argument), "arguments", message};
}
ArgumentCase unserved(const char *name, QString method, ChannelValue argument)
{
    return {name, std::move(method), std::move(argument), nullptr, nullptr, true};
}

class PrinterProbeChannelArgumentTest : public PrinterProbeChannelFixture,
                                        public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(PrinterProbeChannelArgumentTest, CallIsAnsweredAsTheRulesSay)
{
    const ArgumentCase &c = GetParam();
    // The default is set for refused cases too, so a check started by mistake would show up in
    // started(). The status differs from the usual "ready", which proves that the text came back
    // from this script.
    probe.setDefault({.status = "Windows meldet einen Druckerfehler", .gated = true});
    auto outcome = call(c.method, c.argument);
    // This has to be asked before errorCode: an unserved case has no code either and would
    // otherwise fall through to the accepted branch and wait for a worker that never comes.
    if (c.notImplemented) {
        ASSERT_TRUE(finished(outcome));
        EXPECT_TRUE(outcome->errorAs<MissingPluginException>()) << outcome->errorMessage().toStdString();
        EXPECT_EQ(probe.started(), 0);
        return;
    }
    if (c.errorCode) {
        expectError(outcome, c.errorCode, c.errorMessage);
        EXPECT_EQ(probe.started(), 0);
        return;
    }
    // Accepted: the check holds at the gate, unanswered, until released.
    ASSERT_TRUE(probe.waitForHeld(1));
    // Lets the event loop turn before done is read. Without it, an answer sent too early could
    // still be queued and the expectation would pass regardless.
    test::spin(20);
    EXPECT_FALSE(outcome->done);
    probe.release();
    expectStatus(outcome, "Windows meldet einen Druckerfehler");
    const auto checks = probe.checks();
    ASSERT_EQ(checks.size(), 1u);
    const auto &seen = checks[0];
    // Dereferences both lookups unchecked, which holds because only accepted cases get this far
    // and they carry strings under both keys. The comparison is in UTF-8 bytes, the form in which
    // the check receives its text.
    auto text = [&](const char *key) { return c.argument.find(QString::fromLatin1(key))->asString()->toUtf8().toStdString(); };
    EXPECT_EQ(seen.name, text("name"));
    EXPECT_EQ(seen.ip, text("ip"));
    EXPECT_EQ(seen.timeout, *c.argument.find(QStringLiteral("timeout"))->asInt32());
}

// The cases sit on both sides of each limit: name 1 to 800 bytes, ip 0 to 64, timeout 1 to 9999.
// Length counts UTF-8 bytes and not characters: U+00E4 takes two, so 400 of them make 800 and
// pass, while 401 make 802 and are refused. The 64-bit timeout is 2147483648, one more than a
// 32-bit integer can hold. A missing key gives the same message as a bad value.
INSTANTIATE_TEST_SUITE_P(
    Rules, PrinterProbeChannelArgumentTest,
    ::testing::Values(
        accepted("shortestWithoutNetworkTest", printer("P", "", 1)),
        accepted("name800Bytes", printer(QString(800, QLatin1Char('n')), "", 60)),
        accepted("name800BytesOfUmlauts", printer(QString(400, QChar(0xE4)), "", 60)),
        accepted("ip64Bytes", printer("P", QString(64, QLatin1Char('1')), 60)),
        accepted("timeout9999", printer("P", "10.0.0.1", 9999)),
        accepted("furtherKeysIgnored",
                 ChannelMap{{"name", "Küche"}, {"extra", ChannelList{1}}, {"ip", ""}, {"timeout", 5}, {7, 8}}),
        refused("name801Bytes", printer(QString(801, QLatin1Char('n')), "", 60)),
        refused("name802BytesIn401Umlauts", printer(QString(401, QChar(0xE4)), "", 60)),
        refused("nameEmpty", printer("", "", 60)),
        refused("nameANumber", printer(5, "", 60)),
        refused("nameNull", printer(ChannelValue(), "", 60)),
        refused("nameAsBytes", printer(ChannelValue::bytes("P"), "", 60)),
        refused("ip65Bytes", printer("P", QString(65, QLatin1Char('1')), 60)),
        refused("ipNull", printer("P", ChannelValue(), 60)),
        refused("timeout0", printer("P", "", 0)),
        refused("timeoutMinus1", printer("P", "", -1)),
        refused("timeout10000", printer("P", "", 10000)),
        refused("timeoutAsString", printer("P", "", "60")),
        refused("timeoutAs64Bit", printer("P", "", std::int64_t{1} << 31)),
        refused("timeoutAsReal", printer("P", "", 60.0)),
        refused("ipMissing", ChannelMap{{"name", "P"}, {"timeout", 60}}),
        refused("nameMissing", ChannelMap{{"ip", ""}, {"timeout", 60}}),
        refused("timeoutMissing", ChannelMap{{"name", "P"}, {"ip", ""}}),
        refused("keysMatchedExactly", ChannelMap{{"Name", "P"}, {"ip", ""}, {"timeout", 60}}),
        refused("noArgument", ChannelValue(), kMissing),
        refused("argumentAList", ChannelList{"P", "", 60}, kMissing),
        refused("argumentAString", "P", kMissing),
        unserved("sunmiInfoWithoutArgument", QStringLiteral("sunmiInfo"), ChannelValue()),
        unserved("sunmiInfoWithPrinterArguments", QStringLiteral("sunmiInfo"), validPrinter()),
        unserved("sunmiInfoWithNonsense", QStringLiteral("sunmiInfo"), ChannelList{ChannelMap{{1, 2}}}),
        unserved("methodNameMatchedExactly", QStringLiteral("CheckPrinter"), validPrinter()),
        unserved("otherMethod", QStringLiteral("print"), validPrinter())),
    [](const auto &info) { return std::string(info.param.name); });

// ---- one check at a time ----

using PrinterProbeChannelTest = PrinterProbeChannelFixture;

TEST_F(PrinterProbeChannelTest, SecondCheckWhileTheFirstIsUnansweredIsBusy)
{
    // The gate keeps this check open for as long as the test needs, so the busy answer below does
    // not depend on timing.
    probe.enqueue({.status = "ready", .gated = true});
    auto first = check(validPrinter());
    ASSERT_TRUE(probe.waitForHeld(1));

    // Invalid arguments are reported as such even now.
    expectError(check(printer("", "", 60)), "arguments", kInvalid);
    // The same arguments that were accepted a moment ago are now refused, so the open check is the
    // sole reason. The count that follows shows that neither refusal started a worker.
    expectError(check(validPrinter()), "busy", "Statuspruefung laeuft bereits");
    EXPECT_EQ(probe.started(), 1);

    probe.release();
    expectStatus(first, "ready");
    // After the answer the next check is accepted, however long it takes.
    probe.enqueue({.status = "Drucker-IP nicht erreichbar", .delay = std::chrono::milliseconds(50)});
    expectStatus(check(validPrinter()), "Drucker-IP nicht erreichbar");
    EXPECT_EQ(probe.started(), 2);
}

TEST_F(PrinterProbeChannelTest, CheckThatThrowsIsAnsweredUnknown)
{
    // One script is queued, so the first check uses it up and the second gets the probe's default
    // answer, "ready".
    probe.enqueue({.throws = true});
    expectStatus(check(validPrinter()), "unknown");
    // And the channel is free again.
    expectStatus(check(validPrinter()), "ready");
}

TEST_F(PrinterProbeChannelTest, CheckGetsTheNameAsUtf8)
{
    expectStatus(check(printer("Küche ☕", "", 60)), "ready");
    ASSERT_EQ(probe.checks().size(), 1u);
    // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
    // and the c of "che" is one.
    EXPECT_EQ(probe.checks()[0].name, "K\xC3\xBC" "che \xE2\x98\x95");
}

TEST_F(PrinterProbeChannelTest, WorkerThatCannotStartIsAnsweredAtOnceAndFreesTheChannel)
{
    // With no worker there will be no result event to clear the busy state, so the host has to
    // clear it on this path itself. The second call shows that it did.
    probe.failNextThreadStart();
    expectError(check(validPrinter()), "unavailable", "Statuspruefung nicht moeglich");
    EXPECT_EQ(probe.started(), 0);
    expectStatus(check(validPrinter()), "ready");
}

// ---- interleavings of the worker, the window and the channel's end ----

TEST_F(PrinterProbeChannelTest, ResultPostedAndChannelGoneBeforeTheEventIsHandled)
{
    probe.enqueue({.status = "ready", .gated = true});
    auto outcome = check(validPrinter());
    ASSERT_TRUE(probe.waitForHeld(1));
    probe.release();
    // Waiting without the event loop is the point here: the worker has posted its event, but the
    // window has not handled it. A wait that turned the loop would deliver the answer and lose the
    // interleaving.
    ASSERT_TRUE(workersEndedWithoutLoop());
    EXPECT_EQ(probe.resultEvents(), 0) << "event handled early";

    probe.closeWindow();
    expectNoAnswer(outcome);
    // The event still arrives at the window; nothing is left to answer it.
    EXPECT_TRUE(waitUntil([&]() { return probe.resultEvents() == 1; }));
    EXPECT_TRUE(probe.waitUntilIdle());
}

TEST_F(PrinterProbeChannelTest, ChannelGoneWhileTheCheckRuns)
{
    probe.enqueue({.status = "ready", .gated = true});
    auto outcome = check(validPrinter());
    ASSERT_TRUE(probe.waitForHeld(1));
    probe.closeWindow();
    // Gives a wrongly early end of the call time to arrive. The window is gone, yet the reply is
    // not dropped while the worker is held at the gate.
    test::spin(20);
    EXPECT_FALSE(outcome->done) << "the worker still holds the call";

    // The late finish touches only the shared state: no event, no answer.
    probe.release();
    expectNoAnswer(outcome);
    EXPECT_TRUE(probe.waitUntilIdle());
    // An event posted late would need a turn of the loop to be counted, so the zero below means
    // something only after this.
    test::spin(20);
    EXPECT_EQ(probe.resultEvents(), 0);
}

TEST_F(PrinterProbeChannelTest, ResultEventWithNothingPendingIsConsumedAndClearsBusy)
{
    // Idle: consumed, nothing answered.
    probe.postResultEvent();
    EXPECT_TRUE(waitUntil([&]() { return probe.resultEvents() == 1; }));

    probe.enqueue({.status = "erste", .gated = true});
    // Both checks are gated and have different texts, so each answer can be matched to its own
    // call even though the two overlap.
    probe.enqueue({.status = "zweite", .gated = true});
    auto first = check(validPrinter());
    ASSERT_TRUE(probe.waitForHeld(1));
    // A stray result event while the first check runs frees the channel.
    probe.postResultEvent();
    // The event must have been handled before the second call is made, or that call would still
    // find the channel busy.
    EXPECT_TRUE(waitUntil([&]() { return probe.resultEvents() == 2; }));
    auto second = check(validPrinter());
    ASSERT_TRUE(probe.waitForHeld(2)) << "second check refused";
    EXPECT_FALSE(first->done);

    // Frees one held check and leaves the other at the gate. The first call gets its own text
    // although a second check has been accepted since.
    probe.releaseNext();
    expectStatus(first, "erste");
    EXPECT_FALSE(second->done);
    probe.releaseNext();
    expectStatus(second, "zweite");
}

TEST_F(PrinterProbeChannelTest, OtherWindowEventsAreNotConsumed)
{
    QObject window;
    // Messages are handed to this channel directly and no call is made, so the check function
    // serves just to complete the constructor.
    PrinterProbeChannel channel(probe.messenger(), &window, [](const std::string &, const std::string &, std::int32_t) {
        return std::string("ready");
    });
    EXPECT_FALSE(channel.HandleWindowMessage(kPrinterResultMessage - 1));
    EXPECT_FALSE(channel.HandleWindowMessage(QEvent::Timer));
    EXPECT_TRUE(channel.HandleWindowMessage(kPrinterResultMessage));
}

TEST_F(PrinterProbeChannelTest, CallerThatGaveUpLeavesTheLateAnswerHarmless)
{
    // Time moves only through advance(), so the ten-second timeout runs out without a real wait.
    test::ManualScheduler scheduler;
    probe.enqueue({.status = "Druckwarteschlange ueberschreitet das eingestellte Timeout", .gated = true});
    // The timeout ends the caller's wait and not the host's check, which stays at the gate. That
    // is why the next call is told busy.
    auto gaveUp = startTask(scheduler.withTimeout(app.invokeMethod(kCheck, validPrinter()), 10000ms, []() {
        return std::make_exception_ptr(TimeoutError(QStringLiteral("Statusprüfung nicht möglich")));
    }));
    ASSERT_TRUE(probe.waitForHeld(1));
    scheduler.advance(10000ms);
    ASSERT_TRUE(gaveUp->done);
    EXPECT_TRUE(gaveUp->errorAs<TimeoutError>());

    // The host still runs that check and says so.
    expectError(check(validPrinter()), "busy", "Statuspruefung laeuft bereits");

    // The late answer goes to the abandoned call and changes nothing here.
    probe.release();
    EXPECT_TRUE(probe.waitUntilIdle());
    // One event shows that the late result took the normal path through the window. The outcome
    // read next is still the timeout, so the answer did not overwrite it.
    EXPECT_EQ(probe.resultEvents(), 1);
    EXPECT_TRUE(gaveUp->errorAs<TimeoutError>());
    expectStatus(check(validPrinter()), "ready");
}

} // namespace
} // namespace orvento::host
