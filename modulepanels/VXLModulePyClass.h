// The script class "Module": what a module's handlers reach of their own
// module through the global `module`: its control views (values, attributes,
// groups), its stored defaults, the dictionary shared by all modules, its
// other instances and the filter parameter layout. Every method acts on the
// module and instance whose handler runs (VXLModule::processingScriptModule,
// VXLModule::getProcessingScriptInstance) and answers None, changing nothing,
// when there is none, when the instance is no "Module", when a control or
// value slot is not found or when the arguments are of the wrong kinds or
// count. Render thread, inside a handler; views change through the view
// refresher or their own value operations.
#pragma once

#include <cstdint>

#include "Ky3PyAbstractClass.h"
#include "PexaUniString.h"

class VXLCtrl;
class VXLModule;
class VXLModuleControl;
class VXLUIInstance;

class VXLModulePyClass : public Ky3PyClassTail<VXLModulePyClass, Ky3PyValueClass<int32_t>> {
public:
    VXLModulePyClass();
    std::string represent(PyObject*) const override { return "<Module>"; }

    // Splits "group/name" at the first slash that is not the last character:
    // group gets the text before it, name keeps the text after it; without
    // such a slash group is empty and name unchanged.
    static void extractGroupName(PexaUniString& name, PexaUniString& group);
    // The first control of the module named name and, when group is not
    // empty, of that group; null when none.
    static VXLModuleControl* findControl(VXLModule* module, const PexaUniString& address);
    // The panel view of the instance whose handler runs; null when none.
    static VXLUIInstance* runningPanel();
    // The view of the control a script text names in that panel; null when
    // none.
    static VXLCtrl* runningView(PyObject* name);
};
