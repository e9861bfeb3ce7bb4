#pragma once

#include <QString>

#include <optional>

namespace orvento {

// The host name of the update package server, from which cloud updates must
// be downloaded: the key "updatePackageHost" of the deployment file
// (MqttConfig::deploymentFile()). Read on its own, so an installation
// without cloud settings still has it. None when the file, the key or its
// text is missing, or the text is no host name; otherwise the name in its
// lower-case ACE form ("Pakete.Example" gives "pakete.example").
std::optional<QString> updatePackageHost();

// The same from a given deployment file.
std::optional<QString> updatePackageHostFrom(const QString &path);

} // namespace orvento
