/*
 * Checks the view state of the board in two layers. UiState is a value whose methods return
 * changed copies: it reads and writes its stored form, takes over presentation defaults per
 * revision and opens or closes course headers by comparing two lists of bons. UiStateNotifier
 * holds the current value, restores it from storage when it is built and after a change of
 * configuration, and applies user actions and new boards to it. Most notifier tests use
 * FakeUiStore, whose gate can stop a restore halfway; the last two run on a real ConfigStore over
 * memory.
 */
#include "presentation/state/ui_state.h"

#include "core/async/completer.h"
#include "core/config/client_config.h"
#include "core/config/config_store.h"
#include "core/diagnostics/client_log.h"
#include "data/models/json_reader.h"
#include "domain/bon_store.h"
#include "support/memory_stores.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvento {
namespace {

// --- records

Json lineJson(const Json &fields)
{
    // A complete open line by default; the given fields overwrite or extend it, so a test names
    // only what matters to it. An empty object with an id is thus one open portion of article 100
    // in course 1.
    Json j = Json{{"Id", "line"}, {"Status", "offen"}, {"Quantity", 1}, {"ArticleNumber", 100},
                  {"Description", "Artikel"}, {"Course", 1}};
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        j[it.key()] = it.value();
    }
    return j;
}

// Goes through Bon::fromJson like data from the server, so the lines are parsed and not put
// together by hand. Each line passes through lineJson and gets its defaults.
Bon makeBon(const QString &id, const std::vector<Json> &lines)
{
    Json j = Json{{"Id", id.toStdString()}, {"Number", 1}};
    Json array = Json::array();
    for (const Json &l : lines) {
        array.push_back(lineJson(l));
    }
    j["Lines"] = array;
    return Bon::fromJson(JsonReader(j));
}

// A course header of course 1; status "offen" unless told otherwise.
Json header(const std::string &id, bool called, const std::string &status = "offen")
{
    // The course number is not set here: it comes from the defaults of lineJson once makeBon takes
    // the header in.
    return Json{{"Id", id}, {"IsCourseHeader", true}, {"IsCourseCalled", called}, {"Status", status},
                {"ArticleNumber", 0}, {"Description", "Gang 1"}};
}

Presentation presentationOf(const Json &fields) { return Presentation::fromJson(JsonReader(fields)); }

// For a key to find its row, the number, the text and the last argument must match the line's
// ArticleNumber, Description and ArticleGroup. The tests on vanished rows therefore give the soup
// line group 1 and the steak line group 2.
ArticleKey soup() { return ArticleKey(100, QStringLiteral("Suppe"), false, 1); }
ArticleKey steak() { return ArticleKey(200, QStringLiteral("Steak"), false, 2); }

// A board state with a cursor.
struct Board {
    std::vector<Bon> bons;
    Presentation presentation = Presentation::defaults();
    std::int64_t revision = 1;
    bool sideDishesSeparate = false;
    // False stands for the time before the first snapshot, when the notifier must ignore the
    // board.
    bool hasCursor = true;

    // Built anew on each call, so a test can change the fields between two calls and pass the
    // result on.
    BoardView view() const { return BoardView{hasCursor, bons, presentation, revision, sideDishesSeparate}; }
};

IdSet ids(std::initializer_list<const char *> list)
{
    IdSet set;
    for (const char *id : list) {
        set.insert(QString::fromUtf8(id));
    }
    return set;
}

// Two configurations made with the same number are equal in value but are separate objects, a
// difference the tests on changed configurations rely on.
ClientConfig configFor(int workstation)
{
    return ClientConfig(ZrkServerEndpoint::manual(QStringLiteral("10.0.0.5")), workstation,
                        QStringLiteral("inst0001"));
}

// --- UiState

struct FromJsonCase {
    const char *name;
    Json stored;
    BonSortMode mode;
    // Whether the stored value counts as the user's own choice, which later outranks the
    // presentation's default.
    bool chosen;
};

TEST(UiStateTest, FromJsonReadsTheStoredSortMode)
{
    // An integer counts as a choice even when it is out of range: 7 and -1 fall back to bonNumber
    // but are still marked as chosen. What is not an integer counts as no choice; 2.5 is not cut
    // down to 2, and the text "2" is not converted.
    const std::vector<FromJsonCase> cases = {
        {"index 2", Json{{"bonSortMode", 2}}, BonSortMode::time, true},
        {"index 3", Json{{"bonSortMode", 3}}, BonSortMode::timeThenTable, true},
        {"index 0", Json{{"bonSortMode", 0}}, BonSortMode::bonNumber, true},
        {"index 7", Json{{"bonSortMode", 7}}, BonSortMode::bonNumber, true},
        {"index -1", Json{{"bonSortMode", -1}}, BonSortMode::bonNumber, true},
        {"null", Json{{"bonSortMode", nullptr}}, BonSortMode::bonNumber, false},
        {"text", Json{{"bonSortMode", "2"}}, BonSortMode::bonNumber, false},
        {"real", Json{{"bonSortMode", 2.5}}, BonSortMode::bonNumber, false},
        {"missing", Json::object(), BonSortMode::bonNumber, false},
        {"not an object", Json::array({2}), BonSortMode::bonNumber, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const UiState state = UiState::fromJson(c.stored);
        EXPECT_EQ(state.bonSortMode(), c.mode);
        EXPECT_EQ(state.bonSortChangedByUser(), c.chosen);
        // Everything else is at its default.
        EXPECT_EQ(state.copyWith({.bonSortMode = BonSortMode::bonNumber, .bonSortChangedByUser = false}), UiState());
    }
}

TEST(UiStateTest, ToJsonStoresTheModeOnlyWhenTheUserChoseIt)
{
    // The key is written with null when nothing was chosen, not left out.
    EXPECT_EQ(UiState().toJson(), Json({{"bonSortMode", nullptr}}));
    // A presentation default is not the user's choice.
    EXPECT_EQ(UiState().copyWith({.bonSortMode = BonSortMode::table}).toJson(), Json({{"bonSortMode", nullptr}}));
    const UiState chosen = UiState().copyWith({.bonSortMode = BonSortMode::timeThenTable, .bonSortChangedByUser = true});
    EXPECT_EQ(chosen.toJson(), Json({{"bonSortMode", 3}}));
    // Reading back what was written gives an equal state, including the mark that the user chose
    // the mode, which is not stored as such but follows from the number being there.
    EXPECT_EQ(UiState::fromJson(chosen.toJson()), chosen);
    EXPECT_EQ(UiState::fromJson(UiState().toJson()), UiState());
}

TEST(UiStateTest, CopyWithKeepsAbsentFieldsAndClearsTheSelectedArticle)
{
    const UiState base = UiState().copyWith({.locked = true, .presentationRevision = 4});
    const UiState selected = base.copyWith({.selectedArticle = soup()});
    EXPECT_EQ(selected.selectedArticle(), soup());
    EXPECT_TRUE(selected.locked());
    EXPECT_EQ(selected.presentationRevision(), 4);
    EXPECT_EQ(selected.copyWith({}), selected);
    // An absent field means "keep", so an empty article could not express "remove". The separate
    // flag does, and it wins even when a new article is given in the same call.
    const UiState cleared = selected.copyWith({.selectedArticle = steak(), .clearSelectedArticle = true});
    EXPECT_FALSE(cleared.selectedArticle().has_value());
    EXPECT_EQ(cleared, base);
}

TEST(UiStateTest, PresentationDefaultsApplyOncePerRevision)
{
    // The numbers are indexes into the enums: sort 1 is table, and 4 for the cumulative list is
    // selectedAsc.
    const Presentation first = presentationOf({{"DefaultBonSort", 1},
                                               {"CumulativeDefaultSort", 4},
                                               {"CumulativeGroupByCourse", true},
                                               {"SidebarAutoCollapse", true},
                                               {"FiltersDefaultHidden", true}});
    const UiState a = UiState().applyPresentationDefaults(first, 1);
    EXPECT_EQ(a.bonSortMode(), BonSortMode::table);
    EXPECT_EQ(a.cumulativeSort(), CumulativeSort::selectedAsc);
    EXPECT_TRUE(a.groupByCourse());
    EXPECT_TRUE(a.sidebarCollapsed());
    // Records that the side panel has had its default, so a later revision leaves it as it is.
    EXPECT_TRUE(a.sidebarInitialized());
    EXPECT_TRUE(a.filtersHidden());
    EXPECT_EQ(a.presentationRevision(), 1);
    // A mode taken from the presentation must not look like a choice, or the next revision could
    // no longer change it and it would be stored.
    EXPECT_FALSE(a.bonSortChangedByUser());

    // The same revision again leaves everything alone, even a changed
    // presentation.
    EXPECT_EQ(a.applyPresentationDefaults(Presentation::defaults(), 1), a);

    // A later revision: the orders follow the presentation, the filters'
    // hidden state and the side panel do not.
    const Presentation later = presentationOf({{"DefaultBonSort", 9}, {"CumulativeDefaultSort", 6}});
    const UiState b = a.applyPresentationDefaults(later, 2);
    // 9 is outside the enum and gives bonNumber, as an unknown stored index does.
    EXPECT_EQ(b.bonSortMode(), BonSortMode::bonNumber);
    EXPECT_EQ(b.cumulativeSort(), CumulativeSort::quantityAsc);
    // The later presentation does not mention the grouping, so it returns to its default of false
    // instead of keeping the earlier true.
    EXPECT_FALSE(b.groupByCourse());
    EXPECT_TRUE(b.sidebarCollapsed());
    EXPECT_TRUE(b.filtersHidden());
    EXPECT_EQ(b.presentationRevision(), 2);

    // Shown at the first revision, a later "FiltersDefaultHidden" does not
    // hide the filters.
    const UiState shown = UiState().applyPresentationDefaults(Presentation::defaults(), 1);
    // first asks for hidden filters, but revision 1 has already settled the question for this
    // state.
    EXPECT_FALSE(shown.applyPresentationDefaults(first, 2).filtersHidden());
}

TEST(UiStateTest, PresentationDefaultsKeepWhatTheUserChose)
{
    // The sort mode, the cumulative sort and the grouping each have a mark of their own that
    // protects them; for the side panel sidebarInitialized does that.
    const UiState chosen = UiState().copyWith({.sidebarCollapsed = false,
                                               .sidebarInitialized = true,
                                               .bonSortMode = BonSortMode::time,
                                               .bonSortChangedByUser = true,
                                               .cumulativeSort = CumulativeSort::descriptionDesc,
                                               .groupByCourse = false,
                                               .cumulativeChangedByUser = true,
                                               .groupByCourseChangedByUser = true});
    // Asks for something different from the user's value in all four places, so each line below
    // would fail if its mark were ignored.
    const Presentation p = presentationOf({{"DefaultBonSort", 1},
                                           {"CumulativeDefaultSort", 1},
                                           {"CumulativeGroupByCourse", true},
                                           {"SidebarAutoCollapse", true}});
    const UiState next = chosen.applyPresentationDefaults(p, 3);
    EXPECT_EQ(next.bonSortMode(), BonSortMode::time);
    EXPECT_EQ(next.cumulativeSort(), CumulativeSort::descriptionDesc);
    EXPECT_FALSE(next.groupByCourse());
    EXPECT_FALSE(next.sidebarCollapsed());
}

TEST(UiStateTest, PresentationDefaultsReduceTheFilters)
{
    // Two of these filters, room and à la carte, depend on the presentation offering them;
    // operator and article do not.
    const FilterState filters(FilterState::Fields{.roomNumber = 2, .operatorNumber = 5, .article = soup(),
                                                  .alaCarteOnly = true});
    const UiState state = UiState().copyWith({.filters = filters});

    // Nothing offered: the room and à-la-carte filters go, operator and
    // article stay.
    const UiState reduced = state.applyPresentationDefaults(Presentation::defaults(), 1);
    EXPECT_FALSE(reduced.filters().roomNumber().has_value());
    EXPECT_FALSE(reduced.filters().alaCarteOnly());
    EXPECT_EQ(reduced.filters().operatorNumber(), 5);
    EXPECT_EQ(reduced.filters().article(), soup());

    // Hidden by default at the first revision: every filter goes.
    const UiState hidden = state.applyPresentationDefaults(presentationOf({{"FiltersDefaultHidden", true}}), 1);
    EXPECT_EQ(hidden.filters(), FilterState::empty());
}

struct CourseCase {
    const char *name;
    std::optional<Json> before; // the header in the previous bons, none when new
    Json after;
    bool collapsedBefore;
    Json presentation;
    bool collapsedAfter;
};

TEST(UiStateTest, CourseTransitionsOpenAndCloseHeaders)
{
    const Json collapseDone = {{"CollapseCompletedCourses", true}};
    const Json defaultCollapsed = {{"GangDefaultCollapsed", true}};
    // A new header forgets an old collapse. It starts closed if GangDefaultCollapsed is set and it
    // is not yet called, or if CollapseCompletedCourses is set and it is finished. For a known
    // header only a change counts: newly called opens it, newly finished closes it if the setting
    // is on, and reopened opens it. With no change the user's own opening or closing stands. Where
    // a header is called and finished in one step, finishing wins.
    const std::vector<CourseCase> cases = {
        {"new, plain", std::nullopt, header("h", false), false, Json::object(), false},
        {"new, collapsed by default", std::nullopt, header("h", false), false, defaultCollapsed, true},
        {"new and called, collapsed by default", std::nullopt, header("h", true), false, defaultCollapsed, false},
        {"new and finished, default collapsed only", std::nullopt, header("h", true, "fertig"), false,
         defaultCollapsed, false},
        {"new and finished, collapse completed", std::nullopt, header("h", true, "fertig"), false, collapseDone,
         true},
        {"new header expands a stale collapse", std::nullopt, header("h", false), true, Json::object(), false},
        {"user collapse opens when called", header("h", false), header("h", true), true, Json::object(), false},
        {"user collapse stays otherwise", header("h", false), header("h", false), true, Json::object(), true},
        {"user expansion stays", header("h", false), header("h", false), false, defaultCollapsed, false},
        {"finished closes", header("h", true), header("h", true, "fertig"), false, collapseDone, true},
        {"finished without the setting", header("h", true), header("h", true, "fertig"), false, Json::object(),
         false},
        {"called and finished at once closes", header("h", false), header("h", true, "fertig"), false,
         collapseDone, true},
        {"reopened opens", header("h", true, "fertig"), header("h", true), true, collapseDone, false},
        {"still finished stays open when the user opened it", header("h", true, "fertig"),
         header("h", true, "fertig"), false, collapseDone, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bon> previous;
        if (c.before) {
            // Without a previous header the list stays empty, which is what makes the header in
            // the new bon count as new.
            previous.push_back(makeBon("b", {*c.before, Json{{"Id", "l"}}}));
        }
        const std::vector<Bon> bons = {makeBon("b", {c.after, Json{{"Id", "l"}}})};
        // The header's id in the set means closed, and its absence means open.
        const UiState state =
            UiState().copyWith({.collapsedCourseHeaders = c.collapsedBefore ? ids({"h"}) : IdSet()});
        const UiState next = state.applyCourseTransitions(previous, bons, presentationOf(c.presentation));
        EXPECT_EQ(next.collapsedCourseHeaders().contains("h"), c.collapsedAfter);
    }
}

TEST(UiStateTest, CourseTransitionsForgetHeadersThatLeftTheBoard)
{
    // The same bons serve as old and new, so no header changes and only the clean-up can act.
    const std::vector<Bon> bons = {makeBon("b", {header("h1", false), header("h2", false)})};
    // Neither "gone" nor "l" is a header on this board. Both must go, or the set would grow with
    // each bon that leaves.
    const UiState state = UiState().copyWith({.collapsedCourseHeaders = ids({"h1", "h2", "gone", "l"})});
    const UiState next = state.applyCourseTransitions(bons, bons, Presentation::defaults());
    EXPECT_EQ(next.collapsedCourseHeaders(), ids({"h1", "h2"}));
}

// --- UiStateNotifier

// The stored parts as a fake storage holds them, with a gate that holds
// every view-state read until it is released: the read takes the stored
// value at once and hands it over only later.
class FakeUiStore {
public:
    // The functions hold a pointer to this object, so it has to outlive the notifiers made with
    // them. The fixture sees to that: the store is a member, while the notifiers are locals of the
    // tests.
    UiStateNotifier::Storage storage()
    {
        return UiStateNotifier::Storage{
            .loadUiState = [this] { return loadUiState(); },
            .saveUiState = [this](Json map) { return saveUiState(std::move(map)); },
            .loadMenuOverviewHidden = [this] { return loadMenu(); },
            .saveMenuOverviewHidden = [this](bool hidden) { return saveMenu(hidden); },
        };
    }

    // Sets a new gate for the reads to come. A read already waiting keeps its own gate, so two
    // restores can be held and released separately.
    void holdReads() { gate = std::make_shared<Completer<void>>(); }
    // Needs a holdReads before it. The member is emptied before complete, so a read started while
    // the waiting one resumes is not held by a gate that has already been opened.
    void releaseReads()
    {
        auto g = std::exchange(gate, nullptr);
        g->complete();
    }

    std::optional<Json> uiState;
    std::optional<bool> menuHidden;
    bool failMenuRead = false;
    bool failMenuWrite = false;
    // The written values in order, which lets a test see both how many writes there were and what
    // each contained.
    std::vector<Json> uiWrites;
    std::vector<bool> menuWrites;
    // Counts attempts, including those that fail.
    int menuReads = 0;
    std::shared_ptr<Completer<void>> gate;

private:
    Task<JsonReader> loadUiState()
    {
        // Taken before the wait. A write that happens while the read is held does not change what
        // the read returns, just as with a slow storage that had already fetched the old value.
        const JsonReader value(uiState.value_or(Json::object()));
        const bool menu = menuHidden.value_or(false);
        if (gate) {
            // Both values are read now; the menu read after the gate gives
            // what was stored before it.
            heldMenu = menu;
            // The local copy keeps the completer alive: by the time it completes, the member may
            // be empty or point to a newer gate.
            auto g = gate;
            co_await g->future();
        }
        co_return value;
    }
    Task<void> saveUiState(Json map)
    {
        uiState = map;
        uiWrites.push_back(std::move(map));
        co_return;
    }
    Task<bool> loadMenu()
    {
        ++menuReads;
        if (failMenuRead) {
            throw StateError(QStringLiteral("kaputt"));
        }
        if (heldMenu) {
            // Hands over the value noted at the gate once and clears it, so the next read sees the
            // current storage again.
            co_return *std::exchange(heldMenu, std::nullopt);
        }
        co_return menuHidden.value_or(false);
    }
    Task<void> saveMenu(bool hidden)
    {
        // Thrown inside the coroutine, so the failure arrives when the task is awaited; nothing
        // has been stored by then.
        if (failMenuWrite) {
            throw StateError(QStringLiteral("kaputt"));
        }
        menuHidden = hidden;
        menuWrites.push_back(hidden);
        co_return;
    }

    std::optional<bool> heldMenu;
};

// Most cases run on the fake storage; those on the configuration store run
// over in-memory preferences holding the configuration of workstation 4.
class UiStateNotifierTest : public ::testing::Test {
protected:
    // The store derives the key of the menu flag from the saved configuration, so one has to be
    // there before a notifier on the store reads or writes that flag.
    UiStateNotifierTest()
    {
        prefs->values_.insert(QString::fromLatin1(ConfigStore::configKey),
                              QString::fromStdString(configFor(4).toJson().dump()));
    }

    // Cleared on both sides, because the log is shared by the whole process and logged() searches
    // all its entries.
    void SetUp() override { ClientLog::instance().clear(); }
    void TearDown() override { ClientLog::instance().clear(); }

    std::unique_ptr<UiStateNotifier> make()
    {
        // The constructor starts the restore. As long as no gate is set, the fake's tasks finish
        // without waiting, so tests can read the restored state right after make. The presentation
        // is fetched by a callback at the time it is needed, so changing the member affects a
        // notifier that already exists.
        return std::make_unique<UiStateNotifier>(fake.storage(), [this] { return presentation; });
    }

    // Looks for the exact text at the exact level, so a reworded message or another level fails
    // the test.
    bool logged(LogLevel level, const QString &text) const
    {
        for (const auto &entry : ClientLog::instance().entries()) {
            if (entry.level == level && entry.message == text) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<UiStateNotifier> makeOnStore()
    {
        return std::make_unique<UiStateNotifier>(store, [this] { return presentation; });
    }

    // Searches by prefix because the rest of the key depends on the configuration.
    QStringList menuKeys() const
    {
        QStringList keys;
        for (const QString &key : prefs->values_.keys()) {
            if (key.startsWith(QString::fromLatin1(ConfigStore::menuHiddenPrefix))) {
                keys << key;
            }
        }
        return keys;
    }

    FakeUiStore fake;
    // What setFilters consults. It is separate from the presentation of a Board, which arrives
    // with applyPresentationDefaults; a test that needs both must set both.
    Presentation presentation = Presentation::defaults();
    std::shared_ptr<test::MemoryPreferenceStore> prefs = std::make_shared<test::MemoryPreferenceStore>();
    std::shared_ptr<test::MemorySecureStore> secure = std::make_shared<test::MemorySecureStore>();
    // Declared after prefs and secure, since members are built in this order and the store takes
    // both.
    ConfigStore store{prefs, secure};
};

struct RestoreCase {
    const char *name;
    std::optional<Json> stored;
    std::optional<bool> menuHidden;
    BonSortMode mode;
    bool chosen;
    bool hidden;
};

TEST_F(UiStateNotifierTest, RestoresTheStoredParts)
{
    // The menu flag and the view state are stored apart, so one may be there without the other. A
    // missing flag counts as shown, and a number out of range is still a choice, as in
    // UiState::fromJson.
    const std::vector<RestoreCase> cases = {
        {"nothing stored", std::nullopt, std::nullopt, BonSortMode::bonNumber, false, false},
        {"only the menu flag", std::nullopt, true, BonSortMode::bonNumber, false, true},
        {"sort mode 2", Json{{"bonSortMode", 2}}, false, BonSortMode::time, true, false},
        {"sort mode 7", Json{{"bonSortMode", 7}}, std::nullopt, BonSortMode::bonNumber, true, false},
        {"sort mode null", Json{{"bonSortMode", nullptr}}, true, BonSortMode::bonNumber, false, true},
        {"sort mode text", Json{{"bonSortMode", "zeit"}}, std::nullopt, BonSortMode::bonNumber, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.uiState = c.stored;
        fake.menuHidden = c.menuHidden;
        auto notifier = make();
        EXPECT_EQ(notifier->state().bonSortMode(), c.mode);
        EXPECT_EQ(notifier->state().bonSortChangedByUser(), c.chosen);
        EXPECT_EQ(notifier->state().menuOverviewHidden(), c.hidden);
        // The restore begun by the constructor is the first; each change of configuration adds
        // one.
        EXPECT_EQ(notifier->restoreGeneration(), 1);
    }
}

TEST_F(UiStateNotifierTest, AStoredChoiceOutranksDefaultBonSort)
{
    fake.uiState = Json{{"bonSortMode", 2}};
    auto notifier = make();
    Board board;
    // Asks for table while time is stored, so the outcome tells which of the two won.
    board.presentation = presentationOf({{"DefaultBonSort", 1}});
    notifier->applyPresentationDefaults(board.view());
    EXPECT_EQ(notifier->state().bonSortMode(), BonSortMode::time);

    // Without a stored choice the default applies.
    fake.uiState = Json{{"bonSortMode", nullptr}};
    // Same board, new notifier, null stored: now nothing protects the mode and the default table
    // comes through.
    auto fresh = make();
    fresh->applyPresentationDefaults(board.view());
    EXPECT_EQ(fresh->state().bonSortMode(), BonSortMode::table);
}

TEST_F(UiStateNotifierTest, SortModeAndSidePanelArePersisted)
{
    auto notifier = make();
    notifier->toggleSidebar();
    ASSERT_EQ(fake.uiWrites.size(), 1u);
    // The side panel causes a write, yet the stored object has the sort mode as its only key. The
    // panel's position itself does not survive a restart.
    EXPECT_EQ(fake.uiWrites.back(), Json({{"bonSortMode", nullptr}}));
    EXPECT_TRUE(notifier->state().sidebarCollapsed());
    EXPECT_TRUE(notifier->state().sidebarInitialized());

    notifier->setBonSort(BonSortMode::timeThenTable);
    ASSERT_EQ(fake.uiWrites.size(), 2u);
    EXPECT_EQ(fake.uiWrites.back(), Json({{"bonSortMode", 3}}));

    notifier->toggleSidebar();
    EXPECT_EQ(fake.uiWrites.back(), Json({{"bonSortMode", 3}}));
    EXPECT_FALSE(notifier->state().sidebarCollapsed());

    // Nothing else writes the view state.
    notifier->setCumulativeSort(CumulativeSort::quantityDesc);
    // The three writes so far came from two side panel toggles and one sort choice; these actions
    // must not add a fourth.
    notifier->toggleGroupByCourse();
    notifier->setLocked(true);
    notifier->toggleFilters();
    EXPECT_EQ(fake.uiWrites.size(), 3u);

    // The next run brings the choice back.
    auto next = make();
    EXPECT_EQ(next->state().bonSortMode(), BonSortMode::timeThenTable);
    EXPECT_TRUE(next->state().bonSortChangedByUser());
}

TEST_F(UiStateNotifierTest, MenuOverviewChoiceDuringTheRestoreIsKept)
{
    fake.uiState = Json{{"bonSortMode", 1}};
    fake.menuHidden = false;
    fake.holdReads();
    auto notifier = make();
    // While the read is held, the notifier already works and shows plain defaults.
    EXPECT_EQ(notifier->state(), UiState());

    notifier->setMenuOverviewHidden(true);
    EXPECT_TRUE(notifier->menuOverviewSetByUser());
    // Written at once, without waiting for the restore to end.
    EXPECT_EQ(fake.menuWrites, std::vector<bool>{true});
    fake.releaseReads();

    // The held read still delivers the old false. The mark set by the user's choice keeps it from
    // overwriting the new value.
    EXPECT_TRUE(notifier->state().menuOverviewHidden());
    // Only the menu flag is protected; the sort mode from the same restore is still taken over.
    EXPECT_EQ(notifier->state().bonSortMode(), BonSortMode::table);
}

TEST_F(UiStateNotifierTest, SortModeChosenDuringTheRestoreIsKept)
{
    fake.uiState = Json{{"bonSortMode", 1}};
    fake.holdReads();
    auto notifier = make();
    // The restore will bring mode 1, table, read before this choice. A mode the user has picked in
    // the meantime has to win.
    notifier->setBonSort(BonSortMode::time);
    fake.releaseReads();
    EXPECT_EQ(notifier->state().bonSortMode(), BonSortMode::time);
    EXPECT_TRUE(notifier->state().bonSortChangedByUser());
}

TEST_F(UiStateNotifierTest, RestoreKeepsTheSessionOfTheViewButNotItsMarks)
{
    fake.uiState = Json{{"bonSortMode", 2}};
    fake.holdReads();
    auto notifier = make();
    // This also writes a null sort mode to the storage. The held read fetched mode 2 before that,
    // so the restore still brings time.
    notifier->toggleSidebar();
    notifier->toggleCourseHeader("h");
    notifier->toggleProduction("b1");
    notifier->toggleShowCompleted("b1");
    notifier->acknowledgeHighlight("b1");
    notifier->setLocked(true);
    const UiState before = notifier->state();
    fake.releaseReads();

    const UiState &after = notifier->state();
    EXPECT_EQ(after.bonSortMode(), BonSortMode::time);
    EXPECT_EQ(after.sidebarCollapsed(), before.sidebarCollapsed());
    EXPECT_EQ(after.collapsedCourseHeaders(), ids({"h"}));
    EXPECT_EQ(after.productionBons(), ids({"b1"}));
    // The restore keeps the layout the user made meanwhile (side panel, closed headers, production
    // bons) but returns the marks to their defaults: shown completed lines, acknowledged
    // highlights and the lock.
    EXPECT_TRUE(after.showCompletedFor().isEmpty());
    EXPECT_TRUE(after.acknowledgedHighlights().isEmpty());
    EXPECT_FALSE(after.locked());
}

TEST_F(UiStateNotifierTest, ASupersededRestoreChangesNothing)
{
    const ClientConfig config = configFor(1);
    fake.uiState = Json{{"bonSortMode", 2}};
    fake.menuHidden = true;
    fake.holdReads();
    auto notifier = make();
    // Kept by hand, because the next holdReads replaces the member and the first gate could not be
    // reached any more.
    auto firstGate = fake.gate;

    // Another configuration, with nothing stored, arrives while the first
    // restore still reads; its restore finishes first.
    fake.uiState.reset();
    fake.menuHidden = false;
    fake.holdReads();
    notifier->onConfigChanged(nullptr, &config);
    // Each restore belongs to one generation. With the count at 2, the one still waiting from
    // generation 1 is out of date.
    EXPECT_EQ(notifier->restoreGeneration(), 2);
    // Opens the second gate; the newer restore finishes here with nothing stored. The older one
    // resumes on the next line with mode 2 in hand and must drop it.
    fake.releaseReads();
    firstGate->complete();

    EXPECT_EQ(notifier->state(), UiState());
}

TEST_F(UiStateNotifierTest, AnotherConfigurationResetsTheViewState)
{
    const ClientConfig a = configFor(1);
    const ClientConfig b = configFor(1); // the same values, another object
    // onConfigChanged compares the pointers, not the contents: a and b are equal in value and
    // still count as a change.
    const ClientConfig *first = &a;
    const ClientConfig *second = &b;
    auto notifier = make();
    notifier->onConfigChanged(nullptr, first);
    EXPECT_EQ(notifier->restoreGeneration(), 2);

    Board board;
    board.bons = {makeBon("b1", {header("h", false)})};
    // Besides setting the defaults, this fills previousBons, which a reset has to empty.
    notifier->applyPresentationDefaults(board.view());
    notifier->setLocked(true);
    notifier->setMenuOverviewHidden(true);
    const UiState changed = notifier->state();

    // The same configuration, or none (cleared), keeps everything.
    notifier->onConfigChanged(first, first);
    // A cleared configuration is no reason to forget the view: neither the state nor the
    // generation moves.
    notifier->onConfigChanged(first, nullptr);
    EXPECT_EQ(notifier->state(), changed);
    EXPECT_EQ(notifier->restoreGeneration(), 2);
    EXPECT_EQ(notifier->previousBons().size(), 1u);

    // Another one: defaults, then the restore of what is stored.
    fake.uiState = Json{{"bonSortMode", 1}};
    fake.menuHidden = false;
    notifier->onConfigChanged(first, second);
    EXPECT_EQ(notifier->restoreGeneration(), 3);
    // The mark must fall with the reset. Otherwise the new configuration's stored menu flag would
    // be ignored as if the user had already chosen.
    EXPECT_FALSE(notifier->menuOverviewSetByUser());
    EXPECT_TRUE(notifier->previousBons().empty());
    // Compares the complete state: lock, menu flag and revision are at their defaults, and only
    // the newly stored sort mode has been added.
    EXPECT_EQ(notifier->state(), UiState().copyWith({.bonSortMode = BonSortMode::table, .bonSortChangedByUser = true}));
}

TEST_F(UiStateNotifierTest, MenuFlagFailuresAreLoggedAsWarnings)
{
    fake.failMenuRead = true;
    fake.menuHidden = true;
    auto notifier = make();
    // true is stored but cannot be read, so the default stays. The failure ends in the log and
    // does not come out of the constructor.
    EXPECT_FALSE(notifier->state().menuOverviewHidden());
    EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("Menüübersicht-Auswahl konnte nicht geladen werden.")));

    fake.failMenuWrite = true;
    notifier->setMenuOverviewHidden(true);
    // The choice applies in memory even though it could not be saved; it is lost with the next
    // start.
    EXPECT_TRUE(notifier->state().menuOverviewHidden());
    EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("Menüübersicht-Auswahl konnte nicht gespeichert werden.")));
}

TEST_F(UiStateNotifierTest, ARestoreAfterTheNotifierIsGoneChangesNothing)
{
    fake.uiState = Json{{"bonSortMode", 2}};
    fake.holdReads();
    auto notifier = make();
    // Destroyed while its restore is waiting at the gate. When the read resumes, the restore must
    // notice this before it touches the notifier.
    notifier.reset();
    fake.releaseReads();
    // The restore stops at once: the menu flag is not read any more.
    EXPECT_EQ(fake.menuReads, 0);
}

TEST_F(UiStateNotifierTest, DefaultsWaitForTheFirstSnapshot)
{
    auto notifier = make();
    Board board;
    board.hasCursor = false;
    board.presentation = presentationOf({{"SidebarAutoCollapse", true}});
    board.bons = {makeBon("b1", {header("h", false)})};
    notifier->applyPresentationDefaults(board.view());
    EXPECT_EQ(notifier->state(), UiState());
    // The bons are not remembered either. If they were, their headers would no longer count as new
    // at the first real snapshot and would miss their defaults.
    EXPECT_TRUE(notifier->previousBons().empty());

    board.hasCursor = true;
    notifier->applyPresentationDefaults(board.view());
    EXPECT_TRUE(notifier->state().sidebarCollapsed());
    EXPECT_EQ(notifier->state().presentationRevision(), 1);
    EXPECT_EQ(notifier->previousBons().size(), 1u);
}

TEST_F(UiStateNotifierTest, TakesTheStoresBoardData)
{
    auto notifier = make();
    // Builds the board data of the bon store itself, with or without a cursor; the other tests
    // pass the lighter BoardView.
    const auto board = [](std::optional<Cursor> cursor, std::int64_t revision) {
        return BoardData({makeBon("b1", {header("h", false)})}, presentationOf({{"GangDefaultCollapsed", true}}),
                         Overview(), std::move(cursor), std::nullopt, std::nullopt, false, 4, revision);
    };
    notifier->applyPresentationDefaults(board(std::nullopt, 0));
    // -1 means that no revision has been applied yet. It lies below the 0 given here, which is
    // ignored because the cursor is missing.
    EXPECT_EQ(notifier->state().presentationRevision(), -1);
    notifier->applyPresentationDefaults(board(Cursor(QStringLiteral("s"), 7), 3));
    EXPECT_EQ(notifier->state().presentationRevision(), 3);
    // The header was new and GangDefaultCollapsed closed it, so both the bons and the presentation
    // of the board data were used.
    EXPECT_EQ(notifier->state().collapsedCourseHeaders(), ids({"h"}));
}

TEST_F(UiStateNotifierTest, SidebarAutoCollapseAppliesOnceUntilTheNextReset)
{
    const ClientConfig a = configFor(1);
    auto notifier = make();
    Board board;
    board.presentation = presentationOf({{"SidebarAutoCollapse", true}});
    notifier->applyPresentationDefaults(board.view());
    EXPECT_TRUE(notifier->state().sidebarCollapsed());

    notifier->toggleSidebar();
    // A higher revision brings the same setting again, but the panel has had its default and the
    // user's opening stands.
    board.revision = 2;
    notifier->applyPresentationDefaults(board.view());
    EXPECT_FALSE(notifier->state().sidebarCollapsed());

    // The reset forgets that the panel was initialised, so the setting applies once more at the
    // next board.
    notifier->onConfigChanged(nullptr, &a);
    board.revision = 3;
    notifier->applyPresentationDefaults(board.view());
    EXPECT_TRUE(notifier->state().sidebarCollapsed());
}

TEST_F(UiStateNotifierTest, FiltersDefaultHiddenOnlyAtTheFirstRevisionAfterAReset)
{
    const ClientConfig a = configFor(1);
    auto notifier = make();
    Board board;
    // Revision 1 shows the filters and thereby decides the matter until the next reset; the
    // setting that comes with revision 2 is too late.
    notifier->applyPresentationDefaults(board.view());
    EXPECT_FALSE(notifier->state().filtersHidden());

    board.presentation = presentationOf({{"FiltersDefaultHidden", true}});
    board.revision = 2;
    notifier->applyPresentationDefaults(board.view());
    EXPECT_FALSE(notifier->state().filtersHidden());

    notifier->onConfigChanged(nullptr, &a);
    board.revision = 3;
    notifier->applyPresentationDefaults(board.view());
    EXPECT_TRUE(notifier->state().filtersHidden());

    board.presentation = Presentation::defaults();
    board.revision = 4;
    notifier->applyPresentationDefaults(board.view());
    // Works the other way round as well: once hidden at the first revision, the filters stay
    // hidden when the setting disappears.
    EXPECT_TRUE(notifier->state().filtersHidden());
}

TEST_F(UiStateNotifierTest, SameRevisionTwiceStillRunsTheCourseTransitions)
{
    auto notifier = make();
    Board board;
    board.presentation = presentationOf({{"DefaultBonSort", 1}, {"GangDefaultCollapsed", true}});
    board.bons = {makeBon("b1", {header("h", false), Json{{"Id", "l"}}})};
    notifier->applyPresentationDefaults(board.view());
    EXPECT_EQ(notifier->state().bonSortMode(), BonSortMode::table);
    EXPECT_EQ(notifier->state().collapsedCourseHeaders(), ids({"h"}));

    // The same revision with another default sort and the course called.
    board.presentation = presentationOf({{"DefaultBonSort", 2}, {"GangDefaultCollapsed", true}});
    board.bons = {makeBon("b1", {header("h", true), Json{{"Id", "l"}}})};
    notifier->applyPresentationDefaults(board.view());
    EXPECT_EQ(notifier->state().bonSortMode(), BonSortMode::table);
    EXPECT_TRUE(notifier->state().collapsedCourseHeaders().isEmpty());
}

TEST_F(UiStateNotifierTest, CourseHeadersFollowCallsCompletionsAndReopening)
{
    auto notifier = make();
    Board board;
    board.presentation = presentationOf({{"CollapseCompletedCourses", true}});
    // One board update: replaces the header, raises the revision so that it counts as new, and
    // returns whether the header is closed afterwards.
    const auto step = [&](const Json &head) {
        board.bons = {makeBon("b1", {head, Json{{"Id", "l"}}})};
        board.revision += 1;
        notifier->applyPresentationDefaults(board.view());
        return notifier->state().collapsedCourseHeaders().contains("h");
    };
    EXPECT_FALSE(step(header("h", false)));
    // Changes the state between two updates. The next step brings the same header, so the user's
    // closing has to last until the course is called.
    notifier->toggleCourseHeader("h"); // the user closes it
    EXPECT_TRUE(step(header("h", false)));
    EXPECT_FALSE(step(header("h", true)));           // called: opens
    EXPECT_TRUE(step(header("h", true, "fertig")));  // finished: closes
    EXPECT_FALSE(step(header("h", true)));           // a line reopened: opens
}

TEST_F(UiStateNotifierTest, VanishedArticleRowsDropTheFilterAndTheSelection)
{
    auto notifier = make();
    Board board;
    board.bons = {makeBon("b1", {Json{{"Id", "l1"}, {"ArticleNumber", 100}, {"Description", "Suppe"},
                                      {"ArticleGroup", 1}},
                                 Json{{"Id", "l2"}, {"ArticleNumber", 200}, {"Description", "Steak"},
                                      {"ArticleGroup", 2}}})};
    notifier->applyPresentationDefaults(board.view());
    notifier->setFilters(FilterState(FilterState::Fields{.article = soup()}));
    // An article filter is active, so selecting another article moves it along from soup to steak.
    notifier->selectCumulativeArticle(steak()); // filter follows the selection
    EXPECT_EQ(notifier->state().filters().article(), steak());
    // Sets the filter apart from the selection again: soup in the filter, steak selected. The two
    // can then vanish one after the other.
    notifier->setFilters(FilterState(FilterState::Fields{.article = soup()}));
    EXPECT_EQ(notifier->state().selectedArticle(), steak());

    // Both rows still there: both kept.
    board.revision = 2;
    notifier->applyPresentationDefaults(board.view());
    EXPECT_EQ(notifier->state().filters().article(), soup());
    EXPECT_EQ(notifier->state().selectedArticle(), steak());

    // The soup is done: the filter goes, the steak selection stays.
    board.bons = {makeBon("b1", {Json{{"Id", "l1"}, {"ArticleNumber", 100}, {"Description", "Suppe"},
                                      {"ArticleGroup", 1}, {"Status", "fertig"}},
                                 Json{{"Id", "l2"}, {"ArticleNumber", 200}, {"Description", "Steak"},
                                      {"ArticleGroup", 2}}})};
    board.revision = 3;
    notifier->applyPresentationDefaults(board.view());
    EXPECT_FALSE(notifier->state().filters().article().has_value());
    EXPECT_EQ(notifier->state().selectedArticle(), steak());

    // The steak is gone as well: the selection goes.
    board.bons = {makeBon("b1", {Json{{"Id", "l1"}, {"ArticleNumber", 100}, {"Description", "Suppe"},
                                      {"ArticleGroup", 1}, {"Status", "fertig"}}})};
    // The check for vanished rows does not depend on the revision, so it runs here although the
    // revision is still 3.
    notifier->applyPresentationDefaults(board.view()); // same revision: still checked
    EXPECT_FALSE(notifier->state().selectedArticle().has_value());
}

TEST_F(UiStateNotifierTest, ArticleRowsAreJudgedWithTheOtherFilters)
{
    // An operator filter leaves the soup of operator 2 out of the list, so a
    // soup selection vanishes; in kitchen-pass mode the filters do not count.
    const std::vector<Bon> bons = {
        Bon::fromJson(JsonReader(Json{{"Id", "b1"},
                                      {"OperatorNumber", 2},
                                      {"Lines", Json::array({lineJson({{"Id", "l1"}, {"Description", "Suppe"},
                                                                       {"ArticleGroup", 1}}),
                                                             lineJson({{"Id", "l2"}, {"ArticleNumber", 200},
                                                                       {"Description", "Steak"}})})}}))};
    for (const bool kitchenPass : {false, true}) {
        SCOPED_TRACE(kitchenPass ? "kitchen pass" : "board");
        auto notifier = make();
        Board board;
        board.bons = bons;
        board.presentation = presentationOf({{"IsKitchenPass", kitchenPass}});
        // Must run before the filters are set, because applying a new revision would reduce them;
        // the second call then has the same revision and leaves them alone.
        notifier->applyPresentationDefaults(board.view());
        // Filters set after the defaults of this revision (the side panel
        // read a presentation without kitchen pass); the same revision again.
        notifier->setFilters(FilterState(FilterState::Fields{.operatorNumber = 7}));
        notifier->selectCumulativeArticle(soup());
        notifier->applyPresentationDefaults(board.view());
        // Operator 7 matches no bon, so the filtered list has no soup row and the selection is
        // dropped. In kitchen-pass mode the list is built without the filters, the row is there
        // and the selection stays.
        EXPECT_EQ(notifier->state().selectedArticle().has_value(), kitchenPass);
    }
}

TEST_F(UiStateNotifierTest, SelectCumulativeArticleTogglesAndTheFilterFollows)
{
    auto notifier = make();
    notifier->selectCumulativeArticle(soup());
    EXPECT_EQ(notifier->state().selectedArticle(), soup());
    EXPECT_FALSE(notifier->state().filters().article().has_value()); // no filter active: none set
    // Selecting the article that is already selected removes the selection.
    notifier->selectCumulativeArticle(soup());
    EXPECT_FALSE(notifier->state().selectedArticle().has_value());

    notifier->setFilters(FilterState(FilterState::Fields{.article = steak()}));
    notifier->selectCumulativeArticle(soup());
    EXPECT_EQ(notifier->state().filters().article(), soup());
    // With an article filter active the toggle clears both, so no filter is left behind on an
    // article that is no longer selected.
    notifier->selectCumulativeArticle(soup());
    EXPECT_FALSE(notifier->state().selectedArticle().has_value());
    EXPECT_FALSE(notifier->state().filters().article().has_value());
}

TEST_F(UiStateNotifierTest, SetFiltersReducesToTheCurrentPresentation)
{
    auto notifier = make();
    const FilterState wanted(FilterState::Fields{.roomNumber = 1, .busBonOnly = true});
    // The default presentation offers no room filter, so the wish is cut. The returned value is
    // the new state, not the filters asked for.
    EXPECT_FALSE(notifier->setFilters(wanted).filters().roomNumber().has_value());

    // Changes what the callback gives, without a new notifier or a new board. The same filters now
    // pass unchanged because both are offered and room 1 exists.
    presentation = presentationOf({{"ShowRoomFilter", true},
                                   {"ShowBusBonFilter", true},
                                   {"Rooms", Json::array({Json{{"Number", 1}, {"TableNumbers", Json::array({5})}}})}});
    const UiState next = notifier->setFilters(wanted);
    EXPECT_EQ(next.filters(), wanted);
    EXPECT_EQ(notifier->state(), next);
}

TEST_F(UiStateNotifierTest, HidingTheFiltersClearsThemAndShowingRestoresNone)
{
    auto notifier = make();
    notifier->setFilters(FilterState(FilterState::Fields{.operatorNumber = 3, .article = soup()}));
    notifier->setFiltersHidden(true);
    EXPECT_TRUE(notifier->state().filtersHidden());
    // Operator and article do not depend on what is offered, so it is the hiding that removed
    // them.
    EXPECT_EQ(notifier->state().filters(), FilterState::empty());
    notifier->setFiltersHidden(false);
    EXPECT_FALSE(notifier->state().filtersHidden());
    // The old filters were not put aside: showing the bar again starts with none.
    EXPECT_EQ(notifier->state().filters(), FilterState::empty());

    // While hidden, new filters are reduced to none.
    notifier->setFiltersHidden(true);
    notifier->setFilters(FilterState(FilterState::Fields{.operatorNumber = 3}));
    EXPECT_EQ(notifier->state().filters(), FilterState::empty());
}

TEST_F(UiStateNotifierTest, TogglesCopyTheirSets)
{
    auto notifier = make();
    // A copy taken before the toggles. UiState shares no set with it that a toggle could change,
    // which the check on the old value below confirms.
    const UiState before = notifier->state();
    notifier->toggleComboHeader("c");
    notifier->toggleCourseHeader("h");
    notifier->toggleShowCompleted("b");
    notifier->toggleProduction("p");
    EXPECT_EQ(notifier->state().collapsedComboHeaders(), ids({"c"}));
    EXPECT_EQ(notifier->state().collapsedCourseHeaders(), ids({"h"}));
    EXPECT_EQ(notifier->state().showCompletedFor(), ids({"b"}));
    EXPECT_EQ(notifier->state().productionBons(), ids({"p"}));
    EXPECT_TRUE(before.collapsedComboHeaders().isEmpty()); // the old value is untouched
    notifier->toggleComboHeader("c");
    notifier->toggleCourseHeader("h");
    notifier->toggleShowCompleted("b");
    notifier->toggleProduction("p");
    // The second toggle takes the ids out again, and nothing else may have changed on the way, so
    // the whole states are compared.
    EXPECT_EQ(notifier->state(), before);

    // The toggles return the new state. Both areas are expanded by default, hence false after one
    // toggle.
    EXPECT_FALSE(notifier->toggleMenuOverview().menuOverviewExpanded());
    EXPECT_FALSE(notifier->toggleFilters().filtersExpanded());
    EXPECT_TRUE(notifier->setLocked(true).locked());
    notifier->toggleGroupByCourse();
    EXPECT_TRUE(notifier->state().groupByCourse());
    // Marks the grouping as the user's choice, which keeps later presentation defaults from
    // resetting it.
    EXPECT_TRUE(notifier->state().groupByCourseChangedByUser());
}

TEST_F(UiStateNotifierTest, AcknowledgingTwiceNotifiesOnce)
{
    auto notifier = make();
    int notified = 0;
    auto subscription = notifier->listen([&](const UiState &) { ++notified; });
    notifier->acknowledgeHighlight("b1");
    notifier->acknowledgeHighlight("b1");
    // The second call finds the id already in the set and publishes nothing, so listeners are not
    // woken for an equal state.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(notifier->state().acknowledgedHighlights(), ids({"b1"}));
    notifier->acknowledgeHighlight("b2");
    EXPECT_EQ(notified, 2);
}

TEST_F(UiStateNotifierTest, TimeEditorModeOutlivesResets)
{
    const ClientConfig a = configFor(1);
    auto notifier = make();
    EXPECT_TRUE(notifier->timeEditorRelative());
    notifier->setTimeEditorRelative(false);
    notifier->onConfigChanged(nullptr, &a);
    // The mode is kept beside UiState and not in it, so the reset to defaults does not reach it.
    EXPECT_FALSE(notifier->timeEditorRelative());
}

// On the configuration store.
TEST_F(UiStateNotifierTest, StoresAndRestoresThroughTheConfigStore)
{
    const QString uiKey = QString::fromLatin1(ConfigStore::uiStateKey);
    auto notifier = makeOnStore();
    EXPECT_EQ(notifier->state(), UiState());

    notifier->toggleSidebar();
    // Compares the stored text itself, so the format on disk is fixed here and not just the round
    // trip.
    EXPECT_EQ(prefs->values_.value(uiKey), QStringLiteral(R"({"bonSortMode":null})"));
    notifier->setBonSort(BonSortMode::time);
    EXPECT_EQ(prefs->values_.value(uiKey), QStringLiteral(R"({"bonSortMode":2})"));
    notifier->setMenuOverviewHidden(true);
    ASSERT_EQ(menuKeys().size(), 1);
    // The key ends with the workstation of the saved configuration, 4, which gives each
    // workstation a flag of its own.
    EXPECT_TRUE(menuKeys().front().endsWith(QStringLiteral(".4")));
    EXPECT_EQ(prefs->values_.value(menuKeys().front()), QStringLiteral("true"));

    auto next = makeOnStore();
    EXPECT_EQ(next->state().bonSortMode(), BonSortMode::time);
    EXPECT_TRUE(next->state().bonSortChangedByUser());
    EXPECT_TRUE(next->state().menuOverviewHidden());
    EXPECT_FALSE(next->state().sidebarCollapsed()); // not stored

    // Another workstation has its own menu flag.
    prefs->values_.insert(QString::fromLatin1(ConfigStore::configKey),
                          QString::fromStdString(configFor(5).toJson().dump()));
    // The saved configuration was replaced first, because the store looks up the menu key through
    // it. With the order reversed, the restore would read the flag of workstation 4 again.
    const ClientConfig other = configFor(5);
    next->onConfigChanged(nullptr, &other);
    EXPECT_FALSE(next->state().menuOverviewHidden());
    // The sort mode is stored under one key for all workstations, so it comes back here while the
    // menu flag does not.
    EXPECT_EQ(next->state().bonSortMode(), BonSortMode::time);
}

TEST_F(UiStateNotifierTest, UnreadableStoredPartsCountAsNothing)
{
    // Two kinds of damage: this text is not valid JSON, while the configuration below is valid
    // JSON but an array instead of an object.
    prefs->values_.insert(QString::fromLatin1(ConfigStore::uiStateKey), QStringLiteral("{kaputt"));
    prefs->values_.insert(QString::fromLatin1(ConfigStore::configKey), QStringLiteral("[1]"));
    auto notifier = makeOnStore();
    // The broken view state counts as nothing stored. The menu flag fails because no key can be
    // formed without a configuration, and that is reported as a warning.
    EXPECT_EQ(notifier->state(), UiState());
    EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("Menüübersicht-Auswahl konnte nicht geladen werden.")));

    notifier->setMenuOverviewHidden(true);
    EXPECT_TRUE(notifier->state().menuOverviewHidden());
    // For the same reason nothing is written: the choice holds in memory, no key appears in the
    // preferences, and a second warning is logged.
    EXPECT_TRUE(menuKeys().isEmpty());
    EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("Menüübersicht-Auswahl konnte nicht gespeichert werden.")));
}

} // namespace
} // namespace orvento
