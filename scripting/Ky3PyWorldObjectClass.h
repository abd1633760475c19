// The script class "Ky3WorldObject": wrappers of the play world objects that
// panels create (Ky3PurePlayWorldObject), handed out by the objects
// themselves (create_handle_instance) and emptied when they die. A wrapper
// points at the Ky3PureWorldObject part of its object. So far only the common
// methods and no attributes; a script call of the class makes a dead wrapper.
#pragma once

#include "Ky3PyAbstractClass.h"

class Ky3PureWorldObject;

class Ky3PyWorldObjectClass : public Ky3PyAbstractClass {
public:
    Ky3PyWorldObjectClass();
    ~Ky3PyWorldObjectClass() override;
    void register_class(Ky3PyInit* registry) override;
    // From the world object a holder points at back to its supervisor.
    Ky3PyHandlerSupervisor* find_handle_supervisor(Ky3_CPP_PyObject* holder) override;

    // The world object an instance wraps, or null.
    Ky3PureWorldObject* native(PyObject* instance) const;

    static Ky3PyAbstractClass* create();
    static Ky3PyWorldObjectClass* thisClass;
};
