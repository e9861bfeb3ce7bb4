#pragma once

#include "core/async/task.h"

#include <QRect>
#include <QString>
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

    // Completes once the window management can take requests and the window
    // can be shown.
    virtual Task<void> waitUntilReady() = 0;
    // Hides (or shows again) the title bar together with the window's own
    // buttons: a frameless window.
    virtual Task<void> setTitleBarHidden(bool hidden) = 0;
    virtual Task<bool> isMinimized() = 0;
    // Brings a minimised window back.
    virtual Task<void> restore() = 0;
    // The window's size, its position kept.
    virtual Task<void> setSize(QSize size) = 0;
    virtual Task<void> setTitle(QString title) = 0;
    // Gives the window the input focus.
    virtual Task<void> focus() = 0;
    // Takes the window away without asking anyone (no close handler can keep
    // it); the application ends with it.
    virtual Task<void> destroy() = 0;
};

} // namespace orvento
