/*
 * Opens a real DropDown inside a WindowFrame, drives it with simulated taps and key events, and
 * checks where its list appears and what it reports. The list is a modal of the frame, so the
 * tests read both the drop-down's own open state and the frame's modal count. A choice travels
 * from the tapped row through the callback into chosen_, while the selected index changes only
 * when the test sets it. Since closing may take further events, the screen is settled before the
 * closed state is checked.
 */
#include "presentation/widgets/drop_down.h"

#include "presentation/widgets/window_frame.h"

#include "support/screen/screen.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::Screen;

// A drop-down near the top of a window page, its choices recorded with
// whether the list was still open at the time.
class DropDownFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The screen starts without content because the frame needs the screen's scheduler before
        // it can be built.
        screen_ = std::make_unique<Screen>(nullptr, QSize(600, 500));
        frame_ = new WindowFrame(screen_->scheduler());
        auto *page = new QWidget;
        frame_->navigator().setRoot(page);
        dropDown_ = new DropDown(page);
        dropDown_->setGeometry(40, 30, 200, 36);
        dropDown_->setEntries({QStringLiteral("Bonnummer"), QStringLiteral("Tisch"), QStringLiteral("Zeit")});
        dropDown_->setSelectedIndex(1);
        // The second number is the count of open modals at the moment of the call, so 0 proves the
        // list had already gone when the index was reported.
        dropDown_->setOnChanged([this](int index) { chosen_.push_back({index, frame_->modals().entryCount()}); });
        screen_->setContent(frame_);
    }

    // Gives a row's place in screen coordinates, 8 pixels below the list's top edge plus whole row
    // heights. It reads the list's geometry, so call it only while the list is open.
    QRect rowOf(int index) const
    {
        const QRect list = screen_->geometryOf(dropDown_->list());
        return QRect(list.left(), list.top() + 8 + index * DropDown::listRowHeight, list.width(),
                     DropDown::listRowHeight);
    }

    std::vector<std::pair<int, int>> chosen_;
    std::unique_ptr<Screen> screen_;
    WindowFrame *frame_ = nullptr;
    DropDown *dropDown_ = nullptr;
};

TEST_F(DropDownFixture, ChoosingClosesTheListThenReportsTheIndex)
{
    screen_->tap(dropDown_);
    ASSERT_TRUE(dropDown_->isOpen());
    const QRect list = screen_->geometryOf(dropDown_->list());
    // The box starts at y 30 and is 36 high.
    EXPECT_EQ(list.top(), 66); // under the box
    EXPECT_GE(list.width(), 200);
    const QImage image = screen_->grab(QStringLiteral("drop_down_open"));
    // The chosen entry is marked.
    const QColor marked = ThemeScope::orventoTheme(dropDown_).colors().panelAlternate();
    // Sampling 4 pixels in from the row's corner reads its background, not its text.
    EXPECT_TRUE(test::pixelNear(image, rowOf(1).topLeft() + QPoint(4, 4), marked, 4));
    EXPECT_FALSE(test::colorNear(image.pixelColor(rowOf(0).topLeft() + QPoint(4, 4)), marked, 4));
    screen_->tap(rowOf(2).center());
    screen_->settle();
    EXPECT_FALSE(dropDown_->isOpen());
    EXPECT_EQ(chosen_, (std::vector<std::pair<int, int>>{{2, 0}}));
    // The owner decides: the drop-down shows what it is given.
    EXPECT_EQ(dropDown_->selectedIndex(), 1);
    // Entry 1 is already the selected one, and tapping it is still reported.
    screen_->tap(dropDown_);
    screen_->tap(rowOf(1).center());
    screen_->settle();
    EXPECT_EQ(chosen_.back(), (std::pair<int, int>{1, 0}));
}

TEST_F(DropDownFixture, DismissingChoosesNothing)
{
    screen_->tap(dropDown_);
    ASSERT_TRUE(dropDown_->isOpen());
    screen_->tap(QPoint(500, 450));
    screen_->settle();
    EXPECT_FALSE(dropDown_->isOpen());
    screen_->tap(dropDown_);
    ASSERT_TRUE(dropDown_->isOpen());
    // Closing from the frame's side must leave the drop-down knowing that it is closed.
    frame_->modals().dismissTop();
    screen_->settle();
    EXPECT_FALSE(dropDown_->isOpen());
    EXPECT_TRUE(chosen_.empty());
}

TEST_F(DropDownFixture, OpensAboveWhenThereIsNoRoomBelow)
{
    // The box now ends at 476 in a window 500 high, which leaves 24 pixels below it.
    dropDown_->move(40, 440);
    screen_->settle();
    screen_->tap(dropDown_);
    ASSERT_TRUE(dropDown_->isOpen());
    EXPECT_LE(screen_->geometryOf(dropDown_->list()).bottom(), screen_->geometryOf(dropDown_).top());
}

TEST_F(DropDownFixture, WithoutActionOrEntriesItOpensNothing)
{
    dropDown_->setOnChanged(nullptr);
    screen_->tap(dropDown_);
    EXPECT_FALSE(dropDown_->isOpen());
    EXPECT_TRUE(frame_->modals().isEmpty());
    dropDown_->setOnChanged([](int) {});
    dropDown_->setEntries({});
    // The index 1 chosen in SetUp no longer has an entry to point to.
    EXPECT_EQ(dropDown_->selectedIndex(), std::nullopt);
    screen_->tap(dropDown_);
    EXPECT_FALSE(dropDown_->isOpen());
}

TEST_F(DropDownFixture, SelectionOutsideTheEntriesIsNone)
{
    // With three entries, 3 is the first index past the end.
    for (const int index : {-1, 3, 1000}) {
        dropDown_->setSelectedIndex(index);
        EXPECT_EQ(dropDown_->selectedIndex(), std::nullopt) << index;
    }
    // Index 2 is valid for three entries and becomes none once two replace them.
    dropDown_->setSelectedIndex(2);
    dropDown_->setEntries({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(dropDown_->selectedIndex(), std::nullopt);
}

TEST_F(DropDownFixture, GoneWhileOpenClosesTheListAndReportsNothing)
{
    screen_->tap(dropDown_);
    ASSERT_TRUE(dropDown_->isOpen());
    // The list is still open here. Clearing the pointer keeps later code from reaching the deleted
    // widget.
    delete dropDown_;
    dropDown_ = nullptr;
    screen_->settle();
    EXPECT_TRUE(frame_->modals().isEmpty());
    EXPECT_TRUE(chosen_.empty());
}

TEST_F(DropDownFixture, KeysOpenTheList)
{
    dropDown_->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the list can be checked at once.
    QCoreApplication::sendEvent(dropDown_, &press);
    EXPECT_TRUE(dropDown_->isOpen());
}

} // namespace
} // namespace orvento
