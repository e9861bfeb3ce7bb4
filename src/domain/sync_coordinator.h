#pragma once

#include "core/async/broadcast_stream.h"
#include "core/async/completer.h"
#include "core/async/scheduler.h"
#include "core/async/single_flight.h"
#include "core/async/task.h"
#include "core/time/date_time.h"
#include "data/api/orvento_api.h"
#include "data/models/snapshot.h"
#include "data/transport/orvento_transport.h"
#include "domain/bon_store.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace orvento {

// The views switch on the position.
enum class SyncPhase { disconnected, connecting, syncing, live, degraded, backendInactive };

QString syncPhaseName(SyncPhase phase);

// The connection status the board shows.
class SyncStatus {
public:
    // The values copyWith replaces; a value not given keeps the old one.
    struct Changes {
        std::optional<SyncPhase> phase;
        std::optional<QString> message;
        std::optional<std::int64_t> sequence;
        std::optional<DateTime> lastMessageAt;
        std::optional<DateTime> disconnectedSince;
        bool clearDisconnected = false;
        std::optional<QString> transportName;
        std::optional<bool> workstationInUse;
        std::optional<bool> requireLiveForInteraction;
    };

    SyncStatus() = default;
    SyncStatus(SyncPhase phase, QString message, std::optional<std::int64_t> sequence, std::optional<QString> streamId,
               std::optional<DateTime> lastMessageAt, std::optional<DateTime> disconnectedSince, QString transportName,
               bool workstationInUse, bool requireLiveForInteraction);

    // disconnected, "Nicht verbunden", nothing else set.
    static SyncStatus initial(QString transportName = QString());

    SyncPhase phase() const { return phase_; }
    const QString &message() const { return message_; }
    const std::optional<std::int64_t> &sequence() const { return sequence_; }
    const std::optional<QString> &streamId() const { return streamId_; }
    const std::optional<DateTime> &lastMessageAt() const { return lastMessageAt_; }
    const std::optional<DateTime> &disconnectedSince() const { return disconnectedSince_; }
    const QString &transportName() const { return transportName_; }
    bool workstationInUse() const { return workstationInUse_; }
    bool requireLiveForInteraction() const { return requireLiveForInteraction_; }

    // The stream id is always kept; clearDisconnected empties disconnectedSince.
    SyncStatus copyWith(const Changes &changes) const;

    bool operator==(const SyncStatus &other) const = default;

private:
    SyncPhase phase_ = SyncPhase::disconnected;
    QString message_ = QStringLiteral("Nicht verbunden");
    std::optional<std::int64_t> sequence_;
    std::optional<QString> streamId_;
    std::optional<DateTime> lastMessageAt_;
    std::optional<DateTime> disconnectedSince_;
    QString transportName_;
    bool workstationInUse_ = false;
    bool requireLiveForInteraction_ = false;
};

// A change batch the store applied, with the bons it changed.
class DeltaAppliedEvent {
public:
    DeltaAppliedEvent(std::shared_ptr<const DeltaBatch> batch, QStringList changedBonIds)
        : batch_(std::move(batch)), changedBonIds_(std::move(changedBonIds))
    {
    }
    const DeltaBatch &batch() const { return *batch_; }
    const QStringList &changedBonIds() const { return changedBonIds_; }

private:
    std::shared_ptr<const DeltaBatch> batch_;
    QStringList changedBonIds_;
};

// A snapshot the store took, with its bons in snapshot order.
class SnapshotLoadedEvent {
public:
    explicit SnapshotLoadedEvent(std::vector<Bon> bons) : bons_(std::make_shared<const std::vector<Bon>>(std::move(bons))) {}
    const std::vector<Bon> &bons() const { return *bons_; }

private:
    std::shared_ptr<const std::vector<Bon>> bons_;
};

using SyncEvent = std::variant<DeltaAppliedEvent, SnapshotLoadedEvent>;

// Keeps the bon store of one board session in step with the server: starts
// the transport, loads the snapshot, applies change batches, fetches what it
// missed, reconnects with a growing delay, sends heartbeats and the release,
// watches an MQTT connection for silence and polls the overview. Runs on the
// UI thread; every time and every random number comes from what it is given.
class SyncCoordinator {
public:
    static constexpr Millis watchdogPeriod{5000};
    static constexpr Millis fullResyncPeriod{600000};
    static constexpr Millis heartbeatPeriod{15000};
    static constexpr Millis overviewPollPeriod{2000};
    static constexpr std::int64_t silenceLimitSeconds = 4 * 30;

    SyncCoordinator(OrventoApi &api, BonStore &store, OrventoTransport &transport,
                    Scheduler &scheduler = Scheduler::system(), RandomSource random = systemRandom());
    ~SyncCoordinator();
    SyncCoordinator(const SyncCoordinator &) = delete;
    SyncCoordinator &operator=(const SyncCoordinator &) = delete;

    // Completes when the first connect attempt has ended.
    Task<void> start();
    // Shows the connecting status start() begins with, for an owner that
    // must wait before it may start.
    void showConnecting();
    // Completes when the transport has stopped. With requireRelease, a
    // release the server did not confirm fails the stop. A stop asked for
    // while another runs waits for that one to end first.
    Task<void> stop(bool requireRelease = false);
    // Once: stops and closes the three streams.
    Task<void> dispose();
    // Completes when the resync it started or joined has ended; never fails.
    Task<void> resync(bool full = false);
    Task<void> refresh() { return resync(true); }
    // Publishes the store's board again after an optimistic edit.
    void publishLocalChange();
    void onPaused();
    void onResumed();

    Stream<BoardData> data() const;
    Stream<SyncStatus> status() const;
    Stream<SyncEvent> events() const;

    BoardData currentData() const { return store_.data(); }
    const SyncStatus &currentStatus() const { return currentStatus_; }
    bool isRunning() const { return running_; }
    int reconnectAttempt() const { return reconnectAttempt_; }

    // The delay before reconnect attempt n (failures so far), with random a
    // number in [0, 1) for the jitter.
    static Millis reconnectDelay(int attempt, double random);

private:
    Task<void> connect();
    Task<void> stopNow(bool requireRelease);
    Task<void> stopTransport();
    Task<void> runResync();
    Task<void> runHeartbeat();
    Task<void> runOverviewPoll();
    void scheduleReconnect(std::optional<QString> reason, bool quiet = false);
    void onReconnectTimer();
    void onDelta(const DeltaEvent &event);
    void onPollHealth(const PollHealthEvent &health);
    void onTransportState(TransportState state);
    void handleBatch(const std::shared_ptr<const DeltaBatch> &batch);
    void handlePassFailure(std::exception_ptr failure);
    void handleConnectFailure(std::exception_ptr failure);
    void onHeartbeatTick();
    void onWatchdog();
    void onOverviewTick();
    void configureOverviewPolling();
    void tellTransportCursor();
    void publish(SyncStatus status);
    void publishData();
    void emitEvent(SyncEvent event);
    SyncStatus backendInactiveStatus() const;
    QString upperName() const;

    OrventoApi &api_;
    BonStore &store_;
    OrventoTransport &transport_;
    Scheduler &scheduler_;
    RandomSource random_;
    // Expires with this object; coroutines check it after every wait.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    SyncStatus currentStatus_;
    bool running_ = false;
    bool disposed_ = false;
    bool released_ = false;
    // The end of the stop that runs, or ran last.
    std::optional<Future<void>> stopping_;
    bool connecting_ = false;
    // The board is shown as degraded because polls stopped succeeding.
    bool pollsStale_ = false;
    bool fullResyncPending_ = false;
    int reconnectAttempt_ = 0;
    std::int64_t bufferedBatchCount_ = 0;
    std::optional<QString> bufferedStreamId_;
    std::int64_t bufferedToSequence_ = 0;
    bool overviewPollingEnabled_ = false;

    SingleFlight<void> resyncFlight_;
    SingleFlight<void> heartbeatFlight_;
    SingleFlight<void> overviewFlight_;

    Timer heartbeatTimer_;
    Timer reconnectTimer_;
    Timer overviewTimer_;
    Timer watchdogTimer_;
    Timer fullResyncTimer_;
    Subscription deltaSubscription_;
    Subscription stateSubscription_;

    std::unique_ptr<StreamController<BoardData>> dataController_ = std::make_unique<StreamController<BoardData>>();
    std::unique_ptr<StreamController<SyncStatus>> statusController_ = std::make_unique<StreamController<SyncStatus>>();
    std::unique_ptr<StreamController<SyncEvent>> eventsController_ = std::make_unique<StreamController<SyncEvent>>();
};

} // namespace orvento
