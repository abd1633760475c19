// Shared pieces of the module benchmarks: the module runtime with none of
// the user's modules, and an empty main document launched on a director of
// the benchmark's own.
#pragma once

#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "PexaMemStream.h"
#include "VXLModule.h"
#include "VXLModuleManager.h"

namespace modulebench {

// The module runtime started, without the modules it loaded from the user's
// and the bundle's module folders (their files are left as they are): a
// benchmark measures only the modules it makes, whatever a run of the
// program left in the data folder.
inline void initWithoutStoredModules()
{
    VXLModuleManager::init();
    VXLModuleManager::lock();
    for (VXLModule* module : VXLModuleManager::modules)
        delete module;
    VXLModuleManager::modules.clear();
    VXLModuleManager::modulesByName.clear();
    VXLModuleManager::unlock();
}

inline void launchEmptyMain(Ky3PurePlayDocDirector& director)
{
    Ky3PureDocument stored;
    PexaMemStream bytes;
    stored.write_class(bytes);
    bytes.setposition(0, 0);
    director.launch_document("Main", "", &bytes);
}

}  // namespace modulebench
