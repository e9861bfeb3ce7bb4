/*
 * Checks how the loose fields of a presentation turn into usable colours, sizes and fonts. The hex
 * parser is tested first, then the theme and the colour set built from a presentation, and last
 * the application theme assembled from both. The larger tests are tables: a row holds the input
 * with the values it must give, and one loop sends the rows through the same conversion. Input
 * that is missing, malformed or out of range has to end in a default or a limit, so the expected
 * values are written out as literals instead of being computed. The tests share no state and can
 * run in any order.
 */
#include "presentation/theme/app_theme.h"
#include "presentation/theme/orvento_theme.h"

#include "domain/record_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvento {
namespace {

using test::presentationOf;

// Reduces a colour to its 8-bit ARGB value and keeps "no colour" apart as nullopt. Comparing
// QColor objects directly would also compare their colour spec and 16-bit channels, so two colours
// that look the same could differ.
std::optional<QRgb> rgba(const std::optional<QColor> &color)
{
    if (!color) {
        return std::nullopt;
    }
    return color->rgba();
}

// A missing text is a case of its own beside the texts that hold no colour, hence the optional
// input. An expected nullopt means the text is refused, which is not the same as a transparent
// colour.
struct HexCase {
    std::optional<QString> text;
    std::optional<QRgb> expected;
};

// The number of digits decides how a text is read. Three digits are doubled, so abc becomes
// AABBCC; six digits get full alpha; eight digits carry the alpha in front, so 80FF0000 is red
// with alpha 0x80. Outer blanks, one leading # and the case of the letters make no difference.
TEST(ParseHexColorTest, ReadsExactlyThreeSixOrEightHexDigits)
{
    // Seven characters with a NUL in the middle. A parser that skipped the NUL would see the six
    // digits 123456 and accept the text, so the case shows that the character is counted and
    // refused.
    const QString nul = QStringLiteral("12345") + QChar(0) + QStringLiteral("6");
    // Several refused texts have a permitted length and fail only on a character: 12 456 has six
    // characters with a blank inside, and the full-width and Arabic-Indic digits are three
    // characters that Unicode counts as digits but hex does not. The last text has the opposite
    // trouble, over a million valid digits of the wrong number. #00000000 must come back as a
    // colour, fully transparent, and not as nullopt.
    const std::vector<HexCase> cases = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("#"), std::nullopt},
        {QStringLiteral("  #06417E "), 0xFF06417E},
        {QStringLiteral("06417e"), 0xFF06417E},
        {QStringLiteral("#abc"), 0xFFAABBCC},
        {QStringLiteral("FFF"), 0xFFFFFFFF},
        {QStringLiteral("80FF0000"), 0x80FF0000},
        {QStringLiteral("#00000000"), 0x00000000},
        {QStringLiteral("#ABCD"), std::nullopt},
        {QStringLiteral("12345"), std::nullopt},
        {QStringLiteral("1234567"), std::nullopt},
        {QStringLiteral("123456789"), std::nullopt},
        {QStringLiteral("##123456"), std::nullopt},
        {QStringLiteral("#GGG"), std::nullopt},
        {QStringLiteral("12345G"), std::nullopt},
        {QStringLiteral("0x1234"), std::nullopt},   // six characters, but not six digits
        {QStringLiteral("+1234567"), std::nullopt}, // a sign is no digit
        {QStringLiteral("-123456"), std::nullopt},
        {QStringLiteral("12 456"), std::nullopt},
        {QStringLiteral("\uFF11\uFF12\uFF13"), std::nullopt}, // full-width digits
        {QStringLiteral("\u0661\u0662\u0663"), std::nullopt}, // Arabic-Indic digits
        {nul, std::nullopt},
        {QString(1 << 20, u'A'), std::nullopt},
    };
    for (const HexCase &c : cases) {
        // The message shows at most 40 characters of the text; otherwise a failure of the last
        // case would print a million letters.
        EXPECT_EQ(rgba(parseHexColor(c.text)), c.expected) << (c.text ? c.text->left(40).toStdString() : "none");
    }
}

TEST(ParseHexColorTest, FallbackHelperTakesTheFallbackOnlyForNoColour)
{
    EXPECT_EQ(detail::c(QStringLiteral("#123"), Qt::red).rgba(), 0xFF112233u);
    EXPECT_EQ(detail::c(QStringLiteral("zzz"), Qt::red).rgba(), QColor(Qt::red).rgba());
    EXPECT_EQ(detail::c(std::nullopt, Qt::blue).rgba(), QColor(Qt::blue).rgba());
}

// One row states all ten getters although it sets only one or two keys. A key that wrongly
// influences another getter therefore fails in the row that sets it.
struct GetterCase {
    const char *name;
    Json fields;
    double bonWidth, lineHeight, actionHeight, leftColumnWidth, marginV, marginH;
    double lineFont, courseFont, priceFont, cumulativeRow;
};

// The rows pin the limits: bon width 200 to 400, line height 25 to 50, left column 100 to 999, and
// margins that stop at 5 and 99. Two values follow from others: the action height is the line
// height less 4 (30 gives 26, 50 gives 46), and the course header font is the line font plus 1.
// Integers past a limit are held at it, but a width of 1e308, which no int can hold, counts as
// missing and gives 365 instead of 400.
TEST(OrventoThemeTest, LayoutGettersClampTheirKeys)
{
    // Finite, so it is accepted as a font size. Adding 1 to it changes nothing in a double, which
    // is why huge + 1 can be compared exactly in the course header column.
    const double huge = 1e300;
    // A price font of 0 or less is derived from the line font: 2 smaller, held between 9 and 200.
    // So 30 gives 28, 8 gives 6 and is raised to 9, and 500 gives 498 and is cut to 200. A
    // positive price font is taken as it stands, even 1e300. The cumulative row height ends at 400
    // for the font sizes 300 and 1e300, and stays at 30 for 17.1 as well as for 0 and -3.
    const std::vector<GetterCase> cases = {
        {"defaults", Json::object(), 365, 30, 26, 380, 14, 14, 14, 15, 12, 30},
        {"narrow", {{"BonWidth", 100}}, 200, 30, 26, 380, 14, 14, 14, 15, 12, 30},
        {"wide", {{"BonWidth", 500}}, 400, 30, 26, 380, 14, 14, 14, 15, 12, 30},
        {"negative width", {{"BonWidth", -5}}, 200, 30, 26, 380, 14, 14, 14, 15, 12, 30},
        {"width beyond int", {{"BonWidth", 1e308}}, 365, 30, 26, 380, 14, 14, 14, 15, 12, 30},
        {"line height 0", {{"LineHeight", 0}}, 365, 25, 21, 380, 14, 14, 14, 15, 12, 30},
        {"line height -5", {{"LineHeight", -5}}, 365, 25, 21, 380, 14, 14, 14, 15, 12, 30},
        {"line height 99", {{"LineHeight", 99}}, 365, 50, 46, 380, 14, 14, 14, 15, 12, 30},
        {"margins", {{"BonMarginVertical", 0}, {"BonMarginHorizontal", 1000}}, 365, 30, 26, 380, 5, 99, 14, 15, 12, 30},
        {"left column", {{"LeftColumnWidth", 5000}}, 365, 30, 26, 999, 14, 14, 14, 15, 12, 30},
        {"left column small", {{"LeftColumnWidth", 3}}, 365, 30, 26, 100, 14, 14, 14, 15, 12, 30},
        {"font 0, price 0", {{"FontSize", 0}, {"PriceFontSize", 0}}, 365, 30, 26, 380, 14, 14, 14, 15, 12, 30},
        {"font 30, price 0", {{"FontSize", 30}, {"PriceFontSize", 0}}, 365, 30, 26, 380, 14, 14, 30, 31, 28, 30},
        {"font 8, price -1", {{"FontSize", 8}, {"PriceFontSize", -1}}, 365, 30, 26, 380, 14, 14, 8, 9, 9, 30},
        {"font 500, price 0", {{"FontSize", 500}, {"PriceFontSize", 0}}, 365, 30, 26, 380, 14, 14, 500, 501, 200, 30},
        {"price 20", {{"PriceFontSize", 20}}, 365, 30, 26, 380, 14, 14, 14, 15, 20, 30},
        {"huge font", {{"FontSize", huge}, {"PriceFontSize", huge}}, 365, 30, 26, 380, 14, 14, huge, huge + 1, huge, 30},
        {"cumulative 20", {{"CumulativeListFontSize", 20}}, 365, 30, 26, 380, 14, 14, 14, 15, 12, 34},
        {"cumulative 300", {{"CumulativeListFontSize", 300}}, 365, 30, 26, 380, 14, 14, 14, 15, 12, 400},
        {"cumulative 0", {{"CumulativeListFontSize", 0}}, 365, 30, 26, 380, 14, 14, 14, 15, 12, 30},
        {"cumulative -3", {{"CumulativeListFontSize", -3}}, 365, 30, 26, 380, 14, 14, 14, 15, 12, 30},
        {"cumulative 17.1", {{"CumulativeListFontSize", 17.1}}, 365, 30, 26, 380, 14, 14, 14, 15, 12, 30},
        {"cumulative 18.1", {{"CumulativeListFontSize", 18.1}}, 365, 30, 26, 380, 14, 14, 14, 15, 12, 32},
        {"cumulative huge", {{"CumulativeListFontSize", huge}}, 365, 30, 26, 380, 14, 14, 14, 15, 12, 400},
        {"texts", {{"FontSize", "abc"}, {"BonWidth", "#"}}, 365, 30, 26, 380, 14, 14, 14, 15, 12, 30},
    };
    for (const GetterCase &c : cases) {
        // Ten checks follow for each row, and without the row's name a failure would not tell
        // which input caused it.
        SCOPED_TRACE(c.name);
        const OrventoTheme theme = OrventoTheme::fromPresentation(presentationOf(c.fields));
        EXPECT_EQ(theme.bonWidth(), c.bonWidth);
        EXPECT_EQ(theme.lineHeight(), c.lineHeight);
        EXPECT_EQ(theme.actionHeight(), c.actionHeight);
        EXPECT_EQ(theme.leftColumnWidth(), c.leftColumnWidth);
        EXPECT_EQ(theme.bonMarginVertical(), c.marginV);
        EXPECT_EQ(theme.bonMarginHorizontal(), c.marginH);
        EXPECT_EQ(theme.lineFontSize(), c.lineFont);
        EXPECT_EQ(theme.courseHeaderFontSize(), c.courseFont);
        EXPECT_EQ(theme.priceFontSize(), c.priceFont);
        EXPECT_EQ(theme.cumulativeRowHeight(), c.cumulativeRow);
    }
}

// Only finiteness is asserted here; the default values themselves are pinned by the layout table.
TEST(OrventoThemeTest, RealsThatAreNotFiniteCountAsTheirDefault)
{
    // The wire cannot carry them, but a presentation built in code can.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN needs its own turn beside the infinities. Each ordered comparison with it is false, so a
    // plain clamp would hand it through unchanged while it would catch both infinities.
    for (double bad : {inf, -inf, nan}) {
        const OrventoTheme theme = OrventoTheme::fromPresentation(
            presentationOf({{"FontSize", bad}, {"PriceFontSize", bad}, {"CumulativeListFontSize", bad}}));
        EXPECT_TRUE(std::isfinite(theme.lineFontSize()));
        EXPECT_TRUE(std::isfinite(theme.priceFontSize()));
        EXPECT_TRUE(std::isfinite(theme.cumulativeRowHeight()));
    }
}

// Blanks are cut only at the ends, so the one inside "Noto Serif" survives. A name made of blanks
// alone has nothing left after trimming and gives the same family as a missing key.
TEST(OrventoThemeTest, FontFamilyIsTrimmedAndFallsBackToNotoSans)
{
    const std::vector<std::pair<Json, QString>> cases = {
        {Json::object(), QStringLiteral("NotoSans")},
        {{{"FontFamily", ""}}, QStringLiteral("NotoSans")},
        {{{"FontFamily", "   "}}, QStringLiteral("NotoSans")},
        {{{"FontFamily", "  Arial "}}, QStringLiteral("Arial")},
        {{{"FontFamily", "Noto Serif"}}, QStringLiteral("Noto Serif")},
    };
    for (const auto &[fields, expected] : cases) {
        EXPECT_EQ(OrventoTheme::fromPresentation(presentationOf(fields)).fontFamily(), expected);
    }
    // The resolver is also called directly, without a presentation, to cover a missing name and
    // the white space that is not a blank, tab and newline.
    EXPECT_EQ(OrventoTheme::resolveFontFamily(std::nullopt), QStringLiteral("NotoSans"));
    EXPECT_EQ(OrventoTheme::resolveFontFamily(QStringLiteral("\tX\n")), QStringLiteral("X"));
}

// A default constructed theme has to equal the one built from the default presentation, so code
// that never received a presentation shows the same as code that received an untouched one.
TEST(OrventoThemeTest, CopyAndDefaultThemeAreTheDefaultPresentationsLightTheme)
{
    const OrventoTheme plain;
    EXPECT_FALSE(plain.colors().isDark());
    EXPECT_EQ(plain.presentation(), Presentation::defaults());
    EXPECT_EQ(plain, OrventoTheme::fromPresentation(Presentation::defaults()));
    const OrventoTheme dark = OrventoTheme::fromPresentation(presentationOf({{"IsDarkMode", true}}));
    EXPECT_EQ(dark.copyWith(), dark);
    // Guards the line before it: if equality ignored the scheme, a copy that lost the dark mode
    // would still compare equal to its source.
    EXPECT_NE(dark.copyWith(), plain);
}

// The getter is held as a pointer to member, so one row can be run against the light and the dark
// object. Equal values in both columns mark a colour that dark mode leaves alone.
struct ColorRow {
    const char *name;
    QColor (OrventoColors::*get)() const;
    QRgb light;
    QRgb dark;
};

// Fourteen rows change with the scheme, from canvas to heading plus lineBackground and
// lineForeground. The other nineteen must be the same in both, among them the vip, timeout and
// selection colours.
TEST(OrventoColorsTest, LightAndDarkSetsHoldTheirColours)
{
    const std::vector<ColorRow> rows = {
        {"canvas", &OrventoColors::canvas, 0xFFE1E6EC, 0xFF2A3039},
        {"surface", &OrventoColors::surface, 0xFFFFFFFF, 0xFF3A424D},
        {"panel", &OrventoColors::panel, 0xFFF4F6F9, 0xFF434C58},
        {"panelAlternate", &OrventoColors::panelAlternate, 0xFFEAEEF3, 0xFF4A5461},
        {"functionBar", &OrventoColors::functionBar, 0xFFFFFFFF, 0xFF3A424D},
        {"ink", &OrventoColors::ink, 0xFF343436, 0xFFECEFF2},
        {"muted", &OrventoColors::muted, 0xFF6B7280, 0xFFAAB3BD},
        {"border", &OrventoColors::border, 0xFFDDE2E8, 0xFF4E5865},
        {"borderStrong", &OrventoColors::borderStrong, 0xFFC9D0D8, 0xFF5D6876},
        {"zoneA", &OrventoColors::zoneA, 0xFFEAEEF3, 0xFF323944},
        {"zoneB", &OrventoColors::zoneB, 0xFFDCE4EE, 0xFF2E3846},
        {"heading", &OrventoColors::heading, 0xFF06417E, 0xFF9CC5EA},
        {"accent", &OrventoColors::accent, 0xFFEC6825, 0xFFEC6825},
        {"brand", &OrventoColors::brand, 0xFF06417E, 0xFF06417E},
        {"success", &OrventoColors::success, 0xFF19A053, 0xFF19A053},
        {"danger", &OrventoColors::danger, 0xFFFF1919, 0xFFFF1919},
        {"warning", &OrventoColors::warning, 0xFFEFEF37, 0xFFEFEF37},
        {"headerBackground", &OrventoColors::headerBackground, 0xFF303A45, 0xFF303A45},
        {"headerForeground", &OrventoColors::headerForeground, 0xFFFFFFFF, 0xFFFFFFFF},
        {"newBonHighlightBackground", &OrventoColors::newBonHighlightBackground, 0xFFEC6825, 0xFFEC6825},
        {"specialSenderBackground", &OrventoColors::specialSenderBackground, 0xFF19A053, 0xFF19A053},
        {"restoreFlashBackground", &OrventoColors::restoreFlashBackground, 0xFFFF1919, 0xFFFF1919},
        {"selectedBackground", &OrventoColors::selectedBackground, 0xFFF28C28, 0xFFF28C28},
        {"selectedForeground", &OrventoColors::selectedForeground, 0xFFFFFFFF, 0xFFFFFFFF},
        {"courseCallBackground", &OrventoColors::courseCallBackground, 0xFFEC6825, 0xFFEC6825},
        {"courseCallForeground", &OrventoColors::courseCallForeground, 0xFFFFFFFF, 0xFFFFFFFF},
        {"timeoutBackground", &OrventoColors::timeoutBackground, 0xFFC83434, 0xFFC83434},
        {"timeoutForeground", &OrventoColors::timeoutForeground, 0xFFFFFFFF, 0xFFFFFFFF},
        {"lineBackground", &OrventoColors::lineBackground, 0xFFFFFFFF, 0xFF3F4855},
        {"lineForeground", &OrventoColors::lineForeground, 0xFF1D2732, 0xFFECEFF2},
        {"coursesTwoAndThreeBackground", &OrventoColors::coursesTwoAndThreeBackground, 0xFFFFB6C1, 0xFFFFB6C1},
        {"vipBackground", &OrventoColors::vipBackground, 0xFFF7C94A, 0xFFF7C94A},
        {"vipForeground", &OrventoColors::vipForeground, 0xFF4A3800, 0xFF4A3800},
    };
    // Keeps a row from dropping out of the table unnoticed. A new getter needs a row of its own
    // and a higher number here.
    ASSERT_EQ(rows.size(), 33u);
    const OrventoColors light = OrventoColors::fromPresentation(Presentation::defaults());
    const OrventoColors dark = OrventoColors::fromPresentation(presentationOf({{"IsDarkMode", true}}));
    EXPECT_FALSE(light.isDark());
    EXPECT_TRUE(dark.isDark());
    EXPECT_EQ(OrventoColors(), light);
    for (const ColorRow &row : rows) {
        // The brackets around light.*row.get are required, because the call binds more tightly
        // than the pointer-to-member operator.
        EXPECT_EQ((light.*row.get)().rgba(), row.light) << row.name;
        EXPECT_EQ((dark.*row.get)().rgba(), row.dark) << row.name;
    }
}

// One fallback serves both schemes, since the colours a presentation can set here have the same
// default in light and dark.
struct ServerColorRow {
    const char *key;
    QColor (OrventoColors::*get)() const;
    QRgb fallback;
};

// A valid server colour wins in dark mode too, and an invalid one gives the built-in colour of
// that entry alone.
TEST(OrventoColorsTest, ServerColoursApplyInBothSchemesAndInvalidOnesFallBack)
{
    const std::vector<ServerColorRow> rows = {
        {"HeaderBackground", &OrventoColors::headerBackground, 0xFF303A45},
        {"HeaderForeground", &OrventoColors::headerForeground, 0xFFFFFFFF},
        {"NewBonHighlightBackground", &OrventoColors::newBonHighlightBackground, 0xFFEC6825},
        {"SelectedBackground", &OrventoColors::selectedBackground, 0xFFF28C28},
        {"SelectedForeground", &OrventoColors::selectedForeground, 0xFFFFFFFF},
        {"CourseCallBackground", &OrventoColors::courseCallBackground, 0xFFEC6825},
        {"CourseCallForeground", &OrventoColors::courseCallForeground, 0xFFFFFFFF},
        {"TimeoutBackground", &OrventoColors::timeoutBackground, 0xFFC83434},
        {"TimeoutForeground", &OrventoColors::timeoutForeground, 0xFFFFFFFF},
    };
    for (const ServerColorRow &row : rows) {
        for (bool isDark : {false, true}) {
            SCOPED_TRACE(std::string(row.key) + (isDark ? " dark" : " light"));
            // The blanks around the colour are deliberate: the text has to be trimmed on this path
            // just as in the parser's own test.
            const auto valid = OrventoColors::fromPresentation(
                presentationOf({{row.key, " #123456 "}, {"IsDarkMode", isDark}}));
            EXPECT_EQ((valid.*row.get)().rgba(), 0xFF123456u);
            // The texts fail for different reasons: #GGG has a good length but no hex digits, 1234
            // has only digits but a bad length, and 0x123456 has eight characters of which the x
            // is no digit.
            for (const char *bad : {"#GGG", "1234", "", "0x123456", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93"}) {
                const auto invalid =
                    OrventoColors::fromPresentation(presentationOf({{row.key, bad}, {"IsDarkMode", isDark}}));
                EXPECT_EQ((invalid.*row.get)().rgba(), row.fallback) << bad;
            }
        }
    }
    // Eight digits from the server keep their alpha, so 80FF0000 must arrive with 0x80 and not be
    // made opaque.
    const auto translucent = OrventoColors::fromPresentation(presentationOf({{"SelectedBackground", "80FF0000"}}));
    EXPECT_EQ(translucent.selectedBackground().alpha(), 0x80);
}

// Compares a light and a dark application theme, first where they must differ and then, in one
// loop over both, where they must agree. The dark values repeat entries of the colour table, so a
// change there has to be made here as well.
TEST(BuildOrventoThemeDataTest, DarkModeSwitchesSurfacesButNotTheFixedColours)
{
    const AppTheme light = buildOrventoThemeData(Presentation::defaults());
    const AppTheme dark = buildOrventoThemeData(presentationOf({{"IsDarkMode", true}}));
    EXPECT_FALSE(light.isDark());
    EXPECT_TRUE(dark.isDark());
    EXPECT_EQ(light.fontFamily, QStringLiteral("NotoSans"));
    EXPECT_EQ(light.fontFallback, QStringList{QStringLiteral("NotoSans")});
    EXPECT_EQ(light.orvento, OrventoTheme());
    EXPECT_EQ(dark.orvento, OrventoTheme::fromPresentation(presentationOf({{"IsDarkMode", true}})));

    // Switched with the scheme.
    EXPECT_NE(light.canvas, dark.canvas);
    EXPECT_EQ(dark.canvas.rgba(), 0xFF2A3039u);
    EXPECT_EQ(dark.colorScheme.surface.rgba(), 0xFF3A424Du);
    EXPECT_EQ(dark.colorScheme.onSurface.rgba(), 0xFFECEFF2u);
    EXPECT_EQ(dark.divider.rgba(), 0xFF4E5865u);
    EXPECT_EQ(dark.outlinedButton.border->rgba(), 0xFF5D6876u);
    EXPECT_EQ(dark.dialog.title.color().rgba(), 0xFF9CC5EAu);
    EXPECT_EQ(light.text.bodyMedium.color().rgba(), 0xFF343436u);
    EXPECT_EQ(dark.text.displayLarge.color().rgba(), 0xFFECEFF2u);
    // The message line is inverted: its background is the ink colour and its text the surface
    // colour, so it stands out from the page in dark mode.
    EXPECT_EQ(dark.messageLine.background.rgba(), 0xFFECEFF2u);
    EXPECT_EQ(dark.messageLine.text.color().rgba(), 0xFF3A424Du);

    // Fixed in both.
    for (const AppTheme *t : {&light, &dark}) {
        EXPECT_EQ(t->colorScheme.primary.rgba(), 0xFF06417Eu);
        EXPECT_EQ(t->colorScheme.secondary.rgba(), 0xFFEC6825u);
        EXPECT_EQ(t->colorScheme.error.rgba(), 0xFFFF1919u);
        EXPECT_EQ(t->colorScheme.onPrimary.rgba(), 0xFFFFFFFFu);
        EXPECT_EQ(t->filledButton.background.rgba(), 0xFF06417Eu);
        EXPECT_EQ(t->chip.selectedBackground.rgba(), 0xFF06417Eu);
        // A disabled filled button keeps the blue at 40 % with white at 80 %.
        EXPECT_EQ(t->filledButton.disabledBackground.rgb(), 0xFF06417Eu);
        // The colour was compared through rgb(), which reports full alpha whatever the colour
        // holds, so the alpha needs this check of its own: 0.4 times 255 is 102, and 0.8 times 255
        // is 204.
        EXPECT_EQ(t->filledButton.disabledBackground.alpha(), 102);
        EXPECT_EQ(t->filledButton.disabledForeground.alpha(), 204);
        EXPECT_EQ(t->filledButton.minimumSize, QSizeF(64, 48));
        EXPECT_EQ(t->filledButton.label.weight(), 600);
        EXPECT_EQ(t->filledButton.label.size(), 14);
        EXPECT_EQ(t->scrollbar.thickness, 7);
        EXPECT_EQ(t->scrollbar.radius, 4);
        EXPECT_EQ(t->scrollbar.thumbDragged.rgba(), 0xFFEC6825u);
        EXPECT_EQ(t->dialog.radius, 10);
        EXPECT_EQ(t->popupMenu.radius, 8);
        EXPECT_EQ(t->input.focusedBorderWidth, 2);
    }
}

TEST(BuildOrventoThemeDataTest, TextStylesUseTheTrimmedFamilyWithTheNotoSansFallback)
{
    const AppTheme t = buildOrventoThemeData(presentationOf({{"FontFamily", "  Noto Serif  "}}));
    EXPECT_EQ(t.fontFamily, QStringLiteral("Noto Serif"));
    // The whole list is compared because its order matters: Qt tries the families from the front,
    // so NotoSans may only come second.
    const QStringList expected{QStringLiteral("Noto Serif"), QStringLiteral("NotoSans")};
    for (const TextStyle *style : {&t.text.bodyMedium, &t.text.titleLarge, &t.dialog.title, &t.dialog.content,
                                   &t.popupMenu.text, &t.chip.label, &t.messageLine.text}) {
        EXPECT_EQ(style->families(), expected);
    }
    // value(0) gives an empty string for an empty list, so a missing family fails the comparison
    // instead of indexing out of range.
    EXPECT_EQ(t.defaultFont().families().value(0), QStringLiteral("Noto Serif"));
    EXPECT_EQ(t.palette().color(QPalette::Highlight).rgba(), 0xFF06417Eu);
}

// Building the theme from extreme values must succeed, and each bad key must fall back on its own
// without spoiling its neighbours.
TEST(BuildOrventoThemeDataTest, AbsurdPresentationsStillGiveAFullTheme)
{
    // The last text is written as two literals because \0456 in one piece would be read as an
    // octal escape. The length of 7 keeps the NUL and what follows it; after the # there are six
    // characters, a permitted number, so only the check of the digits can refuse it. The header
    // colour has the reverse fault, valid digits of an impossible length.
    const Json absurd = {{"BonWidth", 1e308},
                         {"LineHeight", -5},
                         {"FontSize", 1e300},
                         {"PriceFontSize", -1e300},
                         {"ComboLineFontSize", 1e300},
                         {"HeaderBackground", std::string(1 << 20, 'F')},
                         {"FontFamily", std::string(1 << 20, 'x')},
                         {"SelectedBackground", std::string("#12\0" "456", 7)}};
    const AppTheme t = buildOrventoThemeData(presentationOf(absurd));
    EXPECT_EQ(t.orvento.bonWidth(), 365);
    EXPECT_EQ(t.orvento.lineHeight(), 25);
    EXPECT_EQ(t.orvento.colors().headerBackground().rgba(), 0xFF303A45u);
    EXPECT_EQ(t.orvento.colors().selectedBackground().rgba(), 0xFFF28C28u);
    // The huge size reaches the font held at 400 pixels.
    const TextStyle line = t.style(t.orvento.lineFontSize(), 400, Qt::black);
    EXPECT_EQ(line.pixelSize(), 400);
    // QFont reports -1 here when its size was set in pixels, so a positive value shows that the
    // font was given a valid point size.
    EXPECT_GT(line.font().pointSizeF(), 0);
}

} // namespace
} // namespace orvento
