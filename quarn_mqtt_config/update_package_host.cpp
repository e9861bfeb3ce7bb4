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
    const Json json = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    const auto it = json.find("updatePackageHost");
    if (it == json.end() || !it->is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(it->get<std::string>());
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

std::optional<QString> updatePackageHost() { return updatePackageHostFrom(MqttConfig::deploymentFile()); }

} // namespace orvento
