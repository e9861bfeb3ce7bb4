/*
 * Drives AppScope and BoardSession against a fake server: a configuration is stored or applied, a
 * session comes from it, and the board goes live until the session is replaced, cleared or
 * disposed. The sessions' print and sound parts write into a shared journal, which gives the calls
 * and their order, while the server's request list shows what went over the network. As the work
 * runs asynchronously, the tests wait for a condition, or let a fixed time pass where something
 * must not happen. The later tests work on the session itself: its retry rules, its sounds, and
 * disposal during the start.
 */
#include "presentation/state/app_scope.h"

#include "presentation/state/ui_state.h"

#include "data/transport/http_transport.h"

#include "session_fixture.h"
#include "../../core/config/test_deployment.h"
#include "support/manual_scheduler.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using test::FakeZrkReply;
using test::FakeZrkServer;
using test::ServerBoard;
using test::ServiceJournal;
using test::waitUntil;

class AppScopeTest : public test::ScopeFixture {};

TEST_F(AppScopeTest, WithoutAStoredConfigurationThereIsNoSessionAndTheEmptyBoard)
{
    makeScope();
    // Before loading ends, a missing configuration would say nothing, since the stored one might
    // still be on its way.
    ASSERT_TRUE(waitUntil([&] { return !scope->appConfig().state().isLoading(); }));
    EXPECT_FALSE(scope->appConfig().state().config());
    EXPECT_FALSE(scope->appConfig().state().isError());
    EXPECT_EQ(scope->session().get(), nullptr);
    EXPECT_TRUE(scope->board().get().bons().empty());
    EXPECT_FALSE(scope->board().get().cursor());
    EXPECT_EQ(scope->syncStatus().get().phase(), SyncPhase::disconnected);
    EXPECT_EQ(scope->syncStatus().get().message(), QStringLiteral("Nicht verbunden"));
    // The print status never yields a value without a session.
    EXPECT_FALSE(scope->printStatus().get());
    test::spin(100);
    EXPECT_FALSE(scope->printStatus().get());
    EXPECT_EQ(sessionsMade, 0);
}

TEST_F(AppScopeTest, AStoredCloudConfigurationWithoutItsDeploymentShowsWhyItCannotConnect)
{
    test::TestDeployment deployment;
    // Takes away the deployment file, so the cloud configuration is complete but the data needed
    // to connect is not there.
    QFile::remove(deployment.path());
    const CloudConnection cloud(QStringLiteral("Tok3n"));
    saveConfig(ClientConfig(cloud.endpoint(), 7, QStringLiteral("inst0001"), TransportMode::mqtt, std::nullopt, cloud));
    makeScope();
    ASSERT_TRUE(waitUntil([&] { return scope->session().get() != nullptr; }));
    // The session exists before its connection attempt has failed, so the reason has to be waited
    // for separately.
    ASSERT_TRUE(waitUntil([&] {
        return scope->syncStatus().get().message().startsWith(QStringLiteral("Cloud-Zugang nicht eingerichtet: "));
    })) << scope->syncStatus().get().message().toStdString();
    EXPECT_EQ(scope->syncStatus().get().phase(), SyncPhase::disconnected);
    EXPECT_TRUE(scope->syncStatus().get().message().contains(QStringLiteral("quarn_mqtt_config.json")));
    // The transport mode is plain mqtt; it is the cloud connection in the configuration that leads
    // to this transport.
    EXPECT_EQ(scope->session().get()->transport().name(), QStringLiteral("mqtt-cloud"));
}

TEST_F(AppScopeTest, AStoredConfigurationMakesASessionThatGoesLiveAndStartsPrintingAfterConnecting)
{
    saveConfig(test::httpConfig(*server));
    makeScope();
    ASSERT_TRUE(waitUntil([&] { return live(); }));
    ASSERT_NE(scope->session().get(), nullptr);
    EXPECT_EQ(sessionsMade, 1);
    ASSERT_EQ(scope->board().get().bons().size(), 1u);
    EXPECT_EQ(scope->board().get().bons().front().id(), QStringLiteral("b1"));
    ASSERT_TRUE(waitUntil([&] { return journal->count(QStringLiteral("print.start")) == 1; }));
    // The worker starts only after the coordinator's first connect: the
    // snapshot had been asked for by then.
    EXPECT_GE(server->countOf(QStringLiteral("GET"), server->route()), 1);

    // The print status follows the worker once it is read.
    EXPECT_FALSE(scope->printStatus().get());
    ASSERT_NE(worker, nullptr);
    // Stands in for a real worker's change of status; the scope has to pass the notice on
    // unchanged.
    worker->publish(PrintWorkerStatus{{}, QStringLiteral("Drucker fehlt"), false});
    ASSERT_TRUE(waitUntil([&] { return scope->printStatus().get().has_value(); }));
    EXPECT_EQ(scope->printStatus().get()->notice, QStringLiteral("Drucker fehlt"));
}

TEST_F(AppScopeTest, ANewConfigurationReplacesTheSessionAndConnectsOnlyAfterTheOldOneReleased)
{
    saveConfig(test::httpConfig(*server, QStringLiteral("alt")));
    makeScope();
    ASSERT_TRUE(waitUntil([&] { return live(); }));
    auto old = scope->session().get();
    // Drops the old session's start, so that the release and the snapshot request searched for
    // below both belong to the change.
    server->clearRequests();

    // Returns once the session has been exchanged, not once the new one is live; the checks up to
    // the next wait look at that moment in between.
    test::resultOf(scope->appConfig().apply(test::httpConfig(*server, QStringLiteral("neu"))));
    auto next = scope->session().get();
    ASSERT_NE(next, old);
    EXPECT_EQ(sessionsMade, 2);
    EXPECT_TRUE(old->isDisposed());
    // At once the new session's empty board and status.
    EXPECT_TRUE(scope->board().get().bons().empty());

    ASSERT_TRUE(waitUntil([&] { return live(); }));
    EXPECT_EQ(scope->board().get().bons().size(), 1u);
    EXPECT_TRUE(old->coordinatorStopped().isDone());

    // The old session's release reached the server before the new session's
    // first request: a late release cannot unregister the new session.
    const auto &requests = server->requests();
    // -1 means not found yet. Only the first hit of each kind is kept, since a later snapshot
    // request would prove nothing about the order.
    int release = -1, firstSnapshot = -1;
    for (int i = 0; i < static_cast<int>(requests.size()); ++i) {
        if (release < 0 && requests[i].route.endsWith(QStringLiteral("/client/release"))) {
            release = i;
        }
        if (firstSnapshot < 0 && requests[i].method == QStringLiteral("GET") && requests[i].route == server->route()) {
            firstSnapshot = i;
        }
    }
    // Both must have been found first: with release still at -1, the comparison below would pass
    // without any release.
    ASSERT_GE(release, 0);
    ASSERT_GE(firstSnapshot, 0);
    EXPECT_LT(release, firstSnapshot);
    EXPECT_EQ(journal->count(QStringLiteral("print.dispose")), 1);
    EXPECT_EQ(journal->count(QStringLiteral("sound.dispose")), 1);
}

TEST_F(AppScopeTest, ANewSessionForTheSameServerShowsThatItConnectsWhileTheOldOneReleases)
{
    saveConfig(test::httpConfig(*server, QStringLiteral("alt")));
    makeScope();
    ASSERT_TRUE(waitUntil([&] { return live(); }));
    auto old = scope->session().get();
    FakeZrkReply slowRelease = FakeZrkReply::json(200, Json::object());
    slowRelease.delayMs = 1500;
    // Queues the slow reply for the release, which keeps the old session from finishing for 1.5 s.
    server->enqueue(QStringLiteral("POST"), server->route(QStringLiteral("/client/release")), slowRelease);

    test::resultOf(scope->appConfig().apply(test::httpConfig(*server, QStringLiteral("neu"))));
    ASSERT_NE(scope->session().get(), old);
    // 200 ms is well within the 1500 ms of the release, so the old session is still stopping when
    // the status is read.
    test::spin(200);
    ASSERT_FALSE(old->coordinatorStopped().isDone());
    // The new session still has to wait for the old one here, but the user already sees that it is
    // connecting rather than a disconnected board.
    EXPECT_EQ(scope->syncStatus().get().phase(), SyncPhase::connecting);
    EXPECT_EQ(scope->syncStatus().get().message(), QStringLiteral("Verbinde mit HTTP ..."));
    ASSERT_TRUE(waitUntil([&] { return live(); }, 10000));
    EXPECT_TRUE(old->coordinatorStopped().isDone());
}

TEST_F(AppScopeTest, ASessionForAnotherWorkstationStartsWithoutWaitingForTheOldRelease)
{
    FakeZrkServer other(8);
    ASSERT_TRUE(other.listen());
    other.setSnapshot(board.snapshot());
    saveConfig(test::httpConfig(*server, QStringLiteral("alt")));
    makeScope();
    ASSERT_TRUE(waitUntil([&] { return live(); }));
    auto old = scope->session().get();
    // The old server takes its time over the release (within its 5 s).
    FakeZrkReply slowRelease = FakeZrkReply::json(200, Json::object());
    // Longer than the 2500 ms the new session gets below to go live. If it waited for the old
    // release, it would miss that limit.
    slowRelease.delayMs = 3000;
    server->enqueue(QStringLiteral("POST"), server->route(QStringLiteral("/client/release")), slowRelease);

    test::resultOf(scope->appConfig().apply(test::httpConfig(other, QStringLiteral("neu"))));
    auto next = scope->session().get();
    ASSERT_NE(next, old);
    // live() could still be true for the old session, so the session is compared too.
    ASSERT_TRUE(waitUntil([&] { return live() && scope->session().get() == next; }, 2500))
        << scope->syncStatus().get().message().toStdString();
    EXPECT_FALSE(old->coordinatorStopped().isDone()) << "the new session did not wait";
    EXPECT_GE(other.countOf(QStringLiteral("GET"), other.route()), 1) << "the new session's snapshot came from the other server";
    // The old session still finishes its slow release in the background.
    ASSERT_TRUE(waitUntil([&] { return old->coordinatorStopped().isDone(); }, 10000));
}

TEST_F(AppScopeTest, DisposalFollowsTheOrderPrintWorkerCoordinatorSound)
{
    saveConfig(test::httpConfig(*server));
    makeScope();
    ASSERT_TRUE(waitUntil([&] { return live(); }));
    auto session = scope->session().get();
    test::resultOf(scope->appConfig().clear());
    EXPECT_EQ(scope->session().get(), nullptr);
    // The sound is the last part to be disposed, so once its entry is there the earlier steps are
    // over as well.
    ASSERT_TRUE(waitUntil([&] { return journal->count(QStringLiteral("sound.dispose")) == 1; }));
    // The coordinator writes no journal entry. That it has stopped is read from its future and
    // from the one release request the server received.
    const QStringList order = journal->entries.filter(QStringLiteral(".dispose"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("print.dispose"), QStringLiteral("sound.dispose")}));
    EXPECT_TRUE(session->coordinatorStopped().isDone());
    EXPECT_EQ(server->countOf(QStringLiteral("POST"), server->route(QStringLiteral("/client/release"))), 1);
    // Cleared: the empty values again, nothing stored.
    EXPECT_EQ(scope->syncStatus().get().message(), QStringLiteral("Nicht verbunden"));
    EXPECT_TRUE(scope->board().get().bons().empty());
    EXPECT_FALSE(test::resultOf(store->load()));
}

TEST_F(AppScopeTest, AFailingSaveLeavesTheStateAndTheSession)
{
    makeScope();
    ASSERT_TRUE(waitUntil([&] { return !scope->appConfig().state().isLoading(); }));
    // Makes the preferences refuse to write, so that apply() fails while saving.
    prefs->failWrites = true;
    EXPECT_ANY_THROW(test::resultOf(scope->appConfig().apply(test::httpConfig(*server))));
    // Saving comes before the change of state, so a failed save must leave neither a configuration
    // nor a session behind.
    EXPECT_FALSE(scope->appConfig().state().config());
    EXPECT_EQ(scope->session().get(), nullptr);
    EXPECT_EQ(sessionsMade, 0);
}

TEST_F(AppScopeTest, ANewConfigurationResetsTheViewStateAndClearingKeepsIt)
{
    saveConfig(test::httpConfig(*server));
    makeScope();
    ASSERT_TRUE(waitUntil([&] { return live(); }));
    // The lock serves as the sample of view state: it has to survive clear() and be gone after the
    // next apply().
    scope->uiState().setLocked(true);
    test::resultOf(scope->appConfig().clear());
    EXPECT_TRUE(scope->uiState().state().locked()) << "clearing keeps the view state";
    test::resultOf(scope->appConfig().apply(test::httpConfig(*server, QStringLiteral("neu"))));
    EXPECT_FALSE(scope->uiState().state().locked()) << "another configuration resets it";
}

TEST_F(AppScopeTest, TickYieldsTheTimeEvery550MsFromOnePeriodAfterTheFirstRead)
{
    // Time moves only through advance(), which makes the period exact to the millisecond. Declared
    // before the scope that uses it, the scheduler also outlives it.
    test::ManualScheduler scheduler;
    AppScope::Deps deps;
    deps.configStore = store.get();
    deps.scheduler = &scheduler;
    AppScope own(std::move(deps));
    const auto start = scheduler.now();
    // This first read starts the period. 549 ms later there is still no value, and 1 ms more
    // completes the 550 ms, reported as 550000 microseconds.
    EXPECT_FALSE(own.tick().get());
    scheduler.advance(Millis(549));
    EXPECT_FALSE(own.tick().get());
    scheduler.advance(Millis(1));
    ASSERT_TRUE(own.tick().get());
    EXPECT_EQ(own.tick().get()->microsSince(start), 550000);
    scheduler.advance(Millis(550));
    // Two periods after the first read, 2 × 550 ms, with no drift added between them.
    EXPECT_EQ(own.tick().get()->microsSince(start), 1100000);
    EXPECT_FALSE(own.packageInfo().version.isEmpty());
}

// The same fixture under a second name, which groups the tests of the session apart from those of
// the scope.
class BoardSessionTest : public AppScopeTest {};

TEST_F(BoardSessionTest, ALocalConnectionRetriesOnceWithoutGateACloudOneNeverWithAGate)
{
    struct Case {
        bool cloud;
        int retries;
        bool gate;
    };
    // Only the connection differs between the cases: the local one may repeat a timed-out command
    // once, the cloud one not at all, but it has a live gate.
    for (const Case c : {Case{false, 1, false}, Case{true, 0, true}}) {
        ClientConfig config = test::httpConfig(*server);
        if (c.cloud) {
            config = ClientConfig(config.endpoint(), config.workstationId(), config.clientInstanceId(),
                                  TransportMode::mqtt, std::nullopt, CloudConnection(QStringLiteral("token_1")));
        }
        BoardSessionDeps deps = test::recordingDeps(journal);
        const QString base = server->baseUrl();
        // Gives both cases an HTTP transport to the fake server, so the cloud case needs no broker
        // and the differences can only come from the configuration.
        deps.makeTransport = [base](const ClientConfig &cfg) {
            return std::make_unique<HttpTransport>(base, cfg.workstationId());
        };
        auto session = BoardSession::create(config, std::move(deps));
        EXPECT_EQ(session->commands().maxTimeoutRetries(), c.retries) << c.cloud;
        EXPECT_EQ(session->commands().hasLiveGate(), c.gate) << c.cloud;
        EXPECT_FALSE(session->hasPrintWorker()) << "made on first use";
        // The session was never started, so this also covers disposal as its first use.
        test::resultOf(session->dispose());
        EXPECT_TRUE(session->hasPrintWorker()) << "disposal makes it first";
    }
}

TEST_F(BoardSessionTest, ANewBonSoundsOnceACancellationWinsOverANewBon)
{
    saveConfig(test::httpConfig(*server));
    makeScope();
    ASSERT_TRUE(waitUntil([&] { return live(); }));
    EXPECT_EQ(journal->count(QStringLiteral("sound.newBon")), 0) << "bons of the snapshot never sound";

    // b2 is unknown to the board, so it counts as a new bon and sounds once.
    server->pushBatch(board.change({ServerBoard::bon(QStringLiteral("b2"), 2)}));
    ASSERT_TRUE(waitUntil([&] { return journal->count(QStringLiteral("sound.newBon")) == 1; }));

    // b1 is already on the board; the change of its first line to "storno" is what makes this a
    // cancellation. b3 is new in the same batch and would sound on its own, but only the
    // cancellation may be heard.
    Json cancelled = ServerBoard::bon(QStringLiteral("b1"), 1);
    cancelled["Lines"][0]["Status"] = "storno";
    server->pushBatch(board.change({cancelled, ServerBoard::bon(QStringLiteral("b3"), 3)}));
    ASSERT_TRUE(waitUntil([&] { return journal->count(QStringLiteral("sound.cancellation")) == 1; }));
    // Leaves time for a late new bon sound. The count must stay at 1, which is the one from b2.
    test::spin(200);
    EXPECT_EQ(journal->count(QStringLiteral("sound.newBon")), 1);
}

TEST_F(BoardSessionTest, ASessionDisposedWhileStartingStartsNothingMore)
{
    BoardSessionDeps deps = test::recordingDeps(journal);
    auto session = BoardSession::create(test::httpConfig(*server), std::move(deps));
    // Takes the place of the previous session's end, which start() waits for. Keeping it open
    // holds the start at that point.
    Completer<void> previous;
    spawn(session->start(previous.future()));
    // Disposal finishes while the start is still waiting; completing the future afterwards lets
    // the start continue on a session that is already disposed.
    test::resultOf(session->dispose());
    previous.complete();
    test::spin(200);
    EXPECT_EQ(journal->count(QStringLiteral("print.start")), 0);
    // The worker is disposed although it was never started, because disposal creates it if need
    // be.
    EXPECT_EQ(journal->count(QStringLiteral("print.dispose")), 1);
    EXPECT_EQ(server->countOf(QStringLiteral("GET"), server->route()), 0) << "no connection was made";
}

} // namespace
} // namespace orvento
