/*
 * Checks which signal a detector gives for a batch of bon changes: new bon, cancellation or none.
 * The detector remembers the last state of each bon, so the order of calls matters: an upsert is
 * judged against what earlier calls left behind and then becomes the new baseline. A snapshot sets
 * that baseline without a signal, and a removal takes a bon out of it.
 */
#include "domain/bon_signals.h"

#include "domain_fixtures.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using namespace test;

// Each batch goes from 1 to 2 on stream A, even when a test sends several in a row, so the
// expected signals rest on the bons and not on a sequence that continues.
DeltaBatch batchOf(std::vector<BonChange> changes) { return makeBatch("A", 1, 2, std::move(changes)); }

Bon withStorno(const Bon &bon)
{
    return withBon(bon, [](Bon::Data &d) { d.lines.push_back(makeLine("s1", 1, 0, LineStatus::storno)); });
}

// The line id stays h1, so two results for one bon id differ in just the called flag and the time.
// Called without a time is a state of its own and is tested below.
Bon calledHeader(const QString &bonId, std::optional<DateTime> calledAt, bool called = true)
{
    return makeBon(bonId, 5, {withLine(makeLine("h1", 1), [&](BonLine::Data &d) {
                       d.isCourseHeader = true;
                       d.isCourseCalled = called;
                       d.courseCalledAt = calledAt;
                   })});
}

TEST(BonSignalsTest, FirstSightOfABon)
{
    // A storno line outranks the number: bon 12 with one gives cancellation, not newBon. The
    // archive flag silences both.
    struct Case {
        const char *name;
        Bon bon;
        BonSignal expected;
    } cases[] = {
        {"numbered", makeBon("b1", 12, {makeLine("l1", 1)}), BonSignal::newBon},
        {"number 0", makeBon("b1", 0, {makeLine("l1", 1)}), BonSignal::none},
        {"archived", withBon(makeBon("b1", 12), [](Bon::Data &d) { d.isArchiv = true; }), BonSignal::none},
        {"already cancelled", withStorno(makeBon("b1", 12)), BonSignal::cancellation},
        {"archived and cancelled", withBon(withStorno(makeBon("b1", 12)), [](Bon::Data &d) { d.isArchiv = true; }),
         BonSignal::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the id b1, so with a shared detector the second case would already be a
        // known bon.
        BonSignals detector;
        EXPECT_EQ(detector.apply(batchOf({upsert(c.bon)})), c.expected);
        // Every upsert is remembered, whatever the verdict.
        EXPECT_TRUE(detector.knows("b1"));
    }
}

TEST(BonSignalsTest, SilentBonStaysSilentWhenItGetsANumber)
{
    BonSignals detector;
    // Number 0 gives no signal, but the bon is known from here on, so number 7 in the next batch
    // is no first sight.
    EXPECT_EQ(detector.apply(batchOf({upsert(makeBon("b1", 0))})), BonSignal::none);
    EXPECT_EQ(detector.apply(batchOf({upsert(makeBon("b1", 7))})), BonSignal::none);
    // ... unless a course header is newly called.
    EXPECT_EQ(detector.apply(batchOf({upsert(calledHeader("b1", DateTime::local(2024, 1, 1, 12)))})),
              BonSignal::newBon);
}

TEST(BonSignalsTest, CancellationOnlyWhenALineNewlyBecomesStorno)
{
    BonSignals detector;
    const Bon open = makeBon("b1", 3, {makeLine("l1", 1), makeLine("l2", 1)});
    const Bon cancelled = withBon(open, [](Bon::Data &d) { d.lines[1] = makeLine("l2", 1, 0, LineStatus::storno); });
    detector.replaceSnapshot({open});
    EXPECT_EQ(detector.apply(batchOf({upsert(open)})), BonSignal::none);
    EXPECT_EQ(detector.apply(batchOf({upsert(cancelled)})), BonSignal::cancellation);
    // The batch before made the cancelled bon the baseline, so its storno line is no longer new.
    EXPECT_EQ(detector.apply(batchOf({upsert(cancelled)})), BonSignal::none);
    // A storno line with a new id counts as new.
    const Bon more = withBon(cancelled, [](Bon::Data &d) { d.lines.push_back(makeLine("l3", 1, 0, LineStatus::storno)); });
    EXPECT_EQ(detector.apply(batchOf({upsert(more)})), BonSignal::cancellation);
}

TEST(BonSignalsTest, CalledCourseHeaders)
{
    const auto t1 = DateTime::local(2024, 3, 15, 12, 0);
    const auto t2 = DateTime::local(2024, 3, 15, 12, 5);
    BonSignals detector;
    detector.replaceSnapshot({calledHeader("b1", std::nullopt, false)});
    EXPECT_EQ(detector.apply(batchOf({upsert(calledHeader("b1", t1))})), BonSignal::newBon);
    EXPECT_EQ(detector.apply(batchOf({upsert(calledHeader("b1", t1))})), BonSignal::none);
    EXPECT_EQ(detector.apply(batchOf({upsert(calledHeader("b1", t2))})), BonSignal::newBon);
    // Called with its time removed is another called time.
    EXPECT_EQ(detector.apply(batchOf({upsert(calledHeader("b1", std::nullopt))})), BonSignal::newBon);
    EXPECT_EQ(detector.apply(batchOf({upsert(calledHeader("b1", std::nullopt))})), BonSignal::none);
    // Not called: nothing.
    EXPECT_EQ(detector.apply(batchOf({upsert(calledHeader("b1", t2, false))})), BonSignal::none);
}

TEST(BonSignalsTest, CancellationWinsInEitherOrder)
{
    const Bon known = makeBon("b2", 2, {makeLine("l1", 1)});
    const Bon cancelled = withBon(known, [](Bon::Data &d) { d.lines[0] = makeLine("l1", 1, 0, LineStatus::storno); });
    // With false, new bons stand on both sides of the cancellation, so taking simply the first or
    // the last signal of the batch would give newBon.
    for (bool cancelFirst : {false, true}) {
        SCOPED_TRACE(cancelFirst);
        BonSignals detector;
        detector.replaceSnapshot({known});
        std::vector<BonChange> changes = {upsert(makeBon("b1", 1)), upsert(cancelled), upsert(makeBon("b3", 3))};
        if (cancelFirst) {
            std::swap(changes[0], changes[1]);
        }
        EXPECT_EQ(detector.apply(batchOf(changes)), BonSignal::cancellation);
    }
}

TEST(BonSignalsTest, SnapshotBonsNeverSoundAndRemovalForgets)
{
    BonSignals detector;
    detector.replaceSnapshot({makeBon("b1", 1), makeBon("b2", 2)});
    EXPECT_EQ(detector.knownCount(), 2u);
    EXPECT_EQ(detector.apply(batchOf({upsert(makeBon("b1", 1)), upsert(makeBon("b2", 2))})), BonSignal::none);

    // The removal is silent but drops the baseline, so the same bon signals again in the next
    // batch.
    EXPECT_EQ(detector.apply(batchOf({removal("b1")})), BonSignal::none);
    EXPECT_FALSE(detector.knows("b1"));
    EXPECT_EQ(detector.apply(batchOf({upsert(makeBon("b1", 1))})), BonSignal::newBon);

    // A new snapshot forgets everything else.
    detector.replaceSnapshot({makeBon("b9", 9)});
    EXPECT_FALSE(detector.knows("b2"));
    EXPECT_EQ(detector.apply(batchOf({upsert(makeBon("b2", 2))})), BonSignal::newBon);
}

TEST(BonSignalsTest, ChangesWithoutBonAreSkipped)
{
    BonSignals detector;
    // b2 has number 0, so its first sight stays silent; that it was taken in shows in knows().
    // BonStore, by contrast, refuses a batch with an unknown type.
    EXPECT_EQ(detector.apply(batchOf({upsertWithoutBon("b1"), changeOfType("bon.other", makeBon("b2", 0))})),
              BonSignal::none);
    EXPECT_FALSE(detector.knows("b1"));
    // Any change that carries a bon counts as an upsert.
    EXPECT_TRUE(detector.knows("b2"));
    EXPECT_EQ(detector.apply(batchOf({})), BonSignal::none);
}

TEST(BonSignalsTest, SeveralNewBonsGiveOneNewBon)
{
    BonSignals detector;
    EXPECT_EQ(detector.apply(batchOf({upsert(makeBon("b1", 1)), upsert(makeBon("b2", 2))})), BonSignal::newBon);
    EXPECT_EQ(detector.knownCount(), 2u);
}

} // namespace
} // namespace orvento
