/*
 * Drives one running document from launch to shutdown. The constructor reads it from a stream,
 * init compiles its scripts and enters the first scene, play_step then runs one frame at a time,
 * and stop runs the exit handlers and deletes the panels. Handlers reach the scripts through
 * runHandlers or runFunction, which build a fresh dictionary of locals for each run. The
 * interpreter lock is taken at the entry points and taken again further in, so it has to nest.
 * Scripts may create or release panels in the middle of a frame, which is why refreshPanels shares
 * its working lists with releasePanel.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PurePlayDocument.h"

#include <algorithm>
#include <set>

#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureDocument.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PurePyKey.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "Ky3PureWORAbstractMedia.h"
#include "Ky3PureWorldObject.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"
#include "PexaLayer.h"
#include "PexaTimeCounter.h"

std::atomic<bool> Ky3PurePlayDocument::intializingDocument{false};
bool Ky3PurePlayDocument::multioutputMode = false;
bool Ky3PurePlayDocument::multioutputDecided = false;

namespace {

// Starts at 0 and the constructor adds 1 to the value it fetched, so the first document gets
// serial 1. It is atomic, so two constructions cannot draw the same number.
std::atomic<uint64_t> nextLaunchSerial{0};

Ky3PurePyKey keyElapsed("elapsed"), keyTime("time");

// A new dictionary, or null with the interpreter error cleared.
PyObject* newDict()
{
    PyObject* dict = PyDict_New();
    if (dict == nullptr)
        PyErr_Clear();
    return dict;
}

// Holds the document's lock for its lifetime.
class FunctionsHold {
public:
    explicit FunctionsHold(Ky3Lock& held) : lock(held)
    {
        // The helper is told about the lock only once it is held, and the destructor tells it
        // before the unlock, so both notices fall inside the locked stretch.
        Ky3PlayerTools::lockReleasingInterpreter(lock);
        Ky3PlayerTools::enteredFunctionLock();
    }
    ~FunctionsHold()
    {
        Ky3PlayerTools::leavingFunctionLock();
        lock.unlock();
    }
    FunctionsHold(const FunctionsHold&) = delete;
    FunctionsHold& operator=(const FunctionsHold&) = delete;

private:
    Ky3Lock& lock;
};

}  // namespace

const char* const Ky3PurePlayDocument::scriptClassName = "Ky3Document";

Ky3PurePlayDocument::Ky3PurePlayDocument(const std::string& documentName, const std::string& documentPath,
                                         PexaStreamOperators& stream)
    : Ky3PyHandlerSupervisor(Ky3PyInit::findClass(scriptClassName)), document(std::make_unique<Ky3PureDocument>()),
      launchSerial(nextLaunchSerial.fetch_add(1) + 1), name(documentName), path(documentPath)
{
    // The document must be read before the event pool is made: the pool's constructor adds its
    // control script to the global scene, and makes none when that scene is missing.
    document->read_class(stream);
    eventPool = std::make_unique<Ky3PurePlayEventPool>(this);
}

Ky3PurePlayDocument::~Ky3PurePlayDocument()
{
    Ky3PurePythonLock python;
    // The exit handlers still need the stored document, pyDocument and the event pool, so stopping
    // comes before all of these are released. Called from a destructor, this runs the stop of this
    // class even if a derived class overrides it.
    stop();
    // The pool points to a script that a scene of the document created, so it goes before the
    // document does.
    eventPool.reset();
    document.reset();
    // Scripts may still hold wrappers: they outlive the document, empty.
    empty_all_instances();
    // The pointer is null when init never ran or could not make the instance, hence the X form.
    Py_XDECREF(pyDocument);
    pyDocument = nullptr;
    if (soundCaptureStarted)
        stopSoundLevelCapture();
}

void Ky3PurePlayDocument::init()
{
    Ky3PurePythonLock python;
    // Without a path there is no folder to search, and the media keep the locations they were read
    // with.
    if (!path.empty()) {
        bool changed = false;
        Ky3PlayerTools::findPathesForDocument(document.get(), path, false, changed, nullptr);
    }
    // A repeated init drops the instance of the earlier one instead of leaking it.
    Py_XDECREF(pyDocument);
    pyDocument = nullptr;
    // The class wraps the current processing document, which is this one.
    if (bindingClass != nullptr) {
        PyObject* made = bindingClass->newInstance();
        // An instance that is bound to no C++ object is of no use to scripts and is released. The
        // start then goes on with pyDocument null.
        if (bindingClass->py2cpp_object(made) != nullptr)
            pyDocument = made;
        else
            Py_DECREF(made);
    }

    // Classes are built first with execution on, so that they exist when the action scripts are
    // compiled. Those are only compiled here, with execution off, and run later.
    Ky3PureCompileScriptContext context;
    context.document = document.get();
    context.pyDocument = pyDocument;
    context.executeCode = true;
    document->updatePyClasses(context);
    context.executeCode = false;
    document->compilePyActionScripts(context);
    document->buildAllPyGlobalDictionaries();

    // The compile settings must not carry over into the enter handlers, so the context is reset
    // and given the instance again.
    context.reset();
    context.pyDocument = pyDocument;
    intializingDocument = true;
    document->executePyEnterExitPlayActionScripts(context, true);
    intializingDocument = false;

    // The entry scene is set after the enter-play handlers, so a current scene chosen by one of
    // them is overwritten. It must be set before the next call, which runs the handlers of
    // whatever scene is current.
    document->currentScene = document->entryScene;
    enterCurrentScene();
}

void Ky3PurePlayDocument::callPlug(ky3_DocumentPlugMsg message)
{
    if (plugFunction != nullptr)
        plugFunction(message);
}

void Ky3PurePlayDocument::play_step(float elapsed)
{
    // Held for the whole step, so the handlers, the requested functions and the panel refresh run
    // without another thread's Python code between them unless something inside gives the
    // interpreter up.
    Ky3PurePythonLock python;
    callPlug(ky3_PlugBeforeEvents);
    eventPool->processEvents(this);
    // The director and both of its managers are optional; a missing one only means that its
    // packets are not processed in this step.
    if (Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector) {
        if (director->midiManager != nullptr)
            director->midiManager->processPackets(this);
        if (director->dmxManager != nullptr)
            director->dmxManager->processPackets(this);
    }
    callPlug(ky3_PlugAfterInput);
    runPeriodicalHandlers(elapsed);
    // Coming after the periodical handlers, this also picks up functions that those handlers
    // marked, so they run in the same step.
    callRequiredFunctions();
    callPlug(ky3_PlugAfterScripts);
    prepareForMultioutput();
    refreshPanels();
    Ky3PlayerHost::get()->pbufferSpendTime();
    callPlug(ky3_PlugEndOfStep);
}

void Ky3PurePlayDocument::runPeriodicalHandlers(float elapsed)
{
    runHandlers(ky3_ActionPeriodical, true, &elapsed);
}

void Ky3PurePlayDocument::runHandlers(int kind, bool hierarchy, const float* elapsed)
{
    // Takes no interpreter lock itself: play_step, enterCurrentScene and exitCurrentScene hold it
    // around the call. Without a current scene, or without memory for the locals, no handler runs.
    Ky3PureScene* scene = document->currentScene;
    PyObject* locals = newDict();
    if (scene == nullptr || locals == nullptr) {
        Py_XDECREF(locals);
        return;
    }
    Ky3PureCompileScriptContext context;
    context.document = document.get();
    context.pyDocument = pyDocument;
    context.localDict = locals;
    addTimeParam(locals, context);
    // The value is scaled by 0.001, so 20 reaches the scripts as 0.02. With a null pointer, as for
    // the enter and exit handlers, the name "elapsed" is not defined at all.
    if (elapsed != nullptr)
        keyElapsed.store(locals, PyFloat_FromDouble(static_cast<float>(*elapsed * 0.001)));
    if (hierarchy)
        scene->evalActionScriptHierarchy(kind, context);
    else
        scene->evalActionScriptOfThisScene(kind, context);
    Py_DECREF(locals);
}

void Ky3PurePlayDocument::refreshPanels()
{
    // Works on a copy, because rendering can run scripts that change panels. A panel created
    // during the loop is not in the copy and waits for the next step.
    std::vector<Ky3PlayerPanel*> pending = panels;
    std::vector<Ky3PlayerPanel*> rendered;
    // Lends the addresses of the two local lists to releasePanel, which removes a panel from them
    // before deleting it. Otherwise the loops below could use a deleted panel.
    refreshPending = &pending;
    refreshRendered = &rendered;
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    Ky3PlayerHost::get()->applyLogicPasses(director != nullptr ? director->lastElapsed : 0.0f);
    bool drew = true;
    // Passes repeat until one draws nothing, because drawing a panel can make another one due. If
    // A composites B and only B needs a refresh, the first pass skips A, draws B and flags A, and
    // the second pass draws A. A drawn panel leaves pending, so it is drawn at most once per step
    // and the loop ends even when panels composite each other.
    while (drew) {
        drew = false;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Ky3PlayerPanel* panel = pending[i];
            if (!(panel->needsRefresh() && panel->render(false)))
                continue;
            // render may run scripts that release panels: look the panel up again.
            auto at = std::find(pending.begin(), pending.end(), panel);
            // The panel was released during its own render. The pointer may only be compared from
            // here on, not followed.
            if (at == pending.end())
                continue;
            // Scripts may also have released panels further forward. If this one stood at 2 and
            // the one at 0 has gone, it now stands at 1, and the loop must go on from there.
            i = static_cast<std::size_t>(at - pending.begin());
            rendered.push_back(panel);
            pending.erase(at);
            for (Ky3PlayerPanel* other : pending)
                other->setRefreshIfCompositeThis(panel);
            drew = true;
            --i;  // the next panel moved to this index (wraps to the start at 0)
        }
    }
    // Buffers are flipped only after all drawing is done. Panels without vertical sync go first,
    // so that a wait for the display in the second loop cannot hold them back.
    for (Ky3PlayerPanel* panel : rendered)
        if (!panel->getVBLSync())
            panel->flip_buffer();
    for (Ky3PlayerPanel* panel : rendered)
        if (panel->getVBLSync())
            panel->flip_buffer();
    // The lists are locals of this call, so the pointers must be cleared before it returns; a
    // later releasePanel would otherwise write into dead memory.
    refreshPending = nullptr;
    refreshRendered = nullptr;
}

void Ky3PurePlayDocument::stop()
{
    Ky3PurePythonLock python;
    // The scene is left first, then the exit-play handlers run, and both happen while the panels
    // still exist so that handlers can use them.
    exitCurrentScene();
    Ky3PureCompileScriptContext context;
    context.pyDocument = pyDocument;
    document->executePyEnterExitPlayActionScripts(context, false);
    while (!panels.empty()) {
        Ky3PlayerPanel* panel = panels.front();
        // The panel leaves the list before it is deleted. Should its destruction lead back to
        // releasePanel, it is no longer found there and is not deleted twice. Taking the front one
        // each time also copes with a list that changes during a delete.
        panels.erase(panels.begin());
        delete panel;
    }
}

void Ky3PurePlayDocument::quit()
{
    quitRequested = true;
}

Ky3PlayerPanel* Ky3PurePlayDocument::createPanel(const PexaUniString& panelName, ky3_PanelType type,
                                                 ky3_PanelBackType backType, const PexaFloatRect& frame,
                                                 int screen, unsigned long windowFlags,
                                                 ky3_AntiAliasing antiAliasing, bool sync)
{
    Ky3PlayerPanel* panel =
        Ky3PlayerPanel::create(this, type, backType, frame, panelName, screen, windowFlags, antiAliasing, sync);
    // A panel that could not be made is not recorded, and the caller gets null. Others join at the
    // end, which is also the order in which refreshPanels tries them.
    if (panel != nullptr)
        panels.push_back(panel);
    return panel;
}

Ky3PlayerPanel* Ky3PurePlayDocument::createPanelFullscreen(const PexaUniString& panelName, int display, int width,
                                                           int height, int depth, int refreshRate,
                                                           unsigned long windowFlags,
                                                           ky3_AntiAliasing antiAliasing, bool sync)
{
    Ky3PlayerPanel* panel = Ky3PlayerPanel::createFullscreen(this, panelName, display, width, height, depth,
                                                             refreshRate, windowFlags, antiAliasing, sync);
    if (panel != nullptr)
        panels.push_back(panel);
    return panel;
}

void Ky3PurePlayDocument::releasePanel(Ky3PlayerPanel* panel)
{
    // The pointer is only compared until it is found in the list, so null, a panel of another
    // document or one already released is ignored.
    auto at = std::find(panels.begin(), panels.end(), panel);
    if (at == panels.end())
        return;
    panels.erase(at);
    // Both pointers are null outside a refresh. During one, the panel must leave these lists
    // before the delete below.
    for (std::vector<Ky3PlayerPanel*>* list : {refreshPending, refreshRendered})
        if (list != nullptr)
            list->erase(std::remove(list->begin(), list->end(), panel), list->end());
    // Mirror lists that name it keep their script objects; the render skips
    // objects whose panel is gone.
    delete panel;
}

void Ky3PurePlayDocument::enterCurrentScene()
{
    Ky3PurePythonLock python;
    runHandlers(ky3_ActionEnterScene, false, nullptr);
}

void Ky3PurePlayDocument::exitCurrentScene()
{
    Ky3PurePythonLock python;
    runHandlers(ky3_ActionExitScene, false, nullptr);
}

void Ky3PurePlayDocument::addTimeParam(PyObject* dict, Ky3PureCompileScriptContext& context)
{
    if (dict == nullptr)
        return;
    // The clock value is scaled by 0.001, so a reading of 2500 becomes 2.5.
    const float seconds = static_cast<float>(context.clockNow() * 0.001);
    keyTime.store(dict, PyFloat_FromDouble(seconds));
}

void Ky3PurePlayDocument::registerFonctionToCall(const std::string& key, const PexaUniString& functionName,
                                                 Ky3FunctionToCallCallback callback, void* userData)
{
    FunctionsHold hold(lock);
    // Creates the entry or overwrites the one already under this key. A request already noted in
    // the entry is dropped, but a mark not yet taken from functionMarks stays and will call the
    // new function. The entry keeps userData as a bare pointer, so it must stay valid for as long
    // as the callback can run.
    Ky3FunctionToCall& entry = functionsToCall[key];
    entry.functionName = functionName;
    entry.required = false;
    entry.callback = callback;
    entry.userData = userData;
}

void Ky3PurePlayDocument::markFonctionToCallRequired(const std::string& key)
{
    // The key is not checked here. One that is not registered by the time the marks are taken is
    // dropped without effect.
    functionMarks.mark(key);
}

void Ky3PurePlayDocument::callRequiredFunctions()
{
    Ky3PurePythonLock python;
    // A copy of what one call needs, so the loop after the lock is released does not depend on
    // entries that another thread may be changing.
    struct Due {
        PexaUniString functionName;
        Ky3FunctionToCallCallback callback;
        void* userData;
    };
    std::vector<Due> due;
    {
        FunctionsHold hold(lock);
        for (const std::string& key : functionMarks.take()) {
            auto at = functionsToCall.find(key);
            if (at != functionsToCall.end())
                at->second.required = true;
        }
        // The map is walked in key order, so functions run in that order and not in the order of
        // marking: with "b" marked before "a", "a" still runs first. Since required is a flag,
        // several marks of one key before a step give a single call.
        for (auto& [key, entry] : functionsToCall) {
            if (!entry.required || entry.functionName.length == 0)
                continue;
            entry.required = false;
            due.push_back({entry.functionName, entry.callback, entry.userData});
        }
    }
    // The lock is released by now. A function marked from inside this loop is not added to due and
    // runs at the next step.
    for (const Due& call : due) {
        PyObject* message = nullptr;
        PyObject* attributes = nullptr;
        if (call.callback != nullptr)
            call.callback(call.userData, message, attributes);
        // Whatever the callback left null is replaced by an empty string or an empty dictionary,
        // so handlers can normally count on both names. If even that fails, runFunction leaves the
        // name undefined.
        if (message == nullptr)
            message = PyUnicode_FromString("");
        if (attributes == nullptr)
            attributes = PyDict_New();
        if (message == nullptr || attributes == nullptr)
            PyErr_Clear();
        runFunction(call.functionName, message, attributes);
        // Both references belong to this loop, whether the callback or the fallback made them.
        Py_XDECREF(message);
        Py_XDECREF(attributes);
    }
}

void Ky3PurePlayDocument::callFunction(const PexaUniString& functionName, PyObject* message, PyObject* attributes)
{
    Ky3PurePythonLock python;
    runFunction(functionName, message, attributes);
}

void Ky3PurePlayDocument::runFunction(const PexaUniString& functionName, PyObject* message, PyObject* attributes)
{
    Ky3PureScene* current = document->currentScene;
    if (current == nullptr)
        return;
    Ky3PureScene* scene = nullptr;
    // The search may end in another scene than the current one; it reports that scene, and the
    // script then runs with it as its context.
    Ky3PureActionScript* script = current->findFunction(functionName, &scene);
    if (script == nullptr)
        return;
    PyObject* locals = newDict();
    if (locals == nullptr)
        return;
    // The dictionary takes its own reference, so the caller keeps and releases the one it passed.
    // A failed insert costs the handler that name but does not stop it.
    if (message != nullptr && PyDict_SetItemString(locals, "message", message) != 0)
        PyErr_Clear();
    if (attributes != nullptr && PyDict_SetItemString(locals, "attributes", attributes) != 0)
        PyErr_Clear();
    Ky3PureCompileScriptContext context;
    context.document = document.get();
    context.pyDocument = pyDocument;
    context.localDict = locals;
    context.scene = scene;
    context.executeCode = true;
    context.classMode = false;
    context.actionType = ky3_ActionFunction;
    script->processScript(context);
    Py_DECREF(locals);
}

Ky3SoundAnalysis* Ky3PurePlayDocument::getSoundAnalysis()
{
    return Ky3PlayerHost::get()->getSoundAnalysis();
}

void Ky3PurePlayDocument::setSoundInputVolume(float volume)
{
    Ky3PlayerHost::get()->setSoundInputVolume(volume);
}

float Ky3PurePlayDocument::getSoundInputVolume()
{
    return Ky3PlayerHost::get()->getSoundInputVolume();
}

void Ky3PurePlayDocument::startSoundLevelCapture()
{
    // The flag makes the calls count once per document: a second start does nothing, and the
    // destructor stops only a capture that this document started.
    if (soundCaptureStarted)
        return;
    soundCaptureStarted = true;
    Ky3PlayerTools::startSoundLevelCapture();
}

void Ky3PurePlayDocument::stopSoundLevelCapture()
{
    if (!soundCaptureStarted)
        return;
    soundCaptureStarted = false;
    Ky3PlayerTools::stopSoundLevelCapture();
}

float Ky3PurePlayDocument::captureSoundLevel()
{
    return Ky3PlayerTools::getSoundLevel();
}

void Ky3PurePlayDocument::searchMediaFiles(std::vector<std::string> folders,
                                           const std::vector<PexaUniString>* setNames)
{
    // The list was passed by value, so the document's own folder can be appended without touching
    // the caller's.
    folders.push_back(path);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (folders[i].empty())
            continue;
        bool changed = false;
        // The index decides whether only missing media are searched. With one folder given, index
        // 0 relinks all media and the document's folder at index 1 only those still missing. An
        // empty first entry is skipped but keeps its index, so the next folder still searches for
        // missing ones only.
        if (Ky3PlayerTools::findPathesForDocument(document.get(), folders[i], i > 0, changed, setNames))
            break;
    }
}

void Ky3PurePlayDocument::prepareForMultioutput()
{
    // The decision is static and shared by all documents. Screens connected later do not change it
    // until resetMultioutputDecision is called.
    if (multioutputDecided)
        return;
    multioutputDecided = true;
    const int screens = Ky3PlayerTools::findNScreens();
    if (screens >= 3) {
        multioutputMode = true;
        return;
    }
    multioutputMode = false;
    // Two screens count only when they are driven by at least two different accelerator types. The
    // set drops repeats and empty names are ignored, so "X" and "X" give false, while "X" and "Y"
    // give true.
    if (screens == 2) {
        std::set<std::string> kinds;
        for (const std::string& kind : Ky3PlayerHost::get()->getDisplayAcceleratorTypes())
            if (!kind.empty())
                kinds.insert(kind);
        multioutputMode = kinds.size() >= 2;
    }
}

void Ky3PurePlayDocument::resetMultioutputDecision()
{
    multioutputDecided = false;
    multioutputMode = false;
}

void Ky3PurePlayDocument::updateMediaInStructure(Ky3PureMediaSet* mediaSet, Ky3PureAbstractMedia* media,
                                                 ky3_UpdateMediaFunction function,
                                                 std::vector<Ky3PureWorldObject*>& found)
{
    // Emptied before the null checks, so a caller never reads results of an earlier search. The
    // list holds bare pointers and owns nothing.
    found.clear();
    if (mediaSet == nullptr || media == nullptr)
        return;
    for (Ky3PlayerPanel* panel : panels)
        for (Ky3PurePlayLayer* playLayer : panel->layers)
            if (playLayer->layer != nullptr)
                updateMediaInElements(playLayer->layer->elements, mediaSet, media, function, found);
}

void Ky3PurePlayDocument::updateMediaInElements(const std::list<PexaElement*>& elements, Ky3PureMediaSet* mediaSet,
                                                Ky3PureAbstractMedia* media, ky3_UpdateMediaFunction function,
                                                std::vector<Ky3PureWorldObject*>& found)
{
    for (PexaElement* element : elements) {
        auto* object = dynamic_cast<Ky3PureWorldObject*>(element);
        auto* shown = object != nullptr ? dynamic_cast<Ky3PureWORAbstractMedia*>(object->representation) : nullptr;
        // Matching goes by the two names, not by object identity. Elements that are no world
        // objects, or show something other than media, fail the casts and give null here.
        if (shown != nullptr && shown->mediaSetName == mediaSet->name && shown->mediaName == media->name) {
            found.push_back(object);
            object->panelRefresh();
            // Replacing also detaches first. The old representation is not used after this point,
            // as detaching may end its life.
            if (function == ky3_UpdateMediaDetach || function == ky3_UpdateMediaReplace)
                object->detachRepresentation();
            Ky3PlayerMediaManagerBase* manager = Ky3PlayerMediaManagerBase::getMediaManager();
            // Without a media manager a replace ends as a detach, and the object is left with no
            // representation.
            if (function == ky3_UpdateMediaReplace && manager != nullptr)
                object->attachRepresentation(manager->createWorldRepresentation(media, mediaSet->name, media->name));
        }
        // Outside the match test on purpose, so that children are visited whether or not their
        // parent matched.
        updateMediaInElements(element->elements, mediaSet, media, function, found);
    }
}
