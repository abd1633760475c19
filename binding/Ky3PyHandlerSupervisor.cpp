/*
 * Keeps the set of holders that point at a native object and nulls their pointers when the
 * supervisor is destroyed. create_handle_instance has the binding class make an instance, points
 * its holder at the native object and registers it. Registered holders must still exist when the
 * set is emptied, because each one is written to.
 */
#include "Ky3PyHandlerSupervisor.h"

#include "Ky3PyAbstractClass.h"

#include <cstdio>

Ky3PyHandlerSupervisor::Ky3PyHandlerSupervisor(Ky3PyAbstractClass* boundClass)
    : bindingClass(boundClass)
{
}

Ky3PyHandlerSupervisor::~Ky3PyHandlerSupervisor()
{
    empty_all_instances();
}

void Ky3PyHandlerSupervisor::empty_all_instances()
{
    for (const Ky3StoreCPPPyObject& stored : wrappers)
        set_instance_empty(stored.holder);
    wrappers.clear();
}

void Ky3PyHandlerSupervisor::register_python_instance(Ky3_CPP_PyObject* holder)
{
    if (holder != nullptr)
        wrappers.insert(Ky3StoreCPPPyObject{holder});
}

void Ky3PyHandlerSupervisor::unregister_python_instance(Ky3_CPP_PyObject* holder)
{
    wrappers.erase(Ky3StoreCPPPyObject{holder});
}

PyObject* Ky3PyHandlerSupervisor::create_handle_instance()
{
    if (bindingClass == nullptr || !bindingClass->supervised) {
        std::fprintf(stderr, "orbisel: %s is no supervised class; no wrapper is handed out\n",
                     bindingClass != nullptr ? bindingClass->name.c_str() : "a missing class");
        return Py_NewRef(Py_None);
    }
    PyObject* instance = bindingClass->newInstance();
    // When newInstance failed it returned None, which has no holder, so None is passed on to the
    // caller.
    Ky3_CPP_PyObject* holder = bindingClass->py2pycpp_object(instance);
    if (holder == nullptr)
        return instance;
    // A supervised class makes no native object of its own (create_object is
    // null), so nothing is lost by pointing the holder elsewhere.
    holder->cppObject = objectToHandOut != nullptr ? objectToHandOut : static_cast<void*>(this);
    // Registration happens here because __init__ registers only a holder that already has an
    // object.
    register_python_instance(holder);
    return instance;
}

void Ky3PyHandlerSupervisor::set_instance_empty(Ky3_CPP_PyObject* holder)
{
    if (holder != nullptr)
        holder->cppObject = nullptr;
}
