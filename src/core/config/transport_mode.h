#pragma once

#include <QString>

#include <optional>

namespace orvento {

// How the display reaches a local server. Not consulted for a cloud
// connection, which always speaks MQTT to the cloud brokers.
enum class TransportMode { mqtt, http };

// "mqtt" or "http".
QString transportModeName(TransportMode mode);
// The mode whose name equals the text exactly; anything else gives mqtt.
TransportMode transportModeFromName(const std::optional<QString> &name);

} // namespace orvento
