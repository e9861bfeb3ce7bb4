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
// (the server's sounds through Qt Multimedia). The preference store is the
// installation's one (ConfigStore::preferences()) and the printers those of
// the run; the print worker keeps its bindings and receipts there.
BoardSessionDeps programSessionDeps(std::shared_ptr<PreferenceStore> preferences, PrinterAccess printers);

} // namespace orvento
