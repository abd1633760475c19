// The module runtime's player extension with the module panels: the view
// refresher made at launch and flushed on every third document tick, and
// the controls' script-thread periodicals run after each module pass, and
// the module windows through their interim editor services; the application's
// script classes are made when the interpreter starts. The application front
// end runs it.
#pragma once

#include <memory>

#include "VXLModuleHostExtension.h"

#include "VXLModuleWindowServices.h"

class VXLModulePanelsHostExtension : public VXLModuleHostExtension {
public:
    ~VXLModulePanelsHostExtension() override;
    void launchPython() override;
    void launch() override;
    void documentThreadPeriodical() override;
    void applicationWillTerminate() override;

private:
    void endWindows();
    std::unique_ptr<VXLModuleWindowServices> windowServices;
    int slowActionsCounter = 0;
};
