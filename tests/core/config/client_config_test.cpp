/*
 * Checks how a client configuration is built, written as JSON and read back. The cloud token
 * travels beside the JSON as a separate argument of fromJson(), because toJson() leaves it out.
 * Stored data that cannot be used ends in an empty optional, a FormatError or a TypeError. The
 * edge case table treats the first two alike, while a value of the wrong kind has to be a
 * TypeError with an exact message.
 */
#include "core/config/client_config.h"
#include "core/errors.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvento;

namespace {

// Builds a configuration without a cloud connection; the 8080 given here comes back in the URL
// that httpBaseUrl() returns.
ClientConfig local(int workstation = 7, TransportMode mode = TransportMode::mqtt)
{
    return ClientConfig(ZrkServerEndpoint::manual(QStringLiteral("10.0.0.9"), 8080, 1883), workstation,
                        QStringLiteral("ab12cd34"), mode);
}

Json stored(const char *text) { return Json::parse(text); }

} // namespace

TEST(ClientConfigTest, HttpBaseUrl)
{
    EXPECT_EQ(local().httpBaseUrl(), "http://10.0.0.9:8080/");
    // Transport mode http and a host in the endpoint do not help: the cloud connection alone makes
    // httpBaseUrl() throw.
    const ClientConfig cloud(ZrkServerEndpoint::manual(QStringLiteral("x")), 1, QStringLiteral("id"),
                             TransportMode::http, std::nullopt, CloudConnection(QStringLiteral("tok")));
    try {
        (void)cloud.httpBaseUrl();
        FAIL() << "cloud has no local HTTP";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cloud verwendet kein lokales HTTP."));
    }
}

TEST(ClientConfigTest, MqttClientIdIsNewOnEveryRead)
{
    const auto config = local(7);
    const QString a = config.mqttClientId();
    const QString b = config.mqttClientId();
    // The workstation number is padded to three digits, so 7 gives 007. The instance id follows,
    // then eight hex digits that are new on each read.
    static const QRegularExpression form(QStringLiteral("^orvento-desktop-007-ab12cd34-[0-9a-f]{8}$"));
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a.right(8), b.right(8));
    EXPECT_TRUE(local(123).mqttClientId().startsWith("orvento-desktop-123-"));
    EXPECT_TRUE(local(0).mqttClientId().startsWith("orvento-desktop-000-"));
}

TEST(ClientConfigTest, JsonFormAndCopyWith)
{
    // The last argument is in microseconds: 120000 is written as ".120". Three digits are enough
    // when the rest is zero, while 123456 further down needs all six.
    const auto saved = DateTime::local(2024, 3, 15, 12, 30, 5, 120000);
    const auto config = local(7, TransportMode::http).copyWith(saved);
    EXPECT_EQ(config.transportMode(), TransportMode::http);
    const Json json = config.toJson();
    std::vector<std::string> keys;
    for (const auto &[k, v] : json.items()) {
        keys.push_back(k);
    }
    // The order of the keys is compared too, so the JSON object has to keep them as inserted;
    // sorted by name, "clientInstanceId" would come first. A local configuration has no "cloud"
    // key.
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoint", "workstationId", "clientInstanceId", "transportMode",
                                               "savedAt"}));
    EXPECT_EQ(json["savedAt"], "2024-03-15T12:30:05.120");
    EXPECT_EQ(json["transportMode"], "http");
    EXPECT_EQ(json["endpoint"]["host"], "10.0.0.9");
    EXPECT_TRUE(local().toJson()["savedAt"].is_null());
    EXPECT_EQ(formatSavedAt(DateTime::local(2024, 1, 2, 3, 4, 5, 123456)), "2024-01-02T03:04:05.123456");

    // An empty first argument means "keep": the mode changes and the saved time stays.
    const auto mqtt = config.copyWith(std::nullopt, TransportMode::mqtt);
    EXPECT_EQ(mqtt.transportMode(), TransportMode::mqtt);
    EXPECT_EQ(mqtt.savedAt(), saved);

    const ClientConfig cloud(CloudConnection(QStringLiteral("Tok3n")).endpoint(), 2, QStringLiteral("id"),
                             TransportMode::mqtt, std::nullopt, CloudConnection(QStringLiteral("Tok3n"), 4));
    const Json cj = cloud.toJson();
    EXPECT_EQ(cj["cloud"], Json::parse(R"({"profileId": 4})"));
    // Searches the whole text, so the token may not turn up under any other key either.
    EXPECT_EQ(cj.dump().find("Tok3n"), std::string::npos);
    // A connection made without a profile id gives null, which stays distinct from profile 0.
    EXPECT_TRUE(ClientConfig(cloud.endpoint(), 2, "id", TransportMode::mqtt, std::nullopt,
                             CloudConnection(QStringLiteral("t")))
                    .toJson()["cloud"]["profileId"]
                    .is_null());
}

TEST(ClientConfigTest, FromJsonRoundTrip)
{
    // 999 is the highest workstation number that is accepted, and the 4000 microseconds must
    // survive the way through the text as 4 milliseconds.
    const ClientConfig cloud(ZrkServerEndpoint::manual(QStringLiteral("h")), 999, QStringLiteral("id"),
                             TransportMode::http, DateTime::local(2024, 3, 15, 1, 2, 3, 4000),
                             CloudConnection(QStringLiteral("tok"), 12));
    // The token has to be handed in again, since the JSON does not carry it.
    const auto back = ClientConfig::fromJson(cloud.toJson(), QStringLiteral("tok"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->workstationId(), 999);
    EXPECT_EQ(back->clientInstanceId(), "id");
    EXPECT_EQ(back->transportMode(), TransportMode::http);
    EXPECT_EQ(back->savedAt(), DateTime::local(2024, 3, 15, 1, 2, 3, 4000));
    ASSERT_TRUE(back->cloud());
    EXPECT_EQ(back->cloud()->token(), "tok");
    EXPECT_EQ(back->cloud()->profileId(), 12);
    EXPECT_EQ(back->endpoint().instanceId(), "manual:h:20040");
}

TEST(ClientConfigTest, FromJsonEdgeCases)
{
    const char *endpoint = R"("endpoint": {"host": "h"})";
    // Puts more members behind the endpoint. The added text must be empty or begin with a comma:
    // an empty one gives {"endpoint": {"host": "h"}}.
    auto text = [&](const std::string &rest) {
        std::string out = "{";
        out += endpoint;
        out += rest;
        out += "}";
        return out;
    };

    struct Case {
        const char *why;
        std::string json;
        std::optional<QString> token;
        std::optional<int> workstation; // none: no configuration
    };
    // Workstation numbers run from 0 to 999 and fractions are cut, so 12.7 loads as 12. 1e300 fits
    // no integer type and must be refused before it is converted. A "cloud" value other than null
    // needs an object and a valid token; null means a local configuration.
    const Case cases[] = {
        {"workstation 0", text(R"(, "workstationId": 0)"), std::nullopt, 0},
        {"workstation 999", text(R"(, "workstationId": 999)"), std::nullopt, 999},
        {"workstation 12.7", text(R"(, "workstationId": 12.7)"), std::nullopt, 12},
        {"workstation 1000", text(R"(, "workstationId": 1000)"), std::nullopt, std::nullopt},
        {"workstation -1", text(R"(, "workstationId": -1)"), std::nullopt, std::nullopt},
        {"workstation huge", text(R"(, "workstationId": 1e300)"), std::nullopt, std::nullopt},
        {"workstation missing", text(""), std::nullopt, std::nullopt},
        {"workstation null", text(R"(, "workstationId": null)"), std::nullopt, std::nullopt},
        {"endpoint missing", R"({"workstationId": 1})", std::nullopt, std::nullopt},
        {"endpoint a list", R"({"endpoint": [], "workstationId": 1})", std::nullopt, std::nullopt},
        {"cloud not an object", text(R"(, "workstationId": 1, "cloud": true)"), QStringLiteral("tok"), std::nullopt},
        {"cloud without token", text(R"(, "workstationId": 1, "cloud": {})"), std::nullopt, std::nullopt},
        {"cloud with broken token", text(R"(, "workstationId": 1, "cloud": {})"), QStringLiteral("bad token"),
         std::nullopt},
        {"cloud with negative profile", text(R"(, "workstationId": 1, "cloud": {"profileId": -1})"),
         QStringLiteral("tok"), std::nullopt},
        {"cloud fine", text(R"(, "workstationId": 1, "cloud": {"profileId": 2.9})"), QStringLiteral("tok"), 1},
        {"cloud null is local", text(R"(, "workstationId": 1, "cloud": null)"), std::nullopt, 1},
    };
    for (const auto &c : cases) {
        // Made anew in each round, so a FormatError leaves it empty and counts the same as a
        // returned empty optional.
        std::optional<ClientConfig> config;
        try {
            config = ClientConfig::fromJson(Json::parse(c.json), c.token);
        } catch (const FormatError &) {
            // The store reads a format error as no configuration.
        }
        ASSERT_EQ(config.has_value(), c.workstation.has_value()) << c.why;
        if (config) {
            EXPECT_EQ(config->workstationId(), *c.workstation) << c.why;
        }
    }
    // The loop above accepts either kind of refusal; here the negative profile id must be an
    // exception.
    EXPECT_THROW(ClientConfig::fromJson(stored(R"({"endpoint": {}, "cloud": {"profileId": -1}, "workstationId": 1})"),
                                        QStringLiteral("tok")),
                 FormatError);
    // The profile id 2.9 is cut to 2, and the spaces around the token are trimmed.
    const auto profile = ClientConfig::fromJson(
        stored(R"({"endpoint": {}, "workstationId": 1, "cloud": {"profileId": 2.9}})"), QStringLiteral(" tok "));
    EXPECT_EQ(profile->cloud()->profileId(), 2);
    EXPECT_EQ(profile->cloud()->token(), "tok");
}

// A wrong kind of stored value fails with a message the error page shows to
// the kitchen as it is: the field in German words, no stored key names.
TEST(ClientConfigTest, FromJsonTypeErrors)
{
    // Each row pairs a stored text with its exact message. 1e12 is a number, but too large for a
    // port, and is reported as a TypeError as well.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"endpoint": {}, "workstationId": "7"})",
         "Gespeicherte Verbindung: Die Arbeitsstationsnummer ist keine Zahl."},
        {R"({"endpoint": {}, "workstationId": 1, "cloud": {"profileId": "2"}})",
         "Gespeicherte Verbindung: Die Profil-ID ist keine Zahl."},
        {R"({"endpoint": {"hostCandidates": "h"}, "workstationId": 1})",
         "Gespeicherter Server: Die Adressliste ist keine Liste."},
        {R"({"endpoint": {"mqttPort": "1883"}, "workstationId": 1})",
         "Gespeicherter Server: Der MQTT-Port ist keine Zahl."},
        {R"({"endpoint": {"httpPort": 1e12}, "workstationId": 1})", "Gespeicherter Server: Der HTTP-Port ist zu groß."},
    };
    for (const auto &[text, message] : cases) {
        try {
            // The token is passed for each row, so the cloud row cannot fail for want of one
            // before its profile id is looked at.
            ClientConfig::fromJson(stored(text), QStringLiteral("tok"));
            // Unlike FAIL(), this does not leave the function, so the remaining rows still run.
            ADD_FAILURE() << "no failure for " << text;
        } catch (const TypeError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(message)) << text;
        }
    }
}

TEST(ClientConfigTest, FromJsonDefaults)
{
    // The mode is compared with its exact letter case: "HTTP" is not known and falls back to mqtt,
    // just like a missing mode in the second text.
    const auto a = ClientConfig::fromJson(stored(R"({"endpoint": {}, "workstationId": 3, "transportMode": "HTTP"})"),
                                          std::nullopt);
    const auto b = ClientConfig::fromJson(stored(R"({"endpoint": {}, "workstationId": 3})"), std::nullopt);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->transportMode(), TransportMode::mqtt);
    EXPECT_EQ(b->transportMode(), TransportMode::mqtt);
    // A missing instance id is a new UUID on every load.
    EXPECT_EQ(a->clientInstanceId().size(), 36);
    EXPECT_NE(a->clientInstanceId(), b->clientInstanceId());
    EXPECT_FALSE(a->savedAt().has_value());
    EXPECT_FALSE(a->cloud().has_value());

    // Here odd values are tolerated: the number 42 becomes the text "42" as instance id, and an
    // unreadable saved time is dropped without failing the load.
    const auto c = ClientConfig::fromJson(
        stored(R"({"endpoint": {}, "workstationId": 3, "clientInstanceId": 42, "transportMode": "http", "savedAt": "kaputt"})"),
        std::nullopt);
    EXPECT_EQ(c->clientInstanceId(), "42");
    EXPECT_EQ(c->transportMode(), TransportMode::http);
    EXPECT_FALSE(c->savedAt().has_value());
}
