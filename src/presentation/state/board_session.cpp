/*
 * Builds the parts of one configuration's session, wires them together, and runs their start and
 * their end in a fixed order. Commands reach the coordinator through callbacks set up in the
 * constructor, and the coordinator's events come back through onSyncEvent to trigger sounds.
 * start() may have to wait for the previous session, and dispose() may arrive during that wait, so
 * the two coordinate through disposing_. The end of the coordinator is reported separately from
 * the end of the whole session, so a successor need not wait for the sound player.
 */
#include "presentation/state/board_session.h"

#include "core/diagnostics/client_log.h"
#include "data/transport/transport_factory.h"

namespace orvento {

std::shared_ptr<BoardSession> BoardSession::create(ClientConfig config, BoardSessionDeps deps)
{
    return std::shared_ptr<BoardSession>(new BoardSession(std::move(config), std::move(deps)));
}

// The order matters because later parts hold references to earlier ones. The callbacks given to
// the command service use raw pointers; commands_ is declared after the store, transport and
// coordinator and is therefore destroyed before them.
BoardSession::BoardSession(ClientConfig config, BoardSessionDeps deps) : config_(std::move(config)), deps_(std::move(deps))
{
    Scheduler &scheduler = *deps_.scheduler;
    transport_ = deps_.makeTransport ? deps_.makeTransport(config_) : createTransport(config_, scheduler);
    api_ = std::make_unique<OrventoApi>(*transport_, config_.workstationId());
    store_ = std::make_unique<BonStore>();
    coordinator_ = std::make_unique<SyncCoordinator>(*api_, *store_, *transport_, scheduler, deps_.random);

    CommandService::Settings settings;
    settings.workstationId = config_.workstationId();
    const bool cloud = config_.cloud().has_value();
    settings.maxTimeoutRetries = cloud ? 0 : 1;
    BonStore *store = store_.get();
    SyncCoordinator *coordinator = coordinator_.get();
    OrventoTransport *transport = transport_.get();
    // Only a cloud session gets this gate. It needs both conditions: a live phase with a transport
    // that is no longer connected keeps it shut.
    if (cloud) {
        settings.liveGate = [coordinator, transport]() {
            return coordinator->currentStatus().phase() == SyncPhase::live &&
                   transport->state() == TransportState::connected;
        };
    }
    // Asked at call time, so a command sees the cursor the store has then and not the one from
    // construction.
    settings.currentCursor = [store]() { return store->data().cursor(); };
    // The callback cannot wait, so the resync runs as a task of its own.
    settings.onResync = [coordinator](const QString &) { spawn(coordinator->resync(true), QStringLiteral("Resync")); };
    commands_ = std::make_unique<CommandService>(*api_, std::move(settings));

    sound_ = deps_.makeSoundPlayer ? deps_.makeSoundPlayer(*api_) : std::make_unique<SilentSoundPlayer>();
}

// Destruction alone does not run the orderly shutdown; dispose() has to be called for that.
BoardSession::~BoardSession() = default;

PrintWorker &BoardSession::printing()
{
    if (!printing_) {
        printing_ = deps_.makePrintWorker ? deps_.makePrintWorker(*api_, config_) : std::make_unique<IdlePrintWorker>();
    }
    return *printing_;
}

void BoardSession::onSyncEvent(const SyncEvent &event)
{
    if (const auto *snapshot = std::get_if<SnapshotLoadedEvent>(&event)) {
        // A snapshot only sets the new baseline and makes no sound, so loading a board with twelve
        // bons stays silent.
        signals_.replaceSnapshot(snapshot->bons());
        return;
    }
    const auto &applied = std::get<DeltaAppliedEvent>(event);
    const BonSignal signal = signals_.apply(applied.batch());
    if (signal == BonSignal::none) {
        return;
    }
    const Presentation presentation = store_->data().presentation();
    // The sound is not waited for; the player logs its own failures.
    auto play = [](std::shared_ptr<BoardSession> self, Presentation p, BonSignal s) -> Task<void> {
        if (s == BonSignal::cancellation) {
            co_await self->sound_->playCancellation(p);
        } else {
            co_await self->sound_->playNewBon(p);
        }
    };
    // The lambda captures nothing, since captures would die with the lambda object while the
    // coroutine still runs. Its parameters live in the coroutine's frame, and the shared pointer
    // among them keeps the session alive until the sound has ended.
    spawn(play(shared_from_this(), presentation, signal), QStringLiteral("Signalton"));
}

bool BoardSession::sharesServerWith(const ClientConfig &next) const
{
    if (config_.workstationId() != next.workstationId()) {
        return false;
    }
    // A cloud and a direct configuration never share a server. Two direct ones are compared by
    // host alone, without case: "KITCHEN" and "kitchen" match, and a differing port does not
    // matter.
    if (config_.cloud() || next.cloud()) {
        return config_.cloud() && next.cloud() && config_.cloud()->topicPrefix() == next.cloud()->topicPrefix();
    }
    return config_.endpoint().host().compare(next.endpoint().host(), Qt::CaseInsensitive) == 0;
}

Task<void> BoardSession::start(Future<void> previousReleased)
{
    auto self = shared_from_this();
    // The session owns this subscription, so a strong pointer in the listener would form a cycle
    // and keep the session alive. Listening begins before the coordinator starts so that its first
    // events are not missed.
    std::weak_ptr<BoardSession> weak = self;
    eventSubscription_ = coordinator_->events().listen([weak](const SyncEvent &event) {
        if (auto s = weak.lock()) {
            s->onSyncEvent(event);
        }
    });
    if (previousReleased.isValid() && !previousReleased.isDone()) {
        coordinator_->showConnecting();
        try {
            co_await previousReleased;
        } catch (...) {
            // The previous session's trouble is not this one's.
        }
    }
    // Checked after each wait, because dispose() can run while this coroutine is suspended.
    if (disposing_) {
        co_return;
    }
    co_await coordinator_->start();
    if (disposing_) {
        co_return;
    }
    printing().start();
}

Task<void> BoardSession::dispose()
{
    // A valid future marks a disposal already begun; later callers wait for the same end instead
    // of running the steps twice.
    if (!disposeDone_.isValid()) {
        disposing_ = true;
        auto done = std::make_shared<Completer<void>>();
        disposeDone_ = done->future();
        completeFrom(runDispose(), done);
    }
    co_await disposeDone_;
}

Task<void> BoardSession::runDispose()
{
    auto self = shared_from_this();
    // Each step catches its own failure, so a print worker that cannot stop does not keep the
    // coordinator from being disposed.
    try {
        co_await printing().dispose();
    } catch (...) {
        ClientLog::instance().warn(QStringLiteral("Druckdienst konnte nicht beendet werden: ") +
                                   errorText(std::current_exception()));
    }
    eventSubscription_.cancel();
    try {
        co_await coordinator_->dispose();
    } catch (...) {
        ClientLog::instance().warn(QStringLiteral("Synchronisation konnte nicht beendet werden: ") +
                                   errorText(std::current_exception()));
    }
    // Completed even when the coordinator's disposal failed; otherwise a session waiting on this
    // future would never start.
    coordinatorStopped_->complete();
    try {
        co_await sound_->dispose();
    } catch (...) {
        ClientLog::instance().warn(QStringLiteral("Tonausgabe konnte nicht beendet werden: ") +
                                   errorText(std::current_exception()));
    }
}

} // namespace orvento
