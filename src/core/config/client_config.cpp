#include "core/config/client_config.h"

#include "core/errors.h"

#include <QUuid>

#include <cmath>

namespace orvento {

ClientConfig::ClientConfig(ZrkServerEndpoint endpoint, int workstationId, QString clientInstanceId,
                           TransportMode transportMode, std::optional<DateTime> savedAt,
                           std::optional<CloudConnection> cloud)
    : endpoint_(std::move(endpoint)),
      workstationId_(workstationId),
      clientInstanceId_(std::move(clientInstanceId)),
      transportMode_(transportMode),
      savedAt_(std::move(savedAt)),
      cloud_(std::move(cloud))
{
}

QString ClientConfig::httpBaseUrl() const
{
    if (cloud_) {
        throw StateError(QStringLiteral("Cloud verwendet kein lokales HTTP."));
    }
    return QStringLiteral("http://") + endpoint_.host() + QLatin1Char(':') + QString::number(endpoint_.httpPort()) +
           QLatin1Char('/');
}

QString ClientConfig::mqttClientId() const
{
    const QString random = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    return QStringLiteral("orvento-desktop-") + QStringLiteral("%1").arg(workstationId_, 3, 10, QLatin1Char('0')) +
           QLatin1Char('-') + clientInstanceId_ + QLatin1Char('-') + random;
}

ClientConfig ClientConfig::copyWith(std::optional<DateTime> savedAt, std::optional<TransportMode> transportMode) const
{
    return ClientConfig(endpoint_, workstationId_, clientInstanceId_, transportMode.value_or(transportMode_),
                        savedAt ? savedAt : savedAt_, cloud_);
}

QString formatSavedAt(const DateTime &value)
{
    const auto f = value.toLocal().fields();
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(f.year, 4, 10, QLatin1Char('0'))
                       .arg(f.month, 2, 10, QLatin1Char('0'))
                       .arg(f.day, 2, 10, QLatin1Char('0'))
                       .arg(f.hour, 2, 10, QLatin1Char('0'))
                       .arg(f.minute, 2, 10, QLatin1Char('0'))
                       .arg(f.second, 2, 10, QLatin1Char('0'))
                       .arg(f.microsecond / 1000, 3, 10, QLatin1Char('0'));
    if (f.microsecond % 1000 != 0) {
        text += QStringLiteral("%1").arg(f.microsecond % 1000, 3, 10, QLatin1Char('0'));
    }
    return text;
}

Json ClientConfig::toJson() const
{
    Json out = Json::object();
    out["endpoint"] = endpoint_.toJson();
    out["workstationId"] = workstationId_;
    out["clientInstanceId"] = clientInstanceId_.toStdString();
    out["transportMode"] = transportModeName(transportMode_).toStdString();
    out["savedAt"] = savedAt_ ? Json(formatSavedAt(*savedAt_).toStdString()) : Json(nullptr);
    if (cloud_) {
        Json cloud = Json::object();
        cloud["profileId"] = cloud_->profileId() ? Json(*cloud_->profileId()) : Json(nullptr);
        out["cloud"] = std::move(cloud);
    }
    return out;
}

namespace {

const Json *member(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return (it == map.end() || it->is_null()) ? nullptr : &*it;
}

// The integral part of a JSON number, toward zero; none when it does not
// fit (it is then out of every range asked for here).
std::optional<std::int64_t> integralPart(const Json &value)
{
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v > std::uint64_t(INT64_MAX) ? std::nullopt : std::optional<std::int64_t>(std::int64_t(v));
    }
    const double d = std::trunc(value.get<double>());
    if (!(d > -9.0e18 && d < 9.0e18)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

} // namespace

std::optional<ClientConfig> ClientConfig::fromJson(const Json &map, const std::optional<QString> &token)
{
    if (!map.is_object()) {
        return std::nullopt;
    }
    const Json *cloud = member(map, "cloud");
    if (cloud && (!cloud->is_object() || !CloudConnection::isValidToken(token.value_or(QString())))) {
        return std::nullopt;
    }
    const Json *endpoint = member(map, "endpoint");
    const Json *workstation = member(map, "workstationId");
    if (workstation && !workstation->is_number()) {
        throw TypeError(QStringLiteral("Gespeicherte Verbindung: \"workstationId\" ist keine Zahl."));
    }
    if (!endpoint || !endpoint->is_object() || !workstation) {
        return std::nullopt;
    }
    const auto workstationId = integralPart(*workstation);
    if (!workstationId || *workstationId < 0 || *workstationId > 999) {
        return std::nullopt;
    }
    ZrkServerEndpoint server = ZrkServerEndpoint::fromJson(*endpoint);

    const Json *instance = member(map, "clientInstanceId");
    const QString clientInstanceId = instance ? JsonValue::toText(*instance).value_or(QString())
                                              : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Json *mode = member(map, "transportMode");
    const TransportMode transportMode =
        transportModeFromName(mode && mode->is_string() ? JsonValue::toText(*mode) : std::nullopt);
    std::optional<DateTime> savedAt;
    if (const Json *saved = member(map, "savedAt")) {
        if (const auto text = JsonValue::toText(*saved)) {
            savedAt = parseDateTime(text->toStdString());
        }
    }
    std::optional<CloudConnection> cloudConnection;
    if (cloud) {
        std::optional<std::int64_t> profileId;
        if (const Json *profile = member(*cloud, "profileId")) {
            if (!profile->is_number()) {
                throw TypeError(QStringLiteral("Gespeicherte Verbindung: \"profileId\" ist keine Zahl."));
            }
            profileId = integralPart(*profile);
            if (!profileId) {
                throw FormatError(QStringLiteral("Cloudtoken oder Profil-ID ungültig."));
            }
        }
        cloudConnection.emplace(token.value_or(QString()), profileId);
    }
    return ClientConfig(std::move(server), static_cast<int>(*workstationId), clientInstanceId, transportMode,
                        savedAt, std::move(cloudConnection));
}

} // namespace orvento
