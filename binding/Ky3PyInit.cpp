/*
 * Owns the binding classes in a map keyed by script name and makes their script classes. The
 * constructor passes each factory's result to addClass, which stores the class first and then
 * registers it with the interpreter lock held. The static lookups go to the first registry made,
 * until that one is destroyed.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PyInit.h"

#include "Ky3PyAbstractClass.h"

#include <cstdio>
#include <exception>
#include <memory>

namespace {

Ky3PyInit* currentRegistry = nullptr;

// Holds the interpreter lock while the interpreter runs.
class InterpreterLock {
public:
    // The running flag is sampled once, so the destructor releases exactly when the constructor
    // acquired, even if the interpreter's state changed in between.
    InterpreterLock()
        : running(Py_IsInitialized() != 0)
    {
        if (running)
            state = PyGILState_Ensure();
    }
    ~InterpreterLock()
    {
        if (running)
            PyGILState_Release(state);
    }
    InterpreterLock(const InterpreterLock&) = delete;
    InterpreterLock& operator=(const InterpreterLock&) = delete;
    const bool running;

private:
    PyGILState_STATE state{};
};

} // namespace

Ky3PyInit::Ky3PyInit(const std::vector<Ky3PyClassFactory>& factories)
{
    if (currentRegistry == nullptr)
        currentRegistry = this;
    for (Ky3PyClassFactory factory : factories) {
        try {
            addClass(factory());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "orbisel: a script class could not be made: %s\n", error.what());
        }
    }
}

Ky3PyInit::~Ky3PyInit()
{
    for (auto& entry : classes)
        delete entry.second;
    classes.clear();
    if (currentRegistry == this)
        currentRegistry = nullptr;
}

bool Ky3PyInit::addClass(Ky3PyAbstractClass* bindingClass)
{
    if (bindingClass == nullptr)
        return false;
    // Frees the class on the duplicate return below, after its name has been printed.
    std::unique_ptr<Ky3PyAbstractClass> owned(bindingClass);
    if (classes.count(bindingClass->name) != 0) {
        std::fprintf(stderr, "orbisel: the class %s is registered already\n", bindingClass->name.c_str());
        return false;
    }
    classes[bindingClass->name] = owned.release();
    InterpreterLock lock;
    if (!lock.running) {
        std::fprintf(stderr, "orbisel: no interpreter runs; the class %s is not made\n", bindingClass->name.c_str());
        return true;
    }
    try {
        // The class is already in the map here, so it can be found by name while it registers. If
        // registration throws, it stays stored and the result is still true.
        bindingClass->register_class(this);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orbisel: the class %s could not be made: %s\n", bindingClass->name.c_str(), error.what());
    }
    // An error left pending by the registration would otherwise surface in some unrelated later
    // interpreter call.
    PyErr_Clear();
    return true;
}

Ky3PyAbstractClass* Ky3PyInit::find(const std::string& name) const
{
    auto found = classes.find(name);
    return found != classes.end() ? found->second : nullptr;
}

Ky3PyInit* Ky3PyInit::current()
{
    return currentRegistry;
}

Ky3PyAbstractClass* Ky3PyInit::findClass(const std::string& name)
{
    return currentRegistry != nullptr ? currentRegistry->find(name) : nullptr;
}
