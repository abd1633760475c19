// Small readers shared by the application's script classes ("Vexalo",
// "Module", "VXLBridge"). Interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PyAbstractClass.h"
#include "PexaUniString.h"

class VXLModuleInstance;

namespace vxlscript {

// A str, or bytes read as 8-bit text; false (text untouched) for anything else.
bool textOf(PyObject* object, PexaUniString& text);
// An integer (no bool, no float); false for anything else or one that does
// not fit an int. No error is left set.
bool intOf(PyObject* object, int& value);
// The name of the module whose handler runs, empty when none.
PexaUniString runningModuleName();
// The layer position handed to the main document's interface for a script's
// layer number: a layer-bound calling instance gives its layer's position in
// the stack plus one (false when the layer left the stack); otherwise 1..10
// count from the top (11 - layer) and any other number passes unchanged.
bool layerPositionFor(int scriptLayer, int& position);
// The same for a given module instance (null: none bound to a layer).
bool layerPositionFor(VXLModuleInstance* instance, int scriptLayer, int& position);
// A drawing area's layer number for a script's layer number, worked out
// both when a send is queued (with the running instance) and again when the
// area makes it (with its own instance): a layer-bound instance takes its
// layer's stack position plus 1 in place of the script's number; then 1..10
// become 11 - number and any other number stays. So an instance bound to no
// layer sends to the number its script gave. False (layer still set) when
// the instance's layer left the stack.
bool drawingLayerFor(VXLModuleInstance* instance, int scriptLayer, int& layer);
// A number as an int: truncated toward zero after clamping to the int
// range; NaN gives 0.
int clampedInt(double value);

// The items of a call of a method of Class after its instance: false unless
// item 0 is an instance of Class and exactly count items follow (items may be
// null for none).
template <class Class>
bool itemsAfter(PyObject* args, Py_ssize_t count, PyObject** items)
{
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != count + 1)
        return false;
    if (Class::thisClass->py2cpp_object(PyTuple_GET_ITEM(args, 0)) == nullptr)
        return false;
    for (Py_ssize_t i = 0; i < count; ++i)
        items[i] = PyTuple_GET_ITEM(args, i + 1);
    return true;
}

// __hash__ of a class whose __eq__ compares native objects: the native
// object's address (the instance's own for a foreign object), so that equal
// instances hash alike.
template <class Class>
PyObject* nativeHash(PyObject*, PyObject* args)
{
    return ky3_py_method(Class::thisClass, "__hash__", [&]() -> PyObject* {
        PyObject* instance = ky3_py_instance(args);
        void* native = instance != nullptr ? Class::thisClass->py2cpp_object(instance) : nullptr;
        return PyLong_FromVoidPtr(native != nullptr ? native : instance);
    });
}

#define VXL_PY_HASH_ROW(Class) KY3_PY_METHOD_ROW("__hash__", &vxlscript::nativeHash<Class>)

} // namespace vxlscript
