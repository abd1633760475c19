/*
 * Plays and learns the keyboard and MIDI mappings of module controls. Two Python dictionaries hold
 * them: keyMap leads from a key name to a descriptor text, midiMap from a channel to a table that
 * leads from a data byte to such a text. The GUI thread publishes a snapshot of the key window;
 * eventFilter and filterMidiPacket read it and, with the map mode, either drive the mapped
 * control, learn a new entry or pass the event on. Learning edits the dictionaries, after which
 * applyMapsToUI clears the mapping texts in all panel instances and writes them anew. Code here
 * that holds both locks takes the Python lock before the module lock.
 */
#include <Python.h>

#include "VXLMEditorMapping.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Ky3PlayerMidiManager.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PurePythonRuntime.h"
#include "PexaTimeCounter.h"
#include "VXLCtrl.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleInstancePool.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"
#include "VXLModuleWindowServices.h"
#include "VXLUIInstance.h"
#include "VXLViewRefresher.h"

namespace {

const char* const separator = "|_vxl_|";
// Must equal the length of separator: read and renamedDescriptor step over the separator by this
// count, so a wrong value would shift every field after the first.
const std::size_t separatorLength = 7;

// The leading decimal digits of a field, 0 without any.
int leadingNumber(const std::string& field)
{
    // Reading stops at the first character that is no digit: "12abc" gives 12, while "-3" and ""
    // give 0.
    long value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > 1000000000)
            break;
    }
    return static_cast<int>(value);
}

bool isKeyEvent(const Ky3PurePlayEvent& event)
{
    return event.kind == ky3_EventKeyDown || event.kind == ky3_EventKeyUp;
}

// In text field mode eventFilter swallows key releases except those of these keys. It tests both
// the event's key and its directKey against them.
bool isModifierKey(const std::string& name)
{
    return name == "SHIFT" || name == "COMMAND" || name == "CONTROL" || name == "ALT";
}

// eventFilter returns before the look-up and before learning for these keys, so an arrow key is
// neither learnt nor played through keyMap.
bool isArrowKey(const std::string& name)
{
    return name == "LEFTARROW" || name == "RIGHTARROW" || name == "TOPARROW" || name == "BOTTOMARROW";
}

// The UTF-8 text of a Python str; false for anything else.
bool textOf(PyObject* object, std::string& out)
{
    // The caller holds the Python lock, here and in the other helpers that take Python objects. A
    // null object is accepted, so the result of a failed look-up can be handed in directly.
    if (object == nullptr || !PyUnicode_Check(object))
        return false;
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(object, &size);
    // The conversion fails for a str that has no UTF-8 form, such as one with a lone surrogate.
    // The error is cleared, as a pending exception would disturb later Python calls.
    if (bytes == nullptr) {
        PyErr_Clear();
        return false;
    }
    // The bytes belong to the str object, so they are copied while it is sure to exist. Passing
    // the size keeps embedded zero characters.
    out.assign(bytes, static_cast<std::size_t>(size));
    return true;
}

// The integer of a Python int key that fits; false for anything else.
bool intOf(PyObject* object, long& out)
{
    // Python's bool is a subclass of int, so without the extra test a key True would be read as
    // channel or data 1.
    if (object == nullptr || !PyLong_Check(object) || PyBool_Check(object))
        return false;
    int overflow = 0;
    out = PyLong_AsLongAndOverflow(object, &overflow);
    // A result of -1 is also a legal value; it counts as a failure only together with a pending
    // exception.
    if (overflow != 0 || (out == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    return true;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Removes the first entry of a MIDI map (channels, then data bytes, in
// dictionary order) whose descriptor text satisfies match. Channel entries
// that are no tables are passed over.
template <class Match>
void removeFirstMidiEntry(PyObject* map, Match match)
{
    if (map == nullptr || !PyDict_Check(map))
        return;
    // Both pointers are borrowed. They only remember the place found, because a dictionary must
    // not change its size while PyDict_Next walks it; the entry is deleted once both loops have
    // ended.
    PyObject *foundIn = nullptr, *foundKey = nullptr;
    Py_ssize_t position = 0;
    PyObject *channel = nullptr, *notes = nullptr;
    std::string text;
    while (foundIn == nullptr && PyDict_Next(map, &position, &channel, &notes)) {
        if (!PyDict_Check(notes))
            continue;
        Py_ssize_t inner = 0;
        PyObject *data = nullptr, *value = nullptr;
        while (PyDict_Next(notes, &inner, &data, &value))
            if (textOf(value, text) && match(text)) {
                foundIn = notes;
                foundKey = data;
                break;
            }
    }
    if (foundIn != nullptr && PyDict_DelItem(foundIn, foundKey) != 0)
        PyErr_Clear();
}

// A descriptor's text naming the module to where it names from (its other
// fields as they are), into renamed; false when it names no module from.
bool renamedDescriptor(const std::string& text, const std::string& from, const std::string& to,
                       std::string& renamed)
{
    VXLMappingDescriptor descriptor;
    if (!VXLMappingDescriptor::read(text, descriptor) || descriptor.module != from)
        return false;
    // For "__MODULE__|_vxl_|Bass|_vxl_|3|_vxl_|0|_vxl_|" the first separator is at 10, so begin is
    // 17, and the next separator is at 21. The text before 17 and the text from 21 on are kept,
    // and the new name goes between them. The second find succeeds because read accepted the text,
    // which takes at least four fields.
    const std::size_t begin = text.find(separator) + separatorLength;
    renamed = text.substr(0, begin) + to + text.substr(text.find(separator, begin));
    return true;
}

// Renames the module of the descriptor that table holds under key, when it
// names from (the entry's value is replaced: the table keeps its keys).
void renameEntry(PyObject* table, PyObject* key, PyObject* value, const std::string& from, const std::string& to)
{
    std::string text, renamed;
    if (!textOf(value, text) || !renamedDescriptor(text, from, to, renamed))
        return;
    // The dictionary takes its own reference to the new string, so the one created here is
    // released below in either case. Setting a key that is already there leaves the table's size
    // alone, which is what allows this call inside the PyDict_Next loops of applyRenames.
    PyObject* target = PyUnicode_FromStringAndSize(renamed.data(), static_cast<Py_ssize_t>(renamed.size()));
    if (target == nullptr || PyDict_SetItem(table, key, target) != 0)
        PyErr_Clear();
    Py_XDECREF(target);
}

PexaUniString uni(const std::string& text)
{
    return Ky3PurePythonRuntime::utf8ToUni(text);
}

// The panel instances of a module window: the pooled ones, then the shown
// and the null instance when the pool does not hold them.
std::vector<VXLUIInstance*> instancesOf(VXLModuleWindow* window)
{
    std::vector<VXLUIInstance*> instances;
    if (window == nullptr)
        return instances;
    if (VXLModuleInstancePool* pool = window->instancePool())
        instances = pool->getAllInstances();
    // The shown or null instance may also be in the pool; the search keeps it from being listed,
    // and so handled, twice.
    for (VXLUIInstance* extra : {window->currentInstance(), window->nullInstance()})
        if (extra != nullptr && std::find(instances.begin(), instances.end(), extra) == instances.end())
            instances.push_back(extra);
    return instances;
}

// The control view holding the focus widget of window (the widget itself or
// one of its ancestors below the window), or null.
VXLCtrl* focusedCtrlOf(QWidget* window)
{
    // A window keeps its focus widget while another window is active. That lets publishKeyWindow
    // find the control last focused in a module's window while the editor is in front.
    for (QWidget* widget = window != nullptr ? window->focusWidget() : nullptr; widget != nullptr && widget != window;
         widget = widget->parentWidget())
        if (auto* control = qobject_cast<VXLCtrl*>(widget))
            return control;
    return nullptr;
}

}  // namespace

// --- Descriptors ------------------------------------------------------------------

bool VXLMappingDescriptor::read(const std::string& text, VXLMappingDescriptor& out)
{
    if (text.find("__MODULE__") == std::string::npos)
        return false;
    // Splits at each separator, the last field running to the end of the text. A text that ends
    // with a separator gives an empty last field, which is how make writes the default context.
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        fields.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            break;
        begin = end + separatorLength;
    }
    // The marker, module, control and value index are required. A fifth field is the context,
    // empty when absent, and later fields are ignored. The index is only parsed here; callers that
    // use it to address a value check valueIndexValid themselves.
    if (fields.size() < 4)
        return false;
    out.module = fields[1];
    out.controlID = leadingNumber(fields[2]);
    out.valueIndex = leadingNumber(fields[3]);
    out.context = fields.size() > 4 ? fields[4] : std::string();
    return true;
}

// The descriptor up to and including the value index, without a context or closing separator, so
// clearMidiMappingsOfFocused can match a value's mapping in whatever context it was learnt.
std::string VXLMappingDescriptor::prefix(const std::string& module, int controlID, int valueIndex)
{
    return std::string("__MODULE__") + separator + module + separator + std::to_string(controlID) + separator +
           std::to_string(valueIndex);
}

// Control 3, value 0 of module Bass in the default context gives
// "__MODULE__|_vxl_|Bass|_vxl_|3|_vxl_|0|_vxl_|". The closing separator stays even when the
// context is empty, and learnKey relies on it.
std::string VXLMappingDescriptor::make(const std::string& module, int controlID, int valueIndex,
                                       const std::string& context)
{
    return prefix(module, controlID, valueIndex) + separator + context;
}

// Channels are counted from 0 in the map and from 1 on screen: channel 0 with data 60 is shown as
// "1/60".
std::string VXLMEditorMapping::midiDescription(int channel, int data)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", channel + 1, data);
    return text;
}

// --- Set-up and the key window ---------------------------------------------------------

VXLMEditorMapping::VXLMEditorMapping(VXLModuleEditorServices* editor) : editor(editor)
{
    // The cast gives null when there is no QApplication, and then no focus signal is connected.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        connect(application, &QApplication::focusChanged, this, [this] { schedulePublish(); });
        connect(application, &QGuiApplication::focusWindowChanged, this, [this] { schedulePublish(); });
    }
    // This hook is static and captures this object, so the destructor has to take it away again.
    VXLUIInstance::textFieldModeChanged = [this] { schedulePublish(); };
}

void VXLMEditorMapping::schedulePublish()
{
    // Focus moves while widgets are being taken down (a panel instance
    // deleted with the focus inside it): the windows are read once the
    // event that moved it is over.
    if (publishPending)
        return;
    // Several focus changes in a row lead to one reading: calls made while the flag is set return
    // at once.
    publishPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The render thread's module pass may hold the module lock
            // while its handlers wait for this thread: the windows are read
            // once the lock is free.
            VXLModuleWindowServices::whenModulesFree(this, [this] {
                // Cleared before the reading, so that a focus change arriving during it schedules
                // another one and is not lost.
                publishPending = false;
                publishKeyWindow();
            });
        },
        Qt::QueuedConnection);
}

VXLMEditorMapping::~VXLMEditorMapping()
{
    VXLUIInstance::textFieldModeChanged = nullptr;
    // References may be dropped only under the Python lock, which is taken only when there is a
    // map to release.
    if (keyMap != nullptr || midiMap != nullptr) {
        Ky3PurePythonLock python;
        Py_CLEAR(keyMap);
        Py_CLEAR(midiMap);
    }
}

// Asks the windowOfModule function if one is set, then the given editor services, then the
// installed ones. A null module gives null, as does a window of another class, so callers can
// chain look-ups and test only the end.
VXLModuleWindow* VXLMEditorMapping::windowOf(VXLModule* module)
{
    if (module == nullptr)
        return nullptr;
    if (windowOfModule)
        return windowOfModule(module);
    VXLModuleEditorServices& services = editor != nullptr ? *editor : VXLModuleEditorServices::get();
    return dynamic_cast<VXLModuleWindow*>(services.moduleToWindow(module));
}

void VXLMEditorMapping::publishKeyWindow()
{
    KeyWindow key;
    QWidget* window = nullptr;
    // No focus window means that none of this application's windows has the keyboard focus.
    // filterMidiPacket treats that state like a module window, so mapped controls still answer
    // MIDI then.
    if (QWindow* focus = QGuiApplication::focusWindow(); focus == nullptr) {
        key.kind = keyWindowNone;
    } else if (focus->inherits("Ky3Window")) {
        key.kind = keyWindowOutputPanel;
    } else if (QWidget* active = QApplication::activeWindow(); active != nullptr && active->inherits("VXLModuleWindow")) {
        key.kind = keyWindowModule;
        key.module = static_cast<VXLModuleWindow*>(active)->windowModule();
        window = active;
    } else if (active != nullptr &&
               (isEditorWindow ? isEditorWindow(active) : editor != nullptr && editor->isEditorKeyWindow())) {
        // With the editor in front, the module is the one selected there, and the control comes
        // from the focus kept by that module's own window. This lets a mapping be learnt without
        // leaving the editor.
        key.kind = keyWindowEditor;
        key.module = editorSelectedModule ? editorSelectedModule()
                     : editor != nullptr   ? editor->selectionToModule()
                                           : nullptr;
        if (key.module != nullptr) {
            // The selected module may be gone from the module list by now, so the pointer is
            // looked up there under the lock before windowOf uses it.
            VXLModuleManager::lock();
            if (isModuleAlive(key.module))
                window = windowOf(key.module);
            VXLModuleManager::unlock();
        }
    } else {
        key.kind = keyWindowOther;
    }
    if (window != nullptr) {
        VXLCtrl* control = focusedCtrlOf(window);
        if (control != nullptr && control->control != nullptr)
            key.controlID = control->control->uniqueID;
        if (auto* moduleWindow = qobject_cast<VXLModuleWindow*>(window))
            if (VXLUIInstance* instance = moduleWindow->currentInstance())
                key.textFieldMode = instance->textFieldMode;
    }
    publish(key);
}

// The count is odd while the fields are being written and even otherwise: from 4 it goes to 5, the
// fields are stored, then it goes to 6. With a second writer an even count could appear in the
// middle of a write, so this must stay on one thread.
void VXLMEditorMapping::publish(const KeyWindow& window)
{
    // One writer (the GUI thread); readers retry while a write is under way.
    // The fields are stored with release and loaded with acquire: a reader
    // that sees any field of a write also sees the odd count before it.
    keySequence.fetch_add(1, std::memory_order_acq_rel);
    keyKind.store(window.kind, std::memory_order_release);
    keyModule.store(window.module, std::memory_order_release);
    keyControlID.store(window.controlID, std::memory_order_release);
    keyTextFieldMode.store(window.textFieldMode, std::memory_order_release);
    keySequence.fetch_add(1, std::memory_order_release);
}

// Copies the snapshot without a lock. A reader that started at count 4 and finds 5 or 6 at the end
// reads again, so the fields returned belong to one write. The module pointer in it may be out of
// date and must pass isModuleAlive before use.
VXLMEditorMapping::KeyWindow VXLMEditorMapping::keyWindow() const
{
    KeyWindow window;
    for (;;) {
        const uint32_t before = keySequence.load(std::memory_order_acquire);
        window.kind = keyKind.load(std::memory_order_acquire);
        window.module = keyModule.load(std::memory_order_acquire);
        window.controlID = keyControlID.load(std::memory_order_acquire);
        window.textFieldMode = keyTextFieldMode.load(std::memory_order_acquire);
        // Relaxed order is enough for this load: the acquire loads above keep it from being moved
        // ahead of them.
        if ((before & 1) == 0 && keySequence.load(std::memory_order_relaxed) == before)
            return window;
    }
}

// Compares the pointer with the module list and does not follow it, so it can be asked about a
// module already deleted. The caller holds the module lock, and the answer holds only as long as
// that lock does.
bool VXLMEditorMapping::isModuleAlive(VXLModule* module)
{
    return module != nullptr &&
           std::find(VXLModuleManager::modules.begin(), VXLModuleManager::modules.end(), module) !=
               VXLModuleManager::modules.end();
}

// Finds the control of a snapshot again by its ID in the instance the module's window shows now.
// The caller holds the module lock, and must keep it while using out.module and out.control.
bool VXLMEditorMapping::focusedControl(const KeyWindow& key, Focused& out)
{
    if ((key.kind != keyWindowModule && key.kind != keyWindowEditor) || key.controlID < 0 ||
        !isModuleAlive(key.module))
        return false;
    VXLModuleWindow* window = windowOf(key.module);
    VXLUIInstance* instance = window != nullptr ? window->currentInstance() : nullptr;
    VXLCtrl* control = instance != nullptr ? instance->findControl(key.controlID) : nullptr;
    if (control == nullptr || control->control == nullptr)
        return false;
    out.module = key.module;
    out.control = control;
    out.moduleName = Ky3PurePythonRuntime::uniToUtf8(key.module->name);
    return true;
}

// Copies what learning needs out of the control under the module lock. learnKey and learnMidi can
// then take the Python lock with the module lock released, and hold no pointer to a view.
bool VXLMEditorMapping::learnTarget(LearnTarget& out)
{
    VXLModuleManager::lock();
    Focused focused;
    const bool found = focusedControl(keyWindow(), focused);
    if (found) {
        out.moduleName = focused.moduleName;
        out.values = focused.control->control->getNValuesInputMapping();
        focused.control->getCurrentMappingContext(out.contextName);
        out.controlID = focused.control->control->uniqueID;
    }
    VXLModuleManager::unlock();
    return found;
}

// Called with the module lock held. It searches only the instance the window shows now, so hidden
// instances do not react to a key or MIDI packet, although showEntry writes the mapping texts into
// them too.
VXLCtrl* VXLMEditorMapping::mappedControl(const VXLMappingDescriptor& descriptor)
{
    VXLModule* module = VXLModuleManager::findByName(uni(descriptor.module));
    VXLModuleWindow* window = windowOf(module);
    VXLUIInstance* instance = window != nullptr ? window->currentInstance() : nullptr;
    return instance != nullptr ? instance->findControl(descriptor.controlID) : nullptr;
}

// --- The map mode ----------------------------------------------------------------------

void VXLMEditorMapping::setMapMode(int mode)
{
    // Mode 0 plays the mappings, 1 learns keys and 2 learns MIDI. The mode is set before the views
    // are refreshed, so that they are drawn in the new one.
    VXLCtrl::setMapMode(mode);
    VXLModuleManager::lock();
    for (VXLModule* module : VXLModuleManager::modules)
        if (VXLModuleWindow* window = windowOf(module)) {
            VXLUIInstance* instance = window->currentInstance();
            if (instance == nullptr)
                instance = window->nullInstance();
            if (instance != nullptr)
                VXLViewRefresher::refreshView(instance);
        }
    VXLModuleManager::unlock();
}

// --- The maps ----------------------------------------------------------------------------

void VXLMEditorMapping::updateMappingDict()
{
    if (!VXLScriptInterfaceCallFunction::interfaceLoaded()) {
        // Not the mixer's main document: it keeps no tables.
        Ky3PurePythonLock python;
        Py_CLEAR(keyMap);
        Py_CLEAR(midiMap);
        return;
    }
    // Learning and renaming change these dictionaries in place, and applyMapsToUI then fetches
    // them again. The changes therefore last only if the script functions return their own tables
    // and not copies. Should a call give null, the map stays null and the next event that needs it
    // fetches again.
    if (!getKeyDictCall.prepared)
        getKeyDictCall.init(PexaUniString("getKeyDict"), {});
    if (!getMidiKeyDictCall.prepared)
        getMidiKeyDictCall.init(PexaUniString("getMidiKeyDict"), {});
    Ky3PurePythonLock python;
    // Each result takes the place of the one held, so exactly one reference
    // to each map is kept.
    PyObject* keys = getKeyDictCall.callFunctionObjResult();
    Py_XSETREF(keyMap, keys);
    PyObject* midi = getMidiKeyDictCall.callFunctionObjResult();
    Py_XSETREF(midiMap, midi);
}

void VXLMEditorMapping::callUpdateKeysMapDisplay()
{
    if (!VXLScriptInterfaceCallFunction::interfaceLoaded())
        return;
    if (!updateKeysMapDisplayCall.prepared)
        updateKeysMapDisplayCall.init(PexaUniString("updateKeysMapDisplay"), {});
    updateKeysMapDisplayCall.callFunction();
}

void VXLMEditorMapping::clearAllControlMaps()
{
    // Covers pooled, shown and null instances. showEntry only sets texts, so without this step the
    // text of a removed mapping would stay on its control.
    VXLModuleManager::lock();
    for (VXLModule* module : VXLModuleManager::modules)
        for (VXLUIInstance* instance : instancesOf(windowOf(module)))
            instance->clearAllControlMaps();
    VXLModuleManager::unlock();
}

void VXLMEditorMapping::moduleRenamed(const std::string& from, const std::string& to)
{
    // Only notes the rename; the tables keep the old name until applyRenames runs.
    std::lock_guard<std::mutex> hold(renamesLock);
    renames.emplace_back(from, to);
}

void VXLMEditorMapping::applyRenames()
{
    std::vector<std::pair<std::string, std::string>> taken;
    {
        // The list is swapped out so that the lock is free during the Python work. A rename noted
        // meanwhile waits for the next call.
        std::lock_guard<std::mutex> hold(renamesLock);
        taken.swap(renames);
    }
    if (taken.empty())
        return;
    updateMappingDict();
    {
        Ky3PurePythonLock python;
        // Renames are applied in the order they were noted: after A to B and then B to C, an entry
        // for A ends up naming C.
        for (const auto& [from, to] : taken) {
            Py_ssize_t position = 0;
            PyObject *key = nullptr, *value = nullptr;
            while (keyMap != nullptr && PyDict_Check(keyMap) && PyDict_Next(keyMap, &position, &key, &value))
                renameEntry(keyMap, key, value, from, to);
            position = 0;
            PyObject *channel = nullptr, *notes = nullptr;
            while (midiMap != nullptr && PyDict_Check(midiMap) && PyDict_Next(midiMap, &position, &channel, &notes)) {
                Py_ssize_t inner = 0;
                PyObject *data = nullptr, *target = nullptr;
                while (PyDict_Check(notes) && PyDict_Next(notes, &inner, &data, &target))
                    renameEntry(notes, data, target, from, to);
            }
        }
    }
    // Called after the Python scope has ended, with the tables already renamed, as it reads the
    // descriptors again to find the controls by their new module names.
    applyMapsToUI();
    callUpdateKeysMapDisplay();
}

void VXLMEditorMapping::showEntry(const std::string& descriptorText, const PexaUniString& description, bool midi)
{
    VXLMappingDescriptor descriptor;
    if (!VXLMappingDescriptor::read(descriptorText, descriptor) || !descriptor.valueIndexValid())
        return;
    const PexaUniString context = uni(descriptor.context);
    // applyMapsToUI calls this with the Python lock held, so the module lock is the inner one, as
    // in clearMidiMappingsOfFocused.
    VXLModuleManager::lock();
    VXLModuleWindow* window = windowOf(VXLModuleManager::findByName(uni(descriptor.module)));
    if (window != nullptr) {
        // Every instance is updated, not just the shown one, so that a panel shown later already
        // has its texts. An instance whose control is in another context stays without this text.
        for (VXLUIInstance* instance : instancesOf(window)) {
            VXLCtrl* control = instance->findControl(descriptor.controlID);
            if (control == nullptr || !control->checkMappingContext(context))
                continue;
            if (midi)
                control->setMidiMapDesc(description, descriptor.valueIndex);
            else
                control->setKeyMapDesc(description, descriptor.valueIndex);
        }
        VXLViewRefresher::refreshView(window);
    }
    VXLModuleManager::unlock();
}

void VXLMEditorMapping::applyMapsToUI()
{
    // The old texts go first, then the tables are fetched again, then each readable entry is
    // written; entries of other types are skipped.
    clearAllControlMaps();
    updateMappingDict();
    Ky3PurePythonLock python;
    if (keyMap != nullptr && PyDict_Check(keyMap)) {
        PyObject* map = keyMap;
        // Keeps the dictionary alive to the end of the loop even if keyMap is given another one
        // meanwhile.
        Py_INCREF(map);
        Py_ssize_t position = 0;
        PyObject *key = nullptr, *value = nullptr;
        std::string name, text;
        while (PyDict_Next(map, &position, &key, &value))
            if (textOf(key, name) && textOf(value, text))
                showEntry(text, uni(name), false);
        Py_DECREF(map);
    }
    if (midiMap != nullptr && PyDict_Check(midiMap)) {
        PyObject* map = midiMap;
        Py_INCREF(map);
        Py_ssize_t position = 0;
        PyObject *channelKey = nullptr, *channelMap = nullptr;
        while (PyDict_Next(map, &position, &channelKey, &channelMap)) {
            long channel = 0;
            if (!intOf(channelKey, channel) || !PyDict_Check(channelMap))
                continue;
            Py_ssize_t inner = 0;
            PyObject *dataKey = nullptr, *value = nullptr;
            std::string text;
            while (PyDict_Next(channelMap, &inner, &dataKey, &value)) {
                long data = 0;
                if (intOf(dataKey, data) && textOf(value, text))
                    showEntry(text, uni(midiDescription(static_cast<int>(channel), static_cast<int>(data))), true);
            }
        }
        Py_DECREF(map);
    }
}

// --- Keys --------------------------------------------------------------------------------

bool VXLMEditorMapping::eventFilter(Ky3PurePlayEvent* event)
{
    // Returns true to let the event go on and false to stop it here.
    if (event == nullptr)
        return true;
    const bool key = isKeyEvent(*event);
    // Command keys belong to the menus; Command+Backspace is Backspace.
    if (key && (event->modifiers & ky3_ModifierCommand) != 0 && event->key != "BACKSPACE")
        return false;
    // Scripts get the key before any mapping and whichever window is in front. Only the Command
    // keys turned away above do not reach them.
    if (key) {
        if (processDirectEventScripts)
            processDirectEventScripts(*event);
        else
            VXLModuleManager::processDirectEventScripts(*event);
    }
    const int mode = VXLCtrl::mapMode();
    const KeyWindow window = keyWindow();
    // While MIDI is being learnt, Backspace in a module window removes the focused control's MIDI
    // mappings. Other key presses go on untouched; releases continue to the window test below.
    if (mode == 2 && event->kind == ky3_EventKeyDown) {
        if (window.kind != keyWindowModule || event->key != "BACKSPACE")
            return true;
        clearMidiMappingsOfFocused(window);
        return false;
    }
    if (!key)
        return true;
    bool passOn = true;
    switch (window.kind) {
    case keyWindowOutputPanel:
        if (mode == 1 || mode == 2)
            return true;
        passOn = true;
        break;
    case keyWindowModule:
        // While a text field is being edited, presses stop here, so typing a letter does not
        // trigger the control mapped to it. The release of a modifier is let through to the rules
        // below.
        if (window.textFieldMode) {
            if (event->kind == ky3_EventKeyDown)
                return false;
            if (!isModifierKey(event->key) && !isModifierKey(event->directKey))
                return false;
        }
        // A module window hands unclaimed keys on only while mappings are played; in the learning
        // modes they stop here.
        passOn = mode == 0;
        break;
    default:  // no key window, the editor or another window
        return false;
    }
    if (isArrowKey(event->key))
        return passOn;
    // A key that a control took stops here; one that none took follows the rule of its window.
    if (mode == 0)
        return keyFilter(*event) ? passOn : false;
    if (mode == 1)
        return learnKey(*event, passOn);
    return passOn;
}

// True when no control took the key.
bool VXLMEditorMapping::keyFilter(Ky3PurePlayEvent& event)
{
    // The first key fetches the tables. While none can be had, every key counts as not taken.
    if (keyMap == nullptr)
        updateMappingDict();
    std::string text;
    {
        Ky3PurePythonLock python;
        if (keyMap == nullptr || !PyDict_Check(keyMap))
            return true;
        PyObject* name = PyUnicode_FromStringAndSize(event.key.data(), static_cast<Py_ssize_t>(event.key.size()));
        if (name == nullptr) {
            PyErr_Clear();
            return true;
        }
        // The entry is borrowed, so its text is copied before the Python scope ends. The control
        // is then called without the Python lock taken here.
        PyObject* entry = PyDict_GetItemWithError(keyMap, name);
        Py_DECREF(name);
        if (entry == nullptr) {
            PyErr_Clear();
            return true;
        }
        if (!textOf(entry, text))
            return true;
    }
    VXLMappingDescriptor descriptor;
    if (!VXLMappingDescriptor::read(text, descriptor) || !descriptor.valueIndexValid())
        return true;
    const PexaUniString context = uni(descriptor.context);
    VXLModuleManager::lock();
    VXLCtrl* control = mappedControl(descriptor);
    // Presses and releases both arrive here, the first argument telling them apart.
    if (control != nullptr && control->checkMappingContext(context))
        control->keyboardModified(event.kind == ky3_EventKeyDown, descriptor.valueIndex);
    VXLModuleManager::unlock();
    // A control in another context takes the key as well.
    return control == nullptr;
}

bool VXLMEditorMapping::learnKey(const Ky3PurePlayEvent& event, bool passOn)
{
    // A mapping is learnt on the press; the release has nothing to add.
    if (event.kind != ky3_EventKeyDown)
        return passOn;
    LearnTarget focused;
    if (!learnTarget(focused))
        return false;
    const int values = focused.values;
    const PexaUniString& contextName = focused.contextName;
    const int controlID = focused.controlID;

    const uint32_t now = PexaTimeCounter::get_millisecs();
    keyLearn.follow(focused.moduleName, controlID, values, true);
    // The value index starts again at 0 after a pause of more than 1000 ms; at exactly 1000 ms it
    // stays as follow left it. The pause has to be read before lastMs is overwritten below.
    if (keyLearn.elapsed(now) > 1000)
        keyLearn.counter = 0;
    keyLearn.timing = true;
    keyLearn.lastMs = now;

    // Fetched anew so that the edit is made to the script's current table and not to one held
    // since an earlier event.
    updateMappingDict();
    const std::string context = Ky3PurePythonRuntime::uniToUtf8(contextName);
    const std::string learnt = VXLMappingDescriptor::make(focused.moduleName, controlID, keyLearn.counter, context);
    {
        Ky3PurePythonLock python;
        if (keyMap != nullptr && PyDict_Check(keyMap)) {
            // The value's mapping learnt before goes. Learnt in the default
            // context, the new descriptor ends with the separator and so
            // matches the value's mapping in any context; learnt in a named
            // context, only the same descriptor matches (another context
            // starting with the same letters keeps its key).
            PyObject* found = nullptr;
            Py_ssize_t position = 0;
            PyObject *name = nullptr, *value = nullptr;
            std::string text;
            while (PyDict_Next(keyMap, &position, &name, &value))
                if (textOf(value, text) && (context.empty() ? startsWith(text, learnt) : text == learnt)) {
                    found = name;
                    break;
                }
            // Deleted only after the loop, since PyDict_Next does not allow entries to be removed
            // while it walks the table.
            if (found != nullptr && PyDict_DelItem(keyMap, found) != 0)
                PyErr_Clear();
            // Backspace just removes the old mapping and so cannot be learnt itself. For another
            // key, setting the entry replaces whatever that key was mapped to, so one key drives
            // one control value.
            if (event.key != "BACKSPACE") {
                PyObject* name = PyUnicode_FromStringAndSize(event.key.data(), static_cast<Py_ssize_t>(event.key.size()));
                PyObject* target = PyUnicode_FromStringAndSize(learnt.data(), static_cast<Py_ssize_t>(learnt.size()));
                if (name == nullptr || target == nullptr || PyDict_SetItem(keyMap, name, target) != 0)
                    PyErr_Clear();
                Py_XDECREF(name);
                Py_XDECREF(target);
            }
        }
    }
    applyMapsToUI();
    callUpdateKeysMapDisplay();
    return false;
}

void VXLMEditorMapping::clearMidiMappingsOfFocused(const KeyWindow& window)
{
    if (midiMap == nullptr)
        updateMappingDict();
    // The module lock is then taken inside this one, the same order as in applyMapsToUI. It is not
    // released by scope, so the early return below unlocks it by hand.
    Ky3PurePythonLock python;
    VXLModuleManager::lock();
    Focused focused;
    if (!focusedControl(window, focused)) {
        VXLModuleManager::unlock();
        return;
    }
    // At most the first six values of a control are cleared.
    const int values = std::min(focused.control->control->getNValuesInputMapping(), 6);
    const int controlID = focused.control->control->uniqueID;
    for (int index = 0; index < values; ++index) {
        const std::string prefix = VXLMappingDescriptor::prefix(focused.moduleName, controlID, index);
        // The prefix has no context, so the mapping goes whichever context it was learnt in. Only
        // the first match for each value index is removed.
        removeFirstMidiEntry(midiMap, [&prefix](const std::string& text) { return startsWith(text, prefix); });
        // The shown text is emptied here directly, because applyMapsToUI is not run after this.
        focused.control->setMidiMapDesc(PexaUniString(), index);
        VXLViewRefresher::refreshView(focused.control);
    }
    VXLModuleManager::unlock();
}

// --- MIDI --------------------------------------------------------------------------------

bool VXLMEditorMapping::filterMidiPacket(Ky3PlayerMidiPacket* packet)
{
    if (packet == nullptr)
        return true;
    if (processMidiPacketScripts)
        processMidiPacketScripts(*packet);
    else
        VXLModuleManager::processMidiPacketScripts(*packet);
    const int mode = VXLCtrl::mapMode();
    switch (keyWindow().kind) {
    case keyWindowNone:
    case keyWindowModule:
        break;
    case keyWindowOutputPanel:
        // Turning to the output panel ends a learning sequence under way.
        midiLearn.reset();
        if (mode == 1 || mode == 2)
            return true;
        break;
    default:  // the editor or another window
        return true;
    }
    // Drops the top bit of the status and keeps the message type: 0x80 (note off) gives 0, 0x90
    // (note on) 1, 0xB0 (controller) 3 and 0xF0 (system) 7.
    const int kind = (packet->status >> 4) & 7;
    // System messages stop here.
    if (packet->status > 0xF7 || kind == 7)
        return false;
    // While keys are being learnt, MIDI passes by without moving any control.
    if (mode == 1)
        return true;
    if (mode == 2)
        return learnMidi(*packet);

    if (midiMap == nullptr)
        updateMappingDict();
    std::string text;
    {
        Ky3PurePythonLock python;
        if (midiMap == nullptr || !PyDict_Check(midiMap))
            return true;
        // Looks up the channel, then the data byte. Both results are borrowed and each step is
        // skipped when the one before failed, so a missing channel ends as a null entry, which
        // textOf refuses.
        PyObject* channel = PyLong_FromLong(packet->channel);
        PyObject* notes = channel != nullptr ? PyDict_GetItemWithError(midiMap, channel) : nullptr;
        Py_XDECREF(channel);
        PyObject* data = notes != nullptr && PyDict_Check(notes) ? PyLong_FromLong(packet->param1) : nullptr;
        PyObject* entry = data != nullptr ? PyDict_GetItemWithError(notes, data) : nullptr;
        Py_XDECREF(data);
        PyErr_Clear();
        if (!textOf(entry, text))
            return true;
    }
    VXLMappingDescriptor descriptor;
    if (!VXLMappingDescriptor::read(text, descriptor) || !descriptor.valueIndexValid())
        return true;
    const PexaUniString context = uni(descriptor.context);
    bool passOn = true;
    VXLModuleManager::lock();
    VXLCtrl* control = mappedControl(descriptor);
    // Unlike in keyFilter, a control that is in another context does not take the event: the
    // packet goes on.
    if (control != nullptr && control->checkMappingContext(context)) {
        // Scales 0 to 127 to about 0 to 1: 127 gives 1.0 and 64 about 0.504. A note off counts as
        // 0 whatever its release velocity.
        const float value = kind == 0 ? 0.0f : static_cast<float>(packet->param2) * 0.007874016f;
        control->midiModified(static_cast<uint8_t>(kind), value, descriptor.valueIndex);
        passOn = false;
    }
    VXLModuleManager::unlock();
    return passOn;
}

bool VXLMEditorMapping::learnMidi(const Ky3PlayerMidiPacket& packet)
{
    LearnTarget focused;
    if (!learnTarget(focused))
        return false;
    const int values = focused.values;
    const PexaUniString& contextName = focused.contextName;
    const int controlID = focused.controlID;

    const uint32_t now = PexaTimeCounter::get_millisecs();
    // The note-off of the note, or the next value of the same controller,
    // keeps the value index.
    midiLearn.follow(focused.moduleName, controlID, values,
                     packet.channel != midiLearn.channel || packet.param1 != midiLearn.data);
    if (midiLearn.elapsed(now) > 1000) {
        midiLearn.reset();
        midiLearn.counter = 0;
    }
    // Stored after follow has compared them and after a possible reset, so that the next packet is
    // compared with this one.
    midiLearn.timing = true;
    midiLearn.lastMs = now;
    midiLearn.channel = packet.channel;
    midiLearn.data = packet.param1;

    updateMappingDict();
    const std::string learnt = VXLMappingDescriptor::make(focused.moduleName, controlID, midiLearn.counter,
                                                          Ky3PurePythonRuntime::uniToUtf8(contextName));
    {
        Ky3PurePythonLock python;
        if (midiMap == nullptr || !PyDict_Check(midiMap))
            return false;
        PyObject* channel = PyLong_FromLong(packet.channel);
        PyObject* data = PyLong_FromLong(packet.param1);
        PyObject* target = PyUnicode_FromStringAndSize(learnt.data(), static_cast<Py_ssize_t>(learnt.size()));
        bool changed = false;
        if (channel != nullptr && data != nullptr && target != nullptr) {
            PyObject* notes = PyDict_GetItemWithError(midiMap, channel);
            PyErr_Clear();
            if (notes == nullptr || !PyDict_Check(notes)) {
                // A channel without a table, or with something that is no
                // table, gets a new one.
                PyObject* fresh = PyDict_New();
                // The map now holds the new table, so notes is borrowed from it like one that was
                // found, and the reference from PyDict_New can be dropped.
                if (fresh != nullptr && PyDict_SetItem(midiMap, channel, fresh) == 0)
                    notes = fresh;
                else
                    notes = nullptr;
                Py_XDECREF(fresh);  // the map holds it
            }
            std::string current;
            PyObject* entry = notes != nullptr ? PyDict_GetItemWithError(notes, data) : nullptr;
            PyErr_Clear();
            // A mapping already in place is left alone. Turning a controller sends a stream of
            // packets with the same channel and data; after the first one is learnt, the others
            // end here without rebuilding the views.
            if (notes != nullptr && !(textOf(entry, current) && current == learnt)) {
                // The table is only borrowed from midiMap, so a reference of its own holds it
                // while entries are removed and set.
                Py_INCREF(notes);
                // The value's mapping learnt before, wherever it is, goes.
                removeFirstMidiEntry(midiMap, [&learnt](const std::string& text) { return text == learnt; });
                // Replaces any mapping this channel and data byte had, so that one note or
                // controller drives one control value.
                if (PyDict_SetItem(notes, data, target) != 0)
                    PyErr_Clear();
                Py_DECREF(notes);
                changed = true;
            }
        }
        Py_XDECREF(channel);
        Py_XDECREF(data);
        Py_XDECREF(target);
        if (!changed)
            return false;
    }
    // Runs after the Python scope, and only when the table changed, since it writes the texts of
    // all module windows anew.
    applyMapsToUI();
    callUpdateKeysMapDisplay();
    return false;
}
