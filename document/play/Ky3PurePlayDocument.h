// One running document: the stored document it was read from, its scripting
// instance (the global "ky3"), its input-event queue, the output panels its
// scripts created, the named functions other parts ask it to call, and the
// plug function through which the application joins its per-frame work to
// the document's frame. The director creates it, calls init once and then
// play_step once per tick on the render thread.
#pragma once

#include <atomic>
#include <list>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ky3FunctionMarks.h"
#include "Ky3Lock.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PyHandlerSupervisor.h"
#include "PexaUniString.h"

struct _object;
typedef struct _object PyObject;

class Ky3PureAbstractMedia;
class Ky3PureCompileScriptContext;
class Ky3PureDocument;
class Ky3PureMediaSet;
class Ky3PurePlayEventPool;
class Ky3PureWorldObject;
class PexaElement;
class PexaStreamOperators;
class Ky3SoundAnalysis;

// The four points of a play step at which the plug function is called.
enum ky3_DocumentPlugMsg : int32_t {
    ky3_PlugBeforeEvents = 0,   // before the input events
    ky3_PlugAfterInput = 1,     // after MIDI and DMX input
    ky3_PlugAfterScripts = 2,   // after the periodical handlers and requested functions
    ky3_PlugEndOfStep = 3,      // at the end of the step
};

// What updateMediaInStructure does to the world objects showing a media:
// take the representation away, or replace it by a new one of the media.
enum ky3_UpdateMediaFunction : int32_t {
    ky3_UpdateMediaDetach = 0,
    ky3_UpdateMediaReplace = 1,
};

using Ky3DocumentPlugFunction = void (*)(ky3_DocumentPlugMsg);

// Fills the message and the attributes of a requested function (new
// references, or left null).
using Ky3FunctionToCallCallback = void (*)(void* userData, PyObject*& message, PyObject*& attributes);

struct Ky3FunctionToCall {
    PexaUniString functionName;  // name of a "function" handler
    bool required = false;       // run at the next step
    void* userData = nullptr;
    Ky3FunctionToCallCallback callback = nullptr;
};

// The document supervises the wrappers of its script class ("Ky3Document",
// found by name): they all read dead once it has stopped.
class Ky3PurePlayDocument : public Ky3PyHandlerSupervisor {
public:
    // The script class of running documents.
    static const char* const scriptClassName;

    // Reads the stored document from stream; a PexaError of the reader leaves
    // the constructor.
    Ky3PurePlayDocument(const std::string& name, const std::string& path, PexaStreamOperators& stream);
    // Stops the document (exit handlers, panels deleted).
    virtual ~Ky3PurePlayDocument();
    Ky3PurePlayDocument(const Ky3PurePlayDocument&) = delete;
    Ky3PurePlayDocument& operator=(const Ky3PurePlayDocument&) = delete;

    // Relinks the media, makes the scripting instance, builds the classes,
    // compiles every handler, builds the global dictionaries, runs the
    // "enterPlay" handlers, enters the entry scene.
    virtual void init();
    // One frame: plug 0, input events, MIDI and DMX, plug 1, periodical
    // handlers, requested functions, plug 2, logic pass and panel refresh,
    // buffer flips, pbuffer upkeep, plug 3.
    virtual void play_step(float elapsed);
    // Exit handlers of the current scene and of every scene; deletes every panel.
    virtual void stop();
    // The director deletes the document after its current step.
    virtual void quit();
    virtual Ky3PlayerPanel* createPanel(const PexaUniString& panelName, ky3_PanelType type,
                                        ky3_PanelBackType backType, const PexaFloatRect& frame,
                                        int screen, unsigned long windowFlags,
                                        ky3_AntiAliasing antiAliasing, bool sync);
    virtual Ky3PlayerPanel* createPanelFullscreen(const PexaUniString& panelName, int display, int width,
                                                  int height, int depth, int refreshRate,
                                                  unsigned long windowFlags,
                                                  ky3_AntiAliasing antiAliasing, bool sync);
    // Deletes panel when it belongs to this document.
    virtual void releasePanel(Ky3PlayerPanel* panel);
    virtual void enterCurrentScene();
    virtual void exitCurrentScene();
    // Sets "time" to the program clock in seconds, as last read in the
    // context's run of handlers.
    virtual void addTimeParam(PyObject* dict, Ky3PureCompileScriptContext& context);
    virtual void registerFonctionToCall(const std::string& key, const PexaUniString& functionName,
                                        Ky3FunctionToCallCallback callback, void* userData);
    // Runs the functions required so far (render thread). The requests are
    // read under the function lock; the functions and their message
    // builders run after it is released, so they may wait for the main
    // thread (a text box read) while the main thread marks again.
    virtual void callRequiredFunctions();
    // Any thread; takes no lock that the render thread holds (the mark is
    // read at the next play step).
    virtual void markFonctionToCallRequired(const std::string& key);
    // Runs the "function" handler of that name found from the current scene
    // up, with "message" and "attributes" in its locals; nothing when none.
    virtual void callFunction(const PexaUniString& functionName, PyObject* message, PyObject* attributes);

    // Sound input.
    Ky3SoundAnalysis* getSoundAnalysis();
    void setSoundInputVolume(float volume);
    float getSoundInputVolume();
    void startSoundLevelCapture();
    void stopSoundLevelCapture();
    float captureSoundLevel();

    // Relinks the media from each folder in turn (the document's own folder
    // last), only the missing ones after the first folder, until every media
    // is found.
    void searchMediaFiles(std::vector<std::string> folders, const std::vector<PexaUniString>* setNames);
    // Decides multioutputMode once per process from the screens.
    void prepareForMultioutput();
    // Visits every world object of every layer of every panel, and the world
    // objects nested in them, depth-first. Each whose representation is a
    // media representation of this set's and this media's names is appended
    // to found (emptied first) and refreshed; its representation is then
    // detached, or replaced by a new one from the media manager.
    void updateMediaInStructure(Ky3PureMediaSet* mediaSet, Ky3PureAbstractMedia* media,
                                ky3_UpdateMediaFunction function, std::vector<Ky3PureWorldObject*>& found);

    std::unique_ptr<Ky3PureDocument> document;
    // Counts the documents made in the process from 1: a document made later
    // never has the serial of one that stopped, whatever its address.
    const uint64_t launchSerial;
    std::string name;
    std::string path;
    PyObject* pyDocument = nullptr;  // owned reference
    std::unique_ptr<Ky3PurePlayEventPool> eventPool;
    std::vector<Ky3PlayerPanel*> panels;  // owned, in creation order
    bool quitRequested = false;
    Ky3DocumentPlugFunction plugFunction = nullptr;
    std::map<std::string, Ky3FunctionToCall> functionsToCall;  // guarded by lock
    Ky3FunctionMarks functionMarks;
    // The document's function lock; its place in the lock order is told in
    // Ky3PlayerTools.h.
    Ky3Lock lock{true};
    bool soundCaptureStarted = false;
    // Script errors reported for this document so far (render thread); the
    // player stops reporting them once it passes 49.
    int32_t reportedErrorCount = 0;

    // True only while the "enterPlay" handlers of a starting document run;
    // the movie thread reads it.
    static std::atomic<bool> intializingDocument;
    // Decided once per process by prepareForMultioutput.
    static bool multioutputMode;
    // Allows prepareForMultioutput to decide again (tests).
    static void resetMultioutputDecision();

private:
    void callPlug(ky3_DocumentPlugMsg message);
    void runPeriodicalHandlers(float elapsed);
    void refreshPanels();
    void updateMediaInElements(const std::list<PexaElement*>& elements, Ky3PureMediaSet* mediaSet,
                               Ky3PureAbstractMedia* media, ky3_UpdateMediaFunction function,
                               std::vector<Ky3PureWorldObject*>& found);
    void runFunction(const PexaUniString& functionName, PyObject* message, PyObject* attributes);
    // Handlers of kind on the current scene (from the global scene down with
    // hierarchy), with "time" and, when given, "elapsed" in their locals.
    void runHandlers(int kind, bool hierarchy, const float* elapsed);

    // The panel lists of a refresh loop in progress (a panel released by a
    // script during the loop leaves them).
    std::vector<Ky3PlayerPanel*>* refreshPending = nullptr;
    std::vector<Ky3PlayerPanel*>* refreshRendered = nullptr;
    static bool multioutputDecided;
};
