/*
 * Checks how a line record and a presentation record become the finished tile: its texts, colours,
 * badges, buttons and reactions to taps. The tests go through modelOf, which fills a
 * LineTileInputs from JSON, lets an optional tweak change it and passes it to LineTileModel::of
 * with a theme made from the presentation. They then read fields of the returned model, so nothing
 * is painted. The clock is fixed, which makes the timer texts exact.
 */
#include "presentation/view/line_tile_model.h"

#include "presentation/view/chrome_values.h"

#include "domain/record_builder.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvento {
namespace {

using test::makeLine;
using test::presentationOf;

// Timer texts are measured against this instant, so a course called at 11:50:00Z reads 00:10:00
// further down. Moving it changes those expectations.
const DateTime kNow = DateTime::utc(2026, 12, 19, 12, 0, 0);

// The flags are set by position and are all booleans, so a member inserted or reordered in
// LineTileActions would shift them without a compile error. Tests that need toggleCombo or
// toggleCollapse switch them on in their tweak.
LineTileActions allActions()
{
    return LineTileActions{true, true, true, true, true, false, false};
}

// Both JSON arguments name just the keys a test cares about. The tweak is for inputs that are not
// part of the line record, such as courseCallFill, timedOut or the actions.
LineTileModel modelOf(const Json &line, const Json &presentation = Json::object(),
                      const std::function<void(LineTileInputs &)> &tweak = {})
{
    LineTileInputs in;
    in.line = makeLine(line);
    in.now = kNow;
    in.actions = allActions();
    // Calling an empty std::function throws, and the default argument is an empty one. The tweak
    // runs after the defaults are set so that it can override them.
    if (tweak) {
        tweak(in);
    }
    // The inputs hold no presentation of their own here, so settings such as ShowPrices and
    // LineHeight reach the model through the theme.
    return LineTileModel::of(in, OrventoTheme::fromPresentation(presentationOf(presentation)));
}

struct BadgeTextCase {
    double quantity;
    double selected;
    QString text;
};

TEST(LineTileModelTest, BadgeShowsSelectedOfQuantityOnlyWhilePartlySelected)
{
    // Signs are dropped, so -1 of -2 reads "1/2". A full selection (3 of 3) and one above the
    // quantity (5 of 2) both fall back to the bare quantity, and 1e15 is written out in digits,
    // not with an exponent.
    const BadgeTextCase cases[] = {
        {3, 2, "2/3"}, {3, 3, "3"}, {-2, -1, "1/2"}, {3, 0, "3"}, {2, 5, "2"}, {1e15, 0, "1000000000000000"},
    };
    for (const auto &c : cases) {
        const auto m = modelOf({{"Quantity", c.quantity}, {"SelectedQuantity", c.selected}});
        // The badge is optional and is dereferenced next, so a missing one has to end the test
        // here.
        ASSERT_TRUE(m.badge) << c.quantity;
        EXPECT_EQ(m.badge->text, c.text) << c.quantity << " / " << c.selected;
        EXPECT_FALSE(m.badge->selected) << "only a header passes selected";
    }
}

TEST(LineTileModelTest, BadgeLabelNamesQuantityAndSelection)
{
    // The selected part of the label appears with a selection and is left out without one, as the
    // second check shows.
    EXPECT_EQ(modelOf({{"Quantity", 3}, {"SelectedQuantity", 2}}).badge->semanticLabel,
              "Artikelauswahl ändern · Menge 3 · Markiert 2");
    EXPECT_EQ(modelOf({{"Quantity", 3}}).badge->semanticLabel, "Artikelauswahl ändern · Menge 3");
}

TEST(LineTileModelTest, InfoLineShowsNoQuantityPriceOrButtonAndIgnoresTaps)
{
    // ShowPrices is on and the line has a price, so a missing price comes from the line being an
    // info line and not from the setting.
    const auto m = modelOf({{"ArticleNumber", 9999}, {"Course", 0}, {"Price", 4.5}}, {{"ShowPrices", true}});
    EXPECT_TRUE(m.infoLine);
    EXPECT_FALSE(m.badge);
    EXPECT_FALSE(m.plainQuantity);
    EXPECT_FALSE(m.price);
    EXPECT_FALSE(m.completeButton);
    EXPECT_EQ(m.rowTap, LineTileModel::RowTap::none);
    EXPECT_FALSE(m.rowLongPress);
}

// The expected colours are functions of the theme's colours because each row can bring its own
// presentation. Rows that expect a fixed colour ignore the argument. The name is printed when a
// row fails.
struct ColourCase {
    const char *name;
    Json line;
    Json presentation;
    bool fill;
    bool timedOut;
    std::function<QColor(const OrventoColors &)> background;
    std::function<QColor(const OrventoColors &)> foreground;
};

TEST(LineTileModelTest, ColoursFollowTheFirstConditionThatHolds)
{
    // The colour is captured by value, so the returned function stays usable after this call has
    // ended. The surface colour is supplied later, when the function is called.
    const auto tinted = [](QColor c) {
        return [c](const OrventoColors &colors) { return chrome::sideDishBackground(c, colors.surface()); };
    };
    const Json pinkOn = {{"HighlightCoursesTwoAndThreePink", true}};
    // Several rows set more than one condition to pin down the precedence: selection beats the
    // fill and the timeout, the fill beats the timeout, and pink beats the timeout too. Finished
    // lines and unknown statuses skip all of these and take the plain line colours. Line colours
    // may be short and lack the hash, so "FFF" is white, while five digits as in "#12345" are
    // rejected and the theme colour is used.
    const ColourCase cases[] = {
        {"selected", {{"SelectedQuantity", 1}}, Json::object(), true, true,
         [](auto &c) { return c.selectedBackground(); }, [](auto &c) { return c.selectedForeground(); }},
        {"filled", Json::object(), pinkOn, true, true, [](auto &c) { return c.courseCallBackground(); },
         [](auto &c) { return c.courseCallForeground(); }},
        {"pink course 2", {{"Course", 2}}, pinkOn, false, false, [](auto &) { return QColor(0xFFFFB6C1); },
         [](auto &) { return QColor(Qt::black); }},
        {"pink stays when timed out", {{"Course", 3}}, pinkOn, false, true,
         [](auto &) { return QColor(0xFFFFB6C1); }, [](auto &) { return QColor(Qt::black); }},
        {"course 4 not pink", {{"Course", 4}}, pinkOn, false, false, [](auto &c) { return c.lineBackground(); },
         [](auto &c) { return c.lineForeground(); }},
        {"timed out", Json::object(), Json::object(), false, true, [](auto &c) { return c.timeoutBackground(); },
         [](auto &c) { return c.timeoutForeground(); }},
        {"line colours", {{"Background", "#102030"}, {"Foreground", "FFF"}}, Json::object(), false, false,
         [](auto &) { return QColor(0xFF102030); }, [](auto &) { return QColor(0xFFFFFFFF); }},
        {"invalid line colours fall back", {{"Background", "0xZZ"}, {"Foreground", "#12345"}}, Json::object(),
         false, false, [](auto &c) { return c.lineBackground(); }, [](auto &c) { return c.lineForeground(); }},
        {"finished line ignores selection and fill", {{"Status", "fertig"}, {"SelectedQuantity", 1}},
         Json::object(), true, true, [](auto &c) { return c.lineBackground(); },
         [](auto &c) { return c.lineForeground(); }},
        {"unknown status takes the last row", {{"Status", "gekocht"}}, pinkOn, true, true,
         [](auto &c) { return c.lineBackground(); }, [](auto &c) { return c.lineForeground(); }},
        {"filled side dish stays untinted", {{"IsSideDish", true}}, Json::object(), true, false,
         [](auto &c) { return c.courseCallBackground(); }, [](auto &c) { return c.courseCallForeground(); }},
    };
    // The side dish check after the loop uses an empty presentation, so its expectation relies on
    // that giving the same colours as the default theme.
    const OrventoColors defaults = OrventoTheme().colors();
    for (const auto &c : cases) {
        const auto m = modelOf(c.line, c.presentation, [&](LineTileInputs &in) {
            in.courseCallFill = c.fill;
            in.timedOut = c.timedOut;
        });
        // Built from the same presentation that modelOf received, so a setting that alters theme
        // colours alters the expectation along with the result.
        const OrventoColors colors = OrventoTheme::fromPresentation(presentationOf(c.presentation)).colors();
        EXPECT_EQ(m.background, c.background(colors)) << c.name;
        EXPECT_EQ(m.foreground, c.foreground(colors)) << c.name;
        // QColor stores its channels as rounded integers, so the alpha is checked against a band
        // around 0.12 instead of for equality.
        EXPECT_EQ(m.bottomBorder.alphaF() > 0.11 && m.bottomBorder.alphaF() < 0.13, true) << c.name;
    }
    // A selected side dish takes the selected colours tinted, with its ink.
    const auto dish = modelOf({{"IsSideDish", true}, {"SelectedQuantity", 1}}, Json::object(),
                              [](LineTileInputs &in) { in.courseCallFill = true; });
    EXPECT_EQ(dish.background, tinted(defaults.selectedBackground())(defaults));
    // The ink is worked out from the tinted background, not taken from the theme's selected
    // foreground as for an ordinary line.
    EXPECT_EQ(dish.foreground, chrome::inkFor(dish.background));
    // The expected background comes from the same tint helper, so a helper that returned its input
    // would pass the comparison above. This check rules that out.
    EXPECT_NE(dish.background, defaults.selectedBackground());
}

TEST(LineTileModelTest, TextSizeWeightAndStrike)
{
    // A size of zero or below counts as not set and gives the default, 14 for ordinary lines and
    // 12 for combo lines. Positive sizes are kept, even one below the default such as 9.
    EXPECT_EQ(modelOf(Json::object(), {{"FontSize", 0}}).textStyle.size(), 14.0);
    EXPECT_EQ(modelOf(Json::object(), {{"FontSize", 20}}).textStyle.size(), 20.0);
    EXPECT_EQ(modelOf({{"IsCombo", true}}, {{"ComboLineFontSize", -1}}).textStyle.size(), 12.0);
    EXPECT_EQ(modelOf({{"IsCombo", true}}, {{"ComboLineFontSize", 9}}).textStyle.size(), 9.0);
    EXPECT_EQ(modelOf(Json::object()).textStyle.weight(), 400);
    EXPECT_EQ(modelOf(Json::object(), {{"FontBold", true}}).textStyle.weight(), 700);
    // A course header is bold without FontBold being set.
    EXPECT_EQ(modelOf({{"IsCourseHeader", true}}).textStyle.weight(), 700);

    const auto done = modelOf({{"Status", "fertig"}});
    ASSERT_TRUE(done.textStyle.strikeThrough());
    EXPECT_EQ(done.textStyle.strikeThrough()->thickness, 2.5);
    // The strike takes the text colour, so it follows whichever colour rule applied to the line.
    EXPECT_EQ(done.textStyle.strikeThrough()->color, done.foreground);
    EXPECT_TRUE(modelOf({{"Status", "storno"}}).textStyle.strikeThrough());
    EXPECT_FALSE(modelOf(Json::object()).textStyle.strikeThrough());
    EXPECT_FALSE(modelOf({{"Status", "???"}}).textStyle.strikeThrough());
}

TEST(LineTileModelTest, ComboLineIsBracketedItalicWithPlainQuantityAndSlot)
{
    // A combo line cannot be selected by itself, so its quantity moves from the badge to plain
    // text and the complete button goes away.
    const auto m = modelOf({{"IsCombo", true}, {"Description", "Pommes"}, {"Quantity", 2}});
    EXPECT_EQ(m.description, "[ Pommes ]");
    EXPECT_TRUE(m.textStyle.italic());
    EXPECT_FALSE(m.badge);
    // An empty optional is unequal to any value, so this also checks that a quantity is present.
    EXPECT_EQ(m.plainQuantity, "2");
    EXPECT_FALSE(m.completeButton);
    EXPECT_TRUE(m.comboSlot);
    EXPECT_FALSE(m.interactive);

    // With toggleCombo available this line has the button itself, where the combo line above has
    // just the slot.
    const auto header = modelOf({{"Description", "Menü"}}, Json::object(),
                                [](LineTileInputs &in) { in.actions.toggleCombo = true; });
    ASSERT_TRUE(header.comboButton);
    EXPECT_EQ(header.comboButton->icon, Icons::expand_less);
    EXPECT_FALSE(header.comboSlot);
}

TEST(LineTileModelTest, GivenDescriptionReplacesTheLinesButMarkupStaysText)
{
    // The tags must come through character for character, so the view has to draw the description
    // as plain text.
    EXPECT_EQ(modelOf({{"Description", "<b>x</b>"}}).description, "<b>x</b>");
    EXPECT_EQ(modelOf({{"Description", "A"}}, Json::object(),
                      [](LineTileInputs &in) { in.description = QStringLiteral("B"); })
                  .description,
              "B");
}

TEST(LineTileModelTest, KitchenPassReactsToNothingAndShowsCompleteOnlyWhileSelected)
{
    const Json pass = {{"IsKitchenPass", true}};
    // The actions granted by allActions are still in the inputs, so it is the kitchen pass setting
    // that switches off taps and swipes.
    const auto open = modelOf(Json::object(), pass);
    EXPECT_FALSE(open.interactive);
    EXPECT_FALSE(open.badge->reactsToTap);
    EXPECT_FALSE(open.badge->reactsToSwipe);
    EXPECT_EQ(open.rowTap, LineTileModel::RowTap::none);
    EXPECT_FALSE(open.completeButton);
    EXPECT_TRUE(modelOf({{"SelectedQuantity", 1}}, pass).completeButton);
    // For a finished line the button no longer completes anything but hides the article, and it
    // appears without a selection.
    const auto done = modelOf({{"Status", "fertig"}}, pass);
    ASSERT_TRUE(done.completeButton);
    EXPECT_EQ(done.completeButton->icon, Icons::visibility_off_outlined);
    EXPECT_EQ(done.completeButton->label, "Artikel ausblenden");
}

TEST(LineTileModelTest, HeaderBadgeTimersAndButtons)
{
    const Json timers = {{"ShowCourseCompletionTimer", true}, {"ShowCourseCallTimer", true}};
    const Json header = {{"IsCourseHeader", true}, {"Course", 2}, {"IsCourseCalled", true},
                         {"CourseCalledAt", "2026-12-19T11:50:00Z"}};

    // Called at 11:50 with the clock at 12:00, the course shows a running time of ten minutes. The
    // row tap is routed to the badge, so tapping anywhere on the header acts on the whole course.
    const auto called = modelOf(header, timers, [](LineTileInputs &in) { in.actions.toggleCollapse = true; });
    ASSERT_TRUE(called.badge);
    EXPECT_EQ(called.badge->text, "ALLE");
    EXPECT_EQ(called.badge->fontSize, 11.0);
    EXPECT_EQ(called.badge->letterSpacing, 0.8);
    EXPECT_FALSE(called.badge->selected);
    EXPECT_EQ(called.badge->semanticLabel, "Alle Artikel im Gang markieren");
    ASSERT_TRUE(called.callBadge);
    EXPECT_EQ(called.callBadge->timeText, QString("00:10:00"));
    EXPECT_EQ(called.rowTap, LineTileModel::RowTap::badgeTap);
    ASSERT_TRUE(called.collapseButton);
    EXPECT_EQ(called.collapseButton->width, 44.0);
    ASSERT_TRUE(called.completeButton);
    EXPECT_EQ(called.completeButton->size, 34.0);
    EXPECT_EQ(called.completeButton->slotWidth, 34.0);
    EXPECT_EQ(called.completeButton->label, "Gang fertig");

    // The tweak swaps the line that was already built for a copy holding a selection of 2.0. The
    // label then offers to undo the marking.
    const auto selected = modelOf(header, timers, [](LineTileInputs &in) {
        in.line = in.line.copyWith(2.0);
    });
    EXPECT_TRUE(selected.badge->selected);
    EXPECT_EQ(selected.badge->semanticLabel, "Markierung für den ganzen Gang aufheben");

    // A copy, because the unfinished header is needed again in the last check of this test.
    Json finished = header;
    finished["Status"] = "fertig";
    finished["CompletedAt"] = "2026-12-19T11:55:00Z";
    const auto done = modelOf(finished, timers);
    ASSERT_TRUE(done.completionBadge);
    EXPECT_TRUE(done.completionBadge->startsWith("Fertig: "));
    // Measured from the call at 11:50 to the completion at 11:55. Using the clock instead would
    // give ten minutes.
    EXPECT_EQ(*done.completionBadge, "Fertig: 00:05:00");
    EXPECT_FALSE(done.callBadge);

    // Without the completion timer the call badge runs up to the completion.
    const auto doneNoTimer = modelOf(finished, {{"ShowCourseCallTimer", true}});
    ASSERT_TRUE(doneNoTimer.callBadge);
    EXPECT_EQ(doneNoTimer.callBadge->timeText, QString("00:05:00"));
    // With both timers off the call badge stays but carries no time.
    EXPECT_FALSE(modelOf(header).callBadge->timeText);
}

struct CompleteSizeCase {
    int lineHeight;
    double size;
    std::optional<double> iconSize;
    double slot;
};

TEST(LineTileModelTest, CompleteButtonFollowsTheLineHeight)
{
    // The sizes fit the line height minus 4 with a cap of 34: 25 gives 21, 30 gives 26, and 50
    // gives 34 instead of 46. The icon sizes fit 0.62 of the button with a floor of 14, as 0.62 ×
    // 21 is just 13.02. At the full 34 no icon size is set. The slot stays at 30 even where the
    // button is smaller.
    const CompleteSizeCase cases[] = {{25, 21, 14, 30}, {50, 34, std::nullopt, 34}, {30, 26, 0.62 * 26, 30}};
    for (const auto &c : cases) {
        const auto m = modelOf(Json::object(), {{"LineHeight", c.lineHeight}});
        ASSERT_TRUE(m.completeButton) << c.lineHeight;
        EXPECT_EQ(m.completeButton->size, c.size) << c.lineHeight;
        // This comparison is exact, which is why the table spells out the product 0.62 * 26
        // instead of a rounded decimal.
        EXPECT_EQ(m.completeButton->iconSize, c.iconSize) << c.lineHeight;
        EXPECT_EQ(m.completeButton->slotWidth, c.slot) << c.lineHeight;
        EXPECT_EQ(m.completeButton->label, "Artikel fertig");
        EXPECT_EQ(m.rowHeight, c.lineHeight);
    }
}

TEST(LineTileModelTest, PreparationMarkerAndSideDishes)
{
    const Json marker = {{"ShowPreparationMarker", true}};
    const auto idle = modelOf(Json::object(), marker);
    ASSERT_TRUE(idle.preparationMarker);
    EXPECT_EQ(idle.preparationMarker->text, "*");
    const auto busy = modelOf({{"IsInPreparation", true}}, marker);
    EXPECT_EQ(busy.preparationMarker->text, "!");
    EXPECT_EQ(busy.preparationMarker->decoration->fill, QColor(0xFFFF1919));
    // A side dish in preparation gets a paler red than a main line, and it is indented.
    const auto dish = modelOf({{"IsInPreparation", true}, {"IsSideDish", true}}, marker,
                              [](LineTileInputs &in) { in.sideDishesSeparate = true; });
    EXPECT_EQ(dish.preparationMarker->decoration->fill, QColor(0xFFFF7070));
    EXPECT_EQ(dish.indent, 16.0);
    // The marker is dropped for a line with a graphical side dish even though the setting is on.
    EXPECT_FALSE(modelOf({{"HasGraphicalSideDish", true}}, marker).preparationMarker);

    // A side dish is selectable only when side dishes are separate.
    const auto joined = modelOf({{"IsSideDish", true}});
    EXPECT_FALSE(joined.selectable);
    EXPECT_FALSE(joined.badge);
    // The line gives no quantity, so the 1 is the default. It appears as plain text because there
    // is no badge to hold it.
    EXPECT_EQ(joined.plainQuantity, "1");
    EXPECT_FALSE(joined.completeButton);
}

TEST(LineTileModelTest, InfoButtonNeedsNonBlankInfo)
{
    EXPECT_FALSE(modelOf({{"InfoText", "  \t\n "}}).infoButton);
    // Surrounding blanks and line breaks are cut from the info text, and the description serves as
    // its title.
    const auto m = modelOf({{"InfoText", "  ohne Nüsse \n"}, {"Description", "Kuchen"}});
    EXPECT_TRUE(m.infoButton);
    EXPECT_EQ(m.infoText, "ohne Nüsse");
    EXPECT_EQ(m.infoTitle, "Kuchen");
}

TEST(LineTileModelTest, EqualWhenNothingVisibleChanged)
{
    const Json line = {{"Quantity", 2}};
    const auto a = modelOf(line, Json::object(), [](LineTileInputs &in) { in.now = kNow; });
    // One second later nothing on this tile differs, because it shows no running timer. If the
    // clock itself became part of the model, tiles would compare unequal on every tick.
    const auto b = modelOf(line, Json::object(), [](LineTileInputs &in) { in.now = kNow.addSecs(1); });
    EXPECT_EQ(a, b);
    // Guards against an equality that holds for everything.
    EXPECT_NE(a, modelOf({{"Quantity", 3}}));
}

} // namespace
} // namespace orvento
