/*
 * Drives a bon area on an offscreen screen and checks which cards it builds, keeps, moves and
 * drops as its input changes. A test puts a snapshot into a bon store, and some then apply delta
 * batches; the fixture turns the store's board into an input for the area and lets the screen
 * settle. The test then reads placements, widgets and running counters. The counters matter as
 * much as the picture, since many checks are about leaving unchanged cards alone. An input holds a
 * board plus pointers to the bons to show, so a filtered bon is missing from the pointers while
 * the board still has it.
 */
#include "presentation/screens/board/bon_area.h"

#include "presentation/screens/board/menu_columns_view.h"
#include "presentation/screens/board/paged_bon_viewport.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/course_call.h"
#include "presentation/widgets/production_overview.h"
#include "presentation/widgets/scroll_view.h"

#include "support/manual_scheduler.h"
#include "support/screen/screen.h"

#include "domain/record_builder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::makeBon;
using test::presentationOf;
using test::Screen;

// A fixed clock: bons get 11:40 as their creation time by default, so they are 20 minutes old when
// a board is loaded.
const DateTime kNow = DateTime::local(2026, 12, 19, 12, 0, 0);
const QString kStream = QStringLiteral("area");

Json lineOf(const std::string &id, const char *description = "Schnitzel Wiener Art", int course = 1)
{
    return Json{{"Id", id}, {"Description", description}, {"Course", course}};
}

// Ids follow from the index: index 35 gives bon "b35", number 36, table 10 + 35 % 30 = 15 and
// lines "b35-l0" onwards. A revision other than 0 changes the description of the lines but none of
// the ids, so the result counts as a new state of the same bon.
Bon bonOf(int index, int lines = 3, std::int64_t menuSort = 0, int revision = 0,
          const char *createdAt = "2026-12-19T11:40:00")
{
    std::vector<Json> list;
    for (int l = 0; l < lines; ++l) {
        list.push_back(lineOf("b" + std::to_string(index) + "-l" + std::to_string(l),
                              revision == 0 ? "Schnitzel Wiener Art" : "Rostbraten"));
    }
    return makeBon({{"Id", "b" + std::to_string(index)},
                    {"Number", index + 1},
                    {"TableNumber", 10 + index % 30},
                    {"MenuSort", menuSort},
                    {"CreatedAt", createdAt}},
                   list);
}

// A bon area on the offscreen screen, fed from a bon store as the board
// screen feeds it.
struct AreaBoard {
    // The initialisers depend on the order in which the members are declared: the presentation and
    // the area must exist before the screen, which takes both.
    explicit AreaBoard(const Json &presentation = Json::object(), QSize size = QSize(1000, 600))
        : p(presentationOf(presentation)), size(size), area(new BonArea), screen(area, size, buildOrventoThemeData(p))
    {
        // Work the area puts off until after a frame is only queued here. It stays undone until a
        // test calls runFrames, which keeps its moment under the test's control.
        area->setAfterFrame([this](std::function<void()> fn) { frames.push_back(std::move(fn)); });
        BonHandlers h;
        h.onCompleteBon = [this](const Bon &bon) { calls << QStringLiteral("complete:") + bon.id(); };
        h.onToggleProduction = [this](const Bon &bon) { calls << QStringLiteral("production:") + bon.id(); };
        area->setHandlers(std::move(h));
    }

    // The presentation travels with the snapshot, so a test that wants another one sets p before
    // it loads. The batch counter is not reset here; load first and apply batches afterwards.
    void load(std::vector<Bon> bons)
    {
        Snapshot::Data s;
        s.streamId = kStream;
        s.presentation = p;
        s.bons = std::move(bons);
        store.replaceWith(Snapshot(std::move(s)));
        publish();
    }

    // Batches must join up without a gap: the first goes from sequence 0 to 1, the next from 1 to
    // 2. The counter moves on before the outcome is known.
    void upsert(std::vector<Bon> bons)
    {
        DeltaBatch::Data d;
        d.streamId = kStream;
        d.fromSequence = sequence;
        d.toSequence = ++sequence;
        for (Bon &bon : bons) {
            // Copied out first, because the bon itself is moved into the change.
            const QString id = bon.id();
            d.changes.emplace_back(BonChange::Data{QStringLiteral("bon.upserted"), id, std::move(bon)});
        }
        // A failed ASSERT leaves only this helper, not the test that called it: the publish is
        // skipped and the test runs on with the old board on screen.
        ASSERT_EQ(store.apply(DeltaBatch(std::move(d))).outcome(), ApplyOutcome::applied);
        publish();
    }

    // Shares the sequence counter with upsert, so the two can be mixed in one test. A removal
    // carries just the id and no record.
    void remove(const QStringList &ids)
    {
        DeltaBatch::Data d;
        d.streamId = kStream;
        d.fromSequence = sequence;
        d.toSequence = ++sequence;
        for (const QString &id : ids) {
            d.changes.emplace_back(BonChange::Data{QStringLiteral("bon.removed"), id, std::nullopt});
        }
        ASSERT_EQ(store.apply(DeltaBatch(std::move(d))).outcome(), ApplyOutcome::applied);
        publish();
    }

    // Keeps a copy of the map so that a fresh area can later be given the same flashes. A test
    // that calls setFlashes on the area directly leaves that copy untouched.
    void flash(FlashMap map)
    {
        flashes = map;
        area->setFlashes(std::move(map));
        screen.settle();
    }

    void publish()
    {
        BonArea::Input in;
        in.board = store.data();
        // The pointers go into the board held by the same input, so the two have to be handed over
        // together; pointers into a board that has gone would dangle.
        for (const Bon &bon : in.board.bons()) {
            in.bons.push_back(&bon);
        }
        in.now = now;
        in.uiState = ui;
        in.restoreBlinks = blinks;
        area->setInput(std::move(in));
        screen.settle();
    }

    // The same board again: only the clock moved.
    void tick(Millis step = Millis(550))
    {
        // Starting from the area's present input keeps the board and the bon pointers as they
        // were. A changed ui is not picked up here; that takes a publish.
        now = now.addMillis(step.count());
        BonArea::Input in = area->input();
        in.now = now;
        in.restoreBlinks = blinks;
        area->setInput(std::move(in));
        screen.settle();
    }

    void runFrames()
    {
        while (!frames.empty()) {
            // The batch is taken out before it runs, since a callback may queue another frame and
            // growing the vector during the loop would break the iteration. Callbacks queued
            // meanwhile run in the next round, after the screen has settled.
            auto pending = std::move(frames);
            // A moved-from vector is valid but its contents are unspecified, so it is emptied
            // explicitly.
            frames.clear();
            for (auto &fn : pending) {
                fn();
            }
            screen.settle();
        }
    }

    // Keyed by bon id and sorted as text, so "b10" comes before "b2". Two cards for the same bon
    // fold into one entry; a test with duplicate ids has to count cardWidgets instead.
    std::map<QString, BonCard *> widgets() const
    {
        std::map<QString, BonCard *> out;
        for (BonCard *card : area->cardWidgets()) {
            out[card->model().bon().id()] = card;
        }
        return out;
    }

    // Outlives the screen: the area may ask for a frame while it goes.
    std::vector<std::function<void()>> frames;
    Presentation p;
    QSize size;
    BonArea *area;
    Screen screen;
    BonStore store;
    // The sequence the next batch starts from.
    std::int64_t sequence = 0;
    DateTime now = kNow;
    UiState ui;
    QHash<QString, int> blinks;
    // What flash last set, kept for the comparison with a fresh area.
    FlashMap flashes;
    QStringList calls;
};

std::vector<Bon> bonsOf(int count, int lines = 3)
{
    std::vector<Bon> bons;
    for (int i = 0; i < count; ++i) {
        bons.push_back(bonOf(i, lines));
    }
    return bons;
}

// --- reconciliation

TEST(BonAreaTest, TickThatOnlyMovesTheClockKeepsEveryWidget)
{
    AreaBoard board;
    board.load(bonsOf(40));
    ASSERT_EQ(board.area->arrangement(), BonArea::Arrangement::flow);
    const auto before = board.widgets();
    // A copy, because the counters run on for the life of the area; tests compare against such a
    // copy rather than expect absolute values.
    const BonArea::Stats stats = board.area->stats();
    ASSERT_FALSE(before.empty());
    board.tick();
    board.tick();
    // Compares the pointers as well as the ids. A widget destroyed and made again could land on
    // the old address, so the counters below are needed to rule that out.
    EXPECT_EQ(board.widgets(), before);
    EXPECT_EQ(board.area->stats().widgetsMade, stats.widgetsMade);
    EXPECT_EQ(board.area->stats().widgetsDestroyed, stats.widgetsDestroyed);
    EXPECT_EQ(board.area->stats().contentsMade, stats.contentsMade);
    // The cards show the new time.
    for (const auto &[id, card] : board.widgets()) {
        EXPECT_EQ(card->model().moment.now, board.now) << id.toStdString();
    }
}

TEST(BonAreaTest, PublishedBoardWithTheSameBonsGivesNoCardANewModel)
{
    AreaBoard board;
    board.load(bonsOf(20));
    // The clock stands still in this test. A new time would have to reach the cards through their
    // models, and the counter could no longer show that the boards alone caused nothing.
    const int given = board.area->stats().modelsGiven;
    const int made = board.area->stats().contentsMade;
    // An overview poll: a new board, the same shared bons.
    board.publish();
    board.publish();
    EXPECT_EQ(board.area->stats().modelsGiven, given);
    EXPECT_EQ(board.area->stats().contentsMade, made);
}

TEST(BonAreaTest, BatchChangingOneBonInViewRenewsOnlyThatCard)
{
    AreaBoard board;
    board.load(bonsOf(20));
    const auto before = board.widgets();
    ASSERT_TRUE(before.count(QStringLiteral("b1")));
    // In the order of the map, by id as text. With b0 and b1 both in view, b1 is at index 1, which
    // the content check below relies on.
    const std::vector<BonCardModel> models = [&] {
        std::vector<BonCardModel> out;
        for (const auto &[id, card] : before) {
            out.push_back(card->model());
        }
        return out;
    }();
    const BonArea::Stats stats = board.area->stats();
    // Same id, number, table and creation time, so b1 keeps its place and only its line
    // descriptions differ.
    board.upsert({bonOf(1, 3, 0, 1)});
    EXPECT_EQ(board.area->stats().modelsGiven, stats.modelsGiven + 1);
    EXPECT_EQ(board.area->stats().contentsMade, stats.contentsMade + 1);
    const auto after = board.widgets();
    // The changed card is renewed inside its widget: b1 must have the same pointer as before, just
    // like its neighbours.
    EXPECT_EQ(after, before);
    EXPECT_NE(after.at(QStringLiteral("b1"))->model().content, models[1].content);
    EXPECT_EQ(after.at(QStringLiteral("b1"))->model().bon().lines().front().description(), "Rostbraten");
}

// A build that follows what changed must end where a build of the whole
// board from nothing ends.
void expectSameAsAFreshArea(const AreaBoard &board)
{
    // The new area starts unscrolled, so the comparison holds only for a board that has not been
    // scrolled either; otherwise different cards would have widgets.
    BonArea *fresh = new BonArea;
    Screen screen(fresh, board.size, buildOrventoThemeData(board.p));
    // Flashes go in before the input so that the first and only build already has them.
    fresh->setFlashes(board.flashes);
    fresh->setInput(board.area->input());
    screen.settle();
    ASSERT_EQ(fresh->cardCount(), board.area->cardCount());
    for (const Bon *bon : board.area->input().bons) {
        SCOPED_TRACE(bon->id().toStdString());
        // Placement is compared for each bon of the input, in view or not. Only the cards with
        // widgets can be compared by content, and both areas must agree on which those are.
        EXPECT_EQ(board.area->placedRect(bon->id()), fresh->placedRect(bon->id()));
        const BonCard *mine = board.area->cardWidget(bon->id());
        const BonCard *theirs = fresh->cardWidget(bon->id());
        ASSERT_EQ(mine != nullptr, theirs != nullptr);
        if (mine) {
            EXPECT_EQ(mine->model().content->inputs, theirs->model().content->inputs);
            EXPECT_EQ(mine->model().bon(), theirs->model().bon());
        }
    }
}

TEST(BonAreaTest, BuildsGoThroughOnlyTheCardsThatChanged)
{
    struct Case {
        const char *name;
        std::function<void(AreaBoard &)> change;
        int visited;
    };
    // The number is the expected growth of both cardsVisited and contentsMade. Bons that merely
    // shift because another came, left or moved do not count: b150 with 11:00 sorts before the
    // bons created at 11:40, yet the count is 1. Removing two bons costs 0, as no remaining card
    // has new content.
    const std::vector<Case> cases = {
        {"an overview poll", [](AreaBoard &b) { b.publish(); }, 0},
        {"three upserts spread over the board",
         [](AreaBoard &b) { b.upsert({bonOf(5, 3, 0, 1), bonOf(150, 3, 0, 1), bonOf(290, 3, 0, 1)}); }, 3},
        {"an upsert that moves its bon to the front",
         [](AreaBoard &b) { b.upsert({bonOf(150, 3, 0, 1, "2026-12-19T11:00:00")}); }, 1},
        {"an upsert that moves its bon to the end",
         [](AreaBoard &b) { b.upsert({bonOf(1, 3, 0, 1, "2026-12-19T11:50:00")}); }, 1},
        {"a new course for one bon", [](AreaBoard &b) { b.upsert({bonOf(2, 3, 4, 1)}); }, 1},
        {"bons that left", [](AreaBoard &b) { b.remove({QStringLiteral("b0"), QStringLiteral("b150")}); }, 0},
        {"a bon that came", [](AreaBoard &b) { b.upsert({bonOf(300)}); }, 1},
        {"a flash on one bon",
         [](AreaBoard &b) { b.flash({{{QStringLiteral("b7"), QStringLiteral("b7-l0")}, 1}}); }, 1},
        {"completed lines shown for one bon",
         [](AreaBoard &b) {
             // The records stay as they are and only the view state changes, so this shows that
             // the area also compares the state that goes into a card.
             UiState::Changes changes;
             changes.showCompletedFor = IdSet{QStringLiteral("b9")};
             b.ui = b.ui.copyWith(changes);
             b.publish();
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A board of its own for each case, so no case builds on the changes of the one before.
        AreaBoard board;
        board.load(bonsOf(300));
        const BonArea::Stats before = board.area->stats();
        // The first build has nothing to follow on from and goes through each of the 300 cards
        // once.
        EXPECT_EQ(before.cardsVisited, 300);
        c.change(board);
        EXPECT_EQ(board.area->stats().cardsVisited - before.cardsVisited, c.visited);
        EXPECT_EQ(board.area->stats().contentsMade - before.contentsMade, c.visited);
        expectSameAsAFreshArea(board);
    }
}

TEST(BonAreaTest, StatesAndPulsesOfBonsThatLeftTheBoardAreDropped)
{
    AreaBoard board;
    const FlashKey gone(QStringLiteral("b0"), QStringLiteral("b0-l1"));
    const FlashKey filtered(QStringLiteral("b1"), QStringLiteral("b1-l1"));
    // Set before there is a board; the pulses must have started once their bons are loaded.
    board.flash({{gone, 3}, {filtered, 4}});
    board.load(bonsOf(40));
    ASSERT_TRUE(board.area->flashTracker().startOf(gone).has_value());
    ASSERT_TRUE(board.area->flashTracker().startOf(filtered).has_value());
    ASSERT_TRUE(board.area->keepsStateOf(QStringLiteral("b0")));
    ASSERT_TRUE(board.area->keepsStateOf(QStringLiteral("b1")));
    // Filtered away but still on the board: all it keeps stays.
    BonArea::Input in = board.area->input();
    // Takes b1 out of the pointers only. The board in the same input still has it, and that is
    // what separates filtered from gone.
    std::erase_if(in.bons, [](const Bon *bon) { return bon->id() == QStringLiteral("b1"); });
    board.area->setInput(in);
    board.screen.settle();
    EXPECT_EQ(board.area->cardWidget(QStringLiteral("b1")), nullptr);
    EXPECT_TRUE(board.area->keepsStateOf(QStringLiteral("b1")));
    EXPECT_TRUE(board.area->flashTracker().startOf(filtered).has_value());
    // Gone from the board: its state and its pulse go too, the others stay.
    const std::size_t kept = board.area->keptStates();
    board.remove({QStringLiteral("b0")});
    EXPECT_FALSE(board.area->keepsStateOf(QStringLiteral("b0")));
    EXPECT_TRUE(board.area->keepsStateOf(QStringLiteral("b1")));
    // A lower bound: b0's state is the one that may go, while cards that move up into its place
    // may get states of their own.
    EXPECT_GE(board.area->keptStates(), kept - 1);
    EXPECT_FALSE(board.area->flashTracker().startOf(gone).has_value());
    EXPECT_TRUE(board.area->flashTracker().startOf(filtered).has_value());
    // A board that no store published (nothing to compare it with by
    // order): without b1, b1 is gone as well.
    std::vector<Bon> rest;
    const BoardData published = board.store.data();
    for (const Bon &bon : published.bons()) {
        if (bon.id() != QStringLiteral("b1")) {
            rest.push_back(bon);
        }
    }
    BonArea::Input loose;
    loose.board = BoardData(rest, board.p, Overview(), std::nullopt, std::nullopt, std::nullopt, false, 0, 1);
    // The pointers are taken from the new board and not from rest, whose bons were copied into it.
    for (const Bon &bon : loose.board.bons()) {
        loose.bons.push_back(&bon);
    }
    loose.now = board.now;
    board.area->setInput(std::move(loose));
    board.screen.settle();
    EXPECT_FALSE(board.area->keepsStateOf(QStringLiteral("b1")));
    EXPECT_FALSE(board.area->flashTracker().startOf(filtered).has_value());
    EXPECT_TRUE(board.area->keepsStateOf(QStringLiteral("b2")));
}

TEST(BonAreaTest, FlashesAreFollowedOnlyWhileBonsAreShown)
{
    test::ManualScheduler scheduler;
    // Declared before the board, so it is destroyed after it; the area never holds a pointer to
    // flashes that are gone.
    SelectionFlashes flashes(scheduler);
    AreaBoard board;
    board.area->watchFlashes(&flashes);
    board.load({});
    EXPECT_FALSE(board.area->followsFlashes());
    const int builds = board.area->stats().builds;
    const FlashKey early(QStringLiteral("b0"), QStringLiteral("b0-l0"));
    flashes.pulse({early});
    // A pulse with no bons to show must not cost a build, even though it is the current flash.
    EXPECT_EQ(board.area->stats().builds, builds);
    // Bons come: the flashes of the moment reach their cards.
    board.load(bonsOf(3));
    EXPECT_TRUE(board.area->followsFlashes());
    // This pulse came while the area was not listening, so it can only have got here by being read
    // when the bons arrived.
    EXPECT_EQ(board.area->cardWidget(QStringLiteral("b0"))->model().content->inputs.flashGenerations.value(early.second), 1);
    const int visited = board.area->stats().cardsVisited;
    const FlashKey later(QStringLiteral("b2"), QStringLiteral("b2-l1"));
    flashes.pulse({later});
    board.screen.settle();
    EXPECT_EQ(board.area->stats().cardsVisited, visited + 1);
    // The generation counts on across pulses, not per line: b2-l1 flashes for the first time but
    // gets 2, because the pulse on b0 was 1.
    EXPECT_EQ(board.area->cardWidget(QStringLiteral("b2"))->model().content->inputs.flashGenerations.value(later.second), 2);
    // All filtered away: no longer listening.
    BonArea::Input in = board.area->input();
    in.bons.clear();
    board.area->setInput(in);
    EXPECT_FALSE(board.area->followsFlashes());
    const int emptyBuilds = board.area->stats().builds;
    flashes.pulse({later});
    EXPECT_EQ(board.area->stats().builds, emptyBuilds);
    board.area->watchFlashes(nullptr);
}

// Scrolls b0's lines to 60, scrolls the area away by `away` (so that b0
// loses its widget and lets go of its content) and back: the new widget
// shows the same content, its lines at 60 again, at the same place.
void linesOffsetSurvivesScrollingAway(AreaBoard &board, double away)
{
    // Expects an area at offset 0 and a b0 with enough lines that its list scrolls past 60. The
    // distance must be large enough to take b0 out of the range that has widgets.
    const QString id = QStringLiteral("b0");
    BonCard *first = board.area->cardWidget(id);
    ASSERT_NE(first, nullptr);
    ASSERT_GT(first->linesView()->extent(), 60);
    ASSERT_TRUE(board.area->keepsContentOf(id));
    // Copied by value, as the area lets go of the content while the card is away and there would
    // be nothing left to compare with.
    const BonCardContent content = *first->model().content;
    const std::optional<QRectF> placed = board.area->placedRect(id);
    first->linesView()->jumpTo(60);
    board.screen.settle();
    board.area->jumpTo(away);
    board.screen.settle();
    // From here on the first widget may be gone and its pointer must not be used; the card is
    // looked up again after the way back.
    ASSERT_EQ(board.area->cardWidget(id), nullptr);
    EXPECT_FALSE(board.area->keepsContentOf(id));
    // Only the cards with widgets keep their contents.
    EXPECT_EQ(board.area->keptContents(), board.area->cardWidgets().size());
    // The place outlives the content, so a card far away does not have to be measured again to lay
    // out the others.
    EXPECT_EQ(board.area->placedRect(id), placed);
    const int remade = board.area->stats().contentsRemade;
    board.area->jumpTo(0);
    board.screen.settle();
    BonCard *again = board.area->cardWidget(id);
    ASSERT_NE(again, nullptr);
    EXPECT_GT(board.area->stats().contentsRemade, remade);
    // Compares the values and not the addresses: the content was made anew and must come out
    // equal.
    EXPECT_EQ(*again->model().content, content);
    EXPECT_EQ(again->model().moment.now, board.now);
    EXPECT_EQ(board.area->placedRect(id), placed);
    EXPECT_DOUBLE_EQ(again->linesView()->offset(), 60);
}

TEST(BonAreaTest, ACardKeepsItsStateWhileManyOthersGetTheirs)
{
    // A tall area of short cards: one build gives many cards their states
    // after the first card took its own.
    AreaBoard board(Json::object(), QSize(2000, 1200));
    std::vector<Bon> bons = bonsOf(300, 1);
    // Eighty lines, so that b0 still has a list to scroll in an area 1200 px high.
    bons[0] = bonOf(0, 80);
    board.load(std::move(bons));
    ASSERT_GT(board.area->keptStates(), 64u);
    linesOffsetSurvivesScrollingAway(board, 40000);
}

TEST(BonAreaTest, WidgetsStayBoundedByTheViewOnALargeBoard)
{
    AreaBoard board;
    board.load(bonsOf(4000));
    EXPECT_EQ(board.area->cardCount(), 4000u);
    const auto shown = board.widgets();
    const double offset = board.area->scrollOffset();
    const double width = board.area->scrollView()->viewportLength();
    ASSERT_FALSE(shown.empty());
    // Three view widths of 314-px columns: at most ten columns of cards.
    EXPECT_LT(shown.size(), 10u * 4u);
    // Only they keep their contents; the others only their places.
    EXPECT_EQ(board.area->keptContents(), shown.size());
    for (const auto &[id, card] : shown) {
        const QRectF r = *board.area->placedRect(id);
        // A card may have a widget if it touches the view or one view width on either side. At
        // offset 0 with a view of 1000 px, that is from -1000 to 2000.
        EXPECT_TRUE(r.right() >= offset - width && r.left() <= offset + 2 * width) << id.toStdString();
    }
    // Every bon is placed, also far outside the view.
    const std::optional<QRectF> last = board.area->placedRect(QStringLiteral("b3999"));
    ASSERT_TRUE(last.has_value());
    // Even with the four cards a column assumed above, 4000 cards fill 1000 columns of 314 px, or
    // 314000 px, so the last one is far beyond this bound.
    EXPECT_GT(last->left(), 100000);
    EXPECT_EQ(board.area->cardWidget(QStringLiteral("b3999")), nullptr);
    // Scrolled to the end: the cards there get widgets, the first lose theirs.
    board.area->jumpTo(last->left());
    board.screen.settle();
    EXPECT_NE(board.area->cardWidget(QStringLiteral("b3999")), nullptr);
    EXPECT_EQ(board.area->cardWidget(QStringLiteral("b0")), nullptr);
    EXPECT_LT(board.widgets().size(), 10u * 4u);
    EXPECT_EQ(board.area->keptContents(), board.widgets().size());
}

TEST(BonAreaTest, CardScrolledOutAndBackKeepsItsKeptState)
{
    AreaBoard board;
    // b0 with lines enough to scroll its list; a long board to scroll away.
    std::vector<Bon> bons = bonsOf(200);
    bons[0] = bonOf(0, 30);
    board.load(std::move(bons));
    linesOffsetSurvivesScrollingAway(board, 20000);
}

TEST(BonAreaTest, CardScrolledOutAndBackKeepsItsFlash)
{
    AreaBoard board;
    const FlashKey key(QStringLiteral("b0"), QStringLiteral("b0-l1"));
    board.area->setFlashes({{key, 3}});
    board.load(bonsOf(200));
    ASSERT_NE(board.area->cardWidget(QStringLiteral("b0")), nullptr);
    const std::optional<double> started = board.area->flashTracker().startOf(key);
    ASSERT_TRUE(started.has_value());
    board.area->jumpTo(20000);
    // Time passes here and on the way back, so a pulse started afresh would have a different start
    // from the one noted above.
    board.screen.advance(Millis(300));
    ASSERT_EQ(board.area->cardWidget(QStringLiteral("b0")), nullptr);
    board.area->jumpTo(0);
    board.screen.advance(Millis(300));
    ASSERT_NE(board.area->cardWidget(QStringLiteral("b0")), nullptr);
    // The pulse goes on from where it started, not anew.
    EXPECT_EQ(board.area->flashTracker().startOf(key), started);
    EXPECT_EQ(board.area->cardWidget(QStringLiteral("b0"))->model().content->inputs.flashGenerations.value(key.second), 3);
}

TEST(BonAreaTest, CardInputsFollowTheViewState)
{
    AreaBoard board(Json{{"ArticleFilterExact", false}});
    // Both bons have an entry, but 6 must read as off and 7 as on: the number decides, not whether
    // there is one.
    board.blinks = {{QStringLiteral("b0"), 6}, {QStringLiteral("b1"), 7}};
    UiState::Changes changes;
    changes.productionBons = IdSet{QStringLiteral("b2")};
    changes.showCompletedFor = IdSet{QStringLiteral("b3")};
    board.ui = UiState().copyWith(changes);
    board.area->setFlashes({{{QStringLiteral("b4"), QStringLiteral("b4-l0")}, 5},
                            {{QStringLiteral("b5"), QStringLiteral("b5-l1")}, 9}});
    board.load(bonsOf(6));
    const auto cards = board.widgets();
    // Looks the card up with at, which throws if it has no widget, so the six bons must fit in or
    // near the view.
    const auto inputsOf = [&](const char *id) { return cards.at(QString::fromLatin1(id))->model().content->inputs; };
    EXPECT_FALSE(cards.at(QStringLiteral("b0"))->model().moment.restoreFlash);
    EXPECT_TRUE(cards.at(QStringLiteral("b1"))->model().moment.restoreFlash);
    EXPECT_TRUE(inputsOf("b2").productionMode);
    // Showing completed lines for b3 must not put it into production mode; each of the two sets
    // acts by itself.
    EXPECT_FALSE(inputsOf("b3").productionMode);
    EXPECT_TRUE(inputsOf("b3").showCompleted);
    EXPECT_EQ(inputsOf("b4").flashGenerations, (QHash<QString, std::int64_t>{{QStringLiteral("b4-l0"), 5}}));
    EXPECT_EQ(inputsOf("b5").flashGenerations, (QHash<QString, std::int64_t>{{QStringLiteral("b5-l1"), 9}}));
    EXPECT_TRUE(inputsOf("b0").flashGenerations.isEmpty());
    EXPECT_FALSE(inputsOf("b0").articleFilterLineIds.has_value());
    // The 600 px of the area less 6. The last layout test expects the same difference: 300 gives
    // 294.
    EXPECT_DOUBLE_EQ(inputsOf("b0").maxHeight, 594);
    EXPECT_EQ(cards.at(QStringLiteral("b0"))->objectName(), "bon-card-b0");
}

TEST(BonAreaTest, CardsFollowANewThemeOverTheSameRecords)
{
    // The theme may change after the board that came with it was built (the
    // window follows the presentation later): the same records, another look.
    const Json light{{"ShowGuestName", true}};
    Json dark = light;
    dark["IsDarkMode"] = true;
    const OrventoTheme lightTheme = OrventoTheme::fromPresentation(presentationOf(light));
    const OrventoTheme darkTheme = OrventoTheme::fromPresentation(presentationOf(dark));
    // If both themes had the same muted colour, the checks below would pass without showing
    // anything.
    ASSERT_NE(lightTheme.colors().muted(), darkTheme.colors().muted());
    AreaBoard board(light);
    std::vector<Bon> bons;
    for (int i = 0; i < 80; ++i) {
        bons.push_back(makeBon({{"Id", "b" + std::to_string(i)}, {"Number", i + 1}, {"GuestName", "Familie Huber"}},
                               {lineOf("b" + std::to_string(i) + "-l0")}));
    }
    board.load(std::move(bons));
    // A card without details gives an invalid colour, which equals neither theme's, so a missing
    // guest line fails the check instead of passing unseen.
    const auto guestColour = [](const BonCard *card) {
        const auto &details = card->model().content->details;
        return details.empty() ? QColor() : details.front().style.color();
    };
    ASSERT_FALSE(board.widgets().empty());
    // b79 must start outside the range with widgets, so that its later card shows whether content
    // left over from the old theme is used again.
    ASSERT_EQ(board.area->cardWidget(QStringLiteral("b79")), nullptr);
    for (const auto &[id, card] : board.widgets()) {
        EXPECT_EQ(guestColour(card), lightTheme.colors().muted()) << id.toStdString();
    }
    // Only the screen's theme turns dark. The presentation in the store stays light and the
    // records are unchanged, so the cards can learn of the new look from the theme alone.
    board.screen.setTheme(buildOrventoThemeData(presentationOf(dark)));
    board.publish();
    for (const auto &[id, card] : board.widgets()) {
        EXPECT_EQ(guestColour(card), darkTheme.colors().muted()) << id.toStdString();
    }
    // The cards out of the window come back in the new look too.
    const std::optional<QRectF> last = board.area->placedRect(QStringLiteral("b79"));
    ASSERT_TRUE(last.has_value());
    board.area->jumpTo(last->left());
    board.screen.settle();
    const BonCard *far = board.area->cardWidget(QStringLiteral("b79"));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(guestColour(far), darkTheme.colors().muted());
}

TEST(BonAreaTest, ToggleProductionFallsBackToTheNotifier)
{
    AreaBoard board;
    board.load(bonsOf(2));
    BonCard *card = board.area->cardWidget(QStringLiteral("b0"));
    ASSERT_NE(card, nullptr);
    board.screen.tap(card->titleChip());
    // The whole list is compared, so a tap that also completed the bon would fail here.
    EXPECT_EQ(board.calls, QStringList{QStringLiteral("production:b0")});
}

TEST(BonAreaTest, DuplicateBonIdsAreEachDrawnWithTheirOwnKey)
{
    AreaBoard board;
    board.load({bonOf(0), bonOf(1)});
    BonArea::Input in = board.area->input();
    // The same record twice, not two equal ones. The first keeps the plain name and the second
    // gets "#2", so the two widgets can be told apart.
    in.bons = {in.bons[0], in.bons[1], in.bons[0]};
    board.area->setInput(in);
    board.screen.settle();
    EXPECT_EQ(board.area->cardWidgets().size(), 3u);
    EXPECT_NE(board.screen.byName(QStringLiteral("bon-card-b0")), nullptr);
    EXPECT_NE(board.screen.byName(QStringLiteral("bon-card-b0#2")), nullptr);
}

TEST(BonAreaTest, ArrangementFollowsThePresentation)
{
    struct Case {
        const char *name;
        Json presentation;
        BonArea::Arrangement expected;
    };
    const std::vector<Case> cases = {
        {"plain", Json::object(), BonArea::Arrangement::flow},
        {"columns", {{"SeparateMenuItemsIntoColumns", true}}, BonArea::Arrangement::menuColumns},
        {"pages", {{"PaginateBons", true}}, BonArea::Arrangement::paged},
        {"pages with headings", {{"PaginateBons", true}, {"SeparateMenuItemsIntoColumns", true}},
         BonArea::Arrangement::paged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AreaBoard board(c.presentation);
        // Different menu sorts put each bon in a group of its own, so b1 begins a group and can
        // carry a heading whichever group comes first.
        board.load({bonOf(0, 3, 2), bonOf(1, 3, 0)});
        EXPECT_EQ(board.area->arrangement(), c.expected);
        EXPECT_TRUE(board.area->placedRect(QStringLiteral("b1")).has_value());
        const bool headings = board.screen.byName(QStringLiteral("page-heading-b1")) != nullptr;
        // Headings need both settings: columns alone give the column view, and pages alone give
        // pages without headings.
        EXPECT_EQ(headings, c.expected == BonArea::Arrangement::paged && c.presentation.contains("SeparateMenuItemsIntoColumns"));
    }
}

TEST(BonAreaTest, MenuColumnsHaveAViewOfTheirOwn)
{
    AreaBoard board(Json{{"SeparateMenuItemsIntoColumns", true}});
    board.load({bonOf(0, 3, 2), bonOf(1, 3, 0), bonOf(2, 3, 2)});
    MenuColumnsView *view = board.area->menuColumnsView();
    ASSERT_EQ(board.area->arrangement(), BonArea::Arrangement::menuColumns);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(board.area->scrollView(), view->scrollView());
    // The sorts 2, 0 and 2 give two columns with 0 first, although the first bon loaded has sort
    // 2. This presentation names no columns, so the titles do not come from it.
    ASSERT_EQ(view->columns().size(), 2u);
    EXPECT_EQ(view->columns()[0].title, "À la carte");
    EXPECT_EQ(view->columns()[1].title, "Gang 2");
    for (BonCard *card : board.area->cardWidgets()) {
        EXPECT_EQ(card->parentWidget(), view->canvas());
    }
    // The zones are painted under the cards: below the last card of a column.
    const QImage image = board.screen.grab(QStringLiteral("bon_area_menu_columns_view"));
    const OrventoTheme theme = OrventoTheme::fromPresentation(board.p);
    for (const MenuColumnPlacement &column : view->columns()) {
        // Column rectangles are in canvas coordinates, so the canvas position is added to find the
        // point in the picture. It lies 6 px above the bottom of the column, clear of the cards.
        const QPoint below = board.screen.geometryOf(view->canvas()).topLeft() +
                             QPointF(column.rect.center().x(), column.rect.bottom() - 6).toPoint();
        EXPECT_TRUE(test::pixelNear(image, below, column.zoneB ? theme.colors().zoneB() : theme.colors().zoneA()))
            << column.title.toStdString();
    }
    // Back to the free flow: the cards move to its canvas.
    board.p = presentationOf(Json::object());
    board.load({bonOf(0, 3, 2), bonOf(1, 3, 0), bonOf(2, 3, 2)});
    EXPECT_EQ(board.area->arrangement(), BonArea::Arrangement::flow);
    EXPECT_FALSE(view->isVisible());
    EXPECT_NE(board.area->scrollView(), view->scrollView());
    // No card may be lost or doubled when the cards change canvas.
    EXPECT_EQ(board.area->cardWidgets().size(), 3u);
}

TEST(BonAreaTest, EmptyListShowsTheEmptyText)
{
    AreaBoard board;
    board.load(bonsOf(3));
    BonArea::Input in = board.area->input();
    // The board in this input still has its three bons; what counts as empty is the list of bons
    // to show.
    in.bons.clear(); // all filtered away
    board.area->setInput(in);
    board.screen.settle();
    EXPECT_EQ(board.area->arrangement(), BonArea::Arrangement::empty);
    EXPECT_TRUE(board.area->cardWidgets().empty());
    EXPECT_FALSE(board.area->placedRect(QStringLiteral("b0")).has_value());
}

TEST(BonAreaTest, ZeroSizedAreaAndTallCardsLayOut)
{
    // With no room at all the cards must still be counted, and the later resize has to give them a
    // proper layout without a new input.
    AreaBoard board(Json::object(), QSize(0, 0));
    board.load({bonOf(0, 60), bonOf(1)});
    EXPECT_EQ(board.area->cardCount(), 2u);
    board.screen.resize(QSize(1000, 300));
    board.screen.settle();
    // Sixty lines would need far more height than this, so the card has to be held to the area and
    // its list left to scroll.
    EXPECT_LE(board.area->placedRect(QStringLiteral("b0"))->height(), 294);
}

} // namespace
} // namespace orvento

namespace orvento {
namespace {

// --- screenshots

std::vector<Bon> screenshotBons()
{
    std::vector<Bon> bons;
    // Sort 0 occurs four times, 1 and 2 three times each, in mixed order, so the grouped
    // arrangements have to gather bons that are not neighbours.
    const std::int64_t sorts[] = {0, 2, 0, 1, 2, 2, 0, 1, 1, 0};
    for (int i = 0; i < 10; ++i) {
        // Spreads the number of lines from 2 to 8: the first bons get 2, 7, 5, 3 and 8, which
        // gives cards of uneven height.
        bons.push_back(bonOf(i, 2 + (i * 5) % 7, sorts[i]));
    }
    return bons;
}

TEST(BonAreaTest, Screenshots)
{
    struct Case {
        const char *name;
        Json presentation;
    };
    // Bons with sort 0 appear in the menu column case too, but MenuColumns lists only 1 and 2, so
    // that picture also shows a column without a configured name.
    const std::vector<Case> cases = {
        {"flow", Json::object()},
        {"menu_columns",
         {{"SeparateMenuItemsIntoColumns", true},
          {"MenuColumns", Json::array({Json{{"Sort", 1}, {"Description", "Vorspeisen"}},
                                       Json{{"Sort", 2}, {"Description", "<b>Hauptgang</b>"}}})}}},
        {"paged", {{"PaginateBons", true}, {"SeparateMenuItemsIntoColumns", true}}},
    };
    for (const Case &c : cases) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
            // A copy for each round, so the dark mode and width set below do not change the case
            // itself.
            Json presentation = c.presentation;
            presentation["IsDarkMode"] = dark;
            presentation["BonWidth"] = 260;
            AreaBoard board(presentation, QSize(1280, 720));
            board.load(screenshotBons());
            // Loading settles the screen but leaves the after-frame work queued; without this the
            // picture would show the state before that work.
            board.runFrames();
            const QImage image = board.screen.grab(QStringLiteral("bon_area_%1_%2").arg(c.name, dark ? "dark" : "light"));
            EXPECT_EQ(image.size(), QSize(1280, 720));
            EXPECT_FALSE(board.area->cardWidgets().empty());
        }
    }
    // Unlike the filtered list tested above, here the store itself holds no bons.
    AreaBoard empty(Json::object(), QSize(800, 400));
    empty.load({});
    empty.screen.grab(QStringLiteral("bon_area_empty"));
    EXPECT_EQ(empty.area->arrangement(), BonArea::Arrangement::empty);
}

} // namespace
} // namespace orvento
