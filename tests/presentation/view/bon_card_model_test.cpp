/*
 * Checks how a bon, the card inputs, a presentation and a moment become the model a card is drawn
 * from. The tests build a bon from a few JSON fields, pass it mostly through modelOf and compare
 * the header, the band, the details or the line list with expected values. The line list is
 * nested, so shapeOf flattens it to a short string for comparing structure, while tileOf picks out
 * single tiles for their flags. The moment is passed in, which keeps ages, countdowns and blinking
 * repeatable. The tests share no mutable state, so their order does not matter.
 */
#include "presentation/view/bon_card_model.h"

#include "domain/record_builder.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvento {
namespace {

using test::makeBon;
using test::presentationOf;
using test::wall;

// The default moment of modelOf. Expected ages and countdowns are worked out from this noon, so
// moving it means recalculating them: a pickup at 12:30 gives 00:30:00, a creation at 11:58:30
// gives an age of 00:01:30.
const DateTime kNow = DateTime::local(2026, 12, 19, 12, 0, 0);

// Builds content and model anew on each call, starting from default inputs that tweak may change.
// Tests that need one content shared by several moments call BonCardModel::of with a content
// themselves.
BonCardModel modelOf(const Bon &bon, const Json &presentation = Json::object(),
                     const std::function<void(BonCardInputs &)> &tweak = {}, BonCardMoment moment = {kNow})
{
    BonCardInputs in;
    // The tables write {} for rows without a tweak, which makes an empty std::function. Calling
    // that would throw std::bad_function_call, hence the test before the call.
    if (tweak) {
        tweak(in);
    }
    // The theme is a temporary, and callers often pass a temporary bon too. Both are gone when the
    // returned model is read, so the model can only work with what it has copied or shares
    // ownership of.
    return BonCardModel::of(bon, in, moment, OrventoTheme::fromPresentation(presentationOf(presentation)));
}

// The line list in short: a tile as its key, a frame in brackets (a "^"
// when it follows another frame), a variant box as key{variant | variant}
// with each variant's tile descriptions.
QString shapeOf(const std::vector<BonCardEntry> &entries);

// Recurses together with the list overload, which is why that one is declared first: a frame hands
// its children to the list, and the list comes back here for each child. Keys show for tiles and
// variant boxes, but the tiles inside a variant show their descriptions, because the titles given
// to variants are what the tests look at.
QString shapeOf(const BonCardEntry &e)
{
    switch (e.kind) {
    case BonCardEntry::Kind::tile:
        return e.key;
    case BonCardEntry::Kind::frame:
        // The caret goes inside the bracket, ahead of the first child, so two neighbouring frames
        // read "[h1 a] [^h2 b]".
        return QStringLiteral("[") + (e.followsFrame ? QStringLiteral("^") : QString()) + shapeOf(e.children) +
               QStringLiteral("]");
    // The braces give the case its own scope, needed because it declares a local variable. Tiles
    // of one variant are joined by a comma and variants by a bar: one tile, then two, reads
    // "{Pommes | Variante 2,Salat}".
    case BonCardEntry::Kind::variants: {
        QStringList variants;
        for (const auto &tiles : e.variants) {
            QStringList names;
            for (const BonCardTile &t : tiles) {
                names << t.model.description;
            }
            variants << names.join(QLatin1Char(','));
        }
        return e.key + QStringLiteral("{") + variants.join(QStringLiteral(" | ")) + QStringLiteral("}");
    }
    }
    // Reached only by a kind outside the three cases. Leaving out a default label lets compilers
    // that check enum switches point here when a kind is added.
    return {};
}

// The space goes only between entries, so an empty list gives an empty string. The line list test
// relies on this when it compares an empty shape with isEmpty.
QString shapeOf(const std::vector<BonCardEntry> &entries)
{
    QStringList parts;
    for (const BonCardEntry &e : entries) {
        parts << shapeOf(e);
    }
    return parts.join(QLatin1Char(' '));
}

// Every tile of the list, depth first.
std::vector<const BonCardTile *> tilesOf(const std::vector<BonCardEntry> &entries)
{
    // The result points into the entries passed in and owns nothing. It is valid only while that
    // list lives unchanged, so callers keep the model in a named variable.
    std::vector<const BonCardTile *> out;
    for (const BonCardEntry &e : entries) {
        // Only an entry of kind tile contributes its own tile member. Frames add the tiles of
        // their children and variant boxes those of their variants, so neither shows up as a tile
        // itself.
        if (e.kind == BonCardEntry::Kind::tile) {
            out.push_back(&e.tile);
        }
        // The vector returned by the recursion is temporary, but its pointers lead to tiles stored
        // in the entries and stay valid after it is gone.
        for (const BonCardTile *t : tilesOf(e.children)) {
            out.push_back(t);
        }
        for (const auto &tiles : e.variants) {
            for (const BonCardTile &t : tiles) {
                out.push_back(&t);
            }
        }
    }
    return out;
}

// Returns the first match in depth-first order, or null when no tile has the key. Tests can thus
// assert that a tile exists before reading its flags. The pointer is tied to the lifetime of the
// model.
const BonCardTile *tileOf(const BonCardModel &m, const QString &key)
{
    for (const BonCardTile *t : tilesOf(m.entries)) {
        if (t->key == key) {
            return t;
        }
    }
    return nullptr;
}

// --- header colour

struct ColourCase {
    // Printed with a failed expectation, since the loop runs through all rows and the colours
    // alone would not tell which rule broke.
    const char *name;
    bool restore;
    bool highlighted;
    bool specialSender;
    std::int64_t step; // 550 ms steps since the epoch
    QColor expected;
};

TEST(BonCardModelTest, HeaderColourTakesTheFirstRuleThatApplies)
{
    // The default colours serve as the expectation for both calls below, so this also holds the
    // theme modelOf builds from an empty presentation to the same defaults.
    const OrventoColors colors;
    // The rows follow the order of precedence: restore beats everything, then a highlighted bon
    // alternates between a lit and a dark step, with green replacing the usual highlight for a
    // special sender. Without a highlight the special sender changes nothing.
    const ColourCase cases[] = {
        {"restore wins over the blink", true, true, false, 10, QColor(0xFFFF1919)},
        {"restore alone", true, false, false, 11, QColor(0xFFFF1919)},
        {"blink lit in an even step", false, true, false, 10, colors.newBonHighlightBackground()},
        {"blink dark in an odd step", false, true, false, 11, colors.headerBackground()},
        {"special sender blinks green", false, true, true, 12, QColor(0xFF19A053)},
        {"special sender dark step", false, true, true, 13, colors.headerBackground()},
        {"not highlighted", false, false, true, 12, colors.headerBackground()},
        {"before 1970, even step", false, true, false, -2, colors.newBonHighlightBackground()},
        {"before 1970, odd step", false, true, false, -1, colors.headerBackground()},
    };
    for (const ColourCase &c : cases) {
        const Bon bon = makeBon({{"IsSpecialSender", c.specialSender}});
        // Adding 300 ms lands inside the step, away from its edges: step 10 becomes 5800 ms, and
        // 5800 / 550 rounds down to 10. Before 1970 the rounding direction matters: step -1
        // becomes -250 ms, which must round down to -1 and be dark, whereas cutting towards zero
        // would give 0 and light it.
        const BonCardMoment moment{DateTime::fromEpochMillis(c.step * 550 + 300), c.highlighted, c.restore};
        // Comparing rgba values leaves out the colour spec, which QColor's own equality also takes
        // into account.
        EXPECT_EQ(bonHeaderColor(bon, moment, colors).rgba(), c.expected.rgba()) << c.name;
        EXPECT_EQ(modelOf(bon, {}, {}, moment).headerColor.rgba(), c.expected.rgba()) << c.name;
    }
}

// --- titles, marks, buttons

TEST(BonCardModelTest, TitleNamesTheTableElseTheReorderElseTheNumber)
{
    // A table counts only when it is above zero, and so does a reorder number. The last row falls
    // through both: table -4 and reorder 0 leave number 7. A fractional table is written with a
    // decimal comma.
    const struct {
        Json fields;
        const char *title;
    } cases[] = {
        {{{"TableNumber", 12}, {"Number", 7}}, "T 12"},
        {{{"TableNumber", 12.5}, {"Number", 7}}, "T 12,5"},
        {{{"TableNumber", 0}, {"Number", 7}}, "Bon 7"},
        {{{"TableNumber", 0}, {"Number", 7}, {"ReorderNumber", 12}}, "Bon 12"},
        {{{"TableNumber", 3}, {"Number", 7}, {"ReorderNumber", 12}}, "T 3"},
        {{{"TableNumber", -4}, {"Number", 7}, {"ReorderNumber", 0}}, "Bon 7"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(modelOf(makeBon(c.fields)).header().title, c.title) << c.fields.dump();
    }
}

TEST(BonCardModelTest, MarksFollowDeferredArchivAndVip)
{
    // The bon without fields is the baseline: the marks must come from the flags and not from
    // defaults of makeBon.
    const BonCardHeader none = modelOf(makeBon({})).header();
    EXPECT_FALSE(none.hasMarks());
    const BonCardHeader all =
        modelOf(makeBon({{"IsDeferred", true}, {"IsArchiv", true}, {"IsVip", true}})).header();
    EXPECT_TRUE(all.deferred && all.archiv && all.vip);
    // One flag is enough for hasMarks; the case with all three could not show that.
    EXPECT_TRUE(modelOf(makeBon({{"IsVip", true}})).header().hasMarks());
}

TEST(BonCardModelTest, KitchenPassDropsTheMenuAndWithoutPrintAndWaitsForASelection)
{
    const Json show{{"ShowCompleteWithoutPrintButton", true}};
    // The button setting stays on here, so its absence in the loop below is due to the kitchen
    // pass and not to a missing setting.
    const Json pass{{"ShowCompleteWithoutPrintButton", true}, {"IsKitchenPass", true}};
    const Bon plain = makeBon({}, {{{"Id", "a"}}});
    // The line of this bon is not selected, yet completing is enabled. Away from the kitchen pass
    // no selection is needed.
    const BonCardHeader desk = modelOf(plain, show).header();
    EXPECT_TRUE(desk.completeWithoutPrintButton);
    EXPECT_TRUE(desk.bonMenuButton);
    EXPECT_TRUE(desk.completeEnabled);
    EXPECT_FALSE(modelOf(plain).header().completeWithoutPrintButton);

    // Completing at the pass needs at least one line with a selected quantity other than zero that
    // is no combo line, no course header and not finished. The last three selected rows each break
    // one of these conditions.
    const struct {
        const char *name;
        std::vector<Json> lines;
        bool enabled;
    } cases[] = {
        {"nothing selected", {{{"Id", "a"}}}, false},
        {"a selected open line", {{{"Id", "a"}, {"SelectedQuantity", 1}}}, true},
        {"a negative selection counts", {{{"Id", "a"}, {"SelectedQuantity", -1}}}, true},
        {"a selected combo line", {{{"Id", "a"}, {"SelectedQuantity", 1}, {"IsCombo", true}}}, false},
        {"a selected course header", {{{"Id", "a"}, {"SelectedQuantity", 1}, {"IsCourseHeader", true}}}, false},
        {"a selected finished line", {{{"Id", "a"}, {"SelectedQuantity", 1}, {"Status", "fertig"}}}, false},
        {"no lines", {}, false},
    };
    for (const auto &c : cases) {
        const BonCardHeader h = modelOf(makeBon({}, c.lines), pass).header();
        EXPECT_FALSE(h.bonMenuButton) << c.name;
        EXPECT_FALSE(h.completeWithoutPrintButton) << c.name;
        EXPECT_EQ(h.completeEnabled, c.enabled) << c.name;
    }
}

// --- time and number rows

TEST(BonCardModelTest, AgeAndNumberRow)
{
    // From 11:58:30 to 12:00:00 are 90 seconds, so the age is 00:01:30, while the label keeps only
    // hours and minutes. Sub-index 0 is left out of the number text; sub-index 2 is added after a
    // slash.
    const Bon bon = makeBon({{"Number", 5}, {"SubIndex", 0}, {"CreatedAt", wall(2026, 12, 19, 11, 58, 30)}});
    const BonCardModel m = modelOf(bon);
    EXPECT_EQ(m.header().createdLabel, "11:58");
    EXPECT_EQ(m.age, "00:01:30");
    EXPECT_EQ(m.header().numberText, "#5");
    EXPECT_EQ(modelOf(makeBon({{"Number", 5}, {"SubIndex", 2}})).header().numberText, "#5/2");

    // No creation time: empty texts. A clock before the creation: zero.
    EXPECT_EQ(modelOf(makeBon({})).age, "");
    EXPECT_EQ(modelOf(makeBon({})).header().createdLabel, "");
    EXPECT_EQ(modelOf(makeBon({{"CreatedAt", wall(2026, 12, 19, 13, 0)}})).age, "00:00:00");
}

TEST(BonCardModelTest, OperatorTextOnlyWhenShownAndKnown)
{
    const Json show{{"ShowHeaderOperator", true}};
    // The text is missing only when the number is 0 and the name is empty, or when the setting is
    // off. A blank name is dropped after a number, but a name with other characters keeps its
    // outer spaces, as in "0- Bo ".
    const struct {
        Json fields;
        Json presentation;
        std::optional<QString> text;
    } cases[] = {
        {{{"OperatorNumber", 3}, {"OperatorName", "Anna"}}, show, QStringLiteral("3-Anna")},
        {{{"OperatorNumber", 3}, {"OperatorName", "  "}}, show, QStringLiteral("3")},
        {{{"OperatorNumber", 0}, {"OperatorName", " Bo "}}, show, QStringLiteral("0- Bo ")},
        {{{"OperatorNumber", 0}, {"OperatorName", ""}}, show, std::nullopt},
        {{{"OperatorNumber", 3}, {"OperatorName", "Anna"}}, Json::object(), std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(modelOf(makeBon(c.fields), c.presentation).header().operatorText, c.text) << c.fields.dump();
    }
}

TEST(BonCardModelTest, DrinkBoxByStatus)
{
    const Json show{{"ShowDrinkStatus", true}};
    // Statuses 1 and 2 have their own colour and tooltip. Zero, unknown and negative values share
    // the grey box, so an unexpected number still gives a box.
    const struct {
        int status;
        QRgb fill;
        const char *tooltip;
    } cases[] = {
        {1, 0xFFFF1919, "Getränke noch offen"},
        {2, 0xFF19A053, "Getränke serviert"},
        {0, 0xFF4B5563, "Noch keine Getränke"},
        {7, 0xFF4B5563, "Noch keine Getränke"},
        {-1, 0xFF4B5563, "Noch keine Getränke"},
    };
    for (const auto &c : cases) {
        const auto drink = modelOf(makeBon({{"DrinkStatus", c.status}}), show).header().drink;
        ASSERT_TRUE(drink) << c.status;
        EXPECT_EQ(drink->fill.rgba(), c.fill) << c.status;
        EXPECT_EQ(drink->tooltip, c.tooltip) << c.status;
    }
    // Status 1 gives a red box in the table above, so here the box is missing only because the
    // setting is not on.
    EXPECT_FALSE(modelOf(makeBon({{"DrinkStatus", 1}})).header().drink);
}

TEST(BonCardModelTest, HeaderCallBadgeForALineOfCourseZeroCalledOnItsOwn)
{
    // This line earns the badge. The rows below alter one field or one input at a time, so a
    // failed row names the condition that no longer holds.
    const Json called{{"Id", "a"}, {"Course", 0}, {"IsCourseCalled", true}};
    const struct {
        const char *name;
        Json line;
        std::function<void(BonCardInputs &)> tweak;
        bool badge;
    } cases[] = {
        {"called line of course 0", called, {}, true},
        {"course 1", test::with(called, {{"Course", 1}}), {}, false},
        {"finished", test::with(called, {{"Status", "fertig"}}), {}, false},
        {"side dish", test::with(called, {{"IsSideDish", true}}), {}, false},
        {"combo", test::with(called, {{"IsCombo", true}}), {}, false},
        {"course header", test::with(called, {{"IsCourseHeader", true}}), {}, false},
        {"info line", test::with(called, {{"ArticleNumber", 9999}}), {}, false},
        {"invisible", test::with(called, {{"IsVisible", false}}), {}, false},
        {"outside the article filter", called, [](BonCardInputs &in) { in.articleFilterLineIds = IdSet{"x"}; },
         false},
        {"inside the article filter", called, [](BonCardInputs &in) { in.articleFilterLineIds = IdSet{"a"}; },
         true},
        {"production mode", called, [](BonCardInputs &in) { in.productionMode = true; }, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(modelOf(makeBon({}, {c.line}), {}, c.tweak).header().courseCallBadge, c.badge) << c.name;
    }
}

// --- pickup and delivery band

TEST(BonCardModelTest, BandKindExpiryAndCountdown)
{
    // Eight different colours, so that mixing up pickup with delivery, background with foreground
    // or running with expired cannot go unnoticed: 0xFF333333 can only be the background of an
    // expired pickup.
    const Json colours{{"PickupTimeBackground", "#111111"},        {"PickupTimeForeground", "#222222"},
                       {"PickupTimeExpiredBackground", "#333333"}, {"PickupTimeExpiredForeground", "#444444"},
                       {"DeliveryTimeBackground", "#555555"},      {"DeliveryTimeForeground", "#666666"},
                       {"DeliveryTimeExpiredBackground", "#777777"}, {"DeliveryTimeExpiredForeground", "#888888"}};
    // A band expires at its time, not after it: a pickup at exactly 12:00 is already expired.
    // Immediate orders count as expired and have no countdown, which is an absent value and not
    // 00:00:00. When both times are set, the label follows the delivery but the clock follows the
    // pickup.
    const struct {
        const char *name;
        Json fields;
        Json presentation;
        const char *label;
        bool expired;
        const char *time;
        std::optional<QString> remaining;
        QRgb background;
        QRgb foreground;
    } cases[] = {
        {"pickup ahead", {{"PickupAt", wall(2026, 12, 19, 12, 30)}}, Json::object(), "ABHOLUNG", false, "12:30",
         QStringLiteral("00:30:00"), 0xFFEC6825, 0xFFFFFFFF},
        {"pickup past", {{"PickupAt", wall(2026, 12, 19, 11, 0)}}, Json::object(), "ABHOLUNG", true, "11:00",
         QStringLiteral("00:00:00"), 0xFFFF1919, 0xFFFFFFFF},
        {"pickup exactly now", {{"PickupAt", wall(2026, 12, 19, 12, 0)}}, colours, "ABHOLUNG", true, "12:00",
         QStringLiteral("00:00:00"), 0xFF333333, 0xFF444444},
        {"pickup ahead, server colours", {{"PickupAt", wall(2026, 12, 19, 13, 0)}}, colours, "ABHOLUNG", false,
         "13:00", QStringLiteral("01:00:00"), 0xFF111111, 0xFF222222},
        {"immediate delivery", {{"DeliveryImmediately", true}}, colours, "LIEFERUNG", true, "SOFORT", std::nullopt,
         0xFF777777, 0xFF888888},
        {"immediate delivery, fallbacks", {{"DeliveryImmediately", true}}, Json::object(), "LIEFERUNG", true,
         "SOFORT", std::nullopt, 0xFFFF1919, 0xFFFFFFFF},
        {"delivery ahead", {{"DeliveryAt", wall(2026, 12, 19, 12, 10)}}, colours, "LIEFERUNG", false, "12:10",
         QStringLiteral("00:10:00"), 0xFF555555, 0xFF666666},
        {"pickup time and a delivery time: delivery, pickup's time",
         {{"PickupAt", wall(2026, 12, 19, 12, 20)}, {"DeliveryAt", wall(2026, 12, 19, 12, 40)}}, Json::object(),
         "LIEFERUNG", false, "12:20", QStringLiteral("00:20:00"), 0xFFEC6825, 0xFFFFFFFF},
        {"immediate pickup", {{"PickupImmediately", true}}, Json::object(), "ABHOLUNG", true, "SOFORT",
         std::nullopt, 0xFFFF1919, 0xFFFFFFFF},
        {"year 1", {{"PickupAt", wall(1, 1, 1, 0, 0)}}, Json::object(), "ABHOLUNG", true, "00:00", QStringLiteral("00:00:00"),
         0xFFFF1919, 0xFFFFFFFF},
    };
    for (const auto &c : cases) {
        const BonCardModel m = modelOf(makeBon(c.fields), c.presentation);
        // The band is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(m.band) << c.name;
        // The label is read from the content because it does not depend on the clock. Expiry,
        // countdown and colours are read from the model's own band, which is worked out for each
        // moment.
        EXPECT_EQ(m.content->band->label, c.label) << c.name;
        EXPECT_EQ(m.band->expired, c.expired) << c.name;
        EXPECT_EQ(m.band->timeText, c.time) << c.name;
        EXPECT_EQ(m.band->remaining, c.remaining) << c.name;
        EXPECT_EQ(m.band->background.rgba(), c.background) << c.name;
        EXPECT_EQ(m.band->foreground.rgba(), c.foreground) << c.name;
    }
    EXPECT_FALSE(modelOf(makeBon({})).band);
    // Far ahead: the countdown saturates instead of overflowing.
    const BonCardModel far = modelOf(makeBon({{"PickupAt", wall(9999, 12, 31, 23, 59)}}));
    ASSERT_TRUE(far.band && far.band->remaining);
    EXPECT_FALSE(far.band->expired);
    // The expectation comes from elapsedClock with the start first and the end second, so the band
    // and that function must agree on how a very long span is written.
    EXPECT_EQ(*far.band->remaining, Projections::elapsedClock(kNow, DateTime::local(9999, 12, 31, 23, 59)));
}

TEST(BonCardModelTest, BandFollowsTheClockWithoutANewContent)
{
    // Pickup is ten seconds after kNow. The second model is taken eleven seconds after it, one
    // second past pickup, which flips the expiry and holds the countdown at zero.
    const Bon bon = makeBon({{"PickupAt", wall(2026, 12, 19, 12, 0, 10)}});
    const OrventoTheme theme;
    const auto content = std::make_shared<const BonCardContent>(BonCardContent::of(bon, {}, theme));
    const BonCardModel before = BonCardModel::of(content, {kNow}, theme);
    const BonCardModel after = BonCardModel::of(content, {kNow.addSecs(11)}, theme);
    // Both models hold the same content object: passing time needs a new model but no new content.
    EXPECT_EQ(before.content, after.content);
    EXPECT_FALSE(before.band->expired);
    EXPECT_EQ(before.band->remaining, QStringLiteral("00:00:10"));
    EXPECT_TRUE(after.band->expired);
    EXPECT_EQ(after.band->remaining, QStringLiteral("00:00:00"));
    // Equality has to see the changed band although the content is shared. The check after it
    // shows the other side: a model built again for the same moment is equal, so equality goes by
    // value.
    EXPECT_FALSE(before == after);
    EXPECT_TRUE(before == BonCardModel::of(content, {kNow}, theme));
}

// --- details band

TEST(BonCardModelTest, DetailsBandItemsInOrder)
{
    const Json show{{"ShowTableName", true}, {"ShowGuestName", true}};
    // The expected lists also fix the order of the items. A reorder number of 0 drops the whole
    // suffix, so sub-index 3 in that row is not shown either. Only the table name and the guest
    // name depend on the settings; the other items show without them.
    const struct {
        const char *name;
        Json fields;
        Json presentation;
        QStringList texts;
    } cases[] = {
        {"nothing", Json::object(), show, {}},
        {"all of them",
         {{"TableGroup", "Terrasse"},
          {"TableName", "Fenster"},
          {"GuestName", "Meier"},
          {"PagerNumber", 4},
          {"PickupNumber", "A7"},
          {"IsReorder", true},
          {"ReorderNumber", 12},
          {"ReorderSubIndex", 2},
          {"BusIdentifier", "B-3"}},
         show,
         {"Terrasse", "Fenster", "Meier", "PAGER 4", "ABHOLNR A7", "Nachbestellung zu #12/2", "BUS B-3"}},
        {"names hidden", {{"TableName", "Fenster"}, {"GuestName", "Meier"}}, Json::object(), {}},
        {"blank texts count by length", {{"TableGroup", " "}}, Json::object(), {" "}},
        {"reorder without number", {{"IsReorder", true}, {"ReorderNumber", 0}, {"ReorderSubIndex", 3}},
         Json::object(), {"Nachbestellung"}},
        {"reorder without sub-index", {{"IsReorder", true}, {"ReorderNumber", 5}}, Json::object(),
         {"Nachbestellung zu #5"}},
        {"negative pager", {{"PagerNumber", -2}}, Json::object(), {"PAGER -2"}},
        {"markup stays text", {{"BusIdentifier", "<b>x</b>"}}, Json::object(), {"BUS <b>x</b>"}},
    };
    for (const auto &c : cases) {
        QStringList texts;
        const BonCardModel m = modelOf(makeBon(c.fields), c.presentation);
        for (const DetailsItem &item : m.content->details) {
            texts << item.text;
        }
        EXPECT_EQ(texts, c.texts) << c.name;
    }
}

// --- line list

Json header(const char *id, int course, bool called = false)
{
    // Not called unless asked for, so a frame in an expected shape can be traced to a true in the
    // row's own lines.
    return Json{{"Id", id}, {"IsCourseHeader", true}, {"Course", course}, {"IsCourseCalled", called},
                {"Description", "Gang"}};
}
Json line(const char *id, int course, Json extra = Json::object())
{
    // The extra fields are laid over the id and the course, so a row spells out only what sets its
    // line apart.
    return test::with(Json{{"Id", id}, {"Course", course}}, extra);
}

// The shape uses the notation of shapeOf. An empty tweak leaves the inputs at their defaults.
struct ListCase {
    const char *name;
    std::vector<Json> lines;
    Json presentation;
    std::function<void(BonCardInputs &)> tweak;
    const char *shape;
};

TEST(BonCardModelTest, LineListGroupsAndFramesTheLines)
{
    // In this display mode a called course is marked by the fill flag on its tiles, which the test
    // after this one checks, and no longer by a frame.
    const Json fill{{"CourseCallDisplayMode", 1}};
    // A frame collects neighbouring lines called through the same header, and anything else ends
    // it. With h1 called for course 0, the info line i splits the course into "[h1] i [a]", and
    // the second frame has no caret because i stands between. Repeated ids get a counter, giving
    // the keys a, a#2 and a#3, so each tile can still be told apart.
    const ListCase cases[] = {
        {"plain lines by sort", {line("b", 1, {{"Sort", 20}}), line("a", 1, {{"Sort", 10}})}, {}, {}, "a b"},
        {"an uncalled course has no frame", {header("h1", 1), line("a", 1)}, {}, {}, "h1 a"},
        {"two called courses in a row give two frames",
         {header("h1", 1, true), line("a", 1), header("h2", 2, true), line("b", 2)}, {}, {}, "[h1 a] [^h2 b]"},
        {"called by the header and called on their own: separate frames",
         {line("x", 1, {{"Sort", 5}, {"IsCourseCalled", true}}), header("h1", 1, true), line("a", 1)}, {}, {},
         "[x] [^h1 a]"},
        {"a plain line between frames",
         {header("h1", 1, true), line("a", 1), line("p", 0), header("h2", 2, true)}, {}, {}, "[h1 a] p [h2]"},
        {"fill rows: no frames", {header("h1", 1, true), line("a", 1), header("h2", 2, true), line("b", 2)}, fill,
         {}, "h1 a h2 b"},
        {"the header named by the line wins over the course",
         {header("h1", 1, true), header("h2", 1), line("a", 1, {{"CourseHeaderLineId", "h1"}})}, {}, {},
         "[h1] h2 [a]"},
        {"a line naming itself finds its course's header",
         {header("h1", 1, true), line("a", 1, {{"CourseHeaderLineId", "a"}})}, {}, {}, "[h1 a]"},
        {"a line naming a line that is no header",
         {line("p", 1), header("h1", 1, true), line("a", 1, {{"CourseHeaderLineId", "p"}})}, {}, {}, "p [h1 a]"},
        {"two headers of one course: the last one before the line",
         {header("h1", 1), header("h2", 1, true), line("a", 1)}, {}, {}, "h1 [h2 a]"},
        {"an info line is never framed",
         {header("h1", 0, true), line("i", 0, {{"ArticleNumber", 9999}}), line("a", 0)}, {}, {}, "[h1] i [a]"},
        {"a collapsed course keeps its header row", {header("h1", 1), line("a", 1), line("b", 2)}, {},
         [](BonCardInputs &in) { in.collapsedCourseHeaders = {"h1"}; }, "h1 b"},
        {"a collapsed combo keeps its header",
         {line("c1", 1, {{"IsCombo", true}}), line("c2", 1, {{"IsCombo", true}}), line("c3", 1, {{"IsCombo", true}}),
          line("d", 1)},
         {}, [](BonCardInputs &in) { in.collapsedComboHeaders = {"c1"}; }, "c1 d"},
        {"an article filter keeps its lines", {line("a", 1), line("b", 1)}, {},
         [](BonCardInputs &in) { in.articleFilterLineIds = IdSet{"b"}; }, "b"},
        {"finished lines hidden", {line("a", 1, {{"Status", "fertig"}}), line("b", 1)}, {{"HideFinishedItems", true}},
         {}, "b"},
        {"finished lines shown on request", {line("a", 1, {{"Status", "fertig"}}), line("b", 1)},
         {{"HideFinishedItems", true}},
         [](BonCardInputs &in) { in.showCompleted = true; }, "a b"},
        {"duplicate line ids keep both lines", {line("a", 1), line("a", 1), line("a", 2)}, {}, {}, "a a#2 a#3"},
        {"all lines hidden", {line("a", 1, {{"IsVisible", false}})}, {}, {}, ""},
    };
    for (const ListCase &c : cases) {
        const BonCardModel m = modelOf(makeBon({}, c.lines), c.presentation, c.tweak);
        EXPECT_EQ(shapeOf(m.entries), c.shape) << c.name;
        // Ties isEmpty to the visible list: a bon that has lines but shows none counts as empty,
        // as in the last row.
        EXPECT_EQ(m.isEmpty(), QString(c.shape).isEmpty()) << c.name;
    }
}

TEST(BonCardModelTest, TilesGetTheirFlagsAndActions)
{
    const Json fill{{"CourseCallDisplayMode", 1}};
    // Course 1 is called and course 2 is not. Lines c1 and c2 form a combo with a member, while c9
    // stands alone in its own course, so it has nothing to toggle.
    const Bon bon = makeBon({}, {header("h1", 1, true), line("a", 1), line("b", 2),
                                 line("c1", 3, {{"IsCombo", true}}), line("c2", 3, {{"IsCombo", true}}),
                                 line("c9", 4, {{"IsCombo", true}})});
    const BonCardModel m = modelOf(bon, fill, [](BonCardInputs &in) {
        in.collapsedComboHeaders = {"c9"};
        in.flashGenerations = {{"a", 4}};
    });
    const auto *h1 = tileOf(m, "h1");
    const auto *a = tileOf(m, "a");
    const auto *b = tileOf(m, "b");
    const auto *c1 = tileOf(m, "c1");
    const auto *c2 = tileOf(m, "c2");
    const auto *c9 = tileOf(m, "c9");
    // The pointers lead into m, and all of them are dereferenced below, so a missing tile has to
    // stop the test first.
    ASSERT_TRUE(h1 && a && b && c1 && c2 && c9);
    EXPECT_TRUE(h1->inputs.courseCallFill);
    EXPECT_TRUE(a->inputs.courseCallFill);
    EXPECT_FALSE(b->inputs.courseCallFill);
    EXPECT_EQ(a->flashGeneration, 4);
    // A line without an entry in the flash map gets generation 0.
    EXPECT_EQ(b->flashGeneration, 0);

    // A course header: its collapse button, no long press or swipe.
    EXPECT_EQ(h1->inputs.actions, (LineTileActions{true, false, false, true, true, true, false}));
    // The flags are given by position, so reordering the fields of LineTileActions would silently
    // change what these lists mean. An ordinary line has the long press and the swipe that a
    // header lacks, but not the header's collapse button.
    EXPECT_EQ(a->inputs.actions, (LineTileActions{true, true, true, true, true, false, false}));
    // A combo header with members toggles them; combo lines have no badge
    // tap, long press, complete or preparation.
    EXPECT_EQ(c1->inputs.actions, (LineTileActions{false, false, true, false, false, false, true}));
    // Differs from the combo header c1 only in the last flag: a member cannot toggle the combo it
    // belongs to.
    EXPECT_EQ(c2->inputs.actions, (LineTileActions{false, false, true, false, false, false, false}));
    // A combo without members is no combo header.
    EXPECT_FALSE(c9->inputs.actions.toggleCombo);
    // The collapsed flag follows the set of ids in the inputs, even for a line that is offered no
    // toggle.
    EXPECT_TRUE(c9->inputs.comboCollapsed);
}

TEST(BonCardModelTest, TimedOutLinesFollowTheClock)
{
    const Bon bon = makeBon({{"CreatedAt", wall(2026, 12, 19, 11, 0)}},
                            {line("a", 1, {{"CreatedAt", wall(2026, 12, 19, 11, 0)}})});
    // The line was created at 11:00, so at noon it is 60 minutes old and over the limit of 30. At
    // 11:10 it is 10 minutes old and within it.
    const Json p{{"TimeoutMinutes", 30}};
    const BonCardModel m = modelOf(bon, p);
    const auto *a = tileOf(m, "a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(m.timedOut.contains("a"));
    EXPECT_TRUE(a->inputs.timedOut);
    EXPECT_TRUE(a->model.background == OrventoColors().timeoutBackground());
    // Ten minutes after the creation nothing is overdue yet.
    const BonCardModel early = modelOf(bon, p, {}, {DateTime::local(2026, 12, 19, 11, 10)});
    EXPECT_FALSE(tileOf(early, "a")->inputs.timedOut);
    EXPECT_EQ(a->inputs.now, kNow);
    // The model must give the same set as the projection for the same bon, settings and moment, so
    // the two cannot drift apart on what is overdue.
    EXPECT_EQ(m.timedOut, Projections::timedOutLineIds(bon, presentationOf(p), kNow));
}

// --- compact groups

Json schnitzel(const char *id, Json extra = Json::object())
{
    // Article, description and course are the same for every id, so these lines can form one
    // group, and a test makes them differ through their side dishes.
    return test::with(Json{{"Id", id}, {"ArticleNumber", 10}, {"Description", "Schnitzel"}, {"Course", 1}}, extra);
}
// The parent id ties the side dish to its main line. Price and quantity are passed as extra fields
// when a test needs them, because they decide how the variant is titled.
Json side(const char *id, const char *parent, const char *description, Json extra = Json::object())
{
    return test::with(Json{{"Id", id},
                           {"ArticleNumber", 500},
                           {"Description", description},
                           {"IsSideDish", true},
                           {"ParentLineId", parent},
                           {"Course", 1}},
                      extra);
}

TEST(BonCardModelTest, CompactGroupsTitleTheirVariants)
{
    const Json compact{{"HauptartikelVariantenKompakt", true}};
    // Three main lines with one side dish each. Pommes has no extra fields, Salat has a price and
    // Reis a quantity of 2.
    const std::vector<Json> lines{schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b"),
                                  side("b1", "b", "Salat", {{"Price", 1.5}}), schnitzel("c"),
                                  side("c1", "c", "Reis", {{"Quantity", 2}})};
    const BonCardModel m = modelOf(makeBon({}, lines), compact);
    // A plain side dish lends its name to the variant, which then needs one tile. With a price or
    // a quantity of 2 the side dish keeps its own tile, and the main tile is numbered by its place
    // in the group, hence "Variante 2" and "Variante 3". The box takes its key from the first main
    // line.
    EXPECT_EQ(shapeOf(m.entries), "variants-a{Pommes | Variante 2,Salat | Variante 3,Reis}");
    const BonCardEntry &box = m.entries.front();
    // The head counts the main lines a, b and c; the quantity of 2 on the side dish of c does not
    // add to it.
    EXPECT_EQ(box.head.quantity, "3 ×");
    EXPECT_EQ(box.head.description, "Schnitzel");
    // The titled variant's main tile is indented like a side dish and
    // shows no price; the untitled ones are not indented.
    EXPECT_TRUE(box.variants[0][0].inputs.indentAsSideDish);
    EXPECT_TRUE(box.variants[0][0].inputs.suppressPrice);
    EXPECT_FALSE(box.variants[1][0].inputs.indentAsSideDish);

    // The second main line has no side dish at all, which gives it a title of its own instead of a
    // number.
    const BonCardModel without = modelOf(makeBon({}, {schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b")}),
                                         compact);
    EXPECT_EQ(shapeOf(without.entries), "variants-a{Pommes | Ohne Beilagen}");

    // Not compacted without the setting, or when the variants are equal.
    EXPECT_EQ(shapeOf(modelOf(makeBon({}, lines)).entries), "a a1 b b1 c c1");
    // Two main lines without side dishes do not differ, so there are no variants to set against
    // each other and they stay ordinary tiles.
    EXPECT_EQ(shapeOf(modelOf(makeBon({}, {schnitzel("a"), schnitzel("b")}), compact).entries), "a b");
}

TEST(BonCardModelTest, CompactGroupsInACalledCourseAreFramed)
{
    const Json compact{{"HauptartikelVariantenKompakt", true}};
    // The header stays a tile of its own and the group follows as a single entry. Both belong to
    // the called course, so one frame holds them.
    const BonCardModel m = modelOf(
        makeBon({}, {header("h1", 1, true), schnitzel("a"), side("a1", "a", "Pommes"), schnitzel("b")}), compact);
    EXPECT_EQ(shapeOf(m.entries), "[h1 variants-a{Pommes | Ohne Beilagen}]");
}

// --- production mode

TEST(BonCardModelTest, ProductionModeShowsThePanelInPlaceOfTheLines)
{
    const Bon bon = makeBon({}, {line("a", 1), line("b", 2, {{"Description", "Suppe"}})});
    const BonCardModel m = modelOf(bon, {}, [](BonCardInputs &in) { in.productionMode = true; });
    EXPECT_TRUE(m.productionMode());
    EXPECT_TRUE(m.entries.empty());
    // The list has no entries, yet the card is not empty, because the production panel takes its
    // place. Code that decides on the empty text has to ask isEmpty and not the entries.
    EXPECT_FALSE(m.isEmpty());
    ASSERT_TRUE(m.content->production);
    EXPECT_TRUE(m.header().productionMode);
}

} // namespace
} // namespace orvento
