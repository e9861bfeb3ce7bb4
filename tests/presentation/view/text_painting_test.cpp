/*
 * Checks how text is styled, measured, laid out and painted, from the style's font to pixels in an
 * image. A style yields a font, measuring and block layout use that font, and the paint tests draw
 * into a QImage and inspect its pixels. Expected widths mostly come from measuring the same text
 * first, so the tests do not hard-code font metrics. The text scale is state shared by these
 * steps; a scope object changes it for part of a test, and the measurements must happen while that
 * scope lives.
 */
#include "presentation/view/text_painting.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace orvento {
namespace {

const TextStyle body = TextStyle().withSize(14);

TEST(TextStyleTest, SizesAreScaledAndHeldWithinOneTo400Pixels)
{
    struct Case {
        double size;
        double scale;
        double pixels;
    };
    // The limits apply after scaling: 1e300 at 1.5 gives 400, not 600. Infinity and NaN fall back
    // to 14 before scaling, so NaN at 1.5 gives 14 * 1.5 = 21.
    for (const Case &c : std::vector<Case>{{14, 1, 14},
                                           {14, 1.5, 21},
                                           {1e300, 1, 400},
                                           {1e300, 1.5, 400},
                                           {-5, 1, 1},
                                           {0.2, 1, 1},
                                           {std::numeric_limits<double>::infinity(), 1, 14},
                                           {std::numeric_limits<double>::quiet_NaN(), 1.5, 21}}) {
        // The scope ends with each pass of the loop, which is why the scale reads 1.0 again after
        // it.
        ScopedTextScale scale(c.scale);
        const TextStyle style = TextStyle().withSize(c.size);
        EXPECT_EQ(style.pixelSize(), c.pixels) << c.size << " at " << c.scale;
        EXPECT_NEAR(QFontInfo(style.font()).pixelSize(), c.pixels, 1.0) << c.size << " at " << c.scale;
    }
    EXPECT_EQ(textScale(), 1.0); // the offscreen platform
}

TEST(TextStyleTest, FamiliesResolveToTheInstalledNames)
{
    EXPECT_EQ(resolveFontFamily("NotoSans"), QStringLiteral("Noto Sans"));
    EXPECT_EQ(resolveFontFamily("Segoe UI"), QStringLiteral("Noto Sans"));
    EXPECT_EQ(resolveFontFamily("NotoSansMono"), QStringLiteral("Noto Sans Mono"));
    EXPECT_EQ(resolveFontFamily("QuarnIcons"), QStringLiteral("Material Icons"));
    EXPECT_EQ(resolveFontFamily("Arial"), QStringLiteral("Arial"));
    const QFont font = TextStyle().withFamilies({"Segoe UI", "NotoSans"}).font();
    // Both requested names resolve to the same installed family, which is then listed once.
    EXPECT_EQ(font.families(), QStringList{QStringLiteral("Noto Sans")});
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans"));
    // A family name no font can carry is left out rather than handed to the matcher.
    const QFont longName = TextStyle().withFamilies({QString(1 << 20, u'x'), "NotoSans"}).font();
    EXPECT_EQ(longName.families(), QStringList{QStringLiteral("Noto Sans")});
}

TEST(TextStyleTest, WeightsTheFacesLackDrawTheNearestFace)
{
    // The switch lies between 500 and 600. Asking for a weight the family lacks gives the nearer
    // of its two faces.
    const std::vector<std::pair<int, QFont::Weight>> cases = {
        {100, QFont::Normal}, {400, QFont::Normal}, {500, QFont::Normal},
        {600, QFont::Bold},   {700, QFont::Bold},   {800, QFont::Bold},
    };
    for (const auto &[weight, face] : cases) {
        EXPECT_EQ(nearestFaceWeight(weight), face) << weight;
        EXPECT_EQ(TextStyle().withWeight(weight).font().weight(), face) << weight;
    }
}

TEST(TextStyleTest, DigitsAdvanceEqually)
{
    for (int weight : {400, 700}) {
        const QFontMetricsF metrics(body.withWeight(weight).font());
        // Equal digit widths keep a number's width steady while its digits change, so the other
        // digits are compared with the zero in both faces.
        const double zero = metrics.horizontalAdvance(u'0');
        for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QChar(digit)), zero) << char(digit);
        }
    }
}

TEST(TextBlockTest, OneLineIsCutWithAnEllipsis)
{
    const QString text = QStringLiteral("Schweinebraten mit Knödel und Kraut");
    const QSizeF natural = measureLine(text, body);
    // The last arguments are the available width, the line limit and whether to wrap. Half the
    // natural width cannot hold the text, so the ellipsis has to fit within that half as well.
    const TextBlock cut(text, body, natural.width() / 2, 1, false);
    ASSERT_EQ(cut.lineCount(), 1);
    EXPECT_TRUE(cut.truncated());
    EXPECT_LE(cut.size().width(), natural.width() / 2);
    // One pixel of slack keeps rounding from cutting the text. The reported width is still that of
    // the text, not the width offered.
    const TextBlock fits(text, body, natural.width() + 1, 1, false);
    EXPECT_FALSE(fits.truncated());
    EXPECT_DOUBLE_EQ(fits.size().width(), natural.width());
}

TEST(TextBlockTest, WrapsToAtMostTheGivenLines)
{
    const QString text = QStringLiteral("eins zwei drei vier fünf sechs sieben acht neun zehn");
    const double width = measureLine(QStringLiteral("eins zwei drei"), body).width() + 2;
    struct Case {
        int maxLines;
        int lines;
        bool truncated;
    };
    // A limit of 0 means no limit, so this gives the full line count the cases below are built
    // from.
    const int all = TextBlock(text, body, width, 0, true).lineCount();
    // At least four lines are needed, or the limits of 1 and 2 might not cut anything.
    ASSERT_GE(all, 4);
    for (const Case &c : std::vector<Case>{{1, 1, true}, {2, 2, true}, {all, all, false}, {all + 5, all, false}}) {
        const TextBlock block(text, body, width, c.maxLines, true);
        EXPECT_EQ(block.lineCount(), c.lines) << c.maxLines;
        EXPECT_EQ(block.truncated(), c.truncated) << c.maxLines;
        EXPECT_LE(block.size().width(), width) << c.maxLines;
    }
    // Hard breaks count as lines; the cut one shows that more follows.
    const TextBlock twoOfThree(QStringLiteral("a\nb\nc"), body, 500, 2, true);
    EXPECT_EQ(twoOfThree.lineCount(), 2);
    EXPECT_TRUE(twoOfThree.truncated());
}

TEST(TextBlockTest, LineHeightFactorSetsTheHeightOfEachLine)
{
    const TextBlock block(QStringLiteral("a\nb"), body.withHeight(1.15), TextBlock::unbounded, 0, false);
    // The factor multiplies the pixel size, not the font's own line spacing: 2 lines * 14 * 1.15 =
    // 32.2. The hard break makes two lines even with wrapping off.
    EXPECT_NEAR(block.size().height(), 2 * 14 * 1.15, 1e-9);
    // The size of 14 was set outside this scope, yet the height follows the scale: 14 * 1.5 * 2.0
    // = 42. A style therefore must not store an already scaled size.
    ScopedTextScale scale(1.5);
    const TextBlock scaled(QStringLiteral("a"), body.withHeight(2.0), TextBlock::unbounded, 0, false);
    EXPECT_NEAR(scaled.size().height(), 42, 1e-9);
}

TEST(TextBlockTest, TextIsNeverReadAsMarkup)
{
    const QString markup = QStringLiteral("<b>fett</b> &amp;");
    const QFontMetricsF metrics(body.font());
    // The tags and the entity count with all their characters, so the width equals that of the raw
    // string.
    EXPECT_DOUBLE_EQ(measureLine(markup, body).width(), metrics.horizontalAdvance(markup));
}

TEST(TextMeasureTest, FitScaleOnlyShrinks)
{
    const QString text = QStringLiteral("12/12");
    const QSizeF natural = measureLine(text, body);
    EXPECT_EQ(fitScale(text, body, QSizeF(500, 500)), 1.0);
    // The tighter side decides: half the width gives 0.5, and below a quarter of the height gives
    // 0.25. Larger boxes stay at 1.0.
    EXPECT_NEAR(fitScale(text, body, QSizeF(natural.width() / 2, 500)), 0.5, 1e-9);
    EXPECT_NEAR(fitScale(text, body, QSizeF(500, natural.height() / 4)), 0.25, 1e-9);
    EXPECT_EQ(fitScale(text, body, QSizeF(0, 0)), 0.0);
}

TEST(TextMeasureTest, WidestLineIsRoundedUp)
{
    const QString text = QStringLiteral("Server &\nArbeitsstation");
    // Rounding up matters because a box even a fraction narrower than the text could not hold it.
    const double expected = std::ceil(QFontMetricsF(body.font()).horizontalAdvance(QStringLiteral("Arbeitsstation")));
    EXPECT_EQ(widestLineWidth(text, body), expected);
    ScopedTextScale scale(1.5);
    EXPECT_GT(widestLineWidth(text, body), expected * 1.4);
}

TEST(OneLineTest, EveryLineBreakBecomesOneBlank)
{
    // A carriage return followed by a line feed is one break and gives one blank, while two line
    // feeds give two. A tab is no line break and stays.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("a\nb"), QStringLiteral("a b")},
        {QStringLiteral("a\r\nb"), QStringLiteral("a b")},
        {QStringLiteral("a\rb"), QStringLiteral("a b")},
        {QStringLiteral("a\u2028b\u2029c"), QStringLiteral("a b c")},
        {QStringLiteral("a\u0085b\vc\fd"), QStringLiteral("a b c d")},
        {QStringLiteral("a\n\nb"), QStringLiteral("a  b")},
        {QStringLiteral("a\tb"), QStringLiteral("a\tb")},
        {QString(), QString()},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(oneLine(text), expected) << text.toStdString();
    }
}

// Dark pixels in the column band of a picture.
int inkPixels(const QImage &image, int top, int bottom)
{
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // On a white ground, black text below mid-grey counts as ink, which leaves out the
            // faint edges of antialiasing.
            if (qGray(image.pixel(x, y)) < 128) {
                ++count;
            }
        }
    }
    return count;
}

TEST(TextPaintTest, StrikeThroughIsDrawnInItsOwnColourAcrossTheText)
{
    QImage image(200, 40, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be filled before colours are counted.
    image.fill(Qt::white);
    QPainter painter(&image);
    const TextStyle struck = body.withColor(Qt::black).withStrikeThrough(StrikeThrough{QColor(0xFFFF0000), 2.0});
    paintLine(painter, QRectF(0, 0, 200, 40), QStringLiteral("mmmmmm"), struck, Qt::AlignLeft | Qt::AlignVCenter);
    painter.end();
    const double width = measureLine(QStringLiteral("mmmmmm"), body).width();
    int redRows = 0;
    for (int y = 0; y < 40; ++y) {
        int red = 0;
        for (int x = 0; x < 200; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Low green tells the red line from the white ground, and high red tells it from the
            // black letters.
            if (c.red() > 200 && c.green() < 60) {
                ++red;
            }
        }
        // Rows covering over 90 % of the text width count as the line. The upper bound shows that
        // it ends with the text instead of running across the 200 pixel box.
        if (red > width * 0.9) {
            ++redRows;
            EXPECT_LT(red, width + 2);
        }
    }
    EXPECT_GE(redRows, 1);
    EXPECT_LE(redRows, 3);
}

TEST(TextPaintTest, FittedTextStaysInsideItsBox)
{
    QImage image(100, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintFitted(painter, QRectF(10, 10, 30, 20), QStringLiteral("123456789"), body.withColor(Qt::black));
    painter.end();
    // Without this check a picture left blank would pass the loop below.
    EXPECT_GT(inkPixels(image, 10, 30), 0);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 100; ++x) {
            // The box covers columns 10 to 39 and rows 10 to 29. Columns 9 to 41 and rows 9 to 31
            // are exempt, which leaves room for antialiased edges.
            if (x < 9 || x > 41 || y < 9 || y > 31) {
                ASSERT_GE(qGray(image.pixel(x, y)), 200) << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace orvento
