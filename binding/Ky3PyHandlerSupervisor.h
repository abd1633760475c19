// Base of every native object that native code owns and scripts may hold
// wrappers of (panels, play layers, world objects, runtime media and
// media-set extensions, movie recorders). It knows the holders of all its
// wrappers and empties them when it dies, so a script that kept a wrapper
// finds a dead one (every method answers None) instead of a freed object.
//
// A supervisor is bound to a supervised binding class, which lower folders
// find by script name (Ky3PyInit::findClass("Ky3Layer")). Its wrappers point
// at objectToHandOut, or at the supervisor itself while that is null; a class
// whose supervisors hand out another object overrides
// Ky3PyAbstractClass::find_handle_supervisor to get back from that object to
// its supervisor.
//
// Everything here runs with the interpreter lock held, the destructor too.
#pragma once

#include <compare>
#include <set>

struct _object;
typedef struct _object PyObject;
struct Ky3_CPP_PyObject;
class Ky3PyAbstractClass;

// One holder in a supervisor's set, ordered by address; no reference is held.
struct Ky3StoreCPPPyObject {
    Ky3_CPP_PyObject* holder = nullptr;
    auto operator<=>(const Ky3StoreCPPPyObject&) const = default;
};

class Ky3PyHandlerSupervisor {
public:
    explicit Ky3PyHandlerSupervisor(Ky3PyAbstractClass* bindingClass);
    // Empties every holder of the set: its wrappers become dead.
    virtual ~Ky3PyHandlerSupervisor();
    Ky3PyHandlerSupervisor(const Ky3PyHandlerSupervisor&) = delete;
    Ky3PyHandlerSupervisor& operator=(const Ky3PyHandlerSupervisor&) = delete;

    // Adds or removes a holder (an absent one is ignored).
    virtual void register_python_instance(Ky3_CPP_PyObject* holder);
    virtual void unregister_python_instance(Ky3_CPP_PyObject* holder);

    // A new wrapper of this supervisor's object (a new reference the caller
    // owns): a new script instance on every call, its holder pointing at the
    // object and registered here. None when the binding class is missing, has
    // no script class or is not supervised (an unsupervised class would never
    // unregister its holders), or when the instance could not be made.
    PyObject* create_handle_instance();
    // Empties every holder of the set now and forgets them: the wrappers
    // become dead before the supervisor itself goes.
    void empty_all_instances();
    // Sets a holder's native pointer to null (null holders are ignored).
    static void set_instance_empty(Ky3_CPP_PyObject* holder);

    // The number of live wrappers.
    std::size_t wrapperCount() const { return wrappers.size(); }

    Ky3PyAbstractClass* bindingClass;
    void* objectToHandOut = nullptr;

private:
    std::set<Ky3StoreCPPPyObject> wrappers;
};
