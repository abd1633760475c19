#include "Ky3PlayerFilterServices.h"

#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3PurePixelFilterList.h"

void Ky3PlayerFilterServices::install()
{
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    services.pixelFilterListInitAll = [] { Ky3PurePixelFilterList::initAll(); };
    services.pixelFilterListCleanupAll = [] { Ky3PurePixelFilterList::cleanupAll(); };
    services.universalFilterManagerInit = [] { Ky3PlayerUniversalFilterManager::init(); };
    services.universalFilterManagerCleanup = [] { Ky3PlayerUniversalFilterManager::cleanup(); };
}
