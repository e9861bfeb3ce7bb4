#pragma once

#include "data/models/json_reader.h"

#include <QString>

#include <optional>

namespace orvento {

// The client identity of this process: one version 4 UUID made on first use
// and kept for the rest of the process. It goes as the parameter "clientId"
// with every request under the interface prefix and ends the MQTT client
// identifier, so the server can tell this display apart from others and from
// its earlier runs.
class OrventoClientSession {
public:
    OrventoClientSession() = delete;

    // The identity (36 characters, lower-case hexadecimal, RFC 4122 form).
    static const QString &id();

    // True when the route lies under the interface prefix:
    // "^/?zrk/(v1/)?orvento/" (letter case counts).
    static bool applies(const QString &route);

    // A copy of parameter (an object; none counts as empty) with "clientId" =
    // id() when applies(route), replacing one the caller gave.
    static Json parameters(const QString &route, const std::optional<Json> &parameter = std::nullopt);

    // For a route that applies: the route as a relative URI reference with
    // "clientId" = id() set among its query parameters (path unchanged).
    // Any other route is returned unchanged.
    static QString attach(const QString &route);
};

} // namespace orvento
