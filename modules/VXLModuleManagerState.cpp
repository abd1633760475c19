// The project's module state: collected from every instance, handed back to
// the instances of a loaded project at their INIT, and copied from layer to
// layer when a layer is duplicated.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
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

// The text of a key (str() of anything else), as UTF-8.
std::string textOf(PyObject* key)
{
    PyObject* text = PyObject_Str(key);
    const char* utf8 = text != nullptr ? PyUnicode_AsUTF8(text) : nullptr;
    std::string result = utf8 != nullptr ? utf8 : "?";
    Py_XDECREF(text);
    PyErr_Clear();
    return result;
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

// Stores a deep copy of value in dictionary under key; errors cleared.
void storeCopy(PyObject* dictionary, PyObject* key, PyObject* value)
{
    if (PyObject* copy = Ky3PlayerTools::deepCopy(value)) {
        PyDict_SetItem(dictionary, key, copy);
        Py_DECREF(copy);
    }
    PyErr_Clear();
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
        // A state handed back that no instance took yet goes back as it was
        // given: the instance that takes it (a stopped or paused module's, one
        // of a layer not shown) has not run, and until its window rebuilt
        // them the instances it replaces stand for the previous project.
        for (const auto& [layer, pending] : module->pendingDeserialize) {
            PyObject* layerKey = moduleDict != nullptr ? PyUnicode_FromString(std::to_string(layer).c_str()) : nullptr;
            if (layerKey != nullptr)
                storeCopy(moduleDict, layerKey, pending);
            Py_XDECREF(layerKey);
            PyErr_Clear();
        }
        for (std::size_t i = 0; moduleDict != nullptr && !module->resetInstancesPending && i < module->instances.size();
             ++i) {
            VXLModuleInstance* instance = module->instances[i];
            if (instance->state == vxl_InstanceCreated || module->pendingDeserialize.count(instance->layerID) != 0)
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
    // The modules the project names that this machine lacks keep their state.
    PyObject* name = nullptr;
    PyObject* absent = nullptr;
    Py_ssize_t at = 0;
    while (absentModulesState != nullptr && PyDict_Next(absentModulesState, &at, &name, &absent))
        if (PyDict_Contains(result, name) == 0)
            storeCopy(result, name, absent);
    PyErr_Clear();
    unlock();
    return result;
}

std::vector<std::string> VXLModuleManager::deserializeAll(PyObject* state)
{
    VXLModuleEditorServices::get().resetAllInstances();
    Ky3PurePythonLock python;
    int skipped = 0;
    std::vector<std::string> absentNames;
    PyObject* given = state != nullptr && PyDict_Check(state) ? state : nullptr;
    lock();
    ++stateHandedBackCount;
    Py_CLEAR(absentModulesState);
    PyObject* loadedNames = PySet_New(nullptr);
    for (VXLModule* module : modules) {
        for (auto& [layer, pending] : module->pendingDeserialize)
            Py_XDECREF(pending);
        module->pendingDeserialize.clear();
        PyObject* key = Ky3PlayerTools::uniToPyString(module->name);
        if (key != nullptr && loadedNames != nullptr)
            PySet_Add(loadedNames, key);
        PyObject* moduleState = key != nullptr && given != nullptr ? PyDict_GetItemWithError(given, key) : nullptr;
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
    // The modules named that are not loaded: their state is kept for the
    // next save, and those holding any are named.
    PyObject* name = nullptr;
    PyObject* moduleState = nullptr;
    Py_ssize_t at = 0;
    while (given != nullptr && loadedNames != nullptr && PyDict_Next(given, &at, &name, &moduleState)) {
        if (PySet_Contains(loadedNames, name) != 0)
            continue;
        if (absentModulesState == nullptr)
            absentModulesState = PyDict_New();
        if (absentModulesState != nullptr)
            storeCopy(absentModulesState, name, moduleState);
        if (PyDict_Check(moduleState) && PyDict_Size(moduleState) > 0)
            absentNames.push_back(textOf(name));
    }
    Py_XDECREF(loadedNames);
    PyErr_Clear();
    unlock();
    if (skipped > 0)
        std::fprintf(stderr, "Vexalo - project module state: %d entries whose layer is not a decimal number left out\n",
                     skipped);
    std::sort(absentNames.begin(), absentNames.end());
    return absentNames;
}

void VXLModuleManager::copyInstanceState(VXLModule* module, VXLModuleInstance* source, VXLModuleInstance* destination)
{
    if (module == nullptr || source == nullptr || destination == nullptr)
        return;
    Ky3PurePythonLock python;
    PyObject* filled = PyDict_New();
    if (filled == nullptr) {
        PyErr_Clear();
        return;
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
        return;
    }
    if (PyObject* automatic = PyDict_New()) {
        PyDict_SetItemString(copy, autoKey, automatic);
        if (source->uiInstance != nullptr)
            source->uiInstance->pyAutoserialize(automatic);
        Py_DECREF(automatic);
    }
    PyErr_Clear();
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
