// The world object a panel creates for a running document (the panel's
// createWorldObject), and that scripts see as a "Ky3WorldObject": its wrappers
// are handed out by its supervisor base (bound to the script class found by
// that name) and become dead wrappers when it dies.
//
// It refreshes its panel with every panelRefresh, also when it is made and
// before it dies, so the panel redraws without it. The panel's world owns it
// (a top-level element); the panel's releaseWorldObject deletes it, and a
// closing panel deletes the world objects it created. Render thread only,
// with the interpreter lock held (its death empties script wrappers).
#pragma once

#include "Ky3PureWorldObject.h"
#include "Ky3PyHandlerSupervisor.h"

class Ky3PlayerPanel;

class Ky3PurePlayWorldObject : public Ky3PureWorldObject, public Ky3PyHandlerSupervisor {
public:
    // Made only by the panel's createWorldObject, which links it into the
    // panel's world; ends with panelRefresh.
    Ky3PurePlayWorldObject(Ky3PlayerPanel* panel, const PexaUniString& name);
    // Refreshes the panel first; then the supervisor base empties the script
    // wrappers, then the world object's own destruction runs.
    ~Ky3PurePlayWorldObject() override;

    // The world object's refresh, then the panel's.
    void panelRefresh() override;

    // The panel that created it (not owned); cleared when that panel closes.
    Ky3PlayerPanel* panel = nullptr;

    // The script class of world objects; its wrappers point at the
    // Ky3PureWorldObject part of the object.
    static const char* const scriptClassName;
};
