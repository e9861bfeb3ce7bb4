#pragma once

#include "core/async/task.h"

#include <QRect>
#include <QSize>

namespace orvento {

// The display's top-level window as the desktop window manager sees it.
// Every operation is asynchronous: a window manager may answer late or not
// at all, and callers put their own time limits on it. Sizes and positions
// are logical pixels; bounds are the window's position and size.
class DesktopWindow {
public:
    virtual ~DesktopWindow() = default;

    virtual Task<bool> isFullScreen() = 0;
    virtual Task<void> setFullScreen(bool fullScreen) = 0;
    virtual Task<bool> isMaximized() = 0;
    // Brings a maximised window back to its normal size.
    virtual Task<void> unmaximize() = 0;
    virtual Task<void> setMinimumSize(QSize size) = 0;
    virtual Task<QSize> size() = 0;
    virtual Task<QRect> bounds() = 0;
    virtual Task<void> setBounds(QRect bounds) = 0;
    virtual Task<bool> isVisible() = 0;
    virtual Task<void> show() = 0;
    // Asks the window to close, as the window manager's close button would.
    virtual Task<void> close() = 0;
};

} // namespace orvento
