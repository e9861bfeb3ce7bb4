/*
 * Takes one host name from the deployment file and brings it into the form QUrl uses for hosts.
 * Each failure gives none without a reason, and broker settings are not looked at, so an
 * incomplete cloud configuration does not matter here.
 */
#include "quarn_mqtt_config/update_package_host.h"

#include "data/models/json_reader.h"
#include "quarn_mqtt_config/mqtt_config.h"

#include <QFile>
#include <QUrl>

namespace orvento {

std::optional<QString> updatePackageHostFrom(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(1024 * 1024);
    const auto document = JsonDocument::parse(bytes);
    if (!document || !document->root().isObject()) {
        return std::nullopt;
    }
    const auto host = document->root().find("updatePackageHost");
    if (!host || !host->isString()) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(host->stringView());
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Compared with the host of a parsed address, which is in this form.
    const QString ace = QString::fromLatin1(QUrl::toAce(text));
    if (ace.isEmpty()) {
        return std::nullopt;
    }
    return ace;
}

// Follows a path set with MqttConfig::setDeploymentFile() too.
std::optional<QString> updatePackageHost() { return updatePackageHostFrom(MqttConfig::deploymentFile()); }

} // namespace orvento
