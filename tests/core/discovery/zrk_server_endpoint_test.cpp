/*
 * Checks how a server endpoint is written to JSON, read back and made by hand from a host. Reading
 * is lenient with texts, which turn into strings or defaults, but strict with ports and the
 * candidate list, where a wrong kind throws. Endpoints made by hand share the default ports with
 * those read from incomplete JSON.
 */
#include "core/discovery/zrk_discovery.h"
#include "core/errors.h"

#include <gtest/gtest.h>

using namespace orvento;

namespace {

ZrkServerEndpoint sample()
{
    // The constructor takes the MQTT port before the HTTP port, the reverse of manual().
    return ZrkServerEndpoint(QStringLiteral("id-1"), QStringLiteral("Kasse 1"), QStringLiteral("kasse1"),
                             QStringLiteral("10.0.0.5"), {QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.6")},
                             QStringLiteral("C:\\Kasse"), 1883, 8080, QStringLiteral("orvento-v1"), false);
}

} // namespace

TEST(ZrkServerEndpointTest, JsonHasKeysInOrderAndRoundTrips)
{
    const Json json = sample().toJson();
    std::vector<std::string> keys;
    for (const auto &[k, v] : json.items()) {
        keys.push_back(k);
    }
    // The order counts as well as the names: a Json type that sorted its keys would put "api"
    // first and fail here.
    EXPECT_EQ(keys, (std::vector<std::string>{"instanceId", "displayName", "hostName", "host", "hostCandidates",
                                               "installationPath", "mqttPort", "httpPort", "api", "manual"}));
    const auto back = ZrkServerEndpoint::fromJson(json);
    EXPECT_EQ(back.instanceId(), "id-1");
    EXPECT_EQ(back.displayName(), "Kasse 1");
    EXPECT_EQ(back.hostName(), QStringLiteral("kasse1"));
    EXPECT_EQ(back.host(), "10.0.0.5");
    EXPECT_EQ(back.hostCandidates(), (QStringList{"10.0.0.5", "10.0.0.6"}));
    EXPECT_EQ(back.installationPath(), QStringLiteral("C:\\Kasse"));
    EXPECT_EQ(back.mqttPort(), 1883);
    EXPECT_EQ(back.httpPort(), 8080);
    EXPECT_EQ(back.api(), QStringLiteral("orvento-v1"));
    EXPECT_FALSE(back.isManual());
}

TEST(ZrkServerEndpointTest, MissingOptionalValuesAreWrittenAsNull)
{
    const Json json = ZrkServerEndpoint::manual(QStringLiteral("kasse")).toJson();
    EXPECT_TRUE(json["hostName"].is_null());
    EXPECT_TRUE(json["installationPath"].is_null());
    EXPECT_TRUE(json["api"].is_null());
    EXPECT_EQ(json["manual"], true);
}

TEST(ZrkServerEndpointTest, FromJsonDefaultsAndLenientTexts)
{
    // Numbers become their text, so 42 gives "42", and a null host counts as missing and gives an
    // empty string. Absent ports fall back to 20040 and 20030.
    const auto e = ZrkServerEndpoint::fromJson(
        Json::parse(R"({"instanceId": 42, "host": null, "manual": "true", "hostCandidates": [1, "a"]})"));
    EXPECT_EQ(e.instanceId(), "42");
    EXPECT_EQ(e.displayName(), "");
    EXPECT_EQ(e.host(), "");
    EXPECT_FALSE(e.hostName().has_value());
    EXPECT_FALSE(e.api().has_value());
    EXPECT_EQ(e.mqttPort(), 20040);
    EXPECT_EQ(e.httpPort(), 20030);
    EXPECT_FALSE(e.isManual()); // only the boolean true counts
    EXPECT_EQ(e.hostCandidates(), (QStringList{"1", "a"}));

    const auto ports = ZrkServerEndpoint::fromJson(Json::parse(R"({"mqttPort": 1883.9, "httpPort": null})"));
    // The fraction is cut off, not rounded: 1883.9 gives 1883, where rounding would give 1884.
    EXPECT_EQ(ports.mqttPort(), 1883);
    EXPECT_EQ(ports.httpPort(), 20030);
    EXPECT_TRUE(ports.hostCandidates().isEmpty());
}

TEST(ZrkServerEndpointTest, WrongKindsAreTypeErrors)
{
    for (const char *text : {R"({"hostCandidates": "10.0.0.1"})", R"({"hostCandidates": {}})",
                             R"({"mqttPort": "1883"})", R"({"httpPort": true})", R"({"httpPort": [1]})"}) {
        // Null or a missing key would give a default, but a value of the wrong kind throws, even
        // "1883", which could be read as a number.
        EXPECT_THROW(ZrkServerEndpoint::fromJson(Json::parse(text)), TypeError) << text;
    }
}

TEST(ZrkServerEndpointTest, ManualEndpoint)
{
    const auto e = ZrkServerEndpoint::manual(QStringLiteral("192.168.1.20"));
    EXPECT_EQ(e.instanceId(), "manual:192.168.1.20:20040");
    EXPECT_EQ(e.displayName(), "192.168.1.20");
    EXPECT_EQ(e.host(), "192.168.1.20");
    EXPECT_EQ(e.hostCandidates(), QStringList{"192.168.1.20"});
    EXPECT_EQ(e.mqttPort(), 20040);
    EXPECT_EQ(e.httpPort(), 20030);
    EXPECT_TRUE(e.isManual());
    EXPECT_FALSE(e.hostName().has_value());

    // The HTTP port comes first here, then the MQTT port. The id is built from the MQTT port,
    // hence "manual:kasse:1883".
    const auto custom = ZrkServerEndpoint::manual(QStringLiteral("kasse"), 8080, 1883);
    EXPECT_EQ(custom.instanceId(), "manual:kasse:1883");
    EXPECT_EQ(custom.portDisplay(), QStringLiteral("MQTT 1883 · HTTP 8080"));
}
