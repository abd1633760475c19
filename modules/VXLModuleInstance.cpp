/*
 * Sets up and ends one running copy of a module, with its name, its number and the dictionary its
 * scripts run in. The dictionary is made on request by initDictionary; the destructor only queues
 * its Python objects at the module manager, which releases them later under the interpreter lock.
 * Layer positions come from a script call whose result is read and released here.
 */
#include "VXLModuleInstance.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>
#include <string>

#include "Ky3PurePythonRuntime.h"
#include "VXLModule.h"
#include "VXLModuleManager.h"
#include "VXLScriptInterfaceCallFunction.h"

std::atomic<long long> VXLModuleInstance::instanceCounter{0};

// fetch_add returns the value before the addition, so the first instance gets 0 and the next 1,
// without repeats when several threads create instances.
VXLModuleInstance::VXLModuleInstance(VXLModule* module, VXLModulePanelView* view, int layer)
    : layerID(layer), uiInstance(view), itsModule(module),
      uniqueID(static_cast<double>(instanceCounter.fetch_add(1)))
{
    name = module != nullptr ? module->name : PexaUniString();
    name += PexaUniString("__|VXLINST|__");
    name += PexaUniString(std::to_string(layer));
}

VXLModuleInstance::~VXLModuleInstance()
{
    // Queuing makes no Python call, so an instance may be deleted by a thread that does not hold
    // the interpreter lock.
    if (pyDictionary != nullptr)
        VXLModuleManager::deletePyObject(pyDictionary);
    pyDictionary = nullptr;
    if (stateNotTaken != nullptr)
        VXLModuleManager::deletePyObject(stateNotTaken);
    stateNotTaken = nullptr;
}

void VXLModuleInstance::initDictionary()
{
    if (pyDictionary != nullptr)
        return;
    pyDictionary = PyDict_New();
    if (pyDictionary == nullptr) {
        PyErr_Clear();
        return;
    }
    PyObject* moduleName = PyUnicode_FromString("Vexalo");
    if (moduleName != nullptr) {
        // The dictionary takes its own reference to the value, so the one held here is dropped
        // right after.
        PyDict_SetItemString(pyDictionary, "__name__", moduleName);
        Py_DECREF(moduleName);
    }
    PyObject* builtins = PyImport_ImportModule("builtins");
    if (builtins == nullptr || PyDict_SetItemString(pyDictionary, "__builtins__", builtins) != 0) {
        PyErr_Clear();
        std::printf("PYTHON: can't add __builtins__ to classes!\n");
        std::fflush(stdout);
    }
    Py_XDECREF(builtins);
    // Clears what a failed step may have left, so that the next Python call does not start with an
    // old exception pending.
    PyErr_Clear();
}

int VXLModuleInstance::layerIDtoLayerPos(int layer)
{
    static VXLScriptInterfaceCallFunction scriptInterface;
    if (!scriptInterface.prepared)
        scriptInterface.init(PexaUniString("getStackLayerId"), {vxl_ParamEnd});
    PyObject* positions = scriptInterface.callFunctionObjResult();
    int position = -1;
    {
        Ky3PurePythonLock python;
        if (positions != nullptr && PyDict_Check(positions)) {
            PyObject* key = PyLong_FromLong(layer);
            // The found value is borrowed from the dictionary, so it is not released here and must
            // be read before positions is let go.
            PyObject* found = key != nullptr ? PyDict_GetItemWithError(positions, key) : nullptr;
            if (found != nullptr && PyLong_Check(found)) {
                const long value = PyLong_AsLong(found);
                position = value == -1 && PyErr_Occurred() ? -1 : static_cast<int>(value);
            }
            Py_XDECREF(key);
        }
        PyErr_Clear();
        Py_XDECREF(positions);
    }
    return position;
}
