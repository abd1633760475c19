/*
 * Hands frames through unfiltered and makes filter canvases through a replaceable maker. create()
 * calls the installed factory, or builds this base when none is set, so the factory has to be
 * installed before the first canvas that should filter. getCanvas records the frame as source,
 * which stays the caller's, while the chain belongs to the canvas and goes with it.
 */
#include "Ky3PurePixelFilterCanvasBase.h"

#include "Ky3PurePixelFilterListBase.h"

namespace {
Ky3PurePixelFilterCanvasBase::Factory& installedFactory()
{
    // Made on the first call, so setFactory works even from a static initialiser of another file.
    static Ky3PurePixelFilterCanvasBase::Factory factory;
    return factory;
}
}  // namespace

Ky3PurePixelFilterCanvasBase::Ky3PurePixelFilterCanvasBase(PexaCanvas* initialSource, Ky3PurePixelFilterListBase* list)
    : filterList(list != nullptr ? list : new Ky3PurePixelFilterListBase()), source(initialSource)
{
}

Ky3PurePixelFilterCanvasBase::~Ky3PurePixelFilterCanvasBase()
{
    delete filterList;
}

void Ky3PurePixelFilterCanvasBase::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

Ky3PurePixelFilterCanvasBase* Ky3PurePixelFilterCanvasBase::create(PexaCanvas* initialSource)
{
    if (installedFactory())
        return installedFactory()(initialSource);
    return new Ky3PurePixelFilterCanvasBase(initialSource);
}

PexaCanvas* Ky3PurePixelFilterCanvasBase::getCanvas(PexaCanvas* frame, bool, bool)
{
    source = frame;
    ++frameCounter;
    return frame;
}

PexaCanvas* Ky3PurePixelFilterCanvasBase::getCanvas_Downscaled()
{
    return nullptr;
}

bool Ky3PurePixelFilterCanvasBase::isReady()
{
    return !filterList->isActive();
}

bool Ky3PurePixelFilterCanvasBase::checkRefreshRequired()
{
    return false;
}

void Ky3PurePixelFilterCanvasBase::purge_source()
{
    source = nullptr;
}
