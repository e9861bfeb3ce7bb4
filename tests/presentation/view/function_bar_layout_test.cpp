/*
 * Checks the function bar from its inputs to its results, without building a window.
 * fitFunctionBar splits entries between the bar and the overflow by width, and functionBarStatus
 * turns sync and workstation data into the status texts. FunctionBarItem is tested for its tooltip
 * and for the comparison that ignores the action. The moon icon, which items can carry as a
 * painter, is checked by its repaint rule, its path and its painted pixels.
 */
#include "presentation/view/function_bar_layout.h"

#include "presentation/view/moon_icon.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvento {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A bar whose room beside the fixed controls is `available` with the side-panel
// toggle, the side panel shown and an exit button of 100.
double barFor(double available) { return available + 16 + 285 + 200 + 105; }

// The bar is filled greedily: an entry that is too wide goes to the overflow, and later narrower
// ones may still get a place. The expected numbers are positions in the entry list, and both lists
// keep its order.
TEST(FitFunctionBarTest, FillsTheRoomInListOrderAndReservesMehrWhenNeeded)
{
    // The expected value reads compact, positions on the bar, positions in the overflow, and
    // whether "Mehr" is shown. A second value of true in an entry marks it as overflow-only.
    struct Case {
        const char *name;
        double barWidth;
        double leading;
        double status;
        std::vector<FunctionBarFitEntry> entries;
        FunctionBarFit expected;
    };
    // Each entry takes 3 more than its own width, so two of 207 need exactly 420. One pixel less
    // and "Mehr" must be reserved: 419 less 96 leaves 323, enough for one 210 but not for two. An
    // overflow-only entry forces that reserve even if the others would fit. Below 760 the bar is
    // compact and everything moves to the overflow. A width that is not a number counts as too
    // wide, and such a bar width as compact.
    const std::vector<Case> cases{
        // 559 needed in 420: 96 reserved, 153 taken, 303 misses the 171 left, 103 fits.
        {"three in 420", barFor(420), 285, 200, {{150}, {300}, {100}}, {false, {0, 2}, {1}, true}},
        {"all fit", barFor(420), 285, 200, {{100}, {150}, {100}}, {false, {0, 1, 2}, {}, false}},
        {"exactly fits", barFor(420), 285, 200, {{207}, {207}}, {false, {0, 1}, {}, false}},
        {"one pixel short", barFor(419), 285, 200, {{207}, {207}}, {false, {0}, {1}, true}},
        {"overflow-only forces Mehr", barFor(420), 285, 200, {{100, true}, {100}, {100}},
         {false, {1, 2}, {0}, true}},
        {"overflow-only and too wide", barFor(420), 285, 200, {{100}, {250}, {100, true}},
         {false, {0}, {1, 2}, true}},
        {"with the toggle", barFor(420), 285, 200, {{230}, {230}}, {false, {0}, {1}, true}},
        {"kitchen pass has 51 more", barFor(420), 234, 200, {{230}, {230}}, {false, {0, 1}, {}, false}},
        {"hidden side panel's wider status", barFor(420), 285, 230, {{207}, {207}}, {false, {0}, {1}, true}},
        {"759 is compact", 759, 285, 200, {{10}, {10, true}, {10}}, {true, {}, {0, 1, 2}, true}},
        {"760 is wide", 760, 234, 200, {{10}}, {false, {0}, {}, false}},
        {"compact without entries", 500, 285, 200, {}, {true, {}, {}, true}},
        {"wide without entries", 1280, 285, 200, {}, {false, {}, {}, false}},
        {"wider than the whole bar", 1280, 285, 200, {{5000}, {100}}, {false, {1}, {0}, true}},
        {"a width that is no number", barFor(420), 285, 200, {{nan}, {100}}, {false, {1}, {0}, true}},
        {"a bar width that is no number", nan, 285, 200, {{100}}, {true, {}, {0}, true}},
    };
    for (const Case &c : cases) {
        FunctionBarFitInput input;
        input.barWidth = c.barWidth;
        input.leadingWidth = c.leading;
        input.statusWidth = c.status;
        // The exit button's 100 is already part of barFor, so the two must change together or the
        // available room shifts.
        input.exitWidth = 100;
        input.moreWidth = 96;
        input.entries = c.entries;
        const FunctionBarFit fit = fitFunctionBar(input);
        EXPECT_EQ(fit.compact, c.expected.compact) << c.name;
        EXPECT_EQ(fit.onBar, c.expected.onBar) << c.name;
        EXPECT_EQ(fit.overflow, c.expected.overflow) << c.name;
        EXPECT_EQ(fit.showMore, c.expected.showMore) << c.name;
    }
}

TEST(FitFunctionBarTest, ReservesTheMeasuredWidthOfMehr)
{
    // 120 for "Mehr" leaves 300 of 420: 153 fits, the 153 after it does not.
    FunctionBarFitInput input;
    // Leading and status widths stay at the defaults of the struct here, so the result depends on
    // those as well.
    input.barWidth = barFor(420);
    input.exitWidth = 100;
    input.moreWidth = 120;
    input.entries = {{150}, {150}, {150}};
    EXPECT_EQ(fitFunctionBar(input).onBar, (std::vector<int>{0}));
    // With 96 reserved, 324 remains and two entries of 153 take 306 of it; the third has no room.
    input.moreWidth = 96;
    EXPECT_EQ(fitFunctionBar(input).onBar, (std::vector<int>{0, 1}));
}

// A complete input in which every optional part is present, so a test can change or remove one
// part and see just its effect. The cash date is a day before the current time, which reveals a
// mix-up of the two.
FunctionBarStatusInput statusInput()
{
    FunctionBarStatusInput input;
    input.phase = SyncPhase::live;
    input.message = QStringLiteral("Live über MQTT");
    input.sequence = 812;
    input.workstationId = 3;
    input.workstationName = QStringLiteral("Küche");
    input.cashDate = DateTime::local(2025, 3, 7);
    input.now = DateTime::local(2025, 3, 8, 14, 5, 9);
    input.bonCount = 2;
    input.sidebarHidden = true;
    input.package = PackageInfo{QStringLiteral("1.2.3"), QStringLiteral("42")};
    return input;
}

TEST(FunctionBarStatusTest, PhaseTextAndDotColour)
{
    struct Case {
        SyncPhase phase;
        QString text;
        QRgb color;
    };
    // The text must come from the phase and not from the message, which stays "Live über MQTT" in
    // all rows. The two phases under way are yellow, live is green and the other three are red.
    for (const Case &c : std::vector<Case>{{SyncPhase::disconnected, "Nicht verbunden", 0xFFFF1919},
                                           {SyncPhase::connecting, "Verbinden…", 0xFFEFEF37},
                                           {SyncPhase::syncing, "Abgleich…", 0xFFEFEF37},
                                           {SyncPhase::live, "Verbunden", 0xFF19A053},
                                           {SyncPhase::degraded, "Verzögert", 0xFFFF1919},
                                           {SyncPhase::backendInactive, "Backend inaktiv", 0xFFFF1919}}) {
        FunctionBarStatusInput input = statusInput();
        input.phase = c.phase;
        const FunctionBarStatus status = functionBarStatus(input);
        // The count of 2 comes from statusInput, so the connection line is tested together with
        // its suffix.
        EXPECT_EQ(status.connection, c.text + QStringLiteral(" · 2 Bons")) << c.text.toStdString();
        EXPECT_EQ(status.dotColor, QColor::fromRgba(c.color)) << c.text.toStdString();
    }
}

TEST(FunctionBarStatusTest, BonCountReadsBonOnlyForOne)
{
    // Only exactly 1 takes the singular; zero and even a negative count take the plural and are
    // printed as they are.
    for (const auto &[count, text] : std::vector<std::pair<std::int64_t, QString>>{
             {0, "0 Bons"}, {1, "1 Bon"}, {2, "2 Bons"}, {-1, "-1 Bons"}}) {
        EXPECT_EQ(bonCountText(count), text);
    }
}

TEST(FunctionBarStatusTest, WorkstationAndClockLinesOnlyWhileTheSidePanelIsHidden)
{
    struct Case {
        const char *name;
        bool sidebarHidden;
        std::optional<QString> workstationName;
        std::optional<DateTime> cashDate;
        std::optional<QString> workstation;
        std::optional<QString> clock;
    };
    // The clock line joins the cash date with the current time of day, so it shows the 7th
    // although now is the 8th. Without a cash date just the time remains, without a separator. An
    // empty name counts like a missing one, which avoids a dangling "WS 3 · ". With the panel
    // shown both lines are absent, not empty.
    const std::vector<Case> cases{
        {"hidden", true, QStringLiteral("Küche"), DateTime::local(2025, 3, 7), QStringLiteral("WS 3 · Küche"),
         QStringLiteral("07.03.2025 · 14:05:09")},
        {"no cash date", true, QStringLiteral("Küche"), std::nullopt, QStringLiteral("WS 3 · Küche"),
         QStringLiteral("14:05:09")},
        {"empty name", true, QString(), std::nullopt, QStringLiteral("WS 3"), QStringLiteral("14:05:09")},
        {"no name", true, std::nullopt, std::nullopt, QStringLiteral("WS 3"), QStringLiteral("14:05:09")},
        {"panel shown", false, QStringLiteral("Küche"), DateTime::local(2025, 3, 7), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        FunctionBarStatusInput input = statusInput();
        input.sidebarHidden = c.sidebarHidden;
        input.workstationName = c.workstationName;
        input.cashDate = c.cashDate;
        const FunctionBarStatus status = functionBarStatus(input);
        EXPECT_EQ(status.workstation, c.workstation) << c.name;
        EXPECT_EQ(status.clock, c.clock) << c.name;
    }
}

TEST(FunctionBarStatusTest, BuildLineOnlyWithABuildNumber)
{
    FunctionBarStatusInput input = statusInput();
    EXPECT_EQ(functionBarStatus(input).build, QStringLiteral("Build 42"));
    // An empty build number removes the whole line, so the caller gets no value and not a bare
    // "Build".
    input.package.buildNumber.clear();
    EXPECT_EQ(functionBarStatus(input).build, std::nullopt);
}

TEST(FunctionBarStatusTest, TooltipLines)
{
    FunctionBarStatusInput input = statusInput();
    input.sidebarHidden = false; // the tooltip names the workstation either way
    EXPECT_EQ(functionBarStatus(input).tooltip, QStringLiteral("WS 3 · Küche\nKassendatum: 07.03.2025\nLive über MQTT\n"
                                                               "Client: 1.2.3 · Build 42\nSequenz: 812"));
    // Absent parts take their line with them: five lines shrink to three, with no blank line or
    // lone label left behind.
    input.cashDate.reset();
    input.sequence.reset();
    input.workstationName.reset();
    EXPECT_EQ(functionBarStatus(input).tooltip, QStringLiteral("WS 3\nLive über MQTT\nClient: 1.2.3 · Build 42"));
}

TEST(FunctionBarStatusTest, ServerTextStaysOnOneLine)
{
    FunctionBarStatusInput input = statusInput();
    // A carriage return with its line feed becomes one space, not two, and the Unicode line
    // separator counts as a break as well.
    input.workstationName = QStringLiteral("Kü\nche\r\nHof\u2028Ost");
    input.message = QStringLiteral("Fehler\nim\rNetz");
    // The largest 64-bit value shows that the number is not passed through a double, which would
    // round it.
    input.sequence = std::numeric_limits<std::int64_t>::max();
    const FunctionBarStatus status = functionBarStatus(input);
    EXPECT_EQ(status.workstation, QStringLiteral("WS 3 · Kü che Hof Ost"));
    // The tooltip uses line feeds between its parts, so a break leaking from a server text would
    // raise the count above five and move the later lines.
    const QStringList lines = status.tooltip.split(u'\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("WS 3 · Kü che Hof Ost"));
    EXPECT_EQ(lines[2], QStringLiteral("Fehler im Netz"));
    EXPECT_EQ(lines[4], QStringLiteral("Sequenz: 9223372036854775807"));
}

TEST(FunctionBarStatusTest, CashDateLabel)
{
    EXPECT_EQ(cashDateLabel(DateTime::local(2025, 3, 7)), QStringLiteral("07.03.2025"));
    EXPECT_EQ(cashDateLabel(DateTime::local(2024, 12, 31, 23, 59)), QStringLiteral("31.12.2024"));
    // Day and month are padded to two digits, but the year is not: 987 stays three digits long.
    // The time of day has no influence.
    EXPECT_EQ(cashDateLabel(DateTime::local(987, 1, 2)), QStringLiteral("02.01.987"));
}

TEST(FunctionBarItemTest, TooltipIsTheLabelOnOneLineUnlessGiven)
{
    FunctionBarItem item;
    item.label = QStringLiteral("Tische\nsammeln");
    EXPECT_EQ(item.tooltipText(), QStringLiteral("Tische sammeln"));
    item.tooltip = QStringLiteral("Alle Tische");
    EXPECT_EQ(item.tooltipText(), QStringLiteral("Alle Tische"));
    // A tooltip that is set but empty still counts as given, so the label does not come back. Only
    // an unset one falls back to it.
    item.tooltip = QString();
    EXPECT_EQ(item.tooltipText(), QString());
}

// Functions held in std::function cannot be compared with each other, so a changed action has to
// go unnoticed. Any other field changed below must make the items differ.
TEST(FunctionBarItemTest, LooksLikeComparesEverythingButTheAction)
{
    FunctionBarItem base;
    base.label = QStringLiteral("Archivbons");
    base.icon = quarnIcon(59407);
    base.minWidth = 96;
    base.onTap = [] {};
    struct Case {
        const char *name;
        std::function<void(FunctionBarItem &)> change;
        bool same;
    };
    const std::vector<Case> cases{
        {"another action", [](FunctionBarItem &i) { i.onTap = [] { (void)0; }; }, true},
        {"no action", [](FunctionBarItem &i) { i.onTap = nullptr; }, true},
        {"label", [](FunctionBarItem &i) { i.label = QStringLiteral("Archiv"); }, false},
        {"icon", [](FunctionBarItem &i) { i.icon = quarnIcon(59406); }, false},
        {"asset", [](FunctionBarItem &i) { i.iconAsset = QStringLiteral("assets/images/wpf_sun.png"); }, false},
        {"painter", [](FunctionBarItem &i) { i.iconPainter = moonPaintedIcon(QSizeF(24, 24)); }, false},
        {"min width", [](FunctionBarItem &i) { i.minWidth = 97; }, false},
        {"status colour", [](FunctionBarItem &i) { i.statusColor = QColor(Qt::red); }, false},
        {"enabled", [](FunctionBarItem &i) { i.enabled = false; }, false},
        {"tooltip", [](FunctionBarItem &i) { i.tooltip = QStringLiteral("x"); }, false},
        {"destructive", [](FunctionBarItem &i) { i.destructive = true; }, false},
        {"overflow only", [](FunctionBarItem &i) { i.overflowOnly = true; }, false},
    };
    for (const Case &c : cases) {
        // Each row starts from a fresh copy, so exactly one change is tested at a time, and in
        // both directions because the comparison must be symmetric.
        FunctionBarItem changed = base;
        c.change(changed);
        EXPECT_EQ(changed.looksLike(base), c.same) << c.name;
        EXPECT_EQ(base.looksLike(changed), c.same) << c.name;
    }
    FunctionBarItem painted = base;
    painted.iconPainter = moonPaintedIcon(QSizeF(24, 24));
    FunctionBarItem paintedAgain = base;
    // Painters from two separate calls count as equal when they would draw the same, and the icon
    // size is part of that.
    paintedAgain.iconPainter = moonPaintedIcon(QSizeF(24, 24));
    EXPECT_TRUE(painted.looksLike(paintedAgain));
    paintedAgain.iconPainter = moonPaintedIcon(QSizeF(28, 28));
    EXPECT_FALSE(painted.looksLike(paintedAgain));
    FunctionBarItem noNumber = base;
    // NaN is unequal to itself, so a plain number comparison would make this item differ from
    // itself.
    noNumber.minWidth = nan;
    EXPECT_TRUE(noNumber.looksLike(noNumber));
}

TEST(MoonIconPainterTest, RepaintsOnlyForAnotherColour)
{
    const MoonIconPainter red(QColor(Qt::red));
    EXPECT_FALSE(MoonIconPainter(QColor(Qt::red)).shouldRepaint(red));
    EXPECT_TRUE(MoonIconPainter(QColor(Qt::blue)).shouldRepaint(red));
    // The same red at half opacity also needs a repaint, so alpha is part of the comparison.
    EXPECT_TRUE(MoonIconPainter(QColor(255, 0, 0, 128)).shouldRepaint(red));
}

TEST(MoonIconPainterTest, PathScalesEachAxis)
{
    const QRectF unit = MoonIconPainter::path(QSizeF(24, 24)).boundingRect();
    EXPECT_NEAR(unit.left(), 3, 0.05);
    EXPECT_NEAR(unit.top(), 3, 0.05);
    EXPECT_NEAR(unit.right(), 21, 0.05);
    EXPECT_NEAR(unit.bottom(), 21, 0.05);
    // Doubling the width alone moves the left and right edges from 3 and 21 to 6 and 42, while top
    // and bottom stay. Scaling by the shorter side would keep the shape but fail here.
    const QRectF wide = MoonIconPainter::path(QSizeF(48, 24)).boundingRect();
    EXPECT_NEAR(wide.left(), 6, 0.1);
    EXPECT_NEAR(wide.right(), 42, 0.1);
    EXPECT_NEAR(wide.top(), 3, 0.05);
    EXPECT_NEAR(wide.bottom(), 21, 0.05);
}

TEST(MoonIconPainterTest, StrokesTheOutlineWithoutFillingIt)
{
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block destroys the painter, which finishes the drawing before pixels are read.
        QPainter painter(&image);
        MoonIconPainter(QColor(0xFF2050A0)).paint(painter, QSizeF(96, 96));
    }
    // Converts the icon's 24-unit coordinates to pixels: the image is 96 wide, so one unit is 4
    // pixels and (12, 21) reads pixel (48, 84).
    const auto at = [&](double x, double y) { return image.pixelColor(int(x * 4), int(y * 4)); };
    // On the outline: the bottom of the disc and its left edge.
    EXPECT_EQ(at(12, 21).alpha(), 255);
    EXPECT_EQ(at(12, 21).rgb(), QColor(0xFF2050A0).rgb());
    EXPECT_GT(at(3, 12).alpha(), 200);
    // Inside the crescent (the body of the moon) and in the cut-out: no fill.
    EXPECT_EQ(at(7, 14).alpha(), 0);
    EXPECT_EQ(at(16, 8).alpha(), 0);
    // The stroke is 1.6 units wide: 2 units off the line nothing is drawn.
    EXPECT_EQ(at(12, 23).alpha(), 0);
    // Half the stroke is 0.8 units, so 0.6 below the line still has colour. A thinner stroke fails
    // here, a much thicker one at 23.
    EXPECT_GT(at(12, 21.6).alpha(), 0);
}

} // namespace
} // namespace orvento
