/*
 * Runs animations against a scheduler whose time moves only when a test advances it, so no test
 * waits for real time. Animations and colour tweens register with a frame clock, which ticks while
 * one of them runs and stops its timer afterwards. Most tests pass the clock in directly; the last
 * one covers the current clock, which scope objects set and restore.
 */
#include "presentation/widgets/animation_clock.h"

#include "support/manual_scheduler.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvento {
namespace {

class AnimationClockTest : public ::testing::Test {
protected:
    // The scheduler is declared first because the clock is built on it and must be destroyed
    // before it.
    test::ManualScheduler scheduler_;
    FrameClock clock_{scheduler_};
};

TEST_F(AnimationClockTest, TicksOnlyWhileSomethingAnimates)
{
    EXPECT_FALSE(clock_.isTicking());
    int ticks = 0;
    Animation animation(Millis(200), Curve::linear, &clock_);
    animation.setOnTick([&] { ++ticks; });
    int done = 0;
    animation.setOnDone([&] { ++done; });
    animation.start();
    EXPECT_TRUE(clock_.isTicking());
    scheduler_.advance(Millis(100));
    EXPECT_NEAR(animation.value(), 0.5, 0.01);
    EXPECT_TRUE(animation.isRunning());
    scheduler_.advance(Millis(100));
    // The value reaches 1.0 at exactly 200 ms, but the end is noticed on a frame, hence the extra
    // interval before checking that it has stopped.
    EXPECT_EQ(animation.value(), 1.0);
    // It ends with the first frame at or after its end.
    scheduler_.advance(FrameClock::frameInterval);
    EXPECT_FALSE(animation.isRunning());
    EXPECT_EQ(done, 1);
    // About 60 frames a second.
    EXPECT_GE(ticks, 12);
    EXPECT_LE(ticks, 14);
    EXPECT_FALSE(clock_.isTicking());
    // An idle clock must leave no timer behind, or it would keep waking the program.
    EXPECT_EQ(scheduler_.activeTimers(), 0u);
}

TEST_F(AnimationClockTest, CurvesShapeTheProgress)
{
    struct Case {
        Curve curve;
        double t;
        double low, high;
    };
    // The curves are checked against narrow bands instead of exact values. Input outside 0 to 1 is
    // held to that range: -1 gives 0 and 2 gives 1.
    for (const Case &c : std::vector<Case>{{Curve::linear, 0.25, 0.25, 0.25},
                                           {Curve::easeOut, 0.5, 0.66, 0.71},
                                           {Curve::easeOut, 0.1, 0.15, 0.25},
                                           {Curve::easeIn, 0.5, 0.29, 0.34},
                                           {Curve::easeInOut, 0.5, 0.499, 0.501},
                                           {Curve::easeOut, -1, 0, 0},
                                           {Curve::easeOut, 2, 1, 1}}) {
        const double v = transform(c.curve, c.t);
        EXPECT_GE(v, c.low) << int(c.curve) << " " << c.t;
        EXPECT_LE(v, c.high) << int(c.curve) << " " << c.t;
    }
}

TEST_F(AnimationClockTest, ReverseRunsBackFromWhereItIs)
{
    Animation animation(Millis(100), Curve::linear, &clock_);
    animation.start();
    scheduler_.advance(Millis(60));
    animation.reverse();
    // 60 of 100 ms give 0.6, and 30 ms backwards take that to 0.3. The next 100 ms are more than
    // is left, so progress must stop at 0.
    scheduler_.advance(Millis(30));
    EXPECT_NEAR(animation.progress(), 0.3, 0.02);
    scheduler_.advance(Millis(100));
    EXPECT_EQ(animation.progress(), 0.0);
}

TEST_F(AnimationClockTest, ColourTweenMovesOver200ms)
{
    ColorTween tween(QColor(0, 0, 0), Millis(200), Curve::linear, &clock_);
    EXPECT_EQ(tween.value(), QColor(0, 0, 0));
    tween.animateTo(QColor(200, 100, 0));
    EXPECT_EQ(tween.target(), QColor(200, 100, 0));
    scheduler_.advance(Millis(100));
    EXPECT_NEAR(tween.value().red(), 100, 3);
    // A new target starts from where the colour is now.
    tween.animateTo(QColor(0, 0, 0));
    EXPECT_NEAR(tween.value().red(), 100, 3);
    // The new target gets the full 200 ms again, although the colour has just half the way to go
    // back.
    scheduler_.advance(Millis(200) + FrameClock::frameInterval);
    EXPECT_EQ(tween.value(), QColor(0, 0, 0));
    EXPECT_FALSE(tween.isRunning());
}

TEST_F(AnimationClockTest, AnAnimationDestroyedWhileRunningIsDropped)
{
    auto animation = std::make_unique<Animation>(Millis(100), Curve::linear, &clock_);
    animation->start();
    scheduler_.advance(Millis(20));
    animation.reset();
    // The 40 ms span at least two frames, so a clock still holding the destroyed animation would
    // call into freed memory here.
    scheduler_.advance(Millis(40));
    EXPECT_FALSE(clock_.isTicking());
}

} // namespace
// Two screens of a test overlap and end in the order they began: the
// current clock is never one that has gone.
TEST(FrameClockTest, ScopesThatEndOutOfOrderLeaveNoClockThatIsGone)
{
    test::ManualScheduler schedulerA;
    test::ManualScheduler schedulerB;
    FrameClock &before = FrameClock::current();
    auto a = std::make_unique<FrameClock>(schedulerA);
    auto scopeA = std::make_unique<FrameClock::Scope>(*a);
    auto b = std::make_unique<FrameClock>(schedulerB);
    auto scopeB = std::make_unique<FrameClock::Scope>(*b);
    EXPECT_EQ(&FrameClock::current(), b.get());

    // The outer scope ends first, against the usual nesting. When the inner one ends later, it
    // must not bring back the clock it found, which is destroyed by then, but the one before both.
    scopeA.reset();
    a.reset();
    EXPECT_EQ(&FrameClock::current(), b.get());
    scopeB.reset();
    EXPECT_EQ(&FrameClock::current(), &before);
    b.reset();
    EXPECT_EQ(&FrameClock::current(), &before);

    // A clock that goes while its scope still lives is no longer current.
    auto c = std::make_unique<FrameClock>(schedulerA);
    // This scope lives until the end of the test, so its destructor also runs after its clock has
    // gone.
    FrameClock::Scope scopeC(*c);
    c.reset();
    EXPECT_EQ(&FrameClock::current(), &before);
}

} // namespace orvento
