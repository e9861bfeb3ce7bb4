/*
 * Plays touch and mouse input on a 300 by 300 screen and checks which handlers of a
 * GestureDetector run. A test attaches handlers that write into a Log, sends presses, moves and
 * releases through the Screen, then reads the counters. Time is advanced by the test itself, so
 * borders such as 499 against 500 ms can be hit exactly. The handlers keep a reference to the Log,
 * which therefore has to outlive the gestures played on it.
 */
#include "presentation/widgets/gestures.h"

#include "support/screen/screen.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::Screen;

// An outer area with an inner one; each records what reached it.
class GestureFixture : public ::testing::Test {
protected:
    struct Log {
        int taps = 0;
        int longPresses = 0;
        int pressDowns = 0;
        int pressEnds = 0;
        std::vector<std::string> drags;
        QPointF dragStart;
        QPointF dragTotal;
    };

    void SetUp() override
    {
        outer_ = new QWidget;
        inner_ = new QWidget(outer_);
        // Covers 100 to 199 on both axes, so a point such as (20, 20) reaches only outer_.
        inner_->setGeometry(100, 100, 100, 100);
        screen_ = std::make_unique<Screen>(outer_, QSize(300, 300));
    }

    // Replaces all four press handlers of the widget. The tests rely on a further on(w) for the
    // same widget reaching the same detector, so taps and drags can be combined on it and single
    // handlers removed later.
    void takeTaps(QWidget *w, Log &log)
    {
        auto &d = GestureDetector::on(w);
        d.onTap = [&log](QPointF) { ++log.taps; };
        d.onLongPress = [&log](QPointF) { ++log.longPresses; };
        d.onPressDown = [&log](QPointF) { ++log.pressDowns; };
        d.onPressEnd = [&log] { ++log.pressEnds; };
    }

    // Sets the handlers of one axis and leaves those of the other as they were. The axis name is
    // copied into the lambdas because it is local here, while the Log is held by reference.
    void takeDrag(QWidget *w, bool horizontal, Log &log)
    {
        auto &d = GestureDetector::on(w);
        DragHandlers &h = horizontal ? d.horizontalDrag : d.verticalDrag;
        const std::string axis = horizontal ? "h" : "v";
        h.onStart = [&log, axis](const DragDetails &e) {
            log.drags.push_back(axis + "start");
            log.dragStart = e.globalPosition;
            // A start clears the sum, so dragTotal covers the latest drag only: after one of 60
            // px, a drag of -3 px gives -3 and not 57.
            log.dragTotal = {};
        };
        h.onUpdate = [&log](const DragDetails &e) { log.dragTotal += e.delta; };
        h.onEnd = [&log, axis](const DragDetails &) { log.drags.push_back(axis + "end"); };
        h.onCancel = [&log, axis] { log.drags.push_back(axis + "cancel"); };
    }

    // In the coordinates the Screen's input calls take, whereas globalCenter() matches the global
    // positions in DragDetails. Both read inner_, so a test that deletes it must fetch the point
    // beforehand.
    QPoint center() const { return screen_->centerOf(inner_); }
    QPoint globalCenter() const { return inner_->mapToGlobal(inner_->rect().center()); }

    QWidget *outer_ = nullptr;
    QWidget *inner_ = nullptr;
    std::unique_ptr<Screen> screen_;
};

TEST_F(GestureFixture, ReleaseBefore500msIsATapAndHoldingTo500msALongPress)
{
    Log log;
    takeTaps(inner_, log);
    for (PointerKind kind : {PointerKind::touch, PointerKind::mouse}) {
        // Resets the counters in place; the handlers still refer to this same object.
        log = {};
        screen_->hold(center(), Millis(499), kind);
        EXPECT_EQ(log.taps, 1);
        EXPECT_EQ(log.longPresses, 0);
        // The second hold adds to the counts of the first: taps stays at 1 because the hold of 500
        // ms became a long press, and both presses together give two downs and two ends.
        screen_->hold(center(), Millis(500), kind);
        EXPECT_EQ(log.taps, 1);
        EXPECT_EQ(log.longPresses, 1);
        // Every press ended its feedback exactly once.
        EXPECT_EQ(log.pressDowns, 2);
        EXPECT_EQ(log.pressEnds, 2);
    }
}

TEST_F(GestureFixture, WithoutALongPressHandlerALongHoldStillTaps)
{
    Log log;
    // Only onTap is set, so nothing claims the press at 500 ms and the release after 2000 ms is
    // still a tap.
    GestureDetector::on(inner_).onTap = [&](QPointF) { ++log.taps; };
    screen_->hold(center(), Millis(2000));
    EXPECT_EQ(log.taps, 1);
}

// The slop is inclusive and depends on the pointer: touch may move 18 px and a mouse 2 px, while
// 19 and 3 px end both gestures.
TEST_F(GestureFixture, MovingBeyondTheSlopEndsTapAndLongPress)
{
    struct Case {
        PointerKind kind;
        int distance;
        bool tap;
    };
    for (const Case &c : std::vector<Case>{{PointerKind::touch, 18, true},
                                           {PointerKind::touch, 19, false},
                                           {PointerKind::mouse, 2, true},
                                           {PointerKind::mouse, 3, false}}) {
        Log log;
        // Needed in every round, since the handlers set in the round before refer to a Log that is
        // gone.
        takeTaps(inner_, log);
        screen_->press(center(), c.kind);
        screen_->moveTo(center() + QPoint(0, c.distance));
        // The first press moves down and outlasts 500 ms, the second moves sideways and is
        // released without a wait. At 18 px by touch this gives one long press, then one tap; at
        // 19 px both counters stay 0.
        screen_->advance(Millis(600));
        screen_->release();
        EXPECT_EQ(log.taps, 0) << c.distance; // held past 500 ms: a long press or nothing
        EXPECT_EQ(log.longPresses, c.tap ? 1 : 0) << c.distance;
        screen_->press(center(), c.kind);
        screen_->moveTo(center() + QPoint(c.distance, 0));
        screen_->release();
        EXPECT_EQ(log.taps, c.tap ? 1 : 0) << c.distance;
    }
}

TEST_F(GestureFixture, DragStartsBeyondTheSlopAlongItsAxisAndCountsFromTheDownPoint)
{
    Log inner;
    takeTaps(inner_, inner);
    takeDrag(inner_, true, inner);
    screen_->press(center());
    screen_->moveTo(center() + QPoint(18, 10)); // within the slop along x
    EXPECT_TRUE(inner.drags.empty());
    screen_->moveTo(center() + QPoint(25, 10));
    ASSERT_EQ(inner.drags, std::vector<std::string>{"hstart"});
    // The start is reported where the finger went down, not at the 25 px where the drag was
    // recognised. The distance covered until then is not lost either, hence the total of 60 below.
    EXPECT_EQ(inner.dragStart, QPointF(globalCenter()));
    screen_->moveTo(center() + QPoint(60, 30));
    screen_->release();
    EXPECT_EQ(inner.drags, (std::vector<std::string>{"hstart", "hend"}));
    EXPECT_EQ(inner.dragTotal, QPointF(60, 0)); // only along the axis
    EXPECT_EQ(inner.taps, 0);
    // The drag took the press away from the tap, yet the press feedback still ended, and only
    // once.
    EXPECT_EQ(inner.pressEnds, 1);

    // With a mouse 3 px are enough.
    inner.drags.clear();
    screen_->drag(center(), center() + QPoint(-3, 0), 1, PointerKind::mouse);
    EXPECT_EQ(inner.drags, (std::vector<std::string>{"hstart", "hend"}));
    EXPECT_EQ(inner.dragTotal, QPointF(-3, 0));
}

// The winner is found for each kind of gesture separately: a widget without a handler for a
// gesture leaves it to the one around it, even if it takes others at the same point.
TEST_F(GestureFixture, TheInnermostWidgetTakingAGestureWinsIt)
{
    Log outer;
    Log inner;
    takeTaps(outer_, outer);
    takeTaps(inner_, inner);
    screen_->tap(center());
    EXPECT_EQ(inner.taps, 1);
    EXPECT_EQ(outer.taps, 0);
    screen_->tap(QPoint(20, 20));
    EXPECT_EQ(outer.taps, 1);

    // The inner widget takes only vertical drags: taps and horizontal drags go out.
    GestureDetector::on(inner_).onTap = nullptr;
    // Clearing the handlers withdraws the widget from taps and long presses; its detector stays in
    // use for the drags set below.
    GestureDetector::on(inner_).onLongPress = nullptr;
    GestureDetector::on(inner_).onPressDown = nullptr;
    GestureDetector::on(inner_).onPressEnd = nullptr;
    takeDrag(inner_, false, inner);
    takeDrag(outer_, true, outer);
    screen_->tap(center());
    EXPECT_EQ(outer.taps, 2);
    screen_->drag(center(), center() + QPoint(0, 40));
    EXPECT_EQ(inner.drags, (std::vector<std::string>{"vstart", "vend"}));
    screen_->drag(center(), center() + QPoint(40, 0));
    EXPECT_EQ(outer.drags, (std::vector<std::string>{"hstart", "hend"}));

    // Both take vertical drags: the inner one wins.
    takeDrag(outer_, false, outer);
    outer.drags.clear();
    inner.drags.clear();
    screen_->drag(center(), center() + QPoint(0, -40));
    EXPECT_EQ(inner.drags, (std::vector<std::string>{"vstart", "vend"}));
    EXPECT_TRUE(outer.drags.empty());
}

TEST_F(GestureFixture, ACancelledTouchCancelsTheDrag)
{
    Log log;
    takeDrag(inner_, false, log);
    screen_->press(center());
    screen_->moveTo(center() + QPoint(0, 30));
    // A cancel reports onCancel in place of onEnd and must leave the arena with no pointer, or the
    // following drag could not start as a new one.
    screen_->cancelTouch();
    EXPECT_EQ(log.drags, (std::vector<std::string>{"vstart", "vcancel"}));
    EXPECT_FALSE(screen_->arena().tracking());
    // The next gesture starts afresh.
    screen_->drag(center(), center() + QPoint(0, 30));
    EXPECT_EQ(log.drags, (std::vector<std::string>{"vstart", "vcancel", "vstart", "vend"}));
}

TEST_F(GestureFixture, AWidgetDestroyedByItsTapLeavesNoTrace)
{
    const QPoint at = center();
    // The widget goes away while its own tap handler is running. The second tap at the same point
    // then falls on outer_, which has no handlers here.
    GestureDetector::on(inner_).onTap = [this](QPointF) { delete inner_; };
    screen_->tap(at);
    screen_->tap(at);
    EXPECT_FALSE(screen_->arena().tracking());
}

TEST_F(GestureFixture, AWidgetDestroyedDuringItsDragEndsTheDrag)
{
    Log log;
    takeDrag(inner_, true, log);
    const QPoint at = center();
    screen_->press(at);
    screen_->moveTo(at + QPoint(30, 0));
    delete inner_;
    screen_->moveTo(at + QPoint(60, 0));
    screen_->release();
    // Neither an end nor a cancel is reported once the widget is gone, although the pointer moves
    // on and is released afterwards.
    EXPECT_EQ(log.drags, std::vector<std::string>{"hstart"});
    EXPECT_FALSE(screen_->arena().tracking());
}

} // namespace
} // namespace orvento
