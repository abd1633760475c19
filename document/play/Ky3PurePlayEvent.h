// Input events of a running document and the queue that dispatches them.
//
// Other threads (the direct-input poller, the output views, the module
// controls) post copies of Ky3PurePlayEvent into a document's event pool;
// at the start of each play step the pool turns every queued event into the
// local values of its handler kind and runs the handlers of the current scene
// and its ancestors. A module-control event instead runs a generated script
// that hands the control's value to the application's script interface in the
// main document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PexaUniString.h"

struct _object;
typedef struct _object PyObject;

class Ky3PlayerPanel;
class Ky3PureActionScript;
class Ky3PureCompileScriptContext;
class Ky3PurePlayDocument;
class Ky3PurePyKey;

// Event kinds and the handler each one runs.
enum ky3_PlayEventKind : int32_t {
    ky3_EventNone = 0,            // handler kind 0, "time" only
    ky3_EventMouseDragged = 1,    // "mouseDragged"
    ky3_EventMouseMoved = 2,      // "mouseMoved"
    ky3_EventLeftMouseUp = 3,     // "mouseUp", button "LEFT"
    ky3_EventLeftMouseDown = 4,   // "mouseDown", button "LEFT"
    ky3_EventRightMouseUp = 5,    // "mouseUp", button "RIGHT"
    ky3_EventRightMouseDown = 6,  // "mouseDown", button "RIGHT"
    ky3_EventKeyDown = 7,         // "keyDown"
    ky3_EventKeyUp = 8,           // "keyUp"
    ky3_EventPanelActivated = 9,  // "panelActivated"
    ky3_EventObjectDropped = 10,  // "objectDropped"
    ky3_EventDragUpdate = 11,     // "objectDragUpdate"
    ky3_EventModuleControl = 12,  // the module-control script
};

// Modifier bits.
enum : uint16_t {
    ky3_ModifierShift = 1,
    ky3_ModifierCommand = 2,
    ky3_ModifierControl = 4,
    ky3_ModifierAlt = 8,
};

// Dragged payload: 0 colour, 1 text, 2 file list.
struct Ky3PurePlayEventDropInfo {
    int32_t type = 0;
    PexaUniString text;
    std::vector<PexaUniString> files;
    float color[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

// One input event, copied by value. Whoever posts an event fills the fields
// its kind uses; the others keep their zero defaults.
class Ky3PurePlayEvent {
public:
    int32_t kind = ky3_EventNone;
    Ky3PlayerPanel* panel = nullptr;  // kinds 1 to 11
    float mouseX = 0;                 // kinds 1 to 6, 10, 11
    float mouseY = 0;
    uint16_t modifiers = 0;           // kinds 1 to 8, 10, 11
    std::string key;                  // kinds 7, 8
    std::string directKey;
    bool isSpecialKey = false;
    double value = 0;                 // kind 12: new control value
    std::string controlName;          // output-map target; "NONE" for none
    std::string expression;           // run before the value is set
    int32_t layerIndex = 0;           // used when layerID is -1
    int32_t layerID = -1;             // module instance's layer, -1 none
    PexaUniString moduleName;
    bool automatic = false;           // kind 12: posted by an automatic change (Ky3PureAutomaticChange)
    Ky3PurePlayEventDropInfo dropInfo;  // kinds 10, 11
    int32_t dragPhase = 0;            // kind 11: 1 enter, 2 move, else exit
};

class Ky3PurePlayEventPool {
public:
    // Empty queue; creates the module-control script in the document's global
    // scene (null document: no script).
    explicit Ky3PurePlayEventPool(Ky3PurePlayDocument* document);
    virtual ~Ky3PurePlayEventPool() = default;
    Ky3PurePlayEventPool(const Ky3PurePlayEventPool&) = delete;
    Ky3PurePlayEventPool& operator=(const Ky3PurePlayEventPool&) = delete;

    // Dispatches the events queued when the call begins (render thread).
    // Events posted meanwhile, also by the handlers, wait for the next call.
    virtual void processEvents(Ky3PurePlayDocument* document);
    // Queued events naming panel lose their panel (any thread).
    virtual void panelWillDie(Ky3PlayerPanel* panel);

    // Appends a copy (any thread); an event naming a panel that is not ready,
    // or that is closing or already deleted by another thread, is dropped.
    // The panel is looked up among the live panels under the event lock,
    // which a closing panel takes too, so a pointer to a deleted panel is
    // never followed.
    void addEvent(const Ky3PurePlayEvent& event);
    void initScripts(Ky3PurePlayDocument* document);
    // Runs the module-control script of event in the main document.
    void callRequiredScript(Ky3PureCompileScriptContext& context, const Ky3PurePlayEvent& event);
    // False when the application consumed the event.
    bool vexaloEventFilter(Ky3PurePlayEvent* event);

    // Number of queued events (any thread).
    std::size_t pendingCount();

    // Value builders: they put the values into a script dictionary (the
    // caller holds the interpreter lock).
    static void addMouseParam(PyObject* dict, const Ky3PurePlayEvent& event);
    static void addPanelParam(PyObject* dict, Ky3PlayerPanel* panel);
    static void addModifiersParam(PyObject* dict, uint16_t modifiers);
    // {"SHIFT", "COMMAND", "CONTROL", "ALT"} of integers 0 or 1; a new reference.
    static PyObject* modifiersToTuple(uint16_t modifiers);
    static void addIntParam(PyObject* dict, Ky3PurePyKey& name, long value);
    static void addStringParam(PyObject* dict, Ky3PurePyKey& name, const std::string& text);

    // Oldest first; guarded by the event lock. Vectors, so that the room of
    // one step's events serves the next steps without allocating.
    std::vector<Ky3PurePlayEvent> events;
    Ky3PureActionScript* controlScript = nullptr;  // owned by the global scene

    // Source the module-control script starts with, and the line that hands
    // the value over.
    static constexpr const char* initialControlSource =
        "vexaloscriptinterface.setValue(controlName,layerPosition,value)\n";
    static constexpr const char* setValueLine =
        "vexaloscriptinterface.setValue(__controlName,value,__layerPosition,__moduleName)\n";

private:
    // The events being dispatched, taken from the queue at once. Those from
    // dispatchNext on are guarded by the event lock (panelWillDie clears
    // their panels too); those before it belong to the dispatcher.
    std::vector<Ky3PurePlayEvent> dispatching;
    std::size_t dispatchNext = 0;
    bool dispatchRunning = false;

    // Puts the values of event's kind into dict; returns the handler kind.
    static int fillEventValues(PyObject* dict, const Ky3PurePlayEvent& event);
    static void addDropParams(PyObject* dict, const Ky3PurePlayEvent& event);
};
