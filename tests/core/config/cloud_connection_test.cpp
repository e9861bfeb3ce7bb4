/*
 * Covers the rules for a cloud token and profile id and what a connection derives from them. The
 * first three tests need only the constructor arguments. The last two set up a TestDeployment
 * first, because endpoint() and mqtt() take the brokers from it.
 */
#include "core/config/cloud_connection.h"
#include "core/errors.h"
#include "test_deployment.h"

#include <gtest/gtest.h>

using namespace orvento;

TEST(CloudConnectionTest, TokenRule)
{
    // The length counts after trimming: the 16 letters up to "p" pass, 17 with "q" fail. Letters,
    // digits, "_" and "-" pass; inner spaces, dots, slashes and umlauts do not.
    const struct {
        const char *text;
        bool valid;
    } cases[] = {
        {"abc", true},          {" Ab_-9 ", true},     {"a", true},           {"abcdefghijklmnop", true},
        {"abcdefghijklmnopq", false}, {"", false},     {"   ", false},        {"ab cd", false},
        {"ab.cd", false},       {"tök", false},        {"ab/cd", false},      {"ab\ncd", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CloudConnection::isValidToken(QString::fromUtf8(c.text)), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(CloudConnection(QString::fromUtf8(c.text)).token(), QString::fromUtf8(c.text).trimmed());
        } else {
            // The constructor must refuse exactly what isValidToken() refuses.
            EXPECT_THROW(CloudConnection(QString::fromUtf8(c.text)), FormatError) << c.text;
        }
    }
}

TEST(CloudConnectionTest, ProfileAndTopicPrefix)
{
    EXPECT_EQ(CloudConnection(QStringLiteral(" tok ")).topicPrefix(), "tok");
    // Profile 0 is a profile like the others and gets its suffix; only a missing one leaves the
    // bare token.
    EXPECT_EQ(CloudConnection(QStringLiteral("tok"), 0).topicPrefix(), "tok-0");
    EXPECT_EQ(CloudConnection(QStringLiteral("tok"), 42).topicPrefix(), "tok-42");
    try {
        CloudConnection(QStringLiteral("tok"), -1);
        FAIL() << "negative profile accepted";
    } catch (const FormatError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cloudtoken oder Profil-ID ungültig."));
    }
}

TEST(CloudConnectionTest, TextNeverShowsTheToken)
{
    const CloudConnection cloud(QStringLiteral("Secret123"), 5);
    EXPECT_EQ(cloud.toString(), QStringLiteral("Quarn Cloud (Token ausgeblendet)"));
}

TEST(CloudConnectionTest, EndpointAndMqttFromTheDeployment)
{
    test::TestDeployment deployment;
    const CloudConnection cloud(QStringLiteral("tok"), 3);
    const auto e = cloud.endpoint();
    EXPECT_EQ(e.instanceId(), "cloud");
    EXPECT_EQ(e.displayName(), "Quarn Cloud");
    EXPECT_FALSE(e.hostName().has_value());
    // The host is the first of the candidates.
    EXPECT_EQ(e.host(), "b1.example.test");
    EXPECT_EQ(e.hostCandidates(), (QStringList{"b1.example.test", "b2.example.test", "b3.example.test"}));
    EXPECT_FALSE(e.installationPath().has_value());
    EXPECT_EQ(e.mqttPort(), 8883);
    EXPECT_EQ(e.httpPort(), 0);
    EXPECT_FALSE(e.api().has_value());
    EXPECT_FALSE(e.isManual());

    const auto mqtt = cloud.mqtt();
    EXPECT_EQ(mqtt.brokers().size(), 3);
    EXPECT_EQ(mqtt.username(), "RUZOVEZEDOR");
}

TEST(CloudConnectionTest, EndpointWithoutDeploymentHasNoHost)
{
    test::TestDeployment deployment;
    // With the deployment file gone, endpoint() still answers with an empty host, while mqtt()
    // throws.
    QFile::remove(deployment.path());
    const CloudConnection cloud(QStringLiteral("tok"));
    EXPECT_EQ(cloud.endpoint().host(), "");
    EXPECT_TRUE(cloud.endpoint().hostCandidates().isEmpty());
    EXPECT_THROW(cloud.mqtt(), StateError);
}
