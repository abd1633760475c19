/*
 * Holds the module list and runs it: a pass takes the interpreter lock, then the module lock,
 * detaches retired scripts and gives every module the elapsed time. A pass that finds the module
 * lock taken carries its time over to a later one. Python objects dropped elsewhere wait in a
 * queue with its own lock until a pass or the cleanup releases them. The shared dictionary becomes
 * a property list under the interpreter lock and is then written by the main thread. Waits at quit
 * are bounded, so a stuck handler cannot hold them up without end.
 */
#include "VXLModuleManager.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "Ky3DataCruncher.h"
#include "Ky3Lock.h"
#include "Ky3PlayerClient.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerSystemPanels.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3ScriptModuleAccess.h"
#include "PexaCanvas.h"
#include "PexaCanvasFont.h"
#include "PexaError.h"
#include "PexaFilePath.h"
#include "PexaMemStream.h"
#include "PexaTimeCounter.h"
#include "VXLHandlerWatchdog.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleFolders.h"
#include "VXLScriptInterfaceCallFunction.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"

std::vector<VXLModule*> VXLModuleManager::modules;
std::map<PexaUniString, VXLModule*> VXLModuleManager::modulesByName;
Ky3Lock* VXLModuleManager::moduleLock = nullptr;
std::vector<PyObject*> VXLModuleManager::pyObjectToDelete;
Ky3Lock* VXLModuleManager::pyObjectToDeleteLock = nullptr;
// Each script goes with the launch serial of its document, which spendTime compares before it
// detaches anything.
std::vector<std::pair<Ky3PureActionScript*, uint64_t>> VXLModuleManager::scriptToDelete;
std::map<int, bool> VXLModuleManager::filtersDirtyPerLayer;
std::atomic<bool> VXLModuleManager::markSaveSharedPref{false};
PyObject* VXLModuleManager::globalModuleDictionary = nullptr;
PyObject* VXLModuleManager::heldProjectState = nullptr;
PyObject* VXLModuleManager::absentModulesState = nullptr;
PyObject* VXLModuleManager::collectedProjectState = nullptr;
uint64_t VXLModuleManager::stateHandedBackCount = 0;
uint64_t VXLModuleManager::cutHandlerCalls = 0;
std::atomic<bool> VXLModuleManager::globalPaused{false};
std::set<int> VXLModuleManager::prebuildLayersID;
std::atomic<bool> VXLModuleManager::needImmediatePythonProcess{false};
std::atomic<bool> VXLModuleManager::needDuplicateLayer{false};
std::atomic<int> VXLModuleManager::needDuplicateLayerSrc{0};
std::atomic<int> VXLModuleManager::needDuplicateLayerDest{0};
std::atomic<bool> VXLModuleManager::initialized{false};
PexaCanvasFont* VXLModuleManager::font = nullptr;
PexaCanvas* VXLModuleManager::fontCanvas = nullptr;
const char* const VXLModuleManager::sharedDictKey = "MODULES SHARED DICT";
double VXLModuleManager::lostElapsed = 0;
int VXLModuleManager::slowActionsCounter = 0;
bool VXLModuleManager::sharedPrefLoaded = false;
void (*VXLModuleManager::duplicateInstanceState)(VXLModule*, VXLModuleInstance*, VXLModuleInstance*) = nullptr;

namespace {

// The thread of the latest pass, which isRenderThread falls back on when the client has no render
// thread recorded.
std::atomic<std::thread::id> passThread{};

std::mutex temporaryDataMutex;
std::map<int, std::unique_ptr<PexaMemStream>> temporaryData;
int temporaryDataCounter = 0;

// The module runtime as the player tools see it.
class ModuleDirectory : public Ky3ScriptModuleDirectory {
public:
    void lock() override { VXLModuleManager::lock(); }
    void unlock() override { VXLModuleManager::unlock(); }
    Ky3ScriptModule* findByName(const PexaUniString& name) override { return VXLModuleManager::findByName(name); }
    int storeTemporaryData(std::unique_ptr<PexaMemStream> stream) override
    {
        return VXLModuleManager::storeTemporaryData(std::move(stream));
    }
    bool copyTemporaryData(int id, std::string& bytes) override
    {
        return VXLModuleManager::copyTemporaryData(id, bytes);
    }
};

ModuleDirectory& directory()
{
    // One object for the whole run, so cleanup can tell by its address whether the installed
    // directory is still this one.
    static ModuleDirectory shared;
    return shared;
}

Ky3PurePlayDocument* mainDocument()
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    return director != nullptr ? director->getMainDocument() : nullptr;
}

// The quit's waits on the main thread last at most this long, and end at the
// orderly end's deadline should it come first.
constexpr uint32_t quitWaitMs = 5000;

bool pastOrderlyEndDeadline()
{
    Ky3PlayerClient* client = Ky3PlayerClient::getPlayerClient();
    return client != nullptr && client->isMainThread() &&
           std::chrono::steady_clock::now() >= client->orderlyEndDeadline();
}

// Main thread: takes the module lock, retried every 0.01 s while it serves
// what the render thread may wait for meanwhile (a handler holding the lock
// may wait for this thread, and needs the interpreter to finish its pass);
// false once giveUp answers true first.
bool takeOnMainThread(Ky3PlayerClient& client, Ky3Lock& lock, const std::function<bool()>& giveUp)
{
    // A free lock is taken at once, without letting go of the interpreter or sleeping.
    if (lock.tryLock())
        return true;
    bool taken = false;
    Ky3PlayerTools::waitReleasingInterpreter([&] {
        // The lock is tried before giveUp is asked in each round, so a lock that comes free just
        // as the time runs out still counts as taken.
        do {
            client.serveRenderThreadWaits();
            Ky3PlayerTools::sleep(0.01);
            taken = lock.tryLock();
        } while (!taken && !giveUp());
    });
    return taken;
}

// The shared dictionary's property list, handed over by the render thread
// (or the quit) and waiting for the main thread to write it into the user
// defaults; a later one takes the place of one not written yet.
std::mutex sharedDictionaryMutex;
VexaloPlist sharedDictionaryToWrite;

// Interpreter lock held: hands the shared dictionary's property list over
// for writing (nothing when there is no dictionary).
void handSharedDictionary()
{
    PyObject* dictionary = VXLModuleManager::globalModuleDictionary;
    if (dictionary == nullptr || !PyDict_Check(dictionary))
        return;
    // Converted before the mutex is taken, so the main thread does not wait for the conversion. If
    // it fails, a list that is still waiting stays in place.
    VexaloPlist value(Ky3PlayerTools::pyDictionaryToNSDictionary(dictionary));
    if (!value)
        return;
    std::lock_guard<std::mutex> hold(sharedDictionaryMutex);
    sharedDictionaryToWrite = std::move(value);
}

// Main thread: writes the shared dictionary handed over last, if one waits.
void writeSharedDictionary()
{
    VexaloPlist value;
    {
        // The mutex is held only to take the list out. The slower write to the defaults follows
        // outside it, so a render thread handing over the next list is not held up.
        std::lock_guard<std::mutex> hold(sharedDictionaryMutex);
        value = std::move(sharedDictionaryToWrite);
    }
    if (value)
        VexaloUserDefaults::standardUserDefaults().setObject(value.get(), VXLModuleManager::sharedDictKey);
}

// Drops every queued reference; interpreter lock held.
void releaseQueuedObjects()
{
    if (VXLModuleManager::pyObjectToDeleteLock == nullptr)
        return;
    std::vector<PyObject*> queued;
    VXLModuleManager::pyObjectToDeleteLock->lock();
    // The queue is emptied by a swap and the references dropped after the unlock. Dropping the
    // last one can run script code, which may queue further objects; these go into the fresh queue
    // and do not disturb the loop below.
    queued.swap(VXLModuleManager::pyObjectToDelete);
    VXLModuleManager::pyObjectToDeleteLock->unlock();
    for (PyObject* object : queued)
        Py_XDECREF(object);
}

}  // namespace

// --- Launch and end -------------------------------------------------------------

void VXLModuleManager::loadFont()
{
    // Both are cleared before anything can fail, so every early return leaves them null, which
    // stringToCanvas takes as nothing to draw. The font goes before the canvas it was given.
    delete font;
    font = nullptr;
    delete fontCanvas;
    fontCanvas = nullptr;
    const std::string resources = PexaFilePath::bundle_resources_path();
    if (resources.empty())
        return;
    std::ifstream file(resources + "/font.png", std::ios::binary);
    if (!file)
        return;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    PexaMemStream stream;
    stream.write(bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Back to the start after the write, so the image is read from its first byte.
    stream.setposition(0, 0);
    auto sheet = std::make_unique<PexaCanvas>();
    try {
        sheet->read_class(stream);
    } catch (const PexaError&) {
        std::fprintf(stderr, "Vexalo - the built-in font %s/font.png cannot be read\n", resources.c_str());
        return;
    }
    if (sheet->width <= 0 || sheet->height <= 0)
        return;
    // Until here the unique_ptr frees the sheet on each early return. From now on the static
    // pointer owns it, and it has to live as long as the font that uses it.
    fontCanvas = sheet.release();
    font = new PexaCanvasFont();
    font->set_font_canvas(fontCanvas, 22, 8, 9);
    font->proportional = true;
    font->create_proportional_tab();
    font->space_width = 3;
    font->letter_spacing = 1;
}

namespace {

// The module whose handler asks for a file dialog (render thread).
std::string askingModule()
{
    const VXLModule* module = VXLModule::processingScriptModule;
    return module != nullptr ? "module " + Ky3PurePythonRuntime::uniToUtf8(module->name) : std::string();
}

}  // namespace

void VXLModuleManager::init()
{
    // An existing lock is kept when init runs again, since replacing it would pull it away from a
    // thread that holds it.
    if (moduleLock == nullptr)
        moduleLock = new Ky3Lock(true);
    if (pyObjectToDeleteLock == nullptr)
        pyObjectToDeleteLock = new Ky3Lock(true);
    loadFont();
    lostElapsed = 0;
    slowActionsCounter = 0;
    sharedPrefLoaded = false;
    globalPaused = false;
    markSaveSharedPref = false;
    initialized = true;
    VXLHandlerWatchdog::start();
    Ky3PlayerSystemPanels::installAskerName(&askingModule);
    Ky3ScriptModuleDirectory::install(&directory());
    duplicateInstanceState = copyInstanceState;
    // Loading comes last, when both locks, the watchdog and the directory are in place for what
    // the modules do as they appear.
    loadModules();
}

void VXLModuleManager::cleanup()
{
    initialized = false;
    VXLHandlerWatchdog::stop();
    Ky3PlayerSystemPanels::installAskerName(nullptr);
    // Taken out only if it is still the one installed by init, so a directory installed by someone
    // else is left alone.
    if (Ky3ScriptModuleDirectory::installed() == &directory())
        Ky3ScriptModuleDirectory::install(nullptr);
    // The modules go while the release queue still has its lock: an instance destructor hands its
    // dictionary to deletePyObject, which queues nothing without that lock. The queue is emptied
    // further down, and only then are the locks deleted.
    for (VXLModule* module : modules)
        delete module;
    modules.clear();
    modulesByName.clear();
    // Nothing is left to detach them from once the modules are gone: the
    // main document keeps them until it stops.
    scriptToDelete.clear();
    delete font;
    font = nullptr;
    delete fontCanvas;
    fontCanvas = nullptr;
    // References can be dropped only while the interpreter runs, and under its lock.
    if (Ky3PurePythonRuntime::isRunning()) {
        Ky3PurePythonLock python;
        releaseQueuedObjects();
        Py_CLEAR(globalModuleDictionary);
        Py_CLEAR(heldProjectState);
        Py_CLEAR(absentModulesState);
        Py_CLEAR(collectedProjectState);
    }
    delete pyObjectToDeleteLock;
    pyObjectToDeleteLock = nullptr;
    delete moduleLock;
    moduleLock = nullptr;
    filtersDirtyPerLayer.clear();
    prebuildLayersID.clear();
    // The stored streams have a mutex of their own, separate from the module lock, which is gone
    // by now.
    std::lock_guard<std::mutex> hold(temporaryDataMutex);
    temporaryData.clear();
}

// --- The module lock -------------------------------------------------------------

void VXLModuleManager::lock()
{
    if (moduleLock != nullptr) {
        Ky3PlayerClient* client = Ky3PlayerClient::getPlayerClient();
        if (client != nullptr && client->isMainThread()) {
            // The render thread may hold the lock while a handler waits for
            // this thread (a text box, a dialog, a panel, the movie work).
            takeOnMainThread(*client, *moduleLock, [] { return false; });
        } else {
            // Other threads wait with the interpreter released, because the holder of the module
            // lock may need it to finish; keeping it here would leave both waiting for each other.
            Ky3PlayerTools::lockReleasingInterpreter(*moduleLock);
        }
    }
    // Reported once the lock is held, and matched by leavingModuleLock in unlock, so every lock
    // needs exactly one unlock on the same thread.
    Ky3PlayerTools::enteredModuleLock();
}

bool VXLModuleManager::tryLock()
{
    // A failed try returns before anything is reported, so the caller must not call unlock after
    // false.
    if (moduleLock != nullptr && !moduleLock->tryLock())
        return false;
    Ky3PlayerTools::enteredModuleLock();
    return true;
}

void VXLModuleManager::unlock()
{
    Ky3PlayerTools::leavingModuleLock();
    if (moduleLock != nullptr)
        moduleLock->unlock();
}

bool VXLModuleManager::isRenderThread()
{
    Ky3PlayerClient* client = Ky3PlayerClient::getPlayerClient();
    const std::thread::id self = std::this_thread::get_id();
    // A default thread id means that no render thread is recorded. If one is, it decides alone,
    // even when the last pass ran on another thread.
    if (client != nullptr && client->renderThread.load() != std::thread::id())
        return self == client->renderThread.load();
    return self == passThread.load();
}

// --- The module pass ---------------------------------------------------------------

void VXLModuleManager::spendTime(bool force)
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    if (globalPaused || director == nullptr || director->documents.empty() || moduleLock == nullptr)
        return;
    // The interpreter comes before the module lock. A forced pass that has to wait in lock() gives
    // the interpreter up meanwhile, so this order does not block a handler that is still
    // finishing.
    Ky3PurePythonLock python;
    passThread = std::this_thread::get_id();

    if (markSaveSharedPref) {
        // The file is written by the main thread: the defaults' whole file is
        // read and written under their mutex, which the GUI takes too.
        handSharedDictionary();
        Ky3PlayerHost::get()->performOnMainThread([] { writeSharedDictionary(); });
        // Cleared only after the list has been handed over: saveSharedPrefs waits for this flag
        // and then writes whatever is waiting.
        markSaveSharedPref = false;
    }
    if (!sharedPrefLoaded) {
        // Set before the read, so a read that fails is not tried again on each pass. init resets
        // it.
        sharedPrefLoaded = true;
        Py_CLEAR(globalModuleDictionary);
        globalModuleDictionary = Ky3PlayerTools::prefsToPyDictionary(PexaUniString(sharedDictKey));
        PyErr_Clear();
    }
    VXLModuleEditorServices::get().pythonThreadPeriodical();
    // The counter runs from 1 to 10 without effect and the eleventh pass empties the queue. This
    // stands before the module lock, so passes that fail to get the lock still count.
    if (++slowActionsCounter > 10) {
        slowActionsCounter = 0;
        releaseQueuedObjects();
    }

    if (force) {
        lock();
    } else if (!tryLock()) {
        // Time is not lost when a pass is skipped: after two skipped ticks of 0.02 s, a third of
        // the same length gives the modules 0.06 s.
        lostElapsed += static_cast<double>(director->lastElapsed);
        updateDirtyFilters();
        return;
    }
    Ky3PurePlayDocument* main = mainDocument();
    // A script is detached only if the main document is still in the launch it was noted for.
    // After a relaunch the serial differs and the pointer has nothing to do with the new scene.
    // The list is emptied in either case.
    for (auto& [script, serial] : scriptToDelete)
        if (main != nullptr && serial == main->launchSerial && main->document && main->document->globalScene)
            main->document->globalScene->removeActionScript(script);
    scriptToDelete.clear();

    // A forced pass counts 0 for the current tick, whose time belongs to the regular pass, but it
    // does use up the time carried over from skipped ones.
    const float elapsed = static_cast<float>((force ? 0.0 : static_cast<double>(director->lastElapsed)) + lostElapsed);
    lostElapsed = 0;
    // Walked by index with the size read anew each round, so a module appended during another's
    // turn cannot invalidate the loop as it would an iterator.
    for (std::size_t i = 0; i < modules.size(); ++i)
        modules[i]->spendTime(elapsed);
    unlock();
    // Runs after the unlock, so the script call it makes does not hold the module lock.
    updateDirtyFilters();
}

void VXLModuleManager::updateDirtyFilters()
{
    static VXLScriptInterfaceCallFunction scriptInterface;
    for (auto& [layer, dirty] : filtersDirtyPerLayer) {
        if (!dirty)
            continue;
        // init has to come before params[0] is used. The object is static, so this is done once
        // and later calls only change the layer.
        if (!scriptInterface.prepared)
            scriptInterface.init(PexaUniString("updatePixelFilters"), {vxl_ParamInt, vxl_ParamEnd});
        scriptInterface.params[0].intValue = layer;
        scriptInterface.callFunction();
        dirty = false;
    }
}

void VXLModuleManager::docplugFunc(ky3_DocumentPlugMsg message)
{
    if (message != ky3_PlugAfterInput)
        return;
    if (needImmediatePythonProcess) {
        if (needDuplicateLayer) {
            lock();
            // Both layers are noted under the lock before the forced pass below, so that pass
            // already finds them in the set.
            prebuildLayersID.insert(needDuplicateLayerSrc.load());
            prebuildLayersID.insert(needDuplicateLayerDest.load());
            unlock();
        }
        // Cleared before the pass, not after, so a request made while the pass runs is still there
        // for the next call.
        needImmediatePythonProcess = false;
        // Stays set only for the forced pass. It must be reset afterwards, or the regular passes
        // would run with it too.
        VXLModule::periodicalScriptDisabled = true;
        spendTime(true);
        VXLModule::periodicalScriptDisabled = false;
    }
    // The exchange takes the request and clears it in one step; the loop sets it again when a
    // module is not ready yet.
    if (needDuplicateLayer.exchange(false)) {
        const int source = needDuplicateLayerSrc, destination = needDuplicateLayerDest;
        lock();
        for (VXLModule* module : modules) {
            if (!module->layerContextual || module->currentState != vxl_ModulePlaying)
                continue;
            VXLModuleInstance* from = nullptr;
            VXLModuleInstance* to = nullptr;
            for (VXLModuleInstance* instance : module->instances) {
                if (instance->state != vxl_InstanceRunning)
                    continue;
                if (from == nullptr && instance->layerID == source)
                    from = instance;
                else if (to == nullptr && instance->layerID == destination)
                    to = instance;
                if (from != nullptr && to != nullptr)
                    break;
            }
            // The source instance runs but the one for the destination does not yet, so the copy
            // is tried again at the next after-input call. A module without a running instance on
            // the source layer has nothing to copy and asks for no retry.
            if (from != nullptr && to == nullptr)
                needDuplicateLayer = true;
            else if (from != nullptr && duplicateInstanceState != nullptr)
                duplicateInstanceState(module, from, to);
        }
        unlock();
    }
}

bool VXLModuleManager::passesRun()
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    if (globalPaused || director == nullptr)
        return false;
    // The document list is read under the document access lock, as the quit may ask from another
    // thread than the one that changes it.
    Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockDocAccessDirectorThread,
                              Ky3PlayerTools::unlockDocAccessDirectorThread);
    return !director->documents.empty();
}

bool VXLModuleManager::waitForPasses(const std::function<bool()>& done)
{
    const uint32_t started = PexaTimeCounter::get_millisecs();
    // Without passes nothing would make done come true, so there is no wait at all and its present
    // answer is returned.
    if (done() || !passesRun())
        return done();
    Ky3PlayerTools::startBusyWait();
    // Ends as soon as done is true, passes stop running, more than 5000 ms have gone by or the
    // orderly end's deadline is reached. The answer is asked once more below, so a late success
    // still counts.
    while (!done() && passesRun() && PexaTimeCounter::get_millisecs() - started <= quitWaitMs &&
           !pastOrderlyEndDeadline())
        Ky3PlayerTools::busyWait();
    Ky3PlayerTools::stopBusyWait();
    return done();
}

bool VXLModuleManager::saveSharedPrefs()
{
    markSaveSharedPref = true;
    // No pass would serve it: the quit sequence stores it once the render
    // thread has stopped (storePendingSharedPrefs).
    const bool handed = waitForPasses([] { return !markSaveSharedPref; });
    // Written now: the quit may not go back to the event loop that would.
    writeSharedDictionary();
    // False means no pass took the request. The flag then stays set, and storePendingSharedPrefs
    // picks it up.
    return handed;
}

void VXLModuleManager::storePendingSharedPrefs()
{
    if (markSaveSharedPref && Ky3PurePythonRuntime::isRunning()) {
        Ky3PurePythonLock python;
        handSharedDictionary();
        markSaveSharedPref = false;
    }
    // Also one handed over after the quit's own write gave up waiting.
    writeSharedDictionary();
}

void VXLModuleManager::deletePyObject(PyObject* object)
{
    // The caller's reference passes to the queue and must not be used or released by the caller
    // afterwards. No Python call is made here, so the interpreter lock is not needed.
    if (pyObjectToDeleteLock == nullptr || object == nullptr)
        return;
    pyObjectToDeleteLock->lock();
    pyObjectToDelete.push_back(object);
    pyObjectToDeleteLock->unlock();
}

// --- The list ------------------------------------------------------------------------

bool VXLModuleManager::modulesDirty()
{
    return std::any_of(modules.begin(), modules.end(), [](const VXLModule* module) { return module->dirty; });
}

VXLModule* VXLModuleManager::findByName(const PexaUniString& name)
{
    // Takes no lock itself, while newModule changes this map under the module lock, so a caller on
    // another thread has to hold that lock around the call.
    auto found = modulesByName.find(name);
    return found != modulesByName.end() ? found->second : nullptr;
}

VXLModule* VXLModuleManager::newModule(const PexaUniString& name)
{
    lock();
    auto* module = new VXLModule();
    module->setAndCheckName(name);
    modules.push_back(module);
    // The key is the name the module holds after setAndCheckName, not the argument, so the map and
    // the module agree even if the two differ.
    modulesByName[module->name] = module;
    moduleAppeared(module);
    unlock();
    return module;
}

void VXLModuleManager::sortModules()
{
    lock();
    // Stable, so modules whose names differ only in case keep their order from one sort to the
    // next.
    std::stable_sort(modules.begin(), modules.end(),
                     [](const VXLModule* a, const VXLModule* b) { return VXLModuleFolders::nameBefore(a->name, b->name); });
    unlock();
}

std::optional<std::vector<VXLModule*>> VXLModuleManager::stopAllBeforeQuitting()
{
    // Saved first, while passes still run and can hand the dictionary over, and before the module
    // lock is taken, which those passes need.
    saveSharedPrefs();
    std::vector<VXLModule*> asked;
    Ky3PlayerClient* client = Ky3PlayerClient::getPlayerClient();
    if (client != nullptr && client->isMainThread() && moduleLock != nullptr) {
        const uint32_t started = PexaTimeCounter::get_millisecs();
        if (!takeOnMainThread(*client, *moduleLock, [started] {
                return PexaTimeCounter::get_millisecs() - started > quitWaitMs || pastOrderlyEndDeadline();
            })) {
            std::fprintf(stderr, "Vexalo - a module handler still runs: the modules are neither stopped nor saved "
                                 "at the quit\n");
            std::fflush(stderr);
            // The modules were neither asked to stop nor copied. The caller gets no list, as
            // opposed to an empty one, and must leave them alone.
            return std::nullopt;
        }
        // takeOnMainThread does not report the lock as lock() does, so it is done here to match
        // the unlock below.
        Ky3PlayerTools::enteredModuleLock();
    } else {
        lock();
    }
    // A copy, so the loop holds even if askToStop changes the list, and the result can be used
    // after the unlock.
    const std::vector<VXLModule*> all = modules;
    for (VXLModule* module : all)
        if (module->askToStop(true))
            asked.push_back(module);
    unlock();
    // Waits only after the unlock, since the passes that bring the modules to a stop need the
    // lock. When the time runs out the full list is returned all the same, so a module in it may
    // not have stopped.
    waitForPasses([&asked] {
        return std::all_of(asked.begin(), asked.end(),
                           [](const VXLModule* module) { return module->currentState.load() == vxl_ModuleStopped; });
    });
    return all;
}

void VXLModuleManager::documentThreadStopAllScripts()
{
    lock();
    for (VXLModule* module : modules) {
        // Only the wish is recorded here; the pass started after the unlock acts on it. That pass
        // is not forced, so if the lock is taken the change waits for the next one.
        module->wantedState = vxl_ModuleStopped;
        module->preferencesDirty = true;
    }
    unlock();
    spendTime(false);
}

// --- Direct input ----------------------------------------------------------------------

namespace {

// One body for key events, MIDI and DMX packets. The module lock is held over all the handlers,
// and modules that are not playing or have an empty EVENT script are passed over.
template <typename Input>
void giveToPlayingModules(const Input& input)
{
    if (VXLModuleManager::globalPaused)
        return;
    VXLModuleManager::lock();
    for (std::size_t i = 0; i < VXLModuleManager::modules.size(); ++i) {
        VXLModule* module = VXLModuleManager::modules[i];
        if (module->currentState == vxl_ModulePlaying && module->scripts[vxl_EVENT].length > 0)
            module->callDirectEventScript(input);
    }
    VXLModuleManager::unlock();
}

}  // namespace

void VXLModuleManager::processDirectEventScripts(const Ky3PurePlayEvent& event)
{
    giveToPlayingModules(event);
}

void VXLModuleManager::processMidiPacketScripts(const Ky3PlayerMidiPacket& packet)
{
    giveToPlayingModules(packet);
}

// Returns nothing and holds no packet back: the modules only get to see it.
void VXLModuleManager::filterDMXPacket(const Ky3PlayerDMXPacket& packet)
{
    giveToPlayingModules(packet);
}

// --- Control content -----------------------------------------------------------------

int VXLModuleManager::storeTemporaryData(std::unique_ptr<PexaMemStream> stream)
{
    std::lock_guard<std::mutex> hold(temporaryDataMutex);
    // Ids count up from 1, so 0 never names stored data. cleanup does not reset the counter, so an
    // id from before it cannot meet newer data.
    const int id = ++temporaryDataCounter;
    temporaryData[id] = std::move(stream);
    return id;
}

bool VXLModuleManager::copyTemporaryData(int id, std::string& bytes)
{
    std::lock_guard<std::mutex> hold(temporaryDataMutex);
    auto found = temporaryData.find(id);
    if (found == temporaryData.end() || !found->second)
        return false;
    PexaMemStream& stream = *found->second;
    const auto size = static_cast<std::size_t>(stream.getsize());
    bytes.assign(size, '\0');
    // An empty stream is not locked: bytes ends up empty and the answer is still true, unlike for
    // an unknown id.
    if (size > 0) {
        std::memcpy(bytes.data(), stream.lock(), size);
        stream.unlock();
    }
    return true;
}

std::unique_ptr<PexaMemStream> VXLModuleManager::takeTemporaryData(int id)
{
    std::lock_guard<std::mutex> hold(temporaryDataMutex);
    auto found = temporaryData.find(id);
    if (found == temporaryData.end())
        return nullptr;
    // The stream leaves the map with its id, so a second call gives null, whereas
    // copyTemporaryData can be repeated.
    std::unique_ptr<PexaMemStream> stream = std::move(found->second);
    temporaryData.erase(found);
    return stream;
}

// --- Handler time limit ----------------------------------------------------------------

void VXLModuleManager::handlerCallStarted(VXLModule* module, int kind)
{
    VXLHandlerWatchdog::callStarted(module, kind);
}

bool VXLModuleManager::handlerCallEnded()
{
    const bool cut = VXLHandlerWatchdog::callEnded();
    if (cut)
        ++cutHandlerCalls;
    return cut;
}

namespace {

std::atomic<bool> controlMovedByUser{false};

}  // namespace

void VXLModuleManager::noteControlMovedByUser()
{
    controlMovedByUser = true;
}

bool VXLModuleManager::takeControlMovedByUser()
{
    // Read and cleared in one step, so a move noted by another thread at the same moment is either
    // reported now or kept for the next call.
    return controlMovedByUser.exchange(false);
}

// --- Text -------------------------------------------------------------------------------

void VXLModuleManager::stringToCanvas(const PexaUniString& text, PexaCanvas* canvas, const PexaFARGBColor* color)
{
    // Without the built-in font nothing is drawn.
    if (font == nullptr || fontCanvas == nullptr || canvas == nullptr)
        return;
    const std::string bytes = Ky3PlayerTools::convertUniString(text);
    const long width = font->get_text_length(bytes);
    const long height = font->cell_height;
    // The canvas is made anew only when the size changes; one that fits is reused and therefore
    // cleared below.
    if (canvas->width != width || canvas->height != height)
        canvas->create(width, height, nullptr, 1);
    // Counted with row_pixels rather than width, as a row may be longer in memory than it is wide.
    // 64 pixels a row and 10 rows make 640 pixels, or 2560 bytes to clear.
    const uint32_t count = static_cast<uint32_t>(canvas->row_pixels) * static_cast<uint32_t>(canvas->height);
    canvas->lock(3);
    if (canvas->pixels != nullptr)
        std::memset(canvas->pixels, 0, static_cast<std::size_t>(count) * 4);
    canvas->unlock();
    // The glyphs are copied as the sheet has them (ink and coverage): blended
    // onto the cleared canvas their soft edges would lose their coverage
    // twice over (the alpha too is blended by itself). Glyphs never overlap.
    font->draw_string(bytes, canvas, 0, 0, pxt_One, pxt_Zero);
    // Without a color the glyphs stay as they are in the sheet.
    if (color == nullptr)
        return;
    // Each channel by its own component, in the canvas's word order.
    const float r = color->red, g = color->green, b = color->blue, a = color->alpha;
    canvas->lock(3);
    if (canvas->pixels != nullptr) {
        // The same tint in both branches; only the order in which the components are passed
        // follows the canvas's pixel layout, and a mix-up would swap the color channels.
        if (canvas->is_argb())
            Ky3DataCruncher::modulate(b, g, r, a, canvas->pixels, canvas->pixels, count);
        else
            Ky3DataCruncher::modulate(a, b, g, r, canvas->pixels, canvas->pixels, count);
    }
    canvas->unlock();
}
