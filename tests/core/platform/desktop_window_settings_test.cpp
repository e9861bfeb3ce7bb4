/*
 * Checks how a window placement is applied to a desktop window: once per settings object, as a
 * fixed chain of awaited steps, each logged and each with its own time limit. The fake window
 * records the calls and can be told to hang, refuse or stay hidden. The manual scheduler supplies
 * virtual time, so a test starts apply, moves the clock and then looks at the future, the window
 * and the log. A failing step ends the chain, and what earlier steps changed stays.
 */
#include "core/platform/desktop_window_settings.h"

#include "core/async/completer.h"
#include "core/diagnostics/client_log.h"
#include "core/errors.h"

#include "support/fake_desktop_window.h"
#include "support/log_lines.h"
#include "support/manual_scheduler.h"
#include "support/task_outcome.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvento {
namespace {

using namespace std::chrono_literals;
using test::FakeDesktopWindow;
using test::logLines;
using test::ManualScheduler;
using test::track;

// The text of the failure a finished future holds, empty when it succeeded.
QString failureOf(const Future<void> &future)
{
    try {
        // Rethrows the stored failure, so the future has to be finished before this is called.
        future.await_resume();
    } catch (const std::exception &e) {
        return errorText(e);
    }
    return {};
}

// The log is shared by the whole process and tests compare complete lists of lines, so it is
// emptied before and after each one.
class DesktopWindowSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ClientLog::instance().clear(); }
    void TearDown() override { ClientLog::instance().clear(); }

    ManualScheduler scheduler;
    // The fake starts in full screen, not maximised, with a normal geometry of 1600 x 1000 at 0,0;
    // the expected values below build on that.
    std::shared_ptr<FakeDesktopWindow> window = std::make_shared<FakeDesktopWindow>();
    // Must stay below window and scheduler: members are initialised in the order they are
    // declared, and this one uses both.
    DesktopWindowSettings settings{window, scheduler};
};

// A placement with the results it should lead to on a fresh fake window. Its four numbers are
// left, top, width and height.
struct PlacementCase {
    const char *name;
    WindowPlacement placement;
    QSize minimum;
    QRect bounds;
};

TEST_F(DesktopWindowSettingsTest, SetsMinimumAndBoundsFromThePlacement)
{
    // A width or height of zero or less keeps the current one; each axis is decided alone. The
    // minimum is the smaller of 1000 x 650 and the size asked for, so a width of 500 without a
    // height gives a minimum of 500 x 650 and bounds of 500 x 1000.
    const PlacementCase cases[] = {
        {"position only keeps the size", {100, 50, 0, 0}, {1000, 650}, {100, 50, 1600, 1000}},
        {"small window lowers the minimum", {0, 0, 800, 600}, {800, 600}, {0, 0, 800, 600}},
        {"large window keeps the start minimum", {10, 20, 1920, 1080}, {1000, 650}, {10, 20, 1920, 1080}},
        {"only a width", {0, 0, 500, 0}, {500, 650}, {0, 0, 500, 1000}},
        {"negative sizes keep the current size", {-5, 7, -1, -1}, {1000, 650}, {-5, 7, 1600, 1000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own settings object, because one object applies a placement just
        // once.
        auto fake = std::make_shared<FakeDesktopWindow>();
        DesktopWindowSettings own(fake, scheduler);
        auto done = track(own.apply(c.placement));
        // Runs the work that is due without moving the clock, so success here means that no step
        // had to wait for time to pass.
        scheduler.flush();
        ASSERT_TRUE(done.isDone());
        EXPECT_FALSE(done.hasError());
        EXPECT_EQ(fake->minimum, c.minimum);
        EXPECT_EQ(fake->geometry, c.bounds);
        EXPECT_FALSE(fake->fullScreen);
    }
}

TEST_F(DesktopWindowSettingsTest, RunsTheStepsInOrderAndLogsEachOne)
{
    // Without this the unmaximize step would be skipped and the lists below would be one step
    // shorter.
    window->maximized = true;
    auto done = track(settings.apply({100, 50, 800, 600}));
    scheduler.flush();
    ASSERT_TRUE(done.isDone());
    EXPECT_FALSE(done.hasError());

    const std::vector<std::string> expectedCalls = {"isFullScreen", "setFullScreen", "isMaximized", "unmaximize",
                                                    "setMinimumSize", "size", "setBounds", "bounds", "isVisible"};
    EXPECT_EQ(window->calls, expectedCalls);
    EXPECT_FALSE(window->maximized);

    // Right and Bottom are left plus width and top plus height, 100 + 800 = 900 and 50 + 600 =
    // 650. QRect::right() would give 899.
    const std::vector<QString> info = {
        QStringLiteral("Fensterparameter: Left=100, Top=50, Width=800, Height=600"),
        QStringLiteral("Fensterparameter übernommen: Left=100, Top=50, Right=900, Bottom=650"),
    };
    EXPECT_EQ(logLines(LogLevel::info), info);

    // Each of the nine steps logs one line when it starts and one when it has succeeded, so the
    // lines come in pairs in the order of the calls.
    std::vector<QString> debug;
    for (const char *label : {"Vollbild prüfen", "Vollbild verlassen", "Maximierung prüfen", "Maximierung aufheben",
                              "Mindestgröße setzen", "Fenstergröße lesen", "Position und Größe setzen",
                              "Fensterposition prüfen", "Fenstersichtbarkeit sicherstellen"}) {
        const QString step = QStringLiteral("Fensterparameter: ") + QString::fromUtf8(label);
        debug.push_back(step + QStringLiteral(" \u2026"));
        debug.push_back(step + QStringLiteral(" OK"));
    }
    EXPECT_EQ(logLines(LogLevel::debug), debug);
    EXPECT_TRUE(logLines(LogLevel::error).empty());
}

TEST_F(DesktopWindowSettingsTest, ReadsThePlacementFromThePresentation)
{
    // "WindowTop" is given as text on purpose: it must still be read as the number 50.
    const auto presentation = Presentation::fromJson(
        JsonReader(Json{{"WindowLeft", 100}, {"WindowTop", "50"}, {"WindowWidth", 800}, {"WindowHeight", 600}}));
    auto done = track(settings.apply(presentation));
    scheduler.flush();
    ASSERT_TRUE(done.isDone());
    EXPECT_FALSE(done.hasError());
    EXPECT_EQ(window->geometry, QRect(100, 50, 800, 600));
    EXPECT_EQ(window->minimum, QSize(800, 600));
}

TEST_F(DesktopWindowSettingsTest, NormalWindowSkipsLeavingFullScreenAndMaximised)
{
    window->fullScreen = false;
    auto done = track(settings.apply({1, 1, 0, 0}));
    scheduler.flush();
    ASSERT_TRUE(done.isDone());
    EXPECT_EQ(window->count("setFullScreen"), 0);
    EXPECT_EQ(window->count("unmaximize"), 0);
    EXPECT_EQ(window->geometry, QRect(1, 1, 1600, 1000));
}

TEST_F(DesktopWindowSettingsTest, AllZeroChangesNothingYetUsesUpTheOneApplication)
{
    // There is no flush here: with nothing to do, apply has finished by the time it returns.
    auto first = track(settings.apply({0, 0, 0, 0}));
    ASSERT_TRUE(first.isDone());
    EXPECT_TRUE(settings.isApplied());
    EXPECT_TRUE(window->calls.empty());
    EXPECT_TRUE(ClientLog::instance().entries().empty());

    // This placement would change the window, but the all-zero one before it has already used up
    // the single application.
    auto second = track(settings.apply({100, 50, 800, 600}));
    ASSERT_TRUE(second.isDone());
    EXPECT_TRUE(window->calls.empty());
    EXPECT_EQ(window->geometry, QRect(0, 0, 1600, 1000));
}

TEST_F(DesktopWindowSettingsTest, ASecondCallWhileTheFirstWaitsDoesNothing)
{
    // An operation listed as hanging is called and recorded but never answers, which holds the
    // first apply at its first step.
    window->hanging = {"isFullScreen"};
    auto first = track(settings.apply({100, 50, 800, 600}));
    auto second = track(settings.apply({300, 300, 900, 700}));
    ASSERT_TRUE(second.isDone());
    EXPECT_FALSE(second.hasError());
    EXPECT_FALSE(first.isDone());
    EXPECT_EQ(window->count("isFullScreen"), 1);
    // Moves past the limit of the waiting step, so that the first call ends too, with a failure.
    scheduler.advance(5s);
    EXPECT_TRUE(first.hasError());
}

// One step that never answers: the window operation, and the step's name as it appears in the log
// and in the failure.
struct HangCase {
    const char *op;
    const char *label;
    const char *lastDoneOp; // an earlier operation that has taken effect, or nullptr
};

TEST_F(DesktopWindowSettingsTest, AStepThatNeverAnswersFailsAfterFiveSecondsNamingTheStep)
{
    // There is no row for unmaximize, since the fake does not start maximised and the step would
    // not be reached.
    const HangCase cases[] = {
        {"isFullScreen", "Vollbild prüfen", nullptr},
        {"setFullScreen", "Vollbild verlassen", "isFullScreen"},
        {"isMaximized", "Maximierung prüfen", "setFullScreen"},
        {"setMinimumSize", "Mindestgröße setzen", "isMaximized"},
        {"size", "Fenstergröße lesen", "setMinimumSize"},
        {"setBounds", "Position und Größe setzen", "size"},
        {"bounds", "Fensterposition prüfen", "setBounds"},
        {"isVisible", "Fenstersichtbarkeit sicherstellen", "bounds"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        ClientLog::instance().clear();
        auto fake = std::make_shared<FakeDesktopWindow>();
        fake->hanging = {c.op};
        DesktopWindowSettings own(fake, scheduler);
        auto done = track(own.apply({100, 50, 800, 600}));
        // The steps before the hanging one take no virtual time, so its five seconds run from the
        // start of the case: still open at 4999 ms, failed at 5000 ms.
        scheduler.advance(4999ms);
        EXPECT_FALSE(done.isDone());
        scheduler.advance(1ms);
        ASSERT_TRUE(done.isDone());
        const QString message = QStringLiteral("Fensterparameter: ") + QString::fromUtf8(c.label);
        EXPECT_EQ(failureOf(done), message);
        // failureOf accepts any standard exception, so the type of the failure is checked
        // separately here.
        try {
            done.await_resume();
        } catch (const TimeoutError &) {
        } catch (...) {
            ADD_FAILURE() << "no time-out error";
        }
        EXPECT_EQ(fake->calls.back(), c.op) << "no later step is tried";
        if (c.lastDoneOp) {
            EXPECT_EQ(fake->count(c.lastDoneOp), 1);
        }
        EXPECT_EQ(logLines(LogLevel::error),
                  std::vector<QString>{QStringLiteral("Fensterparameter konnten nicht angewendet werden: ") + message});
        // The one info line is the requested placement, written before the first step.
        EXPECT_EQ(logLines(LogLevel::info).size(), 1u) << "no success line";
    }
}

TEST_F(DesktopWindowSettingsTest, ARefusedStepEndsApplyWithItsFailureAndKeepsEarlierSteps)
{
    window->failing = {"setBounds"};
    auto done = track(settings.apply({100, 50, 800, 600}));
    scheduler.flush();
    ASSERT_TRUE(done.isDone());
    EXPECT_EQ(failureOf(done), QStringLiteral("Bad state: Fenstermanager verweigert setBounds"));
    // The minimum was set before setBounds failed and is not put back.
    EXPECT_EQ(window->minimum, QSize(800, 600));
    EXPECT_EQ(window->count("bounds"), 0);
    EXPECT_EQ(logLines(LogLevel::error),
              std::vector<QString>{QStringLiteral("Fensterparameter konnten nicht angewendet werden: "
                                                  "Bad state: Fenstermanager verweigert setBounds")});
    // The one application is used up: a later snapshot does not retry.
    window->failing.clear();
    auto again = track(settings.apply({100, 50, 800, 600}));
    ASSERT_TRUE(again.isDone());
    EXPECT_FALSE(again.hasError());
    EXPECT_EQ(window->count("setBounds"), 1);
}

TEST_F(DesktopWindowSettingsTest, AHiddenWindowIsShownAndWaitedFor)
{
    window->visible = false;
    // After show, three questions are answered with no, each followed by a wait of 25 ms, and the
    // fourth with yes: visible after 3 * 25 = 75 ms.
    window->asksUntilVisible = 3;
    auto done = track(settings.apply({100, 50, 800, 600}));
    scheduler.flush();
    EXPECT_FALSE(done.isDone());
    scheduler.advance(74ms);
    EXPECT_FALSE(done.isDone());
    scheduler.advance(1ms);
    ASSERT_TRUE(done.isDone());
    EXPECT_FALSE(done.hasError());
    EXPECT_EQ(window->count("show"), 1);
    EXPECT_EQ(window->count("isVisible"), 5); // before show, then three negative answers and one positive
}

TEST_F(DesktopWindowSettingsTest, AWindowThatStaysHiddenFailsAfterFortyAnswersAndTheirWaits)
{
    window->visible = false;
    window->asksUntilVisible = 1000;
    auto done = track(settings.apply({100, 50, 800, 600}));
    // At 975 ms 39 waits of 25 ms are over and the fortieth answer is in; with the question before
    // show that makes 41. Its wait still has to pass, so the failure comes at 40 * 25 = 1000 ms.
    scheduler.advance(975ms);
    EXPECT_FALSE(done.isDone());
    EXPECT_EQ(window->count("isVisible"), 41); // the last answer is in, its wait is not over
    scheduler.advance(24ms);
    EXPECT_FALSE(done.isDone());
    scheduler.advance(1ms);
    ASSERT_TRUE(done.isDone());
    EXPECT_EQ(window->count("isVisible"), 41);
    EXPECT_EQ(failureOf(done), QStringLiteral("Bad state: Fenster bleibt nach dem Einblenden unsichtbar"));
    EXPECT_EQ(logLines(LogLevel::error),
              std::vector<QString>{QStringLiteral("Fensterparameter konnten nicht angewendet werden: "
                                                  "Bad state: Fenster bleibt nach dem Einblenden unsichtbar")});
}

TEST_F(DesktopWindowSettingsTest, OwnerMayGoAwayWhileAStepWaits)
{
    auto fake = std::make_shared<FakeDesktopWindow>();
    fake->hanging = {"size"};
    Future<void> done;
    {
        // The settings object is destroyed at the end of this block while the size step still
        // waits, and the test then drops its own hold on the window. The running apply must not
        // depend on either, and still ends with its time-out.
        DesktopWindowSettings own(fake, scheduler);
        done = track(own.apply({100, 50, 800, 600}));
    }
    fake.reset();
    scheduler.advance(5s);
    ASSERT_TRUE(done.isDone());
    EXPECT_TRUE(done.hasError());
}

} // namespace
} // namespace orvento
