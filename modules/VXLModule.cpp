/*
 * Runs the script handlers of one module for its instances and carries the module through its play
 * states. spendTime is the regular pass: it hands over changed script text, applies the wanted
 * state, runs the periodical handler, empties the queue of control messages, and then starts, ends
 * and deletes instances. callScript picks the instances whose state allows a handler kind, and
 * runForInstance executes the compiled text in the instance's own dictionary. Control changes run
 * at once on the render thread and are queued under listenLock from elsewhere. Compiled scripts
 * are tied to one launch of the main document and are made again after the next.
 */
#include "VXLModule.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "Ky3Lock.h"
#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAutomaticChange.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PurePyConsoleBuffer.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"
#include "PexaMemStream.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleManager.h"
#include "VXLModuleViews.h"
#include "VXLScriptInterfaceCallFunction.h"

VXLModule* VXLModule::processingScriptModule = nullptr;
VXLModuleInstance* VXLModule::processingScriptInstance = nullptr;
// While set, spendTime skips the periodical handler and also leaves control messages in their
// queue.
std::atomic<bool> VXLModule::periodicalScriptDisabled{false};
// Handler calls in progress, innermost last. processingScriptModule and processingScriptInstance
// follow the last entry, so a handler that sets off another call has its own module and instance
// back once the inner one returns.
std::vector<std::pair<VXLModule*, VXLModuleInstance*>> VXLModule::stackCalls;

namespace {

// Used both to create a handler's script in the scene and as the action type of the context it
// runs in.
constexpr int functionHandlerKind = 12;

// Indexed by script type, so the order has to follow those constants. The texts also become part
// of the compiled function names and of the error texts.
const char* const kindNames[vxl_ScriptTypeCount] = {"INIT",  "MESSAGE",      "PERIODICAL", "CLEANUP",    "EVENT",
                                                     "KEYWORDEVENT", "PAUSEEVENT", "SERIALIZE", "DESERIALIZE"};

// The error text the interpreter printed for a handler call (the error
// stream's, which goes to standard error or the authoring application) names
// module handlers by module and handler, not by the names they are compiled
// under; the error itself keeps them, for the script error window.
void nameHandlersInPrintedError(Ky3PureCompileScriptContext& context)
{
    Ky3PurePyConsoleBuffer* buffer = Ky3PurePyConsoleBuffer::getErrBuffer();
    if (buffer == nullptr)
        return;
    std::string printed;
    buffer->streamToString(printed);
    const std::string readable =
        context.readableErrorText(printed, [](const Ky3PureCompileScriptErrorLocation& where) -> std::string {
            // Looks through the modules for the owner of the script by pointer. The null check
            // matters: a handler not compiled yet has a null slot, which a location without a
            // script would otherwise match.
            for (VXLModule* module : VXLModuleManager::modules)
                for (int kind = 0; kind < vxl_ScriptTypeCount; ++kind)
                    if (where.script != nullptr && where.script == module->compiledScripts[kind])
                        return "Module \"" + Ky3PurePythonRuntime::uniToUtf8(module->name) + "\", handler " +
                               kindNames[kind];
            return std::string();
        });
    if (readable == printed)
        return;
    // Emptied first, or the readable text would be appended to the one it replaces.
    buffer->reset();
    buffer->getStream()->write(readable.data(), static_cast<unsigned long>(readable.size()));
}

// Answers a document only when its global scene exists too, so callers can go through
// document->globalScene without checks of their own. Null also covers the case of no director.
Ky3PurePlayDocument* mainDocument()
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    Ky3PurePlayDocument* main = director != nullptr ? director->getMainDocument() : nullptr;
    return main != nullptr && main->document && main->document->globalScene != nullptr ? main : nullptr;
}

// The shared instance of a script class of the application, kept in cached
// and made again when the registry's class is another than the one that
// made it (a new host); None (borrowed) while the class is not registered.
// An instance of a replaced class is left alive: its class may be gone.
PyObject* sharedInstanceOf(const std::string& className, PyObject*& cached)
{
    Ky3PyAbstractClass* scriptClass = Ky3PyInit::findClass(className);
    PyObject* type = scriptClass != nullptr ? scriptClass->classObject : nullptr;
    if (type == nullptr)
        return Py_None;
    if (cached != nullptr && reinterpret_cast<PyObject*>(Py_TYPE(cached)) == type)
        return cached;
    // A failed attempt answers None for this call and leaves cached as it was, so the next handler
    // call tries again.
    PyObject* instance = scriptClass->newInstance();
    if (instance == nullptr || instance == Py_None) {
        PyErr_Clear();
        Py_XDECREF(instance);
        return Py_None;
    }
    cached = instance;
    return cached;
}

// The project state restores the calling thread is inside
// (restoringProjectState).
thread_local int restoringDepth = 0;

// Marks the calling thread as restoring for as long as it lives. The depth is counted, so a nested
// restore does not end the outer one. Copying is ruled out because a copy would count down without
// having counted up.
class ProjectStateRestore {
public:
    ProjectStateRestore() { ++restoringDepth; }
    ~ProjectStateRestore() { --restoringDepth; }
    ProjectStateRestore(const ProjectStateRestore&) = delete;
    ProjectStateRestore& operator=(const ProjectStateRestore&) = delete;
};

// A new empty dictionary; null (error cleared) when none can be made.
PyObject* newDict()
{
    PyObject* dict = PyDict_New();
    if (dict == nullptr)
        PyErr_Clear();
    return dict;
}

}  // namespace

VXLModule::VXLModule() : listenLock(new Ky3Lock(true)), preferencesDict(plist_new_dict()) {}

// Instances, compiled scripts and waiting states are released under the manager's lock. Scripts
// and Python states are handed to the manager and not freed directly; the interpreter lock is not
// taken here.
VXLModule::~VXLModule()
{
    for (VXLModuleControl* control : controls)
        delete control;
    controls.clear();
    VXLModuleManager::lock();
    for (VXLModuleInstance* instance : instances)
        delete instance;
    instances.clear();
    for (Ky3PureActionScript*& script : compiledScripts) {
        // The serial travels with the script so that the launch it was compiled for remains known
        // when its turn to be deleted comes.
        if (script != nullptr)
            VXLModuleManager::scriptToDelete.emplace_back(script, compiledDocumentSerial);
        script = nullptr;
    }
    // A state that no instance has picked up still holds a reference, which is given back here.
    for (auto& [layer, state] : pendingDeserialize)
        VXLModuleManager::deletePyObject(state);
    pendingDeserialize.clear();
    pendingMovedOnly.clear();
    delete listenLock;
    listenLock = nullptr;
    VXLModuleManager::unlock();
    plist_free(preferencesDict);
}

// An unknown kind gives an empty string and not null, so the result can be joined to other text
// unchecked.
const char* VXLModule::kindName(int kind)
{
    return kind >= 0 && kind < vxl_ScriptTypeCount ? kindNames[kind] : "";
}

// The name a handler is compiled under. Module Foo with kind INIT gives
// _VXL_START_Foo|_VXL_|INIT_VXL_END_. The module name goes in unchanged.
PexaUniString VXLModule::compileName(const PexaUniString& moduleName, int kind)
{
    PexaUniString text("_VXL_START_");
    text += moduleName;
    text += PexaUniString("|_VXL_|");
    text += PexaUniString(kindName(kind));
    text += PexaUniString("_VXL_END_");
    return text;
}

// --- Instances -------------------------------------------------------------

VXLModuleInstance* VXLModule::newInstance(VXLModulePanelView* view, int layerID)
{
    VXLModuleManager::lock();
    auto* instance = new VXLModuleInstance(this, view, layerID);
    // From here the module owns the instance: spendTime or the destructor deletes it, and the
    // returned pointer is borrowed.
    instances.push_back(instance);
    VXLModuleManager::unlock();
    return instance;
}

void VXLModule::deleteInstance(VXLModuleInstance* instance)
{
    if (instance == nullptr)
        return;
    VXLModuleManager::lock();
    // Nothing is deleted here, the state is only marked for spendTime. A running or idle instance
    // is sent through CLEANUP first, while one that has not started goes straight to deletion. An
    // instance already waiting for its end keeps that state, since marking it for deletion would
    // skip its CLEANUP.
    if (instance->state == vxl_InstanceRunning || instance->state == vxl_InstanceIdle)
        instance->state = vxl_InstanceEndRequested;
    else if (instance->state != vxl_InstanceEndRequested)
        instance->state = vxl_InstanceToDelete;
    VXLModuleManager::unlock();
}

void VXLModule::deleteInstanceWithVisualID(int layerID)
{
    VXLModuleManager::lock();
    // The editor window decides which instance belongs to the layer; with no window for this
    // module nothing happens.
    if (VXLModuleWindowHooks* window = VXLModuleEditorServices::get().moduleToWindow(this))
        window->deleteInstanceWithLayerID(layerID);
    VXLModuleManager::unlock();
}

void VXLModule::deleteInstanceNotInSet(std::set<int>& layers)
{
    VXLModuleManager::lock();
    if (VXLModuleWindowHooks* window = VXLModuleEditorServices::get().moduleToWindow(this))
        window->deleteInstanceNotInSet(layers);
    VXLModuleManager::unlock();
}

VXLModuleInstance* VXLModule::getProcessingScriptInstance()
{
    return processingScriptInstance;
}

bool VXLModule::restoringProjectState()
{
    // Answers for the calling thread alone, because the depth is thread local: while the render
    // thread restores a state, another thread still gets false.
    return restoringDepth > 0;
}

// --- Handlers ----------------------------------------------------------------

Ky3PureActionScript* VXLModule::compiledScript(int kind)
{
    if (!prepareCompiledScripts())
        return nullptr;
    // A script is made on first use and then kept. The main document can be used unchecked because
    // prepareCompiledScripts has just found it, but kind has to be in range already.
    if (compiledScripts[kind] == nullptr) {
        Ky3PureActionScript* script = mainDocument()->document->globalScene->createNewActionScript(functionHandlerKind);
        if (script == nullptr)
            return nullptr;
        script->functionName = compileName(name, kind);
        script->setScript(scripts[kind]);
        compiledScripts[kind] = script;
    }
    return compiledScripts[kind];
}

// To be called before a compiled script is used: it answers false when there is no main document
// to run in, and forgets pointers kept from an earlier launch.
bool VXLModule::prepareCompiledScripts()
{
    Ky3PurePlayDocument* main = mainDocument();
    if (main == nullptr)
        return false;
    if (compiledDocumentSerial != main->launchSerial) {
        // Those of a stopped main document went with its scenes.
        for (Ky3PureActionScript*& script : compiledScripts)
            script = nullptr;
        compiledDocumentSerial = main->launchSerial;
    }
    return true;
}

void VXLModule::recompileAll()
{
    if (!prepareCompiledScripts())
        return;
    // Slots still empty need nothing, as compiledScript gives them the current text when they are
    // first used.
    for (int kind = 0; kind < vxl_ScriptTypeCount; ++kind)
        if (compiledScripts[kind] != nullptr)
            compiledScripts[kind]->setScript(scripts[kind]);
}

// Runs one handler kind for the whole module, or for one instance when only is given. Instances
// whose state does not fit the kind are passed over silently, so callers need not look at states
// first. args may be null, is shared by the runs and remains the caller's.
void VXLModule::callScript(int kind, PyObject* args, VXLModuleInstance* only)
{
    if (kind < 0 || kind >= vxl_ScriptTypeCount || !prepareCompiledScripts())
        return;
    Ky3PurePythonLock python;
    // Walked by index with the size read anew each round, because a handler may cause an instance
    // to be added, which would invalidate iterators.
    for (std::size_t i = 0; i < instances.size(); ++i) {
        VXLModuleInstance* instance = instances[i];
        if (only != nullptr && instance != only)
            continue;
        const int state = instance->state;
        switch (kind) {
        case vxl_INIT:
            // The state moves on before the handler runs, so code called from INIT already finds a
            // running instance. Instances that are running are accepted as well: a restart, or a
            // start after a stop, depends on that.
            if (state == vxl_InstanceStartRequested)
                instance->state = vxl_InstanceRunning;
            else if (state != vxl_InstanceRunning)
                continue;
            break;
        case vxl_CLEANUP:
            // Only an instance whose own end was requested becomes deletable. When the whole
            // module stops, running instances keep their state through CLEANUP, and the next INIT
            // finds them again.
            if (state == vxl_InstanceEndRequested)
                instance->state = vxl_InstanceToDelete;
            else if (state != vxl_InstanceRunning)
                continue;
            break;
        case vxl_SERIALIZE:
        case vxl_DESERIALIZE:
            // An idle instance can still save and restore its state, although the other kinds pass
            // it over.
            if (state != vxl_InstanceRunning && state != vxl_InstanceIdle)
                continue;
            break;
        default:
            if (state != vxl_InstanceRunning)
                continue;
            break;
        }
        runForInstance(kind, args, instance);
        // While the window is still to rebuild the instances (a project's
        // state was just handed back), an instance that starts is one the
        // rebuild replaces: the state waits for its successor.
        if (kind != vxl_INIT || resetInstancesPending)
            continue;
        // A restored state waits under its layer id until INIT has run, so that DESERIALIZE works
        // on what INIT has set up and is not overwritten by it.
        auto pending = pendingDeserialize.find(instance->layerID);
        if (pending == pendingDeserialize.end())
            continue;
        PyObject* stored = pending->second;
        // Taken out of the map before any restoring code runs, so a nested call cannot hand the
        // same state over twice. The map's reference passes to this block, which drops it below.
        pendingDeserialize.erase(pending);
        // True when the layer was also listed in pendingMovedOnly; the DESERIALIZE handler is then
        // skipped and only the automatic part of the state is applied.
        const bool movedOnly = pendingMovedOnly.erase(instance->layerID) > 0;
        // The restored state and the control values it sends to the
        // handlers are the project's, not the user's changes; the layers
        // keep the project's own values.
        const Ky3PureAutomaticChange::Scope restoring;
        const ProjectStateRestore layersKept;
        takeState(instance, stored, !movedOnly);
        Py_DECREF(stored);
        PyErr_Clear();
    }
}

// Hands a state back in two steps: the DESERIALIZE handler receives the whole dictionary as
// inDict, then the panel view receives the entry under autoSerializeKey. The second step also
// follows a failed or cut handler. state is borrowed, so the caller still releases it.
void VXLModule::takeState(VXLModuleInstance* instance, PyObject* state, bool handlers)
{
    if (instance == nullptr || state == nullptr)
        return;
    Ky3PurePythonLock python;
    if (handlers) {
        // Compared again after the call, because a false answer from runForInstance does not tell
        // a cut from a script error or from having nothing to run.
        const uint64_t cutBefore = VXLModuleManager::cutHandlerCalls;
        bool whole = false;
        if (PyObject* deserializeArgs = newDict()) {
            PyDict_SetItemString(deserializeArgs, "inDict", state);
            whole = runForInstance(vxl_DESERIALIZE, deserializeArgs, instance);
            Py_DECREF(deserializeArgs);
        }
        const bool cut = VXLModuleManager::cutHandlerCalls != cutBefore;
        // The handler's part of a state it did not take whole stays the
        // instance's until one is taken whole.
        PyObject* notTaken = nullptr;
        if ((!whole || cut) && PyDict_Check(state)) {
            // A copy is needed since the automatic entry is deleted from it, while state must keep
            // that entry for the step further down. A state without the entry makes the deletion
            // raise an error, which is cleared below.
            notTaken = Ky3PlayerTools::deepCopy(state);
            if (notTaken != nullptr && PyDict_Check(notTaken))
                PyDict_DelItemString(notTaken, VXLModuleManager::autoSerializeKey);
            PyErr_Clear();
        }
        // Done in either case: after a state was taken whole, notTaken is null and this releases
        // what an earlier attempt had left.
        Py_XSETREF(instance->stateNotTaken, notTaken);
        if (!whole || cut)
            VXLModuleManager::noteStateNotTaken(this, cut);
    }
    PyObject* autoState = PyDict_Check(state) ? PyDict_GetItemString(state, VXLModuleManager::autoSerializeKey) : nullptr;
    if (autoState != nullptr && instance->uiInstance != nullptr)
        instance->uiInstance->pyAutodeserialize(autoState);
    PyErr_Clear();
}

// Executes one handler for one instance and answers true only if it ran without errors and was not
// cut. False also means that there was no main document, script or dictionary to run with. The
// instance's dictionary serves as both globals and locals. The interpreter lock must be held, as
// callScript and takeState do.
bool VXLModule::runForInstance(int kind, PyObject* args, VXLModuleInstance* instance)
{
    static const std::string vexaloClassName = "Vexalo", moduleClassName = "Module";
    static PyObject* vexaloCached = nullptr;
    static PyObject* moduleCached = nullptr;
    Ky3PurePlayDocument* main = mainDocument();
    Ky3PureActionScript* script = compiledScript(kind);
    if (main == nullptr || script == nullptr)
        return false;
    instance->initDictionary();
    PyObject* dict = instance->pyDictionary;
    if (dict == nullptr)
        return false;

    // Arguments hide the names they share with the dictionary only during
    // the call.
    PyObject* saved = newDict();
    if (saved == nullptr)
        return false;
    if (args != nullptr && PyDict_Check(args)) {
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t at = 0;
        while (PyDict_Next(args, &at, &key, &value)) {
            // Only values about to be hidden are saved. With {msg: 1, n: 2} in the dictionary and
            // {msg: 5} as arguments, saved becomes {msg: 1}, the handler sees msg as 5, and the
            // update after the call brings back 1. The lookup gives a borrowed reference, so
            // storing it in saved is what keeps the old value alive when it is replaced.
            PyObject* old = PyDict_GetItemWithError(dict, key);
            if (old != nullptr)
                PyDict_SetItem(saved, key, old);
        }
        PyDict_Update(dict, args);
    }
    // Set after the arguments, so an argument of the same name does not hide these two, and set on
    // each call because the shared instances can change with the registered class.
    PyDict_SetItemString(dict, "vexalo", sharedInstanceOf(vexaloClassName, vexaloCached));
    PyDict_SetItemString(dict, "module", sharedInstanceOf(moduleClassName, moduleCached));
    PyErr_Clear();

    Ky3PureCompileScriptContext context;
    context.classMode = false;
    context.executeCode = true;
    context.globalDict = dict;
    context.localDict = dict;
    context.scene = main->document->globalScene;
    context.actionType = functionHandlerKind;
    // The errors are read from the context after the run and handed to the editor services below.
    context.broadcastErrors = false;
    context.useGivenGlobals = true;
    context.noDocumentGlobals = true;
    context.document = main->document.get();
    context.pyDocument = main->pyDocument;

    // Remembered because this call may come from within the processing of another document, which
    // has to find itself current again afterwards.
    Ky3PurePlayDocument* const wasProcessing = Ky3PurePlayDocDirector::currentProcessingDocument;
    Ky3PurePlayDocDirector::currentProcessingDocument = main;
    stackCalls.emplace_back(this, instance);
    processingScriptModule = this;
    processingScriptInstance = instance;
    Ky3PureScript::compileOnlyOnceMode = false;
    // What a module does by itself changes the show automatically; its
    // answers to the user's controls and input (MESSAGE, EVENT) and to a
    // keyword's change (KEYWORDEVENT) are of whatever caused them.
    const Ky3PureAutomaticChange::Scope automatic(kind != vxl_MESSAGE && kind != vxl_EVENT &&
                                                  kind != vxl_KEYWORDEVENT);
    // The start and end calls enclose just the script, so for an outermost call neither the
    // preparation above nor the error reporting below is timed.
    VXLModuleManager::handlerCallStarted(this, kind);
    script->processScript(context);
    const bool cut = VXLModuleManager::handlerCallEnded();
    Ky3PureScript::compileOnlyOnceMode = true;
    stackCalls.pop_back();
    processingScriptModule = stackCalls.empty() ? nullptr : stackCalls.back().first;
    processingScriptInstance = stackCalls.empty() ? nullptr : stackCalls.back().second;
    Ky3PurePlayDocDirector::currentProcessingDocument = wasProcessing;

    if (!context.errors.empty())
        nameHandlersInPrintedError(context);
    // A call the time limit cut was reported by the limit.
    if (!context.errors.empty() && !cut)
        VXLModuleEditorServices::get().addContextErrors(this, kind, context);
    PyDict_Update(dict, saved);
    Py_DECREF(saved);
    PyErr_Clear();
    return context.errors.empty() && !cut;
}

// --- The module pass -----------------------------------------------------------

void VXLModule::spendTime(float elapsedMs)
{
    Ky3PurePythonLock python;
    if (prepareCompiledScripts()) {
        // The flag is cleared before the text is handed over, so an edit that arrives meanwhile
        // sets it again and is picked up by the next pass. Clearing it for a slot not compiled yet
        // loses nothing, as the first use takes the current text.
        for (int kind = 0; kind < vxl_ScriptTypeCount; ++kind)
            if (scriptDirty[kind].exchange(false) && compiledScripts[kind] != nullptr)
                compiledScripts[kind]->setScript(scripts[kind]);
    }

    const int wanted = wantedState.load();
    const int current = currentState.load();
    // The range check relies on vxl_ModuleStopped being the lowest and vxl_ModuleRestart the
    // highest of the states. Wanted values outside it are ignored.
    const bool validChange = wanted != current && wanted >= vxl_ModuleStopped && wanted <= vxl_ModuleRestart &&
                             !(wanted == vxl_ModuleStopped && current == vxl_ModuleStopped);
    if (validChange) {
        // Messages queued under the old state are dropped, so the handlers do not receive them
        // after the change.
        flush_all_listen_messages();
        PyObject* args = newDict();
        bool nowPlaying = false;
        switch (wanted) {
        case vxl_ModulePlaying:
        case vxl_ModulePaused:
            // From stopped, both wanted states run INIT and send no PAUSEEVENT. A module that
            // starts paused is therefore initialized, but gets no periodical calls yet.
            if (current == vxl_ModuleStopped) {
                callScript(vxl_INIT, args, nullptr);
            } else {
                // PAUSEEVENT is sent in both directions and this value tells them apart: 1 when
                // playing turns to paused, 0 when paused turns to playing.
                PyObject* paused = PyLong_FromLong(wanted == vxl_ModulePaused ? 1 : 0);
                if (args != nullptr && paused != nullptr)
                    PyDict_SetItemString(args, "paused", paused);
                Py_XDECREF(paused);
                callScript(vxl_PAUSEEVENT, args, nullptr);
            }
            currentState = wanted;
            nowPlaying = wanted == vxl_ModulePlaying;
            break;
        case vxl_ModuleStopped:
            callScript(vxl_CLEANUP, args, nullptr);
            // Set after the CLEANUP calls have returned, because stopAndWait takes this value as
            // the sign that the stop is done.
            currentState = vxl_ModuleStopped;
            break;
        case vxl_ModuleRestart: {
            // New text goes in before CLEANUP, so a restart already runs the edited CLEANUP
            // handler on the old run.
            recompileAll();
            if (current == vxl_ModulePlaying || current == vxl_ModulePaused) {
                PyObject* empty = newDict();
                callScript(vxl_CLEANUP, empty, nullptr);
                Py_XDECREF(empty);
            }
            callScript(vxl_INIT, args, nullptr);
            currentState = vxl_ModulePlaying;
            // Only a request that still says restart turns into playing. If a stop was asked for
            // while CLEANUP or INIT ran, the exchange fails, wantedState stays stopped and the
            // next pass acts on it.
            int restart = vxl_ModuleRestart;
            wantedState.compare_exchange_strong(restart, vxl_ModulePlaying);
            nowPlaying = true;
            break;
        }
        default:
            break;
        }
        if (nowPlaying) {
            // What the start sends to the panel counts as an automatic change and not as the
            // user's.
            const Ky3PureAutomaticChange::Scope starting;
            autoflushControlValuesToUI();
        }
        Py_XDECREF(args);
        // Reported after each accepted change; going to paused gives 0, just as a stop does.
        if (VXLModuleWindowHooks* window = VXLModuleEditorServices::get().moduleToWindow(this))
            window->noteEnterExitPlay(currentState == vxl_ModulePlaying ? 1 : 0);
        VXLModuleEditorServices::get().setUpdateModuleMenu();
    }

    // currentState may have been set a few lines above, so a module that starts in this pass gets
    // its first periodical call in it too. While the instances are about to be rebuilt, both the
    // handler and the queue wait.
    if (currentState == vxl_ModulePlaying && !periodicalScriptDisabled && !resetInstancesPending) {
        if (scripts[vxl_PERIODICAL].length > 0) {
            if (PyObject* args = newDict()) {
                // Handlers receive seconds: a pass of 40 ms arrives as about 0.04.
                const float elapsed = elapsedMs * 0.001f;
                addDoubleParam("elapsed", static_cast<double>(elapsed), args);
                callScript(vxl_PERIODICAL, args, nullptr);
                Py_DECREF(args);
            }
        }
        // Outside the test for periodical text, so a module without that handler still gets its
        // control messages.
        process_all_listen_messages();
    }

    // An ending instance usually takes two passes: CLEANUP marks it for deletion and the next pass
    // erases it. An erase sends the walk back to the front, which can shorten this. With A ending
    // and B to be deleted, A is cleaned up, B is erased, and the renewed walk then erases A.
    for (std::size_t i = 0; i < instances.size();) {
        VXLModuleInstance* instance = instances[i];
        if (instance->state == vxl_InstanceEndRequested) {
            PyObject* args = newDict();
            callScript(vxl_CLEANUP, args, instance);
            Py_XDECREF(args);
            if (instance->uiInstance != nullptr)
                instance->uiInstance->noteEnterExitPlay(0);
        } else if (instance->state == vxl_InstanceToDelete) {
            // Removed from the list before it is deleted, so code run by its destructor no longer
            // finds it there.
            instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(i));
            delete instance;
            i = 0;
            continue;
        } else if (instance->state == vxl_InstanceStartRequested && currentState == vxl_ModulePlaying) {
            // Instances added while the module plays get their INIT here. In a paused module they
            // wait until it plays again.
            PyObject* args = newDict();
            callScript(vxl_INIT, args, instance);
            Py_XDECREF(args);
            if (instance->uiInstance != nullptr)
                instance->uiInstance->noteEnterExitPlay(1);
        }
        ++i;
    }
}

// --- Control events ------------------------------------------------------------

namespace {

// The common way in for control events. Whether the user caused the change is decided now, because
// the automatic scope in force at this moment may be over when a queued message is processed.
void queueOrRun(VXLModule* module, VXLListenMessage& message)
{
    message.movedByUser = !Ky3PureAutomaticChange::active();
    if (message.movedByUser)
        VXLModuleManager::noteControlMovedByUser();
    // Run at once, before this function returns, and so ahead of messages from other threads that
    // are still queued.
    if (VXLModuleManager::isRenderThread()) {
        module->process_listen_message(message);
        return;
    }
    module->listenLock->lock();
    module->listenMessages.push_back(message);
    module->listenLock->unlock();
}

}  // namespace

void VXLModule::indirect_listen_floatcontrol(const PexaUniString& message, const PexaUniString& control,
                                             const PexaUniString& valueKey, double value, VXLModuleInstance* instance)
{
    if (instance == nullptr)
        return;
    VXLListenMessage event;
    // kind tells process_listen_message what to unpack: 0 is a number under valueKey, 1 a text
    // under valueKey, 2 the six mouse values with an action.
    event.kind = 0;
    event.message = message;
    event.controlName = control;
    event.valueKey = valueKey;
    event.values[0] = value;
    // The id is stored and not the pointer, since the instance may be deleted before a queued
    // message is processed.
    event.instanceUniqueID = instance->uniqueID;
    queueOrRun(this, event);
}

void VXLModule::indirect_listen_textcontrol(const PexaUniString& message, const PexaUniString& control,
                                            const PexaUniString& valueKey, const PexaUniString& text,
                                            VXLModuleInstance* instance)
{
    if (instance == nullptr)
        return;
    VXLListenMessage event;
    event.kind = 1;
    event.message = message;
    event.controlName = control;
    event.valueKey = valueKey;
    event.text = text;
    event.instanceUniqueID = instance->uniqueID;
    queueOrRun(this, event);
}

void VXLModule::indirect_listen_mousecontrol(const PexaUniString& message, const PexaUniString& control,
                                             const PexaUniString& action, float x, float y, float pressure,
                                             float tiltX, float tiltY, float rotation, VXLModuleInstance* instance)
{
    if (instance == nullptr)
        return;
    VXLListenMessage event;
    event.kind = 2;
    event.message = message;
    event.controlName = control;
    // For mouse events this field carries the action, which the handler receives as ACTION; it
    // does not name a parameter here.
    event.valueKey = action;
    // In the order of the names X, Y, PRESSURE, TILTX, TILTY, ROTATION in process_listen_message;
    // the two lists have to change together.
    const float values[6] = {x, y, pressure, tiltX, tiltY, rotation};
    for (int i = 0; i < 6; ++i)
        event.values[i] = values[i];
    event.instanceUniqueID = instance->uniqueID;
    queueOrRun(this, event);
}

// Turns an event into the MESSAGE arguments msg and param and calls the handler of the instance
// that sent it. For example, a number 0.5 from control gain with value key LEVEL gives param
// {NAME: gain, LEVEL: 0.5}. If the instance has been removed since, the event is dropped.
void VXLModule::process_listen_message(const VXLListenMessage& event)
{
    Ky3PurePythonLock python;
    VXLModuleInstance* target = nullptr;
    for (VXLModuleInstance* instance : instances)
        if (instance->uniqueID == event.instanceUniqueID)
            target = instance;
    if (target == nullptr)
        return;
    // A move queued while the project was looked at (its save) is applied
    // only now: it changes the project from here on too.
    if (event.movedByUser)
        VXLModuleManager::noteControlMovedByUser();
    PyObject* args = newDict();
    PyObject* param = newDict();
    if (args != nullptr && param != nullptr) {
        addStringParam("msg", event.message, args);
        addStringParam("NAME", event.controlName, param);
        const std::string valueKey = Ky3PurePythonRuntime::uniToUtf8(event.valueKey);
        switch (event.kind) {
        case 0:
            addDoubleParam(valueKey.c_str(), event.values[0], param);
            break;
        case 1:
            addStringParam(valueKey.c_str(), event.text, param);
            break;
        case 2: {
            const char* const names[6] = {"X", "Y", "PRESSURE", "TILTX", "TILTY", "ROTATION"};
            for (int i = 0; i < 6; ++i)
                addDoubleParam(names[i], event.values[i], param);
            addStringParam("ACTION", event.valueKey, param);
            break;
        }
        default:
            break;
        }
        PyDict_SetItemString(args, "param", param);
        // callScript passes over a target that is not running, so a message arriving before its
        // INIT is lost and not kept for later.
        callScript(vxl_MESSAGE, args, target);
    }
    Py_XDECREF(param);
    Py_XDECREF(args);
    PyErr_Clear();
}

void VXLModule::process_all_listen_messages()
{
    // Taken out under the lock, run outside it: a handler may queue more,
    // which wait for the next pass.
    std::vector<VXLListenMessage> queued;
    listenLock->lock();
    queued.swap(listenMessages);
    listenLock->unlock();
    for (const VXLListenMessage& event : queued)
        process_listen_message(event);
}

void VXLModule::flush_all_listen_messages()
{
    listenLock->lock();
    listenMessages.clear();
    listenLock->unlock();
}

void VXLModule::py_send_message_to_all_instance(PyObject* msg, PyObject* param)
{
    Ky3PurePythonLock python;
    PyObject* args = newDict();
    if (args == nullptr)
        return;
    // None takes the place of a missing value, so both names exist in the handler. The same param
    // object goes to each instance in turn, and a change one handler makes to it is visible to the
    // next.
    PyDict_SetItemString(args, "msg", msg != nullptr ? msg : Py_None);
    PyDict_SetItemString(args, "param", param != nullptr ? param : Py_None);
    PyErr_Clear();
    for (std::size_t i = 0; i < instances.size(); ++i)
        callScript(vxl_MESSAGE, args, instances[i]);
    Py_DECREF(args);
}

// --- Direct events -------------------------------------------------------------

void VXLModule::deliverDirectEvent(const char* type, PyObject* param)
{
    // The caller holds the interpreter lock and keeps its own reference to param. With a null
    // param the event is dropped.
    PyObject* args = newDict();
    if (args != nullptr && param != nullptr) {
        addStringParam("type", PexaUniString(type), args);
        PyDict_SetItemString(args, "param", param);
        PyErr_Clear();
        callScript(vxl_EVENT, args, nullptr);
    }
    Py_XDECREF(args);
}

void VXLModule::callDirectEventScript(const Ky3PurePlayEvent& event)
{
    // Only kinds 7 and 8 pass, which go out as KEYDOWN and KEYUP, and neither while modules are
    // globally paused.
    if (VXLModuleManager::globalPaused || (event.kind != 7 && event.kind != 8))
        return;
    Ky3PurePythonLock python;
    PyObject* param = newDict();
    if (param != nullptr) {
        addStringParam("key", Ky3PlayerTools::convertToUniString(event.key.c_str()), param);
        // If the tuple cannot be made, the event is still delivered, without a modifiers entry.
        if (PyObject* modifiers = Ky3PurePlayEventPool::modifiersToTuple(event.modifiers)) {
            PyDict_SetItemString(param, "modifiers", modifiers);
            Py_DECREF(modifiers);
        }
        PyErr_Clear();
    }
    deliverDirectEvent(event.kind == 7 ? "KEYDOWN" : "KEYUP", param);
    Py_XDECREF(param);
}

// Shared by MIDI and DMX packets. The integers land in param under their own keys beside
// timestamp, and message is added only if given. A DMX packet for universe 1, channel 5, value 128
// gives {universe: 1, channel: 5, value: 128, timestamp: t} with no message key.
void VXLModule::deliverNumericEvent(const char* type, std::initializer_list<std::pair<const char*, long>> ints,
                                    double timestamp, const char* message)
{
    if (VXLModuleManager::globalPaused)
        return;
    Ky3PurePythonLock python;
    PyObject* param = newDict();
    if (param != nullptr) {
        for (const auto& [key, value] : ints)
            addIntParam(key, value, param);
        addDoubleParam("timestamp", timestamp, param);
        if (message != nullptr)
            addStringParam("message", PexaUniString(message), param);
    }
    deliverDirectEvent(type, param);
    Py_XDECREF(param);
}

void VXLModule::callDirectEventScript(const Ky3PlayerMidiPacket& packet)
{
    deliverNumericEvent("MIDI",
                        {{"channel", packet.channel},
                         {"rawEvent", packet.status},
                         {"param1", packet.param1},
                         {"param2", packet.param2}},
                        packet.timeStamp, Ky3PlayerMidiManager::keywordOfStatus(packet.status));
}

void VXLModule::callDirectEventScript(const Ky3PlayerDMXPacket& packet)
{
    deliverNumericEvent("DMX", {{"universe", packet.universe}, {"channel", packet.channel}, {"value", packet.value}},
                        packet.time, nullptr);
}

// --- Smaller operations ----------------------------------------------------------

void VXLModule::stopAndWait(bool keepPlaying)
{
    // The stop itself is carried out by spendTime, so this waits for passes to go by, and only if
    // a stop was asked for. A module that was not playing returns at once.
    if (askToStop(keepPlaying))
        VXLModuleManager::waitForPasses([this] { return currentState.load() == vxl_ModuleStopped; });
}

// Only a playing module is asked; a paused one answers false and stays as it is. keepPlaying
// records in wasPlaying that the module was running before the stop.
bool VXLModule::askToStop(bool keepPlaying)
{
    if (currentState != vxl_ModulePlaying)
        return false;
    wantedState = vxl_ModuleStopped;
    preferencesDirty = true;
    if (keepPlaying)
        wasPlaying = true;
    return true;
}

bool VXLModule::isGroupNameUsed(const PexaUniString& groupName) const
{
    return std::any_of(controls.begin(), controls.end(),
                       [&](const VXLModuleControl* control) { return control->groupName == groupName; });
}

// Gives out ids by counting up. Once the counter has reached the largest value, it looks for gaps
// among the ids in use, lowest first, and answers -1 when none is left. A negative counter begins
// again at 0, which makes 1 the next id.
int32_t VXLModule::ControlIds::next()
{
    constexpr int32_t largest = std::numeric_limits<int32_t>::max();
    if (module.controlIdCounter < 0)
        module.controlIdCounter = 0;
    if (module.controlIdCounter < largest)
        return ++module.controlIdCounter;
    // The ids in use are gathered once for this object. Ids it hands out later need no entry,
    // because candidate has already moved past them.
    if (!listed) {
        for (const VXLModuleControl* control : module.controls)
            if (control != nullptr && control->uniqueID > 0)
                used.push_back(control->uniqueID);
        std::sort(used.begin(), used.end());
        listed = true;
    }
    // With used holding 1, 2, 4 and candidate at 1, the search passes 1 and 2, answers 3 and
    // leaves candidate at 4; the next call passes 4 and answers 5. Sorting lets below move forward
    // only, duplicates included. candidate must be able to go beyond largest, or the loop would
    // not end.
    for (; candidate <= largest; ++candidate) {
        while (below < used.size() && used[below] < candidate)
            ++below;
        if (below == used.size() || used[below] != candidate)
            return static_cast<int32_t>(candidate++);
    }
    return -1;
}

// Takes ownership either way: after false the control has already been deleted and must not be
// used by the caller.
bool VXLModule::appendNewControl(VXLModuleControl* control)
{
    control->uniqueID = takeControlId();
    if (control->uniqueID == -1) {
        std::fprintf(stderr, "Vexalo - module %s: no control id is left; the new control is left out\n",
                     Ky3PlayerTools::convertUniString(name).c_str());
        delete control;
        return false;
    }
    controls.push_back(control);
    return true;
}

void VXLModule::noteDirty()
{
    VXLModuleEditorServices::get().setDocumentEdited(true);
}

void VXLModule::autoflushControlValuesToUI()
{
    if (!autoflush)
        return;
    if (VXLModuleWindowHooks* window = VXLModuleEditorServices::get().moduleToWindow(this))
        window->flushAllValues();
}

void VXLModule::eraseDirectKeys()
{
    // Both function objects are static, prepared once and shared by all modules, so the module's
    // name has to be set before each call.
    static VXLScriptInterfaceCallFunction eraseDelta;
    static VXLScriptInterfaceCallFunction eraseFilters;
    if (!eraseDelta.prepared)
        eraseDelta.init(PexaUniString("eraseModuleDelta"), {vxl_ParamString, vxl_ParamEnd});
    if (!eraseFilters.prepared)
        eraseFilters.init(PexaUniString("eraseAllPixelFiltersPREandPOST"), {vxl_ParamString, vxl_ParamEnd});
    eraseDelta.params[0].stringValue = name;
    eraseDelta.callFunction();
    eraseFilters.params[0].stringValue = name;
    eraseFilters.callFunction();
}

namespace {

// Stores a new value under key and drops the reference made for it.
void storeNew(const char* key, PyObject* value, PyObject* dict)
{
    // If the value could not be made or dict is null, the key stays unset and the error is
    // cleared, so callers of the add functions have nothing to check.
    if (value != nullptr && dict != nullptr)
        PyDict_SetItemString(dict, key, value);
    Py_XDECREF(value);
    PyErr_Clear();
}

}  // namespace

void VXLModule::addIntParam(const char* key, long value, PyObject* dict)
{
    storeNew(key, PyLong_FromLong(value), dict);
}

void VXLModule::addDoubleParam(const char* key, double value, PyObject* dict)
{
    storeNew(key, PyFloat_FromDouble(value), dict);
}

void VXLModule::addStringParam(const char* key, const PexaUniString& value, PyObject* dict)
{
    storeNew(key, Ky3PlayerTools::uniToPyString(value), dict);
}

// --- The module directory's view ---------------------------------------------------

PexaUniString VXLModule::controlName(int control)
{
    return control >= 0 && control < controlCount() ? controls[control]->name : PexaUniString();
}

PexaUniString VXLModule::controlGroup(int control)
{
    return control >= 0 && control < controlCount() ? controls[control]->groupName : PexaUniString();
}

double VXLModule::instanceUniqueId(int instance)
{
    // An index out of range gives -1; the name functions above answer empty text in the same case.
    return instance >= 0 && instance < instanceCount() ? instances[instance]->uniqueID : -1;
}

bool VXLModule::instanceHasPanelView(int instance)
{
    return instance >= 0 && instance < instanceCount() && instances[instance]->uiInstance != nullptr;
}

bool VXLModule::exportControlContent(int instance, int control, PexaMemStream& stream)
{
    // instanceHasPanelView covers both the instance index and a missing view, so the pointer can
    // be used directly below. On this early false the stream is left untouched.
    if (!instanceHasPanelView(instance) || control < 0 || control >= controlCount())
        return false;
    return instances[instance]->uiInstance->exportControlContent(control, stream);
}
