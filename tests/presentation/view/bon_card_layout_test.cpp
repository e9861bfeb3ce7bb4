#include "presentation/view/bon_card_layout.h"
#include "presentation/view/bon_card_state.h"

#include "domain/record_builder.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::makeBon;
using test::presentationOf;
using test::wall;

TEST(GutterLayoutTest, NarrowsOnlyWhenTheChildIsTallerThanTheViewport)
{
    // A child whose height grows as it narrows, like wrapped text.
    const auto heightAt = [](double width) { return 36000.0 / width; }; // 120 at 300, 125 at 288
    const struct {
        double viewport;
        double childWidth;
        double gutter;
        double childHeight;
    } cases[] = {
        {200, 300, 0, 120},
        {120, 300, 0, 120}, // exactly as tall: no gutter
        {119.5, 288, 12, 125},
        {0, 288, 12, 125},
    };
    int calls = 0;
    for (const auto &c : cases) {
        const GutterLayout g = layoutGutter(300, c.viewport, [&](double w) {
            ++calls;
            return heightAt(w);
        });
        EXPECT_DOUBLE_EQ(g.childWidth, c.childWidth) << c.viewport;
        EXPECT_DOUBLE_EQ(g.gutter, c.gutter) << c.viewport;
        EXPECT_DOUBLE_EQ(g.width(), 300) << c.viewport;
        EXPECT_DOUBLE_EQ(g.childHeight, c.childHeight) << c.viewport;
    }
    EXPECT_EQ(calls, 1 + 1 + 2 + 2); // laid out again only when narrowed
    // Narrower than the strip: nothing negative.
    const GutterLayout tiny = layoutGutter(8, 1, [](double) { return 50.0; });
    EXPECT_GE(tiny.childWidth, 0.0);
    EXPECT_DOUBLE_EQ(tiny.width(), 8);
}

TEST(FlowLayoutTest, WrapsPiecesAndCentresRows)
{
    const std::vector<QSizeF> sizes{{40, 10}, {30, 20}, {50, 10}};
    const FlowLayout left = layoutFlow(sizes, 100, 8, 2, false);
    EXPECT_EQ(left.rects[0], QRectF(0, 0, 40, 10));
    EXPECT_EQ(left.rects[1], QRectF(48, 0, 30, 20));
    EXPECT_EQ(left.rects[2], QRectF(0, 22, 50, 10));
    EXPECT_DOUBLE_EQ(left.height, 32);

    const FlowLayout centred = layoutFlow(sizes, 100, 0, 0, true);
    // Row one is 70 wide: 15 on either side; the first piece is centred in the row's 20.
    EXPECT_EQ(centred.rects[0], QRectF(15, 5, 40, 10));
    EXPECT_EQ(centred.rects[2], QRectF(25, 20, 50, 10));
    // A piece wider than the row is cut to it.
    const FlowLayout wide = layoutFlow({{500, 10}}, 100, 0, 0, false);
    EXPECT_DOUBLE_EQ(wide.rects[0].width(), 100);
    EXPECT_DOUBLE_EQ(layoutFlow({}, 100, 8, 2, false).height, 0);
}

TEST(MeasureBonCardTest, CapsAtTheMaximumHeightAndGrowsWithLinesAndBands)
{
    const OrventoTheme theme;
    const DateTime now = DateTime::local(2026, 12, 19, 12, 0);
    const auto measure = [&](const Bon &bon, double maxHeight = 1e9) {
        BonCardInputs in;
        in.maxHeight = maxHeight;
        return measureBonCard(BonCardModel::of(bon, in, {now}, theme), 300, theme);
    };
    std::vector<Json> lines;
    for (int i = 0; i < 500; ++i) {
        lines.push_back(Json{{"Id", "l" + std::to_string(i)}});
    }
    const Bon many = makeBon({}, lines);
    const Bon one = makeBon({}, {lines.front()});
    const Bon none = makeBon({});
    EXPECT_EQ(measure(many, 600), 600);
    EXPECT_GT(measure(many), 10000);
    EXPECT_GT(measure(makeBon({}, {lines[0], lines[1]})), measure(one));
    EXPECT_GT(measure(none), 100); // the header and the empty text
    EXPECT_GT(measure(makeBon({{"PickupAt", wall(2026, 12, 19, 13, 0)}}, {lines.front()})), measure(one));
    EXPECT_GT(measure(makeBon({{"TableGroup", "Saal"}}, {lines.front()})), measure(one));
    // Heights are whole pixels, the cap too.
    EXPECT_EQ(measure(many, 600.7), 600);
    EXPECT_EQ(measure(one), std::floor(measure(one)));
    // A 5,000-character table group stays one line of the details band.
    const Bon longGroup = makeBon({{"TableGroup", std::string(5000, 'x')}}, {lines.front()});
    EXPECT_EQ(measure(longGroup), measure(makeBon({{"TableGroup", "x"}}, {lines.front()})));
}

TEST(BonCardHeightCacheTest, MeasuresAgainOnlyWhenWhatTakesRoomChanged)
{
    const OrventoTheme theme = OrventoTheme::fromPresentation(presentationOf({{"ShowCourseCallTimer", true}}));
    const DateTime now = DateTime::local(2026, 12, 19, 12, 0).addMillis(100);
    const Bon bon = makeBon({{"PickupAt", wall(2026, 12, 19, 12, 30)}, {"CreatedAt", wall(2026, 12, 19, 11, 0)}},
                            {Json{{"Id", "h"}, {"IsCourseHeader", true}, {"Course", 1}, {"IsCourseCalled", true},
                                  {"CourseCalledAt", wall(2026, 12, 19, 11, 55)}},
                             Json{{"Id", "a"}, {"Course", 1}}});
    const auto content = std::make_shared<const BonCardContent>(BonCardContent::of(bon, {}, theme));
    BonCardHeightCache cache;
    const auto at = [&](std::int64_t millis, bool highlighted = false) {
        const BonCardModel m = BonCardModel::of(content, {now.addMillis(millis), highlighted, false}, theme);
        const double h = cache.measure(m, 300, theme);
        EXPECT_EQ(h, measureBonCard(m, 300, theme)) << millis;
        return h;
    };
    at(0);
    EXPECT_EQ(cache.measurements(), 1);
    // Within the same second only the blink moves.
    at(400, true);
    EXPECT_EQ(cache.measurements(), 1);
    // The countdown and the course timer move with the second.
    at(1100);
    EXPECT_EQ(cache.measurements(), 2);
    // Another width, another content: measured again.
    const BonCardModel same = BonCardModel::of(content, {now.addMillis(1100)}, theme);
    cache.measure(same, 260, theme);
    EXPECT_EQ(cache.measurements(), 3);
    const BonCardModel other = BonCardModel::of(makeBon({}), {}, {now}, theme);
    cache.measure(other, 260, theme);
    EXPECT_EQ(cache.measurements(), 4);
}

TEST(BonCardStatesTest, DropsWhatLeftTheBoardOrProductionMode)
{
    BonCardStates states;
    states.at("a").production.perCourse = true;
    states.at("a").linesOffset = 40;
    states.at("b").production.expanded = {"k"};
    states.at("c").linesOffset = 10;
    states.retain({"a", "b"}, {"a"});
    ASSERT_TRUE(states.find("a") && states.find("b"));
    EXPECT_FALSE(states.contains("c"));
    EXPECT_TRUE(states.find("a")->production.perCourse);
    EXPECT_EQ(states.find("a")->linesOffset, 40);
    // b left production mode: its panel starts afresh, its offset stays.
    EXPECT_TRUE(states.find("b")->production.expanded.isEmpty());
    EXPECT_EQ(states.size(), 2u);
}

} // namespace
} // namespace orvento
