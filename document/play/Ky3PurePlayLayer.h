// A play layer: an engine layer of an output panel, created for a script, with the initial
// settings of a 2D or a 3D layer. Scripts see it as a "Ky3Layer": its supervisor base hands out
// wrappers of the play layer itself (none until that script class is registered) and empties
// them when the layer dies.
#pragma once

#include "Ky3PlayerPanel.h"
#include "Ky3PyHandlerSupervisor.h"
#include "PexaUniString.h"

class PexaLayer;

class Ky3PurePlayLayer : public Ky3PyHandlerSupervisor
{
public:
    // Made only by the panel's createLayer, which then appends it to the panel's layers.
    Ky3PurePlayLayer(Ky3PlayerPanel* panel, const PexaUniString& name, ky3_LayerInitType init);
    // Deletes the engine layer (which leaves the world) and refreshes the panel.
    virtual ~Ky3PurePlayLayer();

    Ky3PurePlayLayer(const Ky3PurePlayLayer&) = delete;
    Ky3PurePlayLayer& operator=(const Ky3PurePlayLayer&) = delete;

    PexaLayer* layer = nullptr;  // owned
    Ky3PlayerPanel* panel = nullptr;

    // The script class of play layers.
    static const char* const scriptClassName;
};
