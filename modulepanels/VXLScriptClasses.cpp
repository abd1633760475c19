/*
 * Registers the three script classes and binds one bridge instance as the extra global of script
 * evaluations. Registration comes first because the instance is made from the class found in the
 * registry.
 */
#include "VXLScriptClasses.h"

#include <Python.h>

#include "Ky3PureCompileScriptContext.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PyInit.h"
#include "VXLBridgePyClass.h"
#include "VXLModulePyClass.h"
#include "VXLVexaloPyClass.h"

namespace VXLScriptClasses {

bool registerAll()
{
    Ky3PyInit* registry = Ky3PyInit::current();
    if (registry == nullptr)
        return false;
    bool added = registry->addClass(VXLBridgePyClass::create());
    // addClass stands left of && so that the class is still added after an earlier one failed.
    added = registry->addClass(VXLVexaloPyClass::create()) && added;
    added = registry->addClass(VXLModulePyClass::create()) && added;
    Ky3PyAbstractClass* bridgeClass = registry->find("VXLBridge");
    if (bridgeClass == nullptr)
        return false;
    Ky3PurePythonLock python;
    PyObject* bridge = bridgeClass->newInstance();
    if (bridge == nullptr || bridge == Py_None) {
        Py_XDECREF(bridge);
        return false;
    }
    // The static owns one reference, so the previous instance is released before the new one is
    // stored.
    Py_XDECREF(Ky3PureCompileScriptContext::extraGlobalInstance);
    Ky3PureCompileScriptContext::extraGlobalInstance = bridge;
    Ky3PureCompileScriptContext::extraGlobalInstanceVarName = "vxl";
    return added;
}

void unbindBridge()
{
    Ky3PurePythonLock python;
    Py_XDECREF(Ky3PureCompileScriptContext::extraGlobalInstance);
    Ky3PureCompileScriptContext::extraGlobalInstance = nullptr;
    Ky3PureCompileScriptContext::extraGlobalInstanceVarName.clear();
}

} // namespace VXLScriptClasses
