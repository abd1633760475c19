// What the player tools need of the module runtime, declared here and
// implemented by it: the script defaults of a module (stored in its
// preferences), and the module controls that virtual content references
// name. The module runtime installs its directory at start; until then no
// module is found, references stay text and "CTRL" blobs read as nothing.
#pragma once

#include <plist/plist.h>

#include <memory>
#include <string>

#include "PexaUniString.h"

class PexaMemStream;

// One module.
class Ky3ScriptModule {
public:
    virtual ~Ky3ScriptModule() = default;

    // The module's preferences dictionary, which the module owns; the entry
    // "SCRIPT_DEFAULTS" holds its script defaults.
    virtual plist_t preferences() = 0;
    // Marks the preferences changed, so that the module runtime saves them.
    virtual void preferencesChanged() = 0;

    // The control descriptions, in the module's order: name and group name
    // (empty for a control outside any group).
    virtual int controlCount() = 0;
    virtual PexaUniString controlName(int control) = 0;
    virtual PexaUniString controlGroup(int control) = 0;

    // The running instances, in the module's order: the instance's unique
    // id (which content references name it by), and whether a module panel
    // view shows the instance.
    virtual int instanceCount() = 0;
    virtual double instanceUniqueId(int instance) = 0;
    virtual bool instanceHasPanelView(int instance) = 0;
    // The panel view of the instance finds its view of the control and lets
    // it write its content into stream; false when the panel view has no
    // view for that control.
    virtual bool exportControlContent(int instance, int control, PexaMemStream& stream) = 0;
};

// The module manager.
class Ky3ScriptModuleDirectory {
public:
    virtual ~Ky3ScriptModuleDirectory() = default;

    // The global module lock (retried on the main thread, blocking
    // elsewhere), and its release.
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // The module of that name, or null; under the lock.
    virtual Ky3ScriptModule* findByName(const PexaUniString& name) = 0;
    // Takes the stream over and keeps it until a control imports it; the id
    // it is kept under (counting up from 1 over the process).
    virtual int storeTemporaryData(std::unique_ptr<PexaMemStream> stream) = 0;
    // A copy of the bytes kept under id that no control took yet, left
    // kept; false when there are none.
    virtual bool copyTemporaryData(int id, std::string& bytes) = 0;

    // The directory the module runtime installed, or null.
    static Ky3ScriptModuleDirectory* installed();
    // Installs directory (null removes it); only while no script runs.
    static void install(Ky3ScriptModuleDirectory* directory);
};
