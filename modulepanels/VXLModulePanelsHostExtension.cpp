/*
 * Ties the module windows, the view refresher and the script classes to the player's start, tick
 * and end. The window services are installed before the base launch, because loading modules
 * already asks for windows, and they are taken down before the base class ends the modules.
 */
#include "VXLModulePanelsHostExtension.h"

#include <cstdio>

#include "VXLCtrl.h"
#include "VXLModuleWindowServices.h"
#include "VXLScriptClasses.h"
#include "VXLViewRefresher.h"

std::function<std::unique_ptr<VXLModuleWindowServices>()> VXLModulePanelsHostExtension::servicesFactory;

void VXLModulePanelsHostExtension::launchPython()
{
    if (!VXLScriptClasses::registerAll())
        std::fprintf(stderr, "Vexalo - the application's script classes could not all be made\n");
}

void VXLModulePanelsHostExtension::launch()
{
    // The windows are made as the modules load.
    windowServices = servicesFactory ? servicesFactory() : nullptr;
    if (!windowServices)
        windowServices = std::make_unique<VXLModuleWindowServices>();
    VXLModuleEditorServices::install(windowServices.get());
    VXLModuleHostExtension::launch();
    VXLViewRefresher::initViewRefresher();
}

VXLModulePanelsHostExtension::~VXLModulePanelsHostExtension()
{
    endWindows();
}

void VXLModulePanelsHostExtension::endWindows()
{
    // Makes a second call do nothing, as when the destructor runs after applicationWillTerminate.
    if (!windowServices)
        return;
    windowServices->closeAll();
    // Uninstalls only its own services; others installed since then stay in place.
    if (&VXLModuleEditorServices::get() == windowServices.get())
        VXLModuleEditorServices::install(nullptr);
    windowServices.reset();
}

void VXLModulePanelsHostExtension::applicationWillTerminate()
{
    // The windows go before their modules.
    endWindows();
    VXLModuleHostExtension::applicationWillTerminate();
    VXLScriptClasses::unbindBridge();
}

void VXLModulePanelsHostExtension::documentThreadPeriodical()
{
    VXLModuleHostExtension::documentThreadPeriodical();
    VXLCtrl::processPyPeriodicals();
    if (++slowActionsCounter > 2) {
        slowActionsCounter = 0;
        VXLViewRefresher::flush();
    }
}
