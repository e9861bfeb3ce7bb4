#pragma once

#include "core/config/cloud_connection.h"
#include "core/config/transport_mode.h"
#include "core/discovery/zrk_discovery.h"
#include "core/time/date_time.h"
#include "data/models/json_reader.h"

#include <QString>

#include <optional>

namespace orvento {

// The display's one saved connection. Immutable; there is no value equality.
class ClientConfig {
public:
    ClientConfig(ZrkServerEndpoint endpoint, int workstationId, QString clientInstanceId,
                 TransportMode transportMode = TransportMode::mqtt, std::optional<DateTime> savedAt = std::nullopt,
                 std::optional<CloudConnection> cloud = std::nullopt);

    const ZrkServerEndpoint &endpoint() const { return endpoint_; }
    int workstationId() const { return workstationId_; }
    const QString &clientInstanceId() const { return clientInstanceId_; }
    TransportMode transportMode() const { return transportMode_; }
    const std::optional<DateTime> &savedAt() const { return savedAt_; }
    const std::optional<CloudConnection> &cloud() const { return cloud_; }

    // "http://" + host + ":" + HTTP port + "/"; a StateError for a cloud
    // configuration.
    QString httpBaseUrl() const;
    // "orvento-desktop-" + workstation (three digits) + "-" + instance id +
    // "-" + 8 random characters, drawn anew on every call.
    QString mqttClientId() const;

    // A copy in which the given values replace the old ones.
    ClientConfig copyWith(std::optional<DateTime> savedAt = std::nullopt,
                          std::optional<TransportMode> transportMode = std::nullopt) const;

    // The stored form; the cloud token is not part of it.
    Json toJson() const;
    // The configuration of a stored object with the token from secure
    // storage, or none when the object does not describe a usable one. A
    // present field of the wrong kind is a TypeError; a negative profile id
    // the FormatError of CloudConnection.
    // map is read during the call only.
    static std::optional<ClientConfig> fromJson(const JsonNode &map, const std::optional<QString> &token);
    // The same on a value built in code.
    static std::optional<ClientConfig> fromJson(const Json &map, const std::optional<QString> &token);

private:
    ZrkServerEndpoint endpoint_;
    int workstationId_;
    QString clientInstanceId_;
    TransportMode transportMode_;
    std::optional<DateTime> savedAt_;
    std::optional<CloudConnection> cloud_;
};

// ISO 8601 local date and time with milliseconds (and microseconds when
// they are not zero), no zone: 2024-03-15T12:00:00.000.
QString formatSavedAt(const DateTime &value);

} // namespace orvento
