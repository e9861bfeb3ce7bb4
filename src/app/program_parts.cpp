/*
 * Assembles the dependencies that the update notifier and the board sessions of the running
 * program are given.
 */
#include "app/program_parts.h"

#include "core/printing/print_worker.h"
#include "presentation/sound/sound_player.h"

namespace orvento {

UpdateNotifierDeps programUpdates()
{
    return UpdateNotifierDeps{serverUpdateCheck(Scheduler::system()), std::make_shared<UpdateInstaller>(),
                              std::nullopt};
}

BoardSessionDeps programSessionDeps(std::shared_ptr<PreferenceStore> preferences, PrinterAccess printers)
{
    BoardSessionDeps deps;
    // Called with a session's own API object, so the player is made for that session, while the
    // store and the printer access below are shared by the whole run.
    deps.makeSoundPlayer = [](OrventoApi &api) { return makeProgramSoundPlayer(api); };
    deps.makePrintWorker = makeServerPrintWorkerFactory(std::move(preferences), printers);
    return deps;
}

} // namespace orvento
