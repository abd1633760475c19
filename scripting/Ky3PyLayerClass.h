// The script class "Ky3Layer": wrappers of the play layers that panels make
// for scripts (Ky3PurePlayLayer), handed out by the layers themselves and
// emptied when a layer dies. A wrapper points at the layer's supervisor part
// and never keeps it alive; a script call of the class makes a dead wrapper.
//
// Almost every method reads or writes one setting of the layer's engine
// layer (flags, projection, clipping, viewport, fog, ambient light, depth
// test, fill-mode override, drawing order) and then marks the layer's panel
// for a redraw.
#pragma once

#include <string>

#include "Ky3PyAbstractClass.h"

class Ky3PurePlayLayer;

class Ky3PyLayerClass : public Ky3PyClassTail<Ky3PyLayerClass> {
public:
    Ky3PyLayerClass();
    // "):\n\tname = NAME\n".
    std::string describe(const void* object) const override;
    // "<Ky3Layer: NAME>", or "<Ky3Layer>" for a dead wrapper.
    std::string represent(PyObject* instance) const override;

    // The play layer an instance (of this class or a script subclass) wraps,
    // when it still has its engine layer; else null.
    Ky3PurePlayLayer* native(PyObject* instance) const;
};
