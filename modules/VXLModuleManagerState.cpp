// The project's module state: collected from every instance, handed back to
// the instances of a loaded project at their INIT, and copied from layer to
// layer when a layer is duplicated.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleManager.h"
#include "VXLModuleViews.h"

namespace {

const char* const autoKey = "__AUTO_SERIALIZE";

// A new dictionary with value (borrowed) under key; null when none can be made.
PyObject* argsWith(const char* key, PyObject* value)
{
    PyObject* args = PyDict_New();
    if (args != nullptr && PyDict_SetItemString(args, key, value) != 0)
        Py_CLEAR(args);
    PyErr_Clear();
    return args;
}

// Runs SERIALIZE for instance into state, then stores a new dictionary
// under "__AUTO_SERIALIZE" (replacing what the handler put there) and lets
// the instance's view fill it.
void serializeInstance(VXLModule* module, VXLModuleInstance* instance, PyObject* state)
{
    if (PyObject* args = argsWith("outDict", state)) {
        module->callScript(vxl_SERIALIZE, args, instance);
        Py_DECREF(args);
    }
    PyObject* automatic = PyDict_New();
    if (automatic == nullptr) {
        PyErr_Clear();
        return;
    }
    PyDict_SetItemString(state, autoKey, automatic);
    PyErr_Clear();
    if (instance->uiInstance != nullptr)
        instance->uiInstance->pyAutoserialize(automatic);
    Py_DECREF(automatic);
}

// The layer id a key of the stored state spells: a decimal integer (a str,
// or an int); false for anything else.
bool layerIdOf(PyObject* key, int& id)
{
    if (PyLong_Check(key)) {
        const long value = PyLong_AsLong(key);
        if (PyErr_Occurred() || value < INT_MIN || value > INT_MAX) {
            PyErr_Clear();
            return false;
        }
        id = static_cast<int>(value);
        return true;
    }
    if (!PyUnicode_Check(key))
        return false;
    const char* text = PyUnicode_AsUTF8(key);
    if (text == nullptr) {
        PyErr_Clear();
        return false;
    }
    const char* digits = *text == '-' ? text + 1 : text;
    if (*digits < '0' || *digits > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    id = static_cast<int>(value);
    return true;
}

}  // namespace

PyObject* VXLModuleManager::serializeAll()
{
    Ky3PurePythonLock python;
    PyObject* result = PyDict_New();
    if (result == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    lock();
    for (std::size_t m = 0; m < modules.size(); ++m) {
        VXLModule* module = modules[m];
        PyObject* moduleDict = PyDict_New();
        PyObject* key = Ky3PlayerTools::uniToPyString(module->name);
        if (moduleDict != nullptr && key != nullptr)
            PyDict_SetItem(result, key, moduleDict);
        Py_XDECREF(key);
        for (std::size_t i = 0; moduleDict != nullptr && i < module->instances.size(); ++i) {
            VXLModuleInstance* instance = module->instances[i];
            if (instance->state == vxl_InstanceCreated)
                continue;
            PyObject* state = PyDict_New();
            if (state == nullptr)
                break;
            PyDict_SetItemString(moduleDict, std::to_string(instance->layerID).c_str(), state);
            serializeInstance(module, instance, state);
            Py_DECREF(state);
        }
        Py_XDECREF(moduleDict);
        PyErr_Clear();
    }
    unlock();
    return result;
}

void VXLModuleManager::deserializeAll(PyObject* state)
{
    VXLModuleEditorServices::get().resetAllInstances();
    Ky3PurePythonLock python;
    int skipped = 0;
    lock();
    for (VXLModule* module : modules) {
        for (auto& [layer, pending] : module->pendingDeserialize)
            Py_XDECREF(pending);
        module->pendingDeserialize.clear();
        if (state == nullptr || !PyDict_Check(state))
            continue;
        PyObject* key = Ky3PlayerTools::uniToPyString(module->name);
        PyObject* moduleState = key != nullptr ? PyDict_GetItemWithError(state, key) : nullptr;
        Py_XDECREF(key);
        PyErr_Clear();
        if (moduleState == nullptr || !PyDict_Check(moduleState))
            continue;
        PyObject* layerKey = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t at = 0;
        while (PyDict_Next(moduleState, &at, &layerKey, &value)) {
            int id = 0;
            if (!layerIdOf(layerKey, id)) {
                ++skipped;
                continue;
            }
            Py_INCREF(value);
            auto [entry, added] = module->pendingDeserialize.emplace(id, value);
            if (!added) {
                // "2" and 2 both given: the later one holds.
                Py_DECREF(entry->second);
                entry->second = value;
            }
            prebuildLayersID.insert(id);
        }
    }
    unlock();
    if (skipped > 0)
        std::fprintf(stderr, "Vexalo - project module state: %d entries whose layer is not a decimal number left out\n",
                     skipped);
}

namespace {

// The state of a running instance as a copy hands it on: what SERIALIZE
// wrote, deep-copied, with the instance view's automatic values under
// "__AUTO_SERIALIZE" (a new reference; null when none could be made).
// Interpreter lock held.
PyObject* copiedState(VXLModule* module, VXLModuleInstance* source)
{
    PyObject* filled = PyDict_New();
    if (filled == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    if (PyObject* args = argsWith("outDict", filled)) {
        module->callScript(vxl_SERIALIZE, args, source);
        Py_DECREF(args);
    }
    PyObject* copy = Ky3PlayerTools::deepCopy(filled);
    Py_DECREF(filled);
    if (copy == nullptr || !PyDict_Check(copy)) {
        Py_XDECREF(copy);
        PyErr_Clear();
        return nullptr;
    }
    if (PyObject* automatic = PyDict_New()) {
        PyDict_SetItemString(copy, autoKey, automatic);
        if (source->uiInstance != nullptr)
            source->uiInstance->pyAutoserialize(automatic);
        Py_DECREF(automatic);
    }
    PyErr_Clear();
    return copy;
}

}  // namespace

void VXLModuleManager::copyInstanceState(VXLModule* module, VXLModuleInstance* source, VXLModuleInstance* destination)
{
    if (module == nullptr || source == nullptr || destination == nullptr)
        return;
    Ky3PurePythonLock python;
    PyObject* copy = copiedState(module, source);
    if (copy == nullptr)
        return;
    if (PyObject* args = argsWith("inDict", copy)) {
        module->callScript(vxl_DESERIALIZE, args, destination);
        Py_DECREF(args);
    }
    PyObject* automatic = PyDict_GetItemString(copy, autoKey);
    if (automatic != nullptr && destination->uiInstance != nullptr)
        destination->uiInstance->pyAutodeserialize(automatic);
    Py_DECREF(copy);
    PyErr_Clear();
}

void VXLModuleManager::copyLayerStateForLater(int source, int destination)
{
    Ky3PurePythonLock python;
    lock();
    for (std::size_t m = 0; m < modules.size(); ++m) {
        VXLModule* module = modules[m];
        if (!module->layerContextual || module->currentState != vxl_ModulePlaying)
            continue;
        VXLModuleInstance* from = nullptr;
        for (VXLModuleInstance* instance : module->instances)
            if (instance->state == vxl_InstanceRunning && instance->layerID == source) {
                from = instance;
                break;
            }
        if (from == nullptr)
            continue;
        PyObject* copy = copiedState(module, from);
        if (copy == nullptr)
            continue;
        auto [entry, added] = module->pendingDeserialize.emplace(destination, copy);
        if (!added) {
            Py_DECREF(entry->second);
            entry->second = copy;
        }
        prebuildLayersID.insert(destination);
    }
    unlock();
}
