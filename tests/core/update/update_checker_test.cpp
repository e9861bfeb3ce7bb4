#include "core/update/update_checker.h"

#include "data/api/orvento_routes.h"
#include "data/transport/http_transport.h"
#include "data/transport/mqtt_transport.h"
#include "data/transport/orvento_client_session.h"
#include "support/fake_zrk_mqtt.h"
#include "support/fake_zrk_server.h"
#include "support/manual_scheduler.h"
#include "support/mosquitto_broker.h"
#include "support/task_outcome.h"
#include "support/unanswering_listener.h"
#include "support/virtual_limits.h"
#include "support/wait.h"

#include <gtest/gtest.h>

using namespace orvento;
using namespace orvento::test;

namespace {

const std::string sha(64, 'c');

Json description(Json object) { return Json::array({std::move(object)}); }

// A local check against the fake server over the HTTP transport, its time
// limits on a virtual clock.
class LocalCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        transport = std::make_unique<HttpTransport>(server.baseUrl(), 7);
    }

    std::shared_ptr<TaskOutcome<std::optional<UpdateInfo>>> check(std::int64_t current = 12)
    {
        UpdateChecker checker(current, *transport, settings, clock);
        auto outcome = runTask(checker.check(), 10000);
        EXPECT_TRUE(outcome->done);
        return outcome;
    }

    FakeZrkServer server{7};
    std::unique_ptr<HttpTransport> transport;
    UpdateCheckerSettings settings{Millis(1000), Millis(500)};
    ManualScheduler clock;
};

} // namespace

TEST_F(LocalCheck, AsksTheServersUpdateRouteWithTheRunningBuild)
{
    server.reply("GET", OrventoRoutes::update(),
                 FakeZrkReply::json(200, description({{"version", "13"},
                                                      {"sha256", sha},
                                                      {"sizeBytes", 4096},
                                                      {"url", server.baseUrl().toStdString() + "pakete/13.zip"}})));
    auto outcome = check();
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    EXPECT_EQ(*outcome->value, UpdateInfo("13", server.baseUrl() + "pakete/13.zip", QString::fromStdString(sha), 4096));

    const auto requests = server.requestsTo("GET", OrventoRoutes::update());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "zrk/update/orventoWindows");
    EXPECT_EQ(requests[0].parameter("currentVersion"), "12");
    EXPECT_EQ(requests[0].parameter("latest"), "true");
    // The route lies outside the interface prefix: no client identity.
    EXPECT_FALSE(requests[0].parameter("clientId"));
}

TEST_F(LocalCheck, WithoutAnAddressThePackageRouteOfTheOfferedBuildIsUsed)
{
    server.reply("GET", OrventoRoutes::update(),
                 FakeZrkReply::json(200, description({{"version", 13}, {"sha256", sha}, {"sizeBytes", 4096}})));
    auto outcome = check();
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    ASSERT_TRUE(outcome->value->has_value());
    const UpdateInfo &info = **outcome->value;
    EXPECT_EQ(info.url(), server.baseUrl() + "zrk/update/orventoWindows/13");
    EXPECT_EQ(info.sha256(), QString::fromStdString(sha));
    EXPECT_EQ(info.sizeBytes(), 4096);
    // ... which passes the validation against the connected server.
    EXPECT_EQ(validateUpdate(info, false, server.baseUrl()).toString(), server.baseUrl() + "zrk/update/orventoWindows/13");
}

TEST_F(LocalCheck, RepliesThatAreNoUsableDescriptionGiveNoUpdate)
{
    const Json newer = description({{"version", "13"}, {"sha256", sha}, {"sizeBytes", 4096}});
    FakeZrkReply moved = FakeZrkReply::json(302, newer);
    moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/umgeleitet")));
    struct Case {
        const char *what;
        FakeZrkReply reply;
    };
    const std::vector<Case> cases = {
        {"the running build", FakeZrkReply::json(200, description({{"version", "12"}}))},
        {"an object", FakeZrkReply::json(200, Json{{"version", "13"}})},
        {"an empty array", FakeZrkReply::json(200, Json::array())},
        {"no JSON", FakeZrkReply::text(200, "[{\"version\": \"13\"")},
        {"an empty body", FakeZrkReply::empty(200)},
        {"another success status", FakeZrkReply::json(201, newer)},
        {"no content", FakeZrkReply::empty(204)},
        {"not found", FakeZrkReply::json(404, Json{{"Message", "Kein Update"}})},
        {"a server error", FakeZrkReply::json(500, newer)},
        {"a redirection", moved},
    };
    for (const auto &c : cases) {
        server.reply("GET", OrventoRoutes::update(), c.reply);
        auto outcome = check();
        EXPECT_FALSE(outcome->error) << c.what << ": " << outcome->errorMessage().toStdString();
        ASSERT_TRUE(outcome->value) << c.what;
        EXPECT_FALSE(outcome->value->has_value()) << c.what;
    }
    EXPECT_EQ(server.countOf("GET", "umgeleitet"), 0);
}

TEST_F(LocalCheck, HttpFailuresReachTheCaller)
{
    struct Case {
        const char *what;
        FakeZrkReply reply;
        QString message;
        // The virtual time the failure comes after: none but the receive
        // limit's; the others end as soon as the server has done its part.
        Millis after;
        bool connectionLevel;
    };
    FakeZrkReply huge = FakeZrkReply::text(200, QByteArray(1024 * 1024 + 10, ' '));
    const std::vector<Case> cases = {
        {"closed without a reply", [] {
             FakeZrkReply r;
             r.closeWithoutReply = true;
             return r;
         }(),
         "Update-Prüfung: Verbindung vom Server geschlossen", Millis(0), true},
        {"no reply within the receive limit", FakeZrkReply::silence(),
         "Update-Prüfung: Zeitüberschreitung, keine Daten innerhalb von 500 ms", settings.receiveTimeout, true},
        {"a reply beyond 1 MiB", huge, "ApiException(0): HTTP-Fehler: Update-Prüfung: Antwort größer als 1 MiB",
         Millis(0), false},
    };
    for (const auto &c : cases) {
        server.reply("GET", OrventoRoutes::update(), c.reply);
        const int asked = server.countOf("GET", OrventoRoutes::update());
        UpdateChecker checker(12, *transport, settings, clock);
        auto outcome = startTask(checker.check());
        // The request is out and only the receive limit runs.
        const auto waitsForAnswer = [&] {
            return server.countOf("GET", OrventoRoutes::update()) == asked + 1 &&
                   clock.nextDueIn() == settings.receiveTimeout;
        };
        const auto took = virtualDuration(clock, outcome, c.after > Millis(0) ? std::function<bool()>(waitsForAnswer)
                                                                              : std::function<bool()>(neverWaiting),
                                          Millis(60000));
        ASSERT_TRUE(took) << c.what;
        EXPECT_EQ(took->count(), c.after.count()) << c.what;
        ASSERT_TRUE(outcome->failed()) << c.what;
        EXPECT_EQ(outcome->errorMessage(), c.message) << c.what;
        EXPECT_EQ(outcome->errorAs<TimeoutError>().has_value(), c.connectionLevel) << c.what;
        EXPECT_EQ(outcome->errorAs<ApiException>().has_value(), !c.connectionLevel) << c.what;
    }
}

TEST(UpdateCheckerConnectTest, AServerThatNeverAcceptsEndsAfterTheConnectLimit)
{
    UnansweringListener listener;
    ASSERT_TRUE(listener.listen());
    HttpTransport transport(QStringLiteral("http://127.0.0.1:%1/").arg(listener.port()), 7);
    ManualScheduler clock;
    UpdateChecker checker(12, transport, UpdateCheckerSettings{Millis(300), Millis(5000)}, clock);
    auto outcome = startTask(checker.check());
    // The connection is never accepted: the check waits on its connect limit alone.
    const auto took = virtualDuration(clock, outcome, [] { return true; }, Millis(60000));
    ASSERT_TRUE(took);
    EXPECT_EQ(took->count(), 300);
    ASSERT_TRUE(outcome->failed());
    EXPECT_TRUE(outcome->errorAs<TimeoutError>());
    EXPECT_EQ(outcome->errorMessage(), "Update-Prüfung: Zeitüberschreitung beim Verbindungsaufbau (300 ms)");
}

TEST(UpdateCheckerConnectTest, ACheckerDroppedDuringItsCheckEndsItWithoutTouchingItself)
{
    FakeZrkServer server(7);
    ASSERT_TRUE(server.listen());
    server.reply("GET", OrventoRoutes::update(), FakeZrkReply::silence());
    HttpTransport transport(server.baseUrl(), 7);
    auto checker = std::make_unique<UpdateChecker>(12, transport);
    auto outcome = startTask(checker->check());
    ASSERT_TRUE(waitUntil([&] { return server.countOf("GET", OrventoRoutes::update()) == 1; }));
    checker.reset();
    // Resumed in a later step of the event loop, not inside the destructor.
    EXPECT_FALSE(outcome->done);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }, 3000));
    EXPECT_EQ(outcome->errorMessage(), "Update-Prüfung: beendet");
}

TEST(UpdateCheckerConnectTest, ALocalMqttConnectionAsksOverHttpWithoutTheBroker)
{
    FakeZrkServer server(7);
    ASSERT_TRUE(server.listen());
    server.reply("GET", OrventoRoutes::update(), FakeZrkReply::json(200, description({{"version", "20"}})));
    MqttTransportSettings settings;
    settings.clientId = QStringLiteral("orvento-desktop-007-x");
    settings.host = QStringLiteral("127.0.0.1");
    settings.mqttPort = 1;
    settings.httpPort = server.httpPort();
    settings.workstationId = 7;
    MqttTransport transport(settings);
    ASSERT_EQ(transport.name(), "mqtt");
    UpdateChecker checker(19, transport);
    auto outcome = runTask(checker.check());
    ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
    ASSERT_TRUE(outcome->value->has_value());
    EXPECT_EQ((*outcome->value)->url(), server.baseUrl() + "zrk/update/orventoWindows/20");
    const auto requests = server.requestsTo("GET", OrventoRoutes::update());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].wire, "http");
    EXPECT_EQ(requests[0].parameter("currentVersion"), "19");
}

namespace {

MqttTransportSettings cloudSettings(int port)
{
    MqttTransportSettings s;
    s.clientId = QStringLiteral("orvento-desktop-007-inst-12345678-") + OrventoClientSession::id();
    s.host = QStringLiteral("localhost");
    s.mqttPort = port;
    s.workstationId = 7;
    s.username = QStringLiteral("RUZOVEZEDOR");
    s.password = QStringLiteral("geheim-passwort-1234");
    s.topicPrefix = QStringLiteral("TOKEN-5");
    s.caFile = TestCertificates::get().caFile;
    return s;
}

} // namespace

TEST(UpdateCheckerCloudTest, AsksThroughTheCloudBrokerAndKeepsOnlyAnHttpsAddress)
{
    if (!MosquittoBroker::available()) {
        GTEST_SKIP() << "mosquitto missing";
    }
    MosquittoBroker broker(MosquittoBroker::Mode::tls);
    ASSERT_TRUE(broker.start()) << broker.lastOutput().toStdString();
    FakeZrkServer server(7);
    FakeZrkMqtt mqtt(server, "TOKEN-5");
    ASSERT_TRUE(mqtt.connect("localhost", broker.port(), true));
    MqttTransport transport(cloudSettings(broker.port()));
    ASSERT_EQ(transport.name(), "mqtt-cloud");
    auto started = runTask(transport.start(), 10000);
    ASSERT_TRUE(started->done && !started->error) << started->errorMessage().toStdString();

    const std::string address = "https://pakete.example.test/packages/orvento/windows/v1/13/package.zip";
    server.reply("GET", OrventoRoutes::update(),
                 FakeZrkReply::json(200, description({{"version", "13"},
                                                      {"sha256", sha},
                                                      {"sizeBytes", 4096},
                                                      {"cloudDownloadUrl", address},
                                                      {"url", "http://127.0.0.1/x"}})));
    {
        UpdateChecker checker(12, transport);
        auto outcome = runTask(checker.check(), 10000);
        ASSERT_TRUE(outcome->done);
        ASSERT_FALSE(outcome->error) << outcome->errorMessage().toStdString();
        EXPECT_EQ(*outcome->value, UpdateInfo("13", QString::fromStdString(address), QString::fromStdString(sha), 4096));
    }
    const auto requests = server.requestsTo("GET", OrventoRoutes::update());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].wire, "mqtt");
    // On MQTT the parameters keep their JSON types: the build as text.
    EXPECT_EQ(requests[0].parameters["currentVersion"], Json("12"));
    EXPECT_EQ(requests[0].parameters["latest"], Json(true));

    struct Case {
        const char *what;
        FakeZrkReply reply;
        std::optional<UpdateInfo> expected;
    };
    const std::vector<Case> cases = {
        {"an http address is dropped",
         FakeZrkReply::json(200, description({{"version", "13"}, {"cloudDownloadUrl", "http://pakete.example.test/p.zip"}})),
         UpdateInfo("13", std::nullopt, std::nullopt, std::nullopt)},
        {"no fallback address in the cloud", FakeZrkReply::json(200, description({{"version", "13"}})),
         UpdateInfo("13", std::nullopt, std::nullopt, std::nullopt)},
        {"another success status counts", FakeZrkReply::json(204, description({{"version", "14"}})),
         UpdateInfo("14", std::nullopt, std::nullopt, std::nullopt)},
        {"a failing status is no update", FakeZrkReply::json(404, description({{"version", "13"}})), std::nullopt},
        {"the running build", FakeZrkReply::json(200, description({{"version", "12"}})), std::nullopt},
    };
    for (const auto &c : cases) {
        server.reply("GET", OrventoRoutes::update(), c.reply);
        UpdateChecker checker(12, transport);
        auto outcome = runTask(checker.check(), 10000);
        ASSERT_TRUE(outcome->done) << c.what;
        ASSERT_FALSE(outcome->error) << c.what << ": " << outcome->errorMessage().toStdString();
        EXPECT_EQ(*outcome->value, c.expected) << c.what;
    }

    // A failure of the transport reaches the caller.
    auto stopped = runTask(transport.stop(), 10000);
    ASSERT_TRUE(stopped->done);
    UpdateChecker checker(12, transport);
    auto failed = runTask(checker.check(), 10000);
    ASSERT_TRUE(failed->failed());
    EXPECT_TRUE(failed->errorAs<TimeoutError>()) << failed->errorMessage().toStdString();
}
