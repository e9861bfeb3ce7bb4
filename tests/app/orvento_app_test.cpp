/*
 * Drives the root widget OrventoApp through its pages: splash, server picker, board and error. The
 * fixture's makeApp builds a scope, gives the root page factories that return simple doubles,
 * records each page shown and puts the root on a test screen. What a test stores beforehand, a
 * configuration, a server snapshot or update settings, decides which page follows the splash, so
 * it must be in place before makeApp runs. Waiting on conditions lets asynchronous work proceed,
 * while the fade moves by advancing the screen's own clock. The last two tests show the splash and
 * the interim picker without the root.
 */
#include "app/orvento_app.h"

#include "presentation/theme/app_theme.h"
#include "presentation/view/assets.h"
#include "presentation/widgets/required_update_gate.h"
#include "presentation/widgets/theme_scope.h"
#include "presentation/widgets/window_frame.h"

#include "../presentation/state/session_fixture.h"
#include "../presentation/state/update_fakes.h"
#include "support/fake_desktop_window.h"
#include "support/log_lines.h"
#include "support/screen/screen.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::waitUntil;

// A board page of its own: tells which scope it was made for and how often,
// and counts the presses that reach it.
class BoardPageDouble : public QWidget {
public:
    explicit BoardPageDouble(AppScope &scope) : scope(&scope) { setObjectName(QStringLiteral("board-double")); }
    AppScope *scope;
    int presses = 0;

protected:
    // Does not call the base handler, which would ignore the event and let Qt pass the press on to
    // the parent widget.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

class OrventoAppTest : public test::ScopeFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as it sets up what makeApp later uses, such as the store
        // and the journal.
        ScopeFixture::SetUp();
        test::ensureScreenFonts();
    }
    void TearDown() override
    {
        // The root shown in the screen holds a reference to the scope, so the screen has to go
        // before the base fixture tears down.
        screen.reset();
        ScopeFixture::TearDown();
    }

    // The root over the scope, shown in a screen of its own. With updates
    // given, the scope looks for client updates through them.
    OrventoApp &makeApp()
    {
        // Set by a test before makeApp, the update settings call for a scope built by hand;
        // without them the fixture's own makeScope does. The session factory counts sessions and
        // records into the journal, so both the fixture and its worker must outlive the scope.
        if (updates) {
            AppScope::Deps deps;
            deps.configStore = store.get();
            deps.makeSession = [this](const ClientConfig &config) {
                ++sessionsMade;
                return BoardSession::create(config, test::recordingDeps(journal, &worker));
            };
            deps.updates = *updates;
            scope = std::make_unique<AppScope>(std::move(deps));
        } else {
            makeScope();
        }
        OrventoApp::Deps deps;
        deps.window = window;
        // The picker double has no behaviour; the options it was asked with are copied, so a test
        // can read them after the page is gone.
        deps.pages.serverPicker = [this](const ServerPickerOptions &options) -> QWidget * {
            pickerOptions.push_back(options);
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("picker-double"));
            return page;
        };
        deps.boardPage = [this](AppScope &s) -> QWidget * {
            ++boardPagesMade;
            return new BoardPageDouble(s);
        };
        auto *app = new OrventoApp(*scope, std::move(deps));
        // The constructor has already chosen a first page before anyone can connect to pageShown,
        // so that page is entered by hand. The connection then adds the later ones in order,
        // giving for example splash, serverPicker.
        pages.push_back(app->page());
        QObject::connect(app, &OrventoApp::pageShown, [this](OrventoApp::Page page) { pages.push_back(page); });
        screen = std::make_unique<test::Screen>(app, QSize(1280, 800));
        return *app;
    }

    // Writes the raw text under the configuration key, past the ConfigStore, so that a test can
    // store content that does not parse as a configuration.
    void storeConfigText(const QString &text) { prefs->values_.insert(QString::fromLatin1(ConfigStore::configKey), text); }

    // Shared with the root, so a test can still ask the window double what was done to it.
    std::shared_ptr<test::FakeDesktopWindow> window = std::make_shared<test::FakeDesktopWindow>();
    test::ScriptedCheck check;
    std::shared_ptr<test::ScriptedInstaller> installer = std::make_shared<test::ScriptedInstaller>();
    // Left empty, the scope is made without these update settings. makeApp copies the value, so a
    // later change has no effect on a running root.
    std::optional<UpdateNotifierDeps> updates;
    std::vector<ServerPickerOptions> pickerOptions;
    // The pages the root showed, the first one included.
    std::vector<OrventoApp::Page> pages;
    int boardPagesMade = 0;
    std::unique_ptr<test::Screen> screen;
};

TEST_F(OrventoAppTest, WithoutAConfigurationTheSplashGivesWayToTheServerPickerInTheDefaultTheme)
{
    OrventoApp &app = makeApp();
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));

    ASSERT_TRUE(waitUntil([&] { return app.page() == OrventoApp::Page::serverPicker; }));
    // The whole list is compared, so an extra page in between, or the splash shown twice, would
    // fail the test.
    EXPECT_EQ(pages, (std::vector<OrventoApp::Page>{OrventoApp::Page::splash, OrventoApp::Page::serverPicker}));
    EXPECT_EQ(app.pageWidget()->objectName(), QStringLiteral("picker-double"));
    ASSERT_EQ(pickerOptions.size(), 1u);
    // With nothing stored there is nothing to fill in, so the picker must be offered without an
    // endpoint, workstation or cloud.
    EXPECT_FALSE(pickerOptions[0].initialEndpoint);
    EXPECT_FALSE(pickerOptions[0].initialWorkstationId);
    EXPECT_FALSE(pickerOptions[0].initialCloud);
    EXPECT_EQ(app.themeScope().theme(), buildOrventoThemeData(Presentation::defaults()));
    // The theme the root starts with does not count as a change.
    EXPECT_EQ(app.themeChanges(), 0);
    EXPECT_EQ(boardPagesMade, 0);
    // The page lives in the window frame, inside the update gate, which the
    // theme scope holds.
    ASSERT_NE(app.updateGate(), nullptr);
    EXPECT_EQ(app.themeScope().content(), app.updateGate());
    EXPECT_EQ(app.updateGate()->content(), &app.frame());
    EXPECT_TRUE(app.frame().isAncestorOf(app.pageWidget()));
}

TEST_F(OrventoAppTest, AFoundUpdateCoversTheWholeRootAndNoTapReachesTheBoard)
{
    // The program's assets, for the gate's icon.
    Assets::setRoot(qEnvironmentVariable("ORVENTO_TEST_BINARY_DIR") + QStringLiteral("/bin/data/app_assets"));
    // Sets the root back when the test ends, also when a failed ASSERT returns early. The root is
    // static state and would otherwise carry over into later tests.
    struct AssetsBack {
        ~AssetsBack() { Assets::setRoot(QString()); }
    } assetsBack;
    // Holds the answer back until answerHeld, which gives the test a stretch of time in which the
    // board is shown and the check is still open. The download is held as well, so the update
    // cannot run on by itself.
    check.hold = true;
    installer->holdDownload = true;
    updates = UpdateNotifierDeps{check.function(), installer, 9};
    saveConfig(test::httpConfig(*server));
    OrventoApp &app = makeApp();
    ASSERT_TRUE(waitUntil([&] { return app.page() == OrventoApp::Page::board; }));
    auto *page = dynamic_cast<BoardPageDouble *>(app.pageWidget());
    ASSERT_NE(page, nullptr);
    RequiredUpdateGate *gate = app.updateGate();
    ASSERT_NE(gate, nullptr);

    // The session's connection asks the server; until it answers the board
    // is usable.
    ASSERT_TRUE(waitUntil([&] { return check.calls() == 1; }, 5000));
    // The 9 is the build number given with the update settings above; the check must be asked with
    // exactly that, and once.
    EXPECT_EQ(check.builds, std::vector<std::int64_t>{9});
    EXPECT_FALSE(gate->isBlocking());
    screen->tap(page);
    // Proves that a tap does reach the board while nothing covers it. Without this, the unchanged
    // count further down would say nothing.
    EXPECT_EQ(page->presses, 1);

    check.answerHeld(test::offer(QStringLiteral("13")));
    ASSERT_TRUE(waitUntil([&] { return gate->isBlocking(); }));
    screen->settle();
    EXPECT_TRUE(gate->panel()->isVisible());
    // The panel fills the gate and the gate fills the root, so together the two lines show that no
    // strip of the board is left open.
    EXPECT_EQ(gate->panel()->geometry(), gate->rect());
    EXPECT_EQ(gate->geometry(), app.rect());
    const QImage image = screen->grab(QStringLiteral("orvento_app_update_gate"));
    // A point close to the corner, where a panel that is merely centred would not show its colour.
    EXPECT_TRUE(test::pixelNear(image, QPoint(8, 8), RequiredUpdateGate::brandBlue));
    // Tapped with the default pointer and with the mouse, at the place of the covered page; the
    // count must stay at the 1 from before.
    screen->tap(page);
    screen->tap(page, PointerKind::mouse);
    EXPECT_EQ(page->presses, 1);
    // The board stays underneath as it was.
    EXPECT_EQ(app.pageWidget(), page);
    EXPECT_EQ(boardPagesMade, 1);
}

TEST_F(OrventoAppTest, AStoredConfigurationShowsTheBoardInTheServersThemeOnceTheSnapshotArrived)
{
    // The server's presentation differs from the default one in its colours.
    server->setSnapshot(board.snapshot(Json{{"IsDarkMode", true}}));
    saveConfig(test::httpConfig(*server));
    OrventoApp &app = makeApp();
    ASSERT_TRUE(waitUntil([&] { return app.page() == OrventoApp::Page::board; }));
    EXPECT_EQ(pages, (std::vector<OrventoApp::Page>{OrventoApp::Page::splash, OrventoApp::Page::board}));
    auto *page = dynamic_cast<BoardPageDouble *>(app.pageWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->scope, scope.get());
    // Until the first snapshot the theme is the default presentation's.
    if (!live()) {
        // Guarded, because the snapshot may already have arrived while the test waited for the
        // board page.
        EXPECT_EQ(app.themeScope().theme(), buildOrventoThemeData(Presentation::defaults()));
    }

    ASSERT_TRUE(waitUntil([&] { return live(); }));
    EXPECT_TRUE(scope->board().get().presentation().isDarkMode());
    EXPECT_EQ(app.presentation(), scope->board().get().presentation());
    EXPECT_TRUE(app.themeScope().theme().isDark());
    // Exactly one change, from the default theme to the dark one.
    EXPECT_EQ(app.themeChanges(), 1);

    // A new board with an equal presentation changes nothing here.
    const int changes = app.themeChanges();
    server->pushBatch(board.change({test::ServerBoard::bon(QStringLiteral("b2"), 2)}));
    // The second bon shows that the batch has been applied; checking the theme count before that
    // would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return scope->board().get().bons().size() == 2; }));
    scope->board().notify();
    EXPECT_EQ(app.themeChanges(), changes);
    EXPECT_EQ(app.pageWidget(), page);
    EXPECT_EQ(boardPagesMade, 1);
}

TEST_F(OrventoAppTest, AThemeChangeFadesTheOldPictureOutOverTwoHundredMilliseconds)
{
    server->setSnapshot(board.snapshot(Json{{"IsDarkMode", true}}));
    saveConfig(test::httpConfig(*server));
    OrventoApp &app = makeApp();
    ASSERT_TRUE(waitUntil([&] { return app.page() == OrventoApp::Page::board; }));
    ASSERT_TRUE(waitUntil([&] { return app.themeChanges() == 1; }));
    // The fade runs on the screen's frame clock, in virtual time.
    EXPECT_TRUE(app.isFading());
    // The opacity is that of the old picture: it starts near 1 and falls to 0 as the new theme
    // comes through.
    EXPECT_GT(app.fadeOpacity(), 0.95);
    // Halfway through the 200 milliseconds. The bounds of 0.2 and 0.8 are wide enough to leave the
    // shape of the curve open.
    screen->advance(Millis(100));
    EXPECT_TRUE(app.isFading());
    EXPECT_GT(app.fadeOpacity(), 0.2);
    EXPECT_LT(app.fadeOpacity(), 0.8);
    // Together 100 + 120 = 220 milliseconds, just past the end, so the fade must be over and the
    // opacity exactly 0.
    screen->advance(Millis(120));
    EXPECT_FALSE(app.isFading());
    EXPECT_EQ(app.fadeOpacity(), 0.0);
}

TEST_F(OrventoAppTest, AnUnreadableConfigurationShowsTheErrorAndNeuEinrichtenLeadsToTheServerPicker)
{
    // The JSON itself is well formed, but the workstation number is a string instead of a number,
    // and that is what the error names.
    storeConfigText(QStringLiteral(R"({"endpoint": {}, "workstationId": "7"})"));
    OrventoApp &app = makeApp();
    ASSERT_TRUE(waitUntil([&] { return app.page() == OrventoApp::Page::error; }));
    EXPECT_EQ(pages, (std::vector<OrventoApp::Page>{OrventoApp::Page::splash, OrventoApp::Page::error}));
    auto *error = dynamic_cast<ErrorScreen *>(app.pageWidget());
    ASSERT_NE(error, nullptr);
    const QStringList lines = error->text().split(QLatin1Char('\n'));
    // A fixed heading and one line of reason; the assertion protects the two index accesses below.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Konfiguration konnte nicht geladen werden:"));
    EXPECT_EQ(lines[1], scope->appConfig().state().errorText());
    // In words for the kitchen: no kind of failure, no stored key name; the
    // technical form is in the log.
    EXPECT_EQ(lines[1], QStringLiteral("Gespeicherte Verbindung: Die Arbeitsstationsnummer ist keine Zahl."));
    EXPECT_TRUE(test::loggedStartingWith(LogLevel::error, QStringLiteral("Konfiguration laden: ")));
    EXPECT_EQ(app.themeScope().theme(), buildOrventoThemeData(Presentation::defaults()));
    screen->grab(QStringLiteral("orvento_app_error"));

    screen->tap(screen->byName(QStringLiteral("reset")));
    ASSERT_TRUE(waitUntil([&] { return app.page() == OrventoApp::Page::serverPicker; }));
    // Removing the stored text is what makes the way to the picker last: left in place, it would
    // fail again at the next load.
    EXPECT_FALSE(prefs->values_.contains(QString::fromLatin1(ConfigStore::configKey)));
    EXPECT_EQ(pickerOptions.size(), 1u);
}

TEST_F(OrventoAppTest, ADamagedPreferenceFileShowsTheErrorInsteadOfTheServerPicker)
{
    // Cut off while it was written: the section header has no end.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orvento.ini"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first section is complete and the second breaks off inside its header. The instance
        // id in front of the damage is needed again at the end of the test.
        file.write("[General]\norvento.instance_id=abc\n[Gen");
    }
    // Replaces the fixture's store with one that reads the real file. This has to happen before
    // makeApp, which builds the scope on the current store.
    store = std::make_unique<ConfigStore>(std::make_shared<IniPreferenceStore>(path), secure);
    OrventoApp &app = makeApp();
    ASSERT_TRUE(waitUntil([&] { return app.page() == OrventoApp::Page::error; }));
    auto *error = dynamic_cast<ErrorScreen *>(app.pageWidget());
    ASSERT_NE(error, nullptr);
    // The page says what is wrong in words; the file's place is for the log.
    EXPECT_EQ(error->text(), QStringLiteral("Konfiguration konnte nicht geladen werden:\n"
                                            "Die Einstellungsdatei ist beschädigt oder unvollständig geschrieben."));
    EXPECT_TRUE(test::loggedStartingWith(LogLevel::error, QStringLiteral("Einstellungsdatei „") + path));
    EXPECT_TRUE(test::loggedStartingWith(LogLevel::error, QStringLiteral("Konfiguration laden: FormatException: ")));
    EXPECT_TRUE(pickerOptions.empty());
    screen->grab(QStringLiteral("orvento_app_damaged_preferences"));

    // "Neu einrichten" sets the damaged file aside and leads to the picker.
    screen->tap(screen->byName(QStringLiteral("reset")));
    ASSERT_TRUE(waitUntil([&] { return app.page() == OrventoApp::Page::serverPicker; }));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".defekt")));
    // A fresh store reads from disk at the original path, so the id was carried over into a new
    // file and did not merely survive in memory.
    EXPECT_EQ(IniPreferenceStore(path).getString(QStringLiteral("orvento.instance_id")), QStringLiteral("abc"));
}

TEST_F(OrventoAppTest, TheSplashShowsTheBrandOnBlue)
{
    // A configuration load that never ends keeps the splash.
    makeScope();
    auto *splash = new Splash;
    test::Screen shot(splash, QSize(800, 500));
    // Gives the splash 300 milliseconds of virtual time before the picture is taken.
    shot.advance(Millis(300));
    const QImage image = shot.grab(QStringLiteral("orvento_app_splash"));
    EXPECT_TRUE(test::pixelNear(image, QPoint(20, 20), QColor::fromRgba(Splash::background)));
    // White text in the middle band, blue above it.
    bool white = false;
    // Searches an area of 200 by 140 pixels around the middle of the 800 by 500 picture and stops
    // at the first hit. Looking for any white pixel keeps the test independent of the font's exact
    // shapes.
    for (int x = 300; x < 500 && !white; ++x) {
        for (int y = 180; y < 320 && !white; ++y) {
            // The tolerance of 30 also accepts pixels that are slightly off pure white.
            white = test::colorNear(image.pixelColor(x, y), Qt::white, 30);
        }
    }
    EXPECT_TRUE(white);
}

TEST_F(OrventoAppTest, TheInterimPickerSaysWhatItStandsFor)
{
    makeScope();
    test::Screen shot(new InterimServerPickerPage(window), QSize(800, 500));
    shot.grab(QStringLiteral("orvento_app_interim_picker"));
    QWidget *quit = shot.byName(QStringLiteral("quit"));
    ASSERT_NE(quit, nullptr);
    shot.tap(quit);
    // The button acts on the window passed to the page, and the double notes the closing instead
    // of ending the program.
    ASSERT_TRUE(waitUntil([&] { return window->closed; }));
}

} // namespace
} // namespace orvento
