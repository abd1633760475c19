// One script module in memory: nine handler texts with their compiled
// scripts (function scripts of the main document's root scene), its control
// descriptions, its instances, the control events queued for its MESSAGE
// handler and its preferences.
//
// Module states (currentState, wantedState): 0 stopped, 1 playing, 2
// paused; the wanted state may also be 3, restart. Any thread sets
// wantedState; the module pass on the render thread carries it out, running
// the handlers of the change at once.
//
// Handlers run on the render thread with the module lock held, with one
// dictionary per instance as both globals and locals; the arguments of a
// call hide names of the dictionary only during the call.
#pragma once

#include <plist/plist.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Ky3ScriptModuleAccess.h"
#include "PexaUniString.h"
#include "VXLModuleInstance.h"

typedef struct _object PyObject;

class Ky3Lock;
class Ky3PureActionScript;
class Ky3PurePlayEvent;
class VXLModuleControl;
class VXLModulePanelView;
struct VXLPlistProblems;
struct Ky3PlayerDMXPacket;
struct Ky3PlayerMidiPacket;

enum vxl_ScriptType : int {
    vxl_INIT = 0,
    vxl_MESSAGE = 1,
    vxl_PERIODICAL = 2,
    vxl_CLEANUP = 3,
    vxl_EVENT = 4,
    vxl_KEYWORDEVENT = 5,
    vxl_PAUSEEVENT = 6,
    vxl_SERIALIZE = 7,
    vxl_DESERIALIZE = 8,
    vxl_ScriptTypeCount = 9,
};

enum VXLModuleState : int {
    vxl_ModuleStopped = 0,
    vxl_ModulePlaying = 1,
    vxl_ModulePaused = 2,
    vxl_ModuleRestart = 3,  // wanted state only
};

class VXLModule : public Ky3ScriptModule {
public:
    VXLModule();
    // Deletes controls and instances; queues the compiled handlers for
    // removal from the main document and the pending states for release.
    ~VXLModule() override;
    VXLModule(const VXLModule&) = delete;
    VXLModule& operator=(const VXLModule&) = delete;

    // "INIT" ... "DESERIALIZE".
    static const char* kindName(int kind);
    // "_VXL_START_" + name + "|_VXL_|" + kind + "_VXL_END_".
    static PexaUniString compileName(const PexaUniString& moduleName, int kind);

    // Instances (module lock).
    virtual VXLModuleInstance* newInstance(VXLModulePanelView* view, int layerID);
    virtual void deleteInstance(VXLModuleInstance* instance);
    virtual void deleteInstanceWithVisualID(int layerID);
    virtual void deleteInstanceNotInSet(std::set<int>& layers);

    // Runs the handler of kind with args (a dictionary, may be null) for one
    // instance, or for every instance that takes part when instance is null.
    // Render thread, module lock held.
    void callScript(int kind, PyObject* args, VXLModuleInstance* instance);
    // Hands state (a project's, or a copied layer's) to instance: DESERIALIZE
    // with it as "inDict" (unless handlers is false), then the instance's
    // view its "__AUTO_SERIALIZE" values. A DESERIALIZE that does not run
    // whole (it raised, or the time limit cut it) leaves the instance
    // holding the handler's part of state (VXLModuleInstance::stateNotTaken),
    // which its saves and copies keep until a DESERIALIZE runs whole, and an
    // alert names the module (once per project handed back). Render thread,
    // module lock held.
    void takeState(VXLModuleInstance* instance, PyObject* state, bool handlers = true);
    // The module's share of the module pass.
    virtual void spendTime(float elapsedMs);

    // Direct input for EVENT: key events of kinds 7 and 8, MIDI and DMX
    // packets. Nothing while modules are globally paused.
    void callDirectEventScript(const Ky3PurePlayEvent& event);
    void callDirectEventScript(const Ky3PlayerMidiPacket& packet);
    void callDirectEventScript(const Ky3PlayerDMXPacket& packet);

    // Control events, from any thread: at once on the render thread, else
    // queued for the next pass. Nothing for a null instance.
    void indirect_listen_floatcontrol(const PexaUniString& message, const PexaUniString& controlName,
                                      const PexaUniString& valueKey, double value, VXLModuleInstance* instance);
    void indirect_listen_textcontrol(const PexaUniString& message, const PexaUniString& controlName,
                                     const PexaUniString& valueKey, const PexaUniString& text,
                                     VXLModuleInstance* instance);
    void indirect_listen_mousecontrol(const PexaUniString& message, const PexaUniString& controlName,
                                      const PexaUniString& action, float x, float y, float pressure, float tiltX,
                                      float tiltY, float rotation, VXLModuleInstance* instance);
    void process_listen_message(const VXLListenMessage& message);
    void process_all_listen_messages();
    void flush_all_listen_messages();
    // MESSAGE with {"msg": msg, "param": param} for each instance in turn.
    void py_send_message_to_all_instance(PyObject* msg, PyObject* param);

    // Main thread: asks a playing module to stop and waits, at most 5 s, for
    // the render thread to stop it; no wait while no module pass runs (no
    // document, modules paused), as nothing would stop it. keepPlaying
    // records it as playing.
    void stopAndWait(bool keepPlaying);
    // The request of stopAndWait without the wait: a playing module's wanted
    // state becomes stopped and its preferences changed (keepPlaying: still
    // recorded as playing). Answers whether the module played.
    bool askToStop(bool keepPlaying);
    bool isGroupNameUsed(const PexaUniString& groupName) const;
    // Ids for new controls: one past controlIdCounter, counted on, while the
    // counter has room; once it holds the largest id, the lowest ids above 0
    // that no control of the module has, in turn (the counter stays there).
    // -1 when no id is left.
    class ControlIds {
    public:
        explicit ControlIds(VXLModule& module) : module(module) {}
        int32_t next();

    private:
        VXLModule& module;
        std::vector<int32_t> used;  // sorted; listed when the counter is first found full
        bool listed = false;
        std::size_t below = 0;  // used ids below candidate
        int64_t candidate = 1;
    };
    // One id for a new control (ControlIds), with the module lock held.
    int32_t takeControlId() { return ControlIds(*this).next(); }
    // With the module lock held: gives a new control (taken over) an id and
    // appends it to the controls; false, with one line on standard error and
    // the control deleted, when no id is left.
    bool appendNewControl(VXLModuleControl* control);
    void noteDirty();
    void autoflushControlValuesToUI();
    void eraseDirectKeys();
    // The instance whose handler runs now, or null.
    static VXLModuleInstance* getProcessingScriptInstance();
    // Whether the calling thread hands a project's module state back to an
    // instance now (its DESERIALIZE and its controls' restored values): the
    // project's layers keep the values they were stored with, so what the
    // restored controls would send through their output maps and what the
    // handlers would set in the layers is left out.
    static bool restoringProjectState();

    // Dictionary helpers: a new value under name, the local reference dropped.
    static void addIntParam(const char* name, long value, PyObject* dict);
    static void addDoubleParam(const char* name, double value, PyObject* dict);
    static void addStringParam(const char* name, const PexaUniString& value, PyObject* dict);

    // --- The module file (VXLModuleFile.cpp) -------------------------------
    // Reads the module from fileName in the user's folder, or in the shipped
    // folder when shipped is set; its name is the file name without the
    // extension, which must be "vxm" in any case. A file that cannot be
    // read as a dictionary is logged (one line naming the file and why) and
    // not loaded. Main thread.
    virtual bool open(const PexaUniString& fileName, bool shipped = false);
    // Writes the whole module to its file in the user's folder (made when
    // missing); only after a successful write are dirty and
    // preferencesDirty cleared. A failure is logged with the system's
    // reason.
    virtual bool save();
    // Rewrites the preferences of the stored module (its user file, else the shipped file it came
    // from) into its user file, unless a shipped module's are those of its shipped file (then nothing
    // is written); preferencesDirty is cleared only after a successful write or when none is needed.
    virtual bool save_preferences_to_disk();
    // The file's dictionary of the module; and the module read from one
    // (loadState: a stored "PLAYING" starts it at the next pass). Values
    // that do not convert are counted in problems (may be null).
    virtual void copyToLocalDataStruct(plist_t dict);
    virtual void initWithLocalDataStruct(plist_t dict, bool loadState, VXLPlistProblems* problems = nullptr);
    // Refreshes "SCRIPT_STATE", "WINDOW_X", "WINDOW_Y", "WINDOW_HIDDEN" and
    // "WINDOW_MINIMIZED" of the preferences from the fields.
    void stateToPreferences();
    // Gives the module the first free name of wanted, "wanted-1",
    // "wanted-2", ...: a name no file of either folder (a hidden shipped one
    // aside) and no other loaded module has, case ignored. The characters
    // ". / \ ~ *" become spaces; an empty name is "Untitled".
    void setAndCheckName(const PexaUniString& wanted);
    // Cleans the name as above; a change of letter case alone does nothing.
    // Otherwise gives it a free name and moves its user file (never
    // replacing a file), or writes the shipped file it came from under the
    // new name; a shipped name left behind is hidden.
    virtual void rename(const PexaUniString& newName);
    // A copy under a free name derived from this module's name, unsaved.
    virtual VXLModule* duplicate();
    // The full paths of its user file (the file it would be saved to) and
    // of the shipped file it came from or shadows ("" when none).
    std::string userFilePath() const;
    std::string shippedFilePath() const;

    // Ky3ScriptModule.
    plist_t preferences() override { return preferencesDict; }
    void preferencesChanged() override { preferencesDirty = true; }
    int controlCount() override { return static_cast<int>(controls.size()); }
    PexaUniString controlName(int control) override;
    PexaUniString controlGroup(int control) override;
    int instanceCount() override { return static_cast<int>(instances.size()); }
    double instanceUniqueId(int instance) override;
    bool instanceHasPanelView(int instance) override;
    bool exportControlContent(int instance, int control, PexaMemStream& stream) override;

    std::vector<VXLModuleControl*> controls;  // owned
    PexaUniString description, shortDescription, author, version;
    PexaUniString name{"Untitled"};
    bool dirty = true;
    // A new module's window size, which a file without a size it can show
    // at (none, or less than a point) gives too.
    static constexpr float defaultWindowWidth = 400, defaultWindowHeight = 280;
    float windowWidth = defaultWindowWidth, windowHeight = defaultWindowHeight;
    float windowX = 16, windowY = 48;
    bool windowHidden = true, windowMinimized = false;
    // No window place of its own yet (read from a file that keeps none, or
    // just added in the editor): its window takes a free place among the
    // windows on screen as it first shows.
    bool windowUnplaced = false;
    int controlIdCounter = 0;
    bool autoflush = false;
    bool resetDirectKeyPaused = true;
    bool layerContextual = false;
    float titleBarR = 21.0f / 255, titleBarG = 34.0f / 255, titleBarB = 52.0f / 255;
    bool wasPlaying = false;
    std::atomic<bool> resetInstancesPending{false};
    PexaUniString scripts[vxl_ScriptTypeCount];
    Ky3PureActionScript* compiledScripts[vxl_ScriptTypeCount] = {};
    std::atomic<int> currentState{vxl_ModuleStopped};
    std::atomic<int> wantedState{vxl_ModuleStopped};
    std::atomic<bool> scriptDirty[vxl_ScriptTypeCount] = {};
    Ky3Lock* listenLock;
    std::vector<VXLListenMessage> listenMessages;  // guarded by listenLock
    std::vector<VXLModuleInstance*> instances;     // owned; module lock
    std::map<int, PyObject*> pendingDeserialize;   // owned references
    // The layers of pendingDeserialize whose held state holds only the
    // values of controls the user moved on a stopped or paused module's
    // panel, where the project gave that layer no state: the instance that
    // takes it gets the values without a DESERIALIZE. Module lock.
    std::set<int> pendingMovedOnly;
    // The count of projects handed back (VXLModuleManager::
    // stateHandedBackCount) when an alert last named a state this module did
    // not take. Module lock.
    uint64_t stateNotTakenAlerted = UINT64_MAX;
    plist_t preferencesDict;                        // owned dictionary
    std::atomic<bool> preferencesDirty{true};
    // The names of its file in the user's folder and of the shipped file it
    // came from or shadows; "" when there is none.
    std::string userFileName;
    std::string shippedFileName;

    static VXLModule* processingScriptModule;
    static VXLModuleInstance* processingScriptInstance;
    static std::atomic<bool> periodicalScriptDisabled;

private:
    // The compiled handlers belong to the main document of this serial; a
    // later main document gets new ones.
    uint64_t compiledDocumentSerial = 0;
    bool prepareCompiledScripts();
    // The compiled handler of kind, made on first use.
    Ky3PureActionScript* compiledScript(int kind);
    void recompileAll();
    // Answers whether the handler ran whole: no error, not cut by the time
    // limit.
    bool runForInstance(int kind, PyObject* args, VXLModuleInstance* instance);
    void deliverDirectEvent(const char* type, PyObject* param);
    // EVENT with {"type": type, "param": {the ints, "timestamp", "message" when given}}.
    void deliverNumericEvent(const char* type, std::initializer_list<std::pair<const char*, long>> ints,
                             double timestamp, const char* message);

    static std::vector<std::pair<VXLModule*, VXLModuleInstance*>> stackCalls;
};
