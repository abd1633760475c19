// Key and MIDI mapping of module controls.
//
// Every value of a module control can be driven by a key or by a MIDI
// message. Which one drives which value is held in two dictionaries of the
// script module: the key map (key name to mapping descriptor) and the MIDI
// map (channel to first data byte to descriptor). The mapping fetches both
// ("getKeyDict", "getMidiKeyDict"), edits them in place and reads them:
//
// - eventFilter: every input event of the main document passes here first:
//   Command keys stop, keys go to the running modules' EVENT handlers, keys
//   are learnt (map mode 1) or drive their controls (map mode 0);
// - filterMidiPacket: the same for MIDI packets (learning in map mode 2);
// - applyMapsToUI: both maps shown on the controls as their key and MIDI
//   descriptions ("%d/%d": channel + 1 and the first data byte).
//
// A mapping descriptor is "__MODULE__|_vxl_|module|_vxl_|control id|_vxl_|
// value index|_vxl_|context"; the context (the mapping context it was learnt
// in, possibly empty) is optional when reading.
//
// Threads: the filters, applyMapsToUI, updateMappingDict and
// clearAllControlMaps run on the render thread (the script thread), which
// alone touches the maps and the learn memories. The key window and its
// focused control are Qt's, which only the GUI thread may read: the GUI
// thread publishes them (publishKeyWindow, on every focus change) as
// atomics that the render thread reads. setMapMode runs on the GUI thread.
// A module renamed on the GUI thread is queued (renamesLock, innermost, held
// only to move the queue's entries) for the render thread, which moves the
// maps' descriptors to the new name (applyRenames).
// Every walk over modules, windows, panel instances and controls holds the
// module lock.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PexaUniString.h"
#include "VXLScriptInterfaceCallFunction.h"

typedef struct _object PyObject;

class Ky3PurePlayEvent;
struct Ky3PlayerMidiPacket;
class QWidget;
class VXLCtrl;
class VXLModule;
class VXLModuleEditorServices;
class VXLModuleWindow;

// One mapping descriptor as read.
struct VXLMappingDescriptor {
    std::string module;   // the module's name, UTF-8
    int controlID = 0;
    int valueIndex = 0;
    std::string context;  // UTF-8; empty for the default context

    // Accepted when the text holds "__MODULE__" and splits on "|_vxl_|" into
    // at least 4 parts; the numbers are their leading digits (0 without).
    static bool read(const std::string& text, VXLMappingDescriptor& out);
    // The learnt form, always with the context field.
    static std::string make(const std::string& module, int controlID, int valueIndex, const std::string& context);
    // The prefix naming one value of one control in any context.
    static std::string prefix(const std::string& module, int controlID, int valueIndex);
    bool valueIndexValid() const { return valueIndex >= 0 && valueIndex <= 5; }
};

class VXLMEditorMapping : public QObject {
    Q_OBJECT
public:
    // What is key, as the GUI thread saw it last.
    enum KeyWindowKind : int {
        keyWindowNone = 0,
        keyWindowOutputPanel = 1,
        keyWindowModule = 2,
        keyWindowEditor = 3,
        keyWindowOther = 4,
    };
    struct KeyWindow {
        int kind = keyWindowNone;
        // The module window's module, or the module selected in the editor
        // while the editor is key; null otherwise.
        VXLModule* module = nullptr;
        // The control id of that module's window's focused control, -1 none.
        int controlID = -1;
        // A text field of the window's current panel instance is edited.
        bool textFieldMode = false;
    };

    // GUI thread: follows Qt's focus from now on. editor (not owned; null
    // for none) answers whether its window is key, its selected module and
    // the windows of modules.
    explicit VXLMEditorMapping(VXLModuleEditorServices* editor = nullptr);
    ~VXLMEditorMapping() override;

    // What the mapping asks of the module editor, in place of editor's
    // answers (tests). Unset ones: editor's answers (without an editor: no
    // editor window, no selection, the installed services' window of a
    // module) and the module runtime's EVENT hand-over.
    std::function<bool(QWidget*)> isEditorWindow;            // GUI thread
    std::function<VXLModule*()> editorSelectedModule;        // GUI thread
    std::function<VXLModuleWindow*(VXLModule*)> windowOfModule;  // any thread, module lock held
    std::function<void(Ky3PurePlayEvent&)> processDirectEventScripts;      // render thread
    std::function<void(Ky3PlayerMidiPacket&)> processMidiPacketScripts;    // render thread

    // --- GUI thread ---------------------------------------------------------
    // Reads the key window and its focused control and publishes them.
    void publishKeyWindow();
    // The same once the event being handled is over (focus changes, a text
    // field's edit), once for any number of requests meanwhile.
    void schedulePublish();
    // The map mode of every control (0 drive, 1 key learn, 2 MIDI learn),
    // then every module window's current panel instance redrawn.
    void setMapMode(int mode);

    // --- Any thread -----------------------------------------------------------
    KeyWindow keyWindow() const;
    // The module named from (UTF-8) is named to now: queued for
    // applyRenames.
    void moduleRenamed(const std::string& from, const std::string& to);
    // Publishes a key window as it is (the GUI thread's reading, or a test's).
    void publish(const KeyWindow& window);

    // --- Render thread ----------------------------------------------------------
    // True: the event goes on to the document's handlers.
    bool eventFilter(Ky3PurePlayEvent* event);
    // True: the packet goes on to the document's scripts.
    bool filterMidiPacket(Ky3PlayerMidiPacket* packet);
    // Every control's key and MIDI descriptions rebuilt from both maps.
    void applyMapsToUI();
    // Both maps fetched again from the script module.
    void updateMappingDict();
    // Every control's descriptions emptied in its current context.
    void clearAllControlMaps();
    // The descriptors of both maps that name a module renamed since name it
    // by its new name (the renames in their order), then every control's
    // descriptions rebuilt; nothing when none was renamed.
    void applyRenames();
    // The maps held (borrowed; null before the first fetch).
    PyObject* keyDict() const { return keyMap; }
    PyObject* midiDict() const { return midiMap; }

    // "%d/%d": channel + 1 and the first data byte.
    static std::string midiDescription(int channel, int data);

private:
    struct LearnMemory {
        std::string module;
        int controlID = -1;
        int channel = -1;
        int data = -1;
        int counter = 0;
        bool timing = false;
        uint32_t lastMs = 0;
        void reset()
        {
            module.clear();
            controlID = channel = data = -1;
        }
        // Milliseconds since the previous learn event (0 before the first).
        uint32_t elapsed(uint32_t now) const { return timing ? now - lastMs : 0; }
        // The value index learnt for a control of values values: for the
        // control learnt last, the next one (wrapping) when nextValue, else
        // the same; for another control, the first.
        void follow(const std::string& moduleName, int control, int values, bool nextValue)
        {
            if (moduleName == module && control == controlID) {
                if (nextValue && ++counter >= values)
                    counter = 0;
                return;
            }
            module = moduleName;
            controlID = control;
            counter = 0;
        }
    };
    // The focused control of the learning module: found under the module
    // lock, which the caller holds.
    struct Focused {
        VXLModule* module = nullptr;
        VXLCtrl* control = nullptr;
        std::string moduleName;
    };

    bool focusedControl(const KeyWindow& key, Focused& out);
    // What learning needs of the key window's focused control, read under
    // the module lock; false when there is none.
    struct LearnTarget {
        std::string moduleName;
        int values = 0;
        PexaUniString contextName;
        int controlID = -1;
    };
    bool learnTarget(LearnTarget& out);
    VXLModuleWindow* windowOf(VXLModule* module);
    // The control of the descriptor in its module's window's current panel
    // instance, or null; the module lock is held.
    VXLCtrl* mappedControl(const VXLMappingDescriptor& descriptor);
    bool keyFilter(Ky3PurePlayEvent& event);
    bool learnKey(const Ky3PurePlayEvent& event, bool passOn);
    bool learnMidi(const Ky3PlayerMidiPacket& packet);
    void clearMidiMappingsOfFocused(const KeyWindow& key);
    void callUpdateKeysMapDisplay();
    void showEntry(const std::string& descriptorText, const PexaUniString& description, bool midi);
    static bool isModuleAlive(VXLModule* module);

    VXLModuleEditorServices* editor;
    PyObject* keyMap = nullptr;   // owned reference
    PyObject* midiMap = nullptr;  // owned reference
    LearnMemory keyLearn, midiLearn;
    VXLScriptInterfaceCallFunction getKeyDictCall, getMidiKeyDictCall, updateKeysMapDisplayCall;

    // The published key window: a sequence count around the fields (odd
    // while the GUI thread writes).
    bool publishPending = false;  // GUI thread
    std::atomic<uint32_t> keySequence{0};
    std::atomic<int> keyKind{keyWindowNone};
    std::atomic<VXLModule*> keyModule{nullptr};
    std::atomic<int> keyControlID{-1};
    std::atomic<bool> keyTextFieldMode{false};

    // The renames queued for applyRenames: from, to.
    std::mutex renamesLock;
    std::vector<std::pair<std::string, std::string>> renames;
};
