/*
 * Runs initializeDesktopWindow on a FakeDesktopWindow and checks both the order of its calls and
 * the state the window ends in. A test sets the fake's starting flags, or puts an operation name
 * into its hanging or failing set, before the task starts. The fake records each call by name, so
 * the parameterised test can compare the whole sequence for several start states. The two failure
 * tests check that a step that hangs or fails keeps the later ones from running.
 */
#include "core/platform/desktop_window_start.h"

#include "support/fake_desktop_window.h"
#include "support/task_outcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvento {
namespace {

using test::FakeDesktopWindow;

// The three flags are independent, so one case can set them all. The restoring list then holds one
// call for each flag set, in the order the flags are asked for.
struct StartCase {
    const char *name;
    bool fullScreen;
    bool maximized;
    bool minimized;
    // The calls that bring the window back to normal, in order.
    std::vector<std::string> restoring;
};

class InitializeDesktopWindowTest : public ::testing::TestWithParam<StartCase> {};

// Takes the calls by value, so the window's own record stays whole and can still be searched for
// the order of the questions.
std::vector<std::string> without(std::vector<std::string> calls, const std::vector<std::string> &questions)
{
    std::erase_if(calls, [&](const std::string &c) {
        return std::find(questions.begin(), questions.end(), c) != questions.end();
    });
    return calls;
}

TEST_P(InitializeDesktopWindowTest, TheWindowBecomesNormalAtItsSizeBeforeItGoesFullScreen)
{
    const StartCase &c = GetParam();
    FakeDesktopWindow window;
    window.fullScreen = c.fullScreen;
    window.maximized = c.maximized;
    window.minimized = c.minimized;
    window.visible = false;
    window.geometry = QRect(10, 10, 1280, 720);
    window.minimum = QSize(0, 0);

    auto outcome = test::runTask(initializeDesktopWindow(window));
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();

    // The questions are asked in this order, the changes follow each answer.
    std::vector<std::string> expected{"waitUntilReady", "setTitleBarHidden"};
    // For the Everything case this gives the two opening steps, then setFullScreen, unmaximize and
    // restore, then the six fixed steps, 11 entries in all. setFullScreen stands there twice,
    // first to leave full screen and last to enter it.
    expected.insert(expected.end(), c.restoring.begin(), c.restoring.end());
    for (const char *rest : {"setSize", "setMinimumSize", "setTitle", "show", "focus", "setFullScreen"}) {
        expected.push_back(rest);
    }
    EXPECT_EQ(without(window.calls, {"isFullScreen", "isMaximized", "isMinimized"}), expected);
    // Gives the position of the first matching call. An operation that was not called gets the
    // size of the list, so a missing question fails one of the comparisons below.
    const auto at = [&](const std::string &op) {
        return std::find(window.calls.begin(), window.calls.end(), op) - window.calls.begin();
    };
    EXPECT_LT(at("isFullScreen"), at("isMaximized"));
    EXPECT_LT(at("isMaximized"), at("isMinimized"));
    EXPECT_LT(at("isMinimized"), at("setSize"));

    EXPECT_TRUE(window.fullScreen);
    EXPECT_FALSE(window.maximized);
    EXPECT_FALSE(window.minimized);
    EXPECT_TRUE(window.titleBarHidden);
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(window.focused);
    EXPECT_EQ(window.geometry.size(), QSize(1600, 1000));
    // Only the size may change: 1280 by 720 becomes 1600 by 1000 while the top left corner stays
    // at (10, 10).
    EXPECT_EQ(window.geometry.topLeft(), QPoint(10, 10));
    EXPECT_EQ(window.minimum, QSize(1000, 650));
    EXPECT_EQ(window.title, QStringLiteral("Quarn Orvento"));
}

INSTANTIATE_TEST_SUITE_P(
    StartStates, InitializeDesktopWindowTest,
    ::testing::Values(StartCase{"Normal", false, false, false, {}},
                      StartCase{"FullScreen", true, false, false, {"setFullScreen"}},
                      StartCase{"Maximised", false, true, false, {"unmaximize"}},
                      StartCase{"Minimised", false, false, true, {"restore"}},
                      StartCase{"Everything", true, true, true, {"setFullScreen", "unmaximize", "restore"}}),
    [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

TEST(InitializeDesktopWindowFailureTest, AStepThatHangsHoldsBackTheRest)
{
    auto window = std::make_unique<FakeDesktopWindow>();
    window->hanging.insert("waitUntilReady");
    auto outcome = test::startTask(initializeDesktopWindow(*window));
    test::spin(50);
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(window->calls, std::vector<std::string>{"waitUntilReady"});
    // The window management going away ends the wait with a failure.
    window.reset();
    // The outcome is held apart from the window, so it can still be read after the window is
    // destroyed.
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->failed());
}

TEST(InitializeDesktopWindowFailureTest, AFailingStepEndsTheTaskBeforeTheWindowIsShown)
{
    FakeDesktopWindow window;
    window.failing.insert("setSize");
    auto outcome = test::runTask(initializeDesktopWindow(window));
    ASSERT_TRUE(outcome->failed());
    EXPECT_EQ(window.count("show"), 0);
    EXPECT_EQ(window.count("setMinimumSize"), 0);
    // The flag is read after the run. Leaving full screen comes before the size step and clears
    // it, so one call is expected; the call that enters full screen lies behind the failed step.
    EXPECT_EQ(window.count("setFullScreen"), window.fullScreen ? 0 : 1);
}

} // namespace
} // namespace orvento
