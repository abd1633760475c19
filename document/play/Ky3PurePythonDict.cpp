/*
 * Lets C++ code read and write numbers, strings and lists in a Python dictionary by key. The
 * getters check the value's type and fall back to zero or empty text; the setters make a new
 * Python object and pass its reference to setObject, which does the storing.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PurePythonDict.h"

#include "Ky3PlayerTools.h"

long Ky3PurePythonDict::getInt(const char *key)
{
    PyObject *value = dict ? PyDict_GetItemString(dict, key) : nullptr;
    if (!value)
        return 0;
    long result = 0;
    if (PyLong_Check(value)) {
        result = PyLong_AsLong(value);
    } else if (PyFloat_Check(value)) {
        double number = PyFloat_AS_DOUBLE(value);
        // Whole part of a float that a long can hold; 0 otherwise.
        if (number > -9.2e18 && number < 9.2e18)
            result = static_cast<long>(number);
    }
    // An int too large for a long, such as 2**70, makes PyLong_AsLong raise; the error is cleared
    // and the result is 0.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    return result;
}

double Ky3PurePythonDict::getDouble(const char *key)
{
    PyObject *value = dict ? PyDict_GetItemString(dict, key) : nullptr;
    if (!value || !(PyFloat_Check(value) || PyLong_Check(value)))
        return 0.0;
    double result = PyFloat_AsDouble(value);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return 0.0;
    }
    return result;
}

PexaUniString Ky3PurePythonDict::getString(const char *key)
{
    PyObject *value = dict ? PyDict_GetItemString(dict, key) : nullptr;
    if (!value || !(PyUnicode_Check(value) || PyBytes_Check(value)))
        return PexaUniString();
    return Ky3PlayerTools::pyToUniString(value);
}

void Ky3PurePythonDict::setObject(const char *key, PyObject *object, bool release)
{
    if (dict && object && PyDict_SetItemString(dict, key, object) < 0)
        PyErr_Clear();
    // The dictionary holds its own reference, so the caller's is given up whether or not the value
    // was stored.
    if (release)
        Py_XDECREF(object);
}

void Ky3PurePythonDict::setInt(const char *key, long value)
{
    setObject(key, PyLong_FromLong(value), true);
}

void Ky3PurePythonDict::setDouble(const char *key, double value)
{
    setObject(key, PyFloat_FromDouble(value), true);
}

void Ky3PurePythonDict::setString(const char *key, const PexaUniString &text)
{
    PyObject *value = Ky3PlayerTools::uniToPyString(text);
    if (!value)
        PyErr_Clear();
    setObject(key, value, true);
}

PyObject *Ky3PurePythonDict::addList(const char *key, int count)
{
    if (count < 0)
        count = 0;
    PyObject *list = PyList_New(count);
    if (!list) {
        PyErr_Clear();
        return nullptr;
    }
    // PyList_New leaves the slots null, which a script must not meet, so they start as None.
    for (int i = 0; i < count; ++i) {
        Py_INCREF(Py_None);
        PyList_SET_ITEM(list, i, Py_None);
    }
    setObject(key, list, false);
    Py_DECREF(list);
    // Only the dictionary keeps the list alive now. If storing failed the list is gone, so the
    // pointer is compared but not followed.
    return dict && PyDict_GetItemString(dict, key) == list ? list : nullptr;
}
