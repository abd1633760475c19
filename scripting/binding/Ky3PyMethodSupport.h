// Small helpers the script classes' methods share.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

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
