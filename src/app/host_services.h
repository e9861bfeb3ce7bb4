#pragma once

#include "channel/binary_messenger.h"
#include "interface/orvento_host.h"

namespace orvento {

// The service the host offers under name, or null: a host without a
// registry, without that name, or with an entry that holds nothing.
void *findHostService(const OrventoHost &host, const char *name);

// The host's channel messenger, or null when the host offers none or offers
// it in a version or size this app does not know (written to the log).
channel::BinaryMessenger *hostMessenger(const OrventoHost &host);

} // namespace orvento
