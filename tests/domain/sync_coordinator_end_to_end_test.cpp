// The coordinator with the real transports against the fake point-of-sale
// server over loopback sockets. Timers run in virtual time; the network runs
// on the real event loop.

#include "domain/sync_coordinator.h"

#include "core/diagnostics/client_log.h"
#include "data/api/orvento_api.h"
#include "data/transport/http_transport.h"
#include "data/transport/mqtt_transport.h"

#include "server_board.h"
#include "support/child_publisher.h"
#include "support/fake_zrk_mqtt.h"
#include "support/fake_zrk_server.h"
#include "support/hostile_replies.h"
#include "support/log_lines.h"
#include "support/manual_scheduler.h"
#include "support/mosquitto_broker.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace orvento {
namespace {

using namespace std::chrono_literals;
using test::FakeZrkReply;
using test::FakeZrkRequest;
using test::FakeZrkServer;
using test::loggedStartingWith;
using test::ManualScheduler;
using test::ServerBoard;

constexpr int kWorkstation = 7;

// A text nested far deeper than any reader follows (20,000 arrays), as a bon
// of a batch or as the bons of a snapshot.
QByteArray deepArrays() { return QByteArray(20000, '[') + QByteArray(20000, ']'); }

QByteArray deepBatch(const QString &stream)
{
    return "{\"StreamId\":\"" + stream.toUtf8() +
           "\",\"FromSequence\":1,\"ToSequence\":2,\"Changes\":[{\"ChangeType\":\"bon.upserted\","
           "\"BonId\":\"b9\",\"Bon\":" + deepArrays() + "}]}";
}

QByteArray deepSnapshot(const QString &stream)
{
    return "{\"StreamId\":\"" + stream.toUtf8() + "\",\"Sequence\":5,\"Bons\":" + deepArrays() + "}";
}

// The wire the coordinator talks over; the MQTT fixture derives from this one.
class SyncCoordinatorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClientLog::instance().clear();
        board.change({ServerBoard::bon("b1", 1)});
        server = std::make_unique<FakeZrkServer>(kWorkstation);
        ASSERT_TRUE(server->listen());
        scriptServer();
        ASSERT_NO_FATAL_FAILURE(makeTransport());
        api = std::make_unique<OrventoApi>(*transport, kWorkstation);
        coordinator = std::make_unique<SyncCoordinator>(*api, store, *transport, scheduler, []() { return 0.5; });
        statusSub = coordinator->status().listen([this](const SyncStatus &s) { statuses.push_back(s); });
        eventSub = coordinator->events().listen([this](const SyncEvent &e) { events.push_back(e); });
    }

    void TearDown() override
    {
        if (coordinator) {
            auto disposed = test::startTask(coordinator->dispose());
            EXPECT_TRUE(pump([&]() { return disposed->done; }));
            coordinator.reset();
        }
        api.reset();
        transport.reset();
        server.reset();
    }

    virtual void makeTransport()
    {
        transport = std::make_unique<HttpTransport>(server->baseUrl(), kWorkstation, scheduler);
    }

    // The server answers from its board; tests queue replies in front of it.
    void scriptServer()
    {
        server->on("GET", server->route(), [this](const FakeZrkRequest &) {
            ++snapshotsServed;
            return FakeZrkReply::json(200, board.snapshot(presentation));
        });
        server->on("GET", server->route("/changes"), [this](const FakeZrkRequest &r) {
            const auto after = r.parameter("afterSequence");
            const auto batch = board.changesAfter(r.parameter("streamId"), after ? after->toLongLong() : -1);
            if (!batch) {
                return FakeZrkReply::json(409, Json{{"Message", "Stream unbekannt"}});
            }
            return FakeZrkReply::json(200, *batch);
        });
    }

    // Runs the real event loop until pred holds (virtual time stands still).
    bool pump(const std::function<bool()> &pred, int ms = 5000)
    {
        return test::waitUntil(
            [&]() {
                scheduler.flush();
                return pred();
            },
            ms);
    }

    // Moves virtual time on in steps, letting the network answer after each.
    void advance(Millis total, Millis step = 250ms)
    {
        for (Millis done{0}; done < total; done += step) {
            scheduler.advance(std::min(step, total - done));
            test::spin(5);
        }
        scheduler.flush();
    }

    // Moves virtual time on in steps until pred holds, at most cap. Where a
    // recovery chains real round trips with virtual delays, a fixed advance
    // races the network on a loaded machine: each step here waits a little
    // for the answers before time moves on.
    bool advanceUntil(const std::function<bool()> &pred, Millis cap, Millis step = 250ms)
    {
        for (Millis done{0}; done < cap; done += step) {
            scheduler.advance(std::min(step, cap - done));
            if (test::waitUntil(
                    [&]() {
                        scheduler.flush();
                        return pred();
                    },
                    40)) {
                return true;
            }
        }
        return pump(pred);
    }

    bool live() const { return coordinator->currentStatus().phase() == SyncPhase::live; }

    void startLive()
    {
        auto started = test::startTask(coordinator->start());
        ASSERT_TRUE(pump([&]() { return started->done && live(); }))
            << coordinator->currentStatus().message().toStdString();
    }

    bool boardMatchesServer() const
    {
        const auto data = store.data();
        if (!data.cursor() || data.cursor()->streamId() != board.stream() ||
            data.cursor()->sequence() != board.sequence()) {
            return false;
        }
        return data.bons().size() == board.size();
    }

    int requestsTo(const QString &suffix) const { return server->countOf("GET", server->route(suffix)); }

    ManualScheduler scheduler;
    ServerBoard board;
    Json presentation = Json::object();
    int snapshotsServed = 0;
    std::unique_ptr<FakeZrkServer> server;
    std::unique_ptr<OrventoTransport> transport;
    std::unique_ptr<OrventoApi> api;
    BonStore store;
    std::unique_ptr<SyncCoordinator> coordinator;
    std::vector<SyncStatus> statuses;
    std::vector<SyncEvent> events;
    Subscription statusSub, eventSub;
};

class SyncCoordinatorHttpTest : public SyncCoordinatorEndToEnd {};

TEST_F(SyncCoordinatorHttpTest, StartsLoadsTheSnapshotAndFollowsBatches)
{
    startLive();
    EXPECT_EQ(statuses.front().message(), QStringLiteral("Verbinde mit HTTP ..."));
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("Snapshot empfangen · Sequenz 1"));
    EXPECT_TRUE(boardMatchesServer());
    EXPECT_EQ(store.data().workstationName(), QStringLiteral("Küche"));
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<SnapshotLoadedEvent>(events.back()));

    // A new bon on the server reaches the board with the next poll.
    board.change({ServerBoard::bon("b2", 2)});
    advance(1s);
    ASSERT_TRUE(pump([&]() { return boardMatchesServer(); }));
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("Aktuell · Sequenz 2"));
    ASSERT_TRUE(std::holds_alternative<DeltaAppliedEvent>(events.back()));
    EXPECT_EQ(std::get<DeltaAppliedEvent>(events.back()).changedBonIds(), QStringList{"b2"});

    // The poll asks from the coordinator's cursor.
    const auto polls = server->requestsTo("GET", server->route("/changes"));
    ASSERT_FALSE(polls.empty());
    EXPECT_EQ(polls.back().parameter("streamId"), QStringLiteral("S1"));
    EXPECT_EQ(polls.back().parameter("afterSequence"), QStringLiteral("1"));

    // Nothing new: the poll's empty batch keeps the board live.
    const auto before = statuses.size();
    advance(1s);
    ASSERT_TRUE(pump([&]() { return statuses.size() > before; }));
    EXPECT_TRUE(live());
    EXPECT_EQ(snapshotsServed, 1);
}

TEST_F(SyncCoordinatorHttpTest, GapIsAnsweredByTheChangesRouteThenByTheSnapshot)
{
    startLive();
    board.change({ServerBoard::bon("b2", 2)});
    const Json latest = board.change({ServerBoard::bon("b3", 3)});
    // The poll gets only the second batch: a gap.
    server->enqueue("GET", server->route("/changes"), FakeZrkReply::json(200, latest));
    advance(1s);
    ASSERT_TRUE(pump([&]() { return boardMatchesServer() && live(); }));
    EXPECT_TRUE(loggedStartingWith(LogLevel::info, "Resync: Sequenzluecke: 1 -> 2"));
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("Aktuell · Sequenz 3"));
    EXPECT_EQ(snapshotsServed, 1);

    // Again a gap, and this time the changes route cannot continue either.
    board.change({ServerBoard::bon("b4", 4)});
    const Json fifth = board.change({}, {"b1"});
    server->enqueue("GET", server->route("/changes"), FakeZrkReply::json(200, fifth));
    server->enqueue("GET", server->route("/changes"),
                    FakeZrkReply::json(409, Json{{"Message", "Sequenz nicht fortsetzbar"}}));
    advance(1s);
    ASSERT_TRUE(pump([&]() { return snapshotsServed == 2 && live(); }));
    EXPECT_TRUE(boardMatchesServer());
    EXPECT_EQ(store.find("b1"), nullptr);
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("Snapshot empfangen · Sequenz 5"));
}

TEST_F(SyncCoordinatorHttpTest, StreamChangeLoadsTheNewStream)
{
    startLive();
    board.restartStream("S2");
    const Json first = board.change({ServerBoard::bon("n1", 11)});
    server->enqueue("GET", server->route("/changes"), FakeZrkReply::json(200, first));
    advance(1s);
    ASSERT_TRUE(pump([&]() { return boardMatchesServer() && live(); }));
    EXPECT_TRUE(loggedStartingWith(LogLevel::info, "Resync: Fremder Stream S2 (erwartet S1)"));
    EXPECT_EQ(coordinator->currentStatus().streamId(), QStringLiteral("S2"));
    EXPECT_EQ(store.cursor()->streamId(), QStringLiteral("S2"));
    EXPECT_EQ(snapshotsServed, 2);

    // The poll follows the new stream from now on.
    board.change({ServerBoard::bon("n2", 12)});
    advance(1s);
    ASSERT_TRUE(pump([&]() { return boardMatchesServer(); }));
    EXPECT_EQ(server->requestsTo("GET", server->route("/changes")).back().parameter("streamId"),
              QStringLiteral("S2"));
}

TEST_F(SyncCoordinatorHttpTest, ServerGoesAwayAndComesBack)
{
    startLive();
    const quint16 port = server->httpPort();
    server.reset();

    // The poll fails: the board shows the outage but keeps its bons.
    advance(2s);
    ASSERT_TRUE(pump([&]() { return coordinator->currentStatus().phase() == SyncPhase::disconnected; }));
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("HTTP getrennt"));
    const auto outageSince = coordinator->currentStatus().disconnectedSince();
    ASSERT_TRUE(outageSince.has_value());
    EXPECT_EQ(store.size(), 1u);

    // A refresh while it is away fails and is retried after the reconnect
    // delay; over HTTP every retry starts afresh (the transport's start
    // always succeeds), so the delay stays at 1 s while the poll backs off
    // on its own.
    auto refreshed = test::startTask(coordinator->refresh());
    ASSERT_TRUE(pump([&]() { return refreshed->done; }));
    EXPECT_EQ(coordinator->currentStatus().phase(), SyncPhase::disconnected);
    EXPECT_TRUE(loggedStartingWith(LogLevel::warn, "Reconnect in 1000 ms: "));
    const auto retries = [] {
        int n = 0;
        for (const auto &entry : ClientLog::instance().entries()) {
            n += entry.message.startsWith(QLatin1String("Reconnect in ")) ? 1 : 0;
        }
        return n;
    };
    const int before = retries();
    ASSERT_TRUE(advanceUntil([&]() { return retries() >= before + 2; }, 10s));
    EXPECT_EQ(coordinator->currentStatus().disconnectedSince(), outageSince);
    EXPECT_GE(static_cast<HttpTransport &>(*transport).failures(), 3);

    // The kitchen goes on meanwhile.
    board.change({ServerBoard::bon("b2", 2)});
    board.change({ServerBoard::bon("b3", 3)}, {"b1"});

    // Back on the same port: a fresh snapshot, nothing lost.
    server = std::make_unique<FakeZrkServer>(kWorkstation);
    ASSERT_TRUE(server->listen(port));
    scriptServer();
    ASSERT_TRUE(advanceUntil([&]() { return live() && boardMatchesServer(); }, 20s, 500ms));
    EXPECT_GE(snapshotsServed, 1);
    EXPECT_EQ(store.find("b1"), nullptr);
    EXPECT_NE(store.find("b3"), nullptr);
    EXPECT_FALSE(coordinator->currentStatus().disconnectedSince());
    EXPECT_EQ(coordinator->reconnectAttempt(), 0);
}

TEST_F(SyncCoordinatorHttpTest, BackendInactive)
{
    // At start: the snapshot answers 503.
    server->enqueue("GET", server->route(), FakeZrkReply::json(503, Json{{"Message", "Orvento aus"}}));
    auto started = test::startTask(coordinator->start());
    ASSERT_TRUE(pump([&]() { return started->done; }));
    EXPECT_EQ(coordinator->currentStatus().phase(), SyncPhase::backendInactive);
    EXPECT_EQ(coordinator->currentStatus().message(),
              QStringLiteral("Orvento-Backend nicht aktiv (ORVENTO-NEU=1 in param.ini)"));
    // Switched on again: the reconnect brings the board.
    advance(1s);
    ASSERT_TRUE(pump([&]() { return live(); }));
    EXPECT_TRUE(boardMatchesServer());

    // While live: the poll answers 503.
    server->enqueue("GET", server->route("/changes"), FakeZrkReply::json(503, Json::object()));
    advance(1s);
    ASSERT_TRUE(pump([&]() { return coordinator->currentStatus().phase() == SyncPhase::backendInactive; }));
    EXPECT_EQ(store.size(), 1u);
    // The next poll's batch brings it back.
    board.change({ServerBoard::bon("b2", 2)});
    advance(2s);
    ASSERT_TRUE(pump([&]() { return live() && boardMatchesServer(); }));
}

TEST_F(SyncCoordinatorHttpTest, StopSendsTheReleaseAndEndsPolling)
{
    startLive();
    auto stopped = test::startTask(coordinator->stop());
    ASSERT_TRUE(pump([&]() { return stopped->done; }));
    EXPECT_FALSE(stopped->error);
    EXPECT_EQ(server->countOf("POST", server->route("/client/release")), 1);
    EXPECT_EQ(coordinator->currentStatus(), SyncStatus::initial("http"));
    const int polls = requestsTo("/changes");
    advance(5s);
    test::spin(50);
    EXPECT_EQ(requestsTo("/changes"), polls);

    // The update's stop requires the release: with the server gone it fails.
    startLive();
    server.reset();
    auto required = test::startTask(coordinator->stop(true));
    advance(6s);
    ASSERT_TRUE(pump([&]() { return required->done; }));
    ASSERT_TRUE(required->error);
    try {
        std::rethrow_exception(required->error);
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Arbeitsstation konnte vor dem Update nicht abgemeldet werden. "
                                              "Verbindung prüfen und erneut versuchen."));
    }
}

// A poll whose reply trickles in (a byte every few milliseconds, for ever)
// must not hold the stop up: it is cancelled, and the release follows.
TEST_F(SyncCoordinatorHttpTest, AStopIsNotHeldUpByATricklingPoll)
{
    startLive();
    server->enqueue("GET", server->route("/changes"), test::hostile::trickle(QByteArray(1000000, ' '), 5));
    const qint64 written = server->bodyBytesWritten();
    ASSERT_TRUE(test::waitUntil(
        [&]() {
            scheduler.advance(100ms);
            return server->bodyBytesWritten() > written + 20;
        },
        10000));
    auto stopped = test::startTask(coordinator->stop());
    // In virtual time the stop may take the release's 5 s at the worst; in
    // fact it needs none.
    ASSERT_TRUE(pump([&]() { return stopped->done; }, 3000));
    EXPECT_FALSE(stopped->error);
    EXPECT_EQ(server->countOf("POST", server->route("/client/release")), 1);
    EXPECT_EQ(transport->state(), TransportState::disconnected);
}

TEST_F(SyncCoordinatorHttpTest, BadSnapshotsNeverCorruptTheBoard)
{
    startLive();
    const auto shown = store.data();
    const FakeZrkReply bad[] = {
        FakeZrkReply::json(200, Json{{"StreamId", Json::array()}, {"Sequence", "viel"}, {"Bons", 17},
                                     {"Presentation", "bunt"}, {"Overview", Json::array()}}),
        FakeZrkReply::text(200, "<html>Wartung</html>", "text/html"),
        FakeZrkReply::text(200, "{\"StreamId\": \"S1\", \"Bons\": [", "application/json"),
        FakeZrkReply::json(200, Json::array({board.snapshot()})),
    };
    for (const auto &reply : bad) {
        server->enqueue("GET", server->route(), reply);
        auto refreshed = test::startTask(coordinator->refresh());
        ASSERT_TRUE(pump([&]() { return refreshed->done; }));
        EXPECT_EQ(coordinator->currentStatus().phase(), SyncPhase::degraded);
        EXPECT_TRUE(coordinator->currentStatus().message().startsWith("Fehler: "));
        EXPECT_EQ(store.size(), shown.bons().size());
        EXPECT_EQ(store.cursor(), shown.cursor());
    }
    // The next good snapshot repairs the state.
    ASSERT_TRUE(advanceUntil([&]() { return live() && boardMatchesServer(); }, 30s, 500ms));
}

TEST_F(SyncCoordinatorHttpTest, BadBatchesAreRefusedAndRepairedByAResync)
{
    startLive();
    const QString stream = board.stream();
    auto batch = [&](std::int64_t from, std::int64_t to, Json changes) {
        return Json{{"StreamId", stream.toStdString()}, {"FromSequence", from}, {"ToSequence", to}, {"Changes", changes}};
    };
    struct Case {
        const char *name;
        Json batch;
        QString reason;
    } cases[] = {
        {"upsert without bon", batch(1, 2, Json::array({Json{{"ChangeType", "bon.upserted"}, {"BonId", "x"}}})),
         "Resync: Upsert ohne Bon x"},
        {"unknown change type",
         batch(1, 2, Json::array({Json{{"ChangeType", "bon.moved"}, {"BonId", "b1"}, {"Bon", ServerBoard::bon("b1", 99)}}})),
         "Resync: Aenderungstyp bon.moved"},
        {"sequence far ahead", batch(900000000000, 900000000001, Json::array()), "Resync: Sequenzluecke: 1 -> 900000000000"},
        {"another stream", Json{{"StreamId", "fremd"}, {"FromSequence", 1}, {"ToSequence", 2}, {"Changes", Json::array()}},
         "Resync: Fremder Stream fremd (erwartet S1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClientLog::instance().clear();
        server->enqueue("GET", server->route("/changes"), FakeZrkReply::json(200, c.batch));
        advance(1s);
        ASSERT_TRUE(pump([&]() { return loggedStartingWith(LogLevel::info, c.reason) && live(); }));
        // The resync through the changes route found nothing new: the board
        // is the server's, untouched by the bad batch.
        EXPECT_TRUE(boardMatchesServer());
        EXPECT_EQ(store.find("b1")->number(), 1);
        EXPECT_EQ(store.find("x"), nullptr);
    }
    // Duplicate and old batches are ignored without a resync.
    const int changes = requestsTo("/changes");
    server->enqueue("GET", server->route("/changes"),
                    FakeZrkReply::json(200, batch(0, 1, Json::array({Json{{"ChangeType", "bon.upserted"},
                                                                          {"BonId", "b1"},
                                                                          {"Bon", ServerBoard::bon("b1", 42)}}}))));
    advance(1s);
    ASSERT_TRUE(pump([&]() { return requestsTo("/changes") > changes; }));
    test::spin(50);
    EXPECT_EQ(store.find("b1")->number(), 1);
    EXPECT_EQ(snapshotsServed, 1);
}

TEST_F(SyncCoordinatorHttpTest, DeeplyNestedRepliesLeaveTheBoardAsItWas)
{
    startLive();
    const auto revision = store.revision();
    const auto cursor = store.cursor();

    // A changes reply: nothing is applied, polling goes on.
    server->enqueue("GET", server->route("/changes"), FakeZrkReply::text(200, deepBatch(board.stream()), "application/json"));
    const int polls = requestsTo("/changes");
    advance(1s);
    ASSERT_TRUE(pump([&]() { return requestsTo("/changes") > polls; }));
    test::spin(50);
    EXPECT_EQ(store.revision(), revision);
    EXPECT_EQ(store.cursor(), cursor);
    EXPECT_EQ(store.find("b9"), nullptr);

    // A snapshot reply: a German error, the board as it was.
    server->enqueue("GET", server->route(), FakeZrkReply::text(200, deepSnapshot(board.stream()), "application/json"));
    auto refreshed = test::startTask(coordinator->refresh());
    ASSERT_TRUE(pump([&]() { return refreshed->done; }));
    EXPECT_EQ(coordinator->currentStatus().phase(), SyncPhase::degraded);
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("Fehler: ZRK lieferte kein Snapshot."));
    EXPECT_EQ(store.revision(), revision);
    EXPECT_EQ(store.cursor(), cursor);

    // The next good replies are applied.
    board.change({ServerBoard::bon("b2", 2)});
    advance(20s, 500ms);
    ASSERT_TRUE(pump([&]() { return live() && boardMatchesServer(); }));
}


// A hostile or broken changes reply costs nothing but a German log line: the
// board stays, memory stays bounded, polling goes on and the next good reply
// is applied.
TEST_F(SyncCoordinatorHttpTest, HostileChangeRepliesCostNothingButAGermanError)
{
    namespace hostile = test::hostile;
    constexpr qint64 memoryBound = 300LL * 1024 * 1024;
    const QString changesRoute = server->route("/changes");
    const QString tooLarge = "Polling: ApiException(0): Antwort des Servers zu groß (mehr als 20971520 Bytes): " +
                             changesRoute;
    struct Row {
        const char *name;
        std::function<FakeZrkReply()> reply;
        QString logged; // the start of the warning it gives
    };
    const QByteArray goodLooking = QByteArray::fromStdString(
        Json{{"StreamId", "S1"}, {"FromSequence", 1}, {"ToSequence", 2}, {"Changes", Json::array()}}.dump());
    const std::vector<Row> rows = {
        {"endless chunked body", [] { return hostile::endlessChunkedBody(); }, tooLarge},
        {"100 MB body with a correct length", [] { return hostile::hugeBody(100LL * 1000 * 1000); }, tooLarge},
        {"trickle", [&] { return hostile::trickle(goodLooking, 20); },
         "Polling: HTTP GET " + changesRoute + ": Zeitüberschreitung: Antwort nicht innerhalb von 15 s vollständig"},
        {"gzip bomb", [] { return hostile::gzipBombReply(256LL * 1024 * 1024); },
         "Polling: ApiException(0): HTTP-Fehler: Antwort des Servers konnte nicht entpackt werden"},
        {"numbers of 1e400 and 10,000 digits",
         [] { return FakeZrkReply::text(200, hostile::hugeNumberBatch("S1"), "application/json"); },
         "Polling: Antwort ist kein JSON-Objekt (Status 200)"},
        {"invalid UTF-8 in every string field",
         [] { return FakeZrkReply::text(200, hostile::invalidUtf8Batch("S1", 1, 2), "application/json"); },
         "Polling: Antwort ist kein JSON-Objekt (Status 200)"},
        {"500 with a 10 MB message",
         [] { return FakeZrkReply::json(500, Json{{"Message", std::string(10 * 1000 * 1000, 'x')}}); },
         "Polling: Status 500: xxx"},
    };
    startLive();
    int good = 1;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ClientLog::instance().clear();
        const auto revision = store.revision();
        const auto cursor = store.cursor();
        const qint64 before = hostile::residentBytes();
        qint64 peak = before;
        server->enqueue("GET", changesRoute, row.reply());
        const int polls = requestsTo("/changes");
        // Virtual time moves on slowly while the real socket works.
        ASSERT_TRUE(test::waitUntil(
            [&]() {
                scheduler.advance(100ms);
                test::spin(2);
                peak = std::max(peak, hostile::residentBytes());
                return loggedStartingWith(LogLevel::warn, row.logged) && requestsTo("/changes") > polls;
            },
            60000))
            << coordinator->currentStatus().message().toStdString();
        EXPECT_EQ(store.revision(), revision);
        EXPECT_EQ(store.cursor(), cursor);
        EXPECT_LT(peak - before, memoryBound) << "grew by " << (peak - before) / (1024 * 1024) << " MiB";
        for (const auto &e : ClientLog::instance().entries()) {
            if (e.message.startsWith("Polling: ")) {
                EXPECT_FALSE(e.message.contains("failed")) << e.message.toStdString();
                EXPECT_LE(e.message.size(), 1000) << "server text is bounded";
            }
        }
        // Polling goes on and the next good batch is applied.
        ++good;
        board.change({ServerBoard::bon(QString("g%1").arg(good), good)});
        ASSERT_TRUE(test::waitUntil(
            [&]() {
                scheduler.advance(500ms);
                test::spin(2);
                return boardMatchesServer();
            },
            20000));
    }
    EXPECT_EQ(coordinator->currentStatus().phase(), SyncPhase::live);
}

// Polls answered with failures keep the board, but not as current: after
// 30 s without a poll that succeeds the status says that it may be out of
// date, and the first good poll ends that.
TEST_F(SyncCoordinatorHttpTest, ABoardThatCannotChangeIsNotShownAsCurrent)
{
    startLive();
    server->reply("GET", server->route("/changes"), FakeZrkReply::json(500, Json{{"Message", "Datenbank weg"}}));
    // Heartbeats on their own connection keep succeeding meanwhile.
    advance(25s);
    EXPECT_EQ(coordinator->currentStatus().phase(), SyncPhase::live);
    EXPECT_GE(server->countOf("POST", server->route("/client/heartbeat")), 1);
    advance(6s);
    ASSERT_EQ(coordinator->currentStatus().phase(), SyncPhase::degraded);
    EXPECT_EQ(coordinator->currentStatus().message(),
              QStringLiteral("Keine Aktualisierung seit 30 s · Anzeige ist möglicherweise nicht aktuell"));
    EXPECT_TRUE(boardMatchesServer());
    EXPECT_EQ(loggedStartingWith(LogLevel::warn, "Polling: Status 500: Datenbank weg"), true);

    server->clearScripts();
    scriptServer();
    board.change({ServerBoard::bon("b2", 2)});
    ASSERT_TRUE(pump([&]() {
        scheduler.advance(500ms);
        return live() && boardMatchesServer();
    }));
    EXPECT_TRUE(coordinator->currentStatus().message().startsWith("Aktuell"));
}

// Over the server's own MQTT broker: a real mosquitto, the fake server's MQTT
// side answering the request envelopes and publishing the changes.
class SyncCoordinatorMqttTest : public SyncCoordinatorEndToEnd {
protected:
    void makeTransport() override
    {
        ASSERT_TRUE(test::MosquittoBroker::available()) << "mosquitto is missing (scripts/packages.txt)";
        broker = std::make_unique<test::MosquittoBroker>();
        ASSERT_TRUE(broker->start()) << broker->lastOutput().toStdString();
        ASSERT_NO_FATAL_FAILURE(connectServerSide());
        MqttTransportSettings settings;
        settings.clientId = QStringLiteral("orvento-e2e-") + QString::number(++clients);
        settings.host = broker->host();
        settings.mqttPort = broker->port();
        settings.httpPort = server->httpPort();
        settings.workstationId = kWorkstation;
        transport = std::make_unique<MqttTransport>(settings, scheduler);
    }

    void connectServerSide()
    {
        mqtt = std::make_unique<test::FakeZrkMqtt>(*server);
        ASSERT_TRUE(mqtt->connect(broker->host(), broker->port()));
    }

    void TearDown() override
    {
        SyncCoordinatorEndToEnd::TearDown();
        mqtt.reset();
        broker.reset();
    }

    // Publishes every batch the server made since the last call.
    void publishNew()
    {
        for (; published < board.sequence(); ++published) {
            mqtt->publishBatch(board.batchFrom(published));
        }
    }

    static inline int clients = 0;
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::FakeZrkMqtt> mqtt;
    std::int64_t published = 1;
};

TEST_F(SyncCoordinatorMqttTest, StartsLoadsTheSnapshotAndFollowsPushedBatches)
{
    startLive();
    EXPECT_EQ(statuses.front().message(), QStringLiteral("Verbinde mit MQTT ..."));
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("Snapshot empfangen · Sequenz 1"));
    EXPECT_EQ(coordinator->currentStatus().transportName(), QStringLiteral("mqtt"));
    EXPECT_TRUE(boardMatchesServer());
    ASSERT_FALSE(server->requestsTo("GET", server->route()).empty());
    EXPECT_EQ(server->requestsTo("GET", server->route()).back().wire, QStringLiteral("mqtt"));

    board.change({ServerBoard::bon("b2", 2)});
    board.change({ServerBoard::bon("b3", 3)}, {"b1"});
    publishNew();
    ASSERT_TRUE(pump([&]() { return boardMatchesServer(); }));
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("Aktuell · Sequenz 3"));
    ASSERT_TRUE(std::holds_alternative<DeltaAppliedEvent>(events.back()));
    EXPECT_EQ(std::get<DeltaAppliedEvent>(events.back()).changedBonIds(), (QStringList{"b3", "b1"}));
    EXPECT_EQ(snapshotsServed, 1);

    // The heartbeat goes over the broker too.
    advance(15s, 1s);
    ASSERT_TRUE(pump([&]() { return server->countOf("POST", server->route("/client/heartbeat")) == 1; }));
    EXPECT_TRUE(live());
}

TEST_F(SyncCoordinatorMqttTest, GapIsAnsweredByTheChangesRouteThenByTheSnapshot)
{
    startLive();
    board.change({ServerBoard::bon("b2", 2)});
    const Json third = board.change({ServerBoard::bon("b3", 3)});
    mqtt->publishBatch(third); // the batch to 2 was lost
    published = board.sequence();
    ASSERT_TRUE(pump([&]() { return boardMatchesServer() && live(); }));
    EXPECT_TRUE(loggedStartingWith(LogLevel::info, "Resync: Sequenzluecke: 1 -> 2"));
    EXPECT_EQ(server->countOf("GET", server->route("/changes")), 1);
    EXPECT_EQ(snapshotsServed, 1);

    board.change({ServerBoard::bon("b4", 4)});
    const Json fifth = board.change({}, {"b2"});
    server->enqueue("GET", server->route("/changes"), FakeZrkReply::json(409, Json{{"Message", "zu alt"}}));
    mqtt->publishBatch(fifth);
    published = board.sequence();
    ASSERT_TRUE(pump([&]() { return snapshotsServed == 2 && live(); }));
    EXPECT_TRUE(boardMatchesServer());
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("Snapshot empfangen · Sequenz 5"));
}

TEST_F(SyncCoordinatorMqttTest, StreamChangeLoadsTheNewStream)
{
    startLive();
    board.restartStream("S2");
    mqtt->publishBatch(board.change({ServerBoard::bon("n1", 11)}));
    ASSERT_TRUE(pump([&]() { return boardMatchesServer() && live(); }));
    EXPECT_TRUE(loggedStartingWith(LogLevel::info, "Resync: Fremder Stream S2 (erwartet S1)"));
    EXPECT_EQ(coordinator->currentStatus().streamId(), QStringLiteral("S2"));
}

TEST_F(SyncCoordinatorMqttTest, BrokerGoesAwayAndComesBack)
{
    startLive();
    broker->stop();
    ASSERT_TRUE(pump([&]() { return coordinator->currentStatus().phase() == SyncPhase::disconnected; }));
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("MQTT getrennt"));
    const auto outageSince = coordinator->currentStatus().disconnectedSince();
    ASSERT_TRUE(outageSince.has_value());

    // A refresh while it is away fails and is retried; the local client
    // reconnects by itself meanwhile, so every retry starts afresh.
    auto refreshed = test::startTask(coordinator->refresh());
    ASSERT_TRUE(pump([&]() { return refreshed->done; }));
    EXPECT_TRUE(loggedStartingWith(LogLevel::warn, "Reconnect in 1000 ms: MQTT nicht verbunden"));
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("MQTT nicht verbunden"));
    EXPECT_EQ(coordinator->currentStatus().disconnectedSince(), outageSince);
    EXPECT_EQ(store.size(), 1u);

    // Changes made while nobody could hear them.
    board.change({ServerBoard::bon("b2", 2)});
    board.change({ServerBoard::bon("b3", 3)}, {"b1"});
    published = board.sequence();

    ASSERT_TRUE(broker->start());
    ASSERT_NO_FATAL_FAILURE(connectServerSide());
    ASSERT_TRUE(advanceUntil([&]() { return live() && boardMatchesServer(); }, 22s, 500ms))
        << coordinator->currentStatus().message().toStdString();
    EXPECT_EQ(store.find("b1"), nullptr);
    EXPECT_GE(snapshotsServed, 2);
    EXPECT_FALSE(coordinator->currentStatus().disconnectedSince());

    // And it follows pushed batches again.
    board.change({ServerBoard::bon("b4", 4)});
    publishNew();
    ASSERT_TRUE(pump([&]() { return boardMatchesServer(); }));
}

TEST_F(SyncCoordinatorMqttTest, BadPushesNeverCorruptTheBoard)
{
    startLive();
    const auto revision = store.revision();
    mqtt->publishRaw(mqtt->changesTopic(), "kein JSON");
    mqtt->publishRaw(mqtt->changesTopic(), QByteArray("\x1f\x8b\x08kaputt", 10));
    mqtt->publishRaw(mqtt->changesTopic(), "[1, 2, 3]");
    mqtt->publishBatch(Json{{"StreamId", "S1"},
                            {"FromSequence", 1},
                            {"ToSequence", 2},
                            {"Changes", Json::array({Json{{"ChangeType", "bon.upserted"}, {"BonId", "b1"}}})}});
    ASSERT_TRUE(pump([&]() { return loggedStartingWith(LogLevel::info, "Resync: Upsert ohne Bon b1") && live(); }));
    // The resync through the changes route found nothing new.
    EXPECT_EQ(server->countOf("GET", server->route("/changes")), 1);
    EXPECT_TRUE(boardMatchesServer());
    EXPECT_EQ(store.revision(), revision);
    EXPECT_EQ(store.find("b1")->number(), 1);

    // A good batch after all that still applies.
    board.change({ServerBoard::bon("b2", 2)});
    publishNew();
    ASSERT_TRUE(pump([&]() { return boardMatchesServer(); }));
}

TEST_F(SyncCoordinatorMqttTest, DeeplyNestedPushesAndRepliesLeaveTheBoardAsItWas)
{
    startLive();
    const auto revision = store.revision();
    const auto cursor = store.cursor();
    ClientLog::instance().clear();

    // A pushed batch.
    mqtt->publishRaw(mqtt->changesTopic(), deepBatch(board.stream()));
    ASSERT_TRUE(pump([&]() { return loggedStartingWith(LogLevel::warn, "MQTT: Delta nicht lesbar"); }));
    EXPECT_EQ(store.revision(), revision);
    EXPECT_TRUE(live());

    // The reply to a waiting request: unreadable, so the request ends at its
    // limit with a German error; the board stays until the next snapshot.
    FakeZrkReply deep;
    deep.contentJson = deepSnapshot(board.stream());
    server->enqueue("GET", server->route(), deep);
    auto refreshed = test::startTask(coordinator->refresh());
    ASSERT_TRUE(pump([&]() { return loggedStartingWith(LogLevel::warn, "MQTT: Antwort nicht lesbar"); }));
    EXPECT_EQ(store.revision(), revision);
    EXPECT_EQ(store.cursor(), cursor);
    advance(16s, 500ms);
    ASSERT_TRUE(pump([&]() { return refreshed->done; }));
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const SyncStatus &status) {
        return status.message() == QStringLiteral("Keine Antwort vom ZRK auf GET zrk/orvento/7");
    }));
    EXPECT_EQ(store.find("b9"), nullptr);
    ASSERT_TRUE(pump([&]() { return live() && boardMatchesServer(); }));

    // A good batch after all that still applies.
    board.change({ServerBoard::bon("b2", 2)});
    publishNew();
    ASSERT_TRUE(pump([&]() { return boardMatchesServer(); }));
}

// Pushed payloads that no server should send cost nothing but a log line:
// the board stays, memory stays bounded and the next good batch applies.
TEST_F(SyncCoordinatorMqttTest, HostilePushesCostNothingButAGermanError)
{
    namespace hostile = test::hostile;
    constexpr qint64 memoryBound = 400LL * 1024 * 1024;
    struct Row {
        const char *name;
        std::function<QByteArray()> payload;
        QString logged;
    };
    const std::vector<Row> rows = {
        {"100 MB plain payload", [] { return QByteArray(100 * 1000 * 1000, ' '); },
         "MQTT: Nachricht nicht lesbar (FormatError)"},
        {"gzip bomb", [] { return hostile::gzipBomb(256LL * 1024 * 1024); },
         "MQTT: Nachricht nicht lesbar (GzipFormatError)"},
        {"invalid UTF-8 in every string field", [] { return hostile::invalidUtf8Batch("S1", 1, 2); },
         "MQTT: Nachricht nicht lesbar (Utf8FormatError)"},
        {"numbers of 1e400 and 10,000 digits", [] { return hostile::hugeNumberBatch("S1"); },
         "MQTT: Delta nicht lesbar (FormatError)"},
    };
    startLive();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ClientLog::instance().clear();
        const auto revision = store.revision();
        const qint64 before = hostile::residentBytes();
        qint64 peak = before;
        // The payload is built and sent by a process of its own: only what
        // the receiving side holds counts towards the bound, however the
        // two sides' work interleaves.
        test::ChildPublisher sender(broker->host(), broker->port(), mqtt->changesTopic(), row.payload);
        ASSERT_TRUE(sender.started());
        // A generous cap: building the bomb alone takes seconds on a busy machine.
        ASSERT_TRUE(test::waitUntil(
            [&]() {
                peak = std::max(peak, hostile::residentBytes());
                return loggedStartingWith(LogLevel::warn, row.logged);
            },
            120000));
        ASSERT_TRUE(test::waitUntil([&]() { return sender.finished(); }, 30000));
        EXPECT_TRUE(sender.succeeded()) << "the sender ended with " << sender.status();
        EXPECT_EQ(store.revision(), revision);
        EXPECT_TRUE(boardMatchesServer());
        EXPECT_LT(peak - before, memoryBound) << "grew by " << (peak - before) / (1024 * 1024) << " MiB";
        board.change({ServerBoard::bon(QString("g") + QString::number(board.sequence()), 9)});
        publishNew();
        ASSERT_TRUE(pump([&]() { return boardMatchesServer(); }));
    }
    EXPECT_TRUE(live());
}

TEST_F(SyncCoordinatorMqttTest, BackendInactiveAndTheReleaseOnStop)
{
    server->enqueue("GET", server->route(), FakeZrkReply::json(503, Json{{"Message", "Orvento aus"}}));
    auto started = test::startTask(coordinator->start());
    ASSERT_TRUE(pump([&]() { return started->done; }));
    EXPECT_EQ(coordinator->currentStatus().phase(), SyncPhase::backendInactive);
    advance(1s);
    ASSERT_TRUE(pump([&]() { return live(); }));
    EXPECT_TRUE(boardMatchesServer());

    auto stopped = test::startTask(coordinator->stop());
    ASSERT_TRUE(pump([&]() { return stopped->done; }));
    EXPECT_FALSE(stopped->error);
    const auto releases = server->requestsTo("POST", server->route("/client/release"));
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].wire, QStringLiteral("mqtt"));
    EXPECT_EQ(transport->state(), TransportState::disconnected);
    EXPECT_EQ(coordinator->currentStatus(), SyncStatus::initial("mqtt"));

    // Stopped: pushed batches no longer reach the board.
    board.change({ServerBoard::bon("b9", 9)});
    publishNew();
    test::spin(200);
    EXPECT_EQ(store.find("b9"), nullptr);
}


// Over the maker's cloud: TLS, a tenant prefix on every topic, the support
// check before each snapshot, changes fetched after every heartbeat, and a
// lost connection repaired by the coordinator's own reconnects.
class SyncCoordinatorCloudMqttTest : public SyncCoordinatorMqttTest {
protected:
    void makeTransport() override
    {
        ASSERT_TRUE(test::MosquittoBroker::available()) << "mosquitto is missing (scripts/packages.txt)";
        broker = std::make_unique<test::MosquittoBroker>(test::MosquittoBroker::Mode::tls);
        ASSERT_TRUE(broker->start()) << broker->lastOutput().toStdString();
        server->on("GET", server->route("/cloud"), [](const FakeZrkRequest &) {
            return FakeZrkReply::json(200, Json{{"Version", 1}, {"Push", true}});
        });
        mqtt = std::make_unique<test::FakeZrkMqtt>(*server, QStringLiteral("TOKEN-5"));
        ASSERT_TRUE(mqtt->connect(QStringLiteral("localhost"), broker->port(), true));
        MqttTransportSettings settings;
        settings.clientId = QStringLiteral("orvento-e2e-cloud-") + QString::number(++clients);
        settings.host = QStringLiteral("localhost");
        settings.mqttPort = broker->port();
        settings.workstationId = kWorkstation;
        settings.topicPrefix = QStringLiteral("TOKEN-5");
        settings.caFile = test::TestCertificates::get().caFile;
        transport = std::make_unique<MqttTransport>(settings, scheduler);
    }
};

TEST_F(SyncCoordinatorCloudMqttTest, FollowsTheServerAndReconnectsWithGrowingDelays)
{
    startLive();
    EXPECT_EQ(statuses.front().message(), QStringLiteral("Verbinde mit MQTT-CLOUD ..."));
    EXPECT_TRUE(coordinator->currentStatus().requireLiveForInteraction());
    EXPECT_EQ(server->countOf("GET", server->route("/cloud")), 1);
    EXPECT_TRUE(boardMatchesServer());

    // A change whose push got lost arrives with the changes request that
    // follows the heartbeat.
    board.change({ServerBoard::bon("b2", 2)});
    published = board.sequence();
    advance(15s, 1s);
    ASSERT_TRUE(pump([&]() { return boardMatchesServer(); }));
    EXPECT_EQ(server->countOf("POST", server->route("/client/heartbeat")), 1);
    EXPECT_EQ(coordinator->currentStatus().message(), QStringLiteral("Aktuell · Sequenz 2"));

    // The broker goes away: the coordinator reconnects itself, 1 s, 2 s, 4 s.
    broker->stop();
    ASSERT_TRUE(pump([&]() { return loggedStartingWith(LogLevel::warn, "Reconnect in 1000 ms: Cloudverbindung getrennt"); }));
    EXPECT_EQ(coordinator->currentStatus().phase(), SyncPhase::disconnected);
    const auto outageSince = coordinator->currentStatus().disconnectedSince();
    ASSERT_TRUE(outageSince.has_value());
    advance(1s);
    ASSERT_TRUE(pump([&]() { return loggedStartingWith(LogLevel::warn, "Reconnect in 2000 ms: "); }));
    advance(2s);
    ASSERT_TRUE(pump([&]() { return loggedStartingWith(LogLevel::warn, "Reconnect in 4000 ms: "); }));
    EXPECT_EQ(coordinator->currentStatus().disconnectedSince(), outageSince);
    EXPECT_EQ(store.size(), 2u);

    // The kitchen goes on; then the broker is back.
    board.change({ServerBoard::bon("b3", 3)}, {"b1"});
    published = board.sequence();
    ASSERT_TRUE(broker->start());
    test::spin(300); // the fake server's own client reconnects in real time
    const int snapshots = snapshotsServed;
    ASSERT_TRUE(advanceUntil([&]() { return live() && boardMatchesServer(); }, 14s, 500ms))
        << coordinator->currentStatus().message().toStdString();
    EXPECT_GT(snapshotsServed, snapshots);
    EXPECT_EQ(store.find("b1"), nullptr);
    EXPECT_EQ(coordinator->reconnectAttempt(), 0);
    EXPECT_FALSE(coordinator->currentStatus().disconnectedSince());
}

} // namespace
} // namespace orvento
