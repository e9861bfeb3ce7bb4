/*
 * Checks how the lines of one bon are summed into production rows, grouped by course. Tests build
 * lines with main(), sideOf() and attribute(), run productionGroups(), and compare the flattened
 * text from rows(). Mains and their children are checked for merging, order and titles, along with
 * the separate list of side dishes. The second argument of productionGroups() is true for one
 * group per course and false for a single group.
 */
#include "domain/production_aggregation.h"

#include "record_builder.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::makeBon;

// The article number is fixed at 10, so mains with the same description can merge unless their
// attributes differ.
Json main(const char *id, const char *description, int course, double quantity = 1)
{
    return Json{{"Id", id}, {"ArticleNumber", 10}, {"Description", description}, {"Course", course},
                {"Quantity", quantity}};
}

// Values in extra replace the defaults, which lets a test give side dishes their own article
// numbers, such as 502 for Ketchup instead of 500.
Json sideOf(const char *id, const char *parent, const char *description, Json extra = Json::object())
{
    Json j{{"Id", id}, {"ArticleNumber", 500}, {"Description", description}, {"IsSideDish", true},
           {"ParentLineId", parent}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        j[it.key()] = it.value();
    }
    return j;
}

// An attribute is a side dish with a flag: it hangs on its parent in the same way, but names the
// variant of the main.
Json attribute(const char *id, const char *parent, const char *description, double quantity = 1)
{
    return sideOf(id, parent, description,
                  {{"IsProductionAttribute", true}, {"ArticleNumber", 900}, {"Quantity", quantity}});
}

// "description x quantity [variant]" per row.
QStringList rows(const std::vector<ProductionItem> &items)
{
    QStringList out;
    for (const ProductionItem &i : items) {
        QString text = i.description() + QStringLiteral(" x") + QString::number(i.quantity());
        if (!i.variant().isEmpty()) {
            text += QStringLiteral(" [") + i.variant() + QLatin1Char(']');
        }
        // The title is optional and sits on the first row of a side-dish group, so "<Saucen> Mayo
        // x1" is followed by a plain "Ketchup x1".
        if (i.title()) {
            text = QStringLiteral("<") + *i.title() + QStringLiteral("> ") + text;
        }
        out << text;
    }
    return out;
}

TEST(ProductionGroupsTest, NoProductionLinesGiveNoGroups)
{
    // Every line is left out for a reason of its own: header, finished, information line, combo
    // and invisible. One that slipped through would create a group.
    const Bon bon = makeBon({}, {Json{{"Id", "h"}, {"IsCourseHeader", true}, {"Course", 1}},
                                 test::with(main("a", "Steak", 1), {{"Status", "fertig"}}),
                                 Json{{"Id", "i"}, {"ArticleNumber", 9999}, {"Course", 0}},
                                 test::with(main("c", "Menü", 1), {{"IsCombo", true}}),
                                 test::with(main("v", "Unsichtbar", 1), {{"IsVisible", false}})});
    EXPECT_TRUE(productionGroups(bon, false).empty());
    EXPECT_TRUE(productionGroups(bon, true).empty());
}

TEST(ProductionGroupsTest, AttributesSplitMainRowsAndNameTheirVariant)
{
    // "a" and "c" are both medium and merge into one row of 2, while "b" stays apart. The
    // attributes are summed along with their mains, hence "medium x2" below it.
    const Bon bon = makeBon({}, {main("a", "Steak", 2), attribute("a1", "a", "medium"),
                                 main("b", "Steak", 2), attribute("b1", "b", "well done"),
                                 main("c", "Steak", 2), attribute("c1", "c", "medium")});
    const auto groups = productionGroups(bon, true);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title(), "GANG 2");
    EXPECT_EQ(rows(groups[0].mains()), (QStringList{"Steak x2 [medium]", "Steak x1 [well done]"}));
    EXPECT_EQ(rows(groups[0].mains()[0].children()), QStringList{"medium x2"});
    // Attributes attached to a main of this course are not listed on their own.
    EXPECT_TRUE(groups[0].sides().empty());
}

TEST(ProductionGroupsTest, AttributeRatiosKeyByQuantityPerMain)
{
    // What counts is the attribute quantity per main: "a" has 2 for 2 and "b" 1 for 1, both a
    // ratio of 1, so they merge to 3. "c" has 2 for 1 and gets its own row.
    const Bon bon = makeBon({}, {main("a", "Steak", 1, 2), attribute("a1", "a", "medium", 2),
                                 main("b", "Steak", 1, 1), attribute("b1", "b", "medium", 1),
                                 main("c", "Steak", 1, 1), attribute("c1", "c", "medium", 2)});
    const auto groups = productionGroups(bon, false);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].title(), "OHNE GANG");
    EXPECT_EQ(rows(groups[0].mains()), (QStringList{"Steak x3 [medium]", "Steak x1 [medium]"}));
    // Both rows read the same apart from the quantity, so the key has to carry the ratio to tell
    // them apart.
    EXPECT_NE(groups[0].mains()[0].key(), groups[0].mains()[1].key());
}

TEST(ProductionGroupsTest, SideDishWithoutCourseJoinsItsMainsCourse)
{
    // The side dish has course 0 but follows its main into course 3. "Suppe" has no main to follow
    // and stays in the group without a course, which comes first. The header's description
    // replaces the usual "GANG 3" title.
    const Bon bon =
        makeBon({}, {Json{{"Id", "h3"}, {"IsCourseHeader", true}, {"Course", 3}, {"Description", "Hauptgang"}},
                     main("m", "Steak", 3), sideOf("s", "M", "Pommes", {{"Course", 0}}),
                     main("x", "Suppe", 0)});
    const auto groups = productionGroups(bon, true);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].title(), "OHNE GANG");
    EXPECT_EQ(rows(groups[0].mains()), QStringList{"Suppe x1"});
    EXPECT_EQ(groups[1].title(), "Hauptgang");
    EXPECT_EQ(rows(groups[1].mains()), QStringList{"Steak x1"});
    // Ids compare without case: "M" names the main "m". A plain side dish is
    // both a child of its main and listed among the sides.
    EXPECT_EQ(rows(groups[1].mains()[0].children()), QStringList{"Pommes x1"});
    EXPECT_EQ(rows(groups[1].sides()), QStringList{"Pommes x1"});
}

TEST(ProductionGroupsTest, SideDishGroupsOrderAndTitles)
{
    // The lines are given out of order on purpose. Group B has sort 1 and precedes A with 2, and
    // the ungrouped "Brot" comes last. Within B, Mayo precedes Ketchup by its own sort; the title
    // "Saucen" is taken from Ketchup, since Mayo has no group name. Group A has no name at all and
    // falls back to its id.
    const Bon bon = makeBon(
        {}, {main("m", "Burger", 1),
             sideOf("a", "m", "Salat", {{"ProductionSideDishGroupId", "A"}, {"ProductionSideDishGroupSort", 2}}),
             sideOf("b2", "m", "Ketchup",
                    {{"ArticleNumber", 502},
                     {"ProductionSideDishGroupId", "B"},
                     {"ProductionSideDishGroupSort", 1},
                     {"ProductionSideDishGroupName", "Saucen"},
                     {"ProductionSideDishSort", 2}}),
             sideOf("b1", "m", "Mayo",
                    {{"ArticleNumber", 501},
                     {"ProductionSideDishGroupId", "B"},
                     {"ProductionSideDishGroupSort", 1},
                     {"ProductionSideDishSort", 1}}),
             sideOf("n", "m", "Brot", {{"ArticleNumber", 503}})});
    const auto groups = productionGroups(bon, false);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].mains().size(), 1u);
    EXPECT_EQ(rows(groups[0].mains()[0].children()),
              (QStringList{"<Saucen> Mayo x1", "Ketchup x1", "<Beilagengruppe A> Salat x1",
                           "<Weitere Beilagen> Brot x1"}));
    // Free sides of a course are alphabetical.
    EXPECT_EQ(rows(groups[0].sides()), (QStringList{"Brot x1", "Ketchup x1", "Mayo x1", "Salat x1"}));
}

TEST(ProductionGroupsTest, RowsSummingToZeroAreDroppedAndTheTitleMovesOn)
{
    // Mayo would be the first row of its group and carry the title, but its quantity is 0. The
    // title has to be assigned after such rows are removed, or it would vanish with Mayo. The main
    // "Null" goes for the same reason.
    const Bon bon = makeBon(
        {}, {main("m", "Burger", 1),
             sideOf("a", "m", "Mayo", {{"ProductionSideDishGroupId", "G"}, {"ProductionSideDishSort", 1},
                                       {"Quantity", 0}}),
             sideOf("b", "m", "Senf", {{"ArticleNumber", 501}, {"ProductionSideDishGroupId", "G"},
                                       {"ProductionSideDishSort", 2}}),
             main("z", "Null", 1, 0)});
    const auto groups = productionGroups(bon, false);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(rows(groups[0].mains()), QStringList{"Burger x1"});
    EXPECT_EQ(rows(groups[0].mains()[0].children()), QStringList{"<Beilagengruppe G> Senf x1"});
}

} // namespace
} // namespace orvento
