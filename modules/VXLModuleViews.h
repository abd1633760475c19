// What the module runtime asks of the module windows and their panel
// instance views, which the module panels build. The runtime only calls
// through these interfaces; a module without a window, or an instance
// without a view, simply gets none of these calls.
#pragma once

#include <set>

typedef struct _object PyObject;

class PexaMemStream;

// The panel view that shows one module instance.
class VXLModulePanelView {
public:
    virtual ~VXLModulePanelView() = default;
    // 1 when the instance now runs, 0 when it stopped or paused.
    virtual void noteEnterExitPlay(int playing) = 0;
    // Adds the view's own state to the dictionary a project stores for the
    // instance, and reads it back.
    virtual void pyAutoserialize(PyObject* outDict) = 0;
    virtual void pyAutodeserialize(PyObject* value) = 0;
    // Lets the view of the control at that index write its content into
    // stream; false when the view has no such control.
    virtual bool exportControlContent(int control, PexaMemStream& stream) = 0;
};

// What the runtime asks of the floating window of one module (the window
// widget, VXLModuleWindow, is built by the module panels).
class VXLModuleWindowHooks {
public:
    virtual ~VXLModuleWindowHooks() = default;
    // 1 when the module now plays, 0 when it stopped or paused.
    virtual void noteEnterExitPlay(int playing) = 0;
    // Pushes every control value back into the module (after a start).
    virtual void flushAllValues() = 0;
    // Retire the instance view of that layer, or every view whose layer is
    // not in layers.
    virtual void deleteInstanceWithLayerID(int layerID) = 0;
    virtual void deleteInstanceNotInSet(const std::set<int>& layers) = 0;
};
