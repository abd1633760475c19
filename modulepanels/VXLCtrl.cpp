/*
 * Holds the six number and six text values of a control view and carries their changes outwards. A
 * number is stored, then posted as events to the controls its maps name, then told to the module's
 * script; a text goes to the script only. Python attributes, project state and dropped or pasted
 * content come in through the same setters. The values, the script message, the frame, the reverse
 * dictionary and the periodical sets each have their own guard, so the order in which locks are
 * taken matters. Python.h stands first because it may set macros for the standard headers and
 * clashes with Qt's slots keyword.
 */
#include <Python.h>

#include "VXLCtrl.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Ky3PlayerTools.h"
#include "Ky3PureAutomaticChange.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PurePythonRuntime.h"
#include "PexaMemStream.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleInstance.h"
#include "VXLModuleManager.h"
#include "VXLUIInstance.h"
#include "VXLViewGeometry.h"
#include "VXLViewRefresher.h"

std::atomic<int> VXLCtrl::curMapMode{0};
std::vector<VXLCtrl*> VXLCtrl::activeCtrl;
// Both sets hold plain pointers and are guarded by periodicalLock; the destructor takes a view out
// of them, so a pass never meets a destroyed one.
std::set<VXLCtrl*> VXLCtrl::periodicalCtrl;
std::set<VXLCtrl*> VXLCtrl::pyPeriodicalCtrl;

namespace {

bool validIndex(const VXLCtrl* view, int index)
{
    // Every control has room for six values, 0 to 5, however many its description uses. A wrong
    // index is reported with the control's name and the caller drops the change.
    if (index >= 0 && index <= 5)
        return true;
    const std::string name = view->control != nullptr ? Ky3PlayerTools::convertUniString(view->control->name) : "";
    std::fprintf(stderr, "Vexalo - control \"%s\": Index out of bounds for control value (%d)\n", name.c_str(),
                 index);
    return false;
}

std::string upper(const PexaUniString& text)
{
    std::string s = Ky3PlayerTools::convertUniString(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // the bytes of non-ASCII UTF-8 text are where char is signed.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The parts of text between the separators, empty ones included.
std::vector<std::string> split(const std::string& text, const std::string& separator)
{
    // The result has at least one part, even for an empty text: "a<REF><REF>b" gives "a", "" and
    // "b". Callers rely on this when they check the form by the number of parts.
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t at = text.find(separator, begin);
        if (at == std::string::npos) {
            parts.push_back(text.substr(begin));
            return parts;
        }
        parts.push_back(text.substr(begin, at - begin));
        begin = at + separator.size();
    }
}

// The nearest integer, halves upwards (the integer part of x + 0.5 would
// move a negative whole number up by one).
double roundedHalfUp(double x)
{
    return std::floor(x + 0.5);
}

}  // namespace

std::recursive_mutex& VXLCtrl::ctrlLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::recursive_mutex& VXLCtrl::periodicalLock()
{
    // Recursive because a pass holds this lock while it calls a view, and that view may register,
    // unregister or be destroyed on the same thread, each of which takes the lock again.
    static std::recursive_mutex lock;
    return lock;
}

VXLCtrl::VXLCtrl(const QRectF& frame, VXLModuleControl* description, QWidget* parent) : QWidget(parent)
{
    // The values start at 0 so that those beyond the description's count are defined too; the
    // description's defaults follow at the end, sent neither to the script nor to the maps.
    for (std::atomic<double>& value : floatValue)
        value = 0;
    if (description != nullptr) {
        description->lock();
        currentScriptMessage = description->scriptMessage;
        description->unlock();
    }
    control = description;
    setFocusPolicy(Qt::ClickFocus);
    VXLViewGeometry::setFrame(this, frame);
    {
        std::lock_guard<std::mutex> hold(frameLock);
        yUpFrame = VXLViewGeometry::frameOf(this);
    }
    if (parent != nullptr) {
        // The parent is watched because the frame counts from its lower edge: when its height
        // changes, eventFilter has to lay this view out again.
        watchedParent = parent;
        parent->installEventFilter(this);
    }
    if (description != nullptr)
        for (int i = 0; i < description->getNValues(); ++i)
            setFloatValue(description->defaultValue[i], i, false, false);
}

VXLCtrl::~VXLCtrl()
{
    {
        // Waits for a pass running on another thread, so the view is not destroyed during its own
        // periodical call.
        std::lock_guard<std::recursive_mutex> hold(periodicalLock());
        periodicalCtrl.erase(this);
        pyPeriodicalCtrl.erase(this);
    }
    activeCtrl.erase(std::remove(activeCtrl.begin(), activeCtrl.end(), this), activeCtrl.end());
    leaveReverseDict();
}

void VXLCtrl::leaveReverseDict()
{
    if (itsInstance == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(itsInstance->reverseMap_Lock);
    // Compares the views and not the keys, so every entry that points here goes, whatever ID it
    // was filed under, and an entry that another view has taken over stays.
    for (auto it = itsInstance->ctrlDesc2CtrlDict.begin(); it != itsInstance->ctrlDesc2CtrlDict.end();)
        it = it->second == this ? itsInstance->ctrlDesc2CtrlDict.erase(it) : std::next(it);
}

// --- Values -------------------------------------------------------------------------------

double VXLCtrl::floatValueAtIndex(int index)
{
    return index >= 0 && index <= 5 ? floatValue[index].load() : 0.0;
}

void VXLCtrl::setFloatValue(double value, int index, bool sendToScript, bool sendToMap)
{
    if (!validIndex(this, index))
        return;
    floatValue[index] = value;
    // Read back through floatValueAtIndex, so the value kept and the value sent are the one that
    // method reports, not necessarily the one passed in.
    const double sent = floatValueAtIndex(index);
    floatValue[index] = sent;
    // The value is already stored here: quiet mode, edit mode and a view without a panel only
    // suppress the telling.
    if (quietSetValue || editMode || itsInstance == nullptr)
        return;
    // Only a change meant for the script and made outside an automatic change is kept as a moved
    // value; defaults and flushes pass false for sendToScript and so do not count.
    if (sendToScript && !Ky3PureAutomaticChange::active())
        itsInstance->keepMovedValue(this);
    VXLModuleInstance* instance = itsInstance->moduleInstance;
    if (instance == nullptr)
        return;
    // A project's restored control leaves the layers the values the
    // project stored for them.
    if (sendToMap && control != nullptr && !VXLModule::restoringProjectState())
        postMapEvents(sent, index);
    if (sendToScript && module != nullptr && control != nullptr) {
        // A copy is taken, so scriptMessageLock is free again while the module runs. That mutex is
        // not recursive, and a handler that sets SCRIPT_MESSAGE on this view would otherwise block
        // on it.
        const PexaUniString message = scriptMessage();
        if (message.length > 0)
            module->indirect_listen_floatcontrol(message, control->name, control->getValueNameScriptMessage(index),
                                                 sent, instance);
    }
}

const std::string& VXLCtrl::mapText(std::size_t map, int slot, const PexaUniString& text)
{
    // Converts a map's text only when it differs from the one converted last, since events are
    // posted at each value change. Slots 0 to 5 hold the targets of the six values and 6 to 11
    // their expressions, so value 2 uses slots 2 and 8. postMapEvents calls this under the
    // description's lock.
    if (mapTexts.size() <= map)
        mapTexts.resize(map + 1);
    CachedText& cached = mapTexts[map][static_cast<std::size_t>(slot)];
    if (!cached.valid || cached.source != text) {
        cached.source = text;
        cached.utf8 = Ky3PlayerTools::convertUniString(text);
        cached.valid = true;
    }
    return cached.utf8;
}

void VXLCtrl::postMapEvents(double value, int index)
{
    static const PexaUniString none("NONE");
    // The caller has checked that the panel, its module instance and the description exist; none
    // of them is tested again here.
    VXLModuleInstance* instance = itsInstance->moduleInstance;
    // The document list changes on the render thread only; other threads
    // read it, and post, under the document-list lock (taken before the
    // description's lock).
    const bool renderThread = VXLModuleManager::isRenderThread();
    if (!renderThread)
        Ky3PlayerTools::lockDocAccessDirectorThread();
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    Ky3PurePlayDocument* main = director != nullptr ? director->getMainDocument() : nullptr;
    // Without a director, main document or event pool the pointer is null and the loop below does
    // not run, but the locks are still taken and released in pairs.
    Ky3PurePlayEventPool* pool = main != nullptr ? main->eventPool.get() : nullptr;
    // One event record, filled for every map and copied into the queue.
    Ky3PurePlayEvent event;
    event.kind = ky3_EventModuleControl;
    event.value = value;
    event.layerID = instance->layerID;
    event.automatic = Ky3PureAutomaticChange::active();
    if (module != nullptr && pool != nullptr)
        event.moduleName = module->name;
    control->lock();
    control->getMap(index);
    for (std::size_t k = 0; pool != nullptr && k < control->maps.size(); ++k) {
        // A map with no target, or with the target "NONE", is connected to nothing and posts no
        // event.
        const VXLModuleControlConnectMapData& entry = control->maps[k].data[index];
        if (entry.target.length == 0 || entry.target == none)
            continue;
        event.controlName = mapText(k, index, entry.target);
        event.expression = mapText(k, 6 + index, entry.expression);
        event.layerIndex = entry.layer;
        pool->addEvent(event);
    }
    control->unlock();
    if (!renderThread)
        Ky3PlayerTools::unlockDocAccessDirectorThread();
}

PexaUniString VXLCtrl::scriptMessage()
{
    std::lock_guard<std::mutex> hold(scriptMessageLock);
    return currentScriptMessage;
}

void VXLCtrl::setTextValue(const PexaUniString& text, int index, bool sendToScript)
{
    if (!validIndex(this, index))
        return;
    {
        // The lock covers only the store and is released before the module is told, so the handler
        // does not run under it.
        std::lock_guard<std::recursive_mutex> hold(ctrlLock());
        textValue[index] = text;
    }
    if (quietSetValue || itsInstance == nullptr || editMode || !sendToScript)
        return;
    if (!Ky3PureAutomaticChange::active())
        itsInstance->keepMovedValue(this);
    VXLModuleInstance* instance = itsInstance->moduleInstance;
    if (instance == nullptr || module == nullptr || control == nullptr)
        return;
    const PexaUniString message = scriptMessage();
    if (message.length > 0)
        module->indirect_listen_textcontrol(message, control->name, control->getValueName(index), text, instance);
}

PexaUniString VXLCtrl::getTextValueAt(int index)
{
    // Answers an empty text for a wrong index without the error line that validIndex prints;
    // floatValueAtIndex likewise answers 0.
    if (index < 0 || index > 5)
        return PexaUniString();
    std::lock_guard<std::recursive_mutex> hold(ctrlLock());
    return textValue[index];
}

void VXLCtrl::resetToDefaults()
{
    if (control == nullptr)
        return;
    bool changed = false;
    {
        // Held across all values, so a text read under this lock waits for the whole reset; locks
        // taken inside setFloatValue nest within it. Only values that differ are set: with
        // defaults 0.5 and 1 and current values 0.5 and 0.2, just index 1 changes.
        std::lock_guard<std::recursive_mutex> hold(ctrlLock());
        for (int i = 0; i < control->getNValues(); ++i) {
            const double wanted = control->defaultValue[i];
            if (wanted != floatValueAtIndex(i)) {
                setFloatValue(wanted, i, false);
                changed = true;
            }
        }
        // Brings back the description's message as well, which undoes a SCRIPT_MESSAGE that a
        // script had set on this view.
        scriptMessageChanged();
    }
    // The redraw is asked for after ctrlLock has been released, and only when a value really
    // changed.
    if (changed)
        VXLViewRefresher::refreshView(this);
}

void VXLCtrl::flushValues()
{
    if (control == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(ctrlLock());
    // Sets each value to itself, which repeats the sending without calling the script or counting
    // as a move.
    for (int i = 0; i < control->getNValues(); ++i)
        setFloatValue(floatValue[i].load(), i, false);
}

void VXLCtrl::scriptMessageChanged()
{
    if (control == nullptr)
        return;
    // The message is copied under the description's lock and stored under this view's own; the two
    // are never held together, so no order between them arises.
    control->lock();
    const PexaUniString message = control->scriptMessage;
    control->unlock();
    std::lock_guard<std::mutex> hold(scriptMessageLock);
    currentScriptMessage = message;
}

// --- Script attributes ------------------------------------------------------------------

void VXLCtrl::pySetAttribute(const PexaUniString& name, PyObject* param)
{
    // Attribute names are matched without regard to case, so "hidden" and "HIDDEN" are the same;
    // an unknown name changes nothing.
    const std::string key = upper(name);
    Ky3PurePythonLock python;
    if (key == "MAPPING_CONTEXT") {
        setCurrentMappingContext(Ky3PlayerTools::pyToUniString(param));
    } else if (key == "HIDDEN") {
        const long hidden = param != nullptr ? PyLong_AsLong(param) : 0;
        // PyLong_AsLong reports failure through the Python error state, because -1 is also a valid
        // result. The error is cleared so that it does not surface in a later, unrelated Python
        // call.
        if (PyErr_Occurred()) {
            PyErr_Clear();
            std::fprintf(stderr, "Vexalo - control attribute HIDDEN: an integer is expected\n");
            return;
        }
        if (hidden != 0)
            VXLViewRefresher::hideView(this);
        else
            VXLViewRefresher::showView(this);
    } else if (key == "FRAME") {
        // A string is a sequence too and is refused here, before its characters are taken for
        // numbers.
        if (param == nullptr || PyUnicode_Check(param) || !PySequence_Check(param))
            return;
        PyObject* items = PySequence_Fast(param, "FRAME");
        if (items == nullptr) {
            PyErr_Clear();
            return;
        }
        std::vector<double> numbers;
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items); ++i) {
            // The items are borrowed from the sequence and need no release. Reading stops at the
            // first one that is no number, so [10, 20, "a", 50] yields two numbers and leaves the
            // frame alone; items after the fourth are ignored. [10.5, 20.4, 100, 50] becomes 11,
            // 20, 100, 50.
            const double x = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(items, i));
            if (PyErr_Occurred()) {
                PyErr_Clear();
                break;
            }
            numbers.push_back(roundedHalfUp(x));
        }
        Py_DECREF(items);
        if (numbers.size() >= 4)
            VXLViewRefresher::setFrame(this, QRectF(numbers[0], numbers[1], numbers[2], numbers[3]));
    } else if (key == "SCRIPT_MESSAGE") {
        const PexaUniString message = Ky3PlayerTools::pyToUniString(param);
        std::lock_guard<std::mutex> hold(scriptMessageLock);
        // Changes the message of this view only; the description keeps its own, which
        // scriptMessageChanged copies back over this one.
        currentScriptMessage = message;
    }
}

PyObject* VXLCtrl::pyGetAttribute(const PexaUniString& name)
{
    const std::string key = upper(name);
    Ky3PurePythonLock python;
    if (key == "MAPPING_CONTEXT") {
        PexaUniString context;
        getCurrentMappingContext(context);
        return Ky3PlayerTools::uniToPyString(context);
    }
    if (key == "HIDDEN")
        return PyLong_FromLong(isHidden() ? 1 : 0);
    if (key == "FRAME") {
        const QRectF f = frame();
        // A new list of four floats, owned by the caller. The values pass as double, which the "f"
        // format expects.
        return Py_BuildValue("[ffff]", f.x(), f.y(), f.width(), f.height());
    }
    if (key == "SCRIPT_MESSAGE")
        return Ky3PlayerTools::uniToPyString(scriptMessage());
    Py_RETURN_NONE;
}

// --- Serialization -----------------------------------------------------------------------

bool VXLCtrl::autoSerialized()
{
    return control != nullptr && control->getAutoSerialize();
}

void VXLCtrl::pyAutoserialize(PyObject* dict)
{
    if (dict == nullptr || !autoSerialized())
        return;
    Ky3PurePythonLock python;
    for (int i = 0; i < control->getNValuesInputMapping(); ++i) {
        // The key is the description's ID, an underscore and the value's index, such as "_1" at
        // the end for the second value. pyAutodeserialize builds the same key, so both must change
        // together or saved projects lose their values.
        const std::string key = std::to_string(control->uniqueID) + "_" + std::to_string(i);
        PyObject* value = PyFloat_FromDouble(floatValue[i].load());
        PyDict_SetItemString(dict, key.c_str(), value);
        // PyDict_SetItemString takes a reference of its own, so the one made here has to be given
        // back.
        Py_XDECREF(value);
    }
}

void VXLCtrl::pyAutodeserialize(PyObject* dict)
{
    if (dict == nullptr || control == nullptr || !control->getAutoSerialize())
        return;
    {
        Ky3PurePythonLock python;
        if (!PyDict_Check(dict))
            return;
        for (int i = 0; i < control->getNValuesInputMapping(); ++i) {
            const std::string key = std::to_string(control->uniqueID) + "_" + std::to_string(i);
            // A borrowed reference, so it is not released. A missing key or an entry that is no
            // number leaves that value as it was, and the others are still restored.
            PyObject* value = PyDict_GetItemString(dict, key.c_str());
            if (value == nullptr)
                continue;
            const double v = PyFloat_AsDouble(value);
            if (PyErr_Occurred()) {
                PyErr_Clear();
                continue;
            }
            // The script is told of each restored value, and this happens while the Python lock is
            // held.
            setFloatValue(v, i, true);
        }
    }
    setValueChangedFromScript();
    VXLViewRefresher::refreshView(this);
}

PyObject* VXLCtrl::pySerializeContent()
{
    char id[64];
    const double uniqueID =
        itsInstance != nullptr && itsInstance->moduleInstance != nullptr ? itsInstance->moduleInstance->uniqueID : 0;
    // The text names the control and does not carry its values, which are looked up when it is
    // read back. With instance ID 12 it ends in "<REF>12.000000<REF>" and the control's name; an
    // ID of 0 stands in when the view has no instance.
    std::snprintf(id, sizeof id, "%f", uniqueID);
    std::string text = "<VXLVIRTUALCONTENT><REF>";
    text += module != nullptr ? Ky3PlayerTools::convertUniString(module->name) : "";
    text += "<REF>";
    text += id;
    text += "<REF>";
    text += control != nullptr ? Ky3PlayerTools::convertUniString(control->name) : "";
    Ky3PurePythonLock python;
    return Ky3PlayerTools::uniToPyString(Ky3PlayerTools::convertToUniString(text.c_str()));
}

void VXLCtrl::pyDeserializeContent(PyObject* object)
{
    std::string text;
    {
        Ky3PurePythonLock python;
        text = Ky3PlayerTools::convertUniString(Ky3PlayerTools::pyToUniString(object));
    }
    if (text.find("<VXLVIRTUALCONTENT>") != std::string::npos) {
        const std::vector<std::string> parts = split(text, "<REF>");
        // The four parts are the tag, the module's name, the instance ID and the control's name. A
        // name that itself contains "<REF>" would give more parts, and the content is refused.
        if (parts.size() != 4) {
            std::fprintf(stderr, "Vexalo - control content \"%s\" is not of the form it names\n", text.c_str());
            return;
        }
        const double instanceID = std::strtod(parts[2].c_str(), nullptr);
        VXLCtrl* source = nullptr;
        {
            // ctrlFromName takes the Python lock again inside this one, so that lock has to allow
            // nesting. It is released before importCtrl runs.
            Ky3PurePythonLock python;
            PyObject* name = PyUnicode_FromString(parts[3].c_str());
            if (name == nullptr)
                PyErr_Clear();
            source = ctrlFromName(name, instanceID);
            Py_XDECREF(name);
        }
        if (source != nullptr && source != this)
            importCtrl(source);
    } else if (text.find("<VXLSTOREDTDATA>") != std::string::npos) {
        const std::vector<std::string> parts = split(text, "<REF>");
        if (parts.size() != 2) {
            std::fprintf(stderr, "Vexalo - control content \"%s\" is not of the form it names\n", text.c_str());
            return;
        }
        // The second part is the number of the stored data: "<VXLSTOREDTDATA><REF>7" imports entry
        // 7.
        importFromStoredData(std::atoi(parts[1].c_str()));
    }
}

VXLCtrl* VXLCtrl::ctrlFromName(PyObject* object, double instanceID)
{
    if (module == nullptr || itsInstance == nullptr || object == nullptr)
        return nullptr;
    PexaUniString path;
    {
        Ky3PurePythonLock python;
        if (!PyUnicode_Check(object))
            return nullptr;
        path = Ky3PlayerTools::pyToUniString(object);
    }
    PexaUniString group, name = path;
    bool hasGroup = false;
    // The first slash parts the group from the name: "A/B/C" is group "A" and name "B/C", and "/B"
    // asks for an empty group. The loop stops one short of the end, so a slash in last place
    // belongs to the name.
    for (int i = 0; i + 1 < path.length; ++i)
        if (path.ustring[i] == '/') {
            hasGroup = true;
            group = path;
            group.set_length(i);
            name.set_length(0);
            for (int j = i + 1; j < path.length; ++j) {
                PexaUniString unit;
                unit.set_length(1);
                unit.ustring[0] = path.ustring[j];
                name += unit;
            }
            break;
        }
    VXLModuleControl* found = nullptr;
    // Without a group the first control of that name in the module's order is taken, whichever
    // group it is in.
    for (VXLModuleControl* description : module->controls)
        if (description->name == name && (!hasGroup || description->groupName == group)) {
            found = description;
            break;
        }
    if (found == nullptr)
        return nullptr;
    VXLUIInstance* panel = nullptr;
    // -1000 asks for the control on this view's own panel. Any other ID must equal an instance's
    // ID exactly, and the answer is null when that instance has no panel of the expected class.
    if (instanceID == -1000.0) {
        panel = itsInstance;
    } else {
        for (VXLModuleInstance* instance : module->instances)
            if (instance->uniqueID == instanceID) {
                panel = dynamic_cast<VXLUIInstance*>(instance->uiInstance);
                break;
            }
    }
    return panel != nullptr ? panel->controlToView(found) : nullptr;
}

int VXLCtrl::storeTemporaryData(std::unique_ptr<PexaMemStream> stream)
{
    // Ownership of the stream passes to the module manager; the returned number is what
    // getStoredTemporaryData needs to get it back.
    return VXLModuleManager::storeTemporaryData(std::move(stream));
}

std::unique_ptr<PexaMemStream> VXLCtrl::getStoredTemporaryData(int id)
{
    std::unique_ptr<PexaMemStream> stream = VXLModuleManager::takeTemporaryData(id);
    if (stream)
        stream->setposition(0, 0);
    return stream;
}

// --- Visibility ----------------------------------------------------------------------------

void VXLCtrl::setVisible(bool visible)
{
    // While minimized only the wish is noted, and exitMinimizeMode carries it out: a view shown
    // before and told to hide in between stays hidden afterwards.
    if (minimizeMode) {
        minimizeHide = !visible;
        return;
    }
    QWidget::setVisible(visible);
}

void VXLCtrl::enterMinimizeMode()
{
    if (minimizeMode)
        return;
    // Has to be read before the view is hidden, or exitMinimizeMode would leave every view hidden.
    minimizeHide = isHidden();
    QWidget::setVisible(false);
    minimizeMode = true;
}

void VXLCtrl::exitMinimizeMode()
{
    if (!minimizeMode)
        return;
    minimizeMode = false;
    QWidget::setVisible(!minimizeHide);
}

// --- Reverse dictionary ----------------------------------------------------------------

void VXLCtrl::registerToReverseDict()
{
    if (editMode || itsInstance == nullptr || control == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> hold(itsInstance->reverseMap_Lock);
    // A later view of the same description takes the entry over, so the dictionary answers with
    // the one registered last.
    itsInstance->ctrlDesc2CtrlDict[std::to_string(control->uniqueID)] = this;
}

void VXLCtrl::moduleNameChanged()
{
    leaveReverseDict();
    registerToReverseDict();
}

void VXLCtrl::killNow()
{
    // Takes the view out of the lists ahead of its destruction. The periodical sets are not
    // touched, so it may still get periodical calls until it unregisters or is destroyed.
    activeCtrl.erase(std::remove(activeCtrl.begin(), activeCtrl.end(), this), activeCtrl.end());
    if (!editMode)
        leaveReverseDict();
}

// --- Periodicals --------------------------------------------------------------------------

namespace {

void registerPeriodical(VXLCtrl* view, bool on, bool& registered, std::set<VXLCtrl*>& views)
{
    std::lock_guard<std::recursive_mutex> hold(VXLCtrl::periodicalLock());
    // The flag is compared under the lock, so flag and set change together and a repeated request
    // does nothing.
    if (on == registered)
        return;
    registered = on;
    if (on)
        views.insert(view);
    else
        views.erase(view);
}

}  // namespace

void VXLCtrl::setNeedPeriodical(bool on)
{
    registerPeriodical(this, on, periodicalRegistered, periodicalCtrl);
}

void VXLCtrl::setNeedPyPeriodical(bool on)
{
    registerPeriodical(this, on, periodicalPyRegistered, pyPeriodicalCtrl);
}

namespace {

// Each view of the set in address order; the next one is looked up after
// each call by address, so views may leave the set during a call.
template <typename Call>
void runPeriodicals(std::set<VXLCtrl*>& views, Call call)
{
    // After the call the pointer serves only as a key and is not followed, as the view may be
    // gone. If the first of three views removes the second, the third comes next; a view added at
    // a higher address is still served in this pass, one at a lower address in the next.
    std::lock_guard<std::recursive_mutex> hold(VXLCtrl::periodicalLock());
    auto it = views.begin();
    while (it != views.end()) {
        VXLCtrl* view = *it;
        call(view);
        it = views.upper_bound(view);
    }
}

}  // namespace

void VXLCtrl::processPeriodicals()
{
    runPeriodicals(periodicalCtrl, [](VXLCtrl* view) { view->spendTime(); });
}

void VXLCtrl::processPyPeriodicals()
{
    runPeriodicals(pyPeriodicalCtrl, [](VXLCtrl* view) { view->pySpendTime(); });
}

// --- Geometry events --------------------------------------------------------------------

bool VXLCtrl::event(QEvent* e)
{
    // The base class goes first, and the y-up frame is then computed from the widget's new
    // geometry.
    const bool handled = QWidget::event(e);
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize) {
        std::lock_guard<std::mutex> hold(frameLock);
        yUpFrame = VXLViewGeometry::frameOf(this);
    } else if (e->type() == QEvent::ParentChange) {
        if (watchedParent != nullptr)
            watchedParent->removeEventFilter(this);
        watchedParent = parentWidget();
        if (watchedParent != nullptr)
            watchedParent->installEventFilter(this);
    }
    return handled;
}

bool VXLCtrl::eventFilter(QObject* watched, QEvent* e)
{
    // The stored frame is y-up: a parent of a new height moves the view.
    if (watched == watchedParent && e->type() == QEvent::Resize)
        VXLViewGeometry::relayout(this);
    // The event is only observed and goes on to the parent as the base class decides. Moving the
    // view raises its own Move event, which refreshes the stored frame.
    return QWidget::eventFilter(watched, e);
}

QRectF VXLCtrl::frame() const
{
    // Answers from the copy kept by event, so callers need only this lock and do not touch the
    // widget's geometry.
    std::lock_guard<std::mutex> hold(frameLock);
    return yUpFrame;
}

void VXLCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    finishDrawing(painter);
}

void VXLCtrl::finishDrawing(QPainter& painter)
{
    // Expects the y-up painter that paintEvent prepares. The mapping display takes precedence over
    // the selection, but not in edit mode, where only the selection is drawn.
    if (mapMode() != 0 && !editMode)
        drawMapMode(painter);
    else if (isSelected())
        drawEditSelection(painter, QRectF(0, 0, width(), height()));
}
