/*
 * Lets scripts list the MIDI destinations and send a message to one of them. Both calls parse
 * their arguments, get the manager from the instance and return null if there is none. For
 * sending, the Python types of the destination and the message choose among four sendMidiMessage
 * overloads, and numbers are brought into range first.
 */
#include "Ky3PyMidiManagerClass.h"

#include "Ky3PlayerTools.h"
#include "Ky3PyMethodSupport.h"

#include <climits>
#include <string>
#include <vector>

namespace {

using MidiClass = Ky3PyMidiManagerClass;

// A str or bytes selects the name or keyword form in sendMidi; anything else is read as a number.
bool isText(PyObject* object)
{
    return PyUnicode_Check(object) || PyBytes_Check(object);
}

PyObject* getDestinationsList(PyObject*, PyObject* args)
{
    return ky3_py_method(MidiClass::thisClass, "getDestinationsList", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "O:Ky3MidiManager", &instance))
            return nullptr;
        Ky3PlayerMidiManager* manager = MidiClass::thisClass->native(instance);
        if (manager == nullptr)
            return nullptr;
        const std::vector<PexaUniString> names = manager->getDestinationList();
        PyObject* list = PyList_New(0);
        for (std::size_t i = 0; list != nullptr && i < names.size(); ++i) {
            PyObject* name = Ky3PlayerTools::uniToPyString(names[i]);
            // A failure drops the partial list, and null is returned. The item may itself be null
            // here, hence Py_XDECREF.
            if (name == nullptr || PyList_Append(list, name) != 0) {
                Py_XDECREF(name);
                Py_CLEAR(list);
                break;
            }
            // PyList_Append takes a reference of its own, so the one from uniToPyString must be
            // given back.
            Py_DECREF(name);
        }
        return list;
    });
}

// sendMidi(destination, channel, message, param1, param2): the destination by
// display name (a string) or index, the message by keyword (a string) or
// kind number; integers keep their low 8 bits.
PyObject* sendMidi(PyObject*, PyObject* args)
{
    return ky3_py_method(MidiClass::thisClass, "sendMidi", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* destination = nullptr;
        PyObject* channelArg = nullptr;
        PyObject* message = nullptr;
        PyObject* param1Arg = nullptr;
        PyObject* param2Arg = nullptr;
        if (!ky3_py_parse(args, "OOOOOO:Ky3MidiManager", &instance, &destination, &channelArg, &message, &param1Arg,
                          &param2Arg))
            return nullptr;
        const bool byName = isText(destination);
        PexaUniString name;
        int index = -1;
        if (byName) {
            name = Ky3PlayerTools::pyToUniString(destination);
        } else {
            const long long number = ky3_py_integer(destination);
            // A number outside int becomes -1 instead of being cut down: 4294967296 would
            // otherwise turn into 0, a different index. Negative numbers within int pass
            // unchanged.
            index = number >= INT_MIN && number <= INT_MAX ? static_cast<int>(number) : -1;
        }
        // Masking wraps and doesn't clamp: 257 becomes 1 and -1 becomes 255. The kind and both
        // parameters are treated the same way.
        const auto channel = static_cast<uint8_t>(ky3_py_integer(channelArg) & 0xFF);
        const bool byKeyword = isText(message);
        std::string keyword;
        uint8_t kind = 0;
        if (byKeyword)
            ky3_py_text(message, keyword);  // an unencodable string stays empty and is refused
        else
            kind = static_cast<uint8_t>(ky3_py_integer(message) & 0xFF);
        const auto param1 = static_cast<uint8_t>(ky3_py_integer(param1Arg) & 0xFF);
        const auto param2 = static_cast<uint8_t>(ky3_py_integer(param2Arg) & 0xFF);
        // Looked up only after all arguments are converted, just before use.
        Ky3PlayerMidiManager* manager = MidiClass::thisClass->native(instance);
        if (manager == nullptr)
            return nullptr;
        // The two flags are independent, so each pairing has its own overload; a name with a
        // number, for instance, takes the second branch. Only the variables of the chosen form
        // were filled above.
        bool sent = false;
        if (byName && byKeyword)
            sent = manager->sendMidiMessage(name, channel, keyword, param1, param2);
        else if (byName)
            sent = manager->sendMidiMessage(name, channel, kind, param1, param2);
        else if (byKeyword)
            sent = manager->sendMidiMessage(index, channel, keyword, param1, param2);
        else
            sent = manager->sendMidiMessage(index, channel, kind, param1, param2);
        // Scripts get 1 or 0 from the manager's answer; null is kept for a bad call or a missing
        // manager.
        return PyLong_FromLong(sent ? 1 : 0);
    });
}

PyMethodDef midiMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyMidiManagerClass),
    KY3_PY_METHOD_ROW("getDestinationsList", &getDestinationsList),
    KY3_PY_METHOD_ROW("sendMidi", &sendMidi),
    KY3_PY_END_OF_TABLE,
};

} // namespace

// With no attributes to serve, noAttributes takes the place of a hook table.
Ky3PyMidiManagerClass::Ky3PyMidiManagerClass()
    : Ky3PyClassTail(midiMethods, noAttributes, "Ky3MidiManager")
{
}
