/*
 * Answers script reads of a stored screen description and makes the objects that hold one.
 * newScreen creates an instance and copies the description into it; getAttr later copies it out
 * again and builds the requested value from that copy. Nothing here writes to the description
 * after newScreen has filled it.
 */
#include "Ky3PyScreenClass.h"

#include "Ky3PlayerTools.h"
#include "Ky3PyMethodSupport.h"
#include "Ky3PyRectClass.h"

namespace {

using ScreenClass = Ky3PyScreenClass;

PyObject* getAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(ScreenClass::thisClass, "__getattr__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* name = nullptr;
        // The name must be a str before it is compared with the attribute names.
        if (!ky3_py_parse(args, "OO:Ky3Screen", &instance, &name) || !PyUnicode_Check(name))
            return nullptr;
        const Ky3ScreenDesc* found = ScreenClass::thisClass->native(instance);
        if (found == nullptr)
            return nullptr;
        // A copy: making the rectangle or listing the modes may run script
        // code that drops the instance.
        const Ky3ScreenDesc desc = *found;
        if (ky3_py_name_is(name, "depth"))
            return PyLong_FromLong(desc.depth);
        if (ky3_py_name_is(name, "hz"))
            return PyLong_FromLong(desc.hz);
        // The modes are not part of the snapshot: they are looked up by the screen's index at each
        // read.
        if (ky3_py_name_is(name, "modes"))
            return Ky3PlayerTools::findModeList(desc.index);
        // Without the Ky3Rect class there is nothing to hold a frame, and the read falls through
        // to null.
        if (ky3_py_name_is(name, "frame") && Ky3PyRectClass::thisClass != nullptr) {
            // Each read makes a new rectangle, so a script that changes it does not alter the
            // screen.
            PyObject* rect = Ky3PyRectClass::thisClass->newInstance();
            if (PexaFloatRect* value = Ky3PyRectClass::thisClass->native(rect)) {
                value->left = desc.x1;
                value->top = desc.y1;
                value->right = desc.x2;
                value->bottom = desc.y2;
            }
            return rect;
        }
        return nullptr;
    });
}

PyMethodDef screenMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyScreenClass),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef screenAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &Ky3PyCommonMethods<Ky3PyScreenClass>::noAttribute),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The attributes, read and written through the hooks.
PyGetSetDef screenAttributeNames[] = {
    KY3_PY_HOOK_ATTRIBUTE("depth"),
    KY3_PY_HOOK_ATTRIBUTE("hz"),
    KY3_PY_HOOK_ATTRIBUTE("modes"),
    KY3_PY_HOOK_ATTRIBUTE("frame"),
    KY3_PY_END_OF_ATTRIBUTES,
};

}  // namespace

Ky3PyScreenClass::Ky3PyScreenClass()
    : Ky3PyClassTail(screenMethods, screenAttrMethods, "Ky3Screen")
{
    attributes = screenAttributeNames;
}

std::string Ky3PyScreenClass::describe(const void* object) const
{
    const auto& desc = *static_cast<const Ky3ScreenDesc*>(object);
    // The frame is printed as position and size, not as edges: edges 100, 50, 900, 650 show as
    // (100,50,800,600).
    return "):\n\tframe = (" + ky3_py_number(desc.x1) + "," + ky3_py_number(desc.y1) + "," +
           ky3_py_number(desc.x2 - desc.x1) + "," + ky3_py_number(desc.y2 - desc.y1) + ")\n\tdepth = " +
           ky3_py_number(desc.depth) + "\n\thz = " + ky3_py_number(desc.hz) + "\n";
}

PyObject* Ky3PyScreenClass::newScreen(const Ky3ScreenDesc& desc)
{
    // The caller owns what it gets in both cases, so None is returned with a reference of its own.
    if (thisClass == nullptr)
        return Py_NewRef(Py_None);
    PyObject* screen = thisClass->newInstance();
    if (Ky3ScreenDesc* value = thisClass->native(screen))
        *value = desc;
    return screen;
}
