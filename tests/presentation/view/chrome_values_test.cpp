/*
 * Pins the colours, sizes and opacities that the chrome helpers derive from a colour scheme,
 * mostly with tables of inputs and expected results. The default OrventoColors serves as the light
 * scheme, and a presentation record with IsDarkMode set yields the dark one. Colours are mostly
 * compared as packed ARGB numbers, so alpha counts wherever it is part of the result. Nothing is
 * painted here.
 */
#include "presentation/view/chrome_values.h"

#include "domain/record_builder.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

const QRgb blue = 0xFF06417E;
const QRgb white = 0xFFFFFFFF;

TEST(ChromeEmphasisTest, TextFormIsTheTypeAndTheMemberName)
{
    const std::vector<std::pair<ChromeEmphasis, const char *>> cases = {
        {ChromeEmphasis::filled, "ChromeEmphasis.filled"},   {ChromeEmphasis::success, "ChromeEmphasis.success"},
        {ChromeEmphasis::danger, "ChromeEmphasis.danger"},   {ChromeEmphasis::accent, "ChromeEmphasis.accent"},
        {ChromeEmphasis::outline, "ChromeEmphasis.outline"}, {ChromeEmphasis::flat, "ChromeEmphasis.flat"},
    };
    for (const auto &[emphasis, text] : cases) {
        EXPECT_EQ(toString(emphasis), QString::fromLatin1(text));
    }
}

// One row of the button table: four inputs after the name, then the four expected colours. Rows
// are filled by position, so a reordered field silently shifts the meaning of the values. An empty
// fill or outline means that the button has none.
struct ButtonCase {
    const char *name;
    ChromeEmphasis emphasis;
    bool selected;
    std::optional<QColor> foreground;
    bool hasCaption;
    std::optional<QRgb> fill;
    std::optional<QRgb> outline;
    QRgb caption;
    QRgb icon;
};

// Keeps "no colour" apart from any real colour, a transparent one included, so a missing outline
// can be compared directly with an expected empty value.
std::optional<QRgb> rgba(const std::optional<QColor> &c) { return c ? std::optional<QRgb>(c->rgba()) : std::nullopt; }

TEST(ChromeButtonColorsTest, LooksFollowEmphasisSelectionAndForeground)
{
    // The expected inks are read from the scheme itself, so this table checks which role is chosen
    // and not the role's shade. The dark test below pins literal shades.
    const OrventoColors light;
    const QRgb ink = light.ink().rgba();
    const QRgb muted = light.muted().rgba();
    const QRgb heading = light.heading().rgba();
    const QRgb strong = light.borderStrong().rgba();
    const QColor red(0xFFFF0000);
    // Alpha 107 is 0.42 of 255: a custom foreground colours the outline in a weaker form, while
    // caption and icon take it in full.
    const QRgb red42 = QColor(255, 0, 0, 107).rgba();
    // Selection outranks emphasis, so even danger turns blue. A custom foreground counts for
    // outline and flat but not for filled. Leaving out the caption changes the icon of an outline
    // button from muted to ink, since the icon then stands alone; a flat button keeps the heading
    // colour either way.
    const std::vector<ButtonCase> cases = {
        {"filled", ChromeEmphasis::filled, false, {}, true, blue, blue, white, white},
        {"success", ChromeEmphasis::success, false, {}, true, 0xFF19A053, 0xFF19A053, white, white},
        {"danger", ChromeEmphasis::danger, false, {}, true, 0xFFFF1919, 0xFFFF1919, white, white},
        {"accent", ChromeEmphasis::accent, false, {}, true, 0xFFEC6825, 0xFFEC6825, white, white},
        {"outline with caption", ChromeEmphasis::outline, false, {}, true, {}, strong, ink, muted},
        {"outline icon only", ChromeEmphasis::outline, false, {}, false, {}, strong, ink, ink},
        {"flat", ChromeEmphasis::flat, false, {}, true, {}, {}, ink, heading},
        {"flat icon only", ChromeEmphasis::flat, false, {}, false, {}, {}, ink, heading},
        {"selected danger is blue", ChromeEmphasis::danger, true, {}, true, blue, blue, white, white},
        {"selected outline", ChromeEmphasis::outline, true, {}, true, blue, blue, white, white},
        {"selected flat has no outline", ChromeEmphasis::flat, true, {}, true, blue, {}, white, white},
        {"outline in red", ChromeEmphasis::outline, false, red, true, {}, red42, red.rgba(), red.rgba()},
        {"flat in red", ChromeEmphasis::flat, false, red, true, {}, {}, red.rgba(), red.rgba()},
        {"filled ignores foreground", ChromeEmphasis::filled, false, red, true, blue, blue, white, white},
    };
    for (const ButtonCase &c : cases) {
        // Adds the row's name to each failure message below, which would otherwise show just
        // colour numbers.
        SCOPED_TRACE(c.name);
        const auto colors = chromeButtonColors(light, c.emphasis, c.selected, c.foreground, c.hasCaption);
        EXPECT_EQ(rgba(colors.fill), c.fill);
        EXPECT_EQ(rgba(colors.outline), c.outline);
        EXPECT_EQ(colors.caption.rgba(), c.caption);
        EXPECT_EQ(colors.icon.rgba(), c.icon);
    }
}

TEST(ChromeButtonColorsTest, DarkSchemeTakesItsOwnInkAndBorder)
{
    // One setting is enough to switch the scheme. The same role lookups as in the light table must
    // now give these lighter shades.
    const auto dark = OrventoColors::fromPresentation(test::presentationOf({{"IsDarkMode", true}}));
    const auto outline = chromeButtonColors(dark, ChromeEmphasis::outline, false, std::nullopt, true);
    EXPECT_EQ(outline.caption.rgba(), 0xFFECEFF2u);
    EXPECT_EQ(outline.icon.rgba(), 0xFFAAB3BDu);
    EXPECT_EQ(outline.outline->rgba(), 0xFF5D6876u);
    EXPECT_EQ(chromeButtonColors(dark, ChromeEmphasis::flat, false, std::nullopt, true).icon.rgba(), 0xFF9CC5EAu);
}

TEST(ChromeButtonColorsTest, CaptionStyleIsSemiBoldWithLineHeight115)
{
    const TextStyle style = chromeCaptionStyle(OrventoTheme(), Qt::red, 13);
    EXPECT_EQ(style.weight(), 600);
    EXPECT_EQ(style.size(), 13);
    EXPECT_EQ(style.height(), 1.15);
    EXPECT_EQ(style.color(), QColor(Qt::red));
    // value(0) gives an empty string for an empty list, so a missing font family fails the
    // comparison and does not stop the run.
    EXPECT_EQ(style.families().value(0), QStringLiteral("NotoSans"));
    EXPECT_EQ(chromeButtonOpacity(false), 0.45);
    EXPECT_EQ(chromeButtonOpacity(true), 1.0);
}

TEST(RingButtonValuesTest, RingWidthAndIconSizeFollowTheSize)
{
    struct Case {
        double size;
        std::optional<double> icon;
        double ring, iconSize;
    };
    // The ring gets thicker at exactly 40: 39.9 still has 1.5 and 40 has 2. Without a given icon
    // size the icon is half the button, as 39.9 gives 19.95. A given size is taken as it is, so 8
    // stays 8 on a button of 20, and it has no effect on the ring.
    for (const Case &c : std::vector<Case>{{38, {}, 1.5, 19}, {44, {}, 2, 22}, {40, {}, 2, 20}, {39.9, {}, 1.5, 19.95},
                                           {44, 30.0, 2, 30}, {20, 8.0, 1.5, 8}}) {
        EXPECT_EQ(ringWidth(c.size), c.ring) << c.size;
        EXPECT_EQ(ringIconSize(c.size, c.icon), c.iconSize) << c.size;
    }
    EXPECT_EQ(ringOpacity(true), 0.92);
    EXPECT_EQ(ringOpacity(false), 0.45);
}

TEST(ChromeHelpersTest, InkForDependsOnRelativeLuminance)
{
    // The two oranges bracket the switch from white to dark ink: it must lie between luminance
    // 0.27 and 0.37. Moving the limit outside that gap turns one of these rows over.
    const std::vector<std::pair<QRgb, QRgb>> cases = {
        {0xFFEFEF37, 0xFF1D2732}, // bright yellow
        {0xFF06417E, white},      // brand blue
        {0xFFFFFFFF, 0xFF1D2732},
        {0xFF000000, white},
        {0xFFEC6825, white},      // orange: luminance about 0.27
        {0xFFF28C28, 0xFF1D2732}, // selection orange: about 0.37
        {0xFF19A053, white},
        {0x00FFFFFF, 0xFF1D2732}, // alpha plays no part
    };
    for (const auto &[background, expected] : cases) {
        // fromRgba keeps the alpha byte, which the plain QColor constructor would replace with
        // full opacity, so the last row really passes a transparent white.
        EXPECT_EQ(chrome::inkFor(QColor::fromRgba(background)).rgba(), expected) << std::hex << background;
    }
    // Channels are made linear before they are weighted: 128 of 255 is about 0.502, which becomes
    // 0.2158. A plain average would give 0.502 and fail.
    EXPECT_NEAR(chrome::relativeLuminance(QColor(0xFF808080)), 0.2158, 1e-3);
}

TEST(ChromeHelpersTest, SoftChipSetsOpacitiesInsteadOfMultiplyingThem)
{
    struct Case {
        QRgb color;
        double radius;
        bool strong;
        int fillAlpha, borderAlpha;
    };
    // Normal chips use about 0.10 for the fill and 0.28 for the border, strong ones about 0.16 and
    // 0.42. Multiplied with the incoming alpha of 0x40, the fill of 26 would drop to about 6, and
    // the chip of the last row would vanish.
    for (const Case &c : std::vector<Case>{{0xFF06417E, 6, false, 26, 71},
                                           {0xFF06417E, 6, true, 41, 107},
                                           {0x4006417E, 12, false, 26, 71}, // alpha set, not multiplied
                                           {0x0006417E, 0, true, 41, 107}}) {
        const BoxDecoration d = chrome::softChip(QColor::fromRgba(c.color), c.radius, c.strong);
        EXPECT_EQ(d.fill.alpha(), c.fillAlpha);
        // rgb() reports full opacity whatever the alpha is, so this compares the three colour
        // channels alone.
        EXPECT_EQ(d.fill.rgb(), QColor::fromRgba(c.color).rgb());
        ASSERT_TRUE(d.borderColor);
        EXPECT_EQ(d.borderColor->alpha(), c.borderAlpha);
        EXPECT_EQ(d.borderWidth, 1);
        EXPECT_EQ(d.radius, c.radius);
    }
}

TEST(ChromeHelpersTest, CardShadowIsStrongerInTheDark)
{
    const auto light = chrome::cardShadow(OrventoColors());
    const auto dark = chrome::cardShadow(OrventoColors::fromPresentation(test::presentationOf({{"IsDarkMode", true}})));
    // The loop below indexes both lists, so a wrong length must end the test here.
    ASSERT_EQ(light.size(), 2u);
    ASSERT_EQ(dark.size(), 2u);
    // Each pair is blur radius and alpha, in painting list order. The schemes share blur, offset
    // and black, and differ in alpha alone: about 0.08 and 0.05 in the light, 0.35 and 0.20 in the
    // dark.
    const std::vector<std::pair<double, int>> lightExpected = {{3, 20}, {1, 13}};
    const std::vector<std::pair<double, int>> darkExpected = {{3, 89}, {1, 51}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(light[i].offset, QPointF(0, 1));
        EXPECT_EQ(light[i].color.rgb(), 0xFF000000u);
        EXPECT_EQ(light[i].blurRadius, lightExpected[i].first);
        EXPECT_EQ(light[i].color.alpha(), lightExpected[i].second);
        EXPECT_EQ(dark[i].blurRadius, darkExpected[i].first);
        EXPECT_EQ(dark[i].color.alpha(), darkExpected[i].second);
    }
}

TEST(ChromeHelpersTest, SideDishBackgroundIsThreeQuartersColourOneQuarterBase)
{
    // Red keeps 0.75 of 255, which is 191.25 and rounds to 0xBF; blue gets 63.75, which rounds to
    // 0x40. Swapped arguments would exchange the two.
    EXPECT_EQ(chrome::sideDishBackground(QColor(0xFFFF0000), QColor(0xFF0000FF)).rgba(), 0xFFBF0040u);
    EXPECT_EQ(chrome::sideDishBackground(QColor(0xFFFFFFFF), QColor(0xFF000000)).rgba(), 0xFFBFBFBFu);
}

TEST(ChromeHelpersTest, SectionLabelStyle)
{
    const TextStyle s = chrome::sectionLabel(OrventoColors());
    EXPECT_EQ(s.color().rgba(), 0xFF6B7280u);
    EXPECT_EQ(s.size(), 12);
    EXPECT_EQ(s.weight(), 700);
    EXPECT_EQ(s.letterSpacing(), 0.9);
}

} // namespace
} // namespace orvento
