/*
 * Converts a mode to its text and back; http is the one name tested, so an absent or "HTTP" name
 * gives mqtt.
 */
#include "core/config/transport_mode.h"

namespace orvento {

QString transportModeName(TransportMode mode)
{
    return mode == TransportMode::http ? QStringLiteral("http") : QStringLiteral("mqtt");
}

TransportMode transportModeFromName(const std::optional<QString> &name)
{
    return (name && *name == QLatin1String("http")) ? TransportMode::http : TransportMode::mqtt;
}

} // namespace orvento
