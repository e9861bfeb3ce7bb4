/*
 * Drives the sidebar panel by taps and long presses on a test screen, against a fake server, and
 * checks its layout, filter pickers, cumulated list and the commands it posts. A test first calls
 * goLive, which fills the server and waits for the session, and then open, which builds window,
 * page and panel on that session's scope; the panel needs the scope, so the order is fixed.
 * Gestures change the shared view state or reach dialog doubles that answer from the fixture's
 * fields and log into asked. Results arrive later, so the tests settle the screen or wait before
 * they look.
 */
#include "presentation/widgets/sidebar_panel.h"

#include "presentation/state/board_actions.h"
#include "presentation/state/ui_state.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/filter_section.h"
#include "presentation/widgets/menu_overview.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/side_panel_parts.h"
#include "presentation/widgets/summary_row.h"
#include "presentation/widgets/window_frame.h"

#include "domain/record_builder.h"
#include "presentation/state/session_fixture.h"
#include "support/screen/screen.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using side_panel::FilterButtonId;
using side_panel::SortChipKind;
using test::bonJson;
using test::Screen;
using test::waitUntil;

// Builds one order line as the server would send it. The tests pass keys such as ArticleNumber and
// Description again in extra and rely on those values replacing the defaults. Lines that leave the
// defaults alone share article 100, so a test that wants separate rows must give separate
// articles.
Json line(const char *id, double quantity, Json extra = Json::object())
{
    Json j{{"Id", id}, {"Quantity", quantity}, {"Description", "Schnitzel"}, {"ArticleNumber", 100}, {"Course", 1}};
    return test::with(j, extra);
}

// A board page: the panel at its left, as high as the page.
class Page : public QWidget {
public:
    // Takes the panel over as a Qt child, so it is destroyed together with the page.
    explicit Page(QWidget *panel) : panel_(panel) { panel_->setParent(this); }

protected:
    // Only the height follows the page; the width stays what the panel has set for itself. A test
    // that widens the panel therefore changes the panel's own width as well as the screen's size.
    void resizeEvent(QResizeEvent *) override { panel_->setGeometry(0, 0, panel_->width(), height()); }

private:
    QWidget *panel_;
};

// A live board session against the fake server with the panel on a screen,
// and dialog doubles that answer as told and note what they were asked.
class SidebarPanelTest : public test::ScopeFixture {
protected:
    // Brings the session up in a fixed order: the snapshot and the configuration must be in place
    // before makeScope, because the scope starts from them. The presentation goes into the board's
    // snapshot, and snapshotExtra adds top-level parts such as Overview or CashDate.
    void goLive(Json presentation, std::vector<Json> bons, Json snapshotExtra = Json::object())
    {
        board = test::ServerBoard();
        board.change(bons);
        server->setSnapshot(test::with(board.snapshot(std::move(presentation)), snapshotExtra));
        saveConfig(test::httpConfig(*server));
        makeScope();
        ASSERT_TRUE(waitUntil([&] { return live(); }));
        // Forgets the requests made while connecting, so later counts start from zero and cover
        // just what the test itself caused.
        server->clearRequests();
    }

    // The panel at the left of a window that is wider by `beside`.
    void open(int height, int width = 300, int beside = 0)
    {
        // May be called again within a test: the new screen replaces the old one, and frame and
        // panel are then pointed at the new widgets. Pointers a test took from the earlier screen
        // must not be used after that.
        screen = std::make_unique<Screen>(nullptr, QSize(width + beside, height));
        frame = new WindowFrame(screen->scheduler());
        SidebarDialogs dialogs;
        // The answer is read when the panel asks, not when the dialog is installed, so a test can
        // change confirmAnswer between two taps. The question is logged as title, bar, message.
        dialogs.confirm = [this](QWidget *, QString title, QString message) -> Task<bool> {
            asked << title + u'|' + message;
            co_return confirmAnswer;
        };
        dialogs.info = [this](QWidget *, QString title, QString message) -> Task<void> {
            asked << title + u'|' + message;
            co_return;
        };
        // Logs title, maximum and the mode switch in one string; for a line of 4 Schnitzel with
        // the switch on this reads "Schnitzel|4|1", the flag being printed as a number. An empty
        // quantityAnswer stands for a dismissed dialog.
        dialogs.quantity = [this](QWidget *, QString title, double max,
                                  QuantityDialogOptions options) -> Task<std::optional<QuantityInput>> {
            asked << QStringLiteral("%1|%2|%3").arg(title).arg(max).arg(options.withMode);
            co_return quantityAnswer;
        };
        panel = new SidebarPanel(*scope, width, dialogs);
        frame->navigator().setRoot(new Page(panel));
        screen->setContent(frame);
        screen->settle();
    }

    // The screen goes first, because the panel on it was built with a reference to the scope that
    // the base fixture is about to tear down.
    void TearDown() override
    {
        screen.reset();
        test::ScopeFixture::TearDown();
    }

    // Reads the bodies of all command posts logged since goLive cleared the list. The result is a
    // fresh copy, so a test must call again to see commands that arrived later.
    std::vector<Json> commandsSent() const
    {
        std::vector<Json> result;
        for (const auto &r : server->requestsTo(QStringLiteral("POST"), server->route(QStringLiteral("/commands")))) {
            result.push_back(r.json());
        }
        return result;
    }

    UiStateNotifier &ui() { return scope->uiState(); }
    // Gives null while the filter section is hidden. The tests ask again after each change instead
    // of keeping the pointer, since hiding and showing the section replaces its buttons.
    FilterButton *filterButton(FilterButtonId id) const
    {
        return panel->filterSection() ? panel->filterSection()->button(id) : nullptr;
    }
    // Counts among the rows that have a widget, not among all list entries, so on a scrolled list
    // index 0 is not the first entry. Past the end it gives null, which lets a test assert on it.
    SummaryRow *row(int index) const
    {
        const auto rows = panel->list()->rows();
        return index < int(rows.size()) ? rows[std::size_t(index)] : nullptr;
    }
    // Looks in the topmost popup alone, by accessible name, so a panel button with the same label
    // is not found by mistake. Null means either no popup or no such button.
    ChromeButton *popupButton(const QString &label) const
    {
        QWidget *top = frame->modals().topContent();
        if (!top) {
            return nullptr;
        }
        for (ChromeButton *b : top->findChildren<ChromeButton *>()) {
            if (b->accessibleName() == label) {
                return b;
            }
        }
        return nullptr;
    }
    // Zero is returned both for a popup without buttons and for no popup at all, so a test
    // expecting zero must first assert that a popup is open.
    int popupButtonCount() const
    {
        QWidget *top = frame->modals().topContent();
        return top ? int(top->findChildren<ChromeButton *>().size()) : 0;
    }
    // Lets queued results (dialogs, popups) reach their callers.
    void settleTasks()
    {
        // One round may resume a waiting task whose work is then queued for the next round, so a
        // single settle would not be enough.
        for (int i = 0; i < 5; ++i) {
            screen->settle();
        }
    }
    // Returns as soon as the count is reached and gives up after five seconds. Surplus commands
    // pass too; a test that forbids them must check the exact number itself.
    bool sentWithin(std::size_t count)
    {
        return waitUntil([&] { return commandsSent().size() >= count; }, 5000);
    }

    std::unique_ptr<Screen> screen;
    WindowFrame *frame = nullptr;
    SidebarPanel *panel = nullptr;
    // Starts as a refusal, so a test has to say yes explicitly before a confirmed action can go
    // through.
    bool confirmAnswer = false;
    std::optional<QuantityInput> quantityAnswer;
    // Questions from the three doubles in the order asked. It is not emptied between steps, so
    // comparing the whole list also proves that nothing else was asked.
    QStringList asked;
};

// The window is lower than the panel's least height, so two kinds of scrolling apply at once: the
// panel as a whole stays 400 high, and the sections scroll within their own 88 pixels. Enlarging
// the same window then shows both limits falling away.
TEST_F(SidebarPanelTest, AtThreeHundredPixelsThePanelIsFourHundredHighAndScrolls)
{
    goLive(Json{{"ShowMenuArticleOverview", true}},
           {bonJson({{"Id", "b1"}, {"Number", 1}}, {line("b1-l0", 2, {{"ArticleGroup", 2}})})},
           Json{{"Overview", {{"MenuArticles", Json::array({{{"Description", "Menü A"}, {"OpenQuantity", 2}}})}}}});
    open(300);
    EXPECT_EQ(panel->contentHeight(), 400);
    EXPECT_EQ(panel->sectionsArea()->height(), 88);
    EXPECT_GT(panel->sectionsArea()->extent(), 0) << "the sections scroll by themselves";
    EXPECT_EQ(panel->sectionsArea()->objectName(), QStringLiteral("sidebar-sections-scroll"));
    EXPECT_TRUE(screen->byName(QStringLiteral("sidebar-brand-header")));
    EXPECT_TRUE(screen->byName(QStringLiteral("sidebar-brand-name")));
    EXPECT_EQ(panel->header()->workstationText(), QStringLiteral("WS 7 · Küche"));
    // The snapshot carries no CashDate, so the text begins with the separator that would otherwise
    // follow the date.
    EXPECT_TRUE(panel->header()->clockText().startsWith(QStringLiteral(" · "))) << "no cash date";
    // The section title takes the band between its paddings and the chevron,
    // room enough for the whole caption at this width.
    ASSERT_TRUE(panel->menuOverview());
    const SectionLabel *title = panel->menuOverview()->header()->label();
    // Two paddings of 18 and a chevron of 18 come off the width: an overview 300 wide leaves 300 -
    // 36 - 18 = 246 for the caption.
    EXPECT_EQ(title->width(), panel->menuOverview()->width() - 2 * 18 - 18);
    EXPECT_LE(title->sizeHint().width(), title->width()) << "the caption is shown whole, not cut";
    screen->grab(QStringLiteral("sidebar_panel_300"));

    screen->resize(QSize(300, 900));
    screen->settle();
    EXPECT_EQ(panel->contentHeight(), 900);
    EXPECT_EQ(panel->sectionsArea()->height(), panel->sectionsArea()->content()->sizeHint().height())
        << "below its limit the area is as high as its content";
    screen->grab(QStringLiteral("sidebar_panel_900"));
}

TEST_F(SidebarPanelTest, OverviewGapAndFilterSectionFollowTheViewState)
{
    goLive(Json{{"ShowMenuArticleOverview", true}}, {bonJson({{"Id", "b1"}}, {line("b1-l0", 1)})});
    open(800);
    // The first two fields are what is switched off, the last three what must then exist. The gap
    // separates overview and filters, so it is expected only when both are there.
    struct Case {
        bool overviewHidden;
        bool filtersHidden;
        bool overview, gap, filters;
    };
    // The cases run one after another on the same panel, so each also tests the change from the
    // state before it, including the return of an overview that was hidden.
    for (const Case &c : std::vector<Case>{{false, false, true, true, true},
                                           {true, false, false, false, true},
                                           {false, true, true, false, false},
                                           {true, true, false, false, false}}) {
        ui().setMenuOverviewHidden(c.overviewHidden);
        ui().setFiltersHidden(c.filtersHidden);
        screen->settle();
        // Labels a failure with the two flags as digits: "10" means overview hidden, filters
        // shown.
        const std::string name = std::to_string(c.overviewHidden) + std::to_string(c.filtersHidden);
        EXPECT_EQ(panel->menuOverview() != nullptr, c.overview) << name;
        EXPECT_EQ(panel->menuFilterGap() != nullptr, c.gap) << name;
        EXPECT_EQ(screen->byName(QStringLiteral("menu-filter-gap")) != nullptr, c.gap) << name;
        EXPECT_EQ(panel->filterSection() != nullptr, c.filters) << name;
        if (c.filters && !c.overview) {
            EXPECT_EQ(panel->filterSection()->y(), 0) << "directly under the header";
        }
        if (!c.filters && !c.overview) {
            EXPECT_EQ(panel->sectionsArea()->height(), 0);
        }
    }
}

// Checks the table at a narrow width, where the headings of the two number columns are most likely
// to touch, then collapses it and opens it again on a wider panel.
TEST_F(SidebarPanelTest, MenuOverviewTableAverageAndCollapse)
{
    goLive(Json{{"ShowMenuArticleOverview", true}, {"ShowAverageMenuItemPreparationTime", true}},
           {bonJson({{"Id", "b1"}}, {line("b1-l0", 1)})},
           Json{{"Overview",
                 {{"MenuArticles", Json::array({{{"Description", "Menü A"}, {"OpenQuantity", 2}, {"CalledQuantity", 0}},
                                                {{"Description", "Menü B"}, {"OpenQuantity", 1}, {"CalledQuantity", 1.5}}})},
                  {"AverageMenuItemPreparationSeconds", 125}}}});
    open(800, 236);
    MenuOverview *overview = panel->menuOverview();
    ASSERT_TRUE(overview);
    EXPECT_EQ(overview->numberColumnWidth(), 50);
    // 125 seconds are 2 full minutes and 5 seconds, and the seconds are padded to two digits.
    EXPECT_EQ(overview->averageText(), QStringLiteral("Ø Zeit Menüartikel: 2:05"));
    EXPECT_EQ(overview->height(), 36 + 24 + 2 * 28 + overview->sizeHint().height() - (36 + 24 + 2 * 28));
    const QImage image = screen->grab(QStringLiteral("sidebar_menu_overview"));
    // "offen" and "abgerufen" stand apart: blank columns between them where
    // the two number columns meet.
    const QRect table = screen->geometryOf(overview);
    // The left edge of the last number column, counted back from the right: at a width of 236 it
    // lies 236 - 18 - 50 = 168 pixels into the table.
    const int boundary = table.left() + int(std::lround(overview->width() - 18 - overview->numberColumnWidth()));
    // Skips the 36 pixels of the caption and goes 4 further down, into the row of column headings.
    const int top = table.top() + 36 + 4;
    // A column counts as blank when none of its 16 sampled pixels is darker than grey 200, which
    // presumes the light theme this test runs in.
    const auto blank = [&](int x) {
        for (int y = top; y < top + 16; ++y) {
            if (qGray(image.pixel(x, y)) < 200) {
                return false;
            }
        }
        return true;
    };
    // Starts with an empty range beside the boundary and widens it to the left and then to the
    // right, at most about ten pixels each way. The end is exclusive: blank columns from boundary
    // - 2 to boundary + 1 give from = boundary - 2 and to = boundary + 2, hence a width of 4, just
    // enough.
    int from = boundary + 1;
    int to = boundary + 1;
    while (from > boundary - 10 && blank(from - 1)) {
        --from;
    }
    while (to < boundary + 10 && blank(to)) {
        ++to;
    }
    EXPECT_GE(to - from, 4) << "blank columns around x " << boundary;

    screen->tap(overview->header());
    screen->settle();
    EXPECT_FALSE(ui().state().menuOverviewExpanded());
    EXPECT_EQ(panel->menuOverview()->height(), 36) << "collapsed: the caption alone";

    // The panel gets its new width before the screen grows, because the page keeps whatever width
    // the panel has when it is resized.
    panel->setPanelWidth(436);
    screen->resize(QSize(436, 800));
    // This second tap opens the table again, so the column width is measured on a table that is
    // shown.
    screen->tap(panel->menuOverview()->header());
    screen->settle();
    EXPECT_EQ(panel->menuOverview()->numberColumnWidth(), 60);
}

TEST_F(SidebarPanelTest, FilterGridIsCompactBelowEightyPixelsPerCell)
{
    goLive(Json::object(), {bonJson({{"Id", "b1"}}, {line("b1-l0", 1)})});
    // The grid has 8 px on each side and 8 between its two cells.
    for (const auto &[cell, compact] : std::vector<std::pair<int, bool>>{{79, true}, {80, false}}) {
        // Works back from the wanted cell width to the panel width: cells of 79 need 158 + 8 + 16
        // = 182 pixels and cells of 80 need 184, so two pixels of panel width decide the layout.
        open(700, 2 * cell + 8 + 2 * FilterSection::padding);
        FilterSection *section = panel->filterSection();
        ASSERT_TRUE(section);
        EXPECT_EQ(section->cellWidth(), cell);
        for (FilterButton *b : section->buttons()) {
            EXPECT_EQ(b->compact(), compact) << cell;
            // Compact buttons halve the side padding to leave room for the label, while the height
            // stays the same in both layouts.
            EXPECT_EQ(b->padding().left(), compact ? 6 : 12) << cell;
            EXPECT_EQ(b->height(), 42);
        }
        screen->grab(QStringLiteral("sidebar_filter_grid_%1").arg(cell));
    }
}

// Both bons carry operator number 7 under different names. The picker goes by number, so it shows
// one entry, named after the first bon.
TEST_F(SidebarPanelTest, OperatorPickerOpensUnderTheButtonWithOneEntryPerOperator)
{
    goLive(Json::object(), {bonJson({{"Id", "a"}, {"OperatorNumber", 7}, {"OperatorName", "Anna"}}, {line("a1", 1)}),
                            bonJson({{"Id", "b"}, {"OperatorNumber", 7}, {"OperatorName", "Berta"}}, {line("b1", 1)})});
    // The picker is 330 wide and the panel 300, so the window gets 500 more pixels for the popup
    // to start at the button's left edge.
    open(800, 300, 500);
    FilterButton *button = filterButton(FilterButtonId::operatorFilter);
    ASSERT_TRUE(button);
    screen->tap(button);
    settleTasks();
    QWidget *popup = frame->modals().topContent();
    ASSERT_TRUE(popup);
    const QRect at = screen->geometryOf(button);
    // QRect::bottom is the last row inside the rectangle, so 1 is added to get below the button
    // and 4 for the gap. A button at y 100 and 42 high has bottom 141, which puts the popup at
    // 146.
    EXPECT_EQ(frame->modals().contentGeometry(popup).topLeft(), QPoint(at.left(), at.bottom() + 1 + 4));
    EXPECT_EQ(popup->width(), 330);
    EXPECT_LE(popup->height(), 470);
    EXPECT_EQ(popupButtonCount(), 1);
    ChromeButton *anna = popupButton(QStringLiteral("7 · Anna"));
    ASSERT_TRUE(anna);
    screen->letPressMarksFade();
    screen->grab(QStringLiteral("sidebar_operator_picker"));
    screen->tap(anna);
    settleTasks();
    EXPECT_TRUE(frame->modals().isEmpty());
    EXPECT_EQ(ui().state().filters().operatorNumber(), 7);
    EXPECT_EQ(filterButton(FilterButtonId::operatorFilter)->text(), QStringLiteral("Bediener 7"));
    EXPECT_TRUE(filterButton(FilterButtonId::operatorFilter)->selected());

    // An active filter is cleared by a tap, without a picker.
    screen->tap(filterButton(FilterButtonId::operatorFilter));
    settleTasks();
    EXPECT_TRUE(frame->modals().isEmpty());
    EXPECT_FALSE(ui().state().filters().operatorNumber());
}

TEST_F(SidebarPanelTest, APickerAnsweredAfterItsButtonWentChangesNothing)
{
    goLive(Json::object(), {bonJson({{"Id", "a"}, {"OperatorNumber", 4}}, {line("a1", 1)})});
    open(800);
    screen->tap(filterButton(FilterButtonId::operatorFilter));
    settleTasks();
    // The bon gives no operator name, so the entry is labelled with the bare number.
    ASSERT_TRUE(popupButton(QStringLiteral("4")));
    // The filter section goes (the board's view options hide it) and comes back.
    ui().setFiltersHidden(true);
    ui().setFiltersHidden(false);
    screen->settle();
    ASSERT_TRUE(popupButton(QStringLiteral("4"))) << "the popup stays where it was";
    // The picker was opened by a button of the earlier filter section. The section now shown is a
    // new one, so the late answer belongs to nobody and must not set the filter.
    screen->tap(popupButton(QStringLiteral("4")));
    settleTasks();
    EXPECT_FALSE(ui().state().filters().operatorNumber());
}

TEST_F(SidebarPanelTest, RoomAndTableGroupPickersOpenOverTheButton)
{
    // Room 5 has a description of one blank, which counts as none: its entry falls back to the
    // general word and reads "5 · Raum".
    goLive(Json{{"ShowRoomFilter", true},
                {"ShowTableGroupFilter", true},
                {"Rooms", Json::array({{{"Number", 3}, {"Description", "Terrasse"}}, {{"Number", 5}, {"Description", " "}}})}},
           {bonJson({{"Id", "a"}}, {line("a1", 1)})});
    open(800, 300, 500);
    FilterButton *room = filterButton(FilterButtonId::room);
    ASSERT_TRUE(room);
    screen->tap(room);
    settleTasks();
    QWidget *popup = frame->modals().topContent();
    ASSERT_TRUE(popup);
    const QRect shown = frame->modals().contentGeometry(popup);
    const QRect at = screen->geometryOf(room);
    EXPECT_GE(popup->width(), 240);
    EXPECT_LE(popup->width(), 360);
    // Over the button, moved left only as far as it must to stay on the panel.
    EXPECT_EQ(shown.top(), at.top());
    EXPECT_LE(shown.left(), at.left());
    // The window has 500 free pixels beside the panel, so the popup could have stayed at the
    // button's left edge. That it ends here shows that the panel is the limit, not the window.
    EXPECT_EQ(shown.right(), screen->geometryOf(panel->filterSection()).right()) << "ends on the panel's edge";
    EXPECT_GE(shown.right(), at.right()) << "covers the button";
    ASSERT_TRUE(popupButton(QStringLiteral("3 · Terrasse")));
    ASSERT_TRUE(popupButton(QStringLiteral("5 · Raum")));
    screen->grab(QStringLiteral("sidebar_room_picker"));
    screen->tap(popupButton(QStringLiteral("5 · Raum")));
    settleTasks();
    EXPECT_EQ(ui().state().filters().roomNumber(), 5);
    EXPECT_EQ(filterButton(FilterButtonId::room)->text(), QStringLiteral("Raum 5"));

    // No table groups offered: only the notice, nothing to choose.
    screen->tap(filterButton(FilterButtonId::tableGroup));
    // The presentation switches this filter on but lists no groups, so the button exists and its
    // popup has nothing to offer.
    settleTasks();
    ASSERT_TRUE(frame->modals().topContent());
    {
        const QRect notice = frame->modals().contentGeometry(frame->modals().topContent());
        const QRect button = screen->geometryOf(filterButton(FilterButtonId::tableGroup));
        const QRect section = screen->geometryOf(panel->filterSection());
        EXPECT_EQ(notice.top(), button.top());
        EXPECT_LE(notice.left(), button.left());
        EXPECT_GE(notice.left(), section.left());
        EXPECT_LE(notice.right(), section.right()) << "on the panel";
    }
    EXPECT_EQ(popupButtonCount(), 0);
    // The notice has no button to close it, so the test dismisses it from outside; that must leave
    // the table group unset and the room chosen earlier in force.
    frame->modals().dismissTop();
    settleTasks();
    EXPECT_FALSE(ui().state().filters().tableGroupNumber());
    EXPECT_EQ(ui().state().filters().roomNumber(), 5);
}

TEST_F(SidebarPanelTest, TablePopupSetsAndClearsTheTableFilter)
{
    goLive(Json::object(), {bonJson({{"Id", "a"}, {"OperatorNumber", 4}, {"TableNumber", 7}}, {line("a1", 1)})});
    open(800);
    FilterState::Fields f;
    f.operatorNumber = 4;
    // An operator filter is set beforehand, so that the later steps can show whether the table
    // popup replaces the filters or merges into them.
    ui().setFilters(FilterState(f));
    screen->settle();
    const FilterState before = ui().state().filters();

    // Searches the whole screen by accessible name, not just the popup, and gives null if the
    // widget found is not a ChromeButton.
    const auto popupKey = [&](const QString &name) -> ChromeButton * {
        return qobject_cast<ChromeButton *>(screen->byAccessibleName(name));
    };
    // "Filter löschen" without a table filter changes nothing.
    screen->tap(filterButton(FilterButtonId::table));
    settleTasks();
    ASSERT_TRUE(popupKey(QStringLiteral("Filter löschen")));
    screen->tap(popupKey(QStringLiteral("Filter löschen")));
    settleTasks();
    EXPECT_TRUE(frame->modals().isEmpty());
    // The whole filter state is compared, so clearing an absent table filter must not disturb the
    // operator either.
    EXPECT_EQ(ui().state().filters(), before);

    screen->tap(filterButton(FilterButtonId::table));
    settleTasks();
    screen->tap(popupKey(QStringLiteral("7")));
    // The digit is only typed input until OK confirms it; the filter is read after that.
    screen->tap(popupKey(QStringLiteral("OK")));
    settleTasks();
    EXPECT_EQ(ui().state().filters().tableNumber(), 7.0);
    EXPECT_EQ(ui().state().filters().operatorNumber(), 4) << "merged into the filters";
    EXPECT_EQ(filterButton(FilterButtonId::table)->text(), QStringLiteral("Tisch 7"));

    // With a table filter active the same button clears it at once and opens no popup.
    screen->tap(filterButton(FilterButtonId::table));
    settleTasks();
    EXPECT_TRUE(frame->modals().isEmpty());
    EXPECT_FALSE(ui().state().filters().tableNumber());
}

TEST_F(SidebarPanelTest, QuickFiltersAreExclusiveAndTheArticleButtonNeedsARow)
{
    goLive(Json{{"ShowCourseCallFilter", true}}, {bonJson({{"Id", "a"}}, {line("a1", 1)})});
    open(800);
    screen->tap(filterButton(FilterButtonId::pickup));
    screen->settle();
    EXPECT_TRUE(ui().state().filters().pickupOnly());
    screen->tap(filterButton(FilterButtonId::course));
    screen->settle();
    EXPECT_TRUE(ui().state().filters().courseCalledOnly());
    EXPECT_FALSE(ui().state().filters().pickupOnly());
    EXPECT_FALSE(filterButton(FilterButtonId::pickup)->selected());
    // Turns the course filter off again, so that no quick filter can hide the row needed by the
    // article part below.
    screen->tap(filterButton(FilterButtonId::course));
    screen->settle();

    screen->tap(filterButton(FilterButtonId::article));
    settleTasks();
    // The article filter takes its article from the selected row. Without a selection it just
    // informs the user and leaves the filter empty.
    EXPECT_EQ(asked, QStringList{QStringLiteral("Artikelfilter|Bitte zuerst einen Artikel in der kumulierten Liste auswählen.")});
    EXPECT_FALSE(ui().state().filters().article());

    ASSERT_TRUE(row(0));
    // Selecting the row supplies the article; the same button now sets the filter and shows no
    // notice.
    screen->tap(row(0));
    screen->settle();
    screen->tap(filterButton(FilterButtonId::article));
    settleTasks();
    ASSERT_TRUE(ui().state().filters().article());
    EXPECT_EQ(filterButton(FilterButtonId::article)->text(), QStringLiteral("Artikel: Schnitzel"));
    screen->tap(filterButton(FilterButtonId::article));
    settleTasks();
    EXPECT_FALSE(ui().state().filters().article());
}

TEST_F(SidebarPanelTest, SortChipsAndTheCourseCheckbox)
{
    goLive(Json::object(), {bonJson({{"Id", "a"}}, {line("a1", 1)})});
    open(800);
    // Starts from a descending sort on another column, to show that a newly chosen column begins
    // ascending instead of inheriting the direction. A second tap on the same chip then reverses
    // it.
    ui().setCumulativeSort(CumulativeSort::descriptionDesc);
    screen->settle();
    EXPECT_EQ(panel->sortChip(SortChipKind::description)->text(), QStringLiteral("Bezeichnung ▼"));
    screen->tap(panel->sortChip(SortChipKind::quantity));
    screen->settle();
    EXPECT_EQ(ui().state().cumulativeSort(), CumulativeSort::quantityAsc);
    EXPECT_EQ(panel->sortChip(SortChipKind::quantity)->text(), QStringLiteral("Menge ▲"));
    EXPECT_EQ(panel->sortChip(SortChipKind::description)->text(), QStringLiteral("Bezeichnung"));
    screen->tap(panel->sortChip(SortChipKind::quantity));
    screen->settle();
    EXPECT_EQ(ui().state().cumulativeSort(), CumulativeSort::quantityDesc);
    EXPECT_EQ(panel->sortChip(SortChipKind::quantity)->text(), QStringLiteral("Menge ▼"));

    // Widths 0.19, 0.17, 0.34 and 0.30 of the row less its three gaps.
    const double x = 300 - 16 - 12;
    // x is 300 - 16 - 12 = 272, so the course chip should be about 51.7 and the description chip
    // about 92.5 wide. The tolerance of 1 allows for rounding to whole pixels.
    EXPECT_NEAR(panel->sortChip(SortChipKind::course)->width(), 0.19 * x, 1);
    EXPECT_NEAR(panel->sortChip(SortChipKind::description)->width(), 0.34 * x, 1);

    EXPECT_TRUE(screen->byName(QStringLiteral("cumulative-course-checkbox")));
    // The box is present in both states, while the mark exists as a widget only when grouping is
    // on.
    EXPECT_FALSE(screen->byName(QStringLiteral("cumulative-course-checkmark")));
    screen->tap(panel->sortChip(SortChipKind::course));
    screen->settle();
    EXPECT_TRUE(ui().state().groupByCourse());
    EXPECT_TRUE(screen->byName(QStringLiteral("cumulative-course-checkmark")));
    // The caption comes from the Course value 1 that line() sets by default.
    EXPECT_EQ(panel->list()->captions().front(), QStringLiteral("Gang 1"));
    screen->letPressMarksFade();
    screen->grab(QStringLiteral("sidebar_grouped_by_course"));
}

TEST_F(SidebarPanelTest, RowsAreColouredByArticleGroupInTheDarkInk)
{
    std::vector<Json> lines;
    const std::vector<int> groups{0, 1, 3, 10};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // Each line gets its own article number and description, so the four do not fall together
        // into one row. The temporary string behind c_str() lives until the end of the full
        // expression, long enough for line() to copy it.
        lines.push_back(line(("l" + std::to_string(i)).c_str(), double(i + 1),
                             {{"ArticleGroup", groups[i]}, {"ArticleNumber", 100 + int(i)},
                              {"Description", "Artikel " + std::to_string(groups[i])}}));
    }
    goLive(Json{{"IsDarkMode", true}}, {bonJson({{"Id", "a"}}, lines)});
    open(800);
    // The screen's theme is set apart from the session's own dark mode flag, so both have to be
    // switched for a dark picture.
    screen->setTheme(buildOrventoThemeData(test::presentationOf({{"IsDarkMode", true}})));
    const QImage image = screen->grab(QStringLiteral("sidebar_row_colours"));
    const auto rows = panel->list()->rows();
    ASSERT_EQ(rows.size(), groups.size());
    for (SummaryRow *r : rows) {
        const QRect at = screen->geometryOf(r);
        // The expected colour comes from the same function for the row's own group, so this checks
        // that a row is painted in its group's colour, not which colour that is.
        const QColor expected = side_panel::articleGroupColor(r->summary().key().articleGroup());
        EXPECT_TRUE(test::pixelNear(image, QPoint(at.left() + 50, at.top() + 2), expected))
            << r->summary().key().articleGroup();
        EXPECT_EQ(at.height(), 30) << "font 16: the row keeps the least height of 30";
    }
}

TEST_F(SidebarPanelTest, PlusAndMinusComeAndGoWithTheSelectionOfAnAdjustableRow)
{
    // This setting brings the side dish into the cumulated list; the test needs it to have a row
    // that can be selected but not adjusted.
    goLive(Json{{"CumulativeIncludeSideDishes", true}},
           {bonJson({{"Id", "a"}}, {line("a1", 2), line("a2", 1, {{"ArticleNumber", 300}, {"Description", "Pommes"},
                                                                  {"IsSideDish", true}}),})});
    open(800);
    SummaryRow *main = nullptr;
    SummaryRow *side = nullptr;
    // Tells the rows apart by their key instead of their position, so the test does not depend on
    // the sort order. It presumes one row of each kind.
    for (SummaryRow *r : panel->list()->rows()) {
        (r->summary().key().isSideDish() ? side : main) = r;
    }
    ASSERT_TRUE(main && side);
    screen->tap(main);
    screen->settle();
    EXPECT_TRUE(main->isSelectedRow());
    ASSERT_TRUE(main->plusButton() && main->minusButton());
    EXPECT_EQ(main->plusButton()->width(), 38);
    EXPECT_EQ(main->plusButton()->height(), 26);
    screen->letPressMarksFade();
    screen->grab(QStringLiteral("sidebar_selected_row"));
    // A second tap on a selected row takes the selection back, and the plus and minus buttons go
    // with it.
    screen->tap(main);
    screen->settle();
    EXPECT_FALSE(main->isSelectedRow());
    EXPECT_FALSE(main->plusButton());

    screen->tap(side);
    screen->settle();
    EXPECT_TRUE(side->isSelectedRow());
    EXPECT_FALSE(side->plusButton()) << "a side dish is not adjustable unless counted separately";
}

TEST_F(SidebarPanelTest, CompleteSelectedAsksFirstAndSendsOnlyOnYes)
{
    goLive(Json::object(), {bonJson({{"Id", "a"}}, {line("a1", 2, {{"SelectedQuantity", 0.5}})})});
    open(800);
    ChromeButton *complete = panel->completeButton();
    ASSERT_TRUE(complete->isActionable()) << "0.5 selected enables it";

    confirmAnswer = false;
    screen->tap(complete);
    settleTasks();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Markierte Artikel fertig|Alle markierten Artikel fertigstellen?")});
    // A command that must not be sent can only be shown by waiting: the test passes when 300
    // milliseconds go by without one.
    EXPECT_FALSE(waitUntil([&] { return !commandsSent().empty(); }, 300));

    confirmAnswer = true;
    screen->tap(complete);
    ASSERT_TRUE(sentWithin(1));
    EXPECT_EQ(commandsSent()[0]["CommandType"], "article.selected.complete");

    // The refusal comes with HTTP status 200 and Success false, so the panel must judge by the
    // body, not by the status. The confirmation still answers yes, and the server's message has to
    // reach the message line.
    server->setCommandReply(test::FakeZrkReply::json(
        200, Json{{"Success", false}, {"ErrorCode", "denied"}, {"Message", "Nicht erlaubt"}}));
    screen->tap(complete);
    ASSERT_TRUE(waitUntil([&] { return frame->messageLine().isShowing(); }, 5000));
    EXPECT_EQ(frame->messageLine().text(), QStringLiteral("Nicht erlaubt"));
}

TEST_F(SidebarPanelTest, CompleteIsDisabledWhileNothingIsSelected)
{
    goLive(Json::object(), {bonJson({{"Id", "a"}}, {line("a1", 2)})});
    open(800);
    EXPECT_FALSE(panel->completeButton()->isActionable());
    // Tapping the disabled button must not even raise the question, which is why the log of
    // dialogs is checked and not just the button's state.
    screen->tap(panel->completeButton());
    settleTasks();
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(SidebarPanelTest, LongPressOnPlusSendsTheModeAndQuantityOfTheDialog)
{
    goLive(Json::object(), {bonJson({{"Id", "a"}}, {line("a1", 4)})});
    open(800);
    screen->tap(row(0));
    screen->settle();
    ASSERT_TRUE(row(0)->plusButton());
    // Set before the long press, because the double answers as soon as the panel asks.
    quantityAnswer = QuantityInput{3, QStringLiteral("total"), false};
    screen->longPress(row(0)->plusButton());
    ASSERT_TRUE(sentWithin(1));
    // The title is the article's description, 4 the quantity of the line as the upper limit, and 1
    // says that the dialog offers the choice of mode.
    EXPECT_EQ(asked, QStringList{QStringLiteral("Schnitzel|4|1")});
    const auto sent = commandsSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["CommandType"], "article.selection.adjust");
    EXPECT_EQ(sent[0]["SelectionMode"], "total");
    EXPECT_EQ(sent[0]["Quantity"], 3.0);

    // Dismissed: nothing more is sent.
    quantityAnswer.reset();
    screen->longPress(row(0)->plusButton());
    // The first command is still in the log, so anything above one would be a new command.
    EXPECT_FALSE(waitUntil([&] { return commandsSent().size() > 1; }, 300));
}

TEST_F(SidebarPanelTest, EachGestureOnMinusAndPlusSendsItsMode)
{
    // Two of four are selected, so there is room to go down as well as up. The long press on plus
    // is left out of the cases here because it goes through the quantity dialog.
    goLive(Json::object(), {bonJson({{"Id", "a"}}, {line("a1", 4, {{"SelectedQuantity", 2}})})});
    open(800);
    screen->tap(row(0));
    screen->settle();
    struct Case {
        bool plus;
        bool longPress;
        const char *mode;
    };
    std::size_t sent = 0;
    for (const Case &c : std::vector<Case>{{false, false, "decrement"}, {false, true, "clear"}, {true, false, "increment"}}) {
        // The row is fetched anew in each round, since the answer to a command may have updated
        // the list. It must still be selected, or it would have no buttons.
        ASSERT_TRUE(row(0) && row(0)->plusButton()) << c.mode;
        PlusMinus *button = c.plus ? row(0)->plusButton() : row(0)->minusButton();
        if (c.longPress) {
            screen->longPress(button);
        } else {
            screen->tap(button);
        }
        // Raises the expected total first and then waits for it, so back() below is the command of
        // this very gesture and not of the one before.
        ASSERT_TRUE(sentWithin(++sent)) << c.mode;
        EXPECT_EQ(commandsSent().back()["CommandType"], "article.selection.adjust");
        EXPECT_EQ(commandsSent().back()["SelectionMode"], c.mode);
        // These modes say all there is to say; a quantity belongs only to a command that comes
        // from the dialog.
        EXPECT_FALSE(commandsSent().back().contains("Quantity")) << c.mode;
        screen->settle();
    }
    EXPECT_TRUE(asked.isEmpty()) << "no dialog for these gestures";

    server->setCommandReply(test::FakeZrkReply::json(
        200, Json{{"Success", false}, {"ErrorCode", "denied"}, {"Message", "Artikel gesperrt"}}));
    ASSERT_TRUE(row(0) && row(0)->plusButton());
    screen->tap(row(0)->plusButton());
    ASSERT_TRUE(waitUntil([&] { return frame->messageLine().isShowing(); }, 5000));
    EXPECT_EQ(frame->messageLine().text(), QStringLiteral("Artikel gesperrt"));
}

TEST_F(SidebarPanelTest, OnlyRowsOnScreenHaveWidgetsAndATickOnlyMovesTheClock)
{
    std::vector<Json> lines;
    for (int i = 0; i < 300; ++i) {
        lines.push_back(line(("l" + std::to_string(i)).c_str(), 1,
                             {{"ArticleNumber", 1000 + i}, {"Description", "Artikel " + std::to_string(i)}}));
    }
    goLive(Json::object(), {bonJson({{"Id", "a"}}, lines)});
    open(700);
    ASSERT_EQ(panel->list()->entries().size(), 300u);
    const double viewport = panel->listArea()->viewportLength();
    // Rows are 30 high, and a scrolled list can show a part of a row at both ends, hence one more
    // than the rounded-up count. A viewport of 310 gives ceil(10.33) + 1 = 12, and the checks
    // accept 10 to 12 widgets.
    const int onScreen = int(std::ceil(viewport / 30.0)) + 1;
    EXPECT_LE(int(panel->list()->rows().size()), onScreen);
    EXPECT_GE(int(panel->list()->rows().size()), onScreen - 2);

    panel->listArea()->jumpTo(panel->listArea()->extent());
    screen->settle();
    const auto rows = panel->list()->rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()->summary().key(), panel->list()->entries().back().key());
    // rowsMade counts the widgets created so far, so after the jump across 300 entries it may
    // exceed one screenful by just one.
    EXPECT_LE(panel->list()->rowsMade(), onScreen + 1) << "rows that left the screen are reused";

    const int computations = panel->memo().computations();
    const QString clock = panel->header()->clockText();
    // The clock text has to change within three seconds. The number of computations must stay the
    // same meanwhile, or the list would be worked out anew at each tick.
    ASSERT_TRUE(waitUntil([&] { return panel->header()->clockText() != clock; }, 3000));
    EXPECT_EQ(panel->memo().computations(), computations);
}

TEST_F(SidebarPanelTest, LongServerTextsStayInsideTheirRows)
{
    const std::string longText(5000, 'W');
    // Room 3 contains table 5 and the bon stands at table 5, so the room filter set below keeps
    // the bon and there is a row left to measure.
    goLive(Json{{"ShowRoomFilter", true},
                {"Rooms", Json::array({{{"Number", 3}, {"Description", longText}, {"TableNumbers", {5}}}})}},
           {bonJson({{"Id", "a"}, {"OperatorName", longText}, {"TableNumber", 5}},
                    {line("a1", 1, {{"Description", longText}})})},
           Json{{"WorkstationName", longText}, {"CashDate", "2024-03-05T00:00:00"}});
    open(700);
    FilterState::Fields f;
    f.roomNumber = 3;
    ui().setFilters(FilterState(f));
    screen->settle();
    ASSERT_TRUE(row(0));
    // The description has to end before the fixed column for the quantity, however long the text
    // is.
    EXPECT_LE(row(0)->descriptionRect().right(), row(0)->width() - SummaryRow::quantityWidth);
    EXPECT_TRUE(panel->header()->clockText().startsWith(QStringLiteral("05.03.2024 · "))) << panel->header()->clockText().toStdString();
    // The room's name is far too long for the button, so its label may wrap once and must be cut
    // after the second line.
    EXPECT_LE(filterButton(FilterButtonId::room)->labelView()->shownLines().size(), 2);
    screen->grab(QStringLiteral("sidebar_long_texts"));
}

} // namespace
} // namespace orvento
