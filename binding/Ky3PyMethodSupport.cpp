/*
 * Converts between script values and the native types that binding methods work with: text,
 * integers, float arrays and flag sets. Conversions that fail clear the interpreter error and
 * report through their result. Flags travel in two steps, first read from a dictionary into a
 * change list, then applied to a flag word.
 */
#include "Ky3PyMethodSupport.h"

#include "PexaStringTools.h"

#include <cstring>

std::string ky3_py_number(double value)
{
    return std::string(PexaStringTools::double2string(value));
}

bool ky3_py_name_is(PyObject* name, const char* text)
{
    if (name == nullptr || !PyUnicode_Check(name))
        return false;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name, &size);
    // A str holding a lone surrogate has no UTF-8 form and ends up here, matching nothing.
    if (utf8 == nullptr) {
        PyErr_Clear();
        return false;
    }
    // Lengths are compared first, which keeps memcmp inside text and makes a str with an embedded
    // null character differ from its prefix.
    return static_cast<size_t>(size) == std::strlen(text) && std::memcmp(utf8, text, static_cast<size_t>(size)) == 0;
}

bool ky3_py_text(PyObject* object, std::string& text)
{
    if (object != nullptr && PyUnicode_Check(object)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
        if (utf8 == nullptr) {
            PyErr_Clear();
            return false;
        }
        text.assign(utf8, static_cast<size_t>(size));
        return true;
    }
    if (object != nullptr && PyBytes_Check(object)) {
        text.assign(PyBytes_AS_STRING(object), static_cast<size_t>(PyBytes_GET_SIZE(object)));
        return true;
    }
    return false;
}

long long ky3_py_integer(PyObject* object)
{
    if (object == nullptr)
        return -1;
    if (PyFloat_Check(object)) {
        const double value = PyFloat_AS_DOUBLE(object);
        // The negated test also rejects NaN, and the bounds lie just inside the 64-bit range
        // (about 9.22e18), outside which the cast is undefined.
        if (!(value > -9.2e18 && value < 9.2e18))
            return -1;
        return static_cast<long long>(value);
    }
    PyObject* index = PyNumber_Index(object);
    if (index == nullptr) {
        PyErr_Clear();
        return -1;
    }
    // Masking never raises for size: 2^64 + 5 gives 5, and 2^64 - 1 gives -1, the same value a
    // failure returns.
    const unsigned long long bits = PyLong_AsUnsignedLongLongMask(index);
    Py_DECREF(index);
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return -1;
    }
    return static_cast<long long>(bits);
}

bool ky3_py_same_values(const float* a, const float* b, int count)
{
    for (int k = 0; k < count; ++k) {
        if (a[k] < b[k] || a[k] > b[k])
            return false;
    }
    return true;
}

Ky3PyFlagChanges ky3_py_flag_changes(PyObject* dict, unsigned long (*bitOf)(const std::string&))
{
    Ky3PyFlagChanges changes;
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t position = 0;
    while (dict != nullptr && PyDict_Next(dict, &position, &key, &value)) {
        std::string word;
        if (!ky3_py_text(key, word))
            continue;
        const long on = PyLong_AsLong(value);
        // -1 is also a legitimate value, so only a pending error marks a failed conversion.
        if (on == -1 && PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            continue;
        }
        changes.emplace_back(static_cast<uint32_t>(bitOf(word)), on != 0);
    }
    return changes;
}

uint32_t ky3_py_apply_flag_changes(uint32_t flags, const Ky3PyFlagChanges& changes)
{
    // When two keywords give the same bit, the later change wins. A bit of 0 leaves the flags as
    // they are.
    for (const auto& [bit, on] : changes)
        flags = on ? flags | bit : flags & ~bit;
    return flags;
}

PyObject* ky3_py_flag_dictionary(uint32_t flags, std::string (*wordOf)(unsigned long))
{
    PyObject* dict = PyDict_New();
    // If bits 0 to 2 all have keywords, flags 5 gives 1, 0 and 1.
    for (int bit = 0; dict != nullptr && bit < 30; ++bit) {
        const unsigned long flag = 1ul << bit;
        const std::string word = wordOf(flag);
        if (word.empty())
            continue;
        PyObject* value = PyLong_FromLong((flags & flag) != 0 ? 1 : 0);
        if (value != nullptr)
            PyDict_SetItemString(dict, word.c_str(), value);
        // The dictionary took its own reference, so the one from PyLong_FromLong is dropped here.
        Py_XDECREF(value);
    }
    return dict;
}
