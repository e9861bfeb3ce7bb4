/*
 * Drives MqttTransport through real sockets, in local mode over plain TCP and in cloud mode over
 * TLS, and checks what reaches the server and what comes back to the caller. A test starts a
 * broker first, builds the settings from its port, lets a Responder subscribe to the request topic
 * and only then starts the transport, since a request sent before that subscription would get no
 * answer. startTask turns a task into an outcome object, and waitUntil or spin run the event loop
 * until that outcome, a state or a delta shows up. Tests that build the transport with a
 * ManualScheduler move its timeouts and reconnect delay by advance() alone, while the sockets
 * still run in real time.
 */
#include "data/transport/mqtt_transport.h"

#include "core/diagnostics/client_log.h"
#include "data/transport/orvento_client_session.h"
#include "support/fake_mqtt_broker.h"
#include "support/fake_zrk_mqtt.h"
#include "support/gzip.h"
#include "support/manual_scheduler.h"
#include "support/mosquitto_broker.h"
#include "support/task_outcome.h"
#include "support/unanswering_listener.h"
#include "support/wait.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace orvento;
using namespace orvento::test;

namespace {

QByteArray compact(const Json &j) { return QByteArray::fromStdString(j.dump()); }

// Plays the server on the broker: answers each request envelope on its
// reply topic with what the handler returns (none: no answer), and
// publishes raw payloads where the test wants them.
class Responder {
public:
    using Handler = std::function<std::optional<QByteArray>(const Json &envelope)>;

    // Sets the handlers before connectTo, so the first connected callback finds them in place. The
    // topic is captured by value because the callback runs long after the constructor's argument
    // is gone.
    Responder(const QString &host, int port, const QString &requestTopic, bool tls = false)
        : client_(options(tls))
    {
        MosquittoClient::Handlers h;
        // Subscribing from the connected callback repeats the subscription after each automatic
        // reconnect. Without this a restarted broker would hold no subscription for this client.
        h.connected = [this, requestTopic](bool) { client_.subscribe(requestTopic, 1); };
        h.subscribed = [this](const QString &, bool) { ready_ = true; };
        h.message = [this](const MosquittoClient::Message &m) {
            Json envelope = Json::parse(m.payload.toStdString());
            // Recorded before the handler is looked at, so a test without a handler can still wait
            // for a request to arrive and then leave it unanswered.
            envelopes.push_back(envelope);
            if (!handler) {
                return;
            }
            // The handler is looked up for each message, so a test may replace it between
            // requests, or even after starting one, as long as the event loop has not run yet.
            if (auto reply = handler(envelope)) {
                // The reply topic comes from the envelope and not from the test, so a wrong
                // replyTo shows up as a request that gets no answer.
                client_.publish(QString::fromStdString(envelope["replyTo"].get<std::string>()), *reply, 1);
            }
        };
        client_.setHandlers(h);
        client_.connectTo(host, port);
    }

    bool waitReady() { return waitUntil([this] { return ready_; }, 5000); }
    void publish(const QString &topic, const QByteArray &payload) { client_.publish(topic, payload, 1); }

    // Copies correlationId from the envelope, which is what ties the reply to its request. Being
    // static, it can be called from handlers that capture nothing and reused for envelopes that
    // were stored earlier.
    static QByteArray reply(const Json &envelope, int status, Json content, bool replayed = false)
    {
        return compact(Json{{"correlationId", envelope["correlationId"]},
                            {"statusCode", status},
                            {"content", std::move(content)},
                            {"idempotencyReplayed", replayed}});
    }

    // Left empty, it makes the Responder a silent server: requests are recorded and stay open
    // until a timeout, a stop or a lost connection ends them.
    Handler handler;
    std::vector<Json> envelopes;

private:
    static MosquittoOptions options(bool tls)
    {
        MosquittoOptions o;
        // MQTT brokers drop an existing client when another one connects with the same ID, so each
        // Responder takes a random one.
        o.clientId = QStringLiteral("responder-") + QString::number(QRandomGenerator::global()->generate());
        o.autoReconnect = true;
        // Short, so that the responder is back soon after a test restarts the broker. This delay
        // runs in real time, unlike the transport's own when a ManualScheduler is used.
        o.reconnectDelay = Millis(50);
        o.tls = tls;
        if (tls) {
            o.caFile = TestCertificates::get().caFile;
        }
        return o;
    }
    MosquittoClient client_;
    // Set by the first subscription answer and never cleared, so after a reconnect waitReady()
    // returns at once and says nothing about the new subscription.
    bool ready_ = false;
};

// Collects the transport's state changes and deltas in order of arrival. Create it before start(),
// or the connecting state is missed. The callbacks capture this, so the object must stay where it
// was built. Members are destroyed in reverse order, so both subscriptions go before the vectors
// they write to.
struct Recorded {
    std::vector<TransportState> states;
    std::vector<DeltaEvent> deltas;
    Subscription a;
    Subscription b;
    explicit Recorded(const OrventoTransport &t)
    {
        a = t.stateChanges().listen([this](const TransportState &s) { states.push_back(s); });
        b = t.deltas().listen([this](const DeltaEvent &e) { deltas.push_back(e); });
    }
};

// Looks for an entry whose whole text equals the argument, whatever its level. Clear the log first
// when an earlier step could have written the same line.
bool logHas(const QString &text)
{
    for (const auto &e : ClientLog::instance().entries()) {
        if (e.message == text) {
            return true;
        }
    }
    return false;
}

// Settings for local mode: no user name, no topic prefix and no CA file. The HTTP port is a
// placeholder that tests with an HTTP peer of their own overwrite. Workstation 7 reappears in the
// changes topic and in the routes the tests expect.
MqttTransportSettings localSettings(int port)
{
    MqttTransportSettings s;
    s.clientId = QStringLiteral("orvento-desktop-007-inst-abcdef12-") + OrventoClientSession::id();
    s.host = QStringLiteral("127.0.0.1");
    s.mqttPort = port;
    s.httpPort = 8080;
    s.workstationId = 7;
    return s;
}

} // namespace

class MqttTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!MosquittoBroker::available()) {
            // GTEST_SKIP in SetUp skips the test body as well, and this holds for the tests that
            // use only FakeMqttBroker too.
            GTEST_SKIP() << "mosquitto missing";
        }
        // The log is one instance for the whole process, so entries of the previous test would
        // otherwise satisfy or spoil the log checks of this one.
        ClientLog::instance().clear();
    }

    // Starts the transport on the real event loop and waits for the outcome.
    void startOk(MqttTransport &t)
    {
        // The ASSERT macros return from this helper only, so after a failure here the calling test
        // still runs on.
        auto s = startTask(t.start());
        ASSERT_TRUE(waitUntil([&] { return s->done; }, 10000));
        ASSERT_FALSE(s->error) << s->errorMessage().toStdString();
    }
};

// Sends two requests through a real broker and compares both directions: the replies as the caller
// sees them, then the envelopes as the server saw them.
TEST_F(MqttTransportTest, LocalRequestTravelsAsEnvelopeAndTheReplyIsMatched)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    MqttTransport transport(localSettings(broker.port()));
    Recorded rec(transport);
    EXPECT_EQ(transport.name(), "mqtt");
    EXPECT_EQ(transport.requestTopic(), "ZRK");
    EXPECT_EQ(transport.changesTopic(), "ZRK/ORVENTO/7/CHANGES");
    Responder server(broker.host(), broker.port(), transport.requestTopic());
    ASSERT_TRUE(server.waitReady());
    startOk(transport);
    EXPECT_EQ(transport.state(), TransportState::connected);
    // The listener may hear of a state later than state() shows it, so the test waits for both
    // entries instead of reading them at once.
    ASSERT_TRUE(waitUntil([&] { return rec.states.size() == 2; }));
    EXPECT_EQ(rec.states, (std::vector{TransportState::connecting, TransportState::connected}));

    int n = 0;
    server.handler = [&](const Json &env) -> std::optional<QByteArray> {
        // n tells the two requests apart: n = 1 gives status 200, plain and not replayed, while n
        // = 2 gives 409, replayed and gzipped. One handler thus covers both values of each
        // property.
        ++n;
        const QByteArray r = Responder::reply(env, n == 1 ? 200 : 409, Json{{"Sequence", 5}}, n == 2);
        return n == 2 ? gzip(r) : r; // the second reply comes compressed
    };
    RequestOptions o;
    // The caller's own clientId is there to be overridden: the envelope must carry the session's
    // ID instead, while the other two parameters pass unchanged.
    o.parameter = Json{{"afterSequence", 3}, {"full", true}, {"clientId", "caller"}};
    // The method is given in lower case on purpose, as the envelope is expected to carry GET.
    auto first = startTask(transport.request("get", "zrk/orvento/7/changes", o));
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    ASSERT_FALSE(first->error) << first->errorMessage().toStdString();
    EXPECT_EQ(first->value->statusCode(), 200);
    EXPECT_EQ(first->value->content(), (Json{{"Sequence", 5}}));
    EXPECT_FALSE(first->value->idempotencyReplayed());

    RequestOptions c;
    c.body = Json{{"Type", "bon.complete"}};
    c.requestId = "key-1";
    auto second = startTask(transport.request("POST", "zrk/files/x.wav", c));
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
    ASSERT_FALSE(second->error) << second->errorMessage().toStdString();
    // A 409 ends the task with a value and not with an error, so judging the status is left to the
    // caller of request().
    EXPECT_EQ(second->value->statusCode(), 409);
    EXPECT_TRUE(second->value->idempotencyReplayed());
    EXPECT_EQ(transport.pendingRequests(), 0);

    ASSERT_EQ(server.envelopes.size(), 2u);
    const Json &e1 = server.envelopes[0];
    std::vector<std::string> keys;
    for (const auto &[k, v] : e1.items()) {
        keys.push_back(k);
    }
    // Compares the order as well as the names. The expected order is not alphabetical, so Json has
    // to keep insertion order for this to hold. requestId and body are absent because the first
    // request set neither.
    EXPECT_EQ(keys, (std::vector<std::string>{"correlationId", "route", "method", "parameter", "replyTo"}));
    EXPECT_EQ(e1["route"], "zrk/orvento/7/changes");
    EXPECT_EQ(e1["method"], "GET");
    EXPECT_EQ(e1["parameter"], (Json{{"afterSequence", 3}, {"full", true}, {"clientId", OrventoClientSession::id().toStdString()}}));
    EXPECT_EQ(e1["replyTo"], transport.replyTopic().toStdString());
    // 36 characters is the length of a UUID in text form: 32 hex digits and four hyphens.
    EXPECT_EQ(e1["correlationId"].get<std::string>().size(), 36u);
    const Json &e2 = server.envelopes[1];
    // Without parameters the key is still sent, as an empty object. No clientId is added on this
    // route either, unlike on the zrk/orvento route above.
    EXPECT_EQ(e2["parameter"], Json::object());
    EXPECT_EQ(e2["requestId"], "key-1");
    EXPECT_EQ(e2["body"], (Json{{"Type", "bon.complete"}}));
    EXPECT_NE(e1["correlationId"], e2["correlationId"]);
}

// Publishes five payloads on the changes topic and expects four events, in publishing order:
// batch, print notice, gzipped batch, and an object that is no notice and so counts as a batch.
TEST_F(MqttTransportTest, ChangesTopicGivesBatchesAndPrintNotices)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    MqttTransport transport(localSettings(broker.port()));
    Recorded rec(transport);
    Responder server(broker.host(), broker.port(), transport.requestTopic());
    ASSERT_TRUE(server.waitReady());
    startOk(transport);
    spin(100); // subscriptions confirmed by the broker

    const Json batch = {{"StreamId", "s1"}, {"FromSequence", 4}, {"ToSequence", 5}, {"Changes", Json::array()}};
    server.publish(transport.changesTopic(), compact(batch));
    server.publish(transport.changesTopic(), compact({{"Kind", "print_available"}}));
    // Nothing but the payload's own bytes says that it is compressed, so the transport has to
    // detect gzip from the content.
    server.publish(transport.changesTopic(), gzip(compact(batch)));
    server.publish(transport.changesTopic(), compact({{"kind", "print_available"}})); // not the notice
    server.publish(transport.changesTopic(), "[1,2]");                                 // ignored
    ASSERT_TRUE(waitUntil([&] { return rec.deltas.size() == 4; }));
    // Gives a wrongly reported fifth event time to arrive before the size is checked again.
    spin(100);
    ASSERT_EQ(rec.deltas.size(), 4u);
    ASSERT_TRUE(std::holds_alternative<DeltaBatchEvent>(rec.deltas[0]));
    EXPECT_EQ(std::get<DeltaBatchEvent>(rec.deltas[0]).batch().streamId(), "s1");
    EXPECT_EQ(std::get<DeltaBatchEvent>(rec.deltas[0]).batch().toSequence(), 5);
    EXPECT_TRUE(std::holds_alternative<PrintAvailableEvent>(rec.deltas[1]));
    ASSERT_TRUE(std::holds_alternative<DeltaBatchEvent>(rec.deltas[2]));
    EXPECT_EQ(std::get<DeltaBatchEvent>(rec.deltas[2]).batch().fromSequence(), 4);
    EXPECT_TRUE(std::holds_alternative<DeltaBatchEvent>(rec.deltas[3]));
}

TEST_F(MqttTransportTest, ABurstOfChangeBatchesArrivesWholeAndInOrder)
{
    // More messages at once than the broker sends before it has their
    // acknowledgements (20 by default), so none arrive unless every one is
    // acknowledged.
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    MqttTransport transport(localSettings(broker.port()));
    Recorded rec(transport);
    Responder server(broker.host(), broker.port(), transport.requestTopic());
    ASSERT_TRUE(server.waitReady());
    startOk(transport);
    spin(100);

    // 150 is far above the 20 messages a broker leaves unacknowledged by default, so the burst
    // needs several rounds of acknowledgements to get through.
    const int count = 150;
    for (int i = 0; i < count; ++i) {
        const Json batch = {{"StreamId", "burst"}, {"FromSequence", i}, {"ToSequence", i + 1}, {"Changes", Json::array()}};
        server.publish(transport.changesTopic(), compact(batch));
    }
    // Waits for at least the count, because QoS 1 allows a message to be delivered twice. The
    // exact comparison after the extra spin then reports any surplus.
    ASSERT_TRUE(waitUntil([&] { return rec.deltas.size() >= static_cast<std::size_t>(count); }, 10000))
        << rec.deltas.size();
    spin(100);
    ASSERT_EQ(rec.deltas.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(std::holds_alternative<DeltaBatchEvent>(rec.deltas[i])) << i;
        // Batch i was published with FromSequence i, so equality at each index proves that nothing
        // was lost, doubled or reordered.
        EXPECT_EQ(std::get<DeltaBatchEvent>(rec.deltas[i]).batch().fromSequence(), i);
    }
    // And the connection still answers requests.
    server.handler = [](const Json &env) { return std::optional(Responder::reply(env, 200, "ok")); };
    auto r = startTask(transport.request("GET", "zrk/orvento/7"));
    ASSERT_TRUE(waitUntil([&] { return r->done; }));
    EXPECT_FALSE(r->error);
}

// Feeds the transport payloads that fail at different stages. Failures in decompression or UTF-8
// decoding give the same kind of line on both topics, while failures in reading the JSON name a
// delta or a reply, depending on the topic.
TEST_F(MqttTransportTest, UnreadableMessagesAreDroppedWithAWarningAndTheTransportGoesOn)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    MqttTransport transport(localSettings(broker.port()));
    Recorded rec(transport);
    Responder server(broker.host(), broker.port(), transport.requestTopic());
    ASSERT_TRUE(server.waitReady());
    startOk(transport);
    spin(100);

    struct Case {
        const char *name;
        QString topic;
        QByteArray payload;
        QString logLine; // empty: dropped without a line
    };
    const QString changes = transport.changesTopic();
    const QString replies = transport.replyTopic();
    QByteArray broken = gzip("{\"a\":1}");
    // A gzip stream ends with eight bytes of checksum and length. Removing six cuts into that
    // trailer but leaves the header whole, so the payload is still taken for gzip and fails while
    // being unpacked.
    broken.chop(6);
    // The lone 0x1F is only the first of gzip's two marker bytes, so it must pass as text and fail
    // as JSON. The reply for nobody is well formed but matches no waiting request, which is normal
    // after a timeout and therefore not worth a warning.
    const std::vector<Case> cases = {
        {"invalid UTF-8", changes, QByteArray("{\"a\":\"\xC3\x28\"}"), "MQTT: Nachricht nicht lesbar (Utf8FormatError)"},
        {"overlong UTF-8", replies, QByteArray("\xC0\xAF"), "MQTT: Nachricht nicht lesbar (Utf8FormatError)"},
        {"truncated gzip", changes, broken, "MQTT: Nachricht nicht lesbar (GzipFormatError)"},
        {"not JSON on changes", changes, "nicht json", "MQTT: Delta nicht lesbar (FormatError)"},
        {"a lone 0x1F is text", changes, QByteArray("\x1F"), "MQTT: Delta nicht lesbar (FormatError)"},
        {"reply that is a list", replies, "[]", "MQTT: Antwort nicht lesbar (FormatError)"},
        {"reply for nobody", replies, compact({{"correlationId", "unknown"}, {"statusCode", 200}}), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the line and its level can only come from the payload
        // published next.
        ClientLog::instance().clear();
        server.publish(c.topic, c.payload);
        if (c.logLine.isEmpty()) {
            // There is no event to wait for when a message is dropped silently, so the test gives
            // it a fixed time and then checks that nothing was written.
            spin(200);
            EXPECT_TRUE(ClientLog::instance().entries().empty());
        } else {
            EXPECT_TRUE(waitUntil([&] { return logHas(c.logLine); }, 3000));
            EXPECT_EQ(ClientLog::instance().entries().back().level, LogLevel::warn);
        }
    }
    EXPECT_TRUE(rec.deltas.empty());
    // Still working.
    server.handler = [](const Json &env) { return std::optional(Responder::reply(env, 200, "ok")); };
    auto r = startTask(transport.request("GET", "zrk/orvento/7"));
    ASSERT_TRUE(waitUntil([&] { return r->done; }));
    EXPECT_FALSE(r->error);
    EXPECT_EQ(transport.state(), TransportState::connected);
}

// Runs two requests on a clock moved by hand, one with the default timeout and one with its own of
// five seconds, then sends the reply to the first after it has already failed.
TEST_F(MqttTransportTest, NoReplyInTimeFailsTheRequestAndALateReplyIsDropped)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    // Declared before the transport, so it is destroyed after it and the transport never holds a
    // clock that is gone.
    ManualScheduler clock;
    MqttTransport transport(localSettings(broker.port()), clock);
    Responder server(broker.host(), broker.port(), transport.requestTopic());
    ASSERT_TRUE(server.waitReady());
    startOk(transport);

    auto slow = startTask(transport.request("get", "zrk/orvento/7"));
    RequestOptions five;
    five.timeout = Millis(5000);
    auto heartbeat = startTask(transport.request("POST", "zrk/orvento/7/client/heartbeat", five));
    // Both envelopes must have arrived before time moves, since the late reply further down is
    // built from the first one.
    ASSERT_TRUE(waitUntil([&] { return server.envelopes.size() == 2; }));
    clock.advance(Millis(5000));
    EXPECT_TRUE(heartbeat->done);
    EXPECT_FALSE(slow->done);
    // The default limit is 15 s: 5000 + 9999 = 14999 ms leaves the request open, and the next
    // millisecond ends it.
    clock.advance(Millis(9999));
    EXPECT_FALSE(slow->done);
    clock.advance(Millis(1));
    ASSERT_TRUE(slow->done);
    EXPECT_EQ(heartbeat->errorMessage(), "Keine Antwort vom ZRK auf POST zrk/orvento/7/client/heartbeat");
    // The message keeps the method as the caller wrote it, here in lower case, although the
    // envelope carries it in upper case.
    EXPECT_EQ(slow->errorMessage(), "Keine Antwort vom ZRK auf get zrk/orvento/7");
    try {
        // The outcome holds an exception_ptr, so rethrowing is the way to check the type and not
        // just the text.
        std::rethrow_exception(slow->error);
    } catch (const TimeoutError &) {
    } catch (...) {
        ADD_FAILURE() << "not a TimeoutError";
    }
    EXPECT_EQ(transport.pendingRequests(), 0);

    ClientLog::instance().clear();
    // This reply has a correlationId that was valid once but is no longer pending. It must vanish
    // without a log line, just like a reply for an unknown ID.
    server.publish(transport.replyTopic(), Responder::reply(server.envelopes[0], 200, "spät"));
    spin(200);
    EXPECT_TRUE(ClientLog::instance().entries().empty());
}

// Follows one lost connection in local mode, where the transport reconnects by itself: open
// requests fail, new ones are refused, and after the delay both subscriptions work again without
// another start().
TEST_F(MqttTransportTest, BrokerRestartFailsWaitingRequestsThenReconnectsAndResubscribes)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    ManualScheduler clock;
    MqttTransport transport(localSettings(broker.port()), clock);
    Recorded rec(transport);
    Responder server(broker.host(), broker.port(), transport.requestTopic());
    ASSERT_TRUE(server.waitReady());
    startOk(transport);

    auto waiting = startTask(transport.request("GET", "zrk/orvento/7"));
    // The envelope at the server proves the request is really out, so the error that follows comes
    // from the lost connection and not from a refusal to send.
    ASSERT_TRUE(waitUntil([&] { return server.envelopes.size() == 1; }));
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return waiting->done; }));
    EXPECT_EQ(waiting->errorMessage(), "MQTT-Verbindung getrennt");
    EXPECT_EQ(transport.state(), TransportState::disconnected);
    auto refused = startTask(transport.request("GET", "zrk/orvento/7"));
    // Done without running the event loop: a request made while disconnected is refused at once
    // and is not queued for the next connection.
    EXPECT_TRUE(refused->done);
    EXPECT_EQ(refused->errorMessage(), "MQTT nicht verbunden");

    // The transport and the responder both keep the port they were built with, so the test relies
    // on the broker coming back on the same one.
    ASSERT_TRUE(broker.start());
    clock.advance(Millis(1000)); // the client's reconnect delay
    // advance() runs the due timer inside the call, so the new attempt is already visible here,
    // before the event loop turns.
    EXPECT_EQ(transport.state(), TransportState::connecting);
    ASSERT_TRUE(waitUntil([&] { return transport.state() == TransportState::connected; }, 5000));
    ASSERT_TRUE(server.waitReady());
    // The responder reconnects on its own, 50 ms after a loss, and waitReady() does not wait for
    // that a second time. This pause gives it time to subscribe again.
    spin(200);
    // Subscriptions came back with the client: changes and replies arrive.
    server.publish(transport.changesTopic(), compact({{"Kind", "print_available"}}));
    ASSERT_TRUE(waitUntil([&] { return rec.deltas.size() == 1; }, 5000));
    server.handler = [](const Json &env) { return std::optional(Responder::reply(env, 200, "wieder da")); };
    auto again = startTask(transport.request("GET", "zrk/orvento/7"));
    ASSERT_TRUE(waitUntil([&] { return again->done; }, 5000));
    EXPECT_FALSE(again->error) << again->errorMessage().toStdString();
    // Five states and no more: the refused request and the wait for the reconnect add none, and
    // the second connecting comes only when the delay is over.
    EXPECT_EQ(rec.states, (std::vector{TransportState::connecting, TransportState::connected, TransportState::disconnected,
                                       TransportState::connecting, TransportState::connected}));
}

// Covers the life cycle in local mode: a repeated start, a stop with a request still open, and a
// new start on the same object.
TEST_F(MqttTransportTest, StopFailsWaitingRequestsAndTheTransportCanStartAgain)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    MqttTransport transport(localSettings(broker.port()));
    Responder server(broker.host(), broker.port(), transport.requestTopic());
    ASSERT_TRUE(server.waitReady());
    startOk(transport);
    startOk(transport); // a second start while started does nothing

    auto waiting = startTask(transport.request("GET", "zrk/orvento/7"));
    ASSERT_TRUE(waitUntil([&] { return server.envelopes.size() == 1; }));
    auto stopped = startTask(transport.stop());
    // In local mode stop() finishes within the call, and the open request has failed by then as
    // well, so neither needs a wait.
    EXPECT_TRUE(stopped->done);
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(waiting->errorMessage(), "MQTT-Verbindung getrennt");
    EXPECT_EQ(transport.state(), TransportState::disconnected);

    startOk(transport);
    // A 204 with null content must still count as a complete reply.
    server.handler = [](const Json &env) { return std::optional(Responder::reply(env, 204, nullptr)); };
    auto r = startTask(transport.request("GET", "zrk/orvento/7"));
    ASSERT_TRUE(waitUntil([&] { return r->done; }));
    EXPECT_EQ(r->value->statusCode(), 204);
}

// In local mode an unreachable port and a broker that refuses the login give the same message with
// host and port. Cloud mode, by contrast, names the reason for each broker.
TEST_F(MqttTransportTest, LocalConnectFailuresNameTheServer)
{
    const int closedPort = freeLoopbackPort();
    FakeMqttBroker refusing;
    ASSERT_TRUE(refusing.listen());
    // Return code 5 is "not authorised" in MQTT 3.1.1, so the TCP connection opens here and only
    // the login fails.
    refusing.connackCode = 5;
    for (int port : {closedPort, refusing.port()}) {
        SCOPED_TRACE(port);
        MqttTransport transport(localSettings(port));
        Recorded rec(transport);
        auto s = startTask(transport.start());
        ASSERT_TRUE(waitUntil([&] { return s->done; }, 10000));
        EXPECT_EQ(s->errorMessage(), "MQTT-Server 127.0.0.1:" + QString::number(port) +
                                         " ist nicht erreichbar. Netzwerk und Firewall pruefen.");
        EXPECT_EQ(transport.state(), TransportState::disconnected);
        // Lets pending state notifications be delivered before the list is compared.
        spin(20);
        EXPECT_EQ(rec.states, (std::vector{TransportState::connecting, TransportState::disconnected}));
    }
}

// Uses the fake broker because it shows the raw protocol values: the order of subscriptions, the
// keep-alive, the session flag and the QoS of a request.
TEST_F(MqttTransportTest, ABrokerThatClosesTheConnectionFailsWaitingRequests)
{
    FakeMqttBroker fake;
    ASSERT_TRUE(fake.listen());
    ManualScheduler clock;
    MqttTransport transport(localSettings(fake.port()), clock);
    startOk(transport);
    ASSERT_TRUE(waitUntil([&] { return fake.subscriptions().size() == 2; }));
    // The order matters to this check: the reply topic is subscribed first, then the changes
    // topic.
    EXPECT_EQ(fake.subscriptions(), (std::vector<QString>{transport.replyTopic(), transport.changesTopic()}));
    ASSERT_EQ(fake.connects().size(), 1u);
    // Local mode uses a keep-alive of 10 s, while the cloud test below expects 15 s.
    EXPECT_EQ(fake.connects()[0].keepAlive, 10);
    EXPECT_TRUE(fake.connects()[0].cleanSession);
    EXPECT_FALSE(fake.connects()[0].username.has_value());

    auto waiting = startTask(transport.request("GET", "zrk/orvento/7"));
    ASSERT_TRUE(waitUntil([&] { return fake.published().size() == 1; }));
    EXPECT_EQ(fake.published()[0].qos, 1);
    EXPECT_EQ(fake.published()[0].topic, "ZRK");
    // Drops the open connections but leaves the broker listening, so the reconnect after 1000 ms
    // reaches the same port.
    fake.closeAll();
    ASSERT_TRUE(waitUntil([&] { return waiting->done; }));
    EXPECT_EQ(waiting->errorMessage(), "MQTT-Verbindung getrennt");
    clock.advance(Millis(1000));
    ASSERT_TRUE(waitUntil([&] { return transport.state() == TransportState::connected; }));
    // The fake's list grows over all connections: two topics from the first and two from the
    // second make four.
    ASSERT_TRUE(waitUntil([&] { return fake.subscriptions().size() == 4; }));
}

TEST_F(MqttTransportTest, LocalHttpAddressAndDownloads)
{
    // The transport is never started here. URLs and local downloads go over HTTP and need no MQTT
    // connection, so nothing has to listen on this port.
    MqttTransport transport(localSettings(1883));
    const QString id = OrventoClientSession::id();
    // Only zrk/orvento routes are rewritten: they get v1 after zrk and the session's clientId as a
    // query. Other routes, such as zrk/files, keep their path, and a leading slash makes no
    // difference.
    EXPECT_EQ(transport.httpUrl("zrk/orvento/7/documents/a"),
              "http://127.0.0.1:8080/zrk/v1/orvento/7/documents/a?clientId=" + id);
    EXPECT_EQ(transport.httpUrl("/zrk/files/x.wav"), "http://127.0.0.1:8080/zrk/files/x.wav");
    EXPECT_EQ(MqttTransport::httpPath("/zrk/orvento/7"), "zrk/v1/orvento/7");
    EXPECT_EQ(MqttTransport::httpPath("zrk/update/orventoWindows"), "zrk/update/orventoWindows");

    // A small HTTP peer: 200 with a body, 404 otherwise.
    QTcpServer http;
    // Port 0 lets the system pick a free port, which is why the settings below read serverPort()
    // afterwards.
    ASSERT_TRUE(http.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&http, &QTcpServer::newConnection, &http, [&]() {
        QTcpSocket *s = http.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s]() {
            const QByteArray req = s->readAll();
            // The blank after the path makes the match exact, because the HTTP version follows it
            // in the request line.
            const bool ok = req.startsWith("GET /zrk/files/ok.wav ");
            const bool moved = req.startsWith("GET /zrk/files/moved.wav ");
            const QByteArray body = ok ? QByteArray(5000, 'w') : QByteArray("nein");
            s->write((ok      ? QByteArray("HTTP/1.1 200 OK\r\n")
                      : moved ? QByteArray("HTTP/1.1 302 Found\r\nLocation: /zrk/files/ok.wav\r\n")
                              : QByteArray("HTTP/1.1 404 Not Found\r\n")) +
                     ("Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n") + body);
            // Closes after each reply, in line with the Connection header, so each download
            // arrives on a new connection and is answered once.
            s->disconnectFromHost();
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    });
    auto settings = localSettings(1883);
    settings.httpPort = http.serverPort();
    MqttTransport local(settings);
    auto ok = startTask(local.downloadBytes("zrk/files/ok.wav"));
    ASSERT_TRUE(waitUntil([&] { return ok->done; }));
    ASSERT_FALSE(ok->error) << ok->errorMessage().toStdString();
    EXPECT_EQ(ok->value->size(), 5000);
    auto missing = startTask(local.downloadBytes("zrk/files/gone.wav"));
    ASSERT_TRUE(waitUntil([&] { return missing->done; }));
    // The status becomes an exception here, unlike in request(), because a download has no other
    // way to report it. The text names the route as the caller passed it.
    EXPECT_EQ(missing->errorMessage(), "ApiException(404): Download fehlgeschlagen: zrk/files/gone.wav");
    // A redirect is a reply like any other status; it is not followed.
    auto moved = startTask(local.downloadBytes("zrk/files/moved.wav"));
    ASSERT_TRUE(waitUntil([&] { return moved->done; }));
    EXPECT_EQ(moved->errorMessage(), "ApiException(302): Download fehlgeschlagen: zrk/files/moved.wav");
    // The body has 5000 bytes and the limit is 100, so the download has to fail with the limit in
    // the exception instead of returning a shortened file.
    auto limited = startTask(local.downloadBytes("zrk/files/ok.wav", 100));
    ASSERT_TRUE(waitUntil([&] { return limited->done; }));
    try {
        std::rethrow_exception(limited->error);
    } catch (const DownloadLimitError &e) {
        EXPECT_EQ(e.limit(), 100);
    } catch (...) {
        ADD_FAILURE() << "expected DownloadLimitError: " << limited->errorMessage().toStdString();
    }
}

// ---------------------------------------------------------------- cloud mode

namespace {

// Settings for cloud mode. The first host is the main broker and the rest are fallbacks in the
// given order, so the list must not be empty. It is taken by value because takeFirst() removes an
// entry. With httpPort 0 there is no HTTP address: httpUrl() throws, and downloads go through MQTT
// in chunks.
MqttTransportSettings cloudSettings(int port, QStringList hosts)
{
    MqttTransportSettings s;
    s.clientId = QStringLiteral("orvento-desktop-007-inst-12345678-") + OrventoClientSession::id();
    s.host = hosts.takeFirst();
    s.fallbackHosts = hosts;
    s.mqttPort = port;
    s.httpPort = 0;
    s.workstationId = 7;
    s.username = QStringLiteral("RUZOVEZEDOR");
    s.password = QStringLiteral("geheim-passwort-1234");
    s.topicPrefix = QStringLiteral("TOKEN-5");
    s.caFile = TestCertificates::get().caFile;
    return s;
}

} // namespace

// Lets each of three brokers fail and checks that the final error lists them in the order tried,
// each with its own reason.
TEST_F(MqttTransportTest, CloudTriesBrokersInTurnAndNamesEveryFailure)
{
    MosquittoBroker broker(MosquittoBroker::Mode::tls);
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    const QString port = QString::number(broker.port());
    // 127.0.0.2 refuses (the broker listens on 127.0.0.1 only); 127.0.0.1 is
    // not the certificate's name.
    MqttTransport transport(cloudSettings(broker.port(), {"127.0.0.2", "127.0.0.1", "127.0.0.3"}));
    EXPECT_EQ(transport.name(), "mqtt-cloud");
    EXPECT_EQ(transport.requestTopic(), "TOKEN-5/ZRK");
    EXPECT_EQ(transport.changesTopic(), "TOKEN-5/ZRK/ORVENTO/7/CHANGES");
    EXPECT_TRUE(transport.replyTopic().startsWith("TOKEN-5/ZRK/ORVENTO/orvento-desktop-007-"));
    Recorded rec(transport);
    auto s = startTask(transport.start());
    // A second start while the first is running joins it. Both outcomes end with the same text,
    // and the brokers are not tried once more for the second caller.
    auto joined = startTask(transport.start());
    ASSERT_TRUE(waitUntil([&] { return s->done && joined->done; }, 20000));
    // OS code 111 is ECONNREFUSED on Linux, so these expected texts fit only that platform.
    const QString expected = "Keine Cloudverbindung.\n"
                             "127.0.0.2:" + port + ": Netzwerk/DNS-Verbindung fehlgeschlagen (OS-Code 111)\n"
                             "127.0.0.1:" + port + ": TLS-Verbindung fehlgeschlagen (Zertifikat/Gerätedatum prüfen)\n"
                             "127.0.0.3:" + port + ": Netzwerk/DNS-Verbindung fehlgeschlagen (OS-Code 111)";
    EXPECT_EQ(s->errorMessage(), expected);
    EXPECT_EQ(joined->errorMessage(), expected);
    EXPECT_EQ(transport.state(), TransportState::disconnected);
    // After a round in which each broker failed, the index is back at the first, so the next start
    // begins from the top.
    EXPECT_EQ(transport.hostIndex(), 0);
    EXPECT_TRUE(logHas("Cloud-MQTT: 127.0.0.2:" + port + ": Netzwerk/DNS-Verbindung fehlgeschlagen (OS-Code 111)"));
    for (const auto &e : ClientLog::instance().entries()) {
        // The password is part of the settings, and no log line may contain even its first part.
        EXPECT_FALSE(e.message.contains("geheim")) << e.message.toStdString();
    }
}

// Shows how cloud mode differs from local mode after a loss: the transport moves its index to the
// next broker but stays disconnected until start() is called again.
TEST_F(MqttTransportTest, CloudConnectsOverTlsAndALostConnectionMovesToTheNextBroker)
{
    MosquittoBroker broker(MosquittoBroker::Mode::tls);
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    MqttTransport transport(cloudSettings(broker.port(), {"127.0.0.2", "localhost"}));
    Recorded rec(transport);
    // The host has to be localhost, the name in the test certificate. The bare loopback address
    // fails the TLS check, as the test above shows.
    Responder server("localhost", broker.port(), transport.requestTopic(), true);
    ASSERT_TRUE(server.waitReady());

    auto s = startTask(transport.start());
    // Lets the attempt begin without giving it time to finish, so the early request meets a
    // transport that is still connecting.
    spin(1);
    // Not connected before both subscriptions are confirmed.
    auto early = startTask(transport.request("GET", "zrk/orvento/7"));
    EXPECT_TRUE(early->done);
    EXPECT_EQ(early->errorMessage(), "MQTT nicht verbunden");
    ASSERT_TRUE(waitUntil([&] { return s->done; }, 20000));
    ASSERT_FALSE(s->error) << s->errorMessage().toStdString();
    EXPECT_EQ(transport.state(), TransportState::connected);
    // Host 0 refused the connection, so the transport ends up on localhost, which has index 1.
    EXPECT_EQ(transport.hostIndex(), 1);
    EXPECT_TRUE(logHas("Cloud-MQTT verbunden: localhost (TLS)"));
    startOk(transport); // connected: returns at once

    server.handler = [](const Json &env) { return std::optional(Responder::reply(env, 200, {{"Push", true}})); };
    auto r = startTask(transport.request("GET", "zrk/orvento/7/cloud"));
    ASSERT_TRUE(waitUntil([&] { return r->done; }));
    ASSERT_FALSE(r->error) << r->errorMessage().toStdString();
    EXPECT_EQ(r->value->content(), (Json{{"Push", true}}));

    // Without a handler the next request stays open, ready to be failed by the broker's stop.
    server.handler = nullptr;
    auto waiting = startTask(transport.request("GET", "zrk/orvento/7"));
    // Two and not three: the early request was refused locally and never reached the broker.
    ASSERT_TRUE(waitUntil([&] { return server.envelopes.size() == 2; }));
    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return waiting->done; }));
    EXPECT_EQ(waiting->errorMessage(), "MQTT-Verbindung getrennt");
    EXPECT_EQ(transport.state(), TransportState::disconnected);
    // The loss moves the index on from 1, and with two hosts it wraps round to 0.
    EXPECT_EQ(transport.hostIndex(), 0);
    spin(300); // no reconnect of its own
    EXPECT_EQ(transport.state(), TransportState::disconnected);

    ASSERT_TRUE(broker.start());
    // Cleared so that the line checked below can only come from this start, which proves that the
    // round began with the first host again.
    ClientLog::instance().clear();
    startOk(transport);
    EXPECT_TRUE(logHas("Cloud-MQTT: 127.0.0.2:" + QString::number(broker.port()) +
                       ": Netzwerk/DNS-Verbindung fehlgeschlagen (OS-Code 111)"));
    EXPECT_EQ(transport.state(), TransportState::connected);
    EXPECT_THROW(transport.httpUrl("zrk/orvento/7"), StateError);
}

// Gives the fake broker one kind of refusal or silence per case and checks the reason shown to the
// user. With a single host the error is just the heading and one line.
TEST_F(MqttTransportTest, CloudRefusalsOfTheFakeBrokerGiveTheirReasons)
{
    struct Case {
        const char *name;
        // No value means that the CONNECT is never answered, which is different from 0, the code
        // for an accepted login.
        std::optional<int> connack;
        QString rejectTopic; // "reply" / "changes" / ""
        bool answerSubscribe;
        QString reason;
    };
    // MQTT 3.1.1 defines the refusal codes 1 to 5, and each has its own text. Code 6 is not
    // defined, so it ends with the same text as no answer at all.
    const std::vector<Case> cases = {
        {"bad user name or password", 4, "", true, "Broker lehnt Benutzername/Passwort ab"},
        {"not authorised", 5, "", true, "Broker verweigert die Anmeldung"},
        {"identifier rejected", 2, "", true, "Broker lehnt die Client-ID ab"},
        {"protocol version", 1, "", true, "Broker lehnt die MQTT-Version ab"},
        {"server unavailable", 3, "", true, "Broker meldet sich nicht verfügbar"},
        {"unknown return code", 6, "", true, "Zeitüberschreitung beim MQTT-Verbindungsaufbau"},
        {"no CONNACK", std::nullopt, "", true, "Zeitüberschreitung beim MQTT-Verbindungsaufbau"},
        {"SUBACK 0x80", 0, "changes", true, "Broker hat das Topic-Abonnement abgelehnt"},
        {"no SUBACK", 0, "", false, "MQTT-Anmeldung OK, Abonnementbestätigung fehlt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeMqttBroker fake;
        fake.useTls();
        ASSERT_TRUE(fake.listen());
        fake.connackCode = c.connack;
        fake.answerSubscribe = c.answerSubscribe;
        auto settings = cloudSettings(fake.port(), {"localhost"});
        // Short limits keep the silent cases quick. The attempt and subscribe limits add up to 600
        // ms, well below the 2000 ms of connectTimeout, so the more exact reason is the one
        // reported.
        settings.attemptTimeout = Millis(300);
        settings.connectTimeout = Millis(2000);
        settings.subscribeTimeout = Millis(300);
        MqttTransport transport(settings);
        if (c.rejectTopic == "changes") {
            // 0x80 is the failure code of a SUBACK. It is set for the changes topic only, so one
            // refused subscription out of two is enough to fail the connect. The topic name comes
            // from the transport, so this has to stand between its construction and start().
            fake.subackCodes[transport.changesTopic()] = 0x80;
        }
        auto s = startTask(transport.start());
        ASSERT_TRUE(waitUntil([&] { return s->done; }, 10000));
        EXPECT_EQ(s->errorMessage(),
                  "Keine Cloudverbindung.\nlocalhost:" + QString::number(fake.port()) + ": " + c.reason);
        EXPECT_EQ(transport.state(), TransportState::disconnected);
        // Checked in each case, as even a refused login must have carried the credentials.
        ASSERT_FALSE(fake.connects().empty());
        EXPECT_EQ(fake.connects()[0].username, std::optional<QString>("RUZOVEZEDOR"));
        EXPECT_EQ(fake.connects()[0].password, std::optional<QByteArray>("geheim-passwort-1234"));
        EXPECT_EQ(fake.connects()[0].keepAlive, 15);
        EXPECT_TRUE(fake.connects()[0].cleanSession);
    }
}

TEST_F(MqttTransportTest, StopDuringACloudConnectEndsItQuietly)
{
    FakeMqttBroker fake;
    fake.useTls();
    ASSERT_TRUE(fake.listen());
    fake.connackCode.reset(); // never answers
    // The same host twice: if stop() failed to end the round, a second CONNECT would reach this
    // broker and the count below would be 2.
    MqttTransport transport(cloudSettings(fake.port(), {"localhost", "localhost"}));
    auto s = startTask(transport.start());
    // Waits until the CONNECT is out, so stop() interrupts a login in progress and not an attempt
    // that has yet to begin.
    ASSERT_TRUE(waitUntil([&] { return !fake.connects().empty(); }, 5000));
    auto stopped = startTask(transport.stop());
    ASSERT_TRUE(waitUntil([&] { return s->done && stopped->done; }));
    // Stopping is the caller's wish and not a failure, so start() ends without an error although
    // no connection was made. Destroying the transport, by contrast, does give the waiting start
    // an error.
    EXPECT_FALSE(s->error) << s->errorMessage().toStdString();
    EXPECT_EQ(transport.state(), TransportState::disconnected);
    spin(200);
    EXPECT_EQ(fake.connects().size(), 1u);
    // The ended try is still logged, once, and the second broker is not tried.
    std::vector<QString> warnings;
    for (const auto &e : ClientLog::instance().entries()) {
        if (e.message.startsWith("Cloud-MQTT: ")) {
            EXPECT_EQ(e.level, LogLevel::warn);
            warnings.push_back(e.message);
        }
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].startsWith("Cloud-MQTT: localhost:" + QString::number(fake.port()) + ": "))
        << warnings[0].toStdString();
}

// Checks that TCP_NODELAY is on by default in both modes. The third case turns it off, since a
// check that could only ever give true would prove nothing.
TEST_F(MqttTransportTest, BothModesSendWithoutNaglesDelay)
{
    MosquittoBroker plain;
    ASSERT_TRUE(plain.start()) << plain.lastOutput().toStdString();
    MosquittoBroker tls(MosquittoBroker::Mode::tls);
    ASSERT_TRUE(tls.start()) << tls.lastOutput().toStdString();
    struct Case {
        const char *name;
        MqttTransportSettings settings;
        bool noDelay;
    };
    auto withDelay = localSettings(plain.port());
    withDelay.tcpNoDelay = false;
    const std::vector<Case> cases = {
        {"local", localSettings(plain.port()), true},
        {"cloud", cloudSettings(tls.port(), {"localhost"}), true},
        {"local with Nagle, to show the check sees it", withDelay, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MqttTransport transport(c.settings);
        startOk(transport);
        // Read while the transport is connected, because the option belongs to the open socket.
        EXPECT_EQ(transport.sendsWithoutDelay(), c.noDelay);
        auto stopped = startTask(transport.stop());
        ASSERT_TRUE(waitUntil([&] { return stopped->done; }));
    }
}

// Fetches a file through request envelopes, then runs the ways this can fail: a version that
// changes between chunks, a missing file, and a route that is not allowed.
TEST_F(MqttTransportTest, CloudDownloadsComeInChunks)
{
    MosquittoBroker broker(MosquittoBroker::Mode::tls);
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    MqttTransport transport(cloudSettings(broker.port(), {"localhost"}));
    Responder server("localhost", broker.port(), transport.requestTopic(), true);
    ASSERT_TRUE(server.waitReady());
    startOk(transport);

    QByteArray file(150000, '\0');
    for (int i = 0; i < file.size(); ++i) {
        // Since 7 is odd, i * 7 takes all 256 byte values in turn, zero included, so the
        // comparison shows that binary data survives the base64 and gzip steps.
        file[i] = static_cast<char>(i * 7);
    }
    const QString version = "v1";
    server.handler = [&](const Json &env) -> std::optional<QByteArray> {
        const auto offset = env["parameter"]["offset"].get<std::int64_t>();
        const auto count = env["parameter"]["count"].get<std::int64_t>();
        if (env["route"] == "zrk/orvento/7/sounds/missing.wav/chunks") {
            return Responder::reply(env, 404, {{"Message", "weg"}});
        }
        // mid() stops at the end of the file, so the last part is shorter than the count asked
        // for. For 150000 bytes the parts are 65536, 65536 and 18928.
        const QByteArray part = file.mid(offset, count);
        const QByteArray r = Responder::reply(env, 200,
                                              {{"TotalLength", file.size()},
                                               {"Offset", offset},
                                               {"Version", version.toStdString()},
                                               {"Data", part.toBase64().toStdString()}});
        return gzip(r);
    };
    auto ok = startTask(transport.downloadBytes("zrk/v1/orvento/7/documents/" + QString(32, 'f')));
    ASSERT_TRUE(waitUntil([&] { return ok->done; }, 10000));
    ASSERT_FALSE(ok->error) << ok->errorMessage().toStdString();
    EXPECT_EQ(*ok->value, file);
    ASSERT_EQ(server.envelopes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The v1 of the HTTP path is dropped and /chunks is appended, so the MQTT route differs
        // from the one the caller passed.
        EXPECT_EQ(server.envelopes[i]["route"], "zrk/orvento/7/documents/" + std::string(32, 'f') + "/chunks");
        EXPECT_EQ(server.envelopes[i]["method"], "GET");
        // The offsets are 0, 65536 and 131072. The count stays at 65536 in the last request too,
        // although only 18928 bytes are left.
        EXPECT_EQ(server.envelopes[i]["parameter"]["offset"], 65536 * i);
        EXPECT_EQ(server.envelopes[i]["parameter"]["count"], 65536);
        EXPECT_EQ(server.envelopes[i]["parameter"]["clientId"], OrventoClientSession::id().toStdString());
    }

    // The file changes while it is fetched.
    server.handler = [&](const Json &env) -> std::optional<QByteArray> {
        const auto offset = env["parameter"]["offset"].get<std::int64_t>();
        return Responder::reply(env, 200,
                                {{"TotalLength", file.size()},
                                 {"Offset", offset},
                                 {"Version", offset == 0 ? "v1" : "v2"},
                                 {"Data", file.mid(offset, 65536).toBase64().toStdString()}});
    };
    auto changed = startTask(transport.downloadBytes("zrk/files/Gong.WAV"));
    ASSERT_TRUE(waitUntil([&] { return changed->done; }, 10000));
    EXPECT_EQ(changed->errorMessage(), "ApiException(409): Cloud-Datei ungültig oder während des Downloads geändert.");

    auto missing = startTask(transport.downloadBytes("zrk/files/missing.wav"));
    // Set after the download has started, which still works: the request reaches the responder
    // only when waitUntil runs the event loop.
    server.handler = [](const Json &env) { return std::optional(Responder::reply(env, 404, {{"Message", "weg"}})); };
    ASSERT_TRUE(waitUntil([&] { return missing->done; }, 10000));
    EXPECT_EQ(missing->errorMessage(), "ApiException(404): Cloud-Download fehlgeschlagen.");

    const auto before = server.envelopes.size();
    // The route belongs to workstation 8 while the transport is set up for 7. It is refused within
    // the call, and the envelope count must not change.
    auto refused = startTask(transport.downloadBytes("zrk/v1/orvento/8/documents/" + QString(32, 'f')));
    ASSERT_TRUE(refused->done);
    EXPECT_EQ(refused->errorMessage(), "ApiException(400): Dieser Cloud-Download ist nicht zugelassen.");
    spin(50);
    EXPECT_EQ(server.envelopes.size(), before);
}

// Runs the main paths, namely snapshot, command, pushed deltas and a chunked download, against the
// fake server, so the transport and the fake are checked against each other.
TEST_F(MqttTransportTest, TalksToTheFakeServerOverTheBroker)
{
    MosquittoBroker broker(MosquittoBroker::Mode::tls);
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    FakeZrkServer server(7);
    // The prefix has to equal the one in cloudSettings(), or the two sides would use different
    // topics and never meet.
    FakeZrkMqtt mqtt(server, "TOKEN-5");
    mqtt.gzipReplies = true;
    ASSERT_TRUE(mqtt.connect("localhost", broker.port(), true));
    MqttTransport transport(cloudSettings(broker.port(), {"localhost"}));
    Recorded rec(transport);
    startOk(transport);
    spin(100);

    auto snapshot = startTask(transport.request("GET", server.route()));
    ASSERT_TRUE(waitUntil([&] { return snapshot->done; }));
    ASSERT_FALSE(snapshot->error) << snapshot->errorMessage().toStdString();
    EXPECT_EQ(snapshot->value->content()["StreamId"], "stream-1");

    RequestOptions command;
    command.body = Json{{"Type", "bon.complete"}, {"BonId", "b1"}};
    command.requestId = "idem-1";
    auto sent = startTask(transport.request("POST", server.route("/commands"), command));
    ASSERT_TRUE(waitUntil([&] { return sent->done; }));
    ASSERT_FALSE(sent->error) << sent->errorMessage().toStdString();
    EXPECT_EQ(sent->value->statusCode(), 200);
    const auto commands = server.requestsTo("POST", server.route("/commands"));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wire, "mqtt");
    // The requestId of the envelope appears as the RequestId header in the server's record, so a
    // test can check it the same way for either wire.
    EXPECT_EQ(commands[0].header("RequestId"), std::optional<QByteArray>("idem-1"));
    EXPECT_EQ(commands[0].json()["Type"], "bon.complete");
    // The command set no parameters, so this clientId was added by the transport.
    EXPECT_EQ(commands[0].parameter("clientId"), OrventoClientSession::id());

    mqtt.publishBatch({{"StreamId", "stream-1"}, {"FromSequence", 1}, {"ToSequence", 1}, {"Changes", Json::array()}});
    mqtt.publishPrintNotice();
    ASSERT_TRUE(waitUntil([&] { return rec.deltas.size() == 2; }));
    EXPECT_TRUE(std::holds_alternative<DeltaBatchEvent>(rec.deltas[0]));
    EXPECT_TRUE(std::holds_alternative<PrintAvailableEvent>(rec.deltas[1]));

    const QByteArray sound(70000, 's');
    // A zrk/files download is asked for under the workstation's sounds route, so the chunks have
    // to be served there.
    mqtt.serveChunks("zrk/orvento/7/sounds/Gong.wav/chunks", sound);
    auto file = startTask(transport.downloadBytes("zrk/files/Gong.wav"));
    ASSERT_TRUE(waitUntil([&] { return file->done; }));
    ASSERT_FALSE(file->error) << file->errorMessage().toStdString();
    EXPECT_EQ(*file->value, sound);
    // 70000 bytes take two requests: 65536 and then the remaining 4464.
    EXPECT_EQ(server.countOf("GET", "zrk/orvento/7/sounds/Gong.wav/chunks"), 2);
}

// Destroys the transport once while it is connecting and once with a request open. Callers still
// waiting must get an error, as an outcome that never ends would hang them.
TEST_F(MqttTransportTest, DestroyingTheTransportFailsWhatWaitsOnIt)
{
    {
        FakeMqttBroker fake;
        fake.useTls();
        ASSERT_TRUE(fake.listen());
        fake.connackCode.reset();
        // Held by pointer so that the test can destroy it midway and look at the outcome
        // afterwards.
        auto transport = std::make_unique<MqttTransport>(cloudSettings(fake.port(), {"localhost"}));
        auto s = startTask(transport->start());
        ASSERT_TRUE(waitUntil([&] { return !fake.connects().empty(); }, 5000));
        transport.reset();
        ASSERT_TRUE(waitUntil([&] { return s->done; }, 1000));
        EXPECT_EQ(s->errorMessage(), "Transport gestoppt");
    }
    {
        MosquittoBroker broker;
        ASSERT_TRUE(broker.start());
        auto transport = std::make_unique<MqttTransport>(localSettings(broker.port()));
        startOk(*transport);
        auto waiting = startTask(transport->request("GET", "zrk/orvento/7"));
        spin(50);
        EXPECT_FALSE(waiting->done);
        transport.reset();
        // The request has already failed when reset() returns, with no turn of the event loop in
        // between.
        ASSERT_TRUE(waiting->done);
        EXPECT_EQ(waiting->errorMessage(), "Transport gestoppt");
        // Lets callbacks that were still queued run now that the transport is gone, so a late
        // access to it would show up inside this test.
        spin(50);
    }
}

// Checks the limit on a whole local connect against a broker that accepts the connection but never
// answers, then the message for a failure that is neither a refusal nor a timeout.
TEST_F(MqttTransportTest, LocalConnectEndsAfterFifteenSecondsAndOtherFailuresAreNamed)
{
    FakeMqttBroker silent;
    ASSERT_TRUE(silent.listen());
    silent.connackCode.reset();
    ManualScheduler clock;
    auto settings = localSettings(silent.port());
    settings.attemptTimeout = Millis(60000); // the whole connect's limit comes first
    MqttTransport transport(settings, clock);
    auto s = startTask(transport.start());
    ASSERT_TRUE(waitUntil([&] { return !silent.connects().empty(); }));
    // 14999 ms leave the connect open and one more ends it, which puts the limit at exactly 15 s.
    clock.advance(Millis(14999));
    EXPECT_FALSE(s->done);
    clock.advance(Millis(1));
    ASSERT_TRUE(s->done);
    EXPECT_EQ(s->errorMessage(),
              "MQTT-Verbindung zu 127.0.0.1:" + QString::number(silent.port()) + ": keine Antwort innerhalb von 15 s");
    EXPECT_EQ(transport.state(), TransportState::disconnected);
    spin(50);
    // A connect that timed out must also close its socket, which the broker sees after a short run
    // of the event loop.
    EXPECT_EQ(silent.openConnections(), 0);

    // A host name that cannot be resolved (empty: no look-up leaves the machine).
    auto unnamed = localSettings(1883);
    unnamed.host = QString();
    MqttTransport nowhere(unnamed);
    auto n = startTask(nowhere.start());
    ASSERT_TRUE(waitUntil([&] { return n->done; }, 5000));
    EXPECT_TRUE(n->errorMessage().startsWith("MQTT-Verbindung zu :1883 fehlgeschlagen: ")) << n->errorMessage().toStdString();
}

// Checks that opening the HTTP connection has a limit of its own, measured by the transport's
// scheduler: at 4999 ms the download is still open, at 5000 ms it fails.
TEST_F(MqttTransportTest, LocalDownloadWhoseConnectionNeverOpensEndsAfterFiveSeconds)
{
    test::UnansweringListener full;
    ASSERT_TRUE(full.listen());
    ManualScheduler clock;
    auto settings = localSettings(1883);
    settings.httpPort = full.port();
    MqttTransport transport(settings, clock);
    auto outcome = startTask(transport.downloadBytes("zrk/files/ok.wav"));
    spin(100);
    // The test needs a connection that stays unanswered. If the system has already settled it, the
    // timeout cannot be seen, so the test is skipped and not failed.
    if (outcome->done) {
        GTEST_SKIP() << "the kernel answered the connection: " << outcome->errorMessage().toStdString();
    }
    clock.advance(Millis(4999));
    // Runs the event loop briefly, so a timeout that fired too early would have reached the
    // outcome before it is checked.
    spin(20);
    EXPECT_FALSE(outcome->done);
    clock.advance(Millis(1));
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    try {
        std::rethrow_exception(outcome->error);
    } catch (const TimeoutError &e) {
        EXPECT_EQ(e.message(), "HTTP GET zrk/files/ok.wav: Zeitüberschreitung beim Verbindungsaufbau (5 s)");
    } catch (...) {
        ADD_FAILURE() << "expected TimeoutError: " << outcome->errorMessage().toStdString();
    }
}
