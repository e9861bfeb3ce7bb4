/*
 * Drives the server picker and its manual entry dialog through taps and key strokes, from the
 * first search to the workstation screen that follows. Discovery is scripted: opening the picker
 * starts a search that stays pending until the test ends it with finishSearch or completes it with
 * an error, so states during and after a search can be checked separately. The tests share one
 * fixture, which opens the picker either as the navigator's root or pushed over a blank page.
 * After each input they let the screen settle before reading selection, list and button states,
 * and they grab pictures along the way.
 */
#include "presentation/screens/setup/server_picker_screen.h"

#include "presentation/screens/setup/manual_endpoint_dialog.h"
#include "presentation/screens/setup/workstation_screen.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/form_controls.h"
#include "presentation/widgets/scroll_view.h"
#include "presentation/widgets/text_field.h"

#include "presentation/screens/setup/setup_fixture.h"
#include "support/log_lines.h"

#include <QLineEdit>
#include <QTest>

namespace orvento {
namespace {

using test::colorNear;
using test::foundServer;

class ServerPickerScreenTest : public test::SetupFixture {
protected:
    void SetUp() override
    {
        SetupFixture::SetUp();
        useScriptedDiscovery();
        makeSetupScope();
    }

    // The picker as the root's home (first) or pushed over a board page.
    ServerPickerScreen *open(ServerPickerOptions options = {}, bool pushed = false)
    {
        auto *picker = new ServerPickerScreen(services(), std::move(options));
        if (pushed) {
            frame->navigator().setRoot(new QWidget);
            spawn(frame->navigator().push(picker));
        } else {
            frame->navigator().setRoot(picker);
        }
        screen->settle();
        return picker;
    }

    // Starts at the content itself and climbs its parents until a dialog frame turns up. A miss is
    // recorded with ADD_FAILURE, because GoogleTest's fatal assertions cannot be used in a
    // function that returns a value.
    static DialogFrame *dialogOf(QWidget *content)
    {
        for (QWidget *w = content; w; w = w->parentWidget()) {
            if (auto *dialog = qobject_cast<DialogFrame *>(w)) {
                return dialog;
            }
        }
        ADD_FAILURE() << "no dialog frame";
        return nullptr;
    }

    bool canGoOn(ServerPickerScreen *picker) { return picker->button(QStringLiteral("next"))->isActionable(); }

    // Sends real key events instead of setting the text, so the field reacts as it does to a user.
    // Selecting all and deleting first removes a prefilled value; an empty text then leaves the
    // field empty.
    void type(TextField *field, const QString &text)
    {
        field->lineEdit()->setFocus();
        field->lineEdit()->selectAll();
        QTest::keyClick(field->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(field->lineEdit(), text);
        screen->settle();
    }
};

TEST_F(ServerPickerScreenTest, FirstRunShowsTheRunningSearchAndNoWayBack)
{
    // No search is started by hand here: the picker begins attempt 1 by opening, which is why the
    // later tap on the search button makes it 2.
    ServerPickerScreen *picker = open();
    EXPECT_FALSE(picker->useCloud());
    EXPECT_TRUE(picker->searching());
    EXPECT_EQ(picker->statusText(), "mDNS _orvento._tcp · Suche läuft (Versuch 1) ...");
    EXPECT_EQ(picker->listText(), "Suche ...");
    EXPECT_TRUE(screen->byName(QStringLiteral("search-ring"))->isVisible());
    EXPECT_FALSE(picker->button(QStringLiteral("cancel"))->isVisible());
    EXPECT_FALSE(canGoOn(picker));
    EXPECT_FALSE(picker->button(QStringLiteral("search"))->isActionable());
    // The maker's icon stands in the header: not only brand blue there.
    const QImage shot = screen->grab(QStringLiteral("server_picker_searching"));
    // The square is 40 by 40, so 1600 pixels are looked at. More than 200 of them, an eighth, must
    // differ from the brand blue by more than the tolerance of 24, which a plain header would not
    // reach.
    int drawn = 0;
    for (int y = 12; y < 52; ++y) {
        for (int x = 16; x < 56; ++x) {
            drawn += test::colorNear(shot.pixelColor(x, y), setup::brandBlue, 24) ? 0 : 1;
        }
    }
    EXPECT_GT(drawn, 200);

    // An empty result ends the search normally: the ring goes, the hint replaces the list and the
    // search button can be used again.
    finishSearch({});
    EXPECT_FALSE(picker->searching());
    EXPECT_EQ(picker->statusText(), "mDNS _orvento._tcp");
    EXPECT_EQ(picker->listText(), QString::fromUtf8(ServerPickerScreen::noServerText));
    EXPECT_FALSE(screen->byName(QStringLiteral("search-ring"))->isVisible());
    EXPECT_TRUE(picker->button(QStringLiteral("search"))->isActionable());
    screen->grab(QStringLiteral("server_picker_nothing_found"));

    // The next search counts on.
    screen->tap(picker->button(QStringLiteral("search")));
    screen->settle();
    EXPECT_EQ(picker->attempt(), 2);
    EXPECT_EQ(searches->searches, 2);
}

// One outcome of a search. An initial endpoint stands for an existing configuration and also makes
// the test push the picker instead of using it as root. The order in listed counts, and an empty
// selected means that nothing may be chosen and the next button stays off. The host is compared
// separately because an id can stay the same while its address changes.
struct PickCase {
    const char *name;
    std::optional<ZrkServerEndpoint> initial;
    std::vector<ZrkServerEndpoint> found;
    QStringList listed;
    std::optional<QString> selected;
    QString selectedHost;
};

class ServerPickerResultsTest : public ServerPickerScreenTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(ServerPickerResultsTest, ListSelectionAndNext)
{
    const PickCase &c = GetParam();
    // The 12 is the workstation number handed in; it must arrive unchanged in the number field of
    // the next screen.
    ServerPickerScreen *picker = open(ServerPickerOptions{c.initial, 12, std::nullopt}, c.initial.has_value());
    if (c.initial) {
        // Listed and chosen before the search ends.
        ASSERT_EQ(picker->endpoints().size(), 1u);
        EXPECT_TRUE(picker->tileOf(c.initial->instanceId())->selected());
        EXPECT_TRUE(canGoOn(picker));
        EXPECT_TRUE(picker->button(QStringLiteral("cancel"))->isVisible());
    }
    // Taken before the result arrives, so that the pointer comparison further down can tell a
    // reused tile from a new one with the same id.
    detail::EndpointTile *before = c.initial ? picker->tileOf(c.initial->instanceId()) : nullptr;
    finishSearch(c.found);
    QStringList listed;
    for (const auto &e : picker->endpoints()) {
        listed << e.instanceId();
        ASSERT_TRUE(picker->tileOf(e.instanceId()));
        // Each listed tile is checked, not just the chosen one, so a second highlighted tile would
        // fail as well.
        EXPECT_EQ(picker->tileOf(e.instanceId())->selected(), c.selected && *c.selected == e.instanceId());
    }
    EXPECT_EQ(listed, c.listed);
    ASSERT_EQ(picker->selected().has_value(), c.selected.has_value());
    EXPECT_EQ(canGoOn(picker), c.selected.has_value());
    if (c.selected) {
        EXPECT_EQ(picker->selected()->host(), c.selectedHost);
    }
    if (before) {
        // Reconciled, not rebuilt.
        EXPECT_EQ(picker->tileOf(c.initial->instanceId()), before);
    }
    screen->grab(QStringLiteral("server_picker_") + QString::fromUtf8(c.name));
    // Going on is tried only with a selection; the case of two servers without one ends at the
    // disabled button.
    if (c.selected) {
        screen->tap(picker->button(QStringLiteral("next")));
        screen->settle();
        auto *ws = qobject_cast<WorkstationScreen *>(frame->navigator().top());
        ASSERT_TRUE(ws);
        EXPECT_EQ(ws->serverLine().contains(c.selectedHost), true);
        EXPECT_EQ(ws->number().digits(), "12");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerPickerResultsTest,
    ::testing::Values(
        PickCase{"one_found", std::nullopt, {foundServer("a", "127.0.0.1")}, {"a"}, QStringLiteral("a"), "127.0.0.1"},
        PickCase{"two_found", std::nullopt, {foundServer("a"), foundServer("b")}, {"a", "b"}, std::nullopt, {}},
        PickCase{"initial_missed", foundServer("x", "127.0.0.5"), {foundServer("a"), foundServer("b")},
                 {"a", "b", "x"}, QStringLiteral("x"), "127.0.0.5"},
        PickCase{"initial_refreshed", foundServer("x", "127.0.0.5"),
                 {foundServer("a"), foundServer("x", "127.0.0.6", 1883, 8080)}, {"a", "x"}, QStringLiteral("x"),
                 "127.0.0.6"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServerPickerScreenTest, LongAndEmptyNamesStayOnOneLine)
{
    ServerPickerScreen *picker = open();
    auto longName = foundServer("long");
    // Extreme texts for the layout: 10000 of a wide letter, a second name containing markup and a
    // 500 character text. None of them may push the tile beyond the scroll area.
    longName = ZrkServerEndpoint("long", QString(10000, u'W'), QStringLiteral("<b>kasse</b>"), "10.0.0.3",
                                 {"10.0.0.3"}, QString(500, u'p'), 20040, 20030, std::nullopt, false);
    auto empty = ZrkServerEndpoint("empty", QString(), std::nullopt, "10.0.0.4", {"10.0.0.4"}, QString(), 20040,
                                   20030, std::nullopt, false);
    // The third entry is a manual endpoint delivered by the search itself, and it is listed like
    // the other two.
    finishSearch({longName, empty, ZrkServerEndpoint::manual(QStringLiteral("kasse.local"))});
    ASSERT_EQ(picker->endpoints().size(), 3u);
    for (const auto &e : picker->endpoints()) {
        detail::EndpointTile *tile = picker->tileOf(e.instanceId());
        // The lower bound guards the tile with the empty name against collapsing, the upper one
        // guards the long name against widening the list.
        EXPECT_GE(tile->height(), detail::EndpointTile::minHeight);
        EXPECT_LE(tile->width(), screen->byName(QStringLiteral("server-scroll"))->width());
        // The tiles and the note box share their edges.
        const QRect onScreen(tile->mapTo(picker, QPoint(0, 0)), tile->size());
        EXPECT_EQ(onScreen.left(), picker->noteRect().left());
        EXPECT_EQ(onScreen.right(), picker->noteRect().right());
    }
    screen->grab(QStringLiteral("server_picker_odd_names"));
}

TEST_F(ServerPickerScreenTest, FailedSearchEndsLikeAnEmptyOneWithAWarning)
{
    ServerPickerScreen *picker = open();
    // The pending search is taken from the queue by hand because it has to end with an error,
    // whereas finishSearch delivers a list. Removing it keeps the queue in step with the searches
    // still open.
    auto c = searches->pending.front();
    searches->pending.pop_front();
    c->completeError(std::make_exception_ptr(StateError(QStringLiteral("kaputt"))));
    screen->settle();
    EXPECT_FALSE(picker->searching());
    EXPECT_EQ(picker->listText(), QString::fromUtf8(ServerPickerScreen::noServerText));
    // "Bad state: " comes from the text form of StateError, so the log line holds the error's own
    // description behind the German prefix.
    EXPECT_TRUE(test::loggedStartingWith(LogLevel::warn, QStringLiteral("Serversuche fehlgeschlagen: Bad state: kaputt")));
}

TEST_F(ServerPickerScreenTest, SearchEndingAfterTheScreenClosedTouchesNothing)
{
    ServerPickerScreen *picker = open(ServerPickerOptions{foundServer("x"), 3, std::nullopt}, true);
    QWidget *board = frame->navigator().root();
    // A QPointer turns null when its object is destroyed. It shows that the screen is gone without
    // the test touching the raw pointer, which dangles from then on.
    QPointer<ServerPickerScreen> guard(picker);
    screen->tap(picker->button(QStringLiteral("cancel")));
    screen->settle();
    // Closing takes some turns of the event loop, so the screen is given time to be destroyed
    // before the guard is read.
    test::spin(20);
    ASSERT_FALSE(guard);
    EXPECT_EQ(frame->navigator().top(), board);
    // The running search holds its discovery while the screen is gone ...
    EXPECT_EQ(searches->alive, 1);
    finishSearch({foundServer("a")});
    test::spin(20);
    // ... and lets it go when it ends; its result reaches nothing.
    EXPECT_EQ(searches->alive, 0);
    EXPECT_EQ(frame->navigator().top(), board);
    // The late result must not be reported as a failed search either.
    EXPECT_FALSE(test::loggedStartingWith(LogLevel::warn, QStringLiteral("Serversuche")));
}

// One pair of inputs for the cloud view. The flag error concerns the text under the token field
// alone, while next tells whether the user can go on; the two are separate because an input can
// block the button without an error at the token.
struct TokenCase {
    const char *name;
    QString token;
    QString profile;
    bool error;
    bool next;
};

class ServerPickerCloudTest : public ServerPickerScreenTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(ServerPickerCloudTest, ErrorTextAndNextFollowEachKeystroke)
{
    const TokenCase &c = GetParam();
    ServerPickerScreen *picker = open();
    // The mode switch is one widget, so the tap is aimed 100 pixels right of its centre to hit the
    // cloud side. The assertion on useCloud catches a miss before the fields are used.
    screen->tap(screen->centerOf(screen->byName(QStringLiteral("mode"))) + QPoint(100, 0));
    screen->settle();
    ASSERT_TRUE(picker->useCloud());
    EXPECT_FALSE(picker->button(QStringLiteral("search"))->isVisible());
    type(picker->tokenField(), c.token);
    type(picker->profileField(), c.profile);
    EXPECT_EQ(picker->tokenField()->options().errorText,
              c.error ? std::optional<QString>(QStringLiteral("Keine Leerzeichen, Schrägstriche oder MQTT-Platzhalter erlaubt."))
                      : std::nullopt);
    EXPECT_EQ(canGoOn(picker), c.next);
    screen->grab(QStringLiteral("server_picker_cloud_") + QString::fromUtf8(c.name));
}

// A space, slash, plus or hash inside the token gives the error and blocks the button. An empty
// token and the profile -1 block it without a token error. The profile 007 is accepted despite its
// leading zeros, and an empty profile does not stand in the way of a valid token.
INSTANTIATE_TEST_SUITE_P(Cases, ServerPickerCloudTest,
                         ::testing::Values(TokenCase{"valid", "Tok3n", "", false, true},
                                           TokenCase{"inner_space", "ab cd", "", true, false},
                                           TokenCase{"slash", "ab/cd", "", true, false},
                                           TokenCase{"plus", "a+b", "", true, false},
                                           TokenCase{"hash", "a#b", "", true, false},
                                           TokenCase{"empty", "", "", false, false},
                                           TokenCase{"profile_minus_one", "Tok3n", "-1", false, false},
                                           TokenCase{"profile_007", "Tok3n", "007", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServerPickerScreenTest, CloudConfigurationOpensTheCloudViewFilled)
{
    const CloudConnection cloud(QStringLiteral("Tok3n"), 7);
    // The cloud endpoint is passed as the initial one, yet unlike a configured local server it
    // does not appear in the list. It makes the picker open in the cloud view with token and
    // profile filled in.
    ServerPickerScreen *picker = open(ServerPickerOptions{cloud.endpoint(), 3, cloud}, true);
    EXPECT_TRUE(picker->useCloud());
    EXPECT_TRUE(picker->endpoints().empty());
    EXPECT_EQ(picker->tokenField()->controller()->text(), "Tok3n");
    EXPECT_EQ(picker->profileField()->controller()->text(), "7");
    EXPECT_EQ(picker->tokenField()->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(canGoOn(picker));
    // The same button is read before and after the tap: it stays in place and changes its tooltip
    // together with the echo mode.
    ChromeButton *eye = picker->tokenField()->trailingButton();
    ASSERT_TRUE(eye);
    EXPECT_EQ(eye->tooltip(), "Token anzeigen");
    screen->grab(QStringLiteral("server_picker_cloud_hidden"));
    screen->tap(eye);
    screen->settle();
    EXPECT_EQ(picker->tokenField()->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(eye->tooltip(), "Token ausblenden");
    // The local search was running behind the cloud view all the time, and its two finds are all
    // that the list holds.
    finishSearch({foundServer("a"), foundServer("b")});
    // The cloud endpoint is never listed.
    EXPECT_EQ(picker->endpoints().size(), 2u);
}

// The list follows the latest search result, but the choice is kept apart from it. A typed-in
// server is therefore missing from the list after the next search while the next button still
// works with it. A configured initial server is treated differently and stays listed when a search
// misses it.
TEST_F(ServerPickerScreenTest, TypedInServerLeavesWithTheNextSearchButStaysChosen)
{
    ServerPickerScreen *picker = open();
    finishSearch({foundServer("a"), foundServer("b")});
    screen->tap(picker->button(QStringLiteral("manual")));
    screen->settle();
    auto *form = qobject_cast<detail::ManualEndpointForm *>(screen->byName(QStringLiteral("manual-endpoint")));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->mqttField()->controller()->text(), "20040");
    EXPECT_EQ(form->httpField()->controller()->text(), "20030");
    // An extent of 0 means that the form fits into the dialog without scrolling.
    EXPECT_EQ(dialogOf(form)->scroll()->extent(), 0.0);
    // Press marks still fading from the tap would make the picture depend on timing.
    screen->letPressMarksFade();
    screen->grab(QStringLiteral("manual_endpoint_dialog"));
    // The spaces around the host are dropped, so the id is made of "manual", the trimmed host and
    // the prefilled MQTT port: manual:kasse.local:20040.
    form->hostField()->controller()->setText(QStringLiteral("  kasse.local  "));
    screen->tap(screen->byAccessibleName(QStringLiteral("Übernehmen")));
    screen->settle();
    ASSERT_TRUE(picker->selected());
    EXPECT_EQ(picker->selected()->instanceId(), "manual:kasse.local:20040");
    // The typed-in server is added behind the two found ones.
    EXPECT_EQ(picker->endpoints().back().host(), "kasse.local");
    EXPECT_TRUE(canGoOn(picker));

    screen->tap(picker->button(QStringLiteral("search")));
    screen->settle();
    finishSearch({foundServer("a"), foundServer("b")});
    EXPECT_EQ(picker->endpoints().size(), 2u);
    ASSERT_TRUE(picker->selected());
    EXPECT_EQ(picker->selected()->instanceId(), "manual:kasse.local:20040");
    EXPECT_TRUE(canGoOn(picker));
}

TEST_F(ServerPickerScreenTest, DoubleTapOpensTheWorkstationScreen)
{
    ServerPickerScreen *picker = open();
    // Two finds leave nothing chosen, so the first tap has to do the selecting.
    finishSearch({foundServer("a"), foundServer("b", "127.0.0.9")});
    detail::EndpointTile *tile = picker->tileOf("b");
    screen->tap(tile);
    screen->settle();
    EXPECT_TRUE(tile->selected());
    EXPECT_EQ(frame->navigator().top(), picker);
    // The second tap meets a tile that is already selected, and that is what opens the next
    // screen; after the first one the picker was still on top.
    screen->tap(tile);
    screen->settle();
    auto *ws = qobject_cast<WorkstationScreen *>(frame->navigator().top());
    ASSERT_TRUE(ws);
    EXPECT_TRUE(ws->serverLine().contains(QStringLiteral("127.0.0.9")));
}

// A tap into a port field selects its whole text once the tap is handled,
// so that the first digit typed replaces the prefilled port.
TEST_F(ServerPickerScreenTest, TappingIntoAPortFieldSelectsItsText)
{
    ServerPickerScreen *picker = open();
    finishSearch({});
    screen->tap(picker->button(QStringLiteral("manual")));
    screen->settle();
    auto *form = qobject_cast<detail::ManualEndpointForm *>(screen->byName(QStringLiteral("manual-endpoint")));
    ASSERT_TRUE(form);
    // Each field gets its own kind of pointer, so both mouse and touch are covered and each tap
    // moves the focus into a new field.
    const std::pair<TextField *, PointerKind> taps[] = {{form->httpField(), PointerKind::mouse},
                                                        {form->mqttField(), PointerKind::touch}};
    for (const auto &[field, kind] : taps) {
        // At the right end of the text, where the caret would go.
        const QRect at = screen->geometryOf(field->lineEdit());
        screen->tap(QPoint(at.right() - 8, at.center().y()), kind);
        screen->settle();
        // The selection comes after the tap has been handled, so the event loop needs a moment
        // before it can be read.
        test::spin(5);
        ASSERT_TRUE(field->lineEdit()->hasFocus()) << field->objectName().toStdString();
        EXPECT_EQ(field->lineEdit()->selectedText(), field->controller()->text()) << field->objectName().toStdString();
        // With the caret merely at the end, the 8 would turn 20030 into 200308; with the text
        // selected it replaces the port.
        QTest::keyClicks(field->lineEdit(), QStringLiteral("8"));
        screen->settle();
        EXPECT_EQ(field->controller()->text(), "8") << field->objectName().toStdString();
    }
}

// In both themes the floating labels of the dialog's fields stand on the
// dialog's own colour, not on a patch of the page's.
TEST_F(ServerPickerScreenTest, DialogLabelsStandOnTheDialogsColour)
{
    // Each round sets the theme first and then opens a new picker, which takes the place of the
    // previous root.
    for (const bool dark : {false, true}) {
        const AppTheme theme = buildOrventoThemeData(Presentation::fromJson(JsonReader(Json{{"IsDarkMode", dark}})));
        screen->setTheme(theme);
        ServerPickerScreen *picker = open();
        finishSearch({foundServer("a"), foundServer("b", "127.0.0.9")});
        screen->tap(picker->button(QStringLiteral("manual")));
        screen->settle();
        auto *form = qobject_cast<detail::ManualEndpointForm *>(screen->byName(QStringLiteral("manual-endpoint")));
        ASSERT_TRUE(form);
        screen->letPressMarksFade();
        const QImage shot = screen->grab(dark ? QStringLiteral("manual_endpoint_dark") : QStringLiteral("manual_endpoint_light"));
        // "Manuell eingeben" under the dialog keeps no mark of its tap: below
        // its caption it has the colour it has beside it.
        const QRect manual = screen->geometryOf(picker->button(QStringLiteral("manual")));
        const int below = manual.center().y() + 14;
        EXPECT_TRUE(test::pixelNear(shot, QPoint(manual.center().x(), below),
                                    shot.pixelColor(manual.left() + 8, below), 3));
        // If the page and dialog colours were this close, the label check below would pass even on
        // a patch of the page's colour.
        ASSERT_FALSE(colorNear(theme.canvas, theme.dialog.background, 10));
        for (TextField *field : {form->hostField(), form->mqttField(), form->httpField()}) {
            // The point lies just inside the field's top left corner, at the height of the
            // floating label.
            const QPoint at = screen->geometryOf(field).topLeft() + QPoint(10, 8);
            EXPECT_TRUE(test::pixelNear(shot, at, theme.dialog.background, 10)) << field->objectName().toStdString();
        }
        // The dialog has to go before the next round opens a new picker, and in the dark round
        // before the bare picker is grabbed.
        frame->modals().dismissTop();
        screen->settle();
        if (dark) {
            screen->letPressMarksFade();
            screen->grab(QStringLiteral("server_picker_dark"));
        }
    }
}

// One set of entries for the dialog. If closes is true, instanceId is the id of the endpoint
// returned; otherwise the dialog must stay open and mqttError is compared with the MQTT field's
// text. An empty mqttError then means that the entry was refused for something other than the MQTT
// port.
struct ManualCase {
    const char *name;
    QString host;
    QString mqtt;
    QString http;
    bool closes;
    QString instanceId;
    std::optional<QString> mqttError;
};

class ManualEndpointDialogTest : public ServerPickerScreenTest, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(ManualEndpointDialogTest, Accept)
{
    const ManualCase &c = GetParam();
    // The dialog is opened over a blank page, without a picker, so its returned value can be read
    // directly.
    frame->navigator().setRoot(new QWidget);
    screen->settle();
    // The task is started and left running, because it finishes only when the dialog closes. Its
    // outcome is looked at after the tap, and a refused entry shows as a task that is not done.
    auto outcome = test::startTask(manualEndpointDialog(frame->navigator().root(), std::nullopt));
    screen->settle();
    auto *form = qobject_cast<detail::ManualEndpointForm *>(screen->byName(QStringLiteral("manual-endpoint")));
    ASSERT_TRUE(form);
    form->hostField()->controller()->setText(c.host);
    form->mqttField()->controller()->setText(c.mqtt);
    form->httpField()->controller()->setText(c.http);
    screen->tap(screen->byAccessibleName(QStringLiteral("Übernehmen")));
    screen->settle();
    test::spin(10);
    EXPECT_EQ(outcome->done, c.closes);
    if (c.closes) {
        // Two levels are checked: the task must have delivered a value, and that value must hold
        // an endpoint and not an empty answer.
        ASSERT_TRUE(outcome->value && *outcome->value);
        EXPECT_EQ((*outcome->value)->instanceId(), c.instanceId);
        EXPECT_EQ((*outcome->value)->host(), c.host.trimmed());
        EXPECT_TRUE((*outcome->value)->isManual());
    } else {
        EXPECT_EQ(form->mqttField()->options().errorText, c.mqttError);
        // The form had room for the error text: nothing is cut or scrolls.
        for (TextField *field : {form->hostField(), form->mqttField(), form->httpField()}) {
            // A field squeezed below its size hint would cut off the error text under it.
            EXPECT_GE(field->height(), field->sizeHint().height()) << field->objectName().toStdString();
        }
        DialogFrame *dialog = dialogOf(form);
        EXPECT_EQ(dialog->scroll()->extent(), 0.0);
        // The fields keep the dialog's padding on both sides.
        for (TextField *field : {form->hostField(), form->httpField()}) {
            // Mapping the point at x = width gives the first column past the field, so it equals
            // the dialog's width less the padding exactly, with no correction by one.
            EXPECT_EQ(field->mapTo(dialog, QPoint(field->width(), 0)).x(), dialog->width() - DialogFrame::padding);
        }
        EXPECT_EQ(form->hostField()->mapTo(dialog, QPoint(0, 0)).x(), DialogFrame::padding);
        screen->grab(QStringLiteral("manual_endpoint_") + QString::fromUtf8(c.name));
    }
}

// 0 and 65536 are the nearest values outside the range of 1 to 65535. Text that is no number is
// not refused: "abc" falls back to 20040, as the expected id shows. A host of spaces is empty once
// trimmed and keeps the dialog open, and so does a negative HTTP port, both without an error at
// the MQTT field.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualEndpointDialogTest,
    ::testing::Values(ManualCase{"plain", "10.0.0.7", "1883", "8080", true, "manual:10.0.0.7:1883", std::nullopt},
                      ManualCase{"trimmed", "  kasse  ", "20040", "20030", true, "manual:kasse:20040", std::nullopt},
                      ManualCase{"no_number_gives_default", "kasse", "abc", "20030", true, "manual:kasse:20040",
                                 std::nullopt},
                      ManualCase{"only_spaces", "   ", "20040", "20030", false, {}, std::nullopt},
                      ManualCase{"port_zero", "kasse", "0", "20030", false, {},
                                 QStringLiteral("Bitte einen Port von 1 bis 65535 eingeben.")},
                      ManualCase{"port_too_high", "kasse", "65536", "20030", false, {},
                                 QStringLiteral("Bitte einen Port von 1 bis 65535 eingeben.")},
                      ManualCase{"http_port_negative", "kasse", "20040", "-1", false, {}, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace orvento
