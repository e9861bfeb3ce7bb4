#include "presentation/screens/board/paged_bon_viewport.h"

#include "presentation/widgets/chrome.h"
#include "presentation/widgets/scroll_view.h"

#include "support/screen/screen.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::Screen;

// Content of a given width, as the page layout reports it.
class Pages : public QWidget {
public:
    // The size hint carries the page count: 3 pages of 1000 give a hint 3000 wide. Without
    // updateGeometry the surrounding layout would not learn that the hint changed.
    void setPageWidth(int width, int pages)
    {
        size_ = QSize(width * pages, 100);
        updateGeometry();
    }
    QSize sizeHint() const override { return size_; }

private:
    QSize size_{1, 1};
};

// A viewport whose page area is 1000 wide (the screen less the padding),
// with frames run by hand.
struct ViewportBoard {
    // The frame hook goes in before the content, so a recount requested while the content is set
    // or laid out already lands in frames. The closing runFrame works that off, and each test
    // starts with a finished first count. The hook captures this, so a board must stay where it
    // was built.
    ViewportBoard() : viewport(new PagedBonViewport), pages(new Pages), screen(viewport, QSize(1006, 600))
    {
        viewport->setAfterFrame([this](std::function<void()> fn) { frames.push_back(std::move(fn)); });
        viewport->setContent(pages);
        screen.settle();
        runFrame();
    }

    void setPages(int count, int width = 1000)
    {
        pages->setPageWidth(width, count);
        screen.settle();
    }

    void runFrame()
    {
        // The list is moved out before it is run: a callback may ask for another frame, which
        // would otherwise grow the vector during the loop. Such a request waits for the next
        // runFrame.
        auto pending = std::move(frames);
        frames.clear();
        for (auto &fn : pending) {
            fn();
        }
        screen.settle();
    }

    double offset() const { return viewport->pageArea()->offset(); }

    std::vector<std::function<void()>> frames;
    PagedBonViewport *viewport;
    Pages *pages;
    Screen screen;
};

TEST(PagedBonViewportTest, OnePageDisablesBothButtons)
{
    ViewportBoard board;
    board.setPages(1);
    board.runFrame();
    EXPECT_DOUBLE_EQ(board.viewport->pageWidth(), 1000);
    EXPECT_EQ(board.viewport->counterText(), "Seite 1 / 1");
    EXPECT_FALSE(board.viewport->previousButton()->isEnabled());
    EXPECT_FALSE(board.viewport->nextButton()->isEnabled());
    EXPECT_EQ(board.screen.byName(QStringLiteral("bon-page-previous")), board.viewport->previousButton());
    EXPECT_EQ(board.screen.byName(QStringLiteral("bon-page-next")), board.viewport->nextButton());
    EXPECT_EQ(board.viewport->nextButton()->size(), QSize(116, 44));
}

TEST(PagedBonViewportTest, ButtonsStepThroughThePages)
{
    ViewportBoard board;
    board.setPages(3);
    board.runFrame();
    EXPECT_EQ(board.viewport->counterText(), "Seite 1 / 3");
    EXPECT_FALSE(board.viewport->previousButton()->isEnabled());
    EXPECT_TRUE(board.viewport->nextButton()->isEnabled());
    board.screen.tap(board.viewport->nextButton());
    board.screen.tap(board.viewport->nextButton());
    EXPECT_DOUBLE_EQ(board.offset(), 2000); // a jump, no animation
    EXPECT_EQ(board.viewport->counterText(), "Seite 3 / 3");
    EXPECT_TRUE(board.viewport->previousButton()->isEnabled());
    EXPECT_FALSE(board.viewport->nextButton()->isEnabled());
    board.screen.tap(board.viewport->previousButton());
    EXPECT_EQ(board.viewport->counterText(), "Seite 2 / 3");
    // The user cannot drag the pages, and no scrollbar suggests it.
    board.screen.drag(QPoint(800, 300), QPoint(100, 300));
    EXPECT_DOUBLE_EQ(board.offset(), 1000);
    EXPECT_FALSE(board.viewport->pageArea()->thumbShown());
    EXPECT_TRUE(board.viewport->pageArea()->thumbRect().isEmpty());
}

TEST(PagedBonViewportTest, ShrinkingFromTheLastPageSnapsToTheNewLast)
{
    ViewportBoard board;
    board.setPages(3);
    board.runFrame();
    // The page index starts at 0, so go(2) leads to "Seite 3 / 3" at offset 2000.
    board.viewport->go(2);
    board.screen.settle();
    ASSERT_EQ(board.viewport->counterText(), "Seite 3 / 3");
    // A wider window: the same cards now fill two pages of 1400.
    board.screen.resize(QSize(1406, 600));
    // Two pages of 1400 make 2800, so the last page starts at 1400 and the old offset of 2000 lies
    // past it.
    board.setPages(2, 1400);
    board.runFrame();
    EXPECT_DOUBLE_EQ(board.viewport->pageWidth(), 1400);
    EXPECT_EQ(board.viewport->counterText(), "Seite 2 / 2");
    EXPECT_DOUBLE_EQ(board.offset(), 1400);
}

TEST(PagedBonViewportTest, RecountSnapsOnlyBeyondHalfAPixel)
{
    struct Case {
        double offset;
        double after;
    };
    // 1000.4 is 0.4 off its page and stays; 1000.6 and 999.4 are 0.6 off and go to 1000. Further
    // away the nearest page wins, so 1499 falls back to 1000 and 1501 goes on to 2000.
    for (const Case c : {Case{1000.4, 1000.4}, Case{1000.6, 1000}, Case{999.4, 1000}, Case{1499, 1000},
                         Case{1501, 2000}}) {
        ViewportBoard board;
        board.setPages(3);
        board.runFrame();
        board.viewport->pageArea()->jumpTo(c.offset);
        board.viewport->refreshMetrics();
        board.runFrame();
        EXPECT_NEAR(board.offset(), c.after, 1e-9) << c.offset;
    }
}

TEST(PagedBonViewportTest, OneRecountPerFrameHoweverManyChanges)
{
    ViewportBoard board;
    board.setPages(2);
    board.setPages(4);
    board.viewport->refreshMetrics();
    board.viewport->refreshMetrics();
    EXPECT_TRUE(board.viewport->metricsScheduled());
    // Two content changes and two explicit refreshes share a single pending callback.
    EXPECT_EQ(board.frames.size(), 1u);
    const int before = board.viewport->recounts();
    board.runFrame();
    EXPECT_EQ(board.viewport->recounts(), before + 1);
    EXPECT_FALSE(board.viewport->metricsScheduled());
    EXPECT_EQ(board.viewport->counterText(), "Seite 1 / 4");
    // The scroll listener follows the offset without waiting for a frame.
    board.viewport->pageArea()->jumpTo(2400);
    // 2400 / 1000 is 2.4, so the nearest page is index 2, the third one.
    EXPECT_EQ(board.viewport->page(), 2);
    EXPECT_EQ(board.viewport->pageCount(), 4);
}

} // namespace
} // namespace orvento
