/*
 * Takes calls from Python handlers, checks the arguments and passes them on: layer values and
 * filters to named script functions, MIDI, DMX and sound bands to their managers, while colours
 * are converted on the spot. The methods share one path: ky3_py_method runs a lambda, itemsOf
 * splits off the arguments, and they are tested before anything is sent or changed. A lambda
 * returns nullptr to reject a call, but also when it has no result, as sendMidi does after
 * sending. The layer methods keep static call objects whose parameters are refilled without a
 * lock, so they count on running one at a time.
 */
#include "VXLVexaloPyClass.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerTools.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3SoundAnalysis.h"
#include "VXLModule.h"
#include "VXLModuleManager.h"
#include "VXLScriptArguments.h"
#include "VXLScriptInterfaceCallFunction.h"

namespace {

using vxlscript::intOf;
using vxlscript::layerPositionFor;
using vxlscript::runningModuleName;
using vxlscript::textOf;

constexpr int soundBandCount = 23;

// The items of a call after a "Vexalo" instance; false unless there are
// exactly count.
bool itemsOf(PyObject* args, Py_ssize_t count, std::vector<PyObject*>& items)
{
    // The slots must exist before itemsAfter writes through data(). No method here releases an
    // item it gets this way.
    items.assign(static_cast<std::size_t>(count), nullptr);
    return vxlscript::itemsAfter<VXLVexaloPyClass>(args, count, items.data());
}

PexaUniString keywordOf(PyObject* object)
{
    // The answer of textOf is not looked at, so a keyword that is no text does not end the call
    // here, unlike a destination name in sendMidi.
    PexaUniString keyword;
    textOf(object, keyword);
    return keyword;
}

PyObject* setValue(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLVexaloPyClass::thisClass, "setValue", [&]() -> PyObject* {
        std::vector<PyObject*> items;
        int layer = 0, position = 0;
        // Evaluation stops at the first test that fails, so items is read only once itemsOf has
        // filled it, and position is used only after layerPositionFor accepted the layer.
        if (!itemsOf(args, 3, items) || !intOf(items[2], layer) || !layerPositionFor(layer, position))
            return nullptr;
        // A handler answering a project's restored state leaves the layers
        // the values the project stored for them.
        if (VXLModule::restoringProjectState())
            return Py_NewRef(Py_None);
        // The object is kept between calls, and init with the function's name and parameter types
        // runs only while prepared is false. Every parameter must therefore be set again below
        // before each call.
        static VXLScriptInterfaceCallFunction call;
        if (!call.prepared)
            call.init(PexaUniString("setValue"), {vxl_ParamString, vxl_ParamObject, vxl_ParamInt, vxl_ParamString});
        call.params[0].stringValue = keywordOf(items[0]);
        call.params[1].objectValue = items[1];
        call.params[2].intValue = position;
        call.params[3].stringValue = runningModuleName();
        return call.callFunctionObjResult();
    });
}

// Follows setValue without the value, so the module name moves up to third place and the types
// given to init must keep that order. There is no restore test: a handler may read values while a
// project is being restored.
PyObject* getValue(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLVexaloPyClass::thisClass, "getValue", [&]() -> PyObject* {
        std::vector<PyObject*> items;
        int layer = 0, position = 0;
        if (!itemsOf(args, 2, items) || !intOf(items[1], layer) || !layerPositionFor(layer, position))
            return nullptr;
        static VXLScriptInterfaceCallFunction call;
        if (!call.prepared)
            call.init(PexaUniString("getValue"), {vxl_ParamString, vxl_ParamInt, vxl_ParamString});
        call.params[0].stringValue = keywordOf(items[0]);
        call.params[1].intValue = position;
        call.params[2].stringValue = runningModuleName();
        return call.callFunctionObjResult();
    });
}

PyObject* setFilters(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLVexaloPyClass::thisClass, "setFilters", [&]() -> PyObject* {
        std::vector<PyObject*> items;
        int layer = 0, prePost = 0, position = 0;
        if (!itemsOf(args, 3, items) || !intOf(items[1], layer) || !intOf(items[2], prePost) ||
            !layerPositionFor(layer, position))
            return nullptr;
        // A handler answering a project's restored state leaves the layers
        // the filters the project stored for them.
        if (VXLModule::restoringProjectState())
            return Py_NewRef(Py_None);
        // The mark is set before the call and whatever its result, but after the restore test, so
        // a handler answering a restored project leaves it alone. The index is the position from
        // layerPositionFor, not the layer number the script gave.
        VXLModuleManager::filtersDirtyPerLayer[position] = true;
        static VXLScriptInterfaceCallFunction pre, post;
        // Two static calls are needed because init ties each one to a function name. Zero picks
        // PRE and any other number POST, so a script passing 2 gets setPixelFiltersPOST.
        VXLScriptInterfaceCallFunction& call = prePost == 0 ? pre : post;
        if (!call.prepared)
            call.init(PexaUniString(prePost == 0 ? "setPixelFiltersPRE" : "setPixelFiltersPOST"),
                      {vxl_ParamObject, vxl_ParamInt, vxl_ParamString});
        call.params[0].objectValue = items[0];
        call.params[1].intValue = position;
        call.params[2].stringValue = runningModuleName();
        return call.callFunctionObjResult();
    });
}

PyObject* getFiltersDesc(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLVexaloPyClass::thisClass, "getFiltersDesc", [&]() -> PyObject* {
        std::vector<PyObject*> items;
        if (!itemsOf(args, 0, items))
            return nullptr;
        return Ky3PlayerUniversalFilterManager::pyGetFiltersDesc();
    });
}

PyObject* getMidiDestinationsList(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLVexaloPyClass::thisClass, "getMidiDestinationsList", [&]() -> PyObject* {
        std::vector<PyObject*> items;
        if (!itemsOf(args, 0, items))
            return nullptr;
        Ky3PlayerMidiManager* manager = Ky3PlayerMidiManager::getMidiManager();
        // Without a manager the script still gets a list, an empty one.
        const std::vector<PexaUniString> names =
            manager != nullptr ? manager->getDestinationList() : std::vector<PexaUniString>();
        PyObject* list = PyList_New(0);
        if (list == nullptr)
            return nullptr;
        for (const PexaUniString& name : names) {
            PyObject* text = Ky3PlayerTools::uniToPyString(name);
            // PyList_Append takes a reference of its own, so text has to be released after a
            // successful append as well. On failure text may be null, hence the XDECREF, and the
            // half-filled list is dropped.
            if (text == nullptr || PyList_Append(list, text) != 0) {
                Py_XDECREF(text);
                Py_DECREF(list);
                return nullptr;
            }
            Py_DECREF(text);
        }
        return list;
    });
}

const char* const midiKindWords[] = {"NOTE_OFF",   "NOTE_ON",    "POLY_AFTERTOUCH", "CONTROL_CHANGE",
                                     "MODE_CHANGE", "AFTERTOUCH", "PITCHBEND",       "SYSTEM"};

// Wraps any int into 0 to 255. C++ keeps the sign in a remainder, so -1 % 256 is -1, and adding
// 256 gives 255. The second remainder brings -256 back from 256 to 0; 300 becomes 44.
uint8_t byteModulo(int value) { return static_cast<uint8_t>(((value % 256) + 256) % 256); }

// The items are destination, channel, kind and two data values. Destination and kind may each be a
// number or a text, which gives the four sendMidiMessage calls below. A channel or numeric kind
// outside 0 to 255 ends the call with nothing sent, whereas the data values are wrapped by
// byteModulo.
PyObject* sendMidi(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLVexaloPyClass::thisClass, "sendMidi", [&]() -> PyObject* {
        std::vector<PyObject*> items;
        int channel = 0, param1 = 0, param2 = 0;
        if (!itemsOf(args, 5, items) || !intOf(items[1], channel) || !intOf(items[3], param1) ||
            !intOf(items[4], param2) || channel < 0 || channel > 255)
            return nullptr;
        Ky3PlayerMidiManager* manager = Ky3PlayerMidiManager::getMidiManager();
        if (manager == nullptr)
            return nullptr;
        int destinationIndex = 0, kindNumber = 0;
        PexaUniString destinationName, kindText;
        // A number is tried first and text only when that fails, so an item that intOf accepts is
        // taken as an index and not looked up as a name.
        const bool byIndex = intOf(items[0], destinationIndex);
        if (!byIndex && !textOf(items[0], destinationName))
            return nullptr;
        const bool byNumber = intOf(items[2], kindNumber);
        // The conditional splits the test: a numeric kind is range checked, a textual one only has
        // to convert. Without the range check the cast below would turn 256 into 0.
        if (byNumber ? kindNumber < 0 || kindNumber > 255 : !textOf(items[2], kindText))
            return nullptr;
        const auto ch = static_cast<uint8_t>(channel);
        const uint8_t p1 = byteModulo(param1), p2 = byteModulo(param2);
        if (byNumber) {
            const auto kind = static_cast<uint8_t>(kindNumber);
            if (byIndex)
                manager->sendMidiMessage(destinationIndex, ch, kind, p1, p2);
            else
                manager->sendMidiMessage(destinationName, ch, kind, p1, p2);
        } else {
            const std::string word = Ky3PlayerTools::convertUniString(kindText);
            if (byIndex)
                manager->sendMidiMessage(destinationIndex, ch, word, p1, p2);
            else
                manager->sendMidiMessage(destinationName, ch, word, p1, p2);
        }
        return nullptr;
    });
}

PyObject* getDMXUniverseList(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLVexaloPyClass::thisClass, "getDMXUniverseList", [&]() -> PyObject* {
        std::vector<PyObject*> items;
        if (!itemsOf(args, 0, items))
            return nullptr;
        Ky3PlayerDMXManager* manager = Ky3PlayerDMXManager::getDMXManager();
        PyObject* list = PyList_New(0);
        // Two cases share this return: a failed list gives nullptr, a missing manager gives the
        // new empty list.
        if (list == nullptr || manager == nullptr)
            return list;
        for (const auto& [universe, name] : manager->getUniverseList()) {
            PyObject* entry = PyDict_New();
            PyObject* number = PyLong_FromLong(universe);
            // With "ignore", bytes that are not valid UTF-8 are left out, so a badly encoded name
            // comes out shorter instead of costing the script the whole list.
            PyObject* text = PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "ignore");
            // The chain stops at the first failure, so no null reaches the dictionary or list
            // calls. Those take references of their own, so the three objects are released below
            // on success and failure alike.
            const bool made = entry != nullptr && number != nullptr && text != nullptr &&
                              PyDict_SetItemString(entry, "universe", number) == 0 &&
                              PyDict_SetItemString(entry, "name", text) == 0 && PyList_Append(list, entry) == 0;
            Py_XDECREF(number);
            Py_XDECREF(text);
            Py_XDECREF(entry);
            if (!made) {
                Py_DECREF(list);
                return nullptr;
            }
        }
        return list;
    });
}

PyObject* sendDMX(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLVexaloPyClass::thisClass, "sendDMX", [&]() -> PyObject* {
        std::vector<PyObject*> items;
        int universe = 0, channel = 0, value = 0;
        // The ranges are tested before the casts, which would otherwise wrap: channel 65536 and
        // value 256 would both become 0.
        if (!itemsOf(args, 3, items) || !intOf(items[0], universe) || !intOf(items[1], channel) ||
            !intOf(items[2], value) || universe < 0 || channel < 0 || channel > 0xFFFF || value < 0 || value > 255)
            return nullptr;
        Ky3PlayerDMXManager* manager = Ky3PlayerDMXManager::getDMXManager();
        const bool taken = manager != nullptr && manager->sendDMX(static_cast<unsigned>(universe),
                                                                  static_cast<uint16_t>(channel),
                                                                  static_cast<uint8_t>(value));
        // The number is 1 when the manager took the value and 0 when it refused or there is no
        // manager. Arguments that fail the tests above give no number at all.
        return PyLong_FromLong(taken ? 1 : 0);
    });
}

PyObject* getDMXValues(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLVexaloPyClass::thisClass, "getDMXValues", [&]() -> PyObject* {
        std::vector<PyObject*> items;
        int universe = 0;
        if (!itemsOf(args, 1, items) || !intOf(items[0], universe) || universe < 0)
            return nullptr;
        Ky3PlayerDMXManager* manager = Ky3PlayerDMXManager::getDMXManager();
        if (manager == nullptr)
            return nullptr;
        const std::vector<uint8_t> values = manager->getDMXValues(static_cast<unsigned>(universe));
        constexpr std::size_t listed = 513;
        // The script gets 513 entries or no list: 512 values or fewer end the call, and values
        // past index 512 are left out. This also keeps values[i] below inside the vector.
        if (values.size() <= 512)
            return nullptr;
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(listed));
        if (list == nullptr)
            return nullptr;
        for (std::size_t i = 0; i < listed; ++i) {
            PyObject* number = PyLong_FromLong(values[i]);
            if (number == nullptr) {
                Py_DECREF(list);
                return nullptr;
            }
            // SET_ITEM takes over the reference to number, so it is not released here. Dropping a
            // half-filled list on failure frees the numbers stored so far, and its empty slots are
            // null.
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), number);
        }
        return list;
    });
}

PyObject* getSoundBands(PyObject*, PyObject* args)
{
    return ky3_py_method(VXLVexaloPyClass::thisClass, "getSoundBands", [&]() -> PyObject* {
        std::vector<PyObject*> items;
        if (!itemsOf(args, 0, items))
            return nullptr;
        Ky3PlayerHost* host = Ky3PlayerHost::get();
        Ky3SoundAnalysis* analysis = host != nullptr ? host->getSoundAnalysis() : nullptr;
        std::vector<float> bands = analysis != nullptr ? analysis->getBands() : std::vector<float>();
        // Fixes the length whatever the analysis returned: 10 bands are followed by 13 zeros,
        // bands past the 23rd are cut, and without a host or analysis all are zero. The loop below
        // indexes on the strength of this.
        bands.resize(soundBandCount, 0.0f);
        PyObject* tuple = PyTuple_New(soundBandCount);
        if (tuple == nullptr)
            return nullptr;
        for (int i = 0; i < soundBandCount; ++i) {
            PyObject* number = PyFloat_FromDouble(bands[static_cast<std::size_t>(i)]);
            if (number == nullptr) {
                Py_DECREF(tuple);
                return nullptr;
            }
            PyTuple_SET_ITEM(tuple, i, number);
        }
        return tuple;
    });
}

// The first three items of a list of three or more, converted in place.
PyObject* convertColour(PyObject* args, const char* method, void (*convert)(const float[3], float[3]))
{
    // All three items are read before the first is written back, so a list with a bad item stays
    // as it was. The script finds the result in its own list: [0.5, 1, 1] given to hsbToRgb
    // becomes [0, 1, 1], and a fourth item is left alone.
    return ky3_py_method(VXLVexaloPyClass::thisClass, method, [&]() -> PyObject* {
        std::vector<PyObject*> items;
        if (!itemsOf(args, 1, items) || !PyList_Check(items[0]) || PyList_GET_SIZE(items[0]) < 3)
            return nullptr;
        PyObject* list = items[0];
        float in[3], out[3];
        for (Py_ssize_t i = 0; i < 3; ++i) {
            PyObject* item = PyList_GET_ITEM(list, i);
            // Python's bool is a subclass of int, so PyLong_Check alone would let True through as
            // 1.
            if (!PyFloat_Check(item) && !(PyLong_Check(item) && !PyBool_Check(item)))
                return nullptr;
            const double value = PyFloat_AsDouble(item);
            // An int too large for a double makes PyFloat_AsDouble set an error and return -1,
            // which is also a valid value, so the error state is asked instead of the number.
            if (PyErr_Occurred() != nullptr)
                return nullptr;
            in[i] = static_cast<float>(value);
        }
        convert(in, out);
        for (Py_ssize_t i = 0; i < 3; ++i) {
            PyObject* number = PyFloat_FromDouble(out[i]);
            // PyList_SetItem releases the old item and takes over number, even when it fails, so
            // nothing is left to release here.
            if (number == nullptr || PyList_SetItem(list, i, number) != 0)
                return nullptr;
        }
        return nullptr;
    });
}

PyObject* hsbToRgbMethod(PyObject*, PyObject* args) { return convertColour(args, "hsbToRgb", &VXLVexaloPyClass::hsbToRgb); }
PyObject* rgbToHsbMethod(PyObject*, PyObject* args) { return convertColour(args, "rgbToHsb", &VXLVexaloPyClass::rgbToHsb); }

// The constructor hands this table to the base class, so a new method needs a row here besides its
// function. The end row must stay last.
PyMethodDef vexaloMethods[] = {
    KY3_PY_COMMON_METHODS(VXLVexaloPyClass),
    VXL_PY_HASH_ROW(VXLVexaloPyClass),
    KY3_PY_METHOD_ROW("setValue", &setValue),
    KY3_PY_METHOD_ROW("getValue", &getValue),
    KY3_PY_METHOD_ROW("getMidiDestinationsList", &getMidiDestinationsList),
    KY3_PY_METHOD_ROW("sendMidi", &sendMidi),
    KY3_PY_METHOD_ROW("getDMXUniverseList", &getDMXUniverseList),
    KY3_PY_METHOD_ROW("sendDMX", &sendDMX),
    KY3_PY_METHOD_ROW("getDMXValues", &getDMXValues),
    KY3_PY_METHOD_ROW("getSoundBands", &getSoundBands),
    KY3_PY_METHOD_ROW("getFiltersDesc", &getFiltersDesc),
    KY3_PY_METHOD_ROW("setFilters", &setFilters),
    KY3_PY_METHOD_ROW("hsbToRgb", &hsbToRgbMethod),
    KY3_PY_METHOD_ROW("rgbToHsb", &rgbToHsbMethod),
    KY3_PY_END_OF_TABLE,
};

} // namespace

VXLVexaloPyClass::VXLVexaloPyClass() : Ky3PyClassTail(vexaloMethods, noAttributes, "Vexalo") {}

void VXLVexaloPyClass::hsbToRgb(const float hsb[3], float rgb[3])
{
    const float s = hsb[1], v = hsb[2];
    // Keeps only the fraction of a turn, so 1.25 and -0.75 both count as 0.25.
    float h = hsb[0] - std::floor(hsb[0]);
    h *= 6.0f;
    // A tiny negative hue such as -1e-9 rounds to exactly 1 in the line above and to 6 here; the
    // remainder turns that into sector 0 and keeps the table index in range.
    const int sector = static_cast<int>(std::floor(h)) % 6;
    const float f = h - std::floor(h);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    // One row per sixth of the turn. Hue 0.25 with s and v at 1 gives h 1.5, sector 1 and f 0.5,
    // so the row {q, v, p} yields 0.5, 1, 0.
    const float table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int i = 0; i < 3; ++i)
        rgb[i] = table[sector][i];
}

void VXLVexaloPyClass::rgbToHsb(const float rgb[3], float hsb[3])
{
    const float r = rgb[0], g = rgb[1], b = rgb[2];
    const float high = std::max({r, g, b});
    const float low = std::min({r, g, b});
    const float delta = high - low;
    float hue = 0.0f;
    // Greys have no spread and keep hue 0, which also avoids dividing by zero.
    if (delta > 0.0f) {
        // Exact comparison works because high is a copy of one of the three. On a tie either
        // branch agrees: 1, 1, 0 gives 1 by red and -1 + 2 = 1 by green.
        if (high == r)
            hue = (g - b) / delta;
        else if (high == g)
            hue = (b - r) / delta + 2.0f;
        else
            hue = (r - g) / delta + 4.0f;
        hue /= 6.0f;
        // Only the red branch can go below zero: 1, 0, 0.5 gives -0.5, then -0.083, and ends as
        // 0.917.
        if (hue < 0.0f)
            hue += 1.0f;
    }
    hsb[0] = hue;
    // Black has no brightness to divide by, so its saturation is set to 0.
    hsb[1] = high > 0.0f ? delta / high : 0.0f;
    hsb[2] = high;
}
