#pragma once

#include "core/async/completer.h"
#include "core/async/scheduler.h"
#include "core/async/subscription.h"
#include "core/config/client_config.h"
#include "data/api/orvento_api.h"
#include "data/transport/orvento_transport.h"
#include "domain/bon_signals.h"
#include "domain/bon_store.h"
#include "domain/command_service.h"
#include "domain/sync_coordinator.h"
#include "presentation/state/session_services.h"

#include <functional>
#include <memory>

namespace orvento {

// How a session makes the parts that are not its own business. Every member
// has a default for the running program; tests replace what they fake.
struct BoardSessionDeps {
    Scheduler *scheduler = &Scheduler::system();
    RandomSource random = systemRandom();
    // Default: createTransport(config).
    std::function<std::unique_ptr<OrventoTransport>(const ClientConfig &)> makeTransport;
    // Default: a worker that prints nothing (see IdlePrintWorker).
    std::function<std::unique_ptr<PrintWorker>(OrventoApi &, const ClientConfig &)> makePrintWorker;
    // Default: a player that plays nothing (see SilentSoundPlayer).
    std::function<std::unique_ptr<SoundPlayer>(OrventoApi &)> makeSoundPlayer;
};

// Everything that belongs to one loaded configuration: the transport, the
// API facade over it, the bon store, the sync coordinator, the command
// service, the sound player, the signal detector and (made at first use) the
// print worker. Only the scope that made it disposes it.
class BoardSession : public std::enable_shared_from_this<BoardSession> {
public:
    // Makes every part in order; nothing is started and no connection made.
    static std::shared_ptr<BoardSession> create(ClientConfig config, BoardSessionDeps deps = {});
    ~BoardSession();
    BoardSession(const BoardSession &) = delete;
    BoardSession &operator=(const BoardSession &) = delete;

    const ClientConfig &config() const { return config_; }
    // Whether a session for next talks to the same server (host, or cloud
    // topic prefix) and workstation: only then must it wait for this one's
    // release, which would otherwise end what it begins.
    bool sharesServerWith(const ClientConfig &next) const;
    OrventoTransport &transport() { return *transport_; }
    OrventoApi &api() { return *api_; }
    BonStore &store() { return *store_; }
    SyncCoordinator &coordinator() { return *coordinator_; }
    CommandService &commands() { return *commands_; }
    SoundPlayer &sound() { return *sound_; }
    // The signal detector ("signals" is a Qt keyword).
    BonSignals &bonSignals() { return signals_; }
    // The print worker, made on first use.
    PrintWorker &printing();
    bool hasPrintWorker() const { return static_cast<bool>(printing_); }

    // Listens to the coordinator's events, waits until previousReleased has
    // completed (the previous session of the same scope has stopped its
    // coordinator, so its release cannot unregister this one), starts the
    // coordinator and waits for its first connection attempt, then starts
    // the print worker. A session disposed meanwhile starts nothing more.
    Task<void> start(Future<void> previousReleased = {});

    // Print worker, event subscription, coordinator (with its release and
    // the transport's stop), sound player, each awaited. A second call joins
    // the first.
    Task<void> dispose();
    // Completes once the coordinator of this session has stopped during
    // dispose (or at once if the session was never started and is disposed).
    Future<void> coordinatorStopped() const { return coordinatorStopped_->future(); }
    bool isDisposed() const { return disposing_; }

private:
    BoardSession(ClientConfig config, BoardSessionDeps deps);
    void onSyncEvent(const SyncEvent &event);
    Task<void> runDispose();

    ClientConfig config_;
    BoardSessionDeps deps_;
    std::unique_ptr<OrventoTransport> transport_;
    std::unique_ptr<OrventoApi> api_;
    std::unique_ptr<BonStore> store_;
    std::unique_ptr<SyncCoordinator> coordinator_;
    std::unique_ptr<CommandService> commands_;
    std::unique_ptr<SoundPlayer> sound_;
    BonSignals signals_;
    std::unique_ptr<PrintWorker> printing_;
    Subscription eventSubscription_;
    bool disposing_ = false;
    std::shared_ptr<Completer<void>> coordinatorStopped_ = std::make_shared<Completer<void>>();
    Future<void> disposeDone_;
};

// Until the display plays sounds, a session's player stays silent.
class SilentSoundPlayer final : public SoundPlayer {
public:
    Task<void> playNewBon(const Presentation &) override { co_return; }
    Task<void> playCancellation(const Presentation &) override { co_return; }
    bool unlock() override { return true; }
    Task<void> dispose() override { co_return; }
};

} // namespace orvento
