/*
 * Ties the player's input, frame ticks and quit sequence to the module manager and the editor
 * services. Input reaches the editor's filters only while the main document is the one being
 * processed; for other documents the filters answer true at once. Each document thread tick first
 * fills the hooks that are still empty, then runs one module pass. At the end, modules are stopped
 * before their preferences are saved, and shared data is stored before the manager is cleaned up.
 */
#include "VXLModuleHostExtension.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "Ky3AuthorServer.h"
#include "Ky3PlayerClient.h"
#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayEvent.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleInstance.h"
#include "VXLModuleManager.h"

namespace {

// The editor's filters, for a host without the application front end (whose
// own filters replace these once its launch splash is gone).
class ModuleMidiFilter : public Ky3PlayerMidiManagerFilter {
public:
    bool filterPacket(Ky3PlayerMidiPacket* packet) override
    {
        // The tests run left to right: a null packet or one for another document answers true
        // before the editor's services are asked for.
        return packet == nullptr || !VXLModuleHostExtension::fromMainDocument() ||
               VXLModuleEditorServices::get().filterMidiPacket(packet);
    }
};

class ModuleDMXFilter : public Ky3PlayerDMXManagerFilter {
public:
    bool filterPacket(Ky3PlayerDMXPacket* packet) override
    {
        return packet == nullptr || !VXLModuleHostExtension::fromMainDocument() ||
               VXLModuleEditorServices::get().filterDMXPacket(packet);
    }
};

}  // namespace

bool VXLModuleHostExtension::fromMainDocument()
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    // The main document is tested for null first; otherwise no main document and no document in
    // process would compare equal and count as a match.
    return director != nullptr && director->getMainDocument() != nullptr &&
           Ky3PurePlayDocDirector::currentProcessingDocument == director->getMainDocument();
}

void VXLModuleHostExtension::installServices()
{
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    services.layerIDtoLayerPos = [](int layerID) { return VXLModuleInstance::layerIDtoLayerPos(layerID); };
    services.eventFilter = [](Ky3PurePlayEvent* event) {
        return event == nullptr || !fromMainDocument() || VXLModuleEditorServices::get().eventFilter(event);
    };
}

void VXLModuleHostExtension::installInputFilters()
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    if (director == nullptr)
        return;
    // Only an empty slot is filled, so a filter put there by the front end stays, and calling this
    // on every tick does not create new objects.
    if (director->midiManager != nullptr && !director->midiManager->filter)
        director->midiManager->filter = std::make_unique<ModuleMidiFilter>();
    if (director->dmxManager != nullptr && !director->dmxManager->filter)
        director->dmxManager->filter = std::make_unique<ModuleDMXFilter>();
}

void VXLModuleHostExtension::launch()
{
    VXLModuleManager::init();
}

void VXLModuleHostExtension::documentThreadPeriodical()
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    if (director == nullptr)
        return;
    installInputFilters();
    // Tested on every tick, since the main document may have been replaced since the last one. A
    // callback already set is kept.
    if (Ky3PurePlayDocument* main = director->getMainDocument(); main != nullptr && main->plugFunction == nullptr)
        main->plugFunction = &VXLModuleManager::docplugFunc;
    VXLModuleManager::spendTime(false);
}

void VXLModuleHostExtension::receiveOutputStdOut(const std::string& text)
{
    Ky3PlayerClient* client = Ky3PlayerClient::getPlayerClient();
    // The pointer is loaded once, so the test and the call below use the same value even if
    // another thread changes it between them.
    Ky3AuthorServerProtocole* proxy = client != nullptr ? client->authorProxy.load() : nullptr;
    if (proxy != nullptr) {
        proxy->receiveOutputStdOut(text);
        return;
    }
    std::printf("%s", text.c_str());
    std::fflush(stdout);
}

void VXLModuleHostExtension::prepareForTerminate()
{
    const std::optional<std::vector<VXLModule*>> modules = VXLModuleManager::stopAllBeforeQuitting();
    // No list means the module lock could not be had in time and a handler may still be running,
    // so the modules are not touched and nothing is saved.
    if (!modules)
        return;
    // Until the quit question asks about changed modules, the preferences of
    // modules whose only change is their preferences are kept.
    for (VXLModule* module : *modules)
        if (!module->dirty && module->preferencesDirty)
            module->save_preferences_to_disk();
}

void VXLModuleHostExtension::applicationWillTerminate()
{
    // This must come before cleanup, which drops the dictionary the stored data is made from.
    VXLModuleManager::storePendingSharedPrefs();
    VXLModuleManager::cleanup();
}
