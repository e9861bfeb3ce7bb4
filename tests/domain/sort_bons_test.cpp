/*
 * Pins the order sortBons gives, layer by layer: menu sort, deferral, called courses and VIP
 * first, then the chosen mode, then the number key. Bons are built from small JSON objects, sorted
 * through one helper and compared as id lists, so a failure shows the whole order at once. The ids
 * carry no sort key; they only name the role a bon plays in its test. The last test has no literal
 * order and compares the sort with itself on shuffled input.
 */
#include "domain/projections.h"

#include "record_builder.h"
#include "support/zone_scope.h"

#include <gtest/gtest.h>

#include <random>

namespace orvento {
namespace {

using test::idsOf;
using test::makeBon;
using test::presentationOf;
using test::wall;

// The fields are set over the id, so an "Id" among them wins, and a missing "Number" becomes 1.
// The lines get the builder's defaults, which make them open unless they name a status.
Bon bon(const char *id, Json fields = Json::object(), std::vector<Json> lines = {})
{
    return makeBon(test::with({{"Id", id}}, fields), lines);
}

QStringList sorted(const std::vector<Bon> &bons, BonSortMode mode, Json presentation = Json::object())
{
    return idsOf(Projections::sortBons(bons, mode, presentationOf(presentation)));
}

// An index outside 0 to 3 gives an empty result and is not clamped to the nearest mode.
TEST(SortBonsTest, LabelsAndIndexes)
{
    EXPECT_EQ(label(BonSortMode::bonNumber), "Bonnummer");
    EXPECT_EQ(label(BonSortMode::table), "Tisch");
    EXPECT_EQ(label(BonSortMode::time), "Zeit / Abholzeit");
    EXPECT_EQ(label(BonSortMode::timeThenTable), "Zeit / Tisch");
    EXPECT_EQ(bonSortModeAt(3), BonSortMode::timeThenTable);
    EXPECT_FALSE(bonSortModeAt(4));
    EXPECT_FALSE(bonSortModeAt(-1));
}

// Each key outranks the next: "deferred" has the lowest number, 0, yet stands behind
// "deferredVip", and "menuVip" comes last although it is VIP and has number 1.
TEST(SortBonsTest, MenuSortDeferralAndVipComeBeforeTheMode)
{
    const std::vector<Bon> bons = {
        bon("menuVip", {{"Number", 1}, {"MenuSort", 1}, {"IsVip", true}}),
        bon("deferredVip", {{"Number", 2}, {"IsVip", true}, {"IsDeferred", true}}),
        bon("plain", {{"Number", 3}}),
        bon("vip", {{"Number", 4}, {"IsVip", true}}),
        bon("deferred", {{"Number", 0}, {"IsDeferred", true}}),
    };
    // Every pair of neighbours in the expected list already differs in menu sort, deferral or VIP,
    // so the mode has nothing left to decide and all four must agree.
    for (BonSortMode mode : {BonSortMode::bonNumber, BonSortMode::table, BonSortMode::time,
                             BonSortMode::timeThenTable}) {
        EXPECT_EQ(sorted(bons, mode), (QStringList{"vip", "plain", "deferredVip", "deferred", "menuVip"}))
            << label(mode).toStdString();
    }
}

// With the setting on, a called course outranks even VIP, so "b" passes "v". The called line of
// "c" is "fertig" and no longer counts, which leaves "c" at its number behind "a".
TEST(SortBonsTest, CalledCoursesCountOnlyWhenPrioritized)
{
    const std::vector<Bon> bons = {bon("a", {{"Number", 1}}),
                                   bon("b", {{"Number", 2}}, {{{"IsCourseCalled", true}}}),
                                   bon("c", {{"Number", 3}}, {{{"IsCourseCalled", true}, {"Status", "fertig"}}}),
                                   bon("v", {{"Number", 4}, {"IsVip", true}})};
    EXPECT_EQ(sorted(bons, BonSortMode::bonNumber), (QStringList{"v", "a", "b", "c"}));
    EXPECT_EQ(sorted(bons, BonSortMode::bonNumber, {{"PrioritizeCalledCourses", true}}),
              (QStringList{"b", "v", "a", "c"}));
}

// A bon without any time precedes all dated ones, here by number 5 before 6 with the immediate
// pickup. A delivery time outweighs the creation time: "delivery" was created at 8:00 but sorts at
// 12:00, behind the bons created at 11:00.
TEST(SortBonsTest, TimeModeYearOneFirstThenNumberKey)
{
    const std::vector<Bon> bons = {
        bon("late", {{"Number", 1}, {"PickupAt", wall(2024, 3, 15, 13, 0)}}),
        bon("noTime", {{"Number", 5}}),
        bon("immediately", {{"Number", 6}, {"PickupImmediately", true}, {"PickupAt", wall(2024, 3, 15, 9, 0)}}),
        bon("delivery", {{"Number", 2}, {"DeliveryAt", wall(2024, 3, 15, 12, 0)}, {"CreatedAt", wall(2024, 3, 15, 8, 0)}}),
        bon("created", {{"Number", 3}, {"CreatedAt", wall(2024, 3, 15, 11, 0)}}),
        // One microsecond decides.
        bon("createdMicro", {{"Number", 4}, {"CreatedAt", "2024-03-15T11:00:00.000001"}}),
    };
    EXPECT_EQ(sorted(bons, BonSortMode::time),
              (QStringList{"noTime", "immediately", "created", "createdMicro", "delivery", "late"}));
}

TEST(SortBonsTest, TimesCompareAsInstantsAcrossZonesAndTheClockChange)
{
    // Must be in force before the bons are built, because "local" names no offset. In Berlin its
    // 03:00 is 02:00Z and comes last; read in a zone nine hours ahead of UTC it would be 18:00Z of
    // the day before and come first.
    test::ZoneScope zone("Europe/Berlin");
    // 27 Oct 2024: 02:30 CEST (00:30Z) comes before 02:10 CET (01:10Z).
    const std::vector<Bon> bons = {
        bon("cet", {{"Number", 1}, {"PickupAt", "2024-10-27T02:10:00+01:00"}}),
        bon("cest", {{"Number", 2}, {"PickupAt", "2024-10-27T02:30:00+02:00"}}),
        bon("utc", {{"Number", 3}, {"PickupAt", "2024-10-27T00:45:00Z"}}),
        bon("local", {{"Number", 4}, {"PickupAt", "2024-10-27T03:00:00"}}),
    };
    EXPECT_EQ(sorted(bons, BonSortMode::time), (QStringList{"cest", "utc", "cet", "local"}));
}

// Compared as text, 12 would precede 4. Cut to whole numbers, 4.5 would tie with table 4 and its
// number 2 would put it in front of "4a".
TEST(SortBonsTest, TableModeIsNumericThenNumberKey)
{
    const std::vector<Bon> bons = {bon("12", {{"TableNumber", 12}, {"Number", 1}}),
                                   bon("4.5", {{"TableNumber", 4.5}, {"Number", 2}}),
                                   bon("4b", {{"TableNumber", 4}, {"Number", 9}}),
                                   bon("4a", {{"TableNumber", 4}, {"Number", 3}})};
    EXPECT_EQ(sorted(bons, BonSortMode::table), (QStringList{"4a", "4b", "4.5", "12"}));
}

// The re-order is keyed as 17 with sub-index 0, not as 30, and having no sort it precedes sort 1.
// The sub-index outranks the sort, so "17sub1" follows all bons of sub-index 0. A missing creation
// time comes last here, whereas time mode puts a bon without a time first.
TEST(SortBonsTest, NumberKeyUsesReorderNumberThenSortThenCreation)
{
    const std::vector<Bon> bons = {
        bon("18", {{"Number", 18}}),
        bon("reorderOf17", {{"Number", 30}, {"ReorderNumber", 17}, {"ReorderSubIndex", 0}, {"SubIndex", 0}}),
        bon("17", {{"Number", 17}, {"Sort", 2}}),
        bon("17sub1", {{"Number", 17}, {"SubIndex", 1}}),
        bon("17late", {{"Number", 17}, {"Sort", 2}, {"CreatedAt", wall(2024, 3, 15, 10, 0)}}),
        bon("17early", {{"Number", 17}, {"Sort", 2}, {"CreatedAt", wall(2024, 3, 15, 9, 0)}}),
        bon("17sort1", {{"Number", 17}, {"Sort", 1}}),
    };
    // The re-order and the bons of number 17 with sub-index 0 share one
    // number key; sort, then creation time (absent last) decide among them.
    EXPECT_EQ(sorted(bons, BonSortMode::bonNumber),
              (QStringList{"reorderOf17", "17sort1", "17early", "17late", "17", "17sub1", "18"}));
}

// Table 5 ranks by its 8:00 pickup, so even its 12:00 bon precedes table 9 at 11:00. Within the
// table time decides, not the number. A table without times follows the timed ones, and menu sort
// still splits a bon off from its table.
TEST(SortBonsTest, TimeThenTableKeepsTablesTogetherByTheirEarliestBon)
{
    const std::vector<Bon> bons = {
        bon("t5late", {{"TableNumber", 5}, {"Number", 1}, {"CreatedAt", wall(2024, 3, 15, 12, 0)}}),
        bon("t9", {{"TableNumber", 9}, {"Number", 2}, {"CreatedAt", wall(2024, 3, 15, 11, 0)}}),
        bon("t5early", {{"TableNumber", 5}, {"Number", 3}, {"CreatedAt", wall(2024, 3, 15, 10, 0)}}),
        bon("t5menu", {{"TableNumber", 5}, {"MenuSort", 1}, {"Number", 4}, {"CreatedAt", wall(2024, 3, 15, 9, 0)}}),
        bon("t2none", {{"TableNumber", 2}, {"Number", 5}}),
        bon("t5pickup", {{"TableNumber", 5}, {"Number", 6}, {"PickupAt", wall(2024, 3, 15, 8, 0)}}),
    };
    EXPECT_EQ(sorted(bons, BonSortMode::timeThenTable),
              (QStringList{"t5pickup", "t5early", "t5late", "t9", "t2none", "t5menu"}));
}

TEST(SortBonsTest, ReordersOfVipBonsFollowTheirBon)
{
    const Json vip17 = {{"Number", 17}, {"IsVip", true}, {"TableNumber", 3}};
    // Points at vip17 by number and sub-index and shares its table 3. The cases below change one
    // of these conditions at a time through with().
    const Json reorder = {{"Number", 40}, {"ReorderNumber", 17}, {"ReorderSubIndex", 0}, {"TableNumber", 3}};
    struct Case {
        const char *name;
        std::vector<Bon> bons;
        QStringList expected;
    };
    // In the first case the plain order would be vip17, vip20, 1, re, since "re" is not VIP;
    // attaching moves it up directly behind vip17. In the second, "re" would sort before vip17,
    // whose sort is 5, and is moved back behind it.
    const Case cases[] = {
        {"placed behind the VIP bon although not VIP itself",
         {bon("vip17", vip17), bon("vip20", {{"Number", 20}, {"IsVip", true}}), bon("re", reorder),
          bon("1", {{"Number", 1}})},
         {"vip17", "re", "vip20", "1"}},
        {"also when it sorted before the VIP bon",
         {bon("vip17", test::with(vip17, {{"Sort", 5}})), bon("re", test::with(reorder, {{"IsVip", true}})),
          bon("vip20", {{"Number", 20}, {"IsVip", true}})},
         {"vip17", "re", "vip20"}},
        {"re-order of a bon that is not VIP keeps its place",
         {bon("17", {{"Number", 17}, {"TableNumber", 3}}), bon("vip20", {{"Number", 20}, {"IsVip", true}}),
          bon("re", reorder)},
         {"vip20", "17", "re"}},
        {"deferred re-order keeps its place",
         {bon("vip17", vip17), bon("re", test::with(reorder, {{"IsDeferred", true}})), bon("1", {{"Number", 1}})},
         {"vip17", "1", "re"}},
        {"other table is never attached",
         {bon("vip17", vip17), bon("vip20", {{"Number", 20}, {"IsVip", true}}),
          bon("re", test::with(reorder, {{"TableNumber", 4}}))},
         {"vip17", "vip20", "re"}},
        {"other menu sort is never attached",
         {bon("vip17", vip17), bon("re", test::with(reorder, {{"MenuSort", 1}})), bon("1", {{"Number", 1}})},
         {"vip17", "1", "re"}},
        {"several re-orders follow in sorted order",
         {bon("re2", test::with(reorder, {{"Number", 42}, {"Sort", 2}})), bon("vip17", vip17),
          bon("vip20", {{"Number", 20}, {"IsVip", true}}), bon("re1", test::with(reorder, {{"Sort", 1}}))},
         {"vip17", "re1", "re2", "vip20"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sorted(c.bons, BonSortMode::bonNumber), c.expected) << c.name;
    }
}

TEST(SortBonsTest, LeavesTheGivenListUnchangedAndKeepsEveryBon)
{
    const std::vector<Bon> bons = {bon("b", {{"Number", 2}}), bon("a", {{"Number", 1}})};
    // Called directly, because the helper returns only ids of the result and the test also has to
    // look at the input afterwards.
    const auto result = Projections::sortBons(bons, BonSortMode::bonNumber, presentationOf({}));
    EXPECT_EQ(idsOf(bons), (QStringList{"b", "a"}));
    EXPECT_EQ(idsOf(result), (QStringList{"a", "b"}));
}

// Sorting a shuffled board gives the same order every time: the comparison
// is a strict weak ordering (a sort on a broken one may crash or scramble).
TEST(SortBonsTest, OrderDoesNotDependOnTheInputOrder)
{
    std::vector<Bon> bons;
    // A fixed seed builds the same board on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // The ranges are narrow on purpose of collisions: 200 bons share 20 numbers and the 8 tables
    // from 0 to 3.5, so the later keys have to decide often.
    for (int i = 0; i < 200; ++i) {
        Json f = {{"Number", int(random() % 20)},
                  {"SubIndex", int(random() % 2)},
                  {"TableNumber", (random() % 8) / 2.0},
                  {"MenuSort", int(random() % 2)},
                  {"IsVip", random() % 3 == 0},
                  {"IsDeferred", random() % 5 == 0},
                  {"Sort", int(random() % 3)}};
        if (random() % 2) {
            f["CreatedAt"] = wall(2024, 3, 15, 10, int(random() % 6));
        }
        // Drawn from the same 0 to 19 as the numbers, so re-orders can meet a VIP bon and the
        // attaching step is shuffled too.
        if (random() % 4 == 0) {
            f["ReorderNumber"] = int(random() % 20);
        }
        f["Id"] = std::to_string(i);
        // Bons equal in every key would legitimately come in any order.
        f["Sort"] = i;
        bons.push_back(makeBon(f));
    }
    for (BonSortMode mode : {BonSortMode::bonNumber, BonSortMode::table, BonSortMode::time,
                             BonSortMode::timeThenTable}) {
        // The reference is the sort's own result for the unshuffled board. This proves a stable
        // answer, not a right one; the literal lists above do that.
        const QStringList expected = sorted(bons, mode);
        // A fresh copy for each mode, while the generator runs on, so the modes see different
        // shuffles.
        std::vector<Bon> shuffled = bons;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        EXPECT_EQ(sorted(shuffled, mode), expected) << label(mode).toStdString();
    }
}

} // namespace
} // namespace orvento
