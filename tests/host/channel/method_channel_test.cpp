/*
 * Plays both ends of a method channel on one thread and checks what the caller's task ends with. A
 * call travels from invokeMethod() through the messenger to the installed handler, and the answer
 * travels back the same way; both legs are posted, so a test runs the event loop once after
 * calling and once more after answering. The shared fixture's handler answers nothing by itself:
 * it stores the calls and their reply handles, and the test answers, drops or moves a handle when
 * it likes. The later tests cover the handle's own rules, namely one answer, given on the
 * messenger's thread, and what waiting senders get when the messenger goes.
 */
#include "channel/method_channel.h"

#include "core/errors.h"

#include "support/manual_scheduler.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

namespace orvento::channel {
namespace {

using test::drainPosted;
using test::startTask;

const QString kChannel = QStringLiteral("test/channel");

// A messenger with one channel; the handler the test installs keeps the
// handles it gets, so the test decides when and where they answer.
class MethodChannelFixture : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so messenger must stay declared before
    // caller; the other way round, *messenger would be read before the pointer is set.
    MethodChannelFixture() : messenger(std::make_unique<BinaryMessenger>()), caller(kChannel, {}, *messenger) {}

    void keepCalls()
    {
        // The handler is registered in the messenger under the channel's name, so it stays
        // installed after this temporary channel object is gone. It captures the fixture and
        // appends to both vectors, so calls[i] and results[i] belong to the same call.
        MethodChannel(kChannel, {}, *messenger).setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
            calls.push_back(call);
            results.push_back(std::move(result));
        });
    }

    // Starts the call and returns the record of its outcome. The record's done stays false until
    // the task has finished; then it holds either value or error. The tests keep it across
    // drainPosted() and look at it again.
    auto invoke(const QString &method, const ChannelValue &argument = {})
    {
        return startTask(caller.invokeMethod(method, argument));
    }

    // Held by pointer so that a test can destroy the messenger while calls are still waiting.
    std::unique_ptr<BinaryMessenger> messenger;
    MethodChannel caller;
    std::vector<MethodCall> calls;
    // Destroying an unanswered handle is itself an answer: its caller fails with NoReplyException.
    // Declared last, the handles go before the messenger when the fixture is torn down.
    std::vector<MethodResult> results;
};

using MethodChannelTest = MethodChannelFixture;
using MethodResultTest = MethodChannelFixture;
using BinaryMessengerTest = MethodChannelFixture;

TEST_F(MethodChannelTest, CallReachesTheHandlerOnlyThroughTheEventLoop)
{
    keepCalls();
    auto outcome = invoke(QStringLiteral("checkPrinter"), ChannelMap{{"name", "Bar"}});
    // Checked before the loop runs, as afterwards a delivery made directly inside invoke() would
    // look the same as a posted one.
    EXPECT_TRUE(calls.empty()) << "delivered inside the call";
    drainPosted();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, QStringLiteral("checkPrinter"));
    EXPECT_TRUE(calls[0].arguments == ChannelValue(ChannelMap{{"name", "Bar"}}));
    EXPECT_FALSE(outcome->done);

    // The way back is posted too: success() returns with the caller still waiting, and the second
    // drain finishes the task.
    results[0].success("ready");
    EXPECT_FALSE(outcome->done) << "answered inside success()";
    drainPosted();
    ASSERT_TRUE(outcome->done);
    // Stops the test on a failure, so the next line does not read a value that was never set.
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_TRUE(*outcome->value == ChannelValue("ready"));
}

// One way to answer and the failure it must become. answer works on the handle the handler was
// given, check on the exception the caller's task ended with.
struct ReplyCase {
    const char *name;
    std::function<void(MethodResult &)> answer;
    std::function<void(const std::exception_ptr &)> check;
};

class MethodChannelReplyTest : public MethodChannelFixture, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(MethodChannelReplyTest, AnswerBecomesTheCallersOutcome)
{
    keepCalls();
    auto outcome = invoke(QStringLiteral("m"));
    drainPosted();
    ASSERT_EQ(results.size(), 1u);
    GetParam().answer(results[0]);
    drainPosted();
    ASSERT_TRUE(outcome->done);
    // Each row must end in a failure, because check hands this pointer to std::rethrow_exception,
    // which needs a non-null one.
    GetParam().check(outcome->error);
}

// Gets the exception out as a copy of type E, so the checks can run outside the catch block. A
// type derived from E matches as well and comes back as a plain E. With another type there is no E
// to return, so the mismatch is recorded as a test failure and the throw leaves the test.
template <typename E>
E rethrown(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    ADD_FAILURE() << "other failure";
    throw std::logic_error("other failure");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, MethodChannelReplyTest,
    ::testing::Values(
        ReplyCase{"errorBecomesPlatformException",
                  [](MethodResult &r) { r.error(QStringLiteral("busy"), QStringLiteral("Statuspruefung laeuft bereits")); },
                  [](const std::exception_ptr &e) {
                      const auto pe = rethrown<PlatformException>(e);
                      EXPECT_EQ(pe.code(), QStringLiteral("busy"));
                      EXPECT_EQ(pe.message(), QStringLiteral("Statuspruefung laeuft bereits"));
                      EXPECT_STREQ(pe.what(), "Statuspruefung laeuft bereits");
                      // An error answered without a third argument arrives with null details, not
                      // with an empty text or map.
                      EXPECT_TRUE(pe.details().isNull());
                  }},
        ReplyCase{"errorKeepsItsDetails",
                  [](MethodResult &r) { r.error(QStringLiteral("c"), QStringLiteral("Störung"), ChannelMap{{"n", 1}}); },
                  [](const std::exception_ptr &e) {
                      const auto pe = rethrown<PlatformException>(e);
                      // what() carries the message as UTF-8, so the umlaut survives in the narrow
                      // string too.
                      EXPECT_STREQ(pe.what(), "Störung");
                      EXPECT_EQ(errorText(e), QStringLiteral("Störung"));
                      EXPECT_TRUE(pe.details() == ChannelValue(ChannelMap{{"n", 1}}));
                  }},
        ReplyCase{"notImplementedBecomesMissingPlugin", [](MethodResult &r) { r.notImplemented(); },
                  [](const std::exception_ptr &e) { rethrown<MissingPluginException>(e); }},
        ReplyCase{"droppedHandleIsTheChannelFailure", [](MethodResult &r) { MethodResult gone = std::move(r); },
                  [](const std::exception_ptr &e) {
                      // The message is made from the name of the method called, here "m".
                      EXPECT_EQ(rethrown<NoReplyException>(e).message(), QStringLiteral("Keine Antwort auf m"));
                      // The app's own error text reads it like any failure.
                      EXPECT_EQ(errorText(e), QStringLiteral("Keine Antwort auf m"));
                  }},
        ReplyCase{"valueTooDeepBecomesAnError",
                  [](MethodResult &r) {
                      ChannelValue v = 1;
                      // The loop includes maxDepth itself and so wraps once more than the codec
                      // accepts: a limit of 2 would give three lists, [[[1]]].
                      for (int i = 0; i <= StandardMethodCodec::maxDepth; ++i) {
                          v = ChannelList{v};
                      }
                      // success() does not throw for a value that cannot be encoded. The caller
                      // gets an error with the code "encode" in place of the value and is not left
                      // waiting.
                      r.success(v);
                  },
                  [](const std::exception_ptr &e) { EXPECT_EQ(rethrown<PlatformException>(e).code(), "encode"); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MethodChannelTest, ChannelWithoutHandlerAnswersTheEmptyReply)
{
    // No handler has been installed yet, and the caller sees the same exception as after
    // notImplemented().
    auto outcome = invoke(QStringLiteral("sunmiInfo"));
    drainPosted();
    ASSERT_TRUE(outcome->done);
    EXPECT_TRUE(outcome->errorAs<MissingPluginException>());

    // A removed handler is no handler.
    keepCalls();
    // Removal goes by channel name: this is a different channel object from the one that installed
    // the handler in keepCalls().
    MethodChannel(kChannel, {}, *messenger).setMethodCallHandler(nullptr);
    EXPECT_FALSE(messenger->hasMessageHandler(kChannel));
    auto second = invoke(QStringLiteral("m"));
    drainPosted();
    EXPECT_TRUE(second->errorAs<MissingPluginException>());
    EXPECT_TRUE(calls.empty());
}

TEST_F(MethodChannelTest, UndecodableCallIsAnsweredByTheLibraryAndNeverReachesTheHandler)
{
    keepCalls();
    // Sent past the method channel as raw bytes: c1 for a call, 01 6d for the name "m", then 0a,
    // which is no known value tag. The handler is installed, so an empty calls list shows that the
    // bytes were stopped before it.
    auto sent = startTask(messenger->send(kChannel, QByteArray::fromHex("c1016d0a")));
    drainPosted();
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(sent->done);
    // For the messenger an error envelope is a reply like any other, so the send succeeds and the
    // failure only shows once the reply is decoded.
    ASSERT_FALSE(sent->error);
    const MethodReply reply = StandardMethodCodec().decodeReply(*sent->value);
    EXPECT_EQ(reply.kind, MethodReply::Kind::Error);
    EXPECT_EQ(reply.code, QStringLiteral("decode"));
    EXPECT_FALSE(reply.message.isEmpty());
}

TEST_F(MethodChannelTest, UndecodableReplyFailsTheCaller)
{
    // A raw handler answers with the single byte A1, which announces a success but has no value
    // after it.
    messenger->setMessageHandler(kChannel, [](const QByteArray &, BinaryReply reply) { reply.send("\xA1"); });
    auto outcome = invoke(QStringLiteral("m"));
    drainPosted();
    ASSERT_TRUE(outcome->done);
    EXPECT_TRUE(outcome->errorAs<CodecException>());
}

TEST_F(MethodChannelTest, ArgumentTheCodecCannotCarryFailsTheTaskNotTheCall)
{
    keepCalls();
    ChannelValue v = 1;
    for (int i = 0; i <= StandardMethodCodec::maxDepth; ++i) {
        v = ChannelList{v};
    }
    // The encoding failure must wait in the task. If it were thrown out of invokeMethod() itself,
    // this line would end the test before there was an outcome to look at.
    auto outcome = invoke(QStringLiteral("m"), v);
    drainPosted();
    ASSERT_TRUE(outcome->done);
    EXPECT_TRUE(outcome->errorAs<CodecException>());
    EXPECT_TRUE(calls.empty());
}

TEST_F(MethodChannelTest, HandlerThatThrowsLeavesNoCallerWaiting)
{
    // The handler owns its handle by value, so unwinding destroys it unanswered, and that is what
    // gives the caller NoReplyException. The handler's own exception must not come out of
    // drainPosted().
    MethodChannel(kChannel, {}, *messenger).setMethodCallHandler([](const MethodCall &, MethodResult) {
        throw std::runtime_error("kaputt");
    });
    auto outcome = invoke(QStringLiteral("m"));
    drainPosted();
    ASSERT_TRUE(outcome->done);
    EXPECT_TRUE(outcome->errorAs<NoReplyException>());
}

TEST_F(MethodChannelTest, HandlerThatRemovesItselfFinishesItsCall)
{
    MethodChannel(kChannel, {}, *messenger).setMethodCallHandler([this](const MethodCall &, MethodResult result) {
        // The handler is removed while it is still running, so the messenger has to keep the
        // function alive until it returns. The call under way still gets its answer; only the next
        // one finds no handler.
        messenger->removeMessageHandler(kChannel);
        result.success(1);
    });
    auto first = invoke(QStringLiteral("m"));
    drainPosted();
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(first->error);
    auto second = invoke(QStringLiteral("m"));
    drainPosted();
    EXPECT_TRUE(second->errorAs<MissingPluginException>());
}

TEST_F(MethodChannelTest, TaskOutlivesTheChannelObjectThatStartedIt)
{
    keepCalls();
    auto shortLived = std::make_unique<MethodChannel>(kChannel, StandardMethodCodec(), *messenger);
    auto outcome = startTask(shortLived->invokeMethod(QStringLiteral("m")));
    // The channel object goes before the call has even been delivered. The task may therefore not
    // reach back into it, neither for the delivery nor for decoding the answer.
    shortLived.reset();
    drainPosted();
    ASSERT_EQ(results.size(), 1u);
    results[0].success(5);
    drainPosted();
    ASSERT_TRUE(outcome->done);
    EXPECT_TRUE(*outcome->value == ChannelValue(5));
}

TEST_F(MethodResultTest, AnswersAtMostOnce)
{
    keepCalls();
    auto outcome = invoke(QStringLiteral("m"));
    drainPosted();
    ASSERT_EQ(results.size(), 1u);
    results[0].success(1);
    // The handle is used up as soon as success() returns, not when the reply is delivered.
    EXPECT_FALSE(results[0].isPending());
    // After the first answer each of the three ways to answer throws, and the value 1 already on
    // its way is not replaced by 2.
    EXPECT_THROW(results[0].success(2), std::logic_error);
    EXPECT_THROW(results[0].error(QStringLiteral("c"), QStringLiteral("m")), std::logic_error);
    EXPECT_THROW(results[0].notImplemented(), std::logic_error);
    drainPosted();
    EXPECT_TRUE(*outcome->value == ChannelValue(1));
}

TEST_F(MethodResultTest, AnsweringOnAnotherThreadIsRefusedAndTheHandleStaysUsable)
{
    keepCalls();
    auto outcome = invoke(QStringLiteral("m"));
    drainPosted();
    ASSERT_EQ(results.size(), 1u);
    MethodResult result = std::move(results[0]);
    bool refused = false;
    // The refusal is caught inside the thread, since an exception leaving a thread function ends
    // the process. The flag is read only after join().
    std::thread([&]() {
        try {
            result.success("vom Arbeitsthread");
        } catch (const std::logic_error &) {
            refused = true;
        }
    }).join();
    EXPECT_TRUE(refused);
    // The thread is checked before the handle is used up, so the refused answer costs nothing and
    // the right thread can still give one.
    EXPECT_TRUE(result.isPending());
    drainPosted();
    EXPECT_FALSE(outcome->done);
    // Back on the messenger's thread it answers.
    result.success("zurueck");
    drainPosted();
    ASSERT_TRUE(outcome->done);
    EXPECT_TRUE(*outcome->value == ChannelValue("zurueck"));
}

TEST_F(MethodResultTest, ReleasedOnAnotherThreadFailsTheCallerOnItsOwnThread)
{
    keepCalls();
    QThread *resumedOn = nullptr;
    std::exception_ptr failure;
    bool done = false;
    // The coroutine takes what it needs as parameters and captures nothing: captures would live in
    // the lambda object, which is gone at the end of this statement while the coroutine is still
    // suspended.
    spawn([](MethodChannel &c, QThread *&thread, std::exception_ptr &error, bool &finished) -> Task<void> {
        try {
            co_await c.invokeMethod(QStringLiteral("checkPrinter"));
        } catch (...) {
            error = std::current_exception();
        }
        thread = QThread::currentThread();
        finished = true;
    }(caller, resumedOn, failure, done));
    drainPosted();
    ASSERT_EQ(results.size(), 1u);
    // The handle is moved into the worker and destroyed there unanswered. Unlike an answer, this
    // is allowed on another thread, but the caller must still be resumed on its own.
    std::thread([moved = std::move(results[0])]() mutable { MethodResult gone = std::move(moved); }).join();
    // done is set last in the coroutine, so once it is true the thread and the failure have been
    // recorded.
    ASSERT_TRUE(test::waitUntil([&]() { return done; }));
    EXPECT_EQ(resumedOn, QThread::currentThread());
    try {
        std::rethrow_exception(failure);
    } catch (const NoReplyException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Keine Antwort auf checkPrinter"));
    } catch (...) {
        ADD_FAILURE() << "other failure";
    }
}

TEST_F(MethodResultTest, RoundTripToAWorkerAndBackAnswers)
{
    keepCalls();
    auto outcome = invoke(QStringLiteral("m"));
    drainPosted();
    ASSERT_EQ(results.size(), 1u);
    std::optional<MethodResult> back;
    // Only answering is tied to the messenger's thread; moving a handle is not. The emptied handle
    // left in the worker's lambda is destroyed there and must not count as a release, or the
    // caller would fail before the 9 arrives.
    std::thread([&, moved = std::move(results[0])]() mutable { back.emplace(std::move(moved)); }).join();
    back->success(9);
    drainPosted();
    ASSERT_TRUE(outcome->done);
    EXPECT_TRUE(*outcome->value == ChannelValue(9));
}

TEST_F(BinaryMessengerTest, MessengerGoneFailsEveryWaitingSender)
{
    keepCalls();
    auto answeredLater = invoke(QStringLiteral("a"));
    drainPosted();
    // Sent but not drained, so "b" is still queued when the messenger goes, while "a" has reached
    // the handler and waits for its answer. The size check below confirms that only one was
    // delivered.
    auto neverDelivered = invoke(QStringLiteral("b"));
    ASSERT_EQ(results.size(), 1u);
    // caller was built on this messenger, so the test makes no further call through it.
    messenger.reset();
    EXPECT_FALSE(answeredLater->done) << "failed inside the destructor";
    drainPosted();
    ASSERT_TRUE(answeredLater->done);
    ASSERT_TRUE(neverDelivered->done);
    EXPECT_TRUE(answeredLater->errorAs<NoReplyException>());
    EXPECT_TRUE(neverDelivered->errorAs<NoReplyException>());
    // A handle that outlived its messenger answers into nothing.
    results[0].success(1);
    results.clear();
    drainPosted();
}

TEST_F(BinaryMessengerTest, UseFromAnotherThreadIsRefused)
{
    bool refusedSend = false;
    bool refusedHandler = false;
    std::thread([&]() {
        // The returned task is thrown away, so the flag is set only if the refusal comes straight
        // out of send() and not through the task.
        try {
            (void)messenger->send(kChannel, QByteArray());
        } catch (const std::logic_error &) {
            refusedSend = true;
        }
        try {
            messenger->setMessageHandler(kChannel, [](const QByteArray &, BinaryReply) {});
        } catch (const std::logic_error &) {
            refusedHandler = true;
        }
    }).join();
    EXPECT_TRUE(refusedSend);
    EXPECT_TRUE(refusedHandler);
    // The refused handler must not have been registered before the exception was thrown.
    EXPECT_FALSE(messenger->hasMessageHandler(kChannel));
}

TEST_F(BinaryMessengerTest, MessagesArriveInTheOrderSent)
{
    std::vector<QByteArray> seen;
    messenger->setMessageHandler(kChannel, [&](const QByteArray &message, BinaryReply reply) {
        seen.push_back(message);
        reply.send(message + "!");
    });
    auto a = startTask(messenger->send(kChannel, "1"));
    auto b = startTask(messenger->send(kChannel, "2"));
    drainPosted();
    // Both messages were queued before the loop ran once. The replies must also find their own
    // senders: "1" gets "1!" and "2" gets "2!".
    EXPECT_EQ(seen, (std::vector<QByteArray>{"1", "2"}));
    EXPECT_EQ(*a->value, QByteArray("1!"));
    EXPECT_EQ(*b->value, QByteArray("2!"));
    EXPECT_EQ(pendingDeliveries(), 0);
}

} // namespace
} // namespace orvento::channel
