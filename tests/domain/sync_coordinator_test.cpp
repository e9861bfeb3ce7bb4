/*
 * Drives a SyncCoordinator through a fake transport and a hand-moved scheduler, and checks the
 * statuses, board data and events it publishes and the requests it sends. The fixture installs one
 * answer per route, each read from a member or a failure pointer when the request is served, so a
 * test steers the server by setting members before it moves the scheduler. The usual order is to
 * start a task, flush or advance the scheduler, then look at the recorded lists, the store and the
 * request counters. Held routes keep an answer back so that a test can act while a request is
 * under way. Two derived fixtures repeat the setup under other transport names, because some
 * behaviour depends on that name.
 */
#include "domain/sync_coordinator.h"

#include "core/diagnostics/client_log.h"
#include "data/api/orvento_api.h"

#include "fake_transport.h"
#include "support/log_lines.h"
#include "support/manual_scheduler.h"
#include "support/task_outcome.h"

#include <gtest/gtest.h>

namespace orvento {
namespace {

using namespace std::chrono_literals;
using test::FakeTransport;
using test::loggedStartingWith;
using test::ManualScheduler;

Json bonJson(const QString &id, int number)
{
    return Json{{"Id", id.toStdString()}, {"Number", number}, {"Lines", Json::array()}};
}

// The stream and sequence become the store's cursor once the snapshot is loaded. The presentation
// object decides whether the coordinator polls the overview, so tests of polling pass their flags
// here.
Json snapshotJson(const QString &stream, std::int64_t sequence, std::vector<Json> bons = {},
                  Json presentation = Json::object())
{
    Json list = Json::array();
    for (auto &b : bons) {
        list.push_back(b);
    }
    return Json{{"StreamId", stream.toStdString()}, {"Sequence", sequence}, {"WorkstationId", 3},
                {"Presentation", presentation}, {"Bons", list}};
}

// BonId is copied from the bon's own Id, so the two agree. Tests that need a broken change write
// the JSON by hand instead.
Json upsertJson(const Json &bon) { return Json{{"ChangeType", "bon.upserted"}, {"BonId", bon["Id"]}, {"Bon", bon}}; }

// The from value is the sequence the batch builds on, not its first new one: a store at 10 takes a
// batch from 10 to 12 and then stands at 12. Equal numbers without changes make a keep-alive.
Json batchJson(const QString &stream, std::int64_t from, std::int64_t to, std::vector<Json> changes = {})
{
    Json list = Json::array();
    for (auto &c : changes) {
        list.push_back(c);
    }
    return Json{{"StreamId", stream.toStdString()}, {"FromSequence", from}, {"ToSequence", to}, {"Changes", list}};
}

// The JSON goes through DeltaBatch::fromJson, so a change with a missing bon or an unknown type
// has to survive the parsing and reach the coordinator as a batch. The refusal is then tested
// there and not here.
DeltaEvent batchEvent(const Json &json)
{
    return DeltaBatchEvent(std::make_shared<const DeltaBatch>(DeltaBatch::fromJson(JsonReader(json))));
}

TransportResponse ok(Json json) { return TransportResponse(200, std::move(json)); }

// Level and text must match exactly. The search covers what was logged since the fixture cleared
// the log, not just since the last step; for a message with a variable tail the tests use
// loggedStartingWith.
bool logged(LogLevel level, const QString &text)
{
    for (const auto &entry : ClientLog::instance().entries()) {
        if (entry.level == level && entry.message == text) {
            return true;
        }
    }
    return false;
}

// Holds the fake server, the coordinator and the recorded output for one test. GoogleTest builds a
// new object for each test, so counters and failures start fresh, but the log is shared by the
// process and has to be cleared.
class SyncCoordinatorTest : public ::testing::Test {
public:
    // The transport name is fixed here because the coordinator is built along with the fixture;
    // derived fixtures pass another one. The random source is a lambda that reads the member at
    // each call, so a test could change the jitter after construction.
    explicit SyncCoordinatorTest(QString transportName = QStringLiteral("http"))
        : transport(std::move(transportName)), api(transport, 3),
          coordinator(api, store, transport, scheduler, [this]() { return random; })
    {
        // The log is one instance for the whole process. Without the clearing, a line from an
        // earlier test could satisfy logged() in this one.
        ClientLog::instance().clear();
        serveSnapshot(snapshotJson("A", 10, {bonJson("b1", 1)}));
        // The counter goes up before the failure is thrown, so a failed request counts as asked.
        // The parameter is recorded on the successful path alone and keeps its former value after
        // a failure.
        transport.handlers["/changes"] = [this](const FakeTransport::Request &r) {
            ++changesAsked;
            if (changesFailure) {
                std::rethrow_exception(changesFailure);
            }
            lastChangesParameter = r.options.parameter.value_or(Json::object());
            return ok(changesAnswer);
        };
        transport.handlers["/client/heartbeat"] = [this](const FakeTransport::Request &) {
            if (heartbeatFailure) {
                std::rethrow_exception(heartbeatFailure);
            }
            return ok(Json::object());
        };
        transport.handlers["/client/release"] = [this](const FakeTransport::Request &) {
            if (releaseFailure) {
                std::rethrow_exception(releaseFailure);
            }
            return ok(Json::object());
        };
        transport.handlers["/overview"] = [this](const FakeTransport::Request &) {
            if (overviewFailure) {
                std::rethrow_exception(overviewFailure);
            }
            // A changing overview hands out 1, 2, 3 and so on, so overviewSeconds equals the value
            // answered last and can be compared with the store. With overviewChanges off, the last
            // number is repeated.
            return ok(Json{{"AverageMenuItemPreparationSeconds", overviewChanges ? ++overviewSeconds : overviewSeconds}});
        };
        // Push support is what the cloud transport needs in order to go on to the snapshot. The
        // test for a cloud without it replaces this handler before it starts.
        transport.handlers["/cloud"] = [](const FakeTransport::Request &) {
            return ok(Json{{"Version", 1}, {"Push", true}});
        };
        // The listeners are attached before a test can start the coordinator, so the recorded
        // lists hold its output from the first status on, short-lived ones included.
        statusSub = coordinator.status().listen([this](const SyncStatus &s) { statuses.push_back(s); });
        dataSub = coordinator.data().listen([this](const BoardData &d) { boards.push_back(d); });
        eventSub = coordinator.events().listen([this](const SyncEvent &e) { events.push_back(e); });
    }

    // Disposing here, while the members still exist, ends timers and requests before anything they
    // use is destroyed. It also runs after tests that disposed the coordinator themselves, so a
    // repeated dispose has to complete too. A test that holds a route should let it go before it
    // ends.
    ~SyncCoordinatorTest() override
    {
        auto done = test::startTask(coordinator.dispose());
        scheduler.flush();
        EXPECT_TRUE(done->done);
    }

    // The empty path is the snapshot route. The JSON is captured by copy and the call replaces the
    // former handler, so a test can change the answer at any point; the counter and the failure
    // pointer are members and carry over.
    void serveSnapshot(Json json)
    {
        transport.handlers[""] = [this, json](const FakeTransport::Request &) {
            ++snapshotsAsked;
            if (snapshotFailure) {
                std::rethrow_exception(snapshotFailure);
            }
            return ok(json);
        };
    }

    // Calling it again needs a stop in between, since a start while running does nothing. The
    // ASSERT macros return from this helper alone, so the calling test goes on after a failure
    // here.
    void startLive()
    {
        auto started = test::startTask(coordinator.start());
        scheduler.flush();
        ASSERT_TRUE(started->done);
        ASSERT_EQ(coordinator.currentStatus().phase(), SyncPhase::live) << coordinator.currentStatus().message().toStdString();
    }

    // Gives the whole history in publishing order, which lets a test find a passing message such
    // as the one for a gap after the coordinator has already moved on to another status.
    QStringList messages() const
    {
        QStringList list;
        for (const auto &s : statuses) {
            list.push_back(s.message());
        }
        return list;
    }

    std::vector<SyncPhase> phases() const
    {
        std::vector<SyncPhase> list;
        for (const auto &s : statuses) {
            list.push_back(s.phase());
        }
        return list;
    }

    // Declaration order is construction order: the coordinator is built from the api, store,
    // transport and scheduler, so it must stand below them. Destruction runs the other way and
    // removes it first.
    ManualScheduler scheduler;
    FakeTransport transport;
    OrventoApi api;
    BonStore store;
    // With 0.5 the jitter term 2 * 0.5 - 1 is zero, so the reconnect delays are exactly 1000,
    // 2000, 4000 ms and so on. The tests that advance to the millisecond rely on this.
    double random = 0.5;
    SyncCoordinator coordinator;

    // An empty batch at the cursor of the default snapshot: an incremental resync succeeds with it
    // and leaves the store at sequence 10 without asking for a snapshot.
    Json changesAnswer = batchJson("A", 10, 10);
    Json lastChangesParameter;
    // A null pointer means the route answers normally. A failure is thrown for each request until
    // the test sets the pointer back to nullptr.
    std::exception_ptr snapshotFailure, changesFailure, heartbeatFailure, releaseFailure, overviewFailure;
    int snapshotsAsked = 0;
    int changesAsked = 0;
    int overviewSeconds = 0;
    // Each poll answers a new overview; else the same one again.
    bool overviewChanges = true;

    std::vector<SyncStatus> statuses;
    std::vector<BoardData> boards;
    std::vector<SyncEvent> events;
    // Declared last so that they are destroyed first, before the vectors their callbacks write to
    // and before the coordinator they listen to.
    Subscription statusSub, dataSub, eventSub;
};

// The base doubles from 1000 ms and is capped at 10000 ms: attempt 3 gives 8000, attempt 4 would
// give 16000 and is cut. The random value 0.5 takes the jitter out of this first part.
TEST_F(SyncCoordinatorTest, ReconnectDelayDoublesToTenSecondsWithJitter)
{
    const int expected[] = {1000, 2000, 4000, 8000, 10000, 10000, 10000};
    for (int attempt = 0; attempt < 7; ++attempt) {
        EXPECT_EQ(SyncCoordinator::reconnectDelay(attempt, 0.5).count(), expected[attempt]) << attempt;
    }
    // Jitter spans a fifth in both directions: 0.0 gives 1000 - 200 = 800 and a value just under 1
    // rounds to 1200. It is applied after the cap, so attempt 4 ranges from 8000 to 12000 ms and
    // may exceed ten seconds.
    EXPECT_EQ(SyncCoordinator::reconnectDelay(0, 0.0).count(), 800);
    EXPECT_EQ(SyncCoordinator::reconnectDelay(0, 0.9999999).count(), 1200);
    EXPECT_EQ(SyncCoordinator::reconnectDelay(4, 0.0).count(), 8000);
    EXPECT_EQ(SyncCoordinator::reconnectDelay(4, 0.9999999).count(), 12000);
    // Jitter rounds halves away from zero: 1000 * 0.2 * (2 * 0.25125 - 1) = -99.5.
    EXPECT_EQ(SyncCoordinator::reconnectDelay(0, 0.25125).count(), 1000 - 100);
    // A lower bound over many attempts, which also shows that attempt numbers well past the cap
    // still give a sensible delay and do not wrap to a small or negative one.
    for (double r : {0.0, 0.3, 0.7, 0.9999}) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            EXPECT_GE(SyncCoordinator::reconnectDelay(attempt, r).count(), 500);
        }
    }
}

// Needs no coordinator, so it uses plain TEST and skips the fixture. The initial status has no
// sequence, stream or times, which is different from a sequence of zero.
TEST(SyncStatusTest, InitialAndCopyWith)
{
    const SyncStatus initial = SyncStatus::initial();
    EXPECT_EQ(initial.phase(), SyncPhase::disconnected);
    EXPECT_EQ(initial.message(), QStringLiteral("Nicht verbunden"));
    EXPECT_TRUE(initial.transportName().isEmpty());
    EXPECT_FALSE(initial.sequence() || initial.streamId() || initial.lastMessageAt() || initial.disconnectedSince());

    const auto t = DateTime::local(2024, 3, 15, 12, 0);
    SyncStatus live(SyncPhase::live, "x", 5, QStringLiteral("S"), t, t, "mqtt", true, false);
    // A field left out of the argument keeps its old value, so stream, in-use flag and outage time
    // survive a change of the message.
    const SyncStatus copy = live.copyWith({.message = QStringLiteral("y")});
    EXPECT_EQ(copy.phase(), SyncPhase::live);
    EXPECT_EQ(copy.message(), QStringLiteral("y"));
    EXPECT_EQ(copy.streamId(), QStringLiteral("S"));
    EXPECT_TRUE(copy.workstationInUse());
    EXPECT_EQ(copy.disconnectedSince(), t);
    // Since a missing value means keep, an optional time cannot be emptied by leaving it out. The
    // separate flag is the way to end an outage.
    EXPECT_FALSE(live.copyWith({.clearDisconnected = true}).disconnectedSince().has_value());
}

TEST_F(SyncCoordinatorTest, StartLoadsSnapshotAndGoesLive)
{
    startLive();
    // The order is fixed: connect the transport, ask for the snapshot, then report it with its
    // sequence. The separator is a middle dot, so the text must be compared in UTF-8.
    EXPECT_EQ(messages(), (QStringList{"Verbinde mit HTTP ...", "Lade Snapshot ...", "Snapshot empfangen · Sequenz 10"}));
    const SyncStatus &status = coordinator.currentStatus();
    EXPECT_EQ(status.sequence(), 10);
    EXPECT_EQ(status.streamId(), QStringLiteral("A"));
    EXPECT_EQ(status.lastMessageAt(), scheduler.now());
    EXPECT_FALSE(status.disconnectedSince());
    EXPECT_EQ(status.transportName(), QStringLiteral("http"));
    EXPECT_FALSE(status.requireLiveForInteraction());
    EXPECT_EQ(transport.starts, 1);
    ASSERT_FALSE(transport.cursors.empty());
    // The transport is given the cursor after the snapshot has loaded, as stream A and sequence
    // 10. Applied batches move it too, as the next test checks with 12.
    EXPECT_EQ(transport.cursors.back(), std::make_pair(std::optional<QString>("A"), std::int64_t(10)));
    // One snapshot makes one board and one event. Publishing twice would make listeners handle the
    // same content again.
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].bons().size(), 1u);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<SnapshotLoadedEvent>(events[0]));
    EXPECT_EQ(std::get<SnapshotLoadedEvent>(events[0]).bons()[0].id(), QStringLiteral("b1"));

    // A second start while running does nothing.
    auto again = test::startTask(coordinator.start());
    scheduler.flush();
    EXPECT_TRUE(again->done);
    EXPECT_EQ(transport.starts, 1);
}

TEST_F(SyncCoordinatorTest, AppliedBatchPublishesBoardEventAndLiveStatus)
{
    startLive();
    boards.clear();
    events.clear();
    // Time moves before the push so that the new lastMessageAt differs from the stamp set at the
    // start; otherwise the check below would pass without a new stamp.
    scheduler.advance(3s);
    // Builds on 10, where the store stands, and so is applied directly. The sequence rises by two
    // with a single change: the numbers in the batch count, not the length of its change list.
    transport.push(batchEvent(batchJson("A", 10, 12, {upsertJson(bonJson("b2", 2))})));
    scheduler.flush();
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Aktuell · Sequenz 12"));
    EXPECT_EQ(coordinator.currentStatus().sequence(), 12);
    EXPECT_EQ(coordinator.currentStatus().lastMessageAt(), scheduler.now());
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].bons().size(), 2u);
    ASSERT_EQ(events.size(), 1u);
    const auto &applied = std::get<DeltaAppliedEvent>(events[0]);
    EXPECT_EQ(applied.changedBonIds(), QStringList{"b2"});
    EXPECT_EQ(applied.batch().toSequence(), 12);
    EXPECT_EQ(transport.cursors.back().second, 12);

    // A duplicate only stamps the time.
    const auto before = statuses.size();
    scheduler.advance(1s);
    // The store is at 12 and the batch ends at 12, so it brings nothing new although its start of
    // 11 differs from the cursor. Its bon b3 must not appear, and neither a board nor an event is
    // published.
    transport.push(batchEvent(batchJson("A", 11, 12, {upsertJson(bonJson("b3", 3))})));
    scheduler.flush();
    ASSERT_EQ(statuses.size(), before + 1);
    EXPECT_EQ(statuses.back().message(), QStringLiteral("Aktuell · Sequenz 12"));
    EXPECT_EQ(statuses.back().lastMessageAt(), scheduler.now());
    EXPECT_EQ(store.find("b3"), nullptr);
    EXPECT_EQ(boards.size(), 1u);
}

// The pushed batch builds on 12 while the store is at 10, so what happened in between is unknown.
// It must not be applied; the coordinator asks the changes route for what follows 10 instead.
TEST_F(SyncCoordinatorTest, GapIsFilledThroughTheChangesRoute)
{
    startLive();
    events.clear();
    changesAnswer = batchJson("A", 10, 14, {upsertJson(bonJson("b2", 2))});
    transport.push(batchEvent(batchJson("A", 12, 14, {upsertJson(bonJson("b2", 2))})));
    scheduler.flush();
    EXPECT_TRUE(logged(LogLevel::info, "Resync: Sequenzluecke: 10 -> 12"));
    EXPECT_EQ(changesAsked, 1);
    EXPECT_EQ(lastChangesParameter.value("streamId", ""), "A");
    EXPECT_EQ(JsonValue::toInt(lastChangesParameter["afterSequence"]), 10);
    // Still the one snapshot from the start: a gap that the changes route can close must not
    // reload the whole board.
    EXPECT_EQ(snapshotsAsked, 1);
    EXPECT_TRUE(messages().contains("Sequenzluecke erkannt · lade Aenderungen"));
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Aktuell · Sequenz 14"));
    EXPECT_EQ(store.cursor()->sequence(), 14);
    // One event shows that the content was applied once, from the answer. The pushed batch, which
    // carried the same bon b2, is not applied a second time afterwards.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DeltaAppliedEvent>(events[0]));
}

// Four ways in which the changes route cannot carry the store on from A 10: a wrong start, another
// stream, a change the store refuses, and a 409. In each, the same resync must go on to load a
// snapshot, without the caller asking again.
TEST_F(SyncCoordinatorTest, IncrementalPassFallsBackToTheSnapshot)
{
    struct Case {
        const char *name;
        std::function<void(SyncCoordinatorTest &)> arrange;
    } cases[] = {
        {"answer starts elsewhere", [](SyncCoordinatorTest &t) { t.changesAnswer = batchJson("A", 11, 14); }},
        {"answer on another stream", [](SyncCoordinatorTest &t) { t.changesAnswer = batchJson("B", 10, 14); }},
        {"answer refused by the store",
         [](SyncCoordinatorTest &t) {
             t.changesAnswer = batchJson("A", 10, 14, {Json{{"ChangeType", "bon.exploded"}, {"BonId", "b1"}}});
         }},
        {"changes route answers 409",
         [](SyncCoordinatorTest &t) {
             // A 409 leads to the snapshot in the same pass. A 500 on this route does not; the
             // keep-alive test below ends degraded with it although the snapshot route would
             // answer.
             t.changesFailure = std::make_exception_ptr(ApiException(409, QStringLiteral("Stream abgelaufen")));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startLive();
        c.arrange(*this);
        // Set after startLive, which needs the default snapshot at 10. Sequence 20 and a second
        // bon tell the fallback snapshot apart from the first.
        serveSnapshot(snapshotJson("A", 20, {bonJson("b1", 1), bonJson("b5", 5)}));
        const int snapshots = snapshotsAsked;
        auto done = test::startTask(coordinator.resync());
        scheduler.flush();
        EXPECT_TRUE(done->done);
        EXPECT_EQ(snapshotsAsked, snapshots + 1);
        EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Snapshot empfangen · Sequenz 20"));
        EXPECT_EQ(store.size(), 2u);
        // back to the start for the next case
        auto stopped = test::startTask(coordinator.stop());
        scheduler.flush();
        ASSERT_TRUE(stopped->done);
        // The failure and both answers have to go back to stream A at 10, or the next startLive
        // would begin from the state of this case.
        changesFailure = nullptr;
        changesAnswer = batchJson("A", 10, 10);
        serveSnapshot(snapshotJson("A", 10, {bonJson("b1", 1)}));
    }
}

// The answer runs from 10 to 10 and carries no changes, so there is no sequence to apply. Its
// overview still has to reach the store and raises the revision by one, without a snapshot
// request.
TEST_F(SyncCoordinatorTest, IgnoredIncrementalAnswerTakesItsOverview)
{
    startLive();
    changesAnswer = batchJson("A", 10, 10);
    changesAnswer["Overview"] = Json{{"AverageMenuItemPreparationSeconds", 77}};
    const auto revision = store.revision();
    auto done = test::startTask(coordinator.resync());
    scheduler.flush();
    EXPECT_TRUE(done->done);
    EXPECT_EQ(store.overview().averageMenuItemPreparationSeconds(), 77);
    EXPECT_EQ(store.revision(), revision + 1);
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Aktuell · Sequenz 10"));
    EXPECT_EQ(snapshotsAsked, 1);
}

// A batch that arrives while the snapshot is on its way is not applied but weighed against the
// result. With the snapshot at A 10, a batch up to 10 is covered, one up to 11 needs a changes
// request, and one of stream Z needs a second snapshot.
TEST_F(SyncCoordinatorTest, BatchesDuringAPassDecideTheNextPass)
{
    struct Case {
        const char *name;
        Json batch;
        int extraChanges;
        int extraSnapshots;
    } cases[] = {
        {"same stream, covered by the snapshot", batchJson("A", 9, 10, {upsertJson(bonJson("b7", 7))}), 0, 0},
        {"same stream, ahead", batchJson("A", 10, 11, {upsertJson(bonJson("b7", 7))}), 1, 0},
        {"another stream", batchJson("Z", 0, 1, {upsertJson(bonJson("b7", 7))}), 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        transport.holding[""] = true;
        const int changes = changesAsked;
        const int snapshots = snapshotsAsked;
        auto started = test::startTask(coordinator.start());
        scheduler.flush();
        // Makes sure that the pass really is waiting on its snapshot before the batch is pushed;
        // otherwise the case would test an ordinary batch.
        ASSERT_EQ(transport.heldCount(""), 1u);
        transport.push(batchEvent(c.batch));
        scheduler.flush();
        // Not applied while the pass runs.
        EXPECT_EQ(store.find("b7"), nullptr);
        // Holding ends before the release so that a further snapshot request of the following pass
        // is answered at once. The case of the other stream would otherwise stay stuck.
        transport.holding[""] = false;
        transport.release("");
        scheduler.flush();
        EXPECT_TRUE(started->done);
        EXPECT_EQ(changesAsked - changes, c.extraChanges);
        // The 1 is the snapshot of the start itself; what the pushed batch causes comes on top.
        EXPECT_EQ(snapshotsAsked - snapshots, 1 + c.extraSnapshots);
        EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
        auto stopped = test::startTask(coordinator.stop());
        scheduler.flush();
        ASSERT_TRUE(stopped->done);
    }
}

// A resync during a running one starts no second request in parallel. The argument true asks for a
// full pass, which a running incremental one cannot satisfy, so exactly one snapshot pass follows;
// the plain third call adds nothing.
TEST_F(SyncCoordinatorTest, CallersJoinTheRunningResyncAndAFullRequestAddsOnePass)
{
    startLive();
    transport.holding["/changes"] = true;
    auto first = test::startTask(coordinator.resync());
    scheduler.flush();
    auto second = test::startTask(coordinator.resync(true));
    auto third = test::startTask(coordinator.resync());
    scheduler.flush();
    EXPECT_EQ(transport.heldCount("/changes"), 1u);
    transport.holding["/changes"] = false;
    // Counted while the changes request is still held, so the difference afterwards is the one
    // added full pass.
    const int snapshots = snapshotsAsked;
    transport.release("/changes");
    scheduler.flush();
    EXPECT_TRUE(first->done && second->done && third->done);
    EXPECT_EQ(changesAsked, 1);
    EXPECT_EQ(snapshotsAsked, snapshots + 1);
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Snapshot empfangen · Sequenz 10"));
}

TEST_F(SyncCoordinatorTest, KeepAliveAndEmptyBatchBeyondTheCursor)
{
    startLive();
    // Empty batch at the cursor: a keep-alive.
    scheduler.advance(7s);
    transport.push(batchEvent(batchJson("A", 10, 10)));
    scheduler.flush();
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
    EXPECT_EQ(coordinator.currentStatus().lastMessageAt(), scheduler.now());

    // Empty batch ahead of the cursor: a resync through the changes route.
    const int changes = changesAsked;
    // Nothing can be applied from this batch, but it says that the stream has reached 11 while the
    // store is at 10. Treating it as a keep-alive would hide the missing change.
    transport.push(batchEvent(batchJson("A", 10, 11)));
    scheduler.flush();
    EXPECT_TRUE(logged(LogLevel::info, "Resync: Leerer Batch bis 11"));
    EXPECT_EQ(changesAsked, changes + 1);
}

// First brings the board down: the heartbeat at 15 s fails and the resync it causes fails as well.
// Then a batch that changes nothing must be enough to make the board live again, since it proves
// that the stream and the cursor agree.
TEST_F(SyncCoordinatorTest, KeepAliveBringsADegradedBoardBack)
{
    startLive();
    heartbeatFailure = std::make_exception_ptr(ApiException(500, QStringLiteral("Serverfehler")));
    // Holds the resync that the failed heartbeat starts, so that its failure can be set up before
    // the request is answered.
    transport.holding["/changes"] = true;
    scheduler.advance(15s);
    transport.holding["/changes"] = false;
    // Let the resync fail too, so the board stays degraded.
    changesFailure = std::make_exception_ptr(ApiException(500, QStringLiteral("Serverfehler")));
    transport.release("/changes");
    scheduler.flush();
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::degraded);
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Fehler: Serverfehler"));
    EXPECT_TRUE(logged(LogLevel::error, "Resync: ApiException(500): Serverfehler"));

    transport.push(batchEvent(batchJson("A", 10, 10)));
    scheduler.flush();
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Aktuell · Sequenz 10"));
    EXPECT_EQ(coordinator.currentStatus().lastMessageAt(), scheduler.now());
}

TEST_F(SyncCoordinatorTest, ResyncDemands)
{
    startLive();
    const int snapshots = snapshotsAsked;
    transport.push(ResyncRequiredEvent(QStringLiteral("backend_inactive")));
    // An inactive backend changes the status and causes no request, since it could not give a
    // useful answer. Snapshot and changes counters must stay where they were.
    scheduler.flush();
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::backendInactive);
    EXPECT_EQ(coordinator.currentStatus().message(),
              QStringLiteral("Orvento-Backend nicht aktiv (ORVENTO-NEU=1 in param.ini)"));
    EXPECT_EQ(snapshotsAsked, snapshots);
    EXPECT_EQ(changesAsked, 0);

    // The next batch brings the board back.
    transport.push(batchEvent(batchJson("A", 10, 11, {upsertJson(bonJson("b2", 2))})));
    scheduler.flush();
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);

    // Unlike the inactive backend, this reason forces a full snapshot and skips the changes route.
    // The store was at 11 and ends at 10: a snapshot replaces the cursor even when its sequence is
    // lower.
    transport.push(ResyncRequiredEvent(QStringLiteral("stream_reset")));
    scheduler.flush();
    EXPECT_EQ(snapshotsAsked, snapshots + 1);
    EXPECT_EQ(changesAsked, 0);
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Snapshot empfangen · Sequenz 10"));

    // Print notices are not the coordinator's business.
    const auto before = statuses.size();
    transport.push(PrintAvailableEvent::instance());
    scheduler.flush();
    EXPECT_EQ(statuses.size(), before);
}

TEST_F(SyncCoordinatorTest, BackendInactiveAtStartReconnectsQuietly)
{
    snapshotFailure = std::make_exception_ptr(ApiException(503, QStringLiteral("Backend aus")));
    auto started = test::startTask(coordinator.start());
    scheduler.flush();
    EXPECT_TRUE(started->done);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::backendInactive);
    EXPECT_TRUE(logged(LogLevel::warn, "Reconnect in 1000 ms: Backend inaktiv"));
    const auto seen = phases();
    // The history is searched and not just the final status, because a short disconnected phase
    // between two others would be shown to the user as an outage.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), SyncPhase::disconnected), 0);

    // The reconnect timer on a connected transport resyncs; the backend is
    // back.
    snapshotFailure = nullptr;
    // The first delay with the fixed random value. The reconnect counter must be zero again once
    // the snapshot is loaded, so that a later outage starts at one second.
    scheduler.advance(1000ms);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
    EXPECT_EQ(coordinator.reconnectAttempt(), 0);
}

TEST_F(SyncCoordinatorTest, TimeoutsReconnectWithGrowingDelays)
{
    transport.connectOnStart = false;
    transport.startFailure = std::make_exception_ptr(TimeoutError(QStringLiteral("Server nicht erreichbar")));
    auto started = test::startTask(coordinator.start());
    scheduler.flush();
    EXPECT_TRUE(started->done);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::disconnected);
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Server nicht erreichbar"));
    // Kept for comparison: further failed attempts belong to the same outage and must not move its
    // start, or the time shown as offline would begin again with each attempt.
    const auto since = coordinator.currentStatus().disconnectedSince();
    ASSERT_TRUE(since.has_value());

    // 1 s, 2 s, 4 s, 8 s, 10 s, 10 s between the attempts.
    const int delays[] = {1000, 2000, 4000, 8000, 10000, 10000};
    for (int delay : delays) {
        const int starts = transport.starts;
        // Stopping one millisecond short and then stepping over it pins the moment from both
        // sides: an attempt that comes early fails the first check, a late one the second.
        scheduler.advance(Millis(delay - 1));
        EXPECT_EQ(transport.starts, starts) << delay;
        scheduler.advance(1ms);
        EXPECT_EQ(transport.starts, starts + 1) << delay;
        // The outage keeps its start.
        EXPECT_EQ(coordinator.currentStatus().disconnectedSince(), since);
    }

    // The server is back: the next attempt connects and resets the back-off.
    transport.startFailure = nullptr;
    transport.connectOnStart = true;
    // The six delays above have brought the back-off to its cap, so the next attempt is due after
    // ten seconds.
    scheduler.advance(10s);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
    EXPECT_FALSE(coordinator.currentStatus().disconnectedSince());
    EXPECT_EQ(coordinator.reconnectAttempt(), 0);
}

TEST_F(SyncCoordinatorTest, AServerAwayBehindATransportThatStartsAtOnceStillGetsGrowingDelays)
{
    // HTTP starts at once whether or not the server answers; only the
    // snapshot fails. The delays must grow all the same, or a display whose
    // server is down asks every second and fills its log.
    transport.connectOnStart = false;
    snapshotFailure = std::make_exception_ptr(TimeoutError(QStringLiteral("Server nicht erreichbar")));
    auto started = test::startTask(coordinator.start());
    scheduler.flush();
    EXPECT_TRUE(started->done);
    const int delays[] = {1000, 2000, 4000, 8000, 10000};
    // A successful start of the transport must not count as success. If it reset the counter, the
    // second wait here would be 1000 ms again and not 2000; the counter falls back when a snapshot
    // has loaded.
    for (int delay : delays) {
        const int asked = snapshotsAsked;
        scheduler.advance(Millis(delay - 1));
        EXPECT_EQ(snapshotsAsked, asked) << delay;
        scheduler.advance(1ms);
        EXPECT_EQ(snapshotsAsked, asked + 1) << delay;
    }
    // Back: the snapshot loads and the back-off starts again from 1 s.
    snapshotFailure = nullptr;
    scheduler.advance(10s);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
    EXPECT_EQ(coordinator.reconnectAttempt(), 0);
}

// Sorts failures into phases: a time-out means disconnected, a 404 an inactive backend, the others
// degraded. The in-use flag is set by status 423 or by the code workstation_in_use, which arrives
// here with a plain 409.
TEST_F(SyncCoordinatorTest, ResyncFailuresByKind)
{
    struct Case {
        const char *name;
        std::exception_ptr failure;
        SyncPhase phase;
        QString message;
        bool inUse;
    } cases[] = {
        {"time-out", std::make_exception_ptr(TimeoutError(QStringLiteral("Zeitüberschreitung"))),
         SyncPhase::disconnected, QStringLiteral("Zeitüberschreitung"), false},
        {"server error", std::make_exception_ptr(ApiException(500, QStringLiteral("kaputt"))), SyncPhase::degraded,
         QStringLiteral("Fehler: kaputt"), false},
        {"workstation taken (423)", std::make_exception_ptr(ApiException(423, QStringLiteral("belegt"))),
         SyncPhase::degraded, QStringLiteral("Fehler: belegt"), true},
        {"workstation taken (code)",
         std::make_exception_ptr(ApiException(409, QStringLiteral("belegt"), QStringLiteral("workstation_in_use"))),
         SyncPhase::degraded, QStringLiteral("Fehler: belegt"), true},
        {"other failure", std::make_exception_ptr(FormatError(QStringLiteral("Unsinn"))), SyncPhase::degraded,
         QStringLiteral("Fehler: FormatException: Unsinn"), false},
        {"backend inactive (404)",
         std::make_exception_ptr(ApiException(404, QStringLiteral("Orvento ist noch nicht verfügbar"))),
         SyncPhase::backendInactive, QStringLiteral("Orvento-Backend nicht aktiv (ORVENTO-NEU=1 in param.ini)"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startLive();
        snapshotFailure = c.failure;
        // refresh goes to the snapshot route directly, so the failure set there takes effect. A
        // plain resync would ask the changes route first and succeed.
        auto done = test::startTask(coordinator.refresh());
        scheduler.flush();
        EXPECT_TRUE(done->done);
        EXPECT_EQ(coordinator.currentStatus().phase(), c.phase);
        EXPECT_EQ(coordinator.currentStatus().message(), c.message);
        EXPECT_EQ(coordinator.currentStatus().workstationInUse(), c.inUse);
        // The board that was shown stays shown.
        EXPECT_EQ(store.size(), 1u);
        // One failure puts one retry on the schedule. The count is the same in each case because
        // the live phase of the case before has set it back to zero.
        EXPECT_EQ(coordinator.reconnectAttempt(), 1);

        // After the delay the resync succeeds and clears the in-use flag.
        snapshotFailure = nullptr;
        scheduler.advance(1000ms);
        EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
        EXPECT_FALSE(coordinator.currentStatus().workstationInUse());
        // The next startLive has an effect only after a stop, and the stop also removes the timers
        // of this case.
        auto stopped = test::startTask(coordinator.stop());
        scheduler.flush();
        ASSERT_TRUE(stopped->done);
    }
}

// Each answer arrives successfully but cannot be used as a snapshot. It has to be refused as a
// whole before the store is touched, so that a screen in use keeps its bon and its cursor.
TEST_F(SyncCoordinatorTest, BadSnapshotIsRefusedAndTheBoardStays)
{
    startLive();
    struct Case {
        const char *name;
        Json answer;
    } cases[] = {
        {"every field of the wrong kind",
         Json{{"StreamId", Json::array()}, {"Sequence", "x"}, {"Bons", "none"}, {"Presentation", 5}}},
        {"no stream", snapshotJson("", 4, {})},
        {"negative sequence", snapshotJson("A", -3, {})},
        {"not an object", Json::array({1, 2})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serveSnapshot(c.answer);
        auto done = test::startTask(coordinator.refresh());
        scheduler.flush();
        EXPECT_TRUE(done->done);
        EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::degraded);
        EXPECT_TRUE(coordinator.currentStatus().message().startsWith("Fehler: ")) << coordinator.currentStatus().message().toStdString();
        EXPECT_EQ(store.size(), 1u);
        // An unchanged cursor matters as much as the unchanged bons: a cursor taken from a refused
        // snapshot would make later batches apply to the wrong base.
        EXPECT_EQ(*store.cursor(), Cursor("A", 10));
    }
    // A good snapshot repairs it.
    serveSnapshot(snapshotJson("A", 30, {bonJson("b1", 1), bonJson("b2", 2)}));
    // The cases run without a stop between them, so several failures have added up. Twenty seconds
    // is more than the longest delay of 12000 ms, and the retry therefore falls within it whatever
    // the count.
    scheduler.advance(20s);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
    EXPECT_EQ(store.size(), 2u);
}

TEST_F(SyncCoordinatorTest, BadBatchesNeverChangeTheBoard)
{
    startLive();
    const auto revision = store.revision();
    transport.holding["/changes"] = true; // keep every follow-up resync waiting
    // In order: another stream, an upsert without its bon, an unknown change type, a range that
    // ends at 9 below the cursor at 10, and a range that ends before it starts. The last begins at
    // the largest 64-bit value, where adding one would overflow.
    const Json bad[] = {
        batchJson("Z", 10, 11, {upsertJson(bonJson("x1", 1))}),
        batchJson("A", 10, 11, {Json{{"ChangeType", "bon.upserted"}, {"BonId", "x2"}}}),
        batchJson("A", 10, 11, {Json{{"ChangeType", "bon.renamed"}, {"BonId", "b1"}, {"Bon", bonJson("b1", 9)}}}),
        batchJson("A", 4, 9, {upsertJson(bonJson("x3", 3))}),
        batchJson("A", 9223372036854775807LL, 9223372036854775807LL - 1, {upsertJson(bonJson("x4", 4))}),
    };
    for (const auto &json : bad) {
        transport.push(batchEvent(json));
        scheduler.flush();
    }
    // The revision shows more than the bons do: it would also rise if a change had been applied
    // and taken back. The number of b1 must still be 1 and not the 9 of the renamed change.
    EXPECT_EQ(store.revision(), revision);
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.find("b1")->number(), 1);
    transport.holding["/changes"] = false;
    // Several requests may be waiting, so it goes on until none is held. This has to happen before
    // the fixture's destructor disposes the coordinator.
    while (transport.heldCount("/changes")) {
        transport.release("/changes");
    }
    scheduler.flush();
}

TEST_F(SyncCoordinatorTest, HeartbeatEveryFifteenSecondsWhileLive)
{
    startLive();
    scheduler.advance(14999ms);
    EXPECT_EQ(transport.count("/client/heartbeat"), 0);
    scheduler.advance(1ms);
    EXPECT_EQ(transport.count("/client/heartbeat"), 1);
    scheduler.advance(15s);
    EXPECT_EQ(transport.count("/client/heartbeat"), 2);
    // The heartbeat has its own limit of five seconds. It is looked up as the last request, which
    // works because nothing else was sent after it.
    EXPECT_EQ(transport.requests.back().options.timeout, Millis(5000));
    // Not on an HTTP connection: no changes request after it.
    EXPECT_EQ(changesAsked, 0);

    // Not while the board is not live.
    transport.push(ResyncRequiredEvent(QStringLiteral("backend_inactive")));
    // Two heartbeat periods pass without a request: the timer may go on, but a board that is not
    // live sends nothing.
    scheduler.advance(30s);
    EXPECT_EQ(transport.count("/client/heartbeat"), 2);
}

TEST_F(SyncCoordinatorTest, FailedHeartbeatDegradesAndResyncs)
{
    struct Case {
        std::exception_ptr failure;
        QString message;
        bool inUse;
    } cases[] = {
        {std::make_exception_ptr(TimeoutError(QStringLiteral("weg"))), QStringLiteral("Orvento-Verbindung unterbrochen"),
         false},
        {std::make_exception_ptr(ApiException(423, QStringLiteral("Arbeitsplatz belegt"))),
         QStringLiteral("Arbeitsplatz belegt"), true},
    };
    for (const auto &c : cases) {
        startLive();
        // Drops the statuses of the start so that index 0 is the one caused by the heartbeat and
        // index 1 the one of the resync that follows.
        statuses.clear();
        heartbeatFailure = c.failure;
        // Keeps the resync open so that the degraded state can be examined before the changes
        // answer makes the board live again.
        transport.holding["/changes"] = true;
        scheduler.advance(15s);
        ASSERT_GE(statuses.size(), 2u);
        EXPECT_EQ(statuses[0].phase(), SyncPhase::degraded);
        // A time-out is reported with a general text, while a 423 passes on the server's own
        // message, which tells the user that the workstation is taken.
        EXPECT_EQ(statuses[0].message(), c.message);
        EXPECT_EQ(statuses[0].workstationInUse(), c.inUse);
        EXPECT_EQ(statuses[1].message(), QStringLiteral("Sequenzluecke erkannt · lade Aenderungen"));
        heartbeatFailure = nullptr;
        transport.holding["/changes"] = false;
        transport.release("/changes");
        scheduler.flush();
        EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
        auto stopped = test::startTask(coordinator.stop());
        scheduler.flush();
        ASSERT_TRUE(stopped->done);
    }
}

// The full resync is due at 600 s and repeats: the counter goes from the 1 of the start to 2 at
// 600 s and 3 at 1200 s. Heartbeats and changes requests do not replace it.
TEST_F(SyncCoordinatorTest, FullResyncEveryTenMinutes)
{
    startLive();
    scheduler.advance(599s);
    EXPECT_EQ(snapshotsAsked, 1);
    scheduler.advance(1s);
    EXPECT_EQ(snapshotsAsked, 2);
    scheduler.advance(600s);
    EXPECT_EQ(snapshotsAsked, 3);
}

TEST_F(SyncCoordinatorTest, OverviewPollingFollowsThePresentation)
{
    struct Case {
        const char *key;
        bool polls;
    } cases[] = {{"ShowMenuArticleOverview", true}, {"ShowKitchenStopButton", true}, {"ShowPrintButton", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // The presentation comes with the snapshot, so it has to be in place before the start. A
        // key of the presentation that has nothing to do with the overview, such as the print
        // button, must not start the polling.
        serveSnapshot(snapshotJson("A", 10, {bonJson("b1", 1)}, Json{{c.key, true}}));
        startLive();
        const int before = transport.count("/overview");
        boards.clear();
        scheduler.advance(2s);
        EXPECT_EQ(transport.count("/overview") - before, c.polls ? 1 : 0);
        scheduler.advance(4s);
        // The period is two seconds, so one poll after 2 s becomes three after 6 s in all.
        EXPECT_EQ(transport.count("/overview") - before, c.polls ? 3 : 0);
        if (c.polls) {
            // The handler raises overviewSeconds with each answer, so equality means that the
            // store holds the newest poll and not an earlier one.
            EXPECT_EQ(store.overview().averageMenuItemPreparationSeconds(), overviewSeconds);
            EXPECT_FALSE(boards.empty());
            // A failing poll is only logged.
            overviewFailure = std::make_exception_ptr(ApiException(500, QStringLiteral("kein Overview")));
            scheduler.advance(2s);
            EXPECT_TRUE(logged(LogLevel::debug, "Overview: ApiException(500): kein Overview"));
            EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
            overviewFailure = nullptr;
        }
        auto stopped = test::startTask(coordinator.stop());
        scheduler.flush();
        ASSERT_TRUE(stopped->done);
        // Stopped: no more polls.
        const int after = transport.count("/overview");
        scheduler.advance(10s);
        EXPECT_EQ(transport.count("/overview"), after);
    }
}

// Two revisions are kept apart: a new overview raises the general one, while bonsRevision and the
// bon list itself stay the same. A reader can tell from this that the bons need no new layout.
TEST_F(SyncCoordinatorTest, AnOverviewPollPublishesOnlyANewOverviewAndLeavesTheBonsRevision)
{
    serveSnapshot(snapshotJson("A", 10, {bonJson("b1", 1)}, Json{{"ShowMenuArticleOverview", true}}));
    startLive();
    const BoardData live = coordinator.currentData();
    boards.clear();
    scheduler.advance(2s);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0].overview().averageMenuItemPreparationSeconds(), overviewSeconds);
    EXPECT_GT(boards[0].revision(), live.revision());
    EXPECT_EQ(boards[0].bonsRevision(), live.bonsRevision());
    EXPECT_TRUE(boards[0].bons().sameAs(live.bons()));

    // The same overview again: nobody hears of it, the store stays.
    overviewChanges = false;
    boards.clear();
    const auto revision = store.revision();
    const int polls = transport.count("/overview");
    // Three polls of two seconds each. The request count proves that they took place, so the empty
    // board list means that equal answers were held back and not that polling had stopped.
    scheduler.advance(6s);
    EXPECT_EQ(transport.count("/overview") - polls, 3);
    EXPECT_TRUE(boards.empty());
    EXPECT_EQ(store.revision(), revision);
}

// On HTTP the coordinator follows the state its transport reports and does not start it again
// itself. The cloud test further down expects the opposite.
TEST_F(SyncCoordinatorTest, TransportStateChanges)
{
    startLive();
    transport.setState(TransportState::disconnected);
    scheduler.flush();
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::disconnected);
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("HTTP getrennt"));
    EXPECT_EQ(coordinator.currentStatus().disconnectedSince(), scheduler.now());
    // Not on the cloud: no reconnect of its own.
    scheduler.advance(20s);
    EXPECT_EQ(transport.starts, 1);

    transport.setState(TransportState::connecting);
    scheduler.flush();
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Verbinde ..."));

    const int snapshots = snapshotsAsked;
    // A connection that comes back loads a snapshot and ends the outage, so what was missed in the
    // meantime does not depend on the old cursor.
    transport.setState(TransportState::connected);
    scheduler.flush();
    EXPECT_TRUE(logged(LogLevel::info, "http: verbunden, synchronisiere"));
    EXPECT_EQ(snapshotsAsked, snapshots + 1);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
    EXPECT_FALSE(coordinator.currentStatus().disconnectedSince());

    // Connected while live: nothing.
    transport.setState(TransportState::disconnected);
    transport.setState(TransportState::connected);
    scheduler.flush();
    // Going down and up again before a single flush brings one more snapshot, from snapshots + 1
    // to snapshots + 2.
    EXPECT_EQ(snapshotsAsked, snapshots + 2);
}

TEST_F(SyncCoordinatorTest, PausedAndResumed)
{
    startLive();
    coordinator.onPaused();
    // Checked without a flush: the transport is told about the background at once, within the
    // call.
    EXPECT_EQ(transport.backgroundCalls, std::vector<bool>{true});
    coordinator.onResumed();
    scheduler.flush();
    EXPECT_EQ(transport.backgroundCalls, (std::vector<bool>{true, false}));
    // Coming back asks for the changes since the cursor, as an incremental pass, so a short pause
    // does not reload the board.
    EXPECT_EQ(changesAsked, 1);
}

TEST_F(SyncCoordinatorTest, StopReleasesOncePerStart)
{
    startLive();
    auto stopped = test::startTask(coordinator.stop());
    scheduler.flush();
    EXPECT_TRUE(stopped->done);
    EXPECT_FALSE(stopped->error);
    EXPECT_EQ(transport.count("/client/release"), 1);
    EXPECT_EQ(transport.requests.back().options.timeout, Millis(5000));
    // HTTP is stopped before the release and again after it.
    EXPECT_EQ(transport.stops, 2);
    // The status returns to the initial one but keeps the transport name; sequence, stream and
    // times are gone.
    EXPECT_EQ(coordinator.currentStatus(), SyncStatus::initial("http"));
    EXPECT_FALSE(coordinator.isRunning());

    auto again = test::startTask(coordinator.stop());
    scheduler.flush();
    EXPECT_TRUE(again->done);
    EXPECT_EQ(transport.count("/client/release"), 1);

    // Stopped: timers are gone and batches are not applied.
    transport.push(batchEvent(batchJson("A", 10, 11, {upsertJson(bonJson("b2", 2))})));
    // Longer than the 600 s of the full resync and than many heartbeat periods, so a timer that
    // survived the stop would show in the counters below.
    scheduler.advance(700s);
    EXPECT_EQ(store.find("b2"), nullptr);
    EXPECT_EQ(transport.count("/client/heartbeat"), 0);
    EXPECT_EQ(snapshotsAsked, 1);

    // A new start releases again at its stop.
    startLive();
    auto third = test::startTask(coordinator.stop());
    scheduler.flush();
    EXPECT_EQ(transport.count("/client/release"), 2);
}

TEST_F(SyncCoordinatorTest, StopRequiringReleaseFailsWhenTheServerIsGone)
{
    startLive();
    releaseFailure = std::make_exception_ptr(TimeoutError(QStringLiteral("Server nicht erreichbar")));
    const int stops = transport.stops;
    // The argument true makes the release a condition: if the server does not confirm it, the stop
    // ends with an error that the caller can show before an update goes on.
    auto stopped = test::startTask(coordinator.stop(true));
    scheduler.flush();
    ASSERT_TRUE(stopped->done);
    ASSERT_TRUE(stopped->error);
    // The error is stored as an exception pointer and must be thrown again to be read. Another
    // type than FormatError is not caught here and fails the test.
    try {
        std::rethrow_exception(stopped->error);
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Arbeitsstation konnte vor dem Update nicht abgemeldet werden. "
                                              "Verbindung prüfen und erneut versuchen."));
    }
    EXPECT_FALSE(coordinator.isRunning());
    // Only the HTTP stop before the release; the status is not reset.
    EXPECT_EQ(transport.stops, stops + 1);
    // The stop broke off at the release, so the steps after it, the second transport stop and the
    // status reset, did not run.
    EXPECT_NE(coordinator.currentStatus().phase(), SyncPhase::disconnected);

    // Without the requirement the stop goes on and logs.
    auto second = test::startTask(coordinator.stop());
    scheduler.flush();
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(second->error);
    EXPECT_TRUE(loggedStartingWith(LogLevel::debug, "Orvento-Abmeldung nicht bestätigt: "));
    // The failed release was never confirmed, so it is still owed and the second stop sends it
    // again. After a confirmed one, a further stop sends nothing, as the test before this shows.
    EXPECT_EQ(transport.count("/client/release"), 2);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::disconnected);

    // Once the server answers, a later stop releases.
    releaseFailure = nullptr;
    // The coordinator has long been stopped, yet the open release is still sent; whether it runs
    // does not decide this.
    auto third = test::startTask(coordinator.stop(true));
    scheduler.flush();
    EXPECT_FALSE(third->error);
    EXPECT_EQ(transport.count("/client/release"), 3);
}

// The session's end while an update's stop waits for the release: the
// release on its way is neither cancelled nor sent again, and the stop that
// needs it succeeds.
TEST_F(SyncCoordinatorTest, ADisposeDuringARequiredStopLetsItsReleaseFinish)
{
    startLive();
    transport.holding["/client/release"] = true;
    auto required = test::startTask(coordinator.stop(true));
    scheduler.flush();
    ASSERT_EQ(transport.heldCount("/client/release"), 1u);

    auto disposed = test::startTask(coordinator.dispose());
    scheduler.flush();
    // A stop normally cancels requests in flight. The release is exempt, so the same one is still
    // waiting, and both the stop and the dispose wait for it.
    EXPECT_EQ(transport.heldCount("/client/release"), 1u);
    EXPECT_FALSE(required->done);
    EXPECT_FALSE(disposed->done);

    transport.holding["/client/release"] = false;
    transport.release("/client/release");
    scheduler.flush();
    ASSERT_TRUE(required->done);
    EXPECT_FALSE(required->error);
    EXPECT_TRUE(disposed->done);
    // One release serves both callers. A second request would show up here as 2.
    EXPECT_EQ(transport.count("/client/release"), 1);
    EXPECT_FALSE(coordinator.isRunning());
}

// A dispose sends the release even if there was no start, whereas a repeated stop after a
// confirmed release does not. The disposed state is final: a later start completes without
// touching the transport.
TEST_F(SyncCoordinatorTest, NeverStartedCoordinatorStillReleasesOnDispose)
{
    auto disposed = test::startTask(coordinator.dispose());
    scheduler.flush();
    EXPECT_TRUE(disposed->done);
    EXPECT_EQ(transport.count("/client/release"), 1);
    EXPECT_GE(transport.stops, 1);
    // Disposed: it does not start again.
    auto started = test::startTask(coordinator.start());
    scheduler.flush();
    EXPECT_TRUE(started->done);
    EXPECT_EQ(transport.starts, 0);
}

TEST_F(SyncCoordinatorTest, DisposeStopsOnceAndClosesTheStreams)
{
    startLive();
    auto disposed = test::startTask(coordinator.dispose());
    // The second call comes before the scheduler has run, while the first is still under way. Both
    // tasks must finish, with a single release between them.
    auto again = test::startTask(coordinator.dispose());
    scheduler.flush();
    EXPECT_TRUE(disposed->done && again->done);
    EXPECT_EQ(transport.count("/client/release"), 1);
    EXPECT_FALSE(coordinator.isRunning());
    // Closed: a new listener hears nothing, and nothing is published.
    int heard = 0;
    // Listening to a closed stream is allowed and stays silent. The counter is compared after
    // publishLocalChange and a start, the two calls that could still have published something.
    auto late = coordinator.status().listen([&](const SyncStatus &) { ++heard; });
    const auto before = statuses.size();
    coordinator.publishLocalChange();
    auto started = test::startTask(coordinator.start());
    scheduler.advance(20s);
    EXPECT_TRUE(started->done);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(statuses.size(), before);
    EXPECT_EQ(transport.starts, 1);
}

TEST_F(SyncCoordinatorTest, AStopCancelsTheRequestsInFlightInsteadOfWaitingForThem)
{
    // Holds the snapshot so that the start is caught in the middle of its work when the stop
    // arrives.
    transport.holding[""] = true;
    auto started = test::startTask(coordinator.start());
    scheduler.flush();
    ASSERT_EQ(transport.heldCount(""), 1u);
    auto stopped = test::startTask(coordinator.stop());
    scheduler.flush();
    // The snapshot request in flight is cancelled; the stop does not wait
    // for it and nothing of it is applied.
    EXPECT_EQ(transport.cancels, 1);
    EXPECT_EQ(transport.heldCount(""), 0u);
    // The start task ends although its snapshot was never answered. If it kept waiting, a caller
    // awaiting the start would hang after the stop.
    EXPECT_TRUE(started->done);
    EXPECT_TRUE(stopped->done);
    EXPECT_FALSE(store.cursor().has_value());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::disconnected);
}

// The same fixture under the name mqtt. The watchdog test below and its HTTP counterpart differ in
// the expected result because of this name.
class SyncCoordinatorTestOnMqtt : public SyncCoordinatorTest {
protected:
    SyncCoordinatorTestOnMqtt() : SyncCoordinatorTest(QStringLiteral("mqtt")) {}
};

TEST_F(SyncCoordinatorTestOnMqtt, WatchdogMarksASilentDisconnectedConnection)
{
    startLive();
    transport.setState(TransportState::disconnected);
    scheduler.flush();
    // Make the board live again without a new message time: a keep-alive
    // stamps the time, so push it first and then go silent.
    transport.push(batchEvent(batchJson("A", 10, 10)));
    scheduler.flush();
    const auto heardAt = scheduler.now();
    ASSERT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
    // A heartbeat that succeeds or fails could change the status by itself. Holding it leaves the
    // watchdog as the one thing that acts on the silence.
    transport.holding["/client/heartbeat"] = true;
    scheduler.advance(120s);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
    // At 120 s of silence the board is still live, five seconds later it is degraded and the
    // message names the 125 s. The last message time must stay at the moment of the keep-alive.
    scheduler.advance(5s);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::degraded);
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Keine Verbindung seit 125 s"));
    EXPECT_EQ(coordinator.currentStatus().lastMessageAt(), heardAt);
    EXPECT_TRUE(coordinator.currentStatus().disconnectedSince().has_value());
    transport.holding["/client/heartbeat"] = false;
    while (transport.heldCount("/client/heartbeat")) {
        transport.release("/client/heartbeat");
    }
}

// The same silence on HTTP, and more than twice as long, leaves the board live. The 300 s stay
// below the 600 s of the full resync, which would otherwise bring a snapshot into the picture.
TEST_F(SyncCoordinatorTest, WatchdogLeavesHttpAlone)
{
    startLive();
    transport.setState(TransportState::disconnected);
    transport.push(batchEvent(batchJson("A", 10, 10)));
    scheduler.flush();
    transport.holding["/client/heartbeat"] = true;
    scheduler.advance(300s);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
    transport.holding["/client/heartbeat"] = false;
    while (transport.heldCount("/client/heartbeat")) {
        transport.release("/client/heartbeat");
    }
}

// The same fixture under the name mqtt-cloud, which adds a support check at the start, a changes
// request after the heartbeat and a reconnect of the coordinator's own.
class SyncCoordinatorTestOnCloud : public SyncCoordinatorTest {
protected:
    SyncCoordinatorTestOnCloud() : SyncCoordinatorTest(QStringLiteral("mqtt-cloud")) {}
};

TEST_F(SyncCoordinatorTestOnCloud, CloudChecksSupportFetchesAfterHeartbeatAndReconnectsOnLoss)
{
    startLive();
    EXPECT_EQ(transport.count("/cloud"), 1);
    EXPECT_TRUE(coordinator.currentStatus().requireLiveForInteraction());
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Snapshot empfangen · Sequenz 10"));

    // The answer is put in place before the heartbeat is due. On the cloud a changes request
    // follows the heartbeat, so b2 arrives without a pushed batch and the sequence goes from 10 to
    // 11.
    changesAnswer = batchJson("A", 10, 11, {upsertJson(bonJson("b2", 2))});
    scheduler.advance(15s);
    EXPECT_EQ(transport.count("/client/heartbeat"), 1);
    EXPECT_EQ(changesAsked, 1);
    EXPECT_NE(store.find("b2"), nullptr);
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Aktuell · Sequenz 11"));

    transport.setState(TransportState::disconnected);
    scheduler.flush();
    EXPECT_EQ(coordinator.currentStatus().message(), QStringLiteral("Cloudverbindung getrennt"));
    EXPECT_TRUE(logged(LogLevel::warn, "Reconnect in 1000 ms: Cloudverbindung getrennt"));
    const int starts = transport.starts;
    scheduler.advance(1s);
    // The first delay of 1000 ms has passed, and the coordinator has started the transport again
    // itself. On HTTP the count stays at 1 after a loss.
    EXPECT_EQ(transport.starts, starts + 1);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::live);
}

// The support check comes before the snapshot, so a server without push is reported with a clear
// message and no board is loaded. The handler is replaced before the start because the check is
// part of it.
TEST_F(SyncCoordinatorTestOnCloud, CloudWithoutPushSupportDegrades)
{
    transport.handlers["/cloud"] = [](const FakeTransport::Request &) {
        return ok(Json{{"Version", 1}, {"Push", false}});
    };
    auto started = test::startTask(coordinator.start());
    scheduler.flush();
    EXPECT_TRUE(started->done);
    EXPECT_EQ(snapshotsAsked, 0);
    EXPECT_EQ(coordinator.currentStatus().phase(), SyncPhase::degraded);
    EXPECT_EQ(coordinator.currentStatus().message(),
              QStringLiteral("Fehler: Die ZRK-Schnittstelle unterstützt diese Cloudverbindung noch nicht."));
}

} // namespace
} // namespace orvento
