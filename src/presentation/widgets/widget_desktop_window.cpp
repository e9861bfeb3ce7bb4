/*
 * Answers window queries and commands straight from one QWidget, in coroutines that contain no
 * co_await and so run to their end in one go. Each fetches the widget through the same checked
 * accessor, so a destroyed window gives a failed task, not a dangling access.
 */
#include "presentation/widgets/widget_desktop_window.h"

#include "core/errors.h"

namespace orvento {

WidgetDesktopWindow::WidgetDesktopWindow(QWidget *window) : window_(window) {}

QWidget &WidgetDesktopWindow::widget() const
{
    if (!window_) {
        throw StateError(QStringLiteral("Fenster ist nicht mehr vorhanden"));
    }
    return *window_;
}

Task<bool> WidgetDesktopWindow::isFullScreen() { co_return widget().isFullScreen(); }

Task<void> WidgetDesktopWindow::setFullScreen(bool fullScreen)
{
    QWidget &w = widget();
    // Only the full-screen bit changes. The other state bits stay, so a maximized window is still
    // marked maximized once full screen is left.
    w.setWindowState(fullScreen ? (w.windowState() | Qt::WindowFullScreen) : (w.windowState() & ~Qt::WindowFullScreen));
    co_return;
}

Task<bool> WidgetDesktopWindow::isMaximized() { co_return widget().isMaximized(); }

Task<void> WidgetDesktopWindow::unmaximize()
{
    QWidget &w = widget();
    w.setWindowState(w.windowState() & ~Qt::WindowMaximized);
    co_return;
}

Task<void> WidgetDesktopWindow::setMinimumSize(QSize size)
{
    widget().setMinimumSize(size);
    co_return;
}

Task<QSize> WidgetDesktopWindow::size() { co_return widget().size(); }

Task<QRect> WidgetDesktopWindow::bounds() { co_return widget().geometry(); }

Task<void> WidgetDesktopWindow::setBounds(QRect bounds)
{
    widget().setGeometry(bounds);
    co_return;
}

Task<bool> WidgetDesktopWindow::isVisible() { co_return widget().isVisible(); }

Task<void> WidgetDesktopWindow::show()
{
    widget().show();
    co_return;
}

Task<void> WidgetDesktopWindow::close()
{
    widget().close();
    co_return;
}

} // namespace orvento
