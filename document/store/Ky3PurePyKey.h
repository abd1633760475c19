#pragma once

// A script dictionary key made once: the string is made and interned on first
// use and kept while the interpreter runs (it starts once per process), so
// that storing under it costs no making and interning of the string each
// time. Declare keys static, with a string literal; use them with the
// interpreter lock held. For files that include Python.h first.

#ifndef Py_PYTHON_H
#error "Ky3PurePyKey.h is included after Python.h"
#endif

class Ky3PurePyKey {
public:
    constexpr explicit Ky3PurePyKey(const char *text) : text(text) {}
    Ky3PurePyKey(const Ky3PurePyKey &) = delete;
    Ky3PurePyKey &operator=(const Ky3PurePyKey &) = delete;

    // Borrowed; null (the error cleared) when the string cannot be made.
    PyObject *get() { return object ? object : make(); }

    // Stores value under the key in dict and gives up the caller's reference
    // to it; a null value (a failed allocation) stores nothing. A failure
    // leaves no interpreter error behind.
    void store(PyObject *dict, PyObject *value)
    {
        PyObject *const key = get();
        if (value && key && PyDict_SetItem(dict, key, value) < 0)
            PyErr_Clear();
        if (!value && PyErr_Occurred())
            PyErr_Clear();
        Py_XDECREF(value);
    }

private:
    PyObject *make()
    {
        object = PyUnicode_InternFromString(text);
        if (!object)
            PyErr_Clear();
        return object;
    }

    const char *const text;
    PyObject *object = nullptr;
};
