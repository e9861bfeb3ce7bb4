/*
 * Tests a projection that is updated step by step against the same results computed afresh.
 * RandomBoard makes snapshots, bons and view inputs from a seed; runRandomSequence puts them into
 * a BonStore, updates one long-lived projection after each step and has expectEqualsDirect compare
 * it with the direct functions. The fixture tests at the end use a small fixed board and check
 * what update reports as changed. All draws of a sequence come from one generator, so a draw added
 * or moved in RandomBoard changes the later boards of a seed.
 */
#include "domain/board_projection.h"

#include "domain/bon_store.h"
#include "domain/compact_groups.h"
#include "domain/production_aggregation.h"
#include "domain/projections.h"

#include "domain_fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace orvento {
namespace {

using namespace test;

// Random boards that reach every corner the projections look at: duplicate
// line ids, headers that no line names and ids that name no header, ids that
// differ only in case, lines in every status, values whose sums round.
class RandomBoard {
public:
    explicit RandomBoard(std::uint32_t seed) : random_(seed) {}

    // Gives 0 to n - 1, and n must be above 0. The plain remainder of mt19937 is used because the
    // standard fixes that generator's output, so a failing seed fails the same way with another
    // standard library.
    int pick(int n) { return int(random_() % std::uint32_t(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    // Minutes count from the base time of noon: at(-5) is 11:55.
    DateTime at(int minutes) const { return base_.addSecs(60 * std::int64_t(minutes)); }

    Presentation presentation()
    {
        // Lines are created up to 59 minutes before noon, so limits of 15 and 40 minutes fall in
        // the middle of their ages.
        const int timeouts[] = {0, 1, 15, 40};
        Json p{{"TimeoutMinutes", timeouts[pick(4)]},
               {"TimeoutImmediately", chance(30)},
               {"HideFinishedItems", chance(50)},
               {"PrioritizeCalledCourses", chance(50)},
               {"ArtikelKumuliertNurGangExpanded", chance(50)},
               {"CumulativeIncludeUncalledCourses", chance(50)},
               {"CumulativeIncludeSideDishes", chance(50)},
               {"CumulativeSortByArticleNumber", chance(30)},
               {"ShowCourseCompletionTimer", chance(50)}};
        return Presentation::fromJson(JsonReader(p));
    }

    // The index fixes only the id; everything else is drawn anew. A second call with the same
    // index therefore gives a changed version of the same bon, which is what the upserts in a
    // batch need.
    Bon bon(int index)
    {
        Bon::Data d;
        d.id = QStringLiteral("b%1").arg(index);
        // Numbers, sub-indexes and sort values come from small ranges on purpose, so that bons
        // often tie and the order has to be settled by later criteria.
        d.number = 1 + pick(12);
        d.subIndex = pick(2);
        d.sort = pick(4);
        d.menuSort = pick(4) == 0 ? 1 : 0;
        d.tableNumber = 1 + pick(5) + (chance(20) ? 0.5 : 0.0);
        d.operatorNumber = 1 + pick(3);
        if (chance(85)) {
            d.createdAt = at(-pick(60));
        }
        if (chance(10)) {
            d.pickupAt = at(pick(30));
        }
        d.pickupImmediately = chance(5);
        d.isVip = chance(15);
        d.isDeferred = chance(10);
        if (chance(20)) {
            d.reorderNumber = 1 + pick(12);
            d.reorderSubIndex = pick(2);
        }
        if (chance(20)) {
            d.busIdentifier = QStringLiteral("Bus");
        }
        const int lineCount = pick(10);
        int sort = 0;
        // Both lists hold the ids of lines already built, so that a later line can name an earlier
        // header or main line.
        std::vector<QString> headers;
        std::vector<QString> mains;
        for (int l = 0; l < lineCount; ++l) {
            BonLine::Data line;
            line.id = chance(8) && l > 0 ? QStringLiteral("%1-l%2").arg(d.id).arg(l - 1)
                                         : QStringLiteral("%1-l%2").arg(d.id).arg(l);
            // Sometimes the previous sort value stays, which gives ties; otherwise it grows by
            // ten. The values never fall along the list.
            line.sort = chance(15) ? sort : (sort += 10);
            // The open status stands in the list twice, so two lines in five are open.
            const LineStatus statuses[] = {LineStatus::offen, LineStatus::offen, LineStatus::fertig,
                                           LineStatus::storno, LineStatus::unknown};
            line.status = statuses[pick(5)];
            line.course = pick(4);
            line.isCourseCalled = chance(60);
            line.isVisible = chance(85);
            line.isHiddenButPrintable = chance(5);
            line.isCombo = chance(5);
            line.hasCustomColors = chance(5);
            if (chance(80)) {
                line.createdAt = at(-pick(60));
            }
            if (chance(25)) {
                line.completedAt = at(-pick(40));
            }
            // Of ten kinds, 0 is a course header, 1 an info line and the rest are dishes, with 7
            // to 9 as side dishes where possible.
            const int kind = pick(10);
            if (kind == 0) {
                line.isCourseHeader = true;
                line.course = 1 + pick(3);
                line.description = QStringLiteral("Gang %1").arg(line.course);
                headers.push_back(line.id);
            } else if (kind == 1) {
                line.articleNumber = 9999;
                line.course = 0;
                line.description = QStringLiteral("Info");
            } else {
                // A side dish needs a main line to belong to. While there is none, kinds 7 to 9
                // become main lines as well.
                const bool side = kind >= 7 && !mains.empty();
                // Two of the names differ only in case, so a comparison that ignores case gives
                // other groups than one that does not.
                const char *names[] = {"Pommes", "pommes", "Salat", "Steak", "Suppe"};
                // So few article numbers make the same article turn up in many bons, where the
                // quantities have to be added up.
                line.articleNumber = side ? 500 + pick(3) : 100 + pick(4);
                line.description = QString::fromLatin1(names[pick(5)]);
                if (chance(10)) {
                    line.descriptionUnicode = QStringLiteral("Schnitzel");
                }
                line.isSideDish = side;
                line.articleGroup = side ? 0 : pick(2);
                line.isProductionAttribute = side && chance(30);
                if (side) {
                    // The rest point to a parent id that no line has.
                    line.parentLineId = chance(85) ? mains[std::size_t(pick(int(mains.size())))]
                                                   : QStringLiteral("nirgends");
                } else {
                    mains.push_back(line.id);
                }
                // 0.1 and a third have no exact binary form, so their sums depend on the order of
                // adding. As the results are compared exactly, the projection has to add in the
                // same order as the direct functions. Negative and zero quantities occur too.
                const double quantities[] = {1, 2, 3, 0.5, 0.1, 1.0 / 3.0, -1, 0};
                line.quantity = quantities[pick(8)];
                // Three in ten lines are selected in full. Of the others a fifth have 0.1
                // selected, whatever their quantity, and the rest nothing.
                line.selectedQuantity = chance(30) ? line.quantity : (chance(20) ? 0.1 : 0.0);
                line.price = chance(50) ? 9.5 : 0.0;
            }
            if (!headers.empty() && chance(50)) {
                const QString &header = headers[std::size_t(pick(int(headers.size())))];
                // One reference in five is in upper case, so b3-l0 is named as B3-L0. A header
                // line can also name itself, as its id is already in the list.
                line.courseHeaderLineId = chance(20) ? header.toUpper() : header;
            } else if (chance(10)) {
                line.courseHeaderLineId = QStringLiteral("unbekannt");
            }
            d.lines.emplace_back(line);
        }
        return Bon(std::move(d));
    }

    Snapshot snapshot(int bons, std::int64_t sequence)
    {
        Snapshot::Data d;
        d.streamId = QStringLiteral("S");
        d.sequence = sequence;
        d.sideDishesSeparate = chance(30);
        d.presentation = presentation();
        for (int i = 0; i < bons; ++i) {
            // Drawing from five more indexes than there are bons leaves gaps, and the same id can
            // be drawn more than once.
            d.bons.push_back(bon(pick(bons + 5)));
        }
        return Snapshot(std::move(d));
    }

    // Takes the board so that the bons shown with completed lines and the collapsed headers are
    // ids it really holds.
    ProjectionInputs inputs(const BoardData &board)
    {
        ProjectionInputs in;
        FilterState::Fields f;
        if (chance(20)) {
            f.operatorNumber = 1 + pick(3);
        }
        if (chance(10)) {
            f.tableNumber = 1 + pick(5);
        }
        f.pickupOnly = chance(10);
        f.alaCarteOnly = chance(10);
        f.menuOnly = chance(10);
        f.courseCalledOnly = chance(15);
        f.busBonOnly = chance(10);
        if (chance(30)) {
            // The number comes from the range of the main dishes, so the filter can match lines of
            // the board.
            f.article = ArticleKey(100 + pick(4), QStringLiteral("Pommes"), false, pick(2));
        }
        in.filters = FilterState(f);
        for (const Bon &bon : board.bons()) {
            if (chance(20)) {
                in.showCompletedFor.insert(bon.id());
            }
            for (const BonLine &line : bon.lines()) {
                if (line.isCourseHeader() && chance(40)) {
                    in.collapsedCourseHeaders.insert(line.id());
                }
            }
        }
        // The lookup is dereferenced without a test, so the 4 here and the 6 below must not exceed
        // the number of modes there are.
        in.bonSortMode = *bonSortModeAt(pick(4));
        in.groupByCourse = chance(50);
        in.cumulativeSort = *cumulativeSortAt(pick(6));
        return in;
    }

private:
    std::mt19937 random_;
    DateTime base_ = DateTime::local(2024, 3, 15, 12, 0);
};

// Compares by id, because the two sides point to different copies of the same bons.
QStringList idsOf(const BonRefs &bons)
{
    QStringList ids;
    for (const Bon *bon : bons) {
        ids.push_back(bon->id());
    }
    return ids;
}

// Lines as their index in their bon, so that groups made from copies compare.
std::vector<std::vector<std::pair<std::ptrdiff_t, std::vector<std::ptrdiff_t>>>>
groupShape(const std::vector<CompactBonGroup> &groups, const Bon &bon)
{
    // The position comes from pointer subtraction, which is valid only for lines inside this bon's
    // own array. Groups must therefore be passed together with the bon they were made from.
    auto index = [&](const BonLine &line) { return &line - bon.lines().data(); };
    std::vector<std::vector<std::pair<std::ptrdiff_t, std::vector<std::ptrdiff_t>>>> shape;
    for (const CompactBonGroup &group : groups) {
        auto &variants = shape.emplace_back();
        for (const BonVariant &v : group.variants()) {
            std::vector<std::ptrdiff_t> sides;
            for (const BonLine *side : v.sideLines()) {
                sides.push_back(index(*side));
            }
            variants.emplace_back(index(v.mainLine()), sides);
        }
    }
    return shape;
}

// Goes down through the children until there are none. The size check leaves the function on a
// mismatch, so the loop cannot read past the shorter list.
void expectSameItems(const std::vector<ProductionItem> &a, const std::vector<ProductionItem> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].key(), b[i].key());
        EXPECT_EQ(a[i].description(), b[i].description());
        EXPECT_EQ(a[i].quantity(), b[i].quantity());
        EXPECT_EQ(a[i].variant(), b[i].variant());
        EXPECT_EQ(a[i].title(), b[i].title());
        expectSameItems(a[i].children(), b[i].children());
    }
}

// Everything the projection holds against the landed functions on a copy of
// the board's bons.
void expectEqualsDirect(const BoardProjection &projection, const BoardData &board, const ProjectionInputs &in,
                        const DateTime &now, const std::string &step)
{
    SCOPED_TRACE(step);
    const Presentation &p = board.presentation();
    // The direct functions work on copies of the bons, so that their results do not lean on
    // anything the projection holds.
    const std::vector<Bon> bons(board.bons().begin(), board.bons().end());
    const BonRefs visible = Projections::visibleBons(bons, p, in.filters, in.showCompletedFor);
    const BonRefs sorted = Projections::sortBons(visible, in.bonSortMode, p);
    // The order counts here as well as the selection, and a mismatch ends this comparison.
    ASSERT_EQ(idsOf(projection.shownBons()), idsOf(sorted));
    EXPECT_EQ(projection.cumulative(),
              Projections::cumulative(bons, p, in.collapsedCourseHeaders, in.filters, in.groupByCourse,
                                      board.sideDishesSeparate(), in.cumulativeSort));
    // The projection keeps an entry for each bon in board order, including those the filters hide,
    // so index i means the same bon on both sides.
    ASSERT_EQ(projection.bons().size(), bons.size());
    for (std::size_t i = 0; i < bons.size(); ++i) {
        const Bon &bon = bons[i];
        const BonProjection &cached = *projection.bons()[i];
        ASSERT_EQ(cached.bon().id(), bon.id());
        EXPECT_EQ(cached.timedOutLineIds(), Projections::timedOutLineIds(bon, p, now)) << bon.id().toStdString();
        const bool showCompleted = in.showCompletedFor.contains(bon.id());
        LineRefs lines = refsOf(bon.lines());
        // The sort has to be stable: lines with equal sort values must stay in the order of the
        // bon, or the groups would differ.
        std::stable_sort(lines.begin(), lines.end(),
                         [](const BonLine *a, const BonLine *b) { return a->sort() < b->sort(); });
        LineRefs shown;
        for (const BonLine *line : lines) {
            if (Projections::lineVisible(*line, p, showCompleted)) {
                shown.push_back(line);
            }
        }
        // The shown lines form the groups, but the full sorted list is passed as well. Each side
        // is turned into positions within its own bon.
        EXPECT_EQ(groupShape(cached.compactGroups(), cached.bon()), groupShape(compactBonGroups(shown, lines), bon))
            << bon.id().toStdString();
        // Alternates by position: bons 0 and 2 are checked grouped by course, bons 1 and 3
        // without.
        const bool byCourse = i % 2 == 0;
        const auto direct = productionGroups(bon, byCourse);
        const auto &kept = cached.productionGroups(byCourse);
        ASSERT_EQ(kept.size(), direct.size());
        for (std::size_t g = 0; g < kept.size(); ++g) {
            EXPECT_EQ(kept[g].title(), direct[g].title());
            expectSameItems(kept[g].mains(), direct[g].mains());
            expectSameItems(kept[g].sides(), direct[g].sides());
        }
    }
}

// One random sequence: a board of about `bons` bons, `steps` steps.
void runRandomSequence(std::uint32_t seed, int bons, int steps)
{
    RandomBoard random(seed);
    BonStore store;
    // Keeps step with the store's own sequence. A batch must lead from exactly this number to the
    // next, or the store would not apply it.
    std::int64_t sequence = 1;
    store.replaceWith(random.snapshot(bons, sequence));
    // One projection lives through all the steps, so results left over from an earlier board would
    // show up as a difference.
    BoardProjection projection;
    DateTime now = random.at(0);
    ProjectionInputs inputs = random.inputs(store.data());
    for (int step = 0; step < steps; ++step) {
        // Of twenty draws one replaces the snapshot, eight send a batch, two renew the inputs,
        // four make one special change each, and five move the clock forward.
        const int what = random.pick(20);
        std::string name;
        if (what == 0) {
            name = "snapshot";
            store.replaceWith(random.snapshot(random.pick(bons + 10), ++sequence));
        } else if (what < 9) {
            name = "batch";
            std::vector<BonChange> changes;
            const int count = 1 + random.pick(5);
            for (int c = 0; c < count; ++c) {
                // The range goes beyond the ids of the first snapshot, so upserts also bring in
                // new bons and removals also name bons that are not there.
                const int index = random.pick(bons + 15);
                if (random.chance(20)) {
                    changes.push_back(removal(QStringLiteral("b%1").arg(index)));
                } else {
                    changes.push_back(upsert(random.bon(index)));
                }
            }
            const auto result = store.apply(makeBatch(QStringLiteral("S"), sequence, sequence + 1, changes));
            ASSERT_EQ(result.outcome(), ApplyOutcome::applied);
            // Raised only once the batch has been applied; a refused one ends the sequence at the
            // check above.
            ++sequence;
        } else if (what < 11) {
            name = "inputs";
            inputs = random.inputs(store.data());
        } else if (what == 11) {
            name = "collapse";
            const BoardData board = store.data();
            // An empty board has to be skipped, because pick(0) would take a remainder by zero.
            if (!board.bons().empty()) {
                for (const BonLine &line : board.bons()[std::size_t(random.pick(int(board.bons().size())))].lines()) {
                    if (line.isCourseHeader()) {
                        // Flips each header of one bon: a collapsed one opens and an open one
                        // collapses.
                        if (inputs.collapsedCourseHeaders.contains(line.id())) {
                            inputs.collapsedCourseHeaders.remove(line.id());
                        } else {
                            inputs.collapsedCourseHeaders.insert(line.id());
                        }
                    }
                }
            }
        } else if (what == 12) {
            name = "cumulative sort";
            inputs.cumulativeSort = *cumulativeSortAt(random.pick(6));
        } else if (what == 13) {
            name = "clock set back";
            // Goes back by up to 29 minutes, so lines that had run out can be in time again.
            now = now.addSecs(-60 * std::int64_t(random.pick(30)));
        } else if (what == 14) {
            name = "local selection";
            const BoardData board = store.data();
            if (!board.bons().empty()) {
                const Bon &bon = board.bons()[std::size_t(random.pick(int(board.bons().size())))];
                if (!bon.lines().empty()) {
                    // A selection made locally is no batch, so sequence stays as it is and the
                    // next batch starts from the same number.
                    store.applyLocalSelection(bon.id(), bon.lines()[0].id(), 1);
                }
            }
        } else {
            name = "tick";
            // Mostly a tick of 0.55 seconds, in which little should change. Otherwise the clock
            // jumps 0 to 19 whole minutes, which lets lines run out.
            now = now.addMicros(random.chance(70) ? 550000 : 60000000 * std::int64_t(random.pick(20)));
        }
        const BoardData board = store.data();
        projection.update(board, inputs, now);
        expectEqualsDirect(projection, board, inputs, now, std::to_string(step) + " " + name);
        // Stops at the first step that differs, as the later ones would mostly repeat the same
        // failure.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

TEST(BoardProjectionTest, EqualsTheDirectProjectionsOverRandomSequences)
{
    // Small boards meet ties in the cumulative list and in the bon order
    // often, larger ones long runs of batches.
    const struct {
        std::uint32_t seed;
        int bons;
        int steps;
    } cases[] = {{20240315, 30, 400}, {7, 4, 600}, {99, 8, 600}, {1234, 60, 150}};
    // The trace names the seed, and the step's own trace its number and kind, which together are
    // enough to repeat a failure.
    for (const auto &c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        runRandomSequence(c.seed, c.bons, c.steps);
        if (HasFailure()) {
            return;
        }
    }
}

// A fixture with one board where each step changes one thing.
class BoardProjectionChangesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Snapshot::Data d;
        d.streamId = QStringLiteral("S");
        d.sequence = 1;
        d.presentation = Presentation::fromJson(JsonReader(Json{{"TimeoutMinutes", 10}}));
        for (int i = 0; i < 3; ++i) {
            d.bons.push_back(bonAt(i, i));
        }
        store.replaceWith(Snapshot(std::move(d)));
    }

    // A bon with one open line created minutesAgo before noon.
    static Bon bonAt(int index, int minutesAgo)
    {
        return makeBon(QStringLiteral("b%1").arg(index), index + 1,
                       {withLine(makeLine(QStringLiteral("l%1").arg(index), 1), [&](BonLine::Data &l) {
                           l.course = 0;
                           // Five minutes are added to minutesAgo, so bonAt(2, 2) has a line made
                           // at 11:53, which reaches the time-out of ten minutes at 12:03.
                           l.createdAt = noon().addSecs(-60 * std::int64_t(minutesAgo) - 60 * 5);
                       })},
                       index);
    }

    static DateTime noon() { return DateTime::local(2024, 3, 15, 12, 0); }

    QStringList changedIds(const BoardProjection::Changes &changes)
    {
        QStringList ids;
        for (const BonProjection *bon : changes.bons) {
            ids.push_back(bon->bon().id());
        }
        return ids;
    }

    BonStore store;
    BoardProjection projection;
    ProjectionInputs inputs;
};

TEST_F(BoardProjectionChangesTest, ReprojectsOnlyWhatChanged)
{
    // The first update has nothing to compare with, so it reports all three bons.
    const auto &first = projection.update(store.data(), inputs, noon());
    EXPECT_TRUE(first.everything);
    EXPECT_EQ(first.bons.size(), 3u);

    // The same board again: nothing changed.
    const auto &same = projection.update(store.data(), inputs, noon());
    EXPECT_FALSE(same.order);
    EXPECT_FALSE(same.cumulative);
    EXPECT_TRUE(same.bons.empty());

    // One upsert: that bon alone.
    ASSERT_EQ(store.apply(makeBatch(QStringLiteral("S"), 1, 2, {upsert(bonAt(1, 0))})).outcome(),
              ApplyOutcome::applied);
    const auto &batch = projection.update(store.data(), inputs, noon());
    EXPECT_FALSE(batch.everything);
    // b1 now has a line made at 11:55 instead of 11:54. The batch runs from 1 to 2 because the
    // snapshot of SetUp has sequence 1.
    EXPECT_EQ(changedIds(batch), QStringList{"b1"});

    // An overview alone changes no bon.
    store.updateOverview(makeOverview(30));
    EXPECT_TRUE(projection.update(store.data(), inputs, noon()).bons.empty());
}

TEST_F(BoardProjectionChangesTest, ATickRecomputesOnlyTheBonsWhoseLinesRunOut)
{
    // The lines of b0, b1 and b2 were made 5, 6 and 7 minutes before noon;
    // the time-out is 10 minutes.
    projection.update(store.data(), inputs, noon());
    EXPECT_TRUE(projection.bons()[2]->timedOutLineIds().isEmpty());

    // One minute later the oldest line is 8 minutes old, still below the limit, so no bon may be
    // reported.
    const auto &quiet = projection.update(store.data(), inputs, noon().addSecs(60));
    EXPECT_TRUE(quiet.bons.empty());

    // At 12:03 the line of b2 is exactly 10 minutes old and counts as run out, while those of b1
    // and b0 are 9 and 8 minutes old.
    const auto &ranOut = projection.update(store.data(), inputs, noon().addSecs(3 * 60));
    EXPECT_EQ(changedIds(ranOut), QStringList{"b2"});
    EXPECT_EQ(projection.bons()[2]->timedOutLineIds(), IdSet{QStringLiteral("l2")});
    EXPECT_TRUE(projection.bons()[0]->timedOutLineIds().isEmpty());

    // Back before the time-out: the line is no longer overdue.
    const auto &back = projection.update(store.data(), inputs, noon());
    // Setting the clock back must also report the bon, or its line would go on being shown as
    // overdue.
    EXPECT_EQ(changedIds(back), QStringList{"b2"});
    EXPECT_TRUE(projection.bons()[2]->timedOutLineIds().isEmpty());
}

} // namespace
} // namespace orvento
