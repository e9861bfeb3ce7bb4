/*
 * Packs the window, the top-level widget and the page factory into a callable that builds a new
 * BoardScreen on each call.
 */
#include "app/board_page.h"

#include "presentation/screens/board/board_screen.h"

#include <QPointer>
#include <QWidget>

namespace orvento {

OrventoApp::BoardPageFactory boardScreenPage(std::shared_ptr<DesktopWindow> window, QWidget *topLevel,
                                             PageFactory pages)
{
    // A guarded pointer, because the widget may be destroyed before the factory runs; the
    // lifecycle source then gets a null window.
    QPointer<QWidget> top(topLevel);
    return [window = std::move(window), top, pages = std::move(pages)](AppScope &scope) -> QWidget * {
        // The window exists as a platform window once it has been shown.
        auto *lifecycle = LifecycleSource::forApplication(top ? top->windowHandle() : nullptr);
        BoardScreen::Deps deps;
        deps.window = window;
        deps.lifecycle = lifecycle;
        deps.pages = pages;
        auto *screen = new BoardScreen(scope, std::move(deps));
        // The screen needs the source at construction, so ownership follows afterwards: as a child
        // it is deleted after BoardScreen's own destructor body.
        lifecycle->setParent(screen);
        return screen;
    };
}

} // namespace orvento
