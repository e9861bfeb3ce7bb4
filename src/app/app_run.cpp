#include "app/app_run.h"

#include "app/error_handlers.h"
#include "app/board_page.h"
#include "core/diagnostics/client_log.h"
#include "core/errors.h"
#include "core/platform/desktop_window_start.h"

#include <QApplication>
#include <QVBoxLayout>

namespace orvento {

std::shared_ptr<AppRun> AppRun::create(AppRunDeps deps) { return std::shared_ptr<AppRun>(new AppRun(std::move(deps))); }

AppRun::AppRun(AppRunDeps deps) : deps_(std::move(deps))
{
    if (!deps_.makeConfigStore) {
        deps_.makeConfigStore = []() { return ConfigStore::createDefault(); };
    }
    if (!deps_.pages.serverPicker) {
        deps_.pages = setupPageFactory([this]() -> AppScope & { return *scope_; }, deps_.desktopWindow);
    }
    if (!deps_.boardPage) {
        deps_.boardPage = boardScreenPage(deps_.desktopWindow, deps_.window, deps_.pages);
    }
}

AppRun::~AppRun()
{
    delete root_;
    scope_.reset();
}

Task<void> AppRun::main()
{
    auto self = shared_from_this();

    // The toolkit's binding: the application object the host made on its platform.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        throw StateError(QStringLiteral("Keine Anwendung für die Oberfläche vorhanden"));
    }
    ClientLog::instance().info(QStringLiteral("Anwendung gestartet (") + QGuiApplication::platformName() +
                               QLatin1Char(')'));
    installToolkitErrorHandler();
    // Uncaught errors: every piece of work nobody awaits runs under spawn's
    // task root, which logs "Unbehandelt: " and the error and goes on.

    // Each awaited task is made in a statement of its own: temporaries inside
    // a co_await expression are not safe with every compiler.
    auto fonts = QuarnComponents::initialize(deps_.fonts ? *deps_.fonts : QuarnComponents::defaultFontSources());
    co_await std::move(fonts);
    if (stopping_) {
        co_return;
    }

    try {
        auto window = initializeDesktopWindow(*deps_.desktopWindow);
        co_await std::move(window);
    } catch (...) {
        // The board is still worth showing in a window the platform would
        // not set up as asked.
        ClientLog::instance().error(QStringLiteral("Fenster konnte nicht eingerichtet werden: ") +
                                    errorText(std::current_exception()));
    }
    if (stopping_) {
        co_return;
    }

    try {
        auto acquire = deps_.keepAwake->acquire();
        co_await std::move(acquire);
    } catch (...) {
        ClientLog::instance().debug(QStringLiteral("Wakelock nicht verfuegbar: ") +
                                    errorText(std::current_exception()));
    }
    if (stopping_) {
        // The shutdown ran while the request was under way.
        auto release = releaseKeepAwake();
        co_await std::move(release);
        co_return;
    }

    startRoot();
}

void AppRun::startRoot()
{
    configStore_ = deps_.makeConfigStore();
    AppScope::Deps scopeDeps = deps_.scope;
    scopeDeps.configStore = configStore_.get();
    if (!scopeDeps.makeSession && deps_.sessionDeps) {
        scopeDeps.makeSession = [sessionDeps = deps_.sessionDeps(*configStore_)](const ClientConfig &config) {
            return BoardSession::create(config, sessionDeps);
        };
    }
    scope_ = std::make_unique<AppScope>(std::move(scopeDeps));

    OrventoApp::Deps rootDeps;
    rootDeps.window = deps_.desktopWindow;
    rootDeps.scheduler = deps_.scope.scheduler;
    rootDeps.pages = deps_.pages;
    rootDeps.boardPage = deps_.boardPage;
    QWidget *window = deps_.window;
    root_ = new OrventoApp(*scope_, std::move(rootDeps), window);
    if (window) {
        auto *layout = window->layout();
        if (!layout) {
            layout = new QVBoxLayout(window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
        }
        layout->addWidget(root_);
    }
    root_->show();
}

Task<void> AppRun::shutdown()
{
    auto self = shared_from_this();
    if (stopping_) {
        co_return;
    }
    stopping_ = true;
    if (scope_) {
        // The sessions' releases go out and their network clients end before
        // the scope is gone, also those of sessions replaced shortly before:
        // the scope alone would only start the disposals, and a client left
        // running would outlive the application object.
        auto ended = scope_->shutdown();
        co_await std::move(ended);
    }
    delete root_;
    scope_.reset();
    configStore_.reset();
    auto release = releaseKeepAwake();
    co_await std::move(release);
}

Task<void> AppRun::releaseKeepAwake()
{
    try {
        auto release = deps_.keepAwake->release();
        co_await std::move(release);
    } catch (...) {
        ClientLog::instance().debug(QStringLiteral("Wakelock nicht freigegeben: ") +
                                    errorText(std::current_exception()));
    }
}

} // namespace orvento
