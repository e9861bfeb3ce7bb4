#pragma once

#include "app/orvento_app.h"
#include "core/async/task.h"
#include "core/config/config_store.h"
#include "core/platform/desktop_window.h"
#include "core/platform/keep_awake.h"
#include "presentation/state/app_scope.h"
#include "quarn_components/quarn_components.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

// What one run of the display is made of; the entry gives the real parts,
// tests their doubles.
struct AppRunDeps {
    // The top-level window the root fills.
    QWidget *window = nullptr;
    // The same window as the window management sees it.
    std::shared_ptr<DesktopWindow> desktopWindow;
    std::unique_ptr<KeepAwake> keepAwake;
    // Default: ConfigStore::createDefault().
    std::function<std::unique_ptr<ConfigStore>()> makeConfigStore;
    // The scope's parts; its configuration store is the run's own.
    AppScope::Deps scope;
    // What every session is made with, given the run's configuration store
    // once it exists; used when scope.makeSession is not given. Default: the
    // session's own defaults.
    std::function<BoardSessionDeps(ConfigStore &)> sessionDeps;
    // Default: setupPageFactory over the scope and the window.
    PageFactory pages;
    // Default: the board screen (boardScreenPage).
    OrventoApp::BoardPageFactory boardPage;
    // Default: QuarnComponents::defaultFontSources().
    std::optional<std::vector<QuarnComponents::FontSource>> fonts;
};

// One run of the display: start-up in its order, the root inside the one
// scope, and the shutdown when the window has closed.
class AppRun : public std::enable_shared_from_this<AppRun> {
public:
    static std::shared_ptr<AppRun> create(AppRunDeps deps);
    ~AppRun();
    AppRun(const AppRun &) = delete;
    AppRun &operator=(const AppRun &) = delete;

    // The start-up, each step awaited before the next: the toolkit's
    // application object, its error handler, the fonts, the window, the
    // keep-awake request, then the root in a new scope. After a shutdown
    // has begun it goes no further.
    Task<void> main();
    // Awaits the disposal of the current session and of every session the
    // scope replaced that is still ending, then takes the root and the scope
    // down and gives the keep-awake request back.
    Task<void> shutdown();

    AppScope *scope() const { return scope_.get(); }
    OrventoApp *root() const { return root_; }
    bool isStopping() const { return stopping_; }

private:
    explicit AppRun(AppRunDeps deps);
    void startRoot();
    Task<void> releaseKeepAwake();

    AppRunDeps deps_;
    std::unique_ptr<ConfigStore> configStore_;
    std::unique_ptr<AppScope> scope_;
    QPointer<OrventoApp> root_;
    bool stopping_ = false;
};

} // namespace orvento
