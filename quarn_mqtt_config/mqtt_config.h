#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orvento {

// The defaults of the cloud connection: broker list, port and broker
// account. They are settings of the installation, read from the deployment
// file "quarn_mqtt_config.json" in the program's folder; nothing of them is
// written into the program. The password is never logged, shown or stored
// in the client configuration.
class MqttConfig {
public:
    static constexpr const char *fileName = "quarn_mqtt_config.json";
    // Taken when the deployment file leaves "port" or "username" out.
    static constexpr int defaultPort = 8883;
    static constexpr const char *defaultUsername = "RUZOVEZEDOR";

    MqttConfig(QStringList brokers, int port, QString username, QString password);

    // The cloud defaults. The tenant's topic prefix does not change them.
    // Fails with a StateError (German text naming the file and what is
    // wrong) when the deployment file is missing, unreadable or incomplete.
    static MqttConfig defaultConfig(const QString &topicPrefix);
    // The same, or none with the reason in error.
    static std::optional<MqttConfig> tryDefaultConfig(QString *error = nullptr);
    // Reads a deployment file.
    static MqttConfig fromFile(const QString &path);

    // Where the deployment file is read: beside the program, or the path
    // given to setDeploymentFile (tests; empty restores the default).
    static QString deploymentFile();
    static void setDeploymentFile(const QString &path);

    // The first one is the primary broker.
    const QStringList &brokers() const { return brokers_; }
    int port() const { return port_; }
    const QString &username() const { return username_; }
    const QString &password() const { return password_; }

private:
    QStringList brokers_;
    int port_;
    QString username_;
    QString password_;
};

} // namespace orvento
