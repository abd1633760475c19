// Base of every binding class: one object per script class of the module
// "orbisel", made once at launch by the registry (Ky3PyInit), which owns it.
//
// A binding class makes its script class (init_class, from register_class),
// gives every script instance a holder (Ky3PyObject.h) through the class's
// __init__, and turns script instances back into the native objects they wrap
// (py2cpp_object). Native objects made by a script call of the class are
// values (create_object / delete_object: freed with the last wrapper); native
// objects that native code owns are handed to scripts by their supervisor
// (Ky3PyHandlerSupervisor::create_handle_instance) and empty their wrappers
// when they die.
//
// Writing a binding class (see scripting/Ky3PyVectorClass.cpp):
//  - derive from Ky3PyClassTail<Class> (below), or Ky3PyClassTail<Class,
//    Ky3PyValueClass<Native>> when a script call makes a new Native that the
//    last wrapper frees (Ky3PySingletonClass for one native object that
//    native code owns). The tail gives the class its static `thisClass`,
//    register_class and the factory `create`;
//  - write two static tables ended by KY3_PY_END_OF_TABLE: the methods,
//    beginning with KY3_PY_COMMON_METHODS(Class) (__init__, __str__,
//    __repr__, __eq__, __ne__), then the class's own; and the attribute hooks,
//    exactly __setattr__ then __getattr__ (the tail's noAttributes for a
//    class without attributes). Every row is METH_VARARGS; its
//    function receives (null, args), item 0 of args being the instance;
//  - for a class with attributes, a third static table of its attribute
//    names (Attributes, below), ended by KY3_PY_END_OF_ATTRIBUTES;
//  - the class's constructor hands the tail the two tables, then the script
//    name and, for a class of supervised native objects, supervised = true;
//    a class with attributes sets `attributes` to its third table;
//  - override values_equal (value classes), describe (the field lines of
//    __str__) and get_coords where the class has them; a register_class of
//    the class's own calls the tail's first;
//  - add the class's factory to the registration order
//    (scripting/Ky3PyScriptClasses.cpp); lower folders find it by name with
//    Ky3PyInit::findClass.
//
// Every native method function runs its body through ky3_py_method (below):
// it never lets a C++ exception reach the interpreter, never raises, leaves
// no error set, and answers None when the body gives nothing. (A function
// may read its arguments before the body and raise the interpreter's
// TypeError when their number or kinds are wrong, as the drawing functions
// of the application's "Module" class do.) Convert every
// argument (conversions may run script code: __float__, __index__) before
// unwrapping the instance, and make a new script instance (which runs script
// code when a script subclass is called) only after the last use of a native
// pointer you unwrapped.
//
// Attributes. Each name of a class's attribute table becomes a descriptor
// of its script class (a PyGetSetDef row made into a get-set descriptor), so
// a script's read or write of a known name goes straight to it, past the
// hooks. A row KY3_PY_HOOK_ATTRIBUTE(name) reads and writes through the
// class's __getattr__ and __setattr__ hooks with its name, so it keeps their
// conversions whole; a row KY3_PY_ATTRIBUTE(name, get, set) calls its own
// functions (set null: assignments are ignored), which never raise, never
// leave an error set and never return null (None for a dead wrapper). Names
// the table does not have still reach __getattr__ (None) when read; any
// assignment of a name without an attribute descriptor of its own is ignored
// through the script class's __setattr__ slot (a type slot, not a script
// call), as the hooks ignored it, and `del` of an attribute raises
// AttributeError as before.
//
// Everything here runs with the interpreter lock held; the framework takes
// no lock of its own.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "Ky3PyObject.h"

class Ky3PyHandlerSupervisor;
class Ky3PyInit;
struct PexaFARGBColor;

// The float factors between the degrees that scripts use and the radians of
// the engine, in single precision.
constexpr float ky3_DegreesToRadians = 0.017453294f;
constexpr float ky3_RadiansToDegrees = 57.295773f;

class Ky3PyAbstractClass {
public:
    explicit Ky3PyAbstractClass(std::string scriptName, bool isSupervised = false);
    virtual ~Ky3PyAbstractClass();
    Ky3PyAbstractClass(const Ky3PyAbstractClass&) = delete;
    Ky3PyAbstractClass& operator=(const Ky3PyAbstractClass&) = delete;

    // Makes the script class (through init_class). Base: nothing.
    virtual void register_class(Ky3PyInit* registry);
    // The native object of a script call of the class. Base: null (the
    // instance then answers as a dead wrapper).
    virtual void* create_object();
    // Frees what create_object made, at the death of its holder. Base:
    // nothing (documents, managers and supervised objects are never freed
    // through a wrapper).
    virtual void delete_object(void* object);
    // Of a supervised class: registers or unregisters the holder with the
    // supervisor find_handle_supervisor gives. Nothing for other classes.
    virtual void register_handle(Ky3_CPP_PyObject* holder);
    virtual void unregister_handle(Ky3_CPP_PyObject* holder);
    // A new instance, made as a script call of the class without arguments
    // makes it (its __init__ runs). A new reference, never null: None (no
    // error left set) when the class does not exist or the call failed.
    virtual PyObject* newInstance();
    // __init__: args must be the instance alone ("O:__ky3__cppobject"); then
    // the instance gets a holder of this class with create_object()'s
    // object; of a supervised class, a holder with an object is registered
    // with its supervisor (register_handle). With further arguments the
    // instance stays without holder. Always None.
    virtual PyObject* init_instance(PyObject* args);
    // The supervisor of a holder's native object. Base: the native pointer
    // itself, which create_handle_instance stored as the supervisor when the
    // supervisor hands out no other object; null for a dead holder. A class
    // whose supervisors hand out another object overrides it.
    virtual Ky3PyHandlerSupervisor* find_handle_supervisor(Ky3_CPP_PyObject* holder);
    // Makes the script class in the module "orbisel" (creating the module on
    // first use and entering it into sys.modules): type(name, (object,),
    // dict) with every row of both tables wrapped as an instance method, the
    // class doc and each method's doc from Ky3PyDocSupport; then a descriptor
    // of every row of `attributes` and the assignment slot (Attributes,
    // above). The tables must live as long as the process.
    virtual void init_class(Ky3PyInit* registry, PyMethodDef* methods, PyMethodDef* functions);

    // What __eq__ compares for two live native objects of this class. Base:
    // identity; value classes compare their values.
    virtual bool values_equal(const void* a, const void* b) const;
    // The text of __str__ after the instance's address, for a live native
    // object. Base: ")\n" (a class without field lines); classes with fields
    // give "):\n" followed by their lines.
    virtual std::string describe(const void* object) const;
    // __repr__ of instance (null for a call without instance). Base: the
    // class name in angle brackets.
    virtual std::string represent(PyObject* instance) const;
    // When a live native object of this class stands for coordinates in
    // args_extract_first_4_coords: its four values into out and true
    // (Ky3Vector and Ky3Point: x, y, z, w; Ky3Rect: left, top, width,
    // height). Base: false.
    virtual bool get_coords(const void* object, float out[4]) const;

    // The native object wrapped by object: non-null only when object's
    // instance dictionary holds a holder that this class made (so instances
    // of script subclasses qualify) and its object is alive.
    void* py2cpp_object(PyObject* object) const;
    // The holder itself under the same test (also when its object died).
    Ky3_CPP_PyObject* py2pycpp_object(PyObject* object) const;
    // The stricter test for arguments: object's class is named exactly as
    // bindingClass (script subclasses do not qualify) and holds a holder of
    // bindingClass; then its live native object, else null.
    static void* args_extract_cppobject(PyObject* object, const Ky3PyAbstractClass* bindingClass);

    // For methods that return a new value: calls the class of like (so a
    // script subclass gives an instance of itself) without arguments and
    // returns the new instance's native object of this class, the instance
    // going to result (a new reference). Null, with result null and no error
    // left set, when the call fails or the instance holds no live object of
    // this class.
    void* new_instance_like(PyObject* like, PyObject*& result);

    // ---- Argument readers. args is a method's whole argument tuple, the
    // instance at item 0. An item that does not convert to a number ends the
    // scan with the count read so far (no error left set).

    // Up to four coordinates from the items after the instance: a tuple or
    // list ends the scan, its first (at most four) items going to out[0]
    // onward, the result being their count; an instance of a class that
    // stands for coordinates (get_coords, and its type named as its binding
    // class) ends the scan giving its four values and 4; an instance of any
    // other binding class, or a dead one, ends the scan; any other item i
    // (1 to 4) is a number for out[i - 1], the count becoming i. Positions
    // that receive nothing keep what the caller put there.
    static int args_extract_first_4_coords(PyObject* args, float out[4]);
    // Three angles in degrees into radians (times ky3_DegreesToRadians);
    // a, b, c start at 0. Item 1 a tuple or list: its first (at most three)
    // items, the result being their count. Otherwise items 1 to 3 as numbers
    // as far as present, the result being the size of args (the instance
    // counted). Callers apply the rotation only for a result above 1.
    static int args_extract_first_3_angles(PyObject* args, float& a, float& b, float& c);
    // i and j start at 0. An integer gives i and 1; a tuple or list gives i
    // and j from its first items, the result being their count (at most 2);
    // anything else gives 0.
    static int args_extract_first_2_indexes(PyObject* object, int& i, int& j);
    // v is cleared; an integer or float appends itself, a tuple or list
    // appends its items in order. Returns the size of v.
    static int args_extract_to_float_array(PyObject* object, std::vector<float>& v);
    // The numbers of object (as args_extract_to_float_array) as red, green,
    // blue, alpha; missing channels are 1. Returns how many numbers object
    // gave.
    static int args_extract_to_color(PyObject* object, PexaFARGBColor& color);

    // One line on standard error for a native failure caught at the boundary.
    static void report_failure(const Ky3PyAbstractClass* bindingClass, const char* method, const char* what);

    // The script class: a reference the binding class keeps (the module
    // holds another). Null until init_class ran.
    PyObject* classObject = nullptr;
    // True for the classes whose native objects are supervisors owned by
    // native code.
    bool supervised = false;
    // The attribute table (rows ended by KY3_PY_END_OF_ATTRIBUTES), or null
    // for a class without attributes. It must live as long as the process:
    // init_class completes its hook rows in place.
    PyGetSetDef* attributes = nullptr;
    // The script class name: the registry key and the prefix of doc keys.
    std::string name;

    // The module "orbisel", made by the first init_class.
    static PyObject* Ky3_module;
};

// A binding class whose script calls make a new Native (value-initialised)
// that the last wrapper frees.
template <class Native>
class Ky3PyValueClass : public Ky3PyAbstractClass {
public:
    using Ky3PyAbstractClass::Ky3PyAbstractClass;
    void* create_object() override { return new Native(); }
    void delete_object(void* object) override { delete static_cast<Native*>(object); }
    Native* native(PyObject* instance) const { return static_cast<Native*>(py2cpp_object(instance)); }
    Native* new_value_like(PyObject* like, PyObject*& result)
    {
        return static_cast<Native*>(new_instance_like(like, result));
    }
};

// A binding class of a single native object that native code owns and that
// is no supervisor (the MIDI and DMX managers): a script call of the class
// wraps the object current() gives then, and the wrapper never frees it. A
// wrapper whose object is no longer the current one answers as dead.
template <class Native, Native* (*current)()>
class Ky3PySingletonClass : public Ky3PyAbstractClass {
public:
    using Ky3PyAbstractClass::Ky3PyAbstractClass;
    void* create_object() override { return current(); }
    Native* native(PyObject* instance) const
    {
        void* object = py2cpp_object(instance);
        return object != nullptr && object == current() ? static_cast<Native*>(object) : nullptr;
    }
};

// The boundary of every native method: runs body (a callable returning a new
// reference, or null for None) and keeps the method's promise to the
// interpreter: no C++ exception crosses (it becomes one log line and None),
// no error is left set, and the result is never null.
template <class Body>
PyObject* ky3_py_method(const Ky3PyAbstractClass* bindingClass, const char* method, Body&& body) noexcept
{
    PyObject* result = nullptr;
    if (bindingClass != nullptr) {
        try {
            result = body();
        } catch (const std::exception& error) {
            Ky3PyAbstractClass::report_failure(bindingClass, method, error.what());
        } catch (...) {
            Ky3PyAbstractClass::report_failure(bindingClass, method, "unknown failure");
        }
    }
    if (PyErr_Occurred() != nullptr)
        PyErr_Clear();
    if (result == nullptr)
        result = Py_NewRef(Py_None);
    return result;
}

// Item 0 of a method's argument tuple (the instance), or null when the
// tuple is empty (a call through the class without arguments).
inline PyObject* ky3_py_instance(PyObject* args)
{
    return PyTuple_Check(args) && PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
}

// PyArg_ParseTuple that leaves no error set when the arguments do not parse.
bool ky3_py_parse(PyObject* args, const char* format, ...);

// The common methods every class's table begins with, for a binding class
// Class with a static thisClass.
template <class Class>
struct Ky3PyCommonMethods {
    static PyObject* init(PyObject*, PyObject* args)
    {
        return ky3_py_method(Class::thisClass, "__init__", [&] { return Class::thisClass->init_instance(args); });
    }
    static PyObject* str(PyObject*, PyObject* args)
    {
        return ky3_py_method(Class::thisClass, "__str__", [&] { return ky3_py_str(Class::thisClass, args); });
    }
    static PyObject* repr(PyObject*, PyObject* args)
    {
        return ky3_py_method(Class::thisClass, "__repr__", [&] {
            return PyUnicode_FromString(Class::thisClass->represent(ky3_py_instance(args)).c_str());
        });
    }
    static PyObject* eq(PyObject*, PyObject* args)
    {
        return ky3_py_method(Class::thisClass, "__eq__",
                             [&] { return PyLong_FromLong(ky3_py_equal(Class::thisClass, args) ? 1 : 0); });
    }
    static PyObject* ne(PyObject*, PyObject* args)
    {
        return ky3_py_method(Class::thisClass, "__ne__",
                             [&] { return PyLong_FromLong(ky3_py_equal(Class::thisClass, args) ? 0 : 1); });
    }
    // The attribute hooks of a class without attributes: every name reads
    // as None, every assignment is ignored.
    static PyObject* noAttribute(PyObject*, PyObject*)
    {
        return ky3_py_method(Class::thisClass, "attribute", [] { return static_cast<PyObject*>(nullptr); });
    }
};

// __str__ and __eq__ of every class (see Ky3PyCommonMethods).
PyObject* ky3_py_str(const Ky3PyAbstractClass* bindingClass, PyObject* args);
bool ky3_py_equal(const Ky3PyAbstractClass* bindingClass, PyObject* args);

#define KY3_PY_METHOD_ROW(name, function) {name, function, METH_VARARGS, nullptr}
#define KY3_PY_COMMON_METHODS(Class)                                                                                  \
    KY3_PY_METHOD_ROW("__init__", &Ky3PyCommonMethods<Class>::init),                                                  \
        KY3_PY_METHOD_ROW("__str__", &Ky3PyCommonMethods<Class>::str),                                                \
        KY3_PY_METHOD_ROW("__repr__", &Ky3PyCommonMethods<Class>::repr),                                              \
        KY3_PY_METHOD_ROW("__eq__", &Ky3PyCommonMethods<Class>::eq),                                                  \
        KY3_PY_METHOD_ROW("__ne__", &Ky3PyCommonMethods<Class>::ne)
// The attribute table of a class without attributes.
#define KY3_PY_NO_ATTRIBUTES(Class)                                                                                   \
    KY3_PY_METHOD_ROW("__setattr__", &Ky3PyCommonMethods<Class>::noAttribute),                                        \
        KY3_PY_METHOD_ROW("__getattr__", &Ky3PyCommonMethods<Class>::noAttribute)
#define KY3_PY_END_OF_TABLE {nullptr, nullptr, 0, nullptr}
// Rows of an attribute table (see Attributes above).
#define KY3_PY_HOOK_ATTRIBUTE(name) {name, nullptr, nullptr, nullptr, nullptr}
#define KY3_PY_ATTRIBUTE(name, get, set) {name, get, set, nullptr, nullptr}
#define KY3_PY_END_OF_ATTRIBUTES {nullptr, nullptr, nullptr, nullptr, nullptr}

// The number an attribute's setter is given, converted as the "f" format
// converts it (a float, or anything with __float__ or __index__); false,
// with no error left set, for anything else. Inline: every argument reader
// and number attribute goes through it.
inline bool ky3_py_float_value(PyObject* value, float& number)
{
    // A float reads as PyFloat_AsDouble reads it, without the call.
    if (value != nullptr && PyFloat_Check(value)) {
        number = static_cast<float>(PyFloat_AS_DOUBLE(value));
        return true;
    }
    const double given = value != nullptr ? PyFloat_AsDouble(value) : -1.0;
    if (value == nullptr || (given == -1.0 && PyErr_Occurred() != nullptr)) {
        PyErr_Clear();
        return false;
    }
    number = static_cast<float>(given);
    return true;
}

// The registration tail of a binding class Derived on Base: the static
// thisClass, register_class making the script class from the two tables the
// constructor was given, and the factory create. thisClass is the object
// whose script class was made last (by register_class, once the object is
// whole), null again once that object is destroyed.
template <class Derived, class Base = Ky3PyAbstractClass>
class Ky3PyClassTail : public Base {
public:
    // The tables live as long as the process; baseArguments go to Base (the
    // script name, then whatever else Base takes).
    template <class... BaseArguments>
    Ky3PyClassTail(PyMethodDef* methods, PyMethodDef* attributes, BaseArguments&&... baseArguments)
        : Base(std::forward<BaseArguments>(baseArguments)...), methodTable(methods), attributeTable(attributes)
    {
    }
    ~Ky3PyClassTail() override
    {
        if (thisClass == this)
            thisClass = nullptr;
    }

    void register_class(Ky3PyInit* registry) override
    {
        thisClass = static_cast<Derived*>(this);
        this->init_class(registry, methodTable, attributeTable);
    }

    // The factory of the registration order.
    static Ky3PyAbstractClass* create() { return new Derived(); }

    static inline Derived* thisClass = nullptr;

protected:
    // The attribute table of a class without attributes (every name reads as
    // None, every assignment is ignored).
    static inline PyMethodDef noAttributes[] = {KY3_PY_NO_ATTRIBUTES(Derived), KY3_PY_END_OF_TABLE};

private:
    PyMethodDef* methodTable;
    PyMethodDef* attributeTable;
};
