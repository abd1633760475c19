// The registry of the binding classes: one map from script class name to
// binding class, which owns every class in it.
//
// The player host makes the one registry at launch, right after it started
// the interpreter:
//     pythonClasses = new Ky3PyInit(Ky3PyScriptClasses::registrationOrder());
// which makes the classes of the module "orbisel" in their registration order
// (the order lives in scripting/Ky3PyScriptClasses.cpp, where every script
// class adds itself); the application front end adds its own classes later
// with addClass. The host deletes the registry only after it finalised the
// interpreter: holders that die during finalisation still call their class.
//
// Lower folders (document, media) reach a class they must instantiate, hand
// out or unwrap through findClass by its script name, never by including
// scripting/.
#pragma once

#include <map>
#include <string>
#include <vector>

class Ky3PyAbstractClass;

// Makes one binding class (new; the registry takes it).
using Ky3PyClassFactory = Ky3PyAbstractClass* (*)();

class Ky3PyInit {
public:
    // For each factory in order: makes the class, lets it register (make its
    // script class) and stores it under its name. Takes the interpreter lock
    // itself. Without a running interpreter the classes are stored but make
    // no script class (their instances and wrappers are then None). The first
    // registry made becomes the current one.
    explicit Ky3PyInit(const std::vector<Ky3PyClassFactory>& classes);
    // Deletes every class of the map (also those added by others); the
    // interpreter objects are not touched.
    ~Ky3PyInit();
    Ky3PyInit(const Ky3PyInit&) = delete;
    Ky3PyInit& operator=(const Ky3PyInit&) = delete;

    // Takes bindingClass, registers it and stores it under its name; a class
    // whose name is already taken is deleted unregistered (false).
    bool addClass(Ky3PyAbstractClass* bindingClass);
    // The class of that script name, or null.
    Ky3PyAbstractClass* find(const std::string& name) const;

    // The current registry (the one the host made), or null.
    static Ky3PyInit* current();
    // find() in the current registry; null without one.
    static Ky3PyAbstractClass* findClass(const std::string& name);

    std::map<std::string, Ky3PyAbstractClass*> classes;
};
