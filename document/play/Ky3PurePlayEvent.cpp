/*
 * Collects input events and turns each one into a run of script handlers. addEvent queues them,
 * and processEvents swaps the whole queue out, builds a dictionary of locals for each event and
 * hands it to the handlers of the current scene; module control events go to one generated script
 * instead. The event lock guards the queue, the batch in progress and the position in it, and is
 * released before values are built or scripts run. Events hold panels as bare pointers, so
 * panelWillDie has to be called before a panel goes away.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PurePlayEvent.h"

#include "Ky3PlayerHost.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAutomaticChange.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePyKey.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"

namespace {

// The names of the values handlers receive.
Ky3PurePyKey keyAlt("ALT"), keyAttributes("attributes"), keyButton("button"), keyColor("COLOR"),
    keyCommand("COMMAND"), keyControl("CONTROL"), keyControlName("__controlName"), keyDirectKey("directKey"),
    keyFiles("FILES"), keyIsSpecialKey("isSpecialKey"), keyKey("key"), keyLayerPosition("__layerPosition"),
    keyMessage("message"), keyModifiers("modifiers"), keyModuleName("__moduleName"), keyMouseX("mouseX"),
    keyMouseY("mouseY"), keyPanel("panel"), keyShift("SHIFT"), keyText("TEXT"), keyType("type"), keyValue("value");

// A script string of 8-bit text: UTF-8 when it is valid UTF-8, else Latin-1.
PyObject* textToPy(const std::string& text)
{
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (s == nullptr) {
        // The decoding error must be cleared before the interpreter is used again. Latin-1 has a
        // character for every byte, so the second attempt does not fail on content: a lone byte E9
        // is not valid UTF-8 and becomes é.
        PyErr_Clear();
        s = PyUnicode_DecodeLatin1(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    }
    return s;
}

// Scoped hold of the event lock. The blocks that use it are kept short, because code that runs
// scripts must not be reached while it is held.
class EventLock : public Ky3PlayerTools::Hold {
public:
    EventLock() : Hold(Ky3PlayerTools::lockEventDirectorThread, Ky3PlayerTools::unlockEventDirectorThread) {}
};

}  // namespace

Ky3PurePlayEventPool::Ky3PurePlayEventPool(Ky3PurePlayDocument* document)
{
    initScripts(document);
}

void Ky3PurePlayEventPool::initScripts(Ky3PurePlayDocument* document)
{
    // Without a global scene the pool gets no control script. Other events still work, and
    // callRequiredScript returns early.
    if (document == nullptr || document->document == nullptr || document->document->globalScene == nullptr)
        return;
    controlScript = document->document->globalScene->createNewActionScript(ky3_ActionFunction);
    if (controlScript == nullptr)
        return;
    controlScript->functionName = PexaUniString("__VEXALO_GET_CTRL_KEYWORDS");
    // Only a starting text; callRequiredScript replaces the source whenever an event needs a
    // different one.
    controlScript->setScript(PexaUniString(initialControlSource));
}

void Ky3PurePlayEventPool::addEvent(const Ky3PurePlayEvent& event)
{
    EventLock hold;
    // The liveness test must come first, since it decides whether the pointer may be followed to
    // ask isReady. Both happen under the lock that panelWillDie takes, so a panel cannot be
    // cleared from the queue between the test and the push. Events without a panel are queued
    // untested.
    if (event.panel != nullptr && !(Ky3PlayerPanel::isLiveEventLocked(event.panel) && event.panel->isReady()))
        return;
    events.push_back(event);
}

void Ky3PurePlayEventPool::panelWillDie(Ky3PlayerPanel* panel)
{
    if (panel == nullptr)
        return;
    // The events themselves stay and their handlers still run, with None as "panel". In the
    // running batch only events not yet reached are cleared: while index 2 is handled,
    // dispatchNext is 3 and the search starts there.
    EventLock hold;
    for (Ky3PurePlayEvent& e : events)
        if (e.panel == panel)
            e.panel = nullptr;
    for (std::size_t i = dispatchNext; i < dispatching.size(); ++i)
        if (dispatching[i].panel == panel)
            dispatching[i].panel = nullptr;
}

std::size_t Ky3PurePlayEventPool::pendingCount()
{
    EventLock hold;
    // Counts only queued events. Once processEvents has taken a batch, its events no longer count,
    // even while their handlers are still running.
    return events.size();
}

bool Ky3PurePlayEventPool::vexaloEventFilter(Ky3PurePlayEvent* event)
{
    // The host sees the event before the scripts do; when it answers false, processEvents skips
    // the handlers.
    return Ky3PlayerHost::get()->eventFilter(event);
}

void Ky3PurePlayEventPool::processEvents(Ky3PurePlayDocument* document)
{
    // A handler cannot dispatch the events again while they are dispatched.
    if (document == nullptr || document->document == nullptr || dispatchRunning)
        return;
    // The queued events are taken at once; events posted meanwhile, also by
    // the handlers, queue for the next call.
    {
        EventLock hold;
        // The batch vector is empty at this point because Finish cleared it after the previous
        // run, so the swap leaves an empty queue behind.
        dispatching.swap(events);
        dispatchNext = 0;
    }
    dispatchRunning = true;
    // Does the clean-up in a destructor so that it happens on every way out, an exception
    // included. If dispatchRunning stayed set, every later call would return at once.
    struct Finish {
        Ky3PurePlayEventPool& pool;
        ~Finish()
        {
            EventLock hold;
            pool.dispatching.clear();
            pool.dispatchNext = 0;
            pool.dispatchRunning = false;
        }
    } finish{*this};

    bool leftMouseDown = false;
    Ky3PureCompileScriptContext context;
    for (std::size_t i = 0; i < dispatching.size(); ++i) {
        {
            // From here on the event is the dispatcher's: panelWillDie no
            // longer clears its panel.
            EventLock hold;
            dispatchNext = i + 1;
        }
        // The reference stays valid through the handlers: new events go to the other vector, and
        // nothing adds to or removes from this one until Finish runs.
        Ky3PurePlayEvent& event = dispatching[i];
        // The values are built outside the event lock: building a panel's
        // script object may run script code. One run of handlers goes from
        // event to event, and its clock reading with it.
        const Ky3PureCompileScriptContext::RunClock clock = context.runClock;
        context.reset();
        context.runClock = clock;
        context.document = document->document.get();
        context.pyDocument = document->pyDocument;
        PyObject* locals = PyDict_New();
        if (locals == nullptr) {
            PyErr_Clear();
            // Without memory for the locals this event is dropped, and the rest of the batch is
            // still tried.
            continue;
        }
        context.localDict = locals;
        const int handlerKind = fillEventValues(locals, event);
        if (event.kind == ky3_EventModuleControl) {
            // Lives until the end of this branch, so the event's automatic setting covers the
            // script run. Control events skip the time value, the host filter and the scene
            // handlers.
            const Ky3PureAutomaticChange::Scope automatic(event.automatic);
            callRequiredScript(context, event);
        } else {
            document->addTimeParam(locals, context);
            if (event.kind == ky3_EventLeftMouseDown)
                leftMouseDown = true;
            Ky3PureScene* scene = document->document->currentScene;
            // The filter stands first in the condition, so the host is asked even when there is no
            // current scene.
            if (vexaloEventFilter(&event) && scene != nullptr)
                scene->evalActionScriptHierarchy(handlerKind, context);
        }
        // The context is reused for the next event and must not keep a pointer to a dictionary
        // that is about to be released.
        context.localDict = nullptr;
        Py_DECREF(locals);
    }
    // Told once after the whole batch, however many left presses it held and whether or not the
    // filter let them through.
    if (leftMouseDown)
        Ky3PlayerHost::get()->mouseDownInVexaloMainUI();
}

int Ky3PurePlayEventPool::fillEventValues(PyObject* dict, const Ky3PurePlayEvent& event)
{
    // Fills in the values and returns the handler kind to run with them. An unknown event kind
    // adds nothing and gives ky3_ActionNone.
    switch (event.kind) {
    case ky3_EventMouseDragged:
    case ky3_EventMouseMoved:
        addMouseParam(dict, event);
        addModifiersParam(dict, event.modifiers);
        addPanelParam(dict, event.panel);
        return event.kind == ky3_EventMouseDragged ? ky3_ActionMouseDragged : ky3_ActionMouseMoved;
    case ky3_EventLeftMouseUp:
    case ky3_EventLeftMouseDown:
    case ky3_EventRightMouseUp:
    case ky3_EventRightMouseDown: {
        addMouseParam(dict, event);
        addModifiersParam(dict, event.modifiers);
        // Button and direction are worked out separately: a right mouse up is neither left nor
        // down, so it gives "RIGHT" and the mouse-up handlers.
        const bool left = event.kind == ky3_EventLeftMouseUp || event.kind == ky3_EventLeftMouseDown;
        addStringParam(dict, keyButton, left ? "LEFT" : "RIGHT");
        addPanelParam(dict, event.panel);
        const bool down = event.kind == ky3_EventLeftMouseDown || event.kind == ky3_EventRightMouseDown;
        return down ? ky3_ActionMouseDown : ky3_ActionMouseUp;
    }
    case ky3_EventKeyDown:
    case ky3_EventKeyUp:
        addModifiersParam(dict, event.modifiers);
        addStringParam(dict, keyKey, event.key);
        addStringParam(dict, keyDirectKey, event.directKey);
        addIntParam(dict, keyIsSpecialKey, event.isSpecialKey ? 1 : 0);
        addPanelParam(dict, event.panel);
        return event.kind == ky3_EventKeyDown ? ky3_ActionKeyDown : ky3_ActionKeyUp;
    case ky3_EventPanelActivated:
        addPanelParam(dict, event.panel);
        return ky3_ActionPanelActivated;
    case ky3_EventObjectDropped:
        addDropParams(dict, event);
        return ky3_ActionObjectDropped;
    case ky3_EventDragUpdate:
        // Any phase other than 1 and 2 is reported as "EXIT".
        addStringParam(dict, keyMessage,
                       event.dragPhase == 1 ? "ENTER" : event.dragPhase == 2 ? "UPDATE" : "EXIT");
        addDropParams(dict, event);
        return ky3_ActionObjectDragUpdate;
    case ky3_EventModuleControl:
        // The values for a control event are added later by callRequiredScript, once it knows that
        // the event will run.
        return ky3_ActionFunction;
    default:
        return ky3_ActionNone;
    }
}

void Ky3PurePlayEventPool::addDropParams(PyObject* dict, const Ky3PurePlayEvent& event)
{
    const Ky3PurePlayEventDropInfo& drop = event.dropInfo;
    // What was dropped goes into this inner dictionary, while its type goes beside it in the outer
    // one. If the allocation fails, the type is left out too, but panel, mouse and modifiers are
    // still added.
    PyObject* attributes = PyDict_New();
    if (attributes != nullptr) {
        switch (drop.type) {
        case 0: {
            addStringParam(dict, keyType, "COLOR");
            PyObject* color = PyList_New(4);
            if (color != nullptr)
                for (Py_ssize_t i = 0; i < 4; ++i) {
                    PyObject* channel = PyFloat_FromDouble(drop.color[i]);
                    if (channel == nullptr) {
                        PyErr_Clear();
                        // A new list of fixed size starts with null slots, which scripts must not
                        // meet, so a channel that could not be made is filled with None.
                        Py_INCREF(Py_None);
                        channel = Py_None;
                    }
                    // This macro takes over the reference, so channel is not released here.
                    // PyList_Append, used for the files below, takes its own, which is why f is
                    // released there.
                    PyList_SET_ITEM(color, i, channel);
                }
            keyColor.store(attributes, color);
            break;
        }
        case 1:
            addStringParam(dict, keyType, "TEXT");
            keyText.store(attributes, Ky3PlayerTools::uniToPyString(drop.text));
            break;
        case 2: {
            addStringParam(dict, keyType, "FILES");
            PyObject* files = PyList_New(0);
            if (files != nullptr)
                for (const PexaUniString& file : drop.files) {
                    PyObject* f = Ky3PlayerTools::uniToPyString(file);
                    // A file name that cannot be converted or appended is left out, so the list
                    // can be shorter than the dropped set.
                    if (f == nullptr || PyList_Append(files, f) != 0)
                        PyErr_Clear();
                    Py_XDECREF(f);
                }
            keyFiles.store(attributes, files);
            break;
        }
        default:
            break;
        }
    }
    keyAttributes.store(dict, attributes);
    addPanelParam(dict, event.panel);
    addMouseParam(dict, event);
    addModifiersParam(dict, event.modifiers);
}

void Ky3PurePlayEventPool::callRequiredScript(Ky3PureCompileScriptContext& context, const Ky3PurePlayEvent& event)
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    // The script runs against the director's main document, which need not be the one whose events
    // are being processed. The context fields set by processEvents are therefore overwritten
    // below.
    Ky3PurePlayDocument* main = director != nullptr ? director->getMainDocument() : nullptr;
    if (main == nullptr || controlScript == nullptr || context.localDict == nullptr)
        return;
    if (event.controlName == "NONE")
        return;
    // Keeps the part before the first space, so "speed 2" gives "speed". Without a space, find
    // returns npos and the whole name is kept.
    const std::string controlName = event.controlName.substr(0, event.controlName.find(' '));

    context.document = main->document.get();
    context.pyDocument = main->pyDocument;
    context.scene = main->document->globalScene;
    context.classMode = false;
    context.actionType = ky3_ActionFunction;
    context.executeCode = true;

    long layerPosition = 0;
    // A layer ID takes precedence over the index. The host's position is raised by one, so
    // position 0 becomes 1 and an answer of -1 becomes 0, which ends the call. Without an ID,
    // index -2 gives 0, index 0 gives 10, index 9 gives 1, and any other negative index gives -1.
    if (event.layerID != -1) {
        layerPosition = Ky3PlayerHost::get()->layerIDtoLayerPos(event.layerID) + 1;
        if (layerPosition == 0)
            return;  // a layer the module runtime does not know
    } else if (event.layerIndex == -2) {
        layerPosition = 0;
    } else if (event.layerIndex >= 0) {
        layerPosition = 10 - event.layerIndex;
    } else {
        layerPosition = -1;
    }
    addStringParam(context.localDict, keyControlName, controlName);
    addIntParam(context.localDict, keyLayerPosition, layerPosition);
    keyValue.store(context.localDict, PyFloat_FromDouble(event.value));
    keyModuleName.store(context.localDict, Ky3PlayerTools::uniToPyString(event.moduleName));

    std::string text;
    // The expression becomes a line of its own ahead of the fixed one, so it can change value
    // before that line runs. "value=value" would change nothing and is left out, as is an empty
    // expression.
    if (!event.expression.empty() && event.expression != "value=value")
        text = event.expression + "\n";
    text += setValueLine;
    const PexaUniString source = Ky3PlayerTools::convertToUniString(text.c_str());
    // Successive events with the same expression produce the same text, and the script then keeps
    // the source it has.
    if (source != controlScript->source)
        controlScript->setScript(source);

    // Has to be set before the run, because script instances of the document class are bound to
    // the current processing document.
    Ky3PurePlayDocDirector::currentProcessingDocument = main;
    const bool onlyOnce = Ky3PureScript::compileOnlyOnceMode;
    // The source can differ from one event to the next, so the compile-once mode is off for this
    // run. The earlier value is put back afterwards, as the mode is shared by all scripts.
    Ky3PureScript::compileOnlyOnceMode = false;
    controlScript->processScript(context);
    Ky3PureScript::compileOnlyOnceMode = onlyOnce;
}

void Ky3PurePlayEventPool::addMouseParam(PyObject* dict, const Ky3PurePlayEvent& event)
{
    // New references are handed to store and not released here; the same holds for the other
    // values stored in these helpers.
    keyMouseX.store(dict, PyFloat_FromDouble(event.mouseX));
    keyMouseY.store(dict, PyFloat_FromDouble(event.mouseY));
}

void Ky3PurePlayEventPool::addPanelParam(PyObject* dict, Ky3PlayerPanel* panel)
{
    PyObject* value = nullptr;
    if (panel != nullptr)
        value = panel->create_handle_instance();
    // Reached without a panel, for instance after panelWillDie cleared it, or when making the
    // script object failed. Handlers then find None under "panel" rather than an undefined name.
    if (value == nullptr) {
        if (PyErr_Occurred())
            PyErr_Clear();
        Py_INCREF(Py_None);
        value = Py_None;
    }
    keyPanel.store(dict, value);
}

PyObject* Ky3PurePlayEventPool::modifiersToTuple(uint16_t modifiers)
{
    // Despite the method's name the result is a dictionary, a new reference that the caller owns,
    // or null when it cannot be made. All four names are present, with 1 or 0: for Shift and Alt
    // together, SHIFT and ALT are 1 while COMMAND and CONTROL are 0.
    PyObject* dict = PyDict_New();
    if (dict == nullptr)
        return nullptr;
    addIntParam(dict, keyShift, (modifiers & ky3_ModifierShift) ? 1 : 0);
    addIntParam(dict, keyCommand, (modifiers & ky3_ModifierCommand) ? 1 : 0);
    addIntParam(dict, keyControl, (modifiers & ky3_ModifierControl) ? 1 : 0);
    addIntParam(dict, keyAlt, (modifiers & ky3_ModifierAlt) ? 1 : 0);
    return dict;
}

void Ky3PurePlayEventPool::addModifiersParam(PyObject* dict, uint16_t modifiers)
{
    keyModifiers.store(dict, modifiersToTuple(modifiers));
}

void Ky3PurePlayEventPool::addIntParam(PyObject* dict, Ky3PurePyKey& name, long value)
{
    name.store(dict, PyLong_FromLong(value));
}

void Ky3PurePlayEventPool::addStringParam(PyObject* dict, Ky3PurePyKey& name, const std::string& text)
{
    name.store(dict, textToPy(text));
}
