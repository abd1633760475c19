// Pieces of the transformer tests: a source representation whose size,
// surfaces, blending and colours the test sets, and script parameters given
// as a Python expression.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include "Ky3PurePythonRuntime.h"
#include "Ky3PureWorldObjectRepresentation.h"
#include "Ky3PureWorldObjectTransformer.h"
#include "PexaCanvas.h"

// A representation with a given size, surfaces, blending and colours.
class SurfaceSource : public Ky3PureWorldObjectRepresentation {
public:
    // The base is built with the ky3_RepresentationCanvas kind, so a transformer under test sees a
    // source that supplies a canvas.
    SurfaceSource() : Ky3PureWorldObjectRepresentation(ky3_RepresentationCanvas) {}
    float getWidth() override { return width; }
    float getHeight() override { return height; }
    // A filtered request gets lowSurface, which is null until a test sets it, even when surface is
    // set.
    PexaCanvas* getRenderSurface(bool filtered) override { return filtered ? lowSurface : surface; }
    pxt_BlendFunc getSurfaceBlendFuncSrc() override { return blend[0]; }
    pxt_BlendFunc getSurfaceBlendFuncDest() override { return blend[1]; }
    pxt_BlendFunc getSurfaceBlendFuncSrcAlpha() override { return blend[2]; }
    pxt_BlendFunc getSurfaceBlendFuncDestAlpha() override { return blend[3]; }
    pxt_BlendEquation getSurfaceBlendEquation() override { return equation; }
    // Writes four floats through the caller's pointer and returns how many it wrote, so the buffer
    // needs room for four.
    int getSurfaceColorModulate(float* rgba) override
    {
        for (int i = 0; i < 4; ++i)
            rgba[i] = modulate[i];
        return 4;
    }
    // Copies three of the four stored values; additive[3] (0.9) stays behind, so it must not turn
    // up in a result.
    int getSurfaceColorAdditive(float* rgb) override
    {
        for (int i = 0; i < 3; ++i)
            rgb[i] = additive[i];
        return 3;
    }

    float width = 300.0f;
    float height = 200.0f;
    PexaCanvas* surface = nullptr;
    PexaCanvas* lowSurface = nullptr;
    // Order: source, destination, source alpha, destination alpha.
    pxt_BlendFunc blend[4] = {pxt_One, pxt_Zero, pxt_Zero, pxt_Zero};
    pxt_BlendEquation equation = pxt_BlendEquation(2);
    float modulate[4] = {1.0f, 0.5f, 0.25f, 0.75f};
    float additive[4] = {0.1f, 0.2f, 0.3f, 0.9f};
};

// The value of a Python expression (a new reference).
inline PyObject* evaluate(const char* expression)
{
    // A fresh dictionary serves as globals and locals. The builtins are put in so that names such
    // as float resolve.
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* value = PyRun_String(expression, Py_eval_input, globals, globals);
    Py_DECREF(globals);
    // An expression that raises gives null and leaves the Python error set; the caller must cope
    // with both.
    EXPECT_NE(value, nullptr) << expression;
    return value;
}

inline void setParameters(Ky3PureWorldObjectTransformer& t, const char* expression)
{
    // Declared first so that it is released last, after the reference to value is dropped.
    Ky3PurePythonLock lock;
    PyObject* value = evaluate(expression);
    t.setPyParameters(value, nullptr);
    EXPECT_EQ(PyErr_Occurred(), nullptr) << expression;
    // Clearing keeps a failed expression from disturbing later Python calls.
    PyErr_Clear();
    Py_XDECREF(value);
}
