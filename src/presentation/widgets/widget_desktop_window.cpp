#include "presentation/widgets/widget_desktop_window.h"

#include "core/errors.h"

#include <QEvent>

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

Task<void> WidgetDesktopWindow::waitUntilReady()
{
    // Qt's window management is ready once the application object exists;
    // only the widget must still be there.
    widget();
    co_return;
}

Task<void> WidgetDesktopWindow::setTitleBarHidden(bool hidden)
{
    QWidget &w = widget();
    if (w.windowFlags().testFlag(Qt::FramelessWindowHint) != hidden) {
        // Changing the flags hides a shown window; show it again as it was.
        const bool wasVisible = w.isVisible();
        w.setWindowFlag(Qt::FramelessWindowHint, hidden);
        if (wasVisible) {
            w.show();
        }
    }
    co_return;
}

namespace {

// Accepts the one close it is made for before any handler of the window
// sees it, then goes.
class ForcedClose final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            event->accept();
            return true;
        }
        return false;
    }
};

} // namespace

Task<void> WidgetDesktopWindow::destroy()
{
    QWidget &window = widget();
    // Installed last, the filter runs before every other one and before the
    // window's own closeEvent: nothing can refuse the close.
    ForcedClose filter;
    window.installEventFilter(&filter);
    window.close();
    if (window_) {
        window_->removeEventFilter(&filter);
    }
    co_return;
}

Task<bool> WidgetDesktopWindow::isMinimized() { co_return widget().isMinimized(); }

Task<void> WidgetDesktopWindow::restore()
{
    QWidget &w = widget();
    w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
    co_return;
}

Task<void> WidgetDesktopWindow::setSize(QSize size)
{
    widget().resize(size);
    co_return;
}

Task<void> WidgetDesktopWindow::setTitle(QString title)
{
    widget().setWindowTitle(title);
    co_return;
}

Task<void> WidgetDesktopWindow::focus()
{
    QWidget &w = widget();
    w.raise();
    w.activateWindow();
    w.setFocus(Qt::ActiveWindowFocusReason);
    co_return;
}

} // namespace orvento
