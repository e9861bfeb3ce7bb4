#pragma once

#include "core/platform/desktop_window.h"

#include <QPointer>
#include <QWidget>

namespace orvento {

// The desktop window of a top-level widget. Qt answers at once, so every
// operation completes immediately; once the widget is gone each one fails
// with a state error.
class WidgetDesktopWindow final : public DesktopWindow {
public:
    explicit WidgetDesktopWindow(QWidget *window);

    Task<bool> isFullScreen() override;
    Task<void> setFullScreen(bool fullScreen) override;
    Task<bool> isMaximized() override;
    Task<void> unmaximize() override;
    Task<void> setMinimumSize(QSize size) override;
    Task<QSize> size() override;
    Task<QRect> bounds() override;
    Task<void> setBounds(QRect bounds) override;
    Task<bool> isVisible() override;
    Task<void> show() override;
    Task<void> close() override;

private:
    QWidget &widget() const;

    QPointer<QWidget> window_;
};

} // namespace orvento
