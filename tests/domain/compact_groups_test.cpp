/*
 * Checks how lines of one bon are grouped for display and which side dish of a variant serves as
 * its title. Json builders feed makeBon, the resulting lines go to compactBonGroups as pointer
 * lists, and shape turns the groups into short strings that the tests compare. The groups point
 * into the line vector, so each test keeps that vector in a local until the last check. The title
 * tests skip the grouping and build a BonVariant by hand.
 */
#include "domain/compact_groups.h"

#include "record_builder.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::makeBon;

// Returns the lines by value because the bon is a temporary. Callers store the result in a named
// vector before taking pointers to its elements; pointers into an unnamed result would dangle at
// the end of the statement.
std::vector<BonLine> linesOf(const std::vector<Json> &lines) { return makeBon({}, lines).lines(); }

// Fields in extra are written last, so they replace a default or add a new one: {"Price", 12.0}
// turns 14.5 into 12.0. Without extra, two calls differ in their id alone, which makes the mains
// equal for grouping.
Json schnitzel(const char *id, Json extra = Json::object())
{
    Json j{{"Id", id}, {"ArticleNumber", 10}, {"Description", "Schnitzel"}, {"Course", 1}, {"Price", 14.5}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        j[it.key()] = it.value();
    }
    return j;
}

// Whatever is not Pommes gets number 502, so Salat and Kroketten differ by description only. The
// std::string is needed because comparing two const char pointers would compare addresses and not
// text.
Json side(const char *id, const char *parent, const char *description, double quantity = 1)
{
    return Json{{"Id", id},
                {"ArticleNumber", description == std::string("Pommes") ? 501 : 502},
                {"Description", description},
                {"IsSideDish", true},
                {"ParentLineId", parent},
                {"Quantity", quantity},
                {"Course", 1}};
}

// Each group as "main ids|compact", variants joined by "+".
QStringList shape(const std::vector<CompactBonGroup> &groups)
{
    // Groups and mains are listed in the order they arrive, so comparing two shapes also checks
    // the order. A group of one main a gives "a", a merged one gives "a+b|compact".
    QStringList out;
    for (const CompactBonGroup &g : groups) {
        QStringList mains;
        for (const BonVariant &v : g.variants()) {
            mains << v.mainLine().id();
        }
        out << mains.join(QLatin1Char('+')) + (g.isCompact() ? QStringLiteral("|compact") : QString());
    }
    return out;
}

// Passes the same lines as shown and as complete list, so no side dish counts as hidden. The
// vector has to live until shape has read the ids; the returned strings no longer depend on it.
QStringList groupsOf(const std::vector<Json> &lines)
{
    const auto all = linesOf(lines);
    return shape(compactBonGroups(refsOf(all), refsOf(all)));
}

TEST(CompactBonGroupsTest, EqualMainsWithDifferentSidesBecomeOneCompactGroup)
{
    // Line a has no Quantity and counts as 1, b brings 2, hence the group quantity of 3. The first
    // main in line order represents the group.
    const auto all =
        linesOf({schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b", {{"Quantity", 2}}), side("b1", "b", "Salat")});
    const auto groups = compactBonGroups(refsOf(all), refsOf(all));
    // Has to be an ASSERT: the checks below index into groups and variants, which would be
    // undefined behaviour if the grouping returned fewer entries.
    ASSERT_EQ(shape(groups), QStringList{"a+b|compact"});
    EXPECT_EQ(groups[0].quantity(), 3.0);
    EXPECT_EQ(groups[0].main().id(), "a");
    ASSERT_EQ(groups[0].variants()[1].sideLines().size(), 1u);
    EXPECT_EQ(groups[0].variants()[1].sideLines()[0]->id(), "b1");
}

// The name appears in the failure message and is also the source of the generated test name.
struct GroupCase {
    const char *name;
    std::vector<Json> lines;
    QStringList expected;
};

class CompactBonGroupsCases : public ::testing::TestWithParam<GroupCase> {};

TEST_P(CompactBonGroupsCases, FormsTheExpectedGroups)
{
    EXPECT_EQ(groupsOf(GetParam().lines), GetParam().expected) << GetParam().name;
}

// Mains merge when they are equal but their sides differ; equal sides leave two plain entries.
// Sides are compared per main: 2 Pommes on 2 mains is 1 each and equals 1 on 1, while 1 on 2 mains
// is 0.5 and differs. A merged group stands where its first main stood, so x comes after a+b. With
// quantity 0 or a combo main, b1 becomes an entry of its own instead of staying with b.
INSTANTIATE_TEST_SUITE_P(
    CompactBonGroupsTest, CompactBonGroupsCases,
    ::testing::Values(
        GroupCase{"same sides: one signature, shown as separate entries",
                  {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b"), side("b1", "b", "Pommes")},
                  {"a", "b"}},
        GroupCase{"side order does not matter, their number does",
                  {schnitzel("a"), side("a1", "a", "Pommes"), side("a2", "a", "Salat"), schnitzel("b"),
                   side("b1", "b", "Salat"), side("b2", "b", "Pommes")},
                  {"a", "b"}},
        GroupCase{"quantity ratio: one fries per main either way",
                  {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b", {{"Quantity", 2}}),
                   side("b1", "b", "Pommes", 2)},
                  {"a", "b"}},
        GroupCase{"quantity ratio: half the fries per main differs",
                  {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b", {{"Quantity", 2}}),
                   side("b1", "b", "Pommes", 1)},
                  {"a+b|compact"}},
        GroupCase{"a course header between equal mains separates them",
                  {schnitzel("a"), side("a1", "a", "Pommes"),
                   Json{{"Id", "h2"}, {"IsCourseHeader", true}, {"Course", 1}, {"Description", "Gang"}},
                   schnitzel("b"), side("b1", "b", "Salat")},
                  {"a", "h2", "b"}},
        GroupCase{"an unrelated main between them does not",
                  {schnitzel("a"), side("a1", "a", "Pommes"), Json{{"Id", "x"}, {"ArticleNumber", 20}},
                   schnitzel("b"), side("b1", "b", "Salat")},
                  {"a+b|compact", "x"}},
        GroupCase{"an info line between them separates",
                  {schnitzel("a"), side("a1", "a", "Pommes"),
                   Json{{"Id", "i"}, {"ArticleNumber", 9999}, {"Course", 0}, {"Description", "ohne Zwiebeln"}},
                   schnitzel("b"), side("b1", "b", "Salat")},
                  {"a", "i", "b"}},
        GroupCase{"a main of quantity 0 is never merged",
                  {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b", {{"Quantity", 0}}),
                   side("b1", "b", "Salat")},
                  {"a", "b", "b1"}},
        GroupCase{"a combo main is never merged",
                  {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b", {{"IsCombo", true}}),
                   side("b1", "b", "Salat")},
                  {"a", "b", "b1"}},
        GroupCase{"a called main does not merge with an uncalled one",
                  {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b", {{"IsCourseCalled", true}}),
                   side("b1", "b", "Salat")},
                  {"a", "b"}},
        GroupCase{"different prices do not merge",
                  {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b", {{"Price", 12.0}}),
                   side("b1", "b", "Salat")},
                  {"a", "b"}},
        GroupCase{"different info texts do not merge",
                  {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b", {{"InfoText", "scharf"}}),
                   side("b1", "b", "Salat")},
                  {"a", "b"}},
        GroupCase{"different status does not merge",
                  {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b", {{"Status", "fertig"}}),
                   side("b1", "b", "Salat")},
                  {"a", "b"}},
        GroupCase{"a side dish of another line right after the sides makes the main stand alone",
                  {schnitzel("a"), side("a1", "a", "Pommes"), side("z1", "z", "Salat"), schnitzel("b"),
                   side("b1", "b", "Salat")},
                  {"a", "z1", "b"}},
        GroupCase{"a side with a picture makes the main stand alone",
                  {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b"),
                   [] {
                       // The side builder takes no extra fields, so the flag is set afterwards.
                       // Unlike the combo case, b1 stays attached to b and does not show up as a
                       // separate entry.
                       Json s = side("b1", "b", "Salat");
                       s["HasGraphicalSideDish"] = true;
                       return s;
                   }()},
                  {"a", "b"}},
        GroupCase{"three mains, two variants: the group keeps all three",
                  {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b"), side("b1", "b", "Salat"),
                   schnitzel("c"), side("c1", "c", "Pommes")},
                  {"a+b+c|compact"}}),
    [](const auto &info) {
        // GoogleTest accepts only letters, digits and underscores here, so every other character
        // becomes an underscore: "a combo main is never merged" gives
        // a_combo_main_is_never_merged. Two case names must still differ after this replacement,
        // because duplicate test names are rejected.
        std::string name;
        for (char c : std::string(info.param.name)) {
            // The cast matters because std::isalnum is undefined for negative values, which a
            // plain char can hold for non-ASCII text.
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(CompactBonGroupsTest, MainWithAHiddenSideDishStandsAloneAndCannotBeJoined)
{
    // The card hides a1b (not in lines) although it belongs to a.
    const auto all = linesOf({schnitzel("a"), side("a1", "a", "Pommes"), side("a1b", "a", "Salat"),
                              schnitzel("b"), side("b1", "b", "Salat"), schnitzel("c"),
                              side("c1", "c", "Kroketten")});
    // Only the first argument leaves out a1b; the second still has it. That difference is how the
    // grouping learns that a has a side the card does not show. Judged by the shown lines alone, a
    // would have just Pommes and look ready to merge with b.
    LineRefs shown;
    // The loop variable has to be a reference, since its address is stored and must point into the
    // vector, not at a copy that ends with each pass.
    for (const BonLine &l : all) {
        if (l.id() != "a1b") {
            shown.push_back(&l);
        }
    }
    // a stands alone; b and c still merge with each other.
    EXPECT_EQ(shape(compactBonGroups(shown, refsOf(all))), (QStringList{"a", "b+c|compact"}));
}

TEST(CompactBonGroupsTest, GroupsFollowTheSortOfTheirMainLine)
{
    // Input order is x, a, y with sorts 5, 30 and 1, so the expected order is y, x, a. The side at
    // 31 follows its main and gives no entry.
    const auto all = linesOf({Json{{"Id", "x"}, {"ArticleNumber", 20}, {"Sort", 5}},
                              schnitzel("a", {{"Sort", 30}}),
                              [] {
                                  Json s = side("a1", "a", "Pommes");
                                  s["Sort"] = 31;
                                  return s;
                              }(),
                              Json{{"Id", "y"}, {"ArticleNumber", 21}, {"Sort", 1}}});
    EXPECT_EQ(shape(compactBonGroups(refsOf(all), refsOf(all))), (QStringList{"y", "x", "a"}));
}

// The side dish starts as one plain Pommes under a plain main, and sideFields changes what the
// case is about. A false expectTitle means that no title may be returned.
struct TitleCase {
    const char *name;
    Json sideFields;
    bool sideDishesSeparate;
    bool expectTitle;
};

class TitleSideDishCases : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleSideDishCases, PicksAPlainMatchingSideDish)
{
    const TitleCase &c = GetParam();
    Json s = side("s", "m", "Pommes");
    for (auto it = c.sideFields.begin(); it != c.sideFields.end(); ++it) {
        s[it.key()] = it.value();
    }
    const auto lines = linesOf({schnitzel("m"), s});
    // Both pointers refer to elements of the local vector, which outlives the variant. The main is
    // the first line and the side the second, as they were passed in.
    const BonVariant variant(&lines[0], {&lines[1]});
    const BonLine *title = variant.titleSideDish(c.sideDishesSeparate);
    // Compares addresses, so an equal copy of the side would not pass. In a case without title
    // this line only rules out the side itself; the next one then leaves nullptr as the sole
    // accepted result.
    EXPECT_EQ(title == &lines[1], c.expectTitle) << c.name;
    EXPECT_TRUE(title == nullptr || title == &lines[1]) << c.name;
}

// Apart from the separate setting, each rejected case changes one field of the side, so a failure
// points at one condition. The side has to match its main: quantity 2 against 1 is refused. Blank
// text is treated differently per field: a blank info text counts as none, but a blank description
// leaves nothing to show. Test names come from the position, so inserting a case renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(
    TitleSideDishTest, TitleSideDishCases,
    ::testing::Values(TitleCase{"plain", Json::object(), false, true},
                      TitleCase{"side dishes separate", Json::object(), true, false},
                      TitleCase{"other quantity", {{"Quantity", 2}}, false, false},
                      TitleCase{"other status", {{"Status", "fertig"}}, false, false},
                      TitleCase{"other marked quantity", {{"SelectedQuantity", 1}}, false, false},
                      TitleCase{"in preparation", {{"IsInPreparation", true}}, false, false},
                      TitleCase{"priced", {{"Price", 0.5}}, false, false},
                      TitleCase{"info text", {{"InfoText", "extra"}}, false, false},
                      TitleCase{"blank info text", {{"InfoText", "  "}}, false, true},
                      TitleCase{"own colours", {{"HasCustomColors", true}}, false, false},
                      TitleCase{"hidden but printable", {{"IsHiddenButPrintable", true}}, false, false},
                      TitleCase{"blank description", {{"Description", "  "}}, false, false}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// The attribute is placed second on purpose: taking simply the first side would return s1. Without
// the attribute, s1 is chosen, and a variant without sides gives no title.
TEST(TitleSideDishTest, ProductionAttributeWinsOverAnEarlierSideDish)
{
    Json attribute = side("s2", "m", "medium");
    attribute["IsProductionAttribute"] = true;
    const auto lines = linesOf({schnitzel("m"), side("s1", "m", "Pommes"), attribute});
    const BonVariant variant(&lines[0], {&lines[1], &lines[2]});
    // Asserted first because the next line dereferences the result.
    ASSERT_TRUE(variant.titleSideDish(false));
    EXPECT_EQ(variant.titleSideDish(false)->id(), "s2");
    const BonVariant plain(&lines[0], {&lines[1]});
    ASSERT_TRUE(plain.titleSideDish(false));
    EXPECT_EQ(plain.titleSideDish(false)->id(), "s1");
    EXPECT_FALSE(BonVariant(&lines[0], {}).titleSideDish(false));
}

} // namespace
} // namespace orvento
