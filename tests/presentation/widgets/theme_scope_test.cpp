/*
 * Checks how a theme reaches widgets, how text scale and tooltips act on buttons, how the screen
 * helpers find children, and how images load. A widget gets its theme from the nearest scope above
 * it, or a default where there is none, and a scope signals only when its theme really changes.
 * Scale and tooltip switches are set outside the button and must reach it without a call on the
 * button itself. The asset tests share a root folder and a global log, which SetUp() prepares for
 * each of them.
 */
#include "presentation/widgets/theme_scope.h"

#include "presentation/view/assets.h"
#include "presentation/view/text_style.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/tooltips.h"

#include "core/diagnostics/client_log.h"
#include "support/screen/screen.h"

#include "domain/record_builder.h"

#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

namespace orvento {
namespace {

TEST(ThemeScopeTest, WidgetsFindTheNearestScopeOrTheDefaultTheme)
{
    QWidget loose;
    // No scope lies above this widget, and a null widget is accepted too: both get the default
    // theme, which is light.
    EXPECT_EQ(ThemeScope::orventoTheme(&loose), OrventoTheme());
    EXPECT_FALSE(ThemeScope::appTheme(&loose).isDark());
    EXPECT_FALSE(ThemeScope::appTheme(nullptr).isDark());

    const AppTheme dark = buildOrventoThemeData(test::presentationOf({{"IsDarkMode", true}, {"BonWidth", 250}}));
    ThemeScope outer(dark);
    auto *middle = new QWidget(&outer);
    // The inner scope replaces the outer theme as a whole: its record sets only the line height,
    // and the leaf below it is light although the outer scope is dark.
    auto *inner = new ThemeScope(buildOrventoThemeData(test::presentationOf({{"LineHeight", 40}})), middle);
    auto *leaf = new QWidget(inner);
    EXPECT_TRUE(ThemeScope::appTheme(middle).isDark());
    EXPECT_EQ(ThemeScope::orventoTheme(middle).bonWidth(), 250);
    EXPECT_FALSE(ThemeScope::appTheme(leaf).isDark());
    EXPECT_EQ(ThemeScope::orventoTheme(leaf).lineHeight(), 40);
    // A scope asked about itself answers with its own theme, not with that of its parent.
    EXPECT_EQ(ThemeScope::orventoTheme(inner).lineHeight(), 40);
}

TEST(ThemeScopeTest, ANewThemeReachesEveryWidgetBelow)
{
    auto *content = new QWidget;
    auto *button = new ChromeButton(QStringLiteral("Bon"), [] {}, content);
    button->setEmphasis(ChromeEmphasis::flat);
    button->setIcon(Icons::check);
    button->setGeometry(10, 10, 120, 40);
    test::Screen screen(content, QSize(140, 60));
    int changes = 0;
    QObject::connect(&screen.scope(), &ThemeScope::themeChanged, [&] { ++changes; });
    EXPECT_EQ(button->colors().icon.rgba(), 0xFF06417Eu);
    screen.setTheme(buildOrventoThemeData(test::presentationOf({{"IsDarkMode", true}})));
    EXPECT_EQ(button->colors().icon.rgba(), 0xFF9CC5EAu);
    EXPECT_EQ(changes, 1);
    // The same theme again changes nothing.
    screen.setTheme(buildOrventoThemeData(test::presentationOf({{"IsDarkMode", true}})));
    EXPECT_EQ(changes, 1);
    const QImage image = screen.grab(QStringLiteral("theme_scope_dark"));
    // (2, 2) lies outside the button, which starts at (10, 10), so this is the bare window colour.
    EXPECT_TRUE(test::pixelNear(image, QPoint(2, 2), QColor(0xFF2A3039), 0));
    // Stock parts read the palette.
    EXPECT_EQ(content->palette().color(QPalette::Window).rgba(), 0xFF2A3039u);
}

// The smallest rectangle inside the box that holds every pixel differing
// from the background.
QRect inkBounds(const QImage &image, QRect box, QColor background)
{
    // A null rectangle joined with another gives the other, so the first hit needs no special
    // case; with no hit the result stays empty.
    QRect ink;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!test::colorNear(image.pixelColor(x, y), background, 40)) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

TEST(ThemeScopeTest, TextScaleGrowsCaptions)
{
    auto *content = new QWidget;
    // As the screens place them: a fixed height, the width of the caption or
    // a fixed width that was made for the plain scale.
    auto *button = new ChromeButton(QStringLiteral("Aktualisieren"), [] {}, content);
    button->setEmphasis(ChromeEmphasis::filled);
    button->setButtonHeight(40);
    auto *fixed = new ChromeButton(QStringLiteral("Aktualisieren"), [] {}, content);
    fixed->setEmphasis(ChromeEmphasis::filled);
    fixed->setButtonHeight(40);
    fixed->setMaxLines(1);
    test::Screen screen(content, QSize(300, 120));
    const int plain = button->sizeHint().width();
    // Taken at the plain scale, so the caption no longer fits this button once it is 1.5 times as
    // wide.
    fixed->setButtonWidth(plain);
    {
        // The scale lasts as long as this object, so the size hints and the picture have to be
        // taken inside the block.
        ScopedTextScale scale(1.5);
        const int scaled = button->sizeHint().width();
        // 24 px of the width are padding that does not grow with the text. A plain width of 124
        // would have to become 174, as 150 / 100 is 1.5.
        EXPECT_NEAR(double(scaled - 24) / (plain - 24), 1.5, 0.05);
        button->setGeometry(QRect(QPoint(10, 10), button->sizeHint()));
        fixed->setGeometry(QRect(QPoint(10, 64), fixed->sizeHint()));
        EXPECT_EQ(fixed->width(), plain);
        const QImage image = screen.grab(QStringLiteral("chrome_text_scale_150"));
        // The white caption keeps the side padding, and some room above and
        // below, in both buttons; the narrow one cuts its caption instead.
        for (ChromeButton *b : {button, fixed}) {
            const QRect box = screen.geometryOf(b);
            // Inside the rounded outline.
            const QRect ink = inkBounds(image, box.adjusted(3, 3, -3, -3), QColor(0xFF06417E));
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_GE(ink.left() - box.left(), 10);
            EXPECT_GE(box.right() - ink.right(), 10);
            EXPECT_GE(ink.top() - box.top(), 6);
            EXPECT_GE(box.bottom() - ink.bottom(), 6);
        }
    }
}

TEST(TooltipsTest, ASubtreeCanSwitchThemOff)
{
    auto *content = new QWidget;
    auto *row = new QWidget(content);
    row->setGeometry(0, 0, 200, 60);
    auto *button = new ChromeButton(QStringLiteral("A"), [] {}, row);
    button->setTooltip(QStringLiteral("Hilfe"));
    button->setGeometry(10, 10, 80, 40);
    test::Screen screen(content, QSize(200, 60));
    // Switched off on the row but asked about on the button, so the lookup has to go up through
    // the parents.
    tooltips::setEnabledBelow(row, false);
    EXPECT_FALSE(tooltips::enabledFor(button));
    QHelpEvent hidden(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(button, &hidden);
    EXPECT_FALSE(QToolTip::isVisible());

    tooltips::setEnabledBelow(row, true);
    EXPECT_TRUE(tooltips::enabledFor(button));
    QHelpEvent shown(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(button, &shown);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Hilfe"));
    // There is one tooltip for the whole application; left open, it could show up in later tests.
    QToolTip::hideText();
}

TEST(ScreenKitTest, FindsChildrenByKeyAndByAccessibleName)
{
    auto *content = new QWidget;
    auto *next = new ChromeButton(QStringLiteral("Weiter"), [] {}, content);
    next->setObjectName(QStringLiteral("bon-page-next"));
    next->setGeometry(40, 20, 116, 44);
    test::Screen screen(content, QSize(200, 100));
    EXPECT_EQ(screen.byName<ChromeButton>(QStringLiteral("bon-page-next")), next);
    EXPECT_EQ(screen.byName(QStringLiteral("nothing")), nullptr);
    // The test sets no accessible name, so the button's caption has to serve as one.
    EXPECT_EQ(screen.byAccessibleName(QStringLiteral("Weiter")), next);
    EXPECT_EQ(screen.geometryOf(next), QRect(40, 20, 116, 44));
}

class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The images lie below a folder named by an environment variable, which must be set when
        // the tests run.
        Assets::setRoot(QString::fromLocal8Bit(qgetenv("ORVENTO_TEST_BINARY_DIR")) + QStringLiteral("/bin/data/app_assets"));
        // The log is shared by the whole process; without clearing it, warnings() would also count
        // those of earlier tests.
        ClientLog::instance().clear();
    }
    void TearDown() override { Assets::setRoot(QString()); }

    static int warnings()
    {
        int count = 0;
        for (const LogEntry &e : ClientLog::instance().entries()) {
            count += e.level == LogLevel::warn ? 1 : 0;
        }
        return count;
    }
};

TEST_F(AssetsTest, TheCopiedImagesLoad)
{
    const QImage icon = Assets::image(QStringLiteral("assets/images/kavrel_icon.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(256, 256));
    const QImage sun = Assets::image(QStringLiteral("assets/images/wpf_sun.png"));
    ASSERT_FALSE(sun.isNull());
    // Transparent around the sun, so that it can be tinted.
    EXPECT_EQ(qAlpha(sun.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(sun.pixel(sun.width() / 2, sun.height() / 2)), 255);
    // Tinting swaps the colour but keeps the transparency: the opaque middle becomes exactly the
    // tint, and the clear corner stays clear.
    const QImage tinted = Assets::tinted(QStringLiteral("assets/images/wpf_sun.png"), QColor(0xFF112233));
    EXPECT_EQ(tinted.pixelColor(sun.width() / 2, sun.height() / 2).rgba(), 0xFF112233u);
    EXPECT_EQ(qAlpha(tinted.pixel(0, 0)), 0);
    EXPECT_EQ(warnings(), 0);
}

TEST_F(AssetsTest, MissingOrEscapingNamesGiveEmptyImagesLoggedOnce)
{
    // The third name is absolute, and the last one starts inside but climbs out: one step up
    // leaves assets, the next leaves the root.
    for (const char *name : {"assets/images/fehlt.png", "../../etc/passwd", "/etc/passwd", "assets/../../x.png"}) {
        EXPECT_TRUE(Assets::image(QString::fromLatin1(name)).isNull()) << name;
        EXPECT_TRUE(Assets::image(QString::fromLatin1(name)).isNull()) << name;
    }
    // Eight lookups of four names give four warnings, as a repeated name is not logged again.
    EXPECT_EQ(warnings(), 4);
    EXPECT_TRUE(Assets::path(QStringLiteral("../x")).isEmpty());
    EXPECT_FALSE(Assets::path(QStringLiteral("assets/images/a.png")).isEmpty());
}

} // namespace
} // namespace orvento
