// Script values for the filter tests, made by the embedded interpreter.
#pragma once

#include <Python.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A filter made from the dictionary a Python expression gives, with extra
// constructor arguments after it.
template <typename Filter, typename... Extra>
std::unique_ptr<Filter> fromScript(const std::string& dict, Extra... extra)
{
    Ky3PurePythonLock lock;
    Ref d(eval(dict));
    return std::make_unique<Filter>(d.get(), extra...);
}

// Runs filter over source (w x h) into a separate buffer with a guard pixel
// on each side, then in place: both give expected, the guards stay, and the
// run clears dirty.
template <typename Filter>
void expectSeparateAndInPlace(Filter& filter, const std::vector<uint32_t>& source, int w, int h,
                              const std::vector<uint32_t>& expected)
{
    const uint32_t count = uint32_t(w * h);
    std::vector<uint32_t> separate(count + 2, 0xDEADBEEFu);
    filter.dirty = true;
    filter.apply(source.data(), separate.data() + 1, count, w, h);
    EXPECT_FALSE(filter.dirty);
    EXPECT_EQ(separate.front(), 0xDEADBEEFu);
    EXPECT_EQ(separate.back(), 0xDEADBEEFu);
    EXPECT_EQ(std::vector<uint32_t>(separate.begin() + 1, separate.end() - 1), expected);
    std::vector<uint32_t> inPlace = source;
    filter.apply(inPlace.data(), inPlace.data(), count, w, h);
    EXPECT_EQ(inPlace, expected);
}

}  // namespace filtertest
