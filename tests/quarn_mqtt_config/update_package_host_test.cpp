/*
 * Checks how the host for update packages is read from the same JSON file as the broker settings.
 * updatePackageHost() uses the path held by MqttConfig, updatePackageHostFrom() is given one. Both
 * return an empty optional, not an error, when there is no usable name.
 */
#include "quarn_mqtt_config/update_package_host.h"

#include "data/models/json_reader.h"
#include "quarn_mqtt_config/mqtt_config.h"

#include "../core/config/test_deployment.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace orvento;

TEST(UpdatePackageHostTest, ReadsTheKeyWithoutNeedingTheCloudSettings)
{
    struct Case {
        const char *what;
        QByteArray content;
        std::optional<QString> expected;
    };
    // The key and the broker settings do not depend on each other: the first rows lack usable
    // settings and still give a host, while the row with full settings but no key gives none. A
    // name comes back in normal form, in lower case and with umlauts in the xn-- form, but a
    // trailing dot is kept.
    const std::vector<Case> cases = {
        {"local installation: no brokers, no password",
         R"({"brokers": [], "port": 8883, "username": "RUZOVEZEDOR", "password": "", "updatePackageHost": "pakete.example.test"})",
         QStringLiteral("pakete.example.test")},
        {"only the key", R"({"updatePackageHost": "localhost"})", QStringLiteral("localhost")},
        {"letter case is dropped", R"({"updatePackageHost": "Pakete.EXAMPLE.test"})", QStringLiteral("pakete.example.test")},
        {"an international name in its ACE form", R"({"updatePackageHost": "pakete.kässe.test"})",
         QStringLiteral("pakete.xn--ksse-loa.test")},
        {"a trailing dot stays", R"({"updatePackageHost": "pakete.example.test."})", QStringLiteral("pakete.example.test.")},
        {"empty text", R"({"updatePackageHost": ""})", std::nullopt},
        {"missing key", R"({"brokers": ["b"], "port": 8883, "username": "u", "password": "p"})", std::nullopt},
        {"not text", R"({"updatePackageHost": 17})", std::nullopt},
        {"no host name", R"({"updatePackageHost": "pakete example"})", std::nullopt},
        {"not JSON", "updatePackageHost=pakete.example.test", std::nullopt},
        {"no object", R"(["pakete.example.test"])", std::nullopt},
    };
    for (const auto &c : cases) {
        // updatePackageHost() takes no argument, so each row reaches it through the file put in
        // place here.
        test::TestDeployment deployment(c.content);
        EXPECT_EQ(updatePackageHost(), c.expected) << c.what;
    }
}

TEST(UpdatePackageHostTest, AMissingFileGivesNoHost)
{
    MqttConfig::setDeploymentFile(QStringLiteral("/nonexistent/orvento/quarn_mqtt_config.json"));
    EXPECT_EQ(updatePackageHost(), std::nullopt);
    // Back to the default location, so the bad path does not carry over into later tests of this
    // process.
    MqttConfig::setDeploymentFile(QString());
}

TEST(UpdatePackageHostTest, TheShippedTemplateNamesNoHost)
{
    const QString path = QStringLiteral(ORVENTO_TEST_SOURCE_DIR "/../quarn_mqtt_config/quarn_mqtt_config.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const auto json = Json::parse(file.readAll().toStdString());
    // Ends the test when the key is absent, so the next check really sees a key with empty text.
    ASSERT_TRUE(json.contains("updatePackageHost"));
    EXPECT_EQ(json["updatePackageHost"], "");
    EXPECT_EQ(updatePackageHostFrom(path), std::nullopt);
}
