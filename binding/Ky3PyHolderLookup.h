// The binding's own quick way to an instance's holder (Ky3PyObject::holder_of
// is the interface; the binding's files use this one directly, so that the
// common case is inlined where a script call unwraps its instance).
//
// The holders found last are kept by the version of the instance dictionary
// they were found in: every change of any dictionary gives it a version that
// no dictionary ever had, so a dictionary of the version found before still
// holds the holder found then and keeps it alive; any change (the entry
// deleted, replaced or swapped, the dictionary cleared) misses and looks
// again. The version is deprecated from CPython 3.12 on, where every use
// looks the dictionary up. Read and written with the interpreter lock held,
// as everything in the binding.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>

#include "Ky3PyObject.h"

namespace ky3_holder_lookup {

#if PY_VERSION_HEX < 0x030C0000
struct FoundHolder {
    uint64_t version = 0;
    Ky3_CPP_PyObject* holder = nullptr;
};
constexpr int foundBits = 13;
inline FoundHolder found[1 << foundBits];

// The entry of a version: versions follow one another in steps of whatever
// other dictionaries changed in between, so they are spread by Fibonacci
// hashing rather than taken by their low bits.
inline FoundHolder& entryOf(uint64_t version)
{
    return found[(version * 0x9E3779B97F4A7C15ull) >> (64 - foundBits)];
}
#endif

// The holder entry of an instance dictionary, looked up (and kept in the
// entry of version); null when the dictionary has none.
Ky3_CPP_PyObject* lookUp(PyObject* dict, uint64_t version);

// The holder in object's instance dictionary (as Ky3PyObject::holder_of),
// and the dictionary itself in dict when object has one.
inline Ky3_CPP_PyObject* find(PyObject* object, PyObject*& dict)
{
    dict = nullptr;
    // A class object's dictionary is the class's own, never an instance's.
    if (object == nullptr || Py_TYPE(object)->tp_dictoffset == 0 || PyType_Check(object))
        return nullptr;
    // The object keeps its dictionary, and the dictionary the holder.
    PyObject** dictionary = _PyObject_GetDictPtr(object);
    PyObject* instanceDict = dictionary != nullptr ? *dictionary : nullptr;
    if (instanceDict == nullptr || !PyDict_Check(instanceDict))
        return nullptr;
    dict = instanceDict;
#if PY_VERSION_HEX < 0x030C0000
    const uint64_t version = reinterpret_cast<PyDictObject*>(instanceDict)->ma_version_tag;
    const FoundHolder& entry = entryOf(version);
    if (entry.version == version && version != 0)
        return entry.holder;
    return lookUp(instanceDict, version);
#else
    return lookUp(instanceDict, 0);
#endif
}

// Whether object's instance dictionary holds its holder and nothing else,
// so that no other name can be found in it.
inline bool holdsHolderAlone(PyObject* object)
{
    PyObject* dict = nullptr;
    return find(object, dict) != nullptr && PyDict_GET_SIZE(dict) == 1;
}

} // namespace ky3_holder_lookup
