#pragma once

#include "core/async/scheduler.h"
#include "core/async/task.h"
#include "core/platform/desktop_window.h"
#include "data/models/presentation.h"

#include <QString>

#include <functional>
#include <memory>

namespace orvento {

// The window placement the server's display settings ask for, in logical
// pixels ("WindowLeft", "WindowTop", "WindowWidth", "WindowHeight"). All four
// 0 means: leave the window as it is.
struct WindowPlacement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool isUnset() const { return left == 0 && top == 0 && width == 0 && height == 0; }

    static WindowPlacement of(const Presentation &presentation)
    {
        return {presentation.windowLeft(), presentation.windowTop(), presentation.windowWidth(),
                presentation.windowHeight()};
    }
};

// Applies the server's window placement to the desktop window, once per
// instance, step by step. Each step is logged and limited to 5 s, so a
// window manager that hangs or refuses cannot block the board.
class DesktopWindowSettings {
public:
    static constexpr Millis stepLimit{5000};
    static constexpr int defaultMinimumWidth = 1000;
    static constexpr int defaultMinimumHeight = 650;

    explicit DesktopWindowSettings(std::shared_ptr<DesktopWindow> window, Scheduler &scheduler = Scheduler::system());

    // Does its work on the first call only; every later call returns at once,
    // even when the first one failed. Fails with the failure of the step that
    // failed (after logging it); the steps before it have taken effect.
    Task<void> apply(WindowPlacement placement);
    // The placement of the server's display settings.
    Task<void> apply(const Presentation &presentation) { return apply(WindowPlacement::of(presentation)); }

    bool isApplied() const { return applied_; }

private:
    std::shared_ptr<DesktopWindow> window_;
    Scheduler *scheduler_;
    bool applied_ = false;
};

} // namespace orvento
