#include "app/program_parts.h"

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
    deps.makeSoundPlayer = [](OrventoApi &api) { return makeProgramSoundPlayer(api); };
    // The print worker's factory takes the preference store (bindings and
    // receipt journal) and the printers once the worker exists; until then a
    // session's default worker prints nothing.
    static_cast<void>(preferences);
    static_cast<void>(printers);
    return deps;
}

} // namespace orvento
