/*
 * Passes each MIDI or DMX packet from its manager through the client to the module editor, whose
 * answer decides whether the packet goes on.
 */
#include "VXLInputFilters.h"

#include <memory>

#include "Ky3PurePlayDocDirector.h"
#include "VXLClientExt.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleHostExtension.h"

bool VXLMidiManagerFilter::filterPacket(Ky3PlayerMidiPacket* packet)
{
    return client->filterMidiPacket(packet);
}

bool VXLDMXManagerFilter::filterPacket(Ky3PlayerDMXPacket* packet)
{
    return client->filterDMXPacket(packet);
}

bool VXLClientExt::filterMidiPacket(Ky3PlayerMidiPacket* packet)
{
    // Without a packet or a main document's extension the answer is true and the editor is not
    // asked.
    return packet == nullptr || !VXLModuleHostExtension::fromMainDocument() ||
           VXLModuleEditorServices::get().filterMidiPacket(packet);
}

bool VXLClientExt::filterDMXPacket(Ky3PlayerDMXPacket* packet)
{
    return packet == nullptr || !VXLModuleHostExtension::fromMainDocument() ||
           VXLModuleEditorServices::get().filterDMXPacket(packet);
}

void VXLClientExt::installInputFilters()
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    if (director == nullptr)
        return;
    // A manager may be absent, and the other still gets its filter. Assigning drops the filter
    // held before.
    if (director->midiManager != nullptr)
        director->midiManager->filter = std::make_unique<VXLMidiManagerFilter>(this);
    if (director->dmxManager != nullptr)
        director->dmxManager->filter = std::make_unique<VXLDMXManagerFilter>(this);
}
