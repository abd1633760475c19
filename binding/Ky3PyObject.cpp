#include "Ky3PyObject.h"

#include "Ky3PyAbstractClass.h"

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
    static PyObject* key = nullptr;
    if (key == nullptr) {
        key = PyUnicode_InternFromString(Ky3PyObject::holderKey);
        if (key == nullptr)
            PyErr_Clear();
    }
    return key;
}

#if PY_VERSION_HEX < 0x030C0000
// The holders found last, by the version of the instance dictionary they
// were found in (see holder_of). Read and written with the interpreter lock
// held, as everything here.
struct FoundHolder {
    uint64_t version = 0;
    Ky3_CPP_PyObject* holder = nullptr;
};
constexpr int foundHolderBits = 13;
FoundHolder foundHolders[1 << foundHolderBits];

// The entry of a version: versions follow one another in steps of whatever
// other dictionaries changed in between, so they are spread by Fibonacci
// hashing rather than taken by their low bits.
FoundHolder& foundHolderOf(uint64_t version)
{
    return foundHolders[(version * 0x9E3779B97F4A7C15ull) >> (64 - foundHolderBits)];
}
#endif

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
    PyTypeObject* type = Py_TYPE(object);
    Ky3PyAbstractClass* bindingClass = holder->bindingClass;
    void* cppObject = holder->cppObject;
    if (bindingClass != nullptr) {
        try {
            bindingClass->unregister_handle(holder);
            bindingClass->delete_object(cppObject);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "orbisel: releasing a %s failed: %s\n", bindingClass->name.c_str(), error.what());
        } catch (...) {
            std::fprintf(stderr, "orbisel: releasing a %s failed\n", bindingClass->name.c_str());
        }
    }
    PyObject_Free(object);
    Py_DECREF(type);
}

int Ky3PyObject::compare_object(PyObject*, PyObject*)
{
    return 0;
}

namespace {

// The holder in object's instance dictionary (see holder_of), and the
// dictionary itself in dict when object has one.
Ky3_CPP_PyObject* findHolder(PyObject* object, PyObject*& dict)
{
    dict = nullptr;
    // A class object's dictionary is the class's own, never an instance's.
    if (object == nullptr || Py_TYPE(object)->tp_dictoffset == 0 || PyType_Check(object))
        return nullptr;
    // The object keeps its dictionary, and the dictionary the holder.
    PyObject** dictionary = _PyObject_GetDictPtr(object);
    dict = dictionary != nullptr ? *dictionary : nullptr;
    if (dict == nullptr || !PyDict_Check(dict)) {
        dict = nullptr;
        return nullptr;
    }
#if PY_VERSION_HEX < 0x030C0000
    // Every change of any dictionary gives it a new version that no other
    // dictionary ever had, so a dictionary of the version found before
    // still holds the holder found then (and keeps it alive).
    const uint64_t version = reinterpret_cast<PyDictObject*>(dict)->ma_version_tag;
    FoundHolder& found = foundHolderOf(version);
    if (found.version == version && version != 0)
        return found.holder;
#endif
    PyObject* key = holderKeyObject();
    PyObject* entry = key != nullptr ? PyDict_GetItemWithError(dict, key) : nullptr;
    if (entry == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    Ky3_CPP_PyObject* holder = Ky3PyObject::is_holder(entry) ? reinterpret_cast<Ky3_CPP_PyObject*>(entry) : nullptr;
#if PY_VERSION_HEX < 0x030C0000
    if (holder != nullptr) {
        found.version = version;
        found.holder = holder;
    }
#endif
    return holder;
}

} // namespace

Ky3_CPP_PyObject* Ky3PyObject::holder_of(PyObject* object)
{
    PyObject* dict = nullptr;
    return findHolder(object, dict);
}

bool Ky3PyObject::holds_holder_alone(PyObject* object)
{
    PyObject* dict = nullptr;
    return findHolder(object, dict) != nullptr && PyDict_GET_SIZE(dict) == 1;
}

bool Ky3PyObject::store_holder(PyObject* object, PyObject* holder)
{
    PyObject* key = holderKeyObject();
    if (object == nullptr || key == nullptr || Py_TYPE(object)->tp_dictoffset == 0 || PyType_Check(object))
        return false;
    PyObject* dict = PyObject_GenericGetDict(object, nullptr);
    if (dict == nullptr) {
        PyErr_Clear();
        return false;
    }
    const bool stored = PyDict_Check(dict) && PyDict_SetItem(dict, key, holder) == 0;
    Py_DECREF(dict);
    if (!stored)
        PyErr_Clear();
    return stored;
}
