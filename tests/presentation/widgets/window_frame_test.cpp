/*
 * Exercises a window frame on a 600x400 test screen: its page navigator, its layer of dialogs,
 * popups, menus and sheets, and its message line. A test opens an entry, settles the screen so
 * that the content is built and laid out, then taps or presses keys and settles again before it
 * reads the result. Results come through coroutine tasks, and an empty optional means the entry
 * was closed without a value. Positions and colours are checked against geometry and grabbed
 * images.
 */
#include "presentation/widgets/window_frame.h"

#include "presentation/widgets/chrome.h"
#include "presentation/widgets/scroll_view.h"

#include "support/screen/screen.h"
#include "support/task_outcome.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::Screen;
using test::track;

class WindowFrameFixture : public ::testing::Test {
protected:
    // The root field gets the focus last, once the frame is on the screen, because later tests
    // expect the focus to return to exactly this field when a dialog closes.
    void SetUp() override
    {
        screen_ = std::make_unique<Screen>(nullptr, QSize(600, 400));
        frame_ = new WindowFrame(screen_->scheduler());
        root_ = new QWidget;
        frame_->navigator().setRoot(root_);
        rootField_ = new QLineEdit(root_);
        rootField_->setGeometry(10, 10, 100, 30);
        screen_->setContent(frame_);
        rootField_->setFocus();
        screen_->settle();
    }

    // A dialog content with a button that closes it with the value.
    static ModalBuilder<int> closingWith(int value, QPointer<ChromeButton> *button, bool *handlerReturned = nullptr)
    {
        // The builder copies the pointers, not what they point to, so the caller's variables must
        // live until the dialog has gone. The button pointer stays null until the builder has run,
        // hence the settle and the null check in the tests.
        return [=](ModalClose<int> close) -> QWidget * {
            auto *content = new QWidget;
            content->setFixedSize(200, 140);
            // The flag is set after the close call. Were the result delivered inside that call,
            // the waiting coroutine would still read false.
            auto *b = new ChromeButton(QStringLiteral("Wählen"), [=] {
                close(value);
                if (handlerReturned) {
                    *handlerReturned = true;
                }
            }, content);
            // The button leaves a margin of 20 on the left and top, so a point 10 up and left of
            // its corner is still inside the content but off the button.
            b->setGeometry(20, 20, 160, 60);
            (new QLineEdit(content))->setGeometry(20, 92, 160, 30);
            *button = b;
            return content;
        };
    }

    std::unique_ptr<Screen> screen_;
    WindowFrame *frame_ = nullptr;
    QWidget *root_ = nullptr;
    QLineEdit *rootField_ = nullptr;
};

// The button belongs to the content being closed and its handler is still on the stack when it
// calls close, so the awaiting code must resume only after that handler has unwound.
TEST_F(WindowFrameFixture, TheResultArrivesAfterTheTapHandlerHasReturned)
{
    QPointer<ChromeButton> button;
    bool handlerReturned = false;
    // Holds the handler's flag as it was when the await resumed. Reading the flag at the end of
    // the test would prove nothing, since it is true by then in either order.
    bool returnedBeforeResult = false;
    std::optional<int> result;
    // The state goes in as arguments: a coroutine lambda's captures die with the lambda.
    auto task = track([](ModalLayer *layer, QPointer<ChromeButton> *button, bool *handlerReturned,
                         bool *returnedBeforeResult, std::optional<int> *result) -> Task<void> {
        *result = co_await layer->showDialog<int>(nullptr, closingWith(7, button, handlerReturned));
        *returnedBeforeResult = *handlerReturned;
    }(&frame_->modals(), &button, &handlerReturned, &returnedBeforeResult, &result));
    screen_->settle();
    ASSERT_TRUE(button);
    // A modal entry also takes the topmost place from the root, although no page was pushed.
    EXPECT_FALSE(frame_->isTopmost(root_));
    screen_->grab(QStringLiteral("window_frame_dialog"));
    screen_->tap(button);
    screen_->settle();
    ASSERT_TRUE(task.isDone());
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(returnedBeforeResult);
    EXPECT_TRUE(frame_->modals().isEmpty());
    EXPECT_TRUE(frame_->isTopmost(root_));
}

TEST_F(WindowFrameFixture, TapOutsideAndEscapeDismissWithNoneAndFocusReturns)
{
    for (bool escape : {false, true}) {
        QPointer<ChromeButton> button;
        // The outer optional is filled when the await returns, the inner one only when a value was
        // chosen. This tells a dismissed dialog from one still open.
        std::optional<std::optional<int>> result;
        auto task = track([](ModalLayer *layer, QPointer<ChromeButton> *button,
                             std::optional<std::optional<int>> *result) -> Task<void> {
            *result = co_await layer->showDialog<int>(nullptr, closingWith(1, button));
        }(&frame_->modals(), &button, &result));
        screen_->settle();
        ASSERT_TRUE(button);
        // Focus went into the dialog.
        EXPECT_NE(QApplication::focusWidget(), rootField_);
        EXPECT_TRUE(frame_->modals().isAncestorOf(QApplication::focusWidget()));
        // A tap inside the dialog, off its button, does not dismiss.
        screen_->tap(screen_->geometryOf(button).topLeft() - QPoint(10, 10));
        EXPECT_FALSE(task.isDone());
        if (escape) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            screen_->tap(QPoint(5, 5));
        }
        screen_->settle();
        ASSERT_TRUE(task.isDone()) << escape;
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, std::nullopt);
        EXPECT_EQ(QApplication::focusWidget(), rootField_);
    }
}

TEST_F(WindowFrameFixture, AnEntryWhoseOwnerGoesClosesWithNone)
{
    auto *owner = new QWidget(root_);
    QPointer<ChromeButton> button;
    std::optional<std::optional<int>> result;
    auto task = track([](ModalLayer *layer, QWidget *owner, QPointer<ChromeButton> *button,
                         std::optional<std::optional<int>> *result) -> Task<void> {
        *result = co_await layer->showPopup<int>(owner, PopupAnchor(QRectF(50, 50, 10, 10)), closingWith(1, button));
    }(&frame_->modals(), owner, &button, &result));
    screen_->settle();
    EXPECT_EQ(frame_->modals().entryCount(), 1);
    // Only the owner is deleted; the popup's content is left alone. The waiting task must still
    // end, with none, rather than hang.
    delete owner;
    screen_->settle();
    ASSERT_TRUE(task.isDone());
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_TRUE(frame_->modals().isEmpty());
}

TEST_F(WindowFrameFixture, APopupFollowsItsAnchorAndKeepsItsLastPlace)
{
    auto *anchor = new QWidget(root_);
    anchor->setGeometry(100, 60, 80, 30);
    anchor->show();
    QPointer<ChromeButton> button;
    // The popup has an anchor but no owner, so deleting the anchor later must not close it.
    auto task = track(frame_->modals().showPopup<int>(nullptr, PopupAnchor::below(anchor, 4), closingWith(1, &button)));
    screen_->settle();
    QWidget *content = frame_->modals().topContent();
    ASSERT_TRUE(content);
    // The anchor's top 60, its height 30 and the gap 4 give 94. After the move it is 100 + 30 + 4
    // = 134.
    EXPECT_EQ(frame_->modals().contentGeometry(content).topLeft(), QPoint(100, 94));
    anchor->move(200, 100);
    screen_->settle();
    EXPECT_EQ(frame_->modals().contentGeometry(content).topLeft(), QPoint(200, 134));
    delete anchor;
    // The resize forces a new layout with the anchor gone, so the popup has to fall back on its
    // last known position.
    screen_->resize(QSize(620, 400));
    EXPECT_EQ(frame_->modals().contentGeometry(content).topLeft(), QPoint(200, 134));
    EXPECT_EQ(frame_->modals().entryCount(), 1);
    frame_->modals().dismissTop();
    screen_->settle();
    EXPECT_TRUE(task.isDone());
}

TEST_F(WindowFrameFixture, APushedPageCoversTheRootUntilItIsClosed)
{
    int changes = 0;
    QObject::connect(frame_, &WindowFrame::topmostChanged, [&] { ++changes; });
    EXPECT_TRUE(frame_->isTopmost(root_));
    auto *page = new QWidget;
    // The task of a push stays pending for as long as the page is open and finishes when the page
    // is closed.
    auto pushed = track(frame_->navigator().push(page));
    screen_->settle();
    EXPECT_FALSE(frame_->isTopmost(root_));
    EXPECT_TRUE(frame_->isTopmost(page));
    EXPECT_FALSE(pushed.isDone());
    // One push is one change, and the close adds one more; a repeated signal for the same topmost
    // page would fail the count.
    EXPECT_EQ(changes, 1);
    frame_->navigator().close(page);
    screen_->settle();
    EXPECT_TRUE(pushed.isDone());
    EXPECT_TRUE(frame_->isTopmost(root_));
    EXPECT_EQ(changes, 2);
}

TEST_F(WindowFrameFixture, AfterFrameRunsOnceAfterThePaint)
{
    int paints = 0;
    struct Counter : QObject {
        int *count;
        explicit Counter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint) {
                ++*count;
            }
            // Returning false lets the paint event go on to the frame, so counting does not alter
            // what is drawn.
            return false;
        }
    } counter(&paints);
    frame_->installEventFilter(&counter);
    int runs = 0;
    // Starts at -1 so that a callback that never ran can be told from one that ran before any
    // paint, which would leave 0.
    int paintsSeen = -1;
    frame_->afterFrame([&] {
        ++runs;
        paintsSeen = paints;
    });
    EXPECT_EQ(runs, 0);
    screen_->settle();
    // The second settle gives a callback that was wrongly kept the chance to run again.
    screen_->settle();
    EXPECT_EQ(runs, 1);
    EXPECT_GE(paintsSeen, 1);
    frame_->removeEventFilter(&counter);
}

TEST_F(WindowFrameFixture, ASecondMessageLineReplacesTheFirstAndALineGoesAfter4s)
{
    MessageLine &line = frame_->messageLine();
    line.show(QStringLiteral("Fensterposition/-größe konnte nicht übernommen werden."));
    screen_->advance(Millis(3000));
    const QImage shown = screen_->grab(QStringLiteral("window_frame_message_line"));
    EXPECT_TRUE(line.isVisible());
    const QRect r = screen_->geometryOf(&line);
    // QRect's bottom is top + height - 1, so 399 is the last pixel row of the 400 high screen.
    EXPECT_EQ(r.bottom(), 399);
    EXPECT_TRUE(test::pixelNear(shown, QPoint(4, r.top() + 2), QColor(0xFF343436), 0));
    line.show(QStringLiteral("Zweite"));
    EXPECT_EQ(line.text(), QStringLiteral("Zweite"));
    // The second line restarts the time. Counted from the first line, 4 s would be over 1000 ms
    // into this wait; instead the line lasts the full 3999 ms and goes with the next one.
    screen_->advance(Millis(3999));
    EXPECT_TRUE(line.isShowing());
    screen_->advance(Millis(1));
    EXPECT_FALSE(line.isShowing());
    EXPECT_FALSE(line.isVisible());
}

} // namespace
} // namespace orvento

#include "presentation/widgets/popup_menu.h"

namespace orvento {
namespace {

// The result is the index in the whole list, with headings and disabled entries counted: Bernd is
// the second entry that can be chosen but gives 3.
TEST_F(WindowFrameFixture, AMenuGivesTheChosenEntryAndIgnoresDisabledAndHeadingEntries)
{
    std::optional<std::optional<int>> result;
    std::vector<MenuEntry> entries;
    entries.push_back(MenuEntry{QStringLiteral("Bediener auswählen"), true, false});
    entries.push_back(MenuEntry{QStringLiteral("Anna"), true, true});
    entries.push_back(MenuEntry{QStringLiteral("Gesperrt"), false, true});
    entries.push_back(MenuEntry{QStringLiteral("Bernd"), true, true});
    auto task = track([](ModalLayer *layer, std::vector<MenuEntry> entries,
                         std::optional<std::optional<int>> *result) -> Task<void> {
        *result = co_await showMenu(*layer, nullptr, PopupAnchor(QRectF(40, 60, 100, 0)), std::move(entries));
    }(&frame_->modals(), entries, &result));
    screen_->settle();
    auto *menu = qobject_cast<PopupMenuView *>(frame_->modals().topContent());
    ASSERT_TRUE(menu);
    EXPECT_EQ(frame_->modals().contentGeometry(menu).topLeft(), QPoint(40, 60));
    const QImage image = screen_->grab(QStringLiteral("window_frame_menu"));
    const QPoint origin = frame_->modals().contentGeometry(menu).topLeft();
    // The menu's line in the strong border colour, its surface inside.
    EXPECT_TRUE(test::pixelNear(image, origin + QPoint(menu->width() / 2, 0), QColor(0xFFC9D0D8), 2));
    EXPECT_TRUE(test::pixelNear(image, origin + QPoint(menu->width() - 4, menu->height() / 2), QColor(0xFFFFFFFF), 0));
    // Row rectangles are relative to the menu, so its origin is added to reach screen coordinates.
    // Rows 0 and 2 are the heading and the disabled entry; tapping them must neither choose nor
    // dismiss.
    screen_->tap(origin + menu->rowRect(0).center());
    screen_->tap(origin + menu->rowRect(2).center());
    screen_->settle();
    EXPECT_FALSE(task.isDone());
    screen_->tap(origin + menu->rowRect(3).center());
    screen_->settle();
    ASSERT_TRUE(task.isDone());
    EXPECT_EQ(*result, 3);
}

} // namespace
} // namespace orvento

namespace orvento {
namespace {

// A content that asks for a height.
class Sized : public QWidget {
public:
    explicit Sized(QSize size) : size_(size) {}
    // The sheet learns the wanted height from this hint; 900 is more than the screen's 400, which
    // forces scrolling.
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

TEST_F(WindowFrameFixture, ASheetRisesFromTheBottomAndScrollsBeyond80Percent)
{
    std::optional<std::optional<int>> result;
    auto task = track([](ModalLayer *layer, std::optional<std::optional<int>> *result) -> Task<void> {
        *result = co_await layer->showSheet<int>(nullptr, [](ModalClose<int>) -> QWidget * { return new Sized(QSize(400, 900)); });
    }(&frame_->modals(), &result));
    screen_->settle();
    QWidget *content = frame_->modals().topContent();
    ASSERT_TRUE(content);
    auto *scroll = qobject_cast<ScrollView *>(content->parentWidget());
    ASSERT_TRUE(scroll);
    screen_->advance(Millis(100));
    // The sheet's final top is 400 - 320 = 80, where 320 is 80 percent of the screen height. After
    // 100 ms it must still be lower than that, which shows that it moves in rather than jumping.
    EXPECT_GT(frame_->modals().contentGeometry(scroll).top(), 400 - 320);
    screen_->advance(Millis(200));
    EXPECT_EQ(frame_->modals().contentGeometry(scroll), QRect(0, 80, 600, 320));
    // The scroll range is what does not fit: 900 - 320 = 580.
    EXPECT_EQ(scroll->extent(), 900 - 320);
    screen_->grab(QStringLiteral("window_frame_sheet"));
    // Dragging up by 100 pixels scrolls the content by the same 100.
    screen_->drag(QPoint(300, 300), QPoint(300, 200));
    EXPECT_EQ(scroll->offset(), 100);
    frame_->modals().dismissTop();
    screen_->settle();
    ASSERT_TRUE(task.isDone());
    EXPECT_EQ(*result, std::nullopt);
}

} // namespace
} // namespace orvento

namespace orvento {
namespace {

TEST_F(WindowFrameFixture, TheMessageLineStaysBelowDialogs)
{
    QPointer<ChromeButton> button;
    auto task = track(frame_->modals().showDialog<int>(nullptr, closingWith(1, &button)));
    screen_->settle();
    // The line is shown after the dialog opened, so being the newer of the two must not lift it
    // above the backdrop.
    frame_->messageLine().show(QStringLiteral("Hinweis"));
    screen_->settle();
    // The dialog's backdrop darkens the line too.
    const QImage image = screen_->grab(QStringLiteral("window_frame_line_under_dialog"));
    // The point lies in the line's strip at the bottom edge. Were the line above the backdrop, its
    // plain colour would be far outside the tolerance of 2.
    EXPECT_TRUE(test::pixelNear(image, QPoint(4, 398), test::blend(Qt::black, QColor(0xFF343436), 138.0 / 255), 2));
    // A tap where the line is reaches the dialog's backdrop and dismisses it.
    screen_->tap(QPoint(300, 395));
    screen_->settle();
    EXPECT_TRUE(task.isDone());
    // The tap ends the dialog only; the line keeps running on its own time.
    EXPECT_TRUE(frame_->messageLine().isShowing());
}

} // namespace
} // namespace orvento
