/*
 * Drives confirmApplicationExit with a real scope, a fake server and a fake desktop window. A test
 * starts the exit as a task, finds its question among the frame's modals, answers it and waits for
 * the task's outcome. The server counts the POSTs on the release route and the window records its
 * calls, so a test can compare the end of the session with the close of the window. liveScope() or
 * makeScope() has to run before ask(), which hands the scope to the exit.
 */
#include "presentation/widgets/application_exit.h"

#include "presentation/widgets/dialogs.h"
#include "presentation/widgets/window_frame.h"

#include "presentation/state/session_fixture.h"
#include "support/fake_desktop_window.h"
#include "support/screen/screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvento {
namespace {

using test::FakeDesktopWindow;
using test::FakeZrkReply;
using test::Screen;
using test::startTask;
using test::waitUntil;

class ApplicationExitTest : public test::ScopeFixture {
public:
    void SetUp() override
    {
        ScopeFixture::SetUp();
        screen_ = std::make_unique<Screen>(nullptr, QSize(1024, 600));
        frame_ = new WindowFrame(screen_->scheduler());
        page_ = new QWidget;
        frame_->navigator().setRoot(page_);
        screen_->setContent(frame_);
        screen_->settle();
        releaseRoute_ = server->route(QStringLiteral("/client/release"));
    }

    // The order matters: a question still open would keep the exit's task pending, so it is
    // dismissed first. The task works on the scope and on window_, so it must be done before the
    // scope shuts down.
    void TearDown() override
    {
        if (frame_) {
            frame_->modals().dismissTop();
        }
        screen_->settle();
        // outcome_ is null when a test stopped before ask().
        if (outcome_) {
            waitUntil([&] { return outcome_->done; }, 10000);
        }
        // As the program ends: every session the scope made, replaced ones
        // too, is gone with its network client before the test ends.
        if (scope) {
            test::resultOf(scope->shutdown());
        }
        ScopeFixture::TearDown();
        screen_.reset();
    }

    // The configuration is saved before the scope is made, so that the scope starts with the fake
    // server as its target. A test without this step has no session.
    void liveScope()
    {
        saveConfig(test::httpConfig(*server));
        makeScope();
        ASSERT_TRUE(waitUntil([&] { return live(); }));
    }

    // Starts the exit and waits for its question.
    void ask()
    {
        // The task stays pending while the question is open; settling the screen lets the dialog
        // appear before it is looked up.
        outcome_ = startTask(confirmApplicationExit(page_, *scope, window_));
        screen_->settle();
        ASSERT_TRUE(qobject_cast<detail::MessageDialog *>(frame_->modals().topContent()));
        EXPECT_EQ(qobject_cast<detail::MessageDialog *>(frame_->modals().topContent())->title(), "Beenden");
        ASSERT_TRUE(screen_->byAccessibleName(QStringLiteral("Orvento beenden?")));
    }

    void answer(const QString &button)
    {
        QWidget *b = screen_->byAccessibleName(button);
        ASSERT_TRUE(b);
        screen_->tap(b);
        screen_->settle();
    }

    int releases() const { return server->countOf(QStringLiteral("POST"), releaseRoute_); }

    std::unique_ptr<Screen> screen_;
    WindowFrame *frame_ = nullptr;
    QWidget *page_ = nullptr;
    FakeDesktopWindow window_;
    QString releaseRoute_;
    // Null until ask(), which replaces it on each call. TearDown() waits on the last one.
    std::shared_ptr<test::TaskOutcome<void>> outcome_;
};

// All four cases run in one live scope, so each must leave the modals empty and the session
// running for the next question.
TEST_F(ApplicationExitTest, NoOrADismissalLeavesEverythingRunning)
{
    liveScope();
    struct Case {
        const char *name;
        std::function<void(ApplicationExitTest &)> act;
    };
    const std::vector<Case> cases{
        {"Nein", [](ApplicationExitTest &t) { t.answer(QStringLiteral("Nein")); }},
        {"tap outside", [](ApplicationExitTest &t) { t.screen_->tap(QPoint(5, 5)); }},
        {"Escape", [](ApplicationExitTest &) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"the caller hidden before Ja", [](ApplicationExitTest &t) {
             // The page is hidden while its question is open. A Ja given then counts like a Nein:
             // no release, no close.
             t.page_->hide();
             t.answer(QStringLiteral("Ja"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the hiding case, so the cases do not depend on their order.
        page_->show();
        screen_->settle();
        ask();
        c.act(*this);
        ASSERT_TRUE(waitUntil([&] { return outcome_->done; }));
        EXPECT_FALSE(outcome_->failed());
        EXPECT_TRUE(frame_->modals().isEmpty());
    }
    // Half a second more: nothing was started behind the answer.
    QTest::qWait(500);
    EXPECT_EQ(releases(), 0);
    EXPECT_TRUE(window_.calls.empty());
    EXPECT_FALSE(window_.closed);
    EXPECT_TRUE(live());
    EXPECT_FALSE(scope->session().get()->coordinatorStopped().isDone());
}

TEST_F(ApplicationExitTest, YesStopsTheSessionWithItsReleaseBeforeTheWindowCloses)
{
    liveScope();
    // The release is answered late: the close must wait for the stop.
    FakeZrkReply slow = FakeZrkReply::json(200, Json::object());
    slow.delayMs = 400;
    server->reply(QStringLiteral("POST"), releaseRoute_, slow);
    QElapsedTimer clock;
    clock.start();
    qint64 releaseAnsweredAt = -1;
    server->on(QStringLiteral("POST"), releaseRoute_, [&](const test::FakeZrkRequest &) {
        // The handler runs when the request arrives, and the answer leaves delayMs later: a
        // request at 120 ms is answered at 520 ms.
        releaseAnsweredAt = clock.elapsed() + slow.delayMs;
        return slow;
    });
    // -1 stands for "did not happen", so a close that is not entered fails the comparisons below.
    int releasesAtClose = -1;
    qint64 closedAt = -1;
    // Reads the count at the moment the close is entered. A count taken after the task is done
    // could not tell which came first.
    window_.onEnter = [&](const std::string &op) {
        if (op == "close") {
            releasesAtClose = releases();
            closedAt = clock.elapsed();
        }
    };
    // Held weakly, so the test itself does not keep the session alive and the last check speaks
    // for the scope.
    const std::weak_ptr<BoardSession> session = scope->session().get();
    ask();
    answer(QStringLiteral("Ja"));
    ASSERT_TRUE(waitUntil([&] { return outcome_->done; }, 10000));
    EXPECT_FALSE(outcome_->failed()) << outcome_->errorMessage().toStdString();
    EXPECT_TRUE(window_.closed);
    EXPECT_EQ(window_.count("close"), 1);
    EXPECT_EQ(releases(), 1);
    EXPECT_EQ(releasesAtClose, 1);
    ASSERT_GE(releaseAnsweredAt, 0);
    // Allows 50 ms of timer inaccuracy. A close that did not wait for the answer would come about
    // 400 ms too early and fail.
    EXPECT_GE(closedAt, releaseAnsweredAt - 50);
    // The transport stopped with the coordinator: no more polls reach the server.
    server->clearRequests();
    QTest::qWait(1500);
    EXPECT_EQ(server->requests().size(), 0u);
    EXPECT_FALSE(session.expired());
}

TEST_F(ApplicationExitTest, YesWithoutASessionClosesAtOnce)
{
    // No configuration was saved, so there is no session to stop and the close is the window's one
    // call.
    makeScope();
    ASSERT_EQ(scope->session().get(), nullptr);
    ask();
    answer(QStringLiteral("Ja"));
    ASSERT_TRUE(waitUntil([&] { return outcome_->done; }));
    EXPECT_FALSE(outcome_->failed());
    EXPECT_EQ(window_.calls, (std::vector<std::string>{"close"}));
    EXPECT_TRUE(window_.closed);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(ApplicationExitTest, AFailingCloseReachesTheCallerAndTheWindowStaysOpen)
{
    liveScope();
    // Makes the fake window's close fail; the error has to arrive in the task's outcome.
    window_.failing.insert("close");
    ask();
    answer(QStringLiteral("Ja"));
    ASSERT_TRUE(waitUntil([&] { return outcome_->done; }, 10000));
    ASSERT_TRUE(outcome_->failed());
    EXPECT_TRUE(outcome_->errorAs<StateError>());
    EXPECT_FALSE(window_.closed);
    EXPECT_TRUE(window_.visible);
    // The stop came first, as it does when the close succeeds.
    EXPECT_EQ(releases(), 1);
}

TEST_F(ApplicationExitTest, ASessionReplacedDuringTheStopIsKeptUntilTheStopEnds)
{
    liveScope();
    FakeZrkReply slow = FakeZrkReply::json(200, Json::object());
    // The delay leaves 400 ms between the counted POST and its answer, in which the configuration
    // can be cleared while the stop is still running.
    slow.delayMs = 400;
    server->reply(QStringLiteral("POST"), releaseRoute_, slow);
    const std::weak_ptr<BoardSession> replaced = scope->session().get();
    ask();
    answer(QStringLiteral("Ja"));
    // While the release is on its way, the configuration goes.
    ASSERT_TRUE(waitUntil([&] { return releases() == 1; }));
    test::resultOf(scope->appConfig().clear());
    EXPECT_EQ(scope->session().get(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return outcome_->done; }, 10000));
    EXPECT_FALSE(outcome_->failed()) << outcome_->errorMessage().toStdString();
    EXPECT_TRUE(window_.closed);
    // The window closed; the program's end waits for the replaced session's
    // disposal, which ends its network client.
    test::resultOf(scope->shutdown());
    // TearDown() calls shutdown() once more on the same scope, so a second call has to be
    // harmless.
    EXPECT_TRUE(replaced.expired());
}

} // namespace
} // namespace orvento
