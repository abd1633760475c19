// Small helpers the script classes' methods share.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A number as the script classes print it: "%g" in the "C" locale.
std::string ky3_py_number(double value);
// Whether a script attribute name is a str equal to text.
bool ky3_py_name_is(PyObject* name, const char* text);
// The UTF-8 text of a str, or the bytes of a bytes object read as 8-bit
// text; false for anything else (no error left set).
bool ky3_py_text(PyObject* object, std::string& text);
// An integer argument as the interpreter reads it: an integer of any size
// keeps its low 64 bits (two's complement), a float its whole part; anything
// else (or a float beyond the range) reads as -1. No error is left set.
long long ky3_py_integer(PyObject* object);
// Whether no value of a is less or greater than the same value of b (the
// equality of the value classes' __eq__; a NaN equals everything).
bool ky3_py_same_values(const float* a, const float* b, int count);

// Flag sets that scripts read and write as dictionaries of keywords.
using Ky3PyFlagChanges = std::vector<std::pair<uint32_t, bool>>;
// The changes a dictionary asks for, read whole before any native object is
// touched (the conversions may run script code): for every key that is text
// (str or bytes) and whose value reads as an integer, the bit bitOf gives
// its keyword and whether the value is not 0. Other entries are skipped; no
// error is left set.
Ky3PyFlagChanges ky3_py_flag_changes(PyObject* dict, unsigned long (*bitOf)(const std::string&));
// flags with the changes applied in order.
uint32_t ky3_py_apply_flag_changes(uint32_t flags, const Ky3PyFlagChanges& changes);
// A new dictionary of every bit 0 to 29 that has a keyword (wordOf gives a
// non-empty one): keyword -> 1 when the bit is set in flags, else 0.
PyObject* ky3_py_flag_dictionary(uint32_t flags, std::string (*wordOf)(unsigned long));

// A new list of a new wrapper of each supervised object, in order (items is
// a copy the caller made first: making wrappers runs script code, which may
// change the native lists). Null only when the list cannot be made.
template <class Supervised>
PyObject* ky3_py_wrapper_list(const std::vector<Supervised*>& items)
{
    PyObject* list = PyList_New(0);
    for (Supervised* item : items) {
        PyObject* wrapper = item->create_handle_instance();
        if (list != nullptr && wrapper != nullptr)
            PyList_Append(list, wrapper);
        Py_XDECREF(wrapper);
    }
    return list;
}
