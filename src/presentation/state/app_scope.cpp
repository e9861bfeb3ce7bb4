/*
 * Keeps the current board session in step with the saved configuration and mirrors its board, sync
 * status and print status in observables that outlast it. A configuration change runs through
 * onConfigState(), which makes the new session, retires the old one, moves the subscriptions over
 * and then starts the new one. The ends of retired sessions are collected so that shutdown() can
 * wait for them. Factories given in the deps take precedence over the program's own.
 */
#include "presentation/state/app_scope.h"

#include "core/diagnostics/client_log.h"
#include "core/printing/print_worker.h"
#include "data/transport/transport_factory.h"
#include "presentation/state/board_actions.h"
#include "presentation/state/ui_state.h"

#include <QGuiApplication>

#ifndef ORVENTO_VERSION
// Fallbacks for a build that does not define the macro; each has its own guard, so a build may set
// just one of the two.
#define ORVENTO_VERSION "0.0.0"
#endif
#ifndef ORVENTO_BUILD_NUMBER
#define ORVENTO_BUILD_NUMBER "0"
#endif

namespace orvento {

PackageInfo currentPackageInfo()
{
    return PackageInfo{QStringLiteral(ORVENTO_VERSION), QStringLiteral(ORVENTO_BUILD_NUMBER)};
}

BoardData AppScope::emptyBoard() { return BonStore().data(); }

AppScope::AppScope(Deps deps)
    : deps_(std::move(deps)), appConfig_(*deps_.configStore), board_(emptyBoard()),
      syncStatus_(SyncStatus::initial()), flashes_(*deps_.scheduler), packageInfo_(currentPackageInfo())
{
    if (!deps_.makeSession) {
        Scheduler *scheduler = deps_.scheduler;
        // With the run's printers, every session prints kitchen receipts,
        // its bindings and receipts in the installation's preferences.
        PrintWorkerFactory makePrintWorker;
        // Both parts are needed; otherwise the factory stays empty and is passed to the sessions
        // that way.
        if (deps_.printers.service && deps_.printers.channel) {
            makePrintWorker =
                makeServerPrintWorkerFactory(deps_.configStore->preferences(), deps_.printers, *scheduler);
        }
        // Captures the scheduler pointer and the factory by value, not the scope. The scheduler
        // must outlive the sessions made here.
        deps_.makeSession = [scheduler, makePrintWorker](const ClientConfig &config) {
            BoardSessionDeps sessionDeps;
            sessionDeps.scheduler = scheduler;
            sessionDeps.makePrintWorker = makePrintWorker;
            return BoardSession::create(config, std::move(sessionDeps));
        };
    }
    double ratio = 1.0;
    // The cast gives null under a plain QCoreApplication, and the ratio then stays 1.0.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        ratio = gui->devicePixelRatio();
    }
    sideDishPictures_ = std::make_unique<GraphicalSideDishCache>(session_, ratio);
    uiState_ = std::make_unique<UiStateNotifier>(*deps_.configStore,
                                                 [this]() { return board_.get().presentation(); });
    actions_ = std::make_unique<BoardActions>(*this);
    const std::int64_t runningBuild =
        deps_.updates.runningBuild.value_or(buildNumberOf(packageInfo_.buildNumber));
    updates_ = std::make_unique<UpdateNotifier>(session_, deps_.updates, runningBuild, *deps_.scheduler);
    // Comes after the other members are made, because onConfigState() uses uiState_ and may open a
    // session. The direct call below handles the state that is already there.
    configSubscription_ = appConfig_.observable().listen([this](const AppConfigState &state) { onConfigState(state); });
    onConfigState(appConfig_.state());
}

std::unique_ptr<ZrkDiscovery> AppScope::makeDiscovery() const
{
    return deps_.makeDiscovery ? deps_.makeDiscovery() : createDiscovery();
}

std::unique_ptr<OrventoTransport> AppScope::makeTransport(const ClientConfig &config) const
{
    return deps_.makeTransport ? deps_.makeTransport(config) : createTransport(config, *deps_.scheduler);
}

AppScope::~AppScope()
{
    // The update notifier and the subscriptions go first, so nothing the session publishes while
    // it ends reaches this object. A destructor cannot wait, so the disposal is only spawned; an
    // owner that needs its end awaits shutdown() beforehand.
    updates_.reset();
    configSubscription_.cancel();
    boardSubscription_.cancel();
    statusSubscription_.cancel();
    printSubscription_.cancel();
    if (auto old = session_.get()) {
        spawn(old->dispose(), QStringLiteral("Sitzung beenden"));
    }
}

void AppScope::onConfigState(const AppConfigState &state)
{
    // The view state follows every configuration that is loaded or saved;
    // clearing keeps it.
    uiState_->onConfigChanged(lastConfig_ ? &*lastConfig_ : nullptr, state.config() ? &*state.config() : nullptr);
    // While loading, the last configuration is kept for the next comparison. A cleared
    // configuration or a failed load resets it to none.
    if (state.config() || !state.isLoading()) {
        lastConfig_ = state.config();
    }

    std::shared_ptr<BoardSession> next;
    if (state.config()) {
        // Made before the old session is retired: if this throws, the current session stays in
        // place.
        next = deps_.makeSession(*state.config());
    }
    if (auto old = session_.get()) {
        // A session for another server or workstation starts at once.
        previousStopped_ = next && old->sharesServerWith(next->config()) ? old->coordinatorStopped() : Future<void>();
        retire(old);
    }
    // Board and status are switched before session_ changes, so listeners of session_ already find
    // the new session's values. The start comes last, when the subscriptions are in place.
    followSession(next);
    session_.set(next);
    if (next) {
        spawn(next->start(previousStopped_), QStringLiteral("Sitzung starten"));
    }
}

void AppScope::retire(const std::shared_ptr<BoardSession> &session)
{
    // Drops the ends that are already reached, so the list does not grow with each change of
    // configuration.
    std::erase_if(retiring_, [](const Future<void> &end) { return end.isDone(); });
    auto end = std::make_shared<Completer<void>>();
    retiring_.push_back(end->future());
    completeFrom(session->dispose(), end);
}

Task<void> AppScope::shutdown()
{
    if (auto current = session_.get()) {
        retire(current);
    }
    // Nothing of the scope is touched after the first wait: the owner may
    // drop it meanwhile.
    const std::vector<Future<void>> ends = retiring_;
    for (const Future<void> &end : ends) {
        try {
            // Each wait has its own try block: a failed disposal is logged and the loop goes on to
            // the next.
            co_await end;
        } catch (...) {
            ClientLog::instance().warn(QStringLiteral("Sitzung konnte nicht beendet werden: ") +
                                       errorText(std::current_exception()));
        }
    }
}

void AppScope::followSession(const std::shared_ptr<BoardSession> &session)
{
    // Cancelled before anything is reset, so a late publish of the old session cannot overwrite
    // the new values.
    boardSubscription_.cancel();
    statusSubscription_.cancel();
    printSubscription_.cancel();
    // The old worker's status no longer applies; the value stays empty until a followed session
    // reports one.
    printStatus_.set(std::nullopt);
    if (!session) {
        board_.set(emptyBoard());
        syncStatus_.set(SyncStatus::initial());
        return;
    }
    // Every board the coordinator publishes reaches the listeners, also one
    // equal to the last (a republish after a local edit that changed
    // nothing); the board itself is shared, never copied.
    boardSubscription_ = session->coordinator().data().listen([this](const BoardData &data) {
        if (data == board_.get()) {
            board_.notify();
        } else {
            board_.set(data);
        }
    });
    statusSubscription_ =
        session->coordinator().status().listen([this](const SyncStatus &status) { syncStatus_.set(status); });
    // Taken over at once, so listeners do not keep the former session's board until the new
    // coordinator publishes.
    board_.set(session->coordinator().currentData());
    syncStatus_.set(session->coordinator().currentStatus());
    if (printStatusRead_) {
        followPrintStatus(session);
    }
}

Observable<std::optional<PrintWorkerStatus>> &AppScope::printStatus()
{
    // Print states are followed only from the first call on. After that the flag makes
    // followSession() attach to each new session as well.
    if (!printStatusRead_) {
        printStatusRead_ = true;
        followPrintStatus(session_.get());
    }
    return printStatus_;
}

void AppScope::followPrintStatus(const std::shared_ptr<BoardSession> &session)
{
    printSubscription_.cancel();
    if (!session) {
        return;
    }
    printSubscription_ = session->printing().states().listen(
        [this](const PrintWorkerStatus &status) { printStatus_.set(status); });
}

Observable<std::optional<DateTime>> &AppScope::tick()
{
    // The first call starts the one timer that later callers share. It sets no time itself; the
    // first value comes when a tickPeriod has passed.
    if (!tickTimer_.isActive()) {
        Scheduler *scheduler = deps_.scheduler;
        tickTimer_ = scheduler->periodic(tickPeriod, [this, scheduler]() { tick_.set(scheduler->now()); });
    }
    return tick_;
}

} // namespace orvento
