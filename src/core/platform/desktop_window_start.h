#pragma once

#include "core/async/task.h"
#include "core/platform/desktop_window.h"

#include <QSize>
#include <QString>

namespace orvento {

// The window the display starts with: a normal, frameless window of this
// size, then full screen.
inline constexpr QSize startWindowSize{1600, 1000};
inline constexpr QSize startMinimumSize{1000, 650};
inline const QString startWindowTitle = QStringLiteral("Quarn Orvento");

// Prepares the window at start, each step awaited: waits until the window
// management is ready; hides the title bar; leaves full screen, restores a
// maximised and a minimised window; sets the size, the minimum size and the
// title; then shows the window, gives it the focus and makes it full screen.
// A failing step ends the task with its failure.
Task<void> initializeDesktopWindow(DesktopWindow &window);

} // namespace orvento
