// Helpers of the player tools' walks over script values (conversions, deep
// copies, deltas): owned references, and the path of containers a walk is
// inside, which refuses nesting too deep and containers holding themselves.
// Used with the interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Ky3PlayerTools.h"

struct Ky3PyDecRef {
    void operator()(PyObject* object) const { Py_XDECREF(object); }
};
// Owns one reference.
using Ky3PyRef = std::unique_ptr<PyObject, Ky3PyDecRef>;

class Ky3ScriptValuePath {
public:
    // outer: how many containers the walk's value lies in already, which
    // count towards maxValueDepth (a value walked as the part of a larger
    // one that it will be converted in).
    explicit Ky3ScriptValuePath(int outer = 0) : outer(static_cast<std::size_t>(std::max(outer, 0))) {}

    // Enters container; false (and nothing entered) when the walk is already
    // inside it or already maxValueDepth containers deep.
    bool enter(PyObject* container)
    {
        if (outer + path.size() >= static_cast<std::size_t>(Ky3PlayerTools::maxValueDepth) || inside(container))
            return false;
        path.push_back(container);
        return true;
    }
    void leave() { path.pop_back(); }
    // Whether the walk is inside container.
    bool inside(PyObject* container) const { return std::find(path.begin(), path.end(), container) != path.end(); }

private:
    std::size_t outer;
    std::vector<PyObject*> path;
};

// Inside one container of a walk for its lifetime, when it could enter.
class Ky3ScriptValueInside {
public:
    Ky3ScriptValueInside(Ky3ScriptValuePath& path, PyObject* container) : path(path), entered(path.enter(container)) {}
    ~Ky3ScriptValueInside()
    {
        if (entered)
            path.leave();
    }
    Ky3ScriptValueInside(const Ky3ScriptValueInside&) = delete;
    Ky3ScriptValueInside& operator=(const Ky3ScriptValueInside&) = delete;
    explicit operator bool() const { return entered; }

private:
    Ky3ScriptValuePath& path;
    bool entered;
};

// A new exact str of a str's characters up to its first U+0000.
PyObject* ky3CopyText(PyObject* text);
// A new exact bytes of a bytes object's bytes up to its first zero byte.
PyObject* ky3CopyBytes(PyObject* bytes);
// A new exact int of an int's value (a bool gives 0 or 1); runs no script code.
PyObject* ky3CopyInt(PyObject* number);
// The copies of deepCopy, with the walk's path: containers allowed or not,
// overrides (a dict or null) and the place of a found override.
PyObject* ky3DeepCopy(PyObject* value, bool containers, PyObject* overrides, PyObject** place,
                      Ky3ScriptValuePath& path);
