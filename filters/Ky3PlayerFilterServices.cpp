#include "Ky3PlayerFilterServices.h"

#include "Ky3PlayerServiceHooks.h"
#include "Ky3PurePixelFilterList.h"

void Ky3PlayerFilterServices::install()
{
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    services.pixelFilterListInitAll = [] { Ky3PurePixelFilterList::initAll(); };
    services.pixelFilterListCleanupAll = [] { Ky3PurePixelFilterList::cleanupAll(); };
}
