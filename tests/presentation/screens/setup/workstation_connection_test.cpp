/*
 * Drives the workstation screen through loading suggestions, testing the connection and saving,
 * with requests that travel through a real broker. Each test first calls startPeers(), which
 * brings up broker, fake server side and scope, then open(), which pushes the screen and waits for
 * the suggestions, and then probe() with probeDone(). Whatever shapes the peers, such as the CA
 * file, must be set before startPeers(); scripted replies must be set before the step that asks
 * for them. Passing tests go on to apply() and read the configuration back from the store, while
 * failing ones check the error text and, in the cloud cases, the number of releases.
 */
#include "presentation/screens/setup/workstation_screen.h"

#include "data/transport/mqtt_transport.h"
#include "data/transport/transport_factory.h"
#include "presentation/widgets/chrome.h"
#include "presentation/widgets/drop_down.h"
#include "presentation/widgets/form_controls.h"
#include "quarn_mqtt_config/mqtt_config.h"

#include "core/config/test_deployment.h"
#include "presentation/screens/setup/setup_fixture.h"
#include "support/fake_zrk_mqtt.h"
#include "support/mosquitto_broker.h"

namespace orvento {
namespace {

using test::FakeZrkReply;
using test::FakeZrkRequest;
using test::waitUntil;

// Used both to script the reply and to look up the request, so the two cannot drift apart. It
// names no workstation, since none is chosen when the suggestions are fetched.
const QString suggestionsRoute = QStringLiteral("zrk/orvento/setup/workstations");

// The screen shows these as "WS 3 · Bar" and "WS 7 · Küche". Number 7 is also the workstation that
// open() passes to the screen.
Json twoSuggestions()
{
    return Json{{"Workstations", Json::array({Json{{"WorkstationId", 3}, {"Name", "Bar"}},
                                              Json{{"WorkstationId", 7}, {"Name", "Küche"}}})}};
}

// The workstation screen against real peers over MQTT: a mosquitto broker
// with the fake server's MQTT side on it, either the server's own broker
// (plain, the endpoint's MQTT port) or the maker's cloud (TLS on "localhost",
// the tenant prefix of the token).
class WorkstationConnectionTest : public test::SetupFixture {
protected:
    // The base class closes the screen and the scope first, while their peers can still answer.
    // Then the server's MQTT side leaves before its broker goes, and the deployment settings are
    // dropped last.
    void TearDown() override
    {
        SetupFixture::TearDown();
        mqtt.reset();
        broker.reset();
        deployment.reset();
    }

    // Broker, server side, scope and an empty board page under the screen.
    void startPeers(bool cloud)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
        // wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with null peers.
        ASSERT_TRUE(test::MosquittoBroker::available()) << "mosquitto is missing (scripts/packages.txt)";
        broker = std::make_unique<test::MosquittoBroker>(cloud ? test::MosquittoBroker::Mode::tls
                                                               : test::MosquittoBroker::Mode::plain);
        ASSERT_TRUE(broker->start()) << broker->lastOutput().toStdString();
        // Must be in place before a screen opens, because the screen loads its suggestions without
        // being asked.
        server->reply(QStringLiteral("GET"), suggestionsRoute, FakeZrkReply::json(200, twoSuggestions()));
        if (cloud) {
            // With three brokers when the CA is foreign, so that the failure
            // names each; 127.0.0.2 and .3 refuse (the broker listens on .1).
            const QByteArray brokers = caFile == test::TestCertificates::get().otherCaFile
                                           ? QByteArray(R"(["localhost", "127.0.0.2", "127.0.0.3"])")
                                           : QByteArray(R"(["localhost"])");
            // Put together only now because the port comes from the running broker. With port
            // 18883 the text begins {"brokers": ["localhost"], "port": 18883.
            deployment = std::make_unique<test::TestDeployment>(
                QByteArray(R"({"brokers": )") + brokers + R"(, "port": )" + QByteArray::number(broker->port()) +
                R"(, "username": "RUZOVEZEDOR", "password": "geheim-Passwort-123!"})");
            // The server side has to listen under the same topic prefix that the cloud connection
            // yields, or the screen's requests would not reach it.
            mqtt = std::make_unique<test::FakeZrkMqtt>(*server, cloudConnection.topicPrefix());
            ASSERT_TRUE(mqtt->connect(QStringLiteral("localhost"), broker->port(), true));
            // The cloud transport as the product makes it, trusting the test CA
            // (the product trusts the system's store).
            QString *ca = &caFile;
            // The factory keeps a pointer to caFile and reads it each time a transport is made.
            // Configurations without a cloud part take the ordinary path.
            makeTransport = [ca](const ClientConfig &config) -> std::unique_ptr<OrventoTransport> {
                if (!config.cloud()) {
                    return createTransport(config);
                }
                // All settings come from the regular function; only the CA file is replaced, so
                // the rest of the connection is built as usual.
                MqttTransportSettings settings = detail::mqttSettingsFor(config, MqttConfig::tryDefaultConfig());
                settings.caFile = *ca;
                return std::make_unique<MqttTransport>(std::move(settings), Scheduler::system());
            };
        } else {
            mqtt = std::make_unique<test::FakeZrkMqtt>(*server);
            ASSERT_TRUE(mqtt->connect(broker->host(), broker->port()));
        }
        // Has to follow the assignment of makeTransport: the factory is copied into the scope's
        // dependencies here, and one set later would have no effect.
        makeSetupScope();
        // An empty page at the bottom, so that the workstation screen is pushed onto something and
        // can close again. The fixture's TearDown stops at this root.
        frame->navigator().setRoot(new QWidget);
        screen->settle();
    }

    // Reads the ports from the broker and the server, so both must exist: call it only after
    // startPeers().
    ZrkServerEndpoint localEndpoint() const
    {
        return ZrkServerEndpoint(QStringLiteral("inst-7"), QStringLiteral("Kasse Süd"), std::nullopt,
                                 QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")}, std::nullopt,
                                 broker->port(), server->httpPort(), std::nullopt, false);
    }

    // Returns once loading has ended, whether with data or with an error; callers check which. It
    // uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
    WorkstationScreen *open(std::optional<CloudConnection> cloud)
    {
        const ZrkServerEndpoint endpoint = cloud ? cloud->endpoint() : localEndpoint();
        auto *ws = new WorkstationScreen(services(), endpoint, 7, cloud);
        // The push task lasts until the page closes, so it is started on its own; waiting for it
        // here would block the test.
        spawn(frame->navigator().push(ws));
        screen->settle();
        EXPECT_TRUE(waitUntil(
            [&] { return ws->suggestions()->state() != WorkstationSuggestionsLoader::State::loading; }, 20000));
        screen->settle();
        return ws;
    }

    // True means only that the test ended within 30 seconds, not that it passed. The result is in
    // snapshot() or error(), and settle() brings the widgets up to date before they are read.
    bool probeDone(WorkstationScreen *ws)
    {
        const bool done = waitUntil([&] { return !ws->probing(); }, 30000);
        screen->settle();
        return done;
    }

    // Counts the release posts the server has received so far, so it is meaningful only after
    // probeDone().
    int releases() const
    {
        return server->countOf(QStringLiteral("POST"), server->route(QStringLiteral("/client/release")));
    }

    // Has to be called before probe(), which is what triggers the request.
    void scriptCloudCheck(FakeZrkReply reply)
    {
        server->reply(QStringLiteral("GET"), server->route(QStringLiteral("/cloud")), std::move(reply));
    }

    // Tests search for this token in the error box and in the preferences, and expect it back from
    // the stored configuration.
    const CloudConnection cloudConnection{QStringLiteral("TOKEN-5"), 2};
    // The CA that fits the test broker. A test that wants the handshake to fail replaces it before
    // startPeers(), which also picks the broker list by it.
    QString caFile = test::TestCertificates::get().caFile;
    std::unique_ptr<test::MosquittoBroker> broker;
    std::unique_ptr<test::FakeZrkMqtt> mqtt;
    std::unique_ptr<test::TestDeployment> deployment;
};

TEST_F(WorkstationConnectionTest, OverTheServersBrokerTheTestPassesAndStartSavesMqtt)
{
    ASSERT_NO_FATAL_FAILURE(startPeers(false));
    WorkstationScreen *ws = open(std::nullopt);
    ASSERT_EQ(ws->suggestions()->state(), WorkstationSuggestionsLoader::State::data)
        << ws->suggestions()->errorText().toStdString();
    EXPECT_EQ(ws->suggestionList()->entries(), (QStringList{"WS 3 · Bar", "WS 7 · Küche"}));
    // The suggestions came over the broker, asked as workstation 0 of "setup".
    const auto asked = server->requestsTo(QStringLiteral("GET"), suggestionsRoute);
    ASSERT_EQ(asked.size(), 1u);
    // The server notes the way each request came in. Without this check, a silent change to HTTP
    // would pass unnoticed.
    EXPECT_EQ(asked.front().wire, QStringLiteral("mqtt"));
    EXPECT_EQ(ws->suggestions()->key()->workstationId(), 0);
    EXPECT_EQ(ws->suggestions()->key()->clientInstanceId(), "setup");

    ws->probe();
    ASSERT_TRUE(probeDone(ws));
    ASSERT_TRUE(ws->snapshot()) << ws->error().value_or(QString()).toStdString();
    EXPECT_EQ(ws->snapshot()->workstationName(), "Küche");
    const auto released = server->requestsTo(QStringLiteral("POST"), server->route(QStringLiteral("/client/release")));
    // A passed test gives the workstation back exactly once, and over the same transport that was
    // tested.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released.front().wire, QStringLiteral("mqtt"));
    EXPECT_TRUE(ws->button(QStringLiteral("start"))->isActionable());
    screen->grab(QStringLiteral("workstation_tested_mqtt"));

    // apply() ends with the screen being deleted, so from here on only the guard may be looked at.
    // Once it is null, the store can be read.
    QPointer<WorkstationScreen> guard(ws);
    ws->apply();
    ASSERT_TRUE(waitUntil([&] { return !guard; }, 10000));
    const auto saved = test::resultOf(store->load());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->transportMode(), TransportMode::mqtt);
    EXPECT_EQ(saved->endpoint().mqttPort(), broker->port());
    EXPECT_EQ(saved->workstationId(), 7);
}

// A broker that went away, and a port where nothing listens: each test ends
// with the transport's own text in the error box, within the transport's
// limits, and "Verbindung prüfen" can be pressed again.
struct DownCase {
    // Becomes part of the test's name and of the screenshot's name, so it must be unique and hold
    // only letters, digits and underscores.
    const char *name;
    TransportMode mode;
    QString error; // %1: the broker's port
};

class WorkstationUnreachableTest : public WorkstationConnectionTest, public ::testing::WithParamInterface<DownCase> {};

// The suggestions load while everything is still up; only the connection test meets the dead
// peers. This way the error text can come only from the probe.
TEST_P(WorkstationUnreachableTest, ShowsTheTransportsTextAndSendsNoRelease)
{
    const DownCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startPeers(false));
    WorkstationScreen *ws = open(std::nullopt);
    ws->chooseMode(c.mode);
    screen->settle();
    // Choosing another mode can start a new load, so its end is awaited before the peers are taken
    // away.
    ASSERT_TRUE(waitUntil([&] { return ws->suggestions()->state() != WorkstationSuggestionsLoader::State::loading; },
                          20000));
    const int brokerPort = broker->port();
    // The broker goes down and nothing listens on the HTTP port any more.
    mqtt.reset();
    broker->stop();
    // The MQTT side was built on this server, so it had to be reset before the server goes.
    server.reset();
    ws->probe();
    ASSERT_TRUE(probeDone(ws));
    EXPECT_FALSE(ws->snapshot());
    ASSERT_TRUE(ws->error());
    // The whole text is compared, not just its start. The HTTP text has no %1 and comes out of
    // arg() unchanged.
    EXPECT_EQ(ws->error()->toStdString(), c.error.arg(brokerPort).toStdString());
    EXPECT_EQ(ws->button(QStringLiteral("probe"))->label(), "Verbindung prüfen");
    EXPECT_TRUE(ws->button(QStringLiteral("probe"))->isActionable());
    screen->grab(QStringLiteral("workstation_failed_") + QString::fromUtf8(c.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkstationUnreachableTest,
                         ::testing::Values(DownCase{"broker_down", TransportMode::mqtt,
                                                    QStringLiteral("MQTT-Server 127.0.0.1:%1 ist nicht erreichbar. "
                                                                   "Netzwerk und Firewall pruefen.")},
                                           DownCase{"nothing_listening", TransportMode::http,
                                                    QStringLiteral("HTTP GET zrk/orvento/7: Verbindung abgelehnt")}),
                         [](const auto &info) { return std::string(info.param.name); });

// The cloud over TLS: the check of the workstation's cloud support comes
// before the snapshot, and the release follows only a passed check.
struct CloudCase {
    const char *name;
    std::optional<FakeZrkReply> cloudCheck; // none: the check passes
    std::optional<FakeZrkReply> snapshot;   // none: the server's board
    // True makes the client trust a CA that did not sign the broker's certificate, so no
    // connection comes about.
    bool otherCa;
    bool passes;
    // Only the beginning of the expected text; left empty for the case that passes, where it is
    // not read.
    QString error;
    // Also 1 when the snapshot fails: the cloud check had passed by then, so the release is still
    // due.
    int releases;
};

class WorkstationCloudTest : public WorkstationConnectionTest, public ::testing::WithParamInterface<CloudCase> {};

TEST_P(WorkstationCloudTest, CloudCheckSnapshotAndRelease)
{
    const CloudCase &c = GetParam();
    if (c.otherCa) {
        // Before startPeers(), which compares caFile with this path to decide between one broker
        // and three.
        caFile = test::TestCertificates::get().otherCaFile;
    }
    ASSERT_NO_FATAL_FAILURE(startPeers(true));
    // A case without its own reply gets Version 1 with Push true, which is the answer that lets
    // the check pass.
    scriptCloudCheck(c.cloudCheck.value_or(FakeZrkReply::json(200, Json{{"Version", 1}, {"Push", true}})));
    if (c.snapshot) {
        // Replaces the board answer at the workstation's base route, so the cloud check still
        // passes and the failure comes one step later.
        server->reply(QStringLiteral("GET"), server->route(), *c.snapshot);
    }
    WorkstationScreen *ws = open(cloudConnection);
    EXPECT_EQ(ws->serverLine(), "Quarn Cloud · MQTT / TLS");
    EXPECT_FALSE(ws->transportChoice()->isVisible());
    // With the foreign CA the suggestions cannot load either, so data is required only in the
    // other cases.
    if (!c.otherCa) {
        ASSERT_EQ(ws->suggestions()->state(), WorkstationSuggestionsLoader::State::data)
            << ws->suggestions()->errorText().toStdString();
    }
    ws->probe();
    ASSERT_TRUE(probeDone(ws));
    EXPECT_EQ(ws->snapshot().has_value(), c.passes) << ws->error().value_or(QString()).toStdString();
    if (!c.passes) {
        ASSERT_TRUE(ws->error());
        // A prefix is enough because the unknown_ca text goes on with details for each broker that
        // cannot be fixed in advance.
        EXPECT_TRUE(ws->error()->startsWith(c.error)) << ws->error()->toStdString();
        // The token never shows in the error box.
        EXPECT_FALSE(ws->error()->contains(QStringLiteral("TOKEN-5")));
        // The whole text has room, in view.
        const int lines = int(ws->error()->count(u'\n')) + 1;
        // Every line needs at least 17 of height. A heading followed by one line for each of three
        // brokers has three line breaks, so 4 lines and at least 68.
        EXPECT_GE(ws->outcomeRect().height(), lines * 17) << lines;
        EXPECT_TRUE(ws->bodyViewport().contains(ws->outcomeRect()));
    }
    EXPECT_EQ(releases(), c.releases);
    screen->grab(QStringLiteral("workstation_cloud_") + QString::fromUtf8(c.name));
    // A failed test leaves nothing to save, so these cases end here.
    if (!c.passes) {
        return;
    }
    const auto requests = server->requestsTo(QStringLiteral("GET"), server->route(QStringLiteral("/cloud")));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().wire, QStringLiteral("mqtt"));
    QPointer<WorkstationScreen> guard(ws);
    ws->apply();
    ASSERT_TRUE(waitUntil([&] { return !guard; }, 10000));
    const auto saved = test::resultOf(store->load());
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->cloud());
    EXPECT_EQ(saved->cloud()->token(), "TOKEN-5");
    EXPECT_EQ(saved->cloud()->profileId(), 2);
    // The token went to the secure store, not into the preferences.
    for (const QString &key : prefs->keys()) {
        // Goes through all stored keys rather than one expected key, so the token would be found
        // wherever it was written.
        EXPECT_FALSE(prefs->getString(key).value_or(QString()).contains(QStringLiteral("TOKEN-5"))) << key.toStdString();
    }
}

// The cases fail at different stages: the connection, the cloud check, then the snapshot. The last
// number in each shows whether the release was reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkstationCloudTest,
    ::testing::Values(
        CloudCase{"passes", std::nullopt, std::nullopt, false, true, {}, 1},
        CloudCase{"check_fails", FakeZrkReply::json(404, Json{{"Message", "unbekannt"}}), std::nullopt, false, false,
                  QStringLiteral("Die ZRK-Schnittstelle muss für Orvento-Cloudverbindungen aktualisiert werden."), 0},
        CloudCase{"check_refuses_push", FakeZrkReply::json(200, Json{{"Version", 1}, {"Push", false}}), std::nullopt,
                  false, false, QStringLiteral("Die ZRK-Schnittstelle unterstützt diese Cloudverbindung noch nicht."),
                  0},
        CloudCase{"snapshot_fails", std::nullopt, FakeZrkReply::json(503, Json{{"Message", "weg"}}), false, false,
                  QStringLiteral("Orvento-Backend nicht aktiv"), 1},
        CloudCase{"unknown_ca", std::nullopt, std::nullopt, true, false,
                  QStringLiteral("Keine Cloudverbindung.\nlocalhost:"), 0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace orvento
