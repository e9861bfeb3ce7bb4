/*
 * Turns client configurations into transports and checks what comes out. localConfig and
 * cloudConfig build the input; some tests read the mapped settings from detail::mqttSettingsFor,
 * others look at the object createTransport returns. Creating and starting are separate steps: a
 * bad port or an incomplete cloud setup still yields a transport, and the error appears as the
 * outcome of its start(). Where a real connection matters, a fake broker listens first, because
 * its port goes into the configuration.
 */
#include "core/errors.h"
#include "data/transport/http_transport.h"
#include "data/transport/mqtt_transport.h"
#include "data/transport/orvento_client_session.h"
#include "data/transport/transport_factory.h"
#include "support/fake_mqtt_broker.h"
#include "support/task_outcome.h"
#include "support/wait.h"

#include "../../core/config/test_deployment.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvento;

namespace {

// Mind the order of the ports: this helper takes the MQTT port first, while
// ZrkServerEndpoint::manual takes the HTTP port first.
ClientConfig localConfig(TransportMode mode, int mqttPort = 1883, int httpPort = 8080, int workstation = 7)
{
    return ClientConfig(ZrkServerEndpoint::manual(QStringLiteral("127.0.0.1"), httpPort, mqttPort), workstation,
                        QStringLiteral("inst0001"), mode);
}

ClientConfig cloudConfig(TransportMode mode)
{
    // Token and number together form the prefix "Tok3n-5" that the cloud tests expect in topics
    // and settings.
    const CloudConnection cloud(QStringLiteral("Tok3n"), 5);
    return ClientConfig(cloud.endpoint(), 7, QStringLiteral("inst0001"), mode, std::nullopt, cloud);
}

// Reports just whether the task ended within ms. Its outcome is dropped, so a task that ended with
// an error gives true as well; tests that care about the error call startTask themselves and keep
// the outcome.
template <typename T>
bool runUntilDone(Task<T> task, int ms)
{
    auto outcome = test::startTask(std::move(task));
    return test::waitUntil([&]() { return outcome->done; }, ms);
}

} // namespace

TEST(CreateTransportTest, CloudConnectionAlwaysGivesCloudMqtt)
{
    // Supplies the broker file the cloud settings are read from, so it has to exist before
    // createTransport runs and live as long as the test.
    test::TestDeployment deployment;
    // Both modes lead to the same result: with a cloud connection present, the requested mode http
    // is overruled.
    for (const auto mode : {TransportMode::http, TransportMode::mqtt}) {
        const auto transport = createTransport(cloudConfig(mode));
        EXPECT_EQ(transport->name(), "mqtt-cloud");
        auto *mqtt = dynamic_cast<MqttTransport *>(transport.get());
        ASSERT_NE(mqtt, nullptr);
        EXPECT_TRUE(mqtt->isCloud());
        EXPECT_TRUE(mqtt->replyTopic().startsWith(QStringLiteral("Tok3n-5/"))) << mqtt->replyTopic().toStdString();
    }
}

TEST(CreateTransportTest, CloudSettingsComeFromTheDeployment)
{
    test::TestDeployment deployment;
    // The mode is http on purpose, as it must not influence the cloud settings.
    const auto settings = detail::mqttSettingsFor(cloudConfig(TransportMode::http), MqttConfig::defaultConfig("x"));
    EXPECT_EQ(settings.host, "b1.example.test");
    // The first broker of the deployment became the host; the other two remain as fallbacks in
    // their given order.
    EXPECT_EQ(settings.fallbackHosts, (QStringList{"b2.example.test", "b3.example.test"}));
    EXPECT_EQ(settings.mqttPort, 8883);
    // A cloud connection has no HTTP port, so the field is 0 instead of an endpoint's value.
    EXPECT_EQ(settings.httpPort, 0);
    EXPECT_EQ(settings.workstationId, 7);
    EXPECT_EQ(settings.username, QStringLiteral("RUZOVEZEDOR"));
    EXPECT_EQ(settings.password, QStringLiteral("geheim-Passwort-123!"));
    EXPECT_EQ(settings.topicPrefix, QStringLiteral("Tok3n-5"));
}

TEST(CreateTransportTest, CloudWithoutDeploymentGivesATransportThatSaysWhy)
{
    // Each case breaks the setup in another way, and the start error has to name that cause. The
    // template lacks both brokers and password, yet the text must mention the broker.
    const struct {
        const char *why;
        std::optional<QByteArray> content; // none: no file
        const char *mentions;
    } cases[] = {
        {"no file", std::nullopt, "quarn_mqtt_config.json fehlt"},
        {"shipped template", R"({"brokers": [], "port": 8883, "username": "RUZOVEZEDOR", "password": ""})",
         "kein Broker"},
        {"no password", R"({"brokers": ["b1.example.test"], "password": ""})", "\"password\""},
    };
    for (const auto &c : cases) {
        // The case without a file also needs a deployment, for its path: "{}" is written first and
        // the file is then removed.
        test::TestDeployment deployment(c.content.value_or(QByteArray("{}")));
        if (!c.content) {
            QFile::remove(deployment.path());
        }
        std::unique_ptr<OrventoTransport> transport;
        // An incomplete setup must not throw out of the factory. The caller gets a transport with
        // the usual cloud name and learns the reason from start().
        ASSERT_NO_THROW(transport = createTransport(cloudConfig(TransportMode::mqtt))) << c.why;
        EXPECT_EQ(transport->name(), "mqtt-cloud") << c.why;
        auto outcome = test::startTask(transport->start());
        ASSERT_TRUE(test::waitUntil([&]() { return outcome->done; }, 2000)) << c.why;
        ASSERT_TRUE(outcome->error) << c.why;
        const QString text = outcome->errorMessage();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Cloud-Zugang nicht eingerichtet: "))) << c.why << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.mentions))) << c.why << ": " << text.toStdString();
        // The failed start leaves the state at disconnected, not at connecting.
        EXPECT_EQ(transport->state(), TransportState::disconnected) << c.why;
    }
}

TEST(CreateTransportTest, LocalSettingsComeFromTheEndpoint)
{
    // The two ports differ from the defaults and from each other, so swapped or ignored values
    // would show. A local configuration needs no cloud settings, hence nullopt.
    const auto settings = detail::mqttSettingsFor(localConfig(TransportMode::mqtt, 21883, 21880), std::nullopt);
    EXPECT_EQ(settings.host, "127.0.0.1");
    EXPECT_EQ(settings.mqttPort, 21883);
    EXPECT_EQ(settings.httpPort, 21880);
    EXPECT_EQ(settings.workstationId, 7);
    EXPECT_TRUE(settings.fallbackHosts.isEmpty());
    // The three are optionals, so this asks that none is set at all; one that held an empty string
    // would fail here.
    EXPECT_FALSE(settings.username || settings.password || settings.topicPrefix);
}

TEST(CreateTransportTest, ClientIdsDifferOnlyInTheirRandomPart)
{
    const auto config = localConfig(TransportMode::mqtt);
    const QString a = detail::mqttSettingsFor(config, std::nullopt).clientId;
    const QString b = detail::mqttSettingsFor(config, std::nullopt).clientId;
    const QString session = OrventoClientSession::id();
    // Workstation 7 appears padded to three digits as 007. Group 1 is the random part of eight hex
    // digits, group 2 is everything after it and has to equal the session id.
    static const QRegularExpression form(QStringLiteral("^orvento-desktop-007-inst0001-([0-9a-f]{8})-(.+)$"));
    const auto ma = form.match(a);
    const auto mb = form.match(b);
    ASSERT_TRUE(ma.hasMatch()) << a.toStdString();
    ASSERT_TRUE(mb.hasMatch()) << b.toStdString();
    // The same configuration asked twice gives two ids, so two transports of one session do not
    // share a client id.
    EXPECT_NE(ma.captured(1), mb.captured(1));
    EXPECT_EQ(ma.captured(2), session);
    EXPECT_EQ(mb.captured(2), session);
}

TEST(CreateTransportTest, LocalHttpGoesToTheEndpointsHttpPort)
{
    // Port 18080 and workstation 3 both differ from the helper's defaults, which shows that they
    // come from the configuration.
    const auto transport = createTransport(localConfig(TransportMode::http, 1883, 18080, 3));
    EXPECT_EQ(transport->name(), "http");
    auto *http = dynamic_cast<HttpTransport *>(transport.get());
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->baseUrl(), "http://127.0.0.1:18080/");
    EXPECT_EQ(http->workstationId(), 3);
    EXPECT_FALSE(http->isStarted()); // the factory starts nothing
}

TEST(CreateTransportTest, LocalMqttConnectsToTheEndpointsMqttPort)
{
    test::FakeMqttBroker broker;
    ASSERT_TRUE(broker.listen());
    const auto transport = createTransport(localConfig(TransportMode::mqtt, broker.port(), 18080));
    EXPECT_EQ(transport->name(), "mqtt");
    EXPECT_TRUE(broker.connects().empty()); // nothing happens before start
    ASSERT_TRUE(runUntilDone(transport->start(), 20000));
    // The end of start() is not taken as proof that the broker has recorded the connection, so the
    // test waits for that separately before it reads front().
    ASSERT_TRUE(test::waitUntil([&]() { return !broker.connects().empty(); }, 10000));
    const auto &connect = broker.connects().front();
    EXPECT_TRUE(connect.clientId.startsWith(QStringLiteral("orvento-desktop-007-inst0001-")));
    EXPECT_TRUE(connect.clientId.endsWith(OrventoClientSession::id()));
    // Local brokers are contacted without a user name; has_value() tells a missing one from an
    // empty one.
    EXPECT_FALSE(connect.username.has_value());
    ASSERT_TRUE(runUntilDone(transport->stop(), 10000));
}

// A port beyond 65535 wraps to a real port on connect: the broker below would
// be reached at its port + 65536 if the factory passed the value on.
TEST(CreateTransportTest, PortsOutsideTheRangeAreRefusedNotNarrowed)
{
    test::FakeMqttBroker broker;
    ASSERT_TRUE(broker.listen());
    struct Case {
        TransportMode mode;
        int mqttPort;
        int httpPort;
        int shown;
    };
    // With broker port 40000, for example, this is 105536, whose low 16 bits are 40000 again.
    const int wrapped = broker.port() + 65536;
    // The bad number sits in the port that the mode uses, while the other port is valid. shown is
    // the number the message must carry unchanged: -20030 stays -20030 and does not become 45506,
    // its value in 16 bits.
    const Case cases[] = {
        {TransportMode::mqtt, wrapped, 8080, wrapped}, {TransportMode::mqtt, 0, 8080, 0},
        {TransportMode::mqtt, -1, 8080, -1},           {TransportMode::http, 1883, 65536, 65536},
        {TransportMode::http, 1883, 0, 0},             {TransportMode::http, 1883, -20030, -20030},
    };
    for (const Case &c : cases) {
        // Creation succeeds even with a bad port; the refusal comes from start().
        const auto transport = createTransport(localConfig(c.mode, c.mqttPort, c.httpPort));
        auto outcome = test::startTask(transport->start());
        ASSERT_TRUE(test::waitUntil([&]() { return outcome->done; }, 5000)) << c.shown;
        ASSERT_TRUE(outcome->error) << c.shown;
        EXPECT_EQ(outcome->errorMessage(),
                  QStringLiteral("Ungültiger Port %1 (erlaubt: 1 bis 65535).").arg(c.shown))
            << c.shown;
        EXPECT_EQ(transport->state(), TransportState::disconnected);
        // stop() has to finish as well after a start that failed.
        ASSERT_TRUE(runUntilDone(transport->stop(), 5000));
    }
    EXPECT_TRUE(broker.connects().empty());
    // The edges of the range are ports like any other.
    for (const int port : {1, 65535}) {
        // These transports are created but not started, so nothing has to listen on ports 1 and
        // 65535.
        EXPECT_EQ(createTransport(localConfig(TransportMode::http, 1883, port))->name(), "http");
    }
}
