/*
 * Checks how broker settings are read from a JSON deployment file: the values, the defaults for
 * what is left out, and the error texts. A TestDeployment puts the file in place, and MqttConfig
 * finds it through a path shared by the whole process. Both ways in are covered: defaultConfig()
 * throws a StateError, while tryDefaultConfig() returns nothing and fills in a reason. The shipped
 * template is read directly as JSON, without MqttConfig.
 */
#include "core/errors.h"
#include "data/models/json_reader.h"
#include "quarn_mqtt_config/mqtt_config.h"

#include "../core/config/test_deployment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace orvento;

TEST(MqttConfigTest, ReadsTheDeploymentFile)
{
    // Built without content, the deployment supplies the brokers and the account expected below.
    test::TestDeployment deployment;
    const auto config = MqttConfig::defaultConfig(QStringLiteral("tenant-1"));
    EXPECT_EQ(config.brokers(), (QStringList{"b1.example.test", "b2.example.test", "b3.example.test"}));
    EXPECT_EQ(config.port(), 8883);
    EXPECT_EQ(config.username(), "RUZOVEZEDOR");
    EXPECT_EQ(config.password(), "geheim-Passwort-123!");
    // The topic prefix does not change the defaults.
    EXPECT_EQ(MqttConfig::defaultConfig(QStringLiteral("other")).brokers(), config.brokers());
}

TEST(MqttConfigTest, DefaultLocationIsTheProgramFolderNotTheWorkingDirectory)
{
    // An empty path selects the built-in location, so a path set by an earlier test cannot decide
    // the result.
    MqttConfig::setDeploymentFile(QString());
    EXPECT_EQ(MqttConfig::deploymentFile(),
              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quarn_mqtt_config.json")));
}

TEST(MqttConfigTest, BadDeploymentsGiveAGermanErrorWithoutThePassword)
{
    // Each row spoils one thing. The field why labels the row in a failure, and mentions is the
    // part of the German message that has to point at the cause.
    const struct {
        const char *why;
        QByteArray content;
        const char *mentions;
    } cases[] = {
        {"not JSON", "{brokers", "kein gültiges JSON"},
        {"not an object", "[]", "kein JSON-Objekt"},
        {"no brokers", R"({"brokers": [], "port": 8883, "username": "u", "password": "pw-secret"})", "kein Broker"},
        {"broker not a host", R"({"brokers": ["a b"], "port": 8883, "username": "u", "password": "pw-secret"})",
         "kein Hostname"},
        {"port out of range", R"({"brokers": ["b"], "port": 70000, "username": "u", "password": "pw-secret"})",
         "\"port\""},
        {"port not a number", R"({"brokers": ["b"], "port": "x", "username": "u", "password": "pw-secret"})",
         "\"port\""},
        {"no password (the shipped template)", R"({"brokers": ["b"], "port": 8883, "username": "RUZOVEZEDOR", "password": ""})",
         "\"password\""},
    };
    for (const auto &c : cases) {
        // A new deployment for each row replaces the file and stays in scope for both calls below.
        test::TestDeployment deployment(c.content);
        try {
            (void)MqttConfig::defaultConfig(QString());
            // Records the failure and goes on, so tryDefaultConfig() and the remaining rows are
            // still checked.
            ADD_FAILURE() << c.why << ": accepted";
        } catch (const StateError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cloud-Zugang nicht eingerichtet: "))) << c.why;
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.mentions))) << c.why << ": " << e.what();
            // The message comes from reading a file that holds the password, so it must not quote
            // that content.
            EXPECT_FALSE(e.message().contains(QStringLiteral("pw-secret"))) << c.why;
        }
        // The variant that does not throw has to refuse the same rows and say why.
        QString reason;
        EXPECT_FALSE(MqttConfig::tryDefaultConfig(&reason)) << c.why;
        EXPECT_FALSE(reason.isEmpty());
    }
}

TEST(MqttConfigTest, PortAndAccountHaveTheShippedDefaults)
{
    // Port 1884 differs from the default 8883, so a default that wrongly replaced a given value
    // would show. A user name of one blank counts as left out, just like a missing key.
    const struct {
        const char *why;
        QByteArray content;
        int port;
        const char *username;
    } cases[] = {
        {"both set", R"({"brokers": ["b"], "port": 1884, "username": "u", "password": "pw"})", 1884, "u"},
        {"no port", R"({"brokers": ["b"], "username": "u", "password": "pw"})", 8883, "u"},
        {"no user", R"({"brokers": ["b"], "port": 1884, "password": "pw"})", 1884, "RUZOVEZEDOR"},
        {"empty user", R"({"brokers": ["b"], "username": " ", "password": "pw"})", 8883, "RUZOVEZEDOR"},
        {"neither", R"({"brokers": ["b"], "password": "pw"})", 8883, "RUZOVEZEDOR"},
    };
    for (const auto &c : cases) {
        test::TestDeployment deployment(c.content);
        QString reason;
        const auto config = MqttConfig::tryDefaultConfig(&reason);
        // The lines below dereference config, so a refused row has to end the test here.
        ASSERT_TRUE(config) << c.why << ": " << reason.toStdString();
        EXPECT_EQ(config->port(), c.port) << c.why;
        EXPECT_EQ(config->username(), QString::fromLatin1(c.username)) << c.why;
        EXPECT_EQ(config->password(), QStringLiteral("pw")) << c.why;
    }
}

TEST(MqttConfigTest, MissingFileIsNamed)
{
    test::TestDeployment deployment;
    // Only the file goes; the configured path still points to it, so the error is about a missing
    // file.
    QFile::remove(deployment.path());
    try {
        (void)MqttConfig::defaultConfig(QString());
        FAIL() << "missing file accepted";
    } catch (const StateError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("quarn_mqtt_config.json fehlt"))) << e.what();
    }
}

TEST(MqttConfigTest, ShippedTemplateHasPortAndAccountButNoHostsOrPassword)
{
    // The macro is a string literal that the compiler joins with the rest, so this is the template
    // in the source tree, not a copy beside the program.
    const QString path = QStringLiteral(ORVENTO_TEST_SOURCE_DIR "/../quarn_mqtt_config/quarn_mqtt_config.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const auto json = Json::parse(file.readAll().toStdString());
    EXPECT_EQ(json["port"], 8883);
    EXPECT_EQ(json["username"], "RUZOVEZEDOR");
    // With no brokers and no password the untouched template is refused, as the matching rows of
    // the bad deployments show.
    EXPECT_TRUE(json["brokers"].empty());
    EXPECT_EQ(json["password"], "");
}
