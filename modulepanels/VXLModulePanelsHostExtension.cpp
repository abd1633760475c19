#include "VXLModulePanelsHostExtension.h"

#include "VXLCtrl.h"
#include "VXLViewRefresher.h"

void VXLModulePanelsHostExtension::launch()
{
    VXLModuleHostExtension::launch();
    VXLViewRefresher::initViewRefresher();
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
