/*
 * Checks the totals per article that Projections::cumulative builds from the lines of several
 * bons. Each test describes its bons as Json, calls run with only the options it cares about, and
 * compares the rows as short text, so content and order are verified together. The default order
 * is ascending quantity, which explains the order of most expected lists. The last tests cover the
 * sort indexes and the ArticleKey that separates the rows.
 */
#include "domain/projections.h"

#include "record_builder.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::makeBon;
using test::presentationOf;
using test::with;

// Tests fill this with designated initializers, which C++ requires in declaration order.
// Reordering the fields would break calls such as the one that sets presentation, collapsed and
// then nothing else.
struct Options {
    Json presentation = Json::object();
    IdSet collapsed;
    FilterState filters;
    bool groupByCourse = false;
    bool sideDishesSeparate = false;
    CumulativeSort sort = CumulativeSort::quantityAsc;
};

// Presentation settings stay raw Json until here, so a test names only the keys it changes.
std::vector<ArticleSummary> run(const std::vector<Bon> &bons, const Options &o = {})
{
    return Projections::cumulative(bons, presentationOf(o.presentation), o.collapsed, o.filters, o.groupByCourse,
                                   o.sideDishesSeparate, o.sort);
}

// "description quantity/selected" per row, plus "(course n)" and "*" for
// a row without plus/minus.
QStringList rows(const std::vector<ArticleSummary> &list)
{
    // Two open Suppe lines of 2 and 3 with 1 selected read "Suppe 5/1".
    QStringList out;
    for (const ArticleSummary &s : list) {
        QString text = s.key().description() + QLatin1Char(' ') + QString::number(s.quantity()) + QLatin1Char('/') +
                       QString::number(s.selected());
        // Tests whether a course is present, not whether it is nonzero, so a key with course 0
        // would still print its course.
        if (s.key().course()) {
            text += QStringLiteral(" (course %1)").arg(*s.key().course());
        }
        if (!s.adjustable()) {
            text += QLatin1Char('*');
        }
        out << text;
    }
    return out;
}

// The id is derived from the description, so lines with the same description share an id. The sums
// must not depend on distinct ids: two Salat lines of 1 and 2 still give 3.
Json item(const char *description, int number, double quantity, Json extra = Json::object())
{
    return with({{"Id", std::string("l-") + description}, {"Description", description}, {"ArticleNumber", number},
                 {"Quantity", quantity}},
                extra);
}

// Suppe adds up to 2 + 3 with 1 selected. Steak stays at 1 because the second one has the status
// fertig. The combo, the course header, the line with number 9999, and the hidden but printable
// line give no row at all.
TEST(CumulativeTest, SumsOpenLinesPerArticleAcrossBons)
{
    const std::vector<Bon> bons = {
        makeBon({{"Id", "a"}}, {item("Suppe", 1, 2, {{"SelectedQuantity", 1}}), item("Steak", 2, 1)}),
        makeBon({{"Id", "b"}}, {item("Suppe", 1, 3), item("Steak", 2, 1, {{"Status", "fertig"}}),
                                item("Wein", 3, 1, {{"IsCombo", true}}),
                                Json{{"Id", "h"}, {"IsCourseHeader", true}, {"Course", 1}},
                                Json{{"Id", "i"}, {"ArticleNumber", 9999}, {"Course", 0}},
                                item("Brot", 4, 1, {{"IsHiddenButPrintable", true}}),
                                item("Null", 5, 0)}),
    };
    // Rows with a sum of zero are kept.
    EXPECT_EQ(rows(run(bons)), (QStringList{"Null 0/0", "Steak 1/0", "Suppe 5/1"}));
}

// Covers both ways to end up empty: no bons, and a bon whose single line is cancelled by its
// status.
TEST(CumulativeTest, BoardWithoutOpenLinesGivesAnEmptyList)
{
    EXPECT_TRUE(run({}).empty());
    EXPECT_TRUE(run({makeBon({}, {item("Steak", 2, 1, {{"Status", "storno"}})})}).empty());
}

// The first and the last line share a key, since a blank DescriptionUnicode falls back to
// Description, and add up to 2. The other three differ in text, article group or side dish flag.
// The article group is sorted before the quantity, which puts the group 2 row with quantity 1
// behind the row with 2. Side dishes are set to separate so that the side line counts at all.
TEST(CumulativeTest, RowsAreSeparatedByEveryPartOfTheKey)
{
    const std::vector<Bon> bons = {makeBon(
        {}, {item("Cola", 7, 1), item("Cola", 7, 1, {{"DescriptionUnicode", "Cola Zero"}}),
             item("Cola", 7, 1, {{"ArticleGroup", 2}}), item("Cola", 7, 1, {{"IsSideDish", true}}),
             item("Cola", 7, 1, {{"DescriptionUnicode", "   "}})})};
    EXPECT_EQ(rows(run(bons, {.sideDishesSeparate = true})),
              (QStringList{"Cola 1/0", "Cola Zero 1/0", "Cola 2/0", "Cola 1/0"}));
}

// The course is sorted ahead of the quantity: course 1 with 2 comes before course 2 with 1
// although the order is ascending. Without grouping, both lines fall under one key and give 3.
TEST(CumulativeTest, GroupedByCourseSplitsTheSameArticle)
{
    const std::vector<Bon> bons = {makeBon({}, {item("Salat", 1, 1, {{"Course", 2}}),
                                                item("Salat", 1, 2, {{"Course", 1}})})};
    EXPECT_EQ(rows(run(bons, {.groupByCourse = true})), (QStringList{"Salat 2/0 (course 1)", "Salat 1/0 (course 2)"}));
    EXPECT_EQ(rows(run(bons)), QStringList{"Salat 3/0"});
}

// Side dishes count under either setting, but when they are merely included their row is not
// adjustable, shown by the asterisk.
TEST(CumulativeTest, SideDishesCountWhenSeparateOrIncluded)
{
    const std::vector<Bon> bons = {makeBon({}, {item("Steak", 1, 1), item("Pommes", 2, 1, {{"IsSideDish", true}})})};
    EXPECT_EQ(rows(run(bons)), QStringList{"Steak 1/0"});
    EXPECT_EQ(rows(run(bons, {.sideDishesSeparate = true})), (QStringList{"Pommes 1/0", "Steak 1/0"}));
    EXPECT_EQ(rows(run(bons, {.presentation = {{"CumulativeIncludeSideDishes", true}}})),
              (QStringList{"Pommes 1/0*", "Steak 1/0"}));
}

// A line with IsVisible false stands for an uncalled course here.
TEST(CumulativeTest, UncalledCoursesCountOnlyWhenIncluded)
{
    const std::vector<Bon> bons = {makeBon({}, {item("Steak", 1, 1, {{"IsVisible", false}}), item("Suppe", 2, 1)})};
    EXPECT_EQ(rows(run(bons)), QStringList{"Suppe 1/0"});
    EXPECT_EQ(rows(run(bons, {.presentation = {{"CumulativeIncludeUncalledCourses", true}}})),
              (QStringList{"Steak 1/0", "Suppe 1/0"}));
}

TEST(CumulativeTest, CollapsedCoursesLeaveTheSumsOnlyWhenAsked)
{
    // Collapsing works by the id of the header line, not by the course number.
    const Json header1 = {{"Id", "h1"}, {"IsCourseHeader", true}, {"Course", 1}};
    const Json header0 = {{"Id", "h0"}, {"IsCourseHeader", true}, {"Course", 0}};
    const std::vector<Bon> bons = {
        makeBon({{"Id", "a"}}, {header0, header1, item("Suppe", 1, 1, {{"Course", 1}}),
                                item("Brot", 2, 1, {{"Course", 0}}),
                                item("Steak", 3, 1, {{"Course", 2}, {"CourseHeaderLineId", "h1"}})}),
        // Another bon's course 1 is not collapsed.
        makeBon({{"Id", "b"}}, {with(header1, {{"Id", "h1b"}}), item("Suppe", 1, 1, {{"Course", 1}})}),
    };
    // With this setting Suppe drops from 2 to 1, as only bon a has h1 collapsed. Steak goes too,
    // because its CourseHeaderLineId names h1 even though its course is 2. Brot stays: collapsing
    // the header of course 0 removes nothing. Without the setting, the same collapsed ids have no
    // effect on the sums.
    const Json only = {{"ArtikelKumuliertNurGangExpanded", true}};
    EXPECT_EQ(rows(run(bons, {.presentation = only, .collapsed = {"h1", "h0"}})),
              (QStringList{"Brot 1/0", "Suppe 1/0"}));
    EXPECT_EQ(rows(run(bons, {.collapsed = {"h1", "h0"}})), (QStringList{"Brot 1/0", "Steak 1/0", "Suppe 2/0"}));
}

TEST(CumulativeTest, ArticleFilterIsIgnoredWhileTheOtherFiltersApply)
{
    const std::vector<Bon> bons = {
        makeBon({{"Id", "a"}, {"TableNumber", 4}, {"OperatorNumber", 1}}, {item("Suppe", 1, 1), item("Steak", 2, 1)}),
        makeBon({{"Id", "b"}, {"TableNumber", 5}, {"OperatorNumber", 1}, {"MenuSort", 1}}, {item("Suppe", 1, 2)}),
        makeBon({{"Id", "c"}, {"TableNumber", 5}, {"OperatorNumber", 2}}, {item("Wein", 3, 1)}),
    };
    // The key has no course, matching rows that are not grouped by course.
    const ArticleKey suppe(1, QStringLiteral("Suppe"), false, 0);
    // Filtering by Suppe still leaves Steak and Wein in the list. Every later filter starts again
    // from this constant state, so the table, operator and quick filters are tried one at a time
    // and do not add up.
    const FilterState article(FilterState::Fields{.article = suppe});
    EXPECT_EQ(rows(run(bons, {.filters = article})), (QStringList{"Steak 1/0", "Wein 1/0", "Suppe 3/0"}));
    EXPECT_EQ(rows(run(bons, {.filters = article.copyWith({.tableNumber = 5})})),
              (QStringList{"Wein 1/0", "Suppe 2/0"}));
    EXPECT_EQ(rows(run(bons, {.filters = article.copyWith({.operatorNumber = 1})})),
              (QStringList{"Steak 1/0", "Suppe 3/0"}));
    // The quick filter is tested with its setting switched on. It drops bon b, the one with a
    // MenuSort, so Suppe falls from 3 to 1.
    const Json offered = {{"ShowAlaCarteMenuFilters", true}};
    EXPECT_EQ(rows(run(bons, {.presentation = offered, .filters = article.toggleQuick("alacarte")})),
              (QStringList{"Steak 1/0", "Suppe 1/0", "Wein 1/0"}));
}

// byNumber switches the description sorts from text to article number.
struct SortCase {
    CumulativeSort sort;
    bool byNumber;
    QStringList expected;
};

class CumulativeSortCases : public ::testing::TestWithParam<SortCase> {};

TEST_P(CumulativeSortCases, OrdersWithinEachArticleGroup)
{
    const SortCase &c = GetParam();
    // The data holds deliberate ties: beta and delta in quantity, beta and gamma in number, Alpha
    // and delta in selected quantity. Zulu has the largest quantity and the lowest number, so it
    // would move forward if the article group were not compared first.
    const std::vector<Bon> bons = {makeBon(
        {}, {item("beta", 20, 2, {{"SelectedQuantity", 0}}), item("Alpha", 30, 1, {{"SelectedQuantity", 1}}),
             item("gamma", 20, 3, {{"SelectedQuantity", 2}}), item("Zulu", 5, 9, {{"ArticleGroup", 2}}),
             item("delta", 10, 2, {{"SelectedQuantity", 1}})})};
    EXPECT_EQ(rows(run(bons, {.presentation = {{"CumulativeSortByArticleNumber", c.byNumber}}, .sort = c.sort})),
              c.expected);
}

// Descending orders reverse the ties as well: delta comes before beta at equal quantity 2.
INSTANTIATE_TEST_SUITE_P(
    CumulativeTest, CumulativeSortCases,
    ::testing::Values(
        // Article group 2 (Zulu) always last; ties fall back to the description.
        SortCase{CumulativeSort::quantityAsc, false, {"Alpha 1/1", "beta 2/0", "delta 2/1", "gamma 3/2", "Zulu 9/0"}},
        SortCase{CumulativeSort::quantityDesc, false, {"gamma 3/2", "delta 2/1", "beta 2/0", "Alpha 1/1", "Zulu 9/0"}},
        SortCase{CumulativeSort::descriptionAsc, false,
                 {"Alpha 1/1", "beta 2/0", "delta 2/1", "gamma 3/2", "Zulu 9/0"}},
        SortCase{CumulativeSort::descriptionDesc, false,
                 {"gamma 3/2", "delta 2/1", "beta 2/0", "Alpha 1/1", "Zulu 9/0"}},
        SortCase{CumulativeSort::descriptionAsc, true, {"delta 2/1", "beta 2/0", "gamma 3/2", "Alpha 1/1", "Zulu 9/0"}},
        // Higher numbers first; equal numbers in reverse alphabetical order.
        SortCase{CumulativeSort::descriptionDesc, true,
                 {"Alpha 1/1", "gamma 3/2", "beta 2/0", "delta 2/1", "Zulu 9/0"}},
        SortCase{CumulativeSort::selectedAsc, false, {"beta 2/0", "Alpha 1/1", "delta 2/1", "gamma 3/2", "Zulu 9/0"}},
        SortCase{CumulativeSort::selectedDesc, false,
                 {"gamma 3/2", "delta 2/1", "Alpha 1/1", "beta 2/0", "Zulu 9/0"}}));

// Index 6 is one past the last sort and must give no value rather than an invalid enumerator.
TEST(CumulativeTest, SortIndexes)
{
    EXPECT_EQ(cumulativeSortAt(0), CumulativeSort::quantityAsc);
    EXPECT_EQ(cumulativeSortAt(5), CumulativeSort::selectedDesc);
    EXPECT_FALSE(cumulativeSortAt(6));
    EXPECT_TRUE(isDescending(CumulativeSort::descriptionDesc));
    EXPECT_FALSE(isDescending(CumulativeSort::selectedAsc));
}

// Equal keys must hash alike or lookups in a hash set would miss them. Hashes of different keys
// are not compared, since collisions are allowed. Each variation changes one field; the
// description is case sensitive.
TEST(CumulativeTest, ArticleKeyEqualityAndHashCoverAllFields)
{
    const ArticleKey a(1, "Suppe", false, 2, 1);
    EXPECT_EQ(a, ArticleKey(1, "Suppe", false, 2, 1));
    EXPECT_EQ(qHash(a), qHash(ArticleKey(1, "Suppe", false, 2, 1)));
    for (const ArticleKey &other : {ArticleKey(2, "Suppe", false, 2, 1), ArticleKey(1, "suppe", false, 2, 1),
                                    ArticleKey(1, "Suppe", true, 2, 1), ArticleKey(1, "Suppe", false, 3, 1),
                                    ArticleKey(1, "Suppe", false, 2, std::nullopt), ArticleKey(1, "Suppe", false, 2, 0)}) {
        EXPECT_FALSE(a == other);
    }
    // No course, course 0 and course 1 are three distinct keys.
    QSet<ArticleKey> set{a, ArticleKey(1, "Suppe", false, 2, std::nullopt), ArticleKey(1, "Suppe", false, 2, 0)};
    EXPECT_EQ(set.size(), 3);
}

} // namespace
} // namespace orvento
