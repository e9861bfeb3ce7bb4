#pragma once

#include "core/discovery/zrk_discovery.h"
#include "quarn_mqtt_config/mqtt_config.h"

#include <QString>

#include <optional>

namespace orvento {

// The cloud part of a client configuration: the tenant's cloud token and an
// optional profile. The token is a secret of the tenant: it never appears in
// text, logs or the stored configuration.
class CloudConnection {
public:
    // Trims the token; a token outside the rule or a negative profile id is
    // a FormatError "Cloudtoken oder Profil-ID ungültig.".
    explicit CloudConnection(const QString &token, std::optional<std::int64_t> profileId = std::nullopt);

    // 1 to 16 of A-Z, a-z, 0-9, "_" and "-", after trimming.
    static bool isValidToken(const QString &text);

    const QString &token() const { return token_; }
    std::optional<std::int64_t> profileId() const { return profileId_; }

    // The token, then "-" and the profile id when one is set.
    QString topicPrefix() const;
    // The cloud broker defaults (may fail: see MqttConfig::defaultConfig).
    MqttConfig mqtt() const;
    // The built-in cloud endpoint. Without a usable deployment file its host
    // and candidates are empty; making the transport then reports why.
    ZrkServerEndpoint endpoint() const;

    // Always "Quarn Cloud (Token ausgeblendet)".
    QString toString() const;

private:
    QString token_;
    std::optional<std::int64_t> profileId_;
};

} // namespace orvento
