/*
 * Implements the methods that scripts call on the class "Module". Each method runs its body inside
 * ky3_py_method, unpacks its arguments with itemsOf, and then works on the module or panel whose
 * script is running. That context comes from VXLModule's processing module and instance, so the
 * same control name reaches a different panel depending on which instance is being processed.
 * Control names go through addressedView, which leads from text to control to view. Bodies return
 * null when an argument does not fit or nothing is running.
 */
#include "VXLModulePyClass.h"

#include <algorithm>
#include <vector>

#include "Ky3PlayerTools.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "VXLCtrl.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleDrawFunctions.h"
#include "VXLModuleInstance.h"
#include "VXLModuleManager.h"
#include "VXLScriptArguments.h"
#include "VXLUIInstance.h"
#include "VXLViewRefresher.h"

namespace {

using vxlscript::intOf;
using vxlscript::textOf;

// Methods without arguments pass a count of 0 and no array; the others must size items to count,
// as the entries are used by index afterwards.
bool itemsOf(PyObject* args, Py_ssize_t count, PyObject** items)
{
    return vxlscript::itemsAfter<VXLModulePyClass>(args, count, items);
}

// The control view addressed by a script text, with its description.
struct Addressed {
    VXLModuleControl* control = nullptr;
    VXLCtrl* view = nullptr;
};

// True only when a panel is running, the name is text, the module has such a control and the panel
// has a view for it. control may be set even when the answer is false, so use the result only
// after true.
bool addressedView(PyObject* nameObject, Addressed& found)
{
    PexaUniString address;
    VXLUIInstance* panel = VXLModulePyClass::runningPanel();
    if (panel == nullptr || !textOf(nameObject, address))
        return false;
    found.control = VXLModulePyClass::findControl(VXLModule::processingScriptModule, address);
    found.view = found.control != nullptr ? panel->controlToView(found.control) : nullptr;
    return found.view != nullptr;
}

// The value slot named or numbered by selector, inside the control's slotCount.
bool valueSlot(VXLModuleControl* control, PyObject* selector, int& slot)
{
    const int slotCount = control->getNValues();
    PexaUniString name;
    // Text is matched against the value names only, and the first equal name wins. The text "2" is
    // therefore not taken as index 2 unless a value bears that name.
    if (textOf(selector, name)) {
        for (int i = 0; i < slotCount; ++i)
            if (control->getValueName(i) == name) {
                slot = i;
                return true;
            }
        return false;
    }
    // With three values, the numbers 0 to 2 are accepted; -1 and 3 are refused, which keeps the
    // index inside the control's values for the calls that follow.
    return intOf(selector, slot) && slot >= 0 && slot < slotCount;
}

PyObject* getSharedDictionary(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "getSharedDictionary", [&]() -> PyObject* {
        if (!itemsOf(args, 0, nullptr))
            return nullptr;
        // The dictionary is made on first use and kept by the manager, so later callers get the
        // same object. The caller receives its own reference, and a null from a failed PyDict_New
        // passes through Py_XNewRef unharmed.
        if (VXLModuleManager::globalModuleDictionary == nullptr)
            VXLModuleManager::globalModuleDictionary = PyDict_New();
        return Py_XNewRef(VXLModuleManager::globalModuleDictionary);
    });
}

PyObject* stop(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "stop", [&]() -> PyObject* {
        VXLModule* module = VXLModule::processingScriptModule;
        if (itemsOf(args, 0, nullptr) && module != nullptr) {
            // Only records the wish to stop; currentState is not touched here, so the script goes
            // on running after this call.
            module->wantedState = vxl_ModuleStopped;
            module->preferencesDirty = true;
        }
        return nullptr;
    });
}

PyObject* setValue(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "setValue", [&]() -> PyObject* {
        PyObject* items[3];
        Addressed found;
        int slot = 0;
        // All checks come before the first change, so a wrong count, None, an unknown control or a
        // bad slot leaves the control as it was.
        if (!itemsOf(args, 3, items) || items[2] == Py_None || !addressedView(items[0], found) ||
            !valueSlot(found.control, items[1], slot))
            return nullptr;
        PexaUniString text;
        // The type of the value picks the setter, not the type of the control: text goes in as
        // text, anything else must convert to a float.
        if (textOf(items[2], text)) {
            found.view->setTextValue(text, slot, false);
        } else {
            const double value = PyFloat_AsDouble(items[2]);
            // PyFloat_AsDouble answers -1.0 on failure, which is also a valid value, so only the
            // error indicator tells the two apart.
            if (PyErr_Occurred() != nullptr)
                return nullptr;
            found.view->prepareSetFloatValueFromScript(value, slot, false, false);
            found.view->setFloatValue(value, slot, false, false);
        }
        // Both the text and the number path end here; a failed conversion has already returned, so
        // it neither marks the control as changed nor asks for a refresh.
        found.view->setValueChangedFromScript();
        VXLViewRefresher::refreshView(found.view);
        return nullptr;
    });
}

PyObject* getValue(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "getValue", [&]() -> PyObject* {
        PyObject* items[2];
        Addressed found;
        int slot = 0;
        if (!itemsOf(args, 2, items) || !addressedView(items[0], found) || !valueSlot(found.control, items[1], slot))
            return nullptr;
        // Here the control's type decides, unlike in setValue: text fields and list boxes in value
        // mode 2 answer a string, other controls a float, even where a script stored text.
        const bool textMode = found.control->type == vxl_CtrlTextField ||
                              (found.control->type == vxl_CtrlListBox && found.control->listBoxValueMode == 2);
        if (textMode)
            return Ky3PlayerTools::uniToPyString(found.view->getTextValueAt(slot));
        return PyFloat_FromDouble(found.view->floatValueAtIndex(slot));
    });
}

PyObject* setAttribute(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "setAttribute", [&]() -> PyObject* {
        PyObject* items[3];
        Addressed found;
        PexaUniString key;
        // The value is handed on untouched, None included, which setValue would refuse. The
        // meaning of key and value is left to the view.
        if (itemsOf(args, 3, items) && textOf(items[1], key) && addressedView(items[0], found))
            found.view->pySetAttribute(key, items[2]);
        return nullptr;
    });
}

PyObject* getAttribute(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "getAttribute", [&]() -> PyObject* {
        PyObject* items[2];
        Addressed found;
        PexaUniString key;
        if (!itemsOf(args, 2, items) || !textOf(items[1], key) || !addressedView(items[0], found))
            return nullptr;
        return found.view->pyGetAttribute(key);
    });
}

PyObject* sendMessageToAllInstances(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "sendMessageToAllInstances", [&]() -> PyObject* {
        PyObject* items[2];
        VXLModule* module = VXLModule::processingScriptModule;
        // Needs a running module but no panel, so it does not go through addressedView.
        if (itemsOf(args, 2, items) && module != nullptr)
            module->py_send_message_to_all_instance(items[0], items[1]);
        return nullptr;
    });
}

// Shows (show true) or hides the views of the group's controls for which
// listed answers true; the others of the group get the opposite.
template <class Listed>
void showGroupViews(const PexaUniString& group, Listed&& listed)
{
    VXLUIInstance* panel = VXLModulePyClass::runningPanel();
    VXLModule* module = VXLModule::processingScriptModule;
    if (panel == nullptr || module == nullptr)
        return;
    for (VXLModuleControl* control : module->controls) {
        // Controls of other groups keep their present visibility, and a control without a view on
        // this panel is passed over below.
        if (control->groupName != group)
            continue;
        if (VXLCtrl* view = panel->controlToView(control)) {
            if (listed(control))
                VXLViewRefresher::showView(view);
            else
                VXLViewRefresher::hideView(view);
        }
    }
}

// Shared body of showGroup and hideGroup: the test gives the same answer for each control, so the
// whole group is shown or the whole group is hidden.
PyObject* showOrHideGroup(PyObject* args, const char* method, bool show)
{
    return ky3_py_method(VXLModulePyClass::thisClass, method, [&]() -> PyObject* {
        PyObject* items[1];
        PexaUniString group;
        if (itemsOf(args, 1, items) && textOf(items[0], group))
            showGroupViews(group, [show](VXLModuleControl*) { return show; });
        return nullptr;
    });
}

PyObject* showGroup(PyObject*, PyObject* args) { return showOrHideGroup(args, "showGroup", true); }
PyObject* hideGroup(PyObject*, PyObject* args) { return showOrHideGroup(args, "hideGroup", false); }

// Besides hiding the rest of the group, this shows the listed controls, even ones that were hidden
// before. For group "A" and the list "A/x", "y", "B/z", the names kept are x and y; "B/z" is
// dropped for its other group. Then x and y are shown and the remaining controls of A hidden. An
// empty list hides the whole group.
PyObject* hideGroupExcept(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "hideGroupExcept", [&]() -> PyObject* {
        PyObject* items[2];
        PexaUniString group;
        if (!itemsOf(args, 2, items) || !textOf(items[0], group) || !PyList_Check(items[1]))
            return nullptr;
        std::vector<PexaUniString> names;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items[1]); ++i) {
            PexaUniString name, prefix;
            // An entry that is no text is skipped and the rest of the list still counts.
            if (!textOf(PyList_GET_ITEM(items[1], i), name))
                continue;
            VXLModulePyClass::extractGroupName(name, prefix);
            if (prefix.length == 0 || prefix == group)
                names.push_back(name);
        }
        showGroupViews(group, [&names](VXLModuleControl* control) {
            return std::find(names.begin(), names.end(), control->name) != names.end();
        });
        return nullptr;
    });
}

PyObject* setDefaults(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "setDefaults", [&]() -> PyObject* {
        PyObject* items[1];
        VXLModule* module = VXLModule::processingScriptModule;
        // Anything but a dict is ignored without touching the preferences.
        if (itemsOf(args, 1, items) && module != nullptr && PyDict_Check(items[0]))
            Ky3PlayerTools::pyDictionaryToModulePrefs(module, items[0]);
        return nullptr;
    });
}

PyObject* getDefaults(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "getDefaults", [&]() -> PyObject* {
        VXLModule* module = VXLModule::processingScriptModule;
        if (!itemsOf(args, 0, nullptr) || module == nullptr)
            return nullptr;
        return Ky3PlayerTools::modulePrefsToPyDictionary(module);
    });
}

PyObject* flushAllControls(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "flushAllControls", [&]() -> PyObject* {
        VXLUIInstance* panel = VXLModulePyClass::runningPanel();
        if (itemsOf(args, 0, nullptr) && panel != nullptr)
            panel->flushAllValues();
        return nullptr;
    });
}

PyObject* findFilterParamLayout(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLModulePyClass::thisClass, "findFilterParamLayout", [&]() -> PyObject* {
        PyObject* items[2];
        if (!itemsOf(args, 2, items))
            return nullptr;
        std::vector<float> area;
        Ky3PyAbstractClass::args_extract_to_float_array(items[1], area);
        // Brings the list to exactly four numbers, as all four are read below: 10 and 20 become
        // 10, 20, 0, 0, and a fifth number is cut off.
        area.resize(4, 0.0f);
        return Ky3PlayerUniversalFilterManager::pySetupParametersLayout(items[0], area[0], area[1], area[2], area[3]);
    });
}

// The interpreter keeps pointing into this table, so it needs static storage, and the end row has
// to stay last because rows behind it would not be read. The drawing methods come in as one block
// of rows from their own header.
PyMethodDef moduleMethods[] = {
    KY3_PY_COMMON_METHODS(VXLModulePyClass),
    VXL_PY_HASH_ROW(VXLModulePyClass),
    KY3_PY_METHOD_ROW("getSharedDictionary", &getSharedDictionary),
    KY3_PY_METHOD_ROW("stop", &stop),
    KY3_PY_METHOD_ROW("setValue", &setValue),
    KY3_PY_METHOD_ROW("getValue", &getValue),
    KY3_PY_METHOD_ROW("setAttribute", &setAttribute),
    KY3_PY_METHOD_ROW("getAttribute", &getAttribute),
    KY3_PY_METHOD_ROW("sendMessageToAllInstances", &sendMessageToAllInstances),
    KY3_PY_METHOD_ROW("showGroup", &showGroup),
    KY3_PY_METHOD_ROW("hideGroup", &hideGroup),
    KY3_PY_METHOD_ROW("hideGroupExcept", &hideGroupExcept),
    KY3_PY_METHOD_ROW("setDefaults", &setDefaults),
    KY3_PY_METHOD_ROW("getDefaults", &getDefaults),
    VXL_MODULE_DRAWING_ROWS,
    KY3_PY_METHOD_ROW("flushAllControls", &flushAllControls),
    KY3_PY_METHOD_ROW("findFilterParamLayout", &findFilterParamLayout),
    KY3_PY_END_OF_TABLE,
};

} // namespace

VXLModulePyClass::VXLModulePyClass() : Ky3PyClassTail(moduleMethods, noAttributes, "Module") {}

// Splits at the first slash, changing both arguments: "Edit/Name" gives group "Edit" and name
// "Name", and "A/B/x" gives "A" and "B/x". Without a slash the name stays whole and the group is
// empty. The loop stops before the last character, so a slash at the very end does not split and
// the name cannot become empty that way. The two arguments must be different objects, since group
// is cleared first.
void VXLModulePyClass::extractGroupName(PexaUniString& name, PexaUniString& group)
{
    group = PexaUniString();
    for (int i = 0; i + 1 < name.length; ++i) {
        if (name.ustring[i] != '/')
            continue;
        group = name;
        group.set_length(i);
        // Built apart from name, because name is still the source of the copy.
        PexaUniString rest;
        rest.set_length(name.length - i - 1);
        std::copy(name.ustring + i + 1, name.ustring + name.length, rest.ustring);
        name = rest;
        return;
    }
}

VXLModuleControl* VXLModulePyClass::findControl(VXLModule* module, const PexaUniString& address)
{
    if (module == nullptr)
        return nullptr;
    PexaUniString name = address, group;
    extractGroupName(name, group);
    // Without a group the first control of that name wins, whatever its group. If groups A and B
    // both hold "x", the address "x" finds the earlier one in the module's list, while "B/x" finds
    // the one in B. A control whose own name is "a/b" is not found by that text, since it is read
    // as "b" in group "a".
    for (VXLModuleControl* control : module->controls)
        if (control->name == name && (group.length == 0 || control->groupName == group))
            return control;
    return nullptr;
}

// Lookup for the drawing functions, which need the view alone; each way addressedView can fail
// comes out as null.
VXLCtrl* VXLModulePyClass::runningView(PyObject* name)
{
    Addressed found;
    return addressedView(name, found) ? found.view : nullptr;
}

VXLUIInstance* VXLModulePyClass::runningPanel()
{
    if (VXLModule::processingScriptModule == nullptr)
        return nullptr;
    VXLModuleInstance* instance = VXLModule::getProcessingScriptInstance();
    // The cast also answers null when the instance has no view bound, as after its panel was
    // released to the pool, so callers have a single null check for every case.
    return instance != nullptr ? dynamic_cast<VXLUIInstance*>(instance->uiInstance) : nullptr;
}
