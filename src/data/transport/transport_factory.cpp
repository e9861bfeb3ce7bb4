#include "data/transport/transport_factory.h"

#include "core/errors.h"
#include "data/transport/http_transport.h"
#include "data/transport/orvento_client_session.h"

namespace orvento {

namespace detail {

MqttTransportSettings mqttSettingsFor(const ClientConfig &config, const std::optional<MqttConfig> &cloudDefaults)
{
    MqttTransportSettings settings;
    // The random part of mqttClientId differs for every transport made; the
    // session id at the end stays the same for the whole process.
    settings.clientId = config.mqttClientId() + QLatin1Char('-') + OrventoClientSession::id();
    settings.workstationId = config.workstationId();
    if (config.cloud()) {
        if (!cloudDefaults || cloudDefaults->brokers().isEmpty()) {
            throw StateError(QStringLiteral("Cloud-Zugang nicht eingerichtet."));
        }
        const QStringList &brokers = cloudDefaults->brokers();
        settings.host = brokers.first();
        settings.fallbackHosts = brokers.mid(1);
        settings.mqttPort = cloudDefaults->port();
        settings.httpPort = 0;
        settings.username = cloudDefaults->username();
        settings.password = cloudDefaults->password();
        settings.topicPrefix = config.cloud()->topicPrefix();
        return settings;
    }
    settings.host = config.endpoint().host();
    settings.mqttPort = config.endpoint().mqttPort();
    settings.httpPort = config.endpoint().httpPort();
    return settings;
}

} // namespace detail

namespace {

// A port outside 1..65535 would be narrowed to another port on connect.
std::optional<QString> portProblem(int port)
{
    if (port >= 1 && port <= 65535) {
        return std::nullopt;
    }
    return QStringLiteral("Ungültiger Port ") + QString::number(port) + QStringLiteral(" (erlaubt: 1 bis 65535).");
}

} // namespace

std::unique_ptr<OrventoTransport> createTransport(const ClientConfig &config, Scheduler &scheduler)
{
    if (!config.cloud()) {
        const int port = config.transportMode() == TransportMode::http ? config.endpoint().httpPort()
                                                                        : config.endpoint().mqttPort();
        if (const std::optional<QString> problem = portProblem(port)) {
            // Refused like the cloud without its defaults: the transport is
            // made, and its start fails with the reason.
            MqttTransportSettings settings;
            settings.clientId = config.mqttClientId() + QLatin1Char('-') + OrventoClientSession::id();
            settings.workstationId = config.workstationId();
            settings.mqttPort = ZrkServerEndpoint::defaultMqttPort;
            settings.setupError = *problem;
            return std::make_unique<MqttTransport>(std::move(settings), scheduler);
        }
    }
    if (config.cloud()) {
        QString reason;
        const auto defaults = MqttConfig::tryDefaultConfig(&reason);
        try {
            return std::make_unique<MqttTransport>(detail::mqttSettingsFor(config, defaults), scheduler);
        } catch (const StateError &e) {
            if (reason.isEmpty()) {
                reason = e.message();
            }
        }
        // Without the cloud defaults the transport is still made: its start
        // fails with the reason, which the session shows as its status.
        MqttTransportSettings settings;
        settings.clientId = config.mqttClientId() + QLatin1Char('-') + OrventoClientSession::id();
        settings.workstationId = config.workstationId();
        settings.topicPrefix = config.cloud()->topicPrefix();
        settings.mqttPort = MqttConfig::defaultPort;
        settings.setupError = reason;
        return std::make_unique<MqttTransport>(std::move(settings), scheduler);
    }
    if (config.transportMode() == TransportMode::http) {
        return std::make_unique<HttpTransport>(config.httpBaseUrl(), config.workstationId(), scheduler);
    }
    return std::make_unique<MqttTransport>(detail::mqttSettingsFor(config, std::nullopt), scheduler);
}

} // namespace orvento
