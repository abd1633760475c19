/*
 * Keeps the one process-wide player host and defines those default operations that are not written
 * inline in the header. Calls through get() reach the installed host, or a built-in object when
 * none is installed. The create methods return newly made managers, and the media one goes through
 * a replaceable maker function.
 */
#include "Ky3PlayerHost.h"

#include <chrono>
#include <thread>

#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PurePeriodical.h"
#include "Ky3Utility.h"

namespace {
Ky3PlayerHost*& installedHost()
{
    static Ky3PlayerHost* host = nullptr;
    return host;
}
}  // namespace

Ky3PlayerHost* Ky3PlayerHost::get()
{
    static Ky3PlayerHost builtIn;
    Ky3PlayerHost* host = installedHost();
    return host != nullptr ? host : &builtIn;
}

void Ky3PlayerHost::install(Ky3PlayerHost* host)
{
    // Only the pointer is stored, so the host must stay alive until another one or null is
    // installed.
    installedHost() = host;
}

namespace {
// Null is set before any constructor of a global runs, so a maker installed that early is not
// overwritten.
Ky3PlayerHost::MediaManagerMaker mediaManagerMaker = nullptr;
}  // namespace

void Ky3PlayerHost::setMediaManagerMaker(MediaManagerMaker maker)
{
    mediaManagerMaker = maker;
}

Ky3PlayerMediaManagerBase* Ky3PlayerHost::createMediaManager()
{
    return mediaManagerMaker != nullptr ? mediaManagerMaker() : new Ky3PlayerMediaManagerBase();
}

Ky3PlayerMidiManager* Ky3PlayerHost::createMidiManager()
{
    return new Ky3PlayerMidiManager();
}

Ky3PlayerDMXManager* Ky3PlayerHost::createDMXManager()
{
    return new Ky3PlayerDMXManager();
}

void Ky3PlayerHost::busyWait()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool Ky3PlayerHost::findPathesForDocument(Ky3PureDocument* document, const std::string& folder,
                                          bool onlyMissing, bool& changed,
                                          const std::vector<PexaUniString>* setNames)
{
    return Ky3Utility::findPathesForDocument(document, folder, onlyMissing, &changed, setNames);
}

void Ky3PlayerHost::applyLogicPasses(float elapsed)
{
    Ky3PurePeriodicalManager::process(elapsed);
}
