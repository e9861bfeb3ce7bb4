/*
 * Takes a program run from start-up to shutdown against a fake server and checks the traces it
 * leaves: window calls, journal entries, log lines and request counts. The fixture lends the run
 * its window, stores and recording session parts; a test that needs a session saves a
 * configuration before it creates the run. Much of the work is asynchronous, so tests poll for a
 * state before they assert on it. Two further groups do without the fixture: one builds the
 * program's real session parts, the other causes failures and reads them back from the log.
 */
#include "app/app_run.h"

#include "app/error_handlers.h"
#include "app/printer_channel.h"
#include "app/program_parts.h"
#include "core/printing/print_worker.h"
#include "presentation/sound/sound_player.h"
#include "core/async/post.h"
#include "core/errors.h"
#include "presentation/screens/board/board_screen.h"
#include "presentation/screens/board/bon_area.h"
#include "presentation/widgets/function_bar.h"
#include "presentation/widgets/widget_desktop_window.h"

#include "../presentation/state/session_fixture.h"
#include "support/fake_desktop_window.h"
#include "support/fake_printing_service.h"
#include "support/log_lines.h"
#include "support/session_bus.h"

#include "application/host_application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::loggedStartingWith;
using test::FakeZrkReply;
using test::logLines;
using test::waitUntil;

// Keep-awake that notes what was asked; it can be made to fail.
class RecordingKeepAwake final : public KeepAwake {
public:
    // The list of calls is shared because the run takes ownership of this object, while the test
    // still reads the list after the shutdown.
    explicit RecordingKeepAwake(std::shared_ptr<std::vector<std::string>> calls, bool fails)
        : calls_(std::move(calls)), fails_(fails)
    {
    }
    Task<void> acquire() override
    {
        // Noted before the throw, so a failing acquire also counts as asked for.
        calls_->push_back("keepAwake.acquire");
        if (fails_) {
            throw StateError(QStringLiteral("kein Bildschirmschoner"));
        }
        co_return;
    }
    Task<void> release() override
    {
        calls_->push_back("keepAwake.release");
        co_return;
    }

private:
    std::shared_ptr<std::vector<std::string>> calls_;
    bool fails_;
};

class AppRunTest : public test::ScopeFixture {
protected:
    void TearDown() override
    {
        // The run is shut down before the base fixture takes down what the run borrows. Tests that
        // already shut it down leave the pointer set, so shutdown gets a second call here and has
        // to bear it; a test that resets the pointer skips this.
        if (run) {
            test::resultOf(run->shutdown());
            run.reset();
        }
        ScopeFixture::TearDown();
        removeToolkitErrorHandler();
    }

    // Builds the parts for one run over the fixture's own objects. A test can still change the
    // result before it creates the run, as the one for sessionDeps does.
    AppRunDeps deps(std::shared_ptr<DesktopWindow> desktop, std::unique_ptr<KeepAwake> keepAwake)
    {
        AppRunDeps d;
        d.window = &window;
        d.desktopWindow = std::move(desktop);
        d.keepAwake = std::move(keepAwake);
        // The test's store; the run owns what it is given.
        d.makeConfigStore = [this]() { return std::make_unique<ConfigStore>(prefs, secure); };
        // Counts the sessions and gives each the recording parts, so that its sounds end up in the
        // fixture's journal.
        d.scope.makeSession = [this](const ClientConfig &config) {
            ++sessionsMade;
            return BoardSession::create(config, test::recordingDeps(journal, &worker));
        };
        d.fonts = std::vector<QuarnComponents::FontSource>{};
        return d;
    }

    // Declared before the run, which holds a pointer to it: members are destroyed in reverse
    // order, so the window outlives the run.
    QWidget window;
    std::shared_ptr<AppRun> run;
};

// The fake starts maximized, minimized and full screen at once, so that each step towards a normal
// window has something to undo. Keep-awake is set to fail, which must not stop the start-up.
TEST_F(AppRunTest, TheStepsRunInOrderAndTheRootStartsLastInANormalisedFullScreenWindow)
{
    auto fake = std::make_shared<test::FakeDesktopWindow>();
    fake->maximized = true;
    fake->minimized = true;
    fake->fullScreen = true;
    auto calls = std::make_shared<std::vector<std::string>>();
    run = AppRun::create(deps(fake, std::make_unique<RecordingKeepAwake>(calls, true)));
    auto outcome = test::runTask(run->main());
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();

    // The window was made normal at its size before it went full screen.
    const auto &c = fake->calls;
    // Gives the index of the first call of that name. A name that was not called gets the size of
    // the list, which lies behind every real call.
    const auto at = [&](const std::string &op) { return std::find(c.begin(), c.end(), op) - c.begin(); };
    EXPECT_LT(at("unmaximize"), at("setSize"));
    EXPECT_LT(at("restore"), at("setSize"));
    EXPECT_EQ(c.back(), "setFullScreen");
    // The window begins in full screen, so the expected pair is one call out of it and one back
    // into it at the very end.
    EXPECT_EQ(fake->count("setFullScreen"), 2);
    EXPECT_TRUE(fake->fullScreen);
    EXPECT_EQ(fake->geometry.size(), QSize(1600, 1000));

    // Keep-awake came after the window; its failure is one debug entry.
    EXPECT_EQ(*calls, std::vector<std::string>{"keepAwake.acquire"});
    int entries = 0;
    for (const QString &line : logLines(LogLevel::debug)) {
        entries += line.startsWith(QStringLiteral("Wakelock nicht verfuegbar: ")) ? 1 : 0;
    }
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(loggedStartingWith(LogLevel::debug, QStringLiteral("Wakelock nicht verfuegbar: Bad state: kein")));

    // Then the root, in the window, inside the run's scope.
    ASSERT_NE(run->root(), nullptr);
    ASSERT_NE(run->scope(), nullptr);
    EXPECT_EQ(run->root()->parentWidget(), &window);
    // No configuration was saved, so the run has no server to open a board for and settles on the
    // picker.
    ASSERT_TRUE(waitUntil([&] { return run->root()->page() == OrventoApp::Page::serverPicker; }));

    test::resultOf(run->shutdown());
    EXPECT_EQ(run->root(), nullptr);
    EXPECT_EQ(run->scope(), nullptr);
    // The release is asked for even though the acquire failed.
    EXPECT_EQ(calls->back(), "keepAwake.release");
}

TEST_F(AppRunTest, ARealWindowEndsFullScreenFramelessWithItsTitleAndMinimum)
{
    // Maximized beforehand, so that the check for a window that is no longer maximized has
    // something to prove.
    window.showMaximized();
    auto calls = std::make_shared<std::vector<std::string>>();
    run = AppRun::create(deps(std::make_shared<WidgetDesktopWindow>(&window),
                              std::make_unique<RecordingKeepAwake>(calls, false)));
    auto outcome = test::runTask(run->main());
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    // Polled, because the window system may confirm the change of state only after the start-up
    // has ended.
    ASSERT_TRUE(waitUntil([&] { return window.isFullScreen(); }));
    EXPECT_FALSE(window.isMaximized());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.minimumSize(), QSize(1000, 650));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quarn Orvento"));
    EXPECT_TRUE(loggedStartingWith(LogLevel::info, QStringLiteral("Anwendung gestartet")));
    EXPECT_FALSE(loggedStartingWith(LogLevel::debug, QStringLiteral("Wakelock")));
}

// A start-up held in its window step must not hold up the shutdown, and must end without an error
// once the window answers. What would have followed, keep-awake, scope and root, must then not
// appear.
TEST_F(AppRunTest, AShutdownDuringStartUpStopsTheStepsAndGivesTheRequestBack)
{
    auto fake = std::make_shared<test::FakeDesktopWindow>();
    fake->hanging.insert("show");
    auto calls = std::make_shared<std::vector<std::string>>();
    run = AppRun::create(deps(fake, std::make_unique<RecordingKeepAwake>(calls, false)));
    auto started = test::startTask(run->main());
    // Lets the event loop turn so that the start-up gets as far as the hanging call; the next
    // check confirms that it is still waiting.
    test::spin(20);
    EXPECT_FALSE(started->done);
    test::resultOf(run->shutdown());
    // The window answers late; the start-up then goes no further than the
    // window step it was in.
    fake->finishHanging();
    ASSERT_TRUE(waitUntil([&] { return started->done; }));
    EXPECT_FALSE(started->error);
    EXPECT_EQ(run->root(), nullptr);
    EXPECT_EQ(run->scope(), nullptr);
    EXPECT_EQ(std::count(calls->begin(), calls->end(), "keepAwake.acquire"), 0);
}

TEST_F(AppRunTest, AShutdownReleasesTheSessionBeforeTheScopeGoes)
{
    saveConfig(test::httpConfig(*server));
    auto calls = std::make_shared<std::vector<std::string>>();
    run = AppRun::create(deps(std::make_shared<test::FakeDesktopWindow>(),
                              std::make_unique<RecordingKeepAwake>(calls, false)));
    ASSERT_FALSE(test::runTask(run->main())->error);
    ASSERT_TRUE(waitUntil([&] {
        return run->scope() && run->scope()->syncStatus().get().phase() == SyncPhase::live;
    }));
    // Keeps a reference of its own, so that the session can still be asked about its coordinator
    // after the run has dropped it.
    auto session = run->scope()->session().get();
    test::resultOf(run->shutdown());
    EXPECT_TRUE(session->coordinatorStopped().isDone());
    EXPECT_EQ(server->countOf(QStringLiteral("POST"), server->route(QStringLiteral("/client/release"))), 1);
    EXPECT_EQ(journal->count(QStringLiteral("sound.dispose")), 1);
}

// A session replaced shortly before the end is still releasing when the
// window closes: the shutdown waits until it and its network client are gone,
// whether or not a newer session took its place.
TEST_F(AppRunTest, AShutdownWaitsForTheSessionsReplacedBeforeIt)
{
    struct Case {
        const char *name;
        std::function<void(AppScope &, const test::FakeZrkServer &)> replace;
        // Whether a session is expected to be in place right after the replacement: none after
        // clearing, a new one after applying another configuration.
        bool newSession;
    };
    const std::vector<Case> cases{
        {"configuration cleared", [](AppScope &scope, const test::FakeZrkServer &) {
             test::resultOf(scope.appConfig().clear());
         }, false},
        {"another configuration", [](AppScope &scope, const test::FakeZrkServer &s) {
             test::resultOf(scope.appConfig().apply(test::httpConfig(s, QStringLiteral("inst-2"))));
         }, true},
    };
    const QString release = server->route(QStringLiteral("/client/release"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        saveConfig(test::httpConfig(*server));
        run = AppRun::create(deps(std::make_shared<test::FakeDesktopWindow>(),
                                  std::make_unique<RecordingKeepAwake>(std::make_shared<std::vector<std::string>>(),
                                                                       false)));
        ASSERT_FALSE(test::runTask(run->main())->error);
        ASSERT_TRUE(waitUntil([&] {
            return run->scope() && run->scope()->syncStatus().get().phase() == SyncPhase::live;
        }));
        // Held weakly on purpose: a strong reference here would keep the session alive, and the
        // check after the shutdown could not succeed.
        const std::weak_ptr<BoardSession> replaced = run->scope()->session().get();
        // The replaced session's release is answered late, any later one at once.
        const int releasesBefore = server->countOf(QStringLiteral("POST"), release);
        // The count already includes the request being answered. With 1 release before, the second
        // one is held back for 600 ms and the third is answered at once. The handler can outlive
        // this round, so it takes its values by copy.
        server->on(QStringLiteral("POST"), release, [this, release, releasesBefore](const test::FakeZrkRequest &) {
            FakeZrkReply reply = FakeZrkReply::json(200, Json::object());
            if (server->countOf(QStringLiteral("POST"), release) == releasesBefore + 1) {
                reply.delayMs = 600;
            }
            return reply;
        });
        c.replace(*run->scope(), *server);
        // Waits for the request to arrive, not for its answer, so the shutdown begins while the
        // replaced session is still releasing.
        ASSERT_TRUE(waitUntil([&] { return server->countOf(QStringLiteral("POST"), release) > releasesBefore; }));
        EXPECT_EQ(run->scope()->session().get() != nullptr, c.newSession);
        // Guards the check below: had the session gone already, its absence after the shutdown
        // would say nothing about the waiting.
        ASSERT_FALSE(replaced.expired());

        test::resultOf(run->shutdown());
        EXPECT_TRUE(replaced.expired());
        EXPECT_EQ(run->scope(), nullptr);
        // Each round needs a run of its own, and after the last one TearDown has nothing left to
        // shut down.
        run.reset();
    }
}

TEST_F(AppRunTest, AStoredConfigurationOpensTheBoardScreenWithTheServersBons)
{
    // Only b2 is added here; b1, which the test also waits for, has to be on the fixture's board
    // already. The snapshot must be set before the run starts and fetches it.
    board.change({test::ServerBoard::bon(QStringLiteral("b2"), 2)});
    server->setSnapshot(board.snapshot());
    saveConfig(test::httpConfig(*server));
    auto calls = std::make_shared<std::vector<std::string>>();
    run = AppRun::create(deps(std::make_shared<test::FakeDesktopWindow>(),
                              std::make_unique<RecordingKeepAwake>(calls, false)));
    ASSERT_FALSE(test::runTask(run->main())->error);
    ASSERT_TRUE(waitUntil([&] { return run->root()->page() == OrventoApp::Page::board; }));
    BoardScreen *screen = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up anew on each poll, since the screen and its area may not exist yet. The last
        // value found is used after the wait.
        screen = run->root()->findChild<BoardScreen *>();
        auto *area = screen ? screen->findChild<BonArea *>() : nullptr;
        // Placed, whether or not the window has a size for their widgets.
        return area && area->placedRect(QStringLiteral("b1")) && area->placedRect(QStringLiteral("b2"));
    }));
    // Its function bar carries the actions' items, its F5 resyncs.
    EXPECT_FALSE(screen->functionBar()->config().items.empty());
    // Forgets the requests of the start-up, so that the single GET counted below can only come
    // after the key press.
    server->clearRequests();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    // Delivered directly to the screen, so the test does not depend on which widget has the focus.
    QCoreApplication::sendEvent(screen, &f5);
    ASSERT_TRUE(waitUntil([&] { return server->countOf(QStringLiteral("GET"), server->route()) == 1; }));
}

TEST_F(AppRunTest, EverySessionIsMadeWithTheRunsSessionPartsOverItsOwnConfigurationStore)
{
    saveConfig(test::httpConfig(*server));
    auto calls = std::make_shared<std::vector<std::string>>();
    AppRunDeps d = deps(std::make_shared<test::FakeDesktopWindow>(), std::make_unique<RecordingKeepAwake>(calls, false));
    // With the ready-made factory taken out, the run has to build its sessions from sessionDeps.
    d.scope.makeSession = nullptr;
    std::vector<ConfigStore *> given;
    d.sessionDeps = [this, &given](ConfigStore &store) {
        given.push_back(&store);
        return test::recordingDeps(journal, &worker);
    };
    run = AppRun::create(std::move(d));
    ASSERT_FALSE(test::runTask(run->main())->error);
    ASSERT_NE(run->scope(), nullptr);
    // Made once, over the run's configuration store and so its preferences.
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0], &run->scope()->configStore());
    EXPECT_EQ(given[0]->preferences(), prefs);

    ASSERT_TRUE(waitUntil([&] { return run->scope()->session().get() != nullptr; }));
    // Holding the first session also keeps its address in use, so the comparison below cannot
    // mistake a new session for it.
    auto session = run->scope()->session().get();
    EXPECT_NE(dynamic_cast<test::RecordingSoundPlayer *>(&session->sound()), nullptr);
    // A second configuration gets its session from the same parts.
    test::resultOf(run->scope()->appConfig().apply(test::httpConfig(*server, QStringLiteral("inst-2"))));
    ASSERT_TRUE(waitUntil([&] { return run->scope()->session().get() != session; }));
    EXPECT_NE(dynamic_cast<test::RecordingSoundPlayer *>(&run->scope()->session().get()->sound()), nullptr);
    EXPECT_EQ(given.size(), 1u);
    test::resultOf(run->shutdown());
    // One disposal for the replaced session and one for the session that the shutdown ended.
    EXPECT_EQ(journal->count(QStringLiteral("sound.dispose")), 2);
}

// The running program's parts: the server's sounds through the media
// player, kitchen receipts through the print worker over the run's printers,
// the real update check and installer on the program's own build.
TEST(ProgramPartsTest, SessionsPlayAndPrintThroughTheRunsPartsAndUpdatesAreLookedFor)
{
    test::FakeZrkServer server(7);
    ASSERT_TRUE(server.listen());
    test::FakePrintingService printing;
    RunPrinterChannel channel(nullptr);
    auto session = BoardSession::create(
        test::httpConfig(server),
        programSessionDeps(std::make_shared<test::MemoryPreferenceStore>(), PrinterAccess{&printing, &channel.channel()}));
    // The cast gives null for any other class, so this checks which player was really built, not
    // just that there is one.
    EXPECT_NE(dynamic_cast<MediaSoundPlayer *>(&session->sound()), nullptr);
    EXPECT_NE(dynamic_cast<ServerPrintWorker *>(&session->printing()), nullptr);
    // Disposed here, while the server, the printing service and the channel it was built over
    // still exist.
    test::resultOf(session->dispose());

    // Without the run's printers there is no print worker to make.
    EXPECT_THROW(programSessionDeps(std::make_shared<test::MemoryPreferenceStore>(), {}), StateError);
    EXPECT_THROW(programSessionDeps(nullptr, PrinterAccess{&printing, &channel.channel()}), StateError);

    const UpdateNotifierDeps updates = programUpdates();
    EXPECT_TRUE(updates.check);
    EXPECT_NE(updates.installer, nullptr);
    EXPECT_FALSE(updates.runningBuild) << "the program's own build number";
}

// A widget whose paint fails.
class FailingPaint : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { throw StateError(QStringLiteral("Malen fehlgeschlagen")); }
};

TEST(ErrorHandlersTest, FailuresOfSpawnedWorkOfPaintingAndOfTheToolkitAreLoggedAndTheProgramGoesOn)
{
    // The log is shared by the whole process; emptied first, so the wait below cannot be satisfied
    // by an entry from an earlier test.
    ClientLog::instance().clear();
    installToolkitErrorHandler();

    // The delay makes the task fail after spawn has returned, when no caller is left to receive
    // the error. The lambda captures nothing, since its closure is gone by the time the coroutine
    // resumes.
    spawn([]() -> Task<void> {
        co_await Scheduler::system().delay(Millis(1));
        throw FormatError(QStringLiteral("kaputt"));
    }(), QStringLiteral("Probe"));
    ASSERT_TRUE(waitUntil([] { return !logLines(LogLevel::error).empty(); }));
    EXPECT_EQ(logLines(LogLevel::error).back(), QStringLiteral("Unbehandelt: FormatException: kaputt (Probe)"));

    // The application object catches what escapes an event handler.
    auto *application = dynamic_cast<quarn::HostApplication *>(QCoreApplication::instance());
    // The test program has to run on a HostApplication; with a plain QApplication the cast gives
    // null and the test stops here.
    ASSERT_NE(application, nullptr);
    application->setExceptionHandler(reportEventException);
    {
        FailingPaint widget;
        widget.resize(100, 100);
        widget.show();
        // Paints at once instead of waiting for the event loop, so the exception leaves paintEvent
        // during this call.
        widget.repaint();
        ASSERT_TRUE(waitUntil([] { return loggedStartingWith(LogLevel::error, QStringLiteral("Qt: ")); }));
        EXPECT_EQ(logLines(LogLevel::error).back(), QStringLiteral("Qt: Bad state: Malen fehlgeschlagen"));
    }
    // Taken out again, because the application object outlives this test and would pass later
    // failures to the same handler.
    application->setExceptionHandler({});

    // The loop still runs posted work.
    bool ran = false;
    post([&] { ran = true; });
    ASSERT_TRUE(waitUntil([&] { return ran; }));

    // Critical messages of the toolkit, after the console.
    qCritical("Puffer voll");
    EXPECT_EQ(logLines(LogLevel::error).back(), QStringLiteral("Qt: Puffer voll"));
    qWarning("nur eine Warnung");
    // The last entry is still the critical message, so the warning was not logged as an error.
    EXPECT_EQ(logLines(LogLevel::error).back(), QStringLiteral("Qt: Puffer voll"));
    removeToolkitErrorHandler();
    qCritical("nach dem Entfernen");
    // Unchanged again: once the handler is removed, a critical message no longer reaches the log.
    EXPECT_EQ(logLines(LogLevel::error).back(), QStringLiteral("Qt: Puffer voll"));
}

} // namespace
} // namespace orvento
