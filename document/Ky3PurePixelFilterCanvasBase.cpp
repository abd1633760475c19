/*
 * Hands every frame back unfiltered, noting it as source and counting it, unless create finds an
 * installed factory that supplies the canvas instead.
 */
#include "Ky3PurePixelFilterCanvas.h"

#include "Ky3PurePixelFilterListBase.h"

namespace {
Ky3PurePixelFilterCanvas::Factory& installedFactory()
{
    static Ky3PurePixelFilterCanvas::Factory factory;
    return factory;
}
}  // namespace

// Takes ownership of list; null is replaced by a new empty list, so filterList is used without a
// null test.
Ky3PurePixelFilterCanvas::Ky3PurePixelFilterCanvas(PexaCanvas* initialSource, Ky3PurePixelFilterListBase* list)
    : filterList(list != nullptr ? list : new Ky3PurePixelFilterListBase()), source(initialSource)
{
}

Ky3PurePixelFilterCanvas::~Ky3PurePixelFilterCanvas()
{
    delete filterList;
}

void Ky3PurePixelFilterCanvas::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}

Ky3PurePixelFilterCanvas* Ky3PurePixelFilterCanvas::create(PexaCanvas* initialSource)
{
    if (installedFactory())
        return installedFactory()(initialSource);
    return new Ky3PurePixelFilterCanvas(initialSource);
}

PexaCanvas* Ky3PurePixelFilterCanvas::getCanvas(PexaCanvas* frame, bool, bool)
{
    source = frame;
    ++frameCounter;
    return frame;
}

PexaCanvas* Ky3PurePixelFilterCanvas::getCanvas_Downscaled()
{
    return nullptr;
}

bool Ky3PurePixelFilterCanvas::isReady()
{
    // An active list makes this canvas not ready, because getCanvas here applies no filter.
    return !filterList->isActive();
}

bool Ky3PurePixelFilterCanvas::checkRefreshRequired()
{
    return false;
}

void Ky3PurePixelFilterCanvas::purge_source()
{
    source = nullptr;
}
