/*
 * Drives the HTTP transport against a fake server on a real socket while its timers run on a
 * manual scheduler. Sockets therefore need real waiting (waitUntil, spin) and time limits or poll
 * intervals need scheduler.advance; many tests alternate the two. The usual path is to script a
 * reply, start a request or let a poll fall due, wait for the exchange to end, and then look at
 * the outcome, the recorded requests, and the states and events the fixture collected. Polling
 * needs both start() and a cursor with a stream id.
 */
#include "data/transport/http_transport.h"

#include "core/diagnostics/client_log.h"
#include "data/models/snapshot.h"
#include "data/transport/orvento_client_session.h"

#include "data/transport/http_fixture.h"

#include "support/fake_zrk_server.h"
#include "support/manual_scheduler.h"
#include "support/task_outcome.h"
#include "support/unanswering_listener.h"
#include "support/wait.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace orvento {
namespace {

using namespace std::chrono_literals;
using test::FakeZrkReply;
using test::FakeZrkServer;
using test::runTask;
using test::startTask;
using test::waitUntil;

// Extends the shared fixture by recording each state change and event from the moment the
// transport exists, so tests can compare whole sequences.
class HttpTransportTest : public test::HttpFixture {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp returns from that function alone. Without this wrapper
        // the next line would go on to use a transport that was not created.
        ASSERT_NO_FATAL_FAILURE(HttpFixture::SetUp());
        stateSub = transport->stateChanges().listen([this](const TransportState &s) { states.push_back(s); });
        deltaSub = transport->deltas().listen([this](const DeltaEvent &e) { events.push_back(e); });
        // The log is one instance for the whole process; entries of earlier tests would spoil the
        // counts and searches.
        ClientLog::instance().clear();
    }

    void TearDown() override
    {
        // The listeners write into members of this fixture, so they are cancelled before the base
        // class destroys the transport and drains what is still posted.
        stateSub.cancel();
        deltaSub.cancel();
        HttpFixture::TearDown();
    }

    QString changes() const { return server.route(QStringLiteral("/changes")); }

    // Runs due timers in virtual time and lets the real socket work until
    // the poll that the timers started has ended.
    void advanceAndSettle(Millis ms)
    {
        // The order matters: advancing starts the poll, waiting lets the socket finish it, and
        // draining delivers what was posted meanwhile. If no poll was due, the wait ends at once.
        // A wait that runs out is not reported here, so tests check the request count themselves.
        scheduler.advance(ms);
        waitUntil([&]() { return !transport->isPolling(); });
        test::drainPosted();
    }

    // Sends the method in lower case; the server still sees GET. runTask waits for the end, unlike
    // startTask, which hands back a request that may still be running.
    std::shared_ptr<test::TaskOutcome<TransportResponse>> get(const QString &route, RequestOptions options = {})
    {
        return runTask(transport->request(QStringLiteral("get"), route, std::move(options)));
    }

    // Matches part of a message, which suits entries whose ending depends on the network error.
    bool logged(const QString &text) const
    {
        for (const auto &entry : ClientLog::instance().entries()) {
            if (entry.message.contains(text)) {
                return true;
            }
        }
        return false;
    }

    std::vector<TransportState> states;
    std::vector<DeltaEvent> events;
    Subscription stateSub;
    Subscription deltaSub;
};

TEST_F(HttpTransportTest, RequestCarriesHeadersQueryAndBody)
{
    RequestOptions options;
    // Covers the kinds of value a query can hold: number, bool, text that needs escaping, and
    // null. The null entry is left out of the query altogether.
    options.parameter = Json{{"count", 3}, {"flag", true}, {"name", "a b&c"}, {"gone", nullptr}};
    options.body = Json{{"CommandType", "line.complete"}};
    options.requestId = QStringLiteral("key-1");
    auto outcome = runTask(transport->request(QStringLiteral("post"), server.route(QStringLiteral("/commands")), options));
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(outcome->value->statusCode(), 200);
    // This is the fake server's own answer to a command, as no reply was scripted.
    EXPECT_EQ(outcome->value->content(), (Json{{"Success", true}, {"Sequence", 1}}));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto &seen = server.requests().front();
    EXPECT_EQ(seen.method, QStringLiteral("POST"));
    // The route went in without a version; the transport inserted v1.
    EXPECT_EQ(seen.path, QStringLiteral("zrk/v1/orvento/7/commands"));
    EXPECT_EQ(seen.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(seen.header("RequestId"), QByteArray("key-1"));
    EXPECT_EQ(seen.json(), (Json{{"CommandType", "line.complete"}}));
    // A query carries text only, so 3 and true arrive as "3" and "true". clientId was added by the
    // transport.
    EXPECT_EQ(seen.parameters, (Json{{"count", "3"}, {"flag", "true"}, {"name", "a b&c"},
                                     {"clientId", OrventoClientSession::id().toStdString()}}));
}

TEST_F(HttpTransportTest, RoutesMapToTheSameAddressWhateverTheSlashes)
{
    // A base address without its final slash must be completed, or address and route would run
    // together.
    HttpTransport noSlash(server.baseUrl().chopped(1), 7, scheduler);
    EXPECT_EQ(noSlash.baseUrl(), server.baseUrl());
    runTask(noSlash.request(QStringLiteral("GET"), QStringLiteral("zrk/orvento/7")));
    runTask(transport->request(QStringLiteral("GET"), QStringLiteral("/zrk/orvento/7")));
    runTask(transport->request(QStringLiteral("GET"), QStringLiteral("zrk/v1/orvento/7")));
    runTask(transport->request(QStringLiteral("GET"), QStringLiteral("zrk/update/orventoWindows")));
    ASSERT_EQ(server.requests().size(), 4u);
    // Three spellings, with a leading slash, without one, and with v1 already present, end at one
    // path. In particular v1 is not inserted twice.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(server.requests()[i].path, QStringLiteral("zrk/v1/orvento/7")) << i;
        EXPECT_TRUE(server.requests()[i].parameter("clientId").has_value()) << i;
    }
    // The update route lies outside zrk/orvento, so it gets neither the version nor a clientId.
    EXPECT_EQ(server.requests()[3].path, QStringLiteral("zrk/update/orventoWindows"));
    EXPECT_FALSE(server.requests()[3].parameter("clientId").has_value());

    EXPECT_EQ(HttpTransport::toHttpRoute(QStringLiteral("zrk/files/a.wav")), QStringLiteral("zrk/files/a.wav"));
    // httpUrl applies the same mapping as request but sends nothing, so the result can be handed
    // on as a finished address.
    EXPECT_EQ(transport->httpUrl(QStringLiteral("zrk/orvento/7/documents/x")),
              server.baseUrl() + QStringLiteral("zrk/v1/orvento/7/documents/x?clientId=") + OrventoClientSession::id());
    EXPECT_EQ(transport->httpUrl(QStringLiteral("zrk/update/orventoWindows")),
              server.baseUrl() + QStringLiteral("zrk/update/orventoWindows"));
    // Handles what is still posted while noSlash exists, before it is destroyed at the end of the
    // test.
    test::drainPosted();
}

TEST_F(HttpTransportTest, ReplyBodiesAndHeadersAreReadAsTheyCome)
{
    struct Case {
        const char *name;
        FakeZrkReply reply;
        int status;
        Json content;
        bool replayed;
    };
    // The header's value is compared without regard to case, so TRUE counts; a different word such
    // as yes does not.
    auto replayed = [](QByteArray value) {
        FakeZrkReply r = FakeZrkReply::json(200, Json{{"Success", true}});
        r.headers.append(qMakePair(QByteArray("Idempotency-Replayed"), value));
        return r;
    };
    // The target is another workstation. Were the redirect followed, a second request would arrive
    // and the status would not be 302.
    FakeZrkReply redirect = FakeZrkReply::empty(302);
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/zrk/v1/orvento/8")));
    // Any status is a result, not an exception, even those that Qt itself reports as errors such
    // as 407, 418 or 500. A body that does not parse as JSON is kept as a string, including JSON
    // that breaks off halfway, and an empty body gives a null value.
    std::vector<Case> cases = {
        {"json object", FakeZrkReply::json(200, Json{{"A", 1}}), 200, Json{{"A", 1}}, false},
        {"replayed in capitals", replayed("TRUE"), 200, Json{{"Success", true}}, true},
        {"replayed other value", replayed("yes"), 200, Json{{"Success", true}}, false},
        {"html", FakeZrkReply::text(200, "<html>Wartung</html>", "text/html"), 200, Json("<html>Wartung</html>"), false},
        {"truncated json", FakeZrkReply::text(200, "{\"StreamId\":\"s", "application/json"), 200, Json("{\"StreamId\":\"s"),
         false},
        {"json list", FakeZrkReply::json(200, Json::array({1})), 200, Json::array({1}), false},
        {"empty body", FakeZrkReply::empty(200), 200, Json(), false},
        {"server error", FakeZrkReply::json(500, Json{{"Message", "kaputt"}}), 500, Json{{"Message", "kaputt"}}, false},
        {"unknown status", FakeZrkReply::text(799, "seltsam"), 799, Json("seltsam"), false},
        {"bad request", FakeZrkReply::json(400, Json{{"Message", "falsch"}}), 400, Json{{"Message", "falsch"}}, false},
        {"proxy authentication", FakeZrkReply::json(407, Json{{"Message", "nein"}}), 407, Json{{"Message", "nein"}},
         false},
        {"teapot", FakeZrkReply::text(418, "Kanne"), 418, Json("Kanne"), false},
        {"redirect not followed", redirect, 302, Json(), false},
    };
    for (const auto &c : cases) {
        // Clears the record so that the count of one at the end belongs to this case alone and
        // also rules out a silent second attempt.
        server.clearRequests();
        server.enqueue(QStringLiteral("GET"), server.route(), c.reply);
        auto outcome = get(server.route());
        ASSERT_TRUE(outcome->done) << c.name;
        ASSERT_FALSE(outcome->error) << c.name << ": " << outcome->errorMessage().toStdString();
        EXPECT_EQ(outcome->value->statusCode(), c.status) << c.name;
        EXPECT_EQ(outcome->value->content(), c.content) << c.name;
        EXPECT_EQ(outcome->value->idempotencyReplayed(), c.replayed) << c.name;
        EXPECT_EQ(server.requests().size(), 1u) << c.name;
    }
    // The table contains error statuses too: a server that answers at all counts as connected.
    EXPECT_EQ(transport->state(), TransportState::connected);
}

TEST_F(HttpTransportTest, StateIsEmittedOnlyWhenItChanges)
{
    get(server.route());
    get(server.route());
    // Changes reach listeners through posted calls, so the list is complete only after draining.
    test::drainPosted();
    // Two requests but one entry: the second reply found the state already at connected.
    EXPECT_EQ(states, (std::vector<TransportState>{TransportState::connected}));

    // A late listener hears nothing until the state changes again.
    std::vector<TransportState> late;
    // Subscribing does not replay the current state; who joins late has to ask state() first.
    auto sub = transport->stateChanges().listen([&](const TransportState &s) { late.push_back(s); });
    get(server.route());
    test::drainPosted();
    EXPECT_TRUE(late.empty());
}

TEST_F(HttpTransportTest, ConnectionFailureIsATimeoutErrorAndDisconnects)
{
    get(server.route());
    // A port nobody listens on.
    quint16 deadPort = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of the block, after
        // which nobody answers there.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        deadPort = probe.serverPort();
    }
    HttpTransport dead(QStringLiteral("http://127.0.0.1:") + QString::number(deadPort), 7, scheduler);
    auto outcome = runTask(dead.request(QStringLiteral("get"), QStringLiteral("/zrk/orvento/7")));
    ASSERT_TRUE(outcome->failed());
    auto error = outcome->errorAs<TimeoutError>();
    ASSERT_TRUE(error) << outcome->errorMessage().toStdString();
    // The text names the method in capitals and the route as the caller wrote it, with its leading
    // slash and without v1.
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("HTTP GET /zrk/orvento/7: "))) << error->message().toStdString();
    EXPECT_EQ(dead.state(), TransportState::disconnected);
    // This transport has its own count; the one of the fixture is not touched.
    EXPECT_EQ(dead.failures(), 1);

    // Scripted for every attempt: Qt sends once more over a fresh connection
    // when a kept-alive one closes.
    server.reply(QStringLiteral("GET"), server.route(), [] {
        FakeZrkReply r;
        r.closeWithoutReply = true;
        return r;
    }());
    // The request at the top of the test had set this transport to connected, so the drop to
    // disconnected below is a real change.
    auto closed = get(server.route());
    ASSERT_TRUE(closed->errorAs<TimeoutError>()) << closed->errorMessage().toStdString() << (closed->value ? closed->value->statusCode() : -1);
    EXPECT_EQ(transport->state(), TransportState::disconnected);
    EXPECT_EQ(transport->failures(), 1);
    test::drainPosted();
}

TEST_F(HttpTransportTest, GarbageReplyIsAnApiExceptionAndKeepsTheState)
{
    get(server.route());
    // A body that claims a compression it does not have.
    FakeZrkReply garbage = FakeZrkReply::text(200, "kein gzip");
    // Qt unpacks gzip by itself and fails on this body, although the server did answer.
    garbage.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    server.reply(QStringLiteral("GET"), server.route(), garbage);
    auto outcome = get(server.route());
    // The scripted reply stays in force until it is removed; the next request would fail the same
    // way.
    server.clearScripts();
    auto error = outcome->errorAs<ApiException>();
    ASSERT_TRUE(error) << outcome->errorMessage().toStdString() << (outcome->value ? outcome->value->statusCode() : -1) << (outcome->value ? outcome->value->content().dump() : "");
    // Status 0 marks a failure without a usable reply, even though the server had sent 200.
    EXPECT_EQ(error->statusCode(), 0);
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("HTTP-Fehler: "))) << error->message().toStdString();
    // State and failure count are separate: the server was reachable, so the state stays, but the
    // request failed and is counted.
    EXPECT_EQ(transport->state(), TransportState::connected);
    EXPECT_EQ(transport->failures(), 1);

    // The transport goes on working.
    auto next = get(server.route());
    ASSERT_FALSE(next->error);
    // A single good reply sets the count back to zero, whatever it was before.
    EXPECT_EQ(transport->failures(), 0);
}

TEST_F(HttpTransportTest, SilentServerTimesOutAtTheRequestsLimit)
{
    struct Case {
        std::optional<Millis> timeout;
        // Without a limit of its own a request gets 15 s; a given limit replaces that.
        Millis expected;
    } cases[] = {{std::nullopt, 15000ms}, {5000ms, 5000ms}};
    for (const auto &c : cases) {
        server.clearRequests();
        server.enqueue(QStringLiteral("POST"), server.route(QStringLiteral("/client/heartbeat")), FakeZrkReply::silence());
        RequestOptions options;
        options.timeout = c.timeout;
        auto outcome = startTask(
            transport->request(QStringLiteral("POST"), server.route(QStringLiteral("/client/heartbeat")), options));
        // The request must have reached the server before time moves, so that the limit under test
        // runs against a reply that is pending.
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
        test::spin(20);
        // Checks the edge exactly: with the default limit the request is still open at 14999 ms
        // and ends at 15000 ms.
        scheduler.advance(c.expected - 1ms);
        test::spin(20);
        EXPECT_FALSE(outcome->done);
        scheduler.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
        auto error = outcome->errorAs<TimeoutError>();
        ASSERT_TRUE(error) << outcome->errorMessage().toStdString();
        EXPECT_TRUE(error->message().startsWith(QStringLiteral("HTTP POST zrk/orvento/7/client/heartbeat: Zeitüberschreitung")))
            << error->message().toStdString();
        EXPECT_EQ(transport->state(), TransportState::disconnected);
    }
    // One failure from each case, with no good reply in between to reset the count.
    EXPECT_EQ(transport->failures(), 2);
}

TEST_F(HttpTransportTest, ConnectionThatNeverOpensEndsAfterFiveSeconds)
{
    test::UnansweringListener full;
    ASSERT_TRUE(full.listen());
    HttpTransport stuck(QStringLiteral("http://127.0.0.1:") + QString::number(full.port()), 7, scheduler);
    auto outcome = startTask(stuck.request(QStringLiteral("GET"), QStringLiteral("zrk/orvento/7")));
    test::spin(100);
    // Some systems answer the connection even so. There is then nothing to measure, and the test
    // is skipped instead of failing.
    if (outcome->done) {
        GTEST_SKIP() << "the kernel answered the connection: " << outcome->errorMessage().toStdString();
    }
    // Opening a connection has its own limit of 5 s, well below the 15 s that a whole request may
    // take.
    scheduler.advance(4999ms);
    test::spin(20);
    EXPECT_FALSE(outcome->done);
    scheduler.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    auto error = outcome->errorAs<TimeoutError>();
    ASSERT_TRUE(error) << outcome->errorMessage().toStdString();
    // The text says that connecting took too long, which sets this case apart from a server that
    // accepts and then stays silent.
    EXPECT_EQ(error->message(), QStringLiteral("HTTP GET zrk/orvento/7: Zeitüberschreitung beim Verbindungsaufbau (5 s)"));
    EXPECT_EQ(stuck.state(), TransportState::disconnected);
    EXPECT_EQ(stuck.failures(), 1);
}

TEST_F(HttpTransportTest, SlowReplyWithinTheLimitArrives)
{
    FakeZrkReply slow = FakeZrkReply::json(200, Json{{"A", 1}});
    // These are 100 ms of real time, so the reply is still on its way when virtual time jumps
    // ahead below.
    slow.delayMs = 100;
    server.enqueue(QStringLiteral("GET"), server.route(), slow);
    auto outcome = startTask(transport->request(QStringLiteral("GET"), server.route()));
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    test::spin(20);
    // One second short of the 15 s limit: the request has to survive the jump and still take the
    // late reply.
    scheduler.advance(14000ms);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(outcome->value->content(), (Json{{"A", 1}}));
}

TEST_F(HttpTransportTest, WithoutCursorNothingIsPolled)
{
    runTask(transport->start());
    EXPECT_EQ(transport->state(), TransportState::connecting);
    // A sequence without a stream id is no cursor, so polling stays off even though the transport
    // has been started.
    transport->updateCursor(QString(), 4);
    // With a cursor, each of these three seconds would have brought a poll.
    for (int i = 0; i < 3; ++i) {
        advanceAndSettle(1000ms);
    }
    test::spin(30);
    EXPECT_EQ(server.countOf(QStringLiteral("GET"), changes()), 0);

    // The running transport picks up the cursor by itself; no new start() is needed.
    transport->updateCursor(QStringLiteral("s1"), 4);
    advanceAndSettle(1000ms);
    ASSERT_TRUE(waitUntil([&] { return server.countOf(QStringLiteral("GET"), changes()) == 1; }));
    const auto seen = server.requestsTo(QStringLiteral("GET"), changes()).front();
    EXPECT_EQ(seen.path, QStringLiteral("zrk/v1/orvento/7/changes"));
    // The poll passes on the cursor as it was set: stream s1, and changes after sequence 4.
    EXPECT_EQ(seen.parameters, (Json{{"streamId", "s1"}, {"afterSequence", "4"},
                                     {"clientId", OrventoClientSession::id().toStdString()}}));
}

TEST_F(HttpTransportTest, PollRepliesBecomeEvents)
{
    struct Case {
        const char *name;
        FakeZrkReply reply;
        std::optional<QString> resyncReason;
        bool batch;
    };
    // The batch continues at the cursor set below, from sequence 4, and leads to 6.
    const Json batch{{"StreamId", "s1"}, {"FromSequence", 4}, {"ToSequence", 6},
                     {"Changes", Json::array({Json{{"ChangeType", "bon.removed"}, {"BonId", "b1"}}})}};
    // A 409 asks for a resync and takes its reason from the body: plain text, else the Message
    // field, else a fixed sentence. A 503 gives its fixed reason even when the body has a Message.
    // A batch is recognised by its content, so a text type does not matter. All other replies give
    // no event, and they do not stretch the poll interval either.
    std::vector<Case> cases = {
        {"409 text", FakeZrkReply::text(409, "Stream gewechselt"), QStringLiteral("Stream gewechselt"), false},
        {"409 empty object", FakeZrkReply::json(409, Json::object()), QStringLiteral("Sequenz nicht fortsetzbar"), false},
        {"409 message", FakeZrkReply::json(409, Json{{"Message", "zu alt"}}), QStringLiteral("zu alt"), false},
        {"503", FakeZrkReply::json(503, Json{{"Message", "aus"}}), QStringLiteral("backend_inactive"), false},
        {"200 batch", FakeZrkReply::json(200, batch), std::nullopt, true},
        {"200 batch as text", FakeZrkReply::text(200, QByteArray::fromStdString(batch.dump())), std::nullopt, true},
        {"204", FakeZrkReply::empty(204), std::nullopt, false},
        {"200 list", FakeZrkReply::json(200, Json::array({batch})), std::nullopt, false},
        {"200 html", FakeZrkReply::text(200, "<html/>", "text/html"), std::nullopt, false},
        {"200 truncated", FakeZrkReply::text(200, "{\"StreamId\":", "application/json"), std::nullopt, false},
        {"500", FakeZrkReply::json(500, Json::object()), std::nullopt, false},
        {"404", FakeZrkReply::json(404, Json::object()), std::nullopt, false},
    };
    transport->updateCursor(QStringLiteral("s1"), 4);
    runTask(transport->start());
    // This poll is taken out of the way first, so that in the loop each queued reply meets exactly
    // one poll.
    advanceAndSettle(0ms); // the first poll: the default 204
    for (const auto &c : cases) {
        // Events of the case before must not count for this one.
        events.clear();
        server.enqueue(QStringLiteral("GET"), changes(), c.reply);
        const int before = server.countOf(QStringLiteral("GET"), changes());
        advanceAndSettle(1000ms);
        // advanceAndSettle may return before the poll has reached the server, so its arrival is
        // checked here before the test waits for its end.
        ASSERT_TRUE(waitUntil([&] { return server.countOf(QStringLiteral("GET"), changes()) == before + 1; })) << c.name;
        waitUntil([&] { return !transport->isPolling(); });
        test::drainPosted();
        if (c.resyncReason) {
            ASSERT_EQ(events.size(), 1u) << c.name;
            // DeltaEvent is a variant; get_if gives null when it holds another kind of event.
            auto *resync = std::get_if<ResyncRequiredEvent>(&events[0]);
            ASSERT_TRUE(resync) << c.name;
            EXPECT_EQ(resync->reason(), *c.resyncReason) << c.name;
        } else if (c.batch) {
            ASSERT_EQ(events.size(), 1u) << c.name;
            auto *delta = std::get_if<DeltaBatchEvent>(&events[0]);
            ASSERT_TRUE(delta) << c.name;
            EXPECT_EQ(delta->batch().streamId(), QStringLiteral("s1"));
            EXPECT_EQ(delta->batch().toSequence(), 6);
            ASSERT_EQ(delta->batch().changes().size(), 1u);
        } else {
            EXPECT_TRUE(events.empty()) << c.name;
        }
        // Whatever came, the next poll follows after the normal second.
        EXPECT_EQ(transport->currentInterval(), 1000ms) << c.name;
        EXPECT_EQ(transport->state(), TransportState::connected) << c.name;
    }
}

TEST_F(HttpTransportTest, FailedRequestsStretchThePollInterval)
{
    // Scripted for every attempt: Qt sends once more over a fresh connection
    // when a kept-alive one closes.
    auto failOnce = [&] {
        FakeZrkReply r;
        r.closeWithoutReply = true;
        server.reply(QStringLiteral("GET"), changes(), r);
    };
    transport->updateCursor(QStringLiteral("s1"), 0);
    runTask(transport->start());
    // The interval doubles from one second with each failure in a row: 2 s after the first, then 4
    // and 8. The fourth would give 16 s and is held at 10 s, as are the later ones.
    const Millis expected[] = {2000ms, 4000ms, 8000ms, 10000ms, 10000ms};
    failOnce();
    advanceAndSettle(0ms);
    ASSERT_TRUE(waitUntil([&] { return transport->failures() == 1 && !transport->isPolling(); }));
    // In the background the normal interval is 5 s, yet the first expected value is 2 s: while
    // requests fail, the failure count alone sets the interval.
    transport->setBackground(true);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(transport->currentInterval(), expected[i]) << i;
        failOnce();
        // The count is taken before time moves. One millisecond before the interval ends it must
        // be unchanged, and the last millisecond brings the poll.
        const int before = server.countOf(QStringLiteral("GET"), changes());
        scheduler.advance(expected[i] - 1ms);
        test::spin(30);
        EXPECT_EQ(server.countOf(QStringLiteral("GET"), changes()), before) << "poll came early after failure " << i + 1;
        advanceAndSettle(1ms);
        // One failure came before the loop and one comes with each pass, so after the pass with i
        // = 0 the count is 2.
        ASSERT_TRUE(waitUntil([&] { return transport->failures() == i + 2 && !transport->isPolling(); })) << i;
    }
    EXPECT_TRUE(logged(QStringLiteral("Polling: HTTP GET zrk/orvento/7/changes: ")));
    EXPECT_EQ(transport->state(), TransportState::disconnected);

    // One reply to any request brings back the normal interval (background: 5 s).
    server.clearScripts();
    // This is an ordinary request, not a poll: any good reply shows that the server is back and
    // ends the waiting.
    ASSERT_FALSE(get(server.route())->error);
    EXPECT_EQ(transport->failures(), 0);
    EXPECT_EQ(transport->currentInterval(), 5000ms);
    transport->setBackground(false);
    EXPECT_EQ(transport->currentInterval(), 1000ms);
}

TEST_F(HttpTransportTest, PollsThatDeliverNothingAreStaleAfterThirtySecondsAndLoggedOncePerRun)
{
    // Reduces the recorded events to the stale flags in their order, so that a repeated or missing
    // report shows at once.
    auto healthEvents = [&]() {
        std::vector<bool> stale;
        for (const auto &e : events) {
            if (const auto *h = std::get_if<PollHealthEvent>(&e)) {
                stale.push_back(h->stale());
            }
        }
        return stale;
    };
    // Counts entries that match exactly, since the question is how often one particular message
    // was written.
    auto logCount = [&](const QString &text) {
        int n = 0;
        for (const auto &entry : ClientLog::instance().entries()) {
            n += entry.message == text ? 1 : 0;
        }
        return n;
    };
    const QString status500 = QStringLiteral("Polling: Status 500: kaputt");
    const QString notJson = QStringLiteral("Polling: Antwort ist kein JSON-Objekt (Status 200)");
    transport->updateCursor(QStringLiteral("s1"), 0);
    // Stays in force for all following polls until another reply for the route takes its place.
    server.reply(QStringLiteral("GET"), changes(), FakeZrkReply::json(500, Json{{"Message", "kaputt"}}));
    runTask(transport->start());
    advanceAndSettle(0ms);
    // Every second a poll that gets 500: the connection itself is fine.
    for (int second = 1; second < 20; ++second) {
        advanceAndSettle(1000ms);
    }
    // A lower bound is enough here: it proves that the polls went on at their normal pace and that
    // the single log entry below stands for many failures.
    EXPECT_GE(server.countOf(QStringLiteral("GET"), changes()), 15);
    EXPECT_EQ(logCount(status500), 1);
    // The cause changes while the run of failures goes on. The new text is logged once, and the 30
    // s go on counting from before.
    server.reply(QStringLiteral("GET"), changes(), FakeZrkReply::text(200, "<html>Wartung</html>", "text/html"));
    for (int second = 20; second < 30; ++second) {
        advanceAndSettle(1000ms);
    }
    EXPECT_EQ(logCount(notJson), 1);
    // 29 s have passed since the first poll, so nothing may be reported yet. The next second
    // completes the 30.
    EXPECT_TRUE(healthEvents().empty());
    advanceAndSettle(1000ms);
    ASSERT_EQ(healthEvents(), std::vector<bool>{true});
    // Failed polls add no events of their own, so the last event is the report.
    const auto *stale = std::get_if<PollHealthEvent>(&events.back());
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->message(), QStringLiteral("Keine Aktualisierung seit 30 s · Anzeige ist möglicherweise nicht aktuell"));
    for (int second = 0; second < 40; ++second) {
        advanceAndSettle(1000ms);
    }
    EXPECT_EQ(healthEvents(), std::vector<bool>{true}) << "reported once";
    // Stale data is no lost connection: the server answers each poll, just not with anything
    // useful.
    EXPECT_EQ(transport->state(), TransportState::connected);

    // The first poll that succeeds (204: nothing new) ends it.
    server.clearScripts();
    // Without a script the server answers 204, and that is enough to count as an update.
    advanceAndSettle(1000ms);
    EXPECT_EQ(healthEvents(), (std::vector<bool>{true, false}));
    // A new run of failures is logged again.
    server.reply(QStringLiteral("GET"), changes(), FakeZrkReply::json(500, Json{{"Message", "kaputt"}}));
    // Two failed polls follow, but the count rises by one only, from 1 to 2: the success in
    // between had ended the first run.
    advanceAndSettle(1000ms);
    advanceAndSettle(1000ms);
    EXPECT_EQ(logCount(status500), 2);
}

TEST_F(HttpTransportTest, StopWaitsForTheRunningPollAndStartsNoOther)
{
    FakeZrkReply slow = FakeZrkReply::json(200, Json{{"StreamId", "s1"}, {"FromSequence", 0}, {"ToSequence", 1}});
    // Long enough in real time for stop() to be called while this poll is still open.
    slow.delayMs = 150;
    server.enqueue(QStringLiteral("GET"), changes(), slow);
    transport->updateCursor(QStringLiteral("s1"), 0);
    runTask(transport->start());
    // The first poll is due at once, so a step of zero starts it.
    scheduler.advance(0ms);
    ASSERT_TRUE(waitUntil([&] { return server.countOf(QStringLiteral("GET"), changes()) == 1; }));
    ASSERT_TRUE(transport->isPolling());

    auto stopped = startTask(transport->stop());
    test::drainPosted();
    // stop() must not finish before the running poll has, or a batch could arrive after the caller
    // believes the transport is quiet.
    EXPECT_FALSE(stopped->done);
    ASSERT_TRUE(waitUntil([&] { return stopped->done; }));
    EXPECT_FALSE(transport->isPolling());
    EXPECT_EQ(transport->state(), TransportState::disconnected);
    test::drainPosted();
    EXPECT_EQ(events.size(), 1u); // the poll that ran still delivered its batch

    // Far beyond the longest interval of 10 s: a timer that stop() had left behind would have
    // polled by now.
    scheduler.advance(30000ms);
    test::spin(50);
    EXPECT_EQ(server.countOf(QStringLiteral("GET"), changes()), 1);
    // No timer may remain, neither for the next poll nor for the time limit of the finished
    // request.
    EXPECT_EQ(scheduler.activeTimers(), 0u);

    // A stopped transport starts again.
    runTask(transport->start());
    EXPECT_EQ(transport->state(), TransportState::connecting);
    // The cursor was not set again: it outlasts the stop, so the new start polls at once.
    advanceAndSettle(0ms);
    ASSERT_TRUE(waitUntil([&] { return server.countOf(QStringLiteral("GET"), changes()) == 2; }));
}

TEST_F(HttpTransportTest, SecondStartDoesNothing)
{
    transport->updateCursor(QStringLiteral("s1"), 0);
    runTask(transport->start());
    // A second start must not set up a second poll timer. If it did, two requests would arrive in
    // the step below instead of one.
    runTask(transport->start());
    advanceAndSettle(0ms);
    ASSERT_TRUE(waitUntil([&] { return server.countOf(QStringLiteral("GET"), changes()) == 1; }));
    waitUntil([&] { return !transport->isPolling(); });
    // Leaves real time for a surplus request to arrive before the requests are counted again.
    test::spin(30);
    EXPECT_EQ(server.countOf(QStringLiteral("GET"), changes()), 1);
}

TEST_F(HttpTransportTest, DownloadsGiveBytesOrApiExceptions)
{
    const QString doc = QStringLiteral("zrk/v1/orvento/7/documents/abc");
    // The length 11 is given because the content holds a zero byte, at which a plain string would
    // end: nine characters of text and two bytes after them.
    server.reply(QStringLiteral("GET"), server.route(QStringLiteral("/documents/abc")),
                 FakeZrkReply::bytes(QByteArray("%PDF-1.4 \x00\x01", 11)));
    auto bytes = runTask(transport->downloadBytes(doc));
    ASSERT_FALSE(bytes->error) << bytes->errorMessage().toStdString();
    EXPECT_EQ(*bytes->value, QByteArray("%PDF-1.4 \x00\x01", 11));
    // The route already carries v1 and is used as it is.
    EXPECT_EQ(server.requests().back().path, doc);
    EXPECT_EQ(server.requests().back().parameter("clientId"), OrventoClientSession::id());

    // The escaped blank must pass through as %20 and not be escaped again to %2520. The empty body
    // tests that a 200 without content is a valid, empty file.
    server.reply(QStringLiteral("GET"), QStringLiteral("zrk/files/a%20b.wav"), FakeZrkReply::empty(200));
    auto empty = runTask(transport->downloadBytes(QStringLiteral("zrk/files/a%20b.wav")));
    ASSERT_FALSE(empty->error) << empty->errorMessage().toStdString();
    EXPECT_TRUE(empty->value->isEmpty());
    EXPECT_EQ(server.requests().back().path, QStringLiteral("zrk/files/a%20b.wav"));
    EXPECT_FALSE(server.requests().back().parameter("clientId"));

    // Nothing is scripted for this file, so the server answers 404. A request would return that
    // status; a download turns it into an exception.
    auto missing = runTask(transport->downloadBytes(QStringLiteral("zrk/files/fehlt.wav")));
    auto error = missing->errorAs<ApiException>();
    ASSERT_TRUE(error) << missing->errorMessage().toStdString();
    EXPECT_EQ(error->statusCode(), 404);
    EXPECT_EQ(error->message(), QStringLiteral("Download fehlgeschlagen: zrk/files/fehlt.wav"));
    // Downloads leave the state alone.
    EXPECT_EQ(transport->state(), TransportState::disconnected);
    // Not even a passing change was reported during the three downloads.
    EXPECT_TRUE(states.empty());
}

TEST_F(HttpTransportTest, DownloadStopsAsSoonAsItPassesItsLimit)
{
    constexpr std::int64_t limit = 300000;
    const QString route = server.route(QStringLiteral("/side-dish-images/x"));
    // The server sends one byte more than allowed and then holds the
    // connection open: only stopping at the limit ends the download
    // (virtual time does not move, so no time-out can).
    for (bool declare : {false, true}) {
        FakeZrkReply big = FakeZrkReply::bytes(QByteArray(limit + 5000, 'x'));
        // 300001 bytes are sent and then nothing more, so the download has to stop on the first
        // byte beyond the limit.
        big.stallAfter = limit + 1;
        if (declare) {
            // Now the body is far longer than its header says. The 1000 declared bytes are below
            // the limit, so the download succeeds with just these.
            big.declaredLength = 1000; // the server claims a small file
            big.stallAfter = -1;
            big.raw = QByteArray(limit + 5000, 'x');
        }
        server.enqueue(QStringLiteral("GET"), route, big);
        auto outcome = runTask(transport->downloadBytes(route, limit));
        ASSERT_TRUE(outcome->done) << declare;
        if (!declare) {
            ASSERT_TRUE(outcome->errorAs<DownloadLimitError>()) << outcome->errorMessage().toStdString();
        } else {
            // The client reads what was declared and no more.
            ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
            EXPECT_EQ(outcome->value->size(), 1000);
        }
    }
    FakeZrkReply exact = FakeZrkReply::bytes(QByteArray(limit, 'y'));
    // Without a length header the size shows only while reading. Exactly 300000 bytes must still
    // pass, as the limit itself is allowed.
    exact.omitLength = true;
    server.enqueue(QStringLiteral("GET"), route, exact);
    auto fits = runTask(transport->downloadBytes(route, limit));
    ASSERT_FALSE(fits->error) << fits->errorMessage().toStdString();
    EXPECT_EQ(fits->value->size(), limit);
}

TEST_F(HttpTransportTest, DroppingTheTransportFailsWaitingRequests)
{
    // Neither this request nor the poll below gets an answer, so both are still open when the
    // transport is destroyed.
    server.enqueue(QStringLiteral("GET"), server.route(), FakeZrkReply::silence());
    transport->updateCursor(QStringLiteral("s1"), 0);
    server.enqueue(QStringLiteral("GET"), changes(), FakeZrkReply::silence());
    runTask(transport->start());
    scheduler.advance(0ms);
    auto outcome = startTask(transport->request(QStringLiteral("GET"), server.route()));
    // Both requests must have arrived, or the test would destroy the transport before there is
    // anything waiting.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
    // stop() waits for the silent poll and would hang here; dropping the transport has to release
    // it together with the request.
    auto stopped = startTask(transport->stop());
    transport.reset();
    ASSERT_TRUE(waitUntil([&] { return outcome->done && stopped->done; }));
    // No virtual time has passed, so this is not an expired limit: destroying the transport
    // reports the same kind of error as a lost connection, and callers need no extra case for it.
    EXPECT_TRUE(outcome->errorAs<TimeoutError>()) << outcome->errorMessage().toStdString();
}

} // namespace
} // namespace orvento
