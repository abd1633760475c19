// Helpers of the script value tests: Python values made and inspected
// through the embedded interpreter, a stand-in of the script class Ky3Canvas
// (a value class of a PexaCanvas) beside the time-line class, in the test
// binary's one registry, and the player tools' value functions as the
// functions of a Python module "valuetools", so that Python code can drive
// them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Ky3PlayerTools.h"
#include "Ky3ScriptModuleAccess.h"
#include "Ky3ScriptValueClasses.h"
#include "Ky3PureTimeLine.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"
// Binaries that link the script classes register the time-line class itself;
// the others a stand-in of it.
#if __has_include("Ky3PyTimeLineClass.h")
#include "Ky3PyTimeLineClass.h"
#define VALUETEST_REAL_TIME_LINE_CLASS 1
#endif
#include "PexaCanvas.h"

namespace valuetest {

// A value class of the script name given, whose instances make a new Native
// (none while failing is set). The canvas and caption tests register theirs
// as well: whichever test registers a name first, the class is this one.
template <class Native>
class StandInClass : public Ky3PyClassTail<StandInClass<Native>, Ky3PyValueClass<Native>> {
public:
    explicit StandInClass(const char* name)
        : StandInClass::Ky3PyClassTail(methods, StandInClass::noAttributes, name)
    {
    }
    void* create_object() override { return failing ? nullptr : new Native(); }
    static inline bool failing = false;
    static inline PyMethodDef methods[] = {KY3_PY_COMMON_METHODS(StandInClass), KY3_PY_END_OF_TABLE};
};

using CanvasClass = StandInClass<PexaCanvas>;
using TimeLineClass = StandInClass<Ky3PureTimeLine>;

// Adds the canvas stand-in and the time-line class to the test binary's one
// registry, made here when no test made it yet, unless a class of that name
// is there already (interpreter lock held).
inline void registerStandIns()
{
    Ky3PyInit* registry = Ky3PyInit::current() != nullptr ? Ky3PyInit::current() : new Ky3PyInit({});
    if (registry->find("Ky3Canvas") == nullptr)
        registry->addClass(new CanvasClass("Ky3Canvas"));
#ifdef VALUETEST_REAL_TIME_LINE_CLASS
    if (registry->find("Ky3TimeLine") == nullptr)
        registry->addClass(Ky3PyTimeLineClass::create());
#else
    if (registry->find("Ky3TimeLine") == nullptr)
        registry->addClass(new TimeLineClass("Ky3TimeLine"));
#endif
}

// The native object of an instance of the registered class named className.
template <class Native>
Native* nativeOf(const char* className, PyObject* instance)
{
    Ky3PyAbstractClass* bindingClass = Ky3PyInit::findClass(className);
    return bindingClass != nullptr ? static_cast<Native*>(bindingClass->py2cpp_object(instance)) : nullptr;
}

inline PexaCanvas* canvasOf(PyObject* instance)
{
    return nativeOf<PexaCanvas>("Ky3Canvas", instance);
}

inline Ky3PureTimeLine* timeLineOf(PyObject* instance)
{
    return nativeOf<Ky3PureTimeLine>("Ky3TimeLine", instance);
}

// The functions of the module "valuetools": toPlistXML(value) and
// fromPlistXML(text) (a value through the property-list conversions, as XML
// text), deepCopy(value, overrides=None), buildDelta(old, new),
// applyDelta(value, delta).
inline PyObject* toPlistXML(PyObject*, PyObject* args)
{
    PyObject* value = nullptr;
    if (!PyArg_ParseTuple(args, "O", &value))
        return nullptr;
    plist_t node = Ky3PlayerTools::pyDictionaryToNSDictionary(value);
    if (node == nullptr)
        Py_RETURN_NONE;
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    plist_free(node);
    PyObject* text = PyUnicode_FromStringAndSize(xml, length);
    plist_to_xml_free(xml);
    return text;
}

inline PyObject* fromPlistXML(PyObject*, PyObject* args)
{
    const char* text = nullptr;
    Py_ssize_t size = 0;
    if (!PyArg_ParseTuple(args, "s#", &text, &size))
        return nullptr;
    plist_t node = nullptr;
    plist_from_xml(text, static_cast<uint32_t>(size), &node);
    PyObject* value = Ky3PlayerTools::nsDictionaryToPyDictionary(node);
    plist_free(node);
    return value != nullptr ? value : Py_NewRef(Py_None);
}

inline PyObject* deepCopyFunction(PyObject*, PyObject* args)
{
    PyObject* value = nullptr;
    PyObject* overrides = nullptr;
    if (!PyArg_ParseTuple(args, "O|O", &value, &overrides))
        return nullptr;
    return Ky3PlayerTools::deepCopy(value, overrides == Py_None ? nullptr : overrides);
}

inline PyObject* buildDeltaFunction(PyObject*, PyObject* args)
{
    PyObject* a = nullptr;
    PyObject* b = nullptr;
    if (!PyArg_ParseTuple(args, "OO", &a, &b))
        return nullptr;
    return Ky3PlayerTools::buildDelta(a, b);
}

inline PyObject* applyDeltaFunction(PyObject*, PyObject* args)
{
    PyObject* value = nullptr;
    PyObject* delta = nullptr;
    if (!PyArg_ParseTuple(args, "OO", &value, &delta))
        return nullptr;
    return Ky3PlayerTools::applyDelta(value, delta);
}

// Installs "valuetools" in sys.modules once (interpreter lock held).
inline void installValueTools()
{
    static PyMethodDef functions[] = {
        {"toPlistXML", toPlistXML, METH_VARARGS, nullptr},
        {"fromPlistXML", fromPlistXML, METH_VARARGS, nullptr},
        {"deepCopy", deepCopyFunction, METH_VARARGS, nullptr},
        {"buildDelta", buildDeltaFunction, METH_VARARGS, nullptr},
        {"applyDelta", applyDeltaFunction, METH_VARARGS, nullptr},
        {nullptr, nullptr, 0, nullptr},
    };
    static PyModuleDef definition = {PyModuleDef_HEAD_INIT, "valuetools", nullptr, -1, functions,
                                      nullptr, nullptr, nullptr, nullptr};
    PyObject* modules = PyImport_GetModuleDict();
    if (PyDict_GetItemString(modules, "valuetools") != nullptr)
        return;
    PyObject* module = PyModule_Create(&definition);
    PyDict_SetItemString(modules, "valuetools", module);
    Py_DECREF(module);
}

// Runs code in a fresh namespace (valuetools imported) and returns the
// variable name (new reference), failing the test on a script error.
inline PyObject* run(const std::string& code, const char* name = "result")
{
    installValueTools();
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* done = PyRun_String(("import valuetools\n" + code).c_str(), Py_file_input, globals, globals);
    if (done == nullptr) {
        PyErr_Print();
        ADD_FAILURE() << "script failed:\n" << code;
    }
    Py_XDECREF(done);
    PyObject* value = PyDict_GetItemString(globals, name);
    Py_XINCREF(value);
    Py_DECREF(globals);
    return value;
}

// A repr that shows types and does not depend on dictionary order.
inline std::string canon(PyObject* value)
{
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals, "v", value);
    PyObject* done = PyRun_String(
        "def canon(v):\n"
        "    if isinstance(v, dict):\n"
        "        return '{' + ', '.join(sorted(canon(k) + ': ' + canon(x) for k, x in v.items())) + '}'\n"
        "    if isinstance(v, list):\n"
        "        return '[' + ', '.join(canon(x) for x in v) + ']'\n"
        "    if isinstance(v, tuple):\n"
        "        return '(' + ', '.join(canon(x) for x in v) + ',)'\n"
        "    if isinstance(v, bool):\n"
        "        return 'bool:' + repr(v)\n"
        "    return type(v).__name__ + ':' + repr(v)\n"
        "text = canon(v)\n",
        Py_file_input, globals, globals);
    std::string text;
    if (done == nullptr) {
        PyErr_Print();
        text = "<canon failed>";
    } else {
        text = PyUnicode_AsUTF8(PyDict_GetItemString(globals, "text"));
    }
    Py_XDECREF(done);
    Py_DECREF(globals);
    return text;
}

inline std::string canonOf(const std::string& expression)
{
    PyObject* value = run("result = " + expression);
    const std::string text = value != nullptr ? canon(value) : "<null>";
    Py_XDECREF(value);
    return text;
}

// Holds the interpreter lock for the test, with the stand-ins registered and
// the value classes' entries and the module runtime as at start; a test
// fails when it leaves a script error set.
class ScriptValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        python = std::make_unique<Ky3PurePythonLock>();
        registerStandIns();
        Ky3ScriptValueClasses::reset();
    }
    void TearDown() override
    {
        Ky3ScriptValueClasses::reset();
        Ky3ScriptModuleDirectory::install(nullptr);
        EXPECT_EQ(PyErr_Occurred(), nullptr) << "a script error was left set";
        PyErr_Clear();
        python.reset();
    }
    std::unique_ptr<Ky3PurePythonLock> python;
};

}  // namespace valuetest
