/*
 * Puts broker settings into a temporary file and points MqttConfig at it for as long as the object
 * lives. The path is static state of MqttConfig, so a second live instance would replace the first
 * one's path.
 */
#pragma once

#include "quarn_mqtt_config/mqtt_config.h"

#include <QFile>
#include <QTemporaryDir>

namespace orvento::test {

// A deployment file with three brokers for the duration of a test.
class TestDeployment {
public:
    explicit TestDeployment(const QByteArray &content = defaultContent())
    {
        path_ = dir_.filePath(QString::fromLatin1(MqttConfig::fileName));
        write(content);
        MqttConfig::setDeploymentFile(path_);
    }
    // The body runs before dir_ is destroyed, so MqttConfig drops the path while the file still
    // exists.
    ~TestDeployment() { MqttConfig::setDeploymentFile(QString()); }

    void write(const QByteArray &content)
    {
        QFile file(path_);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }
    const QString &path() const { return path_; }

    static QByteArray defaultContent()
    {
        return R"({"brokers": ["b1.example.test", "b2.example.test", "b3.example.test"], "port": 8883,
                   "username": "RUZOVEZEDOR", "password": "geheim-Passwort-123!"})";
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

} // namespace orvento::test
