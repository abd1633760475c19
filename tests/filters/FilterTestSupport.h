// Script values for the filter tests, made by the embedded interpreter.
#pragma once

#include <Python.h>
#include <gtest/gtest.h>

#include <string>

#include "Ky3PurePythonRuntime.h"

namespace filtertest {

// A new reference to the value of a Python expression (math is imported);
// the caller holds the interpreter lock. Fails the test on a script error.
inline PyObject* eval(const std::string& expression)
{
    PyObject* globals = PyDict_New();
    PyObject* math = PyImport_ImportModule("math");
    PyDict_SetItemString(globals, "math", math);
    Py_XDECREF(math);
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* value = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
    Py_DECREF(globals);
    if (value == nullptr) {
        PyErr_Print();
        ADD_FAILURE() << "script error in " << expression;
        Py_RETURN_NONE;
    }
    return value;
}

// Holds a new reference for a scope.
struct Ref {
    explicit Ref(PyObject* held) : object(held) {}
    ~Ref() { Py_XDECREF(object); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    PyObject* get() const { return object; }
    PyObject* object;
};

}  // namespace filtertest
