#pragma once

// Typed access to a script dictionary (a borrowed reference). The caller holds
// the interpreter lock.

#include "PexaUniString.h"

typedef struct _object PyObject;

class Ky3PurePythonDict {
public:
    explicit Ky3PurePythonDict(PyObject *dict) : dict(dict) {}

    // 0 / 0.0 / empty when the key is missing or holds another kind of
    // value; getInt takes the whole part of a float, getString also reads
    // bytes.
    long getInt(const char *key);
    double getDouble(const char *key);
    PexaUniString getString(const char *key);

    // Stores object; with release, gives up the caller's reference.
    void setObject(const char *key, PyObject *object, bool release);
    void setInt(const char *key, long value);
    void setDouble(const char *key, double value);
    void setString(const char *key, const PexaUniString &text);
    // Stores a new list of count slots (None) for the caller to fill; returns
    // it (borrowed) or null.
    PyObject *addList(const char *key, int count);

    PyObject *dict;
};
