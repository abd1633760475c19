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
#include <cstring>
#include <string>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3ScriptValueWalk.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleManager.h"
#include "VXLModuleViews.h"
#include "VexaloPropertyList.h"

namespace {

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

// The containers a SERIALIZE state lies in when the project is written:
// the project's dictionary, its "MODULES" entry and the module's states by
// layer. With the state itself they count towards the depth the writer of
// script values keeps (Ky3PlayerTools::maxValueDepth).
constexpr int containersAroundAState = 3;

std::string typeName(PyObject* value) { return Py_TYPE(value)->tp_name; }

std::string valueLost(PyObject* value, Ky3ScriptValuePath& path);

// What of a dictionary key the project file cannot give back as it is:
// that of a value for a key the file keeps as a text (None, a text, bytes,
// a number); any other key is left out with its value.
std::string keyLost(PyObject* key, Ky3ScriptValuePath& path)
{
    if (key == Py_None || PyFloat_Check(key) || PyLong_Check(key) || PyBytes_Check(key) || PyUnicode_Check(key))
        return valueLost(key, path);
    return "a key of type " + typeName(key) + ", which the project leaves out with its value";
}

// What of value the project file cannot give back as it is ("" when it
// keeps all of it), at any depth: integers beyond 32 bits, bytes, texts
// holding a zero character, keys it cannot keep, values of a type it
// cannot keep (a set, a complex number, a function), a list, tuple or
// dictionary holding itself, and containers nested deeper than the file
// keeps.
std::string valueLost(PyObject* value, Ky3ScriptValuePath& path)
{
    if (PyLong_Check(value)) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        PyErr_Clear();
        if (overflow == 0 && number >= INT_MIN && number <= INT_MAX)
            return "";
        const bool high = overflow > 0 || (overflow == 0 && number > INT_MAX);
        return std::string("an integer beyond 32 bits, which the project saves as ") +
               (high ? "2147483647" : "-2147483648");
    }
    if (PyBytes_Check(value)) {
        const bool zero = std::memchr(PyBytes_AS_STRING(value), 0, static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
        return std::string("bytes, which the project saves as text") + (zero ? " up to the first zero byte" : "");
    }
    if (PyUnicode_Check(value)) {
        const Py_ssize_t zero = PyUnicode_FindChar(value, 0, 0, PyUnicode_GET_LENGTH(value), 1);
        PyErr_Clear();
        return zero >= 0 ? "a text holding a zero character, which the project saves up to it" : "";
    }
    if (value == Py_None || PyFloat_Check(value))
        return "";
    const bool dictionary = PyDict_Check(value);
    if (!dictionary && !PyList_Check(value) && !PyTuple_Check(value)) {
        // Canvases, fonts and time lines are kept; any other object is not.
        const VexaloPlist kept(Ky3PlayerTools::pyDictionaryToNSDictionary(value));
        return kept ? "" : "a value of type " + typeName(value) + ", which the project leaves out";
    }
    const Ky3ScriptValueInside inside(path, value);
    if (!inside) {
        if (path.inside(value))
            return "a " + typeName(value) + " holding itself, which the project leaves out where it holds itself";
        return "lists, tuples and dictionaries nested more than " +
               std::to_string(Ky3PlayerTools::maxValueDepth - containersAroundAState - 1) +
               " deep, which the project leaves out below that depth";
    }
    if (dictionary) {
        PyObject* key = nullptr;
        PyObject* entry = nullptr;
        Py_ssize_t at = 0;
        while (PyDict_Next(value, &at, &key, &entry)) {
            std::string lost = keyLost(key, path);
            if (lost.empty())
                lost = valueLost(entry, path);
            if (!lost.empty())
                return lost;
        }
        return "";
    }
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(value);
    for (Py_ssize_t i = 0; i < count; ++i) {
        std::string lost = valueLost(PySequence_Fast_GET_ITEM(value, i), path);
        if (!lost.empty())
            return lost;
    }
    return "";
}

// Names, in one line each on standard error and in the Script Output, the
// keys of SERIALIZE's state whose values the project file cannot give back.
void nameValuesLost(VXLModule* module, VXLModuleInstance* instance, PyObject* state)
{
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t at = 0;
    while (PyDict_Next(state, &at, &key, &value)) {
        Ky3ScriptValuePath path(containersAroundAState);
        const Ky3ScriptValueInside inState(path, state);
        std::string lost = keyLost(key, path);
        if (lost.empty())
            lost = valueLost(value, path);
        if (lost.empty())
            continue;
        const std::string keyText = textOf(key);
        const std::string line = "Vexalo - project: module \"" + Ky3PurePythonRuntime::uniToUtf8(module->name) +
                                 "\" (layer " + std::to_string(instance->layerID) + "): \"" + keyText + "\" holds " +
                                 lost;
        std::fprintf(stderr, "%s\n", line.c_str());
        VXLModuleEditorServices::get().addString(line + "\n");
    }
    std::fflush(stderr);
    PyErr_Clear();
}

// Runs SERIALIZE for instance into state, then stores a new dictionary
// under "__AUTO_SERIALIZE" (replacing what the handler put there) and lets
// the instance's view fill it. A handler the time limit cut leaves, when
// held (the state the project last held for the instance) is given, the
// handler's part of held in its place. Answers whether it was cut.
bool serializeInstance(VXLModule* module, VXLModuleInstance* instance, PyObject* state, PyObject* held)
{
    const uint64_t cutBefore = VXLModuleManager::cutHandlerCalls;
    if (PyObject* args = argsWith("outDict", state)) {
        module->callScript(vxl_SERIALIZE, args, instance);
        Py_DECREF(args);
    }
    const bool cut = VXLModuleManager::cutHandlerCalls != cutBefore;
    if (cut && held != nullptr && PyDict_Check(held)) {
        PyDict_Clear(state);
        if (PyObject* kept = Ky3PlayerTools::deepCopy(held)) {
            if (PyDict_Check(kept))
                PyDict_Update(state, kept);
            Py_DECREF(kept);
        }
        PyErr_Clear();
    } else if (!cut) {
        nameValuesLost(module, instance, state);
    }
    PyObject* automatic = PyDict_New();
    if (automatic == nullptr) {
        PyErr_Clear();
        return cut;
    }
    PyDict_SetItemString(state, VXLModuleManager::autoSerializeKey, automatic);
    PyErr_Clear();
    if (instance->uiInstance != nullptr)
        instance->uiInstance->pyAutoserialize(automatic);
    Py_DECREF(automatic);
    return cut;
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

// The state held for layer in a module's dictionary of held states
// (borrowed; null when there is none).
PyObject* heldFor(PyObject* held, int layer)
{
    if (held == nullptr || !PyDict_Check(held))
        return nullptr;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t at = 0;
    int id = 0;
    while (PyDict_Next(held, &at, &key, &value))
        if (layerIdOf(key, id) && id == layer)
            return value;
    return nullptr;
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

PyObject* VXLModuleManager::serializeAll(std::vector<std::string>* cut)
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
        // Held for the walk: a handler may make the project save again.
        PyObject* held = key != nullptr && heldProjectState != nullptr && PyDict_Check(heldProjectState)
                             ? Py_XNewRef(PyDict_GetItemWithError(heldProjectState, key))
                             : nullptr;
        Py_XDECREF(key);
        PyErr_Clear();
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
        bool moduleCut = false;
        for (std::size_t i = 0; moduleDict != nullptr && !module->resetInstancesPending && i < module->instances.size();
             ++i) {
            VXLModuleInstance* instance = module->instances[i];
            if (instance->state == vxl_InstanceCreated || module->pendingDeserialize.count(instance->layerID) != 0)
                continue;
            PyObject* state = PyDict_New();
            if (state == nullptr)
                break;
            PyDict_SetItemString(moduleDict, std::to_string(instance->layerID).c_str(), state);
            moduleCut = serializeInstance(module, instance, state, heldFor(held, instance->layerID)) || moduleCut;
            Py_DECREF(state);
        }
        if (moduleCut && cut != nullptr)
            cut->push_back(Ky3PurePythonRuntime::uniToUtf8(module->name));
        Py_XDECREF(held);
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
    Py_XSETREF(heldProjectState, Ky3PlayerTools::deepCopy(result));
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
    Py_XSETREF(heldProjectState, given != nullptr ? Ky3PlayerTools::deepCopy(given) : nullptr);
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
        PyDict_SetItemString(copy, VXLModuleManager::autoSerializeKey, automatic);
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
    PyObject* automatic = PyDict_GetItemString(copy, VXLModuleManager::autoSerializeKey);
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
