/*
 * Drives the board screen without a session: the tests set boards and sync statuses directly on
 * the scope and read back widgets, the projected view and pixels. A fake bon area records what it
 * is shown and how it is scrolled, and a replaced action wrapper counts the actions and runs or
 * holds them. Timers run on the screen's virtual scheduler, so blink phases and second counts come
 * out exact. open has to come first, since publish, setPhase and press work on the scope and
 * widgets it builds. The last test keeps the screen's own bon area and actions to picture real
 * cards.
 */
#include "presentation/screens/board/board_screen.h"

#include "core/config/config_store.h"
#include "domain/record_builder.h"
#include "presentation/screens/board/board_overlays.h"
#include "presentation/screens/board/bon_area.h"
#include "presentation/state/app_scope.h"
#include "presentation/state/board_actions.h"
#include "presentation/state/ui_state.h"
#include "presentation/view/assets.h"
#include "presentation/widgets/function_bar.h"
#include "presentation/widgets/sidebar_panel.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"
#include "support/fake_desktop_window.h"
#include "support/memory_stores.h"
#include "support/screen/screen.h"

#include <QKeyEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::makeBon;
using test::pixelNear;
using test::presentationOf;
using test::Screen;
using test::MemoryPreferenceStore;
using test::MemorySecureStore;

const QColor flashColor(0xD0, 0x20, 0x20);
const QColor cardColor(0xF0, 0xF0, 0xF0);

// A bon area that places each shown bon as a 300 × 200 card in one row and
// paints a card red while it flashes; its scroll offset moves on jumpTo and
// animateTo.
class FakeBonArea final : public BonAreaPort {
public:
    // Keeps no state of its own: each paint asks the area for the current cards and flash phases,
    // so a change shows after the next update().
    class View final : public QWidget {
    public:
        explicit View(FakeBonArea *area) : area_(area) {}

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
            for (const auto &[id, rect] : area_->placed()) {
                // restored is null until the first show. The phase is asked at paint time, not
                // stored, so the picture follows the counter.
                const bool flashing = area_->restored && area_->restored->flashing(id);
                painter.fillRect(rect, flashing ? flashColor : cardColor);
            }
        }

    private:
        FakeBonArea *area_;
    };

    QWidget *widget() override { return view_; }
    // Takes over the ids but not the Bon pointers, which belong to the input's view. The restored
    // pointer is kept for painting, so its target has to outlive this call.
    void show(const BonAreaInput &input) override
    {
        ++shows;
        // A tick counts in shows as well, so ticks is the part of shows that came from the clock
        // alone.
        if (input.tickOnly) {
            ++ticks;
        }
        restored = input.restored;
        ids.clear();
        for (const Bon *bon : input.view->sortedBons) {
            ids << bon->id();
        }
        view_->update();
    }
    // Card i starts at i * 320 - offset and is 300 wide, which leaves a gap of 20. An id in
    // unbuilt yields no card but keeps its slot, so the cards after it do not move up. Card 6
    // without scrolling spans 1920 to 2220.
    std::vector<std::pair<QString, QRectF>> placed() const
    {
        std::vector<std::pair<QString, QRectF>> cards;
        for (int i = 0; i < ids.size(); ++i) {
            if (!unbuilt.contains(ids[i])) {
                cards.emplace_back(ids[i], QRectF(i * 320.0 - offset, 10, 300, 200));
            }
        }
        return cards;
    }
    // Gives nothing for an unknown bon and for one listed in unbuilt; the screen takes that as a
    // card it cannot reveal yet.
    std::optional<QRectF> placedRect(const QString &bonId) const override
    {
        for (const auto &[id, rect] : placed()) {
            if (id == bonId) {
                return rect;
            }
        }
        return std::nullopt;
    }
    std::optional<BonScrollMetrics> scrollMetrics() const override
    {
        // The scroll range ends where the last slot meets the view's right edge. Eight cards in a
        // view 884 wide give 8 * 320 - 884 = 1676; when the cards fit, the end is 0 and not
        // negative.
        const double extent = view_->width();
        return BonScrollMetrics{offset, 0.0, std::max(0.0, ids.size() * 320.0 - extent), extent, Qt::Horizontal};
    }
    void jumpTo(double to) override
    {
        scrolls << QStringLiteral("jump %1").arg(to);
        offset = to;
    }
    // The offset reaches its target at once, without any animation. Duration and curve survive in
    // the log alone, where the tests compare them as numbers.
    void animateTo(double to, Millis duration, Curve curve) override
    {
        scrolls << QStringLiteral("animate %1 %2 %3").arg(to).arg(duration.count()).arg(int(curve));
        offset = to;
    }

    QStringList ids;
    QSet<QString> unbuilt;
    double offset = 0.0;
    QStringList scrolls;
    int shows = 0;
    int ticks = 0;
    const board_screen::RestoredBons *restored = nullptr;

private:
    View *view_ = new View(this);
};

// Makes a bon with a single line whose id is the bon's id followed by "-1", so different bons
// never share a line id.
Bon bon(const QString &id, int number, bool archived = false)
{
    return makeBon({{"Id", id.toStdString()}, {"Number", number}, {"IsArchiv", archived}},
                   {{{"Id", (id + "-1").toStdString()}}});
}

// The screen over a scope without session: the test publishes boards and
// statuses itself.
class BoardScreenTest : public ::testing::Test {
protected:
    // fakes: the bon area and the plug are the test's; otherwise the
    // screen's own.
    void open(QSize size = QSize(1920, 1080), bool fakes = true)
    {
        // The asset root is shared by the whole process, which is why TearDown sets it back to an
        // empty string.
        Assets::setRoot(QString::fromLocal8Bit(qgetenv("ORVENTO_TEST_BINARY_DIR")) + QStringLiteral("/bin/data/app_assets"));
        screen = std::make_unique<Screen>(nullptr, size);
        prefs = std::make_shared<MemoryPreferenceStore>();
        store = std::make_unique<ConfigStore>(prefs, std::make_shared<MemorySecureStore>());
        AppScope::Deps deps;
        deps.configStore = store.get();
        deps.scheduler = &screen->scheduler();
        scope = std::make_unique<AppScope>(std::move(deps));
        frame = new WindowFrame(screen->scheduler());
        window = std::make_shared<test::FakeDesktopWindow>();
        BoardScreen::Deps screenDeps;
        screenDeps.window = window;
        screenDeps.scheduler = &screen->scheduler();
        screenDeps.lifecycle = &lifecycle;
        // Stands in for the notice dialog: it records the title and finishes at once, so the
        // screen does not wait for anyone to close it.
        screenDeps.info = [this](QWidget *, QString title, QString) -> Task<void> {
            notices << title;
            co_return;
        };
        board = new BoardScreen(*scope, screenDeps);
        // On this path bonArea stays null and runs, failures and held are never touched, because
        // neither the fake area nor the plug is installed.
        if (!fakes) {
            frame->navigator().setRoot(board);
            screen->setContent(frame);
            screen->settle();
            return;
        }
        auto area = std::make_unique<FakeBonArea>();
        // The raw pointer is taken before the move, since the screen owns the area from the next
        // line on. It is valid as long as the screen keeps that area.
        bonArea = area.get();
        board->setBonArea(std::move(area));
        BoardScreen::Plug plug;
        // The action is taken by value, so it lives in the coroutine frame while it is awaited; a
        // reference could dangle after the first suspension.
        plug.run = [this](std::function<Task<void>()> action) -> Task<void> {
            ++runs;
            // A held action is stored without being started, yet its run completes at once. Tests
            // use this to see a drag end while nothing is sent.
            if (holdRuns) {
                held.push_back(std::move(action));
                co_return;
            }
            // An exception from the action ends here and raises failures, so a test can tell a run
            // that threw from one that went through.
            try {
                co_await action();
            } catch (const std::exception &) {
                ++failures;
            }
        };
        board->setPlug(plug);
        frame->navigator().setRoot(board);
        screen->setContent(frame);
        screen->settle();
    }

    void TearDown() override
    {
        screen.reset();
        scope.reset();
        Assets::setRoot(QString());
    }

    // Puts a board into the scope as a session would. The revision rises with every call, so even
    // an unchanged list of bons arrives as a new board. A cursor names a stream and a position in
    // it; passing nullopt gives a board without one, which several jobs of the screen wait for.
    // settle then runs the build and what follows it.
    void publish(std::vector<Bon> bons, Json presentation = Json::object(),
                 std::optional<Cursor> cursor = Cursor(QStringLiteral("s1"), 1))
    {
        ++revision;
        scope->board().set(BoardData(std::move(bons), presentationOf(presentation), Overview(), std::move(cursor),
                                     std::nullopt, std::nullopt, false, 1, revision));
        screen->settle();
    }

    // since is the start of the outage, from which the banner counts its seconds. inUse marks the
    // workstation as taken and drives the notice.
    void setPhase(SyncPhase phase, bool inUse = false, std::optional<DateTime> since = std::nullopt)
    {
        scope->syncStatus().set(SyncStatus(phase, QStringLiteral("Server nicht erreichbar"), std::nullopt,
                                           std::nullopt, std::nullopt, since, QStringLiteral("http"), inUse, false));
        screen->settle();
    }

    // Sends the event straight to the board, past focus and whatever lies above it, so a key also
    // arrives while the lock or the drawer is open.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(board, &event);
        screen->settle();
    }

    std::unique_ptr<Screen> screen;
    std::shared_ptr<MemoryPreferenceStore> prefs;
    std::unique_ptr<ConfigStore> store;
    std::unique_ptr<AppScope> scope;
    std::shared_ptr<test::FakeDesktopWindow> window;
    LifecycleSource lifecycle;
    WindowFrame *frame = nullptr;
    BoardScreen *board = nullptr;
    FakeBonArea *bonArea = nullptr;
    QStringList notices;
    int runs = 0;
    int failures = 0;
    bool holdRuns = false;
    std::vector<std::function<Task<void>()>> held;
    std::int64_t revision = 0;
};

// --- layout

TEST_F(BoardScreenTest, LaysOutPanelHandleBonsAndFunctionBar)
{
    // regionLeft is where the bon area begins: the panel's width plus the handle's 16, or 0 when
    // no panel stands beside it.
    struct Case {
        const char *name;
        QSize size;
        Json presentation;
        bool handle;
        int regionLeft;
        bool toggleHidden;
    };
    // The default panel is 380 wide, so the region starts at 380 + 16 = 396. The side panel exists
    // from a width of 900 on and is gone at 899. On a screen 1000 wide the server's 1200 is
    // limited to 664, which puts the region at 680 and leaves it 320.
    const std::vector<Case> cases{
        {"wide", QSize(1920, 1080), Json::object(), true, 396, false},
        {"width900", QSize(900, 700), Json::object(), true, 396, false},
        {"width899", QSize(899, 700), Json::object(), false, 0, true},
        {"kitchenPass", QSize(1920, 1080), Json{{"IsKitchenPass", true}}, false, 0, true},
        {"serverWidthOnSmallScreen", QSize(1000, 700), Json{{"LeftColumnWidth", 1200}}, true, 680, false},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        screen->resize(c.size);
        publish({bon("a", 1)}, c.presentation);
        EXPECT_EQ(board->resizeHandle()->isVisible(), c.handle);
        EXPECT_EQ(board->bonRegion()->geometry().left(), c.regionLeft);
        EXPECT_EQ(board->functionBar()->config().sidebarHidden, c.toggleHidden);
        const QRect bar = screen->geometryOf(board->functionBar());
        EXPECT_EQ(bar.bottom(), c.size.height() - 1) << "the function bar stands at the bottom";
        // bonRegion's geometry is relative to its parent while bar is in screen coordinates, so
        // the board's own top is taken off. The + 1 is there because QRect::bottom() names the
        // last row inside the rectangle.
        EXPECT_EQ(board->bonRegion()->geometry().bottom() + 1, bar.top() - screen->geometryOf(board).top());
        if (c.handle) {
            EXPECT_EQ(board->resizeHandle()->width(), 16);
            EXPECT_EQ(board->resizeHandle()->objectName(), QStringLiteral("sidebar-resize-handle"));
            EXPECT_EQ(board->resizeHandle()->cursor().shape(), Qt::SplitHCursor);
        }
    }
}

TEST_F(BoardScreenTest, NarrowScreenOpensThePanelInADrawer)
{
    open(QSize(899, 700));
    publish({bon("a", 1)}, Json{{"LeftColumnWidth", 1200}});
    EXPECT_FALSE(board->drawerOpen());
    board->functionBar()->config().onToggleSidebar();
    screen->settle();
    ASSERT_TRUE(board->drawerOpen());
    EXPECT_TRUE(board->drawer()->isVisible());
    // The drawer has a limit of its own: the server's 1200 ends at 420 here.
    EXPECT_EQ(board->sidebar()->width(), 420);
    screen->grab(QStringLiteral("board_screen_drawer_899x700"));
    // x = 800 lies to the right of the drawer's 420, so the tap lands on the scrim and not on the
    // panel.
    screen->tap(QPoint(800, 300));
    EXPECT_FALSE(board->drawerOpen()) << "a tap on the scrim closes it";
    board->functionBar()->config().onToggleSidebar();
    press(Qt::Key_Escape);
    EXPECT_FALSE(board->drawerOpen());
    EXPECT_FALSE(scope->uiState().state().sidebarCollapsed()) << "the view state stays";

    // The toggle on a wide screen collapses the panel; on a kitchen pass it does nothing.
    screen->resize(QSize(1600, 900));
    screen->settle();
    // At this width the toggle changes the stored view state; in the drawer case above it left
    // that state alone.
    board->functionBar()->config().onToggleSidebar();
    screen->settle();
    EXPECT_TRUE(scope->uiState().state().sidebarCollapsed());
    EXPECT_FALSE(board->resizeHandle()->isVisible());
    publish({bon("a", 1)}, Json{{"IsKitchenPass", true}});
    board->functionBar()->config().onToggleSidebar();
    // The flag was already true, so a toggle that still worked on a kitchen pass would have turned
    // it false.
    EXPECT_TRUE(scope->uiState().state().sidebarCollapsed());
}

// --- overlays

TEST_F(BoardScreenTest, BannerCoverAndLockStackInOrder)
{
    open();
    publish({bon("a", 1)});
    setPhase(SyncPhase::live);
    EXPECT_FALSE(board->banner()->isVisible());
    EXPECT_FALSE(board->cover());

    setPhase(SyncPhase::degraded, false, screen->scheduler().now().addSecs(-12));
    ASSERT_TRUE(board->banner()->isVisible());
    EXPECT_TRUE(board->banner()->look()->text.endsWith(QStringLiteral("· seit 12 s")));
    // The count follows the tick.
    screen->advance(Millis(1100));
    // 12 s plus 1.1 s is 13.1 s, shown as 13. No new status was set in between, so the text moved
    // through the screen's own tick.
    EXPECT_TRUE(board->banner()->look()->text.endsWith(QStringLiteral("· seit 13 s")));
    EXPECT_GT(bonArea->ticks, 0);

    setPhase(SyncPhase::backendInactive);
    // The inactive backend replaces the banner with the cover; the two are not shown together.
    EXPECT_FALSE(board->banner()->isVisible());
    ASSERT_TRUE(board->cover());
    EXPECT_TRUE(board->cover()->isVisible());
    screen->tap(board->cover()->retryButton());
    // The scope has no session to resync, so the count of the plugged-in wrapper is what shows
    // that the button did something.
    EXPECT_EQ(runs, 1) << "Erneut versuchen runs through the action wrapper";

    scope->uiState().setLocked(true);
    screen->settle();
    ASSERT_TRUE(board->lockScreen());
    const QImage locked = screen->grab(QStringLiteral("board_screen_locked"));
    // The cover is still up when the lock comes, so the lock's colour in the corner shows which of
    // them lies on top.
    EXPECT_TRUE(pixelNear(locked, QPoint(5, 5), QColor(0x2A3039))) << "the lock covers the cover";
}

TEST_F(BoardScreenTest, LockTakesTouchesAndUnlocksInTwoSteps)
{
    open();
    publish({bon("a", 1)});
    scope->uiState().setLocked(true);
    screen->settle();
    ASSERT_TRUE(board->lockScreen());
    // Taps on the covered function bar reach nothing.
    const int before = scope->uiState().state().sidebarCollapsed();
    // On this wide screen a tap that got through would flip sidebarCollapsed, so an unchanged flag
    // means that the lock took it.
    screen->tap(board->functionBar()->sidebarToggle());
    EXPECT_EQ(int(scope->uiState().state().sidebarCollapsed()), before);

    screen->tap(board->lockScreen()->unlockButton());
    EXPECT_TRUE(board->unlockArmed());
    // The first tap merely arms the unlock. Arming lapses after three seconds and leaves the lock
    // as it was, so the next attempt starts with the first step again.
    screen->advance(Millis(3000));
    EXPECT_FALSE(board->unlockArmed()) << "three seconds without confirmation disarm";
    EXPECT_TRUE(scope->uiState().state().locked());

    screen->tap(board->lockScreen()->unlockButton());
    // Half of the three seconds, so the confirmation arrives while the unlock is still armed.
    screen->advance(Millis(1500));
    screen->tap(board->lockScreen()->confirmButton());
    screen->settle();
    EXPECT_FALSE(scope->uiState().state().locked());
    EXPECT_FALSE(board->unlockArmed());
    EXPECT_FALSE(board->lockScreen());
}

TEST_F(BoardScreenTest, F5RefreshesAlsoWhileLocked)
{
    open();
    press(Qt::Key_F5);
    EXPECT_EQ(runs, 1);
    press(Qt::Key_F5, Qt::NoModifier, true);
    EXPECT_EQ(runs, 2) << "key repeats count";
    // Neither Shift+F5 nor another function key refreshes: the count stays at 2 after both.
    press(Qt::Key_F5, Qt::ShiftModifier);
    press(Qt::Key_F4);
    EXPECT_EQ(runs, 2);
    scope->uiState().setLocked(true);
    screen->settle();
    press(Qt::Key_F5);
    EXPECT_EQ(runs, 3);
}

TEST_F(BoardScreenTest, PrintCheckBarOnlyWithASession)
{
    open();
    publish({bon("a", 1)});
    EXPECT_FALSE(board->printCheckBar()->isVisible());
    EXPECT_FALSE(board->view().printCheck);
}

// --- post-frame jobs

TEST_F(BoardScreenTest, WindowPlacementOnceAfterTheFirstBoardWithCursor)
{
    open();
    const Json placement{{"WindowLeft", 10}, {"WindowTop", 20}, {"WindowWidth", 1200}, {"WindowHeight", 800}};
    // A board without a cursor carries the placement but does not apply it, and it does not use up
    // the single chance either: the next board with a cursor still moves the window.
    publish({bon("a", 1)}, placement, std::nullopt);
    EXPECT_FALSE(board->windowPlacementScheduled());
    EXPECT_TRUE(window->calls.empty());
    publish({bon("a", 1)}, placement);
    EXPECT_TRUE(board->windowPlacementScheduled());
    EXPECT_EQ(window->geometry, QRect(10, 20, 1200, 800));
    // The later board asks for another place. An equal call count shows that the window was not
    // even addressed, which the geometry alone would not prove.
    const auto calls = window->calls.size();
    publish({bon("b", 2)}, Json{{"WindowLeft", 50}, {"WindowWidth", 1000}, {"WindowHeight", 700}},
            Cursor(QStringLiteral("s1"), 2));
    EXPECT_EQ(window->calls.size(), calls);
    EXPECT_EQ(window->geometry, QRect(10, 20, 1200, 800));
}

TEST_F(BoardScreenTest, FailedPlacementShowsItsMessage)
{
    open();
    // Makes the fake window fail in setBounds, so the placement job runs into an error that has to
    // surface in the message line.
    window->failing.insert("setBounds");
    publish({bon("a", 1)}, Json{{"WindowLeft", 10}, {"WindowTop", 20}, {"WindowWidth", 1200}, {"WindowHeight", 800}});
    screen->settle();
    EXPECT_EQ(frame->messageLine().text(), BoardScreen::placementFailed);
}

TEST_F(BoardScreenTest, PresentationDefaultsAfterTheFrameOnlyWithCursor)
{
    open();
    publish({bon("a", 1)}, Json{{"BonSortMode", 1}}, std::nullopt);
    // Without a cursor the view state does not take over the board's revision. Once a board with a
    // cursor has been shown, both revisions agree, which marks its defaults as applied.
    const auto revisionWithout = scope->uiState().state().presentationRevision();
    EXPECT_NE(revisionWithout, scope->board().get().revision());
    publish({bon("a", 1)}, Json{{"BonSortMode", 1}});
    EXPECT_EQ(scope->uiState().state().presentationRevision(), scope->board().get().revision());
}

TEST_F(BoardScreenTest, WorkstationInUseNoticeOncePerEpisode)
{
    open();
    // Three statuses in a row with the workstation taken form one episode and give one notice. The
    // live status in between ends it, so the next one gives a second.
    setPhase(SyncPhase::connecting, true);
    setPhase(SyncPhase::disconnected, true);
    setPhase(SyncPhase::degraded, true);
    EXPECT_EQ(notices, QStringList{BoardScreen::inUseTitle});
    setPhase(SyncPhase::live);
    setPhase(SyncPhase::connecting, true);
    EXPECT_EQ(notices.size(), 2);
}

// --- panel resizing

TEST_F(BoardScreenTest, DraggingTheHandleResizesAndSavesAChangedWidth)
{
    open(QSize(1000, 700));
    publish({bon("a", 1)});
    const QPoint handle = screen->centerOf(board->resizeHandle());
    screen->drag(handle, handle + QPoint(150, 0));
    // 380 + 150 = 530, still below the limit of 664 for a screen 1000 wide. The run counted next
    // is the one that sends the width.
    EXPECT_EQ(board->sidebar()->width(), 530);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(failures, 0);
    EXPECT_DOUBLE_EQ(*board->resize().localWidth(), 530) << "the width stays until the server brings it";

    // Beyond the limits, and a drag that comes back to its start.
    QPoint moved = screen->centerOf(board->resizeHandle());
    // 530 + 900 is far beyond the limit, so the panel stops at 664. The width did change, hence a
    // second run.
    screen->drag(moved, moved + QPoint(900, 0));
    EXPECT_EQ(board->view().panel.panelWidth, 664);
    EXPECT_EQ(runs, 2);
    moved = screen->centerOf(board->resizeHandle());
    screen->press(moved);
    // The pointer goes right, then left of the start and back. The width at the end decides, not
    // the movement on the way, so nothing is sent.
    screen->moveTo(moved + QPoint(60, 0));
    screen->moveTo(moved - QPoint(40, 0));
    screen->moveTo(moved);
    screen->release();
    screen->settle();
    EXPECT_EQ(runs, 2) << "a drag that ends where it began sends nothing";
    // Back to the start on a cancelled touch.
    screen->press(moved);
    // 664 - 200 = 464 shows during the drag. A cancelled touch returns to the 664 it started with
    // and sends nothing.
    screen->moveTo(moved - QPoint(200, 0));
    EXPECT_EQ(board->view().panel.panelWidth, 464);
    screen->cancelTouch();
    screen->settle();
    EXPECT_EQ(board->view().panel.panelWidth, 664);
    EXPECT_EQ(runs, 2);
}

TEST_F(BoardScreenTest, CancelPutsTheStartWidthBackAndSendsNothing)
{
    open(QSize(1600, 900));
    publish({bon("a", 1)});
    // Holding the action leaves the first drag's width unsent, so 380 + 50 = 430 stays the local
    // width and the second drag starts from it: 430 + 30 = 460. The cancel must go back to 430,
    // not to 380.
    holdRuns = true;
    board->startResize(100);
    board->updateResize(150);
    board->endResize();
    ASSERT_EQ(held.size(), 1u);
    board->startResize(100);
    board->updateResize(130);
    EXPECT_DOUBLE_EQ(*board->resize().localWidth(), 460);
    board->cancelResize();
    EXPECT_DOUBLE_EQ(*board->resize().localWidth(), 430) << "a cancel puts the drag's start width back";
    board->cancelResize();
    EXPECT_DOUBLE_EQ(*board->resize().localWidth(), 430) << "without a drag a cancel does nothing";
    EXPECT_EQ(held.size(), 1u);
}

TEST_F(BoardScreenTest, ServerWidthDuringADragWaitsForItsEnd)
{
    open(QSize(1600, 900));
    publish({bon("a", 1)});
    board->startResize(100);
    board->updateResize(200);
    // The server's 300 arrives in mid-drag and must not pull the panel from under the pointer, so
    // the view stays at 380 + 100 = 480. After the drag has ended, the next server width, 310,
    // replaces the local one.
    publish({bon("a", 1)}, Json{{"LeftColumnWidth", 300}});
    EXPECT_EQ(board->view().panel.panelWidth, 480);
    holdRuns = true;
    board->endResize();
    publish({bon("a", 1)}, Json{{"LeftColumnWidth", 310}});
    EXPECT_EQ(board->view().panel.panelWidth, 310);
}

// --- restored bons

TEST_F(BoardScreenTest, RestoredBonIsRevealedAndFlashesFourTimes)
{
    open(QSize(1280, 800));
    std::vector<Bon> bons;
    for (int i = 0; i < 8; ++i) {
        bons.push_back(bon(QStringLiteral("b%1").arg(i), i + 1));
    }
    publish(bons);
    // b6 turns archived between two boards of the same stream, at positions 1 and 2; this change
    // makes it a restored bon. Seven phases with the odd ones lit give four flashes.
    bons[6] = bon(QStringLiteral("b6"), 7, true);
    publish(bons, Json::object(), Cursor(QStringLiteral("s1"), 2));
    EXPECT_EQ(board->restored().blinks().value(QStringLiteral("b6")), 7);
    // Card 6 at 1920..2220 beyond the region's right edge: the smallest
    // scroll brings its trailing edge to the region's.
    const int regionWidth = board->bonRegion()->width();
    // 1280 less the panel's 380 and the handle's 16 leaves 884. The scroll target is then 2220 -
    // 884 = 1336, below the fake's scroll end of 1676.
    EXPECT_EQ(regionWidth, 1280 - 380 - 16);
    EXPECT_EQ(bonArea->scrolls,
              QStringList{QStringLiteral("animate %1 250 %2").arg(2220 - regionWidth).arg(int(Curve::easeOut))});

    const QRect region = screen->geometryOf(board->bonRegion());
    // Aims at the middle of card 6 after the scroll: 1920 - 1336 + 150 = 734 from the region's
    // left edge, at a height of 100 inside the card's 10 to 210.
    const QPoint card = region.topLeft() + QPoint(int(6 * 320 - bonArea->offset) + 150, 100);
    QString phases;
    // Samples the counter at 7 down to 0 and once more at 0. The two dots at the end show that the
    // card stays still after the fourth flash.
    for (int i = 0; i < 9; ++i) {
        const QImage image = screen->grab(QStringLiteral("board_screen_restore_phase"));
        phases += test::colorNear(image.pixelColor(card), flashColor, 10) ? u'X' : u'.';
        screen->advance(BoardScreen::blinkPeriod);
    }
    EXPECT_EQ(phases, QStringLiteral("X.X.X.X.."));
    EXPECT_FALSE(board->blinkTimerRunning());
}

TEST_F(BoardScreenTest, PagedRevealJumpsToTheCardsPage)
{
    open(QSize(1280, 800));
    std::vector<Bon> bons;
    for (int i = 0; i < 8; ++i) {
        bons.push_back(bon(QStringLiteral("b%1").arg(i), i + 1));
    }
    const Json paged{{"PaginateBons", true}};
    publish(bons, paged);
    bons[5] = bon(QStringLiteral("b5"), 6, true);
    publish(bons, paged, Cursor(QStringLiteral("s1"), 2));
    // Card 5 starts at 5 * 320 = 1600. With a page of 884 that is page floor(1600 / 884) = 1, so
    // the jump goes to 884, the start of the page and not the card's edge.
    const double page = board->bonRegion()->width();
    EXPECT_EQ(bonArea->scrolls, QStringList{QStringLiteral("jump %1").arg(std::floor(1600 / page) * page)});
}

TEST_F(BoardScreenTest, RevealWaitsForTheCardAndForTheTopAndSkipsANewStream)
{
    open(QSize(1600, 900));
    publish({bon("a", 1), bon("b", 2)});
    // A new stream: nothing counts as restored.
    publish({bon("a", 1, true), bon("b", 2)}, Json::object(), Cursor(QStringLiteral("s2"), 1));
    // "a" is archived now, but the board comes from stream s2 while the one before came from s1.
    // Boards of different streams are not compared, so the change marks nothing.
    EXPECT_TRUE(board->restored().blinks().isEmpty());
    EXPECT_TRUE(board->restored().pending().isEmpty());

    // A card not yet built stays pending.
    bonArea->unbuilt.insert(QStringLiteral("b"));
    // Both bons are archived here, but "a" already was on the previous board of s2, so "b" alone
    // turns. The fake reports no rectangle for it, so it stays pending and its blinking does not
    // begin.
    publish({bon("a", 1, true), bon("b", 2, true)}, Json::object(), Cursor(QStringLiteral("s2"), 2));
    EXPECT_TRUE(board->restored().isPending(QStringLiteral("b")));
    EXPECT_FALSE(board->restored().blinks().contains(QStringLiteral("b")));
    bonArea->unbuilt.clear();

    // A dialog covers the board: the reveal waits until it closes.
    spawn([](WindowFrame *frame, QWidget *owner) -> Task<void> {
        // The lambda captures nothing and gets both pointers as parameters. Parameters live in the
        // coroutine frame, whereas captures would be gone with the temporary lambda once the
        // dialog suspends.
        co_await frame->modals().showDialog<bool>(owner, [](ModalClose<bool>) { return new QWidget(); });
    }(frame, board));
    screen->settle();
    // Clearing unbuilt tells nobody, so the build has to be asked for. The card could now be
    // revealed, and it is the open dialog alone that holds it back.
    board->rebuild();
    screen->settle();
    EXPECT_TRUE(board->restored().isPending(QStringLiteral("b")));
    frame->modals().dismissTop();
    screen->settle();
    EXPECT_FALSE(board->restored().isPending(QStringLiteral("b")));
    EXPECT_EQ(board->restored().blinks().value(QStringLiteral("b")), 7);
    // Card b spans 320 to 620, inside the region's 1600 - 396 = 1204, so the reveal starts the
    // blinking without any scroll.
    EXPECT_TRUE(bonArea->scrolls.isEmpty()) << "card b is in view already";
}

TEST_F(BoardScreenTest, ATickBuildsWithoutProjectingTheBonsAgain)
{
    open();
    publish({bon("a", 1), bon("b", 2)});
    const auto generation = board->view().bonsGeneration;
    screen->advance(Millis(2200));
    // The same generation after at least three ticks shows that a tick reuses the projected bons
    // instead of building that list anew.
    EXPECT_EQ(board->view().bonsGeneration, generation);
    EXPECT_GE(bonArea->ticks, 3);
}

TEST_F(BoardScreenTest, LifecycleWithoutSessionDoesNothing)
{
    open();
    const int builds = board->builds();
    lifecycle.report(Qt::ApplicationHidden, false);
    lifecycle.report(Qt::ApplicationActive, false);
    screen->settle();
    EXPECT_EQ(runs, 0) << "no resync without a session";
    // The build count stays the same as well, so hiding and coming back cause neither a resync nor
    // a redraw.
    EXPECT_EQ(board->builds(), builds);
}

// --- pictures

TEST_F(BoardScreenTest, Screenshots)
{
    struct Shot {
        const char *name;
        QSize size;
        Json presentation;
    };
    const std::vector<Shot> shots{
        {"board_screen_1920x1080_light", QSize(1920, 1080), Json::object()},
        {"board_screen_1920x1080_dark", QSize(1920, 1080), Json{{"IsDarkMode", true}}},
        {"board_screen_899x700_light", QSize(899, 700), Json::object()},
        {"board_screen_899x700_dark", QSize(899, 700), Json{{"IsDarkMode", true}}},
        {"board_screen_kitchen_pass", QSize(1920, 1080), Json{{"IsKitchenPass", true}}},
    };
    open();
    setPhase(SyncPhase::live);
    for (const Shot &shot : shots) {
        SCOPED_TRACE(shot.name);
        screen->resize(shot.size);
        // Sets the window's theme from the same presentation the board is published with, so the
        // window and the screen's own theme scope can be compared.
        screen->setTheme(buildOrventoThemeData(presentationOf(shot.presentation)));
        publish({bon("a", 1), bon("b", 2)}, shot.presentation);
        const QImage image = screen->grab(QString::fromLatin1(shot.name));
        const QColor canvas = OrventoTheme::fromPresentation(presentationOf(shot.presentation)).colors().canvas();
        // The screen's own theme scope follows the window's scheme.
        EXPECT_EQ(ThemeScope::orventoTheme(board->bonRegion()).colors().canvas(), canvas);
        EXPECT_FALSE(image.isNull());
    }
    setPhase(SyncPhase::disconnected, false, screen->scheduler().now().addSecs(-42));
    const QImage banner = screen->grab(QStringLiteral("board_screen_banner"));
    // Nothing of the banner's text reaches into its right padding.
    for (int x = banner.width() - 8; x < banner.width(); ++x) {
        // Checks all 8 * 36 = 288 pixels of the padding. A single glyph pixel outside the
        // tolerance of 40 fails, and the message names its place.
        for (int y = 0; y < 36; ++y) {
            ASSERT_TRUE(pixelNear(banner, QPoint(x, y), QColor(0xFF1919), 40)) << x << "," << y;
        }
    }
}

// The whole screen with its own bon area and actions: real cards.
TEST_F(BoardScreenTest, ScreenshotsWithCards)
{
    struct Shot {
        const char *name;
        QSize size;
        Json presentation;
    };
    const Json dark{{"IsDarkMode", true}};
    const Json paged{{"PaginateBons", true}, {"SeparateMenuItemsIntoColumns", true}};
    const std::vector<Shot> shots{
        {"board_screen_cards_1920x1080_light", QSize(1920, 1080), Json::object()},
        {"board_screen_cards_1920x1080_dark", QSize(1920, 1080), dark},
        {"board_screen_cards_899x700_light", QSize(899, 700), Json::object()},
        {"board_screen_cards_899x700_dark", QSize(899, 700), dark},
        {"board_screen_cards_kitchen_pass", QSize(1920, 1080), Json{{"IsKitchenPass", true}}},
        {"board_screen_cards_paged", QSize(1920, 1080), paged},
    };
    // false keeps the screen's own bon area and actions, so bonArea is null here and the real area
    // is looked up in the widget tree.
    open(QSize(1920, 1080), false);
    setPhase(SyncPhase::live);
    std::vector<Bon> bons;
    for (int i = 1; i <= 9; ++i) {
        // Nine bons that differ on purpose: MenuSort runs through 0, 1 and 2, and the third line's
        // quantity through 1 to 4. For i = 3 that is MenuSort 0 and quantity 4, for i = 4 it is 1
        // and 1.
        const std::string id = "c" + std::to_string(i);
        bons.push_back(makeBon({{"Id", id},
                                {"Number", 100 + i},
                                {"TableNumber", 10 + i},
                                {"CreatedAt", test::wall(2026, 12, 19, 11, 10 + i)},
                                {"MenuSort", i % 3}},
                               {{{"Id", id + "-1"}, {"Description", "Wiener Schnitzel"}, {"Quantity", 2}},
                                {{"Id", id + "-2"}, {"Description", "Pommes frites"}, {"Quantity", 1}},
                                {{"Id", id + "-3"}, {"Description", "Gemischter Salat"}, {"Quantity", i % 4 + 1}}}));
    }
    for (const Shot &shot : shots) {
        SCOPED_TRACE(shot.name);
        screen->resize(shot.size);
        screen->setTheme(buildOrventoThemeData(presentationOf(shot.presentation)));
        publish(bons, shot.presentation);
        auto *area = board->findChild<BonArea *>();
        ASSERT_NE(area, nullptr);
        // c1 has to have a card in every layout, also on the narrow, the paged and the kitchen
        // pass screen, before its picture is worth taking.
        EXPECT_NE(area->cardWidget(QStringLiteral("c1")), nullptr);
        const QImage image = screen->grab(QString::fromLatin1(shot.name));
        const QColor canvas = OrventoTheme::fromPresentation(presentationOf(shot.presentation)).colors().canvas();
        EXPECT_EQ(ThemeScope::orventoTheme(board->bonRegion()).colors().canvas(), canvas);
        EXPECT_FALSE(image.isNull());
    }
}

} // namespace
} // namespace orvento
