// The owner of every script module and of the per-frame module pass. All
// members are static.
//
// The module pass (spendTime, render thread, once per tick after the
// director's tick): nothing while modules are globally paused or no
// document runs; the shared dictionary stored when asked (converted here,
// written into the user defaults by the main thread: the last value handed
// over wins) and loaded once;
// the editor's script-thread work; every 11th pass the queued script
// objects released; then, under the module lock, the handlers of removed
// modules detached from the main document and each module's pass in list
// order; last "updatePixelFilters" once per layer whose filters changed, in
// ascending order. The render thread tries the module lock once per pass and
// carries the tick's time over when it is busy. The pass takes the
// interpreter lock itself.
//
// Lock order: the render lock, the module lock, then a module's listen lock
// or the release queue's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Ky3PurePlayDocument.h"
#include "PexaUniString.h"

typedef struct _object PyObject;

class Ky3Lock;
class Ky3PureActionScript;
class PexaCanvas;
class PexaCanvasFont;
class PexaMemStream;
class VXLModule;
class VXLModuleInstance;
class Ky3PurePlayEvent;
struct Ky3PlayerMidiPacket;
struct Ky3PlayerDMXPacket;
struct PexaFARGBColor;

class VXLModuleManager {
public:
    // The key of an instance state under which its panel's controls keep
    // their values (AUTOSERIALIZE).
    static constexpr const char* autoSerializeKey = "__AUTO_SERIALIZE";

    // Creates the locks and the font, and installs the module directory of
    // the player tools. Main thread, once.
    static void init();
    // Deletes every module, the font and the locks.
    static void cleanup();

    // The global module lock (recursive). On the player's main thread a take
    // is retried every 0.01 s, serving between tries what the render thread
    // may wait for meanwhile (Ky3PlayerClient::serveRenderThreadWaits: the
    // movie work, and the calls a handler that holds the lock waits for);
    // elsewhere it blocks. Either way a waiting thread gives the interpreter
    // lock up meanwhile, which the holder's handlers may need. Only
    // user actions take it so on the main thread: its periodicals try it
    // once (tryLock) and skip their pass when it is busy. Nothing before
    // init and after cleanup (tryLock then answers true). Each take and
    // release is counted for the calling thread
    // (Ky3PlayerTools::enteredModuleLock).
    static void lock();
    static bool tryLock();
    static void unlock();

    // The module pass: force false once per tick, true for the immediate
    // pass of the plug callback (blocking on the lock).
    static void spendTime(bool force);
    // The main document's plug function; acts on phase 1.
    static void docplugFunc(ky3_DocumentPlugMsg message);
    // Main thread at quit: has the render thread hand the shared dictionary
    // over and waits for it, at most 5 s, then writes it into the user
    // defaults. Answers whether it was handed over.
    static bool saveSharedPrefs();
    // Whether module passes run now: modules not paused and a document
    // running.
    static bool passesRun();
    // Main thread: busy-waits until done answers true, at most 5 s (or until
    // the orderly end's deadline), and only while module passes run (none
    // would bring it about otherwise); no wait when it is true already.
    // Answers done's last answer.
    static bool waitForPasses(const std::function<bool()>& done);
    // Stores the shared dictionary when a request is still pending, and
    // writes one handed over and not written yet (the quit sequence, once
    // the render thread has stopped).
    static void storePendingSharedPrefs();
    // Queues a reference the caller gives up, for release on the render
    // thread. Any thread.
    static void deletePyObject(PyObject* object);
    static void updateDirtyFilters();
    static bool modulesDirty();
    static VXLModule* findByName(const PexaUniString& name);
    // A new empty module named after name (a free name: VXLModule::
    // setAndCheckName), appended to the list.
    static VXLModule* newModule(const PexaUniString& name = PexaUniString("Untitled"));
    // A copy of module under a free name, appended to the list.
    static VXLModule* duplicate(VXLModule* module);
    // Renames module and its file (VXLModule::rename); the list is not
    // sorted again.
    static void renameModule(VXLModule* module, const PexaUniString& newName);
    // Sorts the modules by name, ignoring case.
    static void sortModules();
    // Stops module, deletes its user file (a shipped one is hidden
    // instead) and the module. The state the project holds for it stays as
    // that of a module not installed (keepStateOfRemoved).
    static void remove(VXLModule* module);
    // Saves every changed module: whole when it changed, its preferences
    // when only they changed; then clears the editor's edited mark.
    static void saveAll();
    // Loads the user's modules, then the shipped ones that no user file
    // shadows and that are not hidden, and sorts them. Part of init.
    static void loadModules();

    // The project's module state: per module name (UTF-8) a dictionary of
    // the instances' states by decimal layer id, each what SERIALIZE wrote
    // with "__AUTO_SERIALIZE" from the panel view (a new reference); and
    // its hand-back, held for each instance until its INIT. Render thread,
    // interpreter lock held or not.
    //
    // A state handed back that no instance took yet (a stopped or paused
    // module's, a layer of the set not shown) is collected as it was given;
    // so are the states of the modules the project names and this machine
    // lacks. An instance whose DESERIALIZE did not take the state it was
    // handed keeps, for its handler's part, that state (no SERIALIZE runs).
    // A SERIALIZE the time limit cut keeps the handler's part of the state
    // the project last held for that instance (at its opening or its last
    // save; where it held none, what the handler stored before the cut);
    // those modules go into cut when given. A value SERIALIZE wrote that the
    // project file cannot give back (an integer beyond 32 bits, bytes, a text
    // holding a zero character) or leaves out (a value of a type it cannot
    // keep, a key other than a text or a number, a container holding itself
    // or nested too deep) is named, with its module, layer and key, in one
    // line on standard error and in the Script Output. The result becomes
    // the state the project last held only once projectStateSaved says it
    // was written.
    struct CutSerialize {
        std::string module;
        bool keptHeld = false;     // an instance kept the state the project held
        bool keptPartial = false;  // an instance, held none, kept what the handler stored
    };
    static PyObject* serializeAll(std::vector<CutSerialize>* cut = nullptr);
    // The state serializeAll collected last was written to the project's
    // file: it is the state the project holds from now on. Render thread.
    static void projectStateSaved();
    // A module's DESERIALIZE did not take the state handed to an instance
    // (cut: by the time limit, else by an error): an alert names the module,
    // once per project handed back. Render thread, module lock held.
    static void noteStateNotTaken(VXLModule* module, bool cut);
    // A module appeared under a name (made, renamed to it, installed) whose
    // state the project keeps as that of a module not installed: the state
    // is held for its instances as a handed-back project's is (and its
    // window, when it has one, rebuilds them to take it). Module lock held.
    static void moduleAppeared(VXLModule* module);
    // Before module is removed: the state the project holds for it (as the
    // project was last opened or saved, with the states its instances did
    // not take yet laid over it; drawings taken now) is kept as that of a
    // module not installed. Nothing when the project holds none. Takes the
    // module lock and the interpreter lock.
    static void keepStateOfRemoved(VXLModule* module);
    // Answers the names (UTF-8, sorted) of the modules the state holds
    // instance states for that are not loaded.
    static std::vector<std::string> deserializeAll(PyObject* state);
    // Counts the states handed back (deserializeAll): a module window that
    // did not show the last one while its module is stopped or paused shows
    // it (module lock).
    static uint64_t stateHandedBackCount;
    // Asks every module to stop and runs a pass.
    static void documentThreadStopAllScripts();
    // At quit (main thread): saves the shared preferences, then asks every
    // playing module to stop, all under the module lock (the next pass stops
    // them together), and waits once for all of them, at most 5 s, outside
    // the lock, as the render thread takes it to stop them; no wait while no
    // pass runs. Answers the module list as it was. The player's main thread
    // waits for the lock at most 5 s too: a handler that holds it longer
    // (it runs on past its time limit, or waits in a call that does not
    // return) leaves every module as it is, said in one line, and answers
    // none (nothing of a module may be saved then: it needs the lock). Each
    // of these waits ends at the orderly end's deadline should it come first
    // (Ky3PlayerClient::beginOrderlyEnd).
    static std::optional<std::vector<VXLModule*>> stopAllBeforeQuitting();
    // Draws one line of text with the built-in font into canvas, which is
    // sized to the text; color (may be null) tints it. Nothing without the
    // font.
    static void stringToCanvas(const PexaUniString& text, PexaCanvas* canvas, const PexaFARGBColor* color);
    // Reads the built-in font from the bundle's Resources/font.png (glyphs of
    // 22 x 8 pixels every 9 rows); none when it is missing or unreadable.
    static void loadFont();

    // Direct input: gives the input to every playing module that has an
    // EVENT handler, in list order, under the module lock. Render thread.
    static void processDirectEventScripts(const Ky3PurePlayEvent& event);
    static void processMidiPacketScripts(const Ky3PlayerMidiPacket& packet);
    static void filterDMXPacket(const Ky3PlayerDMXPacket& packet);

    // Whether the calling thread is the render thread: the player's, or the
    // thread of the last module pass without a player.
    static bool isRenderThread();

    // The control content streams read back from stored values, kept under
    // ids counting from 1 until a control takes them (once). Any thread.
    static int storeTemporaryData(std::unique_ptr<PexaMemStream> stream);
    static std::unique_ptr<PexaMemStream> takeTemporaryData(int id);
    // A copy of the bytes kept under id, left there; false when none is.
    static bool copyTemporaryData(int id, std::string& bytes);

    // Bracket every handler call (render thread, interpreter lock held), for
    // the time limit (VXLHandlerWatchdog); ended answers whether the limit
    // cut the call.
    static void handlerCallStarted(VXLModule* module, int kind);
    static bool handlerCallEnded();
    // How many handler calls the limit cut (render thread).
    static uint64_t cutHandlerCalls;

    // The user moved a module control (a value, a text or a drawing area's
    // mouse handed to a handler outside an automatic change,
    // Ky3PureAutomaticChange): the project changed. Noted as the move is
    // queued and again as the module pass applies it, so a look taken in
    // between (a project's save) leaves it a change. Any thread.
    static void noteControlMovedByUser();
    // Whether the user moved a module control since the last take.
    static bool takeControlMovedByUser();

    // The copy of one instance's state into another for a duplicated layer
    // (SERIALIZE of the source, a deep copy with the source view's automatic
    // values, DESERIALIZE of the destination and its view's automatic
    // values); init installs copyInstanceState. Module lock held.
    static void copyInstanceState(VXLModule* module, VXLModuleInstance* source, VXLModuleInstance* destination);
    // The same copy for a layer whose instances do not run now (a layer of
    // the set not shown), or for the modules that do not play: every
    // layer-bound module (with playingToo, the playing ones too) hands the
    // state of layer source (held for its instance and not taken yet, else
    // its running instance's) to the instance of layer destination, which
    // takes it as its INIT runs (as a project's state is given back), and
    // that layer's instance is built ahead (an instance of that layer id
    // whose INIT already ran, left from a layer the id named before, is let
    // go of for it). A drawing area's drawing is taken as it is now. Render
    // thread, takes the module lock.
    static void copyLayerStateForLater(int source, int destination, bool playingToo = true);
    // The held states and the instances (their panels) of layers not in
    // layers (the ids of both sets) are released; those of no layer stay.
    // Render thread, takes the module lock.
    static void releaseLayersNotIn(const std::set<int>& layers);
    static void (*duplicateInstanceState)(VXLModule* module, VXLModuleInstance* source, VXLModuleInstance* destination);

    static std::vector<VXLModule*> modules;  // owned; module lock
    static std::map<PexaUniString, VXLModule*> modulesByName;
    static Ky3Lock* moduleLock;
    static std::vector<PyObject*> pyObjectToDelete;
    static Ky3Lock* pyObjectToDeleteLock;
    // Handlers of deleted modules, with the serial of the main document
    // whose root scene holds them; module lock.
    static std::vector<std::pair<Ky3PureActionScript*, uint64_t>> scriptToDelete;
    static std::map<int, bool> filtersDirtyPerLayer;  // render thread
    static std::atomic<bool> markSaveSharedPref;
    static PyObject* globalModuleDictionary;
    // The modules' state as the project last held it (handed back, or
    // collected for a save), and the states of the modules it names that
    // are not loaded, both by module name; null before any; module lock.
    static PyObject* heldProjectState;
    static PyObject* absentModulesState;
    // What serializeAll collected last, until projectStateSaved; module lock.
    static PyObject* collectedProjectState;
    static std::atomic<bool> globalPaused;
    static std::set<int> prebuildLayersID;  // module lock
    static std::atomic<bool> needImmediatePythonProcess;
    static std::atomic<bool> needDuplicateLayer;
    static std::atomic<int> needDuplicateLayerSrc, needDuplicateLayerDest;
    static std::atomic<bool> initialized;
    static PexaCanvasFont* font;
    static PexaCanvas* fontCanvas;
    // The user-defaults key of the shared dictionary.
    static const char* const sharedDictKey;

    // The pass's carried-over time (milliseconds), and the release sweep's
    // counter; reset by init.
    static double lostElapsed;
    static int slowActionsCounter;
    static bool sharedPrefLoaded;
};
