#pragma once

#include "core/async/observable.h"
#include "core/async/scheduler.h"
#include "core/async/subscription.h"
#include "core/config/config_store.h"
#include "core/discovery/zrk_discovery.h"
#include "core/printing/printer_output_io.h"
#include "domain/bon_store.h"
#include "domain/sync_coordinator.h"
#include "presentation/state/app_config_notifier.h"
#include "presentation/state/board_session.h"
#include "presentation/state/graphical_side_dish_cache.h"
#include "presentation/state/selection_flashes.h"
#include "presentation/state/session_services.h"
#include "presentation/state/update_notifier.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvento {

class BoardActions;
class UiStateNotifier;

// The program's version and build number.
struct PackageInfo {
    QString version;
    QString buildNumber;
};
PackageInfo currentPackageInfo();

// The one scope of the run: it owns the configuration state, the board
// session of the current configuration, the view state, the board actions
// and the values the views watch. A small hand-wired graph: each value below
// follows the ones it depends on through listeners.
class AppScope {
public:
    struct Deps {
        ConfigStore *configStore = nullptr;
        Scheduler *scheduler = &Scheduler::system();
        // Makes the session of a configuration; default BoardSession::create.
        std::function<std::shared_ptr<BoardSession>(const ClientConfig &)> makeSession;
        // The printing service and the printer channel of the run; owned by
        // the app's entry.
        PrinterAccess printers;
        // What the update notifier is made with (the check for a session,
        // the installer, the running build). Without a check the scope makes
        // no update checks; the app's root passes the real ones.
        UpdateNotifierDeps updates;
        // Where the setup screens take their peers from: the server search
        // (default createDiscovery) and the transport of a configuration
        // (default createTransport on the scope's scheduler).
        std::function<std::unique_ptr<ZrkDiscovery>()> makeDiscovery;
        std::function<std::unique_ptr<OrventoTransport>(const ClientConfig &)> makeTransport;
    };

    explicit AppScope(Deps deps);
    // Disposes the current session (not waited for) and cancels every timer.
    ~AppScope();
    // Disposes the current session and completes when it and every session
    // replaced before it have ended: releases answered, transports and their
    // network clients gone. The owner awaits it before it destroys the scope
    // and the application object ends.
    Task<void> shutdown();
    AppScope(const AppScope &) = delete;
    AppScope &operator=(const AppScope &) = delete;

    static constexpr Millis tickPeriod{550};

    ConfigStore &configStore() { return *deps_.configStore; }
    // The scheduler the scope's timers run on.
    Scheduler &scheduler() const { return *deps_.scheduler; }
    const PrinterAccess &printers() const { return deps_.printers; }
    // A new server search and a new transport for the setup screens.
    std::unique_ptr<ZrkDiscovery> makeDiscovery() const;
    std::unique_ptr<OrventoTransport> makeTransport(const ClientConfig &config) const;
    AppConfigNotifier &appConfig() { return appConfig_; }
    // The current session, or none while no configuration is loaded.
    Observable<std::shared_ptr<BoardSession>> &session() { return session_; }
    // The last board the current coordinator published; the empty board
    // without a session. A BoardData shares its bons with the store: holding
    // it is cheap and keeps what it shows unchanged.
    Observable<BoardData> &board() { return board_; }
    Observable<SyncStatus> &syncStatus() { return syncStatus_; }
    // The print worker's status; none until the worker first published one,
    // and for ever none without a session. The first read makes the worker.
    Observable<std::optional<PrintWorkerStatus>> &printStatus();
    UiStateNotifier &uiState() { return *uiState_; }
    BoardActions &actions() { return *actions_; }
    SelectionFlashes &flashes() { return flashes_; }
    // The side-dish pictures of the current session's lines.
    GraphicalSideDishCache &sideDishPictures() { return *sideDishPictures_; }
    // The current local time every 550 ms, from one period after the first read.
    Observable<std::optional<DateTime>> &tick();
    const PackageInfo &packageInfo() const { return packageInfo_; }
    // The pending client update of the current session, or none.
    Observable<std::optional<ClientUpdate>> &updateInfo() { return updates_->value(); }
    // The notifier behind updateInfo (retry, cancel). Rebuilt with every
    // session, never disposed before the scope.
    UpdateNotifier &updates() { return *updates_; }

    // The empty board shown while there is no session.
    static BoardData emptyBoard();

private:
    void onConfigState(const AppConfigState &state);
    void followSession(const std::shared_ptr<BoardSession> &session);
    void followPrintStatus(const std::shared_ptr<BoardSession> &session);
    // Starts the disposal of a session and keeps its end for shutdown().
    void retire(const std::shared_ptr<BoardSession> &session);

    Deps deps_;
    AppConfigNotifier appConfig_;
    Observable<std::shared_ptr<BoardSession>> session_;
    Observable<BoardData> board_;
    Observable<SyncStatus> syncStatus_;
    Observable<std::optional<PrintWorkerStatus>> printStatus_;
    Observable<std::optional<DateTime>> tick_;
    SelectionFlashes flashes_;
    std::unique_ptr<GraphicalSideDishCache> sideDishPictures_;
    std::unique_ptr<UiStateNotifier> uiState_;
    std::unique_ptr<BoardActions> actions_;
    PackageInfo packageInfo_;
    std::unique_ptr<UpdateNotifier> updates_;

    bool printStatusRead_ = false;
    Timer tickTimer_;
    Subscription configSubscription_;
    Subscription boardSubscription_;
    Subscription statusSubscription_;
    Subscription printSubscription_;
    // Completes when the coordinator of the session before the current one
    // has stopped; the next session's first connect waits for it.
    Future<void> previousStopped_;
    // The ends of the disposals still running.
    std::vector<Future<void>> retiring_;
    std::optional<ClientConfig> lastConfig_;
};

} // namespace orvento
