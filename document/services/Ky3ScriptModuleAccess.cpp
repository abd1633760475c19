/*
 * Keeps the installed module directory in an atomic pointer; it is not owned, so replacing it
 * deletes nothing.
 */
#include "Ky3ScriptModuleAccess.h"

#include <atomic>

namespace {

std::atomic<Ky3ScriptModuleDirectory*> installedDirectory{nullptr};

}  // namespace

Ky3ScriptModuleDirectory* Ky3ScriptModuleDirectory::installed()
{
    return installedDirectory.load();
}

void Ky3ScriptModuleDirectory::install(Ky3ScriptModuleDirectory* directory)
{
    installedDirectory.store(directory);
}
