/*
 * Checks font loading against the real font files and icon lookup against the loaded glyphs and
 * painted pixels. The first two tests call initialize() with a broken source and read what it
 * wrote to stderr. The others load the fonts through ensureScreenFonts() or ask the icon tables,
 * then look at what Qt really picked or drew. The loaded families and the client log are shared by
 * the process, so the tests look for families by name and clear the log before counting.
 */
#include "quarn_components/quarn_components.h"

#include "presentation/view/icons.h"
#include "presentation/view/text_style.h"
#include "support/screen/screen.h"

#include "core/diagnostics/client_log.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvento {
namespace {

TEST(QuarnComponentsTest, AMissingFilePrintsOneLineCompletesAndKeepsTheOtherFamilies)
{
    const auto sources = QuarnComponents::defaultFontSources();
    // The broken family comes after the default ones in the same call, so the checks at the end
    // show that one failure leaves the rest loaded.
    std::vector<QuarnComponents::FontSource> table = sources;
    table.push_back({QStringLiteral("Fehlt"), {QStringLiteral("/nonexistent/Fehlt-Regular.ttf")}});
    testing::internal::CaptureStderr();
    bool failed = false;
    // The lambda captures nothing on purpose of lifetime: a coroutine keeps its parameters in its
    // own frame, while captures would sit in the closure, which is gone after this statement.
    auto task = [](std::vector<QuarnComponents::FontSource> sources, bool *failed) -> Task<void> {
        try {
            co_await QuarnComponents::initialize(std::move(sources));
        } catch (...) {
            *failed = true;
        }
    }(table, &failed);
    // Posted work has to run before the capture ends, or lines from a resumed coroutine would be
    // missed.
    test::drainPosted();
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(task.isReady());
    EXPECT_FALSE(failed);
    const std::string prefix = "Quarn Components font loading error: ";
    // Position 0 puts the prefix at the very start, the search from 1 shows that it does not come
    // twice, and the single newline rules out further lines.
    EXPECT_EQ(output.find(prefix), 0u) << output;
    EXPECT_EQ(output.find(prefix, 1), std::string::npos) << output;
    EXPECT_NE(output.find("Fehlt-Regular.ttf"), std::string::npos);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
    const QStringList loaded = QuarnComponents::loadedFamilies();
    EXPECT_TRUE(loaded.contains(QStringLiteral("NotoSans")));
    EXPECT_TRUE(loaded.contains(QStringLiteral("NotoSansMono")));
    EXPECT_TRUE(loaded.contains(QStringLiteral("QuarnIcons")));
    EXPECT_FALSE(loaded.contains(QStringLiteral("Fehlt")));
}

TEST(QuarnComponentsTest, AFileThatIsNoFontFailsOnlyItsFamily)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString bogus = folder.filePath(QStringLiteral("Kaputt-Regular.ttf"));
    {
        // Leaving this block closes the file and flushes its bytes before the font loader opens
        // the same path.
        QFile file(bogus);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no font");
    }
    testing::internal::CaptureStderr();
    // Nothing is drained here: with this one source the task is expected to be complete when the
    // call returns.
    auto task = QuarnComponents::initialize({{QStringLiteral("Kaputt"), {bogus}}});
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(output.rfind("Quarn Components font loading error: ", 0), 0u) << output;
    EXPECT_FALSE(QuarnComponents::loadedFamilies().contains(QStringLiteral("Kaputt")));
}

TEST(QuarnComponentsTest, FamiliesResolveToTheLoadedFonts)
{
    test::ensureScreenFonts();
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("NotoSans"), QStringLiteral("Noto Sans")},
        {QStringLiteral("NotoSansMono"), QStringLiteral("Noto Sans Mono")},
        {QStringLiteral("QuarnIcons"), QStringLiteral("Material Icons")},
        {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans")},
    };
    for (const auto &[name, family] : cases) {
        // QFontInfo names the font that was matched, not the one asked for, so a silent
        // substitution shows up. The Segoe UI row expects such a substitution.
        EXPECT_EQ(QFontInfo(TextStyle().withFamilies({name}).font()).family(), family) << name.toStdString();
    }
    EXPECT_EQ(QGuiApplication::font().families().value(0), QStringLiteral("Noto Sans"));
    for (int weight : {400, 700}) {
        for (bool italic : {false, true}) {
            const QFont font = TextStyle().withWeight(weight).withItalic(italic).font();
            const QRawFont raw = QRawFont::fromFont(font);
            EXPECT_EQ(raw.familyName(), QStringLiteral("Noto Sans"));
            EXPECT_EQ(raw.style() == QFont::StyleItalic, italic) << weight;
            // 600 splits the two weights: 700 must land at or above it, 400 below.
            EXPECT_EQ(raw.weight() >= 600, weight == 700) << weight;
        }
    }
}

TEST(IconsTest, EveryGlyphOfBothTablesIsInTheLoadedIconFont)
{
    test::ensureScreenFonts();
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(24);
    // Stops here if another font stepped in, since the glyph checks below would then test the
    // wrong one.
    ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("Material Icons"));
    const QRawFont raw = QRawFont::fromFont(font);
    const auto inFont = [&](char32_t codePoint) { return raw.supportsCharacter(uint(codePoint)); };
    for (const auto &[name, codePoint] : materialIconTable()) {
        EXPECT_TRUE(inFont(codePoint)) << name.toStdString();
    }
    for (const auto &[quarn, material] : quarnIconTable()) {
        EXPECT_TRUE(inFont(material)) << uint(quarn);
        // The way back through materialGlyph() must give the same code point; value_or(0) turns a
        // missing mapping into a failed comparison.
        EXPECT_EQ(materialGlyph(quarnIcon(quarn)).value_or(0), material) << uint(quarn);
    }
    EXPECT_EQ(Icons::visibility_off_outlined.codePoint, 0xe8f5u); // the plain glyph
}

TEST(IconsTest, AnUnknownCodePointDrawsNothingAndIsLoggedOnce)
{
    ClientLog::instance().clear();
    EXPECT_FALSE(materialGlyph(quarnIcon(12345)));
    EXPECT_FALSE(materialGlyph(quarnIcon(12345)));
    EXPECT_FALSE(materialGlyph(IconData{0xe5ca, QStringLiteral("Unbekannt")}));
    int debugLines = 0;
    for (const LogEntry &entry : ClientLog::instance().entries()) {
        if (entry.level == LogLevel::debug) {
            ++debugLines;
        }
    }
    // Three lookups give two lines: the repeated 12345 is logged once, and the unknown family adds
    // the other.
    EXPECT_EQ(debugLines, 2);
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintIcon(painter, image.rect(), quarnIcon(12345), 24, Qt::black);
    painter.end();
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            // Opaque white is the fill colour, so one drawn pixel is enough to fail. ASSERT stops
            // at the first instead of reporting up to 1600.
            ASSERT_EQ(image.pixel(x, y), 0xFFFFFFFFu);
        }
    }
}

} // namespace
} // namespace orvento
