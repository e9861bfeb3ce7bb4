/*
 * Checks the list of function bar items that is built from a board, a session flag and a set of
 * actions. Presentation flags, the session and the actions decide which items exist; the board's
 * state then decides label, status colour and whether an item is enabled. The tests build small
 * boards from JSON and hand in actions that write to a Journal, so tapping an item shows which
 * action it is wired to and with which argument. Items are compared by their German label, and the
 * order of the list is part of what is checked.
 */
#include "presentation/view/board_function_items.h"

#include "data/models/json_reader.h"
#include "domain/bon_store.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace orvento {
namespace {

// Sets the flags that offer a button and allows changing the kitchen stop. The states stay unset,
// so the kitchen stop is inactive and Dalvo is off unless a test adds them. No flag for the
// archive is among them, because that item appears with a session even when nothing is configured.
Json everyButton()
{
    return Json{{"ShowOpenMenuOrdersButton", true}, {"ShowUndoButton", true},      {"ShowArticleButton", true},
                {"ShowMessageButton", true},        {"ShowStatisticsButton", true}, {"ShowKitchenStopButton", true},
                {"ShowDalvoStatusButton", true},    {"ShowDalvoDashboardButton", true},
                {"ShowCollectTablesButton", true},  {"CanChangeKitchenStop", true}};
}

// Only the table matters to these tests: two bons at the same table are what makes collecting
// possible. The shared number 1 has no effect on them.
Bon bonAt(const char *id, double table)
{
    return Bon::fromJson(JsonReader(Json{{"Id", id}, {"Number", 1}, {"TableNumber", table}}));
}

// The kitchen stop can be reported by the presentation or by the overview, so the overview's flag
// has its own parameter while the presentation's comes in through the JSON.
BoardData boardOf(Json presentation, bool kitchenStopInOverview = false, std::vector<Bon> bons = {})
{
    Overview::Data overview;
    overview.isKitchenStopActive = kitchenStopInOverview;
    return BoardData(std::move(bons), Presentation::fromJson(JsonReader(presentation)), Overview(overview),
                     std::nullopt, std::nullopt, std::nullopt, false, 7, 1);
}

// Actions that note which one ran, with its argument.
struct Journal {
    QStringList calls;
    // Without openers the five actions that open an overlay stay empty, as before the overlay
    // exists. The closures point back to this Journal, so it must outlive the items and stay where
    // it is.
    BoardFunctionActions actions(bool withOpeners = true)
    {
        BoardFunctionActions a;
        // The inner closure copies the pointer to the name. That holds after this method returns
        // because the names passed in are string literals.
        const auto note = [this](const char *name) { return [this, name] { calls << QString::fromUtf8(name); }; };
        if (withOpeners) {
            a.menuOrders = note("menuOrders");
            a.archive = note("archive");
            a.articles = note("articles");
            a.messaging = note("messaging");
            a.statistics = note("statistics");
        }
        a.undo = note("undo");
        // The flag is written as a number, so true appears as kitchenStop:1 and false as
        // kitchenStop:0.
        a.kitchenStop = [this](bool active) { calls << QStringLiteral("kitchenStop:%1").arg(active); };
        a.dalvoStatus = [this](bool value) { calls << QStringLiteral("dalvo:%1").arg(value); };
        a.dalvoDashboard = note("dalvoDashboard");
        a.collectTables = note("collectTables");
        a.refresh = note("refresh");
        a.viewOptions = note("viewOptions");
        a.changeServer = note("changeServer");
        a.deleteBons = note("deleteBons");
        a.lock = note("lock");
        return a;
    }
};

QStringList labels(const std::vector<FunctionBarItem> &items)
{
    QStringList result;
    for (const auto &item : items) {
        result << item.label;
    }
    return result;
}

// Returns a reference into the given list, so the list has to be kept in a variable for as long as
// the item is used.
const FunctionBarItem &byLabel(const std::vector<FunctionBarItem> &items, const QString &label)
{
    for (const auto &item : items) {
        if (item.label == label) {
            return item;
        }
    }
    // A missing item is reported with ADD_FAILURE, which, unlike the ASSERT macros, may be used in
    // a function that returns a value. The static empty item gives the caller something valid to
    // refer to.
    static const FunctionBarItem none;
    ADD_FAILURE() << "no item " << label.toStdString();
    return none;
}

// Uses the fullest setup, with every flag, a session, the openers and two bons at table 3. The
// second bon at the table matters: with one bon per table the collect item would be disabled and
// the check of enabled would fail.
TEST(BoardFunctionItemsTest, EveryItemInItsOrderWithItsLookAndAction)
{
    Journal journal;
    const auto items = boardFunctionItems(boardOf(everyButton(), false, {bonAt("a", 3), bonAt("b", 3)}), true,
                                          journal.actions());
    struct Expected {
        const char *label;
        char32_t quarn; // 0: no QuarnIcons glyph
        double minWidth;
        bool overflowOnly;
        bool destructive;
        const char *tooltip;
        const char *call;
    };
    // A line break in the label becomes a blank in the tooltip, so "Tische\nsammeln" reads "Tische
    // sammeln". The server item is the exception and brings its own wording.
    const Expected expected[] = {
        {"Menü-\nbestellungen", 0xE8A4, 128, false, false, "Menü- bestellungen", "menuOrders"},
        {"Rückgängig", 0xE881, 96, false, false, "Rückgängig", "undo"},
        {"Archivbons", 0xE80F, 96, false, false, "Archivbons", "archive"},
        {"Artikel", 0xE80E, 100, false, false, "Artikel", "articles"},
        {"Nachricht", 0xE84C, 96, false, false, "Nachricht", "messaging"},
        {"Statistik", 0xE88E, 108, false, false, "Statistik", "statistics"},
        {"Küchenstopp", 0xE80A, 88, false, false, "Küchenstopp", "kitchenStop:0"},
        {"Dalvo aus", 0, 88, false, false, "Dalvo aus", "dalvo:1"},
        {"Dalvo-\nDashboard", 0, 118, false, false, "Dalvo- Dashboard", "dalvoDashboard"},
        {"Tische\nsammeln", 0xE882, 96, false, false, "Tische sammeln", "collectTables"},
        {"Aktualisieren", 0xE87E, 96, false, false, "Aktualisieren", "refresh"},
        {"Ansicht", 0, 96, true, false, "Ansicht", "viewOptions"},
        {"Server &\nArbeitsstation", 0, 96, true, false, "Server und Arbeitsstationsnummer ändern", "changeServer"},
        {"Bons\nlöschen", 0, 96, true, true, "Bons löschen", "deleteBons"},
        {"Sperren", 0xE889, 100, true, false, "Sperren", "lock"},
    };
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(items.size(), std::size(expected)) << labels(items).join(QStringLiteral(" | ")).toStdString();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FunctionBarItem &item = items[i];
        const Expected &e = expected[i];
        SCOPED_TRACE(e.label);
        EXPECT_EQ(item.label, QString::fromUtf8(e.label));
        if (e.quarn) {
            EXPECT_EQ(item.icon, quarnIcon(e.quarn));
        } else if (item.label != QStringLiteral("Ansicht")) {
            // The view item has an icon that is no Quarn glyph, so it is left out here and checked
            // after the loop.
            EXPECT_FALSE(item.icon.has_value());
        }
        EXPECT_EQ(item.minWidth, e.minWidth);
        EXPECT_EQ(item.overflowOnly, e.overflowOnly);
        EXPECT_EQ(item.destructive, e.destructive);
        EXPECT_EQ(item.tooltipText(), QString::fromUtf8(e.tooltip));
        EXPECT_TRUE(item.enabled);
        // Cleared before each tap, so the comparison below also proves that one tap runs exactly
        // one action.
        journal.calls.clear();
        ASSERT_TRUE(item.onTap);
        item.onTap();
        EXPECT_EQ(journal.calls, QStringList{QString::fromUtf8(e.call)});
    }
    EXPECT_TRUE(byLabel(items, QStringLiteral("Ansicht")).icon.has_value()) << "the side-panel icon";
    EXPECT_FALSE(byLabel(items, QStringLiteral("Aktualisieren")).statusColor.has_value());
}

// The five opener items need both a session and a filled action: dropping either one gives the
// same list. A kitchen pass loses undo, archive and view but keeps the rest. Boards here have no
// bons, and the collect item is still listed, since the lack of bons affects only whether it is
// enabled.
TEST(BoardFunctionItemsTest, WhichItemsAreOffered)
{
    Journal journal;
    const QString menu = QStringLiteral("Menü-\nbestellungen"), undo = QStringLiteral("Rückgängig"),
                  archive = QStringLiteral("Archivbons"), articles = QStringLiteral("Artikel"),
                  message = QStringLiteral("Nachricht"), stats = QStringLiteral("Statistik"),
                  stop = QStringLiteral("Küchenstopp"), collect = QStringLiteral("Tische\nsammeln"),
                  view = QStringLiteral("Ansicht"), server = QStringLiteral("Server &\nArbeitsstation"),
                  remove = QStringLiteral("Bons\nlöschen"), lock = QStringLiteral("Sperren"),
                  refresh = QStringLiteral("Aktualisieren");
    Json kitchenPass = everyButton();
    kitchenPass["IsKitchenPass"] = true;
    struct Case {
        const char *name;
        Json presentation;
        bool session;
        bool openers;
        QStringList expected;
    };
    const Case cases[] = {
        {"nothing configured, no session", Json::object(), false, true, {refresh, view, server, remove, lock}},
        {"nothing configured, with a session", Json::object(), true, true,
         {archive, refresh, view, server, remove, lock}},
        {"every button without a session",
         everyButton(),
         false,
         true,
         {undo, stop, QStringLiteral("Dalvo aus"), QStringLiteral("Dalvo-\nDashboard"), collect, refresh, view, server,
          remove, lock}},
        {"every button, a session, no overlay built yet",
         everyButton(),
         true,
         false,
         {undo, stop, QStringLiteral("Dalvo aus"), QStringLiteral("Dalvo-\nDashboard"), collect, refresh, view, server,
          remove, lock}},
        {"a kitchen pass",
         kitchenPass,
         true,
         true,
         {menu, articles, message, stats, stop, QStringLiteral("Dalvo aus"), QStringLiteral("Dalvo-\nDashboard"),
          collect, refresh, server, remove, lock}},
    };
    for (const Case &c : cases) {
        const auto items = boardFunctionItems(boardOf(c.presentation), c.session, journal.actions(c.openers));
        EXPECT_EQ(labels(items), c.expected) << c.name << ": " << labels(items).join(QStringLiteral(" | ")).toStdString();
    }
}

// The stop counts as active when either source says so, and the item's colour has to agree with
// isKitchenStopActive. CanChangeKitchenStop affects only enabled; the colour goes on showing the
// state.
TEST(BoardFunctionItemsTest, KitchenStopFollowsTheOverviewOrThePresentation)
{
    Journal journal;
    struct Case {
        bool inPresentation;
        bool inOverview;
        bool canChange;
        bool active;
    };
    const Case cases[] = {
        {false, false, true, false},
        {true, false, true, true},
        {false, true, true, true}, // only in the overview: still red, still "aufheben"
        {true, true, false, true},
        {false, false, false, false},
    };
    for (const Case &c : cases) {
        Json p = everyButton();
        p["IsKitchenStopActive"] = c.inPresentation;
        p["CanChangeKitchenStop"] = c.canChange;
        const BoardData board = boardOf(p, c.inOverview);
        EXPECT_EQ(isKitchenStopActive(board), c.active);
        const auto items = boardFunctionItems(board, false, journal.actions());
        const FunctionBarItem &stop = byLabel(items, QStringLiteral("Küchenstopp"));
        SCOPED_TRACE(testing::Message() << "presentation " << c.inPresentation << " overview " << c.inOverview);
        ASSERT_TRUE(stop.statusColor.has_value());
        EXPECT_EQ(stop.statusColor->rgba(), c.active ? 0xFFFF1919u : 0xFF19A053u);
        EXPECT_EQ(stop.enabled, c.canChange);
        journal.calls.clear();
        // Tapped even where the item is disabled, which shows that the action stays attached and
        // that enabled is a separate flag. The action receives the present state, whereas the
        // Dalvo action receives the negated one.
        stop.onTap();
        EXPECT_EQ(journal.calls, QStringList{QStringLiteral("kitchenStop:%1").arg(c.active)});
    }
}

// The colours run opposite to those of the kitchen stop: Dalvo is green while on and red while
// off. The label changes with the state too, so each lookup below also checks the wording.
TEST(BoardFunctionItemsTest, DalvoStatusAndCollectTablesFollowTheBoard)
{
    Journal journal;
    Json p = everyButton();
    p["IsDalvoActive"] = true;
    const auto on = boardFunctionItems(boardOf(p, false, {bonAt("a", 4), bonAt("b", 5)}), false, journal.actions());
    const FunctionBarItem &dalvo = byLabel(on, QStringLiteral("Dalvo an"));
    ASSERT_TRUE(dalvo.statusColor.has_value());
    EXPECT_EQ(dalvo.statusColor->rgba(), 0xFF19A053u);
    dalvo.onTap();
    EXPECT_EQ(journal.calls, QStringList{QStringLiteral("dalvo:0")}) << "the negation of the shown status";
    EXPECT_FALSE(byLabel(on, QStringLiteral("Tische\nsammeln")).enabled) << "one bon per table: nothing to collect";

    const auto off = boardFunctionItems(boardOf(everyButton(), false, {bonAt("a", 4), bonAt("b", 4)}), false,
                                        journal.actions());
    EXPECT_EQ(byLabel(off, QStringLiteral("Dalvo aus")).statusColor->rgba(), 0xFFFF1919u);
    EXPECT_TRUE(byLabel(off, QStringLiteral("Tische\nsammeln")).enabled) << "two bons of table 4";
}

} // namespace
} // namespace orvento
