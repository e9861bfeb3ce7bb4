/*
 * Checks over a private D-Bus session bus that ScreenSaverKeepAwake takes one inhibition, keeps it
 * until release, and fails with a readable reason when the service or the bus cannot be reached.
 * The fake screen saver and the object under test use separate connections, so the fake's counters
 * show what really crossed the bus.
 */
#include "core/platform/keep_awake.h"

#include "support/session_bus.h"
#include "support/task_outcome.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

class ScreenSaverKeepAwakeTest : public ::testing::Test {
protected:
    // A failed assertion in SetUp keeps the test body from running, so a missing bus shows as this
    // message and not as a string of later failures.
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start"; }

    test::PrivateSessionBus bus;
};

TEST_F(ScreenSaverKeepAwakeTest, TheRequestIsHeldDuringTheRunAndGivenBackAtTheEnd)
{
    test::FakeScreenSaver saver(bus.connect(QStringLiteral("saver")));
    ASSERT_TRUE(saver.isRegistered());
    ScreenSaverKeepAwake keepAwake(bus.connect(QStringLiteral("display")));

    auto acquired = test::runTask(keepAwake.acquire());
    ASSERT_TRUE(acquired->done);
    ASSERT_FALSE(acquired->error) << acquired->errorMessage().toStdString();
    EXPECT_TRUE(keepAwake.isHeld());
    EXPECT_EQ(saver.held().size(), 1u);
    EXPECT_EQ(saver.lastApplication(), QStringLiteral("Quarn Orvento"));

    // Asking again while held sends nothing.
    ASSERT_FALSE(test::runTask(keepAwake.acquire())->error);
    // Two acquires still count as one inhibition, so the single release below is enough to give it
    // back.
    EXPECT_EQ(saver.inhibits(), 1);

    auto released = test::runTask(keepAwake.release());
    ASSERT_TRUE(released->done);
    ASSERT_FALSE(released->error) << released->errorMessage().toStdString();
    EXPECT_TRUE(saver.held().empty());
    EXPECT_EQ(saver.uninhibits(), 1);
    EXPECT_FALSE(keepAwake.isHeld());

    // Nothing held, nothing to give back.
    ASSERT_FALSE(test::runTask(keepAwake.release())->error);
    EXPECT_EQ(saver.uninhibits(), 1);
}

TEST_F(ScreenSaverKeepAwakeTest, WithoutTheServiceOrWithoutABusTheRequestFailsWithTheReason)
{
    // No FakeScreenSaver exists in this test: the bus answers, but nobody owns the service name.
    ScreenSaverKeepAwake noService(bus.connect(QStringLiteral("display")));
    auto outcome = test::runTask(noService.acquire());
    ASSERT_TRUE(outcome->failed());
    EXPECT_TRUE(outcome->errorMessage().contains(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")))
        << outcome->errorMessage().toStdString();
    EXPECT_FALSE(noService.isHeld());

    ScreenSaverKeepAwake noBus(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/orvento-bus"), QStringLiteral("none")));
    auto failed = test::runTask(noBus.acquire());
    // Qt keeps connections by name for the whole process, so the name is dropped here and a later
    // connectToBus can use it afresh.
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    ASSERT_TRUE(failed->failed());
    EXPECT_TRUE(failed->errorMessage().startsWith(QStringLiteral("Bad state: Keine Verbindung zum Sitzungsbus")))
        << failed->errorMessage().toStdString();
}

} // namespace
} // namespace orvento
