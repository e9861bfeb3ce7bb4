/*
 * Keeps the board's store in step with the server and tells listeners about it through streams of
 * data, status and events. start() subscribes to the transport and connects; a resync then brings
 * the store up to date, either with the changes since its cursor or with a whole snapshot. After
 * that, batches pushed by the transport go through onDelta into the store, and a gap or failure
 * leads back to a resync or a delayed reconnect. Timers, subscriptions and coroutines share
 * running_, which stop() clears first, and the token alive_, which expires with the object. A
 * coroutine has to check that token after an await before it touches a member.
 */
#include "domain/sync_coordinator.h"

#include "core/diagnostics/client_log.h"
#include "core/errors.h"

#include <algorithm>
#include <cmath>

namespace orvento {

namespace {

// The transport name on which cloud behaviour hangs: interaction needs a live status, support is
// verified before a snapshot, the heartbeat also fetches changes, and a lost connection schedules
// its own reconnect.
const QString kCloud = QStringLiteral("mqtt-cloud");
const QString kBackendInactiveMessage = QStringLiteral("Orvento-Backend nicht aktiv (ORVENTO-NEU=1 in param.ini)");
const QString kReleaseRequired = QStringLiteral(
    "Arbeitsstation konnte vor dem Update nicht abgemeldet werden. Verbindung prüfen und erneut versuchen.");

bool isWorkstationInUse(const ApiException &e)
{
    // Either sign is enough, the HTTP status 423 or the error code, so an answer that carries just
    // one of them still sets the flag in the status.
    return e.statusCode() == 423 || e.code() == QStringLiteral("workstation_in_use");
}

QString currentSequenceText(const BonStore &store)
{
    // For status messages only. Without a cursor the text reads 0, which does not mean that a
    // position 0 was reached.
    return store.cursor() ? QString::number(store.cursor()->sequence()) : QStringLiteral("0");
}

// A snapshot that names no stream, or a negative position in it, cannot be
// continued by any batch; taking it would only empty the board.
void checkSnapshot(const Snapshot &snapshot)
{
    // runResync calls this before replaceWith, so a refused snapshot leaves the store and its
    // cursor as they were. The exception ends the pass, and handlePassFailure shows it as degraded
    // and schedules a retry.
    if (snapshot.streamId().trimmed().isEmpty()) {
        throw FormatError(QStringLiteral("Snapshot ohne Stream-Kennung erhalten"));
    }
    if (snapshot.sequence() < 0) {
        throw FormatError(QStringLiteral("Snapshot mit ungültiger Sequenz ") + QString::number(snapshot.sequence()));
    }
}

} // namespace

QString syncPhaseName(SyncPhase phase)
{
    switch (phase) {
    case SyncPhase::disconnected:
        return QStringLiteral("disconnected");
    case SyncPhase::connecting:
        return QStringLiteral("connecting");
    case SyncPhase::syncing:
        return QStringLiteral("syncing");
    case SyncPhase::live:
        return QStringLiteral("live");
    case SyncPhase::degraded:
        return QStringLiteral("degraded");
    case SyncPhase::backendInactive:
        return QStringLiteral("backendInactive");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new phase lacks its name.
    return {};
}

SyncStatus::SyncStatus(SyncPhase phase, QString message, std::optional<std::int64_t> sequence,
                       std::optional<QString> streamId, std::optional<DateTime> lastMessageAt,
                       std::optional<DateTime> disconnectedSince, QString transportName, bool workstationInUse,
                       bool requireLiveForInteraction)
    : phase_(phase), message_(std::move(message)), sequence_(sequence), streamId_(std::move(streamId)),
      lastMessageAt_(std::move(lastMessageAt)), disconnectedSince_(std::move(disconnectedSince)),
      transportName_(std::move(transportName)), workstationInUse_(workstationInUse),
      requireLiveForInteraction_(requireLiveForInteraction)
{
}

// The state before any connection. stopNow publishes it again at its end, which drops the
// sequence, the stream and an earlier error message.
SyncStatus SyncStatus::initial(QString transportName)
{
    return SyncStatus(SyncPhase::disconnected, QStringLiteral("Nicht verbunden"), std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, std::move(transportName), false, false);
}

// Fields left unset in the changes keep their value, so a set sequence or time can be replaced but
// not emptied this way. The stream id is carried over as it is; another one comes in only with a
// newly built status.
SyncStatus SyncStatus::copyWith(const Changes &c) const
{
    SyncStatus next = *this;
    if (c.phase) {
        next.phase_ = *c.phase;
    }
    if (c.message) {
        next.message_ = *c.message;
    }
    if (c.sequence) {
        next.sequence_ = c.sequence;
    }
    if (c.lastMessageAt) {
        next.lastMessageAt_ = c.lastMessageAt;
    }
    if (c.disconnectedSince) {
        next.disconnectedSince_ = c.disconnectedSince;
    }
    // Applied after disconnectedSince, so the clear flag wins when both are given.
    if (c.clearDisconnected) {
        next.disconnectedSince_.reset();
    }
    if (c.transportName) {
        next.transportName_ = *c.transportName;
    }
    if (c.workstationInUse) {
        next.workstationInUse_ = *c.workstationInUse;
    }
    if (c.requireLiveForInteraction) {
        next.requireLiveForInteraction_ = *c.requireLiveForInteraction;
    }
    return next;
}

// The random source may be empty; scheduleReconnect then uses 0.5, the middle of the range, which
// gives a delay without jitter.
SyncCoordinator::SyncCoordinator(OrventoApi &api, BonStore &store, OrventoTransport &transport, Scheduler &scheduler,
                                 RandomSource random)
    : api_(api), store_(store), transport_(transport), scheduler_(scheduler), random_(std::move(random))
{
}

SyncCoordinator::~SyncCoordinator()
{
    // Timers and subscriptions end with their members; work still waiting
    // sees the expired token and gives up.
    running_ = false;
    alive_.reset();
}

// Expects random between 0 and 1. The base doubles from 1000 ms per attempt and is capped at 10000
// ms, then moves by up to 20 percent either way. Attempt 2 with random 0.75 gives 4000 + 4000 *
// 0.2 * 0.5 = 4400 ms.
Millis SyncCoordinator::reconnectDelay(int attempt, double random)
{
    // Bounds the shift as well as the delay: the count grows without limit while the server is
    // away. Exponent 4 already gives 16000, which the cap cuts to 10000.
    const int exponent = std::clamp(attempt, 0, 4);
    const double base = std::min(1000.0 * static_cast<double>(1 << exponent), 10000.0);
    const double jitter = std::round(base * 0.2 * (2.0 * random - 1.0));
    return Millis(static_cast<Millis::rep>(std::max(base + jitter, 500.0)));
}

// After dispose() the controller is gone and callers get a default-constructed stream instead of a
// null access. status() and events() do the same.
Stream<BoardData> SyncCoordinator::data() const
{
    return dataController_ ? dataController_->stream() : Stream<BoardData>();
}

Stream<SyncStatus> SyncCoordinator::status() const
{
    return statusController_ ? statusController_->stream() : Stream<SyncStatus>();
}

Stream<SyncEvent> SyncCoordinator::events() const
{
    return eventsController_ ? eventsController_->stream() : Stream<SyncEvent>();
}

QString SyncCoordinator::upperName() const { return transport_.name().toUpper(); }

// Every status goes out through here. requireLiveForInteraction is derived from the transport name
// each time, so the value a caller passes for it has no effect.
void SyncCoordinator::publish(SyncStatus status)
{
    // Stored even when there is no controller left to send it, because the timers and transport
    // handlers decide by the phase held here.
    currentStatus_ = status.copyWith({.requireLiveForInteraction = transport_.name() == kCloud});
    if (statusController_) {
        statusController_->add(currentStatus_);
    }
}

void SyncCoordinator::publishData()
{
    if (dataController_) {
        dataController_->add(store_.data());
    }
}

// For changes made to the store outside the sync: the data go out again while status and cursor
// stay untouched.
void SyncCoordinator::publishLocalChange() { publishData(); }

void SyncCoordinator::emitEvent(SyncEvent event)
{
    if (eventsController_) {
        eventsController_->add(std::move(event));
    }
}

// Built on the current status, so sequence, stream and times survive while the backend is reported
// as inactive.
SyncStatus SyncCoordinator::backendInactiveStatus() const
{
    return currentStatus_.copyWith({.phase = SyncPhase::backendInactive, .message = kBackendInactiveMessage});
}

// Must follow whatever moves the store's cursor, a finished pass or an applied batch; otherwise
// the transport would go on from an older position than the store. Without a cursor it is told no
// stream and 0.
void SyncCoordinator::tellTransportCursor()
{
    if (const auto &cursor = store_.cursor()) {
        transport_.updateCursor(cursor->streamId(), cursor->sequence());
    } else {
        transport_.updateCursor(std::nullopt, 0);
    }
}

// Builds a new status instead of copying the current one, so sequence, last message time and
// disconnectedSince of an earlier session do not show through.
void SyncCoordinator::showConnecting()
{
    publish(SyncStatus(SyncPhase::connecting, QStringLiteral("Verbinde mit ") + upperName() + QStringLiteral(" ..."),
                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, transport_.name(), false, false));
}

Task<void> SyncCoordinator::start()
{
    // A second start while running would double subscriptions and timers; after dispose() there is
    // nobody left to publish to.
    if (running_ || disposed_) {
        co_return;
    }
    // Taken before the first await. The coroutine may resume after the destructor has run, and
    // this local copy is then the only thing it may still look at.
    std::weak_ptr<int> alive = alive_;
    running_ = true;
    // A new session has to be released again when it stops, even if the previous one already was.
    released_ = false;
    showConnecting();
    // Subscribed before connecting, so that batches and state changes arriving while the first
    // snapshot loads are noticed.
    deltaSubscription_ = transport_.deltas().listen([this](const DeltaEvent &event) { onDelta(event); });
    stateSubscription_ = transport_.stateChanges().listen([this](TransportState state) { onTransportState(state); });
    watchdogTimer_ = scheduler_.periodic(watchdogPeriod, [this]() { onWatchdog(); });
    fullResyncTimer_ = scheduler_.periodic(fullResyncPeriod, [this]() { spawn(resync(true), QStringLiteral("Resync")); });

    co_await connect();
    if (alive.expired()) {
        co_return;
    }
    // stop() may have run during the connect and found no heartbeat timer to cancel, so none may
    // be started now. A failed connect does not prevent the timer; its ticks do nothing until the
    // status is live.
    if (running_) {
        heartbeatTimer_ = scheduler_.periodic(heartbeatPeriod, [this]() { onHeartbeatTick(); });
    }
}

Task<void> SyncCoordinator::connect()
{
    // One connect at a time. The flag also tells onTransportState to leave the resync and the
    // cloud reconnect to the connect under way.
    if (!running_ || connecting_) {
        co_return;
    }
    std::weak_ptr<int> alive = alive_;
    connecting_ = true;
    std::exception_ptr failure;
    bool stopAgain = false;
    try {
        co_await transport_.start();
        if (alive.expired()) {
            co_return;
        }
        if (!running_) {
            // The coordinator was stopped while the transport was still starting. Its start may
            // have finished after that stop, so it is stopped once more below.
            stopAgain = true;
        } else {
            // The attempt count is reset by a resync that succeeds, not by
            // the transport's start: HTTP and local MQTT start at once even
            // while the server is away, and the delay must still grow.
            co_await resync(true);
        }
    } catch (...) {
        // Only kept here. The alive check has to come before any member is used, and co_await is
        // not allowed inside a handler.
        failure = std::current_exception();
    }
    if (alive.expired()) {
        co_return;
    }
    if (stopAgain) {
        try {
            co_await transport_.stop();
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) {
            co_return;
        }
    }
    // resync() does not throw, so a failure here comes from the transport's start or stop. After a
    // stop it has no effect, as scheduleReconnect returns when not running.
    if (failure) {
        handleConnectFailure(failure);
    }
    connecting_ = false;
}

// Rethrows the stored exception to sort it by type. Timeouts and other errors show as disconnected
// with their text, while an inactive backend keeps its own phase.
void SyncCoordinator::handleConnectFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutError &e) {
        scheduleReconnect(e.message());
    } catch (const ApiException &e) {
        if (e.isBackendInactive()) {
            if (running_) {
                publish(backendInactiveStatus());
            }
            // Quiet, since a loud reconnect would at once replace the backendInactive status with
            // disconnected.
            scheduleReconnect(std::nullopt, true);
        } else {
            scheduleReconnect(e.message());
        }
    } catch (...) {
        scheduleReconnect(errorText(std::current_exception()));
    }
}

// Plans the next attempt and counts it, so each call lengthens the following delay until a resync
// succeeds. With quiet set, the status the caller has published stays in place.
void SyncCoordinator::scheduleReconnect(std::optional<QString> reason, bool quiet)
{
    if (!running_) {
        return;
    }
    const int attempt = reconnectAttempt_;
    reconnectAttempt_ = attempt + 1;
    const Millis delay = reconnectDelay(attempt, random_ ? random_() : 0.5);
    if (!quiet) {
        // disconnectedSince keeps the time of the first failure. With failures at 10:00 and 10:05,
        // the status still says 10:00.
        publish(currentStatus_.copyWith({.phase = SyncPhase::disconnected,
                                         .message = reason.value_or(QString()),
                                         .disconnectedSince = currentStatus_.disconnectedSince().value_or(scheduler_.now())}));
    }
    ClientLog::instance().warn(QStringLiteral("Reconnect in ") + QString::number(delay.count()) + QStringLiteral(" ms: ") +
                               (reason ? *reason : QStringLiteral("Backend inaktiv")));
    // At most one retry is pending: a new failure replaces the planned one instead of adding a
    // second.
    reconnectTimer_.cancel();
    reconnectTimer_ = scheduler_.singleShot(delay, [this]() { onReconnectTimer(); });
}

void SyncCoordinator::onReconnectTimer()
{
    if (!running_) {
        return;
    }
    // With the transport up, only the data are missing and a full load is enough. Otherwise the
    // transport is started again, and connect() does the full load itself.
    if (transport_.state() == TransportState::connected) {
        spawn(resync(true), QStringLiteral("Resync"));
    } else {
        spawn(connect(), QStringLiteral("Verbindungsaufbau"));
    }
}

// Callers can await this or spawn it without handling errors. The work runs through resyncFlight_,
// whose running state also makes onDelta hold batches back.
Task<void> SyncCoordinator::resync(bool full)
{
    if (!running_) {
        co_return;
    }
    if (full) {
        // Set before the run is requested, so that a run already under way sees the demand after
        // its current pass and loads once more.
        fullResyncPending_ = true;
    }
    auto future = resyncFlight_.run([this]() { return runResync(); });
    try {
        co_await future;
    } catch (...) {
        // A resync never fails towards its callers; the run reports itself.
    }
}

// Works in passes until the store has caught up. Each pass asks for the changes since the cursor
// or loads a snapshot, publishes the result, then checks whether batches came in meanwhile. A
// failure ends the run and leaves the next try to the reconnect timer.
Task<void> SyncCoordinator::runResync()
{
    std::weak_ptr<int> alive = alive_;
    bool loadedSnapshot = false;
    while (running_) {
        // Without a cursor there is no position to ask changes from, so only a snapshot will do.
        bool full = fullResyncPending_ || !store_.cursor();
        // Cleared before the first await of the pass. A demand that arrives during the requests
        // sets it again and is found at the end of the pass.
        fullResyncPending_ = false;
        // The counter is not reset between runs; comparing it with this value tells whether a
        // batch arrived during this very pass.
        const auto countAtStart = bufferedBatchCount_;
        publish(currentStatus_.copyWith(
            {.phase = SyncPhase::syncing,
             .message = full ? QStringLiteral("Lade Snapshot ...")
                             : QStringLiteral("Sequenzluecke erkannt · lade Aenderungen")}));

        std::exception_ptr failure;
        try {
            if (!full) {
                // A copy, because the answer is checked against the position that was asked for,
                // after an await.
                const Cursor cursor = *store_.cursor();
                std::optional<DeltaBatch> answer;
                try {
                    answer = co_await api_.getChanges(cursor.streamId(), cursor.sequence());
                } catch (const ApiException &e) {
                    // Status 409 leaves the answer empty, which turns this pass into a full load.
                    // Other errors fail the pass.
                    if (e.statusCode() != 409) {
                        throw;
                    }
                }
                if (alive.expired() || !running_) {
                    co_return;
                }
                if (!answer) {
                    // No change list can be had for this cursor; the snapshot below replaces it
                    // within the same pass.
                    full = true;
                } else if (answer->streamId() != cursor.streamId() || answer->fromSequence() != cursor.sequence()) {
                    full = true;
                } else {
                    // Shared, since the event carries the same batch on to listeners after this
                    // pass has ended.
                    auto batch = std::make_shared<const DeltaBatch>(std::move(*answer));
                    const ApplyResult result = store_.apply(*batch);
                    switch (result.outcome()) {
                    case ApplyOutcome::applied:
                        emitEvent(DeltaAppliedEvent(batch, result.changedBonIds()));
                        break;
                    // The changes were not taken, but an overview that came along is still used.
                    case ApplyOutcome::ignored:
                        if (batch->overview()) {
                            store_.updateOverview(*batch->overview());
                        }
                        break;
                    case ApplyOutcome::resyncRequired:
                        full = true;
                        break;
                    }
                }
            }
            // Not an else branch: the attempt with changes above may have found that a snapshot is
            // needed after all.
            if (full) {
                if (transport_.name() == kCloud) {
                    // Comes before the snapshot request, so that a failed check leaves the store
                    // as it is.
                    co_await api_.verifyCloudSupport();
                    if (alive.expired() || !running_) {
                        co_return;
                    }
                }
                Snapshot snapshot = co_await api_.getSnapshot();
                if (alive.expired() || !running_) {
                    co_return;
                }
                checkSnapshot(snapshot);
                store_.replaceWith(snapshot);
                emitEvent(SnapshotLoadedEvent(snapshot.bons()));
                loadedSnapshot = true;
            }
        } catch (...) {
            // Held until the alive check below is done; handling it here could touch a coordinator
            // that no longer exists.
            failure = std::current_exception();
        }
        if (alive.expired()) {
            co_return;
        }
        if (failure) {
            if (running_) {
                handlePassFailure(failure);
            }
            co_return;
        }

        // Done after each pass and not just at the end, so the board shows what was loaded even if
        // another pass follows.
        tellTransportCursor();
        publishData();

        // Batches that arrived during the pass were not applied: fetch them.
        const auto &cursor = store_.cursor();
        const bool nothingBuffered = bufferedBatchCount_ == countAtStart;
        // Sequences can be compared only within one stream, so the buffered position counts only
        // if it belongs to the store's stream.
        const bool sameStream = cursor && bufferedStreamId_ && *bufferedStreamId_ == cursor->streamId();
        // Caught up if nothing arrived or the pass already covers it. With the cursor at 120, a
        // batch up to 118 needs nothing more, while one up to 123 starts another pass that asks
        // for the changes after 120.
        if (nothingBuffered || (sameStream && bufferedToSequence_ <= cursor->sequence())) {
            // A full load demanded during the pass still has to be done, even when no batch is
            // outstanding.
            if (!fullResyncPending_) {
                break;
            }
        } else if (!sameStream) {
            // The batch belongs to another stream, so changes after the present cursor cannot
            // bring it in; the next pass loads a snapshot.
            fullResyncPending_ = true;
        }
    }
    if (alive.expired() || !running_) {
        co_return;
    }

    // Placed after the passes because a new snapshot may bring another presentation, which decides
    // whether the overview is polled.
    configureOverviewPolling();
    const auto &cursor = store_.cursor();
    const QString sequence = currentSequenceText(store_);
    // Built anew rather than copied, which clears disconnectedSince and the workstation flag left
    // by earlier failures.
    publish(SyncStatus(SyncPhase::live,
                       (loadedSnapshot ? QStringLiteral("Snapshot empfangen · Sequenz ")
                                       : QStringLiteral("Aktuell · Sequenz ")) +
                           sequence,
                       cursor ? std::optional<std::int64_t>(cursor->sequence()) : std::nullopt,
                       cursor ? std::optional<QString>(cursor->streamId()) : std::nullopt, scheduler_.now(),
                       std::nullopt, transport_.name(), false, false));
    reconnectAttempt_ = 0;
    // A retry planned by an earlier failure would load everything again for nothing.
    reconnectTimer_.cancel();
}

// Logs and shows why a pass failed and plans a retry. The degraded cases publish their own status
// and therefore reconnect quietly; a timeout leaves the status to scheduleReconnect and so ends up
// as disconnected.
void SyncCoordinator::handlePassFailure(std::exception_ptr failure)
{
    auto &log = ClientLog::instance();
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        if (e.isBackendInactive()) {
            publish(backendInactiveStatus());
            scheduleReconnect(std::nullopt, true);
        } else {
            log.error(QStringLiteral("Resync: ") + e.toString());
            // Sets the workstation flag both ways: an API error of another kind takes back a flag
            // set by an earlier one.
            publish(currentStatus_.copyWith({.phase = SyncPhase::degraded,
                                             .message = QStringLiteral("Fehler: ") + e.message(),
                                             .workstationInUse = isWorkstationInUse(e)}));
            scheduleReconnect(e.message(), true);
        }
    } catch (const TimeoutError &e) {
        log.warn(QStringLiteral("Resync: ") + e.message());
        scheduleReconnect(e.message());
    } catch (...) {
        const QString text = errorText(std::current_exception());
        log.error(QStringLiteral("Resync: ") + text);
        publish(currentStatus_.copyWith({.phase = SyncPhase::degraded, .message = QStringLiteral("Fehler: ") + text}));
        scheduleReconnect(text, true);
    }
}

void SyncCoordinator::onPollHealth(const PollHealthEvent &health)
{
    // A live board that cannot change any more is not shown as current.
    if (health.stale()) {
        // Other phases already tell that the board is not current and keep their own message.
        if (currentStatus_.phase() == SyncPhase::live) {
            pollsStale_ = true;
            publish(currentStatus_.copyWith({.phase = SyncPhase::degraded, .message = health.message()}));
        }
        return;
    }
    // Goes back to live only if stale polls caused the downgrade and the phase is still degraded.
    // The flag is cleared in either case, so an old downgrade cannot lift a later error.
    if (std::exchange(pollsStale_, false) && currentStatus_.phase() == SyncPhase::degraded) {
        publish(currentStatus_.copyWith({.phase = SyncPhase::live,
                                         .message = QStringLiteral("Aktuell · Sequenz ") + currentSequenceText(store_),
                                         .lastMessageAt = scheduler_.now(),
                                         .clearDisconnected = true}));
    }
}

// Entry for what the transport delivers and for the changes the cloud heartbeat fetches. It sorts
// events by type and lets a batch through to the store only while no resync is running.
void SyncCoordinator::onDelta(const DeltaEvent &event)
{
    if (!running_) {
        return;
    }
    if (const auto *demand = std::get_if<ResyncRequiredEvent>(&event)) {
        // Only the status changes here; asking an inactive backend for a snapshot would just fail.
        if (demand->reason() == QLatin1String("backend_inactive")) {
            publish(backendInactiveStatus());
        } else {
            spawn(resync(true), QStringLiteral("Resync"));
        }
        return;
    }
    if (const auto *health = std::get_if<PollHealthEvent>(&event)) {
        onPollHealth(*health);
        return;
    }
    const auto *batchEvent = std::get_if<DeltaBatchEvent>(&event);
    if (!batchEvent) {
        return; // print notices belong to the print worker
    }
    const DeltaBatch &batch = batchEvent->batch();
    // While a resync awaits its answer the store must not move under it. The batch itself is
    // dropped and only its end position noted, so that runResync can tell whether it has to fetch
    // again.
    if (resyncFlight_.isRunning()) {
        ++bufferedBatchCount_;
        if (bufferedStreamId_ && *bufferedStreamId_ == batch.streamId()) {
            // Batches may overlap or come late: after one up to 124, one up to 122 leaves 124 in
            // place.
            bufferedToSequence_ = std::max(bufferedToSequence_, batch.toSequence());
        } else {
            // Positions of a different stream say nothing about this one, so the count starts over
            // with the new batch.
            bufferedToSequence_ = batch.toSequence();
        }
        bufferedStreamId_ = batch.streamId();
        return;
    }
    handleBatch(batchEvent->batchPtr());
}

// Brings one batch into the store while no resync runs, then publishes according to the outcome.
// Only an applied batch moves the transport's cursor.
void SyncCoordinator::handleBatch(const std::shared_ptr<const DeltaBatch> &batch)
{
    const DateTime now = scheduler_.now();
    const auto &cursor = store_.cursor();
    // All conditions are needed: an empty batch that ends beyond the cursor still goes through
    // apply(), as it may move the position.
    if (batch->changes().empty() && cursor && batch->streamId() == cursor->streamId() &&
        batch->toSequence() <= cursor->sequence()) {
        // Keep-alive.
        if (batch->overview()) {
            store_.updateOverview(*batch->overview());
            publishData();
        }
        // The new lastMessageAt matters even without changes, because the watchdog measures
        // silence from it.
        publish(currentStatus_.copyWith({.phase = SyncPhase::live,
                                         .message = QStringLiteral("Aktuell · Sequenz ") + currentSequenceText(store_),
                                         .lastMessageAt = now,
                                         .clearDisconnected = true}));
        return;
    }
    const ApplyResult result = store_.apply(*batch);
    switch (result.outcome()) {
    case ApplyOutcome::applied: {
        tellTransportCursor();
        publishData();
        emitEvent(DeltaAppliedEvent(batch, result.changedBonIds()));
        const auto sequence = store_.cursor()->sequence();
        publish(currentStatus_.copyWith({.phase = SyncPhase::live,
                                         .message = QStringLiteral("Aktuell · Sequenz ") + QString::number(sequence),
                                         .sequence = sequence,
                                         .lastMessageAt = now,
                                         .clearDisconnected = true}));
        break;
    }
    case ApplyOutcome::ignored:
        // Notes that the server was heard from, but leaves phase and message alone, since the
        // batch proved nothing about the board being current.
        publish(currentStatus_.copyWith({.lastMessageAt = now}));
        break;
    case ApplyOutcome::resyncRequired:
        ClientLog::instance().info(QStringLiteral("Resync: ") + result.reason().value_or(QString()));
        // Asks for the changes since the cursor first, which is enough to fill a gap. runResync
        // turns to a snapshot by itself if they cannot be had.
        spawn(resync(false), QStringLiteral("Resync"));
        break;
    }
}

void SyncCoordinator::onTransportState(TransportState state)
{
    if (!running_) {
        return;
    }
    switch (state) {
    case TransportState::disconnected:
        // An existing disconnected status keeps its reason and the time since when the connection
        // is gone.
        if (currentStatus_.phase() != SyncPhase::disconnected) {
            publish(currentStatus_.copyWith({.phase = SyncPhase::disconnected,
                                             .message = upperName() + QStringLiteral(" getrennt"),
                                             .disconnectedSince = scheduler_.now()}));
        }
        // Only the cloud transport gets its retry planned here. During connect() none is planned,
        // as that call deals with its own failure.
        if (transport_.name() == kCloud && !connecting_) {
            scheduleReconnect(QStringLiteral("Cloudverbindung getrennt"));
        }
        break;
    case TransportState::connecting:
        publish(currentStatus_.copyWith({.phase = SyncPhase::connecting, .message = QStringLiteral("Verbinde ...")}));
        break;
    case TransportState::connected: {
        const SyncPhase phase = currentStatus_.phase();
        // connect() runs its own resync once the transport has started, so a second one is avoided
        // here. In the live and syncing phases the state change needs no reload either.
        if (!connecting_ &&
            (phase == SyncPhase::connecting || phase == SyncPhase::disconnected || phase == SyncPhase::degraded)) {
            ClientLog::instance().info(transport_.name() + QStringLiteral(": verbunden, synchronisiere"));
            spawn(resync(true), QStringLiteral("Resync"));
        }
        break;
    }
    }
}

void SyncCoordinator::onHeartbeatTick()
{
    // Outside the live phase a resync or reconnect is already due, and a heartbeat that is still
    // running must not be overtaken by another.
    if (!running_ || currentStatus_.phase() != SyncPhase::live || heartbeatFlight_.isRunning()) {
        return;
    }
    (void)heartbeatFlight_.run([this]() { return runHeartbeat(); });
}

// Reports this client to the server and, over the cloud, also fetches changes in case a push was
// missed. A failure degrades the status and starts a resync, which either restores live or plans
// the reconnect.
Task<void> SyncCoordinator::runHeartbeat()
{
    std::weak_ptr<int> alive = alive_;
    std::exception_ptr failure;
    try {
        co_await api_.heartbeat();
        if (alive.expired()) {
            co_return;
        }
        if (running_ && transport_.name() == kCloud && store_.cursor()) {
            const Cursor cursor = *store_.cursor();
            DeltaBatch batch = co_await api_.getChanges(cursor.streamId(), cursor.sequence());
            if (alive.expired()) {
                co_return;
            }
            if (running_) {
                // Goes through onDelta like a pushed batch, so it is held back if a resync has
                // started meanwhile. An empty answer at the cursor counts as a sign of life.
                onDelta(DeltaEvent(DeltaBatchEvent(std::make_shared<const DeltaBatch>(std::move(batch)))));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired() || !failure || !running_) {
        co_return;
    }
    QString message = QStringLiteral("Orvento-Verbindung unterbrochen");
    bool inUse = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        message = e.message();
        inUse = isWorkstationInUse(e);
    } catch (...) {
    }
    // Published before the resync is spawned, so that the reason is seen first and the syncing
    // status builds on it.
    publish(currentStatus_.copyWith({.phase = SyncPhase::degraded, .message = message, .workstationInUse = inUse}));
    spawn(resync(false), QStringLiteral("Resync"));
}

// Covers MQTT transports, whose connection can go quiet without a request failing. Silence alone
// is not enough: the status is degraded only if the transport is not connected either.
void SyncCoordinator::onWatchdog()
{
    if (!running_ || currentStatus_.phase() != SyncPhase::live || !transport_.name().startsWith(QLatin1String("mqtt")) ||
        !currentStatus_.lastMessageAt()) {
        return;
    }
    const DateTime now = scheduler_.now();
    const std::int64_t silentMicros = now.microsSince(*currentStatus_.lastMessageAt());
    // The limit is in seconds, the measured silence in microseconds. The message divides without
    // rounding, so 95,400,000 microseconds read as 95 s.
    if (silentMicros > silenceLimitSeconds * 1000000 && transport_.state() != TransportState::connected) {
        publish(currentStatus_.copyWith(
            {.phase = SyncPhase::degraded,
             .message = QStringLiteral("Keine Verbindung seit ") + QString::number(silentMicros / 1000000) +
                        QStringLiteral(" s"),
             .disconnectedSince = currentStatus_.disconnectedSince().value_or(now)}));
    }
}

// Runs after each successful resync and must cancel the old timer first: the presentation may have
// lost both displays that need the overview, and then no timer is wanted.
void SyncCoordinator::configureOverviewPolling()
{
    const Presentation &presentation = store_.presentation();
    overviewPollingEnabled_ = presentation.showMenuArticleOverview() || presentation.showKitchenStopButton();
    overviewTimer_.cancel();
    if (overviewPollingEnabled_) {
        overviewTimer_ = scheduler_.periodic(overviewPollPeriod, [this]() { onOverviewTick(); });
    }
}

void SyncCoordinator::onOverviewTick()
{
    if (!running_ || currentStatus_.phase() != SyncPhase::live || overviewFlight_.isRunning()) {
        return;
    }
    (void)overviewFlight_.run([this]() { return runOverviewPoll(); });
}

// A failed poll is only logged for debugging. The overview is an extra, and the status of the
// board does not depend on it.
Task<void> SyncCoordinator::runOverviewPoll()
{
    std::weak_ptr<int> alive = alive_;
    try {
        Overview overview = co_await api_.getOverview();
        if (alive.expired() || !running_) {
            co_return;
        }
        // Most polls bring the overview the board already shows: nothing to
        // tell anyone then.
        if (overview == store_.overview()) {
            co_return;
        }
        // Changes the overview alone; the cursor stays, so the transport need not be told.
        store_.updateOverview(std::move(overview));
        publishData();
    } catch (...) {
        if (!alive.expired()) {
            ClientLog::instance().debug(QStringLiteral("Overview: ") + errorText(std::current_exception()));
        }
    }
}

void SyncCoordinator::onPaused() { transport_.setBackground(true); }

// The transport leaves background mode before anything is requested. Changes missed during the
// pause are then fetched from the cursor, without forcing a snapshot.
void SyncCoordinator::onResumed()
{
    transport_.setBackground(false);
    if (running_) {
        spawn(resync(false), QStringLiteral("Resync"));
    }
}

// Lets one stop run at a time and does the work in stopNow. With requireRelease set, a release
// that fails is thrown to the caller instead of only being logged.
Task<void> SyncCoordinator::stop(bool requireRelease)
{
    std::weak_ptr<int> alive = alive_;
    // A second stop (the program's end during an update's stop, a session
    // disposed meanwhile) waits for the first: its cancelling of requests
    // would also cancel the release already on its way, which then went
    // out twice and failed a stop that needed it.
    while (stopping_ && !stopping_->isDone()) {
        // Copied, because stopping_ may be replaced by another waiter's stop before this one
        // resumes. For the same reason the check is a loop and not a single if.
        const Future<void> running = *stopping_;
        try {
            co_await running;
        } catch (...) {
            // That stop's caller hears of its failure.
        }
        if (alive.expired()) {
            co_return;
        }
    }
    const auto done = std::make_shared<Completer<void>>();
    stopping_ = done->future();
    std::exception_ptr failure;
    try {
        co_await stopNow(requireRelease);
    } catch (...) {
        // Caught so that the waiters are released even when the stop failed; the exception goes on
        // to this caller afterwards.
        failure = std::current_exception();
    }
    // Only locals from here: the waiters resumed here check themselves
    // whether this coordinator still lives.
    done->complete();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

Task<void> SyncCoordinator::stopNow(bool requireRelease)
{
    std::weak_ptr<int> alive = alive_;
    // First of all, so that a coroutine or callback resumed by the cancelling below sees a stopped
    // coordinator and neither publishes nor plans a retry.
    running_ = false;
    heartbeatTimer_.cancel();
    reconnectTimer_.cancel();
    overviewTimer_.cancel();
    watchdogTimer_.cancel();
    fullResyncTimer_.cancel();
    deltaSubscription_.cancel();
    stateSubscription_.cancel();

    // Heartbeat, resync and overview requests still running are of no use
    // any more: they are cancelled, not awaited (each checks running_ when
    // it resumes), so that the stop takes at most the release's own limit.
    transport_.cancelRequests();

    const bool http = transport_.name() == QLatin1String("http");
    // HTTP is stopped before the release goes out, other transports only after it. For HTTP the
    // call further down is therefore a second stop.
    if (http) {
        co_await stopTransport();
        if (alive.expired()) {
            co_return;
        }
    }
    // Remembered across stops: when an earlier one already signed the client off, as before
    // dispose(), no second release is sent until start() resets the flag.
    if (!released_) {
        std::exception_ptr failure;
        try {
            co_await api_.releaseClient();
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) {
            co_return;
        }
        if (!failure) {
            released_ = true;
        } else if (requireRelease) {
            // Leaves before the final transport stop and the initial status. released_ stays
            // false, so a repeated stop tries the release again.
            throw FormatError(kReleaseRequired);
        } else {
            ClientLog::instance().debug(QStringLiteral("Orvento-Abmeldung nicht bestätigt: ") + errorText(failure));
        }
    }
    co_await stopTransport();
    if (alive.expired()) {
        co_return;
    }
    publish(SyncStatus::initial(transport_.name()));
}

// Swallows the transport's failure, so that the release and the final status still follow; it is
// logged only while the coordinator lives.
Task<void> SyncCoordinator::stopTransport()
{
    std::weak_ptr<int> alive = alive_;
    try {
        co_await transport_.stop();
    } catch (...) {
        if (!alive.expired()) {
            ClientLog::instance().warn(transport_.name() + QStringLiteral(": Beenden fehlgeschlagen: ") +
                                       errorText(std::current_exception()));
        }
    }
}

Task<void> SyncCoordinator::dispose()
{
    if (disposed_) {
        co_return;
    }
    // Set before the await: start() refuses from now on, and a second dispose() returns at once
    // without waiting for the first.
    disposed_ = true;
    std::weak_ptr<int> alive = alive_;
    try {
        co_await stop();
    } catch (...) {
        if (!alive.expired()) {
            ClientLog::instance().debug(QStringLiteral("Beenden: ") + errorText(std::current_exception()));
        }
    }
    if (alive.expired()) {
        co_return;
    }
    // Closed only after the stop, so that listeners still receive the final disconnected status.
    // From here on the publish methods send nothing.
    dataController_.reset();
    statusController_.reset();
    eventsController_.reset();
}

} // namespace orvento
