/*
 * Implements the holder objects that tie a script instance to its native object. new_object makes
 * a holder, store_holder puts it in the instance dictionary, and holder_of finds it again through
 * the version cache, with lookUp as the slow path that fills the cache. When the last reference
 * goes, delete_object tells the binding class before the memory is freed.
 */
#include "Ky3PyObject.h"

#include "Ky3PyAbstractClass.h"
#include "Ky3PyHolderLookup.h"

#include <cstdint>
#include <cstdio>
#include <exception>

const char* const Ky3PyObject::holderKey = "__ky3__cppobject";

namespace {

PyType_Slot holderSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&Ky3PyObject::delete_object)},
    {0, nullptr},
};

PyType_Spec holderSpec = {
    "Ky3_CPP_PyObjectType",
    sizeof(Ky3_CPP_PyObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    holderSlots,
};

// The key as an interned string object, made once.
PyObject* holderKeyObject()
{
    // The reference is kept for the life of the process. A failed attempt leaves null, so the next
    // call tries again.
    static PyObject* key = nullptr;
    if (key == nullptr) {
        key = PyUnicode_InternFromString(Ky3PyObject::holderKey);
        if (key == nullptr)
            PyErr_Clear();
    }
    return key;
}

} // namespace

PyTypeObject* Ky3PyObject::holder_type()
{
    static PyObject* type = nullptr;
    if (type == nullptr) {
        type = PyType_FromSpec(&holderSpec);
        if (type == nullptr)
            PyErr_Clear();
    }
    return reinterpret_cast<PyTypeObject*>(type);
}

bool Ky3PyObject::is_holder(PyObject* object)
{
    PyTypeObject* type = holder_type();
    // The test is for the exact type, which is what makes the cast to Ky3_CPP_PyObject in lookUp
    // valid.
    return object != nullptr && type != nullptr && Py_IS_TYPE(object, type);
}

PyObject* Ky3PyObject::new_object(Ky3PyAbstractClass* bindingClass, void* cppObject)
{
    PyTypeObject* type = holder_type();
    if (type == nullptr)
        return nullptr;
    Ky3_CPP_PyObject* holder = PyObject_New(Ky3_CPP_PyObject, type);
    if (holder == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    holder->bindingClass = bindingClass;
    holder->cppObject = cppObject;
    return reinterpret_cast<PyObject*>(holder);
}

void Ky3PyObject::delete_object(PyObject* object)
{
    auto* holder = reinterpret_cast<Ky3_CPP_PyObject*>(object);
    // The type is read now because it is still needed after the object's memory is gone.
    PyTypeObject* type = Py_TYPE(object);
    Ky3PyAbstractClass* bindingClass = holder->bindingClass;
    void* cppObject = holder->cppObject;
    if (bindingClass != nullptr) {
        // Called by the interpreter, which is C code, so no C++ exception may leave this function.
        try {
            // Unregistering comes first, so that the holder is out of its supervisor's reach
            // before the native value is released.
            bindingClass->unregister_handle(holder);
            bindingClass->delete_object(cppObject);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "orbisel: releasing a %s failed: %s\n", bindingClass->name.c_str(), error.what());
        } catch (...) {
            std::fprintf(stderr, "orbisel: releasing a %s failed\n", bindingClass->name.c_str());
        }
    }
    PyObject_Free(object);
    // Instances of a type made by PyType_FromSpec own a reference to it, which their deallocation
    // must give back.
    Py_DECREF(type);
}

int Ky3PyObject::compare_object(PyObject*, PyObject*)
{
    return 0;
}

Ky3_CPP_PyObject* ky3_holder_lookup::lookUp(PyObject* dict, uint64_t version)
{
    PyObject* key = holderKeyObject();
    // The entry is borrowed from the dictionary. A null result means either absent or failed, so
    // the error is cleared in both cases.
    PyObject* entry = key != nullptr ? PyDict_GetItemWithError(dict, key) : nullptr;
    if (entry == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    Ky3_CPP_PyObject* holder = Ky3PyObject::is_holder(entry) ? reinterpret_cast<Ky3_CPP_PyObject*>(entry) : nullptr;
#if PY_VERSION_HEX < 0x030C0000
    // Only hits are kept, so a dictionary without a holder is looked up each time. A version
    // sharing the slot simply overwrites it, since find compares the full version before using an
    // entry.
    if (holder != nullptr) {
        FoundHolder& found = entryOf(version);
        found.version = version;
        found.holder = holder;
    }
#else
    (void)version;
#endif
    return holder;
}

Ky3_CPP_PyObject* Ky3PyObject::holder_of(PyObject* object)
{
    PyObject* dict = nullptr;
    return ky3_holder_lookup::find(object, dict);
}

bool Ky3PyObject::store_holder(PyObject* object, PyObject* holder)
{
    PyObject* key = holderKeyObject();
    if (object == nullptr || key == nullptr || Py_TYPE(object)->tp_dictoffset == 0 || PyType_Check(object))
        return false;
    // Unlike the lookup, this creates the instance dictionary when the object has none yet, and it
    // returns a new reference.
    PyObject* dict = PyObject_GenericGetDict(object, nullptr);
    if (dict == nullptr) {
        PyErr_Clear();
        return false;
    }
    // PyDict_SetItem takes its own reference; the caller keeps the one it passed in and must still
    // release it.
    const bool stored = PyDict_Check(dict) && PyDict_SetItem(dict, key, holder) == 0;
    Py_DECREF(dict);
    if (!stored)
        PyErr_Clear();
    return stored;
}
