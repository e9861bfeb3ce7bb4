/*
 * Checks the geometry that places bon cards on the board, using plain numbers and no widgets.
 * Three arrangements are covered: pages of columns with optional course headings, a free flow of
 * columns, and one zone per course with a title strip. Each takes card heights and a viewport size
 * and returns rectangles in the order of the input, which is why the tests index results by card.
 * Column titles and the arithmetic between scroll offset and page number are tested separately.
 * Most expected values come from a card width of 300 and a margin of 14, which give a column step
 * of 314.
 */
#include "presentation/view/bon_placement.h"

#include "presentation/theme/orvento_theme.h"

#include "domain/record_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace orvento {
namespace {

using test::presentationOf;

// One margin serves both directions, so the default of 14 is the gap between cards in a column as
// well as between columns.
OrventoTheme themeOf(int bonWidth, int margin = 14)
{
    return OrventoTheme::fromPresentation(
        presentationOf({{"BonWidth", bonWidth}, {"BonMarginVertical", margin}, {"BonMarginHorizontal", margin}}));
}

// Keeps the entries in the given order, including duplicate sorts and blank texts, because the
// title lookup depends on which entry comes first.
MenuColumns columnsOf(std::vector<std::pair<int, QString>> entries)
{
    MenuColumns columns;
    for (auto &[sort, text] : entries) {
        columns.emplace_back(sort, text);
    }
    return columns;
}

// Reduces the rectangles to their x values, enough to see the column and page a card landed in.
std::vector<double> lefts(const std::vector<QRectF> &rects)
{
    std::vector<double> out;
    for (const QRectF &r : rects) {
        out.push_back(r.x());
    }
    return out;
}

// --- paged layout

PagedLayout pagedOf(QSizeF size, std::vector<std::int64_t> groups, bool titles, int bonWidth = 300)
{
    // The groups hold the course of each card by index, so they normally have as many entries as
    // there are heights.
    return PagedLayout::of(size, std::move(groups), titles, themeOf(bonWidth));
}

TEST(PlacePagedTest, ColumnsFillThePageThenStartTheNext)
{
    // Full-height cards: one per column; 628 + 300 fits 1000, the fourth does not.
    const PagedLayout layout = pagedOf({1000, 600}, {0, 0, 0, 0, 0}, false);
    // The columns of page one start at 0, 314 and 628. A fourth would end at 942 + 300 = 1242,
    // beyond 1000, so it moves to the start of page two at x = 1000, and the fifth card follows at
    // 1314.
    const PagedPlacement placed = placePaged(layout, {600, 600, 600, 600, 600});
    EXPECT_EQ(lefts(placed.cards), (std::vector<double>{0, 314, 628, 1000, 1314}));
    EXPECT_EQ(placed.pages, 2);
    // The size covers whole pages: two of 1000, although the last card already ends at 1614.
    EXPECT_EQ(placed.size, QSizeF(2000, 600));
    EXPECT_TRUE(placed.zones.empty());
    for (bool visible : placed.headingVisible) {
        EXPECT_FALSE(visible);
    }
}

// A card stays in its column if top + height is at most the page height plus a tolerance of 0.01.
// After a card of 300 the next top is 314, so 286 ends at exactly 600 and stays, while 286.02 ends
// at 600.02 and breaks.
TEST(PlacePagedTest, ColumnBreaksByHeight)
{
    struct Case {
        const char *name;
        std::vector<double> heights;
        std::vector<double> xs;
        std::vector<double> ys;
    };
    // The break rule must not apply to the first card of a column, or a card as tall as the page
    // would leave an empty column behind. Cutting to the page height comes first: 5000 becomes 600
    // and fills its column, so even a card of 10 goes to the next one.
    const std::vector<Case> cases = {
        {"300 then 290 overflows 600", {300, 290}, {0, 314}, {0, 0}},
        {"286 ends at 600 exactly", {300, 286}, {0, 0}, {0, 314}},
        {"286.01 ends within 0.01", {300, 286.01}, {0, 0}, {0, 314}},
        {"286.02 ends beyond 0.01", {300, 286.02}, {0, 314}, {0, 0}},
        {"a first card never breaks", {600, 100, 100}, {0, 314, 314}, {0, 0, 114}},
        {"taller than the page is cut", {5000, 10}, {0, 314}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cards share group 0 and titles are off, so the height alone can cause a break.
        const PagedLayout layout = pagedOf({1000, 600}, std::vector<std::int64_t>(c.heights.size(), 0), false);
        const PagedPlacement placed = placePaged(layout, c.heights);
        ASSERT_EQ(placed.cards.size(), c.heights.size());
        for (std::size_t i = 0; i < c.heights.size(); ++i) {
            EXPECT_DOUBLE_EQ(placed.cards[i].x(), c.xs[i]) << i;
            EXPECT_DOUBLE_EQ(placed.cards[i].y(), c.ys[i]) << i;
            EXPECT_LE(placed.cards[i].height(), 600.0);
        }
    }
}

TEST(PlacePagedTest, TitlesStartColumnsPerCourseAndShowOnlyAtColumnTops)
{
    // The page is 2000 wide, so the three columns stay on one page and no page break interferes.
    const PagedLayout layout = pagedOf({2000, 600}, {1, 1, 1, 2}, true);
    EXPECT_DOUBLE_EQ(layout.headingHeight, 38);
    EXPECT_DOUBLE_EQ(layout.cardMaxHeight(), 562);
    // Course 1: 200 + 200 fit below the heading, the third goes to a new
    // column; course 2 starts its own column although room is left.
    const PagedPlacement placed = placePaged(layout, {200, 200, 200, 50});
    // The heading leaves 600 - 38 = 562. Two cards need 200 + 14 + 200 = 414, while a third would
    // need 628 and so opens the column at 314.
    EXPECT_EQ(lefts(placed.cards), (std::vector<double>{0, 0, 314, 628}));
    EXPECT_EQ(placed.cards[0].y(), 38);
    EXPECT_EQ(placed.cards[1].y(), 38 + 214);
    EXPECT_EQ(placed.cards[2].y(), 38);
    // There is one flag per card, not per column. Only card 1 is false, because it is not the top
    // of its column.
    EXPECT_EQ(placed.headingVisible, (std::vector<bool>{true, false, true, true}));
    // Headings are indexed by card too. The hidden heading of card 1 still has a rectangle, the
    // same as the top of its column.
    EXPECT_EQ(placed.headings[1], QRectF(0, 0, 300, 38));
    // A card as tall as the page is cut to what the heading leaves.
    EXPECT_DOUBLE_EQ(placePaged(layout, {900}).cards[0].height(), 562);
}

TEST(PlacePagedTest, HeadingHeightIsAThirdOfALowPage)
{
    // The heading is the smaller of 38 and a third of the page height. 114 is the turning point,
    // as 114 / 3 = 38; at 90 the third is 30. Without titles no height is reserved.
    EXPECT_DOUBLE_EQ(pagedOf({1000, 114}, {}, true).headingHeight, 38);
    EXPECT_DOUBLE_EQ(pagedOf({1000, 90}, {}, true).headingHeight, 30);
    EXPECT_DOUBLE_EQ(pagedOf({1000, 90}, {}, false).headingHeight, 0);
}

TEST(PlacePagedTest, ZonesAlternateByCourseNotByColumn)
{
    const OrventoTheme theme = themeOf(300);
    const QColor a = theme.colors().zoneA();
    const QColor b = theme.colors().zoneB();
    // With equal colours the expectations below could not tell the zones apart.
    ASSERT_NE(a, b);
    // Three courses, two full columns each.
    const PagedLayout layout = PagedLayout::of({10000, 600}, {3, 3, 7, 7, 9, 9}, true, theme);
    // Each card fills the 562 below the heading, so six cards make six columns, and two
    // neighbouring columns belong to one course.
    const PagedPlacement placed = placePaged(layout, std::vector<double>(6, 562));
    ASSERT_EQ(placed.zones.size(), 6u);
    // The colour follows the rank of the course, not its number: 3, 7 and 9 are all odd, yet the
    // second one gets the other colour.
    const std::vector<QColor> expected = {a, a, b, b, a, a};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(placed.zones[i].color, expected[i]) << i;
        // A zone spans the full page height of 600, heading included, and is as wide as a card.
        EXPECT_EQ(placed.zones[i].rect, QRectF(314.0 * double(i), 0, 300, 600)) << i;
    }
}

// A card of 300 would not fit a page of 250, so the width is limited to the page. A second column
// never fits beside it, and three cards of one column each give 3 * 250 = 750.
TEST(PlacePagedTest, NarrowPageMakesEveryColumnAPage)
{
    const PagedLayout layout = pagedOf({250, 600}, {0, 0, 0}, false);
    EXPECT_DOUBLE_EQ(layout.cardWidth, 250);
    const PagedPlacement placed = placePaged(layout, {500, 500, 500});
    EXPECT_EQ(lefts(placed.cards), (std::vector<double>{0, 250, 500}));
    EXPECT_EQ(placed.pages, 3);
    EXPECT_EQ(placed.size.width(), 750);
}

// Sizes and heights that cannot be drawn must still give usable rectangles: the viewport is raised
// to at least 1 by 1, and the page count stays at least 1 even without cards. Positions add up
// from card to card, so one NaN or infinity passed through would spoil what comes after it.
TEST(PlacePagedTest, DegenerateInputStaysFinite)
{
    struct Case {
        const char *name;
        QSizeF size;
        std::vector<double> heights;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"no cards", {1000, 600}, {}},
        {"zero size", {0, 0}, {10, 20}},
        {"negative size", {-50, -80}, {10, 20}},
        {"not a number", {1000, 600}, {nan, -5, std::numeric_limits<double>::infinity()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PagedLayout layout = pagedOf(c.size, std::vector<std::int64_t>(c.heights.size(), 0), true);
        EXPECT_GE(layout.viewportSize.width(), 1);
        EXPECT_GE(layout.viewportSize.height(), 1);
        const PagedPlacement placed = placePaged(layout, c.heights);
        EXPECT_EQ(placed.cards.size(), c.heights.size());
        EXPECT_GE(placed.pages, 1);
        for (const QRectF &r : placed.cards) {
            EXPECT_TRUE(std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.height()));
        }
    }
}

TEST(PlacePagedTest, TenThousandCardsInOnePass)
{
    const std::size_t n = 10000;
    std::vector<std::int64_t> groups(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Seven cards per course; 10000 = 1428 * 7 + 4, so the last course is only partly filled.
        groups[i] = std::int64_t(i / 7);
    }
    const PagedLayout layout = pagedOf({1920, 1000}, groups, true);
    // Below the heading 962 remain, which hold three cards of 250 (778 with gaps) but not four
    // (1042). A full course thus takes three columns, and column, course and page breaks all
    // occur.
    const PagedPlacement placed = placePaged(layout, std::vector<double>(n, 250));
    EXPECT_EQ(placed.cards.size(), n);
    EXPECT_EQ(placed.size.width(), placed.pages * 1920.0);
    // The last card is the furthest to the right, so this bounds the whole placement.
    EXPECT_LE(placed.cards.back().right(), placed.size.width());
}

// --- page bookkeeping

TEST(PageMetricsTest, CountsPagesFromOffsetAndExtent)
{
    // extent is the largest scroll offset, not the content width. An extent of 3000 at width 1000
    // therefore means four pages, the one at offset 0 plus three more.
    struct Case {
        double offset, extent, width;
        PageMetrics expected;
    };
    // Both quotients are rounded, then the page is held between 0 and pageCount - 1. An extent of
    // 1499 rounds to 1 and gives 2 pages. The 1e300 row needs the quotient to be capped before it
    // becomes an integer, since converting a double outside the integer's range is undefined.
    const std::vector<Case> cases = {
        {0, 0, 1000, {0, 1}},
        {2400, 3000, 1000, {2, 4}},   // 2.4 pages in, 3 pages of extent
        {2500, 3000, 1000, {3, 4}},   // halves round away from zero
        {2000, 1000, 1000, {1, 2}},   // past the end: the last page
        {-300, 2000, 1000, {0, 3}},
        {0, 1499, 1000, {0, 2}},
        {100, 100, 0, {100, 101}},    // a zero width counts as 1
        {1e300, 1e300, 1, {100000000, 100000001}},
    };
    for (const Case &c : cases) {
        const PageMetrics m = PageMetrics::of(c.offset, c.extent, c.width);
        EXPECT_EQ(m.page, c.expected.page) << c.offset << " " << c.extent;
        EXPECT_EQ(m.pageCount, c.expected.pageCount) << c.offset << " " << c.extent;
    }
    // Page 3 would start at 3000, but scrolling ends at 2000. Negative pages start at 0.
    EXPECT_DOUBLE_EQ(PageMetrics::pageStart(3, 2000, 1000), 2000);
    EXPECT_DOUBLE_EQ(PageMetrics::pageStart(-1, 2000, 1000), 0);
}

// --- free flow

TEST(PlacePlainFlowTest, ColumnsOfTheAvailableHeightLessSix)
{
    const OrventoTheme theme = themeOf(300);
    // A padding of 3 above and below takes the 6. The result never drops below 1, so a column has
    // a positive height even for a negative viewport.
    EXPECT_DOUBLE_EQ(PlainFlowLayout::columnHeight(600), 594);
    EXPECT_DOUBLE_EQ(PlainFlowLayout::columnHeight(-40), 1);
    // 300 + 14 + 280 = 594 fills the first column exactly. The third card opens the second column,
    // and the fourth fits nowhere beside it and is cut to 594 in the third.
    const FlowPlacement placed = placePlainFlow({300, 280, 300, 1000}, {1000, 600}, theme);
    ASSERT_EQ(placed.cards.size(), 4u);
    EXPECT_EQ(placed.cards[0], QRectF(3, 3, 300, 300));
    EXPECT_EQ(placed.cards[1], QRectF(3, 3 + 314, 300, 280)); // ends at 594 + 3
    EXPECT_EQ(placed.cards[2], QRectF(3 + 314, 3, 300, 300));
    EXPECT_EQ(placed.cards[3], QRectF(3 + 628, 3, 300, 594)); // capped
    EXPECT_EQ(placed.size, QSizeF(3 + 628 + 300 + 3, 600));
}

// --- menu columns

TEST(MenuColumnTitleTest, FirstNonBlankEntryElseCourseName)
{
    // Sort 2 has a blank entry before two usable ones, so the lookup must skip the blank and then
    // take the first, not the last. Blanks are only tested for, not removed: "  Haupt  " keeps its
    // spaces, and markup stays plain text.
    const MenuColumns columns =
        columnsOf({{2, "   "}, {3, "  Haupt  "}, {2, "Zweiter"}, {2, "Dritter"}, {4, "<b>x</b>"}});
    struct Case {
        std::int64_t sort;
        QString title;
    };
    const std::vector<Case> cases = {
        {2, "Zweiter"},
        {3, "  Haupt  "},
        {4, "<b>x</b>"},
        {0, "À la carte"},
        {5, "Gang 5"},
        {-1, "Gang -1"},
        {std::numeric_limits<std::int64_t>::max(), "Gang 9223372036854775807"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(menuColumnTitle(c.sort, columns), c.title) << c.sort;
    }
    // If an entry exists but is blank, the title falls back to the course name just as if there
    // were no entry.
    EXPECT_EQ(menuColumnTitle(2, columnsOf({{2, " "}})), "Gang 2");
    EXPECT_EQ(menuColumnTitle(0, defaultMenuColumns()), "À la carte");
    // A sort beyond the columns' range never matches a column by truncation.
    EXPECT_EQ(menuColumnTitle(std::int64_t(1) << 32, columnsOf({{0, "Null"}})), "Gang 4294967296");
}

TEST(PlaceMenuColumnsTest, GroupsAscendingWithAlternatingZones)
{
    const OrventoTheme theme = themeOf(300);
    // The input is deliberately unsorted and repeats course 2. Columns come out in ascending
    // order, while cards stay in input order: cards[1] lies in columns[0].
    const MenuColumnsPlacement placed =
        placeMenuColumns({2, 0, 2, 5}, {100, 100, 100, 100}, {2000, 600}, {}, theme);
    ASSERT_EQ(placed.columns.size(), 3u);
    EXPECT_EQ(placed.columns[0].sort, 0);
    EXPECT_EQ(placed.columns[1].sort, 2);
    EXPECT_EQ(placed.columns[2].sort, 5);
    // Zones alternate by column position. Sorts 0 and 2 are both even and still get different
    // zones.
    EXPECT_EQ((std::vector<bool>{placed.columns[0].zoneB, placed.columns[1].zoneB, placed.columns[2].zoneB}),
              (std::vector<bool>{false, true, false}));
    EXPECT_EQ(placed.columns[0].title, "À la carte");
    EXPECT_EQ(placed.columns[1].title, "Gang 2");
    // Columns: 324 wide (300 + 24), a gap of 12, from the padding of 3.
    EXPECT_EQ(placed.columns[0].rect, QRectF(3, 3, 324, 594));
    EXPECT_EQ(placed.columns[1].rect.x(), 3 + 324 + 12);
    EXPECT_EQ(placed.columns[2].rect.x(), 3 + 2 * (324 + 12));
    // The bons of course 2 keep their order: bon 0 above bon 2.
    EXPECT_EQ(placed.cards[1], QRectF(3 + 12, 3 + 43, 300, 100));
    // Column two starts at 3 + 324 + 12 = 339, and the card is inset by 12, half of the 24 that a
    // column is wider than its card.
    EXPECT_EQ(placed.cards[0], QRectF(339 + 12, 46, 300, 100));
    EXPECT_EQ(placed.cards[2], QRectF(339 + 12, 46 + 114, 300, 100));
    // Title strip: the rule at the strip's bottom, the title above it.
    EXPECT_EQ(placed.columns[0].ruleRect, QRectF(15, 39, 300, 2));
    // From top to bottom: the title ends at 34, the rule runs from 39 to 41 and the cards begin at
    // 46.
    EXPECT_DOUBLE_EQ(placed.columns[0].titleRect.bottom(), 39 - 5);
    EXPECT_DOUBLE_EQ(placed.columns[0].titleRect.left(), 17);
    EXPECT_EQ(placed.size, QSizeF(3 + 3 * 324 + 2 * 12 + 3, 600));
}

TEST(PlaceMenuColumnsTest, CardsFlowInTheHeightBelowTheTitle)
{
    // 600 less the 6 of padding and the 43 above the cards leaves 551.
    EXPECT_DOUBLE_EQ(MenuColumnsLayout::cardsHeight(600), 551);
    const OrventoTheme theme = themeOf(300);
    // 300 + 14 + 237 = 551 fits, the third opens a second run and widens the zone.
    const MenuColumnsPlacement placed = placeMenuColumns({1, 1, 1}, {300, 237, 900}, {2000, 600}, {}, theme);
    EXPECT_EQ(placed.cards[1].y(), 46 + 314);
    // The card of 900 is cut to 551, so it ends at 597, level with the bottom of the zone.
    EXPECT_EQ(placed.cards[2], QRectF(15 + 314, 46, 300, 551));
    EXPECT_EQ(placed.columns[0].rect.width(), 300 + 14 + 300 + 24);
}

TEST(PlaceMenuColumnsTest, MinimumWidthFollowsTheClampedBonWidth)
{
    // The column is the card width plus 24, and the bon width is limited first: 150 gives 200 +
    // 24, 500 gives 400 + 24, and 365 passes unchanged as 389.
    for (auto [bonWidth, width] : {std::pair{150, 224}, std::pair{500, 424}, std::pair{365, 389}}) {
        const MenuColumnsPlacement placed = placeMenuColumns({0}, {10}, {2000, 600}, {}, themeOf(bonWidth));
        EXPECT_EQ(placed.columns[0].rect.width(), width) << bonWidth;
    }
}

TEST(PlaceMenuColumnsTest, ExtremeSortsAndSizes)
{
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    // Sorts at both ends of the 64-bit range must be ordered by comparison, because subtracting
    // them would overflow. The two equal maximum values share one column, hence three columns for
    // four cards.
    const MenuColumnsPlacement placed =
        placeMenuColumns({big, -3, big, std::numeric_limits<std::int64_t>::min()}, {10, 10, 10, 10}, {0, 0}, {},
                         themeOf(300));
    ASSERT_EQ(placed.columns.size(), 3u);
    EXPECT_EQ(placed.columns[0].sort, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(placed.columns[2].sort, big);
    // A viewport of zero leaves almost no room, but the heights must not turn negative.
    for (const QRectF &card : placed.cards) {
        EXPECT_GE(card.height(), 0);
        EXPECT_LE(card.height(), 1);
    }
    EXPECT_TRUE(placeMenuColumns({}, {}, {800, 600}, {}, themeOf(300)).columns.empty());
}

} // namespace
} // namespace orvento
