// The holder: the small interpreter object that every script instance of a
// binding class keeps in its instance dictionary under "__ky3__cppobject".
// It names the binding class that made it and points at the wrapped native
// object; the pointer is null once the native object died (a dead wrapper)
// or when the class made none. The instance dictionary owns the holder, so
// the holder dies with the instance (or when a script drops the entry), and
// its death unregisters it from its supervisor and lets the binding class
// free a native value that the script made (Ky3PyAbstractClass::delete_object).
//
// Every function here runs with the interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

class Ky3PyAbstractClass;

struct Ky3_CPP_PyObject {
    PyObject_HEAD
    Ky3PyAbstractClass* bindingClass;  // the class that made the holder
    void* cppObject;                   // the wrapped native object, or null
};

class Ky3PyObject {
public:
    // The key of the holder in an instance dictionary: "__ky3__cppobject".
    static const char* const holderKey;

    // A new holder (one reference for the caller) of the class with the
    // native pointer; null with no error left set when it cannot be made.
    static PyObject* new_object(Ky3PyAbstractClass* bindingClass, void* cppObject);
    // The holder type's deallocation: the class's unregister_handle, then
    // its delete_object with the native pointer, then the memory.
    static void delete_object(PyObject* holder);
    // Holders have no order of their own: always 0. Not installed in the type.
    static int compare_object(PyObject* a, PyObject* b);

    // The holder type "Ky3_CPP_PyObjectType", made on first use; scripts
    // cannot make holders themselves. Null when it cannot be made.
    static PyTypeObject* holder_type();
    static bool is_holder(PyObject* object);
    // The holder that object's instance dictionary holds (borrowed: the
    // dictionary keeps it alive), or null: for an object without an instance
    // dictionary, without the entry, or whose entry is no holder. Never runs
    // script code and leaves no error set.
    static Ky3_CPP_PyObject* holder_of(PyObject* object);
    // Stores holder in object's instance dictionary under the holder key;
    // false (no error left set) when object has no instance dictionary.
    static bool store_holder(PyObject* object, PyObject* holder);
};
