/*
 * Defines small Python classes that exercise the binding framework, with the native objects behind
 * them. ensureRegistry hands the class factories and the doc table to the test registry. Script
 * calls then reach free functions through the method tables given to each class's constructor;
 * those functions look up the native object through thisClass and run their body inside
 * ky3_py_method. The supervised classes also map between the void pointer a Python object holds
 * and its supervisor, so the pointer casts at both ends have to agree.
 */
#include "BindingTestClasses.h"

#include "Ky3PyMethodSupport.h"
#include "ScriptTestSupport.h"

// Copying a TestValue is deleted, so each construction adds one and each destruction takes one
// away, and a leaked value shows as a count above its starting level.
int TestValue::live = 0;
TestPanel* TestPanelClass::current = nullptr;

// The getA entry is an integer where the others are strings, and setA's text holds a non-ASCII
// letter. The methods twin and fail have no entry.
const char* const testDocs = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Ky3TestValue</key><string>A value for the tests.</string>
  <key>Ky3TestValue.setA</key><string>Sets a, ä.</string>
  <key>Ky3TestValue.getA</key><integer>3</integer>
</dict>
</plist>
)";

void scripttest::ensureRegistry()
{
    scripttest::registry(testClasses(), testDocs);
}

std::vector<Ky3PyClassFactory> testClasses()
{
    return {&TestValueClass::create, &TestOtherClass::create, &TestPanelClass::create, &TestThingClass::create,
            &TestUnsupervisedClass::create};
}

namespace {

PyObject* setA(PyObject*, PyObject* args)
{
    return ky3_py_method(TestValueClass::thisClass, "setA", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        float a = 0.0f;
        if (!ky3_py_parse(args, "Of:Ky3TestValue", &instance, &a))
            return nullptr;
        if (TestValue* value = TestValueClass::thisClass->native(instance))
            value->a = a;
        // Null comes back after a successful store as well as after a failed parse, so this return
        // value alone does not tell the two apart.
        return nullptr;
    });
}

PyObject* getA(PyObject*, PyObject* args)
{
    return ky3_py_method(TestValueClass::thisClass, "getA", [&]() -> PyObject* {
        TestValue* value = TestValueClass::thisClass->native(ky3_py_instance(args));
        return value != nullptr ? PyFloat_FromDouble(value->a) : nullptr;
    });
}

PyObject* twin(PyObject*, PyObject* args)
{
    return ky3_py_method(TestValueClass::thisClass, "twin", [&]() -> PyObject* {
        PyObject* instance = ky3_py_instance(args);
        TestValue* value = TestValueClass::thisClass->native(instance);
        if (value == nullptr)
            return nullptr;
        // Read out before the new value is made, so the source value is not touched after
        // new_value_like has run.
        const float a = value->a;
        PyObject* result = nullptr;
        if (TestValue* made = TestValueClass::thisClass->new_value_like(instance, result))
            made->a = a;
        return result;
    });
}

PyObject* fail(PyObject*, PyObject*)
{
    return ky3_py_method(TestValueClass::thisClass, "fail", []() -> PyObject* { throw std::runtime_error("test"); });
}

PyObject* getAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(TestValueClass::thisClass, "__getattr__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3TestValue", &instance, &name))
            return nullptr;
        TestValue* value = TestValueClass::thisClass->native(instance);
        // A name other than "a" ends the same way as an instance without a native value: null.
        return value != nullptr && ky3_py_name_is(name, "a") ? PyFloat_FromDouble(value->a) : nullptr;
    });
}

PyObject* setAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(TestValueClass::thisClass, "__setattr__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* name = nullptr;
        float a = 0.0f;
        if (!ky3_py_parse(args, "OOf:Ky3TestValue", &instance, &name, &a))
            return nullptr;
        TestValue* value = TestValueClass::thisClass->native(instance);
        if (value != nullptr && ky3_py_name_is(name, "a"))
            value->a = a;
        return nullptr;
    });
}

// The void pointer is cast straight to Native without adjustment, so it must hold the address of
// the Native itself, not of a second base inside it.
template <class Class, class Native>
PyObject* nativeId(PyObject*, PyObject* args)
{
    return ky3_py_method(Class::thisClass, "id", [&]() -> PyObject* {
        auto* native = static_cast<Native*>(Class::thisClass->py2cpp_object(ky3_py_instance(args)));
        return native != nullptr ? PyLong_FromLong(native->id) : nullptr;
    });
}

PyMethodDef valueMethods[] = {
    KY3_PY_COMMON_METHODS(TestValueClass),
    KY3_PY_METHOD_ROW("setA", &setA),
    KY3_PY_METHOD_ROW("getA", &getA),
    KY3_PY_METHOD_ROW("twin", &twin),
    KY3_PY_METHOD_ROW("fail", &fail),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef valueAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

PyGetSetDef valueAttributes[] = {
    KY3_PY_HOOK_ATTRIBUTE("a"),
    KY3_PY_END_OF_ATTRIBUTES,
};

PyMethodDef otherMethods[] = {
    KY3_PY_COMMON_METHODS(TestOtherClass),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef panelMethods[] = {
    KY3_PY_COMMON_METHODS(TestPanelClass),
    KY3_PY_METHOD_ROW("id", (&nativeId<TestPanelClass, TestPanel>)),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef thingMethods[] = {
    KY3_PY_COMMON_METHODS(TestThingClass),
    KY3_PY_METHOD_ROW("id", (&nativeId<TestThingClass, TestThing>)),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef unsupervisedMethods[] = {
    KY3_PY_COMMON_METHODS(TestUnsupervisedClass),
    KY3_PY_END_OF_TABLE,
};

} // namespace

TestValueClass::TestValueClass()
    : Ky3PyClassTail(valueMethods, valueAttrMethods, "Ky3TestValue")
{
    // Set in the body because the base constructor is given only the two method tables and the
    // name.
    attributes = valueAttributes;
}

bool TestValueClass::values_equal(const void* x, const void* y) const
{
    // Only a counts: values with a = 1 and b = 2 or b = 3 are equal. A NaN in a makes a value
    // unequal even to itself.
    return static_cast<const TestValue*>(x)->a == static_cast<const TestValue*>(y)->a;
}

std::string TestValueClass::describe(const void* object) const
{
    // Starts with a closing parenthesis, so it continues a text whose opening is written
    // elsewhere.
    return "):\n\ta = " + ky3_py_number(static_cast<const TestValue*>(object)->a) + "\n";
}

bool TestValueClass::get_coords(const void* object, float out[4]) const
{
    const auto* value = static_cast<const TestValue*>(object);
    out[0] = value->a;
    out[1] = value->b;
    out[2] = value->c;
    out[3] = value->d;
    return true;
}

TestOtherClass::TestOtherClass()
    : Ky3PyClassTail(otherMethods, noAttributes, "Ky3TestOther")
{
}

TestPanelClass::TestPanelClass()
    : Ky3PyClassTail(panelMethods, noAttributes, "Ky3TestPanel", true)
{
}

void* TestPanelClass::create_object()
{
    return current != nullptr ? static_cast<Ky3PyHandlerSupervisor*>(current) : nullptr;
}

// thisClass is read as the panel is constructed, so the class object must exist by then.
TestPanel::TestPanel(int panelId)
    : Ky3PyHandlerSupervisor(TestPanelClass::thisClass), id(panelId)
{
}

TestThingClass::TestThingClass()
    : Ky3PyClassTail(thingMethods, noAttributes, "Ky3TestThing", true)
{
}

Ky3PyHandlerSupervisor* TestThingClass::find_handle_supervisor(Ky3_CPP_PyObject* holder)
{
    // The cast goes to TestThing first, and the return then converts to the supervisor base, which
    // shifts the address past TestThingBase. Casting cppObject directly to the supervisor would
    // give a wrong address. A null cppObject stays null.
    return holder != nullptr ? static_cast<TestThing*>(holder->cppObject) : nullptr;
}

TestThing::TestThing(int thingId)
    : Ky3PyHandlerSupervisor(TestThingClass::thisClass), id(thingId)
{
    // Hands out the address of the whole TestThing, which find_handle_supervisor and nativeId both
    // rely on when they cast back.
    objectToHandOut = static_cast<TestThing*>(this);
}

TestUnsupervisedClass::TestUnsupervisedClass()
    : Ky3PyClassTail(unsupervisedMethods, noAttributes, "Ky3TestUnsupervised")
{
}
