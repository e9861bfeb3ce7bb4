#include "presentation/widgets/widget_desktop_window.h"

#include "core/errors.h"
#include "core/platform/desktop_window_settings.h"

#include "support/manual_scheduler.h"
#include "support/task_outcome.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvento {
namespace {

using test::track;

TEST(WidgetDesktopWindowTest, TheSettingsPlaceAFullScreenWidget)
{
    test::ManualScheduler scheduler;
    QWidget widget;
    widget.setMinimumSize(1000, 650);
    widget.resize(1600, 1000);
    widget.showFullScreen();
    ASSERT_TRUE(widget.isFullScreen());

    DesktopWindowSettings settings(std::make_shared<WidgetDesktopWindow>(&widget), scheduler);
    auto done = track(settings.apply({100, 50, 800, 600}));
    scheduler.flush();
    ASSERT_TRUE(done.isDone());
    EXPECT_FALSE(done.hasError());
    EXPECT_FALSE(widget.isFullScreen());
    EXPECT_EQ(widget.minimumSize(), QSize(800, 600));
    EXPECT_EQ(widget.geometry(), QRect(100, 50, 800, 600));
    EXPECT_TRUE(widget.isVisible());
}

TEST(WidgetDesktopWindowTest, MaximisedAndHiddenWidgetsAreRestoredAndShown)
{
    QWidget widget;
    widget.resize(1200, 800);
    widget.setWindowState(Qt::WindowMaximized);
    WidgetDesktopWindow window(&widget);

    auto maximised = track(window.isMaximized());
    ASSERT_TRUE(maximised.isDone());
    EXPECT_TRUE(maximised.await_resume());
    track(window.unmaximize());
    EXPECT_FALSE(widget.isMaximized());

    auto visible = track(window.isVisible());
    EXPECT_FALSE(visible.await_resume());
    track(window.show());
    EXPECT_TRUE(widget.isVisible());
    EXPECT_TRUE(track(window.isVisible()).await_resume());
}

TEST(WidgetDesktopWindowTest, AGoneWidgetFailsEveryOperation)
{
    auto widget = std::make_unique<QWidget>();
    WidgetDesktopWindow window(widget.get());
    widget.reset();
    auto size = track(window.size());
    ASSERT_TRUE(size.isDone());
    EXPECT_THROW(size.await_resume(), StateError);
    auto shown = track(window.show());
    EXPECT_THROW(shown.await_resume(), StateError);
}

} // namespace
} // namespace orvento
