/*
 * Looks services up by name in the table the host passes in, and checks the layout of the
 * messenger entry before its pointer is used.
 */
#include "app/host_services.h"

#include "core/diagnostics/client_log.h"

#include <cstring>

namespace orvento {

void *findHostService(const OrventoHost &host, const char *name)
{
    if (!host.services) {
        return nullptr;
    }
    // The first entry with the name decides, even if its service is null; later duplicates are not
    // looked at. Entries without a name are skipped, since strcmp needs a string.
    for (uint32_t i = 0; i < host.serviceCount; ++i) {
        const OrventoHostService &entry = host.services[i];
        if (entry.name && std::strcmp(entry.name, name) == 0) {
            return entry.service;
        }
    }
    return nullptr;
}

channel::BinaryMessenger *hostMessenger(const OrventoHost &host)
{
    const auto *entry = static_cast<const OrventoHostMessenger *>(findHostService(host, ORVENTO_HOST_MESSENGER_SERVICE));
    if (!entry) {
        return nullptr;
    }
    // A larger struct of the same version is accepted, so a host may append fields; a smaller one
    // is refused.
    if (entry->size < sizeof(OrventoHostMessenger) || entry->version != ORVENTO_HOST_MESSENGER_VERSION) {
        ClientLog::instance().warn(QStringLiteral("Host-Dienst ") + QLatin1String(ORVENTO_HOST_MESSENGER_SERVICE) +
                                   QStringLiteral(" in unbekannter Version ") + QString::number(entry->version) +
                                   QStringLiteral(", Druckerprüfung nicht verfügbar"));
        return nullptr;
    }
    return static_cast<channel::BinaryMessenger *>(entry->messenger);
}

} // namespace orvento
