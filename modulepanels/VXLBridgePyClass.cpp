#include "VXLBridgePyClass.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Ky3PlayerSystemDialogs.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAutomaticChange.h"
#include "Ky3PyInit.h"
#include "PexaCanvas.h"
#include "VXLCanvasPreviews.h"
#include "VXLMenuItemFlags.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleManager.h"
#include "VXLScriptArguments.h"
#include "VXLScriptInterfaceCallFunction.h"

namespace {

using vxlscript::intOf;
using vxlscript::textOf;

bool itemsOf(PyObject* args, Py_ssize_t count, PyObject** items)
{
    return vxlscript::itemsAfter<VXLBridgePyClass>(args, count, items);
}

// The layer ids keying the dictionary a function of the main document
// answers; false when it answered none (a failing call answers -1).
bool layerIdsOf(VXLScriptInterfaceCallFunction& call, const char* function, std::set<int>& ids)
{
    if (!call.prepared)
        call.init(PexaUniString(function), {});
    PyObject* answer = call.callFunctionObjResult();
    const bool isDictionary = answer != nullptr && PyDict_Check(answer);
    if (isDictionary) {
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t at = 0;
        while (PyDict_Next(answer, &at, &key, &value)) {
            const long id = PyLong_AsLong(key);
            if (PyErr_Occurred() != nullptr)
                PyErr_Clear();
            else
                ids.insert(static_cast<int>(id));
        }
    }
    Py_XDECREF(answer);
    return isDictionary;
}

// The layer ids of the stack ("getStackLayerId").
bool liveLayerIds(std::set<int>& ids)
{
    static VXLScriptInterfaceCallFunction call;
    return layerIdsOf(call, "getStackLayerId", ids);
}

// The layer ids of both sets ("getSetsLayerId").
bool setsLayerIds(std::set<int>& ids)
{
    static VXLScriptInterfaceCallFunction call;
    return layerIdsOf(call, "getSetsLayerId", ids);
}

// layerDuplicated(source, destination): the modules' instances of layer
// source are copied to layer destination. A layer of the stack gets the copy
// of a playing module once its instances run (the plug callback); a layer
// the stack does not show (a copy into the other set), and the instances of
// a module that does not play, get it now, taken as the instances start.
// The held states and panels of layers that no set holds any more (the
// copies an earlier copy of a set made) are released.
PyObject* layerDuplicated(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, "layerDuplicated", [&]() -> PyObject* {
        PyObject* items[2];
        int source = 0, destination = 0;
        if (!itemsOf(args, 2, items) || !intOf(items[0], source) || !intOf(items[1], destination))
            return nullptr;
        std::set<int> held;
        if (setsLayerIds(held))
            VXLModuleManager::releaseLayersNotIn(held);
        std::set<int> live;
        if (liveLayerIds(live) && live.count(destination) == 0) {
            VXLModuleManager::copyLayerStateForLater(source, destination);
            return nullptr;
        }
        VXLModuleManager::copyLayerStateForLater(source, destination, false);
        VXLModuleManager::needDuplicateLayerSrc = source;
        VXLModuleManager::needDuplicateLayerDest = destination;
        VXLModuleManager::needDuplicateLayer = true;
        VXLModuleManager::needImmediatePythonProcess = true;
        return nullptr;
    });
}

PyObject* setPaused(PyObject* args, const char* method, bool paused)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, method, [&]() -> PyObject* {
        if (itemsOf(args, 0, nullptr))
            VXLModuleManager::globalPaused = paused;
        return nullptr;
    });
}

PyObject* pauseModules(PyObject*, PyObject* args) { return setPaused(args, "pauseModules", true); }
PyObject* unpauseModules(PyObject*, PyObject* args) { return setPaused(args, "unpauseModules", false); }

PyObject* setMenuItemFlag(PyObject* args, const char* method, bool on)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, method, [&]() -> PyObject* {
        PyObject* items[1];
        PexaUniString name;
        if (!itemsOf(args, 1, items) || !textOf(items[0], name))
            return nullptr;
        VXLMenuItemFlags::set(Ky3PlayerTools::convertUniString(name), on);
        return nullptr;
    });
}

PyObject* showMenuItemFlag(PyObject*, PyObject* args) { return setMenuItemFlag(args, "showMenuItemFlag", true); }
PyObject* hideMenuItemFlag(PyObject*, PyObject* args) { return setMenuItemFlag(args, "hideMenuItemFlag", false); }

// alert(text): the text shown to the user in a message box.
PyObject* alert(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, "alert", [&]() -> PyObject* {
        PyObject* items[1];
        PexaUniString text;
        if (itemsOf(args, 1, items) && textOf(items[0], text))
            Ky3PlayerSystemDialogs::showAlert(Ky3PlayerTools::convertUniString(text));
        return nullptr;
    });
}

// isAutomaticChange(): 1 while the scripts running change the show on their
// own (Ky3PureAutomaticChange), 0 while they act for the user.
PyObject* isAutomaticChange(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, "isAutomaticChange", [&]() -> PyObject* {
        return itemsOf(args, 0, nullptr) ? PyLong_FromLong(Ky3PureAutomaticChange::active() ? 1 : 0) : nullptr;
    });
}

// takeControlMoves(): 1 when the user moved a module control since the last
// call, else 0.
PyObject* takeControlMoves(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, "takeControlMoves", [&]() -> PyObject* {
        return itemsOf(args, 0, nullptr) ? PyLong_FromLong(VXLModuleManager::takeControlMovedByUser() ? 1 : 0)
                                         : nullptr;
    });
}

bool isGroupKeyword(const std::string& keyword)
{
    return keyword == "ctrl_master_layerSetGroupA" || keyword == "ctrl_master_layerSetGroupB" ||
           keyword == "ctrl_layerStack_setGroupA" || keyword == "ctrl_layerStack_setGroupB";
}

int feedbackDepth = 0;         // render thread
bool feedbackOverflowTold = false; // since the outermost feedback began

class FeedbackDepth {
public:
    FeedbackDepth() { ++feedbackDepth; }
    ~FeedbackDepth()
    {
        if (--feedbackDepth == 0)
            feedbackOverflowTold = false;
    }
    FeedbackDepth(const FeedbackDepth&) = delete;
    FeedbackDepth& operator=(const FeedbackDepth&) = delete;
};

class ModuleLockScope {
public:
    ModuleLockScope() { VXLModuleManager::lock(); }
    ~ModuleLockScope() { VXLModuleManager::unlock(); }
    ModuleLockScope(const ModuleLockScope&) = delete;
    ModuleLockScope& operator=(const ModuleLockScope&) = delete;
};

PyObject* keywordFeedback(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, "keywordFeedback", [&]() -> PyObject* {
        PyObject* items[3];
        int layer = 0;
        if (!itemsOf(args, 3, items) || !intOf(items[2], layer))
            return nullptr;
        if (feedbackDepth >= VXLBridgePyClass::maxFeedbackDepth) {
            if (!feedbackOverflowTold)
                std::fprintf(stderr, "Vexalo - keyword feedback nested more than %d deep is not delivered\n",
                             VXLBridgePyClass::maxFeedbackDepth);
            feedbackOverflowTold = true;
            return nullptr;
        }
        const FeedbackDepth depth;
        PexaUniString keywordText;
        textOf(items[0], keywordText);
        const std::string keyword = Ky3PlayerTools::convertUniString(keywordText);

        const ModuleLockScope locked;
        if (isGroupKeyword(keyword))
            VXLModuleManager::needImmediatePythonProcess = true;
        std::set<int> live;
        int activated = -1;
        const bool prune = keyword == "ctrl_layer_activated" && intOf(items[1], activated) && activated == 0 &&
                           liveLayerIds(live);
        PyObject* eventArgs = PyDict_New();
        PyObject* layerObject = PyLong_FromLong(layer >= 0 && layer <= 9 ? 10 - layer : layer);
        if (eventArgs == nullptr || layerObject == nullptr || PyDict_SetItemString(eventArgs, "keyword", items[0]) != 0 ||
            PyDict_SetItemString(eventArgs, "param", items[1]) != 0 ||
            PyDict_SetItemString(eventArgs, "layer", layerObject) != 0) {
            Py_XDECREF(layerObject);
            Py_XDECREF(eventArgs);
            return nullptr;
        }
        Py_DECREF(layerObject);
        // A handler may add or remove modules: the list is read afresh at each step.
        for (std::size_t i = 0; i < VXLModuleManager::modules.size(); ++i) {
            VXLModule* module = VXLModuleManager::modules[i];
            if (prune && module->layerContextual)
                module->deleteInstanceNotInSet(live);
            if (module->currentState == vxl_ModulePlaying && module->scripts[vxl_KEYWORDEVENT].length > 0)
                module->callScript(vxl_KEYWORDEVENT, eventArgs, nullptr);
        }
        Py_DECREF(eventArgs);
        return nullptr;
    });
}

PyObject* updateDisplayMapping(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, "updateDisplayMapping", [&]() -> PyObject* {
        if (itemsOf(args, 0, nullptr))
            VXLModuleEditorServices::get().applyMapsToUI();
        return nullptr;
    });
}

PyObject* mediaChanged(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, "mediaChanged", [&]() -> PyObject* {
        PyObject* items[1];
        if (!itemsOf(args, 1, items) || !PyDict_Check(items[0]))
            return nullptr;
        int id = -1;
        if (!intOf(PyDict_GetItemString(items[0], "ID"), id) || id < 0 || id > 997)
            return nullptr;
        PexaCanvas* canvas = nullptr;
        if (PyObject* canvasObject = PyDict_GetItemString(items[0], "CANVAS"))
            canvas = static_cast<PexaCanvas*>(
                Ky3PyAbstractClass::args_extract_cppobject(canvasObject, Ky3PyInit::findClass("Ky3Canvas")));
        VXLCanvasPreviews::updateCanvas(id + 1, canvas);
        return nullptr;
    });
}

// serialize(): the modules' project state; a module whose SERIALIZE the
// time limit cut is named in an alert.
PyObject* serialize(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, "serialize", [&]() -> PyObject* {
        if (!itemsOf(args, 0, nullptr))
            return nullptr;
        std::vector<VXLModuleManager::CutSerialize> cut;
        PyObject* state = VXLModuleManager::serializeAll(&cut);
        for (const VXLModuleManager::CutSerialize& one : cut) {
            std::string kept = "The project keeps the data it held for it when it was last opened or saved";
            if (one.keptPartial)
                kept = one.keptHeld ? kept + ", and where it held none, what the handler stored before it was stopped"
                                    : "The project held no data for it, and keeps what the handler stored before "
                                      "it was stopped";
            Ky3PlayerSystemDialogs::showAlert("The data of module \"" + one.module +
                                              "\" could not be saved: its SERIALIZE handler ran past the time limit "
                                              "and the module is paused. " +
                                              kept + ".");
        }
        return state;
    });
}

// stateSaved(): the state serialize() answered last was written to the
// project's file; it is the state the project holds from now on.
PyObject* stateSaved(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, "stateSaved", [&]() -> PyObject* {
        if (itemsOf(args, 0, nullptr))
            VXLModuleManager::projectStateSaved();
        return nullptr;
    });
}

// deserialize(state): hands the state back; answers the names of the
// modules it holds states for that are not installed (a list of texts).
PyObject* deserialize(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLBridgePyClass::thisClass, "deserialize", [&]() -> PyObject* {
        PyObject* items[1];
        if (!itemsOf(args, 1, items) || !PyDict_Check(items[0]))
            return nullptr;
        const std::vector<std::string> absent = VXLModuleManager::deserializeAll(items[0]);
        PyObject* names = PyList_New(0);
        for (const std::string& name : absent) {
            PyObject* text = names != nullptr ? PyUnicode_FromString(name.c_str()) : nullptr;
            if (text != nullptr)
                PyList_Append(names, text);
            Py_XDECREF(text);
        }
        PyErr_Clear();
        return names;
    });
}

PyMethodDef bridgeMethods[] = {
    KY3_PY_COMMON_METHODS(VXLBridgePyClass),
    VXL_PY_HASH_ROW(VXLBridgePyClass),
    KY3_PY_METHOD_ROW("layerDuplicated", &layerDuplicated),
    KY3_PY_METHOD_ROW("pauseModules", &pauseModules),
    KY3_PY_METHOD_ROW("unpauseModules", &unpauseModules),
    KY3_PY_METHOD_ROW("showMenuItemFlag", &showMenuItemFlag),
    KY3_PY_METHOD_ROW("hideMenuItemFlag", &hideMenuItemFlag),
    KY3_PY_METHOD_ROW("keywordFeedback", &keywordFeedback),
    KY3_PY_METHOD_ROW("updateDisplayMapping", &updateDisplayMapping),
    KY3_PY_METHOD_ROW("mediaChanged", &mediaChanged),
    KY3_PY_METHOD_ROW("serialize", &serialize),
    KY3_PY_METHOD_ROW("stateSaved", &stateSaved),
    KY3_PY_METHOD_ROW("deserialize", &deserialize),
    KY3_PY_METHOD_ROW("alert", &alert),
    KY3_PY_METHOD_ROW("isAutomaticChange", &isAutomaticChange),
    KY3_PY_METHOD_ROW("takeControlMoves", &takeControlMoves),
    KY3_PY_END_OF_TABLE,
};

} // namespace

VXLBridgePyClass::VXLBridgePyClass() : Ky3PyClassTail(bridgeMethods, noAttributes, "VXLBridge") {}
