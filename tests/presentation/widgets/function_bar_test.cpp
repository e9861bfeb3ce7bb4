/*
 * Runs the function bar at the bottom of a simulated window and checks how it measures its
 * entries, which of them fit, and what the rest look like in the overflow sheet. A test calls
 * build for the window and theme and then configure for the entries; counters and lists in the
 * fixture record the resulting actions. Board, sync state and clock tick are observables held by
 * the fixture, so setting one must reach the status block without a new configuration. Many
 * expected numbers depend on the real fonts and on the fixed size of the window.
 */
#include "presentation/widgets/function_bar.h"

#include "domain/command_service.h"
#include "presentation/state/ui_state.h"
#include "presentation/view/assets.h"
#include "presentation/view/moon_icon.h"
#include "presentation/view/text_painting.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/drop_down.h"
#include "presentation/widgets/window_frame.h"

#include "support/log_lines.h"
#include "support/screen/screen.h"

#include <QFontInfo>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvento {
namespace {

using test::pixelNear;
using test::Screen;

// Only the fields a test names are given; the rest is left to what fromJson does with absent ones.
Presentation presentationWith(Json fields) { return Presentation::fromJson(JsonReader(fields)); }

// The default action does nothing but is not empty, so an entry made with a label alone still has
// something to call.
FunctionBarItem entry(QString label, double minWidth = 96, std::function<void()> onTap = [] {})
{
    FunctionBarItem item;
    item.label = std::move(label);
    item.minWidth = minWidth;
    item.onTap = std::move(onTap);
    return item;
}

// The pointer is what the coroutine keeps, so the counter has to outlive the task.
Task<void> countCall(int *count)
{
    ++*count;
    co_return;
}

Task<void> refuse()
{
    throw CommandException(QStringLiteral("Farbschema abgelehnt"));
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of being raised inside the task.
    co_return;
}

Task<JsonReader> loadNothing() { co_return JsonReader(); }
// Both arguments are kept by the coroutine: the JSON by value, the list as a pointer that has to
// stay valid until the task has run.
Task<void> record(std::vector<Json> *writes, Json json)
{
    writes->push_back(std::move(json));
    co_return;
}
Task<bool> notHidden() { co_return false; }
Task<void> ignoreHidden(bool) { co_return; }

// A function bar at the bottom of a window page, with the values it reads
// held by the test.
class FunctionBarFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root is shared by the whole process, so it is set before any widget loads an image
        // and reset in TearDown.
        Assets::setRoot(qEnvironmentVariable("ORVENTO_TEST_BINARY_DIR") + QStringLiteral("/bin/data/app_assets"));
    }
    void TearDown() override { Assets::setRoot(QString()); }

    // Creates the window, the state and the bar, in that order, because the frame needs the
    // screen's scheduler and the bar takes pointers to the rest. It may be called again in one
    // test: the old screen and its widgets are replaced before the UI state they read, and
    // pointers taken from the earlier bar are then no longer valid.
    void build(QSize size, Presentation presentation = Presentation::defaults())
    {
        screen_ = std::make_unique<Screen>(nullptr, size, buildOrventoThemeData(presentation));
        frame_ = new WindowFrame(screen_->scheduler());
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        // The stretch takes all spare height and pushes the bar to the bottom edge.
        layout->addStretch();
        UiStateNotifier::Storage storage{
            .loadUiState = [] { return loadNothing(); },
            .saveUiState = [this](Json json) { return record(&uiWrites_, std::move(json)); },
            .loadMenuOverviewHidden = [] { return notHidden(); },
            .saveMenuOverviewHidden = [](bool hidden) { return ignoreHidden(hidden); },
        };
        // Loading yields nothing and saving lands in uiWrites_, so a test sees exactly what would
        // have been stored.
        uiState_ = std::make_unique<UiStateNotifier>(std::move(storage), [] { return Presentation::defaults(); });
        FunctionBarSources sources;
        // These are plain pointers into the fixture, and the bar must not outlive what they point
        // to.
        sources.board = &board_;
        sources.syncStatus = &sync_;
        sources.tick = &tick_;
        sources.scheduler = &screen_->scheduler();
        sources.uiState = uiState_.get();
        sources.packageInfo = PackageInfo{QStringLiteral("1.2.3"), QStringLiteral("42")};
        sources.toggleColorScheme = [this] { return countCall(&themeToggles_); };
        bar_ = new FunctionBar(std::move(sources));
        layout->addWidget(bar_);
        frame_->navigator().setRoot(page);
        screen_->setContent(frame_);
        // Gives the bar a first configuration, so a test that needs no entries can start right
        // after build.
        configure({});
    }

    // Replaces the whole configuration, so anything not passed returns to its default: two bons
    // and a visible side panel. The default count is why status texts elsewhere read "2 Bons".
    void configure(std::vector<FunctionBarItem> items, std::int64_t bonCount = 2, bool sidebarHidden = false)
    {
        FunctionBar::Config config;
        config.items = std::move(items);
        config.bonCount = bonCount;
        config.sidebarHidden = sidebarHidden;
        config.onToggleSidebar = [this] { ++sidebarToggles_; };
        config.onExit = [this] { ++exits_; };
        bar_->setConfig(std::move(config));
        // Geometry is only read after this, once the new entries have been laid out.
        screen_->settle();
    }

    // Eight entries in a fixed order that tests address by index: 0 to 4 are plain, 5 is the
    // status entry, 6 is "Sperren" and 7 the destructive one. The last two may appear only in the
    // sheet. Each call makes new closures, which the test for kept widgets relies on.
    std::vector<FunctionBarItem> boardItems()
    {
        std::vector<FunctionBarItem> items;
        for (const char *label : {"Archivbons", "Statistik", "Nachricht", "Artikel", "Menü-\nbestellungen"}) {
            // The label is captured by value, as a pointer to a string literal, so it stays valid
            // after the loop has ended.
            items.push_back(entry(QString::fromUtf8(label), 96, [this, label] { taps_.push_back(label); }));
        }
        items[0].icon = quarnIcon(59407);
        items[1].icon = quarnIcon(59534);
        items[2].icon = quarnIcon(59468);
        items[3].icon = quarnIcon(59406);
        items[4].icon = quarnIcon(59556);
        FunctionBarItem stop = entry(QStringLiteral("Küchenstopp"), 0, [this] { taps_.push_back("Küchenstopp"); });
        // A status colour turns the entry into a chip, which is measured with another style and
        // more padding.
        stop.statusColor = QColor(0xFFFF1919);
        items.push_back(stop);
        FunctionBarItem lock = entry(QStringLiteral("Sperren"), 96, [this] { taps_.push_back("Sperren"); });
        lock.icon = quarnIcon(59529);
        lock.overflowOnly = true;
        items.push_back(lock);
        FunctionBarItem wipe = entry(QStringLiteral("Alle Bons\nlöschen"), 96, [this] { taps_.push_back("löschen"); });
        wipe.icon = Icons::delete_outline;
        wipe.destructive = true;
        wipe.overflowOnly = true;
        items.push_back(wipe);
        return items;
    }

    // The bar also keeps buttons for entries that are not shown on it, so finding the label is not
    // enough and visibility is checked as well.
    ItemButton *visibleEntry(const QString &label) const
    {
        for (ItemButton *button : bar_->entryButtons()) {
            if (button->item().label == label && button->isVisible()) {
                return button;
            }
        }
        return nullptr;
    }

    // Null when no modal is open and also when the top one is something else, such as the sort
    // list.
    OverflowSheet *sheet() const { return qobject_cast<OverflowSheet *>(frame_->modals().topContent()); }

    // Gives the first entry with this label, or null if the sheet is closed or has none, so
    // callers assert the result before using it.
    ItemButton *sheetEntry(const QString &label) const
    {
        if (!sheet()) {
            return nullptr;
        }
        for (ItemButton *button : sheet()->entryButtons()) {
            if (button->item().label == label) {
                return button;
            }
        }
        return nullptr;
    }

    // Taps "Mehr" and lets 400 ms pass. A failed ASSERT ends only this helper and not the test
    // that called it, so tests still check what they look up in the sheet.
    void openSheet()
    {
        ASSERT_TRUE(bar_->moreButton());
        screen_->tap(bar_->moreButton());
        screen_->advance(Millis(400));
        ASSERT_TRUE(sheet());
    }

    // Declared before the screen: the widgets go first.
    Observable<BoardData> board_{BoardData({}, Presentation::defaults(), Overview(), std::nullopt, QStringLiteral("Küche"),
                                           DateTime::local(2025, 3, 7), false, 3, 1)};
    Observable<SyncStatus> sync_{SyncStatus::initial()};
    // Empty until a test sets it. Meanwhile the clock line takes the scheduler's time.
    Observable<std::optional<DateTime>> tick_;
    std::vector<Json> uiWrites_;
    std::unique_ptr<UiStateNotifier> uiState_;
    std::vector<std::string> taps_;
    int themeToggles_ = 0;
    int sidebarToggles_ = 0;
    int exits_ = 0;
    std::unique_ptr<Screen> screen_;
    WindowFrame *frame_ = nullptr;
    FunctionBar *bar_ = nullptr;
};

// Widths on the real fonts -----------------------------------------------------

// A label that measures exactly the width in the bar's label style.
std::optional<QString> labelMeasuring(double width)
{
    // Tries up to 19 wide letters followed by up to 39 narrow ones, and gives up with nullopt if
    // no mix hits the width. The colour has no influence on the measure.
    const TextStyle style = functionBarLabelStyle(Qt::black);
    for (int wide = 0; wide < 20; ++wide) {
        for (int narrow = 0; narrow < 40; ++narrow) {
            const QString text = QString(wide, u'W') + QString(narrow, u'i');
            // The match has to be exact because the expected item widths below are compared
            // without tolerance.
            if (ItemButton::textWidth(text, style) == width) {
                return text;
            }
        }
    }
    return std::nullopt;
}

TEST_F(FunctionBarFixture, ItemWidthIsTheMeasuredLabelPlus18AtLeastTheMinimum)
{
    build(QSize(1280, 200));
    // QFontInfo describes the font really used, where QFont would repeat the one asked for. The
    // widths below hold only for this face.
    const QFontInfo face(functionBarLabelStyle(Qt::black).font());
    EXPECT_EQ(face.family(), QStringLiteral("Noto Sans")); // "Segoe UI" is drawn in the fallback
    EXPECT_TRUE(face.bold());

    const std::optional<QString> of120 = labelMeasuring(120);
    ASSERT_TRUE(of120);
    struct Case {
        QString label;
        double minWidth;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The width is the larger of label plus 18 and the minimum: 120 + 18 = 138 beats 96 but loses
    // to 200. A NaN minimum counts for nothing, and an empty label with no minimum leaves the bare
    // 18.
    for (const Case &c : std::vector<Case>{{QStringLiteral("Info"), 96, 96},
                                           {*of120, 96, 138},
                                           {*of120, 200, 200},
                                           {*of120, nan, 138},
                                           {QString(), 0, 18}}) {
        EXPECT_EQ(ItemButton::preferredWidth(bar_, entry(c.label, c.minWidth)), c.expected) << c.label.toStdString();
    }
}

TEST_F(FunctionBarFixture, StatusItemIs47WiderThanItsChipText)
{
    build(QSize(1280, 200));
    FunctionBarItem stop = entry(QStringLiteral("Küchenstopp"), 0);
    stop.statusColor = QColor(Qt::red);
    const double chipText = ItemButton::textWidth(stop.label, ItemButton::chipStyle(bar_));
    EXPECT_EQ(ItemButton::preferredWidth(bar_, stop), chipText + 47);
    // The chip style is larger than the label style, so the measure is its own.
    EXPECT_GT(chipText, ItemButton::textWidth(stop.label, functionBarLabelStyle(Qt::black)));
    EXPECT_EQ(ItemButton::chipStyle(bar_).size(), 13);
    // A widget's width is a whole number, so the measured text is rounded up. The exit button adds
    // 66 to its text where a status entry adds 47.
    EXPECT_EQ(bar_->exitButton()->width(),
              std::ceil(ItemButton::textWidth(QStringLiteral("Beenden"), ItemButton::chipStyle(bar_)) + 66));
}

TEST_F(FunctionBarFixture, TwoLineLabelIsAsWideAsItsWiderLine)
{
    build(QSize(1280, 200));
    const TextStyle style = functionBarLabelStyle(Qt::black);
    const double twoLines = ItemButton::preferredWidth(bar_, entry(QStringLiteral("Tische\nsammeln"), 0));
    // Of the two lines "sammeln" is the wider one and alone sets the width. The check below makes
    // sure the break is not measured as a space.
    EXPECT_EQ(twoLines, ItemButton::textWidth(QStringLiteral("sammeln"), style) + 18);
    EXPECT_LT(twoLines, ItemButton::textWidth(QStringLiteral("Tische sammeln"), style) + 18);
}

TEST_F(FunctionBarFixture, LargerTextScaleWidensEveryItem)
{
    build(QSize(1280, 200));
    FunctionBarItem stop = entry(QStringLiteral("Küchenstopp"), 0);
    stop.statusColor = QColor(Qt::red);
    const std::vector<FunctionBarItem> items{entry(QStringLiteral("Archivbons"), 0),
                                             entry(QStringLiteral("Tische\nsammeln"), 0), stop};
    // These widths have to be taken before the scale object exists, as it applies from its
    // creation to the end of the test.
    std::vector<double> before;
    for (const FunctionBarItem &item : items) {
        before.push_back(ItemButton::preferredWidth(bar_, item));
    }
    ScopedTextScale scale(1.5);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The padding does not grow with the text. A label of 120 pixels goes from 138 to 120 ×
        // 1.5 + 18 = 198.
        const double added = items[i].statusColor ? 47 : 18;
        const double after = ItemButton::preferredWidth(bar_, items[i]);
        // Glyph advances are rounded at each size: within 6 %.
        EXPECT_NEAR(after - added, (before[i] - added) * 1.5, (before[i] - added) * 0.06) << items[i].label.toStdString();
        EXPECT_GT(after, before[i] + 20) << items[i].label.toStdString();
    }
}

TEST_F(FunctionBarFixture, AtLargerTextScaleLabelsKeepClearOfTheirButtonEdges)
{
    // Set before build, so the bar is created and laid out at the larger scale from the start.
    ScopedTextScale scale(1.5);
    build(QSize(1280, 200));
    std::vector<FunctionBarItem> items{entry(QStringLiteral("Aktualisieren")), entry(QStringLiteral("Archivbons"))};
    items[0].icon = quarnIcon(0xE87E);
    items[1].icon = quarnIcon(59407);
    configure(items);
    const QImage image = screen_->grab(QStringLiteral("function_bar_text_scale_150"));
    const QColor background = ThemeScope::orventoTheme(bar_).colors().functionBar();
    for (const FunctionBarItem &item : items) {
        ItemButton *button = visibleEntry(item.label);
        ASSERT_TRUE(button) << item.label.toStdString();
        const QRect box = screen_->geometryOf(button);
        // The label's ink: the columns of the lower half that differ from the bar.
        int left = box.right();
        // The two limits start crossed over. If no pixel differs from the bar they stay that way,
        // and the ASSERT_LE below reports a label that was not drawn.
        int right = box.left();
        for (int y = box.center().y(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                if (!test::colorNear(image.pixelColor(x, y), background, 40)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_LE(left, right) << item.label.toStdString();
        // Shared evenly, the 18 pixels of padding leave 9 on each side. Asking for 6 leaves room
        // for glyphs that reach past their measured width.
        EXPECT_GE(left - box.left(), 6) << item.label.toStdString();
        EXPECT_GE(box.right() - right, 6) << item.label.toStdString();
    }
}

// The bar -------------------------------------------------------------------------

TEST_F(FunctionBarFixture, WideBarFitsEntriesInOrderAndShowsTheRestBehindMehr)
{
    build(QSize(1280, 200));
    configure(boardItems());
    EXPECT_FALSE(bar_->isCompact());
    EXPECT_EQ(bar_->height(), 76);
    ASSERT_TRUE(bar_->sidebarToggle());
    ASSERT_TRUE(bar_->themeToggle());
    // Left to right: toggle, colour toggle, sort control, then the entries.
    EXPECT_EQ(screen_->geometryOf(bar_->sidebarToggle()).left(), 8);
    // Each toggle moves what follows by 51 pixels: 8, 59, 110.
    EXPECT_EQ(screen_->geometryOf(bar_->themeToggle()).left(), 59);
    EXPECT_EQ(screen_->geometryOf(bar_->sortPanel()).left(), 110);
    ItemButton *first = visibleEntry(QStringLiteral("Archivbons"));
    ASSERT_TRUE(first);
    EXPECT_EQ(screen_->geometryOf(first).left(), 293);
    EXPECT_EQ(screen_->geometryOf(first).height(), 60);
    // The overflow-only entries never stand on the bar.
    EXPECT_FALSE(visibleEntry(QStringLiteral("Sperren")));
    ASSERT_TRUE(bar_->moreButton());
    EXPECT_TRUE(bar_->moreButton()->isVisible());
    // Status block and exit at the right edge.
    const QRect exit = screen_->geometryOf(bar_->exitButton());
    // The bar keeps 8 pixels free at its right edge, the same as at its left.
    EXPECT_EQ(exit.right() + 1, 1280 - 8);
    EXPECT_EQ(exit.height(), 52);
    EXPECT_EQ(screen_->geometryOf(bar_->statusBlock()).right() + 1, exit.left() - 5);
    EXPECT_EQ(bar_->statusBlock()->width(), 200);
    EXPECT_EQ(bar_->exitButton()->tooltip(), QStringLiteral("Orvento beenden"));
    EXPECT_EQ(bar_->moreButton()->button()->tooltip(), QStringLiteral("Weitere Funktionen"));
    // Nothing on the bar overlaps what follows it.
    QRect previous;
    // An empty QRect has its right edge at -1, so the first control passes and each later one is
    // compared with its neighbour.
    for (QWidget *w : std::vector<QWidget *>{bar_->sidebarToggle(), bar_->themeToggle(), bar_->sortPanel()}) {
        EXPECT_GE(screen_->geometryOf(w).left(), previous.right()) << w->objectName().toStdString();
        previous = screen_->geometryOf(w);
    }
    // onBar holds indices into entryButtons. Only these entries are laid out on the bar, so the
    // others are left out of the check.
    for (int index : bar_->fit().onBar) {
        const QRect r = screen_->geometryOf(bar_->entryButtons()[std::size_t(index)]);
        EXPECT_GT(r.left(), previous.right());
        previous = r;
    }
    EXPECT_GT(screen_->geometryOf(bar_->moreButton()).left(), previous.right());
    EXPECT_LT(screen_->geometryOf(bar_->moreButton()).right(), screen_->geometryOf(bar_->statusBlock()).left());
    screen_->grab(QStringLiteral("function_bar_wide_light"));
}

TEST_F(FunctionBarFixture, WithoutOverflowNoMehr)
{
    build(QSize(1280, 200));
    // Both entries fit and neither is overflow-only, so there is nothing for a "Mehr" button to
    // show.
    configure({entry(QStringLiteral("Archivbons")), entry(QStringLiteral("Statistik"))});
    EXPECT_FALSE(bar_->moreButton());
    EXPECT_TRUE(visibleEntry(QStringLiteral("Archivbons")));
    EXPECT_TRUE(visibleEntry(QStringLiteral("Statistik")));
}

TEST_F(FunctionBarFixture, KitchenPassHasNoSidePanelToggle)
{
    build(QSize(1280, 200), presentationWith(Json{{"IsKitchenPass", true}}));
    // The side panel is reported as hidden, which would otherwise call for a button to bring it
    // back. The kitchen pass has none either way.
    configure({entry(QStringLiteral("Archivbons"))}, 2, true);
    EXPECT_FALSE(bar_->sidebarToggle());
    EXPECT_EQ(screen_->geometryOf(bar_->themeToggle()).left(), 8);
    // Without the side panel toggle everything moves 51 pixels left: 293 - 51 = 242.
    EXPECT_EQ(screen_->geometryOf(visibleEntry(QStringLiteral("Archivbons"))).left(), 242);
}

TEST_F(FunctionBarFixture, CompactBelow760ReachesEveryEntryThroughMehr)
{
    // One pixel under the limit. The resize to 760 further down checks the other side of it.
    build(QSize(759, 200));
    configure(boardItems());
    EXPECT_TRUE(bar_->isCompact());
    EXPECT_EQ(bar_->height(), 126);
    EXPECT_FALSE(bar_->themeToggle());
    // The buttons still exist in compact mode and are only hidden, which is why visibleEntry tests
    // for visibility.
    for (ItemButton *button : bar_->entryButtons()) {
        EXPECT_FALSE(button->isVisible()) << button->item().label.toStdString();
    }
    ASSERT_TRUE(bar_->moreButton());
    screen_->grab(QStringLiteral("function_bar_compact_light"));
    openSheet();
    // The colour-scheme entry comes first, then every entry.
    const auto &entries = sheet()->entryButtons();
    // Eight board entries and one for the colour scheme, which has no toggle of its own on the
    // compact bar.
    ASSERT_EQ(entries.size(), boardItems().size() + 1);
    EXPECT_EQ(entries[0]->item().label, QStringLiteral("Dunkles Farbschema"));
    EXPECT_TRUE(sheet()->findChild<QWidget *>(QString::fromLatin1(moonIconKey)));
    screen_->grab(QStringLiteral("function_bar_compact_sheet"));
    // This tap closes the sheet, so entries and its buttons must not be used after it.
    screen_->tap(entries[0]);
    screen_->settle();
    EXPECT_EQ(themeToggles_, 1);
    EXPECT_FALSE(sheet());

    // The same bar has to change its layout in place, without build or configure being called
    // again.
    screen_->resize(QSize(760, 200));
    EXPECT_FALSE(bar_->isCompact());
    EXPECT_EQ(bar_->height(), 76);
    EXPECT_TRUE(bar_->themeToggle());
}

TEST_F(FunctionBarFixture, DarkSchemeShowsTheSunTintedInHeading)
{
    const Presentation dark = presentationWith(Json{{"IsDarkMode", true}});
    build(QSize(1280, 200), dark);
    // Each scheme shows the icon of the one it would switch to, so a dark bar has a sun and no
    // moon.
    EXPECT_FALSE(screen_->byName(QString::fromLatin1(moonIconKey)));
    QWidget *sun = screen_->byName(QStringLiteral("theme-sun-icon"));
    ASSERT_TRUE(sun);
    EXPECT_EQ(bar_->themeToggle()->tooltip(), QStringLiteral("Helles Farbschema"));
    const QImage image = screen_->grab(QStringLiteral("function_bar_wide_dark"));
    const QColor heading = OrventoTheme::fromPresentation(dark).colors().heading();
    const QRect box = screen_->geometryOf(sun);
    EXPECT_EQ(box.size(), QSize(28, 28));
    // QRect::center() rounds to whole pixels, so two boxes that share a centre may still differ by
    // one.
    EXPECT_LE((box.center() - screen_->centerOf(bar_->themeToggle())).manhattanLength(), 1);
    // The sun's centre disc is opaque in the image: drawn in heading.
    EXPECT_TRUE(pixelNear(image, box.center(), heading, 8));
}

TEST_F(FunctionBarFixture, LightSchemeShowsTheMoonInHeading)
{
    build(QSize(1280, 200));
    QWidget *moon = screen_->byName(QString::fromLatin1(moonIconKey));
    ASSERT_TRUE(moon);
    EXPECT_EQ(moon->size(), QSize(28, 28));
    EXPECT_EQ(bar_->themeToggle()->tooltip(), QStringLiteral("Dunkles Farbschema"));
    const QImage image = screen_->grab(QStringLiteral("function_bar_moon"));
    const QColor heading = OrventoTheme().colors().heading();
    const QRect box = screen_->geometryOf(moon);
    EXPECT_LE((box.center() - screen_->centerOf(bar_->themeToggle())).manhattanLength(), 1);
    // (12, 21) of the 24-unit box lies on the outline; the body stays unfilled.
    EXPECT_TRUE(pixelNear(image, box.topLeft() + QPoint(14, 24), heading, 40));
    // Pixel (8, 16) is about (6.9, 13.7) in the 24-unit box and lies inside the outline, so the
    // bar's own colour shows there.
    EXPECT_TRUE(pixelNear(image, box.topLeft() + QPoint(8, 16), OrventoTheme().colors().functionBar(), 6));
    screen_->tap(bar_->themeToggle());
    screen_->settle();
    EXPECT_EQ(themeToggles_, 1);
}

TEST_F(FunctionBarFixture, MoonIsDrawnAgainOnlyForAnotherColour)
{
    build(QSize(1280, 200));
    auto *moon = screen_->byName<PaintedIconView>(QString::fromLatin1(moonIconKey));
    ASSERT_TRUE(moon);
    // The first drawing has already taken place. From here the count may rise only when the
    // picture itself has to change.
    const int first = moon->renders();
    EXPECT_GE(first, 1);
    for (int i = 0; i < 5; ++i) {
        tick_.set(DateTime::local(2025, 3, 8, 10, 0, i));
        // repaint() draws at once instead of queuing, so the count can be read directly after the
        // loop.
        moon->repaint();
    }
    EXPECT_EQ(moon->renders(), first);
    moon->setColor(QColor(Qt::red));
    moon->repaint();
    EXPECT_EQ(moon->renders(), first + 1);
}

TEST_F(FunctionBarFixture, RefusedColourSchemeChangeIsLogged)
{
    build(QSize(1280, 200));
    // The log is shared by the whole process, and a line left from earlier could otherwise satisfy
    // the search below.
    ClientLog::instance().clear();
    FunctionBarSources sources;
    // This second bar gets no source except the failing action, so it also shows that a bar can
    // stand without a board, sync state or clock.
    sources.toggleColorScheme = [] { return refuse(); };
    auto *bar = new FunctionBar(std::move(sources), bar_->parentWidget());
    // It is not part of the page's layout, so it needs its own geometry and an explicit show. It
    // covers y 0 to 75, while the fixture's bar begins at 200 - 76 = 124.
    bar->setGeometry(0, 0, 1280, 76);
    bar->show();
    screen_->settle();
    screen_->tap(bar->themeToggle());
    screen_->settle();
    bool logged = false;
    for (const QString &line : test::logLines(LogLevel::error)) {
        logged = logged || line.contains(QStringLiteral("Farbschema abgelehnt"));
    }
    EXPECT_TRUE(logged);
}

TEST_F(FunctionBarFixture, StatusDotColourFollowsThePhase)
{
    build(QSize(1280, 200));
    struct Case {
        SyncPhase phase;
        QRgb color;
    };
    // Two phases on the way to a connection share one colour, three without a working one share
    // another, and only live has a colour to itself.
    for (const Case &c : std::vector<Case>{{SyncPhase::disconnected, 0xFFFF1919},
                                           {SyncPhase::connecting, 0xFFEFEF37},
                                           {SyncPhase::syncing, 0xFFEFEF37},
                                           {SyncPhase::live, 0xFF19A053},
                                           {SyncPhase::degraded, 0xFFFF1919},
                                           {SyncPhase::backendInactive, 0xFFFF1919}}) {
        // Only the phase changes. The grab that follows has to show the new colour without
        // configure being called.
        sync_.set(sync_.get().copyWith(SyncStatus::Changes{.phase = c.phase}));
        const QImage image = screen_->grab(QStringLiteral("function_bar_status"));
        EXPECT_TRUE(pixelNear(image, screen_->centerOf(bar_->statusBlock()->dot()), QColor::fromRgba(c.color), 10))
            << syncPhaseName(c.phase).toStdString();
        EXPECT_TRUE(bar_->statusBlock()->lines().contains(syncPhaseText(c.phase) + QStringLiteral(" · 2 Bons")));
    }
}

TEST_F(FunctionBarFixture, StatusLinesFollowCountSidePanelAndTick)
{
    build(QSize(1280, 200));
    sync_.set(sync_.get().copyWith(SyncStatus::Changes{.phase = SyncPhase::live}));
    struct Case {
        std::int64_t count;
        bool sidebarHidden;
        QStringList lines;
    };
    // No tick yet: the scheduler's time.
    const QString clock = QStringLiteral("07.03.2025 · ") + screen_->scheduler().now().toQDateTime().toString("HH:mm:ss");
    // One bon takes the singular and zero the plural. Hiding the side panel adds the station and
    // clock lines and widens the block from 200 to 230 pixels.
    for (const Case &c : std::vector<Case>{
             {1, false, {"Verbunden · 1 Bon", "Build 42"}},
             {0, false, {"Verbunden · 0 Bons", "Build 42"}},
             {2, true, {"WS 3 · Küche", "Verbunden · 2 Bons", clock, "Build 42"}},
         }) {
        configure({}, c.count, c.sidebarHidden);
        EXPECT_EQ(bar_->statusBlock()->lines(), c.lines) << c.count;
        EXPECT_EQ(bar_->statusBlock()->width(), c.sidebarHidden ? 230 : 200);
    }
    screen_->grab(QStringLiteral("function_bar_status_lines"));
    // The tick is on 8 March, yet the line keeps the 7th: the date comes from the board and only
    // the time from the tick.
    tick_.set(DateTime::local(2025, 3, 8, 9, 4, 59));
    EXPECT_EQ(bar_->statusBlock()->lines()[2], QStringLiteral("07.03.2025 · 09:04:59"));
    EXPECT_EQ(bar_->statusBlock()->status().tooltip,
              QStringLiteral("WS 3 · Küche\nKassendatum: 07.03.2025\nNicht verbunden\nClient: 1.2.3 · Build 42"));
}

TEST_F(FunctionBarFixture, BuildLineIsMuted)
{
    for (const bool dark : {false, true}) {
        const Presentation presentation = presentationWith(Json{{"IsDarkMode", dark}});
        // Builds a new window for each scheme, so the status pointer has to be fetched again
        // inside the loop.
        build(QSize(1280, 200), presentation);
        const QImage image = screen_->grab(dark ? QStringLiteral("function_bar_build_dark")
                                                : QStringLiteral("function_bar_build_light"));
        const OrventoColors colors = OrventoTheme::fromPresentation(presentation).colors();
        FunctionBarStatusView *status = bar_->statusBlock();
        ASSERT_EQ(status->lines().last(), QStringLiteral("Build 42"));
        // The pixel that differs most from the bar's colour is the text's own.
        const QRectF line = status->lineRect(int(status->lines().size()) - 1);
        const QRect area = line.translated(screen_->geometryOf(status).topLeft()).toAlignedRect();
        QColor strongest = colors.functionBar();
        // Starts below any possible distance, so the first pixel always replaces the starting
        // colour.
        int best = -1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Smoothed glyph edges mix text and background and lie nearer to the bar's colour,
                // so the largest sum of channel differences belongs to a fully covered pixel.
                const int d = std::abs(c.red() - colors.functionBar().red()) +
                              std::abs(c.green() - colors.functionBar().green()) +
                              std::abs(c.blue() - colors.functionBar().blue());
                if (d > best) {
                    best = d;
                    strongest = c;
                }
            }
        }
        EXPECT_TRUE(test::colorNear(strongest, colors.muted(), 24))
            << strongest.name().toStdString() << " vs " << colors.muted().name().toStdString();
        // If the muted and normal text colours were this close, the check above would pass for
        // either and prove nothing.
        EXPECT_FALSE(test::colorNear(colors.muted(), colors.ink(), 24));
    }
}

TEST_F(FunctionBarFixture, EqualItemsKeepTheirWidgetsAndTakeTheNewAction)
{
    build(QSize(1280, 200));
    configure(boardItems());
    const std::vector<ItemButton *> before = bar_->entryButtons();
    const ChromeButton *firstButton = before[0]->button();
    std::vector<FunctionBarItem> again = boardItems();
    // std::function objects cannot be compared with each other, so a changed action cannot count
    // as a changed entry. The widget has to stay and call the new action.
    again[0].onTap = [this] { taps_.push_back("new action"); };
    configure(again);
    EXPECT_EQ(bar_->entryButtons(), before);
    EXPECT_EQ(before[0]->button(), firstButton);
    for (int i = 0; i < 4; ++i) {
        tick_.set(DateTime::local(2025, 3, 8, 10, 0, i));
        // Equal entries with fresh closures on every tick, as a periodic refresh would send them.
        // The buttons must survive it.
        configure(boardItems());
    }
    EXPECT_EQ(bar_->entryButtons(), before);
    // Brings the replaced action back after four rounds with the original one, so the tap shows
    // that the latest configuration wins.
    configure(again);
    screen_->tap(before[0]);
    EXPECT_EQ(taps_, std::vector<std::string>{"new action"});
    // Another look is drawn anew; the rest stay.
    again[1].enabled = false;
    configure(again);
    EXPECT_EQ(bar_->entryButtons()[0], before[0]);
    EXPECT_EQ(bar_->entryButtons()[0]->button(), firstButton);
    EXPECT_FALSE(bar_->entryButtons()[1]->button()->isActionable());
    // A new entry in front leaves the others their widgets.
    again.insert(again.begin(), entry(QStringLiteral("Neu")));
    configure(again);
    // The old first entry is now second and still has its old button, so widgets are matched by
    // what the entry is and not by its position.
    EXPECT_EQ(bar_->entryButtons()[1], before[0]);
}

TEST_F(FunctionBarFixture, FixedControlsCallTheirActions)
{
    build(QSize(1280, 200));
    screen_->tap(bar_->sidebarToggle());
    screen_->tap(bar_->exitButton());
    EXPECT_EQ(sidebarToggles_, 1);
    EXPECT_EQ(exits_, 1);
    // The arrow follows the configured state and not the tap: the toggle above only raised a
    // counter, and the icon turns once configure reports the panel as hidden.
    EXPECT_EQ(bar_->sidebarToggle()->icon(), Icons::chevron_left);
    configure({}, 2, true);
    EXPECT_EQ(bar_->sidebarToggle()->icon(), Icons::chevron_right);
}

TEST_F(FunctionBarFixture, ChoosingASortModeStoresIt)
{
    // Twice the usual height, so the list has room to open above the bar.
    build(QSize(1280, 400));
    DropDown *sort = bar_->sortControl();
    EXPECT_EQ(sort->entries(),
              (QStringList{"Bonnummer", "Tisch", "Zeit / Abholzeit", "Zeit / Tisch"}));
    EXPECT_EQ(sort->selectedIndex(), 0);
    screen_->tap(sort);
    ASSERT_TRUE(sort->isOpen());
    QWidget *list = sort->list();
    // The bar stands at the bottom: the list opens above it.
    EXPECT_LE(screen_->geometryOf(list).bottom(), screen_->geometryOf(sort).top());
    // The tap leaves a fading mark that would otherwise be in the saved image.
    screen_->letPressMarksFade();
    screen_->grab(QStringLiteral("function_bar_sort_open"));
    const QRect listBox = screen_->geometryOf(list);
    // The list lines up with the bordered box around the drop-down and is at
    // least as wide, not with the text inside it.
    const QRect panel = screen_->geometryOf(bar_->sortPanel());
    EXPECT_EQ(listBox.left(), panel.left());
    EXPECT_GE(listBox.width(), panel.width());
    EXPECT_LT(sort->width(), panel.width());
    // Aims at the third row: 8 pixels of space above the rows, two full rows, then 20 pixels into
    // the next.
    screen_->tap(QPoint(listBox.center().x(), listBox.top() + 8 + 2 * DropDown::listRowHeight + 20));
    screen_->settle();
    EXPECT_FALSE(sort->isOpen());
    EXPECT_EQ(uiState_->state().bonSortMode(), BonSortMode::time);
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // stored.
    ASSERT_FALSE(uiWrites_.empty());
    EXPECT_EQ(uiWrites_.back()["bonSortMode"], 2);
    // The choice went through the UI state and came back, so the control shows the stored mode and
    // not just the row tapped.
    EXPECT_EQ(sort->selectedIndex(), 2);
    // Dismissing the list changes nothing.
    const std::size_t writes = uiWrites_.size();
    screen_->tap(sort);
    // A point in the top right corner, far from the list at the left.
    screen_->tap(QPoint(1270, 10));
    screen_->settle();
    EXPECT_FALSE(sort->isOpen());
    EXPECT_EQ(uiWrites_.size(), writes);
    EXPECT_EQ(uiState_->state().bonSortMode(), BonSortMode::time);
}

// The overflow sheet ---------------------------------------------------------------

TEST_F(FunctionBarFixture, SheetTapClosesTheSheetThenRunsTheAction)
{
    build(QSize(1000, 700));
    std::vector<FunctionBarItem> items = boardItems();
    // -1 stands for an action that never ran, which keeps it apart from 0, an action that ran with
    // no modal open.
    int openAtTap = -1;
    items[6].onTap = [this, &openAtTap] { openAtTap = frame_->modals().entryCount(); };
    configure(items);
    openSheet();
    ItemButton *lock = sheetEntry(QStringLiteral("Sperren"));
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->inOverflowSheet());
    EXPECT_EQ(lock->height(), 56);
    EXPECT_EQ(lock->button()->emphasis(), ChromeEmphasis::outline);
    screen_->grab(QStringLiteral("function_bar_sheet_light"));
    screen_->tap(lock);
    // Checked before settling, so the action has to run within the tap and with the sheet already
    // off the modal stack.
    EXPECT_EQ(openAtTap, 0);
    screen_->settle();
    EXPECT_FALSE(sheet());
}

TEST_F(FunctionBarFixture, DisabledSheetEntryIsFadedAndDoesNothing)
{
    build(QSize(1000, 700));
    std::vector<FunctionBarItem> items = boardItems();
    items[6].enabled = false;
    configure(items);
    openSheet();
    ItemButton *lock = sheetEntry(QStringLiteral("Sperren"));
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->button()->isActionable());
    const QImage image = screen_->grab(QStringLiteral("function_bar_sheet_disabled"));
    // The outline is drawn at 45 % over the sheet.
    const AppTheme theme = buildOrventoThemeData(Presentation::defaults());
    const QColor outline = theme.orvento.colors().borderStrong();
    const QRect box = screen_->geometryOf(lock->button());
    // The middle of the top edge holds only the outline. Blending it by hand at 0.45 over the
    // sheet's background gives the colour a faded button must show.
    EXPECT_TRUE(pixelNear(image, QPoint(box.center().x(), box.top()), test::blend(outline, theme.dialog.background, 0.45), 12));
    screen_->tap(lock);
    screen_->settle();
    EXPECT_TRUE(taps_.empty());
    // An enabled entry closes the sheet before its action, so a sheet that is still open shows
    // that neither step took place.
    EXPECT_TRUE(sheet()); // its beforeTap would have closed it
}

TEST_F(FunctionBarFixture, DestructiveEntriesComeAfterTheDivider)
{
    build(QSize(1000, 700));
    std::vector<FunctionBarItem> items = boardItems();
    // Over reverse iterators this moves the last entry to the front and every other one back by
    // one place.
    std::rotate(items.rbegin(), items.rbegin() + 1, items.rend()); // the destructive entry first
    ASSERT_TRUE(items[0].destructive);
    configure(items);
    openSheet();
    const QRect divider = sheet()->dividerRect();
    ASSERT_FALSE(divider.isEmpty());
    for (ItemButton *button : sheet()->entryButtons()) {
        const QRect r = button->geometry();
        if (button->item().destructive) {
            EXPECT_GT(r.top(), divider.bottom()) << button->item().label.toStdString();
            EXPECT_EQ(button->button()->emphasis(), ChromeEmphasis::danger);
        } else {
            EXPECT_LT(r.bottom(), divider.top()) << button->item().label.toStdString();
        }
    }
    // It was configured first and still comes last, so the sheet sorts by kind and not only by the
    // order given.
    EXPECT_TRUE(sheet()->entryButtons().back()->item().destructive);
    screen_->grab(QStringLiteral("function_bar_sheet_destructive"));
}

TEST_F(FunctionBarFixture, SheetEntryWiderThanTheSheetShrinksToIt)
{
    build(QSize(1000, 700));
    std::vector<FunctionBarItem> items = boardItems();
    items[6].label = QString(400, u'W');
    configure(items);
    openSheet();
    ItemButton *wide = sheetEntry(QString(400, u'W'));
    ASSERT_TRUE(wide);
    // The full inner width: the sheet's own width less its padding on both sides.
    EXPECT_EQ(wide->width(), sheet()->width() - 2 * OverflowSheet::padding);
    for (ItemButton *button : sheet()->entryButtons()) {
        EXPECT_LE(button->geometry().right(), sheet()->width() - OverflowSheet::padding);
    }
    screen_->grab(QStringLiteral("function_bar_sheet_wide_entry"));
}

TEST_F(FunctionBarFixture, HostileValuesLeaveTheLayoutIntact)
{
    build(QSize(1280, 200));
    // Builds a name of a thousand line breaks with markup in between, which has to be shown as
    // text and must not add lines to the status block.
    QString name;
    for (int i = 0; i < 1000; ++i) {
        name += QStringLiteral("Küche\n<b>");
    }
    board_.set(BoardData({}, Presentation::defaults(), Overview(), std::nullopt, name, std::nullopt, false, 3, 2));
    // The largest 64-bit number, used to see that it is written out in full.
    sync_.set(sync_.get().copyWith(SyncStatus::Changes{.message = name, .sequence = std::numeric_limits<std::int64_t>::max()}));
    std::vector<FunctionBarItem> items = boardItems();
    items[0].label = QString(10000, u'M');
    items[1].minWidth = std::numeric_limits<double>::quiet_NaN();
    // The hidden side panel brings out all four status lines, the fullest state of the block.
    configure(items, std::numeric_limits<std::int64_t>::max(), true);
    EXPECT_EQ(bar_->height(), 76);
    EXPECT_EQ(bar_->statusBlock()->width(), 230);
    EXPECT_EQ(bar_->statusBlock()->lines().size(), 4);
    EXPECT_EQ(screen_->geometryOf(bar_->exitButton()).right() + 1, 1272);
    // A label of 10000 letters fits on no bar, so its entry has to move behind "Mehr" while height
    // and right edge stay as they are.
    EXPECT_FALSE(visibleEntry(items[0].label));
    EXPECT_TRUE(bar_->statusBlock()->status().tooltip.endsWith(QStringLiteral("Sequenz: 9223372036854775807")));
    screen_->grab(QStringLiteral("function_bar_hostile"));
    configure({});
    EXPECT_FALSE(bar_->moreButton());
    screen_->resize(QSize(700, 200));
    // With no entries the wide bar needs no "Mehr". At 700 pixels it does, since the colour scheme
    // can then be reached only through the sheet, which is the single entry counted below.
    EXPECT_TRUE(bar_->moreButton());
    openSheet();
    EXPECT_EQ(sheet()->entryButtons().size(), 1u);
}

} // namespace
} // namespace orvento
