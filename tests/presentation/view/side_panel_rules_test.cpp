/*
 * Pins down the side panel's rules as plain functions: how filter labels break and shrink, what
 * chips, buttons, pickers and header lines say, and how space is shared out. Text measuring is
 * passed in as a function, so a simple width formula replaces real fonts and each break can be
 * worked out by hand. Fitting a label and cutting it to the visible lines are two steps, the
 * result of the first going into the second. The last fixture covers the memo of the cumulative
 * list, whose computation counter shows whether a call reused the earlier result.
 */
#include "presentation/view/side_panel_rules.h"

#include "presentation/state/ui_state.h"

#include "domain/record_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvento {
namespace {

using namespace side_panel;
using test::makeBon;
using test::presentationOf;

// Every character (soft hyphens are gone by the time anything is measured)
// is half the font size wide.
double halfEm(const QString &text, double size) { return text.size() * size * 0.5; }

TEST(FitFilterLabelTest, BreaksAtHyphensBeforeShrinkingAndShrinksBeforeGivingUp)
{
    struct Case {
        const char *label;
        double width;
        QStringList lines;
        double size;
        // False when a word is wider than the button even at size 10. The lines still come back
        // whole then, and cutting them is left to shownFilterLabel.
        bool fits;
    };
    // A line exactly as wide as the button still fits: at 12 a character is 6 wide, so
    // "bestellung" takes 10 × 6 = 60 of 60. "Abholung / Lie-" is 15 × 6 = 90 and goes into 100,
    // while the whole label would need 120. A blank label gives no lines and counts as fitting.
    const std::vector<Case> cases{
        // "Tischgruppe" is 66 wide at 12; "Tisch-" and "gruppe" are 36 each.
        {"Tischgruppe", 50, {"Tisch-", "gruppe"}, 12, true},
        {"Tischgruppe", 70, {"Tischgruppe"}, 12, true},
        {"Menübestellung", 60, {"Menü-", "bestellung"}, 12, true},
        {"Abholung / Lieferung", 130, {"Abholung / Lieferung"}, 12, true},
        // The hyphenated piece ends the line the words before it started.
        {"Abholung / Lieferung", 100, {"Abholung / Lie-", "ferung"}, 12, true},
        // "ab cd" is 30 wide at 12: three lines there, two at 11.5 (28.75).
        {"ab cd ef", 29, {"ab cd", "ef"}, 11.5, true},
        // Fits only at 10, where "ab cd" is 25.
        {"ab cd ef", 25, {"ab cd", "ef"}, 10, true},
        // A word wider than the button at 10 (80) keeps its own line.
        {"Donaudampfschiff", 30, {"Donaudampfschiff"}, 10, false},
        {"Bediener Donaudampfschiff", 45, {"Bediener", "Donaudampfschiff"}, 10, false},
        {"   ", 40, {}, 12, true},
    };
    for (const Case &c : cases) {
        // Decoding as UTF-8 matters for the widths: "ü" has to be one character, or halfEm would
        // count it twice.
        const FilterLabelFit fit = fitFilterLabel(QString::fromUtf8(c.label), c.width, halfEm);
        EXPECT_EQ(fit.lines, c.lines) << c.label << " at " << c.width;
        EXPECT_EQ(fit.fontSize, c.size) << c.label << " at " << c.width;
        EXPECT_EQ(fit.fits, c.fits) << c.label << " at " << c.width;
        // Soft hyphens only mark where a word may break. A used one turns into a visible "-" and
        // an unused one has to vanish, as in "Tischgruppe" at 70, which stays on one line.
        for (const QString &line : fit.lines) {
            EXPECT_FALSE(line.contains(softHyphen)) << c.label;
        }
    }
}

// Covers the second step: shownFilterLabel takes the finished fit and the same width and measure,
// and leaves alone a label that already fits.
TEST(FitFilterLabelTest, ShownLinesAreAtMostTwoAndCutWithAnEllipsis)
{
    // At size 10 a character is 5 wide, so at most six of them go into 30, the ellipsis included.
    const FilterLabelFit wide = fitFilterLabel(QStringLiteral("Donaudampfschiff"), 30, halfEm);
    const QStringList shown = shownFilterLabel(wide, 30, halfEm);
    // Ends the test on a wrong count, since the next lines read shown[0].
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].endsWith(u'…')) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].startsWith(u'D'));
    // The small allowance above 30 absorbs rounding in the floating-point widths.
    EXPECT_LE(halfEm(shown[0], 10), 30.01);

    // Four lines even at 10: the second shown line says that more was cut.
    const FilterLabelFit many = fitFilterLabel(QStringLiteral("aa bb cc dd"), 12, halfEm);
    EXPECT_EQ(many.lines.size(), 4);
    const QStringList two = shownFilterLabel(many, 12, halfEm);
    // "bb" alone would fit at 10 wide, but with the ellipsis it would take 15 of the 12 there are.
    // It therefore gives up a letter, and "b…" is 10 wide again.
    EXPECT_EQ(two, (QStringList{QStringLiteral("aa"), QStringLiteral("b…")}));

    const FilterLabelFit fitting = fitFilterLabel(QStringLiteral("Tischgruppe"), 50, halfEm);
    EXPECT_EQ(shownFilterLabel(fitting, 50, halfEm), fitting.lines);
}

TEST(FitFilterLabelTest, HyphenationPointsGoIntoTheFiveWordsWhereverTheyStand)
{
    const QChar s = softHyphen;
    // Only the known word gets a break point. "Terrasse", which comes from the data, stays as it
    // is, and so does the short "Busbon" below.
    EXPECT_EQ(withFilterHyphens(QStringLiteral("Tischgruppe: Terrasse")), QStringLiteral("Tisch") + s + "gruppe: Terrasse");
    EXPECT_EQ(withFilterHyphens(QStringLiteral("Abholung / Lieferung")),
              QStringLiteral("Ab") + s + "holung / Lie" + s + "ferung");
    EXPECT_EQ(withFilterHyphens(QStringLiteral("Gangabruf")), QStringLiteral("Gang") + s + "abruf");
    EXPECT_EQ(withFilterHyphens(QStringLiteral("Busbon")), QStringLiteral("Busbon"));
}

// Tapping a chip that is not active starts ascending, whatever the direction before: from
// selectedDesc the description chip goes to descriptionAsc. Tapping the active chip flips its
// direction. The label is taken from the new order, so its arrow shows the state after the tap.
TEST(SortChipTest, TapsChooseAscendingFirstThenFlipAndTheArrowFollows)
{
    struct Case {
        SortChipKind chip;
        CumulativeSort before;
        CumulativeSort after;
        const char *label;
    };
    const std::vector<Case> cases{
        {SortChipKind::quantity, CumulativeSort::descriptionDesc, CumulativeSort::quantityAsc, "Menge ▲"},
        {SortChipKind::quantity, CumulativeSort::quantityAsc, CumulativeSort::quantityDesc, "Menge ▼"},
        {SortChipKind::quantity, CumulativeSort::quantityDesc, CumulativeSort::quantityAsc, "Menge ▲"},
        {SortChipKind::description, CumulativeSort::selectedDesc, CumulativeSort::descriptionAsc, "Bezeichnung ▲"},
        {SortChipKind::description, CumulativeSort::descriptionAsc, CumulativeSort::descriptionDesc, "Bezeichnung ▼"},
        {SortChipKind::selected, CumulativeSort::quantityAsc, CumulativeSort::selectedAsc, "Markiert ▲"},
        {SortChipKind::selected, CumulativeSort::selectedAsc, CumulativeSort::selectedDesc, "Markiert ▼"},
    };
    for (const Case &c : cases) {
        const auto next = sortChipTap(c.chip, c.before);
        // A tap may give no order at all, as with the course chip further down, so this is checked
        // before the value is read.
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, c.after) << c.label;
        EXPECT_EQ(sortChipLabel(c.chip, *next, false), QString::fromUtf8(c.label));
        EXPECT_TRUE(sortChipActive(c.chip, *next));
    }
    EXPECT_EQ(sortChipLabel(SortChipKind::quantity, CumulativeSort::selectedDesc, false), QStringLiteral("Menge"));
    // The last argument switches this chip's wording from "Bezeichnung" to "Artikelnr"; the arrow
    // works the same under both names.
    EXPECT_EQ(sortChipLabel(SortChipKind::description, CumulativeSort::quantityAsc, true), QStringLiteral("Artikelnr"));
    EXPECT_EQ(sortChipLabel(SortChipKind::description, CumulativeSort::descriptionDesc, true),
              QStringLiteral("Artikelnr ▼"));
    EXPECT_FALSE(sortChipTap(SortChipKind::course, CumulativeSort::quantityAsc));
    // The course chip stays unlit and without an arrow under each order from index 0 to 5, because
    // tapping it does not sort.
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(sortChipActive(SortChipKind::course, *cumulativeSortAt(i)));
        EXPECT_EQ(sortChipLabel(SortChipKind::course, *cumulativeSortAt(i), false), QStringLiteral("Gang"));
    }
}

// Three gaps of 4 leave 200 of the 212, shared in the ratio 38 : 34 : 68 : 60. A row narrower than
// its gaps gives widths of 0 instead of negative ones, and a NaN width also ends as 0, so it
// cannot spread into the layout.
TEST(SortChipTest, WidthsShareTheRowAfterThreeGaps)
{
    const auto widths = sortChipWidths(212);
    EXPECT_DOUBLE_EQ(widths[0], 38);
    EXPECT_DOUBLE_EQ(widths[1], 34);
    EXPECT_DOUBLE_EQ(widths[2], 68);
    EXPECT_DOUBLE_EQ(widths[3], 60);
    const auto none = sortChipWidths(5);
    EXPECT_EQ(none[0] + none[1] + none[2] + none[3], 0.0);
    EXPECT_EQ(sortChipWidths(std::numeric_limits<double>::quiet_NaN())[2], 0.0);
}

// The running number keeps the article keys apart, so entries have nothing but the course to
// share.
ArticleSummary entryOfCourse(std::optional<std::int64_t> course, int n)
{
    return ArticleSummary(ArticleKey(n, QStringLiteral("A%1").arg(n), false, 0, course), 1, 0, true);
}

// The rule looks at one entry and the one before it. Courses 0, 0, 2, 3, 3 thus get captions at
// positions 0, 2 and 3, and the first entry gets one because nothing precedes it.
TEST(CourseCaptionTest, ACaptionStandsWhereTheCourseChanges)
{
    const std::vector<ArticleSummary> entries{entryOfCourse(0, 1), entryOfCourse(0, 2), entryOfCourse(2, 3),
                                              entryOfCourse(3, 4), entryOfCourse(3, 5)};
    const std::vector<std::optional<QString>> expected{QStringLiteral("Ohne Gang"), std::nullopt,
                                                       QStringLiteral("Gang 2"), QStringLiteral("Gang 3"), std::nullopt};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(courseCaptionAt(entries, i), expected[i]) << i;
    }
    // A missing course counts as 0; a negative one is no course either.
    const std::vector<ArticleSummary> loose{entryOfCourse(std::nullopt, 1), entryOfCourse(0, 2), entryOfCourse(-4, 3)};
    EXPECT_EQ(courseCaptionAt(loose, 0), QStringLiteral("Ohne Gang"));
    EXPECT_EQ(courseCaptionAt(loose, 1), std::nullopt);
    // The comparison goes by number and the wording by meaning: -4 differs from the 0 before it,
    // so a caption stands here, and it reads "Ohne Gang" once more.
    EXPECT_EQ(courseCaptionAt(loose, 2), QStringLiteral("Ohne Gang"));
    // An index one past the end gives no caption and must not read beyond the list.
    EXPECT_EQ(courseCaptionAt(loose, 3), std::nullopt);
}

TableFilterOption option(int number, const char *description)
{
    return TableFilterOption(number, QString::fromUtf8(description), {}, {});
}

// The chosen number decides: without one the bare title is shown, even if there are options. The
// description is trimmed before use, and a blank or unlisted one falls back to title and number,
// as in "Raum 3". Negative numbers are looked up like others.
TEST(TableFilterLabelTest, TitleDescriptionOrNumber)
{
    struct Case {
        std::optional<std::int64_t> number;
        std::vector<TableFilterOption> options;
        const char *label;
    };
    const std::vector<Case> cases{
        {std::nullopt, {option(3, "Terrasse")}, "Raum"},
        {3, {option(3, "Terrasse")}, "Raum: Terrasse"},
        {3, {option(3, "  Terrasse ")}, "Raum: Terrasse"},
        {3, {option(3, "   ")}, "Raum 3"},
        {3, {}, "Raum 3"},
        {3, {option(4, "Saal")}, "Raum 3"},
        // Two options of one number: the first wins.
        {3, {option(3, "Erste"), option(3, "Zweite")}, "Raum: Erste"},
        {-2, {option(-2, "Keller")}, "Raum: Keller"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tableFilterLabel(QStringLiteral("Raum"), c.number, c.options), QString::fromUtf8(c.label));
    }
}

TEST(TableFilterLabelTest, PickerEntriesNameEachOptionOrSayThereIsNone)
{
    using K = PickerEntry::Kind;
    // The plural is not the title with an ending added, as "Raum" becomes "Räume", so both titles
    // are checked.
    EXPECT_EQ(tableFilterPickerEntries(QStringLiteral("Raum"), {}),
              (std::vector<PickerEntry>{{K::notice, QStringLiteral("Keine Räume vorhanden"), std::nullopt}}));
    EXPECT_EQ(tableFilterPickerEntries(QStringLiteral("Tischgruppe"), {}),
              (std::vector<PickerEntry>{{K::notice, QStringLiteral("Keine Tischgruppen vorhanden"), std::nullopt}}));
    // Unlike the label, the picker keeps both options that share number 3. A blank description is
    // replaced by the title, giving "3 · Raum".
    EXPECT_EQ(tableFilterPickerEntries(QStringLiteral("Raum"), {option(3, " "), option(5, "Saal"), option(3, "Bar")}),
              (std::vector<PickerEntry>{{K::choice, QStringLiteral("3 · Raum"), 3},
                                        {K::choice, QStringLiteral("5 · Saal"), 5},
                                        {K::choice, QStringLiteral("3 · Bar"), 3}}));
}

TEST(OperatorPickerEntriesTest, OneEntryPerOperatorNamedByItsFirstBon)
{
    using K = PickerEntry::Kind;
    // Operator 7 comes first and under two names. The picker must show 2 before 7, list 7 once,
    // and call it "Anna" after the earlier bon. The blank name of operator 2 leaves just the
    // number.
    const std::vector<Bon> bons{makeBon({{"Id", "a"}, {"OperatorNumber", 7}, {"OperatorName", "Anna"}}),
                                makeBon({{"Id", "b"}, {"OperatorNumber", 7}, {"OperatorName", "Berta"}}),
                                makeBon({{"Id", "c"}, {"OperatorNumber", 2}, {"OperatorName", "  "}})};
    EXPECT_EQ(operatorPickerEntries(Projections::operatorsOf(bons)),
              (std::vector<PickerEntry>{{K::title, QStringLiteral("Bediener auswählen"), std::nullopt},
                                        {K::choice, QStringLiteral("2"), 2},
                                        {K::choice, QStringLiteral("7 · Anna"), 7}}));
    // The title entry stays even with no operators, and a notice that carries no number follows
    // it.
    EXPECT_EQ(operatorPickerEntries({}),
              (std::vector<PickerEntry>{{K::title, QStringLiteral("Bediener auswählen"), std::nullopt},
                                        {K::notice, QStringLiteral("Keine Bons vorhanden."), std::nullopt}}));
}

TEST(MenuOverviewRulesTest, AverageAndColumnWidths)
{
    struct Case {
        // 64 bits wide, because the largest row, 1000000000000, does not fit into 32.
        std::int64_t seconds;
        const char *text;
    };
    // Minutes run on past the hour, so 3600 is "60:00" and not an hour. For 1000000000000 the
    // division by 60 gives 16666666666 with 40 left over.
    for (const Case &c : std::vector<Case>{{0, "0:00"},
                                           {125, "2:05"},
                                           {3600, "60:00"},
                                           {59, "0:59"},
                                           {1000000000000, "16666666666:40"},
                                           // The minutes drop their fraction; the seconds stay within 0 to 59.
                                           {-7, "0:53"}}) {
        EXPECT_EQ(averagePreparationText(c.seconds), QStringLiteral("Ø Zeit Menüartikel: ") + c.text) << c.seconds;
    }
    // The column does not grow in step with the row: going from 200 to 400 adds just 10. Negative
    // and NaN widths give 0.
    EXPECT_EQ(menuNumberColumnWidth(200), 50);
    EXPECT_EQ(menuNumberColumnWidth(400), 60);
    EXPECT_EQ(menuNumberColumnWidth(-5), 0);
    EXPECT_EQ(menuNumberColumnWidth(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(SidePanelHeaderTest, WorkstationAndClockLines)
{
    EXPECT_EQ(workstationLine(12, std::nullopt), QStringLiteral("ARBEITSSTATION 12"));
    // An empty name counts as none, so the long form is used; with a real name the line switches
    // to the short "WS".
    EXPECT_EQ(workstationLine(12, QString()), QStringLiteral("ARBEITSSTATION 12"));
    EXPECT_EQ(workstationLine(12, QStringLiteral("Küche")), QStringLiteral("WS 12 · Küche"));
    const DateTime now = DateTime::local(2024, 3, 5, 9, 5, 3);
    // Without a cash date the separator stays in front of the time.
    EXPECT_EQ(clockLine(std::nullopt, now), QStringLiteral(" · 09:05:03"));
    EXPECT_EQ(clockLine(DateTime::local(2024, 3, 5), now), QStringLiteral("05.03.2024 · 09:05:03"));
    // Day, month and time are padded to two digits, but the year is not padded: 812 stays "812".
    EXPECT_EQ(clockLine(DateTime::local(812, 11, 25), now), QStringLiteral("25.11.812 · 09:05:03"));
}

// The panel is never treated as lower than 400, and a NaN height takes that minimum too. The
// sections get what remains after 312: 400 leaves 88, 900 leaves 588, and 100 leaves 0, not a
// negative height.
TEST(SidePanelGeometryTest, PanelHeightSectionsAndCompactGrid)
{
    EXPECT_EQ(panelHeight(300), 400);
    EXPECT_EQ(sectionsMaxHeight(panelHeight(300)), 88);
    EXPECT_EQ(panelHeight(900), 900);
    EXPECT_EQ(sectionsMaxHeight(900), 588);
    EXPECT_EQ(sectionsMaxHeight(100), 0);
    EXPECT_EQ(panelHeight(std::numeric_limits<double>::quiet_NaN()), 400);
    // A cell of 79 is compact, one of 80 is not.
    EXPECT_TRUE(filterGridCompact(2 * 79 + 8));
    // The width passed in holds two cells and a gap of 8, so the limit lies between 166 and 168.
    EXPECT_FALSE(filterGridCompact(2 * 80 + 8));
}

TEST(FilterButtonsTest, OfferedButtonsInGridOrderWithLabelsAndActiveFlags)
{
    using Id = FilterButtonId;
    const auto ids = [](const std::vector<FilterButtonSpec> &specs) {
        std::vector<Id> result;
        for (const auto &s : specs) {
            result.push_back(s.id);
        }
        return result;
    };
    // With default settings four buttons are offered; the others depend on the presentation.
    EXPECT_EQ(ids(filterButtons(FilterState(), Presentation::defaults())),
              (std::vector<Id>{Id::article, Id::operatorFilter, Id::table, Id::pickup}));
    // Five switches bring six more buttons, since ShowAlaCarteMenuFilters stands for both alaCarte
    // and menu. They take their places between the fixed ones, so pickup moves behind room and
    // tableGroup.
    const Presentation all = presentationOf({{"ShowRoomFilter", true},
                                             {"ShowTableGroupFilter", true},
                                             {"ShowAlaCarteMenuFilters", true},
                                             {"ShowCourseCallFilter", true},
                                             {"ShowBusBonFilter", true},
                                             {"Rooms", Json::array({{{"Number", 3}, {"Description", "Terrasse"}}})}});
    EXPECT_EQ(ids(filterButtons(FilterState(), all)),
              (std::vector<Id>{Id::article, Id::operatorFilter, Id::table, Id::room, Id::tableGroup, Id::pickup,
                               Id::alaCarte, Id::menu, Id::course, Id::bus}));

    FilterState::Fields f;
    f.article = ArticleKey(100, QStringLiteral("Schnitzel"), false, 0);
    f.operatorNumber = 7;
    // A table number may have a fraction, and its label uses the decimal comma: "12,5".
    f.tableNumber = 12.5;
    // The filter holds just the number; the name "Terrasse" comes from the Rooms of the
    // presentation.
    f.roomNumber = 3;
    f.courseCalledOnly = true;
    const auto specs = filterButtons(FilterState(f), all);
    const std::vector<std::pair<QString, bool>> expected{
        {QStringLiteral("Artikel: Schnitzel"), true}, {QStringLiteral("Bediener 7"), true},
        {QStringLiteral("Tisch 12,5"), true},         {QStringLiteral("Raum: Terrasse"), true},
        {QStringLiteral("Tischgruppe"), false},       {QStringLiteral("Abholung / Lieferung"), false},
        {QStringLiteral("A la carte"), false},        {QStringLiteral("Menübestellung"), false},
        {QStringLiteral("Gangabruf"), true},          {QStringLiteral("Busbon"), false}};
    // Both lists are read by the same index below, so a different length has to end the test here.
    ASSERT_EQ(specs.size(), expected.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        EXPECT_EQ(specs[i].label, expected[i].first) << i;
        EXPECT_EQ(specs[i].active, expected[i].second) << i;
    }
}

TEST(ArticleGroupColorTest, FixedColoursAndWhiteForTheRest)
{
    EXPECT_EQ(articleGroupColor(1), QColor(0xEF, 0xEF, 0x37));
    EXPECT_EQ(articleGroupColor(6), QColor(0xFF, 0x70, 0x70));
    EXPECT_EQ(articleGroupColor(9), QColor(0xFF, 0x69, 0xB4));
    // 0 and 10 lie just beside the lowest and highest group checked above, and none of these
    // values may run past a colour table.
    for (std::int64_t group : {0, 10, -1, 1000000}) {
        EXPECT_EQ(articleGroupColor(group), QColor(Qt::white)) << group;
    }
    // A size of 0 or below is not usable and falls back to 16, while a positive one is taken as
    // given.
    EXPECT_EQ(cumulativeFontSize(presentationOf({{"CumulativeListFontSize", 0}})), 16);
    EXPECT_EQ(cumulativeFontSize(presentationOf({{"CumulativeListFontSize", -3}})), 16);
    EXPECT_EQ(cumulativeFontSize(presentationOf({{"CumulativeListFontSize", 24}})), 24);
}

// Googletest builds a new fixture object for each test, so the memo starts empty and its counter
// is not carried over between tests.
class CumulativeListMemoTest : public ::testing::Test {
protected:
    static std::vector<Bon> bons()
    {
        // The two bons must end up as two list entries, hence the separate article number 200. A
        // selected quantity of 0.5 is enough for anySelected to be true.
        return {makeBon({{"Id", "a"}}, {{{"Id", "a1"}, {"Quantity", 2}, {"SelectedQuantity", 0.5}}}),
                makeBon({{"Id", "b"}}, {{{"Id", "b1"}, {"ArticleNumber", 200}, {"Description", "Suppe"}}})};
    }
    // Each call builds its bons afresh, so two boards are equal in content but do not share a
    // list. The memo test relies on this.
    static BoardData board(const Presentation &presentation = Presentation::defaults())
    {
        return BoardData(bons(), presentation, Overview(), std::nullopt, std::nullopt, std::nullopt, false, 7, 1);
    }
    // The same bons with a new overview, as an overview poll publishes them.
    static BoardData polled(const BoardData &from)
    {
        Overview::Data o;
        o.averageMenuItemPreparationSeconds = 42;
        // The remaining header values are copied from the given board, so the overview is the one
        // thing in it that differs.
        auto header = std::make_shared<const BoardHeader>(from.presentation(), Overview(o), from.cursor(),
                                                          from.workstationName(), from.cashDate(),
                                                          from.sideDishesSeparate(), from.workstationId());
        // Bons and bonsRevision are handed on as they were and just the board's own revision goes
        // up. Nothing that the list is computed from has changed.
        return BoardData(from.bons(), header, from.revision() + 1, from.bonsRevision());
    }

    CumulativeListMemo memo;
};

TEST_F(CumulativeListMemoTest, ComputesOnlyWhenBonsPresentationOrViewStateChange)
{
    const BoardData first = board();
    const UiState state;
    const auto result = memo.get(first, state);
    ASSERT_EQ(result.entries->size(), 2u);
    EXPECT_TRUE(result.anySelected);
    // The counter is the real evidence in this test, since an equal list could also come from
    // computing it again.
    EXPECT_EQ(memo.computations(), 1);

    EXPECT_EQ(memo.get(first, state).entries, result.entries);
    EXPECT_EQ(memo.get(polled(first), state).entries, result.entries);
    EXPECT_EQ(memo.computations(), 1) << "a tick or an overview poll reuses the list";

    UiState::Changes sorted;
    sorted.cumulativeSort = CumulativeSort::descriptionDesc;
    const UiState sortedState = state.copyWith(sorted);
    const auto resorted = memo.get(first, sortedState);
    EXPECT_EQ(memo.computations(), 2);
    // Sorted by description downwards, "Suppe" has to lead, which shows that the new order reached
    // the list and not just the counter.
    EXPECT_EQ(resorted.entries->front().key().description(), QStringLiteral("Suppe"));

    UiState::Changes filtered;
    filtered.filters = FilterState().toggleQuick(QStringLiteral("bus"));
    // The result is dropped because only the count matters. The sort order is kept, so the filter
    // is the single change from the call before.
    memo.get(first, sortedState.copyWith(filtered));
    EXPECT_EQ(memo.computations(), 3);

    // Other bons (another list) and another presentation are computed anew.
    memo.get(board(), sortedState.copyWith(filtered));
    // The view state is the same as in the third call, so the extra computation can only come from
    // the new board, although its bons have the same content.
    EXPECT_EQ(memo.computations(), 4);
}

TEST_F(CumulativeListMemoTest, AKitchenPassIgnoresTheFilters)
{
    UiState::Changes filtered;
    filtered.filters = FilterState().toggleQuick(QStringLiteral("bus"));
    const UiState state = UiState().copyWith(filtered);
    // Both calls use the same memo and state. If a changed presentation went unnoticed, the next
    // line would get this empty list back instead of two entries.
    EXPECT_TRUE(memo.get(board(), state).entries->empty()) << "no bon is a bus bon";
    EXPECT_EQ(memo.get(board(presentationOf({{"IsKitchenPass", true}})), state).entries->size(), 2u);
    // With no entries there is nothing selected, so an empty list is a valid argument and gives
    // false.
    EXPECT_FALSE(anySelected({}));
}

} // namespace
} // namespace orvento
