/*
 * Tests the store that holds the bons and hands them out as boards. A snapshot sets stream and
 * cursor; after that a batch is applied if it is on the same stream and starts exactly at the
 * cursor, and is otherwise ignored or answered with a resync request. Overview updates and local
 * selections change the board between batches. The tests read the effect through cursor, revision
 * and data(), whose boards stay as they were when later changes arrive. Two fixtures preload lines
 * for selecting by line and by article.
 */
#include "domain/bon_store.h"

#include "domain_fixtures.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using namespace test;

QStringList idsOf(const BoardData &data)
{
    QStringList ids;
    for (const auto &bon : data.bons()) {
        ids.push_back(bon.id());
    }
    return ids;
}

// Looks at the first line with the id. A missing bon or line records a failure and yields -999,
// which no case expects, so the caller's comparison fails too. The fatal ASSERT macros need a
// function returning void, hence ADD_FAILURE.
double selectedOf(const BonStore &store, const QString &bonId, const QString &lineId)
{
    const Bon *bon = store.find(bonId);
    if (!bon) {
        ADD_FAILURE() << "no bon " << bonId.toStdString();
        return -999;
    }
    for (const auto &line : bon->lines()) {
        if (line.id() == lineId) {
            return line.selectedQuantity();
        }
    }
    ADD_FAILURE() << "no line " << lineId.toStdString();
    return -999;
}

TEST(BonStoreTest, NewStoreIsEmptyWithoutCursor)
{
    // The cursor is absent, not at a sequence 0, so a batch that arrives in this state is refused
    // even if it starts at 0.
    BonStore store;
    const BoardData data = store.data();
    EXPECT_TRUE(data.bons().empty());
    EXPECT_FALSE(data.cursor().has_value());
    EXPECT_EQ(data.revision(), 0);
    EXPECT_FALSE(data.workstationName().has_value());
    EXPECT_FALSE(data.cashDate().has_value());
    EXPECT_FALSE(data.sideDishesSeparate());
    EXPECT_EQ(data.workstationId(), 0);
    EXPECT_TRUE(data.overview().menuArticles().empty());
    EXPECT_EQ(data.overview().averageMenuItemPreparationSeconds(), 0);
}

TEST(BonStoreTest, CursorTextForm)
{
    EXPECT_EQ(Cursor(QStringLiteral("S1"), 42).toString(), QStringLiteral("S1@42"));
}

TEST(BonStoreTest, ReplaceWithTakesSnapshotAndLaterDuplicateReplacesInPlace)
{
    BonStore store;
    // b1 comes twice: the later one with number 11 wins but takes the place of the first, so the
    // order is b1, b2. The whole snapshot counts as one revision step.
    store.replaceWith(makeSnapshot(QStringLiteral("A"), 10,
                                   {makeBon("b1", 1), makeBon("b2", 2), makeBon("b1", 11)}));
    const BoardData data = store.data();
    ASSERT_TRUE(data.cursor().has_value());
    EXPECT_EQ(*data.cursor(), Cursor(QStringLiteral("A"), 10));
    EXPECT_EQ(idsOf(data), (QStringList{"b1", "b2"}));
    EXPECT_EQ(data.bons()[0].number(), 11);
    EXPECT_EQ(data.revision(), 1);

    // A second snapshot drops what the first one had.
    store.replaceWith(makeSnapshot(QStringLiteral("B"), 3, {makeBon("b3", 3)}));
    EXPECT_EQ(idsOf(store.data()), QStringList{"b3"});
    EXPECT_EQ(store.cursor()->streamId(), QStringLiteral("B"));
    // The revision runs on across snapshots and streams, although the sequence fell from 10 to 3.
    EXPECT_EQ(store.revision(), 2);
}

TEST(BonStoreTest, BoardOrderBySortThenCreationTime)
{
    auto at = [](int minute) { return DateTime::local(2024, 3, 15, 12, minute); };
    BonStore store;
    // The bon named last has the earliest time, 12:00, but sort 9 puts it at the end. Time decides
    // between equal sorts, here 12:10 before 12:30 at sort 5.
    store.replaceWith(makeSnapshot(
        QStringLiteral("A"), 1,
        {withBon(makeBon("late"), [&](Bon::Data &d) { d.sort = 5; d.createdAt = at(30); }),
         withBon(makeBon("first"), [&](Bon::Data &d) { d.sort = 1; }),
         withBon(makeBon("early"), [&](Bon::Data &d) { d.sort = 5; d.createdAt = at(10); }),
         withBon(makeBon("last"), [&](Bon::Data &d) { d.sort = 9; d.createdAt = at(0); })}));
    EXPECT_EQ(idsOf(store.data()), (QStringList{"first", "early", "late", "last"}));
}

TEST(BonStoreTest, BoardOrderStaysConsistentWhenSomeBonsLackCreationTime)
{
    // Bons of one sort with and without a creation time: every bon with a
    // time stays ordered by it, and no bon is lost or doubled.
    BonStore store;
    std::vector<Bon> bons;
    // Every third bon from b0 to b39 gets no time here, 14 in all. The times fall as i rises, from
    // 12:58 for b1 to 12:21 for b38, so the timed bons arrive in reverse and must really be
    // sorted.
    for (int i = 0; i < 40; ++i) {
        bons.push_back(withBon(makeBon(QStringLiteral("b%1").arg(i)), [&](Bon::Data &d) {
            d.sort = 1;
            if (i % 3 != 0) {
                d.createdAt = DateTime::local(2024, 3, 15, 12, 59 - i);
            }
        }));
    }
    // Calling a missing time equal to every other time would not be a strict weak ordering: 12:30
    // equals none and none equals 12:10, yet 12:10 comes before 12:30. The standard sorts require
    // such an ordering.
    store.replaceWith(makeSnapshot(QStringLiteral("A"), 1, bons));
    const BoardData data = store.data();
    ASSERT_EQ(data.bons().size(), 40u);
    std::optional<DateTime> previous;
    for (const auto &bon : data.bons()) {
        // Where the bons without a time land is left open; each timed one is compared with the
        // timed one before it.
        if (!bon.createdAt()) {
            continue;
        }
        if (previous) {
            EXPECT_FALSE(bon.createdAt()->isBefore(*previous));
        }
        previous = bon.createdAt();
    }
}

TEST(BonStoreTest, AHeldBoardStaysAsItWasPublished)
{
    // On the heap so that the test can destroy the store while boards taken from it are still in
    // use.
    auto store = std::make_unique<BonStore>();
    store->replaceWith(makeSnapshot(QStringLiteral("A"), 1,
                                    {makeBon("b1", 1, {makeLine("l1", 2)}, 1), makeBon("b2", 2, {}, 2)}));
    const BoardData held = store->data();
    const std::vector<Bon> shown(held.bons().begin(), held.bons().end());
    const auto revision = held.revision();

    // Every kind of change afterwards, and finally the store goes.
    ASSERT_EQ(store->apply(makeBatch(QStringLiteral("A"), 1, 2,
                                     {upsert(makeBon("b1", 11, {makeLine("l1", 3)}, 1)), removal("b2"),
                                      upsert(makeBon("b0", 3, {}, 0))},
                                     makeOverview(40)))
                  .outcome(),
              ApplyOutcome::applied);
    store->applyLocalSelection(QStringLiteral("b1"), QStringLiteral("l1"), 1);
    store->updateOverview(makeOverview(50));
    const BoardData later = store->data();
    store->replaceWith(makeSnapshot(QStringLiteral("B"), 7, {makeBon("b9", 9)}));
    store.reset();

    // The store is gone by now; a board that merely pointed into it would read freed memory.
    EXPECT_EQ(held.bons(), shown);
    EXPECT_EQ(idsOf(held), (QStringList{"b1", "b2"}));
    EXPECT_EQ(held.bons()[0].number(), 1);
    EXPECT_EQ(held.bons()[0].lines()[0].quantity(), 2);
    EXPECT_EQ(held.revision(), revision);
    EXPECT_EQ(*held.cursor(), Cursor(QStringLiteral("A"), 1));
    EXPECT_EQ(held.overview(), Overview::empty());
    EXPECT_EQ(idsOf(later), (QStringList{"b0", "b1"}));
    EXPECT_EQ(later.bons()[1].lines()[0].selectedQuantity(), 1);
    EXPECT_EQ(later.overview(), makeOverview(50));
}

TEST(BonStoreTest, BoardsShareWhatDidNotChange)
{
    BonStore store;
    store.replaceWith(makeSnapshot(QStringLiteral("A"), 1, {makeBon("b1", 1), makeBon("b2", 2, {}, 1)}));
    const BoardData first = store.data();
    // Read again without a change: the same board.
    EXPECT_EQ(store.data(), first);

    // A new overview: the same bons, the same bons revision.
    store.updateOverview(makeOverview(30));
    const BoardData overview = store.data();
    EXPECT_FALSE(overview == first);
    EXPECT_TRUE(overview.bons().sameAs(first.bons()));
    // The two counters differ: revision moves with a new overview too, bonsRevision just when the
    // bons change.
    EXPECT_EQ(overview.bonsRevision(), first.bonsRevision());
    EXPECT_GT(overview.revision(), first.revision());

    // A batch: the bon it left alone is the same record.
    ASSERT_EQ(store.apply(makeBatch(QStringLiteral("A"), 1, 2, {upsert(makeBon("b2", 22, {}, 1))})).outcome(),
              ApplyOutcome::applied);
    const BoardData batch = store.data();
    EXPECT_GT(batch.bonsRevision(), overview.bonsRevision());
    // Compares addresses, not values: both boards share b1, while b2 was replaced. The first board
    // is still held, so its records stay alive and a new record cannot reuse their addresses.
    EXPECT_EQ(&batch.bons().record(0), &first.bons().record(0));
    EXPECT_NE(&batch.bons().record(1), &first.bons().record(1));
    EXPECT_EQ(batch.bons()[1].number(), 22);

    // A removal of a bon the store does not hold changes no bon.
    ASSERT_EQ(store.apply(makeBatch(QStringLiteral("A"), 2, 3, {removal("nirgends")})).outcome(),
              ApplyOutcome::applied);
    EXPECT_EQ(store.data().bonsRevision(), batch.bonsRevision());
    EXPECT_TRUE(store.data().bons().sameAs(batch.bons()));
}

// The checks of a batch, in their order, against a store on stream A at 10.
struct BatchCase {
    const char *name;
    DeltaBatch batch;
    ApplyOutcome outcome;
    std::optional<QString> reason;
};

// The parameter is an index into batchCases(), so gtest handles a plain number and the trace
// supplies the name of the case.
class BonStoreApplyTest : public ::testing::TestWithParam<int> {};

// The order of the checks decides the outcome. 3 to 7 ends before cursor 10 and is a duplicate,
// although its start would also make it a gap. 8 to 12 ends past the cursor, so it is no
// duplicate, and fails because it does not start at 10. A batch may span several sequences with
// one change, as 10 to 12 does.
std::vector<BatchCase> batchCases()
{
    const Bon bon = makeBon("b9", 9);
    return {
        {"other stream", makeBatch("B", 10, 11, {upsert(bon)}), ApplyOutcome::resyncRequired,
         QStringLiteral("Fremder Stream B (erwartet A)")},
        {"stream compared exactly", makeBatch("a", 10, 11, {upsert(bon)}), ApplyOutcome::resyncRequired,
         QStringLiteral("Fremder Stream a (erwartet A)")},
        {"duplicate with changes", makeBatch("A", 10, 10, {upsert(bon)}), ApplyOutcome::ignored,
         QStringLiteral("Duplikat")},
        {"old batch", makeBatch("A", 3, 7, {upsert(bon)}), ApplyOutcome::ignored, QStringLiteral("Duplikat")},
        {"gap", makeBatch("A", 12, 14, {upsert(bon)}), ApplyOutcome::resyncRequired,
         QStringLiteral("Sequenzluecke: 10 -> 12")},
        {"starts before cursor", makeBatch("A", 8, 12, {upsert(bon)}), ApplyOutcome::resyncRequired,
         QStringLiteral("Sequenzluecke: 10 -> 8")},
        {"negative from", makeBatch("A", -5, 12, {upsert(bon)}), ApplyOutcome::resyncRequired,
         QStringLiteral("Sequenzluecke: 10 -> -5")},
        {"empty", makeBatch("A", 10, 11), ApplyOutcome::resyncRequired, QStringLiteral("Leerer Batch bis 11")},
        {"upsert without bon", makeBatch("A", 10, 11, {upsert(bon), upsertWithoutBon("bX")}),
         ApplyOutcome::resyncRequired, QStringLiteral("Upsert ohne Bon bX")},
        {"unknown type", makeBatch("A", 10, 11, {upsert(bon), changeOfType("bon.patched", bon)}),
         ApplyOutcome::resyncRequired, QStringLiteral("Aenderungstyp bon.patched")},
        {"type compared exactly", makeBatch("A", 10, 11, {changeOfType("Bon.Upserted", bon)}),
         ApplyOutcome::resyncRequired, QStringLiteral("Aenderungstyp Bon.Upserted")},
        {"continues", makeBatch("A", 10, 12, {upsert(bon)}), ApplyOutcome::applied, std::nullopt},
    };
}

TEST_P(BonStoreApplyTest, ChecksInOrder)
{
    const BatchCase c = batchCases()[GetParam()];
    SCOPED_TRACE(c.name);
    BonStore store;
    store.replaceWith(makeSnapshot("A", 10, {makeBon("b1", 1)}));
    const auto before = store.revision();

    const ApplyResult result = store.apply(c.batch);
    EXPECT_EQ(result.outcome(), c.outcome);
    EXPECT_EQ(result.reason(), c.reason);
    if (c.outcome == ApplyOutcome::applied) {
        EXPECT_EQ(*store.cursor(), Cursor("A", c.batch.toSequence()));
        EXPECT_EQ(store.revision(), before + 1);
        EXPECT_EQ(result.changedBonIds(), QStringList{"b9"});
    } else {
        // A refused batch never moves the cursor or the revision.
        EXPECT_EQ(*store.cursor(), Cursor("A", 10));
        EXPECT_EQ(store.revision(), before);
        // Stays empty even in the rows where a valid upsert of b9 comes before the faulty change.
        EXPECT_TRUE(result.changedBonIds().isEmpty());
        EXPECT_NE(store.find("b1"), nullptr);
    }
}

// Range leaves out its end, so the indices run from 0 to size - 1 and a new row in batchCases() is
// picked up without a change here.
INSTANTIATE_TEST_SUITE_P(BonStoreTest, BonStoreApplyTest, ::testing::Range(0, static_cast<int>(batchCases().size())));

TEST(BonStoreTest, BatchBeforeFirstSnapshotNeedsResync)
{
    // The missing snapshot is checked first: 0 to 0 without changes gets the same reason as a
    // proper batch, not that of a duplicate or an empty one.
    for (const auto &batch : {makeBatch("A", 0, 1, {upsert(makeBon("b1"))}), makeBatch("A", 0, 0)}) {
        BonStore store;
        const auto result = store.apply(batch);
        EXPECT_EQ(result.outcome(), ApplyOutcome::resyncRequired);
        EXPECT_EQ(result.reason(), QStringLiteral("Kein Snapshot vorhanden"));
        EXPECT_EQ(store.size(), 0u);
        EXPECT_EQ(store.revision(), 0);
    }
}

TEST(BonStoreTest, FaultyChangeKeepsEarlierChangesButNotCursorOrRevision)
{
    BonStore store;
    store.replaceWith(makeSnapshot("A", 10, {makeBon("b1", 1)}));
    // Changes go in one after another up to the first faulty one, with no rollback: b2 stays, b3
    // and b4 do not get in. The cursor remains at 10, and the snapshot of a resync then replaces
    // the whole content, b2 included.
    const auto result = store.apply(makeBatch(
        "A", 10, 11, {upsert(makeBon("b2", 2)), changeOfType("bon.frobbed", makeBon("b3")), upsert(makeBon("b4"))}));
    EXPECT_EQ(result.reason(), QStringLiteral("Aenderungstyp bon.frobbed"));
    EXPECT_NE(store.find("b2"), nullptr);
    EXPECT_EQ(store.find("b3"), nullptr);
    EXPECT_EQ(store.find("b4"), nullptr);
    EXPECT_EQ(*store.cursor(), Cursor("A", 10));
    EXPECT_EQ(store.revision(), 1);
}

TEST(BonStoreTest, UpsertsAndRemovalsKeepPlacesAndCollectIdsOnce)
{
    BonStore store;
    store.replaceWith(makeSnapshot("A", 1, {makeBon("b1", 1), makeBon("b2", 2), makeBon("b3", 3)}));
    // Ids are collected at first mention: b2 is changed twice but listed once, and ends with
    // number 23. The id missing is listed although the store held no such bon. b2 keeps its place
    // before b3, while b4 and b5 go to the end.
    const auto result = store.apply(makeBatch("A", 1, 4,
                                              {upsert(makeBon("b2", 22)), upsert(makeBon("b4", 4)),
                                               removal("b1"), removal("missing"), upsert(makeBon("b2", 23)),
                                               // stored under the bon's own id, not the change's
                                               upsert(makeBon("b5", 5), QStringLiteral("other"))}));
    ASSERT_EQ(result.outcome(), ApplyOutcome::applied);
    EXPECT_FALSE(result.reason().has_value());
    EXPECT_EQ(result.changedBonIds(), (QStringList{"b2", "b4", "b1", "missing", "b5"}));
    EXPECT_EQ(idsOf(store.data()), (QStringList{"b2", "b3", "b4", "b5"}));
    EXPECT_EQ(store.find("b2")->number(), 23);
    EXPECT_EQ(store.find("other"), nullptr);
    EXPECT_EQ(*store.cursor(), Cursor("A", 4));
}

TEST(BonStoreTest, BatchOverviewReplacesOverviewOnlyWhenApplied)
{
    BonStore store;
    store.replaceWith(makeSnapshot("A", 1));
    // Starts at 5 while the cursor is at 1, so the batch is refused and its overview of 99 is
    // dropped with it.
    store.apply(makeBatch("A", 5, 6, {upsert(makeBon("b1"))}, makeOverview(99)));
    EXPECT_EQ(store.overview().averageMenuItemPreparationSeconds(), 0);
    store.apply(makeBatch("A", 1, 2, {upsert(makeBon("b1"))}, makeOverview(42, true)));
    EXPECT_EQ(store.overview().averageMenuItemPreparationSeconds(), 42);
    EXPECT_TRUE(store.overview().isKitchenStopActive());
    // A batch without an overview keeps the last one.
    store.apply(makeBatch("A", 2, 3, {removal("b1")}));
    EXPECT_EQ(store.overview().averageMenuItemPreparationSeconds(), 42);

    const auto before = store.revision();
    // An overview can also come outside a batch; it needs no sequence and counts as one revision
    // step.
    store.updateOverview(makeOverview(7));
    EXPECT_EQ(store.data().overview().averageMenuItemPreparationSeconds(), 7);
    EXPECT_EQ(store.revision(), before + 1);
}

// Local line selection.
class BonStoreTestLines : public ::testing::Test {
protected:
    // Puts all lines into one bon. Around header h2 of course 2 stand lines that belong to it and
    // lines that look as if they did, but have a property that keeps them out of its selection.
    void SetUp() override
    {
        header = withLine(makeLine("h2", 1, 0), [](BonLine::Data &d) {
            d.isCourseHeader = true;
            d.course = 2;
        });
        // Sets course 2 before running more, so a case can still override it.
        auto inCourse = [](BonLine line, std::function<void(BonLine::Data &)> more = {}) {
            return withLine(line, [&](BonLine::Data &d) {
                d.course = 2;
                if (more) {
                    more(d);
                }
            });
        };
        std::vector<BonLine> lines = {
            makeLine("plain", 3),
            makeLine("negative", -3),
            header,
            inCourse(makeLine("c-open", 2)),
            inCourse(makeLine("c-done", 2, 0, LineStatus::fertig)),
            inCourse(makeLine("c-storno", 2, 0, LineStatus::storno)),
            inCourse(makeLine("c-combo", 2), [](BonLine::Data &d) { d.isCombo = true; }),
            // belongs by its header id although its course differs
            withLine(makeLine("c-linked", 4), [](BonLine::Data &d) {
                d.course = 7;
                d.courseHeaderLineId = QStringLiteral("h2");
            }),
            // course 2 but linked to another header
            inCourse(makeLine("c-foreign", 4), [](BonLine::Data &d) { d.courseHeaderLineId = QStringLiteral("h9"); }),
            inCourse(makeLine("other-header", 1), [](BonLine::Data &d) { d.isCourseHeader = true; }),
            withLine(makeLine("info", 1), [](BonLine::Data &d) {
                // With these two values the line stands for an info line, which neither a direct
                // selection nor one through the header may change.
                d.articleNumber = 9999;
                d.course = 0;
            }),
            makeLine("course1", 5),
        };
        store.replaceWith(makeSnapshot("A", 1, {makeBon("b1", 1, lines)}));
    }

    BonLine header;
    BonStore store;
};

TEST_F(BonStoreTestLines, LineSelectionIsClampedToTheLine)
{
    // The quantity is set, not added, and held between 0 and the quantity of the line. For -3 the
    // range runs from -3 to 0, so -5 gives -3 and 1 gives 0.
    struct Case {
        const char *line;
        double quantity;
        double expected;
    } cases[] = {
        {"plain", 5, 3}, {"plain", 2, 2}, {"plain", -1, 0}, {"negative", -2, -2}, {"negative", -5, -3},
        {"negative", 1, 0}, {"plain", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const auto before = store.revision();
        store.applyLocalSelection("b1", c.line, c.quantity);
        EXPECT_EQ(selectedOf(store, "b1", c.line), c.expected);
        // Each call counts as a change, even the last case, which sets plain to the 0 it already
        // had.
        EXPECT_EQ(store.revision(), before + 1);
    }
}

TEST_F(BonStoreTestLines, CourseHeaderSelectsItsOpenLines)
{
    // The open lines go to their full quantity, not to 1. A header id on a line outranks its
    // course: c-linked has course 7 but names h2 and is selected, c-foreign has course 2 but names
    // h9 and is not.
    store.applyLocalSelection("b1", "h2", 1);
    EXPECT_EQ(selectedOf(store, "b1", "h2"), 1);
    EXPECT_EQ(selectedOf(store, "b1", "c-open"), 2);
    EXPECT_EQ(selectedOf(store, "b1", "c-linked"), 4);
    for (const char *untouched : {"c-done", "c-storno", "c-combo", "c-foreign", "other-header", "info", "course1",
                                  "plain"}) {
        SCOPED_TRACE(untouched);
        EXPECT_EQ(selectedOf(store, "b1", untouched), 0);
    }

    store.applyLocalSelection("b1", "h2", 0);
    EXPECT_EQ(selectedOf(store, "b1", "h2"), 0);
    EXPECT_EQ(selectedOf(store, "b1", "c-open"), 0);
    EXPECT_EQ(selectedOf(store, "b1", "c-linked"), 0);
}

TEST_F(BonStoreTestLines, UnknownTargetsAndInfoLinesChangeNothing)
{
    const auto before = store.revision();
    store.applyLocalSelection("nope", "plain", 1);
    store.applyLocalSelection("b1", "nope", 1);
    store.applyLocalSelection("b1", "info", 1);
    // Unlike a selection that is clamped or repeated, a call without a valid target does not
    // count.
    EXPECT_EQ(store.revision(), before);
    EXPECT_EQ(selectedOf(store, "b1", "info"), 0);
}

TEST(BonStoreTest, LineSelectionTargetsTheLastLineWithTheId)
{
    BonStore store;
    // The quantities tell the lines apart, as a selection of 3 would be clamped to 2 on the first.
    // The lines are read directly below because selectedOf stops at the first match.
    store.replaceWith(makeSnapshot("A", 1, {makeBon("b1", 1, {makeLine("x", 2), makeLine("x", 3)})}));
    store.applyLocalSelection("b1", "x", 3);
    const auto &lines = store.find("b1")->lines();
    EXPECT_EQ(lines[0].selectedQuantity(), 0);
    EXPECT_EQ(lines[1].selectedQuantity(), 3);
}

// Article selections over the matches of a test.
class BonStoreTestArticles : public ::testing::Test {
protected:
    // Replaces the whole content of the store, so a test can load one case after another.
    void load(std::vector<BonLine> lines)
    {
        store.replaceWith(makeSnapshot("A", 1, {makeBon("b1", 1, std::move(lines))}));
    }
    std::vector<double> selected()
    {
        std::vector<double> values;
        std::vector<BonLine> lines = store.find("b1")->lines();
        for (const auto &line : lines) {
            if (line.description() == QLatin1String("m")) {
                values.push_back(line.selectedQuantity());
            }
        }
        return values;
    }
    // The description m is what run() and selected() look for; a line without it must stay
    // untouched.
    static BonLine matching(const QString &id, double quantity, double selected = 0, std::int64_t sort = 0)
    {
        return withLine(makeLine(id, quantity, selected, LineStatus::offen, sort),
                        [](BonLine::Data &d) { d.description = QStringLiteral("m"); });
    }
    // Without an amount the store gets an empty optional, whose effect depends on the mode: total
    // then sets the matches to 0, additional does nothing.
    void run(const char *mode, std::optional<double> amount = std::nullopt)
    {
        store.applyLocalArticleSelection([](const BonLine &l) { return l.description() == QLatin1String("m"); },
                                         QString::fromLatin1(mode), amount);
    }

    BonStore store;
};

TEST_F(BonStoreTestArticles, ModesOnFreshMatches)
{
    // increment adds 1 from the front: with room for 0.5 and 2 it gives 0.5 to each line.
    // decrement takes from the last selected line and does not carry over: from 1 and 0.5 it
    // removes just the 0.5. total starts again from zero, so 2.5 over three lines of 1 gives 1, 1,
    // 0.5. additional fills the room that is left and drops the surplus. On negative quantities
    // the amount is a size, so a total of 1.5 gives -1, -0.5.
    struct Case {
        const char *mode;
        std::optional<double> amount;
        std::vector<double> quantities;
        std::vector<double> selectedBefore;
        std::vector<double> expected;
    } cases[] = {
        {"increment", {}, {1, 2}, {0, 0}, {1, 0}},
        {"increment", {}, {1, 2}, {1, 0}, {1, 1}},
        {"increment", {}, {0.5, 2}, {0, 0}, {0.5, 0.5}},
        {"total", 2.5, {1, 1, 1}, {0, 1, 1}, {1, 1, 0.5}},
        {"total", {}, {1, 1}, {1, 1}, {0, 0}},
        {"decrement", {}, {1, 1}, {1, 0.5}, {1, 0}},
        {"decrement", {}, {3, 3}, {3, 0}, {2, 0}},
        {"clear", {}, {2, 3}, {1, 3}, {0, 0}},
        {"additional", 1.5, {2, 2}, {1, 0}, {2, 0.5}},
        {"additional", 10, {2, 2}, {1, 0}, {2, 2}},
        {"increment", {}, {-2}, {0}, {-1}},
        {"increment", {}, {-2}, {-1}, {-2}},
        {"decrement", {}, {-2}, {-2}, {-1}},
        {"total", 1.5, {-1, -1}, {0, 0}, {-1, -0.5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " case with " << c.quantities.size() << " lines");
        std::vector<BonLine> lines;
        for (std::size_t i = 0; i < c.quantities.size(); ++i) {
            // Using the index as sort makes the board order equal to the order in the table.
            lines.push_back(matching(QStringLiteral("l%1").arg(i), c.quantities[i], c.selectedBefore[i],
                                     static_cast<std::int64_t>(i)));
        }
        load(lines);
        run(c.mode, c.amount);
        EXPECT_EQ(selected(), c.expected);
    }
}

TEST_F(BonStoreTestArticles, NothingToDoLeavesRevision)
{
    load({matching("l1", 1), matching("l2", 0), makeLine("other", 3)});
    const auto before = store.revision();
    run("decrement");              // nothing selected
    run("additional", 0.0);        // nothing to add
    run("additional");             // none counts as 0
    run("bogus", 1.0);             // unknown mode
    store.applyLocalArticleSelection([](const BonLine &) { return false; }, QStringLiteral("clear"), {});
    // An article selection counts only if it changes a line, while a line selection counts even at
    // the same value.
    EXPECT_EQ(store.revision(), before);

    run("increment");
    run("increment"); // l1 full, l2 has no room: nothing changes but the first call counted
    EXPECT_EQ(store.revision(), before + 1);
    EXPECT_EQ(selectedOf(store, "b1", "other"), 0);
}

TEST_F(BonStoreTestArticles, MatchesFollowBoardAndLineOrder)
{
    // Line sort decides inside a bon; bon sort decides between bons.
    store.replaceWith(makeSnapshot(
        "A", 1,
        {makeBon("late", 1, {matching("x1", 1)}, 9),
         makeBon("early", 2, {matching("y2", 1, 0, 2), matching("y1", 1, 0, 1)}, 1)}));
    // Stored order is x1, y2, y1, but by sort it is y1, y2, x1. So increment fills y1, additional
    // 2 puts 1 each on y2 and x1, and decrement takes back x1 as the last.
    run("increment");
    EXPECT_EQ(selectedOf(store, "early", "y1"), 1);
    EXPECT_EQ(selectedOf(store, "early", "y2"), 0);
    run("additional", 2);
    EXPECT_EQ(selectedOf(store, "early", "y2"), 1);
    EXPECT_EQ(selectedOf(store, "late", "x1"), 1);
    run("decrement");
    EXPECT_EQ(selectedOf(store, "late", "x1"), 0);
    EXPECT_EQ(selectedOf(store, "early", "y2"), 1);
}

TEST_F(BonStoreTestArticles, LocalEditLastsUntilTheServerReplacesTheBon)
{
    load({matching("l1", 2)});
    run("increment");
    EXPECT_EQ(selected(), std::vector<double>{1});
    // The batch can start at 1 because the local edit did not move the cursor. The incoming bon
    // carries selected 0 and replaces the stored one whole, so the increment is lost.
    store.apply(makeBatch("A", 1, 2, {upsert(makeBon("b1", 1, {matching("l1", 2)}))}));
    EXPECT_EQ(selected(), std::vector<double>{0});
}

} // namespace
} // namespace orvento
