// The drawing functions of the script class "Module": each finds a drawing
// area of the running instance's panel by its control name, builds one
// drawing command from its arguments and queues it on the area; none draws
// itself. All answer None, serializeContent excepted (the control's
// reference text). A call with the wrong number of arguments, or with one
// of the wrong kind (a control name, caption or text that is no str or
// bytes, a number the interpreter cannot read as a float, a frame index or
// layer number that is no integer) raises a TypeError naming the function
// and its arguments, as the interpreter's own functions do, and queues
// nothing; the reference of deserializeContent may be anything (one that is
// no text does nothing). An instance that is no "Module", a name of no
// control or a control that is no drawing area (serializeContent excepted)
// queue nothing and raise nothing. A text argument that cannot be converted
// for want of memory raises MemoryError and queues nothing.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PyAbstractClass.h"

namespace VXLModuleDrawFunctions {

// Row n of the drawing functions (0 "enterEraseMode" .. 24
// "sendContentToLayer").
template <int Row>
PyObject* call(PyObject* self, PyObject* args);

// Tests: while a trap is set, each text argument about to be converted fails
// as on running out of memory when the trap answers true.
void setAllocationTrap(bool (*trap)());

}  // namespace VXLModuleDrawFunctions

// The rows of the method table, in their order.
#define VXL_MODULE_DRAWING_ROWS                                                                                        \
    KY3_PY_METHOD_ROW("enterEraseMode", &VXLModuleDrawFunctions::call<0>),                                             \
        KY3_PY_METHOD_ROW("exitEraseMode", &VXLModuleDrawFunctions::call<1>),                                          \
        KY3_PY_METHOD_ROW("frameRect", &VXLModuleDrawFunctions::call<2>),                                              \
        KY3_PY_METHOD_ROW("paintRect", &VXLModuleDrawFunctions::call<3>),                                              \
        KY3_PY_METHOD_ROW("frameOval", &VXLModuleDrawFunctions::call<4>),                                              \
        KY3_PY_METHOD_ROW("paintOval", &VXLModuleDrawFunctions::call<5>),                                              \
        KY3_PY_METHOD_ROW("frameArc", &VXLModuleDrawFunctions::call<6>),                                               \
        KY3_PY_METHOD_ROW("paintArc", &VXLModuleDrawFunctions::call<7>),                                               \
        KY3_PY_METHOD_ROW("drawLine", &VXLModuleDrawFunctions::call<8>),                                               \
        KY3_PY_METHOD_ROW("drawCurve", &VXLModuleDrawFunctions::call<9>),                                              \
        KY3_PY_METHOD_ROW("drawString", &VXLModuleDrawFunctions::call<10>),                                            \
        KY3_PY_METHOD_ROW("clearDrawings", &VXLModuleDrawFunctions::call<11>),                                         \
        KY3_PY_METHOD_ROW("finishDrawings", &VXLModuleDrawFunctions::call<12>),                                        \
        KY3_PY_METHOD_ROW("setDrawingsLayer", &VXLModuleDrawFunctions::call<13>),                                      \
        KY3_PY_METHOD_ROW("serializeContent", &VXLModuleDrawFunctions::call<14>),                                      \
        KY3_PY_METHOD_ROW("deserializeContent", &VXLModuleDrawFunctions::call<15>),                                    \
        KY3_PY_METHOD_ROW("addContentToFrameStack", &VXLModuleDrawFunctions::call<16>),                                \
        KY3_PY_METHOD_ROW("removeFrame", &VXLModuleDrawFunctions::call<17>),                                           \
        KY3_PY_METHOD_ROW("removeAllFrames", &VXLModuleDrawFunctions::call<18>),                                       \
        KY3_PY_METHOD_ROW("sendFrameToLayer", &VXLModuleDrawFunctions::call<19>),                                      \
        KY3_PY_METHOD_ROW("bezierLineTo", &VXLModuleDrawFunctions::call<20>),                                          \
        KY3_PY_METHOD_ROW("bezierMoveTo", &VXLModuleDrawFunctions::call<21>),                                          \
        KY3_PY_METHOD_ROW("bezierDraw", &VXLModuleDrawFunctions::call<22>),                                            \
        KY3_PY_METHOD_ROW("bezierNew", &VXLModuleDrawFunctions::call<23>),                                             \
        KY3_PY_METHOD_ROW("sendContentToLayer", &VXLModuleDrawFunctions::call<24>)
