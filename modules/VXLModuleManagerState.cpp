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
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "Ky3PlayerSystemDialogs.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3ScriptValueWalk.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleManager.h"
#include "VXLModuleControl.h"
#include "VXLModuleViews.h"
#include "PexaMemStream.h"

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

// What of value the project file cannot give back as it is ("" when it
// keeps all of it): integers beyond 32 bits, bytes and texts holding a zero
// character, at any depth.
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
    const bool dictionary = PyDict_Check(value);
    if (!dictionary && !PyList_Check(value) && !PyTuple_Check(value))
        return "";
    const Ky3ScriptValueInside inside(path, value);
    if (!inside)
        return "";
    if (dictionary) {
        PyObject* key = nullptr;
        PyObject* entry = nullptr;
        Py_ssize_t at = 0;
        while (PyDict_Next(value, &at, &key, &entry)) {
            std::string lost = valueLost(key, path);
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
        Ky3ScriptValuePath path;
        std::string lost = valueLost(key, path);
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

// Replaces what state holds with a deep copy of kept's entries.
void replaceWithCopy(PyObject* state, PyObject* kept)
{
    PyDict_Clear(state);
    if (PyObject* copy = Ky3PlayerTools::deepCopy(kept)) {
        if (PyDict_Check(copy))
            PyDict_Update(state, copy);
        Py_DECREF(copy);
    }
    PyErr_Clear();
}

// The handler's part of instance's state into state: the state handed to it
// that its DESERIALIZE did not take, else what SERIALIZE writes. Answers
// whether SERIALIZE ran.
bool handlerStateInto(VXLModule* module, VXLModuleInstance* instance, PyObject* state)
{
    if (instance->stateNotTaken != nullptr && PyDict_Check(instance->stateNotTaken)) {
        replaceWithCopy(state, instance->stateNotTaken);
        return false;
    }
    if (PyObject* args = argsWith("outDict", state)) {
        module->callScript(vxl_SERIALIZE, args, instance);
        Py_DECREF(args);
    }
    return true;
}

// The handler's part of instance's state into state (handlerStateInto), then
// a new dictionary under "__AUTO_SERIALIZE" (replacing what the handler put
// there) that the instance's view fills. A handler the time limit cut
// leaves, when held (the state the project last held for the instance) is
// given, the handler's part of held in its place. Answers whether it was
// cut.
bool serializeInstance(VXLModule* module, VXLModuleInstance* instance, PyObject* state, PyObject* held)
{
    const uint64_t cutBefore = VXLModuleManager::cutHandlerCalls;
    const bool ran = handlerStateInto(module, instance, state);
    const bool cut = VXLModuleManager::cutHandlerCalls != cutBefore;
    if (cut && held != nullptr && PyDict_Check(held))
        replaceWithCopy(state, held);
    else if (ran && !cut)
        nameValuesLost(module, instance, state);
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

// Holds state (taken over) for module's instance of layer, in place of one
// held before; movedOnly: it holds only control values the user moved.
// Module lock and interpreter lock held.
void hold(VXLModule* module, int layer, PyObject* state, bool movedOnly)
{
    auto [entry, added] = module->pendingDeserialize.emplace(layer, state);
    if (!added)
        Py_SETREF(entry->second, state);
    if (movedOnly)
        module->pendingMovedOnly.insert(layer);
    else
        module->pendingMovedOnly.erase(layer);
    VXLModuleManager::prebuildLayersID.insert(layer);
}

// The states held for module's instances are released. Module lock and
// interpreter lock held.
void releaseHeld(VXLModule* module)
{
    for (auto& [layer, pending] : module->pendingDeserialize)
        Py_XDECREF(pending);
    module->pendingDeserialize.clear();
    module->pendingMovedOnly.clear();
}

// Holds the states of a module's state (a dictionary by layer id) for its
// instances; answers how many entries were left out, their layer being no
// decimal number ("2" and 2 both given: the later one holds). Module lock
// and interpreter lock held.
int holdModuleState(VXLModule* module, PyObject* moduleState)
{
    int skipped = 0;
    PyObject* layerKey = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t at = 0;
    while (PyDict_Next(moduleState, &at, &layerKey, &value)) {
        int id = 0;
        if (layerIdOf(layerKey, id))
            hold(module, id, Py_NewRef(value), false);
        else
            ++skipped;
    }
    return skipped;
}

}  // namespace

PyObject* VXLModuleManager::serializeAll(std::vector<CutSerialize>* cut)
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
        CutSerialize moduleCut;
        for (std::size_t i = 0; moduleDict != nullptr && !module->resetInstancesPending && i < module->instances.size();
             ++i) {
            VXLModuleInstance* instance = module->instances[i];
            if (instance->state == vxl_InstanceCreated || module->pendingDeserialize.count(instance->layerID) != 0)
                continue;
            PyObject* state = PyDict_New();
            if (state == nullptr)
                break;
            PyDict_SetItemString(moduleDict, std::to_string(instance->layerID).c_str(), state);
            PyObject* heldState = heldFor(held, instance->layerID);
            if (serializeInstance(module, instance, state, heldState)) {
                const bool kept = heldState != nullptr && PyDict_Check(heldState);
                moduleCut.keptHeld = moduleCut.keptHeld || kept;
                moduleCut.keptPartial = moduleCut.keptPartial || !kept;
            }
            Py_DECREF(state);
        }
        if ((moduleCut.keptHeld || moduleCut.keptPartial) && cut != nullptr) {
            moduleCut.module = Ky3PurePythonRuntime::uniToUtf8(module->name);
            cut->push_back(moduleCut);
        }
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
    Py_XSETREF(collectedProjectState, Ky3PlayerTools::deepCopy(result));
    PyErr_Clear();
    unlock();
    return result;
}

void VXLModuleManager::projectStateSaved()
{
    Ky3PurePythonLock python;
    lock();
    if (collectedProjectState != nullptr)
        Py_XSETREF(heldProjectState, std::exchange(collectedProjectState, nullptr));
    unlock();
}

void VXLModuleManager::noteStateNotTaken(VXLModule* module, bool cut)
{
    if (module == nullptr || module->stateNotTakenAlerted == stateHandedBackCount)
        return;
    module->stateNotTakenAlerted = stateHandedBackCount;
    Ky3PlayerSystemDialogs::showAlert(
        "The data the project holds for module \"" + Ky3PurePythonRuntime::uniToUtf8(module->name) +
        "\" was not taken: its DESERIALIZE handler " +
        (cut ? "ran past the time limit and the module is paused" : "stopped with an error") +
        ". The module goes on from its own start, and the project keeps that data when it is saved.");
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
    Py_CLEAR(collectedProjectState);
    Py_CLEAR(absentModulesState);
    PyObject* loadedNames = PySet_New(nullptr);
    for (VXLModule* module : modules) {
        releaseHeld(module);
        PyObject* key = Ky3PlayerTools::uniToPyString(module->name);
        if (key != nullptr && loadedNames != nullptr)
            PySet_Add(loadedNames, key);
        PyObject* moduleState = key != nullptr && given != nullptr ? PyDict_GetItemWithError(given, key) : nullptr;
        Py_XDECREF(key);
        PyErr_Clear();
        if (moduleState == nullptr || !PyDict_Check(moduleState))
            continue;
        skipped += holdModuleState(module, moduleState);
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

constexpr char storedDataPrefix[] = "<VXLSTOREDTDATA><REF>";
constexpr char virtualContentMark[] = "<VXLVIRTUALCONTENT>";

// The drawings of module's drawing areas in state's automatic values,
// references read only when the state is written or taken, become content
// stored now, the state's own: a copy of the stored content a reference
// names, else, when source is given, its view's drawing as it is now. A
// reference to neither is left out when drop is set. Interpreter lock held.
void takeDrawingsNow(VXLModule* module, VXLModuleInstance* source, PyObject* state, bool drop)
{
    PyObject* automatic =
        state != nullptr && PyDict_Check(state) ? PyDict_GetItemString(state, VXLModuleManager::autoSerializeKey) : nullptr;
    if (automatic == nullptr || !PyDict_Check(automatic))
        return;
    for (std::size_t c = 0; c < module->controls.size(); ++c) {
        if (module->controls[c]->type != vxl_CtrlDrawView)
            continue;
        const std::string key = std::to_string(module->controls[c]->uniqueID);
        PyObject* value = PyDict_GetItemString(automatic, key.c_str());
        const char* text = value != nullptr && PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
        PyErr_Clear();
        if (text == nullptr)
            continue;
        const bool stored = std::strncmp(text, storedDataPrefix, sizeof storedDataPrefix - 1) == 0;
        auto stream = std::make_unique<PexaMemStream>();
        bool taken = false;
        std::string bytes;
        if (stored && VXLModuleManager::copyTemporaryData(std::atoi(text + sizeof storedDataPrefix - 1), bytes)) {
            if (!bytes.empty())
                stream->write(bytes.data(), static_cast<unsigned long>(bytes.size()));
            taken = true;
        } else if ((stored || std::strstr(text, virtualContentMark) != nullptr) && source != nullptr &&
                   source->uiInstance != nullptr) {
            taken = source->uiInstance->exportControlContent(static_cast<int>(c), *stream);
        }
        if (!taken) {
            if (drop)
                PyDict_DelItemString(automatic, key.c_str());
            PyErr_Clear();
            continue;
        }
        stream->setposition(0, 0);
        const int id = VXLModuleManager::storeTemporaryData(std::move(stream));
        if (PyObject* reference = PyUnicode_FromFormat("%s%d", storedDataPrefix, id)) {
            PyDict_SetItemString(automatic, key.c_str(), reference);
            Py_DECREF(reference);
        }
        PyErr_Clear();
    }
}

// The stored content that the drawings of a held state being released name
// (none other names it) is let go of. Interpreter lock held.
void releaseDrawings(PyObject* state)
{
    PyObject* automatic =
        state != nullptr && PyDict_Check(state) ? PyDict_GetItemString(state, VXLModuleManager::autoSerializeKey) : nullptr;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t at = 0;
    while (automatic != nullptr && PyDict_Check(automatic) && PyDict_Next(automatic, &at, &key, &value)) {
        const char* text = PyUnicode_Check(value) ? PyUnicode_AsUTF8(value) : nullptr;
        if (text != nullptr && std::strncmp(text, storedDataPrefix, sizeof storedDataPrefix - 1) == 0)
            VXLModuleManager::takeTemporaryData(std::atoi(text + sizeof storedDataPrefix - 1));
    }
    PyErr_Clear();
}

// The state of a running instance as a copy hands it on: the handler's
// part (handlerStateInto), deep-copied, with the instance view's automatic
// values under "__AUTO_SERIALIZE" (a new reference; null when none could be
// made). Interpreter lock held.
PyObject* copiedState(VXLModule* module, VXLModuleInstance* source)
{
    PyObject* filled = PyDict_New();
    if (filled == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    handlerStateInto(module, source, filled);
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

// The state of module's layer source as a copy held for later takes it (a
// new reference, drawings taken now; null when there is none): the state
// held for that layer and not taken yet, else the state of its running
// instance (a stopped module has none). movedOnly: the held state holds only
// control values the user moved. Module lock and interpreter lock held.
PyObject* stateToCopy(VXLModule* module, int source, bool& movedOnly)
{
    movedOnly = false;
    PyObject* copy = nullptr;
    VXLModuleInstance* from = nullptr;
    if (auto held = module->pendingDeserialize.find(source); held != module->pendingDeserialize.end()) {
        copy = Ky3PlayerTools::deepCopy(held->second);
        movedOnly = module->pendingMovedOnly.count(source) != 0;
        PyErr_Clear();
    } else if (module->currentState != vxl_ModuleStopped) {
        for (VXLModuleInstance* instance : module->instances)
            if (instance->state == vxl_InstanceRunning && instance->layerID == source) {
                from = instance;
                break;
            }
        copy = from != nullptr ? copiedState(module, from) : nullptr;
    }
    if (copy != nullptr)
        takeDrawingsNow(module, from, copy, false);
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
    module->takeState(destination, copy);
    Py_DECREF(copy);
    PyErr_Clear();
}

void VXLModuleManager::copyLayerStateForLater(int source, int destination, bool playingToo)
{
    Ky3PurePythonLock python;
    lock();
    for (std::size_t m = 0; m < modules.size(); ++m) {
        VXLModule* module = modules[m];
        if (!module->layerContextual || (!playingToo && module->currentState == vxl_ModulePlaying))
            continue;
        bool movedOnly = false;
        if (PyObject* copy = stateToCopy(module, source, movedOnly))
            hold(module, destination, copy, movedOnly);
    }
    unlock();
}

void VXLModuleManager::releaseLayersNotIn(const std::set<int>& layers)
{
    const auto released = [&](int layer) { return layer != -1 && layers.count(layer) == 0; };
    Ky3PurePythonLock python;
    lock();
    for (VXLModule* module : modules) {
        for (auto entry = module->pendingDeserialize.begin(); entry != module->pendingDeserialize.end();) {
            if (!released(entry->first)) {
                ++entry;
                continue;
            }
            releaseDrawings(entry->second);
            Py_XDECREF(entry->second);
            module->pendingMovedOnly.erase(entry->first);
            entry = module->pendingDeserialize.erase(entry);
        }
        // Their panels are given back to the window's pool (a stopped or
        // paused module's as it plays).
        VXLModuleWindowHooks* window = VXLModuleEditorServices::get().moduleToWindow(module);
        if (window == nullptr || !module->layerContextual)
            continue;
        for (VXLModuleInstance* instance : module->instances)
            if (released(instance->layerID))
                window->deleteInstanceWithLayerID(instance->layerID);
    }
    std::erase_if(prebuildLayersID, released);
    unlock();
}

void VXLModuleManager::moduleAppeared(VXLModule* module)
{
    if (module == nullptr)
        return;
    lock();
    if (absentModulesState == nullptr) {
        unlock();
        return;
    }
    Ky3PurePythonLock python;
    PyObject* key = Ky3PlayerTools::uniToPyString(module->name);
    PyObject* kept = key != nullptr ? Py_XNewRef(PyDict_GetItemWithError(absentModulesState, key)) : nullptr;
    if (kept != nullptr && PyDict_Check(kept)) {
        PyDict_DelItem(absentModulesState, key);
        releaseHeld(module);
        holdModuleState(module, kept);
        if (VXLModuleEditorServices::get().moduleToWindow(module) != nullptr)
            VXLModuleEditorServices::get().resetInstancesOf(module);
    }
    Py_XDECREF(kept);
    Py_XDECREF(key);
    PyErr_Clear();
    unlock();
}

void VXLModuleManager::keepStateOfRemoved(VXLModule* module)
{
    if (module == nullptr)
        return;
    lock();
    if (heldProjectState == nullptr && module->pendingDeserialize.empty()) {
        unlock();
        return;
    }
    Ky3PurePythonLock python;
    PyObject* key = Ky3PlayerTools::uniToPyString(module->name);
    PyObject* held = key != nullptr && heldProjectState != nullptr && PyDict_Check(heldProjectState)
                         ? PyDict_GetItemWithError(heldProjectState, key)
                         : nullptr;
    PyErr_Clear();
    const bool holds = (held != nullptr && PyDict_Check(held)) || !module->pendingDeserialize.empty();
    PyObject* kept = key != nullptr && holds ? PyDict_New() : nullptr;
    if (kept != nullptr && held != nullptr && PyDict_Check(held)) {
        // As the project was last opened or saved: its drawings as they are
        // now, while the instances whose content the references name live.
        PyObject* layerKey = nullptr;
        PyObject* state = nullptr;
        Py_ssize_t at = 0;
        int id = 0;
        while (PyDict_Next(held, &at, &layerKey, &state)) {
            if (!layerIdOf(layerKey, id))
                continue;
            PyObject* copy = Ky3PlayerTools::deepCopy(state);
            VXLModuleInstance* source = nullptr;
            for (VXLModuleInstance* instance : module->instances)
                if (instance->layerID == id && instance->state != vxl_InstanceCreated)
                    source = instance;
            takeDrawingsNow(module, source, copy, true);
            PyObject* layer = copy != nullptr ? PyUnicode_FromString(std::to_string(id).c_str()) : nullptr;
            if (layer != nullptr)
                PyDict_SetItem(kept, layer, copy);
            Py_XDECREF(layer);
            Py_XDECREF(copy);
            PyErr_Clear();
        }
    }
    if (kept != nullptr) {
        // The states not taken yet lie over it.
        for (const auto& [layer, pending] : module->pendingDeserialize) {
            PyObject* layerKey = PyUnicode_FromString(std::to_string(layer).c_str());
            if (layerKey != nullptr)
                storeCopy(kept, layerKey, pending);
            Py_XDECREF(layerKey);
            PyErr_Clear();
        }
        if (absentModulesState == nullptr)
            absentModulesState = PyDict_New();
        if (absentModulesState != nullptr)
            PyDict_SetItem(absentModulesState, key, kept);
        Py_DECREF(kept);
    }
    Py_XDECREF(key);
    PyErr_Clear();
    unlock();
}
