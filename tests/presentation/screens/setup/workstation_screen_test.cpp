/*
 * Drives the workstation setup screen as a user would, against a fake server that answers over
 * HTTP, and checks the widgets, the stored configuration and the requests the server counted. A
 * test registers its replies first and then calls open(), because open() already loads the
 * suggestions and returns once they have arrived or failed. A probe is then started by a tap or by
 * probe(), and probeDone() waits for it and lets the layout settle before the outcome box is
 * measured. The parameterised suites run one test body over several server replies. A derived
 * fixture swaps the transport factory to make the probe fail before it reaches the server.
 */
#include "presentation/screens/setup/workstation_screen.h"

#include "presentation/widgets/chrome.h"
#include "presentation/widgets/drop_down.h"
#include "presentation/widgets/numeric_keypad.h"
#include "presentation/widgets/scroll_view.h"
#include "data/transport/transport_factory.h"

#include "presentation/screens/setup/setup_fixture.h"
#include "support/log_lines.h"

namespace orvento {
namespace {

using test::FakeZrkReply;
using test::waitUntil;

// The workstation screen against the fake server over HTTP.
class WorkstationScreenTest : public test::SetupFixture {
protected:
    // The root widget must be in place before open() pushes the screen on top of it. The default
    // suggestions hold 3, 7 and 1000, and the tests expect 1000 to be dropped as out of range,
    // which leaves two entries.
    void SetUp() override
    {
        SetupFixture::SetUp();
        makeSetupScope();
        frame->navigator().setRoot(new QWidget);
        screen->settle();
        suggestionsRoute = QStringLiteral("zrk/orvento/setup/workstations");
        server->reply(QStringLiteral("GET"), suggestionsRoute,
                      FakeZrkReply{200, Json{{"Workstations", Json::array({Json{{"WorkstationId", 3}, {"Name", "Bar"}},
                                                                           Json{{"WorkstationId", 7}, {"Name", "Küche"}},
                                                                           Json{{"WorkstationId", 1000}, {"Name", "zu groß"}}})}}});
    }

    // The port is read from the running fake server, so the base setup must have run before this
    // is called.
    ZrkServerEndpoint endpoint() const
    {
        const QUrl url(server->baseUrl());
        return ZrkServerEndpoint(QStringLiteral("inst-7"), QStringLiteral("Kasse Süd"), std::nullopt,
                                 QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")}, std::nullopt, 1, url.port(),
                                 std::nullopt, false);
    }

    // Opens the screen with a prefilled number and returns it with its suggestions loaded. The
    // default 7 matches the second default suggestion; std::nullopt opens it with no number. The
    // navigator may delete the screen later, so the pointer is good only while the screen is open.
    WorkstationScreen *open(std::optional<int> number = 7)
    {
        auto *ws = new WorkstationScreen(services(), endpoint(), number, std::nullopt);
        spawn(frame->navigator().push(ws));
        screen->settle();
        // The fake server's replies are given over HTTP, so that transport is picked before
        // waiting for the suggestions.
        ws->chooseMode(TransportMode::http);
        EXPECT_TRUE(waitUntil([&] { return ws->suggestions()->state() != WorkstationSuggestionsLoader::State::loading; }));
        screen->settle();
        return ws;
    }

    // Gives false when the probe still runs after 15 seconds. The probe must have been started
    // before, since with none running the wait ends at once. The final settle brings the button
    // and outcome box up to date for the checks that follow.
    bool probeDone(WorkstationScreen *ws)
    {
        const bool done = waitUntil([&] { return !ws->probing(); }, 15000);
        screen->settle();
        return done;
    }

    // The error or result box stands wholly between header and footer.
    static ::testing::AssertionResult outcomeInView(const WorkstationScreen *ws)
    {
        // An empty rectangle counts as a failure, so a box that was never shown cannot pass as
        // being in view. Both rectangles are in the screen's own coordinates.
        const QRect box = ws->outcomeRect();
        const QRect view = ws->bodyViewport();
        if (!box.isEmpty() && view.contains(box)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "box " << box.top() << ".." << box.bottom() << " view " << view.top()
                                             << ".." << view.bottom();
    }

    // Serves both to register replies and to count requests, so the two always name the same
    // route. It stays empty in a fixture whose SetUp bypasses the one above.
    QString suggestionsRoute;
};

// Walks the whole good path: suggestions, probe, start, save and close. It also pins that the
// saved configuration is the one that was probed, even when the number field has changed since.
TEST_F(WorkstationScreenTest, SuccessfulTestThenStartSavesTheTestedConfiguration)
{
    WorkstationScreen *ws = open();
    EXPECT_EQ(ws->serverLine(), "Kasse Süd · 127.0.0.1 · " + endpoint().portDisplay());
    ASSERT_EQ(ws->suggestions()->state(), WorkstationSuggestionsLoader::State::data) << ws->suggestions()->errorText().toStdString();
    EXPECT_EQ(ws->suggestionList()->entries(), (QStringList{"WS 3 · Bar", "WS 7 · Küche"}));
    // The index counts the entries kept in the list, so workstation 7 is at 1.
    EXPECT_EQ(ws->suggestionList()->selectedIndex(), 1);
    // The prefilled number counts as selected, so the next digit replaces it: typing 3 over 7
    // gives 3, not 73.
    EXPECT_TRUE(ws->number().replaceSelection());
    screen->grab(QStringLiteral("workstation_entry"));

    // Taken before the probe, so that the later check measures just the releases this probe adds.
    const int releasesBefore = server->countOf(QStringLiteral("POST"), server->route(QStringLiteral("/client/release")));
    screen->tap(ws->button(QStringLiteral("probe")));
    screen->settle();
    EXPECT_TRUE(ws->probing());
    EXPECT_EQ(ws->button(QStringLiteral("probe"))->label(), "Prüfe ...");
    // A digit typed while the test runs changes the number, not what is saved.
    ws->typeDigit(u'5');
    // The later lines read the snapshot, so a probe that never ends must stop the test here.
    ASSERT_TRUE(probeDone(ws));
    ASSERT_TRUE(ws->snapshot());
    EXPECT_FALSE(ws->error());
    EXPECT_EQ(ws->snapshot()->workstationName(), "Küche");
    // The 5 typed during the probe does not discard its result, whereas a digit typed after a
    // finished probe does, as the next test shows.
    EXPECT_TRUE(ws->button(QStringLiteral("start"))->isVisible());
    EXPECT_FALSE(ws->button(QStringLiteral("probe"))->isVisible());
    // A successful probe posts one release of its own, before anything is saved.
    EXPECT_EQ(server->countOf(QStringLiteral("POST"), server->route(QStringLiteral("/client/release"))),
              releasesBefore + 1);
    EXPECT_TRUE(outcomeInView(ws));
    screen->grab(QStringLiteral("workstation_tested"));

    // Closing deletes the screen, which sets this guard to null. From then on ws dangles and must
    // not be used.
    QPointer<WorkstationScreen> guard(ws);
    screen->tap(ws->button(QStringLiteral("start")));
    ASSERT_TRUE(waitUntil([&] { return !guard; }, 5000));
    const auto saved = test::resultOf(store->load());
    ASSERT_TRUE(saved);
    // The store holds 7, the number that was probed, and not the 5 typed while the probe ran.
    EXPECT_EQ(saved->workstationId(), 7);
    EXPECT_EQ(saved->transportMode(), TransportMode::http);
    // The root widget is not counted, so depth 0 means that the setup screen is gone and the root
    // is left.
    EXPECT_EQ(frame->navigator().depth(), 0);
}

// Separates two pieces of state: the snapshot, which an edit drops and which goes with the start
// button, and probedConfig(), which outlives both an edit and a failed probe.
TEST_F(WorkstationScreenTest, EditsAfterATestHideStart)
{
    WorkstationScreen *ws = open();
    ws->probe();
    ASSERT_TRUE(probeDone(ws));
    ASSERT_TRUE(ws->snapshot());
    // This replaces the prefilled 7, so the number is now 3.
    ws->typeDigit(u'3');
    screen->settle();
    EXPECT_FALSE(ws->snapshot());
    EXPECT_FALSE(ws->button(QStringLiteral("start"))->isVisible());
    EXPECT_TRUE(ws->probedConfig()); // the keypad leaves it
    // The server knows no workstation 3: the failed test keeps the earlier
    // tested configuration but shows no "Starten".
    ws->probe();
    ASSERT_TRUE(probeDone(ws));
    EXPECT_TRUE(ws->error());
    EXPECT_FALSE(ws->button(QStringLiteral("start"))->isVisible());
    ASSERT_TRUE(ws->probedConfig());
    // Still the 7 of the first probe, although the number field and the failed probe were at 3.
    EXPECT_EQ(ws->probedConfig()->workstationId(), 7);

    // A transport change asks for the suggestions again over the new transport.
    const int asked = server->countOf(QStringLiteral("GET"), suggestionsRoute);
    // The loader's key takes on the new transport without waiting for a reply, which is why no
    // wait follows here.
    ws->chooseMode(TransportMode::mqtt);
    screen->settle();
    EXPECT_FALSE(ws->snapshot());
    EXPECT_EQ(ws->suggestions()->key()->transportMode(), TransportMode::mqtt);
    ws->chooseMode(TransportMode::http);
    // Going back to HTTP must send a further GET; showing the list loaded by open() again would
    // leave the count at its old value.
    ASSERT_TRUE(waitUntil([&] { return server->countOf(QStringLiteral("GET"), suggestionsRoute) > asked; }));
}

// Without a number there is nothing to probe and no entry is marked. Choosing a suggestion fills
// the number and so enables the button.
TEST_F(WorkstationScreenTest, EmptyNumberDisablesTheTest)
{
    WorkstationScreen *ws = open(std::nullopt);
    EXPECT_EQ(ws->number().displayText(), "–");
    EXPECT_FALSE(ws->button(QStringLiteral("probe"))->isActionable());
    EXPECT_EQ(ws->suggestionList()->selectedIndex(), std::nullopt);
    // Entry 0 is "WS 3 · Bar", so the digits become its workstation number and not its index.
    ws->chooseSuggestion(0);
    EXPECT_EQ(ws->number().digits(), "3");
    EXPECT_TRUE(ws->button(QStringLiteral("probe"))->isActionable());
}

// Builds the reply body in the given order and keeps duplicates and out-of-range numbers, since
// those are what the cases below need.
Json suggestionsOf(std::initializer_list<std::pair<int, const char *>> items)
{
    Json list = Json::array();
    for (const auto &[id, name] : items) {
        list.push_back(Json{{"WorkstationId", id}, {"Name", name}});
    }
    return Json{{"Workstations", list}};
}

// The numbers run from 0 to count - 1, so an entry's index equals its workstation number. That
// holds for the screen's list as well, because only the numbers from 1000 upwards are dropped at
// its end.
Json manySuggestions(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(Json{{"WorkstationId", i}, {"Name", "Station " + std::to_string(i)}});
    }
    return Json{{"Workstations", list}};
}

// Suggestion replies of every shape: what the area offers and which entry
// stands for the prefilled 7.
struct SuggestionCase {
    // Becomes part of the test's name and of the screenshot's name, so it must be unique within
    // the suite and use only letters, digits and underscores.
    const char *name;
    FakeZrkReply reply;
    WorkstationSuggestionsLoader::State state;
    QStringList firstEntries; // the first entries of the drop-down (none shown when empty)
    // The size of the whole list, which may exceed firstEntries. With 0 the drop-down is expected
    // to be hidden.
    int entryCount;
    // An index into the entries, not a workstation number: in "duplicates" the 7 is at index 1.
    std::optional<int> shown;
};

class WorkstationSuggestionsTest : public WorkstationScreenTest, public ::testing::WithParamInterface<SuggestionCase> {};

TEST_P(WorkstationSuggestionsTest, AreaFollowsTheReply)
{
    const SuggestionCase &c = GetParam();
    // Replaces the default reply from SetUp and must come before open(), which already fetches the
    // list.
    server->reply(QStringLiteral("GET"), suggestionsRoute, c.reply);
    WorkstationScreen *ws = open();
    ASSERT_EQ(ws->suggestions()->state(), c.state) << ws->suggestions()->errorText().toStdString();
    const bool listed = c.entryCount > 0;
    // The drop-down depends on there being entries and the reload button on the failure state, so
    // a good reply without usable entries shows neither.
    EXPECT_EQ(ws->suggestionList()->isVisible(), listed);
    EXPECT_EQ(ws->button(QStringLiteral("reload"))->isVisible(),
              c.state == WorkstationSuggestionsLoader::State::failure);
    if (listed) {
        const QStringList entries = ws->suggestionList()->entries();
        ASSERT_EQ(entries.size(), c.entryCount);
        // Compares just the beginning, so that the case with 1000 entries need not spell them all
        // out.
        EXPECT_EQ(entries.mid(0, c.firstEntries.size()), c.firstEntries);
        EXPECT_EQ(ws->suggestionList()->selectedIndex(), c.shown);
        // The last one can be chosen like any other.
        ws->chooseSuggestion(c.entryCount - 1);
        // For "duplicates" this is the second 7, for "hundreds" it is 999.
        EXPECT_EQ(ws->number().digits(), QString::number(ws->suggestions()->suggestions().back().workstationId()));
        EXPECT_TRUE(ws->number().replaceSelection());
    }
    // Whatever came, the number can still be typed and tested.
    ws->clearNumber();
    ws->typeDigit(u'7');
    EXPECT_TRUE(ws->button(QStringLiteral("probe"))->isActionable());
    screen->grab(QStringLiteral("workstation_suggestions_") + QString::fromUtf8(c.name));
}

// An object in place of the list counts as data without entries, while an array at the top level
// or an HTML page is a failure. Numbers from 0 to 999 are kept: -1 and 1000 vanish, and 1200
// stations shrink to 1000 entries. With duplicates the first match is marked, so 7 stands at index
// 1 and not at 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkstationSuggestionsTest,
    ::testing::Values(
        SuggestionCase{"no_list", FakeZrkReply::json(200, Json{{"Workstations", Json{{"WorkstationId", 7}}}}),
                       WorkstationSuggestionsLoader::State::data, {}, 0, std::nullopt},
        SuggestionCase{"list_at_top", FakeZrkReply::json(200, Json::array({Json{{"WorkstationId", 7}}})),
                       WorkstationSuggestionsLoader::State::failure, {}, 0, std::nullopt},
        SuggestionCase{"html", FakeZrkReply::text(200, "<html>Anmeldung</html>", "text/html"),
                       WorkstationSuggestionsLoader::State::failure, {}, 0, std::nullopt},
        SuggestionCase{"only_out_of_range", FakeZrkReply::json(200, suggestionsOf({{-1, "minus"}, {1000, "gross"}})),
                       WorkstationSuggestionsLoader::State::data, {}, 0, std::nullopt},
        SuggestionCase{"duplicates",
                       FakeZrkReply::json(200, suggestionsOf({{3, "Bar"}, {7, "Küche"}, {3, "Bar"}, {7, "Küche 2"}})),
                       WorkstationSuggestionsLoader::State::data,
                       {"WS 3 · Bar", "WS 7 · Küche", "WS 3 · Bar", "WS 7 · Küche 2"}, 4, 1},
        SuggestionCase{"hundreds", FakeZrkReply::json(200, manySuggestions(1200)),
                       WorkstationSuggestionsLoader::State::data, {"WS 0 · Station 0", "WS 1 · Station 1"}, 1000, 7}),
    [](const auto &info) { return std::string(info.param.name); });

// Opens the drop-down by a real tap and scrolls by real drags, so placing, clipping and hit
// testing of the popup are covered together.
TEST_F(WorkstationScreenTest, HundredsOfSuggestionsOpenAsAScrollingList)
{
    server->reply(QStringLiteral("GET"), suggestionsRoute, FakeZrkReply::json(200, manySuggestions(400)));
    WorkstationScreen *ws = open();
    ASSERT_EQ(ws->suggestionList()->entries().size(), 400);
    screen->tap(ws->suggestionList());
    screen->settle();
    ASSERT_TRUE(ws->suggestionList()->isOpen());
    // The list scrolls inside the window.
    auto *popup = qobject_cast<ScrollView *>(screen->byName(QStringLiteral("drop-down-popup")));
    // The cast gives null when nothing of that name is shown or when it is not a scroll view, and
    // the lines below dereference it.
    ASSERT_TRUE(popup);
    const QRect window(QPoint(0, 0), screen->content()->size());
    const QRect shown = screen->geometryOf(popup);
    EXPECT_TRUE(window.contains(shown)) << shown.top() << " " << shown.bottom();
    // An extent above zero means that there is something to scroll; otherwise the drag loop would
    // end without a single drag.
    EXPECT_GT(popup->extent(), 0.0);
    const QImage picture = screen->grab(QStringLiteral("workstation_suggestions_open"));
    // The list lines up with the white box around the drop-down: just
    // beside its edges, at the box's middle, the page shows.
    const QRect box = screen->geometryOf(ws->suggestionList());
    const QColor page = screen->scope().theme().orvento.colors().canvas();
    EXPECT_TRUE(test::pixelNear(picture, QPoint(shown.left() - 2, box.center().y()), page, 4));
    EXPECT_TRUE(test::pixelNear(picture, QPoint(shown.right() + 2, box.center().y()), page, 4));
    // Just inside the edge the colour must differ from the page. Without this check the two above
    // would also pass if no list had been drawn.
    EXPECT_FALSE(test::colorNear(picture.pixelColor(shown.left() + 2, box.center().y()), page, 4));
    // Down to the last entry, which can be chosen.
    for (int i = 0; i < 200 && popup->offset() < popup->extent(); ++i) {
        // Each drag covers the popup's height less 40 pixels. The loop stops at the end of the
        // list or after 200 drags, so a list that does not move fails the check below instead of
        // hanging.
        screen->drag(QPoint(shown.center().x(), shown.bottom() - 20), QPoint(shown.center().x(), shown.top() + 20));
        screen->advance(std::chrono::milliseconds(2000));
    }
    ASSERT_EQ(popup->offset(), popup->extent());
    screen->grab(QStringLiteral("workstation_suggestions_scrolled"));
    // At the end of the list this point is the middle of the last row: 8 pixels of space below it,
    // then half a row up.
    screen->tap(QPoint(shown.center().x(), shown.bottom() - 8 - DropDown::listRowHeight / 2));
    screen->settle();
    EXPECT_FALSE(ws->suggestionList()->isOpen());
    // The 400 stations are numbered from 0, so the last one is 399.
    EXPECT_EQ(ws->number().digits(), "399");
}

// Computes where row 250 must lie and checks that it is visible without any scrolling by the test.
TEST_F(WorkstationScreenTest, ALongListOpensWithTheChosenEntryInView)
{
    server->reply(QStringLiteral("GET"), suggestionsRoute, FakeZrkReply::json(200, manySuggestions(400)));
    WorkstationScreen *ws = open(250);
    ASSERT_EQ(ws->suggestionList()->selectedIndex(), 250);
    screen->tap(ws->suggestionList());
    screen->settle();
    auto *popup = qobject_cast<ScrollView *>(screen->byName(QStringLiteral("drop-down-popup")));
    ASSERT_TRUE(popup);
    const QRect shown = screen->geometryOf(popup);
    // The list is the scrolled content, so its top lies above the popup once it has moved. Row 250
    // starts 8 pixels of space and 250 row heights below that top.
    const QRect chosen(screen->geometryOf(ws->suggestionList()->list()).topLeft() +
                           QPoint(0, 8 + 250 * DropDown::listRowHeight),
                       QSize(shown.width(), DropDown::listRowHeight));
    EXPECT_TRUE(shown.contains(chosen)) << chosen.top() << " in " << shown.top() << ".." << shown.bottom();
    // Tapping the computed row confirms the arithmetic: had it pointed at a neighbour, the number
    // would become 249 or 251.
    screen->tap(chosen.center());
    screen->settle();
    EXPECT_EQ(ws->number().digits(), "250");
}

// In the dark theme the boxes take the theme's surface; only their borders
// keep the fixed red and green.
TEST_F(WorkstationScreenTest, DarkThemeBoxesUseTheThemesSurface)
{
    const AppTheme dark = buildOrventoThemeData(Presentation::fromJson(JsonReader(Json{{"IsDarkMode", true}})));
    screen->setTheme(dark);
    // A 503 on the snapshot route makes the probe fail, which brings up the error box that is
    // measured here.
    server->reply(QStringLiteral("GET"), server->route(), FakeZrkReply{503, Json{{"message", "weg"}}});
    WorkstationScreen *ws = open();
    ws->probe();
    ASSERT_TRUE(probeDone(ws));
    ASSERT_TRUE(ws->error());
    const QImage shot = screen->grab(QStringLiteral("workstation_failed_dark"));
    // The outcome rectangle is relative to the screen widget, while the picture is of the window,
    // so it is moved by the widget's position.
    const QRect box = ws->outcomeRect().translated(screen->geometryOf(ws).topLeft());
    const QColor surface = dark.orvento.colors().surface();
    EXPECT_TRUE(test::pixelNear(shot, QPoint(box.right() - 6, box.center().y()), surface, 8));
    // Samples the top edge for the border's red, with a wider tolerance than the surface check
    // above.
    EXPECT_TRUE(test::pixelNear(shot, QPoint(box.center().x(), box.top()), QColor(0xFF, 0x19, 0x19), 40));
}

struct FailureCase {
    const char *name;
    FakeZrkReply snapshotReply;
    // Matched as a part of the shown text, so "not_yet" gives just the beginning of the message
    // that "unavailable" spells out.
    QString error;
};

class WorkstationProbeFailureTest : public WorkstationScreenTest, public ::testing::WithParamInterface<FailureCase> {};

// A failed probe must leave no snapshot, show its reason within view and allow another try.
TEST_P(WorkstationProbeFailureTest, ErrorBoxAndNoRelease)
{
    const FailureCase &c = GetParam();
    server->reply(QStringLiteral("GET"), server->route(), c.snapshotReply);
    WorkstationScreen *ws = open();
    ws->probe();
    ASSERT_TRUE(probeDone(ws));
    EXPECT_FALSE(ws->snapshot());
    ASSERT_TRUE(ws->error());
    EXPECT_TRUE(ws->error()->contains(c.error)) << ws->error()->toStdString();
    // Neither opening the screen nor the failed probe posts a release, so the total is zero and
    // needs no count taken beforehand.
    EXPECT_EQ(server->countOf(QStringLiteral("POST"), server->route(QStringLiteral("/client/release"))), 0);
    EXPECT_TRUE(ws->button(QStringLiteral("probe"))->isActionable());
    EXPECT_TRUE(outcomeInView(ws));
    screen->grab(QStringLiteral("workstation_failed_") + QString::fromUtf8(c.name));
}

// 503 and 404 lead to the same advice about the backend. The HTML page arrives with status 200, so
// a good status alone does not make a probe succeed.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkstationProbeFailureTest,
    ::testing::Values(
        FailureCase{"unavailable", FakeZrkReply{503, Json{{"message", "weg"}}},
                    QStringLiteral("Orvento-Backend nicht aktiv (ORVENTO-NEU=1 in param.ini fehlt oder ZRK läuft nicht).")},
        FailureCase{"not_yet", FakeZrkReply{404, Json{{"message", "Noch nicht verfügbar"}}},
                    QStringLiteral("Orvento-Backend nicht aktiv")},
        FailureCase{"html", FakeZrkReply{200, Json(), QByteArray("<html>hallo</html>"), "text/html"}, QString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WorkstationScreenTest, RefusedSaveIsShownAndStartWorksAgain)
{
    WorkstationScreen *ws = open();
    ws->probe();
    ASSERT_TRUE(probeDone(ws));
    // Set after the probe, so that the save is what gets refused. The screen stays open then,
    // which is why ws can still be used below.
    prefs->failWrites = true;
    ws->apply();
    ASSERT_TRUE(waitUntil([&] { return !ws->applying(); }));
    screen->settle();
    EXPECT_EQ(ws->error(), "Die Verbindung konnte nicht sicher gespeichert werden. Bitte erneut versuchen.");
    EXPECT_TRUE(ws->button(QStringLiteral("start"))->isActionable());
    EXPECT_TRUE(test::loggedStartingWith(LogLevel::error, QStringLiteral("Verbindung nicht gespeichert")));
    EXPECT_TRUE(outcomeInView(ws));
    screen->grab(QStringLiteral("workstation_save_refused"));
}

// A transport that cannot be made ends the test with its text instead of
// leaving "Prüfe ..." for good.
class WorkstationTransportFailureTest : public WorkstationScreenTest {
protected:
    // Calls the base fixture directly, because the parent's SetUp would run makeSetupScope()
    // before the factory is replaced. The suggestion reply is therefore not registered here, and
    // open() just waits for loading to end in whatever state.
    void SetUp() override
    {
        test::SetupFixture::SetUp();
        makeTransport = [](const ClientConfig &config) -> std::unique_ptr<OrventoTransport> {
            // A configuration with the instance id "setup" still gets a real transport; any other
            // throws, and the test below shows that the probe's is among those.
            if (config.clientInstanceId() != QLatin1String("setup")) {
                throw StateError(QStringLiteral("Kein Transport"));
            }
            return createTransport(config);
        };
        makeSetupScope();
        frame->navigator().setRoot(new QWidget);
        screen->settle();
    }
};

TEST_F(WorkstationTransportFailureTest, EndsTheTestWithItsText)
{
    WorkstationScreen *ws = open();
    ws->probe();
    ASSERT_TRUE(probeDone(ws));
    // The screen shows the exception's full text, in which "Bad state: " precedes the message
    // given to StateError.
    EXPECT_EQ(ws->error(), "Bad state: Kein Transport");
    EXPECT_EQ(ws->button(QStringLiteral("probe"))->label(), "Verbindung prüfen");
    EXPECT_TRUE(ws->button(QStringLiteral("probe"))->isActionable());
}

// Closes the screen right after the probe has started and expects the release all the same, so the
// probe's clean-up must not depend on the widget.
TEST_F(WorkstationScreenTest, ScreenClosedDuringTheTestStillReleasesAndStops)
{
    server->reply(QStringLiteral("GET"), server->route(), FakeZrkReply{200, server->snapshot(), std::nullopt,
                                                                      "application/json; charset=utf-8", {}, 300});
    WorkstationScreen *ws = open();
    QPointer<WorkstationScreen> guard(ws);
    ws->probe();
    frame->navigator().close(ws);
    ASSERT_TRUE(waitUntil([&] { return !guard; }));
    // The screen is already deleted here, so the wait looks at the server's count alone.
    ASSERT_TRUE(waitUntil([&] {
        return server->countOf(QStringLiteral("POST"), server->route(QStringLiteral("/client/release"))) == 1;
    }));
}

} // namespace
} // namespace orvento
