/*
 * Exercises the coroutine building blocks: shared runs, event streams, spawned tasks, timers,
 * completers and observables. Time comes from a ManualScheduler, which moves when a test calls
 * advance, so delays are exact and no test really waits for them. Stream events are posted and
 * arrive when drainPosted runs the queue. A recurring theme is what happens when an owner goes
 * away: a destroyed controller, scheduler or completer must fail its waiters and not leave them
 * hanging.
 */
#include "core/async/broadcast_stream.h"
#include "core/async/observable.h"
#include "core/async/scheduler.h"
#include "core/async/single_flight.h"
#include "core/async/task.h"
#include "core/diagnostics/client_log.h"

#include "support/manual_scheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvento {
namespace {

using test::ManualScheduler;
using namespace std::chrono_literals;

TEST(SingleFlightTest, LaterCallersJoinTheRunningOperation)
{
    ManualScheduler scheduler;
    SingleFlight<int> flight;
    int started = 0;
    // Captures live in the lambda object and not in the coroutine's frame, so the lambda must
    // outlive each run it starts.
    auto op = [&]() -> Task<int> {
        ++started;
        co_await scheduler.delay(100ms);
        co_return 42;
    };
    auto first = flight.run(op);
    auto second = flight.run(op);
    EXPECT_TRUE(flight.isRunning());
    EXPECT_FALSE(first.isDone());
    // Reaches the end of the one delay. Both futures finish from it, though the operation was
    // started once.
    scheduler.advance(100ms);
    ASSERT_TRUE(first.isDone());
    ASSERT_TRUE(second.isDone());
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(flight.isRunning());

    int a = 0, b = 0;
    // This lambda is a temporary that is gone after the statement, so it captures nothing and
    // takes what it needs as parameters, which are kept in the coroutine's frame. Both futures are
    // already done, so the values are there as soon as spawn returns.
    spawn([](Future<int> f1, Future<int> f2, int &x, int &y) -> Task<void> {
        x = co_await f1;
        y = co_await f2;
    }(first, second, a, b));
    EXPECT_EQ(a, 42);
    EXPECT_EQ(b, 42);

    // After it finished, a new call starts a new run.
    auto third = flight.run(op);
    // The operation starts inside run and goes on to its first wait, so the count rises before
    // time moves.
    EXPECT_EQ(started, 2);
    scheduler.advance(100ms);
    EXPECT_TRUE(third.isDone());
}

TEST(SingleFlightTest, FailureReachesEveryJoinedCallerAndFreesTheFlight)
{
    ManualScheduler scheduler;
    SingleFlight<void> flight;
    auto op = [&]() -> Task<void> {
        co_await scheduler.delay(10ms);
        throw StateError(QStringLiteral("kaputt"));
    };
    auto first = flight.run(op);
    auto second = flight.run(op);
    scheduler.advance(10ms);
    // The error stays in the futures; nobody awaits them here, and both callers see it, not just
    // the one that started the run.
    EXPECT_TRUE(first.hasError());
    EXPECT_TRUE(second.hasError());
    EXPECT_FALSE(flight.isRunning());
}

TEST(SingleFlightTest, ACallerResumedByTheFlightCanStartTheNextOne)
{
    ManualScheduler scheduler;
    SingleFlight<void> flight;
    int runs = 0;
    // A std::function, so that the type can be named in the coroutine's parameter list below.
    std::function<Task<void>()> op = [&]() -> Task<void> {
        ++runs;
        co_await scheduler.delay(10ms);
    };
    bool secondStarted = false;
    spawn([](SingleFlight<void> &f, std::function<Task<void>()> o, bool &flag) -> Task<void> {
        co_await f.run(o);
        // Still inside the first flight's completion: this must start a new run.
        auto next = f.run(o);
        // If the flight were still held while its waiters resume, this call would join the
        // finished run and next would already be done.
        flag = !next.isDone();
    }(flight, op, secondStarted));
    // The first run ends at 10 milliseconds and the second, started at that moment, at 20. A
    // single advance has to cover the timer that is added on the way.
    scheduler.advance(20ms);
    EXPECT_TRUE(secondStarted);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(flight.isRunning());
}

TEST(BroadcastStreamTest, DeliversThroughTheEventLoopInOrderToEveryListener)
{
    StreamController<int> controller;
    std::vector<int> a, b;
    auto subA = controller.stream().listen([&](const int &v) { a.push_back(v); });
    auto subB = controller.stream().listen([&](const int &v) { b.push_back(v); });
    controller.add(1);
    controller.add(2);
    EXPECT_TRUE(a.empty()) << "never inside the call that raised the event";
    test::drainPosted();
    EXPECT_EQ(a, (std::vector<int>{1, 2}));
    EXPECT_EQ(b, (std::vector<int>{1, 2}));
}

TEST(BroadcastStreamTest, EventsQueuedBeforeACancelAreNotDelivered)
{
    StreamController<int> controller;
    std::vector<int> got;
    auto sub = controller.stream().listen([&](const int &v) { got.push_back(v); });
    controller.add(1);
    sub.cancel();
    // One event is queued before the cancel and one raised after it; neither may arrive.
    controller.add(2);
    test::drainPosted();
    EXPECT_TRUE(got.empty());
}

TEST(BroadcastStreamTest, ListenerAddedAfterAnEventDoesNotGetIt)
{
    StreamController<int> controller;
    std::vector<int> got;
    // Ensures that the first event has a listener and really is queued, so the late one could
    // wrongly receive it.
    auto early = controller.stream().listen([](const int &) {});
    controller.add(1);
    auto late = controller.stream().listen([&](const int &v) { got.push_back(v); });
    controller.add(2);
    test::drainPosted();
    EXPECT_EQ(got, (std::vector<int>{2}));
}

TEST(BroadcastStreamTest, ControllerGoneDropsPendingEventsAndNextFails)
{
    std::vector<int> got;
    Future<int> next;
    // Declared outside the block so that it outlives the controller. The listener is thus still
    // subscribed, and it is the controller's end that drops the event.
    Subscription sub;
    {
        StreamController<int> controller;
        sub = controller.stream().listen([&](const int &v) { got.push_back(v); });
        next = controller.stream().next();
        controller.add(7);
    }
    // The 7 was queued while the controller lived. Neither the listener nor the waiting next gets
    // it; next ends with an error instead.
    test::drainPosted();
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(next.hasError());
}

TEST(BroadcastStreamTest, NextCompletesWithTheFollowingEvent)
{
    StreamController<QString> controller;
    auto next = controller.stream().next();
    controller.add(QStringLiteral("a"));
    controller.add(QStringLiteral("b"));
    test::drainPosted();
    ASSERT_TRUE(next.isDone());
    QString value;
    // Awaiting the finished future runs straight through and yields the first event; the "b" after
    // it changes nothing.
    spawn([](Future<QString> f, QString &out) -> Task<void> { out = co_await f; }(next, value));
    EXPECT_EQ(value, QStringLiteral("a"));
}

TEST(BroadcastStreamTest, AThrowingListenerIsLoggedAndOthersStillRun)
{
    ClientLog::instance().clear();
    StreamController<int> controller;
    int other = 0;
    auto bad = controller.stream().listen([](const int &) { throw std::runtime_error("boom"); });
    auto good = controller.stream().listen([&](const int &v) { other = v; });
    // The throwing listener was added first, so its exception must be caught for each listener on
    // its own or the second would miss the event.
    controller.add(5);
    test::drainPosted();
    EXPECT_EQ(other, 5);
    ASSERT_FALSE(ClientLog::instance().entries().empty());
    EXPECT_EQ(ClientLog::instance().entries().back().level, LogLevel::error);
}

TEST(SpawnTest, FailureIsLoggedAtLevelErrorAndTheLoopGoesOn)
{
    ClientLog::instance().clear();
    ManualScheduler scheduler;
    spawn(
        [](Scheduler &s) -> Task<void> {
            co_await s.delay(5ms);
            throw StateError(QStringLiteral("Kaputt"));
        }(scheduler),
        QStringLiteral("Testarbeit"));
    scheduler.advance(5ms);
    ASSERT_EQ(ClientLog::instance().entries().size(), 1u);
    const auto &entry = ClientLog::instance().entries().back();
    EXPECT_EQ(entry.level, LogLevel::error);
    // The parts are a fixed prefix, the error's own text and, in brackets, the name given to spawn
    // as its second argument.
    EXPECT_EQ(entry.message, QStringLiteral("Unbehandelt: Bad state: Kaputt (Testarbeit)"));

    bool later = false;
    // The returned timer has to be kept, since a timer that is destroyed does not fire.
    auto t = scheduler.singleShot(1ms, [&] { later = true; });
    scheduler.advance(1ms);
    EXPECT_TRUE(later);
}

TEST(SpawnTest, SynchronousFailureIsLoggedToo)
{
    ClientLog::instance().clear();
    spawn([]() -> Task<void> {
        throw std::runtime_error("sofort");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself, before spawn had a task to watch.
        co_return;
    }());
    ASSERT_EQ(ClientLog::instance().entries().size(), 1u);
    EXPECT_EQ(ClientLog::instance().entries().back().message, QStringLiteral("Unbehandelt: sofort"));
}

TEST(ManualSchedulerTest, FiresTimersInOrderOfDueTimeAtTheirVirtualTime)
{
    ManualScheduler scheduler;
    const auto start = scheduler.now();
    std::vector<std::pair<QString, std::int64_t>> fired;
    auto record = [&](QString name) {
        // The name is copied because the outer call has returned by the time the timer fires.
        // Microseconds divided by 1000 give the virtual milliseconds, such as 150000 for 150.
        return [&, name]() { fired.emplace_back(name, scheduler.now().microsSince(start) / 1000); };
    };
    auto late = scheduler.singleShot(300ms, record(QStringLiteral("late")));
    auto early = scheduler.singleShot(100ms, record(QStringLiteral("early")));
    auto tie = scheduler.singleShot(100ms, record(QStringLiteral("tie")));
    auto tick = scheduler.periodic(150ms, record(QStringLiteral("tick")));
    // Timers due at the same time fire in the order they were made: early before tie at 100, and
    // late before the second tick at 300. The clock then stands at 310, not at the last timer.
    scheduler.advance(310ms);
    const std::vector<std::pair<QString, std::int64_t>> expected{
        {QStringLiteral("early"), 100}, {QStringLiteral("tie"), 100}, {QStringLiteral("tick"), 150},
        {QStringLiteral("late"), 300}, {QStringLiteral("tick"), 300}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(scheduler.now().microsSince(start), 310000);
}

TEST(ManualSchedulerTest, CancelledAndDestroyedTimersDoNotFire)
{
    ManualScheduler scheduler;
    int count = 0;
    auto a = scheduler.singleShot(10ms, [&] { ++count; });
    a.cancel();
    {
        // Dropped at the end of the block without a cancel, which has to stop it just the same.
        auto b = scheduler.periodic(10ms, [&] { ++count; });
    }
    auto c = scheduler.periodic(10ms, [&] { ++count; });
    scheduler.advance(25ms);
    // Both come from the last timer, at 10 and 20 milliseconds; its next turn at 30 lies beyond
    // the 25.
    EXPECT_EQ(count, 2);
    c.cancel();
    scheduler.advance(100ms);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
}

TEST(ManualSchedulerTest, TimeoutFailsWhenTheTaskIsTooSlowAndPassesItsValueOtherwise)
{
    ManualScheduler scheduler;
    auto slow = [&](Millis d) -> Task<int> {
        co_await scheduler.delay(d);
        co_return 7;
    };
    auto makeError = [] { return std::make_exception_ptr(TimeoutError(QStringLiteral("Keine Antwort"))); };
    std::optional<int> value;
    QString failure;
    auto run = [&](Millis d) -> Task<void> {
        try {
            value = co_await scheduler.withTimeout(slow(d), 50ms, makeError);
        } catch (const TimeoutError &e) {
            failure = e.message();
        }
    };
    spawn(run(100ms));
    // The limit of 50 passes while the task still needs until 100, so the wait fails first.
    scheduler.advance(60ms);
    EXPECT_FALSE(value);
    EXPECT_EQ(failure, QStringLiteral("Keine Antwort"));
    // Now at 160, past the point where the slow task delivers its 7.
    scheduler.advance(100ms);
    EXPECT_FALSE(value) << "a late result after the time-out is dropped";

    failure.clear();
    spawn(run(20ms));
    scheduler.advance(20ms);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(failure.isEmpty());
    // Passes the 50 milliseconds of the second limit, which must not report a failure after the
    // value has arrived.
    scheduler.advance(100ms);
    EXPECT_TRUE(failure.isEmpty());
}

TEST(ManualSchedulerTest, AWaitWhoseSchedulerIsGoneFailsInsteadOfHanging)
{
    bool failed = false;
    {
        ManualScheduler scheduler;
        // Time is never advanced here, so the end of the block destroys the scheduler under a
        // pending wait. The coroutine must resume with a StateError, and the flag lies outside the
        // block to stay valid for it.
        spawn([](Scheduler &s, bool &flag) -> Task<void> {
            try {
                co_await s.delay(1000ms);
            } catch (const StateError &) {
                flag = true;
            }
        }(scheduler, failed));
    }
    EXPECT_TRUE(failed);
}

TEST(CompleterTest, DroppedCompleterFailsItsWaiters)
{
    Future<int> future;
    {
        Completer<int> completer;
        // The future outlives a completer that never gave it a value or an error.
        future = completer.future();
    }
    EXPECT_TRUE(future.hasError());
}

TEST(ObservableTest, TellsListenersOnlyOnChange)
{
    Observable<int> value(1);
    std::vector<int> seen;
    auto sub = value.listen([&](const int &v) { seen.push_back(v); });
    // Equal to the current value, so nobody is told; the second 2 is skipped likewise. The 3 after
    // the cancel is stored but no longer reported. Listening alone does not deliver the current
    // value either, or seen would begin with 1.
    value.set(1);
    value.set(2);
    value.set(2);
    sub.cancel();
    value.set(3);
    EXPECT_EQ(seen, (std::vector<int>{2}));
    EXPECT_EQ(value.get(), 3);
}

} // namespace
} // namespace orvento
