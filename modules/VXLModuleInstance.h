// One running copy of a module: its own script dictionary, in which all its
// handlers run, its layer (or none) and its panel view; and one queued
// control event for a module's MESSAGE handler.
//
// Instance states: 5 created, 2 start requested, 1 running, 0 idle (its
// layer left the stack), 3 end requested, 4 to be deleted. Fields change only
// under the module lock; the dictionary is touched only on the render thread.
#pragma once

#include <atomic>

#include "PexaUniString.h"

typedef struct _object PyObject;

class VXLModule;
class VXLModulePanelView;

enum VXLModuleInstanceState : int {
    vxl_InstanceIdle = 0,
    vxl_InstanceRunning = 1,
    vxl_InstanceStartRequested = 2,
    vxl_InstanceEndRequested = 3,
    vxl_InstanceToDelete = 4,
    vxl_InstanceCreated = 5,
};

class VXLModuleInstance {
public:
    // Named after the module, "__|VXLINST|__" and the layer id; state 5.
    VXLModuleInstance(VXLModule* module, VXLModulePanelView* view, int layerID);
    // Hands the dictionary to the module manager's release queue.
    virtual ~VXLModuleInstance();
    VXLModuleInstance(const VXLModuleInstance&) = delete;
    VXLModuleInstance& operator=(const VXLModuleInstance&) = delete;

    PexaUniString getName() const { return name; }
    VXLModule* getItsModule() { return itsModule; }

    // Creates the dictionary when missing, with "__name__" "Vexalo" and
    // "__builtins__" the interpreter's builtins. Interpreter lock held.
    void initDictionary();

    // The stack position of a layer id through the main document's
    // "getStackLayerId", -1 when the id is unknown or the call gave no
    // dictionary. Render thread.
    static int layerIDtoLayerPos(int layerID);

    PexaUniString name;
    int layerID = -1;
    int state = vxl_InstanceCreated;
    VXLModulePanelView* uiInstance = nullptr;
    VXLModule* itsModule = nullptr;
    PyObject* pyDictionary = nullptr;  // owned
    // The handler's part of a state handed to the instance that its
    // DESERIALIZE did not take whole (it raised, or the time limit cut it):
    // its saves and copies keep it in place of SERIALIZE's until a
    // DESERIALIZE runs whole. Owned; render thread, module lock.
    PyObject* stateNotTaken = nullptr;
    double uniqueID = 0;

private:
    static std::atomic<long long> instanceCounter;
};

// One queued control event. kind 0: a float value (values[0]); 1: a text; 2:
// a mouse action (valueKey) with x, y, pressure, tilt x, tilt y, rotation.
struct VXLListenMessage {
    int kind = 0;
    PexaUniString message;
    PexaUniString controlName;
    PexaUniString valueKey;
    PexaUniString text;
    double values[6] = {0, 0, 0, 0, 0, 0};
    double instanceUniqueID = 0;
    // Sent by the user (outside an automatic change): the project changed
    // when it is queued and again when the module pass applies it.
    bool movedByUser = false;
};
