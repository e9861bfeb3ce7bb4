#pragma once

#include "core/async/scheduler.h"
#include "core/config/client_config.h"
#include "data/transport/mqtt_transport.h"
#include "data/transport/orvento_transport.h"
#include "quarn_mqtt_config/mqtt_config.h"

#include <memory>

namespace orvento {

// The one transport a configuration asks for: cloud MQTT when it has a cloud
// connection (whatever its transport mode), else HTTP or local MQTT by its
// mode. The caller owns, starts and stops it; nothing is started here.
// A cloud configuration without usable broker settings of the installation
// fails with the StateError of MqttConfig::defaultConfig.
std::unique_ptr<OrventoTransport> createTransport(const ClientConfig &config,
                                                  Scheduler &scheduler = Scheduler::system());

namespace detail {
// The MQTT settings for a configuration: for a cloud connection from the
// given cloud defaults (which must then be set), else from the endpoint. A
// new client identifier on every call.
MqttTransportSettings mqttSettingsFor(const ClientConfig &config, const std::optional<MqttConfig> &cloudDefaults);
} // namespace detail

} // namespace orvento
