/*
 * Fills the shared service table with small lambdas that forward to the filter chains, the filter
 * catalogue, the filtered canvases and the pbuffer pool, and registers the two functions that
 * create canvases; the work behind an entry is done only when that entry is called.
 */
#include "Ky3PlayerFilterServices.h"

#include "Ky3GLSLFilter.h"
#include "Ky3PBuffer.h"
#include "Ky3PlayerCanvas.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3PurePixelFilterCanvas.h"
#include "Ky3PurePixelFilterList.h"

void Ky3PlayerFilterServices::install()
{
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    services.pixelFilterListInitAll = [] { Ky3PurePixelFilterList::initAll(); };
    services.pixelFilterListCleanupAll = [] { Ky3PurePixelFilterList::cleanupAll(); };
    services.universalFilterManagerInit = [] { Ky3PlayerUniversalFilterManager::init(); };
    services.universalFilterManagerCleanup = [] { Ky3PlayerUniversalFilterManager::cleanup(); };
    services.pixelFilterCanvasInit = [] { Ky3PurePixelFilterCanvas::init(); };
    services.pixelFilterCanvasIdle = [] { Ky3PurePixelFilterCanvas::idle(); };
    services.pixelFilterRenderTickEnded = [] { Ky3PurePixelFilterList::endFilterFrame(); };
    services.pixelFilterCanvasCleanup = [] { Ky3PurePixelFilterCanvas::cleanup(); };
    services.pbufferSpendTime = [] { Ky3PBuffer::spend_time(); };
    services.pbufferCleanup = [] {
        Ky3PBuffer::cleanup();
        Ky3GLSLFilterCatalogue::releaseContext(nullptr);
    };
    // Both makers hand out a raw pointer from new and keep no record of it, so whoever calls them
    // has to see to the deletion.
    Ky3PlayerCanvasBase::setMaker([]() -> Ky3PlayerCanvasBase* { return new Ky3PlayerCanvas(); });
    Ky3PurePixelFilterCanvasBase::setFactory(
        [](PexaCanvas* source) -> Ky3PurePixelFilterCanvasBase* { return new Ky3PurePixelFilterCanvas(source); });
}
