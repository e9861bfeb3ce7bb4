/*
 * Converts the saved connection to JSON and back, and derives the HTTP base address and the MQTT
 * client id from it. Reading rejects bad data in two ways: an object that does not describe a
 * usable connection gives an empty result, while certain fields of the wrong kind throw. toJson()
 * writes no more of a cloud connection than its profile id, so fromJson() takes the token as a
 * separate argument. Both fromJson() overloads end in the one that reads a JsonNode.
 */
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
    // The first 8 characters of a UUID are its first group of hex digits, so no hyphen gets in.
    // Workstation 7 gives orvento-desktop-007-, then the instance id, a hyphen and these digits.
    const QString random = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    return QStringLiteral("orvento-desktop-") + QStringLiteral("%1").arg(workstationId_, 3, 10, QLatin1Char('0')) +
           QLatin1Char('-') + clientInstanceId_ + QLatin1Char('-') + random;
}

ClientConfig ClientConfig::copyWith(std::optional<DateTime> savedAt, std::optional<TransportMode> transportMode) const
{
    // An argument left out keeps the old value, so a copy cannot clear savedAt.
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
    // The milliseconds are already written; this adds the remaining three digits. 5007
    // microseconds give .005 and then 007, while 5000 stay .005.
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
    // The cloud object is written even when its profile id is null, because its presence is what
    // marks a cloud configuration on reading.
    if (cloud_) {
        Json cloud = Json::object();
        cloud["profileId"] = cloud_->profileId() ? Json(*cloud_->profileId()) : Json(nullptr);
        out["cloud"] = std::move(cloud);
    }
    return out;
}

namespace {

// A present, non-null member under exactly key.
std::optional<JsonNode> member(const JsonNode &map, const char *key)
{
    // A null counts as missing, which matches the nulls that toJson() writes for an absent savedAt
    // or profileId.
    auto value = map.find(key);
    return (value && !value->isNull()) ? value : std::nullopt;
}

// The integral part of a JSON number, toward zero; none when it does not
// fit (it is then out of every range asked for here).
std::optional<std::int64_t> integralPart(const JsonNode &value)
{
    switch (value.kind()) {
    case JsonNode::Kind::integer:
        return value.intValue();
    case JsonNode::Kind::real: {
        const double d = std::trunc(value.realValue());
        // Written as a negated range so that NaN, which fails both comparisons, is refused too.
        // The bounds lie inside the signed 64-bit range, which keeps the cast below defined.
        if (!(d > -9.0e18 && d < 9.0e18)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    default:
        // Unsigned integers are beyond the signed 64-bit range.
        return std::nullopt;
    }
}

} // namespace

std::optional<ClientConfig> ClientConfig::fromJson(const JsonNode &map, const std::optional<QString> &token)
{
    if (!map.isObject()) {
        return std::nullopt;
    }
    const auto cloud = member(map, "cloud");
    // A cloud entry that is not an object, or that comes without a valid token, rejects the whole
    // configuration; it is not read as a local one instead.
    if (cloud && (!cloud->isObject() || !CloudConnection::isValidToken(token.value_or(QString())))) {
        return std::nullopt;
    }
    const auto endpoint = member(map, "endpoint");
    const auto workstation = member(map, "workstationId");
    // Tested before the endpoint, so a workstation number of the wrong kind throws even when the
    // endpoint is missing.
    if (workstation && !workstation->isNumber()) {
        throw TypeError(QStringLiteral("Gespeicherte Verbindung: Die Arbeitsstationsnummer ist keine Zahl."));
    }
    if (!endpoint || !endpoint->isObject() || !workstation) {
        return std::nullopt;
    }
    const auto workstationId = integralPart(*workstation);
    // The range applies after truncation: 999.9 passes as 999 and -0.5 as 0, while 1000 is
    // refused. It also makes the later cast to int lossless.
    if (!workstationId || *workstationId < 0 || *workstationId > 999) {
        return std::nullopt;
    }
    ZrkServerEndpoint server = ZrkServerEndpoint::fromJson(*endpoint);

    const auto instance = member(map, "clientInstanceId");
    // Without a stored id each read draws a new one, so the id stays the same across reads only
    // once the result has been saved.
    const QString clientInstanceId = instance ? JsonValue::toText(*instance).value_or(QString())
                                              : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto mode = member(map, "transportMode");
    // A mode that is not a string is handled like a missing one and does not throw.
    const TransportMode transportMode =
        transportModeFromName(mode && mode->isString() ? JsonValue::toText(*mode) : std::nullopt);
    std::optional<DateTime> savedAt;
    if (const auto saved = member(map, "savedAt")) {
        if (const auto text = JsonValue::toText(*saved)) {
            savedAt = parseDateTime(text->toStdString());
        }
    }
    std::optional<CloudConnection> cloudConnection;
    if (cloud) {
        std::optional<std::int64_t> profileId;
        if (const auto profile = member(*cloud, "profileId")) {
            if (!profile->isNumber()) {
                throw TypeError(QStringLiteral("Gespeicherte Verbindung: Die Profil-ID ist keine Zahl."));
            }
            profileId = integralPart(*profile);
            // A number that does not fit, such as 1e30, throws here, whereas an unusable
            // workstation number gives an empty result.
            if (!profileId) {
                throw FormatError(QStringLiteral("Cloudtoken oder Profil-ID ungültig."));
            }
        }
        cloudConnection.emplace(token.value_or(QString()), profileId);
    }
    return ClientConfig(std::move(server), static_cast<int>(*workstationId), clientInstanceId, transportMode,
                        savedAt, std::move(cloudConnection));
}

std::optional<ClientConfig> ClientConfig::fromJson(const Json &map, const std::optional<QString> &token)
{
    // Held in a local so that the document lives until the other overload has finished reading its
    // nodes.
    const auto document = JsonDocument::fromJson(map);
    return fromJson(document->root(), token);
}

} // namespace orvento
