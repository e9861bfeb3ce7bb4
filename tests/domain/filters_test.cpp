/*
 * Pins down which bons and lines a screen shows, from the filter value itself up to the
 * projections that apply it. Each test builds bons and a presentation from small JSON objects,
 * calls FilterState or Projections, and compares flags or id lists. Rules with many variants run
 * as tables of cases through parameterised tests, whose JSON constants are shared and adjusted
 * with with(). The constants must stay unchanged in meaning, since several cases rely on the same
 * one for opposite results.
 */
#include "domain/projections.h"

#include "record_builder.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::idsOf;
using test::makeBon;
using test::presentationOf;
using test::sortedIds;
using test::with;

// GoogleTest builds test names from this text, so whatever is not a letter or digit becomes an
// underscore: "side-dish flag" gives "side_dish_flag". Two cases of one suite that differ only in
// punctuation would get the same name, which GoogleTest refuses.
std::string caseName(const char *text)
{
    std::string name;
    for (char c : std::string(text)) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold for non-ASCII text.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

// The outer param is GoogleTest's info object and the inner one the case, so every case struct
// used with this macro needs a name member.
#define CASE_NAMES [](const auto &param) { return caseName(param.param.name); }

// Shared by the filter tests. Cases that expect a match repeat its number 10, its exact text and
// its side-dish flag in the line.
const ArticleKey schnitzelKey(10, QStringLiteral("Schnitzel"), false, 3);

// ------------------------------------------------------------ FilterState

TEST(FilterStateTest, CopyWithKeepsWhatIsNotGivenAndClearWins)
{
    const FilterState start(FilterState::Fields{.roomNumber = 1, .operatorNumber = 7, .pickupOnly = true});
    // Covers four situations in one call: room 1 is replaced by 2, table 12.5 is added, operator 7
    // is cleared, and the article is both given and cleared. pickupOnly is not mentioned and has
    // to survive.
    const FilterState next = start.copyWith({.roomNumber = 2, .tableNumber = 12.5, .article = schnitzelKey,
                                             .menuOnly = true, .clearOperator = true, .clearArticle = true});
    EXPECT_EQ(next.roomNumber(), 2);
    EXPECT_EQ(next.tableNumber(), 12.5);
    EXPECT_FALSE(next.operatorNumber());
    EXPECT_FALSE(next.article()) << "clearArticle wins over a given article";
    EXPECT_TRUE(next.menuOnly());
    EXPECT_TRUE(next.pickupOnly()) << "pickupOnly is carried over";
    EXPECT_TRUE(start.operatorNumber()) << "the original stays as it was";

    // The table group was never set, so this also clears a value that is absent.
    const FilterState cleared = next.copyWith({.clearRoom = true, .clearTableGroup = true, .clearTable = true});
    EXPECT_FALSE(cleared.roomNumber());
    EXPECT_FALSE(cleared.tableNumber());
    EXPECT_TRUE(cleared.menuOnly());
}

TEST(FilterStateTest, ToggleQuickKeepsAtMostOneQuickFilterOn)
{
    // Table and article are set from the start to show that switching quick filters leaves the
    // other filters alone.
    const FilterState withTable(FilterState::Fields{.tableNumber = 4, .article = schnitzelKey});
    const FilterState alacarte = withTable.toggleQuick("alacarte");
    EXPECT_TRUE(alacarte.alaCarteOnly());
    // Turning on "menu" has to turn off "alacarte", as the two would otherwise both apply.
    const FilterState menu = alacarte.toggleQuick("menu");
    EXPECT_FALSE(menu.alaCarteOnly());
    EXPECT_TRUE(menu.menuOnly());
    EXPECT_EQ(menu.tableNumber(), 4.0);
    EXPECT_EQ(menu.article(), schnitzelKey);
    // The same key a second time switches the filter off again.
    const FilterState none = menu.toggleQuick("menu");
    EXPECT_FALSE(none.hasBonFilter() && (none.menuOnly() || none.alaCarteOnly()));
    EXPECT_FALSE(none.menuOnly());

    for (const char *key : {"pickup", "alacarte", "menu", "course", "bus"}) {
        const FilterState on = FilterState::empty().toggleQuick(key);
        // Summing the flags as 0 or 1 checks that exactly one is on; checking just the expected
        // flag would miss a second one set by mistake.
        const int count = int(on.pickupOnly()) + int(on.alaCarteOnly()) + int(on.menuOnly()) +
                          int(on.courseCalledOnly()) + int(on.busBonOnly());
        EXPECT_EQ(count, 1) << key;
        EXPECT_TRUE(on.hasBonFilter()) << key;
        // An unknown key is not ignored: it switches off the quick filter that was on, which here
        // leaves the empty state.
        EXPECT_EQ(on.toggleQuick("unbekannt"), FilterState::empty()) << key;
    }
}

TEST(FilterStateTest, ArticleAloneIsNoBonFilter)
{
    EXPECT_FALSE(FilterState::empty().hasBonFilter());
    // An article by itself does not count as a bon filter, although matchesFilter still tests it.
    EXPECT_FALSE(FilterState(FilterState::Fields{.article = schnitzelKey}).hasBonFilter());
    // Operator 0 is a value like others. The check has to ask whether a number is present, not
    // whether it is nonzero.
    EXPECT_TRUE(FilterState(FilterState::Fields{.operatorNumber = 0}).hasBonFilter());
}

TEST(FilterStateTest, WithoutHiddenFiltersKeepsOnlyWhatThePresentationOffers)
{
    // Sets all five quick filters at once, which toggleQuick never does; the constructor takes
    // them as given. That way each one can be seen to stay or go.
    const FilterState all(FilterState::Fields{.roomNumber = 1, .tableGroupNumber = 2, .operatorNumber = 3,
                                              .tableNumber = 4, .article = schnitzelKey, .pickupOnly = true,
                                              .alaCarteOnly = true, .menuOnly = true, .courseCalledOnly = true,
                                              .busBonOnly = true});
    // Room 1 and group 2 match the numbers in the filter above, so below they are dropped for a
    // missing switch and not for a missing entry.
    const Json rooms = Json::array({Json{{"Number", 1}, {"TableNumbers", {"1"}}}});
    const Json groups = Json::array({Json{{"Number", 2}}});

    // A true second argument or IsKitchenPass is enough on its own to drop every filter, including
    // operator and table, which survive in the next step.
    EXPECT_EQ(all.withoutHiddenFilters(presentationOf({}), true), FilterState::empty());
    EXPECT_EQ(all.withoutHiddenFilters(presentationOf({{"IsKitchenPass", true}}), false), FilterState::empty());

    // The lists are there but no Show switch is on. Filters that have a switch go; operator,
    // table, article and pickup have none and stay.
    const FilterState bare = all.withoutHiddenFilters(presentationOf({{"Rooms", rooms}, {"TableGroups", groups}}), false);
    EXPECT_FALSE(bare.roomNumber()) << "room filter not offered";
    EXPECT_FALSE(bare.tableGroupNumber());
    EXPECT_FALSE(bare.alaCarteOnly() || bare.menuOnly() || bare.courseCalledOnly() || bare.busBonOnly());
    EXPECT_EQ(bare.operatorNumber(), 3);
    EXPECT_EQ(bare.tableNumber(), 4.0);
    EXPECT_EQ(bare.article(), schnitzelKey);
    EXPECT_TRUE(bare.pickupOnly());

    // With every switch on and both numbers listed, the filter must come back unchanged, with all
    // five quick filters still set.
    const Presentation offered = presentationOf({{"ShowRoomFilter", true},
                                                 {"ShowTableGroupFilter", true},
                                                 {"Rooms", rooms},
                                                 {"TableGroups", groups},
                                                 {"ShowAlaCarteMenuFilters", true},
                                                 {"ShowCourseCallFilter", true},
                                                 {"ShowBusBonFilter", true}});
    EXPECT_EQ(all.withoutHiddenFilters(offered, false), all);

    // A room or table group the presentation does not list is dropped.
    const FilterState unknown = all.copyWith({.roomNumber = 9, .tableGroupNumber = 9});
    const FilterState reduced = unknown.withoutHiddenFilters(offered, false);
    EXPECT_FALSE(reduced.roomNumber());
    EXPECT_FALSE(reduced.tableGroupNumber());
}

// ----------------------------------------------------------- matchesFilter

struct MatchCase {
    // Turned into the test name by caseName, so it has to be unique within the suite.
    const char *name;
    Json presentation;
    FilterState filters;
    Json bon;
    // May be empty: filters on room, table, operator and the like read the bon alone, while course
    // and article filters need lines.
    std::vector<Json> lines;
    bool matches;
};

class MatchesFilterCases : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchesFilterCases, DecidesAsExpected)
{
    const MatchCase &c = GetParam();
    // The bon and the presentation are built afresh from JSON for every case, so no case can
    // influence another.
    EXPECT_EQ(Projections::matchesFilter(makeBon(c.bon, c.lines), c.filters, presentationOf(c.presentation)),
              c.matches);
}

// Room 2 lists table 20 and also has a range from 1 to 30. Table 15 lies in that range and still
// has to be rejected, because rooms go by their listed tables alone.
const Json roomsWith12 = {{"ShowRoomFilter", true},
                          {"Rooms", Json::array({Json{{"Number", 1}, {"TableNumbers", {"12"}}},
                                                 Json{{"Number", 2}, {"TableNumbers", {"20"}},
                                                      {"TableRanges", Json::array({Json{{"From", 1}, {"To", 30}}})}}})}};
// Here one room lists the fraction 12.5, which changes the test for all rooms. A bon at 12.5 is
// then looked up as 12.5, so room 3 matches and room 1 with its 12 does not. With roomsWith12 no
// room lists 12.5, so the whole table 12 is used and room 1 matches.
const Json roomsWith12And125 = {
    {"ShowRoomFilter", true},
    {"Rooms", Json::array({Json{{"Number", 1}, {"TableNumbers", {"12"}}},
                           Json{{"Number", 3}, {"TableNumbers", {"12.5"}}}})}};
// Unlike rooms, table groups do use their ranges: 15.7 falls between 1 and 30, and 40.2 matches
// the listed 40 as a whole table. Table 31 lies in neither.
const Json tableGroups = {{"ShowTableGroupFilter", true},
                          {"TableGroups", Json::array({Json{{"Number", 5},
                                                            {"TableNumbers", {"40"}},
                                                            {"TableRanges", Json::array({Json{{"From", 1}, {"To", 30}}})}}})}};

FilterState room(int n) { return FilterState(FilterState::Fields{.roomNumber = n}); }
// Goes through toggleQuick, so the cases use the same keys as the quick filter test, and a
// mistyped key would give an empty filter that matches everything.
FilterState quick(const char *key) { return FilterState::empty().toggleQuick(key); }

const Json openLine = {{"Id", "l"}};

// The table filter is exact where rooms and groups are not: 12 does not match 12.5, while the text
// "12,5" is read as 12.5. Pickup accepts either a delivery time or PickupImmediately. The course
// filter needs one line that is both called and unfinished; a finished called line next to an open
// uncalled one is not enough. An article counts through an open, visible line with the same
// display text, where DescriptionUnicode goes before Description. The line's ArticleGroup plays no
// part, and its course matters when the key names one.
INSTANTIATE_TEST_SUITE_P(
    MatchesFilterTest, MatchesFilterCases,
    ::testing::Values(
        MatchCase{"no filter", Json::object(), FilterState::empty(), Json::object(), {}, true},
        MatchCase{"room uses whole table when no room lists the fraction", roomsWith12, room(1),
                  {{"TableNumber", 12.5}}, {}, true},
        MatchCase{"room lists the fraction: every room tested with it", roomsWith12And125, room(1),
                  {{"TableNumber", 12.5}}, {}, false},
        MatchCase{"room lists the fraction: that room matches", roomsWith12And125, room(3),
                  {{"TableNumber", 12.5}}, {}, true},
        MatchCase{"room ignores its ranges", roomsWith12, room(2), {{"TableNumber", 15}}, {}, false},
        MatchCase{"room number not among rooms rejects", roomsWith12, room(9), {{"TableNumber", 12}}, {}, false},
        MatchCase{"room filter without ShowRoomFilter has no effect",
                  with(roomsWith12, {{"ShowRoomFilter", false}}), room(9), {{"TableNumber", 12}}, {}, true},
        MatchCase{"table group uses its ranges", tableGroups,
                  FilterState(FilterState::Fields{.tableGroupNumber = 5}), {{"TableNumber", 15.7}}, {}, true},
        MatchCase{"table group lists whole tables", tableGroups,
                  FilterState(FilterState::Fields{.tableGroupNumber = 5}), {{"TableNumber", 40.2}}, {}, true},
        MatchCase{"table group outside", tableGroups, FilterState(FilterState::Fields{.tableGroupNumber = 5}),
                  {{"TableNumber", 31}}, {}, false},
        MatchCase{"operator", Json::object(), FilterState(FilterState::Fields{.operatorNumber = 4}),
                  {{"OperatorNumber", 5}}, {}, false},
        MatchCase{"table exact", Json::object(), FilterState(FilterState::Fields{.tableNumber = 12}),
                  {{"TableNumber", 12.5}}, {}, false},
        MatchCase{"table exact with fraction", Json::object(), FilterState(FilterState::Fields{.tableNumber = 12.5}),
                  {{"TableNumber", "12,5"}}, {}, true},
        MatchCase{"pickup without any time", Json::object(), quick("pickup"), Json::object(), {}, false},
        MatchCase{"pickup with delivery time", Json::object(), quick("pickup"),
                  {{"DeliveryAt", "2024-03-15T12:00:00"}}, {}, true},
        MatchCase{"pickup immediately", Json::object(), quick("pickup"), {{"PickupImmediately", true}}, {}, true},
        MatchCase{"a la carte rejects a menu bon", Json::object(), quick("alacarte"), {{"MenuSort", 1}}, {}, false},
        MatchCase{"menu accepts menu sort 2", Json::object(), quick("menu"), {{"MenuSort", 2}}, {}, true},
        MatchCase{"menu rejects a la carte", Json::object(), quick("menu"), {{"MenuSort", 0}}, {}, false},
        MatchCase{"course with only completed called lines", Json::object(), quick("course"), Json::object(),
                  {{{"IsCourseCalled", true}, {"Status", "fertig"}}, {{"Id", "x"}}}, false},
        MatchCase{"course with an open called line", Json::object(), quick("course"), Json::object(),
                  {{{"IsCourseCalled", true}}}, true},
        MatchCase{"bus rejects an empty identifier", Json::object(), quick("bus"), {{"BusIdentifier", ""}}, {},
                  false},
        MatchCase{"bus accepts blanks", Json::object(), quick("bus"), {{"BusIdentifier", "  "}}, {}, true},
        MatchCase{"article: open visible instance", Json::object(),
                  FilterState(FilterState::Fields{.article = schnitzelKey}), Json::object(),
                  {{{"ArticleNumber", 10}, {"Description", "Schnitzel"}, {"ArticleGroup", 99}}}, true},
        MatchCase{"article: description compared exactly", Json::object(),
                  FilterState(FilterState::Fields{.article = schnitzelKey}), Json::object(),
                  {{{"ArticleNumber", 10}, {"Description", "schnitzel"}}}, false},
        MatchCase{"article: unicode description is the display text", Json::object(),
                  FilterState(FilterState::Fields{.article = schnitzelKey}), Json::object(),
                  {{{"ArticleNumber", 10}, {"Description", "SCHN"}, {"DescriptionUnicode", "Schnitzel"}}}, true},
        MatchCase{"article: side-dish flag must match", Json::object(),
                  FilterState(FilterState::Fields{.article = schnitzelKey}), Json::object(),
                  {{{"ArticleNumber", 10}, {"Description", "Schnitzel"}, {"IsSideDish", true}}}, false},
        MatchCase{"article: finished line does not count", Json::object(),
                  FilterState(FilterState::Fields{.article = schnitzelKey}), Json::object(),
                  {{{"ArticleNumber", 10}, {"Description", "Schnitzel"}, {"Status", "fertig"}}}, false},
        MatchCase{"article: invisible line does not count", Json::object(),
                  FilterState(FilterState::Fields{.article = schnitzelKey}), Json::object(),
                  {{{"ArticleNumber", 10}, {"Description", "Schnitzel"}, {"IsVisible", false}}}, false},
        MatchCase{"article with course: other course", Json::object(),
                  FilterState(FilterState::Fields{.article = ArticleKey(10, "Schnitzel", false, 3, 2)}),
                  Json::object(), {{{"ArticleNumber", 10}, {"Description", "Schnitzel"}, {"Course", 1}}}, false}),
    CASE_NAMES);

// ------------------------------------------------ bonVisible / lineVisible

struct VisibleCase {
    const char *name;
    Json presentation;
    // Passed on as the request to see completed lines, which overrides HideFinishedItems for the
    // bon.
    bool showCompleted;
    std::vector<Json> lines;
    bool visible;
};

class BonVisibleCases : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(BonVisibleCases, DecidesAsExpected)
{
    const VisibleCase &c = GetParam();
    // The bon itself carries no data, so the result depends on its lines, the presentation and the
    // flag.
    EXPECT_EQ(Projections::bonVisible(makeBon({}, c.lines), presentationOf(c.presentation), c.showCompleted),
              c.visible);
}

// An open header by itself does not make a bon visible. Cases that need a finished one add the
// status, and where needed the completion time, with with().
const Json header = {{"Id", "h"}, {"IsCourseHeader", true}, {"Course", 1}};
// Article 9999 in course 0 is treated as mere information. The same number in course 2 is an
// ordinary line, as the last case of the suite shows.
const Json infoLine = {{"Id", "i"}, {"ArticleNumber", 9999}, {"Course", 0}};
const Json done = {{"Id", "d"}, {"Status", "fertig"}};
// Used for a contrast: lineVisible keeps this line under HideFinishedItems, but bonVisible does
// not show a bon for its sake.
const Json doneCombo = {{"Id", "c"}, {"Status", "fertig"}, {"IsCombo", true}};
const Json hideFinished = {{"HideFinishedItems", true}};

// An open, visible line that is neither header nor information makes the bon visible. With nothing
// but finished lines the bon stays until HideFinishedItems is on, and showCompleted brings it
// back. A finished header keeps it visible when two things come together:
// ShowCourseCompletionTimer in the presentation and CompletedAt on the header. The cases leave out
// one of them at a time to show that neither is enough alone.
INSTANTIATE_TEST_SUITE_P(
    BonVisibleTest, BonVisibleCases,
    ::testing::Values(
        VisibleCase{"no lines", Json::object(), false, {}, false},
        VisibleCase{"an open line", hideFinished, false, {done, {{"Id", "o"}}}, true},
        VisibleCase{"only headers and info lines", Json::object(), false, {header, infoLine}, false},
        VisibleCase{"finished header without completion timer", Json::object(), false,
                    {with(header, {{"Status", "fertig"}, {"CompletedAt", "2024-03-15T12:00:00"}}), infoLine}, false},
        VisibleCase{"finished header with completion time and timer", {{"ShowCourseCompletionTimer", true}}, false,
                    {with(header, {{"Status", "fertig"}, {"CompletedAt", "2024-03-15T12:00:00"}}), infoLine}, true},
        VisibleCase{"finished header without completion time", {{"ShowCourseCompletionTimer", true}}, false,
                    {with(header, {{"Status", "fertig"}}), infoLine}, false},
        VisibleCase{"only finished lines are shown", Json::object(), false, {done}, true},
        VisibleCase{"only finished lines under hide finished", hideFinished, false, {done}, false},
        VisibleCase{"hide finished but completed lines asked for", hideFinished, true, {done}, true},
        VisibleCase{"a finished combo line alone does not make the bon visible", hideFinished, false, {doneCombo},
                    false},
        VisibleCase{"an invisible open line does not count", Json::object(), false,
                    {{{"Id", "o"}, {"IsVisible", false}}}, false},
        VisibleCase{"a hidden-but-printable open line does not count", Json::object(), false,
                    {{{"Id", "o"}, {"IsHiddenButPrintable", true}}}, false},
        VisibleCase{"an open info line does not count", Json::object(), false, {infoLine}, false},
        VisibleCase{"an article 9999 line in course 2 counts", Json::object(), false,
                    {{{"ArticleNumber", 9999}, {"Course", 2}}}, true}),
    CASE_NAMES);

TEST(LineVisibleTest, HideFinishedHidesFinishedLinesButNotHeadersOrCombos)
{
    const Presentation plain = presentationOf({});
    const Presentation hiding = presentationOf(hideFinished);
    struct Row {
        Json line;
        // Expected results without HideFinishedItems, with it, and with it while completed lines
        // are asked for.
        bool plain, hiding, hidingShowCompleted;
    };
    // A "storno" line is hidden just like a "fertig" one, so both statuses count as finished.
    // Combos and headers are exempt, and the last two rows show that showCompleted never brings
    // back a line that is invisible or merely printable.
    const Row rows[] = {
        {Json::object(), true, true, true},
        {done, true, false, true},
        {{{"Status", "storno"}}, true, false, true},
        {doneCombo, true, true, true},
        {with(header, {{"Status", "fertig"}}), true, true, true},
        {{{"IsVisible", false}}, false, false, false},
        {{{"IsHiddenButPrintable", true}}, false, false, false},
    };
    for (const Row &r : rows) {
        const BonLine line = test::makeLine(r.line);
        // The dumped JSON is printed on failure, because the loop has no other sign of which row
        // went wrong.
        EXPECT_EQ(Projections::lineVisible(line, plain, false), r.plain) << r.line.dump();
        EXPECT_EQ(Projections::lineVisible(line, hiding, false), r.hiding) << r.line.dump();
        EXPECT_EQ(Projections::lineVisible(line, hiding, true), r.hidingShowCompleted) << r.line.dump();
    }
}

TEST(VisibleBonsTest, KeepsOrderAndAsksPerBonForCompletedLines)
{
    // The ids are deliberately not in alphabetical order, so a result that was sorted instead of
    // kept in input order would fail. Bons "a" and "b" hold a finished line only, and "a" has no
    // operator.
    const std::vector<Bon> bons = {makeBon({{"Id", "c"}, {"OperatorNumber", 2}}, {{{"Id", "1"}}}),
                                   makeBon({{"Id", "a"}}, {done}),
                                   makeBon({{"Id", "b"}, {"OperatorNumber", 2}}, {done}),
                                   makeBon({{"Id", "d"}, {"OperatorNumber", 2}}, {{{"Id", "2"}}})};
    const Presentation p = presentationOf(hideFinished);
    EXPECT_EQ(idsOf(Projections::visibleBons(bons, p, FilterState::empty(), {})), (QStringList{"c", "d"}));
    // The last argument names the bons whose completed lines are wanted. "b" returns to its old
    // place between "c" and "d", while "a" stays hidden.
    EXPECT_EQ(idsOf(Projections::visibleBons(bons, p, FilterState::empty(), {"b"})), (QStringList{"c", "b", "d"}));
    const FilterState op2(FilterState::Fields{.operatorNumber = 2});
    // Asking for completed lines does not override the filter: "a" is named here too, but drops
    // out because it is not operator 2.
    EXPECT_EQ(idsOf(Projections::visibleBons(bons, p, op2, {"a", "b"})), (QStringList{"c", "b", "d"}));
}

// ------------------------------------------------------ articleFilterLineIds

TEST(ArticleFilterLineIdsTest, SideDishesBringTheirFamilyUnlessSeparate)
{
    const ArticleKey fries(50, QStringLiteral("Pommes"), true, 1);
    // Course 1 holds main "m" with two side dishes, and course 2 an unrelated main. Of the
    // information lines, "i" is visible and "i2" is not. The side dish "s1" is finished and is
    // still selected, whereas matchesFilter does not count finished lines.
    const Bon bon = makeBon(
        {}, {{{"Id", "h1"}, {"IsCourseHeader", true}, {"Course", 1}},
             {{"Id", "m"}, {"ArticleNumber", 10}, {"Course", 1}},
             {{"Id", "s1"}, {"ArticleNumber", 50}, {"Description", "Pommes"}, {"IsSideDish", true},
              {"ParentLineId", "m"}, {"Course", 1}, {"Status", "fertig"}},
             {{"Id", "s2"}, {"ArticleNumber", 60}, {"IsSideDish", true}, {"ParentLineId", "m"}, {"Course", 1}},
             {{"Id", "h2"}, {"IsCourseHeader", true}, {"Course", 2}},
             {{"Id", "o"}, {"ArticleNumber", 11}, {"Course", 2}},
             {{"Id", "i"}, {"ArticleNumber", 9999}, {"Course", 0}},
             {{"Id", "i2"}, {"ArticleNumber", 9999}, {"Course", 0}, {"IsVisible", false}}});
    // Treated as separate, the side dish brings just its course header and the visible information
    // line. With false, its main "m" and the sibling "s2" come along. "h2" and "o" stay out both
    // times, as nothing in course 2 matches.
    EXPECT_EQ(sortedIds(Projections::articleFilterLineIds(bon, fries, true)), (QStringList{"h1", "i", "s1"}));
    EXPECT_EQ(sortedIds(Projections::articleFilterLineIds(bon, fries, false)),
              (QStringList{"h1", "i", "m", "s1", "s2"}));
}

TEST(ArticleFilterLineIdsTest, HeaderFoundByHeaderIdBeforeCourse)
{
    const ArticleKey soup(12, QStringLiteral("Suppe"), false, 0);
    // Line "x" is in course 1 but names "h2" as its header. The two disagree on purpose, so the
    // result shows which one wins.
    const Bon bon = makeBon({}, {{{"Id", "h1"}, {"IsCourseHeader", true}, {"Course", 1}},
                                 {{"Id", "h2"}, {"IsCourseHeader", true}, {"Course", 2}},
                                 {{"Id", "x"}, {"ArticleNumber", 12}, {"Description", "Suppe"}, {"Course", 1},
                                  {"CourseHeaderLineId", "h2"}}});
    EXPECT_EQ(sortedIds(Projections::articleFilterLineIds(bon, soup, true)), (QStringList{"h2", "x"}));
}

// ---------------------------------------------- operatorsOf, canCollectTables

TEST(OperatorsOfTest, FirstBonPerOperatorOrderedByNumber)
{
    // Operator 7 appears twice: "a" comes first and stands for it, and "c" is dropped. Sorting by
    // number 1, 3, 7 then gives "d", "b", "a".
    const std::vector<Bon> bons = {makeBon({{"Id", "a"}, {"OperatorNumber", 7}}),
                                   makeBon({{"Id", "b"}, {"OperatorNumber", 3}}),
                                   makeBon({{"Id", "c"}, {"OperatorNumber", 7}}),
                                   makeBon({{"Id", "d"}, {"OperatorNumber", 1}})};
    EXPECT_EQ(idsOf(Projections::operatorsOf(bons)), (QStringList{"d", "b", "a"}));
    // The type is spelled out because bare braces would not say which kind of list is meant.
    EXPECT_TRUE(Projections::operatorsOf(BonRefs{}).empty());
}

struct CollectCase {
    const char *name;
    // Sets CombineDecimalTablesWhenCollecting, which decides whether tables are compared whole or
    // with their fraction.
    bool combineDecimal;
    Json first;
    Json second;
    bool collectable;
};

class CanCollectTablesCases : public ::testing::TestWithParam<CollectCase> {};

TEST_P(CanCollectTablesCases, DecidesAsExpected)
{
    const CollectCase &c = GetParam();
    // The third bon sits alone at table 99, so a positive answer has to come from the first two,
    // and one pair among other bons is enough.
    const std::vector<Bon> bons = {makeBon(with({{"Id", "a"}}, c.first)), makeBon(with({{"Id", "b"}}, c.second)),
                                   makeBon({{"Id", "z"}, {"TableNumber", 99}})};
    EXPECT_EQ(Projections::canCollectTables(
                  bons, presentationOf({{"CombineDecimalTablesWhenCollecting", c.combineDecimal}})),
              c.collectable);
}

// When decimals are combined, the whole table alone decides: 7.1 and 7.2 are both 7, whatever
// their menu sort or bus. The fraction is cut off and not rounded, so 7.9 and 8 stay apart.
// Without combining, the exact table, the menu sort and the bus all have to agree.
INSTANTIATE_TEST_SUITE_P(
    CanCollectTablesTest, CanCollectTablesCases,
    ::testing::Values(
        CollectCase{"combined decimals ignore menu sort and bus", true,
                    {{"TableNumber", 7.1}, {"MenuSort", 0}}, {{"TableNumber", 7.2}, {"MenuSort", 1}, {"BusIdentifier", "B"}},
                    true},
        CollectCase{"decimals apart without combining", false, {{"TableNumber", 7.1}}, {{"TableNumber", 7.2}}, false},
        CollectCase{"same table and menu sort", false, {{"TableNumber", 7}}, {{"TableNumber", 7}}, true},
        CollectCase{"same table other menu sort", false, {{"TableNumber", 7}}, {{"TableNumber", 7}, {"MenuSort", 1}},
                    false},
        CollectCase{"same table other bus", false, {{"TableNumber", 7}}, {{"TableNumber", 7}, {"BusIdentifier", "B"}},
                    false},
        CollectCase{"absent bus equals empty bus", false, {{"TableNumber", 7}},
                    {{"TableNumber", 7}, {"BusIdentifier", ""}}, true},
        CollectCase{"different tables combined", true, {{"TableNumber", 7.9}}, {{"TableNumber", 8}}, false}),
    CASE_NAMES);

} // namespace
} // namespace orvento
