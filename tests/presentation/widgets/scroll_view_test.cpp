/*
 * Drives a vertical scroll view on a simulated screen by touch, wheel, thumb, jump and animation,
 * and checks the offset each of them leaves. The view is 300 px high over content of 1000 px, so
 * the offset runs from 0 to an extent of 700. The extent follows from the content's size hint, and
 * the offset is held within it. Animations advance with the screen's clock, so the tests step time
 * instead of waiting.
 */
#include "presentation/widgets/scroll_view.h"

#include "presentation/widgets/gestures.h"

#include "support/screen/screen.h"

#include <QPainter>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::Screen;

// Content of a given height with a striped look.
class Tall : public QWidget {
public:
    explicit Tall(int height) : height_(height) {}
    // The view learns of the new height through updateGeometry(); the tests settle the screen
    // before they read the extent.
    void setLength(int height)
    {
        height_ = height;
        updateGeometry();
    }
    QSize sizeHint() const override { return QSize(100, height_); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int y = 0; y < height(); y += 40) {
            p.fillRect(0, y, width(), 20, QColor(0xFFDCE4EE));
        }
    }

private:
    int height_;
};

class ScrollViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        view_ = new ScrollView(Qt::Vertical);
        content_ = new Tall(1000);
        view_->setContent(content_);
        screen_ = std::make_unique<Screen>(view_, QSize(200, 300));
    }
    ScrollView *view_ = nullptr;
    Tall *content_ = nullptr;
    std::unique_ptr<Screen> screen_;
};

TEST_F(ScrollViewFixture, ADragBeyondTheSlopScrollsATapDoesNot)
{
    EXPECT_EQ(view_->extent(), 700);
    int taps = 0;
    GestureDetector::on(content_).onTap = [&](QPointF) { ++taps; };
    screen_->tap(QPoint(50, 150));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(view_->offset(), 0);
    // The finger moves up by 100 px and the offset grows by the full 100, so the slop is not lost
    // from the distance.
    screen_->drag(QPoint(50, 250), QPoint(50, 150));
    EXPECT_EQ(view_->offset(), 100);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(screen_->geometryOf(content_).top(), -100);
    // 240 px downwards, but just 100 px are left to go back.
    screen_->drag(QPoint(50, 50), QPoint(50, 290));
    EXPECT_EQ(view_->offset(), 0); // held at the start
    screen_->grab(QStringLiteral("scroll_view_top"));
}

TEST_F(ScrollViewFixture, AChildThatTakesTheVerticalDragKeepsItFromTheList)
{
    auto *badge = new QWidget(content_);
    badge->setGeometry(10, 100, 42, 26);
    badge->show();
    double swiped = 0;
    // The deltas add up to the whole way from 110 to 180. The badge has claimed the drag, so the
    // list does not move.
    GestureDetector::on(badge).verticalDrag.onUpdate = [&](const DragDetails &e) { swiped += e.delta.y(); };
    screen_->drag(QPoint(30, 110), QPoint(30, 180));
    EXPECT_EQ(swiped, 70);
    EXPECT_EQ(view_->offset(), 0);
}

TEST_F(ScrollViewFixture, TheOffsetStaysWithinTheExtentWhenTheContentShrinks)
{
    view_->jumpTo(600);
    EXPECT_EQ(view_->offset(), 600);
    // 500 - 300 leaves an extent of 200 and pulls the offset back from 600. At 100 px the content
    // is lower than the view, the extent is 0, and a jump goes nowhere.
    content_->setLength(500);
    screen_->settle();
    EXPECT_EQ(view_->extent(), 200);
    EXPECT_EQ(view_->offset(), 200);
    content_->setLength(100);
    screen_->settle();
    EXPECT_EQ(view_->offset(), 0);
    view_->jumpTo(50);
    EXPECT_EQ(view_->offset(), 0);
}

TEST_F(ScrollViewFixture, AnimateToRunsOver250msWithEaseOut)
{
    int changes = 0;
    QObject::connect(view_, &ScrollView::metricsChanged, [&] { ++changes; });
    view_->animateTo(400, Millis(250), Curve::easeOut);
    screen_->advance(Millis(125));
    // Ease-out is past the middle at half time.
    EXPECT_GT(view_->offset(), 200 + 40);
    EXPECT_LT(view_->offset(), 400);
    // One frame more than the rest of the 250 ms, so a tick falls after the end and sets the exact
    // target.
    screen_->advance(Millis(125) + FrameClock::frameInterval);
    EXPECT_EQ(view_->offset(), 400);
    EXPECT_FALSE(view_->isAnimating());
    EXPECT_GT(changes, 5);
}

TEST_F(ScrollViewFixture, UserScrollingCanBeSwitchedOffButJumpsStillWork)
{
    view_->setUserScrollEnabled(false);
    screen_->drag(QPoint(50, 250), QPoint(50, 150));
    EXPECT_EQ(view_->offset(), 0);
    view_->jumpTo(120);
    EXPECT_EQ(view_->offset(), 120);
}

TEST_F(ScrollViewFixture, TheWheelScrollsAndTheThumbShowsTheOffset)
{
    // An angle delta of 120 is one notch of a common wheel; the negative sign scrolls towards the
    // end, here by 60 px.
    QWheelEvent wheel(QPointF(50, 50), view_->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view_, &wheel);
    EXPECT_EQ(view_->offset(), 60);
    view_->jumpTo(700);
    const QRectF thumb = view_->thumbRect();
    EXPECT_EQ(thumb.width(), 7);
    // At the full offset the thumb touches the lower edge of the 300 px view.
    EXPECT_NEAR(thumb.bottom(), 300, 0.5);
    const QImage image = screen_->grab(QStringLiteral("scroll_view_end"));
    EXPECT_TRUE(test::pixelNear(image, thumb.center().toPoint(), QColor(0xFF6B7280), 2));
    // Dragging the thumb turns it orange and scrolls in proportion.
    screen_->press(thumb.center().toPoint());
    // Moving the thumb up brings the content back towards the start, the opposite of a drag on the
    // content itself.
    screen_->moveTo(thumb.center().toPoint() - QPoint(0, 40));
    EXPECT_TRUE(view_->thumbDragged());
    EXPECT_LT(view_->offset(), 700);
    const QImage dragged = screen_->grab(QStringLiteral("scroll_view_thumb_dragged"));
    EXPECT_TRUE(test::pixelNear(dragged, view_->thumbRect().center().toPoint(), QColor(0xFFEC6825), 2));
    screen_->release();
    EXPECT_FALSE(view_->thumbDragged());
}

TEST_F(ScrollViewFixture, AHiddenThumbIsNeitherDrawnNorDragged)
{
    view_->jumpTo(700);
    // Kept for later: the place is checked for the missing thumb, pressed, and compared once the
    // thumb is shown again.
    const QRectF shown = view_->thumbRect();
    ASSERT_FALSE(shown.isEmpty());
    view_->setThumbShown(false);
    EXPECT_TRUE(view_->thumbRect().isEmpty());
    const QImage image = screen_->grab(QStringLiteral("scroll_view_thumb_hidden"));
    EXPECT_FALSE(test::pixelNear(image, shown.center().toPoint(), QColor(0xFF6B7280), 8));
    // A press where the thumb was drags nothing.
    screen_->press(shown.center().toPoint());
    screen_->moveTo(shown.center().toPoint() - QPoint(0, 40));
    EXPECT_FALSE(view_->thumbDragged());
    screen_->release();
    // Hiding the thumb, and the press on its old place, leave the offset at the end.
    EXPECT_EQ(view_->offset(), 700);
    // Shown again where the offset puts it.
    view_->setThumbShown(true);
    EXPECT_EQ(view_->thumbRect(), shown);
}

} // namespace
} // namespace orvento
