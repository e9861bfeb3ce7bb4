/*
 * Drives MosquittoClient from its owner's side: connecting, subscribing, publishing, reconnecting
 * and ending. Where genuine broker behaviour matters, a test starts a MosquittoBroker; where it
 * needs a refusal, silence or a rejected topic, it scripts a FakeMqttBroker. In most tests a
 * Recorder supplies the client's handlers and keeps what they report. Connects, subscription
 * answers and messages arrive later, so the tests pass time in waitUntil before they assert on
 * them.
 */
#include "data/transport/mosquitto_client.h"

#include "support/fake_mqtt_broker.h"
#include "support/mosquitto_broker.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>

using namespace orvento;
using namespace orvento::test;
using K = MosquittoFailure::Kind;

namespace {

// The handlers capture this object's address, so it must stay in place and outlive the client. The
// tests declare it before the client, which destroys the client first and leaves a last callback a
// live target.
struct Recorder {
    std::vector<std::string> events;
    std::vector<MosquittoClient::Message> messages;
    std::vector<std::pair<QString, bool>> subscribed;
    MosquittoFailure failure;

    // Writes connection callbacks into events as text, with the failure's kind after the colon, so
    // a test can compare the whole sequence: a second report or a stray disconnect then fails it
    // too.
    MosquittoClient::Handlers handlers()
    {
        MosquittoClient::Handlers h;
        h.connected = [this](bool re) { events.push_back(re ? "reconnected" : "connected"); };
        h.connectFailed = [this](const MosquittoFailure &f) {
            failure = f;
            events.push_back("failed:" + mosquittoFailureKindName(f.kind).toStdString());
        };
        h.disconnected = [this](const MosquittoFailure &f) {
            failure = f;
            events.push_back("disconnected:" + mosquittoFailureKindName(f.kind).toStdString());
        };
        h.reconnecting = [this]() { events.push_back("reconnecting"); };
        h.subscribed = [this](const QString &t, bool g) { subscribed.emplace_back(t, g); };
        h.message = [this](const MosquittoClient::Message &m) { messages.push_back(m); };
        return h;
    }
    // Searches the whole history, so an event from an earlier phase still counts. Whoever needs a
    // second occurrence must count entries.
    bool has(const std::string &e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

// autoReconnect keeps its default, so a test that wants reconnects sets it itself. The refusal
// test expects this keep-alive of 10 in the CONNECT packet; change both together.
MosquittoOptions plainOptions(const QString &id = QStringLiteral("client-test"))
{
    MosquittoOptions o;
    o.clientId = id;
    o.keepAliveSeconds = 10;
    o.attemptTimeout = Millis(2000);
    return o;
}

} // namespace

class MosquittoClientTest : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running. It covers the whole fixture, so tests that
    // talk only to FakeMqttBroker are skipped as well.
    void SetUp() override
    {
        if (!MosquittoBroker::available()) {
            GTEST_SKIP() << "mosquitto missing";
        }
    }
};

TEST_F(MosquittoClientTest, SubscribesPublishesAndReceivesOnARealBroker)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    Recorder r;
    MosquittoClient client(plainOptions());
    client.setHandlers(r.handlers());
    client.connectTo(broker.host(), broker.port());
    EXPECT_TRUE(client.isConnecting());
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 5000));
    EXPECT_EQ(client.lastConnackCode(), 0);
    ASSERT_TRUE(client.subscribe("a/b", 1));
    ASSERT_TRUE(waitUntil([&] { return !r.subscribed.empty(); }, 5000));
    EXPECT_EQ(r.subscribed[0], std::make_pair(QStringLiteral("a/b"), true));
    QByteArray big(300000, 'x');
    ASSERT_TRUE(client.publish("a/b", "hallo", 1));
    ASSERT_TRUE(client.publish("a/b", big, 1));
    ASSERT_TRUE(waitUntil([&] { return r.messages.size() == 2; }, 5000));
    EXPECT_EQ(r.messages[0].topic, "a/b");
    EXPECT_EQ(r.messages[0].payload, "hallo");
    EXPECT_EQ(r.messages[1].payload, big);

    // No wait follows: the handler must have run with kind closed by the time disconnect returns.
    client.disconnect();
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(r.has("disconnected:closed"));
    EXPECT_FALSE(client.publish("a/b", "x", 1));
}

TEST_F(MosquittoClientTest, ReceivesABurstWholeAcknowledgesItAndLeavesRoomForAParser)
{
    // The broker sends at most 20 QoS 1 messages before it has their
    // acknowledgements: all arrive only when each is acknowledged.
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    Recorder r;
    MosquittoClient receiver(plainOptions(QStringLiteral("burst-receiver")));
    receiver.setHandlers(r.handlers());
    receiver.connectTo(broker.host(), broker.port());
    // The ids must differ, since a broker drops the older connection when a second one uses the
    // same client id.
    MosquittoClient sender(plainOptions(QStringLiteral("burst-sender")));
    sender.connectTo(broker.host(), broker.port());
    ASSERT_TRUE(waitUntil([&] { return receiver.isConnected() && sender.isConnected(); }, 5000));
    receiver.subscribe("burst", 1);
    // Publishing earlier could lose messages, because the subscription may not stand yet when they
    // reach the broker.
    ASSERT_TRUE(waitUntil([&] { return r.subscribed.size() == 1; }, 5000));

    const int count = 200;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(sender.publish("burst", QByteArray::number(i), 1));
    }
    // QoS 1 permits repeated delivery, hence at least 200 instead of exactly 200. The loop below
    // still demands value i at index i, so a repeat among the first 200 fails there.
    ASSERT_TRUE(waitUntil([&] { return r.messages.size() >= static_cast<std::size_t>(count); }, 10000))
        << r.messages.size();
    for (int i = 0; i < count; ++i) {
        const QByteArray &payload = r.messages[static_cast<std::size_t>(i)].payload;
        EXPECT_EQ(payload, QByteArray::number(i));
        // Unused capacity behind the bytes lets a parser that wants padding work in this buffer
        // without a copy.
        EXPECT_GE(payload.capacity() - payload.size(), MosquittoClient::Message::payloadSpare) << i;
    }
}

TEST_F(MosquittoClientTest, EndingAConnectionSaysGoodbyeToTheBroker)
{
    // The broker tells a DISCONNECT ("disconnected") from a connection that
    // just closed ("closed its connection").
    struct Case {
        const char *name;
        // Takes the owning pointer by reference so that a case can destroy the client, not just
        // call it.
        std::function<void(std::unique_ptr<MosquittoClient> &)> end;
    };
    const std::vector<Case> cases = {
        {"disconnect", [](std::unique_ptr<MosquittoClient> &c) { c->disconnect(); }},
        {"destroyed while connected", [](std::unique_ptr<MosquittoClient> &c) { c.reset(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MosquittoBroker broker;
        ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
        auto client = std::make_unique<MosquittoClient>(plainOptions(QStringLiteral("goodbye-client")));
        client->connectTo(broker.host(), broker.port());
        ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }, 5000));
        c.end(client);
        spin(300); // the broker reads the goodbye before it is stopped
        broker.stop();
        const QString log = broker.lastOutput();
        EXPECT_TRUE(log.contains(QStringLiteral("Client goodbye-client disconnected."))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("closed its connection"))) << log.toStdString();
    }
}

TEST_F(MosquittoClientTest, ReconnectsAfterABrokerRestartAndRenewsItsSubscriptions)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    Recorder r;
    auto options = plainOptions();
    options.autoReconnect = true;
    options.reconnectDelay = Millis(100);
    // The cap of 400 ms lies below the 600 ms outage, so a reconnect attempt falls into the time
    // without a broker.
    options.maxReconnectDelay = Millis(400);
    MosquittoClient client(options);
    client.setHandlers(r.handlers());
    client.connectTo(broker.host(), broker.port());
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 5000));
    client.subscribe("t/1", 1);
    ASSERT_TRUE(waitUntil([&] { return r.subscribed.size() == 1; }, 5000));

    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return r.has("disconnected:socket"); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return r.has("reconnecting"); }, 5000));
    // Down for a while: reconnects fail and are retried without telling the
    // owner that the connect failed.
    spin(600);
    EXPECT_FALSE(r.has("failed:socket"));
    // The client is not given an address again; it finds the broker because that keeps its port
    // over a restart.
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    ASSERT_TRUE(waitUntil([&] { return r.has("reconnected"); }, 8000));
    // subscribe was called once, so the second entry comes from the client's own renewal. The
    // publish waits for it, or the message could reach the broker before its subscriber is back.
    ASSERT_TRUE(waitUntil([&] { return r.subscribed.size() == 2; }, 5000));
    client.publish("t/1", "again", 1);
    ASSERT_TRUE(waitUntil([&] { return r.messages.size() == 1; }, 5000));
    EXPECT_EQ(r.messages[0].payload, "again");
}

TEST_F(MosquittoClientTest, ARefusedPortFailsAfterEveryAttemptWithTheSystemsCode)
{
    const int port = freeLoopbackPort();
    Recorder r;
    MosquittoClient client(plainOptions());
    client.setHandlers(r.handlers());
    client.connectTo("127.0.0.1", port);
    ASSERT_TRUE(waitUntil([&] { return !r.events.empty(); }, 5000));
    // However many attempts were made, the owner gets a single report, hence the comparison with
    // the complete list.
    EXPECT_EQ(r.events, std::vector<std::string>{"failed:socket"});
    EXPECT_EQ(r.failure.osCode, ECONNREFUSED);
    EXPECT_FALSE(client.isConnecting());
}

TEST_F(MosquittoClientTest, ABrokersRefusalEndsTheConnectAtOnceWithItsCode)
{
    for (int code : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(code);
        FakeMqttBroker fake;
        ASSERT_TRUE(fake.listen());
        fake.connackCode = code;
        Recorder r;
        auto options = plainOptions();
        options.username = "user";
        options.password = "secret";
        MosquittoClient client(options);
        client.setHandlers(r.handlers());
        client.connectTo("127.0.0.1", fake.port());
        ASSERT_TRUE(waitUntil([&] { return !r.events.empty(); }, 5000));
        EXPECT_EQ(r.events, std::vector<std::string>{"failed:refused"});
        EXPECT_EQ(r.failure.connackCode, code);
        EXPECT_EQ(client.lastConnackCode(), code);
        // A single CONNECT shows that a refusal is not retried, unlike silence, for which the next
        // test counts three.
        ASSERT_EQ(fake.connects().size(), 1u);
        const auto &c = fake.connects()[0];
        EXPECT_EQ(c.protocolName, "MQTT");
        EXPECT_EQ(c.protocolLevel, 4);
        EXPECT_TRUE(c.cleanSession);
        EXPECT_FALSE(c.willFlag);
        EXPECT_EQ(c.keepAlive, 10);
        EXPECT_EQ(c.username, std::optional<QString>("user"));
        EXPECT_EQ(c.password, std::optional<QByteArray>("secret"));
    }
}

TEST_F(MosquittoClientTest, ASilentBrokerTimesOutEveryAttempt)
{
    FakeMqttBroker fake;
    ASSERT_TRUE(fake.listen());
    // Without a code the fake takes the CONNECT but sends no CONNACK, so the attempt timeout has
    // to end the wait.
    fake.connackCode.reset();
    Recorder r;
    auto options = plainOptions();
    // Three attempts of 150 ms take about 450 ms plus any pauses. With the 2000 ms from
    // plainOptions they would need 6000 ms and outlast the wait of 5000 ms below.
    options.attemptTimeout = Millis(150);
    MosquittoClient client(options);
    client.setHandlers(r.handlers());
    client.connectTo("127.0.0.1", fake.port());
    ASSERT_TRUE(waitUntil([&] { return !r.events.empty(); }, 5000));
    EXPECT_EQ(r.events, std::vector<std::string>{"failed:timeout"});
    EXPECT_EQ(fake.connects().size(), 3u);
}

TEST_F(MosquittoClientTest, RejectedSubscriptionAndBrokerClosingAreReported)
{
    FakeMqttBroker fake;
    ASSERT_TRUE(fake.listen());
    // 0x80 is the failure code of a SUBACK. It rejects this topic alone: the connection stays up
    // and "good" is granted.
    fake.subackCodes["bad"] = 0x80;
    Recorder r;
    MosquittoClient client(plainOptions());
    client.setHandlers(r.handlers());
    client.connectTo("127.0.0.1", fake.port());
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 5000));
    client.subscribe("good", 1);
    client.subscribe("bad", 1);
    ASSERT_TRUE(waitUntil([&] { return r.subscribed.size() == 2; }, 5000));
    EXPECT_EQ(r.subscribed[0], std::make_pair(QStringLiteral("good"), true));
    EXPECT_EQ(r.subscribed[1], std::make_pair(QStringLiteral("bad"), false));

    fake.closeAll();
    ASSERT_TRUE(waitUntil([&] { return r.has("disconnected:socket"); }, 5000));
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(r.has("reconnecting"));
}

TEST_F(MosquittoClientTest, GivesUpWhenPingsStayUnanswered)
{
    FakeMqttBroker fake;
    ASSERT_TRUE(fake.listen());
    fake.answerPings = false;
    Recorder r;
    auto options = plainOptions();
    options.keepAliveSeconds = 5; // libmosquitto's smallest
    MosquittoClient client(options);
    client.setHandlers(r.handlers());
    client.connectTo("127.0.0.1", fake.port());
    ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }, 5000)) << ::testing::PrintToString(r.events) << fake.connects().size() << mosquittoFailureKindName(client.lastFailure().kind).toStdString();
    // A ping goes out after about 5 s without traffic and its answer is awaited for another 5 s,
    // so the loss shows after roughly 10 s. The 10 s keep-alive of plainOptions would need about
    // 20 s and overrun these 14 s.
    ASSERT_TRUE(waitUntil([&] { return !client.isConnected(); }, 14000));
    EXPECT_TRUE(r.has("disconnected:keepAlive"));
}

TEST_F(MosquittoClientTest, AHandlerMayDestroyTheClient)
{
    MosquittoBroker broker;
    ASSERT_TRUE(broker.start());
    auto client = std::make_unique<MosquittoClient>(plainOptions());
    MosquittoClient::Handlers h;
    // Publishes without waiting for the grant: the broker handles one connection's packets in
    // order, so the subscription comes first. The second message is still due when the first one
    // destroys the client.
    h.connected = [&](bool) { client->subscribe("x", 1), client->publish("x", "1", 1), client->publish("x", "2", 1); };
    int received = 0;
    h.message = [&](const MosquittoClient::Message &) {
        ++received;
        // Destroys the client inside its own callback, so after a handler returns the client must
        // not touch its members before it knows that it still exists.
        client.reset();
    };
    client->setHandlers(h);
    client->connectTo(broker.host(), broker.port());
    ASSERT_TRUE(waitUntil([&] { return !client; }, 5000));
    // Gives a late callback for the second message time to show up; received would then be 2.
    spin(100);
    EXPECT_EQ(received, 1);
}

TEST_F(MosquittoClientTest, TlsChecksTheChainAndTheHostNameNotTheAddress)
{
    const auto &certs = TestCertificates::get();
    MosquittoBroker broker(MosquittoBroker::Mode::tls);
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();

    struct Case {
        const char *name;
        QString host;
        QString ca;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"trusted CA, host name in the certificate", "localhost", certs.caFile, true},
        {"certificate of another CA", "localhost", certs.otherCaFile, false},
        {"address instead of the certificate's name", "127.0.0.1", certs.caFile, false},
        {"system trust store does not know the test CA", "localhost", QString(), false},
        {"nobody listens there", "127.0.0.2", certs.caFile, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto options = plainOptions();
        options.tls = true;
        options.caFile = c.ca;
        Recorder r;
        MosquittoClient client(options);
        client.setHandlers(r.handlers());
        client.connectTo(c.host, broker.port());
        ASSERT_TRUE(waitUntil([&] { return !r.events.empty(); }, 8000));
        if (c.ok) {
            EXPECT_EQ(r.events, std::vector<std::string>{"connected"});
            client.subscribe("s", 1);
            client.publish("s", "tls", 1);
            ASSERT_TRUE(waitUntil([&] { return r.messages.size() == 1; }, 5000));
        } else if (c.host == "127.0.0.2") {
            EXPECT_EQ(r.events, std::vector<std::string>{"failed:socket"});
            EXPECT_EQ(r.failure.osCode, ECONNREFUSED);
        } else {
            EXPECT_EQ(r.events, std::vector<std::string>{"failed:tls"});
        }
    }
}
