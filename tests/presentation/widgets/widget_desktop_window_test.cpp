/*
 * Drives WidgetDesktopWindow against real QWidgets and reads the widget's own state back to
 * confirm each effect. Every operation returns a task, which track wraps so that a test can ask
 * whether it finished, failed or holds a value. The first test goes through DesktopWindowSettings
 * and a manual scheduler; the others call the window directly.
 */
#include "presentation/widgets/widget_desktop_window.h"

#include "core/errors.h"
#include "core/platform/desktop_window_settings.h"

#include "support/manual_scheduler.h"
#include "support/task_outcome.h"

#include <gtest/gtest.h>

#include <QCloseEvent>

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
    // The requested 800x600 lies below the present minimum of 1000x650. The minimum has to come
    // down too, or the widget would be held at 1000x650.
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

    // The widget has not been shown yet, so leaving the maximised state must not show it as a side
    // effect.
    auto visible = track(window.isVisible());
    EXPECT_FALSE(visible.await_resume());
    track(window.show());
    EXPECT_TRUE(widget.isVisible());
    EXPECT_TRUE(track(window.isVisible()).await_resume());
}

// Closing goes through the widget's close event, so a window that refuses
// the close (as the host's does while it shuts down) stays open.
TEST(WidgetDesktopWindowTest, CloseAsksTheWidgetThroughItsCloseEvent)
{
    class Refusing final : public QWidget {
    public:
        bool refuse = true;
        int asked = 0;

    protected:
        void closeEvent(QCloseEvent *event) override
        {
            ++asked;
            event->setAccepted(!refuse);
        }
    };
    Refusing widget;
    widget.show();
    WidgetDesktopWindow window(&widget);

    // A refused close is not an error: the task succeeds once the widget has been asked, whatever
    // it answers.
    EXPECT_FALSE(track(window.close()).hasError());
    EXPECT_EQ(widget.asked, 1);
    EXPECT_TRUE(widget.isVisible());

    widget.refuse = false;
    track(window.close());
    EXPECT_EQ(widget.asked, 2);
    EXPECT_FALSE(widget.isVisible());
}

// The window outlives its widget here. The failure travels inside the task, so the call itself
// returns normally and StateError is thrown only when the result is read.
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
    EXPECT_THROW(track(window.close()).await_resume(), StateError);
}

} // namespace
} // namespace orvento
