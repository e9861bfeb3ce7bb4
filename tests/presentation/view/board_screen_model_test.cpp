/*
 * Checks the logic behind the board screen without creating any widgets: where the side panel
 * goes, which banner or print bar appears, what the screen model builds, how a resize drag ends,
 * which restored bons blink and how far to scroll to a card. Time comes in as fixed values, so the
 * results do not depend on the clock. The parts that keep state, namely the model, SidebarResize
 * and RestoredBons, are driven through short sequences of calls in which the order is what is
 * being tested. The stateless functions are run through tables of cases.
 */
#include "presentation/view/board_screen_model.h"

#include "domain/record_builder.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using namespace board_screen;
using test::makeBon;
using test::presentationOf;

// Noon, so it cannot be confused with the scheduler's 8:30 that the model tests pass in as the
// other source of time.
const DateTime tickTime = DateTime::local(2026, 3, 5, 12, 0, 0);

SyncStatus statusOf(SyncPhase phase, QString message = QStringLiteral("Verbindung verloren"),
                    std::optional<DateTime> since = std::nullopt)
{
    return SyncStatus(phase, std::move(message), std::nullopt, std::nullopt, std::nullopt, since,
                      QStringLiteral("http"), false, false);
}

// The default cursor names stream s1. Tests that compare two boards pass their own cursor, because
// the stream decides whether the boards belong together.
BoardData boardOf(std::vector<Bon> bons, Json presentation = Json::object(),
                  std::optional<Cursor> cursor = Cursor(QStringLiteral("s1"), 1), std::int64_t revision = 1)
{
    return BoardData(std::move(bons), presentationOf(presentation), Overview(), std::move(cursor), std::nullopt,
                     std::nullopt, false, 1, revision);
}

// Keeps the order of the references, since several tests check the sorting and not just which bons
// are there.
QStringList idsOf(const BonRefs &refs)
{
    QStringList ids;
    for (const Bon *bon : refs) {
        ids << bon->id();
    }
    return ids;
}

// --- layout

struct PanelCase {
    // The panel width is expected even in the cases where the panel is hidden or shown as a
    // drawer, because the layout computes it regardless.
    const char *name;
    double width;
    Json presentation;
    bool collapsed;
    std::optional<double> local;
    bool inlinePanel;
    bool drawer;
    bool hidden;
    double panelWidth;
    double drawerWidth;
};

// The cases show the rules by number. From 900 the panel stands inline, below that it is a drawer,
// and a kitchen pass has neither. The panel gets at least 100 and at most the screen width less
// 336: 1000 allows 664 and 600 allows 264, while 300 would allow less than nothing and stays at
// 100. The drawer takes the server's width held between 280 and 420 and ignores a locally dragged
// width.
class PanelLayoutTest : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelLayoutTest, PlacesAndSizesThePanel)
{
    const PanelCase &c = GetParam();
    const PanelLayout layout = panelLayout(c.width, presentationOf(c.presentation), c.collapsed, c.local);
    EXPECT_EQ(layout.inlinePanel, c.inlinePanel);
    EXPECT_EQ(layout.drawer, c.drawer);
    EXPECT_EQ(layout.panelHidden, c.hidden);
    EXPECT_DOUBLE_EQ(layout.panelWidth, c.panelWidth);
    EXPECT_DOUBLE_EQ(layout.drawerWidth, c.drawerWidth);
}

// The generator at the end turns the case name into part of the test name. GoogleTest accepts only
// letters, digits and underscores there and wants each name once, so new cases need names of that
// kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelLayoutTest,
    ::testing::Values(
        PanelCase{"narrow899", 899, Json::object(), false, {}, false, true, true, 380, 380},
        PanelCase{"wide900", 900, Json::object(), false, {}, true, false, false, 380, 380},
        PanelCase{"wide900Collapsed", 900, Json::object(), true, {}, false, false, true, 380, 380},
        PanelCase{"kitchenPassWide", 1920, Json{{"IsKitchenPass", true}}, false, {}, false, false, true, 380, 380},
        PanelCase{"kitchenPassNarrow", 600, Json{{"IsKitchenPass", true}}, false, {}, false, false, true, 264, 380},
        PanelCase{"serverWidthBeyondScreen", 1000, Json{{"LeftColumnWidth", 1200}}, false, {}, true, false, false, 664,
                  420},
        PanelCase{"drawerAtLeast280", 800, Json{{"LeftColumnWidth", 200}}, false, {}, false, true, true, 200, 280},
        PanelCase{"negativeServerWidth", 1920, Json{{"LeftColumnWidth", -1}}, false, {}, true, false, false, 100, 280},
        PanelCase{"hugeServerWidth", 1920, Json{{"LeftColumnWidth", 1000000000}}, false, {}, true, false, false, 999,
                  420},
        PanelCase{"localWidthWins", 1920, Json::object(), false, 500.0, true, false, false, 500, 380},
        PanelCase{"localWidthHeldToMax", 1000, Json::object(), false, 900.0, true, false, false, 664, 380},
        PanelCase{"tinyScreenKeeps100", 300, Json::object(), false, {}, false, true, true, 100, 380}),
    [](const auto &info) { return std::string(info.param.name); });

// --- banner

struct BannerCase {
    const char *name;
    SyncPhase phase;
    // A negative number puts the start of the outage after the tick, which the text must show as 0
    // seconds and not as a negative count.
    std::optional<double> secondsAgo;
    bool shown;
    bool alert;
    QString text;
};

// Degraded and disconnected are alerts in red with a second line; connecting and syncing are
// yellow without one. Live and backendInactive give no banner at all, even when a start time is
// known.
class BannerTest : public ::testing::TestWithParam<BannerCase> {};

TEST_P(BannerTest, ShowsPhaseColoursAndSeconds)
{
    const BannerCase &c = GetParam();
    std::optional<DateTime> since;
    if (c.secondsAgo) {
        // Works in microseconds to keep the fraction: 12.9 seconds before the tick must still read
        // 12, so the display cuts off and does not round.
        since = tickTime.addMicros(-std::int64_t(*c.secondsAgo * 1e6));
    }
    const auto banner = bannerOf(statusOf(c.phase, QStringLiteral("Verbindung verloren"), since), tickTime);
    // Has to end the test on a mismatch, because the lines below read the banner's content.
    ASSERT_EQ(banner.has_value(), c.shown);
    if (!banner) {
        return;
    }
    EXPECT_EQ(banner->alert, c.alert);
    EXPECT_EQ(banner->background, c.alert ? QColor(0xFF1919) : QColor(0xEFEF37));
    EXPECT_EQ(banner->icon, c.alert ? Icons::cloud_off : Icons::sync);
    EXPECT_EQ(banner->foreground.alpha(), c.alert ? 255 : 222);
    EXPECT_EQ(banner->secondary.has_value(), c.alert);
    if (banner->secondary) {
        EXPECT_EQ(*banner->secondary, QStringLiteral("Aktionen deaktiviert · letzter Stand bleibt sichtbar"));
    }
    EXPECT_EQ(banner->text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BannerTest,
    ::testing::Values(
        BannerCase{"connectingIsYellow", SyncPhase::connecting, {}, true, false, "Verbindung verloren"},
        BannerCase{"syncingIsYellow", SyncPhase::syncing, {}, true, false, "Verbindung verloren"},
        BannerCase{"degradedIsRed", SyncPhase::degraded, {}, true, true, "Verbindung verloren"},
        BannerCase{"disconnectedCountsWholeSeconds", SyncPhase::disconnected, 12.9, true, true,
                   "Verbindung verloren · seit 12 s"},
        BannerCase{"outageAfterTickShowsZero", SyncPhase::disconnected, -5.0, true, true,
                   "Verbindung verloren · seit 0 s"},
        BannerCase{"liveShowsNothing", SyncPhase::live, 3.0, false, false, ""},
        BannerCase{"backendInactiveShowsNoBanner", SyncPhase::backendInactive, {}, false, false, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The message is cut before the seconds are added, so they remain readable however long the
// server's text is. The allowance of 20 covers the ellipsis and the suffix, which take 12
// characters here.
TEST(BannerTextTest, CutsAVeryLongServerMessage)
{
    const auto banner =
        bannerOf(statusOf(SyncPhase::degraded, QString(5000, u'x'), tickTime.addSecs(-3)), tickTime);
    ASSERT_TRUE(banner);
    EXPECT_LE(banner->text.size(), maxBannerMessage + 20);
    EXPECT_TRUE(banner->text.endsWith(QStringLiteral("… · seit 3 s")));
}

// --- print check

struct PrintCase {
    // A missing status stands for having no session and is passed to the check as a null pointer.
    const char *name;
    std::optional<PrintWorkerStatus> status;
    bool shown;
};

PrintWorkerStatus printStatus(std::vector<Json> jobs, std::optional<QString> notice = {}, bool busy = false)
{
    return PrintWorkerStatus{std::move(jobs), std::move(notice), busy};
}

// A notice shows the bar even while the worker is busy, whereas failed jobs stay hidden until it
// is idle. A pending job counts only if it needs a printer, and one failed job among others is
// enough. A job without any state shows the bar too, but the key is found in either case, so a
// lower-case state with pending does not.
class PrintCheckTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintCheckTest, DecidesTheBar)
{
    const PrintCase &c = GetParam();
    EXPECT_EQ(printCheckNeeded(c.status ? &*c.status : nullptr), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintCheckTest,
    ::testing::Values(
        PrintCase{"noSession", std::nullopt, false}, PrintCase{"nothing", printStatus({}), false},
        PrintCase{"noticeWhileBusy", printStatus({}, QStringLiteral("Drucker fehlt"), true), true},
        PrintCase{"busyHidesFailedJobs", printStatus({Json{{"State", "failed"}}}, {}, true), false},
        PrintCase{"onePendingJob", printStatus({Json{{"State", "pending"}}}), false},
        PrintCase{"pendingNeedsPrinter", printStatus({Json{{"State", "pending"}, {"NeedsPrinter", true}}}), true},
        PrintCase{"failedJob", printStatus({Json{{"State", "pending"}}, Json{{"State", "failed"}}}), true},
        PrintCase{"jobWithoutState", printStatus({Json{{"Id", 4}}}), true},
        PrintCase{"stateInOtherCase", printStatus({Json{{"state", "pending"}}}), false}),
    [](const auto &info) { return std::string(info.param.name); });

// --- the model

class BoardScreenModelTest : public ::testing::Test {
protected:
    // Passes pointers to the fixture's ui and status, so a test changes those members and builds
    // again to see the effect. The model is a member as well and keeps its projection between two
    // builds of the same test; each test starts with a fresh fixture.
    BoardScreenView build(const BoardData &board, double width = 1920, std::optional<DateTime> tick = tickTime)
    {
        BoardScreenModel::Inputs in;
        in.board = &board;
        in.uiState = &ui;
        in.syncStatus = &status;
        in.tick = tick;
        // Differs from the tick on purpose, so the result shows which of the two times was used.
        in.schedulerNow = DateTime::local(2026, 3, 5, 8, 30, 0);
        in.width = width;
        return model.build(in);
    }

    BoardScreenModel model;
    UiState ui;
    SyncStatus status = statusOf(SyncPhase::live);
};

TEST_F(BoardScreenModelTest, TakesTheBoardsTimeFromTheCashDateAndTheTick)
{
    // Built by hand because boardOf sets no cash date. The date comes from there and the time of
    // day from the tick: 4 March with 12:00, although the tick itself is on 5 March.
    const BoardData board(std::vector<Bon>{}, Presentation(), Overview(), std::nullopt, std::nullopt,
                          DateTime::local(2026, 3, 4), false, 1, 1);
    const BoardScreenView view = build(board);
    EXPECT_EQ(view.tickTime, tickTime);
    EXPECT_EQ(view.now, DateTime::local(2026, 3, 4, 12, 0, 0));
    // Before the first tick the scheduler's time stands in.
    EXPECT_EQ(build(board, 1920, std::nullopt).now, DateTime::local(2026, 3, 4, 8, 30, 0));
}

TEST_F(BoardScreenModelTest, KitchenPassIgnoresTheFilters)
{
    // The filter matches only bon a. A normal board then lists a alone, while a kitchen pass lists
    // both and reports empty filters in its view.
    ui = ui.copyWith(UiState::Changes{.filters = FilterState(FilterState::Fields{.operatorNumber = 7})});
    const std::vector<Bon> bons{makeBon({{"Id", "a"}, {"Number", 1}, {"OperatorNumber", 7}}, {{{"Id", "a1"}}}),
                                makeBon({{"Id", "b"}, {"Number", 2}, {"OperatorNumber", 8}}, {{{"Id", "b1"}}})};
    EXPECT_EQ(idsOf(build(boardOf(bons)).sortedBons), QStringList{"a"});
    const BoardScreenView pass = build(boardOf(bons, Json{{"IsKitchenPass", true}}));
    EXPECT_EQ(idsOf(pass.sortedBons), (QStringList{"a", "b"}));
    EXPECT_TRUE(pass.filters == FilterState());
}

// Screens are rebuilt on each tick, so sorting again every time would be wasted work. The counter
// of projections proves the reuse, which the equal order alone could not.
TEST_F(BoardScreenModelTest, ATickReusesTheSortedBons)
{
    const BoardData board = boardOf({makeBon({{"Id", "a"}, {"Number", 2}}, {{{"Id", "a1"}}}),
                                     makeBon({{"Id", "b"}, {"Number", 1}}, {{{"Id", "b1"}}})});
    const BoardScreenView first = build(board);
    EXPECT_EQ(idsOf(first.sortedBons), (QStringList{"b", "a"}));
    // Only the time moves on, by 550 milliseconds; board, filters and sort mode are those of the
    // first build.
    const BoardScreenView tick = build(board, 1920, tickTime.addMillis(550));
    EXPECT_EQ(tick.bonsGeneration, first.bonsGeneration);
    EXPECT_EQ(model.projections(), 1);
    EXPECT_EQ(idsOf(tick.sortedBons), (QStringList{"b", "a"}));

    // A new sort mode, a new board: projected again.
    ui = ui.copyWith(UiState::Changes{.bonSortMode = BonSortMode::table});
    build(board);
    EXPECT_EQ(model.projections(), 2);
    // The new board carries a later cursor position and a higher revision, as a real update would,
    // and its content must replace the kept bons.
    const BoardData next = boardOf({makeBon({{"Id", "c"}, {"Number", 3}}, {{{"Id", "c1"}}})}, Json::object(),
                                   Cursor(QStringLiteral("s1"), 2), 2);
    EXPECT_EQ(idsOf(build(next).sortedBons), QStringList{"c"});
    EXPECT_EQ(model.projections(), 3);
}

// An inactive backend covers the screen and takes the place of a banner. The lock comes from the
// view state alone, so it appears while the connection is live and stays away under the cover.
TEST_F(BoardScreenModelTest, CoverAndLockFollowPhaseAndViewState)
{
    const BoardData board = boardOf({});
    status = statusOf(SyncPhase::backendInactive);
    BoardScreenView view = build(board);
    EXPECT_TRUE(view.cover);
    EXPECT_FALSE(view.banner);
    EXPECT_FALSE(view.locked);
    status = statusOf(SyncPhase::live);
    ui = ui.copyWith(UiState::Changes{.locked = true});
    view = build(board);
    EXPECT_FALSE(view.cover);
    EXPECT_FALSE(view.banner);
    EXPECT_TRUE(view.locked);
}

// --- resize drag

TEST(SidebarResizeTest, DragMovesWithinLimitsAndSendsOnlyAChangedRoundedWidth)
{
    // A width is the start width plus the distance the pointer moved: starting at 500 with 380,
    // the position 380 gives 260. Position 0 would give -120 and stops at 100, and 5000 stops at
    // the given maximum of 664.
    SidebarResize resize;
    resize.followServer(380);
    resize.start(500, 380);
    EXPECT_TRUE(resize.update(380, 664));
    EXPECT_DOUBLE_EQ(*resize.localWidth(), 260);
    resize.update(0, 664);
    EXPECT_DOUBLE_EQ(*resize.localWidth(), 100);
    resize.update(5000, 664);
    EXPECT_DOUBLE_EQ(*resize.localWidth(), 664);
    resize.update(500.4, 664);
    EXPECT_FALSE(resize.end()) << "380.4 rounds to the start width";
    EXPECT_FALSE(resize.dragging());

    resize.start(500, 380.4);
    resize.update(520.2, 664);
    // 380.4 plus 20.2 is 400.6, which is saved as 401. The generation is 2 because the earlier
    // drag counts as well, although it ended with nothing to save.
    const auto save = resize.end();
    ASSERT_TRUE(save);
    EXPECT_EQ(save->width, 401);
    EXPECT_EQ(save->generation, 2);
    EXPECT_FALSE(resize.end()) << "no drag runs";
    EXPECT_FALSE(resize.update(600, 664));
}

// A save may fail after the user has started dragging again. The generation tells the two apart:
// the late failure of the first drag must leave the 450 of the second alone, and only the failure
// of the latest one drops the local width.
TEST(SidebarResizeTest, FailedSaveDropsTheWidthUnlessANewerDragBegan)
{
    SidebarResize resize;
    resize.followServer(380);
    resize.start(0, 380);
    resize.update(50, 999);
    const auto first = resize.end();
    ASSERT_TRUE(first);
    resize.start(0, 430);
    resize.update(20, 999);
    resize.saveFailed(first->generation);
    EXPECT_DOUBLE_EQ(*resize.localWidth(), 450);
    const auto second = resize.end();
    ASSERT_TRUE(second);
    resize.saveFailed(second->generation);
    EXPECT_FALSE(resize.localWidth());
}

// Cancelling goes back to the width the drag started with and reports false when no drag runs.
TEST(SidebarResizeTest, CancelRestoresAndServerWidthWaitsForTheDragsEnd)
{
    SidebarResize resize;
    EXPECT_FALSE(resize.cancel());
    resize.followServer(380);
    resize.start(0, 380);
    resize.update(100, 999);
    EXPECT_TRUE(resize.cancel());
    EXPECT_DOUBLE_EQ(*resize.localWidth(), 380);

    resize.start(0, 380);
    resize.update(100, 999);
    // A server width that arrives during a drag must not move the panel under the pointer. It
    // takes effect when it is passed again after the end, and only then is the local width
    // dropped.
    resize.followServer(300);
    EXPECT_DOUBLE_EQ(*resize.localWidth(), 480) << "the drag goes on";
    resize.end();
    resize.followServer(300);
    EXPECT_FALSE(resize.localWidth());
    EXPECT_EQ(resize.presentationWidth(), 300);
    // The same server width again leaves a later dragged width alone.
    resize.start(0, 300);
    resize.update(10, 999);
    resize.end();
    resize.followServer(300);
    EXPECT_DOUBLE_EQ(*resize.localWidth(), 310);
}

// --- restored bons

Bon bon(const char *id, bool archived = false)
{
    // The line's id is made from the bon's id, so bons with different ids never share a line id.
    return makeBon({{"Id", id}, {"Number", 1}, {"IsArchiv", archived}}, {{{"Id", std::string(id) + "1"}}});
}

// A bon is pending when it is archived now and was not archived on the board before, which
// includes one that was not there at all. This holds only within one stream: after a change the
// old board says nothing about the new one. Two boards without a cursor count as the same stream,
// but a cursor that appears counts as a change.
TEST(RestoredBonsTest, FlagsBonsBackFromTheArchiveOnlyUnderTheSameStream)
{
    struct Case {
        const char *name;
        std::optional<Cursor> before;
        std::vector<Bon> previous;
        std::optional<Cursor> after;
        std::vector<Bon> next;
        QStringList pending;
    };
    const Cursor s1(QStringLiteral("s1"), 1);
    // Same stream as s1 at a later position, so the comparison must look at the stream's name and
    // not at the whole cursor.
    const Cursor s1b(QStringLiteral("s1"), 2);
    const Cursor s2(QStringLiteral("s2"), 1);
    const std::vector<Case> cases{
        {"returnedSameStream", s1, {bon("a")}, s1b, {bon("a", true)}, {"a"}},
        {"newArchivedBon", s1, {}, s1b, {bon("n", true)}, {"n"}},
        {"archivedBefore", s1, {bon("a", true)}, s1b, {bon("a", true)}, {}},
        {"newStream", s1, {bon("a")}, s2, {bon("a", true)}, {}},
        {"bothWithoutCursor", std::nullopt, {bon("a")}, std::nullopt, {bon("a", true)}, {"a"}},
        {"cursorAppears", std::nullopt, {bon("a")}, s1, {bon("a", true)}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RestoredBons restored;
        const BoardData previous = boardOf(c.previous, Json::object(), c.before);
        const BoardData next = boardOf(c.next, Json::object(), c.after, 2);
        restored.boardChanged(BoardMemory::of(previous), next);
        QStringList pending(restored.pending().begin(), restored.pending().end());
        EXPECT_EQ(pending, c.pending);
    }
    RestoredBons first;
    // There is no earlier board to compare with, and without this rule every archived bon would
    // start blinking when the screen opens.
    first.boardChanged(std::nullopt, boardOf({bon("a", true)}));
    EXPECT_TRUE(first.pending().isEmpty()) << "the first board restores nothing";
}

// Follows two bons through four boards. Both become pending on the second; a is revealed and
// blinks while b still waits. The third board lacks b, so its key and pending mark go while a
// blinks on, and the fourth belongs to another stream, which ends the blinking.
TEST(RestoredBonsTest, ForgetsBonsThatLeftAndClearsOnANewStream)
{
    RestoredBons restored;
    const BoardData one = boardOf({bon("a"), bon("b")});
    restored.boardChanged(std::nullopt, one);
    const BoardData two = boardOf({bon("a", true), bon("b", true)}, Json::object(), Cursor(QStringLiteral("s1"), 2));
    restored.boardChanged(BoardMemory::of(one), two);
    // Registers the cards as shown, which is what hasKey reports below. Being shown does not
    // reveal a bon: b keeps its pending mark.
    restored.noteShown({&two.bons()[0], &two.bons()[1]});
    restored.reveal({QStringLiteral("a")});
    EXPECT_TRUE(restored.hasKey(QStringLiteral("b")));
    EXPECT_TRUE(restored.isPending(QStringLiteral("b")));
    EXPECT_EQ(restored.blinks().value(QStringLiteral("a")), 7);

    const BoardData three = boardOf({bon("a", true)}, Json::object(), Cursor(QStringLiteral("s1"), 3));
    restored.boardChanged(BoardMemory::of(two), three);
    EXPECT_FALSE(restored.hasKey(QStringLiteral("b")));
    EXPECT_FALSE(restored.isPending(QStringLiteral("b")));
    EXPECT_TRUE(restored.blinking());

    const BoardData four = boardOf({bon("a", true)}, Json::object(), Cursor(QStringLiteral("s9"), 1));
    restored.boardChanged(BoardMemory::of(three), four);
    EXPECT_FALSE(restored.blinking());
}

TEST(RestoredBonsTest, BlinksFourTimesInSevenPhases)
{
    RestoredBons restored;
    // Revealing sets seven phases. The loop reads the state before each step, so the string begins
    // with the first lit phase, and the lit and dark phases alternate until step reports the end.
    restored.reveal({QStringLiteral("a")});
    QString phases;
    do {
        phases += restored.flashing(QStringLiteral("a")) ? u'X' : u'.';
    } while (restored.step());
    EXPECT_EQ(phases, QStringLiteral("X.X.X.X"));
    EXPECT_FALSE(restored.flashing(QStringLiteral("a")));
}

// Bon b is unchanged and must not turn up. The order comes from the list of visible cards passed
// in, not from the board, and a card that is not in that list is left out even if it is pending.
TEST(RestoredBonsTest, CandidatesKeepTheDisplayOrder)
{
    RestoredBons restored;
    const BoardData one = boardOf({bon("a"), bon("b"), bon("c")});
    restored.boardChanged(std::nullopt, one);
    const BoardData two = boardOf({bon("a", true), bon("b"), bon("c", true)}, Json::object(),
                                  Cursor(QStringLiteral("s1"), 2));
    restored.boardChanged(BoardMemory::of(one), two);
    const Bon &a = two.bons()[0];
    const Bon &c = two.bons()[2];
    EXPECT_EQ(restored.candidates({&c, &a}), (QStringList{"c", "a"}));
    EXPECT_EQ(restored.candidates({&a}), QStringList{"a"});
}

// --- reveal scroll

TEST(RevealScrollTest, PagedJumpOrSmallestScroll)
{
    struct Case {
        const char *name;
        // The offsets lead and trail are the scroll positions that put the card at the left and at
        // the right edge of the view. A card 300 wide at 1700 has lead 1700 and trail 1000 in a
        // view of 1000.
        double lead, trail, current;
        bool paginate;
        std::optional<double> target;
    };
    // Viewport 1000 wide, content scrolls from 0 to 3000.
    const std::vector<Case> cases{
        {"pagedToCardsPage", 2300, 1600, 0, true, 2000},
        {"pagedOnItsPage", 2300, 1600, 2000, true, std::nullopt},
        {"cardLeftOfView", 200, -500, 900, false, 200},
        {"cardRightOfView", 1700, 1000, 400, false, 1000},
        {"cardInView", 500, -200, 400.3, false, std::nullopt},
        {"withinHalfAPixel", 400.4, -300, 400.0, false, std::nullopt},
        {"targetBeyondEnd", 3400, 3200, 0, false, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With pages, the target is the start of the card's page, so 2300 leads to 2000, and the
        // scroll is a jump. Without pages it moves only as far as needed: to lead when the card
        // lies left of the view, to trail when it lies right. A target of 3200 is held at the end,
        // 3000.
        const auto scroll = revealScroll(c.lead, c.trail, c.current, 1000, 0, 3000, c.paginate);
        ASSERT_EQ(scroll.has_value(), c.target.has_value());
        if (scroll) {
            EXPECT_DOUBLE_EQ(scroll->target, *c.target);
            EXPECT_EQ(scroll->jump, c.paginate);
        }
    }
}

// Inactive gives no event, so losing the focus for a moment neither pauses nor resumes anything.
TEST(LifecycleEventTest, MapsApplicationStates)
{
    EXPECT_EQ(lifecycleEventOf(Qt::ApplicationActive, false), LifecycleEvent::resumed);
    EXPECT_EQ(lifecycleEventOf(Qt::ApplicationHidden, false), LifecycleEvent::paused);
    EXPECT_EQ(lifecycleEventOf(Qt::ApplicationSuspended, false), LifecycleEvent::paused);
    EXPECT_EQ(lifecycleEventOf(Qt::ApplicationInactive, false), std::nullopt);
    // The second argument outweighs the state: an application that is active still counts as
    // paused when it is true.
    EXPECT_EQ(lifecycleEventOf(Qt::ApplicationActive, true), LifecycleEvent::paused);
}

} // namespace
} // namespace orvento
