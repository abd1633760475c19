// The script class "Ky3WorldObject": wrappers of the play world objects that
// panels create (Ky3PurePlayWorldObject), handed out by the objects
// themselves (create_handle_instance) and emptied when they die. A wrapper
// points at the Ky3PureWorldObject part of its object and never keeps it
// alive; a script call of the class makes a dead wrapper.
//
// The class places, links, shows, flags and animates its object: position,
// angles (degrees for scripts, radians in the engine) and scale, with local
// counterparts for what the object draws; every change but a new name
// refreshes the object's panel. The methods that choose and tune what the
// object draws (Ky3PyWorldObjectLook.h) join the same method table.
#pragma once

#include <string>

#include "Ky3PyAbstractClass.h"

class Ky3PureWorldObject;

class Ky3PyWorldObjectClass : public Ky3PyClassTail<Ky3PyWorldObjectClass> {
public:
    Ky3PyWorldObjectClass();
    // From the world object a holder points at back to its supervisor.
    Ky3PyHandlerSupervisor* find_handle_supervisor(Ky3_CPP_PyObject* holder) override;
    // The field lines of __str__ (and the surface lines of an object with a
    // representation of its own).
    std::string describe(const void* object) const override;
    // "<Ky3WorldObject: name>", or "<Ky3WorldObject>" for a dead wrapper.
    std::string represent(PyObject* instance) const override;

    // The world object an instance wraps, or null.
    Ky3PureWorldObject* native(PyObject* instance) const;
    // The world object of the arguments (instance) alone ("O:"), or null.
    Ky3PureWorldObject* alone(PyObject* args) const;
};
