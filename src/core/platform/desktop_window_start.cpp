#include "core/platform/desktop_window_start.h"

namespace orvento {

// Each step's task is made in a statement of its own before it is awaited:
// temporaries inside a co_await expression are not safe with every compiler.
Task<void> initializeDesktopWindow(DesktopWindow &window)
{
    auto ready = window.waitUntilReady();
    co_await std::move(ready);
    auto frameless = window.setTitleBarHidden(true);
    co_await std::move(frameless);
    // A window the platform left full screen, maximised or minimised becomes
    // a normal one first, so the size below is the one it comes back to.
    auto fullScreen = window.isFullScreen();
    if (co_await std::move(fullScreen)) {
        auto leave = window.setFullScreen(false);
        co_await std::move(leave);
    }
    auto maximized = window.isMaximized();
    if (co_await std::move(maximized)) {
        auto unmaximize = window.unmaximize();
        co_await std::move(unmaximize);
    }
    auto minimized = window.isMinimized();
    if (co_await std::move(minimized)) {
        auto restore = window.restore();
        co_await std::move(restore);
    }
    auto size = window.setSize(startWindowSize);
    co_await std::move(size);
    auto minimum = window.setMinimumSize(startMinimumSize);
    co_await std::move(minimum);
    auto title = window.setTitle(startWindowTitle);
    co_await std::move(title);
    auto show = window.show();
    co_await std::move(show);
    auto focus = window.focus();
    co_await std::move(focus);
    auto enter = window.setFullScreen(true);
    co_await std::move(enter);
}

} // namespace orvento
