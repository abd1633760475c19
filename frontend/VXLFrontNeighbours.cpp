/*
 * Sends the front end's requests through one replaceable object: get() picks the installed
 * neighbours or the built-in ones, and the built-in methods look up the shared setup or the client
 * extension again on each call. Nothing found that way is kept, so a setup or panel that comes or
 * goes between two calls is noticed.
 */
#include "VXLFrontNeighbours.h"

#include <atomic>
#include <cstdio>

#include "VXLClientExt.h"
#include "VXLMultiProjSetup.h"
#include "VXLRecordSettings.h"

namespace {

// Atomic because the render thread and the main thread both go through get(); the object is not
// owned, so it must outlive its installation.
std::atomic<VXLFrontNeighbours*> installedNeighbours{nullptr};

VXLFrontNeighbours& builtIn()
{
    // Built on first use; C++ runs this initialisation once even when two threads arrive together.
    static VXLFrontNeighbours neighbours;
    return neighbours;
}

}  // namespace

VXLFrontNeighbours& VXLFrontNeighbours::get()
{
    VXLFrontNeighbours* neighbours = installedNeighbours.load();
    return neighbours != nullptr ? *neighbours : builtIn();
}

void VXLFrontNeighbours::install(VXLFrontNeighbours* neighbours)
{
    installedNeighbours = neighbours;
}

void VXLFrontNeighbours::multiOutputPyUpdate()
{
    if (VXLMultiProjSetup* setup = VXLMultiProjSetup::sharedSetup())
        setup->pyUpdate();
}

void VXLFrontNeighbours::multiOutputResend()
{
    if (VXLMultiProjSetup* setup = VXLMultiProjSetup::sharedSetup())
        setup->setDirty();
}

void VXLFrontNeighbours::multiOutputSaveToPrefs()
{
    // With the scripts' output windows of the moment.
    if (VXLMultiProjSetup* setup = VXLMultiProjSetup::sharedSetup()) {
        setup->setDirty2();
        setup->saveToPrefs();
    }
}

bool VXLFrontNeighbours::importFileSetup(const std::string& path)
{
    if (VXLMultiProjSetup* setup = VXLMultiProjSetup::sharedSetup())
        return setup->importFileSetup(path);
    // Made at launch with the program's windows: a run without them has none.
    std::fprintf(stderr, "Vexalo: cannot import the multi-output setup \"%s\": this run has no multi-output window\n",
                 path.c_str());
    return false;
}

bool VXLFrontNeighbours::takeLogicalRender(VXLRecordRenderInfo& info)
{
    VXLClientExt* ext = VXLClientExt::sharedClientExt();
    // Either lookup may give null; the test below then answers false and leaves info untouched.
    VXLLogicalRecordController* panel = ext != nullptr ? ext->logicalRecordController() : nullptr;
    return panel != nullptr && panel->takeWaitingRender(info);
}

bool VXLFrontNeighbours::takeRecordToDisk(VXLRecordRenderInfo& info)
{
    VXLClientExt* ext = VXLClientExt::sharedClientExt();
    VXLRecordToDiskController* panel = ext != nullptr ? ext->recordToDiskController() : nullptr;
    return panel != nullptr && panel->takeWaitingRender(info);
}
