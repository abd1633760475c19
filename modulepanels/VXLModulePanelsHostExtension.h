// The module runtime's player extension with the module panels: the view
// refresher made at launch and flushed on every third document tick, and
// the controls' script-thread periodicals run after each module pass.
#pragma once

#include "VXLModuleHostExtension.h"

class VXLModulePanelsHostExtension : public VXLModuleHostExtension {
public:
    void launch() override;
    void documentThreadPeriodical() override;

private:
    int slowActionsCounter = 0;
};
