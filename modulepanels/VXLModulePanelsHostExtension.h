// The module runtime's player extension with the module panels: the view
// refresher made at launch and flushed on every third document tick, and
// the controls' script-thread periodicals run after each module pass, and
// the module windows through their interim editor services; the application's
// script classes are made when the interpreter starts. The application front
// end runs it.
#pragma once

#include <functional>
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

    // What launch makes in place of the built-in module window services: the
    // module editor installs its own at start (before launch). Empty: the
    // built-in ones.
    static std::function<std::unique_ptr<VXLModuleWindowServices>()> servicesFactory;

private:
    void endWindows();
    std::unique_ptr<VXLModuleWindowServices> windowServices;
    int slowActionsCounter = 0;
};
