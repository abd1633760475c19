/*
 * Lets scripts list DMX universes, send a channel value and read back the values of a universe.
 * Each script function parses its argument tuple, unwraps the instance through DMXClass::thisClass
 * and then asks the native manager. A null answer from a body reaches the script as None. The
 * table near the end ties the script names to these functions, and the constructor hands it to the
 * base class.
 */
#include "Ky3PyDMXManagerClass.h"

#include "Ky3PyMethodSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using DMXClass = Ky3PyDMXManagerClass;

// Appends a new reference to list and gives it up; false (list cleared)
// when either failed.
bool append(PyObject*& list, PyObject* item)
{
    // A null item means that building it failed, so callers can pass a constructor call straight
    // in. PyList_Append takes a reference of its own, which is why the caller's is dropped on both
    // paths.
    if (item == nullptr || PyList_Append(list, item) != 0) {
        Py_XDECREF(item);
        Py_CLEAR(list);
        return false;
    }
    Py_DECREF(item);
    return true;
}

PyObject* universeEntry(int universe, const std::string& name)
{
    // The "ignore" mode leaves out bytes that are not valid UTF-8, so an odd device name cannot
    // make the whole list fail.
    PyObject* text = PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "ignore");
    PyObject* entry = text != nullptr ? Py_BuildValue("{s:O,s:i}", "name", text, "universe", universe) : nullptr;
    // The "O" format gave the dictionary its own reference to the text, so this one has to go.
    Py_XDECREF(text);
    return entry;
}

PyObject* getUniverseList(PyObject*, PyObject* args)
{
    return ky3_py_method(DMXClass::thisClass, "getUniverseList", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "O:Ky3DMXManager", &instance))
            return nullptr;
        Ky3PlayerDMXManager* manager = DMXClass::thisClass->native(instance);
        if (manager == nullptr)
            return nullptr;
        PyObject* list = PyList_New(0);
        // A failed append has already cleared list to null, so leaving the loop returns null and
        // not a half-filled list.
        for (const auto& [universe, name] : manager->getUniverseList())
            if (list == nullptr || !append(list, universeEntry(universe, name)))
                break;
        return list;
    });
}

// sendDMX(universe, channel, value): the channel keeps its low 16 bits, the
// value its low 8 bits.
PyObject* sendDMX(PyObject*, PyObject* args)
{
    return ky3_py_method(DMXClass::thisClass, "sendDMX", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* universeArg = nullptr;
        PyObject* channelArg = nullptr;
        PyObject* valueArg = nullptr;
        if (!ky3_py_parse(args, "OOOO:Ky3DMXManager", &instance, &universeArg, &channelArg, &valueArg))
            return nullptr;
        const auto universe = static_cast<unsigned>(ky3_py_integer(universeArg));
        // The masks wrap and do not clamp: channel 65537 becomes 1, and a value of 300 becomes 44.
        const auto channel = static_cast<uint16_t>(ky3_py_integer(channelArg) & 0xFFFF);
        const auto value = static_cast<uint8_t>(ky3_py_integer(valueArg) & 0xFF);
        Ky3PlayerDMXManager* manager = DMXClass::thisClass->native(instance);
        if (manager == nullptr)
            return nullptr;
        // Scripts get the integer 1 or 0, not a bool.
        return PyLong_FromLong(manager->sendDMX(universe, channel, value) ? 1 : 0);
    });
}

// getDMXValues(universe): the start code slot and the 512 channels, or None
// without a device.
PyObject* getDMXValues(PyObject*, PyObject* args)
{
    return ky3_py_method(DMXClass::thisClass, "getDMXValues", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        int universe = 0;
        if (!ky3_py_parse(args, "Oi:Ky3DMXManager", &instance, &universe))
            return nullptr;
        Ky3PlayerDMXManager* manager = DMXClass::thisClass->native(instance);
        if (manager == nullptr)
            return nullptr;
        const std::vector<uint8_t> values = manager->getDMXValues(static_cast<unsigned>(universe));
        // 513 is one start code slot plus 512 channels, so channel n sits at index n of the list.
        if (values.size() < 513)
            return nullptr;
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
        for (std::size_t i = 0; list != nullptr && i < values.size(); ++i) {
            PyObject* value = PyLong_FromLong(values[i]);
            if (value == nullptr) {
                Py_CLEAR(list);
                break;
            }
            // PyList_SET_ITEM takes over the reference to value, so nothing is released here. On a
            // failure above, clearing the list also frees the items stored so far.
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), value);
        }
        return list;
    });
}

PyMethodDef dmxMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyDMXManagerClass),
    KY3_PY_METHOD_ROW("getUniverseList", &getUniverseList),
    KY3_PY_METHOD_ROW("sendDMX", &sendDMX),
    KY3_PY_METHOD_ROW("getDMXValues", &getDMXValues),
    KY3_PY_END_OF_TABLE,
};

} // namespace

Ky3PyDMXManagerClass::Ky3PyDMXManagerClass()
    : Ky3PyClassTail(dmxMethods, noAttributes, "Ky3DMXManager")
{
}
