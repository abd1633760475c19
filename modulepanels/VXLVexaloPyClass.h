// The script class "Vexalo": what a module's handlers reach of the program as
// a whole through the global `vexalo`: the mixer's values behind keywords, a
// layer's pixel filters, MIDI and DMX output and DMX values, the sound
// analysis bands, the filter catalogue and two colour conversions. The class
// keeps no state per instance. Every method runs on the render thread inside
// a module handler; a call whose instance is no "Vexalo", or whose arguments
// are of the wrong kinds or count, answers None and changes nothing.
#pragma once

#include <cstdint>

#include "Ky3PyAbstractClass.h"

class VXLVexaloPyClass : public Ky3PyClassTail<VXLVexaloPyClass, Ky3PyValueClass<int32_t>> {
public:
    VXLVexaloPyClass();
    std::string represent(PyObject*) const override { return "<Vexalo>"; }

    // Hue, saturation and brightness (the hue a fraction of a turn, all 0..1)
    // to red, green and blue, and back; single precision.
    static void hsbToRgb(const float hsb[3], float rgb[3]);
    static void rgbToHsb(const float rgb[3], float hsb[3]);
};
