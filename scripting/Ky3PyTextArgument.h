// The text argument of the script classes' methods: one name or path after
// the instance, given either as a str or as bytes (8-bit text).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "PexaUniString.h"

// A str after the instance is taken unit by unit (pyToUniString) without
// looking at further arguments; otherwise the arguments must parse with
// format, an "Oy:<class>" form (the instance and bytes without zero bytes),
// and the bytes are read as 8-bit text (convertToUniString). Returns the
// instance (borrowed), or null, leaving no error set, when neither form fits.
PyObject* ky3_py_text_argument(PyObject* args, const char* format, PexaUniString& text);
