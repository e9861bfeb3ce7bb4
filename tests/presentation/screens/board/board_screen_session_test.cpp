/*
 * Runs the board screen over a live HTTP session with the fake server and checks what leaves it:
 * commands, board reads and the call that opens the printer settings. open starts the scope, waits
 * until the session is live, builds the screen on it and then clears the recorded requests, so
 * that the tests count from zero. Print statuses enter through the worker and application states
 * through the test's own lifecycle source. Their effects arrive asynchronously, so the tests poll
 * with waitUntil instead of checking at once.
 */
#include "presentation/screens/board/board_screen.h"

#include "presentation/state/session_fixture.h"
#include "presentation/widgets/window_frame.h"
#include "support/screen/screen.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::Screen;
using test::waitUntil;

// The screen over a live session against the fake server.
class BoardScreenSessionTest : public test::ScopeFixture {
protected:
    void open(Json presentation = Json::object())
    {
        server->setSnapshot(board.snapshot(std::move(presentation)));
        saveConfig(test::httpConfig(*server));
        makeScope();
        ASSERT_TRUE(waitUntil([&] { return live(); }));
        screen = std::make_unique<Screen>(nullptr, QSize(1600, 900));
        frame = new WindowFrame(screen->scheduler());
        BoardScreen::Deps deps;
        deps.scheduler = &screen->scheduler();
        deps.lifecycle = &lifecycle;
        // Opens no dialog; it keeps the worker's address, so that a test can compare it with the
        // session's worker.
        deps.showPrinterSettings = [this](QWidget *, PrintWorker &w) { printerSettingsFor = &w; };
        screenWidget = new BoardScreen(*scope, deps);
        frame->navigator().setRoot(screenWidget);
        screen->setContent(frame);
        screen->settle();
        server->clearRequests();
    }

    void TearDown() override
    {
        // BoardScreen was built on *scope, so it has to go before the base class takes the scope
        // down.
        screen.reset();
        ScopeFixture::TearDown();
    }

    std::vector<Json> commands() const
    {
        std::vector<Json> result;
        for (const auto &r : server->requestsTo(QStringLiteral("POST"), server->route(QStringLiteral("/commands")))) {
            result.push_back(r.json());
        }
        return result;
    }

    int snapshotReads() const
    {
        return int(server->requestsTo(QStringLiteral("GET"), server->route()).size());
    }

    std::unique_ptr<Screen> screen;
    WindowFrame *frame = nullptr;
    BoardScreen *screenWidget = nullptr;
    LifecycleSource lifecycle;
    PrintWorker *printerSettingsFor = nullptr;
};

TEST_F(BoardScreenSessionTest, DraggedWidthReachesTheServer)
{
    open();
    screenWidget->startResize(500);
    // The pointer moves 61.4 to the right and the panel starts at 380 wide: 441.4, which goes out
    // as the whole number 441.
    screenWidget->updateResize(561.4);
    screenWidget->endResize();
    ASSERT_TRUE(waitUntil([&] { return !commands().empty(); }));
    const Json command = commands().front();
    EXPECT_EQ(command.value("CommandType", ""), "presentation.left-column-width.set");
    EXPECT_EQ(command.value("LeftColumnWidth", 0), 441);
}

TEST_F(BoardScreenSessionTest, PrintCheckBarFollowsTheWorkersStatus)
{
    open();
    ASSERT_TRUE(worker);
    EXPECT_FALSE(screenWidget->printCheckBar()->isVisible());
    worker->publish(PrintWorkerStatus{{Json{{"State", "failed"}}}, std::nullopt, false});
    ASSERT_TRUE(waitUntil([&] { return screenWidget->printCheckBar()->isVisible(); }));
    screen->settle();
    const QImage image = screen->grab(QStringLiteral("board_screen_print_check"));
    const QRect bar = screen->geometryOf(screenWidget->printCheckBar());
    EXPECT_TRUE(test::pixelNear(image, QPoint(bar.center().x(), bar.top() + 2), QColor(0xEC6825)));
    screen->tap(screenWidget->printCheckBar());
    EXPECT_EQ(printerSettingsFor, worker);

    // The failed job is the same as before and the last field alone turns true, so it is this flag
    // that hides the bar.
    worker->publish(PrintWorkerStatus{{Json{{"State", "failed"}}}, std::nullopt, true});
    ASSERT_TRUE(waitUntil([&] { return !screenWidget->printCheckBar()->isVisible(); })) << "busy hides the bar";
}

TEST_F(BoardScreenSessionTest, F5AndResumeResyncWithTheServer)
{
    open();
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QCoreApplication::sendEvent(screenWidget, &f5);
    ASSERT_TRUE(waitUntil([&] { return snapshotReads() == 1; })) << "F5 loads the whole board again";
    ASSERT_TRUE(waitUntil([&] { return live(); }));

    lifecycle.report(Qt::ApplicationInactive, false);
    lifecycle.report(Qt::ApplicationHidden, false);
    // Handles what going to the background has queued before the requests are cleared, so that a
    // request seen afterwards belongs to the return.
    QCoreApplication::processEvents();
    server->clearRequests();
    lifecycle.report(Qt::ApplicationActive, false);
    ASSERT_TRUE(waitUntil([&] { return !server->requests().empty(); })) << "coming back resyncs";
}

} // namespace
} // namespace orvento
