/*
 * Checks the short-lived marks on changed lines under a hand-driven clock. A pulse raises the
 * generation, writes it to its keys, notifies once and starts a timer; when that fires, it removes
 * the keys still carrying its generation.
 */
#include "presentation/state/selection_flashes.h"

#include "support/manual_scheduler.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using namespace std::chrono_literals;

class SelectionFlashesTest : public ::testing::Test {
protected:
    // Declared before flashes, so it is destroyed after it: the notifier cancels its timers on
    // this scheduler when it goes.
    test::ManualScheduler scheduler;
    SelectionFlashes flashes{scheduler};
    const FlashKey a{QStringLiteral("b1"), QStringLiteral("l1")};
    const FlashKey b{QStringLiteral("b1"), QStringLiteral("l2")};
};

TEST_F(SelectionFlashesTest, KeysStayFor2300MsAfterTheirPulse)
{
    int notifications = 0;
    auto sub = flashes.observable().listen([&](const FlashMap &) { ++notifications; });
    // The key a is given twice but makes one entry, with generation 1.
    flashes.pulse({a, b, a});
    EXPECT_EQ(flashes.state().size(), 2u);
    EXPECT_EQ(flashes.state().at(a), 1);
    EXPECT_EQ(notifications, 1);
    scheduler.advance(2299ms);
    EXPECT_EQ(flashes.state().size(), 2u);
    scheduler.advance(1ms);
    EXPECT_TRUE(flashes.state().empty());
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(flashes.liveTimers(), 0u);
}

TEST_F(SelectionFlashesTest, APulseAgainKeepsTheKeyUntil2300MsAfterTheLaterPulse)
{
    flashes.pulse({a, b});
    scheduler.advance(1000ms);
    flashes.pulse({a});
    EXPECT_EQ(flashes.state().at(a), 2);
    scheduler.advance(1300ms); // first timer fires: b goes, a carries the newer generation
    EXPECT_EQ(flashes.state().count(b), 0u);
    ASSERT_EQ(flashes.state().count(a), 1u);
    // The second pulse came at 1000 ms, so a lasts until 3300 ms; this stops at 3299.
    scheduler.advance(999ms);
    EXPECT_EQ(flashes.state().count(a), 1u);
    scheduler.advance(1ms);
    EXPECT_TRUE(flashes.state().empty());
}

TEST_F(SelectionFlashesTest, AnEmptyPulseChangesNothing)
{
    int notifications = 0;
    auto sub = flashes.observable().listen([&](const FlashMap &) { ++notifications; });
    flashes.pulse({});
    EXPECT_EQ(notifications, 0);
    // An empty list does not use up a generation.
    EXPECT_EQ(flashes.generation(), 0);
    EXPECT_EQ(flashes.liveTimers(), 0u);
}

TEST_F(SelectionFlashesTest, DestroyingTheNotifierCancelsItsTimers)
{
    {
        SelectionFlashes own(scheduler);
        own.pulse({a});
        EXPECT_EQ(scheduler.activeTimers(), 1u);
    }
    EXPECT_EQ(scheduler.activeTimers(), 0u);
    scheduler.advance(5000ms);
}

} // namespace
} // namespace orvento
