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
// Whether no value of a is less or greater than the same value of b (the
// equality of the value classes' __eq__; a NaN equals everything).
bool ky3_py_same_values(const float* a, const float* b, int count);
