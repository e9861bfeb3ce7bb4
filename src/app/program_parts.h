#pragma once

// The running program's parts of the scope and of its sessions: the real
// update check and installer, the sound player and what the print worker
// gets. Tests of the root give doubles in their place.

#include "core/config/preference_store.h"
#include "core/printing/printer_output_io.h"
#include "presentation/state/board_session.h"
#include "presentation/state/update_notifier.h"

#include <memory>

namespace orvento {

// The update check against the session's server on the system clock, the
// installer of this program, and the program's own build number.
UpdateNotifierDeps programUpdates();

// What every session of the run is made with: the program's sound player
// (the server's sounds through Qt Multimedia) and its print worker
// (ServerPrintWorker), which keeps its bindings and receipts in the
// installation's preference store (ConfigStore::preferences()), prints on the
// run's printing service and checks printers over the run's printer channel.
// Fails with StateError without a store, a service or a channel.
BoardSessionDeps programSessionDeps(std::shared_ptr<PreferenceStore> preferences, PrinterAccess printers);

} // namespace orvento
